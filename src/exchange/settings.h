#pragma once
// The commands of the settings window without any widget: backup of the data folder, the
// start-up password, the deletion of all data, the three takeovers and the two repairs of the
// stored data. They ask and tell the user through ui::dialogs(); the window and hegemark-run
// call them alike. Each command that changes many rows runs in one transaction on the data
// module's connection: on an error nothing is changed and the user reads why. Afterwards
// every open dataset of the data module is read again.
//
// The takeover from the predecessor edition writes through the data module's datasets, so
// the record operations' dataset events (records::RecordOperations::installEvents) must be
// bound for its bookings to follow their categories, as in the program.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace records {
class DataModule;
}

namespace exchange {

// One entry of a backup archive.
struct ArchiveEntry {
    QString name;   // path relative to the data folder, "/" separated ("ALB/tables.db")
    qint64 size = 0;
};

struct BackupResult {
    QString archive;
    std::vector<ArchiveEntry> entries;
    bool encrypted = false;
};

// Writes the archive ARCHIVE of FOLDER: a consistent snapshot of every "tables.db" of the
// folder and its subfolders (taken with SQLite's backup API, so that committed changes still
// in the write-ahead log are in it), then every "*.adt", "*.adi", "*.adm" and "*.rtm" file,
// names matched without regard to case, hidden files included, links not followed. Deflate
// at the fastest level; WinZip AES-256 with PASSWORD (UTF-8) unless it is empty. The archive
// is written beside its place and renamed at the end, so an older archive of that name
// survives a failure. Raises db::Error with the cause. PROGRESS (when given) hears how much
// of the archive is written, 0 ... 1.
//
// The snapshots are working copies in a folder of the run's own in the user's cache (mode
// 0700), removed when the run ends however it ends. A run that was killed leaves them, and
// the archive's temporary file beside its place: the next backup removes them first.
BackupResult writeBackup(const QString& folder, const QString& archive, const QString& password,
                         const std::function<void(double)>& progress = {});

// Removes what killed backups left (see writeBackup), as the next backup would; for the start
// of the program. The number of runs cleared.
int removeBackupLeftovers();

// The archive name the save dialog's choice stands for: ".zip" is appended unless the name
// contains ".zip" somewhere (upper-case ".ZIP" does not count).
QString archiveName(const QString& chosen);

class SettingsCommands {
public:
    explicit SettingsCommands(records::DataModule& dm);

    // The progress bar of the takeover from the predecessor edition: 5 ... 100, then 0.
    std::function<void(int)> onProgress;

    // "Datensicherung durchführen": asks for the archive name (save dialog) and writes it
    // with ARCHIVEPASSWORD; on success the INI file keeps today's date. The result of the
    // last successful run is in lastBackup.
    void backup(const QString& archivePassword);
    BackupResult lastBackup;

    // "Übernehmen" of the start-up password: stores the hash of PASSWORD when REPEAT is the
    // same text; true when stored (the window then empties both entries).
    bool storeStartPassword(const QString& password, const QString& repeat);
    // From now on the settings record refuses to switch the prompt at start on while no
    // password hash is stored (nobody could start the program then): setting Passwort to true
    // raises db::Error with the text for the user, and the field keeps its value.
    void guardPasswordSwitch();

    // Deletes the data of the thirteen tables after two questions.
    void deleteAllData();

    // Takeover from the Paradox tables of the predecessor edition in a folder the user picks.
    void takeoverPredecessor();
    // Takeover of sixteen tables from another data folder, guarded by the takeover password.
    void takeoverFolder();
    // Owners, postcodes, land-use types, locations, parcels and links from a cadastre extract.
    void takeoverExtract();

    // Repairs the parcel-owner links: one master link per parcel, one link per owner and
    // parcel, each parcel's IDBesitzer equal to its master link's owner.
    void checkMasterLinks();
    // Fills each parcel's FlurstueckZusatz from its KatasterNr, after a question.
    void fillDenominators();

    // The tables each command may change, for counts before and after.
    static QStringList deletedTables();
    static QStringList predecessorTables();
    static QStringList folderTables();
    static QStringList extractTables();

    // The takeover password kept in the INI file (a hash, see records::hashPassword).
    static void setTakeoverPassword(const QString& password);
    // "Übernehmen" of the takeover password in the window: PASSWORD typed twice (REPEAT),
    // not empty; when one is stored already, the current one is asked for first. Stores the
    // hash; true when stored (the window then empties both entries).
    bool storeTakeoverPassword(const QString& password, const QString& repeat);

private:
    void progress(int value);

    records::DataModule& dm_;
};

} // namespace exchange
