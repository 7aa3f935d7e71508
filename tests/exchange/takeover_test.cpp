// The takeover from another data folder and from a cadastre extract.
#include "env.h"

#include "records/password.h"

#include <gtest/gtest.h>

using namespace exchange_test;

namespace {

const QString kAsk1 = QStringLiteral(
    "Die Datenübernahme wird jetzt durchgeführt. Dabei werden alle Bestandsdaten überschrieben !  Vorgang trotzdem fortsetzen ?");
const QString kAsk2 = QStringLiteral("Sind sie wirklich sicher ?");
const QString kDone = QStringLiteral(
    "Datenübernahme erfolgreich beendet ! Bitte beenden Sie jetzt das Programm und starten Sie es dann erneut !");

// Rows of TABLE in FOLDER, every column, in stored order.
QStringList rowsOf(const QString& folder, const QString& table)
{
    db::Connection c;
    c.openReadOnly(folder);
    // Ordering by rowid makes the comparison sensitive to row order, so the copy must keep the
    // source's row sequence and not just the same set of rows.
    return testing_support::rowTexts(c, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table));
}

TEST(FolderTakeover, CopiesTheSixteenTablesVerbatim)
{
    Env env(30);
    auto other = testing_support::makeDataFolder(80);
    // Values this installation's checks would change: a booking whose sign contradicts its
    // category and a parcel price that no cooperative gives.
    testing_support::execSql(other->path(), QStringLiteral(
        "UPDATE Buchung SET Betrag = 123450000, EinAusgabe = 'Ausgabe' WHERE rowid = 1;"
        "UPDATE Flur SET PreisHA = 77770000, Preis = 'Z' WHERE rowid = 1;"
        "UPDATE Stamm SET Name = 'Andere Genossenschaft', Passwort = 1, Registrierung = 'klartext'"));
    const QString sourceHash = QString::fromLatin1(testing_support::contentHash(other->path()).toHex());
    // A takeover password has to be stored first; without one the command stops at once (first
    // case of the next test).
    exchange::SettingsCommands::setTakeoverPassword(QStringLiteral("Übernahme!"));

    // Queued answers are consumed in the order the dialogs appear: the password prompt, the folder
    // chooser, then the two yes/no confirmations.
    env.dialogs.answer(QStringLiteral("Übernahme!"));
    env.dialogs.answer(other->path());
    env.dialogs.answerYes();
    env.dialogs.answerYes();
    env.commands.takeoverFolder();
    EXPECT_EQ(env.dialogs.texts(), QStringList({QStringLiteral("Passwort"), QStringLiteral("Hegemark"), kAsk1, kAsk2, kDone}));
    EXPECT_EQ(env.dialogs.shown[1].caption, QStringLiteral("Hegemark"));
    for (const QString& t : exchange::SettingsCommands::folderTables()) {
        if (t == QLatin1String("Stamm"))
            continue;
        EXPECT_EQ(rowsOf(env.folder(), t), rowsOf(other->path(), t)) << t.toStdString();
    }
    EXPECT_EQ(env.text(QStringLiteral("SELECT Name FROM Stamm")), QStringLiteral("Andere Genossenschaft"));
    // The source holds Passwort = 1; the takeover writes 0 instead, so the installation is not
    // locked after a restart.
    EXPECT_EQ(env.text(QStringLiteral("SELECT Passwort FROM Stamm")), QStringLiteral("0")) << "no lock-out";
    EXPECT_EQ(QString::fromLatin1(testing_support::contentHash(other->path()).toHex()), sourceHash);
    EXPECT_EQ(env.dm.FLUR_TT->recordCount(), 80);
    // ShutdownRequested stays "N" even though the success text asks the user to restart.
    EXPECT_EQ(records::globals().ShutdownRequested, QStringLiteral("N"));
}

