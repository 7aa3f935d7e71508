// The windows of the lists, the bulk change, the protocol, the help texts and the videos,
// driven as a user would: pages, focus, closing, the editable column, the owner picker,
// the editor of a help text, the player choice and the video tree.
#include "fixture.h"
#include "listenv.h"

#include "db/dataset.h"
#include "records/aendern.h"
#include "records/info.h"
#include "records/mp3.h"
#include "records/protokoll.h"
#include "records/stamm.h"
#include "ui/datagrid.h"
#include "ui/dbeditors.h"
#include "ui/inifile.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>

using listenv::Env;
using records::MasterList;
using testing_support::whenModal;

// The start page held in globals serves one opening only: set to Kategorie, it wins over the
// Banken page passed to showOn, and afterwards reads empty. Later openings show the page and focus
// that their caller asks for.
TEST(StammWindow, StartPageServesOneOpeningThenTheCallersPageAndFocus)
{
    Env env;
    env.start();
    records::TStammForm form(*env.dm);
    // Set after the form is built but before it opens, so the form must read the request at
    // opening time rather than at construction.
    records::globals().MasterDataStartPage = "Kategorie";
    int seen = -1;
    // whenModal runs the lambda while the form is modal; the lambda records the page and then
    // clicks LMDSpeedButton7, which is what lets showOn return to the test.
    whenModal<records::TStammForm>([&](records::TStammForm* f) {
        seen = f->cxPageControl1->currentIndex();
        f->LMDSpeedButton7Click();
    });
    form.showOn(MasterList::Banken);
    EXPECT_EQ(seen, int(MasterList::Kategorien));
    EXPECT_EQ(records::globals().MasterDataStartPage, "");

    QString focused;
    whenModal<records::TStammForm>([&](records::TStammForm* f) {
        // processEvents lets pending focus changes settle before focusWidget is read; without it
        // the focus could still sit on the widget from before the opening.
        QApplication::processEvents();
        seen = f->cxPageControl1->currentIndex();
        focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        f->LMDSpeedButton7Click();
    });
    // No field name is given here, so the postcode page must put the focus on its own default
    // widget, the one named PLZ.
    form.showOn(MasterList::Postleitzahlen); // as the owner card asks: the postcode field
    EXPECT_EQ(seen, int(MasterList::Postleitzahlen));
    EXPECT_EQ(focused, "PLZ");

    whenModal<records::TStammForm>([&](records::TStammForm* f) {
        QApplication::processEvents();
        focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        f->LMDSpeedButton7Click();
    });
    // A field name passed with the page moves the focus to the widget whose object name matches
    // it.
    form.showOn(MasterList::Lagen, "Lage");
    EXPECT_EQ(focused, "Lage");
    // The page is changed by hand between openings. The plain showModal below must bring back this
    // index, not the Lagen page of the last showOn.
    form.cxPageControl1->setCurrentIndex(int(MasterList::Postleitzahlen));

    // Without a request the page shown last comes back.
    whenModal<records::TStammForm>([&](records::TStammForm* f) {
        seen = f->cxPageControl1->currentIndex();
        f->LMDSpeedButton7Click();
    });
    form.showModal();
    EXPECT_EQ(seen, int(MasterList::Postleitzahlen));
}

