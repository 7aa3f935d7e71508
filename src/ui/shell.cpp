#include "ui/shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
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

DesktopShell::DesktopShell(QString launcher)
    : launcher_(std::move(launcher))
{
}

bool DesktopShell::open(const QString& target)
{
    if (target.isEmpty())
        return false;
    // A path is a file; only a text with a scheme of two or more letters is a URL (so that
    // "C:/..." or a relative name is not taken for one).
    QUrl url(target, QUrl::StrictMode);
    QString argument = target;
    if (!(url.isValid() && url.scheme().size() > 1 && !QFileInfo(target).isAbsolute())) {
        const QFileInfo fi(target);
        if (!fi.exists())
            return false;
        argument = fi.absoluteFilePath();
        url = QUrl::fromLocalFile(argument);
    }
    const QString exe = QStandardPaths::findExecutable(launcher_);
    if (exe.isEmpty())
        return QDesktopServices::openUrl(url);
    // Qt starts xdg-open detached and so reports success even when it finds no program.
    auto* p = new QProcess;
    p->setProgram(exe);
    p->setArguments({argument});
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start();
    if (!p->waitForStarted()) {
        delete p;
        return false;
    }
    if (p->waitForFinished(waitMs)) {
        const bool ok = p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
        delete p;
        return ok;
    }
    // Deleting a running QProcess would end the program it started.
    QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
    return true;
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
