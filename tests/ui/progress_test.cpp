// Progress of long work: the test double's stop, the dialog's "Abbrechen", and cancel as a
// rollback of the work's transaction.
#include "ui/progress.h"
#include "ui/dialogs.h"
#include "ui/errorhandler.h"
#include "db/connection.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes ROWS rows in one transaction, one progress step per row.
void writeRows(db::Connection& c, ui::Progress& p, int rows)
{
    // The test expects one start text, a total of ROWS and exactly one finish, even when a cancel
    // throws out of this function.
    ui::ProgressScope scope(p, QStringLiteral("Zeilen werden geschrieben …"), rows);
    // Declared after the scope, so it is destroyed first; the test expects no rows after a cancel,
    // so leaving without commit must discard the inserts.
    db::Transaction t(c);
    for (int i = 1; i <= rows; ++i) {
        c.exec(QStringLiteral("INSERT INTO T VALUES (%1)").arg(i));
        // With TestProgress the test expects Cancelled to be thrown at step stopAt, while stopAt 0
        // lets all five steps pass.
        p.stepOrCancel(i);
    }
    // Reached only after the last step, so a stop at step 5 still leaves zero rows.
    t.commit();
}

qint64 count(db::Connection& c)
{
    db::Statement s(c, QStringLiteral("SELECT count(*) FROM T"));
    s.step();
    return s.int64(0);
}

// Example: stopAt 1 throws at the first step, so one step is recorded and the single inserted row
// is rolled back.
TEST(Progress, StoppedWorkLeavesNothingWritten)
{
    struct Case {
        const char* name;
        qint64 stopAt;
        qint64 rowsAfter;
        qint64 steps;
        bool cancelled;
    } cases[] = {
        {"runs to the end", 0, 5, 5, false},
        {"stopped at the first step", 1, 0, 1, true},
        {"stopped at the last step", 5, 0, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        db::Connection conn;
        conn.create(dir.path());
        conn.exec(QStringLiteral("CREATE TABLE T (N INTEGER)"));
        ui::TestProgress p(c.stopAt);
        bool cancelled = false;
        try {
            writeRows(conn, p, 5);
        } catch (const ui::Cancelled& e) {
            cancelled = true;
            EXPECT_EQ(e.message(), "Vom Benutzer abgebrochen.");
        }
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(count(conn), c.rowsAfter);
        EXPECT_EQ(p.steps, c.steps);
        EXPECT_EQ(p.texts, QStringList{"Zeilen werden geschrieben …"});
        EXPECT_EQ(p.total, 5);
        EXPECT_EQ(p.finishes, 1) << "an exception must still finish the progress";
        EXPECT_FALSE(conn.inTransaction());
    }
}

TEST(Progress, DialogAppearsAfterItsDelayAndAbbrechenStops)
{
    {
        // Short work: wait cursor only, no dialog.
        ui::DialogProgress p(60 * 1000);
        // A delay of a minute keeps ten quick steps under it, so only the wait cursor, set at
        // start, shows.
        p.start(QStringLiteral("Kurz"), 10);
        EXPECT_TRUE(p.step(1));
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        EXPECT_EQ(p.dialog(), nullptr);
        p.finish();
        // Finishing removes the wait cursor again.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    {
        // A zero delay shows the dialog at the first step.
        ui::DialogProgress p(0);
        p.start(QStringLiteral("Pacht wird berechnet …"), 100);
        EXPECT_TRUE(p.step(10));
        QProgressDialog* d = p.dialog();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->labelText(), "Pacht wird berechnet …");
        QPushButton* cancel = d->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "Abbrechen");
        // After the click the next step reports false and the work must stop; finishing then
        // removes both dialog and cursor.
        cancel->click();
        EXPECT_FALSE(p.step(11));
        EXPECT_FALSE(p.step(12)) << "once stopped, the work stays stopped";
        p.finish();
        EXPECT_EQ(p.dialog(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// A cancel is not an error: showException shows nothing for it, but it shows the message of a
// db::Error.
TEST(Progress, CancelShowsNoErrorBox)
{
    ui::ScriptedDialogs d;
    ui::showException(std::make_exception_ptr(ui::Cancelled()));
    EXPECT_TRUE(d.texts().isEmpty());
    ui::showException(std::make_exception_ptr(db::Error(db::ErrorCode::General, QStringLiteral("Fehler"))));
    EXPECT_EQ(d.texts(), QStringList{"Fehler"});
}

} // namespace
