// The backup archive: names, entries, snapshots, passwords and failures.
#include "env.h"

#include "records/globals.h"

#include <QDate>
#include <QFile>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

using namespace exchange_test;

namespace {

// Lists the entries in the archive's own order. When the archive cannot be opened, it returns a
// single marker string rather than an empty list, so that comparing with an expected list fails
// visibly.
QStringList entryNames(const QString& archive)
{
    QStringList out;
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, nullptr);
    if (!z)
        return {QStringLiteral("<not an archive>")};
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        out << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
    zip_close(z);
    return out;
}

// The bytes of entry NAME read with PASSWORD ("" for none); null when it cannot be read.
QByteArray readEntry(const QString& archive, const QString& name, const QString& password)
{
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, nullptr);
    if (!z)
        return {};
    QByteArray out;
    const QByteArray pw = password.toUtf8();
    // With no password the entry is opened plainly; on an encrypted entry libzip then fails and
    // the result stays null. Otherwise the password is handed to libzip as UTF-8 bytes.
    zip_file_t* f = pw.isEmpty() ? zip_fopen(z, name.toUtf8().constData(), 0)
                                 : zip_fopen_encrypted(z, name.toUtf8().constData(), 0, pw.constData());
    if (f) {
        char buf[65536];
        zip_int64_t n;
        bool bad = false;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0)
            out.append(buf, int(n));
        // A negative last read, or a failing zip_fclose, resets the result to null, so callers can
        // tell an unreadable entry from one that reads.
        bad = n < 0;
        if (zip_fclose(f) != 0 || bad)
            out = QByteArray();
        else if (out.isNull())
            out = QByteArray("");
    }
    zip_close(z);
    return out;
}

