#pragma once
// The table to the clipboard: tab-separated text for any program, HTML for those that paste
// tables (spreadsheets, word processors). Nothing is written to a file.
#include "exporting/tablewriter.h"

#include <QTemporaryDir>

namespace exporting {

class ClipboardWriter : public TableWriter {
public:
    ClipboardWriter();
    ~ClipboardWriter() override;
    void open(const QString& path, const Layout& layout) override;
    void row(int level, const std::vector<QVariant>& values) override;
    void footer(const std::vector<QVariant>& values) override;
    void commit() override;

private:
    QTemporaryDir dir_;
    std::unique_ptr<TableWriter> text_, html_;
};

} // namespace exporting
