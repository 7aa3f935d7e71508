// links: hm_payout hm_records
// New owners and parcels one after another, as the commands create them, on a folder of
// 30,000 owners and 100,000 parcels. Only the creation is timed; every repetition starts
// from a fresh copy of the folder.
#include "benchsupport.h"
#include "data/tables.h"
#include "db/connection.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/recordops.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr int kParcels = 100000; // gives 30,000 owners
constexpr int kCreated = 10000;

QString demoFolder() { return bench::demoFolder(kParcels, 11); }

struct Folder {
    // EXTRA: SQL run on the copy before it is opened.
    explicit Folder(const QString& extra = {})
    {
        bench::copyTables(demoFolder(), tmp.path());
        if (!extra.isEmpty()) {
            db::Connection c;
            c.open(tmp.path());
            c.exec(extra);
        }
        dm = std::make_unique<records::DataModule>();
        dm->open(tmp.path());
        payout::installLeaseValidators(*dm);
        ops = std::make_unique<records::RecordOperations>(*dm);
        ops->installEvents();
        records::resetGlobals();
    }
    QTemporaryDir tmp;
    std::unique_ptr<records::DataModule> dm;
    std::unique_ptr<records::RecordOperations> ops;
};

template <typename F>
void timed(benchmark::State& state, const QString& extra, F&& create)
{
    for (auto _ : state) {
        Folder f(extra);
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kCreated; ++i)
            create(*f.ops);
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetItemsProcessed(state.iterations() * kCreated);
}

// Owner keys 10000..39999: the last key plus one is free at once.
void BM_NewOwners(benchmark::State& state)
{
    timed(state, {}, [](records::RecordOperations& ops) { ops.EigentuemerNeuanlage(); });
}

// One owner key from the predecessor edition ("9999") sorts last as text: every new owner
// counts up from 10000 through all the taken keys.
void BM_NewOwnersOldKeyLast(benchmark::State& state)
{
    timed(state, QStringLiteral("INSERT INTO Besitzer (IDBesitzer) VALUES ('9999')"),
          [](records::RecordOperations& ops) { ops.EigentuemerNeuanlage(); });
}

// Parcel keys 10000..109999: "99999" sorts last as text, the count starts at 100000.
void BM_NewParcels(benchmark::State& state)
{
    timed(state, {}, [](records::RecordOperations& ops) { ops.FlurNeuanlage(); });
}

} // namespace

BENCHMARK(BM_NewOwners)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_NewOwnersOldKeyLast)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_NewParcels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    bench::offscreen();
    QApplication app(argc, argv);
    payout::installLeaseComputation();
    return bench::runBenchmarks(&argc, argv);
}
