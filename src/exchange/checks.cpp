// The two repairs of the stored data: master links and parcel denominators.
#include "exchange/settings.h"

#include "exchange/bulk.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "ui/dialogs.h"
#include "ui/hourglass.h"

#include <QHash>
#include <algorithm>
#include <optional>

namespace exchange {

namespace {

struct Link {
    qint64 rowid;
    QString parcel;
    QString owner;
    bool master;
    bool masterNull;
    bool marked;        // Eigentuemer holds text that the check empties
    bool remove = false;
    bool demote = false;
};

// A key in the check's order: whole numbers by their value (blanks around them ignored, any
// number of digits), above every key that is no whole number; those by their text. Equal
// values of different texts ("12", " 12", "012") stand together, ordered by their text, but
// stay different keys.
struct KeyOrder {
    bool number = false;
    bool negative = false;
    QString digits; // without sign and leading zeros
    QString text;

    explicit KeyOrder(const QString& key) : text(key)
    {
        QString t = key.trimmed();
        if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
            negative = t.startsWith(QLatin1Char('-'));
            t.remove(0, 1);
        }
        number = !t.isEmpty() && std::all_of(t.cbegin(), t.cend(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        if (!number)
            return;
        int i = 0;
        while (i + 1 < t.size() && t[i] == QLatin1Char('0'))
            ++i;
        digits = t.mid(i);
        negative = negative && digits != QLatin1String("0");
    }

    // <0, 0, >0 as A sorts before, with or after B in ascending order.
    static int compare(const KeyOrder& a, const KeyOrder& b)
    {
        if (a.number != b.number)
            return a.number ? 1 : -1;
        if (a.number) {
            if (a.negative != b.negative)
                return a.negative ? -1 : 1;
            int c = a.digits.size() != b.digits.size() ? (a.digits.size() < b.digits.size() ? -1 : 1)
                                                      : a.digits.compare(b.digits);
            if (a.negative)
                c = -c;
            if (c != 0)
                return c;
        }
        return a.text.compare(b.text);
    }
};

} // namespace

// The links are walked in the order of IDFLURBESITZER, descending: parcel key, owner key and
// master flag, the keys compared as whole numbers (KeyOrder), so of several master links of a
// parcel the one of the highest owner key stays. Parcels and owners are told apart by their
// text, so a key that is no number is no error and "12" and " 12" are different owners.
void SettingsCommands::checkMasterLinks()
{
    ui::Hourglass hourglass;
    db::Connection& conn = dm_.connection();
    int updated = 0;
    bulkRun(dm_, {QStringLiteral("FlurBesitzer"), QStringLiteral("Flur")}, [&] {
        std::vector<Link> links;
        {
            db::Statement st(conn, QStringLiteral(
                "SELECT rowid, \"IDFlur\", \"IDBesitzer\", \"Master\", \"Eigentuemer\" FROM \"FlurBesitzer\" "
                "ORDER BY rowid"));
            while (st.step()) {
                const QVariant m = st.fieldValue(3, db::FieldType::Boolean);
                links.push_back({st.int64(0), st.text(1), st.text(2), m.toBool(), m.isNull(), !st.text(4).isEmpty()});
            }
        }
        {
            // Each key is made comparable once; equal links keep their stored order.
            QHash<QString, int> rank;
            for (const Link& l : links)
                for (const QString* k : {&l.parcel, &l.owner})
                    rank.insert(*k, 0);
            std::vector<KeyOrder> keys;
            keys.reserve(std::size_t(rank.size()));
            for (auto it = rank.cbegin(); it != rank.cend(); ++it)
                keys.emplace_back(it.key());
            std::sort(keys.begin(), keys.end(),
                      [](const KeyOrder& a, const KeyOrder& b) { return KeyOrder::compare(a, b) < 0; });
            for (std::size_t i = 0; i < keys.size(); ++i)
                rank[keys[i].text] = int(i);
            std::stable_sort(links.begin(), links.end(), [&](const Link& a, const Link& b) {
                const int pa = rank.value(a.parcel), pb = rank.value(b.parcel);
                if (pa != pb)
                    return pa > pb;
                const int oa = rank.value(a.owner), ob = rank.value(b.owner);
                if (oa != ob)
                    return oa > ob;
                return a.master > b.master;
            });
        }
        // First pass: the first master link of a parcel stays master, further ones become plain
        // links; of several links of one owner to one parcel the first stays.
        std::optional<QString> prevParcel, prevOwner;
        bool masterSeen = false;
        for (Link& l : links) {
            if (!prevParcel || l.parcel != *prevParcel) {
                masterSeen = l.master;
            } else {
                if (masterSeen && l.master) {
                    l.master = false;
                    l.demote = true;
                }
                if (prevOwner && l.owner == *prevOwner && !l.master)
                    l.remove = true;
                if (l.master)
                    masterSeen = true;
            }
            prevParcel = l.parcel;
            prevOwner = l.owner;
        }
        // Second pass: an empty flag becomes false, the marked links go.
        db::Statement del(conn, QStringLiteral("DELETE FROM \"FlurBesitzer\" WHERE rowid = ?1"));
        db::Statement upd(conn, QStringLiteral(
            "UPDATE \"FlurBesitzer\" SET \"Master\" = ?2, \"Eigentuemer\" = '' WHERE rowid = ?1"));
        QHash<QString, QString> masterOf;
        for (const Link& l : links) {
            if (l.remove) {
                del.reset();
                del.bindInt64(1, l.rowid);
                del.run();
                continue;
            }
            if (l.demote || l.masterNull || l.marked) {
                upd.reset();
                upd.bindInt64(1, l.rowid);
                upd.bindInt64(2, l.master ? 1 : 0);
                upd.run();
            }
            if (l.master)
                masterOf.insert(l.parcel, l.owner);
        }
        // Third pass: each parcel (the first row of its key) takes its master link's owner.
        QHash<QString, std::pair<qint64, QString>> parcels;
        {
            db::Statement st(conn, QStringLiteral("SELECT rowid, \"IDFlur\", \"IDBesitzer\" FROM \"Flur\" ORDER BY rowid"));
            while (st.step()) {
                const QString key = st.text(1);
                if (!parcels.contains(key))
                    parcels.insert(key, {st.int64(0), st.text(2)});
            }
        }
        db::Statement setOwner(conn, QStringLiteral("UPDATE \"Flur\" SET \"IDBesitzer\" = ?2 WHERE rowid = ?1"));
        for (auto it = masterOf.cbegin(); it != masterOf.cend(); ++it) {
            auto p = parcels.constFind(it.key());
            if (p == parcels.cend() || p->second == it.value())
                continue;
            setOwner.reset();
            setOwner.bindInt64(1, p->first);
            setOwner.bindText(2, it.value());
            setOwner.run();
            ++updated;
        }
    });
    ui::dialogs().message(QStringLiteral("Datenabgleich beendet ! %1 Datensätze wurden aktualisiert !").arg(updated));
}

// The denominator is the three characters from position length - 6 (counted from 1, at
// least 1) of KatasterNr; every parcel the parcel dataset shows (its filter and master
// included) with a KatasterNr gets it.
void SettingsCommands::fillDenominators()
{
    if (!ui::dialogs().questionNo(QStringLiteral(
            "Flurstücksnenner aus den ALB Daten auslesen. Vorhandene Flurstücksnenner werden dabei überschrieben !")))
        return;
    ui::Hourglass hourglass;
    db::Table& flur = *dm_.FLUR_TT;
    db::Connection& conn = dm_.connection();
    bulkRun(dm_, {QStringLiteral("Flur")}, [&] {
        QVariantList binds;
        const QString where = flur.isActive() ? flur.whereSql(&binds) : QString();
        QString sql = QStringLiteral(
            "UPDATE \"Flur\" SET \"FlurstueckZusatz\" = "
            "substr(\"KatasterNr\", max(length(\"KatasterNr\") - 6, 1), 3) WHERE \"KatasterNr\" <> ''");
        if (!where.trimmed().isEmpty())
            sql += QStringLiteral(" AND (%1)").arg(where);
        db::Statement st(conn, sql);
        for (int i = 0; i < binds.size(); ++i)
            st.bind(i + 1, binds[i]);
        st.run();
    });
    ui::dialogs().message(QStringLiteral("Flurstücksnenner ergänzt !"));
}

} // namespace exchange
