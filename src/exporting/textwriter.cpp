/*
 * Writes delimited text, one line per row, with detail rows shifted right by one empty field per
 * level and a title line whenever rows step down to a deeper level.
 */
#include "exporting/writers.h"

namespace exporting {

namespace {

bool isText(db::FieldType t)
{
    return t == db::FieldType::String || t == db::FieldType::Memo;
}

} // namespace

void TextWriter::begin()
{
    lastLevel_ = 0;
    if (layout().titleRow)
        line(0, layout().columns(0), {}, true);
}

void TextWriter::line(int indent, const std::vector<Column>& cols, const std::vector<QVariant>& values, bool titles)
{
    const QChar q = layout().quote;
    const QString qq = QString(q) + q;
    // Leading separators indent detail rows: a level-2 row starts with two empty fields.
    QString out(indent, layout().separator);
    for (size_t i = 0; i < cols.size(); ++i) {
        if (i > 0)
            out += layout().separator;
        const QVariant v = i < values.size() ? values[i] : QVariant();
        // Titles, text columns and any QString value are quoted, while numbers, dates and logicals
        // stay bare; a null quote character turns quoting off.
        const bool quoted = titles || isText(cols[i].type) || v.typeId() == QMetaType::QString;
        QString t = titles ? cols[i].title() : formats().text(v, cols[i]);
        if (quoted && !q.isNull())
            out += q + t.replace(q, qq) + q;
        else
            out += t;
    }
    put(out + formats().lineEnd);
}

void TextWriter::row(int level, const std::vector<QVariant>& values)
{
    // Titles repeat each time rows descend from a shallower level, so every detail run gets its
    // own title line.
    if (level > lastLevel_ && layout().titleRow)
        line(level, layout().columns(level), {}, true);
    lastLevel_ = level;
    line(level, layout().columns(level), values, false);
}

void TextWriter::footer(const std::vector<QVariant>& values)
{
    // Works on a copy, so marking text cells as String leaves the layout untouched.
    std::vector<Column> cols = layout().columns(0);
    for (size_t i = 0; i < cols.size() && i < values.size(); ++i)
        if (values[i].typeId() == QMetaType::QString)
            cols[i].type = db::FieldType::String;
    line(0, cols, values, false);
}

} // namespace exporting
