// The assembly window (see versammlung.h).
#include "assembly/versammlung.h"

#include "assembly/assembly.h"
#include "assembly/jagdauswahl.h"
#include "assembly/prints.h"
#include "assembly/versameinzel.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/windowregistry.h"
#include "report/exportdialog.h"
#include "report/exportwizard.h"
#include "ui/datagrid.h"
#include "ui/dbeditors.h"
#include "ui/dialogs.h"
#include "ui/placement.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace assembly {

namespace {

// Takes the font by value and returns a bold copy; the caller's font object is unchanged.
QFont bold(QFont f)
{
    f.setBold(true);
    return f;
}

// The object name is the field name. An empty format leaves the text's default display, which the
// hectare field uses.
ui::DBText* resultField(QWidget* parent, db::DataSource* source, const char* field, const QString& format)
{
    auto* t = new ui::DBText(parent);
    t->setObjectName(QLatin1String(field));
    t->setFrameShape(QFrame::StyledPanel);
    t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    t->setMinimumWidth(90);
    if (!format.isEmpty())
        t->setDisplayFormat(format);
    t->link().bind(source, QLatin1String(field));
    return t;
}

QLabel* redLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(bold(l->font()));
    l->setStyleSheet(QStringLiteral("color: red"));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

// prints_ is built from *a_, so this relies on a_ being declared before prints_.
TVersammlungForm::TVersammlungForm(records::DataModule& dm, QWidget* parent)
    : QDialog(parent), dm_(dm), a_(std::make_unique<Assembly>(dm)), prints_(std::make_unique<Prints>(*a_))
{
    setObjectName(QStringLiteral("VersammlungForm"));
    setWindowTitle(QStringLiteral("Hegemark - Genossenschafsversammlung"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setModal(true);
    prints_->report().setParentWidget(this);

    buildMenu();
    auto* notice = new QLabel(QStringLiteral("Diese Tabelle enthält nur Eigentümer mit pachtberechtigen Flurstücken !"), this);
    notice->setFont(bold(notice->font()));
    // buildGrid creates cxGrid2, and buildVotes (called while laying out) creates LMDLabel1 and
    // LMDSpeedButton2. The blink timer, showRecalc and the connections below use all three, so
    // they must come after the layout.
    buildGrid();

    cxComboBox1 = new QComboBox(this);
    cxComboBox1->setObjectName(QStringLiteral("cxComboBox1"));
    // The items are added in enum order, so index 0 is Einzeln; BesitzerBrief_dsDataChange relies
    // on that.
    for (BallotMode m : {BallotMode::Einzeln, BallotMode::Anwesend, BallotMode::Alle})
        cxComboBox1->addItem(ballotModeText(m));
    cxCheckBox1 = new QCheckBox(QStringLiteral("Druckvorschau"), this);
    cxCheckBox1->setObjectName(QStringLiteral("cxCheckBox1"));
    cxCheckBox1->setChecked(true);
    LMDSpeedButton3 = new QToolButton(this);
    LMDSpeedButton3->setObjectName(QStringLiteral("LMDSpeedButton3"));
    LMDSpeedButton3->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    LMDSpeedButton3->setToolTip(QStringLiteral("Stimmzettel drucken"));
    LMDSpeedButton1 = new QPushButton(QStringLiteral("Schliessen"), this);
    LMDSpeedButton1->setObjectName(QStringLiteral("LMDSpeedButton1"));
    LMDSpeedButton1->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cxComboBox1);
    bottom->addWidget(cxCheckBox1);
    bottom->addWidget(LMDSpeedButton3);
    bottom->addStretch();
    bottom->addWidget(LMDSpeedButton1);

    auto* lay = new QVBoxLayout(this);
    lay->setMenuBar(dxBarManager1);
    lay->addWidget(buildOverview());
    lay->addWidget(buildVotes());
    lay->addWidget(notice);
    lay->addWidget(cxGrid2, 1);
    lay->addLayout(bottom);
    resize(1100, 720);

    blink_ = new QTimer(this);
    blink_->setInterval(500);
    // Every 500 ms the label switches between red and white while a recount is due.
    connect(blink_, &QTimer::timeout, this, [this] {
        blinkRed_ = !blinkRed_;
        LMDLabel1->setStyleSheet(blinkRed_ ? QStringLiteral("color: red") : QStringLiteral("color: white"));
    });
    // The recount hint starts hidden and stopped.
    showRecalc(false);
    // Each vote that Assembly reports as entered shows the recount hint; the totals stay stale
    // until LMDSpeedButton2Click recounts.
    a_->onVoteEntered = [this] { BesitzerBrief_ttStimmeValidate(); };

    connect(LMDSpeedButton1, &QPushButton::clicked, this, &QDialog::accept);
    connect(cxComboBox1, &QComboBox::currentIndexChanged, this, &TVersammlungForm::updateCommands);
    connect(LMDSpeedButton2, &QToolButton::clicked, this, &TVersammlungForm::LMDSpeedButton2Click);
    connect(LMDSpeedButton3, &QToolButton::clicked, this, &TVersammlungForm::LMDSpeedButton3Click);
    // Row moves, field edits and content changes all refresh the letter item and the ballot
    // button.
    connect(a_->BesitzerBrief_ds, &db::DataSource::dataChanged, this, &TVersammlungForm::BesitzerBrief_dsDataChange);
    connect(a_->BesitzerBrief_ds, &db::DataSource::fieldChanged, this, &TVersammlungForm::BesitzerBrief_dsDataChange);
    connect(a_->BesitzerBrief_ds, &db::DataSource::contentChanged, this, &TVersammlungForm::updateCommands);
    ui::keepPlacement(this, records::iniFilePath(), QStringLiteral("VersammlungForm"));
}

TVersammlungForm::~TVersammlungForm() = default;

// Each caption goes in its row and its value in the row below. The column restarts when the row
// changes, so the first four items fill columns 0–3 of rows 0/1 and the other five fill columns
// 0–4 of rows 2/3.
QWidget* TVersammlungForm::buildOverview()
{
    auto* box = new QGroupBox(QStringLiteral(" Übersicht "), this);
    auto* g = new QGridLayout(box);
    // Counts show 0 and thousands marks; a share below one shows its leading zero ("0,42").
    const QString n = QStringLiteral("#,##0");
    const QString p = QStringLiteral("#,##0.00");
    struct Item { const char* caption; const char* field; QString format; int row; };
    const Item items[] = {
        {"Gesamtfläche [qm] ", "VersFlaecheQM", n, 0},
        {"Gesamtfläche [ha]", "VersFlaecheHA", {}, 0},
        {"pachtberechtigt [qm]", "VersPachtberechtigt", n, 0},
        {"bejagbar [qm]", "VersJagdbar", n, 0},
        {"Anzahl Eigentümer", "VerAnzahlEigentuemer", n, 2},
        {"Anwesende Eigentümer", "VersEigentuemerA", n, 2},
        {"Anwesende Eigentümer [%]", "VerEigentuemerAP", p, 2},
        {"Fläche anwesender Eigentümer", "VerFlaecheA", n, 2},
        {"Fläche anwesender Eigentümer [%]", "VerFlaecheAP", p, 2},
    };
    int col = 0, lastRow = 0;
    for (const Item& it : items) {
        if (it.row != lastRow)
            col = 0;
        lastRow = it.row;
        // The captions are UTF-8 byte strings containing umlauts, so fromUtf8 is needed.
        auto* l = new QLabel(QString::fromUtf8(it.caption), box);
        auto* f = resultField(box, a_->STAMM_DS, it.field, it.format);
        f->setFont(bold(f->font()));
        g->addWidget(l, it.row, col);
        g->addWidget(f, it.row + 1, col);
        ++col;
    }
    return box;
}

// The value cells sit in columns 0, 2 and 4 of rows 1–3, and unit labels go only between them, in
// columns 1 and 3. Only the percent row uses the two-decimal format. Column 5 stretches, which
// pushes the recount button and label to the right across rows 1–2.
QWidget* TVersammlungForm::buildVotes()
{
    auto* box = new QGroupBox(QStringLiteral("Abstimmung"), this);
    auto* g = new QGridLayout(box);
    const QString n = QStringLiteral("#,##0");
    const QString p = QStringLiteral("#,##0.00");
    g->addWidget(redLabel(QStringLiteral("JA"), box), 0, 0);
    g->addWidget(redLabel(QStringLiteral("NEIN"), box), 0, 2);
    g->addWidget(redLabel(QStringLiteral("ENTHALTUNG"), box), 0, 4);
    const char* rows[3][3] = {{"VersJaAnzahl", "VersNeinAnzahl", "VersEntAnzahl"},
                              {"VersJaFlaeche", "VersNeinFlaeche", "VersEntFlaeche"},
                              {"VerJaProzent", "VerNeinProzent", "VersEntProzent"}};
    const QString units[3] = {QStringLiteral("- Anzahl -"), QStringLiteral("- qm -"), QStringLiteral("- % -")};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            g->addWidget(resultField(box, a_->STAMM_DS, rows[r][k], r == 2 ? p : n), r + 1, k * 2);
            if (k < 2) {
                auto* u = new QLabel(units[r], box);
                u->setAlignment(Qt::AlignCenter);
                g->addWidget(u, r + 1, k * 2 + 1);
            }
        }
    LMDLabel1 = new QLabel(QStringLiteral("Neu berechnen"), box);
    LMDLabel1->setObjectName(QStringLiteral("LMDLabel1"));
    LMDLabel1->setFont(bold(LMDLabel1->font()));
    LMDLabel1->setCursor(Qt::PointingHandCursor);
    // The label itself is clickable through eventFilter and recounts just like the button.
    LMDLabel1->installEventFilter(this);
    LMDSpeedButton2 = new QToolButton(box);
    LMDSpeedButton2->setObjectName(QStringLiteral("LMDSpeedButton2"));
    LMDSpeedButton2->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    LMDSpeedButton2->setToolTip(QStringLiteral("Neu berechnen"));
    g->setColumnStretch(5, 1);
    g->addWidget(LMDSpeedButton2, 1, 6, 2, 1);
    g->addWidget(LMDLabel1, 1, 7, 2, 1);
    return box;
}

void TVersammlungForm::buildMenu()
{
    dxBarManager1 = new QMenuBar(this);
    dxBarManager1->setObjectName(QStringLiteral("dxBarManager1"));
    // The tooltip falls back to the caption, and the status tip repeats the tooltip. Because
    // triggered carries the checked state, fn may take a bool, as the "Anwesende" item does; the
    // other lambdas ignore it.
    auto item = [this](QMenu* m, const QString& caption, const char* name, auto fn, const QString& hint = {}) {
        QAction* act = m->addAction(caption);
        act->setObjectName(QLatin1String(name));
        act->setToolTip(hint.isEmpty() ? caption : hint);
        act->setStatusTip(act->toolTip());
        connect(act, &QAction::triggered, this, fn);
        return act;
    };
    QMenu* vers = dxBarManager1->addMenu(QStringLiteral("Genossenschaftversammlung"));
    vers->setToolTipsVisible(true);
    dxBarButton1 = item(vers, QStringLiteral("Vorbereiten"), "dxBarButton1", [this] { dxBarButton1Click(); });
    vers->addSeparator();
    QMenu* letters = vers->addMenu(QStringLiteral("Anschreiben"));
    letters->setToolTipsVisible(true);
    // The caption is only "an " until BesitzerBrief_dsDataChange appends the current owner's name.
    dxBarButton9 = item(letters, QStringLiteral("an "), "dxBarButton9", [this] { printCommand(Print::Brief); });
    dxBarButton10 = item(letters, QStringLiteral("an alle Eigentümer [ Filter werden beachtet ]"), "dxBarButton10",
                         [this] { printCommand(Print::Briefe); });
    letters->addSeparator();
    // Brief and Briefe share one template, so editing through Briefe also changes the single
    // letter.
    item(letters, QStringLiteral("Bearbeiten"), "dxBarButton11", [this] { designCommand(Print::Briefe); });
    letters->addSeparator();
    item(letters, QStringLiteral("Datenexport für Serienbrief (z.B. MS Word )"), "dxBarButton12",
         [this] { dxBarButton12Click(); });
    QMenu* labels = vers->addMenu(QStringLiteral("Etikettendruck"));
    QMenu* l28 = labels->addMenu(QStringLiteral("DIN A4 - 8 Zeilen - 2 Spalten"));
    item(l28, QStringLiteral("Drucken"), "dxBarButton13", [this] { printCommand(Print::Etikett2x8); });
    item(l28, QStringLiteral("Bearbeiten"), "dxBarButton14", [this] { designCommand(Print::Etikett2x8); });
    QMenu* l35 = labels->addMenu(QStringLiteral("DIN A4 - 5 Zeilen - 3 Spalten"));
    item(l35, QStringLiteral("Drucken"), "dxBarButton15", [this] { printCommand(Print::Etikett3x5); });
    item(l35, QStringLiteral("Bearbeiten"), "dxBarButton16", [this] { designCommand(Print::Etikett3x5); });
    vers->addSeparator();
    item(vers, QStringLiteral("Bearbeiten"), "dxBarButton2", [this] { GridVersammlungDblClick(); });
    vers->addSeparator();
    item(vers, QStringLiteral("Export nach Excel / Access"), "dxBarButton3", [this] { dxBarButton3Click(); });

    QMenu* eval = dxBarManager1->addMenu(QStringLiteral("Auswertung"));
    eval->setToolTipsVisible(true);
    QMenu* prot = eval->addMenu(QStringLiteral("Versammlungsprotokoll"));
    item(prot, QStringLiteral("Drucken"), "dxBarButton5", [this] { printCommand(Print::Protokoll); });
    item(prot, QStringLiteral("Bearbeiten"), "dxBarButton6", [this] { designCommand(Print::Protokoll); });
    QMenu* det = eval->addMenu(QStringLiteral("Detailierte Auswertung"));
    item(det, QStringLiteral("Drucken"), "dxBarButton7", [this] { printCommand(Print::Detail); });
    item(det, QStringLiteral("Bearbeiten"), "dxBarButton8", [this] { designCommand(Print::Detail); });
    // The check state goes straight to presentOnly, which the protocol and the detailed evaluation
    // read on their next print.
    dxBarButton17 = item(eval, QStringLiteral("Anwesende"), "dxBarButton17",
                         [this](bool on) { prints_->presentOnly = on; }, QStringLiteral("Berücksichtigt für die Anwesenden"));
    dxBarButton17->setCheckable(true);
}

void TVersammlungForm::buildGrid()
{
    cxGrid2 = new ui::DataGrid(this);
    cxGrid2->setObjectName(QStringLiteral("GridEigentuemer"));
    const ui::GridLookup banks{QStringLiteral("Bank"), QStringLiteral("BLZ"), QStringLiteral("Bank")};
    // Apart from the "Stimme" column with its pick list, every owner column is read-only, even
    // though the grid is editable.
    auto ro = [](const char* f, const QString& caption = {}) { return ui::GridColumn(QLatin1String(f), caption).asReadOnly(); };
    cxGrid2->addColumn(ui::GridColumn(QStringLiteral("IDBesitzer"), QStringLiteral("IDEigentümer"), false).asReadOnly());
    cxGrid2->addColumn(ro("Anwesend"));
    cxGrid2->addColumn(ui::GridColumn(QStringLiteral("Stimme")).withPickList({kJa, kNein, kEnthalten}));
    cxGrid2->addColumn(ro("FlurGesamt", QStringLiteral("Fläche")).withFormat(QStringLiteral("#,0.##")));
    for (const char* f : {"Name", "Vorname", "GebDatum", "Strasse", "Plz", "Ort", "Vertreter", "Vollmacht",
                          "Zusatzbezeichnung", "Telefon", "Fax"})
        cxGrid2->addColumn(ro(f));
    cxGrid2->addColumn(ro("Blz").withLookup(banks));
    for (const char* f : {"Konto", "Grundbuchblatt", "Briefanrede", "AnzahlFlur"})
        cxGrid2->addColumn(ro(f));
    cxGrid2->addFooterCount(QStringLiteral("Anwesend"), QStringLiteral("Anzahl: ###,###"));
    cxGrid2->addFooterSum(QStringLiteral("FlurGesamt"), QStringLiteral("Fläche: ###,###"));
    cxGrid2->setEditable(true);
    cxGrid2->setIncrementalSearchEnabled(true);
    cxGrid2->setDataSource(a_->BesitzerBrief_ds);
    cxGrid2->sortBy(QStringLiteral("Name"));

    // The detail grid shows the versammlung rows whose IDBesitzer matches the owner row.
    GridVersammlung = cxGrid2->setDetail(a_->VERSAMMLUNG_DS, QStringLiteral("IDBesitzer"), {},
                                         QStringLiteral("Flurstücke"));
    GridVersammlung->setObjectName(QStringLiteral("GridVersammlung"));
    for (const char* f : {"Jagdgenossenschaft", "FlurGroesse", "Gemarkung", "FlurNr", "Flurstueck", "PreisHA",
                          "PreisGesamt", "Jagdbar", "Pachtberechtigt", "Nutzungsart"})
        GridVersammlung->addColumn(ui::GridColumn(QLatin1String(f)));
    GridVersammlung->addColumn(ui::GridColumn(QStringLiteral("Enklave"))
                                   .withLookup({QStringLiteral("Jagd"), QStringLiteral("IDJagd"), QStringLiteral("Name")}));
    GridVersammlung->addColumn(ui::GridColumn(QStringLiteral("IDJagd"), {}, false));
    GridVersammlung->addFooterCount(QStringLiteral("Jagdgenossenschaft"), QStringLiteral("Anzahl: ###,###"));
    GridVersammlung->addFooterSum(QStringLiteral("FlurGroesse"), QStringLiteral("Fläche: ###,###"));

    // One click on a vote opens its drop-down (the grid edits other cells by F2 or typing).
    connect(cxGrid2->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex& idx) {
        // Clicks on other columns, and on cells that can't be edited, are ignored. The popup opens
        // only when the editor that edit() creates is a combo box inside the viewport.
        if (idx.column() != cxGrid2->columnIndex(QStringLiteral("Stimme")) || !(idx.flags() & Qt::ItemIsEditable))
            return;
        QTreeView* v = cxGrid2->view();
        v->edit(idx);
        if (auto* box = v->viewport()->findChild<QComboBox*>())
            box->showPopup();
    });
    // A double click on either grid opens the owner dialog.
    connect(cxGrid2, &ui::DataGrid::rowDoubleClicked, this, &TVersammlungForm::GridVersammlungDblClick);
    connect(GridVersammlung, &ui::DataGrid::rowDoubleClicked, this, &TVersammlungForm::GridVersammlungDblClick);
}

