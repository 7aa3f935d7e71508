#pragma once
// Number, money and date texts in German style, whatever the machine's locale says.
//
// Display formats are the picture strings of the tables and grids:
//   "#" optional digit, "0" required digit, "," anywhere among the digits turns on
//   thousands grouping, "." the decimal mark, ";" separates the sections
//   positive;negative;zero. Any other text is copied as is ("Pacht: ###,###.##",
//   "###,### qm"); text in '...' or "..." is copied without the quotes.
// Output uses "." for thousands and "," for decimals: "###,###.##" on 1234.5 -> "1.234,5".
// As with picture formats everywhere, "#" alone shows nothing for zero ("###,###" on 0 -> "").
#include "db/types.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVariant>

namespace ui {

// German (Germany) locale; use it for every number or date shown or parsed.
QLocale germanLocale();

// Number by display format; an empty format gives the plain German form ("1234,5").
QString formatNumber(double v, const QString& format);
// Money is formatted from its exact value (no binary rounding on the way).
QString formatMoney(db::Money m, const QString& format);
// Integers (counts) by display format; empty format gives "1234".
QString formatInteger(qint64 v, const QString& format);

// "03.03.1950"; an invalid date gives "".
QString formatDate(const QDate& d);
// "03.03.1950 14:05:09"
QString formatDateTime(const QDateTime& dt);

// A stored value as a grid or editor shows it: text as is, numbers by FORMAT,
// money (raw ten-thousandths as qint64) by FORMAT, dates dd.MM.yyyy, logicals "Ja"/"Nein",
// null as "", a stored value its field cannot hold (db::BadStored) as badValueText().
QString formatValue(const QVariant& v, db::FieldType type, const QString& format = {});
// "#Fehler": the mark of such a value in cells, sums and editors.
QString badValueText();

// German number input ("1.234,5", "12,5", "12.5"); false for anything else.
bool parseNumber(const QString& text, double* out);
// "3.3.1950", "03.03.1950", "03.03.50" (two-digit years: 00..29 -> 20xx, else 19xx).
bool parseDate(const QString& text, QDate* out);

} // namespace ui
