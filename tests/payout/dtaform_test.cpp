// The payout wizard window: one reset per opening, only the current page usable, captions
// and bindings of the account fields by file type, grid columns by file type, and the
// fixed text of the SEPA hint.
#include "payout/dtaform.h"
#include "payout/hinweis.h"

#include "payfixture.h"

#include "db/datasource.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/datagrid.h"
#include "ui/dbeditors.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace payfixture;

namespace {

// Each test gets its own copy of the template in a temporary folder, with the globals reset and
// ProgramFolder pointed at it, so no test sees rows written by another.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        copyTemplate(tmp_.path());
        records::resetGlobals();
        records::globals().ProgramFolder = tmp_.path() + u'/';
        // All three lease hooks do nothing while the fixture's module is open; TearDown puts the
        // lease computation back through payout::installLeaseComputation so later tests get it
        // again.
        records::DataModule::setLeaseHooks({[](records::DataModule&) {}, [](records::DataModule&) {},
                                            [](records::DataModule&) {}});
        // Rows go in through a separate connection before the data module opens, so the module and
        // the form see them from the start.
        db::Connection c;
        c.open(tmp_.path());
        // The rows are split between the keys 101 and 102 in every list, so choosing one entry in
        // the first tree view later leaves one row on each side, as the first test checks.
        addRows(c, {{"101", "Nordfeld"}, {"102", "Südheide"}}, {{"1", "Huber"}, {"2", "Kern"}},
                {{"F1", "101", "30"}, {"F2", "102", "40"}}, {{"1", "F1", "101"}, {"2", "F2", "102"}});
        // Every Stamm row gets the same booking text and an empty SEPADatei value, so each test
        // starts from the same settings whatever the template holds.
        c.exec(QStringLiteral("UPDATE \"Stamm\" SET \"Buchungstext\" = 'Jagdpacht', \"SEPADatei\" = ''"));
        dm_ = std::make_unique<records::DataModule>();
        dm_->open(tmp_.path());
        // The form takes the module by reference, which is why TearDown destroys form_ before dm_.
        form_ = std::make_unique<payout::TDTAForm>(*dm_);
    }

    void TearDown() override
    {
        form_.reset();
        dm_.reset();
        payout::installLeaseComputation();
    }

    // Pending events run before the grid refreshes, so the count includes work the form queued
    // rather than a stale view.
    static int rows(ui::DataGrid* g)
    {
        QCoreApplication::processEvents();
        g->refresh();
        return g->rowCount();
    }

    // Captions of the enabled pages in tab order; a one-element result shows that only the current
    // wizard page can be used.
    QStringList enabledTabs() const
    {
        QStringList out;
        for (int i = 0; i < form_->cxPageControl1->count(); ++i)
            if (form_->cxPageControl1->isTabEnabled(i))
                out << form_->cxPageControl1->tabText(i);
        return out;
    }

    QTemporaryDir tmp_;
    std::unique_ptr<records::DataModule> dm_;
    std::unique_ptr<payout::TDTAForm> form_;
};

