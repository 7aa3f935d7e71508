/*
 * Builds and runs the main window: four tab pages, each with a heading, an info button, a bar of
 * speed buttons and a data grid bound to a DataModule source. Start-up helpers set the global
 * flags and ProgramFolder and open the data before the grids are bound. Commands either act
 * through RecordOperations or call named openers that other windows register with setOpener, and
 * stored rules enable each command only while its opener exists and its page, if it has one, is
 * shown. Menu commands, activation and showing close the window once ShutdownRequested is J. Grid
 * layouts are restored from INI files and rewritten on every column move or resize.
 */
#include "records/haupt.h"

#include "db/types.h"
#include "records/about.h"
#include "records/globals.h"
#include "records/ownercard.h"
#include "records/ownerpage.h"
#include "records/passwort.h"
#include "records/windowregistry.h"
#include "report/dbpipeline.h"
#include "report/explorer.h"
#include "report/report.h"
#include "ui/datagrid.h"
#include "ui/dialogs.h"
#include "ui/flowlayout.h"
#include "ui/gridexport.h"
#include "ui/gridprint.h"
#include "ui/hourglass.h"
#include "ui/inifile.h"
#include "ui/placement.h"
#include "ui/shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace records {

// Set by the constructor and cleared by its failure path and by the destructor, each time only if
// it still points to that same instance.
THauptForm* HauptForm = nullptr;

namespace {

// The two values the yes/no flags in Globals take.
const QString J = QStringLiteral("J");
const QString N = QStringLiteral("N");

// The narrow side panels with the program title in vertical lettering.
class TitleStrip : public QWidget {
public:
    // The strip is 26 px wide, and its dark green background comes from the palette's Window role
    // with auto-fill.
    explicit TitleStrip(QWidget* parent) : QWidget(parent)
    {
        setFixedWidth(26);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0x2f, 0x4f, 0x3f));
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont f = font();
        f.setBold(true);
        f.setPointSize(12);
        painter.setFont(f);
        painter.setPen(QColor(0xe8, 0xe4, 0xd0));
        // The origin moves to x = width/2 + 6 (19 for the 26 px strip), 12 px above the bottom,
        // and is turned by -90°. The text therefore runs from bottom to top, and its glyphs rise
        // leftwards from x = 19.
        painter.translate(width() / 2.0 + 6, height() - 12);
        painter.rotate(-90);
        painter.drawText(0, 0, QStringLiteral("Hegemark 2012"));
    }
};

// A shown column, whose caption is empty unless given; the field name is ASCII, so Latin-1
// decoding is enough.
ui::GridColumn col(const char* field, const QString& caption = {})
{
    return ui::GridColumn(QString::fromLatin1(field), caption);
}

// Like col with no caption, but with false as the third GridColumn argument. It is used for the
// fields listed after the shown ones.
ui::GridColumn hidden(const char* field)
{
    return ui::GridColumn(QString::fromLatin1(field), {}, false);
}

// Each lookup names a table, its key field and the text field shown in a column whose value is
// that key; for example, an IDBesitzer column shows Besitzer.NameLang.
const ui::GridLookup cooperatives{QStringLiteral("Jagd"), QStringLiteral("IDJagd"), QStringLiteral("Name")};
const ui::GridLookup owners{QStringLiteral("Besitzer"), QStringLiteral("IDBesitzer"), QStringLiteral("NameLang")};
const ui::GridLookup landUses{QStringLiteral("Nutzart"), QStringLiteral("ArtNr"), QStringLiteral("Nutzungsart")};
const ui::GridLookup locations{QStringLiteral("Lage"), QStringLiteral("LageNr"), QStringLiteral("Lage")};
const ui::GridLookup banks{QStringLiteral("Bank"), QStringLiteral("BLZ"), QStringLiteral("Bank")};
const ui::GridLookup budgetLines{QStringLiteral("Oberkat"), QStringLiteral("OberKategorieNr"), QStringLiteral("Bezeichnung")};
const ui::GridLookup categories{QStringLiteral("Kategori"), QStringLiteral("KategorieNr"), QStringLiteral("Beschreibung")};
const ui::GridLookup payees{QStringLiteral("Empf"), QStringLiteral("EmpfNr"), QStringLiteral("Empfaenger")};

void addColumns(ui::DataGrid* g, std::initializer_list<ui::GridColumn> cols)
{
    for (const auto& c : cols)
        g->addColumn(c);
}

// Passed to the BuchungForm opener by LMDSpeedButton11Click; what it does is up to that opener.
const QString kModal = QStringLiteral("modal");

// Indexed by Page, both as page headings and as print titles, so the order must match the tab
// order PageJagd..PageBuchung (0..3).
const QString kHeadings[4] = {QStringLiteral("Jagdgenossenschaften / Jagdbezirke / Jagdreviere / Eigenjagden"),
                              QStringLiteral("Eigentümer / Verpächter / Genossen"),
                              QStringLiteral("Übersicht Flurstücke"), QStringLiteral("Buchungsdaten")};

} // namespace

// ---------------------------------------------------------------- start-up without windows

QString executableFolder()
{
    // The absolute folder of the executable with a trailing '/', used when the constructor gets an
    // empty program folder.
    QString f = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f;
}

// The order matters: the card and shutdown flags are reset first, and RecalcNeeded is set only
// after OpenData returns. If connectTo or OpenData throws, the first two flags and ProgramFolder
// are already set, and RecalcNeeded keeps its old value.
void openDataFolder(DataModule& dm, const QString& programFolder)
{
    Globals& g = globals();
    g.OwnerFormOpen = N;
    g.ShutdownRequested = N;
    // ProgramFolder is normalised to end in '/' because iniFilePath and the layout paths append
    // file names directly. For example, "/data" becomes "/data/", and the INI file is
    // "/data/Hegemark.INI".
    QString folder = QDir(programFolder).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    g.ProgramFolder = folder;
    dm.connectTo(folder);
    dm.OpenData();
    g.RecalcNeeded = N;
}

// Reads from and writes to the INI file in ProgramFolder, so both assume openDataFolder has
// already run.
QString readIni(const QString& section, const QString& key, const QString& defaultValue)
{
    return ui::readIniValue(iniFilePath(), section, key, defaultValue);
}

bool writeIni(const QString& section, const QString& key, const QString& value)
{
    return ui::writeIniValue(iniFilePath(), section, key, value);
}

// ---------------------------------------------------------------- the main window

QStringList THauptForm::layoutFiles()
{
    // The order matches the grid array in restoreGridLayouts, and each name is the one its grid's
    // column handler saves to; a change here must change both.
    return {QStringLiteral("Grid.ini"), QStringLiteral("GridJF.ini"), QStringLiteral("GridB.ini"),
            QStringLiteral("GridBF.ini"), QStringLiteral("GridFlur.ini"), QStringLiteral("GridBuchen.ini")};
}

