// The import window, the reconciliation window and its print dialog as a user meets them.
#include "../records/fixture.h"

#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "exchange/abgleichdruckform.h"
#include "exchange/abgleichform.h"
#include "exchange/albform.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/recordops.h"
#include "ui/collation.h"
#include "ui/datagrid.h"
#include "ui/dbeditors.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// A demo data folder, cadastre data made from it in FOLDER/ALB-Daten, and an empty "ALB".
struct Env {
    // The 30 here matches the "30 Datensätze wurden überprüft !" expected in the reconciliation
    // test, so the two must change together.
    std::unique_ptr<QTemporaryDir> dir = testing_support::makeDataFolder(30);
    QString alb;
    // Declared before dm and ops, so the scripted dialogs are built first and destroyed last;
    // every window the tests open answers through it, with answer() queueing a reply and texts()
    // recording what was shown, in order.
    ui::ScriptedDialogs dialogs;
    records::DataModule dm;
    std::unique_ptr<records::RecordOperations> ops;

    Env()
    {
        testing_support::freshProcess();
        alb = QDir(dir->path()).filePath(QStringLiteral("ALB-Daten"));
        data::createCadastreFolder(alb);
        {
            db::Connection cad, source;
            cad.open(alb);
            source.open(dir->path());
            // The last two arguments are the drift percentage and the seed, as in cadastreFolder
            // below: 40 % drift, seed 3.
            data::fillCadastre(cad, source, 40, 3);
        }
        // Left empty. The reconciliation test starts on it and expects "Keine Daten vorhanden"
        // before any folder is chosen.
        QDir(dir->path()).mkdir(QStringLiteral("ALB"));
        // The program folder carries a trailing slash and is set before the data module opens.
        records::globals().ProgramFolder = dir->path() + QLatin1Char('/');
        dm.open(dir->path());
        // The record operations hold a reference to dm and are owned here, so they live exactly as
        // long as the Env.
        ops = std::make_unique<records::RecordOperations>(dm);
        ops->installEvents();
        payout::installLeaseValidators(dm);
    }
    // Returns the first column of the first row as text, or an empty QString when the query yields
    // no row. Counts therefore come back as text, hence the toInt() at some call sites.
    QString value(const QString& sql)
    {
        db::Statement st(dm.connection(), sql);
        return st.step() ? st.text(0) : QString();
    }
};

TEST(ImportWindow, WalksFromTheFolderToTheEnd)
{
    Env env;
    exchange::TALBForm form(env.dm);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Hegemark - ALB Import"));
    EXPECT_EQ(form.cxPageControl1->tabText(0), QStringLiteral("Schritt 1: Auswahl Verzeichnis"));
    EXPECT_FALSE(form.cxPageControl1->isTabEnabled(1));
    EXPECT_FALSE(form.cxPageControl1->isTabEnabled(2));
    QStringList titles;
    for (auto* g : form.findChildren<QGroupBox*>())
        titles << g->title();
    EXPECT_TRUE(titles.contains(QStringLiteral(" Importoptionen  ")));

    // Without a folder, and with a folder that holds no cadastre data.
    form.cxButton2Click();
    // The demo data folder holds no cadastre data, so choosing it is rejected and the button keeps
    // its plain caption.
    env.dialogs.answer(env.dir->path());
    form.cxButton1Click();
    EXPECT_EQ(env.dialogs.texts(), QStringList({QStringLiteral("Bitte ein Verzeichnis wählen !"),
                                                QStringLiteral("Verzeichnis Flurblick"),
                                                QStringLiteral("Verzeichnis falsch. Keine Daten vorhanden !")}));
    EXPECT_EQ(form.cxButton1->text(), QStringLiteral("Auswahl Verzeichnis"));

    // clear() drops the recorded texts, so the next checks see only what follows.
    env.dialogs.clear();
    env.dialogs.answer(env.alb);
    form.cxButton1Click();
    EXPECT_EQ(form.cxButton1->text(), QStringLiteral("Gewähltes Verzeichnis : ") + env.alb);
    form.cxButton2Click();
    // With a valid folder chosen, cxButton2 moves on to the options page (index 1).
    EXPECT_EQ(form.cxPageControl1->currentIndex(), 1);
    auto* zeile1 = form.findChild<ui::DBEdit*>(QStringLiteral("edZeile1"));
    auto* name = form.findChild<ui::DBEdit*>(QStringLiteral("edName"));
    ASSERT_TRUE(zeile1 && name);
    EXPECT_FALSE(zeile1->text().isEmpty());
    EXPECT_FALSE(name->text().isEmpty());
    EXPECT_TRUE(name->isReadOnly());

    // Button 1 selects merging by display name, which the owner count after the import checks.
    form.cxRadioGroup1->button(1)->setChecked(true);
    // The owner count is taken before the import so the later comparison shows the import added
    // none.
    const QString owners = env.value(QStringLiteral("SELECT count(*) FROM Besitzer"));
    form.cxButton3Click();
    EXPECT_EQ(form.cxPageControl1->currentIndex(), 2);
    EXPECT_TRUE(form.cxPageControl1->isTabEnabled(2));
    // Merged by display name: the owners are there already.
    EXPECT_EQ(env.value(QStringLiteral("SELECT count(*) FROM Besitzer")), owners);
    form.show();
    // Showing the form puts it back on the folder page, whatever page it was left on.
    EXPECT_EQ(form.cxPageControl1->currentIndex(), 0);
    form.hide();
}

