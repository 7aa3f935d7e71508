// links: hm_payout hm_records hm_data hm_db
// The lease computation on a demo data folder (100,000 parcels unless HM_BENCH_PARCELS says
// otherwise), against a straight SQL implementation of the same pass: the same rows read and
// written, in one transaction. Every repetition starts from a fresh copy of the folder, so
// every run writes what a first run writes. Before timing, both are run once and their
// results compared column by column.
#include "benchsupport.h"
#include "data/tables.h"
#include "db/connection.h"
#include "payout/lease.h"
#include "payout/rounding.h"
#include "records/datamodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each fresh copy starts from this folder, so every run reads the same data; main sets it before
// any benchmark runs.
QString g_pristine;                // demo folder, never written after creation
// Points at a temporary directory owned by main, which stays alive until the benchmarks return; it
// must be set before workFolder is called.
QTemporaryDir* g_work = nullptr;   // copy for one run

QString workFolder() { return g_work->path(); }

// Overwrites the work folder's tables with the pristine ones, undoing whatever the previous run
// wrote.
void freshCopy() { bench::copyTables(g_pristine, workFolder()); }

// ---- the straight SQL implementation

class Sql {
public:
    // Opens the same database file that db::Connection uses in the folder, and exits the process
    // if the open fails.
    explicit Sql(const QString& folder)
    {
        const QByteArray path = QDir(folder).filePath(db::Connection::fileName()).toUtf8();
        if (sqlite3_open(path.constData(), &db_) != SQLITE_OK)
            fail("open");
        // WAL journal, normal sync, in-memory temp tables and a cache of about 32,000 KiB (a
        // negative cache_size counts in KiB).
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-32000");
    }
    ~Sql() { sqlite3_close(db_); }

    void exec(const char* sql)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
            fail(sql);
        return st;
    }
    // Prints the statement or step and SQLite's last message, then ends the process, so a caller
    // never continues after a failure.
    [[noreturn]] void fail(const char* what)
    {
        std::fprintf(stderr, "SQL-Fehler bei %s: %s\n", what, sqlite3_errmsg(db_));
        std::exit(1);
    }
    sqlite3* db_ = nullptr;
};

// A NULL column gives a null QString; the byte count is passed so the UTF-8 text is not cut short.
QString text(sqlite3_stmt* st, int c)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, c)) : QString();
}

// Reads the stored integer as raw money; a NULL column reads as 0.
db::Money money(sqlite3_stmt* st, int c) { return db::Money::fromRaw(sqlite3_column_int64(st, c)); }

// For statements that return no rows; the reset keeps the statement prepared so the loops can
// rebind and step it again for the next row.
void step(Sql& s, sqlite3_stmt* st)
{
    if (sqlite3_step(st) != SQLITE_DONE)
        s.fail("step");
    sqlite3_reset(st);
}

// The first Jagd row of a cooperative key: its rowid, the three class prices, the special payment
// and the Verwaltungssatz rate.
struct Coop {
    qint64 rowid;
    db::Money a, b, c, special;
    double rate;
};

