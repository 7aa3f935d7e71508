// links: hm_payout hm_records
// IBAN and BIC for the owners of a demo folder of 100,000 parcels (30,000 owners): every
// owner rebuilt (existing values overwritten), and only those without an IBAN (existing
// kept, after a third of the IBANs were emptied). Every repetition starts from a fresh copy.
#include "benchsupport.h"
#include "data/tables.h"
#include "db/connection.h"
#include "payout/ibanconvert.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/progress.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int kParcels = 100000;

QString demoFolder() { return bench::demoFolder(kParcels, 11); }

void convert(benchmark::State& state, bool overwrite, const char* before)
{
    int converted = 0;
    for (auto _ : state) {
        QTemporaryDir tmp;
        bench::copyTables(demoFolder(), tmp.path());
        if (before) {
            db::Connection c;
            c.open(tmp.path());
            c.exec(QString::fromLatin1(before));
        }
        records::resetGlobals();
        records::DataModule dm;
        dm.open(tmp.path());
        const auto t0 = std::chrono::steady_clock::now();
        converted = payout::IbanConversion(dm).convert(overwrite, ui::noProgress()).converted;
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["converted"] = converted;
}

void BM_IbanOverwriteAll(benchmark::State& state) { convert(state, true, nullptr); }
void BM_IbanOnlyMissing(benchmark::State& state)
{
    convert(state, false, "UPDATE Besitzer SET IBAN = '', BIC = '' WHERE rowid % 3 = 0");
}

} // namespace

BENCHMARK(BM_IbanOverwriteAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_IbanOnlyMissing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    bench::offscreen();
    QApplication app(argc, argv);
    payout::installLeaseComputation();
    return bench::runBenchmarks(&argc, argv);
}
