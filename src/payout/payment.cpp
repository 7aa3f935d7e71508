/*
 * Builds the payment table in one transaction from the master links of the cooperatives listed in
 * DTAJagd. Those links are sorted by owner key and written anew to Rechnen, and the first stored
 * row of each named parcel and owner is read. Each run of links with the same owner is folded into
 * one Payment with its purpose lines. Each payment with something to pay goes to Zahlung after the
 * minimum-amount rule, or to ZahlFehler when its bank data fails the check. PaymentOptions::from
 * supplies the settings, and purposeLines builds the text lines that both tables receive.
 */
#include "payout/payment.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "payout/rounding.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace payout {

namespace {

// Width that every purpose line and the payee name are cut to.
constexpr int LineWidth = 27;
// Width that the single SEPA purpose text is cut to.
constexpr int SepaWidth = 70;

QString textAt(const db::Statement& st, int c) { return st.text(c); }

// An empty money column gives no value at all rather than 0, so an owner's missing credit stays
// distinguishable from a zero credit.
std::optional<db::Money> moneyAt(const db::Statement& st, int c)
{
    if (st.isNull(c))
        return std::nullopt;
    return db::Money::fromRaw(st.fieldValue(c, db::FieldType::Money).toLongLong());
}

// Owner data as read from the first row of its key; a default Owner, with all texts empty and no
// credit, stands for an owner key with no row.
struct Owner {
    QString name;
    QString vorname;
    // Filled through floatText, so a stored 12345678.0 reads "12345678" and an empty column reads
    // "".
    QString blz;     // plain digits or ""
    QString konto;
    QString iban;
    QString bic;
    std::optional<db::Money> guthaben;
    QString zweck1;
    QString zweck2;
};

// Defaults (no payout, no area, no price) are what a link to a nonexistent parcel contributes.
struct Parcel {
    db::Money payout;
    int32_t area = 0;
    db::Money priceHa;
};

struct Link {
    // Sorted bytewise so the order matches the owner index rather than QString comparison.
    QByteArray ownerKey; // UTF-8, the order of the owner index
    QString owner;
    QString coop;
    QString parcel;
};

// A payment as it is built: one per owner.
struct Payment {
    QString owner;
    QString empfaenger;
    db::Money betrag;
    QString blz;
    QString konto;
    QString iban;
    QString bic;
    std::optional<db::Money> guthabenAlt;
    std::optional<db::Money> guthabenNeu;
    PurposeLines lines;
};

// Renders a float column as text for bank numbers; empty columns become "" so the validity check
// sees them as missing.
QString floatText(const db::Statement& st, int c)
{
    if (st.isNull(c))
        return QString();
    return plainNumber(st.fieldValue(c, db::FieldType::Float).toDouble(), false);
}

// Text that does not parse as a number, including "", is written as NULL rather than 0.
void bindNumber(db::Statement& st, int i, const QString& digits)
{
    bool ok = false;
    const double v = digits.toDouble(&ok);
    if (ok)
        st.bindDouble(i, v);
    else
        st.bindNull(i);
}

void bindMoney(db::Statement& st, int i, const std::optional<db::Money>& m)
{
    if (m)
        st.bindInt64(i, m->raw);
    else
        st.bindNull(i);
}

} // namespace

PaymentOptions PaymentOptions::from(db::Dataset& stamm)
{
    PaymentOptions o;
    o.buchungstext = stamm[QStringLiteral("Buchungstext")].asString();
    o.flurAnzahl = stamm[QStringLiteral("DTAFlurAnzahl")].asBoolean();
    o.flurGroesse = stamm[QStringLiteral("DTAFlurGroesse")].asBoolean();
    o.preisHa = stamm[QStringLiteral("DTAPreisHA")].asBoolean();
    o.mitfuehren = stamm[QStringLiteral("MindesbetragMitfuehren")].asBoolean();
    o.beruecksichtigen = stamm[QStringLiteral("MindestbetragBeruecksichtigen")].asBoolean();
    // A NULL minimum leaves mindestbetrag at its default, so every positive total passes the
    // minimum test.
    const db::Field& min = stamm[QStringLiteral("Mindesbetrag")];
    if (!min.isNull()) {
        const double v = min.asFloat();
        // Bounds are checked on the float before conversion, and the sign after it, so rounding
        // cannot slip a negative amount through.
        if (!std::isfinite(v) || std::fabs(v) > 1e12)
            throw db::Error(db::ErrorCode::BadValue,
                            QStringLiteral("Der Mindestbetrag ist keine gültige Zahl."));
        o.mindestbetrag = toMoney(Extended(v));
        if (o.mindestbetrag.raw < 0)
            throw db::Error(db::ErrorCode::BadValue,
                            QStringLiteral("Der Mindestbetrag darf nicht negativ sein."));
    }
    return o;
}

