/*
 * Turns the master rows of a layout's first column level into record formats: SQL statements, two
 * XML dialects and LDIF entries. Each writer's begin() writes a header from the columns and caches
 * what later rows need, such as the INSERT prefix, XML attribute names or LDIF attribute names.
 * record() then writes one row, and end() closes whatever begin() left open. The XML writers share
 * one QXmlStreamWriter that writes into an in-memory QBuffer. drain() empties that buffer into the
 * file after records, so the whole document is never held in memory.
 */
#include "exporting/recordwriters.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

namespace exporting {

namespace {

// Uses a default DataFormats with '.' as the separator, so the number's text does not depend on
// the user's decimal separator.
QString plainNumber(double v)
{
    DataFormats f;
    f.decimalSeparator = QLatin1Char('.');
    return f.number(v, -1);
}

// Formats a raw integer amount through DataFormats::text as a Money column, with the currency
// symbol cleared and '.' as the separator, so only the bare number is left.
QString moneyNumber(qint64 raw)
{
    DataFormats f;
    f.decimalSeparator = QLatin1Char('.');
    f.currency.clear();
    return f.text(raw, Column{QString(), QString(), db::FieldType::Money});
}

// A QDateTime gives its date part; any other type goes through toDate(), which may give an invalid
// date that the callers must check.
QDate dateOf(const QVariant& v)
{
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

// Tells whether a column name can be used directly as an XML attribute name. For example "Name"
// and "a.b-c" pass, while "2nd", "a b" and "XmlId" fail; the last fails because names starting
// with "xml" in any case are rejected.
bool isXmlName(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.-]*$"));
    return re.match(s).hasMatch() && !s.startsWith(QLatin1String("xml"), Qt::CaseInsensitive);
}

} // namespace

// ---- SQL

QString SqlWriter::identifier(const QString& name)
{
    // A copy is needed because QString::replace changes its object. For example my"col becomes
    // "my""col".
    QString n = name;
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// Turns a value into an SQL literal. A string variant is always quoted, whatever the column type;
// other variants are converted by the column type.
QString SqlWriter::literal(const QVariant& v, db::FieldType type)
{
    // Both a missing value (invalid QVariant) and a null one give NULL.
    if (!v.isValid() || v.isNull())
        return QStringLiteral("NULL");
    auto quoted = [](QString s) { return QLatin1Char('\'') + s.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\''); };
    // For example a Float column holding the text "1,5" is written as '1,5' and not parsed.
    if (v.typeId() == QMetaType::QString)
        return quoted(v.toString());
    switch (type) {
    case db::FieldType::Float: return plainNumber(v.toDouble());
    case db::FieldType::Money: return moneyNumber(v.toLongLong());
    case db::FieldType::Integer:
    case db::FieldType::AutoInc: return QString::number(v.toLongLong());
    case db::FieldType::Boolean: return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    // A date is written as a quoted ISO text such as '2020-03-01'. A value that does not give a
    // valid date becomes NULL instead of an empty string.
    case db::FieldType::Date: {
        const QDate d = dateOf(v);
        return d.isValid() ? quoted(d.toString(Qt::ISODate)) : QStringLiteral("NULL");
    }
    // String, Memo and any other type are written as quoted text.
    default: return quoted(v.toString());
    }
}

// Writes the CREATE TABLE statement for the first column level, using the sheet name as the table
// name. It also caches the INSERT prefix that record() reuses for every row.
void SqlWriter::begin()
{
    const QString nl = formats().lineEnd;
    const QString table = identifier(layout().sheetName);
    QString create = QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (");
    QStringList names;
    const auto& cols = layout().columns(0);
    for (size_t i = 0; i < cols.size(); ++i) {
        const Column& c = cols[i];
        QString type;
        switch (c.type) {
        // A String column with no positive size gets VARCHAR(255).
        case db::FieldType::String: type = QStringLiteral("VARCHAR(%1)").arg(c.size > 0 ? c.size : 255); break;
        case db::FieldType::Memo: type = QStringLiteral("TEXT"); break;
        case db::FieldType::Float: type = QStringLiteral("DOUBLE PRECISION"); break;
        case db::FieldType::Money: type = QStringLiteral("DECIMAL(19,4)"); break;
        case db::FieldType::Boolean: type = QStringLiteral("BOOLEAN"); break;
        case db::FieldType::Date: type = QStringLiteral("DATE"); break;
        case db::FieldType::Integer:
        case db::FieldType::AutoInc: type = QStringLiteral("INTEGER"); break;
        }
        // Each column goes on its own line, indented two spaces, with a comma before every column
        // but the first.
        create += (i ? QStringLiteral(",") : QString()) + nl + QStringLiteral("  ") + identifier(c.name) + QLatin1Char(' ') + type;
        names << identifier(c.name);
    }
    put(create + nl + QStringLiteral(");") + nl);
    // The column list is built once here, so each record() only appends the values.
    insertHead_ = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + names.join(QStringLiteral(", "))
                  + QStringLiteral(") VALUES (");
}

void SqlWriter::record(const std::vector<QVariant>& values)
{
    const auto& cols = layout().columns(0);
    QString out = insertHead_;
    // Walks the layout's columns rather than the values. Missing trailing values become NULL, and
    // values beyond the column count are ignored.
    for (size_t i = 0; i < cols.size(); ++i)
        out += (i ? QStringLiteral(", ") : QString()) + literal(i < values.size() ? values[i] : QVariant(), cols[i].type);
    put(out + QStringLiteral(");") + formats().lineEnd);
}

// ---- XML

void XmlFileWriter::startXml()
{
    // Must run before any xml_ call, because the stream writer needs the open buffer as its
    // device.
    buffer_.open(QIODevice::WriteOnly);
    xml_.setDevice(&buffer_);
    xml_.setAutoFormatting(true);
    xml_.writeStartDocument();
}

void XmlFileWriter::drain()
{
    // Flushes only once 64 KiB (65536 bytes) have collected, so small records are written in
    // larger pieces.
    if (buffer_.size() < (1 << 16))
        return;
    putBytes(buffer_.data());
    // Clearing the byte array does not move the buffer's position, so the seek is needed. Without
    // it, the next write would start past the end and pad the gap.
    buffer_.buffer().clear();
    buffer_.seek(0);
}

void XmlFileWriter::finishXml()
{
    // writeEndDocument closes any elements still open, and the rest of the buffer is then written
    // whatever its size.
    xml_.writeEndDocument();
    putBytes(buffer_.data());
    buffer_.buffer().clear();
    buffer_.seek(0);
}

namespace {

// Gives the Typ attribute text for a field type; an unlisted type gets an empty string.
QString typeName(db::FieldType t)
{
    switch (t) {
    case db::FieldType::String: return QStringLiteral("Text");
    case db::FieldType::Memo: return QStringLiteral("Memo");
    case db::FieldType::Float: return QStringLiteral("Zahl");
    case db::FieldType::Money: return QStringLiteral("Waehrung");
    case db::FieldType::Boolean: return QStringLiteral("Logisch");
    case db::FieldType::Date: return QStringLiteral("Datum");
    case db::FieldType::Integer:
    case db::FieldType::AutoInc: return QStringLiteral("Ganzzahl");
    }
    return QString();
}

} // namespace

// Opens the Tabelle root and writes one empty Feld element per column inside Felder.
void XmlWriter::begin()
{
    startXml();
    xml_.writeStartElement(QStringLiteral("Tabelle"));
    xml_.writeAttribute(QStringLiteral("Name"), layout().sheetName);
    xml_.writeStartElement(QStringLiteral("Felder"));
    for (const Column& c : layout().columns(0)) {
        xml_.writeEmptyElement(QStringLiteral("Feld"));
        xml_.writeAttribute(QStringLiteral("Name"), c.name);
        xml_.writeAttribute(QStringLiteral("Titel"), c.title());
        // Laenge follows only for columns with a positive size.
        xml_.writeAttribute(QStringLiteral("Typ"), typeName(c.type));
        if (c.size > 0)
            xml_.writeAttribute(QStringLiteral("Laenge"), QString::number(c.size));
    }
    // Closes Felder only. Tabelle stays open for the records, and end() closes it.
    xml_.writeEndElement();
}

void XmlWriter::record(const std::vector<QVariant>& values)
{
    const auto& cols = layout().columns(0);
    // Every column gets a Feld element, even when its value is missing.
    xml_.writeStartElement(QStringLiteral("Datensatz"));
    for (size_t i = 0; i < cols.size(); ++i) {
        // A missing or null value is marked with Leer="ja" and has no text. Other values use the
        // data formats' text for the column.
        const QVariant v = i < values.size() ? values[i] : QVariant();
        xml_.writeStartElement(QStringLiteral("Feld"));
        xml_.writeAttribute(QStringLiteral("Name"), cols[i].name);
        if (!v.isValid() || v.isNull())
            xml_.writeAttribute(QStringLiteral("Leer"), QStringLiteral("ja"));
        else
            xml_.writeCharacters(formats().text(v, cols[i]));
        xml_.writeEndElement();
    }
    xml_.writeEndElement();
    // Checked after every record, so the buffer stays near 64 KiB.
    drain();
}

void XmlWriter::end()
{
    // Closes the Tabelle element before the document is finished.
    xml_.writeEndElement();
    finishXml();
}

// ---- ADO recordset

void AdoWriter::begin()
{
    // Writes the rowset schema: the xml root with the four namespace prefixes, then an s:Schema
    // holding one s:ElementType named row with an s:AttributeType per column.
    startXml();
    const QString s = QStringLiteral("uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
    const QString dt = QStringLiteral("uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
    const QString rs = QStringLiteral("urn:schemas-microsoft-com:rowset");
    xml_.writeStartElement(QStringLiteral("xml"));
    xml_.writeNamespace(s, QStringLiteral("s"));
    xml_.writeNamespace(dt, QStringLiteral("dt"));
    xml_.writeNamespace(rs, QStringLiteral("rs"));
    xml_.writeNamespace(QStringLiteral("#RowsetSchema"), QStringLiteral("z"));
    xml_.writeStartElement(s, QStringLiteral("Schema"));
    xml_.writeAttribute(QStringLiteral("id"), QStringLiteral("RowsetSchema"));
    xml_.writeStartElement(s, QStringLiteral("ElementType"));
    xml_.writeAttribute(QStringLiteral("name"), QStringLiteral("row"));
    xml_.writeAttribute(QStringLiteral("content"), QStringLiteral("eltOnly"));
    xml_.writeAttribute(rs, QStringLiteral("updatable"), QStringLiteral("true"));
    // Cleared so that a second begin() does not keep the names of an earlier run.
    names_.clear();
    const auto& cols = layout().columns(0);
    for (size_t i = 0; i < cols.size(); ++i) {
        const Column& c = cols[i];
        // Names that are no XML names get a stand-in and keep theirs in rs:name, as ADO does.
        const bool plain = isXmlName(c.name) && !names_.contains(c.name);
        // A name that is not a valid XML name, or that repeats an earlier one, becomes "c" plus
        // its zero-based index. For example the columns "Name", "Name", "2nd" give "Name", "c1",
        // "c2".
        names_ << (plain ? c.name : QStringLiteral("c%1").arg(i));
        xml_.writeStartElement(s, QStringLiteral("AttributeType"));
        xml_.writeAttribute(QStringLiteral("name"), names_.back());
        if (!plain)
            xml_.writeAttribute(rs, QStringLiteral("name"), c.name);
        // rs:number counts columns from 1.
        xml_.writeAttribute(rs, QStringLiteral("number"), QString::number(i + 1));
        xml_.writeAttribute(rs, QStringLiteral("nullable"), QStringLiteral("true"));
        xml_.writeAttribute(rs, QStringLiteral("writeunknown"), QStringLiteral("true"));
        // The datatype element is empty, so the attributes written after it in the switch belong
        // to it.
        xml_.writeEmptyElement(s, QStringLiteral("datatype"));
        switch (c.type) {
        case db::FieldType::String:
            xml_.writeAttribute(dt, QStringLiteral("type"), QStringLiteral("string"));
            xml_.writeAttribute(dt, QStringLiteral("maxLength"), QString::number(c.size > 0 ? c.size : 255));
            break;
        case db::FieldType::Memo:
            xml_.writeAttribute(dt, QStringLiteral("type"), QStringLiteral("string"));
            xml_.writeAttribute(dt, QStringLiteral("maxLength"), QStringLiteral("2147483647"));
            xml_.writeAttribute(rs, QStringLiteral("long"), QStringLiteral("true"));
            break;
        case db::FieldType::Float:
            xml_.writeAttribute(dt, QStringLiteral("type"), QStringLiteral("float"));
            xml_.writeAttribute(dt, QStringLiteral("maxLength"), QStringLiteral("8"));
            xml_.writeAttribute(rs, QStringLiteral("precision"), QStringLiteral("15"));
            xml_.writeAttribute(rs, QStringLiteral("fixedlength"), QStringLiteral("true"));
            break;
        case db::FieldType::Money:
            xml_.writeAttribute(dt, QStringLiteral("type"), QStringLiteral("number"));
            xml_.writeAttribute(rs, QStringLiteral("dbtype"), QStringLiteral("currency"));
            xml_.writeAttribute(dt, QStringLiteral("maxLength"), QStringLiteral("8"));
            xml_.writeAttribute(rs, QStringLiteral("precision"), QStringLiteral("19"));
            xml_.writeAttribute(rs, QStringLiteral("fixedlength"), QStringLiteral("true"));
            break;
        case db::FieldType::Boolean:
            xml_.writeAttribute(dt, QStringLiteral("type"), QStringLiteral("boolean"));
            xml_.writeAttribute(dt, QStringLiteral("maxLength"), QStringLiteral("2"));
            xml_.writeAttribute(rs, QStringLiteral("fixedlength"), QStringLiteral("true"));
            break;
        case db::FieldType::Date:
            xml_.writeAttribute(dt, QStringLiteral("type"), QStringLiteral("dateTime"));
            xml_.writeAttribute(rs, QStringLiteral("dbtype"), QStringLiteral("variantdate"));
            xml_.writeAttribute(dt, QStringLiteral("maxLength"), QStringLiteral("16"));
            xml_.writeAttribute(rs, QStringLiteral("fixedlength"), QStringLiteral("true"));
            break;
        case db::FieldType::Integer:
        case db::FieldType::AutoInc:
            xml_.writeAttribute(dt, QStringLiteral("type"), QStringLiteral("int"));
            xml_.writeAttribute(dt, QStringLiteral("maxLength"), QStringLiteral("4"));
            xml_.writeAttribute(rs, QStringLiteral("precision"), QStringLiteral("10"));
            xml_.writeAttribute(rs, QStringLiteral("fixedlength"), QStringLiteral("true"));
            break;
        }
        // Closes the AttributeType.
        xml_.writeEndElement();
    }
    xml_.writeEmptyElement(s, QStringLiteral("extends"));
    xml_.writeAttribute(QStringLiteral("type"), QStringLiteral("rs:rowbase"));
    // Closes ElementType here and Schema on the next line, after the s:extends element.
    xml_.writeEndElement();
    xml_.writeEndElement();
    // rs:data stays open for the rows; end() closes it and the xml root.
    xml_.writeStartElement(rs, QStringLiteral("data"));
}

void AdoWriter::record(const std::vector<QVariant>& values)
{
    const auto& cols = layout().columns(0);
    // Each row is one empty z:row element whose attributes carry the values. The attributes must
    // be written right after this element is started.
    xml_.writeEmptyElement(QStringLiteral("#RowsetSchema"), QStringLiteral("row"));
    // Stops at the shorter of columns and values, so missing trailing values are simply absent.
    for (size_t i = 0; i < cols.size() && i < values.size(); ++i) {
        const QVariant& v = values[i];
        if (!v.isValid() || v.isNull())
            continue;  // ADO leaves a null value out
        QString t;
        switch (cols[i].type) {
        case db::FieldType::Float: t = plainNumber(v.toDouble()); break;
        case db::FieldType::Money: t = moneyNumber(v.toLongLong()); break;
        case db::FieldType::Integer:
        case db::FieldType::AutoInc: t = QString::number(v.toLongLong()); break;
        case db::FieldType::Boolean: t = v.toBool() ? QStringLiteral("True") : QStringLiteral("False"); break;
        // The date gets a midnight time part, for example 2020-03-01T00:00:00.
        case db::FieldType::Date: t = dateOf(v).toString(QStringLiteral("yyyy-MM-dd'T'00:00:00")); break;
        default: t = v.toString();
        }
        // Uses the attribute names chosen in begin(), so renamed columns match their schema
        // entries.
        xml_.writeAttribute(names_[int(i)], t);
    }
    drain();
}

void AdoWriter::end()
{
    // Closes rs:data, then the xml root.
    xml_.writeEndElement();
    xml_.writeEndElement();
    finishXml();
}

// ---- LDIF

namespace {

// Tells whether a value can follow "name: " as it is; otherwise attribute() writes it as base64.
bool safeLdif(const QString& s)
{
    if (s.isEmpty())
        return true;
    const ushort first = s[0].unicode();
    // A leading space, colon or '<', or a trailing space, makes the value need base64.
    if (first == ' ' || first == ':' || first == '<' || s.endsWith(QLatin1Char(' ')))
        return false;
    // Any non-ASCII character, NUL, CR or LF also needs base64. For example "Müller" is encoded.
    for (QChar c : s)
        if (c.unicode() > 127 || c.unicode() == 0 || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return false;
    return true;
}

// Keeps only ASCII letters, digits and '-'. For example "2. Wert" becomes "2Wert" and then
// "x2Wert", and "Straße" becomes "Strae".
QString ldifName(const QString& name)
{
    QString n;
    for (QChar c : name)
        if ((c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('-'))
            n += c;
    // An empty result or one starting with a digit or '-' gets an 'x' in front.
    if (n.isEmpty() || !n[0].isLetter())
        n.prepend(QLatin1Char('x'));
    return n;
}

// RFC 4514 escaping of a value inside a distinguished name.
QString dnValue(const QString& v)
{
    QString out;
    for (int i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        if (QStringLiteral(",+\"\\<>;=").contains(c) || (i == 0 && (c == QLatin1Char('#') || c == QLatin1Char(' ')))
            || (i == v.size() - 1 && c == QLatin1Char(' ')))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

} // namespace

// Maps each column to an attribute name, writes the version line followed by a blank line, and
// resets the set of names used for entries.
void LdifWriter::begin()
{
    names_.clear();
    dns_.clear();
    for (const Column& c : layout().columns(0)) {
        QString n = ldifName(c.name);
        // Duplicates are compared without case and get 'x' added until unique. For example "Name"
        // and "name" give "Name" and "namex".
        while (names_.contains(n, Qt::CaseInsensitive))
            n += QLatin1Char('x');
        names_ << n;
    }
    put(QStringLiteral("version: 1") + formats().lineEnd + formats().lineEnd);
}

// Writes one attribute line, folding it when it is longer than 76 characters.
void LdifWriter::attribute(const QString& name, const QString& value)
{
    QString line;
    // Safe values are written plainly; others are written after "::" as the base64 of their UTF-8
    // bytes.
    if (safeLdif(value))
        line = name + QStringLiteral(": ") + value;
    else
        line = name + QStringLiteral(":: ") + QString::fromLatin1(value.toUtf8().toBase64());
    const QString nl = formats().lineEnd;
    // Lines longer than 76 characters go on with a space at the start of the next line.
    QString out = line.left(76);
    // Each continuation line is a space plus 75 characters, so every line stays within 76. For
    // example a 200-character line gives 76, 1+75 and 1+49.
    for (int i = 76; i < line.size(); i += 75)
        out += nl + QLatin1Char(' ') + line.mid(i, 75);
    put(out + nl);
}

// Writes one entry: dn, objectClass and cn first, then every column whose text is not empty, then
// a blank line.
void LdifWriter::record(const std::vector<QVariant>& values)
{
    const auto& cols = layout().columns(0);
    // The entry name comes from the first column's text in the data formats.
    QString key = values.empty() ? QString() : formats().text(values[0], cols[0]);
    // A directory needs a distinct name per entry: an empty or repeated key gets a number.
    QString rdn = key.isEmpty() ? QStringLiteral("%1").arg(dns_.size() + 1) : key;
    // The number is the entry count plus one. For example the second row with key "A" becomes "A
    // 2"; a first row with an empty key becomes "1".
    while (dns_.contains(rdn))
        rdn = key + QStringLiteral(" %1").arg(dns_.size() + 1);
    dns_.insert(rdn);
    // Both parts are escaped, while the cn attribute below keeps the unescaped name.
    attribute(QStringLiteral("dn"), QStringLiteral("cn=") + dnValue(rdn) + QStringLiteral(",ou=") + dnValue(layout().sheetName));
    attribute(QStringLiteral("objectClass"), QStringLiteral("top"));
    attribute(QStringLiteral("cn"), rdn);
    // Stops at the shorter of columns and values. Empty texts are left out rather than written
    // with empty values.
    for (size_t i = 0; i < cols.size() && i < values.size(); ++i) {
        const QString t = formats().text(values[i], cols[i]);
        if (!t.isEmpty())
            attribute(names_[int(i)], t);
    }
    // The blank line separates entries.
    put(formats().lineEnd);
}

} // namespace exporting
