/*
 * Runs a SELECT through SQLite as a read-only Dataset whose rows are read lazily in growing
 * batches. doOpen prepares the statement, binds the named parameters and settles column names and
 * types. fetchMore steps the statement, drops rows that fail the master link or the filters, and
 * stores the rest packed into byte arrays in rows_. The statement is reset after every batch and
 * stepped again past stepped_ rows before the next one, so pos_, rows_, stepped_, exhausted_ and
 * stmtLive_ must change together, as restart and doClose do. Writing is refused; execSql runs
 * statements that return no rows.
 */
#include "connection.h"
#include "dataset.h"
#include "datasource.h"
#include "filter.h"

#include <QRegularExpression>
#include <cstring>
#include <limits>
#include <sqlite3.h>

namespace db {

Query::Query(Connection* conn, QObject* parent) : Dataset(conn, parent) {}

// Closing first keeps an open statement from outliving the SQL text it was built from.
void Query::setSql(const QString& sql)
{
    if (isActive())
        close();
    sql_ = sql;
}

// The leading colon is optional: setParam(":id", v) and setParam("id", v) set the same entry.
void Query::setParam(const QString& name, const QVariant& value)
{
    QString n = name;
    if (n.startsWith(QLatin1Char(':')))
        n = n.mid(1);
    params_[n] = value;
}

QVariant Query::param(const QString& name) const { return params_.value(name); }

namespace {

// Binds by name. Nameless '?' parameters have no name and are skipped, and raw + 1 drops the
// prefix character. A parameter with no matching entry stays unbound, which SQLite reads as NULL.
void bindParams(Statement& st, const QVariantMap& params)
{
    const int n = sqlite3_bind_parameter_count(st.handle());
    for (int i = 1; i <= n; ++i) {
        const char* raw = sqlite3_bind_parameter_name(st.handle(), i);
        if (!raw)
            continue;
        const QString name = QString::fromUtf8(raw + 1);
        // Parameter names match without regard to case.
        for (auto it = params.begin(); it != params.end(); ++it) {
            if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
                st.bind(i, it.value());
                break;
            }
        }
    }
}

// Row packing: a table of value offsets, then per value a tag byte and its payload.
enum Tag : char { TNull, TText, TDouble, TInt, TBool, TDate, TBad };

// The header holds n+1 offsets into the body, the last being the body's size, so each value's
// length is the gap to the next offset. For {null, "ab"} the header takes 12 bytes, the body is
// TNull followed by TText a b, and the offsets are 0, 1 and 4.
QByteArray packRow(const std::vector<QVariant>& row)
{
    const int n = int(row.size());
    QByteArray out(int(sizeof(quint32)) * (n + 1), Qt::Uninitialized);
    auto* offs = reinterpret_cast<quint32*>(out.data());
    QByteArray body;
    body.reserve(n * 8);
    for (int i = 0; i < n; ++i) {
        offs[i] = quint32(body.size());
        const QVariant& v = row[size_t(i)];
        if (!v.isValid() || v.isNull()) {
            body.append(TNull);
            continue;
        }
        switch (v.typeId()) {
        case QMetaType::Double: {
            body.append(TDouble);
            const double d = v.toDouble();
            body.append(reinterpret_cast<const char*>(&d), sizeof d);
            break;
        }
        case QMetaType::Bool: body.append(TBool); body.append(char(v.toBool())); break;
        case QMetaType::QDate: {
            body.append(TDate);
            const qint64 j = v.toDate().toJulianDay();
            body.append(reinterpret_cast<const char*>(&j), sizeof j);
            break;
        }
        case QMetaType::Int:
        case QMetaType::LongLong: {
            body.append(TInt);
            const qint64 x = v.toLongLong();
            body.append(reinterpret_cast<const char*>(&x), sizeof x);
            // The extra byte records whether the value was an int, so unpacking returns that type
            // rather than always a qint64.
            body.append(char(v.typeId() == QMetaType::Int));
            break;
        }
        default:
            if (isBadStored(v)) {
                // Only its message: a query's rows are never written back.
                body.append(TBad);
                body.append(v.value<BadStored>().message.toUtf8());
                break;
            }
            body.append(TText);
            body.append(v.toString().toUtf8());
            break;
        }
    }
    offs[n] = quint32(body.size());
    return out + body;
}

// Reads value i of a packed row of n values without unpacking the others; len leaves out the tag
// byte. A TNull tag falls to the default branch and returns an invalid QVariant.
QVariant unpackValue(const QByteArray& packed, int n, int i)
{
    const auto* offs = reinterpret_cast<const quint32*>(packed.constData());
    const char* body = packed.constData() + sizeof(quint32) * (n + 1);
    const char* p = body + offs[i];
    const int len = int(offs[i + 1] - offs[i]) - 1;
    switch (*p) {
    case TText: return QString::fromUtf8(p + 1, len);
    case TDouble: { double d; memcpy(&d, p + 1, sizeof d); return d; }
    case TBool: return bool(p[1]);
    case TDate: { qint64 j; memcpy(&j, p + 1, sizeof j); return QDate::fromJulianDay(j); }
    case TBad: return QVariant::fromValue(BadStored{QString::fromUtf8(p + 1, len), QVariant()});
    case TInt: {
        qint64 x;
        memcpy(&x, p + 1, sizeof x);
        return p[1 + sizeof x] ? QVariant(int(x)) : QVariant(x);
    }
    default: return {};
    }
}

} // namespace

