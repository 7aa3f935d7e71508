#pragma once
// The data grid: a lazy, sortable, groupable view of a dataset with footers, a detail
// level under each row, incremental search and a layout file of its own.
//
// The grid follows its data source: its current row is the dataset's current row (a click
// positions the dataset by bookmark; moving the dataset moves the grid). Rows are read by
// bookmark on demand; only the ordered list of bookmarks is read at once.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <vector>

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

// Display text of a key column taken from another table of the data folder:
// the column's value matched against KEYFIELD of TABLE shows DISPLAYFIELD.
struct GridLookup {
    QString table;
    QString keyField;
    QString displayField;
    bool isSet() const { return !table.isEmpty(); }
};

struct GridColumn {
    GridColumn() = default;
    GridColumn(const QString& f, const QString& c = {}, bool v = true, int w = 0)
        : field(f), caption(c), visible(v), width(w) {}
    // GridColumn("IDBesitzer", "Eigentümer").withLookup({"Besitzer", "IDBesitzer", "NameLang"})
    GridColumn withLookup(const GridLookup& l) const { GridColumn c = *this; c.lookup = l; return c; }
    GridColumn withFormat(const QString& f) const { GridColumn c = *this; c.displayFormat = f; return c; }
    GridColumn asCheckBox(const QVariant& on, const QVariant& off) const
    { GridColumn c = *this; c.checkBox = true; c.checkedValue = on; c.uncheckedValue = off; return c; }

    QString field;
    QString caption;        // empty: the field's display label
    bool visible = true;
    int width = 0;          // pixels; 0: from the field's size
    GridLookup lookup;      // list shown by its display text instead of the stored key
    QString displayFormat;  // empty: the field's display format
    // Logical fields are always check boxes; a text field ("Passiv") becomes one with
    // the values it stores for on and off.
    bool checkBox = false;
    QVariant checkedValue = true;
    QVariant uncheckedValue = false;
};

enum class SummaryKind { Sum, Count, Min, Max, Average };

struct GridSummary {
    GridSummary() = default;
    GridSummary(const QString& f, SummaryKind k, const QString& fmt = {}) : field(f), kind(k), format(fmt) {}
    QString field;
    SummaryKind kind = SummaryKind::Sum;
    QString format; // "Pacht: ###,###.##"; empty: the column's display format
};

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
    void setFooterVisible(bool on);

    // Detail level: under each row, the rows of SOURCE whose LINKFIELD equals the row's
    // MASTERKEYFIELD (the same name when empty). The returned grid is the level's
    // definition: give it columns, summaries and its own layout file; its signals fire
    // for every expanded detail. Owned by this grid.
    DataGrid* setDetail(db::DataSource* source, const QString& linkField,
                        const QString& masterKeyField = {}, const QString& caption = {});
    DataGrid* detail() const;
    QString detailCaption() const;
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

    // Editing: read-only by default; editing turns incremental search off.
    void setEditable(bool on);
    bool isEditable() const;

    // Selection
    void setMultiSelect(bool on);
    bool isMultiSelect() const;
    QList<qint64> selectedBookmarks() const; // in grid order; the current row if none selected
    void selectAll();

    // Incremental search in the current column; true when a row starting with TEXT was found.
    bool incrementalSearch(const QString& text);
    QString searchText() const;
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void columnsChanged(bool moved);
    struct Private;
    std::unique_ptr<Private> d;
    friend class GridModel;
    friend class GridHeader;
    friend class GroupByBox;
    friend class GridFooter;
    friend class GridDelegate;
};

} // namespace ui
