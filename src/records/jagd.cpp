/*
 * Builds the cooperative window in code: a menu bar, four tabbed pages of editors bound to the
 * JAGD_DS and JAEGER_DS datasets of the data module, and a row of buttons. Every command, from a
 * menu or a button, goes through run, which forwards to the Cooperatives object coop_ and turns
 * any exception into an error message so it does not leave the Qt slot. cxPageControl1Change
 * enables the cooperative commands on the first three pages and the hunter commands on the fourth.
 * It may only run once all the actions and buttons it touches exist. Closing the window posts
 * pending edits through coop_.postPending.
 */
#include "records/jagd.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/datagrid.h"
#include "ui/dbeditors.h"
#include "ui/dblookup.h"
#include "ui/dbnavigator.h"
#include "ui/errorhandler.h"
#include "ui/placement.h"
#include "ui/windows.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace records {

namespace {

// Makes a titled group box and hands its form layout back through FORM, so the caller can insert
// the box first and add rows afterwards; labels are right-aligned.
QGroupBox* group(const QString& title, QFormLayout** form)
{
    auto* g = new QGroupBox(title);
    *form = new QFormLayout(g);
    (*form)->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return g;
}

// Creates an editor of type E; the tooltip is set only for a non-empty HINT, so edit<ui::DBEdit>()
// leaves the tooltip untouched.
template <class E>
E* edit(const QString& hint = {})
{
    auto* e = new E;
    if (!hint.isEmpty())
        e->setToolTip(hint);
    return e;
}

// Combo box with preset entries and free text switched on, so a value outside the preset list can
// still be entered.
ui::DBComboBox* choices(const QStringList& items)
{
    auto* c = new ui::DBComboBox;
    c->setItems(items);
    c->setFreeText(true);
    return c;
}

} // namespace