void Query::doOpen()
{
    stmt_ = std::make_unique<Statement>(*conn_, sql_);
    bindParams(*stmt_, params_);
    // Column names; duplicates of a join become Name_1, Name_2.
    std::vector<ColumnDef> cols;
    QHash<QString, int> seen;
    const int n = stmt_->columnCount();
    bool needPeek = false;
    origins_.clear();
    for (int i = 0; i < n; ++i) {
        // Source table and column are kept for each result column; they stay empty for expressions
        // and are used by valueOrigin.
        const char* table = sqlite3_column_table_name(stmt_->handle(), i);
        const char* origin = sqlite3_column_origin_name(stmt_->handle(), i);
        origins_.emplace_back(table ? QString::fromUtf8(table) : QString(), origin ? QString::fromUtf8(origin) : QString());
        QString name = stmt_->columnName(i);
        // Names compare without regard to case, so columns Name, NAME and name become Name, NAME_1
        // and name_2.
        const QString key = name.toLower();
        const int count = seen.value(key, 0);
        seen[key] = count + 1;
        if (count > 0)
            name = name + QLatin1Char('_') + QString::number(count);
        // Columns without a declared type start as String 255 and are corrected by the peek below.
        const char* decl = sqlite3_column_decltype(stmt_->handle(), i);
        if (decl) {
            cols.push_back(columnFromDeclared(name, QString::fromUtf8(decl), false));
        } else {
            cols.push_back(ColumnDef{name, FieldType::String, 255});
            needPeek = true;
        }
    }
    // State is reset before the peek, and stepped_ stays 0, so the first fetch reads the peeked
    // row again.
    rows_.clear();
    heldBytes_ = 0;
    pos_ = -1;
    exhausted_ = false;
    stepped_ = 0;
    stmtLive_ = false;
    // Expressions have no declared type: take it from the first row.
    if (needPeek) {
        if (stmt_->step()) {
            for (int i = 0; i < n; ++i) {
                if (sqlite3_column_decltype(stmt_->handle(), i))
                    continue;
                // Only INTEGER and FLOAT change the type; a NULL or text value in the first row
                // leaves the column as String.
                const int t = sqlite3_column_type(stmt_->handle(), i);
                if (t == SQLITE_INTEGER) cols[i] = ColumnDef{cols[i].name, FieldType::Integer, 0};
                else if (t == SQLITE_FLOAT) cols[i] = ColumnDef{cols[i].name, FieldType::Float, 0};
            }
        } else {
            // With no first row, exhausted_ keeps fetchMore from stepping an empty result.
            exhausted_ = true;
        }
        // Reset and rebind, so that the next read starts at the first row with the current
        // parameters.
        stmt_->reset();
        bindParams(*stmt_, params_);
    }
    colTypes_.clear();
    for (const auto& c : cols)
        colTypes_.push_back(c.type == FieldType::AutoInc ? FieldType::Integer : c.type);
    buildDataFields(cols);
    setState(DatasetState::Browse);
    // Master values are captured once, at open. rowVisible compares against this copy, and an
    // empty copy hides every row while a master is active.
    lastMasterValues_ = masterValues();
    masterValid_ = !lastMasterValues_.isEmpty();
    first();
}

