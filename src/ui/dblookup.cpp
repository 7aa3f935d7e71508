/*
 * Keeps a drop-down of rows from a second data source and turns a choice into a key written to the
 * bound field. setList records the list source, key field and columns and watches the list for
 * changes. Those changes only set dirty_ and schedule a reload, and ensureList rebuilds the sorted
 * rows and rowOfKey_ when the list is next needed. loadValue maps the field's key to a row through
 * rowOfKey_, and storeValue writes the chosen row's key or, with free text, the typed text. A
 * typed text that matches no row is kept in newText_ and announced by newText once the link
 * reports the write.
 */
#include "ui/dblookup.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/field.h"
#include "ui/errorhandler.h"
#include "ui/format.h"
#include "ui/gridsource.h"

#include <QAbstractTableModel>
#include <QCollator>
#include "ui/collation.h"
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <numeric>

namespace ui {

// The rows of a lookup list as shown: the key and the texts of the list columns.
class LookupListModel : public QAbstractTableModel {
public:
    // One list row: the key written to the field, and one display text per list column in
    // listFields_ order.
    struct Row {
        QVariant key;
        QStringList texts;
    };
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(int columns, std::vector<Row> rows)
    {
        beginResetModel();
        columns_ = columns;
        rows_ = std::move(rows);
        endResetModel();
    }
    const std::vector<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columns_; }
    // Any role other than display or edit yields nothing, so the list shows plain text only.
    QVariant data(const QModelIndex& idx, int role) const override
    {
        if (!idx.isValid() || size_t(idx.row()) >= rows_.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return rows_[size_t(idx.row())].texts.value(idx.column());
        return {};
    }

private:
    int columns_ = 1;
    std::vector<Row> rows_;
};

DBLookupCombo::DBLookupCombo(QWidget* parent)
    : DataComboBox(parent), link_(this, this), model_(new LookupListModel(this))
{
    setModel(model_);
    auto* view = new QTreeView(this);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setHeaderHidden(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setAllColumnsShowFocus(true);
    setView(view);
    setMaxVisibleItems(15);
    // Long lists: no measuring of every row for the box's width.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    watchChoices();
    // std::exchange empties newText_, so a typed text is announced once, after the write that
    // stored it, and never again on later writes.
    connect(&link_, &FieldLink::written, this, [this] {
        const QString t = std::exchange(newText_, QString());
        if (!t.isEmpty())
            emit newText(t);
    });
}

DBLookupCombo::~DBLookupCombo() = default;

void DBLookupCombo::setList(db::DataSource* list, const QString& keyField, const QString& listFields)
{
    // Drops the watches on a previous list, so an old source no longer marks this box dirty.
    for (const auto& c : listConns_)
        disconnect(c);
    listConns_.clear();
    list_ = list;
    keyField_ = keyField;
    // "PLZ;;Ort" gives the columns PLZ and Ort; an empty spec falls back to the key field as the
    // only column.
    listFields_ = listFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (listFields_.isEmpty())
        listFields_ << keyField;
    // The grid source belongs to the old dataset; ensureList creates one for the new dataset.
    source_.reset();
    if (list) {
        listConns_ << connect(list, &db::DataSource::contentChanged, this, &DBLookupCombo::listChanged);
        listConns_ << connect(list, &db::DataSource::stateChanged, this, &DBLookupCombo::listChanged);
        listConns_ << connect(list, &db::DataSource::attachedChanged, this, &DBLookupCombo::listChanged);
        if (db::Dataset* ds = list->boundDataset(); ds && ds->connection()) {
            // Changes made through the connection count only when the list's bound dataset is a
            // table of that name, compared without case.
            listConns_ << connect(ds->connection(), &db::Connection::tableChanged, this, [this](const QString& table) {
                auto* t = list_ ? qobject_cast<db::Table*>(list_->boundDataset()) : nullptr;
                if (t && t->tableName().compare(table, Qt::CaseInsensitive) == 0)
                    listChanged();
            });
        }
    }
    dirty_ = true;
    link_.reload();
}

void DBLookupCombo::listChanged()
{
    // Several notifications before the timer fires lead to one reload: only the first, which finds
    // dirty_ false, schedules it.
    if (dirty_)
        return;
    dirty_ = true;
    // Shows the new text of the current key once the list's changes are done; a hidden box
    // reads its list when it next shows a value.
    QTimer::singleShot(0, this, [this] {
        if (dirty_ && isVisible() && !link_.isModified())
            link_.reload();
    });
}

void DBLookupCombo::ensureList()
{
    // A detached list keeps what it was; it is read again after the attach.
    if (!dirty_ || (list_ && !list_->isAttached()))
        return;
    // No active dataset, or no list at all, leaves rows empty, so the box is cleared rather than
    // keeping stale rows.
    dirty_ = false;
    std::vector<LookupListModel::Row> rows;
    db::Dataset* ds = list_ ? list_->dataset() : nullptr;
    if (ds && ds->isActive()) {
        if (!source_ || source_->dataset() != ds)
            source_ = GridSource::create(ds);
        // One pass per column, joined by the row's key in the source.
        QHash<qint64, size_t> rowOf;
        std::vector<std::pair<qint64, QVariant>> values;
        // Key values come first and each creates a row; rowOf maps the source's row number to that
        // row's index, so each later column pass can place its texts.
        source_->columnValues(source_->bind(keyField_), &values);
        rows.reserve(values.size());
        for (auto& [k, v] : values) {
            rowOf.insert(k, rows.size());
            rows.push_back({v, QStringList()});
        }
        for (int c = 0; c < listFields_.size(); ++c) {
            const db::Field* f = ds->findField(listFields_[c]);
            const GridBinding b = source_->bind(listFields_[c]);
            source_->columnValues(b, &values);
            // Every row first gets an empty text for this column, so a row that the column pass
            // skips still has texts aligned with their columns.
            for (auto& r : rows)
                r.texts << QString();
            for (auto& [k, v] : values)
                if (auto it = rowOf.constFind(k); it != rowOf.constEnd())
                    rows[*it].texts[c] = formatValue(v, b.shownType(), f ? f->displayFormat() : QString());
        }
        // German order by sort keys (a collator compare per pair is slow on long lists).
        QCollator coll = germanCollator();
        std::vector<std::vector<QCollatorSortKey>> keys(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            for (const QString& t : rows[i].texts)
                keys[i].push_back(coll.sortKey(t));
        std::vector<size_t> order(rows.size());
        std::iota(order.begin(), order.end(), size_t(0));
        // Compares column by column using the first difference: ("10115","Berlin") and
        // ("10115","Aachen") tie on the first column and are ordered by the second, and rows equal
        // in every column keep their source order.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            for (size_t c = 0; c < keys[a].size(); ++c)
                if (const int r = keys[a][c].compare(keys[b][c]))
                    return r < 0;
            return false;
        });
        std::vector<LookupListModel::Row> sorted;
        sorted.reserve(rows.size());
        for (size_t i : order)
            sorted.push_back(std::move(rows[i]));
        rows = std::move(sorted);
    }
    rowOfKey_.clear();
    // Walking from the last row to the first lets the earliest row win: if rows 2 and 7 share a
    // key, 7 is inserted first and 2 overwrites it.
    for (int i = int(rows.size()) - 1; i >= 0; --i)
        rowOfKey_.insert(keyText(rows[size_t(i)].key), i);
    // The model reset would otherwise emit the combo's own index signals, which watchChoices has
    // connected.
    const bool blocked = blockSignals(true);
    model_->setRows(int(listFields_.size()), std::move(rows));
    setModelColumn(0);
    blockSignals(blocked);

    // Column widths from the longest texts, so that the opened list shows every column.
    auto* tree = static_cast<QTreeView*>(view());
    const QFontMetrics fm(tree->font());
    int total = 0;
    for (int c = 0; c < int(listFields_.size()); ++c) {
        int w = 40;
        const auto& all = model_->rows();
        // Only the first 2000 rows are measured, each column at least 40 pixels: a longest text of
        // 100 pixels gives 116.
        for (size_t r = 0; r < all.size() && r < 2000; ++r)
            w = std::max(w, fm.horizontalAdvance(all[r].texts.value(c)) + 16);
        tree->header()->resizeSection(c, w);
        total += w;
    }
    // Widens the popup to the sum of the columns plus the scroll bar, so no column is cut off.
    tree->setMinimumWidth(total + tree->verticalScrollBar()->sizeHint().width() + 4);
}

int DBLookupCombo::rowCount()
{
    ensureList();
    return int(model_->rows().size());
}

QVariant DBLookupCombo::keyAt(int row)
{
    ensureList();
    // rowCount runs ensureList again, but dirty_ is already false by then.
    return row >= 0 && row < rowCount() ? model_->rows()[size_t(row)].key : QVariant();
}

QString DBLookupCombo::textAt(int row, int column)
{
    ensureList();
    return row >= 0 && row < rowCount() ? model_->rows()[size_t(row)].texts.value(column) : QString();
}

// Exact match on the first column's shown text; the first such row wins, and -1 means no row shows
// it.
int DBLookupCombo::rowOfText(const QString& text) const
{
    const auto& rows = model_->rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].texts.value(0) == text)
            return int(i);
    return -1;
}

