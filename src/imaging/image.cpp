/*
 * Holds the rules all codecs share. It sorts a QImage into the program's six pixel formats and
 * converts decoded images into the kept Qt formats. It also applies the size limits that codecs
 * check before allocating. checkSize reads an atomic page limit that setPageByteLimit can lower,
 * and initImageLimits raises Qt's reader limit once. Every error goes through fail as a db::Error
 * with ErrorCode::General.
 */
#include "imaging/image.h"

#include "db/types.h"

#include <QImageReader>
#include <atomic>
#include <cmath>

namespace imaging {

namespace {

// An empty table counts as grey.
bool isGrayTable(const QList<QRgb>& t)
{
    for (QRgb c : t)
        if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
            return false;
    return true;
}

} // namespace

PixelFormat pixelFormat(const QImage& img)
{
    switch (img.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return PixelFormat::BlackWhite;
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return PixelFormat::Gray256;
    // Indexed images are classed by palette: at most 16 entries gives the 16-level class, and the
    // table is grey only if every entry has equal red, green and blue. A black and white Indexed8
    // image with two entries is Gray16.
    case QImage::Format_Indexed8: {
        const bool gray = isGrayTable(img.colorTable());
        if (img.colorCount() <= 16)
            return gray ? PixelFormat::Gray16 : PixelFormat::Colour16;
        return gray ? PixelFormat::Gray256 : PixelFormat::Colour256;
    }
    default:
        return PixelFormat::TrueColour;
    }
}

QString pixelFormatName(PixelFormat f)
{
    switch (f) {
    case PixelFormat::BlackWhite: return QStringLiteral("bw");
    case PixelFormat::Gray16: return QStringLiteral("gray16");
    case PixelFormat::Gray256: return QStringLiteral("gray256");
    case PixelFormat::Colour16: return QStringLiteral("colour16");
    case PixelFormat::Colour256: return QStringLiteral("colour256");
    case PixelFormat::TrueColour: return QStringLiteral("truecolour");
    }
    return {};
}

QImage normalized(const QImage& img)
{
    if (img.isNull())
        return img;
    switch (img.format()) {
    case QImage::Format_Mono:
    case QImage::Format_Grayscale8:
    case QImage::Format_Indexed8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return img;
    case QImage::Format_MonoLSB:
        // Each conversion goes through checkedImage, which fails instead of passing on the null
        // image Qt returns when memory runs out.
        return checkedImage(img.convertToFormat(QImage::Format_Mono), img.size());
    case QImage::Format_Grayscale16:
        return checkedImage(img.convertToFormat(QImage::Format_Grayscale8), img.size());
    default:
        return checkedImage(img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32),
                            img.size());
    }
}

namespace {
std::atomic<qint64> pageByteLimit{kMaxImageBytes};
}

void setPageByteLimit(qint64 bytes)
{
    // Zero, negative values and values at or above kMaxImageBytes all reset to kMaxImageBytes, so
    // the limit can only be lowered.
    pageByteLimit = bytes > 0 && bytes < kMaxImageBytes ? bytes : kMaxImageBytes;
}

void checkSize(qint64 width, qint64 height, int depth, const QString& what)
{
    if (width <= 0 || height <= 0)
        fail(QStringLiteral("%1: das Bild hat keine gültige Größe (%2 x %3 Pixel).").arg(what).arg(width).arg(height));
    // The sides first: only then is the product sure to fit in 64 bits.
    if (width > kMaxSide || height > kMaxSide || depth < 1 || depth > 64
        || (width * depth + 31) / 32 * 4 * height > pageByteLimit)
        fail(QStringLiteral("%1: das Bild ist mit %2 x %3 Pixeln zu groß.").arg(what).arg(width).arg(height));
}

qint64 pixelsOf(double v)
{
    // NaN fails isfinite and is not below zero, so it gives kMaxSide + 1. Negative infinity and
    // large negatives give -1, which checkSize rejects as an invalid size. Values within range
    // round to the nearest integer, so 1239.58 gives 1240.
    if (!std::isfinite(v) || std::abs(v) > double(kMaxSide))
        return v < 0 ? -1 : kMaxSide + 1;
    return std::llround(v);
}

qint64 imageBytes(const QImage& img)
{
    return img.sizeInBytes();
}

void fail(const QString& message)
{
    throw db::Error(db::ErrorCode::General, message);
}

QImage checkedImage(QImage result, QSize size)
{
    // SIZE serves only the message; RESULT is returned as given when it is not null.
    if (result.isNull())
        fail(QStringLiteral("Zu wenig Speicher für ein Bild von %1 x %2 Pixeln.").arg(size.width()).arg(size.height()));
    return result;
}

double dpiX(const QImage& img)
{
    const int d = img.dotsPerMeterX();
    // There are 0.0254 metres to the inch: 3780 dots per metre gives 96.01 dpi. A missing
    // resolution (zero or negative) gives exactly 96.
    return d > 0 ? d * 0.0254 : 96.0;
}

double dpiY(const QImage& img)
{
    const int d = img.dotsPerMeterY();
    return d > 0 ? d * 0.0254 : 96.0;
}

void initImageLimits()
{
    // The static's initialiser runs only once per process. Qt takes the limit in megabytes, so
    // 1536 is passed here.
    static const bool once = [] {
        QImageReader::setAllocationLimit(int(kMaxImageBytes / (1024 * 1024)));
        return true;
    }();
    (void)once;
}

} // namespace imaging