void Query::doClose()
{
    stmt_.reset();
    rows_.clear();
    heldBytes_ = 0;
    pos_ = -1;
    exhausted_ = true;
    stepped_ = 0;
    stmtLive_ = false;
}

// A row must match the master link, then filterExpr_ while filtering is switched on, and then the
// column filter.
bool Query::rowVisible(const std::vector<QVariant>& row) const
{
    if (masterActive()) {
        if (!masterValid_)
            return false;
        const QStringList detail = detailFieldNames();
        for (int i = 0; i < detail.size() && i < lastMasterValues_.size(); ++i) {
            Field* f = findField(detail[i]);
            // A missing detail field hides the row; master values are normalized to the field's
            // type before they are compared.
            if (!f || row[f->index()] != normalizeValue(f->type(), lastMasterValues_[i]))
                return false;
        }
    }
    const FilterExpr::ValueOf valueOf = [&](const QString& name) -> std::pair<QVariant, FieldType> {
        Field* f = findField(name);
        // Only stored columns can be filtered on; an unknown field, or one beyond the data fields,
        // throws FieldMissing.
        if (!f || f->index() >= dataFieldCount_)
            throw Error(ErrorCode::FieldMissing, QStringLiteral("Filter: Feld „%1“ nicht gefunden.").arg(name));
        return {row[f->index()], f->type()};
    };
    if (filtered_ && filterExpr_ && !filterExpr_->matches(valueOf))
        return false;
    return !columnFilter_ || columnFilter_->matches(valueOf);
}

// Returns true only when at least one visible row was added; false means the result is exhausted
// or has shrunk.
bool Query::fetchMore(bool toEnd)
{
    if (exhausted_)
        return false;
    if (!stmtLive_) {
        stmt_->reset();
        bindParams(*stmt_, params_);
        // Resuming: the statement was reset after the last batch, so it is stepped again over
        // every row consumed so far, whether visible or not.
        for (qint64 i = 0; i < stepped_; ++i) {
            if (!stmt_->step()) {
                // The result shrank since the last read: what was read stays.
                exhausted_ = true;
                stmt_->reset();
                return false;
            }
        }
        stmtLive_ = true;
    }
    // Read a batch that grows with the rows read, so that stepping past them again
    // costs no more than reading them did.
    const size_t batch = toEnd || readAll_ ? std::numeric_limits<size_t>::max() : std::max<size_t>(256, rows_.size());
    const size_t before = rows_.size();
    std::vector<QVariant> row(static_cast<size_t>(dataFieldCount_));
    // The batch counts visible rows: after 300 stored rows the next batch takes up to 300 more,
    // and after 600 up to 600, so the result is re-run only a few times as it grows.
    while (rows_.size() - before < batch) {
        if (!stmt_->step()) {
            exhausted_ = true;
            break;
        }
        // stepped_ counts every row stepped, hidden ones included, because resuming has to skip
        // those as well.
        ++stepped_;
        for (int i = 0; i < dataFieldCount_; ++i)
            row[size_t(i)] = stmt_->fieldValueOrMark(i, colTypes_[size_t(i)]);
        if (rowVisible(row)) {
            rows_.push_back(packRow(row));
            // The array's header and the vector's slot come with each row.
            heldBytes_ += rows_.back().size() + 48;
        }
    }
    // Resetting after each batch leaves the statement idle between calls; stmtLive_ false makes
    // the next call re-step from the start.
    stmt_->reset();
    stmtLive_ = false;
    return rows_.size() > before;
}

void Query::fetchAll()
{
    // One run of the statement to the end: batch by batch, each batch runs it again and
    // steps past the rows read, and a sorted result is sorted anew each time.
    fetchMore(true);
}

void Query::show(int pos)
{
    pos_ = pos;
    loadRow(rowAt(pos));
}

// Fetches only when nothing is stored yet; an empty result clears the buffer and sets both bof_
// and eof_.
void Query::first()
{
    checkBrowseMode();
    if (!rows_.empty() || fetchMore()) {
        show(0);
        bof_ = true;
        eof_ = false;
    } else {
        pos_ = -1;
        clearBuffer();
        eof_ = bof_ = true;
    }
    scrolledTo();
}

void Query::last()
{
    checkBrowseMode();
    // Reads the whole result, so that the row shown really is the last one.
    fetchAll();
    if (rows_.empty()) {
        pos_ = -1;
        clearBuffer();
        eof_ = bof_ = true;
    } else {
        show(int(rows_.size()) - 1);
        eof_ = true;
        bof_ = false;
    }
    scrolledTo();
}

