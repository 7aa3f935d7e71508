// Reading Paradox tables and the takeover from the predecessor edition.
#include "env.h"

#include "exchange/paradox.h"
#include "exchange/paradoxwriter.h"
#include "records/globals.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using namespace exchange_test;
using exchange::ParadoxColumn;
using exchange::ParadoxTable;

namespace {

// Paradox tables written by other programs, kept in the repository.
const QString kFixtures = QStringLiteral(HM_SOURCE_DIR "/tests/exchange/data");
// Start of the takeover's failure message. The failure tests below expect the cause to follow it.
const QString kFailed = QStringLiteral("Datenübernahme fehlgeschlagen. Evtl. haben sie das falsche Verzeichnis gewählt !\n");

// One string per record, with the fields turned to text by ParadoxTable::textOf and joined with
// '|'. A db::Error from reading passes to the caller.
QStringList rowTexts(ParadoxTable& t)
{
    QStringList out;
    for (int r = 0; r < t.recordCount(); ++r) {
        t.read(r);
        QStringList row;
        for (size_t i = 0; i < t.fields().size(); ++i)
            row << ParadoxTable::textOf(t.values()[i], t.fields()[i].type);
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

TEST(ParadoxReader, ReadsTheSharedFixturesInTheirCodePages)
{
    struct Case { const char* name; const char* file; int codePage; const char* fields; std::vector<const char*> rows; };
    // fields is the field names joined with '|'. rows are the texts rowTexts is expected to give,
    // in stored order.
    const Case cases[] = {
        {"dates, code page 850", "DATE4.db", 850, "DATE", {"01.01.2018", "01.02.2018", "02.01.2018"}},
        {"long, alpha, currency, code page 936", "general.db", 936, "ID|NAME|MONEYS",
         {"1|Mari|100", "2|Katty|150", "333333333|Elizabet|75"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = ParadoxTable::findFile(kFixtures, QString::fromLatin1(c.file));
        ASSERT_FALSE(file.isEmpty()) << "found without regard to case";
        ParadoxTable t(file);
        EXPECT_EQ(t.codePage(), c.codePage);
        QStringList names;
        for (const auto& f : t.fields())
            names << f.name;
        EXPECT_EQ(names.join(QLatin1Char('|')), QString::fromLatin1(c.fields));
        QStringList rows;
        for (const char* r : c.rows)
            rows << QString::fromUtf8(r);
        EXPECT_EQ(rowTexts(t), rows);
    }
}

TEST(ParadoxReader, AMemoWithoutItsMemoFileIsAnError)
{
    // The table opens and counts its 20 records. The missing memo file is only reported when the
    // records are read, and the error names the file.
    ParadoxTable t(kFixtures + QStringLiteral("/CUSTOMER.DB"));
    EXPECT_EQ(t.codePage(), 1252);
    EXPECT_EQ(t.recordCount(), 20);
    try {
        for (int r = 0; r < t.recordCount(); ++r)
            t.read(r);
        ADD_FAILURE() << "memo read without CUSTOMER.MB";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("„CUSTOMER.MB“ fehlt"))) << e.message().toStdString();
    }
}

TEST(ParadoxReader, RefusesDamagedFilesBeforeReading)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("Gut.DB"));
    exchange::writeParadoxTable(good, {{QStringLiteral("Name"), 'A', 20}, {QStringLiteral("Wert"), 'N'}}, 300,
                                [](int r, std::vector<QVariant>& v) { v[0] = QStringLiteral("Zeile %1").arg(r); v[1] = r * 1.5; });
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    // Replaces bytes in a copy, leaving bytes intact for the next case.
    auto patched = [&](int at, const QByteArray& with) { return QByteArray(bytes).replace(at, with.size(), with); };
    struct Case { const char* name; QByteArray content; const char* why; };
    const Case cases[] = {
        {"empty file", QByteArray(), "kürzer als ihr Kopf"},
        {"not a Paradox file", QByteArray(4096, 'x'), "keine Paradox-Datentabelle"},
        {"truncated after the header", bytes.left(0x800 + 100), "kürzer, als ihr Kopf angibt"},
        {"record count beyond the file", patched(6, QByteArray("\xff\xff\x00\x00", 4)), "kürzer, als ihr Kopf angibt"},
        {"unknown field type", patched(0x78, QByteArray("\x2a", 1)), "unbekannten Typ"},
        {"field sizes beyond the record", patched(0x79, QByteArray("\x30", 1)), "Satzlänge"},
        {"header size beyond the file", patched(2, QByteArray("\x00\x80", 2)), "beschädigt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each damaged content is written to one name in turn.
        const QString file = dir.filePath(QStringLiteral("Bad.DB"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.content);
        out.close();
        // Opening and reading are both in the try, because some damage is found on opening and
        // some while reading.
        try {
            ParadoxTable t(file);
            rowTexts(t);
            ADD_FAILURE() << "read";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.why))) << e.message().toStdString();
        }
    }
    // The undamaged file still reads. Its last row holds 299 × 1.5 = 448.5, shown in German form
    // as "448,5".
    ParadoxTable t(good);
    EXPECT_EQ(rowTexts(t).value(299), QStringLiteral("Zeile 299|448,5"));
}

