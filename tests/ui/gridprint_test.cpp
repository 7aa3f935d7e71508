// Grid printing: what the printed pages show (visible columns in order, expanded details,
// group rows, footer sums), pagination, page format and margins, read back from the PDF with
// poppler's tools; and the preview window.
#include "ui/datagrid.h"
#include "ui/gridprint.h"
#include "gridtest_print.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QTreeView>
#include <QAbstractItemModel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolBar>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace db;
using ui::DataGrid;
using ui::GridColumn;
using ui::GridPrinter;
using ui::GridPrintLayout;

namespace {

// Runs a program, waits up to 60 s and returns its standard output as UTF-8; on a timeout or a
// nonzero exit it records a non-fatal failure with the program's stderr and returns an empty
// string, so the caller finds no pages instead of stopping.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of each page, in reading order.
QStringList pagesText(const QString& pdf)
{
    // "-layout" keeps columns apart by spaces, so regular expressions such as "Name\s+IDJagd" can
    // check their order; "-" sends the text to stdout, and the pages are split at form feeds.
    QStringList pages = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                            .split(QChar('\f'));
    // pdftotext ends the last page with a form feed too, which leaves an empty last piece; without
    // this step every page count would be one too high.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// A word and its box in PDF points, with y measured down from the top edge of the page, as the
// header and footer checks below rely on.
struct Word {
    QString text;
    double xMin, yMin, xMax, yMax;
};

struct PdfPage {
    double width = 0, height = 0;
    std::vector<Word> words;
};

// Words with their boxes in points, page by page (pdftotext -bbox).
std::vector<PdfPage> pageWords(const QString& pdf)
{
    std::vector<PdfPage> out;
    // "-bbox" writes an XHTML document in which each page element carries width and height, and
    // each word element its box.
    QXmlStreamReader xml(run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("page")) {
            // Each page element starts a new entry; words are only added once a page exists.
            out.push_back({a.value("width").toDouble(), a.value("height").toDouble(), {}});
        } else if (xml.name() == QLatin1String("word") && !out.empty()) {
            Word w{QString(), a.value("xMin").toDouble(), a.value("yMin").toDouble(), a.value("xMax").toDouble(),
                   a.value("yMax").toDouble()};
            // readElementText reads the word's text and moves to its end element; the attributes
            // were already copied into the Word.
            w.text = xml.readElementText();
            out.back().words.push_back(w);
        }
    }
    return out;
}

// Returns the first word whose text matches exactly, or nullptr; the pointer points into
// page.words and stays valid only while that page is not changed.
const Word* findWord(const PdfPage& page, const QString& text)
{
    for (const Word& w : page.words)
        if (w.text == text)
            return &w;
    return nullptr;
}

// Before each test a new data folder is created with Jagd rows J1 "Nordheim" (1.234,56) and J2
// "Ahlen" (1,00), and Flur rows F01 and F02 under J1 and F03 under J2; the tests build grids on
// the two data sources.
class GridPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp means gtest does not run the test body.
        ASSERT_TRUE(dir.isValid());
        conn.create(dir.path());
        conn.createTable(TableDef{"Jagd", {text("IDJagd", 10), text("Name", 50), money("Pachtgesamt"), text("Memo", 20)},
                                  {index("JAGDNR", "IDJAGD")}});
        conn.createTable(TableDef{"Flur",
                                  {text("IDFlur", 10), text("IDJagd", 10), text("Gemarkung", 20), flt("FlurGroesse"),
                                   money("PreisGesamt"), logical("Jagdbar")},
                                  {index("JAGDNR", "IDJAGD"), index("IDFLUR", "IDFLUR", true)}});
        // The rows are written through these local tables; the tables the grids read are only
        // opened afterwards, on data already stored.
        Table j(&conn, "Jagd"), f(&conn, "Flur");
        j.open();
        f.open();
        struct C {
            const char* id;
            const char* name;
            qint64 cents;
        };
        for (const C& c : {C{"J1", "Nordheim", 123456}, C{"J2", "Ahlen", 100}}) {
            j.append();
            j["IDJagd"].setAsString(c.id);
            j["Name"].setAsString(c.name);
            // 123456 cents print as 1.234,56; with Ahlen's 1,00, the footer sum is 1.235,56.
            j["Pachtgesamt"].setAsMoney(Money::fromCents(c.cents));
            // No visible column holds this text, so finding it on a page would mean a hidden
            // column was printed.
            j["Memo"].setAsString("GEHEIM");
            j.post();
        }
        struct P {
            const char* id;
            const char* jagd;
            const char* gem;
        };
        for (const P& p : {P{"F01", "J1", "Oberdorf"}, P{"F02", "J1", "Unterdorf"}, P{"F03", "J2", "Zell"}}) {
            f.append();
            f["IDFlur"].setAsString(p.id);
            f["IDJagd"].setAsString(p.jagd);
            f["Gemarkung"].setAsString(p.gem);
            // Every fixture parcel has the same area and price.
            f["FlurGroesse"].setAsFloat(1000);
            f["PreisGesamt"].setAsMoney(Money::fromCents(2500));
            f["Jagdbar"].setAsBoolean(true);
            f.post();
        }
        jagd = std::make_unique<Table>(&conn, "Jagd");
        // The grids read both tables in the order of the JAGDNR index (IDJAGD); tests that need
        // parcel keys in order switch flur to IDFLUR.
        jagd->setIndexName("JAGDNR");
        jagd->open();
        flur = std::make_unique<Table>(&conn, "Flur");
        flur->setIndexName("JAGDNR");
        flur->open();
        jagdDs = std::make_unique<DataSource>(jagd.get());
        flurDs = std::make_unique<DataSource>(flur.get());
    }

    // A grid of many parcels (keys P0001 ...), no detail level.
    void addParcels(int n)
    {
        // Keys are padded to four digits (7 becomes "P0007"), so they sort in number order under
        // IDFLUR; the area is the row number, and every parcel belongs to J9, for which there is
        // no Jagd row.
        Table f(&conn, "Flur");
        f.open();
        for (int i = 1; i <= n; ++i) {
            f.append();
            f["IDFlur"].setAsString(QStringLiteral("P%1").arg(i, 4, 10, QChar('0')));
            f["IDJagd"].setAsString("J9");
            f["Gemarkung"].setAsString("Feld");
            f["FlurGroesse"].setAsFloat(i);
            f.post();
        }
    }

    QString pdfPath(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Members are destroyed in reverse order: data sources before the tables they wrap, tables
    // before the connection, and the connection before the folder is removed.
    QTemporaryDir dir;
    Connection conn;
    std::unique_ptr<Table> jagd, flur;
    std::unique_ptr<DataSource> jagdDs, flurDs;
};

