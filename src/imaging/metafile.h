#pragma once
// Windows metafiles (WMF, also placeable, and EMF). We write a page as one bitmap record;
// reading plays the records an office meets (bitmaps, lines, shapes, plain text) onto a
// white page of the file's frame size. Unknown records are skipped; damaged input raises
// db::Error (German), with every length checked against the file before it is read.
#include "imaging/image.h"

#include <QByteArray>

namespace imaging {

// A placeable WMF: frame in pixels with the resolution as units per inch; one StretchDIB.
QByteArray encodeWmf(const QImage& img);
// An EMF: frame in 0.01 mm from the resolution; one StretchDIBits.
QByteArray encodeEmf(const QImage& img);

QImage decodeWmf(const QByteArray& data, const QString& name);
QImage decodeEmf(const QByteArray& data, const QString& name);

// Resolution of a WMF page without a placeable header, and the most a WMF is rendered at.
constexpr int kMetafileDpi = 96;
constexpr int kMaxMetafileDpi = 600;

} // namespace imaging
