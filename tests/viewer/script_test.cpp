// Command sequences through the documents list and the viewer, as hegemark-run viewer runs
// them: the state, the texts the user reads, the files written and the rows of "doc".
#include "support.h"

#include "db/connection.h"

#include <functional>

using namespace viewer_test;

namespace {

// Case is one named script: the setup runs on the fresh Env before the run, the answers are used
// by the scripted dialogs in the order they are asked, and the check reads the runner's JSON
// result together with the files on disk.
struct Case {
    const char* name;
    std::function<void(Env&)> setup;
    QStringList answers;   // %O outside folder, %D documents folder, %T temporary folder
    // Steps use the same placeholders as the answers and take the form "command" or
    // "command=argument".
    QStringList steps;
    std::function<void(Env&, const QJsonObject&)> check;
};

// Works on a copy of each string, because the loop takes s by value, so the case's own lists stay
// untouched. %T gets a slash added, since outside and docs already end in one but the temporary
// path does not: "%Tneu.png" becomes the temporary path plus "/neu.png", which is the name a check
// compares against.
QStringList expand(const QStringList& l, const Env& e)
{
    QStringList out;
    for (QString s : l)
        out << s.replace(QStringLiteral("%O"), e.outside).replace(QStringLiteral("%D"), e.docs)
                   .replace(QStringLiteral("%T"), e.tmp->path() + QLatin1Char('/'));
    return out;
}

// The question shown by the yesNoCancel dialog when a changed image is closed; several cases
// compare against it word for word.
const QString kSaveQuestion = QStringLiteral("Image is not saved. Save it?");

// Each case gets its own Env, and so a new temporary folder, a new data folder, cleared globals
// and a cleared window registry, so no case can see another's files or state. SCOPED_TRACE puts
// the case name on every failure that follows.
void runCases(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Env e;
        if (c.setup)
            c.setup(e);
        // The placeholders are expanded against this case's Env, because every Env has a different
        // temporary path; setup cannot move these paths, only fill the folders.
        const QJsonObject out = e.run(expand(c.answers, e), expand(c.steps, e));
        c.check(e, out);
    }
}

} // namespace

