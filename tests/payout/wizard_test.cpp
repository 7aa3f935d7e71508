// The payout wizard's steps without its window: opening and choice, guards and captions by
// file type, the payments and their totals, the DTAUS and SEPA runs with their prints,
// refusals that change nothing, and the credit booking.
#include "payout/dtawizard.h"

#include "payfixture.h"

#include "db/datasource.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "report/report.h"
#include "ui/dialogs.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

using namespace payfixture;
using payout::DtaWizard;
using Kind = ui::ScriptedDialogs::Kind;

namespace {

// Each test gets a fresh temporary folder holding the template database, the report templates and
// its own rows. The wizard runs over a data module opened on that folder, with a fixed clock and a
// counted hint. The lease hooks are replaced, so "computing the lease" only counts runs. The
// payments therefore come from the PachtZahlung values stored in the rows.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmp_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(tmp_->isValid());
        copyTemplate(tmp_->path());
        // The templates lie beside the data, as in the program folder.
        QDirIterator it(QStringLiteral(HM_SOURCE_DIR "/program"), {QStringLiteral("*.rtm")});
        while (it.hasNext()) {
            const QString f = it.next();
            QFile::copy(f, tmp_->filePath(QFileInfo(f).fileName()));
        }
        // Globals are reset before the program folder is set, so nothing carries over from an
        // earlier test. The trailing slash is kept because the folder is used as a prefix.
        records::resetGlobals();
        records::globals().ProgramFolder = tmp_->path() + u'/';
        // Only the first hook does anything: it counts lease runs. TearDown puts the real
        // computation back.
        records::DataModule::setLeaseHooks({[this](records::DataModule&) { ++leaseRuns_; },
                                            [](records::DataModule&) {}, [](records::DataModule&) {}});
        db::Connection c;
        c.open(tmp_->path());
        // Three cooperatives: 103 has an orderer name and no bank. Five owners: the last value is
        // the old credit, 20 for owner 1 and 5 for owner 2, and owner 5 has no bank data. Parcels
        // carry the lease payments: owner 1 has 30, owner 2 35, owner 3 120.50 in 101 and 99 in
        // 103, owner 4 60 and owner 5 10.
        addRows(c,
                {{"101", "Nordfeld", "", 37040044, "532013000"}, {"102", "Südheide", "", 50010517, "1234567890"},
                 {"103", "Ostmark", "Pachtkasse Ost"}},
                {{"1", "Müller", "Jürgen", 37040044, 1111, "DE89370400440532013000", "COBADEFFXXX", "20"},
                 {"2", "Ärger", "Anna", 50010517, 2222, "DE70500105171234567890", "INGDDEFFXXX", "5"},
                 {"3", "Zander", "", 37040044, 3333, "DE89370400440532013000", "COBADEFFXXX"},
                 {"4", "O'Brien", "Éva", 50010517, 4444, "DE70500105171234567890", "INGDDEFFXXX"},
                 {"5", "Ohnebank"}},
                {{"F1", "101", "30"}, {"F2", "102", "35"}, {"F3", "101", "120.50"}, {"F4", "102", "60"},
                 {"F5", "101", "10"}, {"F6", "103", "99"}},
                {{"1", "F1", "101"}, {"2", "F2", "102"}, {"3", "F3", "101"}, {"4", "F4", "102"},
                 {"5", "F5", "101"}, {"3", "F6", "103"}});
        // Owner 5 has no BIC: a failed payment.
        c.exec(QStringLiteral("UPDATE \"Besitzer\" SET \"BIC\" = '' WHERE \"IDBesitzer\" = '5'"));
        c.exec(QStringLiteral("UPDATE \"Stamm\" SET \"Buchungstext\" = 'Jagdpacht', \"IBAN\" = "
                              "'DE02120300000000202051', \"BIC\" = 'BYLADEM1001', \"Mindesbetrag\" = 0, "
                              "\"SEPADatei\" = 'DTA Datei'"));
        // Only the bank code of cooperative 101 gets a bank name. Runs where cooperative 102 names
        // the payer end with an empty bank name.
        c.exec(QStringLiteral("DELETE FROM \"Bank\"; INSERT INTO \"Bank\" (\"BLZ\", \"Bank\") VALUES "
                              "(37040044, 'Commerzbank Köln')"));
        // The data module is opened only after the rows are written, so it sees them.
        dm_ = std::make_unique<records::DataModule>();
        dm_->open(tmp_->path());
        w_ = std::make_unique<DtaWizard>(*dm_);
        w_->now = [] { return QDateTime(QDate(2026, 12, 17), QTime(9, 5, 30)); };
        w_->showHint = [this] { ++hints_; };
    }

    void TearDown() override
    {
        // The wizard is released before the data module it was built on.
        w_.reset();
        dm_.reset();
        payout::installLeaseComputation();
    }

    db::Connection& conn() { return dm_->connection(); }
    db::Field& stamm(const char* f) { return (*w_->STAMM_TT)[QString::fromLatin1(f)]; }

    // The table is opened if needed and the value is posted at once, so later wizard steps read it
    // from the stored settings.
    void setStamm(const char* field, const QVariant& v)
    {
        if (!w_->STAMM_TT->isActive())
            w_->STAMM_TT->open();
        w_->STAMM_TT->edit();
        stamm(field).setValue(v);
        w_->STAMM_TT->post();
    }

    // Opening, the cooperatives chosen, pages 2, 3 and 4.
    void toPageFour(const QStringList& coops = {QStringLiteral("102"), QStringLiteral("101")})
    {
        // Opening resets the selection. Cooperatives are chosen in the order given, and the last
        // one chosen names the payer. next3 returns nothing, so reaching page 4 is asserted
        // instead.
        w_->FormActivate();
        for (const QString& c : coops)
            ASSERT_TRUE(w_->chooseKey(c));
        ASSERT_TRUE(w_->next1());
        ASSERT_TRUE(w_->next2());
        w_->next3();
        ASSERT_EQ(w_->page(), 4);
    }

    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<records::DataModule> dm_;
    std::unique_ptr<DtaWizard> w_;
    // Counts how often the first lease hook ran, which is once per opening in which the payments
    // are computed.
    int leaseRuns_ = 0;
    int hints_ = 0;
    // Counts the report previews shown during a test. A print that is neither turned off nor sent
    // to PDF ends up in the preview.
    report::CountedPreviews preview_;
};

