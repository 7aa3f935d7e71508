/*
 * Key presses and left clicks reach the grid's hooks before QTreeView sees them. Group and detail
 * rows are painted across the whole viewport rather than cell by cell, and all other rows are left
 * to QTreeView.
 */
#include "ui/gridview.h"

#include <QKeyEvent>
#include <QPainter>

namespace ui {

void GridView::keyPressEvent(QKeyEvent* e)
{
    // A hook that returns true consumes the key, so QTreeView's own navigation never runs for it.
    if (keyHook && keyHook(e))
        return;
    QTreeView::keyPressEvent(e);
}

void GridView::mousePressEvent(QMouseEvent* e)
{
    const QModelIndex idx = indexAt(e->position().toPoint());
    // Only left presses are offered to the hook, and it is called even when the press falls on
    // empty space and the index is invalid.
    if (e->button() == Qt::LeftButton && pressHook && pressHook(idx))
        return;
    QTreeView::mousePressEvent(e);
}

void GridView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    if (dx)
        updateEditorGeometries(); // details stay at the left edge
}

void GridView::drawRow(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const
{
    const auto kind = gridModel()->kind(idx);
    if (kind == GridModel::Kind::Group) {
        // Depth counts ancestors. A group under one parent group has depth 1, so its branches take
        // 2 × indentation and its text starts 4 px after that.
        int depth = 0;
        for (QModelIndex a = idx.parent(); a.isValid(); a = a.parent())
            ++depth;
        // The row spans the viewport from x 0 instead of opt.rect, so it ignores column boundaries
        // and horizontal scrolling.
        QRect r(0, opt.rect.y(), viewport()->width(), opt.rect.height());
        p->fillRect(r, palette().alternateBase());
        const int ind = indentation();
        drawBranches(p, QRect(0, r.y(), ind * (depth + 1), r.height()), idx);
        QRect tr = r.adjusted(ind * (depth + 1) + 4, 0, -4, 0);
        QFont f = p->font();
        f.setBold(true);
        p->save();
        p->setFont(f);
        p->setPen(palette().color(QPalette::Text));
        // groupText is given the bold metrics and the width left over, so it can fit its text into
        // that room.
        p->drawText(tr, Qt::AlignLeft | Qt::AlignVCenter, gridModel()->groupText(idx, QFontMetrics(f), tr.width()));
        p->restore();
        return;
    }
    if (kind == GridModel::Kind::Detail) {
        // Only the background of a detail row is painted here; no cell content is drawn for it.
        p->fillRect(QRect(0, opt.rect.y(), viewport()->width(), opt.rect.height()), palette().window());
        return;
    }
    QTreeView::drawRow(p, opt, idx);
}

} // namespace ui
