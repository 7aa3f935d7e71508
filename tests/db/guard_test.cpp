// What the engine refuses: stored numbers no field can hold, filters beyond any sane size,
// and the German messages for locked, read-only, full and damaged data.
#include "db/connection.h"
#include "db/dataset.h"
#include "db/filter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace db;

namespace {

// Fixture with one Flur table: a text key under a unique index plus money, float, integer and date
// columns, each able to receive a value its type cannot hold.
class Guard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        conn.create(dir.path());
        conn.createTable(TableDef{"Flur",
                                  {text("IDFlur", 10), money("PreisGesamt"), flt("FlurGroesse"), integer("Anzahl"), date("ALBDatum")},
                                  {index("IDFLUR", "IDFLUR", true)}});
    }

    // Another program wrote VALUE into COLUMN of a row; returns its rowid.
    qint64 stored(const QString& column, const QString& valueSql)
    {
        // ++rows gives each row the next IDFlur. valueSql is spliced in as raw SQL, so tests can
        // store 1e300 or quoted text. The rowid comes from SQLite's last insert on this
        // connection.
        conn.exec(QStringLiteral("INSERT INTO Flur (IDFlur, %1) VALUES ('%2', %3)").arg(column).arg(++rows).arg(valueSql));
        return sqlite3_last_insert_rowid(conn.handle());
    }

    QTemporaryDir dir;
    Connection conn;
    // Tests set this counter to 10006, so the next three rows get IDFlur 10007, 10008 and 10009.
    int rows = 0;
};

