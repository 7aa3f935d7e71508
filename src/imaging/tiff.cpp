/*
 * Reads and writes multi-page TIFF through libtiff, over files or byte arrays. Stream opens a
 * libtiff handle on a QBuffer or QFile through client callbacks, with a memory cap and silenced
 * messages, after registering the private tag that carries each page's annotations as JSON.
 * readPages selects directories and hands each to readDirectory, which reads one-sample pages as
 * stored, plain 8-bit colour strips as RGB32 or ARGB32, and everything else through libtiff's RGBA
 * interface. writeDirectory picks bits and compression from the image's format. Appending first
 * validates the directory chain in memory, and page counting tries a fast walk over the file
 * before asking libtiff.
 */
#include "imaging/tiff.h"

#include "imaging/files.h"
#include "db/types.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstdarg>
#include <new>
#include <cstring>
#include <memory>
#include <tiffio.h>
#include <type_traits>
#include <unistd.h>

namespace imaging {

namespace {

// ---- the private annotation tag, known to libtiff in every handle we open

TIFFExtendProc parentExtender = nullptr;

// Called by libtiff for each handle it opens: adds the annotation tag, whose 32-bit count is
// passed along with the value, then runs the extender installed before, so other extensions keep
// working.
void tagExtender(TIFF* tif)
{
    static const TIFFFieldInfo info[] = {
        {ttag_t(kAnnotationTag), TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1,
         const_cast<char*>("HegemarkAnnotations")},
    };
    TIFFMergeFieldInfo(tif, info, 1);
    if (parentExtender)
        parentExtender(tif);
}

void registerTag()
{
    // Installs the extender once per process, before the first handle; every Stream open calls
    // this first.
    static const bool once = [] {
        parentExtender = TIFFSetTagExtender(tagExtender);
        return true;
    }();
    (void)once;
}

// Colour and extra samples per pixel we read (CMYK with alpha and a spare channel fit).
constexpr int kMaxSamples = 8;

// ---- libtiff over a QBuffer or a file opened for reading, with its messages collected per handle

struct Handle {
    // The device libtiff reads and writes through the callbacks below.
    QIODevice* buffer = nullptr;
    // Set only for a byte array, so a seek past its end can enlarge it; null for files.
    QByteArray* grow = nullptr; // the bytes of a buffer being written
};

// QIODevice reports -1 on error, which libtiff takes as a failed read.
tmsize_t readProc(thandle_t h, void* buf, tmsize_t size)
{
    return tmsize_t(static_cast<Handle*>(h)->buffer->read(static_cast<char*>(buf), size));
}

tmsize_t writeProc(thandle_t h, void* buf, tmsize_t size)
{
    return tmsize_t(static_cast<Handle*>(h)->buffer->write(static_cast<const char*>(buf), size));
}

// Resolves WHENCE to an absolute position; a position before 0, or past the end of a read-only or
// file device, yields -1 as libtiff's failure value.
toff_t seekProc(thandle_t h, toff_t off, int whence)
{
    Handle* hd = static_cast<Handle*>(h);
    QIODevice* b = hd->buffer;
    qint64 pos = qint64(off);
    if (whence == SEEK_CUR)
        pos += b->pos();
    else if (whence == SEEK_END)
        pos += b->size();
    if (pos < 0)
        return toff_t(-1);
    if (pos > b->size()) {
        if (!(b->openMode() & QIODevice::WriteOnly) || !hd->grow)
            return toff_t(-1);
        // libtiff may seek past the end before it writes; fill the gap.
        hd->grow->resize(pos, '\0');
    }
    if (!b->seek(pos))
        return toff_t(-1);
    return toff_t(pos);
}

// Closing does nothing here: the Stream owns the device and closes it along with itself.
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return toff_t(static_cast<Handle*>(h)->buffer->size()); }
// Returning 0 tells libtiff the data cannot be mapped, so it reads through readProc.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// libtiff's own texts are English and name its internals; the user gets our German message
// of what failed, so both kinds are swallowed here rather than printed.
int messageHandler(TIFF*, void*, const char*, const char*, va_list)
{
    // Returning nonzero marks the message as handled, so libtiff does not pass it on to its global
    // handlers.
    return 1;
}

// Closes the handle with TIFFClose, which also flushes pending writes.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Owns a libtiff handle together with the QBuffer or file it works on; members are destroyed in
// reverse order, so the handle is closed before the buffer it writes into.
class Stream {
public:
    Stream(QByteArray* data, const char* mode, const QString& name) : name_(name)
    {
        buffer_.setBuffer(data);
        // Any mode but "r" (here "w" and "a") needs both reading and writing: appending reads the
        // existing directories first.
        const bool writing = mode[0] != 'r';
        buffer_.open(writing ? QIODevice::ReadWrite : QIODevice::ReadOnly);
        // Lets seekProc grow DATA when libtiff writes past its current end.
        handle_.grow = data;
        open(&buffer_, mode);
    }
    // Reads from FILE, opened for reading: libtiff reads only the directories and strips
    // it is asked for, not the whole file.
    Stream(QFile* file, const QString& name) : name_(name) { open(file, "r"); }
    TIFF* get() const { return tif_.get(); }
    // Closing flushes libtiff's buffered output into the byte array; writers call it before they
    // use the bytes.
    void close() { tif_.reset(); }
    [[noreturn]] void error(const QString& what) const
    {
        fail(QStringLiteral("„%1“: %2.").arg(name_, what));
    }

private:
    void open(QIODevice* device, const char* mode)
    {
        registerTag();
        handle_.buffer = device;
        // The name reaches libtiff only as the handle's label.
        const QString& name = name_;
        TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
        // Caps every single allocation libtiff makes for this handle at the image limit, so header
        // figures cannot request huge buffers.
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(kMaxImageBytes));
        TIFFOpenOptionsSetErrorHandlerExtR(opts, messageHandler, &handle_);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, messageHandler, &handle_);
        tif_.reset(TIFFClientOpenExt(QFile::encodeName(name).constData(), mode, &handle_, readProc, writeProc,
                                     seekProc, closeProc, sizeProc, mapProc, unmapProc, opts));
        TIFFOpenOptionsFree(opts);
        if (!tif_)
            fail(QStringLiteral("„%1“ ist keine lesbare TIFF-Datei.").arg(name));
    }

    QString name_;
    QBuffer buffer_;
    Handle handle_;
    TiffPtr tif_;
};

