// Reports over the table engine: datasets in their order and filter, put back where they
// were; the template's own SQL with search values; the three output devices.
#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "report/dbpipeline.h"
#include "report/dictionary.h"
#include "report/engine.h"
#include "report/report.h"
#include "report/searchdialog.h"
#include "support.h"
#include "ui/dialogs.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace report;
using reporttest::ScriptedInteraction;
using reporttest::texts;

namespace {

// Each test gets a fresh data folder with a Besitzer table of five owners stored as Zorn, Adam,
// Moll, Berg, Kurz. The three in Bonn have areas 100, 300 and 400.
class DbReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        conn.create(dir.path());
        using namespace db;
        // The true on IDBESITZER makes that index unique, and NAME orders by name.
        conn.createTable(TableDef{"Besitzer",
                                  {text("IDBesitzer", 10), text("Name", 25), text("Ort", 25), money("Guthaben"),
                                   flt("FlurGesamt"), logical("Keinepacht")},
                                  {index("IDBESITZER", "IDBESITZER", true), index("NAME", "NAME")}});
        Table t(&conn, "Besitzer");
        t.open();
        struct O {
            const char* id;
            const char* name;
            const char* ort;
            double area;
        };
        for (const O& o : {O{"10001", "Zorn", "Bonn", 100}, O{"10002", "Adam", "Köln", 200}, O{"10003", "Moll", "Bonn", 300},
                           O{"10004", "Berg", "Bonn", 400}, O{"10005", "Kurz", "Aachen", 500}}) {
            t.append();
            t["IDBesitzer"].setAsString(o.id);
            t["Name"].setAsString(o.name);
            t["Ort"].setAsString(QString::fromUtf8(o.ort));
            t["FlurGesamt"].setAsFloat(o.area);
            t.post();
        }
    }

    // Builds a blank template over the named pipeline with a Name field in the detail. The summary
    // holds a Calc element copied from it onto FlurGesamt, which the tests expect to print the
    // total, for example 800 for the three Bonn rows.
    static Template listOf(const QString& pipeline)
    {
        Template t = Template::blank();
        t.pipeline = pipeline;
        Element name;
        name.type = ElementType::Field;
        name.field = "Name";
        name.width = 30;
        name.height = 4;
        t.detail.elements = {name};
        Element sum = name;
        sum.type = ElementType::Calc;
        sum.field = "FlurGesamt";
        t.summary.enabled = true;
        t.summary.height = 5;
        t.summary.elements = {sum};
        return t;
    }

    QTemporaryDir dir;
    db::Connection conn;
};

} // namespace

TEST_F(DbReport, WalksTheDatasetInItsOrderAndFilterAndPutsItBack)
{
    db::Table t(&conn, "Besitzer");
    t.open();
    // Name order under the filter gives Berg, Moll, Zorn, so first then next stops on Moll.
    t.setIndexName("NAME");
    t.setFilter(R"(Ort="Bonn")");
    t.setFiltered(true);
    t.first();
    t.next(); // Moll
    db::DataSource ds(&t);
    ds.detach(); // the grid is detached while the report runs
    Report r;
    r.setLayout(listOf("Eigentuemer"));
    r.addPipeline("Eigentuemer", &ds);
    Document doc;
    ASSERT_TRUE(r.build(&doc));
    // The report follows the dataset's index and filter: three rows in name order and their total.
    EXPECT_EQ(texts(doc, 0), (QStringList{"Berg", "Moll", "Zorn", "800"}));
    // After the print, the cursor, the filter and the index are back as they were.
    EXPECT_EQ(t["Name"].asString(), "Moll");
    EXPECT_TRUE(t.filtered());
    EXPECT_EQ(t.indexName(), "NAME");
}

TEST_F(DbReport, AClosedDatasetIsOpenedForThePrintAndClosedAgain)
{
    db::Table t(&conn, "Besitzer");
    // The table is never opened here, and the report must open it itself.
    t.setIndexName("IDBESITZER");
    Report r;
    r.setLayout(listOf("Etikett"));
    r.addPipeline("Etikett", &t);
    Document doc;
    ASSERT_TRUE(r.build(&doc));
    // The rows come in IDBESITZER order, the stored order, and all five areas add up to 1500.
    EXPECT_EQ(texts(doc, 0), (QStringList{"Zorn", "Adam", "Moll", "Berg", "Kurz", "1500"}));
    EXPECT_FALSE(t.isActive());
    // The designer sees the fields of the closed dataset too.
    QStringList names;
    // Listing the fields of the closed dataset does not leave it open, as the next check shows.
    for (const auto& f : r.pipeline("Etikett")->fields())
        names << f.name;
    EXPECT_EQ(names, (QStringList{"IDBesitzer", "Name", "Ort", "Guthaben", "FlurGesamt", "Keinepacht"}));
    EXPECT_FALSE(t.isActive());
}

