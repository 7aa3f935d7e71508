/*
 * Checks that a template's SQL is one reading SELECT before it runs, and watches a running
 * statement so that it stops when the user cancels or when its rows or memory exceed the run's
 * budget. checkReadOnlySql installs an authorizer only for the scope of its prepares, records any
 * refusal in an AuthState, and then rejects statements that write, deliver no columns or are
 * followed by another statement. SqlWatch registers a progress handler on the query's connection
 * for its own lifetime. The handler records in stop_ why it interrupted, and throwIfInterrupted,
 * called after the engine reports an error, turns that reason into an exception.
 */
#include "report/readonlysql.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "report/template.h"
#include "ui/progress.h"

#include <QFileInfo>
#include <QLocale>
#include <cstring>
#include <sqlite3.h>

namespace report {

namespace {

// The query and its template as messages name them.
QString where(const QString& queryName, const SqlRun& run)
{
    // A blank or whitespace-only template name gets a placeholder, so the message never shows an
    // empty pair of quotes.
    const QString tpl = run.templateName.trimmed().isEmpty() ? QStringLiteral("(ohne Namen)") : run.templateName;
    return QStringLiteral("Die Abfrage \"%1\" der Vorlage \"%2\"").arg(queryName, tpl);
}

// Pragmas that only tell, whatever their argument.
const char* const kReadOnlyPragmas[] = {
    "table_info", "table_xinfo", "table_list", "index_list", "index_info", "index_xinfo",
    "foreign_key_list", "collation_list", "database_list", "function_list", "module_list",
    "pragma_list", "compile_options", "data_version", "freelist_count", "page_count",
};
// Functions of some builds that reach outside the database.
const char* const kForbiddenFunctions[] = {"load_extension", "fts3_tokenizer", "readfile", "writefile", "edit"};

template <size_t N>
bool listed(const char* const (&names)[N], const char* name)
{
    if (!name)
        return false;
    for (const char* n : names)
        if (sqlite3_stricmp(n, name) == 0)
            return true;
    return false;
}

// Shared between the authorizer callback and the code that reads the outcome after prepare; once
// set, the flag stays set for the rest of the Authorizer's scope.
struct AuthState {
    bool denied = false;
};

// Allows reading and nothing else; remembers a refusal so the message can say why.
int authorize(void* ctx, int action, const char* a1, const char* a2, const char*, const char*)
{
    auto* st = static_cast<AuthState*>(ctx);
    bool ok = false;
    // Anything not listed below is refused, so a new kind of action is denied by default rather
    // than allowed.
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
        ok = true;
        break;
    // For function checks SQLite passes the function's name as the second argument; every function
    // except the forbidden ones passes.
    case SQLITE_FUNCTION:
        ok = !listed(kForbiddenFunctions, a2);
        break;
    case SQLITE_PRAGMA:
        ok = listed(kReadOnlyPragmas, a1);
        break;
    default:
        ok = false; // writes, schema changes, ATTACH/DETACH, transactions, savepoints
    }
    // The refusal is remembered so that a failing prepare can be reported as a refused change
    // instead of as faulty SQL.
    if (!ok)
        st->denied = true;
    // SQLITE_DENY makes SQLite reject the whole statement being prepared with an authorization
    // error.
    return ok ? SQLITE_OK : SQLITE_DENY;
}

// Nothing but blanks and comments from P on.
bool onlyBlanksAndComments(sqlite3* db, const char* p)
{
    // Prepares each remaining piece in turn. A piece holding only blanks or comments yields rc OK
    // with a null statement, and the loop moves on to its tail. Any real statement, even a reading
    // one, or any parse error gives false. The loop stops when the tail no longer advances, so it
    // cannot spin.
    while (p && *p) {
        sqlite3_stmt* s = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, p, -1, &s, &tail);
        if (rc != SQLITE_OK)
            return false;
        if (s) {
            sqlite3_finalize(s);
            return false;
        }
        if (!tail || tail == p)
            break;
        p = tail;
    }
    return true;
}

// The authorizer for the length of a scope.
class Authorizer {
public:
    // The authorizer applies only to prepares made while this object lives. The address of state
    // is handed to SQLite as the callback context, so the object must stay where it is for its
    // scope.
    explicit Authorizer(sqlite3* db) : db_(db) { sqlite3_set_authorizer(db_, authorize, &state); }
    ~Authorizer() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
    AuthState state;

private:
    sqlite3* db_;
};

// Bytes to whole mebibytes by shifting out 20 bits, which rounds down, formatted with German digit
// grouping; for example 512 << 20 gives "512".
QString mb(qint64 bytes)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(bytes >> 20);
}

} // namespace

SqlRun sqlRun(const Template& t, ui::Progress* progress)
{
    SqlRun run;
    // Falls back to the file's complete base name when the template name is blank; the row and
    // memory budgets keep the defaults of SqlRun.
    run.templateName = !t.name.trimmed().isEmpty() ? t.name : QFileInfo(t.fileName).completeBaseName();
    run.progress = progress;
    return run;
}