TEST_F(FormTest, ResetOncePerOpeningAndOnlyTheCurrentPage)
{
    // Captures the message boxes the form raises, so the test can read their texts instead of
    // blocking on them.
    ui::ScriptedDialogs d;
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("Hegemark - Auszahlung der Jagdpacht"));
    EXPECT_TRUE(form_->isModal());
    form_->show();
    EXPECT_EQ(enabledTabs(), QStringList{QStringLiteral("1. Auswahl Jagdgenossenschaft / Jagdbezirk")});
    EXPECT_EQ(form_->Label1->text(), QStringLiteral("Schritt 1: Auswahl einer/mehrere Jagdgenossenschaften"));
    EXPECT_EQ(rows(form_->fcDBTreeView1), 2);

    // Moves the chosen entry from the first tree view into the second: the left side goes from 2
    // rows to 1, the right from 0 to 1.
    form_->cxButton3Click();
    EXPECT_EQ(rows(form_->fcDBTreeView1), 1);
    EXPECT_EQ(rows(form_->fcDBTreeView2), 1);
    // Shown again without closing (a message box took the focus): no reset.
    form_->hide();
    // Showing after a hide is not a new opening, so the choice made above must survive it.
    form_->show();
    EXPECT_EQ(rows(form_->fcDBTreeView2), 1);

    // Advances to page 2, which becomes the only enabled page.
    form_->LMDSpeedButton5Click();
    EXPECT_EQ(enabledTabs(), QStringList{QStringLiteral("2. Auftraggeberdaten")});
    EXPECT_EQ(form_->Label1->text(), QStringLiteral("Schritt 2: Auftraggeberdaten und DTA Optionen bearbeiten"));
    // Closed and opened again: page 1, nothing chosen.
    form_->LMDSpeedButton7Click();
    form_->show();
    EXPECT_EQ(enabledTabs(), QStringList{QStringLiteral("1. Auswahl Jagdgenossenschaft / Jagdbezirk")});
    EXPECT_EQ(rows(form_->fcDBTreeView2), 0);
    EXPECT_EQ(rows(form_->fcDBTreeView1), 2);
    // With nothing chosen, advancing is refused with exactly one info message.
    form_->LMDSpeedButton5Click();
    EXPECT_EQ(d.texts(ui::ScriptedDialogs::Kind::Info), QStringList{QStringLiteral("Bitte treffen Sie eine Auswahl !")});
    form_->close();
}

