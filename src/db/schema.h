#pragma once
// Table definitions: columns in stored order, types, widths and indexes.
#include "types.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace db {

struct ColumnDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0; // characters of a String column; 0 otherwise
};

struct IndexDef {
    QString name;        // engine index name, matched without regard to case
    QStringList fields;  // "FLURNR;FLURSTUECK" -> {"FLURNR","FLURSTUECK"}
    bool unique = false;
};

struct TableDef {
    QString name;
    std::vector<ColumnDef> columns;
    std::vector<IndexDef> indexes;

    const ColumnDef* column(const QString& name) const;
};

// Builders that keep table definitions short and readable.
inline ColumnDef text(const QString& n, int size) { return {n, FieldType::String, size}; }
inline ColumnDef memo(const QString& n) { return {n, FieldType::Memo, 0}; }
inline ColumnDef flt(const QString& n) { return {n, FieldType::Float, 0}; }
inline ColumnDef money(const QString& n) { return {n, FieldType::Money, 0}; }
inline ColumnDef logical(const QString& n) { return {n, FieldType::Boolean, 0}; }
inline ColumnDef date(const QString& n) { return {n, FieldType::Date, 0}; }
inline ColumnDef integer(const QString& n) { return {n, FieldType::Integer, 0}; }
inline ColumnDef autoinc(const QString& n) { return {n, FieldType::AutoInc, 0}; }
// "A;B" -> fields A and B
IndexDef index(const QString& name, const QString& fields, bool unique = false);

// Declared SQLite type of a column and back; a table the program did not create
// is read by these declared types.
QString declaredType(const ColumnDef& c);
ColumnDef columnFromDeclared(const QString& name, const QString& declared, bool primaryKey);

} // namespace db
