// The ballot printed headless to PDF: every label and field where the layout places it,
// read back from the PDF with pdftotext.
#include "db/connection.h"
#include "db/dataset.h"
#include "report/engine.h"
#include "report/report.h"
#include "support.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using Word = reporttest::PdfWord;
using reporttest::pdfWords;

// The word with TEXT nearest to (X, Y); X is the right edge when RIGHT.
const Word* nearest(const std::vector<Word>& ws, const QString& text, double x, double y, bool right)
{
    // best stays null when no word carries the text, and the callers turn that into a failed
    // ASSERT_NE.
    const Word* best = nullptr;
    double bestD = 1e9;
    for (const Word& w : ws) {
        if (w.text != text)
            continue;
        // The distance runs from the word's left edge, or its right edge when right is set, and
        // its top edge to the point. Because the comparison is strict, the first of two equally
        // near words wins.
        double d = std::hypot((right ? w.x1 : w.x0) - x, w.y0 - y);
        if (d < bestD) {
            bestD = d;
            best = &w;
        }
    }
    return best;
}

// Each test gets a fresh temporary data folder with its own connection and a BesitzerBrief table
// of three owners.
class Ballot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ASSERT_TRUE in SetUp ends the test before any table is created when the temporary
        // folder is unusable.
        ASSERT_TRUE(dir.isValid());
        conn.create(dir.path());
        // The owner list with the columns the ballot reads (the program's table has more).
        using namespace db;
        conn.createTable(TableDef{"BesitzerBrief",
                                  {text("IDBesitzer", 10), text("Name", 25), text("Vorname", 25), text("NameLang", 100),
                                   autoinc("Zaehler"), integer("AnzahlFlur"), text("VornameName", 60),
                                   flt("FlurGesamt"), logical("Anwesend"), text("Stimme", 15)},
                                  {index("NAMELANG", "NAMELANG"), index("IDBESITZER", "IDBESITZER")}});
        db::Table t(&conn, "BesitzerBrief");
        t.open();
        struct Owner {
            const char* id;
            const char* name;
            int parcels;
            double area;
        };
        // Stored out of order; the ballots follow NameLang.
        for (const Owner& o : {Owner{"10003", "Zander Anton", 12, 1234567.8}, Owner{"10001", "Adler Berta", 3, 12345},
                               Owner{"10002", "Müller Carl", 1, 500}}) {
            // Only the ID, NameLang, parcel count and area are filled, and the other columns stay
            // empty.
            t.append();
            t["IDBesitzer"].setAsString(o.id);
            t["NameLang"].setAsString(QString::fromUtf8(o.name));
            t["AnzahlFlur"].setAsInteger(o.parcels);
            t["FlurGesamt"].setAsFloat(o.area);
            t.post();
        }
    }

    // Runs the program at HM_RUN with args and waits up to 120000 ms. It returns the exit code
    // after a normal exit and -1 after a crash. Standard error goes into err when err is given.
    int run(const QStringList& args, QString* err = nullptr)
    {
        QProcess p;
        p.start(HM_RUN, args);
        p.waitForFinished(120000);
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QTemporaryDir dir;
    db::Connection conn;
};

} // namespace

TEST_F(Ballot, EveryLabelAndFieldStandsWhereTheLayoutPlacesIt)
{
    const QString pdf = dir.filePath("stimmzettel.pdf");
    QString err;
    // The "report" command takes the data folder, the template and the PDF to write. Standard
    // error is shown when the exit code is not 0.
    ASSERT_EQ(run({"report", dir.path(), HM_PROGRAM_DIR "/Stimmzettel.rtm", pdf}, &err), 0) << err.toStdString();
    const auto words = pdfWords(pdf);
    ASSERT_FALSE(words.empty());

    // Each ballot n starts band lower than the one before. For ballot 2, "Name" is expected at y =
    // 25.4 + 2 * 67.469 + 17.992 = 178.33, within tol in each direction.
    const double left = 13.97, top = 25.4, band = 67.469, tol = 0.5;
    struct Expect {
        QString text;
        double x;
        double y;
        bool right = false; // x is the right edge (right-aligned fields)
    };
    // These lists are indexed in NameLang order, Adler, Müller, Zander, not in stored order. Areas
    // print with dots and no decimals, so 1234567.8 becomes "1.234.568".
    const QStringList names{"Adler", "Müller", "Zander"};
    const QStringList ids{"10001", "10002", "10003"};
    const QStringList counts{"3", "1", "12"};
    const QStringList areas{"12.345", "500", "1.234.568"};
    for (int n = 0; n < 3; ++n) {
        // For right-aligned fields, x is the field's left plus its width, for example 166.159 +
        // 18.256 = 184.415 for the ID.
        const std::vector<Expect> expects{
            {"Stimmzettel", 5.292, 1.058},
            {"Erstellt:", 5.556, 11.906},
            {QDate::currentDate().toString("dd.MM.yyyy"), 16.140, 11.906},
            {"ID", 170.921, 5.556},
            {ids[n], 166.159 + 18.256, 5.556, true},
            {"Name", 5.556, 17.992},
            {names[n], 54.504, 17.463},
            {"Anzahl", 5.556, 25.135},
            {counts[n], 54.504 + 24.342, 24.871, true},
            {"Gesamtfläche", 81.756, 25.135},
            {areas[n], 132.027 + 24.606, 25.135, true},
        };
        for (const Expect& e : expects) {
            const double x = left + e.x, y = top + n * band + e.y;
            // Searching for the nearest word keeps texts repeated on every ballot, such as
            // "Stimmzettel", from matching another ballot's copy.
            const Word* w = nearest(words, e.text, x, y, e.right);
            ASSERT_NE(w, nullptr) << "ballot " << n << ": " << e.text.toStdString();
            EXPECT_NEAR(e.right ? w->x1 : w->x0, x, tol) << "ballot " << n << ": " << e.text.toStdString();
            EXPECT_NEAR(w->y0, y, tol) << "ballot " << n << ": " << e.text.toStdString();
        }
        // All three vote rows with their numbers and answers.
        const double rowTops[] = {34.660, 43.656, 53.711};
        for (int row = 0; row < 3; ++row) {
            const double y = top + n * band + rowTops[row];
            // Every row has the same five words at the row's top. The row number's x is left
            // unchecked.
            for (const Expect& e : {Expect{"Abstimmung", 5.556, 0}, Expect{QString::number(row + 1), 5.556 + 23, 0},
                                    Expect{"Ja", 63.765, 0}, Expect{"Nein", 90.488, 0}, Expect{"Ich", 118.004, 0}}) {
                const Word* w = nearest(words, e.text, left + e.x, y, false);
                ASSERT_NE(w, nullptr) << e.text.toStdString();
                EXPECT_NEAR(w->y0, y, tol) << "ballot " << n << " row " << row << ": " << e.text.toStdString();
                if (e.text != QString::number(row + 1))
                    EXPECT_NEAR(w->x0, left + e.x, tol) << "ballot " << n << " row " << row << ": " << e.text.toStdString();
            }
        }
    }
    // Four ballots fit on the page; three owners print one page.
    QProcess info;
    // pdfinfo reports the page count and paper size of the PDF just written.
    info.start("pdfinfo", {pdf});
    info.waitForFinished();
    const QString meta = QString::fromUtf8(info.readAllStandardOutput());
    // The newline after the 1 keeps "Pages: 12" from matching.
    EXPECT_TRUE(meta.contains(QRegularExpression("Pages:\\s+1\\n"))) << meta.toStdString();
    EXPECT_TRUE(meta.contains("pts (A4)")) << meta.toStdString();
}

