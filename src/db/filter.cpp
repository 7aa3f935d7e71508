/*
 * Parses filter text into a tree of FilterNode values and evaluates that tree in two ways. One way
 * builds SQL text with positional binds for SQLite; the other tests one row's values in memory.
 * tokenize splits the text, and Parser builds the tree by recursive descent, with OR binding
 * loosest, then AND, then NOT and parentheses; FilterExpr's factories build nodes straight from
 * program values instead. nodeSql and nodeMatches walk the same tree and convert literals through
 * literalFor or typedLiteral, so both keep the same conversion and empty-value rules. Combinators
 * deep-copy their inputs' trees, so each FilterExpr alone owns its nodes.
 */
#include "filter.h"
#include "field.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

namespace db {

// One node of the tree. And and Or built here hold exactly two kids, Not holds one, and Cmp and In
// hold none. For Cmp, lit says which of text, num, flag or value holds the literal; a Num also
// keeps its written form in text.
struct FilterNode {
    enum Kind { And, Or, Not, Cmp, In } kind = Cmp;
    std::vector<std::unique_ptr<FilterNode>> kids;
    QString field;
    QString op;          // = <> < > <= >=; built nodes also "begins" and "contains"
    enum Lit { Str, Num, Bool, Value } lit = Str;
    QString text;        // string literal
    double num = 0;
    bool flag = false;
    QVariant value;      // Value: a typed value given by the program
    QVariantList values; // In
};

namespace {

struct Token {
    enum Type { Ident, String, Number, Op, LParen, RParen, End } type;
    QString text;
};

// Every syntax error carries the whole filter text, so the message shows what was being parsed.
QString badFilter(const QString& text, const QString& why)
{
    return QStringLiteral("Ungültiger Filterausdruck „%1“: %2").arg(text, why);
}

// Produces the token list, always closed by one End token; any character outside the recognised
// forms throws BadFilter at once.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> out;
    int i = 0;
    const int n = s.size();
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) { ++i; continue; }
        if (c == QLatin1Char('(')) { out.push_back({Token::LParen, "("}); ++i; continue; }
        if (c == QLatin1Char(')')) { out.push_back({Token::RParen, ")"}); ++i; continue; }
        // Either quote opens a string that is closed by the same quote; a doubled quote inside
        // stands for one, so 'it''s' gives it's.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            QString lit;
            ++i;
            while (i < n) {
                if (s[i] == c) {
                    if (i + 1 < n && s[i + 1] == c) { lit += c; i += 2; continue; } // doubled quote
                    break;
                }
                lit += s[i++];
            }
            // Running off the end means the closing quote is missing; otherwise i sits on the
            // closing quote, which the next step skips.
            if (i >= n)
                throw Error(ErrorCode::BadFilter, badFilter(s, QStringLiteral("Anführungszeichen nicht geschlossen")));
            ++i;
            out.push_back({Token::String, lit});
            continue;
        }
        // Bracketed names may contain spaces or operator characters: [Net price] yields the
        // identifier up to the first ']', without the brackets.
        if (c == QLatin1Char('[')) {
            const int end = s.indexOf(QLatin1Char(']'), i);
            if (end < 0)
                throw Error(ErrorCode::BadFilter, badFilter(s, QStringLiteral("„]“ fehlt")));
            out.push_back({Token::Ident, s.mid(i + 1, end - i - 1)});
            i = end + 1;
            continue;
        }
        // Only = < > ! start an operator, and only '=' (or '>' after '<') may follow it, so the
        // raw results are = == < <= <> > >= != and !. The aliases are folded and a lone ! is
        // refused, which leaves = <> < > <= >=.
        if (QStringLiteral("=<>!").contains(c)) {
            QString op(c);
            if (i + 1 < n && (s[i + 1] == QLatin1Char('=') || (c == QLatin1Char('<') && s[i + 1] == QLatin1Char('>'))))
                op += s[++i];
            ++i;
            if (op == QLatin1String("!=") || op == QLatin1String("#"))
                op = QStringLiteral("<>");
            if (op == QLatin1String("=="))
                op = QStringLiteral("=");
            if (op == QLatin1String("!"))
                throw Error(ErrorCode::BadFilter, badFilter(s, QStringLiteral("unbekannter Operator „!“")));
            out.push_back({Token::Op, op});
            continue;
        }
        // A number starts with a digit, or with '-' or '.' directly followed by a digit. It then
        // runs over digits, '.' and ',' in any order, so -1.234,5 is one token and
        // parseGermanNumber decides whether it is valid.
        if (c.isDigit() || ((c == QLatin1Char('-') || c == QLatin1Char('.')) && i + 1 < n && s[i + 1].isDigit())) {
            int j = i + 1;
            while (j < n && (s[j].isDigit() || s[j] == QLatin1Char('.') || s[j] == QLatin1Char(',')))
                ++j;
            out.push_back({Token::Number, s.mid(i, j - i)});
            i = j;
            continue;
        }
        // Bare names may contain dots after their first character, so a.b is one identifier; AND,
        // OR, NOT, True and False also arrive here as identifiers and are told apart by the
        // parser.
        if (c.isLetter() || c == QLatin1Char('_')) {
            int j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == QLatin1Char('_') || s[j] == QLatin1Char('.')))
                ++j;
            out.push_back({Token::Ident, s.mid(i, j - i)});
            i = j;
            continue;
        }
        throw Error(ErrorCode::BadFilter, badFilter(s, QStringLiteral("unerwartetes Zeichen „%1“").arg(c)));
    }
    out.push_back({Token::End, {}});
    return out;
}

