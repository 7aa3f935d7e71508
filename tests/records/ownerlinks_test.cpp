// The owner links of a parcel: which link is the master, the parcel's owner key and the
// owners' master marks after every command, refusals that leave the folder unchanged, and
// the check that finds broken data.
#include "records/ownerlinks.h"

#include "data/rowwriter.h"
#include "data/tables.h"
#include "db/dataset.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/parcelcard.h"
#include "records/recordops.h"
#include "ui/dialogs.h"

#include "fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using records::OwnerLinks;
using Kind = ui::ScriptedDialogs::Kind;

namespace {

// Owners 10001..10006; parcel "P" (and "Q", which must never change) with links written as
// "10001*,10002" (asterisk: master). The parcel's IDBesitzer is the first master's owner and
// every master owner is marked, unless a case breaks that on purpose.
class Env {
public:
    // Tests OwnerLinks, the commands that add, remove, replace and re-master the owner links of
    // one parcel, and ParcelCard, which reaches them through an owner picker and adds rules for
    // closing. Env seeds owners 10001..10006 and parcels P and Q from link strings. It then opens
    // the module, installs the lease validators and record operations, and places the parcel table
    // on P before building OwnerLinks, so each command acts on P. After a command the tests read
    // back the links, the stored parcel owner and master marks, and the dialog texts.
    // OwnerLinks::check must then find no broken data. A refused command must leave the folder's
    // hash unchanged, and Q must keep "10006*" throughout.
    explicit Env(const QString& links, const QString& otherLinks = QStringLiteral("10006*"))
    {
        EXPECT_TRUE(testing_support::copyEmptyFolder(tmp.path()));
        // Globals from an earlier case would otherwise leak into this one.
        records::resetGlobals();
        dm = std::make_unique<records::DataModule>();
        dm->connectTo(tmp.path());
        data::RowWriter o(conn(), conn().tableDef(QStringLiteral("Besitzer")));
        for (int k = 10001; k <= 10006; ++k) {
            o.setText("IDBesitzer", QString::number(k));
            o.setText("NameLang", QStringLiteral("Eigentümer %1").arg(k));
            o.setBool("Master", false);
            o.insert();
        }
        seed(QStringLiteral("P"), links);
        seed(QStringLiteral("Q"), otherLinks);
        dm->OpenData();
        // Validators and events are installed after OpenData, on datasets that are already open.
        payout::installLeaseValidators(*dm);
        ops = std::make_unique<records::RecordOperations>(*dm);
        ops->installEvents();
        EXPECT_TRUE(dm->FLUR_TT->locate("IDFlur", "P"));
        linksObj = std::make_unique<OwnerLinks>(*dm);
        // Set to N, so a test can see that a command set it to J.
        records::globals().OwnerParcelListStale = QStringLiteral("N");
    }

    // Traced with "10001,10002*,10003*": 10002 and 10003 get master links and are marked, and P's
    // owner is 10002, the first master. An empty string gives no links and an empty IDBesitzer.
    void seed(const QString& parcel, const QString& links)
    {
        data::RowWriter f(conn(), conn().tableDef(QStringLiteral("Flur")));
        data::RowWriter l(conn(), conn().tableDef(QStringLiteral("FlurBesitzer")));
        QString master;
        // s is taken by value, so chop() can drop the star without touching the list.
        for (QString s : links.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const bool m = s.endsWith(QLatin1Char('*'));
            if (m)
                s.chop(1);
            if (m && master.isEmpty())
                master = s;
            l.setText("IDFlur", parcel);
            l.setText("IDBesitzer", s);
            l.setBool("Master", m);
            l.insert();
            if (m)
                conn().exec(QStringLiteral("UPDATE Besitzer SET Master = 1 WHERE IDBesitzer = '%1'").arg(s));
        }
        // The parcel row is written after its links, because only then is the first master known.
        f.setText("IDFlur", parcel);
        f.setText("IDBesitzer", master);
        f.setFloat("FlurGroesse", 1000);
        f.insert();
    }

    db::Connection& conn() { return dm->connection(); }