TEST_F(GridPrint, ShowsTheGridAsItIsShown)
{
    DataGrid grid;
    grid.addColumn(GridColumn("IDJagd"));
    grid.addColumn(GridColumn("Name"));
    grid.addColumn(GridColumn("Pachtgesamt", "Jagdpacht"));
    // The third argument hides the column; it stays in the grid but must not appear in print.
    grid.addColumn(GridColumn("Memo", {}, false));
    grid.addFooterSum("Pachtgesamt", "Pacht: ###,###.##");
    DataGrid* detail = grid.setDetail(flurDs.get(), "IDJagd", {}, "Zugeordnete Flurstücke");
    detail->addColumn(GridColumn("IDFlur"));
    detail->addColumn(GridColumn("Gemarkung"));
    detail->addColumn(GridColumn("Jagdbar"));
    detail->addFooterCount("IDFlur", "Anzahl: ###,###");
    grid.setDataSource(jagdDs.get());
    grid.resize(900, 500);
    grid.refresh();
    // The column is moved after refresh, the way a user drags it, so the printout has to follow
    // the order on screen, not the order in which the columns were added.
    grid.moveColumn("Name", 0);
    ASSERT_EQ(grid.rowCount(), 2);
    grid.setRowExpanded(0, true); // J1 only
    ASSERT_NE(grid.expandedDetail(0), nullptr);
    // The detail grid is filled only when refreshed; without this the caption would print with no
    // parcel rows.
    grid.expandedDetail(0)->refresh();

    GridPrintLayout layout;
    layout.title = "Jagdgenossenschaften";
    // A fixed date keeps the header text predictable.
    layout.printDate = QDate(2024, 5, 17);
    GridPrinter printer(grid, layout);
    ASSERT_TRUE(printer.writePdf(pdfPath("jagd.pdf")));
    const QStringList pages = pagesText(pdfPath("jagd.pdf"));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(printer.pageCount(), 1);
    const QString text = pages[0];

    // Page header and footer.
    EXPECT_TRUE(text.contains(QRegularExpression("Jagdgenossenschaften\\s+17\\.05\\.2024"))) << text.toStdString();
    EXPECT_TRUE(text.contains("Seite 1 von 1"));

    // Visible columns in the shown order; the hidden column prints nothing.
    EXPECT_TRUE(text.contains(QRegularExpression("Name\\s+IDJagd\\s+Jagdpacht"))) << text.toStdString();
    EXPECT_FALSE(text.contains("Memo"));
    EXPECT_FALSE(text.contains("GEHEIM"));

    // Rows in order, the expanded detail under its row, the collapsed one left out.
    const int j1 = int(text.indexOf("Nordheim"));
    const int cap = int(text.indexOf("Zugeordnete Flurstücke"));
    const int f1 = int(text.indexOf("Oberdorf"));
    const int f2 = int(text.indexOf("Unterdorf"));
    const int j2 = int(text.indexOf("Ahlen"));
    // Nordheim, then the detail caption, then F01 and F02, and Ahlen only after them.
    EXPECT_TRUE(j1 >= 0 && cap > j1 && f1 > cap && f2 > f1 && j2 > f2) << text.toStdString();
    EXPECT_FALSE(text.contains("Zell")) << "the detail of J2 is not expanded";
    EXPECT_EQ(text.count("Zugeordnete Flurstücke"), 1);
    EXPECT_TRUE(text.contains(QRegularExpression("Nordheim\\s+J1\\s+1\\.234,56")));

    // Footer sums of both levels, as the grid shows them.
    ASSERT_EQ(grid.footerTexts("Pachtgesamt"), QStringList{"Pacht: 1.235,56"});
    EXPECT_TRUE(text.contains("Pacht: 1.235,56"));
    EXPECT_TRUE(text.contains("Anzahl: 2"));
    // The footer sum follows the last row.
    EXPECT_GT(text.indexOf("Pacht: 1.235,56"), j2);
}

