/*
 * Reads and writes ZSoft PCX pictures and packs several of them into a DCX file. Decoding
 * validates the 128-byte header in readHeader, then expands the run-length data one scan line at a
 * time, all planes of a line together, into a reused buffer. That buffer is then converted into
 * the row of a Mono, Indexed8 or RGB32 image, with the palette taken from the header or from the
 * file's tail. Encoding writes the same header layout and run-length codes plane by plane. A DCX
 * file is a tag followed by a zero-terminated table of page offsets, each page being a complete
 * PCX stream.
 */
#include "imaging/pcx.h"

#include <QtEndian>
#include <cstring>

namespace imaging {

namespace {

// Little-endian tag in the first four bytes of every DCX file; dcxPages checks it and encodeDcx
// writes it.
constexpr quint32 kDcxMagic = 987654321u;
// Capacity of the offset table: encodeDcx reserves this many entries plus a terminating zero, so a
// written table ends at byte 4100 and the first page starts there.
constexpr int kDcxMaxPages = 1023;

// Figures taken from the 128-byte header; width and height are already derived from the frame
// corners.
struct Header {
    int version, bpp, planes, bytesPerLine, width, height, hdpi, vdpi;
};

// Raises the error for NAME with the reason WHY and never returns, so callers need no code after
// it.
[[noreturn]] void bad(const QString& name, const QString& why)
{
    fail(QStringLiteral("„%1“ ist keine lesbare PCX-Datei: %2").arg(name, why));
}

quint16 le16(const uchar* p) { return qFromLittleEndian<quint16>(p); }

// Validates the header before anything is allocated; every failed check raises through bad.
Header readHeader(const QByteArray& data, const QString& name)
{
    if (data.size() < 128)
        bad(name, QStringLiteral("die Datei ist zu kurz."));
    const auto* h = reinterpret_cast<const uchar*>(data.constData());
    if (h[0] != 0x0A)
        bad(name, QStringLiteral("die Kennung fehlt."));
    if (h[2] != 1)
        bad(name, QStringLiteral("unbekannte Kodierung."));
    Header hd;
    hd.version = h[1];
    hd.bpp = h[3];
    // Frame corners, little-endian and inclusive: xmin 0 and xmax 639 give a width of 640.
    const int xmin = le16(h + 4), ymin = le16(h + 6), xmax = le16(h + 8), ymax = le16(h + 10);
    hd.hdpi = le16(h + 12);
    hd.vdpi = le16(h + 14);
    hd.planes = h[65];
    hd.bytesPerLine = le16(h + 66);
    if (xmax < xmin || ymax < ymin)
        bad(name, QStringLiteral("ungültige Bildgröße."));
    hd.width = xmax - xmin + 1;
    hd.height = ymax - ymin + 1;
    // Only the layouts the decoder converts pass: monochrome, 16 colours as four bit planes or
    // packed nibbles, 256 colours with a palette, and three 8-bit planes.
    const bool known = (hd.bpp == 1 && (hd.planes == 1 || hd.planes == 4)) || (hd.bpp == 4 && hd.planes == 1)
                    || (hd.bpp == 8 && (hd.planes == 1 || hd.planes == 3));
    if (!known)
        bad(name, QStringLiteral("%1 Bit in %2 Ebenen werden nicht unterstützt.").arg(hd.bpp).arg(hd.planes));
    // Each plane's line must hold WIDTH pixels: 100 pixels at 1 bit need at least 13 bytes, since
    // 100 bits round up from 12.5 bytes.
    if (qint64(hd.bytesPerLine) * 8 < qint64(hd.width) * hd.bpp)
        bad(name, QStringLiteral("die Zeilenlänge passt nicht zur Breite."));
    // Three 8-bit planes become RGB32, so the size check counts 32 bits per pixel; every other
    // layout is checked at 8.
    checkSize(hd.width, hd.height, hd.planes * hd.bpp > 8 ? 32 : 8, name);
    // Two bytes give at most 63 of the picture: a short file cannot make us allocate a page.
    if (qint64(hd.planes) * hd.bytesPerLine * hd.height > (qint64(data.size()) - 128) * 63 / 2 + 1)
        bad(name, QStringLiteral("die Bilddaten sind abgeschnitten."));
    // Reached only when the data after the header could expand to the whole image: with 1000 bytes
    // there, at most 31501 decoded bytes are allowed.
    return hd;
}

} // namespace

// Decodes one PCX stream; because the header is validated first, the line buffer and the image are
// sized from checked figures. Raises on truncated data or when the image cannot be allocated.
QImage decodePcx(const QByteArray& data, const QString& name)
{
    const Header hd = readHeader(data, name);
    const auto* base = reinterpret_cast<const uchar*>(data.constData());
    const auto* end = base + data.size();
    // One decoded line holds every plane back to back, each bytesPerLine long; the run-length
    // codes cover this whole span, not each plane apart.
    const int lineBytes = hd.planes * hd.bytesPerLine;
    std::vector<uchar> line(static_cast<size_t>(lineBytes));

    QImage img;
    // Monochrome gets a fixed black and white table and 24-bit goes to RGB32; all other layouts
    // store one palette index per byte.
    if (hd.bpp == 1 && hd.planes == 1) {
        img = QImage(hd.width, hd.height, QImage::Format_Mono);
        img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    } else if (hd.bpp == 8 && hd.planes == 3) {
        img = QImage(hd.width, hd.height, QImage::Format_RGB32);
    } else {
        img = QImage(hd.width, hd.height, QImage::Format_Indexed8);
    }
    if (img.isNull())
        bad(name, QStringLiteral("zu wenig Speicher."));

    // The 16-colour palette of the header.
    QList<QRgb> pal16;
    // Header bytes 16 to 63 hold 16 RGB triples; they are read for every picture but used only for
    // the 4-bit layouts.
    for (int i = 0; i < 16; ++i)
        pal16 << qRgb(base[16 + i * 3], base[17 + i * 3], base[18 + i * 3]);

    const uchar* p = base + 128;
    // A count byte may code a run longer than what is left of the line; the rest fills the start
    // of the next line. Example: a run of 10 with 4 bytes left writes 4 now and carries 6.
    int carry = 0;          // a run that goes on into the next line
    uchar carryValue = 0;
    for (int y = 0; y < hd.height; ++y) {
        int i = 0;
        // Padding bytes past the width are decoded too, so the stream stays in step for the next
        // line.
        while (i < lineBytes) {
            if (carry > 0) {
                const int n = std::min(carry, lineBytes - i);
                std::memset(line.data() + i, carryValue, size_t(n));
                i += n;
                carry -= n;
                continue;
            }
            if (p >= end)
                bad(name, QStringLiteral("die Bilddaten sind abgeschnitten."));
            const uchar b = *p++;
            // Top two bits set marks a count byte: its low six bits are the run length (0 to 63)
            // and the next byte the value; any other byte is one literal.
            if ((b & 0xC0) == 0xC0) {
                if (p >= end)
                    bad(name, QStringLiteral("die Bilddaten sind abgeschnitten."));
                carry = b & 0x3F;
                carryValue = *p++;
            } else {
                line[size_t(i++)] = b;
            }
        }
        uchar* dst = img.scanLine(y);
        if (hd.bpp == 1 && hd.planes == 1) {
            // The packed bits are copied as they are; a clear bit is index 0, black in the table
            // set above.
            std::memcpy(dst, line.data(), size_t((hd.width + 7) / 8));
        } else if (hd.bpp == 8 && hd.planes == 3) {
            auto* px = reinterpret_cast<QRgb*>(dst);
            const uchar* r = line.data();
            // The three planes are the red, green and blue bytes of the line, each starting at a
            // multiple of bytesPerLine.
            const uchar* g = r + hd.bytesPerLine;
            const uchar* b = g + hd.bytesPerLine;
            for (int x = 0; x < hd.width; ++x)
                px[x] = qRgb(r[x], g[x], b[x]);
        } else if (hd.bpp == 8) {
            std::memcpy(dst, line.data(), size_t(hd.width));
        } else if (hd.bpp == 4) {
            // Two pixels per byte, the high nibble first: byte 0x3A gives index 3, then 10.
            for (int x = 0; x < hd.width; ++x)
                dst[x] = (x & 1) ? (line[size_t(x / 2)] & 0x0F) : (line[size_t(x / 2)] >> 4);
        } else { // 1 bit in 4 planes: EGA
            // Each plane contributes one bit of the 4-bit index: a pixel set in planes 0 and 2
            // gets index 5.
            for (int x = 0; x < hd.width; ++x) {
                int v = 0;
                for (int pl = 0; pl < 4; ++pl)
                    if (line[size_t(pl * hd.bytesPerLine + x / 8)] & (0x80 >> (x & 7)))
                        v |= 1 << pl;
                dst[x] = uchar(v);
            }
        }
    }
    // 256-colour pictures take the 768-byte palette from the end of the file when the marker byte
    // sits just before it; without the marker the entries form a grey ramp.
    if (hd.bpp == 8 && hd.planes == 1) {
        // The 256-colour palette follows the image data after a 12.
        if (data.size() < 769 || base[data.size() - 769] != 0x0C) {
            QList<QRgb> gray;
            for (int i = 0; i < 256; ++i)
                gray << qRgb(i, i, i);
            img.setColorTable(gray);
        } else {
            const uchar* pal = end - 768;
            QList<QRgb> t;
            for (int i = 0; i < 256; ++i)
                t << qRgb(pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]);
            img.setColorTable(t);
        }
    } else if (img.format() == QImage::Format_Indexed8) {
        img.setColorTable(pal16);
    }
    // Resolutions outside 1 to 19999 are ignored; 300 dpi becomes 11811 dots per metre.
    if (hd.hdpi > 0 && hd.vdpi > 0 && hd.hdpi < 20000 && hd.vdpi < 20000) {
        img.setDotsPerMeterX(int(hd.hdpi / 0.0254 + 0.5));
        img.setDotsPerMeterY(int(hd.vdpi / 0.0254 + 0.5));
    }
    return img;
}

