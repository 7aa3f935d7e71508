#include "records/ownerlinks.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/dialogs.h"

#include <algorithm>
#include <set>

namespace records {

namespace {

const QString kIDFlur = QStringLiteral("IDFlur");
const QString kIDBesitzer = QStringLiteral("IDBesitzer");
const QString kMaster = QStringLiteral("Master");

const QString kAlreadyLinked = QStringLiteral("Dieser Eigentümer ist dem Flurstück bereits zugeordnet !");
const QString kUnknownOwner = QStringLiteral("Eigentümer nicht gefunden !");
const QString kNoLink = QStringLiteral("Keine Eigentümerzuordnung ausgewählt bzw. vorhanden !");

qsizetype indexOf(const std::vector<OwnerLinks::Link>& ls, qint64 rowid)
{
    for (size_t i = 0; i < ls.size(); ++i)
        if (ls[i].rowid == rowid)
            return qsizetype(i);
    return -1;
}

QStringList column(db::Connection& c, const QString& sql)
{
    QStringList out;
    db::Statement st(c, sql);
    while (st.step())
        out << st.text(0);
    return out;
}

} // namespace

// What a command writes: the links' new owners and flags, deletions, at most one new link,
// and the parcel's owner key.
struct OwnerLinks::Plan {
    QString parcel;                  // the current parcel's key
    std::vector<Link> before;        // the parcel's links as read
    std::vector<Link> after;         // the same links (minus deletions) as they are to be
    std::vector<qint64> deletes;
    bool insert = false;
    Link inserted;
    bool setParcelOwner = false;
    QString parcelOwner;
    QStringList markOwners;          // marked with Besitzer.Master when they hold a master link
    qint64 current = -1;             // link current afterwards; -2: the inserted one

