#pragma once
// The image box: shows the viewer's page with its annotations at a zoom mode, scrolls with
// hidden scroll bars, and does what the mouse mode says (move, select, place annotations).
#include "viewer/imageviewer.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QTimer>

namespace viewer {

class ImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ImageView(ImageViewer& state, QWidget* parent = nullptr);

    // Display scale (1.0 = 100 percent) for the state's zoom mode and the current size.
    double scale() const { return scale_; }
    // The part of the image in view, in image pixels.
    QRectF visibleImageRect() const;
    // Centres the view on image point P.
    void centreOn(const QPointF& p);
    // Zooms so that the selection fills the box.
    void zoomToSelection();
    // The annotation the next drag places ("Hinweis", "Linie", "Text", "Bild").
    void setPendingAnnotation(imaging::Annotation::Kind k) { pending_ = k; hasPending_ = true; }
    void setBandAnimated(bool on);
    // Draws the view into P at the viewport's size (benchmarks, screenshots).
    void render(QPainter& p);
    // Recomputes the scale from the zoom mode; tells the state when it changed.
    void relayout();

signals:
    void viewChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QPointF toImage(const QPointF& viewPos) const;
    QPointF toView(const QPointF& imagePos) const;
    QPointF origin() const;
    void rebuildCache();
    void finishAnnotation(const QRect& r, const QLine& l);

    ImageViewer& state_;
    double scale_ = 1.0;
    QImage cache_;            // the page at display scale (for scales below 1)
    qint64 cacheKey_ = -1;
    double cacheScale_ = 0;
    enum class Drag { None, Move, Band, Corner, Annotation } drag_ = Drag::None;
    QPoint pressPos_;
    QPointF pressImage_;
    QRectF band_;             // selection being drawn, image coordinates
    int corner_ = -1;
    imaging::Annotation::Kind pending_ = imaging::Annotation::Kind::Note;
    bool hasPending_ = false;
    bool animated_ = false;
    int dashOffset_ = 0;
    QTimer dashTimer_;
};

// The magnifier ("Blowup") and overview ("Overview") windows of map mode: tool windows on
// top that follow the image box and that the user cannot close.
class MapPanel : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Blowup, Overview };
    MapPanel(Kind kind, ImageView& view, ImageViewer& state, QWidget* owner);
    // Only the viewer closes the panel.
    void closeForGood();

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    Kind kind_;
    ImageView& view_;
    ImageViewer& state_;
    QPointF focus_;           // image point under the mouse (magnifier)
    bool closing_ = false;
};

} // namespace viewer
