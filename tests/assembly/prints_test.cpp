// Prints, letters, labels and ballots from the shipped templates, the filters they set and
// put back, and the owner list's exports.
#include "env.h"

#include "assembly/prints.h"
#include "db/filter.h"
#include "records/password.h"
#include "report/document.h"
#include "report/exportwizard.h"
#include "report/report.h"
#include "report/template.h"
#include "ui/shell.h"

#include <QFile>
#include <QFontMetricsF>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using assembly_test::Env;
using assembly::Print;
using assembly::BallotMode;

namespace {

// Starts the program, waits up to 60 seconds and returns its standard output as UTF-8 text.
// Standard error is not returned. The exit code is written only when a pointer is given.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// With -layout, pdftotext keeps the columns of the page in place, and "-" sends the text to
// standard output instead of a file.
QString pdfText(const QString& file) { return run("pdftotext", {"-layout", file, "-"}); }

// While an object of this class lives, it is the global shell and records file names instead of
// opening them. The destructor restores the shell that was active before, so instances must be
// destroyed in the reverse order of creation.
class NoShell : public ui::Shell {
public:
    NoShell() { previous_ = ui::setShell(this); }
    ~NoShell() override { ui::setShell(previous_); }
    bool open(const QString& f) override { opened << f; return true; }
    QStringList opened;
private:
    ui::Shell* previous_ = nullptr;
};

// Loads the standard data, optionally adds the odd owner, prepares cooperative 101 and points a
// Prints object at the shipped templates. The dialog log is cleared so that each test sees only
// its own dialogs.
struct PrintEnv : Env {
    assembly::Assembly* as = nullptr;
    std::unique_ptr<assembly::Prints> prints;
    explicit PrintEnv(bool odd = false)
    {
        standard();
        if (odd)
            owner("10005", "A & B <GmbH> \"Nord\" *", "=1+1", {{"Plz", "01067"}, {"Ort", "Zeile\neins"}});
        if (odd)
            parcel("20015", "101", "10005", 400, true);
        as = &open();
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a constructor.
        EXPECT_TRUE(prepare({"101"}));
        prints = std::make_unique<assembly::Prints>(*as);
        prints->setTemplateFolder(HM_SOURCE_DIR "/program");
        dialogs.clear();
    }
    // Pages written and the number of times NEEDLE shows in the text.
    std::pair<int, int> printed(Print p, const QString& needle, QString* text = nullptr)
    {
        const QString file = path("out.pdf");
        // The old file is removed first, so a print that writes nothing cannot be measured against
        // a stale PDF.
        QFile::remove(file);
        const int pages = prints->printToFile(p, file);
        // No text is extracted when no page was written, so the needle count is then 0.
        const QString t = pages > 0 ? pdfText(file) : QString();
        if (text)
            *text = t;
        return {pages, int(t.count(needle))};
    }
};

// Keeps the pages a print would show in the preview.
struct CapturedPreview : report::Interaction {
    CapturedPreview() { report::setInteraction(this); }
    ~CapturedPreview() override { report::setInteraction(nullptr); }
    void preview(report::Report&, const report::Document& d, QWidget*) override { doc = d; }
    report::Document doc;
};

// The texts of DOC that don't show whole: cut at their box's sides, wrapped below its
// bottom, or off the paper.
QStringList cutTexts(const report::Document& doc)
{
    // Box sizes are multiplied by u to get font measurement units, and the results are divided by
    // u to return to the box's units. eps allows a rounding slack of 0.05.
    constexpr double u = report::kUnitsPerMm, eps = 0.05;
    QStringList cut;
    for (int p = 0; p < doc.pageCount(); ++p)
        for (const report::PageItem& it : doc.pages[p].items) {
            if (it.kind != report::PageItem::Text || it.text.isEmpty())
                continue;
            const report::ItemStyle& st = doc.styles[it.style];
            const QFontMetricsF fm(st.font);
            double width = 0, height = 0;
            if (st.wordWrap) {
                const QRectF r = fm.boundingRect(QRectF(0, 0, it.rect.width() * u, 1e9),
                                                 Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, it.text);
                width = r.width() / u;
                height = r.height() / u;
            } else {
                width = fm.horizontalAdvance(it.text) / u;
            }
            // An item that neither clips nor wraps counts as fitting whatever its size. Example: a
            // clipped, non-wrapping box 40 wide holding text measured at 41 is reported.
            const bool fits = (!st.clip && !st.wordWrap) || (width <= it.rect.width() + eps && height <= it.rect.height() + eps);
            // Even a fitting item is reported when its box starts left of the paper or ends beyond
            // its width.
            if (!fits || it.rect.left() < -eps || it.rect.right() > doc.width + eps)
                cut << QStringLiteral("page %1: %2").arg(p + 1).arg(it.text);
        }
    return cut;
}

} // namespace

