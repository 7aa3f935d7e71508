// TIFF, PCX and DCX pictures as the viewer opens them; the first bytes choose the reader the
// way the file's content would (a DCX's magic number, a TIFF's byte order mark, else PCX).
#include "fuzzmain.h"

#include "imaging/formats.h"
#include "imaging/pcx.h"
#include "imaging/tiff.h"

#include <QTemporaryDir>

namespace {

void seeds(const QString& to)
{
    std::vector<imaging::Page> pages;
    std::vector<QImage> pictures;
    for (int k = 0; k < 4; ++k) {
        const QImage img = fuzz::seedPicture(k);
        fuzz::writeSeed(to, QStringLiteral("seite%1.tif").arg(k), imaging::encodeTiff({imaging::Page{img, {}}}));
        fuzz::writeSeed(to, QStringLiteral("seite%1.pcx").arg(k), imaging::encodePcx(img));
        pages.push_back(imaging::Page{img, {}});
        pictures.push_back(img);
    }
    fuzz::writeSeed(to, QStringLiteral("mappe.tif"), imaging::encodeTiff(pages));
    fuzz::writeSeed(to, QStringLiteral("mappe.dcx"), imaging::encodeDcx(pictures));
}

} // namespace

HM_FUZZ_INIT_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::readPicture(data, size, [](const QByteArray& in, const QString& name) {
        if (in.startsWith(QByteArray("\xb1\x68\xde\x3a", 4))) {
            if (imaging::dcxPageCount(in, name) > 0)
                imaging::decodeDcx(in, name, 0, -1);
        } else if (in.startsWith("II") || in.startsWith("MM")) {
            // The page count of a file follows the directory chain by its own reads.
            static QTemporaryDir dir;
            fuzz::writeSeed(dir.path(), QStringLiteral("fuzz.tif"), in);
            try {
                if (imaging::imageCount(dir.filePath(QStringLiteral("fuzz.tif"))) <= 0)
                    std::abort();
            } catch (const db::Error& e) {
                fuzz::expectMessage(e.message());
            }
            imaging::readTiff(in, name, 0, -1);
        } else {
            imaging::decodePcx(in, name);
        }
    });
}
