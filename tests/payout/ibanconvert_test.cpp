// The owners' bank connections converted to IBAN and BIC: per-owner outcomes, the two
// questions, the owner table's filter, and a stop that leaves everything as it was.
#include "payout/ibanconvert.h"

#include "data/rowwriter.h"
#include "data/tables.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "payout/iban.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/windowregistry.h"
#include "ui/datagrid.h"
#include "ui/dialogs.h"
#include "ui/progress.h"

#include "payfixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

// Readable QStrings in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// gtest finds PrintTo for a QString by argument-dependent lookup, so the overload has to sit in
// Qt's namespace, which these two macros open and close.
QT_END_NAMESPACE

namespace {

// One row of Besitzer as the fixture writes it; account and bank code are written with setFloat,
// which lets a fraction (12.5), a value read in exponent form (1e16) or eleven digits reach the
// conversion.
struct Owner {
    const char* id;
    const char* name;
    std::optional<double> konto; // nullopt: empty column
    std::optional<double> blz;
    // IBAN and BIC are written for every owner, as empty text unless given.
    const char* iban = "";
    const char* bic = "";
};

// Account 532013000 at 37040044 is the standard example; 10020030 carries a BIC with
// blanks around it; 99999998 is no bank code of the directory.
const Owner kOwners[] = {
    {"1", "Adler", 532013000, 37040044},
    {"2", "Amsel", 12345, 10020030},
    {"3", "Bach", 532013000, 99999998},
    {"4", "Berg", 532013000, 37040044, "DE00ALT", ""},        // IBAN kept unless overwritten
    {"5", "Busch", std::nullopt, 37040044},                    // no account
    {"6", "Dorn", 532013000, std::nullopt},                    // no bank code
    {"7", "Eich", 1e16, 37040044},                             // reads in exponent form
    {"8", "Falk", 532013000, 3704004},                         // seven-digit bank code
    {"9", "Fink", 0, 37040044},                                // account 0
    {"10", "Graf", 12.5, 37040044, "DE11ALT", "OLDBICXX"},     // a fraction: bad, kept as is
    {"11", "Hahn", 12345678901.0, 37040044},                   // eleven-digit account
};

// Each test works on a temporary folder copied from the template, holding the owners of kOwners
// and two changed entries of the bank-code directory.
class IbanConversionTest : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }

    // The fixture folder as made, with a data module open on it.
    void fresh()
    {
        // Globals are reset first, so a value such as LastIban left by an earlier run cannot show
        // through.
        records::resetGlobals();
        // The data module is dropped before the folder is written again, so it opens only on the
        // finished rows.
        dm.reset();
        ASSERT_TRUE(dir.isValid());
        ASSERT_NO_FATAL_FAILURE(payfixture::copyTemplate(dir.path()));
        {
            // This connection lives only inside the block and so is closed before the data module
            // opens.
            db::Connection c;
            c.open(dir.path());
            data::RowWriter w(c, data::tableDef(QStringLiteral("Besitzer")));
            for (const Owner& o : kOwners) {
                w.setText("IDBesitzer", QString::fromLatin1(o.id));
                w.setText("Name", QString::fromLatin1(o.name));
                if (o.konto)
                    w.setFloat("Konto", *o.konto);
                if (o.blz)
                    w.setFloat("Blz", *o.blz);
                w.setText("IBAN", QString::fromLatin1(o.iban));
                w.setText("BIC", QString::fromLatin1(o.bic));
                w.insert();
            }
            // Deleting first leaves exactly one directory row for 10020030, whose BIC has blanks
            // on both sides; the conversion has to store it trimmed, as BLANKDEFFXXX.
            c.exec("DELETE FROM BLZ WHERE BLZ = '10020030'");
            c.exec("INSERT INTO BLZ (BLZ, NAME, KZHST, BIC) VALUES ('10020030', 'Testbank', '1', '  BLANKDEFFXXX  ')");
            // Without a directory row for 99999998 Bach's IBAN can still be built, but his BIC
            // becomes the text "kein Eintrag".
            c.exec("DELETE FROM BLZ WHERE BLZ = '99999998'");
        }
        dm = std::make_unique<records::DataModule>();
        dm->open(dir.path());
    }

    struct Bank {
        QString iban, bic;
    };
    // Reads what is stored for the owner through the data module's own connection, so the
    // conversion's writes are seen.
    Bank bank(const char* id)
    {
        db::Statement st(dm->connection(), "SELECT IBAN, BIC FROM Besitzer WHERE IDBesitzer = ?");
        st.bindText(1, QString::fromLatin1(id));
        EXPECT_TRUE(st.step());
        return {st.text(0), st.text(1)};
    }
    // Opens a connection of its own and trims the BIC; an unknown bank code gives an empty string.
    QString directoryBic(const char* blz)
    {
        db::Connection c;
        c.open(dir.path());
        db::Statement st(c, "SELECT BIC FROM BLZ WHERE BLZ = ?");
        st.bindText(1, QString::fromLatin1(blz));
        return st.step() ? st.text(0).trimmed() : QString();
    }
    // SHA-256 over every column of every owner in rowid order; a null is hashed as a marker and
    // each value is followed by a 0x1f separator, so a null differs from empty text and a value
    // moved between neighbouring columns changes the digest.
    QByteArray ownersHash()
    {
        QCryptographicHash h(QCryptographicHash::Sha256);
        db::Statement st(dm->connection(), "SELECT * FROM Besitzer ORDER BY rowid");
        while (st.step())
            for (int i = 0; i < st.columnCount(); ++i)
                h.addData((st.isNull(i) ? QStringLiteral("<null>") : st.text(i)).toUtf8() + '\x1f');
        return h.result();
    }

    QTemporaryDir dir;
    std::unique_ptr<records::DataModule> dm;
};

