// DTAUS writer: byte layout at the fixed offsets, conversion, extension parts, E sums,
// "blz.ini", and a round trip through a reader written here from the layout tables.
#include "payout/dtaus.h"
#include "support/filelimit.h"
#include "support/tinydisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <random>

using payout::TmpsDTAUS;

namespace {

const QDate Created(2024, 12, 20);

// Returns an empty array when the file can't be opened, so a missing file shows up as a size or
// byte mismatch rather than an exception.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed open ends only this helper through ASSERT_TRUE; the calling test goes on.
void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Writes into a temporary folder that is deleted on return, so the bytes are read back first;
// afterwards Dateiname still names the deleted path.
QByteArray saved(TmpsDTAUS& dta)
{
    QTemporaryDir dir;
    dta.setDateiname(dir.filePath(QStringLiteral("DTAUS1")));
    dta.Save();
    return readAll(dta.Dateiname());
}

// The orderer as the payment file creation sets it.
void prepare(TmpsDTAUS& dta)
{
    // Clear comes first, so a header changed by an earlier drive and any records posted before do
    // not carry into the case.
    dta.Clear();
    dta.setKundendiskette(true);
    dta.setLastschriften(false);
    dta.setBLZ(37040044);
    dta.setKontonummer(QStringLiteral("532013000"));
    dta.setKundenname(QStringLiteral("Jagdgenossenschaft Höhe"));
    dta.setErstellungsdatum(Created);
    dta.setAusfuehrungstermin(Created);
}

struct Pay {
    int blz = 10020030;
    QString account = QStringLiteral("12345");
    // 12345000 ten-thousandths are 1234.50, written as 123450 cents at C offset 79.
    qint64 raw = 12345000; // ten-thousandths
    QString payee = QStringLiteral("Max Mustermann");
    QString purpose = QStringLiteral("Jagdpacht 2024");
    // Text key selector; 8 gives key 51000 at C offset 44, as simpleC shows.
    int selector = 8;
};

// Append starts a new record, Datensatz is the record being edited and Post stores it; when Post
// throws db::Error no record is left, as RefusedPaymentsLeaveNoRecord checks.
void post(TmpsDTAUS& dta, const Pay& p)
{
    dta.Append();
    auto& d = dta.Datensatz();
    d.BLZ = p.blz;
    d.Kontonummer = p.account;
    d.Betrag = db::Money::fromRaw(p.raw);
    d.Textschluessel = quint8(p.selector);
    d.Kundennummer = 0;
    d.Empfaenger = p.payee;
    d.Verwendungszweck = p.purpose;
    dta.Post();
}

// Pads to 27 characters, the width of one text field or extension part, so each line becomes
// exactly one part; longer text is kept whole.
QString line(const char* text)
{
    return QString::fromUtf8(text).leftJustified(27, u' ');
}

QByteArray blanks(int n)
{
    return QByteArray(n, ' ');
}

QByteArray pad(const char* text, int width)
{
    return QByteArray(text).leftJustified(width, ' ');
}

// The A record covers bytes 0 to 127 and the first C record starts at 128; the second starts at
// 384 when the first has at most two extension parts and so fills 256 bytes.
constexpr int A = 0;
constexpr int C1 = 128;
constexpr int C2 = 128 + 256;

struct Expect {
    int offset;
    QByteArray bytes;
    bool inTrailer = false; // offset counts from the start of the E record
};

Expect E(int offset, const QByteArray& bytes)
{
    return Expect{offset, bytes, true};
}

struct Case {
    const char* name;
    std::function<void(TmpsDTAUS&)> drive; // after prepare()
    int size;
    std::vector<Expect> expects;
};

TEST(Dtaus, BytesAtTheOffsetsOfTheLayout)
{
    // The 128-byte A record: length 0128, A, the flag, the orderer's bank code at 7, eight zeros
    // at 15, the name at 23, the creation date in six digits at 50, the account at 60, the
    // reference at 70, the execution date in eight digits at 95 and 1 at 127.
    const QByteArray header = QByteArray("0128AGK3704004400000000") + pad("JAGDGENOSSENSCHAFT HOEHE", 27)
        + "201224" + blanks(4) + "0532013000" + "0000000000" + blanks(15) + "20122024" + blanks(24) + "1";
    // A C record without parts: zeros at 5, the payee's bank code at 13 and account at 21, the key
    // at 44, the orderer's bank code at 61 and account at 69, cents at 79, the payee at 93, the
    // orderer at 128, the purpose at 155, 1 at 182 and the part count at 185; 187 used bytes,
    // padded to 256.
    const QByteArray simpleC = QByteArray("0187C00000000100200300000012345") + "0000000000000" + "51000"
        + " 00000000000" + "37040044" + "0532013000" + "00000123450" + blanks(3)
        + pad("MAX MUSTERMANN", 27) + blanks(8) + pad("JAGDGENOSSENSCHAFT HOEHE", 27)
        + pad("JAGDPACHT 2024", 27) + "1" + blanks(2) + "00" + blanks(58) + blanks(11);
    // Three lines make 81 characters and five make 135; the first 27 go into the purpose field and
    // each further 27 into one part of kind 02.
    const QString threeLines = line("Jagdpacht 2024") + line("Flur 3 Flurstueck 17") + line("Gemarkung Nord");
    const QString fiveLines = threeLines + line("Anteil 1/2") + line("Ende");

    const Case cases[] = {
        {"empty file: A and E only", [](TmpsDTAUS&) {}, 256,
         {{A, header},
          E(0, QByteArray("0128E") + blanks(5) + "0000000" + "0000000000000" + QByteArray(17, '0')
                   + QByteArray(17, '0') + QByteArray(13, '0') + blanks(51))}},
        {"purpose of 27 characters: constant part only", [](TmpsDTAUS& d) {
             // One line fits the purpose field. The E record then holds count 1 at 10, account sum
             // 12345 at 30, bank code sum 10020030 at 47 and 123450 cents at 64.
             Pay p; p.purpose = line("Jagdpacht 2024"); post(d, p); }, 512,
         {{A, header}, {C1, simpleC},
          E(0, QByteArray("0128E") + blanks(5) + "0000001" + "0000000000000" + "00000000000012345"
                   + "00000000010020030" + "0000000123450" + blanks(51))}},
        {"purpose of 81 characters: two parts of kind 02", [&](TmpsDTAUS& d) {
             // Two parts make the length 187 + 2 × 29 = 245; they sit at 187 and 216, and 11
             // blanks fill the record up to 256 bytes.
             Pay p; p.purpose = threeLines; post(d, p); }, 512,
         {{C1, "0245C"}, {C1 + 155, pad("JAGDPACHT 2024", 27)}, {C1 + 185, "02"},
          {C1 + 187, "02" + pad("FLUR 3 FLURSTUECK 17", 27)}, {C1 + 216, "02" + pad("GEMARKUNG NORD", 27)},
          {C1 + 245, blanks(11)}, E(0, "0128E")}},
        {"purpose of 135 characters: four parts, one block", [&](TmpsDTAUS& d) {
             // Parts 3 and 4 go into one 128-byte block at C offset 256: two 29-byte slots and 70
             // blanks. The length is 187 + 4 × 29 = 303, the file 128 + 384 + 128 = 640 bytes.
             Pay p; p.purpose = fiveLines; post(d, p); }, 640,
         {{C1, "0303C"}, {C1 + 185, "04"}, {C1 + 216, "02" + pad("GEMARKUNG NORD", 27)},
          {C1 + 256, "02" + pad("ANTEIL 1/2", 27) + "02" + pad("ENDE", 27) + blanks(58) + blanks(12)},
          E(0, "0128E")}},
        {"purpose line beginning with blanks: the rest is trimmed once", [](TmpsDTAUS& d) {
             // After the first 27 characters the rest is trimmed as a whole: "   Flur 3" with 18
             // blanks and "Nord" becomes "Flur 3", 18 blanks and "Nord", 28 characters, cut into
             // "FLUR 3" plus 18 blanks plus "NOR", and "D".
             Pay p; p.purpose = line("Jagdpacht 2024") + line("   Flur 3") + line("Nord"); post(d, p); }, 512,
         {{C1, "0245C"}, {C1 + 185, "02"}, {C1 + 187, "02" + pad("FLUR 3", 24) + "NOR"},
          {C1 + 216, "02" + pad("D", 27)}}},
        {"payee of 30 characters: one part of kind 01", [](TmpsDTAUS& d) {
             // Of the 30 characters, 27 go into the payee field at 93 and the last three into one
             // kind-01 part, so the length is 187 + 29 = 216.
             Pay p; p.payee = QStringLiteral("Erbengemeinschaft Meier-Lindau"); post(d, p); }, 512,
         {{C1, "0216C"}, {C1 + 93, "ERBENGEMEINSCHAFT MEIER-LIN"}, {C1 + 185, "01"},
          {C1 + 187, "01" + pad("DAU", 27)}}},
        {"umlauts, sharp s and accents", [](TmpsDTAUS& d) {
             // é, ¼ and the colon are dropped, umlauts and ß become two letters, and blanks stay,
             // so "5 % ¼ é" ends as "5 %" and two blanks. The converted purpose fits one field, so
             // the part count is 00.
             Pay p; p.payee = QStringLiteral("Müller, Weiß & René"); p.purpose = QStringLiteral("Ärger über Öl: 5 % ¼ é");
             post(d, p); }, 512,
         {{C1 + 93, pad("MUELLER, WEISS & REN", 27)}, {C1 + 155, pad("AERGER UEBER OEL 5 %  ", 27)},
          {C1 + 185, "00"}}},
        {"accounts with blanks and dashes", [](TmpsDTAUS& d) {
             // In numeric fields a blank becomes 0 and a dash is dropped: 1230456 and 1234, right
             // aligned in ten digits; their sum 1231690 lands in the E record at 30.
             Pay p; p.account = QStringLiteral("123 456"); post(d, p);
             p.account = QStringLiteral("12-34"); post(d, p); }, 768,
         {{C1 + 21, "0001230456"}, {C2 + 21, "0000001234"}, E(30, "00000000001231690")}},
        {"amounts in cents, ties to even", [](TmpsDTAUS& d) {
             // Ten-thousandths round to cents, ties to the even cent: 50 gives 0, 150 gives 2,
             // 123450 gives 1234 and 123550 gives 1236. The six amounts add up to 100000125921
             // cents, 13 digits at E offset 64.
             for (qint64 raw : {12345000LL, 50LL, 150LL, 123450LL, 123550LL, 9999999999900LL}) {
                 Pay p; p.raw = raw; post(d, p); } }, 128 + 6 * 256 + 128,
         {{C1 + 79, "00000123450"}, {C1 + 256 + 79, "00000000000"}, {C1 + 512 + 79, "00000000002"},
          {C1 + 768 + 79, "00000001234"}, {C1 + 1024 + 79, "00000001236"},
          {C1 + 1280 + 79, "99999999999"}, E(64, "0100000125921")}},
        {"bank codes out of range keep the field", [](TmpsDTAUS& d) {
             // Orderer codes outside 10000000..89999999 are ignored, so the header keeps 37040044.
             // Payee codes out of range are written as zeros and add nothing, leaving the E sum
             // 10000000 + 89999999.
             d.setBLZ(99999999); d.setBLZ(1234567); d.setBLZ(90000000);
             for (int blz : {99999999, 1234567, 10000000, 89999999}) { Pay p; p.blz = blz; post(d, p); } },
         128 + 4 * 256 + 128,
         {{A + 7, "37040044"}, {C1 + 13, "00000000"}, {C1 + 256 + 13, "00000000"},
          {C1 + 512 + 13, "10000000"}, {C1 + 768 + 13, "89999999"}, {C1 + 61, "37040044"},
          E(47, "00000000099999999")}},
        {"execution date 16 days out is ignored", [](TmpsDTAUS& d) {
             // A date more than 15 days after creation, or one before it, is refused, and the
             // creation date stays at 95.
             d.setAusfuehrungstermin(Created.addDays(16)); d.setAusfuehrungstermin(Created.addDays(-1)); }, 256,
         {{A + 50, "201224"}, {A + 95, "20122024"}}},
        {"execution date 15 days out is taken", [](TmpsDTAUS& d) {
             // Exactly 15 days after creation is accepted.
             d.setAusfuehrungstermin(Created.addDays(15)); }, 256,
         {{A + 95, "04012025"}}},
        {"text keys by selector and free key", [](TmpsDTAUS& d) {
             // Selectors 0, 1, 2, 3, 5, 9 and 10 give the keys at C offset 44 listed below. The
             // last record uses a free key: Schluessel and Ergaenzung are written as given, 53 and
             // 001, and its bank code, never set after Append, is zeros.
             for (int s : {0, 1, 2, 3, 5, 9, 10}) { Pay p; p.selector = s; post(d, p); }
             d.Append();
             d.Datensatz().FreierSchluessel = true;
             d.Datensatz().Schluessel = QStringLiteral("53");
             d.Datensatz().Ergaenzung = QStringLiteral("1");
             d.Post(); }, 128 + 8 * 256 + 128,
         {{C1 + 44, "04000"}, {C1 + 256 + 44, "05000"}, {C1 + 512 + 44, "05005"},
          {C1 + 768 + 44, "05006"}, {C1 + 1024 + 44, "05015"}, {C1 + 1280 + 44, "53000"},
          {C1 + 1536 + 44, "54000"}, {C1 + 1792 + 44, "53001"}, {C1 + 1792 + 13, "00000000"}}},
        {"at most 15 parts; beyond them text is dropped", [](TmpsDTAUS& d) {
             Pay p; p.payee = QStringLiteral("Erbengemeinschaft Meier-Lindau");
             p.purpose = line("Zeile 0");
             for (int i = 1; i <= 20; ++i) p.purpose += line(QByteArray("Zeile " + QByteArray::number(i)).constData());
             post(d, p); }, 128 + 256 + 4 * 128 + 128,
         {{C1, "0622C"}, {C1 + 185, "15"}, {C1 + 187, "01" + pad("DAU", 27)},
          {C1 + 216, "02" + pad("ZEILE 1", 27)},
          {C1 + 256 + 3 * 128, "02" + pad("ZEILE 14", 27) + blanks(3 * 29 + 12)}}},
        {"orderer name of more than 27 characters makes no part", [](TmpsDTAUS& d) {
             // The long name is cut to 27 characters both in the header and in each C record; the
             // orderer gets no kind-03 part and the part count stays 00.
             d.setKundenname(QStringLiteral("Jagdgenossenschaft Oberwiesental-Süd"));
             post(d, Pay()); }, 512,
         {{A + 23, "JAGDGENOSSENSCHAFT OBERWIES"}, {C1 + 128, "JAGDGENOSSENSCHAFT OBERWIES"},
          {C1, "0187C"}, {C1 + 185, "00"}}},
        {"orderer changes after posting reach every C record", [](TmpsDTAUS& d) {
             // Orderer settings changed after posting still show in every C record Save writes,
             // and the dashed account becomes 0000009876.
             post(d, Pay()); post(d, Pay());
             d.setBLZ(20050550); d.setKontonummer(QStringLiteral("98-76")); d.setKundenname(QStringLiteral("Jagd Süd")); },
         768,
         {{A + 7, "20050550"}, {C1 + 61, "200505500000009876"}, {C2 + 61, "200505500000009876"},
          {C1 + 128, pad("JAGD SUED", 27)}, {C2 + 128, pad("JAGD SUED", 27)}}},
        {"direct debits by a bank", [](TmpsDTAUS& d) {
             // Direct debits in a bank-made file give the flag LB in the header.
             d.setLastschriften(true); d.setKundendiskette(false); }, 256,
         {{A, "0128ALB3704004400000000"}}},
    };

    // Each case starts from a new component, then runs prepare and its own steps.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TmpsDTAUS dta;
        prepare(dta);
        c.drive(dta);
        const QByteArray file = saved(dta);
        ASSERT_EQ(file.size(), c.size);
        for (const Expect& e : c.expects) {
            // Trailer offsets count from the start of the last 128 bytes, where the E record lies.
            const int at = e.inTrailer ? int(file.size()) - 128 + e.offset : e.offset;
            EXPECT_EQ(file.mid(at, e.bytes.size()), e.bytes) << "at offset " << e.offset;
        }
    }
}

