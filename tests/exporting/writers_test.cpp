// Files of the grid exports read back by independent readers: XLSX by openpyxl, HTML and
// delimited text by Python's own parsers.
#include "db/convert.h"
#include "exporting/tablewriter.h"

#include "readback.h"

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace exporting;
using db::FieldType;

namespace {

// Owners with their parcels beneath, the kinds of value that go wrong: formula-like text,
// quotes and separators, markup, umlauts, money with cents, an area with and without
// decimals, dates, empty values, logicals.
Layout ownerLayout()
{
    // Two levels: owners at level 0 and their parcels at level 1. The fifth value of a column is
    // its fixed number of decimals, as in the formats test, so FlurGroesse prints 1200,50 in text
    // formats while XLSX keeps the number 1200.5.
    Layout l;
    l.levels = {{{"IDBesitzer", "IDEigentümer", FieldType::String, 10},
                 {"Name", "Name", FieldType::String, 25},
                 {"FlurGesamt", "Fläche", FieldType::Float, 0},
                 {"Guthaben", "Guthaben", FieldType::Money, 0},
                 {"GebDatum", "GebDatum", FieldType::Date, 0},
                 {"Anwesend", "Anwesend", FieldType::Boolean, 0},
                 {"AnzahlFlur", "AnzahlFlur", FieldType::Integer, 0}},
                {{"FlurNr", "FlurNr", FieldType::String, 10}, {"FlurGroesse", "FlurGroesse", FieldType::Float, 0, 2}}};
    l.sheetName = QStringLiteral("Eigentümer");
    return l;
}

void writeOwners(TableWriter& w)
{
    // Money is passed as qint64 in ten-thousandths: 12345000 becomes 1234.5 in XLSX and 1234,50 €
    // in text. The formula-like name must stay text.
    w.row(0, {QString("10001"), QString("=SUMME(A1:A9)"), 3500.0, qint64(12345000), QDate(1950, 3, 3), true, qint64(2)});
    // Level-1 rows fill only the parcel columns; the writers place them one column to the right,
    // which is why the readers see an empty first cell.
    w.row(1, {QString("7/12"), 1200.5});
    w.row(1, {QString("7/13"), 2299.5});
    // 0.1 + 0.2 must come out as 0.3, without its binary tail. The empty date and the empty count
    // are QVariant() and give empty cells, which the XLSX reader drops at the row end.
    w.row(0, {QString("10002"), QString("Müller; \"Sohn\" <b>&"), 0.1 + 0.2, qint64(-5000), QVariant(), false, QVariant()});
    // The footer has fewer values than there are columns; 3500.3 and 1234 (12340000
    // ten-thousandths) are read back under Fläche and Guthaben.
    w.footer({QString("Anzahl: 2"), QVariant(), 3500.3, qint64(12340000)});
}

// Writers are driven as open, then rows and footer, then commit; only the commit puts the file at
// the path, as the replacement test checks.
QString writeFile(Format f, const Layout& layout, const QString& path)
{
    auto w = makeWriter(f);
    w->open(path, layout);
    writeOwners(*w);
    w->commit();
    return path;
}

// Each row is prefixed with its outline level. Dates get a leading D so they cannot pass for text,
// and trailing empty cells are dropped so that short rows compare cleanly.
const char* XlsxReader = R"(
import sys, json, datetime, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
def conv(v):
    if isinstance(v, datetime.datetime): return "D" + v.date().isoformat()
    return v
rows = []
for r in ws.iter_rows():
    vals = [conv(c.value) for c in r]
    while vals and vals[-1] is None: vals.pop()
    rows.append([ws.row_dimensions[r[0].row].outline_level] + vals)
print(json.dumps({"sheet": ws.title, "rows": rows}, ensure_ascii=False))
)";

// Collects the meta charset and, for each tr, the concatenated text of every td or th. Entities
// come back decoded, and an unescaped tag inside a cell would vanish from the text read back.
const char* HtmlReader = R"(
import sys, json
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(s):
        super().__init__(); s.rows = []; s.cell = None; s.charset = None
    def handle_starttag(s, tag, attrs):
        if tag == "meta": s.charset = dict(attrs).get("charset")
        if tag == "tr": s.rows.append([])
        if tag in ("td", "th"): s.cell = ""
    def handle_endtag(s, tag):
        if tag in ("td", "th"): s.rows[-1].append(s.cell); s.cell = None
    def handle_data(s, d):
        if s.cell is not None: s.cell += d
