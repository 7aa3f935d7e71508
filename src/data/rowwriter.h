#pragma once
// Bulk insertion of rows into one table through a prepared INSERT of all its columns.
// Values not set are stored as empty: "" for text, NULL otherwise (an unset counter is
// assigned by the table).
#include "db/connection.h"
#include "db/schema.h"
#include "db/types.h"

#include <QDate>
#include <QString>
#include <vector>

namespace data {

class RowWriter {
public:
    RowWriter(db::Connection& conn, const db::TableDef& def);

    // Column position by name (without regard to case); raises db::Error when unknown.
    int col(const QString& name) const;

    void setText(int c, const QString& s);
    void setFloat(int c, double v);
    void setMoney(int c, db::Money m);
    void setBool(int c, bool b);
    void setInt(int c, qint64 v);
    void setDate(int c, const QDate& d);

    void setText(const QString& name, const QString& s) { setText(col(name), s); }
    void setFloat(const QString& name, double v) { setFloat(col(name), v); }
    void setMoney(const QString& name, db::Money m) { setMoney(col(name), m); }
    void setBool(const QString& name, bool b) { setBool(col(name), b); }
    void setInt(const QString& name, qint64 v) { setInt(col(name), v); }
    void setDate(const QString& name, const QDate& d) { setDate(col(name), d); }

    // Writes the row and clears the values for the next one.
    void insert();

private:
    enum class Kind { Empty, Text, Int, Real };
    struct Value {
        Kind kind = Kind::Empty;
        QString text;
        qint64 i = 0;
        double d = 0;
    };

    db::Connection& conn_;
    const db::TableDef& def_;
    QString sql_;
    std::vector<Value> values_;
};

} // namespace data
