// links: hm_exchange hm_payout hm_records hm_data hm_db
// The cadastre import on a demo data folder (100,000 parcels unless HM_BENCH_PARCELS says
// otherwise) from a cadastre folder made of the same data: replace and merge, each on a fresh
// copy of the data folder and the cadastre folder, with the program's events and validators.
#include "benchsupport.h"
#include "data/tables.h"
#include "db/connection.h"
#include "exchange/cadastreimport.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/recordops.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QTemporaryDir* g_demo = nullptr;     // demo folder, never written after creation
QTemporaryDir* g_cadastre = nullptr; // cadastre folder made from it
QTemporaryDir* g_work = nullptr;     // copies for one run: data/ and cadastre/

void runImport(benchmark::State& state, exchange::ImportMode mode)
{
    const QString data = QDir(g_work->path()).filePath(QStringLiteral("data"));
    const QString cadastre = QDir(g_work->path()).filePath(QStringLiteral("cadastre"));
    for (auto _ : state) {
        state.PauseTiming();
        bench::copyTables(g_demo->path(), data);
        bench::copyTables(g_cadastre->path(), cadastre);
        auto dm = std::make_unique<records::DataModule>();
        dm->open(data);
        records::RecordOperations ops(*dm);
        ops.installEvents();
        payout::installLeaseValidators(*dm);
        ui::ScriptedDialogs dialogs;
        dialogs.answerYes();
        dialogs.answerYes();
        exchange::CadastreImport imp(*dm);
        imp.setFolder(cadastre);
        state.ResumeTiming();
        const exchange::CadastreImportResult r = imp.run(mode);
        state.PauseTiming();
        if (!r.done) {
            std::fprintf(stderr, "Import nicht ausgeführt.\n");
            std::exit(1);
        }
        state.counters["parcels"] = r.parcels;
        state.counters["links"] = r.links;
        dm.reset();
        state.ResumeTiming();
    }
}

void BM_CadastreReplace(benchmark::State& state) { runImport(state, exchange::ImportMode::Replace); }
void BM_CadastreMerge(benchmark::State& state) { runImport(state, exchange::ImportMode::Merge); }

BENCHMARK(BM_CadastreReplace)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_CadastreMerge)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    bench::offscreen();
    QApplication app(argc, argv);
    payout::installLeaseComputation();
    const int parcels = bench::demoParcels();
    g_demo = new QTemporaryDir;
    g_cadastre = new QTemporaryDir;
    g_work = new QTemporaryDir;
    bench::makeDemo(g_demo->path(), parcels, 1,
                    [](db::Connection& c) { c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); });
    data::createCadastreFolder(g_cadastre->path());
    {
        db::Connection cad, source;
        cad.open(g_cadastre->path());
        source.open(g_demo->path());
        data::fillCadastre(cad, source, 0, 1);
        cad.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_work;
    delete g_cadastre;
    delete g_demo;
    return 0;
}