TEST(Dtaus, ConversionToTheDtausCharacterSet)
{
    using payout::DtaFeldArt;
    using payout::KonvertiereDTAText;
    struct Case { QString in; DtaFeldArt art; QByteArray out; };
    // Alphanumeric text is upper-cased, umlauts and ß (also a decomposed ü and a capital ẞ) become
    // two letters, other accented letters are dropped, and of the signs only $ % & * + , - . /
    // stay. Numeric text keeps ASCII digits, turns blanks into 0 and drops the rest, superscript
    // and Arabic-Indic digits included.
    const Case cases[] = {
        {QStringLiteral("Müller"), DtaFeldArt::Alphanumerisch, "MUELLER"},
        {QStringLiteral("Weiß"), DtaFeldArt::Alphanumerisch, "WEISS"},
        {QStringLiteral("René"), DtaFeldArt::Alphanumerisch, "REN"},
        {QStringLiteral("äöü ÄÖÜ"), DtaFeldArt::Alphanumerisch, "AEOEUE AEOEUE"},
        {QStringLiteral("Mu\u0308ller"), DtaFeldArt::Alphanumerisch, "MUELLER"}, // decomposed ü
        {QStringLiteral("GROẞ"), DtaFeldArt::Alphanumerisch, "GROSS"},
        {QStringLiteral("a$%&*+,-./b!?;:#'\"()_=@\t"), DtaFeldArt::Alphanumerisch, "A$%&*+,-./B"},
        {QStringLiteral("123 456"), DtaFeldArt::Numerisch, "1230456"},
        {QStringLiteral("12-34"), DtaFeldArt::Numerisch, "1234"},
        {QStringLiteral(" 1a²٣"), DtaFeldArt::Numerisch, "01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KonvertiereDTAText(c.in, c.art), c.out) << c.in.toStdString();

    // Only five bytes are written and compared; the sixth is never read.
    char field[6];
    payout::SetzeFeld(QStringLiteral("1234567"), DtaFeldArt::Numerisch, field, 5);
    EXPECT_EQ(QByteArray(field, 5), "12345"); // a long number keeps its leftmost digits
    payout::SetzeFeld(QStringLiteral("ab"), DtaFeldArt::Alphanumerisch, field, 5);
    EXPECT_EQ(QByteArray(field, 5), "AB   ");
}

TEST(Dtaus, PropertiesReadBack)
{
    TmpsDTAUS dta;
    // A new component has no records, so Eof and Bof both hold.
    EXPECT_TRUE(dta.Eof());
    EXPECT_TRUE(dta.Bof());
    EXPECT_EQ(dta.Dateiname(), QStringLiteral("DTAUS0"));
    EXPECT_TRUE(dta.Nachsatzaktualisierung());
    // a new header: direct debits made by the customer, dated today
    EXPECT_EQ(dta.Kennzeichen(), QStringLiteral("LK"));
    EXPECT_EQ(dta.Erstellungsdatum(), QDate::currentDate());
    EXPECT_EQ(dta.Ausfuehrungstermin(), QDate::currentDate());
    EXPECT_EQ(dta.BLZ(), 0);

    prepare(dta);
    dta.setReferenznummer(QStringLiteral("12345"));
    EXPECT_EQ(dta.Kennzeichen(), QStringLiteral("GK"));
    EXPECT_FALSE(dta.Lastschriften());
    EXPECT_TRUE(dta.Kundendiskette());
    EXPECT_EQ(dta.BLZ(), 37040044);
    EXPECT_EQ(dta.Kontonummer(), QStringLiteral("0532013000"));
    EXPECT_EQ(dta.Kundenname(), QStringLiteral("Jagdgenossenschaft Höhe"));
    EXPECT_EQ(dta.Erstellungsdatum(), Created);
    EXPECT_EQ(dta.Ausfuehrungstermin(), Created);
    // The reference number is padded with zeros to ten digits.
    EXPECT_EQ(dta.Referenznummer(), QStringLiteral("0000012345"));

    dta.setDateiname(QStringLiteral("x"));
    // Clear sets the file name back to its default as well.
    dta.Clear();
    EXPECT_EQ(dta.Dateiname(), QStringLiteral("DTAUS0"));
    EXPECT_EQ(dta.count(), 0);
}

TEST(Dtaus, BlzIniMakesOneBankMadeHeaderAndIsDeleted)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("blz.ini"));
    // Section and keys that mark the header as bank-made, with CR LF line ends.
    const QByteArray bankMade = "[Auftraggeber]\r\nBLZ=12345678\r\nBankDTA=J\r\n";

    // read when the component is created ...
    writeText(ini, bankMade);
    // With a folder given, the constructor reads blz.ini there and deletes it.
    TmpsDTAUS dta(dir.path());
    EXPECT_FALSE(QFile::exists(ini));
    EXPECT_FALSE(dta.Kundendiskette());
    QByteArray file = saved(dta);
    // Offset 6 holds the flag's second letter, B when bank-made and K when customer-made, and
    // offset 15 the bank code from the file.
    EXPECT_EQ(file.mid(6, 1), "B");
    EXPECT_EQ(file.mid(15, 8), "12345678");
    dta.setKundendiskette(true);
    file = saved(dta);
    EXPECT_EQ(file.mid(6, 1), "K");
    EXPECT_EQ(file.mid(15, 8), "12345678"); // only the flag changes

    // ... the next header is the customer's again
    dta.Clear();
    file = saved(dta);
    EXPECT_EQ(file.mid(6, 1), "K");
    EXPECT_EQ(file.mid(15, 8), "00000000");

    // ... and read by Clear
    writeText(ini, bankMade);
    dta.Clear();
    EXPECT_FALSE(QFile::exists(ini));
    file = saved(dta);
    EXPECT_EQ(file.mid(6, 1), "B");
    EXPECT_EQ(file.mid(15, 8), "12345678");

    // other contents: customer-made, and the file is still consumed
    for (const QByteArray& text : {QByteArray("[Auftraggeber]\nBLZ=12345678\nBankDTA=N\n"),
                                   QByteArray("[Andere]\nBankDTA=J\n"), QByteArray()}) {
        writeText(ini, text);
        dta.Clear();
        EXPECT_FALSE(QFile::exists(ini));
        file = saved(dta);
        EXPECT_EQ(file.mid(6, 1), "K") << text.toStdString();
        EXPECT_EQ(file.mid(15, 8), "00000000") << text.toStdString();
    }

    // default bank code with "J"; key names without regard to case
    writeText(ini, "[auftraggeber]\nbankdta=J\n");
    dta.Clear();
    file = saved(dta);
    EXPECT_EQ(file.mid(6, 1), "B");
    EXPECT_EQ(file.mid(15, 8), "00000000");

    // without a program folder nothing is looked for
    writeText(ini, bankMade);
    // Without a folder the constructor neither reads nor deletes the file.
    TmpsDTAUS other;
    EXPECT_TRUE(QFile::exists(ini));
    EXPECT_TRUE(other.Kundendiskette());
}

