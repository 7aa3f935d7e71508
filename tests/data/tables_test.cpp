// The data folder: tables with their columns in stored order, indexes, delivered data,
// the schema check and the mkdata operation of the headless driver.
#include "data/tables.h"
#include "db/connection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using db::FieldType;

// One data folder for the read-only checks; created once.
class EmptyFolder : public ::testing::Test {
protected:
    // The folder is built once for the whole suite and shared; each test opens its own connection
    // in SetUp, so a test that writes must roll back to leave the folder as built.
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        data::createDataFolder(dir_->path());
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { conn.open(dir_->path()); }

    QStringList columnNames(const QString& table)
    {
        QStringList out;
        for (const db::ColumnDef& c : conn.tableDef(table).columns)
            out << c.name;
        return out;
    }
    qint64 scalar(const QString& sql)
    {
        db::Statement& st = conn.prepare(sql);
        EXPECT_TRUE(st.step()) << sql.toStdString();
        const qint64 v = st.int64(0);
        st.reset();
        return v;
    }
    QString text(const QString& sql)
    {
        db::Statement& st = conn.prepare(sql);
        EXPECT_TRUE(st.step()) << sql.toStdString();
        const QString v = st.text(0);
        st.reset();
        return v;
    }

    static QTemporaryDir* dir_;
    db::Connection conn;
};
// Set in SetUpTestSuite and reset to null in TearDownTestSuite, which deletes the folder.
QTemporaryDir* EmptyFolder::dir_ = nullptr;

TEST_F(EmptyFolder, EveryTableIsStoredWithItsColumnsAndTypes)
{
    // What the engine reads back from the file must be what the definitions say.
    for (const db::TableDef& want : data::dataFolderTables()) {
        ASSERT_TRUE(conn.hasTable(want.name)) << want.name.toStdString();
        const db::TableDef& have = conn.tableDef(want.name);
        // The counts are compared first so the index loop below stays inside have.columns.
        ASSERT_EQ(have.columns.size(), want.columns.size()) << want.name.toStdString();
        for (size_t i = 0; i < want.columns.size(); ++i) {
            // Names the table and column in each failure message.
            const std::string where = (want.name + QLatin1Char('.') + want.columns[i].name).toStdString();
            EXPECT_EQ(have.columns[i].name, want.columns[i].name) << where;
            EXPECT_EQ(have.columns[i].type, want.columns[i].type) << where;
            EXPECT_EQ(have.columns[i].size, want.columns[i].size) << where;
        }
    }
}

TEST_F(EmptyFolder, SharedTablesKeepTheirStoredOrder)
{
    const QStringList flur = columnNames(QStringLiteral("Flur"));
    // Flur has 37 columns; positions are checked because the stored order is part of the layout.
    ASSERT_EQ(flur.size(), 37);
    EXPECT_EQ(flur.mid(0, 4), (QStringList{"IDFlur", "IDJagd", "Gemarkung", "FlurGroesse"}));
    EXPECT_EQ(flur.indexOf("Zaehler"), 27);
    EXPECT_EQ(flur.last(), "Markieren");

    const QStringList besitzer = columnNames(QStringLiteral("Besitzer"));
    ASSERT_EQ(besitzer.size(), 36);
    EXPECT_EQ(besitzer.first(), "IDBesitzer");
    // The five name parts sit at positions 22 to 26, followed by NameLang, Zaehler and Master.
    EXPECT_EQ(besitzer.mid(22, 5), (QStringList{"Name1", "Name2", "Name3", "Name4", "Name5"}));
    EXPECT_EQ(besitzer.mid(27, 3), (QStringList{"NameLang", "Zaehler", "Master"}));
    EXPECT_EQ(besitzer.last(), "BIC");

    EXPECT_EQ(columnNames(QStringLiteral("FlurBesitzer")),
              (QStringList{"IDBesitzer", "IDJagd", "IDFlur", "Master", "Eigentuemer"}));
    // IDFlur is 30 wide in FlurBesitzer but 10 in Flur.
    EXPECT_EQ(conn.tableDef(QStringLiteral("FlurBesitzer")).column("IDFlur")->size, 30);
    EXPECT_EQ(conn.tableDef(QStringLiteral("Flur")).column("IDFlur")->size, 10);

    const QStringList kategori = columnNames(QStringLiteral("Kategori"));
    // The year columns keep their stored order, which is not sorted by year.
    EXPECT_EQ(kategori.mid(6, 7), (QStringList{"Betrag2004", "Betrag2005", "Betrag2006", "Betrag2000",
                                               "Betrag2001", "Betrag2003", "Betrag2002"}));
    const QStringList oberkat = columnNames(QStringLiteral("Oberkat"));
    EXPECT_EQ(oberkat.size(), 17);
    EXPECT_EQ(oberkat.last(), "Betrag2010");

    const QStringList zahlung = columnNames(QStringLiteral("Zahlung"));
    EXPECT_EQ(zahlung.mid(10, 4), (QStringList{"GuthabenAlt", "GuthabenNeu", "Zweck4", "Zweck5"}));
    EXPECT_EQ(zahlung.last(), "SEPAZweck");
}

