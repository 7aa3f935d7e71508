// Files are replaced whole or not at all.
#include "ui/savefile.h"
#include "ui/inifile.h"
#include "support/filelimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
}

// The limit of 4096 bytes lies between the old file of 3000 and the new one of 5000, so writing
// the new one fails midway while the old one still fits.
TEST(ReplaceFile, ThePreviousFileStaysWholeUnlessTheNewOneIsComplete)
{
    const QByteArray before(3000, 'a');
    const QByteArray after(5000, 'b');
    struct Case {
        const char* name;
        bool writerSucceeds;
        rlim_t sizeLimit; // 0: none
        bool replaced;
    } cases[] = {
        {"complete", true, 0, true},
        {"writer fails", false, 0, false},
        {"disk full midway", true, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("DTAUS0");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        bool ok = false;
        {
            // Held in an optional so the limit is lifted at the end of this block, before the
            // result is read back.
            std::optional<testsupport::FileSizeLimit> limit;
            if (c.sizeLimit)
                limit.emplace(c.sizeLimit);
            // The writer reports success only when all 5000 bytes went out and the case lets it
            // succeed.
            ok = ui::replaceFile(path, [&](QIODevice& d) { return d.write(after) == after.size() && c.writerSucceeds; });
        }
        EXPECT_EQ(ok, c.replaced);
        EXPECT_EQ(readAll(path), c.replaced ? after : before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"DTAUS0"}) << "no temporary file is left";
    }
}

TEST(ReplaceFile, AnIniFileThatDoesNotFitStaysAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Hegemark.INI");
    // About 30 bytes, well under the 64-byte limit, while the new value of 200 characters can
    // never fit.
    const QByteArray before = "[Auftraggeber]\r\nBLZ=37040044\r\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    {
        testsupport::FileSizeLimit disk(64);
        EXPECT_FALSE(ui::writeIniValue(path, "Fenster", "Hauptfenster", QString(200, QLatin1Char('x'))));
    }
    // The failed write leaves the original bytes, Windows line ends included, and no second file.
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Hegemark.INI"});
}

} // namespace
