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
#include <cstring>
#include <tiffio.h>
#include <vector>

using namespace imaging;
using namespace imaging_test;

namespace {

// One row per pixel format: the scheme tiffinfo should report, the name tiffCompressions returns,
// and whether the round trip must be pixel-exact.
struct CompressionCase {
    const char* name;
    PixelFormat format;
    const char* tiffinfoScheme; // as tiffinfo prints it
    const char* ours;
    bool lossless;
};

// Only true colour uses JPEG, so it is the only lossy row and is judged by meanDifference instead
// of samePixels.
const CompressionCase kCompression[] = {
    {"black and white", PixelFormat::BlackWhite, "CCITT Group 4", "G4", true},
    {"16 greys", PixelFormat::Gray16, "PackBits", "PackBits", true},
    {"256 greys", PixelFormat::Gray256, "PackBits", "PackBits", true},
    {"16 colours", PixelFormat::Colour16, "PackBits", "PackBits", true},
    {"256 colours", PixelFormat::Colour256, "PackBits", "PackBits", true},
    {"true colour", PixelFormat::TrueColour, "JPEG", "JPEG", false},
};

// Mean absolute difference per colour channel on a 0 to 255 scale: summed red, green and blue
// differences divided by three times the pixel count, so one channel off by 9 on every pixel gives
// 3. B is indexed with A's dimensions, so both must be the same size.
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

// A page read back must keep the format, size and 300 dpi of pattern(), with exact pixels for
// lossless schemes and a mean channel difference under 6 for JPEG.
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
        // The file name holds a space and a non-ASCII letter, so saving, tiffinfo and loading all
        // go through such a path; the note must come back unchanged.
        saveImage(single, Page{img, notes});
        EXPECT_EQ(tiffCompressions(single), QStringList{QLatin1String(c.ours)});
        EXPECT_TRUE(tool(QStringLiteral("tiffinfo"), {single}).contains(QLatin1String(c.tiffinfoScheme)));
        auto pages = loadImages(single, false);
        ASSERT_EQ(pages.size(), 1u);
        expectSamePage(c, img, pages[0]);
        EXPECT_EQ(pages[0].annotations, notes);

        // append: a black-and-white first page, then this one
        const QString multi = dir.filePath(QStringLiteral("mappe.tif"));
        // The first page is black and white and so G4; the expected list after the append shows
        // each page keeps a scheme of its own.
        saveImage(multi, Page{pattern(PixelFormat::BlackWhite, 50, 40), {}});
        appendTiffFile(multi, Page{img, {}});
        EXPECT_EQ(tiffCompressions(multi), (QStringList{QStringLiteral("G4"), QLatin1String(c.ours)}));
        EXPECT_EQ(imageCount(multi), 2);
        const QString info = tool(QStringLiteral("tiffinfo"), {multi});
        EXPECT_EQ(info.count(QStringLiteral("TIFF Directory")), 2);
        // true reads every page; the appended page was given no annotations and must not pick up
        // any.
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
    // Only byte sizes are compared: the save quality must give fewer bytes than the scan quality
    // for the same 400 x 300 picture.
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
    // A valid file is written only to take its bytes for the truncated case; it stays in the
    // directory, which is why two files are expected below.
    saveImage(good, Page{pattern(PixelFormat::Gray256), {}});
    QFile g(good);
    g.open(QIODevice::ReadOnly);
    const QByteArray tiff = g.readAll();
    // Each content is something appendTiffFile cannot extend: plain text, the first 60 bytes of a
    // valid TIFF, and a short header given byte by byte.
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
        // Equal hashes mean the failed append changed no byte; every case overwrites ziel.tif, so
        // a third file in the directory would be a left-over temporary.
        EXPECT_EQ(fileHash(path), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary file left
    }
}