    // Owners joined in the order links() returns them, for example "10001*,10002".
    QString linksOf(const QString& parcel = QStringLiteral("P"))
    {
        QStringList out;
        for (const OwnerLinks::Link& l : linksObj->links(parcel))
            out << l.owner + (l.master ? QStringLiteral("*") : QString());
        return out.join(QLatin1Char(','));
    }
    // The && stops nth from counting down on other owners. For "10001*,10002,10002",
    // rowOf("10002", 1) returns the second 10002 link's rowid.
    qint64 rowOf(const QString& owner, int nth = 0)
    {
        for (const OwnerLinks::Link& l : linksObj->links(QStringLiteral("P")))
            if (l.owner == owner && nth-- == 0)
                return l.rowid;
        ADD_FAILURE() << "no link of " << owner.toStdString();
        return -1;
    }
    QString stored(const QString& sql)
    {
        db::Statement st(conn(), sql);
        return st.step() ? st.text(0) : QStringLiteral("<none>");
    }
    QString parcelOwner(const QString& parcel = QStringLiteral("P"))
    {
        return stored(QStringLiteral("SELECT IDBesitzer FROM Flur WHERE IDFlur = '%1'").arg(parcel));
    }
    bool marked(const QString& owner)
    {
        // Master is read as text, so only the stored value 1 counts as marked.
        return stored(QStringLiteral("SELECT Master FROM Besitzer WHERE IDBesitzer = '%1'").arg(owner)) == "1";
    }
    void expectClean()
    {
        // On failure the message lists all four kinds of problem found.
        const OwnerLinks::Report r = OwnerLinks::check(conn());
        EXPECT_TRUE(r.clean()) << r.manyMasters.join(' ').toStdString() << " | " << r.wrongOwner.join(' ').toStdString()
                               << " | " << r.duplicates.join(' ').toStdString() << " | "
                               << r.unmarkedMasters.join(' ').toStdString();
    }

    QTemporaryDir tmp;
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<records::DataModule> dm;
    std::unique_ptr<records::RecordOperations> ops;
    std::unique_ptr<OwnerLinks> linksObj;
};

// A command that links an owner chosen by key ("Hinzufügen", "Wechseln"), the links before and
// after, and what the user read; a refused command leaves the folder as it was.
struct OwnerChoiceCase {
    const char* name;
    QString before;
    QString owner;
    bool done;
    QString after;
    QString parcelOwner;
    QStringList texts;
};

// command maps a case onto one OwnerLinks call. checkDone adds checks for done cases only, while
// refused cases must leave the hash unchanged.
template <typename Command, typename Done>
void runOwnerChoiceCases(std::initializer_list<OwnerChoiceCase> cases, Command command, Done checkDone)
{
    for (const OwnerChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Env env(c.before);
        const QByteArray hash = testing_support::contentHash(env.tmp.path());
        EXPECT_EQ(command(*env.linksObj, c.owner), c.done);
        EXPECT_EQ(env.linksOf(), c.after);
        EXPECT_EQ(env.parcelOwner(), c.parcelOwner);
        EXPECT_EQ(env.dialogs.texts(), c.texts);
        EXPECT_EQ(env.linksOf("Q"), "10006*");
        if (c.done)
            checkDone(env, c);
        else
            EXPECT_EQ(testing_support::contentHash(env.tmp.path()), hash);
        env.expectClean();
    }
}

} // namespace

