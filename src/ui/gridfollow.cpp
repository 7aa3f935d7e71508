// A data grid following its dataset: the grid's current row is the dataset's.
#include "ui/datagrid_p.h"

#include "ui/dialogs.h"

namespace ui {

// A different dataset or no source means a full refresh. For the same dataset, the cached edit row
// is dropped, and a changed signature also refreshes; otherwise only the current row is synced.
void DataGrid::Private::onDataChanged()
{
    db::Dataset* ds = dataset();
    if (ds != boundDs || !src) {
        scheduleRefresh();
        return;
    }
    // Makes liveRow reread the edit buffer on its next call.
    liveKey = -1;
    if (src->signature() != signature) {
        scheduleRefresh();
        return;
    }
    syncToDataset();
}

void DataGrid::Private::onStateChanged()
{
    db::Dataset* ds = dataset();
    liveKey = -1;
    // Refreshes when the dataset is gone or its active state no longer matches the signature,
    // which is empty or "inactive" for a grid built without active data.
    if (!ds || ds->isActive() != (signature != QLatin1String("inactive") && !signature.isEmpty())) {
        scheduleRefresh();
        return;
    }
    // Both eof and bof at once means an empty dataset, which has no current record to redraw.
    if (ds->isActive() && !(ds->eof() && ds->bof()))
        model->rowChanged(ds->bookmark());
}

void DataGrid::Private::syncToDataset()
{
    // Nothing is moved while a refresh is pending, since the model would still hold the old rows.
    if (!following() || !source || !source->isAttached() || refreshTimer.isActive())
        return;
    db::Dataset* ds = dataset();
    if (!ds || !ds->isActive() || (ds->eof() && ds->bof()))
        return;
    const qint64 key = ds->bookmark();
    model->rowChanged(key);
    const int pos = model->positionOf(key);
    // Stops when the record is not among the grid's rows or is already current.
    if (pos < 0 || pos == model->position(view->currentIndex()))
        return;
    // A loop over the dataset moves the grid at every step: move the current row now,
    // scroll once the loop is done.
    int col = view->currentIndex().isValid() ? view->currentIndex().column() : (visual.empty() ? 0 : visual[0]);
    const QModelIndex idx = model->indexOfPosition(pos, col);
    if (!idx.isValid())
        return;
    // While syncing is set, onCurrentChanged returns early, so this move is not sent back to the
    // dataset.
    syncing = true;
    expandTo(idx);
    view->setAutoScroll(false);
    view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->setAutoScroll(true);
    syncing = false;
    scrollTimer.start();
}

void DataGrid::Private::onCurrentChanged(const QModelIndex& cur)
{
    // Any change of the current row that is not made by the search clears the search text.
    if (!searching)
        setSearch(QString());
    if (syncing)
        return;
    emit q->currentRowChanged();
    if (model->kind(cur) != GridModel::Kind::Data)
        return;
    const int pos = model->position(cur);
    // A row of a detail is also a choice of its master row.
    if (master && masterKey >= 0) {
        DataGrid* m = master.data();
        const int mp = m->d->model->positionOf(masterKey);
        if (mp >= 0 && mp != m->currentRow())
            m->setCurrentRow(mp);
    }
    db::Dataset* ds = dataset();
    if (!ds || !ds->isActive() || !source || !source->isAttached())
        return;
    const qint64 key = model->keyAt(pos);
    // No move when the dataset is already on this record, unless the dataset is empty.
    if (key < 0 || (ds->bookmark() == key && !(ds->eof() && ds->bof())))
        return;
    syncing = true;
    try {
        if (!ds->gotoBookmark(key))
            scheduleRefresh(); // gone meanwhile
    } catch (const db::Error& e) {
        // On a read error the grid is pulled back to the record the dataset is on.
        syncing = false;
        dialogs().error(e.message());
        syncToDataset();
        return;
    }
    syncing = false;
}

void DataGrid::Private::expandTo(const QModelIndex& idx)
{
    // Ancestors are collected innermost first and expanded from the outermost down, so each parent
    // is open before its child.
    std::vector<QModelIndex> chain;
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
        chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (!view->isExpanded(*it))
            view->setExpanded(*it, true);
}

void DataGrid::Private::setCurrentPosition(int pos, bool keepSearch)
{
    int col = view->currentIndex().isValid() ? view->currentIndex().column() : -1;
    if (col < 0)
        col = visual.empty() ? 0 : visual[0];
    const QModelIndex idx = model->indexOfPosition(pos, col);
    if (!idx.isValid())
        return;
    expandTo(idx);
    // With keepSearch, onCurrentChanged keeps the search text for this move.
    searching = keepSearch;
    view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    searching = false;
    view->scrollTo(idx);
}

const std::vector<QVariant>* DataGrid::Private::liveRow(qint64 key)
{
    // Returns the dataset's edit buffer only for the record being edited, and null for any other
    // key.
    db::Dataset* ds = src ? src->dataset() : nullptr;
    if (!ds || ds->state() != db::DatasetState::Edit || ds->bookmark() != key)
        return nullptr;
    // The buffer is cached per key until liveKey is reset to -1.
    if (liveKey != key) {
        liveBuf.clear();
        for (const auto& f : ds->fields()) {
            // The row holds the fields in order up to the first field that is not a data field.
            if (f->kind() != db::FieldKind::Data)
                break;
            liveBuf.push_back(ds->bufferValue(f->index())); // a mark stays a mark
        }
        liveKey = key;
    }
    return &liveBuf;
}

} // namespace ui
