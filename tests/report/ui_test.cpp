// The windows of the report engine: preview, designer, report explorer, query builder.
#include "db/connection.h"
#include "db/dataset.h"
#include "report/designer.h"
#include "report/dictionary.h"
#include "report/engine.h"
#include "report/explorer.h"
#include "report/preview.h"
#include "report/querybuilder.h"
#include "report/report.h"
#include "support.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace report;
using reporttest::ScriptedInteraction;
using reporttest::simpleList;
using reporttest::texts;

namespace {

// Makes N owners with ids from 10000, names numbered from 0, a FlurGesamt of 100 times the row
// number and no money or date value. Row 1, for example, has 100, which the designer test expects
// to see printed.
std::unique_ptr<MemoryPipeline> ownerRows(int n)
{
    auto p = reporttest::owners();
    for (int i = 0; i < n; ++i)
        p->addRow({QString::number(10000 + i), QStringLiteral("Eigentümer %1").arg(i), 1, 100.0 * i, QVariant(),
                   QVariant(), false, "Bonn"});
    return p;
}

} // namespace

// 200 rows give more than three pages. The test then drives the preview's page buttons, page box,
// zoom modes and print button.
TEST(ReportPreview, PagesZoomAndPrintFromThePreview)
{
    // Must exist before the print button is clicked, so the printer dialog call is recorded
    // instead of shown.
    ScriptedInteraction ui;
    auto data = ownerRows(200);
    Report r;
    r.setLayout(simpleList());
    r.addPipeline(data.get());
    Document doc;
    ASSERT_TRUE(r.build(&doc));
    ASSERT_GT(doc.pageCount(), 3);
    PreviewDialog dlg(&r, doc);
    dlg.resize(800, 900);
    dlg.show();
    EXPECT_EQ(dlg.pageText(), QStringLiteral("Seite 1 von %1").arg(doc.pageCount()));
    QTest::mouseClick(dlg.findChild<QToolButton*>("nextButton"), Qt::LeftButton);
    EXPECT_EQ(dlg.currentPage(), 1);
    QTest::mouseClick(dlg.findChild<QToolButton*>("lastButton"), Qt::LeftButton);
    EXPECT_EQ(dlg.currentPage(), doc.pageCount() - 1);
    // On the last page there is no next page, so the button is disabled.
    EXPECT_FALSE(dlg.findChild<QToolButton*>("nextButton")->isEnabled());
    // The page box counts from 1 while currentPage counts from 0, so the value 2 selects index 1.
    dlg.findChild<QSpinBox*>("pageBox")->setValue(2);
    EXPECT_EQ(dlg.currentPage(), 1);

    dlg.setZoomMode("100 %");
    EXPECT_DOUBLE_EQ(dlg.zoom(), 1.0);
    dlg.zoomIn();
    // One zoomIn step from 100 % goes to 125 %.
    EXPECT_DOUBLE_EQ(dlg.zoom(), 1.25);
    dlg.setZoomMode("Ganze Seite");
    const double whole = dlg.zoom();
    dlg.setZoomMode("Seitenbreite");
    // In this 800 × 900 window, fitting the page width gives a larger zoom than fitting the whole
    // page.
    EXPECT_GT(dlg.zoom(), whole);

    // A page painted at 100 dpi is not blank.
    PageView view(&doc);
    view.setZoom(0.5);
    QImage img(view.sizeHint(), QImage::Format_RGB32);
    img.fill(Qt::white);
    view.render(&img);
    // Counts every pixel that is not white. More than 100 shows that text was drawn on the page.
    int ink = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ink += img.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(ink, 100);

    QTest::mouseClick(dlg.findChild<QPushButton*>("printButton"), Qt::LeftButton);
    // The print button passes the whole document's page count to the printer dialog, once.
    EXPECT_EQ(ui.printerDialogs, (std::vector<int>{doc.pageCount()}));
}

