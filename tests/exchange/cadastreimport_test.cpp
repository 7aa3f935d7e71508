// The cadastre import: owners, parcels and links taken from a cadastre folder, replacing or
// merging, with every refusal leaving both folders as they were.
#include "../records/fixture.h"
#include "cadastrefolder.h"

#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "exchange/cadastreimport.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/recordops.h"
#include "db/convert.h"
#include "ui/dialogs.h"
#include "../support/filelimit.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

namespace {

using testing_support::contentHash;
using testing_support::execSql;

using exchange_test::cadastreRows;
using exchange_test::cadastreValue;
using exchange_test::journalMode;
using exchange_test::fileHashes;
using exchange_test::makeCadastre;

// Builds one cadastre owner row as SQL; each value goes in as quoted literal text, and a default
// (invalid) date becomes NULL in GebDatum, so QDate(1950, 3, 3) gives '1950-03-03' and no date
// gives NULL.
QString owner(const QString& key, const QString& name, const QString& vorname, const QDate& geb = {},
              const QString& plz = QStringLiteral("12345"), const QString& ort = QStringLiteral("Dorf"))
{
    return QStringLiteral("INSERT INTO Besitzer(IDBesitzer, Name, Vorname, GebDatum, Plz, Ort) "
                          "VALUES('%1','%2','%3',%4,'%5','%6')")
        .arg(key, name, vorname, geb.isValid() ? QLatin1Char('\'') + geb.toString(Qt::ISODate) + QLatin1Char('\'') : QStringLiteral("NULL"),
             plz, ort);
}

// Builds one cadastre parcel row with cooperative '101', Flur '3', Flurstueck '17/1', use 'LW' and
// Lage 'Feld' fixed; the area goes in unquoted as a number, and an omitted LW is the empty text,
// not NULL.
QString parcelRow(const QString& kat, const QString& group, const QString& owner, int area,
                  const QString& district = QStringLiteral("G1"), const QString& lw = QString())
{
    // The arg calls run in steps: the first fills %1 to %3, .arg(area) then fills the lowest
    // placeholder left (%4), and the last call fills %5 and %6, so
    // parcelRow("K1","K1-100","20001",100) writes 'K1','K1-100','20001',100,'G1',…,''.
    return QStringLiteral("INSERT INTO ALBImport(KatasterNr, KatasterNrGroesse, IDEigentuemer, Groesse, "
                          "IDGemarkung, IDJagd, Flur, Flurstueck, IDNutzungsart, Lage, LW) "
                          "VALUES('%1','%2','%3',%4,'%5','101','3','17/1','LW','Feld','%6')")
        .arg(kat, group, owner)
        .arg(area)
        .arg(district, lw);
}

// Builds one owner line linking a cadastral number and its size group to an owner; the import
// turns the lines whose group has a parcel row into FlurBesitzer rows and counts the rest as
// skipped.
QString line(const QString& kat, const QString& group, const QString& owner)
{
    return QStringLiteral("INSERT INTO EigenFlur(KatasterNr, KatasterNrGroesse, IDEigentuemer) VALUES('%1','%2','%3')")
        .arg(kat, group, owner);
}

// District G1 named Wiesental: parcels with IDGemarkung 'G1' come out with that name, while an id
// with no district row (G9, Gx) is stored as it is.
const QString kDistrict = QStringLiteral("INSERT INTO Gemarkung(IDGemarkung, Gemarkung) VALUES('G1','Wiesental')");

// The data module of a data folder as the main window holds it, with the record rules.
struct Env {
    // Declared first, so it is destroyed last: the data module and record rules go before the
    // temporary data folder is removed.
    std::unique_ptr<QTemporaryDir> dir;
    records::DataModule dm;
    // Built only after dm is open and destroyed before dm, which it is constructed from.
    std::unique_ptr<records::RecordOperations> ops;
    // Scripted replies to the import's questions, taken in order, plus a record of the texts
    // shown; {true, true} passes both confirmations a Replace asks.
    std::unique_ptr<ui::ScriptedDialogs> dialogs = std::make_unique<ui::ScriptedDialogs>();

    // The data folder starts with demoParcels demo parcels, which a Replace must overwrite; the
    // record events and lease validators are installed so the import runs under the same rules the
    // main window has.
    explicit Env(int demoParcels = 0) : dir(testing_support::makeDataFolder(demoParcels))
    {
        dm.open(dir->path());
        ops = std::make_unique<records::RecordOperations>(dm);
        ops->installEvents();
        payout::installLeaseValidators(dm);
    }

