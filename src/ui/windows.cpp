/*
 * Window helpers over Qt's screen and parenting calls. askingWindow picks the modal dialog or the
 * active window, and openAbove reparents a hidden window under it. fitOnScreen clamps a window
 * into the available area of the screen it overlaps most; centreOnParent and bringUp both end by
 * calling it.
 */
#include "ui/windows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ui {

QWidget* askingWindow()
{
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    if (QWidget* w = QApplication::activeWindow())
        return w->window();
    return nullptr;
}

void openAbove(QWidget* w, QWidget* asker)
{
    if (!w)
        return;
    if (!asker)
        asker = askingWindow();
    if (!asker)
        return;
    asker = asker->window();
    // Skipped when reparenting would change nothing or form a cycle, and when W is already shown.
    if (asker == w || w->isVisible() || w->parentWidget() == asker || w->isAncestorOf(asker))
        return;
    // Passing W's own flags keeps it a separate window rather than turning it into an embedded
    // child widget.
    w->setParent(asker, w->windowFlags());
}

void fitOnScreen(QWidget* w)
{
    if (!w || w->isMaximized() || w->isFullScreen())
        return;
    // Before it is shown the frame is not known, so the inner geometry stands in for it.
    const QRect frame = w->isVisible() ? w->frameGeometry() : w->geometry();
    QScreen* screen = nullptr;
    // Starting at -1 lets a window that touches no screen (area 0 everywhere) still pick the first
    // screen.
    int best = -1;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect i = s->availableGeometry().intersected(frame);
        const int area = i.isEmpty() ? 0 : i.width() * i.height();
        if (area > best) {
            best = area;
            screen = s;
        }
    }
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    // The frame's borders and title stay as they are; only the client area shrinks.
    const int extraW = frame.width() - w->width();
    const int extraH = frame.height() - w->height();
    // Example: a 1000-high frame around a 970-high window on an 800-high area gives 800 - 30 =
    // 770; the minimum size then wins over the screen.
    QSize size = w->size().boundedTo(QSize(avail.width() - extraW, avail.height() - extraH));
    size = size.expandedTo(w->minimumSize());
    if (size != w->size())
        w->resize(size);
    QRect r(frame.topLeft(), QSize(size.width() + extraW, size.height() + extraH));
    // Right and bottom are clamped first, so a window larger than the area still ends with its
    // top-left corner inside it.
    if (r.right() > avail.right())
        r.moveRight(avail.right());
    if (r.bottom() > avail.bottom())
        r.moveBottom(avail.bottom());
    if (r.left() < avail.left())
        r.moveLeft(avail.left());
    if (r.top() < avail.top())
        r.moveTop(avail.top());
    if (r.topLeft() != frame.topLeft())
        w->move(r.topLeft()); // move() places the frame
}

void centreOnParent(QWidget* w)
{
    QWidget* parent = w ? w->parentWidget() : nullptr;
    if (!parent)
        return;
    QRect r(QPoint(), w->size());
    r.moveCenter(parent->window()->geometry().center());
    // By its inner area: its frame is known only once a window manager has framed it.
    w->setGeometry(r);
    fitOnScreen(w);
}

void bringUp(QWidget* w)
{
    // Fitted after show, so that the now-known frame is included.
    w->show();
    fitOnScreen(w);
    w->raise();
    w->activateWindow();
}

} // namespace ui
