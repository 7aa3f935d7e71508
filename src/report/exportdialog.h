#pragma once
// The export wizard's window: format, columns, file and title row; Finish runs ExportWizard.
#include "report/exportwizard.h"

#include <QWizard>

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace report {

class ExportWizardDialog : public QWizard {
    Q_OBJECT
public:
    ExportWizardDialog(ExportWizard& wizard, QWidget* parent = nullptr);

    // The request as the pages stand.
    ExportRequest request() const;
    // Rows written by the last Finish, -1 before.
    int written() const { return written_; }

    // Shows the wizard modally on DATASET and runs the export at Finish.
    static int execOn(db::Dataset* dataset, db::DataSource* view, const ExportRequest* defaults = nullptr,
                      QWidget* parent = nullptr);

protected:
    bool validateCurrentPage() override;

private:
    void chooseFile();
    void formatChanged();

    ExportWizard& wizard_;
    QListWidget* formats_ = nullptr;
    QListWidget* columns_ = nullptr;
    QLineEdit* file_ = nullptr;
    QCheckBox* titleRow_ = nullptr;
    int written_ = -1;
};

} // namespace report
