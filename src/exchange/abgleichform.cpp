/*
 * Reconciliation window that compares stored parcels and owners with a chosen cadastre folder. The
 * result rows of the "abgleich" table drive two detail views: stored owners from FlurBesitzer, and
 * cadastre owner lines from EigenFlur in the folder's connection. The new parcels of print_ drive
 * a third, EigenFlur by KatasterNrGroesse. The cadastre line views must be closed before the
 * folder changes and reopened after it. Each command calls the reconciliation object rec_ and then
 * rereads every open dataset.
 */
#include "exchange/abgleichform.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "exchange/abgleichdruckform.h"
#include "exchange/cadastreimport.h"
#include "exchange/formkit.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/windowregistry.h"
#include "ui/datagrid.h"
#include "ui/dbeditors.h"
#include "ui/dialogs.h"
#include "ui/errorhandler.h"
#include "ui/placement.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace exchange {

namespace {

// Shown until a folder is open; openLineViews then replaces it with the folder path.
const QString kChooseCaption = QStringLiteral("Auswahl Verzeichnis");
// Window names passed to canOpen_ and open_.
const QString kFlurForm = QStringLiteral("FlurForm");
const QString kPicker = QStringLiteral("GenosseSuchForm");
// Widths of the columns: texts of this length show whole, longer ones are cut.
const QString kKatSample = QStringLiteral("031234-001-0123/04");
const QString kOwnerSample = QStringLiteral("Mustermann, Hans, Weg 1");

using formkit::button;
using formkit::header;

// Captions with the values of the current row's FIELDS, in a line.
QWidget* labelLine(db::DataSource* source, std::initializer_list<std::pair<const char*, const char*>> fields,
                   QWidget* parent)
{
    // Each pair adds a bold caption and a DBText bound to that field of SOURCE, named "lbl" plus
    // the field, so the line follows the current row.
    auto* w = new QWidget(parent);
    auto* lay = new QHBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    for (const auto& [caption, field] : fields) {
        auto* c = new QLabel(QString::fromUtf8(caption), w);
        QFont f = c->font();
        f.setBold(true);
        c->setFont(f);
        auto* value = new ui::DBText(w);
        value->setObjectName(QStringLiteral("lbl") + QLatin1String(field));
        value->link().bind(source, QLatin1String(field));
        lay->addWidget(c);
        lay->addWidget(value);
        lay->addSpacing(12);
    }
    lay->addStretch();
    return w;
}

// "Status" and "Hinweis" of the current row.
QWidget* statusLine(db::DataSource* source, QWidget* parent)
{
    return labelLine(source, {{"Status", "Status"}, {"Hinweis", "Hinweis"}}, parent);
}

ui::DataGrid* grid(QWidget* parent, const char* name, db::DataSource* source)
{
    auto* g = new ui::DataGrid(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setDataSource(source);
    return g;
}

// A width that shows the widest of SAMPLES (the caption among them) in G's font: the
// columns sized by their fields would put the last ones past the window's edge.
int widthFor(const ui::DataGrid* g, const QStringList& samples)
{
    // Example: samples 90 and 120 pixels wide give a width of 136, which leaves 16 pixels for cell
    // margins.
    const QFontMetrics fm(g->font());
    int w = 0;
    for (const QString& s : samples)
        w = std::max(w, fm.horizontalAdvance(s));
    return w + 16;
}

void addSized(ui::DataGrid* g, const QString& field, const QString& caption, const QStringList& samples)
{
    // The caption joins the samples so the header always fits. A column with no samples is as wide
    // as its caption.
    g->addColumn({field, caption, true, widthFor(g, QStringList(samples) << caption)});
}

// The key of the result row under SOURCE, or -1.
qint64 currentRow(db::DataSource* source)
{
    // Returns -1 for a source with no dataset, a closed one or an empty one. The callers pass this
    // value on unchecked.
    db::Dataset* ds = source->dataset();
    if (!ds || !ds->isActive() || ds->isEmpty())
        return -1;
    return ds->bookmark();
}

} // namespace

TAbgleichForm::TAbgleichForm(records::DataModule& dm, std::function<bool(const QString&)> canOpen,
                             std::function<void(const QString&, const QString&)> open, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
    , dm_(dm)
    , rec_(dm)
    , print_(dm, rec_)
    , canOpen_(std::move(canOpen))
    , open_(std::move(open))
{
    setObjectName(QStringLiteral("AbgleichForm"));
    setWindowTitle(QStringLiteral("Hegemark - ALB Datenabgleich"));
    setModal(true);

    // Rows with Status 'Neu' are left out of this view.
    results_ = std::make_unique<db::Table>(&dm.connection(), QStringLiteral("abgleich"));
    results_->setIndexName(QStringLiteral("KATASTERNR"));
    results_->setFilter(QStringLiteral("Status <> 'Neu'"));
    results_->setFiltered(true);
    resultsSource_ = new db::DataSource(results_.get(), this);
    // Shows the FlurBesitzer rows of the current result row's IDFLUR, with a lookup field Name
    // built from the Besitzer table through IDBesitzer.
    links_ = std::make_unique<db::Table>(&dm.connection(), QStringLiteral("FlurBesitzer"));
    links_->setIndexName(QStringLiteral("IDFLUR"));
    links_->addLookupField(QStringLiteral("Name"), 100,
                           {QStringLiteral("IDBesitzer"), QStringLiteral("Besitzer"), QStringLiteral("IDBesitzer"),
                            QStringLiteral("NameLang")});
    links_->setMasterSource(resultsSource_);
    links_->setMasterFields(QStringLiteral("IDFLUR"));
    linksSource_ = new db::DataSource(links_.get(), this);
    newSource_ = new db::DataSource(&print_.newParcels(), this);
    // Both sources start empty; openLineViews gives them tables on the cadastre connection once a
    // folder is known.
    linesSource_ = new db::DataSource(nullptr, this);
    newLinesSource_ = new db::DataSource(nullptr, this);

    cxPageControl1 = new QTabWidget(this);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    cxPageControl1->addTab(buildResultPage(), QStringLiteral("Hegemark <-> neue ALB Daten"));
    cxPageControl1->addTab(buildNewPage(), QStringLiteral("Neue Flurstücke"));

    cxButton1 = button(this, "cxButton1", kChooseCaption);
    cxButton2 = button(this, "cxButton2", QStringLiteral("Abgleich durchführen"));
    cxButton6 = button(this, "cxButton6", QStringLiteral("Drucken"));
    LMDSpeedButton7 = button(this, "LMDSpeedButton7", QStringLiteral("Schliessen"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cxButton1);
    bottom->addWidget(cxButton2);
    bottom->addStretch();
    bottom->addWidget(cxButton6);
    bottom->addWidget(LMDSpeedButton7);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(cxPageControl1, 1);
    lay->addLayout(bottom);
    resize(1180, 720);

    connect(cxButton1, &QPushButton::clicked, this, &TAbgleichForm::cxButton1Click);
    connect(cxButton2, &QPushButton::clicked, this, &TAbgleichForm::cxButton2Click);
    // cxButton3 to cxButton8 are made in buildResultPage and buildNewPage, which run in the addTab
    // calls above, so they exist before these connects.
    connect(cxButton3, &QPushButton::clicked, this, &TAbgleichForm::cxButton3Click);
    connect(cxButton4, &QPushButton::clicked, this, &TAbgleichForm::cxButton4Click);
    connect(cxButton5, &QPushButton::clicked, this, &TAbgleichForm::cxButton5Click);
    connect(cxButton6, &QPushButton::clicked, this, &TAbgleichForm::cxButton6Click);
    connect(cxButton7, &QPushButton::clicked, this, &TAbgleichForm::cxButton7Click);
    connect(cxButton8, &QPushButton::clicked, this, &TAbgleichForm::cxButton8Click);
    connect(LMDSpeedButton7, &QPushButton::clicked, this, &TAbgleichForm::LMDSpeedButton7Click);

    results_->open();
    links_->open();
    // The default folder; an empty "ALB" leaves the window without cadastre data until one
    // is chosen.
    try {
        rec_.openDefault();
    } catch (...) {
        ui::showException(std::current_exception());
    }
    // Runs even when openDefault failed; without a folder it only clears the line views.
    openLineViews();
    ui::keepPlacement(this, records::iniFilePath(), QStringLiteral("AbgleichForm"));
}

TAbgleichForm::~TAbgleichForm()
{
    // The data sources are children of the dialog and outlive the member tables, so their tables
    // are taken away first.
    closeLineViews();
}

QWidget* TAbgleichForm::buildResultPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("cxTabSheet1"));
    cxButton3 = button(page, "cxButton3", QStringLiteral("Flurstück anzeigen"));
    auto* top = new QHBoxLayout;
    top->addWidget(header(QStringLiteral("Abgleich Hegemark <-> neue ALB Daten"), page), 1);
    top->addWidget(cxButton3);

    cxGrid1 = grid(page, "cxGrid1", resultsSource_);
    // The sample and status::Replaced set the width of the Status column.
    addSized(cxGrid1, QStringLiteral("Status"), QStringLiteral("Status"), {QStringLiteral("100 % OK "), status::Replaced});
    addSized(cxGrid1, QStringLiteral("Jagdgenossenschaft"), QStringLiteral("Jagdgenossenschaft"),
             {QStringLiteral("JG Bad Bevensen")});
    addSized(cxGrid1, QStringLiteral("JagdEigentuemer"), QStringLiteral("Eigentuemer (Bestand Hegemark)"), {});
    addSized(cxGrid1, QStringLiteral("ALBEigentuemer"), QStringLiteral("Eigentuemer (neue ALB Daten)"), {});
    addSized(cxGrid1, QStringLiteral("KatasterNr"), QStringLiteral("KatasterNr"), {kKatSample});
    addSized(cxGrid1, QStringLiteral("Hinweis"), QStringLiteral("Hinweis"), {QStringLiteral("Name OK- Vorname OK- PLZ OK")});
    addSized(cxGrid1, QStringLiteral("IDFLUR"), QStringLiteral("IDFLUR"), {QStringLiteral("0000000")});
    // The initial order is by the new owner, not by the index KATASTERNR.
    cxGrid1->sortBy(QStringLiteral("ALBEigentuemer"));

    auto* stored = new QGroupBox(QStringLiteral("Eigentümer in Hegemark"), page);
    cxGridOwners = grid(stored, "cxGridOwners", linksSource_);
    cxGridOwners->addColumn({QStringLiteral("Master"), QStringLiteral("Master")});
    addSized(cxGridOwners, QStringLiteral("Name"), QStringLiteral("Name"), {kOwnerSample});
    addSized(cxGridOwners, QStringLiteral("IDBesitzer"), QStringLiteral("IDBesitzer"), {QStringLiteral("0000000")});
    (new QVBoxLayout(stored))->addWidget(cxGridOwners);

    auto* cadastre = new QGroupBox(QStringLiteral("Eigentümer aus ALB Daten"), page);
    // Cadastre owner lines of the current result row. They stay empty until a folder is open.
    cxGridLines = grid(cadastre, "cxGridLines", linesSource_);
    cxGridLines->addColumn({QStringLiteral("Master"), QStringLiteral("Master")});
    addSized(cxGridLines, QStringLiteral("Name"), QStringLiteral("Name"), {kOwnerSample});
    addSized(cxGridLines, QStringLiteral("KatasterNr"), QStringLiteral("KatasterNr"), {kKatSample});
    addSized(cxGridLines, QStringLiteral("IDEigentuemer"), QStringLiteral("IDEigentuemer"), {QStringLiteral("0000000")});
    cxButton4 = button(cadastre, "cxButton4", QStringLiteral("Eigentümerwechsel durchführen"));
    cxButton5 = button(cadastre, "cxButton5", QStringLiteral("Eigentümerbestand"));
    auto* c = new QVBoxLayout(cadastre);
    c->addWidget(cxGridLines, 1);
    auto* cb = new QHBoxLayout;
    cb->addWidget(cxButton4);
    cb->addWidget(cxButton5);
    cb->addStretch();
    c->addLayout(cb);

    auto* owners = new QHBoxLayout;
    owners->addWidget(stored, 1);
    owners->addWidget(cadastre, 1);
    auto* lay = new QVBoxLayout(page);
    lay->addLayout(top);
    // The result grid gets 3 parts of the height and the owner boxes 2.
    lay->addWidget(cxGrid1, 3);
    lay->addWidget(statusLine(resultsSource_, page));
    lay->addLayout(owners, 2);
    return page;
}

QWidget* TAbgleichForm::buildNewPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("cxTabSheet2"));
    auto* top = new QHBoxLayout;
    top->addWidget(header(QStringLiteral("Neue Flurstücke "), page));
    top->addWidget(new QLabel(QStringLiteral("(in den ALB Daten enthalten, nicht in Hegemark )"), page), 1);

    cxGrid2 = grid(page, "cxGrid2", newSource_);
    newParcelColumns();

    auto* lines = new QGroupBox(QStringLiteral("Eigentümerdaten"), page);
    cxGridNewLines = grid(lines, "cxGridNewLines", newLinesSource_);
    cxGridNewLines->addColumn({QStringLiteral("Master"), QStringLiteral("Master")});
    addSized(cxGridNewLines, QStringLiteral("Name"), QStringLiteral("Name"), {kOwnerSample});
    addSized(cxGridNewLines, QStringLiteral("KatasterNr"), QStringLiteral("KatasterNr"), {kKatSample});
    // A fixed width of 190, with no samples.
    cxGridNewLines->addColumn({QStringLiteral("JagdIDBesitzer"), QStringLiteral("IDEigentuemer aus Hegemark"), true, 190});
    cxButton7 = button(lines, "cxButton7", QStringLiteral("Flurstück und Eigentümer nach Hegemark übernehmen"));
    cxButton8 = button(lines, "cxButton8", QStringLiteral("Auswahl Eigentümerbestand"));
    // Holds the hunt ID for takeover, at most 10 characters. cxButton7Click trims it.
    cxTextEdit1 = new QLineEdit(lines);
    cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    cxTextEdit1->setMaxLength(10);
    auto* jagd = new QLabel(QStringLiteral("Zuordnung zu Jagd ID"), lines);
    jagd->setBuddy(cxTextEdit1);
    auto* l = new QVBoxLayout(lines);
    l->addWidget(cxGridNewLines, 1);
    auto* lb = new QHBoxLayout;
    lb->addWidget(cxButton7);
    lb->addWidget(cxButton8);
    lb->addStretch();
    lb->addWidget(jagd);
    lb->addWidget(cxTextEdit1);
    l->addLayout(lb);

    auto* lay = new QVBoxLayout(page);
    lay->addLayout(top);
    lay->addWidget(cxGrid2, 3);
    lay->addWidget(statusLine(newSource_, page));
    lay->addWidget(lines, 2);
    return page;
}

