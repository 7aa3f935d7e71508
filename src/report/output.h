#pragma once
// File outputs of a laid-out report besides PDF: HTML, RTF, a spreadsheet and a picture per
// page, all made from the positioned items of the pages.
#include "report/document.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace report {

enum class FileOutput { Pdf, Html, Rtf, Xlsx, Png };

// The output a file name asks for by its extension ("bericht.xlsx"); none for others.
std::optional<FileOutput> fileOutputOf(const QString& fileName);
// The filter of the file chooser, PDF first.
QString fileOutputFilter();

// Pages as absolutely placed boxes in millimetres, one block per page.
void writeHtml(const Document& doc, const QString& fileName);
// Pages as positioned frames, a page break between pages.
void writeRtf(const Document& doc, const QString& fileName);
// One sheet: each line of text of the pages is a row, elements that start at the same
// left edge share a column.
void writeXlsx(const Document& doc, const QString& fileName);
// One PNG file per page at DPI: "bericht.png" gives "bericht_1.png", "bericht_2.png", ...
// Returns the files written.
QStringList writePng(const Document& doc, const QString& fileName, int dpi = 150);

// PDF written from the items with the PDF's base fonts: possible when every text is in a
// Liberation family (the widths of Helvetica, Times, Courier) and in Windows-1252.
// Document::writePdf uses it when it can.
bool canWriteBasePdf(const Document& doc);
bool writeBasePdf(const Document& doc, const QString& fileName);

// Writes DOC in the output its file name asks for; raises report::Error naming the file.
void writeFile(const Document& doc, const QString& fileName);

} // namespace report
