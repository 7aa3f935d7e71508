// Reports to PDF: a 2,000-page list of 100,000 detail lines, 30,000 ballots, 30,000 one-page
// letters with a text and an address, 30,000 owners with their 100,000 parcels as a linked
// sub-report. Peak memory is printed at the end.
// links: hm_report
#include "db/connection.h"
#include "db/dataset.h"
#include "report/dbpipeline.h"
#include "report/engine.h"
#include "report/pipeline.h"
#include "report/report.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace report;

namespace {

// Row count shared by the list and the parcel pipeline: at the 50 detail lines per page given in
// the list template, 100,000 rows make 2,000 pages.
constexpr int kRows = 100000;

// Builds one element of a 4 mm high row at 0.5 mm from the band's top in 9 pt. Only a Label keeps
// the string as its text; every other type takes it as the field name. Callers change top, height
// or font afterwards where a band needs it.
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
    // Starts at 1 so the title at index 0 keeps its own top and 14 pt bold font; the column heads
    // go to 9 mm, below the 7 mm title.
    for (size_t i = 1; i < t.pageHeader.elements.size(); ++i) {
        t.pageHeader.elements[i].top = 9;
        t.pageHeader.elements[i].font.bold = true;
    }
    // The rule at 14 mm still lies inside the 15 mm header; its width of 190 is the page's 210 mm
    // less both 10 mm margins.
    Element rule;
    rule.type = ElementType::Line;
    rule.top = 14;
    rule.width = 190;
    t.pageHeader.elements.push_back(rule);

