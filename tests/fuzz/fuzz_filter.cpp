// The filter parser of the engine (a grid's filter, the assembly's owner filter, the export
// wizard's --filter): parsing, the SQL it becomes and matching a row in memory.
#include "fuzzmain.h"

#include "db/filter.h"

#include <QDate>

HM_FUZZ_INIT

namespace {

// Picks one of the six field types from the hash of the upper-cased name, so a name gets the same
// type in toSql and in matches whatever its case; "nr" and "NR" always land on the same entry.
db::FieldType typeOf(const QString& field)
{
    static const db::FieldType types[] = {db::FieldType::String, db::FieldType::Integer, db::FieldType::Float,
                                          db::FieldType::Money,  db::FieldType::Date,    db::FieldType::Boolean};
    return types[size_t(qHash(field.toUpper())) % std::size(types)];
}

// A fixed in-memory value of the given type for matches to compare against; every type not listed,
// String among them, gets the text sample.
QVariant sampleOf(db::FieldType t)
{
    switch (t) {
    case db::FieldType::Integer: return qint64(42);
    case db::FieldType::Float: return 3.5;
    case db::FieldType::Money: return qint64(12345000);
    case db::FieldType::Date: return QDate(2012, 3, 4);
    case db::FieldType::Boolean: return true;
    default: return QStringLiteral("Müller");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const auto expr = db::FilterExpr::parse(text);
        QVariantList binds;
        // The column resolver quotes the upper-cased name and reports its type. The SQL string is
        // discarded: all that counts is that building it neither crashes nor throws anything but
        // db::Error.
        const QString sql = expr->toSql(
            [](const QString& f) {
                return db::FilterExpr::Column{QLatin1Char('"') + f.toUpper() + QLatin1Char('"'), typeOf(f)};
            },
            &binds);
        (void)sql;
        expr->matches([](const QString& f) {
            const db::FieldType t = typeOf(f);
            return std::pair<QVariant, db::FieldType>{sampleOf(t), t};
        });
    } catch (const db::Error& e) {
        // A parse or type error must carry a non-empty message; any other exception escapes to
        // libFuzzer as a finding.
        fuzz::expectMessage(e.message());
    }
    return 0;
}
