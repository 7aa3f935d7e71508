#pragma once
// The tools of the owner page that work on the shared owner table: the letter tabs and the
// master filter (one shared filter of BESITZER_TT), and the transfer of all parcel links of
// one owner to another. No widgets: the main window's page and the headless driver use it.
#include <QString>
#include <QStringList>
#include <functional>

namespace records {

class DataModule;

// The letter tabs above the owner grid, in order; the first shows all owners.
QStringList ownerLetterTabs();
// The filter text of a tab; empty for "Alle Eigentümer" (filter off) and unknown tabs.
QString ownerLetterFilter(const QString& tab);

class OwnerTools {
public:
    explicit OwnerTools(DataModule& dm);

    // A letter tab was chosen: its filter on BESITZER_TT, or no filter for all owners.
    // False for a tab that does not exist (nothing changes).
    bool cxPageControl2Change(const QString& tab);
    // "nur Master-Flurstücke anzeigen": master owners and, in their parcel lists, master
    // links only. Off leaves the owner grid unfiltered, whatever letter tab was chosen.
    void cxCheckBox3Click(bool on);

    // The popup of the owner grid opens: its target is the current owner.
    void PopupMenu1Popup();
    // "Flurstücke von ...": the current owner is the source.
    void Flurstckevon1Click();
    // "Flurstücke nach ...": after the question, every link of the source goes to the current
    // owner in one transaction. Only a master link gives its parcel (Flur.IDBesitzer) to the
    // target; a parcel the target is linked to already keeps one link, master if either was.
    // Returns the links moved, or -1 when refused or answered No (nothing changed).
    int Flurstckenach1Click();

    // "Eigentümerwechsel" of the parcel page: PICK shows the owner picker modal; when an owner
    // was chosen, REPLACE gives the current parcel to him (the parcel's master link). False
    // when nothing changed.
    bool LMDSpeedButton10Click(const std::function<void()>& pick,
                               const std::function<bool(const QString& owner)>& replace);

    // Captions of the two popup items.
    QString vonCaption() const { return vonCaption_; }
    QString nachCaption() const { return nachCaption_; }

private:
    int moveLinks(const QString& from, const QString& to);
    QString currentOwnerText() const;
    void resetCaptions();

    DataModule& dm_;
    QString vonCaption_;
    QString nachCaption_;
};

} // namespace records
