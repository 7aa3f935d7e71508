// Every format the export wizard offers, written from a dataset and read back by a reader we
// did not write: openpyxl, xlrd, LibreOffice, pxlib, dbview, readstat, Python's sqlite3,
// xmllint, python-ldap, unzip and pdftotext.
#include "report/exportwizard.h"

#include "report/exportdialog.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "exporting/tablewriter.h"
#include "ui/dialogs.h"
#include "ui/shell.h"

extern "C" {
#include <paradox.h>
}

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QMimeData>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using report::ExportFormat;

namespace {

// Result of one external program run: exit code, stdout and stderr decoded as UTF-8, and stdout
// again as raw bytes for readers whose output is not UTF-8.
struct Ran {
    // Stays -1 when the process did not exit normally, so callers can treat any nonzero code as
    // failure.
    int code = -1;
    QString out;
    QString err;
    QByteArray raw;  // stdout as bytes
};

// Starts the program, waits up to 180000 ms (three minutes), and returns the exit code only for a
// normal exit, otherwise -1. A crash therefore fails like a nonzero code. Only libreOffice passes
// cLocale.
Ran run(const QString& program, const QStringList& args, bool cLocale = false)
{
    QProcess p;
    if (cLocale) {
        // LibreOffice takes the code page of old formats from the locale: C reads them as ANSI.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides every other locale variable, and LANG is the fallback, so both are set
        // to make the C locale hold whatever the calling environment has.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        p.setProcessEnvironment(env);
    }
    p.start(program, args);
    // The wait's return value is not checked; the exit status read below decides the code.
    p.waitForFinished(180000);
    // Reading stdout empties the buffer, so it is read once and the same bytes feed both the
    // decoded text and raw.
    const QByteArray out = p.readAllStandardOutput();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(out),
            QString::fromUtf8(p.readAllStandardError()), out};
}

// Rows as "a|b|c" lines; Python readers share this printing.
const char* PyNorm = R"(
import sys, datetime
def norm(v):
    if v is None: return ""
    if isinstance(v, bool): return "Wahr" if v else "Falsch"
    if isinstance(v, float) and v.is_integer(): return str(int(v))
    if isinstance(v, (datetime.datetime, datetime.date)): return v.strftime("%d.%m.%Y")
    return str(v)
def out(rows):
    print("\n".join("|".join(norm(v) for v in r) for r in rows))
)";

// Runs the PyNorm prelude followed by code as one -c script, so each snippet can call out() and
// already has sys and datetime. The args arrive as sys.argv[1] onward. On failure the text starts
// with "python failed:" and carries stderr, so the test's comparison fails and shows the
// traceback.
QString python(const QString& code, const QStringList& args)
{
    const Ran r = run(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(PyNorm) + code} + args);
    // trimmed drops the newline that print adds after the last row.
    return r.code == 0 ? r.out.trimmed() : QStringLiteral("python failed: ") + r.err;
}

