// The lease computation: prices, leases and payouts of the parcels, the totals of the
// cooperatives, the special payments, and the owner links' cooperative.
#include "payout/lease.h"
#include "ui/hourglass.h"

#include "payout/rounding.h"
#include "records/datamodule.h"
#include "records/globals.h"

#include <QApplication>
#include <QHash>
#include <QSet>
#include <QVariant>


#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace payout {

namespace {

std::function<void()>& allOwnersTabHook()
{
    static std::function<void()> hook;
    return hook;
}

using ui::Hourglass;

// Clean-up after a failed step must not hide the error that ended the run.
template <typename F>
void quietly(F&& f)
{
    try {
        f();
    } catch (...) {
    }
}

void cancelPending(db::Dataset* ds)
{
    if (ds && ds->isEditing())
        quietly([ds] { ds->cancel(); });
}

void useIndex(db::Table& t, const QString& name)
{
    if (t.indexName().compare(name, Qt::CaseInsensitive) != 0)
        t.setIndexName(name);
}

[[noreturn]] void areaOverflow(const QString& coop)
{
    throw db::Error(db::ErrorCode::BadValue,
                    QString::fromUtf8("Die Flächensumme der Jagdgenossenschaft „%1“ ist zu groß.").arg(coop));
}

// Stored values read the way the table engine's fields read them: empty numbers are 0,
// money stored as a float is rounded to ten-thousandths, logicals may be stored as text.
QString textAt(const db::Statement& st, int c)
{
    return st.text(c);
}

double floatAt(const db::Statement& st, int c)
{
    return st.fieldValue(c, db::FieldType::Float).toDouble();
}

db::Money moneyAt(const db::Statement& st, int c)
{
    return db::Money::fromRaw(st.fieldValue(c, db::FieldType::Money).toLongLong());
}

bool boolAt(const db::Statement& st, int c)
{
    return st.fieldValue(c, db::FieldType::Boolean).toBool();
}

// Names the parcel whose stored values give a lease or payout beyond every amount.
[[noreturn]] void parcelFailed(db::Connection& conn, qint64 rowid, double area, db::Money priceHa, db::Money storedLease,
                               double rate, const db::Error& e)
{
    const QString flur = QStringLiteral("Flur");
    auto number = [](double v) { return QString::number(v, 'g', 15); };
    throw db::Error(db::ErrorCode::BadValue,
                    QString::fromUtf8("In der Tabelle „Flur“, Datensatz mit %1 %2, ergeben die Werte FlurGroesse „%3“, PreisHA „%4“, "
                                      "PreisGesamt „%5“ und der Verwaltungssatz „%6“ keinen Betrag (%7). Bitte die Werte berichtigen.")
                        .arg(conn.keyColumn(flur), conn.keyOfRow(flur, rowid), number(area), number(moneyToFloat(priceHa)),
                             number(moneyToFloat(storedLease)), number(rate), e.message()));
}

// Running totals of one cooperative.
struct Totals {
    int32_t total = 0;
    int32_t entitled = 0;
    int32_t huntable = 0;
    db::Money lease;
    db::Money payout;
};

void addArea(int32_t& sum, int32_t area, const QString& coop)
{
    if (__builtin_add_overflow(sum, area, &sum))
        areaOverflow(coop);
}

// The parcels as the run holds them: read once, in stored order, and written back where
// the run changed them. A cursor would read every column of every row, twice.
class ParcelStore {
public:
    struct Row {
        qint64 rowid;
        QString coop;
        QByteArray coopKey; // UTF-8, for the byte order of the cooperative index
        QString owner;
        double area;
        QString cls;
        bool entitled;
        bool huntable;
        db::Money priceHa, lease, payout, special;
        // Empty money columns stay empty unless the run sets them; set to 0 they are written.
        bool nullPriceHa, nullLease, nullPayout, nullSpecial;
        bool dirty = false;
    };

