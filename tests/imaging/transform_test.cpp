// Transforms keep the pixel format and add no colours: quarter turns undo each other, a
// free rotation fills its corners white, resizing picks existing pixels.
#include "support.h"

#include "db/types.h"
#include "imaging/transform.h"

#include <QPainter>

using namespace imaging;
using namespace imaging_test;

// Runs every transform on the pattern of each kept pixel format, checking that format, size and
// colours behave.
TEST(Transform, InvariantsForEveryPixelFormat)
{
    for (PixelFormat f : kAllFormats) {
        SCOPED_TRACE(pixelFormatName(f).toStdString());
        const QImage img = pattern(f);
        const QSet<QRgb> before = colours(img);

        const QImage r90 = rotateQuarter(img, 90);
        EXPECT_EQ(r90.size(), img.size().transposed());
        EXPECT_EQ(pixelFormat(r90), f);
        // clockwise: the top-left pixel goes to the top-right corner
        EXPECT_EQ(r90.pixel(r90.width() - 1, 0), img.pixel(0, 0));
        // The bottom-left pixel goes to the top-left, completing the clockwise check.
        EXPECT_EQ(r90.pixel(0, 0), img.pixel(0, img.height() - 1));
        // 270 undoes 90, two half turns restore the picture, and four free 90-degree rotations
        // must come back pixel-exact too.
        EXPECT_TRUE(samePixels(rotateQuarter(r90, 270), img));
        EXPECT_TRUE(samePixels(rotateQuarter(rotateQuarter(img, 180), 180), img));
        EXPECT_TRUE(samePixels(rotate(rotate(rotate(rotate(img, 90), 90), 90), 90), img));
        EXPECT_EQ(rotateQuarter(img, 180).pixel(0, 0), img.pixel(img.width() - 1, img.height() - 1));

        const QImage r45 = rotate(img, 45);
        if (f != PixelFormat::Colour16) // sixteen colours without white gain white as a seventeenth
            EXPECT_EQ(pixelFormat(r45), f);
        // A 45-degree turn of w x h needs about (w + h) / sqrt 2 pixels across: 158 / 1.414 ≈
        // 111.7 for 97 x 61, allowed within 2.
        EXPECT_NEAR(r45.width(), (img.width() + img.height()) / std::sqrt(2.0), 2);
        for (QPoint corner : {QPoint(0, 0), QPoint(r45.width() - 1, 0), QPoint(0, r45.height() - 1),
                              QPoint(r45.width() - 1, r45.height() - 1)})
            EXPECT_EQ(r45.pixel(corner) | 0xFF000000u, qRgb(255, 255, 255));
        QSet<QRgb> allowed = before;
        allowed.insert(qRgb(255, 255, 255));
        // QSet::contains with a set tests for a subset: the turned picture may show only original
        // colours plus the white of its corners.
        EXPECT_TRUE(allowed.contains(colours(r45)));

        const QImage small = resize(img, 40, 17);
        EXPECT_EQ(small.size(), QSize(40, 17));
        EXPECT_EQ(pixelFormat(small), f);
        // Shrinking must pick existing pixels, never blend new colours.
        EXPECT_TRUE(before.contains(colours(small)));
        EXPECT_TRUE(samePixels(resize(img, img.width(), img.height()), img));
        // Enlarging 2 x 3 and shrinking back must give exactly the original pixels.
        EXPECT_TRUE(samePixels(resize(resize(img, img.width() * 2, img.height() * 3), img.width(), img.height()), img));

        const QImage piece = crop(img, QRect(10, 5, 20, 30));
        EXPECT_EQ(piece.size(), QSize(20, 30));
        EXPECT_EQ(piece.pixel(0, 0), img.pixel(10, 5));
        EXPECT_EQ(pixelFormat(piece), f);

        // Pasting true colour into any format must leave the target's format and size unchanged.
        const QImage pasted = pasteInto(img, pattern(PixelFormat::TrueColour, 10, 10), QRect(5, 5, 30, 20));
        EXPECT_EQ(pixelFormat(pasted), f);
        EXPECT_EQ(pasted.size(), img.size());
        // (60, 50) lies outside the selection, which spans x 5 to 34 and y 5 to 24.
        EXPECT_EQ(pasted.pixel(60, 50), img.pixel(60, 50)); // outside stays

        Annotations a{{Annotation::Kind::Rectangle, QRect(2, 2, 30, 20), {}, {}, QColor(Qt::black), 3, {}}};
        const QImage burnt = burnAnnotations(img, a);
        EXPECT_EQ(pixelFormat(burnt), f);
        EXPECT_NEAR(dpiX(burnt), 300, 0.5);
    }
}

