/*
 * Rotates, resizes, crops, pastes into and draws on QImages, and hands back the caller's pixel
 * format. Most operations work the same way. plane() turns the source into a working image of one
 * byte per pixel (a grey value, a colour index, or 0/1 for unpacked mono) or of four bytes per
 * pixel. A templated loop then fills a blank destination of that format by nearest-pixel inverse
 * mapping. finish() restores the source's Mono or Indexed8 form, its colour table and its
 * resolution. Quarter turns of Mono images turn the packed bits directly and skip unpacking.
 * Progress callbacks get percentages and a final 100, and errors go through fail().
 */
#include "imaging/transform.h"

#include <QLocale>
#include <QPainter>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

// Mono images are worked on as one byte per pixel (the colour index) and packed again.
QImage unpackMono(const QImage& img)
{
    // Each output byte holds the bit of one pixel, 0 or 1. It is a colour index into the mono
    // table, not a grey level.
    QImage out = checkedImage(QImage(img.size(), QImage::Format_Grayscale8), img.size());
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        const uchar* s = img.constScanLine(y);
        uchar* d = out.scanLine(y);
        int x = 0;
        // Eight pixels per source byte, most significant bit first: byte 0xA0 gives
        // 1,0,1,0,0,0,0,0.
        for (; x + 8 <= w; x += 8) {
            const uchar b = s[x >> 3];
            d[x] = b >> 7; d[x + 1] = (b >> 6) & 1; d[x + 2] = (b >> 5) & 1; d[x + 3] = (b >> 4) & 1;
            d[x + 4] = (b >> 3) & 1; d[x + 5] = (b >> 2) & 1; d[x + 6] = (b >> 1) & 1; d[x + 7] = b & 1;
        }
        // Covers the pixels left over when the width is not a multiple of eight. For example, the
        // last two pixels of a 10-pixel row read bits 7 and 6 of byte 1.
        for (; x < w; ++x)
            d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return out;
}

QImage packMono(const QImage& plane, const QImage& like)
{
    // The colour table and dots per metre come from LIKE, so the packed indexes mean the same
    // colours as in the image they were unpacked from.
    QImage out = checkedImage(QImage(plane.size(), QImage::Format_Mono), plane.size());
    out.setColorTable(like.colorTable());
    out.setDotsPerMeterX(like.dotsPerMeterX());
    out.setDotsPerMeterY(like.dotsPerMeterY());
    const int w = plane.width();
    for (int y = 0; y < plane.height(); ++y) {
        const uchar* s = plane.constScanLine(y);
        uchar* d = out.scanLine(y);
        // Clearing the whole row first leaves unset pixels and the padding bits past the width at
        // zero. Only nonzero bytes set their bit.
        std::memset(d, 0, size_t(out.bytesPerLine()));
        for (int x = 0; x < w; ++x)
            if (s[x])
                d[x >> 3] |= uchar(0x80 >> (x & 7));
    }
    return out;
}

// The working form: 8 bits (grey, index or unpacked mono) or 32 bits per pixel.
QImage working(const QImage& src)
{
    const QImage img = normalized(src);
    return img.format() == QImage::Format_Mono ? unpackMono(img) : img;
}

// Back to the form of LIKE; RESULT has LIKE's working format.
QImage finish(QImage result, const QImage& like)
{
    // LIKE is normalized the same way working() did it, so its format tells which packing RESULT
    // needs.
    const QImage n = normalized(like);
    if (n.format() == QImage::Format_Mono)
        return packMono(result, n);
    if (n.format() == QImage::Format_Indexed8) {
        // The working image was Grayscale8-shaped data of indexes; give it the table back.
        QImage out = checkedImage(QImage(result.size(), QImage::Format_Indexed8), result.size());
        out.setColorTable(n.colorTable());
        for (int y = 0; y < result.height(); ++y)
            std::memcpy(out.scanLine(y), result.constScanLine(y), size_t(result.width()));
        result = out;
    }
    result.setDotsPerMeterX(n.dotsPerMeterX());
    result.setDotsPerMeterY(n.dotsPerMeterY());
    return result;
}