TEST_F(Ballot, LinesAndCheckBoxesOfTheLayout)
{
    report::Report rep;
    rep.loadFromFile(HM_PROGRAM_DIR "/Stimmzettel.rtm");
    db::Table t(&conn, "BesitzerBrief");
    t.open();
    // The layout's pipeline name Eigentuemer is bound to the owner table, and the document is then
    // built in this process without a PDF.
    rep.addPipeline("Eigentuemer", &t);
    report::Document doc;
    ASSERT_TRUE(rep.build(&doc));
    std::vector<QRectF> lines, boxes;
    // Only the first page's items are collected, and the three ballots all stand on it.
    for (const auto& it : doc.pages[0].items) {
        if (it.kind == report::PageItem::Line)
            lines.push_back(it.rect);
        if (it.kind == report::PageItem::CheckBox)
            boxes.push_back(it.rect);
    }
    // 12 lines and 27 boxes are 4 lines and 9 boxes per ballot. The checks below take the items as
    // laid out in ballot order.
    ASSERT_EQ(lines.size(), 12u);
    ASSERT_EQ(boxes.size(), 27u);
    const double ox = 13.97, oy = 25.4 + 67.469; // the second ballot
    const QRectF expectLines[] = {{5.556, 10.848, 181.240, 0}, {4.233, 40.481, 180.975, 0},
                                  {5.556, 50.800, 180.975, 0}, {3.969, 62.442, 180.975, 0}};
    // lines[4] to lines[7] are the second ballot's lines, offset by ox and oy.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(lines[4 + i].left(), ox + expectLines[i].left(), 1e-9);
        EXPECT_NEAR(lines[4 + i].top(), oy + expectLines[i].top(), 1e-9);
        EXPECT_NEAR(lines[4 + i].width(), expectLines[i].width(), 1e-9);
    }
    const double lefts[] = {54.504, 81.756, 108.744};
    const double tops[] = {32.279, 41.275, 51.329};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Boxes run row by row, three per row, so row 1, column 2 of the second ballot is
            // boxes[9 + 3 + 2] = boxes[14].
            const QRectF& b = boxes[9 + r * 3 + c];
            EXPECT_NEAR(b.left(), ox + lefts[c], 1e-9);
            EXPECT_NEAR(b.top(), oy + tops[r], 1e-9);
            EXPECT_NEAR(b.width(), 11.642, 1e-9);
            EXPECT_NEAR(b.height(), 9.790, 1e-9);
        }
    // The ballot walked the owner list and left it where it stood.
    EXPECT_TRUE(t.isActive());
}

TEST_F(Ballot, HeadlessRunReportsMissingTemplatesAndTables)
{
    QString err;
    const QString missing = dir.filePath("Fehlt.rtm");
    // A bare template name is looked up in the data folder, which is why the message names
    // dir.filePath("Fehlt.rtm"). The run ends with exit code 1.
    EXPECT_EQ(run({"report", dir.path(), "Fehlt.rtm", dir.filePath("x.pdf")}, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("Die Berichtsvorlage \"%1\" wurde nicht gefunden.").arg(missing)))
        << err.toStdString();

    // besitzer.rtm reads a data source "Daten" that has no table in this data folder.
    EXPECT_EQ(run({"report", dir.path(), HM_PROGRAM_DIR "/besitzer.rtm", dir.filePath("x.pdf")}, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("Für die Datenquelle \"Daten\" gibt es im Datenordner keine Tabelle \"Daten\".")))
        << err.toStdString();
    // Neither failed run left a PDF behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("x.pdf")));
}