void checkReadOnlySql(sqlite3* db, const QString& sql, const QString& queryName, const SqlRun& run)
{
    const QString what = where(queryName, run);
    if (!db)
        throw Error(QStringLiteral("%1 hat keine Verbindung zum Datenordner.").arg(what));
    // The UTF-8 bytes are passed with their explicit length, so SQLite does not rely on a
    // terminator.
    const QByteArray u = sql.toUtf8();
    const QString refused = QStringLiteral(
        "%1 würde den Datenordner ändern und wurde nicht ausgeführt. "
        "Berichte dürfen nur lesen: erlaubt ist genau eine SELECT-Anweisung.").arg(what);

    // Installed before prepare so that it judges every action the statement compiles to, and still
    // in force for the prepares in onlyBlanksAndComments.
    Authorizer auth(db);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, u.constData(), int(u.size()), &stmt, &tail);
    // Holds a reference to stmt, not a copy, so it finalizes whatever prepare stored there on
    // every exit, including each throw; finalizing a null statement does nothing in SQLite.
    struct Finalize {
        sqlite3_stmt*& s;
        ~Finalize() { sqlite3_finalize(s); }
    } finalize{stmt};
    if (rc != SQLITE_OK) {
        // A denial by the authorizer surfaces as a prepare error, and the flag is what tells it
        // apart from a syntax error.
        if (auth.state.denied)
            throw Error(refused);
        throw Error(QStringLiteral("%1 ist fehlerhaft: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(db))));
    }
    // Prepare succeeds without a statement when the text is empty or holds only comments.
    if (!stmt)
        throw Error(QStringLiteral("%1 enthält keine SQL-Anweisung.").arg(what));
    // Three independent refusals: SQLite judges the statement not read-only, the authorizer denied
    // something, or the statement delivers no result columns, so only row-returning statements
    // pass.
    if (!sqlite3_stmt_readonly(stmt) || auth.state.denied || sqlite3_column_count(stmt) == 0)
        throw Error(refused);
    // Checked last, on the text after the first statement: "SELECT 1; -- note" passes, while
    // "SELECT 1; SELECT 2" is refused.
    if (!onlyBlanksAndComments(db, tail))
        throw Error(QStringLiteral(
            "%1 enthält mehr als eine SQL-Anweisung und wurde nicht ausgeführt. "
            "Erlaubt ist genau eine SELECT-Anweisung.").arg(what));
}

// ---- watch

SqlWatch::SqlWatch(const db::Query* query, const QString& queryName, const SqlRun& run)
    : query_(query), db_(query->connection()->handle()), queryName_(queryName), run_(run),
      baseMemory_(sqlite3_memory_used())
{
    // Every thousand virtual machine steps: a few microseconds apart.
    sqlite3_progress_handler(db_, 1000, handler, this);
}

// SQLite keeps one progress handler per connection, so a watch replaces any earlier handler and
// its destructor clears the handler entirely.
SqlWatch::~SqlWatch()
{
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
}

// A nonzero return makes SQLite interrupt the running statement. The tests run in the order
// cancel, rows, memory, so stop_ records the first limit that holds.
int SqlWatch::handler(void* p)
{
    auto* self = static_cast<SqlWatch*>(p);
    const SqlRun& run = self->run_;
    // The progress object receives the current held row count; a false return means the user
    // stopped the work.
    if (run.progress && !run.progress->step(self->query_->heldRows())) {
        self->stop_ = Stop::Cancel;
        return 1;
    }
    if (self->query_->heldRows() > run.maxRows) {
        self->stop_ = Stop::Rows;
        return 1;
    }
    // The row storage plus the growth of SQLite's process-wide memory use since the watch began;
    // for example, with 100 MB at the start, 400 MB now and 150 MB of held rows, 150 + 300 = 450
    // MB stays under a 512 MB budget.
    if (self->query_->heldBytes() + (sqlite3_memory_used() - self->baseMemory_) > run.maxMemory) {
        self->stop_ = Stop::Memory;
        return 1;
    }
    return 0;
}

void SqlWatch::throwIfInterrupted() const
{
    const QString what = where(queryName_, run_);
    const QString narrow = QStringLiteral(
        "Bitte die Abfrage einschränken (Bedingungen, Verknüpfungen der Tabellen).");
    switch (stop_) {
    // Returning here lets callers call this after any engine error, interrupted or not.
    case Stop::None:
        return;
    case Stop::Cancel:
        throw ui::Cancelled();
    case Stop::Rows:
        throw Error(QStringLiteral("%1 liefert mehr als %2 Zeilen und wurde abgebrochen. %3")
                        .arg(what, QLocale(QLocale::German, QLocale::Germany).toString(run_.maxRows), narrow));
    case Stop::Memory:
        throw Error(QStringLiteral("%1 braucht mehr als %2 MB Speicher und wurde abgebrochen. %3")
                        .arg(what, mb(run_.maxMemory), narrow));
    }
}

} // namespace report
