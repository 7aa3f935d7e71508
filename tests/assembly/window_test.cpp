// The assembly window, the choice of cooperatives and the attendance dialog, driven as a user
// would, with scripted answers.
#include "env.h"

#include "assembly/jagdauswahl.h"
#include "assembly/prints.h"
#include "assembly/versameinzel.h"
#include "assembly/versammlung.h"
#include "records/globals.h"
#include "records/windowregistry.h"
#include "ui/datagrid.h"
#include "ui/dbeditors.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QAbstractItemView>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using assembly_test::Env;
using testing_support::whenModal;

namespace {

// Each test builds its own WindowEnv, which sets up the standard data, opens the data folder and
// builds the assembly window over dm; the destructor clears the window registry.
struct WindowEnv : Env {
    std::unique_ptr<assembly::TVersammlungForm> form;
    WindowEnv()
    {
        // The standard setup runs before the data folder is opened, and the folder is opened
        // before the form is built over dm.
        standard();
        records::openDataFolder(dm, folder());
        form = std::make_unique<assembly::TVersammlungForm>(dm);
        a.reset();
    }
    // Prepares with the window's assembly.
    bool prepare(const QStringList& keys)
    {
        // Starting from an empty selection keeps keys from an earlier call out; the first key that
        // cannot be taken ends the call with false before anything is adopted.
        as().resetSelection();
        for (const QString& k : keys)
            if (!as().takeCooperative(k))
                return false;
        // Uebernehmen asks before it overwrites existing assembly data, so the scripted yes is
        // queued before the call.
        dialogs.answerYes();
        return as().Uebernehmen();
    }
    double stammOf(const char* field)
    {
        // Opens Stamm and reads the named field from the row the table stands on after open.
        db::Table t(&conn(), QStringLiteral("Stamm"));
        t.open();
        return t.fieldByName(QLatin1String(field)).asFloat();
    }
    QStringList assemblyRows()
    {
        // Joins the rows of the three tables an assembly run writes, so one comparison before and
        // after a run catches a change in any of them; ordering by rowid lets equal contents
        // compare equal.
        return rows("SELECT * FROM versammlung ORDER BY rowid") + rows("SELECT * FROM BesitzerBrief ORDER BY rowid") +
               rows("SELECT * FROM Stamm");
    }
    // A picture of W for a person to look at, when HM_SHOTS names a folder.
    void shot(const QString& name, QWidget* w)
    {
        // With HM_SHOTS unset nothing is written, so ordinary runs leave no files behind.
        const QString dir = qEnvironmentVariable("HM_SHOTS");
        if (!dir.isEmpty())
            w->grab().save(QDir(dir).filePath(name));
    }
    ~WindowEnv()
    {
        // Clearing the registry keeps a window registered in one test from being found by the
        // next.
        records::WindowRegistry::clear();
    }
    assembly::Assembly& as() { return form->assembly(); }
    // Qt's findChild returns null when no QAction of that object name is a child of the form.
    QAction* action(const char* name) { return form->findChild<QAction*>(QLatin1String(name)); }
    // "Vorbereiten" with the selection window driven by PICK.
    void prepare(std::function<void(assembly::TJagdAuswahlForm*)> pick)
    {
        // The selection window runs modally inside dxBarButton1Click, so the handler is armed
        // before the click and PICK is the only place to drive it.
        whenModal<assembly::TJagdAuswahlForm>(pick);
        form->dxBarButton1Click();
    }
};

} // namespace