TEST_F(GridPrint, GroupRowsAndCollapsedGroupsAsShown)
{
    addParcels(3);
    // With addParcels(3), J9 is a third group beside J1 and J2.
    flur->setIndexName("IDFLUR");
    DataGrid grid;
    grid.addColumn(GridColumn("IDFlur"));
    grid.addColumn(GridColumn("IDJagd"));
    grid.addColumn(GridColumn("Gemarkung"));
    grid.addGroupCount("IDFlur", "Anzahl: ###,###");
    grid.setDataSource(flurDs.get());
    grid.groupBy("IDJagd");
    grid.refresh();
    // Groups J1, J2, J9 expanded as the grid opens them; close J2.
    QAbstractItemModel* m = grid.model();
    ASSERT_EQ(m->rowCount(), 3);
    // Every group is opened, then J2 (row 1) is closed, so F03 "Zell" must not print while the
    // other groups' rows do.
    for (int r = 0; r < 3; ++r)
        grid.view()->setExpanded(m->index(r, 0), true);
    grid.view()->setExpanded(m->index(1, 0), false);

    GridPrinter printer(grid, {});
    ASSERT_TRUE(printer.writePdf(pdfPath("groups.pdf")));
    const QString text = pagesText(pdfPath("groups.pdf")).join("\n");
    for (int r = 0; r < 3; ++r)
        EXPECT_TRUE(text.contains(m->index(r, 0).data().toString())) << m->index(r, 0).data().toString().toStdString();
    EXPECT_TRUE(text.contains("Oberdorf"));
    EXPECT_FALSE(text.contains("Zell")) << "rows of a closed group are not printed";
    EXPECT_TRUE(text.contains("P0003"));
    EXPECT_LT(text.indexOf(m->index(0, 0).data().toString()), text.indexOf("Oberdorf"));
}

