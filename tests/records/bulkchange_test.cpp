// The bulk change of marked parcels: marks scoped by the list's filter, the new cooperative,
// the new sole owner, deletion, and that a failing command leaves the data folder as it was.
#include "listenv.h"

#include "db/dataset.h"
#include "records/bulkchange.h"

#include <QCryptographicHash>

using listenv::Env;
using records::BulkChange;

namespace {

// Parcels 1..4: 1 and 2 in cooperative "A", 3 and 4 in "B"; 1 and 3 marked. Parcel 1 has
// three owner links, parcel 3 one, parcel 4 one.
void seed(Env& e)
{
    // Three cooperatives are seeded. The key of "C" holds a double quote and a blank, and no
    // parcel belongs to it, so the filter and key cases below can test quoting without moving any
    // parcel into it.
    e.row("Jagd", {{"IDJagd", "A"}, {"Name", "Nord"}});
    e.row("Jagd", {{"IDJagd", "B"}, {"Name", "Süd"}});
    e.row("Jagd", {{"IDJagd", "C \"x\""}, {"Name", "Mit Zeichen"}});
    // Only parcels 1 and 3 start marked, so any command that acts on marked parcels touches at
    // most these two rows.
    e.row("Flur", {{"IDFlur", "1"}, {"IDJagd", "A"}, {"IDBesitzer", "10000"}, {"Markieren", true}});
    e.row("Flur", {{"IDFlur", "2"}, {"IDJagd", "A"}, {"IDBesitzer", "10000"}, {"Markieren", false}});
    e.row("Flur", {{"IDFlur", "3"}, {"IDJagd", "B"}, {"IDBesitzer", "10001"}, {"Markieren", true}});
    e.row("Flur", {{"IDFlur", "4"}, {"IDJagd", "B"}, {"IDBesitzer", "10001"}, {"Markieren", false}});
    for (const char* o : {"10000", "10001", "10002"})
        e.row("Besitzer", {{"IDBesitzer", o}, {"Name", o}, {"Master", false}});
    // Parcel 1 has one master link and two other links, so the owner change can show that all
    // three collapse into a single link.
    e.row("FlurBesitzer", {{"IDFlur", "1"}, {"IDBesitzer", "10000"}, {"IDJagd", "A"}, {"Master", true}});
    e.row("FlurBesitzer", {{"IDFlur", "1"}, {"IDBesitzer", "10001"}, {"IDJagd", "A"}, {"Master", false}});
    e.row("FlurBesitzer", {{"IDFlur", "1"}, {"IDBesitzer", "10002"}, {"IDJagd", "A"}, {"Master", false}});
    e.row("FlurBesitzer", {{"IDFlur", "3"}, {"IDBesitzer", "10001"}, {"IDJagd", "B"}, {"Master", true}});
    e.row("FlurBesitzer", {{"IDFlur", "4"}, {"IDBesitzer", "10001"}, {"IDJagd", "B"}, {"Master", true}});
}

// Builds a SHA-256 fingerprint of the three tables a command can change. Each value is followed by
// 0x1f so neighbouring values cannot run together, and NULL is written as "<null>" so it differs
// from an empty string. The Jagd table is not included.
QByteArray hash(Env& e)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const char* t : {"Flur", "FlurBesitzer", "Besitzer"}) {
        // Ordering by rowid keeps the row order stable, so two hashes of unchanged data compare
        // equal.
        db::Statement st(e.conn(), QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(QLatin1String(t)));
        while (st.step())
            for (int i = 0; i < st.columnCount(); ++i)
                h.addData((st.isNull(i) ? QStringLiteral("<null>") : st.text(i)).toUtf8() + '\x1f');
    }
    return h.result();
}

} // namespace

