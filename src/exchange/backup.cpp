// The backup of the data folder into a ZIP archive.
#include "exchange/bulk.h"
#include "exchange/settings.h"

#include "db/connection.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/hourglass.h"
#include "ui/savefile.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <cerrno>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace exchange {

namespace {

[[noreturn]] void fail(const QString& why)
{
    throw db::Error(db::ErrorCode::General, why);
}

// Files under FOLDER whose names match one of PATTERNS (without regard to case), hidden and
// system files included, links not followed; relative paths, sorted for a stable archive.
QStringList filesMatching(const QString& folder, const QStringList& patterns)
{
    QStringList out;
    const QDir base(folder);
    QDirIterator it(folder, patterns, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink())
            continue;
        out << base.relativeFilePath(it.filePath());
    }
    out.sort();
    return out;
}

// A consistent copy of the database FILE in TARGET, through SQLite's backup API on a
// read-only connection: what is committed, also while still in the write-ahead log.
void snapshot(const QString& file, const QString& target)
{
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    auto closeBoth = [&] {
        sqlite3_close_v2(src);
        sqlite3_close_v2(dst);
    };
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
        || sqlite3_open_v2(QFile::encodeName(target).constData(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(src ? src : dst));
        closeBoth();
        fail(QStringLiteral("„%1“ kann nicht gelesen werden: %2").arg(QDir::toNativeSeparators(file), why));
    }
    sqlite3_busy_timeout(src, 5000);
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
    int rc = b ? sqlite3_backup_step(b, -1) : SQLITE_ERROR;
    if (b)
        sqlite3_backup_finish(b);
    if (rc == SQLITE_DONE)
        rc = sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(dst));
        closeBoth();
        fail(QStringLiteral("„%1“ kann nicht gesichert werden: %2").arg(QDir::toNativeSeparators(file), why));
    }
    closeBoth();
}

// libzip's own texts are English: the error in German, with the system's reason where known.
QString zipErrorText(zip_error_t* ze)
{
    QString what;
    switch (zip_error_code_zip(ze)) {
    case ZIP_ER_OPEN: what = QStringLiteral("Die Datei kann nicht geöffnet werden"); break;
    case ZIP_ER_READ: what = QStringLiteral("Lesefehler"); break;
    case ZIP_ER_WRITE: what = QStringLiteral("Schreibfehler"); break;
    case ZIP_ER_SEEK: what = QStringLiteral("Positionierfehler in der Datei"); break;
    case ZIP_ER_CLOSE: what = QStringLiteral("Die Datei kann nicht geschlossen werden"); break;
    case ZIP_ER_TMPOPEN: what = QStringLiteral("Die temporäre Datei kann nicht angelegt werden"); break;
    case ZIP_ER_RENAME: what = QStringLiteral("Die temporäre Datei kann nicht umbenannt werden"); break;
    case ZIP_ER_REMOVE: what = QStringLiteral("Die Datei kann nicht gelöscht werden"); break;
    case ZIP_ER_NOENT: what = QStringLiteral("Die Datei ist nicht vorhanden"); break;
    case ZIP_ER_EXISTS: what = QStringLiteral("Die Datei ist schon vorhanden"); break;
    case ZIP_ER_MEMORY: what = QStringLiteral("Nicht genug Speicher"); break;
    case ZIP_ER_ENCRNOTSUPP: what = QStringLiteral("Die Verschlüsselung wird nicht unterstützt"); break;
    case ZIP_ER_COMPNOTSUPP: what = QStringLiteral("Die Kompression wird nicht unterstützt"); break;
    case ZIP_ER_RDONLY: what = QStringLiteral("Das Archiv ist schreibgeschützt"); break;
    default: what = QStringLiteral("Fehler beim Schreiben des ZIP-Archivs (Code %1)").arg(zip_error_code_zip(ze)); break;
    }
    if (zip_error_system_type(ze) == ZIP_ET_SYS)
        what += ui::systemReason(zip_error_code_system(ze));
    return what;
}

QString zipError(zip_t* z)
{
    return zipErrorText(zip_get_error(z));
}

// ---- the working folder

// An advisory lock on a file, held until release or the end of the process, a kill included.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // WAIT false: false at once when another process holds the lock.
    bool lock(const QString& path, bool wait)
    {
        release();
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0)
            return false;
        int rc;
        do
            rc = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
        while (rc != 0 && errno == EINTR);
        if (rc != 0)
            release();
        return fd_ >= 0;
    }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

const QLatin1String kRunPrefix("run-");
const QLatin1String kLockName("lock");
const QLatin1String kJournalName("target");

