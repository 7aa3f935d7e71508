#pragma once
// Report SQL only reads: a template's query is checked before it runs, and runs within a
// budget of rows and memory that the user can also stop.
#include <QString>
#include <QtGlobal>

struct sqlite3;

namespace db {
class Query;
}

namespace ui {
class Progress;
}

namespace report {

class Template;

// How a template's query runs: the names its messages give and the limits it runs in.
struct SqlRun {
    QString templateName;            // "Besitzerliste"; empty: the template has no name yet
    ui::Progress* progress = nullptr; // steps while the query works; nullptr: none
    qint64 maxRows = 2'000'000;       // rows one query may deliver to a print
    qint64 maxMemory = 512ll << 20;   // bytes SQLite may take for the query beyond its start
};

// The run of T's queries with PROGRESS: T's name (or its file's) in messages, the
// standard budget.
SqlRun sqlRun(const Template& t, ui::Progress* progress);

// Raises report::Error, naming template and query, unless SQL on DB is exactly one
// statement that only reads: no INSERT/UPDATE/DELETE (nor with RETURNING), no CREATE,
// DROP, ALTER, VACUUM, ATTACH, transaction control or PRAGMA that sets anything, and no
// further statement after it. Nothing of SQL runs here.
void checkReadOnlySql(sqlite3* db, const QString& sql, const QString& queryName, const SqlRun& run);

// While alive, the work of QUERY's connection is watched: RUN's progress steps (its stop
// interrupts the statement), and the rows QUERY holds, with their memory and SQLite's
// beyond what it held when the watch began, are kept within RUN's budget.
class SqlWatch {
public:
    SqlWatch(const db::Query* query, const QString& queryName, const SqlRun& run);
    ~SqlWatch();
    SqlWatch(const SqlWatch&) = delete;
    SqlWatch& operator=(const SqlWatch&) = delete;

    // After an engine error: throws ui::Cancelled or the budget's report::Error when the
    // watch interrupted the statement; returns otherwise.
    void throwIfInterrupted() const;

private:
    static int handler(void* self);

    const db::Query* query_;
    sqlite3* db_;
    const QString& queryName_;
    const SqlRun& run_;
    qint64 baseMemory_;
    enum class Stop { None, Cancel, Rows, Memory } stop_ = Stop::None;
};

} // namespace report