    void read(db::Connection& conn)
    {
        {
            db::Statement count(conn, QStringLiteral("SELECT count(*) FROM \"Flur\""));
            if (count.step())
                rows_.reserve(size_t(count.int64(0)));
        }
        db::Statement st(conn, QStringLiteral(
            "SELECT rowid, \"IDJagd\", \"IDBesitzer\", \"FlurGroesse\", \"Preis\", \"Pachtberechtigt\", \"Jagdbar\", "
            "\"PreisHA\", \"PreisGesamt\", \"PachtZahlung\", \"Sonderzahlung\" FROM \"Flur\" ORDER BY rowid"));
        while (st.step()) {
            const QString coop = textAt(st, 1);
            rows_.push_back({st.int64(0), coop, coop.toUtf8(), textAt(st, 2), floatAt(st, 3), textAt(st, 4),
                             boolAt(st, 5), boolAt(st, 6), moneyAt(st, 7), moneyAt(st, 8), moneyAt(st, 9),
                             moneyAt(st, 10), st.isNull(7), st.isNull(8), st.isNull(9), st.isNull(10)});
            // The area counts in whole square metres: one that none holds is named before
            // anything is written.
            int whole = 0;
            if (!db::intFromFloat(rows_.back().area, &whole))
                throw db::Error(db::ErrorCode::BadValue,
                                db::storedValueMessage(QStringLiteral("Flur"), QStringLiteral("FlurGroesse"), conn.keyColumn(QStringLiteral("Flur")),
                                                       conn.keyOfRow(QStringLiteral("Flur"), st.int64(0)),
                                                       QString::number(rows_.back().area, 'g', 15), db::FieldType::Integer));
        }
        // The order of the cooperative index: key, then row.
        order_.resize(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i)
            order_[i] = i;
        std::stable_sort(order_.begin(), order_.end(),
                         [this](size_t a, size_t b) { return rows_[a].coopKey < rows_[b].coopKey; });
    }

    size_t size() const { return rows_.size(); }
    // The I-th parcel in cooperative order.
    Row& inOrder(size_t i) { return rows_[order_[i]]; }

    // The parcels of cooperative KEY in cooperative order: [first, last).
    std::pair<size_t, size_t> range(const QString& key) const
    {
        const QByteArray k = key.toUtf8();
        auto less = [this](size_t r, const QByteArray& v) { return rows_[r].coopKey < v; };
        auto greater = [this](const QByteArray& v, size_t r) { return v < rows_[r].coopKey; };
        const auto lo = std::lower_bound(order_.begin(), order_.end(), k, less);
        const auto hi = std::upper_bound(lo, order_.end(), k, greater);
        return {size_t(lo - order_.begin()), size_t(hi - order_.begin())};
    }

    static void set(Row& r, db::Money& column, bool& isNull, db::Money value)
    {
        if (column == value && !isNull)
            return;
        column = value;
        isNull = false;
        r.dirty = true;
    }
    static void setPriceHa(Row& r, db::Money v) { set(r, r.priceHa, r.nullPriceHa, v); }
    static void setLease(Row& r, db::Money v) { set(r, r.lease, r.nullLease, v); }
    static void setPayout(Row& r, db::Money v) { set(r, r.payout, r.nullPayout, v); }
    static void setSpecial(Row& r, db::Money v) { set(r, r.special, r.nullSpecial, v); }

    // Writes the changed parcels, in stored order.
    void flush(db::Connection& conn)
    {
        db::Statement write(conn, QStringLiteral(
            "UPDATE \"Flur\" SET \"PreisHA\" = ?1, \"PreisGesamt\" = ?2, \"PachtZahlung\" = ?3, "
            "\"Sonderzahlung\" = ?4 WHERE rowid = ?5"));
        for (Row& r : rows_) {
            if (!r.dirty)
                continue;
            write.reset();
            const std::pair<db::Money, bool> values[] = {
                {r.priceHa, r.nullPriceHa}, {r.lease, r.nullLease}, {r.payout, r.nullPayout}, {r.special, r.nullSpecial}};
            for (int c = 0; c < 4; ++c) {
                if (values[c].second)
                    write.bindNull(c + 1);
                else
                    write.bindInt64(c + 1, values[c].first.raw);
            }
            write.bindInt64(5, r.rowid);
            write.run();
            r.dirty = false;
        }
    }

private:
    std::vector<Row> rows_;
    std::vector<size_t> order_;
};

// The owners who take no lease, from one read of the owner table.
struct NoLeaseOwners {
    // Keys whose owner, as a key search on the owner index finds it (the first row of the
    // key), takes no lease.
    QSet<QString> byKey;
    // Every owner row that takes no lease, in the order of the owner key, then of the row.
    QStringList inKeyOrder;

