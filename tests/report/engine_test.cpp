// The banded layout: pages, bands, groups, calculations, sub-reports, columns, formats,
// and that a print leaves its pipelines where they were.
#include "report/engine.h"
#include "support.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace report;
using reporttest::findText;
using reporttest::texts;
using namespace reporttest;
using db::FieldType;

namespace {

// Parcels of three cooperatives: group field Jagd, area, lease money.
std::unique_ptr<MemoryPipeline> parcels(int perGroup = 3)
{
    // The rows hold a group name, a parcel ID, an area, lease money and a flag.
    auto p = std::make_unique<MemoryPipeline>(
        "Daten", std::vector<PipelineField>{{"Jagd", FieldType::String, 20},
                                            {"IDFlur", FieldType::String, 10},
                                            {"FlurGroesse", FieldType::Float},
                                            {"Pacht", FieldType::Money},
                                            {"Jagdbar", FieldType::Boolean}});
    // n counts over all groups, so the IDs run 10000, 10001 and on without repeats. Areas are
    // 1000.5 times (i + 1), lease money is 12345 times (i + 1), and Jagdbar is true for even i.
    int n = 0;
    for (const char* jagd : {"Altdorf", "Bergheim", "Castell"})
        for (int i = 0; i < perGroup; ++i, ++n)
            p->addRow({QString::fromLatin1(jagd), QString::number(10000 + n), 1000.5 * (i + 1),
                       QVariant(qint64(12345) * (i + 1)), i % 2 == 0});
    return p;
}

Template pagedTemplate()
{
    Template t = Template::blank();
    t.name = "Test";
    t.pipeline = "Daten";
    // With a 10 mm header and a 7.3 mm footer, the body holds 70 mm, which is seven 10 mm rows.
    t.page.height = 100; // 100 - 2 * 6.35 = 87.3 mm printable
    t.pageHeader = band(10, {label("Kopf", 0, 0), sysvar(SystemVariable::PageNofM, 100)});
    t.pageFooter = band(7.3, {sysvar(SystemVariable::PageNumber, 0), calc(CalcFunction::Count, "IDFlur", 50)});
    t.detail = band(10, {field("IDFlur", 0, 0)});
    t.title = band(10, {label("Titel", 0, 0)});
    t.summary = band(10, {calc(CalcFunction::Sum, "Pacht", 0), calc(CalcFunction::Count, "IDFlur", 50)});
    return t;
}

} // namespace

TEST(ReportEngine, PagesCarryHeaderFooterAndPageNumbers)
{
    auto data = parcels(5); // 15 rows
    Template t = pagedTemplate();
    Document doc = layoutReport(t, lookupOf({data.get()}));
    // Page 1: header 10 + title 10 leaves 60 mm = 6 rows; then 7 rows per page; summary last.
    ASSERT_EQ(doc.pageCount(), 3);
    for (int p = 0; p < 3; ++p) {
        EXPECT_NE(findText(doc, p, "Kopf"), nullptr) << "page " << p;
        EXPECT_NE(findText(doc, p, QStringLiteral("Seite %1 von 3").arg(p + 1)), nullptr) << "page " << p;
        const PageItem* num = findText(doc, p, QString::number(p + 1));
        ASSERT_NE(num, nullptr);
        // The footer's top is 100 - 6.35 - 7.3 = 86.35 on every page.
        EXPECT_NEAR(num->rect.top(), 100 - 6.35 - 7.3, 1e-9) << "footer sits on the bottom margin";
    }
    EXPECT_NE(findText(doc, 0, "Titel"), nullptr);
    EXPECT_EQ(findText(doc, 1, "Titel"), nullptr);
    // Page counts of the footer are per page: 6, 7, 2.
    EXPECT_NE(findText(doc, 0, "6"), nullptr);
    EXPECT_NE(findText(doc, 1, "7"), nullptr);
    // The summary: money summed exactly, 15 rows counted.
    QStringList last = texts(doc, 2);
    EXPECT_TRUE(last.contains(QStringLiteral("55,55 €"))) << last.join('|').toStdString(); // 3 * 15 * 12345 / 10000
    EXPECT_TRUE(last.contains("15"));
    // Detail rows follow each other without gaps, first row under title.
    const PageItem* first = findText(doc, 0, "10000");
    ASSERT_NE(first, nullptr);
    // The first row sits under the margin, header and title: 6.35 + 10 + 10 = 26.35.
    EXPECT_NEAR(first->rect.top(), 6.35 + 10 + 10, 1e-9);
    EXPECT_NEAR(findText(doc, 0, "10001")->rect.top(), 6.35 + 30, 1e-9);
    // Page 2 has no title, so its first row, 10006, sits right under the header.
    EXPECT_NEAR(findText(doc, 1, "10006")->rect.top(), 6.35 + 10, 1e-9);
}