// Keeping converts owners 1 to 3, skips 4, 5, 6 and 10 and counts 7, 8, 9 and 11 as bad (3, 4, 4);
// overwriting converts Berg too and makes Graf bad (4, 2, 5); either way the three counts add up
// to the 11 owners.
TEST_F(IbanConversionTest, EachOwnerGetsWhatHisBankConnectionGives)
{
    // The expected BIC of 37040044 is read from the delivered directory rather than written as a
    // literal.
    const QString commerz = directoryBic("37040044");
    ASSERT_FALSE(commerz.isEmpty()) << "the delivered directory knows the bank code 37040044";
    struct Case {
        const char* id;
        QString kept;      // expected IBAN with existing values kept
        QString keptBic;
        QString over;      // expected IBAN when overwritten
        QString overBic;
    };
    // The text stored as BIC when the bank code has no directory entry.
    const QString noBic = QStringLiteral("kein Eintrag");
    // Owner 3's IBAN is whatever CreateIBAN builds, since only the BIC lookup fails for a bank
    // code outside the directory.
    const Case cases[] = {
        {"1", "DE89370400440532013000", commerz, "DE89370400440532013000", commerz},
        {"2", "DE85100200300000012345", "BLANKDEFFXXX", "DE85100200300000012345", "BLANKDEFFXXX"},
        {"3", payout::CreateIBAN("532013000", "99999998"), noBic, payout::CreateIBAN("532013000", "99999998"), noBic},
        {"4", "DE00ALT", "", "DE89370400440532013000", commerz},
        {"5", "", "", "", ""},
        {"6", "", "", "", ""},
        {"7", "", "", "", ""},
        {"8", "", "", "", ""},
        {"9", "", "", "", ""},
        {"10", "DE11ALT", "OLDBICXX", "DE11ALT", "OLDBICXX"},
        {"11", "", "", "", ""},
    };
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "keep");
        // Without a fresh folder the overwrite pass would start from the results of the keep pass.
        fresh(); // a fresh folder for each answer
        db::DataSource* grid = dm->BESITZER_DS;
        bool sawDetached = false;
        // The grid's data source has to be detached during the conversion, seen as
        // attachedChanged(false), and attached again afterwards.
        QObject::connect(grid, &db::DataSource::attachedChanged, [&](bool on) { sawDetached |= !on; });
        const payout::IbanConversionResult r = payout::IbanConversion(*dm).convert(overwrite, ui::noProgress());
        EXPECT_TRUE(sawDetached);
        EXPECT_TRUE(grid->isAttached());
        EXPECT_EQ(r.owners, 11);
        EXPECT_EQ(r.converted, overwrite ? 4 : 3);
        // Graf's fraction counts as bad only when his IBAN is to be rebuilt.
        EXPECT_EQ(r.skipped, overwrite ? 2 : 4);
        EXPECT_EQ(r.bad, overwrite ? 5 : 4);
        EXPECT_EQ(r.badOwners, overwrite ? QStringList({"7", "8", "9", "10", "11"}) : QStringList({"7", "8", "9", "11"}));
        // Bach is the only owner whose bank code has no directory entry.
        EXPECT_EQ(r.noBic, 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            const Bank b = bank(c.id);
            EXPECT_EQ(b.iban, overwrite ? c.over : c.kept);
            EXPECT_EQ(b.bic, overwrite ? c.overBic : c.keptBic);
        }
        EXPECT_EQ(records::globals().LastIban, QString()) << "the last owner's account gives no IBAN";
    }
}

