// Damaged, mislabelled, oversized and looping files: each gives a German message naming the
// file, nothing is loaded or written, and nothing crashes.
#include "support.h"

#include "db/types.h"
#include "imaging/formats.h"
#include "imaging/pcx.h"
#include "imaging/tiff.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <random>
#include <tiffio.h>

using namespace imaging;
using namespace imaging_test;

namespace {

// One TIFF directory entry as written: tag, field type (3 is SHORT, 4 is LONG), value count and a
// value stored in place.
struct Entry {
    quint16 tag, type;
    quint32 count, value;
};

// A little-endian TIFF whose directories are given entry by entry; NEXT[i] is the offset
// the i-th directory names as the next one (0: the end, -1: the directory after it).
QByteArray craftTiff(const std::vector<std::vector<Entry>>& dirs, const std::vector<qint64>& next = {})
{
    // Little-endian header: "II", 42, and the first directory's offset, 8, which is straight after
    // the header.
    QByteArray out("II*\0\x08\0\0\0", 8);
    // Directories are laid out back to back from offset 8. Each takes 2 bytes of count, 12 per
    // entry and 4 for the next offset, so eight entries give 102 bytes and the second directory
    // starts at 110.
    std::vector<qint64> starts;
    qint64 at = 8;
    for (const auto& d : dirs) {
        starts.push_back(at);
        at += 2 + 12 * qint64(d.size()) + 4;
    }
    for (size_t i = 0; i < dirs.size(); ++i) {
        char b[12];
        qToLittleEndian<quint16>(quint16(dirs[i].size()), b);
        out.append(b, 2);
        for (const Entry& e : dirs[i]) {
            qToLittleEndian<quint16>(e.tag, b);
            qToLittleEndian<quint16>(e.type, b + 2);
            qToLittleEndian<quint32>(e.count, b + 4);
            // A single SHORT sits in the first two bytes of the value field with the rest zeroed,
            // as TIFF stores values smaller than four bytes.
            if (e.type == 3 && e.count == 1) {
                qToLittleEndian<quint16>(quint16(e.value), b + 8);
                qToLittleEndian<quint16>(0, b + 10);
            } else {
                qToLittleEndian<quint32>(e.value, b + 8);
            }
            out.append(b, 12);
        }
        // Without a NEXT entry, each directory names the one after it and the last names 0. With
        // NEXT {-1, 8}, directory 0 names 110 and directory 1 names 8, which is directory 0 again.
        qint64 n = i < next.size() ? next[i] : (i + 1 < dirs.size() ? starts[i + 1] : 0);
        if (n == -1)
            n = i + 1 < dirs.size() ? starts[i + 1] : 0;
        qToLittleEndian<quint32>(quint32(n), b);
        out.append(b, 4);
    }
    // 64 bytes of strip data sit behind the last directory; each caller chooses where the strip
    // offset points.
    out.append(QByteArray(64, '\xff')); // strip data
    return out;
}

// One-bit, uncompressed W x H page whose strip is the 64 bytes at DATAAT.
std::vector<Entry> bilevel(quint32 w, quint32 h, quint32 dataAt)
{
    // Tag 256 is the width and 257 the length, 258 bits per sample (1), 259 compression (1, none),
    // 262 photometric (0), 273 the strip offset, 278 rows per strip (all H) and 279 the strip byte
    // count (64).
    return {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 1}, {259, 3, 1, 1}, {262, 3, 1, 0},
            {273, 4, 1, dataAt}, {278, 4, 1, h}, {279, 4, 1, 64}};
}

