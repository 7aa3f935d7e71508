#pragma once
// The data grid: a lazy, sortable, groupable view of a dataset with footers, a detail
// level under each row, incremental search and a layout file of its own.
//
// The grid follows its data source: its current row is the dataset's current row (a click
// positions the dataset by bookmark; moving the dataset moves the grid). Rows are read by
// bookmark on demand; only the ordered list of bookmarks is read at once.
#include "ui/gridtypes.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QMenu;
class QTreeView;
class QAbstractItemModel;

namespace db {
class DataSource;
class Dataset;
}

namespace ui {

class GridModel;
class GridSource;
class GridHeader;
class GroupByBox;
class GridFooter;

class DataGrid : public QWidget {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    // Data
    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const;

    // Columns, in designed order. Columns whose field the dataset lacks show nothing.
    void addColumn(const GridColumn& column);
    void addColumns(const QStringList& fields); // plain columns, visible, designed widths
    void clearColumns();
    int columnCount() const;
    GridColumn column(int i) const;          // current state (visibility, width)
    int columnIndex(const QString& field) const; // -1 if none
    void setColumnVisible(const QString& field, bool visible);
    void setColumnReadOnly(const QString& field, bool readOnly);
    void setColumnWidth(const QString& field, int width);
    // Moves a column to a place among all columns (visible and hidden), 0 = leftmost.
    void moveColumn(const QString& field, int visualIndex);
    QStringList columnOrder() const;         // all columns, left to right
    QStringList visibleColumns() const;      // visible columns, left to right

    // Footer and group summaries (group sums appear in the group header rows).
    void addFooterSummary(const GridSummary& s);
    void addFooterSum(const QString& field, const QString& format = {});
    void addFooterCount(const QString& field, const QString& format = {});
    void addGroupSummary(const GridSummary& s);
    void addGroupSum(const QString& field, const QString& format = {});
    void addGroupCount(const QString& field, const QString& format = {});
    // Texts of the footer summaries of a column as shown, top to bottom.
    QStringList footerTexts(const QString& field) const;
    // What the footer cells of a column show now: a sum whose caption does not fit shows
    // its number alone; the number is never cut, the column widens for it instead.
    QStringList footerCellTexts(const QString& field) const;
    void setFooterVisible(bool on);

    // Detail level: under each row, the rows of SOURCE whose LINKFIELD equals the row's
    // MASTERKEYFIELD (the same name when empty). The returned grid is the level's
    // definition: give it columns, summaries and its own layout file; its signals fire
    // for every expanded detail. Owned by this grid.
    DataGrid* setDetail(db::DataSource* source, const QString& linkField,
                        const QString& masterKeyField = {}, const QString& caption = {});
    DataGrid* detail() const;
    QString detailCaption() const;
    QString detailLinkField() const;      // field of the detail's rows
    QString detailMasterKeyField() const; // field of this grid's rows
    void setRowExpanded(int row, bool expanded); // row in the current order, ungrouped
    bool isRowExpanded(int row) const;
    DataGrid* expandedDetail(int row) const;     // the detail grid shown under ROW, if any

    // Sorting (header click; Shift+click adds a column). Empty: the dataset's index order.
    void sortBy(const QString& field, Qt::SortOrder order = Qt::AscendingOrder, bool add = false);
    void clearSorting();
    QList<QPair<QString, Qt::SortOrder>> sorting() const;

    // Grouping (drag a header into the group-by box). LEVEL -1 appends.
    void groupBy(const QString& field, int level = -1);
    void ungroup(const QString& field);
    void clearGrouping();
    QStringList groupedFields() const;
    void setGroupByBoxVisible(bool on);
    void setGroupByBoxText(const QString& text);
    QString groupByBoxText() const;
    // The text of every group-by box of the program, present and future.
    static void setDefaultGroupByBoxText(const QString& text);

    // The column and grouping popup menu on the header and the group-by box: sort
    // ascending/descending, group by the column, show or hide the group-by box, remove the
    // column, the column chooser and best fit. Off by default; it follows to the detail level.
    void setColumnMenuEnabled(bool on);
    bool isColumnMenuEnabled() const;
    // The popup for the column of FIELD, as a right click on its header opens it; the caller
    // owns it. Its actions are named SortAscending, SortDescending, GroupByColumn,
    // ShowGroupByBox, RemoveColumn, ColumnChooser, BestFit and BestFitAll.
    QMenu* createColumnMenu(const QString& field, QWidget* parent = nullptr);
    // The column chooser: every column with a check box for being shown; kept while the
    // grid lives.
    QDialog* columnChooser();
    // Width that shows the caption, the texts of the rows in view and the footer sums whole.
    void bestFit(const QString& field);

