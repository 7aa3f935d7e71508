// The lease computation on small data folders: the worked numbers, a fixture checked
// field by field after one and after two runs, failure recovery and the validators.
#include "payout/lease.h"

#include "data/rowwriter.h"
#include "data/tables.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "records/datamodule.h"
#include "records/globals.h"

#include "payfixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using payfixture::M;

// One row of Jagd: a, b and c are the per-hectare prices of classes A, B and C as money text, rate
// is the Verwaltungssatz in percent taken off the lease, and special is the Sonderzahlung shared
// out over the entitled area.
struct Coop {
    QString key;
    const char* a = "0";
    const char* b = "0";
    const char* c = "0";
    double rate = 0;
    const char* special = "0";
    bool staleTotals = false; // totals left over from an earlier run
};

// noLease is written to Keinepacht.
struct Owner {
    QString key;
    bool noLease = false;
};

// Area is in square metres, so 10000 gives one hectare and a lease equal to the price; cls is the
// price class text as stored.
struct Parcel {
    QString id;
    QString coop;
    double area = 0;
    QString cls;
    bool entitled = true;
    bool huntable = false;
    QString owner;
    const char* lease = "0";   // stored before the run
    const char* payout = "0";
    const char* special = "0";
};

// One row of FlurBesitzer; coop is the IDJagd stored on the link before the run.
struct Link {
    QString owner;
    QString parcel;
    bool master = true;
    QString coop;
};

struct ParcelValues {
    db::Money priceHa, lease, payout, special;
};

// Areas are read back as whole square metres, money as stored.
struct CoopValues {
    int total = 0, entitled = 0, huntable = 0;
    db::Money lease, paid;
};

