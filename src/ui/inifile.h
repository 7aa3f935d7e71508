#pragma once
// Reading and writing single values of an INI file as Windows programs keep them:
//   [Datensicherung]
//   Datum=17.12.2026
// Section and key names are compared without regard to case; the value after "=" is trimmed
// and one pair of enclosing quotes is removed; everything else in the file is kept as it is.
#include <QString>

namespace ui {

// KEY of SECTION in FILE, or DEFAULTVALUE when the file, section or key is missing.
QString readIniValue(const QString& file, const QString& section, const QString& key,
                     const QString& defaultValue);

// Sets KEY of SECTION in FILE to VALUE: replaces the key's line, or adds the key at the end of
// its section, or adds the section at the end of the file; creates the file when missing.
// Written through a temporary file and a rename, so a failing write leaves the old file.
// Line breaks in VALUE become spaces. False when the file could not be written.
bool writeIniValue(const QString& file, const QString& section, const QString& key, const QString& value);

} // namespace ui
