/*
 * Table is a cursor over one SQLite table walked in the order of its index fields, with rowid as
 * the last tie-breaker. It positions by a LIMIT 1 query, or by keyset reads that fetch a batch of
 * following rows into a packed buffer (readAhead), which takeAhead hands out until a change stamp
 * or elapsed time marks the batch stale. Only the projection, meaning the fields in use plus the
 * order fields, is fetched; the other fields are read by rowid when first used, and packed values
 * are converted only when a field is touched. The current row's order keys, kept apart from the
 * edit buffer, are the starting point of the next keyset step. Posts reuse INSERT and UPDATE
 * statements prepared per column set, and a post that changed only this row and kept its keys
 * leaves the rows read ahead in use.
 */
#include "connection.h"
#include "dataset.h"
#include "datasource.h"
#include "filter.h"

#include <algorithm>
#include <cstring>
#include <sqlite3.h>

namespace db {

namespace {

// The row statement ST finds, taken by READ; the statement is reset either way. False when it
// finds none.
template <class Read>
bool readFound(Statement& st, Read&& read)
{
    const bool found = st.step();
    if (found) {
        try {
            read();
        } catch (...) {
            // Reset before rethrowing so the statement is not left part-way through a step.
            st.reset();
            throw;
        }
    }
    st.reset();
    return found;
}

// Rows read ahead are handed out for this long; a commit by another program is seen after it.
constexpr qint64 aheadMs = 20;
// Size of the first batch read ahead, and of any batch that does not continue a walk in the same
// direction.
constexpr int aheadFirst = 16;
// A long walk reads up to this many rows at a time, and no more values than aheadCells
// (a wide projection reads fewer rows).
constexpr int aheadMost = 16384;
// Rows per batch are capped at aheadCells divided by the projection width, clamped to 16..16384: 8
// columns allow 8192 rows, 2 columns allow 16384, and 10000 columns still allow 16.
constexpr int aheadCells = 65536;

} // namespace

Table::Table(Connection* conn, const QString& tableName, QObject* parent) : Dataset(conn, parent), tableName_(tableName)
{
    setObjectName(tableName);
}

QString Table::describe() const { return QStringLiteral("Tabelle „%1“").arg(tableName_); }

void Table::setTableName(const QString& n)
{
    // The table name can change only while the cursor is closed.
    if (isActive())
        throw Error(ErrorCode::General, QStringLiteral("Die Tabelle kann nicht gewechselt werden, solange sie geöffnet ist."));
    tableName_ = n;
}

void Table::setIndexName(const QString& name)
{
    if (name.isEmpty()) {
        // Clearing an order that is already empty returns before an open cursor is planned anew.
        if (indexName_.isEmpty() && indexFields_.isEmpty())
            return;
        indexName_.clear();
        indexFields_.clear();
    } else {
        const IndexDef* idx = conn_->findIndex(tableName_, name);
        if (!idx)
            throw Error(ErrorCode::General, QStringLiteral("Der Index „%1“ der Tabelle „%2“ existiert nicht.").arg(name, tableName_));
        // Callers set the index they need before each search: the same index keeps the
        // prepared key search and the rows read ahead.
        if (idx->name == indexName_ && idx->fields == indexFields_)
            return;
        // The index's own spelling of its name and fields is kept, not the caller's.
        indexName_ = idx->name;
        indexFields_ = idx->fields;
    }
    // An open cursor is planned anew: resolveOrder rebuilds the order columns and drops the cached
    // WHERE, the key statement and the rows read ahead, and takeKeys records the current row's
    // keys in the new order so the next step continues from this row.
    if (isActive()) {
        checkBrowseMode();
        resolveOrder();
        takeKeys();
    }
}

void Table::setIndexFieldNames(const QString& fields)
{
    // Naming the fields directly drops the index name; unlike setIndexName there is no early
    // return, so each call plans an open cursor anew.
    indexName_.clear();
    // "A; B" becomes {"A", "B"} after trimming; empty pieces are dropped.
    indexFields_ = fields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (auto& f : indexFields_)
        f = f.trimmed();
    if (isActive()) {
        checkBrowseMode();
        resolveOrder();
        takeKeys();
    }
}

void Table::resolveOrder()
{
    const TableDef& def = conn_->tableDef(tableName_);
    // The cached WHERE, the key statement and the rows read ahead all depend on the order.
    invalidatePlan();
    usedGrew_ = true; // the order's fields are read with every row
    orderCols_.clear();
    orderFieldIdx_.clear();
    for (const auto& f : indexFields_) {
        const ColumnDef* c = def.column(f);
        // Every order field must be a column of the table.
        if (!c)
            throw Error(ErrorCode::FieldMissing, QStringLiteral("In der Tabelle „%1“ fehlt die Spalte „%2“.").arg(def.name, f));
        orderCols_ << quoteIdentifier(c->name);
        // orderFieldIdx_ holds positions in fields_, parallel to orderCols_.
        orderFieldIdx_.push_back(findField(c->name)->index());
    }
    // With no order fields the walk is by rowid alone, which needs no index.
    if (orderCols_.isEmpty())
        return;
    // Walking an order without an index would sort the table at every step.
    bool covered = false;
    // An index covers the order when its leading fields are the order fields in the same order,
    // compared without case: order A;B is covered by index A;B;C but not by B;A or by A alone.
    for (const auto& idx : def.indexes) {
        if (idx.fields.size() < indexFields_.size())
            continue;
        bool match = true;
        for (int i = 0; i < indexFields_.size(); ++i)
            match = match && idx.fields[i].compare(indexFields_[i], Qt::CaseInsensitive) == 0;
        if (match) { covered = true; break; }
    }
    if (!covered) {
        QStringList names;
        for (const auto& f : indexFields_)
            names << def.column(f)->name;
        // The index is named from the table and the columns' stored spelling, e.g. "T__order_A_B";
        // IF NOT EXISTS lets every open issue the statement again.
        conn_->exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                        .arg(quoteIdentifier(def.name + QLatin1String("__order_") + names.join(QLatin1Char('_'))), quoteIdentifier(def.name), orderCols_.join(QLatin1Char(','))));
    }
}

