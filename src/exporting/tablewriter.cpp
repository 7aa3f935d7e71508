/*
 * Turns typed cell values into text under the fixed DataFormats, and maps each Format to its
 * writer and file extension. DataFormats::text picks the conversion by the column's type: floats
 * go through number(), money through moneyText(), and integers through grouped() when grouping is
 * on. Dates go through the date pattern. A value already held as a QString in a non-text column
 * comes back unchanged, so footer texts pass through. makeWriter() and extension() are plain
 * lookups that share no state.
 */
#include "exporting/tablewriter.h"

#include "exporting/clipboardwriter.h"
#include "exporting/dbwriters.h"
#include "exporting/recordwriters.h"
#include "exporting/sheetwriters.h"
#include "exporting/xlswriter.h"
#include "exporting/writers.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace exporting {

namespace {

// Inserts the thousands mark into the integer digits of a plain "-1234567.5" form.
QString grouped(const QString& plain, QChar mark)
{
    // The sign is skipped so no mark lands right after it: "-123456" gives "-123.456", never
    // "-.123.456".
    int start = plain.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Only the digits before the decimal point are grouped; without a point the whole text is the
    // integer part.
    int end = plain.indexOf(QLatin1Char('.'));
    if (end < 0)
        end = plain.size();
    QString out = plain;
    // Inserting from the right keeps the earlier positions valid: "-1234567.5" gets marks at 5,
    // then at 2, giving "-1,234,567.5" with ',' as the mark.
    for (int i = end - 3; i > start; i -= 3)
        out.insert(i, mark);
    return out;
}

} // namespace

QString DataFormats::number(double v, int decimals) const
{
    // Infinity and NaN come out as an empty text.
    if (!std::isfinite(v))
        return QString();
    QString plain;
    if (decimals >= 0) {
        // A fixed count of decimals is always written in full, trailing zeros included: 2.5 with 2
        // gives "2.50".
        plain = QLocale::c().toString(v, 'f', decimals);
    } else {
        // Fifteen significant digits: what a double holds exactly, without 0.30000000000000004.
        const int mag = v == 0 ? 0 : int(std::floor(std::log10(std::fabs(v))));
        // 1234.5 has magnitude 3, so 11 digits after the point are allowed; 0.1+0.2 has magnitude
        // -1 and gets 15; from 1e14 upward the clamp leaves 0.
        const int digits = std::clamp(14 - mag, 0, 15);
        // The shortest form that reads back as V is the same text where it has no more
        // digits after the mark: below 1e15 a double's step is smaller than the last digit
        // kept, so V rounds to it. Exports write such a number in every row.
        char buf[48];
        const auto [end, err] = std::fabs(v) < 1e15 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                                                    : std::to_chars_result{buf, std::errc::value_too_large};
        const char* dot = err == std::errc() ? std::find(buf, end, '.') : end;
        // For 0.1+0.2 the shortest form "0.30000000000000004" has 17 decimals, more than 15, so
        // the rounded fixed form is taken and trimmed to "0.3"; for 1234.5 the shortest form
        // "1234.5" is kept as it is.
        if (err == std::errc() && (dot == end || end - dot - 1 <= digits))
            plain = QString::fromLatin1(buf, end - buf);
        else
            plain = QLocale::c().toString(v, 'f', digits);
        // Trailing zeros are trimmed only when there is a point, so "1200" keeps its zeros.
        if (plain.contains(QLatin1Char('.'))) {
            while (plain.endsWith(QLatin1Char('0')))
                plain.chop(1);
            if (plain.endsWith(QLatin1Char('.')))
                plain.chop(1);
        }
        // -0.0, and small negatives such as -1e-20 that trim down to "-0", become a plain zero.
        if (plain == QLatin1String("-0"))
            plain = QStringLiteral("0");
    }
    plain.remove(QLatin1Char(','));  // the C locale groups nothing, but be sure
    if (thousandsGrouping)
        plain = grouped(plain, QChar(0xE000));  // placeholder, the marks may be equal
    plain.replace(QLatin1Char('.'), decimalSeparator);
    plain.replace(QChar(0xE000), thousandsSeparator);
    return plain;
}