    QString value(const QString& sql)
    {
        db::Statement st(dm.connection(), sql);
        return st.step() ? st.text(0) : QStringLiteral("<none>");
    }
    int count(const QString& table) { return value(QStringLiteral("SELECT count(*) FROM ") + table).toInt(); }
};

// A new importer each call, so nothing carries from one run to the next except what the two
// folders hold; setFolder and run may throw db::Error, which the refusal tests catch.
exchange::CadastreImportResult runImport(Env& env, const QString& folder, exchange::ImportMode mode)
{
    exchange::CadastreImport imp(env.dm);
    imp.setFolder(folder);
    return imp.run(mode);
}

TEST(CadastreImport, ReplaceTakesOwnersParcelsAndLinksWithOneMasterPerRow)
{
    // Twenty demo parcels are in the data folder beforehand, so the counts below prove they were
    // replaced, not added to.
    Env env(20);
    auto cad = makeCadastre({
        kDistrict,
        owner("20001", "Meier", "Anna", QDate(1950, 3, 3)),
        owner("20002", "Quast", "Bert"),
        owner("20003", "Özdemir", "Cem"),
        parcelRow("K1", "K1-100", "20001", 100),
        parcelRow("K2", "K2-200", "20002", 200, "G9", "7,1234567"),
        parcelRow("K3", "K3-300", "20003", 300),
        // Lines of two rows of one cadastral number interleave: each row keeps one master.
        line("K1", "K1-100", "20001"), line("K1", "K1-100", "20002"),
        line("K2", "K2-200", "20002"), line("K2", "K2-201", "20001"),
        line("K3", "K3-300", "20003"), line("K3", "K3-999", "20001"), line("K3", "K3-300", "20001"),
    });
    env.dialogs->answers = {true, true};

    const auto r = runImport(env, cad->path(), exchange::ImportMode::Replace);

    EXPECT_TRUE(r.done);
    EXPECT_EQ(env.dialogs->texts(),
              QStringList({QStringLiteral("Wenn Sie jetzt fortfahren, werden alle bisherigen Daten überschrieben. "
                                          "Trotzdem weiter ?"),
                           QStringLiteral("Sind Sie wirklich sicher ?")}));
    EXPECT_EQ(env.count("Besitzer"), 3);
    EXPECT_EQ(env.count("Flur"), 3);
    EXPECT_EQ(env.count("FlurBesitzer"), 5);
    // Two lines name groups without a parcel row (K2-201 and K3-999); the other five become the
    // five FlurBesitzer rows.
    EXPECT_EQ(r.skippedLines, 2);
    EXPECT_EQ(r.ownersRenumbered, 0);
    // New parcel keys are counted from 10000 in the order of the parcel rows: K1 gets 10000, K2
    // 10001, K3 10002.
    EXPECT_EQ(r.firstParcelKey, QStringLiteral("10000"));
    EXPECT_EQ(r.lastParcelKey, QStringLiteral("10002"));
    // The master of each parcel is the owner of its group's first line, even when lines of other
    // groups come in between: K3-300 has 20003 first and 20001 later, so 10002 gets 20003.
    EXPECT_EQ(env.value("SELECT group_concat(IDFlur || ':' || IDBesitzer, ' ') FROM "
                        "(SELECT * FROM FlurBesitzer WHERE Master ORDER BY IDFlur)"),
              QStringLiteral("10000:20001 10001:20002 10002:20003"));
    EXPECT_EQ(env.value("SELECT group_concat(IDFlur || ':' || IDBesitzer, ' ') FROM (SELECT * FROM Flur ORDER BY IDFlur)"),
              QStringLiteral("10000:20001 10001:20002 10002:20003"));
    EXPECT_EQ(env.value("SELECT count(*) FROM Besitzer WHERE Master"), QStringLiteral("3"));
    // Display name shape: "Name, Vorname *dd.MM.yyyy* :Plz Ort"; without a birth date the starred
    // part is left out, as 20003 shows.
    EXPECT_EQ(env.value("SELECT NameLang FROM Besitzer WHERE IDBesitzer='20001'"),
              QStringLiteral("Meier, Anna *03.03.1950* :12345 Dorf"));
    EXPECT_EQ(env.value("SELECT GebDatum IS NULL FROM Besitzer WHERE IDBesitzer='20002'"), QStringLiteral("1"));
    // G9 has no district row and keeps its id, the comma in "7,1234567" is stored as a dot, price
    // class A is set, and FlurNr comes from the row's Flur '3'.
    EXPECT_EQ(env.value("SELECT Gemarkung || '|' || LW || '|' || Preis || '|' || FlurNr FROM Flur WHERE IDFlur='10001'"),
              QStringLiteral("G9|7.1234567|A|3"));
    EXPECT_EQ(env.value("SELECT Gemarkung FROM Flur WHERE IDFlur='10000'"), QStringLiteral("Wiesental"));
    // The parcel rules ran: the price class A of cooperative 101 gave a lease.
    EXPECT_NE(env.value("SELECT PreisHA FROM Flur WHERE IDFlur='10002'"), QStringLiteral(""));
    // Display names went back into the cadastre; no owner was renumbered.
    EXPECT_EQ(cadastreValue(cad->path(), "SELECT NameLang FROM Besitzer WHERE IDBesitzer='20003'"),
              QStringLiteral("Özdemir, Cem :12345 Dorf"));
    // No owner key was taken, so the cadastre's key map stays empty.
    EXPECT_EQ(cadastreValue(cad->path(), "SELECT count(*) FROM idBesitzer"), QStringLiteral("0"));
}

// The rows are written by SQL, not through the datasets: they must come out as the fields
// would store them (storage classes, cut texts, the price check of class A, the new owner's
// unmarked flag) and a cooperative without a row leaves the price empty.
TEST(CadastreImport, RowsAreStoredAsTheFieldsStoreThem)
{
    // The second parcel row names cooperative '999', which has no row, so its price must stay
    // NULL.
    Env env(20);
    const QString longName = QStringLiteral("Sehr-Langer-Familienname-Mit-Zusatz");
    auto cad = makeCadastre({
        kDistrict,
        owner("20001", longName, "Anna", QDate(1950, 3, 3)),
        owner("20002", "Nolte", "Dora"),
        parcelRow("K1", "K1-100", "20001", 100),
        "INSERT INTO ALBImport(KatasterNr, KatasterNrGroesse, IDEigentuemer, Groesse, IDJagd) "
        "VALUES('K2','K2-200','20001',50,'999')",
        line("K1", "K1-100", "20001"),
        line("K2", "K2-200", "20001"),
    });
    env.dialogs->answers = {true, true};
    ASSERT_TRUE(runImport(env, cad->path(), exchange::ImportMode::Replace).done);

    // The class A price of cooperative 101 as the data folder holds it after the run; the parcel
    // of that cooperative must carry this value in PreisHA.
    const QString priceA = env.value("SELECT PreisA FROM Jagd WHERE IDJagd='101' ORDER BY rowid LIMIT 1");
    // Each case pairs a query with its expected text; typeof() shows the storage class, so an
    // integer 1 and the text '1' read apart.
    const struct {
        const char* sql;
        QString expected;
    } cases[] = {
        {"SELECT typeof(Jagdbar) || Jagdbar || typeof(ALB) || ALB || typeof(Pachtberechtigt) || Pachtberechtigt "
         "FROM Flur WHERE IDFlur='10000'",
         QStringLiteral("integer1integer1integer1")},
        {"SELECT ALBDatum FROM Flur WHERE IDFlur='10000'", QDate::currentDate().toString(Qt::ISODate)},
        {"SELECT typeof(FlurGroesse) || ':' || FlurGroesse FROM Flur WHERE IDFlur='10000'", QStringLiteral("real:100.0")},
        {"SELECT PreisHA FROM Flur WHERE IDFlur='10000'", priceA},
        {"SELECT PreisGesamt IS NULL AND PachtZahlung IS NULL FROM Flur WHERE IDFlur='10000'", QStringLiteral("1")},
        {"SELECT PreisHA IS NULL FROM Flur WHERE IDFlur='10001'", QStringLiteral("1")},
        {"SELECT typeof(Hinweis) || typeof(Enklave) || typeof(EnklaveNr) FROM Flur WHERE IDFlur='10000'",
         QStringLiteral("texttextnull")},
        {"SELECT Name FROM Besitzer WHERE IDBesitzer='20001'", longName.left(25)},
        {"SELECT NameLang FROM Besitzer WHERE IDBesitzer='20001'",
         longName.left(25) + QStringLiteral(", Anna *03.03.1950* :12345 Dorf")},
        {"SELECT typeof(Master) || Master FROM Besitzer WHERE IDBesitzer='20002'", QStringLiteral("integer0")},
        {"SELECT typeof(Master) || Master FROM Besitzer WHERE IDBesitzer='20001'", QStringLiteral("integer1")},
        {"SELECT typeof(Eigentuemer) || typeof(Master) FROM FlurBesitzer WHERE IDFlur='10000'",
         QStringLiteral("textinteger")},
    };
    // Checked before the loop, so a missing cooperative row fails once instead of hiding inside
    // the PreisHA case.
    ASSERT_NE(priceA, QStringLiteral("<none>"));
    for (const auto& c : cases)
        EXPECT_EQ(env.value(QString::fromLatin1(c.sql)), c.expected) << c.sql;
}

// The parcel rows' texts are bound as the cadastre holds them where they are plain ASCII
// that fits: every other text must still come out as the field cuts it, in characters.
TEST(CadastreImport, ParcelTextsAreCutInCharactersNotBytes)
{
    Env env;
    // Ten characters that take twenty bytes in UTF-8: they fit a ten-character Lage whole, which a
    // cut by bytes would halve.
    const QString tenUmlauts = QStringLiteral("ÄÖÜäöüßÄÖÜ");
    // The blob X'C328' holds these bytes, so the expected Lage is the text Qt makes of them, not
    // the bytes themselves.
    const QString bad = QString::fromUtf8("\xC3\x28"); // as a text reads the bytes C3 28
    // Expected values follow the cuts shown: Lage and Flurstueck keep ten characters ("Am langen
    // Wege 12" → "Am langen "), LW keeps fifteen and turns its comma into a dot.
    const struct {
        const char* column; // of ALBImport
        QString value;      // SQL literal
        const char* stored; // column of Flur
        QString expected;
    } cases[] = {
        {"Lage", QStringLiteral("'Feld'"), "Lage", QStringLiteral("Feld")},
        {"Lage", QStringLiteral("'Am langen Wege 12'"), "Lage", QStringLiteral("Am langen ")},
        {"Lage", QStringLiteral("'Über der Mühle'"), "Lage", QStringLiteral("Über der M")},
        {"Lage", QLatin1Char('\'') + tenUmlauts + QLatin1Char('\''), "Lage", tenUmlauts},
        {"Lage", QStringLiteral("X'C328'"), "Lage", bad},
        {"Lage", QStringLiteral("12345678901"), "Lage", QStringLiteral("1234567890")},
        {"LW", QStringLiteral("'7,12345678901234567890123'"), "LW", QStringLiteral("7.1234567890123")},
        {"LW", QStringLiteral("'Ä,5'"), "LW", QStringLiteral("Ä.5")},
        {"IDGemarkung", QStringLiteral("'G1'"), "Gemarkung", QStringLiteral("Wiesental")},
        {"IDGemarkung", QStringLiteral("'Gä'"), "Gemarkung", QStringLiteral("Bärental")},
        {"IDGemarkung", QStringLiteral("'Gx'"), "Gemarkung", QStringLiteral("Gx")},
        {"Flurstueck", QStringLiteral("'17/1-ÄÖÜäöüß'"), "Flurstueck", QStringLiteral("17/1-ÄÖÜäö")},
    };
    // A second district whose id and name hold an umlaut, so the district lookup is tested beyond
    // ASCII.
    QStringList sql = {kDistrict, QStringLiteral("INSERT INTO Gemarkung(IDGemarkung, Gemarkung) VALUES('Gä','Bärental')"),
                       owner("20001", "Meier", "Anna")};
    // Case n gets its own parcel row and line in group "K<n>-1", which the check loop finds again
    // by the same count; n is reset to 0 before that loop.
    int n = 0;
    for (const auto& c : cases) {
        const QString group = QStringLiteral("K%1-1").arg(++n);
        // .arg(column) fills %1, .arg(n) the lowest placeholder left (%2), and .arg(group, value)
        // %3 and %4; value goes in unquoted because it is already an SQL literal such as 'Feld',
        // X'C328' or 12345678901.
        sql << QStringLiteral("INSERT INTO ALBImport(KatasterNr, KatasterNrGroesse, IDEigentuemer, IDJagd, %1) "
                              "VALUES('K%2','%3','20001','101',%4)")
                   .arg(QLatin1String(c.column)).arg(n).arg(group, c.value)
            << line(QStringLiteral("K%1").arg(n), group, QStringLiteral("20001"));
    }
    auto cad = makeCadastre(sql);
    env.dialogs->answers = {true, true};
    ASSERT_TRUE(runImport(env, cad->path(), exchange::ImportMode::Replace).done);
    n = 0;
    for (const auto& c : cases) {
        const QString where = QStringLiteral(" FROM Flur WHERE KatasterNrGroesse='K%1-1'").arg(++n);
        EXPECT_EQ(env.value(QStringLiteral("SELECT %1").arg(QLatin1String(c.stored)) + where), c.expected)
            << c.column << " " << c.value.toStdString();
        // Every stored value must be text, even the one given as the number 12345678901.
        EXPECT_EQ(env.value(QStringLiteral("SELECT typeof(%1)").arg(QLatin1String(c.stored)) + where), QStringLiteral("text"));
    }
}

// Birth dates in the shapes the cadastre writes are read apart by hand: every text must give
// the date the program's date reading gives.
TEST(CadastreImport, BirthDatesReadAsTheDateFieldReadsThem)
{
    Env env;
    // Dotted and ISO forms, single digits, a two-digit year, padding spaces, a leap day, years 999
    // and 9999 and the empty text.
    const QString texts[] = {QStringLiteral("03.03.1950"), QStringLiteral("1950-03-03"), QStringLiteral("3.3.1950"),
                             QStringLiteral("03.03.50"),   QStringLiteral(" 03.03.1950 "), QStringLiteral("29.02.2000"),
                             QStringLiteral("0999-01-01"), QStringLiteral("01.01.0999"), QStringLiteral("31.12.9999"),
                             QStringLiteral("")};
    QStringList sql;
    int n = 0;
    for (const QString& t : texts) {
        // Owners get keys 20001 to 20010 in the order of the texts; the check loop rebuilds the
        // same keys.
        const QString key = QString::number(20000 + ++n);
        sql << QStringLiteral("INSERT INTO Besitzer(IDBesitzer, Name, Vorname, GebDatum, Plz, Ort) "
                              "VALUES('%1','Name%1','Vorname','%2','12345','Dorf')")
                   .arg(key, t);
    }
    auto cad = makeCadastre(sql);
    env.dialogs->answers = {true, true};
    ASSERT_TRUE(runImport(env, cad->path(), exchange::ImportMode::Replace).done);
    n = 0;
    for (const QString& t : texts) {
        const QString key = QString::number(20000 + ++n);
        // The expected date is whatever the program's own date reading gives; an invalid result
        // means GebDatum must be NULL (read here through coalesce as '') and the display name
        // built without a date.
        const QDate expected = db::parseGermanDate(t);
        EXPECT_EQ(env.value(QStringLiteral("SELECT coalesce(GebDatum, '') FROM Besitzer WHERE IDBesitzer='%1'").arg(key)),
                  expected.isValid() ? expected.toString(Qt::ISODate) : QString())
            << t.toStdString();
        EXPECT_EQ(env.value(QStringLiteral("SELECT NameLang FROM Besitzer WHERE IDBesitzer='%1'").arg(key)),
                  records::RecordOperations::displayName(QStringLiteral("Name") + key, QStringLiteral("Vorname"), expected,
                                                         QStringLiteral("12345"), QStringLiteral("Dorf")))
            << t.toStdString();
    }
}

TEST(CadastreImport, MergeJoinsEqualNamesAndRenumbersTakenKeys)
{
    Env env;
    // An owner outside the cadastre holds key 30001 and parcel 777 links to it; the merge must
    // leave both alone.
    execSql(env.dir->path(), QStringLiteral("INSERT INTO Besitzer(IDBesitzer, Name, NameLang) VALUES('30001','Fremd','Fremd')"));
    execSql(env.dir->path(), QStringLiteral("INSERT INTO FlurBesitzer(IDFlur, IDBesitzer, Master) VALUES('777','30001',1)"));
    auto cad = makeCadastre({
        owner("30001", "Meier", "Anna"),   // key taken by an unrelated owner
        owner("30005", "Quast", "Bert"),
        owner("30006", "Quast", "Bert"),   // same display name: merged into 30005
        parcelRow("K1", "K1-1", "30001", 100), parcelRow("K2", "K2-1", "30006", 50),
        line("K1", "K1-1", "30001"), line("K2", "K2-1", "30006"),
    });

    // A merge asks no question, as the empty list of shown texts below checks.
    auto r = runImport(env, cad->path(), exchange::ImportMode::Merge);
    EXPECT_TRUE(env.dialogs->texts().isEmpty());
    // Added: Meier under the new key 30002 and Quast under 30005; merged: 30006 into 30005;
    // renumbered: 30001 to 30002.
    EXPECT_EQ(r.ownersAdded, 2);
    EXPECT_EQ(r.ownersMerged, 1);
    EXPECT_EQ(r.ownersRenumbered, 1);
    EXPECT_EQ(env.value("SELECT group_concat(IDBesitzer, ' ') FROM (SELECT IDBesitzer FROM Besitzer ORDER BY IDBesitzer)"),
              QStringLiteral("30001 30002 30005"));
    // The imported links point at the final keys, 30002 and 30005, not at the cadastre's 30001 and
    // 30006.
    EXPECT_EQ(env.value("SELECT group_concat(IDBesitzer, ' ') FROM (SELECT IDBesitzer FROM FlurBesitzer "
                        "WHERE IDFlur<>'777' ORDER BY IDFlur)"),
              QStringLiteral("30002 30005"));
    EXPECT_EQ(env.value("SELECT IDBesitzer FROM FlurBesitzer WHERE IDFlur='777'"), QStringLiteral("30001"));
    const QString newKeys = QStringLiteral("SELECT group_concat(IDBesitzer || '>' || IDBesitzerNeu, ' ') FROM "
                                           "(SELECT * FROM Besitzer ORDER BY IDBesitzer)");
    EXPECT_EQ(cadastreValue(cad->path(), "SELECT group_concat(IDBesitzerAlt || '>' || IDBesitzerNeu, ' ') FROM idBesitzer"),
              QStringLiteral("30001>30002 30006>30005"));
    // 30005 kept its key, so its new-key column is the empty text: a NULL would have dropped it
    // from group_concat.
    EXPECT_EQ(cadastreValue(cad->path(), newKeys), QStringLiteral("30001>30002 30005> 30006>30005"));

    // Indexes dropped for the run (more rows came than were there) are all back.
    const QString indexes = QStringLiteral("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE "
                                           "type='index' AND tbl_name IN ('Besitzer','Flur','FlurBesitzer') ORDER BY name)");
    // A temporary Env builds a new data folder only to read the indexes it has.
    const QString indexesBefore = Env().value(indexes); // those of a new data folder
    EXPECT_EQ(env.value(indexes), indexesBefore);

    // A second merge finds every owner by its name and adds the parcel rows again; a stored
    // owner that is the first owner of a parcel row is marked master.
    execSql(env.dir->path(), QStringLiteral("UPDATE Besitzer SET Master=0 WHERE IDBesitzer='30005'"));
    // Every cadastre owner now matches a stored owner by display name: Meier matches 30002, both
    // Quasts 30005, so nothing is added, three are merged and the two parcel rows come in again (2
    // + 2 = 4).
    r = runImport(env, cad->path(), exchange::ImportMode::Merge);
    EXPECT_EQ(r.ownersAdded, 0);
    EXPECT_EQ(r.ownersMerged, 3);
    EXPECT_EQ(env.count("Besitzer"), 3);
    EXPECT_EQ(env.count("Flur"), 4);
    EXPECT_EQ(env.value("SELECT typeof(Master) || Master FROM Besitzer WHERE IDBesitzer='30005'"), QStringLiteral("integer1"));
    EXPECT_EQ(env.value(indexes), indexesBefore);
    // Each run sets the new-key column from its own map: 30001 now merges into 30002.
    EXPECT_EQ(cadastreValue(cad->path(), newKeys), QStringLiteral("30001>30002 30005>30005 30006>30005"));
}

TEST(CadastreImport, RefusalsLeaveBothFoldersAsTheyWere)
{
    // A case with no answers runs as a Merge, which asks nothing; prepare changes the data folder
    // before the cadastre is made; message "*" accepts any non-empty text.
    struct Case {
        const char* name;
        QStringList cadastre;
        QVariantList answers;
        std::function<void(Env&)> prepare;
        QString message; // "" = refused by a question, no message
    };
    const QString ok1 = owner("20001", "Meier", "Anna");
    const QString row1 = parcelRow("K1", "K1-1", "20001", 10);
    const Case cases[] = {
        {"No to the first question", {ok1, row1}, {false}, nullptr, {}},
        {"No to the second question", {ok1, row1}, {true, false}, nullptr, {}},
        {"cadastral number longer than the parcels hold",
         {ok1, parcelRow(QString(26, QLatin1Char('9')), "K1-1", "20001", 10)},
         {true, true},
         nullptr,
         QStringLiteral("Flurstückszeile 1 der Katasterdaten: Katasternummer „99999999999999999999999999“ ist "
                        "länger, als die Flurstücke fassen (25 Zeichen, mit Größe 35).")},
        {"taken key that is no number", {ok1, owner("ABC", "X", "Y")}, {}, [](Env& e) {
             // The data folder already holds key 'ABC', so the cadastre owner with that key would
             // need a counted key, which a non-number cannot give.
             execSql(e.dir->path(), QStringLiteral("INSERT INTO Besitzer(IDBesitzer, Name) VALUES('ABC','Alt')"));
         },
         QStringLiteral("Der Schlüssel „ABC“ (Eigentümer) ist schon vergeben und keine Zahl; er kann nicht "
                        "hochgezählt werden.")},
        {"counted key longer than ten characters", {owner("9999999999", "X", "Y")}, {}, [](Env& e) {
             // Counting 9999999999 up gives 10000000000, eleven characters, over the ten a key may
             // have.
             execSql(e.dir->path(), QStringLiteral("INSERT INTO Besitzer(IDBesitzer, Name) VALUES('9999999999','Alt')"));
         },
         QStringLiteral("Der Schlüssel „10000000000“ (Eigentümer) ist länger als 10 Zeichen.")},
        {"missing cadastre column", {ok1, QStringLiteral("ALTER TABLE ALBImport DROP COLUMN RW")},
         {true, true},
         nullptr,
         QStringLiteral("In der Tabelle „ALBImport“ fehlt die Spalte „RW“.")},
        {"missing cadastre table", {ok1, QStringLiteral("DROP TABLE idBesitzer")},
         {true, true},
         nullptr,
         QStringLiteral("Im Verzeichnis der Katasterdaten fehlt die Tabelle „idBesitzer“.")},
        {"missing parcel rows", {ok1, QStringLiteral("DROP TABLE ALBImport")},
         {true, true},
         nullptr,
         QStringLiteral("Im Verzeichnis der Katasterdaten fehlt die Tabelle „ALBImport“.")},
        {"a birth date the date column rejects",
         {ok1, QStringLiteral("INSERT INTO Besitzer(IDBesitzer, Name, Vorname, GebDatum) VALUES('20002','Quast','Bert','31.02.x')"),
          row1},
         {true, true},
         nullptr,
         QStringLiteral("Eigentümer „20002“ der Katasterdaten: „31.02.x“ ist kein gültiger Datumswert für das Feld "
                        "„Geburtsdatum“.")},
        {"a post fails late in the run", {ok1, row1, line("K1", "K1-1", "20001")}, {true, true}, [](Env& e) {
             // Aborts every FlurBesitzer insert, so the failure comes after owners and parcels
             // were written in the run and all of it must go back.
             execSql(e.dir->path(), QStringLiteral("CREATE TRIGGER fail BEFORE INSERT ON FlurBesitzer "
                                                   "BEGIN SELECT RAISE(ABORT, 'Platte voll'); END"));
         },
         QStringLiteral("*")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new data folder per case, so no case sees what an earlier one did.
        Env env(10);
        if (c.prepare)
            c.prepare(env);
        auto cad = makeCadastre(c.cadastre);
        // Hashed after prepare and makeCadastre, so only what the import does is compared.
        const QByteArray dataBefore = contentHash(env.dir->path());
        const auto cadBefore = fileHashes(cad->path());
        for (const QVariant& a : c.answers)
            env.dialogs->answer(a);
        const auto mode = c.answers.isEmpty() ? exchange::ImportMode::Merge : exchange::ImportMode::Replace;
        QString message;
        // A refusal is either a false done with no message (a "no" to a question) or a db::Error
        // whose message is checked.
        try {
            const auto r = runImport(env, cad->path(), mode);
            EXPECT_FALSE(r.done);
        } catch (const db::Error& e) {
            message = e.message();
        }
        if (c.message == QLatin1String("*"))
            EXPECT_FALSE(message.isEmpty());
        else
            EXPECT_EQ(message, c.message);
        EXPECT_EQ(contentHash(env.dir->path()), dataBefore);
        EXPECT_EQ(fileHashes(cad->path()), cadBefore); // byte for byte, no file added
        // The grids follow their datasets again.
        EXPECT_TRUE(env.dm.FLUR_DS->isAttached());
        EXPECT_TRUE(env.dm.BESITZER_DS->isAttached());
    }
}

// The cadastre program's database is read without a change; a run writes display names, new
// keys and the key map, only where they differ, and keeps the cadastre's journal mode.
TEST(CadastreImport, WritesOnlyItsOwnColumnsIntoTheCadastre)
{
    Env env;
    auto cad = makeCadastre({
        kDistrict,
        owner("20001", "Meier", "Anna", QDate(1950, 3, 3)),
        owner("20002", "Quast", "Bert"),
        parcelRow("K1", "K1-100", "20001", 100),
        line("K1", "K1-100", "20001"), line("K1", "K1-100", "20002"),
    });
    // Columns the import may write into the cadastre; every other value must stay as it was.
    const QStringList owned = {QStringLiteral("Besitzer.NameLang"), QStringLiteral("Besitzer.IDBesitzerNeu"),
                               QStringLiteral("idBesitzer.*")};
    const QStringList others = cadastreRows(cad->path(), owned);
    // makeCadastre leaves the database in DELETE journal mode, which the run must keep.
    ASSERT_EQ(journalMode(cad->path()), QStringLiteral("delete"));

    env.dialogs->answers = {true, true};
    EXPECT_TRUE(runImport(env, cad->path(), exchange::ImportMode::Replace).done);
    const auto afterFirst = fileHashes(cad->path());
    // Only the database file remains: no journal, -wal or -shm file is left behind.
    EXPECT_EQ(afterFirst.keys(), QStringList{QStringLiteral("tables.db")});
    // The data folder's note of the cadastre's part went once the cadastre had it.
    EXPECT_EQ(env.value("SELECT count(*) FROM sqlite_master WHERE name='KatasterNachtrag'"), QStringLiteral("0"));
    EXPECT_EQ(journalMode(cad->path()), QStringLiteral("delete"));
    EXPECT_EQ(cadastreRows(cad->path(), owned), others);
    EXPECT_EQ(cadastreValue(cad->path(), "SELECT NameLang FROM Besitzer WHERE IDBesitzer='20001'"),
              QStringLiteral("Meier, Anna *03.03.1950* :12345 Dorf"));

    // The display names are there now: the second run leaves the folder byte for byte.
    env.dialogs->answers = {true, true};
    // Display names and the key map already match, so this run writes nothing into the cadastre
    // and its file keeps every byte.
    EXPECT_TRUE(runImport(env, cad->path(), exchange::ImportMode::Replace).done);
    EXPECT_EQ(fileHashes(cad->path()), afterFirst);
    EXPECT_EQ(env.count("Besitzer"), 2);
}

// A data folder whose disk is full takes nothing, and then the cadastre takes nothing either:
// the data folder commits first (its write-ahead log outgrows the disk here).
TEST(CadastreImport, AFullDataDiskLeavesBothFoldersAsTheyWere)
{
    // Three thousand demo parcels make the Replace large enough for the data folder's write-ahead
    // log to pass the size limit below.
    Env env(3000);
    auto cad = makeCadastre({kDistrict, owner("20001", "Meier", "Anna"), owner("20002", "Quast", "Bert"),
                             parcelRow("K1", "K1-1", "20001", 100), line("K1", "K1-1", "20001")});
    const QByteArray dataBefore = contentHash(env.dir->path());
    const auto cadBefore = fileHashes(cad->path());
    // The cadastre stays well under the limit, so the failure can only come from the data folder.
    ASSERT_LT(QFileInfo(QDir(cad->path()).filePath(QStringLiteral("tables.db"))).size(), 256 * 1024);
    env.dialogs->answers = {true, true};
    QString message;
    {
        // The file size limit holds only inside this block and is lifted before the folders are
        // hashed.
        testsupport::FileSizeLimit disk(768 * 1024);
        try {
            runImport(env, cad->path(), exchange::ImportMode::Replace);
        } catch (const db::Error& e) {
            message = e.message();
        }
    }
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(contentHash(env.dir->path()), dataBefore);
    EXPECT_EQ(fileHashes(cad->path()), cadBefore);
}

// The cadastre gets its part after the data folder has committed. When it cannot take it,
// the user reads why, the data folder keeps a note, and the next run writes the part before
// anything else, once: a note that outlived its writing (a run killed just after it) writes
// the same again, not a second key map.
TEST(CadastreImport, AWriteBackTheCadastreRefusesIsCompletedByTheNextRun)
{
    Env env;
    execSql(env.dir->path(), QStringLiteral("INSERT INTO Besitzer(IDBesitzer, Name, NameLang) VALUES('30001','Fremd','Fremd')"));
    auto cad = makeCadastre({
        owner("30001", "Meier", "Anna"), // key taken: renumbered
        owner("30005", "Quast", "Bert"),
        owner("30006", "Quast", "Bert"), // merged into 30005
        parcelRow("K1", "K1-1", "30001", 100), line("K1", "K1-1", "30001"),
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON idBesitzer BEGIN SELECT RAISE(ABORT, 'gesperrt'); END"),
    });
    // Snapshot of every cadastre row; because the part is written as one whole, a failed
    // write-back must leave all of it as it was.
    const QStringList untouched = cadastreRows(cad->path());
    const auto r = runImport(env, cad->path(), exchange::ImportMode::Merge);
    EXPECT_TRUE(r.done);
    // The run counts as done while it still owes the write-back; the one message says so.
    EXPECT_TRUE(r.writeBackOwed);
    ASSERT_EQ(env.dialogs->texts().size(), 1);
    EXPECT_TRUE(env.dialogs->texts().first().startsWith(
        QStringLiteral("Die Anzeigenamen, neuen Schlüssel und die Schlüsselzuordnung der Eigentümer konnten nicht in "
                       "die Katasterdaten „%1“ geschrieben werden: ")
            .arg(QDir::toNativeSeparators(cad->path()))))
        << env.dialogs->texts().first().toStdString();
    EXPECT_TRUE(env.dialogs->texts().first().endsWith(QStringLiteral("\nDer nächste Import aus diesem Verzeichnis holt das nach.")));
    EXPECT_EQ(env.count("Besitzer"), 3);
    EXPECT_EQ(env.count("Flur"), 1);
    EXPECT_EQ(cadastreRows(cad->path()), untouched);

    // The next run, refused at its first question, has written the part and nothing else. A
    // note for another cadastre folder stays for a run from there.
    exchange_test::cadastreExec(cad->path(), QStringLiteral("DROP TRIGGER refuse"));
    // The note's folder and data; the second folder is kept for re-inserting the same note in the
    // second pass.
    const QString note = env.value(QStringLiteral("SELECT Daten FROM KatasterNachtrag"));
    const QString noteFolder = env.value(QStringLiteral("SELECT Ordner FROM KatasterNachtrag"));
    QTemporaryDir other;
    // The same data noted for another folder must survive both runs, since those runs come from
    // this cadastre.
    execSql(env.dir->path(), QStringLiteral("INSERT INTO KatasterNachtrag VALUES('%1','%2')").arg(other.path(), note));
    QByteArray dataAfter;
    const QString map = QStringLiteral("SELECT group_concat(IDBesitzerAlt || '>' || IDBesitzerNeu, ' ') FROM idBesitzer");
    const QString newKeys = QStringLiteral("SELECT group_concat(IDBesitzer || '>' || IDBesitzerNeu || '>' || NameLang, ' ') "
                                           "FROM (SELECT * FROM Besitzer ORDER BY IDBesitzer)");
    // Pass 0 writes the owed part; pass 1 puts the note back as if a run were killed right after
    // writing, and the result must be the same, with the key map not doubled.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "owed" : "note left after the writing");
        if (run == 1)
            execSql(env.dir->path(), QStringLiteral("INSERT INTO KatasterNachtrag VALUES('%1','%2')").arg(noteFolder, note));
        // The "no" to the first question stops the import itself, so only the owed write-back can
        // change anything.
        env.dialogs->answers = {false};
        EXPECT_FALSE(runImport(env, cad->path(), exchange::ImportMode::Replace).done);
        // Key map: Meier renumbered, the second Quast merged; 30005 has an empty new key and every
        // owner has its display name.
        EXPECT_EQ(cadastreValue(cad->path(), map), QStringLiteral("30001>30002 30006>30005"));
        EXPECT_EQ(cadastreValue(cad->path(), newKeys),
                  QStringLiteral("30001>30002>Meier, Anna :12345 Dorf 30005>>Quast, Bert :12345 Dorf "
                                 "30006>30005>Quast, Bert :12345 Dorf"));
        // Only the other folder's note is left, so this folder's note was removed after writing.
        EXPECT_EQ(env.value(QStringLiteral("SELECT group_concat(Ordner) FROM KatasterNachtrag")), other.path());
        EXPECT_EQ(env.count("Besitzer"), 3);
        EXPECT_EQ(env.count("Flur"), 1);
        // Pass 0's data folder is the reference: writing the same part again must leave it
        // unchanged.
        if (run == 0)
            dataAfter = contentHash(env.dir->path());
        else
            EXPECT_EQ(contentHash(env.dir->path()), dataAfter);
    }
}

// Folders the import cannot read unchanged are refused and stay as they were: an empty
// database file, and a database in WAL mode whose -shm and -wal are missing (reading would
// make them).
TEST(CadastreImport, FolderThatCannotBeReadUnchangedIsRefused)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> prepare;
        QString message;
    };
    const Case cases[] = {
        {"empty database file",
         [](const QString& folder) {
             // Replaced by a zero-byte file with the same name.
             QFile::remove(QDir(folder).filePath(QStringLiteral("tables.db")));
             QFile f(QDir(folder).filePath(QStringLiteral("tables.db")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         QStringLiteral("Verzeichnis falsch. Keine Daten vorhanden !")},
        {"WAL mode without its files",
         [](const QString& folder) {
             db::Connection c;
             c.open(folder); // our own connection switches to WAL; closing removes -shm and -wal
         },
         QStringLiteral("Die Daten im Ordner „%1“ können nicht gelesen werden, ohne den Ordner zu verändern: Die "
                        "Datei „tables.db“ ist im WAL-Modus gespeichert, und „tables.db-shm“ oder „tables.db-wal“ "
                        "fehlt. Bitte starten Sie das Programm, dem die Daten gehören (bei Katasterdaten Flurblick), "
                        "mit diesen Daten und versuchen Sie es noch einmal, während es läuft.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        auto cad = makeCadastre({owner("20001", "Meier", "Anna")});
        c.prepare(cad->path());
        const auto before = fileHashes(cad->path());
        // Both kinds of folder are refused when a folder is chosen, and the refusal leaves it
        // unchanged.
        EXPECT_FALSE(exchange::CadastreImport::isCadastreFolder(cad->path()));
        exchange::CadastreImport imp(env.dm);
        try {
            imp.setFolder(cad->path());
            ADD_FAILURE() << "read a folder it could not read unchanged";
        } catch (const db::Error& e) {
            // Messages with %1 name the folder in native separators.
            EXPECT_EQ(e.message(), c.message.contains(QLatin1String("%1"))
                                       ? c.message.arg(QDir::toNativeSeparators(cad->path()))
                                       : c.message);
        }
        // A refused folder is not kept as the chosen folder.
        EXPECT_FALSE(imp.hasFolder());
        EXPECT_EQ(fileHashes(cad->path()), before);
    }
}

TEST(CadastreImport, FolderChoiceNeedsTheOwnerLines)
{
    Env env;
    exchange::CadastreImport imp(env.dm);
    QTemporaryDir empty;
    // An empty folder and a data folder are both refused as cadastre folders.
    EXPECT_FALSE(exchange::CadastreImport::isCadastreFolder(empty.path()));
    EXPECT_FALSE(exchange::CadastreImport::isCadastreFolder(env.dir->path()));
    try {
        imp.setFolder(empty.path());
        ADD_FAILURE() << "accepted a folder without cadastre data";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Verzeichnis falsch. Keine Daten vorhanden !"));
    }
    EXPECT_FALSE(imp.hasFolder());
    try {
        // Running after a refused choice fails with its own message instead of reading any folder.
        imp.run(exchange::ImportMode::Merge);
        ADD_FAILURE() << "ran without a folder";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Bitte ein Verzeichnis wählen !"));
    }
}

} // namespace
