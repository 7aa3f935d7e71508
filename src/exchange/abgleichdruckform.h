#pragma once
// The print dialog of the reconciliation: three choices kept for the whole run, and the
// print through exchange::ReconciliationPrint. Made at start-up, shown by the
// reconciliation window.
#include <QDialog>

class QButtonGroup;
class QPushButton;

namespace exchange {

class ReconciliationPrint;

class TAbgleichDruckForm : public QDialog {
    Q_OBJECT
public:
    explicit TAbgleichDruckForm(QWidget* parent = nullptr);

    // The reconciliation's print objects; the dialog prints nothing without them.
    void setPrinting(ReconciliationPrint* p) { print_ = p; }

    void LMDSpeedButton2Click(); // print
    void LMDSpeedButton1Click(); // close
    void FormClose();

    QButtonGroup* LMDRadioGroup1 = nullptr; // "Datenumfang STATUS"
    QButtonGroup* LMDRadioGroup2 = nullptr; // "Sortierung"
    QButtonGroup* LMDRadioGroup3 = nullptr; // "Bericht"
    QPushButton* LMDSpeedButton1 = nullptr;
    QPushButton* LMDSpeedButton2 = nullptr;

    void done(int r) override;

private:
    ReconciliationPrint* print_ = nullptr;
};

} // namespace exchange
