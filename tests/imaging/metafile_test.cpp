// Windows metafiles: our own files come back pixel for pixel and LibreOffice reads them;
// hand-built vector and bitmap files play where they should; damaged files are refused.
#include "support.h"

#include "db/types.h"
#include "imaging/formats.h"
#include "imaging/metafile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <initializer_list>

using namespace imaging;
using namespace imaging_test;

namespace {

// Appends the low 16 bits of V in little-endian order, so negative values such as the font height
// -30 are stored as their two's complement word.
void add16(QByteArray& b, int v)
{
    char c[2];
    qToLittleEndian<quint16>(quint16(v), c);
    b.append(c, 2);
}

// Appends V truncated to 32 bits, little-endian; a qint64 parameter lets values such as 0x80000008
// and 0x9AC6CDD7 be passed without sign trouble.
void add32(QByteArray& b, qint64 v)
{
    char c[4];
    qToLittleEndian<quint32>(quint32(v), c);
    b.append(c, 4);
}

// A 24-bit bottom-up DIB of ROWS (top row first), each pixel an RGB value.
QByteArray dib24(const std::vector<std::vector<QRgb>>& rows)
{
    // ROWS must be non-empty, and every row must be as wide as the first.
    const int h = int(rows.size()), w = int(rows[0].size());
    QByteArray b;
    // BITMAPINFOHEADER, 40 bytes: a positive height marks the rows as bottom-up, with one plane
    // and 24 bits per pixel.
    add32(b, 40); add32(b, w); add32(b, h); add16(b, 1); add16(b, 24);
    // No compression, image size left 0, 3780 pixels per metre (96 dpi) on both axes, and no
    // palette entries.
    add32(b, 0); add32(b, 0); add32(b, 3780); add32(b, 3780); add32(b, 0); add32(b, 0);
    // Bottom-up: the last row of ROWS is written first.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray line;
        for (QRgb c : rows[size_t(y)])
            line.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        // Each row is padded to a multiple of four bytes, so a 2-pixel row of 6 bytes becomes 8
        // and kQuad yields 40 + 16 = 56 bytes.
        while (line.size() % 4)
            line.append('\0');
        b += line;
    }
    return b;
}

// Red and green over blue and white.
const std::vector<std::vector<QRgb>> kQuad = {{qRgb(255, 0, 0), qRgb(0, 255, 0)}, {qRgb(0, 0, 255), qRgb(255, 255, 255)}};

// Records of a WMF, each given as 16-bit words and trailing bytes.
struct WmfBuilder {
    QByteArray records;
    // The record size counts 16-bit words, including the 3-word head (32-bit size plus function);
    // for example rec(0x020B, {0, 0}) gives 3 + 2 = 5 words, 10 bytes. An odd tail is padded to a
    // whole word.
    WmfBuilder& rec(int fn, std::initializer_list<int> words, const QByteArray& tail = {})
    {
        QByteArray p;
        for (int w : words)
            add16(p, w);
        p += tail;
        if (p.size() % 2)
            p += '\0';
        add32(records, 3 + p.size() / 2);
        add16(records, fn);
        records += p;
        return *this;
    }
    // A placeable file framing L, T .. R, B at INCH units per inch.
    QByteArray placeable(int l, int t, int r, int b, int inch) const
    {
        // Key, handle, the frame words, units per inch and a reserved dword, 20 bytes that come
        // before the checksum.
        QByteArray out;
        add32(out, 0x9AC6CDD7); add16(out, 0);
        add16(out, l); add16(out, t); add16(out, r); add16(out, b); add16(out, inch); add32(out, 0);
        quint16 sum = 0;
        // The checksum is the XOR of those ten words, which makes the placeable header 22 bytes
        // long.
        for (int i = 0; i < 10; ++i)
            sum ^= qFromLittleEndian<quint16>(out.constData() + 2 * i);
        add16(out, sum);
        return out + plain();
    }
    QByteArray plain() const
    {
        // Ends the records with the 3-word end record (function 0).
        QByteArray all = records;
        add32(all, 3);
        add16(all, 0);
        QByteArray out;
        // The 18-byte standard header: type 1, header size of 9 words, version 0x300, file size in
        // words, 8 objects, a max record of 100 and no parameters. Every record has an even size,
        // so the division is exact.
        add16(out, 1); add16(out, 9); add16(out, 0x300); add32(out, (18 + all.size()) / 2);
        add16(out, 8); add32(out, 100); add16(out, 0);
        return out + all;
    }
};

