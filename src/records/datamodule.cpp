/*
 * Builds the shared data module: one connection, the datasets over the folder's tables and
 * queries, and the data sources that windows bind to, all as named QObject children of the module.
 * The constructor only wires them together. connectTo opens the folder, checks the schema and sets
 * the named indexes; OpenData then activates the datasets in a fixed order, and open does both.
 * The lease computation and the payout preparation run through process-wide hooks. An
 * application-wide event filter lets the connection notice commits of other programs whenever a
 * window is activated.
 */
#include "records/datamodule.h"

#include "data/tables.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace records {

namespace {

// The function-local static holds one set of hooks for every module, created on first use;
// setLeaseHooks replaces all three at once.
DataModule::LeaseHooks& leaseHooks()
{
    static DataModule::LeaseHooks hooks;
    return hooks;
}

// An empty hook raises db::Error with a German message instead of being called; calling an empty
// std::function would throw std::bad_function_call.
void requireHook(const std::function<void(DataModule&)>& hook)
{
    if (!hook)
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Die Pachtberechnung ist in diesem Programm nicht verfügbar."));
}

// Each line is decoded as UTF-8 and the lines are joined with newlines, with none at the end.
// Example: {"SELECT *", "FROM Flur"} gives "SELECT *\nFROM Flur".
QString sqlLines(std::initializer_list<const char*> lines)
{
    QStringList l;
    for (const char* s : lines)
        l << QString::fromUtf8(s);
    return l.join(QLatin1Char('\n'));
}

} // namespace

// Each dataset is made on AdsConnection1 with the module as its QObject parent, so the module
// deletes it. Its object name is what allDatasets reports. AdsConnection1 must therefore exist
// before the first call.
db::Table* DataModule::table(const char* name, const QString& tableName)
{
    auto* t = new db::Table(AdsConnection1, tableName, this);
    t->setObjectName(QString::fromLatin1(name));
    return t;
}

// The query gets its SQL text here; BesitzerMaster_tt is given an empty text.
db::Query* DataModule::query(const char* name, const QString& sql)
{
    auto* q = new db::Query(AdsConnection1, this);
    q->setObjectName(QString::fromLatin1(name));
    q->setSql(sql);
    return q;
}

// The data source is named like the dataset helpers and is owned by the module as well.
db::DataSource* DataModule::source(const char* name, db::Dataset* ds)
{
    auto* s = new db::DataSource(ds, this);
    s->setObjectName(QString::fromLatin1(name));
    return s;
}

