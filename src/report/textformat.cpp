/*
 * Turns field values of the report's data into printed text or numbers, with dates formatted in
 * the German locale from ui. Delphi-style date formats are rewritten into Qt patterns by
 * qtDatePattern before QLocale formats them, while number, integer and money formatting is passed
 * on to ui. formatValue picks the rendering by field type, and numericValue maps a value to a
 * double by field type.
 */
#include "report/textformat.h"

#include "ui/format.h"

#include <QLocale>
#include <cmath>

namespace report {

namespace {

const QLocale& german()
{
    // Built once on first call and shared by every later call.
    static const QLocale l = ui::germanLocale();
    return l;
}

// Delphi-style date pattern to Qt's: m/mm month (minutes after h), n minutes.
QString qtDatePattern(const QString& f)
{
    QString out;
    bool afterHour = false;
    for (int i = 0; i < f.size(); ++i) {
        QChar c = f[i];
        QChar lc = c.toLower();
        // Quoted text is copied as one Qt literal; an unclosed quote takes the rest of the format.
        if (c == u'"' || c == u'\'') {
            int j = int(f.indexOf(c, i + 1));
            if (j < 0) j = int(f.size());
            out += u'\'' + f.mid(i + 1, j - i - 1) + u'\'';
            i = j;
            continue;
        }
        // d and y are lowercased for Qt, so "DD.MM.YYYY" works, and they end the minute context
        // set by h.
        if (lc == u'd' || lc == u'y') {
            out += lc;
            afterHour = false;
        } else if (lc == u'm') {
            // Example: "dd.mm.yyyy hh:mm" gives "dd.MM.yyyy hh:mm", since only the m after h means
            // minutes.
            out += afterHour ? u'm' : u'M';
        } else if (lc == u'n') {
            out += u'm';
        } else if (lc == u'h') {
            out += u'h';
            afterHour = true;
        } else if (lc == u's') {
            out += u's';
        } else if (c.isLetter()) {
            // Other letters are quoted so Qt does not read them as pattern letters.
            out += u'\'' + QString(c) + u'\'';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

QString formatNumber(double value, const QString& format)
{
    return ui::formatNumber(value, format);
}

QString formatDate(const QDate& date, const QString& format)
{
    if (!date.isValid())
        return {};
    if (format.isEmpty())
        return date.toString(QStringLiteral("dd.MM.yyyy"));
    return german().toString(date, qtDatePattern(format));
}

QString formatDateTime(const QDateTime& dt, const QString& format)
{
    if (!dt.isValid())
        return {};
    return german().toString(dt, qtDatePattern(format));
}

double numericValue(const QVariant& value, db::FieldType type)
{
    if (value.isNull())
        return 0;
    switch (type) {
    case db::FieldType::Money:
        // Money arrives as a raw integer in units of 1/Scale, so raw 12345 with a Scale of 100
        // gives 123.45.
        return double(value.toLongLong()) / double(db::Money::Scale);
    case db::FieldType::Float:
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        return value.toDouble();
    case db::FieldType::Boolean:
        return value.toBool() ? 1 : 0;
    // A value that does not convert counts as 0 rather than failing.
    default: {
        bool ok = false;
        double d = value.toDouble(&ok);
        return ok ? d : 0;
    }
    }
}

QString formatValue(const QVariant& value, db::FieldType type, const QString& format)
{
    if (value.isNull())
        return {};
    switch (type) {
    case db::FieldType::String:
    case db::FieldType::Memo:
        return value.toString();
    case db::FieldType::Float:
        return ui::formatNumber(value.toDouble(), format);
    case db::FieldType::Money:
        // A currency field prints as currency unless the template says otherwise.
        return ui::formatMoney(db::Money::fromRaw(value.toLongLong()),
                               format.isEmpty() ? QStringLiteral("#,##0.00 €") : format);
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        return ui::formatInteger(value.toLongLong(), format);
    case db::FieldType::Boolean: {
        // A format "Ja;Nein" names the two texts.
        QStringList texts = format.split(u';');
        // Any other number of parts falls back to ui's default Boolean text.
        if (texts.size() == 2)
            return value.toBool() ? texts[0] : texts[1];
        return ui::formatValue(value, type);
    }
    case db::FieldType::Date:
        return formatDate(value.toDate(), format);
    }
    // Reached only for field types the switch does not list.
    return value.toString();
}

} // namespace report
