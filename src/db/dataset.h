#pragma once
// Datasets: live cursors over a table (Table) or over the result of SQL text (Query).
#include "field.h"
#include "connection.h"
#include "datasource.h"
#include "schema.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace db {

class Connection;
class DataSource;
class FilterExpr;

enum class DatasetState { Inactive, Browse, Edit, Insert };

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;
};

class Dataset : public QObject {
    Q_OBJECT
public:
    explicit Dataset(Connection* conn, QObject* parent = nullptr);
    ~Dataset() override;

    Connection* connection() const { return conn_; }
    // For messages: "Tabelle „Flur“" or "Abfrage", never the dataset's internal name.
    virtual QString describe() const = 0;

    // Life cycle
    void open();
    void close();
    bool isActive() const { return state_ != DatasetState::Inactive; }
    void setActive(bool a) { a ? open() : close(); }
    DatasetState state() const { return state_; }
    bool isEditing() const { return state_ == DatasetState::Edit || state_ == DatasetState::Insert; }

    // Fields (after open; lookup and calculated fields may be declared before open)
    const std::vector<std::unique_ptr<Field>>& fields() const { return fields_; }
    Field* findField(const QString& name) const;
    Field& fieldByName(const QString& name) const; // raises FieldMissing
    Field& operator[](const QString& name) const { return fieldByName(name); }
    // The same for names written in the code: found again without making a string.
    Field* findField(QLatin1StringView name) const;
    Field& fieldByName(QLatin1StringView name) const;
    Field& fieldByName(const char* name) const; // UTF-8, as a QString would take it
    Field& operator[](const char* name) const { return fieldByName(name); }
    int fieldCount() const { return int(fields_.size()); }
    void addLookupField(const QString& name, int size, const Field::Lookup& lookup);
    void addCalculatedField(const QString& name, FieldType type, int size = 0);

    // Navigation; a pending edit is posted first.
    virtual void first() = 0;
    virtual void last() = 0;
    virtual void next() = 0;
    virtual void prior() = 0;
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    bool isEmpty() const;
    virtual int recordCount() = 0;
    virtual void refresh() = 0;
    // Bookmark of the current row (rowid for tables, row number for queries); -1 if none.
    virtual qint64 bookmark() const = 0;
    virtual bool gotoBookmark(qint64 b) = 0;

    // Editing
    virtual void edit();
    void append();
    void insert();
    void post();
    void cancel();
    void remove(); // delete the current row
    void checkBrowseMode() { if (isEditing()) post(); }

    // Search
    virtual bool locate(const QStringList& fields, const QVariantList& values, LocateOptions o = {}) = 0;
    bool locate(const QString& field, const QVariant& value, LocateOptions o = {})
    { return locate(QStringList{field}, QVariantList{value}, o); }

    // Filter in the engine's expression syntax: Name="V*" OR Name="v*", Master=True, Betrag<>0
    void setFilter(const QString& text);
    QString filter() const { return filterText_; }
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }
    // A filter built from values (a grid's column filter), in force beside the filter text
    // and its switch: every walk over the dataset sees only the rows both let through.
    void setColumnFilter(std::shared_ptr<const FilterExpr> filter);
    std::shared_ptr<const FilterExpr> columnFilter() const { return columnFilter_; }

    // Master/detail: the dataset shows rows whose detail fields equal the master's current row.
    void setMasterSource(DataSource* ds);
    DataSource* masterSource() const { return masterSource_; }
    void setMasterFields(const QString& fields); // "IDFlur" or "A;B"
    QString masterFields() const { return masterFields_.join(';'); }

    // Events (as in an ISAM engine; a "before" handler raises to abort)
    std::function<void(Dataset&)> beforePost, afterPost, onNewRecord, beforeDelete, afterDelete,
        afterScroll, beforeEdit, beforeInsert, afterCancel, onCalcFields;

    // Views and details that follow this dataset
    void registerSource(DataSource* s);
    void unregisterSource(DataSource* s);

    // Raised through the data sources and as signals of the dataset itself.
    void notifyDataChanged();

    // The message for a stored VALUE of field F that a field of type T cannot hold: the
    // table, the column and the current row's key.
    QString storedValueText(const Field& f, const QString& value, FieldType t) const;

    // Internal row buffer access for fields
    const QVariant& bufferValue(int index) const;
    void setBufferValue(int index, const QVariant& v);