TEST(ParadoxReader, ReadsEveryRowInStoredOrderAcrossBlocks)
{
    struct Case { const char* name; int rows; int codePage; };
    const Case cases[] = {
        {"empty table", 0, 1252},
        {"one row", 1, 1252},
        {"many blocks, code page 1252", 1200, 1252},
        {"many blocks, code page 850", 1200, 850},
    };
    // Plain and accented texts alternate, so that both kinds follow each other in one table.
    auto name = [](int r) { return r % 3 == 0 ? QStringLiteral("Zeile %1").arg(r) : QStringLiteral("Grüße Äß %1").arg(r); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Viele.DB"));
        exchange::writeParadoxTable(file, {{QStringLiteral("Name"), 'A', 30}, {QStringLiteral("Wert"), 'N'}, {QStringLiteral("Tag"), 'D'}},
                                    c.rows,
                                    [&](int r, std::vector<QVariant>& v) {
                                        v = {name(r), r * 1.5, QDate(2000, 1, 1).addDays(r)};
                                    },
                                    c.codePage);
        QStringList expected;
        for (int r = 0; r < c.rows; ++r)
            expected << QStringLiteral("%1|%2|%3").arg(name(r), db::germanNumber(r * 1.5),
                                                       QDate(2000, 1, 1).addDays(r).toString(QStringLiteral("dd.MM.yyyy")));
        ParadoxTable t(file);
        EXPECT_EQ(t.codePage(), c.codePage);
        EXPECT_EQ(t.recordCount(), c.rows);
        EXPECT_EQ(rowTexts(t), expected);
        // Read again backwards: each record is found on its own, not by reading on.
        for (int r = c.rows - 1; r >= 0 && r >= c.rows - 50; --r) {
            t.read(r);
            EXPECT_EQ(t.values()[0].toString(), name(r));
        }
    }
}

// ---- the predecessor edition's folder

// Memo texts of the old tables: longer than their part in the record (so they come from the
// memo file, shared or in a block of their own), fitting into it, and empty.
const QString kJagdMemo = QStringLiteral("Pachtvertrag bis 2030, Jagdkataster geprüft; Ansprechpartner Herr Öztürk");
const QString kOwnerMemo = QStringLiteral("Erbschein liegt vor. Grüße an Frau Weiß, Straße 5. ").repeated(60);
const QString kOwnerShort = QStringLiteral("Hof Äbt");
const QString kParcelMemo = QStringLiteral("Erbengemeinschaft Jörg Müller und Söhne");

