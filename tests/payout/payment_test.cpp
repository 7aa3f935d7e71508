// The payments of a run: purpose lines, sums per owner over the chosen cooperatives' master
// links, validity, minimum amount and credit in exact money, and a failed run that changes
// nothing.
#include "payout/payment.h"

#include "payfixture.h"

#include <gtest/gtest.h>

using namespace payfixture;
using payout::PaymentComputation;
using payout::PaymentOptions;

namespace {

// Each test gets its own temporary folder holding the empty tables, plus a booking text, since an
// empty booking text makes every payment fail.
class PaymentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        copyTemplate(tmp_.path());
        conn_.open(tmp_.path());
        opts_.buchungstext = QStringLiteral("Jagdpacht 2026");
    }

    // Each run uses a fresh PaymentComputation on the same connection; paid and failed read
    // owners' rows from Zahlung and ZahlFehler.
    payout::PaymentResult run() { return PaymentComputation(conn_).run(opts_); }
    PayRow paid(const QString& owner) { return payRow(conn_, QStringLiteral("Zahlung"), owner); }
    PayRow failed(const QString& owner) { return payRow(conn_, QStringLiteral("ZahlFehler"), owner); }

    QTemporaryDir tmp_;
    db::Connection conn_;
    PaymentOptions opts_;
};

