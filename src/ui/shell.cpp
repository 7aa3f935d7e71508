#include "ui/shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace ui {

namespace {

Shell*& current()
{
    static Shell* s = nullptr;
    return s;
}

} // namespace

Shell& shell()
{
    static DesktopShell real;
    return current() ? *current() : real;
}

Shell* setShell(Shell* s)
{
    Shell* prev = current();
    current() = s;
    return prev;
}

bool DesktopShell::open(const QString& target)
{
    if (target.isEmpty())
        return false;
    // A path is a file; only a text with a scheme of two or more letters is a URL (so that
    // "C:/..." or a relative name is not taken for one).
    const QUrl url(target, QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() > 1 && !QFileInfo(target).isAbsolute())
        return QDesktopServices::openUrl(url);
    const QFileInfo fi(target);
    if (!fi.exists())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absoluteFilePath()));
}

ScriptedShell::ScriptedShell()
{
    previous_ = setShell(this);
}

ScriptedShell::~ScriptedShell()
{
    if (current() == this)
        setShell(previous_);
}

bool ScriptedShell::open(const QString& target)
{
    opened << target;
    return !fail;
}

} // namespace ui
