#include "field.h"
#include "dataset.h"

#include <cmath>

namespace db {

QString germanNumber(double v)
{
    QString s = QString::number(v, 'g', 15);
    if (s.contains(QLatin1Char('e')))
        s = QString::number(v, 'f', 6);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

bool parseGermanNumber(const QString& text, double* out)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char(' '));
    if (t.isEmpty())
        return false;
    if (t.contains(QLatin1Char(','))) {
        t.remove(QLatin1Char('.'));
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (ok)
        *out = d;
    return ok;
}

namespace {

QDate parseDate(const QString& s)
{
    const QString t = s.trimmed();
    for (const char* f : {"dd.MM.yyyy", "d.M.yyyy", "dd.MM.yy", "yyyy-MM-dd"}) {
        QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid()) {
            if (d.year() < 1930 && QLatin1String(f) == QLatin1String("dd.MM.yy"))
                d = d.addYears(100);
            return d;
        }
    }
    return {};
}

bool parseBool(const QString& s, bool* out)
{
    const QString t = s.trimmed().toUpper();
    if (t == QLatin1String("TRUE") || t == QLatin1String("T") || t == QLatin1String("J") || t == QLatin1String("JA") || t == QLatin1String("Y") || t == QLatin1String("1")) { *out = true; return true; }
    if (t == QLatin1String("FALSE") || t == QLatin1String("F") || t == QLatin1String("N") || t == QLatin1String("NEIN") || t == QLatin1String("0") || t.isEmpty()) { *out = false; return true; }
    return false;
}

[[noreturn]] void badValue(const QString& text, const QString& field, const char* what)
{
    throw Error(ErrorCode::BadValue, QStringLiteral("„%1“ ist kein gültiger %2 für das Feld „%3“.").arg(text, QLatin1String(what), field));
}

} // namespace

QVariant normalizeValue(FieldType t, const QVariant& v)
{
    const bool empty = !v.isValid() || v.isNull();
    switch (t) {
    case FieldType::String:
    case FieldType::Memo:
        if (empty) return QString();
        if (v.typeId() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
        return v.toString();
    case FieldType::Float:
        if (empty) return {};
        if (v.typeId() == QMetaType::QString) {
            double d;
            if (!parseGermanNumber(v.toString(), &d)) return {};
            return d;
        }
        return v.toDouble();
    case FieldType::Money:
        if (empty) return {};
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
            return qint64(Money::fromDouble(v.toDouble()).raw);
        if (v.typeId() == QMetaType::QString) {
            Money m;
            if (!Money::parse(v.toString(), &m)) return {};
            return qint64(m.raw);
        }
        return v.toLongLong(); // already raw
    case FieldType::Boolean:
        if (empty) return {};
        if (v.typeId() == QMetaType::QString) {
            bool b = false;
            parseBool(v.toString(), &b);
            return b;
        }
        return v.toBool();
    case FieldType::Date:
        if (empty) return {};
        if (v.typeId() == QMetaType::QDate) return v.toDate().isValid() ? v : QVariant();
        if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
        {
            QDate d = parseDate(v.toString());
            return d.isValid() ? QVariant(d) : QVariant();
        }
    case FieldType::Integer:
    case FieldType::AutoInc:
        if (empty) return {};
        if (v.typeId() == QMetaType::Double) return int(std::nearbyint(v.toDouble()));
        if (v.typeId() == QMetaType::QString) {
            double d;
            if (!parseGermanNumber(v.toString(), &d)) return {};
            return int(std::nearbyint(d));
        }
        return v.toInt();
    }
    return v;
}

Field::Field(Dataset* owner, int index, QString name, FieldType type, int size, FieldKind kind)
    : owner_(owner), index_(index), name_(std::move(name)), type_(type), size_(size), kind_(kind)
{
}

QVariant Field::value() const { return owner_->bufferValue(index_); }

bool Field::isNull() const
{
    const QVariant v = value();
    if (type_ == FieldType::String || type_ == FieldType::Memo)
        return v.toString().isEmpty();
    return !v.isValid() || v.isNull();
}

QString Field::asString() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return QString();
    switch (type_) {
    case FieldType::String:
    case FieldType::Memo: return v.toString();
    case FieldType::Float: return germanNumber(v.toDouble());
    case FieldType::Money: {
        QString s = Money::fromRaw(v.toLongLong()).toPlainString();
        s.replace(QLatin1Char('.'), QLatin1Char(','));
        return s;
    }
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Date: return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case FieldType::Integer:
    case FieldType::AutoInc: return QString::number(v.toLongLong());
    }
    return v.toString();
}