TEST(ReportEngine, GroupsBreakOnTheirFieldWithSumsOfTheGroupAndValuesOfItsLastRow)
{
    auto data = parcels(3);
    Template t = Template::blank();
    t.pipeline = "Daten";
    t.page.height = 1000;
    Group g;
    g.breakField = "Jagd";
    g.header = band(5, {field("Jagd", 0, 0)});
    g.footer = band(5, {label("Ende", 0, 0), field("Jagd", 20, 0), calc(CalcFunction::Count, "IDFlur", 60),
                        calc(CalcFunction::Sum, "FlurGroesse", 90, "#,0.0"), calc(CalcFunction::Sum, "Pacht", 120)});
    t.groups.push_back(g);
    // "#,0;-#,0" rounds the areas, so 1000.5 prints as "1.001" and 3001.5 as "3.002".
    t.detail = band(5, {field("IDFlur", 0, 0), field("FlurGroesse", 40, 0, 30, "#,0;-#,0"), field("Jagdbar", 80, 0)});
    t.summary = band(5, {calc(CalcFunction::Sum, "FlurGroesse", 0, "###,###.##")});
    Document doc = layoutReport(t, lookupOf({data.get()}));
    ASSERT_EQ(doc.pageCount(), 1);
    QStringList all = texts(doc, 0);
    // header, 3 rows (id, area, flag), footer (label, group value, count, sums) per group
    const QStringList altdorf{"Altdorf", "10000", "1.001", "Ja", "10001", "2.001", "Nein", "10002", "3.002", "Ja",
                              "Ende", "Altdorf", "3", "6.003,0", "7,41 €"};
    // Altdorf's footer counts 3 rows and sums 6003 as "6.003,0". It sums 74070 of lease money to
    // "7,41 €" and shows the Jagd value of the group's last row.
    EXPECT_EQ(all.mid(0, altdorf.size()), altdorf);
    // The next group's header follows straight after the footer.
    EXPECT_EQ(all.mid(altdorf.size(), 2), (QStringList{"Bergheim", "10003"}));
    EXPECT_EQ(all.count("Ende"), 3);
    EXPECT_EQ(all.last(), "18.009"); // 3 * 6003, "###,###.##" drops the empty decimals
}

TEST(ReportEngine, NewPagePerGroupAndColumnsForLabels)
{
    auto data = parcels(3);
    Template t = Template::blank();
    t.pipeline = "Daten";
    Group g;
    g.breakField = "Jagd";
    g.newPage = true;
    g.header = band(5, {field("Jagd", 0, 0)});
    t.groups.push_back(g);
    t.detail = band(20, {field("IDFlur", 0, 0)});
    t.page.columns = 2;
    t.page.columnGap = 10;
    Document doc = layoutReport(t, lookupOf({data.get()}));
    ASSERT_EQ(doc.pageCount(), 3);
    // The column width is (210 - 12.7 - 10) / 2 = 93.65 mm.
    const double colWidth = (210 - 2 * 6.35 - 10) / 2;
    const PageItem* a = findText(doc, 0, "10000");
    const PageItem* b = findText(doc, 0, "10001");
    const PageItem* c = findText(doc, 0, "10002");
    ASSERT_TRUE(a && b && c);
    EXPECT_NEAR(a->rect.left(), 6.35, 1e-9);
    EXPECT_NEAR(b->rect.left(), 6.35 + colWidth + 10, 1e-9);
    EXPECT_NEAR(b->rect.top(), a->rect.top(), 1e-9);
    EXPECT_NEAR(c->rect.left(), 6.35, 1e-9);
    EXPECT_NEAR(c->rect.top(), a->rect.top() + 20, 1e-9);
    // newPage puts each group on its own page, so page 2 starts with Bergheim's header.
    EXPECT_EQ(texts(doc, 1).first(), "Bergheim");
}

