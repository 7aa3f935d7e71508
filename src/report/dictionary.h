#pragma once
// The data dictionary of the print manager (tables rbTable, rbField, rbJoin) and the
// SQL a report's query is built from: tables and fields by their aliases, joins, search
// values and sort order.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace db {
class Connection;
}

namespace report {

struct DictTable {
    QString name;
    QString alias;
};

struct DictField {
    QString table;
    QString field;
    QString alias;
    QString dataType;
    bool selectable = true;
    bool searchable = true;
    bool sortable = true;
    bool autoSearch = false;
    bool mandatory = false;
};

struct DictJoin {
    QString table1, table2;
    QString joinType = QStringLiteral("INNER"); // INNER, LEFT
    QStringList fields1, fields2, operators;
};

class DataDictionary {
public:
    // Reads rbTable, rbField and rbJoin of CONN. A table missing from rbTable is offered
    // under its own name with all its columns, so the builder also works on an empty
    // dictionary.
    void load(db::Connection* conn);

    const std::vector<DictTable>& tables() const { return tables_; }
    std::vector<DictField> fields(const QString& table) const;
    QString tableAlias(const QString& table) const;
    QString fieldAlias(const QString& table, const QString& field) const;
    // The join the dictionary holds between A and B (either direction), or none.
    const DictJoin* join(const QString& a, const QString& b) const;

    // For tests and for a dictionary kept elsewhere.
    void setTables(std::vector<DictTable> t) { tables_ = std::move(t); }
    void setFields(std::vector<DictField> f) { fields_ = std::move(f); }
    void setJoins(std::vector<DictJoin> j) { joins_ = std::move(j); }

private:
    std::vector<DictTable> tables_;
    std::vector<DictField> fields_;
    std::vector<DictJoin> joins_;
    db::Connection* conn_ = nullptr;
};

struct QueryField {
    QString table;
    QString field;
};

struct QueryCriterion {
    QString table;
    QString field;
    QString op = QStringLiteral("="); // =, <>, <, <=, >, >=, LIKE
    QString param;                    // named parameter that carries the search value
    QString caption;                  // shown in the search dialog
};

struct QueryOrder {
    QString table;
    QString field;
    bool descending = false;
};

// What the query builder holds; stored in the template beside the SQL it produced.
struct QuerySpec {
    QStringList tables;
    std::vector<QueryField> fields; // empty: all fields of the tables
    std::vector<DictJoin> joins;    // joins made by hand; the dictionary's are added
    std::vector<QueryCriterion> criteria;
    std::vector<QueryOrder> order;

    QJsonObject toJson() const;
    static QuerySpec fromJson(const QJsonObject& o);
};

// Builds the SQL text. Names are quoted, values are parameters (":Name"), so nothing a
// user types becomes SQL. A further table joins one before it by a join made by hand, by the
// dictionary's join, or else on a key column both name alike ("IDFlur"); a table with none
// of these is combined with every row of the others (unjoinedTables names it, so that the
// caller can ask first).
QString buildSql(const QuerySpec& spec, const DataDictionary& dict);

// The tables of SPEC after the first that no join connects to the tables before them.
QStringList unjoinedTables(const QuerySpec& spec, const DataDictionary& dict);

// The question before a query that combines every row of a table with every row of others.
QString crossJoinQuestion(const QStringList& tables);

// The query the builder takes over for SPEC: buildSql, after crossJoinQuestion when tables
// stay unjoined. Empty when the answer is No: the query stays as it was. Raises Error as
// buildSql.
QString proposedSql(const QuerySpec& spec, const DataDictionary& dict);

} // namespace report
