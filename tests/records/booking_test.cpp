// The parcel-key prompt and the booking window on a demo data folder: the key search with
// hostile and unknown keys, the prompt's flow from a double click, the booking window's
// editors, the category posted at once, refused amount and date texts, the master-data
// command, and new and delete.
#include "fixture.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "records/buchung.h"
#include "records/datamodule.h"
#include "records/frage.h"
#include "records/haupt.h"
#include "records/openers.h"
#include "ui/datagrid.h"
#include "ui/dbeditors.h"
#include "ui/dblookup.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace records;
using namespace testing_support;
using Kind = ui::ScriptedDialogs::Kind;

// Readable QStrings in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// PrintTo sits in Qt's namespace so googletest finds it by argument-dependent lookup and prints
// QString values as quoted text instead of raw bytes.
QT_END_NAMESPACE

namespace {

// Each test gets a fresh process, its own data folder and a main form with the booking openers
// registered. TearDown destroys the form before resetting the process, so the form and its data
// module go before the shared state is cleared.
class Booking : public ::testing::Test {
protected:
    void SetUp() override
    {
        freshProcess();
        dir = makeDataFolder();
        form = std::make_unique<THauptForm>(dir->path());
        registerBookingOpeners(*form);
    }
    void TearDown() override
    {
        form.reset();
        freshProcess();
    }
    // Both helpers read the current row of their table as text, so they follow whatever navigation
    // a test has just done.
    DataModule& dm() const { return form->dm(); }
    QString parcel() const { return dm().FLUR_TT->fieldByName("IDFlur").asString(); }
    QString booking(const char* field) const { return dm().Buchung_tt->fieldByName(field).asString(); }
    // A parcel key of the demo data that is not the first row of the parcel table.
    QString someParcel() const
    {
        // Takes the largest key in text order, which the parcel search below must find even when
        // the table stands on another row.
        db::Statement st(dm().connection(), "SELECT IDFlur FROM Flur ORDER BY IDFlur DESC LIMIT 1");
        EXPECT_TRUE(st.step());
        return st.text(0);
    }
    TBuchungForm& openBooking()
    {
        form->dxBarButton24Click();
        auto* w = findWindow<TBuchungForm>();
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        // Made the active window so that focus changes and simulated key clicks in the tests reach
        // its editors.
        QApplication::setActiveWindow(w);
        return *w;
    }

