// The windows over the plain classes: what is enabled when, map mode, the zoom field, the
// option dialogs, the documents list's buttons and order, and the data panel's post.
#include "support.h"
#include "support/dblocks.h"

#include "db/connection.h"
#include "records/datamodule.h"
#include "records/haupt.h"
#include "ui/datagrid.h"
#include "ui/dbeditors.h"
#include "ui/dialogs.h"
#include "viewer/doclistform.h"
#include "viewer/imageform.h"
#include "viewer/viewerdialogs.h"
#include "records/fixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QPrinter>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

using namespace viewer_test;
using viewer::TImageForm;

namespace {

// Sends the activation event directly, so the form's activation code runs without a window
// manager; calling it again counts as a second activation.
void activate(QWidget* w)
{
    QEvent e(QEvent::WindowActivate);
    QCoreApplication::sendEvent(w, &e);
}

// Actions are found by menu path, with the & marks, as in "&Datei/&Speichern"; a wrong path fails
// the test and counts as disabled.
bool enabled(TImageForm& f, const char* path)
{
    QAction* a = f.action(QString::fromUtf8(path));
    EXPECT_NE(a, nullptr) << path;
    return a && a->isEnabled();
}

} // namespace

TEST(ViewerWindow, ItemsFollowTheImageAndTheMouseMode)
{
    Env e;
    ui::ScriptedDialogs d;
    // No data module: the viewer without the documents list.
    TImageForm f(nullptr, {});
    struct Item {
        const char* path;
        bool withoutImage;
        bool withImage;
    };
    // Undo, copying a selection and Hinweis stay off even with an image, because nothing has
    // changed yet, nothing is selected and the mouse is not in annotation mode; scan and open are
    // always on.
    const Item items[] = {
        {"&Datei/&Speichern", false, true},
        {"&Datei/Speichern &unter...", false, true},
        {"&Datei/Anhängen an TIFF Datei ...", false, true},
        {"&Datei/&Drucken...", false, true},
        {"&Bild/&Drehen/&90  Grad", false, true},
        {"&Bild/Größe ändern", false, true},
        {"Bearbeiten/&Kopieren", false, true},
        {"Bearbeiten/&Rückgängig", false, false},
        {"Bearbeiten/Auswahl kopieren", false, false},
        {"&Anmerkung/Hinweis", false, false},
        {"&Datei/S&cannen ...", true, true},
        {"&Datei/&Öffnen", true, true},
    };
    for (const auto& i : items)
        EXPECT_EQ(enabled(f, i.path), i.withoutImage) << i.path;
    f.state().OpenFile(e.outside + "A.png");
    for (const auto& i : items)
        EXPECT_EQ(enabled(f, i.path), i.withImage) << i.path;
    // The labels show width and height, 40 and 30, and after the 90 degree turn the width is 30.
    EXPECT_EQ(f.XLbl->text(), "40");
    EXPECT_EQ(f.YLbl->text(), "30");
    f.action("&Bild/&Drehen/&90  Grad")->trigger();
    EXPECT_TRUE(enabled(f, "Bearbeiten/&Rückgängig"));
    EXPECT_EQ(f.XLbl->text(), "30");
    f.state().setSelection(QRect(1, 2, 10, 5));
    EXPECT_TRUE(enabled(f, "Bearbeiten/Auswahl kopieren"));
    // The rectangle at (1,2), 10 by 5, is shown by its corners: 1+10 = 11 and 2+5 = 7.
    EXPECT_EQ(f.BandLabel->text(), "(1,2),(11,7)");
    // The mouse modes are exclusive: annotation mode turns selection off, enables Hinweis and
    // disables copying the selection.
    f.action("&Ansicht/Maus Modus/&Anmerkung")->trigger();
    EXPECT_TRUE(f.action("&Ansicht/Maus Modus/&Anmerkung")->isChecked());
    EXPECT_FALSE(f.action("&Ansicht/Maus Modus/&Auswahl")->isChecked());
    EXPECT_TRUE(enabled(f, "&Anmerkung/Hinweis"));
    EXPECT_FALSE(enabled(f, "Bearbeiten/Auswahl kopieren"));
}