namespace {

// Appends the run-length codes of N bytes to OUT. Runs stop at 63, the largest count six bits
// hold; a lone byte with its top two bits set still goes out as a count of 1 (0xC5 becomes 0xC1
// 0xC5), since the reader would take it for a count.
void encodeLine(QByteArray& out, const uchar* line, int n)
{
    int i = 0;
    while (i < n) {
        const uchar v = line[i];
        int run = 1;
        while (i + run < n && line[i + run] == v && run < 63)
            ++run;
        if (run > 1 || (v & 0xC0) == 0xC0) {
            out.append(char(0xC0 | run));
            out.append(char(v));
        } else {
            out.append(char(v));
        }
        i += run;
    }
}

void put16(uchar* p, int v) { qToLittleEndian<quint16>(quint16(v), p); }

} // namespace

// Writes one PCX stream: Mono as 1 bit, indexed pictures as 8 bits with the palette at the end,
// colour as three 8-bit planes. The format returned by normalized decides the layout.
QByteArray encodePcx(const QImage& source)
{
    QImage img = normalized(source);
    // Grey pictures are written as 256 indexed colours whose table is the identity ramp, so the
    // reader gets the same shades back.
    if (img.format() == QImage::Format_Grayscale8) {
        img = img.convertToFormat(QImage::Format_Indexed8, [] {
            QList<QRgb> t;
            for (int i = 0; i < 256; ++i)
                t << qRgb(i, i, i);
            return t;
        }());
    }
    if (img.format() == QImage::Format_ARGB32)
        img = img.convertToFormat(QImage::Format_RGB32);
    // Mono keeps 1 bit per pixel and RGB32 is split into three planes; anything else is written as
    // 8-bit indices.
    int bpp = 8, planes = 1;
    if (img.format() == QImage::Format_Mono)
        bpp = 1;
    else if (img.format() == QImage::Format_RGB32)
        planes = 3;
    const int w = img.width(), h = img.height();
    int bytesPerLine = (w * bpp + 7) / 8;
    // The line length is rounded up to an even byte count: 101 pixels at 1 bit need 13 bytes and
    // get 14.
    bytesPerLine += bytesPerLine & 1;

    QByteArray out(128, '\0');
    auto* hd = reinterpret_cast<uchar*>(out.data());
    // Identifier and encoding flag, the two values readHeader insists on.
    hd[0] = 0x0A;
    hd[1] = 5;
    hd[2] = 1;
    hd[3] = uchar(bpp);
    // xmin and ymin stay 0 from the zero fill, so the reader's xmax - xmin + 1 gives back the
    // width.
    put16(hd + 8, w - 1);
    put16(hd + 10, h - 1);
    put16(hd + 12, int(dpiX(img) + 0.5));
    put16(hd + 14, int(dpiY(img) + 0.5));
    hd[65] = uchar(planes);
    put16(hd + 66, bytesPerLine);
    put16(hd + 68, 1);
    if (img.format() == QImage::Format_Mono) {
        // Index 0 black, 1 white, as readers expect; swap the bits when the table says otherwise.
        const QList<QRgb> t = img.colorTable();
        const bool zeroIsWhite = t.size() >= 2 && qGray(t[0]) > qGray(t[1]);
        if (zeroIsWhite) {
            img = img.copy();
            img.invertPixels();
        }
        // Header palette: entry 0 stays black from the zero fill, entry 1 is white.
        hd[16 + 3] = hd[16 + 4] = hd[16 + 5] = 255;
    }
    // Cleared for every row so padding bytes are written as zeros.
    std::vector<uchar> line(static_cast<size_t>(bytesPerLine * planes));
    for (int y = 0; y < h; ++y) {
        std::fill(line.begin(), line.end(), 0);
        const uchar* src = img.constScanLine(y);
        if (bpp == 1) {
            std::memcpy(line.data(), src, size_t((w + 7) / 8));
        } else if (planes == 3) {
            const auto* px = reinterpret_cast<const QRgb*>(src);
            for (int x = 0; x < w; ++x) {
                line[size_t(x)] = uchar(qRed(px[x]));
                line[size_t(bytesPerLine + x)] = uchar(qGreen(px[x]));
                line[size_t(2 * bytesPerLine + x)] = uchar(qBlue(px[x]));
            }
        } else {
            std::memcpy(line.data(), src, size_t(w));
        }
        // Runs never cross planes: encode plane by plane.
        for (int pl = 0; pl < planes; ++pl)
            encodeLine(out, line.data() + pl * bytesPerLine, bytesPerLine);
    }
    // The marker byte and 256 RGB triples form the tail decodePcx looks for; entries beyond the
    // image's own table are written black.
    if (bpp == 8 && planes == 1) {
        out.append(char(0x0C));
        const QList<QRgb> t = img.colorTable();
        for (int i = 0; i < 256; ++i) {
            const QRgb c = i < t.size() ? t[i] : qRgb(0, 0, 0);
            out.append(char(qRed(c)));
            out.append(char(qGreen(c)));
            out.append(char(qBlue(c)));
        }
    }
    return out;
}