void Table::valueOrigin(const Field& f, QString* table, QString* column, QString* keyField, QString* key) const
{
    *table = tableName_;
    // The definition's spelling of the table name is preferred when the connection knows the
    // table.
    if (conn_->hasTable(tableName_))
        *table = conn_->tableDef(tableName_).name;
    *column = f.name();
    *keyField = conn_->keyColumn(tableName_);
    key->clear();
    // The key value stays empty when the table has no key column, when the field asked about is
    // the key column itself, or when the key field holds a bad value.
    if (const Field* k = keyField->isEmpty() ? nullptr : findField(*keyField)) {
        if (k != &f && !k->isBad())
            *key = k->asString();
    }
}

QStringList Table::detailFieldNames() const
{
    // Master fields are matched against the leading index fields when the index has at least as
    // many: index {A, B, C} with two master fields gives {A, B}; otherwise the master field names
    // are used as they are.
    if (!indexFields_.isEmpty() && indexFields_.size() >= masterFields_.size())
        return indexFields_.mid(0, masterFields_.size());
    return masterFields_;
}

void Table::doOpen()
{
    const TableDef& def = conn_->tableDef(tableName_);
    buildDataFields(def.columns);
    rowidColumn_ = -1;
    QStringList cols;
    // When several columns are AutoInc, the last one is taken as the column that mirrors rowid.
    for (size_t i = 0; i < def.columns.size(); ++i) {
        cols << quoteIdentifier(def.columns[i].name);
        if (def.columns[i].type == FieldType::AutoInc)
            rowidColumn_ = int(i);
    }
    // rowid comes first, so column i of the table is result column i + 1 in readRest and readRow.
    selectList_ = QLatin1String("rowid, ") + cols.join(QLatin1String(", "));
    // The slot is compared with readVersion_ to tell whether the table changed since the current
    // row was read.
    versionSlot_ = conn_->versionCounter(tableName_);
    resolveOrder();
    setState(DatasetState::Browse);
    lastMasterValues_ = masterValues();
    // An empty snapshot of the master's values means there is no master row, and whereSql then
    // matches nothing.
    masterValid_ = !lastMasterValues_.isEmpty();
    first();
}

void Table::doClose()
{
    // Prepared statements embed the table name and the current plan, so closing discards them.
    invalidatePlan();
    rowid_ = -1;
    keys_.clear();
    keysFrom_ = KeysFrom::Taken;
    updates_.clear();
    inserts_[0].reset();
    inserts_[1].reset();
}

void Table::invalidatePlan()
{
    whereValid_ = false;
    keyStmt_.reset();
    keyStmtCount_ = -1;
    dropAhead();
}

const QString& Table::where(QVariantList* binds)
{
    // The filter and the master's values make the WHERE; both change rarely.
    if (!whereValid_ || whereKey_.filtered != filtered_ || whereKey_.filter != filterExpr_.get()
        || whereKey_.columnFilter != columnFilter_.get() || whereKey_.masterValid != masterValid_ || whereKey_.masterFields != masterFields_
        || whereKey_.masterValues != lastMasterValues_ || whereKey_.masterActive != masterActive()) {
        whereBinds_.clear();
        whereText_ = whereSql(&whereBinds_);
        whereKey_ = {filtered_, filterExpr_.get(), columnFilter_.get(), masterValid_, masterActive(), masterFields_, lastMasterValues_};
        whereValid_ = true;
        // The key statement embeds the WHERE text, so it is rebuilt together with it.
        keyStmt_.reset();
        keyStmtCount_ = -1;
    }
    // A null pointer is allowed for callers that bind whereBinds_ themselves.
    if (binds)
        binds->append(whereBinds_);
    return whereText_;
}

const std::vector<int>& Table::projection()
{
    // Recomputed only after usedGrew_ signals that a field or an order field came into use.
    if (usedGrew_) {
        // Rows read in the old projection go first.
        dropAhead();
        usedGrew_ = false;
        // The projection is the union of the order fields and the used fields, in field order:
        // with 5 fields, used {1} and order {3}, projection_ is {1, 3}, unprojected_ is {0, 2, 4},
        // packedColumn_ is {-1, 0, -1, 1, -1} and the SQL is "rowid, f1, f3".
        std::vector<char> want(size_t(dataFieldCount_), 0);
        for (int i : orderFieldIdx_)
            want[size_t(i)] = 1;
        for (int i = 0; i < dataFieldCount_; ++i)
            want[size_t(i)] = want[size_t(i)] || used_[size_t(i)];
        projection_.clear();
        unprojected_.clear();
        packedColumn_.assign(size_t(dataFieldCount_), -1);
        QStringList cols{QStringLiteral("rowid")};
        for (int i = 0; i < dataFieldCount_; ++i) {
            if (!want[size_t(i)]) {
                unprojected_.push_back(i);
                continue;
            }
            packedColumn_[size_t(i)] = int(projection_.size());
            projection_.push_back(i);
            cols << quoteIdentifier(fields_[size_t(i)]->name());
        }
        projectionSql_ = cols.join(QLatin1String(", "));
        // packedStates_ is the state pattern every row placed from the read-ahead buffer starts
        // with.
        packedStates_.assign(size_t(dataFieldCount_), Unread);
        for (int i : projection_)
            packedStates_[size_t(i)] = Packed;
        // The key statement's text contains projectionSql_, so it must be prepared again.
        keyStmt_.reset();
        keyStmtCount_ = -1;
    }
    return projection_;
}

void Table::readProjected(Statement& st)
{
    // Convert first: a stored value that cannot be read leaves the cursor where it was.
    const auto& proj = projection_;
    // Result column 0 is rowid, so projection entry k is read from column k + 1.
    scratch_.resize(proj.size());
    for (size_t k = 0; k < proj.size(); ++k)
        scratch_[k] = st.fieldValueOrMark(int(k) + 1, fields_[size_t(proj[k])]->type());
    placeRow(st.int64(0), scratch_.data());
}