// Builds the window top-down: menu, pages, bottom buttons, then the price-field hooks, placement
// and the initial enable state. The order matters because each later step uses widgets made by an
// earlier one.
TJagdForm::TJagdForm(DataModule& dm, QWidget* parent)
    : QWidget(parent, ui::kChildWindow), dm_(dm), coop_(dm)
{
    setObjectName(QStringLiteral("JagdForm"));
    setWindowTitle(QStringLiteral("Hegemark - Jagdgenossenschaften / Jagdbezirke / Jagdreviere / Eigenjagden"));
    resize(820, 560);

    auto* top = new QVBoxLayout(this);
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("Menue"));
    top->setMenuBar(bar);
    // Adds a named menu action whose trigger calls the member function FN through run, so a thrown
    // error is shown instead of escaping the signal.
    auto act = [this](QMenu* m, const char* name, const QString& text, void (TJagdForm::*fn)()) {
        QAction* a = m->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, fn] { run([this, fn] { (this->*fn)(); }); });
        return a;
    };
    QMenu* mJagd = bar->addMenu(QStringLiteral("Jagd"));
    // The actions are kept in members because cxPageControl1Change enables and disables them by
    // page.
    dxBarButton4 = act(mJagd, "dxBarButton4", QStringLiteral("Neuanlage"), &TJagdForm::dxBarButton4Click);
    dxBarButton5 = act(mJagd, "dxBarButton5", QStringLiteral("Löschen"), &TJagdForm::dxBarButton5Click);
    QMenu* mHunters = bar->addMenu(QStringLiteral("Jagdausübungsberechtigte"));
    dxBarButton6 = act(mHunters, "dxBarButton6", QStringLiteral("Neuanalge"), &TJagdForm::dxBarButton6Click);
    dxBarButton7 = act(mHunters, "dxBarButton7", QStringLiteral("Löschen"), &TJagdForm::dxBarButton7Click);
    QMenu* mWindow = bar->addMenu(QStringLiteral("Fenster"));
    // Close needs no run wrapper here; closeEvent itself calls FormClose through run.
    dxBarButton2 = mWindow->addAction(QStringLiteral("Schliessen"));
    dxBarButton2->setObjectName(QStringLiteral("dxBarButton2"));
    connect(dxBarButton2, &QAction::triggered, this, &QWidget::close);

    // The order of addTab fixes the tab indices: the hunter page, added fourth, is index 3, which
    // cxPageControl1Change tests.
    cxPageControl1 = new QTabWidget(this);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    cxPageControl1->addTab(buildMasterPage(), QStringLiteral("Stammdaten"));
    cxPageControl1->addTab(buildPricePage(), QStringLiteral("Pachtpreis und Bankverbindung"));
    cxPageControl1->addTab(buildStatisticsPage(), QStringLiteral("Statistik und Sonstiges"));
    cxPageControl1->addTab(buildHunterPage(), QStringLiteral("Jagdausübungsberechtigte"));
    top->addWidget(cxPageControl1, 1);
    // Connected only after the tabs are added, because adding the first tab changes the current
    // index while LMDSpeedButton1 and LMDSpeedButton2, which the slot uses, are not yet created.
    // The constructor's last line sets the initial state instead.
    connect(cxPageControl1, &QTabWidget::currentChanged, this, [this] { cxPageControl1Change(); });

    auto* bottom = new QHBoxLayout;
    top->addLayout(bottom);
    // Makes a named push button with a tooltip, adds it to INTO and routes its click through run.
    auto button = [this](QBoxLayout* into, const char* name, const QString& text, const QString& hint, std::function<void()> fn) {
        auto* b = new QPushButton(text);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        connect(b, &QPushButton::clicked, this, [this, fn] { run(fn); });
        into->addWidget(b);
        return b;
    };
    // The bottom Neu and Löschen buttons call the same methods as the Jagd menu's Neuanlage and
    // Löschen, and cxPageControl1Change enables them together.
    LMDSpeedButton1 = button(bottom, "LMDSpeedButton1", QStringLiteral("Neu"),
                             QStringLiteral("Neuanlage einer Jagdgenossenschaft bzw. Jagdbezirk bzw. Eigenjagd"),
                             [this] { dxBarButton4Click(); });
    LMDSpeedButton2 = button(bottom, "LMDSpeedButton2", QStringLiteral("Löschen"),
                             QStringLiteral("Löschen der Jagdgenossenschaft bzw. Jagdbezike bzw. Eigenjagd"),
                             [this] { dxBarButton5Click(); });
    bottom->addStretch(1);
    // Both buttons only call close; the cleanup happens in closeEvent.
    cxButton1 = button(bottom, "cxButton1", QStringLiteral("Fenster schliessen"), {}, [this] { close(); });
    LMDSpeedButton7 = button(bottom, "LMDSpeedButton7", QStringLiteral("Schliessen"), {}, [this] { close(); });

    // Starting to edit a price asks for the lease computation at the cooperative's next post.
    for (ui::DBNumberEdit* e : {cxDBTextEdit12, cxDBTextEdit13, cxDBTextEdit13C, cxDBTextEdit15, cxDBTextEdit11})
        connect(&e->link(), &ui::FieldLink::editing, this, [] { globals().RecalcNeeded = QStringLiteral("J"); });

    ui::keepPlacement(this, iniFilePath(), QStringLiteral("JagdForm"));
    // Sets the enable state for the first page, which is current once the tabs have been added.
    cxPageControl1Change();
}

