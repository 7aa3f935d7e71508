// The shell service: what reaches the desktop, and the double that stands in for it.
#include "ui/shell.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Registered with QDesktopServices as the handler for the tested schemes, so URLs are collected
// here instead of reaching the desktop; openUrl must be a slot for that, hence Q_OBJECT and the
// moc include at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void openUrl(const QUrl& u) { urls << u; }
};

TEST(DesktopShell, HandsFilesAndAddressesToTheDesktop)
{
    QTemporaryDir dir;
    // A space and an umlaut in the name check that the file reaches the desktop as a properly
    // encoded file URL.
    const QString file = dir.filePath("Brief Müller.pdf");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    struct Case {
        const char* name;
        QString target;
        bool handed;
        QString url; // what the desktop receives
    };
    const Case cases[] = {
        {"file", file, true, QUrl::fromLocalFile(file).toString()},
        {"missing file", dir.filePath("fehlt.pdf"), false, {}},
        {"web address", "https://example.org/jagd?a=1", true, "https://example.org/jagd?a=1"},
        {"mail", "mailto:info@example.org", true, "mailto:info@example.org"},
        {"empty", "", false, {}},
    };
    UrlCatcher catcher;
    for (const char* scheme : {"file", "https", "mailto"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "openUrl");
    ui::DesktopShell shell(QStringLiteral("hegemark-ohne-oeffner")); // no launcher: Qt's services
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        catcher.urls.clear();
        EXPECT_EQ(shell.open(c.target), c.handed);
        if (c.handed) {
            ASSERT_EQ(catcher.urls.size(), 1);
            EXPECT_EQ(catcher.urls[0].toString(), c.url);
        } else {
            EXPECT_TRUE(catcher.urls.isEmpty());
        }
    }
    // Removed before catcher goes out of scope, since the handlers point at it.
    for (const char* scheme : {"file", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(scheme);
}

// The launcher's verdict counts: xdg-open that finds no viewer or browser exits with an error,
// which must not pass for "shown".
TEST(DesktopShell, ALauncherThatFindsNoProgramIsAFailure)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Hegemark.PDF");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Each launcher is a shell script that writes its first argument to a file named after itself
    // plus ".arg" and then runs the case's body, whose exit status is the verdict.
    const auto launcher = [&](const char* name, const QByteArray& body) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile s(path);
        EXPECT_TRUE(s.open(QIODevice::WriteOnly));
        s.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.arg\"\n" + body + "\n");
        s.close();
        s.setPermissions(s.permissions() | QFileDevice::ExeOwner);
        return path;
    };
    struct Case {
        const char* name;
        QByteArray body;
        QString target;
        bool shown;
    };
    // Exit 0 counts as shown; exit 3, exit 4 and death by a signal all count as failure.
    const Case cases[] = {
        {"viewer started", "exit 0", file, true},
        {"no program for it", "exit 3", file, false},
        {"program failed", "exit 4", "https://example.org/karte?a=1&b=2", false},
        {"browser started", "exit 0", "https://example.org/karte?a=1&b=2", true},
        {"killed", "kill -9 $$", file, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbered names give each case its own script and its own argument file.
        const QString exe = launcher(QByteArray("open" + QByteArray::number(++n)).constData(), c.body);
        ui::DesktopShell shell(exe);
        EXPECT_EQ(shell.open(c.target), c.shown);
        QFile arg(exe + ".arg");
        ASSERT_TRUE(arg.open(QIODevice::ReadOnly));
        // The target must reach the launcher unchanged as one argument, ampersands in the address
        // included.
        EXPECT_EQ(QString::fromUtf8(arg.readAll()), c.target);
    }
    // A launcher still running after the wait runs the viewer itself: shown.
    const QString stop = dir.filePath("stop");
    // This script loops until the stop file appears or the folder is gone and then exits 3; with
    // waitMs at 50 the open returns while it still loops, so its later failure no longer counts.
    ui::DesktopShell waiting(launcher(
        "waits", "while [ -d \"" + dir.path().toUtf8() + "\" ] && [ ! -e \"" + stop.toUtf8() + "\" ]; do sleep 0.05; done; exit 3"));
    waiting.waitMs = 50;
    EXPECT_TRUE(waiting.open(file));
    // Ends the loop so the script does not outlive the test.
    QFile(stop).open(QIODevice::WriteOnly);
}

// While alive, ScriptedShell stands in for ui::shell(), records every target including failed ones
// and fails when fail is set; afterwards the previous shell is back.
TEST(ScriptedShell, RecordsAndFailsOnRequestAndRestoresThePrevious)
{
    ui::Shell* real = &ui::shell();
    {
        ui::ScriptedShell s;
        EXPECT_TRUE(ui::shell().open("/tmp/a.xlsx"));
        s.fail = true;
        EXPECT_FALSE(ui::shell().open("https://example.org"));
        EXPECT_EQ(s.opened, (QStringList{"/tmp/a.xlsx", "https://example.org"}));
    }
    EXPECT_EQ(&ui::shell(), real);
}

} // namespace

#include "shell_test.moc"
