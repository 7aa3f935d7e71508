#pragma once
// What a grid's definition is made of: columns, lookups, summaries and column filters.
// Shared by the grid and its data source, and depending on neither.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace db {
class Connection;
}

namespace ui {

// Display text of a key column taken from another table of the data folder:
// the column's value matched against KEYFIELD of TABLE shows DISPLAYFIELD.
// A foreign lookup reads TABLE through another folder's connection (the cadastre's parcel
// rows); once that connection is gone it shows nothing. ROWFIELD names the row's key field
// when the column's own field is not it, so that several columns can show texts looked up
// by one key.
struct GridLookup {
    GridLookup() = default;
    GridLookup(const QString& t, const QString& k, const QString& d) : table(t), keyField(k), displayField(d) {}

    QString table;
    QString keyField;
    QString displayField;
    QString rowField;
    bool foreign = false;
    QPointer<db::Connection> connection;
    bool isSet() const { return !table.isEmpty(); }

    // GridLookup::from(cadastre, "ALBImport", "KatasterNr", "Flur", "KatasterNr")
    static GridLookup from(db::Connection* conn, const QString& table, const QString& keyField,
                           const QString& displayField, const QString& rowField);
};

struct GridColumn {
    GridColumn() = default;
    GridColumn(const QString& f, const QString& c = {}, bool v = true, int w = 0)
        : field(f), caption(c), visible(v), width(w) {}
    // GridColumn("IDBesitzer", "Eigentümer").withLookup({"Besitzer", "IDBesitzer", "NameLang"})
    GridColumn withLookup(const GridLookup& l) const { GridColumn c = *this; c.lookup = l; return c; }
    GridColumn withFormat(const QString& f) const { GridColumn c = *this; c.displayFormat = f; return c; }
    GridColumn asCheckBox(const QVariant& on, const QVariant& off) const
    { GridColumn c = *this; c.checkBox = true; c.checkedValue = on; c.uncheckedValue = off; return c; }
    GridColumn asReadOnly() const { GridColumn c = *this; c.readOnly = true; return c; }
    // Edited by a drop-down of fixed texts ("Ja", "Nein", "Enthalten") that stores the text.
    GridColumn withPickList(const QStringList& items) const { GridColumn c = *this; c.pickList = items; return c; }

    QString field;
    QString caption;        // empty: the field's display label
    bool visible = true;
    int width = 0;          // pixels; 0: from the field's size
    GridLookup lookup;      // list shown by its display text instead of the stored key
    QString displayFormat;  // empty: the field's display format
    // Logical fields are always check boxes; a text field ("Passiv") becomes one with
    // the values it stores for on and off.
    bool checkBox = false;
    QVariant checkedValue = true;
    QVariant uncheckedValue = false;
    // Not edited in the grid even while its editing is on.
    bool readOnly = false;
    QStringList pickList;
};

enum class SummaryKind { Sum, Count, Min, Max, Average };

// Conditions of a column filter: equals, not equals, less, greater, begins with, contains
// (the last two on texts, without regard to case).
enum class FilterOp { Equal, NotEqual, Less, Greater, BeginsWith, Contains };

// VALUE is a stored value of the column, or for a lookup column the text it shows; TEXT is
// how the filter bar shows it ("Oberdorf", "1.000").
struct GridFilterCondition {
    FilterOp op = FilterOp::Equal;
    QVariant value;
    QString text;
};

// A column's filter: one condition, or two joined by "und" (or "oder").
struct GridColumnFilter {
    GridFilterCondition first;
    bool hasSecond = false;
    bool orJoin = false;
    GridFilterCondition second;
};

struct GridSummary {
    GridSummary() = default;
    GridSummary(const QString& f, SummaryKind k, const QString& fmt = {}) : field(f), kind(k), format(fmt) {}
    QString field;
    SummaryKind kind = SummaryKind::Sum;
    QString format; // "Pacht: ###,###.##"; empty: the column's display format
};

} // namespace ui
