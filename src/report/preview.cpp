/*
 * Shows a laid-out document in a dialog: PageView paints one page, scaled from millimetres to
 * screen pixels by zoom times logical DPI over 25.4, and the dialog puts it in a scroll area with
 * page navigation, zoom controls, printing and saving. Every page change goes through showPage,
 * which clamps the index and then refreshes the spin box, label and buttons through
 * updateControls. mode_ decides whether the zoom follows the viewport: "Ganze Seite" and
 * "Seitenbreite" are recomputed on each resize, while a percentage or the zoom buttons fix the
 * factor.
 */
#include "report/preview.h"

#include "report/output.h"
#include "report/report.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace report {

PageView::PageView(const Document* doc, QWidget* parent) : QWidget(parent), doc_(doc)
{
    // paintEvent fills its whole rectangle white itself, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

double PageView::dotsPerMm() const
{
    // At zoom 1.0 and 96 dpi this is about 3.78 pixels per mm, so a 210 mm wide page is about 794
    // pixels.
    return zoom_ * logicalDpiX() / 25.4;
}

QSize PageView::sizeHint() const
{
    // Rounds up so a partial pixel at the right and bottom page edges is still inside the widget.
    return QSize(int(std::ceil(doc_->width * dotsPerMm())), int(std::ceil(doc_->height * dotsPerMm())));
}

void PageView::setPage(int index)
{
    page_ = index;
    update();
}

void PageView::setZoom(double zoom)
{
    // Limits zoom to 10 %..800 %; resizing to the new size hint lets the scroll area adjust its
    // scroll bars.
    zoom_ = std::clamp(zoom, 0.1, 8.0);
    resize(sizeHint());
    update();
}

void PageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setClipRect(rect());
    doc_->paintPageScaled(p, page_, dotsPerMm());
    p.setPen(QColor(160, 160, 160));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

PreviewDialog::PreviewDialog(Report* report, const Document& doc, QWidget* parent)
    : QDialog(parent), report_(report), doc_(doc)
{
    setWindowTitle(QStringLiteral("Druckvorschau"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setObjectName(QStringLiteral("PreviewDialog"));

    auto* bar = new QHBoxLayout;
    auto* printBtn = new QPushButton(QStringLiteral("Drucken"), this);
    printBtn->setObjectName(QStringLiteral("printButton"));
    bar->addWidget(printBtn);
    auto* saveBtn = new QPushButton(QStringLiteral("Speichern"), this);
    saveBtn->setObjectName(QStringLiteral("saveButton"));
    saveBtn->setToolTip(QStringLiteral("Als PDF-, HTML-, RTF-, Excel- oder Bilddatei speichern"));
    bar->addWidget(saveBtn);
    bar->addSpacing(12);

    auto tool = [&](const QString& text, const QString& tip, const char* name) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(tip);
        b->setObjectName(QLatin1String(name));
        bar->addWidget(b);
        return b;
    };
    firstBtn_ = tool(QStringLiteral("|<"), QStringLiteral("Erste Seite"), "firstButton");
    prevBtn_ = tool(QStringLiteral("<"), QStringLiteral("Vorige Seite"), "previousButton");
    pageBox_ = new QSpinBox(this);
    pageBox_->setObjectName(QStringLiteral("pageBox"));
    // At least 1 keeps the spin box range valid for a document without pages.
    pageBox_->setRange(1, std::max(1, doc.pageCount()));
    bar->addWidget(pageBox_);
    pageLabel_ = new QLabel(this);
    bar->addWidget(pageLabel_);
    nextBtn_ = tool(QStringLiteral(">"), QStringLiteral("Nächste Seite"), "nextButton");
    lastBtn_ = tool(QStringLiteral(">|"), QStringLiteral("Letzte Seite"), "lastButton");
    bar->addSpacing(12);
    auto* zoomOutBtn = tool(QStringLiteral("−"), QStringLiteral("Verkleinern"), "zoomOutButton");
    zoomBox_ = new QComboBox(this);
    zoomBox_->setObjectName(QStringLiteral("zoomBox"));
    zoomBox_->addItems({QStringLiteral("Ganze Seite"), QStringLiteral("Seitenbreite"), QStringLiteral("50 %"),
                        QStringLiteral("75 %"), QStringLiteral("100 %"), QStringLiteral("150 %"),
                        QStringLiteral("200 %")});
    bar->addWidget(zoomBox_);
    auto* zoomInBtn = tool(QStringLiteral("+"), QStringLiteral("Vergrößern"), "zoomInButton");
    bar->addStretch();
    auto* closeBtn = new QPushButton(QStringLiteral("Schliessen"), this);
    closeBtn->setObjectName(QStringLiteral("closeButton"));
    bar->addWidget(closeBtn);

    view_ = new PageView(&doc_, this);
    scroll_ = new QScrollArea(this);
    scroll_->setBackgroundRole(QPalette::Dark);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setWidget(view_);

    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addWidget(scroll_, 1);

    connect(printBtn, &QPushButton::clicked, this, &PreviewDialog::print);
    connect(saveBtn, &QPushButton::clicked, this, &PreviewDialog::saveToFile);
    connect(closeBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(firstBtn_, &QToolButton::clicked, this, &PreviewDialog::firstPage);
    connect(prevBtn_, &QToolButton::clicked, this, &PreviewDialog::previousPage);
    connect(nextBtn_, &QToolButton::clicked, this, &PreviewDialog::nextPage);
    connect(lastBtn_, &QToolButton::clicked, this, &PreviewDialog::lastPage);
    connect(zoomInBtn, &QToolButton::clicked, this, &PreviewDialog::zoomIn);
    connect(zoomOutBtn, &QToolButton::clicked, this, &PreviewDialog::zoomOut);
    // The spin box counts pages from 1, showPage from 0.
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) { showPage(v - 1); });
    connect(zoomBox_, &QComboBox::currentTextChanged, this, [this](const QString& m) { setZoomMode(m); });

    resize(900, 1000);
    // Applies the default fit-page mode to the dialog's starting size before the first paint.
    applyZoomMode();
    updateControls();
}

void PreviewDialog::showPage(int index)
{
    // With no pages the clamp below would get an upper bound of -1, so nothing is shown or
    // changed.
    if (doc_.pageCount() == 0)
        return;
    index = std::clamp(index, 0, doc_.pageCount() - 1);
    view_->setPage(index);
    updateControls();
}

QString PreviewDialog::pageText() const
{
    // An empty document reads "Seite 0 von 0".
    return QStringLiteral("Seite %1 von %2").arg(doc_.pageCount() ? currentPage() + 1 : 0).arg(doc_.pageCount());
}

void PreviewDialog::updateControls()
{
    const int n = doc_.pageCount();
    const int p = currentPage();
    // Signals are blocked so setting the value does not call showPage again through valueChanged.
    pageBox_->blockSignals(true);
    pageBox_->setValue(p + 1);
    pageBox_->blockSignals(false);
    pageLabel_->setText(QStringLiteral("von %1").arg(n));
    firstBtn_->setEnabled(p > 0);
    prevBtn_->setEnabled(p > 0);
    // For an empty document p is 0 and n - 1 is -1, so forward buttons are disabled like the
    // backward ones.
    nextBtn_->setEnabled(p < n - 1);
    lastBtn_->setEnabled(p < n - 1);
}

void PreviewDialog::setZoomMode(const QString& mode)
{
    mode_ = mode;
    // The box index is synced with signals blocked to avoid re-entering through
    // currentTextChanged; a percentage not listed in the box still becomes mode_ and is applied.
    int i = zoomBox_->findText(mode);
    if (i >= 0 && zoomBox_->currentIndex() != i) {
        zoomBox_->blockSignals(true);
        zoomBox_->setCurrentIndex(i);
        zoomBox_->blockSignals(false);
    }
    applyZoomMode();
}

void PreviewDialog::applyZoomMode()
{
    const double base = view_->logicalDpiX() / 25.4;
    // Leaves 8 pixels of margin so a fitted page does not touch the viewport edges.
    QSize area = scroll_->viewport()->size() - QSize(8, 8);
    if (mode_ == QLatin1String("Ganze Seite")) {
        // Takes the smaller of the width and height ratios: a 210 × 297 mm page at 96 dpi is about
        // 794 × 1123 pixels, so an 800 × 1000 area gives min(1.008, 0.891) = 0.891.
        view_->setZoom(std::min(area.width() / (doc_.width * base), area.height() / (doc_.height * base)));
    } else if (mode_ == QLatin1String("Seitenbreite")) {
        // Keeps room for a vertical scroll bar's width, so the page edge is not covered if one
        // appears.
        int sb = scroll_->verticalScrollBar()->sizeHint().width();
        view_->setZoom((area.width() - sb) / (doc_.width * base));
    } else {
        // "75 %" loses its sign, is trimmed to "75" and becomes 0.75; text that does not parse, or
        // a value not above zero, leaves the zoom as it was.
        QString digits = mode_;
        digits.remove(QLatin1Char('%'));
        bool ok = false;
        double pct = digits.trimmed().toDouble(&ok);
        if (ok && pct > 0)
            view_->setZoom(pct / 100.0);
    }
}

void PreviewDialog::zoomIn()
{
    // Clearing mode_ stops resizeEvent from refitting; each step multiplies by 1.25 within
    // setZoom's limits, and the zoom box text is left as it was.
    mode_.clear();
    view_->setZoom(view_->zoom() * 1.25);
}

void PreviewDialog::zoomOut()
{
    mode_.clear();
    view_->setZoom(view_->zoom() / 1.25);
}

void PreviewDialog::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // Only the fitting modes depend on the viewport size; a fixed percentage keeps its factor.
    if (mode_ == QLatin1String("Ganze Seite") || mode_ == QLatin1String("Seitenbreite"))
        applyZoomMode();
}

void PreviewDialog::saveToFile()
{
    // Suggests the document title, or "Bericht" when it has none, as a PDF file name; the filter
    // offers the other output types.
    const QString name = doc_.title.isEmpty() ? QStringLiteral("Bericht") : doc_.title;
    const QString file = ui::dialogs().saveFile(QStringLiteral("Bericht speichern"), name + QStringLiteral(".pdf"),
                                                fileOutputFilter());
    if (file.isEmpty())
        return;
    Report::saveDocument(doc_, file);
}

void PreviewDialog::print()
{
    emit printRequested();
    // The signal goes out even without a report, so a listener can do the printing itself.
    if (report_)
        report_->printDocument(doc_);
}

} // namespace report
