// links: hm_exchange hm_payout hm_records hm_data hm_db
// The cadastre import of a cadastre folder made of a demo data folder (100,000 parcels unless
// HM_BENCH_PARCELS says otherwise): into an empty data folder, and merged into the demo
// folder's stored data, each on a fresh copy of the data folder and the cadastre folder, with
// the program's events and validators. Beside each, the floor: the same owners, parcels and
// links inserted by straight SQL in one transaction on a connection with the program's
// settings, read from the same cadastre tables.
#include "benchsupport.h"
#include "data/tables.h"
#include "db/connection.h"
#include "exchange/cadastreimport.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/recordops.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QTemporaryDir* g_demo = nullptr;     // demo folder, never written after creation
QTemporaryDir* g_empty = nullptr;    // a new data folder without demo data
QTemporaryDir* g_cadastre = nullptr; // cadastre folder made from it
QTemporaryDir* g_work = nullptr;     // copies for one run: data/ and cadastre/

// Arg 0: into the empty folder; 1: merged into the demo folder.
const QString& sourceFolder(const benchmark::State& state)
{
    static QString empty, demo;
    empty = g_empty->path();
    demo = g_demo->path();
    return state.range(0) == 0 ? empty : demo;
}

void runImport(benchmark::State& state, exchange::ImportMode mode)
{
    const QString data = QDir(g_work->path()).filePath(QStringLiteral("data"));
    const QString cadastre = QDir(g_work->path()).filePath(QStringLiteral("cadastre"));
    for (auto _ : state) {
        state.PauseTiming();
        bench::copyTables(sourceFolder(state), data);
        bench::copyTables(g_cadastre->path(), cadastre);
        auto dm = std::make_unique<records::DataModule>();
        dm->open(data);
        records::RecordOperations ops(*dm);
        ops.installEvents();
        payout::installLeaseValidators(*dm);
        ui::ScriptedDialogs dialogs;
        dialogs.answerYes();
        dialogs.answerYes();
        exchange::CadastreImport imp(*dm);
        imp.setFolder(cadastre);
        state.ResumeTiming();
        const exchange::CadastreImportResult r = imp.run(mode);
        state.PauseTiming();
        if (!r.done) {
            std::fprintf(stderr, "Import nicht ausgeführt.\n");
            std::exit(1);
        }
        state.counters["parcels"] = r.parcels;
        state.counters["links"] = r.links;
        dm.reset();
        state.ResumeTiming();
    }
}

void BM_CadastreImport(benchmark::State& state)
{
    runImport(state, state.range(0) == 0 ? exchange::ImportMode::Replace : exchange::ImportMode::Merge);
}

// The floor: owners, parcel rows and owner lines read from the cadastre and inserted as they
// are (new parcel keys counted from 10000, or past the stored ones), one transaction.
void BM_CadastreSqlFloor(benchmark::State& state)
{
    const QString data = QDir(g_work->path()).filePath(QStringLiteral("data"));
    for (auto _ : state) {
        state.PauseTiming();
        bench::copyTables(sourceFolder(state), data);
        db::Connection conn, cad;
        conn.open(data);
        cad.open(g_cadastre->path());
        state.ResumeTiming();
        conn.exec(QStringLiteral("BEGIN IMMEDIATE"));
        qint64 key = 10000;
        {
            db::Statement last(conn, QStringLiteral("SELECT max(CAST(IDFlur AS INTEGER)) FROM Flur"));
            if (last.step() && !last.isNull(0))
                key = last.int64(0) + 1;
        }
        db::Statement owners(cad, QStringLiteral(
            "SELECT IDBesitzer, Name, Vorname, Zusatzbezeichnung, Strasse, Plz, Ort, GebDatum, NameLang FROM Besitzer"));
        // Merged, an owner whose key is stored already stays as it is.
        db::Statement addOwner(conn, QStringLiteral(
            "INSERT OR IGNORE INTO Besitzer (IDBesitzer, Name, Vorname, Zusatzbezeichnung, Strasse, Plz, Ort, GebDatum, NameLang, "
            "Master) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"));
        while (owners.step()) {
            addOwner.reset();
            for (int c = 0; c < 9; ++c)
                addOwner.bindText(c + 1, owners.text(c));
            addOwner.run();
        }
        db::Statement rows(cad, QStringLiteral(
            "SELECT KatasterNr, KatasterNrGroesse, IDEigentuemer, IDJagd, IDGemarkung, Groesse, Flur, Flurstueck, "
            "IDNutzungsart, Lage, RW, HW, LW, BW FROM ALBImport ORDER BY rowid"));
        db::Statement addParcel(conn, QStringLiteral(
            "INSERT INTO Flur (IDFlur, KatasterNr, KatasterNrGroesse, IDBesitzer, IDJagd, Gemarkung, FlurGroesse, FlurNr, "
            "Flurstueck, Nutzart, Lage, RW, HW, LW, BW, Jagdbar, ALB, Pachtberechtigt, Preis) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 1, 1, 'A')"));
        QHash<QString, QString> keyOf;
        while (rows.step()) {
            addParcel.reset();
            const QString k = QString::number(key++);
            addParcel.bindText(1, k);
            for (int c = 0; c < 14; ++c)
                c == 5 ? addParcel.bindDouble(c + 2, rows.dbl(c)) : addParcel.bindText(c + 2, rows.text(c));
            addParcel.run();
            keyOf.insert(rows.text(1), k);
        }
        db::Statement lines(cad, QStringLiteral("SELECT KatasterNrGroesse, IDEigentuemer, Master FROM EigenFlur "
                                                "ORDER BY KatasterNr, rowid"));
        db::Statement addLink(conn, QStringLiteral("INSERT INTO FlurBesitzer (IDFlur, IDBesitzer, Master) VALUES (?, ?, ?)"));
        int links = 0;
        while (lines.step()) {
            addLink.reset();
            addLink.bindText(1, keyOf.value(lines.text(0)));
            addLink.bindText(2, lines.text(1));
            addLink.bindInt64(3, lines.int64(2));
            addLink.run();
            ++links;
        }
        conn.exec(QStringLiteral("COMMIT"));
        state.counters["links"] = links;
    }
}

BENCHMARK(BM_CadastreImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CadastreSqlFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    bench::offscreen();
    QApplication app(argc, argv);
    payout::installLeaseComputation();
    const int parcels = bench::demoParcels();
    g_demo = new QTemporaryDir;
    g_cadastre = new QTemporaryDir;
    g_work = new QTemporaryDir;
    g_empty = new QTemporaryDir;
    data::createDataFolder(g_empty->path());
    bench::makeDemo(g_demo->path(), parcels, 1,
                    [](db::Connection& c) { c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); });
    data::createCadastreFolder(g_cadastre->path());
    {
        db::Connection cad, source;
        cad.open(g_cadastre->path());
        source.open(g_demo->path());
        data::fillCadastre(cad, source, 0, 1);
        cad.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_work;
    delete g_cadastre;
    delete g_demo;
    delete g_empty;
    return 0;
}
