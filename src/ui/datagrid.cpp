/*
 * A data grid widget over a database dataset. Private builds its layout and wires a tree view,
 * header, model, delegate, group box, footer and filter bar to itself through hooks and signal
 * connections. Changes to the source start a single-shot timer. refreshNow then rebuilds a
 * snapshot through GridSource and restores open groups, expanded details, the current row and the
 * scroll position by row keys. A grid that follows its dataset also tracks the dataset's cursor.
 * Template grids never load data; their clones pass column moves and resizes back to them through
 * adoptFromClone.
 */
#include "ui/datagrid.h"
#include "ui/datagrid_p.h"

#include "ui/gridfilter.h"
#include "db/connection.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace ui {

namespace {

// Shared by all grids. setDefaultGroupByBoxText changes it and pushes the new text to every grid
// already created.
QString& defaultGroupText()
{
    static QString t;
    return t;
}

// Every live grid: the constructor adds itself and the destructor removes it.
QList<DataGrid*>& allGrids()
{
    static QList<DataGrid*> l;
    return l;
}

// Example: a String field of size 10, with a '0' 7 pixels wide, gives 10 * 7 + 16 = 86 pixels,
// kept within 50..260.
int designedWidth(db::FieldType t, int size, const QFontMetrics& fm)
{
    const int ch = fm.horizontalAdvance(QLatin1Char('0'));
    switch (t) {
    case db::FieldType::String: return std::clamp(size * ch + 16, 50, 260);
    case db::FieldType::Memo: return 160;
    case db::FieldType::Boolean: return 60;
    case db::FieldType::Date: return fm.horizontalAdvance(QStringLiteral("00.00.0000")) + 20;
    default: return 90;
    }
}

} // namespace

