// Record operations and key allocation on small data folders: the key rules as tables of
// cases, the questions and messages, the dataset events, and refused posts.
#include "records/recordops.h"

#include "fixture.h"

#include "data/rowwriter.h"
#include "data/tables.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using records::RecordOperations;
using Kind = ui::ScriptedDialogs::Kind;

namespace {

using testing_support::M;

// One FlurBesitzer row to seed: the owner key, the parcel key and whether the link is the master
// one.
struct Link {
    QString owner;
    QString parcel;
    bool master = false;
};

// One fresh data folder with the data module, the operations and scripted dialogs.
// Rows are added with the seed helpers before start().
class Env {
public:
    // Copies the empty data folder and connects the data module without opening the data yet. This
    // lets the seed helpers write rows directly first. The globals are reset so that no case
    // inherits flags from an earlier one.
    Env()
    {
        EXPECT_TRUE(tmp.isValid());
        EXPECT_TRUE(testing_support::copyEmptyFolder(tmp.path()));
        dm = std::make_unique<records::DataModule>();
        dm->connectTo(tmp.path());
        records::resetGlobals();
    }

    // Call after seeding. It opens the data, adds the lease validators, then creates the
    // operations and installs their dataset events. RecalcNeeded is set to "N" so posts do not
    // start the lease computation unless a test sets it again.
    void start()
    {
        dm->OpenData();
        payout::installLeaseValidators(*dm);
        ops = std::make_unique<RecordOperations>(*dm);
        ops->installEvents();
        records::globals().RecalcNeeded = QStringLiteral("N");
    }

    db::Connection& conn() { return dm->connection(); }

    // Inserts one row per value with only the key column filled. RowWriter goes straight to the
    // connection, so no dataset event runs.
    void keys(const char* table, const char* column, const QStringList& values)
    {
        data::RowWriter w(conn(), conn().tableDef(QString::fromLatin1(table)));
        for (const QString& v : values) {
            w.setText(QString::fromLatin1(column), v);
            w.insert();
        }
    }
    // Inserts the links through the connection, past the datasets and their events.
    void links(const std::vector<Link>& ls)
    {
        data::RowWriter w(conn(), conn().tableDef(QStringLiteral("FlurBesitzer")));
        for (const Link& l : ls) {
            w.setText("IDBesitzer", l.owner);
            w.setText("IDFlur", l.parcel);
            w.setBool("Master", l.master);
            w.insert();
        }
    }
    // Seeds one category row with its EinAusgabe mark and its OberKategorieNr.
    void category(const QString& nr, const QString& art, const QString& budgetLine)
    {
        data::RowWriter w(conn(), conn().tableDef(QStringLiteral("Kategori")));
        w.setText("KategorieNr", nr);
        w.setText("EinAusgabe", art);
        w.setText("OberKategorieNr", budgetLine);
        w.insert();
    }

    // Column values of a table in key order, read past the datasets.
    QStringList column(const QString& table, const QString& col, const QString& where = QStringLiteral("1"))
    {
        return testing_support::column(conn(), table, col, where);
    }
    int count(const QString& table, const QString& where = QStringLiteral("1"))
    {
        return testing_support::count(conn(), table, where);
    }

    // tmp is declared first, so it is destroyed last. Members are destroyed in reverse order, so
    // the operations and the data module close before the folder is removed.
    QTemporaryDir tmp;
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<records::DataModule> dm;
    std::unique_ptr<RecordOperations> ops;
};

// Reads a field of the dataset's current row as text.
QString str(db::Dataset& ds, const char* field)
{
    return ds.fieldByName(QString::fromLatin1(field)).asString();
}

// ---- key allocation ---------------------------------------------------------------------

TEST(RecordOps, NewParcelKeys)
{
    // Each case lists the parcel keys already present and the key the new parcel must get. Unlike
    // owners, there is no floor at 10000 and gaps are not filled: 10000 and 10002 give 10003.
    struct Case {
        QStringList present;
        QString want;
    };
    const Case cases[] = {
        {{}, "10000"},                                    // empty table
        {{"9999", "10000"}, "10001"},                     // "9999" is last as text; counted up
        {{"10000", "10002"}, "10003"},                    // one more than the last, no gap filling
        {{"500"}, "501"},                                 // no floor for parcels
        {{"99999", "100000", "100001"}, "100002"},
        {{"A17"}, "10000"},                               // last key no number: as for owners
        {{"A17", "10000", "10001"}, "10002"},
        {{" 12"}, "13"},                                  // blanks around a number are no part of it
    };
    // A fresh Env per case, so the cases share no rows, no globals and no remembered key state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present.join(QLatin1Char(',')).toStdString());
        Env env;
        env.keys("Flur", "IDFlur", c.present);
        env.start();
        // The new parcel is posted at once: it ends in Browse state and the key exists once in the
        // table. It also carries the defaults Jagdbar, Pachtberechtigt and Preis "A", has no
        // owner, marks the owner-parcel list stale and asks nothing.
        env.ops->FlurNeuanlage();
        db::Table& flur = *env.dm->FLUR_TT;
        EXPECT_EQ(str(flur, "IDFlur"), c.want);
        EXPECT_EQ(flur.state(), db::DatasetState::Browse);
        EXPECT_TRUE(flur.fieldByName("Jagdbar").asBoolean());
        EXPECT_TRUE(flur.fieldByName("Pachtberechtigt").asBoolean());
        EXPECT_EQ(str(flur, "Preis"), "A");
        EXPECT_EQ(str(flur, "IDBesitzer"), "");
        // Afterwards the data source is attached again and the search table is active.
        EXPECT_TRUE(env.dm->FLUR_DS->isAttached());
        EXPECT_TRUE(env.dm->FlurSuch_tt->isActive());
        EXPECT_EQ(env.count("Flur", QStringLiteral("IDFlur='%1'").arg(c.want)), 1);
        EXPECT_EQ(records::globals().OwnerParcelListStale, "J");
        EXPECT_TRUE(env.dialogs.shown.empty());
    }
}

