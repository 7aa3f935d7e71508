#pragma once
// Helpers of the settings commands: one transaction around a change of many rows with the
// data module read again afterwards, copying rows by column name between two table folders,
// and the INI value they keep.
#include "db/connection.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

namespace records {
class DataModule;
}

namespace exchange {

// Posts pending edits of the data module's datasets, runs BODY in one transaction on its
// connection and commits. Whether BODY succeeds or raises (the transaction then rolls back
// and the error goes on), the TABLES are announced as changed and every open dataset and
// query of the module is read again, pending inserts cancelled.
void bulkRun(records::DataModule& dm, const QStringList& tables, const std::function<void()>& body);

// Rows of TABLE (0 when the table is missing).
qint64 rowCount(db::Connection& conn, const QString& table);

// The rows of a table in stored order, read by column name.
class SourceRows {
public:
    // Raises db::Error (TableMissing) naming the table when CONN lacks it.
    SourceRows(db::Connection& conn, const QString& table);
    bool next();
    bool has(const QString& column) const { return columnIndex(column) >= 0; }
    // Position of COLUMN among def().columns (case ignored), -1 when missing.
    int columnIndex(const QString& column) const;
    // Raises db::Error (FieldMissing) when the column is missing.
    void require(const QString& column) const;
    // The value as a field of TYPE holds it (text "", numbers and dates null when empty).
    QVariant value(const QString& column, db::FieldType type) const;
    QVariant valueAt(int column, db::FieldType type) const;
    QString text(const QString& column) const { return value(column, db::FieldType::String).toString(); }
    const db::TableDef& def() const { return def_; }

private:
    db::Connection& conn_;
    db::TableDef def_;
    QHash<QString, int> index_;
    std::unique_ptr<db::Statement> st_;
};

// Appends rows to a table through one prepared INSERT of all its columns.
class TargetRows {
public:
    TargetRows(db::Connection& conn, const QString& table);
    // Sets COLUMN of the next row (no effect when the table lacks it); the value is converted
    // to the column's type, texts cut to the column's width.
    void set(const QString& column, const QVariant& value);
    void setAt(int column, const QVariant& value); // column: position among def().columns
    // Every column that SOURCE has too, except those in SKIP and counters unless KEEPCOUNTERS.
    void copyFrom(const SourceRows& source, bool keepCounters, const QStringList& skip = {});
    // Writes the row; returns its rowid (the counter of a table that has one).
    qint64 insert();
    const db::TableDef& def() const { return def_; }

private:
    db::Connection& conn_;
    db::TableDef def_;
    QString sql_;
    std::vector<QVariant> values_;
    // copyFrom's pairs of target and source columns, made for the last source and skip list.
    const SourceRows* pairsFor_ = nullptr;
    QString pairsTable_;
    bool pairsKeepCounters_ = false;
    QStringList pairsSkip_;
    std::vector<std::pair<int, int>> pairs_;
};

// records::writeIni, raising db::Error when the file cannot be written.
void writeIniOrFail(const QString& section, const QString& key, const QString& value);

} // namespace exchange
