// Training videos and help texts: the checks of a video's file, the choice of player in the
// INI file, the steps of "Starten"; a help text edit touches only its own memo.
#include "listenv.h"

#include "records/helptext.h"
#include "records/trainingvideo.h"
#include "ui/inifile.h"
#include "ui/shell.h"

#include <QTextDocument>

using listenv::Env;
using Action = records::VideoStart::Action;

namespace {

// Implements the player interface by writing each call into log, so a test can compare the exact
// sequence of calls a start made. play stores the path and sets playing. stop clears playing but
// keeps current, so hasMedia stays true after a stop. pause only logs and changes no state.
class RecordingPlayer : public records::VideoPlayer {
public:
    bool isPlaying() const override { return playing; }
    bool hasMedia() const override { return !current.isEmpty(); }
    void play(const QString& path) override
    {
        // Only the file name is logged, so the expected lists do not depend on the temporary
        // folder's path.
        log << "play " + QFileInfo(path).fileName();
        current = path;
        playing = true;
    }
    void pause() override { log << "pause"; }
    void stop() override
    {
        log << "stop";
        playing = false;
    }
    QStringList log;
    QString current;
    bool playing = false;
};

// The ASSERT_TRUE here returns from this helper only, not from the calling test, so a file that
// cannot be opened leaves the test running without that file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(TrainingVideo, FileChecksAndPlayers)
{
    // datei is the name handed to startVideo and external selects the external player. opened
    // holds the file names expected at the shell, and played the expected player log.
    struct Case {
        const char* name;
        QString datei;
        bool external;
        Action action;
        QString text; // %1: the video folder with a trailing separator
        QStringList opened, played;
    };
    // The %1 folder and %2 file name are filled in per case, in the comparison below.
    const QString missing = "Das Schulungsvideo %2 konnte im Ordner %1 nicht gefunden werden !";
    const Case cases[] = {
        {"heading row", "", false, Action::Heading, "Bitte wählen sie eine Unterkategorie aus um das Video abzuspielen !",
         {}, {}},
        {"internal", "einfuehrung.ogv", false, Action::Internal, "", {}, {"play einfuehrung.ogv"}},
        {"external", "einfuehrung.ogv", true, Action::External, "", {"einfuehrung.ogv"}, {}},
        {"missing", "fehlt.ogv", false, Action::Missing, missing, {}, {}},
        {"out through ..", "../geheim.ogv", false, Action::Missing, missing, {}, {}},
        {"absolute", "/etc/passwd", true, Action::Missing, missing, {}, {}},
        {"link leading out", "link.ogv", false, Action::Missing, missing, {}, {}},
        {"a folder", "ordner", false, Action::Missing, missing, {}, {}},
        {"script for the external player", "start.sh", true, Action::ExternalFailed, "Anzeige fehlgeschlagen ! ", {}, {}},
    };
    // Each case builds its own Env and video folder, so files and links from one case never reach
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        const QString video = env.tmp.filePath("video");
        // The subfolder serves the "a folder" case: a directory name must be refused as Missing,
        // like an absent file.
        QDir().mkpath(video + "/ordner");
        // An Ogg header is enough for the file type.
        writeFile(video + "/einfuehrung.ogv", QByteArray("OggS\0\x02", 6) + QByteArray(200, '\0'));
        // The script lies inside the video folder, yet the external player case expects
        // ExternalFailed for it.
        writeFile(video + "/start.sh", "#!/bin/sh\necho hallo\n");
        // geheim.ogv lies beside the video folder, not inside it. Reaching it through
        // "../geheim.ogv" or through the link link.ogv must count as Missing, although the file
        // exists.
        writeFile(env.tmp.filePath("geheim.ogv"), "OggS");
        QFile::link(env.tmp.filePath("geheim.ogv"), video + "/link.ogv");
        ui::ScriptedShell shell;
        RecordingPlayer player;
        // The returned action and every message shown through env.texts() are checked, as are the
        // calls reaching the shell and the player.
        const records::VideoStart r = records::startVideo(c.datei, c.external, &player);
        EXPECT_EQ(r.action, c.action);
        // For "missing" with datei "fehlt.ogv", %1 becomes the native video path with a trailing
        // separator and %2 becomes fehlt.ogv.
        const QString shown = QString(c.text).arg(QDir::toNativeSeparators(video + "/"), c.datei);
        // An empty expected text means no message at all, not one empty message.
        EXPECT_EQ(env.texts(), c.text.isEmpty() ? QStringList() : QStringList{shown});
        QStringList opened;
        for (const QString& o : shell.opened)
            opened << QFileInfo(o).fileName();
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(player.log, c.played);
    }
}