    std::unique_ptr<QTemporaryDir> dir;
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<THauptForm> form;
};

TEST_F(Booking, ParcelSearchFindsOnlyTheExactKeyAndKeepsTheOrder)
{
    const QString wanted = someParcel();
    const QStringList order = dm().FLUR_TT->indexFields();
    struct Case {
        const char* name;
        QString key;
        bool found;
    };
    // Every key but the first must miss: a wildcard, a quote that would break a filter expression,
    // a quote that would break an SQL literal, and a trailing blank all show that only the exact
    // key matches.
    const Case cases[] = {
        {"existing key", wanted, true},
        {"unknown key", "999999", false},
        {"empty key", "", false},
        {"wildcard", wanted.left(2) + "*", false},
        {"key with a filter text", "1\" OR IDFlur<>\"", false},
        {"key with SQL", "1' OR '1'='1", false},
        {"key with a blank added", wanted + " ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting each case on the first row gives a known position, which a miss must leave as
        // it was.
        dm().FLUR_TT->first();
        const QString before = parcel();
        // Setting a marker first shows that a hit writes "Flur" and a miss clears the context,
        // rather than leaving an old value.
        globals().CallerContext = "stale";
        EXPECT_EQ(findParcel(dm(), c.key), c.found);
        EXPECT_EQ(parcel(), c.found ? wanted : before) << "a miss leaves the parcel table where it was";
        EXPECT_EQ(globals().CallerContext, c.found ? "Flur" : "");
        EXPECT_EQ(dm().FLUR_TT->indexFields(), order) << "the parcel grid keeps its order";
        EXPECT_FALSE(dm().FLUR_TT->filtered());
    }
}

TEST_F(Booking, ParcelPromptFromADoubleClick)
{
    // The parcel card is another engineer's window: a stub that notes the parcel it opens on.
    QString cardOn;
    int cards = 0;
    // The stub records the parcel that is current when the card would open, which shows that the
    // prompt moved the parcel table to the typed key.
    form->setOpener("FlurForm", [&](const QString&) {
        ++cards;
        cardOn = parcel();
    });
    const QString wanted = someParcel();
    form->cxPageControl1->setCurrentIndex(THauptForm::PageJagd);

    // An unknown key first: the prompt says so and stays; then the right key.
    whenModal<TFrageForm>([&](TFrageForm* p) {
        EXPECT_EQ(p->windowTitle(), "Hegemark");
        EXPECT_TRUE(p->isModal());
        p->cxTextEdit1->setText("nix");
        p->cxButton1->click();
        // After the unknown key the prompt stays open, so the second key is typed into the same
        // prompt.
        EXPECT_TRUE(p->isVisible());
        EXPECT_EQ(dialogs.texts(Kind::Info), QStringList{"Die gewünschte ID-Flur konnte nicht gefunden werden !"});
        p->cxTextEdit1->setText(wanted);
        p->cxButton1->click();
    });
    emit form->GridJagdFlurstueck->rowDoubleClicked();
    EXPECT_EQ(cards, 1);
    EXPECT_EQ(cardOn, wanted);
    // A found parcel also switches the main window to the parcel page, even though the click came
    // from the hunt page.
    EXPECT_EQ(form->cxPageControl1->currentIndex(), int(THauptForm::PageFlur));
    EXPECT_EQ(globals().CallerContext, "");

    // The kept prompt, cancelled after that success: nothing opens, the context stays empty.
    form->cxPageControl1->setCurrentIndex(THauptForm::PageEigentuemer);
    whenModal<TFrageForm>([&](TFrageForm* p) {
        EXPECT_EQ(globals().CallerContext, "") << "cleared when the prompt comes up";
        p->cxTextEdit1->setText(wanted);
        p->cxButton2->click();
    });
    // Cancelling with the second button opens no card and leaves the owner page current.
    emit form->GridBesitzerFlur->rowDoubleClicked();
    EXPECT_EQ(cards, 1);
    EXPECT_EQ(globals().CallerContext, "");
    EXPECT_EQ(form->cxPageControl1->currentIndex(), int(THauptForm::PageEigentuemer));
}

TEST_F(Booking, WindowShowsTheCurrentBookingInItsFields)
{
    form->cxPageControl1->setCurrentIndex(THauptForm::PageBuchung);
    TBuchungForm& w = openBooking();
    EXPECT_EQ(w.windowTitle(), "Hegemark - Buchung");
    EXPECT_EQ(w.windowType(), Qt::Dialog);
    EXPECT_FALSE(w.isModal());
    EXPECT_EQ(w.Buchungsdaten->title(), "Buchungsdaten");

    // The expected labels are read row by row from the group box's form layout, so the test checks
    // both their order and their texts.
    auto* lay = qobject_cast<QFormLayout*>(w.Buchungsdaten->layout());
    ASSERT_NE(lay, nullptr);
    QStringList labels;
    for (int r = 0; r < lay->rowCount(); ++r)
        labels << qobject_cast<QLabel*>(lay->itemAt(r, QFormLayout::LabelRole)->widget())->text();
    EXPECT_EQ(labels, QStringList({"BuchungsNr", "Periode", "Jagd", "Haushaltsstelle", "Kategorie", "Betrag",
                                   "Empfänger", "Verwendungszweck 1", "Verwendungszweck 2", "Datum", "Hinweis"}));

    EXPECT_EQ(w.edBuchungsNr->text(), booking("BuchungsNr"));
    EXPECT_TRUE(w.edBuchungsNr->isReadOnly());
    // The budget-line lookup can be neither used nor changed through its link, because the next
    // test shows that the line is taken from the category when the booking is posted.
    EXPECT_FALSE(w.luHHST->isEnabled());
    EXPECT_FALSE(w.luHHST->link().canModify());
    // The lookups show the texts of their lists, not the keys.
    db::Statement hhst(dm().connection(), "SELECT Bezeichnung FROM Oberkat WHERE OberKategorieNr = ?");
    hhst.bindText(1, booking("OberKatergorieNr"));
    ASSERT_TRUE(hhst.step());
    EXPECT_EQ(w.luHHST->currentText(), hhst.text(0));
    db::Statement kat(dm().connection(), "SELECT Beschreibung FROM Kategori WHERE KategorieNr = ?");
    kat.bindText(1, booking("KategorieNr"));
    ASSERT_TRUE(kat.step());
    EXPECT_EQ(w.luKategorie->currentText(), kat.text(0));

    // Another booking in the grid: the window follows.
    dm().Buchung_tt->next();
    EXPECT_EQ(w.edBuchungsNr->text(), booking("BuchungsNr"));

    // Opened again: the same window.
    form->dxBarButton24Click();
    EXPECT_EQ(&w, findWindow<TBuchungForm>());
}

TEST_F(Booking, ChoosingACategoryPostsAtOnceAndFillsTheBudgetLine)
{
    TBuchungForm& w = openBooking();
    db::Table& b = *dm().Buchung_tt;
    const QString number = booking("BuchungsNr");
    // A category of another budget line than the booking's.
    int row = -1;
    QString key, line;
    // The loop stops at the first category whose budget line is not empty and differs from the
    // booking's, so that the posted line can be seen to change.
    for (int r = 0; r < w.luKategorie->rowCount() && row < 0; ++r) {
        db::Statement st(dm().connection(), "SELECT OberKategorieNr FROM Kategori WHERE KategorieNr = ?");
        st.bindText(1, w.luKategorie->keyAt(r).toString());
        ASSERT_TRUE(st.step());
        if (st.text(0) != booking("OberKatergorieNr") && !st.text(0).isEmpty()) {
            row = r;
            key = w.luKategorie->keyAt(r).toString();
            line = st.text(0);
        }
    }
    ASSERT_GE(row, 0);
    w.luKategorie->setCurrentIndex(row);
    // Setting the index alone does not emit activated, so the signal is emitted by hand to copy a
    // user's choice.
    emit w.luKategorie->activated(row);
    EXPECT_EQ(b.state(), db::DatasetState::Browse) << "posted at once";
    // The row is read straight from the connection to show that the post reached the stored data
    // and not only the buffer.
    db::Statement st(dm().connection(), "SELECT KategorieNr, OberKatergorieNr FROM Buchung WHERE BuchungsNr = ?");
    st.bindText(1, number);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), key);
    EXPECT_EQ(st.text(1), line) << "the budget line comes from the category when posted";
    EXPECT_EQ(booking("BuchungsNr"), number);
}

