#pragma once
// The training-video window: the tree of videos, the internal player in a display panel,
// the choice of an external player kept in "Hegemark.INI". The checks and steps of
// "Starten" are records::startVideo; the window adds the tree and the player.
#include "records/trainingvideo.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QMediaPlayer;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVideoWidget;

namespace ui {
class DBText;
}

namespace records {

class DataModule;

// The multimedia player behind records::VideoPlayer; an error of a started file is reported
// once per start.
class MediaPlayer : public VideoPlayer {
public:
    explicit MediaPlayer(QObject* parent);
    ~MediaPlayer() override;
    bool isPlaying() const override;
    bool hasMedia() const override;
    void play(const QString& path) override;
    void pause() override;
    void stop() override;
    QMediaPlayer* player() const { return player_; }

private:
    QMediaPlayer* player_;
    bool errorShown_ = false;
};

class TInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TInfoForm(DataModule& dm, QWidget* parent = nullptr);
    ~TInfoForm() override;

    // The tree read again from video.adt (rows without a known parent, or in a cycle of
    // parents, are shown at the top).
    void loadTree();
    // Makes the video row MENUEID current; false when there is none.
    bool selectVideo(qint64 menueId);

    void LMDSpeedButton7Click();  // "Starten", double click in the tree
    void LMDSpeedButton2Click();  // "  Pause"
    void LMDSpeedButton3Click();  // "    Stop"
    void BExternClick();
    void LMDSpeedButton1Click();  // "Schliessen"

    MediaPlayer& mediaPlayer() { return *player_; }

    QTreeWidget* dxDBTreeView1 = nullptr;
    QWidget* Panel1 = nullptr;
    QVideoWidget* videoWidget = nullptr;
    ui::DBText* lbBeschreibung = nullptr;
    ui::DBText* lbLaenge = nullptr;
    QCheckBox* BExtern = nullptr;
    QPushButton* LMDSpeedButton1 = nullptr;
    QPushButton* LMDSpeedButton2 = nullptr;
    QPushButton* LMDSpeedButton3 = nullptr;
    QPushButton* LMDSpeedButton7 = nullptr;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildWindow();
    void currentItemChanged(QTreeWidgetItem* item);

    DataModule& dm_;
    std::unique_ptr<MediaPlayer> player_;
};

} // namespace records
