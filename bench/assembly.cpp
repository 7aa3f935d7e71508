// links: hm_assembly hm_payout hm_records hm_report hm_ui hm_exporting hm_data hm_db
// The owners' assembly on a demo data folder (100,000 parcels unless HM_BENCH_PARCELS says
// otherwise): the preparation of all cooperatives against a straight SQL floor that writes the
// same rows in one transaction, the preparation of one cooperative, one attendance change, the
// vote count, the mail-merge spreadsheet and opening the window. Every preparation starts from
// a fresh copy of the folder.
#include "benchsupport.h"
#include "assembly/assembly.h"
#include "assembly/versammlung.h"
#include "data/tables.h"
#include "db/connection.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "report/exportwizard.h"
#include "ui/dialogs.h"
#include "ui/shell.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Demo folder every fresh copy is taken from; main sets it before any benchmark runs, and it is
// never written afterwards.
QString g_pristine; // demo folder the runs start from
using bench::workFolder;

// Replaces the work folder's tables with the pristine ones, removing leftover -wal and -shm files
// first, so each preparation starts from the same rows; a failed copy ends the program.
void freshCopy() { bench::freshCopy(g_pristine); }

// Its open reports success and does nothing, so the mail-merge run measures the export and opens
// no file.
class NoShell : public ui::Shell {
public:
    bool open(const QString&) override { return true; }
};

// The program's way: the selection and "Übernehmen" of the assembly.
struct Program {
    // Declared first, so the scripted answers exist before the data module and the assembly are
    // built and outlive them on destruction.
    ui::ScriptedDialogs dialogs;
    // Declared before the assembly, which is built over it, so it is destroyed after the assembly.
    records::DataModule dm;
    std::unique_ptr<assembly::Assembly> a;
    // Opens the work folder as it stands, so freshCopy must run before each construction.
    Program()
    {
        records::openDataFolder(dm, workFolder());
        a = std::make_unique<assembly::Assembly>(dm);
        a->openWorking();
    }
    // Resets the selection before choosing, so a second call on the same object does not add to
    // the previous choice; a refused takeover ends the program, since its timing would measure
    // nothing.
    void prepare(bool all)
    {
        a->resetSelection();
        if (all)
            a->takeAllCooperatives();
        else
            a->takeCooperative();
        // Queued before Uebernehmen so its confirmation question is answered Yes.
        dialogs.answerYes();
        if (!a->Uebernehmen()) {
            std::fprintf(stderr, "Vorbereitung abgelehnt.\n");
            std::exit(1);
        }
    }
};

