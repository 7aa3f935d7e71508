#pragma once
// The viewer's small modal dialogs: resize, print options and the scanner's settings.
#include "imaging/print.h"
#include "viewer/viewerhost.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QPushButton;

namespace imaging {
class Scanner;
}

namespace viewer {

class TResizeForm : public QDialog {
    Q_OBJECT
public:
    explicit TResizeForm(QWidget* parent = nullptr);
    QLineEdit* WidthFld = nullptr;
    QLineEdit* HeightFld = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

class TPrintOptionForm : public QDialog {
    Q_OBJECT
public:
    explicit TPrintOptionForm(QWidget* parent = nullptr);
    // The checked button as a print size (none checked: full page) and the two fields.
    PrintChoice choice() const;
    // Enables the width and height controls by the checked button.
    void updateFields();

    QRadioButton* FullPageRB = nullptr;
    QRadioButton* OriginalSizeRB = nullptr;
    QRadioButton* StetchToPageRB = nullptr;
    QRadioButton* SpecificWidthRB = nullptr;
    QRadioButton* SpecificHeightRB = nullptr;
    QRadioButton* SpecificWidthAndHeightRB = nullptr;
    QLabel* WidthLbl = nullptr;
    QLineEdit* WidthFld = nullptr;
    QSpinBox* WidthUpDown = nullptr;
    QLabel* HeightLbl = nullptr;
    QLineEdit* HeightFld = nullptr;
    QSpinBox* HeightUpDown = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

// Source, mode and resolution of a scan, prefilled from the device.
// The German text of a scanner's source or mode as SANE names it ("Flatbed" -> "Flachbett");
// names it does not know stay as the device gives them.
QString scanChoiceText(const QString& deviceValue);

class TScanSettingsForm : public QDialog {
    Q_OBJECT
public:
    TScanSettingsForm(imaging::Scanner& scanner, QWidget* parent = nullptr);
    imaging::ScanSettings settings() const;
    QComboBox* SourceBox = nullptr;
    QComboBox* ModeBox = nullptr;
    QComboBox* ResolutionBox = nullptr;
};

} // namespace viewer