TEST(ReportDesigner, AddPlaceEditAndSaveAnElement)
{
    // Answers the save questions the designer asks on close.
    ui::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    auto data = ownerRows(3);
    Report r;
    r.setLayout(simpleList());
    r.addPipeline(data.get());
    // save() writes to this path.
    r.setTemplateFileName(dir.filePath("liste.rtm"));

    Designer d(&r);
    d.show();
    // The detail band's position among the designer's bands; a negative value would mean it is not
    // listed.
    const int detail = d.bandIndex(&d.working().detail);
    ASSERT_GE(detail, 0);
    Element& e = d.addElement(ElementType::Field, detail, QPointF(80, 0.5));
    EXPECT_EQ(d.selectedElement(), &e);

    // The property panel: field picked from the pipeline's fields, format, font, alignment, size.
    auto* field = d.propertyPanel()->findChild<QComboBox*>("propField");
    ASSERT_NE(field, nullptr);
    EXPECT_GE(field->findText("FlurGesamt"), 0);
    // Choosing a field in the property panel writes it straight into the selected element, as the
    // checks below show.
    field->setCurrentIndex(field->findText("FlurGesamt"));
    auto* format = d.propertyPanel()->findChild<QComboBox*>("propFormat");
    format->setEditText("#,0;-#,0");
    // Index 2 of the alignment box is right alignment.
    d.propertyPanel()->findChild<QComboBox*>("propAlign")->setCurrentIndex(2);
    d.propertyPanel()->findChild<QDoubleSpinBox*>("propFontSize")->setValue(12);
    d.propertyPanel()->findChild<QDoubleSpinBox*>("propWidth")->setValue(24.606);
    Element* sel = d.selectedElement();
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->field, "FlurGesamt");
    EXPECT_EQ(sel->format, "#,0;-#,0");
    EXPECT_EQ(sel->align, Align::Right);
    EXPECT_DOUBLE_EQ(sel->font.size, 12);
    EXPECT_DOUBLE_EQ(sel->width, 24.606);

    // Moving with the mouse.
    DesignCanvas* c = d.canvas();
    QRectF r0 = c->elementRect(detail, d.selectedIndex());
    QPoint from = r0.center().toPoint();
    // Ten millimetres in pixels, rounded. The element should move from 80 to about 90, and the 0.2
    // tolerance covers the rounding.
    const int dx = int(std::round(10 * c->pixelsPerMm()));
    QTest::mousePress(c, Qt::LeftButton, {}, from);
    // A move event with the left button held, between press and release, makes this a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(dx, 0)), c->mapToGlobal(QPointF(from + QPoint(dx, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c, &move);
    QTest::mouseRelease(c, Qt::LeftButton, {}, from + QPoint(dx, 0));
    EXPECT_NEAR(d.selectedElement()->left, 90, 0.2);

    ASSERT_TRUE(d.save());
    Template saved = Template::load(dir.filePath("liste.rtm"));
    ASSERT_EQ(saved.detail.elements.size(), 2u);
    EXPECT_EQ(saved.detail.elements[1].field, "FlurGesamt");
    EXPECT_EQ(r.layout().detail.elements.size(), 2u) << "the report prints what was saved";
    Document doc;
    ASSERT_TRUE(r.build(&doc));
    // Texts alternate between name and FlurGesamt with the format "#,0;-#,0": row 0 gives "0" and
    // row 1 gives "100".
    EXPECT_EQ(texts(doc, 0).mid(0, 4), (QStringList{"Eigentümer 0", "0", "Eigentümer 1", "100"}));

    // Deleting with the key; closing asks to save, and No keeps the file as it was.
    c->setFocus();
    // Delete removes the selected field, leaving only the list's own field.
    QTest::keyClick(c, Qt::Key_Delete);
    EXPECT_EQ(d.working().detail.elements.size(), 1u);
    // Cancel keeps the designer open; No closes it and keeps the file as it was.
    dialogs.answerCancel();
    d.close();
    EXPECT_TRUE(d.isVisible());
    dialogs.answerNo();
    d.close();
    EXPECT_FALSE(d.isVisible());
    // The question is asked once for each of the two close attempts.
    EXPECT_EQ(dialogs.texts(ui::ScriptedDialogs::Kind::YesNoCancel),
              (QStringList{"Sollen die Änderungen am Bericht gespeichert werden?",
                           "Sollen die Änderungen am Bericht gespeichert werden?"}));
    // The file still has two elements, because the deletion was never saved.
    EXPECT_EQ(Template::load(dir.filePath("liste.rtm")).detail.elements.size(), 2u);
}