// Each test gets a template copy in a temporary folder and a data module that is connected but not
// opened; add writes the rows, and open then opens the datasets.
class LeaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_NO_FATAL_FAILURE(payfixture::copyTemplate(tmp_.path()));
        dm_ = std::make_unique<records::DataModule>();
        // connectTo lets add write through the module's connection; the datasets open only in
        // open().
        dm_->connectTo(tmp_.path());
        records::resetGlobals();
    }

    db::Connection& conn() { return dm_->connection(); }

    // All rows of one call go in under a single transaction, committed after the last link.
    void add(const std::vector<Coop>& coops, const std::vector<Owner>& owners, const std::vector<Parcel>& parcels,
             const std::vector<Link>& links)
    {
        db::Transaction tx(conn());
        data::RowWriter j(conn(), conn().tableDef(QStringLiteral("Jagd")));
        for (const Coop& c : coops) {
            j.setText("IDJagd", c.key);
            j.setText("Name", QStringLiteral("Jagdgenossenschaft ") + c.key);
            j.setMoney("PreisA", M(c.a));
            j.setMoney("PreisB", M(c.b));
            j.setMoney("PreisC", M(c.c));
            j.setFloat("Verwaltungssatz", c.rate);
            j.setMoney("Sonderzahlung", M(c.special));
            if (c.staleTotals) {
                // Fives make any total that the run does not rewrite stand out against the
                // computed value.
                j.setInt("Gesamtflaeche", 5);
                j.setInt("Pachtflaeche", 5);
                j.setInt("Jagdflaeche", 5);
                j.setMoney("Pachtgesamt", M("5"));
                j.setMoney("Zahlgesamt", M("5"));
            }
            j.insert();
        }
        data::RowWriter b(conn(), conn().tableDef(QStringLiteral("Besitzer")));
        for (const Owner& o : owners) {
            b.setText("IDBesitzer", o.key);
            b.setText("Name", QStringLiteral("Eigentümer ") + o.key);
            b.setBool("Keinepacht", o.noLease);
            b.insert();
        }
        data::RowWriter f(conn(), conn().tableDef(QStringLiteral("Flur")));
        for (const Parcel& p : parcels) {
            f.setText("IDFlur", p.id);
            f.setText("IDJagd", p.coop);
            f.setFloat("FlurGroesse", p.area);
            f.setText("Preis", p.cls);
            f.setBool("Pachtberechtigt", p.entitled);
            f.setBool("Jagdbar", p.huntable);
            f.setText("IDBesitzer", p.owner);
            // nullptr leaves the column empty
            if (p.lease)
                f.setMoney("PreisGesamt", M(p.lease));
            if (p.payout)
                f.setMoney("PachtZahlung", M(p.payout));
            if (p.special)
                f.setMoney("Sonderzahlung", M(p.special));
            f.insert();
        }
        data::RowWriter l(conn(), conn().tableDef(QStringLiteral("FlurBesitzer")));
        for (const Link& k : links) {
            l.setText("IDBesitzer", k.owner);
            l.setText("IDFlur", k.parcel);
            l.setBool("Master", k.master);
            l.setText("IDJagd", k.coop);
            l.insert();
        }
        tx.commit();
    }

    void open()
    {
        dm_->OpenData();
        payout::installLeaseValidators(*dm_); // a second installation changes nothing
    }

    // Reads the stored parcel through a Table of its own, so the data module's FLUR_TT keeps its
    // cursor; an empty money column reads as 0 here (parcel 100007 expects 0 yet stays empty).
    ParcelValues parcel(const QString& id)
    {
        db::Table t(&conn(), QStringLiteral("Flur"));
        t.open();
        EXPECT_TRUE(t.locate(QStringLiteral("IDFlur"), id)) << id.toStdString();
        return {t["PreisHA"].asMoney(), t["PreisGesamt"].asMoney(), t["PachtZahlung"].asMoney(),
                t["Sonderzahlung"].asMoney()};
    }

    CoopValues coop(const QString& key)
    {
        db::Table t(&conn(), QStringLiteral("Jagd"));
        t.open();
        EXPECT_TRUE(t.locate(QStringLiteral("IDJagd"), key)) << key.toStdString();
        return {t["Gesamtflaeche"].asInteger(), t["Pachtflaeche"].asInteger(), t["Jagdflaeche"].asInteger(),
                t["Pachtgesamt"].asMoney(), t["Zahlgesamt"].asMoney()};
    }

    // The cooperative of every link, by owner and parcel.
    std::vector<QString> linkCoops(const std::vector<Link>& links)
    {
        std::vector<QString> out;
        for (const Link& k : links) {
            db::Table t(&conn(), QStringLiteral("FlurBesitzer"));
            t.open();
            EXPECT_TRUE(t.locate(QStringList{QStringLiteral("IDBesitzer"), QStringLiteral("IDFlur")},
                                 QVariantList{k.owner, k.parcel}));
            out.push_back(t["IDJagd"].asString());
        }
        return out;
    }

    // Whether COLUMN of the parcel ID is stored empty (a grid shows nothing, not 0,00).
    bool storedEmpty(const QString& id, const char* column)
    {
        // IS NULL is asked in SQL because reading through a Table cannot tell an empty column from
        // 0; the column name goes into double quotes and the id is bound as ?1.
        db::Statement st(conn(), QStringLiteral("SELECT \"%1\" IS NULL FROM \"Flur\" WHERE \"IDFlur\" = ?1")
                                     .arg(QString::fromLatin1(column)));
        st.bindText(1, id);
        EXPECT_TRUE(st.step()) << id.toStdString();
        return st.int64(0) != 0;
    }

    int count(const QString& table)
    {
        db::Table t(&conn(), table);
        t.open();
        return t.recordCount();
    }

    QTemporaryDir tmp_;
    std::unique_ptr<records::DataModule> dm_;
};

void expectParcel(const ParcelValues& got, const char* priceHa, const char* lease, const char* payout,
                  const char* special, const std::string& what)
{
    EXPECT_EQ(got.priceHa, M(priceHa)) << what << ": PreisHA " << got.priceHa.toPlainString().toStdString();
    EXPECT_EQ(got.lease, M(lease)) << what << ": PreisGesamt " << got.lease.toPlainString().toStdString();
    EXPECT_EQ(got.payout, M(payout)) << what << ": PachtZahlung " << got.payout.toPlainString().toStdString();
    EXPECT_EQ(got.special, M(special)) << what << ": Sonderzahlung " << got.special.toPlainString().toStdString();
}

void expectCoop(const CoopValues& got, int total, int entitled, int huntable, const char* lease, const char* paid,
                const std::string& what)
{
    EXPECT_EQ(got.total, total) << what << ": Gesamtflaeche";
    EXPECT_EQ(got.entitled, entitled) << what << ": Pachtflaeche";
    EXPECT_EQ(got.huntable, huntable) << what << ": Jagdflaeche";
    EXPECT_EQ(got.lease, M(lease)) << what << ": Pachtgesamt " << got.lease.toPlainString().toStdString();
    EXPECT_EQ(got.paid, M(paid)) << what << ": Zahlgesamt " << got.paid.toPlainString().toStdString();
}