// Builds the master-data page; its eleven editors are bound to fields of JAGD_DS, so they show and
// edit the current cooperative.
QWidget* TJagdForm::buildMasterPage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    QFormLayout* f = nullptr;
    v->addWidget(group(QStringLiteral("Stammdaten"), &f));
    auto* id = edit<ui::DBEdit>(QStringLiteral("Jagd ID ist eine interne Identifikationsnummer die einmalig vergeben wird"));
    // The ID is only shown; it cannot be typed into.
    id->link().setReadOnly(true);
    auto* own = new ui::DBCheckBox(QStringLiteral("Eigenjagd"));
    own->setToolTip(QStringLiteral("Aktivieren Sie diese Option, wenn es sich um eine Eigenjagd handelt"));
    auto* name = edit<ui::DBEdit>();
    auto* anrede = choices({QStringLiteral("Herr"), QStringLiteral("Frau"), QStringLiteral("Firma")});
    auto* vorstand = edit<ui::DBEdit>();
    auto* strasse = edit<ui::DBEdit>();
    auto* plz = edit<ui::DBEdit>();
    auto* ort = edit<ui::DBEdit>();
    auto* tel = edit<ui::DBEdit>();
    auto* fax = edit<ui::DBEdit>();
    auto* brief = choices({QStringLiteral("Sehr geehrter Herr,"), QStringLiteral("Sehr geehrte Frau,")});
    f->addRow(QStringLiteral("Jagd ID"), id);
    f->addRow(QString(), own);
    f->addRow(QStringLiteral("Bezeichnung"), name);
    f->addRow(QStringLiteral("Anrede"), anrede);
    f->addRow(QStringLiteral("Name"), vorstand);
    f->addRow(QStringLiteral("Strasse"), strasse);
    f->addRow(QStringLiteral("Plz"), plz);
    f->addRow(QStringLiteral("Ort"), ort);
    f->addRow(QStringLiteral("Telefon"), tel);
    f->addRow(QStringLiteral("Fax"), fax);
    f->addRow(QStringLiteral("Briefanrede"), brief);
    v->addStretch(1);
    // Each pair is an editor and a JAGD_DS field name. Label and field can differ: the row
    // labelled Name edits Vorstand, and Bezeichnung edits Name.
    ui::bindFields(dm_.JAGD_DS, {
        {id, QStringLiteral("IDJagd")}, {own, QStringLiteral("Eigenjagd")}, {name, QStringLiteral("Name")},
        {anrede, QStringLiteral("Anrede")}, {vorstand, QStringLiteral("Vorstand")}, {strasse, QStringLiteral("Strasse")},
        {plz, QStringLiteral("Plz")}, {ort, QStringLiteral("Ort")}, {tel, QStringLiteral("Telefon")},
        {fax, QStringLiteral("Fax")}, {brief, QStringLiteral("Briefanrede")},
    });
    return page;
}

