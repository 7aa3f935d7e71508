#include "connection.h"
#include "dataset.h"
#include "datasource.h"
#include "filter.h"

#include <QRegularExpression>
#include <sqlite3.h>

namespace db {

Query::Query(Connection* conn, QObject* parent) : Dataset(conn, parent) {}

void Query::setSql(const QString& sql)
{
    if (isActive())
        close();
    sql_ = sql;
}

void Query::setParam(const QString& name, const QVariant& value)
{
    QString n = name;
    if (n.startsWith(QLatin1Char(':')))
        n = n.mid(1);
    params_[n] = value;
}

QVariant Query::param(const QString& name) const { return params_.value(name); }

namespace {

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
    for (int i = 0; i < n; ++i) {
        QString name = stmt_->columnName(i);
        const QString key = name.toLower();
        const int count = seen.value(key, 0);
        seen[key] = count + 1;
        if (count > 0)
            name = name + QLatin1Char('_') + QString::number(count);
        const char* decl = sqlite3_column_decltype(stmt_->handle(), i);
        if (decl) {
            cols.push_back(columnFromDeclared(name, QString::fromUtf8(decl), false));
        } else {
            cols.push_back(ColumnDef{name, FieldType::String, 255});
            needPeek = true;
        }
    }
    rows_.clear();
    pos_ = -1;
    exhausted_ = false;
    // Expressions have no declared type: take it from the first row.
    if (needPeek) {
        if (stmt_->step()) {
            for (int i = 0; i < n; ++i) {
                if (sqlite3_column_decltype(stmt_->handle(), i))
                    continue;
                const int t = sqlite3_column_type(stmt_->handle(), i);
                if (t == SQLITE_INTEGER) cols[i] = ColumnDef{cols[i].name, FieldType::Integer, 0};
                else if (t == SQLITE_FLOAT) cols[i] = ColumnDef{cols[i].name, FieldType::Float, 0};
            }
        } else {
            exhausted_ = true;
        }
        stmt_->reset();
        bindParams(*stmt_, params_);
    }
    colTypes_.clear();
    for (const auto& c : cols)
        colTypes_.push_back(c.type == FieldType::AutoInc ? FieldType::Integer : c.type);
    buildDataFields(cols);
    setState(DatasetState::Browse);
    lastMasterValues_ = masterValues();
    masterValid_ = !lastMasterValues_.isEmpty();
    first();
}

void Query::doClose()
{
    stmt_.reset();
    rows_.clear();
    pos_ = -1;
    exhausted_ = true;
}

bool Query::rowVisible(const std::vector<QVariant>& row) const
{
    if (masterActive()) {
        if (!masterValid_)
            return false;
        const QStringList detail = detailFieldNames();
        for (int i = 0; i < detail.size() && i < lastMasterValues_.size(); ++i) {
            Field* f = findField(detail[i]);
            if (!f || row[f->index()] != normalizeValue(f->type(), lastMasterValues_[i]))
                return false;
        }
    }
    if (filtered_ && filterExpr_) {
        return filterExpr_->matches([&](const QString& name) -> std::pair<QVariant, FieldType> {
            Field* f = findField(name);
            if (!f || f->index() >= dataFieldCount_)
                throw Error(ErrorCode::FieldMissing, QStringLiteral("Filter: Feld „%1“ nicht gefunden.").arg(name));
            return {row[f->index()], f->type()};
        });
    }
    return true;
}

bool Query::fetchMore()
{
    while (!exhausted_) {
        if (!stmt_->step()) {
            exhausted_ = true;
            break;
        }
        std::vector<QVariant> row(dataFieldCount_);
        for (int i = 0; i < dataFieldCount_; ++i) {
            const FieldType t = colTypes_[i];
            if (stmt_->isNull(i))
                row[i] = (t == FieldType::String || t == FieldType::Memo) ? QVariant(QString()) : QVariant();
            else if (t == FieldType::Money && sqlite3_column_type(stmt_->handle(), i) == SQLITE_INTEGER)
                row[i] = stmt_->int64(i);
            else
                row[i] = normalizeValue(t, stmt_->value(i));
        }
        if (rowVisible(row)) {
            rows_.push_back(std::move(row));
            return true;
        }
    }
    return false;
}

void Query::fetchAll()
{
    while (fetchMore()) {
    }
}

void Query::show(int pos)
{
    pos_ = pos;
    loadRow(rows_[pos]);
}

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
    if (exhausted_)
        return int(rows_.size());
    // Without a filter or master every result row counts: let SQLite count them rather
    // than reading a large join into memory.
    if (!(filtered_ && filterExpr_) && !masterActive()) {
        QString inner = sql_.trimmed();
        while (inner.endsWith(QLatin1Char(';')))
            inner.chop(1);
        Statement st(*conn_, QStringLiteral("SELECT COUNT(*) FROM (%1)").arg(inner));
        bindParams(st, params_);
        st.step();
        return int(st.int64(0));
    }
    fetchAll();
    return int(rows_.size());
}

int Query::rowCountAll() { return recordCount(); }

const std::vector<QVariant>& Query::rowAt(int i)
{
    while (i >= int(rows_.size()) && fetchMore()) {
    }
    return rows_.at(i);
}

void Query::refresh()
{
    if (!isActive())
        return;
    const int keep = pos_;
    stmt_->reset();
    bindParams(*stmt_, params_);
    rows_.clear();
    exhausted_ = false;
    pos_ = -1;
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

bool Query::locate(const QStringList& fieldsIn, const QVariantList& values, LocateOptions o)
{
    checkBrowseMode();
    std::vector<Field*> fs;
    for (const auto& n : fieldsIn)
        fs.push_back(&fieldByName(n));
    for (int r = 0;; ++r) {
        if (r >= int(rows_.size()) && !fetchMore())
            return false;
        const auto& row = rows_[r];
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

void Query::refreshFromStart()
{
    stmt_->reset();
    bindParams(*stmt_, params_);
    rows_.clear();
    exhausted_ = false;
    pos_ = -1;
    emitContent();
    first();
}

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
