#pragma once
// Writers of the older spreadsheet interchange formats and of word-processor tables.
#include "exporting/cellwriter.h"

#include <QFile>
#include <memory>

struct zip;

namespace exporting {

// SYLK: text records; numbers and dates (with a date picture) typed, logicals as texts.
class SylkWriter : public CellWriter {
protected:
    void startCells() override;
    void cell(int col, const Column& c, const QVariant& v) override;
    void end() override;
};

// DIF: the header counts the rows, so the body goes to a scratch file first. Dates and
// logicals go as texts in the data formats (the format has no type for them).
class DifWriter : public CellWriter {
protected:
    void startCells() override;
    void cell(int col, const Column& c, const QVariant& v) override;
    void startRow() override;
    void endRow() override;
    void end() override;
private:
    void body(const QString& text);
    QFile body_;
    QString pending_;
    int lastCol_ = -1;
};

// Lotus 1-2-3 worksheet (WK1) and its Quattro Pro relative (WQ1): binary records of cells.
class LotusWriter : public CellWriter {
public:
    explicit LotusWriter(bool quattro) : quattro_(quattro) {}
protected:
    void startCells() override;
    void cell(int col, const Column& c, const QVariant& v) override;
    void end() override;
    int maxRows() const override { return 8192; }
    int maxColumns() const override { return 256; }
private:
    void record(quint16 type, const QByteArray& data);
    QByteArray label(const QString& text);
    bool quattro_;
    QStringEncoder dos_{"IBM437"};
};

// RTF: one table, a row per row, widths by column.
class RtfWriter : public CellWriter {
protected:
    void startCells() override;
    void cell(int col, const Column& c, const QVariant& v) override;
    void startRow() override;
    void endRow() override;
    void end() override;
private:
    QString rowCells_;
    int filled_ = 0;
};

// Word document (DOCX): a small OOXML package written with libzip; the table body goes to a
// scratch file first and into the package at the end.
class DocxWriter : public CellWriter {
protected:
    void startCells() override;
    void cell(int col, const Column& c, const QVariant& v) override;
    void startRow() override;
    void endRow() override;
    void end() override;
private:
    QFile body_;
    std::vector<std::unique_ptr<QByteArray>> keep_;
    QString rowXml_;
    int filled_ = 0;
};

// RTF escaping of a text (\'xx for ANSI, \uN? beyond).
QString rtfText(const QString& s);

} // namespace exporting
