// The data grid: cells as shown, following the dataset, refreshes, sorting, footers,
// grouping, detail levels, incremental search, editing, selection and layout files.
#include "ui/datagrid.h"
#include "ui/dialogs.h"
#include "ui/gridmodel.h"
#include "gridtest_print.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QTimer>
#include <QToolButton>
#include <QComboBox>
#include "ui/gridexport.h"
#include "exporting/tablewriter.h"
#include "ui/gridfilter.h"
#include <QListWidget>
#include <QMenu>
#include <QDialog>
#include <QLayout>
#include <QMimeData>
#include <QDropEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace db;
using ui::DataGrid;
using ui::GridColumn;
using ui::GridModel;

namespace {

// Several rounds, so that events queued while earlier ones are handled are delivered too. The
// tests call this before checking anything that changes only through posted events, such as
// refreshes after a post by another cursor.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Each test gets a fresh database in its own temporary folder: three cooperatives, three owners
// and ten parcels. Each parcel has one FlurBesitzer link with Master set.
class Grid : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If no temporary folder can be made, SetUp stops here and the test does not run.
        ASSERT_TRUE(dir.isValid());
        conn.create(dir.path());
        conn.createTable(TableDef{"Jagd", {text("IDJagd", 10), text("Name", 50), money("Pachtgesamt")}, {index("JAGDNR", "IDJAGD")}});
        conn.createTable(TableDef{"Besitzer", {text("IDBesitzer", 10), text("NameLang", 100)}, {index("PRIMARY", "IDBESITZER", true)}});
        // Zaehler gets no value below. It matters only in the layout test, as a column the saved
        // file does not know.
        conn.createTable(TableDef{"Flur",
                                  {text("IDFlur", 10), text("IDJagd", 10), text("IDBesitzer", 10), text("Gemarkung", 20),
                                   flt("FlurGroesse"), money("PreisGesamt"), logical("Jagdbar"), date("ALBDatum"),
                                   text("Markiert", 1), autoinc("Zaehler")},
                                  {index("JAGDNR", "IDJAGD"), index("IDFLUR", "IDFLUR", true)}});
        conn.createTable(TableDef{"FlurBesitzer", {text("IDBesitzer", 10), text("IDFlur", 30), logical("Master")}, {index("IDBESITZER", "IDBESITZER")}});

        // All four cursors must be open before rows can be appended to them.
        Table j(&conn, "Jagd"), b(&conn, "Besitzer"), f(&conn, "Flur"), fb(&conn, "FlurBesitzer");
        j.open();
        b.open();
        f.open();
        fb.open();
        // The names sort as Ahlen, Nordheim, Zell, which is J2, J1, J3 and so differs from key
        // order. Group order and lookup sorting checks depend on this difference.
        for (auto [id, name] : {std::pair{"J1", "Nordheim"}, {"J2", "Ahlen"}, {"J3", "Zell"}}) {
            j.append();
            j["IDJagd"].setAsString(id);
            j["Name"].setAsString(name);
            j.post();
        }
        // By name the owners order as Albers (B2), Müller (B3), Zander (B1), again unlike their
        // keys.
        for (auto [id, name] : {std::pair{"B1", "Zander, Anna"}, {"B2", "Albers, Bernd"}, {"B3", "Müller, Carl"}}) {
            b.append();
            b["IDBesitzer"].setAsString(id);
            b["NameLang"].setAsString(name);
            b.post();
        }
        // IDFlur, cooperative, owner, district, area, lease in cents, huntable
        struct P {
            const char* id;
            const char* jagd;
            const char* owner;
            const char* gem;
            double area;
            // The lease as whole cents. For example, 123456 becomes Money 1.234,56 and 1 becomes
            // 0,01.
            qint64 cents;
            bool huntable;
        };
        // Worked totals used later: the areas add up to 23172.5, shown as "23.173 qm", and the
        // leases to 354578 cents, shown as "3.545,78". Nordheim (J1: F01, F02, F04, F08, F10) has
        // 17295.5 and 153561 cents. Ahlen (J2: F03, F06) has 1000 and 10 cents. Zell (J3: F05,
        // F07, F09) has 4877 and 201007 cents.
        const P parcels[] = {
            {"F01", "J1", "B1", "Oberdorf", 12345, 123456, true}, {"F02", "J1", "B2", "Unterdorf", 500, 1, false},
            {"F03", "J2", "B3", "Oberau", 1000, 10, true},        {"F04", "J1", "B1", "Mitte", 250.5, 99, true},
            {"F05", "J3", "B2", "Oberdorf", 4000, 200000, false}, {"F06", "J2", "B1", "Au", 0, 0, true},
            {"F07", "J3", "B3", "Unterdorf", 77, 7, true},        {"F08", "J1", "B3", "Oberau", 3000, 30000, false},
            {"F09", "J3", "B1", "Mitte", 800, 1000, true},        {"F10", "J1", "B2", "Au", 1200, 5, true},
        };
        for (const auto& p : parcels) {
            f.append();
            f["IDFlur"].setAsString(p.id);
            f["IDJagd"].setAsString(p.jagd);
            f["IDBesitzer"].setAsString(p.owner);
            f["Gemarkung"].setAsString(p.gem);
            f["FlurGroesse"].setAsFloat(p.area);
            f["PreisGesamt"].setAsMoney(Money::fromCents(p.cents));
            f["Jagdbar"].setAsBoolean(p.huntable);
            f["ALBDatum"].setAsDate(QDate(2005, 3, 3));
            // F02 is the only parcel marked "J", so its check box alone starts checked.
            f["Markiert"].setAsString(QString(p.id) == "F02" ? "J" : "N");
            f.post();
            fb.append();
            fb["IDBesitzer"].setAsString(p.owner);
            fb["IDFlur"].setAsString(p.id);
            // Every link is a master link, so a later filter on Master=False leaves no rows.
            fb["Master"].setAsBoolean(true);
            fb.post();
        }
    }

    // A parcel grid as the main window builds one.
    void parcelColumns(DataGrid& g) { parcelColumnsOf(g); }

    // The parcel table in key order with a parcel grid on it; with a WIDTH, shown at that
    // many pixels and refreshed.
    struct ParcelView {
        // Rows follow IDFlur, so row r is parcel F(r+1) until a sort or change moves them. Members
        // are destroyed in reverse order: the grid goes first, then the data source, then the
        // table.
        explicit ParcelView(Connection& conn, int width = 0) : flur(&conn, "Flur")
        {
            flur.setIndexFieldNames("IDFlur");
            flur.open();
            ds.setDataset(&flur);
            parcelColumnsOf(g);
            g.setDataSource(&ds);
            // With no width, the caller refreshes or shows the grid itself.
            if (width > 0) {
                g.resize(width, 500);
                g.show();
                g.refresh();
            }
        }
        Table flur;
        DataSource ds;
        DataGrid g;
    };

    // Static so that ParcelView, which holds no fixture object, can build the same nine columns.
    // The two lookup columns keep the stored key as the value and show the Name or NameLang of the
    // matching row.
    static void parcelColumnsOf(DataGrid& g)
    {
        g.addColumn(GridColumn("IDFlur"));
        g.addColumn(GridColumn("IDJagd", "Jagd").withLookup({"Jagd", "IDJagd", "Name"}));
        g.addColumn(GridColumn("IDBesitzer", "Eigentümer").withLookup({"Besitzer", "IDBesitzer", "NameLang"}));
        g.addColumn(GridColumn("Gemarkung"));
        // German number format: a dot between thousands and no decimals, so 250.5 shows as "251
        // qm". With # digits, zero shows no digits at all.
        g.addColumn(GridColumn("FlurGroesse").withFormat("###,### qm"));
        g.addColumn(GridColumn("PreisGesamt", "Pachtpreis").withFormat("###,###.##"));
        g.addColumn(GridColumn("Jagdbar"));
        g.addColumn(GridColumn("ALBDatum"));
        // The text field counts as a check box: "J" is checked and "N" is unchecked.
        g.addColumn(GridColumn("Markiert").asCheckBox("J", "N"));
    }

    // Reads the texts in the grid's current row order, which after a sort or grouping differs from
    // the dataset's order.
    QStringList column(DataGrid& g, const QString& field)
    {
        QStringList out;
        for (int r = 0; r < g.rowCount(); ++r)
            out << g.cellText(r, field);
        return out;
    }

    QTemporaryDir dir;
    Connection conn;
};

