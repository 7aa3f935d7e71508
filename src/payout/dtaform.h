#pragma once
// The payout wizard window: four pages over payout::DtaWizard, which does the work. The
// window shows the wizard's datasets, binds the page-2 and page-4 editors by file type and
// passes its buttons on.
#include "payout/dtawizard.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace ui {
class DataGrid;
class DBComboBox;
class DBEdit;
class DBNumberEdit;
class DBCheckBox;
class DBText;
}

namespace payout {

class TDTAForm : public QDialog {
    Q_OBJECT
public:
    explicit TDTAForm(records::DataModule& dm, QWidget* parent = nullptr);
    ~TDTAForm() override;

    DtaWizard& wizard() { return wizard_; }

    // Shows the SEPA hint (the program's hint window); without it no hint is shown.
    void setHintWindow(std::function<void()> show) { wizard_.showHint = std::move(show); }

    // The handlers, named after their controls.
    void cxButton3Click();          // choose the current cooperative
    void LMDSpeedButton6Click();    // "Auswahl zurücksetzen"
    void LMDSpeedButton5Click();    // page 1 "Weiter"
    void LMDSpeedButton10Click();   // page 2 "Zurück"
    void LMDSpeedButton9Click();    // page 2 "Weiter"
    void LMDSpeedButton8Click();    // page 3 "Zurück"
    void LMDSpeedButton1Click();    // page 3 "Weiter"
    void LMDSpeedButton11Click();   // page 4 "Zurück"
    void cxButton12Click();         // create the file
    void LMDSpeedButton4Click();    // print the payments
    void LMDSpeedButton2Click();    // print the failed payments
    void LMDSpeedButton3Click();    // "Datenexport"
    void LMDSpeedButton7Click();    // "Schliessen"

    QLabel* Label1 = nullptr;
    QTabWidget* cxPageControl1 = nullptr;
    QWidget* cxTabSheet1 = nullptr;
    QWidget* cxTabSheet2 = nullptr;
    QWidget* cxTabSheet3 = nullptr;
    QWidget* cxTabSheet6 = nullptr;
    ui::DBComboBox* cxDBComboBox1 = nullptr;   // SEPADatei
    ui::DataGrid* fcDBTreeView1 = nullptr;     // cooperatives not chosen
    ui::DataGrid* fcDBTreeView2 = nullptr;     // chosen
    QPushButton* cxButton3 = nullptr;
    QPushButton* LMDSpeedButton6 = nullptr;
    QPushButton* LMDSpeedButton5 = nullptr;
    ui::DBEdit* edName = nullptr;
    QLabel* lbKonto = nullptr;
    ui::DBEdit* cxDBTextEdit1 = nullptr;
    QLabel* lbBlz = nullptr;
    ui::DBEdit* cxDBTextEdit2 = nullptr;
    ui::DBEdit* edBuchungstext = nullptr;
    ui::DBCheckBox* cbAnzahl = nullptr;
    ui::DBCheckBox* cbGroesse = nullptr;
    ui::DBCheckBox* cbPreis = nullptr;
    ui::DBNumberEdit* edMindestbetrag = nullptr;
    ui::DBCheckBox* cbMitfuehren = nullptr;
    ui::DBCheckBox* cbBeruecksichtigen = nullptr;
    QPushButton* LMDSpeedButton10 = nullptr;
    QPushButton* LMDSpeedButton9 = nullptr;
    QTabWidget* cxPageControl2 = nullptr;
    ui::DataGrid* GridZahlung = nullptr;
    ui::DataGrid* GridFehler = nullptr;
    QPushButton* LMDSpeedButton4 = nullptr;
    QPushButton* LMDSpeedButton2 = nullptr;
    QPushButton* LMDSpeedButton3 = nullptr;
    QPushButton* LMDSpeedButton8 = nullptr;
    QPushButton* LMDSpeedButton1 = nullptr;
    QGroupBox* gbErstellung = nullptr;
    QLabel* lbKonto4 = nullptr;
    ui::DBText* cxDBTextEdit7 = nullptr;
    QLabel* lbBlz4 = nullptr;
    ui::DBText* cxDBTextEdit8 = nullptr;
    QCheckBox* CheckBegleit = nullptr;
    QCheckBox* CheckProtokoll = nullptr;
    QCheckBox* CheckDatei = nullptr;
    QPushButton* cxButton12 = nullptr;
    QPushButton* LMDSpeedButton11 = nullptr;
    QPushButton* LMDSpeedButton7 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void buildWindow();
    QWidget* buildChoicePage();
    QWidget* buildPayerPage();
    QWidget* buildCheckPage();
    QWidget* buildFilePage();
    void showState();
    void bindByType();
    void setGridColumns();
    // Runs a step; an error is shown and the window stays usable.
    void guarded(const std::function<void()>& step);

    DtaWizard wizard_;
    bool opened_ = false;
};

} // namespace payout