// Single mode prints the current owner, present mode prints the present owners, and all mode
// prints every owner the list's filter lets through. The needle "Abstimmung 1" is counted once per
// ballot, and afterwards the list's filter, row count, current owner and attachment must be as
// before.
TEST(AssemblyPrints, BallotsPerModeAndFilter)
{
    struct Case {
        const char* name;
        BallotMode mode;
        bool filterMuenchen;
        int ballots;
    };
    const Case cases[] = {
        {"single: the current owner", BallotMode::Einzeln, false, 1},
        {"present owners", BallotMode::Anwesend, false, 2},
        {"nobody present", BallotMode::Anwesend, true, 0},
        {"all owners", BallotMode::Alle, false, 6},
        {"all owners under the view's filter", BallotMode::Alle, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintEnv e;
        db::Table& bb = *e.as->BesitzerBrief_tt;
        // In the "nobody present" case nobody is marked, and under the München filter it expects
        // no ballot and no page at all.
        if (QByteArray(c.name) != "nobody present") {
            ASSERT_TRUE(e.as->setPresent("10001", true));
            ASSERT_TRUE(e.as->setPresent("10003", true));
        }
        std::shared_ptr<const db::FilterExpr> view;
        if (c.filterMuenchen) {
            view = db::FilterExpr::compare("Ort", db::FilterExpr::Op::Equal, QStringLiteral("München"));
            bb.setColumnFilter(view);
        }
        // Under the München filter the current owner is 10002, Karl Huber of München, so the owner
        // to restore lies inside the filtered view.
        ASSERT_TRUE(e.as->findOwner(c.filterMuenchen ? "10002" : "10003"));
        const int shown = bb.recordCount();
        e.prints->ballotMode = c.mode;
        QString text;
        const auto [pages, ballots] = e.printed(Print::Stimmzettel, "Abstimmung 1", &text);
        EXPECT_EQ(ballots, c.ballots) << text.toStdString();
        if (c.mode == BallotMode::Einzeln) {
            EXPECT_TRUE(text.contains("Gemeinde Au"));
        }
        // The list shows what the grid's own filter lets through, and the same owner is current.
        EXPECT_EQ(bb.columnFilter(), view);
        EXPECT_EQ(bb.recordCount(), shown);
        EXPECT_EQ(bb.fieldByName("IDBesitzer").asString(), c.filterMuenchen ? "10002" : "10003");
        EXPECT_TRUE(e.as->BesitzerBrief_ds->isAttached());
        if (c.ballots == 0) {
            EXPECT_EQ(pages, 0);
        }
    }
}

// A single letter prints the current owner on one page. The full run prints one page per owner of
// the list, and the list's filter limits it. Labels fit all six owners on one page in both label
// layouts.
TEST(AssemblyPrints, LettersAndLabels)
{
    PrintEnv e;
    db::Table& bb = *e.as->BesitzerBrief_tt;
    ASSERT_TRUE(e.as->findOwner("10002"));
    QString text;
    EXPECT_EQ(e.printed(Print::Brief, "Einladung zur Genossenschaftsversammlung", &text), std::make_pair(1, 1));
    EXPECT_TRUE(text.contains("Karl Huber")) << text.toStdString();
    EXPECT_TRUE(text.contains("c/o Amt"));
    // The single letter filters the list to one owner while printing and removes that filter
    // afterwards.
    EXPECT_EQ(bb.columnFilter(), nullptr) << "the list is unfiltered again";
    EXPECT_EQ(bb.recordCount(), 6);
    EXPECT_EQ(e.printed(Print::Briefe, "Einladung zur Genossenschaftsversammlung"), std::make_pair(6, 6));
    bb.setColumnFilter(db::FilterExpr::compare("Ort", db::FilterExpr::Op::Equal, QStringLiteral("Dresden")));
    EXPECT_EQ(e.printed(Print::Briefe, "Einladung zur Genossenschaftsversammlung", &text), std::make_pair(1, 1));
    EXPECT_TRUE(text.contains("Anna Meier"));
    // Labels: every owner of the list by name, several to a page.
    EXPECT_EQ(e.printed(Print::Etikett2x8, "München", &text).first, 1);
    EXPECT_TRUE(text.contains("Anna Meier") && text.contains("Karl Huber") && text.contains("01067 Dresden"));
    EXPECT_EQ(e.printed(Print::Etikett3x5, "München").first, 1);
    // No owner: no single letter.
    e.conn().exec("DELETE FROM BesitzerBrief");
    // The filter is cleared and the table refreshed so the grid really is empty before canPrint is
    // asked.
    bb.setColumnFilter(nullptr);
    bb.refresh();
    EXPECT_FALSE(e.prints->canPrint(Print::Brief));
    EXPECT_EQ(e.printed(Print::Brief, "x").first, 0);
}

// presentOnly limits the detail list and the protocol to present owners. Owner 10002 has one
// parcel, so "Feld" appears once. The parcel table is complete again afterwards.
TEST(AssemblyPrints, ProtocolOfPresentOwners)
{
    PrintEnv e;
    ASSERT_TRUE(e.as->setPresent("10002", true));
    ASSERT_TRUE(e.as->setProxy("10002", "Hans Vogt", "liegt vor"));
    QString text;
    e.prints->presentOnly = true;
    EXPECT_EQ(e.printed(Print::Detail, "Feld", &text).second, 1) << text.toStdString();
    EXPECT_TRUE(text.contains("Huber, Karl"));
    EXPECT_FALSE(text.contains("Meier, Anna"));
    e.printed(Print::Protokoll, "x", &text);
    EXPECT_TRUE(text.contains("Hans Vogt"));
    EXPECT_FALSE(text.contains("Meier, Anna"));
    // Afterwards the parcel rows are all there again.
    EXPECT_EQ(e.as->VERSAMMLUNG_tt->recordCount(), 9);
    EXPECT_TRUE(e.as->VERSAMMLUNG_DS->isAttached());
    e.prints->presentOnly = false;
    // Without the restriction, all nine parcel rows of 101 print.
    EXPECT_EQ(e.printed(Print::Detail, "Feld").second, 9);
    // The attendance sheet of one owner.
    ASSERT_TRUE(e.as->findOwner("10001"));
    // showOwner comes before the owner sheet, which lists owner 10001's three parcels. Their total
    // of 3500 prints with a German thousands separator as "3.500".
    e.as->showOwner();
    EXPECT_EQ(e.printed(Print::Ansicht, "Feld", &text).second, 3);
    EXPECT_TRUE(text.contains("Genossenschaftversammlung - Information"));
    EXPECT_TRUE(text.contains("3.500"));
}

// A missing file, text that is not JSON, and JSON of the wrong format each throw report::Error
// naming the template. The parcel filter, the attachments and the owner list are restored, and no
// PDF is left behind.
TEST(AssemblyPrints, BrokenTemplateLeavesViewsAsTheyWere)
{
    struct Case { const char* name; Print print; QByteArray content; };
    const Case cases[] = {
        {"missing protocol", Print::Protokoll, {}},
        {"corrupt single letter", Print::Brief, "{ kein JSON"},
        {"corrupt ballot", Print::Stimmzettel, "{\"format\": \"anderes\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintEnv e;
        QTemporaryDir tpl;
        // With empty content, no file is created, so the template folder simply lacks it.
        if (!c.content.isEmpty()) {
            QFile f(tpl.filePath(assembly::Prints::templateName(c.print)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        e.prints->setTemplateFolder(tpl.path());
        // presentOnly makes the print filter the parcel table before the template fails. The
        // checks below show that this filter is undone on the error path too.
        e.prints->presentOnly = true;
        ASSERT_TRUE(e.as->findOwner("10002"));
        try {
            e.prints->printToFile(c.print, e.path("x.pdf"));
            ADD_FAILURE() << "no error";
        } catch (const report::Error& err) {
            EXPECT_TRUE(err.message().contains(assembly::Prints::templateName(c.print))) << err.what();
        }
        EXPECT_FALSE(e.as->VERSAMMLUNG_tt->filtered());
        EXPECT_TRUE(e.as->VERSAMMLUNG_DS->isAttached());
        EXPECT_TRUE(e.as->BesitzerBrief_ds->isAttached());
        EXPECT_EQ(e.as->BesitzerBrief_tt->columnFilter(), nullptr);
        EXPECT_EQ(e.as->BesitzerBrief_tt->recordCount(), 6);
        EXPECT_FALSE(QFile::exists(e.path("x.pdf")));
    }
}

// The settings record's password hash and its switch are left out of the report pipeline without
// shifting the fields that follow them. Both the in-program print and the command-line report show
// Blz but leave the two hidden names as plain text.
TEST(AssemblyPrints, ThePasswordOfTheSettingsRecordIsNoField)
{
    PrintEnv e;
    const QString hash = records::hashPassword("Reh");
    e.conn().exec(QStringLiteral("UPDATE Stamm SET Registrierung = '%1', Passwort = 1, Blz = '87050000'").arg(hash));
    e.as->STAMM_TT->refresh();

    // Neither the designer nor a template finds the hash or its switch; the fields after
    // them keep their values.
    report::Pipeline* stamm = e.prints->report().pipeline("Stamm");
    ASSERT_NE(stamm, nullptr);
    QStringList names;
    for (const auto& f : stamm->fields())
        names << f.name;
    EXPECT_FALSE(names.contains("Registrierung", Qt::CaseInsensitive));
    EXPECT_FALSE(names.contains("Passwort", Qt::CaseInsensitive));
    ASSERT_GE(stamm->fieldIndex("Blz"), 0);
    // The value found at Blz's index is its own, so removing the two fields did not misalign the
    // index.
    EXPECT_EQ(stamm->value(stamm->fieldIndex("Blz")).toString(), "87050000");

    // A letter whose sender block names them, printed by the assembly and by the headless report.
    QFile shipped(HM_SOURCE_DIR "/program/Anschreiben.rtm");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray json = shipped.readAll();
    ASSERT_TRUE(json.contains("Fax <Stamm.Fax>"));
    // The C++ "\\n" writes a backslash and n into the file, which the JSON string reads as a line
    // break in the sender block.
    json.replace("Fax <Stamm.Fax>", "Fax <Stamm.Fax>\\nBLZ <Stamm.Blz> <Stamm.Registrierung> <Stamm.Passwort>");
    QTemporaryDir tpl;
    QFile own(tpl.filePath("Anschreiben.rtm"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write(json);
    own.close();
    e.prints->setTemplateFolder(tpl.path());
    ASSERT_TRUE(e.as->findOwner("10002"));

    struct Case { const char* name; std::function<QString()> print; } cases[] = {
        {"assembly letter", [&] {
             return e.prints->printToFile(Print::Brief, e.path("brief.pdf")) > 0 ? pdfText(e.path("brief.pdf")) : QString();
         }},
        {"headless report", [&] {
             int code = -1;
             // Runs the program's report command on the data folder, the changed template and an
             // output file. A non-zero exit code yields empty text, so the expectations below
             // fail.
             run(HM_RUN, {"report", e.folder(), own.fileName(), e.path("bericht.pdf")}, &code);
             return code == 0 ? pdfText(e.path("bericht.pdf")) : QString();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = c.print();
        EXPECT_TRUE(text.contains("BLZ 87050000")) << text.toStdString();
        // Names that are no field stay as written.
        EXPECT_TRUE(text.contains("<Stamm.Registrierung>") && text.contains("<Stamm.Passwort>")) << text.toStdString();
        // The first 12 characters of the hash are enough to show whether any part of it was
        // printed.
        EXPECT_FALSE(text.contains(hash.left(12))) << text.toStdString();
    }
}

// Special characters pass through every output unchanged. The letter prints Vorname before Name,
// as "=1+1 A & B …". The exports run over seven rows: the six standard owners plus 10005.
TEST(AssemblyExports, OddNamesSurviveEveryOutput)
{
    PrintEnv e(true);
    NoShell shell;
    const QString odd = "A & B <GmbH> \"Nord\" *";
    ASSERT_TRUE(e.as->findOwner("10005"));
    QString text;
    e.printed(Print::Brief, "x", &text);
    EXPECT_TRUE(text.contains("=1+1 " + odd)) << text.toStdString();
    e.prints->ballotMode = BallotMode::Einzeln;
    e.printed(Print::Stimmzettel, "x", &text);
    EXPECT_TRUE(text.contains(odd));

    // HTML and XML well-formed, with the name as text.
    for (auto [format, ext] : {std::pair{report::ExportFormat::Html, QString("html")},
                               std::pair{report::ExportFormat::Xml, QString("xml")}}) {
        SCOPED_TRACE(ext.toStdString());
        report::ExportWizard w(e.as->BesitzerBrief_tt, e.as->BesitzerBrief_ds);
        report::ExportRequest r = w.defaults();
        r.format = format;
        r.fileName = e.path("liste." + ext);
        r.openAfterwards = false;
        EXPECT_EQ(w.run(r), 7);
        int rc = -1;
        // The XPath takes the innermost element containing "GmbH" and returns its text with
        // entities decoded. Exit code 0 means xmllint parsed the file.
        const QString name = run("xmllint", {ext == "html" ? "--html" : "--noout", "--xpath",
                                             "string(//*[contains(., 'GmbH')][not(*)])", r.fileName}, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(name.contains(odd)) << name.toStdString();
    }
    // Mail merge: title row, 13 columns, texts stay texts.
    EXPECT_EQ(report::exportMailMerge(*e.as->BesitzerBrief_tt, e.path("Serienbrief.xlsx"), e.as->BesitzerBrief_ds), 7);
    const QString sheet = run("unzip", {"-p", e.path("Serienbrief.xlsx"), "xl/worksheets/sheet1.xml"});
    EXPECT_FALSE(sheet.contains("<f>")) << "no formulas";
    EXPECT_TRUE(sheet.contains("<c r=\"M1\"")) << "13 columns";
    EXPECT_FALSE(sheet.contains("<c r=\"N1\""));
    EXPECT_TRUE(sheet.contains("t=\"inlineStr\"><is><t>01067</t>")) << "postcode as text";
    EXPECT_TRUE(sheet.contains("<t>=1+1</t>"));
    EXPECT_TRUE(sheet.contains("A &amp; B &lt;GmbH&gt;"));
    EXPECT_TRUE(sheet.contains("<t>VornameName</t>"));
}

// Prints are headed by the names of the chosen cooperatives, here "Nordheim" for 101, even after
// the settings record's Name was overwritten.
TEST(AssemblyPrints, HeadedByTheAssemblysCooperativeNotTheLastPayer)
{
    PrintEnv e;
    // The payout wizard left another cooperative's name in the settings record.
    e.conn().exec(QStringLiteral("UPDATE Stamm SET Name = 'JG Weste'"));
    e.as->STAMM_TT->refresh();
    ASSERT_TRUE(e.as->findOwner("10002"));
    const Print prints[] = {Print::Protokoll, Print::Detail, Print::Brief};
    for (Print p : prints) {
        SCOPED_TRACE(assembly::Prints::templateName(p).toStdString());
        QString text;
        EXPECT_GT(e.printed(p, "Nordheim", &text).second, 0) << text.toStdString();
        EXPECT_FALSE(text.contains("JG Weste")) << text.toStdString();
    }
    // Two cooperatives: both named, in key order.
    ASSERT_TRUE(e.prepare({"102", "101"}));
    QString text;
    e.printed(Print::Protokoll, "x", &text);
    EXPECT_TRUE(text.contains("Nordheim, Südheim")) << text.toStdString();
}

// Long names print whole: every word of a name as often as its first word, wherever the
// template wraps it.
TEST(AssemblyPrints, LongNamesPrintWhole)
{
    // Both cooperative names are exactly 50 characters, asserted below. Each owner field is 25
    // characters, and the proxy text is longer.
    const QString coopA = "Jagdbezirk Quellbach Wiesental Oberau Kreuzmoorhof";
    const QString coopB = "Revierverbund Lindenhain Moorwiese Talgrund Eckhof";
    ASSERT_EQ(coopA.size(), 50);
    ASSERT_EQ(coopB.size(), 50);
    // An owner whose fields all run to their full length.
    const QString name = "Erbengemeinschaft Ottilie", vorname = "Wilhelmine Friederike Ann",
                  zusatz = "Vormundschaftsverwaltungs", strasse = "Schlossallee Wendeltreppe",
                  ort = "Oberammergauer Hinterzell", vertreter = "Bevollmaechtigte Theodolinde Kunigunde Ziegelhut";
    Env e;
    e.standard();
    e.owner("10006", name, vorname, {{"Anrede", "Frau"}, {"Zusatzbezeichnung", zusatz}, {"Strasse", strasse},
                                     {"Plz", "54321"}, {"Ort", ort}});
    e.parcel("20016", "101", "10006", 800, true);
    e.parcel("20017", "102", "10006", 900, true);
    {
        db::Connection c;
        c.open(e.folder());
        db::Statement q(c, "UPDATE Jagd SET Name = ?1 WHERE IDJagd = ?2");
        for (const auto& [key, n] : {std::pair{QString("101"), coopA}, std::pair{QString("102"), coopB}}) {
            q.bindText(1, n);
            q.bindText(2, key);
            q.run();
            q.reset();
        }
    }
    assembly::Assembly& as = e.open();
    ASSERT_TRUE(e.prepare({"101", "102"}));
    ASSERT_TRUE(as.setPresent("10006", true));
    ASSERT_TRUE(as.setProxy("10006", vertreter, "liegt vor"));
    ASSERT_TRUE(as.findOwner("10006"));
    assembly::Prints prints(as);
    prints.setTemplateFolder(HM_SOURCE_DIR "/program");

    // Counts every run of letters and digits. A text cut or dropped after its first word then
    // shows later words fewer times than the first.
    auto counts = [](const QString& text) {
        QHash<QString, int> n;
        static const QRegularExpression word("[\\p{L}\\p{N}]+");
        for (auto it = word.globalMatch(text); it.hasNext();)
            ++n[it.next().captured()];
        return n;
    };
    const QString owner = name + ' ' + vorname + ' ' + zusatz + ' ' + strasse + ' ' + ort;
    struct Case {
        Print print;
        QStringList texts; // each printed whole
    };
    const Case cases[] = {
        {Print::Brief, {coopA, coopB, owner}},
        {Print::Protokoll, {coopA, coopB, name + ' ' + vorname, vertreter}},
        {Print::Detail, {coopA, coopB, name + ' ' + vorname, vertreter}},
        {Print::Etikett2x8, {owner}},
        {Print::Etikett3x5, {owner}},
        {Print::Stimmzettel, {name + ' ' + vorname}},
    };
    prints.ballotMode = BallotMode::Einzeln;
    for (const Case& c : cases) {
        const QString file = e.path(assembly::Prints::templateName(c.print) + ".pdf");
        SCOPED_TRACE(file.toStdString());
        {
            CapturedPreview shown;
            ASSERT_TRUE(prints.print(c.print));
            ASSERT_GT(shown.doc.pageCount(), 0);
            EXPECT_EQ(cutTexts(shown.doc), QStringList());
        }
        ASSERT_GT(prints.printToFile(c.print, file), 0);
        const QString text = pdfText(file);
        const QHash<QString, int> n = counts(text);
        // Each word must appear at least once and as often as the text's first word. If "Ottilie"
        // appeared once but "Erbengemeinschaft" twice, one copy was cut.
        for (const QString& t : c.texts) {
            const QStringList words = t.split(' ');
            for (const QString& w : words)
                EXPECT_TRUE(n.value(w) > 0 && n.value(w) == n.value(words.first()))
                    << w.toStdString() << " " << n.value(w) << " times, " << words.first().toStdString() << " "
                    << n.value(words.first()) << " times\n" << text.toStdString();
        }
    }
}

// Money and dates come out in German form. Guthaben 12345000 in ten-thousandths is 1234.5000 and
// prints as "1.234,50 €". The command-line text export writes "3.3.1950" without leading zeros and
// the euro as Windows-1252 byte 0x80.
TEST(AssemblyExports, GermanFormatsWhateverTheMachineSays)
{
    Env e;
    e.standard();
    {
        db::Connection c;
        c.open(e.folder());
        c.exec("UPDATE Besitzer SET GebDatum = '1950-03-03', Guthaben = 12345000 WHERE IDBesitzer = '10001'");
    }
    // The wizard's formats as the window and the driver set them.
    const exporting::DataFormats f = assembly::ownerExportFormats();
    exporting::Column money{"Guthaben", "Guthaben", db::FieldType::Money};
    EXPECT_EQ(f.text(QVariant::fromValue<qint64>(12345000), money), "1.234,50 €");
    int code = -1;
    const QString out = e.path("liste.txt");
    // The command chooses 101, prepares it and exports the owner list as text to the given file.
    // Its standard output is kept only to explain a failing exit code.
    const QString json = run(HM_RUN, {"assembly", e.folder(), "--coop", "101", "--prepare", "--export", "text", out}, &code);
    ASSERT_EQ(code, 0) << json.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("3.3.1950")) << text.toStdString();
    EXPECT_TRUE(text.contains("1.234,50 \x80")) << "Windows-1252 euro sign";
    EXPECT_FALSE(text.contains("03.03.1950"));
    EXPECT_FALSE(text.contains("1234.50"));
}