void Table::placeRow(qint64 rowid, QVariant* values)
{
    // VALUES holds the fields of the projection; the others are read when first used.
    rowid_ = rowid;
    // Fields outside the projection still hold the previous row's values; marking them Unread
    // makes readRest fetch them for this row.
    for (int i : unprojected_) {
        if (unread_[size_t(i)] != Unread) {
            buffer_[size_t(i)] = QVariant();
            unread_[size_t(i)] = Unread;
        }
    }
    for (size_t k = 0; k < projection_.size(); ++k) {
        buffer_[size_t(projection_[k])] = std::move(values[k]);
        unread_[size_t(projection_[k])] = Read;
    }
    // The rowid mirror column is filled from rowid without a read when it lies outside the
    // projection.
    if (rowidColumn_ >= 0 && unread_[size_t(rowidColumn_)] != Read) {
        buffer_[size_t(rowidColumn_)] = int(rowid_);
        unread_[size_t(rowidColumn_)] = Read;
    }
    derivedDirty_ = true;
    readVersion_ = *versionSlot_;
    // The keys are taken from the buffer only when keys() next asks for them.
    keysFrom_ = KeysFrom::Buffer;
}

void Table::placePacked(size_t r)
{
    // The values stay as read; a field is converted when it is used. In a walk the
    // states are those of the row before, which needs no look at the fields.
    packedRow_ = ahead_.cells.data() + r * ahead_.cols;
    packedBytes_ = ahead_.bytes.data();
    const size_t n = unread_.size();
    // Fast path for a walk: when the states already equal the packed pattern, nothing needs
    // resetting.
    if (std::memcmp(unread_.data(), packedStates_.data(), n) != 0) {
        for (int i : unprojected_)
            if (unread_[size_t(i)] != Unread)
                buffer_[size_t(i)] = QVariant();
        // Projected fields become Packed, so their buffer values are not consulted until unpack
        // converts them.
        std::memcpy(unread_.data(), packedStates_.data(), n);
    }
    rowid_ = ahead_.rowids[r];
    derivedDirty_ = true;
    readVersion_ = *versionSlot_;
    keysFrom_ = KeysFrom::PackedRow;
}

void Table::readField(int index)
{
    // A packed field is converted alone; an Unread field triggers one query that fetches every
    // unread field of the row.
    if (unread_[size_t(index)] == Packed)
        unpack(index);
    else
        readRest();
}

void Table::unpack(int index)
{
    const size_t i = size_t(index);
    // Text cells point into the shared byte buffer, which is why packedBytes_ is passed along.
    buffer_[i] = Statement::fieldValue(packedRow_[packedColumn_[i]], fields_[i]->type(), packedBytes_);
    unread_[i] = Read;
    if (isBadStored(buffer_[i])) [[unlikely]]
        completeMark(*fields_[i], buffer_[i]);
    // While editing, the saved copy of a still-packed field gets the same value so that doPost
    // compares against the value as stored.
    if (isEditing() && savedUnread_.size() > i && savedUnread_[i] == Packed) {
        saved_[i] = buffer_[i];
        savedUnread_[i] = Read;
    }
}

void Table::unpackAll()
{
    if (!packedRow_)
        return;
    // The keys are copied out of the packed row while its cells still exist.
    if (keysFrom_ == KeysFrom::PackedRow)
        keys();
    const bool editing = isEditing() && savedUnread_.size() == unread_.size();
    for (int i = 0; i < dataFieldCount_; ++i) {
        if (unread_[size_t(i)] == Packed)
            unpack(i);
        // An edit's saved row may still hold packed fields the edit wrote over.
        if (editing && savedUnread_[size_t(i)] == Packed) {
            saved_[size_t(i)] = Statement::fieldValue(packedRow_[packedColumn_[size_t(i)]], fields_[size_t(i)]->type(), packedBytes_);
            if (isBadStored(saved_[size_t(i)]))
                completeMark(*fields_[size_t(i)], saved_[size_t(i)]);
            savedUnread_[size_t(i)] = Read;
        }
    }
    // After this no field refers to the read-ahead buffers, so they may be cleared.
    packedRow_ = nullptr;
}

void Table::dropAhead()
{
    // packedRow_ points into ahead_.cells and ahead_.bytes, so every remaining packed field is
    // converted before they are cleared. ahead_.size is kept so that step can tell a walk in
    // progress.
    unpackAll();
    ahead_.rowids.clear();
    ahead_.cells.clear();
    ahead_.bytes.clear();
    ahead_.next = 0;
}

void Table::readRest()
{
    // With no current row every field counts as read and the buffer is left as it is.
    if (rowid_ < 0) {
        std::fill(unread_.begin(), unread_.end(), Read);
        return;
    }
    // All columns are selected, but only fields still Unread take the values.
    Statement& st = conn_->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(selectList_, quoteIdentifier(tableName_)));
    st.bindInt64(1, rowid_);
    const bool found = st.step();
    std::vector<QVariant> vals(static_cast<size_t>(dataFieldCount_));
    for (int i = 0; i < dataFieldCount_; ++i) {
        if (unread_[size_t(i)] != Unread)
            continue;
        const FieldType t = fields_[size_t(i)]->type();
        // A row deleted meanwhile reads as empty.
        vals[size_t(i)] = found ? st.fieldValueOrMark(i + 1, t)
                                : (t == FieldType::String || t == FieldType::Memo) ? QVariant(QString()) : QVariant();
    }
    // The statement is reset before the buffer is written.
    st.reset();
    // During an edit, fields fetched now also go into the saved copy, so a post sees them as
    // unchanged.
    const bool editing = state_ == DatasetState::Edit && saved_.size() == buffer_.size() && savedUnread_.size() == unread_.size();
    for (int i = 0; i < dataFieldCount_; ++i) {
        if (unread_[size_t(i)] != Unread)
            continue;
        buffer_[size_t(i)] = vals[size_t(i)];
        if (editing && savedUnread_[size_t(i)] == Unread) {
            saved_[size_t(i)] = vals[size_t(i)];
            savedUnread_[size_t(i)] = Read;
        }
        unread_[size_t(i)] = Read;
    }
    derivedDirty_ = true;
}

