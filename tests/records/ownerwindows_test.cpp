// The owner card, the owner picker and the owner page's widgets in the main window: letter
// tabs, editing switches with keys kept, popup captions, the card following the current owner,
// the picker's "Neu" with the card modal, and the grid exports read back.
#include "fixture.h"

#include "exporting/readback.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/genosse.h"
#include "records/genossesuch.h"
#include "records/haupt.h"
#include "records/ownerlinks.h"
#include "records/ownerpage.h"
#include "ui/datagrid.h"
#include "ui/gridexport.h"
#include "ui/shell.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTest>
#include <QLineEdit>
#include <QRegularExpression>
#include <QMenu>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace records;
using namespace testing_support;

namespace {

// Drives the main window, built over a new data folder, through the owner page, the owner card and
// the owner picker, and checks each outcome with SQL run on the same connection the window's data
// module uses. SetUp resets process state, makes the folder and the form, then registers the owner
// openers on that form; TearDown releases the form before resetting again. Modal windows are
// handled by callbacks queued with whenModal before the opener that shows them runs, and file and
// question dialogs take answers queued on the scripted dialogs member. Flags in globals() such as
// TakeOverFlag, SelectedOwnerId, OwnerFormOpen and TransferFromOwnerId carry results between
// windows and are read back as assertions.
class OwnerWindows : public ::testing::Test {
protected:
    // Order matters: the openers can only be registered once the form exists, and the form needs
    // the folder's path.
    void SetUp() override
    {
        freshProcess();
        dir = makeDataFolder();
        form = std::make_unique<THauptForm>(dir->path());
        registerOwnerOpeners(*form);
    }
    void TearDown() override
    {
        // The form goes first, the reverse of SetUp, so freshProcess runs with no window of this
        // test left.
        form.reset();
        freshProcess();
    }
    DataModule& dm() const { return form->dm(); }
    // Returns the first column of the first row as text, or an empty QString when the query yields
    // no row; counts come back as text too, e.g. "1".
    QString sqlText(const QString& sql)
    {
        db::Statement st(dm().connection(), sql);
        return st.step() ? st.text(0) : QString();
    }

