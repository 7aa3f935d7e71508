#pragma once
// The state behind a DataGrid, shared by the files that each hold one of its concerns.
#include "ui/datagrid.h"
#include "ui/griddelegate.h"
#include "ui/gridfilterbar.h"
#include "ui/gridfooter.h"
#include "ui/gridheader.h"
#include "ui/gridmodel.h"
#include "ui/gridsource.h"
#include "ui/gridview.h"
#include "ui/groupbybox.h"

#include "db/dataset.h"
#include "db/datasource.h"

#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <memory>
#include <vector>

namespace ui {

struct DataGrid::Private {
    DataGrid* q = nullptr;

    // Definition and current layout
    std::vector<GridColumn> cols;      // definition order; width and visibility are current
    std::vector<int> visual;           // logical column indices, left to right
    QList<QPair<QString, Qt::SortOrder>> sort;
    QList<QPair<QString, bool>> groups; // field, descending
    std::vector<GridSummary> footers;
    std::vector<GridSummary> groupSums;
    std::vector<QVariant> footerValues;
    std::vector<GridAggregate> footerAggs;
    QString groupText;
    bool editable = false;
    bool multi = false;
    bool searchEnabled = true;
    bool footerVisible = true;
    bool groupBoxVisible = true;
    bool columnMenu = false;
    QPointer<QDialog> chooser;
    bool filterEnabled = true;
    QList<QPair<QString, GridColumnFilter>> filters; // in the order they were set
    GridFilterBar* filterBar = nullptr;
    QPointer<db::Dataset> filteredDs; // the dataset that holds the grid's filter

    // Data
    QPointer<db::DataSource> source;
    QPointer<db::Dataset> boundDs;
    std::unique_ptr<GridSource> src;
    QPointer<db::Connection> conn;
    QList<QMetaObject::Connection> sourceConns;
    QMetaObject::Connection connConn;
    QString signature;
    QTimer refreshTimer;
    QTimer scrollTimer; // brings the current row into view once a loop over the dataset lets go
    bool syncing = false;
    bool applying = false;
    bool resizePending = false;
    bool detachedPending = false;
    std::vector<QVariant> liveBuf;
    qint64 liveKey = -1;

    // Search
    QString search;
    int searchColumn = -1;
    QLabel* searchLabel = nullptr; // the typed text, over the grid's lower left corner
    std::vector<QString> searchTexts;
    bool searching = false;

    // Detail level (master side)
    std::unique_ptr<DataGrid> detailTemplate;
    QString detailLink, detailMasterKey, detailCaption;
    QSet<qint64> expandedKeys;
    // Detail level (template and clone side)
    bool isTemplate = false;
    QPointer<DataGrid> tmpl;             // clones: the level definition
    QPointer<DataGrid> master;           // clones: the grid they sit in
    qint64 masterKey = -1;
    QVariant linkValue;
    QList<QPointer<DataGrid>> clones;    // template: the details shown now

    // Widgets
    GroupByBox* groupBox = nullptr;
    GridView* view = nullptr;
    GridHeader* header = nullptr;
    // The narrowest a column may be: its head's caption and its sums with their captions whole.
    int minWidth(int logical) const;
    GridFooter* footer = nullptr;
    GridDelegate* delegate = nullptr;
    GridModel* model = nullptr;

    bool following() const { return !tmpl && !isTemplate; }
    db::Dataset* dataset() const { return source ? source->boundDataset() : nullptr; }
    int rowHeight() const { return q->fontMetrics().height() + 6; }

    void init();
    void connectSource();
    void ensureSource();
    std::vector<GridModel::Column> modelColumns();
    void scheduleRefresh();
    void refreshNow();
    void rebuildFooters();
    void applyHeader();
    void pullHeader();
    void updateTreePosition();
    void updateGroupBox();
    void updateSortIndicator();
    void onDataChanged();
    void onStateChanged();
    void syncToDataset();
    void onCurrentChanged(const QModelIndex& cur);
    void setCurrentPosition(int pos, bool keepSearch);
    void expandTo(const QModelIndex& idx);
    bool onKey(QKeyEvent* e);
    bool findSearch(const QString& text);
    void setSearch(const QString& text);
    void placeSearchLabel();
    void applyFilter();
    int filterIndex(const QString& field) const;
    void customFilter(const QString& field);
    void buildSearchTexts(int column);
    bool writeCell(int pos, int column, const QVariant& v);
    std::vector<std::pair<QString, CellWriter>> cellWriters;
    bool doubleClickEdits = true;
    QAbstractItemView::EditTriggers editTriggers() const
    {
        if (!editable)
            return QAbstractItemView::NoEditTriggers;
        return (doubleClickEdits ? QAbstractItemView::DoubleClicked : QAbstractItemView::SelectedClicked)
               | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed;
    }
    const std::vector<QVariant>* liveRow(qint64 key);
    int firstShownColumn() const;
    void onExpanded(const QModelIndex& idx);
    void onCollapsed(const QModelIndex& idx);
    DataGrid* makeClone(int pos);
    int detailHeight(const QModelIndex& idx);
    void adoptFromClone(DataGrid* clone, bool moved);
    void copyLayoutFrom(const Private& other);
    void afterLayoutChange();
};

} // namespace ui
