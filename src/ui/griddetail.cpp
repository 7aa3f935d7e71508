// The detail level of a data grid: a grid of linked rows under each expanded row.
#include "ui/datagrid_p.h"

#include "db/connection.h"

#include <QScrollBar>
#include <algorithm>

namespace ui {

// Walks the visual order and returns the first logical column that is in range and visible. It
// returns 0 when no column qualifies, the empty case included.
int DataGrid::Private::firstShownColumn() const
{
    // The detail widget sits in a column the view shows: a hidden first column hides it.
    for (int l : visual)
        if (l >= 0 && l < int(cols.size()) && cols[size_t(l)].visible)
            return l;
    return 0;
}

void DataGrid::Private::onExpanded(const QModelIndex& idx)
{
    // Only Data rows of a grid that has a detail template get a nested grid.
    if (!detailTemplate || model->kind(idx) != GridModel::Kind::Data)
        return;
    const int pos = model->position(idx);
    // The expanded row is recorded by its key, not by its position.
    expandedKeys.insert(model->keyAt(pos));
    const QModelIndex di = model->detailIndex(pos, firstShownColumn());
    // A widget is made only once per detail index, so expanding again while one exists does
    // nothing. The dataChanged lets the view take up the row again now that detailHeight can
    // measure the clone.
    if (di.isValid() && !view->indexWidget(di)) {
        view->setIndexWidget(di, makeClone(pos));
        emit model->dataChanged(di, di);
    }
}

void DataGrid::Private::onCollapsed(const QModelIndex& idx)
{
    if (!detailTemplate || model->kind(idx) != GridModel::Kind::Data)
        return;
    const int pos = model->position(idx);
    expandedKeys.remove(model->keyAt(pos));
    const QModelIndex di = model->detailIndex(pos, firstShownColumn());
    if (di.isValid() && view->indexWidget(di))
        view->setIndexWidget(di, nullptr);
}

// Builds the nested grid for one master row. It takes the layout and source from the template and
// the link value from the row's master-key field. It is then registered among the template's
// clones, and its double clicks are forwarded to the template's signal. It is refreshed at once,
// so it has rows before detailHeight counts them.
DataGrid* DataGrid::Private::makeClone(int pos)
{
    DataGrid* t = detailTemplate.get();
    auto* c = new DataGrid;
    Private& cd = *c->d;
    cd.tmpl = t;
    cd.master = q;
    cd.masterKey = model->keyAt(pos);
    // The link value is the master row's key field.
    if (src) {
        const GridBinding b = src->bind(detailMasterKey);
        const auto* row = model->row(pos);
        // linkValue stays unset when the master-key field is unbound or lies beyond the row's
        // values.
        if (b.valid() && row && b.field < int(row->size()))
            cd.linkValue = (*row)[size_t(b.field)];
    }
    cd.copyLayoutFrom(*t->d);
    cd.source = t->d->source;
    cd.connectSource();
    t->d->clones.append(c);
    QObject::connect(c, &DataGrid::rowDoubleClicked, t, &DataGrid::rowDoubleClicked);
    cd.refreshNow();
    return c;
}

int DataGrid::Private::detailHeight(const QModelIndex& idx)
{
    auto* c = qobject_cast<DataGrid*>(view->indexWidget(idx));
    const int rh = rowHeight();
    // Before a clone exists, the row is sized as six rows.
    if (!c)
        return rh * 6;
    Private& cd = *c->d;
    // Rows are clamped to 1..10. With a row height of 20, a header of 22, a frame of 1 and a
    // scroll bar of 16, three rows give 22 + 60 + 2 + 16 + 4 = 104.
    const int rows = std::clamp(cd.model->rowCount(), 1, 10);
    int h = cd.header->sizeHint().height() + rows * rh + 2 * cd.view->frameWidth() + cd.view->horizontalScrollBar()->sizeHint().height();
    if (cd.groupBoxVisible)
        h += cd.groupBox->sizeHint().height();
    if (cd.footerVisible && !cd.footers.empty())
        h += cd.footer->sizeHint().height();
    return h + 4;
}

void DataGrid::Private::copyLayoutFrom(const Private& o)
{
    cols = o.cols;
    visual = o.visual;
    sort = o.sort;
    groups = o.groups;
    footers = o.footers;
    groupSums = o.groupSums;
    editable = o.editable;
    multi = o.multi;
    searchEnabled = o.searchEnabled;
    footerVisible = o.footerVisible;
    groupBoxVisible = o.groupBoxVisible;
    groupText = o.groupText;
    columnMenu = o.columnMenu;
    // The copied flags are applied to the view and model here. doubleClickEdits is set before
    // setEditTriggers because editTriggers() reads it.
    view->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    doubleClickEdits = o.doubleClickEdits;
    view->setEditTriggers(editTriggers());
    model->setEditable(editable);
}

void DataGrid::Private::adoptFromClone(DataGrid* clone, bool moved)
{
    // The level's layout follows the detail the user changed; the other details follow it.
    cols = clone->d->cols;
    visual = clone->d->visual;
    for (const auto& c : clones) {
        if (!c || c == clone)
            continue;
        c->d->cols = cols;
        c->d->visual = visual;
        c->d->applyHeader();
    }
    if (moved)
        emit q->columnMoved();
    else
        emit q->columnResized();
}

DataGrid* DataGrid::setDetail(db::DataSource* source, const QString& linkField, const QString& masterKeyField,
                              const QString& caption)
{
    // The template is a hidden grid; assigning it to detailTemplate destroys any template set
    // before.
    auto t = std::make_unique<DataGrid>(this);
    t->hide();
    t->d->isTemplate = true;
    t->d->source = source;
    t->d->detailLink = linkField; // on the template: the field of its rows that links to the master
    t->setObjectName(objectName() + QStringLiteral("_Detail"));
    d->detailTemplate = std::move(t);
    // An empty master-key field means the master uses the same field name as the link.
    d->detailMasterKey = masterKeyField.isEmpty() ? linkField : masterKeyField;
    d->detailCaption = caption;
    // The refresh is only scheduled here; setRowExpanded runs any pending one first.
    d->scheduleRefresh();
    return d->detailTemplate.get();
}

DataGrid* DataGrid::detail() const { return d->detailTemplate.get(); }

QString DataGrid::detailCaption() const { return d->detailCaption; }

QString DataGrid::detailLinkField() const { return d->detailTemplate ? d->detailTemplate->d->detailLink : QString(); }

QString DataGrid::detailMasterKeyField() const { return d->detailMasterKey; }

void DataGrid::setRowExpanded(int row, bool expanded)
{
    // A pending refresh is run first so that row refers to the rows as they are now.
    if (d->refreshTimer.isActive())
        d->refreshNow();
    const QModelIndex idx = d->model->indexOfPosition(row);
    if (!idx.isValid())
        return;
    d->expandTo(idx);
    d->view->setExpanded(idx, expanded);
}

bool DataGrid::isRowExpanded(int row) const
{
    const QModelIndex idx = d->model->indexOfPosition(row);
    return idx.isValid() && d->view->isExpanded(idx);
}

DataGrid* DataGrid::expandedDetail(int row) const
{
    // Looks in the column onExpanded places the widget in. The result is null when the row has no
    // expanded detail.
    const QModelIndex di = d->model->detailIndex(row, d->firstShownColumn());
    return di.isValid() ? qobject_cast<DataGrid*>(d->view->indexWidget(di)) : nullptr;
}

} // namespace ui
