#pragma once
// The box over a grid that grouped columns are dragged into; a chip per group level.
#include <QDragMoveEvent>
#include <QWidget>
#include <functional>

namespace ui {

class DataGrid;

class GroupByBox : public QWidget {
public:
    explicit GroupByBox(DataGrid* grid);
    std::function<void(const QString&, int)> groupHook;     // field, level
    std::function<void(const QString&)> toggleHook;         // flip the order of a group
    QString text;
    // (caption, descending) of the grouped columns, in level order, and their fields.
    QList<QPair<QString, bool>> chips;
    QStringList fields;

    // One line wide enough for the hint; a narrower box wraps it and grows.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text) + 16, fontMetrics().height() + 16}; }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height() + 16}; }
    // The hint wraps to as many lines as the box's width needs.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Where the hint stands while no column is grouped.
    QRect textRect() const { return rect().adjusted(8, 4, -8, -4); }

    QRect chipRect(int i) const;
    int chipAt(const QPoint& p) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override;

private:
    DataGrid* grid_;
    int pressChip_ = -1;
    QPoint pressPos_;
};

} // namespace ui