    // Every link but ROWID loses its master flag; ROWID (when not -1) gets it.
    void onlyMaster(qint64 rowid)
    {
        for (Link& l : after)
            l.master = l.rowid == rowid;
    }
};

OwnerLinks::OwnerLinks(DataModule& dm) : dm_(dm) {}

OwnerLinks::~OwnerLinks() = default;

std::vector<OwnerLinks::Link> OwnerLinks::links(const QString& idFlur) const
{
    std::vector<Link> out;
    // The order of the owner grid: the key, then the order of storing.
    db::Statement& st = dm_.connection().prepare(
        QStringLiteral("SELECT rowid, IDBesitzer, Master FROM FlurBesitzer WHERE IDFlur = ? ORDER BY IDFlur, rowid"));
    st.reset();
    st.bindText(1, idFlur);
    while (st.step())
        out.push_back({st.int64(0), st.text(1), st.fieldValue(2, db::FieldType::Boolean).toBool()});
    st.reset();
    return out;
}

bool OwnerLinks::parcelKey(QString* key) const
{
    db::Table& flur = *dm_.FLUR_TT;
    if (!flur.isActive() || (!flur.isEditing() && flur.isEmpty()))
        return false;
    *key = flur.fieldByName(kIDFlur).asString();
    return !key->isEmpty();
}

bool OwnerLinks::ownerKnown(const QString& owner) const
{
    db::Statement& st = dm_.connection().prepare(QStringLiteral("SELECT 1 FROM Besitzer WHERE IDBesitzer = ? LIMIT 1"));
    st.reset();
    st.bindText(1, owner);
    const bool found = st.step();
    st.reset();
    if (!found)
        ui::dialogs().info(kUnknownOwner);
    return found;
}

bool OwnerLinks::refuseLinked(const std::vector<Link>& ls, const QString& owner, qint64 except)
{
    for (const Link& l : ls) {
        if (l.rowid != except && l.owner == owner) {
            ui::dialogs().info(kAlreadyLinked);
            return true;
        }
    }
    return false;
}

void OwnerLinks::apply(const Plan& plan)
{
    db::Connection& conn = dm_.connection();
    db::Table& flur = *dm_.FLUR_TT;
    if (!cursor_) {
        cursor_ = std::make_unique<db::Table>(&conn, QStringLiteral("FlurBesitzer"));
        cursor_->setIndexFieldNames(QStringLiteral("IDFLUR"));
    }
    if (!cursor_->isActive())
        cursor_->open();
    const QString oldParcelOwner = flur.fieldByName(kIDBesitzer).asString();
    qint64 insertedRow = -1;
    rows_ = 0;
    ownersMarked_ = false;
    try {
        db::Transaction t(conn);
        for (qint64 r : plan.deletes) {
            if (cursor_->gotoBookmark(r)) {
                cursor_->remove();
                ++rows_;
            }
        }
        for (const Link& want : plan.after) {
            const qsizetype i = indexOf(plan.before, want.rowid);
            if (i < 0)
                continue;
            const Link& was = plan.before[size_t(i)];
            if (was.owner == want.owner && was.master == want.master)
                continue;
            if (!cursor_->gotoBookmark(want.rowid))
                throw db::Error(db::ErrorCode::General, QStringLiteral("Die Eigentümerzuordnung wurde inzwischen gelöscht."));
            cursor_->edit();
            if (was.owner != want.owner)
                cursor_->fieldByName(kIDBesitzer).setAsString(want.owner);
            cursor_->fieldByName(kMaster).setAsBoolean(want.master);
            cursor_->post();
            ++rows_;
        }
        if (plan.insert) {
            cursor_->append();
            cursor_->fieldByName(kIDFlur).setAsString(plan.parcel);
            cursor_->fieldByName(kIDBesitzer).setAsString(plan.inserted.owner);
            cursor_->fieldByName(kMaster).setAsBoolean(plan.inserted.master);
            cursor_->post();
            insertedRow = cursor_->bookmark();
            ++rows_;
        }
        // The parcel goes to disk with its links, together with what the user typed into it.
        const bool ownerChanges = plan.setParcelOwner && plan.parcelOwner != oldParcelOwner;
        if (ownerChanges || flur.isEditing()) {
            if (!flur.isEditing())
                flur.edit();
            if (plan.setParcelOwner)
                flur.fieldByName(kIDBesitzer).setAsString(plan.parcelOwner);
            flur.post();
            ++rows_;
        }
        if (!plan.markOwners.isEmpty()) {
            db::Statement& holds = conn.prepare(
                QStringLiteral("SELECT 1 FROM FlurBesitzer WHERE IDBesitzer = ? AND Master = 1 LIMIT 1"));
            db::Table& owners = *dm_.BesitzerSuch_tt;
            if (!owners.isActive())
                owners.open();
            owners.setIndexName(kIDBesitzer);
            for (const QString& o : plan.markOwners) {
                holds.reset();
                holds.bindText(1, o);
                const bool master = holds.step();
                holds.reset();
                if (!master || !owners.findKey(o) || owners.fieldByName(kMaster).asBoolean())
                    continue;
                owners.edit();
                owners.fieldByName(kMaster).setAsBoolean(true);
                owners.post();
                ++rows_;
                ownersMarked_ = true;
            }
        }
        t.commit();
    } catch (...) {
        // Nothing of the command stays: the rows are rolled back, the cursors let go of
        // what they held, and the parcel keeps the owner it had.
        rows_ = 0;
        try {
            cursor_->cancel();
            if (dm_.BesitzerSuch_tt->isEditing())
                dm_.BesitzerSuch_tt->cancel();
            if (flur.isEditing() && plan.setParcelOwner)
                flur.fieldByName(kIDBesitzer).setAsString(oldParcelOwner);
            cursor_->refresh();
        } catch (...) {
        }
        afterChange();
        throw;
    }
    current_ = plan.current == -2 ? insertedRow : plan.current;
    afterChange();
}

// The card's grid and the owner grid show what is stored now.
void OwnerLinks::afterChange()
{
    if (rows_ > 0)
        globals().OwnerParcelListStale = QStringLiteral("J");
    db::Table& grid = *dm_.FlurEigentuemer_tt;
    if (grid.isActive() && !grid.isEditing()) {
        grid.refresh();
        if (current_ >= 0)
            grid.gotoBookmark(current_);
    }
    // The owner grid's current row shows the new mark.
    db::Table& owners = *dm_.BESITZER_TT;
    if (ownersMarked_ && owners.isActive() && !owners.isEditing() && !owners.isEmpty())
        owners.refresh();
}

// Every command starts here: nothing written yet, and the current parcel's key and links as
// stored now. False without a current parcel.
bool OwnerLinks::begin(Plan* plan)
{
    rows_ = 0;
    current_ = -1;
    if (!parcelKey(&plan->parcel))
        return false;
    plan->before = plan->after = links(plan->parcel);
    return true;
}

// A command on LINK of the current parcel: its place among the parcel's links; -1 without a
// current parcel (the plan's parcel stays empty) or when the parcel has no such link.
qsizetype OwnerLinks::beginAt(qint64 link, Plan* plan)
{
    return begin(plan) ? indexOf(plan->before, link) : -1;
}

// Adding OWNER to the current parcel: OWNER must exist and must not be linked to it yet.
bool OwnerLinks::beginLinking(const QString& owner, Plan* plan)
{
    return begin(plan) && !owner.isEmpty() && ownerKnown(owner) && !refuseLinked(plan->before, owner);
}

bool OwnerLinks::add(const QString& owner)
{
    Plan plan;
    if (!beginLinking(owner, &plan))
        return false;
    plan.insert = true;
    plan.inserted = {-1, owner, plan.before.empty()};
    if (plan.inserted.master) {
        plan.setParcelOwner = true;
        plan.parcelOwner = owner;
    }
    plan.markOwners << owner;
    plan.current = -2;
    apply(plan);
    return true;
}

bool OwnerLinks::remove(qint64 link)
{
    Plan plan;
    const qsizetype i = beginAt(link, &plan);
    if (i < 0) {
        if (!plan.parcel.isEmpty()) // a current parcel without that link
            ui::dialogs().message(kNoLink);
        return false;
    }
    if (!ui::dialogs().questionNo(QStringLiteral("Eigentümerzuordnung löschen ?")))
        return false;
    const bool wasMaster = plan.before[size_t(i)].master;
    plan.after = plan.before;
    plan.after.erase(plan.after.begin() + i);
    plan.deletes = {link};
    // The link after the deleted one, or the one before it when it was the last.
    if (!plan.after.empty())
        plan.current = plan.after[size_t(std::min(i, qsizetype(plan.after.size()) - 1))].rowid;
    if (wasMaster) {
        plan.setParcelOwner = true;
        if (plan.current >= 0) {
            plan.onlyMaster(plan.current);
            plan.parcelOwner = plan.after[size_t(indexOf(plan.after, plan.current))].owner;
            plan.markOwners << plan.parcelOwner;
        }
    }
    apply(plan);
    return true;
}

bool OwnerLinks::doubleClick(qint64 link)
{
    Plan plan;
    const qsizetype i = beginAt(link, &plan);
    if (i < 0)
        return false;
    return plan.before[size_t(i)].master ? removeMaster() : makeMaster(link);
}

bool OwnerLinks::makeMaster(qint64 link)
{
    Plan plan;
    const qsizetype i = beginAt(link, &plan);
    if (i < 0)
        return false;
    plan.onlyMaster(link);
    plan.setParcelOwner = true;
    plan.parcelOwner = plan.before[size_t(i)].owner;
    plan.markOwners << plan.parcelOwner;
    plan.current = link;
    apply(plan);
    return true;
}

bool OwnerLinks::removeMaster()
{
    Plan plan;
    if (!begin(&plan))
        return false;
    const auto master = std::find_if(plan.before.begin(), plan.before.end(), [](const Link& l) { return l.master; });
    if (master == plan.before.end())
        return false;
    ui::dialogs().info(QStringLiteral("Eigentümer bereits als Master definiert !"));
    if (!ui::dialogs().questionNo(QStringLiteral(
            "Achten Sie darauf, dass min. 1 Eigentümer als MASTER geführt wird ! Master trotzdem entfernen ?")))
        return false;
    plan.onlyMaster(-1);
    plan.setParcelOwner = true;
    plan.current = master->rowid;
    apply(plan);
    ui::dialogs().message(QStringLiteral("Bitte wählen Sie jetzt einen neuen MASTER !"));
    return true;
}

bool OwnerLinks::replaceOwner(const QString& owner)
{
    Plan plan;
    if (!beginLinking(owner, &plan))
        return false;
    if (plan.after.empty()) {
        plan.insert = true;
        plan.inserted = {-1, owner, true};
        plan.current = -2;
    } else {
        auto target = std::find_if(plan.after.begin(), plan.after.end(), [](const Link& l) { return l.master; });
        if (target == plan.after.end())
            target = plan.after.begin();
        target->owner = owner;
        plan.current = target->rowid;
        plan.onlyMaster(plan.current);
    }
    plan.setParcelOwner = true;
    plan.parcelOwner = owner;
    plan.markOwners << owner;
    apply(plan);
    return true;
}

bool OwnerLinks::changeOwner(qint64 link, const QString& owner)
{
    Plan plan;
    const qsizetype i = beginAt(link, &plan);
    if (i < 0 || owner.isEmpty() || plan.before[size_t(i)].owner == owner)
        return false;
    if (refuseLinked(plan.before, owner, link) || !ownerKnown(owner))
        return false;
    Link& l = plan.after[size_t(i)];
    l.owner = owner;
    if (l.master) {
        plan.setParcelOwner = true;
        plan.parcelOwner = owner;
        plan.markOwners << owner;
    }
    plan.current = link;
    apply(plan);
    return true;
}

OwnerLinks::Report OwnerLinks::check(db::Connection& conn)
{
    Report r;
    r.manyMasters = column(conn, QStringLiteral(
        "SELECT IDFlur FROM FlurBesitzer WHERE Master = 1 GROUP BY IDFlur HAVING COUNT(*) > 1 ORDER BY IDFlur"));
    // With master links the parcel names one of their owners, without any it names nobody.
    r.wrongOwner = column(conn, QStringLiteral(
        "SELECT f.IDFlur FROM Flur f WHERE CASE WHEN EXISTS (SELECT 1 FROM FlurBesitzer l "
        "WHERE l.IDFlur = f.IDFlur AND l.Master = 1) THEN f.IDBesitzer NOT IN (SELECT l.IDBesitzer "
        "FROM FlurBesitzer l WHERE l.IDFlur = f.IDFlur AND l.Master = 1) ELSE f.IDBesitzer <> '' END "
        "ORDER BY f.IDFlur"));
    r.duplicates = column(conn, QStringLiteral(
        "SELECT IDFlur || '/' || IDBesitzer FROM FlurBesitzer GROUP BY IDFlur, IDBesitzer "
        "HAVING COUNT(*) > 1 ORDER BY IDFlur, IDBesitzer"));
    r.unmarkedMasters = column(conn, QStringLiteral(
        "SELECT DISTINCT b.IDBesitzer FROM Besitzer b JOIN FlurBesitzer l ON l.IDBesitzer = b.IDBesitzer "
        "WHERE l.Master = 1 AND COALESCE(b.Master, 0) = 0 ORDER BY b.IDBesitzer"));
    return r;
}

} // namespace records
