/*
 * Filters the owner tables by letter tab or master mark, and moves every parcel link of one owner
 * to another. The popup records the target in globals().TransferToOwnerId and "von" records the
 * source in TransferFromOwnerId. Flurstckenach1Click then checks both, asks, and calls moveLinks,
 * which rewrites links, parcels and the owner mark in one transaction. BESITZER_TT carries a
 * single filter, so the letter tabs and the master check box replace each other's filter.
 */
#include "records/ownertools.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/hourglass.h"

#include <QHash>

namespace records {

namespace {

const QString kIDBesitzer = QStringLiteral("IDBesitzer");
const QString kIDFlur = QStringLiteral("IDFlur");
const QString kMaster = QStringLiteral("Master");
const QString kAll = QStringLiteral("Alle Eigentümer");
const QString kVon = QStringLiteral("Flurstücke von ... ");
const QString kNach = QStringLiteral("Flurstücke nach ... ");

// A tab's caption and the dataset filter it applies; "*" matches any rest of the name.
struct LetterTab {
    const char* caption;
    const char* filter;
};

// The filters are fixed texts of the program; no user text goes into them.
const LetterTab kTabs[] = {
    {"A", "Name=\"A*\""}, {"B", "Name=\"B*\""}, {"C", "Name=\"C*\""}, {"D", "Name=\"D*\""},
    {"E", "Name=\"E*\""}, {"F", "Name=\"F*\""}, {"G", "Name=\"G*\""}, {"H", "Name=\"H*\""},
    {"I", "Name=\"I*\""}, {"J", "Name=\"J*\""}, {"K", "Name=\"K*\""}, {"L", "Name=\"L*\""},
    {"M", "Name=\"M*\""}, {"N", "Name=\"N*\""}, {"O", "Name=\"O*\""}, {"P/Q", "Name=\"P*\" OR Name=\"Q*\""},
    {"R", "Name=\"R*\""}, {"S", "Name=\"S*\""}, {"T", "Name=\"T*\""}, {"U", "Name=\"U*\""},
    // Only here lower case too: "von Bülow" is filed under V.
    {"V", "Name=\"V*\" OR Name=\"v*\""}, {"W", "Name=\"W*\""},
    {"X/Y/Z", "Name=\"X*\" OR Name=\"Y*\" OR Name=\"Z*\""},
};

void openIfClosed(db::Dataset& ds)
{
    if (!ds.isActive())
        ds.open();
}

} // namespace

// Gives 24 captions: "Alle Eigentümer" at index 0, then the 23 kTabs captions in table order.
QStringList ownerLetterTabs()
{
    QStringList tabs{kAll};
    for (const LetterTab& t : kTabs)
        tabs << QString::fromUtf8(t.caption);
    return tabs;
}

// Returns an empty string both for "Alle Eigentümer" and for an unknown caption;
// cxPageControl2Change tells the two apart. For example, "P/Q" gives Name="P*" OR Name="Q*".
QString ownerLetterFilter(const QString& tab)
{
    for (const LetterTab& t : kTabs)
        if (tab == QLatin1String(t.caption))
            return QString::fromUtf8(t.filter);
    return {};
}

OwnerTools::OwnerTools(DataModule& dm)
    : dm_(dm)
{
    resetCaptions();
}

void OwnerTools::resetCaptions()
{
    vonCaption_ = kVon;
    nachCaption_ = kNach;
}

// An unknown caption returns false and changes nothing. "Alle Eigentümer" turns filtering off,
// which also drops a master filter.
bool OwnerTools::cxPageControl2Change(const QString& tab)
{
    const QString filter = ownerLetterFilter(tab);
    if (filter.isEmpty() && tab != kAll)
        return false;
    ui::Hourglass wait;
    db::Table& owners = *dm_.BESITZER_TT;
    if (filter.isEmpty()) {
        owners.setFiltered(false);
    } else {
        owners.setFilter(filter);
        owners.setFiltered(true);
    }
    return true;
}

// Turning the box off unfilters the owners completely, so an active letter filter goes too. The
// list is refreshed only while it is open.
void OwnerTools::cxCheckBox3Click(bool on)
{
    db::Table& owners = *dm_.BESITZER_TT;
    db::Query& lists = *dm_.BesitzerFlur_tt;
    if (on) {
        owners.setFilter(QStringLiteral("Master=True"));
        owners.setFiltered(true);
        lists.setFilter(QStringLiteral("Master=True"));
        lists.setFiltered(true);
    } else {
        lists.setFiltered(false);
        if (lists.isActive())
            lists.refresh();
        owners.setFiltered(false);
    }
}

// For example, name "X" and key "42" give "X (42)".
QString OwnerTools::currentOwnerText() const
{
    const db::Table& owners = *dm_.BESITZER_TT;
    return owners.fieldByName(QStringLiteral("Name")).asString() + QStringLiteral(" (")
        + owners.fieldByName(kIDBesitzer).asString() + QStringLiteral(")");
}

void OwnerTools::PopupMenu1Popup()
{
    globals().TransferToOwnerId = dm_.BESITZER_TT->fieldByName(kIDBesitzer).asString();
    nachCaption_ = QStringLiteral("Flurstücke nach ") + currentOwnerText();
}

void OwnerTools::Flurstckevon1Click()
{
    globals().TransferFromOwnerId = dm_.BESITZER_TT->fieldByName(kIDBesitzer).asString();
    vonCaption_ = QStringLiteral("Flurstücke von ") + currentOwnerText();
}

int OwnerTools::Flurstckenach1Click()
{
    Globals& g = globals();
    db::Table& owners = *dm_.BESITZER_TT;
    // Without a source every link without an owner would be moved.
    if (g.TransferFromOwnerId.isEmpty()) {
        ui::dialogs().message(QStringLiteral(
            "Bitte wählen Sie zuerst mit \"Flurstücke von ...\" den Eigentümer, dessen Flurstücke übertragen werden sollen !"));
        return -1;
    }
    if (g.TransferToOwnerId == g.TransferFromOwnerId) {
        ui::dialogs().message(QStringLiteral("Bitte wählen sie verschiedene Besitzer !"));
        return -1;
    }
    const QString to = owners.fieldByName(kIDBesitzer).asString();
    if (to.isEmpty())
        return -1;
    g.TransferToOwnerId = to;
    nachCaption_ = QStringLiteral("Flurstücke nach ") + currentOwnerText() + QStringLiteral(" übertragen");
    if (!ui::dialogs().questionNo(vonCaption_ + QStringLiteral(" wirklich nach ") + nachCaption_
                                + QStringLiteral(" übertragen ?")))
        return -1;
    // For example, the source is 42 and the popup ran on 7, but the current row is 42 by now:
    // nothing is moved and no message is shown.
    if (g.TransferToOwnerId == g.TransferFromOwnerId)
        return -1;

    int moved = 0;
    {
        // The wait cursor covers only the move. If moveLinks throws, the source and captions stay
        // set.
        ui::Hourglass wait;
        moved = moveLinks(g.TransferFromOwnerId, g.TransferToOwnerId);
    }
    g.TransferFromOwnerId.clear();
    resetCaptions();
    return moved;
}

// pick must set TakeOverFlag to "J" and SelectedOwnerId. Resetting the flag to "N" first keeps an
// earlier pick from counting. The result is replace's.
bool OwnerTools::LMDSpeedButton10Click(const std::function<void()>& pick,
                                       const std::function<bool(const QString& owner)>& replace)
{
    db::Table& parcels = *dm_.FLUR_TT;
    if (!parcels.isActive() || parcels.isEmpty())
        return false;
    parcels.checkBrowseMode();
    Globals& g = globals();
    g.TakeOverFlag = QStringLiteral("N");
    pick();
    if (g.TakeOverFlag != QLatin1String("J") || g.SelectedOwnerId.isEmpty())
        return false;
    return replace(g.SelectedOwnerId);
}

// Each pass either deletes the first link of FROM or gives it to TO, so it leaves FROM's range of
// the IDBESITZER index. The next findKey then finds the next link, and the loop ends once none is
// left. Deleted links count as moved.
int OwnerTools::moveLinks(const QString& from, const QString& to)
{
    db::Table& links = *dm_.BesitzerAenderung_tt; // index IDBESITZER
    db::Table& parcels = *dm_.FlurSuch_tt;        // index IDFLUR
    db::Table& ownersByKey = *dm_.BesitzerSuch_tt;
    openIfClosed(links);
    openIfClosed(parcels);
    openIfClosed(ownersByKey);
    links.refresh();
    parcels.refresh();
    ownersByKey.setIndexName(QStringLiteral("IDBESITZER"));

    // Inactive datasets are skipped, so closed ones are not opened.
    auto refreshShared = [this] {
        for (db::Dataset* ds : {static_cast<db::Dataset*>(dm_.FLURBESITZER_TT), static_cast<db::Dataset*>(dm_.FLUR_TT),
                                static_cast<db::Dataset*>(dm_.BESITZER_TT), static_cast<db::Dataset*>(dm_.BesitzerFlur_tt),
                                static_cast<db::Dataset*>(dm_.FlurEigentuemer_tt)})
            if (ds->isActive())
                ds->refresh();
    };

    int moved = 0;
    try {
        db::Transaction tx(dm_.connection());
        // The target's links by parcel, so that a parcel linked to both keeps one link.
        QHash<QString, qint64> targetLinks;
        // TO's links are consecutive rows in the index, read until the owner key changes.
        if (links.findKey(to))
            for (; !links.eof() && links.fieldByName(kIDBesitzer).asString() == to; links.next())
                targetLinks.insert(links.fieldByName(kIDFlur).asString(), links.bookmark());

        bool gaveMaster = false;
        while (links.findKey(from)) {
            const QString parcel = links.fieldByName(kIDFlur).asString();
            const bool master = links.fieldByName(kMaster).asBoolean();
            const qint64 link = links.bookmark();
            const auto same = targetLinks.constFind(parcel);
            // Suppose FROM holds the master link of P1 and TO also holds a link to P1. FROM's link
            // is deleted and TO's link becomes the master. Reassigned links enter the map, so a
            // second FROM link to the same parcel is then deleted.
            if (same != targetLinks.constEnd()) {
                links.remove();
                if (master && links.gotoBookmark(*same) && !links.fieldByName(kMaster).asBoolean()) {
                    links.edit();
                    links.fieldByName(kMaster).setAsBoolean(true);
                    links.post();
                }
            } else {
                links.edit();
                links.fieldByName(kIDBesitzer).setAsString(to);
                links.post();
                targetLinks.insert(parcel, link);
            }
            // Only the master link names the parcel's owner, whom the payout pays.
            if (master) {
                gaveMaster = true;
                if (parcels.findKey(parcel)) {
                    parcels.edit();
                    parcels.fieldByName(kIDBesitzer).setAsString(to);
                    parcels.post();
                }
            }
            ++moved;
        }
        // The mark is written once, and only when a master link moved.
        if (gaveMaster && ownersByKey.findKey(to) && !ownersByKey.fieldByName(kMaster).asBoolean()) {
            ownersByKey.edit();
            ownersByKey.fieldByName(kMaster).setAsBoolean(true);
            ownersByKey.post();
        }
        tx.commit();
    } catch (...) {
        // Rolled back: no cursor may keep a row of the undone work.
        for (db::Dataset* ds : {static_cast<db::Dataset*>(&links), static_cast<db::Dataset*>(&parcels),
                                static_cast<db::Dataset*>(&ownersByKey)})
            if (ds->isEditing())
                ds->cancel();
        // links and parcels are closed so they hold no rolled-back rows; ownersByKey stays open.
        links.close();
        parcels.close();
        refreshShared();
        throw;
    }
    links.close();
    parcels.close();
    refreshShared();
    // The owner-parcel list is marked stale only when at least one link moved.
    if (moved > 0)
        globals().OwnerParcelListStale = QStringLiteral("J");
    return moved;
}

} // namespace records