// A temporary folder of Paradox tables laid out as the predecessor edition stores them, all
// written in one code page, as the source of the takeover tests.
struct OldFolder {
    QTemporaryDir dir;
    QString path(const char* f) const { return dir.filePath(QString::fromLatin1(f)); }

    explicit OldFolder(int codePage = 1252)
    {
        using V = std::vector<QVariant>;
        // The rows are copied into the callback, so they live as long as the writer needs them.
        auto rows = [](std::vector<V> data) {
            return [data](int r, V& v) { v = data[size_t(r)]; };
        };
        auto table = [&](const char* file, std::vector<ParadoxColumn> cols, std::vector<V> data) {
            exchange::writeParadoxTable(path(file), cols, int(data.size()), rows(data), codePage);
        };
        // A null value leaves a field empty in the written table.
        const QVariant none;
        table("FLURPROT.DB", {{"Zaehler", '+'}, {"IDFlur", 'A', 10}, {"Name", 'A', 25}, {"ProtDatum", 'D'}},
              {{1, "77", "Jürgen Käfer", QDate(2001, 5, 4)}});
        table("Lage.db", {{"Nr", '+'}, {"Lage", 'A', 50}, {"LageNr", 'A', 10}},
              {{1, "Große Wiese", "L1"}, {2, "Am Hang", "L2"}});
        table("Nutzart.db", {{"ArtNr", 'A', 10}, {"Kurz", 'A', 5}, {"Nutzungsart", 'A', 60}, {"Jagd", 'L'}, {"Pacht", 'L'}},
              {{"AC", "Ac", "Acker", true, true}, {"WS", "Ws", "Gewässer", false, false}});
        table("Bank.db", {{"Zaehler", '+'}, {"BLZ", 'N'}, {"Bank", 'A', 27}},
              {{7, 37050198.0, "Sparkasse Köln"}});
        table("Kategori.db", {{"Zaehler", '+'}, {"EinAusgabe", 'A', 1}, {"Beschreibung", 'A', 25}, {"Bemerkung", 'A', 40},
                              {"ÜberkategorieNr", 'A', 10}},
              {{3, "A", "Porto", "", "9"}, {4, "E", "Pacht", "", "9"}, {5, "X", "Sonstiges", "", "9"}});
        table("Empf.db", {{"Zaehler", '+'}, {"Empfaenger", 'A', 27}, {"Blz", 'N'}, {"Konto", 'N'}},
              {{12, "Post AG", 37050198.0, 1234.0}});
        table("Buchung.db", {{"BuchungsNr", '+'}, {"Betrag", '$'}, {"Verwendungszweck", 'A', 27}, {"KategorieNr", 'I'},
                             {"Datum", 'D'}, {"JagdNr", 'A', 10}},
              {{101, 12.5, "Briefmarken", 3, QDate(2003, 1, 2), "J1"}, {102, -300.0, "Pacht", 4, QDate(2003, 2, 1), "J1"}});
        table("Jagd.db", {{"JagdNr", 'A', 10}, {"Name", 'A', 30}, {"PreisHA", '$'}, {"PreisBHA", '$'}, {"Memo", 'F', 20}},
              {{"J1", "Jagdgenossenschaft Süd", 10.0, 4.0, kJagdMemo}});
        // Parcel 900 has an empty price class, 901 has class B and no memos, and 902 belongs to
        // J9, which Jagd.db does not hold.
        table("Flur.db", {{"Zaehler", '+'}, {"JagdNr", 'A', 10}, {"Gemarkung", 'A', 20}, {"Flur", 'N'}, {"PreisHA", '$'},
                          {"BesitzerNr", 'A', 10}, {"FlurNr", 'A', 10}, {"Flurstueck", 'A', 10}, {"Jagdbar", 'L'},
                          {"Pacht", 'L'}, {"Preis", 'A', 1}, {"Name2", 'A', 25}, {"Eigentuemer", 'M', 10},
                          {"Bodenwert", 'M', 10}},
              {{900, "J1", "Öhringen", 20000.0, 1.0, "501", "1", "17", true, true, "", "weg", kParcelMemo, "12 DM/qm"},
               {901, "J1", "Öhringen", 5000.0, 1.0, "502", "1", "18", true, false, "B", "", none, none},
               {902, "J9", "Öhringen", 100.0, 3.0, "501", "2", "1", false, true, "A", "", kParcelMemo, kOwnerMemo}});
        // Owner 502's birth date 99999999 is one the takeover cannot read, and it arrives empty.
        table("Besitzer.db", {{"BesitzerNr", 'A', 10}, {"Name", 'A', 25}, {"Vorname", 'A', 25}, {"Plz", 'A', 5},
                              {"Ort", 'A', 25}, {"GebDatum", 'D'}, {"Auswahl1", 'L'}, {"Guthaben", '$'}, {"Memo", 'F', 20}},
              {{"501", "Müller", "Jörg", "74613", "Öhringen", QDate(1950, 3, 3), true, 5.5, kOwnerMemo},
               {"502", "Weiß", "", "", "", 99999999, false, none, kOwnerShort},
               {"503", "Öhm", "", "", "", none, false, none, QString()}});
    }