TEST_F(DbReport, HiddenFieldsAreNeitherListedNorFoundNorPrinted)
{
    db::Table t(&conn, "Besitzer");
    t.setIndexName("IDBESITZER");
    Report r;
    // A label naming fields, and field elements on the hidden ones and on those after them.
    Template tpl = listOf("Eigentuemer");
    Element label = tpl.detail.elements.at(0);
    label.type = ElementType::Label;
    label.field.clear();
    // <Name> and <FlurGesamt> are visible fields. <Ort> and the qualified <Eigentuemer.Guthaben>
    // name hidden ones.
    label.text = "<Name>/<Ort>/<Eigentuemer.Guthaben>/<FlurGesamt>";
    label.width = 80;
    tpl.detail.elements = {label};
    for (const char* f : {"Ort", "Guthaben", "FlurGesamt", "Keinepacht"}) {
        Element e = label;
        e.type = ElementType::Field;
        e.field = f;
        e.text.clear();
        tpl.detail.elements.push_back(e);
    }
    r.setLayout(tpl);
    // "ort" is written in lower case and still hides Ort, as the field list below shows.
    r.addPipeline("Eigentuemer", &t)->hideFields({"ort", "Guthaben"});

    QStringList names;
    for (const auto& f : r.pipeline("Eigentuemer")->fields())
        names << f.name;
    EXPECT_EQ(names, (QStringList{"IDBesitzer", "Name", "FlurGesamt", "Keinepacht"}));
    EXPECT_EQ(r.pipeline("Eigentuemer")->fieldIndex("Ort"), -1);
    EXPECT_EQ(r.pipeline("Eigentuemer")->fieldIndex("Guthaben"), -1);

    Document doc;
    ASSERT_TRUE(r.build(&doc));
    const QStringList printed = texts(doc, 0);
    // A hidden name stays as written, like any name that is no field; the fields after the
    // hidden ones still read their own values.
    EXPECT_TRUE(printed.contains("Zorn/<Ort>/<Eigentuemer.Guthaben>/100")) << printed.join('|').toStdString();
    EXPECT_TRUE(printed.contains("Adam/<Ort>/<Eigentuemer.Guthaben>/200")) << printed.join('|').toStdString();
    // No town name appears anywhere, so the Field element on the hidden Ort printed nothing
    // either.
    for (const char* town : {"Bonn", "Köln", "Aachen"})
        EXPECT_FALSE(printed.join('|').contains(QString::fromUtf8(town))) << town;
}