QString openpyxl(const QString& file)
{
    // values_only yields typed values. norm turns 3500.0 into "3500", dates into dd.mm.yyyy and
    // booleans into Wahr/Falsch, which is what the typed expectation holds.
    return python(QStringLiteral("import openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                 "out([list(r) for r in ws.iter_rows(values_only=True)])"),
                  {file});
}

QString xlrdReader(const QString& file)
{
    // xlrd hands dates back as float day numbers marked XL_CELL_DATE, so they are converted with
    // the workbook's own datemode. Booleans come as 0/1 numbers and are turned into bool so norm
    // prints Wahr/Falsch. Empty cells become None and print as nothing.
    return python(QStringLiteral(
                      "import xlrd\nb = xlrd.open_workbook(sys.argv[1]); s = b.sheet_by_index(0)\n"
                      "def val(c):\n"
                      "    if c.ctype == xlrd.XL_CELL_DATE: return xlrd.xldate.xldate_as_datetime(c.value, b.datemode)\n"
                      "    if c.ctype == xlrd.XL_CELL_BOOLEAN: return bool(c.value)\n"
                      "    if c.ctype == xlrd.XL_CELL_EMPTY: return None\n"
                      "    return c.value\n"
                      "out([[val(c) for c in s.row(i)] for i in range(s.nrows)])"),
                  {file});
}

// LibreOffice converts the file to TARGET in a folder of its own; the result is read further.
QString libreOffice(const QString& file, const QString& target)
{
    // Sits next to the input file. Each test case writes into its own folder, so converted files
    // from different formats never meet.
    const QString outDir = QFileInfo(file).absolutePath() + QStringLiteral("/lo");
    QDir().mkpath(outDir);
    // A private UserInstallation profile under outDir keeps soffice away from any profile of the
    // user running the tests. The last argument selects the C locale.
    const Ran r = run(QStringLiteral("soffice"),
                      {QStringLiteral("-env:UserInstallation=file://") + outDir + QStringLiteral("/profile"),
                       QStringLiteral("--headless"), QStringLiteral("--convert-to"), target, QStringLiteral("--outdir"),
                       outDir, file}, true);
    // A target may carry a filter name after a colon; only the part before it is the file
    // extension, e.g. "xlsx".
    const QString ext = target.section(QLatin1Char(':'), 0, 0);
    // completeBaseName drops only the last suffix, so "a.b.slk" becomes "a.b" and the result is
    // outDir/a.b.xlsx.
    const QString converted = outDir + QLatin1Char('/') + QFileInfo(file).completeBaseName() + QLatin1Char('.') + ext;
    // soffice's exit code is not relied on. The converted file's existence decides, and an empty
    // string means the conversion failed.
    return QFile::exists(converted) ? converted : QString();
}

QString viaLibreOfficeXlsx(const QString& file)
{
    const QString x = libreOffice(file, QStringLiteral("xlsx"));
    // The old spreadsheet formats are turned into xlsx and then read like an Excel export, which
    // is why they share the typed expectation.
    return x.isEmpty() ? QStringLiteral("LibreOffice could not read it") : openpyxl(x);
}

QString docxReader(const QString& file)
{
    // unzip -p writes one archive member to stdout. A docx is a zip whose body lives in
    // word/document.xml.
    const Ran xml = run(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QStringLiteral("word/document.xml")});
    if (xml.code != 0)
        return QStringLiteral("unzip failed");
    // The folder is removed when d goes out of scope. That happens only after python, called
    // inside the return expression, has finished.
    QTemporaryDir d;
    QFile f(d.filePath("document.xml"));
    f.open(QIODevice::WriteOnly);
    f.write(xml.out.toUtf8());
    f.close();
    // Walks w:tr rows and their w:tc cells in the WordprocessingML namespace. It joins every w:t
    // run within a cell, because a cell's text may be split across several runs.
    return python(QStringLiteral(
                      "import xml.etree.ElementTree as ET\n"
                      "W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'\n"
                      "t = ET.parse(sys.argv[1])\n"
                      "out([[''.join(x.text or '' for x in c.iter(W + 't')) for c in r.findall(W + 'tc')] for r in t.iter(W + 'tr')])"),
                  {f.fileName()});
}

// Declared ahead because rtfReader, defined before it, needs the variant that takes the encoding.
QString htmlReader(const QString& file, const char* encoding);

QString rtfReader(const QString& file)
{
    // unrtf writes the document as HTML to stdout. That HTML is then parsed as a table like an
    // HTML export.
    const Ran r = run(QStringLiteral("unrtf"), {QStringLiteral("--html"), file});
    if (r.code != 0)
        return QStringLiteral("unrtf: ") + r.err;
    QTemporaryDir d;
    QFile f(d.filePath("rtf.html"));
    f.open(QIODevice::WriteOnly);
    f.write(r.out.toUtf8());
    f.close();
    // run decoded stdout as UTF-8 and f.write encoded it back as UTF-8, so the parser must open it
    // as utf-8 rather than cp1252.
    return htmlReader(f.fileName(), "utf-8");
}