// A 1 x 1 TIFF with the annotation tag set to JSON.
QByteArray tiffWithAnnotations(const QByteArray& json)
{
    encodeTiff({Page{pattern(PixelFormat::Gray256, 1, 1), {}}}); // registers the tag
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.tif"));
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    uint8_t px = 0;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // The tag takes a count before the data, because its length varies with the JSON.
    TIFFSetField(t, ttag_t(kAnnotationTag), uint32_t(json.size()), json.constData());
    TIFFWriteScanline(t, &px, 0, 0);
    TIFFClose(t);
    // The file is read back before the temporary folder goes out of scope and is removed.
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QByteArray pngClaiming(int w, int h)
{
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    QImage(4, 4, QImage::Format_RGB32).save(&b, "PNG");
    // IHDR width and height live at bytes 16..23; the chunk's CRC is made to match.
    qToBigEndian<quint32>(quint32(w), png.data() + 16);
    qToBigEndian<quint32>(quint32(h), png.data() + 20);
    // CRC-32 as PNG uses it: start at all ones, shift right with the reflected polynomial bit by
    // bit, then invert. It covers bytes 12 to 28, the chunk type "IHDR" and its 13 data bytes.
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {
        crc ^= uchar(png[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    qToBigEndian<quint32>(~crc, png.data() + 29);
    return png;
}

QByteArray pcxHeader(int bpp, int planes, int w, int h, int bytesPerLine)
{
    QByteArray hd(128, '\0');
    hd[0] = 0x0A;
    hd[1] = 5;
    hd[2] = 1;
    hd[3] = char(bpp);
    // Width and height are stored as the last coordinate, with the first at zero, so W = 100 is
    // written as 99.
    qToLittleEndian<quint16>(quint16(w - 1), hd.data() + 8);
    qToLittleEndian<quint16>(quint16(h - 1), hd.data() + 10);
    hd[65] = char(planes);
    // Bytes per line is given apart from the width, which lets a case make lines shorter than the
    // width needs.
    qToLittleEndian<quint16>(quint16(bytesPerLine), hd.data() + 66);
    return hd;
}

} // namespace

TEST(Hostile, EveryBadFileIsRefusedWithAMessage)
{
    struct Case {
        const char* name;
        const char* file;
        QByteArray content;
        const char* messagePart;
    };
    QTemporaryDir dir;
    // A valid 300 x 200 TIFF, cut in half for the truncated case.
    const QByteArray goodTiff = encodeTiff({Page{pattern(PixelFormat::TrueColour, 300, 200), {}}});
    QByteArray dcxOutside(8, '\0');
    // The single page offset, 4000, lies past the end of this 8-byte file.
    qToLittleEndian<quint32>(987654321u, dcxOutside.data());
    qToLittleEndian<quint32>(4000u, dcxOutside.data() + 4);
    const Case cases[] = {
        {"truncated TIFF", "kurz.tif", goodTiff.left(goodTiff.size() / 2), "TIFF"},
        {"PNG named .tif", "falsch.tif", pngClaiming(4, 4), "keine lesbare TIFF-Datei"},
        {"text named .jpg", "text.jpg", QByteArray("kein Bild"), "keine lesbare Bilddatei"},
        {"empty JPEG", "leer.jpg", QByteArray(), "keine lesbare Bilddatei"},
        {"oversized TIFF", "riesig.tif", craftTiff({bilevel(100000, 100000, 200)}), "zu groß"},
        {"oversized PNG", "riesig.png", pngClaiming(70000, 70000), "zu groß"},
        {"TIFF without width", "ohne.tif", craftTiff({{{257, 4, 1, 5}}}), "TIFF"},
        {"PCX without marker", "bild.pcx", QByteArray(200, 'x'), "Kennung fehlt"},
        {"PCX cut short", "kurz.pcx", pcxHeader(8, 1, 100, 100, 100) + QByteArray(10, '\x01'), "abgeschnitten"},
        {"PCX 5 planes", "ebenen.pcx", pcxHeader(8, 5, 10, 10, 10) + QByteArray(1000, '\x01'), "nicht unterstützt"},
        {"PCX absurd size", "riesig.pcx", pcxHeader(8, 3, 65535, 65535, 65535), "zu groß"},
        {"PCX page far beyond its bytes", "gross.pcx", pcxHeader(8, 3, 20000, 20000, 20000) + QByteArray(300, '\x01'), "abgeschnitten"},
        {"PCX line too short", "zeile.pcx", pcxHeader(8, 1, 100, 10, 20) + QByteArray(2000, '\x01'), "Zeilenlänge"},
        {"DCX page outside", "mappe.dcx", dcxOutside, "Seitenverzeichnis"},
        {"DCX without pages", "leer.dcx", QByteArray(4100, '\0').replace(0, 4, QByteArray("\xb1\x68\xde\x3a", 4)), "keine Seite"},
        {"annotations not JSON", "notiz.tif", tiffWithAnnotations("{kaputt"), "Anmerkungen"},
        {"annotations of version 2", "neu.tif", tiffWithAnnotations(R"({"hegemark-annotations":2,"items":[]})"), "Version 2"},
        {"annotation outside reach", "weit.tif",
         tiffWithAnnotations(R"({"hegemark-annotations":1,"items":[{"kind":"note","x":1e300,"y":0,"w":5,"h":5}]})"), "Koordinate"},
        {"annotation of unknown kind", "art.tif",
         tiffWithAnnotations(R"({"hegemark-annotations":1,"items":[{"kind":"sound","x":0,"y":0,"w":5,"h":5}]})"), "unbekannte Art"},
        {"unknown extension", "bild.xyz", QByteArray("abc"), "kann nicht gelesen werden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.file));
        writeBytes(path, c.content);
        // The file's hash is taken before the read; reading must leave the file byte for byte as
        // it was.
        const QByteArray before = fileHash(path);
        try {
            // Both the count and the load may refuse; when the count gives more than one page,
            // every page is loaded.
            const int n = imageCount(path);
            loadImages(path, n > 1);
            // Reaching this line means a bad file loaded without an error.
            ADD_FAILURE() << "loaded";
        } catch (const db::Error& e) {
            // Only part of each message is checked, so the wording around it may vary.
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.messagePart))) << e.message().toStdString();
        }
        EXPECT_EQ(fileHash(path), before);
    }
}

// A page of BPS bits in SPP samples with photometric interpretation PHOTO, one strip.
std::vector<Entry> samples(quint32 bps, quint32 spp, quint32 photo)
{
    // Nine entries: 8 x 8 pixels, BPS bits per sample, no compression, photometric PHOTO, the
    // strip at 200, SPP samples per pixel, 8 rows per strip and 64 strip bytes.
    return {{256, 4, 1, 8}, {257, 4, 1, 8}, {258, 3, 1, bps}, {259, 3, 1, 1}, {262, 3, 1, photo},
            {273, 4, 1, 200}, {277, 3, 1, spp}, {278, 4, 1, 8}, {279, 4, 1, 64}};
}

// Sample counts a file states are checked before anything is computed from them, and the
// refusal is said in German alone: libtiff's English texts are not the user's to read.
TEST(Hostile, OddSampleLayoutsAreRefusedInGerman)
{
    struct Case {
        const char* name;
        QByteArray file;
        const char* message;
    };
    // Overwrites the first two entries, width and height, and keeps the rest of a samples()
    // directory.
    auto sized = [](quint32 w, quint32 h, std::vector<Entry> d) {
        d[0].value = w;
        d[1].value = h;
        return d;
    };
    const Case cases[] = {
        {"62720 bits in 39975 samples", craftTiff({samples(62720, 39975, 2)}),
         "„seltsam.tif“: Bilder mit 62720 Bit je Farbwert werden nicht unterstützt (nur 1, 2, 4, 8 und 16 Bit)."},
        {"3 bits per sample", craftTiff({samples(3, 1, 1)}),
         "„seltsam.tif“: Bilder mit 3 Bit je Farbwert werden nicht unterstützt (nur 1, 2, 4, 8 und 16 Bit)."},
        {"200 samples per pixel", craftTiff({samples(8, 200, 2)}),
         "„seltsam.tif“: Bilder mit 200 Werten je Bildpunkt werden nicht unterstützt (höchstens 8)."},
        {"separated with 2 samples", craftTiff({samples(8, 2, 5)}), "„seltsam.tif“: diese Art TIFF-Bild wird nicht unterstützt."},
        {"6 GB of colour in a layout libtiff refuses", craftTiff({sized(40000, 40000, samples(8, 2, 5))}),
         "seltsam.tif: das Bild ist mit 40000 x 40000 Pixeln zu groß."},
        {"strip shorter than its rows", craftTiff({bilevel(64, 64, 200)}), "„seltsam.tif“: die Bilddaten sind beschädigt (Zeile 1)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // readTiff takes the bytes directly, with no file, and every message quotes the name
            // given here.
            readTiff(c.file, QStringLiteral("seltsam.tif"));
            ADD_FAILURE() << "loaded";
        } catch (const db::Error& e) {
            // The whole message is compared, so no English libtiff text may be appended to it.
            EXPECT_EQ(e.message().toStdString(), c.message);
        }
    }
}

TEST(Hostile, LoopingDirectoriesEndTheChain)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray content;
    };
    // Directory 2 names directory 1 as its successor; directory 1 names itself.
    const auto d = bilevel(8, 8, 100);
    // With {-1, 8}, directory 0 names directory 1 and directory 1 names offset 8, which is
    // directory 0; with {8}, the only directory names itself.
    const Case cases[] = {
        {"two directories in a circle", craftTiff({d, d}, {-1, 8})},
        {"directory naming itself", craftTiff({d}, {8})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("schleife.tif"));
        writeBytes(path, c.content);
        const QByteArray before = fileHash(path);
        // The chain is cut where it loops: a few pages at most, never an endless walk.
        try {
            const int n = imageCount(path);
            // The count stops where the chain loops, at no more than the two directories written.
            EXPECT_LE(n, 2);
            // Loading may succeed or refuse here; all that matters is that it ends.
            loadImages(path, true);
        } catch (const db::Error&) {
        }
        try {
            // Appending must reach a last directory, which a looping chain does not have, so the
            // append is refused and the message names the loop.
            appendTiffFile(path, Page{pattern(PixelFormat::Gray256), {}});
            ADD_FAILURE() << "appended behind a loop";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("Schleife"))) << e.message().toStdString();
        }
        // Neither the reads nor the refused append may change the file.
        EXPECT_EQ(fileHash(path), before);
    }
}

