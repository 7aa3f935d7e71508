#pragma once
// The hint about the characters of SEPA files and the IBAN conversion, shown before a SEPA
// file is written. Made at program start and kept; it has no state.
#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace payout {

class THinweisForm : public QDialog {
    Q_OBJECT
public:
    explicit THinweisForm(QWidget* parent = nullptr);

    // The fixed text, line by line.
    static QString hintText();

    void LMDSpeedButton7Click() { close(); }

    QLabel* heading = nullptr;
    QPlainTextEdit* text = nullptr;
    QPushButton* LMDSpeedButton7 = nullptr;
};

} // namespace payout
