#include "connection.h"
#include "dataset.h"
#include "datasource.h"
#include "filter.h"

#include <sqlite3.h>

namespace db {

namespace {


} // namespace

Table::Table(Connection* conn, const QString& tableName, QObject* parent) : Dataset(conn, parent), tableName_(tableName)
{
    setObjectName(tableName);
}

void Table::setTableName(const QString& n)
{
    if (isActive())
        throw Error(ErrorCode::General, QStringLiteral("Die Tabelle kann nicht gewechselt werden, solange sie geöffnet ist."));
    tableName_ = n;
}

void Table::setIndexName(const QString& name)
{
    if (name.isEmpty()) {
        indexName_.clear();
        indexFields_.clear();
    } else {
        const IndexDef* idx = conn_->findIndex(tableName_, name);
        if (!idx)
            throw Error(ErrorCode::General, QStringLiteral("Der Index „%1“ der Tabelle „%2“ existiert nicht.").arg(name, tableName_));
        indexName_ = idx->name;
        indexFields_ = idx->fields;
    }
    if (isActive()) {
        checkBrowseMode();
        resolveOrder();
        takeKeys();
    }
}

void Table::setIndexFieldNames(const QString& fields)
{
    indexName_.clear();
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
    orderCols_.clear();
    orderFieldIdx_.clear();
    for (const auto& f : indexFields_) {
        const ColumnDef* c = def.column(f);
        if (!c)
            throw Error(ErrorCode::FieldMissing, QStringLiteral("In der Tabelle „%1“ fehlt die Spalte „%2“.").arg(def.name, f));
        orderCols_ << quoteIdentifier(c->name);
        orderFieldIdx_.push_back(findField(c->name)->index());
    }
    if (orderCols_.isEmpty())
        return;
    // Walking an order without an index would sort the table at every step.
    bool covered = false;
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
        conn_->exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                        .arg(quoteIdentifier(def.name + QLatin1String("__order_") + names.join(QLatin1Char('_'))), quoteIdentifier(def.name), orderCols_.join(QLatin1Char(','))));
    }
}

QStringList Table::detailFieldNames() const
{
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
    for (size_t i = 0; i < def.columns.size(); ++i) {
        cols << quoteIdentifier(def.columns[i].name);
        if (def.columns[i].type == FieldType::AutoInc)
            rowidColumn_ = int(i);
    }
    selectList_ = QLatin1String("rowid, ") + cols.join(QLatin1String(", "));
    resolveOrder();
    setState(DatasetState::Browse);
    lastMasterValues_ = masterValues();
    masterValid_ = !lastMasterValues_.isEmpty();
    first();
}

void Table::doClose()
{
    rowid_ = -1;
    keyValues_.clear();
}

QString Table::selectList() const { return selectList_; }

QString Table::whereSql(QVariantList* binds, bool withColumnFilter) const
{
    QStringList conds;
    const TableDef& def = conn_->tableDef(tableName_);
    const FilterExpr::Resolver column = [&](const QString& name) {
        const ColumnDef* c = def.column(name);
        if (!c)
            throw Error(ErrorCode::FieldMissing, QStringLiteral("Filter: In der Tabelle „%1“ fehlt die Spalte „%2“.").arg(def.name, name));
        return FilterExpr::Column{quoteIdentifier(c->name), c->type};
    };
    if (filtered_ && filterExpr_)
        conds << filterExpr_->toSql(column, binds);
    if (columnFilter_ && withColumnFilter)
        conds << columnFilter_->toSql(column, binds);
    if (masterActive()) {
        if (!masterValid_) {
            conds << QStringLiteral("0");
        } else {
            const QStringList detail = detailFieldNames();
            for (int i = 0; i < detail.size() && i < lastMasterValues_.size(); ++i) {
                const ColumnDef* c = def.column(detail[i]);
                if (!c)
                    throw Error(ErrorCode::FieldMissing, QStringLiteral("In der Tabelle „%1“ fehlt die Spalte „%2“.").arg(def.name, detail[i]));
                conds << quoteIdentifier(c->name) + QLatin1String(" = ?");
                binds->append(normalizeValue(c->type, lastMasterValues_[i]));
            }
        }
    }
    return conds.isEmpty() ? QStringLiteral("1") : conds.join(QLatin1String(" AND "));
}

QString Table::orderSql(bool descending) const
{
    QStringList parts;
    const QString dir = descending ? QStringLiteral(" DESC") : QString();
    for (const auto& c : orderCols_)
        parts << c + dir;
    parts << QLatin1String("rowid") + dir;
    return parts.join(QLatin1String(", "));
}

