// links: hm_payout hm_records hm_report hm_ui hm_exporting hm_data hm_db
// The payout wizard on a demo data folder (100,000 parcels, 30,000 owners, 200 cooperatives
// unless HM_BENCH_PARCELS says otherwise), every cooperative chosen: the opening, the step
// from page 2 to 3 without and with the lease computation, the DTAUS and the SEPA file
// (prints off) and the credit booking. Each repetition starts from a fresh copy of the folder.
#include "benchsupport.h"
#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "payout/dtawizard.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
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

QString g_pristine; // demo folder the runs start from
using bench::workFolder;

void freshCopy() { bench::freshCopy(g_pristine); }

// A data module with the wizard opened and every cooperative chosen, on page 2.
struct Opened {
    Opened()
    {
        freshCopy();
        records::globals().ProgramFolder = workFolder() + u'/';
        dm.open(workFolder());
        wizard = std::make_unique<payout::DtaWizard>(dm);
        wizard->printBegleit = wizard->printProtokoll = false;
        wizard->FormActivate();
        while (wizard->chooseCurrent()) {
        }
        if (!wizard->next1())
            std::exit(1);
    }
    void compute(bool lease)
    {
        wizard->LeaseRecalcPending = lease ? QStringLiteral("J") : QStringLiteral("N");
        if (!wizard->next2())
            std::exit(1);
    }
    records::DataModule dm;
    std::unique_ptr<payout::DtaWizard> wizard;
};

void setType(payout::DtaWizard& w, const char* type)
{
    w.STAMM_TT->edit();
    (*w.STAMM_TT)[QStringLiteral("SEPADatei")].setAsString(QString::fromLatin1(type));
    w.STAMM_TT->post();
}

void BM_Opening(benchmark::State& state)
{
    freshCopy();
    records::DataModule dm;
    dm.open(workFolder());
    payout::DtaWizard w(dm);
    for (auto _ : state) {
        w.FormActivate();
        w.FormClose();
    }
}

void BM_PaymentsWithoutLease(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Opened o;
        state.ResumeTiming();
        o.compute(false);
        state.PauseTiming();
        state.counters["payments"] = o.wizard->lastComputation().payments;
        state.ResumeTiming();
    }
}

void BM_PaymentsWithLease(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Opened o;
        state.ResumeTiming();
        o.compute(true);
    }
}

void runFile(benchmark::State& state, const char* type, const char* fileName)
{
    for (auto _ : state) {
        state.PauseTiming();
        Opened o;
        setType(*o.wizard, type);
        o.compute(false);
        o.wizard->next3();
        ui::ScriptedDialogs d;
        d.answer(QDir(workFolder()).filePath(QString::fromLatin1(fileName)));
        state.ResumeTiming();
        const payout::FileOutcome out = o.wizard->create();
        state.PauseTiming();
        if (out.file.isEmpty()) {
            std::fprintf(stderr, "Keine Datei: %s\n", qPrintable(d.texts().join(u'\n')));
            std::exit(1);
        }
        state.counters["payments"] = out.count;
        state.ResumeTiming();
    }
}

void BM_DtausFile(benchmark::State& state) { runFile(state, "DTA Datei", "DTAUS1"); }
void BM_SepaFile(benchmark::State& state) { runFile(state, "SEPA Datei", "Lohn.xml"); }

void BM_CreditBooking(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Opened o;
        o.wizard->STAMM_TT->edit();
        (*o.wizard->STAMM_TT)[QStringLiteral("MindesbetragMitfuehren")].setAsBoolean(true);
        (*o.wizard->STAMM_TT)[QStringLiteral("MindestbetragBeruecksichtigen")].setAsBoolean(true);
        (*o.wizard->STAMM_TT)[QStringLiteral("Mindesbetrag")].setAsFloat(50);
        o.wizard->STAMM_TT->post();
        o.compute(false);
        state.ResumeTiming();
        const int booked = payout::bookCredits(o.dm.connection(), true, true);
        state.PauseTiming();
        state.counters["owners"] = booked;
        state.ResumeTiming();
    }
}

BENCHMARK(BM_Opening)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PaymentsWithoutLease)->Apply(bench::singleRuns);
BENCHMARK(BM_PaymentsWithLease)->Apply(bench::singleRuns);
BENCHMARK(BM_DtausFile)->Apply(bench::singleRuns);
BENCHMARK(BM_SepaFile)->Apply(bench::singleRuns);
BENCHMARK(BM_CreditBooking)->Apply(bench::singleRuns);

} // namespace

int main(int argc, char** argv)
{
    bench::offscreen();
    QApplication app(argc, argv);
    payout::installLeaseComputation();
    g_pristine = bench::pristineDemo([](db::Connection& conn) {
        // A payer for the files: the demo leaves the settings' bank data empty.
        conn.exec(QStringLiteral("UPDATE \"Stamm\" SET \"Buchungstext\" = 'Jagdpacht', "
                                 "\"IBAN\" = 'DE02120300000000202051', \"BIC\" = 'BYLADEM1001'"));
    });
    {
        // As in an office that has run the lease before: payouts stored, links carry their cooperative.
        records::DataModule dm;
        dm.open(g_pristine);
        dm.Pachtberechnen();
        dm.Pachtberechnen();
    }
    ui::ScriptedDialogs quiet; // the count of failed payments is a warning; no box in a benchmark
    return bench::runBenchmarks(&argc, argv);
}
