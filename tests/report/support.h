/*
 * Helpers shared by the report tests. ScriptedInteraction installs itself as the report
 * interaction for as long as it lives. It records every preview, printer dialog and search dialog,
 * and answers search dialogs from a queue. Builder functions make elements, bands, sub-reports, a
 * pipeline lookup, a plain owner list template and a MemoryPipeline with eight fixed owner fields.
 * The inspectors read the text items of one page of a built Document, or the words of a PDF with
 * their boxes in millimetres.
 */
#pragma once
// Shared helpers of the report tests: a scripted interaction and page inspection.
#include "report/document.h"
#include "report/engine.h"
#include "report/pipeline.h"
#include "report/report.h"

#include <QDate>
#include <QProcess>
#include <QRegularExpression>
#include <deque>

namespace reporttest {

// Records previews, printer dialogs and search dialogs; answers from queues.
class ScriptedInteraction : public report::Interaction {
public:
    // Only one interaction is set at a time and the destructor clears it. A test's object must
    // therefore outlive every report call that may open a preview or dialog.
    ScriptedInteraction() { report::setInteraction(this); }
    ~ScriptedInteraction() override { report::setInteraction(nullptr); }

    void preview(report::Report&, const report::Document& doc, QWidget*) override
    {
        // Keeps each preview's page count in call order, plus a copy of the last document for
        // checking its texts.
        previews.push_back(doc.pageCount());
        lastPreview = doc;
    }
    bool choosePrinter(QPrinter&, int pageCount, bool allowFile, QWidget*) override
    {
        printerDialogs.push_back(pageCount);
        lastAllowFile = allowFile;
        // The printer dialog always reads as cancelled, so nothing is printed, and only the page
        // count and file option are recorded.
        return false;
    }
    bool askSearchValues(std::vector<report::SearchValue>& values, QWidget*) override
    {
        // The values are stored as asked, before any answer is written into them.
        asked.push_back(values);
        // With no queued answer the search dialog reads as cancelled.
        if (searchAnswers.empty())
            return false;
        auto answer = searchAnswers.front();
        searchAnswers.pop_front();
        // Fills only as many values as both lists have. For example, two values and a one-entry
        // answer leave the second value unchanged, and extra answer entries are ignored.
        for (size_t i = 0; i < values.size() && i < answer.size(); ++i)
            values[i].value = answer[i];
        return true;
    }

