// One owner of the assembly (see versameinzel.h).
#include "assembly/versameinzel.h"

#include "assembly/assembly.h"
#include "assembly/prints.h"
#include "records/globals.h"
#include "ui/datagrid.h"
#include "ui/dbeditors.h"
#include "ui/placement.h"
#include "ui/windows.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace assembly {

// The dialog is built from three groups: the owner's fields bound to BesitzerBrief_ds, the proxy
// fields bound to VERSAMMLUNG_DS, and a read-only parcel grid on Rech_ds. The vote items are the
// same kJa, kNein and kEnthalten used by the main grid's pick list.
TAnwesendForm::TAnwesendForm(Assembly& a, Prints& prints, QWidget* parent)
    : QDialog(parent), a_(a), prints_(prints)
{
    setObjectName(QStringLiteral("AnwesendForm"));
    setWindowTitle(QStringLiteral("Hegemark - Genossenschaftsversammlung"));
    setWindowFlags(ui::kSystemMenuWindow);
    setModal(true);

    auto* owner = new QGroupBox(QStringLiteral("Eigentümer"), this);
    cxDBCheckBox1 = new ui::DBCheckBox(QStringLiteral("Ja"), owner);
    cxDBCheckBox1->setObjectName(QStringLiteral("cxDBCheckBox1"));
    cxDBLabel1 = new ui::DBText(owner);
    cxDBLabel1->setObjectName(QStringLiteral("cxDBLabel1"));
    cxDBComboBox2 = new ui::DBComboBox(owner);
    cxDBComboBox2->setObjectName(QStringLiteral("cxDBComboBox2"));
    cxDBComboBox2->setItems({kJa, kNein, kEnthalten});
    auto* fo = new QFormLayout(owner);
    fo->addRow(QStringLiteral("Anwesend"), cxDBCheckBox1);
    fo->addRow(QStringLiteral("Name"), cxDBLabel1);
    fo->addRow(QStringLiteral("Stimme"), cxDBComboBox2);
    ui::bindFields(a.BesitzerBrief_ds, {{cxDBCheckBox1, "Anwesend"}, {cxDBLabel1, "NameLang"}, {cxDBComboBox2, "Stimme"}});

    auto* proxy = new QGroupBox(QStringLiteral("Vertreter/in"), this);
    cxDBTextEdit1 = new ui::DBEdit(proxy);
    cxDBTextEdit1->setObjectName(QStringLiteral("cxDBTextEdit1"));
    cxDBComboBox1 = new ui::DBComboBox(proxy);
    cxDBComboBox1->setObjectName(QStringLiteral("cxDBComboBox1"));
    cxDBComboBox1->setItems({QStringLiteral("liegt vor"), QStringLiteral("persönlich bekannt")});
    auto* fp = new QFormLayout(proxy);
    fp->addRow(QStringLiteral("Vertreter/in"), cxDBTextEdit1);
    fp->addRow(QStringLiteral("Vollmacht"), cxDBComboBox1);
    ui::bindFields(a.VERSAMMLUNG_DS, {{cxDBTextEdit1, "Vertreter"}, {cxDBComboBox1, "Vollmacht"}});

    auto* parcels = new QGroupBox(QStringLiteral("Flurstücke"), this);
    cxTextEdit1 = new QLineEdit(parcels);
    cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    cxTextEdit1->setReadOnly(true);
    cxTextEdit2 = new QLineEdit(parcels);
    cxTextEdit2->setObjectName(QStringLiteral("cxTextEdit2"));
    cxTextEdit2->setReadOnly(true);
    cxGrid1 = new ui::DataGrid(parcels);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    // Every parcel column is read-only. The footers count the Gemarkung rows and sum FlurGroesse.
    for (const char* f : {"Gemarkung", "FlurGroesse", "PreisGesamt", "FlurNr", "Flurstueck", "IDJagd", "Jagdbar",
                          "Pachtberechtigt", "KatasterNr", "PachtZahlung"})
        cxGrid1->addColumn(ui::GridColumn(QLatin1String(f)).asReadOnly());
    cxGrid1->addFooterCount(QStringLiteral("Gemarkung"));
    cxGrid1->addFooterSum(QStringLiteral("FlurGroesse"));
    cxGrid1->setDataSource(a.Rech_ds);
    auto* numbers = new QHBoxLayout;
    numbers->addWidget(new QLabel(QStringLiteral("Anzahl"), parcels));
    numbers->addWidget(cxTextEdit1);
    numbers->addWidget(new QLabel(QStringLiteral("Gesamtfläche"), parcels));
    numbers->addWidget(cxTextEdit2);
    numbers->addStretch();
    auto* pl = new QVBoxLayout(parcels);
    pl->addLayout(numbers);
    pl->addWidget(cxGrid1, 1);

    LMDSpeedButton4 = new QPushButton(QStringLiteral("Drucken"), this);
    LMDSpeedButton4->setObjectName(QStringLiteral("LMDSpeedButton4"));
    // With autoDefault off, Enter in a bound field neither prints nor closes the dialog.
    LMDSpeedButton4->setAutoDefault(false);
    LMDSpeedButton7 = new QPushButton(QStringLiteral("Schliessen"), this);
    LMDSpeedButton7->setObjectName(QStringLiteral("LMDSpeedButton7"));
    LMDSpeedButton7->setAutoDefault(false);
    auto* top = new QHBoxLayout;
    top->addWidget(owner, 1);
    top->addWidget(proxy, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(LMDSpeedButton4);
    buttons->addWidget(LMDSpeedButton7);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addWidget(parcels, 1);
    lay->addLayout(buttons);
    resize(760, 520);

    connect(LMDSpeedButton4, &QPushButton::clicked, this, &TAnwesendForm::LMDSpeedButton4Click);
    connect(LMDSpeedButton7, &QPushButton::clicked, this, &TAnwesendForm::LMDSpeedButton7Click);
    // The window's position is kept in the ini file under the key "AnwesendForm".
    ui::keepPlacement(this, records::iniFilePath(), QStringLiteral("AnwesendForm"));
}

// The figures are filled in before the base show, so the dialog never appears with the previous
// owner's numbers.
void TAnwesendForm::showEvent(QShowEvent* e)
{
    FormActivate();
    QDialog::showEvent(e);
}

void TAnwesendForm::FormActivate()
{
    // showOwner loads the current owner's parcels into Rech_ds and returns their count and area.
    const Assembly::OwnerParcels p = a_.showOwner();
    // General number texts: no thousands mark, the German decimal comma.
    cxTextEdit1->setText(QString::number(p.count));
    // Precision 15 with 'g' prints the area without trailing zeros or exponent for any realistic
    // area, and the point becomes a comma. For example, 1234.5 becomes "1234,5" and 0.1 becomes
    // "0,1".
    cxTextEdit2->setText(QString::number(p.area, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(',')));
    // The grid is refreshed because showOwner has just reloaded Rech_ds.
    cxGrid1->refresh();
}

void TAnwesendForm::FormClose()
{
    a_.closeOwner();
}

// done is reached by accept, reject and Escape alike, so closeOwner runs on every way out of the
// dialog.
void TAnwesendForm::done(int r)
{
    FormClose();
    QDialog::done(r);
}

// The pending proxy entry in versammlung is ended before printing. Because showOwner already
// opened Rech_tt, the Ansicht print leaves it open afterwards.
void TAnwesendForm::LMDSpeedButton4Click()
{
    a_.VERSAMMLUNG_tt->checkBrowseMode();
    prints_.print(Print::Ansicht);
}

void TAnwesendForm::LMDSpeedButton7Click()
{
    accept();
}

} // namespace assembly
