// Report templates (.rtm): read, written back and read again, then laid out over small
// in-memory pipelines of every field type the template may name.
#include "fuzzmain.h"

#include "report/engine.h"
#include "report/template.h"

#include <QDate>
#include <map>
#include <memory>

HM_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        // The template is parsed, written back and parsed again: whatever fromJson accepts, toJson
        // must write in a form fromJson accepts too. The second result is not used.
        const report::Template tpl = report::Template::fromJson(fuzz::bytes(data, size), QStringLiteral("fuzz.rtm"));
        report::Template::fromJson(tpl.toJson(), QStringLiteral("fuzz.rtm"));
        // Pipelines are made on first request and kept here for the whole layout, so each pointer
        // the lookup returns stays valid while layoutReport runs.
        std::map<QString, std::unique_ptr<report::MemoryPipeline>> pipes;
        const auto lookup = [&](const QString& name) -> report::Pipeline* {
            // Keyed by the upper-cased name, so "Flur" and "FLUR" share one pipeline; the pipeline
            // itself keeps the name as the template wrote it.
            const QString key = name.toUpper();
            auto it = pipes.find(key);
            if (it == pipes.end()) {
                auto p = std::make_unique<report::MemoryPipeline>(
                    name, std::vector<report::PipelineField>{{QStringLiteral("Name"), db::FieldType::String, 30, {}},
                                                             {QStringLiteral("Betrag"), db::FieldType::Money, 0, {}},
                                                             {QStringLiteral("Flaeche"), db::FieldType::Float, 0, QStringLiteral("#,##0.00")},
                                                             {QStringLiteral("Nr"), db::FieldType::Integer, 0, {}},
                                                             {QStringLiteral("Datum"), db::FieldType::Date, 0, {}},
                                                             {QStringLiteral("Ja"), db::FieldType::Boolean, 0, {}}});
                // Three rows, i = 0..2: row 1 holds "Zeile 1", 123450000 as money, 1.5, 1, a date
                // one day after row 0's, and false; row 0 holds the zeros and true.
                for (int i = 0; i < 3; ++i)
                    p->addRow({QStringLiteral("Zeile %1").arg(i), qint64(123450000) * i, 1.5 * i, qint64(i),
                               QDate(2012, 1, 1 + i), i % 2 == 0});
                it = pipes.emplace(key, std::move(p)).first;
            }
            return it->second.get();
        };
        // A fixed print time keeps the laid-out report independent of the clock, so a finding
        // reproduces from its input alone.
        report::layoutReport(tpl, lookup, QDateTime(QDate(2012, 5, 6), QTime(7, 8, 9)));
    } catch (const report::Error& e) {
        // Errors from both the report and the database layer count as refusals, and each must
        // carry a non-empty message.
        fuzz::expectMessage(e.message());
    } catch (const db::Error& e) {
        fuzz::expectMessage(e.message());
    }
    return 0;
}
