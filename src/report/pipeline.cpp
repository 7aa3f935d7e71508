#include "report/pipeline.h"

namespace report {

int Pipeline::fieldIndex(const QString& field) const
{
    const auto fs = fields();
    for (int i = 0; i < int(fs.size()); ++i)
        if (fs[i].name.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

MemoryPipeline::MemoryPipeline(QString name, std::vector<PipelineField> fields)
    : Pipeline(std::move(name)), fields_(std::move(fields))
{
}

void MemoryPipeline::addRow(std::vector<QVariant> values)
{
    values.resize(fields_.size());
    rows_.push_back(std::move(values));
}

QVariant MemoryPipeline::value(int fieldIndex) const
{
    if (pos_ < 0 || pos_ >= int(rows_.size()) || fieldIndex < 0 || fieldIndex >= int(fields_.size()))
        return {};
    return rows_[pos_][fieldIndex];
}

void MemoryPipeline::restorePosition()
{
    if (saved_.empty())
        return;
    pos_ = saved_.back();
    saved_.pop_back();
}

} // namespace report
