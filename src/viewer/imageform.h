#pragma once
// The image viewer window: menus, toolbar, data panel and image box over ImageViewer.
#include "viewer/imageview.h"
#include "viewer/imageviewer.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QSpinBox;
class QToolButton;

namespace records {
class DataModule;
}
namespace ui {
class DBComboBox;
class DBEdit;
}

class QPrinter;

namespace viewer {

class ImageView;
class MapPanel;
class WindowHost;


// How many pixels a file dialog's folder field lacks to show its path whole (<= 0: none).
int pathShortfall(const QComboBox* look);

class TImageForm : public QDialog {
    Q_OBJECT
public:
    // DM may be null (no data panel binding). ARGS: the command line without the program.
    TImageForm(records::DataModule* dm, const QStringList& args, QWidget* parent = nullptr);
    ~TImageForm() override;

    ImageViewer& state() { return *state_; }
    // The printer "Drucker einrichten" sets up; every print job starts from its settings.
    static QPrinter& printer();
    ImageView* ImageScrollBox = nullptr;

    // Menus and items by caption path ("&Datei/&Speichern").
    QAction* action(const QString& path) const;
    QMenuBar* MainMenu = nullptr;
    QWidget* TopPanel = nullptr;
    QWidget* LMDSimplePanel1 = nullptr;
    QSpinBox* ZoomEdit = nullptr;
    QLabel* XLbl = nullptr;
    QLabel* ByLbl = nullptr;
    QLabel* YLbl = nullptr;
    QLabel* BandLabel = nullptr;
    // "Seite N von M" while several pages are loaded.
    QLabel* PageLbl = nullptr;
    QProgressBar* ProgressBar = nullptr;
    ui::DBComboBox* cxDBComboBox1 = nullptr;
    ui::DBEdit* cxDBTextEdit1 = nullptr;
    ui::DBEdit* cxDBTextEdit2 = nullptr;
    MapPanel* BlowupPanelForm() const { return blowup_; }
    MapPanel* OverviewPanelForm() const { return overview_; }

    // Enables items and buttons from the state (the work of the idle handler).
    void AppIdle();

    // The pictures of the toolbar and the menus: the icon theme's, the style's where it has none.
    enum class Icon { Open, Save, SaveAs, Print, Scan, Copy, Paste, RotateRight, RotateLeft };
    QIcon icon(Icon which) const;

protected:
    bool event(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent*) override;
    void reject() override;

private:
    void buildMenus();
    void buildToolbar();
    void buildDataPanel();
    void run(const std::function<void()>& command);
    void refresh();
    void mapWindows(bool open);
    void FormActivate();

    records::DataModule* dm_;
    std::unique_ptr<WindowHost> host_;
    std::unique_ptr<ImageViewer> state_;
    QHash<QString, QAction*> actions_;
    QHash<QString, QMenu*> menus_;
    QToolButton* buttons_[6] = {};
    QPointer<MapPanel> blowup_;
    QPointer<MapPanel> overview_;
};

} // namespace viewer
