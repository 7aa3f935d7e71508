// Joins of the query builder: the dictionary's joins, joins on key columns of the same name,
// and tables that no join reaches (combined with every row, after a question).
#include "db/connection.h"
#include "db/schema.h"
#include "report/dictionary.h"
#include "ui/dialogs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace report;

namespace {

// Each case builds its own Folder, so every case starts from a fresh database holding four data
// tables and the rbJoin table, whose rows the dictionary loads as joins. dir is declared before
// conn, so the directory exists when this constructor runs, and by reverse destruction order the
// connection is gone before the directory is removed.
struct Folder {
    Folder()
    {
        conn.create(dir.path());
        using namespace db;
        // Flur and Besitzer share Zaehler, IDBesitzer and Ort. The first case expects 3 rows,
        // which only a join on IDBesitzer gives: owners 1, 1 and 2 each match one Besitzer row.
        conn.createTable(TableDef{"Flur",
                                  {autoinc("Zaehler"), text("IDFlur", 10), text("IDBesitzer", 10), text("Lage", 10),
                                   text("Ort", 20)},
                                  {}});
        conn.createTable(TableDef{"Besitzer", {autoinc("Zaehler"), text("IDBesitzer", 10), text("Ort", 20)}, {}});
        // Lage meets Flur only through the dictionary row Flur.Lage = Lage.LageNr. Parcels in L1,
        // L1 and L9 against places L1 and L2 leave 2 rows.
        conn.createTable(TableDef{"Lage", {text("LageNr", 10), text("Lage", 50)}, {}});
        // Nutzart shares no column name with any table and appears in no rbJoin row, so nothing
        // reaches it.
        conn.createTable(TableDef{"Nutzart", {text("ArtNr", 10)}, {}});
        conn.createTable(TableDef{"rbJoin",
                                  {text("TableName1", 60), text("TableName2", 60), text("JoinType", 20),
                                   text("FieldNames1", 255), text("FieldNames2", 255), text("Operators", 60)},
                                  {}});
        // 3 parcels with owners 1, 1, 2; owner 3 has none; the parcels lie in L1, L1, L9.
        conn.exec("INSERT INTO Flur (IDFlur, IDBesitzer, Lage, Ort) VALUES ('F1','1','L1','Bonn'),('F2','1','L1','Köln'),"
                  "('F3','2','L9','Bonn')");
        conn.exec("INSERT INTO Besitzer (IDBesitzer, Ort) VALUES ('1','Bonn'),('2','Köln'),('3','Bonn')");
        conn.exec("INSERT INTO Lage VALUES ('L1','Am Bach'),('L2','Am Berg')");
        conn.exec("INSERT INTO Nutzart VALUES ('100'),('200')");
        // The second join names a table "Geister" that is never created. The last case expects it
        // to leave Flur unjoined.
        conn.exec("INSERT INTO rbJoin VALUES ('Flur','Lage','INNER','Lage','LageNr','='),"
                  "('Geister','Flur','INNER','X','IDFlur','=')");
        // Loaded after the inserts, so the dictionary sees both rbJoin rows.
        dict.load(&conn);
    }
    // Counts the rows of any query by wrapping it as a subquery. It returns -1 if the count
    // statement yields no row.
    qint64 rows(const QString& sql)
    {
        db::Statement st(conn, QStringLiteral("SELECT count(*) FROM (%1)").arg(sql));
        return st.step() ? st.int64(0) : -1;
    }
    QTemporaryDir dir;
    db::Connection conn;
    DataDictionary dict;
};

} // namespace

