#include "ui/fonts.h"

#include <QFont>
#include <array>
#include <utility>

namespace ui {
namespace {

// Families the templates and the original windows use, and the fonts with the same widths
// (package fonts-liberation2).
constexpr std::array<std::pair<const char*, const char*>, 7> kMetricFonts{{
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"MS Sans Serif", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
}};

} // namespace

QString metricFamily(const QString& family)
{
    for (const auto& [name, free] : kMetricFonts)
        if (family.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(free);
    return family;
}

void installFontSubstitutions()
{
    for (const auto& [name, free] : kMetricFonts)
        QFont::insertSubstitution(QString::fromLatin1(name), QString::fromLatin1(free));
}

} // namespace ui
