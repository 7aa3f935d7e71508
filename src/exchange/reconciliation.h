#pragma once
// Comparing the stored parcels and their master owners with newer cadastre data, the result
// rows in the working table abgleich, and the commands on those rows (owner change, takeover
// of a new parcel, owner assignments): the work behind the reconciliation window, without
// widgets. Refusals are told through ui::dialogs() and change nothing.
#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace db {
class Connection;
class Table;
}
namespace records {
class DataModule;
}

namespace exchange {

// Status texts of the result rows.
namespace status {
inline const QString Changed = QStringLiteral("ÄNDERUNG");
inline const QString Replaced = QStringLiteral("GEÄNDERT");
inline const QString Missing = QStringLiteral("Fehlt");
inline const QString New = QStringLiteral("Neu");
inline const QString Created = QStringLiteral("Angelegt");
} // namespace status

// The stored master owner as the check compares it.
struct StoredOwner {
    QString name, vorname, plz, ort, strasse;
    QDate gebDatum;
};

struct OwnerCheck {
    int score = 0;
    bool resolved = false;
    QString hinweis;
    QString status;
    QString albEigentuemer; // the line compared (the co-owner line that matched)
};

// The owner check of one stored parcel: OWNER (nullptr when the parcel's master owner is
// not among the owners) against the texts of the owner lines of its cadastral number, in
// order (at least one).
OwnerCheck checkOwner(const StoredOwner* owner, const QStringList& lines);

struct ReconciliationCounts {
    int checked = 0;                  // stored parcels
    QMap<QString, int> byStatus;      // status without trailing blanks -> rows
};

// What a run of the data folder DATA against the cadastre data CADASTRE finds, read without
// writing either (the rows the run would write to abgleich, counted by status).
ReconciliationCounts compareWithCadastre(db::Connection& data, db::Connection& cadastre);

// What a command did.
struct CommandResult {
    bool done = false;
    bool newOwner = false;
    QString ownerKey;   // the program owner the parcel now names
    QString parcelKey;  // the parcel changed or made
    int linksDeleted = 0;
};

class Reconciliation {
public:
    explicit Reconciliation(records::DataModule& dm);
    ~Reconciliation();

    // The default cadastre folder: the data folder's "ALB". Connects when it holds cadastre
    // data; otherwise the reconciliation has no folder until one is chosen.
    static QString defaultFolder();
    void openDefault();
    // Points the reconciliation at FOLDER; raises db::Error "Verzeichnis falsch. Keine Daten
    // vorhanden !" when it holds no cadastre data (the folder in use stays).
    void setFolder(const QString& folder);
    bool hasFolder() const { return cadastre_ != nullptr; }
    QString folder() const;
    db::Connection* cadastre() const { return cadastre_.get(); }

    // The run: rebuilds abgleich and tells how many stored parcels were checked. Everything
    // is read and checked first; abgleich changes in one transaction.
    ReconciliationCounts run();

    // The commands, on a result row named by its Zaehler.
    CommandResult ownerChange(qint64 row);
    CommandResult takeOver(qint64 row, const QString& jagdId);
    // The cadastre owner CADASTREOWNER stands for program owner PROGRAMOWNER (IDBesitzerNeu).
    bool assignOwner(const QString& cadastreOwner, const QString& programOwner);
    // Every owner line of CADASTREOWNER names PROGRAMOWNER (JagdIDBesitzer) and is master.
    int assignLines(const QString& cadastreOwner, const QString& programOwner);

    // Result rows by what names them; -1 when there is none.
    qint64 rowOfParcel(const QString& idFlur) const;
    qint64 rowOfGroup(const QString& katasterNrGroesse) const;
    // Rows per status (trailing blanks left out) as abgleich holds them now.
    QMap<QString, int> countByStatus() const;

    // The values of the new-parcel list looked up in the cadastre's parcel rows: Flur and
    // Flurstueck and Gemarkung by KATASTERNR, Groesse by GROUP.
    struct ParcelRowInfo {
        QString flur, flurstueck, gemarkung;
        QVariant groesse;
    };
    ParcelRowInfo parcelRowInfo(const QString& katasterNr, const QString& group) const;
    // Adds the looked-up fields Flur, FlurNr, Gemarkung and Groesse to a closed dataset on
    // abgleich.
    void addParcelRowFields(db::Table& abgleich);

    // Called after every change, so that windows read their rows again.
    std::function<void()> changed;

private:
    bool ready();
    void refreshViews();
    QString newOwnerKey();
    std::optional<CommandResult> takeOwnerKey(const QString& assigned, CommandResult& r);

    records::DataModule& dm_;
    std::unique_ptr<db::Connection> cadastre_;
};

} // namespace exchange