// The floor: the same rows and totals through SQL statements in one transaction, on a
// connection with the program's own settings (WAL, synchronous, page cache, temporary
// store): SQLite's default small cache would make the floor slow and the ratio say nothing.
void prepareBySql(const QString& folder)
{
    // Opening and closing this connection fall inside the timed region, unlike the program run,
    // whose data module is opened while timing is paused.
    db::Connection conn;
    conn.open(folder);
    sqlite3* db = conn.handle();
    auto exec = [&](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "SQL-Fehler: %s\n%s\n", sqlite3_errmsg(db), sql);
            std::exit(1);
        }
    };
    // IMMEDIATE takes the write lock at once; every statement up to COMMIT forms one transaction.
    exec("BEGIN IMMEDIATE");
    // Marks every cooperative for the assembly and rebuilds DTAJagd from all of them, matching
    // takeAllCooperatives.
    exec("UPDATE Jagd SET DTA = 'J'; DELETE FROM DTAJagd; INSERT INTO DTAJagd (IDJagd, Name) SELECT IDJagd, Name FROM Jagd");
    exec("DELETE FROM versammlung");
    // One row per leasable parcel of the chosen cooperatives, with no representative, no proxy and
    // absent. With a Zusatzbezeichnung, the address lines shift down: Adresse3 becomes the
    // Zusatzbezeichnung, Adresse4 the street and Adresse5 "Plz Ort". Without one, Adresse3 is the
    // street, Adresse4 "Plz Ort" and Adresse5 is empty. The LEFT JOIN and coalesce give empty
    // texts for a parcel whose owner row is missing.
    exec("INSERT INTO versammlung (IDFlur, IDJagd, Gemarkung, FlurGroesse, PreisHA, PreisGesamt, IDBesitzer, FlurNr, "
         "Flurstueck, Sonderzahlung, SchadenHA, SchadenDM, Jagdbar, Pachtberechtigt, Enklave, Hinweis, Nutzart, EnklaveNr, "
         "HausNr, Lage, KatasterNr, ALB, DateiName, ALBDatum, Restguthaben, Zahlung, Preis, PachtZahlung, Vertreter, "
         "Vollmacht, Anwesend, Eigentuemer, Adresse1, Adresse2, Adresse3, Adresse4, Adresse5, Stimme) "
         "SELECT f.IDFlur, f.IDJagd, f.Gemarkung, f.FlurGroesse, f.PreisHA, f.PreisGesamt, f.IDBesitzer, f.FlurNr, "
         "f.Flurstueck, f.Sonderzahlung, f.SchadenHA, f.SchadenDM, f.Jagdbar, f.Pachtberechtigt, f.Enklave, f.Hinweis, "
         "f.Nutzart, f.EnklaveNr, f.HausNr, f.Lage, f.KatasterNr, f.ALB, f.DateiName, f.ALBDatum, f.Restguthaben, "
         "f.Zahlung, f.Preis, f.PachtZahlung, '', '', 0, coalesce(substr(b.NameLang, 1, 70), ''), coalesce(b.Anrede, ''), "
         "coalesce(substr(CASE WHEN b.Vorname = '' THEN b.Name ELSE b.Vorname || ' ' || b.Name END, 1, 50), ''), "
         "coalesce(CASE WHEN b.Zusatzbezeichnung <> '' THEN b.Zusatzbezeichnung ELSE b.Strasse END, ''), "
         "coalesce(CASE WHEN b.Zusatzbezeichnung <> '' THEN b.Strasse ELSE b.Plz || ' ' || b.Ort END, ''), "
         "coalesce(CASE WHEN b.Zusatzbezeichnung <> '' THEN b.Plz || ' ' || b.Ort ELSE '' END, ''), '' "
         "FROM Flur f LEFT JOIN Besitzer b ON b.IDBesitzer = f.IDBesitzer "
         "WHERE f.IDJagd IN (SELECT IDJagd FROM DTAJagd) AND f.Pachtberechtigt ORDER BY f.IDBesitzer");
    exec("DELETE FROM BesitzerBrief");
    // One letter row per owner in versammlung, counting their parcels (AnzahlFlur) and summing
    // their area (FlurGesamt); owner fields missing from Besitzer become empty texts.
    exec("INSERT INTO BesitzerBrief (IDBesitzer, Anrede, Name, Zusatzbezeichnung, Vorname, Plz, Ort, Strasse, Telefon, "
         "Fax, Bank, Blz, Konto, Grundbuchblatt, Memo, GebDatum, Briefanrede, Land, ALB, ALBDATUM, Keinepacht, Guthaben, "
         "Name1, Name2, Name3, Name4, Name5, NameLang, AnzahlFlur, VornameName, FlurGesamt, Stimme) "
         "SELECT v.k, coalesce(b.Anrede, ''), coalesce(b.Name, ''), coalesce(b.Zusatzbezeichnung, ''), "
         "coalesce(b.Vorname, ''), coalesce(b.Plz, ''), coalesce(b.Ort, ''), coalesce(b.Strasse, ''), "
         "coalesce(b.Telefon, ''), coalesce(b.Fax, ''), coalesce(b.Bank, ''), b.Blz, b.Konto, "
         "coalesce(b.Grundbuchblatt, ''), coalesce(b.Memo, ''), b.GebDatum, coalesce(b.Briefanrede, ''), "
         "coalesce(b.Land, ''), b.ALB, b.ALBDATUM, b.Keinepacht, b.Guthaben, coalesce(b.Name1, ''), "
         "coalesce(b.Name2, ''), coalesce(b.Name3, ''), coalesce(b.Name4, ''), coalesce(b.Name5, ''), "
         "coalesce(b.NameLang, ''), v.n, coalesce(CASE WHEN b.Vorname = '' THEN b.Name ELSE b.Vorname || ' ' || b.Name END, ''), "
         "v.s, '' FROM (SELECT IDBesitzer AS k, COUNT(*) AS n, SUM(FlurGroesse) AS s FROM versammlung GROUP BY IDBesitzer) v "
         "LEFT JOIN Besitzer b ON b.IDBesitzer = v.k ORDER BY v.k");
    // Area totals cover all parcels of the chosen cooperatives, not only leasable ones; the update
    // has no WHERE, so every Stamm row gets them.
    exec("UPDATE Stamm SET (VersFlaecheQM, VersPachtberechtigt, VersJagdbar) = (SELECT SUM(FlurGroesse), "
         "SUM(CASE WHEN Pachtberechtigt THEN FlurGroesse ELSE 0 END), SUM(CASE WHEN Jagdbar THEN FlurGroesse ELSE 0 END) "
         "FROM Flur WHERE IDJagd IN (SELECT IDJagd FROM DTAJagd))");
    // Converts square metres to hectares, e.g. 2,500,000 gives 250, and zeroes all attendance and
    // vote totals.
    exec("UPDATE Stamm SET VersFlaecheHA = VersFlaecheQM / 10000, VerAnzahlEigentuemer = (SELECT COUNT(*) FROM BesitzerBrief), "
         "VersEigentuemerA = 0, VerEigentuemerAP = 0, VerFlaecheA = 0, VerFlaecheAP = 0, VersJaAnzahl = 0, "
         "VersJaFlaeche = 0, VersNeinAnzahl = 0, VersNeinFlaeche = 0, VersEntAnzahl = 0, VersEntFlaeche = 0, "
         "VerJaProzent = 0, VerNeinProzent = 0, VersEntProzent = 0");
    exec("COMMIT");
}

