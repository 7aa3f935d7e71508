// Formats by extension: what the dialogs offer, round trips through every writable format,
// PCX and DCX against hand-made files, and annotations kept by TIFF only.
#include "support.h"

#include "db/types.h"
#include "imaging/formats.h"
#include "imaging/pcx.h"

#include <QTemporaryDir>

using namespace imaging;
using namespace imaging_test;

TEST(Formats, FiltersOfferWhatWorksInBothCases)
{
    // Both dialog filters are checked for the same entries.
    const QString open = openFilter(), save = saveFilter();
    // The entries the program words itself are German; the format names stay as registered.
    EXPECT_TRUE(open.startsWith(QStringLiteral("Alle Bilddateien (*.")));
    EXPECT_TRUE(save.startsWith(QStringLiteral("Alle Bilddateien (*.")));
    // The GIF entry is worded in German, with no English " file" wording for GIF left beside it.
    EXPECT_TRUE(open.contains(QLatin1String("GIF-Datei (*.gif *.GIF)"))) << open.toStdString();
    EXPECT_FALSE(open.contains(QLatin1String(" file (*.gif")));
    // Each entry lists its extension in lower and upper case, so the dialog finds files either
    // way; every one of these formats must be offered both for opening and for saving.
    for (const char* entry : {"JPEG (*.jpg *.JPG)", "TIFF file (*.tif *.TIF)", "TIFF file (*.tiff *.TIFF)",
                              "ZSoft PC Paintbrush (*.pcx *.PCX)", "DCX file (*.dcx *.DCX)", "Portable Bitmap (*.pbm *.PBM)",
                              "Bitmap file (*.bmp *.BMP)", "Windows icon (*.ico *.ICO)", "PDF file (*.pdf *.PDF)",
                              "Encapsulated PostScript (*.eps *.EPS)", "Windows Metafile (*.wmf *.WMF)",
                              "Enhanced Windows Metafile (*.emf *.EMF)"}) {
        SCOPED_TRACE(entry);
        EXPECT_TRUE(open.contains(QLatin1String(entry)));
        EXPECT_TRUE(save.contains(QLatin1String(entry)));
    }
    // Targa is offered for opening only.
    EXPECT_TRUE(open.contains(QLatin1String("Truevision Targa (*.tga *.TGA)")));
    EXPECT_FALSE(save.contains(QLatin1String("Targa")));
    // TIFF gets exactly two entries, one per extension.
    EXPECT_EQ(tiffFilter(), QStringLiteral("TIFF file (*.tif *.TIF);;TIFF file (*.tiff *.TIFF)"));
    // canRead goes by the extension in any case; a name without an extension is not readable.
    EXPECT_TRUE(canRead(QStringLiteral("/x/FOTO.JPG")));
    EXPECT_FALSE(canRead(QStringLiteral("/x/ohne")));
}

TEST(Formats, RoundTripThroughEveryWritableFormat)
{
    // exact is false only for JPEG, whose lossy coding changes pixels; back is the pixel format
    // the reader returns.
    struct Case {
        const char* file;
        PixelFormat format;
        bool exact;        // the same pixels come back
        PixelFormat back;  // pixel format read back
    };
    const Case cases[] = {
        {"a.png", PixelFormat::TrueColour, true, PixelFormat::TrueColour},
        {"a.bmp", PixelFormat::TrueColour, true, PixelFormat::TrueColour},
        {"a.ppm", PixelFormat::TrueColour, true, PixelFormat::TrueColour},
        {"a.pgm", PixelFormat::Gray256, true, PixelFormat::Gray256},
        {"a.pbm", PixelFormat::BlackWhite, true, PixelFormat::BlackWhite},
        {"a.jpg", PixelFormat::TrueColour, false, PixelFormat::TrueColour},
        {"a.ico", PixelFormat::TrueColour, true, PixelFormat::TrueColour},
        {"bw.pcx", PixelFormat::BlackWhite, true, PixelFormat::BlackWhite},
        {"c256.pcx", PixelFormat::Colour256, true, PixelFormat::Colour256},
        {"gray.pcx", PixelFormat::Gray256, true, PixelFormat::Gray256},
        {"rgb.pcx", PixelFormat::TrueColour, true, PixelFormat::TrueColour},
        {"rgb.dcx", PixelFormat::TrueColour, true, PixelFormat::TrueColour},
        {"Flurkarte Größe.tif", PixelFormat::Colour16, true, PixelFormat::Colour16},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The path is built from UTF-8, so the TIFF case's name, with a space and an umlaut,
        // reaches the writer and the reader intact.
        const QString path = dir.filePath(QString::fromUtf8(c.file));
        const QImage img = pattern(c.format, 64, 48);
        saveImage(path, Page{img, {}});
        // A single-page file must count as one page before it is loaded.
        ASSERT_EQ(imageCount(path), 1);
        const auto pages = loadImages(path, false);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].image.size(), img.size());
        EXPECT_EQ(pixelFormat(pages[0].image), c.back);
        // Pixels are compared only where the format keeps them exactly.
        if (c.exact)
            EXPECT_TRUE(samePixels(pages[0].image, img));
    }
}

TEST(Formats, PdfPagesRenderAndWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("karte.pdf"));
    saveImage(path, Page{pattern(PixelFormat::TrueColour, 300, 150), {}}); // 1 x 0.5 inch at 300 dpi
    ASSERT_EQ(imageCount(path), 1);
    const auto pages = loadImages(path, false);
    ASSERT_EQ(pages.size(), 1u);
    // The page is rendered at kPdfDpi, so one inch becomes kPdfDpi pixels wide and half an inch
    // half as high, within 2 pixels of rounding.
    EXPECT_NEAR(pages[0].image.width(), kPdfDpi, 2);
    EXPECT_NEAR(pages[0].image.height(), kPdfDpi / 2, 2);
}

TEST(Formats, HandMadePcxDecodes)
{
    // 4 x 2, 8 bits, one plane, runs across the line end are allowed.
    QByteArray pcx(128, '\0');
    // PCX header: byte 0 is the 0x0A marker, then version 5, run-length coding and 8 bits per
    // pixel. A maximum x of 3 and y of 1 give 4 x 2 pixels, in one plane of 4 bytes per line.
    pcx[0] = 0x0A; pcx[1] = 5; pcx[2] = 1; pcx[3] = 8;
    pcx[8] = 3; pcx[10] = 1; pcx[65] = 1; pcx[66] = 4;
    // A byte with its top two bits set starts a run: C3 repeats the next byte 3 times and C4
    // repeats it 4 times.
    pcx.append("\xC3\x01\x02", 3);        // 1 1 1 | 2
    pcx.append("\xC4\xC5", 2);            // 0xC5 0xC5 0xC5 0xC5 (a literal >= 0xC0 needs a run)
    // The 256-colour palette follows the data: the 0x0C marker, then 3 bytes per index, with index
    // i at 1 + 3 * i.
    QByteArray pal(769, '\0');
    pal[0] = 0x0C;
    pal[1 + 3] = char(255);               // index 1 red
    pal[1 + 6 + 1] = char(255);           // index 2 green
    pal[1 + 0xC5 * 3 + 2] = char(255);    // index 0xC5 blue
    pcx.append(pal);
    const QImage img = decodePcx(pcx, QStringLiteral("hand.pcx"));
    ASSERT_EQ(img.size(), QSize(4, 2));
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(3, 0), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(2, 1), qRgb(0, 0, 255));
}

TEST(Formats, DcxKeepsEveryPage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mappe.dcx"));
    // Three pages of different sizes and pixel formats, each compared with its own original.
    std::vector<QImage> pages{pattern(PixelFormat::BlackWhite, 30, 20), pattern(PixelFormat::TrueColour, 10, 40),
                              pattern(PixelFormat::Colour256, 17, 9)};
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(encodeDcx(pages));
    f.close();
    EXPECT_EQ(imageCount(path), 3);
    // true asks for every page; false gives only the first.
    const auto back = loadImages(path, true);
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(samePixels(back[i].image, pages[i]));
}

TEST(Formats, OnlyTiffKeepsAnnotations)
{
    QTemporaryDir dir;
    Annotations a;
    // One annotation of each kind; the Image kind carries its own picture, which is compared by
    // its pixels.
    a.push_back({Annotation::Kind::Note, QRect(1, 2, 30, 10), {}, QStringLiteral("Weg"), {}, 2, {}});
    a.push_back({Annotation::Kind::Line, {}, QLine(0, 0, 20, 20), {}, QColor(Qt::red), 4, {}});
    a.push_back({Annotation::Kind::Text, QRect(5, 5, 40, 12), {}, QStringLiteral("Hochsitz"), QColor(Qt::blue), 2, {}});
    a.push_back({Annotation::Kind::Image, QRect(3, 3, 8, 8), {}, {}, {}, 2, pattern(PixelFormat::TrueColour, 8, 8)});
    for (const char* name : {"n.tif", "n.png", "n.pcx"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        saveImage(path, Page{pattern(PixelFormat::TrueColour, 64, 48), a});
        const auto back = loadImages(path, false);
        // TIFF must return all four, with the line equal field for field and the image
        // annotation's pixels unchanged; PNG and PCX save the picture but come back with no
        // annotations.
        if (QString::fromLatin1(name).endsWith(QLatin1String(".tif"))) {
            ASSERT_EQ(back[0].annotations.size(), 4u);
            EXPECT_EQ(back[0].annotations[1], a[1]);
            EXPECT_TRUE(samePixels(back[0].annotations[3].image, a[3].image));
        } else {
            EXPECT_TRUE(back[0].annotations.empty());
        }
    }
}
