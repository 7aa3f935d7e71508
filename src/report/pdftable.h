#pragma once
// A table as a PDF document through the report engine: the captions head every page, one
// line per row, the footer at the end, page numbers below.
#include "exporting/filewriter.h"

#include <memory>

namespace report {

class MemoryPipeline;

class PdfTableWriter : public exporting::FileWriter {
public:
    PdfTableWriter();
    ~PdfTableWriter() override;
    void row(int level, const std::vector<QVariant>& values) override;
    void footer(const std::vector<QVariant>& values) override;

protected:
    void begin() override;
    void end() override;

private:
    std::unique_ptr<MemoryPipeline> rows_;
    std::vector<QVariant> footer_;
};

} // namespace report
