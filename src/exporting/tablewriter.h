#pragma once
// One interface for writing a table of typed values to a file: grids, datasets and the export
// wizard feed rows into a TableWriter, whatever the file format.
//
//   exporting::Layout layout;
//   layout.levels = {{{"Name", "Name", db::FieldType::String, 40}, ...}};
//   auto w = exporting::makeWriter(exporting::Format::Xlsx);
//   w->open("/tmp/Eigentuemer.xlsx", layout);     // raises db::Error when the file can't be made
//   w->row(0, {QString("Meier"), ...});            // values typed as listed at Column
//   w->commit();                                   // the file appears only here (QSaveFile)
//
// A writer destroyed without commit() leaves an existing file untouched.
#include "db/types.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace exporting {

// A column. Values of a row come in the column's type: String/Memo QString, Float double,
// Money qint64 (raw ten-thousandths, as db::Money::raw), Integer/AutoInc integer,
// Boolean bool, Date QDate; a null QVariant is an empty cell. A lookup column shown as
// text is a String column.
struct Column {
    QString name;            // field name ("IDBesitzer")
    QString caption;         // title row text ("IDEigentümer"); the name when empty
    db::FieldType type = db::FieldType::String;
    int size = 0;            // text length; 0 = unknown
    int decimals = -1;       // Float: digits after the mark; -1 = as many as needed

    QString title() const { return caption.isEmpty() ? name : caption; }
};

// The fixed data formats of exported files; none of them follows the machine's locale.
struct DataFormats {
    QString dateFormat = QStringLiteral("dd.MM.yyyy");  // Qt date pattern ("d.M.yyyy")
    QChar decimalSeparator = QLatin1Char(',');
    // Numbers are written without grouping unless this is on: with the decimal mark and the
    // thousands mark both "." a grouped number could not be read back.
    bool thousandsGrouping = false;
    QChar thousandsSeparator = QLatin1Char('.');
    QString currency = QStringLiteral("€");              // after money: "1234,50 €"
    QString trueText = QStringLiteral("Wahr");
    QString falseText = QStringLiteral("Falsch");
    QString lineEnd = QStringLiteral("\r\n");

    // A value as text in these formats ("" for null).
    QString text(const QVariant& v, const Column& c) const;
    QString number(double v, int decimals) const;        // decimals -1: shortest exact form
};

// A text cell given as well-formed UTF-8 bytes instead of a QString (see
// TableWriter::takesUtf8): a grid export hands the stored bytes on without converting them
// twice. The bytes stay valid until row() returns.
struct Utf8Text {
    const char* data = nullptr;
    qsizetype size = 0;
};

enum class Encoding { Utf8, Ansi };  // Ansi: Windows-1252, "?" for what it can't hold

struct Layout {
    // Columns per detail level: levels[0] the master rows, levels[1] rows expanded under
    // each master row, ...
    std::vector<std::vector<Column>> levels;
    bool titleRow = true;                // a row of column captions first (and per detail run)
    QString sheetName = QStringLiteral("Tabelle1"); // sheet or table name where a format has one
    DataFormats formats;
    Encoding encoding = Encoding::Utf8;  // text-based formats
    QChar separator = QLatin1Char(';');  // text/CSV field separator
    QChar quote = QLatin1Char('"');      // text/CSV: texts are quoted, quotes doubled

    const std::vector<Column>& columns(int level = 0) const { return levels.at(size_t(level)); }
};

class TableWriter {
public:
    virtual ~TableWriter() = default;
    // Starts the file at PATH (written beside it and renamed at commit). Raises db::Error.
    virtual void open(const QString& path, const Layout& layout) = 0;
    // One row of LEVEL, values in the order of that level's columns.
    virtual void row(int level, const std::vector<QVariant>& values) = 0;
    // The footer row (sums, counts) under the level-0 columns, written last; texts or numbers.
    virtual void footer(const std::vector<QVariant>& values) = 0;
    // Finishes and renames the file into place. Raises db::Error.
    virtual void commit() = 0;
    // True when row() also takes text cells as a QVariant holding a Utf8Text (after open()).
    virtual bool takesUtf8() const { return false; }
};

// Formats of the writers below the window layers.
enum class Format {
    Text,      // delimited text (CSV)
    Html,
    Xlsx,      // Excel 2007 and later
    Xls,       // Excel 97-2003 workbook (BIFF8)
    Word,      // DOCX
    Rtf,
    Sylk,
    Dif,
    Wks,       // Lotus 1-2-3
    Quattro,   // Quattro Pro for DOS (WQ1)
    Sql,       // CREATE TABLE and INSERT statements
    Xml,
    Ldif,
    Ado,       // ADO recordset persisted as XML
    Paradox,
    DBase,
    Spss,      // SPSS system file (.sav)
    Clipboard  // text and HTML to the clipboard; the path is not used
};

// The writer for FORMAT; nullptr for a format without a writer here.
std::unique_ptr<TableWriter> makeWriter(Format format);
// File extension without the dot ("xlsx").
QString extension(Format format);

} // namespace exporting