// ---------------------------------------------------------------------------------------
// The worked numbers, each case a cooperative of its own, all in one run.

struct WorkedParcel {
    const char* cls;
    double area;
    bool entitled;
    bool huntable;
    // storedLease is written as both lease and payout, see below.
    const char* storedLease;
    const char* storedSpecial;
    // expected
    const char* priceHa;
    const char* lease;
    const char* payout;
    const char* special;
};

struct WorkedTotals {
    int total, entitled, huntable;
    const char* lease;
    const char* paid;
};

// Each case becomes a cooperative of its own; its totals are checked only when given.
struct WorkedCase {
    const char* what;
    const char* a;
    const char* b;
    const char* c;
    double rate;
    const char* special;
    std::vector<WorkedParcel> parcels;
    std::optional<WorkedTotals> totals;
};

// All cases go through a single Pachtberechnen, so the run has to keep the cooperatives apart; a
// lease is area in hectares times the class price, rounded to cents, e.g. 125 m² at 10.00 is
// 0.0125 × 10 = 0.125, giving 0.13.
TEST_F(LeaseTest, WorkedNumbers)
{
    // A payout is the lease stored before the run less the rate in percent, rounded to cents: 0.25
    // at 50 % is 0.125, an exact tie that goes to the even 0.12, and 100.00 at 12.5 % is 87.5. In
    // the class case "a" and "D" get no price while an empty class takes A's; at one hectare each
    // lease equals its price, so the lease total is 10 + 20 + 30 = 60.
    const std::vector<WorkedCase> cases = {
        {"125 m² in class A at 10.00 per hectare: half away from zero", "10", "0", "0", 0, "0",
         {{"A", 125, true, false, "0", "0", "10", "0.13", "0", "0"}}, WorkedTotals{125, 125, 0, "0.13", "0"}},
        {"payout of L 0.25 at R 50: exact tie, to even", "0", "0", "0", 50, "0",
         {{"A", 100, true, false, "0.25", "0", "0", "0", "0.12", "0"}}, {}},
        {"payout of L 0.13 at R 50", "0", "0", "0", 50, "0",
         {{"A", 100, true, false, "0.13", "0", "0", "0", "0.07", "0"}}, {}},
        {"payout of L 0.03 at R 50", "0", "0", "0", 50, "0",
         {{"A", 100, true, false, "0.03", "0", "0", "0", "0.01", "0"}}, {}},
        {"payout of L 10.05 at R 10", "0", "0", "0", 10, "0",
         {{"A", 100, true, false, "10.05", "0", "0", "0", "9.04", "0"}}, {}},
        {"payout of L 100.00 at R 12.5", "0", "0", "0", 12.5, "0",
         {{"A", 100, true, false, "100", "0", "0", "0", "87.5", "0"}}, {}},
        {"price classes: exact and case-sensitive, empty means A", "10", "20", "30", 0, "0",
         {{"a", 10000, true, false, "0", "0", "0", "0", "0", "0"},
          {"D", 10000, true, false, "0", "0", "0", "0", "0", "0"},
          {"", 10000, true, false, "0", "0", "10", "10", "0", "0"},
          {"B", 10000, true, false, "0", "0", "20", "20", "0", "0"},
          {"C", 10000, true, false, "0", "0", "30", "30", "0", "0"}},
         WorkedTotals{50000, 50000, 0, "60", "0"}},
        {"areas 1234.5 and 1235.5 count as 1234 and 1236", "0", "0", "0", 0, "0",
         {{"A", 1234.5, true, true, "0", "0", "0", "0", "0", "0"},
          {"A", 1235.5, false, true, "0", "0", "0", "0", "0", "0"}},
         WorkedTotals{2470, 1234, 2470, "0", "0"}},
        {"not entitled: lease and payout 0, area in total and huntable", "10", "0", "0", 0, "0",
         {{"A", 2000, false, true, "5", "0", "10", "0", "0", "0"}}, WorkedTotals{2000, 0, 2000, "0", "0"}},
        {"area 0: price updated, stored lease and payout kept and counted", "10", "0", "0", 0, "0",
         {{"A", 0, true, false, "3.33", "0", "10", "3.33", "3.33", "0"}}, WorkedTotals{0, 0, 0, "3.33", "3.33"}},
        {"special payment 100.00 over 30000 m²", "0", "0", "0", 0, "100",
         {{"A", 10000, true, false, "0", "0", "0", "0", "33.3333", "33.3333"},
          {"A", 10000.4, true, false, "0", "0", "0", "0", "33.3347", "33.3347"},
          {"A", 9999.6, true, false, "0", "0", "0", "0", "33.332", "33.332"},
          {"A", 500, false, false, "0", "9.99", "0", "0", "0", "9.99"}},
         WorkedTotals{30500, 30000, 0, "0", "100"}},
        {"special payment on an entitled area of 0: no share, payouts kept", "10", "0", "0", 0, "10",
         {{"A", 0.3, true, false, "1", "7", "10", "0", "1", "0"}}, WorkedTotals{0, 0, 0, "0", "1"}},
    };

    // In the area case 1234.5 and 1235.5 round to the even 1234 and 1236, giving 2470 total and
    // huntable but only 1234 entitled, since the second parcel is not entitled.
    std::vector<Coop> coops;
    std::vector<Parcel> parcels;
    for (size_t i = 0; i < cases.size(); ++i) {
        const WorkedCase& c = cases[i];
        const QString key = QString::number(100 + i);
        // Every cooperative gets stale totals, so each checked total has been written by the run.
        coops.push_back({key, c.a, c.b, c.c, c.rate, c.special, true});
        for (size_t k = 0; k < c.parcels.size(); ++k) {
            const WorkedParcel& p = c.parcels[k];
            // The stored payout equals the stored lease: the payout must come from the lease.
            parcels.push_back({key + QLatin1Char('-') + QString::number(k), key, p.area, QString::fromLatin1(p.cls),
                               p.entitled, p.huntable, QString(), p.storedLease, p.storedLease, p.storedSpecial});
        }
    }
    add(coops, {}, parcels, {});
    open();
    // Special payment: 100.00 over 30000 entitled m² gives each entitled parcel area / 30000 × 100
    // to four decimals, 33.3333, 33.3347 (10000.4) and 33.332 (9999.6), together exactly 100,
    // added to a payout of 0; the unentitled 500 m² keeps its 9.99 and adds nothing to the paid
    // total.
    dm_->Pachtberechnen();

    for (size_t i = 0; i < cases.size(); ++i) {
        const WorkedCase& c = cases[i];
        const QString key = QString::number(100 + i);
        for (size_t k = 0; k < c.parcels.size(); ++k) {
            const WorkedParcel& p = c.parcels[k];
            expectParcel(parcel(key + QLatin1Char('-') + QString::number(k)), p.priceHa, p.lease, p.payout, p.special,
                         std::string(c.what) + " #" + std::to_string(k));
        }
        // Last case: 0.3 m² counts as 0 entitled area, so there is no share and the stored 7
        // becomes 0, while the payout 1 comes from the stored lease 1 at rate 0 although the new
        // lease is 0.0003, i.e. 0.00.
        if (c.totals)
            expectCoop(coop(key), c.totals->total, c.totals->entitled, c.totals->huntable, c.totals->lease,
                       c.totals->paid, c.what);
    }
}

