/*
 * Writes the layout as an HTML table: begin() emits the head with the charset and styles and an
 * optional title row, row() emits one table row per data row, indented by one empty cell per
 * level, footer() adds a bold row and end() closes the document. Numeric columns are right-aligned
 * unless their value is already text. Rows take one of two paths: for ANSI, the line is built as
 * UTF-16 and encoded through put(); for UTF-8, it is built as bytes, and Utf8Text values are
 * escaped as they are, without a conversion. lastLevel_ carries the previous row's level, so a
 * title row appears wherever a deeper level starts.
 */
#include "exporting/writers.h"

#include <algorithm>
#include <string>
#include <type_traits>

namespace exporting {

namespace {

// These types decide right alignment.
bool isNumber(db::FieldType t)
{
    return t == db::FieldType::Float || t == db::FieldType::Money || t == db::FieldType::Integer
           || t == db::FieldType::AutoInc;
}

QString escaped(const QString& s)
{
    // Most cells hold nothing to escape: no copy for them.
    if (std::none_of(s.cbegin(), s.cend(), [](QChar c) {
            return c == u'<' || c == u'>' || c == u'&' || c == u'"' || c == u'\n';
        }))
        return s;
    // A "\r\n" pair is replaced before a lone "\n", so the pair yields one "<br>" rather than a
    // stray "\r" followed by a break.
    QString e = s.toHtmlEscaped();
    if (!e.contains(QLatin1Char('\n')))
        return e;
    e.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    e.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return e;
}

// The mark for the character at I of P (N long) and how many characters it replaces, or
// nothing. The marked characters are ASCII, which never occurs inside a longer UTF-8
// sequence, so the same works on UTF-16 and on UTF-8.
template <class Ch>
const char* markAt(const Ch* p, qsizetype n, qsizetype i, qsizetype* len)
{
    // The characters that may need a mark, as bits of the first 64 code points.
    constexpr quint64 marks = (1ull << '<') | (1ull << '>') | (1ull << '&') | (1ull << '"') | (1ull << '\n') | (1ull << '\r');
    // The unsigned cast keeps bytes of 128 and above from turning negative; like every other code
    // point of 64 or more, they are never marked.
    const auto c = static_cast<std::make_unsigned_t<Ch>>(p[i]);
    *len = 1;
    // All six marked characters lie below 64, so the shift stays inside the 64-bit mask.
    if (c >= 64 || !((marks >> c) & 1))
        return nullptr;
    switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '"': return "&quot;";
    case '\n': return "<br>";
    default:
        // A "\r" followed by "\n" becomes one "<br>" covering both characters; a lone "\r" passes
        // through unchanged.
        if (i + 1 < n && p[i + 1] == '\n') {
            *len = 2;
            return "<br>";
        }
        return nullptr;
    }
}

// The same as escaped(), appended to OUT in place, the runs between marks whole.
void appendEscaped(QString& out, QStringView s)
{
    const char16_t* p = s.utf16();
    const qsizetype n = s.size();
    qsizetype start = 0, len = 1;
    // START marks the first unmarked character; each mark flushes the run before it. For "a<b",
    // this appends "a", then "&lt;", and the final append adds "b".
    for (qsizetype i = 0; i < n; i += len) {
        if (const char* rep = markAt(p, n, i, &len)) {
            out += s.mid(start, i - start);
            out += QLatin1String(rep);
            start = i + len;
        }
    }
    out += s.mid(start);
}

// The same on UTF-8 bytes.
void appendEscapedUtf8(std::string& out, const char* p, qsizetype n)
{
    qsizetype start = 0, len = 1;
    for (qsizetype i = 0; i < n; i += len) {
        if (const char* rep = markAt(p, n, i, &len)) {
            out.append(p + start, size_t(i - start));
            out.append(rep);
            start = i + len;
        }
    }
    out.append(p + start, size_t(n - start));
}

} // namespace

// UTF-8 output takes the byte path in cellsUtf8(); ANSI output takes the UTF-16 path.
bool HtmlWriter::takesUtf8() const
{
    return layout().encoding == Encoding::Utf8;
}

void HtmlWriter::begin()
{
    // Resetting to level 0 keeps the first master row from triggering an extra title row.
    lastLevel_ = 0;
    const QString charset = layout().encoding == Encoding::Ansi ? QStringLiteral("windows-1252") : QStringLiteral("utf-8");
    const QString nl = formats().lineEnd;
    put(QStringLiteral("<!DOCTYPE html>") + nl + QStringLiteral("<html>") + nl + QStringLiteral("<head>") + nl
        + QStringLiteral("<meta charset=\"%1\">").arg(charset) + nl
        + QStringLiteral("<title>%1</title>").arg(escaped(layout().sheetName)) + nl
        + QStringLiteral("<style>table{border-collapse:collapse}th,td{border:1px solid #999;padding:2px 4px}"
                         "th{background:#ddd}td.n{text-align:right}tr.f td{font-weight:bold}</style>")
        + nl + QStringLiteral("</head>") + nl + QStringLiteral("<body>") + nl + QStringLiteral("<table>") + nl);
    // The title row uses the level-0 captions; row() adds title rows for deeper levels.
    if (layout().titleRow)
        cells(0, layout().columns(0), {}, "th");
}

