#pragma once
// Text of values in a report: German numbers, dates and display formats.
#include "db/types.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace report {

// A number in a display format of the kind "###,###.##" or "#,0;-#,0" (ui/format.h).
QString formatNumber(double value, const QString& format);
// A date in a display format of the kind "dd.mm.yyyy" (m is the month, n the minute).
QString formatDate(const QDate& date, const QString& format);
// A date and time in the same kind of format ("dd.mm.yyyy hh:nn").
QString formatDateTime(const QDateTime& dt, const QString& format);
// A value as the report prints it: FORMAT when given, else the default for TYPE
// ("12,5", money "1.234,50 €", "03.03.1950", "Ja"/"Nein"); an empty value prints "".
QString formatValue(const QVariant& value, db::FieldType type, const QString& format);
// The numeric value of a field value (money as its decimal value); 0 for empty or text.
double numericValue(const QVariant& value, db::FieldType type);

} // namespace report