// Indexed8 is worked on as its raw indexes.
QImage asIndexPlane(const QImage& img)
{
    if (img.format() != QImage::Format_Indexed8)
        return img;
    // A Grayscale8 copy of the indexes lets the 8-bit loops move index bytes without any colour
    // lookup. finish() turns them back into Indexed8.
    QImage out = checkedImage(QImage(img.size(), QImage::Format_Grayscale8), img.size());
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(out.scanLine(y), img.constScanLine(y), size_t(img.width()));
    return out;
}

QImage plane(const QImage& src) { return asIndexPlane(working(src)); }

template <class T>
void rotateQuarterT(const QImage& s, QImage& d, int deg, const Progress& progress)
{
    const int W = s.width(), H = s.height();
    const int dw = d.width(), dh = d.height();
    // Row stride counted in pixels of T, so a source pixel is sb[sy * sbpl + sx]. Qt's 32-bit
    // aligned rows make bytesPerLine divisible by sizeof(T).
    const qsizetype sbpl = s.bytesPerLine() / qsizetype(sizeof(T));
    const T* sb = reinterpret_cast<const T*>(s.constBits());
    constexpr int tile = 64;
    int done = 0;
    // Each destination pixel pulls its source pixel. Working in 64x64 tiles keeps the column-wise
    // source reads of a quarter turn within the cache.
    for (int ty = 0; ty < dh; ty += tile) {
        for (int tx = 0; tx < dw; tx += tile) {
            const int yEnd = std::min(dh, ty + tile), xEnd = std::min(dw, tx + tile);
            for (int dy = ty; dy < yEnd; ++dy) {
                T* dl = reinterpret_cast<T*>(d.scanLine(dy));
                for (int dx = tx; dx < xEnd; ++dx) {
                    int sx, sy;
                    // For 90 degrees, destination (dx, dy) reads source (dy, H-1-dx). With W=4 and
                    // H=3, the 3x4 result's top-left pixel is the source's bottom-left (0, 2),
                    // which is a clockwise turn. 270 mirrors this, and 180 reverses both axes.
                    if (deg == 90) { sx = dy; sy = H - 1 - dx; }
                    else if (deg == 180) { sx = W - 1 - dx; sy = H - 1 - dy; }
                    else { sx = W - 1 - dy; sy = dx; }
                    dl[dx] = sb[qsizetype(sy) * sbpl + sx];
                }
            }
        }
        // Reported once per eight tile rows, as the share of destination rows begun.
        if (progress && ++done % 8 == 0)
            progress(int(qint64(ty) * 100 / dh));
    }
}