QString csvReader(const QString& file)
{
    // The assertion holds only if every LF belongs to a CR LF pair. A bare LF fails it, and the
    // result then starts with "python failed:". The text is decoded as cp1252 and split on ';'.
    // The csv module undoes the quoting, so a value containing ';' and doubled quotes comes back
    // whole.
    return python(QStringLiteral("import csv\nraw = open(sys.argv[1], 'rb').read()\n"
                                 "assert raw.count(b'\\r\\n') == raw.count(b'\\n')\n"
                                 "out(list(csv.reader(raw.decode('cp1252').splitlines(), delimiter=';')))"),
                  {file});
}

QString htmlReader(const QString& file, const char* encoding)
{
    // Each tr starts a new row, and td or th starts collecting text. The end tag appends the
    // stripped text, and text outside cells is dropped, so th title cells become the first row.
    // HTMLParser converts character references by default, so &amp; and &lt; come back as & and <.
    return python(QStringLiteral(
                      "from html.parser import HTMLParser\n"
                      "class P(HTMLParser):\n"
                      "    def __init__(s): super().__init__(); s.rows = []; s.cell = None\n"
                      "    def handle_starttag(s, tag, a):\n"
                      "        if tag == 'tr': s.rows.append([])\n"
                      "        if tag in ('td', 'th'): s.cell = ''\n"
                      "    def handle_endtag(s, tag):\n"
                      "        if tag in ('td', 'th'): s.rows[-1].append(s.cell.strip()); s.cell = None\n"
                      "    def handle_data(s, d):\n"
                      "        if s.cell is not None: s.cell += d\n"
                      "p = P(); p.feed(open(sys.argv[1], encoding=sys.argv[2]).read()); out(p.rows)"),
                  {file, QString::fromLatin1(encoding)});
}

// Reads as cp1252 for the Html case. Its one-argument signature is what Case::reader requires.
QString htmlReader(const QString& file)
{
    return htmlReader(file, "cp1252");
}

QString sqlReader(const QString& file)
{
    // Runs the whole exported script in an in-memory database, read as cp1252, and then selects
    // from a table that must be named Export. The cursor description gives the column names as the
    // first row. SQLite returns values as stored, so logicals appear as 1/0 and dates as ISO text,
    // unlike the shared text expectation.
    return python(QStringLiteral("import sqlite3\nc = sqlite3.connect(':memory:')\n"
                                 "c.executescript(open(sys.argv[1], encoding='cp1252').read())\n"
                                 "cur = c.execute('SELECT * FROM \"Export\"')\n"
                                 "out([[d[0] for d in cur.description]] + cur.fetchall())"),
                  {file});
}

QString xmllintChecked(const QString& file, const QString& code)
{
    // --noout prints nothing for a well-formed file. On a parse error the xmllint message is
    // returned and python is never run.
    const Ran lint = run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file});
    if (lint.code != 0)
        return QStringLiteral("xmllint: ") + lint.err;
    return python(code, {file});
}

QString xmlReader(const QString& file)
{
    // Titles come from the Titel attribute of each child of Felder. Values are the child texts of
    // each Datensatz element, in field order, and a child with no text prints as empty.
    return xmllintChecked(file, QStringLiteral(
        "import xml.etree.ElementTree as ET\nt = ET.parse(sys.argv[1]).getroot()\n"
        "out([[f.get('Titel') for f in t.find('Felder')]] + [[f.text for f in r] for r in t.findall('Datensatz')])"));
}

QString adoReader(const QString& file)
{
    // Column names come from every AttributeType in the schema namespace held in S. Each row
    // element in the RowsetSchema namespace carries its values as attributes. An attribute left
    // out, as for the missing date, gives None and prints as empty.
    return xmllintChecked(file, QStringLiteral(
        "import xml.etree.ElementTree as ET\nt = ET.parse(sys.argv[1]).getroot()\n"
        "S = '{uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882}'\n"
        "names = [a.get('name') for a in t.iter(S + 'AttributeType')]\n"
        "out([names] + [[r.get(n) for n in names] for r in t.iter('{#RowsetSchema}row')])"));
}

