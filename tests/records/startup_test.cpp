// Start-up of the main window: order of the steps, INI default, layouts, failure paths.
#include "fixture.h"

#include "records/datamodule.h"
#include "records/haupt.h"
#include "records/passwort.h"
#include "ui/datagrid.h"

#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace records;
using namespace testing_support;

namespace {

// Builds THauptForm on a newly generated data folder and checks what start-up leaves behind. That
// covers the globals it sets, which datasets OpenData opens and in what order, captions and grid
// bindings, the status line read from Hegemark.INI, per-view grid layout files, and the errors
// thrown when the folder cannot be opened. freshProcess() resets process-wide state before and
// after each test, and again before each form built inside a loop, so every form starts as a new
// process would. ScriptedDialogs records any dialog shown, so tests can check that nothing was
// asked.
class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        freshProcess();
        dir = makeDataFolder();
        // The trailing slash matters: ProgramFolder is compared against this value, and the INI
        // paths below are built by appending file names to it.
        folder = dir->path() + QLatin1Char('/');
    }
    void TearDown() override { freshProcess(); }

    std::unique_ptr<QTemporaryDir> dir;
    QString folder;
    ui::ScriptedDialogs dialogs;
};

TEST_F(Startup, RunsTheCreationStepsInOrder)
{
    THauptForm form(dir->path());
    const Globals& g = globals();
    EXPECT_EQ(g.ProgramFolder, folder);
    EXPECT_EQ(g.ShutdownRequested, "N");
    EXPECT_EQ(g.OwnerFormOpen, "N");
    EXPECT_EQ(g.RecalcNeeded, "N");
    EXPECT_EQ(HauptForm, &form);
    EXPECT_TRUE(form.dm().connection().isOpen());

    // Exactly the datasets of OpenData are open; the on-demand ones are not.
    const auto order = form.dm().openDataOrder();
    // Each dataset must be active exactly when it appears in openDataOrder, so an on-demand
    // dataset opened at start-up fails here under its name.
    for (auto& [name, ds] : form.dm().allDatasets()) {
        const bool inOpenData = std::find(order.begin(), order.end(), ds) != order.end();
        EXPECT_EQ(ds->isActive(), inOpenData) << name.toStdString();
    }

    EXPECT_EQ(form.windowTitle(), "Hegemark 2012.1");
    EXPECT_EQ(form.LMDSimpleLabel2->text(), "Letzte Datensicherung: KEINE ANGABEN !");
    EXPECT_EQ(form.cxPageControl1->count(), 4);
    EXPECT_EQ(form.cxPageControl1->tabText(0), "Jagdgenossenschaft");
    EXPECT_EQ(form.cxPageControl1->tabText(1), "Eigentümer");
    EXPECT_EQ(form.cxPageControl1->tabText(2), "Flurstücke");
    EXPECT_EQ(form.cxPageControl1->tabText(3), "Buchungen");
    // Start-up leaves the parcel page selected, not the first tab.
    EXPECT_EQ(form.cxPageControl1->currentIndex(), THauptForm::PageFlur);
    for (ui::DataGrid* grid : {form.GridJagdgenossenschaft, form.GridJagdFlurstueck, form.GridBesitzer,
                               form.GridBesitzerFlur, form.GRIDFLUR, form.GridBuchung})
        EXPECT_EQ(grid->groupByBoxText(), "Ziehen Sie einen Spaltenkopf hierher, um zu gruppieren !")
            << grid->objectName().toStdString();
    EXPECT_EQ(form.GRIDFLUR->dataSource(), form.dm().FLUR_DS);
    EXPECT_EQ(form.GridBuchung->dataSource(), form.dm().Buchung_ds);

    // No password asked: Stamm.Passwort is false in a new data folder; nothing shown.
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(findWindow<TPasswortForm>(), nullptr);
}

