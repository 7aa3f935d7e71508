/*
 * Writes a page as a single-image EPS file and reads EPS files back by running Ghostscript on
 * them. encodeEps turns the image into a Raster (bytes, colour space, decode array and bit depth)
 * through rasterOf. It emits that raster in ASCII85 with a private comment carrying the size,
 * resolution and depth. renderEps first calls readEpsFrame, which takes out the PostScript part
 * and works out the page size, resolution and depth from the header comments. It then runs
 * Ghostscript with those settings in a temporary folder and loads the PNG it writes. gsProgram
 * holds the program name, which setGhostscriptProgram replaces.
 */
#include "imaging/eps.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>

namespace imaging {

namespace {

// A function-local static, built on first use; setGhostscriptProgram replaces it for every later
// renderEps.
QString& gsProgram()
{
    static QString p = QStringLiteral("gs");
    return p;
}

// Fixed notation with four decimals, so points and resolutions never appear in exponent form.
QString num(double v) { return QString::number(v, 'f', 4); }

// ASCII85 in lines of 72 characters; a line never starts with "%", which comment parsers
// would take for one of theirs (white space inside the data is ignored by the filter).
QByteArray ascii85(const QByteArray& in)
{
    QByteArray out;
    // Five characters for every four bytes, plus room for line breaks and the trailer.
    out.reserve(in.size() * 5 / 4 + in.size() / 36 + 16);
    int col = 0;
    auto put = [&](char c) {
        // The inserted space counts as a column, so the line still breaks after 72 characters.
        if (col == 0 && c == '%') {
            out += ' ';
            ++col;
        }
        out += c;
        if (++col >= 72) {
            out += '\n';
            col = 0;
        }
    };
    const auto* p = reinterpret_cast<const uchar*>(in.constData());
    const qsizetype n = in.size();
    // Each group of four bytes becomes one base-85 number. A short last group is padded with zeros
    // and yields only len+1 characters, so 2 trailing bytes give 3.
    for (qsizetype i = 0; i < n; i += 4) {
        const int len = int(std::min<qsizetype>(4, n - i));
        quint32 v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 8) | (k < len ? p[i + k] : 0);
        // A full group of zeros becomes the single letter z; a padded short group never does,
        // since its length must stay recoverable.
        if (v == 0 && len == 4) {
            put('z');
            continue;
        }
        char c[5];
        // Base-85 digits are filled in from last to first by repeated division, each one offset
        // from '!'.
        for (int k = 4; k >= 0; --k) {
            c[k] = char('!' + v % 85);
            v /= 85;
        }
        for (int k = 0; k < len + 1; ++k)
            put(c[k]);
    }
    // ~> ends the data for the ASCII85Decode filter, and the PostScript after it is read normally
    // again.
    out += "~>\n";
    return out;
}

struct Raster {
    QByteArray bytes;
    QByteArray colourSpace;
    QByteArray decode;
    int bits = 8;      // per component
    int depth = 24;    // 1, 8 (grey) or 24, noted for the reader
};

Raster rasterOf(const QImage& source)
{
    Raster r;
    const int w = source.width(), h = source.height();
    const PixelFormat pf = pixelFormat(source);
    if (pf == PixelFormat::BlackWhite) {
        const QImage img = source.convertToFormat(QImage::Format_Mono);
        const auto t = img.colorTable();
        // Bit 1 is white in the file (Decode [0 1]); the page's table says what its bits are.
        const uchar m0 = t.size() > 0 && qGray(t[0]) >= 128 ? 0xFF : 0x00;
        const uchar m1 = t.size() > 1 && qGray(t[1]) >= 128 ? 0xFF : 0x00;
        // Rows are padded to whole bytes: 10 pixels take 2 bytes.
        const int bpl = (w + 7) / 8;
        r.bytes.resize(qsizetype(bpl) * h);
        for (int y = 0; y < h; ++y) {
            const uchar* s = img.constScanLine(y);
            auto* d = reinterpret_cast<uchar*>(r.bytes.data()) + qsizetype(bpl) * y;
            for (int x = 0; x < bpl; ++x)
                d[x] = uchar((s[x] & m1) | (~s[x] & m0));
        }
        r.colourSpace = "/DeviceGray";
        r.decode = "[0 1]";
        r.bits = 1;
        r.depth = 1;
    } else if (pf == PixelFormat::Gray16 || pf == PixelFormat::Gray256) {
        // Grey pages are brought to 8 bits, and rows are copied without Qt's scanline padding.
        const QImage img = source.format() == QImage::Format_Grayscale8 ? source : source.convertToFormat(QImage::Format_Grayscale8);
        r.bytes.resize(qsizetype(w) * h);
        for (int y = 0; y < h; ++y)
            memcpy(r.bytes.data() + qsizetype(w) * y, img.constScanLine(y), size_t(w));
        r.colourSpace = "/DeviceGray";
        r.decode = "[0 1]";
        r.depth = 8;
    } else if (source.format() == QImage::Format_Indexed8 && source.colorCount() > 0) {
        const auto t = source.colorTable();
        // last is the highest palette index. Pixel values above it are clamped, so the Indexed
        // space is never read outside its table.
        const int last = int(t.size()) - 1;
        QByteArray pal;
        for (QRgb c : t) {
            const char rgb[3] = {char(qRed(c)), char(qGreen(c)), char(qBlue(c))};
            // Each palette entry becomes six hex digits, red, green and blue.
            pal += QByteArray(rgb, 3).toHex();
        }
        r.bytes.resize(qsizetype(w) * h);
        for (int y = 0; y < h; ++y) {
            const uchar* s = source.constScanLine(y);
            auto* d = reinterpret_cast<uchar*>(r.bytes.data()) + qsizetype(w) * y;
            for (int x = 0; x < w; ++x)
                d[x] = uchar(std::min<int>(s[x], last));
        }
        // Breaks the hex palette every 64 digits; the step is 65 because each inserted newline
        // shifts what follows by one.
        for (qsizetype i = 64; i < pal.size(); i += 65)
            pal.insert(i, '\n'); // white space inside a hex string is ignored
        // An Indexed space names the RGB base, the highest index and then the hex lookup table.
        r.colourSpace = "[/Indexed /DeviceRGB " + QByteArray::number(last) + " <\n" + pal + "\n>]";
        // With 8-bit samples, Decode [0 255] maps each byte straight to a palette index; depth
        // stays 24, so the reader renders the page in colour.
        r.decode = "[0 255]";
    } else {
        // Any other image is packed as three bytes per pixel, red, green and blue, without alpha.
        const QImage img = source.convertToFormat(QImage::Format_RGB32);
        r.bytes.resize(qsizetype(w) * h * 3);
        auto* d = reinterpret_cast<uchar*>(r.bytes.data());
        for (int y = 0; y < h; ++y) {
            const auto* s = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                *d++ = uchar(qRed(s[x]));
                *d++ = uchar(qGreen(s[x]));
                *d++ = uchar(qBlue(s[x]));
            }
        }
        r.colourSpace = "/DeviceRGB";
        r.decode = "[0 1 0 1 0 1]";
    }
    return r;
}

