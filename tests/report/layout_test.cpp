// Bands that grow, move and split: letters with long texts, texts with fields, totals above
// their rows, sub-reports in any band, groups that keep their header with the first row.
#include "report/engine.h"
#include "report/pipeline.h"
#include "support.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace report;
using namespace reporttest;
using db::FieldType;

namespace {

// Page margins of the letter and the height of its page footer band, both used to compute where
// the footer begins.
constexpr double kMargin = 20, kFooter = 15;

// A memo of fixed width, with autoSize off and stretch on, so its height follows the text and the
// band must make room for it.
Element memo(const QString& text, double left, double top, double width, double height = 5)
{
    Element e = label(text, left, top, width);
    e.type = ElementType::Memo;
    e.autoSize = false;
    e.stretch = true;
    e.height = height;
    return e;
}

// Two owners: the first has an empty Zusatzbezeichnung and the second has one, which the address
// test relies on. FlurGesamt carries the format "#,0 m²", shown as "12.345 m²".
std::unique_ptr<MemoryPipeline> letterOwners()
{
    auto p = std::make_unique<MemoryPipeline>(
        "Eigentuemer",
        std::vector<PipelineField>{{"IDBesitzer", FieldType::String, 10},
                                   {"Anrede", FieldType::String, 20},
                                   {"Vorname", FieldType::String, 25},
                                   {"Name", FieldType::String, 25},
                                   {"Zusatzbezeichnung", FieldType::String, 25},
                                   {"Strasse", FieldType::String, 25},
                                   {"Plz", FieldType::String, 5},
                                   {"Ort", FieldType::String, 25},
                                   {"Briefanrede", FieldType::String, 50},
                                   {"FlurGesamt", FieldType::Float, 0, "#,0 m²"}});
    p->addRow({"10001", "Herrn", "Karl", "Müller", "", "Hof 3", "29556", "Suderburg", "Sehr geehrter Herr Müller", 12345.0});
    p->addRow({"10002", "Frau", "Anna", "Schmidt", "c/o Weber", "Dorfstr. 1", "29575", "Altenmedingen",
               "Sehr geehrte Frau Schmidt", 500.0});
    return p;
}

// A4 with a page footer: one letter per owner, a text of N lines and the closing below it.
Template letter(int lines, double titleHeight)
{
    Template t = Template::blank();
    t.name = "Anschreiben";
    t.pipeline = "Eigentuemer";
    t.page.marginLeft = t.page.marginRight = t.page.marginTop = t.page.marginBottom = kMargin;
    // A title of positive height pushes the first letter down. A title of 200 leaves too little
    // room, so even thirty lines must split at the page end.
    if (titleHeight > 0)
        t.title = band(titleHeight, {label("Titel", 0, 0)});
    QStringList text;
    // Lines are named Zeile1 … ZeileN, so each line's first word is distinct and can be found in
    // the PDF.
    for (int i = 1; i <= lines; ++i)
        text << QStringLiteral("Zeile%1 des Briefes").arg(i);
    // Salutation at 0, memo at 10, closing at 20 within a 40-high band. The closing must move down
    // by however much the memo grows.
    t.detail = band(40, {label("<Briefanrede>,", 0, 0, 120), memo(text.join('\n'), 0, 10, 170),
                         label("Mit freundlichen Grüßen", 0, 20, 80)});
    t.pageFooter = band(kFooter, {label("Fußzeile", 0, 5)});
    return t;
}

QString writePdf(const Document& doc, const QTemporaryDir& dir, const QString& name)
{
    const QString pdf = dir.filePath(name);
    doc.writePdf(pdf);
    return pdf;
}

// Returns the nth match of text, counting from 0; nth is decremented only on a match. With nth = 2
// it finds a third occurrence, which must not exist because each line appears once per letter in
// only two letters.
const PdfWord* word(const std::vector<PdfWord>& ws, const QString& text, int nth = 0)
{
    for (const PdfWord& w : ws)
        if (w.text == text && nth-- == 0)
            return &w;
    return nullptr;
}

} // namespace