// Owner keys have a floor of 10000 and are counted up from it to the first free number. So 500
// alone gives 10000, and 9999 plus 10000 to 10002 with 10004 gives the gap 10003.
TEST(RecordOps, NewOwnerKeys)
{
    struct Case {
        QStringList present;
        QString want;
    };
    const Case cases[] = {
        {{}, "10000"},
        {{"500"}, "10000"},                        // below the floor
        {{"9999", "10000"}, "10001"},
        {{"12345"}, "12346"},
        {{"abc"}, "10000"},                        // last key no number
        {{"abc", "10000", "10001"}, "10002"},
        {{"9999", "10000", "10001", "10002", "10004"}, "10003"}, // counted up from the floor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present.join(QLatin1Char(',')).toStdString());
        Env env;
        env.keys("Besitzer", "IDBesitzer", c.present);
        env.start();
        int tabShown = 0;
        // Counts the calls, so the test can check that the command shows the all-owners tab
        // exactly once.
        env.ops->showAllOwnersTab = [&] { ++tabShown; };
        db::Table& owners = *env.dm->BESITZER_TT;
        owners.setFilter(QStringLiteral("Name=\"Q*\""));
        owners.setFiltered(true);
        env.ops->EigentuemerNeuanlage();
        EXPECT_EQ(str(owners, "IDBesitzer"), c.want);
        EXPECT_EQ(owners.state(), db::DatasetState::Browse);
        EXPECT_FALSE(owners.filtered());
        EXPECT_EQ(tabShown, 1);
        EXPECT_TRUE(env.dm->BESITZER_DS->isAttached());
        // The new owner is posted with Master and Keinepacht both stored as 0.
        EXPECT_EQ(env.column("Besitzer", "Master", QStringLiteral("IDBesitzer='%1'").arg(c.want)), QStringList{"0"});
        EXPECT_EQ(env.column("Besitzer", "Keinepacht", QStringLiteral("IDBesitzer='%1'").arg(c.want)), QStringList{"0"});
        // Posted while detached: no display name.
        EXPECT_EQ(env.column("Besitzer", "NameLang", QStringLiteral("IDBesitzer='%1'").arg(c.want)), QStringList{""});
    }
}

// Keys that sort out of number order keep the start of the count the same; the remembered
// run must still find every gap that appears, through a dataset or another connection.
TEST(RecordOps, OwnerKeysAfterGapsAppear)
{
    Env env;
    QStringList present{"9999"};
    for (int k = 10000; k < 10050; ++k)
        present << QString::number(k);
    env.keys("Besitzer", "IDBesitzer", present);
    env.start();
    db::Table& owners = *env.dm->BESITZER_TT;

    env.ops->EigentuemerNeuanlage();
    EXPECT_EQ(str(owners, "IDBesitzer"), "10050");
    env.ops->EigentuemerNeuanlage();
    EXPECT_EQ(str(owners, "IDBesitzer"), "10051");

    ASSERT_TRUE(owners.locate("IDBesitzer", "10020"));
    owners.remove();
    env.ops->EigentuemerNeuanlage();
    // The dataset deletion at 10020 made a gap below the remembered run, and the next key takes
    // it. The key after that resumes at 10052.
    EXPECT_EQ(str(owners, "IDBesitzer"), "10020");
    env.ops->EigentuemerNeuanlage();
    EXPECT_EQ(str(owners, "IDBesitzer"), "10052");

    {
        // A second connection on the same folder, closed at the end of its scope before the next
        // command runs.
        db::Connection other;
        other.open(env.tmp.path());
        other.exec(QStringLiteral("DELETE FROM Besitzer WHERE IDBesitzer='10030'"));
    }
    env.ops->EigentuemerNeuanlage();
    EXPECT_EQ(str(owners, "IDBesitzer"), "10030");

    // A key taken behind the cursor's back is still searched for.
    env.conn().exec(QStringLiteral("INSERT INTO Besitzer (IDBesitzer) VALUES ('10053')"));
    env.ops->EigentuemerNeuanlage();
    EXPECT_EQ(str(owners, "IDBesitzer"), "10054");
}

