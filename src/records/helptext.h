#pragma once
// The help texts of the settings record ("Flur", "Besitzer", "Jagd", "Buchung"): plain text
// until first edited, HTML from then on (ui::DBRichEdit shows both).
#include <QString>

namespace records {

class DataModule;

// True for the four memo fields that hold help texts.
bool isHelpMemo(const QString& memo);
// The stored text of MEMO; raises db::Error for a name that is no help memo.
QString helpText(DataModule& dm, const QString& memo);
// Stores HTML in MEMO of the settings record and posts it; the other memos stay as they are.
void storeHelpText(DataModule& dm, const QString& memo, const QString& html);

} // namespace records