long double Field::asLongDouble() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return 0;
    switch (type_) {
    case FieldType::Money: return Money::fromRaw(v.toLongLong()).toLongDouble();
    case FieldType::Boolean: return v.toBool() ? 1 : 0;
    case FieldType::String:
    case FieldType::Memo: {
        double d = 0;
        if (v.toString().trimmed().isEmpty()) return 0;
        if (!parseGermanNumber(v.toString(), &d)) badValue(v.toString(), name_, "Zahlenwert");
        return d;
    }
    case FieldType::Date: return v.toDate().toJulianDay();
    default: return v.toDouble();
    }
}

double Field::asFloat() const { return double(asLongDouble()); }

Money Field::asMoney() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return {};
    if (type_ == FieldType::Money)
        return Money::fromRaw(v.toLongLong());
    if (type_ == FieldType::String || type_ == FieldType::Memo) {
        Money m;
        if (v.toString().trimmed().isEmpty()) return {};
        if (!Money::parse(v.toString(), &m)) badValue(v.toString(), name_, "Betrag");
        return m;
    }
    return Money::fromDouble(asLongDouble());
}

int Field::asInteger() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return 0;
    if (type_ == FieldType::Integer || type_ == FieldType::AutoInc)
        return v.toInt();
    // Conversions of floating values to integers round ties to even.
    return int(std::nearbyintl(asLongDouble()));
}

bool Field::asBoolean() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return false;
    if (type_ == FieldType::String || type_ == FieldType::Memo) {
        bool b = false;
        if (!parseBool(v.toString(), &b)) badValue(v.toString(), name_, "Wahrheitswert");
        return b;
    }
    if (type_ == FieldType::Boolean)
        return v.toBool();
    return asLongDouble() != 0;
}

QDate Field::asDate() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return {};
    if (type_ == FieldType::Date)
        return v.toDate();
    if (type_ == FieldType::String || type_ == FieldType::Memo)
        return parseDate(v.toString());
    return {};
}

void Field::setValue(const QVariant& raw)
{
    owner_->setFieldValue(*this, normalizeValue(type_, raw));
}

void Field::setAsString(const QString& s)
{
    switch (type_) {
    case FieldType::String:
    case FieldType::Memo: setValue(s); return;
    case FieldType::Float: {
        if (s.trimmed().isEmpty()) { clear(); return; }
        double d;
        if (!parseGermanNumber(s, &d)) badValue(s, name_, "Zahlenwert");
        setValue(d);
        return;
    }
    case FieldType::Money: {
        if (s.trimmed().isEmpty()) { clear(); return; }
        Money m;
        if (!Money::parse(s, &m)) badValue(s, name_, "Betrag");
        setValue(qint64(m.raw));
        return;
    }
    case FieldType::Boolean: {
        bool b;
        if (!parseBool(s, &b)) badValue(s, name_, "Wahrheitswert");
        setValue(b);
        return;
    }
    case FieldType::Date: {
        if (s.trimmed().isEmpty()) { clear(); return; }
        QDate d = parseDate(s);
        if (!d.isValid()) badValue(s, name_, "Datumswert");
        setValue(d);
        return;
    }
    case FieldType::Integer:
    case FieldType::AutoInc: {
        if (s.trimmed().isEmpty()) { clear(); return; }
        double d;
        if (!parseGermanNumber(s, &d)) badValue(s, name_, "Zahlenwert");
        setValue(int(std::nearbyint(d)));
        return;
    }
    }
}

void Field::setAsFloat(double v) { setAsLongDouble(v); }

void Field::setAsLongDouble(long double v)
{
    switch (type_) {
    case FieldType::Money: setValue(qint64(Money::fromDouble(v).raw)); return;
    case FieldType::String:
    case FieldType::Memo: setValue(germanNumber(double(v))); return;
    case FieldType::Integer:
    case FieldType::AutoInc: setValue(int(std::nearbyintl(v))); return;
    case FieldType::Boolean: setValue(v != 0); return;
    default: setValue(double(v)); return;
    }
}

void Field::setAsMoney(Money m)
{
    if (type_ == FieldType::Money)
        setValue(qint64(m.raw));
    else if (type_ == FieldType::String || type_ == FieldType::Memo)
        setValue(Money(m).toPlainString().replace(QLatin1Char('.'), QLatin1Char(',')));
    else
        setAsLongDouble(m.toLongDouble());
}

void Field::setAsInteger(int v)
{
    if (type_ == FieldType::Money)
        setValue(qint64(v) * Money::Scale);
    else if (type_ == FieldType::String || type_ == FieldType::Memo)
        setValue(QString::number(v));
    else
        setValue(v);
}

void Field::setAsBoolean(bool b)
{
    if (type_ == FieldType::String || type_ == FieldType::Memo)
        setValue(b ? QStringLiteral("True") : QStringLiteral("False"));
    else
        setValue(b);
}

void Field::setAsDate(const QDate& d) { setValue(d.isValid() ? QVariant(d) : QVariant()); }

void Field::clear() { setValue(QVariant()); }

} // namespace db
