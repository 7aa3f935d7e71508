#pragma once
// Window placement (position, size, state) kept in the INI file under the window's key:
//   [FlurForm]
//   Left=100  Top=80  Width=900  Height=600  State=Normal|Maximized
class QWidget;
class QString;

namespace ui {

// Restores W's placement from INIFILE section KEY; without an entry the window keeps its
// size and is maximised when MAXIMIZEDBYDEFAULT. A stored place is moved (and shrunk where
// needed) fully onto the available area of the screen it stands on most.
void restorePlacement(QWidget* w, const QString& iniFile, const QString& key, bool maximizedByDefault = false);
// Writes W's placement (the normal geometry when maximised) under KEY.
void storePlacement(const QWidget* w, const QString& iniFile, const QString& key);
// Restores now and stores each time the window is closed or hidden.
void keepPlacement(QWidget* w, const QString& iniFile, const QString& key, bool maximizedByDefault = false);

} // namespace ui
