#pragma once
// Shared start of the libFuzzer harnesses: one offscreen application for the whole run, and
// the rule every harness checks: a reader ends with db::Error (or the module's own error
// type) and a German message, never with a crash or any other exception.
#include "db/types.h"
#include "imaging/image.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <cstdint>
#include <cstdlib>

namespace fuzz {

inline void startApplication()
{
    static int argc = 1;
    static char name[] = "hegemark-fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    // Temporary files in memory: a run must not wait for a busy disk to sync what it writes.
    if (QDir(QStringLiteral("/dev/shm")).exists())
        qputenv("TMPDIR", "/dev/shm");
    static QApplication app(argc, argv);
    (void)app;
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline void writeSeed(const QString& folder, const QString& name, const QByteArray& content)
{
    QDir().mkpath(folder);
    QFile f(QDir(folder).filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        std::abort();
}

// A small picture with a pattern, in the kept pixel formats (mono, grey, 16 colours, true colour).
inline QImage seedPicture(int kind)
{
    const int w = 19, h = 7;
    QImage img(w, h, kind == 0 ? QImage::Format_Mono : kind == 1 ? QImage::Format_Grayscale8
                    : kind == 2 ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (kind == 0)
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    if (kind == 2) {
        QList<QRgb> t;
        for (int i = 0; i < 16; ++i)
            t << qRgb(i * 16, 255 - i * 16, i * 7);
        img.setColorTable(t);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (kind == 0 || kind == 2)
                img.setPixel(x, y, uint((x + y) % (kind == 0 ? 2 : 16)));
            else if (kind == 1)
                img.scanLine(y)[x] = uchar(x * 13 + y);
            else
                img.setPixel(x, y, qRgb(x * 13, y * 30, 128));
        }
    img.setDotsPerMeterX(11811);
    img.setDotsPerMeterY(11811);
    return img;
}

// Pages up to 4 MB (a million pixels in colour): larger ones are refused like oversized
// pages, so that a run measures faults rather than the time big legitimate pages take under
// the sanitizers.
constexpr qint64 kFuzzPageBytes = 4LL * 1024 * 1024;

// Every refusal must say something.
inline void expectMessage(const QString& message)
{
    if (message.trimmed().isEmpty())
        std::abort();
}

// One picture file as a reader takes it: READ(bytes, name) under the page limit; a refusal
// must say something.
template <class Read>
int readPicture(const uint8_t* data, size_t size, Read read)
{
    imaging::setPageByteLimit(kFuzzPageBytes);
    try {
        read(bytes(data, size), QStringLiteral("fuzz"));
    } catch (const db::Error& e) {
        expectMessage(e.message());
    }
    return 0;
}

} // namespace fuzz

#define HM_FUZZ_INIT                                                                                                   \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                                \
    {                                                                                                                  \
        fuzz::startApplication();                                                                                      \
        return 0;                                                                                                      \
    }

// The same, and with HM_FUZZ_SEEDS=FOLDER set the harness writes its seed files there with
// the program's own writers (SEEDS(folder)) and ends.
#define HM_FUZZ_INIT_SEEDS(SEEDS)                                                                                      \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                                \
    {                                                                                                                  \
        fuzz::startApplication();                                                                                      \
        if (const QByteArray to = qgetenv("HM_FUZZ_SEEDS"); !to.isEmpty()) {                                          \
            SEEDS(QString::fromLocal8Bit(to));                                                                         \
            std::exit(0);                                                                                              \
        }                                                                                                              \
        return 0;                                                                                                      \
    }
