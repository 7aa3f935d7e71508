#pragma once
// Feeds the rows of a dataset into a TableWriter: the columns come from the fields (caption,
// type, size, decimals of the display format), the values from every row in the dataset's
// order and filter.
#include "exporting/tablewriter.h"

namespace db {
class Dataset;
class Field;
class DataSource;
}

namespace exporting {

// A column for a field: its display label as caption, decimals from its display format.
Column columnOf(const db::Field& f);
// Columns for FIELDS of DS in that order; every field when FIELDS is empty.
// Raises db::Error (FieldMissing) for an unknown name.
std::vector<Column> columnsOf(const db::Dataset& ds, const QStringList& fields = {});
// The field's current value typed as Column asks.
QVariant valueOf(const db::Field& f);

// Writes every row of DS as level-0 rows of W (already opened) and returns the count. The
// cursor is back on its row afterwards. While it walks, SOURCE (the dataset's view, if any)
// is detached, so that grids and detail datasets don't follow each step.
int feedRows(db::Dataset& ds, const std::vector<Column>& columns, TableWriter& w, db::DataSource* source = nullptr);

// The whole export in one call: LAYOUT's level 0 is set from FIELDS, the file is written
// through a writer for FORMAT and renamed into place. Returns the number of rows.
// Raises db::Error with the German message when the file can't be written.
int exportDataset(db::Dataset& ds, const QStringList& fields, Format format, const QString& path,
                  Layout layout, db::DataSource* source = nullptr);

} // namespace exporting
