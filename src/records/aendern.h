#pragma once
// The bulk-change window: all parcels with their mark, and one cooperative, one sole owner
// or deletion for every marked parcel within the grid's filter. The commands are those of
// records::BulkChange; the window binds the grid and forwards its buttons.
#include "records/bulkchange.h"

#include <QDialog>
#include <functional>

class QPushButton;

namespace ui {
class DataGrid;
}

namespace records {

class DataModule;

class TAenderungForm : public QDialog {
    Q_OBJECT
public:
    // CANOPEN tells whether a window ("GenosseSuchForm", the owner picker) can be opened,
    // OPEN opens it modally.
    TAenderungForm(DataModule& dm, std::function<bool(const QString&)> canOpen,
                   std::function<void(const QString&)> open, QWidget* parent = nullptr);

    BulkChange& change() { return change_; }

    void LMDSpeedButton1Click();  // mark all
    void LMDSpeedButton2Click();  // unmark all
    void LMDSpeedButton8Click();  // new cooperative
    void LMDSpeedButton5Click();  // new owner
    void LMDSpeedButton3Click();  // delete
    void LMDSpeedButton7Click();  // close

    ui::DataGrid* cxGrid1 = nullptr;
    QPushButton* LMDSpeedButton1 = nullptr;
    QPushButton* LMDSpeedButton2 = nullptr;
    QPushButton* LMDSpeedButton3 = nullptr;
    QPushButton* LMDSpeedButton5 = nullptr;
    QPushButton* LMDSpeedButton7 = nullptr;
    QPushButton* LMDSpeedButton8 = nullptr;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildWindow();

    DataModule& dm_;
    BulkChange change_;
    std::function<bool(const QString&)> canOpen_;
    std::function<void(const QString&)> open_;
};

} // namespace records
