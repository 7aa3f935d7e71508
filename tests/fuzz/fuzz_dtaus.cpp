// The DTAUS JSON of `hegemark-run dtaus`: read, then the file written as the command writes it.
#include "fuzzmain.h"

#include "payout/dtaus.h"
#include "payout/dtausjson.h"

#include <QDir>
#include <QTemporaryDir>

HM_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    try {
        payout::TmpsDTAUS dta;
        payout::fillFromJson(dta, fuzz::bytes(data, size), QStringLiteral("fuzz.json"));
        dta.setDateiname(QDir(dir.path()).filePath(QStringLiteral("DTAUS0.TXT")));
        dta.Save();
    } catch (const db::Error& e) {
        fuzz::expectMessage(e.message());
    }
    return 0;
}
