// hegemark-run reports FOLDER (list | sql T1,T2,... | render "Ordner/Bericht" OUT.pdf
// [Name=Wert ...]): the print manager headless. list names the reports of the explorer's
// tables by their folder path; sql builds the query of the query builder for the tables with
// the joins it would make, says which tables stay unjoined and counts the rows through the
// read-only guard; render prints a report of the explorer to a file.
#include "command.h"
#include "reportrun.h"
#include "scripted.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "report/dictionary.h"
#include "report/readonlysql.h"
#include "report/report.h"
#include "report/template.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QSet>
#include <QTextStream>
#include <sqlite3.h>

namespace {

const char* kUsage = "reports ORDNER (list | sql T1,T2,... | render \"Ordner/Bericht\" AUSGABE.pdf [Name=Wert ...]) "
                     "[--answers yes,no,...]";

struct Item {
    qint64 id;
    QString path;
};

// Reports not marked deleted, with their folder path ("Listen/Eigentümer"); a folder whose
// parents run in a circle or are missing stands at the top.
std::vector<Item> reportItems(db::Connection& conn)
{
    QHash<qint64, std::pair<qint64, QString>> folders;
    {
        db::Statement st(conn, QStringLiteral("SELECT \"FolderId\", \"ParentId\", \"Name\" FROM \"rbFolder\""));
        while (st.step())
            folders.insert(st.int64(0), {st.isNull(1) ? -1 : st.int64(1), st.text(2)});
    }
    auto folderPath = [&](qint64 id) {
        QStringList parts;
        QSet<qint64> seen;
        while (folders.contains(id) && !seen.contains(id)) {
            seen.insert(id);
            parts.prepend(folders.value(id).second);
            id = folders.value(id).first;
        }
        return parts.join(QLatin1Char('/'));
    };
    std::vector<Item> out;
    db::Statement st(conn, QStringLiteral("SELECT \"ItemId\", \"FolderId\", \"Name\" FROM \"rbItem\" WHERE \"ItemType\" = 1 "
                                          "AND trim(\"Deleted\") = '' ORDER BY \"FolderId\", \"Name\""));
    while (st.step()) {
        const QString folder = folderPath(st.int64(1));
        out.push_back({st.int64(0), folder.isEmpty() ? st.text(2) : folder + QLatin1Char('/') + st.text(2)});
    }
    return out;
}

int reports(const QStringList& given)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = given;
    QStringList answers;
    if (!run::takeAnswers(&args, &answers)) {
        err << "Aufruf: " << kUsage << "\n";
        return 2;
    }
    run::DriverDialogs dialogs;
    dialogs.queue(answers);
    if (args.size() < 2) {
        err << "Aufruf: " << kUsage << "\n";
        return 2;
    }
    const QString cmd = args[1];
    db::Connection conn;
    conn.open(args[0]);
    QElapsedTimer timer;
    timer.start();
    QJsonObject result;
    bool ok = true;
    if (cmd == QLatin1String("list") && args.size() == 2) {
        QJsonArray items;
        for (const Item& i : reportItems(conn))
            items.append(QJsonObject{{QStringLiteral("id"), i.id}, {QStringLiteral("path"), i.path}});
        result[QStringLiteral("reports")] = items;
    } else if (cmd == QLatin1String("sql") && args.size() == 3) {
        report::DataDictionary dict;
        dict.load(&conn);
        report::QuerySpec spec;
        spec.tables = args[2].split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& t : spec.tables)
            if (!conn.hasTable(t))
                throw report::Error(QStringLiteral("Die Tabelle „%1“ gibt es im Datenordner nicht.").arg(t));
        // The builder's question before a cross join (answered Yes unless --answers says No).
        const QString sql = report::proposedSql(spec, dict);
        const QStringList unjoined = report::unjoinedTables(spec, dict);
        result[QStringLiteral("sql")] = sql;
        result[QStringLiteral("accepted")] = !sql.isEmpty();
        result[QStringLiteral("unjoined")] = QJsonArray::fromStringList(unjoined);
        if (!unjoined.isEmpty())
            result[QStringLiteral("question")] = report::crossJoinQuestion(unjoined);
        // Counted only for a query that joins every table: a cross join may be billions of rows.
        if (unjoined.isEmpty()) {
            const QString count = QStringLiteral("SELECT count(*) FROM (%1)").arg(sql);
            report::SqlRun run;
            report::checkReadOnlySql(conn.handle(), count, QStringLiteral("Abfrage"), run);
            db::Statement st(conn, count);
            result[QStringLiteral("rows")] = st.step() ? st.int64(0) : 0;
        }
    } else if (cmd == QLatin1String("render") && args.size() >= 4) {
        QMap<QString, QString> values;
        if (!run::parseSearchValues(args.mid(4), &values, err))
            return 2;
        qint64 id = -1;
        for (const Item& i : reportItems(conn))
            if (i.path == args[2])
                id = i.id;
        if (id < 0) {
            err << "Fehler: Den Bericht \"" << args[2] << "\" gibt es im Druckmanager nicht.\n";
            return 1;
        }
        db::Statement st(conn, QStringLiteral("SELECT \"Name\", \"Template\" FROM \"rbItem\" WHERE \"ItemId\" = ?"));
        st.bindInt64(1, id);
        st.step();
        const QString name = st.text(0);
        report::Template tpl = report::Template::fromJson(st.text(1).toUtf8(), QStringLiteral("Bericht \"%1\"").arg(name));
        if (tpl.name.isEmpty())
            tpl.name = name;
        report::Report rep;
        rep.setLayout(tpl);
        QString ignored;
        QTextStream quiet(&ignored);
        const int rc = run::renderLoaded(rep, conn, args[3], values, quiet, quiet);
        ok = rc == 0;
        result[QStringLiteral("file")] = args[3];
        if (!ok)
            result[QStringLiteral("error")] = ignored.trimmed();
    } else {
        err << "Aufruf: " << kUsage << "\n";
        return 2;
    }
    result[QStringLiteral("ok")] = ok;
    result[QStringLiteral("dialogs")] = dialogs.json();
    result[QStringLiteral("ms")] = timer.elapsed();
    out << QJsonDocument(result).toJson(QJsonDocument::Indented);
    return ok ? 0 : 1;
}

} // namespace

HM_RUN_COMMAND(reports, "reports", kUsage, reports);
