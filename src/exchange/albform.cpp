/*
 * Builds and runs the three-step cadastre import dialog: choose the folder, look through the
 * cadastre's raw owner lines and owners read-only beside the import option, then the end page.
 * Pages 2 and 3 stay disabled until cxButton2Click opens the cadastre views and a run of import_
 * reports done. raw_ and owners_ are tables on import_'s cadastre connection, shown through
 * rawSource_ and ownerSource_. openCadastreViews and closeCadastreViews keep the sources unlinked
 * whenever those tables are replaced or freed. The import itself is CadastreImport::run, called
 * with the mode taken from the radio group.
 */
#include "exchange/albform.h"

#include "exchange/formkit.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/dbeditors.h"
#include "ui/dbnavigator.h"
#include "ui/dialogs.h"
#include "ui/errorhandler.h"
#include "ui/placement.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace exchange {

namespace {

// Initial caption of cxButton1; cxButton2Click compares against it to tell whether a folder was
// ever chosen.
const QString kChooseCaption = QStringLiteral("Auswahl Verzeichnis");
using formkit::button;

} // namespace

TALBForm::TALBForm(records::DataModule& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , dm_(dm)
    , import_(dm)
{
    setObjectName(QStringLiteral("ALBForm"));
    setWindowTitle(QStringLiteral("Hegemark - ALB Import"));
    setModal(true);
    // The sources start with no dataset; openCadastreViews links them once a folder is set.
    rawSource_ = new db::DataSource(nullptr, this);
    ownerSource_ = new db::DataSource(nullptr, this);

    cxPageControl1 = new QTabWidget(this);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    cxTabSheet1 = buildFolderPage();
    cxTabSheet2 = buildOwnerPage();
    cxTabSheet3 = buildEndPage();
    cxPageControl1->addTab(cxTabSheet1, QStringLiteral("Schritt 1: Auswahl Verzeichnis"));
    cxPageControl1->addTab(cxTabSheet2, QStringLiteral("Schritt 2: Eigentümerdaten"));
    cxPageControl1->addTab(cxTabSheet3, QStringLiteral("Schritt 3: Abschliessen"));
    // Steps 2 and 3 become reachable only through cxButton2Click and a finished run in
    // cxButton3Click.
    cxPageControl1->setTabEnabled(1, false);
    cxPageControl1->setTabEnabled(2, false);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(formkit::header(QStringLiteral("Datenimport aus Flurblick"), this, 1.4));
    lay->addWidget(cxPageControl1, 1);
    resize(640, 520);

    connect(cxButton1, &QPushButton::clicked, this, &TALBForm::cxButton1Click);
    connect(cxButton2, &QPushButton::clicked, this, &TALBForm::cxButton2Click);
    connect(cxButton3, &QPushButton::clicked, this, &TALBForm::cxButton3Click);
    connect(cxButton4, &QPushButton::clicked, this, &TALBForm::cxButton4Click);
    ui::keepPlacement(this, records::iniFilePath(), QStringLiteral("ALBForm"));
}

TALBForm::~TALBForm()
{
    // The sources are child objects deleted by the QObject base after raw_ and owners_ have
    // already been destroyed as members, so they are unlinked from the tables here first.
    closeCadastreViews();
}

QWidget* TALBForm::buildFolderPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("cxTabSheet1"));
    auto* group = new QGroupBox(QStringLiteral("Wählen Sie das Verzeichnis in dem Sie Flurblick installiert haben :"), page);
    cxButton1 = button(group, "cxButton1", kChooseCaption);
    auto* g = new QVBoxLayout(group);
    g->addWidget(cxButton1);
    cxButton2 = button(page, "cxButton2", QStringLiteral("weiter     "));
    auto* lay = new QVBoxLayout(page);
    lay->addWidget(group);
    lay->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cxButton2);
    lay->addLayout(bottom);
    return page;
}

