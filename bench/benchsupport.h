#pragma once
// What the benchmark programs share: the demo data folder, made once per program and never
// written after, and fresh copies of its tables for the runs that write.
#include "data/tables.h"
#include "db/connection.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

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
