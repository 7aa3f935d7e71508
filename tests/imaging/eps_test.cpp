// Encapsulated PostScript: our files as Ghostscript sees them on its own, back through our
// reader at their depth, and files that must not open (or must not do anything).
#include "support.h"

#include "db/types.h"
#include "imaging/eps.h"
#include "imaging/formats.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

using namespace imaging;
using namespace imaging_test;

TEST(Eps, OwnFilesComeBackAtTheirDepth)
{
    // The pixel format written and the pixel format the reader gives back: 16 greys come back as
    // 256 greys, and 16 or 256 colours come back as true colour, each still with the same pixels.
    struct Case {
        PixelFormat format;
        PixelFormat back;
    };
    const Case cases[] = {
        {PixelFormat::BlackWhite, PixelFormat::BlackWhite}, {PixelFormat::Gray16, PixelFormat::Gray256},
        {PixelFormat::Gray256, PixelFormat::Gray256},       {PixelFormat::Colour16, PixelFormat::TrueColour},
        {PixelFormat::Colour256, PixelFormat::TrueColour},  {PixelFormat::TrueColour, PixelFormat::TrueColour},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        // Each format gets its own file named after the format, so a failure's trace names it.
        const QString path = dir.filePath(QStringLiteral("seite %1.eps").arg(pixelFormatName(c.format)));
        SCOPED_TRACE(path.toStdString());
        const QImage img = pattern(c.format, 75, 41); // 18 x 9.84 pt at 300 dpi
        saveImage(path, Page{img, {}});
        ASSERT_EQ(imageCount(path), 1);
        const auto pages = loadImages(path, false);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].image.size(), img.size());
        EXPECT_EQ(pixelFormat(pages[0].image), c.back);
        EXPECT_TRUE(samePixels(pages[0].image, img));
        // The resolution written into the EPS reads back as 300 dpi, to within half a dot.
        EXPECT_NEAR(dpiX(pages[0].image), 300, 0.5);
    }
}

TEST(Eps, GhostscriptOnItsOwnSeesThePage)
{
    // 75 x 50 pixels at 300 dpi are 18 x 12 points: Ghostscript cropping to the bounding box
    // at 300 dpi must give the very pixels.
    QTemporaryDir dir;
    for (PixelFormat f : {PixelFormat::BlackWhite, PixelFormat::Gray256, PixelFormat::Colour256, PixelFormat::TrueColour}) {
        SCOPED_TRACE(pixelFormatName(f).toStdString());
        const QImage img = pattern(f, 75, 50);
        const QByteArray eps = encodeEps(img);
        EXPECT_TRUE(eps.startsWith("%!PS-Adobe-3.0 EPSF-3.0\n"));
        EXPECT_TRUE(eps.contains("\n%%BoundingBox: 0 0 18 12\n"));
        EXPECT_TRUE(eps.contains("\n%%LanguageLevel: 2\n"));
        // Black and white is written with one bit per component, every other format with eight.
        EXPECT_TRUE(eps.contains(f == PixelFormat::BlackWhite ? "/BitsPerComponent 1 " : "/BitsPerComponent 8 "));
        EXPECT_TRUE(eps.endsWith("%%EOF\n"));
        // No line of the file may be longer than 255 bytes.
        for (const QByteArray& line : eps.split('\n'))
            EXPECT_LE(line.size(), 255);
        const QString in = dir.filePath(QStringLiteral("bild.eps")), out = dir.filePath(QStringLiteral("bild.png"));
        writeBytes(in, eps);
        // The previous format's PNG is removed first, so a failed Ghostscript run cannot pass on
        // an older picture.
        QFile::remove(out);
        // -dEPSCrop crops the page to the bounding box and -r300 renders at the file's resolution,
        // so the PNG comes out at the pattern's size; png16m writes 24-bit colour.
        tool(QStringLiteral("gs"), {QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
                                    QStringLiteral("-dQUIET"), QStringLiteral("-dEPSCrop"), QStringLiteral("-r300"),
                                    QStringLiteral("-sDEVICE=png16m"), QStringLiteral("-sOutputFile=") + out, in});
        const QImage seen(out);
        ASSERT_FALSE(seen.isNull());
        EXPECT_TRUE(samePixels(seen, img));
    }
}