// N grey levels spread evenly over 0 to 255: N = 4 gives 0, 85, 170, 255, reversed when the
// minimum is white; N = 1 gives one black entry.
QList<QRgb> grayTable(int n, bool minIsWhite)
{
    QList<QRgb> t;
    for (int i = 0; i < n; ++i) {
        int v = n == 1 ? 0 : i * 255 / (n - 1);
        if (minIsWhite)
            v = 255 - v;
        t << qRgb(v, v, v);
    }
    return t;
}

// Takes the X resolution only when present, above 0 and at most 100000; Y falls back to X. Without
// a unit the values are ratios and nothing is set; 300 per inch gives 11811 dots per metre, 100
// per centimetre 10000.
void setResolution(TIFF* tif, QImage& img)
{
    float xr = 0, yr = 0;
    uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) || !(xr > 0) || xr > 100000)
        return;
    if (!TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr) || !(yr > 0) || yr > 100000)
        yr = xr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const double perMetre = unit == RESUNIT_CENTIMETER ? 100.0 : unit == RESUNIT_NONE ? 0.0 : 1.0 / 0.0254;
    if (perMetre == 0)
        return;
    img.setDotsPerMeterX(int(xr * perMetre + 0.5));
    img.setDotsPerMeterY(int(yr * perMetre + 0.5));
}

QString noMemory(uint32_t w, uint32_t h)
{
    return QStringLiteral("zu wenig Speicher für ein Bild von %1 x %2 Pixeln").arg(w).arg(h);
}

// Reads the current directory through libtiff's RGBA interface (tiles, planes, 16 bits,
// CMYK, YCbCr, ...) straight into the page: swapping the channels and dropping the alpha
// work in place, so a large page is never held twice.
QImage readRgba(Stream& s, uint32_t w, uint32_t h)
{
    char emsg[1024] = "";
    if (!TIFFRGBAImageOK(s.get(), emsg))
        s.error(QStringLiteral("diese Art TIFF-Bild wird nicht unterstützt"));
    QImage img(int(w), int(h), QImage::Format_ARGB32);
    if (img.isNull())
        s.error(noMemory(w, h));
    // The image's w x h 32-bit words are exactly the raster libtiff fills, rows from the top.
    if (!TIFFReadRGBAImageOriented(s.get(), w, h, reinterpret_cast<uint32_t*>(img.bits()), ORIENTATION_TOPLEFT, 0))
        s.error(QStringLiteral("die Bilddaten sind beschädigt"));
    // libtiff gives ABGR in host order; Qt wants ARGB.
    img.rgbSwap();
    // With extra samples the image stays ARGB32; without them its format is relabelled in place.
    uint16_t extra = 0;
    uint16_t* types = nullptr;
    TIFFGetFieldDefaulted(s.get(), TIFFTAG_EXTRASAMPLES, &extra, &types);
    // Without extra samples libtiff sets every alpha to 255, which is what RGB32 holds there.
    if (extra == 0 && !img.reinterpretAsFormat(QImage::Format_RGB32))
        s.error(QStringLiteral("die Bilddaten sind beschädigt"));
    return img;
}

