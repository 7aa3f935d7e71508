// Start-up on a 100,000-parcel demo data folder: opening the data, the main window until its
// first complete paint, and the whole program start in a process of its own (time and peak
// memory). Targets: below 1 s to a usable window, below 400 MB peak.
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/windowregistry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Parcel count of the demo data; it also names the default folder and is passed to mkdata, so
// 100000 gives "hegemark-bench-100000" with that many parcels.
constexpr int Parcels = 100000;

QString benchFolder()
{
    // The static lambda runs once per process, so every benchmark shares one folder; data is
    // generated only when tables.db is missing, so an existing folder is reused as it is.
    static const QString folder = [] {
        QString f = qEnvironmentVariable("HM_BENCH_DIR");
        if (f.isEmpty())
            f = QDir::temp().filePath(QStringLiteral("hegemark-bench-%1").arg(Parcels));
        if (!QFile::exists(QDir(f).filePath(QStringLiteral("tables.db")))) {
            QDir().mkpath(f);
            // A non-zero exit of the generator ends the whole run through qFatal, since no
            // benchmark has data to work on.
            const int rc = QProcess::execute(QStringLiteral(HM_RUN),
                                             {QStringLiteral("mkdata"), f, QStringLiteral("--demo"),
                                              QString::number(Parcels)});
            if (rc != 0)
                qFatal("mkdata failed");
        }
        return f;
    }();
    return folder;
}

void BM_OpenData(benchmark::State& state)
{
    const QString folder = benchFolder();
    // Each iteration builds and opens a fresh DataModule; its destruction at the end of the loop
    // body is timed as well.
    for (auto _ : state) {
        records::DataModule dm;
        records::openDataFolder(dm, folder);
        benchmark::DoNotOptimize(dm.FLUR_TT->isActive());
    }
}
BENCHMARK(BM_OpenData)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MainWindowUsable(benchmark::State& state)
{
    const QString folder = benchFolder();
    for (auto _ : state) {
        // Globals are reset before each construction so every iteration starts from the same
        // state.
        records::resetGlobals();
        records::THauptForm form(folder);
        form.show();
        // One event-loop pass lets the show take effect; grab then renders the widget, so the
        // timing ends with the first complete paint.
        QApplication::processEvents();
        benchmark::DoNotOptimize(form.grab());
        // Only the close is left out of the timing; the form's destruction at the end of the loop
        // body still falls inside it.
        state.PauseTiming();
        form.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MainWindowUsable)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

// The whole start in a fresh process (hegemark-run open --show --no-counts): wall time and
// peak memory.
void BM_StartupProcess(benchmark::State& state)
{
    // Encoded once before forking, so the child only hands ready bytes to execl.
    const QByteArray folder = QFile::encodeName(benchFolder());
    double peakMb = 0;
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Stdout goes to /dev/null so the program's output does not mix with the report; exit
            // code 127 marks a failed exec, which the parent reports as an error.
            const int devnull = ::open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            execl(HM_RUN, HM_RUN, "open", folder.constData(), "--show", "--no-counts", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        // wait4 returns the child's resource usage; ru_maxrss is in kilobytes on Linux, so
        // dividing by 1024 gives megabytes.
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("hegemark-run open failed");
        peakMb = std::max(peakMb, usage.ru_maxrss / 1024.0);
    }
    state.counters["peak_MB"] = peakMb;
}
// Real time is used because the work runs in the child, which the parent's CPU time would not
// include.
BENCHMARK(BM_StartupProcess)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Without a display the offscreen platform is used; a platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, so the benchmark's flags are left in argc and argv for
    // benchmark::Initialize.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The data is generated before any benchmark runs, so its creation is not counted in the first
    // one.
    benchFolder();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    records::WindowRegistry::clear();
    return 0;
}
