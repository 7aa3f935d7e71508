/*
 * Typed reads and writes of one field of its dataset's current record. Reads first try the owner's
 * packed stored value of a row read ahead, converting it directly where its kind and the field
 * type allow. Otherwise they fall back to the buffered QVariant through checked(), which raises on
 * a BadStored mark. A conversion that fails raises BadValue with the owner's message naming table,
 * column and key. Writes convert or normalize the value for the field type and hand it to the
 * owner's setFieldValue.
 */
#include "field.h"
#include "dataset.h"


namespace db {

Field::Field(Dataset* owner, int index, QString name, FieldType type, int size, FieldKind kind)
    : owner_(owner), index_(index), name_(std::move(name)), type_(type), size_(size), kind_(kind)
{
}

const QVariant& Field::checked() const
{
    const QVariant& v = owner_->bufferValue(index_);
    // Every read built on checked() refuses a bad stored value here; isNull and isBad test it
    // without raising.
    if (isBadStored(v)) [[unlikely]]
        raiseBadStored(v);
    return v;
}

QVariant Field::value() const { return checked(); }

bool Field::isBad() const
{
    // Date fields skip the packed path; a packed value of any kind but Bad is not bad, while a Bad
    // one is judged from the buffered value.
    if (const StoredValue* c = type_ == FieldType::Date ? nullptr : owner_->packedValue(index_); c && c->kind != StoredValue::Bad)
        return false;
    return isBadStored(owner_->bufferValue(index_));
}

// The typed reads take a value of a row read ahead as it is stored, without making a
// QVariant of it, where that gives the same result as the QVariant would.
bool Field::isNull() const
{
    // A packed null or zero-length text is null for every type but Date.
    if (const StoredValue* c = type_ == FieldType::Date ? nullptr : owner_->packedValue(index_))
        return c->kind == StoredValue::Null || (c->kind == StoredValue::Text && c->size == 0);
    const QVariant& v = owner_->bufferValue(index_);
    if (isBadStored(v))
        return false;
    // For text fields an empty string counts as null as well as a null variant.
    if (type_ == FieldType::String || type_ == FieldType::Memo)
        return v.toString().isEmpty();
    return !v.isValid() || v.isNull();
}

QString Field::asString() const
{
    if (type_ == FieldType::String || type_ == FieldType::Memo) {
        // Packed text is decoded straight from the owner's bytes at offset i and size bytes; any
        // other kind goes through the QVariant.
        if (const StoredValue* c = owner_->packedValue(index_); c && c->kind == StoredValue::Text)
            return QString::fromUtf8(owner_->packedBytes_ + c->i, c->size);
    }
    return textOfValue(type_, checked());
}

long double Field::asLongDouble() const
{
    if (const StoredValue* c = owner_->packedValue(index_)) {
        // A packed null reads 0 for numbers and logicals; for text and dates it falls through so
        // the buffered value decides.
        if (c->kind == StoredValue::Null && type_ != FieldType::String && type_ != FieldType::Memo && type_ != FieldType::Date)
            return 0;
        if (c->kind == StoredValue::Real && type_ == FieldType::Float)
            return c->d;
        if (c->kind == StoredValue::Int) {
            switch (type_) {
            case FieldType::Money: return Money::fromRaw(c->i).toLongDouble();
            case FieldType::Boolean: return c->i != 0 ? 1 : 0;
            case FieldType::Integer:
            case FieldType::AutoInc: return double(c->i);
            default: break;
            }
        }
    }
    const QVariant& v = checked();
    long double d = 0;
    // A value floatOfValue cannot convert raises BadValue as if the target were Float.
    if (!floatOfValue(type_, v, &d))
        badStored(v.toString(), FieldType::Float);
    return d;
}

double Field::asFloat() const { return double(asLongDouble()); }

Money Field::asMoney() const
{
    if (type_ == FieldType::Money) {
        // Only packed Int or Null is taken directly; any other kind goes through the QVariant.
        if (const StoredValue* c = owner_->packedValue(index_); c && (c->kind == StoredValue::Int || c->kind == StoredValue::Null))
            return c->kind == StoredValue::Int ? Money::fromRaw(c->i) : Money{};
    }
    const QVariant& v = checked();
    if (!v.isValid() || v.isNull())
        return {};
    if (type_ == FieldType::Money)
        return Money::fromRaw(v.toLongLong());
    // Blank text reads zero money; text that Money::parse rejects raises.
    if (type_ == FieldType::String || type_ == FieldType::Memo) {
        Money m;
        if (v.toString().trimmed().isEmpty()) return {};
        if (!Money::parse(v.toString(), &m)) badStored(v.toString(), FieldType::Money);
        return m;
    }
    Money m;
    const long double d = asLongDouble();
    // Other types go through the long double and raise when it does not fit Money.
    if (!moneyFromFloat(d, &m))
        badStored(numberText(d), FieldType::Money);
    return m;
}

int Field::asInteger() const
{
    if (type_ == FieldType::Integer || type_ == FieldType::AutoInc) {
        // A packed Int is narrowed to int directly; a packed null reads 0.
        if (const StoredValue* c = owner_->packedValue(index_); c && (c->kind == StoredValue::Int || c->kind == StoredValue::Null))
            return c->kind == StoredValue::Int ? int(c->i) : 0;
    }
    const QVariant& v = checked();
    if (!v.isValid() || v.isNull())
        return 0;
    if (type_ == FieldType::Integer || type_ == FieldType::AutoInc)
        return v.toInt();
    // Conversions of floating values to integers round ties to even.
    int i = 0;
    const long double d = asLongDouble();
    // A value intFromFloat rejects raises BadValue with its number text and Integer as target.
    if (!intFromFloat(d, &i))
        badStored(numberText(d), FieldType::Integer);
    return i;
}

void Field::badStored(const QString& value, FieldType target) const
{
    throw Error(ErrorCode::BadValue, owner_->storedValueText(*this, value, target));
}

bool Field::asBoolean() const
{
    if (type_ == FieldType::Boolean) {
        if (const StoredValue* c = owner_->packedValue(index_); c && (c->kind == StoredValue::Int || c->kind == StoredValue::Null))
            return c->kind == StoredValue::Int && c->i != 0;
    }
    const QVariant& v = checked();
    if (!v.isValid() || v.isNull())
        return false;
    // Text is parsed with parseLogical; types other than Boolean read true when their number is
    // nonzero.
    if (type_ == FieldType::String || type_ == FieldType::Memo) {
        bool b = false;
        if (!parseLogical(v.toString(), &b)) badStored(v.toString(), FieldType::Boolean);
        return b;
    }
    if (type_ == FieldType::Boolean)
        return v.toBool();
    return asLongDouble() != 0;
}

QDate Field::asDate() const
{
    // Dates have no packed path; text is parsed as a German date, and any other non-date type
    // reads an invalid date.
    const QVariant& v = checked();
    if (!v.isValid() || v.isNull())
        return {};
    if (type_ == FieldType::Date)
        return v.toDate();
    if (type_ == FieldType::String || type_ == FieldType::Memo)
        return parseGermanDate(v.toString());
    return {};
}

void Field::setValue(const QVariant& raw)
{
    // Each setter ends here: the value is normalized for the field type, then the owner stores it.
    owner_->setFieldValue(*this, normalizeValue(type_, raw));
}

void Field::setAsString(const QString& s) { setValue(valueFromText(type_, s, name_)); }

void Field::setAsFloat(double v) { setAsLongDouble(v); }

void Field::setAsLongDouble(long double v) { setValue(valueFromFloat(type_, v, name_)); }

void Field::setAsMoney(Money m)
{
    if (type_ == FieldType::Money)
        setValue(qint64(m.raw));
    else if (type_ == FieldType::String || type_ == FieldType::Memo)
        setValue(Money(m).toPlainString().replace(QLatin1Char('.'), QLatin1Char(',')));
    else
        setAsLongDouble(m.toLongDouble());
}

void Field::setAsInteger(int v) { setValue(valueFromInteger(type_, v)); }

void Field::setAsBoolean(bool b) { setValue(valueFromBoolean(type_, b)); }

// An invalid date is written as null.
void Field::setAsDate(const QDate& d) { setValue(d.isValid() ? QVariant(d) : QVariant()); }

void Field::clear() { setValue(QVariant()); }

} // namespace db