    // Declared before form, so members destroyed in reverse order release the form before the
    // folder it was opened on.
    std::unique_ptr<QTemporaryDir> dir;
    // Scripted answers for save and question dialogs; ExportsReadBack queues answers here and
    // reads back what was shown.
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<THauptForm> form;
};

TEST_F(OwnerWindows, PageToolsTabsSwitchesAndPopupCaptions)
{
    OwnerPage& page = *form->ownerPage;
    // The test relies on these positions: 24 tabs, index 0 for all owners and index 21 for the
    // letter V.
    ASSERT_EQ(page.cxPageControl2->count(), 24);
    EXPECT_EQ(page.cxPageControl2->tabText(0), "Alle Eigentümer");
    EXPECT_EQ(page.cxPageControl2->tabText(21), "V");

    // The owner named in a letter tab is what the grid shows.
    dm().connection().exec("UPDATE Besitzer SET Name = 'von Bülow' WHERE IDBesitzer = (SELECT MIN(IDBesitzer) FROM Besitzer)");
    // Refresh so the dataset sees the direct SQL update; the renamed owner starts with a lowercase
    // v, which the case-insensitive check below still accepts under tab V.
    dm().BESITZER_TT->refresh();
    page.cxPageControl2->setCurrentIndex(21);
    form->GridBesitzer->refresh();
    ASSERT_GT(form->GridBesitzer->rowCount(), 0);
    for (int r = 0; r < form->GridBesitzer->rowCount(); ++r)
        EXPECT_TRUE(form->GridBesitzer->cellText(r, "Name").startsWith(QLatin1Char('V'), Qt::CaseInsensitive));
    // The new-owner command goes back to all owners.
    form->ops().EigentuemerNeuanlage();
    // After EigentuemerNeuanlage the tab is back at 0 and the owner table has no filter, so the
    // new owner is not hidden by the letter chosen before.
    EXPECT_EQ(page.cxPageControl2->currentIndex(), 0);
    EXPECT_FALSE(dm().BESITZER_TT->filtered());

    // Editing in the grids: off at start, on by the switch, keys stay read-only.
    EXPECT_FALSE(form->GridBesitzer->isEditable());
    EXPECT_FALSE(form->GRIDFLUR->isEditable());
    // cxCheckBox1 switches the owner grid and cxCheckBox2 the parcel grid, as the asserts show;
    // the second click on cxCheckBox1 below turns owner editing off again.
    page.cxCheckBox1->click();
    page.cxCheckBox2->click();
    EXPECT_TRUE(form->GridBesitzer->isEditable());
    EXPECT_TRUE(form->GRIDFLUR->isEditable());
    // Even with editing on, the key columns IDBesitzer and IDFlur stay read-only while Name can be
    // edited.
    EXPECT_TRUE(form->GridBesitzer->column(form->GridBesitzer->columnIndex("IDBesitzer")).readOnly);
    EXPECT_TRUE(form->GRIDFLUR->column(form->GRIDFLUR->columnIndex("IDFlur")).readOnly);
    EXPECT_FALSE(form->GridBesitzer->column(form->GridBesitzer->columnIndex("Name")).readOnly);
    page.cxCheckBox1->click();
    EXPECT_FALSE(form->GridBesitzer->isEditable());

    // Captions name the chosen owners; "&" in a name is shown as it is.
    dm().BESITZER_TT->edit();
    // A single & in a Qt action text marks a mnemonic, so the expected captions double it to &&,
    // which displays as one &.
    dm().BESITZER_TT->fieldByName("Name").setAsString("Huber & Söhne");
    dm().BESITZER_TT->post();
    const QString id = dm().BESITZER_TT->fieldByName("IDBesitzer").asString();
    // Before any owner is taken, the from-caption ends in three dots and a trailing blank.
    EXPECT_EQ(page.Flurstckevon1->text(), "Flurstücke von ... ");
    // Emitting aboutToShow directly runs the caption update that opening the popup would, without
    // showing it; afterwards the to-caption names the current owner with its key in brackets.
    emit page.PopupMenu1->aboutToShow();
    EXPECT_EQ(page.Flurstckenach1->text(), "Flurstücke nach Huber && Söhne (" + id + ")");
    // Triggering the from-action stores the current owner's key in TransferFromOwnerId and puts
    // the name into the action's own caption.
    page.Flurstckevon1->trigger();
    EXPECT_EQ(page.Flurstckevon1->text(), "Flurstücke von Huber && Söhne (" + id + ")");
    EXPECT_EQ(globals().TransferFromOwnerId, id);
}

TEST_F(OwnerWindows, CardFollowsTheCurrentOwner)
{
    // Two owners with parcels.
    const QString a = sqlText("SELECT IDBesitzer FROM FlurBesitzer GROUP BY IDBesitzer HAVING COUNT(*) >= 1 ORDER BY IDBesitzer LIMIT 1");
    // a and b are the lowest and highest owner keys with at least one FlurBesitzer link; ASSERT_NE
    // needs at least two such owners in the data folder.
    const QString b = sqlText("SELECT IDBesitzer FROM FlurBesitzer GROUP BY IDBesitzer HAVING COUNT(*) >= 1 ORDER BY IDBesitzer DESC LIMIT 1");
    ASSERT_NE(a, b);
    ASSERT_TRUE(dm().BESITZER_TT->locate("IDBesitzer", a));
    ASSERT_TRUE(form->runOpener("GenosseForm"));
    auto* card = findWindow<TGenosseForm>();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    // OwnerFormOpen is "J" while the card is open and "N" after it closes.
    EXPECT_EQ(globals().OwnerFormOpen, "J");

    // Recomputes OWNER's parcels through FlurBesitzer, Flur and Jagd, so only parcels that join to
    // a Jagd row are counted; SQLite's TOTAL gives 0.0 instead of NULL when there are no rows.
    auto expectList = [&](const QString& owner) {
        const QString where = QStringLiteral(" FROM FlurBesitzer fb JOIN Flur f ON f.IDFlur = fb.IDFlur "
                                             "JOIN Jagd j ON j.IDJagd = f.IDJagd WHERE fb.IDBesitzer = '%1'")
                                  .arg(owner);
        const int rows = sqlText("SELECT COUNT(*)" + where).toInt();
        const double area = sqlText("SELECT TOTAL(f.FlurGroesse)" + where).toDouble();
        card->GridEigentuemerFlur->refresh();
        EXPECT_EQ(card->GridEigentuemerFlur->rowCount(), rows);
        EXPECT_EQ(card->GridEigentuemerFlur->footerTexts("Name_1"), QStringList{QStringLiteral("Anzahl: %1").arg(rows)});
        // At most three decimals, no thousands marks.
        QLocale german(QLocale::German);
        // Worked example: 1234.5 formats as "1234,500" and the regex strips it to "1234,5"; 1200.0
        // gives "1200,000", where ",000" is the first match, leaving "1200".
        german.setNumberOptions(QLocale::OmitGroupSeparator);
        EXPECT_EQ(card->GridEigentuemerFlur->footerTexts("FlurGroesse"),
                  QStringList{german.toString(area, 'f', 3).remove(QRegularExpression(",?0+$")) + " qm"});
    };
    expectList(a);
    // Only the owner row moves here, the card itself is untouched, yet its list must switch to b.
    ASSERT_TRUE(dm().BESITZER_TT->locate("IDBesitzer", b));
    expectList(b);

    card->close();
    EXPECT_EQ(globals().OwnerFormOpen, "N");
    // Closed, the card no longer follows.
    ASSERT_TRUE(dm().BESITZER_TT->locate("IDBesitzer", a));
    // After close, moving the owner row leaves the card's parcel query inactive, so the card has
    // stopped following.
    EXPECT_FALSE(card->card().parcels()->isActive());
}

TEST_F(OwnerWindows, CardKeepsTheFullNameCurrentAndOpensWithNothingSelected)
{
    const QString a = sqlText("SELECT IDBesitzer FROM Besitzer ORDER BY IDBesitzer LIMIT 1");
    ASSERT_TRUE(dm().BESITZER_TT->locate("IDBesitzer", a));
    ASSERT_TRUE(form->runOpener("GenosseForm"));
    auto* card = findWindow<TGenosseForm>();
    ASSERT_NE(card, nullptr);
    auto* name = card->findChild<QLineEdit*>("cxDBTextEdit2");
    auto* ort = card->findChild<QWidget*>("cxDBLookupComboBox4");
    auto* full = card->findChild<QLineEdit*>("cxDBTextEdit9");
    ASSERT_TRUE(name && ort && full);
    // QTest key events go to the focused widget of the active window, so the card must be active
    // before typing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(card));

    // Typed into the name and a known town: the full name follows before anything is saved.
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Zander");
    // Tab leaves the field; the full name is checked right after, with nothing posted.
    QTest::keyClick(name, Qt::Key_Tab);
    EXPECT_TRUE(full->text().startsWith("Zander")) << full->text().toStdString();
    QLineEdit* ortText = ort->findChild<QLineEdit*>();
    ASSERT_NE(ortText, nullptr);
    ortText->setFocus();
    ortText->selectAll();
    // The last non-empty town in PLZ by descending order; the full name must end with a blank and
    // that town.
    const QString town = sqlText("SELECT Ort FROM PLZ WHERE Ort <> '' ORDER BY Ort DESC LIMIT 1");
    ASSERT_FALSE(town.isEmpty());
    QTest::keyClicks(ortText, town);
    QTest::keyClick(ortText, Qt::Key_Tab);
    EXPECT_TRUE(full->text().startsWith("Zander")) << full->text().toStdString();
    EXPECT_TRUE(full->text().endsWith(" " + town)) << full->text().toStdString();
    // The field in BESITZER_TT holds the same text as the widget, so the full name is in the
    // record, not only on screen.
    EXPECT_EQ(full->text(), dm().BESITZER_TT->fieldByName("NameLang").asString());

    // Closed and opened again: no text stands selected, so a key typed replaces nothing.
    card->close();
    ASSERT_TRUE(form->runOpener("GenosseForm"));
    QTest::qWaitForWindowActive(card);
    // Lets queued focus and show events run before selections are checked.
    QCoreApplication::processEvents();
    // Every line edit, including the one inside the town lookup, must have no selected text; the
    // message names the edit and its parent.
    for (QLineEdit* e : card->findChildren<QLineEdit*>())
        EXPECT_FALSE(e->hasSelectedText()) << e->objectName().toStdString() << " " << e->parentWidget()->objectName().toStdString();
    card->close();
}

TEST_F(OwnerWindows, PickerNewOwnerShowsTheCardModalThenTakesIt)
{
    // One owner more than this count must exist after Neu.
    const int owners = dm().BESITZER_TT->recordCount();
    bool cardShown = false;
    QString newKey;
    // The picker runs modally, so its handler must be queued before runOpener; the card handler is
    // queued inside it so it waits for the card that Neu opens on top of the picker.
    whenModal<TGenosseSuchForm>([&](TGenosseSuchForm* picker) {
        auto* neu = picker->findChild<QToolButton*>("LMDSpeedButton4");
        ASSERT_NE(neu, nullptr);
        whenModal<TGenosseForm>([&, picker](TGenosseForm* card) {
            cardShown = true;
            // Read while the card is open, so this is the key of the new record the picker must
            // hand back.
            newKey = dm().BESITZER_TT->fieldByName("IDBesitzer").asString();
            EXPECT_EQ(card->windowTitle(), "Hegemark - Eigentümer / Verpächter / Genossen");
            card->close();
            // Back in the picker, still open on the new owner: take it.
            QTimer::singleShot(0, picker, [picker] { picker->findChild<QToolButton*>("LMDSpeedButton2")->click(); });
        });
        neu->click();
    });
    // Set to "N" first, so a "J" afterwards can only come from the take-over.
    globals().TakeOverFlag = "N";
    ASSERT_TRUE(form->runOpener("GenosseSuchForm"));
    EXPECT_TRUE(cardShown);
    EXPECT_EQ(dm().BESITZER_TT->recordCount(), owners + 1);
    EXPECT_EQ(globals().TakeOverFlag, "J");
    EXPECT_EQ(globals().SelectedOwnerId, newKey);

    // Closing with the close box after that counts as a cancel.
    whenModal<TGenosseSuchForm>([](TGenosseSuchForm* picker) { picker->close(); });
    // The previous run left "J"; closing with the close box must set it back to "N".
    ASSERT_TRUE(form->runOpener("GenosseSuchForm"));
    EXPECT_EQ(globals().TakeOverFlag, "N");
}

TEST_F(OwnerWindows, ExportsReadBack)
{
    // Records what would be opened; with the open question answered No, the exports must open
    // nothing.
    ui::ScriptedShell shell;
    // Values that must stay plain data in every file.
    dm().connection().exec("UPDATE Besitzer SET Name = '=1+1', Vorname = '<script>&\"' "
                           "WHERE IDBesitzer = (SELECT MIN(IDBesitzer) FROM Besitzer)");
    // A leading = looks like a spreadsheet formula and <script>&" tests HTML escaping; the refresh
    // makes the dataset see the direct update.
    dm().BESITZER_TT->refresh();
    const int owners = sqlText("SELECT COUNT(*) FROM Besitzer").toInt();
    // The dot in a.b must not count as the extension of a.b/liste, so the export has to add one.
    QDir(dir->path()).mkdir("a.b");

    struct Case {
        const char* name;
        const char* answer; // relative to the data folder
        const char* chosen;
        const char* written;
    };
    // Each answer is a path without extension plus a filter; the written name gets .xlsx, or .html
    // even though the filter reads *.htm.
    const Case cases[] = {
        {"a dot in the folder is no extension", "a.b/liste", "Excel-Datei (*.xlsx)", "a.b/liste.xlsx"},
        {"html", "a.b/liste", "HTML-Datei (*.htm)", "a.b/liste.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        dialogs.answerSaveFile(dir->filePath(c.answer), c.chosen);
        // The second queued answer is No; with it shell.opened must stay empty.
        dialogs.answerNo();
        form->findChild<QAction*>("dxBarButton10Click")->trigger();
        const QString file = dir->filePath(c.written);
        ASSERT_TRUE(QFile::exists(file));
        EXPECT_TRUE(shell.opened.isEmpty());
        if (QString(c.written).endsWith(".xlsx")) {
            // Read back: one row per owner under the captions, text stays text.
            const QJsonDocument d = readback::python(R"(
import openpyxl, json, sys
ws = openpyxl.load_workbook(sys.argv[1]).active
rows = [[c.value for c in r] for r in ws.iter_rows()]
names = [r for r in rows if '=1+1' in [str(v) for v in r]]
print(json.dumps({"rows": len(rows), "formula": [c.data_type for r in ws.iter_rows() for c in r if c.value == '=1+1'],
                  "head": [str(v) for v in rows[0]]}))
)",
                                           file);
            const QJsonObject o = d.object();
            // At least the caption row plus one row per owner.
            EXPECT_GE(o["rows"].toInt(), owners + 1);
            EXPECT_EQ(o["formula"].toArray().size(), 1);
            EXPECT_EQ(o["formula"].toArray().at(0).toString(), "s");
            EXPECT_TRUE(o["head"].toArray().contains(QJsonValue("IDBesitzer")));
        } else {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString html = QString::fromUtf8(f.readAll());
            EXPECT_FALSE(html.contains("<script>"));
            // The name must arrive with <, > and & escaped, and the raw tag must not appear
            // anywhere.
            EXPECT_TRUE(html.contains("&lt;script&gt;&amp;"));
        }
    }

    // A folder that cannot be written: the error names the file, nothing is asked after it.
    QDir(dir->path()).mkdir("zu");
    // Owner may read and enter only; the check below skips the case where the folder stays
    // writable anyway, as for a root user.
    QFile::setPermissions(dir->filePath("zu"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (!QFileInfo(dir->filePath("zu")).isWritable()) {
        dialogs.clear();
        dialogs.answerSaveFile(dir->filePath("zu/liste"), "Excel-Datei (*.xlsx)");
        // runGridExport must throw, and the save dialog is the only one shown, so no question
        // follows the failure.
        EXPECT_ANY_THROW(ui::runGridExport(*form->GridBesitzer));
        EXPECT_EQ(dialogs.shown.size(), 1u);
        EXPECT_FALSE(QFile::exists(dir->filePath("zu/liste.xlsx")));
    }
    // Write permission is given back so the temporary folder can be removed.
    QFile::setPermissions(dir->filePath("zu"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

namespace {

TEST_F(OwnerWindows, OwnerChangeOfTheParcelThroughThePicker)
{
    // The lowest parcel key with a master link; other is the lowest owner not linked to that
    // parcel at all.
    const QString parcel = sqlText("SELECT MIN(IDFlur) FROM FlurBesitzer WHERE Master = 1");
    const QString other = sqlText(QStringLiteral("SELECT MIN(IDBesitzer) FROM Besitzer WHERE IDBesitzer NOT IN "
                                                 "(SELECT IDBesitzer FROM FlurBesitzer WHERE IDFlur = '%1')")
                                      .arg(parcel));
    ASSERT_TRUE(dm().FLUR_TT->locate("IDFlur", parcel));
    ASSERT_TRUE(form->hasOpener("Eigentuemerwechsel"));
    QString pick; // "" cancels
    // The picker opener is replaced: with pick empty or not found it leaves TakeOverFlag "N", else
    // it selects pick and sets "J".
    form->setOpener("GenosseSuchForm", [&](const QString&) {
        globals().TakeOverFlag = "N";
        if (!pick.isEmpty() && dm().BESITZER_TT->locate("IDBesitzer", pick)) {
            globals().SelectedOwnerId = pick;
            globals().TakeOverFlag = "J";
        }
    });

    EXPECT_EQ(form->button("LMDSpeedButton10")->toolTip(), "Wählen Sie einen neuen Eigentümer für dieses Flurstück");

    // Cancelled: nothing changes.
    const QByteArray before = contentHash(dir->path());
    // contentHash over the whole data folder shows a cancel writes nothing to disk.
    form->button("LMDSpeedButton10")->click();
    EXPECT_EQ(contentHash(dir->path()), before);

    // Chosen: the master link names the new owner, and so does the parcel.
    pick = other;
    form->button("LMDSpeedButton10")->click();
    // Both the master row in FlurBesitzer and Flur.IDBesitzer must name the new owner, with
    // exactly one master row left for the parcel.
    EXPECT_EQ(sqlText(QStringLiteral("SELECT IDBesitzer FROM FlurBesitzer WHERE IDFlur = '%1' AND Master = 1").arg(parcel)), other);
    EXPECT_EQ(sqlText(QStringLiteral("SELECT IDBesitzer FROM Flur WHERE IDFlur = '%1'").arg(parcel)), other);
    EXPECT_EQ(sqlText(QStringLiteral("SELECT COUNT(*) FROM FlurBesitzer WHERE IDFlur = '%1' AND Master = 1").arg(parcel)), "1");
    // Checks links over the whole database, not just this parcel.
    EXPECT_TRUE(records::OwnerLinks::check(dm().connection()).clean());
}

} // namespace

namespace {

// Every letter tab and every button and switch of the owner page stays whole at the narrow
// window width the office uses; the switches go to a second row only when they must.
TEST_F(OwnerWindows, OwnerPageFitsTheWindowWidth)
{
    struct Case {
        const char* name;
        int width;
        bool switchesInFirstRow;
    };
    // At 800 pixels the switches must wrap to a second row; at 1280 they share the buttons' row.
    const Case cases[] = {
        {"narrow window", 800, false},
        {"wide window", 1280, true},
    };
    OwnerPage& page = *form->ownerPage;
    QWidget* ownerPage = form->pages[THauptForm::PageEigentuemer];
    form->cxPageControl1->setCurrentIndex(THauptForm::PageEigentuemer);
    // A maximized window would not take the requested width, and the width assert would fail.
    form->setWindowState(Qt::WindowNoState);
    form->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->resize(c.width, 700);
        // Lets the layout run after the resize before any geometry is measured.
        QApplication::processEvents();
        ASSERT_EQ(form->width(), c.width);

        QTabBar* tabs = page.cxPageControl2;
        // The last tab's right edge inside the bar means every tab fits.
        EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width() - 1);
        // The bar's scroll arrows are QToolButton children; a visible one means the tabs overflow.
        for (auto* scroll : tabs->findChildren<QToolButton*>())
            EXPECT_FALSE(scroll->isVisible()) << "the letter tabs scroll";
        // Each tab leaves its text the room the style draws it in.
        const int padding = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
        for (int i = 0; i < tabs->count(); ++i)
            EXPECT_GE(tabs->tabRect(i).width(), tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) + padding)
                << tabs->tabText(i).toStdString();

        QAbstractButton* neu = form->button("EigentuemerNeu");
        ASSERT_NE(neu, nullptr);
        for (QWidget* w : std::initializer_list<QWidget*>{neu, form->button("LMDSpeedButton5"),
                                                          form->button("EigentuemerBearbeiten"), page.cxCheckBox3,
                                                          page.cxCheckBox1}) {
            ASSERT_NE(w, nullptr);
            SCOPED_TRACE(w->objectName().toStdString());
            // Geometry in ownerPage coordinates, so clipping by the page edge is caught.
            const QRect r(w->mapTo(ownerPage, QPoint(0, 0)), w->size());
            EXPECT_TRUE(ownerPage->rect().contains(r)) << "cut off at " << r.right() << " of " << ownerPage->width();
            EXPECT_GE(w->width(), w->sizeHint().width());
            EXPECT_FALSE(w->visibleRegion().isEmpty());
        }
        const int buttonsMiddle = neu->mapTo(ownerPage, neu->rect().center()).y();
        const int switchesMiddle = page.cxCheckBox1->mapTo(ownerPage, page.cxCheckBox1->rect().center()).y();
        // Same row means centres within one pixel, e.g. 20 and 21; a wrap moves the switches a
        // whole row down.
        EXPECT_EQ(std::abs(switchesMiddle - buttonsMiddle) <= 1, c.switchesInFirstRow);
        // Whatever row they are in, the grid starts below them.
        EXPECT_GT(form->GridBesitzer->mapTo(ownerPage, QPoint(0, 0)).y(),
                  page.cxCheckBox1->mapTo(ownerPage, QPoint(0, page.cxCheckBox1->height())).y() - 1);
    }
}

} // namespace