TEST(ReconciliationWindow, OpensOnAnEmptyAlbFolderAndRunsOnAChosenOne)
{
    Env env;
    bool cardOpened = false;
    // The first callback reports which windows exist (only "FlurForm" here). The second opens one,
    // and cardOpened records whether the last window opened was "FlurForm".
    exchange::TAbgleichForm form(
        env.dm, [](const QString& n) { return n == QLatin1String("FlurForm"); },
        [&](const QString& n, const QString&) { cardOpened = n == QLatin1String("FlurForm"); });
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Hegemark - ALB Datenabgleich"));
    EXPECT_FALSE(form.reconciliation().hasFolder());
    form.cxButton2Click();
    // Running without a folder shows only the error, with no folder dialog.
    EXPECT_EQ(env.dialogs.texts(), QStringList{QStringLiteral("Verzeichnis falsch. Keine Daten vorhanden !")});

    env.dialogs.clear();
    env.dialogs.answer(env.alb);
    form.cxButton1Click();
    form.cxButton2Click();
    // Two texts: the folder dialog first, then the run's result.
    ASSERT_EQ(env.dialogs.texts().size(), 2);
    EXPECT_EQ(env.dialogs.texts()[1], QStringLiteral("30 Datensätze wurden überprüft !"));
    // Lets queued grid updates land before rows are counted.
    QApplication::processEvents();
    const int newRows = env.value(QStringLiteral("SELECT count(*) FROM abgleich WHERE Status='Neu'")).toInt();
    const int allRows = env.value(QStringLiteral("SELECT count(*) FROM abgleich")).toInt();
    // cxGrid1 shows every abgleich row except those with Status 'Neu', and cxGrid2 exactly those.
    // For example, 12 rows with 4 new give 8 and 4.
    EXPECT_EQ(form.cxGrid1->rowCount(), allRows - newRows);
    // A new row must exist for cxGrid2 row 0 to be selected below.
    ASSERT_GT(newRows, 0);
    EXPECT_EQ(form.cxGrid2->rowCount(), newRows);

    // The owner lines follow the current row of each page (the last row has an owner line:
    // the rows without, "Fehlt", sort first).
    form.cxGrid1->setCurrentRow(form.cxGrid1->rowCount() - 1);
    QApplication::processEvents();
    EXPECT_GT(form.cxGridLines->rowCount(), 0);
    EXPECT_GT(form.cxGridOwners->rowCount(), 0);
    form.cxGrid2->setCurrentRow(0);
    QApplication::processEvents();
    EXPECT_GT(form.cxGridNewLines->rowCount(), 0);

    form.show();
    EXPECT_TRUE(form.cxButton3->isEnabled());
    // No "GenosseSuchForm" is reported as available, so both owner buttons stay disabled; the
    // picker test enables them.
    EXPECT_FALSE(form.cxButton5->isEnabled()) << "no owner picker yet";
    EXPECT_FALSE(form.cxButton8->isEnabled());
    form.hide();

    // A takeover from the page of new parcels.
    env.dialogs.clear();
    // The takeover target is typed as a Jagd key; the first IDJagd found is used.
    form.cxTextEdit1->setText(env.value(QStringLiteral("SELECT IDJagd FROM Jagd LIMIT 1")));
    // cxButton7 takes over the current new row. It shows one message containing "neu angelegt",
    // and exactly one abgleich row becomes 'Angelegt'.
    form.cxButton7Click();
    ASSERT_EQ(env.dialogs.texts().size(), 1);
    EXPECT_TRUE(env.dialogs.texts()[0].contains(QStringLiteral("neu angelegt"))) << env.dialogs.texts()[0].toStdString();
    EXPECT_EQ(env.value(QStringLiteral("SELECT count(*) FROM abgleich WHERE Status='Angelegt'")), QStringLiteral("1"));
}

