#pragma once
// Which window asks, and keeping windows above the window that opened them and on the screen.
#include <qnamespace.h>

class QWidget;

namespace ui {

// The window that asks: the active modal dialog, else the active window. Message boxes,
// questions, previews and kept windows opened for a window are parented to it.
QWidget* askingWindow();

// Makes the kept window W a child window of ASKER (the asking window when null), so that the
// window manager keeps it above ASKER. W keeps its flags; a shown W, or one that would become
// its own ancestor, is left as it is.
void openAbove(QWidget* w, QWidget* asker = nullptr);

// Whether a shown window of the program stays on top of the others.
bool someWindowStaysOnTop();

// A modal box or preview whose parent does not stay on top while another window of the
// program does gets the stay-on-top hint too, so that it is not hidden behind that window.
void keepAboveOthers(QWidget* dialog);

// A window that stays on top of the program's other windows: a child window (the window
// manager keeps it above its parent) with title, system menu, minimise, maximise and close.
inline constexpr Qt::WindowFlags kStayOnTopWindow = Qt::Dialog | Qt::WindowStaysOnTopHint
    | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
    | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
// The same without staying on top: above its parent only.
inline constexpr Qt::WindowFlags kChildWindow = kStayOnTopWindow & ~Qt::WindowFlags(Qt::WindowStaysOnTopHint);

// Moves W, shrunk to the screen where needed, fully into the available area of the screen it
// stands on most (its frame included once it is shown).
void fitOnScreen(QWidget* w);

// Shows W modelessly above the others and gives it the focus, fully on the screen.
void bringUp(QWidget* w);

} // namespace ui