TEST(ViewerScript, SavingAndClosing)
{
    runCases({
        {"a document opened from the list saves through Speichern unter", nullptr, {"%Tneu.png"},
         {"add=%Ofoto.jpg", "rotate=90", "save"},
         [](Env& e, const QJsonObject& out) {
             // The streamed text lists each failed step as "step: error", so a failure shows which
             // command broke and why.
             EXPECT_TRUE(failedSteps(out).isEmpty()) << failedSteps(out).join('\n').toStdString();
             // The one answer was used by the Speichern unter dialog, and the current name follows
             // the file that was written.
             EXPECT_EQ(state(out)["CurrentFileName"].toString(), e.tmp->path() + "/neu.png");
             EXPECT_FALSE(state(out)["ImageModified"].toBool());
             EXPECT_EQ(texts(out, "saveFile"), QStringList{"Speichern unter"});
             // foto.jpg is 40x30 and rotate=90 swaps its sides to 30x40, which shows that the
             // rotation reached the saved file.
             EXPECT_EQ(imaging::loadImages(e.tmp->path() + "/neu.png", false)[0].image.size(), QSize(30, 40));
         }},
        {"Yes, then Cancel in the save dialog keeps the viewer open", nullptr, {"yes", "cancel"},
         {"add=%Ofoto.jpg", "rotate=90", "close"},
         [](Env& e, const QJsonObject& out) {
             // Yes to the save question, then cancel in the file dialog: the viewer stays open and
             // the change is kept.
             EXPECT_TRUE(state(out)["viewerOpen"].toBool());
             EXPECT_TRUE(state(out)["ImageModified"].toBool());
             // The copy in the documents folder still has the same bytes as the source, so nothing
             // was written.
             EXPECT_EQ(hashOf(e.docs + "foto.jpg"), hashOf(e.outside + "foto.jpg"));
             EXPECT_EQ(texts(out, "yesNoCancel"), QStringList{kSaveQuestion});
             EXPECT_EQ(texts(out, "saveFile"), QStringList{"Speichern unter"});
         }},
        {"Cancel to the save question keeps the viewer open", nullptr, {"cancel"},
         {"open=%OA.png", "rotate=180", "close"},
         [](Env&, const QJsonObject& out) { EXPECT_TRUE(state(out)["viewerOpen"].toBool()); }},
        {"No to the save question closes without saving", nullptr, {"no"},
         {"open=%OA.png", "rotate=180", "close"},
         [](Env& e, const QJsonObject& out) {
             EXPECT_FALSE(state(out)["viewerOpen"].toBool());
             // picture() paints the top row black; a 180 degree turn would move that row to the
             // bottom, so black at (0,0) shows that A.png on disk is unchanged.
             EXPECT_EQ(imaging::loadImages(e.outside + "A.png", false)[0].image.pixel(0, 0), qRgb(0, 0, 0));
         }},
        {"undo after opening another file has nothing to write into it", nullptr, {"no"},
         {"open=%OA.png", "rotate=90", "open=%OB.png", "undo", "save"},
         [](Env& e, const QJsonObject& out) {
             // B is 20x50 on disk and on screen: no undo is left after the rotation of A, and save
             // wrote B unchanged.
             EXPECT_FALSE(state(out)["undo"].toBool());
             EXPECT_EQ(imaging::loadImages(e.outside + "B.png", false)[0].image.size(), QSize(20, 50));
             EXPECT_EQ(state(out)["width"].toInt(), 20);
         }},
        {"undo brings burnt-in annotations back", nullptr, {},
         {"open=%OA.png", "note=5,5,Grenze", "burn", "undo"},
         [](Env&, const QJsonObject& out) {
             // After burn and one undo the note is back as one annotation, the image still counts
             // as changed, and no further undo is left.
             EXPECT_EQ(state(out)["annotations"].toArray().size(), 1);
             EXPECT_TRUE(state(out)["ImageModified"].toBool());
             EXPECT_FALSE(state(out)["undo"].toBool());
         }},
        {"the pages of a file loaded whole turn forward and back, stopping at the last", nullptr, {"yes"},
         {"open=%Omappe.tif", "next", "next", "next", "prior"},
         [](Env&, const QJsonObject& out) {
             // The yes answers the question about loading every page of the TIFF, as the window
             // tests do with answerYes before opening mappe.tif.
             EXPECT_TRUE(failedSteps(out).isEmpty()) << failedSteps(out).join('\n').toStdString();
             EXPECT_EQ(state(out)["pages"].toInt(), 3);
             // Pages are counted from 1: next, next reaches page 3, the third next stays there,
             // and prior gives page 2. Page widths are 30, 31 and 32, so page 2 is 31 wide.
             EXPECT_EQ(state(out)["page"].toInt(), 2);
             EXPECT_EQ(state(out)["width"].toInt(), 31);
         }},
        {"an edited page of a multi-page file is saved under a new name on closing", nullptr,
         {"yes", "yes", "%Tseite.tif"},
         {"open=%Omappe.tif", "select=2,2,12,12", "crop", "close"},
         [](Env& e, const QJsonObject& out) {
             // The answers are used in order: load all pages, yes to saving, then the new name.
             // mappe.tif keeps its three pages.
             EXPECT_FALSE(state(out)["viewerOpen"].toBool());
             EXPECT_EQ(texts(out, "yesNoCancel").last(), kSaveQuestion);
             EXPECT_EQ(imaging::imageCount(e.outside + "mappe.tif"), 3);
             const auto p = imaging::loadImages(e.tmp->path() + "/seite.tif", true);
             // ASSERT stops the case before p[0] is read when the new file holds no page.
             ASSERT_EQ(p.size(), 1u);
             // select takes two corners, so 2,2 to 12,12 crops a 10x10 picture.
             EXPECT_EQ(p[0].image.size(), QSize(10, 10));
         }},
        {"paste into the selection and crop count as changes", nullptr, {},
         {"open=%OA.png", "select=0,0,10,10", "pasteinto=%OB.png"},
         [](Env&, const QJsonObject& out) {
             EXPECT_TRUE(state(out)["ImageModified"].toBool());
             EXPECT_TRUE(state(out)["undo"].toBool());
         }},
        {"append makes the file the multi-page file; nothing asked on closing", nullptr, {},
         {"open=%OA.png", "append=%Omappe.tif", "close"},
         [](Env& e, const QJsonObject& out) {
             EXPECT_FALSE(state(out)["viewerOpen"].toBool());
             // The three pages of mappe.tif plus A as a fourth make 4; after the append the image
             // counts as saved, so closing asks nothing.
             EXPECT_EQ(imaging::imageCount(e.outside + "mappe.tif"), 4);
             EXPECT_TRUE(texts(out, "question").isEmpty());
             EXPECT_TRUE(texts(out, "yesNoCancel").isEmpty());
         }},
        {"a failed append leaves the target whole", [](Env& e) {
             // The QFile is closed when the lambda ends, so the bytes are on disk before the
             // script runs.
             QFile f(e.outside + "kaputt.tif");
             f.open(QIODevice::WriteOnly);
             f.write("kein TIFF");
         },
         {}, {"open=%OA.png", "append=%Okaputt.tif"},
         [](Env& e, const QJsonObject& out) {
             // Only the append fails; the open before it succeeds, and the viewer takes no
             // multi-page file name.
             EXPECT_EQ(failedSteps(out).size(), 1);
             EXPECT_EQ(state(out)["MultiImageFileName"].toString(), QString());
             QFile f(e.outside + "kaputt.tif");
             f.open(QIODevice::ReadOnly);
             // The broken target still holds exactly the bytes written in setup.
             EXPECT_EQ(f.readAll(), QByteArray("kein TIFF"));
         }},
    });
}

