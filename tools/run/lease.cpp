// hegemark-run lease FOLDER: runs the lease computation on a data folder, as the command
// "Berechnungen aktualisieren" does, and prints the time it took.
#include "command.h"

#include "records/datamodule.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

int lease(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--"))) {
        err << "Aufruf: lease ORDNER\n";
        return 2;
    }
    const QString folder = args.first();

    records::DataModule dm;
    dm.open(folder);

    QElapsedTimer timer;
    timer.start();
    dm.Pachtberechnen();
    const qint64 ms = timer.elapsed();

    out << "Pachtberechnung für " << QDir::toNativeSeparators(QDir(folder).absolutePath()) << " in " << ms
        << " ms.\n";
    return 0;
}

} // namespace

HM_RUN_COMMAND(lease, "lease", "lease ORDNER", lease);