// Drives the prepare button through the selection window: an empty choice is refused, one chosen
// cooperative is adopted and fills the grid, and a cancelled run leaves the assembly tables as
// they were.
TEST(AssemblyWindow, PrepareThroughTheSelection)
{
    WindowEnv e;
    e.form->show();
    EXPECT_EQ(e.form->windowTitle(), "Hegemark - Genossenschafsversammlung");
    EXPECT_TRUE(e.form->isModal());
    EXPECT_FALSE(e.form->LMDSpeedButton2->isVisible());
    // Nothing chosen: the message, the window stays; then 101 taken and "Übernehmen".
    e.dialogs.answerYes();
    e.prepare([&](assembly::TJagdAuswahlForm* sel) {
        EXPECT_EQ(sel->windowTitle(), "Hegemark");
        // While the selection is open the flag reads "J"; it turns to "N" only after a successful
        // adoption, checked below.
        EXPECT_EQ(records::globals().AssemblySelectionCancelled, "J");
        EXPECT_EQ(sel->LMDSpeedButton2->toolTip(), "Übernehmen Sie ihre Auswahl");
        // Plain lists of names: no group-by panel over them.
        for (ui::DataGrid* list : {sel->fcDBTreeView1, sel->fcDBTreeView2}) {
            std::unique_ptr<QMenu> menu(list->createColumnMenu("Name"));
            EXPECT_FALSE(menu->findChild<QAction*>("ShowGroupByBox")->isChecked()) << list->objectName().toStdString();
        }
        // With nothing chosen this click shows the "Bitte treffen" message and the window stays
        // open.
        sel->LMDSpeedButton2Click();
        EXPECT_TRUE(sel->isVisible());
        // locate makes cooperative 101 the current row; cxButton3Click then takes the current row
        // into the chosen keys.
        ASSERT_TRUE(e.as().Jagd_tt->locate("IDJagd", "101"));
        sel->cxButton3Click();
        EXPECT_EQ(e.as().chosenKeys(), QStringList{"101"});
        // The second click adopts the choice and answers the overwrite question with the yes
        // queued before prepare.
        sel->LMDSpeedButton2Click();
    });
    // Two messages in this order: the refusal of the empty choice, then the overwrite question.
    EXPECT_EQ(e.dialogs.texts(), QStringList({"Bitte treffen Sie eine Auswahl !",
                                              "Eventuell vorhandene Versammlungsdaten werden überschrieben ! Weiter ? "
                                              "\n\r\n\rBitte etwas Geduld ....."}));
    EXPECT_EQ(records::globals().AssemblySelectionCancelled, "N");
    EXPECT_EQ(e.form->cxGrid2->rowCount(), 6);
    EXPECT_EQ(e.form->cxGrid2->footerTexts("FlurGesamt"), QStringList{"Fläche: 4.875"});

    // The letter item follows the current owner.
    ASSERT_TRUE(e.as().findOwner("10002"));
    // The letter action's text is rebuilt from the current owner, so moving to another owner
    // changes it with no further call.
    EXPECT_EQ(e.action("dxBarButton9")->text(), "an Karl Huber");
    ASSERT_TRUE(e.as().findOwner("10003"));
    EXPECT_EQ(e.action("dxBarButton9")->text(), "an Gemeinde Au");

    // Cancelled: the assembly stays as it was, the selection is "J".
    const QStringList before = e.assemblyRows();
    e.prepare([&](assembly::TJagdAuswahlForm* sel) {
        sel->cxButton3Click();
        // Cancels after a row was taken, so a non-empty choice must still not be adopted.
        sel->LMDSpeedButton1Click();
    });
    EXPECT_EQ(records::globals().AssemblySelectionCancelled, "J");
    EXPECT_EQ(e.assemblyRows(), before);
    e.shot("versammlung.png", e.form.get());
}

// Opens the attendance dialog for an owner by double-click, marks the owner present with a proxy,
// then checks the stored totals, the vote recount and how the results are shown.
TEST(AssemblyWindow, AttendanceDialogAndVotes)
{
    WindowEnv e;
    e.form->show();
    ASSERT_TRUE(e.prepare({"101"}));
    // The grid is refreshed so it shows the rows prepare wrote before findOwner moves to one of
    // them.
    e.form->cxGrid2->refresh();
    ASSERT_TRUE(e.as().findOwner("10001"));
    // Armed before the double-click below, which opens the dialog modally.
    whenModal<assembly::TAnwesendForm>([&](assembly::TAnwesendForm* d) {
        EXPECT_EQ(d->windowTitle(), "Hegemark - Genossenschaftsversammlung");
        EXPECT_EQ(d->cxTextEdit1->text(), "3");
        EXPECT_EQ(d->cxTextEdit2->text(), "3500");
        EXPECT_EQ(d->cxGrid1->rowCount(), 3);
        // The footer may carry thousands marks; removing the dots compares the bare number with
        // the edit above.
        EXPECT_EQ(d->cxGrid1->footerTexts("FlurGroesse").value(0).remove('.'), "3500");
        EXPECT_EQ(d->cxDBLabel1->text(), "Meier, Anna");
        // Ticks present and types the proxy; Return posts the edit, after which all three parcel
        // rows of owner 10001 are expected to carry "Hans Vogt|1".
        d->cxDBCheckBox1->click();
        d->cxDBTextEdit1->setFocus();
        QTest::keyClicks(d->cxDBTextEdit1, "Hans Vogt");
        QTest::keyClick(d->cxDBTextEdit1, Qt::Key_Return);
        e.shot("anwesend.png", d);
        d->LMDSpeedButton7Click();
    });
    e.form->GridVersammlungDblClick();
    // After the dialog closes, Stamm counts one present owner with an area of 3500.
    EXPECT_EQ(e.stammOf("VersEigentuemerA"), 1);
    EXPECT_EQ(e.stammOf("VerFlaecheA"), 3500);
    EXPECT_EQ(e.rows("SELECT Vertreter, Anwesend FROM versammlung WHERE IDBesitzer = '10001'"),
              QStringList(3, "Hans Vogt|1"));

    // A vote shows "Neu berechnen"; the count hides it again.
    ASSERT_TRUE(e.as().setVote("10001", "Ja"));
    EXPECT_TRUE(e.form->LMDSpeedButton2->isVisible());
    e.dialogs.clear();
    e.form->LMDSpeedButton2Click();
    EXPECT_EQ(e.dialogs.texts(), QStringList{"Abstimmunsergebnis neu berechnet !"});
    EXPECT_FALSE(e.form->LMDSpeedButton2->isVisible());
    // With the only vote a Ja, the Ja share is 100.
    EXPECT_EQ(e.stammOf("VerJaProzent"), 100);
    // Results as the window shows them: thousands marks, counts of 0, shares with their "0,".
    const auto shown = [&](const char* field) { return e.form->findChild<ui::DBText*>(field)->text(); };
    EXPECT_EQ(shown("VerFlaecheA"), "3.500");
    EXPECT_EQ(shown("VersNeinAnzahl"), "0");
    EXPECT_EQ(shown("VerNeinProzent"), "0,00");
    EXPECT_EQ(shown("VerJaProzent"), "100,00");
    // The present-owner share depends on how many owners there are in all, so only its shape is
    // checked: one or two integer digits, a comma, two decimals.
    EXPECT_TRUE(QRegularExpression("^[1-9]?[0-9],[0-9][0-9]$").match(shown("VerEigentuemerAP")).hasMatch())
        << shown("VerEigentuemerAP").toStdString();

    // Closed and opened again: the same totals.
    e.form->accept();
    e.form->show();
    EXPECT_EQ(e.stammOf("VerJaProzent"), 100);
    EXPECT_EQ(e.form->cxGrid2->rowCount(), 6);
}

