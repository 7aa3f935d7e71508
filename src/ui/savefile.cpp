#include "ui/savefile.h"

#include <QSaveFile>

namespace ui {

bool replaceFile(const QString& fileName, const std::function<bool(QIODevice&)>& write, QString* error)
{
    if (fileName.isEmpty())
        return false;
    QSaveFile f(fileName);
    bool ok = f.open(QIODevice::WriteOnly) && write(f);
    // commit() alone misses a failure of the final flush of buffered data (a disk that
    // fills up at the end); without commit the temporary file is discarded.
    ok = ok && f.flush() && f.error() == QFileDevice::NoError && f.commit();
    if (!ok && error)
        *error = f.errorString();
    return ok;
}

} // namespace ui
