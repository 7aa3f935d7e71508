#pragma once
// The picture formats, by file extension: which can be read and which written, the filters
// of the file dialogs, and loading and saving pages by extension.
#include "imaging/image.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace imaging {

enum class Codec { Tiff, Pcx, Dcx, Pdf, Eps, Wmf, Emf, Qt };

struct Format {
    QStringList extensions; // upper case, "TIF", "TIFF"
    QString description;    // "TIFF file"
    Codec codec;
    QByteArray qtFormat;    // Qt's reader/writer name for Codec::Qt
    bool canRead;
    bool canWrite;
};

// The registered formats in the order of the dialogs. Only formats that really work are
// listed; extra readers Qt has on this machine (GIF, WEBP, ...) come after them.
const std::vector<Format>& formats();
// The format of PATH's extension (case does not matter), or nullptr.
const Format* formatOf(const QString& path);
bool canRead(const QString& path);
bool canWrite(const QString& path);

// Filters in Qt form: a first entry covering all, then one entry per extension, each mask
// in lower and upper case ("TIFF file (*.tif *.TIF)").
QString openFilter();   // every readable format
QString saveFilter();   // every writable format
QString tiffFilter();   // "TIFF file (*.tif *.TIF);;TIFF file (*.tiff *.TIFF)"

// Number of images of PATH (1 for single-image formats). Raises db::Error.
int imageCount(const QString& path);
// Loads image 1 of PATH (ALL false) or every image (ALL true), annotations of TIFF pages
// included. Raises db::Error (German) for unreadable, unknown or oversized files.
std::vector<Page> loadImages(const QString& path, bool all, const Progress& progress = {});
// Saves PAGE to PATH in the format of its extension, through a temporary file. Only TIFF
// keeps the annotations. Raises db::Error.
void saveImage(const QString& path, const Page& page, const Progress& progress = {});

// Resolution at which PDF pages are rendered.
constexpr int kPdfDpi = 150;

} // namespace imaging