TEST(ReportLayout, LongTextsPushWhatFollowsAndContinueOnTheNextPage)
{
    struct Case {
        const char* name;
        int lines;
        double title;  // a title band above the first letter
        int minPages;  // pages of the first letter at least
        bool firstLineOnFirstPage;
    };
    const Case cases[] = {
        {"drei Zeilen", 3, 0, 1, true},
        {"dreißig Zeilen", 30, 0, 1, true},
        {"dreihundert Zeilen über mehrere Seiten", 300, 0, 5, true},
        {"dreißig Zeilen ab dem Seitenende geteilt", 30, 200, 2, true},
    };
    // One directory for all cases; brief.pdf is overwritten each time.
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owners = letterOwners();
        const Template t = letter(c.lines, c.title);
        const Document doc = layoutReport(t, lookupOf({owners.get()}));
        const auto words = pdfWords(writePdf(doc, dir, "brief.pdf"));
        // The page footer starts at page height minus bottom margin minus footer band height; no
        // line's bottom may pass it.
        const double footerTop = t.page.height - kMargin - kFooter;
        // Every line once, in reading order, none reaching into the page footer.
        const PdfWord* prev = nullptr;
        // Each line is on a later page than the one before, or on the same page and below it, with
        // 0.1 tolerance for rounding.
        for (int i = 1; i <= c.lines; ++i) {
            const QString w = QStringLiteral("Zeile%1").arg(i);
            const PdfWord* line = word(words, w);
            ASSERT_NE(line, nullptr) << w.toStdString();
            EXPECT_EQ(word(words, w, 2), nullptr) << w.toStdString() << " only in the two letters";
            EXPECT_LE(line->y1, footerTop + 0.1) << w.toStdString();
            if (prev)
                EXPECT_TRUE(line->page > prev->page || (line->page == prev->page && line->y0 > prev->y1 - 0.1))
                    << w.toStdString();
            prev = line;
        }
        // Pages count from 0. Every case expects the first line on the first page, even with a 200
        // title.
        EXPECT_EQ(word(words, "Zeile1")->page, c.firstLineOnFirstPage ? 0 : 1);
        // The closing follows the last line on its page.
        const PdfWord* closing = word(words, "Mit");
        ASSERT_NE(closing, nullptr);
        // The closing must be pushed down after the last memo line, on its page and more than 2
        // below it.
        EXPECT_EQ(closing->page, prev->page);
        EXPECT_GT(closing->y0, prev->y1 + 2);
        // closing->page is 0-based, so +1 is the number of pages the first letter took. Three
        // hundred lines need at least 5.
        EXPECT_GE(closing->page + 1, c.minPages);
        // The second letter starts below the first one's closing or on a later page.
        const PdfWord* second = word(words, "Frau");
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(second->page > closing->page || second->y0 > closing->y1);
        // Each page has its footer at the bottom.
        int footers = 0;
        for (const PdfWord& w : words)
            if (w.text == QStringLiteral("Fußzeile")) {
                ++footers;
                // The footer label sits 5 below the band top, so its word should start at
                // footerTop + 5.
                EXPECT_NEAR(w.y0, footerTop + 5, 0.6);
            }
        // Exactly one footer per page, including the pages a split memo spills onto.
        EXPECT_EQ(footers, doc.pageCount());
    }
}

TEST(ReportLayout, TextsEmbedFieldsAndAddressesDropTheirEmptyLines)
{
    auto owners = letterOwners();
    Template t = Template::blank();
    t.pipeline = "Eigentuemer";
    // Six template lines. The empty <Zusatzbezeichnung> line is dropped for the first owner, but
    // the blank line written between <Strasse> and <Plz> is kept, as the expected "\n\n" shows.
    Element address = memo("<Anrede>\n<Vorname> <Name>\n<Zusatzbezeichnung>\n<Strasse>\n\n<Plz> <Ort>", 0, 0, 80);
    // <FlurGesamt> takes the field's format. <Unbekannt> names no field and is printed as written.
    t.detail = band(40, {address, label("Ihre Fläche: <FlurGesamt>, <Unbekannt> bleibt", 0, 30, 100)});
    const Document doc = layoutReport(t, lookupOf({owners.get()}));
    struct Case {
        const char* name;
        QString address;
        QString area;
    };
    const Case cases[] = {
        {"ohne Zusatz keine Lücke", "Herrn\nKarl Müller\nHof 3\n\n29556 Suderburg",
         QStringLiteral("Ihre Fläche: 12.345 m², <Unbekannt> bleibt")},
        {"mit Zusatz", "Frau\nAnna Schmidt\nc/o Weber\nDorfstr. 1\n\n29575 Altenmedingen",
         QStringLiteral("Ihre Fläche: 500 m², <Unbekannt> bleibt")},
    };
    // The page's texts come in order: address and area for the first owner, then for the second,
    // four in all.
    const QStringList all = texts(doc, 0);
    ASSERT_EQ(all.size(), 4);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(all[2 * i], cases[i].address);
        EXPECT_EQ(all[2 * i + 1], cases[i].area);
    }
}