// Bit i of row r (most significant first) of the 8x8 block in X goes to bit r of row i.
inline quint64 transpose8(quint64 x)
{
    // Three exchange steps swap ever larger sub-blocks across the diagonal: single bits of 2x2
    // blocks (distance 7), then 2x2 blocks (14), then 4x4 blocks (28). Row 0 is the most
    // significant byte.
    quint64 t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

// Quarter turns of a packed 1-bit image, eight by eight pixels at a time: unpacking a
// 600-dpi page to a byte per pixel and back costs ten times the turn itself.
QImage rotateMonoQuarter(const QImage& s, int deg, const Progress& progress)
{
    const int W = s.width(), H = s.height();
    // Quarter turns swap width and height; 180 keeps them.
    QImage d = deg == 180 ? QImage(W, H, QImage::Format_Mono) : QImage(H, W, QImage::Format_Mono);
    if (d.isNull())
        fail(QStringLiteral("Zu wenig Speicher für ein Bild von %1 x %2 Pixeln.").arg(d.width()).arg(d.height()));
    d.setColorTable(s.colorTable());
    // Starts from zero bits everywhere, including the row padding bytes that neither path writes.
    d.fill(0);
    if (deg == 180) {
        // Built once: each byte value maps to its bit-reversed value, e.g. 0x01 to 0x80 and 0x03
        // to 0xC0.
        static const auto reversed = [] {
            std::array<uchar, 256> r{};
            for (int i = 0; i < 256; ++i)
                for (int b = 0; b < 8; ++b)
                    if (i & (1 << b))
                        r[size_t(i)] |= uchar(0x80 >> b);
            return r;
        }();
        // A reversed row starts with the SHIFT padding bits of the source's last byte, so every
        // byte is shifted left by SHIFT. Example W=10: nb=2 and shift=6. row[0] ends in pixels 9,8
        // and row[1] holds 7..0, so dl[0]=(row[0]<<6)|(row[1]>>2) gives pixels 9..2, and dl[1]
        // gets 1,0 followed by zeros.
        const int nb = (W + 7) / 8, shift = nb * 8 - W;
        // One extra zero byte keeps the last byte's row[b+1] read in bounds and brings in zeros.
        std::vector<uchar> row(size_t(nb) + 1, 0);
        for (int y = 0; y < H; ++y) {
            // Destination row y is source row H-1-y read back to front.
            const uchar* sl = s.constScanLine(H - 1 - y);
            for (int b = 0; b < nb; ++b)
                row[size_t(b)] = reversed[sl[nb - 1 - b]];
            uchar* dl = d.scanLine(y);
            for (int b = 0; b < nb; ++b)
                dl[b] = shift ? uchar((row[size_t(b)] << shift) | (row[size_t(b) + 1] >> (8 - shift))) : row[size_t(b)];
            if (progress && y % 512 == 0)
                progress(int(qint64(y) * 100 / H));
        }
        return d;
    }
    // Blocks of eight source rows by one source byte; a block becomes eight destination rows
    // by one destination byte.
    const int srcBytes = (W + 7) / 8, blocks = (H + 7) / 8;
    // Block BX fills destination byte BX of each destination row, which is destination columns
    // 8bx..8bx+7.
    for (int bx = 0; bx < blocks; ++bx) {
        const uchar* rows[8];
        for (int i = 0; i < 8; ++i) {
            // 90: block row i is source row H-1-8bx-i; 270: source row 8bx+i
            const int y = deg == 90 ? H - 1 - 8 * bx - i : 8 * bx + i;
            // Rows outside the image count as zero bits; these occur in the last block when H is
            // not a multiple of eight.
            rows[i] = (y >= 0 && y < H) ? s.constScanLine(y) : nullptr;
        }
        for (int cx = 0; cx < srcBytes; ++cx) {
            // The eight row bytes are packed with block row 0 in the top byte, the layout
            // transpose8 expects.
            quint64 x = 0;
            for (int i = 0; i < 8; ++i)
                x = (x << 8) | (rows[i] ? rows[i][cx] : 0);
            x = transpose8(x);
            // After the transpose, byte j from the top holds source column 8cx+j, one bit per
            // block row. For 90 it goes to destination row sx, for 270 to row W-1-sx. Columns at
            // or beyond W are source padding and are skipped.
            for (int j = 0; j < 8; ++j) {
                const int sx = 8 * cx + j;
                if (sx >= W)
                    break;
                const int dy = deg == 90 ? sx : W - 1 - sx;
                d.scanLine(dy)[bx] = uchar(x >> (56 - 8 * j));
            }
        }
        if (progress && bx % 64 == 0)
            progress(int(qint64(bx) * 100 / blocks));
    }
    // Bits past the width came from padding; keep them clear as Qt does.
    const int dw = d.width();
    // Example dw=10: the mask 0xFF00>>2 keeps the top two bits of byte 1.
    if (dw % 8)
        for (int y = 0; y < d.height(); ++y)
            d.scanLine(y)[dw / 8] &= uchar(0xFF00 >> (dw % 8));
    return d;
}

template <class T>
void rotateFreeT(const QImage& s, QImage& d, double rad, T white, const Progress& progress)
{
    const int W = s.width(), H = s.height(), dw = d.width(), dh = d.height();
    const double c = std::cos(rad), sn = std::sin(rad);
    const double scx = W / 2.0, scy = H / 2.0, dcx = dw / 2.0, dcy = dh / 2.0;
    const qsizetype sbpl = s.bytesPerLine() / qsizetype(sizeof(T));
    const T* sb = reinterpret_cast<const T*>(s.constBits());
    // 32.32 fixed point, restarted at each tile row so that the sum cannot drift; tiles keep
    // the diagonal reads of the source within the cache.
    constexpr double one = 4294967296.0;
    // cos and sin become 32.32 steps: one destination pixel to the right adds (c, -s) to the
    // source position.
    const qint64 cf = qint64(std::llround(c * one)), sf = qint64(std::llround(sn * one));
    constexpr int tile = 128;
    for (int ty = 0; ty < dh; ty += tile) {
        const int yEnd = std::min(dh, ty + tile);
        for (int tx = 0; tx < dw; tx += tile) {
            const int xEnd = std::min(dw, tx + tile);
            const double rx = tx + 0.5 - dcx;
            for (int dy = ty; dy < yEnd; ++dy) {
                T* dl = reinterpret_cast<T*>(d.scanLine(dy));
                // Inverse mapping of the pixel centre: source = R(-a) * (dest - dc) + sc.
                const double ry = dy + 0.5 - dcy;
                // Each row starts from freshly rounded doubles, so the error from adding cf and sf
                // builds up over at most 128 pixels.
                qint64 sx = qint64(std::llround((c * rx + sn * ry + scx) * one));
                qint64 sy = qint64(std::llround((-sn * rx + c * ry + scy) * one));
                for (int dx = tx; dx < xEnd; ++dx, sx += cf, sy -= sf) {
                    // The arithmetic shift floors, so a source x of -0.3 gives -1. The unsigned
                    // compares then reject negative and too-large coordinates in one test each,
                    // and those pixels get WHITE.
                    const qint64 ix = sx >> 32, iy = sy >> 32;
                    dl[dx] = (quint64(ix) < quint64(W) && quint64(iy) < quint64(H)) ? sb[iy * sbpl + ix] : white;
                }
            }
        }
        if (progress)
            progress(int(qint64(ty) * 100 / dh));
    }
}

template <class T>
void resizeT(const QImage& s, QImage& d, const Progress& progress)
{
    const int W = s.width(), H = s.height(), dw = d.width(), dh = d.height();
    // Nearest source column for each destination column is floor(x*W/dw), computed in 64 bits: W=3
    // and dw=5 give 0,0,1,1,2.
    std::vector<int> xs(static_cast<size_t>(dw));
    for (int x = 0; x < dw; ++x)
        xs[size_t(x)] = int(qint64(x) * W / dw);
    for (int y = 0; y < dh; ++y) {
        // The source row is chosen the same way for each destination row.
        const T* sl = reinterpret_cast<const T*>(s.constScanLine(int(qint64(y) * H / dh)));
        T* dl = reinterpret_cast<T*>(d.scanLine(y));
        for (int x = 0; x < dw; ++x)
            dl[x] = sl[xs[size_t(x)]];
        if (progress && y % 64 == 0)
            progress(int(qint64(y) * 100 / dh));
    }
}

QImage blankLike(const QImage& work, int w, int h)
{
    // Pixels are left unset; rotateQuarterT, rotateFreeT and resizeT each write every destination
    // pixel.
    QImage out(w, h, work.format());
    if (out.isNull())
        fail(QStringLiteral("Zu wenig Speicher für ein Bild von %1 x %2 Pixeln.").arg(w).arg(h));
    return out;
}

// The index (or value) that shows white in IMG's pixel format; Indexed8 gets white added
// when its table has room.
quint32 whiteOf(QImage& img)
{
    switch (img.format()) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8: {
        QList<QRgb> t = img.colorTable();
        int best = 0;
        for (int i = 0; i < t.size(); ++i) {
            // Alpha is ignored, and the first pure white entry wins.
            if ((t[i] & 0xFFFFFF) == 0xFFFFFF)
                return quint32(i);
            if (qGray(t[i]) > qGray(t[best]))
                best = i;
        }
        // Without pure white, Indexed8 gets white appended when the table has fewer than 256
        // entries. Mono and full tables fall back to the entry with the highest qGray.
        if (img.format() == QImage::Format_Indexed8 && t.size() < 256) {
            t << qRgb(255, 255, 255);
            img.setColorTable(t);
            return quint32(t.size() - 1);
        }
        return quint32(best);
    }
    case QImage::Format_Grayscale8:
        return 255;
    default:
        // All bits set: opaque white in the 32-bit formats.
        return 0xFFFFFFFFu;
    }
}

