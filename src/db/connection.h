#pragma once
// Connection to a table folder: the folder's tables.db, its schema, and change notices.
#include "schema.h"

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <ctime>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

class Statement;

// A stored value read for a field, checked but not yet made into a QVariant: numbers as
// the field holds them (money as raw ten-thousandths, logicals as 0 or 1), texts and
// dates as UTF-8 bytes kept in a byte buffer beside it. Cursors keep rows read ahead so
// and convert a value only when its field is used.
struct StoredValue {
    // Bad: a value the field cannot hold, kept as stored (FROM says as what: Int in i,
    // Real in d, Text in the bytes), so that the row can be shown and its keys bound.
    enum Kind : quint8 { Null, Int, Real, Text, Bad };
    Kind kind = Null;
    Kind from = Null;
    int size = 0; // Text: number of bytes
    union {
        qint64 i = 0; // Int: the number; Text: where the bytes start in the buffer
        double d;     // Real
    };
};

// A table or column name as a quoted SQL identifier ("Flur", "Name""x").
QString quoteIdentifier(const QString& name);

// Milliseconds of a monotonic clock that is cheap to ask (every step of a walk asks it) and
// exact to a few ms.
inline qint64 coarseMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    static QString fileName() { return QStringLiteral("tables.db"); }

    // Opens FOLDER/tables.db; raises FolderMissing, ReadOnly, Busy or Damaged with a German message.
    void open(const QString& folder);
    // The same without any write: sources of takeovers and imports stay as they are (no
    // switch of the journal mode, no pragma that writes).
    void openReadOnly(const QString& folder);
    // Another program's FOLDER/tables.db, left as that program keeps it: no pragma that
    // writes, so its journal mode and file header stay. Read opens it with SQLite's
    // read-only URI (mode=ro), without asking for write rights; Write is for the rows a
    // command writes back. Raises as open(); Read also raises ReadOnly for a database in WAL
    // mode whose "tables.db-shm" is missing, because SQLite would have to create it (and an
    // empty "tables.db-wal") in that program's folder to read it.
    enum class Foreign { Read, Write };
    void openForeign(const QString& folder, Foreign access);
    // Creates FOLDER (if needed) and an empty tables.db in it; used by the data tools.
    void create(const QString& folder);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    QString folder() const { return folder_; }

    // Schema
    bool hasTable(const QString& table) const;
    QStringList tableNames() const;
    // Columns of TABLE in stored order with types read from the declared types;
    // raises TableMissing. Cached; the name is returned as stored.
    const TableDef& tableDef(const QString& table) const;
    void createTable(const TableDef& def);
    void dropTable(const QString& table);
    // Index definitions come from the schema; names are case-insensitive.
    const IndexDef* findIndex(const QString& table, const QString& indexName) const;
    // The column that names a row of TABLE to the user ("IDFlur"): the field of its first
    // unique index of one field, else its counter, else its first column named ID…, else
    // its first column; empty when the table is unknown.
    QString keyColumn(const QString& table) const;
    // The key of the row ROWID of TABLE as text, for messages.
    QString keyOfRow(const QString& table, qint64 rowid);

    // Plain SQL for tools and bulk work.
    void exec(const QString& sql);
    // Prepared statement cache: the same text gives the same statement, reset.
    Statement& prepare(const QString& sql);

    // How long a statement waits for another program's lock before it reports Busy.
    void setBusyTimeout(int ms);
    void beginTransaction();
    void commit();
    void rollback();
    bool inTransaction() const;

    // Every post or delete through a dataset of this connection bumps its table's version.
    quint64 tableVersion(const QString& table) const;
    // Changes through this connection and commits by others: equal stamps mean the
    // database is unchanged in between.
    struct ChangeStamp {
        qint64 changes = -1;
        qint64 dataVersion = -1;
        bool operator==(const ChangeStamp&) const = default;
    };
    ChangeStamp changeStamp();
    // The same without a statement, for cursors that read ahead: changes through this
    // connection, commits by any connection of this program, and commits by others as
    // far as this connection has seen them (at the start of its last transaction).
    struct QuickStamp {
        qint64 changes = -1;
        unsigned dataVersion = 0;
        quint64 commits = 0;
        bool operator==(const QuickStamp&) const = default;
    };
    QuickStamp quickStamp() const;
    // Starts and ends a read transaction, so that the next quickStamp counts the commits
    // of others up to now.
    void seeOthersCommits();
    // Looks for commits by other programs (or other connections) since the last look (a
    // short read of PRAGMA data_version; nothing inside a transaction). When there are any,
    // every table counts as changed: its version counter moves on, tableChanged is sent for
    // it, then othersCommitted. True when there were.
    bool noticeOthersCommits();
    // The same before an edit: the statement is left out while this connection saw the
    // database as it is less than 20 ms ago (its own commit or a look) and the program has
    // not waited for input since; its own transactions then tell of others' commits
    // without a statement. A walk that the program drives looks once per 20 ms at most, an
    // edit a person starts (after the program waited for input) always.
    bool noticeOthersCommitsBeforeEdit();
    void notifyChanged(const QString& table);
    // The same with the table's counter at hand (from versionCounter).
    void notifyChanged(const QString& table, quint64* counter)
    {
        ++*counter;
        emit tableChanged(table);
    }
    // The version counter of TABLE itself; it lives as long as the connection.
    quint64* versionCounter(const QString& table) { return &versions_[table.toLower()]; }

    sqlite3* handle() const { return db_; }
    QString lastErrorText() const;