namespace {

// Returns each page's offset and length. A page ends at the next higher offset or at the file end,
// so the table need not be sorted: offsets 4100 and 9000 in a 12000-byte file give lengths 4900
// and 3000.
std::vector<std::pair<qint64, qint64>> dcxPages(const QByteArray& data, const QString& name)
{
    if (data.size() < 8)
        fail(QStringLiteral("„%1“ ist keine lesbare DCX-Datei: die Datei ist zu kurz.").arg(name));
    const auto* p = reinterpret_cast<const uchar*>(data.constData());
    if (qFromLittleEndian<quint32>(p) != kDcxMagic)
        fail(QStringLiteral("„%1“ ist keine lesbare DCX-Datei: die Kennung fehlt.").arg(name));
    std::vector<qint64> offsets;
    for (int i = 0; i < kDcxMaxPages + 1; ++i) {
        const qint64 at = 4 + qint64(i) * 4;
        if (at + 4 > data.size())
            fail(QStringLiteral("„%1“ ist keine lesbare DCX-Datei: das Seitenverzeichnis ist abgeschnitten.").arg(name));
        const quint32 off = qFromLittleEndian<quint32>(p + at);
        if (off == 0)
            break;
        // Refused: an offset below 8, one at or past the file end, or a nonzero entry at index
        // 1023, which leaves no room for the terminating zero.
        if (i == kDcxMaxPages || off < 8 || off >= quint32(data.size()))
            fail(QStringLiteral("„%1“ ist keine lesbare DCX-Datei: das Seitenverzeichnis ist ungültig.").arg(name));
        offsets.push_back(off);
    }
    if (offsets.empty())
        fail(QStringLiteral("„%1“ ist keine lesbare DCX-Datei: sie enthält keine Seite.").arg(name));
    std::vector<std::pair<qint64, qint64>> pages;
    for (size_t i = 0; i < offsets.size(); ++i) {
        qint64 endAt = data.size();
        for (qint64 o : offsets)
            if (o > offsets[i] && o < endAt)
                endAt = o;
        pages.emplace_back(offsets[i], endAt - offsets[i]);
    }
    return pages;
}

} // namespace