TEST_F(Guard, StoredValuesNoFieldCanHoldAreMarkedAndRaiseNamingTableColumnAndKey)
{
    struct Case {
        const char* name;
        const char* column;
        const char* valueSql;
        const char* shown; // the value as the message quotes it
        const char* kind;
    };
    // 9e999 and -9e999 overflow to infinity when SQLite parses them. 1e19 is above the int64
    // maximum of about 9.22e18. 10000000000 is above the 32-bit limit of 2147483647.
    const Case cases[] = {
        {"money beyond 64 bits", "PreisGesamt", "1e300", "1e+300", "Betrag"},
        {"money below", "PreisGesamt", "-1e300", "-1e+300", "Betrag"},
        {"money 1e19", "PreisGesamt", "1e19", "1e+19", "Betrag"},
        {"money infinite", "PreisGesamt", "9e999", "inf", "Betrag"},
        {"money as a text that is no number", "PreisGesamt", "'zwölf'", "zwölf", "Betrag"},
        {"float infinite", "FlurGroesse", "-9e999", "-inf", "Zahl"},
        {"float as a text that is no number", "FlurGroesse", "'viel'", "viel", "Zahl"},
        {"integer beyond 32 bits", "Anzahl", "10000000000", "10000000000", "ganze Zahl"},
        {"integer stored as a huge float", "Anzahl", "3e300", "3e+300", "ganze Zahl"},
        {"date that is none", "ALBDatum", "'31.02.2020'", "31.02.2020", "Datum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the table first means 10008 names exactly one row in each case.
        conn.exec("DELETE FROM Flur");
        rows = 10006;
        stored(c.column, "NULL");
        stored(c.column, c.valueSql); // IDFlur 10008
        stored(c.column, "NULL");
        const QString message = QStringLiteral("In der Tabelle „Flur“, Spalte „%1“, Datensatz mit IDFlur 10008 steht der Wert „%2“. "
                                               "Er kann nicht als %3 gelesen werden; bitte den Wert berichtigen.")
                                    .arg(c.column, c.shown, c.kind);
        auto raises = [&](const std::function<void()>& read, const char* what) {
            try {
                read();
                ADD_FAILURE() << what << ": read without error";
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), ErrorCode::BadValue) << what;
                EXPECT_EQ(e.message(), message) << what;
            }
        };
        // A cursor reaches the row and reads its other fields; the value itself raises.
        Table t(&conn, "Flur");
        t.setIndexName("IDFLUR");
        t.open();
        int rowsSeen = 0;
        for (t.first(); !t.eof(); t.next()) {
            ++rowsSeen;
            Field& f = t[c.column];
            // Only the middle row is marked bad, never its null neighbours, and a bad value never
            // reads as null.
            EXPECT_EQ(f.isBad(), t["IDFlur"].asString() == "10008");
            EXPECT_FALSE(f.isBad() && f.isNull());
        }
        EXPECT_EQ(rowsSeen, 3);
        ASSERT_TRUE(t.findKey(QStringLiteral("10008")));
        raises([&] { (void)t[c.column].value(); }, "value");
        raises([&] { (void)t[c.column].asString(); }, "asString");
        raises([&] { (void)t[c.column].asFloat(); }, "asFloat");
        // Each reader raises the same message; dates take asDate in place of asMoney.
        if (QLatin1String(c.column) != QLatin1String("ALBDatum"))
            raises([&] { (void)t[c.column].asMoney(); }, "asMoney");
        else
            raises([&] { (void)t[c.column].asDate(); }, "asDate");

        // Another field of the row is posted without touching the value; a correct one replaces it.
        t.edit();
        // For the Anzahl case, 7 overwrites the bad value itself; otherwise 5 goes to Anzahl and
        // the bad column stays untouched.
        t["Anzahl"].setAsInteger(QLatin1String(c.column) == QLatin1String("Anzahl") ? 7 : 5);
        t.post();
        // The raw statement checks what SQLite stores, not what the cursor buffers.
        Statement raw(conn, QStringLiteral("SELECT %1 FROM Flur WHERE IDFlur = '10008'").arg(c.column));
        ASSERT_TRUE(raw.step());
        if (QLatin1String(c.column) != QLatin1String("Anzahl")) {
            // fieldValueOrMark returns a marker instead of throwing, and isBadStored recognises
            // it, so the post left the bad value in place.
            EXPECT_TRUE(isBadStored(raw.fieldValueOrMark(0, t[c.column].type()))) << "kept after a post of another field";
            t.edit();
            // A correct value typed in, with a comma for money and float, replaces the bad one and
            // clears the mark.
            t[c.column].setAsString(QLatin1String(c.column) == QLatin1String("ALBDatum") ? "28.02.2020" : "12,5");
            t.post();
            EXPECT_FALSE(t[c.column].isBad());
            EXPECT_EQ(t[c.column].asString(), QLatin1String(c.column) == QLatin1String("ALBDatum") ? "28.02.2020" : "12,5");
        } else {
            EXPECT_EQ(t["Anzahl"].asInteger(), 7);
        }

        // Queries keep the row too and name its key, read with the row, by its rowid, or looked up.
        conn.exec(QStringLiteral("UPDATE Flur SET %1 = %2 WHERE IDFlur = '10008'").arg(c.column, c.valueSql));
        // One select has the key column, one only rowid and one neither; the message must still
        // name IDFlur 10008 in all three.
        for (const char* select : {"SELECT IDFlur, %1 FROM Flur", "SELECT rowid, %1 FROM Flur", "SELECT %1 FROM Flur"}) {
            SCOPED_TRACE(select);
            Query q(&conn);
            q.setSql(QString::fromLatin1(select).arg(c.column));
            q.open();
            int bad = 0;
            for (q.first(); !q.eof(); q.next()) {
                if (!q[c.column].isBad())
                    continue;
                ++bad;
                raises([&] { (void)q[c.column].value(); }, "query value");
            }
            EXPECT_EQ(bad, 1);
        }
        // A plain statement raises as the field does (dates excepted: the imports decide).
        Statement plain(conn, QStringLiteral("SELECT %1 FROM Flur WHERE IDFlur = '10008'").arg(c.column));
        ASSERT_TRUE(plain.step());
        if (QLatin1String(c.column) == QLatin1String("ALBDatum"))
            EXPECT_TRUE(plain.fieldValue(0, FieldType::Date).isNull());
        else
            raises([&] { (void)plain.fieldValue(0, t[c.column].type()); }, "statement");
    }
}