TEST_F(Startup, OpenDataOpensInTheFixedOrder)
{
    DataModule dm;
    QStringList opened;
    for (auto& [name, ds] : dm.allDatasets()) {
        // Records a dataset's name the first time a state change finds it active. Later reopenings
        // add nothing, so the list gives the first-open order.
        QObject::connect(ds, &db::Dataset::stateChangedSignal, ds, [&opened, n = name, ds = ds] {
            if (ds->isActive() && !opened.contains(n))
                opened << n;
        });
    }
    openDataFolder(dm, dir->path());
    const QStringList expected = {"periode_tt", "BESITZER_TT", "FLUR_TT", "FLURBESITZER_TT", "FlurBesitzer_Q",
                                  "FlurEigentuemer_tt", "Bank_tt", "NutzArt_tt", "JAGD_TT", "JagdFlur_TT",
                                  "BesitzerFlur_tt", "BesitzerSuch_tt", "STAMM_TT", "Buchung_tt", "Kategorie_tt",
                                  "EMPF_tt", "HHST_TT", "JAEGER_TT", "Lage_tt", "DOC_TT", "video_tt",
                                  "Protokoll_tt", "PLZ_TT"};
    EXPECT_EQ(opened, expected);
}

TEST_F(Startup, DatasetsCarryTheirIndexesMastersAndLookups)
{
    DataModule dm;
    openDataFolder(dm, dir->path());
    // FLUR_TT is checked by its index fields, while Buchung_tt and BesitzerSuch_tt are checked by
    // index name.
    EXPECT_EQ(dm.FLUR_TT->indexFields().join(';').toUpper(), "IDJAGD");
    EXPECT_EQ(dm.Buchung_tt->indexName().toUpper(), "KATSORT");
    EXPECT_EQ(dm.BesitzerSuch_tt->indexName().toUpper(), "IDBESITZER");
    EXPECT_EQ(dm.FlurEigentuemer_tt->masterSource(), dm.FLUR_DS);
    EXPECT_EQ(dm.JAEGER_TT->masterSource(), dm.JAGD_DS);

    // The owner of the current parcel by lookup, and the owners' links follow the parcel.
    db::Table& flur = *dm.FLUR_TT;
    flur.first();
    ASSERT_FALSE(flur.eof());
    int checked = 0;
    // Looks at no more than ten parcels and skips those without an owner; the EXPECT_GT below
    // makes sure at least one was checked.
    for (; !flur.eof() && checked < 10; flur.next()) {
        const QString owner = flur[QStringLiteral("IDBesitzer")].asString();
        if (owner.isEmpty())
            continue;
        ASSERT_TRUE(dm.BesitzerSuch_tt->findKey(owner));
        // The Eigentuemer lookup shows the owner's NameLang cut to 60 characters.
        EXPECT_EQ(flur[QStringLiteral("Eigentuemer")].asString(),
                  dm.BesitzerSuch_tt->fieldByName(QStringLiteral("NameLang")).asString().left(60));
        // FlurEigentuemer_tt has FLUR_DS as its master, so every row it shows belongs to the
        // current parcel.
        for (dm.FlurEigentuemer_tt->first(); !dm.FlurEigentuemer_tt->eof(); dm.FlurEigentuemer_tt->next())
            EXPECT_EQ(dm.FlurEigentuemer_tt->fieldByName(QStringLiteral("IDFlur")).asString(),
                      flur[QStringLiteral("IDFlur")].asString());
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(Startup, StatusLineShowsTheLastBackupOrTheDefault)
{
    struct Case {
        const char* what;
        const char* ini; // nullptr: no INI file
        const char* expected;
    };
    // Section and key match in any case, surrounding quotes and CRLF endings are dropped, a comma
    // stays in the value, and an empty value prints as empty instead of the default.
    const Case cases[] = {
        {"no INI file", nullptr, "Letzte Datensicherung: KEINE ANGABEN !"},
        {"no section", "[Player]\nIntern=Ja\n", "Letzte Datensicherung: KEINE ANGABEN !"},
        {"section without key", "[Datensicherung]\nAndere=1\n", "Letzte Datensicherung: KEINE ANGABEN !"},
        {"date", "[Datensicherung]\nDatum=03.03.2024\n", "Letzte Datensicherung: 03.03.2024"},
        {"text with comma", "[Datensicherung]\nDatum=Mo, 03.03.2024\n", "Letzte Datensicherung: Mo, 03.03.2024"},
        {"quoted, other case", "[DATENSICHERUNG]\r\ndatum = \"04.05.2023\"\r\n", "Letzte Datensicherung: 04.05.2023"},
        {"empty value", "[Datensicherung]\nDatum=\n", "Letzte Datensicherung: "},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh start, because the status line is read when the form is built.
        freshProcess();
        QFile::remove(folder + "Hegemark.INI");
        if (c.ini) {
            QFile f(folder + "Hegemark.INI");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.ini);
        }
        THauptForm form(dir->path());
        EXPECT_EQ(form.LMDSimpleLabel2->text(), QString::fromUtf8(c.expected)) << c.what;
    }
}

TEST_F(Startup, MovedColumnOfTheBookingsGridSurvivesARestart)
{
    QStringList before;
    {
        THauptForm form(dir->path());
        before = form.GridBuchung->columnOrder();
        ASSERT_EQ(before.first(), "BuchungsNr");
        form.GridBuchung->moveColumn(QStringLiteral("Betrag"), 0);
        form.GridBuchung->setColumnWidth(QStringLiteral("Periode"), 177);
        // Calls the handler the column-moved event would call, which writes GridBuchen.ini.
        form.GridBuchungColumnPosChanged(); // as the grid's column-moved event does
        form.close();
    }
    ASSERT_TRUE(QFile::exists(folder + "GridBuchen.ini"));
    // Reset before the second form, so the layout can only come from the file.
    freshProcess();
    THauptForm again(dir->path());
    const QStringList after = again.GridBuchung->columnOrder();
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after.first(), "Betrag");
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(again.GridBuchung->column(again.GridBuchung->columnIndex("Periode")).width, 177);
    // The other grids kept their designed layout.
    EXPECT_EQ(again.GRIDFLUR->columnOrder().first(), "IDFlur");
}