// Records of an EMF, each given as 32-bit values and trailing bytes.
struct EmfBuilder {
    QByteArray records;
    // Number of records added; file() adds two for the header and EOF records.
    int count = 0;
    EmfBuilder& rec(quint32 type, std::initializer_list<qint64> dwords, const QByteArray& tail = {})
    {
        QByteArray p;
        for (qint64 d : dwords)
            add32(p, d);
        p += tail;
        while (p.size() % 4)
            p += '\0';
        add32(records, type);
        // EMF record sizes are in bytes and include the 8-byte type and size head; the payload is
        // padded to a multiple of four.
        add32(records, 8 + p.size());
        records += p;
        ++count;
        return *this;
    }
    // FRAME in 0.01 mm; the reference device is 96 dpi (960 pixels on 254 mm).
    QByteArray file(int frameW, int frameH) const
    {
        QByteArray out;
        // EMR_HEADER of 88 bytes; the bounds and the frame's left and top stay 0.
        add32(out, 1); add32(out, 88);
        add32(out, 0); add32(out, 0); add32(out, 0); add32(out, 0);
        add32(out, 0); add32(out, 0); add32(out, frameW); add32(out, frameH);
        // Signature and version, then the total size including the 20-byte EOF record, and the
        // record count.
        add32(out, 0x464D4520); add32(out, 0x10000);
        add32(out, 88 + records.size() + 20); add32(out, count + 2);
        add16(out, 8); add16(out, 0); add32(out, 0); add32(out, 0); add32(out, 0);
        // A device of 960 x 960 pixels on 254 x 254 mm is 96 dpi, so a frame of 5292 hundredths of
        // a millimetre plays as 5292 / 2540 * 96 ≈ 200 pixels.
        add32(out, 960); add32(out, 960); add32(out, 254); add32(out, 254);
        QByteArray eof;
        // EMR_EOF: no palette entries, a palette offset of 16, and a last dword repeating the
        // record size of 20.
        add32(eof, 14); add32(eof, 20); add32(eof, 0); add32(eof, 16); add32(eof, 20);
        return out + records + eof;
    }
};