signals:
    void scrolled();
    void stateChangedSignal();
    void contentChanged();

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;
    int scrolledListeners_ = 0;

    // Implemented by tables and queries.
    virtual void doOpen() = 0;
    virtual void doClose() = 0;
    virtual void doPost(bool inserting) = 0;  // write buffer; reposition on the row
    virtual void doDelete() = 0;              // delete current; move to the next row
    virtual void masterChanged() = 0;         // master row moved: reposition to first
    virtual void filterChanged() = 0;
    virtual bool canModify() const { return true; }
    // Another program committed (Connection::othersCommitted) while this dataset browses:
    // what it shows is read again, at the same place.
    virtual void othersCommitted() { refresh(); }
    // Where the value of field F comes from, for messages: TABLE and COLUMN, and the
    // current row's KEYFIELD and KEY (empty when unknown).
    virtual void valueOrigin(const Field& f, QString* table, QString* column, QString* keyField, QString* key) const;
    // A BadStored mark read without its message gets it here.
    void completeMark(const Field& f, QVariant& v) const;

    void setState(DatasetState s);
    void buildDataFields(const std::vector<ColumnDef>& cols);
    void loadRow(const std::vector<QVariant>& values); // values of data fields in order
    void clearBuffer();                                 // empty row: null numbers, "" text
    void computeDerived();                              // lookups and calculated fields
    void scrolledTo();                                  // after-scroll event and notices
    void emitContent();
    QVariantList masterValues() const;                  // current master values, or empty
    bool masterActive() const;
    virtual QStringList detailFieldNames() const;       // fields matched against the master

    Connection* conn_;
    DatasetState state_ = DatasetState::Inactive;
    std::vector<std::unique_ptr<Field>> fields_;
    int dataFieldCount_ = 0;
    std::vector<QVariant> buffer_;     // current record, all fields
    std::vector<QVariant> saved_;      // record as read, for cancel
    bool eof_ = true;
    bool bof_ = true;
    QString filterText_;
    bool filtered_ = false;
    std::shared_ptr<FilterExpr> filterExpr_;
    std::shared_ptr<const FilterExpr> columnFilter_;
    bool rowFilterActive() const { return (filtered_ && filterExpr_) || columnFilter_; }
    QPointer<DataSource> masterSource_;
    QStringList masterFields_;
    QMetaObject::Connection masterConn_;
    std::vector<QPointer<DataSource>> sources_;
    struct PendingField { QString name; FieldType type; int size; FieldKind kind; Field::Lookup lookup; };
    std::vector<PendingField> extraFields_;
    bool inCalc_ = false;

    void setFieldValue(Field& f, const QVariant& v);
    void ensureDerived();
    void onMasterMoved();
    // A table reads rows in part: a field not read yet (Unread) is read with the rest of
    // its row when first used; a field of a row read ahead (Packed) is converted from the
    // stored value the cursor keeps. used_ marks the fields anyone read, for the next reads.
    enum : char { Read = 0, Unread = 1, Packed = 2 };
    std::vector<char> unread_;
    std::vector<char> savedUnread_;
    mutable std::vector<char> used_;
    mutable bool usedGrew_ = false;
    virtual void readRest() {}
    virtual void readField(int) { readRest(); }
    // While fields are Packed: the current row's stored values, their texts, and each
    // data field's place among them.
    const StoredValue* packedRow_ = nullptr;
    const char* packedBytes_ = nullptr;
    std::vector<int> packedColumn_;
    // The current row was read at readVersion_ of its table's change counter (a table's
    // cursors share it): a post through another cursor on the table, or commits by others
    // once noticed, move the counter on, and the row is read again before any of its
    // fields is used, so that nothing computes from a row buffered before the change.
    quint64 readVersion_ = 0;
    quint64* versionSlot_ = nullptr;
    bool rowStale() const
    {
        return state_ == DatasetState::Browse && versionSlot_ && *versionSlot_ != readVersion_;
    }
    virtual void rereadRow() {}
    // The stored value of a Packed field (and marks it used), else null: typed reads
    // take it without a QVariant.
    const StoredValue* packedValue(int index) const
    {
        if (rowStale()) [[unlikely]]
            const_cast<Dataset*>(this)->rereadRow();
        if (index >= dataFieldCount_ || unread_[size_t(index)] != Packed)
            return nullptr;
        used_[size_t(index)] = 1; // read ahead already: the next reads need no other columns
        return packedRow_ + packedColumn_[size_t(index)];
    }
    std::unordered_map<QString, int> byName_;
    // Names from the code looked up before: where their text is, a copy of it (the same
    // place may hold another text by now), and the field's index.
    struct NameHit { const char* text = nullptr; qsizetype size = 0; int index = -1; char copy[32]; };
    mutable std::array<NameHit, 16> nameHits_{};
    mutable unsigned nameHitNext_ = 0;
    Field* knownName(const char* text, qsizetype size) const;
    Field* knownName(const char* text) const;
    void rememberName(const char* text, qsizetype size, const Field* f) const;
    QVariantList lastMasterValues_;    // master values the detail rows were read for
    bool masterValid_ = false;         // false: the master has no current row -> no rows
    bool derivedDirty_ = true;
    qint64 insertReturn_ = -1;         // bookmark to go back to when an insert is cancelled