TEST_F(WizardTest, OpeningResetsTheSharedSelectionAndGuardsStepOne)
{
    // A stale mark and a stale selection row that FormActivate must clear.
    conn().exec(QStringLiteral("UPDATE \"Jagd\" SET \"DTA\" = 'J' WHERE \"IDJagd\" = '101'; "
                               "INSERT INTO \"DTAJagd\" (\"IDJagd\", \"Name\") VALUES ('101', 'Nordfeld')"));
    ui::ScriptedDialogs d;
    w_->FormActivate();
    // Opening sets the recalculation flag to "J". Computing the payments later sets it to "N".
    EXPECT_EQ(w_->LeaseRecalcPending, QStringLiteral("J"));
    EXPECT_EQ(w_->page(), 1);
    EXPECT_EQ(w_->heading(), QStringLiteral("Schritt 1: Auswahl einer/mehrere Jagdgenossenschaften"));
    EXPECT_TRUE(w_->DTAJagd_tt->isEmpty());
    EXPECT_EQ(w_->Jagd_tt->recordCount(), 3);

    EXPECT_FALSE(w_->next1());
    EXPECT_EQ(d.texts(Kind::Info), QStringList{QStringLiteral("Bitte treffen Sie eine Auswahl !")});
    EXPECT_EQ(w_->page(), 1);

    // Two cooperatives without an orderer name: the last one chosen names the payer.
    ASSERT_TRUE(w_->chooseKey(QStringLiteral("101")));
    ASSERT_TRUE(w_->chooseKey(QStringLiteral("102")));
    // A chosen key leaves the left list, so choosing it again fails. The counts then move from 3
    // and 0 to 1 and 2.
    EXPECT_FALSE(w_->chooseKey(QStringLiteral("101"))); // chosen already: not in the left list
    EXPECT_EQ(w_->Jagd_tt->recordCount(), 1);
    EXPECT_EQ(w_->DTAJagd_tt->recordCount(), 2);
    EXPECT_EQ(stamm("Name").asString(), QStringLiteral("Südheide"));
    EXPECT_EQ(stamm("Blz").asString(), QStringLiteral("50010517"));
    EXPECT_EQ(stamm("Konto").asString(), QStringLiteral("1234567890"));
    // The orderer name wins over the cooperative's name.
    ASSERT_TRUE(w_->chooseKey(QStringLiteral("103")));
    EXPECT_EQ(stamm("Name").asString(), QStringLiteral("Pachtkasse Ost"));
    EXPECT_FALSE(w_->chooseCurrent()); // every cooperative chosen

    w_->resetSelection();
    EXPECT_TRUE(w_->DTAJagd_tt->isEmpty());
    EXPECT_EQ(w_->Jagd_tt->recordCount(), 3);
}