void Query::next()
{
    checkBrowseMode();
    // On an empty dataset with no position, next sets eof_ without trying to fetch.
    if (pos_ < 0 && rows_.empty()) {
        eof_ = true;
        return;
    }
    if (pos_ + 1 < int(rows_.size()) || fetchMore()) {
        show(pos_ + 1);
        bof_ = eof_ = false;
        scrolledTo();
    } else {
        eof_ = true;
    }
}

void Query::prior()
{
    checkBrowseMode();
    // At row 0, prior only sets bof_ and leaves the position unchanged.
    if (pos_ > 0) {
        show(pos_ - 1);
        bof_ = eof_ = false;
        scrolledTo();
    } else {
        bof_ = true;
    }
}

int Query::recordCount()
{
    if (!isActive())
        return 0;
    // Once everything has been read, the stored count is exact.
    if (exhausted_)
        return int(rows_.size());
    // Without a filter or master every result row counts: let SQLite count them rather
    // than reading a large join into memory.
    if (!rowFilterActive() && !masterActive()) {
        // Trailing semicolons are cut because the text gets wrapped in parentheses: SELECT * FROM
        // t; becomes SELECT COUNT(*) FROM (SELECT * FROM t).
        QString inner = sql_.trimmed();
        while (inner.endsWith(QLatin1Char(';')))
            inner.chop(1);
        Statement st(*conn_, QStringLiteral("SELECT COUNT(*) FROM (%1)").arg(inner));
        bindParams(st, params_);
        st.step();
        return int(st.int64(0));
    }
    // With a filter or a master active, only reading every row tells how many rows pass.
    fetchAll();
    return int(rows_.size());
}

int Query::rowCountAll() { return recordCount(); }

// Fetches until row i is stored or nothing more comes; rows_.at then throws std::out_of_range when
// i lies past the last visible row.
std::vector<QVariant> Query::rowAt(int i)
{
    while (i >= int(rows_.size()) && fetchMore()) {
    }
    const QByteArray& packed = rows_.at(size_t(i));
    std::vector<QVariant> out(static_cast<size_t>(dataFieldCount_));
    for (int f = 0; f < dataFieldCount_; ++f)
        out[size_t(f)] = unpackValue(packed, dataFieldCount_, f);
    return out;
}

// The field is checked only after fetching, so an invalid field still loads rows up to the
// requested row.
QVariant Query::valueAt(int row, int field)
{
    while (row >= int(rows_.size()) && fetchMore()) {
    }
    if (field < 0 || field >= dataFieldCount_)
        return {};
    return unpackValue(rows_.at(size_t(row)), dataFieldCount_, field);
}

// Returns to the state right after doOpen without preparing the statement again; the caller must
// position the dataset afterwards.
void Query::restart()
{
    stmt_->reset();
    bindParams(*stmt_, params_);
    rows_.clear();
    heldBytes_ = 0;
    exhausted_ = false;
    stepped_ = 0;
    stmtLive_ = false;
    pos_ = -1;
}

// Keeps the row number, not the record: after re-reading, the row at the same index is shown,
// which may be a different record if rows before it were added or removed. If that index no longer
// exists, the dataset moves to the first row.
void Query::refresh()
{
    if (!isActive())
        return;
    const int keep = pos_;
    restart();
    if (keep >= 0) {
        while (int(rows_.size()) <= keep && fetchMore()) {
        }
    }
    if (keep >= 0 && keep < int(rows_.size())) {
        show(keep);
        eof_ = bof_ = false;
        emitContent();
        notifyDataChanged();
    } else {
        emitContent();
        first();
    }
}

// A bookmark is an index into the visible rows, so it stays meaningful only while the result and
// the filters are unchanged.
bool Query::gotoBookmark(qint64 b)
{
    if (!isActive() || b < 0)
        return false;
    checkBrowseMode();
    while (b >= qint64(rows_.size()) && fetchMore()) {
    }
    if (b >= qint64(rows_.size()))
        return false;
    show(int(b));
    eof_ = bof_ = false;
    scrolledTo();
    return true;
}

