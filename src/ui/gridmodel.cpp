/*
 * Exposes a snapshot of row keys as a tree model. buildTree turns the snapshot's group runs into
 * Group nodes, and a Group without children is a leaf whose rows are the key positions start..end
 * - 1. An index's internal pointer is the node holding the item (its parent Group or a Slot), not
 * the item itself, so kind() and groupOf() read the item from that parent. Row values are read
 * lazily by key through liveRow or source_ and cached, with the cache emptied once it reaches 4096
 * rows. With hasDetail_ on, each data row gets one detail child backed by a Slot. The free
 * functions format and shorten footer and group summaries.
 */
#include "ui/gridmodel.h"

#include "ui/format.h"

#include "db/dataset.h"
#include "db/field.h"

#include <QBrush>
#include <QFont>
#include <algorithm>

namespace ui {

namespace {
// Once the cache reaches this size it is emptied as a whole rather than trimmed.
constexpr size_t CacheLimit = 4096;

bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }
} // namespace

QString formatSummary(const GridSummary& s, const GridBinding& b, const QVariant& v, const QString& columnFormat)
{
    // A summary's own format wins over its column's format, but Count below formats with the
    // summary's format only.
    const QString fmt = s.format.isEmpty() ? columnFormat : s.format;
    // A value marked bad in storage shows the bad-value text whatever the kind.
    if (db::isBadStored(v))
        return badValueText();
    switch (s.kind) {
    case SummaryKind::Count: return formatInteger(v.toLongLong(), s.format);
    case SummaryKind::Sum:
        switch (b.type) {
        // Money sums arrive as the raw integer amount and are rebuilt with fromRaw.
        case db::FieldType::Money: return formatMoney(db::Money::fromRaw(v.toLongLong()), fmt);
        case db::FieldType::Integer:
        case db::FieldType::AutoInc: return formatInteger(v.toLongLong(), fmt);
        default: return formatNumber(v.toDouble(), fmt);
        }
    case SummaryKind::Average:
        // Average, Min and Max over no values give an empty text; the callers turn only an empty
        // Sum (and in the footer, an empty Count) into 0.
        if (isNull(v))
            return QString();
        if (b.type == db::FieldType::Money)
            return formatMoney(db::Money::fromRaw(v.toLongLong()), fmt);
        return formatNumber(v.toDouble(), fmt);
    case SummaryKind::Min:
    case SummaryKind::Max:
        if (isNull(v))
            return QString();
        return formatValue(v, b.type, fmt);
    }
    return QString();
}

GridModel::Column bindColumn(const GridColumn& c, GridSource* src)
{
    GridModel::Column mc;
    mc.def = c;
    db::Dataset* ds = src ? src->dataset() : nullptr;
    // The column is bound only when the dataset is active and has the field. Otherwise the binding
    // stays default, the column is read-only, and the caption falls back to the field name.
    const db::Field* f = ds && ds->isActive() ? ds->findField(c.field) : nullptr;
    if (f)
        mc.binding = src->bind(c.field, c.lookup);
    mc.caption = !c.caption.isEmpty() ? c.caption : (f ? f->displayLabel() : c.field);
    mc.format = !c.displayFormat.isEmpty() ? c.displayFormat : (f ? f->displayFormat() : QString());
    // A plain Boolean field without a lookup shows as a check box even without checkBox set.
    mc.check = c.checkBox || (mc.binding.valid() && !mc.binding.hasLookup() && mc.binding.type == db::FieldType::Boolean);
    mc.readOnly = c.readOnly || !f || f->isReadOnly();
    return mc;
}

