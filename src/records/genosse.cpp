/*
 * Builds the owner card window: editors bound to the owner data source BESITZER_DS, a grid of the
 * current owner's parcels, a menu and a row of buttons. The record logic lives in OwnerCard and
 * RecordOperations, and the handlers forward to them. Editor writes and every field change of the
 * owner source are passed to the card, which decides what follows from them. registerOwnerOpeners
 * fetches the window through the window registry and shows it either modeless or modal. Each fetch
 * resets openPostcodes, depending on whether the main window offers a "StammForm" opener. Every
 * close goes through done, which calls the card's FormClose; grid column layout is restored from
 * GridEFlur.ini and saved back on each change.
 */
#include "records/genosse.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/genossesuch.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/ownerlinks.h"
#include "records/ownerpage.h"
#include "records/ownertools.h"
#include "records/recordops.h"
#include "records/windowregistry.h"
#include "report/report.h"
#include "ui/datagrid.h"
#include "ui/dbeditors.h"
#include "ui/dblookup.h"
#include "ui/placement.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace records {

namespace {

// A text-only tool button with a tooltip; the 80-pixel minimum keeps short labels like "Neu" from
// making a narrow button.
QToolButton* speedButton(QWidget* parent, const char* name, const QString& text, const QString& hint = {})
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumWidth(80);
    return b;
}