    // Worked number for the 50 lines: 297 mm less 20 mm of margins, less the 15 mm header and the
    // 12 mm footer, leaves 250 mm, and 250 / 5 = 50.
    t.detail.height = 5;
    Element check;
    check.type = ElementType::CheckBox;
    check.field = "Jagdbar";
    // Sits at 152 mm, in the gap between the date column (130 to 150) and the place column (from
    // 160), since the header shows no label of its own for it.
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
    // Built with cell() on the Pacht column's left, width and format, so the footer figure lines
    // up under the detail column; only its top moves to 2 mm.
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

// The values given to addRow go by position and must follow the field list above. Example for i =
// 10: "10010", "Schneider, Horst10", 260, 1234937 as Money, 2012-01-11, not huntable (10 % 3 = 1),
// "Bergen an der Dumme". The index appended to the name keeps names distinct.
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

constexpr int kOwners = 30000;

// One row per owner with twelve positional values. Example for i = 3: "10003", "Fischer Berta", 4
// parcels, 1000, "Frau", "c/o Hof 3", "Dorfstraße 4", "29503", "Sehr geehrte Frau Fischer". Only
// every third owner has a Zusatzbezeichnung; the others get an empty string, so that address line
// stays blank.
std::unique_ptr<MemoryPipeline> ownerRows()
{
    using db::FieldType;
    auto p = std::make_unique<MemoryPipeline>(
        "Eigentuemer",
        std::vector<PipelineField>{{"IDBesitzer", FieldType::String, 10}, {"NameLang", FieldType::String, 100},
                                   {"AnzahlFlur", FieldType::Integer}, {"FlurGesamt", FieldType::Float, 0, "#,0"},
                                   {"Anrede", FieldType::String, 20}, {"Vorname", FieldType::String, 25},
                                   {"Name", FieldType::String, 25}, {"Zusatzbezeichnung", FieldType::String, 25},
                                   {"Strasse", FieldType::String, 25}, {"Plz", FieldType::String, 5},
                                   {"Ort", FieldType::String, 25}, {"Briefanrede", FieldType::String, 50}});
    static const char* const first[] = {"Karl", "Anna", "Horst", "Berta", "Jens", "Susanne"};
    static const char* const last[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner"};
    for (int i = 0; i < kOwners; ++i) {
        const bool herr = i % 2 == 0;
        const QString name = QString::fromUtf8(last[i % 7]);
        p->addRow({QString::number(10000 + i), name + QStringLiteral(" ") + QString::fromUtf8(first[i % 6]),
                   1 + i % 5, 250.0 * (1 + i % 97), herr ? "Herrn" : "Frau", QString::fromUtf8(first[i % 6]), name,
                   i % 3 == 0 ? QStringLiteral("c/o Hof %1").arg(i % 50) : QString(),
                   QStringLiteral("Dorfstraße %1").arg(1 + i % 120), QString::number(29500 + i % 90),
                   QStringLiteral("Suderburg"),
                   (herr ? QStringLiteral("Sehr geehrter Herr ") : QStringLiteral("Sehr geehrte Frau ")) + name});
    }
    return p;
}

// The letter: address block, salutation with the owner's name, a text of four paragraphs
// that grows, the closing below it.
Template letterTemplate()
{
    Template t = Template::blank();
    t.name = "Anschreiben";
    t.pipeline = "Eigentuemer";
    t.page.marginLeft = 25;
    t.page.marginRight = 20;
    t.page.marginTop = t.page.marginBottom = 20;
    // A break on the owner key with a new page puts every owner on a page of their own; with one
    // row per owner this gives the 30,000 letters.
    Group g;
    g.breakField = "IDBesitzer";
    g.newPage = true;
    t.groups.push_back(g);
    Element address = cell(ElementType::Memo, "", 0, 85);
    // cell() put the empty string into field for a non-Label type; clearing it leaves the memo
    // driven only by its text, whose angle-bracket names are fields of the owner pipeline.
    address.field.clear();
    address.text = "<Anrede>\n<Vorname> <Name>\n<Zusatzbezeichnung>\n<Strasse>\n\n<Plz> <Ort>";
    address.top = 25;
    address.height = 30;
    address.font.size = 10;
    Element salutation = cell(ElementType::Label, "<Briefanrede>,", 0, 160);
    salutation.top = 80;
    salutation.font.size = 10;
    QString body;
    for (int i = 0; i < 4; ++i)
        body += QStringLiteral("zur Versammlung der Jagdgenossenschaft laden wir Sie herzlich ein. Ihre Fläche im "
                               "Jagdbezirk beträgt <FlurGesamt> m², mit der Sie bei den Abstimmungen stimmberechtigt "
                               "sind. Bitte bringen Sie diesen Brief und Ihren Ausweis mit.\n\n");
    Element text = cell(ElementType::Memo, "", 0, 165);
    text.field.clear();
    text.text = body;
    text.top = 90;
    // Declared only 10 mm high with stretch set, while the four paragraphs need more than that, so
    // every letter exercises the growing text.
    text.height = 10;
    text.stretch = true;
    text.font.size = 10;
    Element closing = cell(ElementType::Label, "Mit freundlichen Grüßen", 0, 80);
    closing.top = 105;
    closing.font.size = 10;
    t.detail.height = 130;
    t.detail.elements = {address, salutation, text, closing};
    return t;
}

// Parcel i belongs to owner 10000 + (i * 7919) % 30000; e.g. i = 1 gives "17919" and i = 2 gives
// "25838". Because 7919 and 30000 share no factor, i and i + 30000 hit the same owner, so 10,000
// owners get four parcels and 20,000 get three.
std::unique_ptr<MemoryPipeline> parcelRows()
{
    using db::FieldType;
    auto p = std::make_unique<MemoryPipeline>(
        "Flur", std::vector<PipelineField>{{"IDBesitzer", FieldType::String, 10}, {"IDFlur", FieldType::String, 10},
                                           {"FlurGroesse", FieldType::Float}});
    // Stored by parcel, not by owner: the sub-report has to find each owner's rows.
    for (int i = 0; i < kRows; ++i)
        p->addRow({QString::number(10000 + (i * 7919) % kOwners), QString::number(100000 + i), 100.0 + i % 977});
    return p;
}

Template ownerParcels()
{
    Template t = Template::blank();
    t.name = "Eigentümer mit Flurstücken";
    t.pipeline = "Eigentuemer";
    t.page.marginLeft = t.page.marginRight = t.page.marginTop = t.page.marginBottom = 10;
    Element sub;
    sub.type = ElementType::SubReport;
    sub.left = 10;
    sub.top = 5;
    sub.width = 150;
    sub.height = 5;
    auto s = std::make_unique<SubReport>();
    s->pipeline = "Flur";
    // Both link fields name IDBesitzer, so each owner's detail band pulls the parcel rows whose
    // IDBesitzer matches the owner row.
    s->masterField = "IDBesitzer";
    s->detailField = "IDBesitzer";
    s->detail.enabled = true;
    s->detail.height = 4.5;
    s->detail.elements = {cell(ElementType::Field, "IDFlur", 0, 25),
                          cell(ElementType::Field, "FlurGroesse", 30, 25, Align::Right, "#,0")};
    s->summary.enabled = true;
    s->summary.height = 5;
    s->summary.elements = {cell(ElementType::Calc, "FlurGroesse", 30, 25, Align::Right, "#,0")};
    // The SubReport moves into the element here; s is empty after this line.
    sub.sub = DeepPtr<SubReport>(std::move(s));
    t.detail.height = 10;
    t.detail.elements = {cell(ElementType::Field, "IDBesitzer", 0, 20), cell(ElementType::Field, "NameLang", 22, 80), sub};
    return t;
}

// Each iteration lays out the whole report and writes it over the same file. The page count and
// size reported come from the last iteration.
void toPdf(benchmark::State& state, const Template& t, const PipelineLookup& lookup)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("bericht.pdf");
    int pages = 0;
    for (auto _ : state) {
        Document doc = layoutReport(t, lookup);
        doc.writePdf(file);
        pages = doc.pageCount();
    }
    state.counters["pages"] = pages;
    // Read before dir goes out of scope and removes the file.
    state.counters["MB"] = QFile(file).size() / 1e6;
}

void BM_Ballots(benchmark::State& state)
{
    auto owners = ownerRows();
    // The lookup ignores the pipeline name and hands every request the owner rows.
    toPdf(state, builtinLayout("Stimmzettel.rtm"), [&](const QString&) { return owners.get(); });
}

void BM_Letters(benchmark::State& state)
{
    auto owners = ownerRows();
    toPdf(state, letterTemplate(), [&](const QString&) { return owners.get(); });
}

void BM_LinkedSubReport(benchmark::State& state)
{
    auto owners = ownerRows();
    auto parcels = parcelRows();
    // Only the name "Flur" gets the parcel rows; any other name, the report's own pipeline among
    // them, gets the owners.
    toPdf(state, ownerParcels(), [&](const QString& n) -> Pipeline* {
        return n == QLatin1String("Flur") ? parcels.get() : owners.get();
    });
}

void BM_LayoutAndPdf(benchmark::State& state)
{
    auto data = rows();
    toPdf(state, listTemplate(), [&](const QString&) { return data.get(); });
}

// The same work as BM_LayoutAndPdf without writePdf, so the gap between the two is the time spent
// writing the PDF.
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
    // Table setup and filling happen before the state loop, so only the layout from the live table
    // is timed.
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
        // One transaction around all 100,000 appends; commit comes after the last post.
        Transaction tx(conn);
        Table t(&conn, "Liste");
        t.open();
        for (data->first(); !data->eof(); data->next()) {
            t.append();
            // Copies the seven values by position, so the table's column order has to match the
            // field order of rows().
            for (int f = 0; f < 7; ++f)
                t.fields()[f]->setValue(data->value(f));
            t.post();
        }
        tx.commit();
    }
    // Named "Daten" to match the list template's pipeline and read in the order of the unique
    // IDFLUR index.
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

// Each repetition is one full layout; the five repetitions are reported only as their aggregates.
BENCHMARK(BM_LayoutAndPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LayoutOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LayoutFromTable)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Ballots)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Letters)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_LinkedSubReport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    // Only sets the offscreen platform when the caller has not chosen one, so a run can still be
    // shown on a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Peak resident size of the whole process over every benchmark run, not of one benchmark; on
    // Linux ru_maxrss is in kilobytes, hence the division by 1024.
    printf("peak memory: %ld MB\n", ru.ru_maxrss / 1024);
    return 0;
}