QString Table::selectList() const { return selectList_; }

QString Table::whereSql(QVariantList* binds, bool withColumnFilter) const
{
    QStringList conds;
    const TableDef& def = conn_->tableDef(tableName_);
    // Filter field names resolve to the quoted stored column and its type; an unknown name throws.
    const FilterExpr::Resolver column = [&](const QString& name) {
        const ColumnDef* c = def.column(name);
        if (!c)
            throw Error(ErrorCode::FieldMissing, QStringLiteral("Filter: In der Tabelle „%1“ fehlt die Spalte „%2“.").arg(def.name, name));
        return FilterExpr::Column{quoteIdentifier(c->name), c->type};
    };
    if (filtered_ && filterExpr_)
        conds << filterExpr_->toSql(column, binds);
    // withColumnFilter lets a caller leave the column filter out of the condition.
    if (columnFilter_ && withColumnFilter)
        conds << columnFilter_->toSql(column, binds);
    if (masterActive()) {
        if (!masterValid_) {
            // A master link without a valid master row matches nothing.
            conds << QStringLiteral("0");
        } else {
            const QStringList detail = detailFieldNames();
            // Detail fields and master values are paired up to the shorter of the two lists, each
            // value converted to its column's type.
            for (int i = 0; i < detail.size() && i < lastMasterValues_.size(); ++i) {
                const ColumnDef* c = def.column(detail[i]);
                if (!c)
                    throw Error(ErrorCode::FieldMissing, QStringLiteral("In der Tabelle „%1“ fehlt die Spalte „%2“.").arg(def.name, detail[i]));
                conds << quoteIdentifier(c->name) + QLatin1String(" = ?");
                binds->append(normalizeValue(c->type, lastMasterValues_[i]));
            }
        }
    }
    // With no conditions the WHERE is "1", so callers can always append " AND ...".
    return conds.isEmpty() ? QStringLiteral("1") : conds.join(QLatin1String(" AND "));
}

QString Table::orderSql(bool descending) const
{
    QStringList parts;
    const QString dir = descending ? QStringLiteral(" DESC") : QString();
    for (const auto& c : orderCols_)
        parts << c + dir;
    // rowid as the last key makes the order total, so every keyset step has exactly one next row;
    // e.g. order {A, B} descending gives "A DESC, B DESC, rowid DESC".
    parts << QLatin1String("rowid") + dir;
    return parts.join(QLatin1String(", "));
}

bool Table::readCurrent(Statement& st)
{
    readProjected(st);
    return true;
}

void Table::takeKeys()
{
    keysFrom_ = KeysFrom::Taken;
    keyBytes_.clear();
    keys_.resize(orderFieldIdx_.size());
    for (size_t k = 0; k < orderFieldIdx_.size(); ++k) {
        const size_t idx = size_t(orderFieldIdx_[k]);
        // An order field never read is fetched before its key is taken.
        if (unread_[idx] == Unread)
            readRest();
        if (unread_[idx] == Packed)
            keyFromPacked(k);
        else
            keys_[k] = Statement::storedOf(buffer_[idx], &keyBytes_);
    }
}

void Table::keyFromPacked(size_t k)
{
    // Text cells hold an offset into packedBytes_.
    const StoredValue& c = packedRow_[packedColumn_[size_t(orderFieldIdx_[k])]];
    keys_[k] = c;
    if (c.kind == StoredValue::Text) {
        // The offset is moved into keyBytes_ so the key survives dropAhead: a 5-byte text at
        // packed offset 100, with 3 bytes already in keyBytes_, gets offset 3 and its 5 bytes are
        // appended.
        keys_[k].i = qint64(keyBytes_.size());
        keyBytes_.append(packedBytes_ + c.i, size_t(c.size));
    }
}

const std::vector<StoredValue>& Table::keys()
{
    // The row's keys as read, whatever an edit wrote into its fields since.
    if (keysFrom_ == KeysFrom::PackedRow) {
        // PackedRow copies the keys from the packed cells, Buffer takes them from the field
        // values, and Taken returns the keys kept.
        keysFrom_ = KeysFrom::Taken;
        keyBytes_.clear();
        keys_.resize(orderFieldIdx_.size());
        for (size_t k = 0; k < orderFieldIdx_.size(); ++k)
            keyFromPacked(k);
    } else if (keysFrom_ == KeysFrom::Buffer) {
        takeKeys();
    }
    return keys_;
}

bool Table::seek(const QString& extraWhere, const QVariantList& extraBinds, bool descending)
{
    // Dropping the read-ahead rows and resetting its size makes the next step start again with a
    // first-sized batch.
    dropAhead();
    ahead_.size = 0;
    // projection() must run first because projectionSql_ comes from it.
    projection();
    QVariantList binds;
    QString w = where(&binds);
    // The extra condition's binds follow the WHERE binds, matching the order in which they are
    // bound below.
    if (!extraWhere.isEmpty())
        w += QLatin1String(" AND ") + extraWhere;
    // With descending set, LIMIT 1 yields the last row in order instead of the first.
    Statement& st = conn_->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4 LIMIT 1")
                                       .arg(projectionSql_, quoteIdentifier(tableName_), w, orderSql(descending)));
    int i = 1;
    for (const auto& b : binds)
        st.bind(i++, b);
    for (const auto& b : extraBinds)
        st.bind(i++, b);
    return readFound(st, [&] { readCurrent(st); });
}

bool Table::seekFrom(bool forward)
{
    // A single-row read-ahead places the row after (or before) the current one in order.
    return readAhead(forward, 1) && takeAhead(forward);
}