TEST_F(EmptyFolder, AssemblyTablesRepeatTheParcelAndOwnerColumns)
{
    const QStringList flur = columnNames(QStringLiteral("Flur"));
    const QStringList vers = columnNames(QStringLiteral("versammlung"));
    // versammlung repeats Flur's first 29 columns, ending with PachtZahlung, then adds attendance,
    // address and vote columns.
    EXPECT_EQ(vers.mid(0, 29), flur.mid(0, 29));
    EXPECT_EQ(vers.at(28), "PachtZahlung");
    EXPECT_EQ(vers.mid(29), (QStringList{"Vertreter", "Vollmacht", "Anwesend", "Eigentuemer", "Adresse1",
                                         "Adresse2", "Adresse3", "Adresse4", "Adresse5", "Stimme"}));
    const QStringList besitzer = columnNames(QStringLiteral("Besitzer"));
    const QStringList brief = columnNames(QStringLiteral("BesitzerBrief"));
    // BesitzerBrief repeats Besitzer's first 29 columns, up to Master, then adds counts, names,
    // attendance and vote.
    EXPECT_EQ(brief.mid(0, 29), besitzer.mid(0, 29));
    EXPECT_EQ(brief.mid(29), (QStringList{"AnzahlFlur", "VornameName", "FlurGesamt", "Anwesend", "Stimme"}));
}

TEST_F(EmptyFolder, IndexesCarryTheirNamesFieldsAndUniqueness)
{
    struct Case {
        const char* table;
        const char* index;
        QStringList fields;
        bool unique;
    };
    // Each case gives a table, an index name, the index fields in order and whether the index is
    // unique.
    const Case cases[] = {
        {"Flur", "ZAEHLER", {"IDFlur"}, true},
        {"Flur", "IDFLUR", {"IDFlur"}, false},
        {"Flur", "FLURNR", {"FlurNr", "Flurstueck"}, false},
        {"Flur", "BESITZERNR", {"IDBesitzer"}, false},
        {"Besitzer", "PRIMARY", {"IDBesitzer"}, true},
        {"Besitzer", "IDBESITZER", {"IDBesitzer"}, false},
        {"Buchung", "PRIMARY", {"BuchungsNr"}, true},
        {"Buchung", "KATSORT", {"EinAusgabe", "OberKatergorieNr", "KategorieNr", "Empfaenger"}, false},
        {"Jagd", "JAGDNR", {"IDJagd"}, false},
        {"BLZ", "BLZ", {"BLZ"}, false},
        {"versammlung", "ZAEHLER", {"IDFlur"}, true},
        {"versammlung", "EIGENTUEMER", {"Eigentuemer"}, false},
        {"Zahlung", "EMPFAENGER", {"Empfaenger"}, false},
        {"abgleich", "KATASTERNRGROESSE", {"KatasterNrGroesse"}, false},
        {"FlurBesitzer", "IDFLURBESITZER", {"IDFlur", "IDBesitzer", "Master"}, false},
    };
    for (const Case& c : cases) {
        const std::string where = std::string(c.table) + "." + c.index;
        // Index names are looked up in lower case.
        const db::IndexDef* i = conn.findIndex(QString::fromLatin1(c.table), QString::fromLatin1(c.index).toLower());
        ASSERT_NE(i, nullptr) << where;
        ASSERT_EQ(i->fields.size(), c.fields.size()) << where;
        for (int k = 0; k < c.fields.size(); ++k)
            EXPECT_EQ(i->fields[k].toLower(), c.fields[k].toLower()) << where;
        EXPECT_EQ(i->unique, c.unique) << where;
    }
    // Total index counts, so an extra or lost index shows even when it is not listed above.
    EXPECT_EQ(conn.tableDef(QStringLiteral("Besitzer")).indexes.size(), 11u);
    EXPECT_EQ(conn.tableDef(QStringLiteral("Flur")).indexes.size(), 10u);
    EXPECT_TRUE(conn.tableDef(QStringLiteral("periode")).indexes.empty());
}

