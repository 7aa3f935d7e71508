/*
 * Implements the player behind the training-video window and the window itself. MediaPlayer wraps
 * a QMediaPlayer with its own audio output, shows the first playback error after each play()
 * through ui::dialogs(), and makes pause a toggle. TInfoForm fills the video tree from the video
 * table on first show and keeps the video table's current row on the tree's current item.
 * "Starten" passes that row's file, the external-player choice and the player to startVideo.
 * Closing the dialog ends in done(), which stops playback first.
 */
#include "records/mp3.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/buttons.h"
#include "ui/dbeditors.h"
#include "ui/dialogs.h"
#include "ui/placement.h"

#include <QAudioOutput>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace records {

// ---- MediaPlayer

MediaPlayer::MediaPlayer(QObject* parent) : player_(new QMediaPlayer(parent))
{
    // The audio output is a child of player_ and is destroyed with it; without an output a
    // QMediaPlayer plays no sound.
    player_->setAudioOutput(new QAudioOutput(player_));
    // errorShown_ allows one message per play(): further errors for the same source stay silent
    // until play() clears the flag again.
    QObject::connect(player_, &QMediaPlayer::errorOccurred, player_, [this](QMediaPlayer::Error error, const QString&) {
        if (error == QMediaPlayer::NoError || errorShown_)
            return;
        errorShown_ = true;
        ui::dialogs().message(QStringLiteral("Datei konnte nicht abgespielt werden"));
    });
}

MediaPlayer::~MediaPlayer() = default;

bool MediaPlayer::isPlaying() const
{
    return player_->playbackState() == QMediaPlayer::PlayingState;
}

bool MediaPlayer::hasMedia() const
{
    // True as soon as any source has been set; stop() keeps the source, so a stopped file still
    // counts as media.
    return !player_->source().isEmpty();
}

void MediaPlayer::play(const QString& path)
{
    // Cleared before the new source is set, so an error of this start is shown even if the last
    // start already showed one.
    errorShown_ = false;
    player_->setSource(QUrl::fromLocalFile(path));
    player_->play();
}

void MediaPlayer::pause()
{
    // Without a video there is nothing to pause.
    if (!hasMedia())
        return;
    // A toggle: playing becomes paused, paused resumes; a stopped player is left stopped.
    if (player_->playbackState() == QMediaPlayer::PlayingState)
        player_->pause();
    else if (player_->playbackState() == QMediaPlayer::PausedState)
        player_->play();
}

void MediaPlayer::stop()
{
    if (hasMedia())
        player_->stop();
}

// ---- TInfoForm

namespace {

// Item data role that holds the video row's MenueID; selectVideo and currentItemChanged read it
// back.
constexpr int kIdRole = Qt::UserRole + 1;

using ui::button;

} // namespace