TEST_F(Grid, CellsShowFormatsListsAndCheckBoxes)
{
    Table flur(&conn, "Flur");
    flur.setIndexFieldNames("IDFlur");
    // The lookup is defined on the dataset, not on the grid column. The grid still shows the
    // looked-up text.
    flur.addLookupField("Eigentuemer", 60, {"IDBesitzer", "Besitzer", "IDBesitzer", "NameLang"});
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.addColumn(GridColumn("Eigentuemer", "Eigentümer (Feld)"));
    // A column whose field the dataset lacks still gets a cell, which shows empty text.
    g.addColumn(GridColumn("GibtEsNicht"));
    g.setDataSource(&ds);
    g.refresh();

    ASSERT_EQ(g.rowCount(), 10);
    EXPECT_EQ(g.cellText(0, "IDFlur"), "F01");
    EXPECT_EQ(g.cellText(0, "IDJagd"), "Nordheim");
    EXPECT_EQ(g.cellText(0, "IDBesitzer"), "Zander, Anna");
    EXPECT_EQ(g.cellText(0, "Eigentuemer"), "Zander, Anna") << "a lookup field of the dataset shows its list text";
    EXPECT_EQ(g.cellText(0, "FlurGroesse"), "12.345 qm");
    EXPECT_EQ(g.cellText(3, "FlurGroesse"), "251 qm");
    EXPECT_EQ(g.cellText(0, "PreisGesamt"), "1.234,56");
    // One cent gives ",01": # digits before the separator drop the leading zero.
    EXPECT_EQ(g.cellText(1, "PreisGesamt"), ",01");
    EXPECT_EQ(g.cellText(0, "ALBDatum"), "03.03.2005");
    EXPECT_EQ(g.cellText(0, "GibtEsNicht"), "");
    EXPECT_EQ(g.cellValue(0, "IDBesitzer").toString(), "B1") << "the stored key stays the value";

    QAbstractItemModel* m = g.model();
    const int jagdbar = g.columnIndex("Jagdbar"), markiert = g.columnIndex("Markiert");
    // A boolean field shows as a check box without asCheckBox being called.
    EXPECT_EQ(m->index(0, jagdbar).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(m->index(1, jagdbar).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(m->index(1, markiert).data(Qt::CheckStateRole).toInt(), Qt::Checked) << "text check box with J/N";
    EXPECT_EQ(m->index(0, markiert).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(m->headerData(g.columnIndex("IDBesitzer"), Qt::Horizontal).toString(), "Eigentümer");
    EXPECT_EQ(m->headerData(g.columnIndex("Gemarkung"), Qt::Horizontal).toString(), "Gemarkung");
    EXPECT_GT(g.column(g.columnIndex("Gemarkung")).width, 0) << "designed width from the field size";
    // Number columns are right-aligned.
    EXPECT_EQ(m->index(0, g.columnIndex("FlurGroesse")).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
}

TEST_F(Grid, CurrentRowIsTheDatasetsRowAndDetachingStopsFollowing)
{
    ParcelView view(conn);
    auto& [flur, ds, g] = view;
    g.refresh();
    // After a refresh the grid's current row is the dataset's current record.
    EXPECT_EQ(g.currentBookmark(), flur.bookmark());

    g.setCurrentRow(3);
    EXPECT_EQ(flur["IDFlur"].asString(), "F04") << "choosing a row positions the dataset";
    // F07 is the seventh parcel in IDFlur order, so its row is 6.
    ASSERT_TRUE(flur.locate("IDFlur", "F07"));
    EXPECT_EQ(g.currentRow(), 6) << "moving the dataset moves the grid";
    EXPECT_EQ(g.cellText(g.currentRow(), "IDFlur"), "F07");

    // While detached, moving the dataset and a post through another cursor reach the grid neither
    // as a move nor as a refresh.
    ds.detach();
    flur.first();
    Table other(&conn, "Flur");
    other.open();
    other.append();
    other["IDFlur"].setAsString("F11");
    other.post();
    settle();
    EXPECT_EQ(g.currentRow(), 6) << "a detached grid stays where it was";
    EXPECT_EQ(g.rowCount(), 10);

    // Attaching reads everything again, including the F11 posted meanwhile. The current row
    // follows the dataset, which flur.first() moved to F01 while detached.
    ds.attach();
    settle();
    EXPECT_EQ(g.rowCount(), 11) << "attaching reads the rows again";
    EXPECT_EQ(g.currentRow(), 0);
    EXPECT_EQ(g.cellText(g.currentRow(), "IDFlur"), "F01");
}

TEST_F(Grid, RefreshesOnceAfterManyChangesAndFollowsFilters)
{
    Table flur(&conn, "Flur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.addFooterCount("IDFlur", "Anzahl: ###,###");
    g.setDataSource(&ds);
    g.refresh();
    // Watches only the resets that come after the first refresh.
    QSignalSpy resets(g.model(), &QAbstractItemModel::modelReset);

    Table other(&conn, "Flur");
    other.open();
    other.append();
    other["IDFlur"].setAsString("F11");
    other.post();
    settle();
    EXPECT_EQ(g.rowCount(), 11) << "a post through another cursor of the table shows";
    // The resets one refresh causes. The burst below must cost no more than this.
    const int perRefresh = resets.count();
    ASSERT_GT(perRefresh, 0);

    resets.clear();
    // Five appends (F12 to F16) and one removal through the other cursor: 11 + 5 − 1 = 15 rows.
    for (int i = 12; i < 17; ++i) {
        other.append();
        other["IDFlur"].setAsString(QString("F%1").arg(i));
        other.post();
    }
    other.first();
    other.remove();
    settle();
    EXPECT_EQ(g.rowCount(), 15);
    EXPECT_EQ(resets.count(), perRefresh) << "many changes in one go give one refresh";
    EXPECT_EQ(g.footerTexts("IDFlur"), QStringList{"Anzahl: 15"});

    // The filter keeps the three Zell parcels F05, F07 and F09. The footer count follows the
    // filtered rows.
    flur.setFilter("IDJagd=\"J3\"");
    flur.setFiltered(true);
    settle();
    EXPECT_EQ(g.rowCount(), 3);
    EXPECT_EQ(g.footerTexts("IDFlur"), QStringList{"Anzahl: 3"});
    // A closed dataset shows no rows. Reopening keeps the filter, so the grid shows three again.
    flur.close();
    settle();
    EXPECT_EQ(g.rowCount(), 0);
    flur.open();
    settle();
    EXPECT_EQ(g.rowCount(), 3);
}

TEST_F(Grid, HeaderClicksSortAscendingThenDescending)
{
    ParcelView view(conn);
    auto& [flur, ds, g] = view;
    g.resize(1200, 500);
    g.show();
    // The window must be exposed before the header has the section positions the click relies on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    g.refresh();
    QHeaderView* h = g.view()->header();
    const int area = g.columnIndex("FlurGroesse");
    auto click = [&](Qt::KeyboardModifiers mods = {}) {
        // The click lands 10 pixels inside the area column's header section, halfway down.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, mods, QPoint(h->sectionViewportPosition(area) + 10, h->height() / 2));
        settle();
    };
    // The first click sorts ascending: F06 with area 0 first, then 77, and 12345 last.
    click();
    EXPECT_EQ(g.cellText(0, "FlurGroesse"), " qm") << "zero shows no digits with ###";
    EXPECT_EQ(g.cellText(1, "FlurGroesse"), "77 qm");
    EXPECT_EQ(g.cellText(9, "FlurGroesse"), "12.345 qm");
    click();
    EXPECT_EQ(g.cellText(0, "FlurGroesse"), "12.345 qm");
    ASSERT_EQ(g.sorting().size(), 1);
    EXPECT_EQ(g.sorting()[0].second, Qt::DescendingOrder);
    // Control-click drops the sort.
    click(Qt::ControlModifier);
    EXPECT_TRUE(g.sorting().isEmpty());
    EXPECT_EQ(g.cellText(0, "IDFlur"), "F01") << "back to the index order";

    // A list column sorts by the text it shows; ties keep the index order.
    g.sortBy("IDBesitzer");
    EXPECT_EQ(column(g, "IDBesitzer").mid(0, 4), (QStringList{"Albers, Bernd", "Albers, Bernd", "Albers, Bernd", "Müller, Carl"}));
    EXPECT_EQ(column(g, "IDFlur").mid(0, 3), (QStringList{"F02", "F05", "F10"}));
    // With the third argument true, the district order is added beneath the owner order. Within
    // Albers, Unterdorf, Oberdorf and Au descending are F02, F05, F10, so the first three stay the
    // same.
    g.sortBy("Gemarkung", Qt::DescendingOrder, true);
    EXPECT_EQ(column(g, "IDFlur").mid(0, 3), (QStringList{"F02", "F05", "F10"}));
    // Without it, the district sort replaces the owner sort.
    g.sortBy("Gemarkung", Qt::AscendingOrder);
    EXPECT_EQ(g.cellText(0, "Gemarkung"), "Au");
}

TEST_F(Grid, TextsSortInGermanOrderAndEqualTextsKeepTheirOrder)
{
    // Eight districts for ten parcels. F08 to F10 all get "Zorn". Umlauts and case are mixed so
    // the order can be checked.
    conn.exec("UPDATE Flur SET Gemarkung = CASE IDFlur WHEN 'F01' THEN 'Busch' WHEN 'F02' THEN 'Böhm' WHEN 'F03' THEN 'Zander' "
              "WHEN 'F04' THEN 'böhm' WHEN 'F05' THEN 'Abel' WHEN 'F06' THEN 'Öder' WHEN 'F07' THEN 'Ober' ELSE 'Zorn' END");
    ParcelView view(conn);
    auto& [flur, ds, g] = view;
    g.refresh();
    g.sortBy("Gemarkung");
    // Umlauts sort with their base letter: Böhm before Busch, and Öder after Ober. Böhm (F02) and
    // böhm (F04) keep their index order.
    EXPECT_EQ(column(g, "Gemarkung").mid(0, 8), (QStringList{"Abel", "Böhm", "böhm", "Busch", "Ober", "Öder", "Zander", "Zorn"}));
    g.sortBy("Gemarkung", Qt::DescendingOrder);
    // F08, F09 and F10 share "Zorn". Descending, they still come in index order.
    EXPECT_EQ(column(g, "IDFlur").mid(0, 3), (QStringList{"F08", "F09", "F10"})) << "equal texts keep the index order";
    EXPECT_EQ(column(g, "Gemarkung").mid(3, 5), (QStringList{"Zander", "Öder", "Ober", "Busch", "Böhm"}));
}

TEST_F(Grid, FooterSumsAreExactAndFormatted)
{
    Table flur(&conn, "Flur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.addFooterSum("FlurGroesse", "###,### qm");
    g.addFooterSum("PreisGesamt", "Pacht: ###,###.##");
    g.addFooterCount("IDBesitzer", "Anzahl: ###,###");
    // A second summary on the same column. Footer texts list the summaries in the order they were
    // added.
    g.addFooterSummary({"PreisGesamt", ui::SummaryKind::Max, "Max: #,##0.00"});
    g.setDataSource(&ds);
    g.refresh();
    EXPECT_EQ(g.footerTexts("FlurGroesse"), QStringList{"23.173 qm"});
    EXPECT_EQ(g.footerTexts("PreisGesamt"), (QStringList{"Pacht: 3.545,78", "Max: 2.000,00"}));
    EXPECT_EQ(g.footerTexts("IDBesitzer"), QStringList{"Anzahl: 10"});

    // No parcel has this cooperative, so the filter leaves no rows.
    flur.setFilter("IDJagd=\"nix\"");
    flur.setFiltered(true);
    settle();
    // A zero sum with # digits shows only the caption. A maximum over nothing is empty.
    EXPECT_EQ(g.footerTexts("PreisGesamt"), (QStringList{"Pacht: ", ""})) << "no rows: a zero sum, no maximum";
    EXPECT_EQ(g.footerTexts("IDBesitzer"), QStringList{"Anzahl: "});
}

TEST_F(Grid, SumsWiderThanTheirCellKeepTheWholeNumber)
{
    // A loss of 131.562,41 turns the lease sum negative: -128.016,63; the area sums to 18.494.223 qm.
    {
        Table f(&conn, "Flur");
        f.open();
        f.append();
        f["IDFlur"].setAsString("F99");
        f["IDJagd"].setAsString("J2");
        // 18494223 − 23173 = 18471050 added to the existing 23172.5 gives 18494222.5. That shows
        // as 18.494.223.
        f["FlurGroesse"].setAsFloat(18494223 - 23173);
        // 354578 − 13156241 = −12801663 cents, the −128.016,63 the footer must show in full.
        f["PreisGesamt"].setAsMoney(Money::fromCents(-13156241));
        f.post();
    }
    Table flur(&conn, "Flur");
    flur.open();
    DataSource ds(&flur);
    struct Case {
        const char* name;
        int width;          // of both summed columns
        QStringList preis;  // footer cells as shown
        QStringList flaeche;
    };
    const Case cases[] = {
        {"wide cells show caption and number", 400, {"Pacht: -128.016,63"}, {"18.494.223 qm"}},
        // A narrow cell grows until caption and number both show.
        {"a cell too narrow for the caption grows", 90, {"Pacht: -128.016,63"}, {"18.494.223 qm"}},
        {"a cell too narrow for the number grows", 20, {"Pacht: -128.016,63"}, {"18.494.223 qm"}},
    };
    // Each case uses a fresh grid whose two summed columns start at the case's width.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataGrid g;
        parcelColumns(g);
        g.addFooterSum("FlurGroesse", "###,### qm");
        g.addFooterSum("PreisGesamt", "Pacht: ###,###.##");
        g.setColumnWidth("FlurGroesse", c.width);
        g.setColumnWidth("PreisGesamt", c.width);
        g.setDataSource(&ds);
        g.resize(1200, 400);
        g.show();
        g.refresh();
        settle();
        EXPECT_EQ(g.footerTexts("PreisGesamt"), QStringList{"Pacht: -128.016,63"});
        EXPECT_EQ(g.footerCellTexts("PreisGesamt"), c.preis);
        EXPECT_EQ(g.footerCellTexts("FlurGroesse"), c.flaeche);
        const QFontMetrics fm(g.font());
        for (const char* field : {"PreisGesamt", "FlurGroesse"}) {
            const int shown = g.view()->header()->sectionSize(g.columnIndex(field));
            // Whatever the starting width, the shown section ends up wider than the whole footer
            // text.
            EXPECT_GT(shown, fm.horizontalAdvance(g.footerCellTexts(field).value(0))) << field;
        }
        // A user dragging the column narrower stops at caption and number.
        g.view()->header()->resizeSection(g.columnIndex("PreisGesamt"), 10);
        settle();
        EXPECT_GT(g.view()->header()->sectionSize(g.columnIndex("PreisGesamt")), fm.horizontalAdvance("Pacht: -128.016,63"));
    }

    // Group rows: the sums' captions give way before any number is cut.
    DataGrid g;
    parcelColumns(g);
    g.addGroupSum("PreisGesamt", "Pacht: ###,###.##");
    g.setDataSource(&ds);
    g.groupBy("IDJagd");
    g.refresh();
    auto* m = static_cast<GridModel*>(g.model());
    // Ahlen holds F03, F06 and F99: 10 + 0 − 13156241 cents gives −131.562,31.
    const QModelIndex j2 = m->index(0, 0); // "Ahlen" sorts first
    const QFontMetrics fm(g.font());
    EXPECT_EQ(m->groupText(j2), "Jagd : Ahlen (Pacht: -131.562,31)");
    // When space runs short, the sum's caption "Pacht: " is dropped first. After that the group's
    // field caption "Jagd : " goes, and the number is never cut.
    EXPECT_EQ(m->groupText(j2, fm, fm.horizontalAdvance("Jagd : Ahlen (-131.562,31)")), "Jagd : Ahlen (-131.562,31)");
    EXPECT_EQ(m->groupText(j2, fm, 10), "Ahlen (-131.562,31)");
}

TEST_F(Grid, GroupingShowsGroupRowsWithSums)
{
    Table flur(&conn, "Flur");
    flur.setIndexFieldNames("IDFlur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.addGroupSum("FlurGroesse", "Fläche: ###,### qm");
    g.addGroupCount("IDFlur", "Anzahl: ###,###");
    g.addGroupSum("PreisGesamt", "Pacht: ###,###.##");
    g.setDataSource(&ds);
    g.groupBy("IDJagd");
    ASSERT_EQ(g.groupedFields(), QStringList{"IDJagd"});
    QAbstractItemModel* m = g.model();
    // Three group rows at the top level, one per cooperative.
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->index(0, 0).data().toString(), "Jagd : Ahlen (Fläche: 1.000 qm, Anzahl: 2, Pacht: ,1)");
    EXPECT_EQ(m->index(1, 0).data().toString(), "Jagd : Nordheim (Fläche: 17.296 qm, Anzahl: 5, Pacht: 1.535,61)");
    EXPECT_EQ(m->index(2, 0).data().toString(), "Jagd : Zell (Fläche: 4.877 qm, Anzahl: 3, Pacht: 2.010,07)");
    EXPECT_EQ(m->rowCount(m->index(1, 0)), 5);
    // rowCount counts data rows only, not group rows.
    EXPECT_EQ(g.rowCount(), 10);
    EXPECT_EQ(column(g, "IDFlur"), (QStringList{"F03", "F06", "F01", "F02", "F04", "F08", "F10", "F05", "F07", "F09"}))
        << "rows in group order, the index order within a group";

    // Two levels.
    g.groupBy("Gemarkung");
    ASSERT_EQ(m->rowCount(), 3);
    const QModelIndex nordheim = m->index(1, 0);
    // Of Nordheim's parcels, F10 alone lies in Au, with 1200 qm.
    ASSERT_EQ(m->rowCount(nordheim), 5); // Au, Mitte, Oberau, Oberdorf, Unterdorf
    EXPECT_TRUE(m->index(0, 0, nordheim).data().toString().startsWith("Gemarkung : Au (Fläche: 1.200 qm, Anzahl: 1"));

    // The dataset's row lies in a closed group: the group opens.
    ASSERT_TRUE(flur.locate("IDFlur", "F09"));
    const QModelIndex cur = g.view()->currentIndex();
    // KeyRole carries the record's bookmark.
    EXPECT_EQ(cur.data(GridModel::KeyRole).toLongLong(), flur.bookmark());
    EXPECT_TRUE(g.view()->isExpanded(cur.parent()));
    EXPECT_TRUE(g.view()->isExpanded(cur.parent().parent()));

    // Ungrouped, the grid is flat again and still on F09.
    g.ungroup("IDJagd");
    g.ungroup("Gemarkung");
    EXPECT_EQ(m->rowCount(), 10);
    EXPECT_EQ(g.cellText(g.currentRow(), "IDFlur"), "F09");
}

TEST_F(Grid, ManyRowsSortAndGroupByListText)
{
    // Enough rows that the lists are read whole instead of key by key.
    {
        Table f(&conn, "Flur");
        f.open();
        // One transaction for the 1200 appends.
        Transaction tr(conn);
        for (int i = 0; i < 1200; ++i) {
            f.append();
            // Zero-padded keys such as X0007 sort by number even as text.
            f["IDFlur"].setAsString(QString("X%1").arg(i, 4, 10, QChar('0')));
            f["IDJagd"].setAsString(QString("J%1").arg(i % 3 + 1));
            // (i·7) mod 4 cycles through 0, 3, 2, 1, so B1, B4, B3 and B2 get 300 rows each.
            f["IDBesitzer"].setAsString(QString("B%1").arg((i * 7) % 4 + 1)); // B4 is in no list
            f["FlurGroesse"].setAsFloat(i);
            f.post();
        }
        tr.commit();
    }
    ParcelView view(conn);
    auto& [flur, ds, g] = view;
    g.sortBy("IDBesitzer");
    ASSERT_EQ(g.rowCount(), 1210);
    const QStringList names = column(g, "IDBesitzer");
    EXPECT_EQ(names.first(), "") << "a key without a list entry shows empty and sorts first";
    for (int r = 1; r < names.size(); ++r)
        ASSERT_LE(names[r - 1], names[r]) << "row " << r;
    // 300 new B2 rows plus the original F02, F05 and F10.
    EXPECT_EQ(names.count("Albers, Bernd"), 300 + 3);

    g.addGroupCount("IDFlur", "Anzahl: ###,###");
    g.groupBy("IDJagd");
    QAbstractItemModel* m = g.model();
    ASSERT_EQ(m->rowCount(), 3);
    // i mod 3 = 1 for 400 values of i, plus the original F03 and F06, gives 402. Nordheim gets 400
    // + 5 and Zell 400 + 3.
    EXPECT_EQ(m->index(0, 0).data().toString(), "Jagd : Ahlen (Anzahl: 402)");
    EXPECT_EQ(m->index(1, 0).data().toString(), "Jagd : Nordheim (Anzahl: 405)");
    EXPECT_EQ(m->index(2, 0).data().toString(), "Jagd : Zell (Anzahl: 403)");
    // Within a group the chosen sort holds.
    QStringList inZell;
    // Ahlen's 402 rows and Nordheim's 405 come first, so Zell starts at row 807 and ends at 1209.
    for (int r = 807; r < 1210; ++r)
        inZell << g.cellText(r, "IDBesitzer");
    for (int r = 1; r < inZell.size(); ++r)
        ASSERT_LE(inZell[r - 1], inZell[r]);
}

TEST_F(Grid, DetailLevelShowsTheRowsOfEachMaster)
{
    Table jagd(&conn, "Jagd"), jagdFlur(&conn, "Flur");
    jagd.setIndexName("JAGDNR");
    jagdFlur.setIndexFieldNames("IDJagd");
    jagd.open();
    jagdFlur.open();
    DataSource jagdDs(&jagd), jagdFlurDs(&jagdFlur);
    DataGrid g;
    g.addColumns({"IDJagd", "Name"});
    g.setDataSource(&jagdDs);
    // Returns the level grid. Columns and footers set on it apply to every detail opened from a
    // master row.
    DataGrid* level = g.setDetail(&jagdFlurDs, "IDJagd", "IDJagd", "Zugeordnete Flurstücke");
    ASSERT_NE(level, nullptr);
    level->addColumns({"IDFlur", "FlurGroesse", "Gemarkung"});
    level->addFooterSum("FlurGroesse", "###,### qm");
    QSignalSpy moved(level, &DataGrid::columnMoved);
    QSignalSpy dbl(level, &DataGrid::rowDoubleClicked);
    g.resize(900, 700);
    g.show();
    g.refresh();
    ASSERT_EQ(g.rowCount(), 3);
    EXPECT_EQ(g.detailCaption(), "Zugeordnete Flurstücke");

    g.setRowExpanded(0, true);
    DataGrid* d1 = g.expandedDetail(0);
    ASSERT_NE(d1, nullptr);
    // J1's five parcels, with area 17295.5 shown rounded.
    EXPECT_EQ(d1->rowCount(), 5);
    EXPECT_EQ(d1->footerTexts("FlurGroesse"), QStringList{"17.296 qm"});
    g.setRowExpanded(2, true);
    DataGrid* d3 = g.expandedDetail(2);
    ASSERT_NE(d3, nullptr);
    EXPECT_EQ(d3->rowCount(), 3);
    // Only rows that were expanded have a detail.
    EXPECT_EQ(g.expandedDetail(1), nullptr);

    // The level's layout is one for all details.
    d1->moveColumn("Gemarkung", 0);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(level->columnOrder(), (QStringList{"Gemarkung", "IDFlur", "FlurGroesse"}));
    EXPECT_EQ(d3->columnOrder(), (QStringList{"Gemarkung", "IDFlur", "FlurGroesse"}));

    // A new parcel of the first cooperative appears in its detail.
    Table other(&conn, "Flur");
    other.open();
    other.append();
    other["IDFlur"].setAsString("F11");
    other["IDJagd"].setAsString("J1");
    other["FlurGroesse"].setAsFloat(4);
    other.post();
    settle();
    // The pointer is fetched again after the change instead of reusing the earlier one.
    d1 = g.expandedDetail(0);
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(d1->rowCount(), 6);
    // 17295.5 + 4 = 17299.5, shown as "17.300 qm". The moved column order survives.
    EXPECT_EQ(d1->footerTexts("FlurGroesse"), QStringList{"17.300 qm"});
    EXPECT_EQ(d1->columnOrder(), (QStringList{"Gemarkung", "IDFlur", "FlurGroesse"}));

    // Choosing a detail row makes its master current.
    g.setCurrentRow(1);
    // The master is put on row 1 first, so the move back to row 0 comes only from the detail.
    d1->setCurrentRow(2);
    EXPECT_EQ(g.currentRow(), 0);
    EXPECT_EQ(jagd["IDJagd"].asString(), "J1");
    emit d1->view()->doubleClicked(d1->model()->index(2, 0));
    EXPECT_EQ(dbl.count(), 1) << "a double click on any detail is the level's";

    g.setRowExpanded(0, false);
    EXPECT_EQ(g.expandedDetail(0), nullptr);
}

TEST_F(Grid, DetailLevelOnAJoinQuery)
{
    Table owners(&conn, "Besitzer");
    owners.setIndexName("PRIMARY");
    owners.open();
    Query links(&conn);
    links.setSql("SELECT * FROM FlurBesitzer, Flur WHERE FlurBesitzer.IDFlur = Flur.IDFlur ORDER BY FlurBesitzer.IDBesitzer;");
    links.open();
    DataSource ownersDs(&owners), linksDs(&links);
    DataGrid g;
    g.addColumns({"IDBesitzer", "NameLang"});
    g.setDataSource(&ownersDs);
    // With no detail field given, IDBesitzer links both sides.
    DataGrid* level = g.setDetail(&linksDs, "IDBesitzer");
    level->addColumns({"IDFlur", "Master", "FlurGroesse"});
    level->addColumn(GridColumn("IDJagd", "Jagd").withLookup({"Jagd", "IDJagd", "Name"}));
    level->addFooterCount("IDFlur", "Anzahl: ###,###");
    level->addFooterSum("FlurGroesse", "###,###,###");
    level->sortBy("FlurGroesse", Qt::DescendingOrder);
    g.resize(900, 700);
    g.show();
    g.refresh();
    // Owners follow the PRIMARY index, so row 1 is B2.
    g.setRowExpanded(1, true); // B2: F02, F05, F10
    DataGrid* d = g.expandedDetail(1);
    ASSERT_NE(d, nullptr);
    // B2's parcels by area, descending: 4000, 1200, 500. Their sum is 5700.
    EXPECT_EQ(column(*d, "IDFlur"), (QStringList{"F05", "F10", "F02"}));
    EXPECT_EQ(column(*d, "IDJagd"), (QStringList{"Zell", "Nordheim", "Nordheim"}));
    EXPECT_EQ(d->footerTexts("IDFlur"), QStringList{"Anzahl: 3"});
    EXPECT_EQ(d->footerTexts("FlurGroesse"), QStringList{"5.700"});

    links.setFilter("Master=False");
    links.setFiltered(true);
    settle();
    d = g.expandedDetail(1);
    ASSERT_NE(d, nullptr);
    // Every link has Master set, so no row passes the query's filter.
    EXPECT_EQ(d->rowCount(), 0) << "the query's filter applies to the details";
}

TEST_F(Grid, IncrementalSearchJumpsToTheFirstRowStartingWithTheText)
{
    ParcelView view(conn);
    auto& [flur, ds, g] = view;
    g.resize(1000, 500);
    g.show();
    g.refresh();
    QTreeView* v = g.view();
    v->setFocus();
    v->setCurrentIndex(g.model()->index(0, g.columnIndex("Gemarkung")));

    // Searching uses the current cell's column, here the district. F01's Oberdorf is the first row
    // in grid order that starts with "ob".
    QTest::keyClicks(v, "ob");
    EXPECT_EQ(g.searchText(), "ob");
    EXPECT_EQ(flur["IDFlur"].asString(), "F01") << "Oberdorf of F01 comes first in the grid's order";
    QTest::keyClicks(v, "era");
    EXPECT_EQ(flur["IDFlur"].asString(), "F03");
    // No district starts with "oberax", so the letter is not added and the position stays.
    QTest::keyClick(v, 'x');
    EXPECT_EQ(g.searchText(), "obera") << "a letter that matches nothing is refused";
    EXPECT_EQ(flur["IDFlur"].asString(), "F03");
    QTest::keyClick(v, Qt::Key_Backspace);
    QTest::keyClick(v, Qt::Key_Backspace);
    EXPECT_EQ(g.searchText(), "obe");
    QTest::keyClick(v, Qt::Key_Escape);
    EXPECT_EQ(g.searchText(), "");

    // Lists are searched by the text they show; a later sort is searched in its order.
    v->setCurrentIndex(g.model()->index(0, g.columnIndex("IDBesitzer")));
    // The owner column is searched by its shown names, in the new descending order. The Müller
    // parcels are F08, F07 and F03, so F08 comes first.
    g.sortBy("IDFlur", Qt::DescendingOrder);
    QTest::keyClick(v, 'm');
    // keyClick would not carry the umlaut as text, so the event is sent with "ü" set explicitly.
    QTest::sendKeyEvent(QTest::Click, v, Qt::Key_Udiaeresis, QStringLiteral("ü"), Qt::NoModifier);
    EXPECT_EQ(flur["IDFlur"].asString(), "F08");

    // While editing is on, typing edits instead of searching.
    g.setEditable(true);
    EXPECT_TRUE(g.model()->flags(g.model()->index(0, g.columnIndex("IDFlur"))) & Qt::ItemIsEditable);
    v->setCurrentIndex(g.model()->index(5, g.columnIndex("Gemarkung")));
    // With editing on, the key goes to an editor, so the search text stays empty.
    QTest::keyClick(v, 'o');
    EXPECT_EQ(g.searchText(), "");
}

TEST_F(Grid, TypedSearchTextIsShownWhileActive)
{
    ParcelView pv(conn, 1000);
    DataGrid& g = pv.g;
    // Records every change of the search text for the checks after the steps.
    QSignalSpy said(&g, &DataGrid::searchTextChanged);
    QTreeView* v = g.view();
    v->setFocus();
    v->setCurrentIndex(g.model()->index(0, g.columnIndex("Gemarkung")));
    // The label is found by its object name and starts hidden.
    auto* label = g.findChild<QLabel*>("SearchText");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isVisible());

    struct Step {
        const char* name;
        std::function<void()> keys;
        const char* shown; // nullptr: nothing shown
    };
    const Step steps[] = {
        {"typing shows the text", [&] { QTest::keyClicks(v, "ob"); }, "Suche: ob"},
        {"a refused letter leaves it", [&] { QTest::keyClick(v, 'x'); }, "Suche: ob"},
        {"backspace shortens it", [&] { QTest::keyClick(v, Qt::Key_Backspace); }, "Suche: o"},
        {"Escape ends the search", [&] { QTest::keyClick(v, Qt::Key_Escape); }, nullptr},
        {"moving to another row ends it", [&] {
             // Typing "u" starts a search, and moving down a row ends it.
             QTest::keyClick(v, 'u');
             QTest::keyClick(v, Qt::Key_Down);
         }, nullptr},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        st.keys();
        EXPECT_EQ(label->isVisible(), st.shown != nullptr);
        if (st.shown) {
            EXPECT_EQ(label->text(), st.shown);
            EXPECT_TRUE(g.rect().contains(label->geometry())) << "inside the grid";
        }
    }
    // The emissions in order are "o", "ob", "o", "", "u", "". The refused letter sends nothing.
    ASSERT_GE(said.size(), 5);
    EXPECT_EQ(said.first().at(0).toString(), "o");
    EXPECT_EQ(said.last().at(0).toString(), "");
}

TEST_F(Grid, EscapeDropsAPendingInsertOrEdit)
{
    ui::ScriptedDialogs dlg;
    struct Case {
        const char* name;
        std::function<void(Table&)> begin;
        const char* currentAfter; // IDFlur of the current row after Escape
    };
    // Each case starts a change through the dataset on row 2 (F03). Escape must cancel it, not
    // post it.
    const Case cases[] = {
        {"insert", [](Table& t) { t.append(); t["IDFlur"].setAsString("F50"); }, "F03"},
        {"edit", [](Table& t) { t.edit(); t["Gemarkung"].setAsString("Geändert"); }, "F03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParcelView pv(conn, 1000);
        Table& flur = pv.flur;
        DataGrid& g = pv.g;
        g.setCurrentRow(2);
        c.begin(flur);
        g.view()->setFocus();
        QTest::keyClick(g.view(), Qt::Key_Escape);
        EXPECT_EQ(flur.state(), DatasetState::Browse);
        EXPECT_EQ(flur["IDFlur"].asString(), c.currentAfter);
        // F03's district is back to Oberau, whichever change was started.
        EXPECT_EQ(flur["Gemarkung"].asString(), "Oberau");
        settle();
        EXPECT_EQ(g.rowCount(), 10) << "nothing written";
        // Also while the grid edits in place.
        g.setEditable(true);
        c.begin(flur);
        QTest::keyClick(g.view(), Qt::Key_Escape);
        EXPECT_EQ(flur.state(), DatasetState::Browse);
    }
}

TEST_F(Grid, GroupedSearchOpensTheGroup)
{
    Table flur(&conn, "Flur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.setDataSource(&ds);
    // Grouped before any refresh. The search below has no current cell to start from.
    g.groupBy("IDJagd");
    g.view()->setCurrentIndex(QModelIndex());
    ASSERT_TRUE(g.incrementalSearch("F07"));
    EXPECT_EQ(flur["IDFlur"].asString(), "F07");
    // The row that is found lies in a closed group, and the group is opened.
    EXPECT_TRUE(g.view()->isExpanded(g.view()->currentIndex().parent()));
    EXPECT_FALSE(g.incrementalSearch("Q"));
}

TEST_F(Grid, EditingIsOffByDefaultAndPostsThroughTheDataset)
{
    ui::ScriptedDialogs dlg;
    ParcelView view(conn);
    auto& [flur, ds, g] = view;
    g.refresh();
    QAbstractItemModel* m = g.model();
    const int area = g.columnIndex("FlurGroesse");
    // A read-only grid refuses setData as well as the editable flag.
    EXPECT_FALSE(m->flags(m->index(2, area)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m->setData(m->index(2, area), "5"));

    g.setEditable(true);
    ASSERT_TRUE(m->flags(m->index(2, area)) & Qt::ItemIsEditable);
    // The edit value is the plain number, not the formatted "1.000 qm".
    EXPECT_EQ(m->index(2, area).data(Qt::EditRole).toString(), "1000");
    // Input is read in German notation: "1.234,5" is 1234.5. The second cursor confirms it reached
    // the table.
    ASSERT_TRUE(m->setData(m->index(2, area), "1.234,5"));
    Table check(&conn, "Flur");
    check.setIndexFieldNames("IDFlur");
    check.open();
    ASSERT_TRUE(check.findKey("F03"));
    EXPECT_DOUBLE_EQ(check["FlurGroesse"].asFloat(), 1234.5);
    settle();
    // The shown text rounds 1234.5 to 1.235 under the no-decimals format.
    EXPECT_EQ(g.cellText(2, "FlurGroesse"), "1.235 qm");

    // Bad input: a German message, nothing stored, the dataset back in browse state.
    EXPECT_FALSE(m->setData(m->index(2, area), "zwölf"));
    EXPECT_EQ(dlg.last(), "„zwölf“ ist keine gültige Zahl.");
    EXPECT_FALSE(flur.isEditing());
    EXPECT_FALSE(m->setData(m->index(2, g.columnIndex("ALBDatum")), "31.02.2012"));
    EXPECT_EQ(dlg.last(), "„31.02.2012“ ist kein gültiges Datum.");
    EXPECT_FALSE(m->setData(m->index(2, g.columnIndex("PreisGesamt")), "abc"));

    // "12,34" becomes 1234 cents. The check state is stored as "J". A lookup column takes the key
    // itself.
    ASSERT_TRUE(m->setData(m->index(2, g.columnIndex("PreisGesamt")), "12,34"));
    ASSERT_TRUE(m->setData(m->index(2, g.columnIndex("Markiert")), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(m->setData(m->index(2, g.columnIndex("IDBesitzer")), "B2"));
    check.refresh();
    EXPECT_EQ(check["PreisGesamt"].asMoney(), Money::fromCents(1234));
    EXPECT_EQ(check["Markiert"].asString(), "J");
    EXPECT_EQ(check["IDBesitzer"].asString(), "B2");

    // A validator that refuses: its message, the old value stays.
    flur["FlurGroesse"].onValidate = [](Field& f) {
        if (f.asFloat() < 0)
            throw Error(ErrorCode::BadValue, "Die Fläche darf nicht negativ sein.");
    };
    EXPECT_FALSE(m->setData(m->index(2, area), "-1"));
    EXPECT_EQ(dlg.last(), "Die Fläche darf nicht negativ sein.");
    check.refresh();
    EXPECT_DOUBLE_EQ(check["FlurGroesse"].asFloat(), 1234.5);
    EXPECT_FALSE(flur.isEditing());

    // A click in the middle of a check box cell toggles it; read-only grids ignore clicks.
    g.resize(1200, 500);
    g.show();
    settle();
    // Row 4 is F05, which starts as "N".
    const QModelIndex mark = m->index(4, g.columnIndex("Markiert"));
    g.view()->scrollTo(mark);
    const QPoint centre = g.view()->visualRect(mark).center();
    QTest::mouseClick(g.view()->viewport(), Qt::LeftButton, {}, centre);
    settle();
    check.setIndexFieldNames("IDFlur");
    ASSERT_TRUE(check.findKey("F05"));
    EXPECT_EQ(check["Markiert"].asString(), "J");

    g.setEditable(false);
    EXPECT_FALSE(m->flags(m->index(2, area)) & Qt::ItemIsEditable);
    // The same cell clicked again with editing off leaves F05 at "J".
    QTest::mouseClick(g.view()->viewport(), Qt::LeftButton, {}, g.view()->visualRect(m->index(4, g.columnIndex("Markiert"))).center());
    settle();
    check.refresh();
    EXPECT_EQ(check["Markiert"].asString(), "J");
}

TEST_F(Grid, LiveValuesOfTheRowBeingEdited)
{
    ParcelView view(conn);
    auto& [flur, ds, g] = view;
    g.refresh();
    // The change is not posted. The grid shows it anyway, and cancel brings back the stored text.
    flur.edit();
    flur["Gemarkung"].setAsString("Neudorf");
    EXPECT_EQ(g.cellText(0, "Gemarkung"), "Neudorf") << "an editor bound to the source shows in the grid at once";
    flur.cancel();
    EXPECT_EQ(g.cellText(0, "Gemarkung"), "Oberdorf");
}

TEST_F(Grid, SeveralRowsCanBeSelected)
{
    ParcelView view(conn);
    auto& [flur, ds, g] = view;
    g.refresh();
    g.setCurrentRow(4);
    // In single selection the current row is the selection.
    EXPECT_EQ(g.selectedBookmarks(), QList<qint64>{g.bookmarkAt(4)});
    g.setMultiSelect(true);
    auto* sel = g.view()->selectionModel();
    sel->select(g.model()->index(7, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(g.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Bookmarks come in row order (1, 4, 7), not in the order the rows were selected. Row 4 stays
    // selected.
    EXPECT_EQ(g.selectedBookmarks(), (QList<qint64>{g.bookmarkAt(1), g.bookmarkAt(4), g.bookmarkAt(7)}));
    g.selectAll();
    EXPECT_EQ(g.selectedBookmarks().size(), 10);
    g.groupBy("IDJagd");
    g.selectAll();
    // Grouped, selecting all still gives all ten data rows, including those in closed groups.
    EXPECT_EQ(g.selectedBookmarks().size(), 10) << "rows in closed groups too";
}

TEST_F(Grid, LayoutFileKeepsOrderWidthsVisibilitySortingAndGrouping)
{
    Table flur(&conn, "Flur");
    flur.open();
    DataSource ds(&flur);
    const QString file = dir.filePath("GridFlur.ini");
    QStringList designed;
    {
        DataGrid g;
        parcelColumns(g);
        g.setDataSource(&ds);
        g.refresh();
        designed = g.columnOrder();
        QSignalSpy moved(&g, &DataGrid::columnMoved), resized(&g, &DataGrid::columnResized);
        QHeaderView* h = g.view()->header();
        // Header moves and resizes count as the user's changes, and each gives one signal.
        h->moveSection(h->visualIndex(g.columnIndex("Gemarkung")), 0);
        EXPECT_EQ(moved.count(), 1);
        h->resizeSection(g.columnIndex("IDFlur"), 155);
        EXPECT_EQ(resized.count(), 1);
        g.setColumnVisible("ALBDatum", false);
        g.sortBy("FlurGroesse", Qt::DescendingOrder);
        g.groupBy("IDJagd");
        ASSERT_TRUE(g.saveLayout(file));
    }
    DataGrid g;
    parcelColumns(g);
    g.setDataSource(&ds);
    QSignalSpy moved(&g, &DataGrid::columnMoved), resized(&g, &DataGrid::columnResized);
    // A missing file returns false and leaves the designed layout.
    EXPECT_FALSE(g.restoreLayout(dir.filePath("fehlt.ini")));
    EXPECT_EQ(g.columnOrder(), designed) << "a missing file leaves the designed layout";
    ASSERT_TRUE(g.restoreLayout(file));
    EXPECT_EQ(g.columnOrder().first(), "Gemarkung");
    EXPECT_EQ(g.column(g.columnIndex("IDFlur")).width, 155);
    // The width reaches both the column setting and the shown header section.
    EXPECT_EQ(g.view()->header()->sectionSize(g.columnIndex("IDFlur")), 155);
    EXPECT_FALSE(g.column(g.columnIndex("ALBDatum")).visible);
    EXPECT_TRUE(g.view()->header()->isSectionHidden(g.columnIndex("ALBDatum")));
    EXPECT_FALSE(g.visibleColumns().contains("ALBDatum"));
    ASSERT_EQ(g.sorting().size(), 1);
    EXPECT_EQ(g.sorting()[0], qMakePair(QString("FlurGroesse"), Qt::DescendingOrder));
    EXPECT_EQ(g.groupedFields(), QStringList{"IDJagd"});
    // Grouping by cooperative is restored, so the model has three group rows.
    EXPECT_EQ(g.model()->rowCount(), 3);
    // Restoring sends neither a move nor a resize signal.
    EXPECT_EQ(moved.count() + resized.count(), 0) << "restoring is no change by the user";

    // A grid with a column more than the file knows keeps it, at the end.
    DataGrid wider;
    parcelColumns(wider);
    wider.addColumn(GridColumn("Zaehler"));
    ASSERT_TRUE(wider.restoreLayout(file));
    EXPECT_EQ(wider.columnOrder().last(), "Zaehler");

    // A damaged file changes nothing.
    QFile bad(dir.filePath("kaputt.ini"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // A file with stray bytes before a layout section. restoreLayout rejects it as a whole and
    // changes nothing.
    bad.write("\x01\x02 kein Layout \n[Layout]\nVersion=7\n");
    bad.close();
    DataGrid other;
    parcelColumns(other);
    EXPECT_FALSE(other.restoreLayout(bad.fileName()));
    EXPECT_EQ(other.columnOrder(), designed);
}

TEST_F(Grid, DroppingAHeaderOnTheGroupByBoxGroups)
{
    Table flur(&conn, "Flur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g, other;
    parcelColumns(g);
    g.setDataSource(&ds);
    g.resize(1000, 500);
    g.show();
    settle();
    // The first item of the grid's layout is the group-by box.
    QWidget* box = g.layout()->itemAt(0)->widget();
    ASSERT_TRUE(box->acceptDrops());
    // The payload names the source grid by its address, then the field after a newline. A drop
    // needs an accepted drag-enter first, so a refused enter returns false without dropping.
    auto drop = [](QWidget* target, const char* mime, const DataGrid* from, const QString& field) {
        QMimeData data;
        data.setData(mime, QByteArray::number(quintptr(from)) + '\n' + field.toUtf8());
        const QPoint at(target->width() / 2, target->height() / 2);
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropEv(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropEv);
        return true;
    };
    // The enter is refused when the column comes from another grid.
    EXPECT_FALSE(drop(box, "application/x-hegemark-grid-column", &other, "Gemarkung")) << "a column of another grid";
    EXPECT_TRUE(g.groupedFields().isEmpty());
    EXPECT_TRUE(drop(box, "application/x-hegemark-grid-column", &g, "Gemarkung"));
    EXPECT_EQ(g.groupedFields(), QStringList{"Gemarkung"});
    // Grouping by district gives five group rows: Au, Mitte, Oberau, Oberdorf, Unterdorf.
    EXPECT_EQ(g.model()->rowCount(), 5);
    // Dragged back from the box onto the header: no longer grouped.
    EXPECT_TRUE(drop(g.view()->header()->viewport(), "application/x-hegemark-grid-group", &g, "Gemarkung"));
    EXPECT_TRUE(g.groupedFields().isEmpty());
    EXPECT_EQ(g.model()->rowCount(), 10);
}

TEST_F(Grid, ColumnMenuSortsGroupsHidesAndFits)
{
    Table flur(&conn, "Flur");
    flur.setIndexFieldNames("IDFlur");
    flur.open();
    DataSource ds(&flur);
    // Each case triggers one menu action on a fresh grid and checks its effect.
    struct Case {
        const char* name;
        const char* field;   // column whose header was clicked
        const char* action;
        std::function<void(DataGrid&)> check;
    };
    const Case cases[] = {
        {"sort ascending", "Gemarkung", "SortAscending", [](DataGrid& g) {
             ASSERT_EQ(g.sorting().size(), 1);
             EXPECT_EQ(g.sorting()[0], qMakePair(QString("Gemarkung"), Qt::AscendingOrder));
             EXPECT_EQ(g.cellText(0, "Gemarkung"), "Au");
         }},
        {"sort descending", "FlurGroesse", "SortDescending", [](DataGrid& g) {
             EXPECT_EQ(g.sorting()[0], qMakePair(QString("FlurGroesse"), Qt::DescendingOrder));
             // F01 has the largest area, 12345.
             EXPECT_EQ(g.cellText(0, "IDFlur"), "F01");
         }},
        {"group by the column", "IDJagd", "GroupByColumn", [](DataGrid& g) {
             EXPECT_EQ(g.groupedFields(), QStringList{"IDJagd"});
             // The menu item is a checkable toggle: the same action on the grouped column ungroups
             // it.
             EXPECT_EQ(g.model()->rowCount(), 3);
             // The same item on a grouped column ungroups it.
             std::unique_ptr<QMenu> again(g.createColumnMenu("IDJagd"));
             auto* a = again->findChild<QAction*>("GroupByColumn");
             EXPECT_TRUE(a->isChecked());
             a->trigger();
             EXPECT_TRUE(g.groupedFields().isEmpty());
         }},
        {"hide the group-by box", "IDFlur", "ShowGroupByBox", [](DataGrid& g) {
             // ShowGroupByBox toggles the box. It is checked while the box shows.
             EXPECT_FALSE(g.layout()->itemAt(0)->widget()->isVisible());
             std::unique_ptr<QMenu> again(g.createColumnMenu("IDFlur"));
             EXPECT_FALSE(again->findChild<QAction*>("ShowGroupByBox")->isChecked());
             again->findChild<QAction*>("ShowGroupByBox")->trigger();
             EXPECT_TRUE(g.layout()->itemAt(0)->widget()->isVisible());
         }},
        {"remove the column", "Gemarkung", "RemoveColumn", [](DataGrid& g) {
             EXPECT_FALSE(g.visibleColumns().contains("Gemarkung"));
             // The column is hidden, not removed: it keeps its index and only its header section
             // is hidden.
             EXPECT_TRUE(g.view()->header()->isSectionHidden(g.columnIndex("Gemarkung")));
         }},
        {"best fit", "IDJagd", "BestFit", [](DataGrid& g) {
             const int w = g.column(g.columnIndex("IDJagd")).width;
             const QFontMetrics fm(g.view()->font());
             // The best fit is wider than the longest shown name and narrower than the designed
             // width.
             EXPECT_GT(w, fm.horizontalAdvance("Nordheim"));
             EXPECT_LT(w, 120) << "narrower than the designed 25 characters";
         }},
        {"best fit of all columns", "IDJagd", "BestFitAll", [](DataGrid& g) {
             EXPECT_LT(g.column(g.columnIndex("IDFlur")).width, 100);
             EXPECT_LT(g.column(g.columnIndex("Gemarkung")).width, 150);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataGrid g;
        parcelColumns(g);
        g.setDataSource(&ds);
        g.resize(1400, 500);
        g.show();
        g.refresh();
        QSignalSpy moved(&g, &DataGrid::columnMoved), resized(&g, &DataGrid::columnResized);
        std::unique_ptr<QMenu> menu(g.createColumnMenu(c.field));
        QAction* a = menu->findChild<QAction*>(c.action);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text().isEmpty());
        // Spies are made before triggering, so that only this action's signals are counted.
        a->trigger();
        settle();
        c.check(g);
        if (QString(c.action) == "RemoveColumn")
            EXPECT_EQ(moved.size(), 1) << "the owner stores the layout";
        if (QString(c.action).startsWith("BestFit"))
            EXPECT_GE(resized.size(), 1) << "the owner stores the layout";
    }

    // Off by default; a right click on the header opens nothing then.
    DataGrid g;
    EXPECT_FALSE(g.isColumnMenuEnabled());
    g.setColumnMenuEnabled(true);
    EXPECT_TRUE(g.isColumnMenuEnabled());
}

TEST_F(Grid, ColumnChooserHidesAndShowsColumns)
{
    Table flur(&conn, "Flur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.setDataSource(&ds);
    g.refresh();
    std::unique_ptr<QMenu> menu(g.createColumnMenu("IDFlur"));
    menu->findChild<QAction*>("ColumnChooser")->trigger();
    // The chooser opens without blocking, so the test can check it while it is open.
    QDialog* chooser = g.columnChooser();
    ASSERT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->windowTitle(), "Spaltenauswahl");
    auto* list = chooser->findChild<QListWidget*>("Spalten");
    ASSERT_NE(list, nullptr);
    // One list entry per column, hidden ones included.
    ASSERT_EQ(list->count(), g.columnCount());
    auto item = [&](const QString& caption) -> QListWidgetItem* {
        const auto found = list->findItems(caption, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    };
    ASSERT_NE(item("Eigentümer"), nullptr) << "columns by their captions";
    item("Eigentümer")->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(g.visibleColumns().contains("IDBesitzer"));
    item("Eigentümer")->setCheckState(Qt::Checked);
    EXPECT_TRUE(g.visibleColumns().contains("IDBesitzer"));
    // A column removed through the menu shows unchecked in the open chooser.
    g.setColumnVisible("Gemarkung", false);
    // Visibility changed elsewhere shows up in the open chooser.
    EXPECT_EQ(item("Gemarkung")->checkState(), Qt::Unchecked);
    item("Gemarkung")->setCheckState(Qt::Checked);
    EXPECT_TRUE(g.visibleColumns().contains("Gemarkung"));
    // The last shown column is kept.
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Unchecked);
    // Unchecking every entry still leaves one column shown.
    EXPECT_EQ(g.visibleColumns().size(), 1);
    EXPECT_EQ(g.columnChooser(), chooser) << "one chooser per grid";
}

// A parcel whose district name holds quotes and a star, and whose cooperative has no list entry.
void addOddParcel(Connection& conn)
{
    // F11 has no district list text, and J9 has no Jagd row, so its cooperative shows empty.
    Table f(&conn, "Flur");
    f.open();
    f.append();
    f["IDFlur"].setAsString("F11");
    f["IDJagd"].setAsString("J9");
    f["Gemarkung"].setAsString("Dorf \"Nord\" *");
    f["FlurGroesse"].setAsFloat(5000);
    f.post();
}

QStringList walk(Dataset& ds)
{
    // Runs the dataset's own cursor from first to end, so it sees the dataset's filter, not only
    // the grid's. It leaves the cursor at the end.
    QStringList out;
    for (ds.first(); !ds.eof(); ds.next())
        out << ds["IDFlur"].asString();
    return out;
}

// A filter with only its first condition set. The value is compared, and the text is what the
// filter description shows.
ui::GridColumnFilter condition(ui::FilterOp op, const QVariant& value, const QString& text)
{
    ui::GridColumnFilter f;
    f.first = {op, value, text};
    return f;
}

// Both conditions, joined by "oder" when orJoin is set and by "und" otherwise.
ui::GridColumnFilter twoConditions(ui::FilterOp op1, const QVariant& v1, const QString& t1, bool orJoin, ui::FilterOp op2,
                                   const QVariant& v2, const QString& t2)
{
    ui::GridColumnFilter f = condition(op1, v1, t1);
    f.hasSecond = true;
    f.orJoin = orJoin;
    f.second = {op2, v2, t2};
    return f;
}

TEST_F(Grid, ColumnFilterIsTheDatasetsFilter)
{
    using ui::FilterOp;
    // F11 gives the quote, star and no-list-entry cases a row to match or miss.
    addOddParcel(conn);
    struct Case {
        const char* name;
        std::function<void(DataGrid&)> set;
        QStringList rows;
        const char* words;
    };
    const Case cases[] = {
        {"a value from the list", [](DataGrid& g) { g.setColumnFilterValue("Gemarkung", "Oberdorf"); },
         {"F01", "F05"}, "Gemarkung = „Oberdorf“"},
        {"not equal", [](DataGrid& g) { g.setColumnFilter("Gemarkung", condition(FilterOp::NotEqual, "Oberdorf", "Oberdorf")); },
         {"F02", "F03", "F04", "F06", "F07", "F08", "F09", "F10", "F11"}, "Gemarkung <> „Oberdorf“"},
        {"less, a number", [](DataGrid& g) { g.setColumnFilter("FlurGroesse", condition(FilterOp::Less, 500.0, "500")); },
         {"F04", "F06", "F07"}, "FlurGroesse < 500"},
        {"greater, money", [](DataGrid& g) {
             // The money value is raw Money units, a hundred per cent, as the export test shows
             // with 123456 cents giving 12345600. The text is the user's "100,00".
             g.setColumnFilter("PreisGesamt", condition(FilterOp::Greater, qint64(1000000), "100,00"));
         }, {"F01", "F05", "F08"}, "Pachtpreis > 100,00"},
        {"begins with, whatever the case", [](DataGrid& g) {
             g.setColumnFilter("Gemarkung", condition(FilterOp::BeginsWith, "ober", "ober"));
         }, {"F01", "F03", "F05", "F08"}, "Gemarkung beginnt mit „ober“"},
        {"contains", [](DataGrid& g) { g.setColumnFilter("Gemarkung", condition(FilterOp::Contains, "DORF", "DORF")); },
         {"F01", "F02", "F05", "F07", "F11"}, "Gemarkung enthält „DORF“"},
        {"quotes and a star are plain text", [](DataGrid& g) {
             g.setColumnFilter("Gemarkung", condition(FilterOp::Equal, "Dorf \"Nord\" *", "Dorf \"Nord\" *"));
         }, {"F11"}, "Gemarkung = „Dorf \"Nord\" *“"},
        {"a star is no pattern", [](DataGrid& g) { g.setColumnFilter("Gemarkung", condition(FilterOp::Equal, "Ober*", "Ober*")); },
         {}, "Gemarkung = „Ober*“"},
        {"two conditions, or", [](DataGrid& g) {
             g.setColumnFilter("Gemarkung", twoConditions(FilterOp::Equal, "Au", "Au", true, FilterOp::Equal, "Mitte", "Mitte"));
         }, {"F04", "F06", "F09", "F10"}, "(Gemarkung = „Au“ oder Gemarkung = „Mitte“)"},
        {"two conditions, and", [](DataGrid& g) {
             g.setColumnFilter("FlurGroesse", twoConditions(FilterOp::Greater, 100.0, "100", false, FilterOp::Less, 1000.0, "1.000"));
         }, {"F02", "F04", "F09"}, "(FlurGroesse > 100 und FlurGroesse < 1.000)"},
        {"a list column by its text", [](DataGrid& g) {
             g.setColumnFilter("IDBesitzer", condition(FilterOp::Contains, "müller", "müller"));
         }, {"F03", "F07", "F08"}, "Eigentümer enthält „müller“"},
        {"a list column, not equal: keys without entry pass", [](DataGrid& g) {
             // F11's J9 has no Jagd name, and such keys pass a not-equal filter.
             g.setColumnFilter("IDJagd", condition(FilterOp::NotEqual, "Nordheim", "Nordheim"));
         }, {"F03", "F05", "F06", "F07", "F09", "F11"}, "Jagd <> „Nordheim“"},
        {"a value of the list column", [](DataGrid& g) { g.setColumnFilterValue("IDJagd", "Zell"); },
         {"F05", "F07", "F09"}, "Jagd = „Zell“"},
        {"two columns", [](DataGrid& g) {
             g.setColumnFilter("Gemarkung", condition(FilterOp::BeginsWith, "Ober", "Ober"));
             g.setColumnFilterValue("Jagdbar", true);
         }, {"F01", "F03"}, "Gemarkung beginnt mit „Ober“ und Jagdbar = Ja"},
    };
    // Every case runs once on a table and once on a query with the same order.
    for (const char* kind : {"table", "query"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind) + ": " + c.name);
            std::unique_ptr<Dataset> ds;
            if (QString(kind) == "table") {
                auto t = std::make_unique<Table>(&conn, "Flur");
                t->setIndexFieldNames("IDFlur");
                ds = std::move(t);
            } else {
                auto q = std::make_unique<Query>(&conn);
                q->setSql("SELECT * FROM Flur ORDER BY IDFlur");
                ds = std::move(q);
            }
            ds->open();
            DataSource source(ds.get());
            DataGrid g;
            parcelColumns(g);
            g.setDataSource(&source);
            g.refresh();
            QSignalSpy changed(&g, &DataGrid::filterChanged);
            c.set(g);
            EXPECT_GE(changed.size(), 1);
            EXPECT_EQ(column(g, "IDFlur"), c.rows);
            // The dataset itself is filtered, so walking it and counting its records give the
            // grid's rows.
            EXPECT_EQ(walk(*ds), c.rows) << "a command walking the dataset sees what the grid shows";
            EXPECT_EQ(ds->recordCount(), c.rows.size());
            EXPECT_EQ(g.filterText(), QString::fromUtf8(c.words));
            auto* bar = g.findChild<QWidget*>("Filterleiste");
            ASSERT_NE(bar, nullptr);
            EXPECT_FALSE(bar->isHidden());
            // The bar's button clears it.
            g.findChild<QToolButton*>("FilterAufheben")->click();
            EXPECT_TRUE(bar->isHidden());
            EXPECT_TRUE(g.filteredColumns().isEmpty());
            EXPECT_EQ(g.rowCount(), 11);
            EXPECT_EQ(walk(*ds).size(), 11);
        }
    }
}

TEST_F(Grid, FilterDropDownOffersTheValuesAndACustomFilter)
{
    ui::ScriptedDialogs dlg;
    addOddParcel(conn);
    ParcelView pv(conn, 1200);
    DataGrid& g = pv.g;
    // The first two entries are fixed: show all, and open the custom dialog.
    const QStringList head{"(Alle)", "(Benutzerdefiniert…)"};
    EXPECT_EQ(g.filterChoices("Gemarkung"), (head + QStringList{"Au", "Dorf \"Nord\" *", "Mitte", "Oberau", "Oberdorf", "Unterdorf"}));
    EXPECT_EQ(g.filterChoices("IDJagd"), (head + QStringList{"Ahlen", "Nordheim", "Zell"})) << "lists by their texts";
    // Numbers sort by value and use the column format. Zero would show as " qm", so it is listed
    // as "0".
    EXPECT_EQ(g.filterChoices("FlurGroesse").mid(2, 4), (QStringList{"0", "77 qm", "251 qm", "500 qm"}))
        << "numbers in their order and format; zero, which the format shows as nothing, by its number";

    // A click on a header's filter button opens the drop-down; picking a value filters.
    g.setColumnFilterValue("Gemarkung", "Oberdorf");
    // 2 fixed entries plus 6 districts. The column's own filter does not narrow its list.
    EXPECT_EQ(g.filterChoices("Gemarkung").size(), 8) << "the column's own filter does not narrow its list";
    g.clearFilter();
    auto* popup = qobject_cast<ui::GridFilterPopup*>(g.showFilterDropDown("IDJagd"));
    ASSERT_NE(popup, nullptr);
    QListView* list = popup->list();
    // Index 3: after the two fixed entries comes Ahlen, then Nordheim.
    list->setCurrentIndex(list->model()->index(3, 0)); // "Nordheim"
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(column(g, "IDFlur"), (QStringList{"F01", "F02", "F04", "F08", "F10"}));
    EXPECT_EQ(g.filterText(), "Jagd = „Nordheim“");
    // "(Alle)" ends it.
    popup = qobject_cast<ui::GridFilterPopup*>(g.showFilterDropDown("IDJagd"));
    list = popup->list();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(g.rowCount(), 11);

    // "(Benutzerdefiniert…)": two conditions in a dialog; a value that is no number is refused.
    struct Step {
        const char* name;
        int op0;
        QString value0;
        bool orJoin;
        int op1;
        QString value1;
        QStringList rows;       // empty with ERROR: the dialog stays
        const char* error;
    };
    // The first step keeps areas between the two values (F02, F03, F08, F09, F10). The second
    // keeps those below 100 or above 4500 (F01, F06, F07, F11).
    const Step steps[] = {
        {"picked from the list (shown with its unit)", 3, "251 qm", false, 2, "4.000 qm", {"F02", "F03", "F08", "F09", "F10"}, nullptr},
        {"typed", 2, "100", true, 3, "4.500", {"F01", "F06", "F07", "F11"}, nullptr},
        {"no number", 0, "viel", false, 0, "", {}, "„viel“ ist keine gültige Zahl."},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        dlg.clear();
        bool seen = false;
        // The custom dialog runs modally and blocks, so a timer fills it in and accepts it from
        // inside its event loop.
        QTimer::singleShot(50, [&] {
            auto* d = qobject_cast<ui::GridFilterDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            seen = true;
            EXPECT_EQ(d->windowTitle(), "Benutzerdefinierter Filter");
            EXPECT_EQ(d->opBox(0)->count(), 6);
            d->opBox(0)->setCurrentIndex(st.op0);
            d->valueBox(0)->setCurrentText(st.value0);
            d->opBox(1)->setCurrentIndex(st.op1);
            d->valueBox(1)->setCurrentText(st.value1);
            d->setOrJoin(st.orJoin);
            d->accept();
            // A value that is not a number leaves the dialog open with a message. The test closes
            // it itself.
            if (st.error) {
                EXPECT_TRUE(d->isVisible());
                EXPECT_EQ(dlg.last(), QString::fromUtf8(st.error));
                d->reject();
            }
        });
        g.clearFilter();
        popup = qobject_cast<ui::GridFilterPopup*>(g.showFilterDropDown("FlurGroesse"));
        list = popup->list();
        // Index 1 is the custom filter entry.
        list->setCurrentIndex(list->model()->index(1, 0));
        QTest::keyClick(list, Qt::Key_Return);
        // Waits up to about a second for the timer to have handled the dialog.
        for (int i = 0; i < 50 && !seen; ++i)
            QTest::qWait(20);
        settle();
        EXPECT_TRUE(seen);
        if (!st.error)
            EXPECT_EQ(column(g, "IDFlur"), st.rows);
        else
            EXPECT_EQ(g.rowCount(), 11);
    }
    // The last step was refused after clearFilter, so no filter remains.
    EXPECT_EQ(g.filterText(), "");
}

TEST_F(Grid, ReadOnlyColumnsAndCheckBoxesThatToggleOnClick)
{
    ui::ScriptedDialogs dlg;
    Table flur(&conn, "Flur");
    flur.setIndexFieldNames("IDFlur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.setColumnReadOnly("Gemarkung", true);
    g.setDataSource(&ds);
    g.resize(1400, 500);
    g.show();
    g.refresh();
    QAbstractItemModel* m = g.model();
    const int gem = g.columnIndex("Gemarkung"), area = g.columnIndex("FlurGroesse"), mark = g.columnIndex("Markiert");
    g.setEditable(true);
    // Editing is on for the grid, but the read-only column stays closed to edits.
    EXPECT_FALSE(m->flags(m->index(0, gem)) & Qt::ItemIsEditable) << "read-only column";
    EXPECT_TRUE(m->flags(m->index(0, area)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m->setData(m->index(0, gem), "Neu"));
    g.setColumnReadOnly("Gemarkung", false);
    EXPECT_TRUE(m->flags(m->index(0, gem)) & Qt::ItemIsEditable);

    // One click anywhere in a check box cell toggles it and posts.
    g.view()->scrollTo(m->index(2, mark));
    const QRect cell = g.view()->visualRect(m->index(2, mark));
    ASSERT_TRUE(cell.isValid());
    // A click near the cell's left edge toggles F03 to "J" and posts it at once.
    QTest::mouseClick(g.view()->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 3, cell.center().y()));
    EXPECT_EQ(flur.state(), DatasetState::Browse);
    Table check(&conn, "Flur");
    check.setIndexFieldNames("IDFlur");
    check.open();
    ASSERT_TRUE(check.locate("IDFlur", "F03"));
    EXPECT_EQ(check["Markiert"].asString(), "J");
    // A click near the right edge toggles it back.
    QTest::mouseClick(g.view()->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 3, cell.center().y()));
    check.refresh();
    ASSERT_TRUE(check.locate("IDFlur", "F03"));
    EXPECT_EQ(check["Markiert"].asString(), "N");
    // Not while editing is off.
    g.setEditable(false);
    // With editing off, the click is ignored.
    QTest::mouseClick(g.view()->viewport(), Qt::LeftButton, {}, cell.center());
    check.refresh();
    ASSERT_TRUE(check.locate("IDFlur", "F03"));
    EXPECT_EQ(check["Markiert"].asString(), "N");
}

TEST_F(Grid, ExportRowsAreAllRowsWithDetailsUnderTheirRow)
{
    Table jagd(&conn, "Jagd");
    jagd.setIndexFieldNames("IDJagd");
    jagd.open();
    jagd.first();
    jagd.edit();
    // Only J1 gets a lease: 1.234,56, exported as the raw 12345600.
    jagd["Pachtgesamt"].setAsMoney(Money::fromCents(123456));
    jagd.post();
    Table flur(&conn, "Flur");
    flur.setIndexFieldNames("IDFlur");
    flur.open();
    DataSource jagdDs(&jagd), flurDs(&flur);
    DataGrid g;
    g.addColumn(GridColumn("IDJagd", "Nr."));
    g.addColumn(GridColumn("Name"));
    g.addColumn(GridColumn("Pachtgesamt", "Jagdpacht"));
    g.addFooterSum("Pachtgesamt", "Pacht: ###,###.##");
    g.addFooterCount("IDJagd", "Anzahl: ###,###");
    DataGrid* level = g.setDetail(&flurDs, "IDJagd", {}, "Zugeordnete Flurstücke");
    level->addColumn(GridColumn("IDFlur"));
    level->addColumn(GridColumn("IDBesitzer", "Eigentümer").withLookup({"Besitzer", "IDBesitzer", "NameLang"}));
    // The third argument hides the column, and the export leaves it out.
    level->addColumn(GridColumn("Gemarkung", {}, false));
    level->addColumn(GridColumn("FlurGroesse"));
    level->addColumn(GridColumn("Jagdbar"));
    level->addColumn(GridColumn("Markiert").asCheckBox("J", "N"));
    // Details export in the level's sort, by IDFlur descending.
    level->sortBy("IDFlur", Qt::DescendingOrder);
    g.setDataSource(&jagdDs);
    g.moveColumn("Name", 0);
    g.sortBy("Name");
    g.groupBy("IDJagd");
    g.refresh();
    // No group open, no detail expanded: the export still has every row.
    ui::GridRows rows(g);
    ASSERT_EQ(rows.levels().size(), 2u);
    QStringList captions, types;
    for (const auto& c : rows.levels()[0])
        captions << c.caption;
    EXPECT_EQ(captions, (QStringList{"Name", "Nr.", "Jagdpacht"})) << "visible columns in grid order";
    captions.clear();
    for (const auto& c : rows.levels()[1]) {
        captions << c.caption;
        types << QString::number(int(c.type));
    }
    EXPECT_EQ(captions, (QStringList{"IDFlur", "Eigentümer", "FlurGroesse", "Jagdbar", "Markiert"})) << "the hidden one left out";
    EXPECT_EQ(rows.levels()[1][1].type, db::FieldType::String) << "a list gives its text";
    EXPECT_EQ(rows.levels()[1][2].type, db::FieldType::Float);
    EXPECT_EQ(rows.levels()[1][3].type, db::FieldType::Boolean);
    EXPECT_EQ(rows.levels()[1][4].type, db::FieldType::String) << "a check box on text gives its text";

    QStringList out;
    std::vector<std::vector<QVariant>> footers;
    const int n = rows.feed(
        [&](int level, const std::vector<QVariant>& v) {
            QStringList cells;
            for (const QVariant& x : v)
                cells << (x.typeId() == QMetaType::QString ? "'" + x.toString() + "'" : x.toString());
            out << QString(level, ' ') + cells.join('|');
        },
        [&](const std::vector<QVariant>& t) { footers.push_back(t); });
    // feed returns the number of top-level rows it gave.
    EXPECT_EQ(n, 3);
    const QStringList expected{
        "'Nordheim'|'J1'|12345600", // grouped by the number first, then by name
        " 'F10'|'Albers, Bernd'|1200|true|'N'",
        " 'F08'|'Müller, Carl'|3000|false|'N'",
        " 'F04'|'Zander, Anna'|250.5|true|'N'",
        " 'F02'|'Albers, Bernd'|500|false|'J'",
        " 'F01'|'Zander, Anna'|12345|true|'N'",
        "'Ahlen'|'J2'|",
        " 'F06'|'Zander, Anna'|0|true|'N'",
        " 'F03'|'Müller, Carl'|1000|true|'N'",
        "'Zell'|'J3'|",
        " 'F09'|'Zander, Anna'|800|true|'N'",
        " 'F07'|'Müller, Carl'|77|true|'N'",
        " 'F05'|'Albers, Bernd'|4000|false|'N'",
    };
    EXPECT_EQ(out, expected);
    // One footer line. Its first cell is empty because Name, the first column, has no summary.
    ASSERT_EQ(footers.size(), 1u) << "footer sums last, one line per summary";
    EXPECT_EQ(footers[0][0], QVariant());
    EXPECT_EQ(footers[0][1].toString(), "Anzahl: 3");
    EXPECT_EQ(footers[0][2].toString(), "Pacht: 1.234,56");

    // A stopped feed says so.
    int told = 0;
    // The progress callback returns false on its second call. The feed then stops and returns −1.
    EXPECT_EQ(rows.feed([](int, const std::vector<QVariant>&) {}, [](const std::vector<QVariant>&) {},
                        [&](int, int) { return ++told < 2; }),
              -1);
    EXPECT_EQ(told, 2);
}

// An export writes the rows as they are when it runs, whoever changed them: the grid is read
// again where it is out of date, and rows changed after it was built are read by their key.
TEST_F(Grid, ExportRowsAreTheRowsAsTheyAreNow)
{
    // Shown and refreshed at 900 pixels wide, in IDFlur order.
    ParcelView v(conn, 900);
    // IDFlur, cooperative, owner and district of each row.
    auto feed = [](ui::GridRows& rows) {
        QStringList out;
        rows.feed(
            [&](int, const std::vector<QVariant>& x) {
                out << QStringList{x[0].toString(), x[1].toString(), x[2].toString(), x[3].toString()}.join('|');
            },
            [](const std::vector<QVariant>&) {});
        return out;
    };
    {
        ui::GridRows rows(v.g);
        EXPECT_EQ(feed(rows), (QStringList{"F01|Nordheim|Zander, Anna|Oberdorf", "F02|Nordheim|Albers, Bernd|Unterdorf",
                                           "F03|Ahlen|Müller, Carl|Oberau", "F04|Nordheim|Zander, Anna|Mitte",
                                           "F05|Zell|Albers, Bernd|Oberdorf", "F06|Ahlen|Zander, Anna|Au",
                                           "F07|Zell|Müller, Carl|Unterdorf", "F08|Nordheim|Müller, Carl|Oberau",
                                           "F09|Zell|Zander, Anna|Mitte", "F10|Nordheim|Albers, Bernd|Au"}));
    }

    // Changes not yet shown, by this program and by another one: a row gone, one added, one
    // moved to the front, a value and a list text changed.
    Table own(&conn, "Flur");
    own.open();
    ASSERT_TRUE(own.locate("IDFlur", "F10"));
    own.edit();
    own["Gemarkung"].setAsString("Neuhof");
    own.post();
    // A second connection to the same database changes rows without the grid's dataset being told.
    Connection other;
    other.open(dir.path());
    other.exec("DELETE FROM Flur WHERE IDFlur = 'F03'");
    other.exec("INSERT INTO Flur (IDFlur, IDJagd, IDBesitzer, Gemarkung) VALUES ('F045', 'J2', 'B3', 'Au')");
    other.exec("UPDATE Flur SET IDFlur = 'F00' WHERE IDFlur = 'F07'");
    other.exec("UPDATE Flur SET Gemarkung = 'Neudorf' WHERE IDFlur = 'F05'");
    other.exec("UPDATE Besitzer SET NameLang = 'Albers, Berta' WHERE IDBesitzer = 'B2'");
    // Made after the changes. It reads the grid afresh: F03 gone, F045 added, F07 now F00 at the
    // front, B2's new name, and both district edits.
    ui::GridRows rows(v.g);
    const QStringList now{"F00|Zell|Müller, Carl|Unterdorf", "F01|Nordheim|Zander, Anna|Oberdorf",
                          "F02|Nordheim|Albers, Berta|Unterdorf", "F04|Nordheim|Zander, Anna|Mitte",
                          "F045|Ahlen|Müller, Carl|Au", "F05|Zell|Albers, Berta|Neudorf", "F06|Ahlen|Zander, Anna|Au",
                          "F08|Nordheim|Müller, Carl|Oberau", "F09|Zell|Zander, Anna|Mitte", "F10|Nordheim|Albers, Berta|Neuhof"};
    EXPECT_EQ(feed(rows), now);
    EXPECT_EQ(column(v.g, "IDFlur"), (QStringList{"F00", "F01", "F02", "F04", "F045", "F05", "F06", "F08", "F09", "F10"}))
        << "the grid shows them too";

    // Changed once more between the grid's rows and their reading: the rows taken are those
    // the grid had, each as it is now; one added meanwhile is not among them.
    other.exec("INSERT INTO Flur (IDFlur, IDJagd, IDBesitzer, Gemarkung) VALUES ('F015', 'J1', 'B1', 'Au')");
    other.exec("DELETE FROM Flur WHERE IDFlur = 'F02'");
    other.exec("UPDATE Flur SET Gemarkung = 'Neuau' WHERE IDFlur = 'F09'");
    QStringList later = now;
    // now without F02. Index 7 is then F09, read again with its new district. F015 is not among
    // the rows.
    later.removeAt(2);
    later[7] = "F09|Zell|Zander, Anna|Neuau";
    EXPECT_EQ(feed(rows), later);
}

// For a writer that takes UTF-8 the texts come as their stored bytes: the same texts as
// QStrings give, and as QStrings where the bytes are no text that reads back unchanged.
TEST_F(Grid, ExportTextsAsStoredBytesAreTheTextsOfTheirRows)
{
    // Markup and line breaks, four-byte characters, a byte order mark (which a QString drops),
    // a cut sequence, a surrogate, an overlong form, a number stored in a text field, and
    // owners looked up by a key with an umlaut and by one that is no UTF-8.
    conn.exec("UPDATE Flur SET Gemarkung = 'a<b>&\"c\"' || char(13) || char(10) || 'Größe' WHERE IDFlur = 'F01'");
    conn.exec("UPDATE Flur SET Gemarkung = CAST(X'F09F988041' AS TEXT) WHERE IDFlur = 'F02'");
    conn.exec("UPDATE Flur SET Gemarkung = CAST(X'EFBBBF41' AS TEXT) WHERE IDFlur = 'F03'");
    conn.exec("UPDATE Flur SET Gemarkung = CAST(X'41C3' AS TEXT) WHERE IDFlur = 'F04'");
    conn.exec("UPDATE Flur SET Gemarkung = CAST(X'41EDA080' AS TEXT) WHERE IDFlur = 'F05'");
    conn.exec("UPDATE Flur SET Gemarkung = CAST(X'C0AF' AS TEXT) WHERE IDFlur = 'F06'");
    conn.exec("UPDATE Flur SET Gemarkung = 12345 WHERE IDFlur = 'F07'");
    conn.exec("UPDATE Flur SET Gemarkung = '' WHERE IDFlur = 'F08'");
    conn.exec("UPDATE Besitzer SET IDBesitzer = 'Bä', NameLang = 'Ä<' || char(10) || 'ß' WHERE IDBesitzer = 'B1'");
    conn.exec("UPDATE Flur SET IDBesitzer = 'Bä' WHERE IDBesitzer = 'B1'");
    conn.exec("UPDATE Besitzer SET IDBesitzer = CAST(X'42C3' AS TEXT) WHERE IDBesitzer = 'B2'");
    conn.exec("UPDATE Flur SET IDBesitzer = CAST(X'42C3' AS TEXT) WHERE IDBesitzer = 'B2'");
    conn.exec("UPDATE Flur SET IDBesitzer = 'fehlt' WHERE IDFlur = 'F09'");
    // Enough rows that the lists are read whole.
    conn.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
              "INSERT INTO Flur (IDFlur, IDJagd, IDBesitzer, Gemarkung) SELECT 'G' || i, 'J1', CASE i % 4 WHEN 0 "
              "THEN 'Bä' WHEN 1 THEN CAST(X'42C3' AS TEXT) WHEN 2 THEN 'fehlt' ELSE 'B3' END, 'Au' FROM n");
    // Ten parcels plus 600 G rows.
    ParcelView v(conn, 900);
    // The byte form a UTF-8 writer gets instead of a QString.
    const QMetaType utf8 = QMetaType::fromType<exporting::Utf8Text>();
    // Counts the cells that arrive as bytes and turns them back into text, so both modes can be
    // compared row for row.
    auto feed = [&](bool bytes, int* asBytes) {
        ui::GridRows rows(v.g);
        rows.setTextsAsUtf8(bytes);
        QStringList out;
        rows.feed(
            [&](int, const std::vector<QVariant>& x) {
                QStringList cells;
                for (const QVariant& c : x) {
                    if (c.metaType() == utf8) {
                        ++*asBytes;
                        const auto* t = static_cast<const exporting::Utf8Text*>(c.constData());
                        cells << "'" + QString::fromUtf8(t->data, t->size) + "'";
                    } else {
                        cells << (c.typeId() == QMetaType::QString ? "'" + c.toString() + "'" : c.toString());
                    }
                }
                out << cells.join('|');
            },
            [](const std::vector<QVariant>&) {});
        return out;
    };
    int none = 0, some = 0;
    const QStringList plain = feed(false, &none);
    // Both modes must give the same texts, and only the byte mode may use the byte form.
    const QStringList bytes = feed(true, &some);
    EXPECT_EQ(none, 0);
    EXPECT_GT(some, 20) << "most texts as bytes";
    EXPECT_EQ(bytes, plain);
    ASSERT_EQ(plain.size(), 610);
    // Rows sort by IDFlur as text: F01 to F10, then G1, G10, G100, G101, G102, G103. G10 has i mod
    // 4 = 2, so its owner is "fehlt", with no list text. G100 has 0 (Bä), and G103 has 3 (B3).
    EXPECT_TRUE(plain[11].startsWith("'G10'|'Nordheim'|''|'Au'|")) << plain[11].toStdString();
    EXPECT_TRUE(plain[15].startsWith("'G103'|'Nordheim'|'Müller, Carl'|'Au'|")) << plain[15].toStdString();
    EXPECT_TRUE(plain[12].startsWith("'G100'|'Nordheim'|'Ä<\nß'|'Au'|")) << plain[12].toStdString();
    EXPECT_TRUE(plain[0].startsWith("'F01'|'Nordheim'|'Ä<\nß'|'a<b>&\"c\"\r\nGröße'|")) << plain[0].toStdString();
    EXPECT_TRUE(plain[2].startsWith("'F03'|'Ahlen'|'Müller, Carl'|'A'|")) << "the mark dropped as before";
    // The F04 text reads back with the replacement character in both modes.
    EXPECT_TRUE(plain[3].contains("|'A\uFFFD'|")) << plain[3].toStdString();
    // A number stored in a text field comes out as its digits.
    EXPECT_TRUE(plain[6].contains("|'12345'|"));
    EXPECT_TRUE(plain[8].startsWith("'F09'|'Zell'|''|")) << "an owner not in the list has no text";
}

TEST_F(Grid, GroupByBoxTextForEveryGrid)
{
    DataGrid before;
    // The default also reaches a grid made before the call, as long as that grid has no text of
    // its own.
    DataGrid::setDefaultGroupByBoxText("Ziehen Sie einen Spaltenkopf hierher, um zu gruppieren !");
    DataGrid after;
    EXPECT_EQ(before.groupByBoxText(), "Ziehen Sie einen Spaltenkopf hierher, um zu gruppieren !");
    EXPECT_EQ(after.groupByBoxText(), "Ziehen Sie einen Spaltenkopf hierher, um zu gruppieren !");
    after.setGroupByBoxText("Andere");
    EXPECT_EQ(after.groupByBoxText(), "Andere");
    // Resetting the default keeps the text from reaching later tests.
    DataGrid::setDefaultGroupByBoxText(QString());
}

} // namespace

