// links: hm_exchange hm_payout hm_records hm_data hm_db
// The settings commands on a demo data folder (100,000 parcels unless HM_BENCH_PARCELS says
// otherwise): backup, deletion of all data, the three takeovers (the predecessor's Paradox
// tables written by pxlib from the demo data, with memo files, another data folder, a cadastre extract), the
// master-link check with 1% defective links, and the parcel denominators. Each repetition of a
// command that writes starts from a fresh copy; opening the data module is not timed.
#include "data/tables.h"
#include "db/connection.h"
#include "exchange/paradoxwriter.h"
#include "exchange/settings.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/recordops.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Each pointer refers to a QTemporaryDir on main's stack and is null until main sets it; every
// benchmark runs after main has set all six and built their contents.
QTemporaryDir* g_demo = nullptr;     // demo folder, never written after creation
QTemporaryDir* g_defects = nullptr;  // the demo folder with 1% defective links
QTemporaryDir* g_empty = nullptr;    // a new data folder without demo data
QTemporaryDir* g_v3 = nullptr;       // Paradox tables of the predecessor edition
QTemporaryDir* g_extract = nullptr;  // a cadastre extract
QTemporaryDir* g_work = nullptr;     // copy for one run

// Clears the work folder and copies only the main database file from FROM into it, so FROM must
// hold all its data in that file. The target is removed first because QFile::copy does not
// overwrite an existing file. Old -wal and -shm files are removed too, as SQLite would otherwise
// pair them with the new copy. A failed copy ends the process, since the run would have no data to
// work on.
void copyFolder(const QString& from)
{
    const QString name = db::Connection::fileName();
    // The work folder also serves as program folder (see main), so this removes a settings file
    // that an earlier run may have left there.
    QFile::remove(QDir(g_work->path()).filePath(QStringLiteral("Hegemark.INI")));
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(QDir(g_work->path()).filePath(name + suffix));
    if (!QFile::copy(QDir(from).filePath(name), QDir(g_work->path()).filePath(name))) {
        std::fprintf(stderr, "Kopie des Datenordners fehlgeschlagen.\n");
        std::exit(1);
    }
}

// One timed run of COMMAND on a fresh copy of FROM with every question answered Yes and the
// choosers answered by ANSWERS; the run must end with the text DONE.
template <class Command>
void runCommand(benchmark::State& state, const QString& from, const QStringList& answers, const QString& done,
                Command command)
{
    // Only the call to COMMAND is timed. Copying, opening the data module, installing the record
    // events, queuing the answers and checking the result all run with timing paused.
    for (auto _ : state) {
        state.PauseTiming();
        copyFolder(from);
        auto dm = std::make_unique<records::DataModule>();
        records::openDataFolder(*dm, g_work->path());
        records::RecordOperations ops(*dm);
        ops.installEvents();
        // The password the folder takeover asks for; BM_TakeoverFolder answers with the same "pw"
        // as its first chooser answer.
        exchange::SettingsCommands::setTakeoverPassword(QStringLiteral("pw"));
        exchange::SettingsCommands commands(*dm);
        ui::ScriptedDialogs dialogs;
        // Chooser answers are queued before the Yes answers. For the folder takeover that is "pw",
        // then the demo folder path, then up to four Yes.
        for (const QString& a : answers)
            dialogs.answer(a);
        for (int i = 0; i < 4; ++i)
            dialogs.answerYes();
        state.ResumeTiming();
        command(commands);
        state.PauseTiming();
        // DONE is matched as a prefix of the last text shown. For deletion it is the final
        // confirmation question, so that run counts as done once it has asked it. Any other text
        // ends the process with that text on stderr.
        if (!dialogs.last().startsWith(done)) {
            std::fprintf(stderr, "Unerwartet: %s\n", qPrintable(dialogs.last()));
            std::exit(1);
        }
        // Closing the data module is left out of the timing and happens before the next copyFolder
        // replaces the database file.
        dm.reset();
        state.ResumeTiming();
    }
}

// Reads the demo folder and does not change it, so it needs no fresh copy. The archive goes into a
// temporary folder that is removed when the benchmark returns.
void BM_Backup(benchmark::State& state)
{
    QTemporaryDir out;
    for (auto _ : state)
        exchange::writeBackup(g_demo->path(), QDir(out.path()).filePath(QStringLiteral("Hegemark.zip")), QString());
}

void BM_DeleteAll(benchmark::State& state)
{
    runCommand(state, g_demo->path(), {}, QStringLiteral("Sind Sie wirklich sicher ?"),
               [](exchange::SettingsCommands& c) { c.deleteAllData(); });
}

