#pragma once
// The assembly window: totals and vote results, the owner list with each owner's parcel
// rows, and the commands that prepare the assembly, record attendance and votes, print and
// export. The work is done by Assembly and Prints; the window shows and forwards.
#include <QDialog>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenuBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace records {
class DataModule;
}
namespace ui {
class DataGrid;
}

namespace assembly {

class Assembly;
class Prints;
enum class Print;

class TVersammlungForm : public QDialog {
    Q_OBJECT
public:
    explicit TVersammlungForm(records::DataModule& dm, QWidget* parent = nullptr);
    ~TVersammlungForm() override;

    Assembly& assembly() { return *a_; }
    Prints& prints() { return *prints_; }

    void FormActivate();
    void FormClose();
    void dxBarButton1Click();          // "Vorbereiten"
    void GridVersammlungDblClick();    // attendance dialog of the current owner
    void dxBarButton3Click();          // export wizard
    void dxBarButton12Click();         // mail-merge spreadsheet
    void LMDSpeedButton2Click();       // "Neu berechnen"
    void LMDSpeedButton3Click();       // ballots
    void BesitzerBrief_dsDataChange(); // caption of the single letter
    void BesitzerBrief_ttStimmeValidate();
    // The report commands of the menu: print or designer of P.
    void printCommand(Print p);
    void designCommand(Print p);

    QMenuBar* dxBarManager1 = nullptr;
    QAction* dxBarButton1 = nullptr;
    QAction* dxBarButton9 = nullptr;
    QAction* dxBarButton10 = nullptr;
    QAction* dxBarButton17 = nullptr;
    ui::DataGrid* cxGrid2 = nullptr;       // owner view GridEigentuemer
    ui::DataGrid* GridVersammlung = nullptr;
    QLabel* LMDLabel1 = nullptr;           // "Neu berechnen"
    QToolButton* LMDSpeedButton2 = nullptr;
    QComboBox* cxComboBox1 = nullptr;
    QCheckBox* cxCheckBox1 = nullptr;
    QToolButton* LMDSpeedButton3 = nullptr;
    QPushButton* LMDSpeedButton1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void done(int r) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* buildOverview();
    QWidget* buildVotes();
    void buildMenu();
    void buildGrid();
    void showRecalc(bool on);
    void updateCommands();

    records::DataModule& dm_;
    std::unique_ptr<Assembly> a_;
    std::unique_ptr<Prints> prints_;
    QTimer* blink_ = nullptr;
    bool blinkRed_ = true;
};

} // namespace assembly
