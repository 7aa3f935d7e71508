#include "records/recordops.h"
#include "ui/hourglass.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "records/cooperatives.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDate>

#include <utility>
#include <vector>

namespace records {

namespace {

const QString kIDFlur = QStringLiteral("IDFlur");
const QString kIDBesitzer = QStringLiteral("IDBesitzer");

// New owners, parcels without a usable last key and bookings start here.
constexpr qint64 kFirstKey = 10000;

using ui::Hourglass;

// Runs BODY with SOURCE detached and attaches it again afterwards, also when BODY fails:
// a grid left detached would never follow its dataset again.
template <typename F>
void whileDetached(db::DataSource* source, F&& body)
{
    source->detach();
    try {
        body();
    } catch (...) {
        try {
            source->attach();
        } catch (...) {
            // The error of BODY is the one to show.
        }
        throw;
    }
    source->attach();
}

// A key read as a number; false when the text is no whole number.
bool keyNumber(const QString& text, qint64* out)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok, 10);
    if (ok)
        *out = n;
    return ok;
}

// Commands start from browse state. A pending change is posted as it always was; one that
// the engine refuses is dropped, so that the user reads the refusal once and the command
// still runs, instead of meeting the same refusal at every later command. False when a
// change was dropped: a delete then stops, as the row it would hit is not the one meant.
bool fromBrowse(db::Dataset& ds)
{
    if (!ds.isEditing())
        return true;
    try {
        ds.post();
        return true;
    } catch (const db::Error& e) {
        ds.cancel();
        ui::dialogs().error(e.message());
        return false;
    }
}

void openIfClosed(db::Dataset& ds)
{
    if (!ds.isActive())
        ds.open();
}

// The fields of the parcel copy's source cursor: the first (IDJagd) is set explicitly;
// payout, grid coordinates, the bulk-change mark and the counter are not copied.
const QStringList& parcelCopyFields()
{
    static const QStringList fields = {
        QStringLiteral("IDJagd"), QStringLiteral("Gemarkung"), QStringLiteral("FlurGroesse"),
        QStringLiteral("PreisHA"), QStringLiteral("PreisGesamt"), QStringLiteral("IDBesitzer"),
        QStringLiteral("FlurNr"), QStringLiteral("Flurstueck"), QStringLiteral("Sonderzahlung"),
        QStringLiteral("SchadenHA"), QStringLiteral("SchadenDM"), QStringLiteral("Jagdbar"),
        QStringLiteral("Pachtberechtigt"), QStringLiteral("Enklave"), QStringLiteral("Hinweis"),
        QStringLiteral("Nutzart"), QStringLiteral("EnklaveNr"), QStringLiteral("HausNr"),
        QStringLiteral("Lage"), QStringLiteral("KatasterNr"), QStringLiteral("ALB"),
        QStringLiteral("DateiName"), QStringLiteral("ALBDatum"), QStringLiteral("Restguthaben"),
        QStringLiteral("Zahlung"), QStringLiteral("Preis"),
    };
    return fields;
}

} // namespace

RecordOperations::RecordOperations(DataModule& dm, QObject* parent)
    : QObject(parent), dm_(dm), alive_(&dm)
{
}

RecordOperations::~RecordOperations()
{
    unbindEvents();
}

// ---- key allocation ----------------------------------------------------------------------

// The first key from START upwards that a key search of SEARCH (on its current index)
// does not find. Keys sort as text, so "99999" stays the last key while "100000" and more
// are taken, and every new record would count up through the whole run of taken keys.
// The run found last time is remembered and skipped as long as nothing in the database has
// changed since the record with the key after it was posted; every key returned has still
// been searched for.
QString RecordOperations::freeKey(KeyRun& run, db::Table& search, qint64 start)
{
    qint64 n = start;
    run.probeStart = start;
    if (run.valid && run.start <= start && start < run.next) {
        // Any row changed through this connection, or a commit by another one, makes the
        // run unproven.
        db::Connection& conn = *search.connection();
        if (conn.handle() == run.handle && conn.changeStamp() == run.stamp) {
            n = run.next;
            run.probeStart = run.start;
        }
    }
    while (search.findKey(QString::number(n)))
        ++n;
    return QString::number(n);
}

