// Generated demo data: the same seed gives the same data, and the data hold together.
#include "data/tables.h"
#include "db/connection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// prepare hands back a statement held by the connection, so it is reset rather than destroyed,
// ready for a later call with the same SQL.
qint64 scalar(db::Connection& conn, const QString& sql)
{
    db::Statement& st = conn.prepare(sql);
    EXPECT_TRUE(st.step()) << sql.toStdString();
    const qint64 v = st.int64(0);
    st.reset();
    return v;
}

// A digest of every row of the tables the generator fills.
QByteArray digest(db::Connection& conn)
{
    // Feeds every column of every row into one SHA-256; each value ends in a 0x1f separator so
    // "ab","c" and "a","bc" hash differently, and null is written as its own marker rather than as
    // empty text.
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const char* t : {"Jagd", "Besitzer", "Flur", "FlurBesitzer", "Jaeger", "Buchung", "Kategori",
                          "Oberkat", "Empf", "periode", "plz", "Lage", "Bank", "Stamm"}) {
        // ORDER BY rowid makes the digest depend on insertion order as well as content, so equal
        // seeds must also insert in the same order.
        db::Statement st(conn, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(QLatin1String(t)));
        while (st.step())
            for (int i = 0; i < st.columnCount(); ++i)
                h.addData((st.isNull(i) ? QStringLiteral("<null>") : st.text(i)).toUtf8() + '\x1f');
    }
    return h.result();
}

// Each Demo owns a fresh temporary folder filled with generated data; conn is declared after dir,
// so it is destroyed first and the folder is removed only after the connection is gone.
struct Demo {
    QTemporaryDir dir;
    db::Connection conn;
    Demo(int parcels, quint32 seed)
    {
        data::createDataFolder(dir.path());
        conn.open(dir.path());
        data::fillDemo(conn, parcels, seed);
    }
};

TEST(Demo, SameSeedSameDataOtherSeedOtherData)
{
    // Two fills with seed 42 must match row for row, while seed 43 must differ somewhere.
    Demo a(1500, 42), b(1500, 42), c(1500, 43);
    EXPECT_EQ(digest(a.conn), digest(b.conn));
    EXPECT_NE(digest(a.conn), digest(c.conn));
}

TEST(Demo, SizesFollowTheParcelCount)
{
    struct Case {
        int parcels, owners, coops;
    };
    // Owner and cooperative counts grow with the parcel count; a single parcel still yields one
    // owner and two cooperatives.
    for (const Case& k : {Case{1, 1, 2}, Case{10, 3, 2}, Case{1500, 450, 3}, Case{5000, 1500, 10}}) {
        Demo d(k.parcels, 1);
        EXPECT_EQ(scalar(d.conn, "SELECT count(*) FROM Flur"), k.parcels) << k.parcels;
        EXPECT_EQ(scalar(d.conn, "SELECT count(*) FROM Besitzer"), k.owners) << k.parcels;
        EXPECT_EQ(scalar(d.conn, "SELECT count(*) FROM Jagd"), k.coops) << k.parcels;
        // Generated keys start at 10000 at every size; CAST compares the text keys as numbers.
        EXPECT_EQ(scalar(d.conn, "SELECT min(CAST(IDFlur AS INTEGER)) FROM Flur"), 10000);
        EXPECT_EQ(scalar(d.conn, "SELECT min(CAST(IDBesitzer AS INTEGER)) FROM Besitzer"), 10000);
        EXPECT_EQ(scalar(d.conn, "SELECT min(CAST(BuchungsNr AS INTEGER)) FROM Buchung"), 10000);
    }
}

