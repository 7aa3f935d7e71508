// The shell service: what reaches the desktop, and the double that stands in for it.
#include "ui/shell.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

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
    ui::DesktopShell shell;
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
    for (const char* scheme : {"file", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(scheme);
}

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
