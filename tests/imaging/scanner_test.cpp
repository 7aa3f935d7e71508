// Scanning through SANE's test backend, with a SANE configuration of our own that lists it.
#include "support.h"

#include "db/types.h"
#include "imaging/scanner.h"

#include <QTemporaryDir>
#include <QThread>

using namespace imaging;
using namespace imaging_test;

namespace {

// SANE reads SANE_CONFIG_DIR once, at its first use in the process.
struct SaneTestConfig {
    QTemporaryDir dir;
    SaneTestConfig()
    {
        writeBytes(dir.filePath(QStringLiteral("dll.conf")), "test\n");
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(dir.path()));
    }
};
SaneTestConfig& config()
{
    static SaneTestConfig c;
    return c;
}

} // namespace

TEST(Scanner, TestBackendPages)
{
    config();
    const QStringList devices = Scanner::devices();
    ASSERT_TRUE(devices.contains(QStringLiteral("test:0"))) << devices.join(',').toStdString();

    struct Case {
        const char* name;
        ScanSettings settings;
        PixelFormat format;
        int dpi;
    };
    const Case cases[] = {
        {"grey 50 dpi", {QStringLiteral("Flatbed"), QStringLiteral("Gray"), 50}, PixelFormat::Gray256, 50},
        {"colour 75 dpi", {QStringLiteral("Flatbed"), QStringLiteral("Color"), 75}, PixelFormat::TrueColour, 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scanner s(QStringLiteral("test:0"));
        s.apply(c.settings);
        EXPECT_FALSE(s.isFeeder());
        QImage img;
        ASSERT_TRUE(s.scan(&img));
        EXPECT_EQ(pixelFormat(img), c.format);
        EXPECT_GT(img.width(), 10);
        EXPECT_NEAR(dpiX(img), c.dpi, 0.5);
    }
}

TEST(Scanner, FeederRunsDry)
{
    config();
    Scanner s(QStringLiteral("test:0"));
    s.apply({QStringLiteral("Automatic Document Feeder"), QStringLiteral("Gray"), 25});
    EXPECT_TRUE(s.isFeeder());
    EXPECT_TRUE(s.choices("source").contains(QStringLiteral("Flatbed")));
    int pages = 0;
    QImage img;
    while (pages < 20 && s.scan(&img))
        ++pages;
    EXPECT_EQ(pages, 10);
}

TEST(Scanner, DeviceErrorsBecomeMessages)
{
    config();
    try {
        Scanner s(QStringLiteral("test:99"));
        ADD_FAILURE() << "opened a missing device";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Scanner „test:99“: "))) << e.message().toStdString();
    }
    struct Case {
        const char* status;
    };
    for (const char* status : {"SANE_STATUS_IO_ERROR", "SANE_STATUS_JAMMED", "SANE_STATUS_COVER_OPEN"}) {
        SCOPED_TRACE(status);
        Scanner s(QStringLiteral("test:1"));
        s.apply({QStringLiteral("Flatbed"), QStringLiteral("Gray"), 25});
        s.set("read-return-value", QString::fromLatin1(status));
        QImage img;
        EXPECT_THROW(s.scan(&img), db::Error);
        EXPECT_TRUE(img.isNull());
        // The test backend stops its reader thread by asynchronous cancellation when the
        // scanner closes; caught inside malloc, the thread deadlocks the process. Its page is
        // small: let it finish writing before the close.
        QThread::msleep(300);
    }
}
