// Rows a cursor reads ahead keep their stored values until a field is used: typed reads,
// edits of fields never read, cancel, key walks across batches and stored values no field
// can hold must behave as on a row read alone.
#include "db/connection.h"
#include "db/dataset.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

using namespace db;

namespace {

class ReadAhead : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        conn.create(dir.path());
        conn.createTable(TableDef{"Konto",
                                  {text("Nr", 10), text("Name", 25), flt("Blz"), money("Guthaben"), logical("Master"),
                                   date("GebDatum"), integer("Anzahl"), memo("Memo"), autoinc("Zaehler")},
                                  {index("NR", "NR"), index("NAME", "NAME"), index("BLZ", "BLZ"), index("GUTHABEN", "GUTHABEN"),
                                   index("GEBDATUM", "GEBDATUM"), index("NAMEBLZ", "NAME;BLZ")}});
    }

    // A row as another program wrote it: VALUES are SQL literals for the columns after Nr.
    void stored(const QString& nr, const QString& values)
    {
        conn.exec(QStringLiteral("INSERT INTO Konto (Nr, Name, Blz, Guthaben, Master, GebDatum, Anzahl, Memo) VALUES ('%1', %2)")
                      .arg(nr, values));
    }

    QVariant sqlValue(const QString& nr, const QString& column)
    {
        Statement st(conn, QStringLiteral("SELECT %1 FROM Konto WHERE Nr = ?").arg(column));
        st.bindText(1, nr);
        return st.step() ? st.value(0) : QVariant();
    }

    // Keys PREFIX01 … PREFIXnn, as the walks expect them in order.
    static QStringList numbered(const QString& prefix, int from, int to)
    {
        QStringList out;
        for (int i = from; i <= to; ++i)
            out << prefix + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        return out;
    }

    // One kind of typed read of every field it applies to, as text.
    using Read = QString (*)(Field&);
    static QStringList reads(Table& t, Read read, bool numeric)
    {
        QStringList out;
        for (const auto& f : t.fields())
            if (!numeric || (f->type() != FieldType::String && f->type() != FieldType::Memo))
                out << f->name() + "=" + read(*f);
        return out;
    }

    QTemporaryDir dir;
    Connection conn;
};

TEST_F(ReadAhead, TypedReadsOfRowsReadAheadEqualThoseOfARowReadAlone)
{
    struct Case {
        const char* name;
        const char* values; // Name, Blz, Guthaben, Master, GebDatum, Anzahl, Memo
    };
    const Case rows[] = {
        {"all empty", "'', NULL, NULL, NULL, NULL, NULL, ''"},
        {"plain values", "'Meier', 12.5, 125000, 1, '1950-03-03', 42, 'Notiz'"},
        {"umlauts and empty texts", "'Müller-Lüdenscheidt', 0, 0, 0, '2000-02-29', 0, ''"},
        {"logical and numbers written as text", "'x', '7,25', '12,5', 'True', '03.03.1950', '17', 'y'"},
        {"numbers of the other kind", "'x', 3, 1.5, 0, '1999-12-31', 4.0, 'z'"},
        {"negative values", "'x', -0.5, -10000, 'Nein', NULL, -3, ''"},
    };
    // Enough rows before them that they are read ahead in a walk.
    for (int i = 0; i < 20; ++i)
        stored(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0')), "'vorab', 1, 1, 1, NULL, 1, ''");
    for (const Case& c : rows)
        stored(QStringLiteral("b %1").arg(c.name), c.values);
    struct Kind {
        const char* name;
        Read read;
        bool numeric;
    };
    const Kind kinds[] = {
        {"asString", [](Field& f) { return f.asString(); }, false},
        {"isNull", [](Field& f) { return QString::number(f.isNull()); }, false},
        {"asLongDouble", [](Field& f) { return QString::number(double(f.asLongDouble()), 'g', 17); }, true},
        {"asFloat", [](Field& f) { return QString::number(f.asFloat(), 'g', 17); }, true},
        {"asMoney", [](Field& f) { return QString::number(f.asMoney().raw); }, true},
        {"asInteger", [](Field& f) { return QString::number(f.asInteger()); }, true},
        {"asBoolean", [](Field& f) { return QString::number(f.asBoolean()); }, true},
        {"asDate", [](Field& f) { return f.asDate().toString(Qt::ISODate); }, false},
        {"value", [](Field& f) { return f.value().toString() + "/" + f.value().typeName(); }, false},
    };
    Table alone(&conn, "Konto");
    alone.open();
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        Table walk(&conn, "Konto");
        walk.setIndexName("NR");
        walk.open();
        // The fields read on the first row are read ahead from then on.
        (void)reads(walk, k.read, k.numeric);
        int seen = 0;
        for (walk.first(); !walk.eof(); walk.next()) {
            if (!walk["Nr"].asString().startsWith("b "))
                continue;
            SCOPED_TRACE(walk["Nr"].asString().toStdString());
            const QStringList ahead = reads(walk, k.read, k.numeric);
            ASSERT_TRUE(alone.gotoBookmark(walk.bookmark()));
            EXPECT_EQ(ahead, reads(alone, k.read, k.numeric));
            ++seen;
        }
        EXPECT_EQ(seen, int(std::size(rows)));
    }
}

