// Display formats (the picture strings tables, grids and report elements carry) and the
// German number and date input: the first byte picks the value, the rest is the text.
#include "fuzzmain.h"

#include "ui/format.h"

#include <cstring>

HM_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    qint64 raw = 0;
    std::memcpy(&raw, data + 1, sizeof raw);
    double d = 0;
    std::memcpy(&d, data + 1, sizeof d);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 9), qsizetype(size - 9));
    try {
        switch (data[0] % 8) {
        case 0: ui::formatNumber(d, text); break;
        case 1: ui::formatMoney(db::Money::fromRaw(raw), text); break;
        case 2: ui::formatInteger(raw, text); break;
        case 3: ui::formatValue(QVariant(raw), db::FieldType::Money, text); break;
        case 4: ui::formatValue(QVariant(d), db::FieldType::Float, text); break;
        case 5: ui::formatValue(QVariant(int(raw)), db::FieldType::Integer, text); break;
        case 6: {
            double out = 0;
            if (ui::parseNumber(text, &out))
                ui::formatNumber(out, QStringLiteral("###,###.##"));
            break;
        }
        case 7: {
            QDate out;
            if (ui::parseDate(text, &out) && !out.isValid())
                std::abort();
            break;
        }
        }
    } catch (const db::Error& e) {
        fuzz::expectMessage(e.message());
    }
    return 0;
}