// The working copies of the data stay in the user's cache, in a folder no one else may enter;
// each run has a folder of its own there, locked while it runs. Empty when there is none.
QString workRoot()
{
    // One place for the program and hegemark-run alike, whatever the application's name.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    const QString root = QDir(cache).filePath(QStringLiteral("Hegemark/backup"));
    QDir().mkpath(root);
    const QByteArray r = QFile::encodeName(root);
    struct stat st {};
    if (::lstat(r.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || ::chmod(r.constData(), 0700) != 0)
        return {};
    return root;
}

// libzip writes an archive to "<name>.XXXXXX" beside it and renames that at the end; a killed
// run leaves it behind.
QStringList tempNamesBeside(const QFileInfo& archive)
{
    const QRegularExpression re(QStringLiteral("\\A") + QRegularExpression::escape(archive.fileName())
                                + QStringLiteral("\\.[A-Za-z0-9]{6}\\z"));
    QStringList out;
    for (const QString& n : archive.dir().entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks))
        if (re.match(n).hasMatch())
            out << n;
    return out;
}

struct Journal {
    QString archive;
    QStringList before; // names of libzip's pattern beside the archive when the run began
};

Journal readJournal(const QString& run)
{
    QFile f(QDir(run).filePath(kJournalName));
    Journal j;
    if (!f.open(QIODevice::ReadOnly))
        return j;
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty() && QFileInfo(lines.first()).isAbsolute())
        j.archive = lines.takeFirst();
    j.before = lines;
    return j;
}

