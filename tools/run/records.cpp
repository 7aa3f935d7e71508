// hegemark-run records FOLDER [--no] STEP...: drives the parcel commands of the records windows
// headless and prints one JSON object per step. Steps: kml IDFLUR, maplink IDFLUR, and those
// registered through recordsteps.h. Nothing is handed to the desktop: the shell and the
// dialogs are the recording doubles; questions are answered Yes, or No with --no.
#include "command.h"
#include "recordsteps.h"

#include "db/dataset.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/haupt.h"
#include "records/parcelmap.h"
#include "records/recordops.h"
#include "ui/dialogs.h"
#include "ui/shell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <vector>

namespace {

// Runs the records steps of the command line in order on one DataModule, opened with lease
// computation and validators installed. Registered steps go through runRecordStep; kml and maplink
// are handled here through ParcelMap after FLUR_TT is positioned on the parcel. Each step becomes
// one JSON object, and the document adds the absolute folder and what the recording shell opened.
// The exit code is 2 on a usage error and 1 when any step failed; usage lists kml, maplink and
// every registered step.
int usage(QTextStream& err)
{
    const QStringList steps = QStringList{QStringLiteral("kml IDFLUR"), QStringLiteral("maplink IDFLUR")} + run::recordStepUsages();
    err << "Aufruf: records ORDNER [--no] (" << steps.join(QLatin1String(" | ")) << ")...\n";
    return 2;
}

int runRecords(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    std::vector<run::PlannedStep> plan;
    bool yes = true;
    // The first argument must be the folder, not an option; the steps are parsed from index 1,
    // with kml and maplink taking exactly one argument each.
    if (args.size() < 2 || args.first().startsWith(QLatin1String("--"))
        || !run::parseRecordSteps(args, 1, {{QStringLiteral("kml"), 1}, {QStringLiteral("maplink"), 1}}, &plan, &yes))
        return usage(err);

    payout::installLeaseComputation();
    run::AnsweringDialogs dialogs;
    dialogs.yes = yes;
    ui::ScriptedShell shell;
    records::DataModule dm;
    records::openDataFolder(dm, args.first());
    payout::installLeaseValidators(dm);
    records::RecordOperations ops(dm);
    ops.installEvents();
    run::RecordsContext ctx{dm, ops, dialogs, shell};

    int rc = 0;
    QJsonArray steps;
    for (const run::PlannedStep& p : plan) {
        if (p.step) {
            steps.append(run::runRecordStep(ctx, p, &rc));
            continue;
        }
        const QString step = p.name, idFlur = p.args.at(0);
        QElapsedTimer timer;
        timer.start();
        records::MapResult r;
        if (!dm.FLUR_TT->locate(QStringLiteral("IDFlur"), idFlur)) {
            r.messages << QStringLiteral("Flurstück \"%1\" nicht gefunden.").arg(idFlur);
        } else {
            // kml calls GoogleSuch and maplink GoogleMaps, both on the parcel FLUR_TT was just
            // moved to.
            r = step == QLatin1String("kml") ? records::ParcelMap::GoogleSuch(dm) : records::ParcelMap::GoogleMaps(dm);
        }
        if (!r.ok)
            rc = 1;
        QJsonObject o;
        o.insert(QStringLiteral("step"), step);
        o.insert(QStringLiteral("idFlur"), idFlur);
        o.insert(QStringLiteral("ok"), r.ok);
        o.insert(QStringLiteral("messages"), QJsonArray::fromStringList(r.messages));
        // An empty file or URL is written as JSON null.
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

HM_RUN_COMMAND(records, "records", "records ORDNER [--no] SCHRITT...", runRecords);
