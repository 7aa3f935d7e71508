// "Hegemark.INI" as the program keeps it: reading the values it reads, then writing one and
// reading it back, which must give exactly what was written.
#include "fuzzmain.h"

#include "ui/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

HM_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("Hegemark.INI"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QString fallback = QStringLiteral("<fehlt>");
    for (const auto& [section, key] : {std::pair{"Datensicherung", "Datum"}, std::pair{"Scanner", "Device"},
                                       std::pair{"Karte", "Adresse"}})
        ui::readIniValue(path, QLatin1String(section), QLatin1String(key), fallback);
    for (const QString& value : {QStringLiteral("17.12.2026"), QStringLiteral(" \"zitiert\" "), QString()}) {
        if (!ui::writeIniValue(path, QStringLiteral("Datensicherung"), QStringLiteral("Datum"), value))
            std::abort();
        if (ui::readIniValue(path, QStringLiteral("Datensicherung"), QStringLiteral("Datum"), fallback) != value)
            std::abort();
    }
    return 0;
}