TEST_F(WizardTest, CaptionsAndHeadingsFollowTheFileType)
{
    ui::ScriptedDialogs d;
    struct Case {
        const char* name;
        const char* value;
        bool sepa;
    };
    // Only the exact text "SEPA Datei" selects SEPA. Empty, lower case or anything else means DTA.
    // The final case checks that switching back works.
    const Case cases[] = {{"empty", "", false}, {"DTA", "DTA Datei", false}, {"SEPA", "SEPA Datei", true},
                          {"other", "sepa datei", false}, {"DTA again", "DTA Datei", false}};
    w_->FormActivate();
    ASSERT_TRUE(w_->chooseKey(QStringLiteral("101")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setStamm("SEPADatei", QString::fromLatin1(c.value));
        ASSERT_TRUE(w_->next1());
        EXPECT_EQ(w_->isSepa(), c.sepa);
        EXPECT_EQ(w_->heading(), c.sepa ? QStringLiteral("Schritt 2: Auftraggeberdaten und SEPA Optionen bearbeiten")
                                        : QStringLiteral("Schritt 2: Auftraggeberdaten und DTA Optionen bearbeiten"));
        const payout::TypeCaptions t = w_->captions();
        EXPECT_EQ(t.accountLabel, c.sepa ? QStringLiteral("IBAN") : QStringLiteral("Konto-Nr"));
        EXPECT_EQ(t.accountField, c.sepa ? QStringLiteral("IBAN") : QStringLiteral("Konto"));
        EXPECT_EQ(t.bankField, c.sepa ? QStringLiteral("BIC") : QStringLiteral("Blz"));
        EXPECT_EQ(t.createButton, c.sepa ? QStringLiteral("SEPA Datei erstellen") : QStringLiteral("DTA - Datei erstellen"));
        // Going back to page 1 lets the next next1 read the changed setting.
        w_->back2();
        EXPECT_EQ(w_->page(), 1);
    }
}

TEST_F(WizardTest, PaymentsOnceThenFromTheStoredLease)
{
    ui::ScriptedDialogs d;
    // The sum 245.50 is 30 + 35 + 120.50 + 60. Owner 3's 99 lies in cooperative 103, which is not
    // chosen. Owner 5 is counted as failed, not paid.
    toPageFour();
    EXPECT_EQ(leaseRuns_, 1);
    EXPECT_EQ(w_->LeaseRecalcPending, QStringLiteral("N"));
    EXPECT_EQ(d.texts(Kind::Warning),
              QStringList{QStringLiteral("1 fehlerhafte Datensätze werden nicht Ausgeführt !")});
    // 30 + 35 + 120.50 + 60; owner 5 failed.
    EXPECT_EQ(stamm("DTABetrag").asMoney(), M("245.50"));
    EXPECT_EQ(stamm("DTAAnzahl").asInteger(), 4);
    EXPECT_EQ(stamm("Bank").asString(), QStringLiteral("Commerzbank Köln"));
    EXPECT_EQ(w_->Zahlung_tt->recordCount(), 4);
    EXPECT_EQ(w_->ZahlFehler_tt->recordCount(), 1);

    // Back to page 2 and forward: payments again, no second lease run.
    w_->back4();
    EXPECT_EQ(w_->heading(), QStringLiteral("Schritt 3: Datensätze prüfen"));
    w_->back3();
    EXPECT_FALSE(w_->Zahlung_tt->filtered());
    ASSERT_TRUE(w_->next2());
    EXPECT_EQ(w_->heading(), QStringLiteral("Schritt 3: Zaqhlungsdatensätze prüfen"));
    EXPECT_EQ(leaseRuns_, 1);
    EXPECT_EQ(w_->lastComputation().payments, 4);

    // A new opening runs it again; payer's bank unknown: no name.
    w_->FormClose();
    w_->FormActivate();
    ASSERT_TRUE(w_->chooseKey(QStringLiteral("102")));
    ASSERT_TRUE(w_->next1());
    ASSERT_TRUE(w_->next2());
    w_->next3();
    EXPECT_EQ(leaseRuns_, 2);
    EXPECT_EQ(stamm("Bank").asString(), QString());
    EXPECT_EQ(stamm("DTAAnzahl").asInteger(), 2);
}

TEST_F(WizardTest, RefusedMinimumAndFailedComputationStayOnPageTwo)
{
    ui::ScriptedDialogs d;
    w_->FormActivate();
    ASSERT_TRUE(w_->chooseKey(QStringLiteral("101")));
    ASSERT_TRUE(w_->next1());
    ASSERT_TRUE(w_->next2());
    w_->back3();
    const QByteArray before = contentHash(conn());

    // Typed: refused by the field, the old value stays.
    w_->STAMM_TT->edit();
    EXPECT_THROW(stamm("Mindesbetrag").setAsFloat(-5), db::Error);
    w_->STAMM_TT->cancel();
    EXPECT_EQ(stamm("Mindesbetrag").asFloat(), 0.0);
    // Stored before: refused by the step.
    conn().exec(QStringLiteral("UPDATE \"Stamm\" SET \"Mindesbetrag\" = -5"));
    w_->STAMM_TT->refresh();
    const QByteArray withMinimum = contentHash(conn());
    EXPECT_FALSE(w_->next2());
    EXPECT_EQ(d.last(), QStringLiteral("Der Mindestbetrag darf nicht negativ sein."));
    EXPECT_EQ(w_->page(), 2);
    EXPECT_EQ(contentHash(conn()), withMinimum);

    setStamm("Mindesbetrag", 0.0);
    // A value that cannot be read makes next2 throw. The wizard stays on page 2 with its dataset
    // still attached, and the database is unchanged.
    conn().exec(QStringLiteral("UPDATE \"Flur\" SET \"PachtZahlung\" = 'kaputt' WHERE \"IDFlur\" = 'F5'"));
    const QByteArray broken = contentHash(conn());
    EXPECT_THROW(w_->next2(), db::Error);
    EXPECT_EQ(w_->page(), 2);
    EXPECT_TRUE(w_->Zahlung_ds->isAttached());
    EXPECT_EQ(contentHash(conn()), broken);
    // Shows that the hash notices the direct edits, so the equal hashes above carry meaning.
    EXPECT_NE(before, broken);
}

TEST_F(WizardTest, DtausFileSumsPrintsAndBooking)
{
    ui::ScriptedDialogs d;
    setStamm("MindesbetragMitfuehren", true);
    setStamm("Mindesbetrag", 50.0);
    // With minimum 50 and "carry" on, owner 1 (30) and owner 2 (35) are held back. Owners 3
    // (120.50) and 4 (60) are paid, giving 180.50.
    toPageFour();
    // Owner 1 (30 below 50) and owner 2 (35) are held back; 3 and 4 are paid.
    EXPECT_EQ(stamm("DTAAnzahl").asInteger(), 2);
    const QString file = tmp_->filePath(QStringLiteral("out/DTAUS1"));
    QDir().mkpath(tmp_->filePath(QStringLiteral("out")));
    // Scripted answers in the order they are asked: the save dialog gets the path, and the booking
    // question gets Yes.
    d.answer(file);
    d.answerYes();
    w_->printPdf = true;
    const payout::FileOutcome o = w_->create();
    ASSERT_FALSE(o.failed || o.refused || o.cancelled) << d.texts().join(u'|').toStdString();
    EXPECT_EQ(o.count, 2);
    EXPECT_EQ(o.sum, M("180.50"));
    // Both PDFs are written beside the chosen file.
    EXPECT_EQ(o.pdfs, (QStringList{tmp_->filePath(QStringLiteral("out/Begleitzettel.pdf")),
                                   tmp_->filePath(QStringLiteral("out/Protokoll.pdf"))}));
    for (const QString& pdf : o.pdfs)
        EXPECT_TRUE(readAll(pdf).startsWith("%PDF"));
    EXPECT_EQ(d.texts(Kind::Info).last(), QStringLiteral("DTA - Datei erfolgreich erstellt !"));
    EXPECT_EQ(d.texts(Kind::Question), QStringList{DtaWizard::bookingQuestion()});
    // Enter alone must not book: the question's default is No.
    for (const ui::ScriptedDialogs::Shown& q : d.shown)
        if (q.kind == Kind::Question)
            EXPECT_TRUE(q.defaultNo);
    EXPECT_TRUE(DtaWizard::bookingQuestion().startsWith(
        QStringLiteral("Sie haben die Option \"Beträge kleiner Mindesbetrag als Guthaben mitführen\" bzw. ")));
    EXPECT_EQ(DtaWizard::bookingQuestion().count(QStringLiteral(" \n\r\n\r")), 2);
    EXPECT_TRUE(DtaWizard::bookingQuestion().endsWith(QStringLiteral("  n i c h t  verbucht. ")));

    // The E record's sums are the stored control sums.
    const QByteArray bytes = readAll(file);
    ASSERT_GE(bytes.size(), 128 * 3);
    const QByteArray e = bytes.right(128);
    EXPECT_EQ(e.mid(10, 7).toInt(), 2);
    EXPECT_EQ(e.mid(30, 17).toLongLong(), qint64(stamm("Summe_KTO").asFloat()));
    EXPECT_EQ(e.mid(47, 17).toLongLong(), qint64(stamm("Summe_BLZ").asFloat()));
    EXPECT_EQ(e.mid(64, 13).toLongLong(), 18050);
    EXPECT_EQ(stamm("Summe_BLZ").asFloat(), 37040044.0 + 50010517.0);
    EXPECT_EQ(stamm("Summe_KTO").asFloat(), 3333.0 + 4444.0);
    EXPECT_EQ(stamm("Dateiname").asString(), file);

    // Only "carried" on: held owners keep old + new credit, paid ones their old credit.
    struct Want {
        const char* owner;
        const char* credit;
    };
    // Held owners keep their old credit plus the new amount: owner 1 has 20 + 30 = 50, owner 2 has
    // 5 + 35 = 40. Paid owners 3 and 4 had no credit and show 0.
    for (const Want& w : {Want{"1", "50"}, Want{"2", "40"}, Want{"3", "0"}, Want{"4", "0"}}) {
        SCOPED_TRACE(w.owner);
        db::Statement st(conn(), QStringLiteral("SELECT \"Guthaben\" FROM \"Besitzer\" WHERE \"IDBesitzer\" = ?1"));
        st.bindText(1, QString::fromLatin1(w.owner));
        ASSERT_TRUE(st.step());
        EXPECT_EQ(db::Money::fromRaw(st.fieldValue(0, db::FieldType::Money).toLongLong()), M(w.credit));
    }
    EXPECT_TRUE(o.booked);
    EXPECT_EQ(o.bookedOwners, 4);
}

TEST_F(WizardTest, BookingRulesAndAnswerNo)
{
    struct Case {
        const char* name;
        bool carry, use, yes;
        const char* credit1; // owner 1: 30 with credit 20, minimum 50
        const char* credit3; // owner 3: 120.50 with no credit
    };
    const Case cases[] = {
        {"both: paid with the credit", true, true, true, "0", "0"},
        {"carried only", true, false, true, "50", "0"},
        {"used only: paid with the credit", false, true, true, "0", "0"},
        {"answer No", true, true, false, "20", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with owner 1's credit at 200000 raw, that is 20.00, and owner 3's
        // credit as NULL.
        conn().exec(QStringLiteral("UPDATE \"Besitzer\" SET \"Guthaben\" = 200000 WHERE \"IDBesitzer\" = '1'; "
                                   "UPDATE \"Besitzer\" SET \"Guthaben\" = NULL WHERE \"IDBesitzer\" = '3'"));
        ui::ScriptedDialogs d;
        setStamm("MindesbetragMitfuehren", c.carry);
        // With "use" on, owner 1's credit is spent and reads 0. With only "carry", it becomes 20 +
        // 30 = 50. Answering No keeps 20.
        setStamm("MindestbetragBeruecksichtigen", c.use);
        setStamm("Mindesbetrag", 50.0);
        toPageFour({QStringLiteral("101")});
        d.answer(tmp_->filePath(QStringLiteral("DTAUS1")));
        d.answer(c.yes);
        w_->printBegleit = w_->printProtokoll = false;
        const payout::FileOutcome o = w_->create();
        EXPECT_TRUE(o.bookingAsked);
        EXPECT_EQ(o.booked, c.yes);
        for (const auto& [owner, want] : {std::pair{"1", c.credit1}, std::pair{"3", c.credit3}}) {
            db::Statement st(conn(), QStringLiteral("SELECT \"Guthaben\" FROM \"Besitzer\" WHERE \"IDBesitzer\" = ?1"));
            st.bindText(1, QString::fromLatin1(owner));
            ASSERT_TRUE(st.step());
            // A NULL credit compares as an empty Money, so owner 3 reads 0 in every case.
            const db::Money m = st.isNull(0) ? db::Money()
                                             : db::Money::fromRaw(st.fieldValue(0, db::FieldType::Money).toLongLong());
            EXPECT_EQ(m, M(want)) << owner;
        }
        // Closing ends the run, so the next case's opening starts from a reset selection.
        w_->FormClose();
    }
}

TEST_F(WizardTest, DtausRefusalsBeforeTheSaveDialog)
{
    struct Case {
        const char* name;
        const char* sql;
        const char* names; // the payee or field the message names
    };
    // 10000000000000 raw is 1000000000 EUR, the "1e9" of the name. "Nothing to pay" sets every
    // lease payment to zero.
    const Case cases[] = {
        {"payer bank code 7 digits", "UPDATE \"Jagd\" SET \"Blz\" = 3704004", "Auftraggeber: Bankleitzahl"},
        {"payer bank code 9xxxxxxx", "UPDATE \"Jagd\" SET \"Blz\" = 94059421", "Auftraggeber: Bankleitzahl"},
        {"payee bank code 9xxxxxxx", "UPDATE \"Besitzer\" SET \"Blz\" = 94059421 WHERE \"IDBesitzer\" = '3'",
         "Empfänger Zander: Bankleitzahl"},
        {"payee account of 11 digits",
         "UPDATE \"Besitzer\" SET \"Konto\" = 12345678901 WHERE \"IDBesitzer\" = '3'", "Empfänger Zander: Konto-Nr"},
        {"amount of 1e9", "UPDATE \"Flur\" SET \"PachtZahlung\" = 10000000000000 WHERE \"IDFlur\" = 'F3'",
         "Empfänger Zander: Betrag über"},
        {"nothing to pay", "UPDATE \"Flur\" SET \"PachtZahlung\" = 0", "Es ist keine Zahlung auszuführen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calling SetUp again replaces folder, data module and wizard through their unique
        // pointers. The TearDown at the end of each case restores the lease computation before the
        // next case.
        SetUp(); // a fresh folder for each case
        conn().exec(QString::fromUtf8(c.sql));
        ui::ScriptedDialogs d;
        toPageFour({QStringLiteral("101")});
        const QByteArray before = contentHash(conn());
        const payout::FileOutcome o = w_->create();
        EXPECT_TRUE(o.refused);
        // The refusal comes before the save dialog: no SaveFile dialog is shown, and the database
        // keeps its hash.
        EXPECT_TRUE(d.texts(Kind::SaveFile).isEmpty());
        EXPECT_TRUE(d.last().startsWith(QStringLiteral("Die DTA-Datei wurde nicht erstellt.")));
        EXPECT_TRUE(d.last().contains(QString::fromUtf8(c.names))) << d.last().toStdString();
        EXPECT_EQ(contentHash(conn()), before);
        TearDown();
    }
}

TEST_F(WizardTest, PayerAccountFollowsTheChosenCooperative)
{
    struct Case {
        const char* name;
        QStringList coops;
        const char* iban; // the payer's after the choice
        const char* bic;
    };
    // With 101 and then 102 chosen, 102 has both IBAN and BIC and sets both. Cooperative 101 has
    // neither, so the settings stay. Cooperative 103 has only an IBAN, so the settings' BIC stays.
    const Case cases[] = {
        {"cooperative with IBAN and BIC", {"101", "102"}, "DE70500105171234567890", "INGDDEFFXXX"},
        {"cooperative without: the settings' stay", {"101"}, "DE02120300000000202051", "BYLADEM1001"},
        {"only an IBAN: the settings' BIC stays", {"103"}, "DE89370400440532013000", "BYLADEM1001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        conn().exec(QStringLiteral("UPDATE \"Jagd\" SET \"IBAN\" = 'DE70500105171234567890', \"BIC\" = 'INGDDEFFXXX' "
                                   "WHERE \"IDJagd\" = '102'"));
        conn().exec(QStringLiteral("UPDATE \"Jagd\" SET \"IBAN\" = 'DE89370400440532013000' WHERE \"IDJagd\" = '103'"));
        ui::ScriptedDialogs d;
        setStamm("SEPADatei", QStringLiteral("SEPA Datei"));
        toPageFour(c.coops);
        EXPECT_EQ(stamm("IBAN").asString(), QString::fromLatin1(c.iban));
        EXPECT_EQ(stamm("BIC").asString(), QString::fromLatin1(c.bic));
        d.answer(tmp_->filePath(QStringLiteral("Lauf")));
        d.answerNo();
        const payout::FileOutcome o = w_->create();
        ASSERT_FALSE(o.failed || o.refused || o.cancelled) << d.texts().join(u'|').toStdString();
        // The file debits the account of the cooperative whose name it carries.
        const QString xml = QString::fromUtf8(readAll(o.file));
        const int debtor = xml.indexOf(QStringLiteral("<DbtrAcct>"));
        ASSERT_GE(debtor, 0);
        // The payer IBAN must start right after the first <IBAN> tag that follows <DbtrAcct>. The
        // 6 is the length of that tag.
        EXPECT_EQ(xml.indexOf(QString::fromLatin1(c.iban), debtor), xml.indexOf(QStringLiteral("<IBAN>"), debtor) + 6);
        TearDown();
    }
}

TEST_F(WizardTest, PrintFailureDoesNotHideTheFileOrSkipTheBooking)
{
    ui::ScriptedDialogs d;
    // Without this template the accompanying slip cannot be printed. The file, the success message
    // and the booking must still happen.
    QFile::remove(tmp_->filePath(QStringLiteral("DTABegleit.rtm")));
    setStamm("MindesbetragMitfuehren", true);
    toPageFour({QStringLiteral("101")});
    d.answer(tmp_->filePath(QStringLiteral("DTAUS1")));
    d.answerYes();
    const payout::FileOutcome o = w_->create();
    EXPECT_FALSE(o.failed);
    EXPECT_EQ(o.printErrors.size(), 1);
    EXPECT_TRUE(d.texts(Kind::Warning).last().startsWith(QStringLiteral("Der Begleitzettel konnte nicht gedruckt werden:")));
    EXPECT_EQ(d.texts(Kind::Info).last(), QStringLiteral("DTA - Datei erfolgreich erstellt !"));
    EXPECT_TRUE(o.booked);
    // Printing is not sent to PDF here, so the protocol goes to the preview, which the fixture
    // counts.
    EXPECT_EQ(preview_.previews, 1); // the protocol went to the preview
}

TEST_F(WizardTest, UnwritableTargetLeavesNothingBehind)
{
    ui::ScriptedDialogs d;
    toPageFour({QStringLiteral("101")});
    const QByteArray before = contentHash(conn());
    // The chosen folder does not exist. The run fails, no file appears, and the database keeps its
    // hash.
    d.answer(tmp_->filePath(QStringLiteral("fehlt/DTAUS1")));
    const payout::FileOutcome o = w_->create();
    EXPECT_TRUE(o.failed);
    EXPECT_TRUE(d.last().startsWith(QStringLiteral("Erstellung der DTA-Datei fehlgeschlagen !\n")));
    EXPECT_FALSE(QFile::exists(tmp_->filePath(QStringLiteral("fehlt/DTAUS1"))));
    EXPECT_EQ(contentHash(conn()), before);
}

TEST_F(WizardTest, SepaRunTransliteratesCountsOnceAndValidates)
{
    ui::ScriptedDialogs d;
    setStamm("SEPADatei", QStringLiteral("SEPA Datei"));
    setStamm("MindesbetragMitfuehren", true);
    toPageFour();
    // The name has no suffix, so the written file gets ".xml".
    d.answer(tmp_->filePath(QStringLiteral("Lohn")));
    d.answerNo();
    w_->printPdf = true;
    const payout::FileOutcome o = w_->create();
    ASSERT_FALSE(o.failed || o.refused || o.cancelled) << d.texts().join(u'|').toStdString();
    EXPECT_EQ(hints_, 1);
    EXPECT_EQ(o.file, tmp_->filePath(QStringLiteral("Lohn.xml")));
    EXPECT_EQ(schemaErrors(o.file), QString());
    EXPECT_EQ(o.count, 4);
    EXPECT_EQ(stamm("DTAAnzahl").asInteger(), 4);
    EXPECT_EQ(stamm("DTABetrag").asMoney(), M("245.50"));
    EXPECT_EQ(o.pdfs, (QStringList{tmp_->filePath(QStringLiteral("SEPABegleit.pdf")),
                                   tmp_->filePath(QStringLiteral("Protokoll.pdf"))}));
    // The execution date comes from the fixed clock of SetUp.
    EXPECT_EQ(records::globals().ExecutionDate, QStringLiteral("2026-12-17"));
    EXPECT_EQ(d.texts(Kind::Message),
              QStringList{QStringLiteral("SEPA Überweisung mit Ausführungsdatum 17.12.2026 erstellt ! "
                                         "( SEPA Version 2.7 - Gültig seit 04.November 2013 )")});
    EXPECT_EQ(d.texts(Kind::Question), QStringList{DtaWizard::bookingQuestion()});

    // Every payee once, transliterated, in the order of the new names; written back.
    const QString xml = QString::fromUtf8(readAll(o.file));
    // The names are transliterated and ordered by their new form. Each must occur exactly once,
    // later in the file than the one before it.
    const QStringList want = {QStringLiteral("AErger, Anna"), QStringLiteral("Mueller, Juergen"),
                              QStringLiteral("O Brien, Eva"), QStringLiteral("Zander")};
    int at = -1;
    for (const QString& name : want) {
        const QString tag = QStringLiteral("<Nm>%1</Nm>").arg(name);
        EXPECT_EQ(xml.count(tag), 1) << name.toStdString();
        EXPECT_GT(xml.indexOf(tag), at) << name.toStdString();
        at = xml.indexOf(tag);
    }
    // The transliterated names are also written back into the payment rows.
    EXPECT_EQ(payRow(conn(), QStringLiteral("Zahlung"), QStringLiteral("1")).empfaenger, QStringLiteral("Mueller, Juergen"));
    EXPECT_EQ(payRow(conn(), QStringLiteral("Zahlung"), QStringLiteral("4")).empfaenger, QStringLiteral("O Brien, Eva"));
}

TEST_F(WizardTest, SepaRefusalsChangeNothing)
{
    struct Case {
        const char* name;
        const char* sql;
        const char* says;
    };
    const Case cases[] = {
        {"payer IBAN empty", "UPDATE \"Stamm\" SET \"IBAN\" = ''", "Auftraggeber: IBAN fehlt"},
        {"payee IBAN check digits", "UPDATE \"Besitzer\" SET \"IBAN\" = 'DE88370400440532013000' WHERE \"IDBesitzer\" = '3'",
         "Empfänger Zander: IBAN"},
        {"payee BIC malformed", "UPDATE \"Besitzer\" SET \"BIC\" = 'COBA-EFFXXX' WHERE \"IDBesitzer\" = '3'",
         "Empfänger Zander: BIC"},
        {"control character", "UPDATE \"Besitzer\" SET \"Name\" = 'Zan' || char(7) || 'der' WHERE \"IDBesitzer\" = '3'",
         "Steuerzeichen"},
        {"nothing to pay", "UPDATE \"Flur\" SET \"PachtZahlung\" = 0", "keine Zahlung"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        conn().exec(QString::fromUtf8(c.sql));
        ui::ScriptedDialogs d;
        setStamm("SEPADatei", QStringLiteral("SEPA Datei"));
        toPageFour({QStringLiteral("101")});
        const QByteArray before = contentHash(conn());
        const payout::FileOutcome o = w_->create();
        EXPECT_TRUE(o.refused);
        EXPECT_TRUE(d.texts(Kind::SaveFile).isEmpty());
        EXPECT_TRUE(d.last().contains(QString::fromUtf8(c.says))) << d.last().toStdString();
        EXPECT_EQ(contentHash(conn()), before);
        TearDown();
    }
}

} // namespace

namespace {

// hegemark-run payout on the fixture folder: its exit code and JSON.
int runPayout(const QStringList& args, QJsonObject* json)
{
    QProcess p;
    p.start(QStringLiteral(HM_RUN), QStringList{QStringLiteral("payout")} + args);
    // A run that does not finish within 60 seconds returns -1, a value none of the expected exit
    // codes use. Output that is not a JSON object gives an empty object.
    if (!p.waitForFinished(60000))
        return -1;
    *json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    return p.exitCode();
}

TEST_F(WizardTest, HeadlessDriver)
{
    if (!QFile::exists(QStringLiteral(HM_RUN)))
        GTEST_SKIP() << "hegemark-run not built";
    const QString folder = tmp_->path();
    // The wizard and data module are released so this process no longer holds the folder while the
    // child program works on it.
    w_.reset();
    dm_.reset();
    QJsonObject j;
    // Exit code 2 marks a call the driver rejects before running: no cooperative, or a --book
    // answer it does not accept. Code 1 marks a refused run, and 0 a finished one.
    EXPECT_EQ(runPayout({folder}, &j), 2);
    EXPECT_EQ(runPayout({folder, QStringLiteral("--coop"), QStringLiteral("101"), QStringLiteral("--book"),
                         QStringLiteral("vielleicht")}, &j), 2);

    // A minimum the field refuses ends the run before anything is computed.
    EXPECT_EQ(runPayout({folder, QStringLiteral("--coop"), QStringLiteral("101"), QStringLiteral("--set"),
                         QStringLiteral("Mindesbetrag=-1")}, &j), 1);
    EXPECT_EQ(j[QStringLiteral("messages")].toArray().last().toObject()[QStringLiteral("text")].toString(),
              QStringLiteral("Der Mindestbetrag darf nicht negativ sein."));
    EXPECT_EQ(j[QStringLiteral("page")].toInt(), 2);

    // Back and forward twice, then the file with the booking.
    const QString file = tmp_->filePath(QStringLiteral("DTAUS1"));
    // Chooses 102 then 101, sets minimum 50 with carrying, goes back to page 2 and forward again,
    // then writes the file and books. The fixed --now makes the run repeatable.
    ASSERT_EQ(runPayout({folder, QStringLiteral("--coop"), QStringLiteral("102,101"), QStringLiteral("--type"),
                         QStringLiteral("dta"), QStringLiteral("--set"), QStringLiteral("Mindesbetrag=50"),
                         QStringLiteral("--set"), QStringLiteral("MindesbetragMitfuehren=True"),
                         QStringLiteral("--back"), QStringLiteral("2"), QStringLiteral("--out"), file,
                         QStringLiteral("--book"), QStringLiteral("ja"), QStringLiteral("--now"),
                         QStringLiteral("2026-12-17T09:05:30")},
                        &j),
              0);
    const QJsonObject counts = j[QStringLiteral("counts")].toObject();
    EXPECT_EQ(counts[QStringLiteral("payments")].toInt(), 2);
    EXPECT_EQ(counts[QStringLiteral("held")].toInt(), 2);
    EXPECT_EQ(counts[QStringLiteral("failed")].toInt(), 1);
    // The sum is reported as text without a trailing zero.
    EXPECT_EQ(j[QStringLiteral("sum")].toString(), QStringLiteral("180.5"));
    EXPECT_EQ(j[QStringLiteral("file")].toString(), file);
    EXPECT_TRUE(j[QStringLiteral("booked")].toBool());
    EXPECT_EQ(j[QStringLiteral("previews")].toInt(), 2);
    EXPECT_EQ(j[QStringLiteral("settings")].toObject()[QStringLiteral("DTAAnzahl")].toString(), QStringLiteral("2"));
    EXPECT_TRUE(QFile::exists(file));

    // SEPA without a payer IBAN: refused, exit 1, no file.
    db::Connection c;
    c.open(folder);
    c.exec(QStringLiteral("UPDATE \"Stamm\" SET \"IBAN\" = ''"));
    EXPECT_EQ(runPayout({folder, QStringLiteral("--coop"), QStringLiteral("101"), QStringLiteral("--type"),
                         QStringLiteral("sepa"), QStringLiteral("--out"), tmp_->filePath(QStringLiteral("Lohn"))},
                        &j),
              1);
    EXPECT_TRUE(j[QStringLiteral("refused")].toBool());
    EXPECT_FALSE(QFile::exists(tmp_->filePath(QStringLiteral("Lohn.xml"))));
}

} // namespace