void Table::bindKeys(Statement& st, int from) const
{
    for (size_t i = 0; i < keyValues_.size(); ++i)
        st.bind(from + int(i), keyValues_[i]);
}

bool Table::readCurrent(Statement& st)
{
    std::vector<QVariant> vals(dataFieldCount_);
    for (int i = 0; i < dataFieldCount_; ++i)
        vals[i] = st.fieldValue(i + 1, fields_[i]->type());
    rowid_ = st.int64(0);
    loadRow(vals);
    readVersion_ = conn_->tableVersion(tableName_);
    takeKeys();
    return true;
}

void Table::takeKeys()
{
    keyValues_.clear();
    for (int idx : orderFieldIdx_)
        keyValues_.push_back(buffer_[idx]);
}

bool Table::seek(const QString& extraWhere, const QVariantList& extraBinds, bool descending)
{
    QVariantList binds;
    QString where = whereSql(&binds);
    if (!extraWhere.isEmpty())
        where += QLatin1String(" AND ") + extraWhere;
    Statement& st = conn_->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4 LIMIT 1")
                                       .arg(selectList_, quoteIdentifier(tableName_), where, orderSql(descending)));
    int i = 1;
    for (const auto& b : binds)
        st.bind(i++, b);
    for (const auto& b : extraBinds)
        st.bind(i++, b);
    const bool found = st.step();
    if (found)
        readCurrent(st);
    st.reset();
    return found;
}

