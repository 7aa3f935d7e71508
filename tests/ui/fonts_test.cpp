// Metric-compatible fonts and Qt's German texts come from installed packages, not from chance.
#include "ui/fonts.h"

#include <QFont>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// Each case pairs a family a template may name with the family ui::metricFamily must return for
// it; "arial" and "Arial" share one result, so the lookup ignores case, and a family that is
// already installed maps to itself.
struct FontCase {
    const char* family;
    const char* expected;
};

TEST(Fonts, TemplateFamiliesResolveToMetricCompatibleFonts)
{
    const FontCase cases[] = {
        {"Arial", "Liberation Sans"},
        {"arial", "Liberation Sans"},
        {"Helvetica", "Liberation Sans"},
        {"MS Sans Serif", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
        {"DejaVu Sans", "DejaVu Sans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        const QString mapped = ui::metricFamily(QString::fromLatin1(c.family));
        EXPECT_EQ(mapped, QString::fromLatin1(c.expected));
        // The font is really there: the machine does not fall back to something wider.
        EXPECT_EQ(QFontInfo(QFont(mapped)).family(), QString::fromLatin1(c.expected));
    }
}

TEST(Fonts, SubstitutionsCoverWidgetsThatNameTheOriginalFamilies)
{
    // The substitution is installed first, so a QFont that names "MS Sans Serif" directly resolves
    // to the Liberation face without metricFamily being called.
    ui::installFontSubstitutions();
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("MS Sans Serif"))).family(), QStringLiteral("Liberation Sans"));
}

TEST(Translations, QtDialogsSpeakGerman)
{
    QTranslator t;
    // QTranslator looks for a "qtbase" file with the German locale suffix in Qt's translation
    // directory; ASSERT stops the test when no such file is installed.
    ASSERT_TRUE(t.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    // "QPlatformTheme" is the context that holds the standard dialog button texts.
    EXPECT_EQ(t.translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
}

} // namespace
