// The owner page's tools, the owner card's rules and list, and the owner picker, on small
// data folders: letter tabs and master filter, the transfer of all links of one owner, the
// picker's results, salutation and postcode rules, the parcel list and the owner sheet.
#include "records/ownercard.h"
#include "records/ownertools.h"

#include "data/rowwriter.h"
#include "data/tables.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "fixture.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/recordops.h"
#include "report/report.h"
#include "ui/dialogs.h"
#include "ui/progress.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using records::OwnerCard;
using records::OwnerPicker;
using records::OwnerTools;
using Kind = ui::ScriptedDialogs::Kind;

namespace {

// Tests the owner page tools, the owner card and the owner picker, each case on a fresh data
// folder. Env copies an empty folder and connects the data module. Its helpers then write owners,
// cooperatives, parcels and links with RowWriter. start() opens the data and installs the record
// operations, so every row must be written before it. Each test calls the handlers of the tools,
// card or picker. It reads the outcome back through the module's datasets (shownNames,
// BesitzerFlur_tt) or by direct SQL (linkList, parcelOwners). A content hash of the folder shows
// that a refused command stored nothing, and records::globals() carries choices between tools,
// picker and card.
struct Owner {
    const char* id;
    const char* name;
    bool master = false;
};

// The defaults put a parcel in cooperative J1 with district and parcel number 1 and an area of
// 1000, so most cases only name the id and the owner.
struct Parcel {
    const char* id;
    const char* owner; // Flur.IDBesitzer
    const char* coop = "J1";
    const char* flurNr = "1";
    const char* stueck = "1";
    double area = 1000;
};

// One FlurBesitzer row. links() always writes it into cooperative J1, whatever the parcel's own
// cooperative is.
struct Link {
    const char* parcel;
    const char* owner;
    bool master;
};

// A data folder with the rows a case needs, the data module and its operations.
class Env {
public:
    // The empty folder is copied before the module connects to it, so the connection opens the
    // copied tables. ProgramFolder is the temporary folder with a trailing slash, and the sheet
    // test later copies its report template there.
    Env()
    {
        EXPECT_TRUE(testing_support::copyEmptyFolder(tmp.path()));
        testing_support::freshProcess();
        dm = std::make_unique<records::DataModule>();
        dm->connectTo(tmp.path());
        records::globals().ProgramFolder = tmp.path() + QLatin1Char('/');
    }

    db::Connection& conn() { return dm->connection(); }

    // One writer serves all rows, and every field is set again before each insert(). NameLang
    // repeats Name, and Keinepacht is always false.
    void owners(const std::vector<Owner>& os)
    {
        data::RowWriter w(conn(), conn().tableDef(QStringLiteral("Besitzer")));
        for (const Owner& o : os) {
            w.setText("IDBesitzer", QString::fromUtf8(o.id));
            w.setText("Name", QString::fromUtf8(o.name));
            w.setText("NameLang", QString::fromUtf8(o.name));
            w.setBool("Master", o.master);
            w.setBool("Keinepacht", false);
            w.insert();
        }
    }
    void coop(const char* id, const char* name)
    {
        data::RowWriter w(conn(), conn().tableDef(QStringLiteral("Jagd")));
        w.setText("IDJagd", QString::fromUtf8(id));
        w.setText("Name", QString::fromUtf8(name));
        w.insert();
    }
    // Every parcel gets the district name Oberdorf, so only FlurNr and Flurstueck tell parcels of
    // one cooperative apart.
    void parcels(const std::vector<Parcel>& ps)
    {
        data::RowWriter w(conn(), conn().tableDef(QStringLiteral("Flur")));
        for (const Parcel& p : ps) {
            w.setText("IDFlur", QString::fromUtf8(p.id));
            w.setText("IDBesitzer", QString::fromUtf8(p.owner));
            w.setText("IDJagd", QString::fromUtf8(p.coop));
            w.setText("FlurNr", QString::fromUtf8(p.flurNr));
            w.setText("Flurstueck", QString::fromUtf8(p.stueck));
            w.setText("Gemarkung", QStringLiteral("Oberdorf"));
            w.setFloat("FlurGroesse", p.area);
            w.insert();
        }
    }
    // IDJagd is fixed at J1 for every link, independent of the parcel's cooperative.
    void links(const std::vector<Link>& ls)
    {
        data::RowWriter w(conn(), conn().tableDef(QStringLiteral("FlurBesitzer")));
        for (const Link& l : ls) {
            w.setText("IDFlur", QString::fromUtf8(l.parcel));
            w.setText("IDBesitzer", QString::fromUtf8(l.owner));
            w.setText("IDJagd", QStringLiteral("J1"));
            w.setBool("Master", l.master);
            w.insert();
        }
    }