private:
    friend class Field;
};

// A live cursor over one table in the order of its current index.
class Table : public Dataset {
    Q_OBJECT
public:
    Table(Connection* conn, const QString& tableName, QObject* parent = nullptr);

    QString tableName() const { return tableName_; }
    void setTableName(const QString& n);
    QString describe() const override;

    // Order: a named index of the table or a field list ("IDJAGD", "FLURNR;FLURSTUECK").
    void setIndexName(const QString& name);
    void setIndexFieldNames(const QString& fields);
    QString indexName() const { return indexName_; }
    QStringList indexFields() const { return indexFields_; }

    // Exact key search on the current index; the cursor stays put when nothing matches.
    bool findKey(const QVariantList& values);
    bool findKey(const QVariant& v) { return findKey(QVariantList{v}); }
    // First row whose key is >= the values.
    void findNearest(const QVariantList& values);

    void first() override;
    void last() override;
    void next() override;
    void prior() override;
    int recordCount() override;
    void refresh() override;
    qint64 bookmark() const override { return rowid_; }
    bool gotoBookmark(qint64 b) override;
    using Dataset::locate;
    bool locate(const QStringList& fields, const QVariantList& values, LocateOptions o = {}) override;

    // For grids: the WHERE clause (filter and master) with its bound values, and the
    // ORDER BY of the current index; rowids of the rows in that order.
    QString whereSql(QVariantList* binds, bool withColumnFilter = true) const;
    QString orderSql(bool descending = false) const;
    std::vector<qint64> rowIds(const QString& orderBy = {}) const;
    // Reads one row by rowid into a value list (data fields in order); false if gone.
    bool readRow(qint64 rowid, std::vector<QVariant>* values) const;

    // Empties the whole table (working tables are emptied and refilled).
    void emptyTable();

protected:
    void othersCommitted() override;
    void doOpen() override;
    void doClose() override;
    void doPost(bool inserting) override;
    void doDelete() override;
    void masterChanged() override;
    void filterChanged() override;
    QStringList detailFieldNames() const override;
    void valueOrigin(const Field& f, QString* table, QString* column, QString* keyField, QString* key) const override;

public:
    void edit() override;

private:
    // Rows read ahead of the cursor in one statement; valid while nothing but this
    // cursor's own posts changed the database and for a short while only, so that a
    // commit by another program is seen at the next step after that.
    struct ReadAhead {
        std::vector<qint64> rowids;
        std::vector<StoredValue> cells; // rows x cols, in the order of the projection
        std::string bytes;              // their texts
        size_t cols = 0;
        size_t next = 0;
        bool forward = true;
        Connection::QuickStamp stamp;
        qint64 readAt = 0;
        int size = 0;                 // rows asked for by the last read
    };

    bool seek(const QString& extraWhere, const QVariantList& extraBinds, bool descending);
    bool seekFrom(bool forward);
    // Reads up to LIMIT rows beyond the current one into ahead_; false if none.
    bool readAhead(bool forward, int limit);
    bool takeAhead(bool forward);
    void dropAhead();
    void seekEnd(bool atLast);
    void step(bool forward);
    // The row by its rowid (INFILTER: only while the cursor's filter lets it through).
    bool fetchRowId(qint64 rowid, bool inFilter = true);
    QString selectList() const;
    void positionEmpty();
    void readRest() override;
    void readField(int index) override;
    void rereadRow() override;
    // The current row's fields still packed, converted: before the rows read ahead go.
    void unpackAll();
    void unpack(int index);
    const std::vector<int>& projection();
    const QString& where(QVariantList* binds);
    void invalidatePlan();
    void readProjected(Statement& st);
    // Makes ROWID with the projected VALUES (moved from) the current row.
    void placeRow(qint64 rowid, QVariant* values);
    // Makes row R read ahead the current row, its fields packed.
    void placePacked(size_t r);

