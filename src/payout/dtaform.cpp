/*
 * Builds the four-page payment dialog around a DtaWizard member, which holds the data, the current
 * page and the steps. The window is built once in the constructor. Each tab page binds its editors
 * and grids to the wizard's data sources, and every button forwards to one wizard step through
 * guarded(). guarded() shows any exception and then calls showState(). showState() also runs on
 * the wizard's changed signal: it enables only the tab of the current page and refreshes the
 * captions, bindings and grid columns that depend on the DTA or SEPA choice. Opening the dialog
 * calls the wizard's FormActivate once, and closing it calls FormClose.
 */
#include "payout/dtaform.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "records/globals.h"
#include "report/exportdialog.h"
#include "report/exportwizard.h"
#include "ui/buttons.h"
#include "ui/datagrid.h"
#include "ui/dbeditors.h"
#include "ui/errorhandler.h"
#include "ui/fieldlink.h"
#include "ui/placement.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace payout {

namespace {

using ui::button;

// Sets the object name and returns the same pointer, so a widget can be created, named and stored
// in one expression.
template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Italic label for the hints beside the editors.
QLabel* note(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
    return l;
}

// Footer formats for the amount sum and the payee count, shared by both payment grids.
const QString kSum = QStringLiteral("Summe: ###,###.##");
const QString kCount = QStringLiteral("Anzahl: ###,###");

} // namespace

// CustomizeWindowHint with only title, system menu and close hints leaves the minimize and
// maximize buttons off.
TDTAForm::TDTAForm(records::DataModule& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , wizard_(dm)
{
    setObjectName(QStringLiteral("DTAForm"));
    setWindowTitle(QStringLiteral("Hegemark - Auszahlung der Jagdpacht"));
    setModal(true);
    // The widgets exist before the changed signal is connected, because showState() touches them.
    buildWindow();
    // Any change in the wizard refreshes tabs, heading and captions.
    connect(&wizard_, &DtaWizard::changed, this, [this] { showState(); });
    resize(980, 640);
    ui::keepPlacement(this, records::iniFilePath(), QStringLiteral("DTAForm"));
}

TDTAForm::~TDTAForm() = default;

void TDTAForm::buildWindow()
{
    auto* lay = new QVBoxLayout(this);
    // The heading text comes from the wizard and is refreshed in showState().
    Label1 = named(new QLabel(wizard_.heading(), this), "Label1");
    QFont f = Label1->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.35);
    Label1->setFont(f);
    lay->addWidget(Label1);

    cxPageControl1 = named(new QTabWidget(this), "cxPageControl1");
    // Tabs are added in wizard page order. showState() selects tab page-1, so page 1 is index 0
    // and page 4 is index 3.
    cxTabSheet1 = buildChoicePage();
    cxTabSheet2 = buildPayerPage();
    cxTabSheet3 = buildCheckPage();
    cxTabSheet6 = buildFilePage();
    cxPageControl1->addTab(cxTabSheet1, QStringLiteral("1. Auswahl Jagdgenossenschaft / Jagdbezirk"));
    cxPageControl1->addTab(cxTabSheet2, QStringLiteral("2. Auftraggeberdaten"));
    cxPageControl1->addTab(cxTabSheet3, QStringLiteral("3. Zahlungsatensätze prüfen"));
    cxPageControl1->addTab(cxTabSheet6, QStringLiteral("Zahlungsdatei erstellen"));
    lay->addWidget(cxPageControl1, 1);

    auto* foot = new QHBoxLayout;
    foot->addStretch();
    LMDSpeedButton7 = button(this, "LMDSpeedButton7", QStringLiteral("Schliessen"));
    connect(LMDSpeedButton7, &QPushButton::clicked, this, [this] { LMDSpeedButton7Click(); });
    foot->addWidget(LMDSpeedButton7);
    lay->addLayout(foot);
    // Sets the enabled tab and the captions for the wizard's starting page.
    showState();
}

