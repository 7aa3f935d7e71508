/*
 * Writes rows as cells in spreadsheet and word-processor formats: SYLK, DIF, a binary
 * little-endian record format with a Quattro variant, an RTF table and a DOCX table. Each writer
 * fills the hooks startCells, startRow, cell, endRow and end. The cell hooks get a column index,
 * the Column and a value; row_ and width() supply the position and column count. The RTF, DOCX and
 * DIF writers pad the skipped and trailing columns themselves, so they expect the cells of a row
 * in rising column order. DIF and DOCX collect their bodies in scratch files because the DIF
 * header needs the final row count, while DOCX needs a zip package built at the end.
 */
#include "exporting/sheetwriters.h"

#include <QtEndian>
#include <zip.h>

namespace exporting {

namespace {

// An empty string counts as empty too, so it gives no cell or an empty cell.
bool isEmptyValue(const QVariant& v)
{
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

QDate dateOf(const QVariant& v)
{
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

// Spreadsheets know no line breaks inside these simple formats' texts.
QString oneLine(QString s)
{
    // CRLF is replaced first, so it becomes one space rather than two.
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s;
}

// Uses up to 15 significant digits with '.' whatever the locale; for example 0.1 gives "0.1".
QString cNumber(double v)
{
    return QString::number(v, 'g', 15);
}

} // namespace

// ---- SYLK

void SylkWriter::startCells()
{
    // Writes the SYLK header and the picture formats. They are numbered P0 to P3 in the order
    // written, and cell() refers to them by those numbers.
    const QString nl = formats().lineEnd;
    put(QStringLiteral("ID;PHegemark;N;E") + nl);
    put(QStringLiteral("P;PGeneral") + nl);                                           // P0
    // The date format's 'M' becomes 'm' in a copy; for example dd.MM.yyyy gives dd.mm.yyyy.
    put(QStringLiteral("P;P") + QString(formats().dateFormat).replace(QLatin1Char('M'), QLatin1Char('m')) + nl); // P1
    put(QStringLiteral("P;P0.00") + nl);                                              // P2
    put(QStringLiteral("P;P#,##0.00 \"") + formats().currency + QStringLiteral("\"") + nl); // P3
    // The bounds record declares one row and width() columns.
    put(QStringLiteral("B;Y%1;X%2").arg(1).arg(width()) + nl);
}

void SylkWriter::cell(int col, const Column& c, const QVariant& v)
{
    // Empty values get no cell at all.
    if (isEmptyValue(v))
        return;
    const QString nl = formats().lineEnd;
    // SYLK rows and columns count from 1, while row_ and col count from 0.
    const QString at = QStringLiteral(";Y%1;X%2").arg(row_ + 1).arg(col + 1);
    switch (c.type) {
    case db::FieldType::Float:
        // Only floats with two decimals get the 0.00 format P2; others keep the default.
        if (c.decimals == 2)
            put(QStringLiteral("F;P2;FF2G") + at + nl);
        put(QStringLiteral("C") + at + QStringLiteral(";K") + cNumber(v.toDouble()) + nl);
        return;
    case db::FieldType::Money:
        put(QStringLiteral("F;P3;FF2G") + at + nl);
        // Money is a raw integer divided by 10000, so 125000 is written as 12.5, with currency
        // format P3.
        put(QStringLiteral("C") + at + QStringLiteral(";K") + cNumber(double(v.toLongLong()) / 10000.0) + nl);
        return;
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        put(QStringLiteral("C") + at + QStringLiteral(";K") + QString::number(v.toLongLong()) + nl);
        return;
    case db::FieldType::Boolean:  // as the data formats' texts: not every reader knows logical cells
        put(QStringLiteral("C") + at + QStringLiteral(";K\"") + formats().text(v, c) + QStringLiteral("\"") + nl);
        return;
    case db::FieldType::Date: {
        const QDate d = dateOf(v);
        if (!d.isValid())
            return;
        put(QStringLiteral("F;P1;FG0G") + at + nl);
        // The date is written as a serial number with date format P1. An invalid date gives no
        // cell.
        put(QStringLiteral("C") + at + QStringLiteral(";K") + cNumber(serialDate(d)) + nl);
        return;
    }
    default: {
        QString s = oneLine(v.toString());
        // Semicolons are doubled because ';' separates the fields of a SYLK record.
        s.replace(QLatin1Char(';'), QLatin1String(";;"));
        put(QStringLiteral("C") + at + QStringLiteral(";K\"") + s + QStringLiteral("\"") + nl);
    }
    }
}

void SylkWriter::end()
{
    // The E record ends the file.
    put(QStringLiteral("E") + formats().lineEnd);
}

// ---- DIF

void DifWriter::startCells()
{
    // The body goes to a scratch file, because the TUPLES count in the header is only known in
    // end().
    body_.setFileName(scratchPath(QStringLiteral("body.dif")));
    if (!body_.open(QIODevice::WriteOnly))
        failWrite(path(), body_.errorString());
}

void DifWriter::body(const QString& text)
{
    // Only collects text; endRow() encodes it and writes it to the scratch file.
    pending_ += text;
}

void DifWriter::startRow()
{
    // -1 means no cell of this row has been written yet.
    lastCol_ = -1;
    const QString nl = formats().lineEnd;
    body(QStringLiteral("-1,0") + nl + QStringLiteral("BOT") + nl);
}

void DifWriter::cell(int col, const Column& c, const QVariant& v)
{
    const QString nl = formats().lineEnd;
    // Fills the gap with empty text cells. For example lastCol_ -1 and col 2 write two fillers and
    // leave lastCol_ at 2.
    while (++lastCol_ < col)
        body(QStringLiteral("1,0") + nl + QStringLiteral("\"\"") + nl);
    if (isEmptyValue(v)) {
        body(QStringLiteral("1,0") + nl + QStringLiteral("\"\"") + nl);
        return;
    }
    switch (c.type) {
    case db::FieldType::Float:
        // A number cell is "0,<value>" followed by the V indicator on its own line.
        body(QStringLiteral("0,") + cNumber(v.toDouble()) + nl + QStringLiteral("V") + nl);
        return;
    case db::FieldType::Money:
        body(QStringLiteral("0,") + cNumber(double(v.toLongLong()) / 10000.0) + nl + QStringLiteral("V") + nl);
        return;
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        body(QStringLiteral("0,") + QString::number(v.toLongLong()) + nl + QStringLiteral("V") + nl);
        return;
    default: {
        // DIF has no dates: they go as text in the data formats.
        QString s = oneLine(formats().text(v, c));
        // Booleans and everything else are written as quoted text with doubled quotes, on one
        // line.
        body(QStringLiteral("1,0") + nl + QLatin1Char('"') + s.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"') + nl);
    }
    }
}

void DifWriter::endRow()
{
    const QString nl = formats().lineEnd;
    // Pads the row to width() cells, so every row has the same length.
    while (++lastCol_ < width())
        body(QStringLiteral("1,0") + nl + QStringLiteral("\"\"") + nl);
    // Ansi layouts are written as windows-1252; every other encoding as UTF-8.
    QStringEncoder enc(layout().encoding == Encoding::Ansi ? "windows-1252" : "UTF-8");
    const QByteArray bytes = enc.encode(pending_);
    pending_.clear();
    // A short write reports an error through failWrite.
    if (body_.write(bytes) != bytes.size())
        failWrite(path(), body_.errorString());
}

void DifWriter::end()
{
    const QString nl = formats().lineEnd;
    // Each header item is a topic line, "0,<number>" and a quoted text.
    auto item = [&](const QString& topic, int n, const QString& text) {
        put(topic + nl + QStringLiteral("0,%1").arg(n) + nl + QLatin1Char('"') + text + QLatin1Char('"') + nl);
    };
    item(QStringLiteral("TABLE"), 1, layout().sheetName);
    item(QStringLiteral("VECTORS"), width(), QString());
    // row_ now holds the number of rows written.
    item(QStringLiteral("TUPLES"), row_, QString());
    item(QStringLiteral("DATA"), 0, QString());
    body(QStringLiteral("-1,0") + nl + QStringLiteral("EOD") + nl);
    // Setting lastCol_ to width() makes endRow() pad nothing, so it only encodes and writes the
    // EOD marker.
    lastCol_ = width();
    endRow();
    body_.close();
    // The header went through put(), and the scratch body is handed on to adoptScratch.
    adoptScratch(body_.fileName());
}

// ---- Lotus / Quattro

namespace {

// The cast keeps the low 16 bits; for example -1 is written as FF FF.
QByteArray le16(int v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<quint16>(quint16(v), b.data());
    return b;
}

QByteArray leDouble(double v)
{
    QByteArray b(8, '\0');
    qToLittleEndian<double>(v, b.data());
    return b;
}

} // namespace

void LotusWriter::record(quint16 type, const QByteArray& data)
{
    // Each record is a 16-bit type, a 16-bit data length and the data, all little-endian.
    putBytes(le16(type) + le16(int(data.size())) + data);
}

void LotusWriter::startCells()
{
    // Writes the BOF record, whose version word depends on quattro_.
    record(0x0000, le16(quattro_ ? 0x5120 : 0x0406));  // BOF with the file version
    const int lastRow = 0, lastCol = width() - 1;        // the range is fixed up by readers
    // The range record gives columns 0 to width()-1 and row 0 only.
    record(0x0006, le16(0) + le16(0) + le16(lastCol) + le16(lastRow));
    for (int c = 0; c < width(); ++c) {
        int w = 10;
        // Level lv's columns start lv columns to the right, so column c can hold entries from
        // several levels. The widest of them wins.
        for (size_t lv = 0; lv < layout().levels.size(); ++lv) {
            const int i = c - int(lv);
            if (i >= 0 && i < int(layout().levels[lv].size())) {
                const Column& col = layout().levels[lv][size_t(i)];
                // A width is the longer of the title and, for String columns, the size, capped at
                // 40, plus 1, and at least 10. For example a title "Name" and size 30 give 31; a
                // 50-character title gives 41.
                w = std::max(w, std::min<int>(std::max<int>(col.title().size(), col.type == db::FieldType::String ? col.size : 0), 40) + 1);
            }
        }
        // The width is a single byte after the column number.
        record(0x0008, le16(c) + QByteArray(1, char(w)));  // column width
    }
}

void LotusWriter::cell(int col, const Column& c, const QVariant& v)
{
    if (isEmptyValue(v))
        return;
    // Format byte: bit 7 protection, bits 4-6 the kind, bits 0-3 decimals or the special kind.
    auto at = [&](quint8 format) { return QByteArray(1, char(format)) + le16(col) + le16(row_); };
    switch (c.type) {
    case db::FieldType::Float: {
        // For example 2 decimals give 0x82. Decimals above 15 are capped, and a negative count
        // gives 0xF1.
        const quint8 f = c.decimals >= 0 ? quint8(0x80 | std::min(c.decimals, 15)) : quint8(0xF1);  // fixed or general
        record(0x000E, at(f) + leDouble(v.toDouble()));
        return;
    }
    case db::FieldType::Money:
        record(0x000E, at(0xA2) + leDouble(double(v.toLongLong()) / 10000.0));  // currency, two decimals
        return;
    case db::FieldType::Integer:
    case db::FieldType::AutoInc: {
        const qint64 n = v.toLongLong();
        // Integers from -32768 to 32767 use the 16-bit integer record; for example 40000 goes as a
        // double.
        if (n >= -32768 && n <= 32767)
            record(0x000D, at(0xF1) + le16(int(n)));
        else
            record(0x000E, at(0xF1) + leDouble(double(n)));
        return;
    }
    case db::FieldType::Boolean:
        record(0x000F, at(0xFF) + label(formats().text(v, c)));
        return;
    case db::FieldType::Date: {
        const QDate d = dateOf(v);
        // Dates before 1900 are written as text labels, and invalid dates give no cell.
        if (d.isValid() && d.year() >= 1900)
            record(0x000E, at(0xF2) + leDouble(serialDate(d)));  // date DD-MMM-YY
        else if (d.isValid())
            record(0x000F, at(0xFF) + label(formats().text(v, c)));
        return;
    }
    default:
        // Strings, memos and any other type become labels.
        record(0x000F, at(0xFF) + label(v.toString()));
    }
}

QByteArray LotusWriter::label(const QString& text)
{
    // Texts in the DOS code page these programs use; the left-aligned prefix "'" first.
    QByteArray s = dos_.encode(oneLine(text));
    // Keeps at most 239 bytes of the encoded text.
    s.truncate(239);
    QByteArray out("'");
    // The Quattro variant adds a length byte after the prefix. For example "Abc" gives "'", 3,
    // "Abc", NUL; otherwise it gives "'Abc" and NUL.
    if (quattro_)
        out += char(s.size());  // Quattro keeps the length after the prefix
    return out + s + QByteArray(1, '\0');
}

void LotusWriter::end()
{
    // Record 0x0001 with no data ends the record stream.
    record(0x0001, QByteArray());
}

// ---- RTF

QString rtfText(const QString& s)
{
    QString out;
    for (QChar ch : s) {
        const ushort u = ch.unicode();
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('{') || ch == QLatin1Char('}'))
            out += QLatin1Char('\\') + QString(ch);
        else if (ch == QLatin1Char('\n'))
            out += QStringLiteral("\\line ");
        else if (ch == QLatin1Char('\r'))
            continue;
        else if (u < 128)
            out += ch;
        else if (u < 256)
            out += QStringLiteral("\\'%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1?").arg(qint16(u));
    }
    return out;
}

void RtfWriter::startCells()
{
    const QString nl = formats().lineEnd;
    // Sets the A4 landscape paper size and 567-twip (1 cm) margins in twips, and a 9-point font
    // size (fs counts half points).
    put(QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}") + nl
        + QStringLiteral("\\paperw16838\\paperh11906\\landscape\\margl567\\margr567\\margt567\\margb567\\fs18") + nl);
}

void RtfWriter::startRow()
{
    // Each row collects its cells in rowCells_ until endRow() writes them.
    rowCells_.clear();
    filled_ = 0;
}

void RtfWriter::cell(int col, const Column& c, const QVariant& v)
{
    // Skipped columns become empty table cells.
    while (filled_ < col) {
        rowCells_ += QStringLiteral("\\pard\\intbl\\cell ");
        ++filled_;
    }
    // Only Float, Money, Integer, AutoInc and other types not listed here are right-aligned.
    const bool right = c.type != db::FieldType::String && c.type != db::FieldType::Memo && c.type != db::FieldType::Date
                       && c.type != db::FieldType::Boolean;
    rowCells_ += QStringLiteral("\\pard\\intbl") + (right ? QStringLiteral("\\qr ") : QStringLiteral(" "))
                 + rtfText(formats().text(v, c)) + QStringLiteral("\\cell ");
    ++filled_;
}

void RtfWriter::endRow()
{
    while (filled_ < width()) {
        rowCells_ += QStringLiteral("\\pard\\intbl\\cell ");
        ++filled_;
    }
    // The usable width of a landscape A4 page spread evenly over the columns.
    const int w = std::max(1, width());
    // 15704 is the paper width 16838 minus two 567 margins. For example 4 columns give 3926 each,
    // with right edges 3926, 7852, 11778 and 15704. The max(1, …) avoids division by zero.
    const int each = 15704 / w;
    QString def = QStringLiteral("\\trowd\\trgaph57");
    // Each cell gets single borders on all four sides and its right edge at \cellx.
    for (int i = 1; i <= w; ++i)
        def += QStringLiteral("\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx%1").arg(each * i);
    // The row definition is written before each row's cells, since RTF table rows each carry their
    // own definition.
    put(def + formats().lineEnd + rowCells_ + QStringLiteral("\\row") + formats().lineEnd);
}

void RtfWriter::end()
{
    // Ends the last paragraph and closes the document group opened in startCells.
    put(QStringLiteral("\\pard\\par}") + formats().lineEnd);
}

// ---- DOCX

namespace {

QString xmlText(const QString& s)
{
    // toHtmlEscaped handles &, <, > and ". Control characters below 0x20 other than tab, LF and CR
    // are then dropped, because XML 1.0 does not allow them.
    QString e = s.toHtmlEscaped();
    // The XML 1.0 characters only.
    QString out;
    for (QChar c : e)
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            out += c;
    return out;
}

QString docxParagraph(const QString& text, bool right, bool bold)
{
    QString p = QStringLiteral("<w:p><w:pPr><w:spacing w:after=\"0\"/>");
    if (right)
        p += QStringLiteral("<w:jc w:val=\"right\"/>");
    p += QStringLiteral("</w:pPr>");
    // CRLF is normalised first, so each line break becomes one <w:br/> between the text pieces.
    const QStringList lines = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n'));
    p += QStringLiteral("<w:r>") + (bold ? QStringLiteral("<w:rPr><w:b/></w:rPr>") : QString());
    for (int i = 0; i < lines.size(); ++i) {
        if (i)
            p += QStringLiteral("<w:br/>");
        // xml:space="preserve" keeps leading and trailing spaces in each piece.
        p += QStringLiteral("<w:t xml:space=\"preserve\">") + xmlText(lines[i]) + QStringLiteral("</w:t>");
    }
    return p + QStringLiteral("</w:r></w:p>");
}

} // namespace

void DocxWriter::startCells()
{
    // Writes the document part to a scratch file and starts the bordered table, with one grid
    // column per column.
    body_.setFileName(scratchPath(QStringLiteral("document.xml")));
    if (!body_.open(QIODevice::WriteOnly))
        failWrite(path(), body_.errorString());
    QString head = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
        "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>"
        "<w:top w:val=\"single\" w:sz=\"4\"/><w:left w:val=\"single\" w:sz=\"4\"/><w:bottom w:val=\"single\" w:sz=\"4\"/>"
        "<w:right w:val=\"single\" w:sz=\"4\"/><w:insideH w:val=\"single\" w:sz=\"4\"/><w:insideV w:val=\"single\" w:sz=\"4\"/>"
        "</w:tblBorders></w:tblPr><w:tblGrid>");
    for (int i = 0; i < width(); ++i)
        head += QStringLiteral("<w:gridCol/>");
    head += QStringLiteral("</w:tblGrid>\n");
    body_.write(head.toUtf8());
}

void DocxWriter::startRow()
{
    // Each row is collected as XML and written whole in endRow().
    rowXml_ = QStringLiteral("<w:tr>");
    filled_ = 0;
}

void DocxWriter::cell(int col, const Column& c, const QVariant& v)
{
    // A skipped column becomes a cell holding only an empty paragraph.
    while (filled_ < col) {
        rowXml_ += QStringLiteral("<w:tc><w:p/></w:tc>");
        ++filled_;
    }
    const bool right = c.type == db::FieldType::Float || c.type == db::FieldType::Money || c.type == db::FieldType::Integer
                       || c.type == db::FieldType::AutoInc;
    // Bold text is used only in the first row, and only when the layout has a title row.
    const bool title = layout().titleRow && row_ == 0;
    rowXml_ += QStringLiteral("<w:tc>") + docxParagraph(formats().text(v, c), right, title) + QStringLiteral("</w:tc>");
    ++filled_;
}

void DocxWriter::endRow()
{
    // Pads the row to width() cells before writing, so every row has the same number of cells.
    while (filled_ < width()) {
        rowXml_ += QStringLiteral("<w:tc><w:p/></w:tc>");
        ++filled_;
    }
    const QByteArray b = (rowXml_ + QStringLiteral("</w:tr>\n")).toUtf8();
    if (body_.write(b) != b.size())
        failWrite(path(), body_.errorString());
}

void DocxWriter::end()
{
    // Closes the table and adds an empty paragraph and A4 landscape section properties. It then
    // packs the scratch document.xml with the content types and relationships into a zip file.
    body_.write(QByteArray("</w:tbl><w:p/><w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>"
                           "<w:pgMar w:top=\"567\" w:right=\"567\" w:bottom=\"567\" w:left=\"567\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/>"
                           "</w:sectPr></w:body></w:document>\n"));
    body_.close();

    const QString pkg = scratchPath(QStringLiteral("export.docx"));
    int err = 0;
    // ZIP_TRUNCATE empties any earlier package at the scratch path.
    zip_t* z = zip_open(QFile::encodeName(pkg).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        failWrite(path());
    // The copies live in keep_ and are released only after zip_close, because the source does not
    // own its buffer.
    auto addText = [&](const char* name, const QByteArray& data) {
        // libzip reads the buffer at zip_close; keep the bytes alive until then.
        auto* copy = new QByteArray(data);
        zip_source_t* s = zip_source_buffer(z, copy->constData(), zip_uint64_t(copy->size()), 0);
        // On failure, the source and the archive are freed before the error is reported.
        if (!s || zip_file_add(z, name, s, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(s);
            zip_discard(z);
            failWrite(path());
        }
        keep_.emplace_back(copy);
    };
    // Declares the package content types, overriding the type for /word/document.xml.
    addText("[Content_Types].xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/word/document.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
            "</Types>");
    // The package relationship points to word/document.xml as the main document.
    addText("_rels/.rels",
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"word/document.xml\"/></Relationships>");
    // The document part is read from the scratch file when the archive is closed.
    zip_source_t* doc = zip_source_file(z, QFile::encodeName(body_.fileName()).constData(), 0, -1);
    if (!doc || zip_file_add(z, "word/document.xml", doc, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(doc);
        zip_discard(z);
        failWrite(path());
    }
    if (zip_close(z) != 0) {
        // The message is taken before zip_discard, which frees the archive.
        const QString why = QString::fromUtf8(zip_strerror(z));
        zip_discard(z);
        failWrite(path(), why);
    }
    // Only now can the buffer copies go, since zip_close has read them.
    keep_.clear();
    adoptScratch(pkg);
}

} // namespace exporting
