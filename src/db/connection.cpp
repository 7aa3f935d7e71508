#include "connection.h"
#include "convert.h"

#include <QAbstractEventDispatcher>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariant>
#include <atomic>
#include <algorithm>
#include <cmath>
#include <sqlite3.h>

namespace db {

// Wraps NAME in double quotes and doubles any quote inside it, so a"b becomes "a""b" and is read
// as one identifier whatever characters it holds.
QString quoteIdentifier(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

namespace {


// SQLite index names are global to a database; ours carry their table as a prefix.
QString storedIndexName(const QString& table, const QString& index)
{
    // Example: index Nr of table Flur is stored as Flur__Nr; Connection::tableDef strips the
    // prefix again, so callers see Nr.
    return table + QLatin1String("__") + index;
}

// SQLite's result codes as German messages a user can act on; SQLite's own English text is
// kept only where it names our own columns (key violations) or for faults of the program.
QString germanSqliteError(int rc, const QString& raw)
{
    // Only the low byte, the primary result code, is compared, so extended codes such as
    // SQLITE_CONSTRAINT_UNIQUE fall into the case of their primary code.
    switch (rc & 0xff) {
    case SQLITE_CONSTRAINT: {
        // "UNIQUE constraint failed: Flur.IDFlur" -> German text naming table and column.
        static const QRegularExpression re(QStringLiteral("failed: (.*)$"));
        // Without a match, the whole raw text stands in the message in place of the table and
        // column.
        auto m = re.match(raw);
        return QStringLiteral("Schlüsselverletzung: Der Schlüsselwert ist in der Tabelle bereits vorhanden (eindeutiger Index auf %1).")
            .arg(m.hasMatch() ? m.captured(1) : raw);
    }
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("Die Datentabellen sind gesperrt: Ein anderes Programm oder ein anderer Arbeitsplatz ändert "
                              "sie gerade. Bitte versuchen Sie es in einigen Sekunden noch einmal.");
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return QStringLiteral("Die Datentabellen sind schreibgeschützt: Änderungen können nicht gespeichert werden. "
                              "Bitte prüfen Sie die Schreibrechte für den Datenordner.");
    case SQLITE_FULL:
        return QStringLiteral("Der Datenträger ist voll: Die Änderung wurde nicht gespeichert. Bitte schaffen Sie "
                              "Platz auf dem Datenträger und versuchen Sie es noch einmal.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("Die Datentabellen sind beschädigt. Bitte spielen Sie die letzte Datensicherung ein.");
    case SQLITE_IOERR:
        return QStringLiteral("Die Datentabellen konnten nicht gelesen oder geschrieben werden (Fehler des Datenträgers "
                              "oder der Netzwerkverbindung).");
    case SQLITE_CANTOPEN:
        return QStringLiteral("Die Datentabellen können nicht geöffnet werden: Die Datei fehlt oder es fehlen die Rechte "
                              "für den Datenordner.");
    // Any other code keeps SQLite's own text after a German prefix.
    default:
        return QStringLiteral("Datenbankfehler: %1").arg(raw);
    }
}

// Maps a result code to the ErrorCode that callers branch on; the grouping follows
// germanSqliteError, except that SQLITE_CANTOPEN also counts as ReadOnly.
ErrorCode codeOf(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_CONSTRAINT: return ErrorCode::KeyViolation;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ErrorCode::Damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ErrorCode::Busy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return ErrorCode::ReadOnly;
    case SQLITE_FULL: return ErrorCode::DiskFull;
    case SQLITE_IOERR: return ErrorCode::Io;
    default: return ErrorCode::Sql;
    }
}

// A stored number as a field of type T holds it (see Statement::stored); a value the field
// cannot hold comes back as kind Bad, kept as stored.
inline StoredValue storedNumber(sqlite3_value* cell, FieldType t)
{
    // Null stays the default StoredValue of kind Null. Reals and texts are first brought to one
    // long double d, then checked against the field type below.
    const int stored = sqlite3_value_type(cell);
    StoredValue v;
    if (stored == SQLITE_NULL)
        return v;
    long double d = 0;
    // An integer read into a Float field becomes Real at once; for every other type it is kept as
    // a 64-bit integer.
    if (stored == SQLITE_INTEGER) {
        const qint64 i = sqlite3_value_int64(cell);
        if (t == FieldType::Float) {
            v.kind = StoredValue::Real;
            v.d = double(i);
            return v;
        }
        // Money keeps any 64-bit value as raw ten-thousandths; other types must fit 32 bits, so
        // 3000000000 in such a field gives kind Bad with from Int and the number kept in i.
        v.kind = t != FieldType::Money && (i < INT32_MIN || i > INT32_MAX) ? StoredValue::Bad : StoredValue::Int;
        v.from = StoredValue::Int;
        v.i = i;
        return v;
    }
    // from records the storage class the value came from, so a Bad value can be bound again or
    // shown exactly as it was stored.
    if (stored == SQLITE_FLOAT) {
        d = sqlite3_value_double(cell);
        v.from = StoredValue::Real;
        v.d = double(d);
    } else {
        // Text (or a blob) in a numeric column: a number written as text, or nothing.
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(cell));
        const QString s = QString::fromUtf8(p, sqlite3_value_bytes(cell)).trimmed();
        if (s.isEmpty())
            return v;
        double parsed = 0;
        v.from = StoredValue::Text;
        // parseGermanNumber decides what counts as a number in text; a rejected text is Bad with
        // from Text, and Statement::stored adds its bytes when a buffer is given.
        if (!parseGermanNumber(s, &parsed)) {
            v.kind = StoredValue::Bad;
            return v;
        }
        d = parsed;
    }
    switch (t) {
    case FieldType::Float:
        // An infinite or NaN stored real is no value of a Float field.
        if (!std::isfinite(d)) {
            v.kind = StoredValue::Bad;
            return v;
        }
        v.kind = StoredValue::Real;
        v.d = double(d);
        return v;
    case FieldType::Money: {
        Money m;
        // moneyFromFloat turns the real into raw ten-thousandths; when it refuses the value, the
        // value is Bad.
        if (!moneyFromFloat(d, &m)) {
            v.kind = StoredValue::Bad;
            return v;
        }
        v.kind = StoredValue::Int;
        v.i = m.raw;
        return v;
    }
    default: {
        int i = 0;
        // Whatever intFromFloat rejects is Bad; otherwise the Int result is the value it produced,
        // not the stored real.
        if (!intFromFloat(d, &i)) {
            v.kind = StoredValue::Bad;
            return v;
        }
        v.kind = StoredValue::Int;
        v.i = i;
        return v;
    }
    }
}

// SQL function hm_bad(value, type): 1 when a field of the type (FieldType as a number)
// cannot hold the stored value, so that sums in SQL can tell such rows.
void sqlBadStored(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // argv[1] carries the FieldType as a number. Dates are tested by parsing their text with
    // storedDate, texts, memos and booleans never count as bad, and every other type goes through
    // storedNumber, the same test Statement::stored applies on reading.
    const auto t = FieldType(sqlite3_value_int(argv[1]));
    bool bad = false;
    if (t == FieldType::Date) {
        const int type = sqlite3_value_type(argv[0]);
        // A null date is empty, not bad.
        if (type != SQLITE_NULL) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
            storedDate(QString::fromUtf8(p, sqlite3_value_bytes(argv[0])), &bad);
        }
    } else if (t != FieldType::String && t != FieldType::Memo && t != FieldType::Boolean) {
        bad = storedNumber(argv[0], t).kind == StoredValue::Bad;
    }
    sqlite3_result_int(ctx, bad ? 1 : 0);
}

// SQL aggregate hm_number(value, type, kind) over a numeric field (money as raw
// ten-thousandths): its sum (kind 0), minimum (1), maximum (2) or average (3) of the values
// as the field reads them, or the text "bad" when one of them cannot be read (or an integer
// sum overflows). One call a row: the type checks in SQL expressions took twice the scan.
struct NumberAggregate {
    // Zeroed by SQLite before the first row.
    bool bad;
    // seen tells whether the minimum and maximum already hold a value, and real selects the double
    // fields (Float) over the integer ones.
    bool seen;
    bool real;
    // kind is copied from each row's third argument.
    int kind;
    // count counts the readable non-null values and divides the average.
    qint64 count;
    qint64 isum;
    double dsum;
    double dmin, dmax;
    qint64 imin, imax;
};

// sqlite3_aggregate_context allocates the zeroed struct on the first row of a group and returns
// the same one afterwards; null means the allocation failed.
void numberStep(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto* a = static_cast<NumberAggregate*>(sqlite3_aggregate_context(ctx, sizeof(NumberAggregate)));
    if (!a) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    const auto t = FieldType(sqlite3_value_int(argv[1]));
    // kind and real are set on every row, before any early return, so numberFinal knows them even
    // when each value was null or bad.
    a->kind = sqlite3_value_int(argv[2]);
    a->real = t == FieldType::Float;
    // Once bad, later rows are skipped: the result of the group is "bad" whatever follows.
    if (a->bad)
        return;
    const StoredValue v = storedNumber(argv[0], t);
    if (v.kind == StoredValue::Null)
        return;
    if (v.kind == StoredValue::Bad) {
        a->bad = true;
        return;
    }
    ++a->count;
    if (v.kind == StoredValue::Real) {
        a->dsum += v.d;
        a->dmin = a->seen ? std::min(a->dmin, v.d) : v.d;
        a->dmax = a->seen ? std::max(a->dmax, v.d) : v.d;
    } else {
        // The integer sum is kept exact and an overflow marks the group bad; dsum also gets the
        // value so the average works for integer and money fields. Example: Money raw values 15000
        // and 25000 give sum 40000, minimum 15000, maximum 25000 and average 20000.0.
        if (__builtin_add_overflow(a->isum, v.i, &a->isum))
            a->bad = true;
        a->dsum += double(v.i);
        a->imin = a->seen ? std::min(a->imin, v.i) : v.i;
        a->imax = a->seen ? std::max(a->imax, v.i) : v.i;
    }
    a->seen = true;
}

// Size 0 asks only for an existing context: it is null when no row was stepped, which is then
// handled as an empty group.
void numberFinal(sqlite3_context* ctx)
{
    const auto* a = static_cast<NumberAggregate*>(sqlite3_aggregate_context(ctx, 0));
    if (!a || (!a->bad && a->count == 0)) {
        // As SQL's own: the sum of a float field over no values is 0, everything else none.
        if (a && a->kind == 0 && a->real)
            sqlite3_result_double(ctx, 0.0);
        else
            sqlite3_result_null(ctx);
        return;
    }
    // A bad value wins over every kind, the average included.
    if (a->bad) {
        sqlite3_result_text(ctx, "bad", 3, SQLITE_STATIC);
        return;
    }
    switch (a->kind) {
    case 0:
        if (a->real)
            sqlite3_result_double(ctx, a->dsum);
        else
            sqlite3_result_int64(ctx, a->isum);
        break;
    case 1:
        if (a->real)
            sqlite3_result_double(ctx, a->dmin);
        else
            sqlite3_result_int64(ctx, a->imin);
        break;
    case 2:
        if (a->real)
            sqlite3_result_double(ctx, a->dmax);
        else
            sqlite3_result_int64(ctx, a->imax);
        break;
    // Kind 3 and any other number give the average dsum / count as a double, even for integer and
    // money fields; count is at least 1 here.
    default: sqlite3_result_double(ctx, a->dsum / double(a->count)); break;
    }
}

// Registered on each new handle, because SQLite functions belong to one connection; DETERMINISTIC
// lets SQLite treat equal arguments as equal results, and INNOCUOUS marks them as free of side
// effects.
void registerFunctions(sqlite3* db)
{
    sqlite3_create_function_v2(db, "hm_bad", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               sqlBadStored, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "hm_number", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               nullptr, numberStep, numberFinal, nullptr);
}

// Commits by every connection of this process; a cursor's read-ahead is stale after one.
std::atomic<quint64> processCommits{0};

// As a commit hook it returns 0, which lets the commit go ahead; a non-zero result would turn it
// into a rollback. Relaxed order is enough because the counter is only read as a number that
// changed or not.
int countCommit(void*)
{
    processCommits.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// How long a look at others' commits (or an own commit) stands for one before an edit.
constexpr qint64 seenMs = 20;

} // namespace

// ownCommits_ counts this connection's commits so that noticeOthersCommitsBeforeEdit can tell them
// apart from others' in the file's data version; seenAt_ restarts the window in which no look is
// needed.
int Connection::onCommit(void* self)
{
    // A commit holds the write lock: nobody else committed since its transaction began.
    auto* c = static_cast<Connection*>(self);
    ++c->ownCommits_;
    c->seenAt_ = coarseMs();
    return countCommit(nullptr);
}

unsigned Connection::fileVersion() const
{
    unsigned v = 0;
    sqlite3_file_control(db_, nullptr, SQLITE_FCNTL_DATA_VERSION, &v);
    return v;
}

// Connects once per connection and only where the thread has an event dispatcher; each time the
// loop is about to block, seenAt_ = -1 forces the next noticeOthersCommitsBeforeEdit to run its
// full check.
void Connection::watchEventLoop()
{
    // The program waits for input: whatever comes next is a person's action, whose edit looks.
    if (watching_)
        return;
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread())) {
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] { seenAt_ = -1; });
        watching_ = true;
    }
}

