// links: hm_ui hm_data hm_db
// The parcel grid on a demo data folder (100,000 parcels unless HM_BENCH_PARCELS says
// otherwise): opening it with its lists and footers until the first picture, scrolling page
// by page and by jumps (rows read on demand), sorting by a list column, grouping with group
// sums, the refresh after a post, and the first and a further key of the incremental search;
// the print preview until its first page is painted (with the peak memory it took) and the
// PDF output of every page; the column filter's drop-down of a column with a value per row
// (IDFlur), of a list column (Eigentümer) and of a plain text column (Gemarkung).
#include "benchsupport.h"
#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "ui/datagrid.h"
#include "ui/gridprint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfWriter>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

namespace {

QString g_folder;

// FLUR_TT and GRIDFLUR as the main window has them.
struct ParcelGrid {
    db::Connection conn;
    std::unique_ptr<db::Table> flur;
    std::unique_ptr<db::DataSource> ds;
    std::unique_ptr<ui::DataGrid> grid;

    ParcelGrid()
    {
        conn.open(g_folder);
        flur = std::make_unique<db::Table>(&conn, QStringLiteral("Flur"));
        flur->setIndexFieldNames(QStringLiteral("IDJAGD"));
        flur->addLookupField(QStringLiteral("Eigentuemer"), 60, {"IDBesitzer", "Besitzer", "IDBesitzer", "NameLang"});
        flur->open();
        ds = std::make_unique<db::DataSource>(flur.get());
    }

    void build()
    {
        using ui::GridColumn;
        grid = std::make_unique<ui::DataGrid>();
        auto& g = *grid;
        g.addColumn(GridColumn("IDFlur"));
        g.addColumn(GridColumn("IDJagd").withLookup({"Jagd", "IDJagd", "Name"}));
        g.addColumn(GridColumn("Eigentuemer", "Eigentümer"));
        g.addColumns({"FlurGroesse", "Gemarkung", "FlurNr", "Flurstueck"});
        g.addColumn(GridColumn("FlurstueckZusatz", "Nenner"));
        g.addColumn(GridColumn("PreisHA", "Preis pro HA"));
        g.addColumn(GridColumn("PreisGesamt", "Pachtpreis"));
        g.addColumn(GridColumn("PachtZahlung", "Pachtzahlung"));
        g.addColumns({"Jagdbar", "Pachtberechtigt"});
        g.addColumn(GridColumn("Nutzart").withLookup({"Nutzart", "ArtNr", "Nutzungsart"}));
        g.addColumn(GridColumn("Sonderzahlung"));
        g.addColumn(GridColumn("Enklave").withLookup({"Jagd", "IDJagd", "Name"}));
        g.addColumn(GridColumn("Lage").withLookup({"Lage", "LageNr", "Lage"}));
        g.addColumns({"HausNr", "KatasterNr", "ALB", "DateiName", "ALBDatum", "Restguthaben", "Zahlung"});
        g.addColumn(GridColumn("Preis", "Pachtgruppe"));
        g.addColumn(GridColumn("IDBesitzer", {}, false));
        g.addFooterCount("Eigentuemer", "Anzahl: ###,###");
        g.addFooterSum("FlurGroesse", "###,### qm");
        g.addFooterSum("PreisGesamt", "Pacht: ###,###.##");
        g.addFooterSum("PachtZahlung", "Zahlung: ###,###.##");
        g.addFooterSum("Sonderzahlung", "###,###.##");
        g.addGroupSum("FlurGroesse", "Fläche: ###,### qm");
        g.addGroupCount("IDFlur", "Anzahl: ###,###");
        g.addGroupSum("PreisGesamt", "Pacht: ###,###.##");
        g.addGroupSum("PachtZahlung", "Auszahlung: ###,###.##");
        g.setDataSource(ds.get());
        g.resize(1400, 800);
        g.show();
        paint();
    }

    // Lays out and paints the grid once, as the screen would after a change.
    void paint()
    {
        grid->view()->viewport()->update();
        QApplication::processEvents();
    }
};

void BM_OpenGrid(benchmark::State& state)
{
    for (auto _ : state) {
        ParcelGrid p;
        p.build();
        benchmark::DoNotOptimize(p.grid->rowCount());
    }
}

void BM_ScrollPage(benchmark::State& state)
{
    ParcelGrid p;
    p.build();
    QScrollBar* bar = p.grid->view()->verticalScrollBar();
    for (auto _ : state) {
        int v = bar->value() + bar->pageStep();
        if (v > bar->maximum())
            v = 0;
        bar->setValue(v);
        p.paint();
    }
}

// The same picture again: the cost of painting alone, rows already read.
void BM_Repaint(benchmark::State& state)
{
    ParcelGrid p;
    p.build();
    for (auto _ : state)
        p.paint();
}

void BM_ScrollJump(benchmark::State& state)
{
    ParcelGrid p;
    p.build();
    QScrollBar* bar = p.grid->view()->verticalScrollBar();
    std::mt19937 rng(7);
    for (auto _ : state) {
        bar->setValue(int(rng() % quint32(bar->maximum() + 1)));
        p.paint();
    }
}

void BM_SortByOwnerName(benchmark::State& state)
{
    ParcelGrid p;
    p.build();
    bool desc = false;
    for (auto _ : state) {
        p.grid->sortBy(QStringLiteral("Eigentuemer"), desc ? Qt::DescendingOrder : Qt::AscendingOrder);
        p.paint();
        desc = !desc;
    }
}

void BM_GroupByCooperative(benchmark::State& state)
{
    ParcelGrid p;
    p.build();
    for (auto _ : state) {
        p.grid->groupBy(QStringLiteral("IDJagd"));
        p.paint();
        state.PauseTiming();
        p.grid->clearGrouping();
        state.ResumeTiming();
    }
}

void BM_RefreshAfterPost(benchmark::State& state)
{
    ParcelGrid p;
    p.build();
    int n = 0;
    for (auto _ : state) {
        p.flur->edit();
        p.flur->fieldByName(QStringLiteral("HausNr")).setAsString(QString::number(++n));
        p.flur->post();
        p.paint(); // the coalesced refresh runs here
    }
}

// A loop over the dataset while the grid follows it: 1,000 steps; with the data source
// detached for comparison (the cost of the steps themselves).
void BM_FollowDataset(benchmark::State& state)
{
    ParcelGrid p;
    p.build();
    if (state.range(0) == 0)
        p.ds->detach();
    p.flur->first();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            p.flur->next();
            if (p.flur->eof())
                p.flur->first();
        }
        p.paint();
    }
}