TEST(TrainingVideo, ExternalPlayerRefusedAndSecondStart)
{
    Env env;
    const QString video = env.tmp.filePath("video");
    QDir().mkpath(video);
    writeFile(video + "/a.ogv", QByteArray("OggS\0\x02", 6) + QByteArray(200, '\0'));
    writeFile(video + "/b.ogv", QByteArray("OggS\0\x02", 6) + QByteArray(200, '\0'));

    ui::ScriptedShell shell;
    // With fail set, the shell refuses to open the file. The external start then reports
    // ExternalFailed and shows the failure text, and it needs no player, so nullptr is passed.
    shell.fail = true;
    EXPECT_EQ(records::startVideo("a.ogv", true, nullptr).action, Action::ExternalFailed);
    EXPECT_EQ(env.texts(), QStringList{"Anzeige fehlgeschlagen ! "});

    RecordingPlayer player;
    // Starting b.ogv while a.ogv plays stops the first video before playing the second, which
    // gives the log "play a.ogv", "stop", "play b.ogv".
    records::startVideo("a.ogv", false, &player);
    records::startVideo("b.ogv", false, &player);
    EXPECT_EQ(player.log, (QStringList{"play a.ogv", "stop", "play b.ogv"}));
    // A dry run checks without touching the player.
    EXPECT_EQ(records::startVideo("a.ogv", false, &player, true).action, Action::Internal);
    // The dry run still returned Internal, but the log kept its three entries.
    EXPECT_EQ(player.log.size(), 3);
}

TEST(TrainingVideo, PlayerChoiceInTheIniFile)
{
    Env env;
    const QString ini = records::iniFilePath();
    EXPECT_TRUE(records::internalPlayerChosen()); // no file, no key
    // A different key in the Player section leaves the choice at the internal player.
    ui::writeIniValue(ini, "Player", "Anders", "1");
    EXPECT_TRUE(records::internalPlayerChosen()); // key missing
    // Choosing the external player writes Intern=Nein, and choosing it off writes Intern=Ja.
    records::chooseExternalPlayer(true);
    EXPECT_EQ(ui::readIniValue(ini, "Player", "Intern", ""), "Nein");
    EXPECT_FALSE(records::internalPlayerChosen());
    records::chooseExternalPlayer(false);
    EXPECT_EQ(ui::readIniValue(ini, "Player", "Intern", ""), "Ja");
    // Any stored value other than those written, such as "vielleicht", reads as external, whereas
    // a missing key or file reads as internal.
    ui::writeIniValue(ini, "Player", "Intern", "vielleicht");
    EXPECT_FALSE(records::internalPlayerChosen());
}

TEST(HelpText, EditChangesOnlyItsMemo)
{
    const QStringList memos = {"Flur", "Besitzer", "Jagd", "Buchung"};
    // Each memo gets a fresh Env and database, so an edit from one pass cannot show in the next.
    for (const QString& memo : memos) {
        SCOPED_TRACE(memo.toStdString());
        Env env;
        env.start();
        db::Table& stamm = *env.dm->STAMM_TT;
        ASSERT_FALSE(stamm.isEmpty());
        // Every memo column gets its own plain text, so a store that also wrote to a neighbouring
        // column would show in the column checks below.
        stamm.edit();
        for (const QString& m : memos)
            stamm.fieldByName(m).setAsString("Hilfe zu " + m);
        stamm.post();
        EXPECT_FALSE(Qt::mightBeRichText(records::helpText(*env.dm, memo)));
        const QString html = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\"><html><body><b>neu</b></body></html>";
        // The DOCTYPE header makes the stored value rich text, which the check after the store
        // relies on.
        records::storeHelpText(*env.dm, memo, html);
        for (const QString& m : memos)
            EXPECT_EQ(env.column("Stamm", m), QStringList{m == memo ? html : "Hilfe zu " + m});
        EXPECT_TRUE(Qt::mightBeRichText(records::helpText(*env.dm, memo)));
    }
    Env env;
    env.start();
    // A name outside the four memos is refused with db::Error.
    EXPECT_THROW(records::helpText(*env.dm, "Passwort"), db::Error);
}

