#pragma once
// Printing a page: six ways to size the picture on the paper, the orientation rule and the
// job title. Works on any paged device (printer or PDF writer).
#include "imaging/image.h"

#include <QPageLayout>
#include <QRectF>
#include <QString>

class QPagedPaintDevice;

namespace imaging {

enum class PrintSize { FullPage, OriginalSize, StretchToPage, SpecificWidth, SpecificHeight, SpecificWidthAndHeight };

struct PrintOptions {
    PrintSize size = PrintSize::FullPage;
    double widthInches = 5;
    double heightInches = 3;
    QString title; // the print job's and the PDF's title; the file dialog offers it as the name
};

// The job title of a picture: its file's name without the extension, "Bild" without a file.
QString printJobTitle(const QString& fileName);

// "full", "original", "stretch", "width", "height", "both" (driver arguments).
bool printSizeFromName(const QString& name, PrintSize* size);
QString printSizeName(PrintSize size);

// Landscape when the picture is wider than high (with a specific width and height: when the
// width given exceeds the height), portrait otherwise.
QPageLayout::Orientation printOrientation(const QSize& imagePixels, const PrintOptions& o);
// Where the picture lands inside PAGE (the printable area, in inches, origin top left):
// centred; the full page and the given sizes keep the aspect ratio as their names say.
// Raises db::Error for widths or heights that are not above 0 or beyond 1000 inches.
QRectF printRect(const QSize& imagePixels, double dpiX, double dpiY, const QSizeF& pageInches, const PrintOptions& o);

// Prints PAGE (with its annotations) on DEVICE, whose orientation the caller has set by
// printOrientation.
void printPage(QPagedPaintDevice& device, const Page& page, const PrintOptions& o);

// Prints PAGE into the PDF file PATH on paper of PAGESIZE (through a temporary file).
void printToPdf(const QString& path, const Page& page, const PrintOptions& o,
                const QPageSize& pageSize = QPageSize(QPageSize::A4));

} // namespace imaging