void HtmlWriter::cells(int indent, const std::vector<Column>& cols, const std::vector<QVariant>& values, const char* tag)
{
    // For title rows VALUES is empty and only the column titles are written.
    const bool titles = qstrcmp(tag, "th") == 0;
    static const QVariant none;
    if (takesUtf8()) {
        cellsUtf8(indent, cols, values, titles);
        return;
    }
    // The markup as UTF-16 already: appended by a copy, without a conversion per cell.
    const QStringView open = titles ? QStringView(u"<th>") : QStringView(u"<td>");
    const QStringView openRight = u"<td class=\"n\">";
    const QStringView close = titles ? QStringView(u"</th>") : QStringView(u"</td>");
    // One line's text, its room kept from row to row.
    QString& out = line_;
    out.resize(0);
    // The reservation guesses 40 characters per cell; line_ keeps its capacity, so later rows
    // rarely need to grow it.
    out.reserve(16 + 40 * qsizetype(cols.size() + size_t(indent)));
    out += u"<tr>";
    for (int i = 0; i < indent; ++i)
        out += u"<td></td>";
    for (size_t i = 0; i < cols.size(); ++i) {
        const QVariant& v = i < values.size() ? values[i] : none;
        const bool text = v.typeId() == QMetaType::QString;
        // A value that is already a QString is left-aligned even in a numeric column.
        const bool right = !titles && isNumber(cols[i].type) && !text;
        out += right ? openRight : open;
        if (titles)
            appendEscaped(out, cols[i].title());
        else if (text && cols[i].type != db::FieldType::Date) // a text shows as it is (dates are read from it)
            appendEscaped(out, *static_cast<const QString*>(v.constData()));
        else
            appendEscaped(out, formats().text(v, cols[i]));
        out += close;
    }
    out += u"</tr>";
    out += formats().lineEnd;
    put(out);
}

// The same line built as UTF-8 bytes: texts given as bytes are escaped as they are, the
// others encoded first.
void HtmlWriter::cellsUtf8(int indent, const std::vector<Column>& cols, const std::vector<QVariant>& values, bool titles)
{
    static const QVariant none;
    const QMetaType utf8 = QMetaType::fromType<Utf8Text>();
    const char* open = titles ? "<th>" : "<td>";
    const char* close = titles ? "</th>" : "</td>";
    // The line end is encoded once per writer and reused for every row.
    if (lineEnd_.isEmpty())
        encodeInto(lineEnd_, formats().lineEnd);
    std::string& out = bytes_;
    out.clear();
    out += "<tr>";
    for (int i = 0; i < indent; ++i)
        out += "<td></td>";
    for (size_t i = 0; i < cols.size(); ++i) {
        const QVariant& v = i < values.size() ? values[i] : none;
        // A Utf8Text value is copied straight into the line with escaping, and always gets the
        // plain open tag, never the right-aligned one.
        if (v.metaType() == utf8) {
            const auto* t = static_cast<const Utf8Text*>(v.constData());
            out += open;
            appendEscapedUtf8(out, t->data, t->size);
            out += close;
            continue;
        }
        const bool text = v.typeId() == QMetaType::QString;
        const bool right = !titles && isNumber(cols[i].type) && !text;
        out += right ? "<td class=\"n\">" : open;
        // scratch_ is reused for each cell's encoded text before that text is escaped into the
        // line.
        scratch_.resize(0);
        if (titles)
            encodeInto(scratch_, cols[i].title());
        else if (text && cols[i].type != db::FieldType::Date)
            encodeInto(scratch_, *static_cast<const QString*>(v.constData()));
        else
            encodeInto(scratch_, formats().text(v, cols[i]));
        appendEscapedUtf8(out, scratch_.constData(), scratch_.size());
        out += close;
    }
    out += "</tr>";
    out.append(lineEnd_.constData(), size_t(lineEnd_.size()));
    putBytes(out.data(), qsizetype(out.size()));
}

void HtmlWriter::row(int level, const std::vector<QVariant>& values)
{
    // A row deeper than the previous one starts with a title row for its level's columns. With
    // levels 0, 1, 1, 0, 1, titles come before the first level-1 row and again before the last
    // row.
    if (level > lastLevel_ && layout().titleRow)
        cells(level, layout().columns(level), {}, "th");
    lastLevel_ = level;
    cells(level, layout().columns(level), values, "td");
}

void HtmlWriter::footer(const std::vector<QVariant>& values)
{
    // The footer uses the level-0 columns and is encoded through put() on every path.
    const QString before = QStringLiteral("<tr class=\"f\">");
    std::vector<Column> cols = layout().columns(0);
    QString out = before;
    for (size_t i = 0; i < cols.size(); ++i) {
        const QVariant v = i < values.size() ? values[i] : QVariant();
        const bool str = v.typeId() == QMetaType::QString;
        // A cell is right-aligned only when its column is numeric and its value is not already
        // text.
        out += QStringLiteral("<td%1>%2</td>").arg(str || !isNumber(cols[i].type) ? QString() : QStringLiteral(" class=\"n\""),
                                                   escaped(str ? v.toString() : formats().text(v, cols[i])));
    }
    put(out + QStringLiteral("</tr>") + formats().lineEnd);
}

void HtmlWriter::end()
{
    const QString nl = formats().lineEnd;
    // Closes the table and the document that begin() opened.
    put(QStringLiteral("</table>") + nl + QStringLiteral("</body>") + nl + QStringLiteral("</html>") + nl);
}

} // namespace exporting
