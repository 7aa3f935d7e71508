// links: hm_exporting hm_data hm_db
// XLSX export of the parcel table of a demo data folder (100,000 parcels unless
// HM_BENCH_PARCELS says otherwise): every field of every row through the dataset feed and the
// constant-memory spreadsheet writer. The peak memory of the process is reported beside it.
#include "benchsupport.h"
#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "exporting/datasetfeed.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>

namespace {

QTemporaryDir* g_folder = nullptr;

long peakMegabytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

void BM_XlsxExportOfParcels(benchmark::State& state)
{
    db::Connection conn;
    conn.open(g_folder->path());
    const QString file = g_folder->filePath(QStringLiteral("Flur.xlsx"));
    int rows = 0;
    for (auto _ : state) {
        db::Table t(&conn, QStringLiteral("Flur"));
        t.open();
        exporting::Layout layout;
        layout.sheetName = QStringLiteral("Flur");
        rows = exporting::exportDataset(t, {}, exporting::Format::Xlsx, file, layout);
    }
    state.counters["rows"] = rows;
    state.counters["MB_file"] = double(QFileInfo(file).size()) / (1024 * 1024);
    state.counters["MB_peak"] = double(peakMegabytes());
}

} // namespace

BENCHMARK(BM_XlsxExportOfParcels)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int parcels = bench::demoParcels();
    QTemporaryDir folder;
    g_folder = &folder;
    bench::makeDemo(folder.path(), parcels, 1);
    std::fprintf(stderr, "Demo-Datenordner mit %d Flurstücken; Spitzenspeicher vor dem Export %ld MB.\n", parcels, peakMegabytes());
    return bench::runBenchmarks(&argc, argv);
}
