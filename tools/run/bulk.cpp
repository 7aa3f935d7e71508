// hegemark-run bulk FOLDER [--filter EXPR] (mark-all | unmark-all | mark IDS | set-coop KEY |
// set-owner KEY | delete) [--answers yes,no,...]: the commands of the bulk-change window on a
// data folder; the filter scopes the command as the window's grid filter does. Prints one
// JSON object (ok, dialogs, rows before/after, changed parcel keys, ms).
#include "command.h"
#include "scripted.h"

#include "db/dataset.h"
#include "records/bulkchange.h"
#include "records/datamodule.h"
#include "records/haupt.h"
#include "records/recordops.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTextStream>

namespace {

const char* kUsage = "bulk ORDNER [--filter AUSDRUCK] (mark-all | unmark-all | mark IDS | set-coop KEY | "
                     "set-owner KEY | delete) [--answers yes,no,...]";

// Keys of the parcels of the list (marked ones only when MARKED).
QJsonArray parcelKeys(db::Table& list, bool marked)
{
    // Walks the list from its first row and leaves the cursor at the end; with marked false it
    // takes every row in the current filter.
    QJsonArray keys;
    for (list.first(); !list.eof(); list.next())
        if (!marked || list.fieldByName(QStringLiteral("Markieren")).asBoolean())
            keys.append(list.fieldByName(QStringLiteral("IDFlur")).asString());
    return keys;
}

int bulk(const QStringList& all)
{
    QTextStream err(stderr);
    QStringList args = all;
    QStringList answers;
    QString filter;
    // --filter and its value are removed first, so they may stand anywhere; a --filter without a
    // value is a usage error.
    const int f = int(args.indexOf(QStringLiteral("--filter")));
    if (f >= 0) {
        if (f + 1 >= args.size()) {
            err << "Aufruf: " << kUsage << "\n";
            return 2;
        }
        filter = args[f + 1];
        args.remove(f, 2);
    }
    // Once the answers are taken out, args[0] is the folder, args[1] the command and args[2] its
    // argument where needed.
    if (!run::takeAnswers(&args, &answers) || args.size() < 2) {
        err << "Aufruf: " << kUsage << "\n";
        return 2;
    }
    const QString cmd = args[1];
    const bool withArg = cmd == QLatin1String("mark") || cmd == QLatin1String("set-coop") || cmd == QLatin1String("set-owner");
    const bool plain = cmd == QLatin1String("mark-all") || cmd == QLatin1String("unmark-all") || cmd == QLatin1String("delete");
    // The word count must fit exactly; for example "F mark 1,2 extra" is rejected.
    if (!((withArg && args.size() == 3) || (plain && args.size() == 2))) {
        err << "Aufruf: " << kUsage << "\n";
        return 2;
    }
    const QString arg = withArg ? args[2] : QString();

    run::DriverDialogs dialogs;
    dialogs.queue(answers);
    // set-coop hands KEY over as the default answer to the input dialog, since changeCooperative
    // takes no argument.
    if (cmd == QLatin1String("set-coop")) {
        dialogs.inputDefault = arg;
        dialogs.hasInputDefault = true;
    }
    records::DataModule dm;
    records::openDataFolder(dm, args[0]);
    records::RecordOperations ops(dm);
    ops.installEvents();
    records::BulkChange change(dm);
    change.open();
    db::Table& list = change.parcels();
    QJsonObject result;
    const QStringList tables = {QStringLiteral("Flur"), QStringLiteral("FlurBesitzer")};
    // Row counts of Flur and FlurBesitzer are taken here, before the command, and compared after
    // it by rows.after().
    run::RowCounts rows(dm.connection(), tables);
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    QJsonArray changed;
    try {
        if (!filter.isEmpty()) {
            list.setFilter(filter);
            list.setFiltered(true);
        }
        if (cmd == QLatin1String("mark-all") || cmd == QLatin1String("unmark-all")) {
            change.markAll(cmd == QLatin1String("mark-all"));
            // Counts as done only when no dialog appeared; changed then lists every key within the
            // filter.
            ok = dialogs.shown.empty();
            if (ok)
                changed = parcelKeys(list, false);
        } else if (cmd == QLatin1String("mark")) {
            // As clicking the mark of each row in the grid.
            ok = true;
            // Empty parts are skipped. An unknown id is reported and makes ok false, but the
            // remaining ids are still marked; for example "1,,X,2" marks 1 and 2 and reports X.
            for (const QString& id : arg.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                if (!list.locate(QStringLiteral("IDFlur"), id)) {
                    dialogs.shown.push_back({ui::ScriptedDialogs::Kind::Message,
                                             QStringLiteral("Flurstück \"%1\" nicht gefunden.").arg(id), QString()});
                    ok = false;
                    continue;
                }
                list.edit();
                list.fieldByName(QStringLiteral("Markieren")).setAsBoolean(true);
                list.post();
                changed.append(id);
            }
        } else {
            // The marked keys are collected before the command, because delete removes those rows
            // from the list.
            const QJsonArray marked = parcelKeys(list, true);
            if (cmd == QLatin1String("set-coop"))
                ok = change.changeCooperative();
            else if (cmd == QLatin1String("set-owner"))
                ok = change.changeOwner(arg);
            else
                ok = change.deleteMarked();
            if (ok)
                changed = marked;
        }
    } catch (const std::exception& e) {
        ok = false;
        // The exception text goes into the result as "error".
        result[QStringLiteral("error")] = QString::fromUtf8(e.what());
    }
    const qint64 ms = timer.elapsed();
    change.close();
    rows.after();
    return run::printResult(result, ok, dialogs, rows, changed, ms);
}

} // namespace

HM_RUN_COMMAND(bulk, "bulk", kUsage, bulk);
