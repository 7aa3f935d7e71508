#pragma once
// Windows are created the first time a command needs them and kept until the program ends;
// every later command reuses the one instance. Each window is kept under its variable name,
// the class name without namespace and leading "T" ("TFlurForm" -> "FlurForm").
#include "ui/windows.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <type_traits>

namespace records {

class WindowRegistry {
public:
    // The kept window NAME, or nullptr.
    static QWidget* find(const QString& name);
    // Keeps W under NAME; the registry deletes it at clear(). A window deleted elsewhere
    // is forgotten.
    static void add(const QString& name, QWidget* w);
    // Deletes the window NAME so that the next use creates it anew (the image viewer).
    static void release(const QString& name);
    // Deletes every kept window (the end of the program; tests).
    static void clear();
    static int count();
};

template <class T>
QString windowName()
{
    QString n = QString::fromLatin1(T::staticMetaObject.className());
    n = n.mid(n.lastIndexOf(QLatin1Char(':')) + 1);
    if (n.size() > 1 && n.front() == QLatin1Char('T') && n.at(1).isUpper())
        n.remove(0, 1);
    return n;
}

template <class T>
T* findWindow()
{
    return qobject_cast<T*>(WindowRegistry::find(windowName<T>()));
}

// The one instance of T, made by MAKE (returning T*) on first use. A hidden window becomes
// a child window of the window that asks for it, so that it comes up above that window.
template <class T, class Make>
T& window(Make&& make)
{
    T* w = findWindow<T>();
    if (!w) {
        w = make();
        WindowRegistry::add(windowName<T>(), w);
    }
    ui::openAbove(w);
    return *w;
}

template <class T>
T& window()
{
    static_assert(std::is_default_constructible_v<T>, "pass a factory for this window");
    return window<T>([] { return new T(); });
}

// A fresh instance of T each time (the image viewer): the kept one is deleted first.
template <class T, class Make>
T& recreateWindow(Make&& make)
{
    WindowRegistry::release(windowName<T>());
    return window<T>(std::forward<Make>(make));
}

} // namespace records