SummaryText summaryText(const GridSummary& s, const GridBinding& b, const QVariant& v, const QString& columnFormat)
{
    const QString full = formatSummary(s, b, v, columnFormat);
    // The caption is the text the format puts before its first digit placeholder.
    const QString fmt = s.format.isEmpty() ? columnFormat : s.format;
    int cut = 0;
    while (cut < fmt.size() && fmt[cut] != QLatin1Char('#') && fmt[cut] != QLatin1Char('0') && fmt[cut] != QLatin1Char(';'))
        ++cut;
    const QString lead = fmt.left(cut);
    bool words = false;
    for (QChar c : lead)
        words = words || c.isLetter();
    // Without a letter, a lead such as "$" stays part of the number. The same holds when the
    // formatted text does not start with the lead, in which case all of it is the number.
    if (!words || !full.startsWith(lead))
        return {QString(), full};
    // If formatting gives "Total: 1,234", the caption is "Total: " and the number is "1,234".
    return {lead, full.mid(lead.size())};
}

QString fitSummary(const SummaryText& t, const QFontMetrics& fm, int width)
{
    // When the full text does not fit, only the number is returned, even if the number is wider
    // than width as well.
    if (fm.horizontalAdvance(t.full()) <= width)
        return t.full();
    return t.number;
}

GridModel::GridModel(QObject* parent) : QAbstractItemModel(parent)
{
    buildTree();
}

GridModel::~GridModel() = default;

void GridModel::setColumns(std::vector<Column> cols)
{
    // The reset clears cached rows and detail slots, because both are tied to the old columns and
    // to the indexes views still hold.
    beginResetModel();
    cols_ = std::move(cols);
    cache_.clear();
    slots_.clear();
    endResetModel();
}

// No reset happens here; the new group info affects only the texts produced by later groupText
// calls.
void GridModel::setGroupInfo(std::vector<int> groupColumns, std::vector<GridSummary> groupSummaries,
                             std::vector<GridAggregate> aggregates)
{
    groupCols_ = std::move(groupColumns);
    groupSums_ = std::move(groupSummaries);
    groupAggs_ = std::move(aggregates);
}

void GridModel::setSnapshot(GridSnapshot snap)
{
    beginResetModel();
    snap_ = std::move(snap);
    // buildTree replaces every Group node, so the reset is what tells views their old indexes are
    // gone. posOfKey_ is rebuilt lazily.
    posOfKey_.clear();
    cache_.clear();
    slots_.clear();
    buildTree();
    endResetModel();
}

void GridModel::setHasDetail(bool on)
{
    if (on == hasDetail_)
        return;
    // Turning detail on or off changes the child count of every data row, and slots point into old
    // leaves.
    beginResetModel();
    hasDetail_ = on;
    slots_.clear();
    endResetModel();
}