TEST(Hostile, ManyPagesOpenAtTheFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("viele.tif"));
    // 2000 small black-and-white pages: the count must reach all of them, while loading with false
    // gives only the first.
    std::vector<Page> pages(2000, Page{pattern(PixelFormat::BlackWhite, 16, 16), {}});
    writeTiffFile(path, pages);
    EXPECT_EQ(imageCount(path), 2000);
    EXPECT_EQ(loadImages(path, false).size(), 1u);
}

// The count reads directories that lie close together in large reads and far ones singly: a
// directory cut by the end of a read, near and far pages by turns and damage at the end of a
// long chain give the count libtiff's own walk gives.
TEST(Hostile, LongChainsAreCountedAcrossReads)
{
    QTemporaryDir dir;
    constexpr int n = 3000;
    // The size of one bilevel() directory: 2 + 12 * 8 + 4 = 102 bytes.
    constexpr qint64 dirBytes = 2 + 12 * 8 + 4;
    // Every page's strip sits straight behind the 3000 directories, at 8 + 3000 * 102 = 306008,
    // where craftTiff puts its 64 data bytes.
    const std::vector<std::vector<Entry>> dirs(n, bilevel(8, 8, quint32(8 + n * dirBytes)));
    std::vector<qint64> loop(n, -1), pastEnd(n, -1);
    // The last directory names directory 2990, at 8 + 2990 * 102, which closes a loop of ten.
    loop.back() = 8 + (n - 10) * dirBytes;
    // The last directory names an offset far past the end of the file.
    pastEnd.back() = 0x7fffffff;

    // Two pages of a few bytes, then one of some 60 KB of noise, by turns.
    QImage noise(250, 250, QImage::Format_Grayscale8);
    // A fixed seed keeps the noise the same on every run; each noise page is 250 x 250 grey bytes,
    // some 62,500 bytes between directories.
    std::mt19937 rng(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.scanLine(y)[x] = uchar(rng());
    std::vector<Page> mixed;
    // Every third page (i % 3 == 2) is noise, so small steps alternate with far jumps.
    for (int i = 0; i < 40; ++i)
        mixed.push_back({i % 3 == 2 ? noise : pattern(PixelFormat::BlackWhite, 16, 16), {}});

    struct Case {
        const char* name;
        QByteArray content;
        int pages;
    };
    // The loop and past-end cases still count all 3000: the bad link after the last directory ends
    // the chain without dropping pages.
    const Case cases[] = {
        {"3,000 directories back to back", craftTiff(dirs), n},
        {"the last naming one ten before it", craftTiff(dirs, loop), n},
        {"the last naming an offset past the end", craftTiff(dirs, pastEnd), n},
        {"near and far pages by turns", encodeTiff(mixed), 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("kette.tif"));
        writeBytes(path, c.content);
        EXPECT_EQ(imageCount(path), c.pages);
        // tiffCompressions gives one entry per page, so it must walk the same chain to the same
        // length.
        EXPECT_EQ(tiffCompressions(path).size(), c.pages);
        // Only the first page is loaded, however long the chain.
        EXPECT_EQ(loadImages(path, false).size(), 1u);
    }
}
