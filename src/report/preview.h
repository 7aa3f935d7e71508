#pragma once
// Screen preview of a laid-out report: pages, zoom, and printing from it.
#include "report/document.h"

#include <QDialog>
#include <QWidget>

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace report {

class Report;

// Paints one page of a document at a zoom factor (1.0 = real size on the screen).
class PageView : public QWidget {
    Q_OBJECT
public:
    explicit PageView(const Document* doc, QWidget* parent = nullptr);
    void setPage(int index);
    int page() const { return page_; }
    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    double dotsPerMm() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const Document* doc_;
    int page_ = 0;
    double zoom_ = 1.0;
};

class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    // REPORT prints the pages when the user presses "Drucken"; it may be nullptr.
    PreviewDialog(Report* report, const Document& doc, QWidget* parent = nullptr);

    int currentPage() const { return view_->page(); }
    void showPage(int index);
    // Zoom modes of the box: "Ganze Seite", "Seitenbreite" or a percentage ("100 %").
    void setZoomMode(const QString& mode);
    double zoom() const { return view_->zoom(); }
    QString pageText() const;

signals:
    void printRequested();

public slots:
    void firstPage() { showPage(0); }
    void previousPage() { showPage(currentPage() - 1); }
    void nextPage() { showPage(currentPage() + 1); }
    void lastPage() { showPage(doc_.pageCount() - 1); }
    void zoomIn();
    void zoomOut();
    void print();
    // Asks for a file and writes the pages in the output its extension names.
    void saveToFile();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void applyZoomMode();
    void updateControls();

    Report* report_;
    const Document& doc_;
    PageView* view_;
    QScrollArea* scroll_;
    QComboBox* zoomBox_;
    QSpinBox* pageBox_;
    QLabel* pageLabel_;
    QToolButton* firstBtn_;
    QToolButton* prevBtn_;
    QToolButton* nextBtn_;
    QToolButton* lastBtn_;
    QString mode_ = QStringLiteral("Ganze Seite");
};

} // namespace report
