// SEPA credit-transfer writer: exact bytes of a small run, amounts and totals, refusals that
// leave an existing file alone, file names; every file written is checked against the bank's
// schema with xmllint.
#include "payout/sepa.h"

#include "payfixture.h"
#include "support/filelimit.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

using payfixture::readAll;
using payfixture::schemaErrors;
using payout::SepaAuftrag;
using payout::SepaUeberweisung;
using payout::SepaZahlung;

namespace {

// Builds a Money from its raw count. The raw values in this file count ten-thousandths of a euro:
// 125000 is written as 12.50 and 700 as 0.07.
db::Money money(int64_t raw) { return db::Money::fromRaw(raw); }

// A valid run of two payments that every test copies and then changes in one place. Its names hold
// umlauts, an apostrophe, an ampersand and angle brackets, so both transliteration and XML
// escaping show in the output. The second payment has no purpose, so its transaction gets no
// RmtInf block. Its amount 100049 rounds to 10.00, which with 12.50 gives the 22.50 total.
SepaAuftrag smallRun()
{
    SepaAuftrag a;
    a.name = QStringLiteral("JG Müllerhof & Söhne");
    a.iban = QStringLiteral("DE89370400440532013000");
    a.bic = QStringLiteral("COBADEFFXXX");
    // The creation time feeds both CreDtTm, in ISO form, and PmtInfId, in day.month.year form. The
    // execution date feeds ReqdExctnDt.
    a.erstellt = QDateTime(QDate(2013, 11, 4), QTime(9, 5, 30));
    a.ausfuehrung = QDate(2013, 11, 4);
    a.zahlungen = {
        {QStringLiteral("Jürgen O'Brien"), QStringLiteral("DE85100200300000012345"),
         QStringLiteral("MARKDEF1100"), money(125000), QStringLiteral("Pacht 2013 Größe 1,2 ha")},
        {QStringLiteral("Ärzte <Übel>"), QStringLiteral("DE70500105171234567890"),
         QStringLiteral("INGDDEFF"), money(100049), QString()},
    };
    return a;
}

// Saves RUN into a temporary folder, checks the file against the schema and returns its bytes.
QByteArray savedAndValid(const SepaAuftrag& run)
{
    // The folder is removed when it goes out of scope, so the bytes are read before returning. The
    // schema result is only an EXPECT, so the caller still gets the bytes to compare when
    // validation fails.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Lohn.xml"));
    SepaUeberweisung(run).speichern(path);
    EXPECT_EQ(schemaErrors(path), QString());
    return readAll(path);
}

TEST(Sepa, SmallRunIsWrittenByteForByte)
{
    // The exact file. Lines end in CRLF. MsgId is the payer IBAN, a dash and the total in German
    // number form (22,5). CtrlSum 22.50 appears in both the group header and the payment block.
    // Names are transliterated first and then escaped as XML entities. Ustrd is indented by eleven
    // spaces, not ten.
    const QByteArray want =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.001.003.03\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"urn:iso:std:iso:20022:tech:xsd:pain.001.003.03 pain.001.003.03.xsd\">\r\n"
        "  <CstmrCdtTrfInitn>\r\n"
        "    <GrpHdr>\r\n"
        "      <MsgId>DE89370400440532013000-22,5</MsgId>\r\n"
        "      <CreDtTm>2013-11-04T09:05:30</CreDtTm>\r\n"
        "      <NbOfTxs>2</NbOfTxs>\r\n"
        "      <CtrlSum>22.50</CtrlSum>\r\n"
        "      <InitgPty>\r\n"
        "        <Nm>JG M\xc3\xbcllerhof &amp; S\xc3\xb6hne</Nm>\r\n"
        "      </InitgPty>\r\n"
        "    </GrpHdr>\r\n"
        "    <PmtInf>\r\n"
        "      <PmtInfId>04.11.2013 09:05:30</PmtInfId>\r\n"
        "      <PmtMtd>TRF</PmtMtd>\r\n"
        "      <BtchBookg>true</BtchBookg>\r\n"
        "      <NbOfTxs>2</NbOfTxs>\r\n"
        "      <CtrlSum>22.50</CtrlSum>\r\n"
        "      <PmtTpInf>\r\n"
        "        <SvcLvl>\r\n"
        "          <Cd>SEPA</Cd>\r\n"
        "        </SvcLvl>\r\n"
        "      </PmtTpInf>\r\n"
        "      <ReqdExctnDt>2013-11-04</ReqdExctnDt>\r\n"
        "      <Dbtr>\r\n"
        "        <Nm>JG M\xc3\xbcllerhof &amp; S\xc3\xb6hne</Nm>\r\n"
        "      </Dbtr>\r\n"
        "      <DbtrAcct>\r\n"
        "        <Id>\r\n"
        "          <IBAN>DE89370400440532013000</IBAN>\r\n"
        "        </Id>\r\n"
        "      </DbtrAcct>\r\n"
        "      <DbtrAgt>\r\n"
        "        <FinInstnId>\r\n"
        "          <BIC>COBADEFFXXX</BIC>\r\n"
        "        </FinInstnId>\r\n"
        "      </DbtrAgt>\r\n"
        "      <ChrgBr>SLEV</ChrgBr>\r\n"
        "      <CdtTrfTxInf>\r\n"
        "        <PmtId>\r\n"
        "          <EndToEndId>NOTPROVIDED</EndToEndId>\r\n"
        "        </PmtId>\r\n"
        "        <Amt>\r\n"
        "          <InstdAmt Ccy=\"EUR\">12.50</InstdAmt>\r\n"
        "        </Amt>\r\n"
        "        <CdtrAgt>\r\n"
        "          <FinInstnId>\r\n"
        "            <BIC>MARKDEF1100</BIC>\r\n"
        "          </FinInstnId>\r\n"
        "        </CdtrAgt>\r\n"
        "        <Cdtr>\r\n"
        "          <Nm>Juergen O Brien</Nm>\r\n"
        "        </Cdtr>\r\n"
        "        <CdtrAcct>\r\n"
        "          <Id>\r\n"
        "            <IBAN>DE85100200300000012345</IBAN>\r\n"
        "          </Id>\r\n"
        "        </CdtrAcct>\r\n"
        "        <RmtInf>\r\n"
        "           <Ustrd>Pacht 2013 Groesse 1,2 ha</Ustrd>\r\n"
        "        </RmtInf>\r\n"
        "      </CdtTrfTxInf>\r\n"
        "      <CdtTrfTxInf>\r\n"
        "        <PmtId>\r\n"
        "          <EndToEndId>NOTPROVIDED</EndToEndId>\r\n"
        "        </PmtId>\r\n"
        "        <Amt>\r\n"
        "          <InstdAmt Ccy=\"EUR\">10.00</InstdAmt>\r\n"
        "        </Amt>\r\n"
        "        <CdtrAgt>\r\n"
        "          <FinInstnId>\r\n"
        "            <BIC>INGDDEFF</BIC>\r\n"
        "          </FinInstnId>\r\n"
        "        </CdtrAgt>\r\n"
        "        <Cdtr>\r\n"
        "          <Nm>AErzte &lt;UEbel&gt;</Nm>\r\n"
        "        </Cdtr>\r\n"
        "        <CdtrAcct>\r\n"
        "          <Id>\r\n"
        "            <IBAN>DE70500105171234567890</IBAN>\r\n"
        "          </Id>\r\n"
        "        </CdtrAcct>\r\n"
        "      </CdtTrfTxInf>\r\n"
        "    </PmtInf>\r\n"
        "  </CstmrCdtTrfInitn>\r\n"
        "</Document>\r\n";
    EXPECT_EQ(savedAndValid(smallRun()), want);
}

TEST(Sepa, AmountsAreRoundedHalfToEvenAndTotalsAgree)
{
    struct Case { const char* name; int64_t raw; const char* written; };
    const Case cases[] = {
        {"one decimal", 125000, "12.50"},
        {"whole euros", 120000, "12.00"},
        {"four decimals down", 100049, "10.00"},
        {"seven cents", 700, "0.07"},
        {"tie to even down", 1250, "0.12"},
        {"tie to even up", 1350, "0.14"},
        {"large", 99999999999900, "9999999999.99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SepaAuftrag run = smallRun();
        // Only the first amount changes. The second stays at 100049, written as 10.00, so the
        // total in cents is the written first amount plus 1000.
        run.zahlungen[0].betrag = money(c.raw);
        SepaUeberweisung sepa(run);
        const QByteArray line = QByteArray("<InstdAmt Ccy=\"EUR\">") + c.written + "</InstdAmt>";
        // The bound is 99999999999 × 100 raw units, that is 999999999.99 EUR. The "large" case of
        // 9999999999.99 EUR is above it, so that case checks the refusal message and never reaches
        // the file.
        if (c.raw > 99999999999 * 100) {
            // Beyond what a single transfer may carry: refused, not written.
            EXPECT_TRUE(sepa.fehlermeldung().contains(QStringLiteral("Empfänger Jürgen O'Brien")));
            continue;
        }
        const QByteArray file = savedAndValid(run);
        EXPECT_TRUE(file.contains(line)) << file.toStdString();
        // summeCents counts whole cents of the rounded amounts. For example, 125000 raw gives 1250
        // cents for the first payment, plus 1000 for the second, making 2250.
        const int64_t cents = sepa.summeCents();
        EXPECT_EQ(cents, QString::fromLatin1(c.written).remove(u'.').toLongLong() + 1000);
        const QByteArray sum = "<CtrlSum>" + payout::sepaAmount(cents).toLatin1() + "</CtrlSum>";
        // The same control sum must stand in both the group header and the payment block.
        EXPECT_EQ(file.count(sum), 2);
        EXPECT_EQ(sepa.anzahl(), 2);
    }
}

// The total after rounding has no trailing zeros and no thousands grouping. 20000 raw gives 2.00 +
// 10.00, written "12". 10700 raw gives 11,07. 12340000000 raw gives 1234000.00 + 10.00, written
// "1234010".
TEST(Sepa, MessageIdTotalInGermanNumberForm)
{
    struct Case { const char* name; int64_t raw; const char* id; };
    const Case cases[] = {
        {"whole sum", 20000, "DE89370400440532013000-12"},
        {"one decimal", 25000, "DE89370400440532013000-12,5"},
        {"two decimals", 10700, "DE89370400440532013000-11,07"},
        {"no grouping", 12340000000, "DE89370400440532013000-1234010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SepaAuftrag run = smallRun();
        run.zahlungen[0].betrag = money(c.raw);
        EXPECT_EQ(SepaUeberweisung(run).messageId(), QString::fromLatin1(c.id));
    }
}

TEST(Sepa, BadValuesAreRefusedAndNothingIsWritten)
{
    struct Case {
        const char* name;
        std::function<void(SepaAuftrag&)> spoil;
        const char* says; // part of the message
    };
    // Cases spoil one thing each. In "below a cent", 50 raw is 0.005 EUR, which rounds half to
    // even to 0.00. In "message id too long", 12345678912345 raw rounds to 1234567891.23; with the
    // 10.00 added this is written "1234567901,23", 13 characters. After the 22-character IBAN and
    // the dash, that is 36 characters, more than 35. A payee without a name is named by its
    // position in the run.
    const Case cases[] = {
        {"payer IBAN empty", [](SepaAuftrag& a) { a.iban.clear(); }, "Auftraggeber: IBAN fehlt"},
        {"payer IBAN check digits", [](SepaAuftrag& a) { a.iban = QStringLiteral("DE98370400440532013000"); },
         "Auftraggeber: IBAN \"DE98370400440532013000\" ist ungültig"},
        {"payer BIC malformed", [](SepaAuftrag& a) { a.bic = QStringLiteral("COBADEFFXX1Y"); },
         "Auftraggeber: BIC \"COBADEFFXX1Y\" ist ungültig"},
        {"payer name empty", [](SepaAuftrag& a) { a.name = QStringLiteral("  "); }, "Auftraggeber: Name fehlt"},
        {"payer name with tab", [](SepaAuftrag& a) { a.name += u'\t'; }, "Auftraggeber: Name enthält Steuerzeichen"},
        {"payer name too long", [](SepaAuftrag& a) { a.name = QString(71, u'x'); },
         "Auftraggeber: Name ist länger als 70 Zeichen"},
        {"payee IBAN empty", [](SepaAuftrag& a) { a.zahlungen[1].iban.clear(); }, "Empfänger Ärzte <Übel>: IBAN fehlt"},
        {"payee IBAN one digit off", [](SepaAuftrag& a) { a.zahlungen[0].iban = QStringLiteral("DE85100200300000012346"); },
         "Empfänger Jürgen O'Brien: IBAN \"DE85100200300000012346\" ist ungültig"},
        {"payee BIC kein Eintrag", [](SepaAuftrag& a) { a.zahlungen[0].bic = QStringLiteral("kein Eintrag"); },
         "Empfänger Jürgen O'Brien: BIC \"kein Eintrag\" ist ungültig"},
        {"payee BIC eleven but malformed", [](SepaAuftrag& a) { a.zahlungen[0].bic = QStringLiteral("MARKDE1F100"); },
         "Empfänger Jürgen O'Brien: BIC \"MARKDE1F100\" ist ungültig"},
        {"payee BIC empty", [](SepaAuftrag& a) { a.zahlungen[1].bic.clear(); }, "Empfänger Ärzte <Übel>: BIC fehlt"},
        {"payee name empty", [](SepaAuftrag& a) { a.zahlungen[1].empfaenger.clear(); },
         "Zahlung 2 (ohne Empfänger): Name fehlt"},
        {"amount below a cent after rounding", [](SepaAuftrag& a) { a.zahlungen[0].betrag = money(50); },
         "Empfänger Jürgen O'Brien: Betrag unter 0,01 EUR"},
        {"amount zero", [](SepaAuftrag& a) { a.zahlungen[0].betrag = money(0); },
         "Empfänger Jürgen O'Brien: Betrag unter 0,01 EUR"},
        {"amount negative", [](SepaAuftrag& a) { a.zahlungen[0].betrag = money(-125000); },
         "Empfänger Jürgen O'Brien: Betrag unter 0,01 EUR"},
        {"purpose with line break", [](SepaAuftrag& a) { a.zahlungen[0].zweck += u'\n'; },
         "Empfänger Jürgen O'Brien: Verwendungszweck enthält Steuerzeichen"},
        {"purpose too long", [](SepaAuftrag& a) { a.zahlungen[0].zweck = QString(141, u'x'); },
         "Empfänger Jürgen O'Brien: Verwendungszweck ist länger als 140 Zeichen"},
        {"message id too long", [](SepaAuftrag& a) { a.iban = QStringLiteral("GB82WEST12345698765432"); a.zahlungen[0].betrag = money(12345678912345); },
         "ist länger als 35 Zeichen"},
        {"no payments", [](SepaAuftrag& a) { a.zahlungen.clear(); }, "Es ist keine Zahlung auszuführen"},
    };

    // A good file is written first, so each refusal can be shown to leave it byte for byte as it
    // was.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Lohn.xml"));
    SepaUeberweisung(smallRun()).speichern(path);
    const QByteArray before = readAll(path);
    ASSERT_FALSE(before.isEmpty());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SepaAuftrag run = smallRun();
        c.spoil(run);
        // The refusal is known at construction. fehlermeldung already holds the full message
        // before any save is tried.
        const SepaUeberweisung sepa(run);
        const QString message = sepa.fehlermeldung();
        EXPECT_TRUE(message.startsWith(QStringLiteral("Die SEPA-Datei wurde nicht erstellt.")));
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
        // speichern must throw db::Error with the same text as fehlermeldung. A normal return
        // counts as a failure.
        try {
            sepa.speichern(path);
            ADD_FAILURE() << "written";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.message(), message);
        }
        EXPECT_EQ(readAll(path), before);
    }
}

// fehler returns each problem as its own entry, without the heading that fehlermeldung adds. Payer
// problems come first, then the payments in run order.
TEST(Sepa, EveryErrorOfARunIsListed)
{
    SepaAuftrag run = smallRun();
    run.bic.clear();
    run.zahlungen[0].iban.clear();
    run.zahlungen[1].betrag = money(0);
    const QStringList errors = SepaUeberweisung(run).fehler();
    EXPECT_EQ(errors,
              (QStringList{QStringLiteral("Auftraggeber: BIC fehlt"),
                           QStringLiteral("Empfänger Jürgen O'Brien: IBAN fehlt"),
                           QStringLiteral("Empfänger Ärzte <Übel>: Betrag unter 0,01 EUR")}));
}

// The table maps twenty accented letters to ASCII and turns the apostrophe into a space. Every
// other character passes through unchanged, including &, < and >, because escaping happens only
// when the file is written.
TEST(Sepa, TransliterationOfNamesAndPurpose)
{
    struct Case { const char* name; const char* in; const char* out; };
    const Case cases[] = {
        {"payee with apostrophe", "Jürgen O'Brien", "Juergen O Brien"},
        {"sharp s", "Größe", "Groesse"},
        {"all twenty", "äÄüÜöÖßéèÉÈáàÁÀúùÚÙ'", "aeAEueUEoeOEsseeEEaaAAuuUU "},
        {"others left alone", "Çedille ñ ô &<>", "Çedille ñ ô &<>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(payout::sepaTransliterate(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }

    // Written in the file as transliterated; accents outside the table stay in UTF-8.
    SepaAuftrag run = smallRun();
    // A letter outside the table stays as it is in the UTF-8 output, while ß in the same name is
    // replaced.
    run.zahlungen[0].empfaenger = QStringLiteral("François Weiß");
    // The en dash stays. Each apostrophe becomes a space, which leaves two spaces before the
    // transliterated word and one after it.
    run.zahlungen[0].zweck = QStringLiteral("Flur 3 – Ähre 'Süd'");
    const QByteArray file = savedAndValid(run);
    EXPECT_TRUE(file.contains("<Nm>Fran\xc3\xa7ois Weiss</Nm>"));
    EXPECT_TRUE(file.contains("           <Ustrd>Flur 3 \xe2\x80\x93 AEhre  Sued </Ustrd>"));
}

// The file has no byte order mark. Every line break is CRLF, with no bare CR or LF, and the file
// ends with the closing tag and CRLF.
TEST(Sepa, FileFormOfLines)
{
    const QByteArray file = savedAndValid(smallRun());
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(file.startsWith("\xef\xbb\xbf"));
    EXPECT_TRUE(file.endsWith("</Document>\r\n"));
    EXPECT_EQ(file.count("\n"), file.count("\r\n"));
    EXPECT_EQ(file.count("\r"), file.count("\r\n"));
}

// Only an exact lower-case or upper-case ".xml" counts as already there, so "Lohn.Xml" gets a
// second suffix. A name with ".xml" followed by a further suffix is left as given.
TEST(Sepa, FileNameGetsXmlUnlessItHasIt)
{
    struct Case { const char* chosen; const char* want; };
    const Case cases[] = {
        {"Lohn", "Lohn.xml"},
        {"Lohn.xml", "Lohn.xml"},
        {"Lohn.XML", "Lohn.XML"},
        {"Lohn.Xml", "Lohn.Xml.xml"},
        {"/tmp/a.xml.bak", "/tmp/a.xml.bak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(payout::sepaFileName(QString::fromLatin1(c.chosen)), QString::fromLatin1(c.want));
    }
}

TEST(Sepa, UnwritableTargetFailsWithGermanMessageNamingTheCause)
{
    struct Case { const char* name; const char* file; rlim_t limit; const char* cause; };
    const Case cases[] = {
        {"missing folder", "fehlt/Lohn.xml", RLIM_INFINITY, "der Ordner ist nicht vorhanden"},
        {"file limit reached", "Lohn.xml", 512, "die Datei ist zu groß für den Datenträger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        try {
            // The size limit lives inside the try block, so its destructor lifts the limit as the
            // exception leaves the block. The catch handler and the checks after it then run
            // without the limit.
            std::optional<testsupport::FileSizeLimit> disk;
            if (c.limit != RLIM_INFINITY)
                disk.emplace(c.limit);
            SepaUeberweisung(smallRun()).speichern(path);
            ADD_FAILURE() << "written";
        } catch (const db::Error& e) {
            // The path in the message uses the platform's native separators, and the cause is
            // given in German.
            EXPECT_EQ(e.message(), QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden (%2).")
                                       .arg(QDir::toNativeSeparators(path), QString::fromUtf8(c.cause)));
        }
        EXPECT_FALSE(QFile::exists(path));
        // No file of any kind may be left in the folder, neither the target nor a partly written
        // one.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }
}

} // namespace