TEST_F(FormTest, AccountFieldsAndColumnsFollowTheType)
{
    ui::ScriptedDialogs d;
    form_->show();
    form_->cxButton3Click();
    // One row per file type: captions and bound fields on page 2, then the group title and button
    // text on the creation page. SEPA comes twice, so switching back from DTA is checked as well.
    struct Case {
        const char* type;
        const char* account;
        const char* accountField;
        const char* bank;
        const char* bankField;
        const char* group;
        const char* button;
    };
    const Case cases[] = {
        {"SEPA Datei", "IBAN", "IBAN", "BIC", "BIC", "SEPA Einstellung", "SEPA Datei erstellen"},
        {"DTA Datei", "Konto-Nr", "Konto", "Bankleitzahl", "Blz", "  DTA - Erstellung ", "DTA - Datei erstellen"},
        {"SEPA Datei", "IBAN", "IBAN", "BIC", "BIC", "SEPA Einstellung", "SEPA Datei erstellen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        form_->cxDBComboBox1->setCurrentText(QString::fromLatin1(c.type));
        // The activation handler is called directly, as a user's pick would call it; the next line
        // checks that the choice was posted rather than leaving STAMM_TT in an edit state.
        form_->cxDBComboBox1->activated(form_->cxDBComboBox1->currentIndex());
        EXPECT_EQ(form_->wizard().STAMM_TT->state(), db::DatasetState::Browse); // posted at once
        form_->LMDSpeedButton5Click();
        EXPECT_EQ(form_->lbKonto->text(), QString::fromLatin1(c.account));
        EXPECT_EQ(form_->cxDBTextEdit1->link().fieldName(), QString::fromLatin1(c.accountField));
        EXPECT_EQ(form_->lbBlz->text(), QString::fromLatin1(c.bank));
        EXPECT_EQ(form_->cxDBTextEdit2->link().fieldName(), QString::fromLatin1(c.bankField));
        // On to the payments page, whose grids show IBAN for SEPA, and Zweck1 and Hinweis for DTA.
        form_->LMDSpeedButton9Click();
        const bool sepa = QString::fromLatin1(c.type).startsWith(QLatin1String("SEPA"));
        EXPECT_EQ(form_->GridZahlung->visibleColumns().contains(QStringLiteral("IBAN")), sepa);
        EXPECT_EQ(form_->GridZahlung->visibleColumns().contains(QStringLiteral("Zweck1")), !sepa);
        EXPECT_EQ(form_->GridFehler->visibleColumns().contains(QStringLiteral("Hinweis")), !sepa);
        EXPECT_EQ(rows(form_->GridZahlung), 1);
        // On to the creation page, the last step; its bank field binding must match the one on
        // page 2.
        form_->LMDSpeedButton1Click();
        EXPECT_EQ(enabledTabs(), QStringList{QStringLiteral("Zahlungsdatei erstellen")});
        EXPECT_EQ(form_->gbErstellung->title(), QString::fromLatin1(c.group));
        EXPECT_EQ(form_->cxButton12->text(), QString::fromLatin1(c.button));
        EXPECT_EQ(form_->cxDBTextEdit8->link().fieldName(), QString::fromLatin1(c.bankField));
        // Three steps back leave page 1 current, so the next case's LMDSpeedButton5Click starts
        // from the same place.
        form_->LMDSpeedButton11Click();
        form_->LMDSpeedButton8Click();
        form_->LMDSpeedButton10Click();
    }
    EXPECT_FALSE(form_->CheckDatei->isChecked());
    EXPECT_TRUE(form_->CheckBegleit->isChecked());
    form_->close();
}

TEST_F(FormTest, PayeesInGermanOrder)
{
    // Four more payees under key 101, added after the module is open; together with the fixture's
    // payee they give five rows under the chosen entry.
    addRows(dm_->connection(), {}, {{"3", "Busch"}, {"4", "Böhm"}, {"5", "de Vries"}, {"6", "Zander"}},
            {{"F3", "101", "10"}, {"F4", "101", "10"}, {"F5", "101", "10"}, {"F6", "101", "10"}},
            {{"3", "F3", "101"}, {"4", "F4", "101"}, {"5", "F5", "101"}, {"6", "F6", "101"}});
    ui::ScriptedDialogs d;
    form_->show();
    form_->cxButton3Click();
    form_->LMDSpeedButton5Click();
    form_->LMDSpeedButton9Click();
    ASSERT_EQ(rows(form_->GridZahlung), 5);
    QStringList names;
    for (int r = 0; r < form_->GridZahlung->rowCount(); ++r)
        names << form_->GridZahlung->cellText(r, QStringLiteral("Empfaenger")).section(u',', 0, 0);
    // German order: ö sorts as o, so "Böhm" precedes "Busch", and a name with a lowercase first
    // letter sorts under its capital, here between B and H.
    EXPECT_EQ(names, (QStringList{"Böhm", "Busch", "de Vries", "Huber", "Zander"}));
    form_->close();
}

TEST(HintForm, FixedText)
{
    // The hint window needs no data module; its whole text is built in.
    payout::THinweisForm f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Hinweis zur SEPA Zahlung"));
    EXPECT_TRUE(f.isModal());
    const QStringList lines = f.text->toPlainText().split(u'\n');
    // Indexes are zero-based here, while the loops below name lines one-based and subtract one.
    ASSERT_EQ(lines.size(), 28);
    EXPECT_EQ(lines[2], QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789\":?,- +.()/<>="));
    EXPECT_EQ(lines[7], QString(151, u'-'));
    for (int n : {11, 20, 22, 24, 26})
        EXPECT_TRUE(lines[n - 1].endsWith(u' ')) << n;
    for (int n : {1, 2, 4, 7, 10, 12, 19, 21, 23, 27})
        EXPECT_TRUE(lines[n - 1].isEmpty() == (n != 1)) << n;
    // lines[27] is the last of the 28 lines.
    EXPECT_TRUE(lines[27].startsWith(QStringLiteral("Online können IBAN / BIC z.B. unter https://")));
    EXPECT_TRUE(lines[27].endsWith(QStringLiteral(" berechnet werden !")));
    EXPECT_TRUE(f.text->isReadOnly());
}

} // namespace
