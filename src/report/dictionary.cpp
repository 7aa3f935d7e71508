/*
 * Loads the report data dictionary from the rbTable, rbField and rbJoin tables of a connection,
 * falling back to the database's own tables and columns when the dictionary is empty. It answers
 * alias and join lookups, turns a QuerySpec into JSON and back, and builds a SELECT statement from
 * a spec. Tables join in the order they are listed: each further table joins one already placed,
 * by a join made by hand, a dictionary join or a shared ID key column, or else is cross-combined.
 * proposedSql asks the user through a dialog before building SQL that would cross-combine tables.
 */
#include "report/dictionary.h"

#include "report/template.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "ui/dialogs.h"

#include <QJsonArray>

namespace report {

namespace {


// Both names go through db::quoteIdentifier separately and are joined by a dot, so a name the user
// chose never becomes raw SQL.
QString column(const QString& table, const QString& field)
{
    return db::quoteIdentifier(table) + QLatin1Char('.') + db::quoteIdentifier(field);
}

// Whitelist of comparison operators; buildSql replaces any join or criterion operator outside it
// with "=".
const QStringList& allowedOps()
{
    static const QStringList ops{QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"),
                                 QStringLiteral("<="), QStringLiteral(">"), QStringLiteral(">="),
                                 QStringLiteral("LIKE")};
    return ops;
}

// Example: "Date from" gives "Datefrom", and "$%" gives an empty name, which makes buildSql skip
// that criterion.
QString paramName(const QString& p)
{
    // A parameter name is a plain identifier; anything else is dropped.
    QString out;
    for (QChar c : p)
        if (c.isLetterOrNumber() || c == u'_')
            out += c;
    return out;
}

} // namespace

void DataDictionary::load(db::Connection* conn)
{
    // The lists are cleared and conn_ is stored before the open check, so a null or closed
    // connection leaves an empty dictionary and fields() then only consults conn_ if it is
    // non-null.
    conn_ = conn;
    tables_.clear();
    fields_.clear();
    joins_.clear();
    if (!conn || !conn->isOpen())
        return;
    // A dictionary table the database lacks is skipped silently; each of its rows goes to the ROW
    // callback in table order.
    auto read = [&](const QString& table, const std::function<void(db::Table&)>& row) {
        if (!conn->hasTable(table))
            return;
        db::Table t(conn, table);
        t.open();
        for (t.first(); !t.eof(); t.next())
            row(t);
        t.close();
    };
    // A missing column reads as an empty string; values are trimmed, so blanks count as empty.
    auto text = [](db::Table& t, const char* f) {
        db::Field* fld = t.findField(QLatin1String(f));
        return fld ? fld->asString().trimmed() : QString();
    };
    // A missing column or a NULL value gives the default DEF instead.
    auto flag = [](db::Table& t, const char* f, bool def) {
        db::Field* fld = t.findField(QLatin1String(f));
        return fld && !fld->isNull() ? fld->asBoolean() : def;
    };
    read(QStringLiteral("rbTable"), [&](db::Table& t) {
        DictTable d{text(t, "TableName"), text(t, "TableAlias")};
        // Entries naming a table that no longer exists in the database are dropped.
        if (!d.name.isEmpty() && conn->hasTable(d.name))
            tables_.push_back(d);
    });
    read(QStringLiteral("rbField"), [&](db::Table& t) {
        DictField d;
        d.table = text(t, "TableName");
        d.field = text(t, "FieldName");
        d.alias = text(t, "FieldAlias");
        d.dataType = text(t, "DataType");
        d.selectable = flag(t, "Selectable", true);
        d.searchable = flag(t, "Searchable", true);
        d.sortable = flag(t, "Sortable", true);
        d.autoSearch = flag(t, "AutoSearch", false);
        d.mandatory = flag(t, "Mandatory", false);
        if (!d.table.isEmpty() && !d.field.isEmpty())
            fields_.push_back(d);
    });
    read(QStringLiteral("rbJoin"), [&](db::Table& t) {
        DictJoin j;
        j.table1 = text(t, "TableName1");
        j.table2 = text(t, "TableName2");
        // The join type is upper-cased and defaults to INNER; field lists split on ';' with empty
        // pieces skipped, so "IDA;;IDB" gives two names.
        j.joinType = text(t, "JoinType").toUpper();
        if (j.joinType.isEmpty())
            j.joinType = QStringLiteral("INNER");
        j.fields1 = text(t, "FieldNames1").split(u';', Qt::SkipEmptyParts);
        j.fields2 = text(t, "FieldNames2").split(u';', Qt::SkipEmptyParts);
        j.operators = text(t, "Operators").split(u';', Qt::SkipEmptyParts);
        // A join whose two field lists differ in length is dropped; a shorter operator list is
        // allowed, since buildSql uses "=" for the missing ones.
        if (!j.table1.isEmpty() && !j.table2.isEmpty() && j.fields1.size() == j.fields2.size())
            joins_.push_back(j);
    });
    // Fallback only when rbTable produced no usable table: every database table except the
    // dictionary's own (compared case-insensitively) is offered with its name as alias.
    if (tables_.empty()) {
        static const QStringList internal{QStringLiteral("rbFolder"), QStringLiteral("rbItem"),
                                          QStringLiteral("rbTable"), QStringLiteral("rbField"),
                                          QStringLiteral("rbJoin")};
        for (const QString& n : conn->tableNames())
            if (!internal.contains(n, Qt::CaseInsensitive))
                tables_.push_back({n, n});
    }
}

// Dictionary fields are matched case-insensitively; only if none exist are the table's columns
// read from the schema, with default flags and an empty data type.
std::vector<DictField> DataDictionary::fields(const QString& table) const
{
    std::vector<DictField> out;
    for (const auto& f : fields_)
        if (f.table.compare(table, Qt::CaseInsensitive) == 0)
            out.push_back(f);
    if (out.empty() && conn_ && conn_->hasTable(table)) {
        for (const auto& c : conn_->tableDef(table).columns) {
            DictField f;
            f.table = table;
            f.field = c.name;
            f.alias = c.name;
            out.push_back(f);
        }
    }
    for (auto& f : out)
        if (f.alias.isEmpty())
            f.alias = f.field;
    return out;
}

// The first matching table wins; without a match, or with an empty alias, the plain name is
// returned.
QString DataDictionary::tableAlias(const QString& table) const
{
    for (const auto& t : tables_)
        if (t.name.compare(table, Qt::CaseInsensitive) == 0)
            return t.alias.isEmpty() ? t.name : t.alias;
    return table;
}

QString DataDictionary::fieldAlias(const QString& table, const QString& field) const
{
    for (const auto& f : fields_)
        if (f.table.compare(table, Qt::CaseInsensitive) == 0 && f.field.compare(field, Qt::CaseInsensitive) == 0)
            return f.alias.isEmpty() ? f.field : f.alias;
    return field;
}

// The returned pointer points into joins_ and stays valid only until load or setJoins replaces the
// list.
const DictJoin* DataDictionary::join(const QString& a, const QString& b) const
{
    for (const auto& j : joins_)
        if ((j.table1.compare(a, Qt::CaseInsensitive) == 0 && j.table2.compare(b, Qt::CaseInsensitive) == 0)
            || (j.table1.compare(b, Qt::CaseInsensitive) == 0 && j.table2.compare(a, Qt::CaseInsensitive) == 0))
            return &j;
    return nullptr;
}

// Fields keep only table and field; fromJson reads exactly these keys back.
QJsonObject QuerySpec::toJson() const
{
    QJsonObject o;
    o[QStringLiteral("tables")] = QJsonArray::fromStringList(tables);
    QJsonArray fs;
    for (const auto& f : fields)
        fs.append(QJsonObject{{QStringLiteral("table"), f.table}, {QStringLiteral("field"), f.field}});
    o[QStringLiteral("fields")] = fs;
    QJsonArray js;
    for (const auto& j : joins)
        js.append(QJsonObject{{QStringLiteral("table1"), j.table1},
                              {QStringLiteral("table2"), j.table2},
                              {QStringLiteral("joinType"), j.joinType},
                              {QStringLiteral("fields1"), QJsonArray::fromStringList(j.fields1)},
                              {QStringLiteral("fields2"), QJsonArray::fromStringList(j.fields2)},
                              {QStringLiteral("operators"), QJsonArray::fromStringList(j.operators)}});
    o[QStringLiteral("joins")] = js;
    QJsonArray cs;
    for (const auto& c : criteria)
        cs.append(QJsonObject{{QStringLiteral("table"), c.table},
                              {QStringLiteral("field"), c.field},
                              {QStringLiteral("op"), c.op},
                              {QStringLiteral("param"), c.param},
                              {QStringLiteral("caption"), c.caption}});
    o[QStringLiteral("criteria")] = cs;
    QJsonArray os;
    for (const auto& s : order)
        os.append(QJsonObject{{QStringLiteral("table"), s.table},
                              {QStringLiteral("field"), s.field},
                              {QStringLiteral("descending"), s.descending}});
    o[QStringLiteral("order")] = os;
    return o;
}

QuerySpec QuerySpec::fromJson(const QJsonObject& o)
{
    // A value that is not an array gives an empty list; elements that are not strings become empty
    // strings.
    auto strings = [](const QJsonValue& v) {
        QStringList out;
        for (const auto& x : v.toArray())
            out << x.toString();
        return out;
    };
    QuerySpec s;
    s.tables = strings(o.value(QLatin1String("tables")));
    for (const auto& v : o.value(QLatin1String("fields")).toArray()) {
        QJsonObject f = v.toObject();
        s.fields.push_back({f.value(QLatin1String("table")).toString(), f.value(QLatin1String("field")).toString()});
    }
    for (const auto& v : o.value(QLatin1String("joins")).toArray()) {
        QJsonObject j = v.toObject();
        DictJoin d;
        d.table1 = j.value(QLatin1String("table1")).toString();
        d.table2 = j.value(QLatin1String("table2")).toString();
        // Missing keys fall back to INNER here, to "=" for a criterion's operator and to ascending
        // order.
        d.joinType = j.value(QLatin1String("joinType")).toString(QStringLiteral("INNER"));
        d.fields1 = strings(j.value(QLatin1String("fields1")));
        d.fields2 = strings(j.value(QLatin1String("fields2")));
        d.operators = strings(j.value(QLatin1String("operators")));
        s.joins.push_back(d);
    }
    for (const auto& v : o.value(QLatin1String("criteria")).toArray()) {
        QJsonObject c = v.toObject();
        s.criteria.push_back({c.value(QLatin1String("table")).toString(), c.value(QLatin1String("field")).toString(),
                              c.value(QLatin1String("op")).toString(QStringLiteral("=")),
                              c.value(QLatin1String("param")).toString(), c.value(QLatin1String("caption")).toString()});
    }
    for (const auto& v : o.value(QLatin1String("order")).toArray()) {
        QJsonObject c = v.toObject();
        s.order.push_back({c.value(QLatin1String("table")).toString(), c.value(QLatin1String("field")).toString(),
                           c.value(QLatin1String("descending")).toBool()});
    }
    return s;
}

namespace {

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A join on the key columns both tables name alike ("IDFlur", "IDJagd", "IDBesitzer"); a
// counter or an address column never joins.
bool keyJoin(const DataDictionary& dict, const QString& a, const QString& b, DictJoin* out)
{
    // Uses dict.fields, so the schema fallback columns also take part when a table has no
    // dictionary fields.
    const std::vector<DictField> fa = dict.fields(a), fb = dict.fields(b);
    for (const DictField& x : fa) {
        // Only names starting with ID in any case and longer than "ID" itself qualify. The first
        // match in A's field order wins, e.g. A.IDFlur and B.idflur give INNER ON A.IDFlur =
        // B.idflur.
        if (!x.field.startsWith(QLatin1String("ID"), Qt::CaseInsensitive) || x.field.size() < 3)
            continue;
        for (const DictField& y : fb)
            if (sameName(x.field, y.field)) {
                out->table1 = a;
                out->table2 = b;
                out->joinType = QStringLiteral("INNER");
                out->fields1 = QStringList{x.field};
                out->fields2 = QStringList{y.field};
                out->operators = QStringList{QStringLiteral("=")};
                return true;
            }
    }
    return false;
}

// The join that connects T to one of PLACED: made by hand, from the dictionary, or on a
// key column of the same name, in this order of preference.
bool findJoin(const QuerySpec& spec, const DataDictionary& dict, const QString& t, const QStringList& placed,
              DictJoin* out, QString* other)
{
    // For each placed table in turn, hand joins are checked before the dictionary's. An earlier
    // placed table's dictionary join therefore beats a hand join to a later one, and key columns
    // are tried only after no placed table has either.
    for (const QString& p : placed) {
        for (const auto& hand : spec.joins)
            if ((sameName(hand.table1, t) && sameName(hand.table2, p)) || (sameName(hand.table2, t) && sameName(hand.table1, p))) {
                *out = hand;
                *other = p;
                return true;
            }
        // dict.join matches either direction and is copied as stored, so its table1 may be T
        // rather than P.
        if (const DictJoin* j = dict.join(p, t)) {
            *out = *j;
            *other = p;
            return true;
        }
    }
    for (const QString& p : placed)
        if (keyJoin(dict, p, t, out)) {
            *other = p;
            return true;
        }
    return false;
}

} // namespace

// Repeats buildSql's placement loop without building text; the first table is never reported.
// Example: tables A, B, C with only an A–C join gives [B], since C still finds A among the placed
// tables.
QStringList unjoinedTables(const QuerySpec& spec, const DataDictionary& dict)
{
    QStringList out;
    QStringList placed;
    for (const QString& t : spec.tables) {
        DictJoin j;
        QString other;
        if (!placed.isEmpty() && !findJoin(spec, dict, t, placed, &j, &other))
            out << t;
        placed << t;
    }
    return out;
}

// Each name is wrapped in typographic quotes and the names are joined with commas into the
// question text.
QString crossJoinQuestion(const QStringList& tables)
{
    QStringList quoted;
    for (const QString& t : tables)
        quoted << QStringLiteral("„%1“").arg(t);
    return QStringLiteral("Für %1 gibt es keine Verknüpfung mit den anderen Tabellen der Abfrage: jede Zeile würde mit "
                          "jeder Zeile der anderen kombiniert. Trotzdem so übernehmen ?")
        .arg(quoted.join(QStringLiteral(", ")));
}

QString buildSql(const QuerySpec& spec, const DataDictionary& dict)
{
    // A spec without tables cannot form a FROM clause and raises Error.
    if (spec.tables.isEmpty())
        throw Error(QStringLiteral("Für die Abfrage ist keine Tabelle gewählt."));
    QStringList select;
    if (spec.fields.empty()) {
        select << QStringLiteral("*");
    } else {
        for (const auto& f : spec.fields)
            select << column(f.table, f.field);
    }
    // FROM with the joins that connect each further table to one already there; a table
    // without any join is combined with every row of the others (the caller asked first).
    QString from = db::quoteIdentifier(spec.tables.first());
    QStringList placed{spec.tables.first()};
    for (int i = 1; i < spec.tables.size(); ++i) {
        const QString& t = spec.tables[i];
        DictJoin found;
        QString other;
        // Without any join the table is added after a comma, which combines each of its rows with
        // each row before it.
        if (!findJoin(spec, dict, t, placed, &found, &other)) {
            from += QStringLiteral(", ") + db::quoteIdentifier(t);
        } else {
            const DictJoin* j = &found;
            QStringList on;
            // Pairs run up to the shorter field list. Join operators are checked
            // case-insensitively and kept as written, so "like" passes unchanged.
            for (int k = 0; k < j->fields1.size() && k < j->fields2.size(); ++k) {
                QString op = k < j->operators.size() ? j->operators[k].trimmed() : QStringLiteral("=");
                if (!allowedOps().contains(op, Qt::CaseInsensitive))
                    op = QStringLiteral("=");
                // Columns come from the join's own table1 and table2, so the ON condition follows
                // the stored direction whichever of T and OTHER is table1.
                QString a = column(j->table1, j->fields1[k].trimmed());
                QString b = column(j->table2, j->fields2[k].trimmed());
                on << a + QLatin1Char(' ') + op + QLatin1Char(' ') + b;
            }
            // Any type starting with LEFT gives LEFT JOIN, with T as the joined table; everything
            // else, INNER included, gives a plain JOIN.
            QString kind = j->joinType.startsWith(QLatin1String("LEFT"), Qt::CaseInsensitive) ? QStringLiteral(" LEFT JOIN ")
                                                                                                : QStringLiteral(" JOIN ");
            from += kind + db::quoteIdentifier(t) + QStringLiteral(" ON ") + on.join(QStringLiteral(" AND "));
        }
        placed << t;
    }
    QString sql = QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + from;
    QStringList where;
    for (const auto& c : spec.criteria) {
        // Criterion operators are upper-cased before the exact check, so "like" becomes "LIKE".
        QString op = c.op.trimmed().toUpper();
        if (!allowedOps().contains(op))
            op = QStringLiteral("=");
        // The parameter name defaults to the field name, e.g. field "Datum" with no param gives
        // ":Datum".
        QString p = paramName(c.param.isEmpty() ? c.field : c.param);
        if (p.isEmpty())
            continue;
        QString cond = column(c.table, c.field) + QLatin1Char(' ') + op + QStringLiteral(" :") + p;
        // A date left empty in the search dialog is no criterion: it comes as NULL.
        bool isDate = false;
        // The last dictionary entry for the field decides; any type containing "date", such as
        // "DateTime", gives (:p IS NULL OR t.f op :p), using the parameter twice.
        for (const auto& f : dict.fields(c.table))
            if (f.field.compare(c.field, Qt::CaseInsensitive) == 0)
                isDate = f.dataType.contains(QLatin1String("date"), Qt::CaseInsensitive);
        if (isDate)
            cond = QStringLiteral("(:") + p + QStringLiteral(" IS NULL OR ") + cond + QLatin1Char(')');
        where << cond;
    }
    // All criteria must hold together; they are joined with AND.
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    QStringList order;
    // Sort keys keep the spec's order; only descending ones get DESC.
    for (const auto& o : spec.order)
        order << column(o.table, o.field) + (o.descending ? QStringLiteral(" DESC") : QString());
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    return sql;
}

QString proposedSql(const QuerySpec& spec, const DataDictionary& dict)
{
    const QStringList unjoined = unjoinedTables(spec, dict);
    // The dialog appears only when some table stays unjoined; answering No returns an empty
    // string, and Error from buildSql still propagates.
    if (!unjoined.isEmpty() && !ui::dialogs().question(crossJoinQuestion(unjoined)))
        return {};
    return buildSql(spec, dict);
}

} // namespace report
