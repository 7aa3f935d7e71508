/*
 * Builds the viewer's three modal dialogs in code and reads their answers back. Each constructor
 * lays out its widgets, gives the widgets that callers look up an object name, adds an OK/Cancel
 * box from okCancel, and only then calls fixedDialog, which needs the layout to exist. The
 * print-option dialog enables its width and height controls only for the radio buttons that use
 * them, and turns the checked button into a PrintChoice. The scan dialog fills three combo boxes
 * from the scanner's choices, shows them through scanChoiceText, and returns the device's own
 * values rather than the shown text.
 */
#include "viewer/viewerdialogs.h"

#include "imaging/scanner.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace viewer {

namespace {

// Adds OK and Cancel to a button box owned by D and hands both buttons back through the
// out-pointers, so each dialog can keep them or rename them. OK is made the default button, so
// Enter accepts the dialog.
QDialogButtonBox* okCancel(QDialog* d, QPushButton** ok, QPushButton** cancel)
{
    auto* box = new QDialogButtonBox(d);
    *ok = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    *cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    (*ok)->setDefault(true);
    // The roles set above decide the routing: AcceptRole buttons emit accepted and RejectRole
    // buttons emit rejected, so exec() returns Accepted or Rejected.
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}

// D's layout must already be installed, since layout() is dereferenced. SetFixedSize pins the
// dialog to its layout's size hint, so the user cannot resize it.
void fixedDialog(QDialog* d)
{
    d->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    d->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace

TResizeForm::TResizeForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ResizeForm"));
    setWindowTitle(QStringLiteral("Resize"));
    auto* form = new QFormLayout(this);
    WidthFld = new QLineEdit(QStringLiteral("100"), this);
    HeightFld = new QLineEdit(QStringLiteral("100"), this);
    WidthFld->setObjectName(QStringLiteral("WidthFld"));
    HeightFld->setObjectName(QStringLiteral("HeightFld"));
    // The ampersands make B and H mnemonics, and setBuddy sends the focus for each mnemonic to its
    // field.
    auto* wl = new QLabel(QStringLiteral("&Breite"), this);
    auto* hl = new QLabel(QStringLiteral("&Höhe"), this);
    wl->setBuddy(WidthFld);
    hl->setBuddy(HeightFld);
    form->addRow(wl, WidthFld);
    form->addRow(hl, HeightFld);
    // okCancel fills OkBtn and CancelBtn, and the form must be this dialog's layout before
    // fixedDialog reads it.
    form->addRow(okCancel(this, &OkBtn, &CancelBtn));
    fixedDialog(this);
}

TPrintOptionForm::TPrintOptionForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PrintOptionForm"));
    setWindowTitle(QStringLiteral("Print Options"));
    auto* v = new QVBoxLayout(this);
    // Every button is connected to updateFields, so any change of the checked button updates which
    // rows are enabled. The buttons share one parent, so Qt's auto-exclusivity lets only one be
    // checked.
    auto radio = [&](const char* name, const char* text) {
        auto* r = new QRadioButton(QString::fromUtf8(text), this);
        r->setObjectName(QLatin1String(name));
        v->addWidget(r);
        connect(r, &QRadioButton::toggled, this, &TPrintOptionForm::updateFields);
        return r;
    };
    FullPageRB = radio("FullPageRB", "Full &Page (respect aspect ratio)");
    OriginalSizeRB = radio("OriginalSizeRB", "&Original Size (based on graphic resolution)");
    StetchToPageRB = radio("StetchToPageRB", "&Stretch to page (ignore aspect ratio)");
    SpecificWidthRB = radio("SpecificWidthRB", "Specific &Width (respect aspect ratio)");
    SpecificHeightRB = radio("SpecificHeightRB", "Specific &Height (respect aspect ratio)");
    SpecificWidthAndHeightRB = radio("SpecificWidthAndHeightRB", "Specific Width &and Height (ignore aspect ratio)");
    // Checking the button fires toggled before the width and height controls exist, which is why
    // updateFields skips null pointers.
    FullPageRB->setChecked(true);

    auto* grid = new QGridLayout;
    // Each row pairs a text field with a narrow spin box whose own editor is hidden, so only its
    // arrows show. The spin box runs from 1 to 24 without wrapping and starts at VALUE.
    auto field = [&](QLabel*& lbl, QLineEdit*& fld, QSpinBox*& ud, const char* label, int value, int row) {
        lbl = new QLabel(QString::fromUtf8(label), this);
        fld = new QLineEdit(QString::number(value), this);
        ud = new QSpinBox(this);
        ud->setRange(1, 24);
        ud->setValue(value);
        ud->setWrapping(false);
        ud->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        ud->setFixedWidth(18);
        if (auto* e = ud->findChild<QLineEdit*>())
            e->setVisible(false);
        // The up-down steps the field; typed text is left as it is.
        connect(ud, &QSpinBox::valueChanged, fld, [fld](int n) { fld->setText(QString::number(n)); });
        grid->addWidget(lbl, row, 0);
        grid->addWidget(fld, row, 1);
        grid->addWidget(ud, row, 2);
    };
    // The starting values of 5 and 3 are the same as PrintChoice's defaults.
    field(WidthLbl, WidthFld, WidthUpDown, "Width (inches)", 5, 0);
    field(HeightLbl, HeightFld, HeightUpDown, "Height (inches)", 3, 1);
    WidthFld->setObjectName(QStringLiteral("WidthFld"));
    HeightFld->setObjectName(QStringLiteral("HeightFld"));
    v->addLayout(grid);
    v->addWidget(okCancel(this, &OkBtn, &CancelBtn));
    fixedDialog(this);
    // Run once more now that all controls exist, so they start disabled while full page is
    // checked.
    updateFields();
}

