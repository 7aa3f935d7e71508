// The parcel card and the cooperative window as the main window opens them: bound editors,
// the owner commands through the picker, the owner grid's refusal of a second link of one
// owner, the commands enabled by page, and the lease run when a price edit is closed.
#include "fixture.h"

#include "db/dataset.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/flur.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/jagd.h"
#include "records/ownerlinks.h"
#include "records/parcelwindows.h"
#include "ui/datagrid.h"
#include "ui/dbeditors.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QComboBox>
#include <gtest/gtest.h>

using namespace records;
using namespace testing_support;

namespace {

// Each test gets reset process globals, its own data folder and a main window with the parcel
// windows registered; TearDown clears the window registry, then destroys the form, then resets the
// globals again, so nothing set here reaches the next test.
class ParcelWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        freshProcess();
        dir = makeDataFolder();
        form = std::make_unique<THauptForm>(dir->path());
        registerParcelWindows(*form);
    }
    void TearDown() override
    {
        WindowRegistry::clear();
        form.reset();
        freshProcess();
    }
    DataModule& dm() const { return form->dm(); }
    // Renders a parcel's owner links as one comma-joined text in the order OwnerLinks::links
    // returns them, with the master marked by a trailing asterisk, e.g. "3*,5"; the tests compare
    // positions in it, so they rely on that order staying stable between calls.
    QString links(const QString& parcel) const
    {
        QStringList out;
        for (const OwnerLinks::Link& l : OwnerLinks(dm()).links(parcel))
            out << l.owner + (l.master ? QStringLiteral("*") : QString());
        return out.join(QLatin1Char(','));
    }

    // Declared before form, so it is destroyed after the form and is still there for any message
    // the form's destructor shows.
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<THauptForm> form;
};

} // namespace

TEST_F(ParcelWindows, CardOwnerCommands)
{
    QString picked;
    // Registered under the picker's name, this opener shows no list; it only writes the chosen
    // owner and the take-over flag "J" into the globals, which is what the card's owner commands
    // read after the picker returns.
    form->setOpener(QStringLiteral("GenosseSuchForm"), [&picked](const QString&) {
        globals().SelectedOwnerId = picked;
        globals().TakeOverFlag = QStringLiteral("J");
    });
    form->dxBarButton4Click();
    auto* card = findWindow<TFlurForm>();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->windowTitle(), "Hegemark - Flurstücke");
    const QString parcel = dm().FLUR_TT->fieldByName("IDFlur").asString();
    EXPECT_EQ(card->edIDFlur->text(), parcel);
    // Enabled because an opener for the picker is registered above; the next test shows the same
    // button disabled without one.
    EXPECT_TRUE(card->LMDSpeedButton1->isEnabled());

    const QString before = links(parcel);
    // Taken before any edit, so the checks at the end compare counts relative to this state
    // instead of requiring a data folder with no inconsistencies.
    const OwnerLinks::Report reportBefore = OwnerLinks::check(dm().connection());
    // An owner of no link of this parcel.
    db::Statement st(dm().connection(),
                     QStringLiteral("SELECT IDBesitzer FROM Besitzer WHERE IDBesitzer NOT IN "
                                    "(SELECT IDBesitzer FROM FlurBesitzer WHERE IDFlur = ?) ORDER BY IDBesitzer LIMIT 1"));
    st.bindText(1, parcel);
    // Fails if every owner is already linked to this parcel, since there would be nobody new to
    // add.
    ASSERT_TRUE(st.step());
    picked = st.text(0);
    card->LMDSpeedButton1->click();
    const QString added = links(parcel);
    card->GridEigentuemer->refresh();
    // With no previous link the new owner becomes the master, e.g. "" plus 9 gives "9*"; otherwise
    // it is appended unmarked, e.g. "3*,5" plus 9 gives "3*,5,9".
    EXPECT_EQ(added, before.isEmpty() ? picked + "*" : before + "," + picked);
    EXPECT_EQ(card->GridEigentuemer->rowCount(), int(added.split(',').size()));

    // The grid offers every owner, but one already linked is refused and nothing changes.
    dm().FlurEigentuemer_tt->locate("IDBesitzer", picked);
    // Lets the grid follow the dataset's new current record, so currentRow points at the link just
    // added.
    QApplication::processEvents();
    const int row = card->GridEigentuemer->currentRow();
    const int col = card->GridEigentuemer->columnIndex("IDBesitzer");
    ASSERT_GE(row, 0);
    // Only with an earlier link is there another owner to type into the new row; with none this
    // refusal cannot be tried.
    if (!before.isEmpty()) {
        const QString other = before.split(',').first().remove('*');
        QAbstractItemModel* m = card->GridEigentuemer->model();
        // The edit goes through the grid's model as a user's edit would; it must be refused with
        // the message and leave the links unchanged.
        m->setData(m->index(row, col), other, Qt::EditRole);
        EXPECT_EQ(dialogs.last(), "Dieser Eigentümer ist dem Flurstück bereits zugeordnet !");
        EXPECT_EQ(links(parcel), added);
    }
    // "Wechseln" with a picked owner already linked is refused as well.
    card->LMDSpeedButton3->click();
    EXPECT_EQ(dialogs.last(), "Dieser Eigentümer ist dem Flurstück bereits zugeordnet !");
    EXPECT_EQ(links(parcel), added);

    const OwnerLinks::Report reportAfter = OwnerLinks::check(dm().connection());
    EXPECT_EQ(reportAfter.manyMasters, reportBefore.manyMasters);
    EXPECT_EQ(reportAfter.duplicates, reportBefore.duplicates);
    // Adding a master may settle an unmarked one, so this count may only shrink, while the other
    // two must stay equal.
    EXPECT_LE(reportAfter.unmarkedMasters.size(), reportBefore.unmarkedMasters.size());

    card->close();
    EXPECT_EQ(globals().OwnerParcelListStale, "N");
}

