/*
 * Builds one INSERT statement that names every column of a table definition in stored order, with
 * one placeholder per column. Setters fill a value slot per column position with a kind and a
 * payload. insert prepares the statement on the connection, binds each slot by its kind, resets
 * the slot and runs the statement. The name-based setters in the header find positions through
 * col.
 */
#include "data/rowwriter.h"

#include <QStringList>

namespace data {

namespace {
QString quoted(const QString& name)
{
    // Embedded quotes are doubled, so a"b becomes "a""b", wrapped in outer quotes.
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}
} // namespace

RowWriter::RowWriter(db::Connection& conn, const db::TableDef& def)
    : conn_(conn), def_(def), values_(def.columns.size())
{
    QStringList names, marks;
    for (const db::ColumnDef& c : def.columns) {
        names << quoted(c.name);
        marks << QStringLiteral("?");
    }
    sql_ = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
               .arg(quoted(def.name), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

int RowWriter::col(const QString& name) const
{
    // Linear scan; the first column whose name matches without regard to case wins.
    for (size_t i = 0; i < def_.columns.size(); ++i)
        if (def_.columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    throw db::Error(db::ErrorCode::FieldMissing,
                    QStringLiteral("In der Tabelle „%1“ fehlt die Spalte „%2“.").arg(def_.name, name));
}

void RowWriter::setText(int c, const QString& s)
{
    Value& v = values_[size_t(c)];
    v.kind = Kind::Text;
    // A width of 0 or less means no cut; with width 5, "123456" is stored as "12345".
    const int width = def_.columns[size_t(c)].size;
    v.text = (width > 0 && s.size() > width) ? s.left(width) : s;
}

void RowWriter::setFloat(int c, double d)
{
    values_[size_t(c)].kind = Kind::Real;
    values_[size_t(c)].d = d;
}

// Money goes in as its raw integer and bool as 1 or 0, both through setInt.
void RowWriter::setMoney(int c, db::Money m) { setInt(c, m.raw); }

void RowWriter::setBool(int c, bool b) { setInt(c, b ? 1 : 0); }

void RowWriter::setInt(int c, qint64 i)
{
    values_[size_t(c)].kind = Kind::Int;
    values_[size_t(c)].i = i;
}

void RowWriter::setDate(int c, const QDate& d)
{
    // An invalid date leaves the slot Empty, as though it had never been set.
    if (!d.isValid()) {
        values_[size_t(c)].kind = Kind::Empty;
        return;
    }
    values_[size_t(c)].kind = Kind::Text;
    values_[size_t(c)].text = d.toString(Qt::ISODate);
}

void RowWriter::insert()
{
    db::Statement& st = conn_.prepare(sql_);
    for (size_t i = 0; i < values_.size(); ++i) {
        Value& v = values_[i];
        // Placeholders are numbered from 1, slots from 0.
        const int n = int(i) + 1;
        const db::FieldType t = def_.columns[i].type;
        switch (v.kind) {
        case Kind::Text: st.bindText(n, v.text); break;
        case Kind::Int: st.bindInt64(n, v.i); break;
        case Kind::Real: st.bindDouble(n, v.d); break;
        case Kind::Empty:
            // Empty text-like columns get an empty string, any other type gets NULL.
            if (t == db::FieldType::String || t == db::FieldType::Memo)
                st.bindText(n, QString());
            else
                st.bindNull(n);
            break;
        }
        // Each slot is reset as soon as it is bound, before run, ready for the next row.
        v.kind = Kind::Empty;
    }
    st.run();
}

} // namespace data
