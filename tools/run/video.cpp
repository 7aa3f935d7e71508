// hegemark-run video FOLDER MENUEID [--external] [--dry-run] [--answers ...]: "Starten" of the
// training-video window for the video row MENUEID; prints one JSON object (ok, dialogs, path,
// action, ms). Without a window the internal player only checks the file; --dry-run hands
// nothing to the desktop either.
#include "command.h"
#include "scripted.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/haupt.h"
#include "records/trainingvideo.h"
#include "ui/shell.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTextStream>
#include <memory>

namespace {

const char* kUsage = "video ORDNER MENUEID [--external] [--dry-run] [--answers yes,no,...]";

// The five actions map to their JSON names. Any other value yields an empty string.
QString actionName(records::VideoStart::Action a)
{
    using A = records::VideoStart::Action;
    switch (a) {
    case A::Heading: return QStringLiteral("heading");
    case A::Missing: return QStringLiteral("missing");
    case A::External: return QStringLiteral("external");
    case A::ExternalFailed: return QStringLiteral("external-failed");
    case A::Internal: return QStringLiteral("internal");
    }
    return QString();
}

int video(const QStringList& all)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = all;
    QStringList answers;
    // Both switches and --answers are removed first, so they may stand anywhere. Only FOLDER and
    // MENUEID are left for the positional check.
    const bool external = run::takeSwitch(&args, QStringLiteral("--external"));
    const bool dryRun = run::takeSwitch(&args, QStringLiteral("--dry-run"));
    const bool answersOk = run::takeAnswers(&args, &answers);
    bool numeric = false;
    // The id is parsed only when exactly two arguments remain. Otherwise numeric stays false, and
    // for example "video F abc" gets the usage text.
    const qint64 id = args.size() == 2 ? args[1].toLongLong(&numeric) : 0;
    if (!answersOk || args.size() != 2 || !numeric) {
        err << "Aufruf: " << kUsage << "\n";
        return 2;
    }
    run::DriverDialogs dialogs;
    dialogs.queue(answers);
    // The scripted shell exists only under --dry-run and is kept alive until video returns.
    std::unique_ptr<ui::ScriptedShell> shell;
    if (dryRun)
        shell = std::make_unique<ui::ScriptedShell>();
    records::DataModule dm;
    records::openDataFolder(dm, args[0]);
    QElapsedTimer timer;
    timer.start();
    QJsonObject result;
    bool ok = false;
    db::Table& videos = *dm.video_tt;
    // An unknown MenueID is reported as a message dialog. The result then has no path or action,
    // and ok stays false.
    if (!videos.locate(QStringLiteral("MenueID"), id)) {
        dialogs.shown.push_back({ui::ScriptedDialogs::Kind::Message,
                                 QStringLiteral("Video %1 nicht gefunden.").arg(id), QString()});
    } else {
        const records::VideoStart r =
            records::startVideo(videos.fieldByName(QStringLiteral("Datei")).asString(), external, nullptr, dryRun);
        // Heading, Missing and ExternalFailed still report their path and action, but they end
        // with exit code 1.
        ok = r.action == records::VideoStart::Action::External || r.action == records::VideoStart::Action::Internal;
        result[QStringLiteral("path")] = r.path;
        result[QStringLiteral("action")] = actionName(r.action);
    }
    result[QStringLiteral("ok")] = ok;
    result[QStringLiteral("dialogs")] = dialogs.json();
    result[QStringLiteral("ms")] = timer.elapsed();
    out << QJsonDocument(result).toJson(QJsonDocument::Indented);
    return ok ? 0 : 1;
}

} // namespace

HM_RUN_COMMAND(video, "video", kUsage, video);