// KEY has been posted: the keys from the start of the count up to KEY are all taken.
void RecordOperations::keyTaken(KeyRun& run, db::Connection& conn, qint64 key)
{
    run.start = run.probeStart;
    run.next = key + 1;
    run.handle = conn.handle();
    run.stamp = conn.changeStamp();
    run.valid = true;
}

// One more than the last parcel key in the text order of the index; 10000 when there is
// no parcel or the last key is no number (as the owner rule does).
qint64 RecordOperations::parcelStartKey()
{
    db::Table& such = *dm_.FlurSuch_tt;
    openIfClosed(such);
    such.setIndexName(QStringLiteral("IDFLUR"));
    such.last();
    qint64 last = 0;
    if (such.isEmpty() || !keyNumber(such.fieldByName(kIDFlur).asString(), &last))
        return kFirstKey;
    return last + 1;
}

// ---- parcels -------------------------------------------------------------------------------

void RecordOperations::FlurNeuanlage()
{
    db::Table& flur = *dm_.FLUR_TT;
    fromBrowse(flur);
    whileDetached(dm_.FLUR_DS, [&] {
        const QString key = freeKey(parcelRun_, *dm_.FlurSuch_tt, parcelStartKey());
        flur.append();
        flur.fieldByName(kIDFlur).setAsString(key);
        flur.fieldByName(QStringLiteral("Jagdbar")).setAsBoolean(true);
        flur.fieldByName(QStringLiteral("Pachtberechtigt")).setAsBoolean(true);
        flur.fieldByName(QStringLiteral("Preis")).setAsString(QStringLiteral("A"));
        flur.fieldByName(kIDBesitzer).setAsString(QString());
        flur.post();
        keyTaken(parcelRun_, dm_.connection(), key.toLongLong());
        newParcelKey = key;
    });
}

void RecordOperations::FlurNeuKopie()
{
    db::Table& flur = *dm_.FLUR_TT;
    db::Table& neu = *dm_.FlurNeu_tt;
    fromBrowse(flur);
    // The copy ends silently on any error.
    try {
        if (flur.isEmpty())
            return;
        const QString newKey = freeKey(parcelRun_, *dm_.FlurSuch_tt, parcelStartKey());
        const QString coop = flur.fieldByName(QStringLiteral("IDJagd")).asString();
        const QString source = flur.fieldByName(kIDFlur).asString();

        openIfClosed(neu);
        if (!neu.findKey(source)) {
            neu.close();
            return;
        }
        flur.append();
        CopyRecord(neu, flur, parcelCopyFields());
        flur.fieldByName(kIDFlur).setAsString(newKey);
        flur.fieldByName(QStringLiteral("IDJagd")).setAsString(coop);
        flur.post();
        keyTaken(parcelRun_, dm_.connection(), newKey.toLongLong());

        // Back on the source parcel, its owner links show in the detail.
        flur.setIndexName(kIDFlur);
        flur.findKey(source);
        db::Table& owners = *dm_.FlurEigentuemer_tt;
        std::vector<std::pair<QVariant, QVariant>> links;
        owners.first();
        while (!owners.eof()) {
            links.emplace_back(owners.fieldByName(kIDBesitzer).value(), owners.fieldByName(QStringLiteral("Master")).value());
            owners.next();
        }
        db::Table& all = *dm_.FLURBESITZER_TT;
        for (const auto& [owner, master] : links) {
            all.append();
            all.fieldByName(kIDBesitzer).setValue(owner);
            all.fieldByName(QStringLiteral("Master")).setValue(master);
            all.fieldByName(kIDFlur).setAsString(newKey);
            all.post();
        }

        flur.findKey(newKey);
        neu.close();
        ui::dialogs().message(QStringLiteral("Kopie angelegt ! Bitte jetzt bearbeiten !"));
    } catch (...) {
        try {
            neu.close();
        } catch (...) {
        }
    }
}