// dm_ is built before ops_, which receives it. The pipelines read dm_'s Buchung_ds and HHST_DS, so
// they need the data module to exist first.
THauptForm::THauptForm(const QString& programFolder, QWidget* parent)
    : QMainWindow(parent)
    , dm_(std::make_unique<DataModule>())
    , ops_(std::make_unique<RecordOperations>(*dm_))
{
    setObjectName(QStringLiteral("HauptForm"));
    buchungPipeline_ = std::make_unique<report::DatasetPipeline>(QStringLiteral("Buchung"), dm_->Buchung_ds);
    // The HHST pipeline is linked to the Buchung pipeline through the field pair OberKatergorieNr
    // / OberKategorieNr. It holds the Buchung pipeline by raw pointer, so buchungPipeline_ must
    // stay alive as long as it does.
    hhstPipeline_ = std::make_unique<report::LinkedPipeline>(
        std::make_unique<report::DatasetPipeline>(QStringLiteral("HHST"), dm_->HHST_DS), buchungPipeline_.get(),
        QStringLiteral("OberKatergorieNr"), QStringLiteral("OberKategorieNr"));
    HauptForm = this;
    buildWindow();
    try {
        // An empty folder argument falls back to the executable's folder.
        FormCreate(programFolder.isEmpty() ? executableFolder() : programFolder);
    } catch (...) {
        // The grids go before the data module they are bound to.
        delete takeCentralWidget();
        if (HauptForm == this)
            HauptForm = nullptr;
        // The construction error goes to the caller, for example the empty Stamm table error
        // thrown from FormCreate.
        throw;
    }
}

THauptForm::~THauptForm()
{
    // Kept windows bind to this window's data sources: they go first, then the grids.
    WindowRegistry::clear();
    delete takeCentralWidget();
    // Cleared only if no later main window has replaced the pointer.
    if (HauptForm == this)
        HauptForm = nullptr;
}

// The order matters. The data is opened before the grids are bound to their sources, layouts are
// restored after binding, and the password check comes last. A refused password does not stop
// construction: it only sets ShutdownRequested, which the show and activation checks then act on.
void THauptForm::FormCreate(const QString& programFolder)
{
    // Steps 1-5: variables, ProgramFolder, connection, OpenData, RecalcNeeded.
    openDataFolder(*dm_, programFolder);
    // Installed only after OpenData, on the opened data module.
    ops_->installEvents();
    // Both whole-record changes and single-field changes of the owner source rebuild the open
    // owner card's parcel list.
    connect(dm_->BESITZER_DS, &db::DataSource::dataChanged, this, &THauptForm::BESITZER_DSDataChange);
    connect(dm_->BESITZER_DS, &db::DataSource::fieldChanged, this, &THauptForm::BESITZER_DSDataChange);
    // The window's position is kept in the program's INI file under the section HauptForm.
    ui::keepPlacement(this, iniFilePath(), QStringLiteral("HauptForm"), true);

    // The grids follow their data sources from now on.
    GridJagdgenossenschaft->setDataSource(dm_->JAGD_DS);
    GridBesitzer->setDataSource(dm_->BESITZER_DS);
    GRIDFLUR->setDataSource(dm_->FLUR_DS);
    GridBuchung->setDataSource(dm_->Buchung_ds);

    showBackupDate();
    setWindowTitle(QStringLiteral("Hegemark 2012.1"));
    restoreGridLayouts();
    // "Export nach Excel/HTML" of the four menus: the page's grid as a file.
    setOpener(QStringLiteral("Export"), [this](const QString& grid) {
        for (Page p : {PageJagd, PageEigentuemer, PageFlur, PageBuchung})
            if (grid == QStringLiteral("cxGrid%1").arg(int(p) + 1))
                ui::runGridExport(*pageGrid(p));
    });

    const QString groupText = QStringLiteral("Ziehen Sie einen Spaltenkopf hierher, um zu gruppieren !");
    // Sets the default text for data grids and also the text of each of the six grids made above.
    ui::DataGrid::setDefaultGroupByBoxText(groupText);
    for (ui::DataGrid* g : {GridJagdgenossenschaft, GridJagdFlurstueck, GridBesitzer, GridBesitzerFlur,
                            GRIDFLUR, GridBuchung})
        g->setGroupByBoxText(groupText);

    // The password prompt: never skipped, so an unreadable settings record ends the program.
    db::Table& stamm = *dm_->STAMM_TT;
    // The settings table must hold a record. The cursor goes to the first record before the
    // emptiness test and before Passwort is read from it.
    stamm.first();
    if (stamm.isEmpty())
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Die Tabelle Stamm enthält keinen Einstellungsdatensatz. "
                                       "Das Programm wird beendet."));
    if (stamm.fieldByName(QStringLiteral("Passwort")).asBoolean()) {
        // The prompt comes from the window registry and is created on first use with the data
        // module. Any result other than Accepted, including closing it, requests shutdown.
        auto& prompt = records::window<TPasswortForm>([this] { return new TPasswortForm(dm_.get()); });
        if (prompt.exec() != QDialog::Accepted)
            globals().ShutdownRequested = J;
    }
}

void THauptForm::buildWindow()
{
    // The menu comes first, then the pages. buildGrids adds each grid to its page's layout, and
    // buildSpeedButtons looks up the info buttons by object name and connects the grids' double
    // clicks. Those two calls must therefore follow the page loop in this order.
    buildMenu();

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // A 6 px white band above the row made of title strip, tabs and title strip.
    auto* strip = new QWidget(central);
    strip->setFixedHeight(6);
    strip->setAutoFillBackground(true);
    QPalette white = strip->palette();
    white.setColor(QPalette::Window, Qt::white);
    strip->setPalette(white);
    outer->addWidget(strip);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new TitleStrip(central));
    cxPageControl1 = new QTabWidget(central);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    row->addWidget(cxPageControl1, 1);
    row->addWidget(new TitleStrip(central));
    outer->addLayout(row, 1);
    setCentralWidget(central);

    const QString tabs[4] = {QStringLiteral("Jagdgenossenschaft"), QStringLiteral("Eigentümer"),
                             QStringLiteral("Flurstücke"), QStringLiteral("Buchungen")};
    const char* infoButtons[4] = {"LMDSpeedButton20", "LMDSpeedButton19", "LMDSpeedButton18", "LMDSpeedButton21"};
    for (int i = 0; i < 4; ++i) {
        auto* page = new QWidget(cxPageControl1);
        auto* lay = new QVBoxLayout(page);
        lay->setContentsMargins(6, 6, 6, 6);
        auto* top = new QHBoxLayout;
        auto* heading = new QLabel(kHeadings[i], page);
        heading->setObjectName(QStringLiteral("heading"));
        QFont f = heading->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.4);
        heading->setFont(f);
        top->addWidget(heading, 1);
        auto* info = new QToolButton(page);
        // The object name is how buildSpeedButtons finds this button again through button().
        info->setObjectName(QLatin1String(infoButtons[i]));
        info->setText(QStringLiteral("Info"));
        info->setToolButtonStyle(Qt::ToolButtonTextOnly);
        top->addWidget(info, 0, Qt::AlignRight | Qt::AlignTop);
        lay->addLayout(top);
        // The speed-button bar sits between the heading row and the grid that buildGrids appends.
        speedBars[i] = new ui::FlowLayout(nullptr, 4);
        lay->addLayout(speedBars[i]);
        pages[i] = page;
        cxPageControl1->addTab(page, tabs[i]);
    }

    buildGrids();
    buildSpeedButtons();
    ownerPage = new OwnerPage(*this);

    LMDSimpleLabel2 = new QLabel(this);
    LMDSimpleLabel2->setObjectName(QStringLiteral("LMDSimpleLabel2"));
    statusBar()->addWidget(LMDSimpleLabel2, 1);

    // The Flur page is selected before the signal is connected, so no handler runs yet. The
    // explicit call that follows applies that start page's column-menu and command states once.
    cxPageControl1->setCurrentIndex(PageFlur);
    connect(cxPageControl1, &QTabWidget::currentChanged, this, [this] { cxPageControl1Change(); });
    cxPageControl1Change();
    resize(1200, 800);
}

