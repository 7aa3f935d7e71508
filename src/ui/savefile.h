#pragma once
// Every file the program replaces is written beside it and renamed over it at the end, so
// that a full disk, a failed write or a crash leaves the previous file whole.
#include <QString>
#include <functional>

class QIODevice;

namespace ui {

// Writes FILENAME through WRITE into a temporary file in its folder, which replaces
// FILENAME only when WRITE returned true and every byte was written. False otherwise; the
// previous file (if any) is then unchanged and no temporary file is left, and ERROR (when
// given) gets the system's reason, if it gave one, SYSTEMERROR its number (errno, 0 if none).
bool replaceFile(const QString& fileName, const std::function<bool(QIODevice&)>& write,
                 QString* error = nullptr, int* systemError = nullptr);

// The system's reason ERRNUM (an errno value) in German, in brackets with a leading blank, to
// follow what failed: " (kein Platz mehr auf dem Datenträger)". Empty for other reasons.
QString systemReason(int errnum);

} // namespace ui