TEST(ReportLayout, TotalsAboveTheirRowsEqualThoseBelow)
{
    // Money values count 10000 per euro. The groups hold 1, 21 and 41 rows, 63 rows in all, with
    // group sums 1, 1 + … + 21 = 231 and 1 + … + 41 = 861, which total 1093.
    auto parcels = std::make_unique<MemoryPipeline>(
        "Daten", std::vector<PipelineField>{{"Jagd", FieldType::String}, {"Pacht", FieldType::Money}});
    // Groups of 1, 21 and 41 rows of 1 €, 2 €, ...
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i <= 20 * j; ++i)
            parcels->addRow({QStringLiteral("Jagd%1").arg(j), QVariant(qint64(10000) * (i + 1))});
    // Each total has a left edge of its own to be found by.
    enum Left { GroupHead = 60, GroupFoot = 70, Count = 80, Sum = 90, Title = 100, HeadCount = 120, HeadSum = 140 };
    Template t = Template::blank();
    t.pipeline = "Daten";
    // A 120-high page forces more than two pages, so the page header totals repeat and the title
    // appears before most rows are laid out.
    t.page.height = 120;
    // The title stands above every row, yet it must show the grand total that the summary prints
    // after them.
    t.title = band(6, {calc(CalcFunction::Sum, "Pacht", Title)});
    // On every page the header shows the whole report's count and sum, not just that page's.
    t.pageHeader = band(6, {calc(CalcFunction::Count, "Pacht", HeadCount), calc(CalcFunction::Sum, "Pacht", HeadSum)});
    Group g;
    g.breakField = "Jagd";
    g.header = band(6, {calc(CalcFunction::Sum, "Pacht", GroupHead)});
    g.footer = band(6, {calc(CalcFunction::Sum, "Pacht", GroupFoot)});
    t.groups.push_back(g);
    t.detail = band(5, {field("Pacht", 0, 0)});
    t.summary = band(6, {calc(CalcFunction::Count, "Pacht", Count), calc(CalcFunction::Sum, "Pacht", Sum)});
    const Document doc = layoutReport(t, lookupOf({parcels.get()}));
    ASSERT_GT(doc.pageCount(), 2);
    // Texts keyed by their left edge relative to the margin, rounded to whole units. Each total
    // has its own edge, and the detail field sits at 0.
    std::map<int, QStringList> at;
    for (const RenderedPage& page : doc.pages)
        for (const PageItem& it : page.items)
            if (it.kind == PageItem::Text)
                at[int(std::lround(it.rect.left() - t.page.marginLeft))] << it.text;
    struct Case {
        const char* name;
        QStringList above;
        QStringList below;
    };
    const QStringList total{"1.093,00 €"};
    const Case cases[] = {
        {"Titel wie Summe", at[Title], total},
        {"Summe", at[Sum], total},
        {"Seitenkopf auf jeder Seite", at[HeadSum], QStringList(doc.pageCount(), total[0])},
        {"Anzahl im Seitenkopf", at[HeadCount], QStringList(doc.pageCount(), "63")},
        {"Anzahl", at[Count], {"63"}},
        {"Gruppenkopf wie Gruppenfuß", at[GroupHead], at[GroupFoot]},
        {"Gruppenfuß", at[GroupFoot], {"1,00 €", "231,00 €", "861,00 €"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.above, c.below);
    }
}

