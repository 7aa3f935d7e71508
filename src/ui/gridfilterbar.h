#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace ui {

// Under the grid while a column filter is set: the filter in words and a button that clears it.
class GridFilterBar : public QWidget {
public:
    explicit GridFilterBar(QWidget* parent);
    QToolButton* clear;
    QLabel* text;
};

} // namespace ui
