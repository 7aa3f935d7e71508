#pragma once
// Progress of page output and exports: wait cursor at once, a dialog with "Abbrechen" once
// the work has run longer than a second; nothing to show without a screen.
#include "ui/hourglass.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

namespace ui {

class WorkProgress {
public:
    WorkProgress(const QString& text, QWidget* parent);
    ~WorkProgress();
    // DONE of TOTAL steps are done; false when the user asked to stop.
    bool step(int done, int total);

private:
    Hourglass wait_;
    QString text_;
    QWidget* parent_;
    QElapsedTimer clock_;
    qint64 lastEvents_ = 0;
    std::unique_ptr<QProgressDialog> dialog_;
};

} // namespace ui