TEST(ViewerWindow, MapModeLocksTheMenusUntilTheZoomChanges)
{
    Env e;
    picture(2000, 1500, qRgb(30, 160, 60)).save(e.docs + "karte.png");
    ui::ScriptedDialogs d;
    records::DataModule dm;
    records::openDataFolder(dm, e.data);
    // View mode J with DocFile set before the form exists makes the first activation load the map
    // and switch to view mode F.
    records::globals().ViewMode = "J";
    records::globals().DocFile = e.docs + "karte.png";
    TImageForm f(&dm, {});
    f.show();
    activate(&f);
    EXPECT_EQ(f.windowTitle(), "Hegemark : Kartenansicht");
    EXPECT_EQ(records::globals().ViewMode, "F");
    for (const char* m : {"&Datei/&Speichern", "Bearbeiten/&Rückgängig", "&Ansicht/Breite anpassen",
                          "&Bild/Größe ändern", "&Anmerkung/Hinweis", "&Datei/S&cannen ...", "Bearbeiten/&Kopieren"})
        EXPECT_FALSE(enabled(f, m)) << m;
    // Every top menu is locked as a whole, not only the items listed above.
    for (QAction* menu : f.MainMenu->actions())
        EXPECT_FALSE(menu->menu()->isEnabled()) << menu->text().toStdString();
    EXPECT_FALSE(f.TopPanel->isVisible());
    EXPECT_TRUE(f.LMDSimplePanel1->isVisible());
    // the activation's load did not close them, and the user cannot
    ASSERT_TRUE(f.BlowupPanelForm() && f.OverviewPanelForm());
    EXPECT_EQ(f.BlowupPanelForm()->windowTitle(), "Blowup");
    f.BlowupPanelForm()->close();
    // The map windows ignore close and stay visible.
    EXPECT_TRUE(f.BlowupPanelForm()->isVisible());
    // a second activation loads nothing and opens no second pair
    QPointer<QWidget> blowup = f.BlowupPanelForm();
    activate(&f);
    EXPECT_EQ(f.BlowupPanelForm(), blowup.data());
    // the zoom field writes back without leaving fit width
    EXPECT_EQ(f.state().zoomMode(), viewer::ZoomMode::FitWidth);
    EXPECT_EQ(f.ZoomEdit->value(), int(std::lround(f.state().zoomPercent())));
    // a window size change changes the fit-width zoom: both close for good
    const int before = f.ImageScrollBox->viewport()->width();
    f.resize(f.width() + 200, f.height());
    QApplication::processEvents();
    EXPECT_GT(f.ImageScrollBox->viewport()->width(), before);
    EXPECT_FALSE(f.BlowupPanelForm());
    EXPECT_FALSE(f.OverviewPanelForm());
    f.close();
    EXPECT_FALSE(f.isVisible());
    // Closing the map viewer sets view mode N.
    EXPECT_EQ(records::globals().ViewMode, "N");
}

