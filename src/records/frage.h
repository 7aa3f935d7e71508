#pragma once
// The parcel-key prompt: asks for an ID-Flur and puts the main window's parcel table on that
// parcel. CallerContext says "Flur" after a parcel was found and is empty otherwise.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace records {

class DataModule;

// Puts FLUR_TT of DM on the parcel whose IDFlur is exactly KEY (a bound key search on the
// index IDFlur; the table keeps its order). True if found; a miss leaves the table where it
// was. Sets CallerContext to "Flur" when found, empty otherwise.
bool findParcel(DataModule& dm, const QString& key);

class TFrageForm : public QDialog {
    Q_OBJECT
public:
    explicit TFrageForm(DataModule& dm, QWidget* parent = nullptr);

    QLineEdit* cxTextEdit1 = nullptr;
    QPushButton* cxButton1 = nullptr; // "weiter ..."
    QPushButton* cxButton2 = nullptr; // "Abbruch"

    // Every way of leaving without a parcel (Abbruch, close box, Escape).
    void reject() override;

public slots:
    void cxButton1Click();
    void cxButton2Click();
    void FormActivate();

protected:
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    DataModule& dm_;
};

} // namespace records
