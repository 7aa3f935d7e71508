/*
 * Implements the player choice kept under [Player] Intern and the steps of starting a training
 * video. startVideo stops a playing player, resolves the named file through videoFile, and then
 * hands it to the desktop or to the in-window player. videoFile accepts only a regular file that
 * lies directly inside the canonical "video" folder of the program folder. Each failure shows its
 * message and returns the action that names it. A dry run shows the same messages, but it never
 * stops, opens or plays anything.
 */
#include "records/trainingvideo.h"

#include "records/globals.h"
#include "records/haupt.h"
#include "ui/dialogs.h"
#include "ui/shell.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace records {

namespace {

const QString kSection = QStringLiteral("Player");
const QString kKey = QStringLiteral("Intern");

QString videoFolder()
{
    return QDir(globals().ProgramFolder).filePath(QStringLiteral("video"));
}

} // namespace

bool internalPlayerChosen()
{
    // Any stored value other than "Ja" selects the external player. A missing key reads as "Ja",
    // so the internal player is the default.
    return readIni(kSection, kKey, QStringLiteral("Ja")) == QLatin1String("Ja");
}

void chooseExternalPlayer(bool external)
{
    // The stored value is the inverse of the check box: external writes "Nein".
    writeIni(kSection, kKey, external ? QStringLiteral("Nein") : QStringLiteral("Ja"));
}

QString videoFile(const QString& datei)
{
    // An empty or absolute name is refused before any path is built from it.
    if (datei.isEmpty() || QDir::isAbsolutePath(datei))
        return {};
    // canonicalFilePath is empty when the folder does not exist. The containment check further
    // down compares against this link-resolved form.
    const QString folder = QFileInfo(videoFolder()).canonicalFilePath();
    if (folder.isEmpty())
        return {};
    const QFileInfo file(QDir(folder).filePath(datei));
    const QString canonical = file.canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
        return {};
    // Inside the folder itself, not below or beside it through ".." or a link.
    if (QFileInfo(canonical).absolutePath() != folder)
        return {};
    return canonical;
}

VideoStart startVideo(const QString& datei, bool external, VideoPlayer* player, bool dryRun)
{
    ui::Dialogs& d = ui::dialogs();
    VideoStart result;
    if (player && player->isPlaying() && !dryRun)
        player->stop();
    // Without a file the result keeps the default Heading action and an empty path.
    if (datei.isEmpty()) {
        d.info(QStringLiteral("Bitte wählen sie eine Unterkategorie aus um das Video abzuspielen !"));
        return result;
    }
    const QString path = videoFile(datei);
    if (path.isEmpty()) {
        result.action = VideoStart::Action::Missing;
        // The message shows the folder with native separators and a trailing separator.
        d.message(QStringLiteral("Das Schulungsvideo ") + datei + QStringLiteral(" konnte im Ordner ")
                  + QDir::toNativeSeparators(QDir(videoFolder()).absolutePath() + QLatin1Char('/'))
                  + QStringLiteral(" nicht gefunden werden !"));
        return result;
    }
    result.path = QDir::toNativeSeparators(path);
    if (external) {
        // Only media go to the desktop: a script or program there would be run. The mime
        // look-up reads the file, which a database file must never be (it would lose its locks).
        const QString mime = ui::isDatabaseFile(path) ? QString() : QMimeDatabase().mimeTypeForFile(path).name();
        const bool media = mime.startsWith(QLatin1String("video/")) || mime.startsWith(QLatin1String("audio/"));
        // A non-media file fails just like a failed open. In a dry run only the media check can
        // fail.
        if (!media || (!dryRun && !ui::shell().open(path))) {
            result.action = VideoStart::Action::ExternalFailed;
            d.message(QStringLiteral("Anzeige fehlgeschlagen ! "));
            return result;
        }
        result.action = VideoStart::Action::External;
        return result;
    }
    result.action = VideoStart::Action::Internal;
    // Internal is reported even when no player was passed.
    if (player && !dryRun)
        player->play(path);
    return result;
}

} // namespace records
