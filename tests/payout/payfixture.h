/*
 * Builds small payout data folders for tests and reads results back from them. copyTemplate puts
 * an empty folder's tables in place, and addRows writes cooperatives, owners, parcels and
 * owner-parcel links through one RowWriter per table inside one transaction. choose sets which
 * cooperatives a run covers. After a run, payRow and rowCount read the working tables, contentHash
 * fingerprints the whole folder so a test can prove a run changed nothing, and schemaErrors checks
 * a written file with xmllint. A test calls copyTemplate, opens the connection, then calls addRows
 * and choose before running.
 */
#pragma once
// Small data folders for the payout tests: cooperatives, owners, parcels with a stored
// payout, and links, written straight into an empty folder.
#include "data/rowwriter.h"
#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "../records/fixture.h"

#include <QProcess>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace payfixture {

using testing_support::M;

// Folder TO gets the tables of an empty data folder in place of any it had.
inline void copyTemplate(const QString& to)
{
    // A fatal assertion inside a void helper only leaves this helper, so the calling SetUp goes on
    // after a failed copy and gtest records the failure.
    ASSERT_TRUE(testing_support::copyEmptyFolder(to));
}

// The defaults fill the bank fields, so a cooperative given only its key is complete. An empty
// name is written as "JG " plus the key.
struct Coop {
    QString key;
    QString name;
    QString auftraggeber;
    double blz = 37040044;
    QString konto = QStringLiteral("532013000");
};

// The defaults give a complete bank connection, so an owner given only a key passes the payment
// validity checks. blz and konto are optional so a case can leave those columns unwritten.
struct Owner {
    QString key;
    QString name;
    QString vorname;
    std::optional<double> blz = 37040044;
    std::optional<double> konto = 1234567;
    QString iban = QStringLiteral("DE89370400440532013000");
    QString bic = QStringLiteral("COBADEFFXXX");
    // Money as decimal text parsed by M, so amounts stay exact; nullptr leaves Guthaben unwritten,
    // which is distinct from a zero credit.
    const char* guthaben = nullptr;
    QString zweck1;
    QString zweck2;
};

struct Parcel {
    QString id;
    QString coop;
    // payout and priceHa are decimal texts parsed by M for exact money, while area is written as a
    // float.
    const char* payout = "0";
    double area = 0;
    const char* priceHa = "0";
};

struct Link {
    QString owner;
    QString parcel;
    QString coop;
    // Only master links are paid; false lets a test show a link that is counted nowhere.
    bool master = true;
};

inline void addRows(db::Connection& conn, const std::vector<Coop>& coops, const std::vector<Owner>& owners,
                    const std::vector<Parcel>& parcels, const std::vector<Link>& links)
{
    // All four tables are written under one transaction that is committed only after the last link
    // is inserted.
    db::Transaction tx(conn);
    data::RowWriter j(conn, conn.tableDef(QStringLiteral("Jagd")));
    for (const Coop& c : coops) {
        j.setText("IDJagd", c.key);
        j.setText("Name", c.name.isEmpty() ? QStringLiteral("JG ") + c.key : c.name);
        j.setText("Auftraggeber", c.auftraggeber);
        j.setFloat("Blz", c.blz);
        j.setText("Konto", c.konto);
        j.setText("DTA", QStringLiteral("N"));
        j.insert();
    }
    data::RowWriter b(conn, conn.tableDef(QStringLiteral("Besitzer")));
    for (const Owner& o : owners) {
        b.setText("IDBesitzer", o.key);
        b.setText("Name", o.name.isEmpty() ? QStringLiteral("Eigner ") + o.key : o.name);
        b.setText("Vorname", o.vorname);
        if (o.blz)
            b.setFloat("Blz", *o.blz);
        if (o.konto)
            b.setFloat("Konto", *o.konto);
        b.setText("IBAN", o.iban);
        b.setText("BIC", o.bic);
        if (o.guthaben)
            b.setMoney("Guthaben", M(o.guthaben));
        b.setText("Verwendungszweck", o.zweck1);
        b.setText("Verwendungszweck2", o.zweck2);
        b.insert();
    }
    data::RowWriter f(conn, conn.tableDef(QStringLiteral("Flur")));
    for (const Parcel& p : parcels) {
        f.setText("IDFlur", p.id);
        f.setText("IDJagd", p.coop);
        f.setMoney("PachtZahlung", M(p.payout));
        f.setFloat("FlurGroesse", p.area);
        f.setMoney("PreisHA", M(p.priceHa));
        // Every parcel is written as eligible, so eligibility never removes a parcel in these
        // tests.
        f.setBool("Pachtberechtigt", true);
        f.insert();
    }
    data::RowWriter l(conn, conn.tableDef(QStringLiteral("FlurBesitzer")));
    for (const Link& k : links) {
        l.setText("IDBesitzer", k.owner);
        l.setText("IDFlur", k.parcel);
        l.setText("IDJagd", k.coop);
        l.setBool("Master", k.master);
        l.insert();
    }
    tx.commit();
}

