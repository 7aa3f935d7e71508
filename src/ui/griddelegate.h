#pragma once
// Cells of a grid: centred check boxes, detail rows, drop-downs for lookups and pick lists.
#include <QStyledItemDelegate>
#include <functional>

namespace ui {

class GridView;

class GridDelegate : public QStyledItemDelegate {
public:
    GridDelegate(GridView* view, QObject* parent) : QStyledItemDelegate(parent), view_(view) {}
    std::function<int(const QModelIndex&)> detailHeight;
    int rowHeight = 20;

    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& idx) const override;
    // Check boxes sit in the middle of their cell.
    static bool isCheck(const QModelIndex& idx)
    {
        return idx.data(Qt::CheckStateRole).isValid();
    }
    QRect checkRect(const QStyleOptionViewItem& opt) const;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& idx) const override;
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& idx) override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override;
    void setEditorData(QWidget* editor, const QModelIndex& idx) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& idx) const override;

private:
    GridView* view_;
};

} // namespace ui