bool Table::readAhead(bool forward, int limit)
{
    // dropAhead runs unpackAll, which copies the current keys out of the packed row before the
    // buffers go, so keys() below still has them.
    dropAhead();
    const auto& proj = projection();
    const std::vector<StoredValue>& key = keys();
    ahead_.cols = proj.size();
    ahead_.forward = forward;
    ahead_.size = limit;
    QVariantList whereBinds;
    const QString w = where(&whereBinds);
    std::vector<FieldType> types;
    for (int i : proj)
        types.push_back(fields_[size_t(i)]->type());
    StoredValue rowid;
    rowid.kind = StoredValue::Int;
    // The current rowid is bound like a key value, as the last mark.
    rowid.i = rowid_;
    // One level of the keyset walk: rows after the current one that match EXTRA, whose
    // marks take the values B (texts in keyBytes_).
    auto level = [&](const QString& extra, const std::vector<StoredValue>& b, bool descending) {
        Statement& st = conn_->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 AND %4 ORDER BY %5 LIMIT ?")
                                           .arg(projectionSql_, quoteIdentifier(tableName_), w, extra, orderSql(descending)));
        int i = 1;
        for (const auto& v : whereBinds)
            st.bind(i++, v);
        // Text keys are bound from their offsets in keyBytes_.
        for (const auto& v : b)
            st.bind(i++, v, keyBytes_.data());
        // LIMIT asks only for the rows the batch still lacks: with limit 16 and 5 rows from the
        // first level, the second level asks for 11.
        st.bindInt64(i, limit - qint64(ahead_.rowids.size()));
        try {
            while (st.step()) {
                ahead_.rowids.push_back(st.int64(0));
                for (size_t k = 0; k < types.size(); ++k)
                    ahead_.cells.push_back(st.stored(int(k) + 1, types[k], &ahead_.bytes));
            }
        } catch (...) {
            st.reset();
            dropAhead();
            throw;
        }
        st.reset();
        // A full batch tells the caller to skip the remaining levels.
        return int(ahead_.rowids.size()) >= limit;
    };
    // A NULL key goes to the general path because "=" and ">" never match NULL in SQLite.
    bool anyNull = false;
    for (const auto& v : key)
        anyNull = anyNull || v.kind == StoredValue::Null;
    if (forward && !anyNull) {
        // Keyset step in two index seeks: the rest of the run of equal keys (by rowid),
        // then the greater keys. One row-value comparison over keys and rowid would
        // make SQLite rescan the run of equal keys at every step.
        if (orderCols_.isEmpty()) {
            // With no order fields the order is rowid alone.
            level(QStringLiteral("rowid > ?"), {rowid}, false);
        } else {
            QStringList eq, marks;
            for (int i = 0; i < orderCols_.size(); ++i) {
                eq << orderCols_[i] + QLatin1String(" = ?");
                marks << QStringLiteral("?");
            }
            std::vector<StoredValue> withRowid = key;
            withRowid.push_back(rowid);
            if (!level(eq.join(QLatin1String(" AND ")) + QLatin1String(" AND rowid > ?"), withRowid, false)) {
                // One order column uses a plain comparison; several use SQLite's row-value
                // comparison "(A,B) > (?,?)".
                const QString greater = orderCols_.size() == 1
                    ? orderCols_[0] + QLatin1String(" > ?")
                    : QStringLiteral("(%1) > (%2)").arg(orderCols_.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
                level(greater, key, false);
            }
        }
    } else {
        // Empty keys sort first; walk the levels of equal prefixes from the longest.
        const int n = int(orderCols_.size());
        // Levels from j = n down to 0: the first j keys fixed with IS, then the next key moved on.
        // Forward with keys (x, NULL): "A IS x AND B IS NULL AND rowid > r", then "A IS x AND B IS
        // NOT NULL", then "A > x". Backward uses "rowid < r" and "(col < ? OR col IS NULL)" in
        // descending order, and skips a level whose key is NULL since nothing sorts before NULL.
        for (int j = n; j >= 0; --j) {
            QStringList conds;
            std::vector<StoredValue> b;
            for (int k = 0; k < j; ++k) {
                conds << orderCols_[k] + QLatin1String(" IS ?");
                b.push_back(key[size_t(k)]);
            }
            if (j == n) {
                conds << (forward ? QStringLiteral("rowid > ?") : QStringLiteral("rowid < ?"));
                b.push_back(rowid);
            } else {
                const StoredValue& c = key[size_t(j)];
                const bool cNull = c.kind == StoredValue::Null;
                if (forward) {
                    if (cNull) conds << orderCols_[j] + QLatin1String(" IS NOT NULL");
                    else { conds << orderCols_[j] + QLatin1String(" > ?"); b.push_back(c); }
                } else {
                    if (cNull) continue;
                    conds << QStringLiteral("(%1 < ? OR %1 IS NULL)").arg(orderCols_[j]);
                    b.push_back(c);
                }
            }
            if (level(conds.join(QLatin1String(" AND ")), b, !forward))
                break;
        }
    }
    // The change stamp and the time of the read let takeAhead judge whether the batch is still
    // current.
    ahead_.stamp = conn_->quickStamp();
    ahead_.readAt = coarseMs();
    return !ahead_.rowids.empty();
}

bool Table::takeAhead(bool forward)
{
    // Nothing left in the batch, or a batch for the other direction: the caller has to read anew.
    if (ahead_.next >= ahead_.rowids.size() || ahead_.forward != forward)
        return false;
    // Stale after any change but this cursor's own posts, after a while, and when a
    // field not read ahead came into use.
    bool changed = usedGrew_ || !(conn_->quickStamp() == ahead_.stamp);
    if (!changed && coarseMs() - ahead_.readAt > aheadMs) {
        // A while on: look for commits by others (a short read transaction); without
        // any, the rows read stay good for another while.
        conn_->seeOthersCommits();
        changed = !(conn_->quickStamp() == ahead_.stamp);
        ahead_.readAt = coarseMs();
    }
    if (changed) {
        // After a change the next read starts small again: the next change may follow soon.
        ahead_.size = 0;
        dropAhead();
        return false;
    }
    placePacked(ahead_.next++);
    return true;
}