TEST_F(DbReport, TemplateSqlAsksItsSearchValuesAndBindsThem)
{
    ScriptedInteraction ui;
    Report r;
    r.setConnection(&conn);
    Template t = listOf("Suche");
    // Each parameter gives its name, caption, type, preset and whether to ask. Mindest has the
    // preset 0 and is not asked.
    t.sqlPipelines.push_back({"Suche",
                              "SELECT * FROM Besitzer WHERE Ort = :Ort AND FlurGesamt >= :Mindest ORDER BY Name",
                              {{"Ort", "Wohnort", "text", "Bonn", true}, {"Mindest", "Mindestfläche", "number", "0", false}},
                              {}});
    r.setLayout(t);

    // One answer is queued for the one asked value.
    ui.searchAnswers.push_back({"Bonn"});
    Document doc;
    ASSERT_TRUE(r.build(&doc));
    // One dialog showed one field, Wohnort, with its preset Bonn filled in.
    ASSERT_EQ(ui.asked.size(), 1u);
    ASSERT_EQ(ui.asked[0].size(), 1u) << "a preset value that is not to be asked stays unasked";
    EXPECT_EQ(ui.asked[0][0].caption, "Wohnort");
    EXPECT_EQ(ui.asked[0][0].value, "Bonn") << "the preset is offered";
    EXPECT_EQ(texts(doc, 0), (QStringList{"Berg", "Moll", "Zorn", "800"}));

    // A value is a value, never SQL.
    ui.searchAnswers.push_back({"Bonn' OR '1'='1"});
    ASSERT_TRUE(r.build(&doc));
    // The quoted text is bound as a town name that matches no row, so only the summary's total 0
    // prints.
    EXPECT_EQ(texts(doc, 0), (QStringList{"0"}));

    // Cancelling the search dialog prints nothing.
    EXPECT_FALSE(r.print());
    // No answer is queued here, so the search dialog ends cancelled and no preview opens.
    EXPECT_TRUE(ui.previews.empty());

    // A number that is none is refused in German.
    r.layout().sqlPipelines[0].params[1] = {"Mindest", "Mindestfläche", "number", "", true};
    ui.searchAnswers.push_back({"Bonn", "viel"});
    try {
        r.build(&doc);
        FAIL();
    } catch (const Error& e) {
        // The refusal arrives as a report Error carrying the caption and the text as typed.
        EXPECT_EQ(e.message(), QStringLiteral("Der Suchwert \"Mindestfläche\" ist keine gültige Zahl: \"viel\"."));
    }
    // A decimal comma is read as a number: 250,5 keeps Bonn's 300 and 400, which total 700.
    ui.searchAnswers.push_back({"Bonn", "250,5"});
    ASSERT_TRUE(r.build(&doc));
    EXPECT_EQ(texts(doc, 0), (QStringList{"Berg", "Moll", "700"}));
}

TEST_F(DbReport, DevicesScreenPrinterAndPdfFile)
{
    ScriptedInteraction ui;
    db::Table t(&conn, "Besitzer");
    Report r;
    r.setLayout(listOf("Eigentuemer"));
    r.addPipeline("Eigentuemer", &t);

    r.setDevice("Screen");
    EXPECT_TRUE(r.print());
    // The screen device opens one preview.
    EXPECT_EQ(ui.previews, (std::vector<int>{1}));

    r.setDevice("Printer");
    EXPECT_FALSE(r.print()) << "the scripted print dialog is cancelled";
    EXPECT_EQ(ui.printerDialogs, (std::vector<int>{1}));
    // The printer dialog was asked to offer printing to a file.
    EXPECT_TRUE(ui.lastAllowFile) << "printing to a file is offered";

    r.setDevice("PDFFile");
    r.setPdfFileName(dir.filePath("Protokoll.pdf"));
    EXPECT_TRUE(r.print());
    QFile pdf(dir.filePath("Protokoll.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // The PDF device writes a file with the PDF signature at its start.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");

    // The folder "fehlt" does not exist, so writing the PDF fails with an Error naming the path.
    r.setPdfFileName(dir.filePath("fehlt/Protokoll.pdf"));
    try {
        r.print();
        FAIL();
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().startsWith("Die PDF-Datei")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("fehlt")) << e.message().toStdString();
    }
    // An unknown device name is refused when it is set, not later at print time.
    EXPECT_THROW(r.setDevice("Fax"), Error);
}

