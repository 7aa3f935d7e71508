#pragma once
// Creating, copying and deleting the records of the shared tables with their key
// allocation, and the dataset events that keep derived values right on every post
// (display name of an owner, defaults of new rows, sign of a booking, refresh flags,
// the lease computation after a cooperative post).
#include "db/connection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QDate;

namespace db {
class Dataset;
class Table;
} // namespace db

namespace records {

class DataModule;

class RecordOperations : public QObject {
    Q_OBJECT
public:
    explicit RecordOperations(DataModule& dm, QObject* parent = nullptr);
    // Unbinds the events installed by installEvents() while the data module still exists.
    ~RecordOperations() override;

    // ---- commands; each leaves the current row on the record it created
    void FlurNeuanlage();          // new empty parcel
    void FlurNeuKopie();           // copy of the current parcel with its owner links
    void FlurLoeschen();           // current parcel and its links, after a question
    // The current parcel and its links, without a question, in one transaction.
    void deleteParcelWithLinks();
    void EigentuemerNeuanlage();   // new owner
    void EigentuemerLoeschen();    // current owner, unless parcels are linked to it
    void NeueBuchung();            // new booking (data only; the caller shows the booking window)
    void BuchungLoeschen();        // current booking, after a question
    void LMDSpeedButton16Click();  // new cooperative: asks for its number

    // Copies the current row of FROM into the edited or appended row of TO, field by field
    // by name, leaving out FROM's first field; does not post.
    static void CopyRecord(db::Dataset& from, db::Dataset& to);
    // The same for a source whose field list is FIELDS (its first entry is left out), for
    // callers whose source dataset stands for a narrower field list than its table has.
    static void CopyRecord(db::Dataset& from, db::Dataset& to, const QStringList& fields);

    // An owner's display name: "Meier, Anna *03.03.1950* :12345 Dorf"; the parts after the
    // name only when not empty; the date always in the German form.
    static QString displayName(const QString& name, const QString& vorname, const QDate& gebDatum,
                               const QString& plz, const QString& ort);

    // Binds the event handlers below to the data module's datasets and data sources.
    // Calling it again replaces the earlier binding.
    void installEvents();

    // ---- dataset events
    void BESITZER_DSUpdateData();
    void BESITZER_TTNewRecord(db::Dataset& ds);
    void NutzArt_ttNewRecord(db::Dataset& ds);
    void Buchung_ttNewRecord(db::Dataset& ds);
    void Buchung_ttBeforePost(db::Dataset& ds);
    void FLUR_TTAfterPost(db::Dataset& ds);
    void FLURBESITZER_TTAfterPost(db::Dataset& ds);
    void FlurEigentuemer_ttAfterPost(db::Dataset& ds);
    void JAGD_TTAfterPost(db::Dataset& ds);

    // Key of the parcel the last FlurNeuanlage made; the parcel card takes it when it closes.
    QString newParcelKey;

    // Set by the main window: makes the owner page's letter tab "Alle Eigentümer" current.
    std::function<void()> showAllOwnersTab;

private:
    // Where a run of taken keys was last found to end, for one table (see recordops.cpp).
    struct KeyRun {
        qint64 start = 0;
        qint64 next = 0;          // start .. next-1 are taken
        qint64 probeStart = 0;    // start of the last count, taken over by keyTaken
        bool valid = false;
        const void* handle = nullptr;   // the database the run was found in
        db::Connection::ChangeStamp stamp;
    };

    QString freeKey(KeyRun& run, db::Table& search, qint64 start);
    void keyTaken(KeyRun& run, db::Connection& conn, qint64 key);
    qint64 parcelStartKey();
    void unbindEvents();

    DataModule& dm_;
    QPointer<DataModule> alive_;
    bool installed_ = false;
    QMetaObject::Connection updateDataConn_;
    KeyRun parcelRun_, ownerRun_, bookingRun_;
};

} // namespace records