void BM_SearchFirstKey(benchmark::State& state)
{
    ParcelGrid p;
    p.build();
    QTreeView* v = p.grid->view();
    const int col = p.grid->columnIndex(QStringLiteral("Gemarkung"));
    for (auto _ : state) {
        state.PauseTiming();
        p.grid->refresh(); // forget the texts of the last search
        v->setCurrentIndex(p.grid->model()->index(0, col));
        state.ResumeTiming();
        benchmark::DoNotOptimize(p.grid->incrementalSearch(QStringLiteral("M")));
        p.paint();
    }
}

void BM_SearchNextKey(benchmark::State& state)
{
    ParcelGrid p;
    p.build();
    const int col = p.grid->columnIndex(QStringLiteral("Gemarkung"));
    p.grid->view()->setCurrentIndex(p.grid->model()->index(0, col));
    p.grid->incrementalSearch(QStringLiteral("M"));
    bool alt = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.grid->incrementalSearch(alt ? QStringLiteral("Mu") : QStringLiteral("Mi")));
        p.paint();
        alt = !alt;
    }
}

// Peak resident memory since the last reset, in MB (Linux).
double peakMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Runs WORK (which returns the pages it laid out) on the parcel grid; counts pages and the
// peak memory each run took.
template <typename F>
void printBench(benchmark::State& state, F work)
{
    ParcelGrid p;
    p.build();
    ui::GridPrintLayout layout;
    layout.title = QStringLiteral("Übersicht Flurstücke");
    double peak = 0;
    int pages = 0;
    for (auto _ : state) {
        resetPeak();
        pages = work(*p.grid, layout);
        peak = std::max(peak, peakMb());
    }
    state.counters["pages"] = pages;
    state.counters["peak_MB"] = peak;
}

void BM_PrintPreviewFirstPage(benchmark::State& state)
{
    printBench(state, [](ui::DataGrid& grid, const ui::GridPrintLayout& layout) {
        ui::GridPrintPreview preview(grid, layout);
        preview.show();
        while (preview.paintedPages() == 0)
            QApplication::processEvents();
        return preview.pageCount();
    });
}

void BM_PrintPdf(benchmark::State& state)
{
    QTemporaryDir dir;
    printBench(state, [&](ui::DataGrid& grid, const ui::GridPrintLayout& layout) {
        ui::GridPrinter printer(grid, layout);
        printer.writePdf(dir.filePath(QStringLiteral("flur.pdf")));
        return printer.pageCount();
    });
}

// The same pages painted through QPdfWriter, as a printer gets them (the way the PDF file
// went before it was written straight from the lines).
void BM_PrintPdfPainter(benchmark::State& state)
{
    QTemporaryDir dir;
    printBench(state, [&](ui::DataGrid& grid, const ui::GridPrintLayout& layout) {
        ui::GridPrinter printer(grid, layout);
        QFile file(dir.filePath(QStringLiteral("flur-painter.pdf")));
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        QPdfWriter pdf(&file);
        pdf.setResolution(600);
        pdf.setPageLayout(printer.pageLayout());
        return printer.print(&pdf);
    });
}

void BM_FilterDropDown(benchmark::State& state)
{
    ParcelGrid p;
    p.build();
    const char* fields[] = {"IDFlur", "Eigentuemer", "Gemarkung"};
    const QString field = QString::fromLatin1(fields[state.range(0)]);
    int entries = 0;
    for (auto _ : state) {
        QWidget* popup = p.grid->showFilterDropDown(field);
        QApplication::processEvents();
        state.PauseTiming();
        entries = popup->findChild<QAbstractItemView*>()->model()->rowCount();
        popup->close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
}

} // namespace

BENCHMARK(BM_FilterDropDown)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_PrintPreviewFirstPage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PrintPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PrintPdfPainter)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
BENCHMARK(BM_OpenGrid)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScrollJump)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_SortByOwnerName)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_GroupByCooperative)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_RefreshAfterPost)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_FollowDataset)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_SearchFirstKey)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_SearchNextKey)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    bench::offscreen();
    QApplication app(argc, argv);
    const int parcels = bench::demoParcels();
    g_folder = bench::demoFolder(parcels, 1);
    std::fprintf(stderr, "Demo-Datenordner mit %d Flurstücken.\n", parcels);
    return bench::runBenchmarks(&argc, argv);
}