void THauptForm::buildGrids()
{
    using ui::DataGrid;
    // The cast relies on buildWindow giving each page a QVBoxLayout. The grid is appended below
    // the button bar with stretch 1, so it takes the remaining height.
    auto makeGrid = [this](int page, const char* name) {
        auto* g = new DataGrid(pages[page]);
        g->setObjectName(QString::fromLatin1(name));
        static_cast<QVBoxLayout*>(pages[page]->layout())->addWidget(g, 1);
        return g;
    };

    // Cooperatives, with their parcels as detail level.
    cxGrid1 = GridJagdgenossenschaft = makeGrid(PageJagd, "GridJagdgenossenschaft");
    addColumns(GridJagdgenossenschaft,
               {col("IDJagd"), col("Name"), col("Gesamtflaeche", QStringLiteral("Gesamtgrösse")),
                col("Pachtflaeche", QStringLiteral("Pachtberechtigt")),
                col("Jagdflaeche", QStringLiteral("Jagbare Fläche")), col("Pachtgesamt", QStringLiteral("Jagdpacht")),
                col("Zahlgesamt", QStringLiteral("Auszahlung")), col("Eigenjagd"), col("Vorstand"), col("Anrede"),
                col("Strasse"), col("Plz"), col("Ort"), col("Telefon"), col("Fax"), col("Bank"), col("Blz"),
                col("Konto"), col("PreisA"), col("PreisB"), col("BuchungsDatum"), col("Pachtvertrag"),
                col("Code", QStringLiteral("Ortsangabe")), hidden("Sonderzahlung"), hidden("PreisGesamt"),
                hidden("GesamtHA"), hidden("Memo"), hidden("Briefanrede")});
    // Each footer sum is attached to a field and carries its own display format.
    GridJagdgenossenschaft->addFooterSum(QStringLiteral("Gesamtflaeche"), QStringLiteral("Gesamt: ###,###"));
    GridJagdgenossenschaft->addFooterSum(QStringLiteral("Pachtflaeche"), QStringLiteral("Pachtfläche: ###,###"));
    GridJagdgenossenschaft->addFooterSum(QStringLiteral("Jagdflaeche"), QStringLiteral("Jagdbar: ###,###"));
    GridJagdgenossenschaft->addFooterSum(QStringLiteral("Pachtgesamt"), QStringLiteral("Pacht: ###,###.##"));
    GridJagdgenossenschaft->addFooterSum(QStringLiteral("Zahlgesamt"), QStringLiteral("Auszahlung: ###,###.##"));

    // Returns the detail grid on JagdFlur_ds, linked to the master by IDJagd and captioned
    // "Zugeordnete Flurstücke".
    GridJagdFlurstueck = GridJagdgenossenschaft->setDetail(dm_->JagdFlur_ds, QStringLiteral("IDJagd"), QString(),
                                                           QStringLiteral("Zugeordnete Flurstücke"));
    GridJagdFlurstueck->setObjectName(QStringLiteral("GridJagdFlurstueck"));
    addColumns(GridJagdFlurstueck,
               {col("IDFlur"), col("IDBesitzer", QStringLiteral("Eigentümer")).withLookup(owners), col("FlurGroesse"),
                col("Gemarkung"), col("FlurNr"), col("Flurstueck"), col("FlurstueckZusatz", QStringLiteral("Nenner")),
                col("PreisHA"), col("PreisGesamt", QStringLiteral("Pachtpreis")),
                col("PachtZahlung", QStringLiteral("Zahlung")), col("Preis", QStringLiteral("Preisgruppe")),
                col("Sonderzahlung"), col("Jagdbar"), col("Pachtberechtigt"), col("Enklave"), col("Hinweis"),
                col("Nutzart").withLookup(landUses), col("KatasterNr"), col("ALB"), col("DateiName"),
                col("ALBDatum"), col("Restguthaben"), col("Zahlung"), hidden("IDJagd"), hidden("SchadenHA"),
                hidden("SchadenDM"), hidden("EnklaveNr"), hidden("HausNr"), hidden("Lage")});
    GridJagdFlurstueck->addFooterSum(QStringLiteral("FlurGroesse"), QStringLiteral("###,### qm"));
    GridJagdFlurstueck->addFooterSum(QStringLiteral("PreisGesamt"), QStringLiteral("Pacht: ###,###.##"));
    GridJagdFlurstueck->addFooterCount(QStringLiteral("IDBesitzer"), QStringLiteral("Anzahl: ###,###"));
    GridJagdFlurstueck->addFooterSum(QStringLiteral("PachtZahlung"), QStringLiteral("###,###.##"));
    GridJagdFlurstueck->addFooterSum(QStringLiteral("Sonderzahlung"));
    GridJagdFlurstueck->addGroupSum(QStringLiteral("FlurGroesse"), QStringLiteral("###,### qm"));
    GridJagdFlurstueck->addGroupCount(QStringLiteral("IDBesitzer"), QStringLiteral("Anzahl: ###,###"));
    GridJagdFlurstueck->addGroupSum(QStringLiteral("PreisGesamt"), QStringLiteral("Pacht: ###,###.##"));

    // Owners, with their parcels as detail level (the join names Flur's cooperative IDJagd_1).
    cxGrid2 = GridBesitzer = makeGrid(PageEigentuemer, "GridBesitzer");
    addColumns(GridBesitzer,
               {col("IDBesitzer"), col("Master"), col("Name"), col("Vorname"), col("Anrede"),
                col("Zusatzbezeichnung"), col("Plz"), col("Ort"), col("Strasse"), col("Telefon"), col("Fax"),
                col("Blz").withLookup(banks), col("Konto"), col("BIC"), col("IBAN"), col("Grundbuchblatt"),
                col("GebDatum"), col("Briefanrede"), col("Keinepacht"), col("Guthaben"),
                col("Passiv").asCheckBox(J, N), col("Email"), hidden("Memo"), hidden("Land"), hidden("ALBDATUM"),
                hidden("Name1"), hidden("Name2"), hidden("Name3"), hidden("Name4"), hidden("Name5")});

    // Linked by IDBesitzer. The cooperative column is IDJagd_1, as the join names it, and it is
    // shown through the cooperatives lookup.
    GridBesitzerFlur = GridBesitzer->setDetail(dm_->BesitzerFlur_ds, QStringLiteral("IDBesitzer"));
    GridBesitzerFlur->setObjectName(QStringLiteral("GridBesitzerFlur"));
    addColumns(GridBesitzerFlur,
               {col("IDFlur"), col("Master"), col("IDJagd_1", QStringLiteral("Jagd")).withLookup(cooperatives),
                col("FlurGroesse"), col("Gemarkung"), col("FlurNr"), col("Flurstueck"), col("PreisHA"),
                col("PreisGesamt"), col("PachtZahlung", QStringLiteral("Zahlung")), col("Jagdbar"),
                col("Pachtberechtigt"), col("Nutzart"), col("Preis", QStringLiteral("Preisgruppe")),
                hidden("IDBesitzer"), hidden("Restguthaben"), hidden("Zahlung")});
    GridBesitzerFlur->addFooterSum(QStringLiteral("FlurGroesse"), QStringLiteral("###,###,###"));
    GridBesitzerFlur->addFooterSum(QStringLiteral("PreisGesamt"), QStringLiteral("Pacht: ###,###.##"));
    GridBesitzerFlur->addFooterCount(QStringLiteral("IDFlur"), QStringLiteral("Anzahl: ###,###"));
    GridBesitzerFlur->addFooterSum(QStringLiteral("PachtZahlung"), QStringLiteral("Zahlung: ###,###.##"));

    // Parcels.
    cxGrid3 = GRIDFLUR = makeGrid(PageFlur, "GRIDFLUR");
    // Only the parcel grid allows selecting several rows.
    GRIDFLUR->setMultiSelect(true);
    addColumns(GRIDFLUR,
               {col("IDFlur"), col("IDJagd").withLookup(cooperatives), col("Eigentuemer", QStringLiteral("Eigentümer")),
                col("FlurGroesse"), col("Gemarkung"), col("FlurNr"), col("Flurstueck"),
                col("FlurstueckZusatz", QStringLiteral("Nenner")), col("PreisHA", QStringLiteral("Preis pro HA")),
                col("PreisGesamt", QStringLiteral("Pachtpreis")), col("PachtZahlung", QStringLiteral("Pachtzahlung")),
                col("Jagdbar"), col("Pachtberechtigt"), col("Nutzart"), col("Sonderzahlung"),
                col("Enklave").withLookup(cooperatives), col("Lage").withLookup(locations), col("HausNr"),
                col("KatasterNr"), col("ALB"), col("DateiName"), col("ALBDatum"), col("Restguthaben"), col("Zahlung"),
                col("Preis", QStringLiteral("Pachtgruppe")), hidden("IDBesitzer"), hidden("Hinweis"),
                hidden("EnklaveNr")});
    GRIDFLUR->addFooterCount(QStringLiteral("Eigentuemer"), QStringLiteral("Anzahl: ###,###"));
    GRIDFLUR->addFooterSum(QStringLiteral("FlurGroesse"), QStringLiteral("###,### qm"));
    GRIDFLUR->addFooterSum(QStringLiteral("PreisGesamt"), QStringLiteral("Pacht: ###,###.##"));
    GRIDFLUR->addFooterSum(QStringLiteral("PachtZahlung"), QStringLiteral("Zahlung: ###,###.##"));
    GRIDFLUR->addFooterSum(QStringLiteral("Sonderzahlung"), QStringLiteral("###,###.##"));
    GRIDFLUR->addGroupSum(QStringLiteral("FlurGroesse"), QStringLiteral("Fläche: ###,### qm"));
    GRIDFLUR->addGroupCount(QStringLiteral("Eigentuemer"), QStringLiteral("Anzahl: ###,###"));
    GRIDFLUR->addGroupSum(QStringLiteral("PreisGesamt"), QStringLiteral("Pacht: ###,###.##"));
    GRIDFLUR->addGroupSum(QStringLiteral("PachtZahlung"), QStringLiteral("Auszahlung: ###,###.##"));

    // Bookings.
    cxGrid4 = GridBuchung = makeGrid(PageBuchung, "GridBuchung");
    addColumns(GridBuchung,
               {col("BuchungsNr"), col("Periode"), col("Datum"), col("EinAusgabe"), col("Betrag"),
                col("OberKatergorieNr", QStringLiteral("Haushaltsstelle")).withLookup(budgetLines),
                col("KategorieNr", QStringLiteral("Kategorie")).withLookup(categories),
                col("Empfaenger").withLookup(payees), col("Verwendungszweck"), col("Verwendungszweck2"),
                col("JagdNr").withLookup(cooperatives)});
    GridBuchung->addFooterSum(QStringLiteral("Betrag"), QStringLiteral("Summe: ###,###.##"));
    GridBuchung->addFooterCount(QStringLiteral("BuchungsNr"), QStringLiteral("Anzahl: ###,###"));
    GridBuchung->addGroupSum(QStringLiteral("Betrag"), QStringLiteral("Betrag: ###,###.##"));
    GridBuchung->addGroupCount(QStringLiteral("BuchungsNr"), QStringLiteral("Anzahl: ###,###"));

    // Each view stores its layout whenever a column is moved or resized.
    auto bind = [this](DataGrid* g, void (THauptForm::*handler)()) {
        connect(g, &DataGrid::columnMoved, this, handler);
        connect(g, &DataGrid::columnResized, this, handler);
    };
    bind(GridJagdgenossenschaft, &THauptForm::GridJagdgenossenschaftColumnPosChanged);
    bind(GridJagdFlurstueck, &THauptForm::GridJagdFlurstueckColumnPosChanged);
    bind(GridBesitzer, &THauptForm::GridBesitzerColumnPosChanged);
    bind(GridBesitzerFlur, &THauptForm::GridBesitzerFlurColumnSizeChanged);
    bind(GRIDFLUR, &THauptForm::GRIDFLURColumnPosChanged);
    bind(GridBuchung, &THauptForm::GridBuchungColumnPosChanged);
}