p = P(); p.feed(open(sys.argv[1], encoding="utf-8").read())
print(json.dumps({"charset": p.charset, "rows": p.rows}, ensure_ascii=False))
)";

// Reads the raw bytes as cp1252 and splits on ';' with '"' quoting. The crlf flag is true only
// when every line feed comes with a carriage return; the euro flag reports whether the byte cp1252
// uses for the euro sign occurs.
const char* CsvReader = R"(
import sys, json, csv
raw = open(sys.argv[1], "rb").read()
text = raw.decode("cp1252")
rows = list(csv.reader(text.splitlines(), delimiter=";", quotechar='"'))
print(json.dumps({"crlf": raw.count(b"\r\n") == raw.count(b"\n"), "euro": b"\x80" in raw, "rows": rows}, ensure_ascii=False))
)";

} // namespace

TEST(ExportWriters, FilesReadBackByIndependentReaders)
{
    // One case per format and title-row setting; expected holds the compact JSON that the reader
    // prints.
    struct Case {
        const char* name;
        Format format;
        const char* reader;
        bool titleRow;
        const char* expected;
    };
    // Without the title row the detail header row FlurNr, FlurGroesse goes as well. HTML shows
    // empty strings where XLSX has null, and gives logicals as Wahr/Falsch.
    const Case cases[] = {
        {"xlsx with title row: numbers, money, dates and logicals typed, formula text kept as text, details one "
         "column in and one outline level down",
         Format::Xlsx, XlsxReader, true,
         R"j({"rows":[)j"
         R"j([0,"IDEigentümer","Name","Fläche","Guthaben","GebDatum","Anwesend","AnzahlFlur"],)j"
         R"j([0,"10001","=SUMME(A1:A9)",3500,1234.5,"D1950-03-03",true,2],)j"
         R"j([1,null,"FlurNr","FlurGroesse"],[1,null,"7/12",1200.5],[1,null,"7/13",2299.5],)j"
         R"j([0,"10002","Müller; \"Sohn\" <b>&",0.3,-0.5,null,false],)j"
         R"j([0,"Anzahl: 2",null,3500.3,1234]],"sheet":"Eigentümer"})j"},
        {"xlsx without title row", Format::Xlsx, XlsxReader, false,
         R"j({"rows":[)j"
         R"j([0,"10001","=SUMME(A1:A9)",3500,1234.5,"D1950-03-03",true,2],)j"
         R"j([1,null,"7/12",1200.5],[1,null,"7/13",2299.5],)j"
         R"j([0,"10002","Müller; \"Sohn\" <b>&",0.3,-0.5,null,false],)j"
         R"j([0,"Anzahl: 2",null,3500.3,1234]],"sheet":"Eigentümer"})j"},
        {"html escaped, German data formats", Format::Html, HtmlReader, true,
         R"j({"charset":"utf-8","rows":[)j"
         R"j(["IDEigentümer","Name","Fläche","Guthaben","GebDatum","Anwesend","AnzahlFlur"],)j"
         R"j(["10001","=SUMME(A1:A9)","3500","1234,50 €","03.03.1950","Wahr","2"],)j"
         R"j(["","FlurNr","FlurGroesse"],["","7/12","1200,50"],["","7/13","2299,50"],)j"
         R"j(["10002","Müller; \"Sohn\" <b>&","0,3","-0,50 €","","Falsch",""],)j"
         R"j(["Anzahl: 2","","3500,3","1234,00 €","","",""]]})j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new temporary folder for each case keeps one case's file from being read in another.
        QTemporaryDir dir;
        Layout l = ownerLayout();
        l.titleRow = c.titleRow;
        // The file name takes the format's own extension.
        const QString file = writeFile(c.format, l, dir.filePath("export." + extension(c.format)));
        EXPECT_EQ(readback::compact(readback::python(c.reader, file)).toStdString(), c.expected);
    }
}

