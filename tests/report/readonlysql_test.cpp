// A template's SQL only reads: writing or several statements are refused before anything
// runs, and a query that runs away is stopped by its budget or by the user.
#include "db/connection.h"
#include "db/dataset.h"
#include "report/dbpipeline.h"
#include "report/report.h"
#include "support.h"
#include "ui/dialogs.h"
#include "ui/progress.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace report;

namespace {

// Each test gets its own directory and database. SetUp asserts the directory is valid before
// creating anything in it.
class ReportSql : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        conn.create(dir.path());
        // Five owners with Guthaben 1 to 5, sum 15, which expectUntouched checks.
        conn.exec("CREATE TABLE Besitzer (IDBesitzer TEXT, Name TEXT, Guthaben MONEY)");
        conn.exec("CREATE TABLE Flur (IDFlur TEXT, Flaeche FLOAT)");
        for (int i = 1; i <= 5; ++i)
            conn.exec(QStringLiteral("INSERT INTO Besitzer VALUES ('%1', 'Name %1', %1)").arg(i));
        // A recursive CTE fills Flur with 2000 rows, F1 to F2000, big enough for the budget cases
        // to run away.
        conn.exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<2000) "
                  "INSERT INTO Flur SELECT 'F' || x, x FROM c");
    }

    // A template named Besitzerliste whose single SQL pipeline Abfrage1 runs the given SQL; both
    // names appear in every message. The detail prints Name once per row.
    Template listOf(const QString& sql) const
    {
        Template t = Template::blank();
        t.name = "Besitzerliste";
        t.pipeline = "Abfrage1";
        t.sqlPipelines.push_back({"Abfrage1", sql, {}, {}});
        Element e;
        e.type = ElementType::Field;
        e.field = "Name";
        e.width = 30;
        e.height = 4;
        t.detail.elements = {e};
        return t;
    }

    // What a refused query must have left alone.
    void expectUntouched()
    {
        db::Statement rows(conn, "SELECT count(*), sum(Guthaben) FROM Besitzer");
        ASSERT_TRUE(rows.step());
        EXPECT_EQ(rows.int64(0), 5);
        EXPECT_EQ(rows.int64(1), 15);
        EXPECT_EQ(conn.tableNames().size(), 2);
        db::Statement mode(conn, "PRAGMA journal_mode");
        ASSERT_TRUE(mode.step());
        EXPECT_EQ(mode.text(0), "wal");
        db::Statement version(conn, "PRAGMA user_version");
        ASSERT_TRUE(version.step());
        EXPECT_EQ(version.int64(0), 0);
        db::Statement dbs(conn, "SELECT count(*) FROM pragma_database_list");
        ASSERT_TRUE(dbs.step());
        EXPECT_EQ(dbs.int64(0), 1) << "nothing attached";
        EXPECT_FALSE(QFile::exists(dir.filePath("kopie.db")));
        EXPECT_FALSE(QFile::exists(dir.filePath("anderer.db")));
        EXPECT_FALSE(conn.inTransaction());
    }

    // Walks a query of SQL to its end under RUN; the rows walked.
    qint64 walk(const QString& sql, const SqlRun& run)
    {
        // Uses the same limits a report would, via run. An error raised while stepping propagates
        // to the caller.
        auto pl = sqlPipeline("Abfrage1", &conn, sql, {}, run);
        pl->open();
        qint64 n = 0;
        for (pl->first(); !pl->eof(); pl->next())
            ++n;
        pl->close();
        return n;
    }

    QTemporaryDir dir;
    db::Connection conn;
};

// Message for anything that is not a plain reading SELECT.
const QString kRefused = QStringLiteral(
    "Die Abfrage \"Abfrage1\" der Vorlage \"Besitzerliste\" würde den Datenordner ändern und wurde nicht "
    "ausgeführt. Berichte dürfen nur lesen: erlaubt ist genau eine SELECT-Anweisung.");
// Message for more than one statement, whatever the later ones are.
const QString kSeveral = QStringLiteral(
    "Die Abfrage \"Abfrage1\" der Vorlage \"Besitzerliste\" enthält mehr als eine SQL-Anweisung und wurde "
    "nicht ausgeführt. Erlaubt ist genau eine SELECT-Anweisung.");

} // namespace