// Builds the lease-price and bank page. The five price editors are stored in members because the
// constructor hooks their editing signal after this page exists.
QWidget* TJagdForm::buildPricePage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    QFormLayout* f = nullptr;
    v->addWidget(group(QStringLiteral("Pachtzahlung"), &f));
    cxDBTextEdit12 = edit<ui::DBNumberEdit>(QStringLiteral("Pachtpreis pro ha. Pachtgruppe A ist STANDARD"));
    cxDBTextEdit13 = edit<ui::DBNumberEdit>(QStringLiteral("Pachtpreis pro ha für Pachtgruppe B"));
    cxDBTextEdit13C = edit<ui::DBNumberEdit>(QStringLiteral("Pachtpreis pro ha für Pachtgruppe C"));
    cxDBTextEdit15 = edit<ui::DBNumberEdit>(QStringLiteral(
        "Sonderzahlung\nEin fester Betrag, der auf die jeweilige Fläche der einzelnen Flurstücke umgerechnet wird."));
    cxDBTextEdit11 = edit<ui::DBNumberEdit>(QStringLiteral(
        "Der Verwaltungskostensatz in % wird bei der Auszahlung der Jagdpacht automatisch abgezogen und einbehalten."));
    f->addRow(QStringLiteral("Pachtgruppe A ( Preis pro HA )"), cxDBTextEdit12);
    f->addRow(QStringLiteral("Pachtgruppe B ( Preis pro HA )"), cxDBTextEdit13);
    f->addRow(QStringLiteral("Pachtgruppe C ( Preis pro HA )"), cxDBTextEdit13C);
    f->addRow(QStringLiteral("Sonderzahlung (Umlage)"), cxDBTextEdit15);
    f->addRow(QStringLiteral("Verwaltungskostensatz (%)"), cxDBTextEdit11);
    // cxButton5 recomputes the lease payments through cxButton5Click, the same call that
    // Aktualisieren makes on the statistics page.
    cxButton5 = new QPushButton(QStringLiteral("Pachtzahlung berechnen"));
    cxButton5->setObjectName(QStringLiteral("cxButton5"));
    cxButton5->setToolTip(QStringLiteral("Die Pachtzahlunge werden neu berechnet"));
    connect(cxButton5, &QPushButton::clicked, this, [this] { run([this] { cxButton5Click(); }); });
    f->addRow(QString(), cxButton5);

    QFormLayout* b = nullptr;
    v->addWidget(group(QStringLiteral("Bankverbindung"), &b));
    auto* inhaber = edit<ui::DBEdit>();
    auto* konto = edit<ui::DBEdit>();
    // Both lookups draw from Bank_ds: the bank box by BLZ, written to the Blz field, and the BIC
    // box by BIC.
    auto* bank = new ui::DBLookupCombo;
    bank->setList(dm_.Bank_ds, QStringLiteral("BLZ"), QStringLiteral("Bank;BLZ"));
    auto* iban = edit<ui::DBEdit>();
    auto* bic = new ui::DBLookupCombo;
    bic->setList(dm_.Bank_ds, QStringLiteral("BIC"), QStringLiteral("BIC"));
    b->addRow(QStringLiteral("Kontoinhaber"), inhaber);
    b->addRow(QStringLiteral("Konto"), konto);
    b->addRow(QStringLiteral("Bank"), bank);
    b->addRow(QStringLiteral("IBAN"), iban);
    b->addRow(QStringLiteral("BIC"), bic);
    v->addStretch(1);
    ui::bindFields(dm_.JAGD_DS, {
        {cxDBTextEdit12, QStringLiteral("PreisA")}, {cxDBTextEdit13, QStringLiteral("PreisB")},
        {cxDBTextEdit13C, QStringLiteral("PreisC")}, {cxDBTextEdit15, QStringLiteral("Sonderzahlung")},
        {cxDBTextEdit11, QStringLiteral("Verwaltungssatz")}, {inhaber, QStringLiteral("Auftraggeber")},
        {konto, QStringLiteral("Konto")}, {bank, QStringLiteral("Blz")}, {iban, QStringLiteral("IBAN")},
        {bic, QStringLiteral("BIC")},
    });
    return page;
}

// Builds the statistics page of read-only totals, followed by the contract and booking dates and a
// note.
QWidget* TJagdForm::buildStatisticsPage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    QFormLayout* f = nullptr;
    v->addWidget(group(QStringLiteral("Statistik"), &f));
    // Each pair is a UTF-8 label and a Latin-1 field name of JAGD_DS. The totals are read-only;
    // Aktualisieren refreshes them through the lease computation.
    std::vector<std::pair<const char*, const char*>> stats{{"Gesamtfläche", "Gesamtflaeche"},
                                                           {"pachtberechtigt", "Pachtflaeche"},
                                                           {" bejagbar", "Jagdflaeche"},
                                                           {"Jagdpacht", "Pachtgesamt"},
                                                           {"Auszahlung", "Zahlgesamt"}};
    for (const auto& [label, field] : stats) {
        auto* e = new ui::DBNumberEdit;
        e->link().setReadOnly(true);
        // Bound one by one inside the loop that creates them, rather than through bindFields.
        e->link().bind(dm_.JAGD_DS, QString::fromLatin1(field));
        f->addRow(QString::fromUtf8(label), e);
    }
    LMDSpeedButton4 = new QPushButton(QStringLiteral("Aktualisieren"));
    LMDSpeedButton4->setObjectName(QStringLiteral("LMDSpeedButton4"));
    LMDSpeedButton4->setToolTip(QStringLiteral("Aktualisiert die Statistik und berechnet die Pachtzahlungen neu "));
    connect(LMDSpeedButton4, &QPushButton::clicked, this, [this] { run([this] { cxButton5Click(); }); });
    f->addRow(QString(), LMDSpeedButton4);

    QFormLayout* s = nullptr;
    v->addWidget(group(QStringLiteral("Sonstiges"), &s));
    auto* vertrag = new ui::DBDateEdit;
    auto* buchung = new ui::DBDateEdit;
    auto* memo = new ui::DBMemo;
    s->addRow(QStringLiteral("Pachtvertrag"), vertrag);
    s->addRow(QStringLiteral("Buchungsdatum"), buchung);
    s->addRow(QStringLiteral("Hinweis"), memo);
    ui::bindFields(dm_.JAGD_DS, {
        {vertrag, QStringLiteral("Pachtvertrag")}, {buchung, QStringLiteral("BuchungsDatum")}, {memo, QStringLiteral("Memo")},
    });
    return page;
}

