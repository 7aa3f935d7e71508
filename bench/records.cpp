// links: hm_payout hm_records
// Commands of the records windows on a folder of 100,000 parcels and 30,000 owners: the
// parcel card's owner commands, each with its transaction and the card grid's refresh.
#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/ownerlinks.h"
#include "records/recordops.h"
#include "ui/datagrid.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kParcels = 100000; // gives 30,000 owners

QString demoFolder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        data::createDataFolder(dir.path());
        db::Connection c;
        c.open(dir.path());
        data::fillDemo(c, kParcels, 11);
        made = true;
    }
    return dir.path();
}

struct Folder {
    Folder()
    {
        QFile::copy(QDir(demoFolder()).filePath(db::Connection::fileName()),
                    QDir(tmp.path()).filePath(db::Connection::fileName()));
        dm = std::make_unique<records::DataModule>();
        dm->open(tmp.path());
        payout::installLeaseValidators(*dm);
        ops = std::make_unique<records::RecordOperations>(*dm);
        ops->installEvents();
        records::resetGlobals();
        links = std::make_unique<records::OwnerLinks>(*dm);
        db::Statement st(dm->connection(), QStringLiteral("SELECT IDFlur FROM Flur ORDER BY rowid"));
        while (st.step())
            parcels << st.text(0);
        db::Statement o(dm->connection(), QStringLiteral("SELECT IDBesitzer FROM Besitzer ORDER BY rowid"));
        while (o.step())
            owners << o.text(0);
    }
    // Parcel number I (spread over the table) as the card's current parcel.
    void onParcel(int i) { dm->FLUR_TT->locate(QStringLiteral("IDFlur"), parcels.at((i * 7919) % parcels.size())); }
    // An owner not linked to the current parcel.
    QString freeOwner(int i)
    {
        const QString parcel = dm->FLUR_TT->fieldByName(QStringLiteral("IDFlur")).asString();
        for (int k = 0;; ++k) {
            const QString o = owners.at((i * 104729 + k) % owners.size());
            bool linked = false;
            for (const auto& l : links->links(parcel))
                linked = linked || l.owner == o;
            if (!linked)
                return o;
        }
    }

    QTemporaryDir tmp;
    std::unique_ptr<records::DataModule> dm;
    std::unique_ptr<records::RecordOperations> ops;
    std::unique_ptr<records::OwnerLinks> links;
    QStringList parcels, owners;
};

Folder& folder()
{
    static Folder f;
    return f;
}

// Each command is timed with the card's owner grid following it until it has painted.
template <typename F>
void timedCommand(benchmark::State& state, F&& command)
{
    Folder& f = folder();
    ui::DataGrid grid;
    grid.setDataSource(f.dm->FlurEigentuemer_ds);
    grid.addColumn(ui::GridColumn(QStringLiteral("Master")));
    grid.addColumn(ui::GridColumn(QStringLiteral("IDBesitzer"), QStringLiteral("Eigentümer"))
                       .withLookup({QStringLiteral("Besitzer"), QStringLiteral("IDBesitzer"), QStringLiteral("NameLang")}));
    grid.resize(500, 300);
    grid.show();
    QApplication::processEvents();
    int i = int(state.iterations()), refused = 0;
    for (auto _ : state) {
        f.onParcel(++i);
        QApplication::processEvents();
        const QString owner = f.freeOwner(i);
        const auto t0 = std::chrono::steady_clock::now();
        if (!command(f, owner))
            ++refused;
        QApplication::processEvents();
        grid.repaint();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["refused"] = refused;
}

// "Hinzufügen": one new link of a parcel, the owner's master mark checked.
void BM_AddOwnerLink(benchmark::State& state)
{
    timedCommand(state, [](Folder& f, const QString& owner) { return f.links->add(owner); });
}

// "Wechseln": the master link gets another owner; parcel and owner mark in the same commit.
void BM_ReplaceOwner(benchmark::State& state)
{
    timedCommand(state, [](Folder& f, const QString& owner) { return f.links->replaceOwner(owner); });
}

// Double click on the parcel's last link: it becomes the only master.
void BM_MakeMaster(benchmark::State& state)
{
    timedCommand(state, [](Folder& f, const QString&) {
        const auto ls = f.links->links(f.dm->FLUR_TT->fieldByName(QStringLiteral("IDFlur")).asString());
        return !ls.empty() && f.links->makeMaster(ls.back().rowid);
    });
}

// The check of the whole folder: many masters, wrong parcel owners, duplicates, unmarked owners.
void BM_CheckAllLinks(benchmark::State& state)
{
    Folder& f = folder();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(records::OwnerLinks::check(f.dm->connection()));
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

} // namespace

BENCHMARK(BM_AddOwnerLink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReplaceOwner)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MakeMaster)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CheckAllLinks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    payout::installLeaseComputation();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
