// links: hm_payout hm_records
// The records windows' commands on a demo folder of 100,000 parcels and 30,000 owners (fewer
// with HM_BENCH_PARCELS): the transfer of all links of the owner with the most links, the
// owner card's parcel list rebuilt for that owner, a letter tab chosen until the owner grid
// is painted, and the grid exports of the main window. Every repetition that writes starts
// from a fresh copy of the folder.
#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "exporting/tablewriter.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/ownercard.h"
#include "records/ownerpage.h"
#include "records/ownertools.h"
#include "records/recordops.h"
#include "records/windowregistry.h"
#include "ui/datagrid.h"
#include "ui/dialogs.h"
#include "ui/gridexport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

int parcels()
{
    const char* n = std::getenv("HM_BENCH_PARCELS");
    return n ? std::atoi(n) : 100000;
}

QString demoFolder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        data::createDataFolder(dir.path());
        db::Connection c;
        c.open(dir.path());
        data::fillDemo(c, parcels(), 11);
        made = true;
    }
    return dir.path();
}

QString sqlText(db::Connection& c, const QString& sql)
{
    db::Statement st(c, sql);
    return st.step() ? st.text(0) : QString();
}

// The owner with the most links, and their number.
QString busiestOwner(db::Connection& c, int* links)
{
    db::Statement st(c, QStringLiteral("SELECT IDBesitzer, COUNT(*) n FROM FlurBesitzer GROUP BY IDBesitzer "
                                       "ORDER BY n DESC, IDBesitzer LIMIT 1"));
    st.step();
    *links = int(st.int64(1));
    return st.text(0);
}

struct Copy {
    Copy()
    {
        QFile::copy(QDir(demoFolder()).filePath(db::Connection::fileName()),
                    QDir(tmp.path()).filePath(db::Connection::fileName()));
    }
    QTemporaryDir tmp;
};

struct Module {
    explicit Module(const QString& folder)
    {
        records::resetGlobals();
        dm = std::make_unique<records::DataModule>();
        dm->open(folder);
        records::globals().ProgramFolder = folder + QLatin1Char('/');
        payout::installLeaseValidators(*dm);
        ops = std::make_unique<records::RecordOperations>(*dm);
        ops->installEvents();
    }
    std::unique_ptr<records::DataModule> dm;
    std::unique_ptr<records::RecordOperations> ops;
};

// "Flurstücke nach ...": every link of the busiest owner to another owner, answered Yes.
void BM_TransferOfAllLinks(benchmark::State& state)
{
    int links = 0;
    for (auto _ : state) {
        Copy copy;
        Module m(copy.tmp.path());
        const QString from = busiestOwner(m.dm->connection(), &links);
        const QString to = sqlText(m.dm->connection(),
                                   QStringLiteral("SELECT MIN(IDBesitzer) FROM Besitzer WHERE IDBesitzer <> '%1'").arg(from));
        records::OwnerTools tools(*m.dm);
        m.dm->BESITZER_TT->locate(QStringLiteral("IDBesitzer"), from);
        tools.Flurstckevon1Click();
        m.dm->BESITZER_TT->locate(QStringLiteral("IDBesitzer"), to);
        tools.PopupMenu1Popup();
        ui::ScriptedDialogs dialogs;
        dialogs.answerYes();
        const auto t0 = std::chrono::steady_clock::now();
        const int moved = tools.Flurstckenach1Click();
        const auto t1 = std::chrono::steady_clock::now();
        if (moved != links)
            state.SkipWithError("not every link was moved");
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["links"] = links;
}
BENCHMARK(BM_TransferOfAllLinks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The owner card's list of the busiest owner, as it is rebuilt on every change of the owner.
void BM_OwnerCardListRebuild(benchmark::State& state)
{
    Module m(demoFolder());
    int links = 0;
    const QString owner = busiestOwner(m.dm->connection(), &links);
    m.dm->BESITZER_TT->locate(QStringLiteral("IDBesitzer"), owner);
    records::OwnerCard card(*m.dm, *m.ops);
    int rows = 0;
    for (auto _ : state) {
        card.rebuild();
        rows = card.parcels()->recordCount();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OwnerCardListRebuild)->Unit(benchmark::kMillisecond)->Iterations(20);

// Main window on the demo folder, shown, for the window benchmarks.
struct Window {
    Window()
    {
        records::resetGlobals();
        form = std::make_unique<records::THauptForm>(demoFolder());
        form->resize(1200, 800);
        form->show();
        QApplication::processEvents();
    }
    ~Window()
    {
        form.reset();
        records::WindowRegistry::clear();
    }
    std::unique_ptr<records::THauptForm> form;
};

// A letter tab chosen until the owner grid has painted its rows.
void BM_LetterTabChange(benchmark::State& state)
{
    Window w;
    w.form->showPage(records::THauptForm::PageEigentuemer);
    QApplication::processEvents();
    records::OwnerPage& page = *w.form->ownerPage;
    const QStringList tabs{QStringLiteral("B"), QStringLiteral("M"), QStringLiteral("Alle Eigentümer"), QStringLiteral("V")};
    int i = 0;
    for (auto _ : state) {
        page.selectTab(tabs[i++ % tabs.size()]);
        w.form->GridBesitzer->refresh();
        benchmark::DoNotOptimize(w.form->GridBesitzer->grab());
    }
}
BENCHMARK(BM_LetterTabChange)->Unit(benchmark::kMillisecond)->Iterations(20);

// "Export nach Excel/HTML" of a page's grid to a file, every row (details expanded).
void gridExport(benchmark::State& state, records::THauptForm::Page p, exporting::Format format, const char* name)
{
    Window w;
    ui::DataGrid& grid = *w.form->pageGrid(p);
    grid.refresh();
    QTemporaryDir out;
    int rows = 0;
    for (auto _ : state)
        rows = ui::exportGrid(grid, out.filePath(QString::fromLatin1(name)), format);
    state.counters["rows"] = rows;
    state.counters["MB"] = double(QFileInfo(out.filePath(QString::fromLatin1(name))).size()) / 1e6;
}

void BM_ExportParcelsXlsx(benchmark::State& state)
{
    gridExport(state, records::THauptForm::PageFlur, exporting::Format::Xlsx, "flur.xlsx");
}
BENCHMARK(BM_ExportParcelsXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportParcelsHtml(benchmark::State& state)
{
    gridExport(state, records::THauptForm::PageFlur, exporting::Format::Html, "flur.html");
}
BENCHMARK(BM_ExportParcelsHtml)->Unit(benchmark::kMillisecond)->Iterations(3);

// Owners with their parcel links under each row.
void BM_ExportOwnersWithDetailsXlsx(benchmark::State& state)
{
    gridExport(state, records::THauptForm::PageEigentuemer, exporting::Format::Xlsx, "besitzer.xlsx");
}
BENCHMARK(BM_ExportOwnersWithDetailsXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    payout::installLeaseComputation();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