Connection::Connection(QObject* parent) : QObject(parent) {}

// close() finalises the cached statements before the handle is released.
Connection::~Connection() { close(); }

// Own mode: read-write, with WAL, the busy timeout and the commit hook applied by applyPragmas.
void Connection::open(const QString& folder)
{
    openFile(folder, Mode::Own);
}

// ReadOnly opens the handle read-only, yet still requires the folder and the file to be writable,
// as every mode except ForeignRead does.
void Connection::openReadOnly(const QString& folder)
{
    openFile(folder, Mode::ReadOnly);
}

void Connection::openForeign(const QString& folder, Foreign access)
{
    openFile(folder, access == Foreign::Read ? Mode::ForeignRead : Mode::ForeignWrite);
}

// Whether the just opened file is in WAL mode (header bytes 18 and 19 are 2) while its
// "-shm" or "-wal" is missing (a program that has it open keeps both). The header is read through SQLite's own handle of the file: a second
// descriptor, once closed, would drop SQLite's locks for the whole process.
bool Connection::walWithoutShm(const QString& path) const
{
    // When both companion files exist, reading the database creates nothing, so the header need
    // not be read.
    if (QFileInfo::exists(path + QLatin1String("-shm")) && QFileInfo::exists(path + QLatin1String("-wal")))
        return false;
    sqlite3_file* file = nullptr;
    // Without access to SQLite's file object the answer is no; the first schema read in openFile
    // reports real faults.
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return false;
    unsigned char header[100] = {};
    // Reads the first 100 bytes (the database header) at offset 0; after a short read of a smaller
    // file the rest stays zero.
    const int rc = file->pMethods->xRead(file, header, int(sizeof header), 0);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return false; // the first read of the schema reports it
    return header[18] == 2 || header[19] == 2;
}

