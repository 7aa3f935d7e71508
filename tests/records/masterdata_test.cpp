// The lists of the master-data window: key rules of new rows, the deletion guards and
// questions, the land-use synchronisation, the rebuild of the bank list and the posts on
// closing.
#include "listenv.h"

#include "db/dataset.h"
#include "records/masterdata.h"

using listenv::Env;
using records::MasterData;
using records::MasterList;

namespace {

// Returns the text of the named field at the dataset's current record; the tests use it to read
// the row that newRow has just made current.
QString str(db::Dataset& ds, const char* field)
{
    return ds.fieldByName(QString::fromLatin1(field)).asString();
}

} // namespace

// Each new payee gets the lowest free number from 10000 up. Keys below 10000 and keys that are not
// numbers are ignored.
TEST(MasterData, PayeeNumbers)
{
    struct Case {
        const char* name;
        QStringList present;
        QStringList want; // numbers of two payees added in a row
    };
    // In the case "gap in the middle", 10000 and 10002 exist, so the first new payee takes 10001
    // and the second skips the taken 10002 and gets 10003.
    const Case cases[] = {
        {"empty table", {}, {"10000", "10001"}},
        {"gap at the start", {"10001"}, {"10000", "10002"}},
        {"gap in the middle", {"10000", "10002"}, {"10001", "10003"}},
        {"keys below and beside", {"500", "abc", "10000"}, {"10001", "10002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        for (const QString& k : c.present)
            env.row("Empf", {{"EmpfNr", k}});
        env.start();
        MasterData md(*env.dm);
        md.newRow(MasterList::Empfaenger);
        // newRow leaves the new row current in EMPF_tt, which is why its EmpfNr is read from
        // there.
        EXPECT_EQ(str(*env.dm->EMPF_tt, "EmpfNr"), c.want[0]);
        md.newRow(MasterList::Empfaenger);
        EXPECT_EQ(str(*env.dm->EMPF_tt, "EmpfNr"), c.want[1]);
        // Both new rows are stored, not left pending.
        EXPECT_EQ(env.count("Empf"), c.present.size() + 2);
    }
}

TEST(MasterData, PayeeNumberFreedIsUsedAgain)
{
    Env env;
    env.start();
    MasterData md(*env.dm);
    md.newRow(MasterList::Empfaenger);
    md.newRow(MasterList::Empfaenger);
    // first() makes 10000 current, and deleteRow removes the current row, so 10000 is the number
    // freed.
    env.dm->EMPF_tt->first();
    ASSERT_EQ(str(*env.dm->EMPF_tt, "EmpfNr"), "10000");
    env.dialogs.answerYes();
    EXPECT_TRUE(md.deleteRow(MasterList::Empfaenger));
    md.newRow(MasterList::Empfaenger);
    EXPECT_EQ(str(*env.dm->EMPF_tt, "EmpfNr"), "10000");
}

// New budget lines and categories take their number from their Zaehler column. A new land-use type
// is posted at once with an empty ArtNr and both flags set. Banks, locations and postcodes simply
// gain one row, and no new row asks anything.
TEST(MasterData, NewRowsOfTheOtherLists)
{
    Env env;
    env.start();
    MasterData md(*env.dm);
    md.newRow(MasterList::Haushaltsstellen);
    md.newRow(MasterList::Haushaltsstellen);
    // Each budget line's number equals its Zaehler value, row by row.
    EXPECT_EQ(env.column("Oberkat", "OberKategorieNr"), env.column("Oberkat", "Zaehler"));
    md.newRow(MasterList::Kategorien);
    EXPECT_EQ(env.column("Kategori", "KategorieNr"), env.column("Kategori", "Zaehler"));
    EXPECT_FALSE(env.column("Kategori", "KategorieNr").first().isEmpty());

    md.newRow(MasterList::Nutzungsarten);
    db::Table& nutzart = *env.dm->NutzArt_tt;
    // The new land-use row is already posted, not left in insert.
    EXPECT_EQ(nutzart.state(), db::DatasetState::Browse);
    EXPECT_EQ(str(nutzart, "ArtNr"), "");
    EXPECT_TRUE(nutzart.fieldByName("Jagd").asBoolean());
    EXPECT_TRUE(nutzart.fieldByName("Pacht").asBoolean());

    for (MasterList l : {MasterList::Banken, MasterList::Lagen, MasterList::Postleitzahlen}) {
        md.newRow(l);
        EXPECT_EQ(env.count(MasterData::tableName(l)), 1) << MasterData::tableName(l).toStdString();
    }
    EXPECT_TRUE(env.dialogs.shown.empty());
}

TEST(MasterData, DeletionGuardsAndQuestions)
{
    struct Case {
        const char* name;
        MasterList list;
        std::function<void(Env&)> seed;
        std::vector<bool> answers;
        bool deleted;
        QStringList texts;
    };
    const QString bankRefused = "Bankverbindung ist noch einem Eigentümer zugeordnet. Löschen daher nicht möglich !";
    const QString payeeRefused = "Diesem Empfänger sind noch Buchungsdaten zugeordnet. Löschen daher nicht möglich !";
    const QString budgetRefused = "Dieser Haushaltsstelle sind noch Buchungsdaten zugeordnet. Löschen daher nicht möglich !";
    // Answers are queued in order before deleteRow. deleted is the expected result, and texts
    // lists every message shown, in order.
    const Case cases[] = {
        {"bank used by an owner", MasterList::Banken,
         [](Env& e) {
             // Codes are doubles so that Env::row writes them with setFloat. An owner whose Blz
             // equals a bank's BLZ marks that bank as used.
             e.row("Bank", {{"BLZ", 37050198.0}, {"Bank", "Sparkasse"}});
             e.row("Besitzer", {{"IDBesitzer", "10000"}, {"Blz", 37050198.0}});
         },
         {}, false, {bankRefused}},
        {"bank unused, Yes", MasterList::Banken,
         [](Env& e) { e.row("Bank", {{"BLZ", 37050198.0}}); }, {true}, true,
         {"Bankverbindung wirklich löschen ?"}},
        {"bank unused, No", MasterList::Banken,
         [](Env& e) { e.row("Bank", {{"BLZ", 37050198.0}}); }, {false}, false,
         {"Bankverbindung wirklich löschen ?"}},
        {"bank code 0: no question", MasterList::Banken,
         [](Env& e) {
             // Code 0 is deleted without a usage check or a question, even though an owner also
             // has Blz 0.
             e.row("Bank", {{"BLZ", 0.0}});
             e.row("Besitzer", {{"IDBesitzer", "10000"}, {"Blz", 0.0}});
         },
         {}, true, {}},
        {"bank without code: no question", MasterList::Banken,
         [](Env& e) { e.row("Bank", {{"Bank", "leer"}}); }, {}, true, {}},
        {"payee with bookings", MasterList::Empfaenger,
         [](Env& e) {
             e.row("Empf", {{"EmpfNr", "10000"}});
             e.row("Buchung", {{"BuchungsNr", "10000"}, {"Empfaenger", "10000"}});
         },
         {}, false, {payeeRefused}},
        {"payee without bookings", MasterList::Empfaenger,
         [](Env& e) {
             e.row("Empf", {{"EmpfNr", "10000"}});
             e.row("Buchung", {{"BuchungsNr", "10000"}, {"Empfaenger", "10001"}});
         },
         {true}, true, {"Buchungsempfänger wirklich löschen ?"}},
        {"budget line with bookings", MasterList::Haushaltsstellen,
         [](Env& e) {
             e.row("Oberkat", {{"OberKategorieNr", "3"}});
             e.row("Buchung", {{"BuchungsNr", "10000"}, {"OberKatergorieNr", "3"}});
         },
         {}, false, {budgetRefused}},
        {"budget line with categories", MasterList::Haushaltsstellen,
         [](Env& e) {
             e.row("Oberkat", {{"OberKategorieNr", "3"}});
             // A category below the budget line blocks deletion with the same text as bookings do.
             e.row("Kategori", {{"KategorieNr", "1"}, {"OberKategorieNr", "3"}});
         },
         {}, false, {budgetRefused}},
        {"budget line unused", MasterList::Haushaltsstellen,
         [](Env& e) { e.row("Oberkat", {{"OberKategorieNr", "3"}}); }, {true}, true,
         {"Haushaltsstelle wirklich löschen ?"}},
        {"category", MasterList::Kategorien, [](Env& e) { e.row("Kategori", {{"KategorieNr", "1"}}); },
         {true}, true, {"Kategorie wirklich löschen ?"}},
        {"land-use type", MasterList::Nutzungsarten, [](Env& e) { e.row("Nutzart", {{"ArtNr", "1"}}); },
         {true}, true, {"Nutzungsart wirklich löschen ?"}},
        {"location", MasterList::Lagen, [](Env& e) { e.row("Lage", {{"LageNr", "1"}}); }, {true}, true,
         {"Lagebezeichnung wirklich löschen ?"}},
        {"postcode, No", MasterList::Postleitzahlen, [](Env& e) { e.row("plz", {{"PLZ", "37073"}}); },
         {false}, false, {"PLZ und Ort wirklich löschen ?"}},
        {"empty list", MasterList::Lagen, [](Env&) {}, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        c.seed(env);
        env.start();
        const QString table = MasterData::tableName(c.list);
        const int before = env.count(table);
        for (bool a : c.answers)
            a ? env.dialogs.answerYes() : env.dialogs.answerNo();
        MasterData md(*env.dm);
        EXPECT_EQ(md.deleteRow(c.list), c.deleted);
        // The row count drops by one exactly when deleteRow reports a deletion. The empty list
        // reports false and shows nothing.
        EXPECT_EQ(env.count(table), before - (c.deleted ? 1 : 0));
        EXPECT_EQ(env.texts(), c.texts);
        EXPECT_EQ(env.dialogs.unanswered, 0);
    }
}

// Synchronising land use sets each parcel's Jagdbar and Pachtberechtigt from its land-use type,
// but only after two Yes answers. Parcels without a land use or with an unknown type keep their
// flags.
TEST(MasterData, LandUseSynchronisation)
{
    struct Parcel {
        const char* id;
        const char* nutzart;
        bool jagdbar, pacht;
    };
    struct Case {
        const char* name;
        std::vector<bool> answers;
        // expected flags of the parcels below, "JP" letters for true
        QStringList want;
        QStringList texts;
    };
    // Types: "A" huntable only; "" (as "Neu" leaves it) not huntable; "D" twice.
    auto seed = [](Env& e) {
        e.row("Nutzart", {{"ArtNr", "A"}, {"Jagd", true}, {"Pacht", false}});
        e.row("Nutzart", {{"ArtNr", ""}, {"Jagd", false}, {"Pacht", false}});
        e.row("Nutzart", {{"ArtNr", "D"}, {"Jagd", false}, {"Pacht", true}});
        // ArtNr D appears twice; parcel 4 takes the flags of the first D row, not huntable and
        // lease-entitled.
        e.row("Nutzart", {{"ArtNr", "D"}, {"Jagd", true}, {"Pacht", false}});
        const Parcel parcels[] = {
            {"1", "A", false, true},  // becomes huntable, not lease-entitled
            {"2", "", true, true},    // no land use: kept beside the empty number
            {"3", "X", false, false}, // unknown type: kept
            {"4", "D", false, false}, // first of the two "D"
        };
        for (const Parcel& p : parcels)
            e.row("Flur", {{"IDFlur", p.id}, {"Nutzart", p.nutzart}, {"Jagdbar", p.jagdbar}, {"Pachtberechtigt", p.pacht}});
    };
    const QString q1 = "Wenn Sie diesen Abgleich starten, wird die Jagd- bzw. Pachtberechtigung aller Flurstücke mit "
                       "Nutzungsart, entsprechend der Nutzungsartdefinition, abgeglichen ! Weiter ...";
    const QString q2 = "Sind Sie wirklich sicher ?";
    // These are the seeded flags: parcel 1 P, parcel 2 JP, parcels 3 and 4 none.
    const QStringList unchanged = {"P", "JP", "", ""};
    const Case cases[] = {
        {"Yes, Yes", {true, true}, {"J", "JP", "", "P"}, {q1, q2, "Abgleich durchgeführt "}},
        {"No at the first question", {false}, unchanged, {q1}},
        {"No at the second question", {true, false}, unchanged, {q1, q2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        seed(env);
        env.start();
        for (bool a : c.answers)
            a ? env.dialogs.answerYes() : env.dialogs.answerNo();
        MasterData md(*env.dm);
        // syncLandUse returns true only in the case that changed the flags, the one answered Yes
        // twice.
        EXPECT_EQ(md.syncLandUse(), c.want != unchanged);
        const QStringList j = env.column("Flur", "Jagdbar");
        const QStringList p = env.column("Flur", "Pachtberechtigt");
        QStringList got;
        for (int i = 0; i < j.size(); ++i)
            got << QString(j[i] == "1" ? "J" : "") + (p[i] == "1" ? "P" : "");
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(env.texts(), c.texts);
        // The main window's parcels show the result at once.
        env.dm->FLUR_TT->first();
        // Read through the open FLUR_TT after first(), parcel 1's Jagdbar must already match the
        // table, so that dataset was refreshed.
        EXPECT_EQ(env.dm->FLUR_TT->fieldByName("Jagdbar").asBoolean(), c.want[0] == "J");
    }
}

// The bank list is rebuilt from the bank code directory, ordered by code. An empty directory or a
// code that is not a number leaves the old list and explains why.
TEST(MasterData, BankRebuild)
{
    struct Case {
        const char* name;
        QList<QStringList> directory; // BLZ, NAME, BIC
        QStringList wantCodes;        // Bank.BLZ afterwards, in order
        bool done;
        QString text;
    };
    const Case cases[] = {
        {"duplicates kept, ordered by code",
         {{"37050198", "Sparkasse KölnBonn", "COLSDE33"}, {"10000000", "Bundesbank", "MARKDEF1100"},
          {"37050198", "Sparkasse KölnBonn Filiale", "COLSDE33"}},
         {"10000000", "37050198", "37050198"}, true, ""},
        {"empty directory keeps the banks", {}, {"1"}, false,
         "Das Bankleitzahlenverzeichnis ist leer. Die Bankverbindungen bleiben unverändert."},
        {"code that is no number: nothing changed", {{"10000000", "A", ""}, {"12A45678", "B", ""}}, {"1"}, false,
         "Die Bankleitzahl „12A45678“ im Bankleitzahlenverzeichnis ist keine Zahl. Die Bankverbindungen bleiben "
         "unverändert."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        env.row("Bank", {{"BLZ", 1.0}, {"Bank", "alt"}});
        for (const QStringList& r : c.directory)
            env.row("BLZ", {{"BLZ", r[0]}, {"NAME", r[1]}, {"BIC", r[2]}, {"KZHST", "1"}});
        env.start();
        MasterData md(*env.dm);
        // Only a full rebuild returns true; otherwise the old bank with code 1 stays as it was.
        EXPECT_EQ(md.rebuildBanks(), c.done);
        QStringList codes;
        for (const QString& v : env.column("Bank", "BLZ"))
            codes << QString::number(v.toDouble(), 'f', 0);
        EXPECT_EQ(codes, c.wantCodes);
        EXPECT_EQ(env.texts(), c.text.isEmpty() ? QStringList() : QStringList{c.text});
        // Bank_ds must stay attached, and Bank_tt must see as many rows as the table holds.
        EXPECT_TRUE(env.dm->Bank_ds->isAttached());
        EXPECT_EQ(env.dm->Bank_tt->recordCount(), c.wantCodes.size());
        if (c.done)
            EXPECT_EQ(env.column("Bank", "Bank").last(), "Sparkasse KölnBonn Filiale");
    }
}

// A refused post on closing returns false, reports the failing list and shows one message, and the
// edit is kept. The same call succeeds once the trigger is gone.
TEST(MasterData, RefusedPostOnClosingNamesItsPage)
{
    Env env;
    env.row("Lage", {{"LageNr", "1"}, {"Lage", "Am Bach"}});
    env.start();
    env.conn().exec("CREATE TRIGGER refuse BEFORE UPDATE ON \"Lage\" BEGIN SELECT RAISE(ABORT, 'gesperrt'); END");
    MasterData md(*env.dm);
    db::Table& lage = *env.dm->Lage_tt;
    lage.edit();
    lage.fieldByName("Lage").setAsString("Am Berg");
    // failed starts on a different list, so that writing Lagen into it can be seen.
    MasterList failed = MasterList::Haushaltsstellen;
    EXPECT_FALSE(md.postPending(&failed));
    EXPECT_EQ(failed, MasterList::Lagen);
    EXPECT_EQ(env.dialogs.shown.size(), 1u);
    // The edit stays open, so the second postPending writes the same typed value.
    EXPECT_TRUE(lage.isEditing());
    env.conn().exec("DROP TRIGGER refuse");
    EXPECT_TRUE(md.postPending(&failed));
    EXPECT_EQ(env.column("Lage", "Lage"), QStringList{"Am Berg"});
}