    static NoLeaseOwners read(db::Connection& conn)
    {
        NoLeaseOwners out;
        QHash<QString, bool> first;
        std::vector<QByteArray> keys;
        db::Statement st(conn, QStringLiteral("SELECT \"IDBesitzer\", \"Keinepacht\" FROM \"Besitzer\" ORDER BY rowid"));
        while (st.step()) {
            const QString key = textAt(st, 0);
            const bool noLease = boolAt(st, 1);
            if (!first.contains(key))
                first.insert(key, noLease);
            if (noLease)
                keys.push_back(key.toUtf8());
        }
        for (auto it = first.cbegin(); it != first.cend(); ++it)
            if (it.value())
                out.byKey.insert(it.key());
        std::stable_sort(keys.begin(), keys.end());
        for (const QByteArray& k : keys)
            out.inKeyOrder << QString::fromUtf8(k);
        return out;
    }
};

// The closing step: payouts of no-lease owners' master parcels, the links' cooperative.
class PayoutPreparation {
public:
    // OWNERS: the owners as the caller has just read them, or null to read them here.
    PayoutPreparation(records::DataModule& dm, const NoLeaseOwners* owners) : dm_(dm), owners_(owners) {}
    void execute();

private:
    void zeroNoLeaseOwners();
    void copyCooperativeToLinks();
    void recover();

    records::DataModule& dm_;
    const NoLeaseOwners* owners_;
};

// One run of the computation over the datasets of the data module.
class LeaseRun {
public:
    explicit LeaseRun(records::DataModule& dm) : dm_(dm) {}

    void execute();

private:
    void resetCooperatives();
    void computeParcels();
    void spreadSpecialPayments();
    void writeParcels();
    void restore();
    bool standOnCooperative(const QString& key);
    void writeTotals(const QString& key, const Totals& t);
    void recover();

