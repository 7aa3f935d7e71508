#pragma once
// Excel 97-2003 workbook (BIFF8 in a compound file), the ".xls" that every spreadsheet opens:
// numbers, money, dates and logicals typed, texts as texts. Cells go to a scratch file; the
// workbook and its container are put together at commit, when the sizes are known.
#include "exporting/cellwriter.h"

#include <QFile>

namespace exporting {

class XlsWriter : public CellWriter {
protected:
    void startCells() override;
    void cell(int col, const Column& c, const QVariant& v) override;
    void end() override;
    int maxRows() const override { return 65536; }
    int maxColumns() const override { return 256; }
private:
    void record(quint16 type, const QByteArray& data);
    QByteArray globals(quint32 sheetOffset) const;
    QByteArray sheetHead() const;
    QFile cells_;
};

} // namespace exporting
