#pragma once
// Value conversions of the engine: German number and date texts, logicals, and the
// checked conversions of floating values to money and integers. Needs no dataset, so
// small tools can use it alone.
#include "types.h"

#include <QDate>
#include <QString>
#include <QVariant>

namespace db {

QVariant normalizeValue(FieldType t, const QVariant& v); // to the stored kind, or null
QString germanNumber(double v);                           // "12,5" with no thousands mark
bool parseGermanNumber(const QString& s, double* out);    // "12,5", "12.5", "1.234,5"
QString plainDecimalText(const QString& s);               // " 1.234,5" -> "1234.5": trimmed, no blanks
QDate parseGermanDate(const QString& s);                  // "03.03.1950", "3.3.1950", "03.03.50", ISO
bool parseLogical(const QString& s, bool* out);           // True/T/J/Ja/Y/1, False/F/N/Nein/0/""

// False when V is not finite or its ten-thousandths do not fit in 64 bits.
bool moneyFromFloat(long double v, Money* out);
// False when V is not finite or does not fit in 32 bits after rounding ties to even.
bool intFromFloat(long double v, int* out);

// The message for a stored VALUE that a field of type T cannot hold. SOURCE is
// "der Tabelle „Flur“" or "der Abfrage"; ROW the rowid or the row's number.
QString storedValueMessage(const QString& source, const QString& column, qint64 row, const QString& value, FieldType t);

} // namespace db