// Runs once while the page is built, before any folder is open, and again from openLineViews after
// each folder, so the lookups read the cadastre connection in use.
void TAbgleichForm::newParcelColumns()
{
    // Flur, Flur Nr, Gemarkung and Groesse are the cadastre's parcel row of the new row,
    // read from the cadastre folder in use (a new folder gives new columns).
    db::Connection* cad = rec_.cadastre();
    const QString parcels = QStringLiteral("ALBImport");
    const QString kat = QStringLiteral("KatasterNr");
    const QString group = QStringLiteral("KatasterNrGroesse");
    // The columns are rebuilt from scratch, so calling this again adds no duplicates.
    cxGrid2->clearColumns();
    addSized(cxGrid2, QStringLiteral("Status"), QStringLiteral("Status"), {status::Created});
    addSized(cxGrid2, kat, kat, {kKatSample});
    // Groesse is looked up by KatasterNrGroesse. The other three are looked up by KatasterNr in
    // ALBImport.
    const struct {
        const char* field;
        const char* caption;
        const char* sample;
        QString key;
        const char* shown;
    } looked[] = {
        {"Flur", "Flur", "000", kat, "Flur"},
        {"FlurNr", "Flur Nr", "0000/00", kat, "Flurstueck"},
        {"Gemarkung", "Gemarkung", "Bad Bevensen-Ost", kat, "Gemarkung"},
        {"Groesse", "Groesse", "0000000", group, "Groesse"},
    };
    // Each width fits the caption and the sample.
    for (const auto& l : looked)
        cxGrid2->addColumn(ui::GridColumn(QLatin1String(l.field), QString::fromUtf8(l.caption), true,
                                          widthFor(cxGrid2, {QLatin1String(l.caption), QLatin1String(l.sample)}))
                               .withLookup(ui::GridLookup::from(cad, parcels, l.key, QLatin1String(l.shown), l.key)));
    addSized(cxGrid2, QStringLiteral("Hinweis"), QStringLiteral("Hinweis"), {QStringLiteral("Name OK- Vorname OK- PLZ OK")});
    addSized(cxGrid2, QStringLiteral("IDFLUR"), QStringLiteral("IDFLUR"), {QStringLiteral("0000000")});
    cxGrid2->sortBy(QStringLiteral("Hinweis"));
}