// The PostScript part of DATA: a DOS EPS file carries it at an offset of its header.
QByteArray postScriptOf(const QByteArray& data, const QString& name)
{
    // A DOS EPS header is at least 30 bytes long. The offset and length of the PostScript section
    // sit in it as little-endian 32-bit values at bytes 4 and 8.
    if (data.size() >= 30 && data.startsWith("\xC5\xD0\xD3\xC6")) {
        const quint32 at = qFromLittleEndian<quint32>(data.constData() + 4);
        const quint32 len = qFromLittleEndian<quint32>(data.constData() + 8);
        // The sum is taken in 64 bits, so a huge offset plus a length cannot wrap past the check;
        // an empty section is refused too.
        if (qint64(at) + qint64(len) > data.size() || len == 0)
            fail(QStringLiteral("„%1“: der PostScript-Teil liegt außerhalb der Datei.").arg(name));
        return data.mid(at, len);
    }
    if (!data.startsWith("%!"))
        fail(QStringLiteral("„%1“ ist keine EPS-Datei (die Kennung „%!“ fehlt).").arg(name));
    return data;
}

} // namespace

void setGhostscriptProgram(const QString& program)
{
    gsProgram() = program;
}

QByteArray encodeEps(const QImage& img)
{
    const int w = img.width(), h = img.height();
    // Dots per metre are whole numbers: 11811 stands for 300 dpi, not 299.9994.
    const double dx = std::round(dpiX(img) * 100) / 100, dy = std::round(dpiY(img) * 100) / 100;
    // Page size in points at 72 per inch: 2480 pixels at 300 dpi give 595.2 points.
    const double wpt = w * 72.0 / dx, hpt = h * 72.0 / dy;
    const Raster r = rasterOf(img);
    QByteArray out;
    out += "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Hegemark\n";
    // BoundingBox takes whole points, rounded up. The 1e-6 keeps a value a hair above a whole
    // number from gaining a point, while 595.2 still becomes 596.
    out += QStringLiteral("%%BoundingBox: 0 0 %1 %2\n").arg(int(std::ceil(wpt - 1e-6))).arg(int(std::ceil(hpt - 1e-6))).toLatin1();
    out += QStringLiteral("%%HiResBoundingBox: 0 0 %1 %2\n").arg(num(wpt), num(hpt)).toLatin1();
    out += "%%LanguageLevel: 2\n%%Pages: 1\n";
    // Size, resolution and depth for our reader, which renders the page back as it was.
    out += QStringLiteral("%%HegemarkRaster: %1 %2 %3 %4 %5\n").arg(w).arg(h).arg(num(dx), num(dy)).arg(r.depth).toLatin1();
    out += "%%EndComments\n%%Page: 1 1\nsave\n";
    out += r.colourSpace + " setcolorspace\n";
    // Scales the unit square to the page size, and the image operator then fills that square.
    out += QStringLiteral("%1 %2 scale\n").arg(num(wpt), num(hpt)).toLatin1();
    // The ImageMatrix maps the w x h samples onto the unit square with the rows flipped, so the
    // first row of bytes, the image's top, lands at the top of the page.
    out += QStringLiteral("<< /ImageType 1 /Width %1 /Height %2 /BitsPerComponent %3 /Decode %4\n"
                          "   /ImageMatrix [%1 0 0 -%2 0 %2] /DataSource currentfile /ASCII85Decode filter >>\nimage\n")
               .arg(w).arg(h).arg(r.bits).arg(QString::fromLatin1(r.decode)).toLatin1();
    out += ascii85(r.bytes);
    out += "restore\nshowpage\n%%Trailer\n%%EOF\n";
    return out;
}

