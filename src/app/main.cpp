// Hegemark: the program body.
#include "app/programwindows.h"
#include "exchange/settings.h"
#include "payout/lease.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/windowregistry.h"
#include "ui/errorhandler.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Hegemark"));
    // The main window's closing ends the program, even while kept windows are still shown.
    app.setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    payout::installLeaseComputation();
    QTranslator qtGerman;
    if (qtGerman.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtGerman);

    std::unique_ptr<records::THauptForm> hauptForm;
    try {
        hauptForm = std::make_unique<records::THauptForm>();
    } catch (...) {
        // The data could not be opened: show why and end; the password prompt is never skipped.
        ui::showException(std::current_exception());
        records::WindowRegistry::clear();
        return 1;
    }
    ::app::registerProgramWindows(*hauptForm);
    // A backup killed midway left a copy of the data in the cache and a partial archive.
    exchange::removeBackupLeftovers();

    QObject::connect(hauptForm.get(), &records::THauptForm::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    hauptForm->show();
    const int rc = app.exec();
    records::WindowRegistry::clear();
    hauptForm.reset();
    return rc;
}
