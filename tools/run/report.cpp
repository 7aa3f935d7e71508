// hegemark-run report FOLDER TEMPLATE OUT.pdf [Name=Wert ...]: renders a report template to
// a PDF file without any window. Each pipeline the template names is opened on the data
// folder's table of that name (or the table the program's windows use for it); the
// template's own SQL runs on the data folder. Search values come from Name=Wert arguments
// or the template's presets.
#include "command.h"
#include "reportrun.h"

#include "db/connection.h"
#include "records/password.h"
#include "report/dbpipeline.h"
#include "report/report.h"
#include "ui/progress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Pipelines of the program's windows that read a table of another name.
struct KnownPipeline {
    const char* pipeline;
    const char* table;
    const char* index;
};
const KnownPipeline kKnown[] = {
    {"Eigentuemer", "BesitzerBrief", "NAMELANG"},
    {"Etikett", "BesitzerBrief", "NAME"},
    {"Versammlung", "versammlung", "EIGENTUEMER"},
    {"Zahlung", "Zahlung", "EMPFAENGER"},
};

// Answers search values from the command line; never shows a window.
class Headless : public report::Interaction {
public:
    explicit Headless(QMap<QString, QString> values) : values_(std::move(values)) {}
    void preview(report::Report&, const report::Document&, QWidget*) override {}
    bool choosePrinter(QPrinter&, int, bool, QWidget*) override { return false; }
    bool askSearchValues(std::vector<report::SearchValue>& values, QWidget*) override
    {
        for (auto& v : values) {
            for (auto it = values_.begin(); it != values_.end(); ++it)
                if (it.key().compare(v.name, Qt::CaseInsensitive) == 0)
                    v.value = it.value();
        }
        return true;
    }

private:
    QMap<QString, QString> values_;
};

QString findTemplate(const QString& folder, const QString& name)
{
    const QStringList candidates{QDir(folder).filePath(name), name,
                                 QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("program/") + name)};
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile())
            return c;
    return QDir(folder).filePath(name); // loading it names the missing file
}

} // namespace

namespace run {

bool parseSearchValues(const QStringList& args, QMap<QString, QString>* values, QTextStream& err)
{
    for (const QString& a : args) {
        int eq = int(a.indexOf(QLatin1Char('=')));
        if (eq <= 0) {
            err << "Fehler: Suchwert \"" << a << "\" ist nicht in der Form Name=Wert angegeben.\n";
            return false;
        }
        values->insert(a.left(eq), a.mid(eq + 1));
    }
    return true;
}

int renderLoaded(report::Report& rep, db::Connection& conn, const QString& file, const QMap<QString, QString>& values,
                 QTextStream& out, QTextStream& err)
{
    rep.setConnection(&conn);
    ui::SilentProgress quiet;
    rep.setProgress(&quiet);
    for (const QString& name : rep.layout().pipelineNames()) {
        if (rep.layout().sqlPipeline(name))
            continue;
        QString table = name;
        QString index;
        for (const auto& k : kKnown)
            if (name.compare(QLatin1String(k.pipeline), Qt::CaseInsensitive) == 0) {
                table = QLatin1String(k.table);
                index = QLatin1String(k.index);
            }
        if (!conn.hasTable(table))
            throw report::Error(QStringLiteral("Für die Datenquelle \"%1\" gibt es im Datenordner keine Tabelle \"%2\".")
                                    .arg(name, table));
        if (!index.isEmpty() && !conn.findIndex(table, index))
            index.clear();
        auto pipeline = report::tablePipeline(name, &conn, table, index);
        pipeline->hideFields(records::passwordFields(table));
        rep.addPipeline(std::move(pipeline));
    }

    Headless headless(values);
    report::setInteraction(&headless);
    struct Reset {
        ~Reset() { report::setInteraction(nullptr); }
    } reset;
    report::Document doc;
    rep.build(&doc);
    if (doc.rows == 0) {
        err << "Keine Daten zum Drucken vorhanden.\n";
        return 1;
    }
    report::Report::saveDocument(doc, file);
    out << QDir::toNativeSeparators(file) << ": " << doc.pageCount()
        << (doc.pageCount() == 1 ? " Seite" : " Seiten") << "\n";
    return 0;
}

} // namespace run

namespace {

int renderReport(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() < 3) {
        err << "Aufruf: hegemark-run report ORDNER VORLAGE AUSGABE.pdf [Name=Wert ...]\n";
        return 2;
    }
    QMap<QString, QString> values;
    if (!run::parseSearchValues(args.mid(3), &values, err))
        return 2;
    db::Connection conn;
    conn.open(args[0]);
    report::Report rep;
    rep.loadFromFile(findTemplate(args[0], args[1]));
    return run::renderLoaded(rep, conn, args[2], values, out, err);
}

} // namespace

HM_RUN_COMMAND(report, "report", "report ORDNER VORLAGE AUSGABE.pdf|.html|.rtf|.xlsx|.png [Name=Wert ...]  Bericht als Datei ausgeben", renderReport);
