// The table engine's contract: live cursors, order, filters, master/detail, keys, events.
#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"

#include <QSignalSpy>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace db;

namespace {

// Fixture giving each test a fresh folder with two tables: Besitzer, whose PRIMARY index is unique
// and which also has NAME and BLZ indexes, and FlurBesitzer, whose two indexes are not unique and
// which serves as the detail side of master/detail.
class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary folder must exist before create() writes into it; the ASSERT ends SetUp so
        // no test runs against a folder that was never made.
        ASSERT_TRUE(dir.isValid());
        conn.create(dir.path());
        conn.createTable(TableDef{"Besitzer",
                                  {text("IDBesitzer", 10), text("Name", 25), flt("Blz"), money("Guthaben"),
                                   logical("Master"), date("GebDatum"), autoinc("Zaehler"), memo("Memo")},
                                  {index("PRIMARY", "IDBESITZER", true), index("NAME", "NAME"), index("BLZ", "BLZ")}});
        conn.createTable(TableDef{"FlurBesitzer",
                                  {text("IDBesitzer", 10), text("IDFlur", 30), logical("Master")},
                                  {index("IDBESITZER", "IDBESITZER"), index("IDFLUR", "IDFLUR")}});
    }

    // Appends and posts one Besitzer row. blz defaults to an invalid QVariant, which leaves Blz
    // empty; the null-key and filter tests rely on that.
    void addOwner(Table& t, const QString& id, const QString& name, QVariant blz = {}, bool master = false)
    {
        t.append();
        t["IDBesitzer"].setAsString(id);
        t["Name"].setAsString(name);
        t["Blz"].setValue(blz);
        t["Master"].setAsBoolean(master);
        t.post();
    }

    // Reads a field from first() until eof(), so the list follows the dataset's active index and
    // filter; the cursor is left at eof.
    QStringList walk(Dataset& d, const QString& field)
    {
        QStringList out;
        for (d.first(); !d.eof(); d.next())
            out << d[field].asString();
        return out;
    }

    QTemporaryDir dir;
    Connection conn;
};

// IDBesitzer is a text field, so the PRIMARY index compares character by character: "10000" <
// "10001" < "500" < "9999", not in numeric order.
TEST_F(Engine, TextKeysOrderAsTextAndLastFollowsTheIndex)
{
    Table t(&conn, "Besitzer");
    t.open();
    for (auto id : {"10000", "9999", "10001", "500"})
        addOwner(t, id, "N");
    // The lower-case name is expected to select the index created as "PRIMARY", so index names
    // match regardless of case.
    t.setIndexName("primary");
    EXPECT_EQ(walk(t, "IDBesitzer"), (QStringList{"10000", "10001", "500", "9999"}));
    // last() is expected to raise eof() at once while the fields still show the final row "9999";
    // prior() then moves back to "500".
    t.last();
    EXPECT_EQ(t["IDBesitzer"].asString(), "9999");
    EXPECT_TRUE(t.eof());
    t.prior();
    EXPECT_EQ(t["IDBesitzer"].asString(), "500");
    // findKey searches the active PRIMARY index and moves the cursor only when it finds the key.
    EXPECT_TRUE(t.findKey("10001"));
    EXPECT_EQ(t["IDBesitzer"].asString(), "10001");
    EXPECT_FALSE(t.findKey("77"));
    EXPECT_EQ(t["IDBesitzer"].asString(), "10001") << "a failed key search leaves the cursor";
}

TEST_F(Engine, SecondCursorSeesWhatTheFirstPosted)
{
    // Two Table objects on one connection are separate cursors, each with its own record buffer
    // and position.
    Table a(&conn, "Besitzer"), b(&conn, "Besitzer");
    a.open();
    b.open();
    b.setIndexName("PRIMARY");
    addOwner(a, "10000", "Meier");
    // b has not been refreshed, yet it finds the row a posted after b opened, so a key search
    // reads what is stored.
    EXPECT_TRUE(b.findKey("10000"));
    a.edit();
    a["Name"].setAsString("Müller");
    a.post();
    // Without refresh() b's buffer would still hold "Meier"; refresh rereads the current row.
    b.refresh();
    EXPECT_EQ(b["Name"].asString(), "Müller");
    // An edit through the second cursor starts from the stored row.
    a.edit();
    a["Name"].setAsString("Schulz");
    a.post();
    // There is no refresh before this edit, so edit() must reload the row: b shows "Schulz", not
    // the "Müller" it last read.
    b.edit();
    EXPECT_EQ(b["Name"].asString(), "Schulz");
    // The unchanged edit is cancelled; a count of 1 shows that neither cursor added a copy of the
    // row.
    b.cancel();
    EXPECT_EQ(b.recordCount(), 1);
}

