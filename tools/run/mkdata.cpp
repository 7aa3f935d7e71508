// hegemark-run mkdata FOLDER [--demo PARCELS] [--seed N] [--force]:
// creates a data folder with every table and the delivered data, optionally with demo data.
#include "command.h"

#include "data/tables.h"
#include "db/connection.h"
#include "records/datamodule.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {

int mkdata(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString folder;
    int parcels = 0;
    quint32 seed = 1;
    bool force = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        bool ok = true;
        if (a == QLatin1String("--demo") && i + 1 < args.size()) {
            parcels = args[++i].toInt(&ok);
            if (!ok || parcels < 1 || parcels > 100000) {
                err << "Die Anzahl der Flurstücke muss zwischen 1 und 100.000 liegen.\n";
                return 2;
            }
        } else if (a == QLatin1String("--seed") && i + 1 < args.size()) {
            seed = args[++i].toUInt(&ok);
            if (!ok) {
                err << "Ungültiger Startwert „" << args[i] << "“.\n";
                return 2;
            }
        } else if (a == QLatin1String("--force")) {
            force = true;
        } else if (!a.startsWith(QLatin1String("--")) && folder.isEmpty()) {
            folder = a;
        } else {
            err << "Unbekanntes Argument „" << a << "“.\n";
            return 2;
        }
    }
    if (folder.isEmpty()) {
        err << "Aufruf: mkdata ORDNER [--demo FLURSTÜCKE] [--seed N] [--force]\n";
        return 2;
    }

    const QString tables = QDir(folder).filePath(db::Connection::fileName());
    if (QFile::exists(tables) && !force) {
        err << "Im Ordner „" << QDir::toNativeSeparators(folder) << "“ gibt es schon eine Datei „"
            << db::Connection::fileName() << "“. Mit --force wird sie überschrieben.\n";
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    // The tables are made in a folder of their own and moved into place when complete: a run
    // that is stopped midway leaves no data folder that opens (and, with --force, the old one).
    if (!QDir().mkpath(folder)) {
        err << "Der Ordner „" << QDir::toNativeSeparators(folder) << "“ kann nicht angelegt werden.\n";
        return 1;
    }
    QTemporaryDir work(QDir(folder).filePath(QStringLiteral(".mkdata-XXXXXX")));
    if (!work.isValid()) {
        err << "Im Ordner „" << QDir::toNativeSeparators(folder) << "“ kann nicht geschrieben werden.\n";
        return 1;
    }
    data::createDataFolder(work.path());
    if (parcels > 0) {
        {
            db::Connection conn;
            conn.open(work.path());
            QElapsedTimer demo;
            demo.start();
            data::fillDemo(conn, parcels, seed);
            out << "Beispieldaten mit " << parcels << " Flurstücken in " << demo.elapsed() << " ms erzeugt.\n";
        }
        // Demo data look like an office's, where the computation has run before: the second
        // run pays out the leases that the first one computed.
        records::DataModule dm;
        dm.open(work.path());
        dm.Pachtberechnen();
        dm.Pachtberechnen();
    }
    const QString made = QDir(work.path()).filePath(db::Connection::fileName());
    // An old write-ahead log must not be read into the new tables.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (QFile::exists(tables + suffix) && !QFile::remove(tables + suffix)) {
            err << "Die Datei „" << QDir::toNativeSeparators(tables + suffix) << "“ kann nicht gelöscht werden.\n";
            return 1;
        }
    if (std::rename(QFile::encodeName(made).constData(), QFile::encodeName(tables).constData()) != 0) {
        err << "Die Datei „" << QDir::toNativeSeparators(tables) << "“ kann nicht geschrieben werden.\n";
        return 1;
    }
    out << "Datenordner angelegt: " << QDir::toNativeSeparators(QDir(folder).absolutePath()) << "\n";
    out << "Fertig nach " << timer.elapsed() << " ms.\n";
    return 0;
}

} // namespace

HM_RUN_COMMAND(mkdata, "mkdata", "mkdata ORDNER [--demo FLURSTÜCKE] [--seed N] [--force]", mkdata);