// Three bookings are made one after another per case. Booking numbers fill gaps from the floor of
// 10000 the same way owner keys do, and keys below the floor are ignored. So 10000 to 10003 with
// 10005 gives 10004, 10006 and 10007.
TEST(RecordOps, NewBookingKeys)
{
    struct Case {
        QStringList present;
        QStringList want; // three bookings one after another
    };
    const Case cases[] = {
        {{}, {"10000", "10001", "10002"}},
        {{"10000", "10002"}, {"10001", "10003", "10004"}},
        {{"9999", "500"}, {"10000", "10001", "10002"}},
        {{"10000", "10001", "10002", "10003", "10005"}, {"10004", "10006", "10007"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present.join(QLatin1Char(',')).toStdString());
        Env env;
        env.keys("Buchung", "BuchungsNr", c.present);
        // The booking period is set in Stamm before start, so every new booking must carry Periode
        // "2012".
        env.conn().exec(QStringLiteral("UPDATE Stamm SET Buchungsperiode='2012'"));
        env.start();
        db::Table& b = *env.dm->Buchung_tt;
        for (const QString& want : c.want) {
            env.ops->NeueBuchung();
            EXPECT_EQ(str(b, "BuchungsNr"), want);
            EXPECT_EQ(b.state(), db::DatasetState::Browse);
            EXPECT_EQ(b.fieldByName("Datum").asDate(), QDate::currentDate());
            EXPECT_EQ(str(b, "Periode"), "2012");
            EXPECT_FALSE(env.dm->BuchungSuch_tt->isActive());
        }
    }
}

// ---- bookings -----------------------------------------------------------------------------

TEST(RecordOps, BookingTakesCategoryAndSign)
{
    struct Case {
        QString category;     // KategorieNr typed in the booking
        QString typedArt;     // EinAusgabe typed in the booking
        const char* typed;
        const char* stored;
        QString art;          // EinAusgabe stored
        QString budgetLine;   // OberKatergorieNr stored
    };
    const Case cases[] = {
        {"1", "", "25", "-25", "Ausgabe", "7"},
        {"1", "", "-25", "-25", "Ausgabe", "7"},
        {"2", "", "-25", "25", "Einnahme", "8"},
        {"2", "", "25", "25", "Einnahme", "8"},
        {"1", "", "0", "0", "Ausgabe", "7"},
        {"3", "", "25", "25", "ausgabe", "9"},              // case-sensitive
        {"9", "Ausgabe", "25.5", "-25.5", "Ausgabe", ""},   // no such category: the booking's own mark
        {"9", "", "-3", "-3", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.category + " " + c.typedArt + " " + c.typed).toStdString());
        Env env;
        env.category("1", "Ausgabe", "7");
        env.category("2", "Einnahme", "8");
        env.category("3", "ausgabe", "9");
        env.start();
        env.ops->NeueBuchung();
        db::Table& b = *env.dm->Buchung_tt;
        const QString key = str(b, "BuchungsNr");
        b.edit();
        b.fieldByName("KategorieNr").setAsString(c.category);
        b.fieldByName("EinAusgabe").setAsString(c.typedArt);
        b.fieldByName("Betrag").setAsMoney(M(c.typed));
        b.post();
        const QString where = QStringLiteral("BuchungsNr='%1'").arg(key);
        // The column is read back as the money type's raw integer, so the expected text is built
        // from M(stored).raw.
        EXPECT_EQ(env.column("Buchung", "Betrag", where), QStringList{QString::number(M(c.stored).raw)});
        EXPECT_EQ(env.column("Buchung", "EinAusgabe", where), QStringList{c.art});
        EXPECT_EQ(env.column("Buchung", "OberKatergorieNr", where), QStringList{c.budgetLine});
        // After the category lookup, the category table must still be on its KategorieNr index.
        EXPECT_EQ(env.dm->Kategorie_tt->indexName().toUpper(), "KATEGORIENR");
    }
}

TEST(RecordOps, DeleteBookingOnlyOnYes)
{
    // The scripted default answer is not yes, so only the second run deletes. In both runs the
    // question text must be asked exactly once.
    for (const bool yes : {false, true}) {
        Env env;
        env.keys("Buchung", "BuchungsNr", {"10000", "10001"});
        env.start();
        ASSERT_TRUE(env.dm->Buchung_tt->locate("BuchungsNr", "10001"));
        if (yes)
            env.dialogs.answerYes();
        env.ops->BuchungLoeschen();
        EXPECT_EQ(env.dialogs.texts(Kind::Question), QStringList{"Buchung wirklich löschen ?"});
        EXPECT_EQ(env.column("Buchung", "BuchungsNr"), yes ? QStringList{"10000"} : QStringList({"10000", "10001"}));
    }
}

// ---- owners ------------------------------------------------------------------------------