void DataGrid::Private::init()
{
    // The layout runs top to bottom: group box, view, footer, filter bar. The search label is kept
    // out of the layout and placed separately.
    auto* lay = new QVBoxLayout(q);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    groupBox = new GroupByBox(q);
    groupBox->text = defaultGroupText();
    groupText = defaultGroupText();
    groupBox->groupHook = [this](const QString& f, int level) { q->groupBy(f, level); };
    // Flips the flag kept with that group field. refreshNow passes the flag along with the group's
    // binding when it builds the snapshot.
    groupBox->toggleHook = [this](const QString& f) {
        for (auto& g : groups)
            if (g.first == f)
                g.second = !g.second;
        updateGroupBox();
        refreshNow();
    };
    lay->addWidget(groupBox);

    view = new GridView(q);
    header = new GridHeader(q, view);
    view->setHeader(header);
    // The tree view takes clicks and the first column's move away; the grid wants both.
    header->setSectionsClickable(true);
    header->setFirstSectionMovable(true);
    model = new GridModel(q);
    view->setModel(model);
    delegate = new GridDelegate(view, q);
    delegate->rowHeight = rowHeight();
    delegate->detailHeight = [this](const QModelIndex& idx) { return detailHeight(idx); };
    view->setItemDelegate(delegate);
    // refreshNow turns uniform row heights off when detail rows of other heights exist.
    view->setUniformRowHeights(true);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(true);
    view->setExpandsOnDoubleClick(false);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->keyHook = [this](QKeyEvent* e) { return onKey(e); };
    // A press on a group row toggles it and returns true to consume the press. Other rows go on to
    // normal handling.
    view->pressHook = [this](const QModelIndex& idx) {
        if (model->kind(idx) != GridModel::Kind::Group)
            return false;
        view->setExpanded(idx, !view->isExpanded(idx));
        return true;
    };
    lay->addWidget(view, 1);

    searchLabel = new QLabel(q);
    searchLabel->setObjectName(QStringLiteral("SearchText"));
    searchLabel->setAutoFillBackground(true);
    searchLabel->setFrameShape(QFrame::Box);
    searchLabel->setContentsMargins(4, 1, 4, 1);
    searchLabel->setBackgroundRole(QPalette::ToolTipBase);
    searchLabel->setForegroundRole(QPalette::ToolTipText);
    searchLabel->hide();

    footer = new GridFooter(view, q);
    lay->addWidget(footer);
    footer->hide();

    filterBar = new GridFilterBar(q);
    lay->addWidget(filterBar);
    filterBar->hide();
    QObject::connect(filterBar->clear, &QToolButton::clicked, q, [this] { q->clearFilter(); });
    // Filter buttons appear only when filtering is switched on and the grid follows its dataset.
    header->filterOn = [this] { return filterEnabled && following(); };
    header->filterActive = [this](int logical) {
        return logical >= 0 && logical < int(cols.size()) && filterIndex(cols[size_t(logical)].field) >= 0;
    };
    header->filterHook = [this](int logical) {
        if (logical >= 0 && logical < int(cols.size()))
            q->showFilterDropDown(cols[size_t(logical)].field);
    };

    // The model writes edited cells and reads the row being edited through Private.
    model->writer = [this](int pos, int column, const QVariant& v) { return writeCell(pos, column, v); };
    model->liveRow = [this](qint64 key) { return liveRow(key); };

    // A zero-interval single-shot timer merges all scheduleRefresh calls made in one event-loop
    // pass into one refreshNow.
    refreshTimer.setSingleShot(true);
    refreshTimer.setInterval(0);
    QObject::connect(&refreshTimer, &QTimer::timeout, q, [this] { refreshNow(); });
    scrollTimer.setSingleShot(true);
    scrollTimer.setInterval(0);
    // Scrolling to the current index is deferred to the next event-loop pass.
    QObject::connect(&scrollTimer, &QTimer::timeout, q, [this] {
        if (view->currentIndex().isValid())
            view->scrollTo(view->currentIndex());
    });

    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, q,
                     [this](const QModelIndex& cur, const QModelIndex&) { onCurrentChanged(cur); });
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, q, [this] { emit q->selectionChanged(); });
    QObject::connect(view, &QTreeView::doubleClicked, q, [this](const QModelIndex& idx) {
        if (model->kind(idx) == GridModel::Kind::Data)
            emit q->rowDoubleClicked();
    });
    QObject::connect(view, &QTreeView::expanded, q, [this](const QModelIndex& idx) { onExpanded(idx); });
    QObject::connect(view, &QTreeView::collapsed, q, [this](const QModelIndex& idx) { onCollapsed(idx); });

    QObject::connect(header, &QHeaderView::sectionClicked, q, [this](int logical) {
        if (header->ignoreClick || logical < 0 || logical >= int(cols.size()))
            return;
        const QString f = cols[size_t(logical)].field;
        const auto mods = header->clickModifiers;
        // Ctrl removes the field from the sort, Shift adds it ascending or flips its direction,
        // and a plain click sorts by this field alone.
        if (mods & Qt::ControlModifier) {
            for (int i = 0; i < sort.size(); ++i)
                if (sort[i].first == f)
                    sort.removeAt(i--);
        } else {
            int at = -1;
            for (int i = 0; i < sort.size(); ++i)
                if (sort[i].first == f)
                    at = i;
            if (mods & Qt::ShiftModifier) {
                if (at >= 0)
                    sort[at].second = sort[at].second == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
                else
                    sort.append({f, Qt::AscendingOrder});
            } else {
                // Example: sort is {Name ascending}; clicking Name gives {Name descending}, and
                // the next click gives ascending again, because at is 0 but the order is no longer
                // ascending.
                const Qt::SortOrder o = (at == 0 && sort.size() == 1 && sort[0].second == Qt::AscendingOrder)
                                            ? Qt::DescendingOrder : Qt::AscendingOrder;
                sort = {{f, o}};
            }
        }
        refreshNow();
    });
    header->ungroupHook = [this](const QString& f) { q->ungroup(f); };
    QObject::connect(header, &QHeaderView::sectionMoved, q, [this](int, int, int) {
        // applying is set while the grid lays out its own header, so only the user's moves get
        // through.
        if (applying)
            return;
        pullHeader();
        updateTreePosition();
        footer->update();
        // A clone passes the new order to its template; a grid that is not a clone emits the
        // signal instead.
        if (tmpl)
            tmpl->d->adoptFromClone(q, true);
        else
            emit q->columnMoved();
    });
    QObject::connect(header, &QHeaderView::sectionResized, q, [this](int logical, int, int size) {
        if (applying || logical < 0 || logical >= int(cols.size()))
            return;
        // Width 0 means a hidden section and is never stored. A width that is too small is
        // corrected later through a queued call, after the header has finished the current resize.
        if (size > 0 && size < minWidth(logical)) {
            // Not narrower than its sums' numbers.
            QMetaObject::invokeMethod(header, [this, logical] {
                if (logical < header->count() && !header->isSectionHidden(logical))
                    header->resizeSection(logical, std::max(header->sectionSize(logical), minWidth(logical)));
            }, Qt::QueuedConnection);
            return;
        }
        if (size > 0)
            cols[size_t(logical)].width = size;
        footer->update();
        // One notice per drag of the divider, when the mouse lets go.
        if (QApplication::mouseButtons() & Qt::LeftButton) {
            resizePending = true;
            return;
        }
        if (tmpl)
            tmpl->d->adoptFromClone(q, false);
        else
            emit q->columnResized();
    });
    header->viewport()->installEventFilter(q);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(header, &QWidget::customContextMenuRequested, q, [this](const QPoint& at) {
        const int logical = header->logicalIndexAt(at);
        if (!columnMenu || logical < 0 || logical >= int(cols.size()))
            return;
        // unique_ptr deletes the menu once exec returns.
        std::unique_ptr<QMenu> menu(q->createColumnMenu(cols[size_t(logical)].field, q));
        menu->exec(header->mapToGlobal(at));
    });
    groupBox->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(groupBox, &QWidget::customContextMenuRequested, q, [this](const QPoint& at) {
        if (!columnMenu)
            return;
        const int chip = groupBox->chipAt(at);
        // A point outside every chip gives -1, and value() then returns an empty field name.
        std::unique_ptr<QMenu> menu(q->createColumnMenu(groupBox->fields.value(chip), q));
        menu->exec(groupBox->mapToGlobal(at));
    });
    QObject::connect(header, &QHeaderView::sectionCountChanged, q, [this] { footer->update(); });
    QObject::connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, q, [this] { footer->update(); });
}