// E must be constructible from a parent widget alone; the object name is set so each editor can be
// found by name.
template <class E>
E* editor(QWidget* parent, const char* name)
{
    auto* e = new E(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

} // namespace

// card_ is a Qt child of the dialog and is deleted with it.
TGenosseForm::TGenosseForm(DataModule& dm, RecordOperations& ops, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , dm_(dm)
    , ops_(ops)
    , card_(new OwnerCard(dm, ops, this))
{
    setObjectName(QStringLiteral("GenosseForm"));
    setWindowTitle(QStringLiteral("Hegemark - Eigentümer / Verpächter / Genossen"));
    // buildWindow must come first: the grid whose layout is restored below exists only after it.
    buildWindow();
    // FormCreate: the card counts as open from its creation on.
    globals().OwnerFormOpen = QStringLiteral("J");
    // Reads the column layout that GridEigentuemerFlurColumnPosChanged writes.
    GridEigentuemerFlur->restoreLayout(globals().ProgramFolder + QStringLiteral("GridEFlur.ini"));
    ui::keepPlacement(this, iniFilePath(), QStringLiteral("GenosseForm"));
}

TGenosseForm::~TGenosseForm()
{
    // The grid reads the card's list: it goes before the list.
    delete GridEigentuemerFlur;
    GridEigentuemerFlur = nullptr;
}

void TGenosseForm::buildWindow()
{
    db::DataSource* src = dm_.BESITZER_DS;

    menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("Menue"));
    QMenu* owner = menu->addMenu(QStringLiteral("Eigentümer"));
    // Each menu entry runs the same handler as its button, through a member-function pointer:
    // Neuanlage as "Neu", Löschen, Drucken, plus "Druck bearbeiten", which has no button.
    auto item = [&](const char* name, const QString& text, void (TGenosseForm::*fn)()) {
        QAction* a = owner->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, fn] { (this->*fn)(); });
    };
    item("dxBarButton3", QStringLiteral("Neuanlage"), &TGenosseForm::LMDSpeedButton4Click);
    item("dxBarButton4", QStringLiteral("Löschen"), &TGenosseForm::LMDSpeedButton6Click);
    item("dxBarButton5", QStringLiteral("Drucken"), &TGenosseForm::LMDSpeedButton1Click);
    item("dxBarButton6", QStringLiteral("Druck bearbeiten"), &TGenosseForm::dxBarButton6Click);

    auto* heading = new QLabel(QStringLiteral("Anzeige der Eigentümerstammdaten"), this);
    QFont hf = heading->font();
    hf.setBold(true);
    hf.setPointSizeF(hf.pointSizeF() * 1.3);
    heading->setFont(hf);

    // ---- Stammdaten
    auto* stamm = new QGroupBox(QStringLiteral("Stammdaten"), this);
    auto* sf = new QFormLayout(stamm);
    auto* edId = editor<ui::DBEdit>(stamm, "cxDBTextEdit1");
    // The owner's key can be seen but not typed into.
    edId->link().setReadOnly(true);
    cxDBComboBox1 = editor<ui::DBComboBox>(stamm, "cxDBComboBox1");
    cxDBComboBox1->setItems({QStringLiteral("Herrn"), QStringLiteral("Frau")});
    // Free text lets a salutation outside the two listed ones be typed.
    cxDBComboBox1->setFreeText(true);
    auto* edName = editor<ui::DBEdit>(stamm, "cxDBTextEdit2");
    auto* edVorname = editor<ui::DBEdit>(stamm, "cxDBTextEdit3");
    auto* edZusatz = editor<ui::DBEdit>(stamm, "cxDBTextEdit4");
    auto* edGeb = editor<ui::DBDateEdit>(stamm, "cxDBDateEdit1");
    auto* edStrasse = editor<ui::DBEdit>(stamm, "cxDBTextEdit5");
    cxDBLookupComboBox3 = editor<ui::DBLookupCombo>(stamm, "cxDBLookupComboBox3");
    // Both combos read the same postcode list. One is keyed and listed by PLZ, the other by Ort,
    // so the user can start from either. Free text lets values not in the list be typed; the card
    // gets them through postcodeTyped and townTyped.
    cxDBLookupComboBox3->setList(dm_.PLZ_DS, QStringLiteral("PLZ"), QStringLiteral("PLZ;Ort"));
    cxDBLookupComboBox3->setFreeText(true);
    cxDBLookupComboBox4 = editor<ui::DBLookupCombo>(stamm, "cxDBLookupComboBox4");
    cxDBLookupComboBox4->setList(dm_.PLZ_DS, QStringLiteral("Ort"), QStringLiteral("Ort;PLZ"));
    cxDBLookupComboBox4->setFreeText(true);
    // Enabled in FormActivate only while openPostcodes is set.
    LMDSpeedButton2 = speedButton(stamm, "LMDSpeedButton2", QStringLiteral("Neu"), QStringLiteral("Neuanlage von PLZ und Ort !"));
    cxDBLookupComboBox3->setMaximumWidth(100);
    auto* plzRow = new QHBoxLayout;
    plzRow->addWidget(cxDBLookupComboBox3, 1);
    plzRow->addWidget(cxDBLookupComboBox4, 3);
    plzRow->addWidget(LMDSpeedButton2);
    auto* edTel = editor<ui::DBEdit>(stamm, "cxDBTextEdit6");
    auto* edFax = editor<ui::DBEdit>(stamm, "cxDBTextEdit7");
    auto* edMail = editor<ui::DBEdit>(stamm, "cxDBTextEdit8");
    auto* cbBrief = editor<ui::DBComboBox>(stamm, "cxDBComboBox2");
    cbBrief->setItems({QStringLiteral("Sehr geehrter Herr"), QStringLiteral("Sehr geehrte Frau")});
    cbBrief->setFreeText(true);
    auto* edLang = editor<ui::DBEdit>(stamm, "cxDBTextEdit9");
    // NameLang is shown but not edited here.
    edLang->link().setReadOnly(true);
    sf->addRow(QStringLiteral("interne ID"), edId);
    sf->addRow(QStringLiteral("Anrede"), cxDBComboBox1);
    sf->addRow(QStringLiteral("Name"), edName);
    sf->addRow(QStringLiteral("Vorname"), edVorname);
    sf->addRow(QStringLiteral("Zusatz"), edZusatz);
    sf->addRow(QStringLiteral("Geburtsdatum"), edGeb);
    sf->addRow(QStringLiteral("Strasse"), edStrasse);
    sf->addRow(QStringLiteral("Plz Ort"), plzRow);
    sf->addRow(QStringLiteral("Telefon"), edTel);
    sf->addRow(QStringLiteral("Fax"), edFax);
    sf->addRow(QStringLiteral("Emailadresse"), edMail);
    sf->addRow(QStringLiteral("Briefanrede"), cbBrief);
    sf->addRow(QStringLiteral("Gesamtname"), edLang);

    // ---- Bankverbindung
    auto* bank = new QGroupBox(QStringLiteral("Bankverbindung"), this);
    auto* bf = new QFormLayout(bank);
    auto* luBank = editor<ui::DBLookupCombo>(bank, "cxDBLookupComboBox1");
    // Both bank combos write the same column Blz: one is picked by bank name, the other by code.
    luBank->setList(dm_.Bank_ds, QStringLiteral("BLZ"), QStringLiteral("Bank;BLZ"));
    auto* luBlz = editor<ui::DBLookupCombo>(bank, "cxDBLookupComboBox2");
    luBlz->setList(dm_.Bank_ds, QStringLiteral("BLZ"), QStringLiteral("BLZ;Bank"));
    // Konto is a float column: shown and typed as the whole number it is.
    auto* edKonto = editor<ui::DBNumberEdit>(bank, "cxDBTextEdit10");
    // E.g. a stored 12345678.0 shows as 12345678, with no decimals.
    edKonto->setDisplayFormat(QStringLiteral("0"));
    auto* edIban = editor<ui::DBEdit>(bank, "cxDBTextEdit11");
    auto* edBic = editor<ui::DBEdit>(bank, "cxDBTextEdit12");
    bf->addRow(QStringLiteral("Bank"), luBank);
    bf->addRow(QStringLiteral("BLZ"), luBlz);
    bf->addRow(QStringLiteral("Konto"), edKonto);
    bf->addRow(QStringLiteral("IBAN"), edIban);
    bf->addRow(QStringLiteral("BIC"), edBic);

    // ---- Erweiterter Verwendungszweck
    auto* zweck = new QGroupBox(QStringLiteral("Erweiterter Verwendungszweck "), this);
    auto* zf = new QFormLayout(zweck);
    auto* edZweck2 = editor<ui::DBEdit>(zweck, "cxDBTextEdit13");
    edZweck2->setToolTip(QStringLiteral(
        "Bei Buchung der Jagdpacht per DTA wird dieser Eintrag als Verwendungszweck 2 eingetragen !"));
    auto* edZweck3 = editor<ui::DBEdit>(zweck, "cxDBTextEdit14");
    edZweck3->setToolTip(QStringLiteral(
        "Bei Buchung der Jagdpacht per DTA wird dieser Eintrag als Verwendungszweck 3 eingetragen !"));
    zf->addRow(QStringLiteral("Zweck 2"), edZweck2);
    zf->addRow(QStringLiteral("Zweck 3"), edZweck3);

    // ---- Sonstiges
    auto* sonst = new QGroupBox(QStringLiteral("Sonstiges"), this);
    auto* of = new QFormLayout(sonst);
    auto* cbKeine = new ui::DBCheckBox(QStringLiteral("nicht ausführen"), sonst);
    cbKeine->setObjectName(QStringLiteral("cxDBCheckBox1"));
    auto* edGuthaben = editor<ui::DBNumberEdit>(sonst, "cxDBTextEdit15");
    auto* edMemo = editor<ui::DBMemo>(sonst, "cxDBMemo1");
    edMemo->setMinimumHeight(60);
    edMemo->setMaximumHeight(90);
    of->addRow(QStringLiteral("Zahlung"), cbKeine);
    of->addRow(QStringLiteral("Guthaben"), edGuthaben);
    of->addRow(QStringLiteral("Hinweis"), edMemo);

    // Each editor is paired with its column in BESITZER_DS; luBank and luBlz both go to Blz.
    ui::bindFields(src, {
                            {edId, QStringLiteral("IDBesitzer")},
                            {cxDBComboBox1, QStringLiteral("Anrede")},
                            {edName, QStringLiteral("Name")},
                            {edVorname, QStringLiteral("Vorname")},
                            {edZusatz, QStringLiteral("Zusatzbezeichnung")},
                            {edGeb, QStringLiteral("GebDatum")},
                            {edStrasse, QStringLiteral("Strasse")},
                            {cxDBLookupComboBox3, QStringLiteral("Plz")},
                            {cxDBLookupComboBox4, QStringLiteral("Ort")},
                            {edTel, QStringLiteral("Telefon")},
                            {edFax, QStringLiteral("Fax")},
                            {edMail, QStringLiteral("Email")},
                            {cbBrief, QStringLiteral("Briefanrede")},
                            {edLang, QStringLiteral("NameLang")},
                            {luBank, QStringLiteral("Blz")},
                            {luBlz, QStringLiteral("Blz")},
                            {edKonto, QStringLiteral("Konto")},
                            {edIban, QStringLiteral("IBAN")},
                            {edBic, QStringLiteral("BIC")},
                            {edZweck2, QStringLiteral("Verwendungszweck")},
                            {edZweck3, QStringLiteral("Verwendungszweck2")},
                            {cbKeine, QStringLiteral("Keinepacht")},
                            {edGuthaben, QStringLiteral("Guthaben")},
                            {edMemo, QStringLiteral("Memo")},
                        });
    // A bank chosen is posted at once.
    luBank->link().setPostOnChange(true);
    luBlz->link().setPostOnChange(true);

    // The card gets the Anrede as read back from the table after the write, not the editor's text.
    connect(&cxDBComboBox1->link(), &ui::FieldLink::written, this, [this] {
        card_->cxDBComboBox1PropertiesChange(dm_.BESITZER_TT->fieldByName(QStringLiteral("Anrede")).asString());
    });
    // Every field change of the owner source goes to the card by field name; the card picks the
    // names it cares about.
    connect(src, &db::DataSource::fieldChanged, this, [this](db::Field* f) { card_->nameFieldChanged(f->name()); });
    connect(&cxDBLookupComboBox3->link(), &ui::FieldLink::written, this, [this] {
        // openPostcodes is passed as it stands and may be empty when no master-data opener exists.
        card_->postcodeTyped(dm_.BESITZER_TT->fieldByName(QStringLiteral("Plz")).asString(), openPostcodes);
    });
    connect(&cxDBLookupComboBox4->link(), &ui::FieldLink::written, this, [this] {
        card_->townTyped(dm_.BESITZER_TT->fieldByName(QStringLiteral("Ort")).asString(), openPostcodes);
    });

    // ---- parcels of the owner
    auto* flur = new QGroupBox(QStringLiteral("Flurstücke "), this);
    auto* fl = new QVBoxLayout(flur);
    GridEigentuemerFlur = new ui::DataGrid(flur);
    GridEigentuemerFlur->setObjectName(QStringLiteral("GridEigentuemerFlur"));
    GridEigentuemerFlur->setGroupByBoxVisible(false);
    // These fields come from the card's parcel source, not from BESITZER_DS.
    for (const ui::GridColumn& c :
         {ui::GridColumn(QStringLiteral("Name_1"), QStringLiteral("Jagdgenossenschaft")),
          // The link's flag: the payout pays the master link.
          ui::GridColumn(QStringLiteral("Master_1"), QStringLiteral("Master")),
          ui::GridColumn(QStringLiteral("Gemarkung")), ui::GridColumn(QStringLiteral("FlurNr")),
          ui::GridColumn(QStringLiteral("Flurstueck")), ui::GridColumn(QStringLiteral("FlurGroesse")),
          ui::GridColumn(QStringLiteral("Pachtberechtigt")), ui::GridColumn(QStringLiteral("Jagdbar")),
          ui::GridColumn(QStringLiteral("Nutzart"))})
        GridEigentuemerFlur->addColumn(c);
    // The footer sums the parcel sizes in square metres and counts the rows.
    GridEigentuemerFlur->addFooterSum(QStringLiteral("FlurGroesse"), QStringLiteral("###.### qm"));
    GridEigentuemerFlur->addFooterCount(QStringLiteral("Name_1"), QStringLiteral("Anzahl: ###"));
    // The grid reads the card's list, which is why the destructor deletes the grid first.
    GridEigentuemerFlur->setDataSource(card_->parcelsSource());
    fl->addWidget(GridEigentuemerFlur);
    // Both moving and resizing a column save the layout at once.
    connect(GridEigentuemerFlur, &ui::DataGrid::columnMoved, this, &TGenosseForm::GridEigentuemerFlurColumnPosChanged);
    connect(GridEigentuemerFlur, &ui::DataGrid::columnResized, this, &TGenosseForm::GridEigentuemerFlurColumnPosChanged);

    // ---- buttons
    auto* neu = speedButton(this, "LMDSpeedButton4", QStringLiteral("Neu"),
                            QStringLiteral("Legt einen neuen, leeren Eigentümerdatensatz an"));
    auto* loeschen = speedButton(this, "LMDSpeedButton6", QStringLiteral("Löschen"),
                                 QStringLiteral("Löscht den aktuellen Eigentümer"));
    auto* drucken = speedButton(this, "LMDSpeedButton1", QStringLiteral("Drucken"),
                                QStringLiteral("Druckt den aktuellen Eigentümer incl. Flurstücke"));
    auto* schliessen = speedButton(this, "LMDSpeedButton7", QStringLiteral("Schliessen"));
    connect(neu, &QToolButton::clicked, this, &TGenosseForm::LMDSpeedButton4Click);
    connect(loeschen, &QToolButton::clicked, this, &TGenosseForm::LMDSpeedButton6Click);
    connect(drucken, &QToolButton::clicked, this, &TGenosseForm::LMDSpeedButton1Click);
    // close() on a dialog ends in reject and done, so Schliessen also runs FormClose.
    connect(schliessen, &QToolButton::clicked, this, &QDialog::close);
    connect(LMDSpeedButton2, &QToolButton::clicked, this, &TGenosseForm::LMDSpeedButton2Click);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(neu);
    buttons->addWidget(loeschen);
    buttons->addWidget(drucken);
    buttons->addStretch();
    buttons->addWidget(schliessen);

    auto* right = new QVBoxLayout;
    right->addWidget(bank);
    right->addWidget(zweck);
    right->addWidget(sonst);
    right->addStretch();
    // The editors take what they need; the parcel list gets the rest of the height.
    for (QGroupBox* g : {stamm, bank, zweck, sonst})
        g->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* top = new QHBoxLayout;
    top->addWidget(stamm, 1, Qt::AlignTop);
    top->addLayout(right, 1);

    auto* lay = new QVBoxLayout(this);
    lay->setMenuBar(menu);
    lay->addWidget(heading);
    lay->addLayout(top);
    lay->addWidget(flur, 1);
    lay->addLayout(buttons);
    resize(980, 760);
}