TEST(ReportDesigner, BandsGroupsAndTheReportsOwnSql)
{
    ui::ScriptedDialogs dialogs;
    QTemporaryDir dir;
    db::Connection conn;
    // The connection lives in the temporary directory. Its Besitzer table supplies the fields of
    // the new query checked at the end.
    conn.create(dir.path());
    conn.createTable(db::TableDef{"Besitzer", {db::text("IDBesitzer", 10), db::text("Ort", 25)}, {}});
    Report r;
    r.setConnection(&conn);
    r.setLayout(simpleList());
    Designer d(&r);
    auto captions = [&] {
        QStringList out;
        for (const auto& b : d.bands())
            out << b.caption;
        return out;
    };
    // simpleList enables only the page header and the detail band.
    EXPECT_EQ(captions(), (QStringList{"Seitenkopf", "Detail"}));
    d.setBandEnabled(BandEntry::Summary, true);
    d.setBandEnabled(BandEntry::PageHeader, false);
    d.addGroup("Ort");
    // With the page header off, the group on Ort adds a head before and a foot after the detail
    // band, and the summary comes last. Entry 1 is the detail band and entry 3 the summary.
    EXPECT_EQ(captions(), (QStringList{"Gruppenkopf: Ort", "Detail", "Gruppenfuß: Ort", "Zusammenfassung"}));
    // An element dragged into another band moves there.
    Element& lbl = d.addElement(ElementType::Label, 1, QPointF(5, 1));
    Q_UNUSED(lbl);
    // Returns the element's index in the target band. The new label's text is "Text", and the
    // selection moves with it.
    int idx = d.moveToBand(1, d.selectedIndex(), 3);
    EXPECT_EQ(d.working().summary.elements.at(idx).text, "Text");
    EXPECT_EQ(d.selectedEntry(), 3);

    // SQL data: a new query with a named parameter gets a search value.
    QTest::mouseClick(d.findChild<QPushButton*>("sqlAdd"), Qt::LeftButton);
    ASSERT_EQ(d.working().sqlPipelines.size(), 1u);
    auto* sql = d.findChild<QPlainTextEdit*>("sqlText");
    // The second name sits inside quotes, so only :Ort becomes a parameter, as the check for
    // exactly one parameter shows.
    sql->setPlainText("SELECT * FROM Besitzer WHERE Ort = :Ort AND IDBesitzer <> ':nein'");
    dialogs.answerNo(); // do not save on close
    d.close();
    // The checks run after close, on the working template the designer still holds.
    const SqlPipeline& sp = d.working().sqlPipelines[0];
    EXPECT_EQ(sp.name, "Abfrage1");
    ASSERT_EQ(sp.params.size(), 1u);
    EXPECT_EQ(sp.params[0].name, "Ort");
    EXPECT_TRUE(d.pipelineNames().contains("Abfrage1"));
    // The field names come from the Besitzer table through the report's connection.
    EXPECT_EQ(d.fieldNames("Abfrage1"), (QStringList{"IDBesitzer", "Ort"}));
}