void Connection::openFile(const QString& folder, Mode mode)
{
    const bool readOnly = mode == Mode::ReadOnly || mode == Mode::ForeignRead;
    // Any handle already open is closed first, together with its statements and cached layouts.
    close();
    QDir dir(folder);
    if (!dir.exists())
        throw Error(ErrorCode::FolderMissing, QStringLiteral("Der Datenordner „%1“ existiert nicht.").arg(QDir::toNativeSeparators(folder)));
    const QString path = dir.filePath(fileName());
    if (!QFileInfo::exists(path))
        throw Error(ErrorCode::FolderMissing,
                    QStringLiteral("Im Datenordner „%1“ fehlen die Datentabellen (Datei „%2“ nicht gefunden).")
                        .arg(QDir::toNativeSeparators(folder), fileName()));
    // The journal files are made beside the data: both must be writable.
    const QFileInfo fileInfo(path);
    const QFileInfo dirInfo(dir.absolutePath());
    if (mode != Mode::ForeignRead && (!fileInfo.isWritable() || !dirInfo.isWritable()))
        throw Error(ErrorCode::ReadOnly,
                    QStringLiteral("Der Datenordner „%1“ ist schreibgeschützt: Das Programm braucht Schreibrechte für den "
                                   "Ordner und die Datei „%2“.")
                        .arg(QDir::toNativeSeparators(folder), fileName()));
    sqlite3* h = nullptr;
    // NOMUTEX opens the handle without SQLite's per-connection mutex, so it must not be used from
    // two threads at once.
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    QByteArray name = path.toUtf8();
    // mode=ro in the URI keeps SQLite from creating or changing any file. As a URI, a raw "?" or
    // "#" would end the path, so a folder named a#b is written as a%23b.
    if (mode == Mode::ForeignRead) {
        // file:/dir/tables.db?mode=ro, the path percent-encoded ("?", "#" and "%" in folder names).
        name = "file:" + QFile::encodeName(QDir(folder).absoluteFilePath(fileName())).toPercentEncoding("/") + "?mode=ro";
        flags |= SQLITE_OPEN_URI;
    }
    int rc = sqlite3_open_v2(name.constData(), &h, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 may hand back a handle even when it fails; closing it releases that
        // handle before the throw.
        sqlite3_close(h);
        throw Error(codeOf(rc), QStringLiteral("Die Datei „%1“ kann nicht geöffnet werden. %2").arg(QDir::toNativeSeparators(path), germanSqliteError(rc, {})));
    }
    db_ = h;
    folder_ = dir.absolutePath();
    registerFunctions(db_);
    // The busy timeout holds during the checks below; Own mode sets it again in applyPragmas, and
    // the foreign modes replace it with 2000 ms.
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    // Nothing is read before this check: reading a WAL database makes its -shm and -wal.
    if (mode == Mode::ForeignRead && walWithoutShm(path)) {
        // close() resets the handle and all state before the error is thrown.
        close();
        throw Error(ErrorCode::ReadOnly,
                    QStringLiteral("Die Daten im Ordner „%1“ können nicht gelesen werden, ohne den Ordner zu verändern: "
                                   "Die Datei „%2“ ist im WAL-Modus gespeichert, und „%2-shm“ oder „%2-wal“ fehlt. "
                                   "Bitte starten Sie das Programm, dem die Daten gehören (bei Katasterdaten "
                                   "Flurblick), mit diesen Daten und versuchen Sie es noch einmal, während es läuft.")
                        .arg(QDir::toNativeSeparators(folder), fileName()));
    }
    // A file that is not a database fails on its first read of the schema.
    rc = sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // The extended code gives the cause; its low byte decides between the damaged-file text
        // and the general one.
        const int code = sqlite3_extended_errcode(db_);
        close();
        const bool damaged = (code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT;
        throw Error(codeOf(code), damaged ? QStringLiteral("Die Datei „%1“ ist beschädigt oder keine Datentabelle.").arg(QDir::toNativeSeparators(path))
                                          : QStringLiteral("Die Datei „%1“ kann nicht geöffnet werden. %2").arg(QDir::toNativeSeparators(path), germanSqliteError(code, {})));
    }
    if (mode == Mode::Own)
        applyPragmas();
    else
        sqlite3_busy_timeout(db_, 2000);
    // Cursors of other connections of this program learn of a write back by the commit count.
    if (mode == Mode::ForeignWrite)
        sqlite3_commit_hook(db_, onCommit, this);
    noticeOthersCommits(); // the starting point
}