TEST(ReportEngine, SubReportPrintsTheLinkedRowsOfASecondPipeline)
{
    auto owners = std::make_unique<MemoryPipeline>(
        "Eigentuemer", std::vector<PipelineField>{{"IDBesitzer", FieldType::String}, {"Name", FieldType::String}});
    owners->addRow({"1", "Anna"});
    owners->addRow({"2", "Bernd"});
    owners->addRow({"3", "Clara"});
    auto links = std::make_unique<MemoryPipeline>(
        "Flur", std::vector<PipelineField>{{"IDBesitzer", FieldType::String}, {"IDFlur", FieldType::String},
                                           {"FlurGroesse", FieldType::Float}});
    links->addRow({"2", "F1", 100.0});
    links->addRow({"1", "F2", 200.0});
    links->addRow({"2", "F3", 300.0});
    Template t = Template::blank();
    t.pipeline = "Eigentuemer";
    Element sub;
    sub.type = ElementType::SubReport;
    sub.left = 10;
    sub.top = 5;
    sub.width = 100;
    sub.height = 5;
    auto s = std::make_unique<SubReport>();
    s->pipeline = "Flur";
    s->masterField = "IDBesitzer";
    s->detailField = "IDBesitzer";
    s->detail = band(4, {field("IDFlur", 0, 0)});
    s->summary = band(4, {calc(CalcFunction::Sum, "FlurGroesse", 0)});
    sub.sub = DeepPtr<SubReport>(std::move(s));
    t.detail = band(12, {field("Name", 0, 0), sub, label("unten", 0, 10)});
    // The detail pipeline is moved off its first row before the run, and the check at the end
    // shows this position restored.
    links->setPosition(1);
    Document doc = layoutReport(t, lookupOf({owners.get(), links.get()}));
    // Each owner gets only the rows with its IDBesitzer and their area sum. Clara has none and
    // prints only the sum 0.
    EXPECT_EQ(texts(doc, 0), (QStringList{"Anna", "F2", "200", "unten", "Bernd", "F1", "F3", "400", "unten",
                                          "Clara", "0", "unten"}));
    // The band stretches around the rows: Bernd's two rows push "unten" down.
    const double top = 6.35;
    EXPECT_NEAR(findText(doc, 0, "F1")->rect.left(), 6.35 + 10, 1e-9);
    // Anna's band grows from 12 to 15: the sub-report starts at 5 and needs 8 for one row and the
    // summary. The 2 mm under the sub-report's 5 mm frame follow it.
    const double bernd = top + 5 + 4 + 4 + 2; // Anna: 5 + one row + summary + rest 2
    EXPECT_NEAR(findText(doc, 0, "Bernd")->rect.top(), bernd, 1e-9);
    EXPECT_NEAR(findText(doc, 0, "F3")->rect.top(), bernd + 5 + 4, 1e-9);
    EXPECT_EQ(links->position(), 1) << "the sub-report's pipeline is put back";
}

TEST(ReportEngine, PipelinesArePutBackAlsoWhenTheRunFails)
{
    auto data = parcels(2);
    // The first run succeeds and must leave the pipeline on row 3.
    data->setPosition(3);
    Template t = pagedTemplate();
    Document doc = layoutReport(t, lookupOf({data.get()}));
    EXPECT_EQ(data->position(), 3);

    // This element asks for a pipeline Stamm that the lookup does not hold.
    t.detail.elements.push_back(field("Name", 0, 0));
    t.detail.elements.back().pipeline = "Stamm";
    t.fileName = "/prog/liste.rtm";
    try {
        layoutReport(t, lookupOf({data.get()}));
        FAIL() << "a pipeline that is not there must raise";
    } catch (const Error& e) {
        // The message names the missing pipeline and the template's file name.
        EXPECT_EQ(e.message(), QStringLiteral("Die Datenquelle \"Stamm\" der Berichtsvorlage \"/prog/liste.rtm\" ist nicht vorhanden."));
    }
    EXPECT_EQ(data->position(), 3);
}

