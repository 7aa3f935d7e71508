/*
 * Turns a page's pixel size, resolution and chosen PrintSize into a rectangle in inches on the
 * printable area, then paints the image and its annotations there on a paged device. printToPdf
 * sets up a PDF writer over an in-memory buffer, with the orientation from printOrientation, and
 * stores the result as one file. The names table maps the driver's size words to PrintSize and
 * back.
 */
#include "imaging/print.h"

#include "imaging/files.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>

namespace imaging {

namespace {

struct SizeName {
    PrintSize size;
    const char* name;
};
// Used both ways: a word absent here is rejected by printSizeFromName, a size absent here yields
// an empty name.
constexpr SizeName kNames[] = {
    {PrintSize::FullPage, "full"},           {PrintSize::OriginalSize, "original"},
    {PrintSize::StretchToPage, "stretch"},   {PrintSize::SpecificWidth, "width"},
    {PrintSize::SpecificHeight, "height"},   {PrintSize::SpecificWidthAndHeight, "both"},
};

void checkInches(double v, const char* what)
{
    // The negated isfinite test catches NaN and infinities before the range test.
    if (!std::isfinite(v) || v <= 0 || v > 1000)
        fail(QStringLiteral("%1 muss eine Zahl größer als 0 und höchstens 1000 Zoll sein.").arg(QLatin1String(what)));
}

} // namespace

bool printSizeFromName(const QString& name, PrintSize* size)
{
    for (const auto& n : kNames)
        if (name == QLatin1String(n.name)) {
            *size = n.size;
            return true;
        }
    return false;
}

QString printSizeName(PrintSize size)
{
    for (const auto& n : kNames)
        if (n.size == size)
            return QLatin1String(n.name);
    return {};
}

QPageLayout::Orientation printOrientation(const QSize& px, const PrintOptions& o)
{
    const bool wide = o.size == PrintSize::SpecificWidthAndHeight ? o.widthInches > o.heightInches
                                                                 : px.width() > px.height();
    return wide ? QPageLayout::Landscape : QPageLayout::Portrait;
}

QRectF printRect(const QSize& px, double dpiX, double dpiY, const QSizeF& page, const PrintOptions& o)
{
    // Refusing an empty image also keeps the divisions by the width below from dividing by zero.
    if (px.isEmpty())
        fail(QStringLiteral("Es gibt kein Bild zu drucken."));
    const double aspect = double(px.height()) / px.width(); // height per width, in pixels
    // Natural size in inches: 2000 x 1000 pixels at 200 dpi are 10 x 5 inches. On a page of 8 x 10
    // inches FullPage scales by min(0.8, 2) to 8 x 4, placed at (0, 3).
    const double natW = px.width() / dpiX, natH = px.height() / dpiY;
    double w = 0, h = 0;
    switch (o.size) {
    case PrintSize::FullPage: {
        const double scale = std::min(page.width() / natW, page.height() / natH);
        w = natW * scale;
        h = natH * scale;
        break;
    }
    case PrintSize::OriginalSize:
        w = natW;
        h = natH;
        break;
    case PrintSize::StretchToPage:
        w = page.width();
        h = page.height();
        break;
    case PrintSize::SpecificWidth:
        checkInches(o.widthInches, "Die Breite");
        w = o.widthInches;
        // Keeps the printed shape of the natural size, so unequal resolutions count: the height is
        // the width times natH / natW.
        h = w * aspect * (dpiX / dpiY);
        break;
    case PrintSize::SpecificHeight:
        checkInches(o.heightInches, "Die Höhe");
        h = o.heightInches;
        w = h / aspect / (dpiX / dpiY);
        break;
    case PrintSize::SpecificWidthAndHeight:
        checkInches(o.widthInches, "Die Breite");
        checkInches(o.heightInches, "Die Höhe");
        w = o.widthInches;
        h = o.heightInches;
        break;
    }
    // Centring gives negative offsets when the chosen size is larger than the page.
    return QRectF((page.width() - w) / 2, (page.height() - h) / 2, w, h);
}

void printPage(QPagedPaintDevice& device, const Page& page, const PrintOptions& o)
{
    // Both the printable area and its conversion to inches use the horizontal resolution, so the
    // target rectangle is in device pixels of that resolution.
    const QRectF pagePx = device.pageLayout().paintRectPixels(device.logicalDpiX());
    const double res = device.logicalDpiX();
    const QSizeF pageIn(pagePx.width() / res, pagePx.height() / res);
    const QRectF r = printRect(page.image.size(), dpiX(page.image), dpiY(page.image), pageIn, o);
    QPainter p(&device);
    if (!p.isActive())
        fail(QStringLiteral("Der Drucker kann nicht beginnen."));
    const QRectF target(r.x() * res, r.y() * res, r.width() * res, r.height() * res);
    p.drawImage(target, page.image);
    if (!page.annotations.empty()) {
        p.save();
        p.translate(target.topLeft());
        // Annotations are in image pixels; after this transform they land on the same spots as the
        // scaled image.
        p.scale(target.width() / page.image.width(), target.height() / page.image.height());
        paintAnnotations(p, page.annotations);
        p.restore();
    }
}

QString printJobTitle(const QString& fileName)
{
    const QString base = QFileInfo(fileName).completeBaseName();
    return base.isEmpty() ? QStringLiteral("Bild") : base;
}

void printToPdf(const QString& path, const Page& page, const PrintOptions& o, const QPageSize& pageSize)
{
    QByteArray out;
    {
        // The buffer and the writer live in this block and are destroyed before the bytes are
        // written out, so the PDF is finished by then.
        QBuffer buf(&out);
        buf.open(QIODevice::WriteOnly);
        QPdfWriter w(&buf);
        w.setTitle(o.title.isEmpty() ? printJobTitle(QString()) : o.title);
        w.setCreator(QStringLiteral("Hegemark"));
        w.setResolution(300);
        w.setPageLayout(QPageLayout(pageSize, printOrientation(page.image.size(), o), QMarginsF(10, 10, 10, 10),
                                    QPageLayout::Millimeter));
        printPage(w, page, o);
    }
    writeWholeFile(path, out);
}

} // namespace imaging