TEST(OwnerLinks, Add)
{
    // A first link becomes master and sets the parcel owner. Against "10001", which has no master,
    // the new link is not master either, and the owner stays empty. An empty key is refused
    // without any text.
    runOwnerChoiceCases(
        {
            {"first link becomes master", "", "10003", true, "10003*", "10003", {}},
            {"second link leaves the master", "10001*", "10003", true, "10001*,10003", "10001", {}},
            {"no master yet: the new link is none", "10001", "10003", true, "10001,10003", "", {}},
            {"owner already linked", "10001*,10002", "10002", false, "10001*,10002", "10001",
             {"Dieser Eigentümer ist dem Flurstück bereits zugeordnet !"}},
            {"master owner again", "10001*", "10001", false, "10001*", "10001",
             {"Dieser Eigentümer ist dem Flurstück bereits zugeordnet !"}},
            {"unknown owner", "10001*", "99999", false, "10001*", "10001", {"Eigentümer nicht gefunden !"}},
            {"empty key from a picker without rows", "", "", false, "", "", {}},
        },
        [](OwnerLinks& links, const QString& owner) { return links.add(owner); },
        [](Env& env, const OwnerChoiceCase& c) {
            // A done add marks the owner's parcel list as stale.
            EXPECT_EQ(records::globals().OwnerParcelListStale, "J");
            // The card's grid follows and stands on the new link.
            EXPECT_EQ(env.dm->FlurEigentuemer_tt->fieldByName("IDBesitzer").asString(), c.owner);
            // Traced: "10001*,10003" splits into 2 rows. No done case has an empty after, which
            // would split into one.
            EXPECT_EQ(env.dm->FlurEigentuemer_tt->recordCount(), int(c.after.split(',').size()));
        });
}

// An owner who holds a master link elsewhere is marked when linked, even as a non-master.
TEST(OwnerLinks, AddMarksOwnerOfMasterLinkElsewhere)
{
    Env env("10001*", "10006*");
    // 10006 holds a master link on Q, but its mark is cleared. Adding it to P, where 10001 is
    // already master, must mark it again.
    env.conn().exec(QStringLiteral("UPDATE Besitzer SET Master = 0 WHERE IDBesitzer = '10006'"));
    EXPECT_TRUE(env.linksObj->add("10006"));
    EXPECT_TRUE(env.marked("10006"));
    env.expectClean();
}