// Only prepare is timed. The copy, the opening and the destruction of Program happen while timing
// is paused, which is why the inner braces end p before ResumeTiming.
void BM_PrepareAllCoops(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        freshCopy();
        {
            Program p;
            state.ResumeTiming();
            p.prepare(true);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

// Times the straight SQL floor after an untimed fresh copy.
void BM_PrepareAllCoopsStraightSql(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        freshCopy();
        state.ResumeTiming();
        prepareBySql(workFolder());
    }
}

// Same as the all-cooperatives run, but only takeCooperative's selection is prepared.
void BM_PrepareOneCoop(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        freshCopy();
        {
            Program p;
            state.ResumeTiming();
            p.prepare(false);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

// Prepared once, at first use, for the benchmarks that work on an assembly.
std::unique_ptr<Program> g_assembly;
// Built on first call from a fresh copy with all cooperatives taken. Later benchmarks share it and
// change its tables: attendance toggles and cast votes persist into the ones that follow.
Program* prepared()
{
    if (!g_assembly) {
        freshCopy();
        g_assembly = std::make_unique<Program>();
        g_assembly->prepare(true);
    }
    return g_assembly.get();
}

void BM_AttendanceChange(benchmark::State& state)
{
    // Each iteration toggles the first owner between present and absent, so every call changes the
    // stored state.
    db::Table& bb = *prepared()->a->BesitzerBrief_tt;
    bb.first();
    bool present = true;
    for (auto _ : state) {
        const QString key = bb.fieldByName(QStringLiteral("IDBesitzer")).asString();
        prepared()->a->setPresent(key, present);
        present = !present;
    }
}

// Untimed setup casts votes on at most the first 20,000 owners, cycling Ja, Nein, Enthalten: i=0
// Ja, 1 Nein, 2 Enthalten, 3 Ja. The rest keep their vote, and only countVotes is timed.
void BM_VoteCount(benchmark::State& state)
{
    assembly::Assembly& a = *prepared()->a;
    db::Table& bb = *a.BesitzerBrief_tt;
    int i = 0;
    for (bb.first(); !bb.eof() && i < 20000; bb.next(), ++i) {
        bb.edit();
        bb.fieldByName(QStringLiteral("Stimme")).setAsString(i % 3 == 0 ? assembly::kJa : i % 3 == 1 ? assembly::kNein : assembly::kEnthalten);
        bb.post();
    }
    for (auto _ : state)
        a.countVotes();
}

void BM_MailMerge(benchmark::State& state)
{
    NoShell shell;
    // Keeps the shell returned by setShell so it is restored after the runs.
    ui::Shell* previous = ui::setShell(&shell);
    // Written into the work folder and overwritten by each iteration.
    const QString file = QDir(workFolder()).filePath(QStringLiteral("Serienbrief.xlsx"));
    for (auto _ : state)
        report::exportMailMerge(*prepared()->a->BesitzerBrief_tt, file, prepared()->a->BesitzerBrief_ds);
    ui::setShell(previous);
}

// Construction, showing, event processing, hiding and destruction of the form are all timed.
// DoNotOptimize keeps the visibility read from being dropped.
void BM_WindowOpen(benchmark::State& state)
{
    for (auto _ : state) {
        assembly::TVersammlungForm form(prepared()->dm);
        form.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(form.isVisible());
        form.hide();
    }
}

// The setup is rebuilt for every run: one iteration, five repetitions.
BENCHMARK(BM_PrepareAllCoops)->Apply(bench::singleRuns);
BENCHMARK(BM_PrepareAllCoopsStraightSql)->Apply(bench::singleRuns);
BENCHMARK(BM_PrepareOneCoop)->Apply(bench::singleRuns);
// A toggle is cheap and repeatable, so the library chooses the iteration count.
BENCHMARK(BM_AttendanceChange)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_VoteCount)->Apply(bench::singleRuns);
BENCHMARK(BM_MailMerge)->Apply(bench::singleRuns);
BENCHMARK(BM_WindowOpen)->Apply(bench::singleRuns);

} // namespace

// The platform must be set before QApplication reads it. The lease computation is installed before
// any data module opens. The shared assembly is released while the application still exists.
int main(int argc, char** argv)
{
    bench::offscreen();
    QApplication app(argc, argv);
    payout::installLeaseComputation();
    g_pristine = bench::pristineDemo();
    const int rc = bench::runBenchmarks(&argc, argv);
    g_assembly.reset();
    return rc;
}