void TGenosseForm::showModeless()
{
    // While exec runs, a modeless request can only bring the modal card to the front; it cannot
    // switch it to modeless.
    if (isVisible() && isModal()) {
        raise();
        return;
    }
    show();
    raise();
    activateWindow();
}

void TGenosseForm::showModal()
{
    // The one card: an open modeless card is shown again modal.
    if (isVisible() && !isModal())
        hide();
    exec();
}

void TGenosseForm::FormActivate()
{
    card_->FormActivate();
    // openPostcodes is reassigned each time the card is fetched, so the button state follows the
    // main window's current openers.
    LMDSpeedButton2->setEnabled(bool(openPostcodes));
}

void TGenosseForm::FormClose()
{
    card_->FormClose();
}

void TGenosseForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A first showing raises no activation change, so the card is refreshed here too.
    FormActivate();
}

void TGenosseForm::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    // Shown again, the dialog gives its last focused box a focus "by Tab", which selects the
    // box's text: the first key typed would replace it.
    if (visible)
        for (QLineEdit* edit : findChildren<QLineEdit*>())
            edit->deselect();
}

void TGenosseForm::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    // Gaining activation while shown refreshes the card; losing it, or events while hidden, do
    // not.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && isVisible())
        FormActivate();
}

void TGenosseForm::closeEvent(QCloseEvent* e)
{
    QDialog::closeEvent(e);
}

