// Encapsulated PostScript: what the program reads of an EPS file itself (the DOS binary
// header, the bounding box, our raster comment and the page size) before Ghostscript runs.
#include "fuzzmain.h"

#include "imaging/eps.h"

HM_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const imaging::EpsFrame f = imaging::readEpsFrame(fuzz::bytes(data, size), QStringLiteral("fuzz.eps"));
        if (f.width <= 0 || f.height <= 0)
            std::abort();
    } catch (const db::Error& e) {
        fuzz::expectMessage(e.message());
    }
    return 0;
}
