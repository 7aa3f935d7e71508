#pragma once
// The item model behind a data grid: group rows, data rows read by key on demand, and one
// placeholder row under a data row for its detail level.
#include "ui/gridsource.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <functional>
#include <unordered_map>

namespace ui {

class GridModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct Column {
        GridColumn def;
        GridBinding binding;
        QString caption;
        QString format;
        bool check = false;     // shown as a check box
        bool readOnly = false;  // the field refuses edits (lookup field, counter, ...)
    };
    enum class Kind { None, Group, Data, Detail };
    static constexpr int KeyRole = Qt::UserRole + 1;   // data rows: the bookmark
    static constexpr int KindRole = Qt::UserRole + 2;  // int(Kind)
    static constexpr int PositionRole = Qt::UserRole + 3;

    explicit GridModel(QObject* parent = nullptr);
    ~GridModel() override;

    void setSource(GridSource* s) { source_ = s; }
    GridSource* source() const { return source_; }
    void setColumns(std::vector<Column> cols);
    const std::vector<Column>& columns() const { return cols_; }
    void setGroupInfo(std::vector<int> groupColumns, std::vector<GridSummary> groupSummaries,
                      std::vector<GridAggregate> aggregates);
    // Replaces the rows (a model reset).
    void setSnapshot(GridSnapshot snap);
    void setHasDetail(bool on);
    bool hasDetail() const { return hasDetail_; }
    void setEditable(bool on);
    bool isEditable() const { return editable_; }

    // Called by setData to write a cell; returns false when the edit was refused.
    std::function<bool(int position, int column, const QVariant& value)> writer;
    // The current row's values while its dataset edits it; null when not live.
    std::function<const std::vector<QVariant>*(qint64 key)> liveRow;

    // Rows
    int positionCount() const { return int(snap_.keys.size()); }
    qint64 keyAt(int pos) const;
    int positionOf(qint64 key) const; // -1 if not shown
    const std::vector<qint64>& keys() const { return snap_.keys; }
    Kind kind(const QModelIndex& idx) const;
    int position(const QModelIndex& idx) const; // data rows (and their detail): position, else -1
    QModelIndex indexOfPosition(int pos, int column = 0) const;
    // The placeholder under a data row, in COLUMN: a column the view shows, or the view
    // hides the detail widget with it.
    QModelIndex detailIndex(int pos, int column = 0) const;
    int groupLevel(const QModelIndex& idx) const;
    // Values of a data row
    const std::vector<QVariant>* row(int pos) const;
    QVariant value(int pos, int column) const;  // stored value
    QString text(int pos, int column) const;    // as shown
    bool checked(int pos, int column) const;
    QString groupText(const QModelIndex& idx) const;
    // The group row's text for WIDTH pixels: the sums' captions give way first, then the
    // column caption; the values and sums always stay whole.
    QString groupText(const QModelIndex& idx, const QFontMetrics& fm, int width) const;
    void dropRow(qint64 key);                   // read again when next shown
    void dropCache();
    void rowChanged(qint64 key);                // repaint a row

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& idx, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& idx, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& idx) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    struct Node {
        bool isSlot = false;
    };
    struct Group : Node {
        Group* parent = nullptr;
        int rowInParent = 0;
        int level = -1;
        int start = 0, end = 0;
        QVariant value;
        std::vector<QVariant> sums;
        std::vector<std::unique_ptr<Group>> children;
    };
    struct Slot : Node {
        Group* leaf = nullptr;
        int row = 0;
    };
    Group* groupOf(const QModelIndex& idx) const; // for group rows
    Slot* slotFor(Group* leaf, int row) const;
    void buildTree();

    GridSource* source_ = nullptr;
    std::vector<Column> cols_;
    std::vector<int> groupCols_;
    std::vector<GridSummary> groupSums_;
    std::vector<GridAggregate> groupAggs_;
    GridSnapshot snap_;
    std::unique_ptr<Group> root_;
    mutable std::unordered_map<int, std::unique_ptr<Slot>> slots_;
    mutable std::unordered_map<qint64, int> posOfKey_;
    mutable std::unordered_map<qint64, std::vector<QVariant>> cache_;
    bool hasDetail_ = false;
    bool editable_ = false;
};

// A column of a grid bound to the fields of SRC's dataset (unbound when it lacks the field).
GridModel::Column bindColumn(const GridColumn& c, GridSource* src);

// Text of a summary value by its format (counts as integers, money exact).
QString formatSummary(const GridSummary& s, const GridBinding& b, const QVariant& v, const QString& columnFormat);

// A summary text split into the caption of its format and the number with its unit:
// "Pacht: -128.016,63" -> {"Pacht: ", "-128.016,63"}; "18.494.223 qm" -> {"", "18.494.223 qm"}.
struct SummaryText {
    QString caption;
    QString number;
    QString full() const { return caption + number; }
};
SummaryText summaryText(const GridSummary& s, const GridBinding& b, const QVariant& v, const QString& columnFormat);
// What of T is shown in WIDTH pixels: all of it, else the number alone. A number is never
// cut: when even it does not fit, it is returned whole and the cell has to grow.
QString fitSummary(const SummaryText& t, const QFontMetrics& fm, int width);

} // namespace ui