void THauptForm::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("Haupt"));
    using Fn = void (THauptForm::*)();
    // Adds an action bound through bindCommand and records its rule. needs names the opener that
    // must exist, and page is the only page on which the action is enabled; -1 means any page.
    auto cmd = [this](QMenu* m, const QString& text, const char* name, std::function<void()> fn,
                      const QString& needs = QString(), int page = -1) {
        QAction* a = addCommand(m, text, QString::fromLatin1(name), std::move(fn));
        rule(a, needs, page);
        return a;
    };
    // Turns a member-function pointer into a callable on this window.
    auto call = [this](Fn fn) { return [this, fn] { (this->*fn)(); }; };
    // Every Export entry calls the single "Export" opener and passes the grid name as its
    // argument.
    auto exportOf = [this](const char* grid) { return [this, grid] { open(QStringLiteral("Export"), QLatin1String(grid)); }; };
    const QString Export = QStringLiteral("Export");

    menuJagd = bar->addMenu(QStringLiteral("Jagdgenossenschaft"));
    cmd(menuJagd, QStringLiteral("Neuanlage"), "LMDSpeedButton16Click", call(&THauptForm::LMDSpeedButton16Click));
    cmd(menuJagd, QStringLiteral("Bearbeiten [Neuanlage/Löschen]"), "dxBarButton2Click", call(&THauptForm::dxBarButton2Click),
        QStringLiteral("JagdForm"));
    cmd(menuJagd, QStringLiteral("Ansicht drucken"), "JagdAnsichtDruckenClick", call(&THauptForm::JagdAnsichtDruckenClick));
    menuJagd->addSeparator();
    cmd(menuJagd, QStringLiteral("Berechnungen aktualisieren"), "LMDSpeedButton15Click",
        call(&THauptForm::LMDSpeedButton15Click));
    menuJagd->addSeparator();
    // Each menu's Druckmanager entry has its own object name, but all of them call
    // dxBarButton8Click.
    cmd(menuJagd, QStringLiteral("Druckmanager"), "dxBarButton31Click", call(&THauptForm::dxBarButton8Click));
    menuJagd->addSeparator();
    cmd(menuJagd, QStringLiteral("Export nach Excel/HTML"), "dxBarButton11Click", exportOf("cxGrid1"), Export);

    menuEigentuemer = bar->addMenu(QStringLiteral("Eigentümer"));
    cmd(menuEigentuemer, QStringLiteral("Übersichtstabelle"), "EigentuemerAnzeigenClick",
        call(&THauptForm::EigentuemerAnzeigenClick));
    cmd(menuEigentuemer, QStringLiteral("Bearbeiten"), "dxBarButton3Click", call(&THauptForm::dxBarButton3Click),
        QStringLiteral("GenosseForm"));
    cmd(menuEigentuemer, QStringLiteral("Ansicht drucken"), "EigentuemerDruckenClick",
        call(&THauptForm::EigentuemerDruckenClick));
    menuEigentuemer->addSeparator();
    cmd(menuEigentuemer, QStringLiteral("Neuanlage"), "dxBarButton18Click", call(&THauptForm::dxBarButton18Click), {},
        PageEigentuemer);
    cmd(menuEigentuemer, QStringLiteral("Löschen"), "dxBarButton19Click", call(&THauptForm::dxBarButton19Click), {},
        PageEigentuemer);
    menuEigentuemer->addSeparator();
    cmd(menuEigentuemer, QStringLiteral("Druckmanager"), "dxBarButton32Click", call(&THauptForm::dxBarButton8Click));
    cmd(menuEigentuemer, QStringLiteral("Export nach Excel/HTML"), "dxBarButton10Click", exportOf("cxGrid2"), Export);
    menuEigentuemer->addSeparator();
    cmd(menuEigentuemer, QStringLiteral("Bankverbindung auf SEPA Format umstellen"), "dxBarButton42Click",
        [this] { open(QStringLiteral("IbanUmstellung")); }, QStringLiteral("IbanUmstellung"));

    menuFlur = bar->addMenu(QStringLiteral("Flurstücke"));
    cmd(menuFlur, QStringLiteral("Übersichtstabelle"), "FlurAnzeigenClick", call(&THauptForm::FlurAnzeigenClick));
    cmd(menuFlur, QStringLiteral("Bearbeiten"), "dxBarButton4Click", call(&THauptForm::dxBarButton4Click),
        QStringLiteral("FlurForm"));
    cmd(menuFlur, QStringLiteral("Ansicht drucken"), "FlurDruckenClick", call(&THauptForm::FlurDruckenClick));
    menuFlur->addSeparator();
    QMenu* flurNeu = menuFlur->addMenu(QStringLiteral("Neuanlage"));
    flurNeu->setObjectName(QStringLiteral("FlurNeuanlage"));
    // The rule sits on the submenu's action, which has a page but no opener name. Its two items
    // get no rule of their own.
    rule(flurNeu->menuAction(), {}, PageFlur);
    cmd(flurNeu, QStringLiteral("leere Flurstücksdaten"), "dxBarButton9Click", call(&THauptForm::dxBarButton9Click));
    cmd(flurNeu, QStringLiteral("Kopie des aktuellen Flurstücks"), "dxBarButton5Click",
        call(&THauptForm::dxBarButton5Click));
    cmd(menuFlur, QStringLiteral("Löschen"), "LMDSpeedButton9Click", call(&THauptForm::LMDSpeedButton9Click), {}, PageFlur);
    menuFlur->addSeparator();
    cmd(menuFlur, QStringLiteral("Druckmanager"), "dxBarButton33Click", call(&THauptForm::dxBarButton8Click));
    menuFlur->addSeparator();
    cmd(menuFlur, QStringLiteral("Export nach Excel/HTML"), "dxBarButton7Click", exportOf("cxGrid3"), Export);
    menuFlur->addSeparator();
    cmd(menuFlur, QStringLiteral("Protokoll"), "dxBarButton30Click", call(&THauptForm::dxBarButton30Click),
        QStringLiteral("ProtokollForm"));
    menuFlur->addSeparator();
    cmd(menuFlur, QStringLiteral("Massenänderung"), "dxBarButton35Click", call(&THauptForm::dxBarButton35Click),
        QStringLiteral("AenderungForm"));

    menuBuchungen = bar->addMenu(QStringLiteral("Buchungen"));
    cmd(menuBuchungen, QStringLiteral("Übersichtstabelle"), "dxBarButton23Click", call(&THauptForm::dxBarButton23Click));
    cmd(menuBuchungen, QStringLiteral("Berabeiten"), "dxBarButton24Click", call(&THauptForm::dxBarButton24Click),
        QStringLiteral("BuchungForm"));
    cmd(menuBuchungen, QStringLiteral("Ansicht drucken"), "dxBarButton25Click", call(&THauptForm::dxBarButton25Click));
    menuBuchungen->addSeparator();
    cmd(menuBuchungen, QStringLiteral("Neuanlage"), "LMDSpeedButton11Click", call(&THauptForm::LMDSpeedButton11Click), {},
        PageBuchung);
    cmd(menuBuchungen, QStringLiteral("Löschen"), "LMDSpeedButton12Click", call(&THauptForm::LMDSpeedButton12Click), {},
        PageBuchung);
    menuBuchungen->addSeparator();
    cmd(menuBuchungen, QStringLiteral("Druckmanager"), "dxBarButton34Click", call(&THauptForm::dxBarButton8Click));
    menuBuchungen->addSeparator();
    cmd(menuBuchungen, QStringLiteral("Export nach Excel/HTML"), "dxBarButton28Click", exportOf("cxGrid4"), Export);

    menuDokumente = bar->addMenu(QStringLiteral("Dokumente und Karten"));
    cmd(menuDokumente, QStringLiteral("Übersichtstabelle"), "dxBarButton1Click", call(&THauptForm::dxBarButton1Click),
        QStringLiteral("DOCForm"));
    menuDokumente->addSeparator();
    cmd(menuDokumente, QStringLiteral("Anwendung starten"), "dxBarButton29Click", call(&THauptForm::dxBarButton29Click),
        QStringLiteral("ImageForm"));

    // A top-level action with no rule, so it stays enabled; it still runs the shutdown check
    // through bindCommand.
    QAction* druck = bar->addAction(QStringLiteral("Druckmanager"));
    druck->setObjectName(QStringLiteral("dxBarButton8Click"));
    bindCommand(druck, call(&THauptForm::dxBarButton8Click));

    menuProgramm = bar->addMenu(QStringLiteral("Programm"));
    cmd(menuProgramm, QStringLiteral("Stammdaten"), "dxBarButton22Click", call(&THauptForm::dxBarButton22Click),
        QStringLiteral("StammForm"));
    cmd(menuProgramm, QStringLiteral("Einstellungen"), "dxBarButton12Click", call(&THauptForm::dxBarButton12Click),
        QStringLiteral("EinstellungForm"));
    menuProgramm->addSeparator();
    QMenu* periodisch = menuProgramm->addMenu(QStringLiteral("Periodisch"));
    periodisch->setObjectName(QStringLiteral("Periodisch"));
    cmd(periodisch, QStringLiteral("Jagdpachtzahlung per DTA  oder SEPA "), "dxBarButton20Click",
        call(&THauptForm::dxBarButton20Click), QStringLiteral("DTAForm"));
    cmd(periodisch, QStringLiteral("Genossenschaftsversammlung"), "dxBarButton21Click",
        call(&THauptForm::dxBarButton21Click), QStringLiteral("VersammlungForm"));
    menuProgramm->addSeparator();
    cmd(menuProgramm, QStringLiteral("Handbuch"), "dxBarButton38Click", call(&THauptForm::dxBarButton38Click));
    cmd(menuProgramm, QStringLiteral("Schulungsvideo"), "dxBarButton39Click", call(&THauptForm::dxBarButton39Click),
        QStringLiteral("InfoForm"));
    menuProgramm->addSeparator();
    cmd(menuProgramm, QStringLiteral("Version"), "dxBarButton36Click", call(&THauptForm::dxBarButton36Click));
    menuProgramm->addSeparator();
    cmd(menuProgramm, QStringLiteral("Programm beenden"), "dxBarButton37Click", call(&THauptForm::dxBarButton37Click));
    // Applied once more after the last menu is added, so a menu that stayed empty is hidden.
    updateMenus();
}

