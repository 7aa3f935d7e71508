// Multi-page TIFF: compression by pixel format on save and append, read back with our
// reader and with libtiff's tiffinfo; annotations per page; appends that fail leave the
// file as it was.
#include "support.h"

#include "db/types.h"
#include "imaging/formats.h"
#include "imaging/tiff.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>

using namespace imaging;
using namespace imaging_test;

namespace {

struct CompressionCase {
    const char* name;
    PixelFormat format;
    const char* tiffinfoScheme; // as tiffinfo prints it
    const char* ours;
    bool lossless;
};

const CompressionCase kCompression[] = {
    {"black and white", PixelFormat::BlackWhite, "CCITT Group 4", "G4", true},
    {"16 greys", PixelFormat::Gray16, "PackBits", "PackBits", true},
    {"256 greys", PixelFormat::Gray256, "PackBits", "PackBits", true},
    {"16 colours", PixelFormat::Colour16, "PackBits", "PackBits", true},
    {"256 colours", PixelFormat::Colour256, "PackBits", "PackBits", true},
    {"true colour", PixelFormat::TrueColour, "JPEG", "JPEG", false},
};

double meanDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

void expectSamePage(const CompressionCase& c, const QImage& original, const Page& back)
{
    EXPECT_EQ(pixelFormat(back.image), c.format);
    EXPECT_EQ(back.image.size(), original.size());
    EXPECT_NEAR(dpiX(back.image), 300, 0.5);
    if (c.lossless)
        EXPECT_TRUE(samePixels(back.image, original));
    else
        EXPECT_LT(meanDifference(back.image, original), 6.0);
}

} // namespace

TEST(Tiff, SaveAndAppendCompressEachPixelFormat)
{
    for (const auto& c : kCompression) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QImage img = pattern(c.format);
        Annotations notes{{Annotation::Kind::Note, QRect(5, 6, 40, 20), {}, QStringLiteral("Grenzstein ä"), {}, 2, {}}};

        // save: one page
        const QString single = dir.filePath(QStringLiteral("Seite ü.tif"));
        saveImage(single, Page{img, notes});
        EXPECT_EQ(tiffCompressions(single), QStringList{QLatin1String(c.ours)});
        EXPECT_TRUE(tool(QStringLiteral("tiffinfo"), {single}).contains(QLatin1String(c.tiffinfoScheme)));
        auto pages = loadImages(single, false);
        ASSERT_EQ(pages.size(), 1u);
        expectSamePage(c, img, pages[0]);
        EXPECT_EQ(pages[0].annotations, notes);

        // append: a black-and-white first page, then this one
        const QString multi = dir.filePath(QStringLiteral("mappe.tif"));
        saveImage(multi, Page{pattern(PixelFormat::BlackWhite, 50, 40), {}});
        appendTiffFile(multi, Page{img, {}});
        EXPECT_EQ(tiffCompressions(multi), (QStringList{QStringLiteral("G4"), QLatin1String(c.ours)}));
        EXPECT_EQ(imageCount(multi), 2);
        const QString info = tool(QStringLiteral("tiffinfo"), {multi});
        EXPECT_EQ(info.count(QStringLiteral("TIFF Directory")), 2);
        pages = loadImages(multi, true);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_TRUE(samePixels(pages[0].image, pattern(PixelFormat::BlackWhite, 50, 40)));
        expectSamePage(c, img, pages[1]);
        EXPECT_TRUE(pages[1].annotations.empty());
    }
}

TEST(Tiff, JpegQualityFollowsTheCaller)
{
    const QImage img = pattern(PixelFormat::TrueColour, 400, 300);
    const QByteArray low = encodeTiff({Page{img, {}}}, kSaveJpegQuality);
    const QByteArray high = encodeTiff({Page{img, {}}}, kScanJpegQuality);
    EXPECT_LT(low.size(), high.size());
}

TEST(Tiff, FirstPageOnlyOrAll)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drei.tif"));
    std::vector<Page> pages;
    for (int i = 0; i < 3; ++i)
        pages.push_back({pattern(PixelFormat::Gray256, 20 + i, 10), {}});
    writeTiffFile(path, pages);
    EXPECT_EQ(imageCount(path), 3);
    EXPECT_EQ(loadImages(path, false).size(), 1u);
    const auto all = loadImages(path, true);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].image.width(), 22);
}

TEST(Tiff, FailedAppendLeavesTheFileAsItWas)
{
    struct Case {
        const char* name;
        QByteArray content;
    };
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("gut.tif"));
    saveImage(good, Page{pattern(PixelFormat::Gray256), {}});
    QFile g(good);
    g.open(QIODevice::ReadOnly);
    const QByteArray tiff = g.readAll();
    const Case cases[] = {
        {"not a TIFF", QByteArray("das ist kein Bild")},
        {"truncated TIFF", tiff.left(60)},
        {"first directory points outside", QByteArray("II*\0\xff\xff\xff\x0f", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("ziel.tif"));
        writeBytes(path, c.content);
        const QByteArray before = fileHash(path);
        EXPECT_THROW(appendTiffFile(path, Page{pattern(PixelFormat::TrueColour), {}}), db::Error);
        EXPECT_EQ(fileHash(path), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary file left
    }
}
