/*
 * Draws the viewer's current page in a scroll area, keeps the display scale in step with
 * ImageViewer's zoom mode, and turns mouse drags into scrolling, selections or new annotations.
 * The MapPanel windows read the same view to show a magnified area or the whole page with the
 * visible part outlined. ImageView listens to the state's imageReplaced and changed signals to
 * relayout, and emits viewChanged when the scale or scroll position changes, which makes the
 * panels repaint. Coordinates pass through origin(), toImage and toView: an image pixel times the
 * scale, plus the origin, gives a viewport pixel. Below 100 percent a scaled copy of the page is
 * cached and reused until the image or the scale changes.
 */
#include "viewer/imageview.h"

#include "ui/dialogs.h"
#include "imaging/formats.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

namespace viewer {

namespace {

// Side in viewport pixels of the square corner handles drawn on an animated band, and also the
// grab distance for those handles in mousePressEvent.
constexpr int kHandle = 6;

// Smallest integer rectangle covering the fractional one: left and top are floored, right and
// bottom ceiled and then reduced by one because QRect's right and bottom are inclusive. Example:
// (0.4, 1.2)–(3.1, 4.0) gives left 0, top 1, right 3, bottom 3, so width 4 and height 3.
QRect toPixels(const QRectF& r)
{
    return QRect(QPoint(int(std::floor(r.left())), int(std::floor(r.top()))),
                 QPoint(int(std::ceil(r.right())) - 1, int(std::ceil(r.bottom())) - 1));
}

} // namespace

ImageView::ImageView(ImageViewer& state, QWidget* parent) : QAbstractScrollArea(parent), state_(state)
{
    setObjectName(QStringLiteral("ImageScrollBox"));
    // Scroll bars hidden but tracking.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Mouse tracking delivers move events without a button held, so the magnifier's event filter
    // can follow the cursor over the image.
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    dashTimer_.setInterval(120);
    connect(&dashTimer_, &QTimer::timeout, this, [this] {
        // The offset cycles 0 to 7 every 120 ms, making the dashed outline crawl; repaints happen
        // only while a selection exists.
        dashOffset_ = (dashOffset_ + 1) % 8;
        if (!state_.selection().isEmpty())
            viewport()->update();
    });
    connect(&state_, &ImageViewer::imageReplaced, this, [this] {
        // A new or different page drops any band being drawn, since its coordinates belong to the
        // old image.
        band_ = QRectF();
        relayout();
    });
    connect(&state_, &ImageViewer::changed, this, [this] {
        relayout();
        viewport()->update();
    });
}

void ImageView::setBandAnimated(bool on)
{
    animated_ = on;
    // The timer runs only while animated, so a still band causes no repaints.
    on ? dashTimer_.start() : dashTimer_.stop();
}

// Percent and Selection use the state's percent, OriginalSize uses 1, FullPage the smaller of the
// two fit ratios, FitWidth and FitHeight one ratio each. With no image or an empty viewport the
// previous scale stays. Example: a 2000×1000 page in an 800×600 viewport at FullPage gives
// min(0.4, 0.6) = 0.4.
void ImageView::relayout()
{
    const QSize img = state_.hasImage() ? state_.page().image.size() : QSize();
    const QSize vp = viewport()->size();
    double s = scale_;
    if (!img.isEmpty() && !vp.isEmpty()) {
        switch (state_.zoomMode()) {
        case ZoomMode::Percent:
        case ZoomMode::Selection:
            s = state_.zoomPercent() / 100.0;
            break;
        case ZoomMode::OriginalSize:
            s = 1.0;
            break;
        case ZoomMode::FullPage:
            s = std::min(double(vp.width()) / img.width(), double(vp.height()) / img.height());
            break;
        case ZoomMode::FitWidth:
            s = double(vp.width()) / img.width();
            break;
        case ZoomMode::FitHeight:
            s = double(vp.height()) / img.height();
            break;
        }
    }
    // Keeps the scale between 0.1 and 500 percent.
    s = std::clamp(s, 0.001, 5.0);
    const bool changedScale = std::fabs(s - scale_) > 1e-9;
    scale_ = s;
    const QSize content = img.isEmpty() ? QSize() : QSize(int(img.width() * s), int(img.height() * s));
    // Scroll ranges are the overhang of the scaled page beyond the viewport, zero where it fits;
    // the 800×400 page of the example above gives ranges 0 and 0.
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - vp.width()));
    verticalScrollBar()->setRange(0, std::max(0, content.height() - vp.height()));
    horizontalScrollBar()->setPageStep(vp.width());
    verticalScrollBar()->setPageStep(vp.height());
    // Only the fit modes pass their computed percent back so the state matches the scale; the
    // changed() this emits runs relayout again, which then finds scale and percent equal and
    // stops.
    if (changedScale || std::fabs(state_.zoomPercent() - s * 100) > 1e-6)
        if (!img.isEmpty() && state_.zoomMode() != ZoomMode::Percent && state_.zoomMode() != ZoomMode::Selection)
            state_.zoomChanged(s * 100);
    // Repaint and notify only on a real scale change; a scroll value moved by the new ranges
    // already reaches scrollContentsBy.
    if (changedScale) {
        viewport()->update();
        emit viewChanged();
    }
}

