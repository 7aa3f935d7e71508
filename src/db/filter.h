#pragma once
// Filter expressions of the engine: comparisons of a field with a literal joined by AND/OR,
// NOT and parentheses. A string literal ending in "*" matches a prefix (case-sensitive).
#include "types.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace db {

struct FilterNode;

class FilterExpr {
public:
    // Raises BadFilter with a German message on a syntax error.
    static std::shared_ptr<FilterExpr> parse(const QString& text);
    ~FilterExpr();

    struct Column { QString sqlName; FieldType type; };
    using Resolver = std::function<Column(const QString& field)>; // raises FieldMissing
    QString toSql(const Resolver& resolve, QVariantList* binds) const;

    using ValueOf = std::function<std::pair<QVariant, FieldType>(const QString& field)>;
    bool matches(const ValueOf& valueOf) const;

private:
    std::unique_ptr<FilterNode> root_;
};

} // namespace db