// When the pending post is refused, closing keeps the window open, switches from the page it was
// on to the page of the failing list, and shows one message. Once the cause is gone, the same
// click posts and closes.
TEST(StammWindow, RefusedPostKeepsTheWindowOpenOnItsPage)
{
    Env env;
    env.row("Lage", {{"LageNr", "1"}, {"Lage", "Am Bach"}});
    env.start();
    // The trigger aborts every update of Lage, so the post fails and the stored row keeps "Am
    // Bach".
    env.conn().exec("CREATE TRIGGER refuse BEFORE UPDATE ON \"Lage\" BEGIN SELECT RAISE(ABORT, 'gesperrt'); END");
    records::TStammForm form(*env.dm);
    // The form starts on the payee page so that the switch to Lagen after the failure can be seen.
    form.cxPageControl1->setCurrentIndex(int(MasterList::Empfaenger));
    form.show();
    env.dm->Lage_tt->edit();
    env.dm->Lage_tt->fieldByName("Lage").setAsString("Am Berg");
    form.LMDSpeedButton7Click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.cxPageControl1->currentIndex(), int(MasterList::Lagen));
    // Exactly one dialog is shown, the error; its wording is not checked here.
    EXPECT_EQ(env.dialogs.shown.size(), 1u);
    env.conn().exec("DROP TRIGGER refuse");
    form.LMDSpeedButton7Click();
    EXPECT_FALSE(form.isVisible());
    // After the second click the stored row holds the value typed before the first, refused post,
    // so the edit survived the failure.
    EXPECT_EQ(env.column("Lage", "Lage"), QStringList{"Am Berg"});
}

// Each of the seven pages has its own new-row button; one click must add exactly one row to that
// page's table.
TEST(StammWindow, ButtonsOfEveryPage)
{
    Env env;
    env.start();
    records::TStammForm form(*env.dm);
    // Indexed by page: newButtons[i] sits on page i, and page i is MasterList(i), whose table must
    // hold exactly one row after the click.
    const char* newButtons[] = {"LMDSpeedButton4", "LMDSpeedButton1", "LMDSpeedButton3", "LMDSpeedButton8",
                                "LMDSpeedButton10", "LMDSpeedButton12", "LMDSpeedButton14"};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(newButtons[i]);
        auto* b = form.cxPageControl1->widget(i)->findChild<QPushButton*>(newButtons[i]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->toolTip(), "Neuanlage ");
        b->click();
        // The count of 1 relies on each table being empty when Env starts, which is why Env
        // deletes the Nutzart and Bank rows.
        EXPECT_EQ(env.count(records::MasterData::tableName(MasterList(i))), 1);
    }
    EXPECT_EQ(form.cxPageControl1->tabText(1), "Buchungskategorie / -periode");
}

// In the bulk change only the Markieren column is editable. The owner button is enabled only when
// the picker can be opened, and the picker's take-over answer decides whether the marked parcels
// move to the picked owner.
TEST(AenderungWindow, OnlyTheMarkIsEditedAndThePickerDecides)
{
    Env env;
    env.row("Flur", {{"IDFlur", "1"}, {"IDJagd", "A"}, {"IDBesitzer", "10000"}, {"Markieren", true}});
    env.row("Flur", {{"IDFlur", "2"}, {"IDJagd", "A"}, {"IDBesitzer", "10000"}, {"Markieren", false}});
    env.row("Besitzer", {{"IDBesitzer", "10000"}, {"Name", "Alt"}});
    env.row("Besitzer", {{"IDBesitzer", "10001"}, {"Name", "Neu"}});
    env.row("FlurBesitzer", {{"IDFlur", "1"}, {"IDBesitzer", "10000"}, {"Master", true}});
    env.start();

    bool pickerThere = false;
    int picked = 0;
    // canOpen is read when the form is shown: the first show sees false and must disable
    // LMDSpeedButton5, and the show after pickerThere is set must enable it.
    auto canOpen = [&](const QString& name) { return pickerThere && name == "GenosseSuchForm"; };
    QString answer = "J";
    // The open callback writes owner 10001 and the current answer into globals; the form reads
    // both after the call, so changing answer between clicks changes the outcome.
    auto open = [&](const QString&) {
        ++picked;
        records::globals().SelectedOwnerId = "10001";
        records::globals().TakeOverFlag = answer;
    };
    records::TAenderungForm form(*env.dm, canOpen, open);
    form.show();
    for (int i = 0; i < form.cxGrid1->columnCount(); ++i) {
        const ui::GridColumn c = form.cxGrid1->column(i);
        // Every grid column except Markieren must be read-only; the field name is printed when a
        // column fails the check.
        EXPECT_EQ(c.readOnly, c.field != "Markieren") << c.field.toStdString();
    }
    EXPECT_FALSE(form.LMDSpeedButton5->isEnabled());
    form.hide();

    pickerThere = true;
    form.show();
    EXPECT_TRUE(form.LMDSpeedButton5->isEnabled());
    // With the answer N the take-over is declined, so both parcels keep owner 10000.
    answer = "N";
    form.LMDSpeedButton5Click();
    EXPECT_EQ(env.column("Flur", "IDBesitzer"), (QStringList{"10000", "10000"}));
    answer = "J";
    // With J only parcel 1, the marked one, moves to 10001; the unmarked parcel 2 stays. Its
    // FlurBesitzer master row follows the change.
    form.LMDSpeedButton5Click();
    EXPECT_EQ(picked, 2);
    EXPECT_EQ(env.column("Flur", "IDBesitzer"), (QStringList{"10001", "10000"}));
    EXPECT_EQ(env.column("FlurBesitzer", "IDBesitzer"), QStringList{"10001"});
    form.LMDSpeedButton7Click();
    EXPECT_FALSE(form.isVisible());
    // Closing the form must also close the parcel dataset of the change.
    EXPECT_FALSE(form.change().parcels().isActive());
}