void DataGrid::Private::connectSource()
{
    // Old connections are dropped first, so switching sources never leaves two sets connected.
    // Templates get none.
    for (const auto& c : sourceConns)
        QObject::disconnect(c);
    sourceConns.clear();
    if (!source || isTemplate)
        return;
    sourceConns << QObject::connect(source, &db::DataSource::contentChanged, q, [this] { scheduleRefresh(); });
    sourceConns << QObject::connect(source, &db::DataSource::attachedChanged, q, [this](bool on) {
        // A refresh skipped while the source was detached is made up for when it is attached
        // again.
        if (on && detachedPending)
            scheduleRefresh();
        if (on)
            syncToDataset();
    });
    // Drops everything that points into the source, so the model never reads a dataset that has
    // been destroyed.
    sourceConns << QObject::connect(source, &db::DataSource::destroyed, q, [this] {
        src.reset();
        model->setSource(nullptr);
        model->setSnapshot({});
    });
    if (following()) {
        sourceConns << QObject::connect(source, &db::DataSource::dataChanged, q, [this] { onDataChanged(); });
        sourceConns << QObject::connect(source, &db::DataSource::stateChanged, q, [this] { onStateChanged(); });
        sourceConns << QObject::connect(source, &db::DataSource::fieldChanged, q, [this](db::Field*) {
            // liveKey -1 drops the cached row being edited before its row repaints.
            liveKey = -1;
            if (db::Dataset* ds = dataset())
                model->rowChanged(ds->bookmark());
        });
    } else {
        // Details refresh when their table changes; they do not follow its cursor.
        sourceConns << QObject::connect(source, &db::DataSource::stateChanged, q, [this] {
            // A detail refreshes on state changes except while its dataset is being edited.
            db::Dataset* ds = dataset();
            if (!ds || !ds->isEditing())
                scheduleRefresh();
        });
    }
}

void DataGrid::Private::ensureSource()
{
    db::Dataset* ds = dataset();
    // The GridSource is rebuilt only when the dataset changed or no source exists yet.
    if (ds == boundDs && src)
        return;
    boundDs = ds;
    src = ds ? GridSource::create(ds) : nullptr;
    // A clone of a detail template limits its source to the link field's value.
    if (src && tmpl) {
        src->setLink(tmpl->d->detailLink, linkValue);
    }
    model->setSource(src.get());
    if (connConn)
        QObject::disconnect(connConn);
    conn = ds ? ds->connection() : nullptr;
    if (conn) {
        // Drops cached lookups from the changed table. Only a change to this grid's own table,
        // compared without case, reloads rows; other tables just cause a repaint.
        connConn = QObject::connect(conn, &db::Connection::tableChanged, q, [this](const QString& table) {
            if (!src)
                return;
            src->dropLookupCache(table);
            auto* t = qobject_cast<db::Table*>(dataset());
            if (t && t->tableName().compare(table, Qt::CaseInsensitive) == 0)
                scheduleRefresh();
            else
                view->viewport()->update();
        });
    }
}

