#include "ui/datagrid.h"

#include <QAbstractItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "db/dataset.h"
#include "db/datasource.h"

namespace ui {

// First cut: the interface in place; rows, footers and layouts follow.
struct DataGrid::Private {
    QPointer<db::DataSource> source;
    QTreeView* view = nullptr;
    std::vector<GridColumn> columns;
    std::unique_ptr<DataGrid> detail;
    QString detailCaption;
    QString groupText;
    bool editable = false;
    bool multi = false;
};

static QString g_groupText;

DataGrid::DataGrid(QWidget* parent) : QWidget(parent), d(new Private)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    d->view = new QTreeView(this);
    l->addWidget(d->view);
    d->groupText = g_groupText;
}
DataGrid::~DataGrid() = default;
void DataGrid::setDataSource(db::DataSource* s) { d->source = s; }
db::DataSource* DataGrid::dataSource() const { return d->source; }
void DataGrid::addColumn(const GridColumn& c) { d->columns.push_back(c); }
void DataGrid::addColumns(const QStringList& fields) { for (const auto& f : fields) addColumn(GridColumn{f}); }
void DataGrid::clearColumns() { d->columns.clear(); }
int DataGrid::columnCount() const { return int(d->columns.size()); }
GridColumn DataGrid::column(int i) const { return d->columns.at(size_t(i)); }
int DataGrid::columnIndex(const QString& f) const
{
    for (size_t i = 0; i < d->columns.size(); ++i)
        if (d->columns[i].field.compare(f, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}
void DataGrid::setColumnVisible(const QString&, bool) {}
void DataGrid::setColumnWidth(const QString&, int) {}
void DataGrid::moveColumn(const QString&, int) {}
QStringList DataGrid::columnOrder() const { QStringList r; for (auto& c : d->columns) r << c.field; return r; }
QStringList DataGrid::visibleColumns() const { QStringList r; for (auto& c : d->columns) if (c.visible) r << c.field; return r; }
void DataGrid::addFooterSummary(const GridSummary&) {}
void DataGrid::addFooterSum(const QString& f, const QString& fmt) { addFooterSummary({f, SummaryKind::Sum, fmt}); }
void DataGrid::addFooterCount(const QString& f, const QString& fmt) { addFooterSummary({f, SummaryKind::Count, fmt}); }
void DataGrid::addGroupSummary(const GridSummary&) {}
void DataGrid::addGroupSum(const QString& f, const QString& fmt) { addGroupSummary({f, SummaryKind::Sum, fmt}); }
void DataGrid::addGroupCount(const QString& f, const QString& fmt) { addGroupSummary({f, SummaryKind::Count, fmt}); }
QStringList DataGrid::footerTexts(const QString&) const { return {}; }
void DataGrid::setFooterVisible(bool) {}
DataGrid* DataGrid::setDetail(db::DataSource* s, const QString&, const QString&, const QString& caption)
{
    d->detail.reset(new DataGrid);
    d->detail->setDataSource(s);
    d->detailCaption = caption;
    return d->detail.get();
}
DataGrid* DataGrid::detail() const { return d->detail.get(); }
QString DataGrid::detailCaption() const { return d->detailCaption; }
void DataGrid::setRowExpanded(int, bool) {}
bool DataGrid::isRowExpanded(int) const { return false; }
DataGrid* DataGrid::expandedDetail(int) const { return nullptr; }
void DataGrid::sortBy(const QString&, Qt::SortOrder, bool) {}
void DataGrid::clearSorting() {}
QList<QPair<QString, Qt::SortOrder>> DataGrid::sorting() const { return {}; }
void DataGrid::groupBy(const QString&, int) {}
void DataGrid::ungroup(const QString&) {}
void DataGrid::clearGrouping() {}
QStringList DataGrid::groupedFields() const { return {}; }
void DataGrid::setGroupByBoxVisible(bool) {}
void DataGrid::setGroupByBoxText(const QString& t) { d->groupText = t; }
QString DataGrid::groupByBoxText() const { return d->groupText; }
void DataGrid::setDefaultGroupByBoxText(const QString& t) { g_groupText = t; }
void DataGrid::setEditable(bool on) { d->editable = on; }
bool DataGrid::isEditable() const { return d->editable; }
void DataGrid::setMultiSelect(bool on) { d->multi = on; }
bool DataGrid::isMultiSelect() const { return d->multi; }
QList<qint64> DataGrid::selectedBookmarks() const { return {}; }
void DataGrid::selectAll() {}
bool DataGrid::incrementalSearch(const QString&) { return false; }
QString DataGrid::searchText() const { return {}; }
void DataGrid::setIncrementalSearchEnabled(bool) {}
int DataGrid::rowCount() const { return 0; }
qint64 DataGrid::bookmarkAt(int) const { return -1; }
int DataGrid::rowOfBookmark(qint64) const { return -1; }
int DataGrid::currentRow() const { return -1; }
qint64 DataGrid::currentBookmark() const { return -1; }
void DataGrid::setCurrentRow(int) {}
QString DataGrid::cellText(int, const QString&) const { return {}; }
QVariant DataGrid::cellValue(int, const QString&) const { return {}; }
void DataGrid::refresh() {}
bool DataGrid::saveLayout(const QString&) const { return false; }
bool DataGrid::restoreLayout(const QString&) { return false; }
QTreeView* DataGrid::view() const { return d->view; }
QAbstractItemModel* DataGrid::model() const { return d->view->model(); }
bool DataGrid::eventFilter(QObject* w, QEvent* e) { return QWidget::eventFilter(w, e); }

} // namespace ui