TEST(Dtaus, PostRewritesTheCurrentRecordAndKeepsTheSums)
{
    TmpsDTAUS dta;
    prepare(dta);
    Pay p;
    post(dta, p);
    // a second Post without Append rewrites the same record
    dta.Datensatz().Betrag = db::Money::fromRaw(100);
    dta.Datensatz().BLZ = 20050550;
    dta.Post();
    p.raw = 20000; p.account = QStringLiteral("7"); p.blz = 30020030;
    post(dta, p);
    EXPECT_EQ(dta.count(), 2);
    // Satznummer points Post at an earlier record; out of range it does nothing
    dta.Append();
    // Satznummer 1 makes Post rewrite the first record; 3 and -1 lie outside the two records and
    // change nothing.
    dta.Datensatz().Satznummer = 1;
    dta.Datensatz().Kontonummer = QStringLiteral("5");
    dta.Datensatz().BLZ = 99999999; // ignored: the field keeps 20050550
    dta.Datensatz().Empfaenger = QStringLiteral("Neu");
    dta.Post();
    dta.Datensatz().Satznummer = 3;
    dta.Post();
    dta.Datensatz().Satznummer = -1;
    dta.Post();
    EXPECT_EQ(dta.count(), 2);

    const QByteArray file = saved(dta);
    ASSERT_EQ(file.size(), 768);
    EXPECT_EQ(file.mid(C1 + 13, 18), "200505500000000005");
    EXPECT_EQ(file.mid(C1 + 79, 11), "00000000000"); // Append reset the amount
    EXPECT_EQ(file.mid(C1 + 93, 3), "NEU");
    // The sums follow the rewrites: accounts 5 + 7 = 12, bank codes 20050550 + 30020030 =
    // 50070580, cents 0 + 200 = 200.
    const QByteArray e = file.right(128);
    EXPECT_EQ(e.mid(10, 7), "0000002");
    EXPECT_EQ(e.mid(30, 17), "00000000000000012");
    EXPECT_EQ(e.mid(47, 17), "00000000050070580");
    EXPECT_EQ(e.mid(64, 13), "0000000000200");
}

