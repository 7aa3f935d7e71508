#pragma once
// The help-text window: one of the help texts of the settings record, read-only, with an
// editor window behind "Bearbeiten". Shown modelessly.
#include <QDialog>
#include <functional>

class QPushButton;
class QTextEdit;

namespace ui {
class DBRichEdit;
}

namespace records {

class DataModule;

class THilfeForm : public QDialog {
    Q_OBJECT
public:
    explicit THilfeForm(DataModule& dm, QWidget* parent = nullptr);

    // Shows the help text MEMO ("Flur", "Besitzer", "Jagd", "Buchung") modelessly.
    void showMemo(const QString& memo);
    QString memo() const { return memo_; }

    // "Bearbeiten": the editor window on the text; OK stores it, Abbrechen keeps the old one.
    void LMDSpeedButton2Click();
    void LMDSpeedButton1Click();  // "Schliessen"

    // The editor window, for tests: runs EDIT on its text box and returns whether OK was
    // chosen. Set by tests; empty: the user edits.
    std::function<bool(QTextEdit&)> editHook;

    ui::DBRichEdit* wwDBRichEdit1 = nullptr;
    QPushButton* LMDSpeedButton1 = nullptr;
    QPushButton* LMDSpeedButton2 = nullptr;

private:
    DataModule& dm_;
    QString memo_;
};

} // namespace records