TEST(ReportEngine, OtherPipelinesAreReadAtTheirCurrentRow)
{
    auto data = parcels(1);
    auto stamm = std::make_unique<MemoryPipeline>("Stamm", std::vector<PipelineField>{{"Name", FieldType::String}});
    stamm->addRow({"Erster"});
    stamm->addRow({"Verband"});
    stamm->setPosition(1);
    Template t = Template::blank();
    t.pipeline = "Daten";
    // The title reads Stamm at its current row 1, "Verband", not at its first row.
    t.title = band(5, {field("Name", 0, 0)});
    t.title.elements[0].pipeline = "Stamm";
    Document doc = layoutReport(t, lookupOf({data.get(), stamm.get()}));
    EXPECT_EQ(texts(doc, 0).first(), "Verband");
    EXPECT_EQ(stamm->position(), 1);
}

TEST(ReportEngine, EmptyDataPrintsTitleAndSummaryWithoutDetail)
{
    auto data = parcels(0);
    Template t = pagedTemplate();
    Document doc = layoutReport(t, lookupOf({data.get()}));
    ASSERT_EQ(doc.pageCount(), 1);
    QStringList all = texts(doc, 0);
    EXPECT_TRUE(all.contains("Titel"));
    // With no rows, the title and the summary still print, and the money sum shows as "0,00 €".
    EXPECT_TRUE(all.contains("0,00 €")) << all.join('|').toStdString();
    EXPECT_FALSE(all.contains("10000"));
}

TEST(ReportEngine, TotalsWithoutDetailBandStillCountEveryRow)
{
    auto data = parcels(2);
    Template t = Template::blank();
    t.pipeline = "Daten";
    t.detail.enabled = false;
    t.summary = band(5, {calc(CalcFunction::Count, "IDFlur", 0), calc(CalcFunction::Sum, "FlurGroesse", 40)});
    Document doc = layoutReport(t, lookupOf({data.get()}));
    // With the detail disabled, all 6 rows still count. The areas add up to 3 * 3001.5 = 9004.5,
    // and the default float format prints no thousands dot.
    EXPECT_EQ(texts(doc, 0), (QStringList{"6", "9004,5"}));
}

TEST(ReportEngine, StretchingMemoGrowsItsBand)
{
    auto data = std::make_unique<MemoryPipeline>("Daten", std::vector<PipelineField>{{"Memo", FieldType::Memo}});
    data->addRow({QString("kurz")});
    data->addRow({QString("Ein langer Hinweis, der in einer Breite von dreißig Millimetern "
                          "mehrere Zeilen braucht und das Band verlängert.")});
    data->addRow({QString("danach")});
    Template t = Template::blank();
    t.pipeline = "Daten";
    Element memo = field("Memo", 0, 0, 30);
    memo.type = ElementType::Memo;
    memo.stretch = true;
    memo.height = 5;
    t.detail = band(6, {memo});
    Document doc = layoutReport(t, lookupOf({data.get()}));
    const auto& items = doc.pages[0].items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_NEAR(items[1].rect.top(), items[0].rect.top() + 6, 1e-9);
    EXPECT_GT(items[1].rect.height(), 10);
    // The third row moves down by the memo's growth beyond its 5 mm height, while the second row
    // starts 6 mm below the first as usual.
    EXPECT_NEAR(items[2].rect.top(), items[1].rect.top() + 6 + items[1].rect.height() - 5, 1e-9);
}

