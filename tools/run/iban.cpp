// hegemark-run iban FOLDER [--overwrite] [--filter EXPR]: the owners' bank connections to IBAN
// and BIC, as the owners' menu command does with both questions answered (the first Yes, the
// second by --overwrite); --filter restricts the owners as the letter filter of the owner
// page does (the engine's filter syntax, e.g. Name='A*').
#include "command.h"

#include "db/dataset.h"
#include "payout/ibanconvert.h"
#include "records/datamodule.h"
#include "records/haupt.h"
#include "ui/dialogs.h"
#include "ui/progress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

int runIban(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString folder, filter;
    bool overwrite = false, haveFilter = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--overwrite")) {
            overwrite = true;
        } else if (a == QLatin1String("--filter") && i + 1 < args.size()) {
            filter = args.at(++i);
            haveFilter = true;
        } else if (!a.startsWith(QLatin1String("--")) && folder.isEmpty()) {
            folder = a;
        } else {
            folder.clear();
            break;
        }
    }
    if (folder.isEmpty()) {
        err << "Aufruf: iban ORDNER [--overwrite] [--filter AUSDRUCK]\n";
        return 2;
    }

    ui::ScriptedDialogs dialogs;
    records::DataModule dm;
    records::openDataFolder(dm, folder);
    if (haveFilter) {
        dm.BESITZER_TT->setFilter(filter);
        dm.BESITZER_TT->setFiltered(true);
    }
    dialogs.answerYes();
    dialogs.answer(overwrite);
    QElapsedTimer timer;
    timer.start();
    const payout::IbanConversionResult r = payout::IbanConversion(dm).run(ui::noProgress());
    const qint64 ms = timer.elapsed();

    QJsonObject o;
    o.insert(QStringLiteral("folder"), QDir::toNativeSeparators(QDir(folder).absolutePath()));
    o.insert(QStringLiteral("overwrite"), overwrite);
    o.insert(QStringLiteral("filter"), haveFilter ? QJsonValue(filter) : QJsonValue());
    o.insert(QStringLiteral("owners"), r.owners);
    o.insert(QStringLiteral("converted"), r.converted);
    o.insert(QStringLiteral("skipped"), r.skipped);
    o.insert(QStringLiteral("bad"), r.bad);
    o.insert(QStringLiteral("keinEintrag"), r.noBic);
    o.insert(QStringLiteral("badOwners"), QJsonArray::fromStringList(r.badOwners));
    o.insert(QStringLiteral("messages"), QJsonArray::fromStringList(dialogs.texts()));
    o.insert(QStringLiteral("ms"), ms);
    out << QJsonDocument(o).toJson(QJsonDocument::Indented);
    return 0;
}

} // namespace

HM_RUN_COMMAND(iban, "iban", "iban ORDNER [--overwrite] [--filter AUSDRUCK]", runIban);