void Connection::create(const QString& folder)
{
    close();
    QDir().mkpath(folder);
    QDir dir(folder);
    const QString path = dir.filePath(fileName());
    sqlite3* h = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &h,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        QString msg = h ? QString::fromUtf8(sqlite3_errmsg(h)) : QString();
        sqlite3_close(h);
        throw Error(ErrorCode::General, QStringLiteral("Die Datei „%1“ kann nicht angelegt werden: %2").arg(QDir::toNativeSeparators(path), msg));
    }
    db_ = h;
    folder_ = dir.absolutePath();
    registerFunctions(db_);
    applyPragmas();
    noticeOthersCommits(); // the starting point
}

void Connection::applyPragmas()
{
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
    exec(QStringLiteral("PRAGMA cache_size=-32000"));
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    sqlite3_commit_hook(db_, onCommit, this);
}

// Statements are cleared before the handle is closed, since sqlite3_close_v2 keeps the database
// open until the last statement is finalised. othersVersion_ = -1 makes the next
// noticeOthersCommits take a new starting point without reporting a change.
void Connection::close()
{
    statements_.clear();
    schemaCache_.clear();
    othersVersion_ = -1;
    seenAt_ = -1;
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

QString Connection::lastErrorText() const
{
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
}

// Runs one or more statements whose rows are not needed. The error text that sqlite3_exec
// allocates is freed before the throw; it reaches the message only where germanSqliteError keeps
// SQLite's text.
void Connection::exec(const QString& sql)
{
    if (!db_)
        throw Error(ErrorCode::Inactive, QStringLiteral("Keine Verbindung zum Datenordner."));
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        QString msg = err ? QString::fromUtf8(err) : lastErrorText();
        sqlite3_free(err);
        throw Error(codeOf(rc), germanSqliteError(rc, msg));
    }
}

// Statements are cached by their exact SQL text for the life of the handle. A cached one is reset
// and its bindings cleared before it is handed out again, so a caller still stepping the same SQL
// loses its position; references stay valid until close() clears the cache.
Statement& Connection::prepare(const QString& sql)
{
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        it->second->reset();
        return *it->second;
    }
    auto st = std::make_unique<Statement>(*this, sql);
    auto& ref = *st;
    statements_.emplace(sql, std::move(st));
    return ref;
}

