#pragma once
// Where a data grid gets its rows: the ordered keys of the rows shown, single rows by key,
// summaries, group runs and lookup texts. Tables are read through SQL (only the keys at
// once, rows on demand); query results are already in memory and are worked there.
#include "ui/gridtypes.h"

#include "db/dataset.h"
#include "db/types.h"

#include <QHash>
#include <QSet>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

namespace db {
class Connection;
class Dataset;
class Query;
class Table;
}

namespace ui {

// Bytes kept at fixed addresses until clear(): the texts of a block of exported rows.
class ByteArena {
public:
    const char* add(const char* p, qsizetype n);
    void clear();

private:
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<size_t> sizes_;
    size_t chunk_ = 0, used_ = 0;
};

// A column's value source: a data field of the row, shown directly or through a lookup.
struct GridBinding {
    int field = -1;                // index in the row values; -1: the dataset lacks the field
    QString fieldName;             // stored name of that field
    db::FieldType type = db::FieldType::String; // type of the stored value
    GridLookup lookup;             // resolved to stored names; empty: no lookup
    bool valid() const { return field >= 0; }
    bool hasLookup() const { return lookup.isSet(); }
    // Type of what the column shows (lookups show text).
    db::FieldType shownType() const { return hasLookup() ? db::FieldType::String : type; }
};

struct GridOrderItem {
    GridBinding binding;
    bool descending = false;
};

struct GridAggregate {
    GridBinding binding;
    SummaryKind kind = SummaryKind::Sum;
};

// A run of rows with equal group values; runs come parent before children.
struct GridGroupRun {
    int level = 0;
    int start = 0;  // positions in the key list, END exclusive
    int end = 0;
    QVariant value; // the stored value (the key of a lookup)
    std::vector<QVariant> sums;
};

struct GridSnapshot {
    std::vector<qint64> keys;
    std::vector<GridGroupRun> groups;
};

// Sums up values of one aggregate in memory (queries, group runs).
class SummaryAcc {
public:
    explicit SummaryAcc(const GridAggregate* a = nullptr) : agg_(a) {}
    void add(const QVariant& v);
    QVariant result() const;

private:
    const GridAggregate* agg_;
    qint64 count_ = 0;
    QVariant bad_; // the first stored value its field cannot hold: the summary shows the mark
    qint64 moneySum_ = 0;
    long double sum_ = 0;
    QVariant min_, max_;
};

// The text by which keys of different stored types match: 12345678.0 and "12345678" give
// "12345678"; null gives "".
QString keyText(const QVariant& v);

// Orders two stored values of one type; null and empty first.
int compareValues(const QVariant& a, const QVariant& b, db::FieldType t);

class GridSource {
public:
    virtual ~GridSource() = default;

    static std::unique_ptr<GridSource> create(db::Dataset* ds);

    db::Dataset* dataset() const { return ds_; }
    db::Connection* connection() const;
    bool isActive() const;

    // Binding of a field by name (data fields and lookup fields of the dataset).
    GridBinding bind(const QString& field, const GridLookup& lookup = {}) const;

    // Only rows whose LINKFIELD equals VALUE (a detail level).
    void setLink(const QString& field, const QVariant& value);
    bool hasLink() const { return !linkField_.isEmpty(); }

    // Text that changes whenever the set or basic order of rows would change.
    virtual QString signature() const = 0;
    virtual void build(const std::vector<GridOrderItem>& groups, const std::vector<GridOrderItem>& order,
                       const std::vector<GridAggregate>& groupAggs, GridSnapshot* out) = 0;
    virtual bool readRow(qint64 key, std::vector<QVariant>* values) = 0;

    // Reads many rows one after another (an export): each read() takes the row of KEY, with
    // only the FIELDS given filled (the other values stay null); false when it is gone.
    class RowReader {
    public:
        virtual ~RowReader() = default;
        virtual bool read(qint64 key, std::vector<QVariant>* values) = 0;
        // From now on the texts of FIELDS (value indexes of String or Memo fields) come as
        // exporting::Utf8Text with their bytes in ARENA where they are stored as well-formed
        // UTF-8; the others, and any text of a reader that cannot, as before.
        virtual void textsAsUtf8(const std::vector<int>& fields, ByteArena* arena) { (void)fields, (void)arena; }
    };
    // Tables step one statement in the order of their last build while the keys asked for
    // follow it, and read a row by its key only where they do not.
    virtual std::unique_ptr<RowReader> rowReader(const std::vector<GridBinding>& fields);
    virtual std::vector<QVariant> aggregate(const std::vector<GridAggregate>& aggs) = 0;
    // (key, shown value) of every row, in no particular order; lookups give their text.
    virtual void columnValues(const GridBinding& b, std::vector<std::pair<qint64, QVariant>>* out) = 0;
    // The distinct values of a column over the rows shown without the dataset's column
    // filter (lookups: their texts, others: stored values), in the column's order: the
    // choices of a column filter.
    virtual std::vector<QVariant> distinctValues(const GridBinding& b) = 0;
    // The source was told its rows changed (queries drop their link index).
    virtual void invalidate() {}

    // Display text of a lookup key; cached until the lookup table changes.
    QString lookupText(const GridLookup& l, const QVariant& key);
    // Where the list of L is read: its own connection, else the dataset's.
    db::Connection* lookupConnection(const GridLookup& l) const;
    void dropLookupCache(const QString& table);
    // Reads a whole list into the cache when ROWS rows are about to ask it.
    void preloadLookup(const GridLookup& l, int rows);
    // The texts of list L cached so far by key text; COMPLETE tells whether the list was
    // read whole, so that a key not among them has no text.
    QHash<QString, QString> cachedLookupTexts(const GridLookup& l, bool* complete) const;
    // Values of a lookup list (key, text), sorted by text: the choices of an editor.
    std::vector<std::pair<QVariant, QString>> lookupList(const GridLookup& l);

protected:
    explicit GridSource(db::Dataset* ds) : ds_(ds) {}
    static QString lookupId(const GridLookup& l);
    QPointer<db::Dataset> ds_;
    QString linkField_;
    QVariant linkValue_;
    QHash<QString, QHash<QString, QString>> lookupCache_;
    QSet<QString> complete_; // lists read whole
};

} // namespace ui
