#pragma once
// Buttons of the program's windows: named so that tests and the placement keys find them,
// and never the dialog's default, so Return in an editor does not press one.
#include <QPushButton>
#include <QString>

namespace ui {

inline QPushButton* button(QWidget* parent, const QString& name, const QString& caption, const QString& hint = {})
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAutoDefault(false);
    return b;
}

} // namespace ui