QWidget* TALBForm::buildOwnerPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("cxTabSheet2"));

    auto* rawGroup = new QGroupBox(QStringLiteral("Ursprungsdaten aus dem ALB"), page);
    auto* rawForm = new QFormLayout(rawGroup);
    // Five read-only lines, bound to the fields Name1 to Name5 of the raw Eigentuemer rows.
    for (int i = 1; i <= 5; ++i) {
        auto* e = new ui::DBEdit(rawGroup);
        e->setObjectName(QStringLiteral("edZeile%1").arg(i));
        e->link().setReadOnly(true);
        e->link().bind(rawSource_, QStringLiteral("Name%1").arg(i));
        rawForm->addRow(QStringLiteral("Zeile %1").arg(i), e);
    }
    navRaw = new ui::DBNavigator(rawGroup);
    navRaw->setObjectName(QStringLiteral("navRaw"));
    navRaw->setVisibleButtons(ui::DBNavigator::Moving);
    navRaw->setDataSource(rawSource_);
    rawForm->addRow(navRaw);

    auto* ownerGroup = new QGroupBox(QStringLiteral("Übertragene Daten ( mit Flurblick )"), page);
    auto* ownerForm = new QFormLayout(ownerGroup);
    // Caption and field per editor; only the caption Zusatz differs from its field
    // Zusatzbezeichnung.
    const std::pair<const char*, const char*> fields[] = {
        {"Name", "Name"}, {"Vorname", "Vorname"}, {"Zusatz", "Zusatzbezeichnung"}, {"Strasse", "Strasse"},
        {"Plz", "Plz"},   {"Ort", "Ort"},
    };
    for (const auto& [caption, field] : fields) {
        auto* e = new ui::DBEdit(ownerGroup);
        e->setObjectName(QStringLiteral("ed") + QLatin1String(field));
        e->link().setReadOnly(true);
        e->link().bind(ownerSource_, QLatin1String(field));
        ownerForm->addRow(QLatin1String(caption), e);
    }
    auto* geb = new ui::DBDateEdit(ownerGroup);
    geb->setObjectName(QStringLiteral("edGebDatum"));
    geb->link().setReadOnly(true);
    geb->link().bind(ownerSource_, QStringLiteral("GebDatum"));
    ownerForm->addRow(QStringLiteral("GebDatum"), geb);
    navOwners = new ui::DBNavigator(ownerGroup);
    navOwners->setObjectName(QStringLiteral("navOwners"));
    navOwners->setVisibleButtons(ui::DBNavigator::Moving);
    navOwners->setDataSource(ownerSource_);
    ownerForm->addRow(navOwners);

    auto* options = new QGroupBox(QStringLiteral(" Importoptionen  "), page);
    options->setObjectName(QStringLiteral("cxRadioGroup1"));
    cxRadioGroup1 = new QButtonGroup(options);
    auto* o = new QVBoxLayout(options);
    const QString captions[] = {QStringLiteral("Bestandsdaten überschreiben und mit Importdatenersetzen"),
                                QStringLiteral("Bestandsdaten beibehalten und mit Importdaten ergänzen ")};
    for (int i = 0; i < 2; ++i) {
        auto* r = new QRadioButton(captions[i], options);
        // Ids 0 and 1 are what mode() reads back.
        cxRadioGroup1->addButton(r, i);
        o->addWidget(r);
    }
    // Replace is preselected, so mode() gives Replace unless the user switches.
    cxRadioGroup1->button(0)->setChecked(true);

    cxButton3 = button(page, "cxButton3", QStringLiteral("weiter     "));
    auto* top = new QHBoxLayout;
    top->addWidget(rawGroup, 1);
    top->addWidget(ownerGroup, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(options, 1);
    bottom->addWidget(cxButton3, 0, Qt::AlignBottom);
    auto* lay = new QVBoxLayout(page);
    lay->addLayout(top, 1);
    lay->addLayout(bottom);
    return page;
}

QWidget* TALBForm::buildEndPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("cxTabSheet3"));
    auto* done = formkit::header(QStringLiteral("Datenübernahme beendet !"), page, 1.4);
    cxButton4 = button(page, "cxButton4", QStringLiteral("Fenster schliessen"));
    auto* lay = new QVBoxLayout(page);
    lay->addStretch();
    lay->addWidget(done, 0, Qt::AlignCenter);
    lay->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cxButton4);
    lay->addLayout(bottom);
    return page;
}