TEST(Dtaus, RefusedPaymentsLeaveNoRecord)
{
    TmpsDTAUS dta;
    prepare(dta);
    struct Case { qint64 raw; int selector; };
    // Refused: a negative amount; 10^13 ten-thousandths, one billion; 9999999999950, a tie that
    // rounds to the even one billion; and selectors 4, 6, 7 and 11.
    const Case refused[] = {{-10000, 8}, {10'000'000'000'000LL, 8}, {9'999'999'999'950LL, 8},
                            {100, 4}, {100, 6}, {100, 7}, {100, 11}};
    for (const Case& c : refused) {
        Pay p;
        p.raw = c.raw;
        p.selector = c.selector;
        EXPECT_THROW(post(dta, p), db::Error) << c.raw << " " << c.selector;
        // A refused Post adds no record and leaves Satznummer at 0.
        EXPECT_EQ(dta.count(), 0);
        EXPECT_EQ(dta.Datensatz().Satznummer, 0);
    }
    try {
        Pay p;
        p.raw = -12345678;
        post(dta, p);
    } catch (const db::Error& e) {
        // The amount appears in German notation with all four decimal places.
        EXPECT_EQ(e.message(), QStringLiteral("Der Betrag -1.234,5678 liegt nicht zwischen 0,00 und 999.999.999,99 Euro."));
    }
    Pay top;
    top.raw = 9'999'999'999'949LL; // 999,999,999.9949 rounds to the largest amount
    EXPECT_NO_THROW(post(dta, top));
}

