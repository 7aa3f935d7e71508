/*
 * Maps file extensions to codecs and routes counting, loading and saving to them. buildFormats
 * builds the table once, cached by formats(). It drops rows that can neither read nor write and
 * appends, read only, the further formats Qt's reader lists apart from SVG. formatOf and
 * formatOrFail look a path's upper-cased suffix up in that table. imageCount, loadImages and
 * saveImage then switch on the codec, read or write whole files through files.cpp, and report 100
 * percent at the end. Errors are raised as German db::Error through fail.
 */
#include "imaging/formats.h"

#include "imaging/eps.h"
#include "imaging/files.h"
#include "imaging/metafile.h"
#include "imaging/pcx.h"
#include "imaging/tiff.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>
#include <memory>

#ifdef HM_HAVE_POPPLER
#include <poppler-qt6.h>
#endif

namespace imaging {

namespace {

// Asked at run time, so the table follows the Qt image plugins present where the program runs.
bool qtReads(const char* f) { return QImageReader::supportedImageFormats().contains(f); }
bool qtWrites(const char* f) { return QImageWriter::supportedImageFormats().contains(f); }

std::vector<Format> buildFormats()
{
    // PDF is always writable through QPdfWriter, but readable only when built with Poppler.
    const bool pdfRead =
#ifdef HM_HAVE_POPPLER
        true;
#else
        false;
#endif
    // Extensions are upper case because formatOf upper-cases the suffix before searching. The
    // order here is the order of the dialog filters. TGA and VST share Qt's tga reader and are
    // never written.
    std::vector<Format> f = {
        {{"TIF", "TIFF"}, "TIFF file", Codec::Tiff, {}, true, true},
        {{"JPG", "JPEG"}, "JPEG", Codec::Qt, "jpeg", qtReads("jpeg"), qtWrites("jpeg")},
        {{"PNG"}, "Portable Network Graphic", Codec::Qt, "png", true, true},
        {{"PCX", "PCC"}, "ZSoft PC Paintbrush", Codec::Pcx, {}, true, true},
        {{"DCX"}, "DCX file", Codec::Dcx, {}, true, true},
        {{"PDF"}, "PDF file", Codec::Pdf, {}, pdfRead, true},
        {{"TGA", "AFI"}, "Truevision Targa", Codec::Qt, "tga", qtReads("tga"), false},
        {{"VST"}, "Truevision Vista", Codec::Qt, "tga", qtReads("tga"), false},
        {{"PPM"}, "Portable Pixelmap", Codec::Qt, "ppm", true, true},
        {{"PGM"}, "Portable Greymap", Codec::Qt, "pgm", true, true},
        {{"PBM"}, "Portable Bitmap", Codec::Qt, "pbm", true, true},
        {{"EPS"}, "Encapsulated PostScript", Codec::Eps, {}, true, true},
        {{"BMP"}, "Bitmap file", Codec::Qt, "bmp", true, true},
        {{"ICO"}, "Windows icon", Codec::Qt, "ico", qtReads("ico"), qtWrites("ico")},
        {{"WMF"}, "Windows Metafile", Codec::Wmf, {}, true, true},
        {{"EMF"}, "Enhanced Windows Metafile", Codec::Emf, {}, true, true},
    };
    std::vector<Format> out;
    QSet<QString> known;
    // A row with neither direction is dropped, and its extensions do not enter KNOWN either; for
    // example, JPG disappears when Qt has neither a jpeg reader nor a jpeg writer.
    for (auto& x : f)
        if (x.canRead || x.canWrite) {
            for (const QString& e : x.extensions)
                known.insert(e);
            out.push_back(x);
        }
    // The other pictures Qt reads here (GIF, WEBP, XPM, ...), read only.
    for (const QByteArray& q : QImageReader::supportedImageFormats()) {
        // Qt's name "jpeg" becomes "JPEG", which the JPG row already lists, so it is skipped.
        // Inserting each new name stops two Qt names that upper-case alike from being listed
        // twice.
        const QString e = QString::fromLatin1(q).toUpper();
        if (known.contains(e) || e == QLatin1String("SVG") || e == QLatin1String("SVGZ"))
            continue;
        known.insert(e);
        // The raw Qt name Q is kept as qtFormat, so readQt asks Qt for exactly that plugin.
        out.push_back({{e}, e + QStringLiteral("-Datei"), Codec::Qt, q, true, false});
    }
    return out;
}

QString masks(const QString& ext)
{
    // For "TIF" this gives "*.tif *.TIF".
    return QStringLiteral("*.%1 *.%2").arg(ext.toLower(), ext);
}

// WRITE tests canWrite instead of canRead. TIFFONLY keeps only Codec::Tiff rows and leaves out the
// leading all-pictures entry. Each extension gets its own entry, so the TIF row yields two. The
// all-pictures entry collects every mask of the entries that follow.
QString filterFor(bool write, bool tiffOnly)
{
    QStringList entries, all;
    for (const Format& f : formats()) {
        if ((write ? !f.canWrite : !f.canRead) || (tiffOnly && f.codec != Codec::Tiff))
            continue;
        for (const QString& e : f.extensions) {
            entries << QStringLiteral("%1 (%2)").arg(f.description, masks(e));
            all << masks(e);
        }
    }
    if (!tiffOnly)
        entries.prepend(QStringLiteral("Alle Bilddateien (%1)").arg(all.join(QLatin1Char(' '))));
    return entries.join(QStringLiteral(";;"));
}

// The returned reference points into formats()' static vector, so it stays valid for the whole
// run. A path without a suffix and a path with an unknown or unsupported one get different
// messages.
const Format& formatOrFail(const QString& path, bool write)
{
    const Format* f = formatOf(path);
    if (!f || (write ? !f->canWrite : !f->canRead)) {
        const QString ext = QFileInfo(path).suffix();
        if (ext.isEmpty())
            fail(QStringLiteral("„%1“ hat keine Endung; das Bildformat ist unbekannt.").arg(path));
        fail(QStringLiteral("Das Format „.%1“ kann nicht %2 werden.")
                 .arg(ext, write ? QStringLiteral("geschrieben") : QStringLiteral("gelesen")));
    }
    return *f;
}

QImage readQt(const QByteArray& data, const Format& f, const QString& path)
{
    // Must run before the reader is created, or Qt's own allocation limit would refuse pages that
    // checkSize allows.
    initImageLimits();
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    QImageReader r(&buf, f.qtFormat);
    // The content decides when the extension lies (a PNG named .jpg still opens).
    r.setDecideFormatFromContent(true);
    // size() reads only the header, so an oversized picture is refused before Qt allocates it.
    // Depth 32 covers the widest kept format. When the header gives no size, this check is skipped
    // and Qt's allocation limit applies.
    const QSize s = r.size();
    if (s.isValid())
        checkSize(s.width(), s.height(), 32, path);
    QImage img;
    if (!r.read(&img) || img.isNull())
        fail(QStringLiteral("„%1“ ist keine lesbare Bilddatei (%2).").arg(path, r.errorString()));
    // Whatever Qt decoded (RGB888, Grayscale16, ...) is brought into one of the kept formats.
    return normalized(img);
}

#ifdef HM_HAVE_POPPLER
std::unique_ptr<Poppler::Document> openPdf(const QByteArray& data, const QString& path)
{
    auto doc = Poppler::Document::loadFromData(data);
    // A locked document counts as unreadable, with the same message as one Poppler cannot load.
    if (!doc || doc->isLocked())
        fail(QStringLiteral("„%1“ ist keine lesbare PDF-Datei.").arg(path));
    return doc;
}
#endif

std::vector<Page> readPdf(const QByteArray& data, const QString& path, bool all)
{
#ifdef HM_HAVE_POPPLER
    auto doc = openPdf(data, path);
    const int n = doc->numPages();
    if (n <= 0)
        fail(QStringLiteral("„%1“ enthält keine Seite.").arg(path));
    std::vector<Page> pages;
    qint64 bytes = 0;
    // With ALL false only page 1 is rendered.
    for (int i = 0; i < (all ? n : 1); ++i) {
        std::unique_ptr<Poppler::Page> p(doc->page(i));
        if (!p)
            fail(QStringLiteral("„%1“: Seite %2 ist nicht lesbar.").arg(path).arg(i + 1));
        const QSizeF pts = p->pageSizeF();
        // Page sizes are in points, 72 per inch. An A4 page of 595 x 842 pt at 150 dpi is checked
        // as 1240 x 1754 pixels before anything is rendered.
        checkSize(pixelsOf(pts.width() / 72 * kPdfDpi), pixelsOf(pts.height() / 72 * kPdfDpi), 32, path);
        Page page;
        page.image = normalized(p->renderToImage(kPdfDpi, kPdfDpi));
        if (page.image.isNull())
            fail(QStringLiteral("„%1“: Seite %2 ist nicht lesbar.").arg(path).arg(i + 1));
        // 150 / 0.0254 = 5905.5, rounded to 5906 dots per metre, so the page keeps the resolution
        // it was rendered at.
        page.image.setDotsPerMeterX(int(kPdfDpi / 0.0254 + 0.5));
        page.image.setDotsPerMeterY(int(kPdfDpi / 0.0254 + 0.5));
        // The running total makes the whole load fail once all pages together exceed
        // kMaxTotalBytes, instead of returning part of the document.
        bytes += page.image.sizeInBytes();
        if (bytes > kMaxTotalBytes)
            fail(QStringLiteral("„%1“: die Seiten passen nicht zusammen in den Speicher; es wurde nichts geladen.").arg(path));
        pages.push_back(std::move(page));
    }
    return pages;
#else
    (void)data; (void)all;
    // fail is [[noreturn]], so this branch needs no return value.
    fail(QStringLiteral("„%1“: PDF-Dateien können nicht gelesen werden.").arg(path));
#endif
}

// The page size follows the image's resolution: 2480 x 3508 pixels at 300 dpi becomes about 210 x
// 297 mm. The writer's resolution is the rounded horizontal dpi, so drawing the image at its pixel
// size fills the page when both resolutions agree.
QByteArray writePdf(const QImage& img)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    {
        QPdfWriter w(&buf);
        const double dx = dpiX(img), dy = dpiY(img);
        w.setResolution(int(dx + 0.5));
        w.setPageSize(QPageSize(QSizeF(img.width() / dx * 25.4, img.height() / dy * 25.4), QPageSize::Millimeter));
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&w);
        p.drawImage(QRect(QPoint(0, 0), img.size()), img);
    }
    return out;
}

