#pragma once
// The commands of the bulk-change window without any widget: marking the parcels of the list,
// and one cooperative, one sole owner or deletion for every marked parcel. The list is a
// dataset of its own on Flur; its filter (text or a grid's column filter) scopes every
// command. Each command changes its rows in one transaction: on an error nothing is changed
// and the user reads why.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

namespace db {
class DataSource;
class Table;
}

namespace records {

class DataModule;

class BulkChange {
public:
    explicit BulkChange(DataModule& dm);
    ~BulkChange();

    db::Table& parcels() const { return *FLUR_tt_; }
    db::DataSource* source() const { return FLUR_ds_; }

    // Opening and closing of the window: the list is opened; closing closes it and reads the
    // main window's parcels, owners, links and the owner's parcel list again.
    void open();
    void close();

    // Marks (or unmarks) every parcel of the list; returns the count.
    int markAll(bool on);
    // "Jagdgenossenschaft ändern": question, input of the key, then the marked parcels.
    bool changeCooperative();
    // The same with the key given (after the question).
    bool changeCooperative(const QString& key);
    // "Eigentümer ändern" with the owner the picker chose: every marked parcel keeps one
    // link, the master link to OWNER; the owner becomes a master owner. Unknown owner:
    // refused with a message.
    bool changeOwner(const QString& owner);
    // "Flurstück(e) löschen": question, then the marked parcels with their links.
    bool deleteMarked();

    // Parcels of the list that are marked.
    int markedCount() const;

private:
    // WHERE of the list's filter, with its values bound from index 1 on.
    QString scope(QVariantList* binds) const;
    void run(const QStringList& tables, const std::function<void()>& body);

    DataModule& dm_;
    db::Table* FLUR_tt_ = nullptr;
    db::DataSource* FLUR_ds_ = nullptr;
    std::unique_ptr<QObject> owner_;
};

} // namespace records
