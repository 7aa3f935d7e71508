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

// What a field of type T stores when the text S, the number V, the whole number or the
// logical is set into it (a value to normalize; null for none), as its setters convert
// them. A value it cannot take raises BadValue naming FIELD.
QVariant valueFromText(FieldType t, const QString& s, const QString& field);
QVariant valueFromFloat(FieldType t, long double v, const QString& field);
QVariant valueFromInteger(FieldType t, int v);
QVariant valueFromBoolean(FieldType t, bool b);
// The text of a value V of a field of type T ("12,5", "1234,5", "True", "03.03.1950").
QString textOfValue(FieldType t, const QVariant& v);
// The number a value V of a field of type T reads as (0 for none); false for a text that is
// no number.
bool floatOfValue(FieldType t, const QVariant& v, long double* out);
// A number in messages: up to 15 significant digits.
QString numberText(long double v);

// True when the SIZE bytes at P are well-formed UTF-8 that QString::fromUtf8 reads without a
// replacement and toUtf8 gives back unchanged (not so: a byte order mark in front, which
// fromUtf8 drops), so that stored text bytes may be passed on without a QString.
bool isWellFormedUtf8(const char* p, qsizetype size);

// False when V is not finite or its ten-thousandths do not fit in 64 bits.
bool moneyFromFloat(long double v, Money* out);
// False when V is not finite or does not fit in 32 bits after rounding ties to even.
bool intFromFloat(long double v, int* out);

// A stored value that its field cannot hold (money 1e300, an integer beyond 32 bits, text
// in a number column, a date that is no date). Cursors and grids keep it in its place, so
// that the row can be shown ("#Fehler") and the value typed over; every read of it as a
// value raises MESSAGE. STORED is the value as stored, bound again as it was.
struct BadStored {
    QString message;
    QVariant stored;
    friend bool operator==(const BadStored& a, const BadStored& b) { return a.message == b.message && a.stored == b.stored; }
};
inline bool isBadStored(const QVariant& v) { return v.metaType() == QMetaType::fromType<BadStored>(); }
// Raises BadValue with the message of the mark V.
[[noreturn]] void raiseBadStored(const QVariant& v);

// A stored date text: null when empty, a QDate, or an invalid QVariant when it is no date.
QVariant storedDate(const QString& text, bool* bad);

// The message for a stored VALUE that a field of type T cannot hold, naming TABLE, COLUMN
// and the row by its key: "In der Tabelle „Flur“, Spalte „PreisGesamt“, Datensatz mit
// IDFlur 10007 …". An empty TABLE means the value of a computed column of a query.
QString storedValueMessage(const QString& table, const QString& column, const QString& keyField, const QString& key,
                           const QString& value, FieldType t);

} // namespace db
