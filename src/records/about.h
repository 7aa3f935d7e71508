#pragma once
// The about box of "Programm" / "Version": program name, version and data folder.
#include <QDialog>

class QLabel;

namespace records {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);

    static QString versionText() { return QStringLiteral("Version 2012.1"); }
    // Shows the data folder current at the time of showing.
    void refresh();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLabel* folder_;
};

} // namespace records