DataModule::DataModule(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("HauptForm"));
    AdsConnection1 = new db::Connection(this);
    AdsConnection1->setObjectName(QStringLiteral("AdsConnection1"));
    // When no application object exists yet, no filter is installed, so window activation never
    // makes this module notice other programs' commits.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);

    // Cooperatives
    JAGD_TT = table("JAGD_TT", QStringLiteral("Jagd"));
    JagdSuch_tt = table("JagdSuch_tt", QStringLiteral("Jagd"));
    JagdFlur_TT = table("JagdFlur_TT", QStringLiteral("Flur"));
    // Field lists can be set before the schema is known; named indexes wait for
    // setDesignedIndexes.
    JagdFlur_TT->setIndexFieldNames(QStringLiteral("IDJAGD"));

    // Owners
    BESITZER_TT = table("BESITZER_TT", QStringLiteral("Besitzer"));
    BesitzerSuch_tt = table("BesitzerSuch_tt", QStringLiteral("Besitzer"));
    BesitzerFlur_tt = query("BesitzerFlur_tt",
                            sqlLines({"SELECT *", "FROM FlurBesitzer,Flur",
                                      "WHERE FlurBesitzer.IDFLUR=Flur.IDFlur",
                                      "ORDER BY FlurBesitzer.IDBesitzer;"}));
    // Starts with empty SQL and is not in openDataOrder, so OpenData never opens it.
    BesitzerMaster_tt = query("BesitzerMaster_tt", QString());

    // Parcels and links
    FLUR_TT = table("FLUR_TT", QStringLiteral("Flur"));
    FLUR_TT->setIndexFieldNames(QStringLiteral("IDJAGD"));
    // The lookup field Eigentuemer, 60 characters wide, shows Besitzer.NameLang for the parcel's
    // IDBesitzer.
    FLUR_TT->addLookupField(QStringLiteral("Eigentuemer"), 60,
                            db::Field::Lookup{QStringLiteral("IDBesitzer"), QStringLiteral("Besitzer"),
                                              QStringLiteral("IDBesitzer"), QStringLiteral("NameLang")});
    FlurNeu_tt = table("FlurNeu_tt", QStringLiteral("Flur"));
    FlurNeu_tt->setIndexFieldNames(QStringLiteral("IDFLUR"));
    FlurSuch_tt = table("FlurSuch_tt", QStringLiteral("Flur"));
    FLURBESITZER_TT = table("FLURBESITZER_TT", QStringLiteral("FlurBesitzer"));
    FlurEigentuemer_tt = table("FlurEigentuemer_tt", QStringLiteral("FlurBesitzer"));
    FlurEigentuemer_tt->setIndexFieldNames(QStringLiteral("IDFLUR"));
    FlurEigentuemerSuch_tt = table("FlurEigentuemerSuch_tt", QStringLiteral("FlurBesitzer"));
    FlurEigentuemerSuch_tt->setIndexFieldNames(QStringLiteral("IDFLUR"));
    BesitzerAenderung_tt = table("BesitzerAenderung_tt", QStringLiteral("FlurBesitzer"));
    FlurBesitzer_Q = query("FlurBesitzer_Q",
                           sqlLines({"SELECT *", "FROM FLURBesitzer,Besitzer",
                                     "WHERE FLURBESITZER.IDBesitzer=Besitzer.IDBesitzer",
                                     "ORDER BY FLURBESITZER.IDFlur;"}));

    // Lookup lists
    Bank_tt = table("Bank_tt", QStringLiteral("Bank"));
    BLZ_TT = table("BLZ_TT", QStringLiteral("BLZ"));
    NutzArt_tt = table("NutzArt_tt", QStringLiteral("Nutzart"));
    Lage_tt = table("Lage_tt", QStringLiteral("Lage"));
    PLZ_TT = table("PLZ_TT", QStringLiteral("plz"));
    PLZ_TT->setIndexFieldNames(QStringLiteral("PLZ"));

    // Settings record
    STAMM_TT = table("STAMM_TT", QStringLiteral("Stamm"));

    // Bookkeeping
    Buchung_tt = table("Buchung_tt", QStringLiteral("Buchung"));
    BuchungSuch_tt = table("BuchungSuch_tt", QStringLiteral("Buchung"));
    Kategorie_tt = table("Kategorie_tt", QStringLiteral("Kategori"));
    Kategorie_tt->addLookupField(QStringLiteral("HHST"), 50,
                                 db::Field::Lookup{QStringLiteral("OberKategorieNr"), QStringLiteral("Oberkat"),
                                                   QStringLiteral("OberKategorieNr"), QStringLiteral("Bezeichnung")});
    HHST_TT = table("HHST_TT", QStringLiteral("Oberkat"));
    EMPF_tt = table("EMPF_tt", QStringLiteral("Empf"));
    periode_tt = table("periode_tt", QStringLiteral("periode"));

    // Other tables
    JAEGER_TT = table("JAEGER_TT", QStringLiteral("Jaeger"));
    JAEGER_TT->setIndexFieldNames(QStringLiteral("IDJAGD"));
    Protokoll_tt = table("Protokoll_tt", QStringLiteral("Flurprot"));
    DOC_TT = table("DOC_TT", QStringLiteral("doc"));
    video_tt = table("video_tt", QStringLiteral("video"));

    // Data sources
    JAGD_DS = source("JAGD_DS", JAGD_TT);
    BESITZER_DS = source("BESITZER_DS", BESITZER_TT);
    FLUR_DS = source("FLUR_DS", FLUR_TT);
    FLURBESITZER_DS = source("FLURBESITZER_DS", FLURBESITZER_TT);
    FLURBEsitzer_QDS = source("FLURBEsitzer_QDS", FlurBesitzer_Q);
    JagdFlur_ds = source("JagdFlur_ds", JagdFlur_TT);
    FlurEigentuemer_ds = source("FlurEigentuemer_ds", FlurEigentuemer_tt);
    Bank_ds = source("Bank_ds", Bank_tt);
    NutzArt_DS = source("NutzArt_DS", NutzArt_tt);
    STAMM_DS = source("STAMM_DS", STAMM_TT);
    BesitzerFlur_ds = source("BesitzerFlur_ds", BesitzerFlur_tt);
    BesitzerMaster_ds = source("BesitzerMaster_ds", BesitzerMaster_tt);
    Buchung_ds = source("Buchung_ds", Buchung_tt);
    Katergorie_ds = source("Katergorie_ds", Kategorie_tt);
    EMPF_ds = source("EMPF_ds", EMPF_tt);
    HHST_DS = source("HHST_DS", HHST_TT);
    JAEGER_DS = source("JAEGER_DS", JAEGER_TT);
    BesitzerSuch_ds = source("BesitzerSuch_ds", BesitzerSuch_tt);
    Lage_ds = source("Lage_ds", Lage_tt);
    protokoll_DS = source("protokoll_DS", Protokoll_tt);
    periode_ds = source("periode_ds", periode_tt);
    DOC_DS = source("DOC_DS", DOC_TT);
    video_ds = source("video_ds", video_tt);
    PLZ_DS = source("PLZ_DS", PLZ_TT);

    // Master links: the owners of the current parcel, the hunters of the current cooperative.
    FlurEigentuemer_tt->setMasterSource(FLUR_DS);
    FlurEigentuemer_tt->setMasterFields(QStringLiteral("IDFlur"));
    FlurEigentuemerSuch_tt->setMasterSource(FLUR_DS);
    FlurEigentuemerSuch_tt->setMasterFields(QStringLiteral("IDFlur"));
    JAEGER_TT->setMasterSource(JAGD_DS);
    JAEGER_TT->setMasterFields(QStringLiteral("IDJagd"));
    // The attach hook runs last, so it finds every dataset, source and master link in place.
    if (leaseHooks().attach)
        leaseHooks().attach(*this);
}