namespace {

// Money keeps its exact value: at least two decimals, up to four when they are set. Written
// digit by digit: an export formats a money cell in every row.
QString moneyText(qint64 raw, QChar decimal, QChar thousands, bool grouping, const QString& currency)
{
    // The magnitude is formed without negating raw itself, so the most negative qint64 does not
    // overflow: -(raw+1) fits, and the 1 is added back in unsigned arithmetic.
    const bool neg = raw < 0;
    const quint64 a = neg ? quint64(-(raw + 1)) + 1 : quint64(raw);
    // Raw ten-thousandths: 12345678 splits into 1234 whole and 5678 fraction.
    quint64 whole = a / 10000;
    const int frac = int(a % 10000);
    char digits[24];
    int n = 0;
    // Digits are collected least significant first; the do-while yields "0" for amounts under one
    // unit.
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    QString out;
    out.reserve(n + n / 3 + 8 + currency.size());
    if (neg)
        out += QLatin1Char('-');
    for (int i = n - 1; i >= 0; --i) {
        out += QLatin1Char(digits[i]);
        // Index i counts from the units digit, so a mark follows each digit that has a multiple of
        // three digits after it: 1234567 becomes "1.234.567".
        if (grouping && i > 0 && i % 3 == 0)
            out += thousands;
    }
    out += decimal;
    const char f[4] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10), char('0' + frac % 10)};
    int keep = 4;
    // Trailing fraction zeros are dropped, but never below two places: 5000 gives "50", 5670 gives
    // "567", and 5678 stays.
    while (keep > 2 && f[keep - 1] == '0')
        --keep;
    out += QLatin1StringView(f, keep);
    // An empty currency leaves no trailing space.
    if (!currency.isEmpty()) {
        out += QLatin1Char(' ');
        out += currency;
    }
    return out;
}

} // namespace

QString DataFormats::text(const QVariant& v, const Column& c) const
{
    // Null and invalid values are the empty cell for every type.
    if (!v.isValid() || v.isNull())
        return QString();
    switch (c.type) {
    case db::FieldType::String:
    case db::FieldType::Memo:
        return v.toString();
    case db::FieldType::Float:
        // A QString in a number column is passed through unchanged, which lets footers carry
        // labels under number columns.
        if (v.typeId() == QMetaType::QString)
            return v.toString();
        return number(v.toDouble(), c.decimals);
    case db::FieldType::Money: {
        if (v.typeId() == QMetaType::QString)
            return v.toString();
        return moneyText(v.toLongLong(), decimalSeparator, thousandsSeparator, thousandsGrouping, currency);
    }
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        if (v.typeId() == QMetaType::QString)
            return v.toString();
        // Integers take the real thousands mark directly, since their text has no decimal point to
        // collide with.
        if (thousandsGrouping)
            return grouped(QString::number(v.toLongLong()), thousandsSeparator);
        return QString::number(v.toLongLong());
    case db::FieldType::Boolean:
        if (v.typeId() == QMetaType::QString)
            return v.toString();
        return v.toBool() ? trueText : falseText;
    case db::FieldType::Date: {
        // A QDateTime loses its time; a value that yields no valid date falls back to its own
        // text.
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        return d.isValid() ? d.toString(dateFormat) : v.toString();
    }
    }
    // Reached only for a type value outside the cases above.
    return v.toString();
}

std::unique_ptr<TableWriter> makeWriter(Format format)
{
    switch (format) {
    case Format::Text: return std::make_unique<TextWriter>();
    case Format::Html: return std::make_unique<HtmlWriter>();
    case Format::Xlsx: return std::make_unique<XlsxWriter>();
    case Format::Sql: return std::make_unique<SqlWriter>();
    case Format::Xml: return std::make_unique<XmlWriter>();
    case Format::Ado: return std::make_unique<AdoWriter>();
    case Format::Ldif: return std::make_unique<LdifWriter>();
    case Format::Xls: return std::make_unique<XlsWriter>();
    case Format::Word: return std::make_unique<DocxWriter>();
    case Format::Rtf: return std::make_unique<RtfWriter>();
    case Format::Sylk: return std::make_unique<SylkWriter>();
    case Format::Dif: return std::make_unique<DifWriter>();
    case Format::Wks: return std::make_unique<LotusWriter>(false);
    case Format::Quattro: return std::make_unique<LotusWriter>(true);
    case Format::Paradox: return std::make_unique<ParadoxWriter>();
    case Format::DBase: return std::make_unique<DbfWriter>();
    case Format::Spss: return std::make_unique<SpssWriter>();
    case Format::Clipboard: return std::make_unique<ClipboardWriter>();
    }
    // Reached only for a value outside the enum.
    return nullptr;
}

QString extension(Format format)
{
    switch (format) {
    case Format::Text: return QStringLiteral("txt");
    case Format::Html: return QStringLiteral("html");
    case Format::Xlsx: return QStringLiteral("xlsx");
    case Format::Xls: return QStringLiteral("xls");
    case Format::Word: return QStringLiteral("docx");
    case Format::Rtf: return QStringLiteral("rtf");
    case Format::Sylk: return QStringLiteral("slk");
    case Format::Dif: return QStringLiteral("dif");
    case Format::Wks: return QStringLiteral("wk1");
    case Format::Quattro: return QStringLiteral("wq1");
    case Format::Sql: return QStringLiteral("sql");
    case Format::Xml: return QStringLiteral("xml");
    case Format::Ldif: return QStringLiteral("ldif");
    // ADO recordsets share the plain XML extension.
    case Format::Ado: return QStringLiteral("xml");
    case Format::Paradox: return QStringLiteral("db");
    case Format::DBase: return QStringLiteral("dbf");
    case Format::Spss: return QStringLiteral("sav");
    // The clipboard has no file, so no extension.
    case Format::Clipboard: return QString();
    }
    return QString();
}

} // namespace exporting