bool Table::seekFrom(bool forward)
{
    bool anyNull = false;
    for (const auto& v : keyValues_)
        anyNull = anyNull || !v.isValid() || v.isNull();
    if (forward && !anyNull) {
        // Keyset step in two index seeks: the rest of the run of equal keys (by rowid),
        // then the first greater key. One row-value comparison over keys and rowid would
        // make SQLite rescan the run of equal keys at every step.
        if (orderCols_.isEmpty())
            return seek(QStringLiteral("rowid > ?"), QVariantList{rowid_}, false);
        QStringList eq, marks;
        QVariantList b;
        for (int i = 0; i < orderCols_.size(); ++i) {
            eq << orderCols_[i] + QLatin1String(" = ?");
            marks << QStringLiteral("?");
            b << keyValues_[i];
        }
        QVariantList withRowid = b;
        withRowid << rowid_;
        if (seek(eq.join(QLatin1String(" AND ")) + QLatin1String(" AND rowid > ?"), withRowid, false))
            return true;
        const QString greater = orderCols_.size() == 1
            ? orderCols_[0] + QLatin1String(" > ?")
            : QStringLiteral("(%1) > (%2)").arg(orderCols_.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        return seek(greater, b, false);
    }
    // Empty keys sort first; walk the levels of equal prefixes from the longest.
    const int n = int(orderCols_.size());
    for (int j = n; j >= 0; --j) {
        QStringList conds;
        QVariantList b;
        for (int k = 0; k < j; ++k) {
            conds << orderCols_[k] + QLatin1String(" IS ?");
            b << keyValues_[k];
        }
        if (j == n) {
            conds << (forward ? QStringLiteral("rowid > ?") : QStringLiteral("rowid < ?"));
            b << rowid_;
        } else {
            const QVariant& c = keyValues_[j];
            const bool cNull = !c.isValid() || c.isNull();
            if (forward) {
                if (cNull) conds << orderCols_[j] + QLatin1String(" IS NOT NULL");
                else { conds << orderCols_[j] + QLatin1String(" > ?"); b << c; }
            } else {
                if (cNull) continue;
                conds << QStringLiteral("(%1 < ? OR %1 IS NULL)").arg(orderCols_[j]);
                b << c;
            }
        }
        if (seek(conds.join(QLatin1String(" AND ")), b, !forward))
            return true;
    }
    return false;
}

void Table::positionEmpty()
{
    rowid_ = -1;
    keyValues_.clear();
    clearBuffer();
    eof_ = bof_ = true;
}

void Table::first() { seekEnd(false); }

void Table::last() { seekEnd(true); }

void Table::seekEnd(bool atLast)
{
    if (!isActive())
        throw Error(ErrorCode::Inactive, QStringLiteral("Die Tabelle „%1“ ist nicht geöffnet.").arg(tableName_));
    checkBrowseMode();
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
    if (rowid_ < 0) {
        seekEnd(!forward);
        return;
    }
    if (seekFrom(forward)) {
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

bool Table::fetchRowId(qint64 rowid)
{
    QVariantList binds;
    const QString where = whereSql(&binds);
    Statement& st = conn_->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ? AND %3").arg(selectList_, quoteIdentifier(tableName_), where));
    st.bindInt64(1, rowid);
    int i = 2;
    for (const auto& b : binds)
        st.bind(i++, b);
    const bool found = st.step();
    if (found)
        readCurrent(st);
    st.reset();
    return found;
}

void Table::refresh()
{
    if (!isActive())
        return;
    checkBrowseMode();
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

bool Table::gotoBookmark(qint64 b)
{
    if (!isActive() || b < 0)
        return false;
    checkBrowseMode();
    if (!fetchRowId(b))
        return false;
    eof_ = bof_ = false;
    scrolledTo();
    return true;
}

void Table::edit()
{
    // Another cursor may have changed the row since it was read: work on the stored row.
    if (!isEditing() && isActive() && rowid_ >= 0 && readVersion_ != conn_->tableVersion(tableName_)) {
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
    QStringList conds;
    QVariantList b;
    for (int i = 0; i < values.size() && i < orderCols_.size(); ++i) {
        conds << orderCols_[i] + QLatin1String(" = ?");
        b << normalizeValue(fields_[orderFieldIdx_[i]]->type(), values[i]);
    }
    if (!seek(conds.join(QLatin1String(" AND ")), b, false))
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
    const QString cond = lhs.isEmpty() ? QString() : QStringLiteral("(%1) >= (%2)").arg(lhs.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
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
            conds << (o.caseInsensitive ? QStringLiteral("lower(substr(%1,1,%2)) = lower(?)") : QStringLiteral("substr(%1,1,%2) = ?")).arg(col).arg(v.size());
            b << v;
        } else if (text && o.caseInsensitive) {
            conds << QStringLiteral("lower(%1) = lower(?)").arg(col);
            b << values[i].toString();
        } else {
            const QVariant v = normalizeValue(f.type(), values[i]);
            conds << (v.isNull() && !text ? col + QLatin1String(" IS NULL") : col + QLatin1String(" = ?"));
            if (!(v.isNull() && !text))
                b << v;
        }
    }
    if (!seek(conds.join(QLatin1String(" AND ")), b, false))
        return false;
    eof_ = bof_ = false;
    scrolledTo();
    return true;
}

void Table::doPost(bool inserting)
{
    const QString t = quoteIdentifier(tableName_);
    if (inserting) {
        QStringList cols, marks;
        std::vector<int> idx;
        for (int i = 0; i < dataFieldCount_; ++i) {
            if (fields_[i]->type() == FieldType::AutoInc && (buffer_[i].isNull() || !buffer_[i].isValid()))
                continue;
            cols << quoteIdentifier(fields_[i]->name());
            marks << QStringLiteral("?");
            idx.push_back(i);
        }
        Statement& st = conn_->prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(t, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        int n = 1;
        for (int i : idx)
            st.bind(n++, buffer_[i]);
        st.run();
        rowid_ = sqlite3_last_insert_rowid(conn_->handle());
        if (rowidColumn_ >= 0)
            buffer_[rowidColumn_] = int(rowid_);
    } else {
        QStringList sets;
        std::vector<int> idx;
        for (int i = 0; i < dataFieldCount_; ++i) {
            if (i < int(saved_.size()) && saved_[i] == buffer_[i] && saved_[i].isNull() == buffer_[i].isNull())
                continue;
            sets << quoteIdentifier(fields_[i]->name()) + QLatin1String(" = ?");
            idx.push_back(i);
        }
        if (!idx.empty()) {
            Statement& st = conn_->prepare(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(t, sets.join(QLatin1Char(','))));
            int n = 1;
            for (int i : idx)
                st.bind(n++, buffer_[i]);
            st.bindInt64(n, rowid_);
            st.run();
        }
    }
    conn_->notifyChanged(tableName_);
    readVersion_ = conn_->tableVersion(tableName_);
    derivedDirty_ = true;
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
    values->resize(dataFieldCount_);
    for (int i = 0; i < dataFieldCount_; ++i)
        (*values)[i] = st.fieldValue(i + 1, fields_[i]->type());
    st.reset();
    return true;
}

void Table::emptyTable()
{
    if (isEditing())
        cancel();
    conn_->exec(QStringLiteral("DELETE FROM %1").arg(quoteIdentifier(tableName_)));
    conn_->notifyChanged(tableName_);
    if (isActive()) {
        positionEmpty();
        emitContent();
        scrolledTo();
    }
}

} // namespace db