QString ldifReader(const QString& file)
{
    // LDIF entries carry no column order, so the names are fixed here. The first value of each
    // attribute is decoded as UTF-8. A missing attribute falls back to b'' and prints as empty.
    return python(QStringLiteral(
                      "import ldif\nr = ldif.LDIFRecordList(open(sys.argv[1], 'rb')); r.parse()\n"
                      "names = ['IDBesitzer', 'Name', 'FlurGesamt', 'Guthaben', 'GebDatum', 'Master']\n"
                      "out([names] + [[e.get(n, [b''])[0].decode() for n in names] for dn, e in r.all_records])"),
                  {file});
}

QString spssReader(const QString& file)
{
    // readstat picks the output format from the extension, so the CSV lands beside the .sav file
    // with .csv appended.
    const QString csv = file + QStringLiteral(".csv");
    const Ran r = run(QStringLiteral("readstat"), {file, csv});
    if (r.code != 0)
        return QStringLiteral("readstat: ") + r.err;
    // Dates are seconds since 14.10.1582, as SPSS counts them.
    return python(QStringLiteral("import csv\nrows = list(csv.reader(open(sys.argv[1], encoding='utf-8')))\n"
                                 "def conv(name, v):\n"
                                 "    if v == '': return None\n"
                                 "    try: x = float(v)\n"
                                 "    except ValueError: return v\n"
                                 "    if name == 'GebDatum': return datetime.date(1582, 10, 14) + datetime.timedelta(seconds=x)\n"
                                 "    return x\n"
                                 "out([rows[0]] + [[conv(n, v) for n, v in zip(rows[0], r)] for r in rows[1:]])"),
                  {csv});
}

QString dbviewReader(const QString& file)
{
    // The expectation for this case has no title line, so dbview's output is compared as data rows
    // only.
    const Ran r = run(QStringLiteral("dbview"), {QStringLiteral("-b"), QStringLiteral("-t"), QStringLiteral("-d"), QStringLiteral("|"), file});
    if (r.code != 0)
        return QStringLiteral("dbview: ") + r.err;
    QStringList lines;
    // The raw bytes are decoded as windows-1252, not taken from the UTF-8 text, which is what
    // brings ü back in the expected string.
    QStringDecoder ansi("windows-1252");
    const QString text = ansi.decode(r.raw);
    // The loop copies each line by value so the trailing '|' can be chopped without touching text.
    for (QString l : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (l.endsWith(QLatin1Char('|')))
            l.chop(1);
        lines << l;
    }
    return lines.join(QLatin1Char('\n'));
}

QString paradoxReader(const QString& file)
{
    // Opens the file with pxlib and asks for alpha values in UTF-8. It writes one title line of
    // field names, then one line per record in the same a|b form the Python readers print. Null
    // values stay empty.
    pxdoc_t* doc = PX_new();
    if (PX_open_file(doc, QFile::encodeName(file).constData()) < 0)
        return QStringLiteral("pxlib could not open it");
    // Without a target encoding, alpha values would not come back as UTF-8, and fromUtf8 below
    // would garble ü.
    PX_set_targetencoding(doc, "UTF-8");
    QStringList lines;
    const int n = PX_get_num_fields(doc);
    pxfield_t* fields = PX_get_fields(doc);
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QString::fromLatin1(fields[i].px_fname);
    lines << names.join(QLatin1Char('|'));
    for (int r = 0; r < PX_get_num_records(doc); ++r) {
        pxval_t** vals = PX_retrieve_record(doc, r);
        QStringList cells;
        for (int i = 0; i < n; ++i) {
            pxval_t* v = vals[i];
            QString s;
            if (!v->isnull) {
                switch (fields[i].px_ftype) {
                // trimmed drops surrounding blanks, so a value shorter than its field compares
                // equal to the expectation.
                case pxfAlpha: s = QString::fromUtf8(v->value.str.val, v->value.str.len).trimmed(); break;
                case pxfNumber:
                // 'g' with 15 significant digits drops trailing zeros: 3500 prints "3500" and
                // 1234.5 prints "1234.5", matching the typed expectation.
                case pxfCurrency: s = QString::number(v->value.dval, 'g', 15); break;
                case pxfLogical: s = v->value.lval ? QStringLiteral("Wahr") : QStringLiteral("Falsch"); break;
                case pxfDate: {
                    int y = 0, m = 0, d = 0;
                    // pxlib turns the stored day count, shifted by the constant, into a Gregorian
                    // year, month and day, which is then printed as dd.MM.yyyy.
                    PX_SdnToGregorian(v->value.lval + 1721425, &y, &m, &d);
                    s = QDate(y, m, d).toString(QStringLiteral("dd.MM.yyyy"));
                    break;
                }
                default: s = QString::number(v->value.lval);
                }
            }
            cells << s;
        }
        lines << cells.join(QLatin1Char('|'));
    }
    // The file is closed before the document object is released.
    PX_close(doc);
    PX_delete(doc);
    return lines.join(QLatin1Char('\n'));
}