QWidget* TDTAForm::buildChoicePage()
{
    auto* page = named(new QWidget, "cxTabSheet1");
    auto* lay = new QVBoxLayout(page);

    auto* typeGroup = new QGroupBox(QStringLiteral("Auswahl Zahlungstyp DTA Datei oder SEPA Datei"), page);
    auto* typeLay = new QHBoxLayout(typeGroup);
    typeLay->addWidget(new QLabel(QStringLiteral("Zahlungstyp"), typeGroup));
    cxDBComboBox1 = named(new ui::DBComboBox(typeGroup), "cxDBComboBox1");
    cxDBComboBox1->setItems({QStringLiteral("DTA Datei"), QStringLiteral("SEPA Datei")});
    // The two items are bound to STAMM_DS's field SEPADatei.
    cxDBComboBox1->link().bind(wizard_.STAMM_DS, QStringLiteral("SEPADatei"));
    // The choice is stored at once.
    connect(cxDBComboBox1, qOverload<int>(&QComboBox::activated), this, [this](int) {
        guarded([this] {
            // Posts only when the record is being edited. guarded() then runs showState(), which
            // picks up the new type on later pages.
            if (wizard_.STAMM_TT->isEditing())
                wizard_.STAMM_TT->post();
        });
    });
    typeLay->addWidget(cxDBComboBox1);
    typeLay->addStretch();
    lay->addWidget(typeGroup);

    auto* choice = new QGroupBox(QStringLiteral("Auswahl Jagdgenossenschaft / Jagdbezirk / Jagdrevier"), page);
    auto* row = new QHBoxLayout(choice);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Auswahl"), choice));
    // Left list: the choices offered, with one Name column and no footer, grouping or filter.
    fcDBTreeView1 = named(new ui::DataGrid(choice), "fcDBTreeView1");
    fcDBTreeView1->addColumn(ui::GridColumn(QStringLiteral("Name"), QStringLiteral("Name"), true, 300));
    fcDBTreeView1->setFooterVisible(false);
    fcDBTreeView1->setGroupByBoxVisible(false);
    fcDBTreeView1->setColumnFilterEnabled(false);
    fcDBTreeView1->setDataSource(wizard_.Jagd_ds);
    // Double-clicking a row does the same as the >> button.
    connect(fcDBTreeView1, &ui::DataGrid::rowDoubleClicked, this, [this] { cxButton3Click(); });
    left->addWidget(fcDBTreeView1);
    row->addLayout(left, 1);
    cxButton3 = button(choice, "cxButton3", QStringLiteral(">>"));
    connect(cxButton3, &QPushButton::clicked, this, [this] { cxButton3Click(); });
    row->addWidget(cxButton3);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("Überweisungsdatei erstellen für"), choice));
    fcDBTreeView2 = named(new ui::DataGrid(choice), "fcDBTreeView2");
    fcDBTreeView2->addColumn(ui::GridColumn(QStringLiteral("Name"), QStringLiteral("Name"), true, 300));
    fcDBTreeView2->setFooterVisible(false);
    fcDBTreeView2->setGroupByBoxVisible(false);
    fcDBTreeView2->setColumnFilterEnabled(false);
    // The right grid shows the chosen entries from DTAJagd_ds; the left one shows Jagd_ds.
    fcDBTreeView2->setDataSource(wizard_.DTAJagd_ds);
    right->addWidget(fcDBTreeView2);
    row->addLayout(right, 1);
    lay->addWidget(choice, 1);

    auto* buttons = new QHBoxLayout;
    LMDSpeedButton6 = button(page, "LMDSpeedButton6", QStringLiteral("Auswahl zurücksetzen"));
    connect(LMDSpeedButton6, &QPushButton::clicked, this, [this] { LMDSpeedButton6Click(); });
    buttons->addWidget(LMDSpeedButton6);
    buttons->addStretch();
    LMDSpeedButton5 = button(page, "LMDSpeedButton5", QStringLiteral("Weiter"));
    connect(LMDSpeedButton5, &QPushButton::clicked, this, [this] { LMDSpeedButton5Click(); });
    buttons->addWidget(LMDSpeedButton5);
    lay->addLayout(buttons);
    return page;
}