QString shortPrice(db::Money price)
{
    QString s = price.toPlainString();
    s.replace(u'.', u',');
    return s;
}

QString plainNumber(double v, bool isNull)
{
    if (isNull || !std::isfinite(v))
        return QString();
    // Integral values below 1e15 print without a fraction or exponent, e.g. 8.0 gives "8"; others
    // use 15 significant digits.
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

PurposeLines purposeLines(const PaymentOptions& o, int n, int32_t area, db::Money price,
                          const QString& ownText1, const QString& ownText2)
{
    QString a;
    QString b;
    if (o.flurAnzahl)
        a = QStringLiteral("Anzahl ") + QString::number(n) + QStringLiteral(" - ");
    if (o.flurGroesse)
        a += QString::number(area) + QStringLiteral(" qm ");
    if (o.preisHa) {
        // Only with count, area and price all enabled does the price get a line of its own;
        // otherwise it is appended to the first line as " - <price> EUR/HA".
        if (o.flurAnzahl && o.flurGroesse)
            b = QStringLiteral("Preis pro ha ") + shortPrice(price) + QStringLiteral(" EUR");
        else
            a += QStringLiteral(" - ") + shortPrice(price) + QStringLiteral(" EUR/HA");
    }

    PurposeLines l;
    l.zweck[0] = o.buchungstext;
    if (!a.isEmpty())
        l.zweck[1] = a;
    if (!b.isEmpty())
        l.zweck[2] = b;
    // The owner's own two texts take the first two free slots after the generated lines. With no
    // generated line they land in slots 1 and 2, with one line in slots 2 and 3, with two lines in
    // slots 3 and 4.
    if (l.zweck[1].isEmpty()) {
        l.zweck[1] = ownText1;
        l.zweck[2] = ownText2;
    } else if (l.zweck[2].isEmpty()) {
        l.zweck[2] = ownText1;
        l.zweck[3] = ownText2;
    } else {
        l.zweck[3] = ownText1;
        l.zweck[4] = ownText2;
    }
    for (QString& z : l.zweck)
        z.truncate(LineWidth);
    // Built from the untruncated pieces, so it can carry more than the 27-character lines do, up
    // to 70 characters.
    l.sepaZweck = (o.buchungstext + u' ' + a + u' ' + b).left(SepaWidth);
    return l;
}

QString failedPaymentsText(int failed)
{
    return QString::number(failed) + QStringLiteral(" fehlerhafte Datensätze werden nicht Ausgeführt !");
}

PaymentResult PaymentComputation::run(const PaymentOptions& o)
{
    PaymentResult result;
    db::Transaction tx(conn_);

    // Chosen cooperatives.
    QSet<QString> chosen;
    {
        db::Statement st(conn_, QStringLiteral("SELECT \"IDJagd\" FROM \"DTAJagd\""));
        while (st.step())
            chosen.insert(textAt(st, 0));
    }

    // Links to pay: master links of a chosen cooperative, in table order.
    std::vector<Link> links;
    QSet<QString> parcelKeys;
    {
        db::Statement st(conn_, QStringLiteral(
            "SELECT \"IDBesitzer\", \"IDJagd\", \"IDFlur\", \"Master\" FROM \"FlurBesitzer\" ORDER BY rowid"));
        while (st.step()) {
            // Only master links are paid; a link to a cooperative not chosen is dropped.
            if (!st.fieldValue(3, db::FieldType::Boolean).toBool())
                continue;
            const QString coop = textAt(st, 1);
            if (!chosen.contains(coop))
                continue;
            const QString owner = textAt(st, 0);
            links.push_back({owner.toUtf8(), owner, coop, textAt(st, 2)});
            parcelKeys.insert(links.back().parcel);
        }
    }
    // Counts the chosen master links, including those whose owner later pays nothing.
    result.links = int(links.size());

    // The walk of Rechnen in the owner index's order: by key, then as appended. Appended in
    // that order, which keeps the index writes in sequence and the walk the same.
    std::stable_sort(links.begin(), links.end(),
                     [](const Link& a, const Link& b) { return a.ownerKey < b.ownerKey; });
    conn_.exec(QStringLiteral("DELETE FROM \"Rechnen\""));
    {
        db::Statement ins(conn_, QStringLiteral(
            "INSERT INTO \"Rechnen\" (\"IDBesitzer\", \"IDJagd\", \"IDFlur\", \"Master\", \"Eigentuemer\") "
            "VALUES (?1, ?2, ?3, 1, '')"));
        for (const Link& l : links) {
            ins.reset();
            ins.bindText(1, l.owner);
            ins.bindText(2, l.coop);
            ins.bindText(3, l.parcel);
            ins.run();
        }
    }

    // The parcels and owners the links name; a key search finds the first row of a key.
    QHash<QString, Parcel> parcels;
    parcels.reserve(parcelKeys.size());
    {
        db::Statement st(conn_, QStringLiteral(
            "SELECT \"IDFlur\", \"PachtZahlung\", \"FlurGroesse\", \"PreisHA\" FROM \"Flur\" ORDER BY rowid"));
        while (st.step()) {
            const QString key = textAt(st, 0);
            // Keeps the first row of each parcel key in rowid order and ignores later duplicates,
            // as a key search would.
            if (!parcelKeys.contains(key) || parcels.contains(key))
                continue;
            Parcel p;
            p.payout = moneyAt(st, 1).value_or(db::Money());
            // Area is rounded to whole square metres here, so the per-owner sum is an integer sum.
            p.area = st.isNull(2) ? 0 : roundArea(st.fieldValue(2, db::FieldType::Float).toDouble());
            p.priceHa = moneyAt(st, 3).value_or(db::Money());
            parcels.insert(key, p);
        }
    }
    QHash<QString, Owner> owners;
    {
        QSet<QString> ownerKeys;
        for (const Link& l : links)
            ownerKeys.insert(l.owner);
        db::Statement st(conn_, QStringLiteral(
            "SELECT \"IDBesitzer\", \"Name\", \"Vorname\", \"Blz\", \"Konto\", \"IBAN\", \"BIC\", \"Guthaben\", "
            "\"Verwendungszweck\", \"Verwendungszweck2\" FROM \"Besitzer\" ORDER BY rowid"));
        while (st.step()) {
            const QString key = textAt(st, 0);
            if (!ownerKeys.contains(key) || owners.contains(key))
                continue;
            owners.insert(key, Owner{textAt(st, 1), textAt(st, 2), floatText(st, 3), floatText(st, 4),
                                     textAt(st, 5), textAt(st, 6), moneyAt(st, 7), textAt(st, 8),
                                     textAt(st, 9)});
        }
    }

    // One payment per owner: the sum of the payouts, the count and area of the parcels and
    // the price of the last one walked. A missing owner gives a payment without payee and
    // bank data; a missing parcel counts, with nothing to pay and no area.
    std::vector<Payment> payments;
    // The outer index is advanced only by the inner loop, which consumes every adjacent link of
    // the same owner; the sort guarantees those links are adjacent.
    for (size_t i = 0; i < links.size();) {
        const QString& key = links[i].owner;
        const auto ownerIt = owners.constFind(key);
        const Owner owner = ownerIt == owners.constEnd() ? Owner{} : *ownerIt;
        Payment p;
        p.owner = key;
        // Shown as "Name, Vorname", or the name alone when there is no first name, then cut to 27
        // characters.
        p.empfaenger = owner.vorname.isEmpty() ? owner.name : owner.name + QStringLiteral(", ") + owner.vorname;
        p.empfaenger.truncate(LineWidth);
        p.blz = owner.blz;
        p.konto = owner.konto;
        p.iban = owner.iban;
        p.bic = owner.bic;
        p.guthabenAlt = owner.guthaben;
        int n = 0;
        int32_t area = 0;
        db::Money price;
        for (; i < links.size() && links[i].owner == key; ++i) {
            const auto parcel = parcels.constFind(links[i].parcel);
            const Parcel pc = parcel == parcels.constEnd() ? Parcel{} : *parcel;
            p.betrag += pc.payout;
            ++n;
            // Overflow of the owner's area sum aborts the whole run with an error naming the
            // owner, before anything is committed.
            if (__builtin_add_overflow(area, pc.area, &area))
                throw db::Error(db::ErrorCode::BadValue,
                                QStringLiteral("Die Flächensumme des Eigentümers „%1“ ist zu groß.").arg(key));
            // Overwritten on each link, so only the last parcel's price per hectare reaches the
            // purpose line.
            price = pc.priceHa;
        }
        p.lines = purposeLines(o, n, area, price, owner.zweck1, owner.zweck2);
        payments.push_back(std::move(p));
    }

    conn_.exec(QStringLiteral("DELETE FROM \"Zahlung\""));
    conn_.exec(QStringLiteral("DELETE FROM \"ZahlFehler\""));
    db::Statement pay(conn_, QStringLiteral(
        "INSERT INTO \"Zahlung\" (\"Empfaenger\", \"Betrag\", \"BLZ\", \"Konto\", \"Zweck1\", \"Zweck2\", "
        "\"Zweck3\", \"Zweck4\", \"Zweck5\", \"IDBesitzer\", \"GuthabenAlt\", \"GuthabenNeu\", \"IBAN\", \"BIC\", "
        "\"SEPAZweck\", \"Auftraggeber\", \"Zweck6\", \"Zweck7\") "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, '', '', '')"));
    db::Statement fail(conn_, QStringLiteral(
        "INSERT INTO \"ZahlFehler\" (\"Empfaenger\", \"Zweck1\", \"Betrag\", \"Konto\", \"BLZ\", \"IBAN\", \"BIC\", "
        "\"IDBesitzer\", \"Zweck2\", \"Zweck3\", \"Auftraggeber\", \"SEPAZweck\") "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, '', '', '', '')"));
    for (Payment& p : payments) {
        // Nothing to pay: owners without entitled parcels, owners who take no lease.
        if (p.betrag.raw <= 0)
            continue;
        // A payment is valid only with a booking text, an account, a bank code of exactly 8
        // characters and a BIC of at least 11 characters that is not "kein Eintrag".
        const bool valid = !p.lines.zweck[0].isEmpty() && !p.konto.isEmpty() && p.blz.size() == 8
            && p.bic != QLatin1String("kein Eintrag") && p.bic.size() >= 11;
        if (!valid) {
            fail.reset();
            fail.bindText(1, p.empfaenger);
            fail.bindText(2, p.lines.zweck[0]);
            fail.bindInt64(3, p.betrag.raw);
            bindNumber(fail, 4, p.konto);
            bindNumber(fail, 5, p.blz);
            fail.bindText(6, p.iban);
            fail.bindText(7, p.bic);
            fail.bindText(8, p.owner);
            fail.run();
            ++result.failed;
            continue;
        }
        // Minimum and credit, in exact money.
        const db::Money total = o.beruecksichtigen ? p.betrag + p.guthabenAlt.value_or(db::Money()) : p.betrag;
        if (o.mindestbetrag <= total) {
            // When the amount is paid, guthabenNeu stays empty and is written as NULL.
            p.betrag = total;
        } else {
            p.betrag = db::Money();
            p.guthabenNeu = o.mitfuehren ? total : db::Money();
        }
        pay.reset();
        pay.bindText(1, p.empfaenger);
        pay.bindInt64(2, p.betrag.raw);
        bindNumber(pay, 3, p.blz);
        bindNumber(pay, 4, p.konto);
        for (int z = 0; z < 5; ++z)
            pay.bindText(5 + z, p.lines.zweck[z]);
        pay.bindText(10, p.owner);
        bindMoney(pay, 11, p.guthabenAlt);
        bindMoney(pay, 12, p.guthabenNeu);
        pay.bindText(13, p.iban);
        pay.bindText(14, p.bic);
        pay.bindText(15, p.lines.sepaZweck);
        pay.run();
        // A row written with amount 0 was held back by the minimum and counts as held, not as a
        // payment.
        if (p.betrag.raw != 0) {
            ++result.payments;
            result.sum += p.betrag;
        } else {
            ++result.held;
        }
    }
    tx.commit();
    // Other readers are told of the three rewritten tables only after the commit.
    for (const char* t : {"Rechnen", "Zahlung", "ZahlFehler"})
        conn_.notifyChanged(QString::fromLatin1(t));
    return result;
}

} // namespace payout