TEST(ViewerScript, SaveAsQuestionsAndWarnings)
{
    runCases({
        {"a name without extension is refused", nullptr, {"%Tohne"},
         {"open=%OA.png", "rotate=90", "saveas"},
         [](Env& e, const QJsonObject& out) {
             // The text is compared exactly as the program shows it, line break included; the
             // current name stays A.png.
             EXPECT_EQ(texts(out, "info"), QStringList{"An extension must be specifed to indicate\n the file format."});
             EXPECT_EQ(state(out)["CurrentFileName"].toString(), e.outside + "A.png");
         }},
        {"No to overwriting keeps the name and the file", nullptr, {"no"},
         {"open=%OA.png", "rotate=90", "saveas=%OB.png"},
         [](Env& e, const QJsonObject& out) {
             // saveas with an existing target asks before overwriting; no keeps A as the current
             // name and leaves B's 20x50 picture in place.
             EXPECT_EQ(texts(out, "question"), QStringList{"File " + e.outside + "B.png exists.\n Overwrite ?"});
             EXPECT_EQ(state(out)["CurrentFileName"].toString(), e.outside + "A.png");
             EXPECT_EQ(imaging::loadImages(e.outside + "B.png", false)[0].image.size(), QSize(20, 50));
         }},
        {"annotations in a JPEG: warning, written without", nullptr, {},
         {"open=%OA.png", "note=2,2,Hochsitz", "saveas=%Tmit.jpg"},
         [](Env& e, const QJsonObject& out) {
             // The JPEG is written without the note, and the note stays in the viewer as one
             // annotation.
             EXPECT_EQ(texts(out, "warning"),
                       QStringList{"Anmerkungen werden nicht gespeichert.\n\nDiese müssen Sie dauerhaft übernehmen [Anmerkung]."});
             EXPECT_EQ(state(out)["annotations"].toArray().size(), 1);
             EXPECT_TRUE(QFile::exists(e.tmp->path() + "/mit.jpg"));
         }},
        {"annotations in a TIFF: kept, no warning", nullptr, {},
         {"open=%OA.png", "note=2,2,Hochsitz", "saveas=%Tmit.tif"},
         [](Env& e, const QJsonObject& out) {
             EXPECT_TRUE(texts(out, "warning").isEmpty());
             EXPECT_EQ(imaging::loadImages(e.tmp->path() + "/mit.tif", false)[0].annotations.size(), 1u);
             // The runner reports each written file under "files"; here the first entry of the
             // TIFF's compression list is JPEG.
             EXPECT_EQ(out["files"].toObject()[e.tmp->path() + "/mit.tif"].toObject()["compression"].toArray().first().toString(),
                       "JPEG");
         }},
        {"numbers that are none are refused and change nothing", nullptr, {},
         {"open=%OA.png", "angle=abc", "angle=nan", "resize=0x10", "resize=axb", "resize=100000x100000",
          "print=%Tx.pdf:full:abc:3", "print=%Tx.pdf:width:0:3"},
         [](Env& e, const QJsonObject& out) {
             // Every step after the open fails, seven in all: two angles, three sizes and two
             // prints, the last with a width of 0.
             EXPECT_EQ(failedSteps(out).size(), 7);
             EXPECT_TRUE(texts(out, "error").contains(QStringLiteral("„abc“ ist keine gültige Zahl.")));
             EXPECT_FALSE(state(out)["ImageModified"].toBool());
             EXPECT_FALSE(state(out)["undo"].toBool());
             // A stays 40 wide and no PDF exists, so no failed step changed the image or wrote a
             // file.
             EXPECT_EQ(state(out)["width"].toInt(), 40);
             EXPECT_FALSE(QFile::exists(e.tmp->path() + "/x.pdf"));
         }},
        {"angle with a comma, then print with a comma", nullptr, {},
         {"open=%OA.png", "angle=12,5", "print=%Tdruck.pdf:both:7,5:2"},
         [](Env& e, const QJsonObject& out) {
             // Commas work as decimal marks: 12,5 turns by 12.5 degrees, and the turned picture's
             // bounding box gets wider than 40.
             EXPECT_TRUE(failedSteps(out).isEmpty()) << failedSteps(out).join('\n').toStdString();
             EXPECT_TRUE(state(out)["undo"].toBool());
             EXPECT_GT(state(out)["width"].toInt(), 40);
             EXPECT_TRUE(QFile::exists(e.tmp->path() + "/druck.pdf"));
         }},
    });
}