TEST_F(ReadAhead, FieldsWrittenWithoutBeingReadAreStored)
{
    struct Case {
        const char* name;
        const char* column;
        std::function<void(Field&)> write;
        QVariant expected; // as SQLite returns it
    };
    const Case cases[] = {
        {"money cleared", "Guthaben", [](Field& f) { f.clear(); }, QVariant()},
        {"float cleared", "Blz", [](Field& f) { f.clear(); }, QVariant()},
        {"date cleared", "GebDatum", [](Field& f) { f.clear(); }, QVariant()},
        {"text emptied", "Name", [](Field& f) { f.setAsString(""); }, QVariant(QString(""))},
        {"money set to the row before's value", "Guthaben", [](Field& f) { f.setAsMoney(Money::fromRaw(10000)); },
         QVariant(qint64(10000))},
        {"logical set to the row before's value", "Master", [](Field& f) { f.setAsBoolean(true); }, QVariant(qint64(1))},
    };
    for (const Case& c : cases) {
      for (bool readAhead : {false, true}) {
        SCOPED_TRACE(c.name + std::string(readAhead ? ", field read on a row before" : ", field never read"));
        conn.exec("DELETE FROM Konto");
        // Row k holds 1 (and true) for k < 10, 7 (and false) after: the row before a
        // written one holds the value written.
        for (int i = 0; i < 30; ++i)
            stored(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')),
                   i < 10 ? "'eins', 1, 10000, 1, '2001-01-01', 1, ''" : "'sieben', 7, 70000, 0, '2007-07-07', 7, ''");
        Table t(&conn, "Konto");
        t.setIndexName("NR");
        t.open();
        (void)t["Nr"].asString();
        if (readAhead)
            for (const auto& f : t.fields())
                (void)f->value();
        for (int step = 0; step < 10; ++step)
            t.next();
        ASSERT_EQ(t["Nr"].asString(), "10");
        t.edit();
        c.write(t[c.column]);
        t.post();
        EXPECT_EQ(sqlValue("10", c.column), c.expected);
        EXPECT_EQ(sqlValue("10", "Anzahl"), QVariant(qint64(7))) << "fields not written stay as stored";
        t.next();
        EXPECT_EQ(t["Nr"].asString(), "11") << "the walk goes on after the post";
      }
    }
}

