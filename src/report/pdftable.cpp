/*
 * Prints an exported table as a landscape PDF report. begin() opens an in-memory pipeline with one
 * text field per top-level column, row() adds each formatted record, and footer() keeps the
 * totals. end() then builds a template with a page header holding the title, column titles and a
 * rule, one detail field per column, an optional summary and a page-number footer. The report is
 * printed to a scratch file, which is then adopted. Calls run in the order begin, rows and footer,
 * then end.
 */
#include "report/pdftable.h"

#include "report/pipeline.h"
#include "report/report.h"

namespace report {

namespace {

// Sizes in mm: an A4 page lying on its side, its margins, and the height of one row.
constexpr double PageWidth = 297, PageHeight = 210, Margin = 10, Line = 4.5;

bool rightAligned(db::FieldType t)
{
    return t == db::FieldType::Float || t == db::FieldType::Money || t == db::FieldType::Integer || t == db::FieldType::AutoInc;
}

// Column widths in mm over the printable width, by the width of what the column shows.
std::vector<double> widths(const std::vector<exporting::Column>& cols)
{
    // Each column is weighted in characters: the length of its title (at least 6), raised by its
    // type. A String uses its size capped at 40, or 20 when the size is unknown. Weights are then
    // shared over 277 mm. For a String of size 30 and an Integer: 30 + 10, giving 207.75 mm and
    // 69.25 mm.
    std::vector<double> w;
    double total = 0;
    for (const auto& c : cols) {
        double chars = std::max<double>(c.title().size(), 6);
        switch (c.type) {
        case db::FieldType::String: chars = std::max<double>(chars, std::min(c.size > 0 ? c.size : 20, 40)); break;
        case db::FieldType::Memo: chars = std::max(chars, 40.0); break;
        case db::FieldType::Date: chars = std::max(chars, 10.0); break;
        case db::FieldType::Money: chars = std::max(chars, 14.0); break;
        default: chars = std::max(chars, 10.0);
        }
        w.push_back(chars);
        total += chars;
    }
    const double usable = PageWidth - 2 * Margin;
    for (double& x : w)
        x = x * usable / total;
    return w;
}

Element text(const QString& s, double left, double top, double width, bool bold, Align a)
{
    Element e;
    e.type = ElementType::Label;
    e.text = s;
    e.left = left;
    e.top = top;
    // One millimetre less than the column leaves a gap before the next column.
    e.width = width - 1;
    e.height = Line;
    e.font.size = 8;
    e.font.bold = bold;
    e.align = a;
    return e;
}

} // namespace

PdfTableWriter::PdfTableWriter() = default;
PdfTableWriter::~PdfTableWriter() = default;

void PdfTableWriter::begin()
{
    std::vector<PipelineField> fields;
    // Every field is a string named F<i>, because row() stores formatted text. The names match the
    // detail fields built in end().
    for (size_t i = 0; i < layout().columns(0).size(); ++i)
        fields.push_back({QStringLiteral("F%1").arg(i), db::FieldType::String, 0, QString()});
    rows_ = std::make_unique<MemoryPipeline>(QStringLiteral("Export"), fields);
    footer_.clear();
}

void PdfTableWriter::row(int level, const std::vector<QVariant>& values)
{
    // Only top-level records are printed; rows at other levels are ignored.
    if (level != 0)
        return;
    const auto& cols = layout().columns(0);
    std::vector<QVariant> texts;
    for (size_t i = 0; i < cols.size(); ++i)
        texts.push_back(formats().text(i < values.size() ? values[i] : QVariant(), cols[i]));
    rows_->addRow(std::move(texts));
}

void PdfTableWriter::footer(const std::vector<QVariant>& values)
{
    footer_ = values;
}

void PdfTableWriter::end()
{
    const auto& cols = layout().columns(0);
    const std::vector<double> w = widths(cols);
    Template t = Template::blank();
    t.name = layout().sheetName;
    t.page.width = PageWidth;
    t.page.height = PageHeight;
    t.page.landscape = true;
    t.page.marginLeft = t.page.marginRight = t.page.marginTop = t.page.marginBottom = Margin;
    t.pipeline = rows_->name();

    t.pageHeader.enabled = true;
    // With a title row, the header fits the heading, column titles at 1.4 lines and a rule at 2.4
    // lines. Without one, it holds only the heading.
    t.pageHeader.height = Line * (layout().titleRow ? 2.5 : 1.5);
    Element heading = text(layout().sheetName, 0, 0, PageWidth - 2 * Margin, true, Align::Left);
    heading.font.size = 10;
    t.pageHeader.elements.push_back(heading);

    t.detail.enabled = true;
    t.detail.height = Line;
    double x = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
        const Align a = rightAligned(cols[i].type) ? Align::Right : Align::Left;
        if (layout().titleRow)
            t.pageHeader.elements.push_back(text(cols[i].title(), x, Line * 1.4, w[i], true, a));
        Element f = text(QString(), x, 0, w[i], false, a);
        f.type = ElementType::Field;
        f.field = QStringLiteral("F%1").arg(i);
        t.detail.elements.push_back(f);
        x += w[i];
    }
    if (layout().titleRow) {
        Element rule;
        rule.type = ElementType::Line;
        rule.top = Line * 2.4;
        rule.width = PageWidth - 2 * Margin;
        rule.height = 0.3;
        t.pageHeader.elements.push_back(rule);
    }
    if (!footer_.empty()) {
        t.summary.enabled = true;
        t.summary.height = Line * 1.5;
        x = 0;
        for (size_t i = 0; i < cols.size(); ++i) {
            const QVariant v = i < footer_.size() ? footer_[i] : QVariant();
            // Footer strings such as labels are shown as they are; other values are formatted like
            // their column.
            const QString s = v.typeId() == QMetaType::QString ? v.toString() : formats().text(v, cols[i]);
            t.summary.elements.push_back(text(s, x, Line * 0.4, w[i], true, rightAligned(cols[i].type) ? Align::Right : Align::Left));
            x += w[i];
        }
    }
    t.pageFooter.enabled = true;
    t.pageFooter.height = Line;
    Element page;
    page.type = ElementType::System;
    page.variable = SystemVariable::PageNofM;
    page.width = PageWidth - 2 * Margin;
    page.height = Line;
    page.font.size = 8;
    page.align = Align::Right;
    t.pageFooter.elements.push_back(page);

    Report r;
    r.setLayout(t);
    r.addPipeline(rows_.get());
    // A report error is passed to exporting::failWrite together with the target path.
    const QString scratch = scratchPath(QStringLiteral("export.pdf"));
    try {
        r.printToPdf(scratch);
    } catch (const Error& e) {
        exporting::failWrite(path(), e.message());
    }
    adoptScratch(scratch);
}

} // namespace report
