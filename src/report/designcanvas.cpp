/*
 * Draws a report template and edits it with mouse and keys. Bands are stacked vertically, each as
 * a caption strip of kCaptionPx over its body, and element geometry is kept in millimetres and
 * converted with pixelsPerMm. relayout caches each band's pixel top in bandTops_, which holds one
 * entry more than there are bands, the last being the bottom of the last band. Hit tests, element
 * rectangles and painting all read that cache. Each left press opens one undoable gesture on the
 * Designer, and the release closes it. A press may drag a band edge, place an armed element,
 * resize through a handle or move the selection.
 */
#include "report/designcanvas.h"
#include "report/designer.h"
#include "report/designer_p.h"
#include "report/document.h"
#include "report/report.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace report {

using namespace designkit;

namespace {

// What an element shows on the canvas.
QString designText(const Element& e)
{
    // Calc shows "Anz. " for Count and a sum sign otherwise, then the field. A Memo shows its
    // field when bound, else its text. Types without a case get no text.
    switch (e.type) {
    case ElementType::Label: return e.text;
    case ElementType::Field: return e.field.isEmpty() ? QStringLiteral("(Feld)") : e.field;
    case ElementType::Calc:
        return (e.calc == CalcFunction::Count ? QStringLiteral("Anz. ") : QStringLiteral("∑ ")) + e.field;
    case ElementType::System: return variableCaption(e.variable);
    case ElementType::Memo: return e.field.isEmpty() ? e.text : e.field;
    case ElementType::Picture: return QStringLiteral("Bild");
    case ElementType::SubReport:
        return QStringLiteral("Unterbericht: ") + (e.sub ? e.sub->pipeline : QString());
    default: return {};
    }
}

} // namespace

DesignCanvas::DesignCanvas(Designer* designer) : QWidget(designer), d_(designer)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setObjectName(QStringLiteral("designCanvas"));
}

double DesignCanvas::pixelsPerMm() const
{
    // Logical dots per inch divided by 25.4 mm per inch, times zoom. Example: 96 dpi at zoom 1
    // gives about 3.78 pixels per mm.
    return zoom_ * logicalDpiX() / 25.4;
}

void DesignCanvas::setZoom(double z)
{
    // Every pixel position depends on the zoom, so the band tops are rebuilt at once.
    zoom_ = std::clamp(z, 0.25, 4.0);
    relayout();
}

void DesignCanvas::relayout()
{
    bandTops_.clear();
    double y = 0;
    for (const BandEntry& b : d_->bands()) {
        bandTops_.push_back(y);
        // Each band takes its caption plus its height in pixels, but at least 4 pixels. Example: a
        // band of 0 mm still has a 4-pixel body whose bottom edge can be dragged.
        y += kCaptionPx + std::max(4.0, b.band->height * pixelsPerMm());
    }
    // This closing entry is the bottom of the last band. bandRect and hit read entry i + 1 as the
    // end of band i.
    bandTops_.push_back(y);
    resize(sizeHint());
    update();
}

QSize DesignCanvas::sizeHint() const
{
    // The canvas reaches 40 pixels below the last band and one pixel past the page width.
    double h = bandTops_.empty() ? 100 : bandTops_.back() + 40;
    return QSize(int(std::ceil(d_->working().page.width * pixelsPerMm())) + 1, int(h));
}

QRectF DesignCanvas::bandRect(int entry) const
{
    // An entry without a following top yields an empty rectangle.
    if (entry < 0 || entry + 1 >= int(bandTops_.size()))
        return {};
    double top = bandTops_[entry] + kCaptionPx;
    return QRectF(0, top, d_->working().page.width * pixelsPerMm(), bandTops_[entry + 1] - top);
}

static double bandOffsetMm(const Designer* d, const BandEntry& b)
{
    // Element x counts from the page's left margin, plus the owner's left when the band has an
    // owner.
    double x = d->working().page.marginLeft;
    if (b.owner)
        x += b.owner->left;
    return x;
}

QRectF DesignCanvas::elementRect(int entry, int element) const
{
    const BandEntry& b = d_->bands()[entry];
    const Element& e = b.band->elements[element];
    const double s = pixelsPerMm();
    QRectF br = bandRect(entry);
    return QRectF((bandOffsetMm(d_, b) + e.left) * s, br.top() + e.top * s, e.width * s, e.height * s);
}