TInfoForm::TInfoForm(DataModule& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
    , dm_(dm)
{
    setObjectName(QStringLiteral("InfoForm"));
    setWindowTitle(QStringLiteral("Hegemark - Informationen"));
    setModal(true);
    // The player must exist before the window is built; its video output is attached only after
    // buildWindow has created videoWidget.
    player_ = std::make_unique<MediaPlayer>(this);
    buildWindow();
    player_->player()->setVideoOutput(videoWidget);
    ui::keepPlacement(this, iniFilePath(), QStringLiteral("InfoForm"), true);
}

TInfoForm::~TInfoForm() = default;

void TInfoForm::buildWindow()
{
    auto* videos = new QGroupBox(QStringLiteral("Schulungsvideo"), this);
    dxDBTreeView1 = new QTreeWidget(videos);
    dxDBTreeView1->setObjectName(QStringLiteral("dxDBTreeView1"));
    dxDBTreeView1->setHeaderHidden(true);
    dxDBTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(dxDBTreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { currentItemChanged(item); });
    // A double click runs the same steps as "Starten".
    connect(dxDBTreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { LMDSpeedButton7Click(); });
    auto* vl = new QVBoxLayout(videos);
    vl->addWidget(dxDBTreeView1);

    auto* control = new QGroupBox(QStringLiteral("Bedienung"), this);
    LMDSpeedButton7 = button(control, "LMDSpeedButton7", QStringLiteral("Starten"), QStringLiteral("Wiedergabe starten"));
    LMDSpeedButton2 = button(control, "LMDSpeedButton2", QStringLiteral("  Pause"), QStringLiteral("Wiedergabe pausieren"));
    LMDSpeedButton3 = button(control, "LMDSpeedButton3", QStringLiteral("    Stop"), QStringLiteral("Wiedergabe stoppen"));
    connect(LMDSpeedButton7, &QPushButton::clicked, this, &TInfoForm::LMDSpeedButton7Click);
    connect(LMDSpeedButton2, &QPushButton::clicked, this, &TInfoForm::LMDSpeedButton2Click);
    connect(LMDSpeedButton3, &QPushButton::clicked, this, &TInfoForm::LMDSpeedButton3Click);
    auto* cl = new QVBoxLayout(control);
    for (QPushButton* b : {LMDSpeedButton7, LMDSpeedButton2, LMDSpeedButton3}) {
        b->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));
        cl->addWidget(b);
    }

    auto* nav = new QVBoxLayout;
    nav->addWidget(videos, 1);
    nav->addWidget(control);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setStyleSheet(QStringLiteral("#Panel1 { background: black; }"));
    videoWidget = new QVideoWidget(Panel1);
    auto* pl = new QVBoxLayout(Panel1);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(videoWidget);

    lbBeschreibung = new ui::DBText(this);
    lbBeschreibung->setObjectName(QStringLiteral("Beschreibung"));
    lbBeschreibung->link().bind(dm_.video_ds, QStringLiteral("Beschreibung"));
    lbLaenge = new ui::DBText(this);
    lbLaenge->setObjectName(QStringLiteral("Laenge"));
    lbLaenge->link().bind(dm_.video_ds, QStringLiteral("Laenge"));
    auto* about = new QHBoxLayout;
    about->addWidget(lbBeschreibung, 1);
    about->addWidget(new QLabel(QStringLiteral("Dauer:"), this));
    about->addWidget(lbLaenge);

    BExtern = new QCheckBox(QStringLiteral("im externen Player ( z.B. Windows Media Player ) ansehen."), this);
    BExtern->setObjectName(QStringLiteral("BExtern"));
    connect(BExtern, &QCheckBox::clicked, this, &TInfoForm::BExternClick);
    LMDSpeedButton1 = button(this, "LMDSpeedButton1", QStringLiteral("Schliessen"));
    connect(LMDSpeedButton1, &QPushButton::clicked, this, &TInfoForm::LMDSpeedButton1Click);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(BExtern);
    bottom->addStretch();
    bottom->addWidget(LMDSpeedButton1);

    auto* right = new QVBoxLayout;
    right->addWidget(Panel1, 1);
    right->addLayout(about);
    right->addLayout(bottom);

    auto* lay = new QHBoxLayout(this);
    lay->addLayout(nav, 1);
    // The tree and controls take one part of the width, the video panel three.
    lay->addLayout(right, 3);
    resize(1000, 650);
}

