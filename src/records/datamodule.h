#pragma once
// The shared data module: the one connection to the data folder and every dataset and data
// source of the main window. Other windows bind to these data sources by name; tools and
// tests open it on a folder without any window.
#include "db/connection.h"
#include "db/datasource.h"
#include "db/dataset.h"

#include <QObject>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace records {

class DataModule : public QObject {
    Q_OBJECT
public:
    explicit DataModule(QObject* parent = nullptr);
    ~DataModule() override;

    // Points the connection at FOLDER (its tables.db) and checks that every table and column
    // the program needs is there; raises db::Error with a German message otherwise.
    void connectTo(const QString& folder);
    // Opens the shared datasets in the fixed start-up order; an error of a dataset propagates.
    void OpenData();
    // connectTo(FOLDER) and OpenData().
    void open(const QString& folder);
    // Closes every dataset and the connection (also done by the destructor).
    void closeAll();

    db::Connection& connection() const { return *AdsConnection1; }

    // Another program on the same data folder: whenever a window of this program becomes
    // active, commits made meanwhile by others are noticed (db::Connection::noticeOthersCommits),
    // so grids and cards show them.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The lease computation ("Berechnungen aktualisieren") and the payout preparation. They
    // live in payout, above this folder, and reach the module through the hooks that the
    // program installs; without them both raise db::Error.
    void Pachtberechnen();
    void DTAVorbereiten();

    struct LeaseHooks {
        std::function<void(DataModule&)> compute; // Pachtberechnen
        std::function<void(DataModule&)> prepare; // DTAVorbereiten
        std::function<void(DataModule&)> attach;  // each new module (the parcels' validators)
    };
    // For every data module made from now on and every call of the two above.
    static void setLeaseHooks(LeaseHooks hooks);

    // ---- connection
    db::Connection* AdsConnection1 = nullptr;

    // ---- cooperatives
    db::Table* JAGD_TT = nullptr;            // Jagd, no index at start
    db::Table* JagdSuch_tt = nullptr;        // Jagd, index JAGDNR; on demand
    db::Table* JagdFlur_TT = nullptr;        // Flur, field list IDJAGD (detail rows of the cooperative grid)
    db::Table* JAEGER_TT = nullptr;          // Jaeger, detail of JAGD_DS by IDJagd

    // ---- owners
    db::Table* BESITZER_TT = nullptr;        // Besitzer, no index
    db::Table* BesitzerSuch_tt = nullptr;    // Besitzer, index IDBESITZER
    db::Query* BesitzerFlur_tt = nullptr;    // FlurBesitzer joined with Flur, by IDBesitzer
    db::Query* BesitzerMaster_tt = nullptr;  // SQL set by the lease computation; on demand

    // ---- parcels and links
    db::Table* FLUR_TT = nullptr;            // Flur, field list IDJAGD; lookup Eigentuemer
    db::Table* FlurNeu_tt = nullptr;         // Flur, field list IDFLUR; on demand
    db::Table* FlurSuch_tt = nullptr;        // Flur, index IDFLUR; on demand
    db::Table* FLURBESITZER_TT = nullptr;    // FlurBesitzer, no index
    db::Table* FlurEigentuemer_tt = nullptr; // FlurBesitzer, detail of FLUR_DS by IDFlur
    db::Table* FlurEigentuemerSuch_tt = nullptr; // the same; on demand
    db::Table* BesitzerAenderung_tt = nullptr;   // FlurBesitzer, index IDBESITZER; on demand
    db::Query* FlurBesitzer_Q = nullptr;     // FlurBesitzer joined with Besitzer, by IDFlur

    // ---- lookup lists
    db::Table* Bank_tt = nullptr;
    db::Table* BLZ_TT = nullptr;             // index BLZ; on demand
    db::Table* NutzArt_tt = nullptr;
    db::Table* Lage_tt = nullptr;
    db::Table* PLZ_TT = nullptr;             // field list PLZ

    // ---- settings record
    db::Table* STAMM_TT = nullptr;

    // ---- bookkeeping
    db::Table* Buchung_tt = nullptr;         // index KATSORT
    db::Table* BuchungSuch_tt = nullptr;     // on demand
    db::Table* Kategorie_tt = nullptr;       // lookup HHST
    db::Table* HHST_TT = nullptr;            // Oberkat
    db::Table* EMPF_tt = nullptr;
    db::Table* periode_tt = nullptr;

    // ---- other tables
    db::Table* Protokoll_tt = nullptr;       // Flurprot
    db::Table* DOC_TT = nullptr;
    db::Table* video_tt = nullptr;

    // ---- data sources
    db::DataSource* JAGD_DS = nullptr;
    db::DataSource* BESITZER_DS = nullptr;
    db::DataSource* FLUR_DS = nullptr;
    db::DataSource* FLURBESITZER_DS = nullptr;
    db::DataSource* FLURBEsitzer_QDS = nullptr;
    db::DataSource* JagdFlur_ds = nullptr;
    db::DataSource* FlurEigentuemer_ds = nullptr;
    db::DataSource* Bank_ds = nullptr;
    db::DataSource* NutzArt_DS = nullptr;
    db::DataSource* STAMM_DS = nullptr;
    db::DataSource* BesitzerFlur_ds = nullptr;
    db::DataSource* BesitzerMaster_ds = nullptr;
    db::DataSource* Buchung_ds = nullptr;
    db::DataSource* Katergorie_ds = nullptr;
    db::DataSource* EMPF_ds = nullptr;
    db::DataSource* HHST_DS = nullptr;
    db::DataSource* JAEGER_DS = nullptr;
    db::DataSource* BesitzerSuch_ds = nullptr;
    db::DataSource* Lage_ds = nullptr;
    db::DataSource* protokoll_DS = nullptr;
    db::DataSource* periode_ds = nullptr;
    db::DataSource* DOC_DS = nullptr;
    db::DataSource* video_ds = nullptr;
    db::DataSource* PLZ_DS = nullptr;

    // The datasets that OpenData opens, in its order (for tools and checks).
    std::vector<db::Dataset*> openDataOrder() const;
    // Every dataset of the module with its name.
    std::vector<std::pair<QString, db::Dataset*>> allDatasets() const;

private:
    void setDesignedIndexes();
    db::Table* table(const char* name, const QString& tableName);
    db::Query* query(const char* name, const QString& sql);
    db::DataSource* source(const char* name, db::Dataset* ds);
};

} // namespace records
