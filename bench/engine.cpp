// links: hm_data
// Table engine speed on a 100,000-parcel demo folder, each beside the same work in raw
// SQLite: walking with edit/post against single-row updates, a plain walk against one
// stepped SELECT, key searches against a prepared SELECT by key.
#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// HM_BENCH_FOLDER names a demo folder kept between runs (made when it has no tables).
QString demoFolder()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        path = qEnvironmentVariable("HM_BENCH_FOLDER", dir.path());
        if (!QFileInfo::exists(QDir(path).filePath(db::Connection::fileName()))) {
            data::createDataFolder(path);
            db::Connection c;
            c.open(path);
            data::fillDemo(c, 100000, 1);
        }
    }
    return path;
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

// The three fields both walks read: text, float, money.
struct Three {
    QString id;
    double area = 0;
    db::Money price;
};

int engineWalk(db::Table& flur)
{
    int rows = 0;
    Three t;
    for (flur.first(); !flur.eof(); flur.next()) {
        t.id = flur["IDFlur"].asString();
        t.area = flur["FlurGroesse"].asFloat();
        t.price = flur["PreisGesamt"].asMoney();
        benchmark::DoNotOptimize(t);
        ++rows;
    }
    return rows;
}

int rawWalk(sqlite3_stmt* h)
{
    int rows = 0;
    Three t;
    sqlite3_reset(h);
    while (sqlite3_step(h) == SQLITE_ROW) {
        t.id = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(h, 0)), sqlite3_column_bytes(h, 0));
        t.area = sqlite3_column_double(h, 1);
        t.price = db::Money::fromRaw(sqlite3_column_int64(h, 2));
        benchmark::DoNotOptimize(t);
        ++rows;
    }
    sqlite3_reset(h);
    return rows;
}

// Both walks run once before they are timed: the connection's page cache is then made,
// as in the program, whose connection stays open. (Timed on a fresh connection, the
// walks measured the memory the cache takes from the system, which depends on what the
// process freed before.)
void BM_Walk(benchmark::State& state)
{
    db::Connection c;
    c.open(demoFolder());
    db::Table flur(&c, "Flur");
    flur.setIndexFieldNames("IDJAGD");
    flur.open();
    engineWalk(flur);
    for (auto _ : state)
        state.counters["rows"] = engineWalk(flur);
}
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_RawSqliteWalk(benchmark::State& state)
{
    db::Connection c;
    c.open(demoFolder());
    db::Statement st(c, "SELECT IDFlur, FlurGroesse, PreisGesamt FROM Flur ORDER BY IDJagd, rowid");
    rawWalk(st.handle());
    for (auto _ : state)
        state.counters["rows"] = rawWalk(st.handle());
}
BENCHMARK(BM_RawSqliteWalk)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);

// Key searches on ZAEHLER reading three fields; SET_INDEX sets the index the table already
// has before each search, as callers that share a dataset with other windows do.
void findKeys(benchmark::State& state, bool setIndex)
{
    db::Connection c;
    c.open(demoFolder());
    db::Table flur(&c, "Flur");
    flur.setIndexName("ZAEHLER");
    flur.open();
    QRandomGenerator rng(7);
    Three t;
    for (auto _ : state) {
        const QString key = QString::number(10000 + rng.bounded(100000));
        if (setIndex)
            flur.setIndexName("ZAEHLER");
        if (flur.findKey(key)) {
            t.id = flur["IDFlur"].asString();
            t.area = flur["FlurGroesse"].asFloat();
            t.price = flur["PreisGesamt"].asMoney();
        }
        benchmark::DoNotOptimize(t);
    }
}

void BM_FindKey(benchmark::State& state) { findKeys(state, false); }
BENCHMARK(BM_FindKey)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same index again must not cost a fresh statement.
void BM_FindKeySettingIndex(benchmark::State& state) { findKeys(state, true); }
BENCHMARK(BM_FindKeySettingIndex)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RawSqliteFindKey(benchmark::State& state)
{
    db::Connection c;
    c.open(demoFolder());
    db::Statement st(c, "SELECT IDFlur, FlurGroesse, PreisGesamt FROM Flur WHERE IDFlur = ?");
    sqlite3_stmt* h = st.handle();
    QRandomGenerator rng(7);
    Three t;
    for (auto _ : state) {
        const QByteArray key = QByteArray::number(10000 + rng.bounded(100000));
        sqlite3_reset(h);
        sqlite3_bind_text(h, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(h) == SQLITE_ROW) {
            t.id = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(h, 0)), sqlite3_column_bytes(h, 0));
            t.area = sqlite3_column_double(h, 1);
            t.price = db::Money::fromRaw(sqlite3_column_int64(h, 2));
        }
        benchmark::DoNotOptimize(t);
    }
    sqlite3_reset(h);
}
BENCHMARK(BM_RawSqliteFindKey)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