// Without an opener for the picker, the add and switch commands are disabled, while
// LMDSpeedButton2 stays enabled regardless.
TEST_F(ParcelWindows, CardWithoutPickerHasNoOwnerCommands)
{
    form->dxBarButton4Click();
    auto* card = findWindow<TFlurForm>();
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->LMDSpeedButton1->isEnabled());
    EXPECT_FALSE(card->LMDSpeedButton3->isEnabled());
    EXPECT_TRUE(card->LMDSpeedButton2->isEnabled());
}

TEST_F(ParcelWindows, CooperativeWindow)
{
    form->dxBarButton2Click();
    auto* w = findWindow<TJagdForm>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->cxPageControl1->count(), 4);
    // Page 3 (the hunters) enables only buttons 6 and 7, while pages 0 to 2 enable the other
    // three; SCOPED_TRACE tags each failure with the page index.
    for (int page : {0, 1, 2, 3}) {
        SCOPED_TRACE(page);
        w->cxPageControl1->setCurrentIndex(page);
        const bool hunters = page == 3;
        EXPECT_EQ(w->dxBarButton4->isEnabled(), !hunters);
        EXPECT_EQ(w->dxBarButton5->isEnabled(), !hunters);
        EXPECT_EQ(w->LMDSpeedButton1->isEnabled(), !hunters);
        EXPECT_EQ(w->dxBarButton6->isEnabled(), hunters);
        EXPECT_EQ(w->dxBarButton7->isEnabled(), hunters);
    }

    // Typing a price and closing the window computes the lease once.
    int runs = 0;
    // Its destructor runs at scope exit, even when an assertion returns early, so the real lease
    // computation is reinstalled before the next test.
    struct Restore {
        ~Restore() { payout::installLeaseComputation(); }
    } restore;
    // The hook counts its runs and sets RecalcNeeded back to "N", so a second run would need a new
    // edit to set "J" again.
    DataModule::setLeaseHooks({[&runs](DataModule&) {
                                   ++runs;
                                   globals().RecalcNeeded = QStringLiteral("N");
                               },
                               nullptr, nullptr});
    // Starting from "N" proves that the "J" checked after typing comes from the price edit.
    globals().RecalcNeeded = QStringLiteral("N");
    w->cxPageControl1->setCurrentIndex(1);
    w->cxDBTextEdit13->setFocus();
    w->cxDBTextEdit13->selectAll();
    // selectAll makes the keys replace the old price; the stored raw value 170000 for 17 shows the
    // money type keeps four decimal digits.
    QTest::keyClicks(w->cxDBTextEdit13, "17");
    EXPECT_EQ(globals().RecalcNeeded, "J");
    // Closing posts the pending edit, leaving the dataset in Browse, and runs the lease hook
    // exactly once.
    w->close();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dm().JAGD_TT->fieldByName("PreisB").asMoney().raw, 170000);
    EXPECT_EQ(dm().JAGD_TT->state(), db::DatasetState::Browse);
}

