#pragma once
// Whole-file reads and writes for the codecs; writes go through a temporary file that
// replaces the target only when everything was written.
#include <QByteArray>
#include <QString>

class QFile;

namespace imaging {

// Largest file a codec reads into memory.
constexpr qint64 kMaxFileBytes = 1536LL * 1024 * 1024;

// Raises db::Error (German) when PATH cannot be read or is too large.
QByteArray readWholeFile(const QString& path);
// Opens FILE on PATH for reading after the same checks, for codecs that read only the parts
// they need.
void openForReading(const QString& path, QFile& file);
// Writes DATA to PATH with QSaveFile; raises db::Error and leaves PATH as it was on failure.
void writeWholeFile(const QString& path, const QByteArray& data);

} // namespace imaging
