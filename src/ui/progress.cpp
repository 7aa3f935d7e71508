/*
 * Implements the progress sources declared beside it. stepOrCancel turns a refused step into a
 * thrown Cancelled, and noProgress hands out one shared silent instance. DialogProgress holds a
 * wait cursor from start to finish and builds its modal dialog only once the elapsed time passes
 * its delay. Its step lets the dialog update and the event loop run at most once per interval, and
 * a click on cancel latches stopped_ until a new run starts. TestProgress only records what it is
 * told.
 */
#include "ui/progress.h"

#include "ui/hourglass.h"

#include <QApplication>
#include <QProgressDialog>

namespace ui {

namespace {
// How often a shown dialog gets its events (and the user's click on "Abbrechen").
constexpr qint64 EventIntervalMs = 100;
} // namespace

void Progress::stepOrCancel(qint64 done)
{
    // Cancelled is a db::Error, so code that catches database errors also catches a user's stop.
    if (!step(done))
        throw Cancelled();
}

Cancelled::Cancelled()
    : db::Error(db::ErrorCode::General, QStringLiteral("Vom Benutzer abgebrochen."))
{
}

Progress& noProgress()
{
    static SilentProgress silent;
    return silent;
}

// ---- dialog

DialogProgress::DialogProgress(int delayMs)
    : delayMs_(delayMs)
{
    // Without a QApplication no widget can be shown, so step always answers true and start sets no
    // cursor.
    gui_ = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

DialogProgress::~DialogProgress()
{
    // Destroys the dialog and the cursor even when the caller never called finish.
    if (running_)
        finish();
}

void DialogProgress::start(const QString& text, qint64 total)
{
    text_ = text;
    total_ = total;
    if (dialog_) {
        // A later stage of the same work: the shown dialog takes its text and range.
        dialog_->setLabelText(text_);
        // The bar counts thousandths of the total; a 0..0 range makes it a busy indicator when the
        // total is unknown.
        dialog_->setRange(0, total_ > 0 ? 1000 : 0);
        dialog_->setValue(0);
    }
    // A start while already running keeps the clock, the stopped flag and the cursor, so the delay
    // counts from the first start.
    if (running_)
        return;
    running_ = true;
    stopped_ = false;
    lastEvents_ = 0;
    clock_.start();
    if (gui_)
        hourglass_ = std::make_unique<Hourglass>();
}

bool DialogProgress::step(qint64 done)
{
    if (!running_ || !gui_)
        return true;
    // Once stopped, every later step answers false without touching the dialog.
    if (stopped_)
        return false;
    const qint64 now = clock_.elapsed();
    if (!dialog_) {
        if (now < delayMs_)
            return true;
        show();
    }
    // A zero lastEvents_ (reset by show) forces an update at once; a first update at time 0 stores
    // 1, so zero keeps meaning "not yet".
    if (now - lastEvents_ >= EventIntervalMs || lastEvents_ == 0) {
        lastEvents_ = now == 0 ? 1 : now;
        // Example: 250 done of 1000 sets 250; done beyond the total is clamped to 1000.
        if (total_ > 0)
            dialog_->setValue(int(std::min<qint64>(1000, done * 1000 / total_)));
        QCoreApplication::processEvents();
    }
    if (dialog_->wasCanceled())
        stopped_ = true;
    return !stopped_;
}

bool DialogProgress::step(qint64 done, qint64 total)
{
    // Only a changed total touches the dialog, and the new total_ is what the next bar value is
    // divided by.
    if (total != total_) {
        total_ = total;
        if (dialog_)
            dialog_->setMaximum(total_ > 0 ? 1000 : 0);
    }
    return step(done);
}

void DialogProgress::show()
{
    dialog_ = std::make_unique<QProgressDialog>(text_, QStringLiteral("Abbrechen"), 0,
                                                total_ > 0 ? 1000 : 0,
                                                QApplication::activeWindow());
    dialog_->setWindowTitle(QApplication::applicationName().isEmpty()
                                ? QStringLiteral("Hegemark")
                                : QApplication::applicationName());
    dialog_->setWindowModality(Qt::ApplicationModal);
    // No auto reset or close: the dialog stays until finish, even at the maximum value.
    dialog_->setAutoReset(false);
    dialog_->setAutoClose(false);
    // Zero, because step already waits for the delay before calling show.
    dialog_->setMinimumDuration(0);
    dialog_->setMinimumWidth(360);
    dialog_->setValue(0);
    dialog_->show();
    // The user should see the dialog before the next stretch of work.
    QCoreApplication::processEvents();
    lastEvents_ = 0;
}

void DialogProgress::finish()
{
    if (!running_)
        return;
    running_ = false;
    dialog_.reset();
    hourglass_.reset();
}

// ---- test double

void TestProgress::start(const QString& text, qint64 total_)
{
    texts << text;
    total = total_;
}

bool TestProgress::step(qint64 done)
{
    ++steps;
    lastDone = done;
    // With stopAt_ 3, calls 1 and 2 answer true, call 3 and every later one false.
    return stopAt_ == 0 || steps < stopAt_;
}

} // namespace ui
