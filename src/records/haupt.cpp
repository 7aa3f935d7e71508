#include "records/haupt.h"

#include "db/types.h"
#include "records/globals.h"
#include "records/passwort.h"
#include "records/windowregistry.h"
#include "ui/datagrid.h"
#include "ui/placement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace records {

THauptForm* HauptForm = nullptr;

namespace {

const QString J = QStringLiteral("J");
const QString N = QStringLiteral("N");

// The narrow side panels with the program title in vertical lettering.
class TitleStrip : public QWidget {
public:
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
        painter.translate(width() / 2.0 + 6, height() - 12);
        painter.rotate(-90);
        painter.drawText(0, 0, QStringLiteral("Hegemark 2012"));
    }
};

ui::GridColumn col(const char* field, const QString& caption = {})
{
    return ui::GridColumn(QString::fromLatin1(field), caption);
}

ui::GridColumn hidden(const char* field)
{
    return ui::GridColumn(QString::fromLatin1(field), {}, false);
}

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

} // namespace

// ---------------------------------------------------------------- start-up without windows

QString executableFolder()
{
    QString f = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f;
}

void openDataFolder(DataModule& dm, const QString& programFolder)
{
    Globals& g = globals();
    g.OwnerFormOpen = N;
    g.ShutdownRequested = N;
    QString folder = QDir(programFolder).absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    g.ProgramFolder = folder;
    dm.connectTo(folder);
    dm.OpenData();
    g.RecalcNeeded = N;
}

QString readIni(const QString& section, const QString& key, const QString& defaultValue)
{
    // Read as Windows reads INI files: names without regard to case, the value after "="
    // trimmed, one pair of enclosing quotes removed, commas kept.
    QFile f(iniFilePath());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return defaultValue;
    bool inSection = false;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const int end = line.indexOf(QLatin1Char(']'));
            inSection = end > 0 && line.mid(1, end - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || line.startsWith(QLatin1Char(';')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return defaultValue;
}

// ---------------------------------------------------------------- the main window

QStringList THauptForm::layoutFiles()
{
    return {QStringLiteral("Grid.ini"), QStringLiteral("GridJF.ini"), QStringLiteral("GridB.ini"),
            QStringLiteral("GridBF.ini"), QStringLiteral("GridFlur.ini"), QStringLiteral("GridBuchen.ini")};
}

THauptForm::THauptForm(const QString& programFolder, QWidget* parent)
    : QMainWindow(parent)
    , dm_(std::make_unique<DataModule>())
{
    setObjectName(QStringLiteral("HauptForm"));
    HauptForm = this;
    buildWindow();
    try {
        FormCreate(programFolder.isEmpty() ? executableFolder() : programFolder);
    } catch (...) {
        // The grids go before the data module they are bound to.
        delete takeCentralWidget();
        if (HauptForm == this)
            HauptForm = nullptr;
        throw;
    }
}

THauptForm::~THauptForm()
{
    // Kept windows bind to this window's data sources: they go first, then the grids.
    WindowRegistry::clear();
    delete takeCentralWidget();
    if (HauptForm == this)
        HauptForm = nullptr;
}

void THauptForm::FormCreate(const QString& programFolder)
{
    // Steps 1-5: variables, ProgramFolder, connection, OpenData, RecalcNeeded.
    openDataFolder(*dm_, programFolder);
    ui::keepPlacement(this, iniFilePath(), QStringLiteral("HauptForm"), true);

    // The grids follow their data sources from now on.
    GridJagdgenossenschaft->setDataSource(dm_->JAGD_DS);
    GridBesitzer->setDataSource(dm_->BESITZER_DS);
    GRIDFLUR->setDataSource(dm_->FLUR_DS);
    GridBuchung->setDataSource(dm_->Buchung_ds);

    LMDSimpleLabel2->setText(QStringLiteral("Letzte Datensicherung: ")
                             + readIni(QStringLiteral("Datensicherung"), QStringLiteral("Datum"),
                                       QStringLiteral("KEINE ANGABEN !")));
    setWindowTitle(QStringLiteral("Hegemark 2012.1"));
    restoreGridLayouts();

    const QString groupText = QStringLiteral("Ziehen Sie einen Spaltenkopf hierher, um zu gruppieren !");
    ui::DataGrid::setDefaultGroupByBoxText(groupText);
    for (ui::DataGrid* g : {GridJagdgenossenschaft, GridJagdFlurstueck, GridBesitzer, GridBesitzerFlur,
                            GRIDFLUR, GridBuchung})
        g->setGroupByBoxText(groupText);

    // The password prompt: never skipped, so an unreadable settings record ends the program.
    db::Table& stamm = *dm_->STAMM_TT;
    stamm.first();
    if (stamm.isEmpty())
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Die Tabelle Stamm enthält keinen Einstellungsdatensatz. "
                                       "Das Programm wird beendet."));
    if (stamm.fieldByName(QStringLiteral("Passwort")).asBoolean()) {
        auto& prompt = records::window<TPasswortForm>([this] { return new TPasswortForm(dm_.get()); });
        if (prompt.exec() != QDialog::Accepted)
            globals().ShutdownRequested = J;
    }
}