TEST_F(GridPrint, PaginatesWithTheCaptionsOnEveryPage)
{
    // With the three fixture parcels the grid holds 153 rows, too many for one page in either
    // orientation.
    addParcels(150);
    flur->setIndexName("IDFLUR");
    DataGrid grid;
    grid.addColumn(GridColumn("IDFlur", "Flurstücksnummer"));
    grid.addColumn(GridColumn("Gemarkung"));
    grid.addColumn(GridColumn("FlurGroesse", "Fläche"));
    grid.addFooterSum("FlurGroesse", "Fläche: ###,### qm");
    grid.setDataSource(flurDs.get());
    grid.refresh();

    struct Case {
        QPageLayout::Orientation orientation;
        const char* file;
        double width, height;
    };
    // A4 in points: 210 mm × 72 / 25.4 ≈ 595.3 and 297 mm ≈ 841.9, swapped for landscape.
    for (const Case& c : {Case{QPageLayout::Portrait, "portrait.pdf", 595.3, 841.9},
                          Case{QPageLayout::Landscape, "landscape.pdf", 841.9, 595.3}}) {
        GridPrintLayout layout;
        layout.orientation = c.orientation;
        layout.title = "Flurstücke";
        GridPrinter printer(grid, layout);
        ASSERT_TRUE(printer.writePdf(pdfPath(c.file)));
        const QStringList pages = pagesText(pdfPath(c.file));
        ASSERT_GT(pages.size(), 1);
        EXPECT_EQ(printer.pageCount(), pages.size());
        QString all;
        for (int i = 0; i < pages.size(); ++i) {
            EXPECT_TRUE(pages[i].contains("Flurstücksnummer")) << "page " << i + 1;
            EXPECT_TRUE(pages[i].contains(QStringLiteral("Seite %1 von %2").arg(i + 1).arg(pages.size())));
            all += pages[i];
        }
        // Rows 1 to 150 are P0001 to P0150, and 151 to 153 are F01 to F03; each key found exactly
        // once means no row was lost or repeated at a page break.
        for (int i = 1; i <= 153; ++i) {
            const QString key = i <= 150 ? QStringLiteral("P%1").arg(i, 4, 10, QChar('0')) : QStringLiteral("F0%1").arg(i - 150);
            EXPECT_EQ(all.count(key), 1) << key.toStdString();
        }
        // The footer sum is printed after the last row only.
        EXPECT_TRUE(pages.last().contains(grid.footerTexts("FlurGroesse").value(0)));

        const auto words = pageWords(pdfPath(c.file));
        ASSERT_EQ(int(words.size()), pages.size());
        EXPECT_NEAR(words[0].width, c.width, 1.0);
        EXPECT_NEAR(words[0].height, c.height, 1.0);
    }
}

