// links: hm_data
// Table engine speed on a 100,000-parcel demo folder: walking with edit/post against raw
// SQLite single-row updates, and key searches.
#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

QString demoFolder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        data::createDataFolder(dir.path());
        db::Connection c;
        c.open(dir.path());
        data::fillDemo(c, 100000, 1);
        made = true;
    }
    return dir.path();
}

void BM_WalkEditPost(benchmark::State& state)
{
    db::Connection c;
    c.open(demoFolder());
    db::Table flur(&c, "Flur");
    flur.setIndexFieldNames("IDJAGD");
    flur.open();
    qint64 step = 0;
    for (auto _ : state) {
        int rows = 0;
        for (flur.first(); !flur.eof(); flur.next()) {
            flur.edit();
            flur["PreisGesamt"].setAsMoney(db::Money::fromRaw(++step));
            flur.post();
            ++rows;
        }
        state.counters["rows"] = rows;
    }
}
BENCHMARK(BM_WalkEditPost)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_RawSqliteUpdates(benchmark::State& state)
{
    db::Connection c;
    c.open(demoFolder());
    std::vector<qint64> ids;
    {
        db::Statement s(c, "SELECT rowid FROM Flur ORDER BY IDJagd, rowid");
        while (s.step())
            ids.push_back(s.int64(0));
    }
    db::Statement up(c, "UPDATE Flur SET PreisGesamt = ? WHERE rowid = ?");
    qint64 step = 0;
    for (auto _ : state) {
        for (qint64 id : ids) {
            up.reset();
            up.bindInt64(1, ++step);
            up.bindInt64(2, id);
            up.run();
        }
    }
}
BENCHMARK(BM_RawSqliteUpdates)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_FindKey(benchmark::State& state)
{
    db::Connection c;
    c.open(demoFolder());
    db::Table flur(&c, "Flur");
    flur.setIndexName("ZAEHLER");
    flur.open();
    QRandomGenerator rng(7);
    for (auto _ : state) {
        const QString key = QString::number(10000 + rng.bounded(100000));
        benchmark::DoNotOptimize(flur.findKey(key));
    }
}
BENCHMARK(BM_FindKey)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
