// Commands that move the search cursors, then a change through the window's dataset: the lease
// run and the payout run that follow compute from the rows as changed, the same as a run on a
// copy of the folder that saw only the change.
#include "db/connection.h"
#include "db/dataset.h"
#include "payout/lease.h"
#include "payout/payment.h"
#include "records/cooperatives.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/parcelcard.h"
#include "records/parcelmap.h"
#include "records/recordops.h"
#include "ui/dialogs.h"
#include "ui/shell.h"

#include "fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct Env {
    explicit Env(const QString& folder)
    {
        records::resetGlobals();
        // The placemark file goes into the program folder; keep it in the test's folder.
        records::globals().ProgramFolder = folder + QLatin1Char('/');
        dm.connectTo(folder);
        dm.OpenData();
        payout::installLeaseValidators(dm);
        ops = std::make_unique<records::RecordOperations>(dm);
        ops->installEvents();
        records::globals().RecalcNeeded = QStringLiteral("N");
    }
    ui::ScriptedDialogs dialogs;
    ui::ScriptedShell shell;
    records::DataModule dm;
    std::unique_ptr<records::RecordOperations> ops;
};

QStringList rows(db::Connection& c, const QString& sql)
{
    QStringList out;
    db::Statement st(c, sql);
    while (st.step()) {
        QStringList cols;
        for (int i = 0; i < st.columnCount(); ++i)
            cols << st.text(i);
        out << cols.join(QLatin1Char('|'));
    }
    return out;
}

QString one(db::Connection& c, const QString& sql, const QString& key)
{
    db::Statement st(c, sql);
    st.bindText(1, key);
    return st.step() ? st.text(0) : QString();
}

bool copyFolder(const QString& from, const QString& to)
{
    return QFile::copy(QDir(from).filePath(db::Connection::fileName()), QDir(to).filePath(db::Connection::fileName()));
}

// What a command leaves behind: the search cursors on the parcel's cooperative and owner.
struct Command {
    const char* name;
    std::function<void(Env&, const QString& parcel)> run;
};

const std::vector<Command>& commands()
{
    static const std::vector<Command> all{
        {"nothing", [](Env&, const QString&) {}},
        {"Google Maps", [](Env& e, const QString& p) {
             ASSERT_TRUE(e.dm.FLUR_TT->locate(QStringLiteral("IDFlur"), p));
             records::ParcelMap::GoogleMaps(e.dm);
         }},
        {"KML", [](Env& e, const QString& p) {
             ASSERT_TRUE(e.dm.FLUR_TT->locate(QStringLiteral("IDFlur"), p));
             records::ParcelMap::GoogleSuch(e.dm);
         }},
        {"card with the owner picker", [](Env& e, const QString& p) {
             ASSERT_TRUE(e.dm.FLUR_TT->locate(QStringLiteral("IDFlur"), p));
             records::ParcelCard card(e.dm, *e.ops);
             const QString owner = one(e.dm.connection(), QStringLiteral("SELECT IDBesitzer FROM Besitzer ORDER BY IDBesitzer DESC LIMIT 1"), {});
             card.pickOwner = [owner] {
                 records::globals().SelectedOwnerId = owner;
                 records::globals().TakeOverFlag = QStringLiteral("J");
             };
             card.addOwner();
             records::ParcelMap::GoogleMaps(e.dm);
             card.close();
         }},
        {"lookup of the cooperative's prices and the owner's bank", [](Env& e, const QString& p) {
             db::Table& such = *e.dm.JagdSuch_tt;
             such.open();
             ASSERT_TRUE(such.locate(QStringLiteral("IDJagd"), one(e.dm.connection(), QStringLiteral("SELECT IDJagd FROM Flur WHERE IDFlur = ?"), p)));
             for (const char* f : {"PreisA", "PreisB", "PreisC", "Verwaltungssatz", "Name"})
                 (void)such[f].asString();
             db::Table& owners = *e.dm.BesitzerSuch_tt;
             owners.open();
             ASSERT_TRUE(owners.locate(QStringLiteral("IDBesitzer"), one(e.dm.connection(), QStringLiteral("SELECT IDBesitzer FROM Flur WHERE IDFlur = ?"), p)));
             for (const char* f : {"IBAN", "BIC", "Name"})
                 (void)owners[f].asString();
         }},
        {"a lease run before", [](Env& e, const QString&) { e.dm.Pachtberechnen(); }},
    };
    return all;
}

// A demo folder after one lease run, so that the payouts (which follow the lease stored
// before a run) are not all zero.
const QString& fixture()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto d = testing_support::makeDataFolder(60);
        Env e(d->path());
        e.dm.Pachtberechnen();
        return d;
    }();
    static const QString path = dir->path();
    return path;
}

// The command run in a module of its own, which is then closed: the same rows as the
// command wrote, none of the cursors it moved.
void runAlone(const Command& cmd, const QString& folder, const QString& parcel)
{
    Env e(folder);
    ASSERT_NO_FATAL_FAILURE(cmd.run(e, parcel));
}

// The parcel the cases work on: one with an area, an owner and a class, of the cooperative
// the lease run comes to first (where the search cursor may still stand from the command).
QString parcelOf(const QString& folder)
{
    db::Connection c;
    c.open(folder);
    return one(c, QStringLiteral("SELECT IDFlur FROM Flur WHERE FlurGroesse > 0 AND Pachtberechtigt AND IDBesitzer <> '' "
                                 "AND Preis IN ('A', 'B', 'C') AND IDJagd = (SELECT min(IDJagd) FROM Flur WHERE IDJagd <> ?) "
                                 "ORDER BY Preis DESC, IDFlur LIMIT 1"), QString());
}