TEST_F(Engine, AWalkSeesCommitsOfOthersWhileItReadsAhead)
{
    Table t(&conn, "Besitzer");
    t.open();
    {
        // One transaction holds all 200 inserts. The ids 10000..10199 all have five digits, so
        // their text order equals their numeric order.
        Transaction tx(conn);
        for (int i = 0; i < 200; ++i)
            addOwner(t, QString::number(10000 + i), "N");
        tx.commit();
    }
    t.setIndexName("PRIMARY");
    // A second Connection on the same folder stands in for another program; its writes do not pass
    // through this connection's tables.
    Connection other;
    other.open(dir.path());
    struct Case {
        const char* name;
        bool waitPastReadAhead; // another program's commit is seen after the read-ahead's while
        bool ownPostBetween;    // a post through this connection drops the rows read ahead at once
    };
    for (const Case& c : {Case{"commit seen after the while", true, false},
                          Case{"own post seen at once", false, true}}) {
        SCOPED_TRACE(c.name);
        // Each case restarts the walk, so the second case also reads the name the first case
        // stored.
        t.first();
        // After 40 steps the cursor is on 10040, so the changed row 10060 lies 20 rows ahead of
        // it.
        for (int i = 0; i < 40; ++i)
            t.next(); // well into a batch read ahead
        const QString later = QString::number(10000 + 60);
        if (c.ownPostBetween) {
            // The write goes through a separate Table on the same connection, so t never enters
            // edit state and keeps its place in the walk.
            Table w(&conn, "Besitzer");
            w.setIndexName("PRIMARY");
            w.open();
            ASSERT_TRUE(w.findKey(later));
            w.edit();
            w["Name"].setAsString(c.name);
            w.post();
        } else {
            // Plain SQL on the other connection changes row 10060 without any Table being
            // involved.
            other.exec(QStringLiteral("UPDATE Besitzer SET Name = '%1' WHERE IDBesitzer = '%2'").arg(c.name, later));
        }
        // Only the case with the external commit sleeps; the case with its own post expects to see
        // the change with no delay.
        if (c.waitPastReadAhead)
            QThread::msleep(60);
        while (!t.eof() && t["IDBesitzer"].asString() != later)
            t.next();
        ASSERT_FALSE(t.eof());
        EXPECT_EQ(t["Name"].asString(), c.name);
        // Without any change the walk goes on to the end with every row once.
        int rest = 0;
        for (; !t.eof(); t.next())
            ++rest;
        // Counting from 10060 through 10199 gives 140 rows, which is 200 - 60, so dropping the
        // read-ahead batch neither skips nor repeats a row.
        EXPECT_EQ(rest, 200 - 60);
    }
}

TEST_F(Engine, NullKeysSortFirstAndWalkBothWays)
{
    Table t(&conn, "Besitzer");
    t.open();
    addOwner(t, "1", "a", 300.0);
    addOwner(t, "2", "b");
    addOwner(t, "3", "c", 100.0);
    addOwner(t, "4", "d");
    t.setIndexName("BLZ");
    // Under BLZ the two rows without Blz (2 and 4) come first, then 100.0 (3) and 300.0 (1); the
    // two null rows are expected in the order 2, 4.
    EXPECT_EQ(walk(t, "IDBesitzer"), (QStringList{"2", "4", "3", "1"}));
    QStringList back;
    // The backward walk must give the exact reverse of the forward one; bof() is the stop
    // condition, set when prior() runs past the first row.
    for (t.last(); !t.bof(); t.prior())
        back << t["IDBesitzer"].asString();
    EXPECT_EQ(back, (QStringList{"1", "3", "4", "2"}));
}

