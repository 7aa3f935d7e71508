#pragma once
// Base of the spreadsheet and document writers that place cells in a grid: the title row, the
// detail rows one column in with their own title row per run, the footer last. A format only
// says how one cell and the end of a row are written.
#include "exporting/filewriter.h"

#include <QDate>

namespace exporting {

class CellWriter : public FileWriter {
public:
    void row(int level, const std::vector<QVariant>& values) override;
    void footer(const std::vector<QVariant>& values) override;

protected:
    void begin() override;
    // The head of the format; the title row follows.
    virtual void startCells() {}
    // Cell COL of the current row (row_); titles and footer texts come as String columns.
    virtual void cell(int col, const Column& c, const QVariant& v) = 0;
    virtual void startRow() {}
    virtual void endRow() {}
    // Rows the format can hold (title and footer rows included).
    virtual int maxRows() const { return 1 << 30; }
    virtual int maxColumns() const { return 1 << 20; }

    int width() const;           // columns of the widest level, indent included
    int row_ = 0;                // current row, 0-based

    // Days since 30.12.1899: the serial date of spreadsheets.
    static double serialDate(const QDate& d) { return double(QDate(1899, 12, 30).daysTo(d)); }

private:
    void putCells(int indent, const std::vector<Column>& cols, const std::vector<QVariant>& values, bool titles);
    int lastLevel_ = 0;
};

} // namespace exporting
