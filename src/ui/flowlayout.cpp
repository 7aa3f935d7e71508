/*
 * Lays out items left to right and starts a new row when the next item would pass the right edge.
 * One routine, arrange(), does both jobs: it only measures when heightForWidth() asks, and it also
 * places items when setGeometry() runs. Within a row, items are centred on the row's height. A
 * spacer counts only between items of a row: it never forces a wrap and it is dropped at a row's
 * start. The layout owns the items added to it and deletes them when it is destroyed.
 */
#include "ui/flowlayout.h"

#include <QSpacerItem>
#include <QWidget>

#include <algorithm>

namespace ui {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent)
{
    setSpacing(spacing);
    // No margins by default, so arrange() uses the whole rect unless a caller sets margins.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt(0) returns nullptr once the list is empty, which ends the loop; every item handed to
    // addItem() is deleted here.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addSpacing(int size)
{
    // The spacer is SIZE wide and 0 high, so it adds width but never row height. As with any item
    // in a row, spacing() also comes before it, so it adds SIZE plus spacing() to the run.
    addItem(new QSpacerItem(size, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
    // Marks the cached geometry stale so the parent asks for sizes again.
    invalidate();
}

int FlowLayout::count() const
{
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // Out-of-range indices give nullptr, the end signal QLayout callers rely on.
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    // Ownership passes to the caller; the item is no longer deleted by the destructor.
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // Asks for no extra room in either direction; the layout grows only through heightForWidth().
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // Measuring pass only: the rect's height is ignored, and the result includes both vertical
    // margins.
    return arrange(QRect(0, 0, width, 0), false);
}

// At the least as wide as its widest item, so that no item is ever cut.
QSize FlowLayout::minimumSize() const
{
    // expandedTo() takes the larger width and the larger height separately: items of 50x20 and
    // 30x30 give 50x30. Empty items are skipped.
    QSize size;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Everything in one row.
QSize FlowLayout::sizeHint() const
{
    int width = 0, height = 0;
    bool first = true;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        // Spacing only between non-empty items: widths 40 and 60 with spacing 4 give 104. A spacer
        // adds its width plus spacing, matching what arrange() does inside a row.
        width += s.width() + (first ? 0 : spacing());
        height = std::max(height, s.height());
        first = false;
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // The base class must store the rect first; arrange() then places every item inside it.
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // x is the left edge of the next item, y the top of the current row, rowHeight the tallest
    // item seen in that row.
    int x = area.x(), y = area.y(), rowHeight = 0;
    bool rowEmpty = true;
    // Items of one row, placed once the row's height is known, so that they share its middle.
    QList<std::pair<QLayoutItem*, QRect>> row;
    // Uses the current y, so it must run before y moves on to the next row. Example: a row 30 high
    // and an item 20 high gives the item a top of y + 5.
    auto placeRow = [&] {
        if (apply)
            for (auto& [item, r] : row)
                item->setGeometry(QRect(r.x(), y + (rowHeight - r.height()) / 2, r.width(), r.height()));
        row.clear();
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        const bool spacer = item->spacerItem() != nullptr;
        // A spacer at a row's start is dropped: the new row begins at the left edge.
        if (spacer && rowEmpty)
            continue;
        const int gap = rowEmpty ? 0 : spacing();
        // right() is the last pixel column, so right() + 1 is the limit. In an area 100 wide at x
        // 0, an item 40 wide at x 60 with gap 4 reaches 104 and wraps. An empty row never wraps,
        // so an item wider than the area sits alone on its row. A spacer never wraps, but it can
        // push x past the edge so the next item does.
        if (!rowEmpty && !spacer && x + gap + s.width() > area.right() + 1) {
            placeRow();
            y += rowHeight + spacing();
            // The wrapped item starts the new row at the left edge with no gap in front.
            x = area.x();
            rowHeight = 0;
            rowEmpty = true;
        } else {
            x += gap;
        }
        if (!spacer) {
            row.append({item, QRect(QPoint(x, 0), s)});
            rowHeight = std::max(rowHeight, s.height());
            rowEmpty = false;
        }
        // x also advances for spacers, which is how they open room before the next item.
        x += s.width();
    }
    // The last row is still pending in row and must be placed here.
    placeRow();
    const QMargins m = contentsMargins();
    // Height from the rect's top: y already includes the top margin. Two rows 20 and 30 high with
    // spacing 4 and no margins give 24 + 30 = 54. With no items the result is just the two
    // margins.
    return y + rowHeight - rect.y() + m.bottom();
}

} // namespace ui