TEST_F(EmptyFolder, DeliveredDataIsThere)
{
    // One settings row with the defaults.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Stamm")), 1);
    // The settings row holds defaults: a file name, a zero password and an empty registration.
    EXPECT_EQ(text(QStringLiteral("SELECT SEPADatei FROM Stamm")), QStringLiteral("DTA Datei"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Passwort FROM Stamm")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Stamm WHERE Registrierung=''")), 1);

    // The bank-code directory is the whole Bundesbank file.
    const QString file = data::defaultBlzFile();
    ASSERT_FALSE(file.isEmpty());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    qint64 lines = 0;
    // Only non-blank lines count, so a trailing empty line is not taken for a bank code.
    while (!f.atEnd())
        if (!f.readLine().trimmed().isEmpty())
            ++lines;
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM BLZ")), lines);
    EXPECT_EQ(text(QStringLiteral("SELECT BIC FROM BLZ WHERE BLZ='10000000' AND KZHST='1'")), QStringLiteral("MARKDEF1100"));
    EXPECT_EQ(text(QStringLiteral("SELECT NAME FROM BLZ WHERE BLZ='10000000' AND KZHST='1'")), QStringLiteral("BBk Berlin"));
    EXPECT_GT(scalar(QStringLiteral("SELECT count(*) FROM BLZ WHERE NAME LIKE '%ü%'")), 0); // read as Latin-1
    // Each directory row is flagged 1 or 2 in KZHST.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM BLZ WHERE KZHST NOT IN ('1','2')")), 0);

    // Land-use types with their flags.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Jagd + Pacht FROM Nutzart WHERE Nutzungsart='Acker'")), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Jagd + Pacht FROM Nutzart WHERE Nutzungsart='Wald'")), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Jagd + Pacht FROM Nutzart WHERE Nutzungsart='Hof- und Gebäudefläche'")), 0);
    // The comparison yields 1 only when no ArtNr repeats.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(DISTINCT ArtNr) = count(*) FROM Nutzart")), 1);

    // Nothing else is filled.
    for (const char* t : {"Jagd", "Besitzer", "Flur", "FlurBesitzer", "Buchung", "Zahlung", "versammlung"})
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QLatin1String(t))), 0) << t;
}

TEST_F(EmptyFolder, UniqueKeysRefuseASecondRow)
{
    db::Transaction tx(conn); // rolled back at the end
    // The first insert succeeds, so the second fails only on the unique index.
    conn.exec(QStringLiteral("INSERT INTO Flur (IDFlur) VALUES ('10000')"));
    EXPECT_THROW(conn.exec(QStringLiteral("INSERT INTO Flur (IDFlur) VALUES ('10000')")), db::Error);
    conn.exec(QStringLiteral("INSERT INTO Besitzer (IDBesitzer) VALUES ('10000')"));
    EXPECT_THROW(conn.exec(QStringLiteral("INSERT INTO Besitzer (IDBesitzer) VALUES ('10000')")), db::Error);
    // Cooperative numbers are unique only by rule.
    conn.exec(QStringLiteral("INSERT INTO Jagd (IDJagd) VALUES ('1')"));
    EXPECT_NO_THROW(conn.exec(QStringLiteral("INSERT INTO Jagd (IDJagd) VALUES ('1')")));
}

// Builds the cadastre and extract tables in a bare folder and checks that their layouts differ
// from the data folder's where they should.
TEST(DataFolder, CadastreAndExtractTablesCanBeCreated)
{
    QTemporaryDir dir;
    db::Connection conn;
    conn.create(dir.path());
    for (const db::TableDef& t : data::cadastreTables())
        conn.createTable(t);
    const db::TableDef& eigenFlur = conn.tableDef(QStringLiteral("EigenFlur"));
    ASSERT_TRUE(eigenFlur.column("Master"));
    // JagdIDBesitzer is 10 wide in EigenFlur.
    EXPECT_EQ(eigenFlur.column("JagdIDBesitzer")->size, 10);
    const db::IndexDef* kge = conn.findIndex(QStringLiteral("EigenFlur"), QStringLiteral("KGE"));
    ASSERT_TRUE(kge);
    EXPECT_EQ(kge->fields.size(), 2);
    EXPECT_TRUE(conn.tableDef(QStringLiteral("Besitzer")).column("IDBesitzerNeu"));
    EXPECT_FALSE(conn.tableDef(QStringLiteral("Besitzer")).column("IBAN")); // the cadastre's own layout
    EXPECT_EQ(conn.tableDef(QStringLiteral("ALBImport")).column("Groesse")->type, FieldType::Integer);

    // The cadastre's Besitzer differs from the data folder's; the extract uses the latter.
    EXPECT_NE(data::cadastreTableDef("besitzer").columns.size(), data::tableDef("Besitzer").columns.size());
    EXPECT_EQ(data::extractTableDef("Besitzer").columns.size(), data::tableDef("Besitzer").columns.size());
    const db::TableDef& import = data::extractTableDef("import");
    for (const char* c : {"Master", "Zaehler", "IDJagd", "KatasterNr", "FlurNummer", "Flurstuecksnummer",
                          "FlaecheNutzart", "EigentuemerID", "Gemarkung", "NutzArt", "NutzArtText", "Lage",
                          "Strasse", "HSNr"})
        EXPECT_TRUE(import.column(QString::fromLatin1(c))) << c;
    // An unknown table name throws instead of returning an empty definition.
    EXPECT_THROW(data::tableDef("Eigentuemer"), db::Error);
}