QStringList leaseRows(db::Connection& c)
{
    return rows(c, QStringLiteral("SELECT IDFlur, PreisHA, PreisGesamt, PachtZahlung, Sonderzahlung FROM Flur ORDER BY rowid"))
        + rows(c, QStringLiteral("SELECT IDJagd, Gesamtflaeche, Pachtflaeche, Pachtgesamt, Zahlgesamt FROM Jagd ORDER BY rowid"));
}

} // namespace

// A price or the rate of the parcel's cooperative changed in the cooperative window, which
// runs the lease computation at its closing post.
TEST(StaleRows, LeaseAfterCommandsThatMovedTheSearchCursors)
{
    const QString parcel = parcelOf(fixture());
    ASSERT_FALSE(parcel.isEmpty());
    QString cls;
    {
        db::Connection c;
        c.open(fixture());
        cls = one(c, QStringLiteral("SELECT Preis FROM Flur WHERE IDFlur = ?"), parcel);
    }
    const QByteArray price = "Preis" + cls.toLatin1();
    for (const char* field : {price.constData(), "Verwaltungssatz"}) {
        for (const Command& cmd : commands()) {
            SCOPED_TRACE(std::string(cmd.name) + ", " + field);
            QTemporaryDir here, fresh;
            ASSERT_TRUE(copyFolder(fixture(), here.path()) && copyFolder(fixture(), fresh.path()));
            QString coop, value;
            {
                Env e(here.path());
                coop = one(e.dm.connection(), QStringLiteral("SELECT IDJagd FROM Flur WHERE IDFlur = ?"), parcel);
                ASSERT_NO_FATAL_FAILURE(cmd.run(e, parcel));
                db::Table& jagd = *e.dm.JAGD_TT;
                ASSERT_TRUE(jagd.locate(QStringLiteral("IDJagd"), coop));
                jagd.edit();
                db::Field& f = jagd[field];
                f.setAsFloat(f.asFloat() + 1.5);
                value = f.asString();
                records::globals().RecalcNeeded = QStringLiteral("J");
                records::Cooperatives(e.dm).postPending();
                EXPECT_EQ(e.dialogs.shown.size(), 0u);
            }
            // The same on a copy whose module saw nothing but the change.
            ASSERT_NO_FATAL_FAILURE(runAlone(cmd, fresh.path(), parcel));
            {
                Env e(fresh.path());
                db::Table& jagd = *e.dm.JAGD_TT;
                ASSERT_TRUE(jagd.locate(QStringLiteral("IDJagd"), coop));
                jagd.edit();
                jagd[field].setAsString(value);
                jagd.post();
                e.dm.Pachtberechnen();
            }
            db::Connection a, b;
            a.open(here.path());
            b.open(fresh.path());
            EXPECT_EQ(leaseRows(a), leaseRows(b));
            EXPECT_EQ(one(a, QStringLiteral("SELECT %1 FROM Jagd WHERE IDJagd = ?").arg(QLatin1String(field)), coop),
                      one(b, QStringLiteral("SELECT %1 FROM Jagd WHERE IDJagd = ?").arg(QLatin1String(field)), coop));
        }
    }
}

// An owner's bank data changed in the owner window; the payout run then pays to it.
TEST(StaleRows, PayoutAfterCommandsThatMovedTheSearchCursors)
{
    const QString parcel = parcelOf(fixture());
    ASSERT_FALSE(parcel.isEmpty());
    const QString iban = QStringLiteral("DE02120300000000202051");
    const auto payments = [](Env& e) {
        db::Connection& c = e.dm.connection();
        c.exec(QStringLiteral("DELETE FROM DTAJagd"));
        c.exec(QStringLiteral("INSERT INTO DTAJagd (IDJagd, Name) SELECT IDJagd, Name FROM Jagd"));
        e.dm.Pachtberechnen();
        payout::PaymentComputation(c).run(payout::PaymentOptions{});
        return rows(c, QStringLiteral("SELECT * FROM Zahlung ORDER BY IDBesitzer, rowid"))
            + rows(c, QStringLiteral("SELECT * FROM ZahlFehler ORDER BY IDBesitzer, rowid"));
    };
    for (const Command& cmd : commands()) {
        SCOPED_TRACE(cmd.name);
        QTemporaryDir here, fresh;
        ASSERT_TRUE(copyFolder(fixture(), here.path()) && copyFolder(fixture(), fresh.path()));
        QStringList paid, reference;
        QString owner;
        {
            Env e(here.path());
            owner = one(e.dm.connection(), QStringLiteral("SELECT IDBesitzer FROM Flur WHERE IDFlur = ?"), parcel);
            ASSERT_NO_FATAL_FAILURE(cmd.run(e, parcel));
            db::Table& owners = *e.dm.BESITZER_TT;
            ASSERT_TRUE(owners.locate(QStringLiteral("IDBesitzer"), owner));
            owners.edit();
            owners["IBAN"].setAsString(iban);
            owners.post();
            paid = payments(e);
        }
        ASSERT_NO_FATAL_FAILURE(runAlone(cmd, fresh.path(), parcel));
        {
            Env e(fresh.path());
            db::Table& owners = *e.dm.BESITZER_TT;
            ASSERT_TRUE(owners.locate(QStringLiteral("IDBesitzer"), owner));
            owners.edit();
            owners["IBAN"].setAsString(iban);
            owners.post();
            reference = payments(e);
        }
        EXPECT_FALSE(paid.isEmpty());
        EXPECT_EQ(paid, reference);
        EXPECT_TRUE(paid.join(QLatin1Char('\n')).contains(iban));
    }
}
