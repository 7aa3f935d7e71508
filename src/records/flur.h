#pragma once
// The parcel card: the current parcel of the main window's parcel table with its owner links.
// The work is ParcelCard's and OwnerLinks'; the window binds the editors and calls them.
#include "records/parcelcard.h"

#include <QWidget>

class QPushButton;

namespace ui {
class DataGrid;
class DBEdit;
class DBNumberEdit;
class DBLookupCombo;
class DBComboBox;
class DBCheckBox;
class DBMemo;
} // namespace ui

namespace records {

class DataModule;
class RecordOperations;

class TFlurForm : public QWidget {
    Q_OBJECT
public:
    TFlurForm(DataModule& dm, RecordOperations& ops, QWidget* parent = nullptr);

    ParcelCard& card() { return card_; }

    // The handlers, named after their controls.
    void GridEigentuemerDblClick();
    void LMDSpeedButton1Click();  // "Hinzufügen"
    void LMDSpeedButton2Click();  // "Löschen" (link)
    void LMDSpeedButton3Click();  // "Wechseln"
    void LMDSpeedButton4Click();  // "Neu"
    void LMDSpeedButton5Click();  // "Neu als Kopie"
    void LMDSpeedButton6Click();  // "Löschen" (parcel)
    void LMDSpeedButton7Click();  // "Schliessen"
    void LMDSpeedButton8Click();  // "Google Earth"
    void LMDSpeedButton9Click();  // "Google Maps"
    void FormClose();

    // Enables the owner commands while a picker is there and the parcel commands while a
    // parcel is.
    void updateButtons();

    ui::DataGrid* GridEigentuemer = nullptr;
    ui::DBEdit* edIDFlur = nullptr;
    ui::DBNumberEdit* edFlurGroesse = nullptr;
    ui::DBLookupCombo* luNutzart = nullptr;
    ui::DBLookupCombo* luJagd = nullptr;
    ui::DBLookupCombo* luEnklave = nullptr;
    ui::DBLookupCombo* luLage = nullptr;
    ui::DBComboBox* cbPreis = nullptr;
    QPushButton* LMDSpeedButton1 = nullptr;
    QPushButton* LMDSpeedButton2 = nullptr;
    QPushButton* LMDSpeedButton3 = nullptr;
    QPushButton* LMDSpeedButton4 = nullptr;
    QPushButton* LMDSpeedButton5 = nullptr;
    QPushButton* LMDSpeedButton6 = nullptr;
    QPushButton* LMDSpeedButton7 = nullptr;
    QPushButton* LMDSpeedButton8 = nullptr;
    QPushButton* LMDSpeedButton9 = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void run(const std::function<void()>& f);
    DataModule& dm_;
    ParcelCard card_;
};

} // namespace records