void GridModel::setEditable(bool on)
{
    editable_ = on;
    // Flags depend on editable_, so views are asked to query the rows again.
    if (positionCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// The runs must come in pre-order, with a nested run's level higher than its parent's. For (L0
// 0-5), (L1 0-2), (L1 2-5), (L0 5-9), the second L1 pops the first to become its sibling, and the
// last L0 pops back to the root.
void GridModel::buildTree()
{
    root_ = std::make_unique<Group>();
    root_->level = -1;
    root_->start = 0;
    root_->end = int(snap_.keys.size());
    std::vector<Group*> stack{root_.get()};
    for (const auto& run : snap_.groups) {
        // The size check keeps the root, which has level -1, on the stack.
        while (stack.size() > 1 && stack.back()->level >= run.level)
            stack.pop_back();
        Group* parent = stack.back();
        auto g = std::make_unique<Group>();
        g->parent = parent;
        g->rowInParent = int(parent->children.size());
        g->level = run.level;
        g->start = run.start;
        g->end = run.end;
        g->value = run.value;
        g->sums = run.sums;
        Group* raw = g.get();
        parent->children.push_back(std::move(g));
        stack.push_back(raw);
    }
}

qint64 GridModel::keyAt(int pos) const
{
    // An out-of-range position gives -1, which row() treats as no row.
    return pos >= 0 && pos < int(snap_.keys.size()) ? snap_.keys[size_t(pos)] : -1;
}

int GridModel::positionOf(qint64 key) const
{
    // The key-to-position map is built on the first lookup after a snapshot. With duplicate keys,
    // emplace keeps the first position.
    if (posOfKey_.empty() && !snap_.keys.empty()) {
        posOfKey_.reserve(snap_.keys.size());
        for (size_t i = 0; i < snap_.keys.size(); ++i)
            posOfKey_.emplace(snap_.keys[i], int(i));
    }
    auto it = posOfKey_.find(key);
    return it == posOfKey_.end() ? -1 : it->second;
}

GridModel::Kind GridModel::kind(const QModelIndex& idx) const
{
    if (!idx.isValid() || idx.model() != this)
        return Kind::None;
    // The pointer is the item's parent node: a Slot means a detail row, a leaf Group means a data
    // row, and any other Group means the item is one of its child groups.
    auto* n = static_cast<Node*>(idx.internalPointer());
    if (n->isSlot)
        return Kind::Detail;
    auto* g = static_cast<Group*>(n);
    return g->children.empty() ? Kind::Data : Kind::Group;
}

int GridModel::position(const QModelIndex& idx) const
{
    switch (kind(idx)) {
    case Kind::Data: return static_cast<Group*>(idx.internalPointer())->start + idx.row();
    case Kind::Detail: {
        auto* s = static_cast<Slot*>(idx.internalPointer());
        return s->leaf->start + s->row;
    }
    default: return -1;
    }
}

QModelIndex GridModel::indexOfPosition(int pos, int column) const
{
    if (pos < 0 || pos >= positionCount())
        return {};
    Group* g = root_.get();
    while (!g->children.empty()) {
        // upper_bound finds the first child starting after pos, and the child before it holds pos.
        // With children starting at 0 and 5, pos 7 lands in the second child at row 2. When pos
        // comes before the first child's start, the index is invalid.
        auto it = std::upper_bound(g->children.begin(), g->children.end(), pos,
                                   [](int p, const std::unique_ptr<Group>& c) { return p < c->start; });
        if (it == g->children.begin())
            return {};
        g = std::prev(it)->get();
    }
    return createIndex(pos - g->start, column, static_cast<Node*>(g));
}

QModelIndex GridModel::detailIndex(int pos, int column) const
{
    if (!hasDetail_)
        return {};
    QModelIndex p = indexOfPosition(pos);
    return p.isValid() ? index(0, column, p) : QModelIndex();
}

GridModel::Group* GridModel::groupOf(const QModelIndex& idx) const
{
    if (kind(idx) != Kind::Group)
        return nullptr;
    auto* parent = static_cast<Group*>(static_cast<Node*>(idx.internalPointer()));
    return parent->children[size_t(idx.row())].get();
}

int GridModel::groupLevel(const QModelIndex& idx) const
{
    Group* g = groupOf(idx);
    return g ? g->level : -1;
}

GridModel::Slot* GridModel::slotFor(Group* leaf, int row) const
{
    const int pos = leaf->start + row;
    // One Slot per position lives in slots_ until a reset, so a detail index keeps a stable
    // pointer.
    auto& s = slots_[pos];
    if (!s) {
        s = std::make_unique<Slot>();
        s->isSlot = true;
        s->leaf = leaf;
        s->row = row;
    }
    return s.get();
}

const std::vector<QVariant>* GridModel::row(int pos) const
{
    const qint64 key = keyAt(pos);
    if (key < 0 || !source_)
        return nullptr;
    // A row supplied by liveRow takes precedence over the cache and is not stored in it.
    if (liveRow)
        if (const auto* live = liveRow(key))
            return live;
    auto it = cache_.find(key);
    if (it != cache_.end())
        return &it->second;
    // Emptying the cache frees rows whose pointers earlier calls returned, so a returned row
    // pointer is only good until the next call.
    if (cache_.size() >= CacheLimit)
        cache_.clear();
    std::vector<QVariant> vals;
    // A failed read caches nothing, so the next call tries again.
    if (!source_->readRow(key, &vals))
        return nullptr;
    return &cache_.emplace(key, std::move(vals)).first->second;
}

QVariant GridModel::value(int pos, int column) const
{
    if (column < 0 || column >= int(cols_.size()))
        return {};
    const auto& b = cols_[size_t(column)].binding;
    const auto* r = row(pos);
    // b.field indexes the row's value list; an index past the end gives an empty value.
    if (!r || !b.valid() || b.field >= int(r->size()))
        return {};
    return (*r)[size_t(b.field)];
}

bool GridModel::checked(int pos, int column) const
{
    const auto& c = cols_[size_t(column)];
    const QVariant v = value(pos, column);
    if (c.binding.type == db::FieldType::Boolean)
        return v.toBool();
    // A non-Boolean column is checked when its value matches checkedValue as text, ignoring case.
    // A null value is never checked.
    return !isNull(v) && v.toString().compare(c.def.checkedValue.toString(), Qt::CaseInsensitive) == 0;
}

QString GridModel::text(int pos, int column) const
{
    if (column < 0 || column >= int(cols_.size()))
        return QString();
    const auto& c = cols_[size_t(column)];
    if (!c.binding.valid())
        return QString();
    const QVariant v = value(pos, column);
    // Lookup columns show the looked-up text of the stored value, and check columns show Ja or
    // Nein.
    if (c.binding.hasLookup())
        return source_ ? source_->lookupText(c.binding.lookup, v) : QString();
    if (c.check)
        return checked(pos, column) ? QStringLiteral("Ja") : QStringLiteral("Nein");
    if (c.binding.type == db::FieldType::Memo) {
        // A cell shows one line of a note.
        QString t = v.toString();
        // CRLF is replaced before LF so a Windows line break becomes one space, not two.
        t.replace(QLatin1String("\r\n"), QLatin1String(" "));
        t.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return t;
    }
    return formatValue(v, c.binding.type, c.format);
}

QString GridModel::groupText(const QModelIndex& idx) const
{
    return groupText(idx, QFontMetrics(QFont()), -1);
}

// The text has the form "Caption : value (sum, sum)" and shrinks in up to three steps for width:
// the whole text, then the sums without their captions, then the sums without the column caption
// as well. A negative width never shortens the text. Only as many sums are shown as groupSums_,
// g->sums and groupAggs_ all have.
QString GridModel::groupText(const QModelIndex& idx, const QFontMetrics& fm, int width) const
{
    Group* g = groupOf(idx);
    if (!g || g->level < 0 || g->level >= int(groupCols_.size()))
        return QString();
    const int col = groupCols_[size_t(g->level)];
    QString value;
    if (col >= 0 && col < int(cols_.size())) {
        const auto& c = cols_[size_t(col)];
        if (c.binding.hasLookup())
            value = source_ ? source_->lookupText(c.binding.lookup, g->value) : QString();
        else if (c.check && c.binding.type != db::FieldType::Boolean)
            value = g->value.toString();
        else
            value = formatValue(g->value, c.binding.type, c.format);
    }
    QString caption = col >= 0 && col < int(cols_.size()) ? cols_[size_t(col)].caption : QString();
    std::vector<SummaryText> sums;
    for (size_t i = 0; i < groupSums_.size() && i < g->sums.size() && i < groupAggs_.size(); ++i) {
        QString colFormat;
        // A sum takes the format of the last bound column showing the same field.
        for (const auto& c : cols_)
            if (c.binding.valid() && c.binding.fieldName == groupAggs_[i].binding.fieldName)
                colFormat = c.format;
        QVariant v = g->sums[i];
        // Only an empty Sum becomes 0 here; an empty Count stays empty.
        if (isNull(v) && groupSums_[i].kind == SummaryKind::Sum)
            v = 0;
        sums.push_back(summaryText(groupSums_[i], groupAggs_[i].binding, v, colFormat));
    }
    auto compose = [&](bool sumCaptions, bool columnCaption) {
        QString out = columnCaption ? caption + QStringLiteral(" : ") + value : value;
        QStringList parts;
        for (const auto& s : sums)
            parts << (sumCaptions ? s.full() : s.number);
        if (!parts.isEmpty())
            out += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
        return out;
    };
    const QString whole = compose(true, true);
    if (width < 0 || fm.horizontalAdvance(whole) <= width)
        return whole;
    const QString numbers = compose(false, true);
    if (fm.horizontalAdvance(numbers) <= width)
        return numbers;
    return compose(false, false);
}

// These only empty the cache and emit nothing; rowChanged also tells views the row's cells
// changed.
void GridModel::dropRow(qint64 key) { cache_.erase(key); }

void GridModel::dropCache() { cache_.clear(); }

void GridModel::rowChanged(qint64 key)
{
    cache_.erase(key);
    const int pos = positionOf(key);
    if (pos < 0)
        return;
    // The whole row, from the first to the last column, is reported as changed.
    const QModelIndex a = indexOfPosition(pos, 0);
    const QModelIndex b = indexOfPosition(pos, columnCount() - 1);
    if (a.isValid())
        emit dataChanged(a, b);
}

QModelIndex GridModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    // Top-level items hang off the root, which is itself the leaf when there is no grouping.
    if (!parent.isValid()) {
        if (row >= rowCount())
            return {};
        return createIndex(row, column, static_cast<Node*>(root_.get()));
    }
    switch (kind(parent)) {
    case Kind::Group: {
        Group* g = groupOf(parent);
        // A group's children are its subgroups, or, for a leaf, its key positions.
        const int n = g->children.empty() ? g->end - g->start : int(g->children.size());
        if (row >= n)
            return {};
        return createIndex(row, column, static_cast<Node*>(g));
    }
    case Kind::Data:
        // A data row has exactly one child, the detail row, and only when detail is on.
        if (!hasDetail_ || row != 0)
            return {};
        return createIndex(0, column, static_cast<Node*>(slotFor(static_cast<Group*>(parent.internalPointer()), parent.row())));
    default: return {};
    }
}

QModelIndex GridModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    auto* n = static_cast<Node*>(child.internalPointer());
    // A detail row's parent is its data row, rebuilt from the slot's leaf and row. A group's
    // parent is found through rowInParent, and the root's children have no parent.
    if (n->isSlot) {
        auto* s = static_cast<Slot*>(n);
        return createIndex(s->row, 0, static_cast<Node*>(s->leaf));
    }
    auto* g = static_cast<Group*>(n);
    if (!g->parent)
        return {};
    return createIndex(g->rowInParent, 0, static_cast<Node*>(g->parent));
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return root_->children.empty() ? root_->end - root_->start : int(root_->children.size());
    // Only column 0 items have children, as tree views expect.
    if (parent.column() > 0)
        return 0;
    switch (kind(parent)) {
    case Kind::Group: {
        Group* g = groupOf(parent);
        return g->children.empty() ? g->end - g->start : int(g->children.size());
    }
    case Kind::Data: return hasDetail_ ? 1 : 0;
    default: return 0;
    }
}