void DataModule::setLeaseHooks(LeaseHooks hooks)
{
    leaseHooks() = std::move(hooks);
}

void DataModule::Pachtberechnen()
{
    requireHook(leaseHooks().compute);
    leaseHooks().compute(*this);
}

void DataModule::DTAVorbereiten()
{
    requireHook(leaseHooks().prepare);
    leaseHooks().prepare(*this);
}

DataModule::~DataModule()
{
    // The datasets and the connection are closed before the QObject base deletes the children.
    closeAll();
}

void DataModule::connectTo(const QString& folder)
{
    // Closing first means that connecting to another folder leaves no dataset open on the old one.
    closeAll();
    AdsConnection1->open(folder);
    // The schema check comes before setDesignedIndexes, so a folder that lacks a table raises here
    // and no named index is looked up.
    data::verifySchema(*AdsConnection1);
    setDesignedIndexes();
}

void DataModule::setDesignedIndexes()
{
    // Named indexes are looked up in the folder's schema, so they are set once it is known.
    JagdSuch_tt->setIndexName(QStringLiteral("JAGDNR"));
    BesitzerSuch_tt->setIndexName(QStringLiteral("IDBESITZER"));
    FlurSuch_tt->setIndexName(QStringLiteral("IDFLUR"));
    BesitzerAenderung_tt->setIndexName(QStringLiteral("IDBESITZER"));
    BLZ_TT->setIndexName(QStringLiteral("BLZ"));
    Buchung_tt->setIndexName(QStringLiteral("KATSORT"));
}

std::vector<db::Dataset*> DataModule::openDataOrder() const
{
    // Masters come before their details, for example FLUR_TT before FlurEigentuemer_tt and JAGD_TT
    // before JAEGER_TT. The on-demand datasets such as JagdSuch_tt, FlurNeu_tt, FlurSuch_tt and
    // BLZ_TT are not in the list.
    return {periode_tt, BESITZER_TT, FLUR_TT, FLURBESITZER_TT, FlurBesitzer_Q, FlurEigentuemer_tt,
            Bank_tt, NutzArt_tt, JAGD_TT, JagdFlur_TT, BesitzerFlur_tt, BesitzerSuch_tt, STAMM_TT,
            Buchung_tt, Kategorie_tt, EMPF_tt, HHST_TT, JAEGER_TT, Lage_tt, DOC_TT, video_tt,
            Protokoll_tt, PLZ_TT};
}

std::vector<std::pair<QString, db::Dataset*>> DataModule::allDatasets() const
{
    std::vector<std::pair<QString, db::Dataset*>> out;
    // Only direct children of type db::Dataset are included, in the order the constructor created
    // them; the data sources and the connection are not.
    for (auto* ds : findChildren<db::Dataset*>(QString(), Qt::FindDirectChildrenOnly))
        out.emplace_back(ds->objectName(), ds);
    return out;
}

void DataModule::OpenData()
{
    // An exception from setActive stops the loop, and the datasets opened before it stay open.
    for (db::Dataset* ds : openDataOrder())
        ds->setActive(true);
}

void DataModule::open(const QString& folder)
{
    connectTo(folder);
    OpenData();
}

void DataModule::closeAll()
{
    // Details first, so that no master moves under a closing detail.
    auto sets = allDatasets();
    // The list runs in creation order, where each master comes before its detail, so walking it
    // backwards closes the details first.
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
        if (it->second->isActive())
            it->second->close();
    if (AdsConnection1->isOpen())
        AdsConnection1->close();
}

bool DataModule::eventFilter(QObject* watched, QEvent* event)
{
    // Sent to every widget of the window: the window itself stands for all.
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()
        && AdsConnection1->isOpen()) {
        try {
            // Only db::Error is swallowed here; other exceptions leave the filter.
            AdsConnection1->noticeOthersCommits();
        } catch (const db::Error&) {
            // A busy or damaged file shows at the next real read; activation goes on.
        }
    }
    // The base result is returned, so the event is never consumed and still reaches the window.
    return QObject::eventFilter(watched, event);
}

} // namespace records
