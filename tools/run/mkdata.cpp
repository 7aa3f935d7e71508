// hegemark-run mkdata FOLDER [--demo PARCELS] [--seed N] [--force]:
// creates a data folder with every table and the delivered data, optionally with demo data.
#include "command.h"

#include "data/tables.h"
#include "db/connection.h"
#include "records/datamodule.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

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
    if (QFile::exists(tables)) {
        if (!force) {
            err << "Im Ordner „" << QDir::toNativeSeparators(folder) << "“ gibt es schon eine Datei „"
                << db::Connection::fileName() << "“. Mit --force wird sie überschrieben.\n";
            return 1;
        }
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            if (QFile::exists(tables + suffix) && !QFile::remove(tables + suffix)) {
                err << "Die Datei „" << QDir::toNativeSeparators(tables + suffix)
                    << "“ kann nicht gelöscht werden.\n";
                return 1;
            }
    }

    QElapsedTimer timer;
    timer.start();
    data::createDataFolder(folder);
    out << "Datenordner angelegt: " << QDir::toNativeSeparators(QDir(folder).absolutePath()) << "\n";
    if (parcels > 0) {
        db::Connection conn;
        conn.open(folder);
        QElapsedTimer demo;
        demo.start();
        data::fillDemo(conn, parcels, seed);
        out << "Beispieldaten mit " << parcels << " Flurstücken in " << demo.elapsed() << " ms erzeugt.\n";
        conn.close();
        // Demo data look like an office's: the lease of every parcel is computed.
        records::DataModule dm;
        dm.open(folder);
        dm.Pachtberechnen();
    }
    out << "Fertig nach " << timer.elapsed() << " ms.\n";
    return 0;
}

} // namespace

HM_RUN_COMMAND(mkdata, "mkdata", "mkdata ORDNER [--demo FLURSTÜCKE] [--seed N] [--force]", mkdata);
