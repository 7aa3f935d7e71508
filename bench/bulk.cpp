// links: hm_payout hm_records
// The bulk change of marked parcels, the land-use synchronisation, the rebuild of the bank
// list, and the first picture of the bulk-change and protocol windows, on a folder of
// 100,000 parcels. Only the command is timed; every repetition starts from a fresh copy.
#include "benchsupport.h"
#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "payout/lease.h"
#include "records/aendern.h"
#include "records/bulkchange.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/masterdata.h"
#include "records/protokoll.h"
#include "records/recordops.h"
#include "ui/datagrid.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// Fixed size; unlike the other programs, HM_BENCH_PARCELS is not read here.
constexpr int kParcels = 100000;

// Built once from seed 11. Every parcel is marked and given one history row of type 'A', so the
// bulk commands act on all 100,000.
QString demoFolder()
{
    return bench::demoFolder(kParcels, 11, [](db::Connection& c) {
        // Every parcel marked; history rows as the takeovers write them, one per parcel.
        c.exec("UPDATE Flur SET Markieren = 1");
        c.exec("INSERT INTO Flurprot (IDFlur, IDJagd, IDBesitzer, Gemarkung, FlurNr, Flurstueck, Nutzart, Jagdbar, Pacht, "
               "Hinweis, KatasterNr, ProtTyp, Jagdbezirk, Name, Vorname, DateiName, Enklave, HausNr, Lage, SchadenHA, "
               "Preis) SELECT IDFlur, IDJagd, IDBesitzer, Gemarkung, FlurNr, Flurstueck, Nutzart, Jagdbar, "
               "Pachtberechtigt, '', KatasterNr, 'A', '', '', '', '', '', '', '', '', Preis FROM Flur");
    });
}

// A fresh copy in its own temporary folder, removed with it. Globals are reset and ProgramFolder
// (with a trailing slash) is set before the data module opens, then validators and events are
// installed as the program does.
struct Folder {
    Folder()
    {
        bench::copyTables(demoFolder(), tmp.path());
        records::resetGlobals();
        records::globals().ProgramFolder = tmp.path() + QLatin1Char('/');
        dm = std::make_unique<records::DataModule>();
        dm->open(tmp.path());
        payout::installLeaseValidators(*dm);
        ops = std::make_unique<records::RecordOperations>(*dm);
        ops->installEvents();
    }
    QTemporaryDir tmp;
    std::unique_ptr<records::DataModule> dm;
    std::unique_ptr<records::RecordOperations> ops;
};

// Timing is manual: only run is measured. The copy, the scripted answers and the teardown fall
// outside t0 to t1.
template <typename Setup, typename F>
void timed(benchmark::State& state, Setup&& setup, F&& run)
{
    for (auto _ : state) {
        Folder f;
        ui::ScriptedDialogs dialogs;
        setup(f, dialogs);
        const auto t0 = std::chrono::steady_clock::now();
        run(f);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // More than three dialogs shown in one run marks the benchmark as failed instead of
        // reporting its time.
        if (dialogs.shown.size() > 3)
            state.SkipWithError("unexpected dialogs");
    }
}

void none(Folder&, ui::ScriptedDialogs&) {}

void BM_MarkAll(benchmark::State& state)
{
    timed(state, none, [](Folder& f) {
        records::BulkChange b(*f.dm);
        b.open();
        b.markAll(false);
    });
}

// Setup reads the first cooperative key and queues Yes, then that key as the next answer.
void BM_CooperativeChange(benchmark::State& state)
{
    timed(state,
          [](Folder& f, ui::ScriptedDialogs& d) {
              db::Statement st(f.dm->connection(), "SELECT IDJagd FROM Jagd LIMIT 1");
              st.step();
              d.answerYes();
              d.answer(st.text(0));
          },
          [](Folder& f) {
              records::BulkChange b(*f.dm);
              b.open();
              b.changeCooperative();
          });
}

void BM_OwnerChange(benchmark::State& state)
{
    timed(state, none, [](Folder& f) {
        records::BulkChange b(*f.dm);
        b.open();
        b.changeOwner(QStringLiteral("10000"));
    });
}

void BM_DeleteMarked(benchmark::State& state)
{
    // Yes answers the deletion's confirmation.
    timed(state, [](Folder&, ui::ScriptedDialogs& d) { d.answerYes(); },
          [](Folder& f) {
              records::BulkChange b(*f.dm);
              b.open();
              b.deleteMarked();
          });
}

// Two Yes answers are queued for the synchronisation's questions.
void BM_LandUseSync(benchmark::State& state)
{
    timed(state,
          [](Folder&, ui::ScriptedDialogs& d) {
              d.answerYes();
              d.answerYes();
          },
          [](Folder& f) { records::MasterData(*f.dm).syncLandUse(); });
}

void BM_BankRebuild(benchmark::State& state)
{
    timed(state, none, [](Folder& f) { records::MasterData(*f.dm).rebuildBanks(); });
}

// Until the window has painted its grid once.
template <typename W>
void firstPicture(benchmark::State& state, const std::function<W*(Folder&)>& make)
{
    // Each window gets a fresh folder, created before t0 and so untimed; the window's destruction
    // after t1 is untimed too.
    for (auto _ : state) {
        Folder f;
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<W> w(make(f));
        w->show();
        QApplication::processEvents();
        // grab renders the window into a pixmap, so its grid is painted even off screen.
        w->grab();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

void BM_BulkWindowFirstPicture(benchmark::State& state)
{
    firstPicture<records::TAenderungForm>(state, [](Folder& f) {
        return new records::TAenderungForm(*f.dm, [](const QString&) { return false; }, [](const QString&) {});
    });
}

void BM_ProtocolWindowFirstPicture(benchmark::State& state)
{
    firstPicture<records::TProtokollForm>(state, [](Folder& f) { return new records::TProtokollForm(*f.dm); });
}

} // namespace

// Reported times are the SetIterationTime values; five iterations, each on its own copy.
BENCHMARK(BM_MarkAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CooperativeChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OwnerChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeleteMarked)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LandUseSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BankRebuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BulkWindowFirstPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProtocolWindowFirstPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    bench::offscreen();
    QApplication app(argc, argv);
    return bench::runBenchmarks(&argc, argv);
}
