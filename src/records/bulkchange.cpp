/*
 * BulkChange keeps its own Table on Flur and a DataSource for a grid, both parented to a private
 * QObject so they are destroyed with it. Each command turns the table's current filter into SQL
 * through scope, adds the mark condition where needed, and executes it inside run(). run() ends
 * any pending edit, detaches the source, calls bulkRun with the tables it names, then refreshes
 * and reattaches even when the body throws. A db::Error is shown in a dialog, and the command
 * returns 0 or false. The owner and delete commands set OwnerParcelListStale to "J", but only on
 * success.
 */
#include "records/bulkchange.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "records/bulkrun.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/hourglass.h"

#include <sqlite3.h>

namespace records {

namespace {

// Appended after the parenthesised scope, hence the leading AND. markAll leaves it out because it
// sets every parcel in scope.
const QString kMarked = QStringLiteral(" AND \"Markieren\" = 1");

// True when TABLE has a row whose COLUMN is VALUE (bound, exact).
bool exists(db::Connection& conn, const char* table, const char* column, const QString& value)
{
    // The table and column names are placed into the SQL text; the callers here pass only fixed
    // names. The value is always bound.
    db::Statement st(conn, QStringLiteral("SELECT 1 FROM \"%1\" WHERE \"%2\" = ? LIMIT 1")
                               .arg(QLatin1String(table), QLatin1String(column)));
    st.bindText(1, value);
    // step() yields true when a row exists; LIMIT 1 stops at the first match.
    return st.step();
}

// Runs SQL with BINDS (positional); returns the rows it changed.
int execBound(db::Connection& conn, const QString& sql, const QVariantList& binds)
{
    db::Statement st(conn, sql);
    for (int i = 0; i < binds.size(); ++i)
        st.bind(i + 1, binds[i]);
    st.run();
    // sqlite3_changes reports the rows changed by the connection's most recent INSERT, UPDATE or
    // DELETE, which here is this statement.
    return sqlite3_changes(conn.handle());
}

} // namespace

BulkChange::BulkChange(DataModule& dm) : dm_(dm), owner_(std::make_unique<QObject>())
{
    FLUR_tt_ = new db::Table(&dm.connection(), QStringLiteral("Flur"), owner_.get());
    FLUR_tt_->setObjectName(QStringLiteral("FLUR_tt"));
    FLUR_ds_ = new db::DataSource(FLUR_tt_, owner_.get());
    FLUR_ds_->setObjectName(QStringLiteral("FLUR_ds"));
}

BulkChange::~BulkChange() = default;

void BulkChange::open()
{
    if (!FLUR_tt_->isActive())
        FLUR_tt_->open();
}

void BulkChange::close()
{
    if (FLUR_tt_->isActive()) {
        // Any pending edit in the list is ended before the table closes.
        FLUR_tt_->checkBrowseMode();
        FLUR_tt_->close();
    }
    // Only active datasets are refreshed, so the main window shows the changes made here.
    for (db::Dataset* ds : {static_cast<db::Dataset*>(dm_.FLUR_TT), static_cast<db::Dataset*>(dm_.BESITZER_TT),
                            static_cast<db::Dataset*>(dm_.FLURBESITZER_TT),
                            static_cast<db::Dataset*>(dm_.BesitzerFlur_tt)})
        if (ds->isActive())
            ds->refresh();
}

QString BulkChange::scope(QVariantList* binds) const
{
    // The parentheses keep a filter's OR from mixing with the appended AND. For example, "A OR B"
    // becomes "(A OR B) AND \"Markieren\" = 1" and not "A OR B AND ...".
    return QLatin1Char('(') + FLUR_tt_->whereSql(binds) + QLatin1Char(')');
}

void BulkChange::run(const QStringList& tables, const std::function<void()>& body)
{
    FLUR_tt_->checkBrowseMode();
    // The source is detached while SQL changes rows underneath it, so the grid does not react
    // halfway through.
    FLUR_ds_->detach();
    // The guard's destructor runs after a normal return and during an exception alike. It swallows
    // its own errors, because a throw during unwinding would end the program.
    struct Reattach {
        BulkChange* self;
        ~Reattach()
        {
            try {
                if (self->FLUR_tt_->isActive())
                    self->FLUR_tt_->refresh();
                self->FLUR_ds_->attach();
            } catch (...) {
            }
        }
    } guard{this};
    // bulkRun receives the names of the tables the body writes.
    bulkRun(dm_, tables, body);
}

int BulkChange::markedCount() const
{
    QVariantList binds;
    // The filter's values are bound from 1, in the order scope returned them.
    const QString sql = QStringLiteral("SELECT count(*) FROM \"Flur\" WHERE ") + scope(&binds) + kMarked;
    db::Statement st(dm_.connection(), sql);
    for (int i = 0; i < binds.size(); ++i)
        st.bind(i + 1, binds[i]);
    // If no row comes back, the count is 0.
    return st.step() ? int(st.int64(0)) : 0;
}

int BulkChange::markAll(bool on)
{
    ui::Hourglass hourglass;
    int count = 0;
    try {
        run({QStringLiteral("Flur")}, [&] {
            // The mark value is placed first so it binds the UPDATE's first ?. scope adds the
            // filter's values after it.
            QVariantList binds{on ? 1 : 0};
            count = execBound(dm_.connection(), QStringLiteral("UPDATE \"Flur\" SET \"Markieren\" = ? WHERE ") + scope(&binds),
                              binds);
        });
    } catch (const db::Error& e) {
        ui::dialogs().error(e.message());
        return 0;
    }
    // SQLite counts every row the UPDATE matched, including rows that already had the value. The
    // result is therefore the number of parcels in scope.
    return count;
}

bool BulkChange::changeCooperative()
{
    ui::Dialogs& d = ui::dialogs();
    if (!d.questionNo(QStringLiteral("Mit dem Änderungsdienst können sie die Zuordnung aller markierten Flurstücke zu "
                                   "einer Jagd in einem Schritt ändern. Wollen Sie fortfahren ?")))
        return false;
    QString key;
    // Cancelling the input returns false before anything is changed.
    if (!d.input(QStringLiteral("Änderungsdienst"), QStringLiteral("ID Jagd: "), &key))
        return false;
    return changeCooperative(key);
}

bool BulkChange::changeCooperative(const QString& key)
{
    ui::Dialogs& d = ui::dialogs();
    db::Connection& conn = dm_.connection();
    // An unknown key is refused before any change. The match is exact text.
    if (!exists(conn, "Jagd", "IDJagd", key)) {
        d.message(QStringLiteral("ID Jagd nicht bekannt !"));
        return false;
    }
    ui::Hourglass hourglass;
    try {
        // The links' IDJagd and the lease follow with the next lease computation.
        run({QStringLiteral("Flur")}, [&] {
            QVariantList binds{key};
            // The key binds first, then the filter's values.
            execBound(conn, QStringLiteral("UPDATE \"Flur\" SET \"IDJagd\" = ? WHERE ") + scope(&binds) + kMarked, binds);
        });
    } catch (const db::Error& e) {
        d.error(e.message());
        return false;
    }
    d.message(QStringLiteral("Änderungen durchgeführt !"));
    return true;
}

bool BulkChange::changeOwner(const QString& owner)
{
    ui::Dialogs& d = ui::dialogs();
    db::Connection& conn = dm_.connection();
    if (!exists(conn, "Besitzer", "IDBesitzer", owner)) {
        d.message(QStringLiteral("Eigentümer nicht bekannt !"));
        return false;
    }
    ui::Hourglass hourglass;
    try {
        run({QStringLiteral("FlurBesitzer"), QStringLiteral("Flur"), QStringLiteral("Besitzer")}, [&] {
            QVariantList binds;
            const QString marked = scope(&binds) + kMarked;
            // Removes every link of the marked parcels. The subquery picks them from Flur using
            // the same scope and binds.
            execBound(conn, QStringLiteral("DELETE FROM \"FlurBesitzer\" WHERE \"IDFlur\" IN "
                                           "(SELECT \"IDFlur\" FROM \"Flur\" WHERE %1)").arg(marked),
                      binds);
            // One master link per parcel key, in the parcel's cooperative.
            execBound(conn, QStringLiteral("INSERT INTO \"FlurBesitzer\" (\"IDBesitzer\", \"IDJagd\", \"IDFlur\", "
                                           "\"Master\", \"Eigentuemer\") SELECT ?, \"IDJagd\", \"IDFlur\", 1, '' "
                                           "FROM \"Flur\" WHERE %1 GROUP BY \"IDFlur\"").arg(marked),
                      QVariantList{owner} + binds);
            // The owner precedes the filter values so the binds follow the order of the ? marks.
            execBound(conn, QStringLiteral("UPDATE \"Flur\" SET \"IDBesitzer\" = ? WHERE ") + marked,
                      QVariantList{owner} + binds);
            // Without the mark the owner lists' master filter would hide the new owner.
            execBound(conn, QStringLiteral("UPDATE \"Besitzer\" SET \"Master\" = 1 WHERE \"IDBesitzer\" = ?"),
                      QVariantList{owner});
        });
    } catch (const db::Error& e) {
        d.error(e.message());
        return false;
    }
    // Set only after the whole transaction succeeded.
    globals().OwnerParcelListStale = QStringLiteral("J");
    return true;
}

bool BulkChange::deleteMarked()
{
    ui::Dialogs& d = ui::dialogs();
    if (!d.questionNo(QStringLiteral("Markierte Flurstücke wirklich löschen ?")))
        return false;
    db::Connection& conn = dm_.connection();
    ui::Hourglass hourglass;
    try {
        run({QStringLiteral("FlurBesitzer"), QStringLiteral("Flur")}, [&] {
            QVariantList binds;
            const QString marked = scope(&binds) + kMarked;
            // The links go first, because their subquery still needs the parcel rows to find which
            // links belong to the marked parcels.
            execBound(conn, QStringLiteral("DELETE FROM \"FlurBesitzer\" WHERE \"IDFlur\" IN "
                                           "(SELECT \"IDFlur\" FROM \"Flur\" WHERE %1)").arg(marked),
                      binds);
            execBound(conn, QStringLiteral("DELETE FROM \"Flur\" WHERE ") + marked, binds);
        });
    } catch (const db::Error& e) {
        d.error(e.message());
        return false;
    }
    globals().OwnerParcelListStale = QStringLiteral("J");
    d.message(QStringLiteral("Markierte Flurstück(e) gelöscht !"));
    return true;
}

} // namespace records