    std::vector<int> previews;
    report::Document lastPreview;
    std::vector<int> printerDialogs;
    bool lastAllowFile = false;
    std::vector<std::vector<report::SearchValue>> asked;
    std::deque<QStringList> searchAnswers;
};

// Template pieces.
inline report::Element label(const QString& text, double left, double top, double width = 30)
{
    report::Element e;
    e.type = report::ElementType::Label;
    e.text = text;
    e.left = left;
    e.top = top;
    e.width = width;
    e.height = 4;
    e.autoSize = true;
    return e;
}

inline report::Element field(const QString& name, double left, double top, double width = 30, const QString& format = {})
{
    report::Element e;
    e.type = report::ElementType::Field;
    e.field = name;
    e.left = left;
    e.top = top;
    e.width = width;
    e.height = 4;
    e.format = format;
    return e;
}

inline report::Element calc(report::CalcFunction fn, const QString& name, double left, const QString& format = {})
{
    // Built on field(), so a calc element gets the same height of 4 and width of 30 and sits at
    // the band's top.
    report::Element e = field(name, left, 0, 30, format);
    e.type = report::ElementType::Calc;
    e.calc = fn;
    return e;
}

inline report::Element sysvar(report::SystemVariable v, double left)
{
    // Starts from an empty label at top 0, so a system variable element takes the label's height
    // and autoSize.
    report::Element e = label(QString(), left, 0);
    e.type = report::ElementType::System;
    e.variable = v;
    return e;
}

inline report::Band band(double h, std::vector<report::Element> els)
{
    report::Band b;
    // Every band from this helper is enabled, whatever elements it gets.
    b.enabled = true;
    b.height = h;
    b.elements = std::move(els);
    return b;
}

inline report::PipelineLookup lookupOf(std::initializer_list<report::Pipeline*> ps)
{
    // The pointers are copied into the closure, so the pipelines must outlive the returned lookup.
    std::vector<report::Pipeline*> v(ps);
    return [v](const QString& n) -> report::Pipeline* {
        for (report::Pipeline* p : v)
            if (p->name().compare(n, Qt::CaseInsensitive) == 0)
                return p;
        return nullptr;
    };
}

// A sub-report element over PIPELINE, linked by LINK in both pipelines (none when empty).
inline report::Element subReport(const QString& pipeline, double left, double top, report::Band header,
                                 report::Band detail, report::Band summary, const QString& link = "IDBesitzer")
{
    report::Element e;
    e.type = report::ElementType::SubReport;
    e.left = left;
    e.top = top;
    e.width = 100;
    e.height = 5;
    auto s = std::make_unique<report::SubReport>();
    s->pipeline = pipeline;
    // Master and detail field get the same name, so both pipelines need a field called LINK, which
    // is IDBesitzer by default.
    s->masterField = link;
    s->detailField = link;
    s->header = std::move(header);
    s->detail = std::move(detail);
    s->summary = std::move(summary);
    // DeepPtr takes ownership of the sub-report. Copying the element copies the sub-report too, as
    // the deep-copy check in template_test shows.
    e.sub = report::DeepPtr<report::SubReport>(std::move(s));
    return e;
}

// Texts of a page in order of appearance.
// A list of the owners' NameLang, one line per row.
inline report::Template simpleList()
{
    report::Template t = report::Template::blank();
    t.pipeline = "Eigentuemer";
    report::Element f;
    f.type = report::ElementType::Field;
    f.field = "NameLang";
    f.width = 60;
    f.height = 5;
    // The detail band is 6 high and the field 5, so each row leaves 1 below its line.
    t.detail.height = 6;
    t.detail.elements = {f};
    t.pageHeader.enabled = true;
    t.pageHeader.height = 10;
    return t;
}

inline QStringList texts(const report::Document& doc, int page)
{
    QStringList out;
    // at() throws std::out_of_range for a page past the document's end.
    for (const auto& it : doc.pages.at(page).items)
        if (it.kind == report::PageItem::Text)
            out << it.text;
    return out;
}

// The first text item with TEXT on PAGE, or nullptr.
inline const report::PageItem* findText(const report::Document& doc, int page, const QString& text)
{
    for (const auto& it : doc.pages.at(page).items)
        if (it.kind == report::PageItem::Text && it.text == text)
            return &it;
    return nullptr;
}

// Owners as the ballot and most tests use them.
inline std::unique_ptr<report::MemoryPipeline> owners(const QString& name = QStringLiteral("Eigentuemer"))
{
    using db::FieldType;
    // The field order here is the value order addRow expects. The tests pass id, name, count,
    // area, money, date, flag and place in this order.
    auto p = std::make_unique<report::MemoryPipeline>(
        name, std::vector<report::PipelineField>{{"IDBesitzer", FieldType::String, 10},
                                                 {"NameLang", FieldType::String, 100},
                                                 {"AnzahlFlur", FieldType::Integer},
                                                 {"FlurGesamt", FieldType::Float},
                                                 {"Guthaben", FieldType::Money},
                                                 {"GebDatum", FieldType::Date},
                                                 {"Anwesend", FieldType::Boolean},
                                                 {"Ort", FieldType::String, 25}});
    return p;
}

// A word of a PDF file with its box in millimetres, as pdftotext -bbox reads it.
struct PdfWord {
    QString text;
    int page; // from 0
    double x0, y0, x1, y1;
};

inline std::vector<PdfWord> pdfWords(const QString& pdf)
{
    QProcess p;
    // Output "-" sends the HTML to standard output. The program must be on the PATH. If it is
    // missing or not done within 120 seconds, the output is empty and so is the returned list.
    p.start("pdftotext", {"-bbox", pdf, "-"});
    p.waitForFinished(120000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression re(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<PdfWord> out;
    // A point is 1/72 inch and an inch is 25.4 mm, so an xMin of 72 becomes 25.4 mm.
    const double mm = 25.4 / 72.0;
    // Starts at -1 so the first page marker makes it 0.
    int page = -1;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        auto m = it.next();
        if (m.captured(0) == QLatin1String("<page ")) {
            ++page;
            continue;
        }
        QString text = m.captured(5);
        // Turns the four escaped characters of the HTML output back into plain text.
        text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        out.push_back({text, page, m.captured(1).toDouble() * mm, m.captured(2).toDouble() * mm,
                       m.captured(3).toDouble() * mm, m.captured(4).toDouble() * mm});
    }
    return out;
}

} // namespace reporttest
