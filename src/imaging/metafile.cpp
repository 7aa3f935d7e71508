/*
 * Reads and writes WMF and EMF metafiles. Reading plays their records onto a white RGB32 page with
 * QPainter; writing stores a page as a metafile holding a single bitmap record. Bytes gives
 * bounds-checked little-endian reads, and forEachRecord walks the records under a Framing. playWmf
 * and playEmf turn each record into calls on the shared Player, whose State holds the mapping, the
 * selected pen, brush and font, and the current position. decodeWmf and decodeEmf size the page
 * from the header and check it with checkSize before playing. Embedded bitmaps pass through
 * decodeDib, which wraps them as a BMP for Qt's reader; encodeWmf and encodeEmf use encodeDib for
 * the reverse.
 */
#include "imaging/metafile.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <cmath>
#include <vector>

namespace imaging {

namespace {

// ---------------------------------------------------------------- reading bytes

// A bounds-checked little-endian view of LEN bytes of DATA from AT; every read outside it
// raises the file's error instead of touching memory beyond.
class Bytes {
public:
    // D_ points into DATA, so DATA must outlive the view. AT is kept too, so mid can copy straight
    // from the original array. The constructor does not check AT and LEN itself; the ranges passed
    // in here are checked beforehand.
    Bytes(const QByteArray& data, qint64 at, qint64 len, const QString& name)
        : d_(reinterpret_cast<const uchar*>(data.constData()) + at), len_(len), name_(name), data_(&data), at_(at)
    {
    }
    qint64 size() const { return len_; }
    // Written as n <= len_ - off rather than off + n <= len_, so huge values from a file cannot
    // overflow. Offset 10 with n = 2^62 in a 20-byte view fails at the second test.
    bool has(qint64 off, qint64 n) const { return off >= 0 && n >= 0 && off <= len_ && n <= len_ - off; }
    void need(qint64 off, qint64 n) const
    {
        if (!has(off, n))
            fail(QStringLiteral("„%1“: ein Datensatz ist kürzer als seine Angaben; die Datei ist beschädigt.").arg(name_));
    }
    quint16 u16(qint64 off) const { need(off, 2); return qFromLittleEndian<quint16>(d_ + off); }
    // Signed reads reinterpret the unsigned value, so 0xFFFF gives -1.
    qint16 i16(qint64 off) const { return qint16(u16(off)); }
    quint32 u32(qint64 off) const { need(off, 4); return qFromLittleEndian<quint32>(d_ + off); }
    qint32 i32(qint64 off) const { return qint32(u32(off)); }
    QByteArray mid(qint64 off, qint64 n) const
    {
        need(off, n);
        return data_->mid(at_ + off, n);
    }
    QColor colour(qint64 off) const
    {
        const quint32 c = u32(off);
        // The lowest byte is red and the third is blue, so 0x000000FF is pure red; the top byte is
        // ignored.
        return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    }

private:
    const uchar* d_;
    qint64 len_;
    QString name_;
    const QByteArray* data_;
    qint64 at_;
};

[[noreturn]] void damaged(const QString& name, const QString& why)
{
    fail(QStringLiteral("„%1“ ist keine lesbare Metadatei: %2.").arg(name, why));
}

// ---------------------------------------------------------------- device-independent bitmaps

// Size of the header and colour table of a DIB starting at OFF of B.
qint64 dibHeaderLength(const Bytes& b, qint64 off, const QString& name)
{
    const quint32 hs = b.u32(off);
    // A 12-byte header has 3-byte colour entries: 8 bits per pixel gives 12 + 3 * 256 = 780 bytes.
    // Above 8 bits there is no table.
    if (hs == 12) {
        const int bits = b.u16(off + 10);
        return 12 + (bits <= 8 ? 3LL << bits : 0);
    }
    // Header sizes outside 40..1024 are refused.
    if (hs < 40 || hs > 1024)
        damaged(name, QStringLiteral("ein Bild hat einen unbekannten Kopf"));
    const int bits = b.u16(off + 14);
    const quint32 compression = b.u32(off + 16);
    const quint32 used = b.u32(off + 32);
    if (bits != 0 && bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        damaged(name, QStringLiteral("ein Bild hat %1 Bit je Pixel").arg(bits));
    // USED zero means the full table for the depth. A USED above 256 at up to 8 bits is cut back
    // to 2^bits, so 1 bit with used = 1000 gives 2 colours. For deeper pixels USED is taken as
    // given.
    qint64 colours = used ? qint64(used) : (bits <= 8 ? 1LL << bits : 0);
    if (colours > 256 && bits <= 8)
        colours = 1LL << bits;
    qint64 n = hs + colours * 4;
    // Only the 40-byte header adds these 12 or 16 bytes; nothing is added for longer headers.
    if (hs == 40 && (compression == 3 || compression == 6))
        n += compression == 3 ? 12 : 16; // the channel masks follow the short header
    return n;
}

// The DIB of HEADER (header and colour table) and BITS, read through Qt's BMP reader after
// its size was checked against our limits.
QImage decodeDib(const QByteArray& header, const QByteArray& bits, const QString& name)
{
    const Bytes h(header, 0, header.size(), name);
    qint64 w, hh;
    int depth;
    // The 12-byte header has unsigned 16-bit sizes. The longer one has signed 32-bit sizes, where
    // a negative height marks rows stored top-down, so the absolute value is the row count.
    if (h.u32(0) == 12) {
        w = h.u16(4);
        hh = h.u16(6);
        depth = h.u16(10);
    } else {
        w = h.i32(4);
        hh = std::abs(qint64(h.i32(8)));
        depth = h.u16(14);
    }
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        damaged(name, QStringLiteral("ein Bild hat %1 Bit je Pixel").arg(depth));
    // Checked at 32 bits whatever the depth, since normalized widens 16- and 24-bit pictures to
    // RGB32.
    checkSize(w, hh, 32, name);
    // The bits must be there before anything is allocated for them: uncompressed rows in
    // full, run-length data at most 255 pixels per byte.
    const quint32 compression = h.u32(0) == 12 ? 0 : h.u32(16);
    // Rows are padded to four bytes: 100 pixels at 24 bits give (2400 + 31) / 32 * 4 = 300 bytes,
    // so 100 rows need 30000 bytes of bits.
    const qint64 rowBytes = (w * depth + 31) / 32 * 4;
    // Compression 0, 3 and 6 need every row in full. For 1 and 2 the test allows at most 255
    // pixels per byte, so a 1000 x 1000 picture needs at least 3922 bytes. Any other compression
    // is refused.
    if ((compression == 0 || compression == 3 || compression == 6) ? rowBytes * hh > bits.size()
        : (compression == 1 || compression == 2) ? w * hh > bits.size() * 255
                                                 : true)
        damaged(name, QStringLiteral("ein Bild darin ist unvollständig oder unbekannt gepackt"));
    // A 14-byte BMP file header goes in front, so Qt's BMP reader accepts the DIB. It holds the
    // file size (capped at 32 bits), a reserved zero, and the offset of the bits, which is 14 plus
    // the header and colour table length.
    QByteArray bmp("BM", 2);
    bmp.resize(14);
    qToLittleEndian<quint32>(quint32(std::min<qint64>(14 + header.size() + bits.size(), 0xFFFFFFFFLL)), bmp.data() + 2);
    qToLittleEndian<quint32>(0, bmp.data() + 6);
    qToLittleEndian<quint32>(quint32(14 + header.size()), bmp.data() + 10);
    bmp += header;
    bmp += bits;
    initImageLimits();
    QBuffer buf(&bmp);
    buf.open(QIODevice::ReadOnly);
    QImageReader r(&buf, "bmp");
    QImage img;
    if (!r.read(&img) || img.isNull())
        damaged(name, QStringLiteral("ein Bild darin ist nicht lesbar"));
    return normalized(img);
}

// The DIB (header, colour table and bits) of IMG, as a BMP file holds it after its file header.
QByteArray encodeDib(const QImage& source)
{
    QImage img = source;
    if (img.hasAlphaChannel())
        img = img.convertToFormat(QImage::Format_RGB32);
    if (img.format() == QImage::Format_Grayscale8) {
        // An 8-bit DIB with a grey table, so grey pages stay 8-bit.
        QList<QRgb> t;
        for (int i = 0; i < 256; ++i)
            t << qRgb(i, i, i);
        // Converting with an exact 256-entry grey table maps each grey value to its own index.
        img = img.convertToFormat(QImage::Format_Indexed8, t);
    }
    QByteArray bmp;
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    QImageWriter wr(&buf, "bmp");
    if (!wr.write(img))
        fail(QStringLiteral("Das Bild kann nicht als Metadatei geschrieben werden (%1).").arg(wr.errorString()));
    // Qt writes a whole BMP file. Its first 14 bytes are the file header, which metafiles do not
    // store, so only the DIB after it is returned.
    return bmp.mid(14);
}

// ---------------------------------------------------------------- playing records

struct Obj {
    // One pen, brush, font or other object: all kinds share this struct, and the fields a kind
    // does not use keep their defaults. Free marks an empty slot in playWmf's table.
    enum Kind { Free, Pen, Brush, Font, Other } kind = Free;
    QColor colour;
    // For pens, 5 means no line and 0 to 6 pick a Qt pen style. For brushes, 0 is solid, 1 hollow,
    // 2 hatched, and any other value is drawn as a grey pattern.
    int style = 0;
    double width = 0;     // pen: logical units
    int hatch = 0;        // brush
    double height = 0;    // font: logical units, negative for the character height
    // 600 and above is drawn bold.
    int weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    int escapement = 0;   // tenths of a degree
    QString face;
};

// Everything saveDc copies and restoreDc brings back: the mapping, the selected objects, the text
// settings, the fill rule and the current position.
struct State {
    // Logical to device: window and viewport.
    QPointF wOrg, wExt, vOrg, vExt;
    bool wExtSet = false, vExtSet = false;
    // Mode 1, like any mode map() does not list, maps logical units straight to device units.
    int mapMode = 1;
    Obj pen, brush, font;
    QColor textColour = Qt::black;
    int textAlign = 0;
    Qt::FillRule fill = Qt::OddEvenFill;
    QPointF cur;
};

// Stock objects by index once the high bit is removed: 0 to 4 are solid brushes from white to
// black, 5 a hollow brush, 6 and 7 white and black pens, and 8 a pen that draws nothing. Every
// other index gives a font 12 units high.
Obj stockObject(quint32 n)
{
    Obj o;
    switch (n) {
    case 0: case 1: case 2: case 3: case 4:
        o.kind = Obj::Brush;
        o.colour = QColor(QList<QRgb>{qRgb(255, 255, 255), qRgb(192, 192, 192), qRgb(128, 128, 128), qRgb(64, 64, 64), qRgb(0, 0, 0)}[int(n)]);
        break;
    case 5:
        o.kind = Obj::Brush;
        o.style = 1;
        break;
    case 6: case 7:
        o.kind = Obj::Pen;
        o.colour = n == 6 ? Qt::white : Qt::black;
        break;
    case 8:
        o.kind = Obj::Pen;
        o.style = 5;
        break;
    default:
        o.kind = Obj::Font;
        o.height = -12;
        break;
    }
    return o;
}

// Draws the records of one metafile onto a white page.
class Player {
public:
    // The page is painted white before anything is drawn. The painter stays active until finish
    // ends it, so the image is complete only after finish. The player starts with the black stock
    // pen, the white stock brush and the default font.
    Player(QSize size, const QString& name) : img_(size, QImage::Format_RGB32), name_(name)
    {
        img_.fill(Qt::white);
        p_.begin(&img_);
        p_.setRenderHint(QPainter::TextAntialiasing);
        st_.pen = stockObject(7);
        st_.brush = stockObject(0);
        st_.font = stockObject(13);
    }
    QImage finish(double dpiX, double dpiY)
    {
        p_.end();
        // Dpi back to dots per metre: 96 dpi gives round(3779.5) = 3780.
        img_.setDotsPerMeterX(int(std::lround(dpiX / 0.0254)));
        img_.setDotsPerMeterY(int(std::lround(dpiY / 0.0254)));
        return img_;
    }

    // Device to image: the frame's origin and scale.
    QPointF devOrigin;
    // Set for EMF only: reference-device pixels to output pixels. This is 1 up to 1200 dpi, and
    // 300 / 2400 = 0.125 for a 2400-dpi device.
    double devScale = 1, devScaleY = 1;
    // WMF: the window maps onto the whole page (or onto FALLBACK when it was never set).
    bool windowToPage = false;
    QRectF fallbackWindow;

    // Public so that playWmf and playEmf can set the mapping and text state directly.
    State st_;
    std::vector<State> saved;
    // EMF objects by the handle the file gives; WMF keeps its own slot table in playWmf.
    QHash<quint32, Obj> objects;

    // In WMF mode the window is stretched over the whole page. A window at 0,0 of 2000 x 1000
    // units on a 1000 x 500 page maps logical 1000,500 to 500,250. A zero window side counts as 1,
    // so nothing is divided by zero.
    QPointF map(double x, double y) const
    {
        QPointF d;
        if (windowToPage) {
            const QRectF w = st_.wExtSet ? QRectF(st_.wOrg, QSizeF(st_.wExt.x(), st_.wExt.y())) : fallbackWindow;
            d = QPointF((x - w.x()) * img_.width() / (w.width() ? w.width() : 1),
                        (y - w.y()) * img_.height() / (w.height() ? w.height() : 1));
            return clamp(d);
        }
        // EMF path: the logical point minus the window origin, scaled by the map mode, plus the
        // viewport origin, then moved relative to the frame's origin and scaled into output
        // pixels.
        const double lx = x - st_.wOrg.x(), ly = y - st_.wOrg.y();
        switch (st_.mapMode) {
        case 2: case 3: case 4: case 5: case 6: {
            // Fixed units with y upwards: 0.1 mm, 0.01 mm, 0.01 in, 0.001 in, 1/1440 in.
            static const double perInch[] = {0, 0, 254, 2540, 100, 1000, 1440};
            // Map mode 2 at 96 dpi gives k = 96 / 254, so 254 logical units (one inch) become 96
            // device pixels. Y is negated because these modes count upwards.
            const double k = deviceDpi / perInch[st_.mapMode];
            d = QPointF(lx * k, -ly * k);
            break;
        }
        case 7: case 8:
            // Modes 7 and 8 scale by viewport extent over window extent, but only once both
            // extents are set and the window's are non-zero. Otherwise they fall back to one unit
            // per device pixel.
            if (st_.wExtSet && st_.vExtSet && st_.wExt.x() && st_.wExt.y()) {
                d = QPointF(lx * st_.vExt.x() / st_.wExt.x(), ly * st_.vExt.y() / st_.wExt.y());
                break;
            }
            [[fallthrough]];
        default:
            d = QPointF(lx, ly);
        }
        d += st_.vOrg;
        d -= devOrigin;
        return clamp(QPointF(d.x() * devScale, d.y() * devScaleY));
    }
    double deviceDpi = 96;
    // Length of LEN logical units on the page.
    double scale(double len) const
    {
        const QPointF a = map(0, 0), b = map(len, len);
        // The diagonal is divided by the square root of 2, so equal x and y scales give exactly
        // that factor, and a 2:1 mapping gives the root mean square of the two. The result is
        // capped at 1e5.
        return std::min(std::hypot(b.x() - a.x(), b.y() - a.y()) / std::sqrt(2.0), 1e5);
    }

    // Objects by handle; a file cannot make the table grow beyond what a real one uses.
    void keep(quint32 handle, const Obj& o)
    {
        // With 65536 entries present, only existing handles can be replaced; new ones are dropped.
        if (objects.size() < 65536 || objects.contains(handle))
            objects.insert(handle, o);
    }
    void select(const Obj& o)
    {
        if (o.kind == Obj::Pen)
            st_.pen = o;
        else if (o.kind == Obj::Brush)
            st_.brush = o;
        else if (o.kind == Obj::Font)
            st_.font = o;
    }
    void saveDc()
    {
        // Saves beyond 1000 levels are ignored.
        if (saved.size() < 1000)
            saved.push_back(st_);
    }
    void restoreDc(int rel)
    {
        // Negative: that many levels back; positive: the level of that number.
        qint64 to = rel < 0 ? qint64(saved.size()) + rel : rel - 1;
        if (to < 0 || to >= qint64(saved.size()))
            return;
        st_ = saved[size_t(to)];
        saved.resize(size_t(to));
    }

    void usePenAndBrush(bool fill)
    {
        const Obj& pe = st_.pen;
        if (pe.style == 5) {
            p_.setPen(Qt::NoPen);
        } else {
            QPen pen(pe.colour);
            const double w = scale(pe.width);
            // Widths of one pixel or less become cosmetic pens (width 0), which Qt draws one pixel
            // wide at any scale. Wider pens are capped at 4096.
            pen.setWidthF(w <= 1.0 ? 0.0 : std::min(w, 4096.0));
            static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                                  Qt::DashDotDotLine, Qt::NoPen, Qt::SolidLine};
            // Style 5 returned above; unknown styles draw solid.
            pen.setStyle(pe.style >= 0 && pe.style < 7 ? styles[pe.style] : Qt::SolidLine);
            p_.setPen(pen);
        }
        const Obj& br = st_.brush;
        // Lines and polylines pass FILL false, so they never fill even when a brush is selected.
        if (!fill || br.style == 1) {
            p_.setBrush(Qt::NoBrush);
        } else if (br.style == 2) {
            static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                     Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
            p_.setBrush(QBrush(br.colour, br.hatch >= 0 && br.hatch < 6 ? hatches[br.hatch] : Qt::SolidPattern));
        } else if (br.style == 0) {
            p_.setBrush(br.colour);
        } else {
            p_.setBrush(QBrush(Qt::black, Qt::Dense4Pattern)); // pattern brushes: a grey tone
        }
    }

    void moveTo(double x, double y) { st_.cur = QPointF(x, y); }
    void lineTo(double x, double y)
    {
        usePenAndBrush(false);
        // Draws from the current position and then moves it there, so consecutive LineTo records
        // join up.
        p_.drawLine(map(st_.cur.x(), st_.cur.y()), map(x, y));
        st_.cur = QPointF(x, y);
    }
    void polyline(const QPolygonF& logical)
    {
        usePenAndBrush(false);
        p_.drawPolyline(mapped(logical));
    }
    void polygons(const std::vector<QPolygonF>& logical)
    {
        usePenAndBrush(true);
        // All polygons go into one path, so the fill rule decides holes across them: under
        // odd-even fill, a square inside another square is a hole.
        QPainterPath path;
        path.setFillRule(st_.fill);
        for (const QPolygonF& poly : logical) {
            path.addPolygon(mapped(poly));
            path.closeSubpath();
        }
        p_.drawPath(path);
    }
    void rectangle(double l, double t, double r, double b, bool ellipse)
    {
        usePenAndBrush(true);
        // normalized lets the corners come in any order, which the y-up map modes produce.
        const QRectF rect = QRectF(map(l, t), map(r, b)).normalized();
        if (ellipse)
            p_.drawEllipse(rect);
        else
            p_.drawRect(rect);
    }
    void text(double x, double y, const QString& s)
    {
        if (s.isEmpty())
            return;
        if (st_.textAlign & 1) { // update the current position
            x = st_.cur.x();
            y = st_.cur.y();
        }
        const Obj& f = st_.font;
        const QString face = f.face.toLower();
        // The face name only picks one of three Liberation families by substring; every other face
        // is drawn sans.
        QFont font(face.contains(QLatin1String("courier")) || face.contains(QLatin1String("mono"))
                       ? QStringLiteral("Liberation Mono")
                   : face.contains(QLatin1String("times")) || face.contains(QLatin1String("serif")) || face.contains(QLatin1String("roman"))
                       ? QStringLiteral("Liberation Serif")
                       : QStringLiteral("Liberation Sans"));
        // A positive height includes the internal leading of the cell.
        const double px = std::clamp(scale(f.height < 0 ? -f.height : f.height * 0.85), 1.0, 2000.0);
        // A cell height of 20 units becomes 17 before scaling, while -20 is taken as 20. The pixel
        // size is clamped to 1..2000.
        font.setPixelSize(std::max(1, int(std::lround(px))));
        font.setBold(f.weight >= 600);
        font.setItalic(f.italic);
        font.setUnderline(f.underline);
        font.setStrikeOut(f.strikeOut);
        p_.setFont(font);
        p_.setPen(st_.textColour);
        const QFontMetricsF fm(font);
        const double w = fm.horizontalAdvance(s);
        double dx = 0, dy = fm.ascent();
        // With both alignment bits 2 and 4 the text is centred on the point, and with bit 2 alone
        // it ends there; otherwise it starts there. With bits 8 and 16 the point is on the
        // baseline, and with bit 8 alone it is at the bottom. Otherwise it is at the top, which is
        // why dy starts at the ascent.
        if ((st_.textAlign & 6) == 6)
            dx = -w / 2;
        else if (st_.textAlign & 2)
            dx = -w;
        if ((st_.textAlign & 24) == 24)
            dy = 0;
        else if (st_.textAlign & 8)
            dy = -fm.descent();
        // Translating to the anchor first makes the rotation turn around it. Escapement counts
        // counter-clockwise, while Qt's rotate turns clockwise on a y-down page, hence the minus
        // sign.
        p_.save();
        p_.translate(map(x, y));
        if (f.escapement)
            p_.rotate(-f.escapement / 10.0);
        p_.drawText(QPointF(dx, dy), s);
        p_.restore();
    }
    // IMG's SRC part onto the logical rectangle X, Y, W, H (or a device-pixel size when
    // DEVICESIZE), with the raster operation ROP.
    void bitmap(QImage img, QRectF src, double x, double y, double w, double h, quint32 rop, bool deviceSize = false)
    {
        // With DEVICESIZE, W and H are device pixels scaled only by the device scale. Otherwise
        // the far corner is mapped as well, so a mapping that flips gives a negative size.
        QRectF dest(map(x, y), deviceSize ? QSizeF(w * devScale, h * devScaleY) : [&] {
            const QPointF d = map(x + w, y + h) - map(x, y);
            return QSizeF(d.x(), d.y());
        }());
        // A negative size draws the picture mirrored: the image is mirrored and the source
        // rectangle reflected with it. On a 100-pixel-wide image, source 10..30 becomes 70..90.
        const bool flipX = dest.width() < 0, flipY = dest.height() < 0;
        if (flipX || flipY) {
            img = img.mirrored(flipX, flipY);
            if (flipX)
                src.moveLeft(img.width() - src.right());
            if (flipY)
                src.moveTop(img.height() - src.bottom());
            dest = dest.normalized();
        }
        // The source is clipped to the image, so a record naming pixels beyond the bitmap draws
        // only what exists.
        src = src.normalized() & QRectF(img.rect());
        if (src.isEmpty() || dest.isEmpty())
            return;
        // Three raster operations map to Qt's raster modes. Every other one, SRCCOPY included, is
        // drawn as plain source-over.
        const auto mode = rop == 0x008800C6 ? QPainter::RasterOp_SourceAndDestination
                        : rop == 0x00EE0086 ? QPainter::RasterOp_SourceOrDestination
                        : rop == 0x00660046 ? QPainter::RasterOp_SourceXorDestination
                                            : QPainter::CompositionMode_SourceOver;
        // Reduced pictures are smoothed; enlarged ones keep their pixels sharp.
        p_.setRenderHint(QPainter::SmoothPixmapTransform, dest.width() < src.width() || dest.height() < src.height());
        p_.setCompositionMode(mode);
        // The mode is reset right after, so later drawing is composed normally.
        p_.drawImage(dest, img.format() == QImage::Format_RGB32 ? img : img.convertToFormat(QImage::Format_RGB32), src);
        p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // Raster operations without a source: fill with the brush, black or white.
    void fillOp(double x, double y, double w, double h, quint32 rop)
    {
        const QRectF dest = QRectF(map(x, y), map(x + w, y + h)).normalized();
        // Only a solid brush fills with its colour; any other brush fills with transparent, which
        // source-over leaves unchanged. Raster operations not listed draw nothing.
        if (rop == 0x00F00021)
            p_.fillRect(dest, st_.brush.style == 0 ? st_.brush.colour : QColor(Qt::transparent));
        else if (rop == 0x00000042)
            p_.fillRect(dest, Qt::black);
        else if (rop == 0x00FF0062)
            p_.fillRect(dest, Qt::white);
    }

    const QString& name() const { return name_; }

private:
    static QPointF clamp(QPointF p)
    {
        // Keeps hostile coordinates within what the rasteriser handles.
        constexpr double lim = 1e6;
        return QPointF(std::clamp(p.x(), -lim, lim), std::clamp(p.y(), -lim, lim));
    }
    QPolygonF mapped(const QPolygonF& logical) const
    {
        QPolygonF out;
        out.reserve(logical.size());
        for (const QPointF& q : logical)
            out << map(q.x(), q.y());
        return out;
    }

    QImage img_;
    QPainter p_;
    QString name_;
};

// The source rectangle of a DIB's bits: Y counts from the bottom in a bottom-up DIB.
QRectF dibSource(const QByteArray& header, const QImage& img, double x, double y, double w, double h)
{
    // Only headers of 40 bytes or more carry a signed height. A negative height means the rows are
    // stored top-down, so Y needs no flip. For bottom-up data on a 100-row image, source y 10 with
    // height 20 becomes 70.
    const bool topDown = header.size() >= 12 && qFromLittleEndian<quint32>(header.constData()) >= 40
                         && qFromLittleEndian<qint32>(header.constData() + 8) < 0;
    return topDown ? QRectF(x, y, w, h) : QRectF(x, img.height() - y - h, w, h);
}

// ---------------------------------------------------------------- records

// How a kind of metafile frames its records.
struct Framing {
    qint64 head;                          // bytes of a record's kind and length
    qint64 params;                        // where the parameters' offsets count from
    quint32 end;                          // kind of the end-of-file record
    quint32 (*kind)(const Bytes& head);
    qint64 (*length)(const Bytes& head);  // bytes of the whole record
    bool (*validLength)(qint64 len);
};

// Length in 16-bit words, then the function; the parameters follow.
const Framing kWmfRecords{
    6, 6, 0x0000, [](const Bytes& h) { return quint32(h.u16(4)); },
    [](const Bytes& h) { return qint64(h.u32(0)) * 2; }, [](qint64 len) { return len >= 6; }};
// Type, then length in bytes, a multiple of four; offsets count from the record's start.
const Framing kEmfRecords{
    8, 0, 14, [](const Bytes& h) { return h.u32(0); }, [](const Bytes& h) { return qint64(h.u32(4)); },
    [](qint64 len) { return len >= 8 && len % 4 == 0; }};

// Hands PLAY every record of DATA from AT (its kind, parameters and length) up to the
// end-of-file record or the end of the data. A record cut short or longer than the rest of
// the file makes the file damaged.
template <typename Play>
void forEachRecord(const QByteArray& data, qint64 at, const Framing& f, const QString& name, Play&& play)
{
    // Data that ends exactly after a record stops the loop even without an end record; only a
    // partial record head fails.
    while (at < data.size()) {
        if (data.size() - at < f.head)
            damaged(name, QStringLiteral("der letzte Datensatz ist abgeschnitten"));
        const Bytes head(data, at, f.head, name);
        const quint32 kind = f.kind(head);
        const qint64 len = f.length(head);
        // WMF lengths count words, so a stored 3 is 6 bytes, the least that holds a kind and a
        // length. EMF needs at least 8 bytes and a multiple of 4.
        if (!f.validLength(len))
            damaged(name, QStringLiteral("ein Datensatz hat die ungültige Länge %1").arg(len));
        // Compared against the bytes that remain, so a length close to 2^33 cannot overflow at +
        // len.
        if (len > data.size() - at)
            damaged(name, QStringLiteral("ein Datensatz reicht über das Dateiende hinaus"));
        // The end record stops play before its parameters are read, and anything after it is
        // ignored.
        if (kind == f.end)
            return;
        // WMF parameters start after the 6-byte head. EMF offsets count from the record's start,
        // so EMF fields begin at offset 8, after the type and the size.
        const Bytes params(data, at + f.params, len - f.params, name);
        at += len;
        play(kind, params, len);
    }
}

// ---------------------------------------------------------------- WMF

void playWmf(const QByteArray& data, qint64 at, Player& pl, const QString& name)
{
    // WMF records carry no handles: each created object takes the lowest free slot, and
    // SelectObject and DeleteObject name slot indices. Deleting frees the slot for the next object
    // created.
    std::vector<Obj> table;
    auto create = [&](const Obj& o) {
        for (Obj& slot : table)
            if (slot.kind == Obj::Free) {
                slot = o;
                return;
            }
        // With 65535 slots and none free, new objects are dropped, and later indices no longer
        // match the file.
        if (table.size() < 65535)
            table.push_back(o);
    };
    forEachRecord(data, at, kWmfRecords, name, [&](quint32 fn, const Bytes& r, qint64 len) {
        auto points = [&](qint64 off, qint64 n) {
            // The whole array is checked first, so a count larger than the record fails before
            // memory is reserved.
            r.need(off, n * 4);
            QPolygonF poly;
            poly.reserve(n);
            for (qint64 i = 0; i < n; ++i)
                poly << QPointF(r.i16(off + 4 * i), r.i16(off + 4 * i + 2));
            return poly;
        };
        // The bits are the rest of the record after the header and colour table.
        auto dibAt = [&](qint64 off) {
            const qint64 hl = dibHeaderLength(r, off, name);
            r.need(off, hl);
            const QByteArray header = r.mid(off, hl);
            return std::pair(header, decodeDib(header, r.mid(off + hl, r.size() - off - hl), name));
        };
        switch (fn) {
        // WMF stores y before x, so offset 2 is x and offset 0 is y, here and in the drawing
        // records below.
        case 0x020B: pl.st_.wOrg = QPointF(r.i16(2), r.i16(0)); break;
        case 0x020C: pl.st_.wExt = QPointF(r.i16(2), r.i16(0)); pl.st_.wExtSet = true; break;
        case 0x020F: pl.st_.wOrg += QPointF(r.i16(2), r.i16(0)); break; // OffsetWindowOrg
        case 0x0209: pl.st_.textColour = r.colour(0); break;
        case 0x012E: pl.st_.textAlign = r.u16(0); break;
        case 0x0106: pl.st_.fill = r.u16(0) == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
        case 0x001E: pl.saveDc(); break;
        case 0x0127: pl.restoreDc(r.i16(0)); break;
        case 0x02FA: { // CreatePenIndirect
            Obj o;
            o.kind = Obj::Pen;
            // Only the low four bits are the line style. The width is in logical units and is
            // scaled when drawn.
            o.style = r.u16(0) & 0x0F;
            o.width = r.i16(2);
            o.colour = r.colour(6);
            create(o);
            break;
        }
        case 0x02FC: { // CreateBrushIndirect
            Obj o;
            o.kind = Obj::Brush;
            o.style = r.u16(0);
            o.colour = r.colour(2);
            o.hatch = r.u16(6);
            create(o);
            break;
        }
        case 0x02FB: { // CreateFontIndirect
            Obj o;
            o.kind = Obj::Font;
            o.height = r.i16(0);
            o.escapement = r.i16(4);
            o.weight = r.i16(8);
            // The flag bytes are optional: a record too short for one leaves that flag off.
            o.italic = r.has(10, 1) && r.mid(10, 1)[0];
            o.underline = r.has(11, 1) && r.mid(11, 1)[0];
            o.strikeOut = r.has(12, 1) && r.mid(12, 1)[0];
            // The face name is up to 32 Latin-1 bytes from offset 18, cut at the first NUL.
            if (r.size() > 18) {
                QByteArray face = r.mid(18, std::min<qint64>(32, r.size() - 18));
                o.face = QString::fromLatin1(face.left(face.indexOf('\0') < 0 ? face.size() : face.indexOf('\0')));
            }
            create(o);
            break;
        }
        // These objects still take a slot, so later slot indices stay in step with the file. The
        // brush kinds draw as a grey pattern (style 3).
        case 0x0142: case 0x01F9: case 0x00F7: case 0x06FF: { // objects we do not draw with
            Obj o;
            o.kind = fn == 0x0142 || fn == 0x01F9 ? Obj::Brush : Obj::Other;
            o.style = 3;
            create(o);
            break;
        }
        case 0x012D: { // SelectObject
            const quint16 i = r.u16(0);
            // An index with no slot is ignored.
            if (i < table.size())
                pl.select(table[i]);
            break;
        }
        case 0x01F0: { // DeleteObject
            const quint16 i = r.u16(0);
            if (i < table.size())
                table[i] = Obj{};
            break;
        }
        case 0x0214: pl.moveTo(r.i16(2), r.i16(0)); break;
        case 0x0213: pl.lineTo(r.i16(2), r.i16(0)); break;
        // The first word is the point count; the points follow.
        case 0x0325: pl.polyline(points(2, r.u16(0))); break;
        case 0x0324: pl.polygons({points(2, r.u16(0))}); break;
        case 0x0538: { // PolyPolygon
            // The counts of all polygons come first, then all their points in sequence. Each
            // polygon's points are checked by points as they are read.
            const qint64 n = r.u16(0);
            r.need(2, n * 2);
            std::vector<QPolygonF> polys;
            qint64 off = 2 + n * 2;
            for (qint64 i = 0; i < n; ++i) {
                const qint64 c = r.u16(2 + 2 * i);
                polys.push_back(points(off, c));
                off += c * 4;
            }
            pl.polygons(polys);
            break;
        }
        // The fields are stored bottom, right, top, left, so they are passed back as left, top,
        // right, bottom.
        case 0x041B: pl.rectangle(r.i16(6), r.i16(4), r.i16(2), r.i16(0), false); break;
        case 0x0418: pl.rectangle(r.i16(6), r.i16(4), r.i16(2), r.i16(0), true); break;
        case 0x0521: { // TextOut
            const qint64 n = r.u16(0);
            // The string is padded to an even byte count: with 5 characters, y sits at 8 and x at
            // 10.
            const qint64 padded = (n + 1) / 2 * 2;
            const QString s = QString::fromLatin1(r.mid(2, n));
            pl.text(r.i16(2 + padded + 2), r.i16(2 + padded), s);
            break;
        }
        case 0x0A32: { // ExtTextOut
            const qint64 n = r.u16(4);
            const quint16 options = r.u16(6);
            // With option bit 0x0002 or 0x0004 set, 8 further bytes come before the string.
            const qint64 off = 8 + ((options & 0x0006) ? 8 : 0);
            pl.text(r.i16(2), r.i16(0), QString::fromLatin1(r.mid(off, n)));
            break;
        }
        case 0x0F43: { // StretchDIB
            // The fields lie in reverse order: the DIB at 22, then destination x, y, width and
            // height at 20 down to 14, source at 12 down to 6, and the raster operation at 0.
            const auto [header, img] = dibAt(22);
            pl.bitmap(img, dibSource(header, img, r.i16(12), r.i16(10), r.i16(8), r.i16(6)), r.i16(20), r.i16(18),
                      r.i16(16), r.i16(14), r.u32(0));
            break;
        }
        case 0x0940: { // DibBitBlt; without a bitmap it is a fill
            // A record without a bitmap is exactly (fn >> 8) + 3 words long: 0x0940 gives 12 words
            // (24 bytes), and 0x0B41 gives 14 words (28 bytes).
            if (len == ((fn >> 8) + 3) * 2) {
                pl.fillOp(r.i16(16), r.i16(14), r.i16(12), r.i16(10), r.u32(0));
                break;
            }
            const auto [header, img] = dibAt(16);
            // Source and destination share one width and height, so the bitmap is copied without
            // stretching.
            pl.bitmap(img, QRectF(r.i16(6), r.i16(4), r.i16(10), r.i16(8)), r.i16(14), r.i16(12), r.i16(10),
                      r.i16(8), r.u32(0));
            break;
        }
        case 0x0B41: { // DibStretchBlt
            if (len == ((fn >> 8) + 3) * 2) {
                pl.fillOp(r.i16(20), r.i16(18), r.i16(16), r.i16(14), r.u32(0));
                break;
            }
            const auto [header, img] = dibAt(20);
            pl.bitmap(img, QRectF(r.i16(10), r.i16(8), r.i16(6), r.i16(4)), r.i16(18), r.i16(16), r.i16(14),
                      r.i16(12), r.u32(0));
            break;
        }
        case 0x0D33: { // SetDIBitsToDevice
            const auto [header, img] = dibAt(18);
            const double w = r.i16(12), h = r.i16(10);
            // Drawn with 0x00CC0020, the value encodeWmf labels SRCCOPY. Width and height serve as
            // both source and destination size.
            pl.bitmap(img, dibSource(header, img, r.i16(8), r.i16(6), w, h), r.i16(16), r.i16(14), w, h, 0x00CC0020);
            break;
        }
        default:
            break; // not drawn
        }
    });
}

// ---------------------------------------------------------------- EMF

void playEmf(const QByteArray& data, Player& pl, const QString& name)
{
    forEachRecord(data, 0, kEmfRecords, name, [&](quint32 type, const Bytes& r, qint64) {
        // SMALL selects 16-bit points, as the 86, 87, 89, 90 and 91 records use, instead of 32-bit
        // ones.
        auto points = [&](qint64 off, qint64 n, bool small) {
            r.need(off, n * (small ? 4 : 8));
            QPolygonF poly;
            poly.reserve(n);
            for (qint64 i = 0; i < n; ++i)
                poly << (small ? QPointF(r.i16(off + 4 * i), r.i16(off + 4 * i + 2))
                               : QPointF(r.i32(off + 8 * i), r.i32(off + 8 * i + 4)));
            return poly;
        };
        // The DIB of a bitmap record: header at OFFH (LENH bytes), bits at OFFB (LENB bytes).
        auto dib = [&](qint64 offH) {
            // The offsets count from the record's start, and both ranges are checked before
            // anything is copied. A header under 12 bytes cannot hold even the smallest DIB
            // header.
            const qint64 oh = r.u32(offH), lh = r.u32(offH + 4), ob = r.u32(offH + 8), lb = r.u32(offH + 12);
            r.need(oh, lh);
            r.need(ob, lb);
            if (lh < 12)
                damaged(name, QStringLiteral("ein Bild hat keinen Kopf"));
            const QByteArray header = r.mid(oh, lh);
            return std::pair(header, decodeDib(header, r.mid(ob, lb), name));
        };
        switch (type) {
        case 9: pl.st_.wExt = QPointF(r.i32(8), r.i32(12)); pl.st_.wExtSet = true; break;
        case 10: pl.st_.wOrg = QPointF(r.i32(8), r.i32(12)); break;
        case 11: pl.st_.vExt = QPointF(r.i32(8), r.i32(12)); pl.st_.vExtSet = true; break;
        case 12: pl.st_.vOrg = QPointF(r.i32(8), r.i32(12)); break;
        case 17: pl.st_.mapMode = int(r.u32(8)); break;
        case 19: pl.st_.fill = r.u32(8) == 2 ? Qt::WindingFill : Qt::OddEvenFill; break;
        case 22: pl.st_.textAlign = int(r.u32(8)); break;
        case 24: pl.st_.textColour = r.colour(8); break;
        case 33: pl.saveDc(); break;
        // Positive and negative levels work as in restoreDc, read as a 32-bit value.
        case 34: pl.restoreDc(r.i32(8)); break;
        case 27: pl.moveTo(r.i32(8), r.i32(12)); break;
        case 54: pl.lineTo(r.i32(8), r.i32(12)); break;
        case 38: { // CreatePen
            Obj o;
            o.kind = Obj::Pen;
            o.style = int(r.u32(12) & 0x0F);
            o.width = r.i32(16);
            o.colour = r.colour(24);
            pl.keep(r.u32(8), o);
            break;
        }
        case 95: { // ExtCreatePen: style, width, brush style, colour
            Obj o;
            o.kind = Obj::Pen;
            o.style = int(r.u32(28) & 0x0F);
            // This width is read unsigned, unlike CreatePen's.
            o.width = r.u32(32);
            o.colour = r.colour(40);
            pl.keep(r.u32(8), o);
            break;
        }
        case 39: { // CreateBrushIndirect
            Obj o;
            o.kind = Obj::Brush;
            o.style = int(r.u32(12));
            o.colour = r.colour(16);
            o.hatch = int(r.u32(20));
            pl.keep(r.u32(8), o);
            break;
        }
        case 82: { // ExtCreateFontIndirectW
            Obj o;
            o.kind = Obj::Font;
            o.height = r.i32(12);
            o.escapement = r.i32(20);
            o.weight = r.i32(28);
            const QByteArray flags = r.mid(32, 3);
            // Three flag bytes at 32 give italic, underline and strike-out. The face is 32 UTF-16
            // units from offset 40, cut at the first NUL.
            o.italic = flags[0];
            o.underline = flags[1];
            o.strikeOut = flags[2];
            const QByteArray face = r.mid(40, 64);
            o.face = QString::fromUtf16(reinterpret_cast<const char16_t*>(face.constData()), 32);
            o.face.truncate(o.face.indexOf(QChar(0)) < 0 ? o.face.size() : o.face.indexOf(QChar(0)));
            pl.keep(r.u32(8), o);
            break;
        }
        case 93: case 94: case 49: { // pattern brushes, palettes: they take a handle
            Obj o;
            // These still take their handle, so a later select finds an object. Type 49 is Other
            // and is never selected as pen, brush or font.
            o.kind = type == 49 ? Obj::Other : Obj::Brush;
            o.style = 3;
            pl.keep(r.u32(8), o);
            break;
        }
        case 37: { // SelectObject
            const quint32 i = r.u32(8);
            // A set high bit names a stock object. Any other handle must have been created;
            // unknown handles are ignored.
            if (i & 0x80000000u)
                pl.select(stockObject(i & 0x7FFFFFFFu));
            else if (pl.objects.contains(i))
                pl.select(pl.objects.value(i));
            break;
        }
        case 40: pl.objects.remove(r.u32(8)); break;
        case 42: case 43: pl.rectangle(r.i32(8), r.i32(12), r.i32(16), r.i32(20), type == 42); break;
        case 4: case 87: case 6: case 89: { // Polyline(16), PolylineTo(16)
            const bool small = type == 87 || type == 89;
            QPolygonF poly = points(28, r.u32(24), small);
            // The PolylineTo forms start at the current position and leave it at their last point.
            // With no points, the position stays where it was.
            if (type == 6 || type == 89) {
                poly.prepend(pl.st_.cur);
                if (poly.size() > 1)
                    pl.st_.cur = poly.last();
            }
            pl.polyline(poly);
            break;
        }
        case 3: case 86: pl.polygons({points(28, r.u32(24), type == 86)}); break;
        case 7: case 8: case 90: case 91: { // PolyPolyline(16), PolyPolygon(16)
            const bool small = type == 90 || type == 91;
            // N polygon counts come first, then TOTAL points; both arrays are checked up front.
            // Each count is also checked against the points still left, so no polygon reads past
            // TOTAL.
            const qint64 n = r.u32(24), total = r.u32(28);
            r.need(32, n * 4);
            r.need(32 + n * 4, total * (small ? 4 : 8));
            std::vector<QPolygonF> polys;
            qint64 off = 32 + n * 4, used = 0;
            for (qint64 i = 0; i < n; ++i) {
                const qint64 c = r.u32(32 + 4 * i);
                if (c > total - used)
                    damaged(name, QStringLiteral("ein Vieleck hat mehr Punkte als angegeben"));
                polys.push_back(points(off, c, small));
                off += c * (small ? 4 : 8);
                used += c;
            }
            if (type == 8 || type == 91) {
                pl.polygons(polys);
            } else {
                for (const QPolygonF& p : polys)
                    pl.polyline(p);
            }
            break;
        }
        case 83: case 84: { // ExtTextOutA/W
            const qint64 n = r.u32(44), off = r.u32(48);
            // The string offset counts from the record's start. The wide form (84) takes 2 bytes
            // per character.
            const QByteArray s = r.mid(off, type == 84 ? n * 2 : n);
            pl.text(r.i32(36), r.i32(40),
                    type == 84 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(s.constData()), n)
                               : QString::fromLatin1(s));
            break;
        }
        case 81: { // StretchDIBits
            const auto [header, img] = dib(48);
            pl.bitmap(img, dibSource(header, img, r.i32(32), r.i32(36), r.i32(40), r.i32(44)), r.i32(24), r.i32(28),
                      r.i32(72), r.i32(76), r.u32(68));
            break;
        }
        case 76: case 77: { // BitBlt, StretchBlt; without a source they fill
            const double x = r.i32(24), y = r.i32(28), w = r.i32(32), h = r.i32(36);
            const quint32 rop = r.u32(40);
            // A zero header offset or size means there is no source bitmap.
            if (r.u32(84) == 0 || r.u32(88) == 0) {
                pl.fillOp(x, y, w, h, rop);
                break;
            }
            const auto [header, img] = dib(84);
            // Only StretchBlt has its own source size; BitBlt uses the destination's.
            const double sw = type == 77 ? r.i32(100) : w, sh = type == 77 ? r.i32(104) : h;
            pl.bitmap(img, QRectF(r.i32(44), r.i32(48), sw, sh), x, y, w, h, rop);
            break;
        }
        case 80: { // SetDIBitsToDevice
            const auto [header, img] = dib(48);
            const double w = r.i32(40), h = r.i32(44);
            // The size is given in device pixels, so it bypasses the logical mapping.
            pl.bitmap(img, dibSource(header, img, r.i32(32), r.i32(36), w, h), r.i32(24), r.i32(28), w, h, 0x00CC0020,
                      true);
            break;
        }
        default:
            break; // not drawn
        }
    });
}

// ---------------------------------------------------------------- writing

void put16(QByteArray& b, int v)
{
    char c[2];
    qToLittleEndian<quint16>(quint16(v), c);
    b.append(c, 2);
}

void put32(QByteArray& b, qint64 v)
{
    char c[4];
    qToLittleEndian<quint32>(quint32(v), c);
    b.append(c, 4);
}

} // namespace

QByteArray encodeWmf(const QImage& img)
{
    const int w = img.width(), h = img.height();
    // Coordinates in the file are signed 16-bit, hence the limit of 32767.
    if (w > 32767 || h > 32767)
        fail(QStringLiteral("Das Bild ist mit %1 x %2 Pixeln zu groß für eine WMF-Datei (höchstens 32767 je Seite).").arg(w).arg(h));
    const QByteArray dib = encodeDib(img);
    // The frame is the page in pixels, with the resolution as units per inch.
    const int inch = std::clamp(int(std::lround(dpiX(img))), 1, 65535);
    QByteArray out;
    // The 22-byte leading header: the key decodeWmf checks, a zero word, the frame's left, top,
    // right and bottom, the units per inch, a 32-bit zero, then a checksum.
    put32(out, 0x9AC6CDD7);
    put16(out, 0);
    put16(out, 0); put16(out, 0); put16(out, w); put16(out, h);
    put16(out, inch);
    put32(out, 0);
    // The checksum XORs the ten 16-bit words before it.
    quint16 sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= qFromLittleEndian<quint16>(out.constData() + 2 * i);
    put16(out, sum);

    QByteArray records;
    auto record = [&](int fn, const QByteArray& params) {
        // The record size in words is 3 for size and function plus half the parameters, so the
        // parameters must have an even length; hence the padding before 0x0F43.
        put32(records, 3 + params.size() / 2);
        put16(records, fn);
        records += params;
    };
    QByteArray p;
    put16(p, 0); put16(p, 0);
    record(0x020B, p); // window origin
    p.clear();
    // The extent is stored y first, as playWmf reads it.
    put16(p, h); put16(p, w);
    record(0x020C, p); // window extent
    p.clear();
    put32(p, 0x00CC0020); // SRCCOPY
    put16(p, 0);          // RGB colours
    put16(p, h); put16(p, w); put16(p, 0); put16(p, 0); // source
    put16(p, h); put16(p, w); put16(p, 0); put16(p, 0); // destination
    p += dib;
    if (p.size() % 2)
        p += '\0';
    record(0x0F43, p);
    record(0x0000, {});

    // The header records the largest record in words; the scan steps through the records by their
    // own word counts.
    qint64 maxRecord = 0;
    for (qint64 at = 0; at < records.size();) {
        const qint64 words = qFromLittleEndian<quint32>(records.constData() + at);
        maxRecord = std::max(maxRecord, words);
        at += words * 2;
    }
    put16(out, 1);      // in a file
    put16(out, 9);      // header words
    put16(out, 0x0300);
    // The file size in words, counting the 18-byte standard header but not the 22-byte one before
    // it.
    put32(out, (18 + records.size()) / 2);
    put16(out, 0);      // objects
    put32(out, maxRecord);
    put16(out, 0);
    out += records;
    return out;
}

QByteArray encodeEmf(const QImage& img)
{
    const qint64 w = img.width(), h = img.height();
    const double dx = dpiX(img), dy = dpiY(img);
    const QByteArray dib = encodeDib(img);
    // The header length locates where the bits begin inside the DIB, as dibHeaderLength computes
    // it on reading.
    const qint64 hl = dibHeaderLength(Bytes(dib, 0, dib.size(), QStringLiteral("EMF")), 0, QStringLiteral("EMF"));
    const qint64 bitsLen = dib.size() - hl;

    QByteArray blt;
    // A single StretchDIBits record (type 81): an 80-byte fixed part, the DIB header at 80 and the
    // bits right after it. Its size is patched in once padding to four bytes is known. The offsets
    // match what playEmf reads for type 81.
    put32(blt, 81);
    put32(blt, 0); // size, set below
    put32(blt, 0); put32(blt, 0); put32(blt, w - 1); put32(blt, h - 1); // bounds
    put32(blt, 0); put32(blt, 0);          // destination
    put32(blt, 0); put32(blt, 0); put32(blt, w); put32(blt, h); // source
    put32(blt, 80); put32(blt, hl);        // header offset and size
    put32(blt, 80 + hl); put32(blt, bitsLen);
    put32(blt, 0);                         // RGB colours
    put32(blt, 0x00CC0020);                // SRCCOPY
    put32(blt, w); put32(blt, h);          // destination size
    blt += dib;
    while (blt.size() % 4)
        blt += '\0';
    qToLittleEndian<quint32>(quint32(blt.size()), blt.data() + 4);

    QByteArray eof;
    // The end record is type 14, the kind kEmfRecords stops at, 20 bytes long.
    put32(eof, 14); put32(eof, 20); put32(eof, 0); put32(eof, 16); put32(eof, 20);

    // The reference device is the page itself: its size in pixels and in micrometres gives
    // the resolution back to a reader.
    const qint64 umX = std::llround(w / dx * 25400), umY = std::llround(h / dy * 25400);
    QByteArray head;
    put32(head, 1);
    put32(head, 108);
    put32(head, 0); put32(head, 0); put32(head, w - 1); put32(head, h - 1);        // bounds
    // The frame is in 0.01 mm: a 2480-pixel width at 300 dpi gives round(2480 / 300 * 2540) =
    // 20997.
    put32(head, 0); put32(head, 0); put32(head, std::llround(w / dx * 2540)); put32(head, std::llround(h / dy * 2540)); // frame, 0.01 mm
    put32(head, 0x464D4520);
    put32(head, 0x10000);
    // The total file size, then the record count of 3: header, bitmap and end.
    put32(head, 108 + blt.size() + eof.size());
    put32(head, 3);                        // records
    put16(head, 1);                        // handles
    put16(head, 0);
    put32(head, 0); put32(head, 0);        // description
    put32(head, 0);                        // palette entries
    put32(head, w); put32(head, h);        // device, pixels
    // The device size in millimetres, at least 1, and after it in micrometres at 100. decodeEmf
    // prefers the micrometre pair: 2480 pixels over 209973 µm reads back as 300 dpi.
    put32(head, std::max<qint64>(1, std::llround(umX / 1000.0))); put32(head, std::max<qint64>(1, std::llround(umY / 1000.0)));
    put32(head, 0); put32(head, 0); put32(head, 0); // pixel format, OpenGL
    put32(head, umX); put32(head, umY);    // device, micrometres
    return head + blt + eof;
}

QImage decodeWmf(const QByteArray& data, const QString& name)
{
    const Bytes b(data, 0, data.size(), name);
    qint64 at = 0;
    QRectF box;
    double dpi = kMetafileDpi;
    // An optional 22-byte leading header gives the frame and units per inch. Without it, the size
    // comes from the first window extent at kMetafileDpi.
    if (b.has(0, 4) && b.u32(0) == 0x9AC6CDD7) {
        if (!b.has(0, 22))
            damaged(name, QStringLiteral("der Kopf ist abgeschnitten"));
        const double l = b.i16(6), t = b.i16(8), r = b.i16(10), bt = b.i16(12);
        const int inch = b.u16(14);
        if (inch == 0 || r == l || bt == t)
            damaged(name, QStringLiteral("der Rahmen ist leer"));
        box = QRectF(QPointF(l, t), QPointF(r, bt));
        // Units per inch up to this are kept as pixels; finer units (1440 per inch) are not.
        dpi = inch <= 1200 ? inch : 300;
        at = 22;
    }
    if (!b.has(at, 18))
        damaged(name, QStringLiteral("der Kopf ist abgeschnitten"));
    const int type = b.u16(at), words = b.u16(at + 2);
    // The standard header that follows must be type 1 or 2 with a size of 9 words.
    if ((type != 1 && type != 2) || words != 9)
        damaged(name, QStringLiteral("die Kennung fehlt"));
    at += 18;

    QSize size;
    if (!box.isNull()) {
        // A frame 0..2000 at 1440 units per inch renders at 300 dpi, so scale = 300 / 1440 and the
        // width is 417 pixels.
        const double scale = dpi / b.u16(14);
        const qint64 w = pixelsOf(std::abs(box.width()) * scale), h = pixelsOf(std::abs(box.height()) * scale);
        checkSize(w, h, 32, name);
        size = QSize(int(w), int(h));
    } else {
        // Without a frame the first window extent gives the size, at screen resolution.
        for (qint64 i = at; i + 10 <= data.size();) {
            const qint64 len = qint64(b.u32(i)) * 2;
            const quint16 fn = b.u16(i + 4);
            if (len < 6 || len > data.size() - i || fn == 0)
                break;
            if (fn == 0x020C && len >= 10) {
                box = QRectF(0, 0, b.i16(i + 8), b.i16(i + 6));
                break;
            }
            i += len;
        }
        if (box.isNull())
            damaged(name, QStringLiteral("sie nennt keine Bildgröße"));
        checkSize(pixelsOf(std::abs(box.width())), pixelsOf(std::abs(box.height())), 32, name);
        size = QSize(int(std::abs(box.width())), int(std::abs(box.height())));
    }
    Player pl(size, name);
    // WMF always stretches the window over the page. The box stands in until a window extent
    // record is played.
    pl.windowToPage = true;
    pl.fallbackWindow = box;
    playWmf(data, at, pl, name);
    return pl.finish(dpi, dpi);
}

QImage decodeEmf(const QByteArray& data, const QString& name)
{
    const Bytes b(data, 0, data.size(), name);
    // At least 88 header bytes, record type 1, and at offset 40 the value encodeEmf writes there.
    if (!b.has(0, 88) || b.u32(0) != 1 || b.u32(40) != 0x464D4520)
        damaged(name, QStringLiteral("die Kennung fehlt"));
    const qint64 hs = b.u32(4);
    if (hs < 88 || hs > data.size())
        damaged(name, QStringLiteral("der Kopf hat eine ungültige Länge"));
    const QRectF frame(QPointF(b.i32(24), b.i32(28)), QPointF(b.i32(32), b.i32(36)));
    // The reference device in pixels is at 72. Its size is at 100 in micrometres when the header
    // has 108 bytes or more, and otherwise at 80 in millimetres.
    const double devW = b.i32(72), devH = b.i32(76);
    double dpiX = 96, dpiY = 96;
    if (hs >= 108 && b.u32(100) > 0 && b.u32(104) > 0 && devW > 0 && devH > 0) {
        dpiX = devW / (b.u32(100) / 25400.0);
        dpiY = devH / (b.u32(104) / 25400.0);
    } else if (b.i32(80) > 0 && b.i32(84) > 0 && devW > 0 && devH > 0) {
        dpiX = devW / (b.i32(80) / 25.4);
        dpiY = devH / (b.i32(84) / 25.4);
    }
    // An implausible resolution, NaN included, falls back to 96.
    if (!(dpiX >= 10 && dpiX <= 10000 && dpiY >= 10 && dpiY <= 10000))
        dpiX = dpiY = 96;
    // A reference device finer than this is rendered at a reasonable resolution.
    const double outX = dpiX <= 1200 ? dpiX : 300, outY = dpiY <= 1200 ? dpiY : 300;
    if (frame.width() <= 0 || frame.height() <= 0)
        damaged(name, QStringLiteral("der Rahmen ist leer"));
    // The frame is in 0.01 mm: 20997 at 300 dpi gives 20997 / 2540 * 300 = 2480 pixels.
    const qint64 w = pixelsOf(frame.width() / 2540.0 * outX), h = pixelsOf(frame.height() / 2540.0 * outY);
    checkSize(w, h, 32, name);
    Player pl(QSize(int(w), int(h)), name);
    pl.deviceDpi = dpiX;
    // devOrigin is the frame's top-left in reference-device pixels, so a frame that does not start
    // at 0,0 still lands at the page's corner.
    pl.devOrigin = QPointF(frame.left() / 2540.0 * dpiX, frame.top() / 2540.0 * dpiY);
    pl.devScale = outX / dpiX;
    pl.devScaleY = outY / dpiY;
    playEmf(data, pl, name);
    return pl.finish(outX, outY);
}

} // namespace imaging