void RecordOperations::FlurLoeschen()
{
    db::Table& flur = *dm_.FLUR_TT;
    db::Table& links = *dm_.FlurEigentuemer_tt;
    if (!fromBrowse(flur) || !fromBrowse(links))
        return;
    if (!ui::dialogs().questionNo(QStringLiteral("Flurstücksdaten wirklich löschen ?")))
        return;
    deleteParcelWithLinks();
}

void RecordOperations::deleteParcelWithLinks()
{
    db::Table& flur = *dm_.FLUR_TT;
    db::Table& links = *dm_.FlurEigentuemer_tt;
    flur.checkBrowseMode();
    links.checkBrowseMode();
    // Only links that name this parcel: a detail that is not following the parcel (its
    // data source detached) must not cost another parcel its owners.
    const QString parcel = flur.isEmpty() ? QString() : flur.fieldByName(kIDFlur).asString();
    db::Transaction t(dm_.connection());
    links.first();
    while (!links.isEmpty() && links.fieldByName(kIDFlur).asString() == parcel)
        links.remove();
    flur.remove();
    t.commit();
}

// ---- owners --------------------------------------------------------------------------------

void RecordOperations::EigentuemerNeuanlage()
{
    Hourglass hourglass;
    db::Table& owners = *dm_.BESITZER_TT;
    fromBrowse(owners);
    whileDetached(dm_.BESITZER_DS, [&] {
        owners.setFiltered(false);
        if (showAllOwnersTab)
            showAllOwnersTab();

        db::Table& such = *dm_.BesitzerSuch_tt;
        openIfClosed(such);
        such.setIndexName(kIDBesitzer);
        such.last();
        qint64 n = kFirstKey;
        qint64 last = 0;
        if (!such.isEmpty() && keyNumber(such.fieldByName(kIDBesitzer).asString(), &last))
            n = last + 1;
        if (n <= kFirstKey)
            n = kFirstKey;
        const QString key = freeKey(ownerRun_, such, n);

        owners.append();
        owners.fieldByName(QStringLiteral("Keinepacht")).setAsBoolean(false);
        owners.fieldByName(kIDBesitzer).setAsString(key);
        owners.post();
        keyTaken(ownerRun_, dm_.connection(), key.toLongLong());
    });
}

void RecordOperations::EigentuemerLoeschen()
{
    if (!fromBrowse(*dm_.BESITZER_TT))
        return;
    db::Table& links = *dm_.FLURBESITZER_TT;
    links.refresh();
    links.setIndexName(kIDBesitzer);
    if (links.findKey(dm_.BESITZER_TT->fieldByName(kIDBesitzer).asString())) {
        ui::dialogs().info(
            QStringLiteral("Diesem Eigentümer sind noch Flurstücke zugeordnet. Löschen daher nicht möglich !"));
        return;
    }
    if (!ui::dialogs().questionNo(QStringLiteral("Diese Eigentümer wirklich löschen ?")))
        return;
    dm_.BESITZER_TT->remove();
}

QString RecordOperations::displayName(const QString& name, const QString& vorname, const QDate& gebDatum,
                                      const QString& plz, const QString& ort)
{
    QString s = name;
    if (!vorname.isEmpty())
        s += QStringLiteral(", ") + vorname;
    if (gebDatum.isValid())
        s += QStringLiteral(" *") + gebDatum.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char('*');
    if (!plz.isEmpty())
        s += QStringLiteral(" :") + plz;
    if (!ort.isEmpty())
        s += QLatin1Char(' ') + ort;
    return s;
}

// ---- bookings ------------------------------------------------------------------------------

