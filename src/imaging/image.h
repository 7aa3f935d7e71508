#pragma once
// Pages of an image document and the few rules every codec and transform shares: the
// pixel formats the program keeps, the allocation limits and the errors.
#include "imaging/annotations.h"

#include <QImage>
#include <QString>
#include <functional>

namespace imaging {

// Pixel formats of an image, in this order. Images are kept as Format_Mono (black and white),
// Format_Grayscale8, Format_Indexed8 (16 or 256 greys or colours) or Format_RGB32 /
// Format_ARGB32 (true colour).
enum class PixelFormat { BlackWhite, Gray16, Gray256, Colour16, Colour256, TrueColour };

PixelFormat pixelFormat(const QImage& img);
// "bw", "gray16", "gray256", "colour16", "colour256", "truecolour" (driver output, tests).
QString pixelFormatName(PixelFormat f);

// Brings a decoded image into one of the kept formats (RGB888 -> RGB32, Grayscale16 ->
// Grayscale8, MonoLSB -> Mono, ...). Null stays null; a conversion that fails for lack of
// memory raises db::Error.
QImage normalized(const QImage& img);

// One page: the picture and the annotations that lie over it.
struct Page {
    QImage image;
    Annotations annotations;
    bool isNull() const { return image.isNull(); }
};

// Progress of a load, save or transform in percent (0..100).
using Progress = std::function<void(int percent)>;

// Limits for what a file may make us allocate: a 600-dpi colour A4 page needs 139 MB.
constexpr int kMaxSide = 60000;                          // pixels per side
constexpr qint64 kMaxImageBytes = 1536LL * 1024 * 1024;  // one decoded page
constexpr qint64 kMaxTotalBytes = 2048LL * 1024 * 1024;  // all pages loaded at once

// Raises db::Error when a WIDTH x HEIGHT page of DEPTH bits per pixel is beyond the limits;
// WHAT names the file or operation in the message.
void checkSize(qint64 width, qint64 height, int depth, const QString& what);
// A side in pixels computed from a file's figures, for checkSize: a value that is not finite
// or beyond any limit gives kMaxSide + 1 (a plain conversion of such a double is undefined).
qint64 pixelsOf(double v);
// Lowers the page limit checkSize applies below kMaxImageBytes (0: back to it). The fuzzing
// harnesses use it: decoding time grows with the page, and they look for faults, not for
// how long a legitimate 1.5 GB page takes.
void setPageByteLimit(qint64 bytes);
// Bytes a decoded page of the kept format takes.
qint64 imageBytes(const QImage& img);

// Raises db::Error with MESSAGE.
[[noreturn]] void fail(const QString& message);
// RESULT, an image of SIZE just allocated or converted. Qt answers a lack of memory with a
// null image (and a line on stderr); that raises db::Error here, before an empty page
// travels on as if it were the picture.
QImage checkedImage(QImage result, QSize size);

// Default resolution of an image without one (dots per metre for 96 dpi).
constexpr int kDefaultDotsPerMeter = 3780;
// The image's resolution in dots per inch (96 when it has none).
double dpiX(const QImage& img);
double dpiY(const QImage& img);

// Makes Qt's readers accept pages up to our own limit (its default refuses 128 MB+).
void initImageLimits();

} // namespace imaging