// The whole pass runs in one transaction: zero the totals, load cooperatives and no-lease owners,
// compute parcels, write parcels and totals, then special payments and payout preparation.
void leaseBySql(const QString& folder)
{
    using namespace payout;
    Sql s(folder);
    s.exec("BEGIN");
    // Every total is zeroed first, so rows that receive no totals later (cooperatives without
    // parcels, or later rows of a repeated key) end at zero.
    s.exec("UPDATE Jagd SET Gesamtflaeche = 0, Pachtflaeche = 0, Jagdflaeche = 0, Pachtgesamt = 0, Zahlgesamt = 0");

    // Cooperatives by key (the first row of a key), owners who take no lease.
    QHash<QString, Coop> coops;
    // Gets one entry per Jagd row, repeated keys included, so the special-payment loop visits a
    // key once for each of its rows.
    std::vector<QString> coopOrder;
    {
        sqlite3_stmt* st = s.prepare(
            "SELECT rowid, IDJagd, PreisA, PreisB, PreisC, Verwaltungssatz, Sonderzahlung FROM Jagd ORDER BY IDJagd, rowid");
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QString key = text(st, 1);
            coopOrder.push_back(key);
            // Because rows come ordered by IDJagd and rowid, the row with the lowest rowid
            // supplies the key's values.
            if (!coops.contains(key))
                coops.insert(key, {sqlite3_column_int64(st, 0), money(st, 2), money(st, 3), money(st, 4), money(st, 6),
                                   sqlite3_column_double(st, 5)});
        }
        sqlite3_finalize(st);
    }
    QSet<QString> noLease;
    {
        sqlite3_stmt* st = s.prepare("SELECT IDBesitzer FROM Besitzer WHERE Keinepacht = 1");
        while (sqlite3_step(st) == SQLITE_ROW)
            noLease.insert(text(st, 0));
        sqlite3_finalize(st);
    }

    // One pass over the parcels in cooperative order.
    struct Write {
        qint64 rowid;
        db::Money priceHa, lease, payout;
        bool nullLease = false, nullPayout = false;
    };
    // Parcel writes are collected during the SELECT and applied after it has been finalized.
    std::vector<Write> writes;
    struct Sums {
        qint64 total = 0, entitled = 0, huntable = 0;
        db::Money lease, payout;
    };
    QHash<QString, Sums> sums;
    {
        sqlite3_stmt* st = s.prepare(
            "SELECT rowid, IDJagd, IDBesitzer, FlurGroesse, Preis, Pachtberechtigt, Jagdbar, PreisHA, PreisGesamt, "
            "PachtZahlung FROM Flur ORDER BY IDJagd, rowid");
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QString j = text(st, 1);
            // An empty key skips the lookup, so such a parcel counts as not found: its price stays
            // zero and its rate is 0.0.
            const auto it = j.isEmpty() ? coops.cend() : coops.constFind(j);
            const bool found = it != coops.cend();
            const QString cls = text(st, 4);
            db::Money priceHa;
            // Class "A" or an empty class takes price A, "B" and "C" their own, any other class
            // gives zero.
            if (found)
                priceHa = (cls == QLatin1String("A") || cls.isEmpty()) ? it->a
                        : cls == QLatin1String("B")                    ? it->b
                        : cls == QLatin1String("C")                    ? it->c
                                                                       : db::Money{};
            const double area = sqlite3_column_double(st, 3);
            const bool entitled = sqlite3_column_int64(st, 5) != 0;
            const db::Money oldPriceHa = money(st, 7), oldLease = money(st, 8), oldPayout = money(st, 9);
            const bool nullPriceHa = sqlite3_column_type(st, 7) == SQLITE_NULL;
            bool nullLease = sqlite3_column_type(st, 8) == SQLITE_NULL;
            bool nullPayout = sqlite3_column_type(st, 9) == SQLITE_NULL;
            db::Money lease = oldLease, pay = oldPayout;
            // PreisHA alone forces a write when it is NULL or differs from the computed price.
            bool changed = nullPriceHa || !(priceHa == oldPriceHa);
            // A parcel with zero area keeps its stored lease and payout, NULLs included, so a
            // write triggered by the price puts the NULLs back.
            if (area == 0.0) {
            } else if (!entitled) {
                lease = pay = db::Money{};
            } else {
                // The payout is computed from the lease as read from the row, not the one just
                // computed; owners in noLease get zero.
                lease = parcelLease(moneyToFloat(priceHa), area);
                pay = noLease.contains(text(st, 2)) ? db::Money{}
                                                    : parcelPayout(moneyToFloat(oldLease), found ? it->rate : 0.0);
            }
            // With a non-zero area, a NULL lease or payout forces a write, and the write stores
            // numbers instead of NULL.
            if (area != 0.0) {
                changed = changed || nullLease || nullPayout || !(lease == oldLease) || !(pay == oldPayout);
                nullLease = nullPayout = false;
            }
            if (changed)
                writes.push_back({sqlite3_column_int64(st, 0), priceHa, lease, pay, nullLease, nullPayout});
            // Totals count only parcels of a known cooperative; each area is rounded by roundArea
            // before adding, and unchanged parcels still add their lease and payout.
            if (found) {
                Sums& t = sums[j];
                const int32_t a = roundArea(area);
                t.total += a;
                if (entitled)
                    t.entitled += a;
                if (sqlite3_column_int64(st, 6) != 0)
                    t.huntable += a;
                t.lease += lease;
                t.payout += pay;
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_stmt* upd = s.prepare("UPDATE Flur SET PreisHA = ?1, PreisGesamt = ?2, PachtZahlung = ?3 WHERE rowid = ?4");
    for (const Write& w : writes) {
        sqlite3_bind_int64(upd, 1, w.priceHa.raw);
        // Only zero-area rows can still carry a NULL here.
        if (w.nullLease)
            sqlite3_bind_null(upd, 2);
        else
            sqlite3_bind_int64(upd, 2, w.lease.raw);
        if (w.nullPayout)
            sqlite3_bind_null(upd, 3);
        else
            sqlite3_bind_int64(upd, 3, w.payout.raw);
        sqlite3_bind_int64(upd, 4, w.rowid);
        step(s, upd);
    }
    sqlite3_finalize(upd);
    sqlite3_stmt* tot = s.prepare(
        "UPDATE Jagd SET Gesamtflaeche = ?1, Pachtflaeche = ?2, Jagdflaeche = ?3, Pachtgesamt = ?4, Zahlgesamt = ?5 "
        "WHERE rowid = ?6");
    // One update per key that has parcels, aimed at the first row of that key through its stored
    // rowid.
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        sqlite3_bind_int64(tot, 1, it->total);
        sqlite3_bind_int64(tot, 2, it->entitled);
        sqlite3_bind_int64(tot, 3, it->huntable);
        sqlite3_bind_int64(tot, 4, it->lease.raw);
        sqlite3_bind_int64(tot, 5, it->payout.raw);
        sqlite3_bind_int64(tot, 6, coops.value(it.key()).rowid);
        step(s, tot);
    }
    sqlite3_finalize(tot);

    // Special payments, cooperative by cooperative.
    sqlite3_stmt* clear = s.prepare("UPDATE Flur SET Sonderzahlung = 0 WHERE IDJagd = ?1 AND Sonderzahlung IS NOT 0");
    sqlite3_stmt* sel = s.prepare(
        "SELECT rowid, FlurGroesse, PachtZahlung, Sonderzahlung FROM Flur WHERE IDJagd = ?1 AND Pachtberechtigt = 1");
    sqlite3_stmt* share = s.prepare("UPDATE Flur SET Sonderzahlung = ?1, PachtZahlung = ?2 WHERE rowid = ?3");
    sqlite3_stmt* paidSt = s.prepare("UPDATE Jagd SET Zahlgesamt = ?1 WHERE IDJagd = ?2");
    for (const QString& key : coopOrder) {
        const Coop& c = coops[key];
        const QByteArray k = key.toUtf8();
        // Without a special payment, only the parcels' shares are cleared; Zahlgesamt keeps the
        // sum written above.
        if (c.special.raw == 0) {
            sqlite3_bind_text(clear, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
            step(s, clear);
            continue;
        }
        // Reads the entitled area written by the totals update just before, within the same
        // transaction.
        sqlite3_stmt* pa = s.prepare("SELECT Pachtflaeche FROM Jagd WHERE rowid = ?1");
        sqlite3_bind_int64(pa, 1, c.rowid);
        sqlite3_step(pa);
        const int32_t entitledArea = int32_t(sqlite3_column_int64(pa, 0));
        sqlite3_finalize(pa);
        std::vector<Write> shares;
        db::Money paid;
        sqlite3_bind_text(sel, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(sel) == SQLITE_ROW) {
            // Each entitled parcel's share is split from the special payment by its area against
            // the cooperative's entitled area, and added to its stored payout.
            const db::Money sh = specialShare(moneyToFloat(c.special), entitledArea, sqlite3_column_double(sel, 1));
            const db::Money pay = addShare(moneyToFloat(money(sel, 2)), sh);
            paid += pay;
            // A parcel is written when its share or payout changed or either column is NULL.
            if (!(sh == money(sel, 3) && pay == money(sel, 2)) || sqlite3_column_type(sel, 3) == SQLITE_NULL
                || sqlite3_column_type(sel, 2) == SQLITE_NULL)
                shares.push_back({sqlite3_column_int64(sel, 0), {}, sh, pay});
        }
        // Reset so the statement can be bound to the next key.
        sqlite3_reset(sel);
        for (const Write& w : shares) {
            sqlite3_bind_int64(share, 1, w.lease.raw);
            sqlite3_bind_int64(share, 2, w.payout.raw);
            sqlite3_bind_int64(share, 3, w.rowid);
            step(s, share);
        }
        // Replaces the key's payout total with the sum over entitled parcels, for every Jagd row
        // of that key.
        sqlite3_bind_int64(paidSt, 1, paid.raw);
        sqlite3_bind_text(paidSt, 2, k.constData(), int(k.size()), SQLITE_TRANSIENT);
        step(s, paidSt);
    }
    for (sqlite3_stmt* st : {clear, sel, share, paidSt})
        sqlite3_finalize(st);

    // Payout preparation: no-lease owners' master parcels, the links' cooperative.
    s.exec("UPDATE Flur SET PachtZahlung = 0 WHERE PachtZahlung IS NOT 0 AND IDFlur IN "
           "(SELECT l.IDFlur FROM FlurBesitzer l JOIN Besitzer b ON b.IDBesitzer = l.IDBesitzer "
           "WHERE b.Keinepacht = 1 AND l.Master = 1)");
    // In SQLite a bare column beside min() comes from the row holding the minimum, so each link
    // gets the cooperative of the lowest-rowid Flur row with its IDFlur; IS NOT also updates links
    // whose IDJagd is NULL.
    s.exec("UPDATE FlurBesitzer SET IDJagd = p.coop FROM "
           "(SELECT IDFlur AS id, IDJagd AS coop, min(rowid) FROM Flur GROUP BY IDFlur) AS p "
           "WHERE FlurBesitzer.IDFlur = p.id AND FlurBesitzer.IDJagd IS NOT p.coop");
    s.exec("COMMIT");
}

// The program's own computation, through the data module.
void leaseByProgram(const QString& folder)
{
    records::DataModule dm;
    dm.open(folder);
    dm.Pachtberechnen();
}

// ---- the results must agree before the times mean anything

std::vector<std::string> dump(const QString& folder)
{
    // Each output line is the query text followed by every column's text; SQL NULL is written as
    // "NULL", so it never matches a stored 0.
    Sql s(folder);
    std::vector<std::string> out;
    for (const char* sql : {
             "SELECT rowid, PreisHA, PreisGesamt, PachtZahlung, Sonderzahlung FROM Flur ORDER BY rowid",
             "SELECT rowid, Gesamtflaeche, Pachtflaeche, Jagdflaeche, Pachtgesamt, Zahlgesamt FROM Jagd ORDER BY rowid",
             "SELECT rowid, IDJagd FROM FlurBesitzer ORDER BY rowid"}) {
        sqlite3_stmt* st = s.prepare(sql);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string line = sql + std::string(":");
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                line += std::string(t ? t : "NULL") + "|";
            }
            out.push_back(line);
        }
        sqlite3_finalize(st);
    }
    return out;
}