// Scans from the first row and fetches as it goes, so a search without a match reads the whole
// result into memory. Text fields honour caseInsensitive and partialKey (partial "Mü" finds
// "Müller"); other types compare by value after normalizing. Only as many fields as both lists
// hold are compared.
bool Query::locate(const QStringList& fieldsIn, const QVariantList& values, LocateOptions o)
{
    checkBrowseMode();
    std::vector<Field*> fs;
    for (const auto& n : fieldsIn)
        fs.push_back(&fieldByName(n));
    for (int r = 0;; ++r) {
        if (r >= int(rows_.size()) && !fetchMore())
            return false;
        const std::vector<QVariant> row = rowAt(r);
        bool ok = true;
        for (size_t i = 0; ok && i < fs.size() && i < size_t(values.size()); ++i) {
            const Field* f = fs[i];
            if (f->type() == FieldType::String || f->type() == FieldType::Memo) {
                const QString have = row[f->index()].toString();
                const QString want = values[int(i)].toString();
                const auto cs = o.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
                ok = o.partialKey ? have.startsWith(want, cs) : have.compare(want, cs) == 0;
            } else {
                ok = row[f->index()] == normalizeValue(f->type(), values[int(i)]);
            }
        }
        if (ok) {
            show(r);
            eof_ = bof_ = false;
            scrolledTo();
            return true;
        }
    }
}

// After the base result, a column read straight from a table reports that table and column, plus
// the table's key column and the current row's key when the result also contains that key column.
void Query::valueOrigin(const Field& f, QString* table, QString* column, QString* keyField, QString* key) const
{
    Dataset::valueOrigin(f, table, column, keyField, key);
    if (f.index() >= int(origins_.size()) || origins_[size_t(f.index())].first.isEmpty())
        return;
    *table = origins_[size_t(f.index())].first;
    *column = origins_[size_t(f.index())].second;
    const QString keyColumn = conn_->keyColumn(*table);
    for (size_t c = 0; c < origins_.size() && c < size_t(dataFieldCount_); ++c) {
        if (origins_[c].first.compare(*table, Qt::CaseInsensitive) == 0 && origins_[c].second.compare(keyColumn, Qt::CaseInsensitive) == 0) {
            const QVariant& k = buffer_[c];
            // A value marked as bad leaves the key unset; either way, the search stops at the
            // first matching key column.
            if (!isBadStored(k)) {
                *keyField = keyColumn;
                *key = k.toString();
            }
            return;
        }
    }
}

// For statements that return no rows. The changed table is taken from the text, so update "orders"
// set ... notifies orders, while statements of any other kind notify nothing.
void Query::execSql()
{
    Statement st(*conn_, sql_);
    bindParams(st, params_);
    st.run();
    static const QRegularExpression target(QStringLiteral("^\\s*(?:UPDATE|DELETE\\s+FROM|INSERT\\s+INTO)\\s+\"?([A-Za-z0-9_]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    auto m = target.match(sql_);
    if (m.hasMatch())
        conn_->notifyChanged(m.captured(1));
}

// Query results are read-only: posting here, and deleting below, always throw.
void Query::doPost(bool)
{
    throw Error(ErrorCode::General, QStringLiteral("Das Ergebnis einer Abfrage kann nicht geändert werden."));
}

void Query::doDelete()
{
    throw Error(ErrorCode::General, QStringLiteral("Das Ergebnis einer Abfrage kann nicht geändert werden."));
}

void Query::masterChanged()
{
    refreshFromStart();
}

void Query::filterChanged()
{
    refreshFromStart();
}

// Runs when the master or the filter changes; the set of visible rows changes with them, so
// reading restarts and the dataset moves to the first row.
void Query::refreshFromStart()
{
    restart();
    emitContent();
    first();
}

// Parses the text on every call. The field type follows the value's type, and any other type is
// compared as text, so a string "5" tested with x = 5 compares "5" with the literal's written form
// "5".
bool filterMatches(const QString& filterText, const std::function<QVariant(const QString&)>& valueOf)
{
    auto e = FilterExpr::parse(filterText);
    return e->matches([&](const QString& n) -> std::pair<QVariant, FieldType> {
        const QVariant v = valueOf(n);
        FieldType t = FieldType::String;
        switch (v.typeId()) {
        case QMetaType::Bool: t = FieldType::Boolean; break;
        case QMetaType::Double: t = FieldType::Float; break;
        case QMetaType::Int:
        case QMetaType::LongLong: t = FieldType::Integer; break;
        case QMetaType::QDate: t = FieldType::Date; break;
        default: break;
        }
        return {v, t};
    });
}

} // namespace db