QWidget* TDTAForm::buildPayerPage()
{
    auto* page = named(new QWidget, "cxTabSheet2");
    auto* lay = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral(" Auftraggeber - Stammdaten"), page);
    auto* form = new QFormLayout(group);
    edName = named(new ui::DBEdit(group), "edName");
    form->addRow(QStringLiteral("Auftraggeber"), edName);
    lbKonto = new QLabel(QStringLiteral("Konto-Nr"), group);
    // The account and bank-code editors are bound later in bindByType(), since their fields depend
    // on the file type.
    cxDBTextEdit1 = named(new ui::DBEdit(group), "cxDBTextEdit1");
    form->addRow(lbKonto, cxDBTextEdit1);
    lbBlz = new QLabel(QStringLiteral("Bankleitzahl"), group);
    cxDBTextEdit2 = named(new ui::DBEdit(group), "cxDBTextEdit2");
    form->addRow(lbBlz, cxDBTextEdit2);
    edBuchungstext = named(new ui::DBEdit(group), "edBuchungstext");
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(edBuchungstext, 1);
    textRow->addWidget(note(QStringLiteral("( Verwendungszweck 1 )"), group));
    form->addRow(QStringLiteral("Buchungstexte"), textRow);
    cbAnzahl = named(new ui::DBCheckBox(QStringLiteral("Anzahl Flurstücke"), group), "cbAnzahl");
    cbGroesse = named(new ui::DBCheckBox(QStringLiteral("(Gesamt-) Größe (qm)"), group), "cbGroesse");
    cbPreis = named(new ui::DBCheckBox(QStringLiteral("Preis pro ha"), group), "cbPreis");
    auto* options = new QVBoxLayout;
    options->addWidget(cbAnzahl);
    options->addWidget(cbGroesse);
    options->addWidget(cbPreis);
    options->addWidget(note(QStringLiteral("( Verwendungszweck 2 und 3  )"), group));
    options->addWidget(note(QStringLiteral("Beispiel: 2 - 12345 qm - 13,95 EUR/ha"), group));
    form->addRow(QString(), options);
    edMindestbetrag = named(new ui::DBNumberEdit(group), "edMindestbetrag");
    // Amount shown with two decimals and thousands grouping.
    edMindestbetrag->setDisplayFormat(QStringLiteral("#,##0.00"));
    form->addRow(QStringLiteral("Mindestbetrag"), edMindestbetrag);
    cbMitfuehren = named(new ui::DBCheckBox(QStringLiteral("Beträge kleiner als Mindestbetrag als Guthaben mitführen"),
                                            group), "cbMitfuehren");
    cbBeruecksichtigen = named(new ui::DBCheckBox(QStringLiteral("Mitgeführte Guthabenbeträge berücksichtigen"), group),
                               "cbBeruecksichtigen");
    form->addRow(QString(), cbMitfuehren);
    form->addRow(QString(), cbBeruecksichtigen);
    lay->addWidget(group);
    lay->addStretch();
    // The remaining payer fields have fixed names in STAMM_DS and are bound here once.
    ui::bindFields(wizard_.STAMM_DS, {
        {edName, "Name"},
        {edBuchungstext, "Buchungstext"},
        {cbAnzahl, "DTAFlurAnzahl"},
        {cbGroesse, "DTAFlurGroesse"},
        {cbPreis, "DTAPreisHA"},
        {edMindestbetrag, "Mindesbetrag"},
        {cbMitfuehren, "MindesbetragMitfuehren"},
        {cbBeruecksichtigen, "MindestbetragBeruecksichtigen"},
    });

    auto* buttons = new QHBoxLayout;
    LMDSpeedButton10 = button(page, "LMDSpeedButton10", QStringLiteral("Zurück"));
    connect(LMDSpeedButton10, &QPushButton::clicked, this, [this] { LMDSpeedButton10Click(); });
    buttons->addWidget(LMDSpeedButton10);
    buttons->addStretch();
    LMDSpeedButton9 = button(page, "LMDSpeedButton9", QStringLiteral("Weiter"));
    connect(LMDSpeedButton9, &QPushButton::clicked, this, [this] { LMDSpeedButton9Click(); });
    buttons->addWidget(LMDSpeedButton9);
    lay->addLayout(buttons);
    return page;
}

