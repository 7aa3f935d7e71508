/*
 * Builds the bulk-change dialog: a grid bound to BulkChange's own parcel list and buttons that
 * forward to its mark, cooperative, owner and delete commands. Showing the dialog opens the list,
 * sorts it by owner unless a sort is already set, and enables the owner button only when the
 * picker can be opened. The owner command runs the picker and reads its choice from the shared
 * globals TakeOverFlag and SelectedOwnerId. done() closes the list on every way out, and closing
 * the list also refreshes the data module's parcel and owner datasets.
 */
#include "records/aendern.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/buttons.h"
#include "ui/datagrid.h"
#include "ui/placement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace records {

namespace {

// The picker's window name. The same string goes to canOpen_ and open_, so the availability check
// and the opening refer to one window.
const QString kPicker = QStringLiteral("GenosseSuchForm");

using ui::button;

} // namespace

TAenderungForm::TAenderungForm(DataModule& dm, std::function<bool(const QString&)> canOpen,
                               std::function<void(const QString&)> open, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
    , dm_(dm)
    , change_(dm)
    , canOpen_(std::move(canOpen))
    , open_(std::move(open))
{
    setObjectName(QStringLiteral("AenderungForm"));
    setWindowTitle(QStringLiteral("Hegemark - Massenänderung"));
    setModal(true);
    buildWindow();
    ui::keepPlacement(this, iniFilePath(), QStringLiteral("AenderungForm"));
}

void TAenderungForm::buildWindow()
{
    auto* text = new QLabel(QStringLiteral("In dieser Ansicht können sie mehrere Flurstücke gleichzeitig bearbeiten. So "
                                           "können sie die markierten \nFlurstücke eine Jagdgenossenschaft zuordnen, "
                                           "einem Eigentümer zuordnen oder auch löschen !"),
                            this);
    LMDSpeedButton1 = button(this, "LMDSpeedButton1", QStringLiteral("Alles markieren"),
                             QStringLiteral("Markiert alle Datensätze ( Filter werden berücksichtigt )"));
    LMDSpeedButton2 = button(this, "LMDSpeedButton2", QStringLiteral("Alle Markierungen aufheben"),
                             QStringLiteral("Hebt alle Markierungen wieder auf"));
    LMDSpeedButton8 = button(this, "LMDSpeedButton8", QStringLiteral("Jagdgenossenschaft ändern"),
                             QStringLiteral("Ändert die Zuordnung der markierten Flurstücke zu einer Jagdgenossenschaft"));
    LMDSpeedButton5 = button(this, "LMDSpeedButton5", QStringLiteral("Eigentümer ändern"),
                             QStringLiteral("Ändert die Eigentümerzuordnung der markierten Flurstücke"));
    LMDSpeedButton3 = button(this, "LMDSpeedButton3", QStringLiteral("Flurstück(e) löschen"),
                             QStringLiteral("Löscht die markierten Flurstücke"));
    LMDSpeedButton7 = button(this, "LMDSpeedButton7", QStringLiteral("Schliessen"), QString());
    connect(LMDSpeedButton1, &QPushButton::clicked, this, &TAenderungForm::LMDSpeedButton1Click);
    connect(LMDSpeedButton2, &QPushButton::clicked, this, &TAenderungForm::LMDSpeedButton2Click);
    connect(LMDSpeedButton8, &QPushButton::clicked, this, &TAenderungForm::LMDSpeedButton8Click);
    connect(LMDSpeedButton5, &QPushButton::clicked, this, &TAenderungForm::LMDSpeedButton5Click);
    connect(LMDSpeedButton3, &QPushButton::clicked, this, &TAenderungForm::LMDSpeedButton3Click);
    connect(LMDSpeedButton7, &QPushButton::clicked, this, &TAenderungForm::LMDSpeedButton7Click);

    cxGrid1 = new ui::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    // change_ is built in the initializer list, so its data source already exists when the grid
    // binds to it.
    cxGrid1->setDataSource(change_.source());
    // Only the mark is edited here: a changed key would cut the parcel off its owner links.
    cxGrid1->addColumn(ui::GridColumn(QStringLiteral("Markieren"), QStringLiteral("Markieren")));
    // Adds each column read-only. Each lookup shows a field from another table in place of the
    // stored key; for example, IDJagd is shown as the Name of the matching Jagd row.
    auto ro = [&](const ui::GridColumn& c) { cxGrid1->addColumn(c.asReadOnly()); };
    ro(ui::GridColumn(QStringLiteral("IDFlur")));
    ro(ui::GridColumn(QStringLiteral("IDJagd"), QStringLiteral("Jagdgenossenschaft"))
           .withLookup({QStringLiteral("Jagd"), QStringLiteral("IDJagd"), QStringLiteral("Name")}));
    ro(ui::GridColumn(QStringLiteral("IDBesitzer"), QStringLiteral("Eigentümer"))
           .withLookup({QStringLiteral("Besitzer"), QStringLiteral("IDBesitzer"), QStringLiteral("NameLang")}));
    for (const char* f : {"Gemarkung", "FlurGroesse", "FlurNr", "Flurstueck", "Jagdbar", "Pachtberechtigt"})
        ro(ui::GridColumn(QString::fromLatin1(f)));
    ro(ui::GridColumn(QStringLiteral("Nutzart"), QStringLiteral("Nutzart"))
           .withLookup({QStringLiteral("Nutzart"), QStringLiteral("ArtNr"), QStringLiteral("Nutzungsart")}));
    ro(ui::GridColumn(QStringLiteral("KatasterNr")));
    // The grid is editable, but only Markieren is not read-only, so the mark is the only value a
    // user can change. The column filter narrows the list, and that filter also scopes every
    // BulkChange command.
    cxGrid1->setEditable(true);
    cxGrid1->setColumnFilterEnabled(true);

    auto* actions = new QHBoxLayout;
    actions->addWidget(new QLabel(QStringLiteral("Aktionen:"), this));
    for (QPushButton* b : {LMDSpeedButton1, LMDSpeedButton2, LMDSpeedButton8, LMDSpeedButton5, LMDSpeedButton3})
        actions->addWidget(b);
    actions->addStretch();
    actions->addWidget(LMDSpeedButton7);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(text);
    lay->addLayout(actions);
    lay->addWidget(cxGrid1, 1);
    resize(1100, 680);
}

void TAenderungForm::showEvent(QShowEvent* e)
{
    // open() does nothing when the list is already active, so showing the dialog again does not
    // reopen it.
    change_.open();
    // The owner sort applies only when no sort is set, so a sort the user chose survives later
    // shows.
    if (cxGrid1->sorting().isEmpty())
        cxGrid1->sortBy(QStringLiteral("IDBesitzer"));
    // Checked on every show because the picker's availability can change. The empty test comes
    // first because calling an empty std::function throws.
    LMDSpeedButton5->setEnabled(canOpen_ && canOpen_(kPicker));
    QDialog::showEvent(e);
}

void TAenderungForm::LMDSpeedButton1Click() { change_.markAll(true); }

void TAenderungForm::LMDSpeedButton2Click() { change_.markAll(false); }

void TAenderungForm::LMDSpeedButton8Click() { change_.changeCooperative(); }

void TAenderungForm::LMDSpeedButton5Click()
{
    // The handler is public and can be called without the button, so the availability check is
    // repeated here.
    if (!canOpen_ || !canOpen_(kPicker))
        return;
    Globals& g = globals();
    // Clearing the flag first means a "J" left from an earlier pick cannot apply an owner when the
    // picker is cancelled.
    g.TakeOverFlag.clear();
    open_(kPicker);
    // open_ returns after the modal picker has closed, so the flag is final at this point. Any
    // value other than "J" counts as no choice.
    if (g.TakeOverFlag == QLatin1String("J"))
        change_.changeOwner(g.SelectedOwnerId);
}

void TAenderungForm::LMDSpeedButton3Click() { change_.deleteMarked(); }

// close() leads through QDialog's close handling to reject and then done, so the list is closed
// just as with Escape.
void TAenderungForm::LMDSpeedButton7Click() { close(); }

void TAenderungForm::done(int r)
{
    // done() is the common end of accept, reject, Escape and the close box. It closes the list,
    // which ends any pending edit and refreshes the main datasets.
    change_.close();
    QDialog::done(r);
}

} // namespace records
