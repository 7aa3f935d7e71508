#pragma once
// Font families of the templates and windows mapped to metric-compatible free fonts, so that
// a layout never depends on which font the machine's fontconfig picks for "Arial".
#include <QString>

namespace ui {

// The family to ask for in place of FAMILY: "Arial" -> "Liberation Sans", "Times New Roman" ->
// "Liberation Serif", "Courier New" -> "Liberation Mono"; any other family unchanged.
QString metricFamily(const QString& family);

// Registers the same mapping as Qt font substitutions, for widgets that name those families.
void installFontSubstitutions();

} // namespace ui