    QString tableName_;
    QString indexName_;
    QStringList indexFields_;  // as declared by the index or the field list
    QStringList orderCols_;    // quoted column names of the order
    qint64 rowid_ = -1;
    // Order column values of the current row as stored, bound by the keyset walk; taken
    // from the row read (packed or into the buffer) only when needed. An edit posts
    // before anything asks for them, and a post that changes them takes them at once.
    std::vector<StoredValue> keys_;
    std::string keyBytes_;
    enum class KeysFrom : char { Taken, PackedRow, Buffer };
    KeysFrom keysFrom_ = KeysFrom::Taken;
    const std::vector<StoredValue>& keys();
    void keyFromPacked(size_t k);
    std::vector<int> orderFieldIdx_;  // field index of each order column
    int rowidColumn_ = -1;     // index of an AutoInc field, which is the rowid itself
    QString selectList_;
    // Fields read with every row: the order's and those read before; the others are
    // read when first used.
    std::vector<int> projection_;
    std::vector<int> unprojected_;
    std::vector<char> packedStates_; // field states of a row read ahead
    QString projectionSql_;    // "rowid, a, b"
    QString whereText_;        // WHERE of filter and master, with its binds
    QVariantList whereBinds_;
    bool whereValid_ = false;
    std::unique_ptr<Statement> keyStmt_; // exact key search of keyStmtCount_ values
    int keyStmtCount_ = -1;
    struct WhereKey {
        bool filtered = false;
        const FilterExpr* filter = nullptr;
        const FilterExpr* columnFilter = nullptr;
        bool masterValid = false;
        bool masterActive = false;
        QStringList masterFields;
        QVariantList masterValues;
    } whereKey_;
    ReadAhead ahead_;
    std::vector<QVariant> scratch_;
    std::vector<std::pair<quint64, std::unique_ptr<Statement>>> updates_; // by changed fields
    std::unique_ptr<Statement> wideUpdate_;
    std::unique_ptr<Statement> inserts_[2]; // without, with the counter column
    void resolveOrder();
    void takeKeys();
    bool readCurrent(Statement& st);
};

// The result of SQL text with named parameters (":Wert"); duplicate column names of a
// join are named Name_1, IDFlur_1. Rows are read on demand and kept.
class Query : public Dataset {
    Q_OBJECT
public:
    explicit Query(Connection* conn, QObject* parent = nullptr);

    void setSql(const QString& sql);
    QString sql() const { return sql_; }
    QString describe() const override { return QStringLiteral("Abfrage"); }
    void setParam(const QString& name, const QVariant& value);
    QVariant param(const QString& name) const;

    void first() override;
    void last() override;
    void next() override;
    void prior() override;
    int recordCount() override;
    void refresh() override;
    qint64 bookmark() const override { return pos_; }
    bool gotoBookmark(qint64 b) override;
    using Dataset::locate;
    bool locate(const QStringList& fields, const QVariantList& values, LocateOptions o = {}) override;

    // Runs SQL that returns no rows (UPDATE, DELETE, INSERT) with the parameters.
    void execSql();

    // Direct row access for grids: rows that pass the filter.
    int rowCountAll();
    std::vector<QVariant> rowAt(int i);
    QVariant valueAt(int row, int field);

    // Every row in the statement's first run, for a caller that walks them all (a print):
    // read batch by batch, the statement runs again for each batch, and a sorted result is
    // sorted anew each time.
    void setReadAll(bool on) { readAll_ = on; }

    // Rows read and kept so far, and the memory they take (bytes), so that a caller can
    // hold a query to a budget while it reads.
    qint64 heldRows() const { return qint64(rows_.size()); }
    qint64 heldBytes() const { return heldBytes_; }

protected:
    void doOpen() override;
    void doClose() override;
    void doPost(bool inserting) override;
    void doDelete() override;
    void masterChanged() override;
    void filterChanged() override;
    bool canModify() const override { return false; }
    void valueOrigin(const Field& f, QString* table, QString* column, QString* keyField, QString* key) const override;

private:
    void fetchAll();
    void refreshFromStart();
    bool fetchMore(bool toEnd = false); // a batch of rows (TOEND: all the rest); false at the end
    bool rowVisible(const std::vector<QVariant>& row) const;
    void show(int pos);
    QString boundSql(QVariantList* binds) const;

    QString sql_;
    QVariantMap params_;
    std::unique_ptr<Statement> stmt_;
    void restart();
    bool exhausted_ = true;
    // Visible rows read so far, packed (a large join would not fit as QVariants).
    std::vector<QByteArray> rows_;
    qint64 heldBytes_ = 0;
    // Rows stepped in the statement so far. Between reads the statement is reset, so that
    // no read transaction stays open; the next read steps past these rows again.
    qint64 stepped_ = 0;
    bool stmtLive_ = false;
    bool readAll_ = false;
    int pos_ = -1;
    std::vector<FieldType> colTypes_;
    // Table and column each result column reads, for messages about its values.
    std::vector<std::pair<QString, QString>> origins_;
};

// Evaluates a filter text against named values; used by grids for in-memory rows.
bool filterMatches(const QString& filterText, const std::function<QVariant(const QString&)>& valueOf);

} // namespace db