TEST_F(GridPrint, WideGridsContinueOnFurtherPagesNeverBelowSevenPoints)
{
    struct Case {
        const char* name;
        // Column width in grid units, given to each of the four columns.
        int columnWidth;   // of four columns
        int across;        // pages side by side
        double minPoints;  // smallest text height read back
    };
    const Case cases[] = {
        {"fits the paper", 120, 1, 8.0},
        {"a little wider: shrunk, at least 7 pt", 200, 1, 7.0},
        {"far wider: the columns go on to the next pages", 700, 4, 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataGrid grid;
        const char* fields[] = {"IDJagd", "Name", "Pachtgesamt", "Memo"};
        for (int i = 0; i < 4; ++i)
            grid.addColumn(GridColumn(fields[i], QStringLiteral("Spalte%1").arg(i), true, c.columnWidth));
        grid.addFooterSum("Pachtgesamt", "Pacht: ###,###.##");
        grid.setDataSource(jagdDs.get());
        grid.refresh();
        GridPrintLayout layout;
        layout.orientation = QPageLayout::Portrait;
        layout.title = "Kopfzeile";
        GridPrinter printer(grid, layout);
        // Text is shrunk to fit the paper, but never below GridPrinter::MinimumPoints; wider grids
        // go on to further pages instead.
        EXPECT_GE(printer.textPoints(), GridPrinter::MinimumPoints);
        EXPECT_EQ(printer.pagesAcross(), c.across);
        ASSERT_TRUE(printer.writePdf(pdfPath("wide.pdf")));
        const auto pages = pageWords(pdfPath("wide.pdf"));
        ASSERT_EQ(int(pages.size()), c.across);
        EXPECT_EQ(printer.pageCount(), c.across);
        // 12.7 mm × 72 / 25.4 = 36 pt, and 6.35 mm = 18 pt.
        const double margin = 12.7 / 25.4 * 72; // 36 pt
        const double band = 6.35 / 25.4 * 72;   // 18 pt
        int columnsSeen = 0;
        for (size_t n = 0; n < pages.size(); ++n) {
            const PdfPage& page = pages[n];
            const Word* title = findWord(page, "Kopfzeile");
            ASSERT_NE(title, nullptr);
            EXPECT_NEAR(title->yMin, band, 2.0) << "the page header starts 6.35 mm below the paper's edge";
            const Word* pageNo = findWord(page, "Seite");
            ASSERT_NE(pageNo, nullptr);
            EXPECT_NEAR(pageNo->yMax, page.height - band, 2.0) << "the page footer ends 6.35 mm above the paper's edge";
            for (int i = 0; i < 4; ++i)
                columnsSeen += findWord(page, QStringLiteral("Spalte%1").arg(i)) != nullptr;
            // Every word lies between the margins; the grid starts below the top margin.
            for (const Word& w : page.words) {
                EXPECT_GE(w.xMin, margin - 0.5) << w.text.toStdString();
                EXPECT_LE(w.xMax, page.width - margin + 0.5) << w.text.toStdString();
                // The height of a word's box stands in for its text size: at least 8 pt when
                // nothing is shrunk, and 7 pt otherwise.
                EXPECT_GE(w.yMax - w.yMin, c.minPoints) << w.text.toStdString();
                // The title, "Seite", "von" and the page numbers sit in the 18 pt bands outside
                // the top margin, so they are left out of this check; the pattern also skips any
                // grid text made only of digits and dots.
                if (w.text != "Kopfzeile" && w.text != "Seite" && !w.text.contains(QRegularExpression("^[0-9.]+$"))
                    && w.text != "von")
                    EXPECT_GE(w.yMin, margin - 0.5) << w.text.toStdString();
            }
        }
        // The captions are counted over all the pages, so every column must appear on one page and
        // on no other.
        EXPECT_EQ(columnsSeen, 4) << "each column printed once";
        const QString all = pagesText(pdfPath("wide.pdf")).join("\f");
        EXPECT_EQ(all.count("Nordheim"), 1);
        // The rows and the footer are printed once, on the page that holds their column, not on
        // every page across.
        EXPECT_EQ(all.count("Pacht: 1.235,56"), 1);
    }

    // Rows and columns together: pages go across first, then down.
    addParcels(150);
    flur->setIndexName("IDFLUR");
    DataGrid grid;
    grid.addColumn(GridColumn("IDFlur", "Nummer", true, 700));
    grid.addColumn(GridColumn("Gemarkung", "Ort", true, 700));
    grid.setDataSource(flurDs.get());
    grid.refresh();
    GridPrintLayout layout;
    layout.orientation = QPageLayout::Portrait;
    GridPrinter printer(grid, layout);
    ASSERT_EQ(printer.pagesAcross(), 2);
    ASSERT_TRUE(printer.writePdf(pdfPath("both.pdf")));
    const QStringList pages = pagesText(pdfPath("both.pdf"));
    ASSERT_EQ(pages.size(), printer.pageCount());
    ASSERT_GE(pages.size(), 4);
    // Page 1 holds the first column's top rows, page 2 the second column of the same rows ("Feld"
    // without any key), and page 3 the first column again, now with later rows.
    EXPECT_TRUE(pages[0].contains("Nummer") && pages[0].contains("P0001"));
    EXPECT_TRUE(pages[1].contains("Ort") && !pages[1].contains("P0001") && pages[1].contains("Feld"));
    EXPECT_TRUE(pages[2].contains("Nummer") && !pages[2].contains("P0001"));
}

TEST_F(GridPrint, PdfOutputCanBeStoppedAndKeepsTheOldFile)
{
    addParcels(150);
    flur->setIndexName("IDFLUR");
    DataGrid grid;
    grid.addColumn(GridColumn("IDFlur"));
    grid.setDataSource(flurDs.get());
    grid.refresh();
    GridPrinter printer(grid, {});
    const QString file = pdfPath("stopped.pdf");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("alt");
    }
    std::vector<int> told;
    // The callback gets the pages done and the total and returns whether to go on: true after page
    // 1 and false after page 2, so exactly 1 and 2 are reported and writePdf returns false.
    EXPECT_FALSE(printer.writePdf(file, [&](int done, int total) {
        told.push_back(done);
        EXPECT_EQ(total, printer.pageCount());
        return done < 2;
    }));
    EXPECT_EQ(told, (std::vector<int>{1, 2}));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "alt") << "a stopped output leaves the file as it was";
}

