#pragma once
// One owner of the assembly: attendance, vote, proxy and the owner's parcel rows.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace ui {
class DataGrid;
class DBCheckBox;
class DBComboBox;
class DBEdit;
class DBText;
}

namespace assembly {

class Assembly;
class Prints;

class TAnwesendForm : public QDialog {
    Q_OBJECT
public:
    TAnwesendForm(Assembly& a, Prints& prints, QWidget* parent = nullptr);

    void FormActivate();          // figures of the current owner
    void FormClose();             // posts the entries; the bookkeeping runs
    void LMDSpeedButton4Click();  // "Drucken"
    void LMDSpeedButton7Click();  // "Schliessen"

    ui::DBCheckBox* cxDBCheckBox1 = nullptr;
    ui::DBText* cxDBLabel1 = nullptr;
    ui::DBComboBox* cxDBComboBox2 = nullptr;
    ui::DBEdit* cxDBTextEdit1 = nullptr;
    ui::DBComboBox* cxDBComboBox1 = nullptr;
    QLineEdit* cxTextEdit1 = nullptr;
    QLineEdit* cxTextEdit2 = nullptr;
    ui::DataGrid* cxGrid1 = nullptr;
    QPushButton* LMDSpeedButton4 = nullptr;
    QPushButton* LMDSpeedButton7 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    Assembly& a_;
    Prints& prints_;
};

} // namespace assembly
