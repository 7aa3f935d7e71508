// The DTAUS writer on a large payout: 30,000 payments with three purpose lines each,
// from Clear to the saved file, driven as the payout wizard drives it.
// links: hm_payout
#include "payout/dtaus.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <vector>

namespace {

// One payment's input, copied into the writer's current record.
struct Payment {
    int bankCode;
    QString account;
    db::Money amount;
    QString payee;
    QString purpose;
};

// Deterministic input. Bank codes stay in 10000000..89999999, e.g. i=1 gives 10007919. The account
// is computed in qint64 because i=29999 gives 3,141,865,271, beyond int.
std::vector<Payment> payments(int n)
{
    const QString names[] = {QStringLiteral("Müller, Anna"), QStringLiteral("Weiß-Größer, Jürgen"),
                             QStringLiteral("Erbengemeinschaft Hubertus Oberländer"),
                             QStringLiteral("Öko-Hof Schäfer GbR")};
    std::vector<Payment> out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        Payment p;
        p.bankCode = 10000000 + (i * 7919) % 80000000;
        p.account = QString::number(100000 + qint64(i) * 104729);
        p.amount = db::Money::fromRaw(1000000 + qint64(i) * 1234);
        p.payee = names[i % 4];
        // Three blocks of 27 characters, one per purpose line, 81 in all.
        p.purpose = QStringLiteral("Jagdpacht 2024").leftJustified(27, u' ')
            + QStringLiteral("Flur %1 Flurstück %2").arg(i % 40).arg(i).leftJustified(27, u' ')
            + QStringLiteral("Gemarkung Nord").leftJustified(27, u' ');
        out.push_back(p);
    }
    return out;
}

void BM_DtausFile(benchmark::State& state)
{
    // Built once, outside the timed loop.
    const std::vector<Payment> input = payments(int(state.range(0)));
    QTemporaryDir dir;
    for (auto _ : state) {
        // A new writer per iteration, cleared and pointed at the same file, which each Save
        // overwrites.
        payout::TmpsDTAUS dta;
        dta.Clear();
        dta.setKundendiskette(true);
        dta.setLastschriften(false);
        dta.setBLZ(37040044);
        dta.setKontonummer(QStringLiteral("532013000"));
        dta.setKundenname(QStringLiteral("Jagdgenossenschaft Höhe"));
        dta.setErstellungsdatum(QDate::currentDate());
        dta.setAusfuehrungstermin(QDate::currentDate());
        dta.setDateiname(dir.filePath(QStringLiteral("DTAUS1")));
        // Append, fill the current record, Post: one record per payment, as the wizard does.
        for (const Payment& p : input) {
            dta.Append();
            payout::tDTA_AktuellerDatensatz& d = dta.Datensatz();
            d.BLZ = p.bankCode;
            d.Kontonummer = p.account;
            d.Betrag = p.amount;
            d.Textschluessel = 8;
            d.Kundennummer = 0;
            d.Empfaenger = p.payee;
            d.Verwendungszweck = p.purpose;
            dta.Post();
        }
        dta.Save();
    }
}

} // namespace

// One size of 30,000 payments, nine repetitions, aggregates only.
BENCHMARK(BM_DtausFile)->Arg(30000)->Unit(benchmark::kMillisecond)->Repetitions(9)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
