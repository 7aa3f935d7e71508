// hegemark-run settings FOLDER CMD ...: the commands of the settings window on a data folder,
// with scripted answers (Yes unless --answers says otherwise); prints one JSON object.
#include "command.h"
#include "scripted.h"

#include "exchange/bulk.h"
#include "exchange/settings.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/recordops.h"
#include "ui/dialogs.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

// Texts that tell the user that the command did not do its work.
bool isFailure(const QString& text)
{
    // Each entry is matched as a prefix of a shown dialog text, so a message that goes on with
    // details after one of these openings still counts as a failure.
    for (const char* p : {"Datensicherung fehlgeschlagen", "Datenübernahme fehlgeschlagen", "Falsches Passwort",
                          "Passwort und Wiederholung verschieden", "Bitte geben Sie ein Passwort ein", "Keine Besandsdateien", "Keine Bestandsdateien",
                          "Es konnten keine Daten",
                          "Es ist noch kein Passwort für die Datenübernahme"})
        if (text.startsWith(QString::fromUtf8(p)))
            return true;
    return false;
}

// Parses the options, picks the subcommand and its queued answers, opens the data folder, runs the
// command inside a try block and prints one JSON object with ok, dialogs, counts, progress,
// shutdownRequested and ms, plus archive details for backup. Exit code 2 is a usage error, 1 a
// failure, 0 success.
int settings(const QStringList& all)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const char* usageText =
        "Aufruf: settings ORDNER backup ARCHIV [--password PW] | password PW WIEDERHOLUNG | delete-all | "
        "takeover-v3 ORDNER | takeover-folder ORDNER --password PW | takeover-extract ORDNER | check-master | "
        "denominators | takeover-password PW [WIEDERHOLUNG]   [--answers yes,no,...]\n";
    QStringList args;
    QString password;
    bool havePassword = false;
    QStringList answers;
    // --password and --answers may stand anywhere among the positional arguments. Either one given
    // as the last argument, without its value, falls into the "--" branch and ends as a usage
    // error, like any other unknown switch.
    for (int i = 0; i < all.size(); ++i) {
        if (all[i] == QLatin1String("--password") && i + 1 < all.size()) {
            password = all[++i];
            havePassword = true;
        } else if (all[i] == QLatin1String("--answers") && i + 1 < all.size()) {
            answers = all[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (all[i].startsWith(QLatin1String("--"))) {
            err << usageText;
            return 2;
        } else {
            args << all[i];
        }
    }
    if (args.size() < 2) {
        err << usageText;
        return 2;
    }
    const QString folder = args[0];
    const QString cmd = args[1];
    const QStringList rest = args.mid(2);
    // Each subcommand takes an exact number of arguments after FOLDER and CMD. For example,
    // "backup A.zip extra" fails need(1) and falls through to the usage text.
    auto need = [&](int n) { return rest.size() == n; };

    run::DriverDialogs dialogs;
    // These are the tables whose row counts go into "counts" before and after the run. Subcommands
    // that leave it empty, such as backup and both takeover-password forms, print an empty counts
    // object.
    QStringList tables;
    // The lambdas capture rest and password by reference. Both live until settings returns, which
    // is after run has been called.
    std::function<void(exchange::SettingsCommands&)> run;
    if (cmd == QLatin1String("backup") && need(1)) {
        // The path argument is queued as a text answer ahead of the --answers list, because the
        // queue below appends those items after it. For takeover-folder, the password is queued
        // before the folder.
        dialogs.answer(rest[0]);
        run = [&](exchange::SettingsCommands& s) { s.backup(password); };
    } else if (cmd == QLatin1String("password") && need(2)) {
        tables = {QStringLiteral("Stamm")};
        run = [&](exchange::SettingsCommands& s) { s.storeStartPassword(rest[0], rest[1]); };
    } else if (cmd == QLatin1String("delete-all") && need(0)) {
        tables = exchange::SettingsCommands::deletedTables();
        run = [&](exchange::SettingsCommands& s) { s.deleteAllData(); };
    } else if (cmd == QLatin1String("takeover-v3") && need(1)) {
        tables = exchange::SettingsCommands::predecessorTables();
        dialogs.answer(rest[0]);
        run = [&](exchange::SettingsCommands& s) { s.takeoverPredecessor(); };
    } else if (cmd == QLatin1String("takeover-folder") && need(1) && havePassword) {
        tables = exchange::SettingsCommands::folderTables();
        dialogs.answer(password);
        dialogs.answer(rest[0]);
        run = [&](exchange::SettingsCommands& s) { s.takeoverFolder(); };
    } else if (cmd == QLatin1String("takeover-extract") && need(1)) {
        tables = exchange::SettingsCommands::extractTables();
        dialogs.answer(rest[0]);
        run = [&](exchange::SettingsCommands& s) { s.takeoverExtract(); };
    } else if (cmd == QLatin1String("check-master") && need(0)) {
        tables = {QStringLiteral("FlurBesitzer"), QStringLiteral("Flur")};
        run = [&](exchange::SettingsCommands& s) { s.checkMasterLinks(); };
    } else if (cmd == QLatin1String("denominators") && need(0)) {
        tables = {QStringLiteral("Flur")};
        run = [&](exchange::SettingsCommands& s) { s.fillDenominators(); };
    } else if (cmd == QLatin1String("takeover-password") && need(1)) {
        // This one-argument form calls the static setter and never touches the commands object.
        run = [&](exchange::SettingsCommands&) { exchange::SettingsCommands::setTakeoverPassword(rest[0]); };
    } else if (cmd == QLatin1String("takeover-password") && need(2)) {
        // As the settings window sets it; a stored one is asked for through --answers.
        run = [&](exchange::SettingsCommands& s) { s.storeTakeoverPassword(rest[0], rest[1]); };
    } else {
        err << usageText;
        return 2;
    }
    // The --answers list is queued only after the subcommand is known, behind any answers the
    // subcommand queued itself.
    dialogs.queue(answers);

    records::DataModule dm;
    records::openDataFolder(dm, folder);
    records::RecordOperations ops(dm);
    ops.installEvents();
    exchange::SettingsCommands commands(dm);
    QJsonArray progress;
    commands.onProgress = [&](int v) { progress.append(v); };

    QJsonObject counts;
    // The before counts are taken before the timer starts, so ms covers only the command itself.
    for (const QString& t : tables)
        counts[t] = QJsonObject{{QStringLiteral("before"), exchange::rowCount(dm.connection(), t)}};
    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    QJsonObject result;
    // Only errors derived from std::exception become an "error" entry with ok false. Any other
    // throw leaves this function without printing JSON.
    try {
        run(commands);
    } catch (const std::exception& e) {
        ok = false;
        result[QStringLiteral("error")] = QString::fromUtf8(e.what());
    }
    // The time is read right after the command, so the after counts and the JSON assembly are not
    // part of ms.
    const qint64 ms = timer.elapsed();
    for (const QString& t : tables) {
        QJsonObject c = counts[t].toObject();
        c[QStringLiteral("after")] = exchange::rowCount(dm.connection(), t);
        counts[t] = c;
    }
    QJsonArray shown;
    for (const auto& s : dialogs.shown) {
        shown.append(QJsonObject{{QStringLiteral("kind"), run::DriverDialogs::kindName(s.kind)}, {QStringLiteral("text"), s.text}});
        // A command that returns normally still fails when one of its shown texts starts with a
        // failure prefix.
        if (isFailure(s.text))
            ok = false;
    }
    result[QStringLiteral("ok")] = ok;
    result[QStringLiteral("dialogs")] = shown;
    result[QStringLiteral("counts")] = counts;
    result[QStringLiteral("progress")] = progress;
    // The global flag is read after the command, so it shows whether the command set it during its
    // run.
    result[QStringLiteral("shutdownRequested")] = records::globals().ShutdownRequested;
    if (cmd == QLatin1String("backup")) {
        QJsonArray entries;
        for (const auto& e : commands.lastBackup.entries)
            entries.append(QJsonObject{{QStringLiteral("name"), e.name}, {QStringLiteral("size"), e.size}});
        result[QStringLiteral("archive")] = commands.lastBackup.archive;
        result[QStringLiteral("entries")] = entries;
        result[QStringLiteral("encrypted")] = commands.lastBackup.encrypted;
        // The ini value is read with an empty default, so a missing entry prints as an empty
        // string.
        result[QStringLiteral("iniDate")] = records::readIni(QStringLiteral("Datensicherung"), QStringLiteral("Datum"), QString());
    }
    result[QStringLiteral("ms")] = ms;
    out << QJsonDocument(result).toJson(QJsonDocument::Indented);
    return ok ? 0 : 1;
}

} // namespace

// This usage string restates usageText inside settings without the "Aufruf: " prefix, so a new
// subcommand has to be added to both.
HM_RUN_COMMAND(settings, "settings",
               "settings ORDNER backup ARCHIV [--password PW] | password PW WIEDERHOLUNG | delete-all | "
               "takeover-v3 ORDNER | takeover-folder ORDNER --password PW | takeover-extract ORDNER | "
               "check-master | denominators | takeover-password PW [WIEDERHOLUNG]  [--answers yes,no,...]",
               settings);
