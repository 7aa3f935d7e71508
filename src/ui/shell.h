#pragma once
// The one way the program hands a file or a web address to the desktop: a document opens in
// the program the system associates with it, "https://…" in the browser, "mailto:…" in the
// mail program. Tests install ScriptedShell, which records what would have been opened.
#include <QString>
#include <QStringList>

namespace ui {

class Shell {
public:
    virtual ~Shell() = default;
    // Opens TARGET (an absolute file path, or a URL with a scheme) with the desktop's program.
    // False when it could not be handed over (no such file, no program to hand it to); the
    // caller tells the user in its own words ("Anzeige fehlgeschlagen !").
    virtual bool open(const QString& target) = 0;
};

// The current shell service (the desktop unless a test installed another).
Shell& shell();
// Installs S as current and returns the previous one; nullptr restores the desktop.
Shell* setShell(Shell* s);

// The desktop: the target goes to LAUNCHER (xdg-open), whose exit code says whether a program
// took it; without a launcher, to QDesktopServices.
class DesktopShell : public Shell {
public:
    explicit DesktopShell(QString launcher = QStringLiteral("xdg-open"));
    bool open(const QString& target) override;
    // How long the launcher may take to fail (xdg-open finding no program ends within 0.2 s).
    // One still running then has started the program itself (xdg-open without a desktop
    // environment waits for it), so the target counts as shown; the window waits no longer.
    int waitMs = 1000;

private:
    QString launcher_;
};

// Test double: records every target; answers true unless fail is set.
class ScriptedShell : public Shell {
public:
    // Installs itself as the current service; the destructor restores the previous one.
    ScriptedShell();
    ~ScriptedShell() override;

    bool open(const QString& target) override;

    QStringList opened;
    bool fail = false;

private:
    Shell* previous_ = nullptr;
};

} // namespace ui
