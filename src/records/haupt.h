#pragma once
// The main window: four pages of grids over the shared data module, the status line with
// the date of the last backup, and the shutdown check.
#include "records/datamodule.h"
#include "records/recordops.h"

#include "ui/flowlayout.h"
#include "ui/gridprint.h"

#include <QHash>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QHBoxLayout;

namespace report {
class Pipeline;
}

namespace ui {
class DataGrid;
}

namespace records {

class OwnerPage;

// The start-up steps that need no window: ProgramFolder, the connection, the schema check,
// OpenData and the start values of the process-wide variables. Used by the main window and
// by the headless tools.
void openDataFolder(DataModule& dm, const QString& programFolder);
// The executable's folder with a trailing separator.
QString executableFolder();
// Section/key of "Hegemark.INI" in ProgramFolder, or DEFAULTVALUE.
QString readIni(const QString& section, const QString& key, const QString& defaultValue);
// Sets section/key of "Hegemark.INI" in ProgramFolder (see ui::writeIniValue); false when the
// file could not be written.
bool writeIni(const QString& section, const QString& key, const QString& value);

class THauptForm : public QMainWindow {
    Q_OBJECT
public:
    // PROGRAMFOLDER empty: the executable's folder (the normal program). Runs FormCreate,
    // which may show the password prompt; raises db::Error when the data cannot be opened.
    explicit THauptForm(const QString& programFolder = QString(), QWidget* parent = nullptr);
    ~THauptForm() override;

    DataModule& dm() const { return *dm_; }
    // The record operations on this window's data module; their dataset events are bound
    // once the data are open.
    RecordOperations& ops() const { return *ops_; }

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
    Page currentPage() const;
    // The grid of a page and the page format its print preview uses.
    ui::DataGrid* pageGrid(Page p) const;
    ui::GridPrintLayout printLayout(Page p) const;

    // ---- windows and commands built by other parts of the program
    // An opener shows its window (created on first use with records::window) the way its
    // command needs. NAME is the window variable ("FlurForm", "GenosseForm", "JagdForm",
    // "BuchungForm", "FrageForm", "ProtokollForm", "AenderungForm", "DOCForm", "ImageForm",
    // "StammForm", "EinstellungForm", "DTAForm", "VersammlungForm", "InfoForm", "HilfeForm") or,
    // for the commands without a window of their own, "Export", "IbanUmstellung",
    // "Eigentuemerwechsel". ARG: "modal" for a modal showing of "BuchungForm", the memo
    // field for "HilfeForm", the grid's name (cxGrid1 ... cxGrid4) for "Export", else empty.
    // Until its opener is set, a command that only opens the window is disabled, and a
    // command that opens it after a data step (new parcel, new owner, new booking) does the
    // data step alone.
    using Opener = std::function<void(const QString& arg)>;
    void setOpener(const QString& name, Opener open);
    bool hasOpener(const QString& name) const;
    // The names of every window registered to open (for the window tests).
    QStringList openerNames() const { return openers_.keys(); }
    // Runs the opener NAME (windows that open others, as the settings window); false if none.
    bool runOpener(const QString& name, const QString& arg = QString()) { return open(name, arg); }