QString pdfReader(const QString& file)
{
    // -layout keeps the columns in their printed positions, and "-" sends the text to stdout.
    const Ran r = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (r.code != 0)
        return QStringLiteral("pdftotext: ") + r.err;
    // The lines as printed, runs of blanks between the columns made one.
    QStringList lines;
    for (const QString& l : r.out.split(QLatin1Char('\n'))) {
        // simplified also trims, so blank lines become empty and are dropped. A line such as
        // "10001    Name" becomes "10001 Name".
        const QString t = l.simplified();
        if (!t.isEmpty())
            lines << t;
    }
    return lines.join(QLatin1Char('\n'));
}

// Each test gets a fresh temporary folder with a database under data. That database holds table
// Besitzer, which has text, float, money, date, logical and memo fields, and two rows. Row one
// packs '=', ';' and quotes into the name to test quoting and formula escapes. Row two has '&' and
// '<' for markup escapes and no date. The memo Notiz is never filled.
class Wizard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before anything is written if the folder could not be
        // made.
        ASSERT_TRUE(dir.isValid());
        conn.create(dir.filePath("data"));
        conn.createTable(db::TableDef{"Besitzer",
                                      {db::text("IDBesitzer", 10), db::text("Name", 25), db::flt("FlurGesamt"),
                                       db::money("Guthaben"), db::date("GebDatum"), db::logical("Master"), db::memo("Notiz")},
                                      {db::index("PRIMARY", "IDBESITZER", true)}});
        db::Table t(&conn, "Besitzer");
        t.open();
        t.append();
        t["IDBesitzer"].setAsString("10001");
        t["Name"].setAsString(QString::fromUtf8("=Müller; \"Sohn\""));
        t["FlurGesamt"].setAsFloat(3500);
        // The expectations read the raw value as ten-thousandths: 12345000 gives 1234.50 and -5000
        // gives -0.50.
        t["Guthaben"].setAsMoney(db::Money::fromRaw(12345000));
        t["GebDatum"].setAsDate(QDate(1950, 3, 3));
        t["Master"].setAsBoolean(true);
        t.post();
        t.append();
        t["IDBesitzer"].setAsString("10002");
        t["Name"].setAsString("Abel & <Co>");
        t["FlurGesamt"].setAsFloat(1200.25);
        t["Guthaben"].setAsMoney(db::Money::fromRaw(-5000));
        // GebDatum is left unset so every format has to write an empty date.
        t["Master"].setAsBoolean(false);
        t.post();
    }

    // Declared before conn, so conn is destroyed first and releases the database files before the
    // folder is deleted.
    QTemporaryDir dir;
    db::Connection conn;
};