TEST_F(Startup, MovingAColumnStoresOnlyThatViewsFile)
{
    THauptForm form(dir->path());
    // A new folder has no layout files, so any file found afterwards was written by the handlers
    // called here.
    for (const QString& f : THauptForm::layoutFiles())
        ASSERT_FALSE(QFile::exists(folder + f)) << f.toStdString();
    // Each handler writes only its own grid's file: GridFlur.ini for the parcel grid and
    // GridBF.ini for the owner-parcel grid.
    form.GRIDFLURColumnPosChanged();
    form.GridBesitzerFlurColumnSizeChanged();
    EXPECT_TRUE(QFile::exists(folder + "GridFlur.ini"));
    EXPECT_TRUE(QFile::exists(folder + "GridBF.ini"));
    EXPECT_FALSE(QFile::exists(folder + "Grid.ini"));
    EXPECT_FALSE(QFile::exists(folder + "GridBuchen.ini"));
}

TEST_F(Startup, AnUnreadableLayoutFileLeavesTheDesignedLayout)
{
    QFile f(folder + "GridFlur.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Content that is not a layout: the form must fall back to the designed column order and show
    // no message.
    f.write("\x01\x02 no layout");
    f.close();
    THauptForm form(dir->path());
    EXPECT_EQ(form.GRIDFLUR->columnOrder().first(), "IDFlur");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Startup, DataFolderThatCannotBeOpenedRaisesAndAsksNothing)
{
    struct Case {
        const char* what;
        std::function<QString()> prepare; // returns the folder
        const char* mustMention;          // part of the message
    };
    // Three broken folders: one that does not exist, one without the Lage table, and one whose
    // Flur table lacks a column. The empty mustMention of the first case matches any message.
    const Case cases[] = {
        {"folder missing", [&] { return folder + "fehlt"; }, ""},
        {"table missing",
         [&] {
             execSql(dir->path(), "DROP TABLE Lage");
             return dir->path();
         },
         "Lage"},
        {"column missing",
         [&] {
             execSql(dir->path(), "ALTER TABLE Flur DROP COLUMN FlurstueckZusatz");
             return dir->path();
         },
         "FlurstueckZusatz"},
    };
    for (const Case& c : cases) {
        freshProcess();
        // Even with the password switched on, no prompt appears: the program ends instead.
        execSql(dir->path(), "UPDATE Stamm SET Passwort = 1");
        const QString target = c.prepare();
        QString message;
        try {
            // The constructor must throw; reaching the next line means it did not.
            THauptForm form(target);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const db::Error& e) {
            message = e.message();
        }
        EXPECT_FALSE(message.isEmpty()) << c.what;
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.mustMention))) << c.what << ": " << message.toStdString();
        EXPECT_EQ(findWindow<TPasswortForm>(), nullptr) << c.what;
        // A failed construction must not leave HauptForm pointing at the destroyed form.
        EXPECT_EQ(HauptForm, nullptr) << c.what;
    }
}