// Takeovers start from the empty data folder and read the source that the chooser answer names.
void BM_TakeoverPredecessor(benchmark::State& state)
{
    runCommand(state, g_empty->path(), {g_v3->path()}, QStringLiteral("Datenübernahme erfolgreich durchgeführt"),
               [](exchange::SettingsCommands& c) { c.takeoverPredecessor(); });
}

void BM_TakeoverFolder(benchmark::State& state)
{
    runCommand(state, g_empty->path(), {QStringLiteral("pw"), g_demo->path()},
               QStringLiteral("Datenübernahme erfolgreich beendet"),
               [](exchange::SettingsCommands& c) { c.takeoverFolder(); });
}

void BM_TakeoverExtract(benchmark::State& state)
{
    runCommand(state, g_empty->path(), {g_extract->path()}, QStringLiteral("Datenübernahme erfolgreich beendet"),
               [](exchange::SettingsCommands& c) { c.takeoverExtract(); });
}

// Runs on the folder built by buildDefects, not on the demo folder.
void BM_MasterCheck(benchmark::State& state)
{
    runCommand(state, g_defects->path(), {}, QStringLiteral("Datenabgleich beendet"),
               [](exchange::SettingsCommands& c) { c.checkMasterLinks(); });
}

void BM_Denominators(benchmark::State& state)
{
    runCommand(state, g_demo->path(), {}, QStringLiteral("Flurstücksnenner ergänzt"),
               [](exchange::SettingsCommands& c) { c.fillDenominators(); });
}

// With one iteration per repetition, each of the five repetitions is exactly one command on its
// own fresh copy. Only mean, median and spread are reported.
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DeleteAll)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TakeoverPredecessor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TakeoverFolder)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TakeoverExtract)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MasterCheck)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Denominators)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- inputs

struct Rows {
    // One vector per result row, holding the values in column order.
    std::vector<std::vector<QVariant>> rows;
};

// Reads as many columns as TYPES has entries, column i as types[i]. The SQL must therefore select
// at least that many columns.
Rows readRows(db::Connection& c, const QString& sql, const std::vector<db::FieldType>& types)
{
    Rows out;
    db::Statement st(c, sql);
    while (st.step()) {
        std::vector<QVariant> row;
        for (size_t i = 0; i < types.size(); ++i)
            row.push_back(st.fieldValue(int(i), types[i]));
        out.rows.push_back(row);
    }
    return out;
}

// Writes FILE into the predecessor folder with one record per entry of ROWS, filled by the
// callback on demand. Money columns ('$') hold raw integers in ROWS and are turned into doubles
// here. Invalid or null values stay as they are.
void writeOld(const char* file, const std::vector<exchange::ParadoxColumn>& cols, const Rows& rows)
{
    exchange::writeParadoxTable(QDir(g_v3->path()).filePath(QString::fromLatin1(file)), cols, int(rows.rows.size()),
                                [&](int r, std::vector<QVariant>& v) {
                                    v = rows.rows[size_t(r)];
                                    for (size_t i = 0; i < cols.size(); ++i)
                                        if (cols[i].type == '$' && v[i].isValid() && !v[i].isNull())
                                            v[i] = db::Money::fromRaw(v[i].toLongLong()).toDouble();
                                });
}