// Leaves out the memo field Notiz, so no format has to carry it.
const QStringList Fields{"IDBesitzer", "Name", "FlurGesamt", "Guthaben", "GebDatum", "Master"};
const char* Titles = "IDBesitzer|Name|FlurGesamt|Guthaben|GebDatum|Master";
// Values as the data formats write them (texts), and as typed cells come back.
const char* AsText = "10001|=Müller; \"Sohn\"|3500|1234.50 €|03.03.1950|Wahr\n10002|Abel & <Co>|1200.25|-0.50 €||Falsch";
// Same rows as AsText, but with money as a plain number, the way typed cells come back.
const char* AsTyped = "10001|=Müller; \"Sohn\"|3500|1234.5|03.03.1950|Wahr\n10002|Abel & <Co>|1200.25|-0.5||Falsch";

} // namespace

// Writes each format from the fixture table with a title row. It checks that two rows are written,
// that the file exists under the format's extension and was the last one opened, and that an
// outside reader returns the expected rows.
TEST_F(Wizard, EveryOfferedFormatReadsBack)
{
    struct Case {
        const char* name;
        ExportFormat format;
        // htmlReader is overloaded; this pointer type picks its one-argument form in the table
        // below.
        QString (*reader)(const QString&);
        QString expected;
    };
    // dBase and PDF build their expectations without this line; the other cases start with the
    // title line.
    const QString titled = QString::fromUtf8(Titles) + QLatin1Char('\n');
    const QString text = titled + QString::fromUtf8(AsText);
    const QString typed = titled + QString::fromUtf8(AsTyped);
    const Case cases[] = {
        {"text: ANSI, CR LF, quoted", ExportFormat::Text, csvReader, text},
        {"html", ExportFormat::Html, htmlReader, text},
        {"excel (xlsx) by openpyxl", ExportFormat::Excel, openpyxl, typed},
        {"xls by xlrd", ExportFormat::Xls, xlrdReader, typed},
        {"word (docx) by unzip and an XML parser", ExportFormat::Word, docxReader, text},
        {"rtf by unrtf", ExportFormat::Rtf, rtfReader, text},
        {"sylk by LibreOffice", ExportFormat::Sylk, viaLibreOfficeXlsx, typed},
        {"dif by LibreOffice", ExportFormat::Dif, viaLibreOfficeXlsx, typed},
        {"wks by LibreOffice", ExportFormat::Wks, viaLibreOfficeXlsx, typed},
        {"quattro by LibreOffice", ExportFormat::Quattro, viaLibreOfficeXlsx, typed},
        {"sql script run by sqlite: logicals 1/0, ISO dates", ExportFormat::Sql, sqlReader,
         titled + QString::fromUtf8("10001|=Müller; \"Sohn\"|3500|1234.5|1950-03-03|1\n10002|Abel & <Co>|1200.25|-0.5||0")},
        {"xml checked by xmllint", ExportFormat::Xml, xmlReader, text},
        {"ado recordset checked by xmllint: values in the rowset's own notation", ExportFormat::Ado, adoReader,
         titled + QString::fromUtf8("10001|=Müller; \"Sohn\"|3500|1234.50|1950-03-03T00:00:00|True\n"
                                    "10002|Abel & <Co>|1200.25|-0.50||False")},
        {"ldif by python-ldap", ExportFormat::Ldif, ldifReader, text},
        {"spss by readstat: logicals 1/0 with value labels", ExportFormat::Spss, spssReader,
         titled + QString::fromUtf8("10001|=Müller; \"Sohn\"|3500|1234.5|03.03.1950|1\n10002|Abel & <Co>|1200.25|-0.5||0")},
        {"dbase by dbview: fixed decimals, dates YYYYMMDD", ExportFormat::DBase, dbviewReader,
         QString::fromUtf8("10001|=Müller; \"Sohn\"|3500.0000|1234.5000|19500303|T\n10002|Abel & <Co>|1200.2500|-0.5000||F")},
        {"paradox by pxlib", ExportFormat::Paradox, paradoxReader, typed},
        {"pdf by pdftotext", ExportFormat::Pdf, pdfReader,
         QString::fromUtf8("Export\nIDBesitzer Name FlurGesamt Guthaben GebDatum Master\n"
                           "10001 =Müller; \"Sohn\" 3500 1234.50 € 03.03.1950 Wahr\n10002 Abel & <Co> 1200.25 -0.50 € Falsch\n"
                           "Seite 1 von 1")},
    };
    ui::ScriptedShell shell;
    ui::ScriptedDialogs dialogs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::Table t(&conn, "Besitzer");
        t.open();
        report::ExportWizard w(&t);
        report::ExportRequest r = w.defaults();
        r.format = c.format;
        r.fields = Fields;
        r.titleRow = true;
        // The format's number names the folder, so each case, including LibreOffice's lo
        // subfolder, stays apart.
        r.fileName = dir.filePath(QStringLiteral("out/%1/Eigentuemer").arg(int(c.format)));
        QDir().mkpath(QFileInfo(r.fileName).path());
        // Equals the fixture's two rows; the title row is not counted.
        EXPECT_EQ(w.run(r), 2);
        const QString file = report::ExportWizard::withExtension(r.fileName, c.format);
        ASSERT_TRUE(QFile::exists(file));
        // value on an empty list yields an empty string, so a file that was never opened fails the
        // comparison instead of crashing.
        EXPECT_EQ(shell.opened.value(shell.opened.size() - 1), file);
        // Comparing std::string makes gtest print both texts in full on a mismatch.
        EXPECT_EQ(c.reader(file).toStdString(), c.expected.toStdString());
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

// A name typed into the file field that is one of the database files is refused before
// anything is written: writing it would replace or unlock the tables.
TEST_F(Wizard, NeverWritesOverTheDatabaseFiles)
{
    db::Table t(&conn, "Besitzer");
    t.open();
    report::ExportWizard w(&t);
    const QString db = dir.filePath("data/tables.db");
    // An unreadable file gives the marker bytes, so the before and after comparison still applies.
    const auto content = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("fehlt");
    };
    const QByteArray before = content(db);
    ui::ScriptedShell shell;
    // The names vary in case and add SQLite's -wal and -shm companions, so the refusal must cover
    // each form.
    for (const char* name : {"tables.db", "TABLES.DB-wal", "tables.db-shm"}) {
        SCOPED_TRACE(name);
        report::ExportRequest r = w.defaults();
        r.fileName = dir.filePath(QStringLiteral("data/") + QString::fromLatin1(name));
        try {
            // Must throw db::Error. Returning normally records a failure.
            w.run(r);
            ADD_FAILURE() << "written";
        } catch (const db::Error& e) {
            // The message quotes the name exactly as it was typed, case included.
            EXPECT_EQ(e.message(), QStringLiteral("„%1“ gehört zu den Datentabellen und kann hier nicht gewählt werden.").arg(QLatin1String(name)));
        }
    }
    EXPECT_EQ(content(db), before);
    EXPECT_TRUE(shell.opened.isEmpty());
    // A single table name shows that the database still opens and holds the fixture table.
    EXPECT_EQ(conn.tableNames().size(), 1) << "the tables are still there";
}