std::vector<GridModel::Column> DataGrid::Private::modelColumns()
{
    std::vector<GridModel::Column> out;
    for (auto& c : cols) {
        GridModel::Column mc = bindColumn(c, src.get());
        db::Dataset* ds = src ? src->dataset() : nullptr;
        const db::Field* f = ds && ds->isActive() ? ds->findField(c.field) : nullptr;
        // A column without a width gets one on first binding: 60 for check boxes, and lookups are
        // measured as 25-character strings.
        if (c.width <= 0 && f)
            c.width = mc.check ? 60 : designedWidth(mc.binding.hasLookup() ? db::FieldType::String : f->type(),
                                                     mc.binding.hasLookup() ? 25 : f->size(), q->fontMetrics());
        out.push_back(std::move(mc));
    }
    return out;
}

void DataGrid::Private::scheduleRefresh()
{
    if (isTemplate)
        return;
    refreshTimer.start();
}

void DataGrid::Private::refreshNow()
{
    refreshTimer.stop();
    if (isTemplate)
        return;
    // A detached source freezes the grid on what it shows.
    if (source && !source->isAttached() && src) {
        detachedPending = true;
        return;
    }
    detachedPending = false;
    ensureSource();

    // What to keep across the reset.
    const int oldPos = model->position(view->currentIndex());
    const qint64 oldKey = model->keyAt(oldPos);
    int curCol = view->currentIndex().isValid() ? view->currentIndex().column() : -1;
    const int topPos = model->position(view->indexAt(QPoint(1, 1)));
    const qint64 topKey = model->keyAt(topPos);
    QSet<QString> openGroups;
    if (!groups.isEmpty()) {
        std::function<void(const QModelIndex&, const QString&)> walk = [&](const QModelIndex& parent, const QString& path) {
            const int n = model->rowCount(parent);
            for (int r = 0; r < n; ++r) {
                const QModelIndex idx = model->index(r, 0, parent);
                if (model->kind(idx) != GridModel::Kind::Group || !view->isExpanded(idx))
                    continue;
                // Each open group is keyed by its path of captions joined by 0x1f, with the count
                // cut off: "Berlin (12)" is stored as "Berlin", so it still matches after the
                // count changes.
                const QString p = path + QChar(0x1f) + model->groupText(idx).section(QStringLiteral(" ("), 0, 0);
                openGroups.insert(p);
                walk(idx, p);
            }
        };
        walk(QModelIndex(), QString());
    }

    std::vector<GridModel::Column> mcols = modelColumns();
    std::vector<GridOrderItem> gspec, ospec;
    std::vector<int> gcols;
    for (const auto& g : groups) {
        const int c = q->columnIndex(g.first);
        if (c < 0)
            continue;
        gcols.push_back(c);
        gspec.push_back({mcols[size_t(c)].binding, g.second});
    }
    for (const auto& s : sort) {
        const int c = q->columnIndex(s.first);
        // Sort fields that are no longer columns, or that have no valid binding, are skipped.
        if (c >= 0 && mcols[size_t(c)].binding.valid())
            ospec.push_back({mcols[size_t(c)].binding, s.second == Qt::DescendingOrder});
    }
    std::vector<GridAggregate> gaggs;
    for (const auto& s : groupSums)
        gaggs.push_back({src ? src->bind(s.field) : GridBinding{}, s.kind});

    GridSnapshot snap;
    if (src) {
        // A failed build leaves an empty grid and a warning instead of letting the error leave
        // refreshNow.
        try {
            src->invalidate();
            src->build(gspec, ospec, gaggs, &snap);
        } catch (const db::Error& e) {
            qWarning("Tabelle nicht lesbar: %s", qPrintable(e.message()));
            snap = GridSnapshot{};
        }
    }
    model->setColumns(std::move(mcols));
    model->setGroupInfo(gcols, groupSums, gaggs);
    model->setHasDetail(detailTemplate != nullptr);
    model->setEditable(editable);
    model->setSnapshot(std::move(snap));
    view->setUniformRowHeights(!detailTemplate);
    view->setRootIsDecorated(detailTemplate || !groups.isEmpty());
    signature = src ? src->signature() : QString();
    searchTexts.clear();
    searchColumn = -1;
    liveKey = -1;
    applyHeader();
    updateGroupBox();
    rebuildFooters();

    // Restore: open groups, expanded details, the current row and the scroll position.
    if (!openGroups.isEmpty()) {
        std::function<void(const QModelIndex&, const QString&)> walk = [&](const QModelIndex& parent, const QString& path) {
            const int n = model->rowCount(parent);
            for (int r = 0; r < n; ++r) {
                const QModelIndex idx = model->index(r, 0, parent);
                // Stops at the first row that is not a group among siblings.
                if (model->kind(idx) != GridModel::Kind::Group)
                    break;
                const QString p = path + QChar(0x1f) + model->groupText(idx).section(QStringLiteral(" ("), 0, 0);
                if (openGroups.contains(p)) {
                    view->setExpanded(idx, true);
                    walk(idx, p);
                }
            }
        };
        walk(QModelIndex(), QString());
    }
    if (detailTemplate) {
        // Only keys still found in the new snapshot are expanded again.
        const QSet<qint64> keys = expandedKeys;
        expandedKeys.clear();
        for (qint64 k : keys) {
            const int pos = model->positionOf(k);
            if (pos >= 0) {
                const QModelIndex idx = model->indexOfPosition(pos);
                expandTo(idx);
                view->setExpanded(idx, true);
            }
        }
    }
    if (topKey >= 0) {
        const int pos = model->positionOf(topKey);
        if (pos >= 0)
            view->scrollTo(model->indexOfPosition(pos), QAbstractItemView::PositionAtTop);
    }
    db::Dataset* ds = dataset();
    qint64 want = oldKey;
    // A following grid takes its row from the dataset's cursor, unless the dataset is empty, with
    // both eof and bof true.
    if (following() && ds && ds->isActive() && !(ds->eof() && ds->bof()))
        want = ds->bookmark();
    const int pos = model->positionOf(want);
    if (pos >= 0) {
        // Without a previous column, the first visual column is used, or column 0 when there is
        // none.
        if (curCol < 0)
            curCol = visual.empty() ? 0 : visual[0];
        // syncing is true only while the grid sets the current index itself.
        syncing = true;
        const QModelIndex idx = model->indexOfPosition(pos, curCol);
        expandTo(idx);
        view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        syncing = false;
    }
    // A detail grid that changed size makes its master measure its placeholder rows again.
    if (master)
        if (DataGrid* m = master.data())
            m->d->afterLayoutChange();
}