// The protocol grid shows its columns in a fixed order, hides IDJagd, sorts on Nutzart alone and
// captions the owner column as Eigentümer.
TEST(ProtokollWindow, ColumnsInOrderOwnerByNameSortedByLandUse)
{
    Env env;
    env.row("Besitzer", {{"IDBesitzer", "10000"}, {"NameLang", "Meier, Anna"}});
    env.row("Flurprot", {{"IDFlur", "1"}, {"Nutzart", "200"}, {"IDBesitzer", "10000"}});
    env.row("Flurprot", {{"IDFlur", "2"}, {"Nutzart", "100"}, {"IDBesitzer", "10000"}});
    env.start();
    records::TProtokollForm form(*env.dm);
    form.show();
    // processEvents lets the work queued by show run before the grid's columns and sorting are
    // read.
    QApplication::processEvents();
    EXPECT_EQ(form.GridProtokoll->columnOrder(),
              (QStringList{"ProtDatum", "ProtTyp", "IDFlur", "Jagdbezirk", "IDJagd", "IDBesitzer", "Gemarkung", "Flur",
                           "FlurNr", "Flurstueck", "Preis", "PreisHA", "PreisGesamt", "Sonderzahlung", "Jagdbar", "Pacht",
                           "Nutzart", "Hinweis", "KatasterNr", "Restguthaben"}));
    // IDJagd is part of the column order but must not be visible.
    EXPECT_FALSE(form.GridProtokoll->visibleColumns().contains("IDJagd"));
    ASSERT_EQ(form.GridProtokoll->sorting().size(), 1);
    // Only the sort key is checked, not the order of the two seeded rows, which were stored with
    // Nutzart 200 before 100.
    EXPECT_EQ(form.GridProtokoll->sorting().first().first, "Nutzart");
    EXPECT_EQ(form.GridProtokoll->column(form.GridProtokoll->columnIndex("IDBesitzer")).caption, "Eigentümer");
}

