#pragma once
// The designer's page: bands and their elements drawn to scale, moved and sized with the mouse.
#include "report/template.h"

#include <QWidget>
#include <utility>
#include <vector>

namespace report {

class Designer;

// A band as the designer shows it.
struct BandEntry {
    enum Kind { Title, PageHeader, GroupHeader, Detail, SubHeader, SubDetail, SubSummary, GroupFooter, Summary, PageFooter };
    Kind kind;
    Band* band;
    int group = -1;            // group headers and footers
    Element* owner = nullptr;  // the sub-report element of sub-report bands
    QString caption;
};

class DesignCanvas : public QWidget {
    Q_OBJECT
public:
    explicit DesignCanvas(Designer* designer);

    double pixelsPerMm() const;
    void setZoom(double z);
    double zoom() const { return zoom_; }
    // Geometry, rebuilt when the template changes.
    void relayout();
    QRectF bandRect(int entry) const;          // band area in pixels (without its caption)
    QRectF elementRect(int entry, int element) const;
    QPointF toMm(int entry, const QPoint& px) const; // band coordinates of a pixel
    // Hit test: band entry and element index (-1 for the band itself); entry -1 outside.
    std::pair<int, int> hit(const QPoint& px) const;
    QSize sizeHint() const override;

    // Type armed for the next click ("add element" buttons); cleared after the click.
    void armInsert(ElementType t) { armed_ = t; hasArmed_ = true; setCursor(Qt::CrossCursor); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    enum class Drag { None, Move, Resize, BandHeight };
    int handleAt(const QPoint& px) const; // 0..7 around the selected element, -1 none

    Designer* d_;
    double zoom_ = 1.0;
    std::vector<double> bandTops_; // caption top of each entry in pixels
    Drag drag_ = Drag::None;
    int handle_ = -1;
    int dragEntry_ = -1;
    QPoint pressPx_;
    Element startGeom_;
    std::vector<QPointF> startGeoms_; // of every selected element when a move starts
    double startBandHeight_ = 0;
    bool hasArmed_ = false;
    ElementType armed_ = ElementType::Label;
};

} // namespace report
