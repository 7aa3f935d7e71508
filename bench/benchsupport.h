#pragma once
// What the benchmark programs share: the demo data folder, made once per program and never
// written after, and fresh copies of its tables for the runs that write.
#include "data/tables.h"
#include "db/connection.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/recordops.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace bench {

// Windows are drawn off screen unless the caller chose a platform.
inline void offscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The demo's size: HM_BENCH_PARCELS when set, else FALLBACK.
inline int demoParcels(int fallback = 100000)
{
    return qEnvironmentVariableIsSet("HM_BENCH_PARCELS") ? qEnvironmentVariableIntValue("HM_BENCH_PARCELS") : fallback;
}

// A new data folder in DIR with PARCELS demo parcels from SEED; PREPARE then runs on its tables.
inline void makeDemo(const QString& dir, int parcels, int seed,
                     const std::function<void(db::Connection&)>& prepare = {})
{
    data::createDataFolder(dir);
    db::Connection c;
    c.open(dir);
    data::fillDemo(c, parcels, seed);
    if (prepare)
        prepare(c);
}

// The program's demo folder, made by the first call (later calls return it as it is).
inline QString demoFolder(int parcels, int seed, const std::function<void(db::Connection&)>& prepare = {})
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        makeDemo(dir.path(), parcels, seed, prepare);
        made = true;
    }
    return dir.path();
}

// Replaces the tables in folder TO (made when missing) with a copy of those in FROM; a run
// on a half copy would measure nothing, so a failed copy ends the program.
inline void copyTables(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    const QString name = db::Connection::fileName();
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(QDir(to).filePath(name + suffix));
    if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name))) {
        std::fprintf(stderr, "Kopie des Datenordners fehlgeschlagen.\n");
        std::exit(1);
    }
}

// The folder the runs that write work in, each on a fresh copy of the tables they start from.
inline QString workFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

inline void freshCopy(const QString& pristine) { copyTables(pristine, workFolder()); }

// The demo folder of the runs that copy it afresh each time: demoParcels() parcels from seed 1,
// PREPARE run on its tables; its size is said on stderr.
inline QString pristineDemo(const std::function<void(db::Connection&)>& prepare = {})
{
    const int parcels = demoParcels();
    const QString folder = demoFolder(parcels, 1, prepare);
    std::fprintf(stderr, "Demo-Datenordner mit %d Flurstücken.\n", parcels);
    return folder;
}

// The records benchmarks' demo folder: 100,000 parcels give 30,000 owners.
inline QString recordsDemo() { return demoFolder(100000, 11); }

// A fresh copy of the records demo, opened as the program opens it: the lease checks, the
// record operations with their events, the globals reset. EXTRA: SQL run on the copy before
// it is opened.
struct RecordsFolder {
    explicit RecordsFolder(const QString& extra = {})
    {
        copyTables(recordsDemo(), tmp.path());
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

// Runs that build their data anew each time: one iteration, five repetitions, their
// aggregates in milliseconds.
inline void singleRuns(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

// Runs the benchmarks the command line names; 1 on an argument it does not know.
inline int runBenchmarks(int* argc, char** argv)
{
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