// Builds the predecessor's tables from the demo database, opened read-only so the demo folder
// stays unchanged.
void buildPredecessor()
{
    using T = db::FieldType;
    db::Connection c;
    c.openReadOnly(g_demo->path());
    // Written with its columns but no rows.
    writeOld("Flurprot.db", {{"Zaehler", '+'}, {"IDFlur", 'A', 10}}, {});
    writeOld("Lage.db", {{"Nr", '+'}, {"Lage", 'A', 50}, {"LageNr", 'A', 10}},
             readRows(c, "SELECT rowid, Lage, LageNr FROM Lage", {T::Integer, T::String, T::String}));
    writeOld("Nutzart.db", {{"ArtNr", 'A', 10}, {"Kurz", 'A', 5}, {"Nutzungsart", 'A', 60}, {"Jagd", 'L'}, {"Pacht", 'L'}},
             readRows(c, "SELECT ArtNr, Kurz, Nutzungsart, Jagd, Pacht FROM Nutzart",
                      {T::String, T::String, T::String, T::Boolean, T::Boolean}));
    writeOld("Bank.db", {{"Zaehler", '+'}, {"BLZ", 'N'}, {"Bank", 'A', 27}},
             readRows(c, "SELECT Zaehler, BLZ, Bank FROM Bank", {T::Integer, T::Float, T::String}));
    // Only the first character is kept, to fit the one-character column.
    writeOld("Kategori.db", {{"Zaehler", '+'}, {"EinAusgabe", 'A', 1}, {"Beschreibung", 'A', 25}},
             readRows(c, "SELECT Zaehler, substr(EinAusgabe, 1, 1), Beschreibung FROM Kategori",
                      {T::Integer, T::String, T::String}));
    writeOld("Empf.db", {{"Zaehler", '+'}, {"Empfaenger", 'A', 27}},
             readRows(c, "SELECT Zaehler, Empfaenger FROM Empf", {T::Integer, T::String}));
    // KategorieNr cycles through 1 to 10; rowid 23 gives 23 % 10 + 1 = 4.
    writeOld("Buchung.db", {{"BuchungsNr", '+'}, {"Betrag", '$'}, {"KategorieNr", 'I'}, {"Datum", 'D'}},
             readRows(c, "SELECT rowid, Betrag, rowid % 10 + 1, Datum FROM Buchung", {T::Integer, T::Money, T::Integer, T::Date}));
    // Memos of every kind: empty, within the record, shared blocks of the memo file and blocks
    // of their own.
    writeOld("Jagd.db", {{"JagdNr", 'A', 10}, {"Name", 'A', 30}, {"PreisHA", '$'}, {"PreisBHA", '$'}, {"Memo", 'F', 20}},
             readRows(c, "SELECT IDJagd, Name, PreisA, PreisB, 'Jagdgenossenschaft ' || Name || ': Pachtvertrag, "
                         "Jagdkataster und Hegering; Ansprechpartner im Vorstand.' FROM Jagd",
                      {T::String, T::String, T::Money, T::Money, T::String}));
    // Eigentuemer is the owner's NameLang, or empty where no owner row matches. Bodenwert depends
    // on rowid % 3: 0 gives empty, 1 gives "gut", 2 gives a longer text. For example, rowid 95
    // gives "Bodenwertzahl 95, Ackerzahl 5".
    writeOld("Flur.db",
             {{"Zaehler", '+'}, {"JagdNr", 'A', 10}, {"Gemarkung", 'A', 20}, {"Flur", 'N'}, {"PreisHA", '$'},
              {"PreisGesamt", '$'}, {"BesitzerNr", 'A', 10}, {"FlurNr", 'A', 10}, {"Flurstueck", 'A', 10},
              {"Jagdbar", 'L'}, {"Pacht", 'L'}, {"Nutzart", 'A', 10}, {"Lage", 'A', 10}, {"KatasterNr", 'A', 25},
              {"Preis", 'A', 1}, {"Eigentuemer", 'M', 10}, {"Bodenwert", 'M', 10}},
             readRows(c, "SELECT f.rowid, f.IDJagd, f.Gemarkung, f.FlurGroesse, f.PreisHA, f.PreisGesamt, f.IDBesitzer, "
                         "f.FlurNr, f.Flurstueck, f.Jagdbar, f.Pachtberechtigt, f.Nutzart, f.Lage, f.KatasterNr, f.Preis, "
                         "coalesce(b.NameLang, ''), CASE f.rowid % 3 WHEN 0 THEN '' WHEN 1 THEN 'gut' "
                         "ELSE 'Bodenwertzahl ' || (f.rowid % 100) || ', Ackerzahl ' || (f.rowid % 90) END "
                         "FROM Flur f LEFT JOIN Besitzer b ON b.IDBesitzer = f.IDBesitzer ORDER BY f.rowid",
                      {T::Integer, T::String, T::String, T::Float, T::Money, T::Money, T::String, T::String, T::String,
                       T::Boolean, T::Boolean, T::String, T::String, T::String, T::String, T::String, T::String}));
    // One owner in 50 gets a long memo. hex(zeroblob(1500)) is 3,000 zeros, so the replace yields
    // 1,500 copies of "Grüße ". The remaining residues give empty, "kurz" or a sentence.
    writeOld("Besitzer.db",
             {{"BesitzerNr", 'A', 10}, {"Anrede", 'A', 20}, {"Name", 'A', 25}, {"Vorname", 'A', 25}, {"Plz", 'A', 5},
              {"Ort", 'A', 25}, {"Strasse", 'A', 25}, {"Blz", 'N'}, {"Konto", 'N'}, {"GebDatum", 'D'}, {"Guthaben", '$'},
              {"Memo", 'F', 20}},
             readRows(c, "SELECT IDBesitzer, Anrede, Name, Vorname, Plz, Ort, Strasse, Blz, Konto, GebDatum, Guthaben, "
                         "CASE rowid % 50 WHEN 0 THEN replace(hex(zeroblob(1500)), '00', 'Grüße ') "
                         "WHEN 1 THEN '' WHEN 2 THEN 'kurz' "
                         "ELSE 'Bemerkung zu ' || NameLang || ': Pachtzahlung auf das Konto der Erbengemeinschaft.' END "
                         "FROM Besitzer",
                      {T::String, T::String, T::String, T::String, T::String, T::String, T::String, T::Float, T::Float,
                       T::Date, T::Money, T::String}));
}

