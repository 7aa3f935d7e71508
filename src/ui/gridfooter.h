#pragma once
// The footer under a grid: summaries under their columns.
#include "ui/gridmodel.h"

#include <QHeaderView>
#include <QPainter>
#include <QTreeView>
#include <algorithm>

namespace ui {

class GridFooter : public QWidget {
public:
    GridFooter(QTreeView* view, QWidget* parent) : QWidget(parent), view_(view)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Summaries per logical column, top to bottom.
    std::vector<std::vector<SummaryText>> sums;
    int lines() const
    {
        int n = 0;
        for (const auto& t : sums)
            n = std::max(n, int(t.size()));
        return n;
    }
    int lineHeight() const { return fontMetrics().height() + 6; }
    QSize sizeHint() const override { return {200, std::max(1, lines()) * lineHeight() + 4}; }
    void relayout()
    {
        setFixedHeight(sizeHint().height());
        update();
    }
    static constexpr int Padding = 4; // border and inner margin on each side of a cell's text
    // The least width of a column whose sums must show their numbers whole.
    int minWidth(int logical) const
    {
        int w = 0;
        if (logical >= 0 && logical < int(sums.size()))
            for (const auto& t : sums[size_t(logical)])
                w = std::max(w, fontMetrics().horizontalAdvance(t.full()) + 2 * Padding);
        return w;
    }
    // The texts shown in a cell of WIDTH pixels: the caption gives way before the number.
    QStringList shown(int logical, int width) const
    {
        QStringList out;
        if (logical >= 0 && logical < int(sums.size()))
            for (const auto& t : sums[size_t(logical)])
                out << fitSummary(t, fontMetrics(), width - 2 * Padding);
        return out;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window().color().darker(104));
        QHeaderView* h = view_->header();
        const int x0 = view_->viewport()->geometry().x();
        p.setClipRect(QRect(x0, 0, view_->viewport()->width(), height()));
        for (int logical = 0; logical < int(sums.size()); ++logical) {
            if (h->isSectionHidden(logical) || sums[size_t(logical)].empty())
                continue;
            const int x = x0 + h->sectionViewportPosition(logical);
            const int w = h->sectionSize(logical);
            const QStringList texts = shown(logical, w);
            for (int line = 0; line < texts.size(); ++line) {
                const QRect r(x + 1, 2 + line * lineHeight(), w - 2, lineHeight() - 2);
                p.setPen(palette().color(QPalette::Mid));
                p.setBrush(palette().base());
                p.drawRect(r.adjusted(0, 0, -1, -1));
                p.setPen(palette().color(QPalette::Text));
                p.drawText(r.adjusted(Padding - 1, 0, -(Padding - 1), 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                           texts[line]);
            }
        }
    }

private:
    QTreeView* view_;
};

} // namespace ui
