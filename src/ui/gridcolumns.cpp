// Columns, sorting and grouping of a data grid, its header and its column popup.
#include "ui/datagrid_p.h"

#include "db/connection.h"

#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace ui {

void DataGrid::Private::applyHeader()
{
    const int n = int(cols.size());
    // Works only once the header has one section per column; otherwise the call does nothing.
    if (header->count() != n)
        return;
    // Held true while this code itself changes the header, and reset before the trees and
    // indicators are updated.
    applying = true;
    for (int v = 0; v < n && v < int(visual.size()); ++v) {
        const int from = header->visualIndex(visual[size_t(v)]);
        // Sections are moved one by one into visual order; each move puts the wanted logical
        // column at position v.
        if (from != v)
            header->moveSection(from, v);
    }
    for (int l = 0; l < n; ++l) {
        const auto& c = cols[size_t(l)];
        // The section is shown while its width is set and only then hidden again if the column is
        // not visible. A width of 0 or less means 100, and no width falls below minWidth().
        header->setSectionHidden(l, false);
        header->resizeSection(l, std::max(c.width > 0 ? c.width : 100, minWidth(l)));
        header->setSectionHidden(l, !c.visible);
    }
    applying = false;
    updateTreePosition();
    updateSortIndicator();
    footer->update();
}

void DataGrid::Private::pullHeader()
{
    const int n = header->count();
    if (n != int(cols.size()))
        return;
    // The reverse of applyHeader(): order and widths are read back from the header.
    visual.assign(size_t(n), 0);
    for (int v = 0; v < n; ++v)
        visual[size_t(v)] = header->logicalIndex(v);
    for (int l = 0; l < n; ++l)
        if (!header->isSectionHidden(l) && header->sectionSize(l) > 0)
            cols[size_t(l)].width = header->sectionSize(l);
}

void DataGrid::Private::updateTreePosition()
{
    // The tree's expand marks go in the first visible column in visual order. With no visible
    // column the position is left as it was.
    for (int l : visual) {
        if (cols[size_t(l)].visible) {
            view->setTreePosition(l);
            return;
        }
    }
}

void DataGrid::Private::updateSortIndicator()
{
    // Only the first sort key gets the header's indicator.
    const int c = sort.isEmpty() ? -1 : q->columnIndex(sort[0].first);
    if (c < 0) {
        header->setSortIndicatorShown(false);
        return;
    }
    header->setSortIndicatorShown(true);
    header->setSortIndicator(c, sort[0].second);
}

void DataGrid::Private::updateGroupBox()
{
    groupBox->text = groupText;
    groupBox->chips.clear();
    groupBox->fields.clear();
    const auto& mcols = model->columns();
    for (const auto& g : groups) {
        const int c = q->columnIndex(g.first);
        QString caption = g.first;
        // The caption comes from the model column if there is one, then from the column's own
        // caption, and otherwise the field name.
        if (c >= 0 && c < int(mcols.size()))
            caption = mcols[size_t(c)].caption;
        else if (c >= 0 && !cols[size_t(c)].caption.isEmpty())
            caption = cols[size_t(c)].caption;
        groupBox->chips.append({caption, g.second});
        groupBox->fields.append(g.first);
    }
    groupBox->setVisible(groupBoxVisible);
    // The hint wraps to the lines it needs; chips take one line.
    groupBox->updateGeometry();
    groupBox->update();
}

void DataGrid::addColumn(const GridColumn& column)
{
    d->cols.push_back(column);
    // A new column always goes to the end of the visual order.
    d->visual.push_back(int(d->cols.size()) - 1);
    d->model->setColumns(d->modelColumns());
    d->applyHeader();
    d->scheduleRefresh();
}

void DataGrid::addColumns(const QStringList& fields)
{
    for (const auto& f : fields) {
        d->cols.push_back(GridColumn(f));
        d->visual.push_back(int(d->cols.size()) - 1);
    }
    d->model->setColumns(d->modelColumns());
    d->applyHeader();
    d->scheduleRefresh();
}

void DataGrid::clearColumns()
{
    // Sorting and grouping go with the columns, since they refer to them by field. The header is
    // not re-applied here.
    d->cols.clear();
    d->visual.clear();
    d->sort.clear();
    d->groups.clear();
    d->model->setColumns({});
    d->scheduleRefresh();
}

