// hegemark-run export FOLDER TABLE FORMAT OUT [--fields A,B,...] [--title] [--filter TEXT]:
// the export wizard's run without its window; prints a JSON summary.
// hegemark-run mailmerge FOLDER OUT.xlsx: the mail-merge spreadsheet of the owner list.
#include "command.h"
#include "scripted.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "report/exportwizard.h"
#include "ui/shell.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

// Writes one compact JSON line with the keys rows, file and ms to stdout, and always returns 0 so
// the callers can hand its result straight back as their exit code.
int printSummary(int rows, const QString& file, qint64 ms)
{
    QJsonObject o{{"rows", rows}, {"file", file}, {"ms", ms}};
    QTextStream(stdout) << QJsonDocument(o).toJson(QJsonDocument::Compact) << "\n";
    return 0;
}

// The four positional arguments are FOLDER, TABLE, FORMAT and OUT, and options start at index 4.
// The format name is checked before the folder is opened, so a wrong format ends with exit code 2
// without touching the data.
int exportTable(const QStringList& args)
{
    QTextStream err(stderr);
    if (args.size() < 4) {
        err << "Aufruf: hegemark-run export ORDNER TABELLE FORMAT DATEI [--fields A,B] [--title] [--filter TEXT]\n";
        return 2;
    }
    report::ExportFormat format{};
    if (!run::exportFormat(args[2], &format)) {
        err << "Fehler: unbekanntes Format \"" << args[2] << "\".\n";
        return 2;
    }
    db::Connection conn;
    conn.open(args[0]);
    db::Table t(&conn, args[1]);
    report::ExportWizard w(&t);
    // Starting from the wizard's defaults means only the format, the file, the sheet name and the
    // given options differ from what the wizard would use on its own.
    report::ExportRequest r = w.defaults();
    r.format = format;
    r.fileName = args[3];
    r.layout.sheetName = args[1];
    // Options may come in any order. An option without its value, such as a trailing "--fields",
    // and any unknown argument are skipped without a message.
    for (int i = 4; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--title"))
            r.titleRow = true;
        else if (args[i] == QLatin1String("--fields") && i + 1 < args.size())
            r.fields = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (args[i] == QLatin1String("--filter") && i + 1 < args.size()) {
            // The filter is set on the table before the wizard runs, so the wizard exports only
            // the rows that pass it.
            t.setFilter(args[++i]);
            t.setFiltered(true);
        }
    }
    ui::ScriptedShell shell; // files are only written here, never handed to the desktop
    QElapsedTimer timer;
    timer.start();
    const int rows = w.run(r);
    // The timer covers only the export itself, not the opening of the folder. The reported file is
    // OUT as withExtension completes it for the format, so it can differ from args[3].
    return printSummary(rows, report::ExportWizard::withExtension(r.fileName, format), timer.elapsed());
}

// Arguments beyond the second are ignored. The table is always BesitzerBrief and the format is
// always Excel.
int mailMerge(const QStringList& args)
{
    if (args.size() < 2) {
        QTextStream(stderr) << "Aufruf: hegemark-run mailmerge ORDNER DATEI.xlsx\n";
        return 2;
    }
    db::Connection conn;
    conn.open(args[0]);
    db::Table owners(&conn, QStringLiteral("BesitzerBrief"));
    ui::ScriptedShell shell; // files are only written here, never handed to the desktop
    QElapsedTimer timer;
    timer.start();
    const int rows = report::exportMailMerge(owners, args[1]);
    return printSummary(rows, report::ExportWizard::withExtension(args[1], report::ExportFormat::Excel), timer.elapsed());
}

} // namespace

// The usage text registered here is what main prints in its list of operations when it is called
// without a known operation.
HM_RUN_COMMAND(exportTable, "export",
               "export ORDNER TABELLE FORMAT DATEI [--fields A,B] [--title] [--filter TEXT]  Tabelle exportieren "
               "(paradox, dbase, text, html, xls, excel, word, sylk, dif, wks, quattro, sql, xml, rtf, spss, pdf, ldif, ado)",
               exportTable);
HM_RUN_COMMAND(mailMerge, "mailmerge", "mailmerge ORDNER DATEI.xlsx  Eigentümerliste für den Serienbrief", mailMerge);
