#pragma once
// A data source connects a dataset to its views; it can be detached and attached again.
#include <QObject>
#include <QPointer>

namespace db {

class Dataset;
class Field;

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(Dataset* dataset = nullptr, QObject* parent = nullptr);

    Dataset* dataset() const { return attached_ ? dataset_.data() : nullptr; }
    Dataset* boundDataset() const { return dataset_.data(); }
    void setDataset(Dataset* ds);
    // Detach: views and detail datasets stop following the dataset until attach().
    void detach();
    void attach();
    bool isAttached() const { return attached_ && dataset_; }

signals:
    void dataChanged();              // current row moved or was reloaded
    void stateChanged();             // browse/edit/insert/inactive
    void fieldChanged(db::Field* f); // a field of the current row was set
    void updateData();               // before post, while attached (fill derived values here)
    void contentChanged();           // rows were added, changed or deleted (grids refresh)
    void attachedChanged(bool attached);

private:
    friend class Dataset;
    QPointer<Dataset> dataset_;
    bool attached_ = true;
};

} // namespace db
