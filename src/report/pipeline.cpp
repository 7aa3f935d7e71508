/*
 * Implements the case-insensitive field lookup shared by every pipeline, an in-memory row list,
 * and a master-detail view that copies its detail pipeline once into a flat value array and groups
 * row numbers by link value. LinkedPipeline::first loads on first use, then picks the row list
 * matching the master's current link value; next, eof and value walk that list, and close drops
 * the cache so the next print reads the detail rows again. Both classes keep saved positions as a
 * stack, so each savePosition call needs a matching restorePosition.
 */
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
    // Pads short rows with null values and cuts long ones, so value() can index any field below
    // the field count in every row.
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

LinkedPipeline::LinkedPipeline(std::unique_ptr<Pipeline> detail, Pipeline* master, QString masterField,
                               QString detailField)
    : Pipeline(detail->name()), detail_(std::move(detail)), master_(master), masterField_(std::move(masterField)),
      detailField_(std::move(detailField))
{
}

void LinkedPipeline::open()
{
    detail_->open();
}

void LinkedPipeline::close()
{
    // The next print reads the rows afresh.
    loaded_ = false;
    data_.clear();
    byKey_.clear();
    rows_ = nullptr;
    detail_->close();
}

void LinkedPipeline::load()
{
    loaded_ = true;
    data_.clear();
    byKey_.clear();
    width_ = int(detail_->fields().size());
    const int key = detail_->fieldIndex(detailField_);
    int n = 0;
    detail_->savePosition();
    // Values are stored row by row: field f of row n sits at n * width_ + f, so with 3 fields the
    // key field 1 of row 2 is data_[7].
    for (detail_->first(); !detail_->eof(); detail_->next(), ++n) {
        for (int f = 0; f < width_; ++f)
            data_.push_back(detail_->value(f));
        const QVariant& k = key >= 0 ? data_[size_t(n) * width_ + key] : QVariant();
        // A null link value, or a detail without the link field, files the row under the empty
        // string.
        byKey_[k.isNull() ? QString() : k.toString()].push_back(n);
    }
    // Puts the detail back where it was, so loading does not disturb a walk already in progress on
    // it.
    detail_->restorePosition();
}

void LinkedPipeline::first()
{
    if (!loaded_)
        load();
    pos_ = 0;
    rows_ = nullptr;
    const int mi = master_->fieldIndex(masterField_);
    // Without the master field, or with the master past its last row, rows_ stays null and eof()
    // is true at once.
    if (mi < 0 || master_->eof())
        return;
    const QVariant mv = master_->value(mi);
    auto it = byKey_.constFind(mv.isNull() ? QString() : mv.toString());
    if (it != byKey_.constEnd())
        rows_ = &*it;
}

QVariant LinkedPipeline::value(int fieldIndex) const
{
    if (eof() || fieldIndex < 0 || fieldIndex >= width_)
        return {};
    return data_[size_t((*rows_)[pos_]) * width_ + fieldIndex];
}

void LinkedPipeline::savePosition()
{
    saved_.push_back({rows_, pos_});
}

void LinkedPipeline::restorePosition()
{
    if (saved_.empty())
        return;
    std::tie(rows_, pos_) = saved_.back();
    saved_.pop_back();
}

} // namespace report