void Table::positionEmpty()
{
    dropAhead();
    rowid_ = -1;
    keys_.clear();
    keysFrom_ = KeysFrom::Taken;
    clearBuffer();
    // An empty position has both bof and eof set.
    eof_ = bof_ = true;
}

void Table::first() { seekEnd(false); }

void Table::last() { seekEnd(true); }

void Table::seekEnd(bool atLast)
{
    if (!isActive())
        throw Error(ErrorCode::Inactive, QStringLiteral("Die Tabelle „%1“ ist nicht geöffnet.").arg(tableName_));
    checkBrowseMode();
    // first sets bof and last sets eof; finding no row leaves the cursor empty.
    if (seek({}, {}, atLast)) {
        bof_ = !atLast;
        eof_ = atLast;
    } else {
        positionEmpty();
    }
    scrolledTo();
}

void Table::next() { step(true); }

void Table::prior() { step(false); }

// One row on in the index order; at the end the cursor stays and eof (bof) is set.
void Table::step(bool forward)
{
    if (!isActive())
        throw Error(ErrorCode::Inactive, QStringLiteral("Die Tabelle „%1“ ist nicht geöffnet.").arg(tableName_));
    checkBrowseMode();
    // Without a current row, a forward step acts like first and a backward step like last.
    if (rowid_ < 0) {
        seekEnd(!forward);
        return;
    }
    bool moved = takeAhead(forward);
    if (!moved) {
        // A walk that used up its rows reads more at a time.
        const bool walking = ahead_.forward == forward && ahead_.size > 0;
        const int most = std::clamp(aheadCells / std::max(1, int(projection_.size())), aheadFirst, aheadMost);
        // Each batch of a walk is four times the last, up to the cap: with 8 projected columns,
        // 16, 64, 256, 1024, 4096, then 8192 from then on.
        const int n = walking ? std::min(ahead_.size * 4, most) : aheadFirst;
        moved = readAhead(forward, n) && takeAhead(forward);
    }
    if (moved) {
        bof_ = eof_ = false;
        scrolledTo();
    } else if (forward) {
        eof_ = true;
    } else {
        bof_ = true;
    }
}

int Table::recordCount()
{
    if (!isActive())
        return 0;
    QVariantList binds;
    // Counted anew on each call, with the same WHERE the cursor walks, column filter included.
    const QString where = whereSql(&binds);
    Statement& st = conn_->prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(quoteIdentifier(tableName_), where));
    int i = 1;
    for (const auto& b : binds)
        st.bind(i++, b);
    st.step();
    const int n = int(st.int64(0));
    st.reset();
    return n;
}

bool Table::fetchRowId(qint64 rowid, bool inFilter)
{
    dropAhead();
    ahead_.size = 0;
    projection();
    QVariantList binds;
    // With inFilter the row must also match the filter and the master; the WHERE binds follow
    // rowid, from mark 2 on.
    const QString sql = inFilter ? QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ? AND %3").arg(projectionSql_, quoteIdentifier(tableName_), where(&binds))
                                 : QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(projectionSql_, quoteIdentifier(tableName_));
    Statement& st = conn_->prepare(sql);
    st.bindInt64(1, rowid);
    int i = 2;
    for (const auto& b : binds)
        st.bind(i++, b);
    // When the row is gone or filtered out, nothing is placed and the cursor keeps its values.
    return readFound(st, [&] { readCurrent(st); });
}

void Table::refresh()
{
    if (!isActive())
        return;
    checkBrowseMode();
    // Commits by other programs become visible before the reread.
    conn_->noticeOthersCommits();
    // Fallback chain: the current row; else the next row after its keys; else the last row; else
    // empty.
    if (rowid_ >= 0 && fetchRowId(rowid_)) {
        eof_ = bof_ = false;
    } else if (rowid_ >= 0 && seekFrom(true)) {
        eof_ = bof_ = false;
    } else if (seek({}, {}, true)) {
        eof_ = bof_ = false;
    } else {
        positionEmpty();
    }
    emitContent();
    notifyDataChanged();
}

void Table::rereadRow()
{
    // By rowid alone: the row as stored now, also where a change took it out of the filter.
    // A row deleted meanwhile stays as read until the cursor moves (an edit of it refuses).
    readVersion_ = *versionSlot_;
    if (rowid_ >= 0)
        fetchRowId(rowid_, false);
}

void Table::othersCommitted()
{
    // The current row as stored now; a row gone meanwhile stays shown until the cursor moves,
    // so that a walk in progress goes on from where it was.
    if (rowid_ >= 0 && fetchRowId(rowid_)) {
        emitContent();
        notifyDataChanged();
    }
}

bool Table::gotoBookmark(qint64 b)
{
    if (!isActive() || b < 0)
        return false;
    checkBrowseMode();
    // A bookmark is a rowid, and it must still match the filter.
    if (!fetchRowId(b))
        return false;
    eof_ = bof_ = false;
    scrolledTo();
    return true;
}

void Table::edit()
{
    // Another cursor or another program may have changed the row since it was read: work on
    // the stored row.
    if (!isEditing() && isActive() && rowid_ >= 0)
        conn_->noticeOthersCommitsBeforeEdit();
    // The version differs when notifyChanged counted a change to this table since the row was
    // read.
    if (!isEditing() && isActive() && rowid_ >= 0 && readVersion_ != *versionSlot_) {
        // A miss counts as a deletion only when no master link or row filter could have taken the
        // row out of view.
        if (!fetchRowId(rowid_) && !(masterActive() || rowFilterActive()))
            throw Error(ErrorCode::General, QStringLiteral("Der Datensatz wurde inzwischen gelöscht."));
    }
    Dataset::edit();
}