void TInfoForm::loadTree()
{
    struct Row {
        qint64 id;
        qint64 parent;
        bool parentNull;
        QString text;
    };
    std::vector<Row> rows;
    QHash<qint64, int> byId;
    {
        // The statement lives in its own block, so it is finished before the tree is built from
        // the collected rows.
        db::Statement st(dm_.connection(),
                         QStringLiteral("SELECT \"MenueID\", \"Parent\", \"Beschreibung\" FROM \"video\" ORDER BY rowid"));
        while (st.step()) {
            byId.insert(st.int64(0), int(rows.size()));
            // A NULL parent is kept apart in parentNull, since int64(1) alone cannot tell it from
            // a real key.
            rows.push_back({st.int64(0), st.int64(1), st.isNull(1), st.text(2)});
        }
    }
    // A row hangs below its parent unless the parent is missing or the parents run in a
    // circle back to the row itself.
    auto isRoot = [&](const Row& r) {
        // Walks up the parents. Example: rows 1→2 and 2→1 are both roots, and a row 3 with parent
        // 1 also becomes a root because its chain reaches the circle. A self-parented row is a
        // root too, and so is every row below it.
        if (r.parentNull || r.parent == r.id || !byId.contains(r.parent))
            return true;
        QSet<qint64> seen{r.id};
        qint64 p = r.parent;
        while (byId.contains(p)) {
            if (seen.contains(p))
                return true;
            seen.insert(p);
            const Row& up = rows[size_t(byId.value(p))];
            // The chain reaches a row with no known parent, which is a real root, so R hangs below
            // its parent.
            if (up.parentNull || !byId.contains(up.parent))
                return false;
            p = up.parent;
        }
        return false;
    };
    // Every item is created before any is attached, so a child can be placed under its parent
    // whatever order the rows come in.
    dxDBTreeView1->clear();
    QHash<qint64, QTreeWidgetItem*> items;
    for (const Row& r : rows) {
        auto* item = new QTreeWidgetItem(QStringList{r.text});
        item->setData(0, kIdRole, r.id);
        items.insert(r.id, item);
    }
    for (const Row& r : rows) {
        QTreeWidgetItem* item = items.value(r.id);
        if (isRoot(r))
            dxDBTreeView1->addTopLevelItem(item);
        else
            items.value(r.parent)->addChild(item);
    }
    dxDBTreeView1->expandAll();
}

bool TInfoForm::selectVideo(qint64 menueId)
{
    // Searches every item depth-first and stops at the first match; setCurrentItem then makes
    // currentItemChanged move the video table to that row.
    QTreeWidgetItemIterator it(dxDBTreeView1);
    for (; *it; ++it)
        if ((*it)->data(0, kIdRole).toLongLong() == menueId) {
            dxDBTreeView1->setCurrentItem(*it);
            return true;
        }
    return false;
}

void TInfoForm::currentItemChanged(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // The video table is opened on demand, so the first selection works even if nothing opened it
    // yet.
    db::Table& videos = *dm_.video_tt;
    if (!videos.isActive())
        videos.open();
    videos.locate(QStringLiteral("MenueID"), item->data(0, kIdRole).toLongLong());
}

void TInfoForm::showEvent(QShowEvent* e)
{
    // The check box is set from the stored choice on every show. The tree is loaded only while it
    // is empty, so later changes to the table need an explicit loadTree.
    BExtern->setChecked(!internalPlayerChosen());
    if (dxDBTreeView1->topLevelItemCount() == 0)
        loadTree();
    QDialog::showEvent(e);
}

void TInfoForm::LMDSpeedButton7Click()
{
    QTreeWidgetItem* item = dxDBTreeView1->currentItem();
    QString datei;
    if (item) {
        // The table is moved to the current item again, so Datei is read from that item's row even
        // if the table moved meanwhile. Without a current item an empty name goes to startVideo.
        currentItemChanged(item);
        datei = dm_.video_tt->fieldByName(QStringLiteral("Datei")).asString();
    }
    startVideo(datei, BExtern->isChecked(), player_.get());
}

void TInfoForm::LMDSpeedButton2Click() { player_->pause(); }

void TInfoForm::LMDSpeedButton3Click() { player_->stop(); }

// The stored choice changes as soon as the box is clicked, not only when the window closes.
void TInfoForm::BExternClick() { chooseExternalPlayer(BExtern->isChecked()); }

void TInfoForm::LMDSpeedButton1Click() { close(); }

void TInfoForm::done(int r)
{
    // Stopping first keeps a video from playing on after the dialog has closed.
    player_->stop();
    QDialog::done(r);
}

} // namespace records
