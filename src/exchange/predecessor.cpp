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
void copyOld(const ParadoxTable& from, db::Dataset& to, const QStringList& leftOut)
{
    const auto& fields = from.fields();
    for (size_t i = 1; i < fields.size(); ++i) {
        db::Field* dst = to.findField(fields[i].name);
        if (!dst || dst->isReadOnly() || leftOut.contains(fields[i].name, Qt::CaseInsensitive))
            continue;
        const QVariant& v = from.values()[i];
        const bool text = fields[i].type == db::FieldType::String || fields[i].type == db::FieldType::Memo;
        if (text || fields[i].type != dst->type())
            dst->setAsString(ParadoxTable::textOf(v, fields[i].type));
        else
            dst->setValue(v);
    }
}

QString oldText(const ParadoxTable& t, const QString& name)
{
    const int i = t.fieldIndex(name);
    if (i < 0)
        t.value(name); // raises: the field is missing
    return ParadoxTable::textOf(t.values()[size_t(i)], t.fields()[size_t(i)].type);
}

void openIfClosed(db::Dataset& ds)
{
    if (!ds.isActive())
        ds.open();
}

// The counter the next row of TABLE will get.
qint64 nextCounter(db::Connection& conn, const QString& table)
{
    // Asked once per row: the statement stays prepared.
    db::Statement& st = conn.prepare(QStringLiteral(
        "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE lower(name) = lower(?1)), 0), "
        "coalesce((SELECT max(rowid) FROM %1), 0)) + 1").arg(db::quoteIdentifier(table)));
    st.bindText(1, table);
    const qint64 next = st.step() ? st.int64(0) : 1;
    st.reset();
    return next;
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
    if (!ui::dialogs().question(QStringLiteral(
            "Die Datenübernahme wird jetzt durchgeführt. Dabei werden alle Bestandsdaten überschrieben !  "
            "Vorgang trotzdem fortsetzen ?")))
        return;
    if (!ui::dialogs().question(QStringLiteral("Sind sie wirklich sicher ?")))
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
                            const std::function<void(ParadoxTable&, db::Table&)>& extra) {
                progress(pct);
                ParadoxTable& t = *old[QString::fromLatin1(name)];
                openIfClosed(target);
                Detached detached(source);
                target.emptyTable();
                for (int r = 0; r < t.recordCount(); ++r) {
                    t.read(r);
                    target.append();
                    // The land-use dataset has no field for the short name.
                    copyOld(t, target, &target == dm_.NutzArt_tt ? QStringList{QStringLiteral("Kurz")} : QStringList{});
                    if (extra)
                        extra(t, target);
                    target.post();
                }
            };
            auto field = [](db::Table& t, const char* n) -> db::Field& { return t.fieldByName(QString::fromLatin1(n)); };

            take("Flurprot.db", *dm_.Protokoll_tt, dm_.protokoll_DS, 5, nullptr);
            take("Lage.db", *dm_.Lage_tt, dm_.Lage_ds, 5, nullptr);
            take("Nutzart.db", *dm_.NutzArt_tt, dm_.NutzArt_DS, 10, [&](ParadoxTable& t, db::Table& n) {
                field(n, "ArtNr").setAsString(oldText(t, QStringLiteral("ArtNr")));
            });
            take("Bank.db", *dm_.Bank_tt, dm_.Bank_ds, 20, nullptr);
            take("Kategori.db", *dm_.Kategorie_tt, dm_.Katergorie_ds, 25, [&](ParadoxTable& t, db::Table& k) {
                field(k, "KategorieNr").setAsString(oldText(t, QStringLiteral("Zaehler")));
                db::Field& kind = field(k, "EinAusgabe");
                if (kind.asString() == QLatin1String("A"))
                    kind.setAsString(QStringLiteral("Ausgabe"));
                else if (kind.asString() == QLatin1String("E"))
                    kind.setAsString(QStringLiteral("Einnahme"));
            });
            take("Empf.db", *dm_.EMPF_tt, dm_.EMPF_ds, 30, [&](ParadoxTable& t, db::Table& e) {
                field(e, "EmpfNr").setAsString(oldText(t, QStringLiteral("Zaehler")));
            });
            take("Buchung.db", *dm_.Buchung_tt, dm_.Buchung_ds, 35, [&](ParadoxTable& t, db::Table& b) {
                field(b, "BuchungsNr").setAsString(oldText(t, QStringLiteral("BuchungsNr")));
            });
            take("Jagd.db", *dm_.JAGD_TT, dm_.JAGD_DS, 40, [&](ParadoxTable& t, db::Table& j) {
                field(j, "IDJagd").setAsString(oldText(t, QStringLiteral("JagdNr")));
                field(j, "PreisA").setValue(t.value(QStringLiteral("PreisHA")));
                field(j, "PreisB").setValue(t.value(QStringLiteral("PreisBHA")));
            });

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
                const QString table = flur.tableName();
                for (int r = 0; r < t.recordCount(); ++r) {
                    t.read(r);
                    // The counter the row will get is its key; checked after the post.
                    const QString key = QString::number(nextCounter(conn, table));
                    flur.append();
                    field(flur, "IDFlur").setAsString(key);
                    copyOld(t, flur, {});
                    if (field(flur, "Preis").asString().isEmpty())
                        field(flur, "Preis").setAsString(QStringLiteral("A"));
                    field(flur, "IDJagd").setAsString(oldText(t, QStringLiteral("JagdNr")));
                    field(flur, "FlurGroesse").setValue(t.value(QStringLiteral("Flur")));
                    field(flur, "Pachtberechtigt").setValue(t.value(QStringLiteral("Pacht")));
                    const QString owner = oldText(t, QStringLiteral("BesitzerNr"));
                    field(flur, "IDBesitzer").setAsString(owner);
                    flur.post();
                    QString id = field(flur, "Zaehler").asString();
                    if (id != key) {
                        flur.edit();
                        field(flur, "IDFlur").setAsString(id);
                        flur.post();
                    }
                    links.append();
                    field(links, "IDFlur").setAsString(id);
                    field(links, "IDBesitzer").setAsString(owner);
                    field(links, "Master").setAsBoolean(true);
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
                for (int r = 0; r < t.recordCount(); ++r) {
                    t.read(r);
                    owners.append();
                    copyOld(t, owners, {});
                    field(owners, "IDBesitzer").setAsString(oldText(t, QStringLiteral("BesitzerNr")));
                    field(owners, "Master").setAsBoolean(true);
                    field(owners, "NameLang").setAsString(records::RecordOperations::displayName(
                        field(owners, "Name").asString(), field(owners, "Vorname").asString(),
                        field(owners, "GebDatum").asDate(), field(owners, "Plz").asString(),
                        field(owners, "Ort").asString()));
                    owners.post();
                }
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
