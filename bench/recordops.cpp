// links: hm_payout hm_records
// New owners and parcels one after another, as the commands create them, on a folder of
// 30,000 owners and 100,000 parcels. Only the creation is timed; every repetition starts
// from a fresh copy of the folder.
#include "benchsupport.h"
#include "db/connection.h"
#include "payout/lease.h"
#include "records/recordops.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kCreated = 10000;

template <typename F>
void timed(benchmark::State& state, const QString& extra, F&& create)
{
    for (auto _ : state) {
        bench::RecordsFolder f(extra);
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

BENCHMARK(BM_NewOwners)->UseManualTime()->Apply(bench::singleRuns);
BENCHMARK(BM_NewOwnersOldKeyLast)->UseManualTime()->Apply(bench::singleRuns);
BENCHMARK(BM_NewParcels)->UseManualTime()->Apply(bench::singleRuns);

int main(int argc, char** argv)
{
    bench::offscreen();
    QApplication app(argc, argv);
    payout::installLeaseComputation();
    return bench::runBenchmarks(&argc, argv);
}