TEST(ReportQueryBuilder, AliasesJoinsSearchFieldsAndSortOrder)
{
    QTemporaryDir dir;
    db::Connection conn;
    conn.create(dir.path());
    using namespace db;
    conn.createTable(TableDef{"Besitzer", {text("IDBesitzer", 10), text("Name", 25), text("Ort", 25)}, {}});
    conn.createTable(TableDef{"FlurBesitzer", {text("IDBesitzer", 10), text("IDFlur", 10)}, {}});
    // rbTable, rbField and rbJoin hold the data dictionary: table aliases, field aliases with
    // their flags, and the joins between tables.
    conn.createTable(TableDef{"rbTable", {text("TableName", 60), text("TableAlias", 60)}, {}});
    conn.createTable(TableDef{"rbField",
                              {text("TableName", 60), text("FieldName", 60), text("FieldAlias", 60), text("DataType", 20),
                               logical("Selectable"), logical("Searchable"), logical("Sortable"), logical("AutoSearch"),
                               logical("Mandatory")},
                              {}});
    conn.createTable(TableDef{"rbJoin",
                              {text("TableName1", 60), text("TableName2", 60), text("JoinType", 20),
                               text("FieldNames1", 255), text("FieldNames2", 255), text("Operators", 60)},
                              {}});
    conn.exec("INSERT INTO rbTable VALUES ('Besitzer','Eigentümer'), ('FlurBesitzer','Zuordnung')");
    // The flag columns are Selectable, Searchable, Sortable, AutoSearch and Mandatory. Only Ort
    // has AutoSearch set, so the spec gets exactly one criterion, captioned Wohnort.
    conn.exec("INSERT INTO rbField VALUES ('Besitzer','Name','Nachname','String',1,1,1,0,0),"
              "('Besitzer','Ort','Wohnort','String',1,1,1,1,0),"
              "('Besitzer','IDBesitzer','Nummer','String',1,0,1,0,0)");
    conn.exec("INSERT INTO rbJoin VALUES ('Besitzer','FlurBesitzer','INNER','IDBesitzer','IDBesitzer','=')");
    conn.exec("INSERT INTO Besitzer VALUES ('1','Adam','Bonn'),('2','Berg','Köln'),('3','Cramer','Bonn')");
    conn.exec("INSERT INTO FlurBesitzer VALUES ('1','F1'),('1','F2'),('3','F3'),('2','F4')");

    DataDictionary dict;
    dict.load(&conn);
    ASSERT_EQ(dict.tables().size(), 2u);
    // The table name is matched without regard to case.
    EXPECT_EQ(dict.tableAlias("besitzer"), "Eigentümer");
    EXPECT_EQ(dict.fieldAlias("Besitzer", "Ort"), "Wohnort");

    QueryBuilder qb(dict, QuerySpec{});
    qb.setTableChosen("Besitzer", true);
    qb.setTableChosen("FlurBesitzer", true);
    qb.setFieldChosen("Besitzer", "Name", true);
    qb.setFieldChosen("FlurBesitzer", "IDFlur", true);
    // The last argument true makes the order descending, as the DESC in the expected SQL shows.
    qb.addOrder("Besitzer", "Name", true);
    QuerySpec spec = qb.spec();
    ASSERT_EQ(spec.criteria.size(), 1u) << "Wohnort is searched automatically";
    EXPECT_EQ(spec.criteria[0].caption, "Wohnort");
    const QString sql = qb.sql();
    // Every name is double-quoted. The join comes from the rbJoin row, and the automatic criterion
    // becomes the named parameter :Ort.
    EXPECT_EQ(sql, R"(SELECT "Besitzer"."Name", "FlurBesitzer"."IDFlur" FROM "Besitzer" JOIN "FlurBesitzer" ON )"
                   R"("Besitzer"."IDBesitzer" = "FlurBesitzer"."IDBesitzer" WHERE "Besitzer"."Ort" = :Ort )"
                   R"(ORDER BY "Besitzer"."Name" DESC)");
    EXPECT_EQ(QuerySpec::fromJson(spec.toJson()).toJson(), spec.toJson());

    // The SQL runs on the engine, with the search value bound.
    db::Query q(&conn);
    q.setSql(sql);
    q.setParam("Ort", "Bonn");
    q.open();
    QStringList rows;
    for (q.first(); !q.eof(); q.next())
        rows << q["Name"].asString() + "/" + q["IDFlur"].asString();
    // The Köln owner is filtered out, and the descending name order puts Cramer before Adam.
    EXPECT_EQ(rows, (QStringList{"Cramer/F3", "Adam/F1", "Adam/F2"}));

    // Names are quoted; a hostile name stays a name.
    QuerySpec evil;
    evil.tables = {R"(Besitzer"; DROP TABLE Besitzer; --)"};
    // The embedded double quote is doubled, so the whole string remains one quoted table name.
    EXPECT_EQ(buildSql(evil, dict), R"(SELECT * FROM "Besitzer""; DROP TABLE Besitzer; --")");
}

