#pragma once
// What the parcel card does, without its widgets: the owner commands on the current parcel
// (through OwnerLinks), the parcel commands of the record operations, and the rules of
// closing. The card window and the headless driver both call this.
#include "records/ownerlinks.h"

#include <QString>
#include <functional>

namespace records {

class DataModule;
class RecordOperations;

class ParcelCard {
public:
    ParcelCard(DataModule& dm, RecordOperations& ops);

    // Shows the owner picker modally; the card acts only when TakeOverFlag is "J" afterwards
    // and takes the owner from SelectedOwnerId. Unset: the owner commands do nothing.
    std::function<void()> pickOwner;

    OwnerLinks& links() { return links_; }

    // The owner link current in the card's grid (FlurEigentuemer_tt), or -1.
    qint64 currentLink() const;

    bool addOwner();                               // "Hinzufügen"
    bool removeLink();                             // "Löschen" of the current link
    bool replaceOwner();                           // "Wechseln"
    bool doubleClick();                            // on the current link
    bool ownerEdited(const QString& owner);        // the grid's owner column of the current link
    void newParcel();                              // "Neu"
    void copyParcel();                             // "Neu als Kopie"
    void deleteParcel();                           // "Löschen" of the parcel

    // Closing: posts the parcel; a parcel of area 0 is removed with its links, unasked when
    // "Neu" just made it, else after a question; a stale owner parcel list is read again.
    void close();

private:
    bool picked(QString* owner);

    DataModule& dm_;
    RecordOperations& ops_;
    OwnerLinks links_;
};

} // namespace records