TEST(QueryJoins, RowCountsOfTheJoinsMade)
{
    struct Case {
        const char* name;
        QStringList tables;
        // Joins put into the spec by hand, next to those the dictionary supplies.
        std::vector<DictJoin> hand;
        qint64 rows; // of the query as built (every row with every row where unjoined)
        QStringList unjoined;
    };
    // Hand join on Ort. Bonn parcels F1 and F3 each meet owners 1 and 3 (4 rows), and Köln parcel
    // F2 meets owner 2 (1 row), for 5. Joining on IDBesitzer as well would leave only F1 with
    // owner 1, so 5 shows the hand join replaces the same-named key join.
    DictJoin byPlace;
    byPlace.table1 = "Flur";
    byPlace.table2 = "Besitzer";
    byPlace.fields1 = QStringList{"Ort"};
    byPlace.fields2 = QStringList{"Ort"};
    // Three tables: Flur–Lage keeps F1 and F2, both of owner 1, and IDBesitzer then adds one owner
    // each, giving 2. Unjoined tables multiply: Nutzart 2 × Lage 2 = 4 and Nutzart 2 × Flur 3 = 6.
    // In both cases the later table is the one reported.
    const Case cases[] = {
        {"same-named key column, not the counter or the town", {"Flur", "Besitzer"}, {}, 3, {}},
        {"the other way round", {"Besitzer", "Flur"}, {}, 3, {}},
        {"dictionary join on differently named columns", {"Flur", "Lage"}, {}, 2, {}},
        {"three tables", {"Lage", "Flur", "Besitzer"}, {}, 2, {}},
        {"a join made by hand comes first", {"Flur", "Besitzer"}, {byPlace}, 5, {}},
        {"no relation at all", {"Nutzart", "Lage"}, {}, 4, {"Lage"}},
        {"a join naming an unknown table changes nothing", {"Nutzart", "Flur"}, {}, 6, {"Flur"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        QuerySpec spec;
        spec.tables = c.tables;
        spec.joins = c.hand;
        EXPECT_EQ(unjoinedTables(spec, f.dict), c.unjoined);
        const QString sql = buildSql(spec, f.dict);
        EXPECT_EQ(f.rows(sql), c.rows) << sql.toStdString();
        // The test takes ", " in the SQL as the mark of a table combined with every row, so joined
        // queries must not contain it.
        EXPECT_EQ(sql.contains(", "), !c.unjoined.isEmpty()) << sql.toStdString();
    }
}

TEST(QueryJoins, QuestionBeforeACrossJoinNamesTheTables)
{
    // The tables are listed in German quotes, separated by ", ", inside one fixed sentence.
    EXPECT_EQ(crossJoinQuestion({"Lage", "Nutzart"}),
              "Für „Lage“, „Nutzart“ gibt es keine Verknüpfung mit den anderen Tabellen der Abfrage: jede Zeile würde "
              "mit jeder Zeile der anderen kombiniert. Trotzdem so übernehmen ?");
}

// proposedSql asks only when some table is unjoined. An empty result means the query was not
// taken.
TEST(QueryJoins, AnswerNoToTheCrossJoinKeepsTheQuery)
{
    struct Case {
        const char* name;
        QStringList tables;
        QStringList answers; // of the driver; none: every question Yes
        bool asked;
        bool taken;
    };
    const Case cases[] = {
        {"joined: no question", {"Flur", "Lage"}, {"no"}, false, true},
        {"unjoined, Ja", {"Nutzart", "Lage"}, {"yes"}, true, true},
        {"unjoined, Nein", {"Nutzart", "Lage"}, {"no"}, true, false},
        {"unjoined, no answer given", {"Nutzart", "Lage"}, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        QuerySpec spec;
        spec.tables = c.tables;
        {
            // The inner block limits the scripted dialogs to the in-process call; the headless
            // driver below is run outside it.
            ui::ScriptedDialogs d;
            // One scripted answer per case. The case without answers uses answerYes, matching the
            // driver's rule that every question is then answered Yes.
            if (!c.answers.isEmpty())
                d.answer(c.answers.first() == "yes");
            else
                d.answerYes();
            const QString sql = proposedSql(spec, f.dict);
            EXPECT_EQ(!sql.isEmpty(), c.taken) << sql.toStdString();
            EXPECT_EQ(d.texts(ui::ScriptedDialogs::Kind::Question).size(), c.asked ? 1 : 0);
            // A taken query is exactly what buildSql makes, with nothing added by the question.
            if (c.taken)
                EXPECT_EQ(sql, buildSql(spec, f.dict));
        }
        // The headless driver takes the same answers.
        QStringList args{"reports", f.dir.path(), "sql", c.tables.join(',')};
        if (!c.answers.isEmpty())
            args << "--answers" << c.answers.join(',');
        QProcess p;
        p.start(HM_RUN, args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // The driver reports on stdout as a JSON object: accepted, the SQL (empty when refused)
        // and one array entry per dialog shown.
        const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        EXPECT_EQ(o["accepted"].toBool(), c.taken);
        EXPECT_EQ(o["sql"].toString().isEmpty(), !c.taken);
        EXPECT_EQ(o["dialogs"].toArray().size(), c.asked ? 1 : 0);
    }
}