void report(const Progress& p, int v)
{
    if (p)
        p(v);
}

// SOURCE in the pixel format of LIKE (nearest colours of its table), keeping LIKE's resolution.
QImage inFormatOf(const QImage& source, const QImage& like)
{
    QImage out;
    switch (like.format()) {
    case QImage::Format_Mono:
    case QImage::Format_Indexed8:
        // Mono and Indexed8 take LIKE's own table, with each pixel mapped to a table colour
        // without dither patterns.
        out = source.convertToFormat(like.format(), like.colorTable(), Qt::ThresholdDither);
        break;
    default:
        out = source.convertToFormat(like.format());
        break;
    }
    checkedImage(out, source.size());
    out.setDotsPerMeterX(like.dotsPerMeterX());
    out.setDotsPerMeterY(like.dotsPerMeterY());
    return out;
}

} // namespace

QImage rotateQuarter(const QImage& src, int degrees, const Progress& progress)
{
    // Any integer maps into 0..359: -90 gives 270, and 450 gives 90.
    degrees = ((degrees % 360) + 360) % 360;
    if (src.isNull() || degrees == 0)
        return src;
    if (degrees != 90 && degrees != 180 && degrees != 270)
        fail(QStringLiteral("Drehung um %1 Grad ist keine Vierteldrehung.").arg(degrees));
    // Mono is turned while packed, avoiding the byte-per-pixel round trip.
    if (const QImage n = normalized(src); n.format() == QImage::Format_Mono) {
        QImage out = rotateMonoQuarter(n, degrees, progress);
        // For 90 and 270 the horizontal and vertical resolutions trade places.
        out.setDotsPerMeterX(degrees == 180 ? n.dotsPerMeterX() : n.dotsPerMeterY());
        out.setDotsPerMeterY(degrees == 180 ? n.dotsPerMeterY() : n.dotsPerMeterX());
        report(progress, 100);
        return out;
    }
    const QImage s = plane(src);
    QImage d = degrees == 180 ? blankLike(s, s.width(), s.height()) : blankLike(s, s.height(), s.width());
    if (s.depth() == 8)
        rotateQuarterT<uchar>(s, d, degrees, progress);
    else
        rotateQuarterT<quint32>(s, d, degrees, progress);
    // finish() copies SRC's resolution unchanged, so for 90 and 270 it is swapped afterwards.
    QImage out = finish(std::move(d), src);
    if (degrees != 180) {
        out.setDotsPerMeterX(src.dotsPerMeterY());
        out.setDotsPerMeterY(src.dotsPerMeterX());
    }
    report(progress, 100);
    return out;
}