void TAbgleichForm::closeLineViews()
{
    // The sources let go of the tables before they are freed. A second call is harmless, since
    // resetting an empty pointer does nothing.
    linesSource_->setDataset(nullptr);
    newLinesSource_->setDataset(nullptr);
    lines_.reset();
    newLines_.reset();
}

void TAbgleichForm::openLineViews()
{
    // Any earlier views close first, so a failure below leaves the sources without a table rather
    // than pointing at the old connection.
    closeLineViews();
    if (!rec_.hasFolder())
        return;
    // Cadastre owner lines that follow the current result row by KatasterNr.
    lines_ = std::make_unique<db::Table>(rec_.cadastre(), QStringLiteral("EigenFlur"));
    lines_->setIndexName(QStringLiteral("KATASTERNR"));
    lines_->setMasterSource(resultsSource_);
    lines_->setMasterFields(QStringLiteral("KatasterNr"));
    lines_->open();
    // The same table a second time, following the current new parcel by KatasterNrGroesse.
    newLines_ = std::make_unique<db::Table>(rec_.cadastre(), QStringLiteral("EigenFlur"));
    newLines_->setIndexName(QStringLiteral("KATASTERNRGROESSE"));
    newLines_->setMasterSource(newSource_);
    newLines_->setMasterFields(QStringLiteral("KatasterNrGroesse"));
    newLines_->open();
    linesSource_->setDataset(lines_.get());
    newLinesSource_->setDataset(newLines_.get());
    // The lookup columns are rebuilt against the new cadastre connection.
    newParcelColumns();
    cxButton1->setText(QStringLiteral("Gewähltes Verzeichnis : ") + rec_.folder());
}