TEST(PurposeLines, OptionsAndCounts)
{
    struct Case {
        const char* name;
        bool count, area, price;
        const char* z2;
        const char* z3;
        const char* z4;
        const char* z5;
        const char* sepa;
    };
    // n = 2, a = 12345, p = 13,95; owner texts "Eigen 1" and "Eigen 2".
    const Case cases[] = {
        {"none", false, false, false, "Eigen 1", "Eigen 2", "", "", "Pacht  "},
        {"count", true, false, false, "Anzahl 2 - ", "Eigen 1", "Eigen 2", "", "Pacht Anzahl 2 -  "},
        {"area", false, true, false, "12345 qm ", "Eigen 1", "Eigen 2", "", "Pacht 12345 qm  "},
        {"price", false, false, true, " - 13,95 EUR/HA", "Eigen 1", "Eigen 2", "", "Pacht  - 13,95 EUR/HA "},
        {"count+area", true, true, false, "Anzahl 2 - 12345 qm ", "Eigen 1", "Eigen 2", "",
         "Pacht Anzahl 2 - 12345 qm  "},
        {"count+price", true, false, true, "Anzahl 2 -  - 13,95 EUR/HA", "Eigen 1", "Eigen 2", "",
         "Pacht Anzahl 2 -  - 13,95 EUR/HA "},
        {"area+price", false, true, true, "12345 qm  - 13,95 EUR/HA", "Eigen 1", "Eigen 2", "",
         "Pacht 12345 qm  - 13,95 EUR/HA "},
        {"all", true, true, true, "Anzahl 2 - 12345 qm ", "Preis pro ha 13,95 EUR", "Eigen 1", "Eigen 2",
         "Pacht Anzahl 2 - 12345 qm  Preis pro ha 13,95 EUR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaymentOptions o;
        o.buchungstext = QStringLiteral("Pacht");
        o.flurAnzahl = c.count;
        o.flurGroesse = c.area;
        o.preisHa = c.price;
        const auto l = payout::purposeLines(o, 2, 12345, M("13.95"), QStringLiteral("Eigen 1"),
                                            QStringLiteral("Eigen 2"));
        EXPECT_EQ(l.zweck[0], QStringLiteral("Pacht"));
        EXPECT_EQ(l.zweck[1], QString::fromUtf8(c.z2));
        EXPECT_EQ(l.zweck[2], QString::fromUtf8(c.z3));
        EXPECT_EQ(l.zweck[3], QString::fromUtf8(c.z4));
        EXPECT_EQ(l.zweck[4], QString::fromUtf8(c.z5));
        EXPECT_EQ(l.sepaZweck, QString::fromUtf8(c.sepa));
    }
}

TEST(PurposeLines, PricesAndCuts)
{
    // Prices use a decimal comma and drop trailing zero cents: 14 gives "14" and 13.50 gives
    // "13,5".
    EXPECT_EQ(payout::shortPrice(M("14")), QStringLiteral("14"));
    EXPECT_EQ(payout::shortPrice(M("13.5")), QStringLiteral("13,5"));
    EXPECT_EQ(payout::shortPrice(M("13.95")), QStringLiteral("13,95"));

    PaymentOptions o;
    o.buchungstext = QString(30, u'B');
    o.flurAnzahl = o.flurGroesse = o.preisHa = true;
    const auto l = payout::purposeLines(o, 123456, 2000000000, M("1234.5678"), QString(40, u'x'), QString());
    for (const QString& z : l.zweck)
        EXPECT_LE(z.size(), 27);
    EXPECT_EQ(l.zweck[0], QString(27, u'B'));
    EXPECT_EQ(l.zweck[3], QString(27, u'x'));
    EXPECT_EQ(l.sepaZweck.size(), 70);
    EXPECT_TRUE(l.sepaZweck.startsWith(QString(30, u'B') + QStringLiteral(" Anzahl 123456 - 2000000000 qm")));
}

TEST_F(PaymentTest, SumsPerOwnerOverChosenMasterLinks)
{
    // Owner 1 sums 10.10 + 20.20 + 30.30 = 60.60 across both chosen cooperatives. Owners 2 and 4
    // each get the full 7.5 of D1. The total is 60.60 + 7.5 + 7.5 = 75.60.
    addRows(conn_, {{"101"}, {"102"}, {"103"}},
            {{"1", "Huber", "Anna"}, {"2", "Maier"}, {"3", "Zeh"}, {"4", "Both"}},
            {{"A1", "101", "10.10", 1000.5, "13.95"},
             {"A2", "101", "20.20", 2000.5, "14"},
             {"A3", "102", "30.30", 3000.4, "12.5"},
             {"B1", "101", "40"},
             {"C1", "103", "50"},
             {"D1", "101", "7.5", 100}},
            {{"1", "A1", "101"}, {"1", "A2", "101"}, {"1", "A3", "102"},
             {"2", "B1", "101", false},      // not the master link: pays nothing
             {"3", "C1", "103"},             // cooperative not chosen
             {"4", "D1", "101"}, {"2", "D1", "101"}, // two master links: both paid
             {"3", "ZZ", "101"}});           // parcel missing: counts, pays nothing
    choose(conn_, {"101", "102"});
    opts_.flurAnzahl = opts_.flurGroesse = opts_.preisHa = true;
    const auto r = run();

    // Cooperatives 101 and 102 have seven links; dropping the non-master one leaves six. The link
    // to the missing parcel ZZ still counts and gets a Rechnen row.
    EXPECT_EQ(r.links, 6);
    EXPECT_EQ(rowCount(conn_, QStringLiteral("Rechnen")), 6);
    const PayRow huber = paid("1");
    ASSERT_TRUE(huber.found);
    // The recipient is "Name, Vorname", and just the name when there is no first name, as for
    // Maier.
    EXPECT_EQ(huber.empfaenger, QStringLiteral("Huber, Anna"));
    EXPECT_EQ(huber.betrag, M("60.60"));
    // Areas rounded ties to even: 1000 + 2000 + 3000; the price of the last link walked.
    EXPECT_EQ(huber.zweck[1], QStringLiteral("Anzahl 3 - 6000 qm "));
    EXPECT_EQ(huber.zweck[2], QStringLiteral("Preis pro ha 12,5 EUR"));
    EXPECT_EQ(huber.sepaZweck, QStringLiteral("Jagdpacht 2026 Anzahl 3 - 6000 qm  Preis pro ha 12,5 EUR"));
    // Bank code and account, written as floats, come back as plain digit text.
    EXPECT_EQ(huber.blz, QStringLiteral("37040044"));
    EXPECT_EQ(huber.konto, QStringLiteral("1234567"));

    EXPECT_EQ(paid("2").betrag, M("7.5"));
    EXPECT_EQ(paid("2").empfaenger, QStringLiteral("Maier"));
    EXPECT_EQ(paid("4").betrag, M("7.5"));
    EXPECT_FALSE(paid("3").found); // only a missing parcel: sums to 0, dropped
    EXPECT_EQ(r.payments, 3);
    EXPECT_EQ(r.sum, M("75.60"));
    EXPECT_EQ(r.failed, 0);
}

TEST_F(PaymentTest, MissingOwnerGoesToTheFailedList)
{
    addRows(conn_, {{"101"}}, {}, {{"A1", "101", "12"}}, {{"77", "A1", "101"}});
    choose(conn_, {"101"});
    const auto r = run();
    EXPECT_EQ(r.failed, 1);
    // Owner 77 has no Besitzer row, so the payment lands in ZahlFehler with an empty recipient but
    // the full parcel amount.
    const PayRow f = failed("77");
    ASSERT_TRUE(f.found);
    EXPECT_EQ(f.empfaenger, QString());
    EXPECT_EQ(f.betrag, M("12"));
    EXPECT_EQ(payout::failedPaymentsText(r.failed),
              QStringLiteral("1 fehlerhafte Datensätze werden nicht Ausgeführt !"));
}

TEST_F(PaymentTest, Validity)
{
    struct Case {
        const char* name;
        Owner owner;
        bool valid;
    };
    // Complete bank data is valid. An 8-character BIC, the BIC text "kein Eintrag", a 7-digit bank
    // code, or a missing bank code or account each fail. An empty IBAN still passes when bank code
    // and account are present.
    const Case cases[] = {
        {"complete", {"1"}, true},
        {"BIC of 8", {"1", "", "", 37040044, 1, "DE89370400440532013000", "COBADEFF"}, false},
        {"kein Eintrag", {"1", "", "", 37040044, 1, "DE89370400440532013000", "kein Eintrag"}, false},
        {"bank code of 7 digits", {"1", "", "", 3704004, 1}, false},
        {"no bank code", {"1", "", "", std::nullopt, 1}, false},
        {"no account", {"1", "", "", 37040044, std::nullopt}, false},
        {"empty IBAN, account complete", {"1", "", "", 37040044, 1, ""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the input tables are cleared between cases. The expectations that paid and failed
        // flip each case require every run to rebuild Zahlung and ZahlFehler.
        conn_.exec(QStringLiteral("DELETE FROM \"Besitzer\"; DELETE FROM \"Flur\"; DELETE FROM \"FlurBesitzer\"; "
                                  "DELETE FROM \"Jagd\""));
        addRows(conn_, {{"101"}}, {c.owner}, {{"A1", "101", "12"}}, {{"1", "A1", "101"}});
        choose(conn_, {"101"});
        const auto r = run();
        EXPECT_EQ(r.payments, c.valid ? 1 : 0);
        EXPECT_EQ(r.failed, c.valid ? 0 : 1);
        EXPECT_EQ(paid("1").found, c.valid);
        EXPECT_EQ(failed("1").found, !c.valid);
    }
    // Without a booking text no payment is valid.
    opts_.buchungstext.clear();
    EXPECT_EQ(run().failed, 1);
}

TEST_F(PaymentTest, MinimumAndCredit)
{
    struct Case {
        const char* name;
        const char* amount;
        const char* credit;   // nullptr: empty
        const char* minimum;
        bool carry, use;
        const char* paid;     // Betrag afterwards
        const char* newCredit; // nullptr: stays empty
    };
    // With use on, credit is added before the minimum check: 49.30 + 0.70 reaches 50 and is paid
    // with no new credit left. Below the minimum nothing is paid. With carry alone, the new credit
    // is only this run's sum (49.99, old 20 dropped). With both options on, it is sum plus credit
    // (60 − 20 = 40). Without carry, it is 0.
    const Case cases[] = {
        {"credit completes the minimum exactly", "49.30", "0.70", "50", false, true, "50", nullptr},
        {"exactly the minimum", "50", nullptr, "50", true, true, "50", nullptr},
        {"both on, paid with credit", "49.99", "20", "50", true, true, "69.99", nullptr},
        {"only carried, below", "49.99", "20", "50", true, false, "0", "49.99"},
        {"only carried, credit 20 + 30 below 50", "30", "20", "50", true, false, "0", "30"},
        {"both on, 35 + 20", "35", "20", "50", true, true, "55", nullptr},
        {"only used, below", "30", "5", "50", false, true, "0", "0"},
        {"no options, below", "30", "20", "50", false, false, "0", "0"},
        {"no minimum", "0.01", nullptr, "0", false, false, "0.01", nullptr},
        {"negative credit pulls below", "60", "-20", "50", true, true, "0", "40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conn_.exec(QStringLiteral("DELETE FROM \"Besitzer\"; DELETE FROM \"Flur\"; DELETE FROM \"FlurBesitzer\"; "
                                  "DELETE FROM \"Jagd\""));
        Owner o{"1"};
        o.guthaben = c.credit;
        addRows(conn_, {{"101"}}, {o}, {{"A1", "101", c.amount}}, {{"1", "A1", "101"}});
        choose(conn_, {"101"});
        opts_.mindestbetrag = M(c.minimum);
        opts_.mitfuehren = c.carry;
        opts_.beruecksichtigen = c.use;
        const auto r = run();
        const PayRow p = paid("1");
        ASSERT_TRUE(p.found);
        EXPECT_EQ(p.betrag, M(c.paid));
        EXPECT_EQ(p.guthabenNeu.has_value(), c.newCredit != nullptr);
        if (c.newCredit && p.guthabenNeu)
            EXPECT_EQ(*p.guthabenNeu, M(c.newCredit));
        // Each case has one owner, who is either paid or held, and held exactly when Betrag is
        // zero.
        EXPECT_EQ(r.held + r.payments, 1);
        EXPECT_EQ(r.held, p.betrag.raw == 0 ? 1 : 0);
    }
}

TEST_F(PaymentTest, ZeroSumIsDroppedDespiteCredit)
{
    // A zero parcel sum gives no row at all and no held count, even with 80 credit and use on.
    Owner o{"1"};
    o.guthaben = "80";
    addRows(conn_, {{"101"}}, {o}, {{"A1", "101", "0"}}, {{"1", "A1", "101"}});
    choose(conn_, {"101"});
    opts_.beruecksichtigen = true;
    const auto r = run();
    EXPECT_EQ(r.payments + r.held + r.failed, 0);
    EXPECT_EQ(rowCount(conn_, QStringLiteral("Zahlung")), 0);
}

TEST_F(PaymentTest, NegativeOrBadMinimumIsRefused)
{
    // Uses the first Stamm row, creating it in an empty table, so PaymentOptions::from reads the
    // value just posted.
    db::Table stamm(&conn_, QStringLiteral("Stamm"));
    stamm.open();
    if (stamm.isEmpty())
        stamm.append();
    else
        stamm.edit();
    stamm["Mindesbetrag"].setAsFloat(-1);
    stamm.post();
    try {
        PaymentOptions::from(stamm);
        FAIL() << "negative minimum accepted";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Der Mindestbetrag darf nicht negativ sein."));
    }
    stamm.edit();
    // An emptied minimum reads as zero money, not as an error.
    stamm["Mindesbetrag"].clear();
    stamm.post();
    EXPECT_EQ(PaymentOptions::from(stamm).mindestbetrag, db::Money());
}

TEST_F(PaymentTest, FailedRunChangesNothing)
{
    addRows(conn_, {{"101"}}, {{"1"}, {"2"}}, {{"A1", "101", "12"}, {"B1", "101", "5"}},
            {{"1", "A1", "101"}, {"2", "B1", "101"}});
    choose(conn_, {"101"});
    // The first run succeeds, so the later throw comes only from the broken payout.
    ASSERT_EQ(run().payments, 2);
    // A stored payout that is no number stops the run half way.
    conn_.exec(QStringLiteral("UPDATE \"Flur\" SET \"PachtZahlung\" = 'kaputt' WHERE \"IDFlur\" = 'B1'"));
    // The hash includes the first run's Zahlung rows. Equality afterwards shows the failing run
    // neither cleared them nor left partial rows.
    const QByteArray before = contentHash(conn_);
    EXPECT_THROW(run(), db::Error);
    EXPECT_EQ(contentHash(conn_), before);
    // The failed run must not leave a transaction open on the connection.
    EXPECT_FALSE(conn_.inTransaction());
}

} // namespace