QWidget* TDTAForm::buildCheckPage()
{
    auto* page = named(new QWidget, "cxTabSheet3");
    auto* lay = new QVBoxLayout(page);
    cxPageControl2 = named(new QTabWidget(page), "cxPageControl2");

    // Builds either payment grid. FAILED gives three purpose columns plus a Hinweis column instead
    // of five purpose columns. setGridColumns() later shows or hides columns by these field names.
    auto makeGrid = [](QWidget* parent, const char* name, db::DataSource* source, bool failed) {
        auto* g = named(new ui::DataGrid(parent), name);
        g->addColumn(ui::GridColumn(QStringLiteral("Empfaenger"), QStringLiteral("Empfänger"), true, 200));
        g->addColumn(ui::GridColumn(QStringLiteral("Betrag"), QStringLiteral("Betrag"), true, 90)
                         .withFormat(QStringLiteral("#,##0.00")));
        g->addColumn(ui::GridColumn(QStringLiteral("BLZ"), QStringLiteral("BLZ"), true, 80).withFormat(QStringLiteral("0")));
        g->addColumn(ui::GridColumn(QStringLiteral("Konto"), QStringLiteral("Konto"), true, 90).withFormat(QStringLiteral("0")));
        g->addColumn(ui::GridColumn(QStringLiteral("IBAN"), QStringLiteral("IBAN"), true, 190));
        g->addColumn(ui::GridColumn(QStringLiteral("BIC"), QStringLiteral("BIC"), true, 100));
        // Purpose columns Zweck1..5 for payments, Zweck1..3 for failed ones.
        for (int i = 1; i <= (failed ? 3 : 5); ++i)
            g->addColumn(ui::GridColumn(QStringLiteral("Zweck%1").arg(i), QStringLiteral("Zweck%1").arg(i), true, 170));
        if (failed)
            g->addColumn(ui::GridColumn(QStringLiteral("Hinweis"), QStringLiteral("Hinweis"), true, 120));
        g->addColumn(ui::GridColumn(QStringLiteral("SEPAZweck"), QStringLiteral("SEPA Verwendungszweck"), true, 300));
        // The footer shows the amount sum and the number of payees.
        g->addFooterSum(QStringLiteral("Betrag"), kSum);
        g->addFooterCount(QStringLiteral("Empfaenger"), kCount);
        g->setGroupByBoxVisible(false);
        g->setDataSource(source);
        // Payees in German order: the table's index puts "Böhm" after "Busch".
        g->sortBy(QStringLiteral("Empfaenger"));
        return g;
    };

    auto* payments = new QWidget;
    auto* pLay = new QVBoxLayout(payments);
    pLay->addWidget(new QLabel(QStringLiteral("Korrekte Zahlungsdatensätze"), payments));
    GridZahlung = makeGrid(payments, "GridZahlung", wizard_.Zahlung_ds, false);
    // Incremental search is on only in the list of correct payments.
    GridZahlung->setIncrementalSearchEnabled(true);
    pLay->addWidget(GridZahlung, 1);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    LMDSpeedButton4 = button(payments, "LMDSpeedButton4", QStringLiteral("Drucken"));
    connect(LMDSpeedButton4, &QPushButton::clicked, this, [this] { LMDSpeedButton4Click(); });
    pButtons->addWidget(LMDSpeedButton4);
    pLay->addLayout(pButtons);
    cxPageControl2->addTab(payments, QStringLiteral("Zahlungsdatensätze"));

    auto* failed = new QWidget;
    auto* fLay = new QVBoxLayout(failed);
    fLay->addWidget(new QLabel(QStringLiteral("Nicht ausgeführte Zahlungen"), failed));
    GridFehler = makeGrid(failed, "GridFehler", wizard_.ZahlFehler_ds, true);
    GridFehler->setIncrementalSearchEnabled(false);
    fLay->addWidget(GridFehler, 1);
    auto* fButtons = new QHBoxLayout;
    fButtons->addStretch();
    LMDSpeedButton2 = button(failed, "LMDSpeedButton2", QStringLiteral("Drucken"));
    connect(LMDSpeedButton2, &QPushButton::clicked, this, [this] { LMDSpeedButton2Click(); });
    fButtons->addWidget(LMDSpeedButton2);
    LMDSpeedButton3 = button(failed, "LMDSpeedButton3", QStringLiteral("Datenexport"));
    LMDSpeedButton3->setToolTip(QStringLiteral(
        "Exportieren Sie die Daten in verschiedene Formate um Beispielsweise per Serienbrief die Eigentümer "
        "anzuschreiben, deren Bankverbindung fehlt."));
    connect(LMDSpeedButton3, &QPushButton::clicked, this, [this] { LMDSpeedButton3Click(); });
    fButtons->addWidget(LMDSpeedButton3);
    fLay->addLayout(fButtons);
    cxPageControl2->addTab(failed, QStringLiteral("Nicht ausgeführte Zahlungen"));
    lay->addWidget(cxPageControl2, 1);

    auto* buttons = new QHBoxLayout;
    LMDSpeedButton8 = button(page, "LMDSpeedButton8", QStringLiteral("Zurück"));
    connect(LMDSpeedButton8, &QPushButton::clicked, this, [this] { LMDSpeedButton8Click(); });
    buttons->addWidget(LMDSpeedButton8);
    buttons->addStretch();
    LMDSpeedButton1 = button(page, "LMDSpeedButton1", QStringLiteral("Weiter"));
    connect(LMDSpeedButton1, &QPushButton::clicked, this, [this] { LMDSpeedButton1Click(); });
    buttons->addWidget(LMDSpeedButton1);
    lay->addLayout(buttons);
    return page;
}

