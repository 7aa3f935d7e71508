#pragma once
// Multi-page TIFF through libtiff: pages with their resolution and annotations, compression
// chosen by pixel format (black and white CCITT Group 4, true colour JPEG, else PackBits).
// Every function raises db::Error with a German message; a file is never left half written.
#include "imaging/image.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace imaging {

// Private tag of the page's annotations (JSON text, see annotations.h).
constexpr int kAnnotationTag = 65420;
// JPEG quality of true-colour pages the viewer saves, and of scanned pages.
constexpr int kSaveJpegQuality = 50;
constexpr int kScanJpegQuality = 75;

// Number of pages of PATH.
int tiffPageCount(const QString& path);
// Pages FIRST .. FIRST+COUNT-1 (0-based; COUNT -1: to the end) of PATH.
std::vector<Page> readTiff(const QString& path, int first = 0, int count = 1, const Progress& progress = {});
// The same from bytes in memory (NAME for messages).
std::vector<Page> readTiff(const QByteArray& data, const QString& name, int first = 0, int count = 1,
                           const Progress& progress = {});

// A TIFF file of PAGES, as bytes.
QByteArray encodeTiff(const std::vector<Page>& pages, int jpegQuality = kSaveJpegQuality,
                      const Progress& progress = {});
// DATA (a TIFF file) with PAGE appended as its last page.
QByteArray appendTiffPage(const QByteArray& data, const QString& name, const Page& page,
                          int jpegQuality = kSaveJpegQuality, const Progress& progress = {});

// Writes PAGES to PATH through a temporary file (the old file stays whole on error).
void writeTiffFile(const QString& path, const std::vector<Page>& pages, int jpegQuality = kSaveJpegQuality,
                   const Progress& progress = {});
// Appends PAGE to the existing TIFF file PATH, the same way.
void appendTiffFile(const QString& path, const Page& page, int jpegQuality = kSaveJpegQuality,
                    const Progress& progress = {});

// Compression libtiff reports for each page ("G4", "JPEG", "PackBits", "None", "LZW", ...).
QStringList tiffCompressions(const QString& path);

} // namespace imaging