QPointF DesignCanvas::toMm(int entry, const QPoint& px) const
{
    const double s = pixelsPerMm();
    QRectF br = bandRect(entry);
    // The inverse of elementRect: pixels become millimetres relative to the band body's origin.
    // Inside the caption y comes out negative.
    return QPointF(px.x() / s - bandOffsetMm(d_, d_->bands()[entry]), (px.y() - br.top()) / s);
}

std::pair<int, int> DesignCanvas::hit(const QPoint& px) const
{
    for (int i = 0; i < int(d_->bands().size()); ++i) {
        // A band's hit area spans the full widget width and includes its caption.
        QRectF capAndBand(0, bandTops_[i], width(), bandTops_[i + 1] - bandTops_[i]);
        if (!capAndBand.contains(px))
            continue;
        const auto& els = d_->bands()[i].band->elements;
        // The search runs from the last element to the first, so the one painted on top wins.
        // Three pixels of slack let thin lines be hit. A band hit without an element returns
        // {band, -1}, and a miss outside all bands returns {-1, -1}.
        for (int k = int(els.size()) - 1; k >= 0; --k) {
            QRectF r = elementRect(i, k).adjusted(-3, -3, 3, 3);
            if (r.contains(px))
                return {i, k};
        }
        return {i, -1};
    }
    return {-1, -1};
}

int DesignCanvas::handleAt(const QPoint& px) const
{
    Element* e = d_->selectedElement();
    if (!e)
        return -1;
    QRectF r = elementRect(d_->selectedEntry(), d_->selectedIndex());
    // Handles run clockwise from the top-left corner: 0 top-left, 2 top-right, 4 bottom-right, 6
    // bottom-left, with the odd numbers at edge centres. The cursors and resizing rely on these
    // numbers.
    const QPointF pts[8] = {r.topLeft(), {r.center().x(), r.top()}, r.topRight(), {r.right(), r.center().y()},
                            r.bottomRight(), {r.center().x(), r.bottom()}, r.bottomLeft(), {r.left(), r.center().y()}};
    for (int i = 0; i < 8; ++i)
        if (QRectF(pts[i] - QPointF(kHandlePx, kHandlePx), QSizeF(2 * kHandlePx, 2 * kHandlePx)).contains(px))
            return i;
    return -1;
}

void DesignCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Template& t = d_->working();
    const double s = pixelsPerMm();
    p.fillRect(rect(), QColor(128, 128, 128));
    // Only the page width, down to the last band, is white. The rest stays grey.
    p.fillRect(QRectF(0, 0, t.page.width * s, bandTops_.empty() ? 0 : bandTops_.back()), Qt::white);

    // Elements, painted as the report paints them.
    Document doc;
    // A throwaway one-page Document receives every element as a page item, so the canvas uses the
    // report's own painting. Its height is the canvas height converted back to millimetres.
    doc.width = t.page.width;
    doc.height = bandTops_.empty() ? 1 : bandTops_.back() / s;
    doc.pages.emplace_back();
    for (int i = 0; i < int(d_->bands().size()); ++i) {
        const BandEntry& b = d_->bands()[i];
        QRectF br = bandRect(i);
        for (const Element& e : b.band->elements) {
            // Each element pushes its own style, and the item refers to it by the index just
            // appended.
            const ItemStyle st = styleOf(e);
            doc.styles.push_back(st);
            PageItem it;
            it.style = int(doc.styles.size()) - 1;
            // The y of the item is the band body's top in millimetres plus the element's top.
            it.rect = QRectF(bandOffsetMm(d_, b) + e.left, br.top() / s + e.top, e.width, e.height);
            switch (e.type) {
            case ElementType::Line: it.kind = PageItem::Line; break;
            case ElementType::Rectangle: it.kind = PageItem::Rect; break;
            case ElementType::CheckBox: it.kind = PageItem::CheckBox; break;
            // Every other type paints as text, using designText.
            default: it.kind = PageItem::Text; it.text = designText(e); break;
            }
            doc.pages[0].items.push_back(it);
        }
    }
    // Items are in millimetres and are painted scaled by s pixels per millimetre.
    doc.paintPageScaled(p, 0, s);

    // Margins, bands, outlines and the selection.
    QPen dash(QColor(150, 150, 220), 1, Qt::DashLine);
    for (int i = 0; i < int(d_->bands().size()); ++i) {
        const BandEntry& b = d_->bands()[i];
        QRectF cap(0, bandTops_[i], t.page.width * s, kCaptionPx);
        // A band counts as selected when its entry is selected without an element index.
        bool selBand = d_->selectedEntry() == i && d_->selectedIndex() < 0;
        p.fillRect(cap, selBand ? QColor(170, 190, 230) : QColor(220, 220, 220));
        p.setPen(Qt::black);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
        p.drawText(cap.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, b.caption);
        QRectF br = bandRect(i);
        p.setPen(dash);
        // Dashed lines mark the left and right page margins through each band body.
        p.drawLine(QPointF(t.page.marginLeft * s, br.top()), QPointF(t.page.marginLeft * s, br.bottom()));
        double right = (t.page.width - t.page.marginRight) * s;
        p.drawLine(QPointF(right, br.top()), QPointF(right, br.bottom()));
        p.setPen(QColor(200, 200, 200));
        for (int k = 0; k < int(b.band->elements.size()); ++k)
            p.drawRect(elementRect(i, k));
    }
    // Extra selection indexes refer to elements of the selected band.
    for (int k : d_->extraSelection()) {
        p.setPen(QPen(QColor(0, 90, 200), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(elementRect(d_->selectedEntry(), k));
    }
    if (Element* e = d_->selectedElement()) {
        Q_UNUSED(e);
        QRectF r = elementRect(d_->selectedEntry(), d_->selectedIndex());
        p.setPen(QPen(QColor(0, 90, 200), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        const QPointF pts[8] = {r.topLeft(), {r.center().x(), r.top()}, r.topRight(), {r.right(), r.center().y()},
                                r.bottomRight(), {r.center().x(), r.bottom()}, r.bottomLeft(), {r.left(), r.center().y()}};
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 90, 200));
        // Each handle is a kHandlePx square centred on one of the eight points.
        for (const QPointF& pt : pts)
            p.drawRect(QRectF(pt - QPointF(kHandlePx / 2.0, kHandlePx / 2.0), QSizeF(kHandlePx, kHandlePx)));
    }
}

void DesignCanvas::mousePressEvent(QMouseEvent* e)
{
    setFocus();
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint px = e->position().toPoint();
    // Move, resize and band drags measure their offsets from this press point.
    pressPx_ = px;
    // One drag is one step to undo.
    d_->beginGesture();
    // Bottom edge of a band: drag its height.
    for (int i = 0; i < int(d_->bands().size()); ++i) {
        // An edge within 3 pixels of a band's bottom wins over any element there, unless an
        // element type is armed.
        if (std::abs(px.y() - bandTops_[i + 1]) <= 3 && !hasArmed_) {
            drag_ = Drag::BandHeight;
            dragEntry_ = i;
            startBandHeight_ = d_->bands()[i].band->height;
            d_->select(i, -1);
            return;
        }
    }
    // An armed press places one element of that type at the click in millimetres, clamped to at
    // least 0, and disarms. A click outside every band only disarms.
    if (hasArmed_) {
        auto [entry, el] = hit(px);
        hasArmed_ = false;
        unsetCursor();
        if (entry >= 0) {
            QPointF mm = toMm(entry, px);
            d_->addElement(armed_, entry, QPointF(std::max(0.0, round2(mm.x(), 0.1)), std::max(0.0, round2(mm.y(), 0.1))));
        }
        return;
    }
    // The handles of the current selection take precedence over hitting elements.
    int h = handleAt(px);
    if (h >= 0) {
        drag_ = Drag::Resize;
        handle_ = h;
        // The element's geometry at the press is copied, so resizing is computed from it and not
        // from the last move.
        startGeom_ = *d_->selectedElement();
        return;
    }
    auto [entry, el] = hit(px);
    // A Ctrl-click toggles the hit element and starts no drag.
    if (e->modifiers() & Qt::ControlModifier) {
        d_->toggleSelect(entry, el);
        return;
    }
    const auto& extra = d_->extraSelection();
    // A press on an element already in the selection keeps the group, so all of it moves. Any
    // other press replaces the selection.
    if (!(entry == d_->selectedEntry() && el >= 0
          && (el == d_->selectedIndex() || std::find(extra.begin(), extra.end(), el) != extra.end())))
        d_->select(entry, el);
    if (el >= 0 && d_->selectedElement()) {
        drag_ = Drag::Move;
        startGeom_ = *d_->selectedElement();
        startGeoms_.clear();
        // The start positions of all selected elements are stored, so each move applies the total
        // offset from the press.
        for (Element* x : d_->selectedElements())
            startGeoms_.push_back({x->left, x->top});
    }
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint px = e->position().toPoint();
    // Without a drag, moving only sets the cursor for what a press would do there.
    if (drag_ == Drag::None) {
        bool edge = false;
        for (int i = 0; i < int(d_->bands().size()); ++i)
            edge = edge || std::abs(px.y() - bandTops_[i + 1]) <= 3;
        int h = handleAt(px);
        if (hasArmed_)
            setCursor(Qt::CrossCursor);
        else if (edge)
            setCursor(Qt::SizeVerCursor);
        else if (h == 0 || h == 4)
            setCursor(Qt::SizeFDiagCursor);
        else if (h == 2 || h == 6)
            setCursor(Qt::SizeBDiagCursor);
        else if (h == 1 || h == 5)
            setCursor(Qt::SizeVerCursor);
        else if (h == 3 || h == 7)
            setCursor(Qt::SizeHorCursor);
        else
            unsetCursor();
        return;
    }
    const double s = pixelsPerMm();
    // Offsets are in millimetres from the press point, not from the previous move event.
    const double dx = (px.x() - pressPx_.x()) / s;
    const double dy = (px.y() - pressPx_.y()) / s;
    if (drag_ == Drag::BandHeight) {
        // The new height is the start height plus the vertical offset, never below 0.
        d_->bands()[dragEntry_].band->height = std::max(0.0, round2(startBandHeight_ + dy, 0.1));
        d_->changed(true);
        return;
    }
    Element* el = d_->selectedElement();
    if (!el)
        return;
    if (drag_ == Drag::Move) {
        const auto els = d_->selectedElements();
        // Start positions are matched to selectedElements() by position, which assumes the same
        // order as at the press.
        for (size_t i = 0; i < els.size() && i < startGeoms_.size(); ++i) {
            els[i]->left = round2(startGeoms_[i].x() + dx, 0.1);
            els[i]->top = round2(startGeoms_[i].y() + dy, 0.1);
        }
    } else if (drag_ == Drag::Resize) {
        double l = startGeom_.left, t = startGeom_.top, r = l + startGeom_.width, b = t + startGeom_.height;
        // Each handle moves only its own edges: handle 0 moves left and top, handle 5 only the
        // bottom.
        if (handle_ == 0 || handle_ == 6 || handle_ == 7) l += dx;
        if (handle_ == 2 || handle_ == 3 || handle_ == 4) r += dx;
        if (handle_ == 0 || handle_ == 1 || handle_ == 2) t += dy;
        if (handle_ == 4 || handle_ == 5 || handle_ == 6) b += dy;
        // Dragging past the opposite edge flips the rectangle. Example: l = 10 and r = 30, and the
        // left handle dragged by +25 makes l = 35, so left becomes 30 and width 5.
        el->left = round2(std::min(l, r), 0.1);
        el->top = round2(std::min(t, b), 0.1);
        el->width = round2(std::abs(r - l), 0.1);
        el->height = round2(std::abs(b - t), 0.1);
    }
    d_->changed();
    update();
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    if (drag_ == Drag::Move) {
        // Dropped over another band: the element moves there.
        const QPoint px = e->position().toPoint();
        auto [entry, el] = hit(px);
        Q_UNUSED(el);
        // Only the primary selected element moves to the band it was dropped over, and never a
        // sub-report element.
        if (entry >= 0 && entry != d_->selectedEntry() && !(d_->selectedElement()
                                                              && d_->selectedElement()->type == ElementType::SubReport))
            d_->moveToBand(d_->selectedEntry(), d_->selectedIndex(), entry);
    }
    if (drag_ != Drag::None)
        d_->refreshProperties();
    drag_ = Drag::None;
    handle_ = -1;
    d_->endGesture();
}

void DesignCanvas::keyPressEvent(QKeyEvent* e)
{
    Element* el = d_->selectedElement();
    if (e->key() == Qt::Key_Delete && el) {
        d_->deleteSelected();
        return;
    }
    if (el) {
        // Shift nudges by 1 mm, otherwise by 0.1 mm.
        double step = e->modifiers() & Qt::ShiftModifier ? 1.0 : 0.1;
        double dx = 0, dy = 0;
        switch (e->key()) {
        case Qt::Key_Left: dx = -step; break;
        case Qt::Key_Right: dx = step; break;
        case Qt::Key_Up: dy = -step; break;
        case Qt::Key_Down: dy = step; break;
        default: break;
        }
        const bool moved = dx != 0 || dy != 0;
        // Without an arrow key the loop runs over an empty list, and the key goes on to QWidget.
        for (Element* x : moved ? d_->selectedElements() : std::vector<Element*>()) {
            x->left = round2(x->left + dx, 0.001);
            x->top = round2(x->top + dy, 0.001);
        }
        if (moved) {
            d_->changed();
            d_->refreshProperties();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

} // namespace report