void TAbgleichForm::reread()
{
    // Every active dataset is refreshed. The line tables are null while no folder is open, and the
    // null check skips them.
    for (db::Dataset* ds : {static_cast<db::Dataset*>(results_.get()), static_cast<db::Dataset*>(links_.get()),
                            static_cast<db::Dataset*>(&print_.newParcels()), static_cast<db::Dataset*>(lines_.get()),
                            static_cast<db::Dataset*>(newLines_.get())})
        if (ds && ds->isActive())
            ds->refresh();
}

void TAbgleichForm::updateCommands()
{
    // Permissions are read each time the window is shown. cxButton3Click checks again on click.
    const bool card = canOpen_ && canOpen_(kFlurForm);
    const bool picker = canOpen_ && canOpen_(kPicker);
    cxButton3->setEnabled(card);
    cxButton5->setEnabled(picker);
    cxButton8->setEnabled(picker);
}

void TAbgleichForm::showEvent(QShowEvent* e)
{
    updateCommands();
    QDialog::showEvent(e);
}

void TAbgleichForm::cxButton1Click()
{
    // An empty result means the choice was cancelled, and nothing changes.
    const QString folder = formkit::chooseCadastreFolder(rec_.folder());
    if (folder.isEmpty())
        return;
    try {
        // The line views read the connection that the new folder replaces.
        closeLineViews();
        rec_.setFolder(folder);
    } catch (...) {
        ui::showException(std::current_exception());
    }
    // Runs even when setFolder threw, reopening the views on whatever folder rec_ then holds, or
    // on none.
    try {
        openLineViews();
        reread();
    } catch (...) {
        ui::showException(std::current_exception());
    }
}

