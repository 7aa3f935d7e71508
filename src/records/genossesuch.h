#pragma once
// The owner picker: the owners of the main window's owner table under its filter, to choose
// one for another window ("Übernehmen"), to cancel ("Abbruch", or any other closing), or to
// make a new owner first ("Neu", the owner card shown modal). Always shown modal; the caller
// acts only when TakeOverFlag is "J", taking the key from SelectedOwnerId.
#include "records/ownercard.h"

#include <QDialog>
#include <functional>

class QToolButton;

namespace ui {
class DataGrid;
}

namespace records {

class DataModule;
class RecordOperations;

class TGenosseSuchForm : public QDialog {
    Q_OBJECT
public:
    TGenosseSuchForm(DataModule& dm, RecordOperations& ops, QWidget* parent = nullptr);
    ~TGenosseSuchForm() override;

    void LMDSpeedButton2Click(); // "Übernehmen", double click
    void LMDSpeedButton1Click(); // "Abbruch"
    void LMDSpeedButton4Click(); // "Neu"
    void cxGrid2DBTableView1ColumnPosChanged();

    // Shows the owner card modal on the new owner (set by the opener).
    std::function<void()> showCard;

    ui::DataGrid* cxGrid2DBTableView1 = nullptr;

protected:
    void done(int r) override;
    void showEvent(QShowEvent* e) override;

private:
    OwnerPicker picker_;
    QString layoutFile() const;
};

} // namespace records