bool Table::findKey(const QVariantList& values)
{
    if (!isActive())
        throw Error(ErrorCode::Inactive, QStringLiteral("Die Tabelle „%1“ ist nicht geöffnet.").arg(tableName_));
    if (orderCols_.isEmpty())
        throw Error(ErrorCode::General, QStringLiteral("Für die Schlüsselsuche in „%1“ ist kein Index gesetzt.").arg(tableName_));
    checkBrowseMode();
    // Fewer values than order fields search on the leading fields only; extra values are ignored.
    const int n = std::min(int(values.size()), int(orderCols_.size()));
    // Key searches come in long runs: the statement stays prepared for the cursor.
    projection();
    // where() may reset keyStmt_, so it runs before the check below.
    const QString& w = where(nullptr);
    // Rebuilt when the number of key fields changes or when the WHERE or projection reset it.
    if (!keyStmt_ || keyStmtCount_ != n) {
        QStringList conds{w};
        for (int i = 0; i < n; ++i)
            conds << orderCols_[i] + QLatin1String(" = ?");
        keyStmt_ = std::make_unique<Statement>(*conn_, QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4 LIMIT 1")
                                                            .arg(projectionSql_, quoteIdentifier(tableName_),
                                                                 conds.join(QLatin1String(" AND ")), orderSql(false)));
        keyStmtCount_ = n;
    }
    Statement& st = *keyStmt_;
    int b = 1;
    // The cached WHERE binds are bound directly, since where() was called without a list.
    for (const auto& v : whereBinds_)
        st.bind(b++, v);
    for (int i = 0; i < n; ++i)
        st.bind(b++, normalizeValue(fields_[size_t(orderFieldIdx_[size_t(i)])]->type(), values[i]));
    const bool found = st.step();
    if (found) {
        try {
            // Only a found row drops the read-ahead rows; a miss leaves the cursor and its batch
            // untouched.
            dropAhead();
            ahead_.size = 0;
            readCurrent(st);
        } catch (...) {
            st.reset();
            throw;
        }
    }
    st.reset();
    if (!found)
        return false;
    eof_ = bof_ = false;
    scrolledTo();
    return true;
}

