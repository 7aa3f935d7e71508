#pragma once
// The owner links of a parcel and its master owner. A parcel has at most one master link;
// Flur.IDBesitzer names that link's owner (empty without one), and Besitzer.Master marks
// every owner who holds a master link. Each command writes the links, the parcel and the
// owner's mark in one transaction, so that the three never disagree on disk.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace db {
class Connection;
class Table;
} // namespace db

namespace records {

class DataModule;

class OwnerLinks {
public:
    explicit OwnerLinks(DataModule& dm);
    ~OwnerLinks();

    struct Link {
        qint64 rowid = -1;   // bookmark of the link in FlurBesitzer
        QString owner;
        bool master = false;
    };
    // The links of parcel IDFLUR in the order of the parcel's owner grid.
    std::vector<Link> links(const QString& idFlur) const;

    // The commands work on the current parcel of FLUR_TT and post it; each returns false
    // when it was refused or not confirmed (nothing written then).

    // Links OWNER to the parcel; the parcel's first link becomes its master.
    bool add(const QString& owner);
    // Deletes link LINK after the question; when it was the master, the link after it (or
    // the one before, for the last) becomes the master.
    bool remove(qint64 link);
    // Double click on LINK: makes it the only master, or, on the master, offers to remove
    // the master.
    bool doubleClick(qint64 link);
    bool makeMaster(qint64 link);
    bool removeMaster();
    // Gives the parcel to OWNER: the master link (else the first, made master) gets the new
    // owner; a parcel without links gets a master link to OWNER.
    bool replaceOwner(const QString& owner);
    // The owner of LINK changed to OWNER (the card's owner grid).
    bool changeOwner(qint64 link, const QString& owner);

    // Rows written by the last command (links, parcel, owner).
    int rowsChanged() const { return rows_; }
    // The link that should be current in the card's grid after the last command, or -1.
    qint64 currentLink() const { return current_; }

    // Where the stored data break the rule: parcels with more than one master link,
    // parcels whose IDBesitzer differs from their master link's owner, owners linked twice
    // to one parcel, owners of master links without Besitzer.Master.
    struct Report {
        QStringList manyMasters;      // IDFlur
        QStringList wrongOwner;       // IDFlur
        QStringList duplicates;       // "IDFlur/IDBesitzer"
        QStringList unmarkedMasters;  // IDBesitzer
        bool clean() const
        {
            return manyMasters.isEmpty() && wrongOwner.isEmpty() && duplicates.isEmpty() && unmarkedMasters.isEmpty();
        }
    };
    static Report check(db::Connection& conn);

private:
    struct Plan;
    bool begin(Plan* plan);
    qsizetype beginAt(qint64 link, Plan* plan);
    bool beginLinking(const QString& owner, Plan* plan);
    bool parcelKey(QString* key) const;
    bool ownerKnown(const QString& owner) const;
    bool refuseLinked(const std::vector<Link>& ls, const QString& owner, qint64 except = -1);
    void apply(const Plan& plan);
    void afterChange();

    DataModule& dm_;
    std::unique_ptr<db::Table> cursor_;
    int rows_ = 0;
    bool ownersMarked_ = false;
    qint64 current_ = -1;
};

} // namespace records