// Recursive-descent parser. Each level returns a finished subtree and leaves pos_ on the first
// token it did not use.
class Parser {
public:
    Parser(const QString& text) : text_(text), toks_(tokenize(text)) {}

    // The whole text must form one expression; a leftover token, such as an unmatched ')', fails
    // here.
    std::unique_ptr<FilterNode> parse()
    {
        auto n = orExpr();
        if (peek().type != Token::End)
            fail(QStringLiteral("unerwartetes „%1“").arg(peek().text));
        return n;
    }

private:
    const Token& peek() const { return toks_[pos_]; }
    Token take() { return toks_[pos_++]; }
    // Keywords match without regard to case, so and, And and AND are the same.
    bool keyword(const char* k) const
    {
        return peek().type == Token::Ident && peek().text.compare(QLatin1String(k), Qt::CaseInsensitive) == 0;
    }
    [[noreturn]] void fail(const QString& why) const { throw Error(ErrorCode::BadFilter, badFilter(text_, why)); }

    // Builds left-leaning trees: a=1 OR b=2 OR c=3 becomes Or(Or(a=1, b=2), c=3), which keeps the
    // order of nodeSql's binds the same as the text order.
    std::unique_ptr<FilterNode> orExpr()
    {
        auto left = andExpr();
        while (keyword("OR")) {
            take();
            auto n = std::make_unique<FilterNode>();
            n->kind = FilterNode::Or;
            n->kids.push_back(std::move(left));
            n->kids.push_back(andExpr());
            left = std::move(n);
        }
        return left;
    }
    std::unique_ptr<FilterNode> andExpr()
    {
        // AND is parsed one level below OR, so a=1 OR b=2 AND c=3 groups as a=1 OR (b=2 AND c=3).
        auto left = unary();
        while (keyword("AND")) {
            take();
            auto n = std::make_unique<FilterNode>();
            n->kind = FilterNode::And;
            n->kids.push_back(std::move(left));
            n->kids.push_back(unary());
            left = std::move(n);
        }
        return left;
    }
    std::unique_ptr<FilterNode> unary()
    {
        // NOT applies only to the next unary, so NOT a=1 AND b=2 means (NOT a=1) AND b=2; repeated
        // NOTs nest.
        if (keyword("NOT")) {
            take();
            auto n = std::make_unique<FilterNode>();
            n->kind = FilterNode::Not;
            n->kids.push_back(unary());
            return n;
        }
        if (peek().type == Token::LParen) {
            take();
            auto n = orExpr();
            if (peek().type != Token::RParen)
                fail(QStringLiteral("„)“ fehlt"));
            take();
            return n;
        }
        return comparison();
    }
    // A comparison is always field, then operator, then literal; 5 = x fails because a number
    // cannot stand where the field name is expected.
    std::unique_ptr<FilterNode> comparison()
    {
        if (peek().type != Token::Ident)
            fail(QStringLiteral("Feldname erwartet"));
        auto n = std::make_unique<FilterNode>();
        n->field = take().text;
        if (peek().type != Token::Op)
            fail(QStringLiteral("Vergleichsoperator nach „%1“ erwartet").arg(n->field));
        n->op = take().text;
        // The literal is taken unchecked; an End or parenthesis token here falls into the default
        // branch and fails.
        const Token lit = take();
        switch (lit.type) {
        case Token::String: n->lit = FilterNode::Str; n->text = lit.text; break;
        // The written form is kept because a text column compares with it as written: Nr = 007
        // against a String column binds "007", not 7.
        case Token::Number: {
            n->lit = FilterNode::Num;
            bool ok = parseGermanNumber(lit.text, &n->num);
            if (!ok)
                fail(QStringLiteral("„%1“ ist keine Zahl").arg(lit.text));
            n->text = lit.text;
            break;
        }
        // Only True and False are accepted as bare words; any other identifier, such as a second
        // field name, is not a value.
        case Token::Ident:
            if (lit.text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) { n->lit = FilterNode::Bool; n->flag = true; }
            else if (lit.text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) { n->lit = FilterNode::Bool; n->flag = false; }
            else fail(QStringLiteral("Wert nach „%1 %2“ erwartet").arg(n->field, n->op));
            break;
        default: fail(QStringLiteral("Wert nach „%1 %2“ erwartet").arg(n->field, n->op));
        }
        return n;
    }

