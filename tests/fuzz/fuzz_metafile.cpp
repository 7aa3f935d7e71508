// Windows metafiles: EMF when the file starts with an EMF header record, else WMF (placeable
// or plain), as the viewer tells them apart by extension.
#include "fuzzmain.h"

#include "imaging/metafile.h"

namespace {

void seeds(const QString& to)
{
    for (int k = 0; k < 4; ++k) {
        const QImage img = fuzz::seedPicture(k);
        fuzz::writeSeed(to, QStringLiteral("bild%1.wmf").arg(k), imaging::encodeWmf(img));
        fuzz::writeSeed(to, QStringLiteral("bild%1.emf").arg(k), imaging::encodeEmf(img));
    }
}

} // namespace

HM_FUZZ_INIT_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::readPicture(data, size, [](const QByteArray& in, const QString& name) {
        if (in.size() >= 4 && in[0] == 1 && in[1] == 0 && in[2] == 0 && in[3] == 0)
            imaging::decodeEmf(in, name);
        else
            imaging::decodeWmf(in, name);
    });
}
