/*
 * Implements report pipelines over the table engine. DatasetPipeline reads a dataset it is given,
 * the dataset currently bound to a data source, or one it owns. It opens a closed dataset for the
 * print and closes only what it opened itself. It maps report field indexes past hidden fields
 * onto dataset columns, and keeps a stack of bookmarks for savePosition and restorePosition.
 * tablePipeline and sqlPipeline build owned tables and queries. The query variant runs each
 * reading step under an SqlWatch, so a database error caused by the budget or the user's stop
 * surfaces as that interruption.
 */
#include "report/dbpipeline.h"
#include "report/template.h"

#include "db/connection.h"
#include "db/datasource.h"
#include "db/dataset.h"
#include "ui/progress.h"

namespace report {

DatasetPipeline::DatasetPipeline(const QString& name, db::Dataset* dataset)
    : Pipeline(name), dataset_(dataset)
{
}

DatasetPipeline::DatasetPipeline(const QString& name, db::DataSource* source)
    : Pipeline(name), source_(source)
{
}

// dataset_ is declared before owned_, so it reads the raw pointer before the move empties the
// unique_ptr.
DatasetPipeline::DatasetPipeline(const QString& name, std::unique_ptr<db::Dataset> dataset)
    : Pipeline(name), dataset_(dataset.get()), owned_(std::move(dataset))
{
}

DatasetPipeline::~DatasetPipeline() = default;

db::Dataset* DatasetPipeline::dataset() const
{
    // The source is asked on every call, so a rebinding of the source is followed.
    if (source_)
        return source_->boundDataset();
    return dataset_.data();
}

void DatasetPipeline::hideFields(const QStringList& names)
{
    hidden_ = names;
    // Clearing shownFor_ forces the next value() to rebuild the index map.
    shownFor_ = nullptr;
}

const std::vector<int>& DatasetPipeline::shownFields(db::Dataset* ds) const
{
    // The map is rebuilt when another dataset is read or its field count changed. Example: fields
    // Name, Hash, Ort with "Hash" hidden give shown_ = {0, 2}, so report index 1 reads dataset
    // field 2.
    if (shownFor_ != ds || shownCount_ != ds->fieldCount()) {
        shown_.clear();
        for (int i = 0; i < ds->fieldCount(); ++i)
            if (!hidden_.contains(ds->fields()[size_t(i)]->name(), Qt::CaseInsensitive))
                shown_.push_back(i);
        shownFor_ = ds;
        shownCount_ = ds->fieldCount();
    }
    return shown_;
}

std::vector<PipelineField> DatasetPipeline::fields() const
{
    std::vector<PipelineField> out;
    db::Dataset* ds = dataset();
    if (!ds)
        return out;
    // The designer asks for the fields of a closed dataset too.
    bool opened = false;
    // A closed dataset is opened only for the listing and closed again, leaving its state as
    // found.
    if (!ds->isActive()) {
        ds->open();
        opened = true;
    }
    for (const auto& f : ds->fields())
        if (!hidden_.contains(f->name(), Qt::CaseInsensitive))
            out.push_back({f->name(), f->type(), f->size(), f->displayFormat()});
    if (opened)
        ds->close();
    return out;
}

void DatasetPipeline::open()
{
    db::Dataset* ds = dataset();
    if (!ds)
        throw Error(QStringLiteral("Die Datenquelle \"%1\" ist mit keiner Tabelle verbunden.").arg(name()));
    if (!ds->isActive()) {
        ds->open();
        // openedHere_ lets close() leave open a dataset the caller already had open.
        openedHere_ = true;
    }
}

void DatasetPipeline::close()
{
    db::Dataset* ds = dataset();
    if (ds && openedHere_)
        ds->close();
    openedHere_ = false;
}

void DatasetPipeline::first()
{
    if (db::Dataset* ds = dataset())
        ds->first();
}

void DatasetPipeline::next()
{
    if (db::Dataset* ds = dataset())
        ds->next();
}

bool DatasetPipeline::eof() const
{
    db::Dataset* ds = dataset();
    // A missing or closed dataset counts as at its end, so a print loop over it ends at once.
    return !ds || !ds->isActive() || ds->eof();
}

QVariant DatasetPipeline::value(int fieldIndex) const
{
    db::Dataset* ds = dataset();
    if (!ds || !ds->isActive() || fieldIndex < 0 || fieldIndex >= ds->fieldCount())
        return {};
    // Without hidden fields report indexes equal dataset indexes and no map is needed.
    if (!hidden_.isEmpty()) {
        const std::vector<int>& shown = shownFields(ds);
        if (fieldIndex >= int(shown.size()))
            return {};
        fieldIndex = shown[size_t(fieldIndex)];
    }
    const db::Field& f = *ds->fields()[size_t(fieldIndex)];
    QVariant v = f.value();
    // Text columns never hold NULL: an empty text is "" and prints as nothing anyway.
    if (!v.isValid())
        return {};
    return v;
}

void DatasetPipeline::savePosition()
{
    db::Dataset* ds = dataset();
    // -1 is pushed when there is no position, so saves and restores stay paired. restorePosition
    // skips it.
    saved_.push_back(ds && ds->isActive() && !ds->isEmpty() ? ds->bookmark() : -1);
}

void DatasetPipeline::restorePosition()
{
    if (saved_.empty())
        return;
    qint64 b = saved_.back();
    saved_.pop_back();
    db::Dataset* ds = dataset();
    if (ds && ds->isActive() && b >= 0)
        ds->gotoBookmark(b);
}

std::unique_ptr<DatasetPipeline> tablePipeline(const QString& name, db::Connection* conn,
                                               const QString& table, const QString& index)
{
    auto t = std::make_unique<db::Table>(conn, table);
    if (!index.isEmpty()) {
        // A name the connection knows as an index is used as one. Any other text is taken as a
        // field list.
        if (conn->findIndex(table, index))
            t->setIndexName(index);
        else
            t->setIndexFieldNames(index);
    }
    return std::make_unique<DatasetPipeline>(name, std::unique_ptr<db::Dataset>(std::move(t)));
}

namespace {

// A template's query: every step that may read runs under the budget's watch.
class QueryPipeline : public DatasetPipeline {
public:
    // The base takes ownership through q.get(), and then release() stops q from also deleting the
    // query. query_ keeps the typed pointer for the watch.
    QueryPipeline(const QString& name, std::unique_ptr<db::Query> q, const SqlRun& run)
        : DatasetPipeline(name, std::unique_ptr<db::Dataset>(q.get())), query_(q.release()), run_(run)
    {
    }

private:
    template <class F>
    auto watched(F f) const
    {
        // The watch lives exactly as long as the one step it guards.
        SqlWatch watch(query_, name(), run_);
        try {
            return f();
        } catch (const db::Error&) {
            // An error caused by the budget or the stop is replaced by that interruption. Any
            // other database error is rethrown unchanged.
            watch.throwIfInterrupted();
            throw;
        }
    }

public:
    std::vector<PipelineField> fields() const override { return watched([&] { return DatasetPipeline::fields(); }); }
    void open() override { watched([&] { DatasetPipeline::open(); }); }
    void first() override { watched([&] { DatasetPipeline::first(); }); }
    void next() override { watched([&] { DatasetPipeline::next(); }); }
    void restorePosition() override { watched([&] { DatasetPipeline::restorePosition(); }); }

private:

    db::Query* query_ = nullptr;
    SqlRun run_;
};

} // namespace

std::unique_ptr<DatasetPipeline> sqlPipeline(const QString& name, db::Connection* conn,
                                             const QString& sql, const QVariantMap& params,
                                             const SqlRun& run)
{
    // The SQL is checked before a query object exists. A closed connection passes a null handle.
    checkReadOnlySql(conn && conn->isOpen() ? conn->handle() : nullptr, sql, name, run);
    auto q = std::make_unique<db::Query>(conn);
    q->setSql(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q->setParam(it.key(), it.value());
    return std::make_unique<QueryPipeline>(name, std::move(q), run);
}

} // namespace report