    records::DataModule& dm_;
    ParcelStore parcels_;
    NoLeaseOwners owners_;
    // The cooperative this run's own search put the second cursor on.
    std::optional<QString> stoodOn_;
};

void LeaseRun::execute()
{
    records::globals().RecalcNeeded = QStringLiteral("N");

    db::Table& jagd = *dm_.JAGD_TT;
    dm_.BesitzerSuch_tt->open();
    dm_.BesitzerSuch_tt->setIndexName(QStringLiteral("IDBesitzer"));
    dm_.JagdSuch_tt->open();
    Hourglass hourglass;
    const QString current = jagd.fieldByName(QStringLiteral("IDJagd")).asString();
    dm_.FLUR_DS->detach();
    dm_.JAGD_DS->detach();

    // Many small posts: one transaction. A failure leaves every table as it was before the
    // run: half a run would leave totals reset and payouts of the wrong lease.
    try {
        db::Transaction tx(dm_.connection());
        resetCooperatives();
        computeParcels();
        spreadSpecialPayments();
        writeParcels();
        restore();
        jagd.findKey(current);
        // The closing step, with the owners read above (they are not written in between).
        PayoutPreparation(dm_, &owners_).execute();
        tx.commit();
    } catch (...) {
        recover();
        quietly([&] { jagd.findKey(current); });
        throw;
    }
}

void LeaseRun::resetCooperatives()
{
    db::Table& jagd = *dm_.JAGD_TT;
    jagd.setIndexName(QStringLiteral("JagdNR"));
    db::Field& gesamt = jagd[QStringLiteral("Gesamtflaeche")];
    db::Field& pacht = jagd[QStringLiteral("Pachtflaeche")];
    db::Field& jagdbar = jagd[QStringLiteral("Jagdflaeche")];
    db::Field& pachtgesamt = jagd[QStringLiteral("Pachtgesamt")];
    db::Field& zahlgesamt = jagd[QStringLiteral("Zahlgesamt")];
    for (jagd.first(); !jagd.eof(); jagd.next()) {
        jagd.edit();
        gesamt.setAsInteger(0);
        pacht.setAsInteger(0);
        jagdbar.setAsInteger(0);
        pachtgesamt.setAsMoney({});
        zahlgesamt.setAsMoney({});
    }
}

// Puts the second cursor on the cooperative KEY; false when there is none (empty key or no
// such cooperative), in which case the cursor's record must not be used.
bool LeaseRun::standOnCooperative(const QString& key)
{
    if (key.isEmpty())
        return false;
    // Only a row this run searched is used without a search: the cursor may stand on the
    // cooperative already from a lookup before the run, read before the cooperative's change.
    if (stoodOn_ && *stoodOn_ == key)
        return true;
    stoodOn_.reset();
    if (!dm_.JagdSuch_tt->findKey(key))
        return false;
    stoodOn_ = key;
    return true;
}

void LeaseRun::writeTotals(const QString& key, const Totals& t)
{
    if (key.isEmpty())
        return;
    db::Table& such = *dm_.JagdSuch_tt;
    if (!standOnCooperative(key))
        return;
    such.edit();
    such[QStringLiteral("Gesamtflaeche")].setAsInteger(t.total);
    such[QStringLiteral("Pachtflaeche")].setAsInteger(t.entitled);
    such[QStringLiteral("Jagdflaeche")].setAsInteger(t.huntable);
    such[QStringLiteral("Pachtgesamt")].setAsMoney(t.lease);
    such[QStringLiteral("Zahlgesamt")].setAsMoney(t.payout);
    such.post();
}

void LeaseRun::computeParcels()
{
    db::Table& flur = *dm_.FLUR_TT;
    db::Table& such = *dm_.JagdSuch_tt;
    db::Connection& conn = dm_.connection();

    // Every parcel counts, whatever a grid had filtered.
    flur.setFiltered(false);
    flur.setIndexName(QStringLiteral("JagdNr"));

    db::Field& cPriceA = such[QStringLiteral("PreisA")];
    db::Field& cPriceB = such[QStringLiteral("PreisB")];
    db::Field& cPriceC = such[QStringLiteral("PreisC")];
    db::Field& cRate = such[QStringLiteral("Verwaltungssatz")];
    owners_ = NoLeaseOwners::read(conn);
    parcels_.read(conn);

    const QString classA = QStringLiteral("A"), classB = QStringLiteral("B"), classC = QStringLiteral("C");
    QString cur = parcels_.size() ? parcels_.inOrder(0).coop : QString();
    standOnCooperative(cur);
    Totals sums;
    for (size_t i = 0; i < parcels_.size(); ++i) {
        ParcelStore::Row& p = parcels_.inOrder(i);
        const QString& j = p.coop;
        // A key that names no cooperative is priced like an empty one: no stray prices.
        const bool coop = standOnCooperative(j);

        db::Money priceHa;
        if (coop) {
            if (p.cls == classA || p.cls.isEmpty())
                priceHa = cPriceA.asMoney();
            else if (p.cls == classB)
                priceHa = cPriceB.asMoney();
            else if (p.cls == classC)
                priceHa = cPriceC.asMoney();
        }
        const bool keep = p.area == 0.0; // lease and payout stay as stored
        db::Money lease = p.lease;
        db::Money pay = p.payout;
        if (keep) {
        } else if (!p.entitled) {
            lease = pay = db::Money{};
        } else {
            const double rate = coop ? cRate.asFloat() : 0.0;
            try {
                lease = parcelLease(moneyToFloat(priceHa), p.area);
                // The payout follows the lease stored before this run.
                pay = parcelPayout(moneyToFloat(p.lease), rate);
            } catch (const db::Error& e) {
                parcelFailed(conn, p.rowid, p.area, priceHa, p.lease, rate, e);
            }
            if (owners_.byKey.contains(p.owner))
                pay = db::Money{};
        }

        if (j != cur) {
            writeTotals(cur, sums);
            sums = Totals{};
        }
        const int32_t rounded = roundArea(p.area);
        addArea(sums.total, rounded, j);
        if (p.entitled)
            addArea(sums.entitled, rounded, j);
        if (p.huntable)
            addArea(sums.huntable, rounded, j);
        sums.lease += lease;
        sums.payout += pay;
        // The parcel is posted once nothing of it can fail any more.
        ParcelStore::setPriceHa(p, priceHa);
        if (!keep) {
            ParcelStore::setLease(p, lease);
            ParcelStore::setPayout(p, pay);
        }
        cur = j;
    }
    writeTotals(cur, sums);
}

void LeaseRun::spreadSpecialPayments()
{
    db::Table& jagd = *dm_.JAGD_TT;
    db::Field& cKey = jagd[QStringLiteral("IDJagd")];
    db::Field& cSpecial = jagd[QStringLiteral("Sonderzahlung")];
    db::Field& cEntitledArea = jagd[QStringLiteral("Pachtflaeche")];
    db::Field& cPaid = jagd[QStringLiteral("Zahlgesamt")];

    for (jagd.first(); !jagd.eof(); jagd.next()) {
        const auto [first, last] = parcels_.range(cKey.asString());
        const db::Money special = cSpecial.asMoney();
        if (special.raw == 0) {
            // Every parcel of the cooperative, entitled or not, loses an old share.
            for (size_t i = first; i < last; ++i) {
                ParcelStore::Row& p = parcels_.inOrder(i);
                ParcelStore::setSpecial(p, {});
            }
            continue;
        }
        const double payment = moneyToFloat(special);
        const int32_t entitledArea = cEntitledArea.asInteger();
        db::Money paid;
        for (size_t i = first; i < last; ++i) {
            ParcelStore::Row& p = parcels_.inOrder(i);
            // Parcels that are not entitled keep their previous share.
            if (!p.entitled)
                continue;
            const db::Money share = specialShare(payment, entitledArea, p.area);
            const db::Money payout = addShare(moneyToFloat(p.payout), share);
            ParcelStore::setSpecial(p, share);
            ParcelStore::setPayout(p, payout);
            paid += payout;
        }
        jagd.edit();
        cPaid.setAsMoney(paid);
        jagd.post();
    }
}

// Writes what the run changed in the parcels past FLUR_TT: other cursors must read the table
// anew, and the parcel table's after-post rule runs as it would after the posts.
void LeaseRun::writeParcels()
{
    db::Table& flur = *dm_.FLUR_TT;
    const bool posted = parcels_.size() > 0;
    parcels_.flush(dm_.connection());
    dm_.connection().notifyChanged(flur.tableName());
    if (flur.isEditing())
        flur.cancel();
    flur.refresh();
    if (posted && flur.afterPost && !flur.isEmpty())
        flur.afterPost(flur);
}

void LeaseRun::restore()
{
    db::Table& jagd = *dm_.JAGD_TT;
    dm_.FLUR_TT->setFiltered(false);
    dm_.FLUR_DS->attach();
    dm_.JAGD_DS->attach();
    jagd.refresh();
    jagd.setIndexName(QStringLiteral("JagdNR"));
}

// After a failure and its rollback: no half-edited record, no filter, grids attached again
// and showing the rows as they are again.
void LeaseRun::recover()
{
    for (db::Dataset* ds : {static_cast<db::Dataset*>(dm_.FLUR_TT), static_cast<db::Dataset*>(dm_.JagdSuch_tt),
                            static_cast<db::Dataset*>(dm_.JAGD_TT)})
        cancelPending(ds);
    quietly([&] { dm_.FLUR_TT->setFiltered(false); });
    dm_.FLUR_DS->attach();
    dm_.JAGD_DS->attach();
    for (const char* table : {"Jagd", "Flur", "FlurBesitzer"})
        quietly([&] { dm_.connection().notifyChanged(QString::fromLatin1(table)); });
    for (db::Dataset* ds : {static_cast<db::Dataset*>(dm_.JAGD_TT), static_cast<db::Dataset*>(dm_.FLUR_TT),
                            static_cast<db::Dataset*>(dm_.JagdSuch_tt)})
        quietly([&] {
            if (ds->isActive())
                ds->refresh();
        });
}

// ---- closing step

void PayoutPreparation::execute()
{
    db::Table& owners = *dm_.BESITZER_TT;
    owners.setFiltered(false);
    if (allOwnersTabHook())
        allOwnersTabHook()();
    dm_.BESITZER_DS->detach();
    dm_.FLUR_DS->detach();
    dm_.FlurEigentuemer_ds->detach();
    try {
        owners.setIndexFieldNames(QStringLiteral("IDBesitzer"));
        dm_.FLURBESITZER_TT->setIndexName(QStringLiteral("IDBesitzer"));
        zeroNoLeaseOwners();
        copyCooperativeToLinks();
    } catch (...) {
        recover();
        throw;
    }
    dm_.BESITZER_DS->attach();
    dm_.FLUR_DS->attach();
    dm_.FlurEigentuemer_ds->attach();
    // The links follow the current parcel again, from its first link.
    if (dm_.FlurEigentuemer_tt->isActive())
        dm_.FlurEigentuemer_tt->first();
}

void PayoutPreparation::zeroNoLeaseOwners()
{
    db::Table& flur = *dm_.FLUR_TT;
    db::Query& masters = *dm_.BesitzerMaster_tt;
    db::Field& fPayout = flur[QStringLiteral("PachtZahlung")];
    const QString sql = QStringLiteral("SELECT *\nFROM FLURBESITZER\nWHERE IDBesitzer= :Wert\nAND Master=True;");

    NoLeaseOwners read;
    if (!owners_)
        read = NoLeaseOwners::read(dm_.connection());
    const QStringList& noLease = (owners_ ? owners_ : &read)->inKeyOrder;
    for (const QString& owner : noLease) {
        masters.setSql(sql);
        masters.setParam(QStringLiteral("Wert"), owner);
        masters.open();
        flur.setIndexName(QStringLiteral("IDFlur"));
        flur.setMasterSource(dm_.BesitzerMaster_ds);
        flur.setMasterFields(QStringLiteral("IDFlur"));
        for (masters.first(); !masters.eof(); masters.next()) {
            if (flur.isEmpty())
                continue; // the link's parcel does not exist
            flur.edit();
            fPayout.setAsMoney({});
            flur.post();
        }
        flur.setMasterSource(nullptr);
        flur.setMasterFields(QString());
    }
}

void PayoutPreparation::copyCooperativeToLinks()
{
    db::Table& links = *dm_.FlurEigentuemer_tt;
    db::Table& flur = *dm_.FLUR_TT;
    db::Connection& conn = dm_.connection();
    links.setIndexName(QStringLiteral("IDFlur"));
    flur.setIndexName(QStringLiteral("IDFlur"));

    // Every link whose parcel exists takes the parcel's cooperative; a key search on the
    // parcel index finds the first row of a key. Links that already carry it need no write.
    const QString parcels = QStringLiteral(
        "SELECT \"IDFlur\" AS id, \"IDJagd\" AS coop, min(rowid) FROM \"Flur\" GROUP BY \"IDFlur\"");
    db::Statement any(conn, QStringLiteral(
        "SELECT 1 FROM \"FlurBesitzer\" WHERE \"IDFlur\" IN (SELECT \"IDFlur\" FROM \"Flur\") LIMIT 1"));
    const bool linked = any.step();
    any.reset();
    db::Statement update(conn, QStringLiteral(
        "UPDATE \"FlurBesitzer\" SET \"IDJagd\" = p.coop FROM (%1) AS p "
        "WHERE \"FlurBesitzer\".\"IDFlur\" = p.id AND \"FlurBesitzer\".\"IDJagd\" IS NOT p.coop").arg(parcels));
    update.run();
    conn.notifyChanged(links.tableName());
    links.refresh();
    if (linked && links.afterPost)
        links.afterPost(links);
}

void PayoutPreparation::recover()
{
    cancelPending(dm_.FLUR_TT);
    cancelPending(dm_.FlurEigentuemer_tt);
    quietly([&] {
        dm_.FLUR_TT->setMasterSource(nullptr);
        dm_.FLUR_TT->setMasterFields(QString());
    });
    dm_.BESITZER_DS->attach();
    dm_.FLUR_DS->attach();
    dm_.FlurEigentuemer_ds->attach();
    quietly([&] {
        if (dm_.FlurEigentuemer_tt->isActive())
            dm_.FlurEigentuemer_tt->first();
    });
}

// ---- validators

void priceFromCooperative(records::DataModule& dm, const QString& key, const QString& cls)
{
    db::Table& jagd = *dm.JAGD_TT;
    if (!jagd.isActive())
        return;
    useIndex(jagd, QStringLiteral("JagdNr"));
    if (!jagd.findKey(key))
        return;
    const char* column = cls == QLatin1String("A") ? "PreisA"
                       : cls == QLatin1String("B") ? "PreisB"
                       : cls == QLatin1String("C") ? "PreisC"
                                                   : nullptr;
    if (!column)
        return;
    dm.FLUR_TT->fieldByName(QStringLiteral("PreisHA"))
        .setAsMoney(jagd.fieldByName(QString::fromLatin1(column)).asMoney());
}

} // namespace

