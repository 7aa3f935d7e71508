/*
 * Turns a dataset into table rows for a TableWriter: columnsOf derives the columns from the
 * fields, valueOf converts each field value, and feedRows walks every record from the first and
 * hands each to the writer at level 0. exportDataset joins them: it picks the writer for the
 * format, opens it with a one-level layout of those columns, feeds the rows and commits. feedRows
 * leaves the dataset's cursor and any attached data source as it found them.
 */
#include "exporting/datasetfeed.h"

#include "db/dataset.h"
#include "db/datasource.h"

namespace exporting {

namespace {

// Digits after the mark that a display format fixes ("#,0.00" -> 2, "###,###.##" -> -1).
int fixedDecimals(const QString& format)
{
    // Only the part before the first ';' counts, since the others are formats for negative or zero
    // values.
    const QString first = format.section(QLatin1Char(';'), 0, 0);
    const int dot = first.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return format.isEmpty() ? -1 : 0;
    int zeros = 0;
    // Counts the '0's directly after the point; a '#' there means a varying number of digits and
    // gives -1, e.g. "0.0#" gives -1.
    for (int i = dot + 1; i < first.size() && (first[i] == QLatin1Char('0') || first[i] == QLatin1Char('#')); ++i)
        if (first[i] == QLatin1Char('0'))
            ++zeros;
        else
            return -1;
    return zeros;
}

} // namespace

Column columnOf(const db::Field& f)
{
    Column c;
    c.name = f.name();
    c.caption = f.displayLabel();
    c.type = f.type();
    c.size = f.size();
    if (c.type == db::FieldType::Float)
        c.decimals = fixedDecimals(f.displayFormat());
    return c;
}

// An empty field list means every field of the dataset in its own order; a name that is not a
// field goes to fieldByName as given.
std::vector<Column> columnsOf(const db::Dataset& ds, const QStringList& fields)
{
    std::vector<Column> cols;
    if (fields.isEmpty()) {
        for (const auto& f : ds.fields())
            cols.push_back(columnOf(*f));
    } else {
        for (const QString& n : fields)
            cols.push_back(columnOf(ds.fieldByName(n)));
    }
    return cols;
}

QVariant valueOf(const db::Field& f)
{
    // A null text field gives an empty QString, so it is written as an empty text cell; other null
    // fields give an invalid QVariant.
    if (f.isNull())
        return f.type() == db::FieldType::String || f.type() == db::FieldType::Memo ? QVariant(QString()) : QVariant();
    switch (f.type()) {
    case db::FieldType::String:
    case db::FieldType::Memo: return f.asString();
    case db::FieldType::Float: return f.asFloat();
    // Money goes out as its raw integer rather than as a floating-point number.
    case db::FieldType::Money: return qint64(f.asMoney().raw);
    case db::FieldType::Boolean: return f.asBoolean();
    case db::FieldType::Date: return f.asDate();
    case db::FieldType::Integer:
    case db::FieldType::AutoInc: return qint64(f.value().toLongLong());
    }
    return f.value();
}

int feedRows(db::Dataset& ds, const std::vector<Column>& columns, TableWriter& w, db::DataSource* source)
{
    if (!ds.isActive())
        ds.open();
    ds.checkBrowseMode();
    std::vector<const db::Field*> fields;
    for (const Column& c : columns)
        fields.push_back(&ds.fieldByName(c.name));

    // The data source is detached while the cursor runs over all records and attached again
    // afterwards, only when it was attached before.
    const bool wasAttached = source && source->isAttached();
    if (wasAttached)
        source->detach();
    // A negative bookmark means no position to return to, and the cursor is then left where the
    // loop ended.
    const qint64 mark = ds.bookmark();
    int count = 0;
    // Runs on success and before any exception is passed on, so the cursor and the attachment come
    // back either way.
    auto restore = [&] {
        if (mark >= 0)
            ds.gotoBookmark(mark);
        if (wasAttached)
            source->attach();
    };
    try {
        std::vector<QVariant> values(columns.size());
        // The values vector is reused for each record; every slot is overwritten before the writer
        // gets it.
        for (ds.first(); !ds.eof(); ds.next()) {
            for (size_t i = 0; i < fields.size(); ++i)
                values[i] = valueOf(*fields[i]);
            w.row(0, values);
            ++count;
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return count;
}

int exportDataset(db::Dataset& ds, const QStringList& fields, Format format, const QString& path, Layout layout,
                  db::DataSource* source)
{
    // A format without a writer raises db::Error before the dataset or any file is touched.
    auto writer = makeWriter(format);
    if (!writer)
        throw db::Error(db::ErrorCode::General, QStringLiteral("Dieses Format kann nicht geschrieben werden."));
    if (!ds.isActive())
        ds.open();
    const std::vector<Column> cols = columnsOf(ds, fields);
    // The caller's layout is copied and given a single level of these columns, so all rows are
    // written at level 0.
    layout.levels = {cols};
    writer->open(path, layout);
    const int n = feedRows(ds, cols, *writer, source);
    writer->commit();
    return n;
}

} // namespace exporting
