#pragma once
// Image changes that keep the pixel format: quarter and free rotations (clockwise, the
// uncovered corners white), resizing without interpolation, cropping, pasting into a
// rectangle and drawing annotations into the picture. Results never contain colours the
// source lacks, except white in the corners of a free rotation.
#include "imaging/image.h"

#include <QRect>

namespace imaging {

// Clockwise by 90, 180 or 270 degrees.
QImage rotateQuarter(const QImage& img, int degrees, const Progress& progress = {});
// Clockwise by any angle (nearest pixel); multiples of 90 go to rotateQuarter.
QImage rotate(const QImage& img, double degrees, const Progress& progress = {});
// To WIDTH x HEIGHT by nearest pixel. Raises db::Error for sizes beyond the limits.
QImage resize(const QImage& img, int width, int height, const Progress& progress = {});
// The part RECT (clipped to the image); raises db::Error when nothing is left.
QImage crop(const QImage& img, const QRect& rect);
// IMG with SOURCE stretched into RECT (clipped), converted to IMG's pixel format.
QImage pasteInto(const QImage& img, const QImage& source, const QRect& rect);
// IMG with ANNOTATIONS drawn into it, in IMG's pixel format.
QImage burnAnnotations(const QImage& img, const Annotations& annotations);

// Parses a decimal number typed by the user, with comma or point ("45", "12,5", "-30.5");
// false for no number, NaN or infinity.
bool parseDecimal(const QString& text, double* value);

} // namespace imaging