TEST_F(Wizard, MailMergeIsOneCallWithThirteenNamedColumns)
{
    // Fourteen fields, but the export is expected to have thirteen columns: IDBesitzer is not
    // among them.
    conn.createTable(db::TableDef{"BesitzerBrief",
                                  {db::text("IDBesitzer", 10), db::text("Anrede", 20), db::text("VornameName", 60),
                                   db::text("Name", 40), db::text("Vorname", 30), db::text("Strasse", 40), db::text("Plz", 10),
                                   db::text("Ort", 40), db::text("Briefanrede", 60), db::text("Zusatzbezeichnung", 40),
                                   db::flt("FlurGesamt"), db::date("GebDatum"), db::text("Blz", 8), db::text("Konto", 10)},
                                  {}});
    db::Table t(&conn, "BesitzerBrief");
    t.open();
    const struct { const char* id; const char* name; double area; QDate born; } owners[] = {
        {"10001", "Müller", 3500, QDate(1950, 3, 3)}, {"10002", "=Abel", 1200.5, QDate()}};
    for (const auto& o : owners) {
        t.append();
        t["IDBesitzer"].setAsString(o.id);
        t["Anrede"].setAsString("Herrn");
        t["Name"].setAsString(QString::fromUtf8(o.name));
        t["VornameName"].setAsString(QString::fromUtf8("Hans ") + QString::fromUtf8(o.name));
        t["FlurGesamt"].setAsFloat(o.area);
        if (o.born.isValid())
            t["GebDatum"].setAsDate(o.born);
        t["Blz"].setAsString("37050198");
        t.post();
    }
    t["Name"].setDisplayLabel("Nachname");  // the title row shows field names, not captions

    ui::ScriptedShell shell;
    const QString file = dir.filePath("Serienbrief");
    // Writes both rows and opens only the xlsx file. The title row must use field names even
    // though a caption was changed.
    EXPECT_EQ(report::exportMailMerge(t, file), 2);
    EXPECT_EQ(shell.opened, QStringList{file + ".xlsx"});
    EXPECT_EQ(openpyxl(file + ".xlsx").toStdString(),
              "Anrede|VornameName|Name|Vorname|Strasse|Plz|Ort|Briefanrede|Zusatzbezeichnung|FlurGesamt|GebDatum|Blz|Konto\n"
              "Herrn|Hans Müller|Müller|||||||3500|03.03.1950|37050198|\n"
              "Herrn|Hans =Abel|=Abel|||||||1200.5||37050198|");
}

