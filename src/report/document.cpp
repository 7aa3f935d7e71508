/*
 * Draws laid-out report pages, whose coordinates are millimetres scaled into internal units
 * (kUnitsPerMm per mm), onto a QPainter. makeFont and styleOf turn element settings into fonts and
 * item styles in those units. paintPage draws each page item by kind, paintPageScaled maps units
 * to device dots, and printTo paints a page range onto a paged device. writePdf writes the
 * document through writeBasePdf when canWriteBasePdf allows it, otherwise renders it with
 * QPdfWriter into a replaced file.
 */
#include "report/document.h"
#include "report/output.h"

#include "ui/fonts.h"
#include "ui/savefile.h"

#include <QDir>
#include <QFontMetricsF>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <cmath>
#include <memory>

namespace report {

QFont makeFont(const FontSpec& f)
{
    QFont font(ui::metricFamily(f.family));
    // Points become millimetres (pt × 25.4 / 72) and then units, rounded, at least 1; e.g. 10 pt
    // is 3.53 mm times kUnitsPerMm.
    font.setPixelSize(std::max(1, int(std::lround(f.size * 25.4 / 72.0 * kUnitsPerMm))));
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    // Plain glyph runs as on a printer: no ligatures, and measuring matches drawing.
    font.setStyleStrategy(QFont::PreferNoShaping);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

ItemStyle styleOf(const Element& e)
{
    ItemStyle s;
    s.font = makeFont(e.font);
    s.color = e.color;
    s.background = e.background;
    s.fill = e.fill;
    s.align = e.align;
    // Memo elements always wrap; text is clipped unless the element sizes itself.
    s.wordWrap = e.wordWrap || e.type == ElementType::Memo;
    s.clip = !e.autoSize;
    s.vertical = e.vertical;
    s.keepAspect = e.keepAspect;
    s.weight = e.weight;
    s.boxSize = e.boxSize;
    // The ascent is measured on a font sized in units and divided back to millimetres.
    s.ascent = QFontMetricsF(s.font).ascent() / kUnitsPerMm;
    return s;
}

namespace {

QRectF units(const QRectF& mm)
{
    return QRectF(mm.x() * kUnitsPerMm, mm.y() * kUnitsPerMm, mm.width() * kUnitsPerMm,
                  mm.height() * kUnitsPerMm);
}

// Same point-to-unit conversion as in makeFont, used for pen widths.
double penUnits(double points)
{
    return points * 25.4 / 72.0 * kUnitsPerMm;
}

} // namespace

void Document::paintPage(QPainter& p, int index) const
{
    // An index outside the pages draws nothing.
    if (index < 0 || index >= int(pages.size()))
        return;
    // Holds the style whose font is set on the painter; -1 makes the first text item set its font.
    // Each item's style must index into styles.
    int currentStyle = -1;
    // Metrics per style, made once per page rather than at every change of font.
    std::vector<std::unique_ptr<QFontMetricsF>> metrics(styles.size());
    const QFontMetricsF* fmp = nullptr;
    double maxCharWidth = 0;
    for (const PageItem& it : pages[index].items) {
        const ItemStyle& st = styles[it.style];
        QRectF r = units(it.rect);
        switch (it.kind) {
        case PageItem::Text: {
            // The background is filled even when the text is empty.
            if (st.background.isValid())
                p.fillRect(r, st.background);
            if (it.text.isEmpty())
                break;
            if (currentStyle != it.style) {
                p.setFont(st.font);
                auto& m = metrics[it.style];
                if (!m)
                    m = std::make_unique<QFontMetricsF>(st.font);
                fmp = m.get();
                maxCharWidth = fmp->maxWidth();
                currentStyle = it.style;
            }
            const QFontMetricsF& fm = *fmp;
            p.setPen(st.color);
            // Wrapped text is top-aligned and clipped to its box; save and restore keep the clip
            // from reaching later items.
            if (st.wordWrap) {
                int flags = Qt::TextWordWrap | Qt::AlignTop
                            | (st.align == Align::Right ? Qt::AlignRight
                               : st.align == Align::Center ? Qt::AlignHCenter : Qt::AlignLeft);
                p.save();
                p.setClipRect(r);
                p.drawText(r, flags, it.text);
                p.restore();
                break;
            }
            // Left-aligned text needs its width only when it may be too wide for its box.
            const bool measure = st.align != Align::Left
                                 || (st.clip && it.text.size() * maxCharWidth > r.width());
            const double w = measure ? fm.horizontalAdvance(it.text) : 0;
            double x = r.left();
            if (st.align == Align::Right)
                x = r.right() - w;
            else if (st.align == Align::Center)
                x = r.left() + (r.width() - w) / 2;
            QPointF base(x, r.top() + fm.ascent());
            // Clipping starts only when the text overshoots by more than one unit; the clip
            // reaches one font height above and below the box.
            if (st.clip && w > r.width() + 1) {
                // Cut at the element's sides only; descenders may reach below its box.
                p.save();
                p.setClipRect(QRectF(r.left(), r.top() - fm.height(), r.width(), r.height() + 2 * fm.height()));
                p.drawText(base, it.text);
                p.restore();
            } else {
                p.drawText(base, it.text);
            }
            break;
        }
        case PageItem::Line: {
            QPen pen(st.color, penUnits(st.weight));
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            // Offsetting by half the pen keeps the stroke inside the item's rectangle; flat caps
            // end it exactly at the rectangle's edges.
            double half = penUnits(st.weight) / 2;
            if (st.vertical)
                p.drawLine(QPointF(r.left() + half, r.top()), QPointF(r.left() + half, r.bottom()));
            else
                p.drawLine(QPointF(r.left(), r.top() + half), QPointF(r.right(), r.top() + half));
            break;
        }
        case PageItem::Rect: {
            QPen pen(st.color, penUnits(st.weight));
            pen.setJoinStyle(Qt::MiterJoin);
            // Weight 0 draws no outline but still the fill; the brush is reset afterwards so later
            // items are not filled.
            p.setPen(st.weight > 0 ? pen : QPen(Qt::NoPen));
            p.setBrush(st.fill.isValid() ? QBrush(st.fill) : QBrush(Qt::NoBrush));
            double half = penUnits(st.weight) / 2;
            p.drawRect(r.adjusted(half, half, -half, -half));
            p.setBrush(Qt::NoBrush);
            break;
        }
        case PageItem::CheckBox: {
            // The box side is boxSize in millimetres, or else the smaller side of the item; the
            // box sits at the left edge, centred vertically.
            double side = (st.boxSize > 0 ? st.boxSize * kUnitsPerMm : std::min(r.width(), r.height()));
            QRectF box(r.left(), r.top() + (r.height() - side) / 2, side, side);
            QPen pen(st.color, penUnits(st.weight));
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            double half = penUnits(st.weight) / 2;
            p.drawRect(box.adjusted(half, half, -half, -half));
            if (it.checked) {
                QPainterPath tick;
                // The tick is built from fractions of the side, with a pen at least 9% of the side
                // wide.
                tick.moveTo(box.left() + side * 0.2, box.top() + side * 0.52);
                tick.lineTo(box.left() + side * 0.42, box.top() + side * 0.75);
                tick.lineTo(box.left() + side * 0.8, box.top() + side * 0.25);
                QPen tp(st.color, std::max(penUnits(st.weight) * 1.5, side * 0.09));
                tp.setCapStyle(Qt::RoundCap);
                tp.setJoinStyle(Qt::RoundJoin);
                p.setPen(tp);
                p.drawPath(tick);
            }
            break;
        }
        case PageItem::Picture: {
            if (it.image < 0 || it.image >= int(images.size()))
                break;
            const QImage& img = images[it.image];
            QRectF target = r;
            // The image is scaled to fit while keeping its aspect ratio, anchored top-left rather
            // than centred.
            if (st.keepAspect && img.width() > 0 && img.height() > 0) {
                QSizeF s = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
                target = QRectF(r.topLeft(), s);
            }
            p.drawImage(target, img);
            break;
        }
        }
    }
}

void Document::paintPageScaled(QPainter& p, int index, double dotsPerMm) const
{
    p.save();
    // Turns units into device dots; the caller's painter state is restored afterwards.
    p.scale(dotsPerMm / kUnitsPerMm, dotsPerMm / kUnitsPerMm);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    paintPage(p, index);
    p.restore();
}

bool Document::printTo(QPagedPaintDevice& device, int fromPage, int toPage) const
{
    // Pages are 1-based and clamped; toPage ≤ 0 means up to the last. Example: 5 pages, from 2 to
    // 9, paints indices 1 to 4.
    const int first = std::max(1, fromPage) - 1;
    const int last = (toPage <= 0 ? int(pages.size()) : std::min(toPage, int(pages.size()))) - 1;
    QPainter p;
    if (!p.begin(&device))
        return false;
    // Horizontal logical DPI is used for both axes.
    double dotsPerMm = device.logicalDpiX() / 25.4;
    for (int i = first; i <= last; ++i) {
        // A new page is started only between pages, never before the first.
        if (i > first && !device.newPage())
            return false;
        paintPageScaled(p, i, dotsPerMm);
    }
    return p.end();
}

void Document::writePdf(const QString& fileName) const
{
    auto fail = [&] {
        throw Error(QStringLiteral("Die PDF-Datei \"%1\" konnte nicht geschrieben werden.")
                        .arg(QDir::toNativeSeparators(fileName)));
    };
    QFileInfo fi(fileName);
    // An empty name or a missing directory fails before anything is written.
    if (fileName.isEmpty() || !fi.absoluteDir().exists())
        fail();
    if (canWriteBasePdf(*this)) {
        if (!writeBasePdf(*this, fileName))
            fail();
        return;
    }
    // The PDF is rendered through a callback given to ui::replaceFile; a false result from it
    // fails.
    const bool ok = ui::replaceFile(fileName, [&](QIODevice& file) {
        QPdfWriter w(&file);
        // Renders at 1200 dots per inch.
        w.setResolution(1200);
        w.setCreator(QStringLiteral("Hegemark"));
        w.setTitle(title);
        // The page size takes the shorter side as width and turns landscape when asked or when the
        // width exceeds the height; zero margins keep page coordinates equal to the document's.
        QPageLayout layout(QPageSize(QSizeF(std::min(width, height), std::max(width, height)),
                                     QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
                           landscape || width > height ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        w.setPageLayout(layout);
        return printTo(w);
    });
    if (!ok)
        fail();
}

} // namespace report