void DataGrid::Private::afterLayoutChange()
{
    // A detail changed its height: measure the placeholders again.
    for (qint64 k : expandedKeys) {
        const int pos = model->positionOf(k);
        const QModelIndex idx = model->detailIndex(pos, firstShownColumn());
        if (idx.isValid())
            emit model->dataChanged(idx, idx);
    }
    // Layout runs after the queued emits. QPointer skips the call if the view is destroyed first.
    QMetaObject::invokeMethod(view, [v = QPointer<GridView>(view)] {
        if (v)
            v->doItemsLayout();
    }, Qt::QueuedConnection);
}

DataGrid::DataGrid(QWidget* parent) : QWidget(parent), d(new Private)
{
    d->q = this;
    d->init();
    allGrids().append(this);
}

DataGrid::~DataGrid()
{
    // Leaves the registry and the template's clone list first, so nothing reaches a half-destroyed
    // grid.
    allGrids().removeAll(this);
    if (d->tmpl)
        d->tmpl->d->clones.removeAll(this);
    d->refreshTimer.stop();
    d->scrollTimer.stop();
    // The dataset outlives the grid: it shows every row again.
    if (d->filteredDs) {
        try {
            // A destructor must not throw, so an error while clearing the filter is ignored.
            d->filteredDs->setColumnFilter(nullptr);
        } catch (const db::Error&) {
        }
    }
    // Nothing may call back into the parts while they go.
    for (const auto& c : d->sourceConns)
        QObject::disconnect(c);
    if (d->connConn)
        QObject::disconnect(d->connConn);
    d->header->disconnect(this);
    d->view->selectionModel()->disconnect(this);
    d->view->horizontalScrollBar()->disconnect(this);
    d->view->disconnect(this);
    d->view->keyHook = nullptr;
    d->view->pressHook = nullptr;
    d->model->writer = nullptr;
    d->model->liveRow = nullptr;
    // Deleting the view here, before Private, takes its detail grids down while this grid still
    // exists.
    delete d->view; // its details first, while their level still exists
    d->view = nullptr;
}