// Viewport position of image pixel (0,0): per axis, centred while the scaled page is narrower than
// the viewport, otherwise minus the scroll value. Example: a page 500 pixels wide on screen in an
// 800-wide box starts at x = 150.
QPointF ImageView::origin() const
{
    // Centred while the picture is smaller than the box.
    const QSize img = state_.hasImage() ? state_.page().image.size() : QSize();
    const QSize vp = viewport()->size();
    const double w = img.width() * scale_, h = img.height() * scale_;
    const double x = w < vp.width() ? (vp.width() - w) / 2 : -horizontalScrollBar()->value();
    const double y = h < vp.height() ? (vp.height() - h) / 2 : -verticalScrollBar()->value();
    return {x, y};
}

// toImage and toView are inverses; both depend on the current scale and scroll position, so a
// converted point goes stale after either changes.
QPointF ImageView::toImage(const QPointF& v) const { return (v - origin()) / scale_; }
QPointF ImageView::toView(const QPointF& i) const { return i * scale_ + origin(); }

// Maps the viewport's corners into image coordinates and clips to the page, so a small centred
// page yields exactly the page rectangle.
QRectF ImageView::visibleImageRect() const
{
    if (!state_.hasImage())
        return {};
    return QRectF(toImage(QPointF(0, 0)), toImage(QPointF(viewport()->width(), viewport()->height())))
        .intersected(QRectF(state_.page().image.rect()));
}

// Sets scroll values so that P lands in the viewport centre; the scroll bars clamp values beyond
// their range, so points near the edges cannot be centred. Example: P.x 1000 at scale 0.5 in a
// 400-wide box gives value 300.
void ImageView::centreOn(const QPointF& p)
{
    horizontalScrollBar()->setValue(int(p.x() * scale_ - viewport()->width() / 2.0));
    verticalScrollBar()->setValue(int(p.y() * scale_ - viewport()->height() / 2.0));
}

// Takes the largest scale at which the whole selection fits, capped at 500 percent, and passes it
// as text so the state switches to Percent mode. relayout runs before centreOn so centring uses
// the new scale and ranges. Example: a 200×100 selection in an 800×600 box gives min(4, 6), so 400
// percent.
void ImageView::zoomToSelection()
{
    const QRect sel = state_.selection();
    if (sel.isEmpty())
        return;
    const double s = std::min(double(viewport()->width()) / sel.width(), double(viewport()->height()) / sel.height());
    state_.setZoomText(QString::number(std::min(s * 100, 500.0), 'f', 3));
    relayout();
    centreOn(QRectF(sel).center());
}