// The first question decides whether anything runs; "No" ends with started false and nothing
// written, while "Yes" leads to the overwrite question, whose answer picks keep or overwrite, then
// to the completion message and, when owners fail, to a warning.
TEST_F(IbanConversionTest, QuestionsDecideWhetherAndWhatIsWritten)
{
    struct Case {
        const char* name;
        std::vector<bool> answers;
        bool changes;
        QString ownerFourIban;
    };
    const Case cases[] = {
        {"No to the first question", {false}, false, "DE00ALT"},
        {"Yes, keep existing", {true, false}, true, "DE00ALT"},
        {"Yes, overwrite", {true, true}, true, "DE89370400440532013000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const QByteArray before = ownersHash();
        // ScriptedDialogs hands out the queued answers in order and records the text and kind of
        // each dialog shown.
        ui::ScriptedDialogs dialogs;
        for (bool a : c.answers)
            dialogs.answer(a);
        const payout::IbanConversionResult r = payout::IbanConversion(*dm).run(ui::noProgress());
        EXPECT_EQ(r.started, c.changes);
        EXPECT_EQ(bank("4").iban, c.ownerFourIban);
        // The digest shows that a "No" leaves every owner row as it was, not just owner 4.
        EXPECT_EQ(ownersHash() != before, c.changes);
        QStringList want{QString::fromUtf8(payout::kIbanQuestion)};
        // Only after a "Yes" are the overwrite question and the completion message shown.
        if (c.answers.size() > 1) {
            want << QString::fromUtf8(payout::kIbanOverwriteQuestion);
            want << QStringLiteral("Die Bankverbindung ( Konto-Nr und BLZ ) sind in das SEPA Format ( IBAN und BIC ) "
                                   "überführt worden");
        }
        const QStringList shown = dialogs.texts();
        // A run that writes shows one more dialog, the warning about owners without a valid IBAN,
        // which has to come last.
        ASSERT_EQ(shown.size(), want.size() + (c.changes ? 1 : 0));
        EXPECT_EQ(shown.mid(0, want.size()), want);
        if (c.changes) {
            EXPECT_EQ(dialogs.shown.back().kind, ui::ScriptedDialogs::Kind::Warning);
            const bool over = c.answers.back();
            // The count is 5 when overwriting, since Graf's fraction then counts as bad, and 4
            // when keeping.
            EXPECT_TRUE(shown.back().startsWith(over ? "Bei 5 Eigentümer(n) ergeben Konto-Nr. und Bankleitzahl keine gültige"
                                                     : "Bei 4 Eigentümer(n) ergeben"))
                << shown.back().toStdString();
            // The warning ends with the owner ids, joined by ", " after a blank line.
            EXPECT_TRUE(shown.back().endsWith(over ? ":\n\n7, 8, 9, 10, 11" : ":\n\n7, 8, 9, 11")) << shown.back().toStdString();
        }
    }
}

// With the owner table filtered to names starting with A, only Adler and Amsel are converted; Berg
// keeps his old IBAN and Bach stays empty, although both would convert without the filter, and the
// filter is still on afterwards.
TEST_F(IbanConversionTest, OnlyTheOwnersTheTableShowsAreConverted)
{
    db::Table& owners = *dm->BESITZER_TT;
    owners.setFilter(QStringLiteral("Name='A*'"));
    owners.setFiltered(true);
    const payout::IbanConversionResult r = payout::IbanConversion(*dm).convert(true, ui::noProgress());
    EXPECT_EQ(r.owners, 2);
    EXPECT_EQ(r.converted, 2);
    EXPECT_EQ(bank("1").iban, "DE89370400440532013000");
    EXPECT_EQ(bank("2").iban, "DE85100200300000012345");
    EXPECT_EQ(bank("4").iban, "DE00ALT") << "Berg is not under the letter A";
    EXPECT_EQ(bank("3").iban, "");
    EXPECT_TRUE(owners.filtered());
    EXPECT_EQ(owners.recordCount(), 2);
}

// The owner cursor is moved to the third row before a run that is stopped partway; the digest has
// to match, so the writes already done do not remain, and the grid, edit state, cursor and
// progress have to be restored.
TEST_F(IbanConversionTest, AStopChangesNothingAndGivesTheGridItsTableBack)
{
    db::Table& owners = *dm->BESITZER_TT;
    owners.first();
    owners.next();
    owners.next();
    const QString standing = owners.fieldByName("IDBesitzer").asString();
    const QByteArray before = ownersHash();
    ui::TestProgress stop(6); // after five owners, two of them written
    EXPECT_THROW(payout::IbanConversion(*dm).convert(true, stop), ui::Cancelled);
    EXPECT_EQ(ownersHash(), before);
    EXPECT_TRUE(dm->BESITZER_DS->isAttached());
    EXPECT_FALSE(owners.isEditing());
    EXPECT_EQ(owners.fieldByName("IDBesitzer").asString(), standing);
    EXPECT_EQ(stop.finishes, 1);

    // The table works on: a second run converts.
    const payout::IbanConversionResult r = payout::IbanConversion(*dm).convert(true, ui::noProgress());
    EXPECT_EQ(r.converted, 4);
    EXPECT_EQ(owners.fieldByName("IDBesitzer").asString(), standing);
}

// dm is reset so that the main window opens its own data module on the folder; the menu entry is
// found by object name and is enabled only after registerIbanOpener and updateCommandStates.
TEST_F(IbanConversionTest, TheOwnersMenuEntryRunsItOnTheMainWindowsOwners)
{
    dm.reset();
    ui::ScriptedDialogs dialogs;
    auto form = std::make_unique<records::THauptForm>(dir.path());
    auto* entry = form->findChild<QAction*>(QStringLiteral("dxBarButton42Click"));
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isEnabled()) << "disabled until the command is registered";
    payout::registerIbanOpener(*form);
    form->updateCommandStates();
    EXPECT_TRUE(entry->isEnabled());

    // Yes, then No: the conversion runs and keeps existing IBANs, so owner 1 gets the built IBAN
    // and the directory BIC.
    dialogs.answerYes();
    dialogs.answerNo();
    entry->trigger();
    EXPECT_EQ(dialogs.texts(ui::ScriptedDialogs::Kind::Question).size(), 2);
    db::Table& owners = *form->dm().BESITZER_TT;
    EXPECT_TRUE(form->dm().BESITZER_DS->isAttached());
    ASSERT_TRUE(owners.locate(QStringLiteral("IDBesitzer"), QStringLiteral("1")));
    EXPECT_EQ(owners.fieldByName(QStringLiteral("IBAN")).asString(), "DE89370400440532013000");
    EXPECT_EQ(owners.fieldByName(QStringLiteral("BIC")).asString(), directoryBic("37040044"));
    // The form is destroyed first, then the window registry is cleared, so the next test starts
    // without this window in it.
    form.reset();
    records::WindowRegistry::clear();
}

} // namespace