TEST_F(Engine, FilterForms)
{
    Table t(&conn, "Besitzer");
    t.open();
    addOwner(t, "10000", "Vogel", 1.0, true);
    addOwner(t, "10001", "vogt", {}, false);
    addOwner(t, "10002", "Weber", 2.0, true);
    addOwner(t, "10003", "Voss", {}, false);
    t.setIndexName("PRIMARY");
    struct Case { const char* filter; QStringList ids; };
    // This is the engine's own filter syntax: strings in double or single quotes, a trailing * for
    // prefix matches, True/False for logical fields and keywords in any case. "V*" alone misses
    // "vogt", so the prefix match is case-sensitive. Blz<>0 also drops the rows whose Blz is null.
    const Case cases[] = {
        {R"(Name="V*" OR Name="v*")", {"10000", "10001", "10003"}},
        {R"(Name="V*")", {"10000", "10003"}},
        {"Master=True", {"10000", "10002"}},
        {"Master=False", {"10001", "10003"}},
        {R"(Master=True and IDBesitzer="10002")", {"10002"}},
        {"Blz<>0", {"10000", "10002"}},
        {R"(IDBesitzer="10001" OR IDBesitzer="10003")", {"10001", "10003"}},
        {R"(NOT (Name = 'Weber'))", {"10000", "10001", "10003"}},
    };
    for (const auto& c : cases) {
        t.setFilter(c.filter);
        t.setFiltered(true);
        EXPECT_EQ(walk(t, "IDBesitzer"), c.ids) << c.filter;
        // recordCount honours the filter and equals the number of rows walked.
        EXPECT_EQ(t.recordCount(), c.ids.size()) << c.filter;
    }
    // Switching filtering off brings back all four rows while the filter text stays set.
    t.setFiltered(false);
    EXPECT_EQ(t.recordCount(), 4);
    // A malformed filter is refused in setFilter itself, before filtering is switched on.
    EXPECT_THROW(t.setFilter("Name = "), Error);
}

TEST_F(Engine, UniqueIndexRefusesThePostAndKeepsTheRowInInsertState)
{
    Table t(&conn, "Besitzer");
    t.open();
    addOwner(t, "10000", "A");
    t.append();
    t["IDBesitzer"].setAsString("10000");
    try {
        t.post();
        FAIL() << "post must fail";
    } catch (const Error& e) {
        // A duplicate key on the unique PRIMARY index yields the KeyViolation code and a German
        // message.
        EXPECT_EQ(e.code(), ErrorCode::KeyViolation);
        EXPECT_TRUE(e.message().startsWith("Schlüsselverletzung"));
    }
    // The failed post leaves the pending row in Insert state, so only the key has to change before
    // the post is retried.
    EXPECT_EQ(t.state(), DatasetState::Insert);
    t["IDBesitzer"].setAsString("10001");
    t.post();
    EXPECT_EQ(t.recordCount(), 2);
}

TEST_F(Engine, ValidatorSeesTheNewValueAndCanRefuseIt)
{
    Table t(&conn, "Besitzer");
    t.open();
    addOwner(t, "10000", "A");
    QString seen;
    // onValidate runs inside the setter after the field already holds the new value, which is why
    // f.asString() reads it.
    t["Name"].onValidate = [&](Field& f) {
        seen = f.asString();
        if (f.asString() == "X")
            throw Error(ErrorCode::BadValue, "nein");
    };
    t.edit();
    t["Name"].setAsString("Neu");
    EXPECT_EQ(seen, "Neu");
    // A throw from the validator passes out of setAsString, and the field goes back to its earlier
    // value "Neu".
    EXPECT_THROW(t["Name"].setAsString("X"), Error);
    EXPECT_EQ(t["Name"].asString(), "Neu");
    t.post();
}

