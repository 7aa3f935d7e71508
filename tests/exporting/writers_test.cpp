// Files of the grid exports read back by independent readers: XLSX by openpyxl, HTML and
// delimited text by Python's own parsers.
#include "exporting/tablewriter.h"

#include "readback.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

using namespace exporting;
using db::FieldType;

namespace {

// Owners with their parcels beneath, the kinds of value that go wrong: formula-like text,
// quotes and separators, markup, umlauts, money with cents, an area with and without
// decimals, dates, empty values, logicals.
Layout ownerLayout()
{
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
    w.row(0, {QString("10001"), QString("=SUMME(A1:A9)"), 3500.0, qint64(12345000), QDate(1950, 3, 3), true, qint64(2)});
    w.row(1, {QString("7/12"), 1200.5});
    w.row(1, {QString("7/13"), 2299.5});
    w.row(0, {QString("10002"), QString("Müller; \"Sohn\" <b>&"), 0.1 + 0.2, qint64(-5000), QVariant(), false, QVariant()});
    w.footer({QString("Anzahl: 2"), QVariant(), 3500.3, qint64(12340000)});
}

QString writeFile(Format f, const Layout& layout, const QString& path)
{
    auto w = makeWriter(f);
    w->open(path, layout);
    writeOwners(*w);
    w->commit();
    return path;
}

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
    struct Case {
        const char* name;
        Format format;
        const char* reader;
        bool titleRow;
        const char* expected;
    };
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
        QTemporaryDir dir;
        Layout l = ownerLayout();
        l.titleRow = c.titleRow;
        const QString file = writeFile(c.format, l, dir.filePath("export." + extension(c.format)));
        EXPECT_EQ(readback::compact(readback::python(c.reader, file)).toStdString(), c.expected);
    }
}

TEST(ExportWriters, DelimitedTextInAnsiWithCrLfAndQuotedTexts)
{
    QTemporaryDir dir;
    Layout l = ownerLayout();
    l.encoding = Encoding::Ansi;
    l.formats.decimalSeparator = QLatin1Char('.');
    const QString file = writeFile(Format::Text, l, dir.filePath("export.txt"));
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
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("alt");
    }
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
        if (*c.dateFormat)
            f.dateFormat = c.dateFormat;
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
        f.currency = QString::fromUtf8(c.currency);
        EXPECT_EQ(f.text(c.raw, Column{"X", "", FieldType::Money, 0}), QString::fromUtf8(c.expected));
    }
    // The payout files' marks: both "." (the thousands mark is then the same character).
    DataFormats dots;
    dots.decimalSeparator = QLatin1Char('.');
    dots.thousandsGrouping = true;
    dots.currency.clear();
    EXPECT_EQ(dots.text(qint64(12345678900), Column{"X", "", FieldType::Money, 0}), QStringLiteral("1.234.567.89"));
}

TEST(ExportWriters, HtmlCellsKeepLineBreaksAndMarkupAsText)
{
    QTemporaryDir dir;
    Layout l;
    l.levels = {{{"Text", "Text", FieldType::String, 40}, {"Datum", "Datum", FieldType::Date, 0}, {"Betrag", "Betrag", FieldType::Money, 0}}};
    l.titleRow = false;
    auto w = makeWriter(Format::Html);
    const QString path = dir.filePath("zeilen.html");
    w->open(path, l);
    w->row(0, {QString("a\r\nb\nc\rd <i>&\"x\""), QString("2007-03-04"), QString("k. A.")});
    w->row(0, {QString(), QVariant(), qint64(-12345)});
    w->commit();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray html = f.readAll();
    // A text in a date column is read as a date; a text in a number column stays left.
    EXPECT_TRUE(html.contains("<tr><td>a<br>b<br>c\rd &lt;i&gt;&amp;&quot;x&quot;</td><td>04.03.2007</td><td>k. A.</td></tr>\r\n"))
        << html.constData();
    EXPECT_TRUE(html.contains("<tr><td></td><td></td><td class=\"n\">-1,2345 €</td></tr>\r\n")) << html.constData();
}
