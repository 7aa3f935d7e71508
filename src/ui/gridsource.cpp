/*
 * Supplies a data grid with its rows from either a table, through SQL on its file, or a query held
 * in memory. It gives the keys in group and sort order with the group runs and their sums, the
 * footer aggregates, one column's values, filter choices, row readers for export and lookup texts.
 * GridSource::create picks TableSource or QuerySource by the kind of dataset. For a table sorted
 * only by plain columns the engine orders the keys; in every other case the needed values are read
 * and arrange sorts them here in German order, while GroupBuilder cuts the runs. Lookup texts are
 * cached per list, and a list read whole is marked complete. A link set with setLink narrows every
 * read to rows whose link field holds its value.
 */
#include "ui/gridsource.h"

#include "db/convert.h"
#include "db/connection.h"
#include "db/dataset.h"

#include <sqlite3.h>
#include "ui/collation.h"

#include "exporting/tablewriter.h"

#include <QCollator>
#include <QHash>
#include <QMap>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace ui {

namespace {

// A value counts as null when it is invalid or holds a null.
bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }
bool isNullValue(const QVariant& v) { return isNull(v); }

// Builds the group runs while rows come in group order.
class GroupBuilder {
public:
    // One open run index and one set of accumulators per group level; an index of -1 means that
    // level has no open run.
    GroupBuilder(int levels, const std::vector<GridAggregate>& aggs, GridSnapshot* out)
        : levels_(levels), aggs_(aggs), out_(out), open_(size_t(levels), -1), accs_(size_t(levels))
    {
    }

    // Appends KEY at the next position. CHANGE is the first level whose value differs from the
    // previous row: 0 for the first row, LEVELS when no level differs. Runs from the deepest level
    // up to CHANGE are closed at this position, then new runs are opened from CHANGE down, each
    // with fresh accumulators. Example with two levels: previous values (A, 1), new (A, 2) gives
    // CHANGE 1, so only the level-1 run closes and reopens while level 0 goes on.
    void add(qint64 key, const std::vector<QVariant>& gv, const std::vector<db::FieldType>& gt,
             const std::vector<QVariant>& av)
    {
        const int pos = int(out_->keys.size());
        out_->keys.push_back(key);
        if (levels_ == 0)
            return;
        int change = levels_;
        if (first_) {
            change = 0;
            first_ = false;
        } else {
            for (int k = 0; k < levels_; ++k) {
                if (compareValues(gv[size_t(k)], prev_[size_t(k)], gt[size_t(k)]) != 0) {
                    change = k;
                    break;
                }
            }
        }
        // Inner runs are closed before the outer ones, all ending at POS, one past their last row.
        for (int k = levels_ - 1; k >= change; --k)
            close(k, pos);
        for (int k = change; k < levels_; ++k) {
            GridGroupRun r;
            r.level = k;
            r.start = pos;
            r.end = pos;
            r.value = gv[size_t(k)];
            out_->groups.push_back(r);
            open_[size_t(k)] = int(out_->groups.size()) - 1;
            accs_[size_t(k)].clear();
            for (const auto& a : aggs_)
                accs_[size_t(k)].emplace_back(&a);
        }
        // Each row adds its aggregate values to the open run of every level, so an outer run sums
        // all of its inner runs' rows.
        for (int k = 0; k < levels_; ++k)
            for (size_t a = 0; a < aggs_.size(); ++a)
                accs_[size_t(k)][a].add(av[a]);
        prev_ = gv;
    }

    // Closes every run still open at the number of keys; it must follow the last add, since only
    // close writes a run's end and sums.
    void finish()
    {
        const int end = int(out_->keys.size());
        for (int k = levels_ - 1; k >= 0; --k)
            close(k, end);
    }

private:
    // Sets the run's end and its sums from that level's accumulators; a level with no open run is
    // left alone.
    void close(int k, int end)
    {
        const int idx = open_[size_t(k)];
        if (idx < 0)
            return;
        GridGroupRun& r = out_->groups[size_t(idx)];
        r.end = end;
        r.sums.clear();
        for (const auto& acc : accs_[size_t(k)])
            r.sums.push_back(acc.result());
        open_[size_t(k)] = -1;
    }

    int levels_;
    const std::vector<GridAggregate>& aggs_;
    GridSnapshot* out_;
    std::vector<int> open_;
    std::vector<std::vector<SummaryAcc>> accs_;
    std::vector<QVariant> prev_;
    bool first_ = true;
};

// One sort key over all rows, typed once so that comparing is cheap.
struct SortColumn {
    // null holds 1 for each row that sorts as null; num is filled only for Float, whole for every
    // other type (ranks for texts).
    db::FieldType type = db::FieldType::String;
    bool desc = false;
    std::vector<double> num;
    std::vector<qint64> whole;
    std::vector<char> null;

    // Dates are held as Julian days, with invalid dates as null; booleans as 0 or 1; other
    // non-text types as integers. Texts get no null flags: a null text reads as empty text and
    // takes its rank like any other.
    void fill(const std::vector<QVariant>& v, db::FieldType t)
    {
        type = t;
        const size_t n = v.size();
        null.assign(n, 0);
        switch (t) {
        case db::FieldType::String:
        case db::FieldType::Memo:
            rankTexts(v);
            break;
        case db::FieldType::Float:
            num.resize(n);
            for (size_t i = 0; i < n; ++i) {
                null[i] = isNullValue(v[i]);
                num[i] = v[i].toDouble();
            }
            break;
        case db::FieldType::Date:
            whole.resize(n);
            for (size_t i = 0; i < n; ++i) {
                null[i] = isNullValue(v[i]) || !v[i].toDate().isValid();
                whole[i] = v[i].toDate().toJulianDay();
            }
            break;
        default:
            whole.resize(n);
            for (size_t i = 0; i < n; ++i) {
                null[i] = isNullValue(v[i]);
                whole[i] = t == db::FieldType::Boolean ? qint64(v[i].toBool()) : v[i].toLongLong();
            }
            break;
        }
    }

