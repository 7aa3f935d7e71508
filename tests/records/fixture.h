#pragma once
// Data folders and helpers for the start-up and main-window tests.
#include "data/tables.h"
#include "db/connection.h"
#include "db/types.h"
#include "records/globals.h"
#include "records/windowregistry.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace testing_support {

// A money amount written as in the program ("12.34"); a text that is none fails the test.
inline db::Money M(const char* text)
{
    db::Money m;
    if (!db::Money::parse(QString::fromLatin1(text), &m))
        ADD_FAILURE() << "bad money literal " << text;
    return m;
}

// An empty data folder, made once per test program; tests start from copies of its tables.
inline QString emptyFolder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        data::createDataFolder(dir.path());
        made = true;
    }
    return dir.path();
}

// Folder TO gets the empty folder's tables in place of any it had; false when the copy failed.
inline bool copyEmptyFolder(const QString& to)
{
    const QString db = db::Connection::fileName();
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(QDir(to).filePath(db + QLatin1String(suffix)));
    return QFile::copy(QDir(emptyFolder()).filePath(db), QDir(to).filePath(db));
}

// A fresh data folder with demo data (PARCELS parcels, fixed seed).
inline std::unique_ptr<QTemporaryDir> makeDataFolder(int parcels = 40)
{
    auto dir = std::make_unique<QTemporaryDir>();
    data::createDataFolder(dir->path());
    if (parcels > 0) {
        db::Connection c;
        c.open(dir->path());
        data::fillDemo(c, parcels, 7);
    }
    return dir;
}

// Runs SQL on the folder through a connection of its own.
inline void execSql(const QString& folder, const QString& sql)
{
    db::Connection c;
    c.open(folder);
    c.exec(sql);
}

// A fingerprint of every row of every table of the folder.
inline QByteArray contentHash(const QString& folder)
{
    db::Connection c;
    c.open(folder);
    QCryptographicHash h(QCryptographicHash::Sha256);
    QStringList tables = c.tableNames();
    tables.sort(Qt::CaseInsensitive);
    for (const QString& t : tables) {
        h.addData(t.toUtf8());
        db::Statement st(c, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(t));
        while (st.step())
            for (int i = 0; i < st.columnCount(); ++i)
                h.addData((st.isNull(i) ? QStringLiteral("<null>") : st.text(i)).toUtf8() + '\x1f');
    }
    return h.result();
}

// Runs ACTION on the first widget of type W that becomes the active modal window (used for
// dialogs shown with exec() inside the code under test). A dialog still open some seconds
// after ACTION is a failure and is closed, so that a test never hangs.
template <class W>
void whenModal(std::function<void(W*)> action, int triesLeft = 300)
{
    QTimer::singleShot(10, [action, triesLeft] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (w && w->isActiveWindow()) {
            action(w);
            QPointer<W> still(w);
            QTimer::singleShot(3000, [still] {
                if (still && still->isVisible() && QApplication::activeModalWidget() == still) {
                    ADD_FAILURE() << "dialog still open: " << still->metaObject()->className();
                    still->close();
                }
            });
            return;
        }
        if (triesLeft > 0) {
            whenModal<W>(action, triesLeft - 1);
        } else if (QWidget* m = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "unexpected modal window " << m->metaObject()->className();
            m->close();
        }
    });
}

// Every test starts as a fresh process would: variables empty, no kept windows.
inline void freshProcess()
{
    records::WindowRegistry::clear();
    records::resetGlobals();
}

// Column values of a table in rowid order, read past the datasets; NULL reads "<null>".
// TABLE, COL and WHERE are the test's own literals.
inline QStringList column(db::Connection& conn, const QString& table, const QString& col,
                          const QString& where = QStringLiteral("1"))
{
    QStringList out;
    db::Statement st(conn, QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE %3 ORDER BY rowid").arg(col, table, where));
    while (st.step())
        out << (st.isNull(0) ? QStringLiteral("<null>") : st.text(0));
    return out;
}

// Every row SQL gives, its columns joined by "|"; NULL reads "<null>".
inline QStringList rowTexts(db::Connection& conn, const QString& sql)
{
    QStringList out;
    db::Statement st(conn, sql);
    while (st.step()) {
        QStringList row;
        for (int i = 0; i < st.columnCount(); ++i)
            row << (st.isNull(i) ? QStringLiteral("<null>") : st.text(i));
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

inline int count(db::Connection& conn, const QString& table, const QString& where = QStringLiteral("1"))
{
    db::Statement st(conn, QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE %2").arg(table, where));
    st.step();
    return int(st.int64(0));
}

} // namespace testing_support
