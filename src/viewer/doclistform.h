#pragma once
// The documents list window: the rows of "doc" in a grid and the buttons that add, open and
// delete documents; the work is DocumentList's.
#include "viewer/documentlist.h"

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;

namespace records {
class DataModule;
}
namespace ui {
class DataGrid;
}

namespace viewer {

class TImageForm;

class TDOCForm : public QWidget {
    Q_OBJECT
public:
    explicit TDOCForm(records::DataModule& dm, QWidget* parent = nullptr);

    DocumentList& list() { return *list_; }
    QLabel* DLabel = nullptr;
    ui::DataGrid* cxGrid1DBTableView1 = nullptr;
    QPushButton* LMDSpeedButton1 = nullptr; // "Hinzufügen"
    QPushButton* LMDSpeedButton4 = nullptr; // "Löschen"
    QPushButton* LMDSpeedButton2 = nullptr; // "Bearbeiten"
    QPushButton* LMDSpeedButton3 = nullptr; // "Kartenmodus Anzeigen"

    // Enables the buttons that need a row.
    void updateButtons();

protected:
    void showEvent(QShowEvent*) override;
    void closeEvent(QCloseEvent*) override;

private:
    void run(const std::function<void()>& f);
    records::DataModule& dm_;
    std::unique_ptr<DocumentList> list_;
};

// Shows a fresh viewer modally (the kept one is freed first); true when the document it was
// asked to load could be loaded.
bool openImageForm(records::DataModule* dm);

} // namespace viewer