TEST_F(GridPrint, PreviewPaintsOnlyThePagesInView)
{
    // 3000 rows give well over 50 pages, enough for painting every page to show up in the counts
    // below.
    addParcels(3000);
    flur->setIndexName("IDFLUR");
    DataGrid grid;
    grid.addColumn(GridColumn("IDFlur"));
    grid.addColumn(GridColumn("Gemarkung"));
    grid.setDataSource(flurDs.get());
    grid.refresh();
    GridPrintLayout layout;
    layout.orientation = QPageLayout::Portrait;
    ui::GridPrintPreview preview(grid, layout);
    EXPECT_EQ(preview.windowTitle(), "Druckvorschau");
    EXPECT_TRUE(preview.windowState() & Qt::WindowMaximized);
    preview.show();
    // This lets the shown window paint for the first time.
    QApplication::processEvents();
    EXPECT_EQ(preview.pageCount(), preview.renderer().pageCount());
    ASSERT_GT(preview.pageCount(), 50);
    EXPECT_GT(preview.paintedPages(), 0);
    // Only the pages near the view may be painted: more than zero, fewer than 6.
    EXPECT_LT(preview.paintedPages(), 6) << "pages out of view are not painted";
    EXPECT_EQ(preview.currentPage(), 1);

    // Navigation paints where it goes.
    preview.toolBar()->findChild<QAction*>("LetzteSeite")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(preview.currentPage(), preview.pageCount());
    // After the jump only a few more pages may be painted, not the ones in between.
    EXPECT_LT(preview.paintedPages(), 12);
    preview.toolBar()->findChild<QAction*>("VorigeSeite")->trigger();
    // The current page changes as soon as the action fires, without waiting for events.
    EXPECT_EQ(preview.currentPage(), preview.pageCount() - 1);

    // Of the commands on the output there is printing only: no page setup, no orientation.
    QStringList commands;
    // Separators and actions without an object name are skipped; the rest are listed in toolbar
    // order.
    for (QAction* a : preview.toolBar()->actions())
        if (!a->isSeparator() && !a->objectName().isEmpty())
            commands << a->objectName();
    EXPECT_EQ(commands, (QStringList{"ErsteSeite", "VorigeSeite", "NaechsteSeite", "LetzteSeite", "Verkleinern",
                                     "Vergroessern", "Seitenbreite", "Drucken"}));
    preview.close();
}

} // namespace