    // Texts sort by their rank among the distinct texts in German order ("Böhm" before
    // "Busch"): a column repeats its texts (owners' names on their parcels), and collation
    // keys are costly to make and to compare.
    void rankTexts(const std::vector<QVariant>& v)
    {
        // The first pass gives each row the index of its text among the distinct texts, in order
        // of first appearance; the distinct texts are then sorted by collation key and each index
        // is replaced by its rank. Example: Busch, Böhm, Busch give indices 0, 1, 0, the sorted
        // order [1, 0], ranks Böhm 0 and Busch 1, so whole becomes 1, 0, 1.
        const size_t n = v.size();
        whole.resize(n);
        QHash<QString, qint64> index;
        std::vector<QString> distinct;
        for (size_t i = 0; i < n; ++i) {
            const QString t = v[i].toString();
            auto it = index.constFind(t);
            if (it == index.constEnd()) {
                it = index.insert(t, qint64(distinct.size()));
                distinct.push_back(t);
            }
            whole[i] = *it;
        }
        const QCollator coll = germanCollator();
        std::vector<QCollatorSortKey> keys;
        keys.reserve(distinct.size());
        for (const QString& t : distinct)
            keys.push_back(coll.sortKey(t));
        std::vector<qint64> byOrder(distinct.size());
        std::iota(byOrder.begin(), byOrder.end(), 0);
        std::sort(byOrder.begin(), byOrder.end(),
                  [&](qint64 a, qint64 b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
        // Texts the collation holds equal share a rank, so that their rows keep their order.
        std::vector<qint64> rank(distinct.size());
        // An equal key takes the rank of the text before it, so ranks can skip: sorted texts where
        // the first two are equal rank 0, 0, 2.
        for (size_t k = 0; k < byOrder.size(); ++k)
            rank[size_t(byOrder[k])] = k > 0 && keys[size_t(byOrder[k])].compare(keys[size_t(byOrder[k - 1])]) == 0
                                           ? rank[size_t(byOrder[k - 1])]
                                           : qint64(k);
        for (auto& w : whole)
            w = rank[size_t(w)];
    }

    // A null sorts before any value and two nulls are equal: null A against a value B gives 0 - 1
    // = -1. Descending inverts the result, nulls included, so they then come last.
    int compare(int a, int b) const
    {
        int c;
        if (null[size_t(a)] || null[size_t(b)]) {
            c = int(!null[size_t(a)]) - int(!null[size_t(b)]);
        } else if (!num.empty()) {
            c = num[size_t(a)] < num[size_t(b)] ? -1 : (num[size_t(a)] > num[size_t(b)] ? 1 : 0);
        } else {
            c = whole[size_t(a)] < whole[size_t(b)] ? -1 : (whole[size_t(a)] > whole[size_t(b)] ? 1 : 0);
        }
        return desc ? -c : c;
    }
};

// Rows given in their basic order with the values they need (VALS[slot][row]) are put in
// group and sort order (ties keep the basic order), and the group runs are built.
void arrange(GridSource& src, const std::vector<qint64>& base, const std::vector<GridBinding>& need,
             const std::vector<std::vector<QVariant>>& vals, const std::vector<GridOrderItem>& groups,
             const std::vector<GridOrderItem>& order, const std::vector<GridAggregate>& aggs, GridSnapshot* out)
{
    // The slot of a binding in NEED, matched by field index; -1 when it is not there, and such a
    // key is skipped.
    auto slotOf = [&](const GridBinding& b) {
        for (size_t i = 0; i < need.size(); ++i)
            if (need[i].field == b.field)
                return int(i);
        return -1;
    };
    const int n = int(base.size());
    std::vector<SortColumn> keys;
    // With BYTEXT the lookup texts of the keys sort as strings in German order; preloadLookup
    // first reads the whole list when there are 500 rows or more, instead of one look-up per key.
    auto addKey = [&](const GridBinding& b, bool desc, bool byText) {
        const int sl = slotOf(b);
        if (sl < 0)
            return;
        SortColumn c;
        if (byText) {
            std::vector<QVariant> t(static_cast<size_t>(n));
            src.preloadLookup(b.lookup, n);
            for (int r = 0; r < n; ++r)
                t[size_t(r)] = src.lookupText(b.lookup, vals[size_t(sl)][size_t(r)]);
            c.fill(t, db::FieldType::String);
        } else {
            c.fill(vals[size_t(sl)], b.type);
        }
        c.desc = desc;
        keys.push_back(std::move(c));
    };
    // A lookup group sorts by its text first, then by its key: runs change on the key value, not
    // the text, so the key keeps each key's rows together even when two keys share a text.
    for (const auto& g : groups) {
        if (g.binding.hasLookup())
            addKey(g.binding, g.descending, true);
        addKey(g.binding, g.descending, false);
    }
    // Sort columns follow all group keys, so they order the rows within the innermost group.
    for (const auto& o : order)
        addKey(o.binding, o.descending, o.binding.hasLookup());

    // perm holds row indexes into BASE; the stable sort keeps the basic order among rows that tie
    // on every key.
    std::vector<int> perm(static_cast<size_t>(n));
    std::iota(perm.begin(), perm.end(), 0);
    if (!keys.empty()) {
        std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
            for (const auto& k : keys) {
                const int c = k.compare(a, b);
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
    }
    out->keys.reserve(size_t(n));
    // Without groups only the keys go out, in sorted order, and no runs are made.
    if (groups.empty()) {
        for (int r : perm)
            out->keys.push_back(base[size_t(r)]);
        return;
    }
    // Slots of the group values and of the aggregate values; a binding missing from NEED gives a
    // null value for every row.
    std::vector<int> gs, as;
    std::vector<db::FieldType> gt;
    for (const auto& g : groups) {
        gs.push_back(slotOf(g.binding));
        gt.push_back(g.binding.type);
    }
    for (const auto& a : aggs)
        as.push_back(slotOf(a.binding));
    GroupBuilder gb(int(groups.size()), aggs, out);
    std::vector<QVariant> gv(groups.size()), av(aggs.size());
    for (int r : perm) {
        for (size_t k = 0; k < gs.size(); ++k)
            gv[k] = gs[k] >= 0 ? vals[size_t(gs[k])][size_t(r)] : QVariant();
        for (size_t a = 0; a < as.size(); ++a)
            av[a] = as[a] >= 0 ? vals[size_t(as[a])][size_t(r)] : QVariant();
        gb.add(base[size_t(r)], gv, gt, av);
    }
    gb.finish();
}

// Choices of a column filter: no empty entries; texts alphabetically without regard to case.
void sortDistinct(std::vector<QVariant>* values, db::FieldType t)
{
    // Nulls and values whose text is empty are dropped; any other type is sorted by compareValues.
    values->erase(std::remove_if(values->begin(), values->end(),
                                 [](const QVariant& v) { return isNull(v) || v.toString().isEmpty(); }),
                  values->end());
    if (t != db::FieldType::String && t != db::FieldType::Memo) {
        std::sort(values->begin(), values->end(), [&](const QVariant& a, const QVariant& b) { return compareValues(a, b, t) < 0; });
        return;
    }
    // In German order, each text's sort key made once, not at every comparison.
    const QCollator coll = germanCollator();
    // Each text's collation key is made once; the stable sort keeps the input order of texts the
    // collation holds equal.
    std::vector<std::pair<QCollatorSortKey, QString>> keyed;
    keyed.reserve(values->size());
    for (const QVariant& v : *values) {
        QString s = v.toString();
        keyed.emplace_back(coll.sortKey(s), std::move(s));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    for (size_t i = 0; i < keyed.size(); ++i)
        (*values)[i] = keyed[i].second;
}

// SQL that is true for a stored value of COLUMN that a field of type T cannot hold (see
// db::Statement::stored); empty for types that hold every value. Plain numbers are told
// in SQL; only the rare texts and out-of-kind numbers ask the engine's function.
// The numeric field types whose stored values the grid checks (see hm_number).
bool isNumber(db::FieldType t)
{
    return t == db::FieldType::Money || t == db::FieldType::Float || t == db::FieldType::Integer || t == db::FieldType::AutoInc;
}

// The kind argument of hm_number.
int numberKind(SummaryKind k)
{
    // Sum, and any other kind not listed, gives 0.
    switch (k) {
    case SummaryKind::Min: return 1;
    case SummaryKind::Max: return 2;
    case SummaryKind::Average: return 3;
    default: return 0;
    }
}

// The distinct bindings that grouping, sorting and group sums need.
std::vector<GridBinding> neededSlots(const std::vector<GridOrderItem>& groups, const std::vector<GridOrderItem>& order,
                                     const std::vector<GridAggregate>& aggs)
{
    // Group bindings come first, then sort bindings, then aggregate bindings, the last only when
    // there are groups, since only group runs sum per row. Invalid bindings are skipped, and of
    // two bindings on the same field index the first is kept, with its type and lookup.
    std::vector<GridBinding> out;
    auto add = [&](const GridBinding& b) {
        if (!b.valid())
            return;
        for (const auto& x : out)
            if (x.field == b.field)
                return;
        out.push_back(b);
    };
    for (const auto& g : groups)
        add(g.binding);
    for (const auto& o : order)
        add(o.binding);
    if (!groups.empty())
        for (const auto& a : aggs)
            add(a.binding);
    return out;
}

// ---------------------------------------------------------------------------------------
// Tables: everything through SQL on the table's file.

// The rows of an export: while the keys asked for come in the order of the statement ORDERED
// steps, its rows are taken as they come; from the first key out of that order on (a row
// added, moved or gone since the grid was built) each row is read by its key.
class TableRowReader : public GridSource::RowReader {
public:
    // Column 0 of both statements is the rowid and field k is column k + 1. width_ is one past the
    // largest field index, so values can be written at their field index. ORDEREDFROM is the FROM
    // ... ORDER BY of the last build; when it is empty only the seek by rowid is made.
    TableRowReader(db::Connection& c, const QString& table, const std::vector<GridBinding>& fields,
                   const QString& orderedFrom, const QVariantList& binds)
        : fields_(fields)
    {
        QStringList cols;
        for (const auto& f : fields_) {
            cols << QStringLiteral("m.") + db::quoteIdentifier(f.fieldName);
            width_ = std::max(width_, size_t(f.field) + 1);
        }
        const QString list = cols.isEmpty() ? QStringLiteral("m.rowid") : QStringLiteral("m.rowid, ") + cols.join(QLatin1String(", "));
        seek_ = std::make_unique<db::Statement>(c, QStringLiteral("SELECT %1 FROM %2 AS m WHERE m.rowid = ?").arg(list, db::quoteIdentifier(table)));
        if (!orderedFrom.isEmpty()) {
            ordered_ = std::make_unique<db::Statement>(c, QStringLiteral("SELECT %1 %2").arg(list, orderedFrom));
            int i = 1;
            for (const auto& b : binds)
                ordered_->bind(i++, b);
        }
    }

    // Marks the text fields listed in FIELDS to be read as their stored bytes, copied into ARENA;
    // it has effect only on reads that come after it.
    void textsAsUtf8(const std::vector<int>& fields, ByteArena* arena) override
    {
        arena_ = arena;
        asBytes_.assign(fields_.size(), false);
        for (size_t k = 0; k < fields_.size(); ++k)
            asBytes_[k] = (fields_[k].type == db::FieldType::String || fields_[k].type == db::FieldType::Memo)
                          && std::find(fields.begin(), fields.end(), fields_[k].field) != fields.end();
    }

    // VALUES grows to width_ but is never shrunk. While the ordered statement's current row has
    // the key asked for, that row is used and the next step waits for the next call; the first
    // mismatch drops the ordered statement for good, and that key and every later one are read by
    // seek. Example: keys 5, 7, 9 asked while the statement gives 5, 7, 8: 5 and 7 come from it, 9
    // meets 8, and 9 is sought by rowid.
    bool read(qint64 key, std::vector<QVariant>* values) override
    {
        if (values->size() < width_)
            values->resize(width_);
        if (ordered_) {
            // The next row is stepped to only when it is asked for.
            if (!stepped_) {
                have_ = ordered_->step();
                stepped_ = true;
            }
            if (have_ && ordered_->int64(0) == key) {
                stepped_ = false;
                fill(*ordered_, values);
                return true;
            }
            ordered_.reset();
        }
        seek_->bindInt64(1, key);
        const bool found = seek_->step();
        if (found)
            fill(*seek_, values);
        // Reset so that the seek can be bound again for the next key; a key with no row returns
        // false.
        seek_->reset();
        return found;
    }

private:
    // Writes each field at its field index. A field marked for bytes whose stored text is
    // well-formed UTF-8 goes in as a Utf8Text pointing into the arena; NULLs, malformed bytes and
    // all other fields go through fieldValueOrMark.
    void fill(const db::Statement& st, std::vector<QVariant>* values) const
    {
        for (size_t k = 0; k < fields_.size(); ++k) {
            QVariant& v = (*values)[size_t(fields_[k].field)];
            if (!asBytes_.empty() && asBytes_[k]) {
                // The stored bytes as they are (a NULL reads as before).
                sqlite3_stmt* h = st.handle();
                const int col = int(k) + 1;
                if (sqlite3_column_type(h, col) != SQLITE_NULL) {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(h, col));
                    const qsizetype n = sqlite3_column_bytes(h, col);
                    if (p && db::isWellFormedUtf8(p, n)) {
                        v.setValue(exporting::Utf8Text{arena_->add(p, n), n}); // in place when it held one
                        continue;
                    }
                }
            }
            v = st.fieldValueOrMark(int(k) + 1, fields_[k].type);
        }
    }

    std::vector<GridBinding> fields_;
    std::vector<bool> asBytes_; // by index in fields_
    ByteArena* arena_ = nullptr;
    size_t width_ = 0;
    // seek_ reads one row by rowid; ordered_ follows the last build's order until its first
    // mismatch.
    std::unique_ptr<db::Statement> seek_, ordered_;
    // stepped_ is true while ordered_ holds a stepped row not yet used; have_ tells whether that
    // step gave a row.
    bool stepped_ = false, have_ = false;
};

class TableSource : public GridSource {
public:
    explicit TableSource(db::Table* t) : GridSource(t), table_(t) {}

    // The table's where SQL, its index order and the key text of each bound value, joined by '|';
    // "inactive" when the table is closed.
    QString signature() const override
    {
        if (!isActive())
            return QStringLiteral("inactive");
        QVariantList binds;
        QString s = table_->whereSql(&binds) + QLatin1Char('|') + table_->orderSql(false);
        for (const auto& b : binds)
            s += QLatin1Char('|') + keyText(b);
        return s;
    }

    // The output and the remembered order are cleared first, so that a row reader never follows
    // the order of an earlier build.
    void build(const std::vector<GridOrderItem>& groups, const std::vector<GridOrderItem>& order,
               const std::vector<GridAggregate>& groupAggs, GridSnapshot* out) override
    {
        out->keys.clear();
        out->groups.clear();
        builtFrom_.clear();
        builtBinds_.clear();
        if (!isActive())
            return;
        // Texts are put in German order here: the engine's order puts "Böhm" after "Busch".
        bool lookups = false;
        // Any text or lookup sort column makes the sort happen here, as does any group.
        for (const auto& o : order)
            lookups = lookups || o.binding.hasLookup() || o.binding.type == db::FieldType::String
                      || o.binding.type == db::FieldType::Memo;
        QVariantList binds;
        const QString w = where(&binds);
        if (groups.empty() && !lookups) {
            // Plain columns: the engine sorts, only the keys come back.
            QStringList orderBy;
            for (const auto& o : order)
                orderBy << column(o.binding) + (o.descending ? QStringLiteral(" DESC") : QString());
            // The table's index order closes the ORDER BY, so rows tying on every chosen column
            // keep it.
            orderBy << table_->orderSql(false);
            const QString from = QStringLiteral("FROM %1 AS m WHERE %2 ORDER BY %3")
                                     .arg(db::quoteIdentifier(tableName()), w, orderBy.join(QLatin1String(", ")));
            db::Statement st(*connection(), QStringLiteral("SELECT m.rowid ") + from);
            int i = 1;
            for (const auto& b : binds)
                st.bind(i++, b);
            while (st.step())
                out->keys.push_back(st.int64(0));
            // Kept so that rowReader can read an export in this same order, row after row.
            builtFrom_ = from;
            builtBinds_ = binds;
            return;
        }
        // Lists and groups: the keys in the index order, the values needed in one pass over
        // the table (reading them in index order would jump around the file), then sorted here.
        std::vector<qint64> base;
        {
            // The keys in index order are the basic order whose ties arrange keeps.
            db::Statement st(*connection(), QStringLiteral("SELECT m.rowid FROM %1 AS m WHERE %2 ORDER BY %3")
                                                .arg(db::quoteIdentifier(tableName()), w, table_->orderSql(false)));
            int i = 1;
            for (const auto& b : binds)
                st.bind(i++, b);
            while (st.step())
                base.push_back(st.int64(0));
        }
        const std::vector<GridBinding> need = neededSlots(groups, order, groupAggs);
        // Every value starts null, so a row not met in the pass below stays null.
        std::vector<std::vector<QVariant>> vals(need.size(), std::vector<QVariant>(base.size()));
        if (!need.empty() && !base.empty()) {
            // Maps each rowid to its position in base; a row of the second pass not in base is
            // skipped.
            std::unordered_map<qint64, int> posOf;
            posOf.reserve(base.size());
            for (size_t i = 0; i < base.size(); ++i)
                posOf.emplace(base[i], int(i));
            QStringList cols{QStringLiteral("m.rowid")};
            for (const auto& b : need)
                cols << column(b);
            db::Statement st(*connection(), QStringLiteral("SELECT %1 FROM %2 AS m WHERE %3")
                                                .arg(cols.join(QLatin1String(", ")), db::quoteIdentifier(tableName()), w));
            int i = 1;
            for (const auto& b : binds)
                st.bind(i++, b);
            while (st.step()) {
                auto it = posOf.find(st.int64(0));
                if (it == posOf.end())
                    continue;
                for (size_t k = 0; k < need.size(); ++k)
                    vals[k][size_t(it->second)] = st.fieldValueOrMark(int(k) + 1, need[k].type);
            }
        }
        arrange(*this, base, need, vals, groups, order, groupAggs, out);
    }

    bool readRow(qint64 key, std::vector<QVariant>* values) override
    {
        return isActive() && table_->readRow(key, values);
    }

    // Fields are deduplicated by field index and invalid ones dropped; when the last build sorted
    // here (or none ran) builtFrom_ is empty and every row is read by seek.
    std::unique_ptr<RowReader> rowReader(const std::vector<GridBinding>& fields) override
    {
        if (!isActive())
            return GridSource::rowReader(fields);
        std::vector<GridBinding> valid;
        for (const auto& f : fields)
            if (f.valid() && std::none_of(valid.begin(), valid.end(), [&](const GridBinding& v) { return v.field == f.field; }))
                valid.push_back(f);
        return std::make_unique<TableRowReader>(*connection(), tableName(), valid, builtFrom_, builtBinds_);
    }

    // One SELECT over the filtered and linked rows computes all aggregates, result k being column
    // k. Non-count aggregates of numeric fields go through hm_number with the field type and
    // numberKind; any other goes through the plain SQL aggregate.
    std::vector<QVariant> aggregate(const std::vector<GridAggregate>& aggs) override
    {
        std::vector<QVariant> out(aggs.size());
        if (!isActive() || aggs.empty())
            return out;
        QStringList parts;
        for (const auto& a : aggs) {
            const QString c = column(a.binding);
            if (a.kind != SummaryKind::Count && isNumber(a.binding.type)) {
                // Values the field cannot hold make the aggregate "bad": the footer shows the
                // mark instead of a sum without them. Money read from a stored float is exact.
                parts << QStringLiteral("hm_number(%1, %2, %3)").arg(c).arg(int(a.binding.type)).arg(numberKind(a.kind));
                continue;
            }
            switch (a.kind) {
            case SummaryKind::Count: parts << QStringLiteral("COUNT(%1)").arg(c); break;
            case SummaryKind::Sum: parts << QStringLiteral("SUM(%1)").arg(c); break;
            case SummaryKind::Min: parts << QStringLiteral("MIN(%1)").arg(c); break;
            case SummaryKind::Max: parts << QStringLiteral("MAX(%1)").arg(c); break;
            case SummaryKind::Average: parts << QStringLiteral("AVG(%1)").arg(c); break;
            }
        }
        QVariantList binds;
        db::Statement st(*connection(), QStringLiteral("SELECT %1 FROM %2 AS m WHERE %3")
                                            .arg(parts.join(QLatin1String(", ")), db::quoteIdentifier(tableName()), where(&binds)));
        int i = 1;
        for (const auto& b : binds)
            st.bind(i++, b);
        // No result row leaves every aggregate null.
        if (!st.step())
            return out;
        for (size_t k = 0; k < aggs.size(); ++k) {
            const auto& a = aggs[k];
            const db::FieldType t = a.binding.type;
            // A NULL result (no rows, or only NULLs) stays null, except a Float sum.
            if (st.isNull(int(k))) {
                if (a.kind == SummaryKind::Sum && t == db::FieldType::Float)
                    out[k] = 0.0; // a float sum over no rows is 0, as everywhere else
                continue;
            }
            // A text where a numeric aggregate was expected becomes db::BadStored.
            if (a.kind != SummaryKind::Count && isNumber(t) && st.value(int(k)).typeId() == QMetaType::QString) {
                out[k] = QVariant::fromValue(db::BadStored{});
                continue;
            }
            switch (a.kind) {
            case SummaryKind::Count: out[k] = st.int64(int(k)); break;
            case SummaryKind::Average:
                // A Money average is rounded to a whole qint64, half away from zero: 1250.5
                // becomes 1251.
                out[k] = t == db::FieldType::Money ? QVariant(qint64(std::llround(st.dbl(int(k))))) : QVariant(st.dbl(int(k)));
                break;
            case SummaryKind::Sum:
                if (t == db::FieldType::Money || t == db::FieldType::Integer || t == db::FieldType::AutoInc)
                    out[k] = st.int64(int(k));
                else
                    out[k] = st.dbl(int(k));
                break;
            default:
                // Min and Max: Money as a 64-bit integer, any other type read as its field type.
                out[k] = t == db::FieldType::Money ? QVariant(st.int64(int(k))) : st.fieldValue(int(k), t);
                break;
            }
        }
        return out;
    }

    // One (rowid, value) pair per filtered row, in the order the engine returns them. A lookup in
    // this file is resolved in SQL by expr's subquery; a foreign one by lookupText for each row,
    // which caches its texts.
    void columnValues(const GridBinding& b, std::vector<std::pair<qint64, QVariant>>* out) override
    {
        out->clear();
        if (!isActive() || !b.valid())
            return;
        QVariantList binds;
        // Another folder's list is not in this file: its texts are looked up here.
        const bool foreign = b.hasLookup() && b.lookup.foreign;
        db::Statement st(*connection(), QStringLiteral("SELECT m.rowid, %1 FROM %2 AS m WHERE %3")
                                            .arg(foreign ? column(b) : expr(b), db::quoteIdentifier(tableName()), where(&binds)));
        int i = 1;
        for (const auto& v : binds)
            st.bind(i++, v);
        while (st.step()) {
            if (foreign)
                out->emplace_back(st.int64(0), lookupText(b.lookup, st.fieldValueOrMark(1, b.type)));
            else
                out->emplace_back(st.int64(0), st.fieldValueOrMark(1, b.shownType()));
        }
    }

    // Uses the table's where without its column filter, with the link still added.
    std::vector<QVariant> distinctValues(const GridBinding& b) override
    {
        std::vector<QVariant> out;
        if (!isActive() || !b.valid())
            return out;
        QVariantList binds;
        const QString w = where(&binds, false);
        // Sorted here by SQLite; texts again below in German order, as sortDistinct does.
        const db::FieldType t = b.hasLookup() ? b.type : b.shownType();
        const bool text = t == db::FieldType::String || t == db::FieldType::Memo;
        // ORDER BY NULL for a list column, whose keys are sorted later by their texts; texts by
        // NOCASE, then binary order of the first result column; other values by value.
        db::Statement st(*connection(), QStringLiteral("SELECT DISTINCT %1 FROM %2 AS m WHERE %3 ORDER BY %4")
                                            .arg(column(b), db::quoteIdentifier(tableName()), w,
                                                 b.hasLookup() ? QStringLiteral("NULL")
                                                 : text        ? QStringLiteral("1 COLLATE NOCASE, 1")
                                                               : QStringLiteral("1")));
        int i = 1;
        for (const auto& v : binds)
            st.bind(i++, v);
        while (st.step()) {
            QVariant v = st.fieldValueOrMark(0, t);
            // Nulls, bad stored values and empty texts are no choices.
            if (!isNull(v) && !db::isBadStored(v) && !(v.typeId() == QMetaType::QString && v.toString().isEmpty()))
                out.push_back(std::move(v));
        }
        if (!b.hasLookup()) {
            if (text)
                sortDistinct(&out, t); // German order, as the grid sorts its texts
            return out;
        }
        // A list column: the texts of those keys, from the list read whole.
        preloadLookup(b.lookup, int(out.size()));
        QSet<QString> seen;
        std::vector<QVariant> texts;
        for (const QVariant& key : out) {
            const QString s = lookupText(b.lookup, key);
            if (!seen.contains(s)) {
                seen.insert(s);
                texts.emplace_back(s);
            }
        }
        sortDistinct(&texts, db::FieldType::String);
        return texts;
    }

private:
    // The table's name as its definition in the connection spells it.
    QString tableName() const { return connection()->tableDef(table_->tableName()).name; }

    QString column(const GridBinding& b) const
    {
        // An invalid binding gives NULL, so the SQL still runs.
        return b.valid() ? QStringLiteral("m.") + db::quoteIdentifier(b.fieldName) : QStringLiteral("NULL");
    }

    // The shown value as SQL: the column, or the lookup's text for its key.
    QString expr(const GridBinding& b) const
    {
        if (!b.hasLookup())
            return column(b);
        // The first matching display text of the list; NULL when no list row has the key.
        return QStringLiteral("(SELECT l.%1 FROM %2 AS l WHERE l.%3 = %4 LIMIT 1)")
            .arg(db::quoteIdentifier(b.lookup.displayField), db::quoteIdentifier(b.lookup.table), db::quoteIdentifier(b.lookup.keyField), column(b));
    }

    QString where(QVariantList* binds, bool withColumnFilter = true) const
    {
        // The link is added to the table's own where; a missing link field, or one that is not a
        // data field, gives "0", so no row matches. The link value, normalized to the field's
        // type, is appended after the table's binds, in the order of the placeholders.
        QString w = table_->whereSql(binds, withColumnFilter);
        if (hasLink()) {
            const db::Field* f = table_->findField(linkField_);
            if (!f || f->kind() != db::FieldKind::Data)
                return QStringLiteral("0");
            w += QStringLiteral(" AND m.") + db::quoteIdentifier(f->name()) + QStringLiteral(" = ?");
            binds->append(db::normalizeValue(f->type(), linkValue_));
        }
        return w;
    }

    db::Table* table_;
    // The statement the keys of the last build came from in their order (empty: sorted here).
    QString builtFrom_;
    QVariantList builtBinds_;
};

// ---------------------------------------------------------------------------------------
// Queries: the rows are in memory; keys are row numbers, which are the query's bookmarks.

struct LinkIndex {
    // Key text of a link value mapped to its row numbers, in query order.
    QHash<QString, std::vector<int>> rows;
};

// One index per query and link field, shared by all expanded details, dropped on change.
QHash<QPair<const void*, QString>, std::shared_ptr<LinkIndex>>& linkIndexes()
{
    // Keyed by the query's address and the link field's name in lower case.
    static QHash<QPair<const void*, QString>, std::shared_ptr<LinkIndex>> h;
    return h;
}

class QuerySource : public GridSource {
public:
    explicit QuerySource(db::Query* qy) : GridSource(qy), query_(qy)
    {
        // One hook per query drops its link indexes whenever its rows change.
        if (qy->property("hmGridLinkHook").toBool())
            return;
        // The property marks the query, so its hooks are connected only once however many sources
        // are made on it; the lambda erases every index entry of this query.
        qy->setProperty("hmGridLinkHook", true);
        auto drop = [qy] {
            auto& h = linkIndexes();
            for (auto it = h.begin(); it != h.end();)
                it = it.key().first == qy ? h.erase(it) : std::next(it);
        };
        QObject::connect(qy, &db::Dataset::contentChanged, qy, drop);
        QObject::connect(qy, &db::Dataset::stateChangedSignal, qy, drop);
        QObject::connect(qy, &QObject::destroyed, drop);
    }

    QString signature() const override
    {
        if (!isActive())
            return QStringLiteral("inactive");
        // The query's SQL, its filter text, whether filtering is on and the address of its column
        // filter object, joined by '|'.
        return query_->sql() + QLatin1Char('|') + query_->filter() + (query_->filtered() ? QStringLiteral("|on") : QStringLiteral("|off"))
            + QLatin1Char('|') + QString::number(quintptr(query_->columnFilter().get()));
    }

    void build(const std::vector<GridOrderItem>& groups, const std::vector<GridOrderItem>& order,
               const std::vector<GridAggregate>& groupAggs, GridSnapshot* out) override
    {
        out->keys.clear();
        out->groups.clear();
        if (!isActive())
            return;
        // The keys are row numbers of the rows passing the link, and each needed value is read
        // from its row.
        const std::vector<int> rows = candidates();
        std::vector<qint64> base(rows.begin(), rows.end());
        const std::vector<GridBinding> need = neededSlots(groups, order, groupAggs);
        std::vector<std::vector<QVariant>> vals(need.size(), std::vector<QVariant>(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t k = 0; k < need.size(); ++k)
                vals[k][r] = query_->valueAt(rows[r], need[k].field);
        arrange(*this, base, need, vals, groups, order, groupAggs, out);
    }

    bool readRow(qint64 key, std::vector<QVariant>* values) override
    {
        // A key outside 0 to rowCountAll - 1 reads nothing; a valid one copies the whole row into
        // VALUES.
        if (!isActive() || key < 0 || key >= query_->rowCountAll())
            return false;
        *values = query_->rowAt(int(key));
        return true;
    }

    std::vector<QVariant> aggregate(const std::vector<GridAggregate>& aggs) override
    {
        std::vector<QVariant> out(aggs.size());
        if (!isActive())
            return out;
        // One SummaryAcc per aggregate over the candidate rows; an invalid binding adds a null,
        // which the accumulator ignores.
        std::vector<SummaryAcc> accs;
        for (const auto& a : aggs)
            accs.emplace_back(&a);
        for (int r : candidates()) {
            const auto& row = query_->rowAt(r);
            for (size_t k = 0; k < aggs.size(); ++k)
                accs[k].add(aggs[k].binding.valid() ? row[size_t(aggs[k].binding.field)] : QVariant());
        }
        for (size_t k = 0; k < aggs.size(); ++k)
            out[k] = accs[k].result();
        return out;
    }

    void columnValues(const GridBinding& b, std::vector<std::pair<qint64, QVariant>>* out) override
    {
        out->clear();
        if (!isActive() || !b.valid())
            return;
        for (int r : candidates()) {
            const QVariant v = query_->valueAt(r, b.field);
            // Lookup columns give their list text for each row's key.
            out->emplace_back(r, b.hasLookup() ? QVariant(lookupText(b.lookup, v)) : v);
        }
    }

    std::vector<QVariant> distinctValues(const GridBinding& b) override
    {
        std::vector<QVariant> out;
        if (!isActive() || !b.valid())
            return out;
        QSet<QString> seen;
        for (int r : candidates()) {
            QVariant v = query_->valueAt(r, b.field);
            if (b.hasLookup())
                v = lookupText(b.lookup, v);
            if (isNull(v) || db::isBadStored(v) || (b.hasLookup() && v.toString().isEmpty()))
                continue;
            // Duplicates are told by keyText, so a double 1.0 and an integer 1 both read "1" and
            // count once; empty lookup texts are dropped here, other empty texts by sortDistinct.
            if (!seen.contains(keyText(v))) {
                seen.insert(keyText(v));
                out.push_back(v);
            }
        }
        sortDistinct(&out, b.shownType());
        return out;
    }

private:
    // Row numbers that pass the link, in query order.
    std::vector<int> candidates()
    {
        // Without a link: every row. With one, the index for this query and field is built on
        // first use, then the normalized link value's key text picks its rows.
        const int n = query_->rowCountAll();
        if (!hasLink()) {
            std::vector<int> all(size_t(n), 0);
            std::iota(all.begin(), all.end(), 0);
            return all;
        }
        const db::Field* f = query_->findField(linkField_);
        // A missing link field, or one that is not a data field, gives no rows.
        if (!f || f->kind() != db::FieldKind::Data)
            return {};
        auto& h = linkIndexes();
        const auto id = qMakePair(static_cast<const void*>(query_), f->name().toLower());
        auto idx = h.value(id);
        if (!idx) {
            idx = std::make_shared<LinkIndex>();
            for (int r = 0; r < n; ++r)
                idx->rows[keyText(query_->valueAt(r, f->index()))].push_back(r);
            h.insert(id, idx);
        }
        std::vector<int> out = idx->rows.value(keyText(db::normalizeValue(f->type(), linkValue_)));
        // Row numbers at or past the current row count are dropped.
        out.erase(std::remove_if(out.begin(), out.end(), [n](int r) { return r >= n; }), out.end());
        return out;
    }

    db::Query* query_;
};

} // namespace

// ---------------------------------------------------------------------------------------

void SummaryAcc::add(const QVariant& v)
{
    // Nulls are neither counted nor summed; without an aggregate nothing happens.
    if (!agg_ || isNull(v))
        return;
    // A bad stored value is counted and the first one is kept; result then returns it for every
    // kind but Count.
    if (db::isBadStored(v)) {
        ++count_;
        if (!bad_.isValid())
            bad_ = v;
        return;
    }
    const db::FieldType t = agg_->binding.type;
    // For text only Min and Max are tracked, by compareValues, which compares case-sensitively.
    if (t == db::FieldType::String || t == db::FieldType::Memo) {
        // Text is counted (empty text too: it is a value), never summed.
        ++count_;
        if (agg_->kind == SummaryKind::Min && (isNull(min_) || compareValues(v, min_, t) < 0))
            min_ = v;
        if (agg_->kind == SummaryKind::Max && (isNull(max_) || compareValues(v, max_, t) > 0))
            max_ = v;
        return;
    }
    // Money is summed exactly as a 64-bit integer; every other type as a double.
    ++count_;
    if (t == db::FieldType::Money)
        moneySum_ += v.toLongLong();
    else
        sum_ += v.toDouble();
    if (isNull(min_) || compareValues(v, min_, t) < 0)
        min_ = v;
    if (isNull(max_) || compareValues(v, max_, t) > 0)
        max_ = v;
}

QVariant SummaryAcc::result() const
{
    // Sum and Average over no values give null; Count gives the count even when a bad value was
    // met. Integer sums are rounded to whole numbers, and a Money average is rounded: 100 and 101
    // give 201 / 2 = 100.5, so 101.
    if (!agg_)
        return {};
    const db::FieldType t = agg_->binding.type;
    const bool money = t == db::FieldType::Money;
    if (bad_.isValid() && agg_->kind != SummaryKind::Count)
        return bad_;
    switch (agg_->kind) {
    case SummaryKind::Count: return count_;
    case SummaryKind::Sum:
        if (count_ == 0)
            return {};
        if (money)
            return moneySum_;
        if (t == db::FieldType::Integer || t == db::FieldType::AutoInc)
            return qint64(std::llround(double(sum_)));
        return double(sum_);
    case SummaryKind::Min: return min_;
    case SummaryKind::Max: return max_;
    case SummaryKind::Average:
        if (count_ == 0)
            return {};
        if (money)
            return qint64(std::llround(double(moneySum_) / double(count_)));
        return double(sum_ / count_);
    }
    return {};
}

QString keyText(const QVariant& v)
{
    // A null gives empty text. A whole double below 1e15 prints as an integer, so 3.0 gives "3",
    // the same as the integer 3; any other double prints with 17 significant digits.
    if (isNull(v))
        return QString();
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    return v.toString();
}

int compareValues(const QVariant& a, const QVariant& b, db::FieldType t)
{
    // A null sorts first and two nulls are equal. Texts compare case-sensitively by
    // QString::compare, not in German order; booleans put false before true; any other type
    // compares equal.
    const bool na = isNull(a), nb = isNull(b);
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    switch (t) {
    case db::FieldType::String:
    case db::FieldType::Memo: {
        const int c = QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case db::FieldType::Money:
    case db::FieldType::Integer:
    case db::FieldType::AutoInc: {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case db::FieldType::Float: {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case db::FieldType::Boolean: return int(a.toBool()) - int(b.toBool());
    case db::FieldType::Date: {
        const QDate x = a.toDate(), y = b.toDate();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    }
    return 0;
}

std::unique_ptr<GridSource> GridSource::create(db::Dataset* ds)
{
    // A table or a query gets its source; any other dataset gets nullptr.
    if (auto* t = qobject_cast<db::Table*>(ds))
        return std::make_unique<TableSource>(t);
    if (auto* qy = qobject_cast<db::Query*>(ds))
        return std::make_unique<QuerySource>(qy);
    return nullptr;
}

const char* ByteArena::add(const char* p, qsizetype n)
{
    // Copies N bytes (a negative N counts as 0) to the current chunk, moving on to later chunks
    // kept from before a clear when the current one lacks room. A new chunk holds at least 64 KiB,
    // or LEN when that is larger. The bytes are not NUL-terminated.
    constexpr size_t Chunk = 1 << 16;
    const size_t len = size_t(std::max<qsizetype>(n, 0));
    while (chunk_ < chunks_.size() && used_ + len > sizes_[chunk_]) {
        ++chunk_;
        used_ = 0;
    }
    if (chunk_ == chunks_.size()) {
        const size_t size = std::max(Chunk, len);
        chunks_.push_back(std::make_unique<char[]>(size));
        sizes_.push_back(size);
        used_ = 0;
    }
    char* at = chunks_[chunk_].get() + used_;
    if (len)
        std::memcpy(at, p, len);
    used_ += len;
    return at;
}

void ByteArena::clear()
{
    // Only rewinds: the chunks stay for reuse, and bytes handed out before are overwritten by
    // later adds.
    chunk_ = 0;
    used_ = 0;
}

db::Connection* GridSource::connection() const { return ds_ ? ds_->connection() : nullptr; }

// Reads whole rows by readRow whatever fields are asked for; the reader holds a reference to this
// source, which must outlive it.
std::unique_ptr<GridSource::RowReader> GridSource::rowReader(const std::vector<GridBinding>&)
{
    // Whole rows by key.
    class ByKey : public RowReader {
    public:
        explicit ByKey(GridSource& s) : src_(s) {}
        bool read(qint64 key, std::vector<QVariant>* values) override { return src_.readRow(key, values); }

    private:
        GridSource& src_;
    };
    return std::make_unique<ByKey>(*this);
}

bool GridSource::isActive() const { return ds_ && ds_->isActive(); }

GridBinding GridSource::bind(const QString& name, const GridLookup& lookup) const
{
    // Gives an invalid binding when the dataset is closed or the name is unknown.
    GridBinding b;
    if (!isActive())
        return b;
    const db::Field* f = ds_->findField(name);
    if (!f)
        return b;
    GridLookup l = lookup;
    // With an explicit lookup naming a row field, the binding lies on that field; a dataset lookup
    // field without an explicit lookup binds its first key field through the list's first key
    // field, showing the list's result field.
    if (l.isSet() && !l.rowField.isEmpty()) {
        // A column of its own name showing a text looked up by another field of the row.
        f = ds_->findField(l.rowField);
        if (!f)
            return b;
    } else if (f->kind() == db::FieldKind::Lookup && !l.isSet()) {
        // A lookup field of the dataset: its key field through its list.
        const auto& fl = f->lookup();
        // Only the first of the ';'-separated fields is used: "A;B" gives "A".
        const QString keyField = fl.keyFields.section(QLatin1Char(';'), 0, 0);
        f = ds_->findField(keyField);
        if (!f || f->kind() != db::FieldKind::Data)
            return b;
        l = GridLookup{fl.lookupTable, fl.lookupKeyFields.section(QLatin1Char(';'), 0, 0), fl.resultField};
    }
    // After any redirect the field must be a data field.
    if (f->kind() != db::FieldKind::Data)
        return b;
    b.field = f->index();
    b.fieldName = f->name();
    b.type = f->type();
    if (l.isSet()) {
        // Stored names of the list; an unknown list shows the plain key.
        db::Connection* c = lookupConnection(l);
        // The lookup is kept only when its table and both columns exist on its connection, with
        // their names as stored there.
        if (c && c->isOpen() && c->hasTable(l.table)) {
            const db::TableDef& def = c->tableDef(l.table);
            const db::ColumnDef* k = def.column(l.keyField);
            const db::ColumnDef* v = def.column(l.displayField);
            if (k && v) {
                b.lookup = l;
                b.lookup.table = def.name;
                b.lookup.keyField = k->name;
                b.lookup.displayField = v->name;
            }
        }
        // A text looked up by another field shows nothing while its list cannot be read,
        // never that field's value.
        if (!l.rowField.isEmpty() && !b.hasLookup())
            return GridBinding{};
    }
    return b;
}

void GridSource::setLink(const QString& field, const QVariant& value)
{
    // Only stored; it takes effect on the next build, aggregate or read.
    linkField_ = field;
    linkValue_ = value;
}

db::Connection* GridSource::lookupConnection(const GridLookup& l) const
{
    return l.foreign ? l.connection.data() : connection();
}

QString GridSource::lookupId(const GridLookup& l)
{
    // Lower-cased table name, then key and display field, joined by '|'.
    QString id = l.table.toLower() + QLatin1Char('|') + l.keyField + QLatin1Char('|') + l.displayField;
    // Another folder's list is another list, even of the same table name.
    if (l.foreign && l.connection)
        id += QLatin1Char('|') + QString::number(quintptr(l.connection.data())) + QLatin1Char('|') + l.connection->folder();
    return id;
}

QString GridSource::lookupText(const GridLookup& l, const QVariant& key)
{
    // A null key or a closed connection gives empty text. A cached text is returned at once; a
    // list read whole that lacks the key gives empty text without a query. Otherwise one prepared
    // query runs, and a key with no row is cached as empty text.
    db::Connection* conn = lookupConnection(l);
    if (isNull(key) || !conn || !conn->isOpen())
        return QString();
    const QString k = keyText(key);
    const QString id = lookupId(l);
    auto& cache = lookupCache_[id];
    auto it = cache.constFind(k);
    if (it != cache.constEnd())
        return *it;
    if (complete_.contains(id))
        return QString();
    db::Statement& st = conn->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? LIMIT 1")
                                                  .arg(db::quoteIdentifier(l.displayField), db::quoteIdentifier(l.table), db::quoteIdentifier(l.keyField)));
    st.bind(1, key);
    QString text;
    if (st.step())
        text = st.value(0).toString();
    st.reset();
    // The list's cache is emptied once it holds more than 100000 texts, before the new one goes
    // in.
    if (cache.size() > 100000)
        cache.clear();
    cache.insert(k, text);
    return text;
}

void GridSource::preloadLookup(const GridLookup& l, int rows)
{
    // Few rows: one look-up each. Many: the whole list at once.
    db::Connection* conn = lookupConnection(l);
    // Below 500 rows nothing is read ahead.
    if (rows < 500 || !conn || !conn->isOpen())
        return;
    const QString id = lookupId(l);
    if (complete_.contains(id))
        return;
    auto& cache = lookupCache_[id];
    db::Statement st(*conn, QStringLiteral("SELECT %1, %2 FROM %3").arg(db::quoteIdentifier(l.keyField), db::quoteIdentifier(l.displayField), db::quoteIdentifier(l.table)));
    while (st.step()) {
        const QString k = keyText(st.value(0));
        // Texts already cached are kept; the list is then marked complete, so lookupText no longer
        // queries keys it lacks.
        if (!cache.contains(k))
            cache.insert(k, st.value(1).toString());
    }
    complete_.insert(id);
}

QHash<QString, QString> GridSource::cachedLookupTexts(const GridLookup& l, bool* complete) const
{
    // COMPLETE must not be null; the texts come back as a copy.
    const QString id = l.table.toLower() + QLatin1Char('|') + l.keyField + QLatin1Char('|') + l.displayField;
    *complete = complete_.contains(id);
    return lookupCache_.value(id);
}

void GridSource::dropLookupCache(const QString& table)
{
    // Removes every list whose id starts with the lower-cased table name and '|', foreign lists of
    // that name included.
    const QString prefix = table.toLower() + QLatin1Char('|');
    for (auto it = lookupCache_.begin(); it != lookupCache_.end();)
        it = it.key().startsWith(prefix) ? lookupCache_.erase(it) : std::next(it);
    for (auto it = complete_.begin(); it != complete_.end();)
        it = it->startsWith(prefix) ? complete_.erase(it) : std::next(it);
}

std::vector<std::pair<QVariant, QString>> GridSource::lookupList(const GridLookup& l)
{
    std::vector<std::pair<QVariant, QString>> out;
    db::Connection* conn = lookupConnection(l);
    if (!conn || !conn->isOpen() || !l.isSet())
        return out;
    // All (key, text) pairs of the list, ordered by text, then key; empty when the lookup is not
    // set or its connection is closed.
    db::Statement st(*conn, QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY 2, 1")
                                        .arg(db::quoteIdentifier(l.keyField), db::quoteIdentifier(l.displayField), db::quoteIdentifier(l.table)));
    while (st.step())
        out.emplace_back(st.value(0), st.value(1).toString());
    return out;
}

GridLookup GridLookup::from(db::Connection* conn, const QString& table, const QString& keyField,
                            const QString& displayField, const QString& rowField)
{
    // A foreign lookup reads its list on CONN, as lookupConnection then returns it.
    GridLookup l(table, keyField, displayField);
    l.rowField = rowField;
    l.foreign = true;
    l.connection = conn;
    return l;
}

} // namespace ui