// The cache serves only downscaling; at 1.0 and above render draws the visible part of the page
// directly. It is rebuilt only when the image's cacheKey or the scale has changed, at the rounded
// target size and at least 1×1.
void ImageView::rebuildCache()
{
    const QImage& img = state_.page().image;
    if (scale_ >= 1.0 || img.isNull()) {
        cache_ = QImage();
        return;
    }
    if (cacheKey_ == img.cacheKey() && std::fabs(cacheScale_ - scale_) < 1e-9)
        return;
    const QSize target(std::max(1, int(img.width() * scale_ + 0.5)), std::max(1, int(img.height() * scale_ + 0.5)));
    // Black-and-white pages are shrunk through grey so thin lines stay visible.
    const QImage src = img.format() == QImage::Format_Mono || img.format() == QImage::Format_Indexed8
        ? img.convertToFormat(QImage::Format_Grayscale8)
        : img;
    // Smooth scaling of the whole page, done once per image and scale rather than on every paint.
    cache_ = src.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    cacheKey_ = img.cacheKey();
    cacheScale_ = scale_;
}

// Paints in this order: grey background, page, annotations, then the selection band on top.
void ImageView::render(QPainter& p)
{
    p.fillRect(QRect(QPoint(0, 0), viewport()->size()), QColor(128, 128, 128));
    if (!state_.hasImage())
        return;
    const QImage& img = state_.page().image;
    const QPointF o = origin();
    const QRectF target(o, QSizeF(img.width() * scale_, img.height() * scale_));
    const QRectF visible = target.intersected(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
    if (visible.isEmpty())
        return;
    rebuildCache();
    if (!cache_.isNull()) {
        // The cache already has display size, so it is drawn unscaled at the page's top-left; the
        // painter clips whatever lies outside the viewport.
        p.drawImage(target.topLeft(), cache_);
    } else {
        // Only the part in view, so that a large zoom of a large page stays quick.
        const QRect src = toPixels(QRectF(toImage(visible.topLeft()), toImage(visible.bottomRight()))) & img.rect();
        const QRectF dst(toView(src.topLeft()), toView(QPointF(src.right() + 1, src.bottom() + 1)));
        p.drawImage(dst, img.copy(src));
    }
    // Translating to the origin and scaling lets annotations be painted in image coordinates; save
    // and restore keep that transform off the band.
    p.save();
    p.translate(o);
    p.scale(scale_, scale_);
    imaging::paintAnnotations(p, state_.page().annotations);
    p.restore();
    // A band being dragged wins over the stored selection, and neither is shown outside Select
    // mode; a white solid line lies under the black dashes.
    QRectF band = !band_.isNull() ? band_ : QRectF(state_.selection());
    if (!band.isEmpty() && state_.mouseMode() == MouseMode::Select) {
        const QRectF r(toView(band.topLeft()), toView(band.bottomRight()));
        QPen pen(Qt::black, 1, Qt::DashLine);
        pen.setDashOffset(animated_ ? dashOffset_ : 0);
        p.setPen(QPen(Qt::white, 1));
        p.drawRect(r);
        p.setPen(pen);
        p.drawRect(r);
        if (animated_)
            for (const QPointF& c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                p.fillRect(QRectF(c - QPointF(kHandle / 2.0, kHandle / 2.0), QSizeF(kHandle, kHandle)), Qt::black);
    }
}

void ImageView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    render(p);
}

void ImageView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    relayout();
}

// The page is redrawn at the new origin instead of being scrolled in place, and the map panels are
// told.
void ImageView::scrollContentsBy(int, int)
{
    viewport()->update();
    emit viewChanged();
}

void ImageView::mousePressEvent(QMouseEvent* e)
{
    // Only the left button starts a drag, and only while there is an image; the drag kind follows
    // the mouse mode.
    if (!state_.hasImage() || e->button() != Qt::LeftButton)
        return;
    pressPos_ = e->pos();
    pressImage_ = toImage(e->position());
    switch (state_.mouseMode()) {
    case MouseMode::Drag:
        drag_ = Drag::Move;
        setCursor(Qt::ClosedHandCursor);
        break;
    case MouseMode::Select: {
        drag_ = Drag::Band;
        const QRect sel = state_.selection();
        // Pressing within kHandle pixels of a corner of the animated selection resizes it: the
        // anchor becomes the opposite corner, index 3−i in the order top-left, top-right,
        // bottom-left, bottom-right, and the band then runs from there to the mouse. If several
        // corners are in reach, the last one wins.
        if (animated_ && !sel.isEmpty()) {
            const QRectF r(toView(sel.topLeft()), toView(QPointF(sel.right() + 1, sel.bottom() + 1)));
            const QPointF corners[] = {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()};
            for (int i = 0; i < 4; ++i)
                if (QLineF(corners[i], e->position()).length() <= kHandle) {
                    // Adjusting a handle keeps the opposite corner.
                    drag_ = Drag::Corner;
                    corner_ = i;
                    pressImage_ = toImage(corners[3 - i]);
                }
        }
        band_ = QRectF(pressImage_, pressImage_);
        break;
    }
    case MouseMode::Annotate:
        // Without a pending annotation kind the band is set but drag_ stays None, so moving and
        // releasing do nothing.
        if (hasPending_)
            drag_ = Drag::Annotation;
        band_ = QRectF(pressImage_, pressImage_);
        break;
    }
}