    // Hashes each file's path and content in sorted path order, so writing, adding or removing any
    // file changes the result.
    QByteArray checksum() const
    {
        QCryptographicHash h(QCryptographicHash::Sha256);
        QDirIterator it(dir.path(), QDir::Files);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        files.sort();
        for (const QString& f : files) {
            QFile file(f);
            file.open(QIODevice::ReadOnly);
            h.addData(f.toUtf8());
            h.addData(file.readAll());
        }
        return h.result();
    }
};

TEST(PredecessorTakeover, MapsEveryTable)
{
    // Thirty parcels already in the folder, all to be overwritten.
    Env env(30);
    OldFolder old;
    const QByteArray sourceBefore = old.checksum();
    // The settings' period, which every booking takes over.
    env.conn().exec(QStringLiteral("UPDATE Stamm SET Buchungsperiode = '2003'"));
    env.dm.STAMM_TT->refresh();
    // Queued in order: the folder for the folder dialog, then Yes to both questions.
    env.dialogs.answer(old.dir.path());
    env.dialogs.answerYes();
    env.dialogs.answerYes();
    env.commands.takeoverPredecessor();

    EXPECT_EQ(env.dialogs.texts(), QStringList({QStringLiteral("Verzeichnis PC-Hegemark 3.0"),
                                                QStringLiteral("Die Datenübernahme wird jetzt durchgeführt. Dabei werden alle Bestandsdaten überschrieben !  Vorgang trotzdem fortsetzen ?"),
                                                QStringLiteral("Sind sie wirklich sicher ?"),
                                                QStringLiteral("Datenübernahme erfolgreich durchgeführt ! Bitte schliessen sie das Programm und starten sie es erneut !")}));
    // Progress values in the order reported; the run ends by reporting 0.
    EXPECT_EQ(env.progress, std::vector<int>({5, 5, 5, 10, 20, 25, 30, 35, 40, 65, 70, 80, 90, 100, 0}));
    // A successful run sets ShutdownRequested to "J"; the failure cases expect any other value.
    EXPECT_EQ(records::globals().ShutdownRequested, QStringLiteral("J"));
    EXPECT_EQ(old.checksum(), sourceBefore) << "the old tables are never written";

    EXPECT_EQ(env.column(QStringLiteral("SELECT IDFlur, Name FROM Flurprot")), QStringList({QStringLiteral("77|Jürgen Käfer")}));
    EXPECT_EQ(env.column(QStringLiteral("SELECT Lage, LageNr FROM Lage ORDER BY rowid")),
              QStringList({QStringLiteral("Große Wiese|L1"), QStringLiteral("Am Hang|L2")}));
    // Kurz arrives empty, and the two flags arrive as 1 and 0.
    EXPECT_EQ(env.column(QStringLiteral("SELECT ArtNr, Kurz, Nutzungsart, Jagd, Pacht FROM Nutzart ORDER BY rowid")),
              QStringList({QStringLiteral("AC||Acker|1|1"), QStringLiteral("WS||Gewässer|0|0")}));
    // BLZ comes through as the real number 37050198.0, and BIC stays empty.
    EXPECT_EQ(env.column(QStringLiteral("SELECT BLZ, Bank, BIC FROM Bank")), QStringList({QStringLiteral("37050198.0|Sparkasse Köln|")}));
    // E and A become Einnahme and Ausgabe, and X stays X. The old ÜberkategorieNr does not arrive
    // in OberKategorieNr.
    EXPECT_EQ(env.column(QStringLiteral("SELECT KategorieNr, EinAusgabe, Beschreibung, OberKategorieNr FROM Kategori ORDER BY rowid")),
              QStringList({QStringLiteral("3|Ausgabe|Porto|"), QStringLiteral("4|Einnahme|Pacht|"), QStringLiteral("5|X|Sonstiges|")}));
    EXPECT_EQ(env.column(QStringLiteral("SELECT EmpfNr, Empfaenger FROM Empf")), QStringList({QStringLiteral("12|Post AG")}));
    // A booking follows its category's kind, and takes the settings' period.
    EXPECT_EQ(env.column(QStringLiteral("SELECT BuchungsNr, Betrag, KategorieNr, EinAusgabe, Periode, Datum FROM Buchung ORDER BY rowid")),
              QStringList({QStringLiteral("101|-125000|3|Ausgabe|2003|2003-01-02"),
                           QStringLiteral("102|3000000|4|Einnahme|2003|2003-02-01")}));
    // Amounts are stored as ten thousand times the old value, so the prices 10.0 and 4.0 become
    // 100000 and 40000. Bookings are stored the same way, with the sign set by the category's
    // kind: 12.5 under Ausgabe is -125000, and -300 under Einnahme is 3000000.
    EXPECT_EQ(env.column(QStringLiteral("SELECT IDJagd, Name, PreisA, PreisB FROM Jagd")),
              QStringList({QStringLiteral("J1|Jagdgenossenschaft Süd|100000|40000")}));
    // Parcels are numbered by the new counter, take the cooperative's price of their class,
    // and get one master link each.
    const QStringList parcels = env.column(QStringLiteral(
        "SELECT IDFlur = CAST(Zaehler AS TEXT), IDJagd, Gemarkung, FlurGroesse, Preis, PreisHA, Pachtberechtigt, Jagdbar, "
        "IDBesitzer FROM Flur ORDER BY rowid"));
    // Rows in the order 900, 901, 902. The first column checks that IDFlur equals the new counter.
    // Parcel 900 with an empty class gets A and J1's PreisA. Parcel 901 in class B gets J1's
    // PreisB. Parcel 902 under J9 keeps its own 3.0 as 30000. Pacht becomes Pachtberechtigt, and
    // Jagdbar stays as it was.
    EXPECT_EQ(parcels, QStringList({QStringLiteral("1|J1|Öhringen|20000.0|A|100000|1|1|501"),
                                    QStringLiteral("1|J1|Öhringen|5000.0|B|40000|0|1|502"),
                                    QStringLiteral("1|J9|Öhringen|100.0|A|30000|1|0|501")}));
    // The new key is not the old counter 900.
    EXPECT_NE(env.text(QStringLiteral("SELECT IDFlur FROM Flur ORDER BY rowid LIMIT 1")), QStringLiteral("900"));
    // One link per parcel, with master set and no IDJagd. Owner 501 has two parcels and therefore
    // two links.
    EXPECT_EQ(env.column(QStringLiteral("SELECT l.IDBesitzer, l.Master, l.IDJagd FROM FlurBesitzer l JOIN Flur f ON f.IDFlur = l.IDFlur ORDER BY f.rowid")),
              QStringList({QStringLiteral("501|1|"), QStringLiteral("502|1|"), QStringLiteral("501|1|")}));
    EXPECT_EQ(env.count(QStringLiteral("FlurBesitzer")), 3);
    // Owners are master owners with their display name; an unreadable birth date is empty.
    EXPECT_EQ(env.column(QStringLiteral("SELECT IDBesitzer, Master, NameLang, coalesce(GebDatum, '-'), Guthaben FROM Besitzer ORDER BY rowid")),
              QStringList({QStringLiteral("501|1|Müller, Jörg *03.03.1950* :74613 Öhringen|1950-03-03|55000"),
                           QStringLiteral("502|1|Weiß|-|<null>"), QStringLiteral("503|1|Öhm|-|<null>")}));
    // Memos arrive whole, wherever the old table kept them.
    EXPECT_EQ(env.column(QStringLiteral("SELECT Memo FROM Jagd")), QStringList({kJagdMemo}));
    EXPECT_EQ(env.column(QStringLiteral("SELECT Memo FROM Besitzer ORDER BY rowid")),
              QStringList({kOwnerMemo, kOwnerShort, QString()}));
    // The open parcel table shows the three new parcels, and FLUR_DS reports itself attached.
    EXPECT_EQ(env.dm.FLUR_TT->recordCount(), 3);
    EXPECT_TRUE(env.dm.FLUR_DS->isAttached());
}