// ---------------------------------------------------------------------------------------
// Two cooperatives, one with a special payment, a no-lease owner, an unentitled parcel, a
// parcel of area 0, parcels without and with an unknown cooperative, links to missing parcels.

const std::vector<Coop> FixtureCoops = {
    {QStringLiteral("1"), "10", "20", "30", 10, "0", true},
    {QStringLiteral("2"), "50", "40", "0", 50, "100", true},
    {QStringLiteral("3"), "1", "1", "1", 10, "0", true}, // no parcels
};

// Owner 10001 is the no-lease owner.
const std::vector<Owner> FixtureOwners = {
    {QStringLiteral("10000"), false},
    {QStringLiteral("10001"), true},
    {QStringLiteral("10002"), false},
};

// Stored leases and payouts differ from what the run computes, so the first run shows the payout
// is taken from the stored lease and the second run from the new one.
const std::vector<Parcel> FixtureParcels = {
    // id, coop, area, class, entitled, huntable, owner, stored lease, payout, special
    {"100001", "1", 125, "A", true, true, "10000", "0.25", "9.99", "1.11"},
    {"100002", "1", 1234.5, "B", true, false, "10001", "5", "4.5", "0"},
    {"100003", "1", 1000, "C", false, true, "10000", "7", "6", "4.44"},
    {"100004", "1", 0, "A", true, false, "10000", "3.33", "2.22", "0"},
    {"100005", "", 500, "A", true, false, "10000", "1", "0", "0.5"},
    {"100006", "1", 5000, "a", true, true, "10002", "0", "0", "0"},
    {"100007", "1", 0, "A", true, false, "10000", nullptr, nullptr, nullptr}, // area 0, nothing stored
    {"200001", "2", 10000, "A", true, true, "10000", "50", "0", "0"},
    {"200002", "2", 10000.4, "B", true, false, "10002", "0", "0", "0"},
    {"200003", "2", 10000, "A", true, true, "10001", "50", "7.77", "0"},
    {"200004", "2", 1235.5, "A", false, true, "10000", "1", "1", "9.99"},
    {"900001", "9", 1000, "B", true, false, "10000", "2", "0", "0.3"},
};