TEST_F(Engine, MasterDetailFollowsAndDetachFreezes)
{
    Table owners(&conn, "Besitzer"), links(&conn, "FlurBesitzer");
    owners.open();
    addOwner(owners, "10000", "A");
    addOwner(owners, "10001", "B");
    links.open();
    for (auto [o, f] : {std::pair{"10000", "1"}, {"10000", "2"}, {"10001", "3"}}) {
        links.append();
        links["IDBesitzer"].setAsString(o);
        links["IDFlur"].setAsString(f);
        links.post();
    }
    owners.setIndexName("PRIMARY");
    owners.first();
    // ds passes the position of owners to detail. The detail selects its rows through IDBESITZER,
    // matched against the master's IDBesitzer.
    DataSource ds(&owners);
    Table detail(&conn, "FlurBesitzer");
    detail.setIndexFieldNames("IDBESITZER");
    detail.setMasterSource(&ds);
    detail.setMasterFields("IDBesitzer");
    detail.open();
    EXPECT_EQ(walk(detail, "IDFlur"), (QStringList{"1", "2"}));
    // Moving the master alone reselects the detail rows; detail itself is not called.
    owners.next();
    EXPECT_EQ(walk(detail, "IDFlur"), (QStringList{"3"}));
    // A new detail row takes the master's key.
    detail.append();
    detail["IDFlur"].setAsString("4");
    detail.post();
    EXPECT_EQ(detail["IDBesitzer"].asString(), "10001");
    // Once detached, ds no longer passes master moves on, so owners.first() leaves detail showing
    // the rows of 10001, including the new "4".
    ds.detach();
    owners.first();
    EXPECT_EQ(walk(detail, "IDFlur"), (QStringList{"3", "4"})) << "detached: the detail stays";
    // attach() resyncs at once to the master's current row 10000.
    ds.attach();
    EXPECT_EQ(walk(detail, "IDFlur"), (QStringList{"1", "2"}));
}

TEST_F(Engine, DataSourceNotifiesOnlyWhileAttached)
{
    Table t(&conn, "Besitzer");
    t.open();
    addOwner(t, "1", "a");
    addOwner(t, "2", "b");
    DataSource ds(&t);
    QSignalSpy spy(&ds, &DataSource::dataChanged);
    t.first();
    // first() must emit dataChanged at least once while attached; after detach, next() emits
    // nothing and dataset() returns nullptr.
    EXPECT_GE(spy.count(), 1);
    ds.detach();
    spy.clear();
    t.next();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(ds.dataset(), nullptr);
}

TEST_F(Engine, ValuesRoundTripExactly)
{
    Table t(&conn, "Besitzer");
    t.open();
    t.append();
    t["IDBesitzer"].setAsString("1");
    // Money keeps a 64-bit raw integer with four decimals (see MoneyText: 1234.5 gives 12345000),
    // so this raw value comes back unchanged.
    t["Guthaben"].setAsMoney(Money::fromRaw(123456789012345));
    t["GebDatum"].setAsDate(QDate(1950, 3, 3));
    // "12345" looks like a number but must read back as the same text.
    t["Memo"].setAsString("12345");
    t["Name"].setAsString("abcdefghijklmnopqrstuvwxyz0123"); // truncated to 25
    t.post();
    Table u(&conn, "Besitzer");
    u.open();
    EXPECT_EQ(u["Guthaben"].asMoney().raw, 123456789012345);
    // A date reads as text in the dd.MM.yyyy form.
    EXPECT_EQ(u["GebDatum"].asString(), "03.03.1950");
    EXPECT_EQ(u["Memo"].asString(), "12345") << "memo keeps text affinity";
    EXPECT_EQ(u["Name"].asString().size(), 25);
    // Blz and Master were never set; they read as 0.0 and false, and the autoinc Zaehler starts at
    // 1 for the first row.
    EXPECT_EQ(u["Blz"].asFloat(), 0.0) << "an empty number reads 0";
    EXPECT_FALSE(u["Master"].asBoolean());
    EXPECT_EQ(u["Zaehler"].asInteger(), 1);
    // u never entered edit state, so the setter throws instead of starting an edit.
    EXPECT_THROW(u["Name"].setAsString("x"), Error) << "not in edit state";
}

TEST_F(Engine, DeleteMovesToTheNextRow)
{
    Table t(&conn, "Besitzer");
    t.open();
    t.setIndexName("PRIMARY");
    for (auto id : {"1", "2", "3"})
        addOwner(t, id, "x");
    // In the order 1, 2, 3, removing 2 moves to 3. Removing 3 leaves no next row, so the cursor
    // falls back to 1, and removing that empties the table.
    ASSERT_TRUE(t.findKey("2"));
    t.remove();
    EXPECT_EQ(t["IDBesitzer"].asString(), "3");
    t.remove();
    EXPECT_EQ(t["IDBesitzer"].asString(), "1");
    t.remove();
    EXPECT_TRUE(t.isEmpty());
}