TEST(PredecessorTakeover, TakesOverMemosInEveryCodePage)
{
    // Each code page gets a new pair of folders. The umlauts in the names, in Gemarkung and in the
    // memos must come out the same in all three.
    for (int codePage : {437, 850, 1252}) {
        SCOPED_TRACE(codePage);
        Env env(10);
        OldFolder old(codePage);
        env.dialogs.answer(old.dir.path());
        env.dialogs.answerYes();
        env.dialogs.answerYes();
        env.commands.takeoverPredecessor();
        // A failed takeover ends the test here, since the checks below would only repeat the
        // failure.
        ASSERT_TRUE(env.dialogs.last().startsWith(QStringLiteral("Datenübernahme erfolgreich"))) << env.dialogs.last().toStdString();
        EXPECT_EQ(env.column(QStringLiteral("SELECT Name, Memo FROM Jagd")),
                  QStringList({QStringLiteral("Jagdgenossenschaft Süd|") + kJagdMemo}));
        EXPECT_EQ(env.column(QStringLiteral("SELECT Name, Memo FROM Besitzer ORDER BY rowid")),
                  QStringList({QStringLiteral("Müller|") + kOwnerMemo, QStringLiteral("Weiß|") + kOwnerShort,
                               QStringLiteral("Öhm|")}));
        EXPECT_EQ(env.column(QStringLiteral("SELECT Gemarkung FROM Flur ORDER BY rowid")),
                  QStringList({QStringLiteral("Öhringen"), QStringLiteral("Öhringen"), QStringLiteral("Öhringen")}));
    }
}