TEST(ReportExplorerWindow, FoldersAndReportsInTheTemplateTables)
{
    ui::ScriptedDialogs dialogs;
    ScriptedInteraction ui;
    QTemporaryDir dir;
    db::Connection conn;
    conn.create(dir.path());
    using namespace db;
    // The folder and item tables the explorer reads and writes; folder 0 is the top level.
    conn.createTable(TableDef{"rbFolder", {autoinc("FolderId"), text("Name", 60), integer("ParentId")}, {}});
    conn.createTable(TableDef{"rbItem",
                              {autoinc("ItemId"), integer("FolderId"), text("Name", 60), integer("Size"),
                               integer("ItemType"), text("Modified", 19), text("Deleted", 19), memo("Template")},
                              {}});
    auto data = ownerRows(2);
    Report host;
    host.addPipeline(data.get());
    Template hostLayout = Template::blank();
    hostLayout.name = "eigenes Layout";
    host.setLayout(hostLayout);

    ReportExplorer ex(&conn, &host);
    EXPECT_EQ(ex.windowTitle(), "Hegemark - Druckmanager");
    // Queued answer for the name prompt newFolder shows.
    dialogs.answer(QString("Versammlung"));
    ex.newFolder();
    const qint64 folder = ex.currentFolder();
    EXPECT_GT(folder, 0);
    EXPECT_EQ(ex.folderTree()->currentItem()->text(0), "Versammlung");

    // A new report opens the designer; it is saved into its row.
    dialogs.answer(QString("Liste"));
    // newReport opens the designer as a modal window and returns only after it closes. The zero
    // timer therefore runs these steps inside the designer's event loop.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<Designer*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->working().pipeline = "Eigentuemer";
        d->addElement(ElementType::Field, d->bandIndex(&d->working().detail), QPointF(0, 0)).field = "NameLang";
        EXPECT_TRUE(d->save());
        d->close();
    });
    ex.newReport();
    ASSERT_EQ(ex.reportList()->count(), 1);
    const qint64 item = ex.currentItem();
    Template stored = ex.loadTemplate(item);
    EXPECT_EQ(stored.name, "Liste");
    EXPECT_EQ(stored.detail.elements.at(0).field, "NameLang");
    // The designer worked on the new report, and afterwards the host's layout is set back.
    EXPECT_EQ(host.layout().name, "eigenes Layout") << "the host's own layout comes back";

    // A second report of the same name is refused.
    dialogs.answer(QString("liste"));
    ex.newReport();
    EXPECT_EQ(dialogs.last(), "Ein Bericht mit dem Namen \"liste\" ist in diesem Ordner schon vorhanden.");
    EXPECT_EQ(ex.reportList()->count(), 1);

    // Double click previews.
    QListWidgetItem* it = ex.reportList()->item(0);
    // Emitting the signal stands for a double click; the preview goes to ScriptedInteraction.
    emit ex.reportList()->itemDoubleClicked(it);
    ASSERT_EQ(ui.previews.size(), 1u);
    // The preview prints the two rows of the host's pipeline.
    EXPECT_EQ(texts(ui.lastPreview, 0), (QStringList{"Eigentümer 0", "Eigentümer 1"}));

    // Rename, then delete the folder with its report after the question.
    ex.setCurrentItem(item);
    dialogs.answer(QString("Teilnehmer"));
    ex.renameSelected();
    EXPECT_EQ(ex.reportList()->item(0)->text(), "Teilnehmer");
    ex.setCurrentFolder(folder);
    dialogs.answerYes();
    ex.deleteSelected();
    EXPECT_EQ(dialogs.last(), "Soll der Ordner \"Versammlung\" mit allen Unterordnern und Berichten gelöscht werden?");
    // After Yes, the folder is gone and the top level, 0, is current.
    EXPECT_EQ(ex.currentFolder(), 0);
    // The report stays in rbItem, marked deleted, and is listed no more.
    db::Table items(&conn, "rbItem");
    items.open();
    ASSERT_EQ(items.recordCount(), 1);
    // The row is kept, with a non-empty Deleted text, instead of being removed.
    EXPECT_FALSE(items["Deleted"].asString().isEmpty());
    ex.setCurrentFolder(0);
    EXPECT_EQ(ex.reportList()->count(), 0);
}