QByteArray utf16(const QString& s)
{
    // Copies the UTF-16 code units as they lie in memory, two bytes each, with no terminator.
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// Pixels of IMG in RECT that are not white.
int inked(const QImage& img, const QRect& rect)
{
    // RECT is clipped to the image first, so probes near the edge can't read outside it; alpha is
    // ignored.
    int n = 0;
    const QRect r = rect & img.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return n;
}

// The smallest rectangle holding every pixel that is not (nearly) white.
QRect inkBox(const QImage& img)
{
    // An empty QRect united with a pixel yields that pixel, so the box grows from the first ink
    // found; the result stays empty when everything is lighter than grey 235.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 235)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// Each pixel format is saved as both WMF and EMF at 75 x 41, then counted and loaded back; it must
// come back as exactly one page with equal size and pixels, reporting 300 dpi.
TEST(Metafile, OwnFilesComeBackPixelForPixel)
{
    QTemporaryDir dir;
    for (const char* ext : {"wmf", "emf"})
        for (PixelFormat f : kAllFormats) {
            const QString name = QStringLiteral("seite-%1.%2").arg(pixelFormatName(f), QLatin1String(ext));
            SCOPED_TRACE(name.toStdString());
            const QString path = dir.filePath(name);
            const QImage img = pattern(f, 75, 41);
            saveImage(path, Page{img, {}});
            ASSERT_EQ(imageCount(path), 1);
            const auto pages = loadImages(path, false);
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(pages[0].image.size(), img.size());
            EXPECT_TRUE(samePixels(pages[0].image, img));
            EXPECT_NEAR(dpiX(pages[0].image), 300, 0.5);
            EXPECT_NEAR(dpiY(pages[0].image), 300, 0.5);
        }
}

TEST(Metafile, HeadersDescribeThePage)
{
    // 600 x 300 pixels at 150 dpi: 4 x 2 inches.
    QImage img = pattern(PixelFormat::TrueColour, 600, 300);
    // 5906 dots per metre ≈ 150 dpi, so the frame comes out as 600 x 300 at 150 units per inch.
    img.setDotsPerMeterX(5906);
    img.setDotsPerMeterY(5906);
    const QByteArray wmf = encodeWmf(img);
    // Placeable layout: key at 0, handle at 4, left/top/right/bottom at 6..12, units per inch at
    // 14, checksum at 20.
    EXPECT_EQ(qFromLittleEndian<quint32>(wmf.constData()), 0x9AC6CDD7u);
    EXPECT_EQ(qFromLittleEndian<qint16>(wmf.constData() + 10), 600);  // right
    EXPECT_EQ(qFromLittleEndian<qint16>(wmf.constData() + 12), 300);  // bottom
    EXPECT_EQ(qFromLittleEndian<quint16>(wmf.constData() + 14), 150); // units per inch
    // The standard header starts at 22, and its size at offset 6 counts the words of everything
    // after the placeable header.
    EXPECT_EQ(qint64(qFromLittleEndian<quint32>(wmf.constData() + 22 + 6)) * 2, wmf.size() - 22); // size in words
    EXPECT_TRUE(wmf.endsWith(QByteArray("\x03\0\0\0\0\0", 6)));

    const QByteArray emf = encodeEmf(img);
    // In the EMF header the frame's right and bottom lie at 32 and 36, the signature at 40 and the
    // total byte size at 48.
    EXPECT_EQ(qFromLittleEndian<quint32>(emf.constData() + 40), 0x464D4520u);
    EXPECT_EQ(qint64(qFromLittleEndian<quint32>(emf.constData() + 48)), emf.size());
    // 4 x 2 inches are 101.6 x 50.8 mm, that is 10160 x 5080 hundredths.
    EXPECT_NEAR(qFromLittleEndian<qint32>(emf.constData() + 32), 10160, 1); // frame: 101.6 mm
    EXPECT_NEAR(qFromLittleEndian<qint32>(emf.constData() + 36), 5080, 1);
    // The encoder's header is 108 bytes, so the first record, StretchDIBits (type 81), starts at
    // offset 108.
    EXPECT_EQ(qFromLittleEndian<quint32>(emf.constData() + 108), 81u); // StretchDIBits
    EXPECT_EQ(qFromLittleEndian<quint32>(emf.constData() + emf.size() - 20), 14u); // EOF

    // Sides beyond what the 16-bit fields of a WMF hold are refused.
    QImage wide(40000, 2, QImage::Format_Mono);
    wide.fill(0);
    EXPECT_THROW(encodeWmf(wide), db::Error);
}

TEST(Metafile, LibreOfficeReadsOurFiles)
{
    // Red left, blue right: LibreOffice places the picture on a page; the ink it draws must
    // keep the proportions and the colours on their sides.
    QImage img(240, 120, QImage::Format_RGB32);
    img.fill(qRgb(255, 0, 0));
    for (int y = 0; y < 120; ++y)
        for (int x = 120; x < 240; ++x)
            img.setPixel(x, y, qRgb(0, 0, 255));
    // 3780 dots per metre is 96 dpi, so the image is 2.5 x 1.25 inches and any placement should
    // keep the 2:1 ratio.
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("lo"));
    QStringList files;
    // The base names differ, not only the extensions, because the converted PNGs are named by base
    // name and would otherwise overwrite each other.
    for (const char* name : {"karte-w.wmf", "karte-e.emf"}) {
        files << dir.filePath(QLatin1String(name));
        saveImage(files.last(), Page{img, {}});
    }
    // A profile inside the temporary directory keeps the headless conversion away from any
    // existing user installation.
    tool(QStringLiteral("soffice"), QStringList{QStringLiteral("-env:UserInstallation=file://") + out + QStringLiteral("/profile"),
                                                QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("png"),
                                                QStringLiteral("--outdir"), out} + files);
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        const QImage seen(out + QLatin1Char('/') + QFileInfo(f).completeBaseName() + QStringLiteral(".png"));
        ASSERT_FALSE(seen.isNull());
        const QRect box = inkBox(seen);
        // A box over 20 pixels wide proves something was drawn before the ratio and the colours
        // are checked.
        ASSERT_GT(box.width(), 20);
        EXPECT_NEAR(double(box.width()) / box.height(), 2.0, 0.1);
        // Samples a quarter in from each side at mid-height, well inside the red and the blue
        // halves.
        const QRgb left = seen.pixel(box.left() + box.width() / 4, box.center().y());
        const QRgb right = seen.pixel(box.right() - box.width() / 4, box.center().y());
        EXPECT_GT(qRed(left), 200);
        EXPECT_LT(qBlue(left), 60);
        EXPECT_GT(qBlue(right), 200);
        EXPECT_LT(qRed(right), 60);
    }
}

