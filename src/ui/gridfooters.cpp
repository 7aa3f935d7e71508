// Footer summaries of a data grid.
#include "ui/datagrid_p.h"

#include "ui/format.h"

namespace ui {

// All the footer cells are rebuilt on every call. Each summary's field is bound first, and src
// computes all the aggregates in a single call. Each value is then formatted into the cell list of
// the column showing that field. Summaries whose field has no column are skipped.
void DataGrid::Private::rebuildFooters()
{
    // One empty list per column, so footer->sums indexes stay in step with cols even when a column
    // has no summary.
    footer->sums.assign(cols.size(), {});
    footerAggs.clear();
    footerValues.clear();
    if (footers.empty()) {
        footer->hide();
        return;
    }
    for (const auto& s : footers)
        footerAggs.push_back({src ? src->bind(s.field) : GridBinding{}, s.kind});
    if (src) {
        try {
            footerValues = src->aggregate(footerAggs);
        } catch (const db::Error& e) {
            // A failed read leaves footerValues empty, and the resize below fills it with invalid
            // values, so the cells still appear.
            qWarning("Summen nicht lesbar: %s", qPrintable(e.message()));
        }
    }
    // This guarantees footerValues[i] exists for every summary, even after a failure or a short
    // result.
    footerValues.resize(footers.size());
    const auto& mcols = model->columns();
    for (size_t i = 0; i < footers.size(); ++i) {
        const int c = q->columnIndex(footers[i].field);
        if (c < 0)
            continue;
        QVariant v = footerValues[i];
        // An empty Sum or Count reads as 0. Average, Min and Max stay empty and format to an empty
        // text.
        if ((!v.isValid() || v.isNull()) && (footers[i].kind == SummaryKind::Sum || footers[i].kind == SummaryKind::Count))
            v = 0;
        const QString colFormat = c < int(mcols.size()) ? mcols[size_t(c)].format : QString();
        footer->sums[size_t(c)].push_back(summaryText(footers[i], footerAggs[i].binding, v, colFormat));
    }
    footer->setVisible(footerVisible);
    footer->relayout();
    applyHeader(); // a sum wider than its column widens it
}

void DataGrid::addFooterSummary(const GridSummary& s)
{
    // The summary only shows after the scheduled refresh runs rebuildFooters.
    d->footers.push_back(s);
    d->scheduleRefresh();
}

void DataGrid::addFooterSum(const QString& field, const QString& format) { addFooterSummary({field, SummaryKind::Sum, format}); }

void DataGrid::addFooterCount(const QString& field, const QString& format) { addFooterSummary({field, SummaryKind::Count, format}); }

void DataGrid::addGroupSummary(const GridSummary& s)
{
    d->groupSums.push_back(s);
    d->scheduleRefresh();
}

void DataGrid::addGroupSum(const QString& field, const QString& format) { addGroupSummary({field, SummaryKind::Sum, format}); }

void DataGrid::addGroupCount(const QString& field, const QString& format) { addGroupSummary({field, SummaryKind::Count, format}); }

// These are the full texts, whatever the column width; footerCellTexts returns what the cell
// actually shows.
QStringList DataGrid::footerTexts(const QString& field) const
{
    const int c = columnIndex(field);
    QStringList out;
    if (c >= 0 && c < int(d->footer->sums.size()))
        for (const auto& t : d->footer->sums[size_t(c)])
            out << t.full();
    return out;
}

QStringList DataGrid::footerCellTexts(const QString& field) const
{
    const int c = columnIndex(field);
    // A hidden column has no cell, so the result is an empty list rather than texts for a zero
    // width.
    if (c < 0 || d->view->header()->isSectionHidden(c))
        return {};
    return d->footer->shown(c, d->view->header()->sectionSize(c));
}

void DataGrid::setFooterVisible(bool on)
{
    d->footerVisible = on;
    // With no summaries the footer stays hidden even when on is true. footerVisible still records
    // the wish for rebuildFooters.
    d->footer->setVisible(on && !d->footers.empty());
}

} // namespace ui
