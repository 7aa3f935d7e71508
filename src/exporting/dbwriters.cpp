/*
 * Turns level-0 rows into records of three file formats: Paradox tables through pxlib, dBase
 * tables through shapelib, SPSS system files through ReadStat. Each writer maps a column's
 * db::FieldType onto a native field type once, then converts each record's values the same way:
 * Money integers are divided by 10000, dates become the format's own day count or digits, and
 * nulls become the format's empty value. Paradox and dBase write records into a scratch file as
 * they arrive and hand it over in end(), and FileWriter copies it into the saved file. SPSS holds
 * every row until end(), sizes its string variables from them and streams the file through the
 * writer's own buffer. Field names come from plainFieldNames, with each format's length limit.
 */
#include "exporting/dbwriters.h"

extern "C" {
#include <paradox.h>
}
#include <readstat.h>
#include <shapefil.h>

#include <QDate>
#include <QFile>
#include <cstring>
#include <functional>

namespace exporting {

namespace {

// A QDateTime gives its date part; any other variant goes through toDate(), which yields an
// invalid QDate when it can't convert, and the callers test for that.
QDate dateOf(const QVariant& v)
{
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

// Both an empty QVariant and a typed null count as no value.
bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

} // namespace

// Names are built in column order, so the Nth name belongs to the Nth column. Clashes are found
// case-insensitively by comparing upper-case forms, so RESERVED must hold upper-case words.
QStringList plainFieldNames(const std::vector<Column>& cols, int maxLen, const QSet<QString>& reserved)
{
    QStringList out;
    QSet<QString> seen;
    for (const Column& c : cols) {
        QString n = c.name;
        // Umlauts are spelled out before the character filter below, which would otherwise turn
        // each of them into "_"; for example, "Straße Nr." becomes "Strasse Nr." here and
        // "Strasse_Nr_" after the loop.
        n.replace(QStringLiteral("ä"), QStringLiteral("ae")).replace(QStringLiteral("ö"), QStringLiteral("oe"))
            .replace(QStringLiteral("ü"), QStringLiteral("ue")).replace(QStringLiteral("Ä"), QStringLiteral("Ae"))
            .replace(QStringLiteral("Ö"), QStringLiteral("Oe")).replace(QStringLiteral("Ü"), QStringLiteral("Ue"))
            .replace(QStringLiteral("ß"), QStringLiteral("ss"));
        QString p;
        // Only ASCII letters, digits and "_" survive; every other character, including non-ASCII
        // letters, becomes "_", so the name keeps its length.
        for (QChar ch : n)
            p += (ch.unicode() < 128 && (ch.isLetterOrNumber() || ch == QLatin1Char('_'))) ? ch : QLatin1Char('_');
        // A name starting with a digit or "_", or an empty one, gets a leading "F": "1. Wert"
        // becomes "F1__Wert" and "" becomes "F".
        if (p.isEmpty() || !p[0].isLetter())
            p.prepend(QLatin1Char('F'));
        // Cutting happens after the prefix, so the "F" counts toward MAXLEN.
        p = p.left(maxLen);
        QString unique = p;
        // The suffix count starts at 2 and the stem is shortened to make room for it. With MAXLEN
        // 10, a second "ABCDEFGHIJ" becomes "ABCDEFGHI2", a second "Name" becomes "Name2", and
        // with SPSS's reserved words a column "and" becomes "and2".
        for (int i = 2; seen.contains(unique.toUpper()) || reserved.contains(unique.toUpper()); ++i) {
            const QString suffix = QString::number(i);
            unique = p.left(maxLen - suffix.size()) + suffix;
        }
        seen.insert(unique.toUpper());
        out << unique;
    }
    return out;
}

// ---- Paradox

ParadoxWriter::~ParadoxWriter()
{
    // doc_ is still set only when end() was not reached, for example after a failWrite during the
    // export, so the table is closed and released here instead.
    if (doc_) {
        PX_close(doc_);
        PX_delete(doc_);
    }
}

// Builds the pxlib field list and records where each field sits in the fixed-length record: with a
// String of size 30, an Integer and a Date, the offsets are 0, 30 and 34, and the record is 38
// bytes.
void ParadoxWriter::begin()
{
    const auto& cols = layout().columns(0);
    const QStringList names = plainFieldNames(cols, 25);
    std::vector<QByteArray> nameBytes;
    pxfield_t* fields = static_cast<pxfield_t*>(std::calloc(cols.size(), sizeof(pxfield_t)));  // pxlib frees them
    int offset = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
        const Column& c = cols[i];
        char type = pxfAlpha;
        int len = 0;
        switch (c.type) {
        // Paradox alpha fields hold 1 to 255 bytes; a String column without a size gets the
        // maximum. A memo is written as truncated alpha text.
        case db::FieldType::String: len = std::clamp(c.size > 0 ? c.size : 255, 1, 255); break;
        case db::FieldType::Memo: len = 255; break;
        case db::FieldType::Float: type = pxfNumber; len = 8; break;
        case db::FieldType::Money: type = pxfCurrency; len = 8; break;
        case db::FieldType::Boolean: type = pxfLogical; len = 1; break;
        case db::FieldType::Date: type = pxfDate; len = 4; break;
        case db::FieldType::Integer:
        case db::FieldType::AutoInc: type = pxfLong; len = 4; break;
        }
        // pxlib takes these strdup'd names along with the calloc'd array.
        fields[i].px_fname = strdup(names[int(i)].toLatin1().constData());
        fields[i].px_ftype = type;
        fields[i].px_flen = len;
        fields[i].px_fdc = 0;
        // offsets_ and lengths_ keep the layout for record(), which writes into record_ by
        // position.
        offsets_.push_back(offset);
        lengths_.push_back(len);
        offset += len;
    }
    record_ = QByteArray(offset, '\0');
    doc_ = PX_new();
    if (!doc_)
        failWrite(path());
    // pxlib writes to a file name, so the table goes to the private scratch folder and is copied
    // into place at commit.
    scratch_ = scratchPath(QStringLiteral("export.db"));
    if (PX_create_file(doc_, fields, int(cols.size()), QFile::encodeName(scratch_).constData(), pxfFileTypNonIndexDB) < 0)
        failWrite(path(), QStringLiteral("(Paradox-Tabelle)"));
    // The table name is cut to 20 characters.
    PX_set_tablename(doc_, layout().sheetName.left(20).toLatin1().constData());
}

void ParadoxWriter::record(const std::vector<QVariant>& values)
{
    const auto& cols = layout().columns(0);
    // The buffer is reused for each record; clearing it leaves null and skipped fields empty.
    record_.fill('\0');  // all zero is an empty value in every field type
    char* rec = record_.data();
    // A record with fewer values than columns leaves the remaining fields empty.
    for (size_t i = 0; i < cols.size() && i < values.size(); ++i) {
        const QVariant& v = values[i];
        if (isNull(v))
            continue;
        char* at = rec + offsets_[i];
        const int len = lengths_[i];
        switch (cols[i].type) {
        case db::FieldType::Float: PX_put_data_double(doc_, at, len, v.toDouble()); break;
        // Money arrives as an integer scaled by 10000: 123456 is written as 12.3456.
        case db::FieldType::Money: PX_put_data_double(doc_, at, len, double(v.toLongLong()) / 10000.0); break;
        case db::FieldType::Boolean: PX_put_data_byte(doc_, at, len, v.toBool() ? 1 : 0); break;
        case db::FieldType::Date: {
            const QDate d = dateOf(v);
            // An invalid date, for example a text that doesn't parse, leaves the field empty.
            if (d.isValid())
                PX_put_data_long(doc_, at, len, int(PX_GregorianToSdn(d.year(), d.month(), d.day()) - 1721425));
            break;
        }
        case db::FieldType::Integer:
        case db::FieldType::AutoInc: PX_put_data_long(doc_, at, len, int(v.toLongLong())); break;
        default: {
            // Text is encoded as Windows-1252 and cut to the field's byte length; an empty result
            // leaves the zeroed field as it is.
            QByteArray s = ansi_.encode(v.toString());
            s.truncate(len);
            if (!s.isEmpty())
                PX_put_data_alpha(doc_, at, len, s.data());
        }
        }
    }
    // Every put_data call above only fills the buffer; this call appends it as one record.
    if (PX_put_record(doc_, rec) < 0)
        failWrite(path(), QStringLiteral("(Paradox-Tabelle)"));
}

void ParadoxWriter::end()
{
    // Closing finishes the table on disk before adoptScratch() hands it to commit() for copying.
    PX_close(doc_);
    PX_delete(doc_);
    doc_ = nullptr;
    adoptScratch(scratch_);
}

// ---- dBase

DbfWriter::~DbfWriter()
{
    // As in ParadoxWriter, a handle left open here means end() was not reached.
    if (dbf_)
        DBFClose(static_cast<DBFHandle>(dbf_));
}

namespace {
DBFHandle h(void* p) { return static_cast<DBFHandle>(p); }
// Eight spaces, the width of a dBase date field.
char blankDate[] = "        ";
} // namespace

// The file is created first and the fields are added afterwards; any field the library refuses
// ends the export with that column's name in the message.
void DbfWriter::begin()
{
    scratch_ = scratchPath(QStringLiteral("export.dbf"));
    dbf_ = DBFCreateEx(QFile::encodeName(scratch_).constData(), "LDID/87");  // ANSI (Windows-1252)
    if (!dbf_)
        failWrite(path());
    const auto& cols = layout().columns(0);
    // dBase field names are limited to 10 characters, so long captions are cut and then numbered
    // to stay distinct.
    const QStringList names = plainFieldNames(cols, 10);
    for (size_t i = 0; i < cols.size(); ++i) {
        const Column& c = cols[i];
        const QByteArray n = names[int(i)].toLatin1();
        int ok = -1;
        switch (c.type) {
        // Character fields hold 1 to 254 bytes; a memo is written as a truncated 254-byte string.
        case db::FieldType::String: ok = DBFAddField(h(dbf_), n.constData(), FTString, std::clamp(c.size > 0 ? c.size : 254, 1, 254), 0); break;
        case db::FieldType::Memo: ok = DBFAddField(h(dbf_), n.constData(), FTString, 254, 0); break;
        // Doubles are 19 wide; the display decimals are kept up to 15, and a column without a
        // decimal count gets 4, the same as Money.
        case db::FieldType::Float: ok = DBFAddField(h(dbf_), n.constData(), FTDouble, 19, c.decimals >= 0 ? std::min(c.decimals, 15) : 4); break;
        case db::FieldType::Money: ok = DBFAddField(h(dbf_), n.constData(), FTDouble, 19, 4); break;
        case db::FieldType::Boolean: ok = DBFAddField(h(dbf_), n.constData(), FTLogical, 1, 0); break;
        // The date field is added by its native type letter 'D' with 8 characters for YYYYMMDD
        // digits.
        case db::FieldType::Date: ok = DBFAddNativeFieldType(h(dbf_), n.constData(), 'D', 8, 0); break;
        case db::FieldType::Integer:
        case db::FieldType::AutoInc: ok = DBFAddField(h(dbf_), n.constData(), FTInteger, 11, 0); break;
        }
        if (ok < 0)
            failWrite(path(), QStringLiteral("(dBase-Feld %1)").arg(c.name));
    }
}

// records_ is the index of the record being filled; each attribute call writes into that record,
// and the index only moves on after all columns are written.
void DbfWriter::record(const std::vector<QVariant>& values)
{
    const auto& cols = layout().columns(0);
    for (size_t i = 0; i < cols.size(); ++i) {
        const int f = int(i);
        const QVariant v = i < values.size() ? values[i] : QVariant();
        int ok = 1;
        if (isNull(v)) {
            // An empty date is blank, as dBase writes it (not shapelib's "00000000").
            ok = cols[i].type == db::FieldType::Date ? DBFWriteAttributeDirectly(h(dbf_), records_, f, blankDate)
                                                     : DBFWriteNULLAttribute(h(dbf_), records_, f);
            continue;
        }
        switch (cols[i].type) {
        case db::FieldType::Float: ok = DBFWriteDoubleAttribute(h(dbf_), records_, f, v.toDouble()); break;
        case db::FieldType::Money: ok = DBFWriteDoubleAttribute(h(dbf_), records_, f, double(v.toLongLong()) / 10000.0); break;
        case db::FieldType::Boolean: ok = DBFWriteLogicalAttribute(h(dbf_), records_, f, v.toBool() ? 'T' : 'F'); break;
        case db::FieldType::Date: {
            const QDate d = dateOf(v);
            // A valid date is written as the number year*10000 + month*100 + day, which fills the
            // 8 characters as YYYYMMDD.
            ok = d.isValid() ? DBFWriteIntegerAttribute(h(dbf_), records_, f, d.year() * 10000 + d.month() * 100 + d.day())
                             : DBFWriteAttributeDirectly(h(dbf_), records_, f, blankDate);
            break;
        }
        case db::FieldType::Integer:
        case db::FieldType::AutoInc: ok = DBFWriteIntegerAttribute(h(dbf_), records_, f, int(v.toLongLong())); break;
        default: {
            // The text is encoded as Windows-1252, the code page announced when the file was
            // created.
            const QByteArray s = ansi_.encode(v.toString());
            ok = DBFWriteStringAttribute(h(dbf_), records_, f, s.constData());  // longer texts are cut
        }
        }
        Q_UNUSED(ok);
    }
    ++records_;
}

void DbfWriter::end()
{
    // Closing finishes the header and record count on disk before the file is adopted for copying
    // at commit.
    DBFClose(static_cast<DBFHandle>(dbf_));
    dbf_ = nullptr;
    adoptScratch(scratch_);
}

// ---- SPSS

void SpssWriter::record(const std::vector<QVariant>& values)
{
    // Rows are only collected here; end() writes the whole file.
    rows_.push_back(values);
}

namespace {

// The ReadStat data callback: CTX is the sink passed to readstat_begin_writing_sav. fromRawData
// wraps the library's bytes without a copy, so the sink must take them before returning, which
// putBytes does by appending them to the writer's buffer. Returning LEN reports every byte as
// written.
ssize_t writeToFile(const void* data, size_t len, void* ctx)
{
    static_cast<std::function<void(const QByteArray&)>*>(ctx)->operator()(
        QByteArray::fromRawData(static_cast<const char*>(data), qsizetype(len)));
    return ssize_t(len);
}

// Days from the first day of the Gregorian calendar (14.10.1582), as SPSS counts dates.
double spssSeconds(const QDate& d)
{
    // The day count times 86400 gives seconds, since SPSS stores dates as seconds: one day after
    // the start is 86400.
    return double(QDate(1582, 10, 14).daysTo(d)) * 86400.0;
}

} // namespace

void SpssWriter::end()
{
    const auto& cols = layout().columns(0);
    // Names equal to these SPSS keywords, compared in upper case, get a number appended by
    // plainFieldNames.
    static const QSet<QString> reserved{"ALL", "AND", "BY", "EQ", "GE", "GT", "LE", "LT", "NE", "NOT", "OR", "TO", "WITH"};
    const QStringList names = plainFieldNames(cols, 64, reserved);

    readstat_writer_t* w = readstat_writer_init();
    // The sink lives on this stack frame and its address is the writer's context, so every write
    // up to readstat_end_writing has to happen within this function.
    std::function<void(const QByteArray&)> sink = [this](const QByteArray& b) { putBytes(b); };
    readstat_set_data_writer(w, &writeToFile);
    readstat_writer_set_file_label(w, layout().sheetName.toUtf8().left(64).constData());
    // Booleans become 1 and 0 in an int32 variable, labelled with the layout's texts for true and
    // false.
    readstat_label_set_t* logical = readstat_add_label_set(w, READSTAT_TYPE_INT32, "wahrfalsch");
    readstat_label_int32_value(logical, 1, formats().trueText.toUtf8().constData());
    readstat_label_int32_value(logical, 0, formats().falseText.toUtf8().constData());

    std::vector<readstat_variable_t*> vars;
    for (size_t i = 0; i < cols.size(); ++i) {
        const Column& c = cols[i];
        const QByteArray name = names[int(i)].toUtf8();
        readstat_variable_t* v = nullptr;
        // A string variable's width is the longest UTF-8 byte length of the column's stored
        // values, at least 1 and at most 32767: "Bär" (4 bytes) and "ab" give 4.
        if (c.type == db::FieldType::String || c.type == db::FieldType::Memo) {
            size_t width = 1;
            for (const auto& r : rows_)
                if (i < r.size())
                    width = std::max<size_t>(width, size_t(r[i].toString().toUtf8().size()));
            v = readstat_add_variable(w, name.constData(), READSTAT_TYPE_STRING, std::min<size_t>(width, 32767));
            readstat_variable_set_measure(v, READSTAT_MEASURE_NOMINAL);
        } else if (c.type == db::FieldType::Boolean) {
            v = readstat_add_variable(w, name.constData(), READSTAT_TYPE_INT32, 0);
            readstat_variable_set_label_set(v, logical);
            readstat_variable_set_measure(v, READSTAT_MEASURE_NOMINAL);
        } else {
            // All other types are doubles; Money shows 2 decimals, Float its display decimals up
            // to 16, integers none.
            v = readstat_add_variable(w, name.constData(), READSTAT_TYPE_DOUBLE, 0);
            readstat_variable_set_measure(v, READSTAT_MEASURE_SCALE);
            if (c.type == db::FieldType::Date)
                readstat_variable_set_format(v, "EDATE10");  // dd.mm.yyyy
            else if (c.type == db::FieldType::Money)
                readstat_variable_set_format(v, "F18.2");
            else if (c.type == db::FieldType::Float && c.decimals >= 0)
                readstat_variable_set_format(v, QStringLiteral("F18.%1").arg(std::min(c.decimals, 16)).toLatin1().constData());
            else if (c.type == db::FieldType::Integer || c.type == db::FieldType::AutoInc)
                readstat_variable_set_format(v, "F11.0");
        }
        // The column's title becomes the variable label, so the full caption survives the
        // shortened variable name.
        readstat_variable_set_label(v, c.title().toUtf8().constData());
        vars.push_back(v);
    }

    // Each later step runs only while err is still READSTAT_OK, so the first error stops the
    // writing and is the one reported.
    readstat_error_t err = readstat_begin_writing_sav(w, &sink, long(rows_.size()));
    for (size_t r = 0; r < rows_.size() && err == READSTAT_OK; ++r) {
        err = readstat_begin_row(w);
        for (size_t i = 0; i < cols.size() && err == READSTAT_OK; ++i) {
            const QVariant v = i < rows_[r].size() ? rows_[r][i] : QVariant();
            readstat_variable_t* var = vars[i];
            if (isNull(v)) {
                // A null string is written as an empty string, while other null values become
                // system-missing.
                err = cols[i].type == db::FieldType::String || cols[i].type == db::FieldType::Memo
                          ? readstat_insert_string_value(w, var, "")
                          : readstat_insert_missing_value(w, var);
                continue;
            }
            switch (cols[i].type) {
            case db::FieldType::String:
            case db::FieldType::Memo: err = readstat_insert_string_value(w, var, v.toString().toUtf8().constData()); break;
            case db::FieldType::Boolean: err = readstat_insert_int32_value(w, var, v.toBool() ? 1 : 0); break;
            case db::FieldType::Money: err = readstat_insert_double_value(w, var, double(v.toLongLong()) / 10000.0); break;
            case db::FieldType::Date: {
                const QDate d = dateOf(v);
                err = d.isValid() ? readstat_insert_double_value(w, var, spssSeconds(d)) : readstat_insert_missing_value(w, var);
                break;
            }
            // Float, Integer and AutoInc arrive here and are written as doubles.
            default: err = readstat_insert_double_value(w, var, v.toDouble());
            }
        }
        if (err == READSTAT_OK)
            err = readstat_end_row(w);
    }
    if (err == READSTAT_OK)
        err = readstat_end_writing(w);
    // The writer is freed and the rows released whether or not writing succeeded; only then is the
    // error thrown, so nothing leaks.
    readstat_writer_free(w);
    rows_.clear();
    if (err != READSTAT_OK)
        failWrite(path(), QString::fromUtf8(readstat_error_message(err)));
}

} // namespace exporting