TEST(Metafile, HandBuiltFilesPlayWhereTheyShould)
{
    struct Probe {
        QPoint at;
        QRgb colour;
    };
    struct Case {
        const char* name;
        const char* file;
        QByteArray content;
        QSize size;
        std::vector<Probe> probes;
    };
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255),
               black = qRgb(0, 0, 0);

    // 200 x 100 units at 96 per inch: a red rectangle with a black frame, an unknown
    // record before it.
    const QByteArray wmfRect = WmfBuilder()
                                   .rec(0x020B, {0, 0})
                                   .rec(0x020C, {100, 200})
                                   .rec(0x0999, {1, 2, 3})
                                   .rec(0x02FC, {0, 0x00FF, 0x0000, 0})
                                   .rec(0x012D, {0})
                                   .rec(0x041B, {80, 150, 20, 30})
                                   .placeable(0, 0, 200, 100, 96);
    // A blue line 5 units wide from (10, 50) to (190, 50), in twips: 2000 x 1000 units
    // on 1440 per inch are drawn at 300 dpi, 417 x 208 pixels.
    const QByteArray wmfLine = WmfBuilder()
                                   .rec(0x020B, {0, 0})
                                   .rec(0x020C, {1000, 2000})
                                   .rec(0x02FA, {0, 50, 0, 0x0000, 0x00FF})
                                   .rec(0x012D, {0})
                                   .rec(0x0214, {500, 100})
                                   .rec(0x0213, {500, 1900})
                                   .placeable(0, 0, 2000, 1000, 1440);
    // A 2 x 2 bitmap stretched to 40 x 40 at (10, 10); a second one by BitBlt at (100, 60).
    QByteArray stretchTail = dib24(kQuad);
    // ROP 0x00CC0020 is split into words 0x0020, 0x00CC. The stretch maps 2 x 2 source pixels onto
    // 40 x 40 at (10, 10): each colour covers 20 x 20, red at 10..29, green from x 30, blue from y
    // 30. The BitBlt copies 1:1 to (100, 60): red at (100, 60), blue at (100, 61), white at (101,
    // 61).
    const QByteArray wmfBitmap = WmfBuilder()
                                     .rec(0x0B41, {0x0020, 0x00CC, 2, 2, 0, 0, 40, 40, 10, 10}, stretchTail)
                                     .rec(0x0940, {0x0020, 0x00CC, 0, 0, 2, 2, 60, 100}, dib24(kQuad))
                                     .placeable(0, 0, 200, 100, 96);
    // Without a placeable header the window gives the size; a polygon filled green.
    const QByteArray wmfPlain = WmfBuilder()
                                    .rec(0x020C, {50, 80})
                                    .rec(0x02FC, {0, 0xFF00, 0x0000, 0})
                                    .rec(0x012D, {0})
                                    .rec(0x02FA, {5, 0, 0, 0, 0})
                                    .rec(0x012D, {1})
                                    .rec(0x0324, {4, 10, 10, 70, 10, 70, 40, 10, 40})
                                    .plain();

    // EMF at 96 dpi, frame 200 x 100 pixels (5292 x 2646 in 0.01 mm).
    const QByteArray emfShapes = EmfBuilder()
                                     .rec(39, {1, 0, 0x0000FF, 0})      // red brush
                                     .rec(37, {1})
                                     .rec(37, {0x80000008})             // no pen
                                     .rec(43, {20, 10, 60, 40})         // rectangle
                                     .rec(38, {2, 0, 3, 0, 0xFF0000})   // blue pen
                                     .rec(37, {2})
                                     .rec(27, {100, 80})
                                     .rec(54, {190, 80})
                                     .rec(999, {7, 7})                  // unknown
                                     .rec(39, {3, 0, 0x00FF00, 0})      // green brush
                                     .rec(37, {3})
                                     .rec(37, {0x80000008})
                                     .rec(86, {0, 0, 0, 0, 3}, [] {     // polygon16
                                         QByteArray b;
                                         for (int v : {120, 10, 180, 10, 150, 50})
                                             add16(b, v);
                                         return b;
                                     }())
                                     .file(5292, 2646);
    // The bitmap by StretchDIBits to (100, 40), 80 x 80, through a window twice the
    // viewport: on the page at (50, 20), 40 x 40.
    const QByteArray quad = dib24(kQuad);
    // Map mode 8 is anisotropic, and a 400 x 200 window on a 200 x 100 viewport halves every
    // coordinate. StretchDIBits: destination (100, 40), source 2 x 2; the header is at offset 80
    // (8-byte head + 18 dwords) and 40 bytes long, with the bits right after at 120. The 80 x 80
    // destination becomes 40 x 40 at (50, 20), so each source pixel covers 20 x 20.
    const QByteArray emfBitmap = EmfBuilder()
                                     .rec(17, {8})
                                     .rec(9, {400, 200})
                                     .rec(11, {200, 100})
                                     .rec(81, {0, 0, 0, 0, 100, 40, 0, 0, 2, 2, 80, 40, 80 + 40, quad.size() - 40, 0,
                                               0x00CC0020, 80, 80},
                                          quad)
                                     .file(5292, 2646);
    const Case cases[] = {
        {"WMF rectangle", "rechteck.wmf", wmfRect, {200, 100},
         {{{90, 50}, red}, {{30, 50}, black}, {{10, 10}, white}, {{170, 50}, white}}},
        {"WMF line in twips", "linie.wmf", wmfLine, {417, 208},
         {{{200, 104}, blue}, {{200, 108}, blue}, {{200, 112}, white}, {{10, 104}, white}}},
        {"WMF bitmaps", "bild.wmf", wmfBitmap, {200, 100},
         {{{15, 15}, red}, {{45, 15}, green}, {{15, 45}, blue}, {{45, 45}, white}, {{100, 60}, red},
          {{101, 61}, white}, {{100, 61}, blue}, {{5, 5}, white}}},
        {"WMF without frame", "ohne.wmf", wmfPlain, {80, 50}, {{{40, 25}, green}, {{75, 45}, white}}},
        {"EMF shapes", "formen.emf", emfShapes, {200, 100},
         {{{40, 25}, red}, {{65, 25}, white}, {{150, 80}, blue}, {{150, 85}, white}, {{150, 20}, green},
          {{125, 45}, white}}},
        {"EMF bitmap through the window", "fenster.emf", emfBitmap, {200, 100},
         {{{55, 25}, red}, {{85, 25}, green}, {{55, 55}, blue}, {{85, 55}, white}, {{45, 15}, white}, {{95, 25}, white}}},
    };
    QTemporaryDir dir;
    // Each file must load as exactly one page of the expected size. Colours are compared as
    // #rrggbb names, so alpha does not matter.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        writeBytes(path, c.content);
        const auto pages = loadImages(path, false);
        ASSERT_EQ(pages.size(), 1u);
        const QImage& img = pages[0].image;
        ASSERT_EQ(img.size(), c.size);
        for (const Probe& p : c.probes)
            EXPECT_EQ(QColor(img.pixel(p.at)).name(), QColor(p.colour).name()) << "at " << p.at.x() << "," << p.at.y();
    }
}

