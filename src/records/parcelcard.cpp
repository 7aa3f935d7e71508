/*
 * Runs the parcel card's commands on DataModule's tables. Owner commands take the current row of
 * FlurEigentuemer_tt, get an owner from the pickOwner callback through the TakeOverFlag and
 * SelectedOwnerId globals, and pass the result to OwnerLinks. Parcel commands go straight to
 * RecordOperations. close() posts the parcel, removes one of area 0, and reads BesitzerFlur_tt
 * again when the OwnerParcelListStale global asks for it.
 */
#include "records/parcelcard.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/recordops.h"
#include "ui/dialogs.h"

namespace records {

ParcelCard::ParcelCard(DataModule& dm, RecordOperations& ops) : dm_(dm), ops_(ops), links_(dm) {}

qint64 ParcelCard::currentLink() const
{
    db::Table& grid = *dm_.FlurEigentuemer_tt;
    if (!grid.isActive() || grid.isEmpty())
        return -1;
    // The grid's bookmark is the key of the link that OwnerLinks acts on; -1 stands for an
    // inactive or empty grid, and every caller checks for it.
    return grid.bookmark();
}

bool ParcelCard::picked(QString* owner)
{
    if (!pickOwner)
        return false;
    // Reset before the picker runs, so a "J" left over from an earlier pick cannot count as a
    // choice when the picker closes without one.
    globals().TakeOverFlag = QStringLiteral("N");
    pickOwner();
    if (globals().TakeOverFlag != QLatin1String("J"))
        return false;
    *owner = globals().SelectedOwnerId;
    // A "J" with an empty SelectedOwnerId still counts as no choice, so OwnerLinks never gets an
    // empty owner.
    return !owner->isEmpty();
}

bool ParcelCard::addOwner()
{
    QString owner;
    return picked(&owner) && links_.add(owner);
}

bool ParcelCard::removeLink()
{
    const qint64 link = currentLink();
    if (link < 0) {
        ui::dialogs().message(QStringLiteral("Keine Eigentümerzuordnung ausgewählt bzw. vorhanden !"));
        return false;
    }
    return links_.remove(link);
}

bool ParcelCard::replaceOwner()
{
    QString owner;
    return picked(&owner) && links_.replaceOwner(owner);
}

bool ParcelCard::doubleClick()
{
    const qint64 link = currentLink();
    return link >= 0 && links_.doubleClick(link);
}

bool ParcelCard::ownerEdited(const QString& owner)
{
    const qint64 link = currentLink();
    return link >= 0 && links_.changeOwner(link, owner);
}

void ParcelCard::newParcel() { ops_.FlurNeuanlage(); }

void ParcelCard::copyParcel() { ops_.FlurNeuKopie(); }

void ParcelCard::deleteParcel() { ops_.FlurLoeschen(); }

void ParcelCard::close()
{
    db::Table& flur = *dm_.FLUR_TT;
    // Taken and cleared at once, so the key of the parcel just made by "Neu" applies to this close
    // only, even when FLUR_TT is not active.
    const QString fresh = ops_.newParcelKey;
    ops_.newParcelKey.clear();
    if (flur.isActive() && (flur.isEditing() || !flur.isEmpty())) {
        flur.checkBrowseMode();
        // The area is tested after posting, on the stored record; when the question is answered
        // No, the parcel and its links stay.
        if (!flur.isEmpty() && flur.fieldByName(QStringLiteral("FlurGroesse")).asFloat() == 0) {
            // Only the empty parcel "Neu" just made goes unasked; a stored parcel whose area
            // is missing is asked about, so that a slip costs no owners.
            const bool justMade = !fresh.isEmpty() && flur.fieldByName(QStringLiteral("IDFlur")).asString() == fresh;
            bool remove = true;
            if (justMade)
                ui::dialogs().info(QStringLiteral("Datensatz wird gelöscht, weil die Grösse des Flurstücks gleich Null ist."));
            else
                remove = ui::dialogs().questionNo(QStringLiteral(
                    "Die Grösse des Flurstücks ist gleich Null. Flurstück mit seinen Eigentümerzuordnungen löschen ?"));
            if (remove)
                ops_.deleteParcelWithLinks();
        }
    }
    if (globals().OwnerParcelListStale == QLatin1String("J")) {
        // Closing and opening again makes the owner page's parcel list read its rows anew; the
        // flag then goes back to "N" so the next close skips this.
        dm_.BesitzerFlur_tt->close();
        dm_.BesitzerFlur_tt->open();
        globals().OwnerParcelListStale = QStringLiteral("N");
    }
}

} // namespace records