void THauptForm::buildSpeedButtons()
{
    using Fn = void (THauptForm::*)();
    // Unlike menu commands, buttons are connected directly, so no shutdown check runs before their
    // handler. Their rules carry only an opener name, never a page.
    auto btn = [this](int page, const char* name, const QString& text, Fn fn, const QString& needs = QString()) {
        auto* b = new QToolButton(pages[page]);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumWidth(90);
        connect(b, &QToolButton::clicked, this, [this, fn] { (this->*fn)(); });
        speedBars[page]->addWidget(b);
        rule(b, needs);
    };
    btn(PageJagd, "LMDSpeedButton16", QStringLiteral("Neu"), &THauptForm::LMDSpeedButton16Click);
    btn(PageJagd, "JagdBearbeiten", QStringLiteral("Bearbeiten"), &THauptForm::dxBarButton2Click, QStringLiteral("JagdForm"));
    btn(PageJagd, "LMDSpeedButton15", QStringLiteral("Berechnungen aktualisieren"), &THauptForm::LMDSpeedButton15Click);

    btn(PageEigentuemer, "EigentuemerNeu", QStringLiteral("Neu"), &THauptForm::dxBarButton18Click);
    btn(PageEigentuemer, "LMDSpeedButton5", QStringLiteral("Löschen"), &THauptForm::LMDSpeedButton5Click);
    btn(PageEigentuemer, "EigentuemerBearbeiten", QStringLiteral("Bearbeiten"), &THauptForm::dxBarButton3Click,
        QStringLiteral("GenosseForm"));

    btn(PageFlur, "LMDSpeedButton8", QStringLiteral("Neu"), &THauptForm::LMDSpeedButton8Click);
    btn(PageFlur, "LMDSpeedButton9", QStringLiteral("Löschen"), &THauptForm::LMDSpeedButton9Click);
    // Built by hand because it needs a tooltip and calls the Eigentuemerwechsel opener directly.
    auto* wechsel = new QToolButton(pages[PageFlur]);
    wechsel->setObjectName(QStringLiteral("LMDSpeedButton10"));
    wechsel->setText(QStringLiteral("Eigentümerwechsel"));
    wechsel->setToolTip(QStringLiteral("Wählen Sie einen neuen Eigentümer für dieses Flurstück"));
    wechsel->setMinimumWidth(90);
    connect(wechsel, &QToolButton::clicked, this, [this] { open(QStringLiteral("Eigentuemerwechsel")); });
    speedBars[PageFlur]->addWidget(wechsel);
    rule(wechsel, QStringLiteral("Eigentuemerwechsel"));
    btn(PageFlur, "FlurMassenaenderung", QStringLiteral("Massenänderung"), &THauptForm::dxBarButton35Click,
        QStringLiteral("AenderungForm"));

    btn(PageBuchung, "LMDSpeedButton11", QStringLiteral("Neu"), &THauptForm::LMDSpeedButton11Click);
    btn(PageBuchung, "LMDSpeedButton12", QStringLiteral("Löschen"), &THauptForm::LMDSpeedButton12Click);
    btn(PageBuchung, "LMDSpeedButton13", QStringLiteral("Bearbeiten"), &THauptForm::LMDSpeedButton13Click,
        QStringLiteral("BuchungForm"));
    // The Haushaltsplan button opens the same report explorer as the Druckmanager entries.
    btn(PageBuchung, "LMDSpeedButton14", QStringLiteral("Haushaltsplan"), &THauptForm::dxBarButton8Click);

    const std::pair<const char*, Fn> info[4] = {{"LMDSpeedButton20", &THauptForm::LMDSpeedButton20Click},
                                                {"LMDSpeedButton19", &THauptForm::LMDSpeedButton19Click},
                                                {"LMDSpeedButton18", &THauptForm::LMDSpeedButton18Click},
                                                {"LMDSpeedButton21", &THauptForm::LMDSpeedButton21Click}};
    for (const auto& [name, fn] : info) {
        QAbstractButton* b = button(QLatin1String(name));
        // fn is copied into the capture because, before C++20, a lambda cannot capture a
        // structured binding.
        connect(b, &QAbstractButton::clicked, this, [this, fn = fn] { (this->*fn)(); });
        rule(b, QStringLiteral("HilfeForm"));
    }

    // Double clicks of the grids and their detail levels.
    connect(GridJagdgenossenschaft, &ui::DataGrid::rowDoubleClicked, this, &THauptForm::dxBarButton2Click);
    connect(GridJagdFlurstueck, &ui::DataGrid::rowDoubleClicked, this, &THauptForm::GridJagdFlurstueckDblClick);
    connect(GridBesitzer, &ui::DataGrid::rowDoubleClicked, this, &THauptForm::dxBarButton3Click);
    connect(GridBesitzerFlur, &ui::DataGrid::rowDoubleClicked, this, &THauptForm::GridBesitzerFlurDblClick);
    connect(GRIDFLUR, &ui::DataGrid::rowDoubleClicked, this, &THauptForm::GRIDFLURDblClick);
    connect(GridBuchung, &ui::DataGrid::rowDoubleClicked, this, &THauptForm::LMDSpeedButton13Click);
}

