#pragma once
// The booking window: the current booking of the cash book with its lookups; new and delete
// run the record operations, the category command opens the master-data window on its
// category page.
#include <QDialog>
#include <functional>

class QAction;
class QGroupBox;
class QPushButton;

namespace ui {
class DBDateEdit;
class DBEdit;
class DBLookupCombo;
class DBMemo;
class DBNumberEdit;
}

namespace records {

class DataModule;
class RecordOperations;

// The commands of the window without the window.
class BookingCommands {
public:
    // HASOPENER/RUNOPENER reach the main window's openers (the master-data window "StammForm").
    BookingCommands(DataModule& dm, RecordOperations& ops, std::function<bool(const QString&)> hasOpener,
                    std::function<void(const QString&)> runOpener);

    void newBooking();     // NeueBuchung
    void deleteBooking();  // BuchungLoeschen, after its question
    // The master-data window on its category page; afterwards the categories are read again,
    // so that the category list shows new and changed ones. Nothing without its opener.
    bool canEditMasterData() const;
    void masterData();

private:
    DataModule& dm_;
    RecordOperations& ops_;
    std::function<bool(const QString&)> hasOpener_;
    std::function<void(const QString&)> runOpener_;
};

class TBuchungForm : public QDialog {
    Q_OBJECT
public:
    TBuchungForm(DataModule& dm, RecordOperations& ops, std::function<bool(const QString&)> hasOpener,
                 std::function<void(const QString&)> runOpener, QWidget* parent = nullptr);

    BookingCommands& commands() { return commands_; }

    // Handlers, named after their controls.
    void LMDSpeedButton4Click();  // "Neu"
    void dxBarButton1Click();     // "Neue Buchung"
    void LMDSpeedButton5Click();  // "Löschen"
    void dxBarButton2Click();     // "Buchung löschen"
    void dxBarButton6Click();     // "Haushaltsstellen - Kategorien - Perioden - Empfänger"
    void LMDSpeedButton7Click();  // "Schliessen"

    QGroupBox* Buchungsdaten = nullptr;
    ui::DBEdit* edBuchungsNr = nullptr;
    ui::DBLookupCombo* luPeriode = nullptr;
    ui::DBLookupCombo* luJagd = nullptr;
    ui::DBLookupCombo* luHHST = nullptr;
    ui::DBLookupCombo* luKategorie = nullptr;
    ui::DBNumberEdit* edBetrag = nullptr;
    ui::DBLookupCombo* luEmpfaenger = nullptr;
    ui::DBEdit* edZweck1 = nullptr;
    ui::DBEdit* edZweck2 = nullptr;
    ui::DBDateEdit* edDatum = nullptr;
    ui::DBMemo* edMemo = nullptr;
    QPushButton* LMDSpeedButton4 = nullptr;
    QPushButton* LMDSpeedButton5 = nullptr;
    QPushButton* LMDSpeedButton7 = nullptr;
    QAction* dxBarButton1 = nullptr;
    QAction* dxBarButton2 = nullptr;
    QAction* dxBarButton6 = nullptr;

    // Escape and the close box: typed text goes in first; a booking the table refuses
    // keeps the window open.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    // Writes what is typed but not yet in the booking, and posts it.
    bool postPending();

    DataModule& dm_;
    BookingCommands commands_;
};

} // namespace records
