#include "ui/icons.h"

#include <QApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>

namespace ui {

namespace {

bool themeInstalled(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QString& dir : QIcon::themeSearchPaths())
        if (QFileInfo::exists(dir + QLatin1Char('/') + name + QStringLiteral("/index.theme")))
            return true;
    return false;
}

} // namespace

void useIconTheme()
{
    // Without a theme Qt finds no icon by name at all, and the toolbar falls back to the
    // style's few generic pictures. "hicolor" is no theme either: only the base every theme
    // inherits, named by X11 platforms without a desktop.
    const QString named = QIcon::themeName();
    if (named != QLatin1String("hicolor") && themeInstalled(named))
        return;
    // The test platform gives no folders to look in either, not even the system's.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& dir : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                        QStandardPaths::LocateDirectory))
        if (!paths.contains(dir))
            paths << dir;
    QIcon::setThemeSearchPaths(paths);
    if (themeInstalled(QStringLiteral("Adwaita")))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback, const QWidget* w)
{
    useIconTheme();
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    QStyle* style = w ? w->style() : QApplication::style();
    return style->standardIcon(fallback);
}

} // namespace ui
