#pragma once
// Data pipelines: what a report reads its rows and values from, by name.
#include "db/types.h"

#include <QString>
#include <QStringList>
#include <QHash>
#include <QVariant>
#include <memory>
#include <vector>

namespace report {

struct PipelineField {
    QString name;
    db::FieldType type = db::FieldType::String;
    int size = 0;
    QString displayFormat; // the field's own display format, used when an element gives none
};

// A named row source. Values follow db::Field::value(): QString, double, qint64 raw money,
// qint64/int integers, bool, QDate, or a null QVariant for an empty value.
class Pipeline {
public:
    explicit Pipeline(QString name) : name_(std::move(name)) {}
    virtual ~Pipeline() = default;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    const QString& name() const { return name_; }

    virtual std::vector<PipelineField> fields() const = 0;
    // Index of FIELD (case-insensitive), -1 when the pipeline has no such field.
    virtual int fieldIndex(const QString& field) const;

    // A print opens the pipeline, walks it and closes it again; a pipeline that had to
    // open its data for the print closes it afterwards.
    virtual void open() {}
    virtual void close() {}
    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    virtual QVariant value(int fieldIndex) const = 0;
    // The print keeps the current position of every pipeline it walks and restores it.
    virtual void savePosition() = 0;
    virtual void restorePosition() = 0;

private:
    QString name_;
};

// Rows held in memory; used by tests, benchmarks and small prints built in code.
class MemoryPipeline : public Pipeline {
public:
    MemoryPipeline(QString name, std::vector<PipelineField> fields);

    void addRow(std::vector<QVariant> values);
    void clear() { rows_.clear(); pos_ = 0; }
    int rowCount() const { return int(rows_.size()); }
    int position() const { return pos_; }
    void setPosition(int p) { pos_ = p; }

    std::vector<PipelineField> fields() const override { return fields_; }
    void first() override { pos_ = 0; }
    void next() override { if (pos_ < int(rows_.size())) ++pos_; }
    bool eof() const override { return pos_ >= int(rows_.size()); }
    QVariant value(int fieldIndex) const override;
    void savePosition() override { saved_.push_back(pos_); }
    void restorePosition() override;

private:
    std::vector<PipelineField> fields_;
    std::vector<std::vector<QVariant>> rows_;
    int pos_ = 0;
    std::vector<int> saved_;
};

// The rows of a detail pipeline that belong to the master's current row: those whose
// DETAIL_FIELD equals MASTER_FIELD of MASTER. The detail rows are read once per print and
// found by their link value, so a master of many rows does not read the detail list anew
// for each of them.
class LinkedPipeline : public Pipeline {
public:
    LinkedPipeline(std::unique_ptr<Pipeline> detail, Pipeline* master, QString masterField, QString detailField);

    Pipeline* detail() const { return detail_.get(); }

    std::vector<PipelineField> fields() const override { return detail_->fields(); }
    void open() override;
    void close() override;
    void first() override;
    void next() override { ++pos_; }
    bool eof() const override { return !rows_ || pos_ >= int(rows_->size()); }
    QVariant value(int fieldIndex) const override;
    void savePosition() override;
    void restorePosition() override;

private:
    void load();

    std::unique_ptr<Pipeline> detail_;
    Pipeline* master_;
    QString masterField_;
    QString detailField_;
    bool loaded_ = false;
    int width_ = 0;
    std::vector<QVariant> data_;
    QHash<QString, std::vector<int>> byKey_;
    const std::vector<int>* rows_ = nullptr;
    int pos_ = 0;
    std::vector<std::pair<const std::vector<int>*, int>> saved_;
};

} // namespace report
