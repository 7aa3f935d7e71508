#pragma once
// The choice of the cooperatives that hold the assembly: cooperatives still to choose on
// the left, the chosen ones on the right; "Übernehmen" prepares the assembly.
#include <QDialog>

class QPushButton;
class QToolButton;

namespace ui {
class DataGrid;
}

namespace assembly {

class Assembly;

class TJagdAuswahlForm : public QDialog {
    Q_OBJECT
public:
    explicit TJagdAuswahlForm(Assembly& a, QWidget* parent = nullptr);

    void FormActivate();          // a new selection each time the window is shown
    void cxButton3Click();        // take the current cooperative
    void LMDSpeedButton6Click();  // "Auswahl zurücksetzen"
    void LMDSpeedButton1Click();  // "Abbruch"
    void LMDSpeedButton2Click();  // "Übernehmen"

    ui::DataGrid* fcDBTreeView1 = nullptr;
    ui::DataGrid* fcDBTreeView2 = nullptr;
    QToolButton* cxButton3 = nullptr;
    QPushButton* LMDSpeedButton6 = nullptr;
    QPushButton* LMDSpeedButton1 = nullptr;
    QPushButton* LMDSpeedButton2 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void updateArrow();
    Assembly& a_;
};

} // namespace assembly