TEST_F(Engine, QueryNamesDuplicateColumnsAndTakesParameters)
{
    Table o(&conn, "Besitzer"), l(&conn, "FlurBesitzer");
    o.open();
    l.open();
    addOwner(o, "10000", "Meier", {}, true);
    l.append();
    l["IDBesitzer"].setAsString("10000");
    l["IDFlur"].setAsString("7");
    l["Master"].setAsBoolean(true);
    l.post();
    Query qy(&conn);
    // Both tables have IDBesitzer and Master, so SELECT * gives the second occurrence of each name
    // the suffix "_1". The named parameter :Wert is bound without its colon.
    qy.setSql("SELECT * FROM FlurBesitzer, Besitzer WHERE FlurBesitzer.IDBesitzer = Besitzer.IDBesitzer AND Besitzer.Name = :Wert");
    qy.setParam("Wert", "Meier");
    qy.open();
    EXPECT_EQ(qy.recordCount(), 1);
    EXPECT_EQ(qy["IDBesitzer_1"].asString(), "10000");
    Query all(&conn);
    // A second query opened while qy is open accepts a trailing semicolon, and qy still reads its
    // own row afterwards.
    all.setSql("SELECT * FROM Besitzer ORDER BY IDBesitzer;");
    all.open();
    EXPECT_EQ(all.recordCount(), 1);
    EXPECT_TRUE(qy["Master_1"].asBoolean());
    qy.setFilter("Master=True");
    qy.setFiltered(true);
    EXPECT_EQ(qy.recordCount(), 1);
    // Changing the filter while filtering is on applies it at once; no row has IDFlur "8".
    qy.setFilter(R"(IDFlur="8")");
    EXPECT_EQ(qy.recordCount(), 0);
}

TEST(EngineErrors, FolderWithoutTablesOrDamaged)
{
    QTemporaryDir d;
    Connection c;
    try {
        // A folder without tables.db gives FolderMissing with the file named in the message.
        c.open(d.path());
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::FolderMissing);
        EXPECT_TRUE(e.message().contains("tables.db"));
    }
    QFile f(d.filePath("tables.db"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A tables.db made of 4096 'x' bytes is no SQLite database, so opening it must give Damaged
    // rather than FolderMissing.
    f.write(QByteArray(4096, 'x'));
    f.close();
    try {
        c.open(d.path());
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Damaged);
    }
    Connection ok;
    // The new connection uses the subfolder "neu", so the broken tables.db is left alone; opening
    // the unknown table Flur gives TableMissing with its name in German quotes.
    ok.create(d.path() + "/neu");
    Table t(&ok, "Flur");
    try {
        t.open();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::TableMissing);
        EXPECT_TRUE(e.message().contains("„Flur“"));
    }
}

TEST(MoneyText, ParseAndPrint)
{
    struct Case { const char* in; int64_t raw; };
    // Comma or point may mark the decimals, and a point before a comma groups thousands. Raw keeps
    // four decimals, so "1234,50" gives 12345000. A fifth decimal is rounded half to even: 0.5
    // gives 0 and 1.5 gives 2.
    for (const Case& c : {Case{"1234,50", 12345000}, Case{"1.234,5", 12345000}, Case{"0.00005", 0}, Case{"0.00015", 2},
                          Case{"-12.3456", -123456}}) {
        Money m;
        ASSERT_TRUE(Money::parse(c.in, &m)) << c.in;
        EXPECT_EQ(m.raw, c.raw) << c.in;
    }
    // toPlainString uses a point and drops trailing zeros.
    EXPECT_EQ(Money::fromRaw(12345000).toPlainString(), "1234.5");
    // fromDouble rounds the same way as parse: 0.00005 gives 0.
    EXPECT_EQ(Money::fromDouble(0.00005L).raw, 0);
}

} // namespace