void TPrintOptionForm::updateFields()
{
    // SpecificWidthAndHeight enables both rows. SpecificHeight, for example, enables only the
    // height label, field and arrows.
    const bool w = SpecificWidthRB->isChecked() || SpecificWidthAndHeightRB->isChecked();
    const bool h = SpecificHeightRB->isChecked() || SpecificWidthAndHeightRB->isChecked();
    for (QWidget* x : {static_cast<QWidget*>(WidthLbl), static_cast<QWidget*>(WidthFld), static_cast<QWidget*>(WidthUpDown)})
        if (x)
            x->setEnabled(w);
    for (QWidget* x : {static_cast<QWidget*>(HeightLbl), static_cast<QWidget*>(HeightFld), static_cast<QWidget*>(HeightUpDown)})
        if (x)
            x->setEnabled(h);
}

PrintChoice TPrintOptionForm::choice() const
{
    using imaging::PrintSize;
    PrintChoice c;
    const std::pair<QRadioButton*, PrintSize> map[] = {
        {FullPageRB, PrintSize::FullPage},           {OriginalSizeRB, PrintSize::OriginalSize},
        {StetchToPageRB, PrintSize::StretchToPage},  {SpecificWidthRB, PrintSize::SpecificWidth},
        {SpecificHeightRB, PrintSize::SpecificHeight}, {SpecificWidthAndHeightRB, PrintSize::SpecificWidthAndHeight},
    };
    // FullPage is the fallback when no button is checked; otherwise the first checked button in
    // the table wins.
    c.size = PrintSize::FullPage;
    for (const auto& [rb, size] : map)
        if (rb->isChecked()) {
            c.size = size;
            break;
        }
    // The texts go out as typed and without parsing, even when their fields are disabled. FullPage
    // with the defaults still yields width "5" and height "3".
    c.width = WidthFld->text();
    c.height = HeightFld->text();
    return c;
}

QString scanChoiceText(const QString& deviceValue)
{
    // The well-known names of SANE's sources and modes (the standard option values).
    static const struct {
        const char* sane;
        const char* german;
    } known[] = {
        {"Flatbed", "Flachbett"},
        {"ADF", "Vorlageneinzug"},
        {"Automatic Document Feeder", "Vorlageneinzug"},
        {"ADF Front", "Vorlageneinzug Vorderseite"},
        {"ADF Back", "Vorlageneinzug Rückseite"},
        {"ADF Duplex", "Vorlageneinzug beidseitig"},
        {"Transparency Adapter", "Durchlichtaufsatz"},
        {"Transparency Unit", "Durchlichtaufsatz"},
        {"Color", "Farbe"},
        {"Colour", "Farbe"},
        {"Gray", "Graustufen"},
        {"Grey", "Graustufen"},
        {"Lineart", "Strichzeichnung"},
        {"Halftone", "Halbton"},
    };
    // The match ignores case, so "flatbed" or "COLOR" are found as well. Several device names
    // share one text, for example "ADF" and "Automatic Document Feeder".
    for (const auto& k : known)
        if (deviceValue.compare(QLatin1String(k.sane), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(k.german);
    // Any other value, resolutions included, comes back unchanged.
    return deviceValue;
}

TScanSettingsForm::TScanSettingsForm(imaging::Scanner& scanner, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ScanSettingsForm"));
    setWindowTitle(QStringLiteral("Scannen"));
    auto* form = new QFormLayout(this);
    // Each entry shows its German text and keeps the device's value as its data.
    auto box = [&](QComboBox*& b, const char* option, const char* label) {
        b = new QComboBox(this);
        const QString current = scanner.value(option);
        for (const QString& v : scanner.choices(option)) {
            b->addItem(scanChoiceText(v), v);
            if (v == current)
                b->setCurrentIndex(b->count() - 1);
        }
        b->setEnabled(b->count() > 0);
        form->addRow(QString::fromUtf8(label), b);
    };
    box(SourceBox, "source", "Vorlage");
    box(ModeBox, "mode", "Modus");
    box(ResolutionBox, "resolution", "Auflösung (dpi)");
    // The buttons are needed here only to rename Cancel, so they stay local instead of becoming
    // members.
    QPushButton *ok = nullptr, *cancel = nullptr;
    form->addRow(okCancel(this, &ok, &cancel));
    cancel->setText(QStringLiteral("Abbrechen"));
    fixedDialog(this);
}

imaging::ScanSettings TScanSettingsForm::settings() const
{
    // Each box gives its item data, the device's value, not the German text. An empty box yields
    // an empty string, and toInt yields 0 for a resolution that is not a number.
    return {SourceBox->currentData().toString(), ModeBox->currentData().toString(),
            ResolutionBox->currentData().toString().toInt()};
}

} // namespace viewer
