// hegemark-run open FOLDER [--show | --data-only | --screenshot PNG] [--no-counts]: the program's start-up on
// FOLDER without showing a window; prints the time it took and the rows of every dataset of
// the start-up. --show also paints the window once (offscreen); --screenshot saves that paint;
// --no-counts leaves the row counts out (counting a join query reads all of its rows).
#include "command.h"

#include "db/connection.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/windowregistry.h"
#include "ui/savefile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTextStream>
#include <memory>
#include <sys/resource.h>

namespace {

long peakMegabytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// The prompt would wait for a user; a protected folder is only opened without the window.
bool passwordSwitchedOn(const QString& folder)
{
    db::Connection c;
    c.open(folder);
    db::Statement st(c, QStringLiteral("SELECT Passwort FROM Stamm"));
    return st.step() && !st.isNull(0) && st.int64(0) != 0;
}

int open(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString folder;
    bool show = false;
    bool dataOnly = false;
    bool counts = true;
    QString screenshot;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--show"))
            show = true;
        else if (a == QLatin1String("--screenshot") && i + 1 < args.size()) {
            screenshot = args[++i];
            show = true;
        }
        else if (a == QLatin1String("--data-only"))
            dataOnly = true;
        else if (a == QLatin1String("--no-counts"))
            counts = false;
        else if (!a.startsWith(QLatin1String("--")) && folder.isEmpty())
            folder = a;
        else {
            err << "Unbekanntes Argument „" << a << "“.\n";
            return 2;
        }
    }
    if (folder.isEmpty()) {
        err << "Aufruf: open ORDNER [--show | --data-only | --screenshot PNG] [--no-counts]\n";
        return 2;
    }

    if (!dataOnly && passwordSwitchedOn(folder)) {
        out << "Der Datenordner ist durch das Start-Passwort geschützt: nur die Daten werden geöffnet.\n";
        dataOnly = true;
    }

    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<records::THauptForm> form;
    std::unique_ptr<records::DataModule> own;
    records::DataModule* dm = nullptr;
    if (dataOnly) {
        own = std::make_unique<records::DataModule>();
        records::openDataFolder(*own, folder);
        dm = own.get();
    } else {
        form = std::make_unique<records::THauptForm>(folder);
        if (!screenshot.isEmpty()) {
            // Without a window manager "maximised" has no effect: fill the screen instead.
            form->setWindowState(Qt::WindowNoState);
            form->setGeometry(form->screen()->availableGeometry());
        }
        if (show) {
            form->show();
            QApplication::processEvents();
            form->grab(); // the first complete paint: the window is usable
        }
        dm = &form->dm();
    }
    const qint64 ms = timer.elapsed();
    const long peak = peakMegabytes(); // before the counting below reads whole queries

    out << "Datenordner: " << QDir::toNativeSeparators(records::globals().ProgramFolder) << "\n";
    out << (dataOnly ? "Daten geöffnet in " : show ? "Hauptfenster bereit in " : "Start ohne Anzeige in ")
        << ms << " ms\n";
    out << "Speicher (Spitze): " << peak << " MB\n";
    if (form)
        out << form->LMDSimpleLabel2->text() << "\n";
    if (counts) {
        out << "Zeilen:\n";
        for (db::Dataset* ds : dm->openDataOrder())
            out << "  " << ds->objectName().leftJustified(20) << " " << ds->recordCount() << "\n";
    }
    out.flush();

    if (form && !screenshot.isEmpty()) {
        // Let the window system settle (maximising, fonts) before taking the picture.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 800)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        const QImage picture = form->grab().toImage();
        if (!ui::replaceFile(screenshot, [&](QIODevice& f) { return picture.save(&f, "PNG"); })) {
            err << "Das Bild „" << screenshot << "“ konnte nicht gespeichert werden.\n";
            return 1;
        }
        out << "Bild gespeichert: " << screenshot << "\n";
    }
    if (form)
        form->close();
    records::WindowRegistry::clear();
    return 0;
}

} // namespace

HM_RUN_COMMAND(open, "open", "open ORDNER [--show | --data-only | --screenshot PNG] [--no-counts]   Start auf ORDNER ohne Anzeige, mit Zeit und Zeilen",
               open);
