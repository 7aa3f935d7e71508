// Reconciliation against cadastre data: the owner check, the run that fills abgleich, the
// owner change, the takeover of new parcels, the assignments, and the prints of the result.
#include "../records/fixture.h"
#include "cadastrefolder.h"

#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "exchange/reconciliation.h"
#include "exchange/reconciliationprint.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/ownerlinks.h"
#include "records/recordops.h"
#include "report/report.h"
#include "ui/dialogs.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

namespace {

using exchange::OwnerCheck;
using exchange::StoredOwner;
using testing_support::contentHash;
using testing_support::execSql;

// ---- the owner check ----------------------------------------------------------------------

TEST(OwnerCheck, ScoresAndFindingsOfTheEdgeCases)
{
    // The base stored owner has a leading underscore before its name, a postal code and place, an
    // empty street and a null birth date. Each variant below copies it and changes only the fields
    // named in its case.
    const StoredOwner meier{QStringLiteral("_Meier"), QStringLiteral("Anna"), QStringLiteral("12345"),
                            QStringLiteral("Dorf"), QString(), QDate()};
    // A street is stored but the cadastre line holds none, so the street is reported as to be
    // checked and the score drops from 100 to 90.
    StoredOwner withStreet = meier;
    withStreet.strasse = QStringLiteral("Weg 1");
    // The birth date is matched against a " *dd.mm.yyyy" part of the line; here the line carries
    // it, so the score stays at 100.
    StoredOwner withBirth = meier;
    withBirth.gebDatum = QDate(1950, 3, 3);
    // With no first name stored, the first-name check drops out of the findings altogether rather
    // than failing.
    StoredOwner noFirstName = meier;
    noFirstName.vorname.clear();
    // An empty name must never match, because it would otherwise be contained in every line.
    StoredOwner emptyName = meier;
    emptyName.name.clear();
    // A lone underscore leaves an empty name once the underscore is stripped, so it must fail like
    // an empty name.
    StoredOwner onlyUnderscore = meier;
    onlyUnderscore.name = QStringLiteral("_");
    // The name match is case-sensitive: a lower-case name finds no line and the case is
    // unresolved.
    StoredOwner lower = meier;
    lower.name = QStringLiteral("meier");
    // Postal code, place, street and birth date all differ from the line. Four points to check, at
    // ten each, give the expected 60 %.
    StoredOwner elsewhere = meier;
    elsewhere.plz = QStringLiteral("99999");
    elsewhere.ort = QStringLiteral("Stadt");
    elsewhere.strasse = QStringLiteral("Gasse 2");
    elsewhere.gebDatum = QDate(1960, 1, 2);

    // The lines are one cadastral number's owner lines in table order. The status, hinweis and alb
    // fields are the expected outputs, and alb is the line reported as the cadastre owner.
    struct Case {
        const char* name;
        const StoredOwner* owner;
        QStringList lines;
        QString status, hinweis, alb;
    };
    // A cadastre owner line reads name, first name, then postal code and place, each part
    // separated by ", ".
    const QString anna = QStringLiteral("Meier, Anna, 12345 Dorf");
    // Rules shown by the cases: a resolved check reports the line that matched, even when that is
    // a later co-owner line. An unresolved check reports the first line. The status keeps a
    // trailing blank after "OK". A stored name that is only part of a longer name in the line
    // still matches.
    const Case cases[] = {
        {"leading underscore, full address", &meier, {anna}, "100 % OK ", "Name OK- Vorname OK- PLZ OK- Ort OK", anna},
        {"street not in the line", &withStreet, {anna}, "90 % OK ", "Name OK- Vorname OK- PLZ OK- Ort OK- Strasse püfen",
         anna},
        {"birth date in the line", &withBirth, {anna + QStringLiteral(" *03.03.1950")}, "100 % OK ",
         "Name OK- Vorname OK- PLZ OK- Ort OK- Geb.Datum OK", anna + QStringLiteral(" *03.03.1950")},
        {"every address part to check", &elsewhere, {anna}, "60 % OK ",
         "Name OK- Vorname OK- PLZ püfen- Ort püfen- Strasse püfen- Geb.Datum prüfen", anna},
        {"co-owner line holds the owner", &withStreet, {QStringLiteral("Schulz, Karl, 99999 Stadt"), anna}, "90 % OK ",
         "Name OK- Vorname OK- PLZ OK- Ort OK- Strasse püfen", anna},
        {"co-owner with the first name only", &meier,
         {QStringLiteral("Schulz, Karl"), QStringLiteral("Huber, Anna, 12345 Dorf")}, "ÄNDERUNG", "ÄNDERUNG",
         QStringLiteral("Schulz, Karl")},
        {"name found, first name not: unresolved", &meier, {QStringLiteral("Meier, Bernd, 12345 Dorf")}, "ÄNDERUNG",
         "ÄNDERUNG", QStringLiteral("Meier, Bernd, 12345 Dorf")},
        {"no first name stored", &noFirstName, {QStringLiteral("Meier GbR, 12345 Dorf")}, "100 % OK ",
         "Name OK- PLZ OK- Ort OK", QStringLiteral("Meier GbR, 12345 Dorf")},
        {"name part of a longer name", &meier, {QStringLiteral("Meierhof, Anna, 12345 Dorf")}, "100 % OK ",
         "Name OK- Vorname OK- PLZ OK- Ort OK", QStringLiteral("Meierhof, Anna, 12345 Dorf")},
        {"case differs", &lower, {anna}, "ÄNDERUNG", "ÄNDERUNG", anna},
        {"empty name never matches", &emptyName, {anna}, "ÄNDERUNG", "ÄNDERUNG", anna},
        {"a lone underscore never matches", &onlyUnderscore, {anna}, "ÄNDERUNG", "ÄNDERUNG", anna},
        {"master owner unknown", nullptr, {anna}, "ÄNDERUNG", "ÄNDERUNG", anna},
        {"no co-owner matches up to the last line", &meier,
         {QStringLiteral("Schulz, Karl"), QStringLiteral("Lehmann, Eva"), QStringLiteral("Meier, Bernd")}, "ÄNDERUNG",
         "ÄNDERUNG", QStringLiteral("Schulz, Karl")},
    };
    // SCOPED_TRACE tags every failure with the case's name, so a failing expectation shows which
    // edge case broke.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null owner pointer is passed on as is; the "master owner unknown" case expects the
        // unresolved result for it.
        const OwnerCheck r = exchange::checkOwner(c.owner, c.lines);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.hinweis, c.hinweis);
        EXPECT_EQ(r.albEigentuemer, c.alb);
        // A check counts as resolved exactly when its status is not the change marker, tested here
        // by the marker's first letter.
        EXPECT_EQ(r.resolved, !c.status.startsWith(QStringLiteral("Ä")));
    }
}

// ---- a data folder and a cadastre folder --------------------------------------------------

using exchange_test::makeCadastre;

// Builds an insert for the cadastre's EigenFlur table. All lines share position, use, area 1234,
// Flur, Flurstück and the Gemarkung key 'G1'. The master flag becomes 1 or 0, and an assigned
// program owner goes into JagdIDBesitzer, left empty when none is given. Values are spliced in by
// arg, so they must hold no quotes.
QString line(const QString& kat, const QString& group, const QString& owner, const QString& name, bool master = false,
             const QString& assigned = QString())
{
    return QStringLiteral("INSERT INTO EigenFlur(KatasterNr, KatasterNrGroesse, IDEigentuemer, Name, Master, "
                          "JagdIDBesitzer, Lage, IDNutzungsart, Groesse, Flur, Flurstueck, IDGemarkung) "
                          "VALUES('%1','%2','%3','%4',%5,'%6','Am Bach','LW',1234,'7','88/1','G1')")
        .arg(kat, group, owner, name, master ? QStringLiteral("1") : QStringLiteral("0"), assigned);
}

