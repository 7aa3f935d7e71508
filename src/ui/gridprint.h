#pragma once
// Printing a data grid as it is shown: its visible columns in their order and widths, group
// rows, the detail levels that are expanded, and the footer sums; paginated, with the column
// captions repeated on every page. Text never prints below 7 pt: a grid wider than the paper
// continues its columns on the pages after (each band of rows first across, then down).
// Pages are laid out from a list of lines and painted one at a time when asked for, so the
// preview of 100,000 rows shows its first page at once; printing and PDF output go page by
// page with a progress that can stop them.
#include <QDate>
#include <QDialog>
#include <QMarginsF>
#include <QPageLayout>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QAbstractScrollArea;
class QLabel;
class QPagedPaintDevice;
class QPainter;
class QPrinter;
class QSpinBox;
class QToolBar;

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

// Told after each page; returns false to stop.
using PageProgress = std::function<bool(int done, int total)>;

class GridPrinter {
public:
    explicit GridPrinter(const DataGrid& grid, GridPrintLayout layout = {});
    ~GridPrinter();

    static constexpr double MinimumPoints = 7.0; // the smallest text on paper

    const GridPrintLayout& layout() const { return layout_; }
    // A4 in the layout's orientation and margins.
    QPageLayout pageLayout() const;
    // Pages the grid needs in the layout's page format, and how many of them lie side by
    // side for one band of rows (1 when the columns fit the paper's width).
    int pageCount() const;
    int pagesAcross() const;
    // Size of the grid's text on paper, in points.
    double textPoints() const;
    // Paints page N (from 0) of the layout's page format; P's coordinates are points with
    // the paper's top left corner at (0, 0).
    void paintPage(QPainter& p, int n) const;
    // Paints every page on DEVICE with the device's own page layout (a printer keeps what
    // its print dialog chose); returns the number of pages, 0 when stopped.
    int print(QPagedPaintDevice* device, const PageProgress& progress = {}) const;
    // Writes the pages to a PDF file in the layout's page format, replacing it only when
    // complete; false when the file cannot be written or PROGRESS stopped it.
    bool writePdf(const QString& fileName, const PageProgress& progress = {}) const;
    // Forgets the laid-out lines (the grid's rows changed).
    void reset();

    struct Plan;  // the lines to print, laid out in gridprint.cpp
    struct Sheet; // the lines on pages of one paper format

private:
    const Plan& plan() const;
    const Sheet& sheet() const;
    const DataGrid& grid_;
    GridPrintLayout layout_;
    mutable std::unique_ptr<Plan> plan_;
    mutable std::unique_ptr<Sheet> sheet_;
};

// The preview window: caption "Druckvorschau", opened maximised; it paints only the pages
// in view. Page navigation and zoom; of the commands on the output only printing
// (the page format is the caller's).
class GridPrintPreview : public QDialog {
    Q_OBJECT
public:
    GridPrintPreview(const DataGrid& grid, const GridPrintLayout& layout, QWidget* parent = nullptr);
    ~GridPrintPreview() override;

    const GridPrinter& renderer() const { return renderer_; }
    int pageCount() const;
    int currentPage() const; // from 1
    void setCurrentPage(int page);
    // Pages painted so far (a page painted twice counts twice).
    int paintedPages() const;
    QToolBar* toolBar() const { return bar_; }
    // Prints on PRINTER with a progress that offers "Abbrechen"; returns the pages printed.
    int printOn(QPrinter* printer);

private:
    class PageView;
    void updatePageBox();
    GridPrinter renderer_;
    PageView* view_ = nullptr;
    QToolBar* bar_ = nullptr;
    QSpinBox* pageBox_ = nullptr;
    QLabel* ofLabel_ = nullptr;
};

// Shows the preview of GRID modally.
void showPrintPreview(const DataGrid& grid, const GridPrintLayout& layout, QWidget* parent = nullptr);

} // namespace ui
