// The column filter of a data grid: drop-downs in the header, the filter bar under it.
#include "ui/datagrid_p.h"

#include "ui/dialogs.h"
#include "ui/gridfilter.h"
#include "ui/hourglass.h"
#include "db/filter.h"

#include <QListView>
#include <QDialog>
#include <algorithm>

namespace ui {

// Case-insensitive search of the stored (field, filter) pairs; -1 when the field has no filter.
int DataGrid::Private::filterIndex(const QString& field) const
{
    for (int i = 0; i < filters.size(); ++i)
        if (filters[i].first.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DataGrid::Private::applyFilter()
{
    // Pending refreshes are run first, so the model's columns line up with cols before they are
    // indexed by the same position.
    if (refreshTimer.isActive() || model->columns().size() != cols.size())
        refreshNow();
    ensureSource();
    const auto& mcols = model->columns();
    std::shared_ptr<db::FilterExpr> expr;
    QStringList words;
    try {
        for (const auto& [field, f] : filters) {
            const int c = q->columnIndex(field);
            // Columns that the model does not have, or a grid without a source, add nothing to the
            // expression or the bar.
            if (c < 0 || c >= int(mcols.size()) || !src)
                continue;
            // Each column's expression is joined onto the running one, giving a single expression
            // for the dataset.
            expr = db::FilterExpr::join(expr, false, columnFilterExpr(mcols[size_t(c)], f, *src));
            words << columnFilterWords(mcols[size_t(c)], f);
        }
        db::Dataset* ds = dataset();
        // The dataset may have changed since the last call; the old one loses its filter so it
        // does not stay filtered unseen.
        if (filteredDs && filteredDs != ds)
            filteredDs->setColumnFilter(nullptr);
        filteredDs = ds;
        if (ds)
            ds->setColumnFilter(expr);
    } catch (const db::Error& e) {
        // On an error the dataset keeps its previous filter. The bar still shows the words
        // collected before the failure.
        dialogs().error(e.message());
    }
    // With no column filters the word list is empty and the bar is hidden.
    filterBar->text->setText(words.join(QStringLiteral(" und ")));
    filterBar->setVisible(!words.isEmpty());
    header->viewport()->update();
    refreshNow();
    emit q->filterChanged();
}

void DataGrid::Private::customFilter(const QString& field)
{
    const int c = q->columnIndex(field);
    if (c < 0 || c >= int(model->columns().size()))
        return;
    std::vector<QVariant> values;
    QStringList texts = q->filterChoices(field, &values);
    // The first two choices are the fixed "(Alle)" and custom entries; the dialog gets only real
    // values, so both lists drop them in step. The min() guard protects a shorter list.
    texts = texts.mid(2);
    values.erase(values.begin(), values.begin() + std::min<size_t>(2, values.size()));
    GridFilterDialog dlg(model->columns()[size_t(c)], texts, values, q->columnFilter(field), q);
    if (dlg.exec() != QDialog::Accepted)
        return;
    GridColumnFilter f;
    QString error;
    // Nothing is applied when the dialog result fails; the error text is not shown.
    if (dlg.result(&f, &error))
        q->setColumnFilter(field, f);
}

void DataGrid::setColumnFilter(const QString& field, const GridColumnFilter& filter)
{
    const int c = columnIndex(field);
    if (c < 0)
        return;
    // Stored under the column's own spelling of the field, and an existing entry for that column
    // is replaced, so each column holds at most one filter.
    const QString f = d->cols[size_t(c)].field;
    const int at = d->filterIndex(f);
    if (at >= 0)
        d->filters[at].second = filter;
    else
        d->filters.append({f, filter});
    d->applyFilter();
}

void DataGrid::setColumnFilterValue(const QString& field, const QVariant& value)
{
    const int c = columnIndex(field);
    if (c < 0)
        return;
    // Refreshed first so the model column at index c exists for the display text below.
    if (d->refreshTimer.isActive() || d->model->columns().size() != d->cols.size())
        d->refreshNow();
    GridColumnFilter f;
    // A picked value becomes an equality filter, shown with the text the column uses for that
    // value.
    f.first.op = FilterOp::Equal;
    f.first.value = value;
    f.first.text = c < int(d->model->columns().size()) ? filterValueText(d->model->columns()[size_t(c)], value) : value.toString();
    setColumnFilter(field, f);
}

void DataGrid::clearColumnFilter(const QString& field)
{
    const int at = d->filterIndex(field);
    // A field without a filter changes nothing and does not refilter.
    if (at < 0)
        return;
    d->filters.removeAt(at);
    d->applyFilter();
}

void DataGrid::clearFilter()
{
    // Nothing to clear means no refilter and no filterChanged signal.
    if (d->filters.isEmpty())
        return;
    d->filters.clear();
    d->applyFilter();
}

bool DataGrid::hasColumnFilter(const QString& field) const { return d->filterIndex(field) >= 0; }

GridColumnFilter DataGrid::columnFilter(const QString& field) const
{
    const int at = d->filterIndex(field);
    return at >= 0 ? d->filters[at].second : GridColumnFilter{};
}

QStringList DataGrid::filteredColumns() const
{
    QStringList out;
    for (const auto& f : d->filters)
        out << f.first;
    return out;
}

QString DataGrid::filterText() const { return d->filterBar->text->text(); }

QStringList DataGrid::filterChoices(const QString& field, std::vector<QVariant>* values)
{
    // The two fixed entries always lead the list. VALUES is kept aligned with it, so entry i
    // stands for value i and the fixed entries get placeholders.
    QStringList out{QStringLiteral("(Alle)"), QStringLiteral("(Benutzerdefiniert…)")};
    if (values)
        values->assign(2, QVariant());
    const int c = columnIndex(field);
    if (d->refreshTimer.isActive() || d->model->columns().size() != d->cols.size())
        d->refreshNow();
    if (c < 0 || c >= int(d->model->columns().size()) || !d->src)
        return out;
    const auto& mc = d->model->columns()[size_t(c)];
    std::vector<QVariant> vals;
    try {
        vals = d->src->distinctValues(mc.binding);
    } catch (const db::Error& e) {
        dialogs().error(e.message());
    }
    out.reserve(qsizetype(vals.size()) + 2);
    for (const QVariant& v : vals) {
        const QString text = filterValueText(mc, v);
        if (text.isEmpty()) // a value the column shows as nothing ("###" on 0) cannot be picked
            continue;
        out << text;
        // Skipped values are left out of both lists, which keeps them aligned.
        if (values)
            values->push_back(v);
    }
    return out;
}

QWidget* DataGrid::showFilterDropDown(const QString& field)
{
    const int c = columnIndex(field);
    if (c < 0)
        return nullptr;
    Hourglass wait;
    // Shared because the chosen callback keeps the values after this call returns.
    auto values = std::make_shared<std::vector<QVariant>>();
    const QStringList entries = filterChoices(field, values.get());
    auto* popup = new GridFilterPopup(entries, this);
    const QString f = d->cols[size_t(c)].field;
    popup->chosen = [this, f, values](int row) {
        if (row == 0)
            clearColumnFilter(f);
        else if (row == 1)
            QMetaObject::invokeMethod(this, [this, f] { d->customFilter(f); }, Qt::QueuedConnection);
        else if (row < int(values->size()))
            setColumnFilterValue(f, (*values)[size_t(row)]);
    };
    const int x = d->header->sectionViewportPosition(c);
    // The popup opens under the header at the column's left edge, clamped to 0 when the column is
    // scrolled partly out of view.
    popup->move(d->header->viewport()->mapToGlobal(QPoint(std::max(0, x), d->header->height())));
    popup->show();
    popup->list()->setFocus();
    return popup;
}

void DataGrid::setColumnFilterEnabled(bool on)
{
    d->filterEnabled = on;
    // Repaints the header so it follows the new setting.
    d->header->viewport()->update();
}

bool DataGrid::isColumnFilterEnabled() const { return d->filterEnabled; }

} // namespace ui
