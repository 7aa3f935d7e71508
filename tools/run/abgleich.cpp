// hegemark-run abgleich FOLDER [--alb DIR] STEP...: the reconciliation of the data folder
// against a cadastre folder (default FOLDER/ALB), step by step, without any window.
#include "command.h"

#include "db/dataset.h"
#include "db/types.h"
#include "exchange/reconciliation.h"
#include "exchange/reconciliationprint.h"
#include "report/report.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/recordops.h"
#include "ui/dialogs.h"
#include "ui/progress.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

// Lists each step with its arguments; the counts match stepArgs.
const char* const kUsage =
    "abgleich ORDNER [--alb ALBORDNER] SCHRITT...  Schritte: run | neue | wechsel IDFLUR | neu KATASTERNRGROESSE JAGDID | "
    "zuordnen IDEIGENTUEMER SCHLUESSEL | zeilen IDEIGENTUEMER SCHLUESSEL | druck UMFANG SORTIERUNG BERICHT AUS.pdf";

// How many arguments each step takes.
int stepArgs(const QString& step)
{
    if (step == QLatin1String("run") || step == QLatin1String("neue"))
        return 0;
    if (step == QLatin1String("wechsel"))
        return 1;
    if (step == QLatin1String("neu") || step == QLatin1String("zuordnen") || step == QLatin1String("zeilen"))
        return 2;
    if (step == QLatin1String("druck"))
        return 4;
    // Any other word yields -1, which abgleich reports as an unknown step.
    return -1;
}