TEST(Metafile, TextIsWrittenAtItsPlace)
{
    // "Jagd" 30 pixels high at (40, 30), red, in both kinds of file.
    QByteArray face = utf16(QStringLiteral("Arial"));
    // LOGFONTW holds a 32-character face name: 64 bytes, padded with zeros.
    face.resize(64, '\0');
    QByteArray logFont;
    // Height -30 asks for a character height of 30, followed by width, escapement, orientation 0
    // and weight 400; the 8 bytes after them are italic through pitch-and-family.
    for (int v : {-30, 0, 0, 0, 400})
        add32(logFont, v);
    logFont += QByteArray(8, '\0');
    logFont += face;
    QByteArray text;
    // EMRTEXT: reference point (40, 30), 4 characters, string offset 76, no options, then a
    // 16-byte clip rectangle and dx offset 0. The offset is 8-byte head + 7 dwords (bounds, mode,
    // scales) = 36, plus these 40 bytes = 76.
    add32(text, 40); add32(text, 30); add32(text, 4); add32(text, 76); add32(text, 0);
    text += QByteArray(16, '\0');
    add32(text, 0);
    text += utf16(QStringLiteral("Jagd"));
    const QByteArray emf = EmfBuilder()
                               .rec(82, {1}, logFont)
                               .rec(37, {1})
                               .rec(24, {0x0000FF})
                               .rec(84, {0, 0, 0, 0, 1, 0, 0}, text)
                               .file(5292, 2646);
    // The same font with 16-bit fields; the face "Arial" keeps its terminating zero.
    QByteArray wmfFont;
    for (int v : {-30, 0, 0, 0, 400})
        add16(wmfFont, v);
    wmfFont += QByteArray(8, '\0') + QByteArray("Arial", 6);
    // TextOut carries the count 4, the four characters, then y 30 and x 40 as little-endian words.
    const QByteArray wmf = WmfBuilder()
                               .rec(0x02FB, {}, wmfFont)
                               .rec(0x012D, {0})
                               .rec(0x0209, {0x00FF, 0})
                               .rec(0x0521, {4}, QByteArray("Jagd") + QByteArray("\x1e\0\x28\0", 4))
                               .placeable(0, 0, 200, 100, 96);
    QTemporaryDir dir;
    for (const auto& [file, content] : {std::pair("text.emf", emf), std::pair("text.wmf", wmf)}) {
        SCOPED_TRACE(file);
        const QString path = dir.filePath(QLatin1String(file));
        writeBytes(path, content);
        const QImage img = loadImages(path, false)[0].image;
        const QRect box = inkBox(img);
        ASSERT_FALSE(box.isEmpty());
        // The glyphs start near x 40 and within a line of about 30 pixels below y 30; the ranges
        // leave room for differences in font rendering.
        EXPECT_GE(box.left(), 38);
        EXPECT_LE(box.left(), 46);
        EXPECT_GE(box.top(), 29);
        EXPECT_LE(box.bottom(), 62);
        EXPECT_GT(box.width(), 40);
        EXPECT_LT(box.width(), 90);
        // Nothing may be drawn left of x 36, which would mean the text was placed wrongly.
        EXPECT_EQ(inked(img, QRect(0, 0, 36, 100)), 0);
        int reddish = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                reddish += qRed(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) < 60;
        EXPECT_GT(reddish, 30);
    }
}