TEST_F(ReadAhead, CancelGivesTheStoredValuesBackWhateverTheEditTouched)
{
    for (int i = 0; i < 30; ++i)
        stored(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("'n%1', %1, %1, 1, NULL, %1, ''").arg(i));
    struct Case {
        const char* name;
        bool readBefore; // the field was read before the edit began
        bool readInEdit; // ... or in the edit before it was written
    };
    const Case cases[] = {
        {"written unread", false, false},
        {"read in the edit, then written", false, true},
        {"read before the edit", true, false},
    };
    Table t(&conn, "Konto");
    t.setIndexName("NR");
    t.open();
    (void)t["Nr"].asString();
    (void)t["Anzahl"].asInteger();
    for (int step = 0; step < 12; ++step)
        t.next();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.next();
        const QString nr = t["Nr"].asString();
        const int n = nr.toInt();
        if (c.readBefore)
            EXPECT_EQ(t["Name"].asString(), QStringLiteral("n%1").arg(n));
        t.edit();
        if (c.readInEdit)
            EXPECT_EQ(t["Guthaben"].asMoney().raw, n);
        t["Name"].setAsString("geändert");
        t["Guthaben"].setAsMoney(Money::fromRaw(999));
        t["Anzahl"].clear();
        t.cancel();
        EXPECT_EQ(t["Name"].asString(), QStringLiteral("n%1").arg(n));
        EXPECT_EQ(t["Guthaben"].asMoney().raw, n);
        EXPECT_EQ(t["Anzahl"].asInteger(), n);
        EXPECT_EQ(sqlValue(nr, "Name"), QVariant(QStringLiteral("n%1").arg(n)));
    }
}

TEST_F(ReadAhead, WalksOverRunsOfEqualKeysVisitEveryRowOnceInBothDirections)
{
    // 150 rows on few key values, so that runs of equal keys cross the batches read ahead.
    for (int i = 0; i < 150; ++i) {
        const int k = (i * 7) % 5;
        stored(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')),
               QStringLiteral("'%1', %2, %3, 0, %4, 0, ''")
                   .arg(k == 3 ? QStringLiteral("") : QStringLiteral("N%1").arg(k))
                   .arg(k == 2 ? QStringLiteral("NULL") : QString::number(k * 1.5))
                   .arg(k * 10000)
                   .arg(k == 1 ? QStringLiteral("NULL") : QStringLiteral("'20%1-01-01'").arg(k, 2, 10, QLatin1Char('0'))));
    }
    struct Case {
        const char* index;
        const char* order; // the same order in SQL
    };
    const Case cases[] = {
        {"NAME", "Name, rowid"},
        {"BLZ", "Blz, rowid"},
        {"GUTHABEN", "Guthaben, rowid"},
        {"GEBDATUM", "GebDatum, rowid"},
        {"NAMEBLZ", "Name, Blz, rowid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        std::vector<qint64> expected;
        Statement st(conn, QStringLiteral("SELECT rowid FROM Konto ORDER BY %1").arg(c.order));
        while (st.step())
            expected.push_back(st.int64(0));
        Table t(&conn, "Konto");
        t.setIndexName(c.index);
        t.open();
        (void)t["Nr"].asString();
        std::vector<qint64> forward, backward;
        for (t.first(); !t.eof(); t.next())
            forward.push_back(t.bookmark());
        for (t.last(); !t.bof(); t.prior())
            backward.insert(backward.begin(), t.bookmark());
        EXPECT_EQ(forward, expected);
        EXPECT_EQ(backward, expected);
    }
}

TEST_F(ReadAhead, AnEditOfTheOrderFieldTakesTheWalkAlongWithTheRow)
{
    for (int i = 1; i <= 40; ++i)
        stored(QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0')), "'x', 0, 0, 0, NULL, 0, ''");
    Table t(&conn, "Konto");
    t.setIndexName("NR");
    t.open();
    QStringList seen;
    for (t.first(); !t.eof(); t.next()) {
        seen << t["Nr"].asString();
        if (seen.last() == "A10") {
            t.edit();
            t["Nr"].setAsString("A25x");
            t.post();
        }
    }
    QStringList expected;
    for (int i = 1; i <= 10; ++i)
        expected << QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0'));
    for (int i = 26; i <= 40; ++i)
        expected << QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(seen, expected);
}

TEST_F(ReadAhead, AStoredValueNoFieldCanHoldIsReachedAndRaisesOnlyWhenRead)
{
    for (int i = 0; i < 60; ++i)
        stored(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')),
               QStringLiteral("'n%1', %1, %2, 0, NULL, %1, ''").arg(i).arg(i == 40 ? QStringLiteral("1e300") : QString::number(i)));
    // In the order of the number and in that of the money column itself, whose keys of the
    // bad row are bound as stored: every row once, in order.
    for (const char* order : {"NR", "GUTHABEN"}) {
        SCOPED_TRACE(order);
        Table t(&conn, "Konto");
        t.setIndexName(order);
        t.open();
        (void)t["Guthaben"].asMoney();
        QStringList seen;
        int bad = 0;
        for (t.first(); !t.eof(); t.next()) {
            seen << t["Nr"].asString();
            if (!t["Guthaben"].isBad()) {
                EXPECT_EQ(t["Guthaben"].asMoney().raw, t["Nr"].asString().toInt());
                continue;
            }
            ++bad;
            EXPECT_EQ(t["Nr"].asString(), "40");
            EXPECT_EQ(t["Name"].asString(), "n40") << "the rest of the row reads";
            EXPECT_FALSE(t["Guthaben"].isNull());
            try {
                (void)t["Guthaben"].asMoney();
                FAIL() << "read without error";
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), ErrorCode::BadValue);
                EXPECT_EQ(e.message(), "In der Tabelle „Konto“, Spalte „Guthaben“, Datensatz mit Zaehler 41 steht der Wert "
                                       "„1e+300“. Er kann nicht als Betrag gelesen werden; bitte den Wert berichtigen.");
            }
        }
        EXPECT_EQ(bad, 1);
        QStringList sorted = seen;
        sorted.sort();
        EXPECT_EQ(sorted, numbered("", 0, 59));
        if (QLatin1String(order) == QLatin1String("NR"))
            EXPECT_EQ(seen, sorted);
        else
            EXPECT_EQ(seen.last(), "40") << "1e300 sorts last";
    }
}