TEST_F(Booking, RefusedAmountOrDateTextChangesNothing)
{
    TBuchungForm& w = openBooking();
    struct Case {
        const char* name;
        QLineEdit* editor;
        const char* typed;
    };
    const Case cases[] = {
        {"letters as amount", w.edBetrag, "zwanzig"},
        {"two commas", w.edBetrag, "1,2,3"},
        {"amount too large", w.edBetrag, "99999999999999999999"},
        {"no date", w.edDatum, "gestern"},
        {"day 31 of February", w.edDatum, "31.02.2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        const QByteArray before = contentHash(dir->path());
        // Each case clears the editor, types the text and presses Return, which is the path a user
        // takes to commit a value.
        c.editor->setFocus(Qt::TabFocusReason);
        c.editor->selectAll();
        QTest::keyClick(c.editor, Qt::Key_Delete);
        QTest::keyClicks(c.editor, c.typed);
        QTest::keyClick(c.editor, Qt::Key_Return);
        const QStringList errors = dialogs.texts(Kind::Error);
        // Exactly one error message is expected, and it must not be a generic English "invalid"
        // text.
        ASSERT_EQ(errors.size(), 1);
        EXPECT_FALSE(errors.first().isEmpty());
        EXPECT_FALSE(errors.first().contains("invalid", Qt::CaseInsensitive)) << errors.first().toStdString();
        // Leaving the window posts what is in the booking: the old values.
        w.reject();
        EXPECT_EQ(dm().Buchung_tt->state(), db::DatasetState::Browse);
        EXPECT_EQ(contentHash(dir->path()), before);
        // The same window comes back, as the earlier test shows, so w and the editors in cases
        // stay valid.
        openBooking();
    }

    // A good amount and date go in.
    w.edBetrag->setFocus(Qt::TabFocusReason);
    w.edBetrag->selectAll();
    // The amount is typed with a decimal comma and is stored as -12.5; the two-digit year in
    // "3.3.26" is read as 2026.
    QTest::keyClicks(w.edBetrag, "-12,5");
    QTest::keyClick(w.edBetrag, Qt::Key_Return);
    w.edDatum->setFocus(Qt::TabFocusReason);
    w.edDatum->selectAll();
    QTest::keyClicks(w.edDatum, "3.3.26");
    QTest::keyClick(w.edDatum, Qt::Key_Return);
    w.LMDSpeedButton7->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(dm().Buchung_tt->fieldByName("Betrag").asMoney().toPlainString(), "-12.5");
    EXPECT_EQ(dm().Buchung_tt->fieldByName("Datum").asDate(), QDate(2026, 3, 3));
}

TEST_F(Booking, MasterDataCommandNeedsItsWindowAndRereadsTheCategories)
{
    TBuchungForm& w = openBooking();
    // Without a registered master-data opener the command is disabled, and calling its handler
    // directly leaves the start page empty.
    EXPECT_FALSE(w.dxBarButton6->isEnabled()) << "no master-data window yet";
    w.dxBarButton6Click();
    EXPECT_EQ(globals().MasterDataStartPage, "");

    int calls = 0;
    QString startPage;
    form->setOpener("StammForm", [&](const QString&) {
        ++calls;
        startPage = globals().MasterDataStartPage;
        // The stub inserts a category, so the lookup's new row count shows that the list is read
        // again after the master-data window returns.
        dm().connection().exec("INSERT INTO Kategori (KategorieNr, Beschreibung, EinAusgabe, OberKategorieNr) "
                               "VALUES ('9999', 'Neue Kategorie', 'Ausgabe', '')");
    });
    // Hiding and reopening makes the window check again for the opener registered just above,
    // which enables the command.
    w.hide();
    openBooking();
    EXPECT_TRUE(w.dxBarButton6->isEnabled());
    const int before = w.luKategorie->rowCount();
    w.dxBarButton6->trigger();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(startPage, "Kategorie");
    EXPECT_EQ(w.luKategorie->rowCount(), before + 1);
}

TEST_F(Booking, NewAndDeleteFromTheWindow)
{
    form->cxPageControl1->setCurrentIndex(THauptForm::PageBuchung);
    TBuchungForm& w = openBooking();
    const int count = dm().Buchung_tt->recordCount();
    // Both new commands, the speed button and the toolbar entry, add one booking each, and the
    // window follows the newest one.
    w.LMDSpeedButton4->click();
    EXPECT_EQ(dm().Buchung_tt->recordCount(), count + 1);
    const QString made = booking("BuchungsNr");
    EXPECT_EQ(w.edBuchungsNr->text(), made);
    w.dxBarButton1->trigger();
    EXPECT_EQ(dm().Buchung_tt->recordCount(), count + 2);

    // The answer No keeps the booking; the answer Yes lets the second delete command remove one,
    // and both delete commands ask the same question.
    dialogs.answerNo();
    w.LMDSpeedButton5->click();
    EXPECT_EQ(dm().Buchung_tt->recordCount(), count + 2);
    dialogs.answerYes();
    w.dxBarButton2->trigger();
    EXPECT_EQ(dm().Buchung_tt->recordCount(), count + 1);
    EXPECT_EQ(dialogs.texts(Kind::Question), QStringList({"Buchung wirklich löschen ?", "Buchung wirklich löschen ?"}));
    EXPECT_EQ(w.LMDSpeedButton4->toolTip(), "Neuanlage einer Buchung");
    EXPECT_EQ(w.LMDSpeedButton5->toolTip(), "Löschen einer Buchung");

    // The new-booking command of the main window shows it modal.
    whenModal<TBuchungForm>([&](TBuchungForm* m) {
        EXPECT_EQ(m, &w);
        EXPECT_EQ(m->edBuchungsNr->text(), booking("BuchungsNr"));
        m->LMDSpeedButton7->click();
    });
    form->LMDSpeedButton11Click();
    EXPECT_EQ(dm().Buchung_tt->recordCount(), count + 2);
    EXPECT_FALSE(w.isVisible());

    // Its placement is kept.
    QSettings ini(iniFilePath(), QSettings::IniFormat);
    EXPECT_TRUE(ini.childGroups().contains("BuchungForm"));
}

} // namespace