QImage rotate(const QImage& src, double degrees, const Progress& progress)
{
    if (!std::isfinite(degrees))
        fail(QStringLiteral("Der Winkel ist keine Zahl."));
    // fmod keeps the sign, so -30 becomes 330 below.
    double a = std::fmod(degrees, 360.0);
    if (a < 0)
        a += 360.0;
    // Angles within 1e-9 of a multiple of 90 take the exact path. 359.9999999999 rounds to 360,
    // which % 360 turns into 0, so SRC comes back as it is.
    if (std::fabs(a - std::round(a / 90) * 90) < 1e-9)
        return rotateQuarter(src, int(std::round(a / 90)) * 90 % 360, progress);
    if (src.isNull())
        return src;
    const double rad = a * M_PI / 180.0;
    // The output is the bounding box of the turned rectangle. 100x50 at 30 degrees gives
    // ceil(86.6+25)=112 by ceil(50+43.3)=94. The 1e-6 keeps a value like 112.0000000001 from
    // growing by a pixel.
    const double c = std::fabs(std::cos(rad)), s = std::fabs(std::sin(rad));
    const qint64 dw = qint64(std::ceil(src.width() * c + src.height() * s - 1e-6));
    const qint64 dh = qint64(std::ceil(src.width() * s + src.height() * c - 1e-6));
    checkSize(dw, dh, src.depth(), QStringLiteral("Drehen"));
    QImage target = normalized(src);
    if (target.format() == QImage::Format_Indexed8)
        target = checkedImage(target.copy(), target.size()); // whiteOf may add white to its table
    // White is looked up on TARGET before plane() unpacks or reinterprets it, so for Mono and
    // Indexed8 the value is an index.
    const quint32 white = whiteOf(target);
    const QImage sp = plane(target);
    QImage d = blankLike(sp, int(dw), int(dh));
    if (sp.depth() == 8)
        rotateFreeT<uchar>(sp, d, rad, uchar(white), progress);
    else
        rotateFreeT<quint32>(sp, d, rad, white, progress);
    // finish() takes TARGET, whose table may now hold the appended white.
    QImage out = finish(std::move(d), target);
    report(progress, 100);
    return out;
}

