/*
 * Exact fixed-point money with four decimals, held as a signed count of ten-thousandths.
 * fromDouble scales a floating value and rounds it, toPlainString prints the count with at most
 * four decimals and no trailing zeros, and parse reads decimal text back, rounding half to even
 * past the fourth decimal.
 */
#include "types.h"
#include "convert.h"

#include <QRegularExpression>
#include <cmath>

namespace db {

Money Money::fromDouble(long double v)
{
    // llrintl rounds in the current mode: nearest, ties to even.
    return Money{static_cast<int64_t>(std::llrintl(v * 10000.0L))};
}

QString Money::toPlainString() const
{
    // Example: raw 15000 gives "1" and fraction 5000, padded to "5000" and trimmed to "5", so
    // "1.5". Raw -5 gives "-0.0005".
    const bool neg = raw < 0;
    // unsigned arithmetic so that INT64_MIN has a magnitude
    const uint64_t mag = neg ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    QString s = QString::number(mag / Scale);
    uint64_t frac = mag % Scale;
    if (frac) {
        // The padding keeps leading zeros of the fraction, so fraction 5 prints as "0005", not
        // "5".
        QString f = QString::number(frac).rightJustified(4, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        s += QLatin1Char('.') + f;
    }
    return neg ? QLatin1Char('-') + s : s;
}

bool Money::parse(const QString& text, Money* out)
{
    // Works on the text that plainDecimalText returns; an empty result is refused.
    QString t = plainDecimalText(text);
    if (t.isEmpty())
        return false;
    bool neg = false;
    // Only "-" makes the value negative; "+" is dropped.
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        neg = t[0] == QLatin1Char('-');
        t = t.mid(1);
    }
    const int dot = t.indexOf(QLatin1Char('.'));
    QString ip = dot < 0 ? t : t.left(dot);
    QString fp = dot < 0 ? QString() : t.mid(dot + 1);
    // A bare "." or a lone sign is refused, while "5." and ".5" are accepted.
    if (ip.isEmpty() && fp.isEmpty())
        return false;
    // A second dot lands in fp and fails this digit test.
    for (QChar c : ip + fp)
        if (!c.isDigit())
            return false;
    // The limit of 14 integer digits keeps the value times 10000 below 10^18, inside int64.
    if (ip.size() > 14)
        return false;
    int64_t v = ip.isEmpty() ? 0 : ip.toLongLong();
    v *= Scale;
    // Beyond four decimals: round half to even on the fifth and later digits.
    QString f4 = fp.left(4).leftJustified(4, QLatin1Char('0'));
    v += f4.toLongLong();
    QString rest = fp.mid(4);
    if (!rest.isEmpty()) {
        const int first = rest[0].digitValue();
        const bool tail = rest.mid(1).contains(QRegularExpression(QStringLiteral("[1-9]")));
        // Example: "1.23456" gives v = 12345 and rest "6", so 12346. "0.00005" gives v = 0, an
        // even number with no later nonzero digit, so it stays 0.
        if (first > 5 || (first == 5 && (tail || (v % 2) != 0)))
            v += 1;
    }
    *out = Money{neg ? -v : v};
    return true;
}

} // namespace db