TEST(OwnerLinks, Remove)
{
    struct Case {
        const char* name;
        QString before;
        QString owner;        // link to delete
        QVariantList answers;
        bool done;
        QString after;
        QString parcelOwner;
        QString current;      // owner of the grid's row afterwards
    };
    // When the master link is removed, the next link becomes master, or the one before if it stood
    // last. Removing a non-master keeps the master, and the grid moves on to the following link.
    const Case cases[] = {
        {"master first of three", "10001*,10002,10003", "10001", {true}, true, "10002*,10003", "10002", "10002"},
        {"master in the middle", "10001,10002*,10003", "10002", {true}, true, "10001,10003*", "10003", "10003"},
        {"master last: the one before", "10001,10002,10003*", "10003", {true}, true, "10001,10002*", "10002", "10002"},
        {"only link", "10001*", "10001", {true}, true, "", "", ""},
        {"not the master", "10001*,10002,10003", "10002", {true}, true, "10001*,10003", "10001", "10003"},
        {"answered No", "10001*,10002", "10001", {false}, false, "10001*,10002", "10001", "10001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env(c.before);
        for (const QVariant& a : c.answers)
            env.dialogs.answer(a);
        const QByteArray hash = testing_support::contentHash(env.tmp.path());
        // The grid is placed on the link first, as it would be when the user selects it.
        ASSERT_TRUE(env.dm->FlurEigentuemer_tt->locate("IDBesitzer", c.owner));
        EXPECT_EQ(env.linksObj->remove(env.rowOf(c.owner)), c.done);
        EXPECT_EQ(env.dialogs.texts(), QStringList{"Eigentümerzuordnung löschen ?"});
        EXPECT_EQ(env.linksOf(), c.after);
        EXPECT_EQ(env.parcelOwner(), c.parcelOwner);
        // The parcel table is back in browse mode even when the answer was No.
        EXPECT_EQ(env.dm->FLUR_TT->state(), db::DatasetState::Browse);
        if (!c.current.isEmpty())
            EXPECT_EQ(env.dm->FlurEigentuemer_tt->fieldByName("IDBesitzer").asString(), c.current);
        if (!c.done)
            EXPECT_EQ(testing_support::contentHash(env.tmp.path()), hash);
        env.expectClean();
    }
}

TEST(OwnerLinks, RemoveWithoutLinks)
{
    Env env("");
    const QByteArray hash = testing_support::contentHash(env.tmp.path());
    // With no links, the grid's bookmark points at no link, and the command only informs.
    EXPECT_FALSE(env.linksObj->remove(env.dm->FlurEigentuemer_tt->bookmark()));
    EXPECT_EQ(env.dialogs.texts(Kind::Message), QStringList{"Keine Eigentümerzuordnung ausgewählt bzw. vorhanden !"});
    EXPECT_EQ(testing_support::contentHash(env.tmp.path()), hash);
}

TEST(OwnerLinks, DoubleClick)
{
    const QString already = QStringLiteral("Eigentümer bereits als Master definiert !");
    const QString warn = QStringLiteral(
        "Achten Sie darauf, dass min. 1 Eigentümer als MASTER geführt wird ! Master trotzdem entfernen ?");
    struct Case {
        const char* name;
        QString before;
        QString owner;
        int nth;              // which of that owner's links
        QVariantList answers;
        bool done;
        QString after;
        QString parcelOwner;
        QStringList texts;
    };
    // A double click makes the clicked link the only master. On a link that is already master, the
    // user is warned, and only Yes clears it, leaving no master and no parcel owner.
    const Case cases[] = {
        {"non-master becomes the only master", "10001*,10002,10003", "10003", 0, {}, true, "10001,10002,10003*", "10003", {}},
        // Old data: the owner twice on the parcel; only the clicked link is paid.
        {"clicked link only", "10001*,10002,10002", "10002", 1, {}, true, "10001,10002,10002*", "10002", {}},
        {"no master before", "10001,10002", "10001", 0, {}, true, "10001*,10002", "10001", {}},
        {"two masters of old data", "10001*,10002*,10003", "10003", 0, {}, true, "10001,10002,10003*", "10003", {}},
        {"master, Yes", "10001*,10002", "10001", 0, {true}, true, "10001,10002", "",
         {already, warn, "Bitte wählen Sie jetzt einen neuen MASTER !"}},
        {"master, No", "10001*,10002", "10001", 0, {false}, false, "10001*,10002", "10001", {already, warn}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env(c.before);
        for (const QVariant& a : c.answers)
            env.dialogs.answer(a);
        const QByteArray hash = testing_support::contentHash(env.tmp.path());
        EXPECT_EQ(env.linksObj->doubleClick(env.rowOf(c.owner, c.nth)), c.done);
        EXPECT_EQ(env.linksOf(), c.after);
        EXPECT_EQ(env.parcelOwner(), c.parcelOwner);
        EXPECT_EQ(env.dialogs.texts(), c.texts);
        EXPECT_EQ(env.dm->FLUR_TT->fieldByName("IDBesitzer").asString(), c.parcelOwner);
        if (!c.done)
            EXPECT_EQ(testing_support::contentHash(env.tmp.path()), hash);
        // The duplicate case keeps its duplicate 10002 link, so the check must report exactly that
        // pair instead of finding the data clean.
        if (QString(c.name) != "clicked link only")
            env.expectClean();
        else
            EXPECT_EQ(OwnerLinks::check(env.conn()).duplicates, QStringList{"P/10002"});
        // Whenever a done command leaves a parcel owner, that owner carries the master mark.
        if (c.done && !c.parcelOwner.isEmpty())
            EXPECT_TRUE(env.marked(c.parcelOwner));
    }
}

TEST(OwnerLinks, ReplaceOwner)
{
    runOwnerChoiceCases(
        {
            // The master link is replaced wherever it stands, so the old master is not paid.
            {"master link in the middle", "10001,10002*,10003", "10004", true, "10001,10004*,10003", "10004", {}},
            {"master link first", "10001*,10002", "10004", true, "10004*,10002", "10004", {}},
            {"no master: the first, made master", "10001,10002", "10004", true, "10004*,10002", "10004", {}},
            {"no links: a new master link", "", "10004", true, "10004*", "10004", {}},
            {"owner already linked", "10001*,10002", "10002", false, "10001*,10002", "10001",
             {"Dieser Eigentümer ist dem Flurstück bereits zugeordnet !"}},
            {"empty key", "10001*", "", false, "10001*", "10001", {}},
        },
        [](OwnerLinks& links, const QString& owner) { return links.replaceOwner(owner); },
        [](Env& env, const OwnerChoiceCase& c) { EXPECT_TRUE(env.marked(c.owner)); });
}

TEST(OwnerLinks, ChangeOwnerInGrid)
{
    struct Case {
        const char* name;
        QString before;
        QString from, to;
        bool done;
        QString after;
        QString parcelOwner;
    };
    const Case cases[] = {
        {"master link: the parcel follows", "10001*,10002", "10001", "10004", true, "10004*,10002", "10004"},
        {"other link: nothing else", "10001*,10002", "10002", "10004", true, "10001*,10004", "10001"},
        {"owner already linked", "10001*,10002", "10002", "10001", false, "10001*,10002", "10001"},
        {"same owner", "10001*,10002", "10002", "10002", false, "10001*,10002", "10001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env(c.before);
        // The link to change is chosen by rowid, and the new owner by key.
        EXPECT_EQ(env.linksObj->changeOwner(env.rowOf(c.from), c.to), c.done);
        EXPECT_EQ(env.linksOf(), c.after);
        EXPECT_EQ(env.parcelOwner(), c.parcelOwner);
        env.expectClean();
    }
}

// A parcel post that fails takes the link changes with it.
TEST(OwnerLinks, FailedParcelPostChangesNothing)
{
    Env env("10001*,10002");
    const QByteArray hash = testing_support::contentHash(env.tmp.path());
    // Every parcel post now fails, so both commands must throw. Their link changes go with the
    // failed post.
    env.dm->FLUR_TT->beforePost = [](db::Dataset&) {
        throw db::Error(db::ErrorCode::General, QStringLiteral("abgelehnt"));
    };
    EXPECT_THROW(env.linksObj->replaceOwner("10004"), db::Error);
    EXPECT_THROW(env.linksObj->makeMaster(env.rowOf("10002")), db::Error);
    EXPECT_EQ(testing_support::contentHash(env.tmp.path()), hash);
    // The dataset's owner and the grid's two rows show that the cursor state was restored too.
    EXPECT_EQ(env.dm->FLUR_TT->fieldByName("IDBesitzer").asString(), "10001");
    EXPECT_EQ(env.dm->FlurEigentuemer_tt->recordCount(), 2);
}

// Pending edits of the parcel are stored with the links, in the same command.
TEST(OwnerLinks, PendingParcelEditPostedWithLinks)
{
    Env env("");
    // The edit is left pending. add() must post it together with the new link and owner.
    env.dm->FLUR_TT->edit();
    env.dm->FLUR_TT->fieldByName("Gemarkung").setAsString("Dorf");
    EXPECT_TRUE(env.linksObj->add("10002"));
    EXPECT_EQ(env.dm->FLUR_TT->state(), db::DatasetState::Browse);
    EXPECT_EQ(env.stored("SELECT Gemarkung || '/' || IDBesitzer FROM Flur WHERE IDFlur = 'P'"), "Dorf/10002");
    EXPECT_TRUE(env.marked("10002"));
}

TEST(OwnerLinks, CheckFindsBrokenData)
{
    // P has two masters and a duplicate 10003. Q's only link is not master, so its owner starts
    // empty, and it is then set to 10005. Clearing 10002's mark gives an unmarked master.
    Env env("10001*,10002*,10003,10003", "10006");
    env.conn().exec(QStringLiteral("UPDATE Flur SET IDBesitzer = '10005' WHERE IDFlur = 'Q'"));
    env.conn().exec(QStringLiteral("UPDATE Besitzer SET Master = 0 WHERE IDBesitzer = '10002'"));
    const OwnerLinks::Report r = OwnerLinks::check(env.conn());
    EXPECT_EQ(r.manyMasters, QStringList{"P"});
    EXPECT_EQ(r.wrongOwner, QStringList{"Q"});
    EXPECT_EQ(r.duplicates, QStringList{"P/10003"});
    EXPECT_EQ(r.unmarkedMasters, QStringList{"10002"});
    EXPECT_FALSE(r.clean());

    // One master click mends the parcel's flags.
    EXPECT_TRUE(env.linksObj->makeMaster(env.rowOf("10002")));
    const OwnerLinks::Report after = OwnerLinks::check(env.conn());
    EXPECT_TRUE(after.manyMasters.isEmpty());
    EXPECT_TRUE(after.unmarkedMasters.isEmpty());
}

// ---- the card's commands and its closing -------------------------------------------------

TEST(ParcelCard, PickerResults)
{
    struct Case {
        const char* name;
        QString flag, owner;
        bool done;
    };
    const Case cases[] = {
        {"cancelled", "N", "10002", false},
        {"taken over from an empty list", "J", "", false},
        {"taken over", "J", "10002", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env("10001*");
        records::ParcelCard card(*env.dm, *env.ops);
        // pickOwner runs when the card asks for an owner. Here it only sets the two globals that
        // decide the result.
        card.pickOwner = [&] {
            records::globals().TakeOverFlag = c.flag;
            records::globals().SelectedOwnerId = c.owner;
        };
        EXPECT_EQ(card.addOwner(), c.done);
        EXPECT_EQ(env.linksOf(), c.done ? "10001*,10002" : "10001*");
        EXPECT_EQ(card.replaceOwner(), false); // the owner is linked now, or nobody was picked
        env.expectClean();
    }
}

TEST(ParcelCard, Close)
{
    struct Case {
        const char* name;
        bool madeByNew;      // the parcel "Neu" just made, else the stored "P"
        double area;
        QVariantList answers;
        bool removed;
        QStringList texts;
    };
    const QString notice = QStringLiteral("Datensatz wird gelöscht, weil die Grösse des Flurstücks gleich Null ist.");
    const QString ask = QStringLiteral(
        "Die Grösse des Flurstücks ist gleich Null. Flurstück mit seinen Eigentümerzuordnungen löschen ?");
    // A new parcel with area 0 is removed with a notice and no question. A stored parcel with area
    // 0 is removed only after a Yes.
    const Case cases[] = {
        {"new, no area", true, 0, {}, true, {notice}},
        {"new with an area", true, 25, {}, false, {}},
        {"stored, area 0, Yes", false, 0, {true}, true, {ask}},
        {"stored, area 0, No", false, 0, {false}, false, {ask}},
        {"stored with an area", false, 1000, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env("10001*,10002");
        records::ParcelCard card(*env.dm, *env.ops);
        card.pickOwner = [] {
            records::globals().TakeOverFlag = QStringLiteral("J");
            records::globals().SelectedOwnerId = QStringLiteral("10003");
        };
        if (c.madeByNew) {
            // The new parcel gets one link, to 10003, from pickOwner.
            card.newParcel();
            EXPECT_TRUE(card.addOwner());
        }
        // The key is read before the edit, so the counts below look up the right parcel.
        const QString key = env.dm->FLUR_TT->fieldByName("IDFlur").asString();
        env.dm->FLUR_TT->edit();
        env.dm->FLUR_TT->fieldByName("FlurGroesse").setAsFloat(c.area);
        // Cleared, so only the texts of close() are compared.
        env.dialogs.clear();
        for (const QVariant& a : c.answers)
            env.dialogs.answer(a);
        // close() must set the stale flag back to N in every case.
        records::globals().OwnerParcelListStale = QStringLiteral("J");
        card.close();
        EXPECT_EQ(env.dialogs.texts(), c.texts);
        EXPECT_EQ(env.stored(QStringLiteral("SELECT COUNT(*) FROM Flur WHERE IDFlur = '%1'").arg(key)), c.removed ? "0" : "1");
        EXPECT_EQ(env.stored(QStringLiteral("SELECT COUNT(*) FROM FlurBesitzer WHERE IDFlur = '%1'").arg(key)),
                  c.removed ? "0" : (c.madeByNew ? "1" : "2"));
        EXPECT_EQ(env.linksOf("Q"), "10006*");
        EXPECT_EQ(records::globals().OwnerParcelListStale, "N");
        // Closing again never removes a parcel unasked.
        if (!c.removed && c.area == 0) {
            env.dialogs.clear();
            // A kept parcel with area 0 asks again on every close and is never removed unasked.
            card.close();
            EXPECT_EQ(env.dialogs.texts(), QStringList{ask});
        }
    }
}