TEST(Dtaus, SaveFailuresAndTooLargeSumsAreReported)
{
    QTemporaryDir dir;
    TmpsDTAUS dta;
    prepare(dta);
    // The folder fehlt does not exist, so the file can't be created.
    dta.setDateiname(dir.filePath(QStringLiteral("fehlt/DTAUS1")));
    EXPECT_THROW(dta.Save(), db::Error);

    // 101 amounts of 999,999,999.99 exceed the 13 digits of the E record's sum
    for (int i = 0; i < 101; ++i) {
        Pay p;
        p.raw = 9'999'999'999'900LL;
        post(dta, p);
    }
    dta.setDateiname(dir.filePath(QStringLiteral("DTAUS1")));
    EXPECT_THROW(dta.Save(), db::Error);
    // A Save refused for its sums leaves no file behind.
    EXPECT_FALSE(QFile::exists(dta.Dateiname()));
}

TEST(Dtaus, AFullDiskKeepsThePreviousFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DTAUS0"));
    const QByteArray before(1024, 'A');
    writeText(path, before);
    TmpsDTAUS dta;
    prepare(dta);
    for (int i = 0; i < 40; ++i)
        post(dta, Pay{});
    dta.setDateiname(path);
    {
        // The file size is capped for this scope; 40 records of 256 bytes plus A and E need 10496
        // bytes.
        testsupport::FileSizeLimit disk(4096); // the new file needs about 10 KB
        try {
            dta.Save();
            ADD_FAILURE() << "a file that did not fit was reported written";
        } catch (const db::Error& e) {
            // The cause is named as the backup names it.
            EXPECT_EQ(e.message(), QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden (die Datei ist "
                                                  "zu groß für den Datenträger).")
                                       .arg(QDir::toNativeSeparators(path)));
        }
    }
    // The old 1024 bytes are untouched and no other file is left, so a failed write must neither
    // replace the target nor leave a partial file.
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"DTAUS0"});
    // Without the cap the same Save succeeds.
    dta.Save();
    EXPECT_GT(readAll(path).size(), 4096);
}