TEST(RecordOps, DisplayNameOnEveryPost)
{
    struct Case {
        QString name, vorname;
        QDate geb;
        QString plz, ort, want;
    };
    const Case cases[] = {
        {"Meier", "Anna", QDate(1950, 3, 3), "12345", "Dorf", "Meier, Anna *03.03.1950* :12345 Dorf"},
        {"Meier", "", {}, "", "", "Meier"},
        {"Meier", "", {}, "", "Dorf", "Meier Dorf"},
        {"Meier", "", {}, "12345", "", "Meier :12345"},
        {"Meier", "", QDate(2001, 12, 24), "", "", "Meier *24.12.2001*"},
        {"", "Anna", {}, "", "", ", Anna"},
    };
    // The date keeps the German form whatever the locale says.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Env env;
    env.start();
    db::Table& owners = *env.dm->BESITZER_TT;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want.toStdString());
        EXPECT_EQ(RecordOperations::displayName(c.name, c.vorname, c.geb, c.plz, c.ort), c.want);
        env.ops->EigentuemerNeuanlage();
        owners.edit();
        owners.fieldByName("Name").setAsString(c.name);
        owners.fieldByName("Vorname").setAsString(c.vorname);
        owners.fieldByName("GebDatum").setAsDate(c.geb);
        owners.fieldByName("Plz").setAsString(c.plz);
        owners.fieldByName("Ort").setAsString(c.ort);
        owners.post();
        EXPECT_EQ(env.column("Besitzer", "NameLang", QStringLiteral("IDBesitzer='%1'").arg(str(owners, "IDBesitzer"))),
                  QStringList{c.want});
    }
    QLocale::setDefault(before);

    // Detached, the name is not built.
    env.dm->BESITZER_DS->detach();
    owners.edit();
    owners.fieldByName("Name").setAsString("Schulz");
    owners.post();
    env.dm->BESITZER_DS->attach();
    EXPECT_EQ(str(owners, "NameLang"), ", Anna");
}

// Owner 10001 is the one deleted. Owner 10000 always keeps its master link to parcel 10005. In the
// linked case the refusal is shown even though yes is scripted, and no question is asked. A
// missing answer stands for a closed box.
TEST(RecordOps, DeleteOwner)
{
    struct Case {
        bool linked;
        std::optional<bool> answer;
        bool deleted;
        QStringList texts;
    };
    const QString refusal = "Diesem Eigentümer sind noch Flurstücke zugeordnet. Löschen daher nicht möglich !";
    const QString question = "Diese Eigentümer wirklich löschen ?";
    const Case cases[] = {
        {true, true, false, {refusal}},      // refused without a question
        {false, false, false, {question}},
        {false, std::nullopt, false, {question}}, // box closed
        {false, true, true, {question}},
    };
    for (const Case& c : cases) {
        Env env;
        env.keys("Besitzer", "IDBesitzer", {"10000", "10001"});
        env.links({{"10000", "10005", true}});
        if (c.linked)
            env.links({{"10001", "10006", false}});
        env.start();
        ASSERT_TRUE(env.dm->BESITZER_TT->locate("IDBesitzer", "10001"));
        if (c.answer)
            env.dialogs.answer(*c.answer);
        env.ops->EigentuemerLoeschen();
        EXPECT_EQ(env.dialogs.texts(), c.texts);
        EXPECT_EQ(env.count("Besitzer", "IDBesitzer='10001'"), c.deleted ? 0 : 1);
        EXPECT_EQ(env.count("Besitzer"), c.deleted ? 1 : 2);
        EXPECT_EQ(env.count("FlurBesitzer"), c.linked ? 2 : 1);
        // After the check for links, the link table must be left on its IDBesitzer index.
        EXPECT_EQ(env.dm->FLURBESITZER_TT->indexName().toUpper(), "IDBESITZER");
    }
}

// ---- parcels ------------------------------------------------------------------------------

TEST(RecordOps, DeleteParcelWithItsLinks)
{
    for (const bool yes : {false, true}) {
        Env env;
        env.keys("Flur", "IDFlur", {"10000", "10001"});
        env.links({{"20000", "10000", true}, {"20001", "10000", false}, {"20000", "10001", true}});
        env.start();
        ASSERT_TRUE(env.dm->FLUR_TT->locate("IDFlur", "10000"));
        if (yes)
            env.dialogs.answerYes();
        env.ops->FlurLoeschen();
        EXPECT_EQ(env.dialogs.texts(Kind::Question), QStringList{"Flurstücksdaten wirklich löschen ?"});
        EXPECT_EQ(env.column("Flur", "IDFlur"), yes ? QStringList{"10001"} : QStringList({"10000", "10001"}));
        EXPECT_EQ(env.column("FlurBesitzer", "IDFlur"), yes ? QStringList{"10001"} : QStringList({"10000", "10000", "10001"}));
    }
}