namespace {

// Points an element at another pipeline, here used to show the master's field inside a sub-report.
Element from(Element e, const QString& pipeline)
{
    e.pipeline = pipeline;
    return e;
}

struct SubData {
    std::unique_ptr<MemoryPipeline> owners = std::make_unique<MemoryPipeline>(
        "Eigentuemer", std::vector<PipelineField>{{"IDBesitzer", FieldType::String}, {"Name", FieldType::String},
                                                  {"Ort", FieldType::String}});
    std::unique_ptr<MemoryPipeline> parcels = std::make_unique<MemoryPipeline>(
        "Flur", std::vector<PipelineField>{{"IDBesitzer", FieldType::String}, {"IDFlur", FieldType::String},
                                           {"FlurGroesse", FieldType::Float}});
    std::unique_ptr<MemoryPipeline> uses = std::make_unique<MemoryPipeline>(
        "Nutzung", std::vector<PipelineField>{{"IDFlur", FieldType::String}, {"Art", FieldType::String}});

    // Owners with 0, 1 and many parcels; parcels stored out of owner order.
    explicit SubData(int many = 3)
    {
        owners->addRow({"1", "Anna", "Ahorn"});
        owners->addRow({"2", "Bernd", "Buche"});
        owners->addRow({"3", "Clara", "Buche"});
        parcels->addRow({"3", "F0", 10.0});
        for (int i = 1; i <= many; ++i)
            parcels->addRow({"2", QStringLiteral("F%1").arg(i), 100.0 * i});
        uses->addRow({"F1", "Acker"});
        uses->addRow({"F1", "Wald"});
        uses->addRow({"F0", "Wiese"});
    }
    PipelineLookup lookup() { return lookupOf({owners.get(), parcels.get(), uses.get()}); }
};

} // namespace