// The colour map of a palette page of N entries. Colour maps are 16 bits per entry; some
// writers put 8-bit values there.
QList<QRgb> colourMap(Stream& s, int n)
{
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(s.get(), TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
        s.error(QStringLiteral("die Farbtabelle fehlt"));
    // One entry above 255 is enough to treat the map as 16-bit and take the high bytes (65535
    // gives 255); a map wholly within 0 to 255 is used as it stands.
    bool eight = true;
    for (int i = 0; i < n; ++i)
        if (r[i] > 255 || g[i] > 255 || b[i] > 255)
            eight = false;
    QList<QRgb> t;
    for (int i = 0; i < n; ++i)
        t << (eight ? qRgb(r[i], g[i], b[i]) : qRgb(r[i] >> 8, g[i] >> 8, b[i] >> 8));
    return t;
}

// A 1-bit palette of grey entries can be held as a Mono image with that table.
bool allGray(const QList<QRgb>& t)
{
    return std::all_of(t.begin(), t.end(), [](QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); });
}

// A buffer for one strip line or one tile; a file's figures must not end the program.
std::vector<uint8_t> blockBuffer(Stream& s, qint64 bytes)
{
    if (bytes <= 0 || bytes > kMaxImageBytes)
        s.error(QStringLiteral("die Aufteilung der Bilddaten ist ungültig"));
    try {
        // The 16 spare bytes leave room beyond the figure libtiff gave.
        return std::vector<uint8_t>(size_t(bytes) + 16);
    } catch (const std::bad_alloc&) {
        s.error(QStringLiteral("zu wenig Speicher für die Bilddaten"));
    }
}