// The copy of parcel 10005 gets 10007, one more than the highest key 10006, not one more than the
// source. Its two links are copied with owner and Master but without IDJagd, so the link table
// grows from 3 to 5. Payout, cadastre number, RW and the mark are not taken over.
TEST(RecordOps, CopyOfParcelWithTwoLinks)
{
    Env env;
    {
        data::RowWriter j(env.conn(), env.conn().tableDef("Jagd"));
        j.setText("IDJagd", "7");
        j.setMoney("PreisA", M("12.5"));
        j.insert();
        data::RowWriter f(env.conn(), env.conn().tableDef("Flur"));
        f.setText("IDFlur", "10005");
        f.setText("IDJagd", "7");
        f.setText("Gemarkung", "Dorf");
        f.setFloat("FlurGroesse", 1234.5);
        f.setMoney("PreisHA", M("12.5"));
        f.setMoney("PreisGesamt", M("1.54"));
        f.setText("IDBesitzer", "10001");
        f.setText("Flurstueck", "17/2");
        f.setBool("Jagdbar", true);
        f.setBool("Pachtberechtigt", true);
        f.setText("Hinweis", "Notiz");
        f.setDate("ALBDatum", QDate(2011, 5, 4));
        f.setText("Preis", "A");
        f.setMoney("PachtZahlung", M("1.39"));
        f.setText("KatasterNrGroesse", "031234");
        f.setText("RW", "3512345");
        f.setBool("Markieren", true);
        f.insert();
        // The writer keeps its values, so changing only the key makes 10006 a second row with the
        // same data.
        f.setText("IDFlur", "10006");
        f.insert();
    }
    env.links({{"10001", "10005", true}, {"10002", "10005", false}, {"10003", "10006", true}});
    env.start();
    db::Table& flur = *env.dm->FLUR_TT;
    ASSERT_TRUE(flur.locate("IDFlur", "10005"));
    records::globals().OwnerParcelListStale = "N";

    env.ops->FlurNeuKopie();

    EXPECT_EQ(env.dialogs.texts(), QStringList{"Kopie angelegt ! Bitte jetzt bearbeiten !"});
    EXPECT_EQ(env.dialogs.shown.at(0).kind, Kind::Message);
    EXPECT_EQ(str(flur, "IDFlur"), "10007");
    EXPECT_EQ(flur.indexName().toUpper(), "IDFLUR");
    EXPECT_FALSE(env.dm->FlurNeu_tt->isActive());
    EXPECT_EQ(records::globals().OwnerParcelListStale, "J");

    const QString w = "IDFlur='10007'";
    EXPECT_EQ(env.column("Flur", "IDJagd", w), QStringList{"7"});
    EXPECT_EQ(env.column("Flur", "Gemarkung", w), QStringList{"Dorf"});
    EXPECT_EQ(env.column("Flur", "FlurGroesse", w), QStringList{"1234.5"});
    EXPECT_EQ(env.column("Flur", "PreisHA", w), QStringList{QString::number(M("12.5").raw)});
    EXPECT_EQ(env.column("Flur", "PreisGesamt", w), QStringList{QString::number(M("1.54").raw)});
    EXPECT_EQ(env.column("Flur", "IDBesitzer", w), QStringList{"10001"});
    EXPECT_EQ(env.column("Flur", "Flurstueck", w), QStringList{"17/2"});
    EXPECT_EQ(env.column("Flur", "Hinweis", w), QStringList{"Notiz"});
    // Compared with the source's column instead of a literal, so the check does not depend on how
    // the date is written as text.
    EXPECT_EQ(env.column("Flur", "ALBDatum", w), env.column("Flur", "ALBDatum", "IDFlur='10005'"));
    EXPECT_EQ(env.column("Flur", "Preis", w), QStringList{"A"});
    EXPECT_EQ(env.column("Flur", "Jagdbar", w), QStringList{"1"});
    // Not copied: the payout waits for the lease computation.
    EXPECT_EQ(env.column("Flur", "PachtZahlung", w), QStringList{"<null>"});
    EXPECT_EQ(env.column("Flur", "KatasterNrGroesse", w), QStringList{""});
    EXPECT_EQ(env.column("Flur", "RW", w), QStringList{""});
    EXPECT_EQ(env.column("Flur", "Markieren", w), QStringList{"<null>"});

    EXPECT_EQ(env.column("FlurBesitzer", "IDBesitzer", w), QStringList({"10001", "10002"}));
    EXPECT_EQ(env.column("FlurBesitzer", "Master", w), QStringList({"1", "0"}));
    EXPECT_EQ(env.column("FlurBesitzer", "IDJagd", w), QStringList({"", ""}));
    EXPECT_EQ(env.count("FlurBesitzer"), 5);
    // The detail follows the new parcel.
    EXPECT_EQ(env.dm->FlurEigentuemer_tt->recordCount(), 2);
    EXPECT_EQ(str(*env.dm->FlurEigentuemer_tt, "IDFlur"), "10007");
}

// With no parcel to copy, the command shows nothing and creates no row.
TEST(RecordOps, CopyOfNothing)
{
    Env env;
    env.start();
    env.ops->FlurNeuKopie();
    EXPECT_TRUE(env.dialogs.shown.empty());
    EXPECT_EQ(env.count("Flur"), 0);
}

// ---- refused posts --------------------------------------------------------------------------

