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

// A window kept above the program's window that opened it: a child window (the window
// manager keeps a transient window above its parent) with title, system menu, minimise,
// maximise and close. No window asks to stay above all others: that would hide the other
// programs of the desktop (an editor, a PDF, a mail) behind it.
inline constexpr Qt::WindowFlags kChildWindow = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
// A child window with the system menu alone (its close box), without minimise and maximise.
inline constexpr Qt::WindowFlags kSystemMenuWindow = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// Moves W, shrunk to the screen where needed, fully into the available area of the screen it
// stands on most (its frame included once it is shown).
void fitOnScreen(QWidget* w);

// Centres the inner area of W on that of its parent's window, then fits W onto the screen.
void centreOnParent(QWidget* w);

// Shows W modelessly above the others and gives it the focus, fully on the screen.
void bringUp(QWidget* w);

} // namespace ui