// Reads the current directory into one image. Missing tags take libtiff's defaults, and a missing
// photometric tag is guessed from the sample count. Bits and samples are checked first, then the
// way of reading is chosen and the size checked at that way's depth before anything is allocated.
QImage readDirectory(Stream& s, const QString& name, const Progress& progress)
{
    TIFF* tif = s.get();
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG, compression = 1;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
        s.error(QStringLiteral("Breite oder Höhe fehlt"));
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    // Checked before anything is computed from them: a file may say 62720 bits in 39975 samples.
    if (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 16)
        s.error(QStringLiteral("Bilder mit %1 Bit je Farbwert werden nicht unterstützt (nur 1, 2, 4, 8 und 16 Bit)")
                    .arg(bps));
    if (spp < 1 || spp > kMaxSamples)
        s.error(QStringLiteral("Bilder mit %1 Werten je Bildpunkt werden nicht unterstützt (höchstens %2)")
                    .arg(spp).arg(kMaxSamples));

    const bool tiled = TIFFIsTiled(tif);
    const bool gray = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
    const bool minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    const bool palette = photometric == PHOTOMETRIC_PALETTE;
    // Pages of one sample per pixel are read as stored, from strips or tiles: bilevel ones
    // stay at one bit per pixel, grey and palette ones take one byte (a 600-dpi A0 drawing
    // would take 32 times as much as RGBA). The rest goes through libtiff's RGBA interface.
    enum class Way { Mono, Gray8, Gray16, Index, Rgb, Rgba, Other } way = Way::Other;
    QList<QRgb> table;
    // Palette pages need their colour map; a 1-bit map of greys becomes Mono.
    if (spp == 1 && palette && bps <= 8) {
        table = colourMap(s, 1 << bps);
        way = bps == 1 && allGray(table) ? Way::Mono : Way::Index;
    } else if (spp == 1 && gray) {
        if (bps == 1) {
            way = Way::Mono;
            table = grayTable(2, minIsWhite);
        } else if (bps == 16) {
            way = Way::Gray16;
        } else if (bps == 8 && !minIsWhite) {
            way = Way::Gray8;
        } else {
            // 8-bit grey with minimum white, and 2- or 4-bit grey, go to Indexed8 with a matching
            // grey table, since Grayscale8 holds only 8-bit minimum-black values as they are.
            way = Way::Index;
            table = grayTable(1 << bps, minIsWhite);
        }
    } else if (!tiled && planar == PLANARCONFIG_CONTIG && bps == 8 && (spp == 3 || spp == 4)
               && (photometric == PHOTOMETRIC_RGB
                   || (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG))) {
        // Once this pseudo tag is set, libtiff's JPEG codec converts YCbCr strips to RGB, so they
        // arrive as RGB bytes.
        if (photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        way = spp == 4 ? Way::Rgba : Way::Rgb;
    }
    // Depth for the size check: 1 bit for Mono, 32 for colour and the RGBA route, 8 for the rest.
    const int depth = way == Way::Mono ? 1 : way == Way::Rgb || way == Way::Rgba || way == Way::Other ? 32 : 8;
    checkSize(w, h, depth, name);
    if (way == Way::Other) {
        QImage img = readRgba(s, w, h);
        setResolution(tif, img);
        return img;
    }

    QImage img(int(w), int(h), way == Way::Mono ? QImage::Format_Mono
                               : way == Way::Index ? QImage::Format_Indexed8
                               : way == Way::Rgb ? QImage::Format_RGB32
                               : way == Way::Rgba ? QImage::Format_ARGB32 : QImage::Format_Grayscale8);
    if (img.isNull())
        s.error(noMemory(w, h));
    if (!table.isEmpty())
        img.setColorTable(table);

    // The pixels of one byte of 1, 2 or 4-bit samples, most significant first.
    const uint32_t perByte = bps < 8 ? 8u / bps : 1u;
    // For 1, 2 and 4-bit indices, a table from each byte value to its pixels: with 2 bits, 0xE4
    // gives 3, 2, 1, 0.
    std::array<std::array<uchar, 8>, 256> unpacked{};
    if (way == Way::Index && bps < 8)
        for (int b = 0; b < 256; ++b)
            for (uint32_t k = 0; k < perByte; ++k)
                unpacked[size_t(b)][k] = uchar((b >> (8 - bps * int(k + 1))) & ((1 << bps) - 1));
    // N pixels of packed samples at SRC into the page's row DST from pixel X0 on (for Mono a
    // multiple of 8: tiles are 16 pixels wide or more).
    auto put = [&](const uint8_t* src, uchar* dst, uint32_t x0, uint32_t n) {
        switch (way) {
        case Way::Mono:
            // Mono rows are copied as packed bytes; X0 is a multiple of 8 there, so it falls on a
            // byte.
            std::memcpy(dst + x0 / 8, src, (n + 7) / 8);
            break;
        case Way::Gray8:
            std::memcpy(dst + x0, src, n);
            break;
        case Way::Gray16: {
            // libtiff hands 16-bit samples over in host order.
            const uchar flip = minIsWhite ? 0xFF : 0;
            for (uint32_t x = 0; x < n; ++x) {
                uint16_t v;
                std::memcpy(&v, src + 2 * size_t(x), 2);
                // The high byte of each sample, inverted when the minimum is white.
                dst[x0 + x] = uchar(v >> 8) ^ flip;
            }
            break;
        }
        case Way::Index: {
            if (bps == 8) {
                std::memcpy(dst + x0, src, n);
                break;
            }
            // A byte at a time through the table; the last byte may hold fewer pixels.
            const uint32_t whole = n / perByte;
            uchar* d = dst + x0;
            // The width as a compile-time constant lets each memcpy copy a fixed 8, 4 or 2 bytes.
            auto copyAll = [&](auto width) {
                for (uint32_t i = 0; i < whole; ++i, d += width)
                    std::memcpy(d, unpacked[src[i]].data(), width);
            };
            if (perByte == 8)
                copyAll(std::integral_constant<size_t, 8>());
            else if (perByte == 4)
                copyAll(std::integral_constant<size_t, 4>());
            else
                copyAll(std::integral_constant<size_t, 2>());
            // Example: 4 bits with N = 5 copies two whole bytes, then one pixel of the third.
            if (const uint32_t rest = n - whole * perByte)
                std::memcpy(d, unpacked[src[whole]].data(), rest);
            break;
        }
        case Way::Rgb: {
            auto* px = reinterpret_cast<QRgb*>(dst);
            for (uint32_t x = 0; x < n; ++x, src += 3)
                px[x0 + x] = qRgb(src[0], src[1], src[2]);
            break;
        }
        case Way::Rgba: {
            auto* px = reinterpret_cast<QRgb*>(dst);
            for (uint32_t x = 0; x < n; ++x, src += 4)
                px[x0 + x] = qRgba(src[0], src[1], src[2], src[3]);
            break;
        }
        case Way::Other:
            break;
        }
    };
    // Samples per pixel count only for the colour ways; the others have one sample per pixel.
    const qint64 samples = way == Way::Rgb || way == Way::Rgba ? spp : 1;

    if (tiled) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        const qint64 tileRow = TIFFTileRowSize64(tif);
        // A tile row must start on a byte and hold the tile's width in bits, else put would take
        // the wrong bits.
        if (tw == 0 || th == 0 || qint64(tw) * bps % 8 != 0 || tileRow < (qint64(tw) * bps + 7) / 8)
            s.error(QStringLiteral("die Aufteilung der Bilddaten ist ungültig"));
        std::vector<uint8_t> tile = blockBuffer(s, qint64(TIFFTileSize64(tif)));
        // The buffer must hold TH rows of tileRow bytes, the span put reads from.
        if (qint64(tile.size()) - 16 < tileRow * th)
            s.error(QStringLiteral("die Aufteilung der Bilddaten ist ungültig"));
        for (uint32_t ty = 0; ty < h; ty += th) {
            // Tiles at the right and bottom edge are clipped to the image: a 100-pixel-wide page
            // in 64-pixel tiles takes 64, then 36 pixels.
            const uint32_t rows = std::min(th, h - ty);
            for (uint32_t tx = 0; tx < w; tx += tw) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0)
                    s.error(QStringLiteral("die Bilddaten sind beschädigt (Zeile %1)").arg(ty + 1));
                const uint32_t n = std::min(tw, w - tx);
                for (uint32_t r = 0; r < rows; ++r)
                    put(tile.data() + size_t(r) * size_t(tileRow), img.scanLine(int(ty + r)), tx, n);
            }
            // Progress is reported once per row of tiles.
            if (progress)
                progress(int(qint64(ty) * 100 / h));
        }
    } else {
        const qint64 lineSize = TIFFScanlineSize64(tif);
        // The scan line must cover W pixels of all samples: 100 RGB pixels at 8 bits need 300
        // bytes.
        if (lineSize < (qint64(w) * bps * samples + 7) / 8)
            s.error(QStringLiteral("die Zeilenlänge passt nicht zur Breite"));
        std::vector<uint8_t> line = blockBuffer(s, lineSize);
        // Progress goes out about 20 times per page.
        const int step = std::max<int>(1, int(h) / 20);
        for (uint32_t y = 0; y < h; ++y) {
            // Lines are read in order from 0, the order libtiff's scanline interface needs for
            // compressed strips.
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
                s.error(QStringLiteral("die Bilddaten sind beschädigt (Zeile %1)").arg(y + 1));
            put(line.data(), img.scanLine(int(y)), 0, w);
            if (progress && y % step == 0)
                progress(int(qint64(y) * 100 / h));
        }
    }
    setResolution(tif, img);
    return img;
}

