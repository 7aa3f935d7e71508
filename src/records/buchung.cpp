/*
 * BookingCommands holds the window's actions apart from its widgets. New and delete go to
 * RecordOperations, and the master-data command runs the "StammForm" opener and then rereads the
 * categories. TBuchungForm builds a menu, buttons and data-aware editors bound to Buchung_ds, with
 * lookup lists drawn from the period, cooperative, budget-item, category and recipient sources.
 * Every command, and reject, first calls postPending. The command runs only when no edit is open
 * or the post succeeds; a refused post leaves the window and the typed values in place. Each menu
 * entry calls the same handler as its button.
 */
#include "records/buchung.h"

#include "ui/windows.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/recordops.h"
#include "ui/dbeditors.h"
#include "ui/dblookup.h"
#include "ui/errorhandler.h"
#include "ui/placement.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace records {

// ---------------------------------------------------------------- BookingCommands

BookingCommands::BookingCommands(DataModule& dm, RecordOperations& ops, std::function<bool(const QString&)> hasOpener,
                                 std::function<void(const QString&)> runOpener)
    : dm_(dm), ops_(ops), hasOpener_(std::move(hasOpener)), runOpener_(std::move(runOpener))
{
}

void BookingCommands::newBooking() { ops_.NeueBuchung(); }

void BookingCommands::deleteBooking() { ops_.BuchungLoeschen(); }

// An empty hasOpener_ counts as no. The opener is asked by name on each call, so a window
// registered later is found.
bool BookingCommands::canEditMasterData() const { return hasOpener_ && hasOpener_(QStringLiteral("StammForm")); }

void BookingCommands::masterData()
{
    // runOpener_ is tested as well because calling an empty std::function throws.
    if (!canEditMasterData() || !runOpener_)
        return;
    // Set before the opener runs, so the start page is already in place when StammForm opens.
    globals().MasterDataStartPage = QStringLiteral("Kategorie");
    runOpener_(QStringLiteral("StammForm"));
    db::Table& kat = *dm_.Kategorie_tt;
    // Only an active table is refreshed, so a closed one is not opened here. The refresh lets the
    // category lookup list new and changed categories.
    if (kat.isActive())
        kat.refresh();
}

// ---------------------------------------------------------------- TBuchungForm

