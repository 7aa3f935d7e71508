// links: hm_payout hm_records
// Commands of the records windows on a folder of 100,000 parcels and 30,000 owners: the
// parcel card's owner commands, each with its transaction and the card grid's refresh; the
// transfer of all links of the owner with the most links, the owner card's parcel list rebuilt
// for that owner, a letter tab chosen until the owner grid is painted, and the grid exports of
// the main window.
#include "benchsupport.h"
#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "payout/lease.h"
#include "exporting/tablewriter.h"
#include "records/haupt.h"
#include "records/ownercard.h"
#include "records/ownerpage.h"
#include "records/ownertools.h"
#include "records/windowregistry.h"
#include "ui/datagrid.h"
#include "ui/dialogs.h"
#include "ui/gridexport.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/parcelwindows.h"
#include "records/flur.h"
#include "records/windowregistry.h"
#include "records/ownerlinks.h"
#include "records/recordops.h"
#include "ui/datagrid.h"

#include <QApplication>
#include <QDir>
#include <QSaveFile>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

QString demoFolder() { return bench::recordsDemo(); }

// The copy with the parcel and owner keys in table order, for commands on spread rows.
struct Folder : bench::RecordsFolder {
    Folder()
    {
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

// "Hinzufügen" in the program: the main window on the parcel page and the parcel card open,
// both repainted after the command.
void BM_AddOwnerLinkInProgram(benchmark::State& state)
{
    QTemporaryDir tmp;
    bench::copyTables(demoFolder(), tmp.path());
    records::resetGlobals();
    auto form = std::make_unique<records::THauptForm>(tmp.path());
    records::registerParcelWindows(*form);
    form->resize(1200, 800);
    form->show();
    form->showPage(records::THauptForm::PageFlur);
    form->dxBarButton4Click();
    records::TFlurForm* card = records::findWindow<records::TFlurForm>();
    QApplication::processEvents();
    records::OwnerLinks& links = card->card().links();
    records::DataModule& dm = form->dm();
    QStringList parcels, owners;
    {
        db::Statement st(dm.connection(), QStringLiteral("SELECT IDFlur FROM Flur ORDER BY rowid"));
        while (st.step())
            parcels << st.text(0);
        db::Statement o(dm.connection(), QStringLiteral("SELECT IDBesitzer FROM Besitzer ORDER BY rowid"));
        while (o.step())
            owners << o.text(0);
    }
    int i = 0, refused = 0;
    for (auto _ : state) {
        ++i;
        const QString parcel = parcels.at((i * 7919) % parcels.size());
        dm.FLUR_TT->locate(QStringLiteral("IDFlur"), parcel);
        QApplication::processEvents();
        QString owner;
        for (int k = 0; owner.isEmpty(); ++k) {
            owner = owners.at((i * 104729 + k) % owners.size());
            for (const auto& l : links.links(parcel))
                if (l.owner == owner)
                    owner.clear();
        }
        const auto t0 = std::chrono::steady_clock::now();
        if (!links.add(owner))
            ++refused;
        QApplication::processEvents();
        form->repaint();
        card->repaint();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["refused"] = refused;
    records::WindowRegistry::clear();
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
        bench::copyTables(demoFolder(), tmp.path());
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
    QTemporaryDir tmp;
    // HM_BENCH_OUT keeps the files, so that two builds' files can be compared.
    const QDir out(qEnvironmentVariable("HM_BENCH_OUT", tmp.path()));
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

// The floors of the two exports: the same 25 cells of every parcel straight from one SELECT
// (lookups as joins) on a connection with the program's settings, written with
// libxlsxwriter as it comes / as plain HTML, without the grid and its formats.
const char* const kFloorSql =
    "SELECT f.IDFlur, j.Name, b.NameLang, f.FlurGroesse, f.Gemarkung, f.FlurNr, f.Flurstueck, NULL, "
    "f.PreisHA, f.PreisGesamt, f.PachtZahlung, f.Jagdbar, f.Pachtberechtigt, f.Nutzart, f.Sonderzahlung, "
    "f.Enklave, f.Lage, f.HausNr, f.KatasterNr, f.ALB, f.DateiName, f.ALBDatum, f.Restguthaben, f.Zahlung, "
    "f.Preis FROM Flur f LEFT JOIN Jagd j ON j.rowid = (SELECT rowid FROM Jagd WHERE IDJagd = f.IDJagd LIMIT 1) "
    "LEFT JOIN Besitzer b ON b.rowid = (SELECT rowid FROM Besitzer WHERE IDBesitzer = f.IDBesitzer LIMIT 1) "
    "ORDER BY f.IDFlur";

template <typename Cell>
int floorRows(const QString& folder, const Cell& cell)
{
    db::Connection conn;
    conn.open(folder);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(conn.handle(), kFloorSql, -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(conn.handle()));
        std::exit(1);
    }
    int rows = 0;
    const int n = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < n; ++c)
            cell(st, rows, c, c + 1 == n);
    }
    sqlite3_finalize(st);
    return rows;
}

void BM_ExportParcelsXlsxFloor(benchmark::State& state)
{
    QTemporaryDir out;
    const QByteArray file = QFile::encodeName(out.filePath(QStringLiteral("floor.xlsx")));
    const QByteArray tmp = QFile::encodeName(out.path());
    int rows = 0;
    for (auto _ : state) {
        lxw_workbook_options opt{};
        opt.constant_memory = LXW_TRUE;
        opt.tmpdir = const_cast<char*>(tmp.constData());
        lxw_workbook* book = workbook_new_opt(file.constData(), &opt);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        for (int c = 0; c < 25; ++c)
            worksheet_write_string(sheet, 0, lxw_col_t(c), "Spalte", nullptr);
        rows = floorRows(demoFolder(), [&](sqlite3_stmt* st, int row, int c, bool) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
            case SQLITE_FLOAT:
                worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(c), sqlite3_column_double(st, c), nullptr);
                break;
            case SQLITE_TEXT:
                worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(c),
                                       reinterpret_cast<const char*>(sqlite3_column_text(st, c)), nullptr);
                break;
            default:
                break;
            }
        });
        if (workbook_close(book) != LXW_NO_ERROR)
            std::exit(1);
    }
    state.counters["rows"] = rows;
    state.counters["MB"] = double(QFileInfo(QFile::decodeName(file)).size()) / 1e6;
}
BENCHMARK(BM_ExportParcelsXlsxFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportParcelsHtmlFloor(benchmark::State& state)
{
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("floor.html"));
    int rows = 0;
    for (auto _ : state) {
        QSaveFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            std::exit(1);
        QByteArray buf;
        buf.reserve(1 << 20);
        buf += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n<body>\n<table>\n<tr>";
        for (int c = 0; c < 25; ++c)
            buf += "<th>Spalte</th>";
        buf += "</tr>\n";
        rows = floorRows(demoFolder(), [&](sqlite3_stmt* st, int, int c, bool last) {
            if (c == 0)
                buf += "<tr>";
            const int type = sqlite3_column_type(st, c);
            buf += type == SQLITE_INTEGER || type == SQLITE_FLOAT ? "<td class=\"n\">" : "<td>";
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            for (int i = 0, len = sqlite3_column_bytes(st, c); i < len; ++i) {
                switch (p[i]) {
                case '&': buf += "&amp;"; break;
                case '<': buf += "&lt;"; break;
                case '>': buf += "&gt;"; break;
                case '"': buf += "&quot;"; break;
                default: buf += p[i];
                }
            }
            buf += "</td>";
            if (last) {
                buf += "</tr>\n";
                if (buf.size() > (1 << 20) - 4096) {
                    f.write(buf);
                    buf.resize(0);
                }
            }
        });
        buf += "</table>\n</body>\n</html>\n";
        f.write(buf);
        if (!f.commit())
            std::exit(1);
    }
    state.counters["rows"] = rows;
    state.counters["MB"] = double(QFileInfo(file).size()) / 1e6;
}
BENCHMARK(BM_ExportParcelsHtmlFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

// Owners with their parcel links under each row.
void BM_ExportOwnersWithDetailsXlsx(benchmark::State& state)
{
    gridExport(state, records::THauptForm::PageEigentuemer, exporting::Format::Xlsx, "besitzer.xlsx");
}
BENCHMARK(BM_ExportOwnersWithDetailsXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK(BM_AddOwnerLink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReplaceOwner)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MakeMaster)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AddOwnerLinkInProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CheckAllLinks)->UseManualTime()->Apply(bench::singleRuns);

int main(int argc, char** argv)
{
    bench::offscreen();
    QApplication app(argc, argv);
    payout::installLeaseComputation();
    return bench::runBenchmarks(&argc, argv);
}