const std::vector<Link> FixtureLinks = {
    {"10000", "100001", true, ""},
    {"10001", "100002", true, "x"},
    {"10000", "100002", false, ""},
    {"10001", "100004", false, ""},  // plain link of the no-lease owner: payout stays
    {"10001", "200003", true, ""},
    {"10002", "200002", true, ""},
    {"10000", "100005", true, "z"},
    {"10000", "999999", true, "old"},  // parcel missing
    {"10001", "999998", true, "old2"}, // master link of the no-lease owner, parcel missing
};

// Runs the computation twice over the fixture and checks every parcel, every cooperative total,
// the links and the state of the window's datasets.
TEST_F(LeaseTest, FixtureAfterOneAndTwoRuns)
{
    add(FixtureCoops, FixtureOwners, FixtureParcels, FixtureLinks);
    open();
    // The cooperative grid stands on "2" and a grid filter is on the parcels.
    ASSERT_TRUE(dm_->JAGD_TT->locate(QStringLiteral("IDJagd"), QStringLiteral("2")));
    // No owner name starts with Z, as every name begins with Eigentümer; the run has to lift this
    // filter.
    dm_->BESITZER_TT->setFilter(QStringLiteral("Name=\"Z*\""));
    dm_->BESITZER_TT->setFiltered(true);
    // The run starts with RecalcNeeded at "J" and has to leave it at "N".
    records::globals().RecalcNeeded = QStringLiteral("J");
    int runs = 0;
    // The cooperative table's after-post rule: computes while RecalcNeeded is "J".
    dm_->JAGD_TT->afterPost = [&](db::Dataset&) {
        // The hook counts any run started from a cooperative post; the count of 1 comes from the
        // direct call below.
        if (records::globals().RecalcNeeded == QLatin1String("J")) {
            ++runs;
            dm_->Pachtberechnen();
        }
    };
    bool allTab = false;
    // The callback records that the run asked for the tab listing all owners.
    payout::setShowAllOwnersTab([&] { allTab = true; });

    ++runs;
    dm_->Pachtberechnen();
    // The hook is cleared at once so that it does not keep a lambda bound to this test's locals.
    payout::setShowAllOwnersTab({});
    EXPECT_EQ(runs, 1) << "the run's own cooperative posts must not start another run";
    EXPECT_EQ(records::globals().RecalcNeeded, QStringLiteral("N"));
    EXPECT_TRUE(allTab);

    // Parcels after the first run: id, PreisHA, PreisGesamt, PachtZahlung, Sonderzahlung.
    struct Want { const char* id; const char* priceHa; const char* lease; const char* payout; const char* special; };
    // 100001: 125 m² at 10 is 0.125, giving 0.13; its payout is the stored 0.25 less 10 %, 0.225,
    // giving 0.23; the stored 1.11 special becomes 0 as cooperative 1 pays none. 100002: 1234.5 m²
    // at 20 is 2.469, giving 2.47.
    const Want first[] = {
        {"100001", "10", "0.13", "0.23", "0"},      // payout from the stored 0.25: 0.225 lies above the tie
        {"100002", "20", "2.47", "0", "0"},         // no-lease owner
        {"100003", "30", "0", "0", "0"},            // not entitled
        {"100004", "10", "3.33", "2.22", "0"},      // area 0: stored values kept
        {"100005", "0", "0", "1", "0.5"},           // no cooperative: no price, no special payment step
        {"100006", "0", "0", "0", "0"},             // class "a"
        {"100007", "10", "0", "0", "0"},
        {"200001", "50", "50", "58.3333", "33.3333"},
        {"200002", "40", "40", "33.3347", "33.3347"}, // stored lease was 0: only the share
        {"200003", "50", "50", "0", "33.3333"},     // no-lease master: zeroed after the share
        {"200004", "50", "0", "0", "9.99"},         // not entitled: share untouched
        {"900001", "0", "0", "2", "0.3"},           // unknown cooperative: no stray prices
    };
    // 200001: the stored lease 50 at 50 % is 25, plus the share 33.3333, which gives 58.3333.
    for (const Want& w : first)
        expectParcel(parcel(QString::fromLatin1(w.id)), w.priceHa, w.lease, w.payout, w.special,
                     std::string("run 1, parcel ") + w.id);
    // Cooperative 1: total 125 + 1234 + 1000 + 0 + 5000 + 0 = 7359, entitled 6359 without 100003,
    // huntable 125 + 1000 + 5000 = 6125; lease 0.13 + 2.47 + 3.33 = 5.93, paid 0.23 + 2.22 = 2.45.
    expectCoop(coop("1"), 7359, 6359, 6125, "5.93", "2.45", "run 1, cooperative 1");
    // What the run sets is stored, also a 0 over an empty column; what it keeps stays empty.
    EXPECT_FALSE(storedEmpty("100007", "PreisHA"));
    // 100007 had nothing stored; the run writes a price and a special, but keeps the lease and
    // payout it does not compute for an area of 0.
    EXPECT_FALSE(storedEmpty("100007", "Sonderzahlung"));
    EXPECT_TRUE(storedEmpty("100007", "PreisGesamt"));
    EXPECT_TRUE(storedEmpty("100007", "PachtZahlung"));
    // Cooperative 2: 10000.4 counts as 10000 and 1235.5 as 1236, so the total is 31236 and
    // huntable 21236; lease 50 + 40 + 50 = 140; paid 125.0013 is 58.3333 + 33.3347 plus 33.3333,
    // the share of 200003, although that parcel's payout ends at 0.
    expectCoop(coop("2"), 31236, 30000, 21236, "140", "125.0013", "run 1, cooperative 2");
    // Cooperative 3 has no parcels, so its stale fives become zeros.
    expectCoop(coop("3"), 0, 0, 0, "0", "0", "run 1, cooperative 3");

    // Each link takes its parcel's cooperative, "" for 100005, which has none; links to missing
    // parcels keep what was stored.
    const std::vector<QString> wantLinks = {"1", "1", "1", "1", "2", "2", "", "old", "old2"};
    EXPECT_EQ(linkCoops(FixtureLinks), wantLinks);
    // The run adds and deletes neither links nor parcels.
    EXPECT_EQ(count(QStringLiteral("FlurBesitzer")), int(FixtureLinks.size()));
    EXPECT_EQ(count(QStringLiteral("Flur")), int(FixtureParcels.size()));

    // State of the main window's datasets.
    EXPECT_EQ(dm_->JAGD_TT->fieldByName(QStringLiteral("IDJagd")).asString(), QStringLiteral("2"));
    // Afterwards the tables are back on the order, filters and master links the window uses.
    EXPECT_EQ(dm_->JAGD_TT->indexName().toUpper(), QStringLiteral("JAGDNR"));
    EXPECT_EQ(dm_->FLUR_TT->indexName().toUpper(), QStringLiteral("IDFLUR"));
    EXPECT_FALSE(dm_->FLUR_TT->filtered());
    EXPECT_EQ(dm_->FLUR_TT->masterSource(), nullptr);
    // The owner filter set before the run is off.
    EXPECT_FALSE(dm_->BESITZER_TT->filtered());
    EXPECT_EQ(dm_->BESITZER_TT->indexFields(), QStringList{QStringLiteral("IDBesitzer")});
    for (db::DataSource* ds : {dm_->FLUR_DS, dm_->JAGD_DS, dm_->BESITZER_DS, dm_->FlurEigentuemer_ds})
        EXPECT_TRUE(ds->isAttached()) << ds->objectName().toStdString();
    // No override cursor is left behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (auto& [name, ds] : dm_->allDatasets())
        EXPECT_FALSE(ds->isEditing()) << name.toStdString();
    // The owner links follow the current parcel again.
    ASSERT_TRUE(dm_->FLUR_TT->findKey(QStringLiteral("100002")));
    // 100002 has two owner links, so the detail table follows FLUR_TT's cursor again.
    EXPECT_EQ(dm_->FlurEigentuemer_tt->recordCount(), 2);
    EXPECT_EQ(dm_->FlurEigentuemer_tt->fieldByName(QStringLiteral("IDFlur")).asString(), QStringLiteral("100002"));

    // The second run without changes brings the payouts in line with the leases.
    dm_->Pachtberechnen();
    // Run 2 takes payouts from run 1's leases: 100001 is 0.13 less 10 %, 0.117, giving 0.12;
    // 200002 is 40 at 50 % plus 33.3347, giving 53.3347; 100005 and 900001 fall to 0, their lease
    // now being 0.
    const Want second[] = {
        {"100001", "10", "0.13", "0.12", "0"},
        {"100002", "20", "2.47", "0", "0"},
        {"100003", "30", "0", "0", "0"},
        {"100004", "10", "3.33", "2.22", "0"},
        {"100005", "0", "0", "0", "0.5"},
        {"100006", "0", "0", "0", "0"},
        {"200001", "50", "50", "58.3333", "33.3333"},
        {"200002", "40", "40", "53.3347", "33.3347"},
        {"200003", "50", "50", "0", "33.3333"},
        {"200004", "50", "0", "0", "9.99"},
        {"900001", "0", "0", "0", "0.3"},
    };
    for (const Want& w : second)
        expectParcel(parcel(QString::fromLatin1(w.id)), w.priceHa, w.lease, w.payout, w.special,
                     std::string("run 2, parcel ") + w.id);
    // Paid is 0.12 + 2.22 = 2.34.
    expectCoop(coop("1"), 7359, 6359, 6125, "5.93", "2.34", "run 2, cooperative 1");
    // Paid is 58.3333 + 53.3347 + 33.3333 = 145.0013.
    expectCoop(coop("2"), 31236, 30000, 21236, "140", "145.0013", "run 2, cooperative 2");
    expectCoop(coop("3"), 0, 0, 0, "0", "0", "run 2, cooperative 3");
    EXPECT_EQ(linkCoops(FixtureLinks), wantLinks);
    // The second run did not trigger the hook either.
    EXPECT_EQ(runs, 1);
}