TEST(ExportWriters, DelimitedTextInAnsiWithCrLfAndQuotedTexts)
{
    QTemporaryDir dir;
    Layout l = ownerLayout();
    // Ansi makes the writer use cp1252, which the reader decodes; the euro sign must then appear
    // as its single cp1252 byte.
    l.encoding = Encoding::Ansi;
    // Only numbers and money change to the point, giving 1234.50 € and 0.3; dates keep 03.03.1950
    // and logicals keep Wahr/Falsch.
    l.formats.decimalSeparator = QLatin1Char('.');
    const QString file = writeFile(Format::Text, l, dir.filePath("export.txt"));
    // The name containing ';' and '"' comes back whole, so the writer must quote it and double its
    // inner quotes for Python's csv reader.
    EXPECT_EQ(readback::compact(readback::python(CsvReader, file)).toStdString(),
              std::string(R"j({"crlf":true,"euro":true,"rows":[)j"
                                R"j(["IDEigentümer","Name","Fläche","Guthaben","GebDatum","Anwesend","AnzahlFlur"],)j"
                                R"j(["10001","=SUMME(A1:A9)","3500","1234.50 €","03.03.1950","Wahr","2"],)j"
                                R"j(["","FlurNr","FlurGroesse"],["","7/12","1200.50"],["","7/13","2299.50"],)j"
                                R"j(["10002","Müller; \"Sohn\" <b>&","0.3","-0.50 €","","Falsch",""],)j"
                                R"j(["Anzahl: 2","","3500.3","1234.00 €","","",""]]})j"));
}

TEST(ExportWriters, AFileIsReplacedOnlyByACommit)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("alt.xlsx");
    {
        // An existing file with known bytes, so any write to the path would show.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("alt");
    }
    // Each format is opened on the same path, given a row and dropped without a commit; the old
    // bytes must survive each time.
    for (Format fmt : {Format::Text, Format::Html, Format::Xlsx}) {
        SCOPED_TRACE(extension(fmt).toStdString());
        auto w = makeWriter(fmt);
        w->open(file, ownerLayout());
        w->row(0, {QString("10001")});
        w.reset();  // abandoned: e.g. the user cancelled or a row raised
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("alt"));
    }
    try {
        // The folder does not exist, so open itself must raise a db::Error that names the file,
        // before any row is written.
        makeWriter(Format::Xlsx)->open(dir.filePath("fehlt/export.xlsx"), ownerLayout());
        ADD_FAILURE() << "no error for a missing folder";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().startsWith("Die Datei \"")) << e.message().toStdString();
    }
}