TEST(DataFolder, AnExistingFolderIsNotOverwritten)
{
    QTemporaryDir dir;
    data::createDataFolder(dir.path());
    try {
        // A second build on the same folder must throw, not replace the file.
        data::createDataFolder(dir.path());
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("gibt es schon eine Datei „tables.db“"))) << e.what();
    }
}

TEST(DataFolder, AnUnreadableBankCodeFileIsReported)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("blz.txt"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keine Bankleitzahl\r\n");
    f.close();
    try {
        data::createDataFolder(dir.filePath(QStringLiteral("daten")), bad);
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("in Zeile 1 kein gültiges Format"))) << e.what();
    }
    // The failed build leaves no tables.db behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("daten/tables.db"))));
}

// ---- schema check ---------------------------------------------------------------------

TEST(VerifySchema, AcceptsANewFolderAndNamesWhatIsMissing)
{
    QTemporaryDir dir;
    data::createDataFolder(dir.path());
    db::Connection conn;
    conn.open(dir.path());
    EXPECT_NO_THROW(data::verifySchema(conn));
    conn.open(dir.path()); // the schema is changed on a fresh connection

    // A parcel table without its cooperative column.
    db::TableDef flur = data::tableDef(QStringLiteral("Flur"));
    // Column 1 of Flur is IDJagd, as the stored-order test shows.
    flur.columns.erase(flur.columns.begin() + 1);
    flur.indexes.clear();
    conn.dropTable(QStringLiteral("Flur"));
    conn.createTable(flur);
    try {
        data::verifySchema(conn);
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), db::ErrorCode::FieldMissing);
        EXPECT_EQ(e.message(), QStringLiteral("In der Tabelle „Flur“ fehlt die Spalte „IDJagd“."));
    }

    // Reopened before the next change, as after the first check.
    conn.open(dir.path());
    conn.dropTable(QStringLiteral("Flur"));
    try {
        data::verifySchema(conn);
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), db::ErrorCode::TableMissing);
        EXPECT_EQ(e.message(), QStringLiteral("Im Datenordner fehlt die Tabelle „Flur“."));
    }
}

TEST(VerifySchema, TableNamesMatchWithoutRegardToCase)
{
    QTemporaryDir dir;
    db::Connection conn;
    conn.create(dir.path());
    for (db::TableDef t : data::dataFolderTables()) {
        // Names are upper-cased, so Flur is stored as FLUR, and the check must still pass.
        t.name = t.name.toUpper();
        conn.createTable(t);
    }
    EXPECT_NO_THROW(data::verifySchema(conn));
}

// ---- the headless driver ---------------------------------------------------------------

struct RunResult {
    int code;
    QString out, err;
};

RunResult runMkdata(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(HM_RUN), QStringList{QStringLiteral("mkdata")} + args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST(Mkdata, CreatesRefusesAndOverwritesOnlyWhenForced)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("daten"));
    // A demo build of 600 parcels with seed 3 into a folder that does not yet exist.
    RunResult r = runMkdata({folder, QStringLiteral("--demo"), QStringLiteral("600"), QStringLiteral("--seed"), QStringLiteral("3")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    {
        db::Connection conn;
        conn.open(folder);
        db::Statement& st = conn.prepare(QStringLiteral("SELECT count(*) FROM Flur"));
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.int64(0), 600);
    }

    // Without --force an existing tables.db ends the run with exit code 1.
    r = runMkdata({folder});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("gibt es schon eine Datei „tables.db“. Mit --force wird sie überschrieben."))) << r.err.toStdString();

    // --force without --demo overwrites the folder with an empty one, so Flur goes from 600 rows
    // to none.
    r = runMkdata({folder, QStringLiteral("--force")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    db::Connection conn;
    conn.open(folder);
    db::Statement& st = conn.prepare(QStringLiteral("SELECT count(*) FROM Flur"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), 0);

    // An out-of-range size is refused with exit code 2, and no tables.db is created.
    r = runMkdata({dir.filePath(QStringLiteral("x")), QStringLiteral("--demo"), QStringLiteral("100001")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("zwischen 1 und 100.000"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x/tables.db"))));
}

} // namespace