EpsFrame readEpsFrame(const QByteArray& data, const QString& name)
{
    EpsFrame f;
    f.postScript = postScriptOf(data, name);
    // Only the first 64 KiB are searched for header comments.
    const QByteArray head = f.postScript.left(64 * 1024);
    double* box = f.box;
    bool haveBox = false;
    static const QRegularExpression hiRes(QStringLiteral("^%%HiResBoundingBox:\\s*(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)"),
                                          QRegularExpression::MultilineOption);
    static const QRegularExpression plain(QStringLiteral("^%%BoundingBox:\\s*(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)"),
                                          QRegularExpression::MultilineOption);
    const QString text = QString::fromLatin1(head);
    // HiResBoundingBox is tried before BoundingBox. A box that does not parse, is not finite,
    // reaches 1e6 or has no positive extent falls through to the next pattern.
    for (const auto* re : {&hiRes, &plain}) {
        const auto m = re->match(text);
        if (!m.hasMatch())
            continue;
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i) {
            box[i] = m.captured(i + 1).toDouble(&ok);
            ok = ok && std::isfinite(box[i]) && std::abs(box[i]) < 1e6;
        }
        if (ok && box[2] > box[0] && box[3] > box[1]) {
            haveBox = true;
            break;
        }
    }
    if (!haveBox)
        fail(QStringLiteral("„%1“ hat keine gültigen Bildgrenzen (%%BoundingBox).").arg(name));

    static const QRegularExpression ours(QStringLiteral("^%%HegemarkRaster:\\s*(\\d+) (\\d+) (\\S+) (\\S+) (\\d+)"),
                                         QRegularExpression::MultilineOption);
    // The private raster comment restores resolution and depth only when all three values are in
    // range; otherwise the kEpsDpi colour defaults stand.
    if (const auto m = ours.match(text); m.hasMatch()) {
        const double x = m.captured(3).toDouble(), y = m.captured(4).toDouble();
        const int d = m.captured(5).toInt();
        if (x >= 1 && x <= 10000 && y >= 1 && y <= 10000 && (d == 1 || d == 8 || d == 24)) {
            f.dpiX = x;
            f.dpiY = y;
            f.depth = d;
        }
    }
    // Pixel size comes from the box in points: a 595.2 x 841.9 box at 150 dpi is about 1240 x 1754
    // pixels.
    f.width = pixelsOf((box[2] - box[0]) * f.dpiX / 72.0);
    f.height = pixelsOf((box[3] - box[1]) * f.dpiY / 72.0);
    checkSize(f.width, f.height, 32, name);
    return f;
}

