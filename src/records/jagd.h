#pragma once
// The cooperative window: the current cooperative of the main window on four pages, its
// hunters, and the lease computation. The work is Cooperatives'; the window binds the
// editors and enables the commands of the page shown.
#include "records/cooperatives.h"

#include <QWidget>

class QAction;
class QPushButton;
class QTabWidget;

namespace ui {
class DataGrid;
class DBNavigator;
class DBNumberEdit;
} // namespace ui

namespace records {

class DataModule;

class TJagdForm : public QWidget {
    Q_OBJECT
public:
    explicit TJagdForm(DataModule& dm, QWidget* parent = nullptr);

    Cooperatives& cooperatives() { return coop_; }

    void dxBarButton4Click();   // new cooperative
    void dxBarButton5Click();   // delete the cooperative
    void cxButton5Click();      // "Pachtzahlung berechnen", "Aktualisieren"
    void dxBarButton6Click();   // new hunter
    void dxBarButton7Click();   // delete the hunter
    void cxPageControl1Change();
    void FormClose();

    QTabWidget* cxPageControl1 = nullptr;
    QTabWidget* hunterPages = nullptr;   // "Tabellenansicht", "Einzelansicht"
    ui::DataGrid* cxGrid1DBTableView1 = nullptr;
    ui::DBNavigator* hunterNavigator = nullptr;
    ui::DBNumberEdit* cxDBTextEdit12 = nullptr;  // PreisA
    ui::DBNumberEdit* cxDBTextEdit13 = nullptr;  // PreisB
    ui::DBNumberEdit* cxDBTextEdit13C = nullptr; // PreisC
    ui::DBNumberEdit* cxDBTextEdit15 = nullptr;  // Sonderzahlung
    ui::DBNumberEdit* cxDBTextEdit11 = nullptr;  // Verwaltungssatz
    QPushButton* LMDSpeedButton1 = nullptr;
    QPushButton* LMDSpeedButton2 = nullptr;
    QPushButton* LMDSpeedButton4 = nullptr;
    QPushButton* LMDSpeedButton5 = nullptr;
    QPushButton* LMDSpeedButton6 = nullptr;
    QPushButton* LMDSpeedButton7 = nullptr;
    QPushButton* cxButton1 = nullptr;
    QPushButton* cxButton5 = nullptr;
    QAction* dxBarButton4 = nullptr;
    QAction* dxBarButton5 = nullptr;
    QAction* dxBarButton6 = nullptr;
    QAction* dxBarButton7 = nullptr;
    QAction* dxBarButton2 = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QWidget* buildMasterPage();
    QWidget* buildPricePage();
    QWidget* buildStatisticsPage();
    QWidget* buildHunterPage();
    void run(const std::function<void()>& f);

    DataModule& dm_;
    Cooperatives coop_;
};

} // namespace records