QAction* THauptForm::addCommand(QMenu* menu, const QString& text, const QString& name, std::function<void()> handler)
{
    // updateMenus runs after each addition, so a menu becomes visible as soon as it gets its first
    // entry.
    auto* a = menu->addAction(text);
    a->setObjectName(name);
    bindCommand(a, std::move(handler));
    updateMenus();
    return a;
}

void THauptForm::bindCommand(QAction* a, std::function<void()> handler)
{
    // The shutdown check runs first. If it closes the window, the handler is skipped.
    connect(a, &QAction::triggered, this, [this, handler = std::move(handler)] {
        if (dxBarManager1ClickItem())
            return;
        handler();
    });
}

void THauptForm::rule(QObject* a, const QString& needs, int page)
{
    // Rules are only stored here; updateCommandStates applies them, both after each opener change
    // and after each page change.
    rules_.push_back({a, needs, page});
}

void THauptForm::updateMenus()
{
    // Null menu pointers are skipped, and a menu with no entries is hidden.
    for (QMenu* m : {menuJagd, menuEigentuemer, menuFlur, menuBuchungen, menuDokumente, menuProgramm})
        if (m)
            m->menuAction()->setVisible(!m->isEmpty());
}

void THauptForm::showPage(Page p)
{
    cxPageControl1->setCurrentIndex(p);
}

THauptForm::Page THauptForm::currentPage() const
{
    return Page(cxPageControl1->currentIndex());
}

QAbstractButton* THauptForm::button(const QString& name) const
{
    return findChild<QAbstractButton*>(name);
}

// ---------------------------------------------------------------- openers and command states

void THauptForm::setOpener(const QString& name, Opener o)
{
    // An empty function removes the name. Either way, the command states are recomputed at once,
    // so the commands that need this name follow the change.
    if (o)
        openers_.insert(name, std::move(o));
    else
        openers_.remove(name);
    updateCommandStates();
}

bool THauptForm::hasOpener(const QString& name) const
{
    return openers_.contains(name);
}