void TVersammlungForm::showEvent(QShowEvent* e)
{
    FormActivate();
    QDialog::showEvent(e);
}

void TVersammlungForm::changeEvent(QEvent* e)
{
    // The working tables are reopened and the commands updated each time the window becomes active
    // again, for example after another window closes.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    QDialog::changeEvent(e);
}

// done covers accept, reject and Escape, so the owner list always leaves edit mode and the working
// tables close.
void TVersammlungForm::done(int r)
{
    FormClose();
    QDialog::done(r);
}

void TVersammlungForm::keyPressEvent(QKeyEvent* e)
{
    // Escape reaches the window when the focus left a grid whose search still shows: it ends
    // that search first, as inside the grid.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        bool ended = false;
        for (ui::DataGrid* g : findChildren<ui::DataGrid*>())
            if (!g->searchText().isEmpty()) {
                g->setIncrementalSearchEnabled(true); // clears the typed text and its hint
                ended = true;
            }
        // Only when no grid had search text does Escape reach QDialog, which closes the window.
        if (ended) {
            e->accept();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

bool TVersammlungForm::eventFilter(QObject* watched, QEvent* e)
{
    // A release on the label counts as a click and is consumed.
    if (watched == LMDLabel1 && e->type() == QEvent::MouseButtonRelease) {
        LMDSpeedButton2Click();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void TVersammlungForm::FormActivate()
{
    a_->openWorking();
    updateCommands();
}

void TVersammlungForm::FormClose()
{
    // Any pending vote edit ends before the working tables close.
    a_->BesitzerBrief_tt->checkBrowseMode();
    a_->closeWorking();
}

void TVersammlungForm::updateCommands()
{
    BesitzerBrief_dsDataChange();
}

void TVersammlungForm::BesitzerBrief_dsDataChange()
{
    db::Table& bb = *a_->BesitzerBrief_tt;
    // The ballot button stays usable without a current owner when the mode is not Einzeln. For
    // example, an empty list with Alle selected leaves it enabled, while Einzeln disables it.
    const bool any = bb.isActive() && !bb.isEmpty();
    dxBarButton9->setText(QStringLiteral("an ") + (any ? bb.fieldByName(QStringLiteral("VornameName")).asString() : QString()));
    dxBarButton9->setToolTip(dxBarButton9->text());
    dxBarButton9->setEnabled(any);
    LMDSpeedButton3->setEnabled(any || cxComboBox1->currentIndex() != 0);
}

void TVersammlungForm::dxBarButton1Click()
{
    // The letter tabs' filter is off, so that every owner is found.
    dm_.BESITZER_TT->setFiltered(false);
    // The owner list and the counts may have changed once the selection is taken, so both are
    // refreshed after the dialog returns.
    auto& sel = records::window<TJagdAuswahlForm>([this] { return new TJagdAuswahlForm(*a_, this); });
    sel.exec();
    cxGrid2->refresh();
    updateCommands();
}

void TVersammlungForm::GridVersammlungDblClick()
{
    // On an empty owner list there is nothing to show, so no dialog opens.
    if (a_->BesitzerBrief_tt->isEmpty())
        return;
    auto& dlg = records::window<TAnwesendForm>([this] { return new TAnwesendForm(*a_, *prints_, this); });
    dlg.exec();
    cxGrid2->refresh();
}

void TVersammlungForm::BesitzerBrief_ttStimmeValidate()
{
    // Only marks the totals as stale; the recount waits for the button or the label.
    showRecalc(true);
}

void TVersammlungForm::showRecalc(bool on)
{
    LMDLabel1->setVisible(on);
    LMDSpeedButton2->setVisible(on);
    if (on)
        blink_->start();
    else
        blink_->stop();
}

void TVersammlungForm::LMDSpeedButton2Click()
{
    // After the votes are counted, the hint is hidden and the grid is refreshed.
    a_->countVotes();
    showRecalc(false);
    cxGrid2->refresh();
}

void TVersammlungForm::LMDSpeedButton3Click()
{
    // The mode comes from the combo's text through ballotModeOf, and preview follows the check
    // box.
    prints_->ballotMode = ballotModeOf(cxComboBox1->currentText());
    prints_->ballotPreview = cxCheckBox1->isChecked();
    prints_->print(Print::Stimmzettel);
    cxGrid2->refresh();
}

void TVersammlungForm::printCommand(Print p)
{
    prints_->print(p);
    // The grid is refreshed because the print narrowed and then restored the owner list and its
    // position.
    cxGrid2->refresh();
}

void TVersammlungForm::designCommand(Print p)
{
    prints_->design(p, this);
}

void TVersammlungForm::dxBarButton3Click()
{
    // Only the data formats of the wizard's defaults are replaced; everything else keeps the
    // wizard's own choices.
    report::ExportWizard w(a_->BesitzerBrief_tt, a_->BesitzerBrief_ds);
    report::ExportRequest r = w.defaults();
    r.layout.formats = ownerExportFormats();
    w.setDefaults(r);
    report::ExportWizardDialog dlg(w, this);
    dlg.exec();
}

void TVersammlungForm::dxBarButton12Click()
{
    const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                              .filePath(QStringLiteral("Serienbrief.xlsx"));
    const QString file = ui::dialogs().saveFile(QStringLiteral("Datenexport für Serienbrief"), start,
                                                QStringLiteral("Excel-Arbeitsmappe (*.xlsx)"));
    // A cancelled dialog returns an empty name, and then nothing is exported.
    if (file.isEmpty())
        return;
    report::exportMailMerge(*a_->BesitzerBrief_tt, file, a_->BesitzerBrief_ds);
}

} // namespace assembly