QImage renderEps(const QByteArray& data, const QString& name)
{
    const EpsFrame frame = readEpsFrame(data, name);
    const QByteArray& ps = frame.postScript;
    const double* box = frame.box;
    const double dx = frame.dpiX, dy = frame.dpiY;
    const int depth = frame.depth;
    const qint64 w = frame.width, h = frame.height;

    // The folder and everything Ghostscript writes into it are removed when dir goes out of scope.
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("„%1“: es kann kein temporärer Ordner angelegt werden.").arg(name));
    const QString in = dir.filePath(QStringLiteral("in.eps")), out = dir.filePath(QStringLiteral("out.png"));
    {
        // Ghostscript reads a copy with a plain name: nothing of the user's file name reaches
        // its command line, and the file cannot change while it runs.
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly) || f.write(ps) != ps.size())
            fail(QStringLiteral("„%1“: die temporäre Datei kann nicht geschrieben werden.").arg(name));
    }
    // The device matches the depth: a 1-bit, grey or 24-bit colour PNG.
    const char* device = depth == 1 ? "pngmono" : depth == 8 ? "pnggray" : "png16m";
    // -r sets the resolution, -g sets the page in pixels, and -dFIXEDMEDIA keeps the file from
    // changing that page size. The -c code shifts the origin by the box's lower-left corner so the
    // box starts at the page corner, and -f then runs the file.
    const QStringList args = {
        QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dQUIET"),
        QStringLiteral("-sDEVICE=%1").arg(QLatin1String(device)),
        QStringLiteral("-r%1x%2").arg(num(dx), num(dy)),
        QStringLiteral("-g%1x%2").arg(w).arg(h), QStringLiteral("-dFIXEDMEDIA"),
        QStringLiteral("-sOutputFile=%1").arg(out),
        QStringLiteral("-c"), QStringLiteral("0 %1 sub 0 %2 sub translate").arg(num(box[0]), num(box[1])),
        QStringLiteral("-f"), in,
    };
    QProcess p;
    // Even in its safe mode Ghostscript lets a file write into the temporary folder; that
    // is our private one, removed afterwards. No options come in from outside.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("GS_OPTIONS"));
    // TMPDIR, TEMP and TMP all point into dir, whichever of them the platform's Ghostscript
    // consults.
    for (const char* v : {"TMPDIR", "TEMP", "TMP"})
        env.insert(QLatin1String(v), dir.path());
    p.setProcessEnvironment(env);
    // Merging the channels puts error messages from either stream into the text that a failure
    // reports.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(gsProgram(), args, QIODevice::ReadOnly);
    if (!p.waitForStarted(10000))
        fail(QStringLiteral("„%1“ kann nicht geöffnet werden: Ghostscript („%2“) ist nicht installiert oder startet nicht.")
                 .arg(name, gsProgram()));
    // After kEpsTimeoutMs the process is killed and given 5 more seconds to exit before the error
    // is raised.
    if (!p.waitForFinished(kEpsTimeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        fail(QStringLiteral("„%1“: Ghostscript hat nach %2 Sekunden kein Bild geliefert und wurde beendet.")
                 .arg(name).arg(kEpsTimeoutMs / 1000));
    }
    // At most 300 characters of Ghostscript's output go into the message.
    const QString said = QString::fromLocal8Bit(p.readAll()).trimmed().left(300);
    // Success needs a normal exit, exit code 0 and an existing output file; if any of these is
    // missing, the error carries Ghostscript's output.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !QFile::exists(out))
        fail(QStringLiteral("„%1“ kann von Ghostscript nicht gelesen werden%2")
                 .arg(name, said.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + said));
    initImageLimits();
    QImageReader r(out, "png");
    QImage img;
    if (!r.read(&img) || img.isNull())
        fail(QStringLiteral("„%1“: Ghostscript hat kein lesbares Bild geliefert.").arg(name));
    img = normalized(img);
    // The resolution is stored as dots per metre, so 150 dpi becomes 5906.
    img.setDotsPerMeterX(int(std::lround(dx / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dy / 0.0254)));
    return img;
}

} // namespace imaging