TEST(Eps, DosHeaderLeadsToThePostScript)
{
    const QByteArray eps = encodeEps(pattern(PixelFormat::TrueColour, 30, 20));
    // A 30-byte DOS binary header: the marker, then the PostScript's offset (30, straight after
    // the header) and its length, all little-endian; the preview fields stay zero.
    QByteArray dos(30, '\0');
    qToLittleEndian<quint32>(0xC6D3D0C5u, dos.data());
    qToLittleEndian<quint32>(30, dos.data() + 4);
    qToLittleEndian<quint32>(quint32(eps.size()), dos.data() + 8);
    // Bytes 28 and 29, the header's checksum field, are set to FFFF.
    dos[28] = char(0xFF);
    dos[29] = char(0xFF);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dos.eps"));
    // The reader must stop at the stated PostScript length; the text behind it stands where a
    // preview would follow.
    writeBytes(path, dos + eps + QByteArray("TIFF preview would be here"));
    EXPECT_TRUE(samePixels(loadImages(path, false)[0].image, pattern(PixelFormat::TrueColour, 30, 20)));
}

TEST(Eps, BadFilesAreRefusedAndDoNothing)
{
    QTemporaryDir dir;
    // The marker file the hostile PostScript cases try to create; after each case it must not
    // exist.
    const QString marker = dir.filePath(QStringLiteral("geschrieben.txt"));
    const QByteArray head = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\n%%EndComments\n";
    QByteArray dosOutside(30, '\0');
    qToLittleEndian<quint32>(0xC6D3D0C5u, dosOutside.data());
    qToLittleEndian<quint32>(30, dosOutside.data() + 4);
    // A PostScript length of 999999 reaches far past the end of this 30-byte file.
    qToLittleEndian<quint32>(999999, dosOutside.data() + 8);
    struct Case {
        const char* name;
        const char* file;
        QByteArray content;
        const char* messagePart;
    };
    const Case cases[] = {
        {"text named .eps", "text.eps", "kein PostScript", "keine EPS-Datei"},
        {"no bounding box", "ohne.eps", "%!PS-Adobe-3.0 EPSF-3.0\nshowpage\n", "Bildgrenzen"},
        {"bounding box at the end", "ende.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n", "Bildgrenzen"},
        {"huge bounding box", "riesig.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 500000 500000\n", "zu groß"},
        {"PostScript error", "fehler.eps", head + "1 0 div\nshowpage\n", "Ghostscript"},
        {"writes a file", "schreibt.eps",
         head + "(" + QFile::encodeName(marker) + ") (w) file dup (x) writestring closefile\nshowpage\n", "Ghostscript"},
        {"runs a command", "befehl.eps",
         head + "(%pipe%touch " + QFile::encodeName(marker) + ") (w) file closefile\nshowpage\n", "Ghostscript"},
        {"DOS header pointing outside", "dos.eps", dosOutside, "außerhalb der Datei"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // expectRefused gets the path, the bytes and the part of the message the refusal must
        // contain.
        expectRefused(dir.filePath(QString::fromUtf8(c.file)), c.content, c.messagePart);
        EXPECT_FALSE(QFile::exists(marker));
        // The marker is removed after every case, so a marker left by one case cannot fail the
        // next.
        QFile::remove(marker);
    }
}

TEST(Eps, MissingGhostscriptIsNamed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bild.eps"));
    saveImage(path, Page{pattern(PixelFormat::Gray256, 20, 20), {}}); // writing needs no Ghostscript
    // Points the program at a path that does not exist, so starting Ghostscript fails.
    setGhostscriptProgram(dir.filePath(QStringLiteral("gibt-es-nicht/gs")));
    try {
        loadImages(path, false);
        ADD_FAILURE() << "loaded";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Ghostscript"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("nicht installiert"))) << e.message().toStdString();
    }
    // Setting the program back to "gs" lets later tests find Ghostscript, and the same file then
    // loads at its size.
    setGhostscriptProgram(QStringLiteral("gs"));
    EXPECT_EQ(loadImages(path, false)[0].image.size(), QSize(20, 20));
}
