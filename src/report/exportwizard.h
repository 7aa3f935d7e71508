#pragma once
// The export wizard's work without its window: which formats it offers, the columns of a
// dataset to choose from, and one run that writes the chosen columns of every row to a file
// (or the clipboard) and opens the file afterwards. The dialog (exportdialog.h) only fills an
// ExportRequest; hegemark-run and the tests drive this class directly.
//
//   report::ExportWizard w(&query);
//   report::ExportRequest r = w.defaults();       // text, no title row, the fixed data formats
//   r.format = report::ExportFormat::Excel;
//   r.fileName = "/home/jg/Fehler.xlsx";
//   w.run(r);                                     // raises db::Error with the German message
#include "exporting/tablewriter.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace db {
class Dataset;
class DataSource;
}

namespace report {

// In the order of the wizard's list. Access has no writer on this platform and is not offered.
enum class ExportFormat {
    Paradox, DBase, Text, Html, Xls, Excel, Word, Sylk, Dif, Wks, Quattro, Sql, Xml, Clipboard, Rtf, Spss, Pdf, Ldif, Ado
};

struct ExportFormatInfo {
    ExportFormat format;
    QString caption;    // "Excel 2007 (*.xlsx)"
    QString extension;  // "xlsx"; empty for the clipboard
};

const std::vector<ExportFormatInfo>& exportFormats();
const ExportFormatInfo& exportFormatInfo(ExportFormat f);

struct ExportRequest {
    ExportFormat format = ExportFormat::Text;
    QStringList fields;          // chosen columns in this order; empty = every field
    QString fileName;            // ignored for the clipboard
    bool titleRow = false;
    bool namesAsTitles = false;  // the title row shows field names instead of captions
    bool openAfterwards = true;  // hand the file to the desktop's program
    exporting::Layout layout;    // data formats, separator, encoding; columns come from fields
};

class ExportWizard {
public:
    // DATASET is exported; VIEW (its grid's data source, if any) is detached while it runs.
    explicit ExportWizard(db::Dataset* dataset, db::DataSource* view = nullptr);

    // Text, no title row, dates "TT.MM.JJJJ", decimal ".", "€", "Wahr"/"Falsch", CR LF, ANSI.
    const ExportRequest& defaults() const { return defaults_; }
    void setDefaults(const ExportRequest& r) { defaults_ = r; }

    // Every field of the dataset, as a column (name, caption, type).
    std::vector<exporting::Column> availableColumns() const;

    // FILE with the format's extension appended when its name has none.
    static QString withExtension(const QString& file, ExportFormat f);

    // Writes the rows; returns their number. A file that the desktop can't open is reported
    // with a warning. Raises db::Error (no file name, unknown field, file not writable).
    int run(ExportRequest request);

private:
    db::Dataset* dataset_;
    db::DataSource* view_;
    ExportRequest defaults_;
};

// The writer for F: the low-level file writers, the PDF table and the clipboard.
std::unique_ptr<exporting::TableWriter> makeExportWriter(ExportFormat f);

// The owner list for a mail merge: Anrede, VornameName, Name, Vorname, Strasse, Plz, Ort,
// Briefanrede, Zusatzbezeichnung, FlurGesamt, GebDatum, Blz, Konto with a title row of
// their names, as a spreadsheet; dates "T.M.JJJJ", decimal ","; opened afterwards.
int exportMailMerge(db::Dataset& owners, const QString& fileName, db::DataSource* view = nullptr);

} // namespace report
