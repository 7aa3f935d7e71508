// German IBAN building and the IBAN check, compared with the ibanchk tool of ktoblzcheck.
#include "payout/iban.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

// Exit code of ibanchk for IBAN: 0 when it finds the IBAN right.
int ibanchk(const QString& iban)
{
    // ibanchk runs as a child process with the IBAN as its one argument, so no shell reads the
    // text and blanks or lower case reach the tool exactly as given.
    QProcess p;
    p.start(QStringLiteral("ibanchk"), {iban});
    // If the tool does not finish within ten seconds, or does not start at all, the result is -1;
    // only 0 counts as accepted, so the check then fails instead of waiting on.
    if (!p.waitForFinished(10000))
        return -1;
    // After a crash the exit code carries no meaning, so a crash also maps to -1.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Every expected IBAN is checked three ways: the exact text, ibanchk and ibanValid, so a wrong
// entry in this table fails on the tool even where CreateIBAN agrees with it.
TEST(Iban, CreateIbanBuildsGermanIbans)
{
    struct Case { const char* name; const char* konto; const char* blz; const char* want; };
    // The account is padded with zeros to ten digits behind the eight-digit bank code, e.g. 12345
    // at 10020030 gives 100200300000012345 after DE and the check digits; check digits under ten
    // keep their leading zero, as in DE05.
    const Case cases[] = {
        {"ten-digit account", "532013000", "37040044", "DE89370400440532013000"},
        {"short account padded", "12345", "10020030", "DE85100200300000012345"},
        {"full ten digits", "1234567890", "50010517", "DE70500105171234567890"},
        {"check digits below ten", "15", "76026000", "DE05760260000000000015"}, {"all nines", "9999999999", "12345678", "DE09123456789999999999"},
        {"one-digit account", "1", "76026000", "DE92760260000000000001"},
        {"account with leading zeros", "0000004711", "70150000", "DE71701500000000004711"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString iban = payout::CreateIBAN(QString::fromLatin1(c.konto), QString::fromLatin1(c.blz));
        EXPECT_EQ(iban, QString::fromLatin1(c.want));
        EXPECT_EQ(ibanchk(iban), 0) << "ibanchk refuses " << iban.toStdString();
        EXPECT_TRUE(payout::ibanValid(iban));
    }
}

// A refusal is an empty QString, never a partly built IBAN; inputs that a number parser would
// accept, such as 0 or an exponent form, are refused as well.
TEST(Iban, CreateIbanRefusesWhatIsNoGermanBankConnection)
{
    struct Case { const char* name; const char* konto; const char* blz; };
    const Case cases[] = {
        {"empty account", "", "37040044"},
        {"empty bank code", "532013000", ""},
        {"account 0", "0", "37040044"},
        {"bank code 0", "532013000", "00000000"},
        {"seven-digit bank code", "532013000", "3704004"},
        {"eleven-digit account", "12345678901", "37040044"},
        {"letter in account", "53201300A", "37040044"},
        {"float form of a big account", "1,23456789012345E15", "37040044"},
        {"blank in bank code", "532013000", "3704 044"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(payout::CreateIBAN(QString::fromLatin1(c.konto), QString::fromLatin1(c.blz)), QString());
    }
}

// Each case states its own validity, and ibanchk is asked as a second opinion wherever the tool's
// leniency cannot differ from ibanValid.
TEST(Iban, IbanValidAgreesWithIbanchk)
{
    struct Case { const char* name; const char* iban; bool valid; };
    const Case cases[] = {
        {"german", "DE89370400440532013000", true},
        {"british with letters", "GB82WEST12345698765432", true},
        {"french with letter in account", "FR1420041010050500013M02606", true},
        {"dutch", "NL91ABNA0417164300", true},
        {"check digits swapped", "DE98370400440532013000", false},
        {"one digit changed", "DE89370400440532013001", false},
        {"check digits 00", "DE00370400440532013000", false},
        {"empty", "", false},
        {"lower-case country", "de89370400440532013000", false},
        {"blanks inside", "DE89 3704 0044 0532 0130 00", false},
        {"country digits", "1289370400440532013000", false},
        {"too short", "DE8937040044", false},
        {"umlaut", "DE89370400440532013\xc3\xa4" "00", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fromUtf8 lets the umlaut case reach ibanValid as one non-ASCII character rather than as
        // two Latin-1 ones.
        const QString iban = QString::fromUtf8(c.iban);
        EXPECT_EQ(payout::ibanValid(iban), c.valid);
        // ibanchk reads blanks and lower case as a service to people; we take only the plain form.
        if (c.valid || !iban.contains(u' ') && iban == iban.toUpper())
            EXPECT_EQ(ibanchk(iban) == 0, c.valid);
    }
}

} // namespace