// On a disk that is really full the message says so, as the backup's does.
TEST(Dtaus, AFullDiskIsNamedAsTheCause)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DTAUS0"));
    // The lambda runs with dir on a small file system; an empty result means none could be
    // mounted.
    const auto message = testsupport::onTinyDisk(dir.path(), "4k", [&] {
        TmpsDTAUS dta;
        prepare(dta);
        for (int i = 0; i < 40; ++i) // about 10 KB
            post(dta, Pay{});
        dta.setDateiname(path);
        try {
            dta.Save();
        } catch (const db::Error& e) {
            return e.message();
        }
        return QStringLiteral("written");
    });
    if (!message)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(*message, QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden (kein Platz mehr auf dem "
                                       "Datenträger).")
                            .arg(QDir::toNativeSeparators(path)));
}

TEST(Dtaus, EventsFireInOrder)
{
    QTemporaryDir dir;
    TmpsDTAUS dta;
    QStringList log;
    // Each handler logs the record count at the moment it fires.
    dta.OnStart = [&](TmpsDTAUS* s) { log << QStringLiteral("start %1").arg(s->count()); };
    dta.OnAppend = [&](TmpsDTAUS* s) { log << QStringLiteral("append %1").arg(s->count()); };
    dta.OnSave = [&](TmpsDTAUS* s) {
        log << QStringLiteral("save %1 %2").arg(s->count()).arg(int(QFile::exists(s->Dateiname())));
    };
    prepare(dta);
    dta.setDateiname(dir.filePath(QStringLiteral("DTAUS1")));
    post(dta, Pay());
    post(dta, Pay());
    dta.Save();
    // OnStart fires once here, before the first record; each OnAppend fires before its record is
    // counted; OnSave fires with both records in and before the file exists.
    EXPECT_EQ(log, QStringList({"start 0", "append 0", "append 1", "save 2 0"}));
}

// --- an independent reader -----------------------------------------------------------------

struct ReadC {
    qint64 bankCode = 0, account = 0, cents = 0;
    QByteArray key;
    QByteArray payee, purpose, orderer; // field plus parts of its kind
};

struct ReadFile {
    QByteArray header;
    std::vector<ReadC> records;
    qint64 count = -1, sumAccounts = -1, sumBankCodes = -1, sumCents = -1;
};

// Reads a zero-padded number of width digits and reports any non-digit byte.
qint64 digits(const QByteArray& f, qsizetype at, int width)
{
    const QByteArray s = f.mid(at, width);
    for (char ch : s)
        if (ch < '0' || ch > '9')
            ADD_FAILURE() << "not numeric at " << at << ": " << s.constData();
    return s.toLongLong();
}

// Parses the layout apart from the writer: an A record, C records as long as byte 4 of the next
// record is C, then an E record that must be the last 128 bytes.
ReadFile readDtaus(const QByteArray& f)
{
    ReadFile r;
    for (char ch : f)
        if ((unsigned char)ch < 0x20 || (unsigned char)ch > 0x7e)
            ADD_FAILURE() << "byte outside the DTAUS set: " << int((unsigned char)ch);
    if (f.size() < 256 || f.left(5) != "0128A") {
        ADD_FAILURE() << "no A record";
        return r;
    }
    r.header = f.left(128);
    qsizetype pos = 128;
    while (pos + 5 <= f.size() && f.at(pos + 4) == 'C') {
        const int length = int(digits(f, pos, 4));
        const int parts = int(digits(f, pos + 185, 2));
        EXPECT_EQ(length, 187 + 29 * parts);
        EXPECT_LE(parts, 15);
        // Parts beyond two fill 128-byte blocks of four, so blocks is the rounded-up quotient: 3
        // or 6 parts need 1 block, 7 need 2 and 15 need 4.
        const int blocks = parts <= 2 ? 0 : (parts - 2 + 3) / 4;
        ReadC c;
        c.bankCode = digits(f, pos + 13, 8);
        c.account = digits(f, pos + 21, 10);
        c.key = f.mid(pos + 44, 5);
        c.cents = digits(f, pos + 79, 11);
        EXPECT_EQ(f.mid(pos + 5, 8), "00000000");
        EXPECT_EQ(f.mid(pos + 182, 1), "1");
        // Each text gathers its field followed by the parts of its kind, in part order.
        c.payee = f.mid(pos + 93, 27);
        c.orderer = f.mid(pos + 128, 27);
        c.purpose = f.mid(pos + 155, 27);
        for (int n = 1; n <= parts; ++n) {
            // Parts 1 and 2 lie at 187 and 216; part n from 3 on lies in block (n - 3) / 4 at slot
            // (n - 3) % 4, so part 7 starts at 256 + 128.
            const qsizetype slot = n <= 2 ? pos + 187 + (n - 1) * 29
                                          : pos + 256 + (n - 3) / 4 * 128 + (n - 3) % 4 * 29;
            const QByteArray kind = f.mid(slot, 2), text = f.mid(slot + 2, 27);
            if (kind == "01") c.payee += text;
            else if (kind == "02") c.purpose += text;
            else if (kind == "03") c.orderer += text;
            else ADD_FAILURE() << "unknown part kind " << kind.constData();
        }
        // unused slots are blank
        const qsizetype end = pos + 256 + 128 * blocks;
        // Slots after the last part, up to the end of the last block, must be blank.
        for (int n = parts + 1; n <= 2 + 4 * blocks; ++n) {
            const qsizetype slot = n <= 2 ? pos + 187 + (n - 1) * 29
                                          : pos + 256 + (n - 3) / 4 * 128 + (n - 3) % 4 * 29;
            EXPECT_EQ(f.mid(slot, 29), blanks(29));
        }
        r.records.push_back(c);
        pos = end;
    }
    if (pos + 128 != f.size() || f.mid(pos, 5) != "0128E") {
        ADD_FAILURE() << "no E record at " << pos;
        return r;
    }
    r.count = digits(f, pos + 10, 7);
    r.sumAccounts = digits(f, pos + 30, 17);
    r.sumBankCodes = digits(f, pos + 47, 17);
    r.sumCents = digits(f, pos + 64, 13);
    return r;
}

