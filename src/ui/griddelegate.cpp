/*
 * Draws and edits the cells of the grid view it is given. Detail rows take their height from an
 * optional callback and get an editor stretched across the viewport. A cell that has check-state
 * data is painted as a centred box with no text, and it toggles on a click anywhere in the cell or
 * on Space/Select. A column with a lookup or a pick list gets a combo box whose items carry the
 * stored value as item data. setEditorData selects by that data and setModelData writes it back,
 * so both rely on the items createEditor adds. Everything else falls through to
 * QStyledItemDelegate.
 */
#include "ui/griddelegate.h"
#include "ui/gridmodel.h"
#include "ui/gridview.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace ui {

// Detail rows are as wide as the option and as tall as the callback says, but only when
// detailHeight is set. Every other row is a fixed 50 wide and rowHeight tall, whatever its
// content.
QSize GridDelegate::sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& idx) const
{
    if (view_->gridModel()->kind(idx) == GridModel::Kind::Detail && detailHeight)
        return {opt.rect.width(), detailHeight(idx)};
    return {50, rowHeight};
}

QRect GridDelegate::checkRect(const QStyleOptionViewItem& opt) const
{
    const QStyle* st = view_->style();
    const int w = st->pixelMetric(QStyle::PM_IndicatorWidth, &opt, view_);
    const int h = st->pixelMetric(QStyle::PM_IndicatorHeight, &opt, view_);
    // Centres the indicator with integer division: a 60x20 cell at (100, 40) with a 13x13
    // indicator gives x = 100 + 47/2 = 123 and y = 40 + 7/2 = 43.
    return QRect(opt.rect.x() + (opt.rect.width() - w) / 2, opt.rect.y() + (opt.rect.height() - h) / 2, w, h);
}

void GridDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& idx) const
{
    if (!isCheck(idx)) {
        QStyledItemDelegate::paint(p, option, idx);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, idx);
    // The state is taken before the indicator feature is cleared, so the box below can still be
    // drawn on or off.
    const Qt::CheckState state = opt.checkState;
    // With the indicator and text removed, CE_ItemViewItem draws only the background and
    // selection; otherwise the style would add its own box beside the centred one.
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    opt.text.clear();
    const QStyle* st = view_->style();
    st->drawControl(QStyle::CE_ItemViewItem, &opt, p, view_);
    QStyleOptionViewItem box = opt;
    // The untouched option is passed because its rect is the whole cell.
    box.rect = checkRect(option);
    // Without focus state the style draws no focus frame around the small box itself.
    box.state = box.state & ~QStyle::State_HasFocus;
    box.state |= state == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    st->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, p, view_);
}

bool GridDelegate::editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& idx)
{
    if (!isCheck(idx))
        return QStyledItemDelegate::editorEvent(e, model, option, idx);
    // A cell that is not checkable or not enabled takes no event, so the view handles it as usual.
    if (!(idx.flags() & Qt::ItemIsUserCheckable) || !(idx.flags() & Qt::ItemIsEnabled))
        return false;
    // A click anywhere in the cell toggles: the box is small, the cell is the target.
    if (e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        // Only a left-button release inside the cell toggles, so one click toggles exactly once.
        if (me->button() != Qt::LeftButton || !option.rect.contains(me->position().toPoint()))
            return false;
    } else if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
        // Press and double-click inside the cell are consumed without toggling, so the view does
        // not act on them as well.
        return option.rect.contains(static_cast<QMouseEvent*>(e)->position().toPoint());
    } else if (e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k != Qt::Key_Space && k != Qt::Key_Select)
            return false;
    } else {
        return false;
    }
    // Anything other than Checked, partially checked included, becomes Checked; Checked becomes
    // Unchecked. The result of the model's setData is returned.
    const bool on = idx.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(idx, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void GridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& opt, const QModelIndex& idx) const
{
    if (view_->gridModel()->kind(idx) == GridModel::Kind::Detail) {
        int depth = 0;
        for (QModelIndex a = idx.parent(); a.isValid(); a = a.parent())
            ++depth;
        // x is the indentation times the number of ancestors: a row two levels deep with
        // indentation 20 starts at 40. The width runs to 2 pixels short of the viewport's right
        // edge but is never under 100, and the height leaves 1 pixel above and below.
        const int x = view_->indentation() * depth;
        editor->setGeometry(x, opt.rect.y() + 1, std::max(100, view_->viewport()->width() - x - 2), opt.rect.height() - 2);
        return;
    }
    QStyledItemDelegate::updateEditorGeometry(editor, opt, idx);
}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& opt, const QModelIndex& idx) const
{
    GridModel* m = view_->gridModel();
    // The model's columns are indexed by the view column, so both must line up.
    const auto& c = m->columns()[size_t(idx.column())];
    if (c.binding.hasLookup() && m->source()) {
        auto* box = new QComboBox(parent);
        // The blank first entry holds null data, so choosing it writes a null key.
        box->addItem(QString(), QVariant());
        for (const auto& [key, text] : m->source()->lookupList(c.binding.lookup))
            box->addItem(text, key);
        return box;
    }
    if (!c.def.pickList.isEmpty()) {
        auto* box = new QComboBox(parent);
        // Here the blank entry holds an empty string, and each item stores its own text as its
        // data.
        box->addItem(QString(), QString());
        for (const QString& item : c.def.pickList)
            box->addItem(item, item);
        return box;
    }
    QWidget* w = QStyledItemDelegate::createEditor(parent, opt, idx);
    return w;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& idx) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        const QVariant key = idx.data(Qt::EditRole);
        // found stays 0 when nothing matches, which selects the blank entry. Values are compared
        // as strings, so an integer key 5 matches item data "5".
        int found = 0;
        for (int i = 1; i < box->count(); ++i)
            if (box->itemData(i).toString() == key.toString()) {
                found = i;
                break;
            }
        box->setCurrentIndex(found);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, idx);
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& idx) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // The item's data is written, not its shown text, so a lookup cell stores the key.
        model->setData(idx, box->currentData(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, idx);
}

} // namespace ui
