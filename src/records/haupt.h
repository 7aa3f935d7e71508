#pragma once
// The main window: four pages of grids over the shared data module, the status line with
// the date of the last backup, and the shutdown check.
#include "records/datamodule.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QTabWidget;
class QHBoxLayout;

namespace ui {
class DataGrid;
}

namespace records {

// The start-up steps that need no window: ProgramFolder, the connection, the schema check,
// OpenData and the start values of the process-wide variables. Used by the main window and
// by the headless tools.
void openDataFolder(DataModule& dm, const QString& programFolder);
// The executable's folder with a trailing separator.
QString executableFolder();
// Section/key of "Hegemark.INI" in ProgramFolder, or DEFAULTVALUE.
QString readIni(const QString& section, const QString& key, const QString& defaultValue);

class THauptForm : public QMainWindow {
    Q_OBJECT
public:
    // PROGRAMFOLDER empty: the executable's folder (the normal program). Runs FormCreate,
    // which may show the password prompt; raises db::Error when the data cannot be opened.
    explicit THauptForm(const QString& programFolder = QString(), QWidget* parent = nullptr);
    ~THauptForm() override;

    DataModule& dm() const { return *dm_; }

    void OpenData() { dm_->OpenData(); }

    // The shutdown check: closes the window when ShutdownRequested is "J"; true if it did.
    bool FormActivate();
    bool dxBarManager1ClickItem();
    // Posts the settings record if it is being edited.
    void FormClose();

    // A menu command: the shutdown check runs first; HANDLER runs only if the window stays.
    QAction* addCommand(QMenu* menu, const QString& text, const QString& name, std::function<void()> handler);
    // Shows only the top-level menus that have items.
    void updateMenus();

    // Layout storing, each bound to its view's column-moved and column-resized events.
    void GridJagdgenossenschaftColumnPosChanged();
    void GridJagdFlurstueckColumnPosChanged();
    void GridBesitzerColumnPosChanged();
    void GridBesitzerFlurColumnSizeChanged();
    void GRIDFLURColumnPosChanged();
    void GridBuchungColumnPosChanged();

    // Pages of cxPageControl1, in order.
    enum Page { PageJagd = 0, PageEigentuemer = 1, PageFlur = 2, PageBuchung = 3 };
    void showPage(Page p);

    // ---- widgets
    QTabWidget* cxPageControl1 = nullptr;
    QLabel* LMDSimpleLabel2 = nullptr;      // status line: date of the last backup
    QWidget* pages[4] = {};
    QHBoxLayout* speedBars[4] = {};         // the pages' button bars
    ui::DataGrid* cxGrid1 = nullptr;        // = GridJagdgenossenschaft
    ui::DataGrid* cxGrid2 = nullptr;        // = GridBesitzer
    ui::DataGrid* cxGrid3 = nullptr;        // = GRIDFLUR
    ui::DataGrid* cxGrid4 = nullptr;        // = GridBuchung
    ui::DataGrid* GridJagdgenossenschaft = nullptr;
    ui::DataGrid* GridJagdFlurstueck = nullptr;  // detail level "Zugeordnete Flurstücke"
    ui::DataGrid* GridBesitzer = nullptr;
    ui::DataGrid* GridBesitzerFlur = nullptr;    // detail level of the owner grid
    ui::DataGrid* GRIDFLUR = nullptr;
    ui::DataGrid* GridBuchung = nullptr;

    // Menu bar "Haupt"
    QMenu* menuJagd = nullptr;
    QMenu* menuEigentuemer = nullptr;
    QMenu* menuFlur = nullptr;
    QMenu* menuBuchungen = nullptr;
    QMenu* menuDokumente = nullptr;
    QMenu* menuProgramm = nullptr;

    // The grid layout files, in the order they are restored.
    static QStringList layoutFiles();

signals:
    // The window was closed: the program ends.
    void closed();

protected:
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void FormCreate(const QString& programFolder);
    void buildWindow();
    void buildGrids();
    void buildMenu();
    void restoreGridLayouts();
    void storeLayout(ui::DataGrid* grid, const QString& file);

    std::unique_ptr<DataModule> dm_;
    bool shutdownQueued_ = false;
};

// The one main window while it exists (the program's HauptForm).
extern THauptForm* HauptForm;

} // namespace records
