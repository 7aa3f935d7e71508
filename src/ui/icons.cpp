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
    // style's few generic pictures.
    if (themeInstalled(QIcon::themeName()))
        return;
    // Such platforms give no folders to look in either, not even the system's.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& dir : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                        QStandardPaths::LocateDirectory))
        if (!paths.contains(dir))
            paths << dir;
    QIcon::setThemeSearchPaths(paths);
    if (!themeInstalled(QIcon::themeName()))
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