namespace {

// How a test page of one sample per pixel is laid out in the file libtiff writes.
struct Layout {
    const char* name;
    int bps;
    uint16_t photometric;
    uint16_t compression;
    bool tiled;
    bool separate;     // planar configuration 2
    bool colourMap;    // palette: greys, or colours when grey is false
    bool grey;
    QImage::Format format;  // what the reader keeps
    int bytesPerPixelLine;  // bytes of a 100-pixel row in memory, before Qt's padding
};

// Sample value of pixel (X, Y) for BPS bits.
int sampleAt(int x, int y, int bps)
{
    // A sample that fits BPS bits: ((x * 7 + y * 3) / 5) modulo 2^min(BPS, 8), times 257 at 16
    // bits so the high byte repeats the low one. For x = 10, y = 5: 85 / 5 = 17, giving 1 at 2
    // bits and 4369 at 16 bits.
    return ((x * 7 + y * 3) / 5) % (1 << std::min(bps, 8)) * (bps == 16 ? 257 : 1);
}

// The colour the reader should show for sample V; writeLayout builds its colour maps from this
// too, so palette files and the check agree by construction.
QRgb expectedColour(const Layout& l, int v)
{
    const int n = 1 << std::min(l.bps, 8);
    // Grey palettes run from white at 0 to black at the top entry; colour palettes keep blue at
    // 99, and % binds before the subtraction, so v = 3 gives (120, 165, 99).
    if (l.colourMap)
        return l.grey ? qRgb(255 - v * 255 / (n - 1), 255 - v * 255 / (n - 1), 255 - v * 255 / (n - 1))
                      : qRgb(v * 40 % 256, 255 - v * 30 % 256, 99);
    // Sixteen-bit samples keep their high byte, undoing sampleAt's factor 257; fewer bits stretch
    // to 0 to 255, e.g. 2-bit 3 becomes 255; min-is-white then inverts the grey.
    int g = l.bps == 16 ? v >> 8 : v * 255 / (n - 1);
    if (l.photometric == PHOTOMETRIC_MINISWHITE)
        g = 255 - g;
    return qRgb(g, g, g);
}

void writeLayout(const QString& path, const Layout& l, int w, int h)
{
    // Writes a one-page, one-sample TIFF with libtiff directly, in the bit depth, compression,
    // strips or tiles and planar configuration L asks for.
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_TRUE(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.colourMap ? PHOTOMETRIC_PALETTE : l.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (l.colourMap) {
        // One entry per possible sample, 2 at 1 bit and 16 at 4 bits; each 8-bit channel times 257
        // fills TIFF's 16-bit range, so 255 becomes 65535.
        const int n = 1 << l.bps;
        std::vector<uint16_t> r(static_cast<size_t>(n)), g(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const QRgb c = expectedColour(l, i);
            r[size_t(i)] = uint16_t(qRed(c) * 257);
            g[size_t(i)] = uint16_t(qGreen(c) * 257);
            b[size_t(i)] = uint16_t(qBlue(c) * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    // Packs N samples from column X0 of row Y: 16-bit ones as two bytes in host order, smaller
    // ones most significant bit first. Columns at or past W become 0, padding the right edge of
    // tiles, and OUT must start zeroed because samples are OR-ed in.
    auto pack = [&](std::vector<uint8_t>& out, int x0, int y, int n) {
        for (int x = 0; x < n; ++x) {
            const int v = x0 + x < w ? sampleAt(x0 + x, y, l.bps) : 0;
            if (l.bps == 16) {
                const uint16_t s = uint16_t(v);
                std::memcpy(out.data() + 2 * size_t(x), &s, 2);
            } else {
                const size_t bit = size_t(x) * size_t(l.bps);
                // At 2 bits, x = 3 starts at bit 6 and shifts by 8 - 2 - 6 = 0 into the low bits
                // of byte 0, while x = 0 shifts by 6 into its top bits.
                out[bit / 8] |= uint8_t(v << (8 - l.bps - int(bit % 8)));
            }
        }
    };
    if (l.tiled) {
        // A 100 x 37 page takes 7 x 3 tiles of 16 x 16, the last column and row only partly used
        // and left zero.
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        for (int ty = 0; ty < h; ty += 16)
            for (int tx = 0; tx < w; tx += 16) {
                std::vector<uint8_t> tile(size_t(TIFFTileSize(t)), 0);
                // Bytes of one 16-pixel tile row, e.g. 2 at 1 bit and 32 at 16 bits; each row is
                // packed apart and copied to its offset in the tile.
                const size_t rowBytes = size_t(16 * l.bps / 8);
                for (int r = 0; r < 16 && ty + r < h; ++r) {
                    std::vector<uint8_t> row(rowBytes + 2, 0);
                    pack(row, tx, ty + r, 16);
                    std::memcpy(tile.data() + size_t(r) * rowBytes, row.data(), rowBytes);
                }
                ASSERT_GE(TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0), 0);
            }
    } else {
        // Seven rows per strip splits 37 rows into five full strips and a last one of two rows.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 7);
        for (int y = 0; y < h; ++y) {
            std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)) + 2, 0);
            pack(row, 0, y, w);
            ASSERT_GE(TIFFWriteScanline(t, row.data(), uint32_t(y), 0), 0);
        }
    }
    TIFFClose(t);
}

} // namespace

