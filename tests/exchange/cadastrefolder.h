#pragma once
// A cadastre folder for tests: its six tables and the rows the given SQL puts in, kept in a
// rollback journal as the cadastre program keeps them; values read from it without changing
// it; and the bytes of its files, to show that a command left it as it was.
#include "data/tables.h"
#include "db/connection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace exchange_test {

inline std::unique_ptr<QTemporaryDir> makeCadastre(const QStringList& sql)
{
    auto dir = std::make_unique<QTemporaryDir>();
    db::Connection c;
    c.create(dir->path());
    for (const db::TableDef& t : data::cadastreTables())
        c.createTable(t);
    for (const QString& s : sql)
        c.exec(s);
    c.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    return dir;
}

// SQL run on a cadastre folder as the cadastre program would, in its own journal mode.
inline void cadastreExec(const QString& folder, const QString& sql)
{
    db::Connection c;
    c.openForeign(folder, db::Connection::Foreign::Write);
    c.exec(sql);
}

// One value read from a cadastre folder through a read-only connection of its own.
inline QString cadastreValue(const QString& folder, const QString& sql)
{
    db::Connection c;
    c.openForeign(folder, db::Connection::Foreign::Read);
    db::Statement st(c, sql);
    return st.step() ? st.text(0) : QStringLiteral("<none>");
}

// Every row of every table of a cadastre folder, read without changing it, as
// "Table|value|value..." lines; the columns named in SKIP ("Besitzer.NameLang", "idBesitzer.*")
// are left out, so that what a command may write is told from what it must leave alone.
inline QStringList cadastreRows(const QString& folder, const QStringList& skip = {})
{
    db::Connection c;
    c.openForeign(folder, db::Connection::Foreign::Read);
    QStringList out;
    for (const QString& table : c.tableNames()) {
        if (skip.contains(table + QLatin1String(".*")))
            continue;
        QStringList cols;
        for (const db::ColumnDef& col : c.tableDef(table).columns)
            if (!skip.contains(table + QLatin1Char('.') + col.name))
                cols << db::quoteIdentifier(col.name);
        db::Statement st(c, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(cols.join(QLatin1Char(',')),
                                                                                  db::quoteIdentifier(table)));
        while (st.step()) {
            QStringList row{table};
            for (int i = 0; i < st.columnCount(); ++i)
                row << (st.isNull(i) ? QStringLiteral("<null>") : st.text(i));
            out << row.join(QLatin1Char('|'));
        }
    }
    return out;
}

// The journal mode the cadastre's database is kept in ("delete", "wal").
inline QString journalMode(const QString& folder)
{
    return cadastreValue(folder, QStringLiteral("PRAGMA journal_mode"));
}

// Every file of FOLDER by name with the SHA-256 of its bytes. Only while no connection of
// this process has the folder's database open: closing another descriptor of it would drop
// SQLite's locks.
inline QMap<QString, QByteArray> fileHashes(const QString& folder)
{
    QMap<QString, QByteArray> out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            out.insert(name, "<unreadable>");
        else
            out.insert(name, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }
    return out;
}

} // namespace exchange_test