TEST_F(Guard, ConversionsOfAStoredFloatOutOfRangeRaise)
{
    rows = 10006;
    // With rows at 10006 this row is IDFlur 10007, the key the message must name.
    stored("FlurGroesse", "1e300");
    Table t(&conn, "Flur");
    t.open();
    // A double holds 1e300, so the float read works; only the conversions to money and integer
    // must fail.
    EXPECT_EQ(t["FlurGroesse"].asFloat(), 1e300);
    EXPECT_FALSE(t["FlurGroesse"].isBad()) << "a float holds it";
    for (auto read : {+[](Field& f) { (void)f.asMoney(); }, +[](Field& f) { (void)f.asInteger(); }}) {
        try {
            read(t["FlurGroesse"]);
            FAIL() << "converted without error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::BadValue);
            EXPECT_TRUE(e.message().contains(QStringLiteral("Tabelle „Flur“, Spalte „FlurGroesse“, Datensatz mit IDFlur 10007 ")))
                << e.message().toStdString();
        }
    }
    t.edit();
    // The setters refuse values the target cannot hold: 1e300 as money and -1e10 as a 32-bit
    // integer. 12.5 is then stored as raw 125000.
    EXPECT_THROW(t["PreisGesamt"].setAsFloat(1e300), Error);
    EXPECT_THROW(t["Anzahl"].setAsFloat(-1e10), Error);
    t["PreisGesamt"].setAsFloat(12.5);
    t.post();
    EXPECT_EQ(t["PreisGesamt"].asMoney().raw, 125000);
}

TEST_F(Guard, FiltersBeyondAnySaneSizeAreRefusedWithAMessage)
{
    auto repeat = [](const QString& s, int n) {
        QString out;
        out.reserve(s.size() * n);
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    QStringList ors;
    for (int i = 0; i < 20000; ++i)
        ors << QStringLiteral("IDFlur = '%1'").arg(i);
    struct Case {
        const char* name;
        QString filter;
    };
    // Deep nesting and very long AND/OR chains must give BadFilter rather than be parsed without
    // limit.
    const Case refused[] = {
        {"100,000 parentheses", repeat("(", 100000) + "IDFlur = '1'" + repeat(")", 100000)},
        {"100,000 NOT", repeat("NOT ", 100000) + "IDFlur = '1'"},
        {"20,000 ORs", ors.join(" OR ")},
        {"20,000 ANDs", ors.join(" AND ")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            FilterExpr::parse(c.filter);
            FAIL() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::BadFilter);
            // Under 400 characters, the message cannot quote these inputs, which run to hundreds
            // of thousands of characters.
            EXPECT_LT(e.message().size(), 400) << "the message shows the start of the expression only";
        }
    }

    // Long chains that are still sane work on tables (SQLite limits expression depth) and
    // in memory.
    for (int i = 0; i < 600; ++i)
        stored("Anzahl", QString::number(i));
    QStringList some;
    // The terms 0, 3, ..., 897 are 300 in all. Of these, the 200 values from 0 to 597 exist among
    // the stored 0..599, hence the count of 200.
    for (int i = 0; i < 900; i += 3)
        some << QStringLiteral("Anzahl = %1").arg(i);
    const QString chain = some.join(" OR ");
    Table t(&conn, "Flur");
    t.open();
    t.setFilter(chain);
    t.setFiltered(true);
    EXPECT_EQ(t.recordCount(), 200);
    Query q(&conn);
    q.setSql("SELECT * FROM Flur");
    q.open();
    q.setFilter(chain);
    q.setFiltered(true);
    EXPECT_EQ(q.recordCount(), 200);
    // Of the 30 values 0..29, ten are multiples of 3 (0..27), which leaves 20. Setting a new
    // filter while filtered applies it at once.
    t.setFilter(QStringLiteral("NOT (%1) AND Anzahl < 30").arg(chain));
    EXPECT_EQ(t.recordCount(), 20);
}

