#pragma once
// Encapsulated PostScript: we write the page as one raster image ourselves; reading runs
// Ghostscript as a separate process, since a PostScript program needs an interpreter.
#include "imaging/image.h"

#include <QByteArray>
#include <QString>

namespace imaging {

// An EPS 3.0 file holding IMG as a level-2 image (ASCII85); 1-bit pages stay 1-bit, grey
// pages grey, palette pages indexed. The bounding box follows the size and resolution.
QByteArray encodeEps(const QImage& img);

// Renders DATA (an EPS file, also with a DOS binary header) through Ghostscript. Our own
// files come back at their resolution and depth, others at kEpsDpi in colour. Raises
// db::Error (German) when Ghostscript is missing, fails or takes too long.
QImage renderEps(const QByteArray& data, const QString& name);

// Resolution at which EPS files of other programs are rendered.
constexpr int kEpsDpi = 150;

// What renderEps reads of DATA itself before Ghostscript runs: the PostScript part, the
// bounding box, the resolution and depth (ours, else kEpsDpi in colour) and the page size
// in pixels, checked against the limits. Raises db::Error (German).
struct EpsFrame {
    QByteArray postScript;
    double box[4] = {0, 0, 0, 0};
    double dpiX = kEpsDpi, dpiY = kEpsDpi;
    int depth = 24;
    qint64 width = 0, height = 0;
};
EpsFrame readEpsFrame(const QByteArray& data, const QString& name);

// Longest time Ghostscript may take for one file.
constexpr int kEpsTimeoutMs = 60000;

// The Ghostscript program run ("gs" from the PATH unless set; tests set a missing one).
void setGhostscriptProgram(const QString& program);

} // namespace imaging