// Builds an ALBImport row, the cadastre's parcel record, with the given area and the Gemarkung
// given by name rather than by key.
QString parcelRow(const QString& kat, const QString& group, int area = 500)
{
    return QStringLiteral("INSERT INTO ALBImport(KatasterNr, KatasterNrGroesse, Groesse, Flur, Flurstueck, Gemarkung) "
                          "VALUES('%1','%2',%3,'7','88/1','Wiesental')")
        .arg(kat, group)
        .arg(area);
}

// Builds a cadastre owner with a fixed postal code, place and street. IDBesitzerNeu holds the
// program owner the cadastre owner is assigned to, and is empty when none is given.
QString cadastreOwner(const QString& key, const QString& name, const QString& vorname,
                      const QString& assigned = QString())
{
    return QStringLiteral("INSERT INTO Besitzer(IDBesitzer, Name, Vorname, Plz, Ort, Strasse, IDBesitzerNeu) "
                          "VALUES('%1','%2','%3','12345','Dorf','Weg 1','%4')")
        .arg(key, name, vorname, assigned);
}

// The stored side: two cooperatives, four owners, seven parcels with their links.
const QStringList kStored = {
    QStringLiteral("INSERT INTO Jagd(IDJagd, Name, PreisA) VALUES('101','JG Wiesental',100000)"),
    QStringLiteral("INSERT INTO Jagd(IDJagd, Name, PreisA) VALUES('102','JG Bergheim',100000)"),
    QStringLiteral("INSERT INTO Besitzer(IDBesitzer, Name, Vorname, Plz, Ort, NameLang) "
                   "VALUES('20001','_Meier','Anna','12345','Dorf','Meier, Anna :12345 Dorf')"),
    QStringLiteral("INSERT INTO Besitzer(IDBesitzer, Name, Vorname, NameLang) VALUES('20002','Quast','Bert','Quast, Bert')"),
    QStringLiteral("INSERT INTO Besitzer(IDBesitzer, Name, Vorname, NameLang) VALUES('20003','Roth','Cora','Roth, Cora')"),
    QStringLiteral("INSERT INTO Besitzer(IDBesitzer, Name, Vorname, NameLang) VALUES('9999','Alt','Otto','Alt, Otto')"),
    QStringLiteral("INSERT INTO Flur(IDFlur, IDJagd, KatasterNr, KatasterNrGroesse, IDBesitzer, FlurGroesse, Gemarkung) "
                   "VALUES('10000','101','K1','K1/100','20001',100,'Wiesental')"),
    QStringLiteral("INSERT INTO Flur(IDFlur, IDJagd, KatasterNr, KatasterNrGroesse, IDBesitzer, FlurGroesse) "
                   "VALUES('10001','101','K2','K2/200','20002',200)"),
    QStringLiteral("INSERT INTO Flur(IDFlur, IDJagd, KatasterNr, KatasterNrGroesse, IDBesitzer, FlurGroesse) "
                   "VALUES('10002','999','K3','K3/300','',300)"),
    QStringLiteral("INSERT INTO Flur(IDFlur, IDJagd, KatasterNr, KatasterNrGroesse, IDBesitzer, FlurGroesse) "
                   "VALUES('10003','102','K4','K4/400','20002',400)"),
    QStringLiteral("INSERT INTO Flur(IDFlur, IDJagd, KatasterNr, KatasterNrGroesse, IDBesitzer, FlurGroesse) "
                   "VALUES('10004','102','K4','K4/410','20003',410)"),
    QStringLiteral("INSERT INTO Flur(IDFlur, IDJagd, KatasterNr, KatasterNrGroesse, IDBesitzer, FlurGroesse) "
                   "VALUES('10005','101','Z9','Z9/900','20002',900)"),
    QStringLiteral("INSERT INTO Flur(IDFlur, IDJagd, KatasterNr, KatasterNrGroesse, IDBesitzer, FlurGroesse) "
                   "VALUES('10006','101','K6','K6/600','20002',600)"),
    QStringLiteral("INSERT INTO FlurBesitzer(IDFlur, IDBesitzer, IDJagd, Master) VALUES('10001','20002','101',1)"),
    QStringLiteral("INSERT INTO FlurBesitzer(IDFlur, IDBesitzer, IDJagd, Master) VALUES('10001','20003','101',1)"),
    QStringLiteral("INSERT INTO FlurBesitzer(IDFlur, IDBesitzer, IDJagd, Master) VALUES('10001','20001','777',0)"),
    QStringLiteral("INSERT INTO FlurBesitzer(IDFlur, IDBesitzer, IDJagd, Master) VALUES('10006','20002','101',1)"),
};

// The cadastre side: lines for K1 (owner found), K2 (another person, no master mark), K3,
// K4 (two rows of one number), K6 (its owner is missing from the owner table), Z9 (the last
// lines of the table, no match), and new rows N1 (two rows) and N2.
const QStringList kCadastre = {
    QStringLiteral("INSERT INTO Gemarkung(IDGemarkung, Gemarkung) VALUES('G1','Wiesental')"),
    cadastreOwner("30001", "Meier", "Anna"),
    cadastreOwner("30002", "Neumann", "Nina"),
    cadastreOwner("30003", "Roth", "Cora"),
    line("K1", "K1/100", "30001", "Meier, Anna, 12345 Dorf"),
    line("K2", "K2/200", "30002", "Neumann, Nina, 12345 Dorf"),
    line("K2", "K2/200", "30003", "Roth, Cora"),
    line("K3", "K3/300", "30002", "Neumann, Nina"),
    line("K4", "K4/400", "30003", "Roth, Cora, 12345 Dorf"),
    line("K6", "K6/600", "39999", "Unbekannt, Udo"),
    line("N1", "N1/500", "30002", "Neumann, Nina"),
    line("N1", "N1/501", "30003", "Roth, Cora"),
    line("N1", "N1/501", "30002", "Neumann, Nina"),
    line("N2", "N2/700", "30001", "Meier, Anna", false, "20001"),
    line("Z9", "Z9/900", "30002", "Neumann, Nina"),
    line("Z9", "Z9/900", "30002", "Quast, Bert"),
    parcelRow("K1", "K1/100"),
    parcelRow("N1", "N1/500", 500),
    parcelRow("N1", "N1/501", 501),
    parcelRow("N2", "N2/700", 700),
};

// Fixture for the reconciliation tests. It holds a temporary data folder and a temporary cadastre
// folder, a data module opened on the data folder, record operations and lease validators
// installed on it, and a reconciliation connected to the cadastre folder. Members are destroyed in
// reverse order, so the reconciliation and the module close before both folders go away.
struct Env {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QTemporaryDir> cad;
    records::DataModule dm;
    std::unique_ptr<records::RecordOperations> ops;
    // Collects the texts of the dialogs the code under test shows, so tests can compare messages
    // instead of showing windows.
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<exchange::Reconciliation> rec;

    // The folders are created in the member initialisers. The stored statements are written into
    // the data folder before the module opens it, so the module sees the seeded rows from the
    // start.
    explicit Env(const QStringList& cadastre = kCadastre, const QStringList& stored = kStored)
        : dir(testing_support::makeDataFolder(0)), cad(makeCadastre(cadastre))
    {
        testing_support::freshProcess();
        // Each statement goes straight into the folder's files, not through the module, so no
        // record events or validators run while seeding.
        for (const QString& s : stored)
            execSql(dir->path(), s);
        dm.open(dir->path());
        ops = std::make_unique<records::RecordOperations>(dm);
        // Record events and lease validators are installed before the reconciliation exists, so
        // its writes pass through the same hooks as the program's.
        ops->installEvents();
        payout::installLeaseValidators(dm);
        rec = std::make_unique<exchange::Reconciliation>(dm);
        // Connects the cadastre folder. Failures of this call are tested elsewhere; the default
        // data here is valid.
        rec->setFolder(cad->path());
    }

