#pragma once
// The settings window: three pages of commands on the data folder as a whole. Every command
// runs in exchange::SettingsCommands; the window only passes its entries and shows progress.
#include "exchange/settings.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace records {
class DataModule;
}

namespace exchange {

class TEinstellungForm : public QDialog {
    Q_OBJECT
public:
    // CANOPEN tells whether a window of the given name ("ALBForm", "AbgleichForm") can be
    // opened, OPEN opens it modally.
    TEinstellungForm(records::DataModule& dm, std::function<bool(const QString&)> canOpen,
                     std::function<void(const QString&)> open, QWidget* parent = nullptr);

    // The handlers, named after their buttons.
    void cxButton4Click();   // backup
    void cxButton5Click();   // start-up password
    void cxButton7Click();   // delete all data
    void cxButton1Click();   // takeover from version 3.x
    void cxButton6Click();   // cadastre import
    void cxButton12Click();  // takeover from another data folder
    void cxButton13Click();  // takeover from a cadastre extract
    void cxButton9Click();   // master links
    void cxButton10Click();  // reconciliation
    void cxButton11Click();  // parcel denominators
    void cxButton2Click();   // close
    void takeoverPasswordClick(); // the takeover password, typed twice

    SettingsCommands& commands() { return commands_; }

    QTabWidget* cxPageControl1 = nullptr;
    QWidget* cxTabSheet1 = nullptr;
    QWidget* cxTabSheet3 = nullptr;
    QWidget* cxTabSheet4 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* cxMaskEdit1 = nullptr;
    QLineEdit* cxMaskEdit2 = nullptr;
    QCheckBox* cxDBCheckBox1 = nullptr;
    QProgressBar* LMDProgress1 = nullptr;
    QPushButton* cxButton1 = nullptr;
    QPushButton* cxButton2 = nullptr;
    QPushButton* cxButton4 = nullptr;
    QPushButton* cxButton5 = nullptr;
    QPushButton* cxButton6 = nullptr;
    QPushButton* cxButton7 = nullptr;
    QPushButton* cxButton9 = nullptr;
    QPushButton* cxButton10 = nullptr;
    QPushButton* cxButton11 = nullptr;
    QPushButton* cxButton12 = nullptr;
    QPushButton* cxButton13 = nullptr;
    QLineEdit* edTakeover1 = nullptr;
    QLineEdit* edTakeover2 = nullptr;
    QPushButton* btTakeoverPassword = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildWindow();
    QWidget* buildBackupPage();
    QWidget* buildTakeoverPage();
    QWidget* buildChecksPage();

    records::DataModule& dm_;
    SettingsCommands commands_;
    std::function<bool(const QString&)> canOpen_;
    std::function<void(const QString&)> open_;
};

} // namespace exchange
