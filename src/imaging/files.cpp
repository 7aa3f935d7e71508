/*
 * Checks a path before opening it and reads or writes whole files, turning every failure into a
 * German db::Error through fail. readWholeFile and codecs that read only parts share
 * openForReading's checks. writeWholeFile goes through QSaveFile, so the target changes only once
 * commit succeeds.
 */
#include "imaging/files.h"

#include "imaging/image.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace imaging {

void openForReading(const QString& path, QFile& f)
{
    QFileInfo fi(path);
    if (!fi.exists())
        fail(QStringLiteral("Die Datei „%1“ gibt es nicht.").arg(path));
    if (!fi.isFile())
        fail(QStringLiteral("„%1“ ist keine Datei.").arg(path));
    // Size is checked before opening, so a file above kMaxFileBytes is refused without reading any
    // of it.
    if (fi.size() > kMaxFileBytes)
        fail(QStringLiteral("Die Datei „%1“ ist zu groß.").arg(path));
    f.setFileName(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail(QStringLiteral("Die Datei „%1“ kann nicht gelesen werden: %2").arg(path, f.errorString()));
}

QByteArray readWholeFile(const QString& path)
{
    QFile f;
    openForReading(path, f);
    return f.readAll();
}

void writeWholeFile(const QString& path, const QByteArray& data)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: %2").arg(path, f.errorString()));
    if (f.write(data) != data.size() || !f.commit())
        fail(QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: %2").arg(path, f.errorString()));
}

} // namespace imaging
