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

    // Filters the program builds from values (a grid's column filter): the values stay
    // values and are bound, nothing becomes filter text.
    enum class Op { Equal, NotEqual, Less, Greater, BeginsWith, Contains };
    // FIELD compared with VALUE, taken in the field's type (text, number, money as raw
    // ten-thousandths, date, logical). BeginsWith and Contains compare the texts without
    // regard to case: Contains "müller" finds "Müller-Lüdenscheidt".
    static std::shared_ptr<FilterExpr> compare(const QString& field, Op op, const QVariant& value);
    // FIELD's value is one of VALUES (the keys of list entries whose texts matched).
    static std::shared_ptr<FilterExpr> oneOf(const QString& field, const QVariantList& values);
    // Everything that E lets not through.
    static std::shared_ptr<FilterExpr> negate(const std::shared_ptr<const FilterExpr>& e);
    // A and B (or A or B); a null side gives the other.
    static std::shared_ptr<FilterExpr> join(const std::shared_ptr<const FilterExpr>& a, bool orJoin,
                                            const std::shared_ptr<const FilterExpr>& b);

    struct Column { QString sqlName; FieldType type; };
    using Resolver = std::function<Column(const QString& field)>; // raises FieldMissing
    QString toSql(const Resolver& resolve, QVariantList* binds) const;

    using ValueOf = std::function<std::pair<QVariant, FieldType>(const QString& field)>;
    bool matches(const ValueOf& valueOf) const;

    FilterExpr();

private:
    std::unique_ptr<FilterNode> root_;
};

} // namespace db