TEST(ViewerWindow, ZoomField)
{
    Env e;
    ui::ScriptedDialogs d;
    TImageForm f(nullptr, {});
    struct Case {
        const char* text;
        double percent;
    };
    // without an image nothing changes
    f.state().setZoomText("250");
    EXPECT_EQ(f.state().zoomMode(), viewer::ZoomMode::FitWidth);
    f.state().OpenFile(e.outside + "A.png");
    // Each case works on the state left by the one before: 900 is held at 500, 0,1 and 0 leave
    // 500, a comma decimal gives 12.5, and text that is no number gives 100.
    const Case cases[] = {{"250", 250}, {"900", 500}, {"0,1", 500}, {"0", 500}, {"12,5", 12.5}, {"abc", 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        f.state().setZoomText(QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(f.state().zoomPercent(), c.percent);
        EXPECT_EQ(f.state().zoomMode(), viewer::ZoomMode::Percent);
    }
}

TEST(ViewerWindow, PrintOptionDialog)
{
    using imaging::PrintSize;
    struct Case {
        const char* name;
        // A pointer to member picks each case's radio button, applied through f.*c.button below.
        QRadioButton* viewer::TPrintOptionForm::*button;
        PrintSize size;
        bool width, height;
    };
    const Case cases[] = {
        {"full page", &viewer::TPrintOptionForm::FullPageRB, PrintSize::FullPage, false, false},
        {"original", &viewer::TPrintOptionForm::OriginalSizeRB, PrintSize::OriginalSize, false, false},
        {"stretch", &viewer::TPrintOptionForm::StetchToPageRB, PrintSize::StretchToPage, false, false},
        {"width", &viewer::TPrintOptionForm::SpecificWidthRB, PrintSize::SpecificWidth, true, false},
        {"height", &viewer::TPrintOptionForm::SpecificHeightRB, PrintSize::SpecificHeight, false, true},
        {"both", &viewer::TPrintOptionForm::SpecificWidthAndHeightRB, PrintSize::SpecificWidthAndHeight, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        viewer::TPrintOptionForm f;
        EXPECT_EQ(f.windowTitle(), "Print Options");
        (f.*c.button)->setChecked(true);
        EXPECT_EQ(f.WidthFld->isEnabled(), c.width);
        EXPECT_EQ(f.WidthUpDown->isEnabled(), c.width);
        EXPECT_EQ(f.WidthLbl->isEnabled(), c.width);
        EXPECT_EQ(f.HeightFld->isEnabled(), c.height);
        EXPECT_EQ(f.choice().size, c.size);
        // The default width and height, 5 and 3, do not depend on which size is chosen.
        EXPECT_EQ(f.choice().width, "5");
        EXPECT_EQ(f.choice().height, "3");
    }
    viewer::TPrintOptionForm f;
    // the up-down steps the field and stops at 24; typed text stays as typed
    f.SpecificWidthRB->setChecked(true);
    // The up-down stops at 24 and writes into the field, but text typed in by hand is kept even
    // above 24.
    f.WidthUpDown->setValue(30);
    EXPECT_EQ(f.WidthFld->text(), "24");
    f.WidthFld->setText("40");
    EXPECT_EQ(f.choice().width, "40");
    // none checked: full page
    f.SpecificWidthRB->setAutoExclusive(false);
    f.SpecificWidthRB->setChecked(false);
    EXPECT_EQ(f.choice().size, PrintSize::FullPage);

    viewer::TResizeForm r;
    EXPECT_EQ(r.windowTitle(), "Resize");
    EXPECT_EQ(r.WidthFld->text(), "100");
    EXPECT_EQ(r.HeightFld->text(), "100");
}

TEST(ViewerWindow, DocumentsListButtonsAndOrder)
{
    Env e;
    ui::ScriptedDialogs d;
    records::DataModule dm;
    records::openDataFolder(dm, e.data);
    {
        // With an empty list only the first button is enabled; the block destroys this form before
        // rows are added.
        viewer::TDOCForm f(dm);
        f.show();
        EXPECT_EQ(f.DLabel->text(), "Dokumente, Bilder und Karten");
        EXPECT_EQ(f.windowTitle(), "Hegemark - Dokumente und Karten");
        EXPECT_TRUE(f.LMDSpeedButton1->isEnabled());
        EXPECT_FALSE(f.LMDSpeedButton2->isEnabled());
        EXPECT_FALSE(f.LMDSpeedButton3->isEnabled());
        EXPECT_FALSE(f.LMDSpeedButton4->isEnabled());
    }
    {
        db::Connection c;
        c.open(e.data);
        // Rows go in through a separate connection closed at the block's end; refresh makes the
        // data module read them.
        c.exec("INSERT INTO doc (Typ, ZuordnungID, Image, Text, Dateiname) VALUES "
               "('', 'B', '', '', 'eins.jpg'), ('', 'A', '', '', 'zwei.jpg'), ('', 'B', '', '', 'drei.jpg'), "
               "('', '', '', '', 'vier.jpg')");
    }
    dm.DOC_TT->refresh();
    viewer::TDOCForm f(dm);
    f.show();
    EXPECT_TRUE(f.LMDSpeedButton2->isEnabled());
    EXPECT_TRUE(f.LMDSpeedButton4->isEnabled());
    QStringList order;
    for (int r = 0; r < f.cxGrid1DBTableView1->rowCount(); ++r)
        order << f.cxGrid1DBTableView1->cellText(r, "Dateiname");
    // Ordered by ZuordnungID, empty first; eins before drei shows that rows with the same value
    // keep the order in which they were inserted, not the order of their names.
    EXPECT_EQ(order, (QStringList{"vier.jpg", "zwei.jpg", "eins.jpg", "drei.jpg"}));
    EXPECT_EQ(f.cxGrid1DBTableView1->visibleColumns(), (QStringList{"Typ", "Text", "Dateiname", "ZuordnungID"}));
}

// The data folder opened with one document row naming FILE, the current row of the list.
void openWithOneDocument(const Env& e, records::DataModule& dm, const QString& file)
{
    records::openDataFolder(dm, e.data);
    {
        db::Connection c;
        c.open(e.data);
        // The name is bound as a parameter, so any text can be stored as it stands.
        db::Statement st(c, "INSERT INTO doc (Typ, ZuordnungID, Image, Text, Dateiname) VALUES ('', '', '', '', ?)");
        st.bindText(1, file);
        st.step();
    }
    dm.DOC_TT->refresh();
    // first makes the new row current, so the viewer opens on it.
    dm.DOC_TT->first();
}

TEST(ViewerWindow, DataPanelEditsArePostedWhenTheViewerCloses)
{
    Env e;
    ui::ScriptedDialogs d;
    records::DataModule dm;
    openWithOneDocument(e, dm, "eins.jpg");
    TImageForm f(&dm, {});
    f.show();
    f.cxDBTextEdit1->setFocus();
    f.cxDBTextEdit1->setText("Grenzkarte");
    // setText does not emit textEdited, so the signal is sent by hand, as a user's typing would
    // send it, followed by editingFinished.
    emit f.cxDBTextEdit1->textEdited("Grenzkarte");
    f.cxDBTextEdit1->editingFinished();
    f.close();
    // Closing the viewer posted the edit: the table is no longer editing and a separate connection
    // reads the new text.
    EXPECT_FALSE(dm.DOC_TT->isEditing());
    db::Connection c;
    c.open(e.data);
    db::Statement st(c, "SELECT Text FROM doc");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "Grenzkarte");
}

TEST(ViewerWindow, PagesUndoFromTheDataPanelAndPrintingToTheSetUpFile)
{
    Env e;
    ui::ScriptedDialogs d;
    records::DataModule dm;
    openWithOneDocument(e, dm, "mappe.tif");
    TImageForm f(&dm, {});
    f.show();
    f.activateWindow();
    // Key clicks go to the focus widget, so the window must be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));

    // All pages loaded: Page Down and Page Up turn them, from the image and from the data panel.
    d.answerYes();
    f.state().OpenFile(e.outside + "mappe.tif");
    auto width = [&] { return f.state().page().image.width(); };
    ASSERT_EQ(width(), 30);
    f.ImageScrollBox->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    EXPECT_EQ(width(), 31);
    f.cxDBTextEdit1->setFocus();
    QTest::keyClick(f.cxDBTextEdit1, Qt::Key_PageDown);
    EXPECT_EQ(width(), 32);
    QTest::keyClick(f.cxDBTextEdit1, Qt::Key_PageUp);
    EXPECT_EQ(width(), 31);

    // Ctrl+Z in a field with nothing typed undoes the image change; typed text first.
    f.state().Rotate90MenuClick();
    // Page 2 is 31x20, so after a 90 degree turn its height is 31.
    EXPECT_EQ(f.state().page().image.height(), 31);
    QTest::keyClicks(f.cxDBTextEdit1, "Karte");
    QTest::keyClick(f.cxDBTextEdit1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.cxDBTextEdit1->text(), "");
    EXPECT_EQ(f.state().page().image.height(), 31) << "the typing was undone, not the rotation";
    QTest::keyClick(f.cxDBTextEdit1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.state().page().image.height(), 20) << "the rotation was undone";

    // A print to the PDF file chosen in the set-up, also after a print that could not start.
    const QString pdf = e.tmp->filePath("druck.pdf");
    // The set-up printer is reached through a static accessor and shared beyond this form; its
    // output name is cleared at the end.
    QPrinter& setup = TImageForm::printer();
    // A file in the missing folder fehlt cannot be opened, so the print cannot start.
    setup.setOutputFileName(e.tmp->filePath("fehlt/druck.pdf"));
    // The option dialog is accepted as soon as it runs modally; this must be set up again before
    // each print.
    testing_support::whenModal<viewer::TPrintOptionForm>([](viewer::TPrintOptionForm* o) { o->accept(); });
    f.action("&Datei/&Drucken...")->trigger();
    EXPECT_TRUE(d.last().contains("Der Drucker kann nicht beginnen.")) << d.last().toStdString();
    setup.setOutputFileName(pdf);
    testing_support::whenModal<viewer::TPrintOptionForm>([](viewer::TPrintOptionForm* o) { o->accept(); });
    f.action("&Datei/&Drucken...")->trigger();
    ASSERT_TRUE(QFile::exists(pdf)) << d.last().toStdString();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A real PDF starts with the bytes %PDF.
    EXPECT_TRUE(file.read(4) == "%PDF");
    setup.setOutputFileName(QString());
    // Cleared so that closing asks no save question.
    f.state().ImageModified = false;
    f.close();
}

TEST(ViewerWindow, PictureOpenDialogOnTheDataFolderKeepsTheDatabaseLocks)
{
    Env e;
    db::Connection c;
    c.open(e.data);
    // A write through this connection makes it hold locks on the database and on its -shm file.
    c.exec("UPDATE Stamm SET Name = Name");
    const QString db = QDir(e.data).filePath("tables.db");
    ASSERT_TRUE(testsupport::lockHeld(db));
    ASSERT_TRUE(testsupport::lockHeld(db + "-shm"));
    const QString was = QDir::currentPath();
    QDir::setCurrent(e.data); // the dialog without a folder of its own starts here
    TImageForm f(nullptr, {});
    testsupport::DialogSeen seen;
    // Closes the open dialog once it lists the data folder, recording what it showed.
    testsupport::closeFileDialogWhenListed(e.data, &seen);
    f.action("&Datei/&Öffnen")->trigger();
    // The working folder is restored before any check, so a failure cannot leave it changed.
    QDir::setCurrent(was);
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.names.contains("dokumente")) << seen.names.join(", ").toStdString();
    // The listing shows the documents folder but no tables.db entry, and the locks are still held
    // afterwards.
    EXPECT_TRUE(seen.names.filter("tables.db").isEmpty()) << seen.names.join(", ").toStdString();
    EXPECT_TRUE(testsupport::lockHeld(db));
    EXPECT_TRUE(testsupport::lockHeld(db + "-shm"));
}

TEST(ViewerWindow, PagesOfAFileLoadedWholeAreShownAndTurnedFromTheMenu)
{
    Env e;
    ui::ScriptedDialogs d;
    TImageForm f(nullptr, {});
    QAction* next = f.action("&Ansicht/&Nächste Seite");
    QAction* prior = f.action("&Ansicht/&Vorherige Seite");
    ASSERT_TRUE(next && prior);
    // Page Down and Page Up are the shortcuts of the two page items.
    EXPECT_EQ(next->shortcut(), QKeySequence(Qt::Key_PageDown));
    EXPECT_EQ(prior->shortcut(), QKeySequence(Qt::Key_PageUp));
    // Empty whenever the page label is hidden.
    auto shown = [&] { return f.PageLbl->isVisibleTo(&f) ? f.PageLbl->text() : QString(); };

    d.answerYes();
    f.state().OpenFile(e.outside + "mappe.tif");
    struct Step {
        QAction* action;
        const char* label;
        bool next, prior;
    };
    const Step steps[] = {
        {nullptr, "Seite 1 von 3", true, false},
        {next, "Seite 2 von 3", true, true},
        {next, "Seite 3 von 3", false, true},
        {next, "Seite 3 von 3", false, true}, // the key at the end does nothing
        {prior, "Seite 2 von 3", true, true},
        {prior, "Seite 1 von 3", true, false},
    };
    for (const auto& s : steps) {
        if (s.action)
            s.action->trigger();
        SCOPED_TRACE(s.label);
        EXPECT_EQ(shown(), QString::fromUtf8(s.label));
        EXPECT_EQ(next->isEnabled(), s.next);
        EXPECT_EQ(prior->isEnabled(), s.prior);
    }
    // After the steps the viewer is back on page 1, which is 30 wide.
    EXPECT_EQ(f.state().page().image.width(), 30);

    // The first page alone of the same file, and a file of one picture: nothing to turn.
    for (const char* file : {"mappe.tif", "A.png"}) {
        SCOPED_TRACE(file);
        // no loads only the first page of mappe.tif, and A.png has only one page; either way there
        // is no page label and nothing to turn.
        d.answerNo();
        f.state().OpenFile(e.outside + file);
        EXPECT_EQ(shown(), QString());
        EXPECT_FALSE(next->isEnabled());
        EXPECT_FALSE(prior->isEnabled());
    }
}

TEST(ViewerWindow, ToolbarAndMenusShowTheIconThemesPictures)
{
    TImageForm f(nullptr, {});
    // The test platform names no installed theme: the program takes the Debian default one.
    ASSERT_EQ(QIcon::themeName(), "Adwaita");
    // Skips when the theme is named but its pictures are not installed.
    if (!QIcon::hasThemeIcon("document-print"))
        GTEST_SKIP() << "the icon theme Adwaita is not installed";
    // Buttons are found by object name in the top panel.
    auto button = [&](const char* name) { return f.TopPanel->findChild<QToolButton*>(name)->icon().name(); };
    EXPECT_EQ(button("OpenBtn"), "document-open");
    EXPECT_EQ(button("SaveBtn"), "document-save");
    EXPECT_EQ(button("PrintBtn"), "document-print");
    EXPECT_EQ(button("LMDSpeedButton1"), "scanner");
    EXPECT_EQ(button("CopyBtn"), "edit-copy");
    EXPECT_EQ(button("PasteBtn"), "edit-paste");
    const std::pair<const char*, const char*> items[] = {
        {"&Datei/&Öffnen", "document-open"},          {"&Datei/&Speichern", "document-save"},
        {"&Datei/&Drucken...", "document-print"},     {"&Datei/S&cannen ...", "scanner"},
        {"&Bild/&Drehen/&90  Grad", "object-rotate-right"}, {"&Bild/&Drehen/270 Grad", "object-rotate-left"},
    };
    for (const auto& [path, icon] : items)
        EXPECT_EQ(f.action(QString::fromUtf8(path))->icon().name(), icon) << path;
    // Every one of them draws: the theme has the picture, not just the name.
    EXPECT_FALSE(f.action("&Datei/S&cannen ...")->icon().pixmap(24).isNull());
    EXPECT_FALSE(f.action("&Datei/&Drucken...")->icon().pixmap(24).isNull());
}
