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

    QSize sizeHint() const override { return {200, fontMetrics().height() + 16}; }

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