TEST(Demo, DataHoldTogether)
{
    Demo d(3000, 7);
    db::Connection& c = d.conn;
    EXPECT_NO_THROW(data::verifySchema(c));

    // Every parcel has exactly one master link, and it names the parcel's owner.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Flur f WHERE (SELECT count(*) FROM FlurBesitzer l "
                        "WHERE l.IDFlur=f.IDFlur AND l.Master=1) <> 1"), 0);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Flur f JOIN FlurBesitzer l ON l.IDFlur=f.IDFlur AND l.Master=1 "
                        "WHERE l.IDBesitzer <> f.IDBesitzer"), 0);
    // Every link, co-owner links included, carries its parcel's cooperative.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM FlurBesitzer l JOIN Flur f ON f.IDFlur=l.IDFlur WHERE l.IDJagd <> f.IDJagd"), 0);
    // Some parcels have co-owners, never the master twice.
    EXPECT_GT(scalar(c, "SELECT count(*) FROM FlurBesitzer WHERE Master=0"), 100);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM (SELECT IDFlur, IDBesitzer FROM FlurBesitzer "
                        "GROUP BY IDFlur, IDBesitzer HAVING count(*) > 1)"), 0);
    // Every key points at a row.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM FlurBesitzer WHERE IDBesitzer NOT IN (SELECT IDBesitzer FROM Besitzer)"), 0);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM FlurBesitzer WHERE IDFlur NOT IN (SELECT IDFlur FROM Flur)"), 0);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Flur WHERE IDJagd NOT IN (SELECT IDJagd FROM Jagd)"), 0);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Flur WHERE Nutzart NOT IN (SELECT ArtNr FROM Nutzart)"), 0);
    // An empty Lage means no location and is allowed.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Flur WHERE Lage<>'' AND Lage NOT IN (SELECT LageNr FROM Lage)"), 0);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Jaeger WHERE IDJagd NOT IN (SELECT IDJagd FROM Jagd)"), 0);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Jaeger WHERE JaegerNr <> CAST(Zaehler AS TEXT)"), 0);
    // The owner's master flag says whether a master link names the owner.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Besitzer b WHERE b.Master <> EXISTS (SELECT 1 FROM FlurBesitzer l "
                        "WHERE l.IDBesitzer=b.IDBesitzer AND l.Master=1)"), 0);
    // Parcel flags and prices follow the land use and the cooperative's price class.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Flur f JOIN Nutzart n ON n.ArtNr=f.Nutzart "
                        "WHERE f.Jagdbar<>n.Jagd OR f.Pachtberechtigt<>n.Pacht"), 0);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Flur f JOIN Jagd j ON j.IDJagd=f.IDJagd WHERE f.PreisHA <> "
                        "CASE f.Preis WHEN 'A' THEN j.PreisA WHEN 'B' THEN j.PreisB WHEN 'C' THEN j.PreisC END"), 0);
    // All three price classes occur.
    EXPECT_EQ(scalar(c, "SELECT count(DISTINCT Preis) FROM Flur"), 3);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Flur WHERE FlurGroesse <= 0 OR FlurGroesse IS NULL"), 0);
    // A parcel is identified once by district, section and number.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM (SELECT 1 FROM Flur GROUP BY Gemarkung, FlurNr, Flurstueck HAVING count(*) > 1)"), 0);
    // Each of the 3000 parcels has its own cadastre number.
    EXPECT_EQ(scalar(c, "SELECT count(DISTINCT KatasterNr) FROM Flur"), 3000);
    // Owner names and display names.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Besitzer WHERE Name='' OR NameLang NOT LIKE Name || '%'"), 0);
    // Bank codes come from the directory.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Besitzer WHERE Blz IS NOT NULL AND "
                        "printf('%08d', CAST(Blz AS INTEGER)) NOT IN (SELECT BLZ FROM BLZ)"), 0);
    EXPECT_GT(scalar(c, "SELECT count(*) FROM Besitzer WHERE IBAN<>''"), 800);
    // Bookings: sign by kind, category data copied, payee and period known.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Buchung WHERE (EinAusgabe='Ausgabe' AND Betrag>0) "
                        "OR (EinAusgabe='Einnahme' AND Betrag<0)"), 0);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Buchung b JOIN Kategori k ON k.KategorieNr=b.KategorieNr "
                        "WHERE k.OberKategorieNr<>b.OberKatergorieNr OR k.EinAusgabe<>b.EinAusgabe"), 0);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Buchung WHERE Empfaenger NOT IN (SELECT EmpfNr FROM Empf)"), 0);
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Buchung WHERE Periode NOT IN (SELECT Periode FROM periode)"), 0);
    // The settings row's booking period is one of the generated periods.
    EXPECT_EQ(scalar(c, "SELECT count(*) FROM Stamm WHERE Buchungsperiode IN (SELECT Periode FROM periode)"), 1);
    // The indexes are back after the fill.
    EXPECT_EQ(c.tableDef("Flur").indexes.size(), 10u);
    // A parcel with key 10000 exists (see the minimum above), so this insert fails only if the
    // unique index on IDFlur is back.
    EXPECT_THROW(c.exec("INSERT INTO Flur (IDFlur) VALUES ('10000')"), db::Error);
}