// The cases fix the rule: ".zip" is left off whenever the chosen path holds a lower-case ".zip"
// anywhere, even mid-name or in a folder name, and is appended after any other ending, upper-case
// ".ZIP" included.
TEST(BackupName, ZipIsAppendedUnlessTheNameHoldsIt)
{
    struct Case { const char* name; const char* chosen; const char* archive; };
    const Case cases[] = {
        {"no extension", "/a/Sicherung", "/a/Sicherung.zip"},
        {"lower-case extension", "/a/Sicherung.zip", "/a/Sicherung.zip"},
        {"upper-case extension counts not", "/a/Sicherung.ZIP", "/a/Sicherung.ZIP.zip"},
        {".zip in the middle", "/a/x.zip.bak", "/a/x.zip.bak"},
        {"folder named .zip", "/a.zip/b", "/a.zip/b"},
        {"other extension", "/a/Sicherung.7z", "/a/Sicherung.7z.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange::archiveName(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.archive));
    }
}

// The expected entries show which files the backup takes: the subfolder's database, the main
// tables.db, the .rtm/.ADT/.adi/.adm files in any case and in hidden or nested form. Notiz.txt and
// Grid.ini are left out. The list also fixes the order.
TEST(Backup, ArchivesEverySnapshotAndTheMaskedFilesButNoLogs)
{
    Env env(20);
    QDir(env.folder()).mkpath(QStringLiteral("ALB"));
    data::createDataFolder(env.path(QStringLiteral("ALB")));
    for (const char* f : {"Bericht.rtm", "alt/FLUR.ADT", "alt/flur.adi", ".versteckt.adm", "Notiz.txt", "Grid.ini"}) {
        QDir(env.folder()).mkpath(QFileInfo(env.path(QString::fromLatin1(f))).path());
        QFile file(env.path(QString::fromLatin1(f)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // A row committed just before the backup sits in the write-ahead log, not yet in tables.db.
    env.conn().exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    env.conn().exec(QStringLiteral("INSERT INTO Lage (Lage, LageNr) VALUES ('Am Bachlauf kurz vorher', 'L999')"));
    // Confirms that precondition, so the later check really tests the snapshot.
    ASSERT_TRUE(QFileInfo(env.path(QStringLiteral("tables.db-wal"))).size() > 0);

    const QString archive = env.path(QStringLiteral("out"));
    env.dialogs.answer(archive);
    env.commands.backup(QString());
    // Two dialogs are shown: the answered file dialog, whose text is empty, then the success
    // message.
    EXPECT_EQ(env.dialogs.texts(), QStringList({QString(), QStringLiteral("Datensicherung erfolgreich beendet")}));
    const QString zip = archive + QStringLiteral(".zip");
    EXPECT_EQ(entryNames(zip), QStringList({QStringLiteral("ALB/tables.db"), QStringLiteral("tables.db"),
                                            QStringLiteral("alt/FLUR.ADT"), QStringLiteral("alt/flur.adi"),
                                            QStringLiteral(".versteckt.adm"), QStringLiteral("Bericht.rtm")}));
    EXPECT_FALSE(env.commands.lastBackup.encrypted);
    // A successful run stores today's date, as dd.MM.yyyy, in the ini file.
    EXPECT_EQ(records::readIni(QStringLiteral("Datensicherung"), QStringLiteral("Datum"), QString()),
              QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));

    // Unpacked, the snapshot holds the late row.
    QTemporaryDir out;
    // The archived database is written out and opened read-only to prove it holds the late row.
    QFile db(QDir(out.path()).filePath(QStringLiteral("tables.db")));
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    db.write(readEntry(zip, QStringLiteral("tables.db"), QString()));
    db.close();
    db::Connection c;
    c.openReadOnly(out.path());
    db::Statement st(c, QStringLiteral("SELECT count(*) FROM Lage WHERE LageNr = 'L999'"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), 1);
}

// Each case archives with one password and reads tables.db with another. An entry counts as
// readable only when its bytes start with the SQLite header. The wrong password differs only in
// the case of its first letter.
TEST(Backup, PasswordProtectsEveryEntry)
{
    struct Case { const char* name; const char* password; const char* readWith; bool readable; };
    const Case cases[] = {
        {"no password, read without", "", "", true},
        {"password, right one", "Jäger 2012", "Jäger 2012", true},
        {"password, wrong one", "Jäger 2012", "jäger 2012", false},
        {"password, read without", "Jäger 2012", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env(5);
        const QString archive = env.path(QStringLiteral("Hegemark.zip"));
        env.dialogs.answer(archive);
        env.commands.backup(QString::fromUtf8(c.password));
        ASSERT_EQ(env.dialogs.last(), QStringLiteral("Datensicherung erfolgreich beendet"));
        const QByteArray bytes = readEntry(archive, QStringLiteral("tables.db"), QString::fromUtf8(c.readWith));
        // A failed read gives null, which makes this false.
        EXPECT_EQ(!bytes.isNull() && bytes.startsWith("SQLite format 3"), c.readable);
    }
}

// No answer is queued, so the file dialog comes back empty. Only that one dialog appears, and
// neither an archive nor an ini file is written.
TEST(Backup, EndsWithoutArchiveWhenThereIsNothingOrTheDialogIsCancelled)
{
    {
        SCOPED_TRACE("cancelled dialog");
        Env env(5);
        env.commands.backup(QString());
        EXPECT_EQ(env.dialogs.shown.size(), 1u);
        EXPECT_FALSE(QFileInfo::exists(env.path(QStringLiteral("Hegemark.zip"))));
        EXPECT_FALSE(QFileInfo::exists(records::iniFilePath()));
    }
    {
        SCOPED_TRACE("no parcels table");
        Env env(5);
        // Without the Flur table, the backup shows only the no-data message and does not even ask
        // for a file.
        env.conn().exec(QStringLiteral("DROP TABLE Flur"));
        env.dialogs.answer(env.path(QStringLiteral("x.zip")));
        env.commands.backup(QString());
        EXPECT_EQ(env.dialogs.texts(), QStringList({QStringLiteral("Es konnten keine Daten für die Datensicherung gefunden werden")}));
    }
}

// Each case starts with an older archive and an older date in place, then makes the run fail.
// Neither may change.
TEST(Backup, FailureKeepsTheOlderArchiveAndTheDate)
{
    // The reason is German: libzip's English text is not shown.
    struct Case { const char* name; bool damagedSubfolder; const char* archive; const char* reason; };
    const Case cases[] = {
        {"unreadable tables.db in a subfolder", true, "Hegemark.zip", "kann nicht gesichert werden"},
        {"archive in a folder that does not exist", false, "fehlt/Hegemark.zip",
         "kann nicht geschrieben werden: Die temporäre Datei kann nicht angelegt werden (der Ordner ist nicht vorhanden)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env(5);
        const QString archive = env.path(QString::fromLatin1(c.archive));
        QFile old(env.path(QStringLiteral("Hegemark.zip")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older archive");
        old.close();
        records::writeIni(QStringLiteral("Datensicherung"), QStringLiteral("Datum"), QStringLiteral("01.01.2020"));
        if (c.damagedSubfolder) {
            QDir(env.folder()).mkpath(QStringLiteral("ALB"));
            QFile bad(env.path(QStringLiteral("ALB/tables.db")));
            ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
            // 4096 bytes of 'x' are not an SQLite database, so the subfolder's snapshot fails.
            bad.write(QByteArray(4096, 'x'));
        }
        env.dialogs.answer(archive);
        env.commands.backup(QStringLiteral("pw"));
        // Two dialogs are shown: the file dialog, then the failure message, whose reason follows
        // the newline.
        ASSERT_EQ(env.dialogs.shown.size(), 2u);
        EXPECT_TRUE(env.dialogs.last().startsWith(QStringLiteral("Datensicherung fehlgeschlagen !\n"))) << env.dialogs.last().toStdString();
        EXPECT_TRUE(env.dialogs.last().contains(QString::fromUtf8(c.reason))) << env.dialogs.last().toStdString();
        EXPECT_FALSE(env.dialogs.last().contains(QStringLiteral("Failure"))) << env.dialogs.last().toStdString();
        QFile again(env.path(QStringLiteral("Hegemark.zip")));
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), QByteArray("older archive"));
        EXPECT_EQ(records::readIni(QStringLiteral("Datensicherung"), QStringLiteral("Datum"), QString()),
                  QStringLiteral("01.01.2020"));
    }
}

// The empty Extra.rtm is archived the first time. After it is removed, the second archive holds
// tables.db alone, so the archive is written anew rather than added to.
TEST(Backup, ASecondBackupReplacesTheFirst)
{
    Env env(5);
    const QString archive = env.path(QStringLiteral("Hegemark.zip"));
    QFile extra(env.path(QStringLiteral("Extra.rtm")));
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.close();
    env.dialogs.answer(archive);
    env.commands.backup(QString());
    ASSERT_TRUE(entryNames(archive).contains(QStringLiteral("Extra.rtm")));
    QFile::remove(env.path(QStringLiteral("Extra.rtm")));
    env.dialogs.answer(archive);
    env.commands.backup(QString());
    EXPECT_EQ(entryNames(archive), QStringList({QStringLiteral("tables.db")}));
}

// A backup in a child process that gets SIG once half of the archive is written.
pid_t backupChild(const QString& folder, const QString& archive, const QString& password, int sig)
{
    // The child runs the backup and raises SIG from the progress callback once progress reaches
    // one half but before it completes. It swallows any exception and leaves through _exit(3),
    // which skips exit handlers. The parent only gets the pid and must wait for the child itself.
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            exchange::writeBackup(folder, archive, password, [sig](double done) {
                if (done >= 0.5 && done < 1)
                    ::raise(sig);
            });
        } catch (...) {
        }
        ::_exit(3);
    }
    return pid;
}

// Files under the folders that are SQLite databases, that is plain copies of the data
// (the data folder DATA itself left out).
QStringList plainCopies(const QStringList& folders, const QString& data)
{
    // Walks each folder recursively, hidden and system files included. It keeps files whose first
    // 16 bytes equal the SQLite header with its terminating NUL. Paths inside DATA are skipped by
    // prefix.
    QStringList out;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.fileName().startsWith(data + QLatin1Char('/')) && f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3", 16))
                out << f.fileName();
        }
    }
    return out;
}

// The temporary archive of a run beside the archive, and any other file there.
QStringList besideArchive(const QString& folder)
{
    // The pattern matches the run's temporary archive and also the user's file of the same form.
    return QDir(folder).entryList({QStringLiteral("Hegemark.zip.*")}, QDir::Files | QDir::Hidden);
}

// Sets an environment variable for a scope. The old value and whether the variable was set at all
// are read before qputenv, so the destructor can restore the value or unset the variable.
struct EnvVar {
    QByteArray name, old;
    bool had;
    EnvVar(const char* n, const QString& value) : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n))
    {
        qputenv(n, QFile::encodeName(value));
    }
    ~EnvVar() { had ? qputenv(name.constData(), old) : qunsetenv(name.constData()); }
};