// A cached layout answers at once; otherwise sqlite_master is asked without regard to case, so
// "flur" finds table Flur.
bool Connection::hasTable(const QString& table) const
{
    if (!db_)
        return false;
    if (schemaCache_.count(table.toLower()))
        return true;
    auto& st = const_cast<Connection*>(this)->prepare(
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND lower(name)=lower(?1)"));
    st.bindText(1, table);
    // A statement left on a row keeps the schema locked (DROP would fail).
    const bool found = st.step();
    st.reset();
    return found;
}

// Lists the user tables sorted by name, leaving out SQLite's internal sqlite_ tables.
QStringList Connection::tableNames() const
{
    QStringList out;
    auto& st = const_cast<Connection*>(this)->prepare(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    while (st.step())
        out << st.text(0);
    return out;
}

const TableDef& Connection::tableDef(const QString& table) const
{
    const QString key = table.toLower();
    auto it = schemaCache_.find(key);
    if (it != schemaCache_.end())
        return it->second;
    auto* self = const_cast<Connection*>(this);
    auto& look = self->prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND lower(name)=lower(?1)"));
    look.bindText(1, table);
    const bool found = look.step();
    TableDef def;
    if (found)
        def.name = look.text(0);
    look.reset();
    if (!found)
        throw Error(ErrorCode::TableMissing,
                    QStringLiteral("Im Datenordner „%1“ fehlt die Tabelle „%2“.").arg(QDir::toNativeSeparators(folder_), table));
    {
        Statement info(*self, QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(def.name)));
        while (info.step())
            def.columns.push_back(columnFromDeclared(info.text(1), info.text(2), info.int64(5) > 0));
    }
    {
        Statement list(*self, QStringLiteral("PRAGMA index_list(%1)").arg(quoteIdentifier(def.name)));
        std::vector<std::pair<QString, bool>> names;
        // The index names are collected first; each index's columns are then read with a statement
        // of its own.
        while (list.step())
            names.emplace_back(list.text(1), list.int64(2) != 0);
        const QString prefix = def.name + QLatin1String("__");
        for (const auto& [stored, unique] : names) {
            IndexDef idx;
            // Example: in table Flur, the stored index Flur__Nr becomes Nr; an index not made by
            // createTable keeps its stored name.
            idx.name = stored.startsWith(prefix, Qt::CaseInsensitive) ? stored.mid(prefix.size()) : stored;
            idx.unique = unique;
            Statement cols(*self, QStringLiteral("PRAGMA index_info(%1)").arg(quoteIdentifier(stored)));
            while (cols.step())
                idx.fields << cols.text(2);
            // An index for which index_info yields no columns is not recorded.
            if (!idx.fields.isEmpty())
                def.indexes.push_back(idx);
        }
    }
    // emplace returns the stored element, whose reference stays valid until the cache is cleared.
    return schemaCache_.emplace(key, std::move(def)).first->second;
}

// Compares the index names without their table prefix and without regard to case; null when none
// matches. A missing table throws, as in tableDef.
const IndexDef* Connection::findIndex(const QString& table, const QString& indexName) const
{
    const TableDef& def = tableDef(table);
    for (const auto& i : def.indexes)
        if (i.name.compare(indexName, Qt::CaseInsensitive) == 0)
            return &i;
    return nullptr;
}

// Picks, in this order: a unique single-column index on a column that is no counter, then such an
// index on an AutoInc column, then the first AutoInc column, then the first column whose name
// starts with ID, then the first column. Example: a table with AutoInc ID and a unique index on Nr
// yields Nr. A missing table gives an empty name instead of an error.
QString Connection::keyColumn(const QString& table) const
{
    const TableDef* def = nullptr;
    try {
        def = &tableDef(table);
    } catch (const Error&) {
        return {};
    }
    auto typeOf = [def](const QString& name) {
        const ColumnDef* c = def->column(name);
        return c ? c->type : FieldType::String;
    };
    for (bool counter : {false, true})
        for (const auto& idx : def->indexes)
            if (idx.unique && idx.fields.size() == 1 && def->column(idx.fields[0])
                && (typeOf(idx.fields[0]) == FieldType::AutoInc) == counter)
                return def->column(idx.fields[0])->name;
    for (const auto& c : def->columns)
        if (c.type == FieldType::AutoInc)
            return c.name;
    for (const auto& c : def->columns)
        if (c.name.startsWith(QLatin1String("ID"), Qt::CaseInsensitive))
            return c.name;
    return def->columns.empty() ? QString() : def->columns.front().name;
}

// Reads the key column of the row with ROWID as text; empty when the table has no key column or no
// such row exists.
QString Connection::keyOfRow(const QString& table, qint64 rowid)
{
    const QString key = keyColumn(table);
    if (key.isEmpty())
        return {};
    Statement st(*this, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(quoteIdentifier(key), quoteIdentifier(tableDef(table).name)));
    st.bindInt64(1, rowid);
    return st.step() ? st.text(0) : QString();
}

// AutoInc columns become the table's AUTOINCREMENT primary key, so SQLite does not reuse ids after
// deletes; text and memo columns are NOT NULL with '' as default, so an unset text reads as empty.
// Index fields use the column's own spelling where the column exists, and each index is stored
// under its table-prefixed name.
void Connection::createTable(const TableDef& def)
{
    QStringList cols;
    for (const auto& c : def.columns) {
        QString col = quoteIdentifier(c.name) + QLatin1Char(' ') + declaredType(c);
        if (c.type == FieldType::AutoInc)
            col += QLatin1String(" PRIMARY KEY AUTOINCREMENT");
        else if (c.type == FieldType::String || c.type == FieldType::Memo)
            col += QLatin1String(" NOT NULL DEFAULT ''");
        cols << col;
    }
    exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdentifier(def.name), cols.join(QLatin1String(", "))));
    for (const auto& i : def.indexes) {
        QStringList f;
        for (const auto& n : i.fields) {
            const ColumnDef* c = def.column(n);
            f << quoteIdentifier(c ? c->name : n);
        }
        exec(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                 .arg(i.unique ? QStringLiteral("UNIQUE ") : QString(), quoteIdentifier(storedIndexName(def.name, i.name)),
                      quoteIdentifier(def.name), f.join(QLatin1String(", "))));
    }
    invalidateSchema();
}

// IF EXISTS makes dropping a missing table do nothing; SQLite drops the table's indexes with it.
void Connection::dropTable(const QString& table)
{
    exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteIdentifier(table)));
    invalidateSchema();
}

void Connection::invalidateSchema()
{
    // Statements may refer to changed tables; SQLite re-prepares them itself.
    schemaCache_.clear();
}


// Does nothing when a transaction is already open: transactions do not nest.
void Connection::beginTransaction()
{
    // Take the write lock at once, waiting up to the busy timeout: a transaction that
    // starts reading and writes later fails at once when another program wrote meanwhile.
    if (sqlite3_get_autocommit(db_))
        exec(QStringLiteral("BEGIN IMMEDIATE"));
}

// The value is kept for later opens as well as applied to an open handle; foreign folders have it
// replaced by 2000 ms once their schema was read.
void Connection::setBusyTimeout(int ms)
{
    busyTimeoutMs_ = ms;
    if (db_)
        sqlite3_busy_timeout(db_, ms);
}

// Acts only when a transaction is open, so a commit without a begin is no error.
void Connection::commit()
{
    if (!sqlite3_get_autocommit(db_))
        exec(QStringLiteral("COMMIT"));
}

// Likewise only when open: after some errors SQLite has already ended the transaction, and then
// nothing is done.
void Connection::rollback()
{
    if (!sqlite3_get_autocommit(db_))
        exec(QStringLiteral("ROLLBACK"));
}

bool Connection::inTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

// A counter per lowercase table name, raised by notifyChanged and by others' commits; 0 for a
// table never changed, so callers compare it with an earlier value.
quint64 Connection::tableVersion(const QString& table) const
{
    auto it = versions_.find(table.toLower());
    return it == versions_.end() ? 0 : it->second;
}

Connection::ChangeStamp Connection::changeStamp()
{
    ChangeStamp s;
    if (!db_)
        return s;
    s.changes = sqlite3_total_changes64(db_);
    Statement& st = prepare(QStringLiteral("PRAGMA data_version"));
    if (st.step())
        s.dataVersion = st.int64(0);
    st.reset();
    return s;
}

