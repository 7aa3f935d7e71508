// The icon theme the program draws from where the platform names none worth the name.
#include "ui/icons.h"

#include <QFileInfo>
#include <QIcon>
#include <gtest/gtest.h>

TEST(IconTheme, AdwaitaWhereThePlatformNamesNoThemeOfIcons)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/icons/Adwaita/index.theme")))
        GTEST_SKIP() << "the icon theme Adwaita is not installed";
    const QString was = QIcon::themeName();
    const QStringList wasPaths = QIcon::themeSearchPaths();
    struct Case {
        const char* platform;  // the theme the platform names
        QStringList paths;     // and where it looks for themes
    };
    const QString system = QStringLiteral("/usr/share/icons"), resources = QStringLiteral(":/icons");
    // X11 without a desktop names "hicolor" in the system's folder, the test platform no
    // theme and no folder, a stale setting a theme no longer installed.
    const Case cases[] = {{"", {resources}},
                          {"hicolor", {system, resources}},
                          {"Verschwunden", {system, resources}},
                          {"Adwaita", {system, resources}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        QIcon::setThemeSearchPaths(c.paths);
        QIcon::setThemeName(QString::fromLatin1(c.platform));
        ui::useIconTheme();
        EXPECT_EQ(QIcon::themeName(), "Adwaita");
        EXPECT_EQ(ui::themeIcon(QStringLiteral("document-print"), QStyle::SP_FileIcon, nullptr).name(), "document-print");
    }
    QIcon::setThemeSearchPaths(wasPaths);
    QIcon::setThemeName(was);
}
