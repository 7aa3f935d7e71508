#pragma once
// The rows of the assembly's working tables written through one prepared statement instead
// of a dataset post per row: the values are read and stored as the datasets' fields read and
// store them, with the same checks and messages, so that the tables come out as the posts
// made them.
//
//   NewRows rows(*VERSAMMLUNG_tt);                 // the dataset is open
//   const int name = rows.slot(V["Eigentuemer"]);
//   rows.setText(name, "Meier, Anna");             // cut to the column's width
//   rows.insert();                                 // written; the next row starts empty
#include "db/connection.h"
#include "db/dataset.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <string>
#include <vector>

namespace assembly {

// Column COL of the row ST stands on, read as a field of type T reads it (Field::value,
// asString, asFloat, asBoolean). A stored value the field cannot hold raises BadValue with
// the field's message, naming table, column and the row's key.
QVariant storedValue(const db::Statement& st, int col, db::FieldType t);
QString storedText(const db::Statement& st, int col, db::FieldType t);
double storedFloat(const db::Statement& st, int col, db::FieldType t);
bool storedBoolean(const db::Statement& st, int col, db::FieldType t);

// New rows of the table of an open dataset, with the columns its post writes: every data
// field in order but the counter, which the table assigns. A row starts as an appended row
// does (texts "", the rest empty); the setters store a value as the field's setter of the
// same name would and raise its errors.
class NewRows {
public:
    explicit NewRows(db::Table& table);
    ~NewRows();
    NewRows(const NewRows&) = delete;
    NewRows& operator=(const NewRows&) = delete;

    // The slot of field F of the dataset; raises as the field's setters do when F cannot be
    // changed.
    int slot(const db::Field& f) const;

    void setValue(int slot, const QVariant& v);
    void setText(int slot, const QString& s);
    void setBoolean(int slot, bool b);
    void setFloat(int slot, double v);
    void setInteger(int slot, int v);
    // Column COL of the row ST stands on, read as a field of type T: setText of its text and
    // setValue of its value, without a way through QString where the value stays as read.
    void copyText(int slot, const db::Statement& st, int col, db::FieldType t);
    void copyValue(int slot, const db::Statement& st, int col, db::FieldType t);

    // Writes the row and starts the next one empty.
    void insert();

private:
    struct Column {
        const db::Field* field;
        db::FieldType type;
        int size;
    };
    void put(int slot, QVariant v);

    std::vector<Column> columns_;
    // The row's values as they are bound, their texts in bytes_.
    std::vector<db::StoredValue> empty_, values_;
    std::string bytes_;
    std::unique_ptr<db::Statement> insert_;
};

// The row a key search of TABLE finds (Table::findKey with one value: the first row of the
// key in the order of its current index), read by one prepared statement with FIELDS. A
// field the table lacks raises FieldMissing when it is read, as the dataset's would.
class KeyLookup {
public:
    KeyLookup(db::Table& table, const QStringList& fields);
    ~KeyLookup();
    KeyLookup(const KeyLookup&) = delete;
    KeyLookup& operator=(const KeyLookup&) = delete;

    bool find(const QString& key);
    // Field I of the row found, as Field::asString reads it.
    QString text(int i) const;
    // NewRows::copyText and copyValue of field I of the row found.
    void copyText(NewRows& rows, int slot, int i) const;
    void copyValue(NewRows& rows, int slot, int i) const;

private:
    int column(int i) const;

    db::Table& table_;
    QStringList names_;
    std::vector<int> columns_; // in the statement; -1 when the table lacks the field
    std::vector<db::FieldType> types_;
    QVariantList binds_;
    db::FieldType keyType_ = db::FieldType::String;
    std::unique_ptr<db::Statement> st_;
};

} // namespace assembly