TBuchungForm::TBuchungForm(DataModule& dm, RecordOperations& ops, std::function<bool(const QString&)> hasOpener,
                           std::function<void(const QString&)> runOpener, QWidget* parent)
    : QDialog(parent, ui::kChildWindow)
    , dm_(dm)
    , commands_(dm, ops, std::move(hasOpener), std::move(runOpener))
{
    setObjectName(QStringLiteral("BuchungForm"));
    setWindowTitle(QStringLiteral("Hegemark - Buchung"));

    auto* bar = new QMenuBar(this);
    QMenu* buchung = bar->addMenu(QStringLiteral("Buchung"));
    dxBarButton1 = buchung->addAction(QStringLiteral("Neue Buchung"));
    dxBarButton1->setObjectName(QStringLiteral("dxBarButton1"));
    dxBarButton2 = buchung->addAction(QStringLiteral("Buchung löschen"));
    dxBarButton2->setObjectName(QStringLiteral("dxBarButton2"));
    QMenu* stamm = bar->addMenu(QStringLiteral("Stammdaten"));
    dxBarButton6 = stamm->addAction(QStringLiteral("Haushaltsstellen - Kategorien - Perioden - Empfänger"));
    dxBarButton6->setObjectName(QStringLiteral("dxBarButton6"));

    // autoDefault is off, so pressing Enter in an editor does not trigger the dialog's default
    // push button, such as "Neu" or "Löschen".
    auto button = [this](const char* name, const QString& text, const QString& hint) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setAutoDefault(false);
        return b;
    };
    LMDSpeedButton4 = button("LMDSpeedButton4", QStringLiteral("Neu"), QStringLiteral("Neuanlage einer Buchung"));
    LMDSpeedButton5 = button("LMDSpeedButton5", QStringLiteral("Löschen"), QStringLiteral("Löschen einer Buchung"));
    LMDSpeedButton7 = button("LMDSpeedButton7", QStringLiteral("Schliessen"), QString());

    Buchungsdaten = new QGroupBox(QStringLiteral("Buchungsdaten"), this);
    Buchungsdaten->setObjectName(QStringLiteral("Buchungsdaten"));
    edBuchungsNr = new ui::DBEdit(Buchungsdaten);
    // The booking number is shown but cannot be typed into.
    edBuchungsNr->link().setReadOnly(true);
    luPeriode = new ui::DBLookupCombo(Buchungsdaten);
    luPeriode->setList(dm.periode_ds, QStringLiteral("Periode"), QStringLiteral("Periode"));
    luJagd = new ui::DBLookupCombo(Buchungsdaten);
    luJagd->setList(dm.JAGD_DS, QStringLiteral("IDJagd"), QStringLiteral("Name"));
    // Filled from the category when the booking is posted.
    luHHST = new ui::DBLookupCombo(Buchungsdaten);
    luHHST->setList(dm.HHST_DS, QStringLiteral("OberKategorieNr"), QStringLiteral("Bezeichnung"));
    // Read-only and disabled, so the only way this value changes is through the category.
    luHHST->link().setReadOnly(true);
    luHHST->setEnabled(false);
    luKategorie = new ui::DBLookupCombo(Buchungsdaten);
    // The display names three fields, separated by semicolons.
    luKategorie->setList(dm.Katergorie_ds, QStringLiteral("KategorieNr"),
                         QStringLiteral("Beschreibung;EinAusgabe;HHST"));
    // Posting on each change writes the chosen category at once, so the budget item follows
    // without a separate save.
    luKategorie->link().setPostOnChange(true);
    edBetrag = new ui::DBNumberEdit(Buchungsdaten);
    luEmpfaenger = new ui::DBLookupCombo(Buchungsdaten);
    luEmpfaenger->setList(dm.EMPF_ds, QStringLiteral("EmpfNr"), QStringLiteral("Empfaenger"));
    edZweck1 = new ui::DBEdit(Buchungsdaten);
    edZweck2 = new ui::DBEdit(Buchungsdaten);
    edDatum = new ui::DBDateEdit(Buchungsdaten);
    edMemo = new ui::DBMemo(Buchungsdaten);
    // Each pair ties an editor to a field of Buchung_ds.
    ui::bindFields(dm.Buchung_ds, {
        {edBuchungsNr, QStringLiteral("BuchungsNr")},
        {luPeriode, QStringLiteral("Periode")},
        {luJagd, QStringLiteral("JagdNr")},
        {luHHST, QStringLiteral("OberKatergorieNr")},
        {luKategorie, QStringLiteral("KategorieNr")},
        {edBetrag, QStringLiteral("Betrag")},
        {luEmpfaenger, QStringLiteral("Empfaenger")},
        {edZweck1, QStringLiteral("Verwendungszweck")},
        {edZweck2, QStringLiteral("Verwendungszweck2")},
        {edDatum, QStringLiteral("Datum")},
        {edMemo, QStringLiteral("Memo")},
    });
    // Object names are set in one loop after binding. Each name matches its member's name.
    const std::pair<const char*, QWidget*> names[] = {
        {"edBuchungsNr", edBuchungsNr}, {"luPeriode", luPeriode}, {"luJagd", luJagd},
        {"luHHST", luHHST}, {"luKategorie", luKategorie}, {"edBetrag", edBetrag},
        {"luEmpfaenger", luEmpfaenger}, {"edZweck1", edZweck1}, {"edZweck2", edZweck2},
        {"edDatum", edDatum}, {"edMemo", edMemo}};
    for (const auto& [name, w] : names)
        w->setObjectName(QLatin1String(name));

    auto* form = new QFormLayout(Buchungsdaten);
    form->addRow(QStringLiteral("BuchungsNr"), edBuchungsNr);
    form->addRow(QStringLiteral("Periode"), luPeriode);
    form->addRow(QStringLiteral("Jagd"), luJagd);
    form->addRow(QStringLiteral("Haushaltsstelle"), luHHST);
    form->addRow(QStringLiteral("Kategorie"), luKategorie);
    form->addRow(QStringLiteral("Betrag"), edBetrag);
    form->addRow(QStringLiteral("Empfänger"), luEmpfaenger);
    form->addRow(QStringLiteral("Verwendungszweck 1"), edZweck1);
    form->addRow(QStringLiteral("Verwendungszweck 2"), edZweck2);
    form->addRow(QStringLiteral("Datum"), edDatum);
    form->addRow(QStringLiteral("Hinweis"), edMemo);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LMDSpeedButton4);
    buttons->addWidget(LMDSpeedButton5);
    buttons->addStretch();
    buttons->addWidget(LMDSpeedButton7);
    auto* lay = new QVBoxLayout(this);
    // setMenuBar places the menu above the layout's contents instead of inside it.
    lay->setMenuBar(bar);
    lay->addLayout(buttons);
    lay->addWidget(Buchungsdaten, 1);
    resize(520, 520);

    connect(LMDSpeedButton4, &QPushButton::clicked, this, &TBuchungForm::LMDSpeedButton4Click);
    connect(LMDSpeedButton5, &QPushButton::clicked, this, &TBuchungForm::LMDSpeedButton5Click);
    connect(LMDSpeedButton7, &QPushButton::clicked, this, &TBuchungForm::LMDSpeedButton7Click);
    connect(dxBarButton1, &QAction::triggered, this, &TBuchungForm::dxBarButton1Click);
    connect(dxBarButton2, &QAction::triggered, this, &TBuchungForm::dxBarButton2Click);
    connect(dxBarButton6, &QAction::triggered, this, &TBuchungForm::dxBarButton6Click);

    ui::keepPlacement(this, iniFilePath(), QStringLiteral("BuchungForm"));
}

bool TBuchungForm::postPending()
{
    db::Table& b = *dm_.Buchung_tt;
    // A closed table, or one not in edit mode, has nothing to post, so this counts as success.
    if (!b.isActive() || !b.isEditing())
        return true;
    try {
        b.post();
        return true;
    } catch (...) {
        ui::showException(std::current_exception());
        return false;
    }
}

void TBuchungForm::LMDSpeedButton4Click()
{
    if (postPending())
        commands_.newBooking();
}
// Shares the button's handler, so the menu entry also posts first.
void TBuchungForm::dxBarButton1Click() { LMDSpeedButton4Click(); }
void TBuchungForm::LMDSpeedButton5Click()
{
    if (postPending())
        commands_.deleteBooking();
}
void TBuchungForm::dxBarButton2Click() { LMDSpeedButton5Click(); }
void TBuchungForm::dxBarButton6Click()
{
    if (postPending())
        commands_.masterData();
}
// close() passes through reject, so pending input is posted there too. A refused post keeps the
// window open.
void TBuchungForm::LMDSpeedButton7Click() { close(); }

void TBuchungForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The master-data window may have registered since the window was made.
    dxBarButton6->setEnabled(commands_.canEditMasterData());
}

void TBuchungForm::reject()
{
    if (postPending())
        QDialog::reject();
}

} // namespace records