TEST_F(ReadAhead, SettingTheOrderItHasAgainMidWalkKeepsRowEditAndWalk)
{
    for (int i = 1; i <= 40; ++i)
        stored(QStringLiteral("A%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("'n%1', 0, 0, 0, NULL, 0, ''").arg(i));
    struct Case {
        const char* name;
        const char* index;   // set before the walk
        const char* again;   // set on row A10, in the middle of a batch read ahead
        bool byFields;       // the walk's order was set as a field list
    };
    const Case cases[] = {
        {"same index", "NR", "NR", false},
        {"same index in other case", "NR", "nr", false},
        {"no index, none again", "", "", false},
        {"field list, then its index by name", "Nr", "NR", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table t(&conn, "Konto");
        c.byFields ? t.setIndexFieldNames(c.index) : t.setIndexName(c.index);
        t.open();
        QStringList seen;
        for (t.first(); !t.eof(); t.next()) {
            seen << t["Nr"].asString();
            if (seen.last() == "A10") {
                t.edit();
                t["Name"].setAsString("geändert");
                t.setIndexName(c.again);
                EXPECT_EQ(t["Nr"].asString(), "A10") << "the cursor stays on its row";
                EXPECT_EQ(t["Name"].asString(), "geändert") << "the edit is still the buffer's";
            }
        }
        EXPECT_EQ(seen, numbered("A", 1, 40));
        EXPECT_EQ(sqlValue("A10", "Name").toString(), "geändert") << "the step posted the edit";
        conn.exec("UPDATE Konto SET Name = 'n10' WHERE Nr = 'A10'");
    }
}

} // namespace

// A second cursor on the table stands on a row the first one changes: every kind of read of
// the second (packed from a walk, read alone, read in full) gives the row as changed, also
// where the change took it out of the second cursor's filter; a row another connection
// changed is read again once this connection noticed the commit.
TEST_F(ReadAhead, ACursorReadsItsRowAgainAfterAnotherCursorChangedIt)
{
    for (const QString& nr : numbered("K", 1, 40))
        stored(nr, QStringLiteral("'Name', 100, 10000, 0, NULL, 1, ''"));
    struct Case {
        const char* name;
        std::function<void(Table&)> stand; // puts the cursor on K20, its Guthaben read once
    };
    const std::vector<Case> cases{
        {"walk (row read ahead)", [](Table& t) {
             t.setIndexName("NR");
             for (t.first(); t["Nr"].asString() != "K20"; t.next())
                 (void)t["Guthaben"].asMoney();
         }},
        {"key search", [](Table& t) {
             t.setIndexName("NR");
             ASSERT_TRUE(t.findKey(QVariant("K20")));
             (void)t["Guthaben"].asMoney();
         }},
        {"locate, every field read", [](Table& t) {
             ASSERT_TRUE(t.locate("Nr", "K20"));
             for (const auto& f : t.fields())
                 (void)f->value();
         }},
        {"filtered on the old name", [](Table& t) {
             t.setIndexName("NR");
             t.setFilter("Name = 'Name'");
             t.setFiltered(true);
             ASSERT_TRUE(t.findKey(QVariant("K20")));
             (void)t["Guthaben"].asMoney();
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conn.exec("UPDATE Konto SET Name = 'Name' WHERE Nr = 'K20'");
        Table reader(&conn, "Konto"), writer(&conn, "Konto");
        reader.open();
        writer.open();
        ASSERT_NO_FATAL_FAILURE(c.stand(reader));
        const Money amount = Money::fromRaw(20000 + ++round);
        ASSERT_TRUE(writer.locate("Nr", "K20"));
        writer.edit();
        writer["Guthaben"].setAsMoney(amount);
        writer["Name"].setAsString("Neu");
        writer.post();
        EXPECT_EQ(reader["Guthaben"].asMoney(), amount);
        EXPECT_EQ(reader["Guthaben"].asString(), writer["Guthaben"].asString());
        EXPECT_EQ(reader["Name"].asString(), "Neu");
        EXPECT_EQ(reader["Nr"].asString(), "K20");
        // The walk goes on from there.
        reader.next();
        if (!reader.eof())
            EXPECT_EQ(reader["Nr"].asString(), "K21");
    }

    // Another program (here a second connection) changes the row; noticed, it is read again.
    Table reader(&conn, "Konto");
    reader.open();
    ASSERT_TRUE(reader.locate("Nr", "K30"));
    (void)reader["Guthaben"].asMoney();
    Connection other;
    other.open(dir.path());
    other.exec("UPDATE Konto SET Guthaben = 77 WHERE Nr = 'K30'");
    conn.noticeOthersCommits();
    EXPECT_EQ(reader["Guthaben"].asMoney(), Money::fromRaw(77));
}

// An edit starts from the row as another program stored it, also in a walk that posts row
// after row (which looks for others' commits without a statement between its own commits).
TEST_F(ReadAhead, AnEditInAWalkOfPostsStartsFromAnotherProgramsCommit)
{
    for (const QString& nr : numbered("W", 1, 30))
        stored(nr, QStringLiteral("'Name', 100, 10000, 0, NULL, 1, ''"));
    Connection other;
    other.open(dir.path());
    Table t(&conn, "Konto");
    t.setIndexName("NR");
    t.open();
    int n = 0;
    for (t.first(); !t.eof(); t.next()) {
        // Halfway the other program changes the next row's count and name.
        if (++n == 15)
            other.exec("UPDATE Konto SET Anzahl = 50, Name = 'Fremd' WHERE Nr = 'W16'");
        t.edit();
        t["Anzahl"].setAsInteger(t["Anzahl"].asInteger() + 1);
        t.post();
    }
    EXPECT_EQ(sqlValue("W15", "Anzahl").toInt(), 2);
    EXPECT_EQ(sqlValue("W16", "Anzahl").toInt(), 51);
    EXPECT_EQ(sqlValue("W16", "Name").toString(), "Fremd");
    EXPECT_EQ(sqlValue("W17", "Anzahl").toInt(), 2);
}