// Checks that markAll sets Markieren only on the parcels the active filter lets through. Parcels
// outside the filter keep their seeded marks.
TEST(BulkChange, MarksFollowTheFilter)
{
    struct Case {
        const char* name;
        QString filter;
        bool mark;
        QStringList want; // Markieren of parcels 1..4
    };
    // For example, "unmark within cooperative A" clears parcels 1 and 2 while 3 keeps its 1,
    // giving 0,0,1,0. The quoted filter doubles each inner quote, matches no parcel, and so must
    // leave the seed 1,0,1,0 as it was.
    const Case cases[] = {
        {"unmark within cooperative A", "IDJagd=\"A\"", false, {"0", "0", "1", "0"}},
        {"mark within cooperative B", "IDJagd=\"B\"", true, {"1", "0", "1", "1"}},
        {"mark all without filter", "", true, {"1", "1", "1", "1"}},
        {"unmark all without filter", "", false, {"0", "0", "0", "0"}},
        {"filter value with a quote", "IDJagd=\"C \"\"x\"\"\"", true, {"1", "0", "1", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        seed(env);
        env.start();
        BulkChange bulk(*env.dm);
        bulk.open();
        // Cases with an empty filter leave the dataset unfiltered, so markAll reaches all four
        // parcels.
        if (!c.filter.isEmpty()) {
            bulk.parcels().setFilter(c.filter);
            bulk.parcels().setFiltered(true);
        }
        bulk.markAll(c.mark);
        EXPECT_EQ(env.column("Flur", "Markieren"), c.want);
        // A successful markAll shows no dialog, and the parcels dataset stays attached to its
        // source afterwards.
        EXPECT_TRUE(env.dialogs.shown.empty());
        EXPECT_TRUE(bulk.source()->isAttached());
    }
}

// Checks that changeCooperative moves only the marked parcels 1 and 3, after a confirm question
// and an input. The key must exactly match an existing cooperative: "Z", "" and the prefix "C" of
// "C \"x\"" are all rejected with the same message and change nothing.
TEST(BulkChange, NewCooperative)
{
    const QString intro = "Mit dem Änderungsdienst können sie die Zuordnung aller markierten Flurstücke zu einer Jagd "
                          "in einem Schritt ändern. Wollen Sie fortfahren ?";
    struct Case {
        const char* name;
        // An invalid QVariant as the input answer cancels the input dialog. In that case no
        // further message follows.
        std::vector<QVariant> answers; // question, then the input
        QStringList want;              // IDJagd of parcels 1..4
        QStringList texts;
    };
    const QStringList before = {"A", "A", "B", "B"};
    const Case cases[] = {
        {"known key", {true, "B"}, {"B", "A", "B", "B"}, {intro, "ID Jagd: ", "Änderungen durchgeführt !"}},
        {"key with quotes and blanks", {true, "C \"x\""}, {"C \"x\"", "A", "C \"x\"", "B"},
         {intro, "ID Jagd: ", "Änderungen durchgeführt !"}},
        {"unknown key", {true, "Z"}, before, {intro, "ID Jagd: ", "ID Jagd nicht bekannt !"}},
        {"empty key", {true, ""}, before, {intro, "ID Jagd: ", "ID Jagd nicht bekannt !"}},
        {"key that a partial match would find", {true, "C"}, before, {intro, "ID Jagd: ", "ID Jagd nicht bekannt !"}},
        {"No", {false}, before, {intro}},
        {"input cancelled", {true, QVariant()}, before, {intro, "ID Jagd: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        seed(env);
        env.start();
        // The answers are queued before the command runs and are used in the order the dialogs
        // appear.
        for (const QVariant& a : c.answers)
            env.dialogs.answer(a);
        BulkChange bulk(*env.dm);
        bulk.open();
        bulk.changeCooperative();
        // IDJagd is read back for parcels 1..4. Only the positions of parcels 1 and 3 may change.
        EXPECT_EQ(env.column("Flur", "IDJagd"), c.want);
        QStringList texts;
        for (const auto& s : env.dialogs.shown)
            texts << s.text;
        EXPECT_EQ(texts, c.texts);
        // The links keep their cooperative until the lease computation.
        EXPECT_EQ(env.column("FlurBesitzer", "IDJagd", "IDFlur='1'"), (QStringList{"A", "A", "A"}));
    }
}

// Only parcel 1 is both marked and in cooperative A, so only it gets the new owner.
TEST(BulkChange, NewOwnerLeavesOneMasterLink)
{
    Env env;
    seed(env);
    env.start();
    BulkChange bulk(*env.dm);
    bulk.open();
    bulk.parcels().setFilter("IDJagd=\"A\"");
    bulk.parcels().setFiltered(true);
    ASSERT_TRUE(bulk.changeOwner("10002"));
    // Parcel 1: three links became the one master link; parcel 3 is marked but filtered out.
    EXPECT_EQ(env.column("FlurBesitzer", "IDBesitzer", "IDFlur='1'"), QStringList{"10002"});
    EXPECT_EQ(env.column("FlurBesitzer", "Master", "IDFlur='1'"), QStringList{"1"});
    EXPECT_EQ(env.column("FlurBesitzer", "IDJagd", "IDFlur='1'"), QStringList{"A"});
    EXPECT_EQ(env.column("FlurBesitzer", "IDBesitzer", "IDFlur='3'"), QStringList{"10001"});
    // The parcel row's own owner field follows its single master link.
    EXPECT_EQ(env.column("Flur", "IDBesitzer"), (QStringList{"10002", "10000", "10001", "10001"}));
    // The new owner's Besitzer row is flagged as master.
    EXPECT_EQ(env.column("Besitzer", "Master", "IDBesitzer='10002'"), QStringList{"1"});
    // 5 seeded links − 3 old links of parcel 1 + 1 new link = 3.
    EXPECT_EQ(env.count("FlurBesitzer"), 3);
    EXPECT_TRUE(env.dialogs.shown.empty());
    // The owner parcel lists are flagged stale so the owner page reads them again.
    EXPECT_EQ(records::globals().OwnerParcelListStale, "J");

    // An unknown owner makes changeOwner return false with a message. The hash shows no row of the
    // three tables changed.
    const QByteArray was = hash(env);
    EXPECT_FALSE(bulk.changeOwner("99999"));
    EXPECT_EQ(env.texts(), QStringList{"Eigentümer nicht bekannt !"});
    EXPECT_EQ(hash(env), was);
}

// Deleting removes the marked parcels 1 and 3 and all their links: parcel 1's three links and
// parcel 3's one. Only parcel 4's link is left.
TEST(BulkChange, DeleteMarked)
{
    struct Case {
        const char* name;
        bool yes;
        bool markNone;
        QStringList parcels, linkParcels;
        QStringList texts;
    };
    const QString q = "Markierte Flurstücke wirklich löschen ?";
    const Case cases[] = {
        {"marked parcels and their links go", true, false, {"2", "4"}, {"4"}, {q, "Markierte Flurstück(e) gelöscht !"}},
        {"No", false, false, {"1", "2", "3", "4"}, {"1", "1", "1", "3", "4"}, {q}},
        {"nothing marked: message all the same", true, true, {"1", "2", "3", "4"}, {"1", "1", "1", "3", "4"},
         {q, "Markierte Flurstück(e) gelöscht !"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        seed(env);
        env.start();
        BulkChange bulk(*env.dm);
        bulk.open();
        // Unmarking everything first leaves nothing to delete, yet the success message is still
        // shown.
        if (c.markNone)
            bulk.markAll(false);
        // The answer to the delete question is queued before the command asks it.
        c.yes ? env.dialogs.answerYes() : env.dialogs.answerNo();
        bulk.deleteMarked();
        EXPECT_EQ(env.column("Flur", "IDFlur"), c.parcels);
        EXPECT_EQ(env.column("FlurBesitzer", "IDFlur"), c.linkParcels);
        EXPECT_EQ(env.texts(), c.texts);
        // The parcels dataset's record count must match the rows left in the table.
        EXPECT_EQ(bulk.parcels().recordCount(), c.parcels.size());
    }
}

// A trigger aborts one specific row write partway through each command. Afterwards the hashed
// tables must be exactly as before, and the error dialog must show the database's message.
TEST(BulkChange, FailureInTheMiddleChangesNothing)
{
    struct Case {
        const char* name;
        const char* trigger;
        std::function<void(BulkChange&, Env&)> command;
    };
    // The new cooperative case aborts on parcel 3, the other marked parcel besides 1, so any
    // change already made to parcel 1 has to be undone. The owner case aborts on any update of
    // Besitzer.
    const Case cases[] = {
        {"mark all", "BEFORE UPDATE ON \"Flur\" WHEN NEW.\"IDFlur\" = '4'",
         [](BulkChange& b, Env&) { b.markAll(true); }},
        {"new cooperative", "BEFORE UPDATE ON \"Flur\" WHEN NEW.\"IDFlur\" = '3'",
         [](BulkChange& b, Env& e) {
             e.dialogs.answerYes();
             e.dialogs.answer("B");
             b.changeCooperative();
         }},
        {"new owner", "BEFORE UPDATE ON \"Besitzer\"", [](BulkChange& b, Env&) { b.changeOwner("10002"); }},
        {"delete", "BEFORE DELETE ON \"Flur\" WHEN OLD.\"IDFlur\" = '3'",
         [](BulkChange& b, Env& e) {
             e.dialogs.answerYes();
             b.deleteMarked();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        seed(env);
        env.start();
        // The trigger is created after seeding and start, so only the command's own writes hit it.
        // RAISE(ABORT, …) fails the statement with that text.
        env.conn().exec(QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'Datenträger voll'); END")
                            .arg(QLatin1String(c.trigger)));
        // The trigger lives in the schema, not in the hashed tables, so creating it does not
        // affect this baseline.
        const QByteArray was = hash(env);
        BulkChange bulk(*env.dm);
        bulk.open();
        c.command(bulk, env);
        EXPECT_EQ(hash(env), was);
        ASSERT_FALSE(env.dialogs.shown.empty());
        EXPECT_EQ(env.dialogs.shown.back().kind, ui::ScriptedDialogs::Kind::Error);
        // The trigger's message text has to reach the user in the last error dialog.
        EXPECT_TRUE(env.dialogs.shown.back().text.contains("Datenträger voll")) << env.dialogs.shown.back().text.toStdString();
        // After the rollback the dataset is still attached and still shows all four parcels.
        EXPECT_TRUE(bulk.source()->isAttached());
        EXPECT_EQ(bulk.parcels().recordCount(), 4);
    }
}