TEST(FolderTakeover, RefusesWithoutChangingAnything)
{
    // Each case is one refusal path. An empty texts list means the exact message is not pinned,
    // and only the failure prefix and the dialog count are checked.
    struct Case {
        const char* name;
        bool setPassword;
        QVariant typed;
        const char* sourceSql;   // applied to the other folder
        bool ownFolder;
        QStringList texts;
    };
    const QString failed = QStringLiteral("Datenübernahme fehlgeschlagen !\n");
    const Case cases[] = {
        {"no takeover password set", false, QStringLiteral("x"), "", false, {QStringLiteral("Es ist noch kein Passwort für die Datenübernahme eingetragen !\nBitte tragen Sie es zuerst unter „Programm › Einstellungen“ auf der ersten Seite „Datensicherung und Zugriffsschutz“ ein („Passwort für die Datenübernahme von Hegemark“).")}},
        {"wrong password", true, QStringLiteral("pw "), "", false, {QStringLiteral("Passwort"), QStringLiteral("Falsches Passwort !")}},
        {"cancelled password", true, QVariant(), "", false, {QStringLiteral("Passwort"), QStringLiteral("Falsches Passwort !")}},
        {"own data folder", true, QStringLiteral("pw"), "", true, {QStringLiteral("Passwort"), QStringLiteral("Hegemark"), failed + QStringLiteral("Das gewählte Verzeichnis ist der Datenordner dieses Programms.")}},
        {"no settings row", true, QStringLiteral("pw"), "DELETE FROM Stamm", false, {QStringLiteral("Passwort"), QStringLiteral("Hegemark"), kAsk1, kAsk2, failed + QStringLiteral("Die Einstellungen (Tabelle „Stamm“) im gewählten Verzeichnis bestehen nicht aus genau einem Datensatz.")}},
        {"two settings rows", true, QStringLiteral("pw"), "INSERT INTO Stamm (Name) VALUES ('zwei')", false, {QStringLiteral("Passwort"), QStringLiteral("Hegemark"), kAsk1, kAsk2, failed + QStringLiteral("Die Einstellungen (Tabelle „Stamm“) im gewählten Verzeichnis bestehen nicht aus genau einem Datensatz.")}},
        {"table missing", true, QStringLiteral("pw"), "DROP TABLE Jaeger", false, {}},
        {"key column missing", true, QStringLiteral("pw"), "DROP INDEX Empf__EMPFAENGER; ALTER TABLE Empf DROP COLUMN Empfaenger", false, {QStringLiteral("Passwort"), QStringLiteral("Hegemark"), kAsk1, kAsk2, failed + QStringLiteral("In der Tabelle „Empf“ fehlt das Feld „empfaenger“.")}},
        {"duplicate parcel keys", true, QStringLiteral("pw"), "DROP INDEX \"Flur__ZAEHLER\"; UPDATE Flur SET IDFlur = '1'", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env(20);
        auto other = testing_support::makeDataFolder(10);
        // An empty sourceSql leaves the source folder as makeDataFolder built it.
        if (*c.sourceSql)
            testing_support::execSql(other->path(), QString::fromUtf8(c.sourceSql));
        if (c.setPassword)
            exchange::SettingsCommands::setTakeoverPassword(QStringLiteral("pw"));
        const QByteArray before = env.hash();
        const QByteArray sourceBefore = testing_support::contentHash(other->path());
        // A null QVariant stands for a cancelled prompt, which is reported like a wrong password.
        // "pw " with a trailing space also fails, so the typed text is compared without trimming.
        env.dialogs.answer(c.typed);
        // The "/./" suffix makes the path differ textually from env.folder(), so the own-folder
        // refusal only passes if paths are compared after normalising.
        env.dialogs.answer(c.ownFolder ? env.folder() + QStringLiteral("/./") : other->path());
        env.dialogs.answerYes();
        env.dialogs.answerYes();
        env.commands.takeoverFolder();
        // For the unpinned cases, five dialogs means the failure is reported after both
        // confirmations, in the same place as the settings-row and key-column failures.
        if (!c.texts.isEmpty()) {
            EXPECT_EQ(env.dialogs.texts(), c.texts);
        } else {
            EXPECT_TRUE(env.dialogs.last().startsWith(failed)) << env.dialogs.last().toStdString();
            EXPECT_EQ(env.dialogs.texts().size(), 5);
        }
        // Both hashes must be unchanged for every case, including failures reported after the user
        // confirmed, so no partial takeover may remain in either folder.
        EXPECT_EQ(env.hash(), before);
        EXPECT_EQ(testing_support::contentHash(other->path()), sourceBefore);
    }
}

TEST(FolderTakeover, NoFolderOrNoTablesEndQuietly)
{
    Env env(5);
    exchange::SettingsCommands::setTakeoverPassword(QStringLiteral("pw"));
    const QByteArray before = env.hash();
    env.dialogs.answer(QStringLiteral("pw"));
    // An empty answer to the folder chooser ends the command with only the password and folder
    // dialogs shown, and no message.
    env.dialogs.answer(QString());
    env.commands.takeoverFolder();
    EXPECT_EQ(env.dialogs.shown.size(), 2u) << "cancelled folder dialog ends the command";
    // A fresh temporary directory has no data files, which produces the "Keine Bestandsdateien"
    // message with the chosen path appended.
    QTemporaryDir empty;
    env.dialogs.clear();
    env.dialogs.answer(QStringLiteral("pw"));
    env.dialogs.answer(empty.path());
    env.commands.takeoverFolder();
    EXPECT_EQ(env.dialogs.last(), QStringLiteral("Keine Bestandsdateien in dem gewählten Verzeichnis ") + empty.path());
    EXPECT_EQ(env.hash(), before);
}

// ---- cadastre extract

struct Extract {
    // dir is declared before c, so the directory exists when the constructor creates the database
    // in it and outlives the connection on destruction.
    QTemporaryDir dir;
    db::Connection c;
    Extract()
    {
        c.create(dir.path());
        // Every extract table is created empty; each test fills it, or damages it, through sql().
        for (const db::TableDef& t : data::extractTables())
            c.createTable(t);
    }
    void sql(const QString& s) { c.exec(s); }
};

TEST(ExtractTakeover, BuildsOwnersParcelsLocationsAndLinks)
{
    Env env(20);
    Extract x;
    x.sql(QStringLiteral(
        "INSERT INTO Besitzer (IDBesitzer, Name, Vorname, GebDatum, Plz, Ort, NameLang, Zaehler) VALUES "
        "('20001', 'Müller', 'Anna', '1950-03-03', '12345', 'Dorf', 'alt', 5),"
        "('20002', 'Schulz', '', NULL, '12345', 'Anderswo', '', 6),"
        "('20003', 'Bauer', 'Ede', NULL, '54321', 'Stadt', '', 7);"
        "INSERT INTO Import (Zaehler, Master, IDJagd, KatasterNr, FlurNummer, Flurstuecksnummer, FlaecheNutzart, EigentuemerID, Gemarkung, NutzArt, NutzArtText, Lage, Strasse, HSNr) VALUES "
        "(501, 1, 'J1', 'K1', '3', '17', 1234.5, '20001', 'Feldmark', 'AC', 'Acker', 'Am Bach', '', '9'),"
        "(502, 1, 'J1', 'K2', '3', '18', 200, '20002', 'Feldmark', 'AC', 'Ackerland', 'Am Bach', 'Hauptstraße', '4a'),"
        "(503, 0, 'J1', 'K2', '3', '18', 200, '20001', 'Feldmark', 'WA', 'Wald', 'Am Bach', '', ''),"
        "(504, NULL, 'J1', 'K3', '3', '19', 10, '20003', 'Feldmark', 'WA', 'Wald', 'Am Bach', '', ''),"
        "(505, 1, 'J2', 'K4', '4', '1', 300, '20003', 'Heide', 'GR', 'Grünland', 'Hauptstraße', '', '');"
        "INSERT INTO FlurBesitzer (IDBesitzer, IDJagd, IDFlur, Master, Eigentuemer) VALUES "
        "('20001', 'J1', '501', 1, ''), ('20002', 'J1', '502', 1, ''), ('20001', 'J1', '502', 0, '')"));
    const QString jagdBefore = QString::fromLatin1(env.hash().toHex());
    const qint64 bookings = env.count(QStringLiteral("Buchung"));
    env.dialogs.answer(x.dir.path());
    env.dialogs.answerYes();
    env.dialogs.answerYes();
    env.commands.takeoverExtract();
    // An extract takeover asks for no password, so the first dialog is the folder chooser
    // captioned Hegemark2012.
    EXPECT_EQ(env.dialogs.texts(), QStringList({QStringLiteral("Hegemark2012"), kAsk1, kAsk2, kDone}));
    EXPECT_EQ(env.dialogs.shown[0].caption, QStringLiteral("Hegemark2012"));
    // NameLang is rebuilt from the parts and the stored 'alt' is discarded. An empty first name
    // and a NULL birth date drop their pieces, so 20002 gives "Schulz :12345 Anderswo".
    EXPECT_EQ(env.column(QStringLiteral("SELECT IDBesitzer, NameLang FROM Besitzer ORDER BY rowid")),
              QStringList({QStringLiteral("20001|Müller, Anna *03.03.1950* :12345 Dorf"),
                           QStringLiteral("20002|Schulz :12345 Anderswo"), QStringLiteral("20003|Bauer, Ede :54321 Stadt")}));
    // There is one plz row per distinct postcode, keeping the first town seen. 12345 comes with
    // Dorf and Anderswo, and only Dorf is kept.
    EXPECT_EQ(env.column(QStringLiteral("SELECT PLZ, Ort FROM plz ORDER BY rowid")),
              QStringList({QStringLiteral("12345|Dorf"), QStringLiteral("54321|Stadt")}));
    // Land-use types come only from the rows that became parcels. WA appears only in 503 and 504,
    // so it is absent. AC takes "Acker" from 501, not "Ackerland" from 502.
    EXPECT_EQ(env.column(QStringLiteral("SELECT ArtNr, Nutzungsart, Jagd, Pacht FROM Nutzart ORDER BY rowid")),
              QStringList({QStringLiteral("AC|Acker|1|1"), QStringLiteral("GR|Grünland|1|1")}));
    // Locations are numbered from ALK1000 in order of first use. A non-empty Strasse is used in
    // place of Lage: 502's street and 505's Lage "Hauptstraße" share ALK1001, while 501 with no
    // street gets "Am Bach".
    EXPECT_EQ(env.column(QStringLiteral("SELECT LageNr, Lage FROM Lage ORDER BY rowid")),
              QStringList({QStringLiteral("ALK1000|Am Bach"), QStringLiteral("ALK1001|Hauptstraße")}));
    // IDFlur is the Zaehler as text, and FlaecheNutzart 200 reads back as 200.0. The house number
    // is kept only alongside a street, so 501's HSNr '9' is dropped while 502 keeps "4a". Preis is
    // empty and PreisHA NULL.
    EXPECT_EQ(env.column(QStringLiteral(
                  "SELECT IDFlur, IDJagd, KatasterNr, FlurNr, Flurstueck, FlurGroesse, Jagdbar, Pachtberechtigt, "
                  "IDBesitzer, Gemarkung, Nutzart, Lage, HausNr, Preis, coalesce(PreisHA, '-') FROM Flur ORDER BY rowid")),
              QStringList({QStringLiteral("501|J1|K1|3|17|1234.5|1|1|20001|Feldmark|AC|ALK1000|||-"),
                           QStringLiteral("502|J1|K2|3|18|200.0|1|1|20002|Feldmark|AC|ALK1001|4a||-"),
                           QStringLiteral("505|J2|K4|4|1|300.0|1|1|20003|Heide|GR|ALK1001|||-")}));
    // Links are taken over as given, including the non-master link 20001 to 502.
    EXPECT_EQ(env.column(QStringLiteral("SELECT IDBesitzer, IDFlur, Master FROM FlurBesitzer ORDER BY rowid")),
              QStringList({QStringLiteral("20001|501|1"), QStringLiteral("20002|502|1"), QStringLiteral("20001|502|0")}));
    EXPECT_EQ(env.count(QStringLiteral("Buchung")), bookings) << "bookkeeping untouched";
    EXPECT_EQ(env.dm.FLUR_TT->recordCount(), 3);
}

TEST(ExtractTakeover, AFaultyExtractChangesNothing)
{
    // A null cause means only the failure prefix of the last message is checked.
    struct Case { const char* name; const char* sql; const char* cause; };
    const Case cases[] = {
        {"Import without Zaehler", "DROP TABLE Import; CREATE TABLE Import (Master LOGICAL, Lage CHAR(50))", "In der Tabelle „Import“ fehlt das Feld „Zaehler“."},
        {"links table missing", "DROP TABLE FlurBesitzer", nullptr},
        {"duplicate owner keys", "DROP INDEX Besitzer__PRIMARY; INSERT INTO Besitzer (IDBesitzer) VALUES ('1'), ('1')", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env(20);
        Extract x;
        // One valid Import row is inserted first, so any fault comes from the case's SQL alone.
        x.sql(QStringLiteral("INSERT INTO Import (Zaehler, Master, Lage) VALUES (1, 1, 'x')"));
        x.sql(QString::fromUtf8(c.sql));
        const QByteArray before = env.hash();
        env.dialogs.answer(x.dir.path());
        env.dialogs.answerYes();
        env.dialogs.answerYes();
        env.commands.takeoverExtract();
        const QString failed = QStringLiteral("Datenübernahme fehlgeschlagen !\n");
        if (c.cause)
            EXPECT_EQ(env.dialogs.last(), failed + QString::fromUtf8(c.cause));
        else
            EXPECT_TRUE(env.dialogs.last().startsWith(failed)) << env.dialogs.last().toStdString();
        // Each faulty extract leaves the installation's hash as it was before the command.
        EXPECT_EQ(env.hash(), before);
    }
}

} // namespace