// Creates a new database in the extract folder and fills it from the attached demo database. Every
// parcel becomes one Import row with Master 1. Besitzer and FlurBesitzer are copied with SELECT *,
// which needs the extract tables to have the demo tables' column order.
void buildExtract()
{
    db::Connection x;
    x.create(g_extract->path());
    for (const db::TableDef& t : data::extractTables())
        x.createTable(t);
    x.exec(QStringLiteral("ATTACH DATABASE '%1' AS demo").arg(QDir(g_demo->path()).filePath(db::Connection::fileName())));
    // Street and house number are set only for every tenth parcel. Rowid 1230 gives "Straße 230"
    // and "60"; all others get empty strings.
    x.exec(QStringLiteral(
        "INSERT INTO Import (Zaehler, Master, IDJagd, KatasterNr, FlurNummer, Flurstuecksnummer, FlaecheNutzart, "
        "EigentuemerID, Gemarkung, NutzArt, NutzArtText, Lage, Strasse, HSNr) "
        "SELECT f.rowid, 1, f.IDJagd, f.KatasterNr, f.FlurNr, f.Flurstueck, f.FlurGroesse, f.IDBesitzer, f.Gemarkung, "
        "f.Nutzart, coalesce(n.Nutzungsart, ''), coalesce(l.Lage, ''), "
        "CASE WHEN f.rowid % 10 = 0 THEN 'Straße ' || (f.rowid % 500) ELSE '' END, "
        "CASE WHEN f.rowid % 10 = 0 THEN CAST(f.rowid % 90 AS TEXT) ELSE '' END "
        "FROM demo.Flur f LEFT JOIN demo.Nutzart n ON n.ArtNr = f.Nutzart LEFT JOIN demo.Lage l ON l.LageNr = f.Lage"));
    x.exec(QStringLiteral("INSERT INTO Besitzer SELECT * FROM demo.Besitzer"));
    x.exec(QStringLiteral("INSERT INTO FlurBesitzer SELECT * FROM demo.FlurBesitzer"));
    x.exec(QStringLiteral("DETACH DATABASE demo"));
}

// Copies only the main database file, which depends on main having checkpointed the demo folder
// before this call.
void buildDefects()
{
    QFile::copy(QDir(g_demo->path()).filePath(db::Connection::fileName()),
                QDir(g_defects->path()).filePath(db::Connection::fileName()));
    db::Connection c;
    c.open(g_defects->path());
    // 1% of the links doubled, 1% made a second master.
    c.exec(QStringLiteral("INSERT INTO FlurBesitzer SELECT * FROM FlurBesitzer WHERE rowid % 100 = 50"));
    c.exec(QStringLiteral("UPDATE FlurBesitzer SET Master = 1 WHERE rowid % 100 = 0"));
}

} // namespace

int main(int argc, char** argv)
{
    // Lets QApplication start without a display unless a platform is already chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    payout::installLeaseComputation();
    // qEnvironmentVariableIntValue gives 0 for a value that is not a number, so such a setting
    // builds a demo folder without parcels.
    const int parcels = qEnvironmentVariableIsSet("HM_BENCH_PARCELS") ? qEnvironmentVariableIntValue("HM_BENCH_PARCELS") : 100000;
    // All folders live until main returns, after the benchmarks have finished.
    QTemporaryDir demo, defects, empty, v3, extract, work;
    g_demo = &demo;
    g_defects = &defects;
    g_empty = &empty;
    g_v3 = &v3;
    g_extract = &extract;
    g_work = &work;
    // Program files go to the work folder; the trailing slash is part of the path.
    records::globals().ProgramFolder = work.path() + QLatin1Char('/');
    data::createDataFolder(demo.path());
    {
        db::Connection conn;
        conn.open(demo.path());
        data::fillDemo(conn, parcels, 1);
        // Moves everything from the WAL into the main database file and empties the WAL.
        // copyFolder and buildDefects copy only that file.
        conn.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    data::createDataFolder(empty.path());
    // The builders run after the demo folder is complete, as each of them reads it.
    buildPredecessor();
    buildExtract();
    buildDefects();
    std::fprintf(stderr, "Demo-Datenordner mit %d Flurstücken.\n", parcels);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