// Checks the parcel detail under an owner row, type-ahead search and its Escape handling, and that
// one click on a vote cell opens its list.
TEST(AssemblyWindow, OwnerGridDetailSearchAndVoteDropDown)
{
    WindowEnv e;
    e.form->show();
    ASSERT_TRUE(e.prepare({"101"}));
    ui::DataGrid* g = e.form->cxGrid2;
    g->refresh();

    // The parcel rows of an owner under its row, with columns and footer.
    int meier = -1;
    // Scans by name because this test does not fix the grid's order; the last match wins.
    for (int r = 0; r < g->rowCount(); ++r)
        if (g->cellText(r, "Name") == "Meier")
            meier = r;
    ASSERT_GE(meier, 0);
    g->setRowExpanded(meier, true);
    // Lets the expansion create the detail grid before expandedDetail fetches it.
    QCoreApplication::processEvents();
    ui::DataGrid* detail = g->expandedDetail(meier);
    ASSERT_NE(detail, nullptr);
    detail->refresh();
    EXPECT_EQ(detail->rowCount(), 3);
    EXPECT_TRUE(detail->visibleColumns().contains("Gemarkung"));
    EXPECT_EQ(detail->cellText(0, "Gemarkung"), "Feld");
    EXPECT_EQ(detail->cellText(0, "Jagdgenossenschaft"), "Nordheim");
    EXPECT_FALSE(detail->footerTexts("FlurGroesse").isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(detail->isVisible()) << "shown though the first column is hidden";
    // Taller than three rows, so all three of Meier's parcels show at once.
    EXPECT_GT(detail->height(), 3 * g->view()->sizeHintForRow(0));
    e.shot("versammlung-flurstuecke.png", e.form.get());
    g->setRowExpanded(meier, false);

    // Typing in a read-only column searches, though the vote column is editable.
    QTreeView* v = g->view();
    v->setFocus();
    v->setCurrentIndex(v->model()->index(0, g->columnIndex("Name")));
    QTest::keyClicks(v, "Hu");
    ASSERT_GE(g->currentRow(), 0);
    // The typed text moves the current row to Huber's.
    EXPECT_EQ(g->cellText(g->currentRow(), "Name"), "Huber");
    EXPECT_EQ(g->searchText(), "Hu");
    // Escape ends the search first; only the next one closes the window.
    QTest::keyClick(v, Qt::Key_Escape);
    EXPECT_EQ(g->searchText(), "");
    // The window still shows, so this Escape went to the search and not to the window.
    EXPECT_TRUE(e.form->isVisible());
    QTest::keyClicks(v, "Hu");
    ASSERT_EQ(g->searchText(), "Hu");
    // Also when the focus has left the grid while its search still shows.
    auto* preview = e.form->findChild<QCheckBox*>("cxCheckBox1");
    ASSERT_NE(preview, nullptr);
    preview->setFocus();
    // Escape on a checkbox outside the grid must still end the grid's search before it can close
    // the window.
    QTest::keyClick(preview, Qt::Key_Escape);
    EXPECT_EQ(g->searchText(), "");
    EXPECT_TRUE(e.form->isVisible());
    v->setFocus();
    QTest::keyClicks(v, "Hu");
    ASSERT_EQ(g->searchText(), "Hu");

    // One click on the vote opens its list.
    const QModelIndex vote = v->model()->index(g->currentRow(), g->columnIndex("Stimme"));
    ASSERT_TRUE(vote.isValid());
    // The cell is scrolled into view first so that visualRect gives a point inside the viewport.
    v->scrollTo(vote);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(vote).center());
    // The editor is a combo box on the viewport; finding one there shows the click opened an
    // editor.
    auto* box = v->viewport()->findChild<QComboBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->view()->isVisible());
    EXPECT_EQ(box->itemText(1), "Ja");
    // Closed so the popup does not outlive the window at the end of the test.
    box->hidePopup();
}