// Pages of one sample per pixel stay at one bit (bilevel) or one byte per pixel whatever the
// file's layout, with every pixel's colour; a bilevel page is written back as G4.
TEST(Tiff, OneSamplePagesKeepOneBitOrOneByte)
{
    // Layouts differ in bit depth, photometric, compression, strips or tiles, planes and palette;
    // the last two fields give what the reader must keep, e.g. Indexed8 for 8-bit min-is-white
    // planes but Grayscale8 for 16-bit min-is-white tiles.
    const Layout layouts[] = {
        {"bilevel strips", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, false, false, false, true, QImage::Format_Mono, 13},
        {"bilevel planes", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, false, true, false, true, QImage::Format_Mono, 13},
        {"bilevel tiles", 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4, true, false, false, true, QImage::Format_Mono, 13},
        {"bilevel palette", 1, 0, COMPRESSION_PACKBITS, false, false, true, true, QImage::Format_Mono, 13},
        {"two colours", 1, 0, COMPRESSION_PACKBITS, false, false, true, false, QImage::Format_Indexed8, 100},
        {"2-bit grey", 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, false, false, false, true, QImage::Format_Indexed8, 100},
        {"2-bit grey tiles", 2, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, true, false, false, true, QImage::Format_Indexed8, 100},
        {"4-bit palette tiles", 4, 0, COMPRESSION_NONE, true, false, true, false, QImage::Format_Indexed8, 100},
        {"8-bit grey tiles", 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, true, false, false, true, QImage::Format_Grayscale8, 100},
        {"8-bit grey planes", 8, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, false, true, false, true, QImage::Format_Indexed8, 100},
        {"16-bit grey", 16, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false, false, false, true, QImage::Format_Grayscale8, 100},
        {"16-bit grey tiles", 16, PHOTOMETRIC_MINISWHITE, COMPRESSION_ADOBE_DEFLATE, true, false, false, true, QImage::Format_Grayscale8, 100},
    };
    constexpr int w = 100, h = 37;
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("seite.tif"));
        writeLayout(path, l, w, h);
        const auto pages = loadImages(path, false);
        ASSERT_EQ(pages.size(), 1u);
        const QImage& img = pages[0].image;
        ASSERT_EQ(img.size(), QSize(w, h));
        EXPECT_EQ(img.format(), l.format);
        // Qt pads lines to four bytes: 13 becomes 16 and 100 stays 100, so a page widened to more
        // bits per pixel fails here.
        EXPECT_EQ(img.bytesPerLine(), (l.bytesPerPixelLine + 3) / 4 * 4);
        // Counts mismatches but reports only the first three; && skips the increment for matching
        // pixels.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (img.pixel(x, y) != expectedColour(l, sampleAt(x, y, l.bps)) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << img.pixel(x, y);

        // Written back: bilevel as G4, every pixel as it was.
        const QString again = dir.filePath(QStringLiteral("wieder.tif"));
        // Saving the loaded page and reading it again must keep format and pixels; only one-bit
        // pages are required to come out as G4.
        saveImage(again, pages[0]);
        if (l.format == QImage::Format_Mono)
            EXPECT_EQ(tiffCompressions(again), QStringList{QStringLiteral("G4")});
        const QImage back = loadImages(again, false)[0].image;
        EXPECT_EQ(back.format(), l.format);
        EXPECT_TRUE(samePixels(back, img));
    }
}