void TGenosseForm::done(int r)
{
    // Every way of closing, the close box included, ends here.
    FormClose();
    QDialog::done(r);
}

void TGenosseForm::LMDSpeedButton4Click()
{
    ops_.EigentuemerNeuanlage();
}

void TGenosseForm::LMDSpeedButton6Click()
{
    ops_.EigentuemerLoeschen();
}

void TGenosseForm::LMDSpeedButton1Click()
{
    // The report is given this card as its parent widget before printing, so it belongs to the
    // card, modal or not.
    card_->report().setParentWidget(this);
    card_->LMDSpeedButton1Click();
}

void TGenosseForm::dxBarButton6Click()
{
    card_->dxBarButton6Click(this);
}

void TGenosseForm::LMDSpeedButton2Click()
{
    // openPostcodes is empty when the main window has no "StammForm" opener.
    if (openPostcodes)
        openPostcodes();
}

void TGenosseForm::GridEigentuemerFlurColumnPosChanged()
{
    // The same file the constructor restores from.
    GridEigentuemerFlur->saveLayout(globals().ProgramFolder + QStringLiteral("GridEFlur.ini"));
}

// ---------------------------------------------------------------- openers

void registerOwnerOpeners(THauptForm& haupt)
{
    // The openers keep this pointer, so the main window must outlive them.
    THauptForm* h = &haupt;
    auto card = [h]() -> TGenosseForm& {
        // Fetches the registered card, building it with the main window's data module and
        // operations when there is none yet.
        auto& w = window<TGenosseForm>([h] { return new TGenosseForm(h->dm(), h->ops(), h); });
        // Rechecked on every fetch, so the card's postcode "Neu" follows the main window's current
        // openers.
        if (h->hasOpener(QStringLiteral("StammForm")))
            w.openPostcodes = [h] { h->runOpener(QStringLiteral("StammForm"), QStringLiteral("Plz:PLZ")); };
        else
            w.openPostcodes = nullptr;
        return w;
    };
    haupt.setOpener(QStringLiteral("GenosseForm"), [card](const QString& arg) {
        // Only the exact argument "modal" gives the modal card; any other, the empty one included,
        // gives the modeless one.
        if (arg == QLatin1String("modal"))
            card().showModal();
        else
            card().showModeless();
    });
    haupt.setOpener(QStringLiteral("GenosseSuchForm"), [h, card](const QString&) {
        auto& picker = window<TGenosseSuchForm>([h] { return new TGenosseSuchForm(h->dm(), h->ops(), h); });
        // The picker's "Neu" opens the owner card modal over the modal picker.
        picker.showCard = [card] { card().showModal(); };
        picker.exec();
    });
    // "Eigentümerwechsel": the owner picker, then the parcel's master link to the chosen owner.
    haupt.setOpener(QStringLiteral("Eigentuemerwechsel"), [h](const QString&) {
        // links lives only for this call, and the second callback holds it by reference.
        // LMDSpeedButton10Click must therefore use that callback before returning and must not
        // keep it.
        OwnerLinks links(h->dm());
        // The first callback opens the owner picker; the second replaces the owner of the current
        // parcel's link with the owner chosen.
        h->ownerPage->tools().LMDSpeedButton10Click(
            [h] { h->runOpener(QStringLiteral("GenosseSuchForm")); },
            [&links](const QString& owner) { return links.replaceOwner(owner); });
    });
}

} // namespace records
