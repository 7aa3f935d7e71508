// The real file dialogs on a data folder: the process keeps SQLite's locks on the database
// files (closing any other descriptor of them would drop them) and the files are not offered.
#include "support/dblocks.h"

#include "db/connection.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A table folder with an open connection that has committed into its write-ahead log, and a
// few other files and a subfolder beside.
struct Folder {
    QTemporaryDir dir;
    db::Connection conn;

    Folder()
    {
        conn.create(dir.path());
        conn.exec(QStringLiteral("CREATE TABLE Jagd (IDJagd TEXT)"));
        conn.exec(QStringLiteral("INSERT INTO Jagd VALUES ('101')"));
        QDir(dir.path()).mkdir(QStringLiteral("ALB"));
        for (const char* name : {"Hegemark.INI", "besitzer.rtm", "Export.xlsx"}) {
            QSaveFile f(path(QString::fromLatin1(name)));
            f.open(QIODevice::WriteOnly);
            f.write("x");
            f.commit();
        }
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Which of the database files this process holds a lock on.
    QStringList locked() const
    {
        QStringList l;
        for (const char* suffix : {"", "-shm"})
            if (testsupport::lockHeld(path(db::Connection::fileName() + QLatin1String(suffix))))
                l << db::Connection::fileName() + QLatin1String(suffix);
        return l;
    }
};

const QStringList kBoth{"tables.db", "tables.db-shm"};

TEST(FileDialogs, ShowTheDataFolderWithoutTouchingTheDatabaseFiles)
{
    Folder f;
    ASSERT_EQ(f.locked(), kBoth);
    ASSERT_TRUE(QFile::exists(f.path("tables.db-wal")));
    const QString dir = f.dir.path();
    struct Case {
        const char* name;
        std::function<QString()> open;
    };
    ui::QtDialogs d;
    const Case cases[] = {
        {"openFile", [&] { return d.openFile("Öffnen", dir, "Alle Dateien (*)"); }},
        {"saveFile with a name", [&] {
             return d.saveFile("Sicherung", f.path("Hegemark.zip"), "ZIP-Dateien (*.zip);;alle Dateien (*.*)");
         }},
        {"saveFile of a folder", [&] {
             QString chosen = "Excel-Datei (*.xlsx)";
             return d.saveFile("Hegemark - Datenexport", dir, "HTML-Datei (*.html);;Excel-Datei (*.xlsx)", &chosen);
         }},
        {"folder", [&] { return d.folder("Hegemark", dir); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::DialogSeen seen;
        testsupport::closeFileDialogWhenListed(dir, &seen);
        EXPECT_EQ(c.open(), QString());
        EXPECT_TRUE(seen.shown);
        EXPECT_FALSE(seen.names.filter("tables.db").size()) << seen.names.join(", ").toStdString();
        EXPECT_EQ(f.locked(), kBoth);
    }
    // The connection still works and the log it wrote is still there.
    f.conn.exec(QStringLiteral("INSERT INTO Jagd VALUES ('102')"));
    EXPECT_TRUE(QFile::exists(f.path("tables.db-wal")));
    EXPECT_EQ(f.locked(), kBoth);
}

TEST(FileDialogs, RefuseADatabaseFileTypedAsTheChoice)
{
    Folder f;
    QStringList boxes;
    bool typed = false;
    // The name is typed into the dialog as a user would; every box that follows is read and
    // closed. Accepting is queued, so that the timer runs again inside the boxes it opens.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes << box->text();
            box->accept();
        } else if (auto* dlg = qobject_cast<QFileDialog*>(w); dlg && dlg->isVisible()) {
            // After the refusal the dialog is still open for another name: it is closed.
            if (typed) {
                dlg->reject();
                return;
            }
            auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            // A dialog on a folder starts with an empty name field.
            if (!name->text().isEmpty()) {
                boxes << QStringLiteral("Name vorbelegt: ") + name->text();
                dlg->reject();
                return;
            }
            name->setText(QStringLiteral("tables.db-wal"));
            typed = true;
            QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
        }
    });
    timer.start(25);
    ui::QtDialogs d;
    EXPECT_EQ(d.openFile("Öffnen", f.dir.path(), "Alle Dateien (*)"), QString());
    EXPECT_EQ(boxes, QStringList{"„tables.db-wal“ gehört zu den Datentabellen und kann hier nicht gewählt werden."});
    EXPECT_EQ(f.locked(), kBoth);
}

TEST(FileDialogs, OnlyAChooserThatLeavesTheQuestionToItsCallerSkipsItsOwn)
{
    // The viewer asks its own overwrite question: its chooser must not ask a second one.
    QTemporaryDir dir;
    ui::QtDialogs d;
    const struct {
        const char* name;
        std::function<QString()> open;
        bool asksItself;
    } cases[] = {
        {"saveFile", [&] { return d.saveFile("Speichern", dir.path(), "TIFF (*.tif)"); }, true},
        {"saveFileAsking", [&] { return d.saveFileAsking("Save As", dir.path(), "TIFF (*.tif)"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int seen = 0;
        bool confirms = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                ++seen;
                confirms = !dlg->testOption(QFileDialog::DontConfirmOverwrite);
                dlg->reject();
            }
        });
        timer.start(20);
        EXPECT_EQ(c.open(), QString());
        EXPECT_EQ(seen, 1);
        EXPECT_EQ(confirms, c.asksItself);
    }
}

TEST(FileDialogs, KnowTheDatabaseFilesByName)
{
    struct Case {
        const char* path;
        bool database;
    };
    const Case cases[] = {
        {"/daten/tables.db", true},       {"/daten/tables.db-wal", true}, {"/daten/ALB/TABLES.DB-shm", true},
        {"tables.db-journal", true},       {"C:\\daten\\tables.db", true},
        {"/daten/mytables.db", false},     {"/tables.db/Export.xlsx", false}, {"/daten/Hegemark.zip", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::isDatabaseFile(QString::fromUtf8(c.path)), c.database) << c.path;
}

} // namespace