// A cheaper stamp without a statement: the file's data version moves with own and others' changes,
// and processCommits adds the commits of the program's other connections.
Connection::QuickStamp Connection::quickStamp() const
{
    QuickStamp s;
    if (!db_)
        return s;
    s.changes = sqlite3_total_changes64(db_);
    // No name means the main database, without a look-up of its name.
    sqlite3_file_control(db_, nullptr, SQLITE_FCNTL_DATA_VERSION, &s.dataVersion);
    s.commits = processCommits.load(std::memory_order_relaxed);
    return s;
}

void Connection::seeOthersCommits()
{
    if (!db_ || !sqlite3_get_autocommit(db_))
        return; // inside a transaction nobody else commits
    Statement& st = prepare(QStringLiteral("PRAGMA data_version"));
    st.step();
    st.reset();
    // Others' commits seen here move the file's version beyond the own commits: the next
    // edit looks with a statement.
    seenAt_ = coarseMs();
}

bool Connection::noticeOthersCommits()
{
    if (!db_ || !sqlite3_get_autocommit(db_))
        return false; // inside a transaction nobody else commits
    // data_version changes with every commit of another connection, never with our own.
    Statement& st = prepare(QStringLiteral("PRAGMA data_version"));
    const qint64 v = st.step() ? st.int64(0) : -1;
    st.reset();
    const bool changed = othersVersion_ >= 0 && v != othersVersion_;
    othersVersion_ = v;
    seenFile_ = fileVersion();
    seenOwn_ = ownCommits_;
    seenAt_ = coarseMs();
    watchEventLoop();
    if (!changed)
        return false;
    // Which tables they changed is not known: all of them count as changed.
    const QStringList tables = tableNames();
    for (const QString& t : tables)
        ++versions_[t.toLower()];
    for (const QString& t : tables)
        emit tableChanged(t);
    emit othersCommitted();
    return true;
}

// Skips the statement when the last look is at most seenMs old and every change of the file since
// then was one of this connection's commits. Example: seenFile_ 10 and seenOwn_ 3; after two own
// commits fileVersion is 12 and ownCommits_ 5, so 2 equals 2 and no look is needed; one more
// commit by others makes it 13 and forces the full check.
bool Connection::noticeOthersCommitsBeforeEdit()
{
    if (!db_ || !sqlite3_get_autocommit(db_))
        return false; // inside a transaction nobody else commits
    if (seenAt_ >= 0 && coarseMs() - seenAt_ <= seenMs && fileVersion() - seenFile_ == unsigned(ownCommits_ - seenOwn_))
        return false;
    return noticeOthersCommits();
}

// For changes this connection made itself: raises the table's version and emits tableChanged with
// the name as given.
void Connection::notifyChanged(const QString& table)
{
    ++versions_[table.toLower()];
    emit tableChanged(table);
}

// --- Statement ---

Statement::Statement(Connection& c, const QString& sql) : conn_(c), sql_(sql)
{
    if (!c.handle())
        throw Error(ErrorCode::Inactive, QStringLiteral("Keine Verbindung zum Datenordner."));
    const QByteArray u = sql.toUtf8();
    // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept and reused, as the
    // connection's cache does; a prepare error becomes ErrorCode::Sql with the SQL text appended.
    int rc = sqlite3_prepare_v3(c.handle(), u.constData(), int(u.size()), SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK)
        throw Error(ErrorCode::Sql, QStringLiteral("Fehler in der Abfrage: %1\n%2").arg(c.lastErrorText(), sql));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Resets the position and the row count and drops all bindings, so any parameter not bound again
// is NULL on the next run.
void Statement::reset()
{
    rowsStepped_ = 0;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void Statement::bindNull(int i) { sqlite3_bind_null(stmt_, i); }

// SQLITE_TRANSIENT makes SQLite copy the bytes, which the UTF-8 array needs because it is freed
// when the function returns.
void Statement::bindText(int i, const QString& s)
{
    const QByteArray u = s.toUtf8();
    sqlite3_bind_text(stmt_, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

void Statement::bindInt64(int i, qint64 v) { sqlite3_bind_int64(stmt_, i, v); }

void Statement::bindDouble(int i, double v) { sqlite3_bind_double(stmt_, i, v); }

// Other types go through storedOf into bindBytes_, a buffer this statement reuses; text is bound
// by offset only after storedOf returns, since appending may move the buffer.
void Statement::bind(int i, const QVariant& v)
{
    if (v.typeId() == QMetaType::QString) {
        bindText(i, v.toString()); // the usual case, without a copy in between
        return;
    }
    bindBytes_.clear();
    const StoredValue stored = storedOf(v, &bindBytes_); // may move the bytes
    bind(i, stored, bindBytes_.data());
}

// Text values are offsets into BYTES: v.i is the start and v.size the length.
void Statement::bind(int i, const StoredValue& v, const char* bytes)
{
    switch (v.kind) {
    case StoredValue::Null: bindNull(i); break;
    case StoredValue::Int: bindInt64(i, v.i); break;
    case StoredValue::Real: bindDouble(i, v.d); break;
    case StoredValue::Text: sqlite3_bind_text(stmt_, i, bytes + v.i, v.size, SQLITE_TRANSIENT); break;
    case StoredValue::Bad: {
        // As it was stored: a key of a row read ahead is bound as the row holds it.
        StoredValue as = v;
        as.kind = v.from;
        bind(i, as, bytes);
        break;
    }
    }
}

// Bools are stored as 0 or 1, integer types as 64-bit integers and floating types as reals; a
// BadStored is unwrapped and stored as its original value; everything else is appended to BYTES as
// UTF-8 text, dates as yyyy-MM-dd.
StoredValue Statement::storedOf(const QVariant& v, std::string* bytes)
{
    StoredValue out;
    if (!v.isValid() || v.isNull())
        return out;
    switch (v.typeId()) {
    case QMetaType::Bool: out.kind = StoredValue::Int; out.i = v.toBool() ? 1 : 0; return out;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short: out.kind = StoredValue::Int; out.i = v.toLongLong(); return out;
    case QMetaType::Double:
    case QMetaType::Float: out.kind = StoredValue::Real; out.d = v.toDouble(); return out;
    default:
        if (isBadStored(v))
            return storedOf(v.value<BadStored>().stored, bytes);
        break;
    }
    const QByteArray u = (v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString()).toUtf8();
    out.kind = StoredValue::Text;
    out.i = qint64(bytes->size());
    out.size = int(u.size());
    bytes->append(u.constData(), size_t(u.size()));
    return out;
}

// An error resets the statement so that it can be used again, then throws with the ErrorCode of
// the extended code and the German text for step's result code.
bool Statement::step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        ++rowsStepped_;
        return true;
    }
    if (rc == SQLITE_DONE)
        return false;
    const QString raw = QString::fromUtf8(sqlite3_errmsg(conn_.handle()));
    sqlite3_reset(stmt_);
    throw Error(codeOf(sqlite3_extended_errcode(conn_.handle())), germanSqliteError(rc, raw));
}

// Steps to the end and discards any rows.
void Statement::run()
{
    while (step()) {
    }
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

QString Statement::columnName(int i) const { return QString::fromUtf8(sqlite3_column_name(stmt_, i)); }

bool Statement::isNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

// A NULL cell gives a null QString.
QString Statement::text(int i) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt_, i)) : QString();
}