TEST(ReportLayout, SubReportsInAnyBandNestedAndWithTheMastersFields)
{
    // Parcel rows show IDFlur and the master's Name. The sum band gives 0 for Anna, 100 + 200 +
    // 300 = 600 for Bernd and 10 for Clara.
    const Band parcelRows = band(4, {field("IDFlur", 0, 0), from(field("Name", 30, 0), "Eigentuemer")});
    const Band parcelSum = band(4, {calc(CalcFunction::Sum, "FlurGroesse", 0)});
    struct Case {
        const char* name;
        std::function<void(Template&)> shape;
        QStringList expected;
    };
    const Case cases[] = {
        {"im Detailband: 0, 1 und viele Zeilen",
         [&](Template& t) {
             t.detail = band(10, {field("Name", 0, 0), subReport("Flur", 5, 5, {}, parcelRows, parcelSum)});
         },
         {"Anna", "0", "Bernd", "F1", "Bernd", "F2", "Bernd", "F3", "Bernd", "600", "Clara", "F0", "Clara", "10"}},
        {"geschachtelt",
         [&](Template& t) {
             // The inner sub-report takes Nutzung rows linked by "IDFlur": F1 gives Acker and
             // Wald, F0 gives Wiese, and F2 and F3 give none.
             Band rows = band(8, {field("IDFlur", 0, 0),
                                  subReport("Nutzung", 10, 4, {}, band(4, {field("Art", 0, 0)}), {}, "IDFlur")});
             t.detail = band(10, {field("Name", 0, 0), subReport("Flur", 5, 5, {}, rows, {})});
         },
         {"Anna", "Bernd", "F1", "Acker", "Wald", "F2", "F3", "Clara", "F0", "Wiese"}},
        {"im Gruppenfuß",
         [&](Template& t) {
             Group g;
             g.breakField = "Ort";
             // Grouping by Ort gives Ahorn (Anna) and Buche (Bernd, Clara). Each footer runs the
             // sub-report for the group's last row, so Ahorn shows none and Buche shows Clara's
             // F0.
             g.footer = band(10, {field("Ort", 0, 0), subReport("Flur", 5, 5, {}, parcelRows, {})});
             t.groups.push_back(g);
             t.detail = band(5, {field("Name", 0, 0)});
         },
         // The footer shows the group's last row: Clara.
         {"Anna", "Ahorn", "Bernd", "Clara", "Buche", "F0", "Clara"}},
        {"in der Zusammenfassung: Zeilen des letzten Eigentümers",
         [&](Template& t) {
             t.detail = band(5, {field("Name", 0, 0)});
             // In the summary the master stands on its last row, so only Clara's parcel appears.
             t.summary = band(6, {subReport("Flur", 0, 0, {}, parcelRows, {})});
         },
         {"Anna", "Bernd", "Clara", "F0", "Clara"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SubData d;
        // The parcel pipeline is moved to row 2 before layout and must be back at 2 afterwards,
        // whatever the sub-reports did to it.
        d.parcels->setPosition(2);
        Template t = Template::blank();
        t.pipeline = "Eigentuemer";
        c.shape(t);
        const Document doc = layoutReport(t, d.lookup());
        EXPECT_EQ(texts(doc, 0), c.expected);
        EXPECT_EQ(d.parcels->position(), 2) << "the detail list is put back";
    }
}

TEST(ReportLayout, SubReportHeaderComesAgainAfterAPageBreak)
{
    // Bernd gets 40 parcels and Clara keeps F0, so 41 parcel rows in all.
    SubData d(40);
    Template t = Template::blank();
    t.pipeline = "Eigentuemer";
    // A 100-high page with 5-high rows forces Bernd's parcels across several pages.
    t.page.height = 100;
    t.pageHeader = band(6, {label("Kopf", 0, 0)});
    t.detail = band(10, {field("Name", 0, 0),
                         subReport("Flur", 5, 5, band(5, {label("Flurstück", 0, 0)}), band(5, {field("IDFlur", 0, 0)}),
                                   band(5, {calc(CalcFunction::Count, "IDFlur", 0)}))});
    const Document doc = layoutReport(t, d.lookup());
    ASSERT_GE(doc.pageCount(), 3);
    int rowsSeen = 0;
    for (int p = 0; p < doc.pageCount(); ++p) {
        SCOPED_TRACE(p);
        const QStringList ts = texts(doc, p);
        EXPECT_EQ(ts.first(), "Kopf");
        // Only texts of the form F followed by digits are counted, so the header "Flurstück" and
        // the count are left out.
        const int rows = int(ts.filter(QRegularExpression("^F\\d+$")).size());
        rowsSeen += rows;
        // A page that goes on with Bernd's parcels starts with their header.
        if (p > 0 && !QStringList{"Anna", "Bernd", "Clara"}.contains(ts.value(1)))
            EXPECT_EQ(ts.value(1), "Flurstück") << ts.join('|').toStdString();
    }
    // 40 + 1: every parcel is printed once, none lost or repeated at a break.
    EXPECT_EQ(rowsSeen, 41);
}

TEST(ReportLayout, GroupHeaderStaysWithItsFirstRow)
{
    auto data = std::make_unique<MemoryPipeline>(
        "Daten", std::vector<PipelineField>{{"Jagd", FieldType::String}, {"IDFlur", FieldType::String}});
    // Seven Altdorf rows, F0–F6, then seven Bergheim rows, F7–F13.
    for (int i = 0; i < 14; ++i)
        data->addRow({i < 7 ? "Altdorf" : "Bergheim", QStringLiteral("F%1").arg(i)});
    Template t = Template::blank();
    t.pipeline = "Daten";
    t.page.height = 100; // 87.3 mm: the first group fills 10 + 7 * 9 = 73 mm, a header fits below
    Group g;
    g.breakField = "Jagd";
    g.header = band(10, {field("Jagd", 0, 0)});
    t.groups.push_back(g);
    t.detail = band(9, {field("IDFlur", 0, 0)});
    const Document doc = layoutReport(t, lookupOf({data.get()}));
    // After 73, the Bergheim header would end at 83, below 87.3, but header plus first row would
    // reach 92. So the header moves with F7 to page 2, leaving F6 last on page 1.
    ASSERT_EQ(doc.pageCount(), 2);
    EXPECT_EQ(texts(doc, 0).last(), "F6");
    EXPECT_EQ(texts(doc, 1).mid(0, 2), (QStringList{"Bergheim", "F7"}));
}
