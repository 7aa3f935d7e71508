#pragma once
// The owners' assembly without its windows: the datasets of the assembly window, the choice
// of cooperatives, the preparation of the working tables versammlung and BesitzerBrief, the
// attendance bookkeeping and the vote count. The windows bind to these datasets; tests and
// hegemark-run drive the same methods.
//
//   assembly::Assembly a(dm);
//   a.openWorking();
//   a.resetSelection();
//   a.takeCooperative("101");
//   a.Uebernehmen();            // asks through ui::dialogs(); fills both working tables
//   a.setPresent("10004", true);
//   a.countVotes();
#include "db/dataset.h"
#include "db/datasource.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace records {
class DataModule;
}

namespace assembly {

// The counted votes; any other text counts for nothing.
inline const QString kJa = QStringLiteral("Ja");
inline const QString kNein = QStringLiteral("Nein");
inline const QString kEnthalten = QStringLiteral("Enthalten");

// Address lines of an owner for a parcel row ("" where a line stays empty), each cut to 50.
struct AddressLines {
    QString lines[5];
};
AddressLines addressLines(const QString& anrede, const QString& vorname, const QString& name,
                          const QString& zusatz, const QString& strasse, const QString& plz,
                          const QString& ort);
// "Vorname Name", or Name alone when Vorname is empty (a test for length 0, no trimming).
QString vornameName(const QString& vorname, const QString& name);

class Assembly : public QObject {
    Q_OBJECT
public:
    explicit Assembly(records::DataModule& dm, QObject* parent = nullptr);
    ~Assembly() override;

    records::DataModule& dm() const { return dm_; }

    // ---- datasets and data sources of the assembly window
    db::Table* Jagd_tt = nullptr;           // Jagd: cooperatives of the selection
    db::Table* DTAJagd_tt = nullptr;        // DTAJagd: the chosen cooperatives
    db::Table* FLUR_TT = nullptr;           // Flur by owner key; open only while preparing
    db::Table* Besitzer_tt = nullptr;       // Besitzer by key; open only while preparing
    db::Table* VERSAMMLUNG_tt = nullptr;    // versammlung: the parcel rows
    db::Table* Rech_tt = nullptr;           // versammlung: one owner's parcel rows
    db::Table* BesitzerBrief_tt = nullptr;  // BesitzerBrief: the owner list, by NameLang
    db::Table* ETIKETT_TT = nullptr;        // BesitzerBrief by Name, for the labels
    db::Table* STAMM_TT = nullptr;          // the settings record with the results
    db::DataSource* Jagd_ds = nullptr;
    db::DataSource* DTAJagd_ds = nullptr;
    db::DataSource* flur_ds = nullptr;
    db::DataSource* VERSAMMLUNG_DS = nullptr;
    db::DataSource* Rech_ds = nullptr;
    db::DataSource* BesitzerBrief_ds = nullptr;
    db::DataSource* ETIKETT_DS = nullptr;
    db::DataSource* STAMM_DS = nullptr;

    // Opens the datasets the window works on (its activation) and closes them (its
    // closing; the owner list stays open).
    void openWorking();
    void closeWorking();

    // ---- choice of cooperatives
    // Every cooperative back to "not chosen" (DTA "N"), the chosen list emptied. Runs in one
    // transaction through the own cooperative cursor, never the main window's, whose post
    // would run the lease computation.
    void resetSelection();
    // Takes the current cooperative of Jagd_tt (the left list); false when the list is empty.
    bool takeCooperative();
    // Takes cooperative KEY (exact value); false when it is not among those still to choose.
    bool takeCooperative(const QString& key);
    // Every cooperative still to choose.
    void takeAllCooperatives();
    QStringList chosenKeys() const;

    // "Übernehmen": refills the parcel rows from the chosen cooperatives and rebuilds the
    // owner list, all in one transaction (on an error the old assembly stays). False when
    // nothing was chosen or the user answered "Nein"; raises db::Error on a table error.
    bool Uebernehmen();
    // Rebuilds the owner list from the parcel rows (part of Uebernehmen, in its transaction).
    void BesitzerBrief();

    // ---- attendance
    // Positions the owner list on owner KEY (exact); false and nothing moved on a miss.
    bool findOwner(const QString& key);
    // Puts VERSAMMLUNG_tt (order of owner keys) on the first parcel row of KEY; false if none.
    bool firstParcelRow(const QString& key);
    // What the attendance dialog does when it shows the current owner: the parcel rows on
    // the owner's first row, Rech_tt filtered to the owner; returns count and area.
    struct OwnerParcels { int count = 0; double area = 0; };
    OwnerParcels showOwner();
    // What its closing does: a pending proxy entry and owner change posted, the latter
    // running the bookkeeping when armed; Rech_tt closed.
    void closeOwner();
    // Headless forms of the dialog's entries on owner KEY; false when KEY is not in the list.
    bool setPresent(const QString& key, bool present);
    bool setProxy(const QString& key, const QString& name, const QString& kind);
    bool setVote(const QString& key, const QString& vote);
    // Set when an attendance or proxy value was entered; the next owner post consumes it.
    bool bookkeepingArmed() const { return armed_; }
    // Called when a vote is entered ("Neu berechnen" shows).
    std::function<void()> onVoteEntered;

    // ---- vote count ("Neu berechnen"); returns the message it showed.
    QString countVotes();

    // The data sources of views that follow the datasets, detached while a walk runs and
    // attached again afterwards (also on errors).
    class Detach {
    public:
        explicit Detach(std::initializer_list<db::DataSource*> sources);
        ~Detach();
        Detach(const Detach&) = delete;
        Detach& operator=(const Detach&) = delete;
    private:
        std::vector<db::DataSource*> sources_;
    };

private:
    struct Areas { double total = 0, entitled = 0, huntable = 0; };
    // The parcel rows of the cooperatives KEYS (part of Uebernehmen, in its transaction);
    // returns the area of all their parcels, of the lease-entitled and of the huntable ones.
    Areas writeParcelRows(const QStringList& keys);
    void bookkeeping();
    void installEvents();
    void filterToOwner(db::Table& t, const QString& key);
    void setResult(const char* field, double v);

    records::DataModule& dm_;
    bool armed_ = false;
    bool storedPresent_ = false;  // the owner row's attendance before the post
};

} // namespace assembly
