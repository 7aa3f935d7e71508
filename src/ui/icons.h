#pragma once
// Icons of the desktop's icon theme, by their freedesktop names.
#include <QIcon>
#include <QStyle>

class QWidget;

namespace ui {

// The theme every themed icon comes from: the desktop's, or "Adwaita" where the platform
// names none that is installed, or only "hicolor" (a bare X server, the test platform).
// Idempotent.
void useIconTheme();

// The theme's icon NAME; the style's FALLBACK where the theme has none.
QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback, const QWidget* w);

} // namespace ui