    QString text_;
    std::vector<Token> toks_;
    size_t pos_ = 0;
};

// The operator reaches SQL unchanged; begins and contains never get this far, because nodeSql
// handles them earlier.
QString sqlOp(const QString& op) { return op; }

// Types whose values are compared as numbers, with an empty value taken as 0.
bool isNumeric(FieldType t)
{
    return t == FieldType::Float || t == FieldType::Money || t == FieldType::Integer || t == FieldType::AutoInc;
}

// The literal as a value comparable with the stored representation of the column.
QVariant literalFor(const FilterNode& n, FieldType t)
{
    switch (t) {
    // A number literal is true when it is non-zero; a string is true only when it is True (in any
    // case) or exactly J or T, so 'yes' counts as false.
    case FieldType::Boolean:
        if (n.lit == FilterNode::Bool) return n.flag;
        if (n.lit == FilterNode::Num) return n.num != 0;
        return n.text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || n.text == QLatin1String("J") || n.text == QLatin1String("T");
    // Money compares as its raw integer. A True literal counts as one whole unit (Money::Scale
    // raw), and any other literal that cannot be parsed counts as 0.
    case FieldType::Money: {
        Money m;
        if (n.lit == FilterNode::Num) return qint64(Money::fromDouble(n.num).raw);
        if (Money::parse(n.text, &m)) return qint64(m.raw);
        return qint64(n.lit == FilterNode::Bool && n.flag ? Money::Scale : 0);
    }
    // Numeric columns compare as doubles; a string that cannot be parsed leaves d at 0.
    case FieldType::Float:
    case FieldType::Integer:
    case FieldType::AutoInc: {
        if (n.lit == FilterNode::Num) return n.num;
        if (n.lit == FilterNode::Bool) return n.flag ? 1.0 : 0.0;
        double d = 0;
        parseGermanNumber(n.text, &d);
        return d;
    }
    // Dates compare as ISO text, so a dd.MM.yyyy or ISO literal is rewritten to ISO; any other
    // text is bound as written and compared as a string.
    case FieldType::Date: {
        QDate d = QDate::fromString(n.text, QStringLiteral("dd.MM.yyyy"));
        if (!d.isValid()) d = QDate::fromString(n.text, Qt::ISODate);
        return d.isValid() ? d.toString(Qt::ISODate) : n.text;
    }
    // Text columns: numbers keep their written form, and logicals become True or False.
    default:
        if (n.lit == FilterNode::Num) return n.text;
        if (n.lit == FilterNode::Bool) return n.flag ? QStringLiteral("True") : QStringLiteral("False");
        return n.text;
    }
}

// Only a quoted literal can be a prefix pattern; the star is its last character and is not itself
// searched for.
bool isPrefixPattern(const FilterNode& n) { return n.lit == FilterNode::Str && n.text.endsWith(QLatin1Char('*')); }