QImage resize(const QImage& src, int width, int height, const Progress& progress)
{
    // Sizes are checked even when SRC is null.
    checkSize(width, height, src.depth(), QStringLiteral("Größe ändern"));
    if (src.isNull())
        return src;
    const QImage s = plane(src);
    QImage d = blankLike(s, width, height);
    if (s.depth() == 8)
        resizeT<uchar>(s, d, progress);
    else
        resizeT<quint32>(s, d, progress);
    QImage out = finish(std::move(d), src);
    report(progress, 100);
    return out;
}

QImage crop(const QImage& img, const QRect& rect)
{
    // normalized() gives a rectangle with negative width or height a positive size before it is
    // clipped.
    const QRect r = rect.normalized() & img.rect();
    if (r.isEmpty())
        fail(QStringLiteral("Die Auswahl liegt nicht im Bild."));
    return checkedImage(img.copy(r), r.size());
}

QImage pasteInto(const QImage& img, const QImage& source, const QRect& rect)
{
    const QRect r = rect.normalized();
    if ((r & img.rect()).isEmpty() || source.isNull())
        fail(QStringLiteral("Die Auswahl liegt nicht im Bild."));
    const QImage n = normalized(img);
    // The pasted picture in the target's pixel format, then stretched.
    const QImage conv = inFormatOf(normalized(source), n);
    // Converting before resizing keeps the stretched pixels in the target's table. plane() then
    // makes the piece's bytes line up with BASE.
    const QImage piece = plane(resize(conv, r.width(), r.height()));
    QImage base = plane(n);
    // BASE gets its own pixel data before rows are written, so IMG's shared data stays unchanged.
    base.detach();
    checkedImage(base, n.size());
    const QRect clipped = r & n.rect();
    // One byte per pixel for the 8-bit working forms, four for 32-bit.
    const int bytes = base.depth() / 8;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        // Piece rows and columns are offset by how far RECT reaches past the image. With r at
        // x=-10 and width 30 in a 100-wide image, the clipped columns 0..19 are read from piece
        // columns 10..29.
        const uchar* s = piece.constScanLine(y - r.top()) + (clipped.left() - r.left()) * bytes;
        std::memcpy(base.scanLine(y) + clipped.left() * bytes, s, size_t(clipped.width() * bytes));
    }
    return finish(base, n);
}

QImage burnAnnotations(const QImage& img, const Annotations& annotations)
{
    if (annotations.empty() || img.isNull())
        return img;
    const QImage n = normalized(img);
    // Painted on an RGB32 copy; inFormatOf then maps the result back to N's format and table.
    QImage canvas = checkedImage(n.convertToFormat(QImage::Format_RGB32), n.size());
    {
        // The painter ends with this block, before the canvas is converted.
        QPainter p(&canvas);
        paintAnnotations(p, annotations);
    }
    return inFormatOf(canvas, n);
}

bool parseDecimal(const QString& text, double* value)
{
    QString t = text.trimmed();
    // At most one separator of either kind is allowed, so "1.234,5" is refused rather than read
    // with a thousands group.
    if (t.isEmpty() || t.count(QLatin1Char(',')) + t.count(QLatin1Char('.')) > 1)
        return false;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    // The C locale reads the point as the decimal mark whatever the user's locale.
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

} // namespace imaging
