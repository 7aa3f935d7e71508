// The choice of cooperatives (see jagdauswahl.h).
#include "assembly/jagdauswahl.h"

#include "assembly/assembly.h"
#include "records/globals.h"
#include "ui/datagrid.h"
#include "ui/windows.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace assembly {

namespace {

// Builds one of the two name lists: a single Name column, 260 wide, bound to SOURCE, with the
// filter, column menu, footer and header hidden. The same function makes both lists, so they look
// and behave alike.
ui::DataGrid* nameList(db::DataSource* source, const char* name, QWidget* parent)
{
    auto* g = new ui::DataGrid(parent);
    g->setObjectName(QLatin1String(name));
    g->setColumnFilterEnabled(false);
    g->setColumnMenuEnabled(false);
    g->setFooterVisible(false);
    g->setGroupByBoxVisible(false); // a plain list of names: nothing to group
    g->addColumn(ui::GridColumn(QStringLiteral("Name"), QStringLiteral("Name"), true, 260));
    g->setDataSource(source);
    g->view()->header()->setVisible(false);
    return g;
}

} // namespace

// The left list shows Jagd_ds, the cooperatives still to choose, and the right list shows
// DTAJagd_ds, the chosen ones. The arrow button and a double click on the left list both move the
// current cooperative across. The three buttons below reset, cancel or take over the choice.
TJagdAuswahlForm::TJagdAuswahlForm(Assembly& a, QWidget* parent) : QDialog(parent), a_(a)
{
    setObjectName(QStringLiteral("JagdAuswahlForm"));
    setWindowTitle(QStringLiteral("Hegemark"));
    setWindowFlags(ui::kSystemMenuWindow);
    setModal(true);

    auto* box = new QGroupBox(QStringLiteral("Auswahl Jaggenossenschaft / Jagdbezirk / Jagdrevier"), this);
    fcDBTreeView1 = nameList(a.Jagd_ds, "fcDBTreeView1", box);
    fcDBTreeView2 = nameList(a.DTAJagd_ds, "fcDBTreeView2", box);
    cxButton3 = new QToolButton(box);
    cxButton3->setObjectName(QStringLiteral("cxButton3"));
    cxButton3->setArrowType(Qt::RightArrow);
    cxButton3->setMinimumSize(36, 36);
    auto* g = new QGridLayout(box);
    g->addWidget(new QLabel(QStringLiteral("Auswahl"), box), 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Versammlung für"), box), 0, 2);
    g->addWidget(fcDBTreeView1, 1, 0);
    g->addWidget(cxButton3, 1, 1, Qt::AlignCenter);
    g->addWidget(fcDBTreeView2, 1, 2);

    LMDSpeedButton6 = new QPushButton(QStringLiteral("Auswahl zurücksetzen"), this);
    LMDSpeedButton6->setObjectName(QStringLiteral("LMDSpeedButton6"));
    LMDSpeedButton6->setAutoDefault(false);
    LMDSpeedButton1 = new QPushButton(QStringLiteral("Abbruch"), this);
    LMDSpeedButton1->setObjectName(QStringLiteral("LMDSpeedButton1"));
    LMDSpeedButton1->setAutoDefault(false);
    LMDSpeedButton1->setToolTip(QStringLiteral("Abbruch der Auswahl"));
    LMDSpeedButton2 = new QPushButton(QStringLiteral("Übernehmen"), this);
    LMDSpeedButton2->setObjectName(QStringLiteral("LMDSpeedButton2"));
    LMDSpeedButton2->setAutoDefault(false);
    LMDSpeedButton2->setToolTip(QStringLiteral("Übernehmen Sie ihre Auswahl"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LMDSpeedButton6);
    buttons->addStretch();
    buttons->addWidget(LMDSpeedButton1);
    buttons->addWidget(LMDSpeedButton2);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(box, 1);
    lay->addLayout(buttons);
    resize(640, 420);

    connect(cxButton3, &QToolButton::clicked, this, &TJagdAuswahlForm::cxButton3Click);
    connect(fcDBTreeView1, &ui::DataGrid::rowDoubleClicked, this, &TJagdAuswahlForm::cxButton3Click);
    connect(LMDSpeedButton6, &QPushButton::clicked, this, &TJagdAuswahlForm::LMDSpeedButton6Click);
    connect(LMDSpeedButton1, &QPushButton::clicked, this, &TJagdAuswahlForm::LMDSpeedButton1Click);
    connect(LMDSpeedButton2, &QPushButton::clicked, this, &TJagdAuswahlForm::LMDSpeedButton2Click);
    // The arrow follows the content of the left list, so it turns off as soon as the last
    // cooperative has been moved.
    connect(a.Jagd_ds, &db::DataSource::contentChanged, this, &TJagdAuswahlForm::updateArrow);
    connect(a.Jagd_ds, &db::DataSource::dataChanged, this, &TJagdAuswahlForm::updateArrow);
}

void TJagdAuswahlForm::showEvent(QShowEvent* e)
{
    // Only when shown: the window becomes active again after its own message boxes too,
    // and those must not undo the choice.
    FormActivate();
    QDialog::showEvent(e);
}

// Marks the selection as cancelled ("J") before anything else happens, then returns every
// cooperative to not chosen. Both grids are refreshed afterwards so they show the emptied choice.
void TJagdAuswahlForm::FormActivate()
{
    records::globals().AssemblySelectionCancelled = QStringLiteral("J");
    a_.resetSelection();
    fcDBTreeView1->refresh();
    fcDBTreeView2->refresh();
    updateArrow();
}

// The arrow is enabled only while Jagd_tt is open and holds at least one row. On an empty list
// takeCooperative would return false anyway.
void TJagdAuswahlForm::updateArrow()
{
    db::Table& j = *a_.Jagd_tt;
    cxButton3->setEnabled(j.isActive() && !j.isEmpty());
}

// Moves the current row of the left list into the chosen list. Both grids are refreshed because
// the row leaves one dataset and appears in the other.
void TJagdAuswahlForm::cxButton3Click()
{
    a_.takeCooperative();
    fcDBTreeView1->refresh();
    fcDBTreeView2->refresh();
    updateArrow();
}

// Resetting does exactly what showing the window does.
void TJagdAuswahlForm::LMDSpeedButton6Click()
{
    FormActivate();
}

// Sets the cancel flag to "J" again before rejecting, so the flag is "J" even if it changed since
// activation.
void TJagdAuswahlForm::LMDSpeedButton1Click()
{
    records::globals().AssemblySelectionCancelled = QStringLiteral("J");
    reject();
}

// The dialog stays open when Uebernehmen returns false (nothing chosen, or the user answered
// "Nein"), so the user can choose again. A db::Error from Uebernehmen is not caught here.
void TJagdAuswahlForm::LMDSpeedButton2Click()
{
    if (a_.Uebernehmen())
        accept();
}

} // namespace assembly