ImportMode TALBForm::mode() const
{
    // Id 1 gives Merge; id 0, or -1 when no button is checked, gives Replace.
    return cxRadioGroup1->checkedId() == 1 ? ImportMode::Merge : ImportMode::Replace;
}

void TALBForm::closeCadastreViews()
{
    // The datasets are unset before the tables are freed, so no source points at a destroyed
    // table; with nothing open the resets do nothing.
    rawSource_->setDataset(nullptr);
    ownerSource_->setDataset(nullptr);
    raw_.reset();
    owners_.reset();
}

void TALBForm::openCadastreViews()
{
    // Closing first makes a repeated call replace the tables instead of leaving the old ones
    // linked.
    closeCadastreViews();
    raw_ = std::make_unique<db::Table>(&import_.cadastre(), QStringLiteral("Eigentuemer"));
    raw_->setIndexName(QStringLiteral("NAME"));
    raw_->open();
    owners_ = std::make_unique<db::Table>(&import_.cadastre(), QStringLiteral("Besitzer"));
    owners_->setIndexName(QStringLiteral("IDBESITZER"));
    owners_->open();
    rawSource_->setDataset(raw_.get());
    ownerSource_->setDataset(owners_.get());
}

void TALBForm::cxButton1Click()
{
    const QString folder = formkit::chooseCadastreFolder(import_.folder());
    // An empty result means the choice was cancelled; folder and caption stay as they were.
    if (folder.isEmpty())
        return;
    try {
        // The views read the connection that the new folder replaces.
        closeCadastreViews();
        import_.setFolder(folder);
        cxButton1->setText(QStringLiteral("Gewähltes Verzeichnis : ") + folder);
        // The views are reopened on the new connection only once step 2 is reached; before that
        // cxButton2Click opens them.
        if (cxPageControl1->isTabEnabled(1))
            openCadastreViews();
    } catch (...) {
        ui::showException(std::current_exception());
    }
}

void TALBForm::cxButton2Click()
{
    // The caption check catches a window in which no folder was chosen yet, even if the import
    // already holds one.
    if (cxButton1->text() == kChooseCaption || !import_.hasFolder()) {
        ui::dialogs().message(QStringLiteral("Bitte ein Verzeichnis wählen !"));
        return;
    }
    try {
        openCadastreViews();
        cxPageControl1->setTabEnabled(1, true);
        cxPageControl1->setCurrentIndex(1);
    } catch (...) {
        ui::showException(std::current_exception());
    }
}

void TALBForm::cxButton3Click()
{
    // The sources stop following the tables while the import writes to them.
    rawSource_->detach();
    ownerSource_->detach();
    try {
        const CadastreImportResult r = import_.run(mode());
        // Only a finished run unlocks step 3; otherwise the window stays on step 2.
        if (r.done) {
            cxPageControl1->setTabEnabled(2, true);
            cxPageControl1->setCurrentIndex(2);
        }
    } catch (...) {
        ui::showException(std::current_exception());
    }
    // Runs after success and failure alike, so both views are reattached and refreshed to show
    // what the run left.
    for (db::DataSource* s : {rawSource_, ownerSource_}) {
        s->attach();
        if (db::Dataset* ds = s->dataset())
            ds->refresh();
    }
}

void TALBForm::cxButton4Click()
{
    close();
}

void TALBForm::FormActivate()
{
    // Each show starts on page 1; the enabled state of the other tabs is left as it was.
    cxPageControl1->setCurrentIndex(0);
}

void TALBForm::showEvent(QShowEvent* e)
{
    FormActivate();
    QDialog::showEvent(e);
}

void TALBForm::done(int r)
{
    // An edit still open on STAMM_TT is posted before the dialog closes; if posting throws, the
    // error is shown and the dialog closes anyway.
    if (dm_.STAMM_TT && dm_.STAMM_TT->isEditing()) {
        try {
            dm_.STAMM_TT->post();
        } catch (...) {
            ui::showException(std::current_exception());
        }
    }
    QDialog::done(r);
}

} // namespace exchange