TEST(ExportWriters, DataFormatsOfNumbersAndDates)
{
    struct Case {
        const char* name;
        QVariant value;
        FieldType type;
        int decimals;
        const char* decimal;
        bool grouping;
        const char* dateFormat;
        const char* expected;
    };
    // Decimals -1 means none are fixed: 3500.0 prints 3500 and 3500.25 prints 3500,25, while 2
    // fixed decimals turn 2.5 into 2,50. Money -12345678 ten-thousandths is -1234.5678, with all
    // four decimals kept and grouped.
    const Case cases[] = {
        {"area without decimals stays whole", 3500.0, FieldType::Float, -1, ",", false, "", "3500"},
        {"area with decimals takes the comma", 3500.25, FieldType::Float, -1, ",", false, "", "3500,25"},
        {"binary noise is not written", 0.1 + 0.2, FieldType::Float, -1, ".", false, "", "0.3"},
        {"fixed decimals", 2.5, FieldType::Float, 2, ",", false, "", "2,50"},
        {"grouping on request", -1234567.5, FieldType::Float, 2, ",", true, "", "-1.234.567,50"},
        {"money keeps its exact cents", qint64(-12345678), FieldType::Money, -1, ",", true, "", "-1.234,5678 €"},
        {"large integer", qint64(1234567), FieldType::Integer, -1, ",", false, "", "1234567"},
        {"date with leading zeros", QDate(2007, 3, 4), FieldType::Date, -1, ",", false, "dd.MM.yyyy", "04.03.2007"},
        {"date without leading zeros", QDate(2007, 3, 4), FieldType::Date, -1, ",", false, "d.M.yyyy", "4.3.2007"},
        {"empty value", QVariant(), FieldType::Float, -1, ",", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFormats f;
        f.decimalSeparator = QLatin1Char(c.decimal[0]);
        f.thousandsGrouping = c.grouping;
        // An empty date format leaves the default, which the other tests show giving dd.MM.yyyy.
        if (*c.dateFormat)
            f.dateFormat = c.dateFormat;
        // Column takes name, label, type, a value left at 0, then the decimals.
        Column col{"X", "", c.type, 0, c.decimals};
        EXPECT_EQ(f.text(c.value, col), QString::fromUtf8(c.expected));
    }
}

TEST(ExportWriters, MoneyTextsAtTheirEdges)
{
    struct Case {
        qint64 raw; // ten-thousandths
        bool grouping;
        const char* currency;
        const char* expected;
    };
    // Money texts keep at least two and at most four decimals with trailing zeros cut: 0 gives
    // 0,00, and -50 (that is -0.0050) gives -0,005. An empty currency drops the sign and its
    // space. The qint64 minimum checks the text where the magnitude, 9223372036854775808, has no
    // positive qint64.
    const Case cases[] = {
        {0, false, "€", "0,00 €"},
        {12340000, true, "€", "1.234,00 €"},
        {-1, false, "", "-0,0001"},
        {-50, false, "", "-0,005"},
        {9990000, true, "", "999,00"},          // three digits: no mark
        {10000000, true, "", "1.000,00"},
        {-1234567891234, true, "EUR", "-123.456.789,1234 EUR"},
        {std::numeric_limits<qint64>::min(), true, "", "-922.337.203.685.477,5808"},
        {std::numeric_limits<qint64>::max(), false, "", "922337203685477,5807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        DataFormats f;
        f.thousandsGrouping = c.grouping;
        // The currency is given as UTF-8 so that € arrives as one character.
        f.currency = QString::fromUtf8(c.currency);
        EXPECT_EQ(f.text(c.raw, Column{"X", "", FieldType::Money, 0}), QString::fromUtf8(c.expected));
    }
    // The payout files' marks: both "." (the thousands mark is then the same character).
    DataFormats dots;
    dots.decimalSeparator = QLatin1Char('.');
    dots.thousandsGrouping = true;
    dots.currency.clear();
    // 12345678900 ten-thousandths is 1234567.89; grouping by three gives 1.234.567, and the
    // decimal point follows it, so the last dot is told apart only by its position.
    EXPECT_EQ(dots.text(qint64(12345678900), Column{"X", "", FieldType::Money, 0}), QStringLiteral("1.234.567.89"));
}

TEST(ExportWriters, HtmlCellsKeepLineBreaksAndMarkupAsText)
{
    QTemporaryDir dir;
    Layout l;
    // One level of text, date and money columns with no title row, so the file's first tr holds
    // data.
    l.levels = {{{"Text", "Text", FieldType::String, 40}, {"Datum", "Datum", FieldType::Date, 0}, {"Betrag", "Betrag", FieldType::Money, 0}}};
    l.titleRow = false;
    auto w = makeWriter(Format::Html);
    const QString path = dir.filePath("zeilen.html");
    w->open(path, l);
    // CRLF and LF become <br> while a lone CR stays, and markup and quotes are escaped.
    w->row(0, {QString("a\r\nb\nc\rd <i>&\"x\""), QString("2007-03-04"), QString("k. A.")});
    // An empty text and an empty date give empty cells; -12345 ten-thousandths gives -1,2345 € in
    // a cell of class n.
    w->row(0, {QString(), QVariant(), qint64(-12345)});
    w->commit();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray html = f.readAll();
    // A text in a date column is read as a date; a text in a number column stays left.
    EXPECT_TRUE(html.contains("<tr><td>a<br>b<br>c\rd &lt;i&gt;&amp;&quot;x&quot;</td><td>04.03.2007</td><td>k. A.</td></tr>\r\n"))
        << html.constData();
    // Each table row ends with CRLF.
    EXPECT_TRUE(html.contains("<tr><td></td><td></td><td class=\"n\">-1,2345 €</td></tr>\r\n")) << html.constData();
}

// The grid export hands stored texts on as UTF-8 bytes: the HTML file is the same byte for
// byte as from the same texts as QStrings, whatever they hold.
TEST(ExportWriters, HtmlTakesTextsAsUtf8BytesWithTheSameResult)
{
    QTemporaryDir dir;
    Layout l;
    // A second level and a label containing markup send the header and the detail rows through the
    // same text handling.
    l.levels = {{{"Text", "Täxt <1>", FieldType::String, 40}, {"Fläche", "Fläche", FieldType::Float, 0},
                 {"Betrag", "Betrag", FieldType::Money, 0}, {"Memo", "Memo", FieldType::Memo, 0}},
                {{"Nr", "Nr", FieldType::String, 10}}};
    // The texts mix line breaks, markup, non-ASCII letters, an empty text and lone CRs, so any
    // difference between the byte path and the QString path would change the file.
    const std::vector<QByteArray> texts{"a\r\nb\nc\rd <i>&\"x\"", "Größe ÄÖÜ ß", "\xF0\x9F\x98\x80 & \xE2\x82\xAC",
                                        "", "\r", "\r\r\n\n", "x\"", "\xEF\xBF\xBF"};
    // Writes the same rows either as Utf8Text byte views or as QStrings decoded from them; the two
    // files are then compared byte for byte.
    auto write = [&](const QString& name, bool bytes) {
        auto w = makeWriter(Format::Html);
        const QString path = dir.filePath(name);
        w->open(path, l);
        // With the default UTF-8 encoding the HTML writer accepts byte texts.
        EXPECT_TRUE(w->takesUtf8());
        for (const QByteArray& t : texts) {
            const QVariant v = bytes ? QVariant::fromValue(Utf8Text{t.constData(), t.size()}) : QVariant(QString::fromUtf8(t));
            // The same value goes into the String column and the Memo column, so both column types
            // take bytes.
            w->row(0, {v, 1234.5, qint64(-12345), v});
            w->row(1, {v});
        }
        w->footer({QString("Anzahl: 8"), 3500.3});
        w->commit();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    const QByteArray plain = write("texte.html", false);
    EXPECT_EQ(write("bytes.html", true), plain);
    EXPECT_TRUE(plain.contains("<tr><td>a<br>b<br>c\rd &lt;i&gt;&amp;&quot;x&quot;</td><td class=\"n\">1234,5</td>"
                               "<td class=\"n\">-1,2345 €</td><td>a<br>b<br>c\rd &lt;i&gt;&amp;&quot;x&quot;</td></tr>\r\n"))
        << plain.constData();
    // The text "\r\r\n\n" shows the rule: the first CR stands alone and stays, and the CRLF and
    // the LF each become <br>.
    EXPECT_TRUE(plain.contains("<tr><td>\r<br><br></td>")) << plain.constData();

    // Only the UTF-8 file takes them; other writers get QStrings.
    Layout ansi = l;
    ansi.encoding = Encoding::Ansi;
    // The HTML writer takes bytes only while its encoding is UTF-8; with Ansi it wants QStrings,
    // and neither XLSX nor text takes them with the default layout.
    for (Format f : {Format::Html, Format::Xlsx, Format::Text}) {
        auto w = makeWriter(f);
        w->open(dir.filePath("x"), f == Format::Html ? ansi : l);
        EXPECT_FALSE(w->takesUtf8()) << int(f);
    }
}

namespace {

// The UTF-8 form of code point C.
QByteArray encoded(char32_t c)
{
    // Builds the one- to four-byte UTF-8 sequence by code point range. Surrogates are encoded like
    // any other three-byte value, which lets the test check that they are refused.
    QByteArray b;
    if (c < 0x80) {
        b += char(c);
    } else if (c < 0x800) {
        b += char(0xC0 | (c >> 6));
        b += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        b += char(0xE0 | (c >> 12));
        b += char(0x80 | ((c >> 6) & 0x3F));
        b += char(0x80 | (c & 0x3F));
    } else {
        b += char(0xF0 | (c >> 18));
        b += char(0x80 | ((c >> 12) & 0x3F));
        b += char(0x80 | ((c >> 6) & 0x3F));
        b += char(0x80 | (c & 0x3F));
    }
    return b;
}

bool readsBackUnchanged(const QByteArray& b)
{
    // Malformed bytes are replaced when decoded, so they do not come back the same after a round
    // trip through QString.
    return QString::fromUtf8(b).toUtf8() == b;
}

} // namespace

// Bytes taken as well-formed are always what a QString would give back: every code point
// (noncharacters too) is, surrogates, overlong forms, cut and stray bytes are not.
TEST(ExportWriters, WellFormedUtf8IsWhatAQStringGivesBack)
{
    // Covers every code point from 0 to 0x10FFFF, placed between x and y so that the check sees it
    // among other characters.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const QByteArray b = "x" + encoded(c) + "y";
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        // Only the surrogate range D800 to DFFF is refused.
        ASSERT_EQ(db::isWellFormedUtf8(b.constData(), b.size()), !surrogate) << std::hex << uint(c);
        if (!surrogate)
            ASSERT_TRUE(readsBackUnchanged(b)) << std::hex << uint(c);
    }
    const char* const bad[] = {"\xC3", "A\xC3", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80",
                               "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\x80", "\xE2\x82",
                               "\xE2\x28\xA1", "\xF0\x9F\x98", "\xEF\xBB\xBF" "A"};
    // Each bad sequence must be refused by both the checker and QString.
    for (const char* b : bad) {
        EXPECT_FALSE(db::isWellFormedUtf8(b, qsizetype(strlen(b)))) << QByteArray(b).toHex().constData();
        EXPECT_FALSE(readsBackUnchanged(b)) << QByteArray(b).toHex().constData();
    }
    EXPECT_TRUE(db::isWellFormedUtf8("A\xEF\xBB\xBF", 4)) << "the mark is kept behind the first character";
    EXPECT_TRUE(readsBackUnchanged("A\xEF\xBB\xBF"));
    // The length, not a terminating zero, bounds the check, so an embedded NUL counts as a valid
    // character.
    EXPECT_TRUE(db::isWellFormedUtf8("a\0b", 3));
    // Zero length counts as well-formed.
    EXPECT_TRUE(db::isWellFormedUtf8("", 0));

    // Random bytes from the ranges where the rules are: whatever is taken reads back.
    const unsigned char pool[] = {'a', '<', 0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBB, 0xBF, 0xC0, 0xC2, 0xDF,
                                  0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    // A linear congruential generator with a fixed seed makes every run draw the same strings.
    quint32 seed = 12345;
    int taken = 0;
    for (int i = 0; i < 200000; ++i) {
        QByteArray b;
        // Lengths cycle from 1 to 6 bytes, and bits from the upper half of the state pick each
        // byte from the pool.
        for (int n = 1 + i % 6; n > 0; --n) {
            seed = seed * 1664525u + 1013904223u;
            b += char(pool[(seed >> 16) % sizeof pool]);
        }
        if (db::isWellFormedUtf8(b.constData(), b.size())) {
            ++taken;
            ASSERT_TRUE(readsBackUnchanged(b)) << b.toHex().constData();
        }
    }
    // More than 1000 accepted strings make sure the round-trip check was actually exercised, not
    // just the refusals.
    EXPECT_GT(taken, 1000);
}

// Numbers without fixed decimals: fifteen significant digits, trailing zeros cut; the
// shortest form of a double is taken where it gives that text, so both must agree.
TEST(ExportWriters, NumbersOfFifteenDigitsWhateverTheirSize)
{
    // Builds the expected text with fifteen significant digits by using 14 minus the decimal
    // exponent as the number of decimals, clamped to 0..15. For example, 1234.5678 has exponent 3,
    // so it gets 11 decimals, then the trailing zeros go and the point becomes a comma.
    auto reference = [](double v) {
        // Zero has no logarithm, so it gets exponent 0.
        const int mag = v == 0 ? 0 : int(std::floor(std::log10(std::fabs(v))));
        QString s = QLocale::c().toString(v, 'f', std::clamp(14 - mag, 0, 15));
        if (s.contains('.')) {
            while (s.endsWith('0'))
                s.chop(1);
            if (s.endsWith('.'))
                s.chop(1);
        }
        // Tiny negatives such as -1e-16 round to -0, as -0.0 does, and are printed as 0.
        if (s == "-0")
            s = "0";
        return s.replace('.', ',');
    };
    // The default formats use the comma, which the reference also puts in.
    DataFormats f;
    // The fixed values cover both zero signs, thirds, the fifteen-digit edge around 1e15, tiny
    // values that round to 0, the smallest and largest doubles, and decimal fractions such as
    // 2.675 that binary holds only approximately.
    std::vector<double> values{0.0, -0.0, 1.0, -1.0, 0.5, 4200.0, 4200.0 + 1.0 / 4096, 1.0 / 3, 2.0 / 3, 0.1 + 0.2,
                               1e15 - 1, 1e15, 1e15 + 2, 123456789012345.6, 9.999999999999999e14, 1e-5, 1e-15, 1e-16,
                               5e-324, 1.7976931348623157e308, 0.125, 2.675, 1.005, 1234.5678, 99999.99999999999};
    quint32 seed = 7;
    for (int i = 0; i < 100000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Gives a mantissa in [0, 1) from the 32-bit state.
        const double mant = double(seed) / 4294967296.0;
        seed = seed * 1664525u + 1013904223u;
        // Gives exponents from -20 to 19.
        const int exp = int(seed >> 16) % 40 - 20;
        // Areas and prices as typed: few decimals; and any double.
        const double v = i % 2 ? std::round(mant * 1e6) / 100 * std::pow(10.0, exp % 4) : mant * std::pow(10.0, exp);
        // Every third value is negated, starting with i = 0.
        values.push_back(i % 3 ? v : -v);
    }
    for (double v : values)
        ASSERT_EQ(f.number(v, -1), reference(v)) << v;
}
