#pragma once
// The DTAUS writer filled from a JSON description of orderer and payments
// (docs/dtaus-json.md).
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace payout {

class TmpsDTAUS;

// Clears DTA and fills orderer and payments from JSON (SOURCE names it in messages); the
// caller sets the file name and saves. Returns the notes for the user (an execution date
// moved into the allowed range). Raises db::Error with the German reason.
QStringList fillFromJson(TmpsDTAUS& dta, const QByteArray& json, const QString& source);

} // namespace payout