// The cadastre's parcel row of each new row, as its grid shows it: Flur, Flur Nr and
// Gemarkung by KatasterNr, Groesse by KatasterNrGroesse.
QStringList newParcelCells(ui::DataGrid* g)
{
    // Each row becomes "KatasterNr|Flur|FlurNr|Gemarkung|Groesse". The list is sorted so
    // comparisons ignore the grid's row order, and an empty cell shows up as two adjacent
    // separators.
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r) {
        QStringList cells;
        for (const char* f : {"KatasterNr", "Flur", "FlurNr", "Gemarkung", "Groesse"})
            cells << g->cellText(r, QLatin1String(f));
        out << cells.join(QLatin1Char('|'));
    }
    out.sort();
    return out;
}

// Builds the same five-field strings straight from the cadastre, for comparison with
// newParcelCells. 'Angelegt' rows are included so the list still holds after a takeover.
QStringList expectedCells(const QString& albFolder, const QString& dataFolder)
{
    db::Connection cad, data;
    cad.open(albFolder);
    data.open(dataFolder);
    QStringList out;
    db::Statement rows(data, QStringLiteral("SELECT KatasterNr, KatasterNrGroesse FROM abgleich WHERE Status IN ('Neu', 'Angelegt')"));
    while (rows.step()) {
        QStringList cells{rows.text(0), QString(), QString(), QString(), QString()};
        // A cadastre key can match several ALBImport rows. The first by rowid supplies Flur,
        // Flurstueck and Gemarkung; with no match, the three fields stay empty.
        db::Statement byKat(cad, QStringLiteral("SELECT Flur, Flurstueck, Gemarkung FROM ALBImport WHERE KatasterNr = ? "
                                                "ORDER BY rowid LIMIT 1"));
        byKat.bindText(1, rows.text(0));
        if (byKat.step())
            for (int i = 0; i < 3; ++i)
                cells[i + 1] = byKat.text(i);
        // Groesse is looked up by the separate group key KatasterNrGroesse, not by KatasterNr.
        db::Statement byGroup(cad, QStringLiteral("SELECT Groesse FROM ALBImport WHERE KatasterNrGroesse = ? ORDER BY rowid LIMIT 1"));
        byGroup.bindText(1, rows.text(1));
        if (byGroup.step())
            cells[4] = QString::number(byGroup.int64(0));
        out << cells.join(QLatin1Char('|'));
    }
    out.sort();
    return out;
}

// A cadastre folder in FOLDER/NAME made from the data folder with PCT % drift.
QString cadastreFolder(Env& env, const char* name, double pct, quint32 seed)
{
    // Both connections are locals, so they close on return, before the caller hands the folder to
    // a window.
    const QString alb = QDir(env.dir->path()).filePath(QLatin1String(name));
    data::createCadastreFolder(alb);
    db::Connection cad, source;
    cad.open(alb);
    source.open(env.dir->path());
    data::fillCadastre(cad, source, pct, seed);
    return alb;
}