// Deep copy of a subtree. negate and join need it because each node owns its kids through
// unique_ptr, so no node can be shared between expressions.
std::unique_ptr<FilterNode> cloneNode(const FilterNode& o)
{
    auto n = std::make_unique<FilterNode>();
    n->kind = o.kind;
    n->field = o.field;
    n->op = o.op;
    n->lit = o.lit;
    n->text = o.text;
    n->num = o.num;
    n->flag = o.flag;
    n->value = o.value;
    n->values = o.values;
    for (const auto& k : o.kids)
        n->kids.push_back(cloneNode(*k));
    return n;
}

bool isText(FieldType t) { return t == FieldType::String || t == FieldType::Memo; }

// Operators that only FilterExpr::compare produces; parsed filter text never yields them.
bool isTextOp(const FilterNode& n) { return n.op == QLatin1String("begins") || n.op == QLatin1String("contains"); }

// A value given by the program in the stored representation of a column of type T.
QVariant typedLiteral(const QVariant& v, FieldType t)
{
    // Empty values become 0, 0.0, false or an empty string, the same defaults that nodeMatches
    // uses for empty stored values.
    const QVariant n = normalizeValue(t, v);
    switch (t) {
    case FieldType::Money: return n.isNull() ? QVariant(qint64(0)) : n;
    case FieldType::Float:
    case FieldType::Integer:
    case FieldType::AutoInc: return n.isNull() ? 0.0 : n.toDouble();
    case FieldType::Boolean: return n.toBool();
    case FieldType::Date: return n.isNull() ? QString() : n.toDate().toString(Qt::ISODate);
    default: return n.toString();
    }
}

// Texts compared without regard to case; SQLite's lower() knows only ASCII, so the German
// capitals are folded first.
QString foldedSql(const QString& column)
{
    // The CAST lets number and date columns be searched as text as well.
    return QStringLiteral("lower(replace(replace(replace(CAST(%1 AS TEXT),'Ä','ä'),'Ö','ö'),'Ü','ü'))").arg(column);
}

// Comparison key for In lists. Both sides pass through typedLiteral, so for a numeric field an int
// 3 and a double 3.0 both give the key "3"; 17 significant digits keep distinct doubles distinct.
QString keyOf(const QVariant& v, FieldType t)
{
    const QVariant n = typedLiteral(v, t);
    if (n.typeId() == QMetaType::Double)
        return QString::number(n.toDouble(), 'g', 17);
    return n.toString();
}

