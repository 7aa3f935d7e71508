// The working tables' rows through one prepared statement (see workrows.h). Values are
// converted by the engine's own conversions, as db::Field's setters convert them; the
// readers below follow db::Field's, with the statement's messages.
#include "assembly/workrows.h"

#include "db/convert.h"

#include <QStringList>

namespace assembly {

namespace {

// String and Memo both count as text here: such columns start a new row as "" and are the only
// ones whose bytes copyText may pass through unconverted.
bool isText(db::FieldType t) { return t == db::FieldType::String || t == db::FieldType::Memo; }

} // namespace

// fieldValueOrMark returns either the value or a mark for a stored value the type cannot hold;
// isBadStored spots that mark and raiseBadStored throws, so callers only ever receive a usable
// value, which may still be null.
QVariant storedValue(const db::Statement& st, int col, db::FieldType t)
{
    QVariant v = st.fieldValueOrMark(col, t);
    if (db::isBadStored(v)) [[unlikely]]
        db::raiseBadStored(v);
    return v;
}

QString storedText(const db::Statement& st, int col, db::FieldType t)
{
    // Text columns are read straight as text; every other type is read as its value first and then
    // turned into text by textOfValue.
    if (isText(t))
        return st.text(col);
    return db::textOfValue(t, storedValue(st, col, t));
}

double storedFloat(const db::Statement& st, int col, db::FieldType t)
{
    long double d = 0;
    // The value is converted into a long double and narrowed to double on return; a value
    // floatOfValue rejects raises BadValue with the message for a Float field, whatever T is.
    if (!db::floatOfValue(t, storedValue(st, col, t), &d))
        throw db::Error(db::ErrorCode::BadValue, st.badMessage(col, db::FieldType::Float));
    return double(d);
}

bool storedBoolean(const db::Statement& st, int col, db::FieldType t)
{
    // A null or invalid stored logical reads as false rather than raising.
    if (t == db::FieldType::Boolean) {
        const QVariant v = storedValue(st, col, t);
        return v.isValid() && !v.isNull() && v.toBool();
    }
    // Texts must be accepted by parseLogical; any other text raises BadValue worded for a Boolean
    // field.
    if (isText(t)) {
        const QVariant v = storedValue(st, col, t);
        bool b = false;
        if (!db::parseLogical(v.toString(), &b))
            throw db::Error(db::ErrorCode::BadValue, st.badMessage(col, db::FieldType::Boolean));
        return b;
    }
    // Every remaining type is read as a number, and any nonzero number is true: 0.5 gives true, 0
    // gives false.
    return storedFloat(st, col, t) != 0;
}

// Fields of any kind but Data and the AutoInc counter are left out, and columns_, empty_ and the
// placeholder list grow together, so slot i is always bound as parameter i + 1.
NewRows::NewRows(db::Table& table)
{
    QStringList cols, marks;
    for (const auto& f : table.fields()) {
        if (f->kind() != db::FieldKind::Data || f->type() == db::FieldType::AutoInc)
            continue;
        columns_.push_back({f.get(), f->type(), f->size()});
        db::StoredValue empty;
        if (isText(f->type()))
            empty.kind = db::StoredValue::Text; // "" rather than NULL
        empty_.push_back(empty);
        cols << db::quoteIdentifier(f->name());
        marks << QStringLiteral("?");
    }
    // Each row starts as a copy of the empty row built above.
    values_ = empty_;
    insert_ = std::make_unique<db::Statement>(*table.connection(),
                                              QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                  .arg(db::quoteIdentifier(table.tableName()), cols.join(QLatin1Char(',')),
                                                       marks.join(QLatin1Char(','))));
}

NewRows::~NewRows() = default;

// The search compares addresses, so only the very Field objects of this table are found; read-only
// fields, the counter, non-data fields and fields of another table all end in the error below.
int NewRows::slot(const db::Field& f) const
{
    if (!f.isReadOnly())
        for (size_t i = 0; i < columns_.size(); ++i)
            if (columns_[i].field == &f)
                return int(i);
    throw db::Error(db::ErrorCode::General, QStringLiteral("Das Feld „%1“ kann nicht geändert werden.").arg(f.name()));
}

void NewRows::put(int slot, QVariant v)
{
    const Column& c = columns_[size_t(slot)];
    // Only String columns with a positive size are cut, by characters: with size 10, "Meier, Anna"
    // (11 characters) is stored as "Meier, Ann"; size 0 means no limit.
    if (c.type == db::FieldType::String && c.size > 0 && v.toString().size() > c.size)
        v = v.toString().left(c.size);
    // storedOf keeps the row's text bytes in bytes_, which must stay as they are until insert has
    // run.
    values_[size_t(slot)] = db::Statement::storedOf(v, &bytes_);
}

// The value is first normalized to the column's type, so every setter ends in the same cut and
// store.
void NewRows::setValue(int slot, const QVariant& v) { put(slot, db::normalizeValue(columns_[size_t(slot)].type, v)); }

void NewRows::setText(int slot, const QString& s)
{
    const Column& c = columns_[size_t(slot)];
    setValue(slot, db::valueFromText(c.type, s, c.field->name()));
}

void NewRows::setBoolean(int slot, bool b) { setValue(slot, db::valueFromBoolean(columns_[size_t(slot)].type, b)); }

void NewRows::setFloat(int slot, double value)
{
    const Column& c = columns_[size_t(slot)];
    setValue(slot, db::valueFromFloat(c.type, value, c.field->name()));
}

void NewRows::setInteger(int slot, int v) { setValue(slot, db::valueFromInteger(columns_[size_t(slot)].type, v)); }

void NewRows::copyText(int slot, const db::Statement& st, int col, db::FieldType t)
{
    const Column& c = columns_[size_t(slot)];
    if (isText(t) && isText(c.type)) {
        // Well-formed UTF-8 no longer than the column in bytes comes back from QString
        // unchanged and uncut (a character takes at least one byte).
        const size_t at = bytes_.size();
        const db::StoredValue v = st.stored(col, t, &bytes_);
        if (!(c.type == db::FieldType::String && c.size > 0 && v.size > c.size)
            && db::isWellFormedUtf8(bytes_.data() + at, v.size)) {
            values_[size_t(slot)] = v;
            return;
        }
        // The rejected bytes are dropped, and the text takes the slow way: read as text, converted
        // and cut by setText.
        bytes_.resize(at);
    }
    setText(slot, storedText(st, col, t));
}

void NewRows::copyValue(int slot, const db::Statement& st, int col, db::FieldType t)
{
    const Column& c = columns_[size_t(slot)];
    // Numbers and logicals read as their field holds them are bound as they are read.
    if (t == c.type && (t == db::FieldType::Money || t == db::FieldType::Float || t == db::FieldType::Boolean
                        || t == db::FieldType::Integer)) {
        // No text is involved, so no byte buffer is passed; a Bad value raises here with the same
        // message storedValue would give.
        const db::StoredValue v = st.stored(col, t, nullptr);
        if (v.kind == db::StoredValue::Bad) [[unlikely]]
            throw db::Error(db::ErrorCode::BadValue, st.badMessage(col, t));
        values_[size_t(slot)] = v;
        return;
    }
    // Mixed types, and types other than the four above, are converted through setValue as a
    // field's setter would convert them.
    setValue(slot, storedValue(st, col, t));
}

void NewRows::insert()
{
    // The statement is reset before rebinding so that it can run once per row; texts are bound
    // against bytes_, which is why values_ and bytes_ are cleared only after run.
    insert_->reset();
    for (size_t i = 0; i < values_.size(); ++i)
        insert_->bind(int(i) + 1, values_[i], bytes_.data());
    insert_->run();
    values_ = empty_;
    bytes_.clear();
}

KeyLookup::KeyLookup(db::Table& table, const QStringList& fields) : table_(table), names_(fields)
{
    const QStringList order = table.indexFields();
    if (order.isEmpty())
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Für die Schlüsselsuche in „%1“ ist kein Index gesetzt.").arg(table.tableName()));
    const db::Field& key = table.fieldByName(order.first());
    keyType_ = key.type();
    QStringList cols{QStringLiteral("rowid")};
    for (const QString& name : fields) {
        const db::Field* f = table.findField(name);
        if (f && f->kind() == db::FieldKind::Data) {
            cols << db::quoteIdentifier(f->name());
            columns_.push_back(int(cols.size()) - 1);
            types_.push_back(f->type());
        } else {
            columns_.push_back(-1);
            types_.push_back(db::FieldType::String);
        }
    }
    // whereSql fills binds_ with the values of the table's current conditions; they come first in
    // the statement and the key comes last, and ORDER BY with LIMIT 1 gives the first row of the
    // key.
    const QString where = table.whereSql(&binds_);
    st_ = std::make_unique<db::Statement>(*table.connection(),
                                          QStringLiteral("SELECT %1 FROM %2 WHERE %3 AND %4 = ? ORDER BY %5 LIMIT 1")
                                              .arg(cols.join(QLatin1Char(',')), db::quoteIdentifier(table.tableName()), where,
                                                   db::quoteIdentifier(key.name()), table.orderSql()));
}

KeyLookup::~KeyLookup() = default;

bool KeyLookup::find(const QString& key)
{
    // The condition values are bound again on every search, before the key, in the order of their
    // placeholders; step reports whether a row was found.
    st_->reset();
    int b = 1;
    for (const QVariant& v : binds_)
        st_->bind(b++, v);
    st_->bind(b, db::normalizeValue(keyType_, key));
    return st_->step();
}

int KeyLookup::column(int i) const
{
    const int c = columns_[size_t(i)];
    if (c < 0) {
        // A field the table has but that is not a data field gets past this call and ends in the
        // error below.
        table_.fieldByName(names_[i]); // raises FieldMissing
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Das Feld „%1“ der %2 ist kein gespeichertes Feld.").arg(names_[i], table_.describe()));
    }
    return c;
}

QString KeyLookup::text(int i) const { return storedText(*st_, column(i), types_[size_t(i)]); }

// These readers use the row the statement currently stands on, which is the one the last
// successful find returned.
void KeyLookup::copyText(NewRows& rows, int slot, int i) const { rows.copyText(slot, *st_, column(i), types_[size_t(i)]); }

void KeyLookup::copyValue(NewRows& rows, int slot, int i) const { rows.copyValue(slot, *st_, column(i), types_[size_t(i)]); }

} // namespace assembly
