/*
 * Extends a horizontal header with two behaviours: a filter arrow at a section's right end, and
 * dragging a column upward out of the header. The owner sets the std::function hooks; when
 * filterOn or filterHook is unset, no button is drawn or clicked. hover_ follows the mouse through
 * viewport events so the arrow appears only on the hovered section or on a filtered one. A left
 * press records pressSection_, and mouseMoveEvent turns a pull above the header into a column
 * drag. Group chips dropped on the header reach ungroupHook.
 */
#include "ui/gridheader.h"
#include "ui/datagrid.h"
#include "ui/griddrag.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <algorithm>

namespace ui {

GridHeader::GridHeader(DataGrid* grid, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), grid_(grid)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    viewport()->setAcceptDrops(true); // group chips dragged back here
    setMouseTracking(true);             // the filter button shows under the mouse
    viewport()->setMouseTracking(true);
}

// The button is min(16, width / 3) wide and sits 2 px from the section's right edge and 2 px from
// its top and bottom. A 90 px section gets 16 px and a 30 px section gets 10.
QRect GridHeader::filterButton(int logical) const
{
    const int x = sectionViewportPosition(logical);
    const int w = sectionSize(logical);
    const int bw = std::min(16, w / 3);
    return QRect(x + w - bw - 2, 2, bw, height() - 4);
}

void GridHeader::paintSection(QPainter* p, const QRect& rect, int logical) const
{
    p->save();
    // Wrapping the base painting in save/restore gives the arrow drawing a painter in the state it
    // had on entry.
    QHeaderView::paintSection(p, rect, logical);
    p->restore();
    if (!filterOn || !filterOn())
        return;
    const bool active = filterActive && filterActive(logical);
    if (!active && logical != hover_)
        return;
    // The arrow's box is recomputed from the painted rect with the same width rule that
    // filterButton uses for hit tests.
    const QRect b(rect.right() - std::min(16, rect.width() / 3) - 1, rect.top() + 2, std::min(16, rect.width() / 3), rect.height() - 4);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    if (active)
        p->fillRect(b, palette().highlight());
    p->setPen(Qt::NoPen);
    p->setBrush(active ? palette().highlightedText() : palette().buttonText());
    const QPoint c = b.center();
    // A downward triangle 8 px wide and 5 px tall, centred in the box.
    p->drawPolygon(QPolygon({QPoint(c.x() - 4, c.y() - 2), QPoint(c.x() + 4, c.y() - 2), QPoint(c.x(), c.y() + 3)}));
    p->restore();
}

void GridHeader::leaveEvent(QEvent* e)
{
    // Leaving the header clears the hover so an unfiltered arrow disappears.
    hover_ = -1;
    viewport()->update();
    QHeaderView::leaveEvent(e);
}

bool GridHeader::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::HoverMove || e->type() == QEvent::MouseMove) {
        // Hover and mouse moves are different event classes, so each is cast to its own type to
        // read the position.
        const QPoint at = e->type() == QEvent::HoverMove ? static_cast<QHoverEvent*>(e)->position().toPoint()
                                                           : static_cast<QMouseEvent*>(e)->position().toPoint();
        const int h = logicalIndexAt(at);
        if (h != hover_) {
            hover_ = h;
            viewport()->update();
        }
    }
    return QHeaderView::viewportEvent(e);
}

void GridHeader::mousePressEvent(QMouseEvent* e)
{
    const int at = logicalIndexAt(e->position().toPoint());
    // A click on the arrow goes only to filterHook. Returning before the base handler means no
    // sort or section move starts.
    if (e->button() == Qt::LeftButton && at >= 0 && filterOn && filterOn() && filterHook
        && filterButton(at).contains(e->position().toPoint())) {
        filterHook(at);
        return;
    }
    pressPos_ = e->position().toPoint();
    // A split cursor means the press is on a resize handle, so that press can never start a
    // drag-out.
    pressSection_ = e->button() == Qt::LeftButton && cursor().shape() != Qt::SplitHCursor ? logicalIndexAt(pressPos_) : -1;
    QHeaderView::mousePressEvent(e);
}

void GridHeader::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // The drag starts only while the left button is held and the mouse is more than 6 px above the
    // header's top edge.
    if ((e->buttons() & Qt::LeftButton) && pressSection_ >= 0 && groupDragEnabled && p.y() < -6) {
        // Pulled up out of the header: towards the group-by box. End the header's own
        // move where it began, then drag the column.
        const int section = pressSection_;
        pressSection_ = -1;
        QMouseEvent back(QEvent::MouseMove, QPointF(pressPos_), mapToGlobal(QPointF(pressPos_)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        // A move back to the press point, then a release there, ends any section move the base
        // class began with the column in its old place. ignoreClick is true during that synthetic
        // release so the owner can ignore the click it produces.
        QHeaderView::mouseMoveEvent(&back);
        QMouseEvent rel(QEvent::MouseButtonRelease, QPointF(pressPos_), mapToGlobal(QPointF(pressPos_)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        ignoreClick = true;
        QHeaderView::mouseReleaseEvent(&rel);
        ignoreClick = false;
        const int logical = section;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setData(QLatin1String(griddrag::ColumnMime), griddrag::dragPayload(grid_, grid_->column(logical).field));
        drag->setMimeData(mime);
        // exec runs the drag until it is dropped or cancelled. Returning keeps the base class from
        // seeing this move.
        drag->exec(Qt::MoveAction);
        return;
    }
    QHeaderView::mouseMoveEvent(e);
}

void GridHeader::mouseReleaseEvent(QMouseEvent* e)
{
    pressSection_ = -1;
    // The modifiers are stored before the base release, which emits sectionClicked, so a handler
    // of that signal reads this release's modifiers.
    clickModifiers = e->modifiers();
    QHeaderView::mouseReleaseEvent(e);
}

void GridHeader::dragEnterEvent(QDragEnterEvent* e)
{
    // Only group-chip payloads that name a field of this grid are accepted; column drags from this
    // header are not.
    if (!griddrag::payloadField(e->mimeData(), griddrag::GroupMime, grid_).isEmpty())
        e->acceptProposedAction();
}

void GridHeader::dragMoveEvent(QDragMoveEvent* e)
{
    if (!griddrag::payloadField(e->mimeData(), griddrag::GroupMime, grid_).isEmpty())
        e->acceptProposedAction();
}

void GridHeader::dropEvent(QDropEvent* e)
{
    const QString f = griddrag::payloadField(e->mimeData(), griddrag::GroupMime, grid_);
    // Without ungroupHook the drop is left unaccepted.
    if (!f.isEmpty() && ungroupHook) {
        e->acceptProposedAction();
        ungroupHook(f);
    }
}

} // namespace ui
