#pragma once
// The master-data window: seven pages of lookup lists with editors, an overview grid per
// list, "Neu"/"Löschen", the land-use synchronisation and the rebuild of the bank list. All
// work is done by records::MasterData; the window binds editors and forwards its buttons.
#include "records/masterdata.h"

#include <QDialog>

class QPushButton;
class QTabWidget;

namespace records {

class DataModule;

class TStammForm : public QDialog {
    Q_OBJECT
public:
    explicit TStammForm(DataModule& dm, QWidget* parent = nullptr);

    // Shows the window modally on PAGE with the focus in the editor of FOCUSFIELD (a field
    // of that page's list; empty: the page's first editor). A pending MasterDataStartPage wins.
    int showOn(MasterList page, const QString& focusField = QString());
    // The window as the menu opens it: on the page shown last (or the one a caller asked for).
    int showModal();

    MasterData& data() { return data_; }
    MasterList currentList() const;
    // The editor bound to FIELD on the page of LIST, or nullptr.
    QWidget* editor(MasterList list, const QString& field) const;

    // Handlers, named after their buttons.
    void newClick(MasterList list);     // LMDSpeedButton1/3/4/8/10/12/14Click
    void deleteClick(MasterList list);  // LMDSpeedButton2/5/6/9/11/13/15Click
    void cxButton12Click();             // land-use synchronisation
    void Button1Click();                // rebuild of the bank list
    void LMDSpeedButton7Click();        // close

    QTabWidget* cxPageControl1 = nullptr;
    QPushButton* cxButton12 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* LMDSpeedButton7 = nullptr;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildWindow();
    QWidget* buildPage(MasterList list, const QString& heading, QWidget* editors, const QStringList& overview);
    QWidget* budgetEditors();
    QWidget* categoryEditors();
    QWidget* payeeEditors();
    QWidget* landUseEditors();
    QWidget* bankEditors();
    QWidget* locationEditors();
    QWidget* postcodeEditors();

    DataModule& dm_;
    MasterData data_;
    QString focusField_;
};

} // namespace records