void RecordOperations::NeueBuchung()
{
    fromBrowse(*dm_.Buchung_tt);
    db::Table& such = *dm_.BuchungSuch_tt;
    such.setIndexName(QStringLiteral("BuchungsNr"));
    openIfClosed(such);
    const QString key = freeKey(bookingRun_, such, kFirstKey);
    such.close();

    db::Table& buchung = *dm_.Buchung_tt;
    buchung.append();
    buchung.fieldByName(QStringLiteral("BuchungsNr")).setAsString(key);
    buchung.fieldByName(QStringLiteral("Datum")).setAsDate(QDate::currentDate());
    buchung.post();
    keyTaken(bookingRun_, dm_.connection(), key.toLongLong());
}

void RecordOperations::BuchungLoeschen()
{
    if (!fromBrowse(*dm_.Buchung_tt))
        return;
    if (!ui::dialogs().questionNo(QStringLiteral("Buchung wirklich löschen ?")))
        return;
    dm_.Buchung_tt->remove();
}

// ---- cooperatives --------------------------------------------------------------------------

void RecordOperations::LMDSpeedButton16Click()
{
    fromBrowse(*dm_.JAGD_TT);
    Cooperatives(dm_).newCooperative(QStringLiteral("Vergeben Sie eine Jagd-Nr.:"));
}

// ---- copying -------------------------------------------------------------------------------

void RecordOperations::CopyRecord(db::Dataset& from, db::Dataset& to)
{
    QStringList names;
    names.reserve(from.fieldCount());
    for (const auto& f : from.fields())
        names << f->name();
    CopyRecord(from, to, names);
}

void RecordOperations::CopyRecord(db::Dataset& from, db::Dataset& to, const QStringList& fields)
{
    for (int i = 1; i < fields.size(); ++i) {
        db::Field* src = from.findField(fields[i]);
        if (!src)
            continue;
        db::Field* dst = to.findField(src->name());
        if (!dst || dst->isReadOnly() || dst->kind() != db::FieldKind::Data)
            continue;
        const bool text = src->type() == db::FieldType::String || src->type() == db::FieldType::Memo;
        if (text || src->type() != dst->type())
            dst->setAsString(src->asString());
        else
            dst->setValue(src->value());
    }
}

// ---- dataset events ------------------------------------------------------------------------

void RecordOperations::installEvents()
{
    unbindEvents();
    dm_.BESITZER_TT->onNewRecord = [this](db::Dataset& d) { BESITZER_TTNewRecord(d); };
    dm_.NutzArt_tt->onNewRecord = [this](db::Dataset& d) { NutzArt_ttNewRecord(d); };
    dm_.Buchung_tt->onNewRecord = [this](db::Dataset& d) { Buchung_ttNewRecord(d); };
    dm_.Buchung_tt->beforePost = [this](db::Dataset& d) { Buchung_ttBeforePost(d); };
    dm_.FLUR_TT->afterPost = [this](db::Dataset& d) { FLUR_TTAfterPost(d); };
    dm_.FLURBESITZER_TT->afterPost = [this](db::Dataset& d) { FLURBESITZER_TTAfterPost(d); };
    dm_.FlurEigentuemer_tt->afterPost = [this](db::Dataset& d) { FlurEigentuemer_ttAfterPost(d); };
    dm_.JAGD_TT->afterPost = [this](db::Dataset& d) { JAGD_TTAfterPost(d); };
    updateDataConn_ = connect(dm_.BESITZER_DS, &db::DataSource::updateData, this, [this] { BESITZER_DSUpdateData(); });
    installed_ = true;
}

