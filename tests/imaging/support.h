/*
 * Builds small test pictures in each kept pixel format and the comparisons and file helpers the
 * imaging tests share. pattern() yields the same picture for the same format and size on every
 * call, always at 300 dpi, and the tests feed it into saving, loading, transforms and printing.
 * colours() and samePixels() judge pictures by the RGB they show, so pictures stored in different
 * formats still compare. writeBytes(), fileHash(), expectRefused() and tool() set up files on
 * disk, check them and capture the output of external programs.
 */
#pragma once
// Pictures of every kept pixel format and small helpers for the imaging tests.
#include "db/types.h"
#include "imaging/formats.h"
#include "imaging/image.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QString>
#include <gtest/gtest.h>

namespace imaging_test {

// A W x H picture of pixel format F with a pattern that uses several colours.
inline QImage pattern(imaging::PixelFormat f, int w = 97, int h = 61)
{
    using imaging::PixelFormat;
    QImage img;
    switch (f) {
    case PixelFormat::BlackWhite:
        img = QImage(w, h, QImage::Format_Mono);
        // Index 0 is white and 1 black, so setPixel(…, 1) paints black; the rule below makes
        // diagonal bands, e.g. pixel (0, 0) gives 0 + 0 = 0, black, and (3, 0) gives 1, white.
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, ((x / 3 + y / 5) % 3 == 0) ? 1 : 0);
        break;
    case PixelFormat::Gray256:
        img = QImage(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.scanLine(y)[x] = uchar((x * 7 + y * 3) % 256);
        break;
    case PixelFormat::Gray16:
    case PixelFormat::Colour16:
    case PixelFormat::Colour256: {
        // All three formats are stored as Format_Indexed8 and differ only in the size and entries
        // of their colour table.
        const int n = f == PixelFormat::Colour256 ? 256 : 16;
        img = QImage(w, h, QImage::Format_Indexed8);
        QList<QRgb> t;
        for (int i = 0; i < n; ++i)
            t << (f == PixelFormat::Gray16 ? qRgb(i * 17, i * 17, i * 17) : qRgb((i * 37) % 256, (i * 91) % 256, (i * 13) % 256));
        if (f == PixelFormat::Colour256)
            t[255] = qRgb(255, 255, 255);
        img.setColorTable(t);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.scanLine(y)[x] = uchar((x + y * 5) % n);
        break;
    }
    case PixelFormat::TrueColour:
        img = QImage(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, qRgb((x * 255) / w, (y * 255) / h, 128));
        break;
    }
    img.setDotsPerMeterX(11811); // 300 dpi
    img.setDotsPerMeterY(11811);
    return img;
}

inline const imaging::PixelFormat kAllFormats[] = {
    imaging::PixelFormat::BlackWhite, imaging::PixelFormat::Gray16,   imaging::PixelFormat::Gray256,
    imaging::PixelFormat::Colour16,   imaging::PixelFormat::Colour256, imaging::PixelFormat::TrueColour,
};

// The colours a picture shows.
inline QSet<QRgb> colours(const QImage& img)
{
    QSet<QRgb> s;
    // Converting to RGB32 compares mono, grey and indexed pictures by the colours they show rather
    // than by their indices.
    const QImage c = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < c.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(c.constScanLine(y));
        for (int x = 0; x < c.width(); ++x)
            s.insert(l[x] | 0xFF000000u);
    }
    return s;
}

// Same size and the same colour at every pixel.
inline bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c)
            if ((x.pixel(c, r) | 0xFF000000u) != (y.pixel(c, r) | 0xFF000000u))
                return false;
    return true;
}

inline QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // An unopenable file gives an empty array, so two such files hash alike; otherwise the hex
    // SHA-256 of all bytes.
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

inline void writeBytes(const QString& path, const QByteArray& b)
{
    QFile f(path);
    // A failed ASSERT returns from this helper only; the calling test keeps running.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
}

// Writes CONTENT to PATH and expects loading it to fail with a German message that names
// the file and holds PART.
inline void expectRefused(const QString& path, const QByteArray& content, const char* part)
{
    writeBytes(path, content);
    try {
        // false asks for the first page only; reaching the next line means nothing was thrown.
        imaging::loadImages(path, false);
        ADD_FAILURE() << "loaded";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(part))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
    }
}

// Output of a command-line tool (tiffinfo, pdfinfo, ...).
inline QString tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // Waits up to 60 seconds; stdout and stderr are joined so a tool's error text shows in the
    // assertion messages that print this output.
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace imaging_test