void TAbgleichForm::cxButton2Click()
{
    // Both result sources stay detached during the run and are reattached after it, even when it
    // throws.
    resultsSource_->detach();
    newSource_->detach();
    try {
        rec_.run();
    } catch (...) {
        ui::showException(std::current_exception());
    }
    resultsSource_->attach();
    newSource_->attach();
    reread();
    // A new run is read from the first row of each grid (in the grid's order), wherever the
    // cursors stood before.
    for (ui::DataGrid* g : {cxGrid1, cxGrid2}) {
        g->refreshIfStale();
        if (g->rowCount() > 0)
            g->setCurrentRow(0);
    }
}

void TAbgleichForm::cxButton3Click()
{
    // Needs a result row and permission to open the parcel window; otherwise nothing happens.
    const qint64 row = currentRow(resultsSource_);
    if (row < 0 || !canOpen_ || !canOpen_(kFlurForm))
        return;
    const QString parcel = results_->fieldByName(QStringLiteral("IDFLUR")).asString();
    db::Table& flur = *dm_.FLUR_TT;
    try {
        // The parcels stay in key order afterwards.
        flur.setIndexName(QStringLiteral("IDFLUR"));
        // FLUR_DS is detached only for the search. The catch reattaches it if the search threw in
        // between.
        dm_.FLUR_DS->detach();
        // An empty IDFLUR is never searched. The parcel window opens only when the key is found.
        const bool found = !parcel.isEmpty() && flur.findKey(parcel);
        dm_.FLUR_DS->attach();
        if (found)
            open_(kFlurForm, QStringLiteral("modal"));
    } catch (...) {
        if (!dm_.FLUR_DS->isAttached())
            dm_.FLUR_DS->attach();
        ui::showException(std::current_exception());
    }
}