Annotations readAnnotations(TIFF* tif, const QString& name, int pageNo)
{
    uint32_t count = 0;
    void* data = nullptr;
    // The tag comes as a 32-bit count and a pointer to data held by libtiff; absent or empty means
    // no annotations.
    if (!TIFFGetField(tif, ttag_t(kAnnotationTag), &count, &data) || !data || count == 0)
        return {};
    try {
        return annotationsFromJson(QByteArray(static_cast<const char*>(data), int(count)));
    } catch (const db::Error& e) {
        // Parse errors are raised again with the file name and page number in front.
        fail(QStringLiteral("„%1“, Seite %2: %3").arg(name).arg(pageNo).arg(e.message()));
    }
}

std::vector<Page> readPages(Stream& s, const QString& name, int first, int count, const Progress& progress)
{
    TIFF* tif = s.get();
    // The first page alone needs no walk over every directory: opening read its directory.
    const bool firstOnly = first == 0 && count == 1 && TIFFCurrentDirectory(tif) == 0;
    const int total = firstOnly ? 1 : TIFFNumberOfDirectories(tif);
    if (total <= 0)
        s.error(QStringLiteral("die Datei enthält kein Bild"));
    if (first < 0 || first >= total)
        s.error(QStringLiteral("Seite %1 gibt es nicht").arg(first + 1));
    // COUNT -1 means up to the last page; a larger count is clipped to the pages there are.
    const int last = count < 0 ? total - 1 : std::min(total - 1, first + count - 1);
    std::vector<Page> pages;
    qint64 bytes = 0;
    for (int i = first; i <= last; ++i) {
        if (!firstOnly && !TIFFSetDirectory(tif, tdir_t(i)))
            s.error(QStringLiteral("Seite %1 ist nicht lesbar").arg(i + 1));
        Progress sub;
        // Maps a page's 0 to 100 onto its share of the whole: with four pages, 50 percent of the
        // second gives 37.
        if (progress)
            sub = [&](int p) { progress(((i - first) * 100 + p) / (last - first + 1)); };
        Page page;
        page.image = readDirectory(s, name, sub);
        // A page is only handed on whole: a width of 0 would show as an empty page.
        if (page.image.isNull())
            s.error(QStringLiteral("Seite %1 konnte nicht gelesen werden").arg(i + 1));
        page.annotations = readAnnotations(tif, name, i + 1);
        bytes += page.image.sizeInBytes();
        // The limit covers all pages read so far together, so no partial set is returned.
        if (bytes > kMaxTotalBytes)
            fail(QStringLiteral("„%1“: die %2 Seiten passen nicht zusammen in den Speicher; es wurde nichts geladen.")
                     .arg(name).arg(last - first + 1));
        pages.push_back(std::move(page));
    }
    if (progress)
        progress(100);
    return pages;
}

// ---- writing

