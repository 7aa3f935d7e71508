/*
 * Builds the modal master-data window: one tab per MasterList, each with field editors, Neu and
 * Löschen buttons and an overview grid, all bound to the data module's data sources. kPages, the
 * headings, the editor pages, the overview column lists and the first-field table are all indexed
 * by int(list), while tab positions follow the order of kPages; these only agree while kPages
 * lists the MasterList values 0..6 in order. The buttons and closing hand their work to data_,
 * which is built from the same data module. showOn and showModal store the field to focus and then
 * exec; showEvent applies that field, and done keeps the window open while a pending change cannot
 * be posted.
 */
#include "records/stamm.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/buttons.h"
#include "ui/datagrid.h"
#include "ui/dblookup.h"
#include "ui/dbeditors.h"
#include "ui/dbnavigator.h"
#include "ui/fieldlink.h"
#include "ui/placement.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <QTimer>
#include <QVBoxLayout>

namespace records {

namespace {

// One tab's list, with its tab caption and the object names given to its Neu and Löschen buttons.
struct PageNames {
    MasterList list;
    const char* tab;
    const char* newButton;
    const char* deleteButton;
};

// Entry i must be for MasterList value i: buildPage reads kPages[int(list)], and currentList and
// editor read a tab index as a MasterList.
const PageNames kPages[] = {
    {MasterList::Haushaltsstellen, "Haushaltsstellen", "LMDSpeedButton4", "LMDSpeedButton5"},
    {MasterList::Kategorien, "Buchungskategorie / -periode", "LMDSpeedButton1", "LMDSpeedButton2"},
    {MasterList::Empfaenger, "Buchungsempfänger", "LMDSpeedButton3", "LMDSpeedButton6"},
    {MasterList::Nutzungsarten, "Nutzungsarten", "LMDSpeedButton8", "LMDSpeedButton9"},
    {MasterList::Banken, "Bankverbindungen", "LMDSpeedButton10", "LMDSpeedButton11"},
    {MasterList::Lagen, "Lagebezeichnung", "LMDSpeedButton12", "LMDSpeedButton13"},
    {MasterList::Postleitzahlen, "Plz und Ort", "LMDSpeedButton14", "LMDSpeedButton15"},
};

using ui::button;

// An editor named after its field, so that callers can put the focus on it.
template <class E>
E* ed(QWidget* parent, db::DataSource* source, const char* field)
{
    // editor() later finds the widget by this object name with findChild, which returns the first
    // match, so a field should be bound only once per page.
    auto* e = new E(parent);
    e->setObjectName(QString::fromLatin1(field));
    e->link().bind(source, QString::fromLatin1(field));
    return e;
}

// An editor page W: the fields' form on the left, SIDE to its right.
QWidget* besideForm(QWidget* w, QFormLayout* form, QWidget* side, int stretch, Qt::Alignment align = {})
{
    // The form gets stretch 3 against SIDE's STRETCH: 3:2 on the categories page and 3:1 for land
    // use. With 0, as for the bank button, the side widget keeps its size hint.
    auto* lay = new QHBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addLayout(form, 3);
    lay->addWidget(side, stretch, align);
    return w;
}

ui::DBCheckBox* check(QWidget* parent, db::DataSource* source, const char* field)
{
    // Built like ed(), but each box carries the text "ja".
    auto* e = new ui::DBCheckBox(QStringLiteral("ja"), parent);
    e->setObjectName(QString::fromLatin1(field));
    e->link().bind(source, QString::fromLatin1(field));
    return e;
}

QLabel* note(QWidget* parent, const QString& text)
{
    auto* l = new QLabel(text, parent);
    // Word wrap lets a long note break inside the layout instead of widening the page.
    l->setWordWrap(true);
    return l;
}

} // namespace

TStammForm::TStammForm(DataModule& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , dm_(dm)
    , data_(dm)
{
    setObjectName(QStringLiteral("StammForm"));
    setWindowTitle(QStringLiteral("Hegemark - Stammdaten"));
    setModal(true);
    buildWindow();
    // Called after buildWindow, so the size chosen there is in place when keepPlacement takes
    // over.
    ui::keepPlacement(this, iniFilePath(), QStringLiteral("StammForm"));
}

void TStammForm::buildWindow()
{
    cxPageControl1 = new QTabWidget(this);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    // Indexed by int(p.list) below, so the order must follow MasterList, as in kPages.
    const QString headings[] = {
        QStringLiteral("Haushaltsstellen ( Kategorie Buchungen )"),
        QStringLiteral("Buchungskategorie/ - periode ( Kategorie Buchungen )"),
        QStringLiteral("Buchungsempfänger ( Kategorie Buchungen )"),
        QStringLiteral("Nutzungsarten ( Kategorie Flurstücke )"),
        QStringLiteral("Bankverbindungen ( Kategorie Eigentümer )"),
        QStringLiteral("Lagebezeichnung / Strasse ( Kategorie Flurstücke )"),
        QStringLiteral("Plz und Ort"),
    };
    // Each builder runs once here, so every page's editors exist before its tab is added.
    QWidget* editors[] = {budgetEditors(),  categoryEditors(), payeeEditors(),   landUseEditors(),
                          bankEditors(),    locationEditors(), postcodeEditors()};
    // The column fields of each page's overview grid, in the same MasterList order.
    const QStringList overview[] = {
        {"OberKategorieNr", "Bezeichnung", "Hinweis", "HHST", "SOLLBetrag"},
        {"KategorieNr", "OberKategorieNr", "Beschreibung", "Bemerkung", "EinAusgabe"},
        {"EmpfNr", "Empfaenger", "Strasse", "Plz", "Ort", "Telefon", "Fax"},
        {"ArtNr", "Nutzungsart", "Pacht", "Jagd"},
        {"BLZ", "BIC", "Bank"},
        {"LageNr", "Lage"},
        {"PLZ", "Ort"},
    };
    for (const PageNames& p : kPages) {
        const int i = int(p.list);
        // The tab's position is its place in the kPages loop, while the arrays are indexed by the
        // enum value.
        cxPageControl1->addTab(buildPage(p.list, headings[i], editors[i], overview[i]), QString::fromUtf8(p.tab));
    }

    LMDSpeedButton7 = button(this, QStringLiteral("LMDSpeedButton7"), QStringLiteral("Schliessen"));
    connect(LMDSpeedButton7, &QPushButton::clicked, this, &TStammForm::LMDSpeedButton7Click);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(LMDSpeedButton7);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(cxPageControl1, 1);
    lay->addLayout(bottom);
    // Every page's tab shows without scroll arrows.
    resize(std::max(880, cxPageControl1->tabBar()->sizeHint().width() + 40), 620);
}

QWidget* TStammForm::buildPage(MasterList list, const QString& heading, QWidget* editors, const QStringList& overview)
{
    const PageNames& names = kPages[int(list)];
    // Created without a parent; addTab reparents the page to the tab widget.
    auto* page = new QWidget;
    auto* title = new QLabel(heading, page);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title->setFont(f);

    auto* neu = button(page, QString::fromLatin1(names.newButton), QStringLiteral("Neu"), QStringLiteral("Neuanlage "));
    auto* del = button(page, QString::fromLatin1(names.deleteButton), QStringLiteral("Löschen"), QStringLiteral("Löschen "));
    // list is captured by value, so each page's buttons act on their own list, whatever tab is
    // current.
    connect(neu, &QPushButton::clicked, this, [this, list] { newClick(list); });
    connect(del, &QPushButton::clicked, this, [this, list] { deleteClick(list); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(neu);
    buttons->addWidget(del);
    buttons->addStretch();

    auto* grid = new ui::DataGrid(page);
    grid->setObjectName(QStringLiteral("Grid") + MasterData::tableName(list));
    grid->setDataSource(data_.source(list));
    for (const QString& field : overview) {
        ui::GridColumn c(field);
        // Only the categories grid turns OberKategorieNr into a column titled Haushaltsstelle,
        // with a lookup naming Oberkat, OberKategorieNr and Bezeichnung.
        if (list == MasterList::Kategorien && field == QLatin1String("OberKategorieNr"))
            c = ui::GridColumn(field, QStringLiteral("Haushaltsstelle"))
                    .withLookup({QStringLiteral("Oberkat"), QStringLiteral("OberKategorieNr"), QStringLiteral("Bezeichnung")});
        grid->addColumn(c);
    }
    auto* overviewBox = new QGroupBox(QStringLiteral("Übersicht"), page);
    auto* ol = new QVBoxLayout(overviewBox);
    ol->addWidget(grid);

    auto* lay = new QVBoxLayout(page);
    lay->addWidget(title);
    lay->addWidget(editors);
    lay->addLayout(buttons);
    lay->addWidget(overviewBox, 1);
    return page;
}

QWidget* TStammForm::budgetEditors()
{
    auto* w = new QWidget;
    db::DataSource* s = dm_.HHST_DS;
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Haushaltsstellen"), ed<ui::DBEdit>(w, s, "Bezeichnung"));
    form->addRow(QStringLiteral("Beschreibung"), ed<ui::DBEdit>(w, s, "Hinweis"));
    form->addRow(QStringLiteral("Haushaltsstellen Nr"), ed<ui::DBEdit>(w, s, "HHST"));
    auto* sums = new QGroupBox(QStringLiteral("SOLL / IST Beträge"), w);
    auto* sf = new QFormLayout(sums);
    // The IST labels and the Betrag2003..Betrag2005 fields are paired by hand; a new year needs
    // both.
    sf->addRow(QStringLiteral("SOLL-Betrag"), ed<ui::DBNumberEdit>(sums, s, "SOLLBetrag"));
    sf->addRow(QStringLiteral("IST 2003"), ed<ui::DBNumberEdit>(sums, s, "Betrag2003"));
    sf->addRow(QStringLiteral("IST 2004"), ed<ui::DBNumberEdit>(sums, s, "Betrag2004"));
    sf->addRow(QStringLiteral("IST 2005"), ed<ui::DBNumberEdit>(sums, s, "Betrag2005"));
    auto* lay = new QHBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addLayout(form, 2);
    lay->addWidget(sums, 1);
    lay->addWidget(note(w, QStringLiteral("Haushaltsstellen sind übergeordnete Kategorien. ")
                               + QStringLiteral("Als untergeordnete Kategorien werden Buchungskategorien zugeordnet.")),
                   1);
    return w;
}

QWidget* TStammForm::categoryEditors()
{
    auto* w = new QWidget;
    db::DataSource* s = dm_.Katergorie_ds;
    auto* form = new QFormLayout;
    // The combo is bound to the category's OberKategorieNr and gets HHST_DS, with OberKategorieNr
    // and Bezeichnung, as its list.
    auto* hhst = ed<ui::DBLookupCombo>(w, s, "OberKategorieNr");
    hhst->setList(dm_.HHST_DS, QStringLiteral("OberKategorieNr"), QStringLiteral("Bezeichnung"));
    form->addRow(QStringLiteral("Haushaltsstelle"), hhst);
    form->addRow(QStringLiteral("Kategorie"), ed<ui::DBEdit>(w, s, "Beschreibung"));
    form->addRow(QStringLiteral("Beschreibung"), ed<ui::DBEdit>(w, s, "Bemerkung"));
    auto* art = ed<ui::DBComboBox>(w, s, "EinAusgabe");
    // Buchung_ttBeforePost copies a category's EinAusgabe into each booking and compares it with
    // exactly these two texts to set the amount's sign; any other text leaves the sign as typed.
    art->setItems({QStringLiteral("Einnahme"), QStringLiteral("Ausgabe")});
    form->addRow(QStringLiteral("Ein- / Ausgabe"), art);

    auto* periods = new QGroupBox(QStringLiteral("Buchungsperioden"), w);
    auto* grid = new ui::DataGrid(periods);
    grid->setObjectName(QStringLiteral("GridPeriode"));
    grid->setDataSource(dm_.periode_ds);
    grid->addColumn(ui::GridColumn(QStringLiteral("Periode")));
    // The periods grid can be edited in place; the navigator below offers only insert, delete,
    // post and cancel on the same periode_ds.
    grid->setEditable(true);
    auto* nav = new ui::DBNavigator(periods);
    nav->setObjectName(QStringLiteral("DBNavigator1"));
    nav->setDataSource(dm_.periode_ds);
    nav->setVisibleButtons(ui::DBNavigator::Insert | ui::DBNavigator::Delete | ui::DBNavigator::Post
                           | ui::DBNavigator::Cancel);
    // Built by hand rather than with ed(): its list comes from periode_ds, but its value is
    // STAMM_DS's Buchungsperiode. Buchung_ttNewRecord copies that value into each new booking's
    // Periode.
    auto* current = new ui::DBLookupCombo(periods);
    // The object name matches the field, so editor() and focusing by field work here as they do
    // for ed().
    current->setObjectName(QStringLiteral("Buchungsperiode"));
    current->setList(dm_.periode_ds, QStringLiteral("Periode"), QStringLiteral("Periode"));
    current->link().bind(dm_.STAMM_DS, QStringLiteral("Buchungsperiode"));
    auto* pl = new QVBoxLayout(periods);
    pl->addWidget(grid);
    pl->addWidget(nav);
    auto* cl = new QFormLayout;
    cl->addRow(QStringLiteral("aktuelle Buchungsperiode"), current);
    pl->addLayout(cl);
    // Caps the periods grid so the navigator and the current-period row stay visible on the page.
    grid->setMaximumHeight(140);

    return besideForm(w, form, periods, 2);
}

QWidget* TStammForm::payeeEditors()
{
    auto* w = new QWidget;
    db::DataSource* s = dm_.EMPF_ds;
    // No side widget on this page, so the form sits directly on w, with zero margins as besideForm
    // gives.
    auto* form = new QFormLayout(w);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(QStringLiteral("Empfänger"), ed<ui::DBEdit>(w, s, "Empfaenger"));
    form->addRow(QStringLiteral("Strasse"), ed<ui::DBEdit>(w, s, "Strasse"));
    auto* plzOrt = new QHBoxLayout;
    auto* plz = ed<ui::DBEdit>(w, s, "Plz");
    // Plz is capped at 80 pixels, and Ort takes the rest of the row through its stretch of 1.
    plz->setMaximumWidth(80);
    plzOrt->addWidget(plz);
    plzOrt->addWidget(ed<ui::DBEdit>(w, s, "Ort"), 1);
    form->addRow(QStringLiteral("Plz Ort"), plzOrt);
    form->addRow(QStringLiteral("Telefon"), ed<ui::DBEdit>(w, s, "Telefon"));
    form->addRow(QStringLiteral("Fax"), ed<ui::DBEdit>(w, s, "Fax"));
    return w;
}

QWidget* TStammForm::landUseEditors()
{
    auto* w = new QWidget;
    db::DataSource* s = dm_.NutzArt_DS;
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("NutzungsartNr"), ed<ui::DBEdit>(w, s, "ArtNr"));
    form->addRow(QStringLiteral("Nutzungsart"), ed<ui::DBEdit>(w, s, "Nutzungsart"));
    form->addRow(QStringLiteral("Pachtberechtigt"), check(w, s, "Pacht"));
    form->addRow(QStringLiteral("Jagdbar"), check(w, s, "Jagd"));
    auto* sync = new QGroupBox(QStringLiteral(" Datenabgleich "), w);
    cxButton12 = button(sync, QStringLiteral("cxButton12"), QStringLiteral("Starten"));
    connect(cxButton12, &QPushButton::clicked, this, &TStammForm::cxButton12Click);
    auto* sl = new QVBoxLayout(sync);
    sl->addWidget(cxButton12);
    sl->addStretch();
    return besideForm(w, form, sync, 1);
}

QWidget* TStammForm::bankEditors()
{
    auto* w = new QWidget;
    db::DataSource* s = dm_.Bank_ds;
    auto* form = new QFormLayout;
    auto* blz = ed<ui::DBNumberEdit>(w, s, "BLZ");
    blz->setDisplayFormat(QStringLiteral("0"));
    form->addRow(QStringLiteral("Bankleitzahl"), blz);
    form->addRow(QStringLiteral("BIC"), ed<ui::DBEdit>(w, s, "BIC"));
    form->addRow(QStringLiteral("Bank"), ed<ui::DBEdit>(w, s, "Bank"));
    // Stretch 0 and top alignment keep the button at its own size beside the bank form.
    Button1 = button(w, QStringLiteral("Button1"), QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, &TStammForm::Button1Click);
    return besideForm(w, form, Button1, 0, Qt::AlignTop);
}

QWidget* TStammForm::locationEditors()
{
    auto* w = new QWidget;
    auto* form = new QFormLayout(w);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(QStringLiteral("Lage Nr"), ed<ui::DBEdit>(w, dm_.Lage_ds, "LageNr"));
    form->addRow(QStringLiteral("Lagebezeichnung"), ed<ui::DBEdit>(w, dm_.Lage_ds, "Lage"));
    return w;
}

QWidget* TStammForm::postcodeEditors()
{
    auto* w = new QWidget;
    auto* form = new QFormLayout(w);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(QStringLiteral("Plz"), ed<ui::DBEdit>(w, dm_.PLZ_DS, "PLZ"));
    form->addRow(QStringLiteral("Ort"), ed<ui::DBEdit>(w, dm_.PLZ_DS, "Ort"));
    form->addRow(note(w, QStringLiteral("Die Angaben von PLZ und Ort erscheinen bei den Eigentümern. ")));
    return w;
}

MasterList TStammForm::currentList() const
{
    // Valid only because the tabs were added in MasterList order.
    return MasterList(cxPageControl1->currentIndex());
}

QWidget* TStammForm::editor(MasterList list, const QString& field) const
{
    // widget() returns null for an index with no tab; findChild searches the page recursively and
    // returns null when no widget has that name.
    QWidget* page = cxPageControl1->widget(int(list));
    return page ? page->findChild<QWidget*>(field) : nullptr;
}

int TStammForm::showOn(MasterList page, const QString& focusField)
{
    // In MasterList order: showOn(MasterList::Banken, QString()) puts the focus on the BLZ editor,
    // and for categories on the Haushaltsstelle combo.
    static const char* firstField[] = {"Bezeichnung", "OberKategorieNr", "Empfaenger", "ArtNr", "BLZ", "LageNr", "PLZ"};
    cxPageControl1->setCurrentIndex(int(page));
    focusField_ = focusField.isEmpty() ? QString::fromLatin1(firstField[int(page)]) : focusField;
    // exec() blocks until done() lets the dialog finish and returns its result code.
    return exec();
}

int TStammForm::showModal()
{
    // Without a focus field, showEvent leaves the focus where Qt puts it.
    focusField_.clear();
    return exec();
}

void TStammForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Globals& g = globals();
    // A pending request for the categories page wins over the page chosen by showOn. It is cleared
    // so it takes effect once, and the focus field is dropped because it names a field of another
    // page.
    if (g.MasterDataStartPage == QLatin1String("Kategorie")) {
        cxPageControl1->setCurrentIndex(int(MasterList::Kategorien));
        g.MasterDataStartPage.clear();
        focusField_.clear();
    }
    if (!focusField_.isEmpty())
        if (QWidget* w = editor(currentList(), focusField_))
            QTimer::singleShot(0, w, [w] { w->setFocus(Qt::OtherFocusReason); });
}

void TStammForm::newClick(MasterList list)
{
    // The new and delete buttons only pass their own list on to data_; the row work happens there.
    data_.newRow(list);
}

void TStammForm::deleteClick(MasterList list)
{
    data_.deleteRow(list);
}

void TStammForm::cxButton12Click()
{
    data_.syncLandUse();
}

void TStammForm::Button1Click()
{
    data_.rebuildBanks();
}

void TStammForm::LMDSpeedButton7Click()
{
    // close() makes QDialog call reject(), which ends in done(), so this path is checked there
    // too.
    close();
}

void TStammForm::done(int r)
{
    MasterList failed{};
    // Reached from accept, reject, Escape, the close box and Schliessen. While postPending fails,
    // the window stays open and shows the page named in failed.
    if (!data_.postPending(&failed)) {
        cxPageControl1->setCurrentIndex(int(failed));
        return;
    }
    QDialog::done(r);
}

} // namespace records
