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

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class Grid : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        conn.create(dir.path());
        conn.createTable(TableDef{"Jagd", {text("IDJagd", 10), text("Name", 50), money("Pachtgesamt")}, {index("JAGDNR", "IDJAGD")}});
        conn.createTable(TableDef{"Besitzer", {text("IDBesitzer", 10), text("NameLang", 100)}, {index("PRIMARY", "IDBESITZER", true)}});
        conn.createTable(TableDef{"Flur",
                                  {text("IDFlur", 10), text("IDJagd", 10), text("IDBesitzer", 10), text("Gemarkung", 20),
                                   flt("FlurGroesse"), money("PreisGesamt"), logical("Jagdbar"), date("ALBDatum"),
                                   text("Markiert", 1), autoinc("Zaehler")},
                                  {index("JAGDNR", "IDJAGD"), index("IDFLUR", "IDFLUR", true)}});
        conn.createTable(TableDef{"FlurBesitzer", {text("IDBesitzer", 10), text("IDFlur", 30), logical("Master")}, {index("IDBESITZER", "IDBESITZER")}});

        Table j(&conn, "Jagd"), b(&conn, "Besitzer"), f(&conn, "Flur"), fb(&conn, "FlurBesitzer");
        j.open();
        b.open();
        f.open();
        fb.open();
        for (auto [id, name] : {std::pair{"J1", "Nordheim"}, {"J2", "Ahlen"}, {"J3", "Zell"}}) {
            j.append();
            j["IDJagd"].setAsString(id);
            j["Name"].setAsString(name);
            j.post();
        }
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
            qint64 cents;
            bool huntable;
        };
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
            f["Markiert"].setAsString(QString(p.id) == "F02" ? "J" : "N");
            f.post();
            fb.append();
            fb["IDBesitzer"].setAsString(p.owner);
            fb["IDFlur"].setAsString(p.id);
            fb["Master"].setAsBoolean(true);
            fb.post();
        }
    }

    // A parcel grid as the main window builds one.
    void parcelColumns(DataGrid& g)
    {
        g.addColumn(GridColumn("IDFlur"));
        g.addColumn(GridColumn("IDJagd", "Jagd").withLookup({"Jagd", "IDJagd", "Name"}));
        g.addColumn(GridColumn("IDBesitzer", "Eigentümer").withLookup({"Besitzer", "IDBesitzer", "NameLang"}));
        g.addColumn(GridColumn("Gemarkung"));
        g.addColumn(GridColumn("FlurGroesse").withFormat("###,### qm"));
        g.addColumn(GridColumn("PreisGesamt", "Pachtpreis").withFormat("###,###.##"));
        g.addColumn(GridColumn("Jagdbar"));
        g.addColumn(GridColumn("ALBDatum"));
        g.addColumn(GridColumn("Markiert").asCheckBox("J", "N"));
    }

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
    flur.addLookupField("Eigentuemer", 60, {"IDBesitzer", "Besitzer", "IDBesitzer", "NameLang"});
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.addColumn(GridColumn("Eigentuemer", "Eigentümer (Feld)"));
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
    EXPECT_EQ(g.cellText(1, "PreisGesamt"), ",01");
    EXPECT_EQ(g.cellText(0, "ALBDatum"), "03.03.2005");
    EXPECT_EQ(g.cellText(0, "GibtEsNicht"), "");
    EXPECT_EQ(g.cellValue(0, "IDBesitzer").toString(), "B1") << "the stored key stays the value";

    QAbstractItemModel* m = g.model();
    const int jagdbar = g.columnIndex("Jagdbar"), markiert = g.columnIndex("Markiert");
    EXPECT_EQ(m->index(0, jagdbar).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(m->index(1, jagdbar).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(m->index(1, markiert).data(Qt::CheckStateRole).toInt(), Qt::Checked) << "text check box with J/N";
    EXPECT_EQ(m->index(0, markiert).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(m->headerData(g.columnIndex("IDBesitzer"), Qt::Horizontal).toString(), "Eigentümer");
    EXPECT_EQ(m->headerData(g.columnIndex("Gemarkung"), Qt::Horizontal).toString(), "Gemarkung");
    EXPECT_GT(g.column(g.columnIndex("Gemarkung")).width, 0) << "designed width from the field size";
    EXPECT_EQ(m->index(0, g.columnIndex("FlurGroesse")).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
}

TEST_F(Grid, CurrentRowIsTheDatasetsRowAndDetachingStopsFollowing)
{
    Table flur(&conn, "Flur");
    flur.setIndexFieldNames("IDFlur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.setDataSource(&ds);
    g.refresh();
    EXPECT_EQ(g.currentBookmark(), flur.bookmark());

    g.setCurrentRow(3);
    EXPECT_EQ(flur["IDFlur"].asString(), "F04") << "choosing a row positions the dataset";
    ASSERT_TRUE(flur.locate("IDFlur", "F07"));
    EXPECT_EQ(g.currentRow(), 6) << "moving the dataset moves the grid";
    EXPECT_EQ(g.cellText(g.currentRow(), "IDFlur"), "F07");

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
    QSignalSpy resets(g.model(), &QAbstractItemModel::modelReset);

    Table other(&conn, "Flur");
    other.open();
    other.append();
    other["IDFlur"].setAsString("F11");
    other.post();
    settle();
    EXPECT_EQ(g.rowCount(), 11) << "a post through another cursor of the table shows";
    const int perRefresh = resets.count();
    ASSERT_GT(perRefresh, 0);

    resets.clear();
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

    flur.setFilter("IDJagd=\"J3\"");
    flur.setFiltered(true);
    settle();
    EXPECT_EQ(g.rowCount(), 3);
    EXPECT_EQ(g.footerTexts("IDFlur"), QStringList{"Anzahl: 3"});
    flur.close();
    settle();
    EXPECT_EQ(g.rowCount(), 0);
    flur.open();
    settle();
    EXPECT_EQ(g.rowCount(), 3);
}

TEST_F(Grid, HeaderClicksSortAscendingThenDescending)
{
    Table flur(&conn, "Flur");
    flur.setIndexFieldNames("IDFlur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.setDataSource(&ds);
    g.resize(1200, 500);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    g.refresh();
    QHeaderView* h = g.view()->header();
    const int area = g.columnIndex("FlurGroesse");
    auto click = [&](Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(h->viewport(), Qt::LeftButton, mods, QPoint(h->sectionViewportPosition(area) + 10, h->height() / 2));
        settle();
    };
    click();
    EXPECT_EQ(g.cellText(0, "FlurGroesse"), " qm") << "zero shows no digits with ###";
    EXPECT_EQ(g.cellText(1, "FlurGroesse"), "77 qm");
    EXPECT_EQ(g.cellText(9, "FlurGroesse"), "12.345 qm");
    click();
    EXPECT_EQ(g.cellText(0, "FlurGroesse"), "12.345 qm");
    ASSERT_EQ(g.sorting().size(), 1);
    EXPECT_EQ(g.sorting()[0].second, Qt::DescendingOrder);
    click(Qt::ControlModifier);
    EXPECT_TRUE(g.sorting().isEmpty());
    EXPECT_EQ(g.cellText(0, "IDFlur"), "F01") << "back to the index order";

    // A list column sorts by the text it shows; ties keep the index order.
    g.sortBy("IDBesitzer");
    EXPECT_EQ(column(g, "IDBesitzer").mid(0, 4), (QStringList{"Albers, Bernd", "Albers, Bernd", "Albers, Bernd", "Müller, Carl"}));
    EXPECT_EQ(column(g, "IDFlur").mid(0, 3), (QStringList{"F02", "F05", "F10"}));
    g.sortBy("Gemarkung", Qt::DescendingOrder, true);
    EXPECT_EQ(column(g, "IDFlur").mid(0, 3), (QStringList{"F02", "F05", "F10"}));
    g.sortBy("Gemarkung", Qt::AscendingOrder);
    EXPECT_EQ(g.cellText(0, "Gemarkung"), "Au");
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
    g.addFooterSummary({"PreisGesamt", ui::SummaryKind::Max, "Max: #,##0.00"});
    g.setDataSource(&ds);
    g.refresh();
    EXPECT_EQ(g.footerTexts("FlurGroesse"), QStringList{"23.173 qm"});
    EXPECT_EQ(g.footerTexts("PreisGesamt"), (QStringList{"Pacht: 3.545,78", "Max: 2.000,00"}));
    EXPECT_EQ(g.footerTexts("IDBesitzer"), QStringList{"Anzahl: 10"});

    flur.setFilter("IDJagd=\"nix\"");
    flur.setFiltered(true);
    settle();
    EXPECT_EQ(g.footerTexts("PreisGesamt"), (QStringList{"Pacht: ", ""})) << "no rows: a zero sum, no maximum";
    EXPECT_EQ(g.footerTexts("IDBesitzer"), QStringList{"Anzahl: "});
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
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->index(0, 0).data().toString(), "Jagd : Ahlen (Fläche: 1.000 qm, Anzahl: 2, Pacht: ,1)");
    EXPECT_EQ(m->index(1, 0).data().toString(), "Jagd : Nordheim (Fläche: 17.296 qm, Anzahl: 5, Pacht: 1.535,61)");
    EXPECT_EQ(m->index(2, 0).data().toString(), "Jagd : Zell (Fläche: 4.877 qm, Anzahl: 3, Pacht: 2.010,07)");
    EXPECT_EQ(m->rowCount(m->index(1, 0)), 5);
    EXPECT_EQ(g.rowCount(), 10);
    EXPECT_EQ(column(g, "IDFlur"), (QStringList{"F03", "F06", "F01", "F02", "F04", "F08", "F10", "F05", "F07", "F09"}))
        << "rows in group order, the index order within a group";

    // Two levels.
    g.groupBy("Gemarkung");
    ASSERT_EQ(m->rowCount(), 3);
    const QModelIndex nordheim = m->index(1, 0);
    ASSERT_EQ(m->rowCount(nordheim), 5); // Au, Mitte, Oberau, Oberdorf, Unterdorf
    EXPECT_TRUE(m->index(0, 0, nordheim).data().toString().startsWith("Gemarkung : Au (Fläche: 1.200 qm, Anzahl: 1"));

    // The dataset's row lies in a closed group: the group opens.
    ASSERT_TRUE(flur.locate("IDFlur", "F09"));
    const QModelIndex cur = g.view()->currentIndex();
    EXPECT_EQ(cur.data(GridModel::KeyRole).toLongLong(), flur.bookmark());
    EXPECT_TRUE(g.view()->isExpanded(cur.parent()));
    EXPECT_TRUE(g.view()->isExpanded(cur.parent().parent()));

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
        Transaction tr(conn);
        for (int i = 0; i < 1200; ++i) {
            f.append();
            f["IDFlur"].setAsString(QString("X%1").arg(i, 4, 10, QChar('0')));
            f["IDJagd"].setAsString(QString("J%1").arg(i % 3 + 1));
            f["IDBesitzer"].setAsString(QString("B%1").arg((i * 7) % 4 + 1)); // B4 is in no list
            f["FlurGroesse"].setAsFloat(i);
            f.post();
        }
        tr.commit();
    }
    Table flur(&conn, "Flur");
    flur.setIndexFieldNames("IDFlur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.setDataSource(&ds);
    g.sortBy("IDBesitzer");
    ASSERT_EQ(g.rowCount(), 1210);
    const QStringList names = column(g, "IDBesitzer");
    EXPECT_EQ(names.first(), "") << "a key without a list entry shows empty and sorts first";
    for (int r = 1; r < names.size(); ++r)
        ASSERT_LE(names[r - 1], names[r]) << "row " << r;
    EXPECT_EQ(names.count("Albers, Bernd"), 300 + 3);

    g.addGroupCount("IDFlur", "Anzahl: ###,###");
    g.groupBy("IDJagd");
    QAbstractItemModel* m = g.model();
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->index(0, 0).data().toString(), "Jagd : Ahlen (Anzahl: 402)");
    EXPECT_EQ(m->index(1, 0).data().toString(), "Jagd : Nordheim (Anzahl: 405)");
    EXPECT_EQ(m->index(2, 0).data().toString(), "Jagd : Zell (Anzahl: 403)");
    // Within a group the chosen sort holds.
    QStringList inZell;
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
    EXPECT_EQ(d1->rowCount(), 5);
    EXPECT_EQ(d1->footerTexts("FlurGroesse"), QStringList{"17.296 qm"});
    g.setRowExpanded(2, true);
    DataGrid* d3 = g.expandedDetail(2);
    ASSERT_NE(d3, nullptr);
    EXPECT_EQ(d3->rowCount(), 3);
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
    d1 = g.expandedDetail(0);
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(d1->rowCount(), 6);
    EXPECT_EQ(d1->footerTexts("FlurGroesse"), QStringList{"17.300 qm"});
    EXPECT_EQ(d1->columnOrder(), (QStringList{"Gemarkung", "IDFlur", "FlurGroesse"}));

    // Choosing a detail row makes its master current.
    g.setCurrentRow(1);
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
    DataGrid* level = g.setDetail(&linksDs, "IDBesitzer");
    level->addColumns({"IDFlur", "Master", "FlurGroesse"});
    level->addColumn(GridColumn("IDJagd", "Jagd").withLookup({"Jagd", "IDJagd", "Name"}));
    level->addFooterCount("IDFlur", "Anzahl: ###,###");
    level->addFooterSum("FlurGroesse", "###,###,###");
    level->sortBy("FlurGroesse", Qt::DescendingOrder);
    g.resize(900, 700);
    g.show();
    g.refresh();
    g.setRowExpanded(1, true); // B2: F02, F05, F10
    DataGrid* d = g.expandedDetail(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(column(*d, "IDFlur"), (QStringList{"F05", "F10", "F02"}));
    EXPECT_EQ(column(*d, "IDJagd"), (QStringList{"Zell", "Nordheim", "Nordheim"}));
    EXPECT_EQ(d->footerTexts("IDFlur"), QStringList{"Anzahl: 3"});
    EXPECT_EQ(d->footerTexts("FlurGroesse"), QStringList{"5.700"});

    links.setFilter("Master=False");
    links.setFiltered(true);
    settle();
    d = g.expandedDetail(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->rowCount(), 0) << "the query's filter applies to the details";
}

TEST_F(Grid, IncrementalSearchJumpsToTheFirstRowStartingWithTheText)
{
    Table flur(&conn, "Flur");
    flur.setIndexFieldNames("IDFlur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.setDataSource(&ds);
    g.resize(1000, 500);
    g.show();
    g.refresh();
    QTreeView* v = g.view();
    v->setFocus();
    v->setCurrentIndex(g.model()->index(0, g.columnIndex("Gemarkung")));

    QTest::keyClicks(v, "ob");
    EXPECT_EQ(g.searchText(), "ob");
    EXPECT_EQ(flur["IDFlur"].asString(), "F01") << "Oberdorf of F01 comes first in the grid's order";
    QTest::keyClicks(v, "era");
    EXPECT_EQ(flur["IDFlur"].asString(), "F03");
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
    g.sortBy("IDFlur", Qt::DescendingOrder);
    QTest::keyClick(v, 'm');
    QTest::sendKeyEvent(QTest::Click, v, Qt::Key_Udiaeresis, QStringLiteral("ü"), Qt::NoModifier);
    EXPECT_EQ(flur["IDFlur"].asString(), "F08");

    // While editing is on, typing edits instead of searching.
    g.setEditable(true);
    EXPECT_TRUE(g.model()->flags(g.model()->index(0, g.columnIndex("IDFlur"))) & Qt::ItemIsEditable);
    v->setCurrentIndex(g.model()->index(5, g.columnIndex("Gemarkung")));
    QTest::keyClick(v, 'o');
    EXPECT_EQ(g.searchText(), "");
}

TEST_F(Grid, GroupedSearchOpensTheGroup)
{
    Table flur(&conn, "Flur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.setDataSource(&ds);
    g.groupBy("IDJagd");
    g.view()->setCurrentIndex(QModelIndex());
    ASSERT_TRUE(g.incrementalSearch("F07"));
    EXPECT_EQ(flur["IDFlur"].asString(), "F07");
    EXPECT_TRUE(g.view()->isExpanded(g.view()->currentIndex().parent()));
    EXPECT_FALSE(g.incrementalSearch("Q"));
}

TEST_F(Grid, EditingIsOffByDefaultAndPostsThroughTheDataset)
{
    ui::ScriptedDialogs dlg;
    Table flur(&conn, "Flur");
    flur.setIndexFieldNames("IDFlur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.setDataSource(&ds);
    g.refresh();
    QAbstractItemModel* m = g.model();
    const int area = g.columnIndex("FlurGroesse");
    EXPECT_FALSE(m->flags(m->index(2, area)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m->setData(m->index(2, area), "5"));

    g.setEditable(true);
    ASSERT_TRUE(m->flags(m->index(2, area)) & Qt::ItemIsEditable);
    EXPECT_EQ(m->index(2, area).data(Qt::EditRole).toString(), "1000");
    ASSERT_TRUE(m->setData(m->index(2, area), "1.234,5"));
    Table check(&conn, "Flur");
    check.setIndexFieldNames("IDFlur");
    check.open();
    ASSERT_TRUE(check.findKey("F03"));
    EXPECT_DOUBLE_EQ(check["FlurGroesse"].asFloat(), 1234.5);
    settle();
    EXPECT_EQ(g.cellText(2, "FlurGroesse"), "1.235 qm");

    // Bad input: a German message, nothing stored, the dataset back in browse state.
    EXPECT_FALSE(m->setData(m->index(2, area), "zwölf"));
    EXPECT_EQ(dlg.last(), "„zwölf“ ist keine gültige Zahl.");
    EXPECT_FALSE(flur.isEditing());
    EXPECT_FALSE(m->setData(m->index(2, g.columnIndex("ALBDatum")), "31.02.2012"));
    EXPECT_EQ(dlg.last(), "„31.02.2012“ ist kein gültiges Datum.");
    EXPECT_FALSE(m->setData(m->index(2, g.columnIndex("PreisGesamt")), "abc"));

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
    QTest::mouseClick(g.view()->viewport(), Qt::LeftButton, {}, g.view()->visualRect(m->index(4, g.columnIndex("Markiert"))).center());
    settle();
    check.refresh();
    EXPECT_EQ(check["Markiert"].asString(), "J");
}

TEST_F(Grid, LiveValuesOfTheRowBeingEdited)
{
    Table flur(&conn, "Flur");
    flur.setIndexFieldNames("IDFlur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.setDataSource(&ds);
    g.refresh();
    flur.edit();
    flur["Gemarkung"].setAsString("Neudorf");
    EXPECT_EQ(g.cellText(0, "Gemarkung"), "Neudorf") << "an editor bound to the source shows in the grid at once";
    flur.cancel();
    EXPECT_EQ(g.cellText(0, "Gemarkung"), "Oberdorf");
}

TEST_F(Grid, SeveralRowsCanBeSelected)
{
    Table flur(&conn, "Flur");
    flur.setIndexFieldNames("IDFlur");
    flur.open();
    DataSource ds(&flur);
    DataGrid g;
    parcelColumns(g);
    g.setDataSource(&ds);
    g.refresh();
    g.setCurrentRow(4);
    EXPECT_EQ(g.selectedBookmarks(), QList<qint64>{g.bookmarkAt(4)});
    g.setMultiSelect(true);
    auto* sel = g.view()->selectionModel();
    sel->select(g.model()->index(7, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(g.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(g.selectedBookmarks(), (QList<qint64>{g.bookmarkAt(1), g.bookmarkAt(4), g.bookmarkAt(7)}));
    g.selectAll();
    EXPECT_EQ(g.selectedBookmarks().size(), 10);
    g.groupBy("IDJagd");
    g.selectAll();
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
    EXPECT_FALSE(g.restoreLayout(dir.filePath("fehlt.ini")));
    EXPECT_EQ(g.columnOrder(), designed) << "a missing file leaves the designed layout";
    ASSERT_TRUE(g.restoreLayout(file));
    EXPECT_EQ(g.columnOrder().first(), "Gemarkung");
    EXPECT_EQ(g.column(g.columnIndex("IDFlur")).width, 155);
    EXPECT_EQ(g.view()->header()->sectionSize(g.columnIndex("IDFlur")), 155);
    EXPECT_FALSE(g.column(g.columnIndex("ALBDatum")).visible);
    EXPECT_TRUE(g.view()->header()->isSectionHidden(g.columnIndex("ALBDatum")));
    EXPECT_FALSE(g.visibleColumns().contains("ALBDatum"));
    ASSERT_EQ(g.sorting().size(), 1);
    EXPECT_EQ(g.sorting()[0], qMakePair(QString("FlurGroesse"), Qt::DescendingOrder));
    EXPECT_EQ(g.groupedFields(), QStringList{"IDJagd"});
    EXPECT_EQ(g.model()->rowCount(), 3);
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
    QWidget* box = g.layout()->itemAt(0)->widget();
    ASSERT_TRUE(box->acceptDrops());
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
    EXPECT_FALSE(drop(box, "application/x-hegemark-grid-column", &other, "Gemarkung")) << "a column of another grid";
    EXPECT_TRUE(g.groupedFields().isEmpty());
    EXPECT_TRUE(drop(box, "application/x-hegemark-grid-column", &g, "Gemarkung"));
    EXPECT_EQ(g.groupedFields(), QStringList{"Gemarkung"});
    EXPECT_EQ(g.model()->rowCount(), 5);
    // Dragged back from the box onto the header: no longer grouped.
    EXPECT_TRUE(drop(g.view()->header()->viewport(), "application/x-hegemark-grid-group", &g, "Gemarkung"));
    EXPECT_TRUE(g.groupedFields().isEmpty());
    EXPECT_EQ(g.model()->rowCount(), 10);
}

TEST_F(Grid, GroupByBoxTextForEveryGrid)
{
    DataGrid before;
    DataGrid::setDefaultGroupByBoxText("Ziehen Sie einen Spaltenkopf hierher, um zu gruppieren !");
    DataGrid after;
    EXPECT_EQ(before.groupByBoxText(), "Ziehen Sie einen Spaltenkopf hierher, um zu gruppieren !");
    EXPECT_EQ(after.groupByBoxText(), "Ziehen Sie einen Spaltenkopf hierher, um zu gruppieren !");
    after.setGroupByBoxText("Andere");
    EXPECT_EQ(after.groupByBoxText(), "Andere");
    DataGrid::setDefaultGroupByBoxText(QString());
}

} // namespace