// A run shows its result from the first row on, on both pages, also when the grids stood
// on their last rows before.
TEST(ReconciliationWindow, RunStandsOnTheFirstRowOfEachPage)
{
    Env env;
    exchange::TAbgleichForm form(env.dm, {}, {});
    env.dialogs.answer(cadastreFolder(env, "ALB-Viele", 100, 11)); // many new rows
    form.cxButton1Click();
    // Two runs: the second checks that a run resets both grids to row 0 even after they were moved
    // to their last rows.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        form.cxButton2Click();
        QApplication::processEvents();
        // More than one row is needed, or moving to the last row would not change the current row.
        ASSERT_GT(form.cxGrid1->rowCount(), 1);
        ASSERT_GT(form.cxGrid2->rowCount(), 1);
        EXPECT_EQ(form.cxGrid1->currentRow(), 0);
        EXPECT_EQ(form.cxGrid2->currentRow(), 0);
        // The form's result dataset must be positioned on the same record the first grid row
        // shows.
        EXPECT_EQ(form.results().fieldByName(QStringLiteral("KatasterNr")).asString(),
                  form.cxGrid1->cellText(0, QStringLiteral("KatasterNr")));
        form.cxGrid1->setCurrentRow(form.cxGrid1->rowCount() - 1);
        form.cxGrid2->setCurrentRow(form.cxGrid2->rowCount() - 1);
        QApplication::processEvents();
    }
}

TEST(ReconciliationWindow, NewParcelsShowTheirCadastreRowInTheGrid)
{
    Env env;
    exchange::TAbgleichForm form(env.dm, {}, {});
    QStringList heads;
    for (int c = 0; c < form.cxGrid2->columnCount(); ++c)
        heads << form.cxGrid2->column(c).caption;
    // The column order and captions are fixed. "Flur Nr" is the caption of field FlurNr, as
    // newParcelCells reads it.
    EXPECT_EQ(heads, QStringList({"Status", "KatasterNr", "Flur", "Flur Nr", "Gemarkung", "Groesse", "Hinweis", "IDFLUR"}));

    // Every second parcel of the cadastre is new.
    const QString many = cadastreFolder(env, "ALB-Viele", 100, 11);
    env.dialogs.answer(many);
    form.cxButton1Click();
    form.cxButton2Click();
    QApplication::processEvents();
    // More than five rows, so sorting and filtering have something to reorder.
    ASSERT_GT(form.cxGrid2->rowCount(), 5);
    const QStringList want = expectedCells(many, env.dir->path());
    EXPECT_EQ(newParcelCells(form.cxGrid2), want);
    // An empty middle field would show as "||", an empty Groesse as a trailing separator.
    for (const QString& row : want)
        EXPECT_FALSE(row.contains(QStringLiteral("||")) || row.endsWith(QLatin1Char('|')))
            << "every new row has its cadastre values: " << row.toStdString();
    // The list `hegemark-run abgleich … neue` prints (the print's rows) says the same.
    QStringList listed;
    // The print's table of new parcels is walked with first/eof/next and must list the same
    // five-field rows as the grid.
    db::Table& list = form.printing().newParcels();
    for (list.first(); !list.eof(); list.next()) {
        QStringList cells;
        for (const char* f : {"KatasterNr", "Flur", "FlurNr", "Gemarkung", "Groesse"})
            cells << list.fieldByName(QLatin1String(f)).asString();
        listed << cells.join(QLatin1Char('|'));
    }
    listed.sort();
    EXPECT_EQ(listed, want);
    // Sorted by a looked-up column: by its texts, every row kept.
    form.cxGrid2->sortBy(QStringLiteral("Gemarkung"));
    QApplication::processEvents();
    EXPECT_EQ(newParcelCells(form.cxGrid2), want);
    QStringList districts;
    for (int r = 0; r < form.cxGrid2->rowCount(); ++r)
        districts << form.cxGrid2->cellText(r, QStringLiteral("Gemarkung"));
    // Order is checked with the German collator, so umlauts sort as the grid sorts them.
    const QCollator german = ui::germanCollator();
    EXPECT_TRUE(std::is_sorted(districts.begin(), districts.end(),
                               [&](const QString& a, const QString& b) { return german.compare(a, b) < 0; }));

    // Filtered by a looked-up column's text: the rows of that district.
    form.cxGrid2->setColumnFilterValue(QStringLiteral("Gemarkung"), districts.first());
    QApplication::processEvents();
    ASSERT_GT(form.cxGrid2->rowCount(), 0);
    EXPECT_EQ(form.cxGrid2->rowCount(), int(districts.count(districts.first())));
    for (int r = 0; r < form.cxGrid2->rowCount(); ++r)
        EXPECT_EQ(form.cxGrid2->cellText(r, QStringLiteral("Gemarkung")), districts.first());
    // The filter is cleared so the folder switch below works on all rows.
    form.cxGrid2->clearColumnFilter(QStringLiteral("Gemarkung"));

    // Another cadastre folder: the columns read that one, the first one is closed. Rows
    // of the last run it does not know stand without values, never with the key.
    env.dialogs.answer(env.alb);
    form.cxButton1Click();
    QApplication::processEvents();
    const QStringList other = expectedCells(env.alb, env.dir->path());
    // This guards against a vacuous pass: the two folders must give different expected cells.
    EXPECT_NE(other, want);
    EXPECT_EQ(newParcelCells(form.cxGrid2), other);
}

