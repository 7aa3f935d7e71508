#pragma once
// The search dialog: asks the values a report's SQL pipelines need before a print.
#include "report/report.h"

#include <QDialog>
#include <vector>

class QLineEdit;

namespace report {

class SearchDialog : public QDialog {
    Q_OBJECT
public:
    SearchDialog(const std::vector<SearchValue>& values, QWidget* parent = nullptr);
    // The values as typed, in the order given.
    std::vector<SearchValue> values() const;
    QLineEdit* editor(int i) const { return edits_[i]; }

public slots:
    // Closes only when every value can be read; otherwise says why and stays open.
    void accept() override;

private:
    std::vector<SearchValue> values_;
    std::vector<QLineEdit*> edits_;
};

} // namespace report