TEST(ReportDesigner, UndoRedoCopyPasteAndAlignSeveralElements)
{
    ui::ScriptedDialogs dialogs;
    Report r;
    r.setLayout(simpleList());
    Designer d(&r);
    d.show();
    const int detail = d.bandIndex(&d.working().detail);
    d.addElement(ElementType::Label, detail, QPointF(80, 1));
    d.addElement(ElementType::Label, detail, QPointF(120, 2));
    auto& els = d.working().detail.elements;
    // Three elements: the list's field plus the two new labels.
    ASSERT_EQ(els.size(), 3u);
    // Set directly on the vector, so this change is not an undo step.
    els[2].width = 10;

    // Ctrl and a click add to the selection; align lines them up on the first one.
    DesignCanvas* c = d.canvas();
    QTest::mouseClick(c, Qt::LeftButton, {}, c->elementRect(detail, 1).center().toPoint());
    // A plain click selects the first label at index 1; the Ctrl click adds the second at index 2.
    QTest::mouseClick(c, Qt::LeftButton, Qt::ControlModifier, c->elementRect(detail, 2).center().toPoint());
    ASSERT_EQ(d.selectedElements().size(), 2u);
    struct Case {
        const char* name;
        AlignMode mode;
        double left, top, width;
    };
    // The cases run in order on the second label, each from the state the previous one left. Top
    // moves it to top 1 and Left to left 80. Right lines up the right edges at 80 plus the first
    // label's width minus 10. SameWidth then gives it the first label's width, keeping its left.
    const Case cases[] = {
        {"oben", AlignMode::Top, 120, 1, 10},
        {"links", AlignMode::Left, 80, 1, 10},
        {"rechts", AlignMode::Right, 80 + els[1].width - 10, 1, 10},
        {"gleiche Breite", AlignMode::SameWidth, 80 + els[1].width - 10, 1, els[1].width},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        d.align(k.mode);
        EXPECT_DOUBLE_EQ(els[2].left, k.left);
        EXPECT_DOUBLE_EQ(els[2].top, k.top);
        EXPECT_DOUBLE_EQ(els[2].width, k.width);
    }

    // Copy and paste: both, a little below and right, selected.
    d.copySelection();
    d.paste();
    ASSERT_EQ(els.size(), 5u);
    // Pasted copies sit 2 right and 1 below: the first label at 80,1 comes back at 82,3... its
    // copy is at 82 and top 3, and both copies are selected.
    EXPECT_DOUBLE_EQ(els[3].left, 82);
    EXPECT_DOUBLE_EQ(els[3].top, 3);
    EXPECT_EQ(d.selectedElements().size(), 2u);

    // Undo steps back through paste and the alignments; redo goes forward again.
    d.undo();
    EXPECT_EQ(d.working().detail.elements.size(), 3u);
    d.undo();
    EXPECT_DOUBLE_EQ(d.working().detail.elements[2].width, 10) << "before the same width";
    d.redo();
    d.redo();
    EXPECT_EQ(d.working().detail.elements.size(), 5u);
    // A drag with the mouse is one step.
    const int before = int(d.working().detail.elements.size());
    QTest::mouseClick(c, Qt::LeftButton, {}, c->elementRect(detail, 0).center().toPoint());
    const QPoint from = c->elementRect(detail, 0).center().toPoint();
    QTest::mousePress(c, Qt::LeftButton, {}, from);
    // Five moves of 4 pixels each during one press; a single undo must bring the left edge back to
    // 0.
    for (int step = 1; step <= 5; ++step) {
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(4 * step, 0)), c->mapToGlobal(QPointF(from)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c, &move);
    }
    QTest::mouseRelease(c, Qt::LeftButton, {}, from + QPoint(20, 0));
    EXPECT_GT(d.working().detail.elements[0].left, 0);
    d.undo();
    EXPECT_DOUBLE_EQ(d.working().detail.elements[0].left, 0);
    // Undoing the drag changes no element count.
    EXPECT_EQ(int(d.working().detail.elements.size()), before);
    dialogs.answerNo();
    d.close();
}

// Tools that do not fit go into a bar's extension menu.
void expectEveryToolShows(const Designer& d)
{
    // A toolbar whose actions overflow shows its extension button. An absent or hidden button
    // means every tool fits.
    for (auto* bar : d.findChildren<QToolBar*>()) {
        auto* more = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
        EXPECT_TRUE(!more || !more->isVisible()) << bar->objectName().toStdString() << " at " << d.width();
    }
}

TEST(ReportDesigner, AtItsDefaultSizeEveryToolShowsAndANewQueryIsOfferedAtOnce)
{
    ui::ScriptedDialogs dialogs;
    Report r;
    r.setLayout(simpleList());
    Designer d(&r);
    d.show();
    QApplication::processEvents();
    expectEveryToolShows(d);
    auto* props = d.propertyPanel();
    // The panel's container is at least as wide as the panel's minimum size hint.
    EXPECT_GE(props->parentWidget()->width(), props->minimumSizeHint().width()) << "the property panel is not cut off";

    // With nothing selected, the panel shows the report's own properties, where the new query must
    // be offered at once.
    d.select(-1, -1);
    QTest::mouseClick(d.findChild<QPushButton*>("sqlAdd"), Qt::LeftButton);
    auto* source = d.propertyPanel()->findChild<QComboBox*>("propReportPipeline");
    ASSERT_NE(source, nullptr);
    EXPECT_GE(source->findText("Abfrage1"), 0);
    dialogs.answerNo();
    d.close();
}

TEST(ReportDesigner, ASmallerSizeAskedForKeepsTheToolbarsWhole)
{
    // The assembly asks for 600 × 400; a window system may restore anything.
    const struct {
        const char* name;
        QSize size;
    } cases[] = {{"the assembly's size", QSize(600, 400)}, {"tiny", QSize(100, 100)}};
    // Each case uses a fresh report and designer, so one size does not carry over to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Report r;
        r.setLayout(simpleList());
        Designer d(&r);
        d.resize(c.size);
        d.show();
        QApplication::processEvents();
        expectEveryToolShows(d);
        // The window may end up taller than asked, but never smaller.
        EXPECT_GE(d.height(), c.size.height());
        d.close();
    }
}
