// Scanning through the viewer with SANE's test backend: single and multi-page, feeder and
// flatbed, an existing file, and a device that fails.
#include "support.h"

#include "records/datamodule.h"
#include "records/haupt.h"
#include "ui/dialogs.h"
#include "viewer/imageviewer.h"
#include "viewer/viewerdialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>

using namespace viewer_test;

namespace {

// Stands in for the viewer's host: it answers the settings request without a dialog and logs each
// enabling and disabling of the window.
class TestHost : public viewer::ViewerHost {
public:
    imaging::ScanSettings settings;
    // Empty means the backend's "Default" behaviour; otherwise a status name such as
    // SANE_STATUS_JAMMED, which makes the device fail.
    QString failWith;            // read-return-value of the test backend
    QList<bool> enabled;         // setWindowEnabled calls
    // Always accepts and hands back the preset settings; the option is set on every call so a
    // failing case cannot carry over to the next opening.
    bool askScanSettings(imaging::Scanner& s, imaging::ScanSettings* out) override
    {
        // The test backend keeps its options from one opening to the next.
        s.set("read-return-value", failWith.isEmpty() ? QStringLiteral("Default") : failWith);
        *out = settings;
        return true;
    }
    void setWindowEnabled(bool on) override { enabled << on; }
};

// One multi-page scan: where the pages come from, the mode, how the device fails, and what the
// scripted dialogs answer and are expected to ask.
struct ScanCase {
    const char* name;
    QString source;
    QString mode;
    QString failWith;
    bool fileExists;
    QVariantList answers;          // after "Multi-page scan ?" and the file dialog
    // -1 appears only with an existing file, where the case ends before the page count is checked.
    int pages;                     // pages in the file afterwards (0: no file)
    const char* compression;
    QStringList questions;
};

} // namespace

