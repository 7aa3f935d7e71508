#pragma once
// Pipelines over the table engine: a dataset (or a data source's dataset), a table
// opened by name, or SQL text with named parameters.
#include "report/pipeline.h"
#include "report/readonlysql.h"

#include <QPointer>
#include <QVariantMap>
#include <memory>

namespace db {
class Connection;
class DataSource;
class Dataset;
class Query;
}

namespace report {

// Walks a dataset in its current order and filter. The dataset of a data source is used
// even while the source is detached from its views. A dataset that is closed when the
// print starts is opened for it and closed afterwards.
class DatasetPipeline : public Pipeline {
public:
    DatasetPipeline(const QString& name, db::Dataset* dataset);
    DatasetPipeline(const QString& name, db::DataSource* source);
    // Takes the dataset over (a table or query made for this pipeline only).
    DatasetPipeline(const QString& name, std::unique_ptr<db::Dataset> dataset);
    ~DatasetPipeline() override;

    db::Dataset* dataset() const;

    // Fields no template and no designer gets to see (a password hash): left out of
    // fields(), so that no name finds them and no index reads them.
    void hideFields(const QStringList& names);

    std::vector<PipelineField> fields() const override;
    void open() override;
    void close() override;
    void first() override;
    void next() override;
    bool eof() const override;
    QVariant value(int fieldIndex) const override;
    void savePosition() override;
    void restorePosition() override;

private:
    QPointer<db::Dataset> dataset_;
    QPointer<db::DataSource> source_;
    std::unique_ptr<db::Dataset> owned_;
    bool openedHere_ = false;
    std::vector<qint64> saved_;
    QStringList hidden_;
    // Index in the dataset of each field shown, for the dataset it was built for.
    mutable std::vector<int> shown_;
    mutable const db::Dataset* shownFor_ = nullptr;
    mutable int shownCount_ = -1;
    const std::vector<int>& shownFields(db::Dataset* ds) const;
};

// A table of CONN by name, in the order of INDEX (a named index or a field list; empty:
// the table's natural order).
std::unique_ptr<DatasetPipeline> tablePipeline(const QString& name, db::Connection* conn,
                                               const QString& table, const QString& index = {});
// SQL text with named parameters (":Wert"), run on CONN within RUN's budget. Raises
// report::Error naming the query and RUN's template, before anything runs, unless SQL is one
// statement that only reads (checkReadOnlySql). Reading past the budget raises
// report::Error; the user's stop of RUN's progress raises ui::Cancelled.
std::unique_ptr<DatasetPipeline> sqlPipeline(const QString& name, db::Connection* conn,
                                             const QString& sql, const QVariantMap& params = {},
                                             const SqlRun& run = {});

} // namespace report