void DBLookupCombo::loadValue(const db::Field* f)
{
    ensureList();
    // A null field or a key that no row has gives -1, and setCurrentIndex(-1) shows no row.
    const int row = f ? rowOfKey_.value(keyText(f->value()), -1) : -1;
    setCurrentIndex(row);
    if (isEditable())
        setEditText(row >= 0 ? model_->rows()[size_t(row)].texts.value(0) : (f ? f->asString() : QString()));
}

void DBLookupCombo::storeValue(db::Field& f)
{
    int row = currentIndex();
    if (isEditable()) {
        const QString t = currentText();
        row = rowOfText(t);
        // A text matching no row: blank text clears a non-string field, and any other text is
        // stored as typed.
        if (row < 0) {
            if (t.trimmed().isEmpty() && f.type() != db::FieldType::String)
                f.clear();
            else
                f.setAsString(t);
            newText_ = t.trimmed().isEmpty() ? QString() : t;
            return;
        }
    }
    if (row < 0) {
        f.clear();
        return;
    }
    const QVariant key = model_->rows()[size_t(row)].key;
    // String fields take the key's text form through keyText, and other field types take the key
    // value itself.
    if (f.type() == db::FieldType::String)
        f.setAsString(keyText(key));
    else
        f.setValue(key);
}

void DBLookupCombo::showPopup()
{
    if (!modifiable_)
        return;
    // Reading the list can throw; the error is shown and the popup stays closed.
    try {
        ensureList();
    } catch (...) {
        showException(std::current_exception());
        return;
    }
    DataComboBox::showPopup();
}

} // namespace ui
