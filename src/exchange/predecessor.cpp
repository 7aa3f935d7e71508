// The takeover from the Paradox tables of the predecessor edition. It writes through the data
// module's datasets, so that the parcels' price checks, the bookings' rule and the defaults of
// new records apply as for any new record.
#include "exchange/settings.h"

#include "exchange/bulk.h"
#include "exchange/paradox.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/recordops.h"
#include "ui/dialogs.h"
#include "ui/hourglass.h"

#include <QDir>
#include <functional>
#include <map>
#include <memory>

namespace exchange {

namespace {

const QString kFailed = QStringLiteral("Datenübernahme fehlgeschlagen. Evtl. haben sie das falsche Verzeichnis gewählt !");

const char* const kOldTables[] = {"Flurprot.db", "Lage.db", "Nutzart.db", "Bank.db", "Kategori.db",
                                  "Empf.db",     "Buchung.db", "Jagd.db", "Flur.db", "Besitzer.db"};

// Detaches a data source for a scope, so that its grid and details do not follow every record.
class Detached {
public:
    explicit Detached(db::DataSource* s) : s_(s) { s_->detach(); }
    ~Detached() { s_->attach(); }
    Detached(const Detached&) = delete;
    Detached& operator=(const Detached&) = delete;

private:
    db::DataSource* s_;
};

// Every field of the old record but the first into the field of the same name of TO; fields
// that TO lacks or that are read-only there are passed over, texts and values whose types
// differ go through their text form. LEFTOUT: fields the main window's dataset does not declare.
// The pairs are found once per table, as the rows are many.
class OldToNew {
public:
    OldToNew(const ParadoxTable& from, db::Dataset& to, const QStringList& leftOut)
    {
        const auto& fields = from.fields();
        for (size_t i = 1; i < fields.size(); ++i) {
            db::Field* dst = to.findField(fields[i].name);
            if (!dst || dst->isReadOnly() || leftOut.contains(fields[i].name, Qt::CaseInsensitive))
                continue;
            const bool text = fields[i].type == db::FieldType::String || fields[i].type == db::FieldType::Memo;
            pairs_.push_back({i, dst, text || fields[i].type != dst->type(), fields[i].type});
        }
    }
    void copy(const ParadoxTable& from) const
    {
        for (const Pair& p : pairs_) {
            const QVariant& v = from.values()[p.from];
            if (p.viaText)
                p.to->setAsString(ParadoxTable::textOf(v, p.type));
            else
                p.to->setValue(v);
        }
    }

private:
    struct Pair {
        size_t from;
        db::Field* to;
        bool viaText;
        db::FieldType type;
    };
    std::vector<Pair> pairs_;
};

// A field of an old table, found once, read row by row; a missing field raises when read.
class OldField {
public:
    OldField(const ParadoxTable& t, const QString& name) : t_(t), name_(name), i_(t.fieldIndex(name)) {}
    QString text() const { return ParadoxTable::textOf(value(), t_.fields()[size_t(i_)].type); }
    const QVariant& value() const
    {
        if (i_ < 0)
            t_.value(name_); // raises: the field is missing
        return t_.values()[size_t(i_)];
    }

private:
    const ParadoxTable& t_;
    QString name_;
    int i_;
};

void openIfClosed(db::Dataset& ds)
{
    if (!ds.isActive())
        ds.open();
}

// Every row of the old table appended to TO: its fields copied, then EXTRA, then posted.
void copyRows(ParadoxTable& from, db::Table& to, const OldToNew& copy, const std::function<void(db::Table&)>& extra)
{
    for (int r = 0; r < from.recordCount(); ++r) {
        from.read(r);
        to.append();
        copy.copy(from);
        if (extra)
            extra(to);
        to.post();
    }
}

// The counter the next row of TABLE will get.
qint64 nextCounter(db::Connection& conn, const QString& table)
{
    db::Statement st(conn, QStringLiteral(
        "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE lower(name) = lower(?1)), 0), "
        "coalesce((SELECT max(rowid) FROM %1), 0)) + 1").arg(db::quoteIdentifier(table)));
    st.bindText(1, table);
    return st.step() ? st.int64(0) : 1;
}

} // namespace

QStringList SettingsCommands::predecessorTables()
{
    return {QStringLiteral("Flurprot"), QStringLiteral("Lage"),  QStringLiteral("Nutzart"),
            QStringLiteral("Bank"),     QStringLiteral("Kategori"), QStringLiteral("Empf"),
            QStringLiteral("Buchung"),  QStringLiteral("Jagd"),  QStringLiteral("Flur"),
            QStringLiteral("FlurBesitzer"), QStringLiteral("Besitzer")};
}

void SettingsCommands::takeoverPredecessor()
{
    const QString folder = ui::dialogs().folder(QStringLiteral("Verzeichnis PC-Hegemark 3.0"), QString());
    // A cancelled dialog ends the command; the root of the drive is not searched instead.
    if (folder.isEmpty())
        return;
    if (ParadoxTable::findFile(folder, QStringLiteral("Flur.DB")).isEmpty()) {
        ui::dialogs().info(QStringLiteral("Keine Besandsdateien in dem gewählten Verzeichnis ") + folder);
        return;
    }
    if (!ui::dialogs().questionNo(QStringLiteral(
            "Die Datenübernahme wird jetzt durchgeführt. Dabei werden alle Bestandsdaten überschrieben !  "
            "Vorgang trotzdem fortsetzen ?")))
        return;
    if (!ui::dialogs().questionNo(QStringLiteral("Sind sie wirklich sicher ?")))
        return;

    progress(5);
    try {
        ui::Hourglass hourglass;
        // Every old table is opened, and its header checked, before anything is changed.
        std::map<QString, std::unique_ptr<ParadoxTable>> old;
        for (const char* name : kOldTables) {
            const QString file = ParadoxTable::findFile(folder, QString::fromLatin1(name));
            if (file.isEmpty())
                throw db::Error(db::ErrorCode::TableMissing,
                                QStringLiteral("Die Paradox-Tabelle „%1“ fehlt.").arg(QString::fromLatin1(name)));
            old[QString::fromLatin1(name)] = std::make_unique<ParadoxTable>(file);
        }
        db::Connection& conn = dm_.connection();

        bulkRun(dm_, predecessorTables(), [&] {
            auto take = [&](const char* name, db::Table& target, db::DataSource* source, int pct,
                            const std::function<void(db::Table&)>& extra) {
                progress(pct);
                ParadoxTable& t = *old[QString::fromLatin1(name)];
                openIfClosed(target);
                Detached detached(source);
                target.emptyTable();
                // The land-use dataset has no field for the short name.
                const OldToNew copy(t, target, &target == dm_.NutzArt_tt ? QStringList{QStringLiteral("Kurz")} : QStringList{});
                copyRows(t, target, copy, extra);
            };
            auto field = [](db::Table& t, const char* n) -> db::Field& { return t.fieldByName(QString::fromLatin1(n)); };
            auto oldField = [&](const char* table, const char* n) {
                return OldField(*old[QString::fromLatin1(table)], QString::fromLatin1(n));
            };
            // A table whose new key is the text of one of its old fields.
            auto takeKeyed = [&](const char* name, db::Table& target, db::DataSource* source, int pct,
                                 const char* oldKey, const char* newKey) {
                const OldField key = oldField(name, oldKey);
                take(name, target, source, pct, [&](db::Table& n) { field(n, newKey).setAsString(key.text()); });
            };

            take("Flurprot.db", *dm_.Protokoll_tt, dm_.protokoll_DS, 5, nullptr);
            take("Lage.db", *dm_.Lage_tt, dm_.Lage_ds, 5, nullptr);
            takeKeyed("Nutzart.db", *dm_.NutzArt_tt, dm_.NutzArt_DS, 10, "ArtNr", "ArtNr");
            take("Bank.db", *dm_.Bank_tt, dm_.Bank_ds, 20, nullptr);
            {
                const OldField counter = oldField("Kategori.db", "Zaehler");
                take("Kategori.db", *dm_.Kategorie_tt, dm_.Katergorie_ds, 25, [&](db::Table& k) {
                    field(k, "KategorieNr").setAsString(counter.text());
                    db::Field& kind = field(k, "EinAusgabe");
                    if (kind.asString() == QLatin1String("A"))
                        kind.setAsString(QStringLiteral("Ausgabe"));
                    else if (kind.asString() == QLatin1String("E"))
                        kind.setAsString(QStringLiteral("Einnahme"));
                });
            }
            takeKeyed("Empf.db", *dm_.EMPF_tt, dm_.EMPF_ds, 30, "Zaehler", "EmpfNr");
            takeKeyed("Buchung.db", *dm_.Buchung_tt, dm_.Buchung_ds, 35, "BuchungsNr", "BuchungsNr");
            {
                const OldField number = oldField("Jagd.db", "JagdNr");
                const OldField priceA = oldField("Jagd.db", "PreisHA");
                const OldField priceB = oldField("Jagd.db", "PreisBHA");
                take("Jagd.db", *dm_.JAGD_TT, dm_.JAGD_DS, 40, [&](db::Table& j) {
                    field(j, "IDJagd").setAsString(number.text());
                    field(j, "PreisA").setValue(priceA.value());
                    field(j, "PreisB").setValue(priceB.value());
                });
            }

            // Parcels, each numbered by the new table's counter, with one master link.
            progress(65);
            {
                db::Table& flur = *dm_.FLUR_TT;
                db::Table& links = *dm_.FLURBESITZER_TT;
                openIfClosed(flur);
                openIfClosed(links);
                Detached d1(dm_.FLUR_DS);
                Detached d2(dm_.FLURBESITZER_DS);
                // The parcels' price checks look up a cooperative per row: its hunters follow once.
                Detached d3(dm_.JAGD_DS);
                links.emptyTable();
                flur.emptyTable();
                db::IndexesOff indexesOff(conn, {QStringLiteral("Flur"), QStringLiteral("FlurBesitzer")},
                                          db::IndexesOff::KeepUnique);
                progress(70);
                ParadoxTable& t = *old[QStringLiteral("Flur.db")];
                const OldToNew copy(t, flur, {});
                const OldField jagdNr(t, QStringLiteral("JagdNr")), size(t, QStringLiteral("Flur")),
                    lease(t, QStringLiteral("Pacht")), ownerNr(t, QStringLiteral("BesitzerNr"));
                db::Field& idFlur = field(flur, "IDFlur");
                db::Field& counter = field(flur, "Zaehler");
                db::Field& price = field(flur, "Preis");
                db::Field& idJagd = field(flur, "IDJagd");
                db::Field& area = field(flur, "FlurGroesse");
                db::Field& leased = field(flur, "Pachtberechtigt");
                db::Field& idOwner = field(flur, "IDBesitzer");
                db::Field& linkParcel = field(links, "IDFlur");
                db::Field& linkOwner = field(links, "IDBesitzer");
                db::Field& linkMaster = field(links, "Master");
                // Rows are only added here, so each takes the counter after the one before.
                qint64 next = nextCounter(conn, flur.tableName());
                for (int r = 0; r < t.recordCount(); ++r) {
                    t.read(r);
                    // The counter the row will get is its key; checked after the post.
                    const QString key = QString::number(next);
                    flur.append();
                    idFlur.setAsString(key);
                    copy.copy(t);
                    if (price.asString().isEmpty())
                        price.setAsString(QStringLiteral("A"));
                    idJagd.setAsString(jagdNr.text());
                    area.setValue(size.value());
                    leased.setValue(lease.value());
                    const QString owner = ownerNr.text();
                    idOwner.setAsString(owner);
                    flur.post();
                    const QString id = counter.asString();
                    if (id != key) {
                        flur.edit();
                        idFlur.setAsString(id);
                        flur.post();
                    }
                    next = id.toLongLong() + 1;
                    links.append();
                    linkParcel.setAsString(id);
                    linkOwner.setAsString(owner);
                    linkMaster.setAsBoolean(true);
                    links.post();
                }
                indexesOff.restore();
            }

            // Owners, each a master owner with its display name; an unreadable birth date is empty.
            progress(80);
            {
                db::Table& owners = *dm_.BESITZER_TT;
                openIfClosed(owners);
                Detached detached(dm_.BESITZER_DS);
                owners.setFiltered(false);
                owners.emptyTable();
                db::IndexesOff indexesOff(conn, {QStringLiteral("Besitzer")}, db::IndexesOff::KeepUnique);
                ParadoxTable& t = *old[QStringLiteral("Besitzer.db")];
                const OldToNew copy(t, owners, {});
                const OldField ownerNr(t, QStringLiteral("BesitzerNr"));
                db::Field& idOwner = field(owners, "IDBesitzer");
                db::Field& master = field(owners, "Master");
                db::Field& longName = field(owners, "NameLang");
                db::Field& name = field(owners, "Name");
                db::Field& firstName = field(owners, "Vorname");
                db::Field& born = field(owners, "GebDatum");
                db::Field& postcode = field(owners, "Plz");
                db::Field& town = field(owners, "Ort");
                copyRows(t, owners, copy, [&](db::Table&) {
                    idOwner.setAsString(ownerNr.text());
                    master.setAsBoolean(true);
                    longName.setAsString(records::RecordOperations::displayName(
                        name.asString(), firstName.asString(), born.asDate(), postcode.asString(), town.asString()));
                });
                indexesOff.restore();
                progress(90);
            }
        });
    } catch (const db::Error& e) {
        ui::dialogs().info(kFailed + QLatin1Char('\n') + e.message());
        return;
    }
    progress(100);
    ui::dialogs().info(QStringLiteral(
        "Datenübernahme erfolgreich durchgeführt ! Bitte schliessen sie das Programm und starten sie es erneut !"));
    records::globals().ShutdownRequested = QStringLiteral("J");
    progress(0);
}

} // namespace exchange