void DataGrid::setDataSource(db::DataSource* source)
{
    if (d->source == source)
        return;
    // The previous dataset gets every row back before the grid lets go of it.
    if (d->filteredDs) {
        d->filteredDs->setColumnFilter(nullptr);
        d->filteredDs = nullptr;
    }
    d->filters.clear();
    d->filterBar->hide();
    d->source = source;
    d->boundDs = nullptr;
    d->src.reset();
    d->model->setSource(nullptr);
    d->connectSource();
    // Refreshes right away rather than through the timer.
    d->refreshNow();
}

db::DataSource* DataGrid::dataSource() const { return d->source; }

void DataGrid::setDefaultGroupByBoxText(const QString& text)
{
    defaultGroupText() = text;
    for (DataGrid* g : allGrids())
        g->setGroupByBoxText(text);
}

void DataGrid::setMultiSelect(bool on)
{
    d->multi = on;
    d->view->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // Clones take the same selection mode as their template.
    for (const auto& c : d->clones)
        if (c)
            c->setMultiSelect(on);
}

bool DataGrid::isMultiSelect() const { return d->multi; }

QList<qint64> DataGrid::selectedBookmarks() const
{
    std::vector<int> pos;
    for (const QModelIndex& idx : d->view->selectionModel()->selectedRows(0))
        if (d->model->kind(idx) == GridModel::Kind::Data)
            pos.push_back(d->model->position(idx));
    // Sorting by position returns bookmarks in grid order, not in the order rows were clicked.
    std::sort(pos.begin(), pos.end());
    QList<qint64> out;
    for (int p : pos)
        out << d->model->keyAt(p);
    // With nothing selected, the current data row counts as the selection.
    if (out.isEmpty() && currentRow() >= 0)
        out << currentBookmark();
    return out;
}

void DataGrid::selectAll()
{
    if (!d->multi)
        return;
    QItemSelection sel;
    const int n = d->model->positionCount();
    const int lastCol = std::max(0, d->model->columnCount() - 1);
    // Selects whole runs of siblings. Example: data rows of 3 and 2 under two groups: position 0
    // selects rows 0..2 and jumps to 3, which selects 0..1 and ends at 5.
    for (int pos = 0; pos < n;) {
        const QModelIndex idx = d->model->indexOfPosition(pos);
        const QModelIndex parent = idx.parent();
        const int cnt = d->model->rowCount(parent);
        sel.select(d->model->index(idx.row(), 0, parent), d->model->index(cnt - 1, lastCol, parent));
        pos += cnt - idx.row();
    }
    d->view->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int DataGrid::rowCount() const { return d->model->positionCount(); }

qint64 DataGrid::bookmarkAt(int row) const { return d->model->keyAt(row); }

int DataGrid::rowOfBookmark(qint64 bookmark) const { return d->model->positionOf(bookmark); }

int DataGrid::currentRow() const
{
    const QModelIndex cur = d->view->currentIndex();
    return d->model->kind(cur) == GridModel::Kind::Data ? d->model->position(cur) : -1;
}

qint64 DataGrid::currentBookmark() const { return d->model->keyAt(currentRow()); }

void DataGrid::setCurrentRow(int row) { d->setCurrentPosition(row, false); }

QString DataGrid::cellText(int row, const QString& field) const { return d->model->text(row, columnIndex(field)); }

QVariant DataGrid::cellValue(int row, const QString& field) const { return d->model->value(row, columnIndex(field)); }

void DataGrid::refresh()
{
    // Commits by another program count as changes of every table (they emit tableChanged).
    if (d->conn)
        d->conn->noticeOthersCommits();
    d->refreshNow();
}

void DataGrid::refreshIfStale()
{
    if (d->conn)
        d->conn->noticeOthersCommits(); // a change schedules the refresh
    // Refreshes when a refresh is due or pending, no source exists, the dataset changed, or the
    // source's signature differs from the one taken at the last refresh.
    if (d->refreshTimer.isActive() || d->detachedPending || !d->src || d->boundDs != d->dataset()
        || d->src->signature() != d->signature)
        d->refreshNow();
}

void DataGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (d->searchLabel->isVisible())
        d->placeSearchLabel();
}

QTreeView* DataGrid::view() const { return d->view; }

QAbstractItemModel* DataGrid::model() const { return d->model; }

bool DataGrid::eventFilter(QObject* watched, QEvent* event)
{
    // A mouse release over the header ends a divider drag and sends the single resize notice held
    // back in the resize handler.
    if (watched == d->header->viewport() && event->type() == QEvent::MouseButtonRelease && d->resizePending) {
        d->resizePending = false;
        if (d->tmpl)
            d->tmpl->d->adoptFromClone(this, false);
        else
            emit columnResized();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ui