bool THauptForm::open(const QString& name, const QString& arg)
{
    // Returns false when nothing is registered under the name; parcelKeyPrompt relies on this to
    // skip its follow-up.
    auto it = openers_.constFind(name);
    if (it == openers_.constEnd())
        return false;
    const Opener o = *it; // the opener may replace itself while it runs
    o(arg);
    return true;
}

void THauptForm::updateCommandStates()
{
    // Before the tab widget exists the page is -1, so every page-bound rule counts as off.
    const int page = cxPageControl1 ? cxPageControl1->currentIndex() : -1;
    for (const Rule& r : rules_) {
        // A command is enabled when its opener exists (or it needs none) and, if it is page-bound,
        // its page is current. For example, owner "Löschen" (page 1) is disabled while the Flur
        // page (2) is shown.
        const bool on = (r.needs.isEmpty() || hasOpener(r.needs)) && (r.page < 0 || r.page == page);
        if (auto* a = qobject_cast<QAction*>(r.target))
            a->setEnabled(on);
        else if (auto* w = qobject_cast<QWidget*>(r.target))
            w->setEnabled(on);
    }
}

void THauptForm::cxPageControl1Change()
{
    // The grid pack's column and grouping popup belongs to the grid of the page shown.
    ui::DataGrid* grids[4] = {cxGrid1, cxGrid2, cxGrid3, cxGrid4};
    for (int p = 0; p < 4; ++p)
        if (grids[p])
            grids[p]->setColumnMenuEnabled(p == currentPage());
    updateCommandStates();
    Globals& g = globals();
    // A stale owner parcel list is handled only when the owner page is shown. The list is
    // refreshed only if its table is active, and the flag is cleared either way.
    if (currentPage() == PageEigentuemer && g.OwnerParcelListStale == J) {
        if (dm_->BesitzerFlur_tt->isActive())
            dm_->BesitzerFlur_tt->refresh();
        g.OwnerParcelListStale = N;
    }
}

// ---------------------------------------------------------------- commands

void THauptForm::LMDSpeedButton16Click() { ops_->LMDSpeedButton16Click(); }

// Each Bearbeiten command first shows its page, so the opened form works on that page's current
// record.
void THauptForm::dxBarButton2Click()
{
    showPage(PageJagd);
    open(QStringLiteral("JagdForm"));
}

void THauptForm::JagdAnsichtDruckenClick() { printPreview(PageJagd); }

void THauptForm::LMDSpeedButton15Click()
{
    ui::Hourglass wait;
    dm_->Pachtberechnen();
}

void THauptForm::EigentuemerAnzeigenClick() { showPage(PageEigentuemer); }

void THauptForm::dxBarButton3Click()
{
    showPage(PageEigentuemer);
    open(QStringLiteral("GenosseForm"));
}

void THauptForm::EigentuemerDruckenClick() { printPreview(PageEigentuemer); }

void THauptForm::dxBarButton18Click()
{
    showPage(PageEigentuemer);
    // The new owner record is made before the card opens, so the card shows it.
    ops_->EigentuemerNeuanlage(); // selects the letter tab "Alle Eigentümer" itself
    open(QStringLiteral("GenosseForm"));
}

void THauptForm::dxBarButton19Click() { ops_->EigentuemerLoeschen(); }
void THauptForm::LMDSpeedButton5Click() { ops_->EigentuemerLoeschen(); }

void THauptForm::FlurAnzeigenClick() { showPage(PageFlur); }

void THauptForm::dxBarButton4Click()
{
    showPage(PageFlur);
    open(QStringLiteral("FlurForm"));
}

void THauptForm::FlurDruckenClick() { printPreview(PageFlur); }

void THauptForm::dxBarButton9Click()
{
    // The new parcel record is made before the page switch and the opening of FlurForm.
    // dxBarButton5Click does the same with a copy of the current parcel.
    ops_->FlurNeuanlage();
    showPage(PageFlur);
    open(QStringLiteral("FlurForm"));
}

void THauptForm::LMDSpeedButton8Click() { dxBarButton9Click(); }

void THauptForm::dxBarButton5Click()
{
    ops_->FlurNeuKopie();
    showPage(PageFlur);
    open(QStringLiteral("FlurForm"));
}

void THauptForm::LMDSpeedButton9Click() { ops_->FlurLoeschen(); }

void THauptForm::dxBarButton30Click() { open(QStringLiteral("ProtokollForm")); }

void THauptForm::dxBarButton35Click()
{
    // Without an AenderungForm opener, the page is not switched either.
    if (!hasOpener(QStringLiteral("AenderungForm")))
        return;
    showPage(PageFlur);
    open(QStringLiteral("AenderungForm"));
}

void THauptForm::dxBarButton23Click() { showPage(PageBuchung); }

void THauptForm::dxBarButton24Click() { open(QStringLiteral("BuchungForm")); }

void THauptForm::LMDSpeedButton13Click() { open(QStringLiteral("BuchungForm")); }

void THauptForm::dxBarButton25Click() { printPreview(PageBuchung); }

void THauptForm::LMDSpeedButton11Click()
{
    // The new booking is made first, and the booking form gets the "modal" argument.
    ops_->NeueBuchung();
    open(QStringLiteral("BuchungForm"), kModal);
}

void THauptForm::LMDSpeedButton12Click() { ops_->BuchungLoeschen(); }

void THauptForm::dxBarButton1Click() { open(QStringLiteral("DOCForm")); }

void THauptForm::dxBarButton29Click()
{
    // Checked first, so without an ImageForm opener the viewer globals stay unchanged.
    if (!hasOpener(QStringLiteral("ImageForm")))
        return;
    Globals& g = globals();
    g.DocFile.clear();
    // An empty DocFile with mode "A" is the state the viewer receives from this command.
    g.ViewMode = QStringLiteral("A");
    open(QStringLiteral("ImageForm")); // the opener makes a fresh viewer each time
}

void THauptForm::dxBarButton8Click() { Druckmanager(); }

void THauptForm::dxBarButton22Click() { open(QStringLiteral("StammForm")); }
void THauptForm::dxBarButton12Click() { open(QStringLiteral("EinstellungForm")); }
void THauptForm::dxBarButton20Click() { open(QStringLiteral("DTAForm")); }
void THauptForm::dxBarButton21Click() { open(QStringLiteral("VersammlungForm")); }
void THauptForm::dxBarButton39Click() { open(QStringLiteral("InfoForm")); }

void THauptForm::showBackupDate()
{
    // When the INI file has no Datensicherung/Datum entry, the label shows "KEINE ANGABEN !".
    LMDSimpleLabel2->setText(QStringLiteral("Letzte Datensicherung: ")
                             + readIni(QStringLiteral("Datensicherung"), QStringLiteral("Datum"),
                                       QStringLiteral("KEINE ANGABEN !")));
}

void THauptForm::dxBarButton38Click()
{
    // The shell's default viewer; a missing file or a failing viewer is said as such.
    const QString file = globals().ProgramFolder + QStringLiteral("Hegemark.PDF");
    // isFile short-circuits, so the shell is not asked to open a file that does not exist.
    const bool shown = QFileInfo(file).isFile() && ui::shell().open(file);
    if (!shown)
        ui::dialogs().message(QStringLiteral("Anzeige fehlgeschlagen ! "));
}

void THauptForm::dxBarButton36Click()
{
    // The About box comes from the window registry and is created on first use with this window as
    // its parent.
    records::window<AboutBox>([this] { return new AboutBox(this); }).exec();
}

void THauptForm::dxBarButton37Click() { close(); }

void THauptForm::GRIDFLURDblClick() { open(QStringLiteral("FlurForm")); }