// Deletes every DTAJagd row first, so looping cases that call this repeatedly keep only the latest
// choice.
inline void choose(db::Connection& conn, const QStringList& coops)
{
    conn.exec(QStringLiteral("DELETE FROM \"DTAJagd\""));
    data::RowWriter w(conn, conn.tableDef(QStringLiteral("DTAJagd")));
    for (const QString& c : coops) {
        w.setText("IDJagd", c);
        w.insert();
    }
}

// One row of a working table, by owner key.
struct PayRow {
    // When the owner has no row, found stays false and every other field stays empty.
    bool found = false;
    QString empfaenger;
    db::Money betrag;
    QString blz, konto;
    QString zweck[5];
    std::optional<db::Money> guthabenAlt, guthabenNeu;
    QString iban, bic, sepaZweck;
};

inline PayRow payRow(db::Connection& conn, const QString& table, const QString& owner)
{
    db::Table t(&conn, table);
    t.open();
    PayRow r;
    if (!t.locate(QStringLiteral("IDBesitzer"), owner))
        return r;
    r.found = true;
    r.empfaenger = t["Empfaenger"].asString();
    r.betrag = t["Betrag"].asMoney();
    r.blz = t["BLZ"].asString();
    r.konto = t["Konto"].asString();
    for (int i = 0; i < 3; ++i)
        r.zweck[i] = t[QStringLiteral("Zweck%1").arg(i + 1)].asString();
    // Zweck4, Zweck5 and the credit columns are read only when the table has a Zweck4 field;
    // otherwise they stay empty or nullopt. A null credit stays nullopt, so "no credit" differs
    // from zero.
    if (t.findField(QStringLiteral("Zweck4"))) {
        r.zweck[3] = t["Zweck4"].asString();
        r.zweck[4] = t["Zweck5"].asString();
        if (!t["GuthabenAlt"].isNull())
            r.guthabenAlt = t["GuthabenAlt"].asMoney();
        if (!t["GuthabenNeu"].isNull())
            r.guthabenNeu = t["GuthabenNeu"].asMoney();
    }
    r.iban = t["IBAN"].asString();
    r.bic = t["BIC"].asString();
    r.sepaZweck = t["SEPAZweck"].asString();
    return r;
}

inline int rowCount(db::Connection& conn, const QString& table)
{
    // The table name goes into the SQL text unquoted by any escaping, so callers pass fixed table
    // names.
    db::Statement st(conn, QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
    st.step();
    return int(st.int64(0));
}

// A fingerprint of every row of every table of the connection's folder.
inline QByteArray contentHash(db::Connection& c)
{
    return testing_support::contentHash(c.folder());
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// xmllint's verdict on FILE against the bank's schema: "" when valid, else its output.
inline QString schemaErrors(const QString& file)
{
    QProcess p;
    // Merges both output streams, so the returned text includes whatever xmllint prints on either
    // one.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("xmllint"),
            {QStringLiteral("--noout"), QStringLiteral("--schema"),
             QStringLiteral(HM_SOURCE_DIR "/tests/payout/data/pain.001.003.03.xsd"), file});
    // Waits at most 30 seconds before giving up with a fixed message.
    if (!p.waitForFinished(30000))
        return QStringLiteral("xmllint did not finish");
    const QString out = QString::fromUtf8(p.readAll());
    // Counts as valid only on a normal exit with code 0.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? QString() : out;
}

} // namespace payfixture
