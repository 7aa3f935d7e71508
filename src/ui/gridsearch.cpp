// Incremental search of a data grid in its current column.
#include "ui/datagrid_p.h"

#include "ui/dialogs.h"
#include "ui/format.h"

#include <QApplication>
#include <QKeyEvent>

namespace ui {

// Fills searchTexts with one text per model position, as the search compares them: a lookup column
// by its list text, a check column as empty text (so it never matches), any other column formatted
// as its cell. searchColumn and the size are set first, so a failed build (no source, a bad
// column, a db::Error) still leaves a list of empty texts of the right length, and findSearch does
// not build it again until the column or the number of positions changes.
void DataGrid::Private::buildSearchTexts(int column)
{
    searchColumn = column;
    const int n = model->positionCount();
    searchTexts.assign(size_t(n), QString());
    if (!src || column < 0 || column >= int(model->columns().size()))
        return;
    const auto& c = model->columns()[size_t(column)];
    if (!c.binding.valid())
        return;
    std::vector<std::pair<qint64, QVariant>> vals;
    try {
        src->columnValues(c.binding, &vals);
    } catch (const db::Error&) {
        return;
    }
    // Keys for which the model has no position are skipped and keep their empty text.
    for (const auto& [key, v] : vals) {
        const int pos = model->positionOf(key);
        if (pos < 0)
            continue;
        if (c.binding.hasLookup())
            searchTexts[size_t(pos)] = v.toString();
        else if (c.check)
            searchTexts[size_t(pos)] = QString();
        else
            searchTexts[size_t(pos)] = formatValue(v, c.binding.type, c.format);
    }
}

// Searches the current column or, with no current cell, the first visible column in visual order;
// false on empty text or when no column is found. The first position whose text starts with TEXT,
// ignoring case, becomes the current row: its groups are expanded, the whole row is selected, and
// the view scrolls to it.
bool DataGrid::Private::findSearch(const QString& text)
{
    int column = view->currentIndex().isValid() ? view->currentIndex().column() : -1;
    if (column < 0)
        for (int l : visual)
            if (cols[size_t(l)].visible) {
                column = l;
                break;
            }
    if (column < 0 || text.isEmpty())
        return false;
    // The cached texts are built again only when the column differs or the number of positions
    // does not match the model.
    if (column != searchColumn || int(searchTexts.size()) != model->positionCount())
        buildSearchTexts(column);
    for (size_t pos = 0; pos < searchTexts.size(); ++pos) {
        if (searchTexts[pos].startsWith(text, Qt::CaseInsensitive)) {
            const QModelIndex idx = model->indexOfPosition(int(pos), column);
            expandTo(idx);
            // searching is true only for the time the current index is being changed.
            searching = true;
            view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            searching = false;
            view->scrollTo(idx);
            return true;
        }
    }
    return false;
}

void DataGrid::Private::setSearch(const QString& text)
{
    // The same text again changes nothing and emits no signal.
    if (text == search)
        return;
    search = text;
    if (search.isEmpty()) {
        searchLabel->hide();
    } else {
        searchLabel->setText(QStringLiteral("Suche: ") + search);
        searchLabel->adjustSize();
        placeSearchLabel();
        searchLabel->show();
        searchLabel->raise();
    }
    emit q->searchTextChanged(search);
}

// Puts the label 4 px in from the bottom left corner of the view's viewport, in the grid's
// coordinates.
void DataGrid::Private::placeSearchLabel()
{
    const QRect vp = view->viewport()->geometry();
    const QPoint at = view->mapTo(q, vp.bottomLeft());
    searchLabel->move(at.x() + 4, at.y() - searchLabel->height() - 4);
}

// Returns true when the key was used here. Escape first clears a running search, then cancels a
// pending edit of the dataset (showing any error), and is otherwise passed on.
bool DataGrid::Private::onKey(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        if (!search.isEmpty()) {
            setSearch(QString());
            return true;
        }
        // A pending insert or edit (a refused post leaves one) is dropped.
        db::Dataset* ds = dataset();
        if (ds && ds->isEditing()) {
            try {
                ds->cancel();
            } catch (const db::Error& err) {
                dialogs().error(err.message());
            }
            return true;
        }
        return false;
    }
    // In an editable grid, typing edits only a cell that takes edits; on the others it searches.
    auto editsHere = [this] {
        const int c = view->currentIndex().column();
        if (c < 0 || c >= int(model->columns().size()))
            return true;
        const GridModel::Column& mc = model->columns()[size_t(c)];
        return !mc.readOnly && !mc.def.readOnly;
    };
    if (!searchEnabled || (editable && editsHere()))
        return false;
    switch (e->key()) {
    case Qt::Key_Backspace:
        // Backspace drops the last character; the shorter text is searched again to move to its
        // first match, and it becomes the search text even when nothing matches it. Dropping the
        // only character just clears the search.
        if (!search.isEmpty()) {
            QString rest = search;
            rest.chop(1);
            if (!rest.isEmpty())
                findSearch(rest);
            setSearch(rest);
        }
        return true;
    // These keys keep their usual meaning while a search runs.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    default: break;
    }
    const QString t = e->text();
    // Only printable text typed without Ctrl, Alt or Meta extends the search.
    if (t.isEmpty() || !t.at(0).isPrint() || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // A character that gives no match is refused with a beep and the search stays as it was: with
    // "Mü" found and no text starting with "Müx", typing "x" keeps "Mü".
    const QString want = search + t;
    if (findSearch(want))
        setSearch(want);
    else
        QApplication::beep();
    return true;
}

// A pending refresh is run first, so that the search sees the current rows; the search text
// changes only when a match is found.
bool DataGrid::incrementalSearch(const QString& text)
{
    if (d->refreshTimer.isActive())
        d->refreshNow();
    if (!d->findSearch(text))
        return false;
    d->setSearch(text);
    return true;
}

QString DataGrid::searchText() const { return d->search; }

// Any search typed so far is cleared, whether searching is switched on or off.
void DataGrid::setIncrementalSearchEnabled(bool on)
{
    d->searchEnabled = on;
    d->setSearch(QString());
}

} // namespace ui