int GridModel::columnCount(const QModelIndex&) const { return int(cols_.size()); }

bool GridModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant GridModel::data(const QModelIndex& idx, int role) const
{
    const Kind k = kind(idx);
    if (k == Kind::None)
        return {};
    // KindRole answers for every kind so the delegate can tell rows apart. Groups show text only
    // in column 0, and detail rows show nothing.
    if (role == KindRole)
        return int(k);
    if (k == Kind::Group) {
        if (role == Qt::DisplayRole && idx.column() == 0)
            return groupText(idx);
        return {};
    }
    if (k == Kind::Detail)
        return {};
    const int pos = position(idx);
    if (role == KeyRole)
        return keyAt(pos);
    if (role == PositionRole)
        return pos;
    const auto& c = cols_[size_t(idx.column())];
    switch (role) {
    case Qt::DisplayRole:
        // Check columns leave the display empty; the box comes from CheckStateRole.
        if (c.check)
            return {};
        return text(pos, idx.column());
    case Qt::EditRole:
        if (c.check)
            return checked(pos, idx.column());
        if (c.binding.hasLookup())
            return value(pos, idx.column());
        // The editor starts from the shown text without thousands marks; over a stored
        // value the field cannot hold, empty for the correct one.
        {
            const QVariant v = value(pos, idx.column());
            if (db::isBadStored(v))
                return QString();
            switch (c.binding.type) {
            // Money and Float go through the formatters with an empty format, and Integer through
            // QString::number.
            case db::FieldType::Money: return isNull(v) ? QString() : formatMoney(db::Money::fromRaw(v.toLongLong()), {});
            case db::FieldType::Float: return isNull(v) ? QString() : formatNumber(v.toDouble(), {});
            case db::FieldType::Date: return formatDate(v.toDate());
            case db::FieldType::Integer:
            case db::FieldType::AutoInc: return isNull(v) ? QString() : QString::number(v.toLongLong());
            default: return v.toString();
            }
        }
    case Qt::CheckStateRole:
        if (!c.check)
            return {};
        return checked(pos, idx.column()) ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        // Lookup columns align left even when the stored key is numeric.
        if (c.binding.hasLookup())
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        switch (c.binding.type) {
        case db::FieldType::Float:
        case db::FieldType::Money:
        case db::FieldType::Integer:
        case db::FieldType::AutoInc: return int(Qt::AlignRight | Qt::AlignVCenter);
        case db::FieldType::Boolean: return int(Qt::AlignCenter);
        default: return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    default: return {};
    }
}

bool GridModel::setData(const QModelIndex& idx, const QVariant& v, int role)
{
    // Only data rows can change, and only through writer. Its answer is the result, and the model
    // emits no signal itself.
    if (kind(idx) != Kind::Data || !writer)
        return false;
    const auto& c = cols_[size_t(idx.column())];
    QVariant nv = v;
    if (role == Qt::CheckStateRole) {
        if (!c.check)
            return false;
        const bool on = v.toInt() == Qt::Checked;
        // A check becomes true or false for a Boolean field, and checkedValue or uncheckedValue
        // for any other field.
        nv = c.binding.type == db::FieldType::Boolean ? QVariant(on) : (on ? c.def.checkedValue : c.def.uncheckedValue);
    } else if (role != Qt::EditRole) {
        return false;
    }
    return writer(position(idx), idx.column(), nv);
}

Qt::ItemFlags GridModel::flags(const QModelIndex& idx) const
{
    switch (kind(idx)) {
    case Kind::Group: return Qt::ItemIsEnabled;
    case Kind::Detail: return Qt::ItemIsEnabled;
    case Kind::Data: {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        // Data rows drop ItemNeverHasChildren while detail rows exist.
        if (hasDetail_)
            f &= ~Qt::ItemNeverHasChildren;
        const auto& c = cols_[size_t(idx.column())];
        // A cell is editable only when the model is editable and the column is bound and not
        // read-only. Check columns become checkable instead of editable.
        if (editable_ && c.binding.valid() && !c.readOnly) {
            if (c.check)
                f |= Qt::ItemIsUserCheckable;
            else
                f |= Qt::ItemIsEditable;
        }
        return f;
    }
    default: return Qt::NoItemFlags;
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const
{
    // Only horizontal captions for existing columns are served; every other role is empty.
    if (o != Qt::Horizontal || section < 0 || section >= int(cols_.size()))
        return {};
    if (role == Qt::DisplayRole)
        return cols_[size_t(section)].caption;
    return {};
}

} // namespace ui