TEST(EngineSchema, LookingUpATableKeepsNoLockOnTheSchema)
{
    QTemporaryDir d;
    Connection c;
    c.create(d.path());
    c.createTable(TableDef{"A", {text("X", 5)}, {index("X", "X")}});
    // The lower-case lookup "a" finds table A. The index is stored under the name "A__X", which
    // the DROP INDEX below uses.
    ASSERT_TRUE(c.hasTable("a"));
    ASSERT_EQ(c.tableDef("A").indexes.size(), 1u);
    // Both drops run on the same connection; they succeed only if hasTable and tableDef left no
    // statement open on the schema.
    EXPECT_NO_THROW(c.exec("DROP INDEX \"A__X\""));
    EXPECT_NO_THROW(c.dropTable("A"));
    EXPECT_FALSE(c.hasTable("A"));
}

TEST(EngineQuery, APartlyReadQueryHoldsNoLockAndReadsOnInBatches)
{
    QTemporaryDir d;
    Connection c;
    c.create(d.path());
    // T has no indexes. The inserts give V = i / 4.0, store a fixed date as text and set B to 1.
    c.createTable(TableDef{"T", {text("K", 10), flt("V"), date("D"), logical("B")}, {}});
    {
        Transaction tx(c);
        Statement ins(c, "INSERT INTO T (K, V, D, B) VALUES (?, ?, '2024-05-06', 1)");
        for (int i = 0; i < 1000; ++i) {
            ins.reset();
            ins.bindText(1, QString::number(i));
            ins.bindDouble(2, i / 4.0);
            ins.run();
        }
        tx.commit();
    }
    Query q(&c);
    q.setSql("SELECT * FROM T ORDER BY rowid");
    q.open();
    // The query is opened and stepped once, so it is only partly read when the writes below start.
    q.next();
    // Another connection writes while the query is only partly read.
    Connection other;
    other.open(d.path());
    // The other connection updates the last row, K = '999', while q has read only the start of the
    // result.
    EXPECT_NO_THROW(other.exec("UPDATE T SET V = 99 WHERE K = '999'"));
    Table t(&c, "T");
    t.open();
    // An unchanged edit and post on this same connection must not hit a lock held by q.
    t.edit();
    EXPECT_NO_THROW(t.post());
    int n = 0;
    double last = 0;
    for (q.first(); !q.eof(); q.next()) {
        ++n;
        last = q["V"].asFloat();
    }
    EXPECT_EQ(n, 1000);
    // The walk counts all 1000 rows, and the last one already shows the other connection's 99.
    EXPECT_EQ(last, 99.0);
    // valueAt(10, 1) is column V of row 10: 10 / 4.0 = 2.5. Column 2 of rowAt(3) is the stored
    // date and column 3 is B.
    EXPECT_EQ(q.valueAt(10, 1).toDouble(), 2.5);
    EXPECT_EQ(q.rowAt(3)[2].toDate(), QDate(2024, 5, 6));
    EXPECT_TRUE(q.rowAt(3)[3].toBool());
}

// A query told it will be read whole reads every row as it opens, and holds no lock after;
// without that it reads a first batch. Either way the rows are the same.
TEST(EngineQuery, AQueryReadWholeReadsEveryRowInOneRun)
{
    QTemporaryDir d;
    Connection c;
    c.create(d.path());
    c.createTable(TableDef{"T", {text("K", 10)}, {}});
    {
        Transaction tx(c);
        Statement ins(c, "INSERT INTO T (K) VALUES (?)");
        for (int i = 0; i < 3000; ++i) {
            ins.reset();
            ins.bindText(1, QString::number(i));
            ins.run();
        }
        tx.commit();
    }
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole);
        Query q(&c);
        q.setReadAll(whole);
        q.setSql("SELECT K FROM T ORDER BY K DESC");
        q.open();
        // heldRows() must reach 3000 right after open only when readAll is set; otherwise only a
        // first batch is held.
        EXPECT_EQ(q.heldRows() == 3000, whole) << q.heldRows();
        Connection other;
        other.open(d.path());
        // The write through another connection must not be blocked by a query left partly read.
        EXPECT_NO_THROW(other.exec("UPDATE T SET K = K WHERE rowid = 1"));
        QStringList keys;
        for (q.first(); !q.eof(); q.next())
            keys << q["K"].asString();
        ASSERT_EQ(keys.size(), 3000);
        // K is text, so in descending order "999" is the largest of "0".."2999" and "0" the
        // smallest.
        EXPECT_EQ(keys.front(), QStringLiteral("999"));
        EXPECT_EQ(keys.back(), QStringLiteral("0"));
    }
}
