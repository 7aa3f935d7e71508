// hegemark-run grid FOLDER PAGE (--pdf OUT.pdf | --export OUT.xls|OUT.html): a page's grid of the
// main window as its print preview would print it, or as "Export nach Excel/HTML" writes it.
// PAGE is Jagdgenossenschaft, Eigentuemer, Flurstuecke or Buchungen. Prints a JSON summary
// (pages or rows, milliseconds, peak memory in MB).
#include "command.h"

#include "records/haupt.h"
#include "records/windowregistry.h"
#include "ui/datagrid.h"
#include "ui/gridexport.h"
#include "ui/gridprint.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <memory>
#include <sys/resource.h>

namespace {

int grid(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList pages{QStringLiteral("Jagdgenossenschaft"), QStringLiteral("Eigentuemer"), QStringLiteral("Flurstuecke"),
                            QStringLiteral("Buchungen")};
    if (args.size() != 4 || !pages.contains(args[1]) || (args[2] != QLatin1String("--pdf") && args[2] != QLatin1String("--export"))) {
        err << "Aufruf: grid ORDNER SEITE (--pdf AUS.pdf | --export AUS.xls|AUS.html); SEITE: " << pages.join(QStringLiteral(", "))
            << "\n";
        return 2;
    }
    const auto page = records::THauptForm::Page(pages.indexOf(args[1]));
    const QString file = args[3];
    QElapsedTimer timer;
    timer.start();
    QJsonObject result;
    {
        records::THauptForm form(args[0]);
        ui::DataGrid& g = *form.pageGrid(page);
        g.refresh();
        if (args[2] == QLatin1String("--pdf")) {
            ui::GridPrinter printer(g, form.printLayout(page));
            if (!printer.writePdf(file)) {
                err << "Die Datei „" << file << "“ konnte nicht geschrieben werden.\n";
                return 1;
            }
            result[QStringLiteral("pages")] = printer.pageCount();
            result[QStringLiteral("pagesAcross")] = printer.pagesAcross();
        } else {
            const bool html = QFileInfo(file).suffix().startsWith(QLatin1String("htm"), Qt::CaseInsensitive);
            result[QStringLiteral("rows")] = ui::exportGrid(g, file, html ? exporting::Format::Html : ui::excelFormat());
        }
        form.close();
    }
    records::WindowRegistry::clear();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    result[QStringLiteral("file")] = file;
    result[QStringLiteral("ms")] = timer.elapsed();
    result[QStringLiteral("peakMB")] = qint64(u.ru_maxrss / 1024);
    out << QJsonDocument(result).toJson(QJsonDocument::Compact) << "\n";
    return 0;
}

} // namespace

HM_RUN_COMMAND(grid, "grid", "grid ORDNER SEITE (--pdf AUS.pdf | --export AUS.xls|AUS.html)   Tabelle einer Seite gedruckt oder exportiert",
               grid);