    // Column filter: a drop-down in each header ("(Alle)", "(Benutzerdefiniert…)", the
    // column's values), the filters of all columns joined by "und", shown in words in a bar
    // under the grid that also clears them. The filter becomes the dataset's column filter,
    // so every command that walks the dataset sees only the rows the grid shows. Lookup
    // columns filter by the texts they show. On for grids that follow their dataset.
    void setColumnFilter(const QString& field, const GridColumnFilter& filter);
    void setColumnFilterValue(const QString& field, const QVariant& value); // "equals", as picked from the list
    void clearColumnFilter(const QString& field);
    void clearFilter();
    bool hasColumnFilter(const QString& field) const;
    GridColumnFilter columnFilter(const QString& field) const;
    QStringList filteredColumns() const;
    QString filterText() const; // in words: Gemarkung = „Oberdorf“ und Fläche > 1.000
    // The entries of a column's drop-down, as shown, and the values behind them (the first
    // two entries have none).
    QStringList filterChoices(const QString& field, std::vector<QVariant>* values = nullptr);
    // Opens the drop-down of a column under its header; the grid owns it.
    QWidget* showFilterDropDown(const QString& field);
    void setColumnFilterEnabled(bool on);
    bool isColumnFilterEnabled() const;

    // Editing: read-only by default (the grid-wide switch); editing turns incremental search
    // off on the cells that take edits (read-only columns still search). While on, a click
    // on a check box cell toggles it and posts.
    void setEditable(bool on);
    bool isEditable() const;
    // A column whose edits a command of the window writes instead of the grid (a key that
    // must follow a rule): WRITER gets the row's bookmark and the value put in; true when
    // it wrote. An exception it raises is shown like a refused value.
    using CellWriter = std::function<bool(qint64 bookmark, const QVariant& value)>;
    // Off: a double click is only the row's command (rowDoubleClicked); cells are edited by
    // typing, F2 or a click on the current cell.
    void setDoubleClickEdits(bool on);
    void setCellWriter(const QString& field, CellWriter writer);

    // Selection
    void setMultiSelect(bool on);
    bool isMultiSelect() const;
    QList<qint64> selectedBookmarks() const; // in grid order; the current row if none selected
    void selectAll();

    // Incremental search in the current column; true when a row starting with TEXT was found.
    bool incrementalSearch(const QString& text);
    QString searchText() const; // also shown over the grid's lower left corner while typed
    void setIncrementalSearchEnabled(bool on);

    // Rows
    int rowCount() const;                 // data rows (not group rows)
    qint64 bookmarkAt(int row) const;     // row in the current order
    int rowOfBookmark(qint64 bookmark) const; // -1 if not shown
    int currentRow() const;
    qint64 currentBookmark() const;
    void setCurrentRow(int row);          // positions the dataset too
    // Text of a cell as shown (formatted, lookups resolved); row in the current order.
    QString cellText(int row, const QString& field) const;
    QVariant cellValue(int row, const QString& field) const;
    // Reads the rows again now (normally this happens by itself after changes).
    void refresh();
    // The same only where the rows shown may be out of date: a change not yet read (also
    // another program's commit), another filter, order or dataset.
    void refreshIfStale();

    // Layout file: column order, widths, visibility, sorting and grouping. A missing or
    // unreadable file leaves the designed layout (restore returns false).
    bool saveLayout(const QString& path) const;
    bool restoreLayout(const QString& path);

    QTreeView* view() const;
    QAbstractItemModel* model() const;

signals:
    void columnMoved();
    void columnResized();
    void rowDoubleClicked();
    void currentRowChanged();
    void selectionChanged();
    // The typed text of the incremental search while it is active; empty when it ends.
    void searchTextChanged(const QString& text);
    // The column filter changed (by the drop-down, the dialog, the bar or the program).
    void filterChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void columnsChanged(bool moved);
    struct Private;
    std::unique_ptr<Private> d;
    friend class GridModel;
    friend class GridHeader;
    friend class GroupByBox;
    friend class GridFooter;
    friend class GridDelegate;
    friend class GridFilterBar;
};

} // namespace ui
