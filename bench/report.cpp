// A 2,000-page report of 100,000 detail lines: layout, and layout plus PDF file.
// links: hm_report
#include "db/connection.h"
#include "db/dataset.h"
#include "report/dbpipeline.h"
#include "report/engine.h"
#include "report/pipeline.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace report;

namespace {

constexpr int kRows = 100000;

Element cell(ElementType type, const QString& textOrField, double left, double width, Align align = Align::Left,
             const QString& format = {})
{
    Element e;
    e.type = type;
    if (type == ElementType::Label)
        e.text = textOrField;
    else
        e.field = textOrField;
    e.left = left;
    e.top = 0.5;
    e.width = width;
    e.height = 4;
    e.align = align;
    e.format = format;
    e.font.size = 9;
    return e;
}

// A4 portrait, 50 lines of 5 mm per page between a 15 mm header and a 12 mm footer.
Template listTemplate()
{
    Template t = Template::blank();
    t.name = "Liste";
    t.pipeline = "Daten";
    t.page.marginLeft = t.page.marginRight = t.page.marginTop = t.page.marginBottom = 10;
    t.pageHeader.enabled = true;
    t.pageHeader.height = 15;
    Element title = cell(ElementType::Label, "Flurstücke und Eigentümer", 0, 120);
    title.font = {"Arial", 14, true, false, false};
    title.height = 7;
    t.pageHeader.elements = {title,
                             cell(ElementType::Label, "ID", 0, 18),
                             cell(ElementType::Label, "Eigentümer", 20, 60),
                             cell(ElementType::Label, "Fläche", 82, 22, Align::Right),
                             cell(ElementType::Label, "Pacht", 106, 22, Align::Right),
                             cell(ElementType::Label, "Datum", 130, 20),
                             cell(ElementType::Label, "Ort", 160, 30)};
    for (size_t i = 1; i < t.pageHeader.elements.size(); ++i) {
        t.pageHeader.elements[i].top = 9;
        t.pageHeader.elements[i].font.bold = true;
    }
    Element rule;
    rule.type = ElementType::Line;
    rule.top = 14;
    rule.width = 190;
    t.pageHeader.elements.push_back(rule);

    t.detail.height = 5;
    Element check;
    check.type = ElementType::CheckBox;
    check.field = "Jagdbar";
    check.left = 152;
    check.top = 0.7;
    check.width = check.height = 3.5;
    t.detail.elements = {cell(ElementType::Field, "IDFlur", 0, 18),
                         cell(ElementType::Field, "Name", 20, 60),
                         cell(ElementType::Field, "FlurGroesse", 82, 22, Align::Right, "#,0;-#,0"),
                         cell(ElementType::Field, "Pacht", 106, 22, Align::Right, "#,##0.00"),
                         cell(ElementType::Field, "Datum", 130, 20),
                         check,
                         cell(ElementType::Field, "Ort", 160, 30)};

    t.pageFooter.enabled = true;
    t.pageFooter.height = 12;
    Element sum = cell(ElementType::Calc, "Pacht", 106, 22, Align::Right, "#,##0.00");
    sum.top = 2;
    Element page;
    page.type = ElementType::System;
    page.variable = SystemVariable::PageNofM;
    page.left = 160;
    page.top = 2;
    page.width = 30;
    page.height = 4;
    page.align = Align::Right;
    page.font.size = 8;
    t.pageFooter.elements = {sum, page};
    return t;
}

std::unique_ptr<MemoryPipeline> rows()
{
    using db::FieldType;
    auto p = std::make_unique<MemoryPipeline>(
        "Daten", std::vector<PipelineField>{{"IDFlur", FieldType::String, 10}, {"Name", FieldType::String, 100},
                                            {"FlurGroesse", FieldType::Float}, {"Pacht", FieldType::Money},
                                            {"Datum", FieldType::Date}, {"Jagdbar", FieldType::Boolean},
                                            {"Ort", FieldType::String, 25}});
    static const char* const names[] = {"Müller, Karl", "Schmidt, Anna", "Schneider, Horst", "Fischer, Berta",
                                        "Weber, Jens", "Meyer, Susanne", "Wagner, Tobias", "Becker, Ilse"};
    static const char* const towns[] = {"Suderburg", "Trebel", "Bergen an der Dumme", "Schnackenburg"};
    for (int i = 0; i < kRows; ++i)
        p->addRow({QString::number(10000 + i), QString::fromUtf8(names[i % 8]) + QString::number(i), 250.0 + (i % 9973),
                   QVariant(qint64(1234567 + 37 * i)), QDate(2012, 1, 1).addDays(i % 365), i % 3 == 0,
                   QString::fromUtf8(towns[i % 4])});
    return p;
}

void BM_LayoutAndPdf(benchmark::State& state)
{
    auto data = rows();
    Template t = listTemplate();
    QTemporaryDir dir;
    const QString file = dir.filePath("liste.pdf");
    int pages = 0;
    for (auto _ : state) {
        Document doc = layoutReport(t, [&](const QString&) { return data.get(); });
        doc.writePdf(file);
        pages = doc.pageCount();
    }
    state.counters["pages"] = pages;
    state.counters["MB"] = QFile(file).size() / 1e6;
}

void BM_LayoutOnly(benchmark::State& state)
{
    auto data = rows();
    Template t = listTemplate();
    int pages = 0;
    for (auto _ : state) {
        Document doc = layoutReport(t, [&](const QString&) { return data.get(); });
        pages = doc.pageCount();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["pages"] = pages;
}

// The same rows read live from a table of the engine.
void BM_LayoutFromTable(benchmark::State& state)
{
    QTemporaryDir dir;
    db::Connection conn;
    conn.create(dir.path());
    using namespace db;
    conn.createTable(TableDef{"Liste",
                              {text("IDFlur", 10), text("Name", 100), flt("FlurGroesse"), money("Pacht"), date("Datum"),
                               logical("Jagdbar"), text("Ort", 25)},
                              {index("IDFLUR", "IDFLUR", true)}});
    {
        auto data = rows();
        Transaction tx(conn);
        Table t(&conn, "Liste");
        t.open();
        for (data->first(); !data->eof(); data->next()) {
            t.append();
            for (int f = 0; f < 7; ++f)
                t.fields()[f]->setValue(data->value(f));
            t.post();
        }
        tx.commit();
    }
    auto p = tablePipeline("Daten", &conn, "Liste", "IDFLUR");
    Template tpl = listTemplate();
    int pages = 0;
    for (auto _ : state) {
        Document doc = layoutReport(tpl, [&](const QString&) { return p.get(); });
        pages = doc.pageCount();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["pages"] = pages;
}

} // namespace

BENCHMARK(BM_LayoutAndPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LayoutOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LayoutFromTable)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