TEST(Metafile, DamagedFilesAreRefused)
{
    struct Case {
        const char* name;
        const char* file;
        QByteArray content;
        const char* messagePart;
    };
    const QImage page = pattern(PixelFormat::TrueColour, 64, 48);
    const QByteArray goodWmf = encodeWmf(page), goodEmf = encodeEmf(page);
    // After the 22-byte placeable and 18-byte standard headers, the first record's 32-bit word
    // size starts at offset 40.
    QByteArray wmfLong = WmfBuilder().rec(0x041B, {1, 2, 3, 4}).placeable(0, 0, 10, 10, 96);
    qToLittleEndian<quint32>(0x7FFFFFFF, wmfLong.data() + 22 + 18); // the rectangle's length
    QByteArray wmfZero = WmfBuilder().rec(0x041B, {1, 2, 3, 4}).placeable(0, 0, 10, 10, 96);
    qToLittleEndian<quint32>(0, wmfZero.data() + 22 + 18);
    // A 20000 x 20000 bitmap (within the size limit) whose bits are missing.
    QByteArray bigDib;
    // The header claims 20000 x 20000 at 24 bits, about 1.2 GB of pixels, yet only the 40-byte
    // header follows.
    add32(bigDib, 40); add32(bigDib, 20000); add32(bigDib, 20000); add16(bigDib, 1); add16(bigDib, 24);
    bigDib += QByteArray(24, '\0');
    QByteArray badDepth = dib24(kQuad);
    // Offset 14 of BITMAPINFOHEADER is the bit count.
    qToLittleEndian<quint16>(7, badDepth.data() + 14);
    QByteArray emfBadSig = goodEmf;
    emfBadSig[40] = 'X';
    QByteArray emfOdd = goodEmf;
    // Subtracting 2 from the first record's byte size makes it no longer a multiple of four.
    qToLittleEndian<quint32>(qFromLittleEndian<quint32>(emfOdd.constData() + 108 + 4) - 2, emfOdd.data() + 108 + 4);
    QByteArray emfBitsOutside = goodEmf;
    // In StretchDIBits, offset 56 is offBitsSrc: the 8-byte head, 16 bytes of bounds and 8 dwords
    // before it.
    qToLittleEndian<quint32>(0x7FFFFFF0, emfBitsOutside.data() + 108 + 56); // offset of the bits
    QByteArray emfHuge = goodEmf;
    qToLittleEndian<qint32>(2000000000, emfHuge.data() + 32); // frame right, 20 km
    const Case cases[] = {
        {"WMF cut in half", "halb.wmf", goodWmf.left(goodWmf.size() / 2), "über das Dateiende"},
        {"WMF cut in a record head", "kopf.wmf", goodWmf.left(22 + 18 + 3), "abgeschnitten"},
        {"WMF header only half", "kurz.wmf", goodWmf.left(30), "Kopf ist abgeschnitten"},
        {"WMF record longer than the file", "lang.wmf", wmfLong, "über das Dateiende"},
        {"WMF record of length 0", "null.wmf", wmfZero, "ungültige Länge"},
        {"WMF polyline beyond its record", "punkte.wmf",
         WmfBuilder().rec(0x0325, {30000, 1, 2}).placeable(0, 0, 10, 10, 96), "kürzer als seine Angaben"},
        {"WMF polypolygon beyond its record", "vielecke.wmf",
         WmfBuilder().rec(0x0538, {2, 1, 60000, 0, 0}).placeable(0, 0, 10, 10, 96), "kürzer als seine Angaben"},
        {"WMF frame of 32767 inches", "riesig.wmf", WmfBuilder().placeable(0, 0, 32767, 32767, 1), "zu groß"},
        {"WMF empty frame", "leer.wmf", WmfBuilder().placeable(5, 5, 5, 9, 96), "Rahmen ist leer"},
        {"WMF bitmap without its bits", "bits.wmf",
         WmfBuilder().rec(0x0F43, {0x20, 0xCC, 0, 1, 1, 0, 0, 1, 1, 0, 0}, bigDib).placeable(0, 0, 10, 10, 96),
         "unvollständig"},
        {"WMF bitmap of 7 bits", "tiefe.wmf",
         WmfBuilder().rec(0x0F43, {0x20, 0xCC, 0, 2, 2, 0, 0, 2, 2, 0, 0}, badDepth).placeable(0, 0, 10, 10, 96),
         "7 Bit"},
        {"WMF without size", "ohne.wmf", WmfBuilder().rec(0x041B, {1, 2, 3, 4}).plain(), "keine Bildgröße"},
        {"text named .wmf", "text.wmf", QByteArray("kein Bild, nur Text hier drin"), "Kennung fehlt"},
        {"EMF without signature", "kennung.emf", emfBadSig, "Kennung fehlt"},
        {"EMF cut in half", "halb.emf", goodEmf.left(goodEmf.size() / 2), "über das Dateiende"},
        {"EMF record length not in words", "ungerade.emf", emfOdd, "ungültige Länge"},
        {"EMF bits outside the record", "aussen.emf", emfBitsOutside, "kürzer als seine Angaben"},
        {"EMF frame of 20 km", "riesig.emf", emfHuge, "zu groß"},
        {"EMF polypolygon counting more points than it has", "vielecke.emf",
         EmfBuilder().rec(8, {0, 0, 0, 0, 1, 2, 5, 0, 0, 1, 1}).file(2646, 2646), "mehr Punkte"},
        {"EMF polyline beyond its record", "punkte.emf",
         EmfBuilder().rec(4, {0, 0, 0, 0, 0x10000000, 1, 1}).file(2646, 2646), "kürzer als seine Angaben"},
        {"EMF text beyond its record", "text.emf",
         EmfBuilder().rec(84, {0, 0, 0, 0, 1, 0, 0, 5, 5, 100000, 76, 0, 0, 0, 0, 0, 0}).file(2646, 2646),
         "kürzer als seine Angaben"},
    };
    QTemporaryDir dir;
    // Each case is written under its own file name and must be refused, with the expected part of
    // the message passed along.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(dir.filePath(QString::fromUtf8(c.file)), c.content, c.messagePart);
    }
}
