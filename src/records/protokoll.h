#pragma once
// The protocol window: the parcel history records that the data takeovers wrote, read-only.
#include <QDialog>

class QPushButton;

namespace ui {
class DataGrid;
}

namespace records {

class DataModule;

class TProtokollForm : public QDialog {
    Q_OBJECT
public:
    explicit TProtokollForm(DataModule& dm, QWidget* parent = nullptr);

    void cxButton2Click();  // "Fenster schliessen"

    ui::DataGrid* GridProtokoll = nullptr;
    QPushButton* cxButton2 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace records
