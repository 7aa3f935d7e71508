#pragma once
// Progress of long work and the user's way to stop it. Logic classes take a Progress and
// call start, then step as they go (step says whether to go on), then finish. Windows pass
// a DialogProgress (wait cursor; after about a second a dialog with "Abbrechen"), headless
// runs a SilentProgress, tests a TestProgress that stops at a chosen step.
#include "db/types.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <memory>

class QProgressDialog;

namespace ui {

class Hourglass;

class Progress {
public:
    virtual ~Progress() = default;
    // Begins work of TOTAL steps (0 when the number is not known), described by TEXT
    // ("Pacht wird berechnet …").
    virtual void start(const QString& text, qint64 total = 0) = 0;
    // DONE steps of the total are done; false when the user asked to stop.
    virtual bool step(qint64 done) = 0;
    // The work is over (done, stopped or failed).
    virtual void finish() = 0;

    // step, throwing Cancelled when the user asked to stop: thrown out of a db::Transaction
    // it leaves nothing half written.
    void stepOrCancel(qint64 done);
};

// Thrown when the user stops long work. The default error handler shows nothing for it:
// the user knows.
class Cancelled : public db::Error {
public:
    Cancelled();
};

// start and finish for a scope, so that an exception still finishes the progress.
class ProgressScope {
public:
    ProgressScope(Progress& p, const QString& text, qint64 total = 0) : p_(p) { p_.start(text, total); }
    ~ProgressScope() { p_.finish(); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    Progress& p_;
};

// Never stops, shows nothing.
class SilentProgress : public Progress {
public:
    void start(const QString&, qint64 = 0) override {}
    bool step(qint64) override { return true; }
    void finish() override {}
};

// A shared SilentProgress for callers that have no progress to pass.
Progress& noProgress();

// Wait cursor from start to finish; a modal dialog with the text, a bar and "Abbrechen"
// once the work has run for DELAYMS. Events are let through a few times a second only.
// Without a screen (headless runs) it behaves as SilentProgress.
class DialogProgress : public Progress {
public:
    explicit DialogProgress(int delayMs = 1000);
    ~DialogProgress() override;

    void start(const QString& text, qint64 total = 0) override;
    bool step(qint64 done) override;
    void finish() override;
    // step for work that learns its total as it goes (pages of a print).
    bool step(qint64 done, qint64 total);

    // The dialog while it is shown (for tests), nullptr before.
    QProgressDialog* dialog() const { return dialog_.get(); }

private:
    void show();

    int delayMs_;
    bool gui_ = false;
    bool running_ = false;
    bool stopped_ = false;
    QString text_;
    qint64 total_ = 0;
    QElapsedTimer clock_;
    qint64 lastEvents_ = 0;
    std::unique_ptr<Hourglass> hourglass_;
    std::unique_ptr<QProgressDialog> dialog_;
};

// Test double: records what it was told and stops at the STOPAT-th call of step (counted
// from 1 over the object's life; 0 never stops).
class TestProgress : public Progress {
public:
    explicit TestProgress(qint64 stopAt = 0) : stopAt_(stopAt) {}

    void start(const QString& text, qint64 total = 0) override;
    bool step(qint64 done) override;
    void finish() override { ++finishes; }

    QStringList texts;   // the text of every start
    qint64 total = 0;    // the total of the last start
    qint64 steps = 0;    // calls of step
    qint64 lastDone = 0; // the last value passed to step
    int finishes = 0;

private:
    qint64 stopAt_;
};

} // namespace ui
