#pragma once
// Printing a data grid as it is shown: its visible columns in their order and widths, group
// rows, the detail levels that are expanded, and the footer sums; paginated, with the column
// captions repeated on every page. The preview window shows the pages and offers printing to
// any printer or to a PDF file.
#include <QDate>
#include <QMarginsF>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QString>

class QPagedPaintDevice;
class QPrinter;

namespace ui {

class DataGrid;

struct GridPrintLayout {
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    QMarginsF marginsMm{12.7, 12.7, 12.7, 12.7};
    qreal headerMm = 6.35;   // from the top edge of the paper to the page header
    qreal footerMm = 6.35;   // from the bottom edge of the paper to the page footer
    QString title;           // left in the page header
    QDate printDate = QDate::currentDate(); // right in the page header
};

class GridPrinter {
public:
    explicit GridPrinter(const DataGrid& grid, GridPrintLayout layout = {});
    ~GridPrinter();

    const GridPrintLayout& layout() const { return layout_; }
    // A4 in the layout's orientation and margins.
    QPageLayout pageLayout() const;
    // Paints every page on DEVICE with the device's own page layout (a printer keeps what
    // its print dialog chose); returns the number of pages.
    int print(QPagedPaintDevice* device) const;
    // Writes the pages to a PDF file in the layout's page format; false when the file cannot
    // be written.
    bool writePdf(const QString& fileName) const;
    // Pages the grid needs in the layout's page format.
    int pageCount() const;

    struct Plan; // the lines to print, laid out in gridprint.cpp

private:
    const DataGrid& grid_;
    GridPrintLayout layout_;
};

// The preview window: caption "Druckvorschau", opened maximised; of its commands only
// printing is enabled (page setup and orientation are fixed by the caller), while zoom and
// page navigation stay usable.
class GridPrintPreview : public QPrintPreviewDialog {
    Q_OBJECT
public:
    GridPrintPreview(const DataGrid& grid, const GridPrintLayout& layout, QWidget* parent = nullptr);
    ~GridPrintPreview() override;

    const GridPrinter& renderer() const { return renderer_; }
    // Pages shown in the preview (after it was painted).
    int pageCount() const;

private:
    GridPrinter renderer_;
};

// Shows the preview of GRID modally.
void showPrintPreview(const DataGrid& grid, const GridPrintLayout& layout, QWidget* parent = nullptr);

} // namespace ui