// Appends one bind for each '?' it emits, in the order in which the '?' appear in the returned
// text, so the caller can bind the list by position.
QString nodeSql(const FilterNode& n, const FilterExpr::Resolver& resolve, QVariantList* binds)
{
    switch (n.kind) {
    case FilterNode::And:
    case FilterNode::Or: {
        // Binds must follow the text order: build left before right.
        const QString left = nodeSql(*n.kids[0], resolve, binds);
        const QString right = nodeSql(*n.kids[1], resolve, binds);
        return QStringLiteral("(%1 %2 %3)").arg(left, n.kind == FilterNode::And ? QStringLiteral("AND") : QStringLiteral("OR"), right);
    }
    case FilterNode::Not:
        return QLatin1String("(NOT ") + nodeSql(*n.kids[0], resolve, binds) + QLatin1Char(')');
    case FilterNode::In: {
        // One bound list, however many values: a JSON array read by json_each.
        const auto col = resolve(n.field);
        QJsonArray list;
        for (const QVariant& v : n.values)
            list.append(QJsonValue::fromVariant(typedLiteral(v, col.type)));
        // Each value is typed for the column first, so money enters the array as its raw integer
        // and dates as ISO text.
        binds->append(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
        return QStringLiteral("(%1 IN (SELECT value FROM json_each(?)))").arg(col.sqlName);
    }
    case FilterNode::Cmp: break;
    }
    // An unknown field makes resolve throw, which aborts building the whole SQL text.
    const auto col = resolve(n.field);
    // Case-insensitive search: Qt lowercases the needle and the column is folded in SQL. An empty
    // needle matches every row and adds no bind.
    if (n.lit == FilterNode::Value && isTextOp(n)) {
        const QString needle = n.value.toString().toLower();
        if (needle.isEmpty())
            return QStringLiteral("1");
        binds->append(needle);
        // instr is 1-based, so begins requires the needle at position 1 while contains accepts any
        // position; COALESCE makes empty cells search as ''.
        return QStringLiteral("(instr(%1, ?) %2)")
            .arg(foldedSql(QStringLiteral("COALESCE(%1,'')").arg(col.sqlName)),
                 n.op == QLatin1String("begins") ? QStringLiteral("= 1") : QStringLiteral("> 0"));
    }
    // Prefix patterns apply only to text columns compared with = or <>; elsewhere a trailing star
    // is compared literally. For example, Name = "Mü*" gives (substr(Name,1,2) = ?) with the bind
    // Mü, and a bare "*" gives the constant 1 for = and 0 for <>.
    if ((col.type == FieldType::String || col.type == FieldType::Memo) && isPrefixPattern(n) && (n.op == QLatin1String("=") || n.op == QLatin1String("<>"))) {
        const QString prefix = n.text.left(n.text.size() - 1);
        if (prefix.isEmpty())
            return n.op == QLatin1String("=") ? QStringLiteral("1") : QStringLiteral("0");
        binds->append(prefix);
        return QStringLiteral("(substr(%1,1,%2) %3 ?)").arg(col.sqlName).arg(prefix.size()).arg(n.op);
    }
    // Every remaining comparison binds exactly one value, converted to the column's stored form.
    binds->append(n.lit == FilterNode::Value ? typedLiteral(n.value, col.type) : literalFor(n, col.type));
    // Empty numbers and logicals read as 0 and false.
    const QString lhs = (isNumeric(col.type) || col.type == FieldType::Boolean)
        ? QStringLiteral("COALESCE(%1,0)").arg(col.sqlName)
        : col.type == FieldType::Date ? QStringLiteral("COALESCE(%1,'')").arg(col.sqlName) : col.sqlName;
    return QStringLiteral("(%1 %2 ?)").arg(lhs, sqlOp(n.op));
}

// Uses only == and <, so the same code serves QString, int, qint64 and double; an operator it does
// not know never matches.
template <typename T>
bool compare(const T& a, const T& b, const QString& op)
{
    if (op == QLatin1String("=")) return a == b;
    if (op == QLatin1String("<>")) return !(a == b);
    if (op == QLatin1String("<")) return a < b;
    if (op == QLatin1String(">")) return b < a;
    if (op == QLatin1String("<=")) return !(b < a);
    if (op == QLatin1String(">=")) return !(a < b);
    return false;
}

// In-memory counterpart of nodeSql: each branch follows the SQL built for the same node and uses
// the same literal conversions and empty-value defaults.
bool nodeMatches(const FilterNode& n, const FilterExpr::ValueOf& valueOf)
{
    switch (n.kind) {
    // && and || short-circuit, so the right kid's fields are not looked up when the left kid
    // already decides.
    case FilterNode::And: return nodeMatches(*n.kids[0], valueOf) && nodeMatches(*n.kids[1], valueOf);
    case FilterNode::Or: return nodeMatches(*n.kids[0], valueOf) || nodeMatches(*n.kids[1], valueOf);
    case FilterNode::Not: return !nodeMatches(*n.kids[0], valueOf);
    case FilterNode::In: {
        const auto [v, type] = valueOf(n.field);
        const QString k = keyOf(v, type);
        for (const QVariant& x : n.values)
            if (keyOf(x, type) == k)
                return true;
        return false;
    }
    case FilterNode::Cmp: break;
    }
    const auto [v, type] = valueOf(n.field);
    // For fields that are not text, the haystack is the value's key text, so contains "23" finds
    // an Integer 1234 through "1234".
    if (n.lit == FilterNode::Value && isTextOp(n)) {
        const QString hay = isText(type) ? v.toString().toLower() : keyOf(v, type).toLower();
        const QString needle = n.value.toString().toLower();
        return n.op == QLatin1String("begins") ? hay.startsWith(needle) : hay.contains(needle);
    }
    const QVariant lit = n.lit == FilterNode::Value ? typedLiteral(n.value, type) : literalFor(n, type);
    switch (type) {
    case FieldType::String:
    case FieldType::Memo: {
        const QString s = v.toString();
        // Same prefix rule as in nodeSql; the match is case-sensitive.
        if (isPrefixPattern(n) && (n.op == QLatin1String("=") || n.op == QLatin1String("<>"))) {
            const bool m = s.startsWith(n.text.left(n.text.size() - 1));
            return n.op == QLatin1String("=") ? m : !m;
        }
        return compare(s, lit.toString(), n.op);
    }
    // Logicals compare as 0 and 1, so false sorts before true.
    case FieldType::Boolean: return compare(int(v.toBool()), int(lit.toBool()), n.op);
    // Money: an empty value is 0, and values compare as raw integers.
    case FieldType::Money: return compare(v.isNull() ? qint64(0) : v.toLongLong(), lit.toLongLong(), n.op);
    // Dates compare as ISO strings, which sort like the dates themselves; an empty date becomes an
    // empty string and sorts first.
    case FieldType::Date: return compare(v.isNull() ? QString() : v.toDate().toString(Qt::ISODate), lit.toString(), n.op);
    default: return compare(v.isNull() ? 0.0 : v.toDouble(), lit.toDouble(), n.op);
    }
}

} // namespace