void writeDirectory(Stream& s, const Page& page, int quality, const Progress& progress)
{
    TIFF* tif = s.get();
    // normalized decides the format, and that format alone chooses bits and compression below.
    QImage img = normalized(page.image);
    if (img.isNull())
        s.error(QStringLiteral("es gibt kein Bild zu speichern"));
    const uint32_t w = uint32_t(img.width()), h = uint32_t(img.height());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "Hegemark");
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpiX(img)));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpiY(img)));
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(0));

    enum class Way { Mono, Gray8, Index4, Index8, Rgb } way;
    const PixelFormat pf = pixelFormat(img);
    if (img.format() == QImage::Format_Mono) {
        way = Way::Mono;
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        const QList<QRgb> t = img.colorTable();
        // Photometric follows the colour table, so the bits go out as they are stored: index 0
        // white means minimum white.
        const bool zeroIsWhite = t.size() >= 2 && qGray(t[0]) > qGray(t[1]);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, zeroIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
        // The whole bilevel page goes into one G4 strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    } else if (img.format() == QImage::Format_Grayscale8) {
        way = Way::Gray8;
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    } else if (img.format() == QImage::Format_Indexed8) {
        // Indexed pages that pixelFormat counts as 16 colours are written at 4 bits with a
        // 16-entry map; the rest at 8 bits with 256.
        const bool four = pf == PixelFormat::Colour16 || pf == PixelFormat::Gray16;
        way = four ? Way::Index4 : Way::Index8;
        const int n = four ? 16 : 256;
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, four ? 4 : 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        std::vector<uint16_t> r(static_cast<size_t>(n)), g(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        const QList<QRgb> t = img.colorTable();
        for (int i = 0; i < n; ++i) {
            const QRgb c = i < t.size() ? t[i] : qRgb(0, 0, 0);
            // TIFF maps hold 16 bits per entry; times 257 spreads 0 to 255 over 0 to 65535, and
            // colourMap takes the high byte back.
            r[size_t(i)] = uint16_t(qRed(c) * 257);
            g[size_t(i)] = uint16_t(qGreen(c) * 257);
            b[size_t(i)] = uint16_t(qBlue(c) * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    } else {
        way = Way::Rgb;
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        // Colour goes out as JPEG in YCbCr; with the RGB colour mode libtiff converts the RGB rows
        // itself, 64 rows per strip.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, quality);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    }
    const QByteArray json = annotationsToJson(page.annotations);
    // The tag is left out when the page has no annotations to store.
    if (!json.isEmpty())
        TIFFSetField(tif, ttag_t(kAnnotationTag), uint32_t(json.size()), json.constData());

    // Large enough for three bytes per pixel and for nibble packing.
    std::vector<uint8_t> line(size_t(w) * 4 + 16);
    const int step = std::max<int>(1, int(h) / 20);
    for (uint32_t y = 0; y < h; ++y) {
        const uchar* src = img.constScanLine(int(y));
        // Mono, grey and 8-bit indexed rows go out as Qt stores them.
        const void* out = src;
        switch (way) {
        case Way::Mono:
        case Way::Gray8:
        case Way::Index8:
            break;
        case Way::Index4:
            std::memset(line.data(), 0, (w + 1) / 2);
            // Two indices per byte, the first in the high nibble: 3 then 10 give 0x3A.
            for (uint32_t x = 0; x < w; ++x)
                line[x / 2] |= uint8_t((src[x] & 0x0F) << ((x & 1) ? 0 : 4));
            out = line.data();
            break;
        case Way::Rgb: {
            const auto* px = reinterpret_cast<const QRgb*>(src);
            uint8_t* p = line.data();
            for (uint32_t x = 0; x < w; ++x, p += 3) {
                p[0] = uint8_t(qRed(px[x]));
                p[1] = uint8_t(qGreen(px[x]));
                p[2] = uint8_t(qBlue(px[x]));
            }
            out = line.data();
            break;
        }
        }
        if (TIFFWriteScanline(tif, const_cast<void*>(out), y, 0) < 0)
            s.error(QStringLiteral("die Seite konnte nicht geschrieben werden"));
        if (progress && y % step == 0)
            progress(int(qint64(y) * 100 / h));
    }
    // Finishes this page and starts a new directory for the next one.
    if (!TIFFWriteDirectory(tif))
        s.error(QStringLiteral("die Seite konnte nicht geschrieben werden"));
}

// Short names of compression codes; both JPEG codes and both Deflate codes read alike, and unknown
// codes show their number.
QString compressionName(uint16_t c)
{
    switch (c) {
    case COMPRESSION_NONE: return QStringLiteral("None");
    case COMPRESSION_CCITTRLE: return QStringLiteral("CCITT RLE");
    case COMPRESSION_CCITTFAX3: return QStringLiteral("G3");
    case COMPRESSION_CCITTFAX4: return QStringLiteral("G4");
    case COMPRESSION_LZW: return QStringLiteral("LZW");
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG: return QStringLiteral("JPEG");
    case COMPRESSION_PACKBITS: return QStringLiteral("PackBits");
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return QStringLiteral("Deflate");
    default: return QStringLiteral("Code %1").arg(c);
    }
}

// Walks the chain of directories by hand: libtiff's append follows it without noticing a
// loop. Raises db::Error for a loop or an offset outside the file.
void checkDirectoryChain(const QByteArray& data, const QString& name)
{
    auto bad = [&](const QString& why) {
        fail(QStringLiteral("„%1“: das Seitenverzeichnis ist fehlerhaft (%2); es wurde nichts angehängt.").arg(name, why));
    };
    if (data.size() < 8)
        bad(QStringLiteral("zu kurz"));
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    const bool little = p[0] == 'I' && p[1] == 'I';
    if (!little && !(p[0] == 'M' && p[1] == 'M'))
        bad(QStringLiteral("keine Kennung"));
    // Readers of 16, 32 and 64-bit values in the file's byte order; callers check offsets against
    // the size before using them.
    auto u16 = [&](qint64 at) -> quint64 {
        return little ? quint64(p[at] | p[at + 1] << 8) : quint64(p[at] << 8 | p[at + 1]);
    };
    auto u32 = [&](qint64 at) -> quint64 {
        return little ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2));
    };
    auto u64 = [&](qint64 at) -> quint64 {
        return little ? (u32(at) | u32(at + 4) << 32) : (u32(at) << 32 | u32(at + 4));
    };
    // Version 43 is BigTIFF with 8-byte offsets and counts, 42 classic TIFF; a BigTIFF file
    // shorter than 16 bytes has no first offset, and the walk ends at once.
    const bool big = u16(2) == 43;
    if (!big && u16(2) != 42)
        bad(QStringLiteral("keine Kennung"));
    const qint64 size = data.size();
    quint64 off = big ? (size >= 16 ? u64(8) : 0) : u32(4);
    QSet<quint64> seen;
    while (off != 0) {
        if (seen.contains(off))
            bad(QStringLiteral("Schleife"));
        seen.insert(off);
        if (seen.size() > 65535)
            bad(QStringLiteral("zu viele Seiten"));
        // Classic: a 2-byte count, 12-byte entries and a 4-byte next offset. A directory at 8 with
        // 10 entries has its next offset at 130 and needs a file of at least 134 bytes.
        const qint64 countSize = big ? 8 : 2, entrySize = big ? 20 : 12, nextSize = big ? 8 : 4;
        if (off + quint64(countSize) > quint64(size))
            bad(QStringLiteral("Verweis außerhalb der Datei"));
        const quint64 n = big ? u64(qint64(off)) : u16(qint64(off));
        const quint64 nextAt = off + quint64(countSize) + n * quint64(entrySize);
        // The entry limit is checked together with the bounds, before the next offset is read.
        if (n > 65535 || nextAt + quint64(nextSize) > quint64(size))
            bad(QStringLiteral("Verweis außerhalb der Datei"));
        off = big ? u64(qint64(nextAt)) : u32(qint64(nextAt));
    }
}

// The pages of a classic TIFF file whose directory chain is plain; 0 for anything else
// (BigTIFF, an offset outside the file, a loop), which libtiff then counts with its own checks.
// A system call costs as much as copying tens of KB: where a directory lies close behind the
// one before (pages of scanned text are a few KB each), one read takes in the next directories
// together with the strips between them; far apart, each directory is read on its own.
int plainPageCount(QFile& file)
{
    // kNear is the distance to the previous directory within which a large read is used, kWindow
    // that read's size, kSmall the size of a lone directory read.
    constexpr qint64 kNear = 32 * 1024, kWindow = 256 * 1024, kSmall = 512;
    const int fd = file.handle();
    const qint64 size = file.size();
    uchar head[8];
    // pread reads at an offset without moving the file position, so the QFile can still be handed
    // to libtiff afterwards.
    if (fd < 0 || ::pread(fd, head, sizeof head, 0) != qint64(sizeof head))
        return 0;
    const bool little = head[0] == 'I' && head[1] == 'I';
    if (!little && !(head[0] == 'M' && head[1] == 'M'))
        return 0;
    auto u16 = [little](const uchar* p) { return little ? quint32(p[0] | p[1] << 8) : quint32(p[0] << 8 | p[1]); };
    auto u32 = [&](const uchar* p) { return little ? (u16(p) | u16(p + 2) << 16) : (u16(p) << 16 | u16(p + 2)); };
    if (u16(head + 2) != 42)
        return 0;

    uchar small[kSmall];
    std::unique_ptr<uchar[]> large;
    const uchar* window = nullptr; // the file's bytes [from, from + got)
    qint64 from = 0, got = 0;
    // Replaces the window with bytes from AT on, a large block when near the previous directory;
    // fails when fewer than the 2 count bytes arrive.
    auto readAt = [&](qint64 at, bool near) {
        uchar* to = small;
        qint64 want = kSmall;
        if (near) {
            if (!large)
                large.reset(new uchar[kWindow]);
            to = large.get();
            want = kWindow;
        }
        got = ::pread(fd, to, size_t(std::min(want, size - at)), at);
        from = at;
        window = to;
        return got >= 2;
    };

    QSet<quint32> seen;
    qint64 prior = -1;
    int pages = 0;
    for (quint32 off = u32(head + 4); off != 0; ++pages) {
        // Anything unusual leaves the count to libtiff: a directory outside the file, more than
        // 65535 pages, or a loop.
        if (qint64(off) + 2 > size || pages >= 65535 || seen.contains(off))
            return 0;
        seen.insert(off);
        // A new read only when the directory's count is not already in the window.
        if (qint64(off) < from || qint64(off) + 2 > from + got) {
            const bool near = prior >= 0 && qAbs(qint64(off) - prior) <= kNear;
            if (!readAt(off, near))
                return 0;
        }
        prior = off;
        // The next offset follows the directory's 12-byte entries; beyond the window it is read on
        // its own.
        const qint64 nextAt = qint64(off) + 2 + 12 * qint64(u16(window + (off - from)));
        if (nextAt + 4 > size)
            return 0;
        if (nextAt + 4 <= from + got) {
            off = u32(window + (nextAt - from));
        } else {
            uchar next[4];
            if (::pread(fd, next, sizeof next, nextAt) != qint64(sizeof next))
                return 0;
            off = u32(next);
        }
    }
    // A file whose first offset is 0 also gives 0, and thus goes to libtiff.
    return pages;
}

} // namespace

