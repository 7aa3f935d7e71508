// File outputs of a laid-out report read back: HTML parsed, the spreadsheet opened, RTF
// text, pictures by size; an empty report prints nothing and says so.
#include "report/engine.h"
#include "report/output.h"
#include "report/report.h"
#include "support.h"
#include "ui/dialogs.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace report;
using namespace reporttest;
using db::FieldType;

namespace {

// Two pages: a heading, a line and per row a name, an area and a check box.
Document twoPages(MemoryPipeline& data)
{
    // A 60-high page, so twelve 6-high rows split over two pages.
    Template t = Template::blank();
    t.name = "Übersicht";
    t.pipeline = "Daten";
    t.page.height = 60;
    // "&" and "<…>" in the header test that every output escapes its markup characters.
    t.pageHeader = band(8, {label("Grüße & <Liste>", 0, 0, 80)});
    Element rule;
    rule.type = ElementType::Line;
    rule.top = 6;
    rule.width = 100;
    t.pageHeader.elements.push_back(rule);
    Element box;
    box.type = ElementType::CheckBox;
    box.field = "Anwesend";
    box.left = 90;
    box.width = box.height = 4;
    // FlurGesamt uses "#,0", so 1000 prints as "1.000".
    t.detail = band(6, {field("NameLang", 0, 0, 60), field("FlurGesamt", 60, 0, 25, "#,0"), box});
    return layoutReport(t, lookupOf({&data}));
}

std::unique_ptr<MemoryPipeline> rows()
{
    // Twelve rows named Müller0 … Müller11, with areas 1000 × (i + 1) from 1.000 to 12.000 and a
    // boolean alternating from row to row.
    auto p = owners("Daten");
    for (int i = 0; i < 12; ++i)
        p->addRow({QString::number(10001 + i), QStringLiteral("Müller%1").arg(i), 1, 1000.0 * (i + 1), QVariant(),
                   QVariant(), i % 2 == 0, "Ort"});
    return p;
}

// Waits up to 60 s and checks the exit code even if the wait ran out. Stdout is returned decoded
// as UTF-8.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// writeFile is given only a path, so in these cases the file extension selects the format. The
// same laid-out document is written four times.
TEST(ReportOutput, EveryFileOutputReadsBack)
{
    auto data = rows();
    const Document doc = twoPages(*data);
    ASSERT_EQ(doc.pageCount(), 2);
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString file;
        std::function<void(const QString&)> check;
    };
    const Case cases[] = {
        {"HTML: eine Seite je Seite, Texte maskiert", "bericht.html",
         [&](const QString& f) {
             QFile in(f);
             ASSERT_TRUE(in.open(QIODevice::ReadOnly));
             QXmlStreamReader xml(&in);
             int pages = 0;
             QStringList texts;
             while (!xml.atEnd()) {
                 xml.readNext();
                 // Only div start tags count: class "page" once per page, and classes starting
                 // with "s" carry a text.
                 if (!xml.isStartElement() || xml.name() != QLatin1String("div"))
                     continue;
                 const QString cls = xml.attributes().value("class").toString();
                 if (cls == "page")
                     ++pages;
                 else if (cls.startsWith('s'))
                     texts << xml.readElementText();
             }
             EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
             EXPECT_EQ(pages, 2);
             // The XML reader unescapes entities, so getting the raw header text back twice, once
             // per page, shows it was escaped in the file.
             EXPECT_EQ(texts.count("Grüße & <Liste>"), 2);
             EXPECT_TRUE(texts.contains("Müller11"));
             EXPECT_TRUE(texts.contains("12.000"));
         }},
        {"Excel: eine Zeile je Textzeile, gleiche linke Kante gleiche Spalte", "bericht.xlsx",
         [&](const QString& f) {
             // openpyxl prints each row with cells joined by "|" and empty cells as "".
             const QString cells = run("/usr/bin/python3",
                                       {"-c",
                                        "import openpyxl,sys\n"
                                        "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                        "for r in ws.iter_rows(values_only=True):\n"
                                        "  print('|'.join('' if c is None else str(c) for c in r))\n",
                                        f});
             const QStringList lines = cells.split('\n');
             // The header row has two cells, the second empty, because the detail rows have a
             // second column at the area's left edge.
             EXPECT_EQ(lines.value(0), "Grüße & <Liste>|");
             EXPECT_EQ(lines.value(1), "Müller0|1.000");
             EXPECT_TRUE(lines.contains("Müller11|12.000")) << cells.toStdString();
             EXPECT_EQ(lines.count("Grüße & <Liste>|"), 2);
         }},
        {"RTF: Seitenwechsel und Umlaute", "bericht.rtf",
         [&](const QString& f) {
             QFile in(f);
             ASSERT_TRUE(in.open(QIODevice::ReadOnly));
             const QByteArray rtf = in.readAll();
             EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
             EXPECT_EQ(rtf.count("\\page\n"), 1);
             EXPECT_EQ(rtf.count("Gr\\u252?\\u223?e & <Liste>\\par}"), 2);
             EXPECT_TRUE(rtf.contains(" M\\u252?ller11\\par}"));
             // Opening and closing braces balance once escaped braces are left out.
             EXPECT_EQ(rtf.count('{') - rtf.count("\\{"), rtf.count('}') - rtf.count("\\}"));
         }},
        {"PNG: ein Bild je Seite in Papiergröße", "bericht.png",
         [&](const QString&) {
             // One PNG per page, named with _1, _2 and no third. 210 mm at 150 dpi is 210 / 25.4 ×
             // 150 ≈ 1240 px, and 60 mm is ≈ 354 px.
             for (const char* name : {"bericht_1.png", "bericht_2.png"}) {
                 QImage img(dir.filePath(name));
                 ASSERT_FALSE(img.isNull()) << name;
                 EXPECT_EQ(img.size(), QSize(1240, 354)) << name; // 210 x 60 mm at 150 dpi
             }
             EXPECT_FALSE(QFile::exists(dir.filePath("bericht_3.png")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(c.file);
        writeFile(doc, file);
        c.check(file);
    }
    // A path inside a directory that does not exist makes writeFile throw Error.
    EXPECT_THROW(writeFile(doc, dir.filePath("fehlt/bericht.html")), Error);
}

TEST(ReportOutput, AnEmptyReportSaysSoInsteadOfABlankPage)
{
    ScriptedInteraction ui;
    ui::ScriptedDialogs dialogs;
    auto data = owners("Daten");
    QTemporaryDir dir;
    Report r;
    Template t = Template::blank();
    t.pipeline = "Daten";
    t.title = band(5, {label("Titel", 0, 0)});
    r.setLayout(t);
    r.addPipeline(data.get());
    // On screen and on the printer alike, print returns false and shows exactly one message; the
    // title band alone does not count as data.
    for (const char* device : {"Screen", "Printer"}) {
        SCOPED_TRACE(device);
        dialogs.clear();
        r.setDevice(device);
        EXPECT_FALSE(r.print());
        EXPECT_EQ(dialogs.texts(), QStringList{"Keine Daten zum Drucken vorhanden."});
    }
    // With no data, neither a preview nor a printer dialog is opened.
    EXPECT_TRUE(ui.previews.empty());
    EXPECT_TRUE(ui.printerDialogs.empty());
    dialogs.clear();
    // printToFile also refuses and creates no file at all.
    EXPECT_FALSE(r.printToFile(dir.filePath("leer.pdf")));
    EXPECT_EQ(dialogs.texts(), QStringList{"Keine Daten zum Drucken vorhanden."});
    EXPECT_FALSE(QFile::exists(dir.filePath("leer.pdf")));
}

TEST(ReportOutput, PdfTextsReadBackWhicheverWayThePdfIsWritten)
{
    struct Case {
        const char* name;
        QString family;
        QString text;
        bool direct; // written from the items, not painted
    };
    const Case cases[] = {
        {"Arial, Umlaute und Euro", "Arial", QStringLiteral("Grüße „Müller“ 1.234,50 €"), true},
        {"Times New Roman", "Times New Roman", QStringLiteral("Flurstück"), true},
        {"Zeichen außerhalb von Windows-1252", "Arial", QStringLiteral("Ωmega"), false},
        {"Schrift ohne Gegenstück", "DejaVu Sans", QStringLiteral("Jagdbezirk"), false},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Template t = Template::blank();
        Element e = label(c.text, 10, 20, 120);
        e.font.family = c.family;
        e.font.size = 12;
        t.detail = band(30, {e});
        const Document doc = layoutReport(t, lookupOf({}));
        // In these cases the direct writer is used only for Arial and Times New Roman texts within
        // Windows-1252; a character outside it or an unmatched font is painted instead.
        EXPECT_EQ(canWriteBasePdf(doc), c.direct);
        const QString pdf = dir.filePath("text.pdf");
        doc.writePdf(pdf);
        QStringList words;
        double top = 0, left = 0;
        for (const PdfWord& w : pdfWords(pdf)) {
            if (words.isEmpty()) {
                top = w.y0;
                left = w.x0;
            }
            words << w.text;
        }
        EXPECT_EQ(words.join(' '), c.text);
        // The first word must start at the label's left of 10 and top of 20 plus an offset of 6.35
        // on both axes, whichever way the PDF was written.
        EXPECT_NEAR(left, 6.35 + 10, 0.3);
        EXPECT_NEAR(top, 6.35 + 20, 0.5);
    }
}
