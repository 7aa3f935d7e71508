// links: hm_exchange hm_payout hm_records hm_report hm_data hm_db
// The reconciliation on a demo data folder (100,000 parcels unless HM_BENCH_PARCELS says
// otherwise) against cadastre data made from it with 2 % drift: the run, one owner change,
// one takeover of a new parcel, and "Alle" printed to PDF with the standard layout. Commands
// that write start from fresh copies of both folders; opening the data module is not timed.
#include "benchsupport.h"
#include "data/tables.h"
#include "db/connection.h"
#include "exchange/reconciliation.h"
#include "exchange/reconciliationprint.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/recordops.h"
#include "ui/dialogs.h"
#include "ui/progress.h"
#include "report/report.h"
#include "ui/fonts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QTemporaryDir* g_demo = nullptr;   // demo data folder, reconciled once
QTemporaryDir* g_alb = nullptr;    // its cadastre data
QTemporaryDir* g_work = nullptr;   // copies for one run
QTemporaryDir* g_workAlb = nullptr;

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

void copyDb(const QString& from, const QString& to)
{
    const QString name = db::Connection::fileName();
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(QDir(to).filePath(name + suffix));
    // A checkpoint first, so that the file holds every committed row.
    {
        db::Connection c;
        c.open(from);
        c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)))
        fail(QStringLiteral("Kopie von %1 fehlgeschlagen.").arg(from));
}

struct Open {
    records::DataModule dm;
    std::unique_ptr<records::RecordOperations> ops;
    std::unique_ptr<exchange::Reconciliation> rec;
    Open(const QString& folder, const QString& alb)
    {
        dm.open(folder);
        ops = std::make_unique<records::RecordOperations>(dm);
        ops->installEvents();
        payout::installLeaseValidators(dm);
        rec = std::make_unique<exchange::Reconciliation>(dm);
        rec->setFolder(alb);
    }
};

qint64 firstRow(db::Connection& c, const QString& sql)
{
    db::Statement st(c, sql);
    if (!st.step())
        fail(QStringLiteral("Keine Zeile für: ") + sql);
    return st.int64(0);
}

void BM_Run(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        copyDb(g_demo->path(), g_work->path());
        {
            Open o(g_work->path(), g_alb->path());
            ui::ScriptedDialogs dialogs;
            state.ResumeTiming();
            const auto c = o.rec->run();
            state.PauseTiming();
            state.counters["parcels"] = c.checked;
        }
        state.ResumeTiming();
    }
}

// One command on fresh copies of both folders, on the first row SQL names.
template <class Command>
void runCommand(benchmark::State& state, const QString& rowSql, Command command)
{
    for (auto _ : state) {
        state.PauseTiming();
        copyDb(g_demo->path(), g_work->path());
        copyDb(g_alb->path(), g_workAlb->path());
        {
            Open o(g_work->path(), g_workAlb->path());
            ui::ScriptedDialogs dialogs;
            const qint64 row = firstRow(o.dm.connection(), rowSql);
            state.ResumeTiming();
            const bool done = command(*o.rec, row);
            state.PauseTiming();
            if (!done)
                fail(QStringLiteral("Befehl abgelehnt: ") + dialogs.last());
        }
        state.ResumeTiming();
    }
}

void BM_OwnerChange(benchmark::State& state)
{
    runCommand(state, QStringLiteral("SELECT rowid FROM abgleich WHERE Status<>'Fehlt' AND IDFLUR<>'' LIMIT 1"),
               [](exchange::Reconciliation& r, qint64 row) { return r.ownerChange(row).done; });
}

void BM_TakeOver(benchmark::State& state)
{
    runCommand(state, QStringLiteral("SELECT rowid FROM abgleich WHERE Status='Neu' LIMIT 1"),
               [](exchange::Reconciliation& r, qint64 row) {
                   db::Statement st(*r.cadastre(), QStringLiteral("SELECT IDJagd FROM ALBImport LIMIT 1"));
                   st.step();
                   return r.takeOver(row, st.text(0)).done;
               });
}

void BM_PrintAll(benchmark::State& state)
{
    Open o(g_demo->path(), g_alb->path());
    ui::ScriptedDialogs dialogs;
    exchange::ReconciliationPrint print(o.dm, *o.rec);
    ui::SilentProgress quiet;
    print.report().setProgress(&quiet);
    // The program folder of the build, beside hegemark-run.
    print.setTemplateFolder(QFileInfo(QStringLiteral(HM_RUN)).dir().filePath(QStringLiteral("program")));
    const QString pdf = QDir(g_work->path()).filePath(QStringLiteral("alle.pdf"));
    for (auto _ : state) {
        if (!print.print(0, 0, 1, pdf))
            fail(QStringLiteral("Druck fehlgeschlagen: ") + dialogs.last());
    }
    state.counters["rows"] = print.query().recordCount();
}

BENCHMARK(BM_Run)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OwnerChange)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TakeOver)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PrintAll)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::installFontSubstitutions();
    payout::installLeaseComputation();
    const int parcels = bench::demoParcels();
    QTemporaryDir demo, alb, work, workAlb;
    g_demo = &demo;
    g_alb = &alb;
    g_work = &work;
    g_workAlb = &workAlb;
    bench::makeDemo(demo.path(), parcels, 1);
    QDir(alb.path()).removeRecursively();
    data::createCadastreFolder(alb.path());
    {
        db::Connection cad, source;
        cad.open(alb.path());
        source.open(demo.path());
        data::fillCadastre(cad, source, 2.0, 1);
    }
    {
        // The commands work on the result of one run.
        Open o(demo.path(), alb.path());
        ui::ScriptedDialogs dialogs;
        o.rec->run();
    }
    return bench::runBenchmarks(&argc, argv);
}