int dcxPageCount(const QByteArray& data, const QString& name)
{
    return int(dcxPages(data, name).size());
}

std::vector<QImage> decodeDcx(const QByteArray& data, const QString& name, int first, int count)
{
    const auto pages = dcxPages(data, name);
    // COUNT -1 means up to the last page; a larger count is clipped to the pages there are.
    const int last = count < 0 ? int(pages.size()) - 1 : std::min(int(pages.size()) - 1, first + count - 1);
    std::vector<QImage> out;
    qint64 bytes = 0;
    // The memory check runs after each page, so a set too large fails before every page is
    // decoded.
    for (int i = first; i <= last; ++i) {
        out.push_back(decodePcx(data.mid(pages[size_t(i)].first, pages[size_t(i)].second),
                                QStringLiteral("%1, Seite %2").arg(name).arg(i + 1)));
        bytes += out.back().sizeInBytes();
        if (bytes > kMaxTotalBytes)
            fail(QStringLiteral("„%1“: die Seiten passen nicht zusammen in den Speicher; es wurde nichts geladen.").arg(name));
    }
    return out;
}

QByteArray encodeDcx(const std::vector<QImage>& pages)
{
    // Room for the tag and the full offset table; unused entries stay zero, and the first zero
    // ends the table for the reader.
    QByteArray out(4 + 4 * (kDcxMaxPages + 1), '\0');
    qToLittleEndian<quint32>(kDcxMagic, out.data());
    for (size_t i = 0; i < pages.size() && i < size_t(kDcxMaxPages); ++i) {
        // Each page's offset is the output size just before its PCX stream is appended; pages
        // beyond the 1023rd are not written.
        qToLittleEndian<quint32>(quint32(out.size()), out.data() + 4 + 4 * i);
        out.append(encodePcx(pages[i]));
    }
    return out;
}

} // namespace imaging