// Builds the hunter page. A nested tab widget holds a read-only grid with a navigator at index 0
// and a single-record form at index 1, both on JAEGER_DS. The Neu and Löschen buttons sit below
// it.
QWidget* TJagdForm::buildHunterPage()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    hunterPages = new QTabWidget;
    v->addWidget(hunterPages, 1);

    auto* table = new QWidget;
    auto* tv = new QVBoxLayout(table);
    cxGrid1DBTableView1 = new ui::DataGrid;
    cxGrid1DBTableView1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    cxGrid1DBTableView1->setDataSource(dm_.JAEGER_DS);
    // Each entry is a JAEGER_DS field name and the width of its column.
    const std::pair<const char*, int> columns[] = {{"JaegerNr", 60}, {"Anrede", 55}, {"Name", 110}, {"Name2", 80},
                                                   {"Vorname", 90}, {"Strasse", 120}, {"Plz", 50}, {"Ort", 100},
                                                   {"Telefon", 90}, {"Fax", 90}, {"IDJagd", 60}};
    for (const auto& [field, width] : columns)
        cxGrid1DBTableView1->addColumn(ui::GridColumn(QString::fromLatin1(field), {}, true, width));
    // The grid is not editable; changes are made in the Einzelansicht form.
    cxGrid1DBTableView1->setEditable(false);
    cxGrid1DBTableView1->setGroupByBoxVisible(false);
    tv->addWidget(cxGrid1DBTableView1, 1);
    hunterNavigator = new ui::DBNavigator;
    hunterNavigator->setDataSource(dm_.JAEGER_DS);
    // The navigator offers only moving and deleting. It asks the question below before a row is
    // deleted, and new hunters come from the Neu button.
    hunterNavigator->setVisibleButtons(ui::DBNavigator::Moving | ui::DBNavigator::Delete);
    hunterNavigator->setDeleteQuestion(QStringLiteral("Datensatz wirklich löschen ?"));
    tv->addWidget(hunterNavigator);
    hunterPages->addTab(table, QStringLiteral("Tabellenansicht"));

    auto* single = new QWidget;
    auto* sv = new QVBoxLayout(single);
    QFormLayout* f = nullptr;
    sv->addWidget(group(QStringLiteral("Statistik"), &f));
    auto* anrede = choices({QStringLiteral("Herr"), QStringLiteral("Frau")});
    auto* name = edit<ui::DBEdit>();
    auto* vorname = edit<ui::DBEdit>();
    auto* strasse = edit<ui::DBEdit>();
    auto* plz = edit<ui::DBEdit>();
    auto* ort = edit<ui::DBEdit>();
    // Plz and Ort share one form row, with Plz capped at 70 pixels and Ort taking the remaining
    // width.
    auto* plzOrt = new QHBoxLayout;
    plz->setMaximumWidth(70);
    plzOrt->addWidget(plz);
    plzOrt->addWidget(ort, 1);
    auto* zusatz = edit<ui::DBEdit>();
    auto* geb = new ui::DBDateEdit;
    auto* tel = edit<ui::DBEdit>();
    auto* fax = edit<ui::DBEdit>();
    f->addRow(QStringLiteral("Anrede"), anrede);
    f->addRow(QStringLiteral("Name"), name);
    f->addRow(QStringLiteral("Vorname"), vorname);
    f->addRow(QStringLiteral("Strasse"), strasse);
    f->addRow(QStringLiteral("Plz - Ort"), plzOrt);
    f->addRow(QStringLiteral("Zusatz"), zusatz);
    f->addRow(QStringLiteral("Geb-Datum"), geb);
    f->addRow(QStringLiteral("Telefon"), tel);
    f->addRow(QStringLiteral("Fax"), fax);
    sv->addStretch(1);
    hunterPages->addTab(single, QStringLiteral("Einzelansicht"));
    ui::bindFields(dm_.JAEGER_DS, {
        {anrede, QStringLiteral("Anrede")}, {name, QStringLiteral("Name")}, {vorname, QStringLiteral("Vorname")},
        {strasse, QStringLiteral("Strasse")}, {plz, QStringLiteral("Plz")}, {ort, QStringLiteral("Ort")},
        {zusatz, QStringLiteral("Name2")}, {geb, QStringLiteral("GebDat")}, {tel, QStringLiteral("Telefon")},
        {fax, QStringLiteral("Fax")},
    });

    auto* buttons = new QHBoxLayout;
    v->addLayout(buttons);
    LMDSpeedButton5 = new QPushButton(QStringLiteral("Neu"));
    LMDSpeedButton5->setObjectName(QStringLiteral("LMDSpeedButton5"));
    LMDSpeedButton5->setToolTip(QStringLiteral("Neuanlage eines  Jagdausübungsberechtigten"));
    LMDSpeedButton6 = new QPushButton(QStringLiteral("Löschen"));
    LMDSpeedButton6->setObjectName(QStringLiteral("LMDSpeedButton6"));
    LMDSpeedButton6->setToolTip(QStringLiteral("Löschen eines Jagdausübungsberechtigten"));
    // cxPageControl1Change never touches these two buttons, so they stay enabled; they sit only on
    // the hunter page.
    connect(LMDSpeedButton5, &QPushButton::clicked, this, [this] { run([this] { dxBarButton6Click(); }); });
    connect(LMDSpeedButton6, &QPushButton::clicked, this, [this] { run([this] { dxBarButton7Click(); }); });
    buttons->addWidget(LMDSpeedButton5);
    buttons->addWidget(LMDSpeedButton6);
    buttons->addStretch(1);
    return page;
}

