#include "ui/savefile.h"

#include <QSaveFile>
#include <cerrno>

namespace ui {

bool replaceFile(const QString& fileName, const std::function<bool(QIODevice&)>& write, QString* error,
                 int* systemError)
{
    if (systemError)
        *systemError = 0;
    if (fileName.isEmpty())
        return false;
    QSaveFile f(fileName);
    // errno right after the step that failed: Qt keeps only an English text of it.
    int failedWith = 0;
    const auto step = [&failedWith](bool ok) {
        if (!ok && failedWith == 0)
            failedWith = errno;
        return ok;
    };
    errno = 0;
    bool ok = step(f.open(QIODevice::WriteOnly)) && step(write(f));
    // commit() alone misses a failure of the final flush of buffered data (a disk that
    // fills up at the end); without commit the temporary file is discarded.
    ok = ok && step(f.flush()) && step(f.error() == QFileDevice::NoError) && step(f.commit());
    if (!ok && error)
        *error = f.errorString();
    if (!ok && systemError)
        *systemError = failedWith;
    return ok;
}

QString systemReason(int errnum)
{
    switch (errnum) {
    case EACCES:
    case EPERM: return QStringLiteral(" (keine Berechtigung)");
    case ENOSPC:
    case EDQUOT: return QStringLiteral(" (kein Platz mehr auf dem Datenträger)");
    case EFBIG: return QStringLiteral(" (die Datei ist zu groß für den Datenträger)");
    case ENOENT:
    case ENOTDIR: return QStringLiteral(" (der Ordner ist nicht vorhanden)");
    case EROFS: return QStringLiteral(" (der Datenträger ist schreibgeschützt)");
    case EISDIR: return QStringLiteral(" (ein Ordner dieses Namens ist vorhanden)");
    default: return {};
    }
}

} // namespace ui
