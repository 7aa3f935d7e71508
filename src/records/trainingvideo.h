#pragma once
// Playing a training video without any widget: the choice of player kept in "Hegemark.INI",
// the checks of the file a video row names, and the steps of "Starten". The player itself is
// an interface, so the window passes the multimedia player and tests a recording double.
#include <QString>

namespace records {

// What "Starten" needs of a player in the window.
class VideoPlayer {
public:
    virtual ~VideoPlayer() = default;
    virtual bool isPlaying() const = 0;
    virtual bool hasMedia() const = 0;
    // Opens PATH and starts it; errors arrive later (the window reports them once).
    virtual void play(const QString& path) = 0;
    virtual void pause() = 0;  // pauses, or resumes when paused
    virtual void stop() = 0;
};

// [Player] Intern: "Ja" (also when missing) plays inside the window.
bool internalPlayerChosen();
// The check box: set means the external player, stored as "Nein".
void chooseExternalPlayer(bool external);

struct VideoStart {
    enum class Action { Heading, Missing, External, ExternalFailed, Internal };
    Action action = Action::Heading;
    QString path;  // the checked file, native separators
};

// "Starten" for a video row whose file is DATEI: stops PLAYER when it plays, checks the file
// (a regular file inside the subfolder "video" of the program folder; for the external
// player a video or audio file), shows the message of a failure and hands the file to the
// desktop or to PLAYER. Nothing is handed over in a DRYRUN.
VideoStart startVideo(const QString& datei, bool external, VideoPlayer* player, bool dryRun = false);

// The file DATEI inside the "video" folder of the program folder, or empty when it is no
// regular file there (a name that leads elsewhere counts as not there).
QString videoFile(const QString& datei);

} // namespace records
