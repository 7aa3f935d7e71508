// Choice of cooperatives, the working tables and their totals.
#include "env.h"

#include "records/globals.h"

#include <gtest/gtest.h>

using assembly_test::Env;

// The cases show how addressLines fills its five lines. A Zusatz takes the third line and pushes
// the street and the place down one, so without it the fifth line is empty. The name line is
// Vorname, a blank and Name, cut to 50 characters. Place is Plz, a blank and Ort, so empty Plz and
// Ort still give " ".
TEST(AssemblyAddress, LinesByRule)
{
    // The member is called name_ because name already holds the label that SCOPED_TRACE prints for
    // the case.
    struct Case {
        const char* name;
        QString anrede, vorname, name_, zusatz, strasse, plz, ort;
        QStringList lines;
    };
    // 25 + 1 blank + 25 makes 51 characters, one more than the name line holds, so the last 'N' is
    // the one cut.
    const QString v25(25, 'V'), n25(25, 'N');
    // In the blank-Vorname case, " " is joined with a blank to "Au", which gives "  Au" with two
    // leading blanks: only an empty Vorname drops the separator.
    const Case cases[] = {
        {"four lines without Zusatz", "Frau", "Anna", "Meier", "", "Weg 1", "01067", "Dresden",
         {"Frau", "Anna Meier", "Weg 1", "01067 Dresden", ""}},
        {"Zusatz is the third of five", "Frau", "Anna", "Meier", "c/o Amt", "Weg 1", "01067", "Dresden",
         {"Frau", "Anna Meier", "c/o Amt", "Weg 1", "01067 Dresden"}},
        {"no Vorname: no leading blank", "", "", "Gemeinde Au", "", "Markt 3", "12345", "Au",
         {"", "Gemeinde Au", "Markt 3", "12345 Au", ""}},
        {"blank Vorname is not empty", "", " ", "Au", "", "", "", "", {"", "  Au", "", " ", ""}},
        {"51 characters cut to 50", "", v25, n25, "", "", "", "", {"", (v25 + " " + n25).left(50), "", " ", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const assembly::AddressLines a =
            assembly::addressLines(c.anrede, c.vorname, c.name_, c.zusatz, c.strasse, c.plz, c.ort);
        // All five lines are compared, empty ones too, and the message names each as Adresse1 to
        // Adresse5, the columns they later fill.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(a.lines[i], c.lines[i]) << "Adresse" << i + 1;
    }
    // vornameName itself does not cut: it returns all 51 characters, and the limit of 50 is
    // applied only when addressLines builds the line.
    EXPECT_EQ(assembly::vornameName(v25, n25).size(), 51);
    // An empty Vorname gives the Name alone, with no leading blank.
    EXPECT_EQ(assembly::vornameName("", "Au"), "Au");
}

// After a prepared run for cooperative 101, this checks the parcel rows, the per-owner summary
// rows and the totals written into the settings record.
TEST(AssemblyPreparation, RowsOwnersAndTotals)
{
    Env e;
    // standardPrepared loads the standard data, chooses the given keys and runs the preparation.
    // The assertion stops the test if any step reports failure.
    ASSERT_TRUE(e.standardPrepared({"101"}));
    // Exactly one question is asked: the warning that existing assembly data is overwritten.
    EXPECT_EQ(e.dialogs.texts(ui::ScriptedDialogs::Kind::Question),
              QStringList{"Eventuell vorhandene Versammlungsdaten werden überschrieben ! Weiter ? \n\r\n\r"
                          "Bitte etwas Geduld ....."});
    // Lease-entitled parcels of 101 only, with their own keys and cooperative.
    EXPECT_EQ(e.rows("SELECT IDFlur, IDJagd, IDBesitzer, Anwesend FROM versammlung ORDER BY IDFlur"),
              QStringList({"20001|101|10001|0", "20002|101|10001|0", "20003|101|10001|0", "20005|101|10002|0",
                           "20006|101|10003|0", "20007|101|10004|0", "20008|101|99999|0", "20009|101||0",
                           "20010|101||0"}));
    // One row per owner key, the empty key included and counted.
    EXPECT_EQ(e.rows("SELECT IDBesitzer, AnzahlFlur, FlurGesamt, VornameName, Name FROM BesitzerBrief "
                     "ORDER BY IDBesitzer"),
              QStringList({"|2|75.0||", "10001|3|3500.0|Anna Meier|Meier", "10002|1|700.0|Karl Huber|Huber",
                           "10003|1|300.0|Gemeinde Au|Gemeinde Au",
                           "10004|1|200.0|" + QString(25, 'V') + " " + QString(25, 'N') + "|" + QString(25, 'N'),
                           "99999|1|100.0||"}));
    // The total area, 5375, is larger than the lease-entitled sum below, so it also counts area
    // from outside the entitled rows.
    EXPECT_EQ(e.stamm("VersFlaecheQM"), 5375);
    // The hectare figure is the square metres divided by 10000: 5375 / 10000 = 0.5375.
    EXPECT_EQ(e.stamm("VersFlaecheHA"), 0.5375);
    // This equals the sum of the FlurGesamt column above: 75 + 3500 + 700 + 300 + 200 + 100 =
    // 4875.
    EXPECT_EQ(e.stamm("VersPachtberechtigt"), 4875);
    EXPECT_EQ(e.stamm("VersJagdbar"), 1500);
    // There are six summary rows, and the row with the empty owner key counts as one owner.
    EXPECT_EQ(e.stamm("VerAnzahlEigentuemer"), 6);
    // A fresh run leaves every attendance, area-present and vote total at zero.
    for (const char* f : {"VersEigentuemerA", "VerFlaecheA", "VerFlaecheAP", "VerEigentuemerAP", "VersJaAnzahl",
                          "VerJaProzent"})
        EXPECT_EQ(e.stamm(f), 0) << f;
    // A completed run sets the cancelled flag to "N". The refused and cancelled cases below expect
    // it to keep the value "J" instead.
    EXPECT_EQ(records::globals().AssemblySelectionCancelled, "N");
    // The selection's marks: 101 chosen, the rest not.
    EXPECT_EQ(e.rows("SELECT IDJagd FROM Jagd WHERE DTA = 'J'"), QStringList{"101"});
}

// Each parcel row carries its owner's five address lines and an Eigentuemer of the form "Name,
// Vorname". Without a Vorname the comma is left out, and a key with no owner record leaves all six
// fields empty.
TEST(AssemblyPreparation, AddressLinesAndNamesOfRows)
{
    Env e;
    ASSERT_TRUE(e.standardPrepared({"101"}));
    struct Case { const char* name; const char* idFlur; QString row; };
    const Case cases[] = {
        {"without Zusatz", "20001", "Frau|Anna Meier|Weg 1|01067 Dresden||Meier, Anna"},
        {"with Zusatz", "20005", "Herrn|Karl Huber|c/o Amt|Platz 2|80331 München|Huber, Karl"},
        {"no Vorname", "20006", "|Gemeinde Au|Markt 3|12345 Au||Gemeinde Au"},
        {"Adresse2 cut to 50", "20007", "|" + (QString(25, 'V') + " " + QString(25, 'N')).left(50) + "|| ||" +
                                             QString(25, 'N') + ", " + QString(25, 'V')},
        {"unknown owner: no lines", "20008", "|||||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value helper joins the selected columns with '|', so each expected string lists
        // Adresse1 to Adresse5 and then Eigentuemer.
        EXPECT_EQ(e.value(QStringLiteral("SELECT Adresse1, Adresse2, Adresse3, Adresse4, Adresse5, Eigentuemer "
                                         "FROM versammlung WHERE IDFlur = '%1'").arg(c.idFlur)),
                  c.row);
    }
}

// Cooperative keys are compared as whole literal values. "1*" picks only the cooperative whose key
// really is "1*", a key with a double quote still matches its own parcels, and two keys give the
// union of their parcels.
TEST(AssemblyPreparation, KeysAreMatchedExactly)
{
    struct Case { const char* name; QStringList keys; QStringList parcels; };
    const Case cases[] = {
        {"star is no prefix", {"1*"}, {"20012"}},
        {"double quote in a key", {"10\"2"}, {"20013"}},
        {"two cooperatives, a third left out", {"102", "1*"}, {"20011", "20012"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh Env, so the rows of one selection cannot show up in the next.
        Env e;
        ASSERT_TRUE(e.standardPrepared(c.keys));
        EXPECT_EQ(e.rows("SELECT IDFlur FROM versammlung ORDER BY IDFlur"), c.parcels);
    }
}

// Cooperative 103 has no lease-entitled parcels: both working tables stay empty and no owner is
// counted. The total area is still written, and 123456 / 10000 gives 12.3456 hectares.
TEST(AssemblyPreparation, NoEntitledParcelsAndFullQuotient)
{
    Env e;
    ASSERT_TRUE(e.standardPrepared({"103"}));
    EXPECT_EQ(e.rows("SELECT COUNT(*) FROM versammlung"), QStringList{"0"});
    EXPECT_EQ(e.rows("SELECT COUNT(*) FROM BesitzerBrief"), QStringList{"0"});
    EXPECT_EQ(e.stamm("VersFlaecheQM"), 123456);
    // The quotient is compared within floating-point tolerance rather than for exact equality.
    EXPECT_DOUBLE_EQ(e.stamm("VersFlaecheHA"), 12.3456);
    EXPECT_EQ(e.stamm("VerAnzahlEigentuemer"), 0);
}

// Each case ends with Uebernehmen refusing: once because nothing is chosen and once because the
// question is answered with no. The expected outcome is that no byte of the database and no global
// flag changes.
TEST(AssemblyPreparation, RefusedOrCancelledChangesNothing)
{
    struct Case { const char* name; bool choose; bool answer; QString text; };
    const Case cases[] = {
        {"nothing chosen", false, true, "Bitte treffen Sie eine Auswahl !"},
        {"answer Nein", true, false,
         "Eventuell vorhandene Versammlungsdaten werden überschrieben ! Weiter ? \n\r\n\rBitte etwas Geduld ....."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env e;
        ASSERT_TRUE(e.standardPrepared({"101"}));
        assembly::Assembly& a = *e.a;
        // The presence, vote and count, together with the flag set to "J", put state in place that
        // a run would reset, so any write would change the hash or the flag.
        a.setPresent("10001", true);
        a.setVote("10001", "Ja");
        a.countVotes();
        records::globals().AssemblySelectionCancelled = "J";
        a.resetSelection();
        if (c.choose) {
            ASSERT_TRUE(a.takeCooperative("102"));
        }
        // The hash is taken after the choice, because taking a cooperative writes its marks to the
        // database (see the FailureKeepsTheOldAssembly test).
        const QByteArray before = e.hash();
        e.dialogs.clear();
        e.dialogs.answer(c.answer);
        EXPECT_FALSE(a.Uebernehmen());
        EXPECT_EQ(e.dialogs.last(), c.text);
        EXPECT_EQ(e.hash(), before);
        EXPECT_EQ(records::globals().AssemblySelectionCancelled, "J");
    }
}

// A second run on the same selection clears the proxy, presence and vote left by the first, resets
// the totals built from them and rebuilds the owner count.
TEST(AssemblyPreparation, SecondRunReplacesEverything)
{
    Env e;
    ASSERT_TRUE(e.standardPrepared({"101"}));
    assembly::Assembly& a = *e.a;
    ASSERT_TRUE(a.setProxy("10001", "Hans Vogt", "liegt vor"));
    ASSERT_TRUE(a.setPresent("10001", true));
    ASSERT_TRUE(a.setVote("10001", "Ja"));
    a.countVotes();
    // prepare reruns the preparation on an Env that is already open, without loading the standard
    // data again.
    ASSERT_TRUE(e.prepare({"101"}));
    EXPECT_EQ(e.rows("SELECT COUNT(*) FROM versammlung WHERE Anwesend OR Vertreter <> '' OR Stimme <> ''"),
              QStringList{"0"});
    EXPECT_EQ(e.rows("SELECT COUNT(*) FROM BesitzerBrief WHERE Anwesend OR Stimme <> ''"), QStringList{"0"});
    EXPECT_EQ(e.stamm("VersEigentuemerA"), 0);
    EXPECT_EQ(e.stamm("VersJaAnzahl"), 0);
    EXPECT_EQ(e.stamm("VerAnzahlEigentuemer"), 6);
}

// A run that throws part-way must leave the database exactly as it was before the run, with the
// previous assembly's rows in place.
TEST(AssemblyPreparation, FailureKeepsTheOldAssembly)
{
    Env e;
    ASSERT_TRUE(e.standardPrepared({"101"}));
    assembly::Assembly& a = *e.a;
    ASSERT_TRUE(a.setPresent("10002", true));
    // Without a settings record the run fails after the parcel rows were replaced.
    e.conn().exec("DELETE FROM Stamm");
    const QByteArray before = e.hash();
    a.resetSelection();
    ASSERT_TRUE(a.takeCooperative("102"));
    // Taking 102 changes the hash, so the later comparison is against the state after the choice,
    // not the state before it.
    const QByteArray chosen = e.hash();
    EXPECT_NE(before, chosen);
    e.dialogs.answerYes();
    EXPECT_THROW(a.Uebernehmen(), db::Error);
    // After the exception the hash equals the chosen state. The rows replaced before the failure
    // were therefore restored.
    EXPECT_EQ(e.hash(), chosen);
    // Nine rows for 101, as after the first run, and none for 102.
    EXPECT_EQ(e.rows("SELECT COUNT(*) FROM versammlung WHERE IDJagd = '101'"), QStringList{"9"});
}

TEST(AssemblyPreparation, StoredValuesAsTheFieldsStoreThem)
{
    Env e;
    // The database is opened but not prepared, so the update lands before the first run reads the
    // parcel.
    e.standard();
    e.open();
    // Values another program may have stored: the parcel row holds them as its fields store
    // them (text cut to the column, money to ten-thousandths, the date without its time).
    e.conn().exec("UPDATE Flur SET Gemarkung = 'Großenwörden an der Oste', PreisHA = 12.345678, "
                  "ALBDatum = '2024-03-01 00:00:00', Jagdbar = 'J' WHERE IDFlur = '20001'");
    ASSERT_TRUE(e.prepare({"101"}));
    EXPECT_EQ(e.value("SELECT Gemarkung, PreisHA, typeof(PreisHA), ALBDatum, Jagdbar FROM versammlung "
                      "WHERE IDFlur = '20001'"),
              "Großenwörden an der |123457|integer|2024-03-01|1");
}

// An unreadable value in a parcel or owner that feeds a row throws db::Error. The message names
// the table, the column, the key and the value, and the hash stays unchanged.
TEST(AssemblyPreparation, ValueAFieldCannotHoldChangesNothing)
{
    struct Case { const char* name; const char* sql; QString error; };
    const Case cases[] = {
        {"parcel of a row", "UPDATE Flur SET PreisHA = 'kaputt' WHERE IDFlur = '20002'",
         "In der Tabelle „Flur“, Spalte „PreisHA“, Datensatz mit IDFlur 20002 steht der Wert „kaputt“. "
         "Er kann nicht als Betrag gelesen werden; bitte den Wert berichtigen."},
        {"owner of a row", "UPDATE Besitzer SET GebDatum = 'nie' WHERE IDBesitzer = '10002'",
         "In der Tabelle „Besitzer“, Spalte „GebDatum“, Datensatz mit IDBesitzer 10002 steht der Wert „nie“. "
         "Er kann nicht als Datum gelesen werden; bitte den Wert berichtigen."},
        {"parcel without a row: not read", "UPDATE Flur SET PreisHA = 'kaputt' WHERE IDFlur = '20004'", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env e;
        ASSERT_TRUE(e.standardPrepared({"101"}));
        assembly::Assembly& a = *e.a;
        e.conn().exec(c.sql);
        a.resetSelection();
        ASSERT_TRUE(a.takeCooperative("101"));
        // The hash is taken after taking 101, which writes the selection marks, so only the failed
        // run is compared against it.
        const QByteArray before = e.hash();
        e.dialogs.answerYes();
        if (c.error.isEmpty()) {
            EXPECT_TRUE(a.Uebernehmen());
            // A run that succeeds may change the database, so the hash check applies only to the
            // failing cases.
            continue;
        }
        try {
            a.Uebernehmen();
            ADD_FAILURE() << "no error";
        } catch (const db::Error& err) {
            EXPECT_EQ(err.message(), c.error);
        }
        EXPECT_EQ(e.hash(), before);
    }
}

// The selection list offers every cooperative after a reset. Taking one removes it from the list
// and adds it to chosenKeys, and only an exact key is accepted.
TEST(AssemblySelection, ResetAndTake)
{
    Env e;
    e.standard();
    assembly::Assembly& a = e.open();
    // These are stale marks left from an earlier selection. The reset must remove the DTAJagd row.
    e.conn().exec("UPDATE Jagd SET DTA = 'J' WHERE IDJagd = '102'");
    e.conn().exec("INSERT INTO DTAJagd (IDJagd, Name) VALUES ('102', 'alt')");
    a.resetSelection();
    EXPECT_EQ(e.rows("SELECT COUNT(*) FROM DTAJagd"), QStringList{"0"});
    // All five cooperatives are offered again after the reset.
    EXPECT_EQ(a.Jagd_tt->recordCount(), 5);
    EXPECT_TRUE(a.takeCooperative("101"));
    EXPECT_FALSE(a.takeCooperative("101")) << "only once per selection";
    EXPECT_FALSE(a.takeCooperative("1")) << "no prefix match";
    EXPECT_EQ(a.Jagd_tt->recordCount(), 4);
    EXPECT_EQ(a.chosenKeys(), QStringList{"101"});
    a.takeAllCooperatives();
    EXPECT_EQ(a.Jagd_tt->recordCount(), 0);
    // When the list is empty, takeCooperative without a key has nothing to take and returns false.
    EXPECT_FALSE(a.takeCooperative()) << "empty list";
    EXPECT_EQ(a.chosenKeys().size(), 5);
    // The main window's cooperative cursor was not used: no lease run was asked for.
    EXPECT_NE(records::globals().RecalcNeeded, "J");
}