TEST_F(LeaseTest, AFailedRunChangesNothingAndLeavesAUsableWindow)
{
    // The fixture plus one parcel whose area makes the lease overflow.
    std::vector<Parcel> parcels = FixtureParcels;
    // Sorted after cooperatives 1 and 2: its lease does not fit the money type.
    parcels.push_back({"300001", "3", 1e300, "A", true, false, "10000", "0", "0", "0"});
    add(FixtureCoops, FixtureOwners, parcels, FixtureLinks);
    open();
    ASSERT_TRUE(dm_->JAGD_TT->locate(QStringLiteral("IDJagd"), QStringLiteral("1")));

    // The failure comes out of Pachtberechnen as db::Error.
    EXPECT_THROW(dm_->Pachtberechnen(), db::Error);

    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (db::DataSource* ds : {dm_->FLUR_DS, dm_->JAGD_DS, dm_->BESITZER_DS, dm_->FlurEigentuemer_ds})
        EXPECT_TRUE(ds->isAttached()) << ds->objectName().toStdString();
    EXPECT_FALSE(dm_->FLUR_TT->filtered());
    for (auto& [name, ds] : dm_->allDatasets())
        EXPECT_FALSE(ds->isEditing()) << name.toStdString();
    // Nothing of the failed run stays: parcels, totals and links are as they were stored.
    expectParcel(parcel("100001"), "0", "0.25", "9.99", "1.11", "computed before the failure");
    // 200001's lease of 50 had already been computed when the run failed; PreisHA 0 shows that
    // none of it remains.
    expectParcel(parcel("200001"), "0", "50", "0", "0", "computed before the failure");
    // Every total is still the stale 5 written by add.
    for (const char* key : {"1", "2", "3"})
        expectCoop(coop(key), 5, 5, 5, "5", "5", std::string("cooperative ") + key);
    expectParcel(parcel("300001"), "0", "0", "0", "0", "failing parcel");
    std::vector<QString> storedLinks;
    for (const Link& k : FixtureLinks)
        storedLinks.push_back(k.coop);
    EXPECT_EQ(linkCoops(FixtureLinks), storedLinks);
    // The grids read the tables again: the cooperative cursor shows the stored totals.
    EXPECT_EQ(dm_->JAGD_TT->fieldByName(QStringLiteral("IDJagd")).asString(), "1");
    // The cooperative cursor, still on 1, shows the stored 5, not a value from the failed run.
    EXPECT_EQ(dm_->JAGD_TT->fieldByName(QStringLiteral("Gesamtflaeche")).asInteger(), 5);

    // The window goes on working: a corrected parcel computes.
    ASSERT_TRUE(dm_->FLUR_TT->locate(QStringLiteral("IDFlur"), QStringLiteral("300001")));
    // 20000 m² is two hectares at cooperative 3's price 1, so the lease is 2; the payout is 0 from
    // the stored lease 0.
    dm_->FLUR_TT->edit();
    dm_->FLUR_TT->fieldByName(QStringLiteral("FlurGroesse")).setAsFloat(20000);
    dm_->FLUR_TT->post();
    dm_->Pachtberechnen();
    expectParcel(parcel("300001"), "1", "2", "0", "0", "corrected parcel");
}

