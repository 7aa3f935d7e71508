/*
 * Holds the table of export formats and maps each to a table writer. ExportWizard keeps the
 * default request, lists a dataset's columns and runs one export. run checks the file name, opens
 * the dataset, resolves the columns named in the request and builds a single-level layout from
 * them. It then streams every row through the writer before committing and, if asked, hands the
 * file to the desktop. exportMailMerge is a fixed request over an owner dataset, run through the
 * same path.
 */
#include "report/exportwizard.h"

#include "db/dataset.h"
#include "exporting/datasetfeed.h"
#include "report/pdftable.h"
#include "ui/dialogs.h"
#include "ui/shell.h"

#include <QDir>
#include <QFileInfo>

namespace report {

// The entries follow the enum's order and build the wizard's format list. The table is built once
// on first call and shared afterwards. Xml and Ado both use the extension "xml"; the clipboard has
// none.
const std::vector<ExportFormatInfo>& exportFormats()
{
    static const std::vector<ExportFormatInfo> list = {
        {ExportFormat::Paradox, QStringLiteral("Paradox-Tabelle (*.db)"), QStringLiteral("db")},
        {ExportFormat::DBase, QStringLiteral("dBase-Tabelle (*.dbf)"), QStringLiteral("dbf")},
        {ExportFormat::Text, QStringLiteral("Textdatei (*.txt)"), QStringLiteral("txt")},
        {ExportFormat::Html, QStringLiteral("HTML-Datei (*.html)"), QStringLiteral("html")},
        {ExportFormat::Xls, QStringLiteral("Excel 97-2003 (*.xls)"), QStringLiteral("xls")},
        {ExportFormat::Excel, QStringLiteral("Excel (*.xlsx)"), QStringLiteral("xlsx")},
        {ExportFormat::Word, QStringLiteral("Word-Dokument (*.docx)"), QStringLiteral("docx")},
        {ExportFormat::Sylk, QStringLiteral("SYLK (*.slk)"), QStringLiteral("slk")},
        {ExportFormat::Dif, QStringLiteral("DIF (*.dif)"), QStringLiteral("dif")},
        {ExportFormat::Wks, QStringLiteral("Lotus 1-2-3 (*.wk1)"), QStringLiteral("wk1")},
        {ExportFormat::Quattro, QStringLiteral("Quattro Pro (*.wq1)"), QStringLiteral("wq1")},
        {ExportFormat::Sql, QStringLiteral("SQL-Skript (*.sql)"), QStringLiteral("sql")},
        {ExportFormat::Xml, QStringLiteral("XML-Datei (*.xml)"), QStringLiteral("xml")},
        {ExportFormat::Clipboard, QStringLiteral("Zwischenablage"), QString()},
        {ExportFormat::Rtf, QStringLiteral("RTF-Dokument (*.rtf)"), QStringLiteral("rtf")},
        {ExportFormat::Spss, QStringLiteral("SPSS (*.sav)"), QStringLiteral("sav")},
        {ExportFormat::Pdf, QStringLiteral("PDF-Dokument (*.pdf)"), QStringLiteral("pdf")},
        {ExportFormat::Ldif, QStringLiteral("LDIF (*.ldif)"), QStringLiteral("ldif")},
        {ExportFormat::Ado, QStringLiteral("ADO-Recordset (*.xml)"), QStringLiteral("xml")},
    };
    return list;
}

// Linear search over the table; a value not found there falls back to the first entry.
const ExportFormatInfo& exportFormatInfo(ExportFormat f)
{
    for (const auto& i : exportFormats())
        if (i.format == f)
            return i;
    return exportFormats().front();
}

// PDF uses the report module's own PdfTableWriter; every other format goes to
// exporting::makeWriter, with Excel mapped to Format::Xlsx. nullptr is reached only for a value
// outside the enum's cases.
std::unique_ptr<exporting::TableWriter> makeExportWriter(ExportFormat f)
{
    using exporting::Format;
    switch (f) {
    case ExportFormat::Paradox: return exporting::makeWriter(Format::Paradox);
    case ExportFormat::DBase: return exporting::makeWriter(Format::DBase);
    case ExportFormat::Text: return exporting::makeWriter(Format::Text);
    case ExportFormat::Html: return exporting::makeWriter(Format::Html);
    case ExportFormat::Xls: return exporting::makeWriter(Format::Xls);
    case ExportFormat::Excel: return exporting::makeWriter(Format::Xlsx);
    case ExportFormat::Word: return exporting::makeWriter(Format::Word);
    case ExportFormat::Sylk: return exporting::makeWriter(Format::Sylk);
    case ExportFormat::Dif: return exporting::makeWriter(Format::Dif);
    case ExportFormat::Wks: return exporting::makeWriter(Format::Wks);
    case ExportFormat::Quattro: return exporting::makeWriter(Format::Quattro);
    case ExportFormat::Sql: return exporting::makeWriter(Format::Sql);
    case ExportFormat::Xml: return exporting::makeWriter(Format::Xml);
    case ExportFormat::Clipboard: return exporting::makeWriter(Format::Clipboard);
    case ExportFormat::Rtf: return exporting::makeWriter(Format::Rtf);
    case ExportFormat::Spss: return exporting::makeWriter(Format::Spss);
    case ExportFormat::Pdf: return std::make_unique<PdfTableWriter>();
    case ExportFormat::Ldif: return exporting::makeWriter(Format::Ldif);
    case ExportFormat::Ado: return exporting::makeWriter(Format::Ado);
    }
    return nullptr;
}

// The format stays Text and the title row off, as the struct's initialisers set them; only the
// layout's data formats, encoding and sheet name are set here.
ExportWizard::ExportWizard(db::Dataset* dataset, db::DataSource* view) : dataset_(dataset), view_(view)
{
    exporting::Layout& l = defaults_.layout;
    l.formats.dateFormat = QStringLiteral("dd.MM.yyyy");
    l.formats.decimalSeparator = QLatin1Char('.');
    l.formats.thousandsSeparator = QLatin1Char('.');
    l.formats.currency = QStringLiteral("€");
    l.formats.trueText = QStringLiteral("Wahr");
    l.formats.falseText = QStringLiteral("Falsch");
    l.formats.lineEnd = QStringLiteral("\r\n");
    l.encoding = exporting::Encoding::Ansi;
    l.sheetName = QStringLiteral("Export");
}

// Opening the dataset here is a side effect the column page relies on, since a closed dataset has
// no fields to list.
std::vector<exporting::Column> ExportWizard::availableColumns() const
{
    if (!dataset_->isActive())
        dataset_->open();
    return exporting::columnsOf(*dataset_);
}

// For example, "Liste" with Excel gives "Liste.xlsx"; "Liste.csv" is returned unchanged. The
// clipboard's empty extension leaves any name as it is.
QString ExportWizard::withExtension(const QString& file, ExportFormat f)
{
    const QString ext = exportFormatInfo(f).extension;
    if (ext.isEmpty() || !QFileInfo(file).suffix().isEmpty())
        return file;
    return file + QLatin1Char('.') + ext;
}

// Takes the request by value because its layout's levels and title row are filled in here. The
// empty-name check repeats the dialog's own check for callers that drive the class directly.
int ExportWizard::run(ExportRequest r)
{
    const bool clipboard = r.format == ExportFormat::Clipboard;
    if (!clipboard && r.fileName.trimmed().isEmpty())
        throw db::Error(db::ErrorCode::General, QStringLiteral("Bitte geben Sie einen Dateinamen an."));
    if (!dataset_->isActive())
        dataset_->open();
    // A relative name is resolved against the current directory, after the extension is added. For
    // the clipboard the file stays an empty string, and that empty string is what the writer is
    // opened with.
    const QString file = clipboard ? QString() : QFileInfo(withExtension(r.fileName, r.format)).absoluteFilePath();
    ui::refuseDatabaseFileToWrite(file);
    // The columns are resolved in the order of r.fields; per the header an empty list means every
    // field.
    std::vector<exporting::Column> cols = exporting::columnsOf(*dataset_, r.fields);
    if (r.namesAsTitles)
        for (auto& c : cols)
            c.caption = c.name;
    // The layout gets exactly one level, made of the chosen columns, so the writer sees the same
    // columns feedRows fills.
    r.layout.levels = {cols};
    r.layout.titleRow = r.titleRow;
    auto writer = makeExportWriter(r.format);
    writer->open(file, r.layout);
    const int rows = exporting::feedRows(*dataset_, cols, *writer, view_);
    writer->commit();
    // A file the desktop cannot open only triggers a warning; the export still counts as done and
    // its row count is returned.
    if (!clipboard && r.openAfterwards && !ui::shell().open(file))
        ui::dialogs().warning(QStringLiteral("Die Exportdatei \"%1\" konnte nicht geöffnet werden.").arg(QDir::toNativeSeparators(file)));
    return rows;
}

// Runs on a fresh wizard, so openAfterwards keeps its default and the file is opened afterwards.
// The date format gives, for example, "5.3.1961"; a number comes out like "1.234,50".
// namesAsTitles makes the title row show the field names.
int exportMailMerge(db::Dataset& owners, const QString& fileName, db::DataSource* view)
{
    ExportWizard w(&owners, view);
    ExportRequest r = w.defaults();
    r.format = ExportFormat::Excel;
    r.fields = {QStringLiteral("Anrede"), QStringLiteral("VornameName"), QStringLiteral("Name"), QStringLiteral("Vorname"),
                QStringLiteral("Strasse"), QStringLiteral("Plz"), QStringLiteral("Ort"), QStringLiteral("Briefanrede"),
                QStringLiteral("Zusatzbezeichnung"), QStringLiteral("FlurGesamt"), QStringLiteral("GebDatum"),
                QStringLiteral("Blz"), QStringLiteral("Konto")};
    r.fileName = fileName;
    r.titleRow = true;
    r.layout.formats.dateFormat = QStringLiteral("d.M.yyyy");
    r.layout.formats.decimalSeparator = QLatin1Char(',');
    r.layout.formats.thousandsGrouping = true;
    r.layout.formats.thousandsSeparator = QLatin1Char('.');
    r.layout.sheetName = QStringLiteral("Serienbrief");
    r.namesAsTitles = true;
    return w.run(r);
}

} // namespace report