TEST(Backup, WhatAKilledRunLeftGoesAtTheNextBackupOrStartButNotWhileItRuns)
{
    QTemporaryDir tmp, cache;
    // Fresh temporary and cache folders make any working copy a run leaves behind findable, and
    // nothing else lies there.
    EnvVar t("TMPDIR", tmp.path()), c("XDG_CACHE_HOME", cache.path());
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "start of the program" : "next backup");
        Env env(3000);
        const QString archive = env.path(QStringLiteral("Hegemark.zip"));
        // A user's file of the temporary file's pattern, there before: never ours.
        QFile user(env.path(QStringLiteral("Hegemark.zip.Kept01")));
        ASSERT_TRUE(user.open(QIODevice::WriteOnly));
        user.write("PK\x03\x04 the user's own");
        user.close();
        // Entries after the database, so that the run can be stopped with half of them written.
        for (const char* name : {"a.rtm", "b.rtm", "c.rtm"}) {
            QFile f(env.path(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(100000, 'r'));
        }

        const pid_t pid = backupChild(env.folder(), archive, QStringLiteral("geheim"), SIGSTOP);
        struct Reap {
            pid_t pid;
            ~Reap()
            {
                // Kills and reaps the child if it still exists, so a failed assertion leaves no
                // stopped process. Once the child has been reaped, kill fails and no second wait
                // happens.
                if (::kill(pid, SIGKILL) == 0)
                    ::waitpid(pid, nullptr, 0);
            }
        } reap{pid};
        int status = 0;
        // WUNTRACED makes waitpid return when SIGSTOP halts the child mid-write.
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status));
        // The running backup keeps its working copy and its temporary archive.
        EXPECT_EQ(exchange::removeBackupLeftovers(), 0);
        const QStringList copies = plainCopies({tmp.path(), cache.path()}, env.folder());
        // Exactly one working copy exists, under the cache folder rather than TMPDIR. Its folder
        // has no group or other permission bits.
        ASSERT_EQ(copies.size(), 1) << copies.join(' ').toStdString();
        EXPECT_TRUE(copies.first().startsWith(cache.path())) << copies.first().toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(copies.first()).absolutePath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
        // Beside the archive lie the user's file and the temporary archive of the stopped run.
        ASSERT_EQ(besideArchive(env.folder()).size(), 2)
            << QDir(env.folder()).entryList(QDir::AllEntries | QDir::Hidden).join(' ').toStdString();

        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The child died from SIGKILL, so its leftovers are now orphaned.
        ASSERT_TRUE(WIFSIGNALED(status));
        if (atStart) {
            // Cleanup at start reports 1 and leaves no archive, because the killed run never
            // finished one.
            EXPECT_EQ(exchange::removeBackupLeftovers(), 1);
            EXPECT_FALSE(QFileInfo::exists(archive));
        } else {
            env.dialogs.answer(archive);
            env.commands.backup(QStringLiteral("geheim"));
            EXPECT_EQ(env.dialogs.last(), QStringLiteral("Datensicherung erfolgreich beendet"));
            // The new archive's tables.db is encrypted, so a read without a password gives null.
            EXPECT_EQ(readEntry(archive, QStringLiteral("tables.db"), QString()), QByteArray());
        }
        // Either way, the working copy and temporary archive are gone, and the user's look-alike
        // file remains.
        EXPECT_EQ(plainCopies({tmp.path(), cache.path()}, env.folder()), QStringList());
        EXPECT_EQ(besideArchive(env.folder()), QStringList{QStringLiteral("Hegemark.zip.Kept01")});
    }
}

} // namespace