    QString value(const QString& sql)
    {
        db::Statement st(dm.connection(), sql);
        return st.step() ? st.text(0) : QStringLiteral("<none>");
    }
    // Queries the cadastre folder instead of the data module, to check what the commands wrote
    // there.
    QString cadValue(const QString& sql)
    {
        return exchange_test::cadastreValue(cad->path(), sql);
    }
    // Returns each result row as its columns joined by '|', in the order the query returns them,
    // matching the expected string lists.
    QStringList rows(const QString& sql)
    {
        QStringList out;
        db::Statement st(dm.connection(), sql);
        while (st.step()) {
            QStringList r;
            for (int i = 0; i < st.columnCount(); ++i)
                r << st.text(i);
            out << r.join(QLatin1Char('|'));
        }
        return out;
    }
    // Whether OWNER holds a master link without Besitzer.Master.
    bool unmarkedMaster(const QString& owner)
    {
        // Asks the owner-link check of the data folder for owners that hold a master link while
        // their Besitzer row lacks the Master mark.
        return records::OwnerLinks::check(dm.connection()).unmarkedMasters.contains(owner);
    }
    // Clears the dialogs after the run, so its summary message does not show up in later
    // expectations. Tests that check the summary call rec->run() directly.
    exchange::ReconciliationCounts run()
    {
        auto c = rec->run();
        dialogs.clear();
        return c;
    }
};

// ---- the run ------------------------------------------------------------------------------

TEST(Reconciliation, RunFillsOneRowPerStoredParcelAndPerNewCadastreRow)
{
    Env env;
    // The run is called directly so its summary dialog stays in the list for the next check.
    const auto counts = env.rec->run();
    EXPECT_EQ(env.dialogs.texts(), QStringList{QStringLiteral("7 Datensätze wurden überprüft !")});
    // Seven stored parcels are checked, 10000 to 10006. New cadastre rows are not counted as
    // checked.
    EXPECT_EQ(counts.checked, 7);
    // Rows come in Zaehler order. Stored parcels come first, in cadastral-number order, so K6
    // comes before Z9 even though its IDFlur is higher. New cadastre rows follow with an empty
    // IDFLUR and status "Neu". N1's three lines make two rows, one per KatasterNrGroesse.
    EXPECT_EQ(env.rows("SELECT IDFLUR, KatasterNr, KatasterNrGroesse, Status, Jagdgenossenschaft, JagdEigentuemer, "
                       "ALBEigentuemer, Hinweis FROM abgleich ORDER BY Zaehler"),
              QStringList({
                  "10000|K1|K1/100|100 % OK |JG Wiesental|Meier, Anna :12345 Dorf|Meier, Anna, 12345 Dorf|"
                  "Name OK- Vorname OK- PLZ OK- Ort OK",
                  // Bert Quast is not among K2's lines: the owner changed.
                  "10001|K2|K2/200|ÄNDERUNG|JG Wiesental|Quast, Bert|Neumann, Nina, 12345 Dorf|ÄNDERUNG",
                  // No master owner, and a cooperative that is not there: nothing of the row before.
                  "10002|K3|K3/300|ÄNDERUNG|||Neumann, Nina|ÄNDERUNG",
                  // Two parcels of one cadastral number, each checked against the same lines.
                  "10003|K4|K4/400|ÄNDERUNG|JG Bergheim|Quast, Bert|Roth, Cora, 12345 Dorf|ÄNDERUNG",
                  "10004|K4|K4/410|100 % OK |JG Bergheim|Roth, Cora|Roth, Cora, 12345 Dorf|Name OK- Vorname OK",
                  "10006|K6|K6/600|ÄNDERUNG|JG Wiesental|Quast, Bert|Unbekannt, Udo|ÄNDERUNG",
                  // The co-owner search reaches the table's last line, which holds Bert Quast.
                  "10005|Z9|Z9/900|100 % OK |JG Wiesental|Quast, Bert|Quast, Bert|Name OK- Vorname OK",
                  "|N1|N1/500|Neu||||",
                  "|N1|N1/501|Neu||||",
                  "|N2|N2/700|Neu||||",
              }));
    // Three new rows: N1/500, N1/501 and N2/700.
    EXPECT_EQ(counts.byStatus.value("Neu"), 3);
    // Four changed parcels: K2, K3, K4/400 and K6.
    EXPECT_EQ(counts.byStatus.value("ÄNDERUNG"), 4);
    // The status keys drop the trailing blank that the abgleich rows keep. The three OK rows are
    // K1, K4/410 and Z9.
    EXPECT_EQ(counts.byStatus.value("100 % OK"), 3);
}

TEST(Reconciliation, StoredParcelWithoutOwnerLinesIsMissing)
{
    // Seeds only cooperative 101, owner 20001 and parcels K1 and K2, against a single cadastre
    // line for K1 with no postal code or place.
    Env env({line("K1", "K1/100", "30001", "Meier, Anna")}, {kStored[0], kStored[2], kStored[6], kStored[7]});
    env.run();
    // K1's line lacks the postal code and place: two points to check give 80 %. K2 has no cadastre
    // lines, so its row has status "Fehlt" and an empty IDFLUR. The cadastre has no ALBImport rows
    // here, so no "Neu" rows appear.
    EXPECT_EQ(env.rows("SELECT IDFLUR, KatasterNr, KatasterNrGroesse, Status, Hinweis FROM abgleich ORDER BY Zaehler"),
              QStringList({"10000|K1|K1/100|80 % OK |Name OK- Vorname OK- PLZ püfen- Ort püfen", "|K2|K2/200|Fehlt|"}));
    // A second run starts afresh.
    env.run();
    // Still two rows after the second run, so each run empties abgleich before it fills it.
    EXPECT_EQ(env.value("SELECT count(*) FROM abgleich"), QStringLiteral("2"));
}

TEST(Reconciliation, WithoutCadastreFolderNothingRuns)
{
    Env env;
    // A second reconciliation on the same module that has not yet been given a folder.
    exchange::Reconciliation none(env.dm);
    // openDefault looks for an ALB folder under ProgramFolder; the path gets a trailing slash so
    // the folder name can be appended directly.
    records::globals().ProgramFolder = env.dir->path() + QLatin1Char('/');
    QDir(env.dir->path()).mkdir(QStringLiteral("ALB")); // empty, as the program folder ships it
    none.openDefault();
    EXPECT_FALSE(none.hasFolder());
    // Hashes the data folder so the test can prove the three refused commands wrote nothing.
    const QByteArray before = contentHash(env.dir->path());
    none.run();
    none.ownerChange(1);
    none.takeOver(1, QStringLiteral("101"));
    // Each of the three commands shows the same message once and changes nothing.
    EXPECT_EQ(env.dialogs.texts(), QStringList(3, QStringLiteral("Verzeichnis falsch. Keine Daten vorhanden !")));
    EXPECT_EQ(contentHash(env.dir->path()), before);
    try {
        // A folder without cadastre tables is refused with a db::Error that carries the same
        // message.
        none.setFolder(env.dir->path());
        ADD_FAILURE() << "a data folder taken for cadastre data";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Verzeichnis falsch. Keine Daten vorhanden !"));
    }
    // The default folder with data connects.
    QDir(env.dir->path()).rmdir(QStringLiteral("ALB"));
    QDir().rename(env.cad->path(), QDir(env.dir->path()).filePath(QStringLiteral("ALB")));
    none.openDefault();
    EXPECT_TRUE(none.hasFolder());
}

