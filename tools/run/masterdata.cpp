// hegemark-run masterdata FOLDER (new|delete TABLE [ROWID] | landuse-sync | banks-rebuild)
// [--answers yes,no,...]: the commands of the master-data window on a data folder; prints
// one JSON object (ok, dialogs, rows before/after, changed keys, ms).
#include "command.h"
#include "scripted.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/haupt.h"
#include "records/masterdata.h"
#include "records/recordops.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTextStream>

namespace {

// The same text serves as the registered usage and as the message for every malformed call.
const char* kUsage = "masterdata ORDNER (new TABELLE | delete TABELLE [ROWID] | landuse-sync | banks-rebuild) "
                     "[--answers yes,no,...]";

// The key a new or current row of LIST is known by.
QString rowKey(records::MasterList list, db::Table& t)
{
    using L = records::MasterList;
    const char* field = nullptr;
    switch (list) {
    case L::Haushaltsstellen: field = "OberKategorieNr"; break;
    case L::Kategorien: field = "KategorieNr"; break;
    case L::Empfaenger: field = "EmpfNr"; break;
    case L::Nutzungsarten: field = "ArtNr"; break;
    case L::Banken: field = "BLZ"; break;
    case L::Lagen: field = "LageNr"; break;
    case L::Postleitzahlen: field = "PLZ"; break;
    }
    // Builds the key from the list's key field and the bookmark, e.g. KategorieNr 12 on bookmark 5
    // gives "12 (rowid 5)".
    return QStringLiteral("%1 (rowid %2)").arg(t.fieldByName(QString::fromLatin1(field)).asString()).arg(t.bookmark());
}

int masterdata(const QStringList& all)
{
    QTextStream err(stderr);
    QStringList args = all;
    QStringList answers;
    // takeAnswers first removes the --answers option from args, so the checks below see only
    // FOLDER at index 0, the command at index 1 and its operands.
    if (!run::takeAnswers(&args, &answers) || args.size() < 2) {
        err << "Aufruf: " << kUsage << "\n";
        return 2;
    }
    const QString cmd = args[1];
    records::MasterList list{};
    qint64 rowid = -1;
    QStringList tables;
    // "new" takes exactly TABLE, and "delete" takes TABLE and an optional ROWID. Every other
    // combination falls through to the usage message.
    if ((cmd == QLatin1String("new") && args.size() == 3) || (cmd == QLatin1String("delete") && (args.size() == 3 || args.size() == 4))) {
        if (!records::MasterData::listOf(args[2], &list)) {
            err << "Unbekannte Tabelle: " << args[2] << " (Oberkat, Kategori, Empf, Nutzart, Bank, Lage, plz)\n";
            return 2;
        }
        // Without ROWID, rowid stays -1, and the delete then works on the table's current row.
        if (args.size() == 4) {
            bool ok = false;
            // A negative number parses as valid, and at the bookmark check below it then behaves
            // like an omitted ROWID.
            rowid = args[3].toLongLong(&ok);
            if (!ok) {
                err << "Aufruf: " << kUsage << "\n";
                return 2;
            }
        }
        // These tables are the ones whose row counts are reported before and after the command.
        tables << records::MasterData::tableName(list);
    } else if (cmd == QLatin1String("landuse-sync") && args.size() == 2) {
        tables << QStringLiteral("Flur");
    } else if (cmd == QLatin1String("banks-rebuild") && args.size() == 2) {
        tables << QStringLiteral("Bank");
    } else {
        err << "Aufruf: " << kUsage << "\n";
        return 2;
    }

    // The scripted answers are queued before the folder is opened and the command runs, so each
    // dialog the command raises takes the next answer in order.
    run::DriverDialogs dialogs;
    dialogs.queue(answers);
    records::DataModule dm;
    records::openDataFolder(dm, args[0]);
    records::RecordOperations ops(dm);
    ops.installEvents();
    records::MasterData md(dm);

    // Constructing RowCounts records the counts before the command, and rows.after() records them
    // once it is done.
    run::RowCounts rows(dm.connection(), tables);
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    QJsonArray changed;
    QJsonObject result;
    try {
        if (cmd == QLatin1String("new")) {
            md.newRow(list);
            // The key is read after newRow, from the row that newRow left current.
            changed.append(rowKey(list, md.table(list)));
            ok = true;
        } else if (cmd == QLatin1String("delete")) {
            db::Table& t = md.table(list);
            // If the bookmark is not found, nothing is deleted, ok stays false, and the miss is
            // reported as a message among the dialogs.
            if (rowid >= 0 && !t.gotoBookmark(rowid)) {
                dialogs.shown.push_back({ui::ScriptedDialogs::Kind::Message,
                                         QStringLiteral("Datensatz %1 nicht gefunden.").arg(rowid), QString()});
            } else {
                // The key has to be read before deleting, because the row is gone afterwards. An
                // empty table gives an empty key.
                const QString key = t.isEmpty() ? QString() : rowKey(list, t);
                ok = md.deleteRow(list);
                if (ok)
                    changed.append(key);
            }
        } else if (cmd == QLatin1String("landuse-sync")) {
            ok = md.syncLandUse();
        } else {
            ok = md.rebuildBanks();
        }
    } catch (const std::exception& e) {
        ok = false;
        result[QStringLiteral("error")] = QString::fromUtf8(e.what());
    }
    // The measured time covers only the command, not opening the folder or counting rows.
    const qint64 ms = timer.elapsed();
    rows.after();
    return run::printResult(result, ok, dialogs, rows, changed, ms);
}

} // namespace

HM_RUN_COMMAND(masterdata, "masterdata", kUsage, masterdata);