    // Called once all rows are seeded. OpenData opens the datasets over those rows, and only then
    // are the record operations built and their events installed. RecalcNeeded is set to "N" last,
    // so each case starts with that flag at N.
    void start()
    {
        dm->OpenData();
        ops = std::make_unique<records::RecordOperations>(*dm);
        ops->installEvents();
        records::globals().RecalcNeeded = QStringLiteral("N");
    }

    // "parcel:owner*" per link (* master), in parcel, owner order.
    QStringList linkList()
    {
        // Reads the stored table, not a dataset, so it shows what was written. For example, rows
        // (1,B,1) and (3,C,0) give "1:B*" and "3:C".
        QStringList out;
        db::Statement st(conn(), QStringLiteral("SELECT IDFlur, IDBesitzer, Master FROM FlurBesitzer ORDER BY IDFlur, IDBesitzer"));
        while (st.step())
            out << st.text(0) + QLatin1Char(':') + st.text(1) + (st.int64(2) ? QStringLiteral("*") : QString());
        return out;
    }
    // "parcel:owner" of Flur.IDBesitzer.
    QStringList parcelOwners()
    {
        QStringList out;
        db::Statement st(conn(), QStringLiteral("SELECT IDFlur, IDBesitzer FROM Flur ORDER BY IDFlur"));
        while (st.step())
            out << st.text(0) + QLatin1Char(':') + st.text(1);
        return out;
    }
    bool ownerMarked(const QString& id)
    {
        db::Statement st(conn(), QStringLiteral("SELECT Master FROM Besitzer WHERE IDBesitzer = ?"));
        st.bind(1, id);
        // False both when the owner row is missing and when its Master field is 0.
        return st.step() && st.int64(0) != 0;
    }
    bool locateOwner(const QString& id)
    {
        // Moves the owner table's cursor. The current row is the owner that the tools and the
        // picker act on.
        return dm->BESITZER_TT->locate(QStringLiteral("IDBesitzer"), id);
    }
    // Names the owner table shows now, in its order.
    std::set<QString> shownNames()
    {
        // The set ignores order and merges equal names. first/next visits the rows the current
        // filter lets through, which is what the tab tests compare, and leaves the cursor past the
        // last row.
        std::set<QString> out;
        db::Table& t = *dm->BESITZER_TT;
        for (t.first(); !t.eof(); t.next())
            out.insert(t.fieldByName(QStringLiteral("Name")).asString());
        return out;
    }

