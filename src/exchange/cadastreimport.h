#pragma once
// Taking owners, parcels and owner links over from the folder of the cadastre program: the
// work behind the import window, without widgets. The cadastre folder is a table folder of
// its own (Eigentuemer, Besitzer, ALBImport, EigenFlur, Gemarkung, idBesitzer).
#include <QString>
#include <memory>

namespace db {
class Connection;
}
namespace records {
class DataModule;
}

namespace exchange {

enum class ImportMode {
    Replace, // stored owners, parcels and links are emptied first
    Merge,   // stored data stay; owners with the same display name are merged
};

struct CadastreImportResult {
    bool done = false;          // false: a question was answered No, nothing changed
    int ownersAdded = 0;
    int ownersMerged = 0;
    int ownersRenumbered = 0;
    int parcels = 0;
    int links = 0;
    int masters = 0;
    int skippedLines = 0;       // owner lines whose parcel row is not in the import
    QString firstParcelKey, lastParcelKey;
    bool writeBackOwed = false; // the data are in, the cadastre could not take its part yet
};

class CadastreImport {
public:
    explicit CadastreImport(records::DataModule& dm);
    ~CadastreImport();

    // True when FOLDER's tables.db holds the cadastre's owner lines (table Eigentuemer) and
    // can be read without changing the folder.
    static bool isCadastreFolder(const QString& folder);
    // A read-only connection to FOLDER when it is one (the cadastre program's database is
    // never written through it); raises db::Error "Verzeichnis falsch. Keine Daten vorhanden !"
    // otherwise, or the data layer's reason when its database cannot be read unchanged.
    static std::unique_ptr<db::Connection> openFolder(const QString& folder);

    // Points the import at FOLDER; raises db::Error "Verzeichnis falsch. Keine Daten
    // vorhanden !" when it is no cadastre folder (the folder chosen before stays).
    void setFolder(const QString& folder);
    QString folder() const;
    bool hasFolder() const;
    db::Connection& cadastre();

    // The run: the two questions of the replace mode, then display names, new keys and the
    // key map written back into the cadastre, owners, parcels and links. Everything is read
    // and checked before anything is written, and the cadastre is written (through a
    // connection of its own, its journal mode kept) only where a value changes, so a refused
    // run, or one that finds them current, leaves the cadastre folder byte for byte as it was.
    // Each folder changes in one transaction, the data folder's first: an error before it
    // has committed leaves both as they were. The cadastre's part is noted in the data folder
    // with the data; when the cadastre then cannot take it, the user reads why and the next
    // run into this data folder from this cadastre folder writes it first (a run that ends
    // there changes nothing else). A birth date the owner's date column rejects ends the run.
    // Raises db::Error with the German reason.
    CadastreImportResult run(ImportMode mode);

private:
    struct Impl;
    records::DataModule& dm_;
    std::unique_ptr<db::Connection> cadastre_;
};

} // namespace exchange