// A choice by its number (from 0) or its caption; -1 when it is neither.
int choice(const QString& arg, const QStringList& captions)
{
    // A numeric argument is only taken as an index and never compared with captions. With three
    // captions, "1" gives 1 and "5" gives -1. A word is compared with each caption ignoring case,
    // and the first match wins.
    bool ok = false;
    const int n = arg.toInt(&ok);
    if (ok)
        return n >= 0 && n < captions.size() ? n : -1;
    for (int i = 0; i < captions.size(); ++i)
        if (captions[i].compare(arg, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QJsonObject statusCounts(const QMap<QString, int>& m)
{
    QJsonObject o;
    for (auto it = m.begin(); it != m.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Refreshes the table so it shows the effect of earlier steps, then walks every row from the
// first. Each field comes out as a string except Groesse, which is an integer, or JSON null when
// the field is null.
QJsonArray newParcelRows(db::Table& t)
{
    QJsonArray rows;
    t.refresh();
    for (t.first(); !t.eof(); t.next()) {
        QJsonObject r;
        for (const char* f : {"Status", "KatasterNr", "KatasterNrGroesse", "Flur", "FlurNr", "Gemarkung", "Hinweis", "IDFLUR"})
            r.insert(QLatin1String(f), t.fieldByName(QLatin1String(f)).asString());
        const db::Field& area = t.fieldByName(QStringLiteral("Groesse"));
        r.insert("Groesse", area.isNull() ? QJsonValue() : QJsonValue(area.asInteger()));
        rows.append(r);
    }
    return rows;
}

int abgleich(const QStringList& args)
{
    QTextStream err(stderr);
    QString folder, alb;
    std::vector<QStringList> steps;
    // The option --alb takes the next word, the first word not starting with "--" is the folder,
    // and every later word must be a step name followed by its arguments. For example "F run
    // wechsel 12" gives folder F and steps [run] and [wechsel 12]. A trailing "--alb" with no
    // value falls through to step parsing and is rejected.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--alb") && i + 1 < args.size()) {
            alb = args[++i];
        } else if (folder.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            folder = a;
        } else {
            const int n = stepArgs(a);
            // i + n >= size means too few words remain. With seven words, a druck at index 3 needs
            // indices up to 7, so 3 + 4 = 7 is rejected.
            if (n < 0 || i + n >= args.size()) {
                err << "Unbekannter oder unvollständiger Schritt „" << a << "“.\nAufruf: " << kUsage << "\n";
                return 2;
            }
            // mid(i, n + 1) keeps the step name in s[0] and its arguments after it.
            steps.push_back(args.mid(i, n + 1));
            i += n;
        }
    }
    if (folder.isEmpty() || steps.empty()) {
        err << "Aufruf: " << kUsage << "\n";
        return 2;
    }
    // The druck choices are checked before the data folder is opened, so a bad choice changes
    // nothing.
    for (const QStringList& s : steps)
        if (s[0] == QLatin1String("druck")
            && (choice(s[1], exchange::printItemCaptions()) < 0 || choice(s[2], exchange::printSortCaptions()) < 0
                || choice(s[3], exchange::printLayoutCaptions()) < 0)) {
            err << "Ungültige Druckauswahl „" << s.mid(1, 3).join(QLatin1Char(' ')) << "“.\n";
            return 2;
        }

    // The scripted dialogs record every message instead of showing it; each step reads its own
    // share of dialogs.shown below.
    ui::ScriptedDialogs dialogs;
    records::DataModule dm;
    dm.open(folder);
    // The program folder is the data folder's absolute path with a trailing slash.
    records::globals().ProgramFolder = QDir(folder).absolutePath() + QLatin1Char('/');
    records::RecordOperations ops(dm);
    ops.installEvents();
    payout::installLeaseValidators(dm);

    QElapsedTimer total;
    total.start();
    exchange::Reconciliation rec(dm);
    exchange::ReconciliationPrint print(dm, rec);
    ui::SilentProgress quiet;
    print.report().setProgress(&quiet);
    QJsonObject out;
    out.insert("folder", folder);
    bool refusedAny = false;
    // A folder error does not stop the run. Its message is recorded and the steps still run; run
    // and neue then report ok as false through hasFolder.
    try {
        if (alb.isEmpty())
            rec.openDefault();
        else
            rec.setFolder(alb);
    } catch (const db::Error& e) {
        dialogs.info(e.message()); // the folder message, as the window shows it
    }
    // Records whichever folder the reconciliation ended up with, which may be empty after an
    // error.
    out.insert("alb", rec.folder());

    QJsonArray done;
    for (const QStringList& s : steps) {
        QJsonObject o;
        o.insert("step", s.join(QLatin1Char(' ')));
        // The index where this step's messages begin, so each step lists only the messages it
        // caused.
        const std::size_t shownBefore = dialogs.shown.size();
        QElapsedTimer timer;
        timer.start();
        bool ok = false;
        try {
            const QString& step = s[0];
            if (step == QLatin1String("run")) {
                // ok depends only on whether a cadastre folder is set, not on the count checked.
                const auto c = rec.run();
                ok = rec.hasFolder();
                o.insert("checked", c.checked);
            } else if (step == QLatin1String("neue")) {
                // The page "Neue Flurstücke" as its grid lists it, with the cadastre's parcel row.
                ok = rec.hasFolder();
                o.insert("newParcels", newParcelRows(print.newParcels()));
            } else if (step == QLatin1String("wechsel") || step == QLatin1String("neu")) {
                const bool change = step == QLatin1String("wechsel");
                // wechsel finds the row by parcel and calls ownerChange. neu finds the row by
                // group and calls takeOver with the step's second argument.
                const qint64 row = change ? rec.rowOfParcel(s[1]) : rec.rowOfGroup(s[1]);
                const auto r = change ? rec.ownerChange(row) : rec.takeOver(row, s[2]);
                ok = r.done;
                o.insert("row", row);
                o.insert("ownerKey", r.ownerKey);
                o.insert("newOwner", r.newOwner);
                o.insert("parcelKey", r.parcelKey);
                o.insert("linksDeleted", r.linksDeleted);
            } else if (step == QLatin1String("zuordnen")) {
                ok = rec.assignOwner(s[1], s[2]);
            } else if (step == QLatin1String("zeilen")) {
                const int n = rec.assignLines(s[1], s[2]);
                ok = n > 0;
                o.insert("lines", n);
            } else if (step == QLatin1String("druck")) {
                // Templates come from the data folder first. If the plan's template file is not
                // there, they come from the "program" folder beside the executable.
                QString templates = QDir(folder).absolutePath();
                // planPrint gets the same three choices as print below, so the reported template
                // and row source match what print uses.
                const auto plan = exchange::planPrint(choice(s[1], exchange::printItemCaptions()),
                                                      choice(s[2], exchange::printSortCaptions()),
                                                      choice(s[3], exchange::printLayoutCaptions()));
                if (!QFileInfo(QDir(templates).filePath(plan.templateFile)).isFile())
                    templates = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("program"));
                print.setTemplateFolder(templates);
                ok = print.print(choice(s[1], exchange::printItemCaptions()), choice(s[2], exchange::printSortCaptions()),
                                 choice(s[3], exchange::printLayoutCaptions()), s[4]);
                o.insert("template", QDir(templates).filePath(plan.templateFile));
                o.insert("file", s[4]);
                // For the pipeline "NeuAbgleich" the rows are counted from the new-parcels table;
                // for any other pipeline they are counted from the print query.
                o.insert("rows", plan.pipeline == QLatin1String("NeuAbgleich") ? print.newParcels().recordCount()
                                                                                : print.query().recordCount());
            }
        } catch (const std::exception& e) {
            // An exception ends only this step. Its text joins the step's messages, ok stays
            // false, and the later steps still run.
            dialogs.error(QString::fromUtf8(e.what()));
        }
        QJsonArray messages;
        for (std::size_t i = shownBefore; i < dialogs.shown.size(); ++i)
            messages.append(dialogs.shown[i].text);
        o.insert("ok", ok);
        o.insert("messages", messages);
        o.insert("ms", qint64(timer.elapsed()));
        // A single failed step makes the exit code 1.
        refusedAny = refusedAny || !ok;
        done.append(o);
    }
    out.insert("steps", done);
    // Status counts are taken once, after all steps.
    out.insert("statuses", statusCounts(rec.countByStatus()));
    QJsonArray messages;
    // The top-level messages hold every dialog text, including those from opening the folder and
    // from every step.
    for (const QString& t : dialogs.texts())
        messages.append(t);
    out.insert("messages", messages);
    out.insert("ms", qint64(total.elapsed()));
    QTextStream(stdout) << QJsonDocument(out).toJson(QJsonDocument::Indented);
    return refusedAny ? 1 : 0;
}

} // namespace

HM_RUN_COMMAND(abgleich, "abgleich", kUsage, abgleich);