signals:
    void tableChanged(const QString& table);
    // Another program committed: datasets read their current row again (noticeOthersCommits).
    void othersCommitted();

private:
    enum class Mode { Own, ReadOnly, ForeignRead, ForeignWrite };
    void openFile(const QString& folder, Mode mode);
    bool walWithoutShm(const QString& path) const;
    void applyPragmas();
    void invalidateSchema();

    sqlite3* db_ = nullptr;
    int busyTimeoutMs_ = 2000;
    qint64 othersVersion_ = -1; // PRAGMA data_version at the last look for others' commits
    // The data version of the file (SQLITE_FCNTL_DATA_VERSION) moves with this connection's
    // commits and with others' commits seen at the start of its transactions: when it moved
    // by exactly the own commits since the last look, nobody else committed before the
    // connection's last transaction began (seenAt_).
    static int onCommit(void* self);
    unsigned fileVersion() const;
    void watchEventLoop();
    qint64 seenAt_ = -1;        // monotonic ms; -1: unknown, look at the next edit
    unsigned seenFile_ = 0;     // file data version at the last look
    quint64 ownCommits_ = 0;
    quint64 seenOwn_ = 0;       // own commits at the last look
    bool watching_ = false;
    QString folder_;
    mutable std::unordered_map<QString, TableDef> schemaCache_;
    std::unordered_map<QString, std::unique_ptr<Statement>> statements_;
    std::unordered_map<QString, quint64> versions_;
};

// Thin RAII wrapper of a prepared statement with typed binding and reading.
class Statement {
public:
    Statement(Connection& c, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void reset();
    void bind(int index, const QVariant& v); // 1-based
    void bindNull(int index);
    void bindText(int index, const QString& s);
    void bindInt64(int index, qint64 v);
    void bindDouble(int index, double v);
    // A stored value whose text bytes are in BYTES.
    void bind(int index, const StoredValue& v, const char* bytes);
    bool step();   // true while a row is there; raises Error on failure
    void run();    // step to completion (INSERT/UPDATE/DELETE)
    int columnCount() const;
    QString columnName(int i) const;
    bool isNull(int i) const;
    QString text(int i) const;
    qint64 int64(int i) const;
    double dbl(int i) const;
    QVariant value(int i) const;
    // Column I as a field of type T holds it: text never null, money as raw
    // ten-thousandths (a stored float is converted), logicals and dates normalised.
    // A stored number the field cannot hold (infinite, beyond the type's range, text that
    // is no number) raises BadValue naming table, column and the row's key; a text that is
    // no date reads as no date.
    QVariant fieldValue(int i, FieldType t) const;
    // The same, but such a value (and a text that is no date) comes back as a BadStored
    // mark carrying that message, for cursors and grids, which show the row and let the
    // value be typed over.
    QVariant fieldValueOrMark(int i, FieldType t) const;
    // The same checks without the QVariant; texts and dates go to the end of BYTES. A
    // number the field cannot hold comes back as kind Bad (dates are checked when used).
    StoredValue stored(int i, FieldType t, std::string* bytes) const;
    // The field value of a stored value whose text bytes are in BYTES; a Bad value or a
    // date text that is no date gives a BadStored mark without its message.
    static QVariant fieldValue(const StoredValue& v, FieldType t, const char* bytes);
    // The message for column I as a field of type T cannot read it (see storedValueMessage).
    QString badMessage(int i, FieldType t) const;
    // The text of a stored value in messages ("1e+300", "zwölf").
    static QString storedText(const StoredValue& v, const char* bytes);
    // A value as bind(QVariant) binds it, texts to the end of BYTES.
    static StoredValue storedOf(const QVariant& v, std::string* bytes);
    sqlite3_stmt* handle() const { return stmt_; }
    const QString& sql() const { return sql_; }

private:
    [[noreturn]] void badStored(int col, FieldType t) const;
    QVariant checkedValue(int col, FieldType t, bool mark) const;

    Connection& conn_;
    sqlite3_stmt* stmt_ = nullptr;
    QString sql_;
    qint64 rowsStepped_ = 0;
    std::string bindBytes_;
};

// Wraps many posts in one transaction; rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Connection& c);
    ~Transaction();
    void commit();

private:
    Connection& conn_;
    bool done_ = false;
    bool owner_ = false;
};

// Drops the indexes of TABLES for a bulk write and builds them again at restore(), which is
// several times faster than keeping them current row by row. Use it inside a Transaction:
// a rollback brings the indexes back as well. Unique indexes can be kept, so that a key
// violation still fails the write that makes it. Restores on destruction if not done.
class IndexesOff {
public:
    enum Which { All, KeepUnique };
    IndexesOff(Connection& c, const QStringList& tables, Which which = All);
    ~IndexesOff();
    IndexesOff(const IndexesOff&) = delete;
    IndexesOff& operator=(const IndexesOff&) = delete;
    void restore();

private:
    Connection& conn_;
    std::vector<std::pair<QString, QString>> saved_; // name, CREATE statement
};

} // namespace db