    // Members are destroyed in reverse order. ops goes before the dm it refers to, and the module
    // closes before tmp removes the folder it has open.
    QTemporaryDir tmp;
    // Answers queued with answer() or answerYes() go to the commands' questions in order. last()
    // and texts() return what was shown.
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<records::DataModule> dm;
    std::unique_ptr<records::RecordOperations> ops;
};

// ---- letter tabs and master filter --------------------------------------------------------

TEST(OwnerTabs, EachTabShowsItsNamesAndOnlyVAlsoLowerCase)
{
    Env env;
    // The names include one starting in lower case ("bert", "von Bülow") and one starting with an
    // umlaut, to test how the tabs match the first letter.
    env.owners({{"10000", "Bauer", true}, {"10001", "bert"}, {"10002", "von Bülow", true}, {"10003", "Vogt"},
                {"10004", "Özdemir"}, {"10005", "Quast"}, {"10006", "Peters"}, {"10007", "Zeller"},
                {"10008", "Yilmaz"}, {"10009", "Becker"}});
    env.start();
    OwnerTools tools(*env.dm);
    using Names = std::set<QString>;
    struct Case {
        const char* tab;
        Names want;
    };
    // Tab B leaves out "bert", while tab V takes "von Bülow", so only V matches without regard to
    // case. Combined tabs such as P/Q take names under either letter.
    const Case cases[] = {
        {"B", {"Bauer", "Becker"}}, // "bert" is filed nowhere but under all owners
        {"V", {"von Bülow", "Vogt"}},
        {"P/Q", {"Peters", "Quast"}},
        {"X/Y/Z", {"Yilmaz", "Zeller"}},
        {"O", {}}, // "Özdemir" does not start with O
        {"Alle Eigentümer",
         {"Bauer", "bert", "von Bülow", "Vogt", "Özdemir", "Quast", "Peters", "Zeller", "Yilmaz", "Becker"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        // SCOPED_TRACE labels a failure with its tab. ASSERT stops the case if a listed tab is
        // refused.
        ASSERT_TRUE(tools.cxPageControl2Change(QString::fromUtf8(c.tab)));
        EXPECT_EQ(env.shownNames(), c.want);
    }
    // "Ä" is not one of the tabs, so the change is refused.
    EXPECT_FALSE(tools.cxPageControl2Change(QStringLiteral("Ä")));
    // The tab list has 24 entries, and a combined tab such as P/Q or X/Y/Z counts as one.
    EXPECT_EQ(records::ownerLetterTabs().size(), 24);
}

TEST(OwnerTabs, MasterFilterAndLetterTabsShareOneFilter)
{
    Env env;
    env.owners({{"10000", "Bauer", true}, {"10001", "Becker"}, {"10002", "Arndt", true}, {"10003", "Albers"}});
    env.parcels({{"1", "10000"}, {"2", "10000"}});
    env.links({{"1", "10000", true}, {"2", "10000", false}, {"2", "10001", true}});
    env.start();
    OwnerTools tools(*env.dm);
    using Names = std::set<QString>;

    // Master filter on: of the four owners, only Bauer and Arndt have Master set.
    tools.cxCheckBox3Click(true);
    EXPECT_EQ(env.shownNames(), (Names{"Bauer", "Arndt"}));
    // The owners' parcel lists show master links only.
    db::Query& lists = *env.dm->BesitzerFlur_tt;
    int rows = 0;
    // Three links exist, but only 1:10000 and 2:10001 are master links, so exactly two rows must
    // pass, each with Master true.
    for (lists.first(); !lists.eof(); lists.next()) {
        EXPECT_TRUE(lists.fieldByName(QStringLiteral("Master")).asBoolean());
        ++rows;
    }
    EXPECT_EQ(rows, 2);

    // The later choice replaces the earlier one: tab B shows the B names, master or not.
    tools.cxPageControl2Change(QStringLiteral("B"));
    // Becker is not a master owner, so he only appears because the tab filter has replaced the
    // master filter.
    EXPECT_EQ(env.shownNames(), (Names{"Bauer", "Becker"}));
    // Master filter off: no filter at all, whatever tab was chosen.
    tools.cxCheckBox3Click(false);
    EXPECT_EQ(env.shownNames(), (Names{"Bauer", "Becker", "Arndt", "Albers"}));
    // The parcel lists also drop their master-only condition, so all 3 links show.
    EXPECT_EQ(lists.recordCount(), 3);
}

// ---- transfer of all links of one owner -----------------------------------------------------

TEST(OwnerTransfer, CasesOfTheTransfer)
{
    struct Case {
        const char* name;
        std::vector<Link> links;
        const char* from;   // "" : no source chosen
        const char* to;     // current owner when "nach" is chosen
        bool yes;
        // A count of links moved. The refused cases expect -1 rather than 0.
        int moved;          // -1 refused
        QStringList wantLinks;
        QStringList wantParcels;
        const char* message; // the last text shown
    };
    // parcelOwners() as seeded. It is expected in every case where nothing moves.
    const QStringList start{"1:A", "2:A", "3:C", "4:C"};
    // First case traced: A's links on 1, 2 and 3 all move, so the count is 3. Parcels 1 and 2
    // follow to B because those links were master. Parcel 3 stays with C because A's link there
    // was not. Parcel 4 has no link and keeps C.
    const Case cases[] = {
        {"master links give their parcel, the other links do not",
         {{"1", "A", true}, {"2", "A", true}, {"3", "A", false}, {"3", "C", true}},
         "A", "B", true, 3,
         {"1:B*", "2:B*", "3:B", "3:C*"},
         {"1:B", "2:B", "3:C", "4:C"},
         "Flurstücke von Anders (A) wirklich nach Flurstücke nach Bertram (B) übertragen übertragen ?"},
        {"a parcel linked to both keeps one link, master if either was",
         {{"1", "A", true}, {"1", "B", false}, {"3", "A", false}, {"3", "B", true}, {"4", "A", false}, {"4", "B", false}},
         "A", "B", true, 3,
         {"1:B*", "3:B*", "4:B"},
         {"1:B", "2:A", "3:C", "4:C"},
         nullptr},
        {"no source chosen: told, nothing moved",
         {{"1", "A", true}, {"3", "", false}},
         "", "B", true, -1,
         {"1:A*", "3:"},
         start,
         "Bitte wählen Sie zuerst mit \"Flurstücke von ...\" den Eigentümer, dessen Flurstücke übertragen werden sollen !"},
        {"same owner as source and target",
         {{"1", "A", true}},
         "A", "A", true, -1,
         {"1:A*"},
         start,
         "Bitte wählen sie verschiedene Besitzer !"},
        {"answered No",
         {{"1", "A", true}, {"2", "A", false}},
         "A", "B", false, -1,
         {"1:A*", "2:A"},
         start,
         nullptr},
        {"a link whose parcel is missing is moved all the same",
         {{"9", "A", true}},
         "A", "B", true, 1,
         {"9:B*"},
         start,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so a case cannot see rows or globals left by the one
        // before.
        Env env;
        env.owners({{"A", "Anders", true}, {"B", "Bertram"}, {"C", "Claus", true}});
        env.parcels({{"1", "A"}, {"2", "A"}, {"3", "C"}, {"4", "C"}});
        env.links(c.links);
        env.start();
        OwnerTools tools(*env.dm);
        const QByteArray before = testing_support::contentHash(env.tmp.path());

        // *c.from tests the first character, so an empty string means no source is chosen.
        if (*c.from) {
            ASSERT_TRUE(env.locateOwner(QString::fromUtf8(c.from)));
            // The source is the owner table's current row. The caption then shows its name and
            // key, for example "Flurstücke von Anders (A)".
            tools.PopupMenu1Popup();
            tools.Flurstckevon1Click();
            EXPECT_EQ(tools.vonCaption(), QStringLiteral("Flurstücke von %1 (%2)")
                                              .arg(env.dm->BESITZER_TT->fieldByName("Name").asString(), c.from));
        }
        ASSERT_TRUE(env.locateOwner(QString::fromUtf8(c.to)));
        // Opening the menu on the target stores the current owner as TransferToOwnerId.
        // Flurstckenach1Click later moves the links to that owner.
        tools.PopupMenu1Popup();
        EXPECT_EQ(records::globals().TransferToOwnerId, QString::fromUtf8(c.to));
        // The queued answer goes to the confirmation question. A No gives -1 and leaves the data
        // as it was.
        env.dialogs.answer(c.yes);
        EXPECT_EQ(tools.Flurstckenach1Click(), c.moved);

        EXPECT_EQ(env.linkList(), c.wantLinks);
        EXPECT_EQ(env.parcelOwners(), c.wantParcels);
        if (c.message)
            EXPECT_EQ(env.dialogs.last(), QString::fromUtf8(c.message));
        if (c.moved < 0) {
            // A refused transfer stores nothing, shown by an unchanged hash of the whole folder.
            EXPECT_EQ(testing_support::contentHash(env.tmp.path()), before);
        } else {
            // Done: the source is forgotten and the captions are back.
            EXPECT_TRUE(records::globals().TransferFromOwnerId.isEmpty());
            EXPECT_EQ(tools.vonCaption(), "Flurstücke von ... ");
            EXPECT_EQ(tools.nachCaption(), "Flurstücke nach ... ");
            // B ends up holding a master link in every case that moves anything, so B must carry
            // the owners' master mark.
            EXPECT_TRUE(env.ownerMarked(QStringLiteral("B")));
            // The owner grid's parcel lists show the new state.
            EXPECT_EQ(env.dm->BesitzerFlur_tt->recordCount(), 0 + [&] {
                int n = 0;
                for (const QString& l : c.wantLinks)
                    n += l.startsWith(QLatin1String("9:")) ? 0 : 1;
                return n;
            }());
        }
    }
}

TEST(OwnerTransfer, AFailedPostUndoesEveryMove)
{
    Env env;
    env.owners({{"A", "Anders", true}, {"B", "Bertram"}});
    env.parcels({{"1", "A"}, {"2", "A"}});
    env.links({{"1", "A", true}, {"2", "A", true}});
    env.start();
    OwnerTools tools(*env.dm);
    // The second parcel's post is refused by the database.
    env.conn().exec(QStringLiteral("CREATE TRIGGER nein BEFORE UPDATE ON Flur WHEN NEW.IDFlur = '2' "
                                   "BEGIN SELECT RAISE(ABORT, 'gesperrt'); END"));
    const QByteArray before = testing_support::contentHash(env.tmp.path());
    ASSERT_TRUE(env.locateOwner("A"));
    tools.Flurstckevon1Click();
    ASSERT_TRUE(env.locateOwner("B"));
    tools.PopupMenu1Popup();
    env.dialogs.answerYes();
    // The database error reaches the caller as an exception, not as a -1 return.
    EXPECT_ANY_THROW(tools.Flurstckenach1Click());
    EXPECT_EQ(testing_support::contentHash(env.tmp.path()), before);
    EXPECT_EQ(env.linkList(), (QStringList{"1:A*", "2:A*"}));
}

// ---- owner picker ---------------------------------------------------------------------------

TEST(OwnerPicker, TakeOverCancelAndEmptyList)
{
    Env env;
    env.owners({{"10000", "Bauer"}, {"10001", "Arndt"}});
    env.start();
    OwnerPicker picker(*env.dm, *env.ops);
    records::Globals& g = records::globals();

    // "Übernehmen" takes the picker's current row: it stores the key 10001 and sets TakeOverFlag
    // to J.
    ASSERT_TRUE(env.locateOwner("10001"));
    EXPECT_TRUE(picker.LMDSpeedButton2Click());
    EXPECT_EQ(g.SelectedOwnerId, "10001");
    EXPECT_EQ(g.TakeOverFlag, "J");
    // Closing afterwards in any other way is a cancel.
    picker.LMDSpeedButton1Click();
    EXPECT_EQ(g.TakeOverFlag, "N");

    // A letter tab without names: "Übernehmen" chooses nothing.
    g.TakeOverFlag = "N";
    g.SelectedOwnerId = "10001";
    // A temporary OwnerTools filters the owner table the picker shows. X/Y/Z holds none of these
    // names, so the picker has no current row.
    ASSERT_TRUE(OwnerTools(*env.dm).cxPageControl2Change(QStringLiteral("X/Y/Z")));
    EXPECT_FALSE(picker.LMDSpeedButton2Click());
    EXPECT_EQ(g.TakeOverFlag, "N");
    // A failed take-over leaves both globals exactly as they were before.
    EXPECT_EQ(g.SelectedOwnerId, "10001");
}

TEST(OwnerPicker, NewOwnerTakesTheNextKeyAndShowsTheCard)
{
    struct Case {
        QStringList present;
        QString want;
    };
    // With an empty table the key is 10000. If the highest numeric key is 10040, the next is
    // 10041. A lone non-numeric key "abc" also gives 10000, as an empty table does.
    const Case cases[] = {
        {{}, "10000"},
        {{"10000", "10040"}, "10041"},
        {{"abc"}, "10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present.join(QLatin1Char(',')).toStdString());
        Env env;
        for (const QString& k : c.present) {
            const QByteArray id = k.toUtf8();
            env.owners({{id.constData(), "X"}});
        }
        env.start();
        // Tab M matches none of the owners named "X". The new owner is still found, and the filter
        // is lifted afterwards.
        OwnerTools(*env.dm).cxPageControl2Change(QStringLiteral("M"));
        OwnerPicker picker(*env.dm, *env.ops);
        records::globals().TakeOverFlag = "N";
        QString shownOn;
        // The callback runs when the card is shown and records the owner table's current key at
        // that moment. This proves the card opens on the new row.
        picker.LMDSpeedButton4Click([&] { shownOn = env.dm->BESITZER_TT->fieldByName("IDBesitzer").asString(); });
        EXPECT_EQ(shownOn, c.want);
        // The picker stays on the new owner, unfiltered, and nothing is chosen yet.
        EXPECT_FALSE(env.dm->BESITZER_TT->filtered());
        EXPECT_EQ(env.dm->BESITZER_TT->fieldByName("IDBesitzer").asString(), c.want);
        EXPECT_EQ(records::globals().TakeOverFlag, "N");
    }
}

// ---- owner card -----------------------------------------------------------------------------

TEST(OwnerCard, SalutationRule)
{
    struct Case {
        const char* anrede;
        const char* before;
        const char* want;
    };
    // Herrn and Frau set the letter salutation, whatever it was before. Any other value, including
    // "frau" and "Frau " with a trailing blank, keeps the old text.
    const Case cases[] = {
        {"Herrn", "", "Sehr geehrter Herr"},
        {"Frau", "Sehr geehrter Herr", "Sehr geehrte Frau"},
        {"frau", "Hallo", "Hallo"},          // exact comparison
        {"Frau ", "Hallo", "Hallo"},
        {"Firma", "Sehr geehrte Damen und Herren", "Sehr geehrte Damen und Herren"},
    };
    Env env;
    env.owners({{"10000", "Bauer"}});
    env.start();
    OwnerCard card(*env.dm, *env.ops);
    db::Table& owners = *env.dm->BESITZER_TT;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anrede);
        // The static rule is checked alone first. The combo box handler must then write the same
        // result into the current owner's Briefanrede.
        EXPECT_EQ(OwnerCard::letterSalutation(QString::fromUtf8(c.anrede), QString::fromUtf8(c.before)),
                  QString::fromUtf8(c.want));
        // The old text is stored first, so the handler starts from a posted row.
        owners.edit();
        owners.fieldByName("Briefanrede").setAsString(QString::fromUtf8(c.before));
        owners.post();
        card.cxDBComboBox1PropertiesChange(QString::fromUtf8(c.anrede));
        EXPECT_EQ(owners.fieldByName("Briefanrede").asString(), QString::fromUtf8(c.want));
        // Returns the table to browse mode, so the next case's edit() starts clean.
        owners.checkBrowseMode();
    }
}

TEST(OwnerCard, PostcodeAndTownLookups)
{
    Env env;
    env.owners({{"10000", "Bauer"}});
    // The plz rows are written before start(), so the module opens them with the data.
    data::RowWriter w(env.conn(), env.conn().tableDef(QStringLiteral("plz")));
    // 35390 appears twice with Gießen first, and Marburg appears twice with 35037 first, so each
    // lookup must take the first matching row.
    const std::pair<const char*, const char*> rows[] = {
        {"35390", "Gießen"}, {"35037", "Marburg"}, {"35390", "Annerod"}, {"35041", "Marburg"}};
    for (const auto& [plz, ort] : rows) {
        w.setText("PLZ", QString::fromUtf8(plz));
        w.setText("Ort", QString::fromUtf8(ort));
        w.insert();
    }
    env.start();
    OwnerCard card(*env.dm, *env.ops);
    db::Table& owners = *env.dm->BESITZER_TT;
    const int postcodes = env.dm->PLZ_TT->recordCount();

    // A postcode of two towns gives the town of the first row with it.
    EXPECT_TRUE(card.postcodeEntered("35390"));
    EXPECT_EQ(owners.fieldByName("Ort").asString(), "Gießen");
    // Traced: Marburg has the postcodes 35037 and 35041, and the first row's 35037 is taken into
    // Plz.
    EXPECT_TRUE(card.townEntered("Marburg"));
    EXPECT_EQ(owners.fieldByName("Plz").asString(), "35037");
    owners.post();

    // The hash is taken after the post, so the failing lookups below are shown to store nothing.
    const QByteArray before = testing_support::contentHash(env.tmp.path());
    EXPECT_FALSE(card.postcodeEntered("99999"));
    EXPECT_EQ(env.dialogs.last(), "Unbekannte PLZ ! Bitte ergänzen Sie PLZ und Ort");
    EXPECT_FALSE(card.townEntered("Atlantis"));
    EXPECT_EQ(env.dialogs.last(), "Unbekannter ORT ! Bitte ergänzen Sie PLZ und Ort");
    // The unknown postcode and town leave Ort and Plz as the successful lookups set them.
    EXPECT_EQ(owners.fieldByName("Ort").asString(), "Gießen");
    EXPECT_EQ(owners.fieldByName("Plz").asString(), "35037");
    EXPECT_EQ(env.dm->PLZ_TT->recordCount(), postcodes) << "no empty postcode row is left behind";
    owners.checkBrowseMode();
    EXPECT_EQ(testing_support::contentHash(env.tmp.path()), before);
}

TEST(OwnerCard, AnUnknownPostcodeOrTownOpensThePostcodeListOnANewRow)
{
    struct Case {
        const char* name;
        bool town;
        const char* text;
        bool withDialog;
        int opened;
        int added;
    };
    // A known postcode opens nothing and adds nothing. An unknown postcode or town opens the list
    // once on one new row. Without a dialog to open, no row is added at all.
    const Case cases[] = {
        {"known postcode", false, "35390", true, 0, 0},
        {"unknown postcode", false, "99999", true, 1, 1},
        {"unknown town", true, "Atlantis", true, 1, 1},
        {"unknown, no dialog to open", false, "99999", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        env.owners({{"10000", "Bauer"}});
        data::RowWriter w(env.conn(), env.conn().tableDef(QStringLiteral("plz")));
        w.setText("PLZ", QStringLiteral("35390"));
        w.setText("Ort", QStringLiteral("Gießen"));
        w.insert();
        env.start();
        OwnerCard card(*env.dm, *env.ops);
        db::Table& plz = *env.dm->PLZ_TT;
        const int before = plz.recordCount();
        int opened = 0;
        // An empty std::function stands for no dialog to open.
        std::function<void()> open;
        if (c.withDialog)
            open = [&] {
                ++opened;
                // The dialog comes up on the new, empty row.
                EXPECT_TRUE(plz.fieldByName("PLZ").asString().isEmpty());
                EXPECT_TRUE(plz.fieldByName("Ort").asString().isEmpty());
            };
        const QString text = QString::fromUtf8(c.text);
        const bool known = c.town ? card.townTyped(text, open) : card.postcodeTyped(text, open);
        // Only the known value with a dialog returns true. An unknown value returns false, and so
        // does the case without a dialog.
        EXPECT_EQ(known, c.opened == 0 && c.withDialog);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(plz.recordCount(), before + c.added);
        env.dm->BESITZER_TT->checkBrowseMode();
    }
}

TEST(OwnerCard, ParcelListFollowsTheOwnerAndPrintsTheSheet)
{
    Env env;
    env.owners({{"10000", "Bauer"}, {"10001", "Arndt"}});
    env.coop("J1", "Zell");
    env.coop("J2", "Au");
    // Parcel 5 names cooperative JX, which is never written. Parcel 4 belongs to 10001, so it does
    // not show on 10000's list.
    env.parcels({{"1", "10000", "J1", "2", "7", 1234.5}, {"2", "10000", "J2", "1", "3", 200},
                 {"3", "10000", "J1", "1", "9", 0.25}, {"4", "10001", "J1"}, {"5", "10000", "JX"}});
    // Parcel 5 has no cooperative, parcel 8 does not exist: neither is listed.
    env.links({{"1", "10000", true}, {"2", "10000", false}, {"3", "10000", true}, {"4", "10001", true},
               {"5", "10000", true}, {"8", "10000", true}});
    env.start();
    OwnerCard card(*env.dm, *env.ops);
    ASSERT_TRUE(env.locateOwner("10000"));
    // Activating the card sets OwnerFormOpen to J. Closing it sets the flag back to N.
    card.FormActivate();
    EXPECT_EQ(records::globals().OwnerFormOpen, "J");
    db::Query& list = *card.parcels();
    QStringList rows;
    // Each row becomes "cooperative/parcel", with a star for a master link.
    for (list.first(); !list.eof(); list.next())
        rows << list.fieldByName("Name_1").asString() + QLatin1Char('/') + list.fieldByName("IDFlur").asString()
                    + (list.fieldByName("Master_1").asBoolean() ? QStringLiteral("*") : QString());
    // By cooperative name, then district and parcel number.
    EXPECT_EQ(rows, (QStringList{"Au/2", "Zell/3*", "Zell/1*"}));

    const QString pdf = env.tmp.filePath("blatt.pdf");
    // The template goes into ProgramFolder, the temporary folder set in Env.
    QFile::copy(QStringLiteral(HM_PROGRAM_DIR "/besitzer.rtm"), env.tmp.filePath("besitzer.rtm"));
    ui::SilentProgress quiet;
    card.report().setProgress(&quiet);
    EXPECT_TRUE(card.printSheet(pdf));
    // More than 1000 bytes is taken as a sign that the PDF has content.
    EXPECT_GT(QFile(pdf).size(), 1000);

    // A broken template is named in the error; the old file stays.
    QFile broken(env.tmp.filePath("besitzer.rtm"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{ kaputt");
    broken.close();
    // An error must be thrown, and its text must name the template file.
    try {
        card.printSheet(pdf);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("besitzer.rtm")) << e.what();
    }

    // Closing the card also closes the parcel query it owns.
    card.FormClose();
    EXPECT_EQ(records::globals().OwnerFormOpen, "N");
    EXPECT_FALSE(list.isActive());
}

} // namespace
