#pragma once
// ZSoft PC Paintbrush (PCX) and its multi-page container DCX: 1-bit, 4-bit (planes or
// packed), 8-bit with palette and 24-bit pictures. Damaged input raises db::Error (German).
#include "imaging/image.h"

#include <QByteArray>
#include <vector>

namespace imaging {

QImage decodePcx(const QByteArray& data, const QString& name);
QByteArray encodePcx(const QImage& img);

// Number of pages of a DCX file, and its pages FIRST .. FIRST+COUNT-1 (COUNT -1: all).
int dcxPageCount(const QByteArray& data, const QString& name);
std::vector<QImage> decodeDcx(const QByteArray& data, const QString& name, int first = 0, int count = 1);
QByteArray encodeDcx(const std::vector<QImage>& pages);

} // namespace imaging
