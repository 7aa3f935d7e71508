// libFuzzer harness for the Paradox table reader and its memo reader (exchange::ParadoxTable).
// Input: four bytes giving the table file's length (little-endian, taken modulo the input),
// the table file, then the memo file; no bytes after the table means there is no memo file.
// Every record is read; a refusal (db::Error) is the expected answer to a bad file, anything
// else (a crash, a sanitizer report, a read past the bytes, a loop without end) is a finding.
#include "exchange/paradox.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    quint32 split = 0;
    std::memcpy(&split, data, 4);
    data += 4;
    size -= 4;
    const size_t dbSize = size == 0 ? 0 : split % (size + 1);
    QByteArray db(reinterpret_cast<const char*>(data), qsizetype(dbSize));
    std::optional<QByteArray> memo;
    if (dbSize < size)
        memo = QByteArray(reinterpret_cast<const char*>(data + dbSize), qsizetype(size - dbSize));
    try {
        exchange::ParadoxTable t(QStringLiteral("Flur.DB"), db, memo);
        for (int r = 0; r < t.recordCount(); ++r) {
            t.read(r);
            for (size_t i = 0; i < t.fields().size(); ++i)
                (void)exchange::ParadoxTable::textOf(t.values()[i], t.fields()[i].type);
        }
    } catch (const db::Error&) {
    }
    return 0;
}