void RecordOperations::unbindEvents()
{
    if (!installed_)
        return;
    installed_ = false;
    disconnect(updateDataConn_);
    if (!alive_)
        return;
    dm_.BESITZER_TT->onNewRecord = nullptr;
    dm_.NutzArt_tt->onNewRecord = nullptr;
    dm_.Buchung_tt->onNewRecord = nullptr;
    dm_.Buchung_tt->beforePost = nullptr;
    dm_.FLUR_TT->afterPost = nullptr;
    dm_.FLURBESITZER_TT->afterPost = nullptr;
    dm_.FlurEigentuemer_tt->afterPost = nullptr;
    dm_.JAGD_TT->afterPost = nullptr;
}

void RecordOperations::BESITZER_DSUpdateData()
{
    db::Table& b = *dm_.BESITZER_TT;
    b.fieldByName(QStringLiteral("NameLang"))
        .setAsString(displayName(b.fieldByName(QStringLiteral("Name")).asString(),
                                 b.fieldByName(QStringLiteral("Vorname")).asString(),
                                 b.fieldByName(QStringLiteral("GebDatum")).asDate(),
                                 b.fieldByName(QStringLiteral("Plz")).asString(),
                                 b.fieldByName(QStringLiteral("Ort")).asString()));
}

void RecordOperations::BESITZER_TTNewRecord(db::Dataset& ds)
{
    ds.fieldByName(QStringLiteral("Master")).setAsBoolean(false);
}

void RecordOperations::NutzArt_ttNewRecord(db::Dataset& ds)
{
    ds.fieldByName(QStringLiteral("Pacht")).setAsBoolean(true);
    ds.fieldByName(QStringLiteral("Jagd")).setAsBoolean(true);
}

void RecordOperations::Buchung_ttNewRecord(db::Dataset& ds)
{
    ds.fieldByName(QStringLiteral("Periode"))
        .setAsString(dm_.STAMM_TT->fieldByName(QStringLiteral("Buchungsperiode")).asString());
}

// The booking takes budget line and direction from its category; an expense is stored
// negative and an income positive, whatever sign was typed.
void RecordOperations::Buchung_ttBeforePost(db::Dataset& ds)
{
    db::Table& kat = *dm_.Kategorie_tt;
    // Setting the index anew drops the prepared key search: only when another one is set.
    if (kat.indexName().compare(QLatin1String("KategorieNr"), Qt::CaseInsensitive) != 0)
        kat.setIndexName(QStringLiteral("KategorieNr"));
    if (kat.findKey(ds.fieldByName(QStringLiteral("KategorieNr")).asString())) {
        ds.fieldByName(QStringLiteral("OberKatergorieNr"))
            .setAsString(kat.fieldByName(QStringLiteral("OberKategorieNr")).asString());
        ds.fieldByName(QStringLiteral("EinAusgabe")).setAsString(kat.fieldByName(QStringLiteral("EinAusgabe")).asString());
    }
    db::Field& betrag = ds.fieldByName(QStringLiteral("Betrag"));
    const QString art = ds.fieldByName(QStringLiteral("EinAusgabe")).asString();
    const db::Money amount = betrag.asMoney();
    if (art == QLatin1String("Ausgabe") && amount.raw > 0)
        betrag.setAsMoney(-amount);
    if (art == QLatin1String("Einnahme") && amount.raw < 0)
        betrag.setAsMoney(-amount);
}

void RecordOperations::FLUR_TTAfterPost(db::Dataset&)
{
    globals().OwnerParcelListStale = QStringLiteral("J");
}

void RecordOperations::FLURBESITZER_TTAfterPost(db::Dataset&)
{
    globals().OwnerParcelListStale = QStringLiteral("J");
}

void RecordOperations::FlurEigentuemer_ttAfterPost(db::Dataset&)
{
    globals().OwnerParcelListStale = QStringLiteral("J");
}

// The lease computation sets RecalcNeeded to "N" before it posts the cooperatives, so its
// own posts do not start it again.
void RecordOperations::JAGD_TTAfterPost(db::Dataset&)
{
    if (globals().RecalcNeeded == QLatin1String("J"))
        dm_.Pachtberechnen();
}

} // namespace records
