#pragma once
// The process-wide text variables through which windows pass small values to each other.
// All start empty; yes/no flags hold "J" or "N". Used on the user-interface thread only.
#include <QString>

namespace records {

struct Globals {
    QString ShutdownRequested;     // "J": the main window closes at its next activation or command
    QString ProgramFolder;         // the program's folder with a trailing separator; the data folder
    QString RecalcNeeded;          // "J": the next cooperative post runs the lease computation
    QString OwnerFormOpen;         // "J" while the owner card is open
    QString OwnerParcelListStale;  // "J": the owner page's parcel list must be read again
    QString SelectedOwnerId;       // the owner picker's chosen key
    QString TakeOverFlag;          // the owner picker's result, "J" or "N"
    QString DocCopyFlag;           // "J": the image viewer copies DocFile into "dokumente"
    QString CallerContext;         // "Flur" after the parcel-key prompt found the parcel
    QString MasterDataStartPage;   // "Kategorie": the master-data window opens on categories
    QString AssemblySelectionCancelled; // "J" when the assembly's cooperative choice was cancelled
    QString TransferFromOwnerId;   // owner-to-owner transfer: source key
    QString TransferToOwnerId;     // owner-to-owner transfer: target key
    QString DocFile;               // the file the image viewer loads
    QString ViewMode;              // image viewer mode: "A", "N", "J", "F"
    QString LastIban;              // working value of the IBAN conversion
    QString ExecutionDate;         // execution date of the SEPA file
};

// The one instance.
Globals& globals();
// Back to the start-of-process state (every variable empty); for tests.
void resetGlobals();

// ProgramFolder + "Hegemark.INI".
QString iniFilePath();

} // namespace records
