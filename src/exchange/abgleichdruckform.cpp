/*
 * Modal print dialog for the reconciliation with three radio groups: the data scope, the sort
 * order and the report layout. On print, the checked ids are passed to ReconciliationPrint::print.
 * Every close path goes through done, which drops the print selection. Without setPrinting, the
 * print button does nothing.
 */
#include "exchange/abgleichdruckform.h"

#include "exchange/reconciliationprint.h"
#include "report/report.h"
#include "ui/errorhandler.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace exchange {

namespace {

// A radio group of CAPTIONS in COLUMNS columns (filled row by row), the first item chosen.
QGroupBox* radioGroup(const QString& title, const QStringList& captions, int columns, QButtonGroup** group,
                      QWidget* parent)
{
    // The ids equal the caption indexes, so checkedId is the position in the caption list. Needs
    // at least one caption, because button 0 is checked.
    auto* box = new QGroupBox(title, parent);
    auto* g = new QButtonGroup(box);
    auto* lay = new QGridLayout(box);
    for (int i = 0; i < captions.size(); ++i) {
        auto* r = new QRadioButton(captions[i], box);
        g->addButton(r, i);
        // Example with 3 columns: item 4 goes to row 1, column 1.
        lay->addWidget(r, i / columns, i % columns);
    }
    g->button(0)->setChecked(true);
    *group = g;
    return box;
}

} // namespace

TAbgleichDruckForm::TAbgleichDruckForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AbgleichDruckForm"));
    setWindowTitle(QStringLiteral("Hegemark - Datenabgleich"));
    // The window title and heading stay fixed. Only the radio captions come from the print lists.
    setModal(true);

    auto* title = new QLabel(QStringLiteral("ALB Datenabgleich mit Flurblick"), this);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setBold(true);
    title->setFont(f);

    auto* items = radioGroup(QStringLiteral("Datenumfang STATUS"), printItemCaptions(), 3, &LMDRadioGroup1, this);
    auto* sort = radioGroup(QStringLiteral("Sortierung"), printSortCaptions(), 2, &LMDRadioGroup2, this);
    auto* layout = radioGroup(QStringLiteral("Bericht"), printLayoutCaptions(), 2, &LMDRadioGroup3, this);

    // The object names match the member names of the buttons.
    LMDSpeedButton2 = new QPushButton(QStringLiteral("Drucken"), this);
    LMDSpeedButton2->setObjectName(QStringLiteral("LMDSpeedButton2"));
    LMDSpeedButton1 = new QPushButton(QStringLiteral("Schliessen"), this);
    LMDSpeedButton1->setObjectName(QStringLiteral("LMDSpeedButton1"));
    // Without auto-default, Enter in the dialog presses neither print nor close.
    for (QPushButton* b : {LMDSpeedButton1, LMDSpeedButton2})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // Print stands left of close, both pushed to the right by the stretch.
    buttons->addWidget(LMDSpeedButton2);
    buttons->addWidget(LMDSpeedButton1);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(title);
    lay->addWidget(items);
    lay->addWidget(sort);
    lay->addWidget(layout);
    lay->addLayout(buttons);

    connect(LMDSpeedButton2, &QPushButton::clicked, this, &TAbgleichDruckForm::LMDSpeedButton2Click);
    connect(LMDSpeedButton1, &QPushButton::clicked, this, &TAbgleichDruckForm::LMDSpeedButton1Click);
}

void TAbgleichDruckForm::LMDSpeedButton2Click()
{
    // Without print objects the click does nothing.
    if (!print_)
        return;
    try {
        // Makes this dialog the parent for the report's own windows. Any error is shown to the
        // user and the dialog stays open.
        print_->report().setParentWidget(this);
        // Each group always has one checked button, so no id here is -1.
        print_->print(LMDRadioGroup1->checkedId(), LMDRadioGroup2->checkedId(), LMDRadioGroup3->checkedId());
    } catch (...) {
        ui::showException(std::current_exception());
    }
}

void TAbgleichDruckForm::LMDSpeedButton1Click()
{
    // On a visible dialog, close() ends in reject and so in done, which drops the selection.
    close();
}

void TAbgleichDruckForm::FormClose()
{
    // Runs on every close, so the next print starts without the previous selection.
    if (print_)
        print_->dropSelection();
}

void TAbgleichDruckForm::done(int r)
{
    // The selection is dropped before QDialog ends the dialog, whether by accept, reject or close.
    FormClose();
    QDialog::done(r);
}

} // namespace exchange