TEST(Demo, IbansCarryValidCheckDigits)
{
    Demo d(400, 9);
    db::Statement st(d.conn, QStringLiteral("SELECT IBAN, Blz, Konto FROM Besitzer WHERE IBAN<>''"));
    int n = 0;
    while (st.step()) {
        const QString iban = st.text(0);
        // A German IBAN has 22 characters: DE, two check digits, an eight-digit bank code and a
        // ten-digit account.
        ASSERT_EQ(iban.size(), 22) << iban.toStdString();
        EXPECT_TRUE(iban.startsWith(QLatin1String("DE")));
        // The bank code, Blz padded with zeros to eight digits, sits at positions 4 to 11.
        EXPECT_EQ(iban.mid(4, 8), QStringLiteral("%1").arg(qint64(st.dbl(1)), 8, 10, QLatin1Char('0')));
        // The last ten characters, read as a number, equal the account.
        EXPECT_EQ(iban.mid(12).toLongLong(), qint64(st.dbl(2)));
        // ISO 13616: the rearranged number modulo 97 is 1.
        const QString moved = iban.mid(4) + QStringLiteral("1314") + iban.mid(2, 2);
        int mod = 0;
        // Folding one digit at a time keeps mod below 97, so the number, far wider than 64 bits,
        // is never held whole.
        for (QChar ch : moved)
            mod = (mod * 10 + (ch.unicode() - '0')) % 97;
        EXPECT_EQ(mod, 1) << iban.toStdString();
        ++n;
    }
    EXPECT_GT(n, 100);
}

TEST(Demo, RefusesAFilledFolderAndBadSizes)
{
    Demo d(50, 1);
    // A second fill into a folder that already holds data is refused, whatever the seed.
    EXPECT_THROW(data::fillDemo(d.conn, 50, 2), db::Error);
    QTemporaryDir dir;
    data::createDataFolder(dir.path());
    db::Connection conn;
    conn.open(dir.path());
    // Zero, a negative count and one more than 100000 all give the same message.
    for (int bad : {0, -5, 100001}) {
        try {
            data::fillDemo(conn, bad, 1);
            FAIL() << bad;
        } catch (const db::Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Die Anzahl der Flurstücke muss zwischen 1 und 100.000 liegen."));
        }
    }
    // The refused calls left the fresh folder's parcel table empty.
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM Flur"), 0);
}

// Waits up to five minutes; a crashed or killed process gives -1, so it cannot pass as exit code
// 0.
int run(const QStringList& args)
{
    QProcess p;
    p.start(HM_RUN, args);
    p.waitForFinished(300000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A demo folder looks like an office's: leases computed, and paid out at the office's rates.
TEST(Demo, MkdataPaysOutTheComputedLeases)
{
    QTemporaryDir dir;
    ASSERT_EQ(run({"mkdata", dir.path(), "--demo", "3000", "--seed", "7"}), 0);
    // Nothing of the build is left beside the tables.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"tables.db"});
    db::Connection conn;
    conn.open(dir.path());
    // Administration rates stay between 0 and 15.
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM Jagd WHERE Verwaltungssatz < 0 OR Verwaltungssatz > 15"), 0);
    EXPECT_GE(scalar(conn, "SELECT count(*) FROM Jagd WHERE Pachtgesamt > 0"), 3);
    // Each cooperative with a total lease also has a total payout.
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM Jagd WHERE Pachtgesamt > 0 AND NOT Zahlgesamt > 0"), 0)
        << "a cooperative with lease but no payout";
    // Payouts follow the computed leases, so a further run changes no parcel.
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM Flur WHERE Pachtberechtigt AND FlurGroesse > 0 "
                           "AND PreisGesamt > 0 AND PachtZahlung IS NULL"), 0);
}

// Stopped at any moment, mkdata leaves either no data folder or a complete one.
TEST(Demo, MkdataStoppedMidwayLeavesNoFolderThatOpens)
{
    // Kills a build of 100000 parcels at four different moments.
    for (int afterMs : {150, 600, 1500, 3000}) {
        SCOPED_TRACE(afterMs);
        QTemporaryDir dir;
        QProcess p;
        p.start(HM_RUN, {"mkdata", dir.path(), "--demo", "100000"});
        ASSERT_TRUE(p.waitForStarted());
        // Waits at most afterMs; a build that ends sooner has nothing left to kill.
        p.waitForFinished(afterMs);
        p.kill();
        p.waitForFinished();
        // Without tables.db, open must refuse the folder.
        if (!QFile::exists(QDir(dir.path()).filePath("tables.db"))) {
            EXPECT_NE(run({"open", dir.path(), "--data-only"}), 0);
            continue;
        }
        // With tables.db present, the folder opens and holds all 100000 parcels and the payouts,
        // so the file appears only once it is complete.
        EXPECT_EQ(run({"open", dir.path(), "--data-only"}), 0);
        db::Connection conn;
        conn.open(dir.path());
        EXPECT_EQ(scalar(conn, "SELECT count(*) FROM Flur"), 100000);
        EXPECT_GT(scalar(conn, "SELECT count(*) FROM Jagd WHERE Zahlgesamt > 0"), 0);
    }
}

} // namespace