TEST(PredecessorTakeover, ChangesNothingWhenItDoesNotRun)
{
    struct Case {
        const char* name;
        // damage changes the old folder before the run; nullptr leaves it whole.
        std::function<void(OldFolder&)> damage;
        std::vector<QVariant> answers;   // after the folder
        // false answers the folder dialog with an empty path, as a cancelled dialog gives.
        bool useFolder;
        const char* lastText;            // nullptr: the failure text with a cause
    };
    // Each damaged case needs both Yes answers except "no Flur.DB", which queues no answers and is
    // refused with its own message.
    const Case cases[] = {
        {"cancelled folder dialog", nullptr, {}, false, "Verzeichnis PC-Hegemark 3.0"},
        {"No at the first question", nullptr, {false}, true, "Die Datenübernahme wird jetzt durchgeführt. Dabei werden alle Bestandsdaten überschrieben !  Vorgang trotzdem fortsetzen ?"},
        {"No at the second question", nullptr, {true, false}, true, "Sind sie wirklich sicher ?"},
        {"no Flur.DB", [](OldFolder& o) { QFile::remove(o.path("Flur.db")); }, {}, true, nullptr},
        {"owner table missing", [](OldFolder& o) { QFile::remove(o.path("Besitzer.db")); }, {true, true}, true, nullptr},
        {"truncated owner table",
         [](OldFolder& o) { QFile f(o.path("Besitzer.db")); f.resize(0x800 + 20); }, {true, true}, true, nullptr},
        {"field missing in the parcels",
         [](OldFolder& o) {
             // Rewrites Flur.db with only Zaehler and Gemarkung, so the other parcel fields are
             // missing.
             exchange::writeParadoxTable(o.path("Flur.db"), {{QStringLiteral("Zaehler"), '+'}, {QStringLiteral("Gemarkung"), 'A', 20}}, 1,
                                         [](int, std::vector<QVariant>& v) { v = {1, QStringLiteral("X")}; });
         },
         {true, true}, true, nullptr},
        {"owners' memo file missing", [](OldFolder& o) { QFile::remove(o.path("Besitzer.MB")); }, {true, true}, true, nullptr},
        {"cooperatives' memo file cut short",
         [](OldFolder& o) { QFile f(o.path("Jagd.MB")); f.resize(4096); }, {true, true}, true, nullptr},
        {"parcels' memo in a block of the wrong type",
         [](OldFolder& o) {
             QFile f(o.path("Flur.MB"));
             f.open(QIODevice::ReadWrite);
             // Overwrites the block-type byte at 0x1000 with 4, the free-block kind that the memo
             // tests refuse.
             f.seek(0x1000);
             f.write("\x04", 1);
         },
         {true, true}, true, nullptr},
        {"parcel table whose block is chained to itself",
         [](OldFolder& o) {
             QFile f(o.path("Flur.db"));
             f.open(QIODevice::ReadWrite);
             // Reads the header size from bytes 2 and 3, then chains the first block to itself, as
             // in the table-file tests.
             const QByteArray head = f.read(4);
             f.seek(quint8(head[2]) | quint8(head[3]) << 8);
             f.write("\x01\x00", 2);
         },
         {true, true}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env(20);
        OldFolder old;
        if (c.damage)
            c.damage(old);
        // Both hashes are taken after the damage, so only the takeover's own writes could change
        // them.
        const QByteArray before = env.hash();
        const QByteArray sourceBefore = old.checksum();
        env.dialogs.answer(c.useFolder ? old.dir.path() : QString());
        for (const QVariant& a : c.answers)
            env.dialogs.answer(a);
        env.commands.takeoverPredecessor();
        // The missing parcel table has its own message, which names the chosen folder.
        if (QString::fromUtf8(c.name) == QLatin1String("no Flur.DB"))
            EXPECT_EQ(env.dialogs.last(), QStringLiteral("Keine Besandsdateien in dem gewählten Verzeichnis ") + old.dir.path());
        else if (c.lastText)
            EXPECT_EQ(env.dialogs.last(), QString::fromUtf8(c.lastText));
        else
            EXPECT_TRUE(env.dialogs.last().startsWith(kFailed)) << env.dialogs.last().toStdString();
        // Nothing may change on either side, no shutdown may be requested, and the data module
        // must still show the old parcels.
        EXPECT_EQ(env.hash(), before);
        EXPECT_EQ(old.checksum(), sourceBefore);
        EXPECT_NE(records::globals().ShutdownRequested, QStringLiteral("J"));
        EXPECT_TRUE(env.dm.FLUR_DS->isAttached());
        EXPECT_FALSE(env.dm.FLUR_TT->isEmpty());
    }
}

} // namespace