// The reconciliation opens the same card modally; closing it ends the modal showing and the
// card is modeless again afterwards.
TEST_F(ParcelWindows, ModalOpeningUsesTheKeptCard)
{
    form->dxBarButton4Click();
    TFlurForm* card = findWindow<TFlurForm>();
    ASSERT_NE(card, nullptr);
    bool wasModal = false;
    // Fires inside the modal loop that runOpener starts, records whether the card is shown
    // application-modal, and closes it so the loop ends.
    QTimer::singleShot(50, [&] {
        wasModal = card->isVisible() && card->windowModality() == Qt::ApplicationModal;
        card->close();
    });
    // Blocks until the timer above closes the card.
    EXPECT_TRUE(form->runOpener(QStringLiteral("FlurForm"), QStringLiteral("modal")));
    EXPECT_TRUE(wasModal);
    // The modal opening reuses the kept instance instead of creating another, and resets the
    // modality once it ends.
    EXPECT_EQ(findWindow<TFlurForm>(), card);
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(card->windowModality(), Qt::NonModal);
}

// A double click on the owner cell of a link makes it the master and opens no owner list.
TEST_F(ParcelWindows, DoubleClickOnOwnerCell)
{
    // A parcel with exactly two links, one of them the master, guarantees exactly one non-master
    // row to double-click.
    db::Statement st(dm().connection(), QStringLiteral("SELECT IDFlur FROM FlurBesitzer GROUP BY IDFlur "
                                                       "HAVING COUNT(*) = 2 AND SUM(Master) = 1 ORDER BY IDFlur LIMIT 1"));
    ASSERT_TRUE(st.step());
    const QString parcel = st.text(0);
    ASSERT_TRUE(dm().FLUR_TT->locate("IDFlur", parcel));
    form->GRIDFLURDblClick();
    auto* card = findWindow<TFlurForm>();
    ASSERT_NE(card, nullptr);
    card->GridEigentuemer->refresh();
    QApplication::processEvents();
    const QString before = links(parcel);
    // The row of the non-master link: 1 when the first link carries the asterisk, otherwise 0.
    const int row = before.split(',').first().endsWith('*') ? 1 : 0;
    const QString owner = before.split(',').at(row);
    QTreeView* view = card->GridEigentuemer->view();
    const QModelIndex idx = view->model()->index(row, card->GridEigentuemer->columnIndex("IDBesitzer"));
    const QPoint at = view->visualRect(idx).center();
    // A single click before the double click makes the cell current, as a user's clicks would.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_EQ(links(parcel).split(',').at(row), owner + "*");
    // Making a link the master also writes that owner into the parcel record itself.
    EXPECT_EQ(dm().FLUR_TT->fieldByName("IDBesitzer").asString(), owner);
    EXPECT_EQ(qobject_cast<QComboBox*>(QApplication::focusWidget()), nullptr);
    EXPECT_EQ(view->findChild<QComboBox*>(), nullptr);
}
