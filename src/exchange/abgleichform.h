#pragma once
// The reconciliation window: the result rows of exchange::Reconciliation on two pages with
// the owner lines of the current row, and the commands on them. The work is the class's.
#include "exchange/reconciliation.h"
#include "exchange/reconciliationprint.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace db {
class DataSource;
class Table;
}
namespace records {
class DataModule;
}
namespace ui {
class DataGrid;
}

namespace exchange {

class TAbgleichForm : public QDialog {
    Q_OBJECT
public:
    // CANOPEN tells whether a window ("FlurForm", "GenosseSuchForm") can be opened, OPEN
    // opens it with an argument.
    TAbgleichForm(records::DataModule& dm, std::function<bool(const QString&)> canOpen,
                  std::function<void(const QString&, const QString&)> open, QWidget* parent = nullptr);
    ~TAbgleichForm() override;

    void cxButton1Click(); // folder choice
    void cxButton2Click(); // the run
    void cxButton3Click(); // show the parcel
    void cxButton4Click(); // owner change
    void cxButton5Click(); // a program owner for the cadastre owner
    void cxButton6Click(); // print dialog
    void cxButton7Click(); // takeover of a new parcel
    void cxButton8Click(); // a program owner for the cadastre owner's lines
    void LMDSpeedButton7Click(); // close

    Reconciliation& reconciliation() { return rec_; }
    ReconciliationPrint& printing() { return print_; }
    db::Table& results() { return *results_; }

    QTabWidget* cxPageControl1 = nullptr;
    ui::DataGrid* cxGrid1 = nullptr;       // result rows
    ui::DataGrid* cxGridOwners = nullptr;  // stored owner links of the row's parcel
    ui::DataGrid* cxGridLines = nullptr;   // owner lines of the row's cadastral number
    ui::DataGrid* cxGrid2 = nullptr;       // new parcels
    ui::DataGrid* cxGridNewLines = nullptr; // owner lines of the new parcel row
    QLineEdit* cxTextEdit1 = nullptr;      // "Zuordnung zu Jagd ID"
    QPushButton* cxButton1 = nullptr;
    QPushButton* cxButton2 = nullptr;
    QPushButton* cxButton3 = nullptr;
    QPushButton* cxButton4 = nullptr;
    QPushButton* cxButton5 = nullptr;
    QPushButton* cxButton6 = nullptr;
    QPushButton* cxButton7 = nullptr;
    QPushButton* cxButton8 = nullptr;
    QPushButton* LMDSpeedButton7 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* buildResultPage();
    QWidget* buildNewPage();
    void newParcelColumns();
    void openLineViews();
    void closeLineViews();
    void reread();
    void updateCommands();
    bool pickOwner();
    // Asks the owner picker and hands the cadastre owner of LINES' current line and the
    // chosen program owner to ASSIGN; NONE is told when LINES has no line.
    void assignPicked(db::Table* lines, const QString& none,
                      const std::function<void(const QString&, const QString&)>& assign);

    records::DataModule& dm_;
    Reconciliation rec_;
    ReconciliationPrint print_;
    std::function<bool(const QString&)> canOpen_;
    std::function<void(const QString&, const QString&)> open_;
    std::unique_ptr<db::Table> results_;   // abgleich without the new rows
    std::unique_ptr<db::Table> links_;     // FlurBesitzer of the row's parcel
    std::unique_ptr<db::Table> lines_;     // EigenFlur by KatasterNr
    std::unique_ptr<db::Table> newLines_;  // EigenFlur by KatasterNrGroesse
    db::DataSource* resultsSource_ = nullptr;
    db::DataSource* linksSource_ = nullptr;
    db::DataSource* linesSource_ = nullptr;
    db::DataSource* newSource_ = nullptr;
    db::DataSource* newLinesSource_ = nullptr;
};

} // namespace exchange