// Calls F and shows any exception through ui::showException, so a failed command leaves the window
// open and the slot returns normally.
void TJagdForm::run(const std::function<void()>& f)
{
    try {
        f();
    } catch (...) {
        ui::showException(std::current_exception());
    }
}

// Passes the label text Jagd-Nr.: to Cooperatives::newCooperative.
void TJagdForm::dxBarButton4Click() { coop_.newCooperative(QStringLiteral("Jagd-Nr.:")); }
void TJagdForm::dxBarButton5Click() { coop_.deleteCooperative(); }
void TJagdForm::cxButton5Click() { coop_.computeLease(); }

// After a hunter is created, switches hunterPages to index 1, the Einzelansicht form, so its
// fields can be filled in. If newHunter returns false, the current view stays.
void TJagdForm::dxBarButton6Click()
{
    if (coop_.newHunter())
        hunterPages->setCurrentIndex(1);
}

void TJagdForm::dxBarButton7Click() { coop_.deleteHunter(); }

// On index 3, the hunter tab, only the hunter menu entries are enabled. On the other three pages
// only the cooperative menu entries and the bottom Neu and Löschen buttons are enabled.
void TJagdForm::cxPageControl1Change()
{
    const bool hunters = cxPageControl1->currentIndex() == 3;
    for (QPushButton* b : {LMDSpeedButton1, LMDSpeedButton2})
        b->setEnabled(!hunters);
    dxBarButton4->setEnabled(!hunters);
    dxBarButton5->setEnabled(!hunters);
    dxBarButton6->setEnabled(hunters);
    dxBarButton7->setEnabled(hunters);
}

// Posts pending changes through Cooperatives::postPending; any exception is left to the caller.
void TJagdForm::FormClose() { coop_.postPending(); }

// FormClose runs through run, so a failing post only shows an error. The base closeEvent then
// accepts the event, so the window closes either way.
void TJagdForm::closeEvent(QCloseEvent* e)
{
    run([this] { FormClose(); });
    QWidget::closeEvent(e);
}

} // namespace records
