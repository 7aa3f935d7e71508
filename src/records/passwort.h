#pragma once
// The start-up password prompt: only the correct password lets the program start.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace records {

class DataModule;

class TPasswortForm : public QDialog {
    Q_OBJECT
public:
    // Compares with Registrierung of DM's settings record.
    explicit TPasswortForm(DataModule* dm, QWidget* parent = nullptr);

    QLineEdit* cxMaskEdit1 = nullptr;
    QPushButton* cxButton1 = nullptr; // "OK"
    QPushButton* cxButton2 = nullptr; // "&Abbruch"

    // Every way of leaving without the correct password (Abbruch, close box, Escape).
    void reject() override;

public slots:
    void cxButton1Click();
    void cxButton2Click();

private:
    DataModule* dm_;
};

} // namespace records