    // ---- commands of the menu bar, the speed buttons and the grids
    void LMDSpeedButton16Click();      // new cooperative
    void dxBarButton2Click();          // cooperative window
    void JagdAnsichtDruckenClick();    // print preview of the cooperatives
    void LMDSpeedButton15Click();      // lease computation
    void EigentuemerAnzeigenClick();
    void dxBarButton3Click();          // owner card
    void EigentuemerDruckenClick();
    void dxBarButton18Click();         // new owner
    void dxBarButton19Click();         // delete owner
    void FlurAnzeigenClick();
    void dxBarButton4Click();          // parcel card
    void FlurDruckenClick();
    void dxBarButton9Click();          // new parcel
    void dxBarButton5Click();          // copy of the current parcel
    void LMDSpeedButton9Click();       // delete parcel
    void dxBarButton30Click();         // protocol window
    void dxBarButton35Click();         // bulk change
    void dxBarButton23Click();
    void dxBarButton24Click();         // booking window, modeless
    void dxBarButton25Click();         // print preview of the bookings
    void LMDSpeedButton11Click();      // new booking, then the booking window modal
    void LMDSpeedButton12Click();      // delete booking
    void dxBarButton1Click();          // documents list
    void dxBarButton29Click();         // image editor
    void dxBarButton8Click();          // print manager
    void dxBarButton22Click();         // master data
    void dxBarButton12Click();         // settings
    void dxBarButton20Click();         // payout wizard
    void dxBarButton21Click();         // assembly
    void dxBarButton38Click();         // user manual
    void dxBarButton39Click();         // training videos
    void dxBarButton36Click();         // about box
    void dxBarButton37Click();         // end the program
    void LMDSpeedButton5Click();       // delete owner (page button)
    void LMDSpeedButton8Click();       // new parcel (page button)
    void LMDSpeedButton13Click();      // booking window (page button, double click)
    void GRIDFLURDblClick();           // parcel card without a page change
    void GridJagdFlurstueckDblClick(); // parcel-key prompt
    void GridBesitzerFlurDblClick();   // parcel-key prompt
    void LMDSpeedButton20Click();      // help texts of the four pages
    void LMDSpeedButton19Click();
    void LMDSpeedButton18Click();
    void LMDSpeedButton21Click();
    // Print preview of a page's grid: "Druckvorschau", maximised.
    void printPreview(Page p);

    // Enables the new and delete items of the page shown and refreshes the owners' parcel
    // lists when they are stale.
    void cxPageControl1Change();
    // The owner card's parcel list follows the current owner.
    void BESITZER_DSDataChange();
    // Enables every command by the page shown and the openers present.
    void updateCommandStates();

    // The report data pipelines over the bookings that the print manager's reports may name:
    // "Buchung" and, as its detail by the budget line, "HHST".
    report::Pipeline* BuchungPipeline() const { return buchungPipeline_.get(); }
    report::Pipeline* HHSTPipeline() const { return hhstPipeline_.get(); }

    // The status line's date of the last backup, read again from "Hegemark.INI".
    void showBackupDate();

    // The speed buttons of the pages and the "Info" buttons, by name.
    QAbstractButton* button(const QString& name) const;

    // ---- widgets
    QTabWidget* cxPageControl1 = nullptr;
    QLabel* LMDSimpleLabel2 = nullptr;      // status line: date of the last backup
    QWidget* pages[4] = {};
    ui::FlowLayout* speedBars[4] = {};      // the pages' button bars, in more rows when narrow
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
    // Letter tabs, master filter, editing switches and the owner grid's popup.
    OwnerPage* ownerPage = nullptr;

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
    void buildSpeedButtons();
    void restoreGridLayouts();
    void storeLayout(ui::DataGrid* grid, const QString& file);
    void bindCommand(QAction* a, std::function<void()> handler);
    // Marks A (an action or a button) as needing NEEDS ("" none) and, for PAGE >= 0, as
    // usable only while that page is shown.
    void rule(QObject* a, const QString& needs, int page = -1);
    bool open(const QString& name, const QString& arg = QString());
    void parcelKeyPrompt();
    void Druckmanager();
    void helpText(const QString& memo);

    struct Rule {
        QObject* target;
        QString needs;
        int page;
    };

    std::unique_ptr<DataModule> dm_;
    std::unique_ptr<RecordOperations> ops_;
    // After the data module, so that they go before it.
    std::unique_ptr<report::Pipeline> buchungPipeline_;
    std::unique_ptr<report::Pipeline> hhstPipeline_;
    QHash<QString, Opener> openers_;
    std::vector<Rule> rules_;
    bool shutdownQueued_ = false;
};

// The one main window while it exists (the program's HauptForm).
extern THauptForm* HauptForm;

} // namespace records
