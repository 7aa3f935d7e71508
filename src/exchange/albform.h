#pragma once
// The import window: three steps over exchange::CadastreImport (folder, a look at the
// cadastre's owners with the import option, the end). The work is the import's.
#include "exchange/cadastreimport.h"

#include <QDialog>
#include <memory>

class QButtonGroup;
class QLabel;
class QPushButton;
class QTabWidget;

namespace db {
class DataSource;
class Table;
}
namespace records {
class DataModule;
}
namespace ui {
class DBNavigator;
}

namespace exchange {

class TALBForm : public QDialog {
    Q_OBJECT
public:
    explicit TALBForm(records::DataModule& dm, QWidget* parent = nullptr);
    ~TALBForm() override;

    void cxButton1Click(); // folder choice
    void cxButton2Click(); // step 1 to 2
    void cxButton3Click(); // the import run
    void cxButton4Click(); // close
    void FormActivate();   // page 1

    CadastreImport& import() { return import_; }
    ImportMode mode() const;

    QTabWidget* cxPageControl1 = nullptr;
    QWidget* cxTabSheet1 = nullptr;
    QWidget* cxTabSheet2 = nullptr;
    QWidget* cxTabSheet3 = nullptr;
    QPushButton* cxButton1 = nullptr;
    QPushButton* cxButton2 = nullptr;
    QPushButton* cxButton3 = nullptr;
    QPushButton* cxButton4 = nullptr;
    QButtonGroup* cxRadioGroup1 = nullptr;
    ui::DBNavigator* navRaw = nullptr;
    ui::DBNavigator* navOwners = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

public:
    void done(int r) override;

private:
    QWidget* buildFolderPage();
    QWidget* buildOwnerPage();
    QWidget* buildEndPage();
    void openCadastreViews();
    void closeCadastreViews();

    records::DataModule& dm_;
    CadastreImport import_;
    std::unique_ptr<db::Table> raw_;    // Eigentuemer: the owner lines as the cadastre has them
    std::unique_ptr<db::Table> owners_; // the cadastre's Besitzer
    db::DataSource* rawSource_ = nullptr;
    db::DataSource* ownerSource_ = nullptr;
    QList<QWidget*> ownerEditors_;
};

} // namespace exchange