TEST_F(DbReport, AnEmptyDateIsNoCriterionAndABadValueIsToldWhileTheDialogIsOpen)
{
    using namespace db;
    conn.createTable(TableDef{"Zahlung", {date("Datum"), text("Name", 20)}, {}});
    Table z(&conn, "Zahlung");
    z.open();
    for (int d = 1; d <= 3; ++d) {
        z.append();
        z["Datum"].setAsDate(QDate(2012, 1, d));
        z["Name"].setAsString(QStringLiteral("Tag%1").arg(d));
        z.post();
    }
    DataDictionary dict;
    // Each dictionary entry gives table, field, caption and type, and buildSql takes its SQL from
    // the spec and this dictionary.
    dict.setFields({{"Zahlung", "Datum", "Datum", "date"}, {"Zahlung", "Name", "Name", "text"}});
    QuerySpec spec;
    spec.tables = {"Zahlung"};
    // The criterion compares Datum >= the search value Ab.
    spec.criteria = {{"Zahlung", "Datum", ">=", "Ab", "Ab"}};
    spec.order = {{"Zahlung", "Datum", false}};
    Template t = Template::blank();
    t.pipeline = "Suche";
    t.detail = reporttest::band(5, {reporttest::field("Name", 0, 0)});
    // Ab is a date with no preset that is asked for each build.
    t.sqlPipelines.push_back({"Suche", buildSql(spec, dict), {{"Ab", "Ab", "date", "", true}}, {}});
    ScriptedInteraction ui;
    Report r;
    r.setConnection(&conn);
    r.setLayout(t);
    struct Case {
        const char* name;
        QString value;
        QStringList rows;
    };
    const Case cases[] = {
        {"leer: alle", "", {"Tag1", "Tag2", "Tag3"}},
        {"ab dem zweiten", "02.01.2012", {"Tag2", "Tag3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.searchAnswers.push_back({c.value});
        Document doc;
        ASSERT_TRUE(r.build(&doc));
        EXPECT_EQ(texts(doc, 0), c.rows);
    }

    // The dialog keeps the values until they can be read.
    ui::ScriptedDialogs dialogs;
    // The dialog has two fields, a date Ab and a number captioned Fläche, both empty to start.
    SearchDialog dlg({{"Suche", "Ab", "Ab", "date", ""}, {"Suche", "Mindest", "Fläche", "number", ""}});
    dlg.show();
    const struct {
        const char* name;
        QString date, number;
        QStringList told;
        bool accepted;
    } steps[] = {
        {"falsches Datum", "31.02.2012", "1", {"Der Suchwert \"Ab\" ist kein gültiges Datum: \"31.02.2012\"."}, false},
        {"falsche Zahl", "", "viel", {"Der Suchwert \"Fläche\" ist keine gültige Zahl: \"viel\"."}, false},
        {"richtig", "", "1,5", {}, true},
    };
    // Each step sets both editors and accepts. A bad value shows one message and leaves the dialog
    // open and not accepted. Valid values, an empty date among them, close it as accepted.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        dialogs.clear();
        dlg.editor(0)->setText(s.date);
        dlg.editor(1)->setText(s.number);
        dlg.accept();
        EXPECT_EQ(dialogs.texts(), s.told);
        EXPECT_EQ(dlg.result() == QDialog::Accepted, s.accepted);
        EXPECT_EQ(dlg.isVisible(), !s.accepted);
    }
}

TEST_F(DbReport, ALinkedDetailFindsItsRowsByTheirKey)
{
    // The Orte pipeline drives the report with the towns Bonn, Trier and Aachen, in that order.
    auto towns = std::make_unique<MemoryPipeline>("Orte", std::vector<PipelineField>{{"Ort", db::FieldType::String}});
    for (const char* o : {"Bonn", "Trier", "Aachen"})
        towns->addRow({o});
    db::Table t(&conn, "Besitzer");
    t.setIndexName("NAME");
    // The linked pipeline reads Besitzer in NAME order and keeps the rows whose Ort equals the
    // current town's Ort.
    LinkedPipeline linked(std::make_unique<DatasetPipeline>("Besitzer", &t), towns.get(), "Ort", "Ort");
    Template tpl = Template::blank();
    tpl.pipeline = "Orte";
    const Element sub = reporttest::subReport("Besitzer", 0, 5, {}, reporttest::band(4, {reporttest::field("Name", 0, 0)}),
                                              {}, QString());
    tpl.detail = reporttest::band(5, {reporttest::field("Ort", 0, 0), sub});
    Document doc = layoutReport(tpl, reporttest::lookupOf({towns.get(), &linked}));
    // Trier has no owner yet and prints only its name. Aachen finds Kurz.
    EXPECT_EQ(texts(doc, 0), (QStringList{"Bonn", "Berg", "Moll", "Zorn", "Trier", "Aachen", "Kurz"}));
    EXPECT_FALSE(t.isActive()) << "the table is closed again after the print";
    // A change between two prints shows in the next one.
    t.open();
    t.first(); // Adam, Köln
    t.edit();
    t["Ort"].setAsString("Trier");
    t.post();
    // Closing the table lets the next print open it and read the changed row.
    t.close();
    doc = layoutReport(tpl, reporttest::lookupOf({towns.get(), &linked}));
    // Adam, moved to Trier, now prints under Trier.
    EXPECT_EQ(texts(doc, 0), (QStringList{"Bonn", "Berg", "Moll", "Zorn", "Trier", "Adam", "Aachen", "Kurz"}));
}
