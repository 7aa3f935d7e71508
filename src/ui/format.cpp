/*
 * Turns numbers, money, integers, dates and stored values into German-style text, and parses
 * German number and date input. A picture format is split into sections on ';' outside quotes, and
 * the section matching the sign is parsed into its literal text and digit rules. The value is then
 * turned into decimal digit strings (a double through 15 significant digits, money and integers
 * exactly) and rounded half away from zero on those strings. Finally it is rendered with '.'
 * grouping and ',' as decimal mark. Nothing is shared between calls except the static regular
 * expressions of the parsers.
 */
#include "ui/format.h"

#include "db/convert.h"

#include <QRegularExpression>
#include <cmath>

namespace ui {

QLocale germanLocale()
{
    // A new locale object on every call; nothing in this file formats through it.
    QLocale l(QLocale::German, QLocale::Germany);
    return l;
}

namespace {

// One section of a picture format, split into the text around the digits and the digit rules.
struct Section {
    QString prefix;
    QString suffix;
    // False means the section has no '#' or '0' and is shown only as its literal text.
    bool hasDigits = false;
    bool grouping = false;
    // minInt counts '0' before the point. minDec is the position of the last '0' after the point,
    // and maxDec the position of the last placeholder after it. "#,##0.0#" gives grouping, minInt
    // 1, minDec 1, maxDec 2.
    int minInt = 0;
    int minDec = 0;
    int maxDec = 0;
};

// Splits on ';' outside quotes.
QStringList splitSections(const QString& format)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            // Quote characters are kept so that parseSection() can still tell quoted text from
            // placeholders. An unclosed quote runs to the end.
            cur += c;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
            cur += c;
        } else if (c == u';') {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last section is always appended, so even an empty format yields one element and parts[0]
    // in applyFormat() exists. "0;'a;b'" splits into "0" and "'a;b'".
    out << cur;
    return out;
}

Section parseSection(const QString& s)
{
    Section sec;
    // Locate the digit area: from the first placeholder (or a '.' right before it)
    // to the last placeholder, skipping quoted text.
    int first = -1, last = -1;
    {
        QChar quote;
        for (int i = 0; i < s.size(); ++i) {
            QChar c = s[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == u'"' || c == u'\'') {
                quote = c;
                continue;
            }
            if (c == u'#' || c == u'0') {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
    }
    // Strips the quote characters and keeps their contents, so "'Nr. '0" gives the prefix "Nr. ".
    auto literal = [](const QString& t) {
        QString out;
        QChar quote;
        for (QChar c : t) {
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                else
                    out += c;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else {
                out += c;
            }
        }
        return out;
    };
    if (first < 0) {
        sec.prefix = literal(s);
        return sec;
    }
    // A '.' right before the first placeholder belongs to the digit area: ".00" makes two required
    // decimals instead of a literal prefix ".".
    if (first > 0 && s[first - 1] == u'.')
        --first;
    sec.hasDigits = true;
    sec.prefix = literal(s.left(first));
    sec.suffix = literal(s.mid(last + 1));
    bool afterPoint = false;
    int decPos = 0;
    for (int i = first; i <= last; ++i) {
        QChar c = s[i];
        if (c == u'.') {
            afterPoint = true;
        } else if (c == u',') {
            // A ',' after the point does not turn on grouping.
            if (!afterPoint)
                sec.grouping = true;
        } else if (c == u'#' || c == u'0') {
            if (afterPoint) {
                ++decPos;
                sec.maxDec = decPos;
                if (c == u'0')
                    sec.minDec = decPos;
            } else if (c == u'0') {
                ++sec.minInt;
            }
        }
    }
    return sec;
}

// An unsigned decimal number as digit strings, rounded to MAXDEC places.
struct Digits {
    QString intPart;  // no leading zeros; "" for zero
    QString frac;     // exactly maxDec digits
};

// Rounds the digit string INTPART.FRAC half away from zero at DEC places.
Digits roundDigits(QString intPart, QString frac, int dec)
{
    // Too few digits: zeros are padded to exactly DEC places and there is nothing to round.
    if (frac.size() <= dec) {
        frac += QString(dec - frac.size(), u'0');
    } else {
        // Only the first dropped digit decides. For "2" and "675" at 2 places, '5' rounds up:
        // "267" becomes "268", giving int "2" and fraction "68".
        bool up = frac[dec] >= u'5';
        frac.truncate(dec);
        if (up) {
            QString all = intPart + frac;
            int i = all.size() - 1;
            while (i >= 0 && all[i] == u'9') {
                all[i] = u'0';
                --i;
            }
            // The carry ran through every digit. For "9" and "96" at 1 place, "99" becomes "00"
            // and then "100", giving int "10" and fraction "0".
            if (i < 0)
                all.prepend(u'1');
            else
                all[i] = QChar(all[i].unicode() + 1);
            // With DEC 0, right(0) is empty and the whole string becomes the integer part.
            intPart = all.left(all.size() - dec);
            frac = all.right(dec);
        }
    }
    int nz = 0;
    while (nz < intPart.size() && intPart[nz] == u'0')
        ++nz;
    // Leading zeros are dropped, so a value that rounds to zero has an empty integer part.
    intPart.remove(0, nz);
    return {intPart, frac};
}

// Digits of |v| from its shortest 15-significant-digit decimal form, so that 2.675
// rounds to 2.68 as the user reads it, not as the binary value lies.
Digits digitsOf(double v, int dec)
{
    v = std::fabs(v);
    // Zero and infinities give no integer digits and DEC zeros. NaN never gets here from
    // formatNumber().
    if (v == 0 || !std::isfinite(v))
        return roundDigits(QString(), QString(), dec);
    // 'e' with 14 decimals gives 15 significant digits: 2.675 becomes "2.67500000000000e+00",
    // which hides the binary error below the 15th digit.
    QString e = QString::number(v, 'e', 14); // d.ddddddddddddddde+XX
    int ePos = e.indexOf(u'e');
    int exp = e.mid(ePos + 1).toInt();
    QString mant = e.left(ePos);
    mant.remove(u'.');
    // value = 0.mant * 10^(exp+1)
    int point = exp + 1;
    QString intPart, frac;
    // 0.05 has exponent -2, so point is -1 and the fraction is "0" followed by "5000…". A large
    // value such as 1e20 has point 21, beyond the 15 mantissa digits, so zeros are appended to the
    // integer part.
    if (point <= 0) {
        frac = QString(-point, u'0') + mant;
    } else if (point >= mant.size()) {
        intPart = mant + QString(point - mant.size(), u'0');
    } else {
        intPart = mant.left(point);
        frac = mant.mid(point);
    }
    return roundDigits(intPart, frac, dec);
}

Digits digitsOfMoney(qint64 raw, int dec)
{
    // The negation is done in unsigned arithmetic, so the smallest qint64 also gets its magnitude
    // without signed overflow.
    quint64 a = raw < 0 ? quint64(0) - quint64(raw) : quint64(raw);
    QString intPart = QString::number(a / quint64(db::Money::Scale));
    // Padded to four digits, the ten-thousandths of the raw value: a raw of 12345 gives int "1"
    // and fraction "2345".
    QString frac = QString::number(a % quint64(db::Money::Scale)).rightJustified(4, u'0');
    return roundDigits(intPart, frac, dec);
}

QString group(const QString& digits)
{
    QString out;
    int n = digits.size();
    for (int i = 0; i < n; ++i) {
        // A '.' goes before each position where a multiple of three digits remains: "1234567"
        // gives "1.234.567". An empty string stays empty.
        if (i > 0 && (n - i) % 3 == 0)
            out += u'.';
        out += digits[i];
    }
    return out;
}

QString render(const Section& sec, Digits d, bool negative)
{
    if (!sec.hasDigits)
        return sec.prefix;
    QString frac = d.frac;
    // Trailing zeros are dropped down to minDec: "50" with minDec 0 shows as "5".
    while (frac.size() > sec.minDec && frac.endsWith(u'0'))
        frac.chop(1);
    QString ip = d.intPart;
    if (ip.size() < sec.minInt)
        ip = QString(sec.minInt - ip.size(), u'0') + ip;
    if (sec.grouping)
        ip = group(ip);
    // Tested on the rounded digits, so -0.004 with "0.00" shows as "0,00" and not "-0,00".
    bool zero = d.intPart.isEmpty() && !d.frac.contains(QRegularExpression(QStringLiteral("[1-9]")));
    QString out = sec.prefix;
    // The minus goes after the prefix and before the digits.
    if (negative && !zero)
        out += u'-';
    out += ip;
    if (!frac.isEmpty())
        out += u',' + frac;
    out += sec.suffix;
    return out;
}

// Picks the section for the sign and renders with DIGITS(maxDec) giving |value|.
template <class DigitsFn>
QString applyFormat(const QString& format, int sign, DigitsFn digits)
{
    QStringList parts = splitSections(format);
    Section sec = parseSection(parts[0]);
    bool negative = sign < 0;
    // A non-empty second section is used for negatives and no minus is added. "0.00;(0.00);-" on
    // -3 gives "(3,00)".
    if (sign < 0 && parts.size() > 1 && !parts[1].isEmpty()) {
        sec = parseSection(parts[1]);
        negative = false; // the section writes its own sign
    } else if (sign == 0 && parts.size() > 2 && !parts[2].isEmpty()) {
        sec = parseSection(parts[2]);
    }
    // The digits are made only after the section is known, because its maxDec sets the rounding
    // places.
    return render(sec, digits(sec.maxDec), negative);
}

QString plainMoney(qint64 raw)
{
    // All four money decimals, then trailing zeros dropped: a raw of -5000 gives "-0,5", and zero
    // gives "0".
    Digits d = digitsOfMoney(raw, 4);
    QString frac = d.frac;
    while (frac.endsWith(u'0'))
        frac.chop(1);
    QString out = (raw < 0 ? QStringLiteral("-") : QString()) + (d.intPart.isEmpty() ? QStringLiteral("0") : d.intPart);
    if (!frac.isEmpty())
        out += u',' + frac;
    return out;
}

} // namespace

QString formatNumber(double v, const QString& format)
{
    if (format.isEmpty()) {
        // Only the empty-format path returns "" for infinities. With a format, an infinity is
        // rendered with zero digits.
        if (!std::isfinite(v))
            return QString();
        QString t = QString::number(v, 'g', 15);
        // 'g' with 15 digits can give exponent form such as "1e+20"; only the decimal point is
        // swapped.
        return t.replace(u'.', u',');
    }
    // NaN has no sign and no digits, so it shows as nothing.
    if (std::isnan(v))
        return QString();
    int sign = v < 0 ? -1 : (v > 0 ? 1 : 0);
    return applyFormat(format, sign, [v](int dec) { return digitsOf(v, dec); });
}

QString formatMoney(db::Money m, const QString& format)
{
    if (format.isEmpty())
        return plainMoney(m.raw);
    int sign = m.raw < 0 ? -1 : (m.raw > 0 ? 1 : 0);
    return applyFormat(format, sign, [m](int dec) { return digitsOfMoney(m.raw, dec); });
}

QString formatInteger(qint64 v, const QString& format)
{
    if (format.isEmpty())
        return QString::number(v);
    int sign = v < 0 ? -1 : (v > 0 ? 1 : 0);
    return applyFormat(format, sign, [v](int dec) {
        quint64 a = v < 0 ? quint64(0) - quint64(v) : quint64(v);
        // Integers have no fraction; roundDigits() pads DEC zeros, and render() then trims them to
        // minDec.
        return roundDigits(QString::number(a), QString(), dec);
    });
}

QString formatDate(const QDate& d)
{
    if (!d.isValid())
        return QString();
    // Fixed patterns, so the text does not depend on the machine's locale.
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

QString formatDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return QString();
    return dt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString badValueText() { return QStringLiteral("#Fehler"); }

QString formatValue(const QVariant& v, db::FieldType type, const QString& format)
{
    // Null comes before the bad-value check, so a null never shows "#Fehler".
    if (!v.isValid() || v.isNull())
        return QString();
    if (db::isBadStored(v))
        return badValueText();
    switch (type) {
    case db::FieldType::String:
    case db::FieldType::Memo:
        return v.toString();
    case db::FieldType::Float:
        return formatNumber(v.toDouble(), format);
    case db::FieldType::Money: {
        // Currency fields without a format of their own show as currency: "1.234,50 €".
        const QString f = format.isEmpty() ? QStringLiteral("#,0.00 €") : format;
        // Stored money arrives as raw ten-thousandths; a double means a computed value.
        if (v.typeId() == QMetaType::Double)
            return formatMoney(db::Money::fromRaw(qint64(std::nearbyint(v.toDouble() * db::Money::Scale))), f);
        return formatMoney(db::Money::fromRaw(v.toLongLong()), f);
    }
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        return formatInteger(v.toLongLong(), format);
    case db::FieldType::Boolean:
        return v.toBool() ? QStringLiteral("Ja") : QStringLiteral("Nein");
    case db::FieldType::Date:
        return formatDate(v.toDate());
    }
    // Types not handled in the switch fall back to the variant's own text.
    return v.toString();
}

bool parseNumber(const QString& text, double* out)
{
    // Digits with "." as thousands marks and "," as decimal mark, or a plain "." decimal.
    static const QRegularExpression german(QStringLiteral("^[+-]?(\\d{1,3}(\\.\\d{3})+|\\d+)(,\\d*)?$"));
    // Only reached when the German form fails, such as "12.5" or ".5". The dot is then the decimal
    // mark.
    static const QRegularExpression plain(QStringLiteral("^[+-]?\\d*\\.\\d+$"));
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    double v = 0;
    if (german.match(t).hasMatch()) {
        t.remove(u'.');
        t.replace(u',', u'.');
        v = t.toDouble(&ok);
    } else if (plain.match(t).hasMatch()) {
        v = t.toDouble(&ok);
    }
    if (!ok)
        return false;
    // OUT may be null; on failure it is left untouched.
    if (out)
        *out = v;
    return true;
}

bool parseDate(const QString& text, QDate* out)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2}|\\d{4})\\s*$"));
    auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    int day = m.captured(1).toInt();
    int month = m.captured(2).toInt();
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2)
        year += year < 30 ? 2000 : 1900;
    QDate d(year, month, day);
    // Day and month are checked only here: "31.02.2020" fits the pattern but is rejected.
    if (!d.isValid())
        return false;
    if (out)
        *out = d;
    return true;
}

} // namespace ui