// A page footer whose text wraps over several lines grows upwards from the bottom margin;
// the rows stop above it, on every page. Round trip through the template file included.
TEST(ReportEngine, StretchingPageFooterTakesItsRoomFromTheBody)
{
    auto data = parcels(5); // 15 rows
    Template t = pagedTemplate();
    Element name = label("Jagdgenossenschaft Altdorf, Jagdgenossenschaft Bergheim, Jagdgenossenschaft Castell",
                         20, 0, 25);
    name.wordWrap = true;
    name.stretch = true;
    name.align = Align::Center;
    t.pageFooter.elements.push_back(name);
    // Saving the template to JSON and loading it back must keep wordWrap, stretch and align.
    t = Template::fromJson(t.toJson(), "test.rtm");
    Document doc = layoutReport(t, lookupOf({data.get()}));
    ASSERT_GE(doc.pageCount(), 3);
    const double bottom = 100 - 6.35;
    int rows = 0;
    for (int p = 0; p < doc.pageCount(); ++p) {
        SCOPED_TRACE(p);
        const auto& items = doc.pages[p].items;
        auto footer = std::find_if(items.begin(), items.end(), [](const PageItem& it) { return it.text.startsWith("Jagd"); });
        ASSERT_NE(footer, items.end());
        EXPECT_GT(footer->rect.height(), 3 * 4) << "three lines and more";
        // The band grew upwards by as much as the text needs.
        EXPECT_NEAR(footer->rect.bottom(), bottom - 7.3 + 4, 1e-6);
        const double footerTop = footer->rect.top();
        for (const PageItem& it : items)
            if (it.text.startsWith("100")) {
                ++rows;
                EXPECT_LE(it.rect.bottom(), footerTop + 1e-6) << it.text.toStdString();
            }
    }
    EXPECT_EQ(rows, 15);
}

TEST(ReportEngine, ValuesPrintInGermanByTheirFormat)
{
    auto data = reporttest::owners("Daten");
    data->addRow({"10001", "Anna", 3, 12345.0, QVariant(qint64(12345678)), QDate(1950, 3, 3), true, "Ort"});
    // A row of nulls prints an empty text under every format, a logical field included, rather
    // than "Nein".
    data->addRow({"10002", "Null", QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), ""});
    struct Case {
        const char* field;
        const char* format;
        QString first;
        QString second;
    };
    // An empty format prints floats without thousands dots. Money shows the stored qint64 12345678
    // as "1.234,57 €". A logical field prints "Ja", or the part before the semicolon of its
    // format.
    const Case cases[] = {
        {"FlurGesamt", "#,0;-#,0", "12.345", ""},
        {"FlurGesamt", "", "12345", ""},
        {"Guthaben", "", "1.234,57 €", ""},
        {"Guthaben", "#,##0.0000", "1.234,5678", ""},
        {"GebDatum", "", "03.03.1950", ""},
        {"GebDatum", "dd. mmmm yyyy", "03. März 1950", ""},
        {"Anwesend", "", "Ja", ""},
        {"Anwesend", "anwesend;fehlt", "anwesend", ""},
        {"AnzahlFlur", "", "3", ""},
    };
    for (const Case& c : cases) {
        Template t = Template::blank();
        t.pipeline = "Daten";
        t.detail = band(5, {field(c.field, 0, 0, 30, c.format)});
        Document doc = layoutReport(t, lookupOf({data.get()}));
        EXPECT_EQ(texts(doc, 0), (QStringList{c.first, c.second})) << c.field << " " << c.format;
    }
}

TEST(ReportEngine, CheckBoxesFollowTheirLogicalFieldAndEmptyOnesStayClear)
{
    auto data = parcels(2);
    Template t = Template::blank();
    t.pipeline = "Daten";
    Element bound;
    bound.type = ElementType::CheckBox;
    bound.field = "Jagdbar";
    bound.width = bound.height = 4;
    // The copy has no field, so its box is expected to stay unchecked on every row.
    Element empty = bound;
    empty.field.clear();
    empty.left = 10;
    t.detail = band(5, {bound, empty});
    Document doc = layoutReport(t, lookupOf({data.get()}));
    std::vector<bool> checked;
    for (const auto& it : doc.pages[0].items)
        if (it.kind == PageItem::CheckBox)
            checked.push_back(it.checked);
    // rows: Jagdbar true, false (per group of two), three groups
    EXPECT_EQ(checked, (std::vector<bool>{true, false, false, false, true, false, false, false, true, false,
                                          false, false}));
}
