/*
 * Builds a fresh setting for each viewer test: a temporary folder holding a data folder with a
 * documents folder, and an outside folder, whose name has a space and an Ö, with three pictures
 * and a three-page TIFF. Env::run hands the answers and steps to viewer::runScript and returns its
 * JSON; texts, state, docNames and failedSteps each read one part of that JSON. The Env
 * constructor clears the window registry and the globals, so every Env starts from the same
 * process state, and it sets up SANE's configuration before anything else.
 */
#pragma once
// A data folder with a documents folder, pictures to add and open, and the script runner.
#include "data/tables.h"
#include "imaging/formats.h"
#include "imaging/tiff.h"
#include "records/globals.h"
#include "records/windowregistry.h"
#include "viewer/script.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace viewer_test {

// SANE reads its configuration once per process: a dll.conf that lists the test backend.
inline QString saneConfig()
{
    // The static folder lives until the process ends, so SANE_CONFIG_DIR keeps pointing at a real
    // dll.conf; the initialiser lambda runs once, on the first call.
    static QTemporaryDir dir;
    static const bool once = [] {
        QFile f(dir.filePath(QStringLiteral("dll.conf")));
        f.open(QIODevice::WriteOnly);
        f.write("test\n");
        // The variable is set only after dll.conf is written, so the folder it names already holds
        // the file.
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(dir.path()));
        return true;
    }();
    (void)once;
    return dir.path();
}

// Plain colour with a black top row, so a check can tell whether the picture was turned; f only
// changes the format at the end.
inline QImage picture(int w, int h, QRgb colour, QImage::Format f = QImage::Format_RGB32)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    for (int x = 0; x < w; ++x)
        img.setPixel(x, 0, qRgb(0, 0, 0));
    return f == QImage::Format_RGB32 ? img : img.convertToFormat(f);
}

struct Env {
    // All folders live under tmp, and each Env removes its own files when it is destroyed.
    std::unique_ptr<QTemporaryDir> tmp = std::make_unique<QTemporaryDir>();
    QString data;     // the data folder
    QString docs;     // its documents folder
    QString outside;  // a folder with pictures to add
    Env()
    {
        saneConfig();
        records::WindowRegistry::clear();
        records::resetGlobals();
        data = tmp->filePath(QStringLiteral("daten"));
        data::createDataFolder(data);
        QDir(data).mkpath(QStringLiteral("dokumente"));
        // docs and outside end with a slash, so a file name can be joined directly, as the %D and
        // %O placeholders expect.
        docs = data + QStringLiteral("/dokumente/");
        outside = tmp->filePath(QStringLiteral("Bilder Ö")) + QLatin1Char('/');
        QDir().mkpath(outside);
        // Sizes the tests rely on: foto.jpg and A.png are 40x30, B.png is 20x50.
        picture(40, 30, qRgb(200, 10, 10)).save(outside + QStringLiteral("foto.jpg"), "JPEG");
        picture(40, 30, qRgb(10, 10, 200)).save(outside + QStringLiteral("A.png"));
        picture(20, 50, qRgb(10, 200, 10)).save(outside + QStringLiteral("B.png"));
        std::vector<imaging::Page> pages;
        // mappe.tif pages are 30, 31 and 32 wide and 20 high, with no annotations.
        for (int i = 0; i < 3; ++i)
            pages.push_back({picture(30 + i, 20, qRgb(50 * i, 90, 90)), {}});
        imaging::writeTiffFile(outside + QStringLiteral("mappe.tif"), pages);
    }
    QJsonObject run(const QStringList& answers, const QStringList& steps, const QString& device = {}) const
    {
        // The device is empty unless a test names one.
        return viewer::runScript({data, answers, device, steps});
    }
};

inline QString hashOf(const QString& path)
{
    QFile f(path);
    // An empty result when the file cannot be opened, so two missing files compare equal.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

inline QStringList texts(const QJsonObject& out, const QString& kind = {})
{
    QStringList l;
    for (const auto& m : out.value(QStringLiteral("messages")).toArray())
        if (kind.isEmpty() || m.toObject().value(QStringLiteral("kind")).toString() == kind)
            l << m.toObject().value(QStringLiteral("text")).toString();
    return l;
}

// An empty object when the result has no "state".
inline QJsonObject state(const QJsonObject& out) { return out.value(QStringLiteral("state")).toObject(); }

inline QStringList docNames(const QJsonObject& out)
{
    QStringList l;
    for (const auto& r : out.value(QStringLiteral("doc")).toArray())
        l << r.toObject().value(QStringLiteral("Dateiname")).toString();
    return l;
}

inline QStringList failedSteps(const QJsonObject& out)
{
    QStringList l;
    for (const auto& s : out.value(QStringLiteral("steps")).toArray())
        if (!s.toObject().value(QStringLiteral("ok")).toBool())
            l << s.toObject().value(QStringLiteral("step")).toString() + QStringLiteral(": ")
                     + s.toObject().value(QStringLiteral("error")).toString();
    return l;
}

} // namespace viewer_test