TEST(Transform, PasteStretchesIntoTheSelection)
{
    QImage red(2, 2, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    red.setPixel(1, 1, qRgb(0, 0, 255));
    QImage base(100, 100, QImage::Format_RGB32);
    base.fill(Qt::white);
    // The 2 x 2 source stretched to 40 x 60 covers blocks of 20 x 30: (30, 40) falls in the second
    // column and row, the blue pixel, and (50, 70) lies just past the selection, so the following
    // rect of 40 x 40 at (90, 90) puts red block (90..109) over (99, 99).
    const QImage out = pasteInto(base, red, QRect(10, 10, 40, 60));
    EXPECT_EQ(out.pixel(10, 10), qRgb(255, 0, 0));
    EXPECT_EQ(out.pixel(49, 69), qRgb(0, 0, 255));
    EXPECT_EQ(out.pixel(30, 40), qRgb(0, 0, 255));
    EXPECT_EQ(out.pixel(50, 70), qRgb(255, 255, 255));
    // partly outside: clipped, no crash
    EXPECT_EQ(pasteInto(base, red, QRect(90, 90, 40, 40)).pixel(99, 99), qRgb(255, 0, 0));
}

TEST(Transform, RefusesWhatCannotBeDone)
{
    const QImage img = pattern(PixelFormat::TrueColour, 20, 20);
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // Each case must throw db::Error: zero, negative and oversized resizes, a NaN angle, and crop
    // or paste rectangles outside the picture.
    const Case cases[] = {
        {"resize to 0", [&] { resize(img, 0, 10); }},
        {"resize negative", [&] { resize(img, 10, -1); }},
        {"resize absurd", [&] { resize(img, 100000, 100000); }},
        {"rotate NaN", [&] { rotate(img, std::nan("")); }},
        {"crop outside", [&] { crop(img, QRect(50, 50, 10, 10)); }},
        {"paste outside", [&] { pasteInto(img, img, QRect(-50, -50, 10, 10)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.run(), db::Error);
    }
}

TEST(Transform, DecimalsWithCommaOrPoint)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Comma or point serves as decimal mark, spaces around and exponents are accepted; empty text,
    // letters, both marks at once, nan and inf are refused.
    const Case cases[] = {
        {"45", true, 45}, {"12,5", true, 12.5}, {" -30.25 ", true, -30.25}, {"1e2", true, 100},
        {"", false, 0}, {"abc", false, 0}, {"1,2.3", false, 0}, {"nan", false, 0}, {"inf", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double v = 0;
        EXPECT_EQ(parseDecimal(QString::fromLatin1(c.text), &v), c.ok);
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, c.value);
    }
}

// Packed 1-bit pages are turned eight pixels at a time: every width and height modulo 8
// must land each pixel where the turn puts it, and leave the padding bits clear.
TEST(Transform, QuarterTurnsOfPackedPagesPixelForPixel)
{
    // Sizes around multiples of 8: single pixels, one row or column, whole bytes, and widths and
    // heights with remainders.
    const struct { const char* name; int w, h; } cases[] = {
        {"one pixel", 1, 1}, {"one row", 13, 1}, {"one column", 1, 11}, {"whole bytes", 64, 16},
        {"ragged both ways", 29, 13}, {"tall", 7, 45}, {"wide", 70, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img(c.w, c.h, QImage::Format_Mono);
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        // Each size gets its own seed; the fixed recurrence below makes the bits the same on every
        // run.
        quint32 seed = 12345u + quint32(c.w * 31 + c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                seed = seed * 1103515245u + 12345u;
                img.setPixel(x, y, (seed >> 16) & 1);
            }
        for (int deg : {90, 180, 270}) {
            SCOPED_TRACE(deg);
            const QImage r = rotateQuarter(img, deg);
            ASSERT_EQ(r.format(), QImage::Format_Mono);
            ASSERT_EQ(r.size(), deg == 180 ? img.size() : img.size().transposed());
            bool same = true;
            for (int y = 0; y < r.height() && same; ++y)
                for (int x = 0; x < r.width() && same; ++x) {
                    // Source of each result pixel: at 90 degrees r(x, y) = img(y, h - 1 - x), so
                    // r's top-right (h - 1, 0) reads img(0, 0).
                    const QPoint from = deg == 90    ? QPoint(y, c.h - 1 - x)
                                        : deg == 180 ? QPoint(c.w - 1 - x, c.h - 1 - y)
                                                     : QPoint(c.w - 1 - y, x);
                    same = r.pixelIndex(x, y) == img.pixelIndex(from);
                }
            EXPECT_TRUE(same);
            // Format_Mono stores pixels most significant bit first; for width 29 the last byte
            // holds 5 pixels and 0xFF >> 5 = 0x07 selects its three padding bits, which must be
            // zero.
            if (r.width() % 8)
                for (int y = 0; y < r.height(); ++y)
                    EXPECT_EQ(r.constScanLine(y)[r.width() / 8] & (0xFF >> (r.width() % 8)), 0);
        }
    }
}