void checkAgreement()
{
    // Both computations start from the same fresh copy, so their dumps are comparable line by
    // line.
    freshCopy();
    leaseByProgram(workFolder());
    const auto program = dump(workFolder());
    freshCopy();
    leaseBySql(workFolder());
    const auto sql = dump(workFolder());
    if (program != sql) {
        // Prints only the first differing line; if one dump merely has more lines, only the
        // summary follows.
        for (size_t i = 0; i < std::min(program.size(), sql.size()); ++i)
            if (program[i] != sql[i]) {
                std::fprintf(stderr, "Abweichung:\n  Programm: %s\n  SQL:      %s\n", program[i].c_str(), sql[i].c_str());
                break;
            }
        std::fprintf(stderr, "Die Ergebnisse der beiden Berechnungen weichen voneinander ab.\n");
        std::exit(1);
    }
}

// Copying and opening are paused, so only Pachtberechnen is timed; closing is paused too.
void BM_Pachtberechnen(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        freshCopy();
        records::DataModule dm;
        dm.open(workFolder());
        state.ResumeTiming();
        dm.Pachtberechnen();
        state.PauseTiming();
        dm.closeAll();
        state.ResumeTiming();
    }
}

// The SQL connection opens inside leaseBySql, so its opening is part of the timed run.
void BM_StraightSql(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        freshCopy();
        state.ResumeTiming();
        leaseBySql(workFolder());
    }
}

