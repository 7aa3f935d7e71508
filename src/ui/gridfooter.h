#pragma once
// The footer under a grid: summaries under their columns.
#include "ui/gridmodel.h"

#include <QWidget>
#include <algorithm>

class QTreeView;

namespace ui {

class GridFooter : public QWidget {
public:
    GridFooter(QTreeView* view, QWidget* parent) : QWidget(parent), view_(view)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Summaries per logical column, top to bottom.
    std::vector<std::vector<SummaryText>> sums;
    int lines() const;
    int lineHeight() const { return fontMetrics().height() + 6; }
    QSize sizeHint() const override { return {200, std::max(1, lines()) * lineHeight() + 4}; }
    void relayout()
    {
        setFixedHeight(sizeHint().height());
        update();
    }
    static constexpr int Padding = 4; // border and inner margin on each side of a cell's text
    // The least width of a column whose sums must show their numbers whole.
    int minWidth(int logical) const;
    // The texts shown in a cell of WIDTH pixels: the caption gives way before the number.
    QStringList shown(int logical, int width) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTreeView* view_;
};

} // namespace ui