void ImageView::mouseMoveEvent(QMouseEvent* e)
{
    if (drag_ == Drag::Move) {
        // Scrolls against the mouse delta and re-anchors at each step so deltas are not applied
        // twice.
        const QPoint d = e->pos() - pressPos_;
        pressPos_ = e->pos();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - d.y());
    } else if (drag_ == Drag::Band || drag_ == Drag::Corner || drag_ == Drag::Annotation) {
        // normalized gives a positive size when dragging up or left.
        band_ = QRectF(pressImage_, toImage(e->position())).normalized();
        viewport()->update();
    }
    // Sent on every move, with or without a drag, so the map panels repaint as the mouse goes.
    emit viewChanged();
}

void ImageView::mouseReleaseEvent(QMouseEvent* e)
{
    // Reads the drag kind and resets it in one step, so the drag has ended before any follow-up
    // work runs.
    const Drag d = std::exchange(drag_, Drag::None);
    unsetCursor();
    if (d == Drag::Band || d == Drag::Corner) {
        // The band is rounded outward to whole pixels; setSelection clips it to the page.
        state_.setSelection(toPixels(band_));
        band_ = QRectF();
    } else if (d == Drag::Annotation) {
        const QPointF end = toImage(e->position());
        const QRect r = toPixels(QRectF(pressImage_, end).normalized());
        band_ = QRectF();
        // The line keeps press-to-release direction, while the rectangle is normalised.
        finishAnnotation(r, QLine(pressImage_.toPoint(), end.toPoint()));
    }
    viewport()->update();
}

// hasPending_ is cleared first, so a pending kind places one annotation only, even when its dialog
// is cancelled. A drag under 8 pixels on either side becomes a 160×60 box at its start corner.
// Notes are black, all others red; cancelled or empty text, or no chosen file, adds nothing.
void ImageView::finishAnnotation(const QRect& dragged, const QLine& line)
{
    using K = imaging::Annotation::Kind;
    hasPending_ = false;
    imaging::Annotation a;
    a.kind = pending_;
    a.rect = dragged.width() < 8 || dragged.height() < 8 ? QRect(dragged.topLeft(), QSize(160, 60)) : dragged;
    a.color = pending_ == K::Note ? QColor(Qt::black) : QColor(Qt::red);
    switch (pending_) {
    case K::Note:
    case K::Text: {
        QString text;
        if (!ui::dialogs().input(pending_ == K::Note ? QStringLiteral("Hinweis") : QStringLiteral("Text"),
                                 QStringLiteral("Text"), &text) || text.isEmpty())
            return;
        a.text = text;
        break;
    }
    case K::Line:
        a.line = line;
        a.width = 3;
        break;
    case K::Image: {
        const QString f = ui::dialogs().openFile(QStringLiteral("Bild"), QString(), imaging::openFilter());
        if (f.isEmpty())
            return;
        a.image = imaging::loadImages(f, false).front().image;
        break;
    }
    case K::Rectangle:
        break;
    }
    state_.addAnnotation(a);
}

void ImageView::keyPressEvent(QKeyEvent* e)
{
    // PageDown and PageUp change page only where states() allows; other keys, and these at the
    // first or last page, go to the scroll area.
    if (e->key() == Qt::Key_PageDown && state_.states().nextPage)
        state_.nextPage();
    else if (e->key() == Qt::Key_PageUp && state_.states().priorPage)
        state_.priorPage();
    else
        QAbstractScrollArea::keyPressEvent(e);
}