// The key is taken by someone else between the search and the post.
void takeKeyBeforePost(Env& env, db::Table& table, const char* field, const char* column)
{
    db::Field& f = table.fieldByName(QString::fromLatin1(field));
    f.onValidate = [&env, &table, column](db::Field&) {
        env.conn().exec(QStringLiteral("INSERT INTO \"%1\" (\"%2\") VALUES ('%3')")
                            .arg(table.tableName(), QString::fromLatin1(column),
                                 table.fieldByName(QString::fromLatin1(column)).asString()));
    };
}

// In the first two blocks the command lets the engine's key-violation error through. The new row
// stays in Insert state with its key and the data source is attached again. The override cursor
// check shows that any busy cursor was taken down despite the exception.
TEST(RecordOps, RefusedPostKeepsTheRowAndShowsTheEngineError)
{
    {
        Env env;
        env.start();
        takeKeyBeforePost(env, *env.dm->FLUR_TT, "Preis", "IDFlur");
        try {
            env.ops->FlurNeuanlage();
            ADD_FAILURE() << "no error";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.code(), db::ErrorCode::KeyViolation);
            EXPECT_FALSE(e.message().isEmpty());
        }
        EXPECT_EQ(env.dm->FLUR_TT->state(), db::DatasetState::Insert);
        EXPECT_EQ(str(*env.dm->FLUR_TT, "IDFlur"), "10000");
        EXPECT_TRUE(env.dm->FLUR_DS->isAttached());
    }
    {
        Env env;
        env.start();
        takeKeyBeforePost(env, *env.dm->BESITZER_TT, "IDBesitzer", "IDBesitzer");
        try {
            env.ops->EigentuemerNeuanlage();
            ADD_FAILURE() << "no error";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.code(), db::ErrorCode::KeyViolation);
        }
        EXPECT_EQ(env.dm->BESITZER_TT->state(), db::DatasetState::Insert);
        EXPECT_TRUE(env.dm->BESITZER_DS->isAttached());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    {
        // The copy swallows the error: no message, the new row stays in insert state.
        Env env;
        env.keys("Flur", "IDFlur", {"10000"});
        env.links({{"10001", "10000", true}});
        env.start();
        // IDJagd is hooked because the copy writes that field before posting the new parcel.
        takeKeyBeforePost(env, *env.dm->FLUR_TT, "IDJagd", "IDFlur");
        env.ops->FlurNeuKopie();
        EXPECT_TRUE(env.dialogs.shown.empty());
        EXPECT_EQ(env.dm->FLUR_TT->state(), db::DatasetState::Insert);
        // Only the seeded link remains, so no link of the refused copy was written.
        EXPECT_EQ(env.count("FlurBesitzer"), 1);
    }
}