TEST(Reconciliation, BadCadastreDataIsNamedAndChangesNothing)
{
    struct Case {
        const char* name;
        QString sql;
        QString message;
    };
    const Case cases[] = {
        {"missing column", QStringLiteral("ALTER TABLE EigenFlur DROP COLUMN JagdIDBesitzer"),
         QStringLiteral("In der Tabelle „EigenFlur“ fehlt die Spalte „JagdIDBesitzer“.")},
        {"missing table", QStringLiteral("DROP TABLE ALBImport"),
         QStringLiteral("Im Verzeichnis der Katasterdaten fehlt die Tabelle „ALBImport“.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture, because the case damages the cadastre schema.
        Env env;
        // The first run fills abgleich, so the check below can show that the failed run does not
        // empty it.
        env.run();
        // The schema is changed after the fixture's reconciliation connected, directly on the
        // folder's files.
        exchange_test::cadastreExec(env.cad->path(), c.sql);
        const QByteArray before = contentHash(env.dir->path());
        QString message;
        try {
            // A new reconciliation connects to the damaged folder. The error may come from
            // setFolder or from run; both are inside the try.
            exchange::Reconciliation again(env.dm);
            again.setFolder(env.cad->path());
            again.run();
        } catch (const db::Error& e) {
            message = e.message();
        }
        // The message names the missing column or table in the table's own spelling.
        EXPECT_EQ(message, c.message);
        // The data folder is byte for byte unchanged, so abgleich kept the rows of the first run.
        EXPECT_EQ(contentHash(env.dir->path()), before);
    }
}

// ---- commands -----------------------------------------------------------------------------

TEST(Reconciliation, OwnerChangeLeavesOneMasterLinkToTheCadastreOwner)
{
    Env env;
    env.run();
    // The row of a stored parcel is found by its IDFlur, and a found row is positive. Parcel 10001
    // is K2, unresolved; its first line (30002) has no master mark.
    const qint64 row = env.rec->rowOfParcel(QStringLiteral("10001"));
    ASSERT_GT(row, 0);
    const auto r = env.rec->ownerChange(row);
    EXPECT_TRUE(r.done);
    EXPECT_TRUE(env.dialogs.texts().isEmpty());
    EXPECT_TRUE(r.newOwner);
    // Parcel 10001 had three FlurBesitzer links (20002, 20003, 20001). All three are deleted and
    // one master link is written.
    EXPECT_EQ(r.linksDeleted, 3);
    // One more than the last key in text order ("9999" sorts after "20003").
    EXPECT_EQ(r.ownerKey, QStringLiteral("10000"));
    // The new owner also becomes the globally selected owner.
    EXPECT_EQ(records::globals().SelectedOwnerId, QStringLiteral("10000"));
    // The remaining link keeps IDJagd "777", the value the link of 20001 had, not the parcel's
    // "101".
    EXPECT_EQ(env.rows("SELECT IDBesitzer, IDJagd, Master FROM FlurBesitzer WHERE IDFlur='10001'"),
              QStringList{"10000|777|1"});
    // The parcel's own owner column follows the new master link.
    EXPECT_EQ(env.value("SELECT IDBesitzer FROM Flur WHERE IDFlur='10001'"), QStringLiteral("10000"));
    // The new owner copies cadastre owner 30002's name, first name and street. NameLang is built
    // as "Name, Vorname :Plz Ort", the same form as the seeded 20001.
    EXPECT_EQ(env.value("SELECT Name || '|' || Vorname || '|' || Strasse || '|' || NameLang FROM Besitzer "
                        "WHERE IDBesitzer='10000'"),
              QStringLiteral("Neumann|Nina|Weg 1|Neumann, Nina :12345 Dorf"));
    // The new owner gets the Master mark together with the link, so the owner-link check finds no
    // unmarked master.
    EXPECT_FALSE(env.unmarkedMaster(QStringLiteral("10000"))) << "the new master owner carries Besitzer.Master";
    // The abgleich row's status moves from the change marker to "GEÄNDERT".
    EXPECT_EQ(env.value("SELECT Status FROM abgleich WHERE IDFLUR='10001'"), QStringLiteral("GEÄNDERT"));
    // The first line became the master line, its owner names the new program owner.
    EXPECT_EQ(env.cadValue("SELECT group_concat(Master, ',') FROM (SELECT Master FROM EigenFlur WHERE KatasterNr='K2' "
                           "ORDER BY ID)"),
              QStringLiteral("1,0"));
    // The cadastre owner now names the new program owner, and later commands use this assignment.
    EXPECT_EQ(env.cadValue("SELECT IDBesitzerNeu FROM Besitzer WHERE IDBesitzer='30002'"), QStringLiteral("10000"));

    // Another parcel of the same cadastre owner takes that owner; no owner is added.
    const auto again = env.rec->ownerChange(env.rec->rowOfParcel(QStringLiteral("10002")));
    // Parcel 10002 (K3) has 30002's line too, so it reuses the program owner recorded in
    // IDBesitzerNeu.
    EXPECT_TRUE(again.done);
    EXPECT_FALSE(again.newOwner);
    EXPECT_EQ(again.ownerKey, QStringLiteral("10000"));
    // Parcel 10002 had no links before, and its new single link carries an empty cooperative.
    EXPECT_EQ(env.rows("SELECT IDBesitzer, IDJagd, Master FROM FlurBesitzer WHERE IDFlur='10002'"),
              QStringList{"10000||1"});
    // Five owners: the four seeded ones plus the single owner the first change added.
    EXPECT_EQ(env.value("SELECT count(*) FROM Besitzer"), QStringLiteral("5"));
}

TEST(Reconciliation, TakeOverMakesParcelOwnerAndMasterLink)
{
    Env env;
    env.run();
    // New rows have no IDFlur, so they are found by their KatasterNrGroesse instead.
    const qint64 row = env.rec->rowOfGroup(QStringLiteral("N1/501"));
    const auto r = env.rec->takeOver(row, QStringLiteral("102"));
    ASSERT_TRUE(r.done);
    // This message appears when both a new owner and a new parcel were created.
    EXPECT_EQ(env.dialogs.texts(), QStringList{QStringLiteral("Eigentümer und Flurstück wurden neu angelegt !")});
    // The parcel's counter was free as a key; the first line (no master mark) gave the owner.
    EXPECT_EQ(r.parcelKey, env.value("SELECT Zaehler FROM Flur WHERE KatasterNrGroesse='N1/501'"));
    // The Flur row takes its area, Flur number, Flurstück, use, position and cadastral number from
    // the first line (area 1234.0, not ALBImport's 501). It gets the named cooperative, the
    // Gemarkung by name rather than by the line's 'G1' key, the price class "A", and both flags
    // set to 1.
    EXPECT_EQ(env.value(QStringLiteral("SELECT IDJagd || '|' || IDBesitzer || '|' || Gemarkung || '|' || FlurGroesse "
                                       "|| '|' || FlurNr || '|' || Flurstueck || '|' || Nutzart || '|' || Lage || '|' || "
                                       "KatasterNr || '|' || Preis || '|' || Jagdbar || Pachtberechtigt FROM Flur "
                                       "WHERE IDFlur='%1'")
                            .arg(r.parcelKey)),
              QStringLiteral("102|%1|Wiesental|1234.0|7|88/1|LW|Am Bach|N1|A|11").arg(r.ownerKey));
    // The owner comes from N1/501's first line, cadastre owner 30003, and carries the Master mark.
    EXPECT_EQ(env.value(QStringLiteral("SELECT Name || '|' || Master FROM Besitzer WHERE IDBesitzer='%1'").arg(r.ownerKey)),
              QStringLiteral("Roth|1"));
    // The parcel gets exactly one link: a master link to the new owner in cooperative 102.
    EXPECT_EQ(env.rows(QStringLiteral("SELECT IDBesitzer, IDJagd, Master FROM FlurBesitzer WHERE IDFlur='%1'").arg(r.parcelKey)),
              QStringList{r.ownerKey + QStringLiteral("|102|1")});
    // The new row's status becomes "Angelegt", which the second takeover below checks for.
    EXPECT_EQ(env.value("SELECT Status FROM abgleich WHERE KatasterNrGroesse='N1/501'"), QStringLiteral("Angelegt"));
    // N1/501's first line is marked as master in the cadastre, and the second line stays 0.
    EXPECT_EQ(env.cadValue("SELECT group_concat(Master, ',') FROM (SELECT Master FROM EigenFlur "
                           "WHERE KatasterNrGroesse='N1/501' ORDER BY ID)"),
              QStringLiteral("1,0"));

    // A second takeover of the row is refused.
    env.dialogs.clear();
    // Snapshot of the data folder, to prove the refused second takeover wrote nothing.
    const QByteArray before = contentHash(env.dir->path());
    EXPECT_FALSE(env.rec->takeOver(row, QStringLiteral("102")).done);
    // The refusal message ends with a blank, kept exactly as shown.
    EXPECT_EQ(env.dialogs.texts(), QStringList{QStringLiteral("Flurstück wurde bereits angelegt ! ")});
    EXPECT_EQ(contentHash(env.dir->path()), before);

    // A line assigned to a stored owner gives the parcel to that owner.
    env.dialogs.clear();
    // N2/700's line carries JagdIDBesitzer "20001", so the parcel goes to that stored owner and no
    // owner is created.
    const auto assigned = env.rec->takeOver(env.rec->rowOfGroup(QStringLiteral("N2/700")), QStringLiteral("101"));
    EXPECT_FALSE(assigned.newOwner);
    EXPECT_EQ(assigned.ownerKey, QStringLiteral("20001"));
    // The stored owner gets the Master mark with its master link.
    EXPECT_FALSE(env.unmarkedMaster(QStringLiteral("20001")));
    EXPECT_EQ(env.dialogs.texts(),
              QStringList{QStringLiteral("Flurstück wurden neu angelegt und bestehendem Eigentümer zugeordnet !")});
}

TEST(Reconciliation, TakeOverCountsUpWhenTheCounterIsTakenAsKey)
{
    QStringList stored = kStored;
    // The next counter of Flur is 8; a parcel with the key "8" already exists.
    stored << QStringLiteral("INSERT INTO Flur(IDFlur, KatasterNr) VALUES('8','X')");
    // Eight Flur rows now exist: the seven seeded parcels plus the one keyed "8".
    Env env(kCadastre, stored);
    env.run();
    // With eight rows the largest rowid is 8, so the next counter is 9.
    ASSERT_EQ(env.value("SELECT max(rowid) + 1 FROM Flur"), QStringLiteral("9"));
    // Rekeying '8' to '9' makes the counter value 9 already in use as a key, which forces the
    // takeover to count up.
    execSql(env.dir->path(), QStringLiteral("UPDATE Flur SET IDFlur='9' WHERE IDFlur='8'"));
    const auto r = env.rec->takeOver(env.rec->rowOfGroup(QStringLiteral("N1/500")), QStringLiteral("101"));
    ASSERT_TRUE(r.done);
    // "9999"-style text order: the last key is "9", one more is "10", free.
    EXPECT_EQ(r.parcelKey, QStringLiteral("10"));
    // No Flur row is left with an empty key, so the key is set when the row is written.
    EXPECT_EQ(env.value("SELECT count(*) FROM Flur WHERE IDFlur=''"), QStringLiteral("0"));
}

TEST(Reconciliation, AssignmentsNameProgramOwners)
{
    Env env;
    env.run();
    // The assignment maps cadastre owner 30002 to stored owner 20002 in the cadastre's
    // IDBesitzerNeu and returns true.
    EXPECT_TRUE(env.rec->assignOwner(QStringLiteral("30002"), QStringLiteral("20002")));
    EXPECT_EQ(env.cadValue("SELECT IDBesitzerNeu FROM Besitzer WHERE IDBesitzer='30002'"), QStringLiteral("20002"));
    // The owner change of K2 now takes Bert Quast's record for Nina Neumann's line.
    const auto r = env.rec->ownerChange(env.rec->rowOfParcel(QStringLiteral("10001")));
    // The owner change follows the assignment instead of creating an owner from the cadastre data.
    EXPECT_FALSE(r.newOwner);
    EXPECT_EQ(r.ownerKey, QStringLiteral("20002"));
    // A stored owner without the mark gets it with the master link.
    EXPECT_EQ(env.value("SELECT Master FROM Besitzer WHERE IDBesitzer='20002'"), QStringLiteral("1"));

    // Cadastre owner 30003 has three lines (K2, K4 and N1/501), and the return value counts them.
    EXPECT_EQ(env.rec->assignLines(QStringLiteral("30003"), QStringLiteral("20003")), 3);
    // Each of those lines gets the program owner in JagdIDBesitzer and the master flag 1.
    EXPECT_EQ(env.cadValue("SELECT group_concat(JagdIDBesitzer || ':' || Master, ',') FROM "
                           "(SELECT * FROM EigenFlur WHERE IDEigentuemer='30003' ORDER BY ID)"),
              QStringLiteral("20003:1,20003:1,20003:1"));
}

// The cadastre program's folder: the run only reads it, byte for byte; the commands write
// only the columns the reconciliation owns, in the cadastre's own journal.
TEST(Reconciliation, WritesTheCadastreOnlyWhereItsCommandsSay)
{
    Env env;
    env.rec.reset(); // no connection of ours on the folder while its files are read
    // The cadastre folder holds exactly one file, with no journal or other side files beside it.
    const auto files = exchange_test::fileHashes(env.cad->path());
    ASSERT_EQ(files.keys(), QStringList{QStringLiteral("tables.db")});
    // The only cadastre columns the commands may write.
    const QStringList owned = {QStringLiteral("EigenFlur.Master"), QStringLiteral("EigenFlur.JagdIDBesitzer"),
                               QStringLiteral("Besitzer.IDBesitzerNeu")};
    // Reads the cadastre rows without the three owned columns, which the commands below do change,
    // so everything else can be compared.
    const QStringList others = exchange_test::cadastreRows(env.cad->path(), owned);

    // A new connection for the run after the hashes were taken with no connection open.
    env.rec = std::make_unique<exchange::Reconciliation>(env.dm);
    env.rec->setFolder(env.cad->path());
    env.run();
    EXPECT_EQ(env.rec->countByStatus().value(QStringLiteral("Neu")), 3);
    // Closes the connection before hashing, so that any open file state cannot differ.
    env.rec.reset();
    // After a run the cadastre files are identical to before, so the run only reads.
    EXPECT_EQ(exchange_test::fileHashes(env.cad->path()), files);

    env.rec = std::make_unique<exchange::Reconciliation>(env.dm);
    env.rec->setFolder(env.cad->path());
    EXPECT_TRUE(env.rec->ownerChange(env.rec->rowOfParcel(QStringLiteral("10001"))).done);
    EXPECT_TRUE(env.rec->takeOver(env.rec->rowOfGroup(QStringLiteral("N1/500")), QStringLiteral("101")).done);
    EXPECT_TRUE(env.rec->assignOwner(QStringLiteral("30001"), QStringLiteral("20001")));
    EXPECT_EQ(env.rec->assignLines(QStringLiteral("30003"), QStringLiteral("20003")), 3);
    env.rec.reset();
    // After the writing commands and the close, the folder still holds only the one file.
    EXPECT_EQ(exchange_test::fileHashes(env.cad->path()).keys(), QStringList{QStringLiteral("tables.db")});
    // The cadastre stays in delete journal mode, so the writes leave no WAL file behind.
    EXPECT_EQ(exchange_test::journalMode(env.cad->path()), QStringLiteral("delete"));
    // The rows outside the owned columns are unchanged by all four commands.
    EXPECT_EQ(exchange_test::cadastreRows(env.cad->path(), owned), others);
    EXPECT_EQ(env.cadValue("SELECT IDBesitzerNeu FROM Besitzer WHERE IDBesitzer='30001'"), QStringLiteral("20001"));
}

TEST(Reconciliation, RefusedCommandsChangeNeitherFolder)
{
    struct Case {
        const char* name;
        QStringList extraCadastre;
        std::function<void(exchange::Reconciliation&)> command;
        QString message;
    };
    // Builds an owner-change command for a parcel's row, looked up by IDFlur when the command
    // runs.
    auto change = [](const char* idFlur) {
        return [idFlur](exchange::Reconciliation& r) { r.ownerChange(r.rowOfParcel(QString::fromLatin1(idFlur))); };
    };
    // In the first case, row 3 is K3's row in Zaehler order, and the deleted lines leave it
    // without cadastre owners. K6's line names owner 39999, which is absent from the cadastre's
    // owner table. A key holding a quote and a comment marker is reported back unchanged, like any
    // other unknown key.
    const Case cases[] = {
        {"owner change of a missing parcel", {QStringLiteral("DELETE FROM EigenFlur WHERE KatasterNr='K3'")},
         [](exchange::Reconciliation& r) { r.ownerChange(3); },
         QStringLiteral("Zu diesem Flurstück gibt es in den ALB Daten keine Eigentümer. Es wurde nichts geändert.")},
        {"owner change, cadastre owner missing", {}, change("10006"),
         QStringLiteral("Der Eigentümer „39999“ fehlt in den Eigentümerdaten des ALB. Es wurde nichts geändert.")},
        {"owner change, assigned owner not stored", {QStringLiteral("UPDATE Besitzer SET IDBesitzerNeu='55555' "
                                                                    "WHERE IDBesitzer='30002'")},
         change("10001"), QStringLiteral("Der Eigentümer „55555“ ist in Hegemark nicht vorhanden. Es wurde nichts geändert.")},
        {"owner change on a new parcel's row", {},
         [](exchange::Reconciliation& r) { r.ownerChange(r.rowOfGroup(QStringLiteral("N1/500"))); },
         QStringLiteral("Neue Flurstücke werden auf der Seite „Neue Flurstücke“ übernommen. Es wurde nichts geändert.")},
        {"no row", {}, [](exchange::Reconciliation& r) { r.ownerChange(-1); },
         QStringLiteral("Bitte einen Datensatz wählen !")},
        {"takeover for an unknown cooperative", {},
         [](exchange::Reconciliation& r) { r.takeOver(r.rowOfGroup(QStringLiteral("N1/500")), QStringLiteral("1'; --")); },
         QStringLiteral("Die Jagdgenossenschaft „1'; --“ (Zuordnung zu Jagd ID) ist nicht vorhanden. Es wurde nichts "
                        "geändert.")},
        {"takeover without cooperative", {},
         [](exchange::Reconciliation& r) { r.takeOver(r.rowOfGroup(QStringLiteral("N1/500")), QString()); },
         QStringLiteral("Die Jagdgenossenschaft „“ (Zuordnung zu Jagd ID) ist nicht vorhanden. Es wurde nichts geändert.")},
        {"takeover, line names no stored owner",
         {QStringLiteral("UPDATE EigenFlur SET JagdIDBesitzer='44444' WHERE KatasterNrGroesse='N1/500'")},
         [](exchange::Reconciliation& r) { r.takeOver(r.rowOfGroup(QStringLiteral("N1/500")), QStringLiteral("101")); },
         QStringLiteral("Der Eigentümer „44444“ ist in Hegemark nicht vorhanden. Es wurde nichts geändert.")},
        {"takeover of a stored parcel's row", {},
         [](exchange::Reconciliation& r) { r.takeOver(r.rowOfParcel(QStringLiteral("10000")), QStringLiteral("101")); },
         QStringLiteral("Nur neue Flurstücke können übernommen werden. Es wurde nichts geändert.")},
        {"assignment to an unknown owner", {},
         [](exchange::Reconciliation& r) { r.assignOwner(QStringLiteral("30001"), QStringLiteral("77777")); },
         QStringLiteral("Der Eigentümer „77777“ ist in Hegemark nicht vorhanden. Es wurde nichts geändert.")},
        {"lines of an unknown cadastre owner", {},
         [](exchange::Reconciliation& r) { r.assignLines(QStringLiteral("30999"), QStringLiteral("20001")); },
         QStringLiteral("Zum Eigentümer „30999“ gibt es in den ALB Daten keine Zeilen. Es wurde nichts geändert.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra statements are appended to the default cadastre data, so each case starts from
        // a fresh fixture with one change.
        QStringList cad = kCadastre;
        cad << c.extraCadastre;
        Env env(cad);
        // The run fills abgleich before the snapshots, so a refused command must leave those rows
        // alone too.
        env.run();
        const QByteArray data = contentHash(env.dir->path());
        const QStringList cadastre = exchange_test::cadastreRows(env.cad->path());
        c.command(*env.rec);
        // Exactly one message per refused command.
        EXPECT_EQ(env.dialogs.texts(), QStringList{c.message});
        EXPECT_EQ(contentHash(env.dir->path()), data);
        // Compares all cadastre rows, owned columns included, so a refusal writes nothing in
        // either folder.
        EXPECT_EQ(exchange_test::cadastreRows(env.cad->path()), cadastre);
    }
}

TEST(Reconciliation, FailedPostRollsBackBothFolders)
{
    struct Case {
        const char* name;
        QString trigger;
        std::function<void(exchange::Reconciliation&)> command;
    };
    // Each trigger aborts the command's write to one table in the data folder, which may come
    // after other writes of the same command. The command must throw db::Error and roll both
    // folders back.
    const Case cases[] = {
        {"owner change", QStringLiteral("CREATE TRIGGER fail BEFORE UPDATE ON abgleich BEGIN SELECT RAISE(ABORT, 'voll'); END"),
         [](exchange::Reconciliation& r) { r.ownerChange(r.rowOfParcel(QStringLiteral("10001"))); }},
        {"takeover", QStringLiteral("CREATE TRIGGER fail BEFORE INSERT ON FlurBesitzer BEGIN SELECT RAISE(ABORT, 'voll'); END"),
         [](exchange::Reconciliation& r) { r.takeOver(r.rowOfGroup(QStringLiteral("N1/500")), QStringLiteral("101")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        env.run();
        // The trigger is written straight into the data folder's files while the module is open.
        execSql(env.dir->path(), c.trigger);
        const QByteArray data = contentHash(env.dir->path());
        const QStringList cadastre = exchange_test::cadastreRows(env.cad->path());
        EXPECT_THROW(c.command(*env.rec), db::Error);
        EXPECT_EQ(contentHash(env.dir->path()), data);
        EXPECT_EQ(exchange_test::cadastreRows(env.cad->path()), cadastre);
        // No keyless parcel survives the rolled-back takeover.
        EXPECT_EQ(env.value("SELECT count(*) FROM Flur WHERE IDFlur=''"), QStringLiteral("0"));
    }
}

// ---- prints -------------------------------------------------------------------------------

TEST(ReconciliationPrint, ChoicesGiveQueryStatusAndTemplate)
{
    // item chooses the status filter and pipeline, sort chooses the ORDER BY, and layout chooses
    // the template (0 compact, 1 all).
    struct Case {
        int item, sort, layout;
        QString pipeline, sql, status, file;
    };
    // Joins abgleich with Flur and drops rows with an empty IDFLUR. Missing and new rows have
    // none, as the run tests show.
    const QString join = QStringLiteral("Select * FROM abgleich A, flur F WHERE A.IDFLUR=F.IDFLUR AND A.IDFLUR<>''");
    // RTRIM strips the stored trailing blank, so :Status binds "100 % OK" without it.
    const QString byStatus = QStringLiteral(" AND RTRIM(A.Status)=:Status");
    // Sorts 0 to 4 give ALBEigentuemer, A.KatasterNr, Status, Status,A.KatasterNr and
    // Jagdgenossenschaft,ALBEigentuemer. Item 8 has its own query on abgleich alone, ordered by
    // KatasterNr. Items 9 and 10 use the NeuAbgleich pipeline with no SQL and neu.rtm for either
    // layout.
    const Case cases[] = {
        {0, 0, 0, "ABGLEICH", join + " ORDER BY ALBEigentuemer", "", "Abgleichkompakt.rtm"},
        {0, 1, 1, "ABGLEICH", join + " ORDER BY A.KatasterNr", "", "Abgleich_alle.rtm"},
        {1, 2, 0, "ABGLEICH", join + byStatus + " ORDER BY Status", "ÄNDERUNG", "Abgleichkompakt.rtm"},
        {2, 3, 1, "ABGLEICH", join + byStatus + " ORDER BY Status,A.KatasterNr", "GEÄNDERT", "Abgleich_alle.rtm"},
        {3, 4, 0, "ABGLEICH", join + byStatus + " ORDER BY Jagdgenossenschaft,ALBEigentuemer", "60 % OK",
         "Abgleichkompakt.rtm"},
        {7, 0, 1, "ABGLEICH", join + byStatus + " ORDER BY ALBEigentuemer", "100 % OK", "Abgleich_alle.rtm"},
        {8, 3, 1, "Fehlt", "Select * FROM abgleich WHERE RTRIM(Status)=:Status ORDER BY KatasterNr", "Fehlt", "fehlt.rtm"},
        {9, 4, 1, "NeuAbgleich", "", "Neu", "neu.rtm"},
        {10, 0, 0, "NeuAbgleich", "", "Angelegt", "neu.rtm"},
    };
    for (const Case& c : cases) {
        // Encodes the case as digits for the trace, for example item 7, sort 0, layout 1 as 701.
        SCOPED_TRACE(c.item * 100 + c.sort * 10 + c.layout);
        const exchange::PrintPlan p = exchange::planPrint(c.item, c.sort, c.layout);
        EXPECT_EQ(p.pipeline, c.pipeline);
        EXPECT_EQ(p.sql, c.sql);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.templateFile, c.file);
    }
    // Item 11 and sort 5 are out of range and throw instead of printing.
    EXPECT_THROW(exchange::planPrint(11, 0, 0), db::Error);
    EXPECT_THROW(exchange::planPrint(0, 5, 0), db::Error);
}

// Extracts the PDF's text with pdftotext in layout mode and waits up to 30 seconds. Whatever it
// wrote to stdout is returned, which is empty if the tool did not run.
QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(ReconciliationPrint, PrintsTheChosenRowsWithTheShippedTemplates)
{
    Env env;
    env.run();
    // These give one "GEÄNDERT" row (10001) and one "Angelegt" row (N1/500) for the prints below.
    env.rec->ownerChange(env.rec->rowOfParcel(QStringLiteral("10001")));
    env.rec->takeOver(env.rec->rowOfGroup(QStringLiteral("N1/500")), QStringLiteral("101"));
    env.dialogs.clear();
    exchange::ReconciliationPrint print(env.dm, *env.rec);
    // Uses the templates shipped in the source tree's program folder.
    print.setTemplateFolder(QStringLiteral(HM_SOURCE_DIR "/program"));
    QTemporaryDir out;
    struct Case {
        const char* name;
        int item, sort, layout;
        QStringList present, absent;
    };
    // Item 0 prints only rows with an IDFlur, so the missing and new rows stay out. Item 7 prints
    // the three OK owners. Item 9 lists the two rows still "Neu" (N1/501 and N2/700) even with
    // layout 1. Item 10 lists only the taken-over N1/500.
    const Case cases[] = {
        {"all by status", 0, 2, 1, {"GEÄNDERT", "ÄNDERUNG", "100 % OK", "Datenabgleich Hegemark", "JG Bergheim"},
         {"Fehlt", "N1/501", "Angelegt"}},
        {"100 % compact", 7, 1, 0, {"Roth, Cora", "Meier, Anna", "Quast, Bert"}, {"GEÄNDERT", "ÄNDERUNG", "Neumann"}},
        {"new with the standard layout still prints the list", 9, 0, 1,
         {"Datenabgleich / Neue Flurstücke", "N2", "501", "700"}, {"Angelegt", "Datenabgleich Hegemark"}},
        {"taken over", 10, 0, 0, {"Angelegt", "500"}, {"Neu "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pdf = out.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        // Each print returns true and writes its PDF to the given path.
        EXPECT_TRUE(print.print(c.item, c.sort, c.layout, pdf));
        const QString text = pdfText(pdf);
        for (const QString& s : c.present)
            EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
        for (const QString& s : c.absent)
            EXPECT_FALSE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
    }
    // Printing shows no dialog when the templates are valid.
    EXPECT_TRUE(env.dialogs.texts().isEmpty());
    // The new list shows both statuses again once the dialog closes.
    EXPECT_EQ(print.newParcels().recordCount(), 1);
    print.dropSelection();
    // After the drop, all three new rows come back: the two still new and the one taken over.
    EXPECT_EQ(print.newParcels().recordCount(), 3);
}

// ---- cadastre data made with drift ---------------------------------------------------------

QJsonObject runJson(const QStringList& args)
{
    // Runs the program built as HM_RUN with the given arguments and waits up to two minutes. A
    // non-zero exit fails with stderr attached. stdout is read as a JSON object, and an empty
    // object is returned if it is not one.
    QProcess p;
    p.start(QStringLiteral(HM_RUN), args);
    p.waitForFinished(120000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// mkcadastre says what the reconciliation then finds, row for row by status.
TEST(CadastreDrift, MadeFolderTellsWhatTheRunFinds)
{
    // The drift values run from none to heavy, all with seed 5, so that each run is repeatable.
    for (const char* drift : {"0", "10", "40"}) {
        SCOPED_TRACE(drift);
        const auto dir = testing_support::makeDataFolder(300);
        // The cadastre is made in an ALB folder inside the data folder, where the abgleich command
        // finds it.
        const QString alb = QDir(dir->path()).filePath(QStringLiteral("ALB"));
        const QJsonObject made = runJson({QStringLiteral("mkcadastre"), alb, QStringLiteral("--from"), dir->path(),
                                          QStringLiteral("--drift"), QLatin1String(drift), QStringLiteral("--seed"),
                                          QStringLiteral("5")});
        const QJsonObject ran = runJson({QStringLiteral("abgleich"), dir->path(), QStringLiteral("run")});
        const QJsonObject found = ran.value("statuses").toObject();
        // Guards against two empty objects passing the equality below.
        ASSERT_FALSE(found.isEmpty());
        EXPECT_EQ(made.value("statuses").toObject(), found);
        EXPECT_EQ(made.value("missingParcels").toInt(), found.value("Fehlt").toInt());
        EXPECT_EQ(made.value("newParcels").toInt(), found.value("Neu").toInt());
        EXPECT_EQ(made.value("changedParcels").toInt(), found.value(QStringLiteral("ÄNDERUNG")).toInt());
        // The checked count comes from the first entry of the run's steps.
        EXPECT_EQ(made.value("checked").toInt(), ran.value("steps").toArray().at(0).toObject().value("checked").toInt());
        // Only the heaviest drift is required to produce renamed owners, missing parcels and new
        // parcels.
        if (QLatin1String(drift) == QLatin1String("40")) {
            EXPECT_GT(made.value("renamedOwners").toInt(), 0);
            EXPECT_GT(found.value("Fehlt").toInt(), 0);
            EXPECT_GT(found.value("Neu").toInt(), 0);
        }
    }
}

// A renamed owner's lines no longer hold the stored name, so that the check sees a change.
TEST(CadastreDrift, RenamedOwnersLoseTheirStoredName)
{
    const auto dir = testing_support::makeDataFolder(300);
    QTemporaryDir alb;
    // Removes the temporary folder so createCadastreFolder makes it anew.
    QDir(alb.path()).removeRecursively();
    data::createCadastreFolder(alb.path());
    data::CadastreFill fill;
    {
        // The scope closes both connections before the folders are reopened for the checks.
        db::Connection cad, source;
        cad.open(alb.path());
        source.open(dir->path());
        // Uses the same drift and seed that mkcadastre gets in the test above.
        fill = data::fillCadastre(cad, source, 40, 5);
    }
    ASSERT_GT(fill.renamedOwners, 0);
    db::Connection data;
    data.open(dir->path());
    // Stored names lose their leading underscore, as the owner check ignores it.
    QHash<QString, QString> stored;
    {
        db::Statement st(data, QStringLiteral("SELECT IDBesitzer, Name FROM Besitzer"));
        while (st.step())
            stored.insert(st.text(0), st.text(1).startsWith(QLatin1Char('_')) ? st.text(1).mid(1) : st.text(1));
    }
    db::Connection cad;
    cad.open(alb.path());
    db::Statement st(cad, QStringLiteral("SELECT IDBesitzer, Name FROM Besitzer"));
    int renamed = 0;
    while (st.step()) {
        // An owner key absent from the data folder gives an empty before, which would count as
        // renamed and fail the check below. So every cadastre owner key must be a stored one.
        const QString before = stored.value(st.text(0)), now = st.text(1);
        // A name equal to the first 25 characters of the stored name counts as unchanged.
        if (now == before.left(25)) // the cadastre's name column is shorter
            continue;
        ++renamed;
        // A renamed name must neither contain nor be contained in the stored name, since the owner
        // check accepts a name that is part of a longer one.
        EXPECT_FALSE(now.contains(before) || before.contains(now)) << before.toStdString() << " -> " << now.toStdString();
    }
    // The count of renamed owners found must equal what the fill reported.
    EXPECT_EQ(renamed, fill.renamedOwners);
}

TEST(ReconciliationPrint, MissingOrBadTemplatePrintsNothing)
{
    Env env;
    env.run();
    QTemporaryDir folder;
    // The folder holds only a broken standard template; the compact template is absent.
    QFile bad(folder.filePath(QStringLiteral("Abgleich_alle.rtm")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("{ kein Bericht");
    bad.close();
    exchange::ReconciliationPrint print(env.dm, *env.rec);
    print.setTemplateFolder(folder.path());
    // Layout 0 needs the missing compact template, and layout 1 needs the unreadable standard one.
    // Either way nothing is printed, no PDF is left, and exactly one error dialog names the file.
    for (int layout : {0, 1}) {
        SCOPED_TRACE(layout);
        env.dialogs.clear();
        const QString pdf = folder.filePath(QStringLiteral("out.pdf"));
        EXPECT_FALSE(print.print(0, 0, layout, pdf));
        EXPECT_FALSE(QFile::exists(pdf));
        ASSERT_EQ(env.dialogs.shown.size(), 1u);
        EXPECT_EQ(env.dialogs.shown[0].kind, ui::ScriptedDialogs::Kind::Error);
        EXPECT_TRUE(env.dialogs.last().contains(layout == 0 ? "Abgleichkompakt.rtm" : "Abgleich_alle.rtm"))
            << env.dialogs.last().toStdString();
    }
}

} // namespace

namespace {

// The words of a PDF with their boxes (pdftotext -bbox), page by page.
struct PdfWord {
    int page;
    QString text;
    // The word's box in the PDF's coordinates, from xMin,yMin to xMax,yMax as pdftotext reports
    // them.
    QRectF box;
};

// Runs pdftotext with -bbox and turns each word element of its output into a PdfWord, in document
// order.
std::vector<PdfWord> pdfWords(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression pageRe(QStringLiteral("<page "));
    // The text capture stops at '<', so entities such as &amp; stay encoded in the word.
    static const QRegularExpression wordRe(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    std::vector<PdfWord> out;
    int page = 0;
    // Position of the previous word, so each page opening between two words is counted once.
    qsizetype at = 0;
    for (auto m = wordRe.globalMatch(html); m.hasNext();) {
        const auto w = m.next();
        // Adds the page openings since the previous word. Words after the first opening get page
        // 1.
        page += int(html.mid(at, w.capturedStart() - at).count(pageRe));
        at = w.capturedStart();
        out.push_back({page, w.captured(5),
                       QRectF(QPointF(w.captured(1).toDouble(), w.captured(2).toDouble()),
                              QPointF(w.captured(3).toDouble(), w.captured(4).toDouble()))});
    }
    return out;
}

} // namespace

TEST(ReconciliationPrint, LongTextsWrapWithoutOverlapOrCuts)
{
    // A long cooperative name and a long owner name, each longer than its column, to force
    // wrapping.
    const QString coop = QStringLiteral("Jagdgenossenschaft Bad Bevenser");
    const QString owner = QStringLiteral("Freifrau von Hohenfelde-Schwarzenberg, Maximiliane Alexandra");
    QStringList stored = kStored;
    stored << QStringLiteral("UPDATE Jagd SET Name = '%1' WHERE IDJagd = '101'").arg(coop)
           << QStringLiteral("UPDATE Besitzer SET NameLang = '%1' WHERE IDBesitzer = '20002'").arg(owner)
           << QStringLiteral("UPDATE Flur SET Gemarkung = 'Wiesental' WHERE IDJagd = '101'");
    Env env(kCadastre, stored);
    env.run();
    exchange::ReconciliationPrint print(env.dm, *env.rec);
    print.setTemplateFolder(QStringLiteral(HM_SOURCE_DIR "/program"));
    QTemporaryDir out;
    for (int layout : {0, 1}) {
        SCOPED_TRACE(layout == 0 ? "compact" : "standard");
        const QString pdf = out.filePath(QStringLiteral("abgleich%1.pdf").arg(layout));
        // Item 0 with sort 1 prints all rows with an IDFlur, ordered by cadastral number.
        ASSERT_TRUE(print.print(0, 1, layout, pdf));
        const std::vector<PdfWord> words = pdfWords(pdf);
        QStringList all;
        for (const PdfWord& w : words)
            all << w.text;
        // Every word whole: nothing cut at a column's edge.
        QStringList want = owner.split(u' ');
        if (layout == 1)
            want += coop.split(u' ');
        for (const QString& w : want)
            EXPECT_TRUE(all.contains(w)) << w.toStdString() << "\n" << all.join(u' ').toStdString();
        // No two words of a page overlap.
        for (size_t i = 0; i < words.size(); ++i)
            for (size_t j = i + 1; j < words.size(); ++j)
                if (words[i].page == words[j].page) {
                    // Each box shrinks by 0.3 on every side, so words that only touch or differ by
                    // rounding do not count as overlapping.
                    const QRectF a = words[i].box.adjusted(0.3, 0.3, -0.3, -0.3);
                    EXPECT_FALSE(a.intersects(words[j].box.adjusted(0.3, 0.3, -0.3, -0.3)))
                        << words[i].text.toStdString() << " / " << words[j].text.toStdString();
                }
    }
}