QByteArray writeQt(const QImage& source, const Format& f, const QString& path)
{
    QImage img = source;
    // JPEG, PPM and BMP get an image without alpha: a picture with an alpha channel is converted
    // to RGB32 first.
    if (f.qtFormat == "jpeg" || f.qtFormat == "ppm" || f.qtFormat == "bmp")
        if (img.hasAlphaChannel())
            img = img.convertToFormat(QImage::Format_RGB32);
    // PBM takes one bit per pixel, thresholded rather than dithered; PGM takes 8-bit grey.
    if (f.qtFormat == "pbm" && img.format() != QImage::Format_Mono)
        img = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    if (f.qtFormat == "pgm" && img.format() != QImage::Format_Grayscale8)
        img = img.convertToFormat(QImage::Format_Grayscale8);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, f.qtFormat);
    if (!w.write(img))
        fail(QStringLiteral("„%1“ kann nicht geschrieben werden (%2).").arg(path, w.errorString()));
    return out;
}

} // namespace

// Built on the first call. A function-local static is initialised only once, even when called from
// several threads, so references and pointers into the table stay valid.
const std::vector<Format>& formats()
{
    static const std::vector<Format> f = buildFormats();
    return f;
}

const Format* formatOf(const QString& path)
{
    // Upper-casing lets "scan.tif", "scan.Tif" and "scan.TIF" all find the TIF row. Only the part
    // after the last dot counts, so "a.tar.tif" is TIF.
    const QString ext = QFileInfo(path).suffix().toUpper();
    if (ext.isEmpty())
        return nullptr;
    for (const Format& f : formats())
        if (f.extensions.contains(ext))
            return &f;
    return nullptr;
}