TEST(ViewerScript, DocumentsList)
{
    runCases({
        {"adding copies the bytes and names the copy", nullptr, {},
         {"add=%Ofoto.jpg", "close"},
         [](Env& e, const QJsonObject& out) {
             // One row names the copy and one message reports it; after add and close the request
             // globals are back to "N" and empty.
             EXPECT_EQ(docNames(out), QStringList{"foto.jpg"});
             EXPECT_EQ(hashOf(e.docs + "foto.jpg"), hashOf(e.outside + "foto.jpg"));
             EXPECT_EQ(texts(out, "message"), QStringList{"Datei wurde in den Ordner " + e.docs + "foto.jpg kopiert !"});
             EXPECT_EQ(state(out)["DocCopyFlag"].toString(), "N");
             EXPECT_EQ(state(out)["DocFile"].toString(), "");
         }},
        {"another file of that name gets a free name", [](Env& e) {
             // A different 8x8 picture already takes the name foto.jpg in the documents folder.
             picture(8, 8, qRgb(1, 2, 3)).save(e.docs + "foto.jpg", "JPEG");
         },
         {}, {"add=%Ofoto.jpg"},
         [](Env& e, const QJsonObject& out) {
             // The copy becomes "foto (2).jpg" and the 8x8 file keeps its name and content.
             EXPECT_EQ(docNames(out), QStringList{"foto (2).jpg"});
             EXPECT_EQ(hashOf(e.docs + "foto (2).jpg"), hashOf(e.outside + "foto.jpg"));
             EXPECT_EQ(imaging::loadImages(e.docs + "foto.jpg", false)[0].image.size(), QSize(8, 8));
             EXPECT_EQ(texts(out, "message"), QStringList{"Datei wurde in den Ordner " + e.docs + "foto (2).jpg kopiert !"});
         }},
        {"the same file added twice: two rows, one file", nullptr, {},
         {"add=%Ofoto.jpg", "close", "add=%Ofoto.jpg", "close"},
         [](Env& e, const QJsonObject& out) {
             // The second add makes a second row naming the same copy; the documents folder still
             // holds one file.
             EXPECT_EQ(docNames(out), (QStringList{"foto.jpg", "foto.jpg"}));
             EXPECT_EQ(QDir(e.docs).entryList(QDir::Files).size(), 1);
         }},
        {"a file inside the documents folder is not written", [](Env& e) {
             // The source is placed in the documents folder itself, so adding it must not copy it
             // again.
             QFile::copy(e.outside + "foto.jpg", e.docs + "drin.jpg");
         },
         {}, {"add=%Ddrin.jpg"},
         [](Env& e, const QJsonObject& out) {
             EXPECT_EQ(docNames(out), QStringList{"drin.jpg"});
             EXPECT_EQ(QDir(e.docs).entryList(QDir::Files).size(), 1);
             // The one message is still shown although nothing was copied.
             EXPECT_EQ(texts(out, "message").size(), 1);
         }},
        {"an unreadable file adds no row and leaves no request", [](Env& e) {
             // Text bytes under a .jpg name, so the picture cannot be read.
             QFile f(e.outside + "kaputt.jpg");
             f.open(QIODevice::WriteOnly);
             f.write("kein Bild");
         },
         {}, {"add=%Okaputt.jpg"},
         [](Env& e, const QJsonObject& out) {
             EXPECT_TRUE(docNames(out).isEmpty());
             EXPECT_EQ(texts(out, "error").size(), 1);
             EXPECT_EQ(state(out)["DocFile"].toString(), "");
             EXPECT_EQ(state(out)["DocCopyFlag"].toString(), "N");
             // No row, no copy and the request globals reset: the failed add leaves nothing
             // behind.
             EXPECT_TRUE(QDir(e.docs).entryList(QDir::Files).isEmpty());
         }},
        {"a name longer than the column is refused", [](Env& e) {
             // 197 x's plus ".jpg" make 201 characters, more than the column holds; the step below
             // must build the same name from QString(197, 'x').
             QFile::copy(e.outside + "foto.jpg", e.outside + QString(201 - 4, 'x') + ".jpg");
         },
         {}, {QStringLiteral("add=%O") + QString(197, 'x') + ".jpg"},
         [](Env&, const QJsonObject& out) {
             EXPECT_TRUE(docNames(out).isEmpty());
             EXPECT_EQ(failedSteps(out).size(), 1);
         }},
        {"map mode from the list and its end", nullptr, {},
         {"add=%Ofoto.jpg", "close", "map"},
         [](Env&, const QJsonObject& out) {
             // map switches to view mode F, opens the map windows and the map caption, and leaves
             // no current file name.
             const QJsonObject s = state(out);
             EXPECT_EQ(s["ViewMode"].toString(), "F");
             EXPECT_TRUE(s["mapMode"].toBool());
             EXPECT_TRUE(s["mapWindows"].toBool());
             EXPECT_EQ(s["caption"].toString(), "Hegemark : Kartenansicht");
             EXPECT_EQ(s["CurrentFileName"].toString(), "");
         }},
        {"closing map mode sets N", nullptr, {},
         {"add=%Ofoto.jpg", "close", "map", "close"},
         [](Env&, const QJsonObject& out) { EXPECT_EQ(state(out)["ViewMode"].toString(), "N"); }},
        {"a row naming a missing file: message, no map mode, no request left", [](Env& e) {
             // The row is written through a connection of its own, which closes when the lambda
             // ends, before the run.
             db::Connection c;
             c.open(e.data);
             // fehlt.jpg is never created, so the row names a missing file.
             c.exec(QStringLiteral("INSERT INTO doc (Typ, ZuordnungID, Image, Text, Dateiname) VALUES ('', '', '', '', 'fehlt.jpg')"));
         },
         {}, {"map"},
         [](Env&, const QJsonObject& out) {
             EXPECT_EQ(texts(out, "error").size(), 1);
             EXPECT_EQ(state(out)["ViewMode"].toString(), "N");
             EXPECT_FALSE(state(out)["mapMode"].toBool());
             EXPECT_EQ(state(out)["DocFile"].toString(), "");
         }},
        {"a row naming a file outside the documents folder is refused", [](Env& e) {
             db::Connection c;
             c.open(e.data);
             // The name reaches out of the documents folder with "..", so edit must refuse it.
             c.exec(QStringLiteral("INSERT INTO doc (Typ, ZuordnungID, Image, Text, Dateiname) VALUES ('', '', '', '', '../foto.jpg')"));
         },
         {}, {"edit"},
         [](Env&, const QJsonObject& out) {
             EXPECT_EQ(failedSteps(out).size(), 1);
             EXPECT_FALSE(state(out)["viewerOpen"].toBool());
         }},
        {"delete asks and only Yes deletes; the file stays", nullptr, {"no", "yes"},
         {"add=%Ofoto.jpg", "close", "delete", "delete"},
         [](Env& e, const QJsonObject& out) {
             // no keeps the row at the first delete and yes removes it at the second; the same
             // question appears both times, and the copied file stays.
             EXPECT_TRUE(docNames(out).isEmpty());
             EXPECT_EQ(texts(out, "question"),
                       (QStringList{"Dokument und Zuordnung wirklich löschen ?", "Dokument und Zuordnung wirklich löschen ?"}));
             EXPECT_TRUE(QFile::exists(e.docs + "foto.jpg"));
         }},
        {"the plain editor hides the data panel for a later add", nullptr, {},
         {"rotate=90", "close", "add=%Ofoto.jpg"},
         [](Env&, const QJsonObject& out) {
             // The first steps use the viewer without the list; the add after them still shows no
             // data panel and leaves view mode A.
             EXPECT_FALSE(state(out)["dataPanel"].toBool());
             EXPECT_EQ(state(out)["ViewMode"].toString(), "A");
         }},
        {"a multi-page document opens at its first page", [](Env& e) {
             QFile::copy(e.outside + "mappe.tif", e.docs + "mappe.tif");
         },
         {}, {"add=%Dmappe.tif", "close", "edit"},
         [](Env&, const QJsonObject& out) {
             // edit loads only page 1 of the three, 30 wide, and sets no multi-page file name,
             // with no answer used.
             EXPECT_EQ(state(out)["width"].toInt(), 30);
             EXPECT_EQ(state(out)["pages"].toInt(), 1);
             EXPECT_EQ(state(out)["MultiImageFileName"].toString(), "");
         }},
    });
}