qint64 Statement::int64(int i) const { return sqlite3_column_int64(stmt_, i); }

double Statement::dbl(int i) const { return sqlite3_column_double(stmt_, i); }

// The cell as SQLite stores it, without regard to any field type.
QVariant Statement::value(int i) const
{
    switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(stmt_, i));
    case SQLITE_TEXT: return QVariant(text(i));
    case SQLITE_BLOB: return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, i)), sqlite3_column_bytes(stmt_, i)));
    default: return QVariant();
    }
}

QVariant Statement::fieldValue(int col, FieldType t) const { return checkedValue(col, t, false); }

QVariant Statement::fieldValueOrMark(int col, FieldType t) const { return checkedValue(col, t, true); }

// Texts are read as they are, booleans and numbers through stored(), dates through storedDate. A
// number the type cannot hold throws BadValue, or with MARK comes back as a BadStored with the
// message and the raw cell; a text that is no date is only marked with MARK, and plain reads
// return what storedDate gave.
QVariant Statement::checkedValue(int col, FieldType t, bool mark) const
{
    switch (t) {
    case FieldType::String:
    case FieldType::Memo: return text(col);
    // The boolean path of stored() never touches the byte buffer, so none is passed.
    case FieldType::Boolean: return fieldValue(stored(col, t, nullptr), t, nullptr);
    case FieldType::Date: {
        if (sqlite3_column_type(stmt_, col) == SQLITE_NULL)
            return {};
        bool bad = false;
        QVariant d = storedDate(text(col), &bad);
        // Plain reads of a text that is no date give no date (the imports decide on them).
        if (!bad || !mark)
            return d;
        break;
    }
    default: {
        const StoredValue v = stored(col, t, nullptr);
        if (v.kind != StoredValue::Bad)
            return fieldValue(v, t, nullptr);
        break;
    }
    }
    if (!mark)
        badStored(col, t);
    return QVariant::fromValue(BadStored{badMessage(col, t), value(col)});
}

// Text kinds are appended to BYTES and referenced by offset, so BYTES must be given for String,
// Memo and any non-null Date. A null text becomes an empty Text at the current end of BYTES, never
// Null; a null date is Null.
StoredValue Statement::stored(int col, FieldType t, std::string* bytes) const
{
    sqlite3_value* cell = sqlite3_column_value(stmt_, col);
    switch (t) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::Date: {
        const int stored = sqlite3_value_type(cell);
        StoredValue v;
        // Texts never read as null; a date is parsed when its field is used.
        if (stored == SQLITE_NULL && t == FieldType::Date)
            return v;
        v.kind = StoredValue::Text;
        v.i = qint64(bytes->size());
        if (stored == SQLITE_NULL)
            return v;
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(cell));
        v.size = sqlite3_value_bytes(cell);
        bytes->append(p, size_t(v.size));
        return v;
    }
    case FieldType::Boolean: {
        const int stored = sqlite3_value_type(cell);
        StoredValue v;
        if (stored == SQLITE_NULL)
            return v;
        v.kind = StoredValue::Int;
        // Texts are read by normalizeValue's boolean rule; numbers are true when non-zero, so 2
        // gives 1.
        v.i = stored == SQLITE_TEXT ? normalizeValue(FieldType::Boolean, text(col)).toBool() : sqlite3_value_int64(cell) != 0;
        return v;
    }
    default: break;
    }
    // Numbers: a value no field of type T can hold is kept as stored, never a wrapped number.
    StoredValue v = storedNumber(cell, t);
    // Only a bad text needs its bytes kept; bad numbers carry their value in i or d.
    if (v.kind == StoredValue::Bad && v.from == StoredValue::Text && bytes) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(cell));
        v.i = qint64(bytes->size());
        v.size = sqlite3_value_bytes(cell);
        bytes->append(p, size_t(v.size));
    }
    return v;
}

// Turns a StoredValue into the QVariant a field of type T shows: a null text as an empty string,
// other nulls as invalid, Int per type (Money as the raw qint64, Float as double, texts as digits,
// the rest as int). A text that is no date, and any Bad value, become a BadStored with an empty
// message holding the stored value.
QVariant Statement::fieldValue(const StoredValue& v, FieldType t, const char* bytes)
{
    switch (v.kind) {
    case StoredValue::Null: return (t == FieldType::String || t == FieldType::Memo) ? QVariant(QString()) : QVariant();
    case StoredValue::Real: return v.d;
    case StoredValue::Text: {
        QString s = QString::fromUtf8(bytes + v.i, v.size);
        if (t != FieldType::Date)
            return QVariant(std::move(s));
        bool bad = false;
        QVariant d = storedDate(s, &bad);
        if (!bad)
            return d;
        return QVariant::fromValue(BadStored{QString(), QVariant(std::move(s))});
    }
    case StoredValue::Bad: {
        QVariant as;
        switch (v.from) {
        case StoredValue::Int: as = qint64(v.i); break;
        case StoredValue::Real: as = v.d; break;
        default: as = QString::fromUtf8(bytes + v.i, v.size); break;
        }
        return QVariant::fromValue(BadStored{QString(), as});
    }
    case StoredValue::Int: break;
    }
    switch (t) {
    case FieldType::Boolean: return v.i != 0;
    case FieldType::Money: return v.i;
    case FieldType::Float: return double(v.i);
    case FieldType::String:
    case FieldType::Memo: return QString::number(v.i);
    default: return int(v.i);
    }
}