TEST(ViewerScan, MultiPageScans)
{
    const QString another = QStringLiteral("Scan another page ?");
    const QString loadAll = QStringLiteral("The file contains 3 images.\nNote that for animations, all images\n"
                                           "must be loaded in memory.\nLoad all images in memory?");
    const QString flat = QStringLiteral("Flatbed"), adf = QStringLiteral("Automatic Document Feeder");
    // Example: in the first case the answers true, true, false to "Scan another page ?" give three
    // pages, and the final true loads them all; the feeder case asks nothing about more pages,
    // since the feeder stops on its own after ten.
    const ScanCase cases[] = {
        {"flatbed, three grey pages", flat, "Gray", {}, false, {true, true, false, true}, 3, "PackBits",
         {another, another, another, loadAll}},
        {"feeder runs dry after ten colour pages", adf, "Color", {}, false, {true}, 10, "JPEG",
         {QStringLiteral("The file contains 10 images.\nNote that for animations, all images\n"
                         "must be loaded in memory.\nLoad all images in memory?")}},
        {"one page only: opened without the load-all question", flat, "Gray", {}, false, {false}, 1, "PackBits", {another}},
        {"existing file, overwrite refused", flat, "Gray", {}, true, {false}, -1, "", {}},
        {"device fails at the first page: nothing written", flat, "Gray", "SANE_STATUS_JAMMED", false, {}, 0, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Env e;
        records::DataModule dm;
        records::openDataFolder(dm, e.data);
        // The file name holds a space and an umlaut, and the scanned file must be written under
        // it.
        const QString file = e.tmp->filePath(QStringLiteral("scan ä.tif"));
        if (c.fileExists)
            imaging::writeTiffFile(file, {{picture(5, 5, qRgb(1, 1, 1)), {}}});
        // The hash taken now shows later whether a refused overwrite left the file untouched.
        const QString before = hashOf(file);
        ui::ScriptedDialogs d;
        // Scripted answers are consumed in the order the viewer asks: the multi-page question, the
        // file, an overwrite answer if the file exists, then the case's own answers.
        d.answerYes();      // Multi-page scan ?
        d.answer(file);     // the file
        if (c.fileExists)
            d.answerNo();   // overwrite ?
        for (const QVariant& a : c.answers)
            d.answer(a);
        TestHost host;
        host.settings = {c.source, c.mode, 25};
        host.failWith = c.failWith;
        viewer::ImageViewer v(records::globals(), &dm, host);
        v.ScanMenuClick();
        // Only the Question dialogs; the multi-page question is a YesNoCancel dialog and is
        // checked on its own.
        QStringList questions = d.texts(ui::ScriptedDialogs::Kind::Question);
        if (c.fileExists) {
            EXPECT_EQ(questions.takeFirst(), "File " + file + " exists.\n Overwrite ?");
            EXPECT_EQ(hashOf(file), before);
            EXPECT_FALSE(v.hasImage());
            continue;
        }
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(d.texts(ui::ScriptedDialogs::Kind::YesNoCancel), QStringList{"Multi-page scan ?"});
        // If the window was toggled at all, it must end enabled.
        EXPECT_EQ(host.enabled.isEmpty() ? true : host.enabled.last(), true);
        // A device failing at the first page leaves no file, one error naming the device, and the
        // window disabled for the scan and enabled again.
        if (c.pages == 0) {
            EXPECT_FALSE(QFile::exists(file));
            EXPECT_EQ(d.texts(ui::ScriptedDialogs::Kind::Error).size(), 1);
            EXPECT_TRUE(d.texts(ui::ScriptedDialogs::Kind::Error).first().startsWith("Scanner „test:0“"));
            EXPECT_EQ(host.enabled, (QList<bool>{false, true}));
            continue;
        }
        EXPECT_EQ(imaging::imageCount(file), c.pages);
        // Every page carries the same compression: PackBits for grey, JPEG for colour.
        EXPECT_EQ(imaging::tiffCompressions(file), QStringList(c.pages, QLatin1String(c.compression)));
        // Several pages are opened as a multi-image file, while a single page becomes the current
        // file instead.
        EXPECT_EQ(v.MultiImageFileName, c.pages > 1 ? file : QString());
        EXPECT_EQ(v.CurrentFileName, c.pages > 1 ? QString() : file);
        EXPECT_FALSE(v.ImageModified);
        // Every scripted answer must have been used.
        EXPECT_EQ(d.unanswered, 0);
    }
}

// Without a multi-page scan the page stays in memory only: modified, without a file name, and at
// the resolution from the settings.
TEST(ViewerScan, SinglePageBecomesTheShownImage)
{
    Env e;
    records::DataModule dm;
    records::openDataFolder(dm, e.data);
    ui::ScriptedDialogs d;
    d.answerNo(); // Multi-page scan ?
    TestHost host;
    host.settings = {QStringLiteral("Flatbed"), QStringLiteral("Color"), 30};
    viewer::ImageViewer v(records::globals(), &dm, host);
    v.ScanMenuClick();
    ASSERT_TRUE(v.hasImage()) << d.texts().join('|').toStdString();
    EXPECT_EQ(imaging::pixelFormat(v.page().image), imaging::PixelFormat::TrueColour);
    // The third settings field is the resolution, and the scan must keep it to within half a dpi.
    EXPECT_NEAR(imaging::dpiX(v.page().image), 30, 0.5);
    EXPECT_TRUE(v.ImageModified);
    EXPECT_TRUE(v.CurrentFileName.isEmpty());
    // Saved as TIFF, a true-colour scan is JPEG at the save quality.
    d.answer(e.tmp->filePath(QStringLiteral("einzeln.tif")));
    ASSERT_TRUE(v.SaveMenuClick());
    EXPECT_EQ(imaging::tiffCompressions(e.tmp->filePath(QStringLiteral("einzeln.tif"))), QStringList{"JPEG"});
}

TEST(ViewerScan, SettingsDialogIsGermanAndHandsTheDeviceItsOwnValues)
{
    Env e;
    imaging::Scanner scanner(QStringLiteral("test:0"));
    // The form reads its choices from the device test:0.
    viewer::TScanSettingsForm form(scanner);
    QStringList texts{form.windowTitle()};
    for (auto* l : form.findChildren<QLabel*>())
        texts << l->text();
    for (auto* b : form.findChildren<QAbstractButton*>())
        texts << b->text();
    for (auto* box : {form.SourceBox, form.ModeBox})
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
    // What the dialog said before, and what SANE's test device calls its choices.
    for (const char* english : {"Scan", "Source", "Mode", "Resolution (dpi)", "Flatbed", "Cancel",
                                "Automatic Document Feeder", "Gray", "Color"})
        EXPECT_FALSE(texts.contains(QLatin1String(english))) << english;
    for (const char* german : {"Scannen", "Vorlage", "Modus", "Auflösung (dpi)", "Flachbett", "Vorlageneinzug",
                               "Graustufen", "Farbe", "Abbrechen"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(german))) << german;

    // The device is set with its own names.
    form.SourceBox->setCurrentText(QStringLiteral("Vorlageneinzug"));
    form.ModeBox->setCurrentText(QStringLiteral("Graustufen"));
    // settings() maps the German display texts back to the device's own names.
    const imaging::ScanSettings chosen = form.settings();
    EXPECT_EQ(chosen.source, QStringLiteral("Automatic Document Feeder"));
    EXPECT_EQ(chosen.mode, QStringLiteral("Gray"));
}

TEST(ViewerScan, SavingOverAnExistingFileAsksOnce)
{
    // The chooser leaves the question to the viewer, which asks it once.
    const struct {
        const char* name;
        bool scan; // a multi-page scan into the file, else "Speichern unter..."
        bool overwrite;
    } cases[] = {
        {"save as, overwrite", false, true},
        {"save as, refused", false, false},
        {"multi-page scan, refused", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Env e;
        records::DataModule dm;
        records::openDataFolder(dm, e.data);
        const QString file = e.tmp->filePath(QStringLiteral("da.tif"));
        imaging::writeTiffFile(file, {{picture(5, 5, qRgb(1, 1, 1)), {}}});
        const QString before = hashOf(file);
        ui::ScriptedDialogs d;
        TestHost host;
        host.settings = {QStringLiteral("Flatbed"), QStringLiteral("Gray"), 25};
        viewer::ImageViewer v(records::globals(), &dm, host);
        if (c.scan) {
            d.answerYes(); // Multi-page scan ?
            d.answer(file);
            d.answer(c.overwrite);
            v.ScanMenuClick();
        } else {
            d.answerNo(); // a single-page scan gives the image to save
            v.ScanMenuClick();
            ASSERT_TRUE(v.hasImage());
            // Clears the record of the scan's dialogs so that only the save is counted.
            d.clear();
            d.answer(file);
            d.answer(c.overwrite);
            v.SaveAsMenuClick();
        }
        // Counts the save-file choosers; each must be told to leave the overwrite question to the
        // viewer, and exactly one may appear.
        int choosers = 0;
        for (const auto& s : d.shown)
            if (s.kind == ui::ScriptedDialogs::Kind::SaveFile) {
                ++choosers;
                EXPECT_TRUE(s.ownOverwriteQuestion) << "the chooser would ask as well";
            }
        EXPECT_EQ(choosers, 1);
        // Either path asks the overwrite question exactly once.
        EXPECT_EQ(d.texts(ui::ScriptedDialogs::Kind::Question), QStringList{"File " + file + " exists.\n Overwrite ?"});
        // The file changes only when the overwrite is accepted.
        EXPECT_EQ(hashOf(file) != before, c.overwrite);
    }
}