// Counts pages by the fast walk where it can, else by libtiff over the same opened file.
int tiffPageCount(const QString& path)
{
    QFile file;
    openForReading(path, file);
    if (const int n = plainPageCount(file); n > 0)
        return n;
    Stream s(&file, path);
    const int n = TIFFNumberOfDirectories(s.get());
    if (n <= 0)
        s.error(QStringLiteral("die Datei enthält kein Bild"));
    return n;
}

std::vector<Page> readTiff(const QByteArray& bytes, const QString& name, int first, int count,
                           const Progress& progress)
{
    // Stream takes a modifiable array, so a local QByteArray is handed in.
    QByteArray data = bytes;
    Stream s(&data, "r", name);
    return readPages(s, name, first, count, progress);
}

std::vector<Page> readTiff(const QString& path, int first, int count, const Progress& progress)
{
    QFile file;
    openForReading(path, file);
    Stream s(&file, path);
    return readPages(s, path, first, count, progress);
}

QByteArray encodeTiff(const std::vector<Page>& pages, int quality, const Progress& progress)
{
    QByteArray data;
    {
        // The stream lives in this block and is closed before the bytes are returned, so every
        // page is flushed into DATA.
        Stream s(&data, "w", QStringLiteral("TIFF"));
        for (size_t i = 0; i < pages.size(); ++i) {
            Progress sub;
            // Each page gets an equal share: with two pages, 50 percent of the second reports 75.
            if (progress)
                sub = [&](int p) { progress(int((qint64(i) * 100 + p) / qint64(pages.size()))); };
            writeDirectory(s, pages[i], quality, sub);
        }
        s.close();
    }
    if (progress)
        progress(100);
    return data;
}