void FLUR_TTFlurGroesseValidate(records::DataModule& dm, db::Field& field)
{
    db::Table& flur = *dm.FLUR_TT;
    const db::Money priceHa = flur.fieldByName(QStringLiteral("PreisHA")).asMoney();
    if (priceHa.raw == 0)
        return;
    flur.fieldByName(QStringLiteral("PreisGesamt")).setAsMoney(validatorLease(field.asFloat(), moneyToFloat(priceHa)));
}

void FLUR_TTIDJagdValidate(records::DataModule& dm, db::Field& field)
{
    priceFromCooperative(dm, field.asString(), dm.FLUR_TT->fieldByName(QStringLiteral("Preis")).asString());
}

void FLUR_TTPreisValidate(records::DataModule& dm, db::Field& field)
{
    priceFromCooperative(dm, dm.FLUR_TT->fieldByName(QStringLiteral("IDJagd")).asString(), field.asString());
}

void installLeaseValidators(records::DataModule& dm)
{
    db::Table* flur = dm.FLUR_TT;
    records::DataModule* module = &dm;
    auto install = [module, flur] {
        if (!flur->isActive())
            return;
        if (db::Field* f = flur->findField(QStringLiteral("FlurGroesse")))
            f->onValidate = [module](db::Field& v) { FLUR_TTFlurGroesseValidate(*module, v); };
        if (db::Field* f = flur->findField(QStringLiteral("IDJagd")))
            f->onValidate = [module](db::Field& v) { FLUR_TTIDJagdValidate(*module, v); };
        if (db::Field* f = flur->findField(QStringLiteral("Preis")))
            f->onValidate = [module](db::Field& v) { FLUR_TTPreisValidate(*module, v); };
    };
    const char* mark = "hmLeaseValidators";
    if (!flur->property(mark).toBool()) {
        flur->setProperty(mark, true);
        // Fields are made anew at every opening: install again then.
        auto wasActive = std::make_shared<bool>(flur->isActive());
        QObject::connect(flur, &db::Dataset::stateChangedSignal, flur, [flur, wasActive, install] {
            const bool active = flur->isActive();
            if (active && !*wasActive)
                install();
            *wasActive = active;
        });
    }
    install();
}

void setShowAllOwnersTab(std::function<void()> hook)
{
    allOwnersTabHook() = std::move(hook);
}

void LeaseComputation::run()
{
    LeaseRun(dm_).execute();
}

void LeaseComputation::preparePayout()
{
    PayoutPreparation(dm_, nullptr).execute();
}

void installLeaseComputation()
{
    records::DataModule::setLeaseHooks({
        [](records::DataModule& dm) { LeaseComputation(dm).run(); },
        [](records::DataModule& dm) { LeaseComputation(dm).preparePayout(); },
        [](records::DataModule& dm) { installLeaseValidators(dm); },
    });
}

} // namespace payout