int DataGrid::columnCount() const { return int(d->cols.size()); }

GridColumn DataGrid::column(int i) const
{
    if (i < 0 || i >= int(d->cols.size()))
        return {};
    return d->cols[size_t(i)];
}

int DataGrid::columnIndex(const QString& field) const
{
    // Case-insensitive; the first matching column wins.
    for (size_t i = 0; i < d->cols.size(); ++i)
        if (d->cols[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// A column was moved, shown, hidden or resized by the program: the layout of a detail
// level lives in its template and is shared by every open detail; other grids tell their
// owner, who stores the layout.
void DataGrid::columnsChanged(bool moved)
{
    // The header is updated before the layout is passed on, so template, clones and owner all see
    // the new state.
    d->applyHeader();
    if (d->tmpl)
        d->tmpl->d->adoptFromClone(this, moved);
    else if (d->isTemplate)
        d->adoptFromClone(this, moved);
    else if (moved)
        emit columnMoved();
    else
        emit columnResized();
}

void DataGrid::setColumnVisible(const QString& field, bool visible)
{
    const int c = columnIndex(field);
    // No change means no columnsChanged() call. Hiding or showing counts as a move.
    if (c < 0 || d->cols[size_t(c)].visible == visible)
        return;
    d->cols[size_t(c)].visible = visible;
    columnsChanged(true);
}

void DataGrid::setColumnReadOnly(const QString& field, bool readOnly)
{
    const int c = columnIndex(field);
    if (c < 0 || d->cols[size_t(c)].readOnly == readOnly)
        return;
    d->cols[size_t(c)].readOnly = readOnly;
    // This bypasses columnsChanged(): the model gets the new columns and each clone is set the
    // same way.
    d->model->setColumns(d->modelColumns());
    for (const auto& clone : d->clones)
        if (clone)
            clone->setColumnReadOnly(field, readOnly);
}

void DataGrid::setColumnWidth(const QString& field, int width)
{
    const int c = columnIndex(field);
    // A width of 0 or less is ignored.
    if (c < 0 || width <= 0)
        return;
    d->cols[size_t(c)].width = width;
    columnsChanged(false);
}

void DataGrid::moveColumn(const QString& field, int visualIndex)
{
    const int c = columnIndex(field);
    if (c < 0)
        return;
    auto& v = d->visual;
    // The index counts positions after the column is taken out. With visual [0,1,2], moving column
    // 0 to 5 gives [1,2], the index is clamped to 2, and the result is [1,2,0].
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
    visualIndex = std::clamp(visualIndex, 0, int(v.size()));
    v.insert(v.begin() + visualIndex, c);
    columnsChanged(true);
}

QStringList DataGrid::columnOrder() const
{
    QStringList out;
    for (int l : d->visual)
        out << d->cols[size_t(l)].field;
    return out;
}

QStringList DataGrid::visibleColumns() const
{
    QStringList out;
    for (int l : d->visual)
        if (d->cols[size_t(l)].visible)
            out << d->cols[size_t(l)].field;
    return out;
}

void DataGrid::sortBy(const QString& field, Qt::SortOrder order, bool add)
{
    if (columnIndex(field) < 0)
        return;
    if (!add)
        d->sort.clear();
    // Any earlier key for the field is removed, so each field sorts once. [A asc, B asc] plus B
    // desc gives [A asc, B desc].
    for (int i = 0; i < d->sort.size(); ++i)
        if (d->sort[i].first.compare(field, Qt::CaseInsensitive) == 0)
            d->sort.removeAt(i--);
    d->sort.append({d->cols[size_t(columnIndex(field))].field, order});
    // Sorting takes effect at once instead of waiting for the scheduled refresh.
    d->refreshNow();
}

void DataGrid::clearSorting()
{
    d->sort.clear();
    d->refreshNow();
}

QList<QPair<QString, Qt::SortOrder>> DataGrid::sorting() const { return d->sort; }

void DataGrid::groupBy(const QString& field, int level)
{
    const int c = columnIndex(field);
    if (c < 0)
        return;
    const QString f = d->cols[size_t(c)].field;
    bool desc = false;
    // Comparison is exact against the column's spelling. A regrouped field keeps its direction and
    // is removed first, so groups [A,B] with groupBy(A,1) become [B] and then [B,A].
    for (int i = 0; i < d->groups.size(); ++i)
        if (d->groups[i].first == f) {
            desc = d->groups[i].second;
            d->groups.removeAt(i--);
        }
    // A negative or too-large level appends the field as the innermost group.
    if (level < 0 || level > d->groups.size())
        level = int(d->groups.size());
    d->groups.insert(level, {f, desc});
    d->updateGroupBox();
    d->refreshNow();
}

void DataGrid::ungroup(const QString& field)
{
    bool changed = false;
    for (int i = 0; i < d->groups.size(); ++i)
        if (d->groups[i].first.compare(field, Qt::CaseInsensitive) == 0) {
            d->groups.removeAt(i--);
            changed = true;
        }
    if (!changed)
        return;
    d->updateGroupBox();
    d->refreshNow();
}

void DataGrid::clearGrouping()
{
    if (d->groups.isEmpty())
        return;
    d->groups.clear();
    d->updateGroupBox();
    d->refreshNow();
}

QStringList DataGrid::groupedFields() const
{
    QStringList out;
    for (const auto& g : d->groups)
        out << g.first;
    return out;
}

void DataGrid::setGroupByBoxVisible(bool on)
{
    d->groupBoxVisible = on;
    d->groupBox->setVisible(on);
}

void DataGrid::setGroupByBoxText(const QString& text)
{
    d->groupText = text;
    d->updateGroupBox();
    // The text is passed to the detail template and to every clone still alive.
    if (d->detailTemplate)
        d->detailTemplate->setGroupByBoxText(text);
    for (const auto& c : d->clones)
        if (c)
            c->setGroupByBoxText(text);
}

QString DataGrid::groupByBoxText() const { return d->groupText; }

void DataGrid::setColumnMenuEnabled(bool on)
{
    d->columnMenu = on;
    if (d->detailTemplate) {
        // The flag is copied to the detail template and its clones, but not to this grid's own
        // clones.
        d->detailTemplate->d->columnMenu = on;
        for (const auto& c : d->detailTemplate->d->clones)
            if (c)
                c->d->columnMenu = on;
    }
}

bool DataGrid::isColumnMenuEnabled() const { return d->columnMenu; }

QMenu* DataGrid::createColumnMenu(const QString& field, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const int c = columnIndex(field);
    auto add = [menu](const char* name, const QString& text, std::function<void()> fn) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        QObject::connect(a, &QAction::triggered, menu, std::move(fn));
        return a;
    };
    // For an unknown field only the actions that need no column appear.
    if (c >= 0) {
        const QString f = d->cols[size_t(c)].field;
        add("SortAscending", QStringLiteral("Aufsteigend sortieren"), [this, f] { sortBy(f, Qt::AscendingOrder); });
        add("SortDescending", QStringLiteral("Absteigend sortieren"), [this, f] { sortBy(f, Qt::DescendingOrder); });
        menu->addSeparator();
        // Read when the menu is built; the action toggles from that state.
        const bool grouped = groupedFields().contains(f);
        QAction* g = add("GroupByColumn", QStringLiteral("Nach dieser Spalte gruppieren"), [this, f, grouped] {
            if (grouped)
                ungroup(f);
            else
                groupBy(f);
        });
        g->setCheckable(true);
        g->setChecked(grouped);
    }
    QAction* box = add("ShowGroupByBox", QStringLiteral("Gruppierungsfeld anzeigen"),
                       [this] { setGroupByBoxVisible(!d->groupBoxVisible); });
    box->setCheckable(true);
    box->setChecked(d->groupBoxVisible);
    menu->addSeparator();
    if (c >= 0) {
        const QString f = d->cols[size_t(c)].field;
        QAction* remove = add("RemoveColumn", QStringLiteral("Diese Spalte entfernen"), [this, f] { setColumnVisible(f, false); });
        // The last visible column stays: a grid without columns could not be given any back.
        remove->setEnabled(d->cols[size_t(c)].visible && visibleColumns().size() > 1);
    }
    add("ColumnChooser", QStringLiteral("Spaltenauswahl"), [this] {
        QDialog* dlg = columnChooser();
        dlg->show();
        dlg->raise();
        dlg->activateWindow();
    });
    menu->addSeparator();
    if (c >= 0) {
        const QString f = d->cols[size_t(c)].field;
        add("BestFit", QStringLiteral("Optimale Breite"), [this, f] { bestFit(f); });
    }
    add("BestFitAll", QStringLiteral("Optimale Breite (alle Spalten)"), [this] {
        for (const QString& f : visibleColumns())
            bestFit(f);
    });
    return menu;
}

QDialog* DataGrid::columnChooser()
{
    // Created once and kept in d->chooser; later calls return the same dialog.
    if (d->chooser)
        return d->chooser;
    auto* dlg = new QDialog(this, Qt::Tool);
    dlg->setObjectName(QStringLiteral("Spaltenauswahl"));
    dlg->setWindowTitle(QStringLiteral("Spaltenauswahl"));
    auto* lay = new QVBoxLayout(dlg);
    auto* list = new QListWidget(dlg);
    list->setObjectName(QStringLiteral("Spalten"));
    lay->addWidget(list);
    auto fill = [this, list] {
        // Signals are blocked so that rebuilding the items does not count as the user checking
        // them.
        const QSignalBlocker block(list);
        list->clear();
        const auto& mcols = d->model->columns();
        for (int l : d->visual) {
            const auto& c = d->cols[size_t(l)];
            const QString caption = l < int(mcols.size()) ? mcols[size_t(l)].caption
                                                          : (c.caption.isEmpty() ? c.field : c.caption);
            auto* item = new QListWidgetItem(caption, list);
            item->setData(Qt::UserRole, c.field);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(c.visible ? Qt::Checked : Qt::Unchecked);
        }
    };
    fill();
    QObject::connect(list, &QListWidget::itemChanged, this, [this, list, fill](QListWidgetItem* item) {
        const bool on = item->checkState() == Qt::Checked;
        // Unchecking the last visible column is refused. The check is put back with signals
        // blocked so no further change fires.
        if (!on && visibleColumns().size() <= 1) {
            const QSignalBlocker block(list);
            item->setCheckState(Qt::Checked);
            return;
        }
        setColumnVisible(item->data(Qt::UserRole).toString(), on);
    });
    // The list follows changes made elsewhere (the menu's remove, a restored layout).
    QObject::connect(this, &DataGrid::columnMoved, list, fill);
    dlg->resize(260, 360);
    d->chooser = dlg;
    return dlg;
}

void DataGrid::bestFit(const QString& field)
{
    const int c = columnIndex(field);
    if (c < 0 || !d->cols[size_t(c)].visible)
        return;
    if (d->refreshTimer.isActive())
        d->refreshNow();
    const QFontMetrics fm = d->view->fontMetrics();
    const QFontMetrics hfm = d->header->fontMetrics();
    const auto& mcols = d->model->columns();
    // The start width is the header caption plus 24. A check column gets at least 40.
    int w = hfm.horizontalAdvance(c < int(mcols.size()) ? mcols[size_t(c)].caption : field) + 24;
    if (c < int(mcols.size()) && mcols[size_t(c)].check)
        w = std::max(w, 40);
    // The rows in view and a page beyond: measuring every row of a large table would take long.
    const int first = std::max(0, d->model->position(d->view->indexAt(QPoint(1, 1))));
    const int last = std::min(d->model->positionCount(), first + 200);
    for (int pos = first; pos < last; ++pos)
        w = std::max(w, fm.horizontalAdvance(d->model->text(pos, c)) + 12);
    if (c < int(d->footer->sums.size()))
        for (const auto& t : d->footer->sums[size_t(c)])
            w = std::max(w, d->footer->fontMetrics().horizontalAdvance(t.full()) + 2 * GridFooter::Padding + 2);
    // Set through setColumnWidth(), so the new width is passed on like any other resize.
    setColumnWidth(d->cols[size_t(c)].field, w);
}

int DataGrid::Private::minWidth(int logical) const
{
    const QString head = header && header->model() ? header->model()->headerData(logical, Qt::Horizontal).toString() : QString();
    // Room for the header text plus 12, or none for an empty caption. The footer's minimum wins if
    // it is larger.
    const int headWidth = head.isEmpty() ? 0 : header->fontMetrics().horizontalAdvance(head) + 12;
    return std::max(footer->minWidth(logical), headWidth);
}

} // namespace ui