QWidget* TDTAForm::buildFilePage()
{
    auto* page = named(new QWidget, "cxTabSheet6");
    auto* lay = new QVBoxLayout(page);
    gbErstellung = named(new QGroupBox(QStringLiteral("  DTA - Erstellung "), page), "gbErstellung");
    auto* form = new QFormLayout(gbErstellung);
    // Helper for the display fields of the file page. An empty FORMAT keeps the default display,
    // and a null FIELD leaves the field unbound so bindByType() can bind it.
    auto text = [&](const char* name, const char* field, const QString& format = {}) {
        auto* t = named(new ui::DBText(gbErstellung), name);
        t->setFrameShape(QFrame::StyledPanel);
        t->setMinimumWidth(260);
        if (!format.isEmpty())
            t->setDisplayFormat(format);
        if (field)
            t->link().bind(wizard_.STAMM_DS, QString::fromLatin1(field));
        return t;
    };
    form->addRow(QStringLiteral("Auftraggeber"), text("txName", "Name"));
    lbKonto4 = new QLabel(QStringLiteral("Kontro"), gbErstellung);
    // The account and bank-code fields of this page follow the file type, so they are bound in
    // bindByType().
    cxDBTextEdit7 = text("cxDBTextEdit7", nullptr);
    form->addRow(lbKonto4, cxDBTextEdit7);
    lbBlz4 = new QLabel(QStringLiteral("Bankleitzahl"), gbErstellung);
    cxDBTextEdit8 = text("cxDBTextEdit8", nullptr);
    form->addRow(lbBlz4, cxDBTextEdit8);
    form->addRow(QStringLiteral("Bank"), text("txBank", "Bank"));
    form->addRow(QStringLiteral("Betrag"), text("txBetrag", "DTABetrag", QStringLiteral("#,##0.00")));
    form->addRow(QStringLiteral("Anzahl"), text("txAnzahl", "DTAAnzahl"));
    CheckBegleit = named(new QCheckBox(QStringLiteral("Begleitzettel drucken"), gbErstellung), "CheckBegleit");
    // Both print options start checked and the PDF option unchecked; cxButton12Click() reads all
    // three.
    CheckBegleit->setChecked(true);
    CheckProtokoll = named(new QCheckBox(QStringLiteral("Protokoll drucken"), gbErstellung), "CheckProtokoll");
    CheckProtokoll->setChecked(true);
    CheckDatei = named(new QCheckBox(QStringLiteral("in Datei ( PDF Dokument ) drucken"), gbErstellung), "CheckDatei");
    form->addRow(QString(), CheckBegleit);
    form->addRow(QString(), CheckProtokoll);
    form->addRow(QString(), CheckDatei);
    cxButton12 = button(gbErstellung, "cxButton12", QStringLiteral("DTA - Datei erstellen"));
    connect(cxButton12, &QPushButton::clicked, this, [this] { cxButton12Click(); });
    form->addRow(QString(), cxButton12);
    lay->addWidget(gbErstellung);
    lay->addStretch();
    auto* buttons = new QHBoxLayout;
    LMDSpeedButton11 = button(page, "LMDSpeedButton11", QStringLiteral("Zurück      "));
    connect(LMDSpeedButton11, &QPushButton::clicked, this, [this] { LMDSpeedButton11Click(); });
    buttons->addWidget(LMDSpeedButton11);
    buttons->addStretch();
    lay->addLayout(buttons);
    // Captions and bindings match the stored type from the start.
    bindByType();
    return page;
}