// Throws BadFilter from the tokenizer or the parser; bad text never yields an expression.
std::shared_ptr<FilterExpr> FilterExpr::parse(const QString& text)
{
    auto e = std::make_shared<FilterExpr>();
    e->root_ = Parser(text).parse();
    return e;
}

FilterExpr::FilterExpr() = default;
FilterExpr::~FilterExpr() = default;

// The value is kept as given and is converted for a column only when SQL is built or a row is
// matched.
std::shared_ptr<FilterExpr> FilterExpr::compare(const QString& field, Op op, const QVariant& value)
{
    auto n = std::make_unique<FilterNode>();
    n->kind = FilterNode::Cmp;
    n->field = field;
    n->lit = FilterNode::Value;
    n->value = value;
    switch (op) {
    case Op::Equal: n->op = QStringLiteral("="); break;
    case Op::NotEqual: n->op = QStringLiteral("<>"); break;
    case Op::Less: n->op = QStringLiteral("<"); break;
    case Op::Greater: n->op = QStringLiteral(">"); break;
    case Op::BeginsWith: n->op = QStringLiteral("begins"); break;
    case Op::Contains: n->op = QStringLiteral("contains"); break;
    }
    auto e = std::make_shared<FilterExpr>();
    e->root_ = std::move(n);
    return e;
}

// An empty list gives an In node with no values: the SQL binds the array [] and matches no row,
// and in memory the loop finds nothing.
std::shared_ptr<FilterExpr> FilterExpr::oneOf(const QString& field, const QVariantList& values)
{
    auto n = std::make_unique<FilterNode>();
    n->kind = FilterNode::In;
    n->field = field;
    n->values = values;
    auto e = std::make_shared<FilterExpr>();
    e->root_ = std::move(n);
    return e;
}

// E must be non-null; the result holds its own copy of E's tree.
std::shared_ptr<FilterExpr> FilterExpr::negate(const std::shared_ptr<const FilterExpr>& e)
{
    auto n = std::make_unique<FilterNode>();
    n->kind = FilterNode::Not;
    n->kids.push_back(cloneNode(*e->root_));
    auto out = std::make_shared<FilterExpr>();
    out->root_ = std::move(n);
    return out;
}

// Both sides null give null, and one null side gives a copy of the other, so a caller can start
// from null and fold filters in one at a time.
std::shared_ptr<FilterExpr> FilterExpr::join(const std::shared_ptr<const FilterExpr>& a, bool orJoin,
                                             const std::shared_ptr<const FilterExpr>& b)
{
    if (!a && !b)
        return nullptr;
    auto e = std::make_shared<FilterExpr>();
    if (!a || !b) {
        e->root_ = cloneNode(*(a ? a : b)->root_);
        return e;
    }
    auto n = std::make_unique<FilterNode>();
    n->kind = orJoin ? FilterNode::Or : FilterNode::And;
    n->kids.push_back(cloneNode(*a->root_));
    n->kids.push_back(cloneNode(*b->root_));
    e->root_ = std::move(n);
    return e;
}

// Needs root_ to be set, which every factory above does.
QString FilterExpr::toSql(const Resolver& resolve, QVariantList* binds) const
{
    return nodeSql(*root_, resolve, binds);
}

bool FilterExpr::matches(const ValueOf& valueOf) const { return nodeMatches(*root_, valueOf); }

} // namespace db
