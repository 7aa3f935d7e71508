// hegemark-run mkcadastre OUT (--demo N | --from FOLDER [--drift PCT]) [--seed S]: a cadastre
// folder as the cadastre program leaves it, made from generated or given data.
// hegemark-run albimport FOLDER CADASTRE [--merge]: the cadastre import, both questions answered Yes.
#include "command.h"

#include "data/tables.h"
#include "db/connection.h"
#include "db/types.h"
#include "exchange/cadastreimport.h"
#include "exchange/reconciliation.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/recordops.h"
#include "ui/dialogs.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

void print(const QJsonObject& o)
{
    QTextStream(stdout) << QJsonDocument(o).toJson(QJsonDocument::Indented);
}

int mkcadastre(const QStringList& args)
{
    QTextStream err(stderr);
    QString out, from;
    int demo = 0;
    double drift = 0;
    quint32 seed = 1;
    // Each option takes the next word. An unparsable number, an unknown option, an option with no
    // value, or a second folder prints an error and exits with 2.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        bool ok = true;
        if (a == QLatin1String("--demo") && i + 1 < args.size())
            demo = args[++i].toInt(&ok);
        else if (a == QLatin1String("--from") && i + 1 < args.size())
            from = args[++i];
        else if (a == QLatin1String("--drift") && i + 1 < args.size())
            drift = args[++i].toDouble(&ok);
        else if (a == QLatin1String("--seed") && i + 1 < args.size())
            seed = args[++i].toUInt(&ok);
        else if (!a.startsWith(QLatin1String("--")) && out.isEmpty())
            out = a;
        else
            ok = false;
        if (!ok) {
            err << "Unbekanntes oder ungültiges Argument „" << a << "“.\n";
            return 2;
        }
    }
    // Exactly one of --demo with N > 0 or --from is needed: the test is true when both or neither
    // are given. For example "--demo 0" without --from is rejected.
    if (out.isEmpty() || (demo > 0) == !from.isEmpty()) {
        err << "Aufruf: mkcadastre ZIEL (--demo N | --from ORDNER [--drift PROZENT]) [--seed S]\n";
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    // The temporary folder and any demo data in it are removed when the command returns.
    QTemporaryDir scratch;
    if (demo > 0) {
        from = scratch.path();
        data::createDataFolder(from);
        db::Connection c;
        c.open(from);
        // The same seed drives both the demo data and the cadastre drift.
        data::fillDemo(c, demo, seed);
    }
    data::createCadastreFolder(out);
    db::Connection cad, source;
    cad.open(out);
    source.open(from);
    // The cadastre folder is created at OUT and filled from the source folder with the given
    // drift.
    const data::CadastreFill f = data::fillCadastre(cad, source, drift, seed);
    // The drift as the reconciliation will find it, which is not what was drawn: a parcel
    // listed under the number of the one before is missing too, a parcel without owners has
    // no owner lines, a dropped parcel whose number another parcel keeps is not missing.
    const exchange::ReconciliationCounts found = exchange::compareWithCadastre(source, cad);
    QJsonObject statuses;
    for (auto it = found.byStatus.begin(); it != found.byStatus.end(); ++it)
        statuses.insert(it.key(), it.value());
    print({{"folder", out},
           {"owners", f.owners},
           {"parcelRows", f.parcelRows},
           {"ownerLines", f.ownerLines},
           {"renamedOwners", f.renamedOwners},
           {"missingParcels", found.byStatus.value(exchange::status::Missing)},
           {"newParcels", found.byStatus.value(exchange::status::New)},
           {"changedParcels", found.byStatus.value(exchange::status::Changed)},
           {"checked", found.checked},
           {"statuses", statuses},
           {"ms", qint64(timer.elapsed())}});
    return 0;
}

int albimport(const QStringList& args)
{
    QTextStream err(stderr);
    QStringList folders;
    bool merge = false;
    // Any option other than --merge adds three empty entries, so the folder count cannot be 2 and
    // the usage is printed.
    for (const QString& a : args) {
        if (a == QLatin1String("--merge"))
            merge = true;
        else if (!a.startsWith(QLatin1String("--")))
            folders << a;
        else
            folders << QString() << QString() << QString();
    }
    if (folders.size() != 2) {
        err << "Aufruf: albimport ORDNER KATASTERORDNER [--merge]\n";
        return 2;
    }
    ui::ScriptedDialogs dialogs;
    // One Yes for each of the import's two questions.
    dialogs.answerYes();
    dialogs.answerYes();
    records::DataModule dm;
    dm.open(folders[0]);
    records::RecordOperations ops(dm);
    ops.installEvents();
    payout::installLeaseValidators(dm);

    QElapsedTimer timer;
    timer.start();
    QJsonObject o;
    exchange::CadastreImportResult r;
    // A db::Error leaves r at its default values. The output is still printed with an error field,
    // and the same text goes to stderr with exit code 1.
    try {
        exchange::CadastreImport imp(dm);
        imp.setFolder(folders[1]);
        r = imp.run(merge ? exchange::ImportMode::Merge : exchange::ImportMode::Replace);
    } catch (const db::Error& e) {
        o.insert("error", e.message());
    }
    QJsonArray messages;
    for (const QString& t : dialogs.texts())
        messages.append(t);
    o.insert("messages", messages);
    o.insert("done", r.done);
    o.insert("ownersAdded", r.ownersAdded);
    o.insert("ownersMerged", r.ownersMerged);
    o.insert("ownersRenumbered", r.ownersRenumbered);
    o.insert("parcels", r.parcels);
    o.insert("links", r.links);
    o.insert("masters", r.masters);
    o.insert("skippedLines", r.skippedLines);
    o.insert("firstKey", r.firstParcelKey);
    o.insert("lastKey", r.lastParcelKey);
    o.insert("writeBackOwed", r.writeBackOwed);
    o.insert("ms", qint64(timer.elapsed()));
    print(o);
    if (o.contains("error")) {
        err << o.value("error").toString() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

HM_RUN_COMMAND(mkcadastre, "mkcadastre", "mkcadastre ZIEL (--demo N | --from ORDNER [--drift PROZENT]) [--seed S]",
               mkcadastre);
HM_RUN_COMMAND(albimport, "albimport", "albimport ORDNER KATASTERORDNER [--merge]", albimport);
