/*
 * Wraps bulk changes for the settings commands and copies rows between tables by column name.
 * SourceRows reads all columns of a table in rowid order through one SELECT and converts each
 * value to the type the caller asks for. TargetRows holds one row's values by column position,
 * converting them and cutting texts to fit the target columns. It writes them through a prepared
 * INSERT that also clears the row for the next one. copyFrom links the two by matching columns
 * once per source and reusing that match for every later row. Per row, call next() on the source,
 * then set() or copyFrom() on the target, then insert().
 */
#include "exchange/bulk.h"

#include "db/dataset.h"
#include "db/field.h"
#include "records/bulkrun.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"

#include <sqlite3.h>

namespace exchange {

void bulkRun(records::DataModule& dm, const QStringList& tables, const std::function<void()>& body)
{
    records::bulkRun(dm, tables, body);
}

qint64 rowCount(db::Connection& conn, const QString& table)
{
    if (!conn.hasTable(table))
        return 0;
    // The name is taken from the table definition and quoted into the statement; a query that
    // yields no row counts as 0.
    db::Statement st(conn, QStringLiteral("SELECT count(*) FROM %1").arg(db::quoteIdentifier(conn.tableDef(table).name)));
    return st.step() ? st.int64(0) : 0;
}

// ---- SourceRows

SourceRows::SourceRows(db::Connection& conn, const QString& table)
    : conn_(conn), def_(conn.tableDef(table))
{
    // index_ maps lower-case names to positions so lookups can ignore case; QHash::insert keeps
    // the last position when two names differ only in case.
    for (size_t i = 0; i < def_.columns.size(); ++i)
        index_.insert(def_.columns[i].name.toLower(), int(i));
    QStringList cols;
    for (const db::ColumnDef& c : def_.columns)
        cols << db::quoteIdentifier(c.name);
    st_ = std::make_unique<db::Statement>(
        conn, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(cols.join(QLatin1Char(',')), db::quoteIdentifier(def_.name)));
}

bool SourceRows::next()
{
    return st_->step();
}

int SourceRows::columnIndex(const QString& column) const
{
    // Names mostly come as stored: found without making a lower-case copy.
    for (size_t i = 0; i < def_.columns.size(); ++i)
        if (def_.columns[i].name == column)
            return int(i);
    // Reached only when no name matches exactly: "name" finds a stored "Name" through the
    // lower-case index.
    return index_.value(column.toLower(), -1);
}

void SourceRows::require(const QString& column) const
{
    if (!has(column))
        throw db::Error(db::ErrorCode::FieldMissing,
                        QStringLiteral("In der Tabelle „%1“ fehlt das Feld „%2“.").arg(def_.name, column));
}

QVariant SourceRows::value(const QString& column, db::FieldType type) const
{
    require(column);
    return valueAt(columnIndex(column), type);
}

QVariant SourceRows::valueAt(int i, db::FieldType type) const
{
    // A counter is read and compared as Integer, so a counter copied into an Integer column is
    // returned unchanged.
    const db::FieldType own = def_.columns[size_t(i)].type == db::FieldType::AutoInc ? db::FieldType::Integer
                                                                                   : def_.columns[size_t(i)].type;
    QVariant v = st_->fieldValue(i, own);
    const db::FieldType want = type == db::FieldType::AutoInc ? db::FieldType::Integer : type;
    if (own == want)
        return v;
    // A Money value is stored as a raw integer; it becomes its amount as a double before any
    // further conversion.
    if (own == db::FieldType::Money && v.isValid() && !v.isNull())
        v = db::Money::fromRaw(v.toLongLong()).toDouble();
    // A Boolean asked for as text becomes "True" or "False", and null becomes an empty string.
    if (own == db::FieldType::Boolean && (want == db::FieldType::String || want == db::FieldType::Memo))
        return v.isNull() ? QString() : (v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
    // Float and Money values asked for as text are formatted by db::germanNumber; null gives an
    // empty string.
    if ((own == db::FieldType::Float || own == db::FieldType::Money)
        && (want == db::FieldType::String || want == db::FieldType::Memo))
        return v.isNull() ? QString() : db::germanNumber(v.toDouble());
    return db::normalizeValue(want, v);
}

// ---- TargetRows

TargetRows::TargetRows(db::Connection& conn, const QString& table)
    : conn_(conn), def_(conn.tableDef(table)), values_(def_.columns.size())
{
    QStringList names, marks;
    for (const db::ColumnDef& c : def_.columns) {
        names << db::quoteIdentifier(c.name);
        marks << QStringLiteral("?");
    }
    sql_ = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
               .arg(db::quoteIdentifier(def_.name), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

void TargetRows::set(const QString& column, const QVariant& value)
{
    for (size_t i = 0; i < def_.columns.size(); ++i) {
        if (def_.columns[i].name.compare(column, Qt::CaseInsensitive) == 0) {
            setAt(int(i), value);
            return;
        }
    }
}

void TargetRows::setAt(int column, const QVariant& value)
{
    const db::ColumnDef& c = def_.columns[size_t(column)];
    const db::FieldType t = c.type == db::FieldType::AutoInc ? db::FieldType::Integer : c.type;
    QVariant v = db::normalizeValue(t, value);
    // Only String columns with a positive size are cut: with size 5, "Hamburg" is stored as
    // "Hambu". Memo texts keep their full length.
    if (t == db::FieldType::String && c.size > 0 && v.toString().size() > c.size)
        v = v.toString().left(c.size);
    values_[size_t(column)] = std::move(v);
}

void TargetRows::copyFrom(const SourceRows& source, bool keepCounters, const QStringList& skip)
{
    // The pairs of columns are found once per source; rows then copy by position.
    if (pairsFor_ != &source || pairsTable_ != source.def().name || pairsKeepCounters_ != keepCounters
        || pairsSkip_ != skip) {
        pairs_.clear();
        for (size_t i = 0; i < def_.columns.size(); ++i) {
            const db::ColumnDef& c = def_.columns[i];
            // Counters are skipped unless keepCounters is set, so the target assigns new ones.
            // Columns the source lacks stay unset and are written empty.
            if ((c.type == db::FieldType::AutoInc && !keepCounters) || skip.contains(c.name, Qt::CaseInsensitive))
                continue;
            const int from = source.columnIndex(c.name);
            if (from >= 0)
                pairs_.emplace_back(int(i), from);
        }
        pairsFor_ = &source;
        pairsTable_ = source.def().name;
        pairsKeepCounters_ = keepCounters;
        pairsSkip_ = skip;
    }
    for (const auto& [to, from] : pairs_)
        setAt(to, source.valueAt(from, def_.columns[size_t(to)].type));
}

qint64 TargetRows::insert()
{
    db::Statement& st = conn_.prepare(sql_);
    for (size_t i = 0; i < values_.size(); ++i) {
        const db::FieldType t = def_.columns[i].type;
        QVariant& v = values_[i];
        // Text columns are bound through toString() and bindText; all other types bind the variant
        // as set.
        if (t == db::FieldType::String || t == db::FieldType::Memo)
            st.bindText(int(i) + 1, v.toString());
        else
            st.bind(int(i) + 1, v);
        // Each value is cleared once bound, so a column not set for the next row is written empty
        // instead of repeating this row's value.
        v = QVariant();
    }
    st.run();
    // The rowid of the row just inserted on this connection.
    return sqlite3_last_insert_rowid(conn_.handle());
}

// ---- INI

void writeIniOrFail(const QString& section, const QString& key, const QString& value)
{
    // The error message names the INI file's path.
    if (!records::writeIni(section, key, value))
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden.").arg(records::iniFilePath()));
}

} // namespace exchange