void THauptForm::GridJagdFlurstueckDblClick() { parcelKeyPrompt(); }
void THauptForm::GridBesitzerFlurDblClick() { parcelKeyPrompt(); }

// The FrageForm opener reports a found parcel by setting CallerContext to "Flur". The value is
// cleared before FlurForm opens so that a later prompt does not act on it again. Any other value
// is left as it is.
void THauptForm::parcelKeyPrompt()
{
    if (!open(QStringLiteral("FrageForm")))
        return;
    Globals& g = globals();
    if (g.CallerContext != QLatin1String("Flur"))
        return;
    g.CallerContext.clear();
    showPage(PageFlur);
    open(QStringLiteral("FlurForm"));
}

// Each info button passes its page's memo key (Jagd, Besitzer, Flur, Buchung) to the HilfeForm
// opener.
void THauptForm::helpText(const QString& memo) { open(QStringLiteral("HilfeForm"), memo); }
void THauptForm::LMDSpeedButton20Click() { helpText(QStringLiteral("Jagd")); }
void THauptForm::LMDSpeedButton19Click() { helpText(QStringLiteral("Besitzer")); }
void THauptForm::LMDSpeedButton18Click() { helpText(QStringLiteral("Flur")); }
void THauptForm::LMDSpeedButton21Click() { helpText(QStringLiteral("Buchung")); }

ui::DataGrid* THauptForm::pageGrid(Page p) const
{
    // p must be one of the four pages, since it indexes the array directly.
    ui::DataGrid* grids[4] = {cxGrid1, cxGrid2, cxGrid3, cxGrid4};
    return grids[p];
}

ui::GridPrintLayout THauptForm::printLayout(Page p) const
{
    ui::GridPrintLayout layout;
    // Bookings print in portrait and the other three pages in landscape, each titled with its page
    // heading.
    layout.orientation = p == PageBuchung ? QPageLayout::Portrait : QPageLayout::Landscape;
    layout.title = kHeadings[p];
    return layout;
}

void THauptForm::printPreview(Page p)
{
    // The print preview always shows the chosen page first, even when it is called from another
    // page's menu.
    showPage(p);
    // A refresh the page change has scheduled comes first: the preview shows the grid as it is.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ui::showPrintPreview(*pageGrid(p), printLayout(p), this);
}

void THauptForm::Druckmanager()
{
    // The report explorer over the template tables, with a report on this window's
    // connection that may print to a file; the host itself is never shown.
    auto* explorer = qobject_cast<report::ReportExplorer*>(WindowRegistry::find(QStringLiteral("DruckForm")));
    // On the first call, an explorer is made together with a report that uses this window's
    // connection and both pipelines. It is stored in the registry under "DruckForm", and later
    // calls only reload it.
    if (!explorer) {
        auto rep = std::make_unique<report::Report>();
        rep->setConnection(&dm_->connection());
        rep->setAllowPrintToFile(true);
        rep->addPipeline(buchungPipeline_.get());
        rep->addPipeline(hhstPipeline_.get());
        explorer = new report::ReportExplorer(&dm_->connection(), rep.get(), this);
        rep->setParentWidget(explorer);
        // The report's ownership passes from the unique_ptr to the explorer's QObject tree, so it
        // is deleted with the explorer. The pipelines stay owned by this window.
        rep.release()->setParent(explorer);
        WindowRegistry::add(QStringLiteral("DruckForm"), explorer);
    } else {
        explorer->reload();
    }
    // The explorer runs modal; the window that called it waits until it closes.
    explorer->exec();
}

void THauptForm::BESITZER_DSDataChange()
{
    // Work is done only while the owner card is open and its FLUR_TT query can be found. Otherwise
    // the change is ignored.
    if (globals().OwnerFormOpen != J)
        return;
    // The owner card keeps its parcel query as a child named FLUR_TT.
    QWidget* card = WindowRegistry::find(QStringLiteral("GenosseForm"));
    auto* parcels = card ? card->findChild<db::Query*>(QStringLiteral("FLUR_TT")) : nullptr;
    if (!parcels)
        return;
    ui::Hourglass wait;
    // The card's parcel query is rebuilt from the data module under an hourglass cursor.
    rebuildOwnerParcels(*parcels, *dm_);
}

// ---------------------------------------------------------------- shutdown check and closing

bool THauptForm::FormActivate()
{
    // Returns true only when it has closed the window. bindCommand uses this to skip the command
    // it was about to run.
    if (globals().ShutdownRequested != J)
        return false;
    close();
    return true;
}

bool THauptForm::dxBarManager1ClickItem()
{
    return FormActivate();
}

void THauptForm::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // The check runs only when the window gains activation, not when it loses it.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void THauptForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Without a window manager no activation may come; the check must still run once shown.
    if (globals().ShutdownRequested == J && !shutdownQueued_) {
        // The flag keeps repeated shows from queueing more than one check. The check is skipped if
        // the window is hidden again by the time the timer fires.
        shutdownQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            shutdownQueued_ = false;
            if (isVisible())
                FormActivate();
        });
    }
}

void THauptForm::FormClose()
{
    // Posts only a settings record that is still being edited; an inactive or unchanged table is
    // left alone.
    if (dm_->STAMM_TT->isActive() && dm_->STAMM_TT->isEditing())
        dm_->STAMM_TT->post();
}

void THauptForm::closeEvent(QCloseEvent* e)
{
    // A refused post keeps the window open (the error is shown by the default handler).
    e->ignore();
    FormClose();
    e->accept();
    // The closed signal is emitted only after the post has succeeded and the event has been
    // accepted.
    emit closed();
}

// ---------------------------------------------------------------- grid layouts

void THauptForm::restoreGridLayouts()
{
    const QString folder = globals().ProgramFolder;
    const QStringList files = layoutFiles();
    // The six grids are listed in the same order as layoutFiles(), so index i pairs each grid with
    // its file.
    ui::DataGrid* grids[6] = {GridJagdgenossenschaft, GridJagdFlurstueck, GridBesitzer, GridBesitzerFlur,
                              GRIDFLUR, GridBuchung};
    for (int i = 0; i < 6; ++i)
        grids[i]->restoreLayout(folder + files[i]); // a missing file keeps the designed layout
}

void THauptForm::storeLayout(ui::DataGrid* grid, const QString& file)
{
    // The layout is written to ProgramFolder plus the given name, the same path restoreGridLayouts
    // reads.
    grid->saveLayout(globals().ProgramFolder + file);
}

// Each handler saves to the file that layoutFiles() lists for its grid.
void THauptForm::GridJagdgenossenschaftColumnPosChanged() { storeLayout(GridJagdgenossenschaft, QStringLiteral("Grid.ini")); }
void THauptForm::GridJagdFlurstueckColumnPosChanged() { storeLayout(GridJagdFlurstueck, QStringLiteral("GridJF.ini")); }
void THauptForm::GridBesitzerColumnPosChanged() { storeLayout(GridBesitzer, QStringLiteral("GridB.ini")); }
void THauptForm::GridBesitzerFlurColumnSizeChanged() { storeLayout(GridBesitzerFlur, QStringLiteral("GridBF.ini")); }
void THauptForm::GRIDFLURColumnPosChanged() { storeLayout(GRIDFLUR, QStringLiteral("GridFlur.ini")); }
void THauptForm::GridBuchungColumnPosChanged() { storeLayout(GridBuchung, QStringLiteral("GridBuchen.ini")); }

} // namespace records