TEST(Dtaus, RoundTripThroughAnIndependentReader)
{
    struct Name { QString given; QByteArray dtaus; };
    const Name names[] = {
        {QStringLiteral("Müller, Anna"), "MUELLER, ANNA"},
        {QStringLiteral("Weiß-Größer, Jürgen"), "WEISS-GROESSER, JUERGEN"},
        {QStringLiteral("Erbengemeinschaft Hubertus Oberländer"), "ERBENGEMEINSCHAFT HUBERTUS OBERLAENDER"},
        {QStringLiteral("René Dupont"), "REN DUPONT"},
        {QStringLiteral("Öko-Hof GbR"), "OEKO-HOF GBR"},
    };
    // A fixed seed, so each run posts the same 400 records.
    std::mt19937 rng(20240502);
    TmpsDTAUS dta;
    prepare(dta);
    struct Sent { qint64 bankCode, account, cents; QByteArray payee, purpose; };
    std::vector<Sent> sent;
    for (int i = 0; i < 400; ++i) {
        Sent s;
        // Bank codes stay within 10000000..89999999, the range the writer accepts, and accounts
        // within ten digits.
        s.bankCode = 10000000 + qint64(rng() % 80000000);
        s.account = qint64(rng() % 10000000000ULL);
        // Under 10^8 cents each, so 400 records stay far below the 13-digit sum.
        s.cents = qint64(rng() % 100000000);
        const Name& n = names[rng() % std::size(names)];
        // The expected payee is the converted form; a name over 27 characters goes on in a kind-01
        // part, which the reader appends.
        s.payee = n.dtaus;
        QString purpose;
        const int lines = 1 + int(rng() % 5);
        for (int l = 0; l < lines; ++l) {
            const QByteArray text = "ZEILE " + QByteArray::number(l) + " NR " + QByteArray::number(i);
            purpose += QString::fromLatin1(text).leftJustified(27, u' ');
            s.purpose += text.leftJustified(27, ' ');
        }
        dta.Append();
        auto& d = dta.Datensatz();
        d.BLZ = int(s.bankCode);
        d.Kontonummer = QString::number(s.account);
        d.Betrag = db::Money::fromCents(s.cents);
        d.Textschluessel = 8;
        d.Empfaenger = n.given;
        d.Verwendungszweck = purpose;
        dta.Post();
        if (i % 7 == 3) { // a rewrite changes what the record adds to the sums
            s.cents += 1;
            s.bankCode = 20050550;
            d.Betrag = db::Money::fromCents(s.cents);
            d.BLZ = int(s.bankCode);
            dta.Post();
        }
        sent.push_back(s);
    }

    const ReadFile r = readDtaus(saved(dta));
    ASSERT_EQ(r.records.size(), sent.size());
    qint64 accounts = 0, bankCodes = 0, cents = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const ReadC& c = r.records[i];
        EXPECT_EQ(c.bankCode, sent[i].bankCode);
        EXPECT_EQ(c.account, sent[i].account);
        EXPECT_EQ(c.cents, sent[i].cents);
        // Selector 8 gives key 51000.
        EXPECT_EQ(c.key, "51000");
        EXPECT_EQ(c.payee.trimmed(), sent[i].payee);
        // Trimmed because the last field or part is padded with blanks.
        EXPECT_EQ(c.purpose.trimmed(), sent[i].purpose.trimmed());
        EXPECT_EQ(c.orderer, pad("JAGDGENOSSENSCHAFT HOEHE", 27));
        accounts += c.account;
        bankCodes += c.bankCode;
        cents += c.cents;
    }
    EXPECT_EQ(r.count, qint64(sent.size()));
    EXPECT_EQ(r.sumAccounts, accounts);
    EXPECT_EQ(r.sumBankCodes, bankCodes);
    EXPECT_EQ(r.sumCents, cents);
}

// --- the headless driver -------------------------------------------------------------------

int runDriver(const QStringList& args, QByteArray* err)
{
    // Runs the program at HM_RUN and returns -1 if it is not done within 60 seconds, otherwise its
    // exit code, with its error output in err.
    QProcess p;
    p.start(QStringLiteral(HM_RUN), args);
    if (!p.waitForFinished(60000))
        return -1;
    *err = p.readAllStandardError();
    return p.exitCode();
}