// Captions and bindings of the account and bank-code fields by file type.
void TDTAForm::bindByType()
{
    // Labels, field names, group title and button text all come from one captions set chosen by
    // the wizard.
    const TypeCaptions t = wizard_.captions();
    // The pointer checks let it run whichever pages have been built.
    if (lbKonto) {
        lbKonto->setText(t.accountLabel);
        lbBlz->setText(t.bankLabel);
        cxDBTextEdit1->link().bind(wizard_.STAMM_DS, t.accountField);
        cxDBTextEdit2->link().bind(wizard_.STAMM_DS, t.bankField);
    }
    if (lbKonto4) {
        // The file page's group title, account label and button text follow the type too.
        gbErstellung->setTitle(t.group4);
        lbKonto4->setText(t.account4Label);
        lbBlz4->setText(t.bankLabel);
        cxDBTextEdit7->link().bind(wizard_.STAMM_DS, t.accountField);
        cxDBTextEdit8->link().bind(wizard_.STAMM_DS, t.bankField);
        cxButton12->setText(t.createButton);
    }
}

void TDTAForm::setGridColumns()
{
    // SEPA shows IBAN, BIC and the SEPA purpose; DTA shows bank code, account and the numbered
    // purposes. In GridFehler, IBAN and BIC are left as they are for both types.
    const bool sepa = wizard_.isSepa();
    for (const char* f : {"BLZ", "Konto", "Zweck1", "Zweck2", "Zweck3", "Zweck4", "Zweck5"})
        GridZahlung->setColumnVisible(QString::fromLatin1(f), !sepa);
    for (const char* f : {"IBAN", "BIC", "SEPAZweck"})
        GridZahlung->setColumnVisible(QString::fromLatin1(f), sepa);
    for (const char* f : {"BLZ", "Konto", "Zweck1", "Zweck2", "Zweck3", "Hinweis"})
        GridFehler->setColumnVisible(QString::fromLatin1(f), !sepa);
    GridFehler->setColumnVisible(QStringLiteral("SEPAZweck"), sepa);
}