void TAbgleichForm::cxButton4Click()
{
    try {
        // Without a current row, -1 is passed.
        rec_.ownerChange(currentRow(resultsSource_));
    } catch (...) {
        ui::showException(std::current_exception());
    }
    reread();
}

bool TAbgleichForm::pickOwner()
{
    if (!canOpen_ || !canOpen_(kPicker))
        return false;
    // The picker sets TakeOverFlag. It is cleared first so that an old "J" cannot count as a
    // choice.
    records::globals().TakeOverFlag.clear();
    open_(kPicker, QString());
    // Read right after open_ returns, so only a choice made in that picker counts.
    return records::globals().TakeOverFlag == QLatin1String("J");
}

void TAbgleichForm::assignPicked(db::Table* lines, const QString& none,
                                 const std::function<void(const QString&, const QString&)>& assign)
{
    // Without open lines, or with no rows, only the message NONE is shown.
    if (!lines || lines->isEmpty()) {
        ui::dialogs().info(none);
        return;
    }
    // The cadastre owner is read before the picker opens, from the current line.
    const QString cadastreOwner = lines->fieldByName(QStringLiteral("IDEigentuemer")).asString();
    // A cancelled pick changes nothing and skips the reread.
    if (!pickOwner())
        return;
    try {
        assign(cadastreOwner, records::globals().SelectedOwnerId);
    } catch (...) {
        ui::showException(std::current_exception());
    }
    // Runs also after a failed assignment, so the grids show the stored state.
    reread();
}

void TAbgleichForm::cxButton5Click()
{
    assignPicked(lines_.get(), QStringLiteral("Bitte einen Eigentümer aus den ALB Daten wählen !"),
                 [this](const QString& owner, const QString& key) { rec_.assignOwner(owner, key); });
}

void TAbgleichForm::cxButton6Click()
{
    // One print dialog is shared through the window registry. It is made without a parent on first
    // use, so its choices persist between prints.
    auto* dialog = records::findWindow<TAbgleichDruckForm>();
    if (!dialog)
        dialog = &records::window<TAbgleichDruckForm>([] { return new TAbgleichDruckForm(); });
    // Set on every call, since the shared dialog may last longer than this window.
    dialog->setPrinting(&print_);
    dialog->exec();
}

void TAbgleichForm::cxButton7Click()
{
    try {
        // Takes over the current new parcel. Without a current row, -1 is passed, along with the
        // trimmed hunt ID.
        rec_.takeOver(currentRow(newSource_), cxTextEdit1->text().trimmed());
    } catch (...) {
        ui::showException(std::current_exception());
    }
    reread();
}

void TAbgleichForm::cxButton8Click()
{
    assignPicked(newLines_.get(), QStringLiteral("Bitte eine Zeile der Eigentümerdaten wählen !"),
                 [this](const QString& owner, const QString& key) { rec_.assignLines(owner, key); });
}

void TAbgleichForm::LMDSpeedButton7Click()
{
    // Closes the dialog.
    close();
}

} // namespace exchange
