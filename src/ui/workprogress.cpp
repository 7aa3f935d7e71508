#include "ui/workprogress.h"

#include <QApplication>
#include <QProgressDialog>

namespace ui {

WorkProgress::WorkProgress(const QString& text, QWidget* parent) : text_(text), parent_(parent) { clock_.start(); }

WorkProgress::~WorkProgress() = default;

bool WorkProgress::step(int done, int total)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    if (!dialog_ && clock_.elapsed() > 1000) {
        dialog_ = std::make_unique<QProgressDialog>(text_, QStringLiteral("Abbrechen"), 0, total, parent_);
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setMinimumDuration(0);
    }
    // Events a few times a second only: letting them through at every row would cost more
    // than the work.
    if (!dialog_ || clock_.elapsed() - lastEvents_ < 100)
        return true;
    lastEvents_ = clock_.elapsed();
    dialog_->setMaximum(total);
    dialog_->setValue(done);
    QCoreApplication::processEvents();
    return !dialog_->wasCanceled();
}

} // namespace ui