void TDTAForm::showState()
{
    // Nothing to update before buildWindow() has created the tabs.
    if (!cxPageControl1)
        return;
    Label1->setText(wizard_.heading());
    const int page = wizard_.page();
    // Only the current page's tab is enabled, so pages change only through the wizard's buttons.
    // Page 3 enables and shows index 2.
    for (int i = 0; i < cxPageControl1->count(); ++i)
        cxPageControl1->setTabEnabled(i, i == page - 1);
    cxPageControl1->setCurrentIndex(page - 1);
    // Pages 2 and 4 show type-dependent captions and bindings, which may have changed on page 1.
    if (page == 2 || page == 4)
        bindByType();
    // Columns follow the type each time page 3 is shown.
    if (page == 3 && GridZahlung)
        setGridColumns();
}

void TDTAForm::guarded(const std::function<void()>& step)
{
    // Catches any exception, not only std::exception, and passes it to the common error display.
    try {
        step();
    } catch (...) {
        ui::showException(std::current_exception());
    }
    // Runs after success and after failure, so the window shows the wizard's state, including a
    // page change made before an error.
    showState();
}

void TDTAForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Once per opening: message boxes activate the window again.
    if (!opened_) {
        // Reset in done(), so the next opening activates again.
        opened_ = true;
        // Errors from FormActivate are shown like those of the buttons.
        guarded([this] { wizard_.FormActivate(); });
    }
}

void TDTAForm::done(int r)
{
    // FormClose errors are shown but do not stop the dialog from closing, because guarded()
    // catches them.
    guarded([this] { wizard_.FormClose(); });
    opened_ = false;
    QDialog::done(r);
}

// Each button handler runs one wizard step inside guarded(), so errors are shown and the tabs
// refreshed afterwards.
void TDTAForm::cxButton3Click() { guarded([this] { wizard_.chooseCurrent(); }); }
void TDTAForm::LMDSpeedButton6Click() { guarded([this] { wizard_.resetSelection(); }); }
void TDTAForm::LMDSpeedButton5Click() { guarded([this] { wizard_.next1(); }); }
void TDTAForm::LMDSpeedButton10Click() { guarded([this] { wizard_.back2(); }); }
void TDTAForm::LMDSpeedButton9Click() { guarded([this] { wizard_.next2(); }); }
void TDTAForm::LMDSpeedButton8Click() { guarded([this] { wizard_.back3(); }); }
void TDTAForm::LMDSpeedButton1Click() { guarded([this] { wizard_.next3(); }); }
void TDTAForm::LMDSpeedButton11Click() { guarded([this] { wizard_.back4(); }); }

void TDTAForm::cxButton12Click()
{
    guarded([this] {
        // The print options are copied into the wizard before create() reads them.
        wizard_.printBegleit = CheckBegleit->isChecked();
        wizard_.printProtokoll = CheckProtokoll->isChecked();
        wizard_.printPdf = CheckDatei->isChecked();
        wizard_.create();
    });
}

// false prints the correct payments, true prints the failed ones.
void TDTAForm::LMDSpeedButton4Click() { guarded([this] { wizard_.printList(false); }); }
void TDTAForm::LMDSpeedButton2Click() { guarded([this] { wizard_.printList(true); }); }

void TDTAForm::LMDSpeedButton3Click()
{
    guarded([this] {
        // Read afresh, so that it holds the failed payments of now.
        std::unique_ptr<db::Query> query = wizard_.exportQuery();
        // The query is closed after the export dialog returns. unique_ptr deletes it at the end of
        // the lambda, also when an exception leaves early.
        query->open();
        report::ExportWizardDialog::execOn(query.get(), nullptr, nullptr, this);
        query->close();
    });
}

// For a dialog, close() goes through reject() and so reaches done(), where FormClose runs.
void TDTAForm::LMDSpeedButton7Click() { close(); }

} // namespace payout
