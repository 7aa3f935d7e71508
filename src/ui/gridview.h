#pragma once
// The tree view under a grid: group rows and detail rows are drawn by the grid itself.
#include "ui/gridmodel.h"

#include <QTreeView>
#include <functional>

namespace ui {

class GridView : public QTreeView {
public:
    explicit GridView(QWidget* parent) : QTreeView(parent) {}
    std::function<bool(QKeyEvent*)> keyHook;         // true: handled
    std::function<bool(const QModelIndex&)> pressHook; // true: handled (group rows)
    GridModel* gridModel() const { return static_cast<GridModel*>(model()); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyboardSearch(const QString&) override {} // the grid's own incremental search instead
    void mousePressEvent(QMouseEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void drawRow(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override;
};

} // namespace ui