QByteArray appendTiffPage(const QByteArray& bytes, const QString& name, const Page& page, int quality,
                          const Progress& progress)
{
    QByteArray data = bytes;
    {
        // Check the whole chain of pages first: "a" mode walks it, and a loop or a broken
        // directory must refuse the append, not write behind it.
        Stream check(&data, "r", name);
        // Opening reads the first directory and counting walks libtiff's chain, so a damaged file
        // fails before anything is written.
        const int n = TIFFNumberOfDirectories(check.get());
        if (n <= 0)
            check.error(QStringLiteral("die Datei enthält kein Bild"));
    }
    // The hand walk catches loops and offsets outside the data that the append would follow.
    checkDirectoryChain(data, name);
    {
        // Append mode writes the new directory behind the existing ones, into the same array.
        Stream s(&data, "a", name);
        writeDirectory(s, page, quality, progress);
        s.close();
    }
    if (progress)
        progress(100);
    return data;
}

void writeTiffFile(const QString& path, const std::vector<Page>& pages, int quality, const Progress& progress)
{
    writeWholeFile(path, encodeTiff(pages, quality, progress));
}

void appendTiffFile(const QString& path, const Page& page, int quality, const Progress& progress)
{
    // The file is read, extended in memory and written back whole.
    writeWholeFile(path, appendTiffPage(readWholeFile(path), path, page, quality, progress));
}

QStringList tiffCompressions(const QString& path)
{
    QFile file;
    openForReading(path, file);
    Stream s(&file, path);
    QStringList out;
    // One name per directory in file order; TIFFReadDirectory moves to the next and returns 0
    // after the last.
    do {
        uint16_t c = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(s.get(), TIFFTAG_COMPRESSION, &c);
        out << compressionName(c);
    } while (TIFFReadDirectory(s.get()));
    return out;
}

} // namespace imaging