TEST(Dtaus, DriverWritesWhatTheComponentWrites)
{
    if (!QFile::exists(QStringLiteral(HM_RUN)))
        GTEST_SKIP() << "hegemark-run not built";
    QTemporaryDir dir;
    // The execution date lies seven days after creation, within the accepted range.
    const QJsonObject orderer{{"BLZ", "37040044"}, {"Kontonummer", "532013000"},
                              {"Kundenname", "Jagdgenossenschaft Höhe"},
                              {"Erstellungsdatum", "2024-12-20"}, {"Ausfuehrungstermin", "2024-12-27"}};
    // A bank code comes as a number or a string, amounts with a point or a comma, a purpose as one
    // string or an array of lines; "0,015" must round like 150 ten-thousandths, to 2 cents.
    const QJsonArray payments{
        QJsonObject{{"BLZ", 10020030}, {"Kontonummer", "123 456"}, {"Betrag", "1234.50"},
                    {"Empfaenger", "Müller, Anna"}, {"Verwendungszweck", "Jagdpacht 2024"}},
        QJsonObject{{"BLZ", "20050550"}, {"Kontonummer", "98-76"}, {"Betrag", "0,015"},
                    {"Empfaenger", "Erbengemeinschaft Meier-Lindau"},
                    {"Verwendungszweck", QJsonArray{"Jagdpacht 2024", "", "Flur 3"}},
                    {"Textschluessel", 9}},
    };
    const QString in = dir.filePath(QStringLiteral("in.json"));
    const QString out = dir.filePath(QStringLiteral("DTAUS1"));
    writeText(in, QJsonDocument(QJsonObject{{"Auftraggeber", orderer}, {"Zahlungen", payments}}).toJson());
    QByteArray err;
    ASSERT_EQ(runDriver({QStringLiteral("dtaus"), in, out}, &err), 0) << err.constData();

    // The same data posted directly; the program's file must equal it byte for byte.
    TmpsDTAUS dta;
    prepare(dta);
    dta.setAusfuehrungstermin(QDate(2024, 12, 27));
    Pay p;
    p.account = QStringLiteral("123 456");
    p.payee = QStringLiteral("Müller, Anna");
    post(dta, p);
    p.blz = 20050550;
    p.account = QStringLiteral("98-76");
    p.raw = 150;
    p.payee = QStringLiteral("Erbengemeinschaft Meier-Lindau");
    p.purpose = line("Jagdpacht 2024") + line("Flur 3"); // empty lines are left out
    p.selector = 9;
    post(dta, p);
    EXPECT_EQ(readAll(out), saved(dta));

    // bad input: a German message and no file
    const QString bad = dir.filePath(QStringLiteral("bad.json"));
    const QString none = dir.filePath(QStringLiteral("none"));
    // A bank code containing a letter, an amount with two points, and text that is not JSON each
    // end with exit code 1, a message naming the field, and no output file.
    writeText(bad, R"({"Auftraggeber": {"BLZ": "3704x"}, "Zahlungen": []})");
    EXPECT_EQ(runDriver({QStringLiteral("dtaus"), bad, none}, &err), 1);
    EXPECT_TRUE(err.contains("Bankleitzahl")) << err.constData();
    writeText(bad, R"({"Auftraggeber": {"BLZ": "37040044"}, "Zahlungen": [{"Betrag": "1.2.3"}]})");
    EXPECT_EQ(runDriver({QStringLiteral("dtaus"), bad, none}, &err), 1);
    EXPECT_TRUE(err.contains("Betrag")) << err.constData();
    writeText(bad, "{");
    EXPECT_EQ(runDriver({QStringLiteral("dtaus"), bad, none}, &err), 1);
    EXPECT_FALSE(QFile::exists(none));
}

TEST(Dtaus, DriverKeepsTheDayTheFileWasBegunForARefusedExecutionDate)
{
    if (!QFile::exists(QStringLiteral(HM_RUN)))
        GTEST_SKIP() << "hegemark-run not built";
    QTemporaryDir dir;
    // The execution date lies more than 15 days after creation, so it is refused.
    const QJsonObject orderer{{"BLZ", "37040044"}, {"Kontonummer", "532013000"}, {"Kundenname", "JG"},
                              {"Erstellungsdatum", "2024-12-20"}, {"Ausfuehrungstermin", "2025-01-30"}};
    const QString in = dir.filePath(QStringLiteral("in.json"));
    const QString out = dir.filePath(QStringLiteral("DTAUS1"));
    writeText(in, QJsonDocument(QJsonObject{{"Auftraggeber", orderer}, {"Zahlungen", QJsonArray{}}}).toJson());
    QByteArray err;
    ASSERT_EQ(runDriver({QStringLiteral("dtaus"), in, out}, &err), 0) << err.constData();
    // The refused date is replaced by the day of the run, not by the creation date, and a hint
    // saying so goes to the error output.
    const QDate begun = QDate::currentDate();
    const QByteArray file = readAll(out);
    EXPECT_EQ(file.mid(A + 50, 6), "201224") << "creation date as given";
    EXPECT_EQ(file.mid(A + 95, 8), begun.toString(QStringLiteral("ddMMyyyy")).toLatin1()) << "not the creation date";
    EXPECT_TRUE(QString::fromUtf8(err).contains(QStringLiteral("Hinweis: Der Ausführungstermin 30.01.2025 liegt nicht "
                                                               "zwischen dem Erstellungsdatum und 15 Tagen danach; es gilt %1.")
                                                    .arg(begun.toString(QStringLiteral("dd.MM.yyyy")))))
        << err.constData();
}

} // namespace
