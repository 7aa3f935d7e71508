/*
 * Converts between the engine's stored field values and German-style texts, numbers, logicals and
 * dates. The parsers (parseGermanNumber on top of plainDecimalText, parseGermanDate, parseLogical)
 * feed normalizeValue, which turns any incoming QVariant into the stored kind of a FieldType or
 * null, and the valueFrom* functions, which raise BadValue through badValue instead of returning
 * null. Money is held as the raw qint64 of a Money, with moneyFromFloat and intFromFloat doing the
 * range checks. textOfValue and floatOfValue read stored values back, and BadStored marks pass
 * through normalizeValue unchanged.
 */
#include "convert.h"

#include <QByteArrayView>
#include <cmath>

namespace db {

QString germanNumber(double v)
{
    // Fifteen significant digits keep binary noise out of the text. Scientific notation is
    // replaced by fixed notation, e.g. 1e20 gives "1e+20" under 'g' and becomes
    // "100000000000000000000.000000".
    QString s = QString::number(v, 'g', 15);
    if (s.contains(QLatin1Char('e')))
        s = QString::number(v, 'f', 6);
    // QString::number never inserts group separators, so the only dot is the decimal point: 12.5
    // becomes "12,5".
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

QString plainDecimalText(const QString& text)
{
    QString t = text.trimmed();
    // Inner blanks go too, so "1 234,5" is read like "1234,5".
    t.remove(QLatin1Char(' '));
    // "1.234,56" and "1234,56" are German; "1234.56" is plain.
    if (t.contains(QLatin1Char(','))) {
        // Once a comma is present, every dot is taken as a thousands mark: "1.234,56" becomes
        // "1234.56". Without a comma the dot stays the decimal point, so "1.234" reads as 1.234,
        // not 1234.
        t.remove(QLatin1Char('.'));
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    return t;
}

bool parseGermanNumber(const QString& text, double* out)
{
    const QString t = plainDecimalText(text);
    // Blank or whitespace-only text fails here and leaves *out untouched.
    if (t.isEmpty())
        return false;
    bool ok = false;
    const double d = t.toDouble(&ok);
    // *out is written only on success, so callers keep their own default otherwise.
    if (ok)
        *out = d;
    return ok;
}

QDate parseGermanDate(const QString& s)
{
    const QString t = s.trimmed();
    // Formats are tried in this order and the first valid date wins. "dd" and "MM" need two
    // digits, so "3.3.1950" falls through to "d.M.yyyy".
    for (const char* f : {"dd.MM.yyyy", "d.M.yyyy", "dd.MM.yy", "yyyy-MM-dd"}) {
        QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid()) {
            // A two-digit year is read in the 1900s, so years before 1930 move a century on:
            // "03.03.25" becomes 2025 while "03.03.50" stays 1950. This gives a window of 1930 to
            // 2029.
            if (d.year() < 1930 && QLatin1String(f) == QLatin1String("dd.MM.yy"))
                d = d.addYears(100);
            return d;
        }
    }
    return {};
}

bool parseLogical(const QString& s, bool* out)
{
    // Matching ignores case and surrounding blanks. An empty text counts as a valid false.
    const QString t = s.trimmed().toUpper();
    if (t == QLatin1String("TRUE") || t == QLatin1String("T") || t == QLatin1String("J") || t == QLatin1String("JA") || t == QLatin1String("Y") || t == QLatin1String("1")) { *out = true; return true; }
    if (t == QLatin1String("FALSE") || t == QLatin1String("F") || t == QLatin1String("N") || t == QLatin1String("NEIN") || t == QLatin1String("0") || t.isEmpty()) { *out = false; return true; }
    return false;
}

QVariant normalizeValue(FieldType t, const QVariant& v)
{
    // A bad stored value must stay the same QVariant so that it can be bound back unchanged.
    if (isBadStored(v))
        return v; // kept as stored: it is written back only as it was
    // For text types an empty value becomes an empty string; for all other types it becomes null.
    const bool empty = !v.isValid() || v.isNull();
    switch (t) {
    case FieldType::String:
    case FieldType::Memo:
        if (empty) return QString();
        // A date set into a text field is written in German form, e.g. "01.03.2024".
        if (v.typeId() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
        return v.toString();
    case FieldType::Float:
        if (empty) return {};
        if (v.typeId() == QMetaType::QString) {
            double d;
            // Text that is no number becomes null here rather than an error; valueFromText is the
            // raising path.
            if (!parseGermanNumber(v.toString(), &d)) return {};
            return d;
        }
        return v.toDouble();
    case FieldType::Money:
        if (empty) return {};
        // A floating value is range-checked through moneyFromFloat; one that does not fit becomes
        // null.
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            Money m;
            if (!moneyFromFloat(v.toDouble(), &m)) return {};
            return qint64(m.raw);
        }
        if (v.typeId() == QMetaType::QString) {
            Money m;
            if (!Money::parse(v.toString(), &m)) return {};
            return qint64(m.raw);
        }
        // Any other type, such as an integer, is taken as raw Money units and is not scaled.
        return v.toLongLong(); // already raw
    case FieldType::Boolean:
        if (empty) return {};
        if (v.typeId() == QMetaType::QString) {
            bool b = false;
            // Text that parseLogical does not accept leaves b false, so it stores false.
            parseLogical(v.toString(), &b);
            return b;
        }
        return v.toBool();
    case FieldType::Date:
        if (empty) return {};
        // A QDate that is not valid becomes null.
        if (v.typeId() == QMetaType::QDate) return v.toDate().isValid() ? v : QVariant();
        if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
        {
            QDate d = parseGermanDate(v.toString());
            return d.isValid() ? QVariant(d) : QVariant();
        }
    case FieldType::Integer:
    case FieldType::AutoInc:
        if (empty) return {};
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::QString) {
            double d = v.toDouble();
            if (v.typeId() == QMetaType::QString && !parseGermanNumber(v.toString(), &d)) return {};
            int i = 0;
            if (!intFromFloat(d, &i)) return {};
            return i;
        }
        return v.toInt();
    }
    // Reached only for a FieldType value that no case names.
    return v;
}

bool moneyFromFloat(long double v, Money* out)
{
    // Just below 2^63 ten-thousandths, so that rounding cannot reach it.
    const long double scaled = v * Money::Scale;
    // 2^63 is 9223372036854775808. The negated comparison rejects anything at or above the bound.
    if (!std::isfinite(scaled) || !(std::fabs(scaled) < 9223372036854775000.0L))
        return false;
    *out = Money::fromDouble(v);
    return true;
}

bool intFromFloat(long double v, int* out)
{
    if (!std::isfinite(v))
        return false;
    const long double r = std::nearbyintl(v);
    // The bounds apply after rounding, so 2147483647.4 passes as 2147483647 while 2147483647.6
    // fails.
    if (r < -2147483648.0L || r > 2147483647.0L)
        return false;
    *out = int(r);
    return true;
}

QString storedValueMessage(const QString& table, const QString& column, const QString& keyField, const QString& key,
                           const QString& value, FieldType t)
{
    // The noun for the message. Integer, AutoInc and any other type fall to "ganze Zahl".
    const char* kind = t == FieldType::Money ? "Betrag"
        : t == FieldType::Float              ? "Zahl"
        : t == FieldType::Date               ? "Datum"
        : t == FieldType::Boolean            ? "Wahrheitswert"
                                             : "ganze Zahl";
    // An empty table name means a computed column of a query.
    QString where = table.isEmpty() ? QStringLiteral("In der Abfrage, Spalte „%1“").arg(column)
                                    : QStringLiteral("In der Tabelle „%1“, Spalte „%2“").arg(table, column);
    if (!keyField.isEmpty())
        where += QStringLiteral(", Datensatz mit %1 %2").arg(keyField, key.isEmpty() ? QStringLiteral("(leer)") : key);
    return QStringLiteral("%1 steht der Wert „%2“. Er kann nicht als %3 gelesen werden; bitte den Wert berichtigen.")
        .arg(where, value, QLatin1String(kind));
}

void raiseBadStored(const QVariant& v)
{
    // The message is taken from the BadStored held in v.
    throw Error(ErrorCode::BadValue, v.value<BadStored>().message);
}

QVariant storedDate(const QString& text, bool* bad)
{
    *bad = false;
    // *bad is cleared first, so empty text is null and not bad.
    if (text.trimmed().isEmpty())
        return {};
    QDate d = parseGermanDate(text);
    // SQLite's own date functions add a time: "2024-03-01 00:00:00".
    if (!d.isValid() && text.size() > 10 && (text[10] == QLatin1Char(' ') || text[10] == QLatin1Char('T')))
        d = QDate::fromString(text.left(10), Qt::ISODate);
    if (d.isValid())
        return d;
    *bad = true;
    return {};
}

bool isWellFormedUtf8(const char* p, qsizetype size)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    // The BOM is checked first because its three bytes are themselves valid UTF-8.
    if (size >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
        return false;
    return QByteArrayView(p, size).isValidUtf8();
}

namespace {

// Declared noreturn, so the switch cases below that call it need no value after the call.
[[noreturn]] void badValue(const QString& text, const QString& field, const char* what)
{
    throw Error(ErrorCode::BadValue, QStringLiteral("„%1“ ist kein gültiger %2 für das Feld „%3“.").arg(text, QLatin1String(what), field));
}

} // namespace

// Narrowed to double before formatting, which is enough for 15 digits.
QString numberText(long double v) { return QString::number(double(v), 'g', 15); }

QVariant valueFromText(FieldType t, const QString& s, const QString& field)
{
    // Text types take the string unchanged, even when it is blank.
    if (t == FieldType::String || t == FieldType::Memo)
        return s;
    // Blank text means null for every other type except Boolean, which is handed on to
    // parseLogical and reads as false.
    if (t != FieldType::Boolean && s.trimmed().isEmpty())
        return QVariant();
    switch (t) {
    case FieldType::Float: {
        double d;
        if (!parseGermanNumber(s, &d)) badValue(s, field, "Zahlenwert");
        return d;
    }
    case FieldType::Money: {
        Money m;
        if (!Money::parse(s, &m)) badValue(s, field, "Betrag");
        return qint64(m.raw);
    }
    case FieldType::Boolean: {
        bool b;
        if (!parseLogical(s, &b)) badValue(s, field, "Wahrheitswert");
        return b;
    }
    case FieldType::Date: {
        const QDate d = parseGermanDate(s);
        if (!d.isValid()) badValue(s, field, "Datumswert");
        return d;
    }
    default: {
        double d;
        if (!parseGermanNumber(s, &d)) badValue(s, field, "Zahlenwert");
        // Integer, AutoInc and any other type: parsed as a German number and rounded to the
        // nearest whole number.
        return int(std::nearbyint(d));
    }
    }
}

QVariant valueFromFloat(FieldType t, long double v, const QString& field)
{
    switch (t) {
    case FieldType::Money: {
        Money m;
        if (!moneyFromFloat(v, &m))
            badValue(numberText(v), field, "Betrag");
        return qint64(m.raw);
    }
    case FieldType::String:
    // A number set into a text field is written the German way, e.g. 12.5 gives "12,5".
    case FieldType::Memo: return germanNumber(double(v));
    case FieldType::Integer:
    case FieldType::AutoInc: {
        int i = 0;
        if (!intFromFloat(v, &i))
            badValue(numberText(v), field, "Zahlenwert");
        return i;
    }
    // Any nonzero value counts as true, including NaN.
    case FieldType::Boolean: return v != 0;
    default:
        // For Float and the remaining types, only infinities and NaN are refused.
        if (!std::isfinite(v))
            badValue(numberText(v), field, "Zahlenwert");
        return double(v);
    }
}

QVariant valueFromInteger(FieldType t, int v)
{
    // A whole number of money is scaled to raw units by Money::Scale in 64 bits, so it cannot
    // overflow int.
    if (t == FieldType::Money)
        return qint64(v) * Money::Scale;
    if (t == FieldType::String || t == FieldType::Memo)
        return QString::number(v);
    return v;
}

QVariant valueFromBoolean(FieldType t, bool b)
{
    if (t == FieldType::String || t == FieldType::Memo)
        return b ? QStringLiteral("True") : QStringLiteral("False");
    return b;
}

bool floatOfValue(FieldType t, const QVariant& v, long double* out)
{
    *out = 0;
    if (!v.isValid() || v.isNull())
        return true;
    switch (t) {
    case FieldType::Money: *out = Money::fromRaw(v.toLongLong()).toLongDouble(); return true;
    case FieldType::Boolean: *out = v.toBool() ? 1 : 0; return true;
    case FieldType::String:
    case FieldType::Memo: {
        double d = 0;
        // Blank text reads as 0 and is not an error.
        if (v.toString().trimmed().isEmpty())
            return true;
        if (!parseGermanNumber(v.toString(), &d))
            return false;
        *out = d;
        return true;
    }
    // A date reads as its Julian day number, so the difference of two dates is a count of days.
    case FieldType::Date: *out = v.toDate().toJulianDay(); return true;
    default: *out = v.toDouble(); return true;
    }
}

QString textOfValue(FieldType t, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (t) {
    case FieldType::String:
    case FieldType::Memo: return v.toString();
    case FieldType::Float: return germanNumber(v.toDouble());
    // The plain money text with its decimal point turned into a comma, e.g. "1234,5".
    case FieldType::Money: return Money::fromRaw(v.toLongLong()).toPlainString().replace(QLatin1Char('.'), QLatin1Char(','));
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Date: return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case FieldType::Integer:
    case FieldType::AutoInc: return QString::number(v.toLongLong());
    }
    return v.toString();
}

} // namespace db