TEST(ReconciliationWindow, PickedOwnersAreAssignedAndCancelledPicksChangeNothing)
{
    Env env;
    QString pick; // the picker's answer: an owner key, or "" for a cancelled picker
    QStringList opened;
    exchange::TAbgleichForm form(
        env.dm, [](const QString& n) { return n == QLatin1String("GenosseSuchForm"); },
        [&](const QString& n, const QString&) {
            // Stands in for the picker's result. "J" with an owner key means a pick, "N" with an
            // empty key means cancel.
            opened << n;
            records::globals().TakeOverFlag = pick.isEmpty() ? QStringLiteral("N") : QStringLiteral("J");
            records::globals().SelectedOwnerId = pick;
        });
    env.dialogs.answer(env.alb);
    form.cxButton1Click();
    form.cxButton2Click();
    QApplication::processEvents();
    form.show();
    // With "GenosseSuchForm" reported as available, both owner buttons are enabled once a run has
    // filled the grids.
    EXPECT_TRUE(form.cxButton5->isEnabled());
    EXPECT_TRUE(form.cxButton8->isEnabled());
    form.hide();
    form.cxGrid2->setCurrentRow(0);
    QApplication::processEvents();
    const QString owner = env.value(QStringLiteral("SELECT IDBesitzer FROM Besitzer ORDER BY IDBesitzer LIMIT 1"));
    // Opens the cadastre folder read-only on each call and counts EigenFlur rows that have an
    // owner key set.
    auto assigned = [&] {
        db::Connection c;
        c.openForeign(env.alb, db::Connection::Foreign::Read);
        db::Statement st(c, QStringLiteral("SELECT count(*) FROM EigenFlur WHERE JagdIDBesitzer <> ''"));
        st.step();
        return st.int64(0);
    };
    pick.clear();
    // A cancelled pick assigns nothing. The real pick below assigns at least one row, and each
    // click opens the picker once.
    form.cxButton8Click();
    EXPECT_EQ(assigned(), 0);
    pick = owner;
    form.cxButton8Click();
    EXPECT_GT(assigned(), 0);
    EXPECT_EQ(opened, QStringList(2, QStringLiteral("GenosseSuchForm")));
}

TEST(ReconciliationPrintDialog, OffersTheChoicesAndKeepsThem)
{
    Env env;
    exchange::TAbgleichDruckForm dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Hegemark - Datenabgleich"));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    // Eleven choices in the first group; the fourth (id 3) reads "60% OK".
    EXPECT_EQ(dialog.LMDRadioGroup1->buttons().size(), 11);
    EXPECT_EQ(dialog.LMDRadioGroup1->button(3)->text(), QStringLiteral("60% OK"));
    EXPECT_EQ(dialog.LMDRadioGroup2->button(4)->text(), QStringLiteral("Jagdgenossenschaft+Alphabetisch"));
    // The third group starts on its first choice (id 0).
    EXPECT_EQ(dialog.LMDRadioGroup3->checkedId(), 0);
    dialog.LMDRadioGroup1->button(9)->setChecked(true);
    dialog.LMDRadioGroup3->button(1)->setChecked(true);
    dialog.show();
    // After the speed button and a second show, both the changed choices must still be selected.
    dialog.LMDSpeedButton1Click();
    dialog.show();
    EXPECT_EQ(dialog.LMDRadioGroup1->checkedId(), 9);
    EXPECT_EQ(dialog.LMDRadioGroup3->checkedId(), 1);
    dialog.hide();
}

} // namespace
