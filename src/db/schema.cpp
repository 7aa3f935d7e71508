/*
 * Translates between column definitions and SQLite declared type strings, looks up a table's
 * columns by name without regard to case, and builds index definitions from semicolon-separated
 * field lists; declaredType writes the type a column is created with and columnFromDeclared reads
 * a column back from such a string.
 */
#include "schema.h"

#include <QRegularExpression>

namespace db {

// Linear scan in stored order; the first match wins, and nullptr comes back when no column
// matches, so callers must check.
const ColumnDef* TableDef::column(const QString& n) const
{
    for (const auto& c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

IndexDef index(const QString& name, const QString& fields, bool unique)
{
    // Empty pieces are dropped: "A;;B" gives {A, B}, and an empty string gives an index with no
    // fields.
    return IndexDef{name, fields.split(QLatin1Char(';'), Qt::SkipEmptyParts), unique};
}

QString declaredType(const ColumnDef& c)
{
    switch (c.type) {
    // A String column with size 0 or less is declared CHAR(255); size 40 gives CHAR(40).
    case FieldType::String: return QStringLiteral("CHAR(%1)").arg(c.size > 0 ? c.size : 255);
    // The type must contain TEXT so that SQLite gives it TEXT affinity.
    case FieldType::Memo: return QStringLiteral("MEMOTEXT");
    case FieldType::Float: return QStringLiteral("FLOAT");
    case FieldType::Money: return QStringLiteral("MONEY");
    case FieldType::Boolean: return QStringLiteral("LOGICAL");
    case FieldType::Date: return QStringLiteral("DATE");
    case FieldType::Integer: return QStringLiteral("INTEGER");
    case FieldType::AutoInc: return QStringLiteral("INTEGER");
    }
    // Reached only for a type value none of the cases lists.
    return QStringLiteral("CHAR(255)");
}

ColumnDef columnFromDeclared(const QString& name, const QString& declared, bool primaryKey)
{
    // The tests are substring tests on the uppercased text, so their order decides: "MEMOTEXT"
    // hits MEMO before TEXT and reads back as Memo, and "DATETIME" becomes Date.
    const QString d = declared.toUpper();
    ColumnDef c{name, FieldType::String, 0};
    if (d.contains(QLatin1String("MEMO"))) {
        c.type = FieldType::Memo;
    } else if (d.contains(QLatin1String("CHAR")) || d.contains(QLatin1String("TEXT")) || d.contains(QLatin1String("CLOB"))) {
        static const QRegularExpression size(QStringLiteral("\\((\\d+)\\)"));
        auto m = size.match(d);
        // The first parenthesised number is the width: "CHAR(40)" gives 40, "TEXT" with no number
        // gives 255.
        c.size = m.hasMatch() ? m.captured(1).toInt() : 255;
    } else if (d.contains(QLatin1String("MONEY")) || d.contains(QLatin1String("CURR"))) {
        c.type = FieldType::Money;
    } else if (d.contains(QLatin1String("FLOA")) || d.contains(QLatin1String("DOUB")) || d.contains(QLatin1String("REAL")) || d.contains(QLatin1String("NUMERIC"))) {
        c.type = FieldType::Float;
    } else if (d.contains(QLatin1String("LOGICAL")) || d.contains(QLatin1String("BOOL"))) {
        c.type = FieldType::Boolean;
    } else if (d.contains(QLatin1String("DATE"))) {
        c.type = FieldType::Date;
    } else if (d.contains(QLatin1String("INT"))) {
        // AutoInc is written as INTEGER, so it comes back as AutoInc only through the primaryKey
        // flag.
        c.type = primaryKey ? FieldType::AutoInc : FieldType::Integer;
    } else if (d.isEmpty()) {
        // An empty declared type becomes String(255); any other unrecognised type stays String
        // with size 0.
        c.size = 255;
    }
    return c;
}

} // namespace db