// After a refused post the dataset is still in Insert state. The next command must drop that row
// and show exactly one message with text. It then makes the next key, 10001, because the hook's
// own insert already took 10000.
TEST(RecordOps, CommandsAfterARefusedPostStartFromBrowseState)
{
    struct Case {
        const char* name;
        const char* table;  // dataset of the data module whose post is refused once
        const char* field;  // field whose validation takes the key first
        const char* key;    // key column
        std::function<void(Env&)> command;
        // Captureless lambdas convert to this plain function pointer, which gives the table for a
        // case's Env.
        db::Table* (*dataset)(Env&);
        const char* secondKey; // key of the row the second command makes
    };
    const Case cases[] = {
        {"new parcel", "Flur", "Preis", "IDFlur", [](Env& e) { e.ops->FlurNeuanlage(); },
         [](Env& e) { return e.dm->FLUR_TT; }, "10001"},
        {"new owner", "Besitzer", "IDBesitzer", "IDBesitzer", [](Env& e) { e.ops->EigentuemerNeuanlage(); },
         [](Env& e) { return e.dm->BESITZER_TT; }, "10001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        env.start();
        db::Table& t = *c.dataset(env);
        takeKeyBeforePost(env, t, c.field, c.key);
        EXPECT_THROW(c.command(env), db::Error);
        ASSERT_EQ(t.state(), db::DatasetState::Insert);
        t.fieldByName(QString::fromLatin1(c.field)).onValidate = nullptr;

        // The next command drops the refused row, says why once, and does its work.
        env.dialogs.clear();
        ASSERT_NO_THROW(c.command(env));
        EXPECT_EQ(t.state(), db::DatasetState::Browse);
        EXPECT_EQ(str(t, c.key), c.secondKey);
        ASSERT_EQ(env.dialogs.shown.size(), 1u);
        EXPECT_FALSE(env.dialogs.shown[0].text.isEmpty());
        // The key column is quoted in the filter. The count of 1 shows that the second row was
        // really posted.
        EXPECT_EQ(env.count(c.table, QStringLiteral("\"%1\"='%2'").arg(c.key, c.secondKey)), 1);
        // A third command meets no refusal at all.
        env.dialogs.clear();
        ASSERT_NO_THROW(c.command(env));
        EXPECT_TRUE(env.dialogs.shown.empty());
    }

    // A delete after a refused post stops: the row under the cursor is not the one meant.
    Env env;
    env.keys("Flur", "IDFlur", {"10000"});
    env.start();
    takeKeyBeforePost(env, *env.dm->FLUR_TT, "Preis", "IDFlur");
    EXPECT_THROW(env.ops->FlurNeuanlage(), db::Error);
    env.dm->FLUR_TT->fieldByName("Preis").onValidate = nullptr;
    env.dialogs.clear();
    env.dialogs.answer(true);
    env.ops->FlurLoeschen();
    EXPECT_EQ(env.dm->FLUR_TT->state(), db::DatasetState::Browse);
    EXPECT_EQ(env.count("Flur", "IDFlur='10000'"), 1) << "nothing deleted";
}

// ---- cooperatives ---------------------------------------------------------------------------

TEST(RecordOps, NewCooperative)
{
    struct Case {
        QVariant answer;      // null: cancelled
        QStringList texts;    // shown after the input box
        QStringList keys;     // cooperatives afterwards
    };
    const Case cases[] = {
        {QVariant(), {}, {"7"}},
        {QString(""), {"Bitte vergeben Sie eine eindeutige Jagd-Nr"}, {"7"}},
        {QString("  "), {"Bitte vergeben Sie eine eindeutige Jagd-Nr"}, {"7"}},
        {QString("7"), {"Jagd-Nr bereits vergeben !"}, {"7"}},
        {QString("7 "), {"Jagd-Nr bereits vergeben !"}, {"7"}},
        {QString("8"), {}, {"7", "8"}},
        // Cut to the column it would equal another number: refused instead.
        {QString("12345678901"), {"Die Jagd-Nr darf höchstens 10 Zeichen lang sein !"}, {"7"}},
        {QString("1234567890"), {}, {"7", "1234567890"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toString().toStdString());
        Env env;
        env.keys("Jagd", "IDJagd", {"7"});
        env.start();
        env.dialogs.answer(c.answer);
        env.ops->LMDSpeedButton16Click();
        // The first dialog shown is always the input box with its caption and prompt.
        ASSERT_GE(env.dialogs.shown.size(), 1u);
        EXPECT_EQ(env.dialogs.shown[0].kind, Kind::Input);
        EXPECT_EQ(env.dialogs.shown[0].caption, "Neuanlage");
        EXPECT_EQ(env.dialogs.shown[0].text, "Vergeben Sie eine Jagd-Nr.:");
        // mid(1) skips the input box, leaving only the messages shown after it.
        EXPECT_EQ(env.dialogs.texts().mid(1), c.texts);
        EXPECT_EQ(env.column("Jagd", "IDJagd"), c.keys);
        // On success the new cooperative is the current row, the table is on its JagdNr index and
        // Eigenjagd is stored as 0.
        if (c.keys.size() == 2) {
            EXPECT_EQ(str(*env.dm->JAGD_TT, "IDJagd"), c.keys[1]);
            EXPECT_EQ(env.dm->JAGD_TT->indexName().toUpper(), "JAGDNR");
            EXPECT_EQ(env.column("Jagd", "Eigenjagd", QStringLiteral("IDJagd='%1'").arg(c.keys[1])), QStringList{"0"});
        }
    }
}

// A post of the cooperative runs the lease computation only when RecalcNeeded is "J". It resets
// the flag to "N" either way. When it runs, Gesamtflaeche becomes the one parcel's 10000 and that
// parcel's PreisGesamt becomes 10.
TEST(RecordOps, CooperativePostRunsLeaseComputationWhenAsked)
{
    for (const bool recalc : {false, true}) {
        Env env;
        {
            data::RowWriter j(env.conn(), env.conn().tableDef("Jagd"));
            j.setText("IDJagd", "7");
            j.setMoney("PreisA", M("10"));
            j.insert();
            data::RowWriter f(env.conn(), env.conn().tableDef("Flur"));
            f.setText("IDFlur", "10000");
            f.setText("IDJagd", "7");
            f.setFloat("FlurGroesse", 10000);
            f.setText("Preis", "A");
            f.setBool("Pachtberechtigt", true);
            f.insert();
        }
        env.start();
        records::globals().RecalcNeeded = recalc ? "J" : "N";
        db::Table& jagd = *env.dm->JAGD_TT;
        jagd.edit();
        jagd.fieldByName("Name").setAsString("Feld");
        jagd.post();
        EXPECT_EQ(records::globals().RecalcNeeded, "N");
        EXPECT_EQ(env.column("Jagd", "Gesamtflaeche"), QStringList{recalc ? "10000" : "<null>"});
        EXPECT_EQ(env.column("Flur", "PreisGesamt"), QStringList{recalc ? QString::number(M("10").raw) : "<null>"});
    }
}

// ---- events and copying ---------------------------------------------------------------------

TEST(RecordOps, NewRecordDefaultsAndStaleFlags)
{
    Env env;
    env.keys("Flur", "IDFlur", {"10000"});
    env.links({{"10001", "10000", true}});
    env.conn().exec(QStringLiteral("UPDATE Stamm SET Buchungsperiode='2013'"));
    env.start();

    // Each append is cancelled after the check, so no default row is written.
    db::Table& nutz = *env.dm->NutzArt_tt;
    nutz.append();
    EXPECT_TRUE(nutz.fieldByName("Pacht").asBoolean());
    EXPECT_TRUE(nutz.fieldByName("Jagd").asBoolean());
    nutz.cancel();
    db::Table& owners = *env.dm->BESITZER_TT;
    owners.append();
    EXPECT_FALSE(owners.fieldByName("Master").isNull());
    EXPECT_FALSE(owners.fieldByName("Master").asBoolean());
    owners.cancel();
    db::Table& b = *env.dm->Buchung_tt;
    b.append();
    EXPECT_EQ(str(b, "Periode"), "2013");
    b.cancel();

    // The same rule is checked for all three tables, each starting with the flag at "N".
    for (db::Table* t : {env.dm->FLUR_TT, env.dm->FLURBESITZER_TT, env.dm->FlurEigentuemer_tt}) {
        SCOPED_TRACE(t->objectName().toStdString());
        records::globals().OwnerParcelListStale = "N";
        t->first();
        t->edit();
        t->fieldByName("IDBesitzer").setAsString("10009");
        t->post();
        EXPECT_EQ(records::globals().OwnerParcelListStale, "J");
    }

    // Gone with the operations object.
    env.ops.reset();
    records::globals().OwnerParcelListStale = "N";
    env.dm->FLUR_TT->edit();
    env.dm->FLUR_TT->fieldByName("Gemarkung").setAsString("X");
    env.dm->FLUR_TT->post();
    EXPECT_EQ(records::globals().OwnerParcelListStale, "N");
}

// CopyRecord leaves out the first field of the source. It copies fields of the same type as values
// and goes through the text form when the types differ. A lookup field of the target is never
// written, and an auto counter is filled by the target itself on post.
TEST(RecordOps, CopyRecordFieldByField)
{
    Env env;
    {
        data::RowWriter f(env.conn(), env.conn().tableDef("Flur"));
        f.setText("IDFlur", "10000");
        f.setText("IDJagd", "7");
        f.setMoney("PreisHA", M("12.3456"));
        f.setFloat("EnklaveNr", 2.5);
        f.setBool("ALB", true);
        f.setDate("ALBDatum", QDate(2011, 5, 4));
        // 50 characters into the target's 40-character text field, so only the first 40 arrive.
        f.setText("Hinweis", QString(50, QLatin1Char('h')));
        f.setText("IDBesitzer", "10009");
        f.insert();
        data::RowWriter o(env.conn(), env.conn().tableDef("Besitzer"));
        o.setText("IDBesitzer", "10001");
        o.setFloat("Konto", 123456789);
        o.setFloat("Blz", 37050198);
        o.setText("Name", "Meier");
        o.insert();
    }
    env.links({{"10001", "10000", true}});
    // Fills Eigentuemer and IDJagd on the link row, so the copy into Flur has values for both.
    env.conn().exec(QStringLiteral("UPDATE FlurBesitzer SET Eigentuemer='Meier', IDJagd='8'"));
    env.start();

    // Same types: values; memo into text 40: the text; the counter is the target's own.
    db::Table& flur = *env.dm->FLUR_TT;
    db::Table& prot = *env.dm->Protokoll_tt;
    prot.append();
    RecordOperations::CopyRecord(flur, prot);
    EXPECT_EQ(prot.state(), db::DatasetState::Insert);
    EXPECT_EQ(str(prot, "IDFlur"), "");  // the first field is left out
    EXPECT_EQ(str(prot, "IDJagd"), "7");
    EXPECT_EQ(prot.fieldByName("PreisHA").asMoney(), M("12.3456"));
    EXPECT_EQ(prot.fieldByName("EnklaveNr").asFloat(), 2.5);
    EXPECT_TRUE(prot.fieldByName("ALB").asBoolean());
    EXPECT_EQ(str(prot, "Hinweis"), QString(40, QLatin1Char('h')));
    prot.post();
    // The counter was not copied but given by the table on post, so it is no longer 0.
    EXPECT_NE(prot.fieldByName("Zaehler").asInteger(), 0);

    // Different types go through the text form; a lookup field of the target is left alone.
    db::Table& jagd = *env.dm->JAGD_TT;
    jagd.append();
    RecordOperations::CopyRecord(*env.dm->BESITZER_TT, jagd);
    EXPECT_EQ(str(jagd, "Konto"), "123456789");
    EXPECT_EQ(jagd.fieldByName("Blz").asFloat(), 37050198.0);
    EXPECT_EQ(str(jagd, "Name"), "Meier");
    EXPECT_EQ(str(jagd, "IDJagd"), "");
    jagd.cancel();

    flur.edit();
    RecordOperations::CopyRecord(*env.dm->FLURBESITZER_TT, flur);
    // IDBesitzer is the first field of the link table and is skipped. The parcel keeps its own
    // 10009.
    EXPECT_EQ(str(flur, "IDBesitzer"), "10009");  // first field of the source
    EXPECT_EQ(str(flur, "IDJagd"), "8");
    EXPECT_EQ(str(flur, "Eigentuemer"), "");       // lookup: not written
    flur.cancel();
}

} // namespace