void THauptForm::buildWindow()
{
    buildMenu();

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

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
    const QString headings[4] = {QStringLiteral("Jagdgenossenschaften / Jagdbezirke / Jagdreviere / Eigenjagden"),
                                 QStringLiteral("Eigentümer / Verpächter / Genossen"),
                                 QStringLiteral("Übersicht Flurstücke"), QStringLiteral("Buchungsdaten")};
    for (int i = 0; i < 4; ++i) {
        auto* page = new QWidget(cxPageControl1);
        auto* lay = new QVBoxLayout(page);
        lay->setContentsMargins(6, 6, 6, 6);
        auto* heading = new QLabel(headings[i], page);
        heading->setObjectName(QStringLiteral("heading"));
        QFont f = heading->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.4);
        heading->setFont(f);
        lay->addWidget(heading);
        speedBars[i] = new QHBoxLayout;
        lay->addLayout(speedBars[i]);
        pages[i] = page;
        cxPageControl1->addTab(page, tabs[i]);
    }

    buildGrids();

    LMDSimpleLabel2 = new QLabel(this);
    LMDSimpleLabel2->setObjectName(QStringLiteral("LMDSimpleLabel2"));
    statusBar()->addWidget(LMDSimpleLabel2, 1);

    cxPageControl1->setCurrentIndex(PageFlur);
    resize(1200, 800);
}

void THauptForm::buildGrids()
{
    using ui::DataGrid;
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
    GridJagdgenossenschaft->addFooterSum(QStringLiteral("Gesamtflaeche"), QStringLiteral("Gesamt: ###,###"));
    GridJagdgenossenschaft->addFooterSum(QStringLiteral("Pachtflaeche"), QStringLiteral("Pachtfläche: ###,###"));
    GridJagdgenossenschaft->addFooterSum(QStringLiteral("Jagdflaeche"), QStringLiteral("Jagdbar: ###,###"));
    GridJagdgenossenschaft->addFooterSum(QStringLiteral("Pachtgesamt"), QStringLiteral("Pacht: ###,###.##"));
    GridJagdgenossenschaft->addFooterSum(QStringLiteral("Zahlgesamt"), QStringLiteral("Auszahlung: ###,###.##"));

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
    menuJagd = bar->addMenu(QStringLiteral("Jagdgenossenschaft"));
    menuEigentuemer = bar->addMenu(QStringLiteral("Eigentümer"));
    menuFlur = bar->addMenu(QStringLiteral("Flurstücke"));
    menuBuchungen = bar->addMenu(QStringLiteral("Buchungen"));
    menuDokumente = bar->addMenu(QStringLiteral("Dokumente und Karten"));
    menuProgramm = bar->addMenu(QStringLiteral("Programm"));

    addCommand(menuEigentuemer, QStringLiteral("Übersichtstabelle"), QStringLiteral("EigentuemerAnzeigenClick"),
               [this] { showPage(PageEigentuemer); });
    addCommand(menuFlur, QStringLiteral("Übersichtstabelle"), QStringLiteral("FlurAnzeigenClick"),
               [this] { showPage(PageFlur); });
    addCommand(menuBuchungen, QStringLiteral("Übersichtstabelle"), QStringLiteral("dxBarButton23Click"),
               [this] { showPage(PageBuchung); });
    menuProgramm->addSeparator();
    addCommand(menuProgramm, QStringLiteral("Programm beenden"), QStringLiteral("dxBarButton37Click"),
               [this] { close(); });
    updateMenus();
}

QAction* THauptForm::addCommand(QMenu* menu, const QString& text, const QString& name, std::function<void()> handler)
{
    auto* a = menu->addAction(text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, handler = std::move(handler)] {
        if (dxBarManager1ClickItem())
            return;
        handler();
    });
    updateMenus();
    return a;
}

void THauptForm::updateMenus()
{
    for (QMenu* m : {menuJagd, menuEigentuemer, menuFlur, menuBuchungen, menuDokumente, menuProgramm})
        if (m)
            m->menuAction()->setVisible(!m->isEmpty());
}

void THauptForm::showPage(Page p)
{
    cxPageControl1->setCurrentIndex(p);
}

// ---------------------------------------------------------------- shutdown check and closing

bool THauptForm::FormActivate()
{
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
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void THauptForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Without a window manager no activation may come; the check must still run once shown.
    if (globals().ShutdownRequested == J && !shutdownQueued_) {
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
    if (dm_->STAMM_TT->isActive() && dm_->STAMM_TT->isEditing())
        dm_->STAMM_TT->post();
}

void THauptForm::closeEvent(QCloseEvent* e)
{
    // A refused post keeps the window open (the error is shown by the default handler).
    e->ignore();
    FormClose();
    e->accept();
    emit closed();
}

// ---------------------------------------------------------------- grid layouts

void THauptForm::restoreGridLayouts()
{
    const QString folder = globals().ProgramFolder;
    const QStringList files = layoutFiles();
    ui::DataGrid* grids[6] = {GridJagdgenossenschaft, GridJagdFlurstueck, GridBesitzer, GridBesitzerFlur,
                              GRIDFLUR, GridBuchung};
    for (int i = 0; i < 6; ++i)
        grids[i]->restoreLayout(folder + files[i]); // a missing file keeps the designed layout
}

void THauptForm::storeLayout(ui::DataGrid* grid, const QString& file)
{
    grid->saveLayout(globals().ProgramFolder + file);
}

void THauptForm::GridJagdgenossenschaftColumnPosChanged() { storeLayout(GridJagdgenossenschaft, QStringLiteral("Grid.ini")); }
void THauptForm::GridJagdFlurstueckColumnPosChanged() { storeLayout(GridJagdFlurstueck, QStringLiteral("GridJF.ini")); }
void THauptForm::GridBesitzerColumnPosChanged() { storeLayout(GridBesitzer, QStringLiteral("GridB.ini")); }
void THauptForm::GridBesitzerFlurColumnSizeChanged() { storeLayout(GridBesitzerFlur, QStringLiteral("GridBF.ini")); }
void THauptForm::GRIDFLURColumnPosChanged() { storeLayout(GRIDFLUR, QStringLiteral("GridFlur.ini")); }
void THauptForm::GridBuchungColumnPosChanged() { storeLayout(GridBuchung, QStringLiteral("GridBuchen.ini")); }

} // namespace records