TEST_F(Startup, SettingsWithoutRowEndsTheProgramInsteadOfSkippingThePrompt)
{
    // Without a Stamm row the password setting cannot be read, and start-up throws instead of
    // treating it as off.
    execSql(dir->path(), "DELETE FROM Stamm");
    EXPECT_THROW(THauptForm form(dir->path()), db::Error);
    EXPECT_EQ(findWindow<TPasswortForm>(), nullptr);
}

TEST_F(Startup, MenuCommandsRunTheShutdownCheckFirst)
{
    THauptForm form(dir->path());
    form.show();
    QApplication::processEvents();
    QAction* owners = form.findChild<QAction*>(QStringLiteral("EigentuemerAnzeigenClick"));
    QAction* bookings = form.findChild<QAction*>(QStringLiteral("dxBarButton23Click"));
    ASSERT_TRUE(owners && bookings);

    // Without a shutdown request the command simply runs and switches to the owner page.
    owners->trigger();
    EXPECT_EQ(form.cxPageControl1->currentIndex(), THauptForm::PageEigentuemer);
    EXPECT_TRUE(form.isVisible());

    QSignalSpy closed(&form, &THauptForm::closed);
    globals().ShutdownRequested = "J"; // as after the predecessor takeover
    // With ShutdownRequested at J, the bookings command first closes the form, emitting closed
    // once, and leaves the page unchanged.
    bookings->trigger();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.cxPageControl1->currentIndex(), THauptForm::PageEigentuemer) << "command ran after closing";
}

TEST_F(Startup, ActivationClosesTheWindowWhenShutdownIsRequested)
{
    THauptForm form(dir->path());
    form.show();
    QApplication::processEvents();
    ASSERT_TRUE(form.isVisible());
    QSignalSpy closed(&form, &THauptForm::closed);
    globals().ShutdownRequested = "J";
    // FormActivate returns true here, and the J flag makes it close the window.
    EXPECT_TRUE(form.FormActivate());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(Startup, ClosingPostsTheSettingsRecord)
{
    {
        THauptForm form(dir->path());
        form.show();
        db::Table& stamm = *form.dm().STAMM_TT;
        stamm.first();
        // The record is left in edit mode; closing the form must post it so the change reaches the
        // file.
        stamm.edit();
        stamm[QStringLiteral("Buchungstext")].setAsString(QStringLiteral("Jagdpacht 2024"));
        form.close();
        EXPECT_FALSE(stamm.isEditing());
    }
    db::Connection c;
    c.open(dir->path());
    db::Statement st(c, QStringLiteral("SELECT Buchungstext FROM Stamm"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "Jagdpacht 2024");
}

TEST_F(Startup, MainWindowPlacementIsKeptInTheIniFile)
{
    {
        THauptForm form(dir->path());
        form.setWindowState(Qt::WindowNoState);
        form.setGeometry(20, 50, 760, 500); // inside the test screen: kept as it was
        form.show();
        QApplication::processEvents();
        form.close();
    }
    QSettings ini(folder + "Hegemark.INI", QSettings::IniFormat);
    // Width, Height and State are stored under the HauptForm group of Hegemark.INI.
    EXPECT_EQ(ini.value("HauptForm/Width").toInt(), 760);
    EXPECT_EQ(ini.value("HauptForm/Height").toInt(), 500);
    EXPECT_EQ(ini.value("HauptForm/State").toString(), "Normal");

    freshProcess();
    THauptForm again(dir->path());
    EXPECT_FALSE(again.windowState() & Qt::WindowMaximized);
    // The size comes back from the INI, and the stored Normal state keeps the window from
    // maximising.
    EXPECT_EQ(again.geometry().size(), QSize(760, 500));
}

TEST_F(Startup, MainWindowOpensMaximisedTheFirstTime)
{
    // With no stored placement in a new folder, the window starts maximised.
    THauptForm form(dir->path());
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
}

} // namespace
