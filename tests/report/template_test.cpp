// Template files: reading, writing, errors that name the file, and the shipped layouts.
#include "report/report.h"
#include "report/template.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace report;

namespace {

// Replaces any file of that name, since WriteOnly truncates it. Returns the full path, which the
// tests use to build the expected message.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

// Returns the message of the Error thrown by Template::load, or an empty string when the file
// loads. Exceptions of other types pass through to the test.
QString loadError(const QString& path)
{
    try {
        Template::load(path);
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

} // namespace

// Fills one template with many kinds of members: page settings, a SQL pipeline with a parameter, a
// styled field, a sub-report with a check box, a group footer with a count, and page footer
// elements. It then checks that JSON written from the loaded copy equals the first JSON byte for
// byte.
TEST(ReportTemplate, EveryPropertySurvivesSavingAndLoading)
{
    Template t = Template::blank();
    t.name = "Liste";
    // The checks below read landscape and 3 columns back from this positional list.
    t.page = Page{297, 210, true, 10, 11, 12, 13, 3, 60, 5};
    t.device = "PDFFile";
    t.pdfFile = "/tmp/x.pdf";
    t.pipeline = "Daten";
    SqlPipeline sp;
    sp.name = "Suche";
    sp.sql = "SELECT * FROM Besitzer WHERE Ort = :Ort";
    sp.params.push_back({"Ort", "Wohnort", "text", "Bonn", false});
    sp.builder = QJsonObject{{"tables", QJsonArray{"Besitzer"}}};
    t.sqlPipelines.push_back(sp);
    Element e;
    e.type = ElementType::Field;
    e.name = "Feld1";
    e.left = 1.234;
    e.top = 5.678;
    e.width = 20.5;
    e.height = 4.25;
    e.pipeline = "Stamm";
    e.field = "Name";
    e.format = "#,0;-#,0";
    e.align = Align::Right;
    e.wordWrap = true;
    e.font = FontSpec{"Times New Roman", 11.5, true, true, true};
    e.color = QColor("#336699");
    e.background = QColor("#ffeecc");
    t.title.enabled = true;
    t.title.height = 12;
    t.title.elements.push_back(e);
    Element sub;
    sub.type = ElementType::SubReport;
    auto s = std::make_unique<SubReport>();
    s->pipeline = "Flur";
    s->masterField = "IDBesitzer";
    s->detailField = "IDBesitzer";
    s->detail.enabled = true;
    s->detail.height = 4;
    Element check;
    check.type = ElementType::CheckBox;
    check.field = "Jagdbar";
    check.boxSize = 3;
    check.weight = 0.5;
    s->detail.elements.push_back(check);
    sub.sub = DeepPtr<SubReport>(std::move(s));
    t.detail.elements.push_back(sub);
    Group g;
    g.breakField = "Name_1";
    g.newPage = true;
    g.footer.enabled = true;
    g.footer.height = 6;
    Element c;
    c.type = ElementType::Calc;
    c.calc = CalcFunction::Count;
    c.field = "IDFlur";
    g.footer.elements.push_back(c);
    t.groups.push_back(g);
    Element sys;
    sys.type = ElementType::System;
    sys.variable = SystemVariable::PageNofM;
    Element line;
    line.type = ElementType::Line;
    line.vertical = true;
    line.weight = 2;
    Element pic;
    pic.type = ElementType::Picture;
    pic.file = "logo.png";
    pic.keepAspect = false;
    t.pageFooter.enabled = true;
    t.pageFooter.elements = {sys, line, pic};

    QByteArray json = t.toJson();
    Template back = Template::fromJson(json, "test");
    // A member that loads but is written back differently makes this comparison fail even where no
    // single check looks at it.
    EXPECT_EQ(back.toJson(), json);
    EXPECT_TRUE(back.page.landscape);
    EXPECT_EQ(back.page.columns, 3);
    EXPECT_EQ(back.title.elements[0].font, e.font);
    EXPECT_EQ(back.title.elements[0].background, QColor("#ffeecc"));
    ASSERT_TRUE(back.detail.elements[0].sub);
    EXPECT_EQ(back.detail.elements[0].sub->detail.elements[0].boxSize, 3);
    EXPECT_EQ(back.sqlPipelines[0].params[0].caption, "Wohnort");
    // The expected order is the main pipeline, then the title element's pipeline, then the
    // sub-report's. The SQL pipeline "Suche" is not part of this list.
    EXPECT_EQ(back.pipelineNames(), (QStringList{"Daten", "Stamm", "Flur"}));

    // A copy is deep: changing the copy's sub-report leaves the original alone.
    Template copy = back;
    copy.detail.elements[0].sub->pipeline = "Anders";
    EXPECT_EQ(back.detail.elements[0].sub->pipeline, "Flur");
}

TEST(ReportTemplate, LoadErrorsNameTheFileInGerman)
{
    QTemporaryDir dir;
    // The file is never created, so this case must give the "not found" message.
    const QString missing = dir.filePath("fehlt.rtm");
    EXPECT_EQ(loadError(missing),
              QStringLiteral("Die Berichtsvorlage \"%1\" wurde nicht gefunden.").arg(QDir::toNativeSeparators(missing)));

    // Content that is not JSON at all.
    const QString garbage = write(dir, "kaputt.rtm", "TPF0\x01\x02 binary stuff");
    EXPECT_EQ(loadError(garbage), QStringLiteral("Die Berichtsvorlage \"%1\" kann nicht gelesen werden: sie ist keine "
                                                 "Berichtsvorlage dieses Programms oder beschädigt.")
                                      .arg(QDir::toNativeSeparators(garbage)));
    // Valid JSON without the format marker gets the same message as the binary file, so only the
    // shared phrase is checked.
    const QString foreign = write(dir, "fremd.rtm", R"({"some": "json"})");
    EXPECT_TRUE(loadError(foreign).contains("keine Berichtsvorlage dieses Programms")) << loadError(foreign).toStdString();

    // A directory with the template's extension is found, so it must be reported as unreadable
    // rather than missing.
    QDir(dir.path()).mkdir("ordner.rtm");
    EXPECT_TRUE(loadError(dir.filePath("ordner.rtm")).contains("kann nicht gelesen werden"));

    // An unknown element type is named in the message, after "ist fehlerhaft: ".
    const QString bad = write(dir, "falsch.rtm",
                              R"({"format":"hegemark-report","bands":{"detail":{"height":5,"elements":[{"type":"kreis"}]}}})");
    EXPECT_EQ(loadError(bad), QStringLiteral("Die Berichtsvorlage \"%1\" ist fehlerhaft: unbekanntes Element \"kreis\"")
                                  .arg(QDir::toNativeSeparators(bad)));
    // Left and right margins of 60 each add up to 120, more than the page width of 100.
    const QString margins = write(dir, "rand.rtm",
                                  R"({"format":"hegemark-report","page":{"width":100,"height":100,"margins":{"left":60,"right":60}}})");
    EXPECT_TRUE(loadError(margins).contains("die Ränder sind größer als die Seite"));

    // A failed load keeps the report's layout as it was.
    Report r;
    Template keep = Template::blank();
    keep.name = "bleibt";
    r.setLayout(keep);
    // The load throws before the layout is replaced, so the earlier name stays.
    EXPECT_THROW(r.loadFromFile(missing), Error);
    EXPECT_EQ(r.layout().name, "bleibt");
}

TEST(ReportTemplate, ShippedBallotAndOwnerSheet)
{
    // The shipped templates are read from HM_PROGRAM_DIR. The values below are those files' exact
    // sizes in millimetres.
    Template ballot = Template::load(QStringLiteral(HM_PROGRAM_DIR "/Stimmzettel.rtm"));
    EXPECT_DOUBLE_EQ(ballot.page.width, 210.079);
    EXPECT_DOUBLE_EQ(ballot.page.height, 297.127);
    EXPECT_DOUBLE_EQ(ballot.page.marginLeft, 13.97);
    EXPECT_DOUBLE_EQ(ballot.page.marginTop, 25.4);
    EXPECT_DOUBLE_EQ(ballot.page.marginRight, 0);
    EXPECT_DOUBLE_EQ(ballot.page.marginBottom, 0);
    EXPECT_EQ(ballot.pipeline, "Eigentuemer");
    EXPECT_FALSE(ballot.pageHeader.enabled);
    EXPECT_FALSE(ballot.pageFooter.enabled);
    EXPECT_DOUBLE_EQ(ballot.detail.height, 67.469);
    int boxes = 0;
    // Each check box on the ballot has no field and the same size; nine are expected in all.
    for (const auto& e : ballot.detail.elements)
        if (e.type == ElementType::CheckBox) {
            ++boxes;
            EXPECT_TRUE(e.field.isEmpty());
            EXPECT_DOUBLE_EQ(e.width, 11.642);
            EXPECT_DOUBLE_EQ(e.height, 9.790);
        }
    EXPECT_EQ(boxes, 9);

    Template owner = Template::load(QStringLiteral(HM_PROGRAM_DIR "/besitzer.rtm"));
    EXPECT_TRUE(owner.page.landscape);
    EXPECT_DOUBLE_EQ(owner.page.width, 297);
    EXPECT_DOUBLE_EQ(owner.page.marginLeft, 6.35);
    EXPECT_DOUBLE_EQ(owner.page.marginBottom, 6.35);
    EXPECT_EQ(owner.pipeline, "Daten");
    ASSERT_EQ(owner.groups.size(), 1u);
    EXPECT_EQ(owner.groups[0].breakField, "Name_1");
    EXPECT_TRUE(owner.summary.enabled);
    EXPECT_TRUE(owner.pageFooter.enabled);

    // The copies built into the program are the shipped files.
    EXPECT_EQ(builtinLayout("besitzer.rtm").toJson(), owner.toJson());
    EXPECT_EQ(builtinLayout("Stimmzettel.rtm").toJson(), ballot.toJson());
}

TEST(ReportTemplate, ValuesOutsideSenseAreRefusedNamingTheirPlace)
{
    // A template around PAGE (the page object's members) and ELEMENT (one element of the
    // detail band, with its members).
    auto tpl = [](const QByteArray& page, const QByteArray& element) {
        // Wraps PAGE members and one detail element's members in a minimal template, so each case
        // changes only the value it tests.
        return R"({"format":"hegemark-report","page":{)" + page + R"(},"bands":{"detail":{"height":5,"elements":[{)"
            + element + R"(}]}}})";
    };
    const QByteArray label = R"("type":"label","name":"Titel","width":20,"height":5)";
    struct Case {
        const char* name;
        QByteArray json;
        QString error; // after "ist fehlerhaft: "; empty: loads
    } cases[] = {
        {"ordinary values", tpl(R"("width":210,"columns":3,"columnGap":2)", label + R"(,"font":{"size":12})"), {}},
        {"font size 1e9", tpl("", label + R"(,"font":{"size":1e9})"),
         "Element \"Titel\" im Band \"detail\": Schriftgröße 1E+09 pt liegt nicht zwischen 1 und 200 pt"},
        {"font size 0", tpl("", label + R"(,"font":{"size":0})"),
         "Element \"Titel\" im Band \"detail\": Schriftgröße 0 pt liegt nicht zwischen 1 und 200 pt"},
        {"page 1e300 mm", tpl(R"("width":1e300)", label),
         "Seite: Breite 1E+300 mm liegt nicht zwischen 10 und 2.000 mm"},
        {"negative margin", tpl(R"("margins":{"top":-5})", label),
         "Seite: Rand oben -5 mm liegt nicht zwischen 0 und 500 mm"},
        {"columns 1e300", tpl(R"("columns":1e300)", label),
         "Seite: Spaltenzahl 1E+300 liegt nicht zwischen 1 und 20"},
        {"negative columns", tpl(R"("columns":-2)", label), "Seite: Spaltenzahl -2 liegt nicht zwischen 1 und 20"},
        {"half a column", tpl(R"("columns":2.5)", label), "Seite: die Spaltenzahl 2,5 ist keine ganze Zahl"},
        {"negative width of an unnamed element", tpl("", R"("type":"field","width":-1)"),
         "Element 1 (field) im Band \"detail\": Breite -1 mm liegt nicht zwischen 0 und 2.000 mm"},
        {"height as text", tpl("", label + R"(,"height":"hoch")"), "Element \"Titel\" im Band \"detail\": Höhe ist keine Zahl"},
        {"line weight", tpl("", R"("type":"line","name":"Strich","weight":1e6)"),
         "Element \"Strich\" im Band \"detail\": Linienstärke 1E+06 pt liegt nicht zwischen 0 und 50 pt"},
        {"elements not a list", R"({"format":"hegemark-report","bands":{"detail":{"height":5,"elements":"x"}}})",
         "Band \"detail\": \"elements\" ist keine Liste"},
        {"band not an object", R"({"format":"hegemark-report","bands":{"summary":7}})", "\"summary\" ist kein Objekt"},
        {"band height", R"({"format":"hegemark-report","bands":{"title":{"height":-3}}})",
         "Band \"title\": Höhe -3 mm liegt nicht zwischen 0 und 2.000 mm"},
        {"groups not a list", R"({"format":"hegemark-report","groups":{"breakField":"Ort"}})", "\"groups\" ist keine Liste"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the same file name, so every load sees only that case's content.
        const QString path = write(dir, "werte.rtm", c.json);
        const QString want = c.error.isEmpty() ? QString()
            : QStringLiteral("Die Berichtsvorlage \"%1\" ist fehlerhaft: %2").arg(QDir::toNativeSeparators(path), c.error);
        // Compared as std::string so gtest prints both messages in full when they differ.
        EXPECT_EQ(loadError(path).toStdString(), want.toStdString());
    }
}
