// hegemark-run records FOLDER STEP...: drives the parcel commands of the records windows
// headless and prints one JSON object per step. Steps: kml IDFLUR, maplink IDFLUR.
// Nothing is handed to the desktop: the shell and the dialogs are the recording doubles.
#include "command.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/haupt.h"
#include "records/parcelmap.h"
#include "ui/dialogs.h"
#include "ui/shell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

int usage(QTextStream& err)
{
    err << "Aufruf: records ORDNER (kml IDFLUR | maplink IDFLUR)...\n";
    return 2;
}

int runRecords(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() < 3 || args.first().startsWith(QLatin1String("--")))
        return usage(err);
    for (qsizetype i = 1; i < args.size(); i += 2) {
        const QString& step = args.at(i);
        if ((step != QLatin1String("kml") && step != QLatin1String("maplink")) || i + 1 >= args.size())
            return usage(err);
    }

    ui::ScriptedDialogs dialogs;
    ui::ScriptedShell shell;
    records::DataModule dm;
    records::openDataFolder(dm, args.first());

    int rc = 0;
    QJsonArray steps;
    for (qsizetype i = 1; i < args.size(); i += 2) {
        const QString step = args.at(i), idFlur = args.at(i + 1);
        QElapsedTimer timer;
        timer.start();
        records::MapResult r;
        if (!dm.FLUR_TT->locate(QStringLiteral("IDFlur"), idFlur)) {
            r.messages << QStringLiteral("Flurstück \"%1\" nicht gefunden.").arg(idFlur);
        } else {
            r = step == QLatin1String("kml") ? records::ParcelMap::GoogleSuch(dm) : records::ParcelMap::GoogleMaps(dm);
        }
        if (!r.ok)
            rc = 1;
        QJsonObject o;
        o.insert(QStringLiteral("step"), step);
        o.insert(QStringLiteral("idFlur"), idFlur);
        o.insert(QStringLiteral("ok"), r.ok);
        o.insert(QStringLiteral("messages"), QJsonArray::fromStringList(r.messages));
        o.insert(QStringLiteral("file"), r.file.isEmpty() ? QJsonValue() : QJsonValue(QDir::toNativeSeparators(r.file)));
        o.insert(QStringLiteral("url"), r.url.isEmpty() ? QJsonValue() : QJsonValue(r.url));
        o.insert(QStringLiteral("ms"), timer.elapsed());
        steps.append(o);
    }
    QJsonObject doc;
    doc.insert(QStringLiteral("folder"), QDir::toNativeSeparators(QDir(args.first()).absolutePath()));
    doc.insert(QStringLiteral("steps"), steps);
    doc.insert(QStringLiteral("opened"), QJsonArray::fromStringList(shell.opened));
    out << QJsonDocument(doc).toJson(QJsonDocument::Indented);
    return rc;
}

} // namespace

HM_RUN_COMMAND(records, "records", "records ORDNER (kml IDFLUR | maplink IDFLUR)...", runRecords);