void Table::findNearest(const QVariantList& values)
{
    checkBrowseMode();
    QStringList lhs, marks;
    QVariantList b;
    for (int i = 0; i < values.size() && i < orderCols_.size(); ++i) {
        lhs << orderCols_[i];
        marks << QStringLiteral("?");
        b << normalizeValue(fields_[orderFieldIdx_[i]]->type(), values[i]);
    }
    // Selects the first row whose keys are at or after the values in row-value order; with no
    // values it is the first row.
    const QString cond = lhs.isEmpty() ? QString() : QStringLiteral("(%1) >= (%2)").arg(lhs.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    // When no row reaches the values, the last row is taken.
    if (seek(cond, b, false) || seek({}, {}, true)) {
        eof_ = bof_ = false;
        scrolledTo();
    }
}

bool Table::locate(const QStringList& fieldsIn, const QVariantList& values, LocateOptions o)
{
    if (!isActive())
        throw Error(ErrorCode::Inactive, QStringLiteral("Die Tabelle „%1“ ist nicht geöffnet.").arg(tableName_));
    checkBrowseMode();
    QStringList conds;
    QVariantList b;
    for (int i = 0; i < fieldsIn.size() && i < values.size(); ++i) {
        Field& f = fieldByName(fieldsIn[i]);
        const QString col = quoteIdentifier(f.name());
        const bool text = f.type() == FieldType::String || f.type() == FieldType::Memo;
        if (text && o.partialKey) {
            const QString v = values[i].toString();
            // A partial key compares the leading characters, as many as the searched text has:
            // "Mü" compares substr(col,1,2).
            conds << (o.caseInsensitive ? QStringLiteral("lower(substr(%1,1,%2)) = lower(?)") : QStringLiteral("substr(%1,1,%2) = ?")).arg(col).arg(v.size());
            b << v;
        } else if (text && o.caseInsensitive) {
            conds << QStringLiteral("lower(%1) = lower(?)").arg(col);
            b << values[i].toString();
        } else {
            const QVariant v = normalizeValue(f.type(), values[i]);
            // An empty non-text value is matched with IS NULL and binds nothing; text fields
            // always compare with "=".
            conds << (v.isNull() && !text ? col + QLatin1String(" IS NULL") : col + QLatin1String(" = ?"));
            if (!(v.isNull() && !text))
                b << v;
        }
    }
    // The search runs in index order from the start, so the first matching row in that order is
    // found.
    if (!seek(conds.join(QLatin1String(" AND ")), b, false))
        return false;
    eof_ = bof_ = false;
    scrolledTo();
    return true;
}

void Table::doPost(bool inserting)
{
    // An insert always retakes its keys; an update keeps them unless it wrote an order field.
    bool keysKept = !inserting;
    if (inserting) {
        dropAhead();
        // Every column but a counter left empty, which the table assigns; the statement
        // for that set of columns stays prepared (imports append row after row).
        bool counterSet = true;
        // Any AutoInc field left null or invalid switches to the statement that leaves the counter
        // columns out.
        for (int i = 0; i < dataFieldCount_; ++i)
            if (fields_[i]->type() == FieldType::AutoInc && (buffer_[i].isNull() || !buffer_[i].isValid()))
                counterSet = false;
        // Slot 1 holds the statement with every column, slot 0 the one without AutoInc columns.
        std::unique_ptr<Statement>& st = inserts_[counterSet ? 1 : 0];
        if (!st) {
            QStringList cols, marks;
            for (int i = 0; i < dataFieldCount_; ++i) {
                if (!counterSet && fields_[i]->type() == FieldType::AutoInc)
                    continue;
                cols << quoteIdentifier(fields_[i]->name());
                marks << QStringLiteral("?");
            }
            st = std::make_unique<Statement>(*conn_, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(quoteIdentifier(tableName_), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        }
        st->reset();
        int n = 1;
        for (int i = 0; i < dataFieldCount_; ++i)
            if (counterSet || fields_[i]->type() != FieldType::AutoInc)
                st->bind(n++, buffer_[i]);
        st->run();
        // The new row's rowid is also written into the AutoInc mirror column.
        rowid_ = sqlite3_last_insert_rowid(conn_->handle());
        if (rowidColumn_ >= 0)
            buffer_[rowidColumn_] = int(rowid_);
    } else {
        quint64 mask = 0;
        std::vector<int> idx;
        const bool haveSaved = saved_.size() == buffer_.size() && savedUnread_.size() == unread_.size();
        for (int i = 0; i < dataFieldCount_; ++i) {
            // A field neither read nor written since the row was read is as stored; one
            // written without being read is written even when it was set to empty.
            if (unread_[i] != Read)
                continue;
            // A field is skipped only when both its value and its nullness match the saved copy.
            if (haveSaved && savedUnread_[i] == Read && saved_[i] == buffer_[i] && saved_[i].isNull() == buffer_[i].isNull())
                continue;
            idx.push_back(i);
            // Changed fields form a bit mask that keys the statement cache; only tables of up to
            // 64 fields are cached this way.
            if (i < 64)
                mask |= quint64(1) << i;
            // Writing an order field moves the row in the order, so its keys must be taken anew.
            keysKept = keysKept && std::find(orderFieldIdx_.begin(), orderFieldIdx_.end(), i) == orderFieldIdx_.end();
        }
        if (!idx.empty()) {
            // The statement for this set of changed fields stays prepared (walks change the
            // same fields row after row).
            Statement* st = nullptr;
            if (dataFieldCount_ <= 64) {
                for (auto& [m, s] : updates_)
                    if (m == mask)
                        st = s.get();
            }
            if (!st) {
                QStringList sets;
                for (int i : idx)
                    sets << quoteIdentifier(fields_[i]->name()) + QLatin1String(" = ?");
                auto made = std::make_unique<Statement>(*conn_, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(quoteIdentifier(tableName_), sets.join(QLatin1Char(','))));
                st = made.get();
                // The cache holds at most 32 statements and is cleared as a whole when full.
                if (updates_.size() >= 32)
                    updates_.clear();
                if (dataFieldCount_ <= 64)
                    updates_.emplace_back(mask, std::move(made));
                else
                    wideUpdate_ = std::move(made);
            }
            st->reset();
            // Checked before the UPDATE, whose own change moves the stamp.
            const bool aheadLive = ahead_.next < ahead_.rowids.size() && conn_->quickStamp() == ahead_.stamp;
            int n = 1;
            for (int i : idx)
                st->bind(n++, buffer_[i]);
            st->bindInt64(n, rowid_);
            st->run();
            // Rows read ahead stay good after a post of this row alone that kept its keys.
            const auto before = ahead_.stamp;
            const auto now = conn_->quickStamp();
            // Only this UPDATE may show in the stamp: one change more, plus one data version and
            // one commit when outside a transaction. The stamp then moves forward so takeAhead
            // does not see a change.
            const unsigned committed = conn_->inTransaction() ? 0 : 1;
            if (aheadLive && keysKept && now.changes == before.changes + 1 && now.dataVersion == before.dataVersion + committed
                && now.commits == before.commits + committed)
                ahead_.stamp = now;
            else
                dropAhead();
        }
    }
    conn_->notifyChanged(tableName_, versionSlot_);
    // The row now matches the stored version, so a later edit does not read it again.
    readVersion_ = *versionSlot_;
    derivedDirty_ = true;
    // Retaking the keys makes the next step continue from the row's new place in the order.
    if (!keysKept)
        takeKeys();
}

void Table::doDelete()
{
    Statement& st = conn_->prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoteIdentifier(tableName_)));
    st.bindInt64(1, rowid_);
    st.run();
    conn_->notifyChanged(tableName_);
    // Stay in order: the next row, else the one before, else empty.
    if (seekFrom(true)) {
        eof_ = bof_ = false;
    } else if (seekFrom(false)) {
        eof_ = true;
        bof_ = false;
    } else {
        positionEmpty();
    }
}

void Table::masterChanged()
{
    // The WHERE cache compares the master values, so the seek sees the new master row.
    if (seek({}, {}, false)) {
        bof_ = true;
        eof_ = false;
    } else {
        positionEmpty();
    }
    scrolledTo();
}

void Table::filterChanged()
{
    first();
}

std::vector<qint64> Table::rowIds(const QString& orderBy) const
{
    std::vector<qint64> out;
    if (!isActive())
        return out;
    QVariantList binds;
    const QString where = whereSql(&binds);
    // A caller's ORDER BY text is used as it stands instead of the index order.
    Statement st(*conn_, QStringLiteral("SELECT rowid FROM %1 WHERE %2 ORDER BY %3")
                             .arg(quoteIdentifier(tableName_), where, orderBy.isEmpty() ? orderSql(false) : orderBy));
    int i = 1;
    for (const auto& b : binds)
        st.bind(i++, b);
    while (st.step())
        out.push_back(st.int64(0));
    return out;
}

bool Table::readRow(qint64 rowid, std::vector<QVariant>* values) const
{
    Statement& st = conn_->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(selectList_, quoteIdentifier(tableName_)));
    st.bindInt64(1, rowid);
    if (!st.step()) {
        st.reset();
        return false;
    }
    // Value i is column i + 1 of selectList_; when the row is missing the vector is left as it
    // was.
    values->resize(dataFieldCount_);
    for (int i = 0; i < dataFieldCount_; ++i)
        (*values)[i] = st.fieldValueOrMark(i + 1, fields_[i]->type());
    st.reset();
    return true;
}

void Table::emptyTable()
{
    // A pending edit is cancelled before the rows go.
    if (isEditing())
        cancel();
    conn_->exec(QStringLiteral("DELETE FROM %1").arg(quoteIdentifier(tableName_)));
    conn_->notifyChanged(tableName_);
    if (isActive()) {
        // The cursor becomes empty with bof and eof set.
        positionEmpty();
        emitContent();
        scrolledTo();
    }
}

} // namespace db
