/*
 * Shows the grouped columns as chips from left to right, or a wrapping hint while none is grouped,
 * and turns mouse input into the grid's hooks. A click on a chip calls toggleHook, and dragging a
 * chip starts a GroupMime drag. A header column or a chip dropped here calls groupHook with a
 * level taken from where it landed among the chips. chips and fields are filled from outside and
 * share their indexes.
 */
#include "ui/groupbybox.h"
#include "ui/datagrid.h"
#include "ui/griddrag.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <algorithm>

namespace ui {

GroupByBox::GroupByBox(DataGrid* grid) : QWidget(grid), grid_(grid)
{
    setAcceptDrops(true);
    // Not Fixed: a fixed height is capped at the one-line hint.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int GroupByBox::heightForWidth(int width) const
{
    // The same 16 px padding as sizeHint and minimumSizeHint.
    const int oneLine = fontMetrics().height() + 16;
    // Chips always fit on one line; only the hint wraps.
    if (!chips.isEmpty() || text.isEmpty())
        return oneLine;
    // The width loses textRect's 8 px margins on each side but stays at least 1, and the 10000
    // leaves the wrap unlimited height. At width 200 the hint wraps in 184 px, and three lines of
    // 15 px give 53.
    const QRect room(0, 0, std::max(1, width - 16), 10000);
    return std::max(oneLine, fontMetrics().boundingRect(room, Qt::AlignLeft | Qt::TextWordWrap, text).height() + 8);
}


QRect GroupByBox::chipRect(int i) const
{
    // Chips start at x 6 with 6 px between them, each as wide as its caption plus 28. With
    // captions 40 and 60 wide, chip 0 sits at 6 with width 68 and chip 1 at 80 with width 88.
    int x = 6;
    const int h = fontMetrics().height() + 6;
    for (int k = 0; k < chips.size(); ++k) {
        const int w = fontMetrics().horizontalAdvance(chips[k].first) + 28;
        if (k == i)
            return QRect(x, (height() - h) / 2, w, h);
        x += w + 6;
    }
    // Any index without a chip, negative or past the last, gets an empty rect that contains no
    // point.
    return QRect(x, 0, 0, 0);
}

int GroupByBox::chipAt(const QPoint& p) const
{
    for (int i = 0; i < chips.size(); ++i)
        if (chipRect(i).contains(p))
            return i;
    return -1;
}

void GroupByBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window().color().darker(108));
    if (chips.isEmpty()) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        // A box 16 px wide or less leaves textRect no width, and the hint is skipped.
        if (textRect().width() > 0)
            p.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
        return;
    }
    for (int i = 0; i < chips.size(); ++i) {
        const QRect r = chipRect(i);
        p.setPen(palette().color(QPalette::Mid));
        p.setBrush(palette().button());
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::ButtonText));
        // The caption stops 20 px before the right edge, leaving room for the order arrow centred
        // 11 px inside it.
        p.drawText(r.adjusted(6, 0, -20, 0), Qt::AlignLeft | Qt::AlignVCenter, chips[i].first);
        // order arrow
        const int cx = r.right() - 11, cy = r.center().y();
        QPolygon tri;
        // A descending chip's triangle points down; an ascending one points up.
        if (chips[i].second)
            tri << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
        else
            tri << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
        p.setBrush(palette().color(QPalette::ButtonText));
        p.drawPolygon(tri);
    }
}

void GroupByBox::mousePressEvent(QMouseEvent* e)
{
    // A press off every chip gives -1, which blocks both dragging and toggling.
    pressChip_ = chipAt(e->position().toPoint());
    pressPos_ = e->position().toPoint();
}

void GroupByBox::mouseMoveEvent(QMouseEvent* e)
{
    if (pressChip_ < 0 || !(e->buttons() & Qt::LeftButton))
        return;
    if ((e->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
        return;
    const QString f = fields.value(pressChip_);
    // Cleared before the blocking exec, so the release that ends the drag finds no pressed chip
    // and does not toggle it.
    pressChip_ = -1;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(griddrag::GroupMime), griddrag::dragPayload(grid_, f));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

void GroupByBox::mouseReleaseEvent(QMouseEvent* e)
{
    // Toggles only when the press and the release fall on the same chip.
    if (pressChip_ >= 0 && chipAt(e->position().toPoint()) == pressChip_ && toggleHook)
        toggleHook(fields.value(pressChip_));
    pressChip_ = -1;
}

void GroupByBox::dragEnterEvent(QDragEnterEvent* e)
{
    if (!griddrag::payloadField(e->mimeData(), griddrag::ColumnMime, grid_).isEmpty() || !griddrag::payloadField(e->mimeData(), griddrag::GroupMime, grid_).isEmpty())
        e->acceptProposedAction();
}

void GroupByBox::dropEvent(QDropEvent* e)
{
    // A header column is tried first, then a chip moved within the box.
    QString f = griddrag::payloadField(e->mimeData(), griddrag::ColumnMime, grid_);
    if (f.isEmpty())
        f = griddrag::payloadField(e->mimeData(), griddrag::GroupMime, grid_);
    if (f.isEmpty() || !groupHook)
        return;
    // The level is the place among the chips where the column was let go.
    int level = 0;
    const int x = e->position().toPoint().x();
    // The level counts chips whose centre lies left of the drop. With centres at 39 and 123, a
    // drop at x 100 gives level 1; a drop past every chip gives chips.size().
    while (level < chips.size() && chipRect(level).center().x() < x)
        ++level;
    e->acceptProposedAction();
    groupHook(f, level);
}

} // namespace ui
