#pragma once
// The grid's header: filter buttons, and columns dragged out towards the group-by box.
#include <QHeaderView>
#include <functional>

namespace ui {

class DataGrid;

class GridHeader : public QHeaderView {
public:
    GridHeader(DataGrid* grid, QWidget* parent);
    bool groupDragEnabled = true;
    bool ignoreClick = false;
    Qt::KeyboardModifiers clickModifiers; // of the release that made the last click
    std::function<void(const QString&)> ungroupHook;
    // Column filter buttons: whether they are on, whether a column is filtered, and the click.
    std::function<bool()> filterOn;
    std::function<bool(int logical)> filterActive;
    std::function<void(int logical)> filterHook;

    // The filter button of a section: a small arrow at its right end.
    QRect filterButton(int logical) const;

protected:
    void paintSection(QPainter* p, const QRect& rect, int logical) const override;
    void leaveEvent(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    DataGrid* grid_;
    QPoint pressPos_;
    int pressSection_ = -1;
    int hover_ = -1;
};

} // namespace ui