bool canRead(const QString& path)
{
    const Format* f = formatOf(path);
    return f && f->canRead;
}

bool canWrite(const QString& path)
{
    const Format* f = formatOf(path);
    return f && f->canWrite;
}

QString openFilter() { return filterFor(false, false); }
QString saveFilter() { return filterFor(true, false); }
QString tiffFilter() { return filterFor(true, true); }

// For DCX and PDF the count comes from the file's content, read through readWholeFile with its
// size and readability checks. Without Poppler, a PDF counts as one page.
int imageCount(const QString& path)
{
    const Format& f = formatOrFail(path, false);
    switch (f.codec) {
    case Codec::Tiff:
        return tiffPageCount(path);
    case Codec::Dcx:
        return dcxPageCount(readWholeFile(path), path);
    case Codec::Pdf: {
#ifdef HM_HAVE_POPPLER
        return openPdf(readWholeFile(path), path)->numPages();
#else
        return 1;
#endif
    }
    default:
        // Only the file checks run here. The picture is not decoded, so a single-image file that
        // cannot be decoded still counts as 1.
        readWholeFile(path); // exists and is readable
        return 1;
    }
}

std::vector<Page> loadImages(const QString& path, bool all, const Progress& progress)
{
    const Format& f = formatOrFail(path, false);
    std::vector<Page> pages;
    // TIFF returns before the whole-file read below, because readTiff takes the path rather than
    // the bytes.
    if (f.codec == Codec::Tiff) {
        // Only the directories and the pages shown are read, not the whole file.
        pages = readTiff(path, 0, all ? -1 : 1, progress);
        if (progress)
            progress(100);
        return pages;
    }
    const QByteArray data = readWholeFile(path);
    switch (f.codec) {
    // Never reached, since TIFF returned above; listed so the switch names every Codec.
    case Codec::Tiff:
        break;
    case Codec::Pcx:
        pages.push_back({decodePcx(data, path), {}});
        break;
    case Codec::Dcx:
        for (QImage& img : decodeDcx(data, path, 0, all ? -1 : 1))
            pages.push_back({std::move(img), {}});
        break;
    case Codec::Pdf:
        pages = readPdf(data, path, all);
        break;
    case Codec::Eps:
        pages.push_back({renderEps(data, path), {}});
        break;
    case Codec::Wmf:
        pages.push_back({decodeWmf(data, path), {}});
        break;
    case Codec::Emf:
        pages.push_back({decodeEmf(data, path), {}});
        break;
    case Codec::Qt:
        pages.push_back({readQt(data, f, path), {}});
        break;
    }
    if (progress)
        progress(100);
    return pages;
}

// The format is checked before the image, so an unsupported extension is reported even for an
// empty page. The encoded bytes are built fully in memory and written in one step, so an encoding
// error leaves PATH as it was.
void saveImage(const QString& path, const Page& page, const Progress& progress)
{
    const Format& f = formatOrFail(path, true);
    if (page.image.isNull())
        fail(QStringLiteral("Es gibt kein Bild zu speichern."));
    QByteArray out;
    switch (f.codec) {
    case Codec::Tiff:
        out = encodeTiff({page}, kSaveJpegQuality, progress);
        break;
    case Codec::Pcx:
        out = encodePcx(page.image);
        break;
    case Codec::Dcx:
        out = encodeDcx({page.image});
        break;
    case Codec::Pdf:
        out = writePdf(page.image);
        break;
    case Codec::Eps:
        out = encodeEps(page.image);
        break;
    case Codec::Wmf:
        out = encodeWmf(page.image);
        break;
    case Codec::Emf:
        out = encodeEmf(page.image);
        break;
    case Codec::Qt:
        out = writeQt(page.image, f, path);
        break;
    }
    writeWholeFile(path, out);
    if (progress)
        progress(100);
}

} // namespace imaging
