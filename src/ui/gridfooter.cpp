/*
 * Paints a strip under a tree view with one bordered cell per summary text, stacked under the
 * header section of the column the summary belongs to. sums holds, per logical column, its
 * summaries from top to bottom. lines() gives the tallest stack, and sizeHint and relayout turn
 * that into a fixed height. minWidth() and shown() both reserve Padding on each side: the first
 * reports the width that full texts need, and the second trims a text to its number when the width
 * is short. paintEvent reads section positions from the view's header each time it paints.
 */
#include "ui/gridfooter.h"

#include <QHeaderView>
#include <QPainter>
#include <QTreeView>

namespace ui {

// The result is the longest list in any column, or 0 when sums is empty; sizeHint raises 0 to one
// line so the strip keeps a height.
int GridFooter::lines() const
{
    int n = 0;
    for (const auto& t : sums)
        n = std::max(n, int(t.size()));
    return n;
}

int GridFooter::minWidth(int logical) const
{
    int w = 0;
    // A column outside sums needs no width. Otherwise the width is the widest full text plus 2 *
    // Padding, so a 52 px text needs 60.
    if (logical >= 0 && logical < int(sums.size()))
        for (const auto& t : sums[size_t(logical)])
            w = std::max(w, fontMetrics().horizontalAdvance(t.full()) + 2 * Padding);
    return w;
}

QStringList GridFooter::shown(int logical, int width) const
{
    QStringList out;
    if (logical >= 0 && logical < int(sums.size()))
        for (const auto& t : sums[size_t(logical)])
            out << fitSummary(t, fontMetrics(), width - 2 * Padding);
    return out;
}

void GridFooter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The fill is the window colour darkened by 4 %, so the footer stands apart from the rows.
    p.fillRect(rect(), palette().window().color().darker(104));
    QHeaderView* h = view_->header();
    const int x0 = view_->viewport()->geometry().x();
    // Clipping to the viewport's span keeps cells of columns scrolled sideways from drawing over
    // the area left of the viewport.
    p.setClipRect(QRect(x0, 0, view_->viewport()->width(), height()));
    for (int logical = 0; logical < int(sums.size()); ++logical) {
        if (h->isSectionHidden(logical) || sums[size_t(logical)].empty())
            continue;
        // sectionViewportPosition is relative to the viewport, so x0 shifts it into footer
        // coordinates.
        const int x = x0 + h->sectionViewportPosition(logical);
        const int w = h->sectionSize(logical);
        const QStringList texts = shown(logical, w);
        for (int line = 0; line < texts.size(); ++line) {
            // Lines stack lineHeight apart from y = 2, and each cell is inset 1 px on both sides;
            // the 2 px top offset plus the 2 px spare in the last line match the + 4 in sizeHint.
            const QRect r(x + 1, 2 + line * lineHeight(), w - 2, lineHeight() - 2);
            p.setPen(palette().color(QPalette::Mid));
            p.setBrush(palette().base());
            // drawRect with a 1 px pen covers one pixel past the rectangle's right and bottom, so
            // shrinking by 1 keeps the border inside r.
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.setPen(palette().color(QPalette::Text));
            // The 1 px cell inset plus Padding - 1 puts the text exactly Padding from the section
            // edge, the same margin shown() budgeted. TextDontClip lets a number that is still too
            // wide overflow instead of being cut.
            p.drawText(r.adjusted(Padding - 1, 0, -(Padding - 1), 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                       texts[line]);
        }
    }
}

} // namespace ui