// The help text editor stores only on OK: a hook returning false leaves the stored text as it was,
// and one returning true writes the new HTML into that memo alone.
TEST(HilfeWindow, EditorOkStoresCancelKeeps)
{
    Env env;
    env.start();
    // The Stamm row is edited and posted directly, so showMemo must read the Flur field from the
    // stored row.
    db::Table& stamm = *env.dm->STAMM_TT;
    stamm.edit();
    stamm.fieldByName("Flur").setAsString("Flurstücke: siehe https://www.example.de");
    stamm.fieldByName("Jagd").setAsString("Jagd-Hilfe");
    stamm.post();
    records::THilfeForm form(*env.dm);
    // showMemo shows the Flur memo read-only.
    form.showMemo("Flur");
    EXPECT_TRUE(form.wwDBRichEdit1->isReadOnly());
    EXPECT_TRUE(form.wwDBRichEdit1->toPlainText().startsWith("Flurstücke"));

    // editHook receives the editor's text edit and changes it; its return value is taken as OK for
    // true and Cancel for false.
    form.editHook = [](QTextEdit& t) {
        t.setPlainText("verworfen");
        return false;
    };
    form.LMDSpeedButton2Click();
    EXPECT_EQ(env.column("Stamm", "Flur"), QStringList{"Flurstücke: siehe https://www.example.de"});

    form.editHook = [](QTextEdit& t) {
        t.setHtml("<b>Neu</b>");
        return true;
    };
    form.LMDSpeedButton2Click();
    // The stored text is HTML. Either the literal bold tag or a font-weight style is accepted,
    // since QTextEdit::toHtml may write bold as a span style.
    EXPECT_TRUE(env.column("Stamm", "Flur").first().contains("<b>Neu</b>") || env.column("Stamm", "Flur").first().contains("font-weight"));
    // The Jagd memo of the same row stays untouched.
    EXPECT_EQ(env.column("Stamm", "Jagd"), QStringList{"Jagd-Hilfe"});
    EXPECT_EQ(form.wwDBRichEdit1->toPlainText(), "Neu");
    // After saving, the editor shows the plain text Neu and is read-only again.
    EXPECT_TRUE(form.wwDBRichEdit1->isReadOnly());
}

// The player choice is stored in the INI file, the video tree copes with a cycle and an orphan,
// and playing a heading only shows a message.
TEST(InfoWindow, PlayerChoiceTreeAndHeading)
{
    Env env;
    // 1 heading with 2 below; 3 and 4 point at each other; 5 at a missing parent.
    env.row("video", {{"Beschreibung", "Grundlagen"}, {"Parent", 0}});
    env.row("video", {{"Beschreibung", "Erste Schritte"}, {"Parent", 1}, {"Datei", "a.ogv"}, {"Laenge", "3:20"}});
    // Rows are numbered 1 to 5 in insertion order; the Parent values refer to those numbers.
    env.row("video", {{"Beschreibung", "Kreis A"}, {"Parent", 4}});
    env.row("video", {{"Beschreibung", "Kreis B"}, {"Parent", 3}});
    env.row("video", {{"Beschreibung", "Waise"}, {"Parent", 99}});
    env.start();
    records::TInfoForm form(*env.dm);
    form.show();
    EXPECT_FALSE(form.BExtern->isChecked()); // no INI key: internal player
    // Each click flips the INI key Player/Intern: checked is written as Nein, unchecked as Ja.
    form.BExtern->click();
    // readIniValue is given the default "", so a missing key would fail both checks instead of
    // passing one of them.
    EXPECT_EQ(ui::readIniValue(records::iniFilePath(), "Player", "Intern", ""), "Nein");
    form.BExtern->click();
    EXPECT_EQ(ui::readIniValue(records::iniFilePath(), "Player", "Intern", ""), "Ja");

    QTreeWidget* tree = form.dxDBTreeView1;
    int items = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        ++items;
    // Despite the cycle and the orphan, the tree holds five items, one for each row.
    EXPECT_EQ(items, 5);
    ASSERT_GE(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Grundlagen");
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "Erste Schritte");

    // Entry 1 is the heading, which has no file; playing it must show the subcategory message
    // instead of starting a video.
    ASSERT_TRUE(form.selectVideo(1));
    form.LMDSpeedButton7Click();
    EXPECT_EQ(env.texts(), QStringList{"Bitte wählen sie eine Unterkategorie aus um das Video abzuspielen !"});
    ASSERT_TRUE(form.selectVideo(2));
    // Selecting entry 2 shows its length from the Laenge column.
    EXPECT_EQ(form.lbLaenge->text(), "3:20");
    // Pause and Stop before any video: nothing, no message.
    form.LMDSpeedButton2Click();
    form.LMDSpeedButton3Click();
    // The count is still the one message from the heading.
    EXPECT_EQ(env.dialogs.shown.size(), 1u);
    // LMDSpeedButton1 closes the window.
    form.LMDSpeedButton1Click();
    EXPECT_FALSE(form.isVisible());
}
