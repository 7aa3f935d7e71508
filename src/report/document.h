#pragma once
// The laid-out pages of a report run, ready for the preview, a printer or a PDF file.
#include "report/template.h"

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace report {

// Painting units: fonts and coordinates are set up in hundredths of a millimetre, so
// that a page looks the same on every device whatever its resolution.
constexpr double kUnitsPerMm = 100.0;
// A font of the template in painting units (pixel size = points in 1/100 mm).
QFont makeFont(const FontSpec& f);

struct ItemStyle {
    QFont font;
    QColor color;
    QColor background;
    QColor fill;
    Align align = Align::Left;
    bool wordWrap = false;
    bool clip = true;
    bool vertical = false;
    bool keepAspect = true;
    double weight = 0.75; // points
    double boxSize = 0;   // mm
    double ascent = 0;    // mm, of the font
};

// The drawing style of a template element, as the report and the designer paint it.
ItemStyle styleOf(const Element& e);

struct PageItem {
    enum Kind : quint8 { Text, Line, Rect, CheckBox, Picture };
    Kind kind = Text;
    bool checked = false;
    int style = 0;
    int image = -1;
    QRectF rect; // mm from the paper's top left corner
    QString text;
};

struct RenderedPage {
    std::vector<PageItem> items;
};

class Document {
public:
    QString title;
    double width = 210, height = 297; // mm as printed
    bool landscape = false;
    std::vector<RenderedPage> pages;
    std::vector<ItemStyle> styles;
    std::vector<QImage> images;
    // Rows of the report's pipeline the run printed (1 for a report without one); a report
    // with none has nothing to print.
    int rows = 0;

    int pageCount() const { return int(pages.size()); }
    // Paints page INDEX with the painter's current transform taken as one unit per
    // 1/100 mm; see paintPageScaled for devices.
    void paintPage(QPainter& p, int index) const;
    // Paints page INDEX on a device of DOTS_PER_MM dots per millimetre at ZOOM.
    void paintPageScaled(QPainter& p, int index, double dotsPerMm) const;
    // Writes pages FROM_PAGE..TO_PAGE (1-based; 0 = the last) to a printer or PDF writer
    // that is already set up; false when the device refused to start.
    bool printTo(QPagedPaintDevice& device, int fromPage = 1, int toPage = 0) const;
    // Writes the pages to a PDF file; raises report::Error naming the file on failure.
    void writePdf(const QString& fileName) const;
};

} // namespace report