// A second run on the same folder: few parcels change any more.
void BM_PachtberechnenRepeated(benchmark::State& state)
{
    // Setup and two warm-up runs lie outside the loop and are untimed; only the third run on the
    // same folder is measured.
    freshCopy();
    records::DataModule dm;
    dm.open(workFolder());
    dm.Pachtberechnen();
    dm.Pachtberechnen();
    for (auto _ : state)
        dm.Pachtberechnen();
}

void BM_StraightSqlRepeated(benchmark::State& state)
{
    freshCopy();
    leaseBySql(workFolder());
    leaseBySql(workFolder());
    for (auto _ : state)
        leaseBySql(workFolder());
}

// With one iteration per repetition, each repetition calls the function once, so each starts from
// its own fresh copy; only mean, median and spread are reported.
BENCHMARK(BM_Pachtberechnen)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_StraightSql)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_PachtberechnenRepeated)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_StraightSqlRepeated)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Installed before checkAgreement, the first caller of the program's lease computation.
    payout::installLeaseComputation();
    const int parcels = bench::demoParcels();
    // Lives until main returns, which keeps g_work valid for every benchmark.
    QTemporaryDir work;
    g_pristine = bench::demoFolder(parcels, 1);
    g_work = &work;
    std::fprintf(stderr, "Demo-Datenordner mit %d Flurstücken.\n", parcels);
    // Runs before any benchmark and ends the process with an error when the two computations
    // disagree.
    checkAgreement();
    return bench::runBenchmarks(&argc, argv);
}