// What the reader accepts comes back from the writer unchanged: see-through colours keep
// their alpha, every kind keeps its width; in JSON and through a TIFF page.
TEST(Tiff, AnnotationsComeBackAsStored)
{
    // A half-transparent stamp gives the Image annotation a picture whose alpha must survive, next
    // to colour alphas of 128, 1 and 0 and widths from 2 to 7.
    QImage stamp(4, 3, QImage::Format_ARGB32);
    stamp.fill(qRgba(10, 20, 30, 128));
    const Annotations list{
        {Annotation::Kind::Note, QRect(5, 6, 40, 20), {}, QStringLiteral("Grenze"), QColor(255, 0, 0, 128), 2, {}},
        {Annotation::Kind::Text, QRect(1, 2, 30, 10), {}, QStringLiteral("Weg ä"), QColor(0, 0, 255), 5, {}},
        {Annotation::Kind::Text, QRect(1, 2, 30, 10), {}, QStringLiteral("Standard"), {}, 2, {}},
        {Annotation::Kind::Rectangle, QRect(0, 0, 9, 9), {}, {}, QColor(0, 128, 0, 1), 7, {}},
        {Annotation::Kind::Line, {}, QLine(1, 2, 30, 40), {}, QColor(0, 0, 0, 0), 3, {}},
        {Annotation::Kind::Note, QRect(5, 6, 40, 20), {}, QStringLiteral("breit"), {}, 4, {}},
        {Annotation::Kind::Image, QRect(2, 2, 8, 6), {}, {}, {}, 2, stamp},
    };
    const QByteArray json = annotationsToJson(list);
    // The first note's half-transparent red is written as #AARRGGBB, alpha 128 giving 80; the read
    // list must equal the original and write back to the same bytes.
    EXPECT_TRUE(json.contains("\"#80ff0000\"")) << json.toStdString();
    const Annotations read = annotationsFromJson(json);
    EXPECT_EQ(read, list);
    EXPECT_EQ(annotationsToJson(read), json);

    // As a file gives them: read, written, read again.
    const QByteArray stored =
        R"({"hegemark-annotations":1,"items":[{"kind":"text","x":1,"y":2,"w":30,"h":10,"text":"a","color":"#40102030","width":9},)"
        R"({"kind":"note","x":1,"y":2,"w":30,"h":10,"color":"#ff00ff","width":3}]})";
    // A text with its own alpha 0x40 and width 9 and a note without text must survive reading,
    // writing and reading again.
    const Annotations fromFile = annotationsFromJson(stored);
    EXPECT_EQ(annotationsFromJson(annotationsToJson(fromFile)), fromFile);
    EXPECT_EQ(fromFile[0].color.alpha(), 0x40);
    EXPECT_EQ(fromFile[0].width, 9);

    // The same list through an in-memory TIFF page, with a.tif as the name handed to the reader.
    const auto pages = readTiff(encodeTiff({Page{pattern(PixelFormat::BlackWhite), list}}), QStringLiteral("a.tif"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].annotations, list);
}
