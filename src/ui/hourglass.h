#pragma once
// Wait cursor for the length of a scope, where there is a screen for it (headless runs
// have no cursor to change).
#include <QApplication>

namespace ui {

class Hourglass {
public:
    Hourglass()
    {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            on_ = true;
        }
    }
    ~Hourglass()
    {
        if (on_)
            QApplication::restoreOverrideCursor();
    }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;

private:
    bool on_ = false;
};

} // namespace ui
