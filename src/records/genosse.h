#pragma once
// The owner card: the current owner of the main window's owner table with its editors, the
// list of the owner's parcels and the owner sheet. Shown modelessly from the main window and
// modally from the owner picker's "Neu" (the same instance: an open card is shown modal).
#include "records/ownercard.h"

#include <QDialog>
#include <functional>

class QAction;
class QMenuBar;
class QToolButton;

namespace ui {
class DataGrid;
class DBComboBox;
class DBLookupCombo;
} // namespace ui

namespace records {

class DataModule;
class RecordOperations;
class THauptForm;

class TGenosseForm : public QDialog {
    Q_OBJECT
public:
    TGenosseForm(DataModule& dm, RecordOperations& ops, QWidget* parent = nullptr);
    ~TGenosseForm() override;

    OwnerCard& card() { return *card_; }

    // Modeless (the main window) or modal (the picker's new owner), on the current owner.
    void showModeless();
    void showModal();

    void LMDSpeedButton4Click(); // "Neu"
    void LMDSpeedButton6Click(); // "Löschen"
    void LMDSpeedButton1Click(); // "Drucken"
    void dxBarButton6Click();    // "Druck bearbeiten"
    void LMDSpeedButton2Click(); // "Neu" of postcodes: the master-data window on its postcode page
    void GridEigentuemerFlurColumnPosChanged();

    ui::DataGrid* GridEigentuemerFlur = nullptr;
    ui::DBComboBox* cxDBComboBox1 = nullptr;       // Anrede
    ui::DBLookupCombo* cxDBLookupComboBox3 = nullptr; // Plz
    ui::DBLookupCombo* cxDBLookupComboBox4 = nullptr; // Ort
    QToolButton* LMDSpeedButton2 = nullptr;
    QMenuBar* menu = nullptr;

    // Set by whoever can show the master-data window on its postcode page; "Neu" beside
    // postcode and town is disabled without it.
    std::function<void()> openPostcodes;

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

private:
    void buildWindow();
    void FormActivate();
    void FormClose();

    DataModule& dm_;
    RecordOperations& ops_;
    OwnerCard* card_; // a child, so that the main window finds its list
    bool closing_ = false;
};

// Registers the owner card ("GenosseForm"; arg "modal" shows it modal), the owner picker
// ("GenosseSuchForm", always modal) and the change of owner of the current parcel
// ("Eigentuemerwechsel") with the main window.
void registerOwnerOpeners(THauptForm& haupt);

} // namespace records