TEST_F(ReportSql, OnlyOneReadingStatementRuns)
{
    struct Case {
        const char* name;
        QString sql;
        QString message; // empty: the report prints
        // Detail lines expected when the report prints; "select with comments" skips owner 5 and
        // gives 4, the recursive select gives 3.
        int lines = 0;   // detail lines printed
    } cases[] = {
        {"delete", "DELETE FROM Besitzer", kRefused},
        {"delete returning", "DELETE FROM Besitzer RETURNING *", kRefused},
        {"update returning", "UPDATE Besitzer SET Guthaben = 0 RETURNING Name", kRefused},
        {"insert returning", "INSERT INTO Besitzer (Name) VALUES ('X') RETURNING Name", kRefused},
        {"delete in a with", "WITH x AS (SELECT 1) DELETE FROM Besitzer", kRefused},
        {"drop", "DROP TABLE Flur", kRefused},
        {"create", "CREATE TABLE Neu (a)", kRefused},
        {"vacuum into", "VACUUM INTO '" + dir.filePath("kopie.db") + "'", kRefused},
        {"journal mode", "PRAGMA journal_mode=DELETE", kRefused},
        {"user version", "PRAGMA user_version=7", kRefused},
        {"attach", "ATTACH '" + dir.filePath("anderer.db") + "' AS o", kRefused},
        {"begin", "BEGIN IMMEDIATE", kRefused},
        {"extension", "SELECT load_extension('/tmp/x.so') AS Name", kRefused},
        {"select then delete", "SELECT * FROM Besitzer; DELETE FROM Besitzer", kSeveral},
        {"two selects", "SELECT * FROM Besitzer;SELECT 1", kSeveral},
        {"select then junk", "SELECT * FROM Besitzer; x", kSeveral},
        {"empty", " -- nichts\n",
         "Die Abfrage \"Abfrage1\" der Vorlage \"Besitzerliste\" enthält keine SQL-Anweisung."},
        {"typo", "SELECT * FORM Besitzer",
         "Die Abfrage \"Abfrage1\" der Vorlage \"Besitzerliste\" ist fehlerhaft: near \"FORM\": syntax error"},
        {"select with comments", "/* alle */ SELECT * FROM Besitzer WHERE IDBesitzer <> '5'; -- Ende\n ;", {}, 4},
        {"recursive select", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<3) "
                             "SELECT x AS Name FROM c", {}, 3},
        {"pragma function", "SELECT name AS Name FROM pragma_table_info('Besitzer')", kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporttest::ScriptedInteraction ui;
        ui::TestProgress progress;
        Report r;
        r.setConnection(&conn);
        r.setProgress(&progress);
        r.setLayout(listOf(c.sql));
        Document doc;
        // A case expecting success must build without throwing; a thrown Error must carry exactly
        // the case's message, and an empty expected message fails that comparison.
        try {
            ASSERT_TRUE(r.build(&doc));
            EXPECT_TRUE(c.message.isEmpty());
            EXPECT_EQ(reporttest::texts(doc, 0).size(), c.lines);
        } catch (const Error& e) {
            EXPECT_EQ(e.message().toStdString(), c.message.toStdString());
        }
        // Checked after every case, the printed ones included.
        expectUntouched();
    }
}

TEST_F(ReportSql, HeadlessReportRefusesWritingSqlWithoutOutput)
{
    QFile f(dir.filePath("Loeschen.rtm"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The refused template is saved as a template file for the headless driver.
    f.write(listOf("DELETE FROM Besitzer RETURNING Name").toJson());
    f.close();
    QProcess p;
    p.start(HM_RUN, {"report", dir.path(), "Loeschen.rtm", dir.filePath("x.pdf")});
    ASSERT_TRUE(p.waitForFinished(120000));
    // The headless run must fail with exit code 1, give the message on stderr and leave no PDF
    // behind.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(kRefused));
    EXPECT_FALSE(QFile::exists(dir.filePath("x.pdf")));
    expectUntouched();
}

TEST_F(ReportSql, RunawayQueriesStopAtTheirBudget)
{
    const QString where = "Die Abfrage \"Abfrage1\" der Vorlage \"Besitzerliste\" ";
    const QString narrow = " Bitte die Abfrage einschränken (Bedingungen, Verknüpfungen der Tabellen).";
    struct Case {
        const char* name;
        QString sql;
        qint64 maxRows;
        qint64 maxMemory;
        QString message; // empty: runs to its end
        qint64 rows = 0;
    } cases[] = {
        {"join without condition", "SELECT * FROM Flur, Besitzer, Flur AS f2", 5000, 1ll << 30,
         where + "liefert mehr als 5.000 Zeilen und wurde abgebrochen." + narrow},
        {"endless recursion", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c",
         100000, 1ll << 30, where + "liefert mehr als 100.000 Zeilen und wurde abgebrochen." + narrow},
        {"endless distinct set", "WITH RECURSIVE c(x) AS (SELECT 1 UNION SELECT x+1 FROM c) SELECT count(*) FROM c",
         100000, 16ll << 20, where + "braucht mehr als 16 MB Speicher und wurde abgebrochen." + narrow},
        {"wide rows held", "SELECT f.*, printf('%.2000c', 'x') AS Breit FROM Flur f, Flur", 10000000, 16ll << 20,
         where + "braucht mehr als 16 MB Speicher und wurde abgebrochen." + narrow},
        {"within budget", "SELECT * FROM Flur, Besitzer", 10000, 16ll << 20, {}, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SqlRun run;
        run.templateName = "Besitzerliste";
        run.maxRows = c.maxRows;
        run.maxMemory = c.maxMemory;
        try {
            EXPECT_EQ(walk(c.sql, run), c.rows);
            EXPECT_TRUE(c.message.isEmpty());
        } catch (const Error& e) {
            EXPECT_EQ(e.message().toStdString(), c.message.toStdString());
        }
    }
}

TEST_F(ReportSql, TheUserStopsALongQueryAndNothingIsShown)
{
    reporttest::ScriptedInteraction ui;
    ui::ScriptedDialogs dialogs;
    // After three progress steps the endless query ends in Cancelled. The progress is finished
    // exactly once and shows a single text, and the database is left as it was.
    ui::TestProgress progress(3);
    Report r;
    r.setConnection(&conn);
    r.setProgress(&progress);
    r.setLayout(listOf("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x AS Name FROM c ORDER BY x"));
    Document doc;
    EXPECT_THROW(r.build(&doc), ui::Cancelled);
    EXPECT_EQ(progress.steps, 3);
    EXPECT_EQ(progress.finishes, 1);
    EXPECT_EQ(progress.texts, QStringList{"Bericht wird aufbereitet …"});
    expectUntouched();
}