// The validators on the parcel fields recompute price and lease while a row is edited, without a
// run.
TEST_F(LeaseTest, ValidatorsKeepPriceAndLeaseCurrent)
{
    add(FixtureCoops, FixtureOwners, FixtureParcels, FixtureLinks);
    open();
    dm_->Pachtberechnen();

    db::Table& flur = *dm_->FLUR_TT;
    auto field = [&](const char* n) -> db::Field& { return flur.fieldByName(QString::fromLatin1(n)); };
    // After the run, 100001 has price 10, lease 0.13 and payout 0.23.
    ASSERT_TRUE(flur.findKey(QStringLiteral("100001")));
    flur.edit();

    // Area with a price: lease to four decimals, payout untouched.
    field("FlurGroesse").setAsFloat(1234.56);
    // 1234.56 m² is 0.123456 ha at 10, i.e. 1.23456, kept to four decimals as 1.2346, unlike the
    // run's cents.
    EXPECT_EQ(field("PreisGesamt").asMoney(), M("1.2346"));
    EXPECT_EQ(field("PachtZahlung").asMoney(), M("0.23"));

    // Cooperative and class: the price follows, the lease does not; the cooperative grid follows.
    field("IDJagd").setAsString(QStringLiteral("2"));
    // Class A of cooperative 2 is 50, and the cooperative grid moves to 2 with the field.
    EXPECT_EQ(field("PreisHA").asMoney(), M("50"));
    EXPECT_EQ(dm_->JAGD_TT->fieldByName(QStringLiteral("IDJagd")).asString(), QStringLiteral("2"));
    EXPECT_EQ(field("PreisGesamt").asMoney(), M("1.2346"));
    field("Preis").setAsString(QStringLiteral("B"));
    EXPECT_EQ(field("PreisHA").asMoney(), M("40"));
    // None of these moves the price from B's 40, though the run itself prices an empty class as A.
    for (const char* other : {"a", "", "D"}) {
        field("Preis").setAsString(QString::fromLatin1(other));
        EXPECT_EQ(field("PreisHA").asMoney(), M("40")) << "class '" << other << "'";
    }
    field("Preis").setAsString(QStringLiteral("A"));
    // An unknown cooperative leaves the 50 that class A of cooperative 2 gave.
    field("IDJagd").setAsString(QStringLiteral("9")); // no such cooperative
    EXPECT_EQ(field("PreisHA").asMoney(), M("50"));
    // Cancel drops the edits, so the next part starts from the stored row.
    flur.cancel();

    // Without a price the area changes nothing else; also after the table is opened anew.
    flur.close();
    // The validators still fire after the table has been closed and opened again.
    flur.open();
    ASSERT_TRUE(flur.findKey(QStringLiteral("100006")));
    flur.edit();
    // 100006 has class "a" and so price 0 after the run; the area alone leaves its lease at 0.
    field("FlurGroesse").setAsFloat(7000);
    EXPECT_EQ(field("PreisGesamt").asMoney(), M("0"));
    field("Preis").setAsString(QStringLiteral("C"));
    EXPECT_EQ(field("PreisHA").asMoney(), M("30"));
    field("FlurGroesse").setAsFloat(125);
    // 125 m² is 0.0125 ha at 30, which is 0.375 at four decimals.
    EXPECT_EQ(field("PreisGesamt").asMoney(), M("0.375"));
    flur.cancel();
}

// A cooperative with a special payment but no parcels has nothing to share it over, so all its
// totals, paid included, become 0.
TEST_F(LeaseTest, EmptyTablesAndAnEmptyParcelTable)
{
    add({{QStringLiteral("1"), "10", "0", "0", 0, "50", true}}, {}, {}, {});
    open();
    dm_->Pachtberechnen();
    expectCoop(coop("1"), 0, 0, 0, "0", "0", "cooperative without parcels");
    // The parcel grid is attached again even when the parcel table is empty.
    EXPECT_TRUE(dm_->FLUR_DS->isAttached());
}

} // namespace