// ---------------------------------------------------------------- map panels

MapPanel::MapPanel(Kind kind, ImageView& view, ImageViewer& state, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      kind_(kind), view_(view), state_(state)
{
    setObjectName(kind == Kind::Blowup ? QStringLiteral("BlowupPanelForm") : QStringLiteral("OverviewPanelForm"));
    setWindowTitle(kind == Kind::Blowup ? QStringLiteral("Blowup") : QStringLiteral("Overview"));
    resize(kind == Kind::Blowup ? QSize(260, 200) : QSize(220, 280));
    // Both panels repaint when the view scrolls or zooms and whenever the state changes.
    connect(&view_, &ImageView::viewChanged, this, qOverload<>(&QWidget::update));
    connect(&state_, &ImageViewer::changed, this, qOverload<>(&QWidget::update));
    // Watching the view's viewport lets the magnifier see mouse moves over the image box;
    // closeForGood removes the filter again. The focus starts at the centre of what is in view.
    view_.viewport()->installEventFilter(this);
    focus_ = view_.visibleImageRect().center();
}

void MapPanel::closeForGood()
{
    // closing_ must be set before close(), because closeEvent refuses every close without it;
    // deleteLater then frees the panel.
    closing_ = true;
    view_.viewport()->removeEventFilter(this);
    close();
    deleteLater();
}

void MapPanel::closeEvent(QCloseEvent* e)
{
    // Ignoring the event keeps the window open when the user tries to close it.
    if (!closing_)
        e->ignore();
}

// Maps the mouse position over the viewport proportionally onto the visible image rectangle.
// Example: x 200 in a 400-wide viewport showing image x 1000 to 1800 gives focus x 1400. Returning
// false lets the view still receive every event.
bool MapPanel::eventFilter(QObject*, QEvent* e)
{
    if (kind_ == Kind::Blowup && e->type() == QEvent::MouseMove) {
        const QRectF v = view_.visibleImageRect();
        const auto* me = static_cast<QMouseEvent*>(e);
        if (!v.isEmpty()) {
            const QSizeF vp = view_.viewport()->size();
            focus_ = QPointF(v.left() + me->position().x() / vp.width() * v.width(),
                             v.top() + me->position().y() / vp.height() * v.height());
            update();
        }
    }
    return false;
}

void MapPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(128, 128, 128));
    if (!state_.hasImage())
        return;
    const QImage& img = state_.page().image;
    if (kind_ == Kind::Overview) {
        // Fits the whole page centred, as FullPage does, then outlines the view's visible
        // rectangle at the same scale.
        const double s = std::min(double(width()) / img.width(), double(height()) / img.height());
        const QRectF target((width() - img.width() * s) / 2, (height() - img.height() * s) / 2, img.width() * s,
                            img.height() * s);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, img);
        const QRectF v = view_.visibleImageRect();
        p.setPen(QPen(Qt::red, 2));
        p.drawRect(QRectF(target.topLeft() + v.topLeft() * s, v.size() * s));
    } else {
        // Three times the box's zoom around the point under the mouse.
        const double s = std::max(view_.scale() * 3, 0.05);
        const QSizeF srcSize(width() / s, height() / s);
        const QRectF src(focus_ - QPointF(srcSize.width() / 2, srcSize.height() / 2), srcSize);
        const QRect px = QRect(src.toAlignedRect()) & img.rect();
        if (!px.isEmpty())
            p.drawImage(QRectF((px.left() - src.left()) * s, (px.top() - src.top()) * s, px.width() * s, px.height() * s),
                        img.copy(px));
    }
}

void MapPanel::mousePressEvent(QMouseEvent* e)
{
    if (kind_ != Kind::Overview || !state_.hasImage())
        return;
    const QImage& img = state_.page().image;
    // Inverts the overview's fit mapping to get the image point under the click; clicks in the
    // grey margin give points off the page, which the scroll bars clamp.
    const double s = std::min(double(width()) / img.width(), double(height()) / img.height());
    const QPointF off((width() - img.width() * s) / 2, (height() - img.height() * s) / 2);
    view_.centreOn((e->position() - off) / s);
}

} // namespace viewer
