/*
 * Binds this source to one dataset, keeps the dataset's registration in step, and switches whether
 * views follow it, signalling each change.
 */
#include "datasource.h"
#include "dataset.h"

namespace db {

DataSource::DataSource(Dataset* dataset, QObject* parent) : QObject(parent)
{
    setDataset(dataset);
}

void DataSource::setDataset(Dataset* ds)
{
    if (dataset_ == ds)
        return;
    if (dataset_)
        dataset_->unregisterSource(this);
    dataset_ = ds;
    if (ds)
        ds->registerSource(this);
    emit dataChanged();
}

void DataSource::detach()
{
    if (!attached_)
        return;
    attached_ = false;
    emit attachedChanged(false);
}

void DataSource::attach()
{
    if (attached_)
        return;
    attached_ = true;
    emit attachedChanged(true);
    // Views stopped following while detached, so both rows and the current row are announced as
    // changed.
    emit contentChanged();
    emit dataChanged();
}

} // namespace db