TEST_F(Guard, MessagesNameTheTableNotTheDatasetsInternalName)
{
    Table t(&conn, "Flur");
    // The object name is internal; the messages must name the table, Flur, instead.
    t.setObjectName("FLUR_TT");
    t.open();
    // Returns an empty string when no throw happens; the check for "Tabelle „Flur“" then fails, so
    // each of the three calls must throw.
    const auto messageOf = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const Error& e) {
            return e.message();
        }
        return QString();
    };
    for (const QString& m : {messageOf([&] { t.fieldByName("Fehlt"); }), messageOf([&] { t["IDFlur"].setAsString("x"); }),
                             messageOf([&] { t.remove(); })}) {
        EXPECT_TRUE(m.contains("Tabelle „Flur“")) << m.toStdString();
        EXPECT_FALSE(m.contains("FLUR_TT")) << m.toStdString();
    }
}

TEST_F(Guard, FailuresOfTheDatabaseReadInGermanWithoutSqlitesEnglish)
{
    stored("Anzahl", "1");
    struct Case {
        const char* name;
        std::function<void(Connection&)> setUp;
        std::function<void(Connection&)> act;
        ErrorCode code;
        const char* says;
    };
    const Case cases[] = {
        {"read-only", [](Connection& c) { c.exec("PRAGMA query_only = 1"); },
         [](Connection& c) { c.exec("UPDATE Flur SET Anzahl = 2"); }, ErrorCode::ReadOnly, "schreibgeschützt"},
        {"disk full",
         [](Connection& c) {
             Statement pages(c, "PRAGMA page_count");
             pages.step();
             // max_page_count is pinned to the current page count, so the file cannot grow and the
             // 2000 inserts run out of room.
             c.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages.int64(0)));
         },
         [](Connection& c) {
             Transaction tx(c);
             for (int i = 0; i < 2000; ++i)
                 c.exec(QStringLiteral("INSERT INTO Flur (IDFlur) VALUES ('x%1')").arg(i));
             tx.commit();
         },
         ErrorCode::DiskFull, "Datenträger ist voll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection own;
        own.open(dir.path());
        c.setUp(own);
        try {
            c.act(own);
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_TRUE(e.message().contains(c.says)) << e.message().toStdString();
            // The German message must not pass on SQLite's English text, checked without regard to
            // case.
            for (const char* english : {"database", "readonly", "disk", "full", "attempt"})
                EXPECT_FALSE(e.message().contains(english, Qt::CaseInsensitive)) << e.message().toStdString();
        }
    }
}

TEST_F(Guard, ALockHeldBeyondTheWaitIsReportedAsLocked)
{
    Connection other;
    other.open(dir.path());
    // BEGIN IMMEDIATE takes the write lock at once, and the insert keeps the other connection's
    // transaction open.
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO Flur (IDFlur) VALUES ('anderer')");
    // Once 100 ms pass without the lock, the Transaction constructor itself must throw Busy.
    conn.setBusyTimeout(100);
    try {
        Transaction tx(conn);
        FAIL() << "the write lock was taken";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Busy);
        EXPECT_TRUE(e.message().contains("gesperrt")) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("database is locked"));
    }
    // The rollback releases the other connection's lock and its insert.
    other.exec("ROLLBACK");
}

TEST_F(Guard, AWriteTransactionWaitsForAnotherWriterAndThenSeesItsRows)
{
    // The other program holds the write lock and commits a little later; a transaction
    // that read first and wrote then would fail at once on the stale snapshot.
    stored("Anzahl", "1");
    std::atomic<bool> locked{false};
    std::thread writer([&] {
        Connection other;
        other.open(dir.path());
        other.exec("BEGIN IMMEDIATE");
        other.exec("UPDATE Flur SET Anzahl = 5");
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    // Spinning until the writer holds the lock makes sure our transaction starts second and has to
    // wait.
    while (!locked)
        std::this_thread::yield();
    Table t(&conn, "Flur");
    try {
        Transaction tx(conn);
        t.open();
        t.edit();
        t["Anzahl"].setAsInteger(t["Anzahl"].asInteger() + 1);
        t.post();
        tx.commit();
    } catch (const Error& e) {
        ADD_FAILURE() << e.message().toStdString();
    }
    writer.join();
    Statement st(conn, "SELECT Anzahl FROM Flur");
    ASSERT_TRUE(st.step());
    // A result of 6 shows the increment read the writer's committed 5, not the 1 stored before.
    EXPECT_EQ(st.int64(0), 6);
}

} // namespace