TEST_F(Wizard, DialogOffersTheFormatsAndRunsAtFinish)
{
    db::Table t(&conn, "Besitzer");
    t.open();
    report::ExportWizard w(&t);
    report::ExportWizardDialog dlg(w);
    // The format list is found by object name. It must hold 19 captions, none mentioning Access,
    // and start on the text file entry.
    auto* formats = dlg.findChild<QListWidget*>("Formate");
    ASSERT_TRUE(formats);
    QStringList captions;
    for (int i = 0; i < formats->count(); ++i)
        captions << formats->item(i)->text();
    EXPECT_EQ(captions.size(), 19);
    EXPECT_FALSE(captions.join(' ').contains("Access"));
    EXPECT_EQ(formats->currentItem()->text(), "Textdatei (*.txt)");

    ui::ScriptedShell shell;
    ui::ScriptedDialogs dialogs;
    dlg.show();
    // The first next() moves to the column page, where every column except Name is unchecked.
    dlg.next();
    auto* columns = dlg.findChild<QListWidget*>("Spalten");
    for (int i = 0; i < columns->count(); ++i)
        if (columns->item(i)->data(Qt::UserRole).toString() != "Name")
            columns->item(i)->setCheckState(Qt::Unchecked);
    // The second next() reaches the file page, where the target name is typed in.
    dlg.next();
    const QString file = dir.filePath("Namen.txt");
    dlg.findChild<QLineEdit*>("Dateiname")->setText(file);
    // Setting HM_SCREENSHOT saves an image of the page before finishing; otherwise nothing is
    // grabbed.
    if (qEnvironmentVariableIsSet("HM_SCREENSHOT"))
        dlg.grab().save(qEnvironmentVariable("HM_SCREENSHOT"));
    // Clicking Finish runs the export. written() then reports the two rows.
    dlg.button(QWizard::FinishButton)->click();
    EXPECT_EQ(dlg.written(), 2);
    EXPECT_EQ(shell.opened, QStringList{file});
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The dialog's default export has no title row. The name is quoted with inner quotes doubled,
    // ü is the single cp1252 byte 0xFC, and every line ends in CR LF.
    EXPECT_EQ(f.readAll(), QByteArray("\"=M\xFCller; \"\"Sohn\"\"\"\r\n\"Abel & <Co>\"\r\n"));
    EXPECT_TRUE(dialogs.shown.empty());
}
