// hegemark-run payout FOLDER --coop 101[,102] ...: the payout wizard step by step without its
// window: opening, the choice in order, page-2 edits, the payments, the totals and the file.
#include "command.h"
#include "scripted.h"

#include "db/dataset.h"
#include "payout/dtawizard.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/recordops.h"
#include "report/report.h"
#include "ui/dialogs.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

// Runs the payout wizard without its window. It parses options, opens the folder into a DataModule
// and calls the wizard's pages in window order: FormActivate, chooseKey for each --coop, next1,
// page-2 edits, next2 (repeated with back3 --back times), next3, and create when --out is given.
// Later phases run only while ok holds, and each phase's time goes into ms. Whatever happened, one
// JSON object is printed with the last computation's counts and sum, dialog messages, hints,
// previews, the file outcome and the stored settings. The exit code is 0 on success, 1 on failure
// and 2 on a usage error.
QString moneyText(db::Money m)
{
    return m.toPlainString();
}

int payoutRun(const QStringList& all)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const char* usageText =
        "Aufruf: payout ORDNER --coop 101[,102] [--type dta|sepa] [--set Feld=Wert]... [--back N] "
        "[--out DATEI] [--book ja|nein] [--pdf] [--now JJJJ-MM-TTThh:mm:ss]\n";
    QString folder;
    QStringList coops;
    QString type;
    QList<QPair<QString, QString>> sets;
    int back = 0;
    QString outFile;
    QString book = QStringLiteral("nein");
    bool pdf = false;
    QDateTime now;
    for (int i = 0; i < all.size(); ++i) {
        const QString& a = all[i];
        // An option needing a value at the end of the line has none, falls to the last branch and
        // is a usage error.
        const bool hasValue = i + 1 < all.size();
        if (a == QLatin1String("--coop") && hasValue) {
            // SkipEmptyParts makes "101,,102" two numbers; "," alone gives an empty list, refused
            // below.
            coops = all[++i].split(u',', Qt::SkipEmptyParts);
        } else if (a == QLatin1String("--type") && hasValue) {
            type = all[++i];
        } else if (a == QLatin1String("--set") && hasValue) {
            const QString s = all[++i];
            const int eq = s.indexOf(u'=');
            // "=5" and "Name" are refused, while "Name=" sets an empty value.
            if (eq <= 0) {
                err << usageText;
                return 2;
            }
            sets.append({s.left(eq), s.mid(eq + 1)});
        } else if (a == QLatin1String("--back") && hasValue) {
            bool ok = false;
            back = all[++i].toInt(&ok);
            if (!ok || back < 0) {
                err << usageText;
                return 2;
            }
        } else if (a == QLatin1String("--out") && hasValue) {
            outFile = all[++i];
        } else if (a == QLatin1String("--book") && hasValue) {
            book = all[++i];
        } else if (a == QLatin1String("--pdf")) {
            pdf = true;
        } else if (a == QLatin1String("--now") && hasValue) {
            now = QDateTime::fromString(all[++i], Qt::ISODate);
            if (!now.isValid()) {
                err << usageText;
                return 2;
            }
        } else if (!a.startsWith(QLatin1String("--")) && folder.isEmpty()) {
            folder = a;
        } else {
            err << usageText;
            return 2;
        }
    }
    // --coop is required, --book accepts only ja or nein, and --type, when given, only dta or
    // sepa.
    if (folder.isEmpty() || coops.isEmpty() || (book != QLatin1String("ja") && book != QLatin1String("nein"))
        || (!type.isEmpty() && type != QLatin1String("dta") && type != QLatin1String("sepa"))) {
        err << usageText;
        return 2;
    }

    ui::ScriptedDialogs dialogs;
    report::CountedPreviews previews;
    QJsonObject result;
    QJsonObject ms;
    QElapsedTimer timer;
    bool ok = true;
    QString error;

    records::DataModule dm;
    // The timer starts before the folder is opened, so ms.open covers opening and FormActivate.
    timer.start();
    records::openDataFolder(dm, folder);
    records::RecordOperations ops(dm);
    ops.installEvents();
    payout::DtaWizard wizard(dm);
    // A fixed --now replaces the wizard's clock, so dates in the output repeat from run to run.
    if (now.isValid())
        wizard.now = [now] { return now; };
    int hints = 0;
    wizard.showHint = [&] { ++hints; };
    wizard.printPdf = pdf;
    payout::FileOutcome file;
    bool made = false;
    try {
        wizard.FormActivate();
        ms[QStringLiteral("open")] = timer.elapsed();
        if (!type.isEmpty()) {
            // The drop-down posts at once.
            wizard.STAMM_TT->edit();
            (*wizard.STAMM_TT)[QStringLiteral("SEPADatei")].setAsString(
                type == QLatin1String("sepa") ? QStringLiteral("SEPA Datei") : QStringLiteral("DTA Datei"));
            wizard.STAMM_TT->post();
        }
        timer.restart();
        QJsonArray missing;
        // Every number is tried even after a miss, so all unknown cooperatives are listed
        // together.
        for (const QString& c : coops)
            if (!wizard.chooseKey(c))
                missing.append(c);
        ms[QStringLiteral("choose")] = timer.elapsed();
        if (!missing.isEmpty()) {
            ok = false;
            result[QStringLiteral("unknownCoops")] = missing;
        }
        if (ok && !wizard.next1())
            ok = false;
        if (ok && !sets.isEmpty()) {
            // Page-2 edits: a value the field refuses changes nothing.
            try {
                // One refused value cancels the whole edit, so values set by earlier --set options
                // are discarded too; the message is recorded through dialogs.info.
                wizard.STAMM_TT->edit();
                for (const auto& [name, value] : sets)
                    wizard.STAMM_TT->fieldByName(name).setAsString(value);
            } catch (const db::Error& e) {
                wizard.STAMM_TT->cancel();
                dialogs.info(e.message());
                ok = false;
            }
        }
        if (ok) {
            timer.restart();
            ok = wizard.next2();
            // --back 2 runs next2, back3, next2, back3, next2: three computations, all inside
            // ms.compute.
            for (int i = 0; ok && i < back; ++i) {
                wizard.back3();
                ok = wizard.next2();
            }
            ms[QStringLiteral("compute")] = timer.elapsed();
        }
        if (ok) {
            timer.restart();
            // next3's outcome is not checked; only its time is recorded.
            wizard.next3();
            ms[QStringLiteral("totals")] = timer.elapsed();
        }
        if (ok && !outFile.isEmpty()) {
            // Two answers are queued: first the file name, then whether to book.
            dialogs.answer(outFile);
            dialogs.answer(book == QLatin1String("ja"));
            timer.restart();
            file = wizard.create();
            made = true;
            ms[QStringLiteral("file")] = timer.elapsed();
            // A refused, failed or cancelled file, or any print error, makes the run fail, though
            // the file members are still printed.
            if (file.refused || file.failed || file.cancelled || !file.printErrors.isEmpty())
                ok = false;
        }
    } catch (const std::exception& e) {
        ok = false;
        error = QString::fromUtf8(e.what());
    }

    // Read even after an early stop, so counts and sum show whatever the wizard last computed.
    const payout::PaymentResult& r = wizard.lastComputation();
    result[QStringLiteral("ok")] = ok;
    if (!error.isEmpty())
        result[QStringLiteral("error")] = error;
    result[QStringLiteral("page")] = wizard.page();
    result[QStringLiteral("heading")] = wizard.heading();
    result[QStringLiteral("type")] = wizard.isSepa() ? QStringLiteral("sepa") : QStringLiteral("dta");
    result[QStringLiteral("counts")] = QJsonObject{{QStringLiteral("links"), r.links},
                                                   {QStringLiteral("payments"), r.payments},
                                                   {QStringLiteral("held"), r.held},
                                                   {QStringLiteral("failed"), r.failed}};
    result[QStringLiteral("sum")] = moneyText(r.sum);
    result[QStringLiteral("messages")] = run::shownJson(dialogs);
    result[QStringLiteral("hints")] = hints;
    result[QStringLiteral("previews")] = previews.previews;
    if (made) {
        result[QStringLiteral("file")] = file.file;
        result[QStringLiteral("pdfs")] = QJsonArray::fromStringList(file.pdfs);
        result[QStringLiteral("fileCount")] = file.count;
        result[QStringLiteral("fileSum")] = moneyText(file.sum);
        result[QStringLiteral("refused")] = file.refused;
        result[QStringLiteral("bookingAsked")] = file.bookingAsked;
        result[QStringLiteral("booked")] = file.booked;
        result[QStringLiteral("bookedOwners")] = file.bookedOwners;
    }
    QJsonObject settings;
    // Settings appear only when STAMM_TT is open and has a row; Money fields are written as plain
    // strings.
    if (wizard.STAMM_TT->isActive() && !wizard.STAMM_TT->isEmpty())
        for (const char* f : {"SEPADatei", "Name", "Konto", "Blz", "IBAN", "BIC", "Bank", "Buchungstext",
                              "Mindesbetrag", "MindesbetragMitfuehren", "MindestbetragBeruecksichtigen",
                              "DTABetrag", "DTAAnzahl", "Dateiname", "Summe_BLZ", "Summe_KTO"}) {
            const db::Field& field = (*wizard.STAMM_TT)[QString::fromLatin1(f)];
            settings[QString::fromLatin1(f)] = field.type() == db::FieldType::Money ? moneyText(field.asMoney())
                                                                                   : field.asString();
        }
    result[QStringLiteral("settings")] = settings;
    result[QStringLiteral("ms")] = ms;
    out << QJsonDocument(result).toJson(QJsonDocument::Indented);
    return ok ? 0 : 1;
}

} // namespace

HM_RUN_COMMAND(payout, "payout",
               "payout ORDNER --coop 101[,102] [--type dta|sepa] [--set Feld=Wert]... [--back N] [--out DATEI] "
               "[--book ja|nein] [--pdf] [--now JJJJ-MM-TTThh:mm:ss]",
               payoutRun);