// Removes the runs under ROOT that no process holds any more, with the temporary archive a
// run had begun beside its target: a name of libzip's pattern that was not there when the
// run began and that holds the start of a ZIP archive or nothing. Nothing is removed beside
// a target that a running backup writes too, or whose folder cannot be seen (a drive not
// plugged in): the run's journal then stays for a later time, its working copies go.
// The caller holds ROOT's lock, so no run is half set up.
int removeDeadRuns(const QString& root)
{
    const QDir dir(root);
    const QStringList runs =
        dir.entryList({kRunPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    QStringList dead;
    QSet<QString> busyTargets;
    std::vector<std::unique_ptr<FileLock>> held;
    for (const QString& name : runs) {
        const QString run = dir.filePath(name);
        auto lock = std::make_unique<FileLock>();
        if (lock->lock(QDir(run).filePath(kLockName), false)) {
            dead << run;
            held.push_back(std::move(lock));
        } else {
            busyTargets.insert(readJournal(run).archive);
        }
    }
    int removed = 0;
    for (const QString& run : dead) {
        const Journal j = readJournal(run);
        const QFileInfo archive(j.archive);
        bool keepJournal = false;
        if (!j.archive.isEmpty()) {
            keepJournal = busyTargets.contains(j.archive) || !archive.dir().exists();
            if (!keepJournal) {
                const QSet<QString> before(j.before.begin(), j.before.end());
                for (const QString& n : tempNamesBeside(archive)) {
                    if (before.contains(n))
                        continue;
                    QFile f(archive.dir().filePath(n));
                    if (!f.open(QIODevice::ReadOnly))
                        continue;
                    const QByteArray head = f.read(4);
                    f.close();
                    if (head.isEmpty() || head == QByteArray("PK\x03\x04", 4))
                        f.remove();
                }
            }
        }
        if (keepJournal) {
            for (const QFileInfo& fi : QDir(run).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                if (fi.fileName() != kLockName && fi.fileName() != kJournalName) {
                    if (fi.isDir() && !fi.isSymLink())
                        QDir(fi.filePath()).removeRecursively();
                    else
                        QFile::remove(fi.filePath());
                }
        } else if (QDir(run).removeRecursively()) {
            ++removed;
        }
    }
    return removed;
}

// The working root under LOCK (held by the caller until its run is set up), without what
// killed runs left (their count in REMOVED); empty when there is none.
QString cleanWorkRoot(FileLock& lock, int* removed = nullptr)
{
    const QString root = workRoot();
    if (root.isEmpty() || !lock.lock(QDir(root).filePath(kLockName), true))
        return {};
    const int n = removeDeadRuns(root);
    if (removed)
        *removed = n;
    return root;
}

} // namespace

QString archiveName(const QString& chosen)
{
    if (chosen.contains(QLatin1String(".zip"), Qt::CaseSensitive))
        return chosen;
    return chosen + QStringLiteral(".zip");
}

int removeBackupLeftovers()
{
    FileLock rootLock;
    int removed = 0;
    cleanWorkRoot(rootLock, &removed);
    return removed;
}

BackupResult writeBackup(const QString& folder, const QString& archive, const QString& password,
                         const std::function<void(double)>& progress)
{
    BackupResult result;
    result.archive = archive;
    result.encrypted = !password.isEmpty();

    // Snapshots go to a folder of this run in the user's cache, outside the data folder so
    // they are never archived twice. What a killed run left is removed first.
    FileLock rootLock;
    const QString root = cleanWorkRoot(rootLock);
    if (root.isEmpty())
        fail(QStringLiteral("Kein Ordner für die Arbeitskopien der Sicherung."));
    QTemporaryDir temp(QDir(root).filePath(kRunPrefix + QStringLiteral("XXXXXX")));
    FileLock runLock;
    if (!temp.isValid() || !runLock.lock(temp.filePath(kLockName), true))
        fail(QStringLiteral("Kein Ordner für die Arbeitskopien der Sicherung."));
    {
        const QFileInfo target(QFileInfo(archive).absoluteFilePath());
        QStringList journal{target.filePath()};
        journal += tempNamesBeside(target);
        QSaveFile f(temp.filePath(kJournalName));
        const QByteArray text = journal.join(QLatin1Char('\n')).toUtf8();
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
            fail(QStringLiteral("Kein Ordner für die Arbeitskopien der Sicherung."));
    }
    rootLock.release();
    struct Item {
        QString name;
        QString path;
    };
    std::vector<Item> items;
    int n = 0;
    for (const QString& rel : filesMatching(folder, {QStringLiteral("tables.db")})) {
        const QString copy = temp.filePath(QString::number(n++) + QStringLiteral(".db"));
        snapshot(QDir(folder).filePath(rel), copy);
        items.push_back({rel, copy});
    }
    for (const char* mask : {"*.adt", "*.adi", "*.adm", "*.rtm"})
        for (const QString& rel : filesMatching(folder, {QString::fromLatin1(mask)}))
            items.push_back({rel, QDir(folder).filePath(rel)});

    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        const QString why = zipErrorText(&ze);
        zip_error_fini(&ze);
        fail(QStringLiteral("„%1“ kann nicht angelegt werden: %2").arg(QDir::toNativeSeparators(archive), why));
    }
    const QByteArray pw = password.toUtf8();
    try {
        for (const Item& item : items) {
            zip_source_t* src = zip_source_file(z, QFile::encodeName(item.path).constData(), 0, -1);
            if (!src)
                fail(QStringLiteral("„%1“: %2").arg(item.name, zipError(z)));
            const zip_int64_t idx = zip_file_add(z, item.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (idx < 0) {
                zip_source_free(src);
                fail(QStringLiteral("„%1“: %2").arg(item.name, zipError(z)));
            }
            if (zip_set_file_compression(z, zip_uint64_t(idx), ZIP_CM_DEFLATE, 1) < 0
                || (!pw.isEmpty() && zip_file_set_encryption(z, zip_uint64_t(idx), ZIP_EM_AES_256, pw.constData()) < 0))
                fail(QStringLiteral("„%1“: %2").arg(item.name, zipError(z)));
            result.entries.push_back({item.name, QFileInfo(item.path).size()});
        }
    } catch (...) {
        zip_discard(z);
        throw;
    }
    if (progress)
        zip_register_progress_callback_with_state(
            z, 0.01, [](zip_t*, double done, void* f) { (*static_cast<const std::function<void(double)>*>(f))(done); },
            nullptr, const_cast<std::function<void(double)>*>(&progress));
    // libzip writes a temporary file beside the archive and renames it only when all is written.
    if (zip_close(z) < 0) {
        const QString why = zipError(z);
        zip_discard(z);
        fail(QStringLiteral("„%1“ kann nicht geschrieben werden: %2").arg(QDir::toNativeSeparators(archive), why));
    }
    return result;
}

void SettingsCommands::backup(const QString& archivePassword)
{
    const QString folder = records::globals().ProgramFolder;
    bool haveData = false;
    if (QFileInfo::exists(QDir(folder).filePath(db::Connection::fileName()))) {
        try {
            db::Connection c;
            c.openReadOnly(folder);
            haveData = c.hasTable(QStringLiteral("Flur"));
        } catch (const db::Error&) {
        }
    }
    if (!haveData) {
        ui::dialogs().info(QStringLiteral("Es konnten keine Daten für die Datensicherung gefunden werden"));
        return;
    }
    const QString chosen = ui::dialogs().saveFile(QString(), QDir(folder).filePath(QStringLiteral("Hegemark.zip")),
                                                  QStringLiteral("ZIP-Dateien (*.zip);;alle Dateien (*.*)"));
    if (chosen.isEmpty())
        return;
    try {
        BackupResult r;
        {
            ui::Hourglass hourglass;
            r = writeBackup(folder, archiveName(chosen), archivePassword);
            writeIniOrFail(QStringLiteral("Datensicherung"), QStringLiteral("Datum"),
                          QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        }
        lastBackup = r;
    } catch (const db::Error& e) {
        ui::dialogs().info(QStringLiteral("Datensicherung fehlgeschlagen !\n") + e.message());
        return;
    }
    ui::dialogs().message(QStringLiteral("Datensicherung erfolgreich beendet"));
}

} // namespace exchange