// Bad values print from the kind they came from; reals with 15 significant digits, so 0.1 stays
// 0.1 instead of 0.10000000000000001.
QString Statement::storedText(const StoredValue& v, const char* bytes)
{
    switch (v.kind == StoredValue::Bad ? v.from : v.kind) {
    case StoredValue::Int: return QString::number(v.i);
    case StoredValue::Real: return QString::number(v.d, 'g', 15);
    case StoredValue::Text: return QString::fromUtf8(bytes + v.i, v.size);
    default: return QString();
    }
}

// Names the table and the column through SQLite's column metadata (the origin column, not an
// alias), and prints reals with 15 digits; an expression column has no table, so its message names
// only the column and the value.
QString Statement::badMessage(int col, FieldType t) const
{
    const char* tableName = sqlite3_column_table_name(stmt_, col);
    const char* origin = sqlite3_column_origin_name(stmt_, col);
    const QString column = origin ? QString::fromUtf8(origin) : columnName(col);
    QString value;
    if (sqlite3_column_type(stmt_, col) == SQLITE_FLOAT)
        value = QString::number(dbl(col), 'g', 15);
    else
        value = text(col);
    if (!tableName)
        return storedValueMessage(QString(), column, QString(), QString(), value, t);
    const QString table = QString::fromUtf8(tableName);
    const QString keyField = conn_.keyColumn(table);
    if (keyField.isEmpty())
        return storedValueMessage(table, column, QString(), QString(), value, t);
    // The row's key: read with the row, else by its rowid, else the first row holding the value.
    for (int c = 0; c < columnCount(); ++c) {
        const char* ct = sqlite3_column_table_name(stmt_, c);
        const char* co = sqlite3_column_origin_name(stmt_, c);
        if (ct && co && table.compare(QString::fromUtf8(ct), Qt::CaseInsensitive) == 0
            && keyField.compare(QString::fromUtf8(co), Qt::CaseInsensitive) == 0)
            return storedValueMessage(table, column, keyField, text(c), value, t);
    }
    // keyOfRow and the look-up may throw; the message then goes out without the key.
    try {
        // A column named rowid in the result, other than the bad one, locates the row by its
        // rowid.
        for (int c = 0; c < columnCount(); ++c)
            if (c != col && columnName(c).compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0)
                return storedValueMessage(table, column, keyField, conn_.keyOfRow(table, int64(c)), value, t);
        // IS matches the stored value, NULL included; the first such row's key is shown, which
        // need not be the row that was read.
        Statement look(conn_, QStringLiteral("SELECT %1 FROM %2 WHERE %3 IS ? LIMIT 1")
                                  .arg(quoteIdentifier(keyField), quoteIdentifier(table), quoteIdentifier(column)));
        // The cell's value is bound unchanged, with its storage class.
        sqlite3_bind_value(look.handle(), 1, sqlite3_column_value(stmt_, col));
        return storedValueMessage(table, column, keyField, look.step() ? look.text(0) : QString(), value, t);
    } catch (const Error&) {
        return storedValueMessage(table, column, QString(), QString(), value, t);
    }
}

// Always throws; used where a plain read meets a value its field cannot hold.
void Statement::badStored(int col, FieldType t) const
{
    throw Error(ErrorCode::BadValue, badMessage(col, t));
}

// --- Transaction ---

Transaction::Transaction(Connection& c) : conn_(c)
{
    // Only the outermost Transaction owns the SQL transaction; nested ones join it, and their
    // commit and rollback do nothing.
    owner_ = !c.inTransaction();
    if (owner_)
        c.beginTransaction();
}

Transaction::~Transaction()
{
    // Left without commit(), the owner rolls back; any error is swallowed because a destructor
    // must not throw, for example while an exception unwinds.
    if (owner_ && !done_) {
        try {
            conn_.rollback();
        } catch (...) {
        }
    }
}

// Marks done for non-owners too, so a second call does nothing; when COMMIT throws, done_ stays
// false and the destructor rolls back.
void Transaction::commit()
{
    if (owner_ && !done_)
        conn_.commit();
    done_ = true;
}

// --- IndexesOff ---

IndexesOff::IndexesOff(Connection& c, const QStringList& tables, Which which) : conn_(c)
{
    // Collects the CREATE statements of each table's indexes that have stored SQL (the automatic
    // ones of UNIQUE or PRIMARY KEY constraints have none), skips unique ones under KeepUnique,
    // then drops them, so writes need not update them until restore().
    Statement& st = c.prepare(QStringLiteral(
        "SELECT name, sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL AND lower(tbl_name)=lower(?1)"));
    for (const QString& t : tables) {
        // A reset before each table clears the previous run and binding.
        st.reset();
        st.bindText(1, t);
        while (st.step()) {
            const QString sql = st.text(1);
            if (which == KeepUnique && sql.startsWith(QLatin1String("CREATE UNIQUE"), Qt::CaseInsensitive))
                continue;
            saved_.push_back({st.text(0), sql});
        }
    }
    // The reset comes before the DROPs, since a statement still open on sqlite_master would keep
    // the schema locked.
    st.reset();
    for (const auto& [name, sql] : saved_)
        c.exec(QStringLiteral("DROP INDEX %1").arg(quoteIdentifier(name)));
}

// Recreates the indexes when restore() was not called; failures are swallowed.
IndexesOff::~IndexesOff()
{
    try {
        restore();
    } catch (...) {
    }
}

// Recreates in the reverse order of saving; each entry is removed before its CREATE runs, so after
// a failure restore() can be called again for the rest, without the failed one.
void IndexesOff::restore()
{
    while (!saved_.empty()) {
        const QString sql = saved_.back().second;
        saved_.pop_back();
        conn_.exec(sql);
    }
}

} // namespace db
