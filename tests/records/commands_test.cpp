// Main window commands: the menu bar, the page rule for the new and delete items, the stale
// owner parcel lists, windows reused across commands, the parcel-key prompt flow, the record
// commands, print previews, the manual, the print manager and the owner card's parcel list.
#include "fixture.h"

#include "db/dataset.h"
#include "records/about.h"
#include "records/datamodule.h"
#include "records/haupt.h"
#include "report/explorer.h"
#include "report/report.h"
#include "ui/datagrid.h"
#include "ui/gridprint.h"
#include "ui/shell.h"
#include "ui/shell.h"

#include <QAbstractButton>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace records;
using namespace testing_support;

namespace {


// Each test builds the main window over a fresh data folder. freshProcess runs both before the
// test and after the window is destroyed.
class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        freshProcess();
        dir = makeDataFolder();
        form = std::make_unique<THauptForm>(dir->path());
    }
    void TearDown() override
    {
        form.reset();
        freshProcess();
    }

    // Looks an action up by its objectName. A missing name is reported as a test failure naming
    // it, but nullptr is still returned.
    QAction* action(const char* name) const
    {
        auto* a = form->findChild<QAction*>(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    QMenu* menu(const char* name) const { return form->findChild<QMenu*>(QLatin1String(name)); }
    // The index of the tab shown, compared against the THauptForm page constants.
    int page() const { return form->cxPageControl1->currentIndex(); }
    DataModule& dm() const { return form->dm(); }

    // An opener that counts its calls and remembers the page and argument of the last one.
    struct Calls {
        int count = 0;
        QString arg;
        int page = -1;
    };
    // Replaces the opener registered for a window name with a recorder. It records the page at
    // call time, which shows whether the command switched page before opening. The Calls object is
    // captured by reference and must outlive every call made through it.
    void stub(const QString& name, Calls& calls, std::function<void()> extra = {})
    {
        form->setOpener(name, [this, &calls, extra](const QString& arg) {
            ++calls.count;
            calls.arg = arg;
            calls.page = page();
            if (extra)
                extra();
        });
    }

    // Members are destroyed in reverse order, so the form goes first, then the dialogs and the
    // temporary folder.
    std::unique_ptr<QTemporaryDir> dir;
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<THauptForm> form;
};

// A menu as "text=handler" items, "-" for separators and "text{...}" for submenus.
QStringList describe(const QMenu* m)
{
    QStringList out;
    for (QAction* a : m->actions()) {
        if (a->isSeparator())
            out << "-";
        else if (a->menu())
            out << a->text() + "{" + describe(a->menu()).join("|") + "}";
        else
            out << a->text() + "=" + a->objectName();
    }
    return out;
}

// Pins the menu bar text and order, each item's handler name, the speed buttons of every page and
// the four "Info" buttons.
TEST_F(Commands, MenuBarHasEveryItemInOrder)
{
    QStringList top;
    for (QAction* a : form->menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top, QStringList({"Jagdgenossenschaft", "Eigentümer", "Flurstücke", "Buchungen", "Dokumente und Karten",
                                "Druckmanager", "Programm"}));
    // The sixth top-level entry, "Druckmanager", is an action placed directly on the bar rather
    // than a menu, so its handler name is checked here.
    EXPECT_EQ(form->menuBar()->actions().at(5)->objectName(), "dxBarButton8Click");
    EXPECT_EQ(form->menuBar()->objectName(), "Haupt");

    const std::vector<std::pair<QMenu*, QStringList>> expected = {
        {form->menuJagd,
         {"Neuanlage=LMDSpeedButton16Click", "Bearbeiten [Neuanlage/Löschen]=dxBarButton2Click",
          "Ansicht drucken=JagdAnsichtDruckenClick", "-", "Berechnungen aktualisieren=LMDSpeedButton15Click", "-",
          "Druckmanager=dxBarButton31Click", "-", "Export nach Excel/HTML=dxBarButton11Click"}},
        {form->menuEigentuemer,
         {"Übersichtstabelle=EigentuemerAnzeigenClick", "Bearbeiten=dxBarButton3Click",
          "Ansicht drucken=EigentuemerDruckenClick", "-", "Neuanlage=dxBarButton18Click", "Löschen=dxBarButton19Click",
          "-", "Druckmanager=dxBarButton32Click", "Export nach Excel/HTML=dxBarButton10Click", "-",
          "Bankverbindung auf SEPA Format umstellen=dxBarButton42Click"}},
        {form->menuFlur,
         {"Übersichtstabelle=FlurAnzeigenClick", "Bearbeiten=dxBarButton4Click", "Ansicht drucken=FlurDruckenClick", "-",
          "Neuanlage{leere Flurstücksdaten=dxBarButton9Click|Kopie des aktuellen Flurstücks=dxBarButton5Click}",
          "Löschen=LMDSpeedButton9Click", "-", "Druckmanager=dxBarButton33Click", "-",
          "Export nach Excel/HTML=dxBarButton7Click", "-", "Protokoll=dxBarButton30Click", "-",
          "Massenänderung=dxBarButton35Click"}},
        {form->menuBuchungen,
         {"Übersichtstabelle=dxBarButton23Click", "Berabeiten=dxBarButton24Click", "Ansicht drucken=dxBarButton25Click",
          "-", "Neuanlage=LMDSpeedButton11Click", "Löschen=LMDSpeedButton12Click", "-", "Druckmanager=dxBarButton34Click",
          "-", "Export nach Excel/HTML=dxBarButton28Click"}},
        {form->menuDokumente, {"Übersichtstabelle=dxBarButton1Click", "-", "Anwendung starten=dxBarButton29Click"}},
        {form->menuProgramm,
         {"Stammdaten=dxBarButton22Click", "Einstellungen=dxBarButton12Click", "-",
          "Periodisch{Jagdpachtzahlung per DTA  oder SEPA =dxBarButton20Click|"
          "Genossenschaftsversammlung=dxBarButton21Click}",
          "-", "Handbuch=dxBarButton38Click", "Schulungsvideo=dxBarButton39Click", "-", "Version=dxBarButton36Click", "-",
          "Programm beenden=dxBarButton37Click"}},
    };
    for (const auto& [m, items] : expected)
        EXPECT_EQ(describe(m), items) << m->title().toStdString();

    // The speed buttons and "Info" of each page.
    const std::vector<std::pair<int, QStringList>> buttons = {
        {THauptForm::PageJagd, {"Neu", "Bearbeiten", "Berechnungen aktualisieren"}},
        {THauptForm::PageEigentuemer,
         {"Neu", "Löschen", "Bearbeiten", "nur Master-Flurstücke anzeigen", "Eigentümer in Übersichtstabelle bearbeiten"}},
        {THauptForm::PageFlur,
         {"Neu", "Löschen", "Eigentümerwechsel", "Massenänderung", "Flurstücke in Übersichtstabelle bearbeiten"}},
        {THauptForm::PageBuchung, {"Neu", "Löschen", "Bearbeiten", "Haushaltsplan"}},
    };
    // Only items of each page's speed bar that are buttons are counted, so spacers and other
    // widgets are skipped.
    for (const auto& [p, texts] : buttons) {
        QStringList shown;
        for (int i = 0; i < form->speedBars[p]->count(); ++i)
            if (auto* b = qobject_cast<QAbstractButton*>(form->speedBars[p]->itemAt(i)->widget()))
                shown << b->text();
        EXPECT_EQ(shown, texts) << p;
    }
    // One "Info" button per page, in the order Jagd, Eigentümer, Flur, Buchung.
    for (const char* info : {"LMDSpeedButton20", "LMDSpeedButton19", "LMDSpeedButton18", "LMDSpeedButton21"}) {
        ASSERT_NE(form->button(info), nullptr) << info;
        EXPECT_EQ(form->button(info)->text(), "Info");
    }
}

// Checks that the new and delete items are enabled only while their own page is shown. It also
// checks that a grid's column popup is enabled only on the page shown.
TEST_F(Commands, NewAndDeleteItemsFollowThePageShown)
{
    struct Item {
        QAction* action;
        int page;
    };
    const std::vector<Item> items = {
        {action("dxBarButton18Click"), THauptForm::PageEigentuemer},
        {action("dxBarButton19Click"), THauptForm::PageEigentuemer},
        {menu("FlurNeuanlage")->menuAction(), THauptForm::PageFlur},
        {action("LMDSpeedButton9Click"), THauptForm::PageFlur},
        {action("LMDSpeedButton11Click"), THauptForm::PageBuchung},
        {action("LMDSpeedButton12Click"), THauptForm::PageBuchung},
    };
    ui::DataGrid* grids[4] = {form->cxGrid1, form->cxGrid2, form->cxGrid3, form->cxGrid4};
    auto check = [&](const char* when) {
        for (const Item& it : items)
            EXPECT_EQ(it.action->isEnabled(), it.page == page())
                << when << ": " << it.action->objectName().toStdString() << " on page " << page();
        // The column and grouping popup sits on the grid of the page shown, and on its details.
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(grids[p]->isColumnMenuEnabled(), p == page()) << when << ": grid of page " << p;
        EXPECT_EQ(form->GridJagdFlurstueck->isColumnMenuEnabled(), page() == THauptForm::PageJagd) << when;
    };
    ASSERT_EQ(page(), THauptForm::PageFlur) << "the window opens on the parcels";
    check("at start");
    // By the page tabs and by the menus' "Übersichtstabelle".
    for (int p : {0, 3, 1, 2, 0})
        form->cxPageControl1->setCurrentIndex(p), check("tab");
    // Each "Übersichtstabelle" action switches the page. The last one, the parcels overview,
    // leaves the window on the parcel page again.
    for (const char* show : {"EigentuemerAnzeigenClick", "dxBarButton23Click", "FlurAnzeigenClick"}) {
        action(show)->trigger();
        check(show);
    }
    EXPECT_EQ(page(), THauptForm::PageFlur);

    // The items of the other pages are untouched by the rule.
    for (int p = 0; p < 4; ++p) {
        form->cxPageControl1->setCurrentIndex(p);
        for (const char* always : {"LMDSpeedButton16Click", "JagdAnsichtDruckenClick", "LMDSpeedButton15Click",
                                   "dxBarButton31Click", "dxBarButton8Click", "dxBarButton38Click", "dxBarButton36Click",
                                   "dxBarButton37Click", "FlurDruckenClick", "dxBarButton25Click"})
            EXPECT_TRUE(action(always)->isEnabled()) << always << " on page " << p;
    }
}

// A command whose window has no opener registered starts disabled. Registering an opener enables
// it, and clearing the opener disables it again.
TEST_F(Commands, CommandsOfWindowsNotYetThereAreDisabledUntilTheyHaveAnOpener)
{
    const std::vector<std::pair<const char*, const char*>> needs = {
        {"dxBarButton2Click", "JagdForm"},       {"dxBarButton3Click", "GenosseForm"},
        {"dxBarButton4Click", "FlurForm"},       {"dxBarButton24Click", "BuchungForm"},
        {"dxBarButton30Click", "ProtokollForm"}, {"dxBarButton35Click", "AenderungForm"},
        {"dxBarButton1Click", "DOCForm"},        {"dxBarButton29Click", "ImageForm"},
        {"dxBarButton22Click", "StammForm"},     {"dxBarButton12Click", "EinstellungForm"},
        {"dxBarButton20Click", "DTAForm"},       {"dxBarButton21Click", "VersammlungForm"},
        {"dxBarButton39Click", "InfoForm"},      {"dxBarButton42Click", "IbanUmstellung"},
    };
    // Everything starts on the parcel page with no openers registered.
    for (const auto& [item, window] : needs)
        EXPECT_FALSE(action(item)->isEnabled()) << item;
    for (const char* b : {"JagdBearbeiten", "EigentuemerBearbeiten", "LMDSpeedButton10", "FlurMassenaenderung",
                          "LMDSpeedButton13", "LMDSpeedButton20", "LMDSpeedButton19", "LMDSpeedButton18",
                          "LMDSpeedButton21"})
        EXPECT_FALSE(form->button(b)->isEnabled()) << b;
    for (const char* b : {"LMDSpeedButton16", "LMDSpeedButton15", "EigentuemerNeu", "LMDSpeedButton5",
                          "LMDSpeedButton8", "LMDSpeedButton9", "LMDSpeedButton11", "LMDSpeedButton12",
                          "LMDSpeedButton14"})
        EXPECT_TRUE(form->button(b)->isEnabled()) << b;

    // Each command opens its window through the opener, with its page and its argument.
    struct Case {
        const char* item;
        const char* window;
        int page; // page after the command; -1 unchanged
        const char* arg;
    };
    const Case cases[] = {
        {"dxBarButton2Click", "JagdForm", THauptForm::PageJagd, ""},
        {"dxBarButton3Click", "GenosseForm", THauptForm::PageEigentuemer, ""},
        {"dxBarButton4Click", "FlurForm", THauptForm::PageFlur, ""},
        {"dxBarButton24Click", "BuchungForm", -1, ""},
        {"dxBarButton35Click", "AenderungForm", THauptForm::PageFlur, ""},
        {"dxBarButton30Click", "ProtokollForm", -1, ""},
        {"dxBarButton11Click", "Export", -1, "cxGrid1"},
        {"dxBarButton28Click", "Export", -1, "cxGrid4"},
    };
    // Each case starts on the bookings page, so a command that changes page shows it in
    // calls.page. A page of -1 means the command keeps the bookings page.
    for (const Case& c : cases) {
        Calls calls;
        stub(c.window, calls);
        form->cxPageControl1->setCurrentIndex(THauptForm::PageBuchung);
        ASSERT_TRUE(action(c.item)->isEnabled()) << c.item;
        action(c.item)->trigger();
        EXPECT_EQ(calls.count, 1) << c.item;
        EXPECT_EQ(calls.arg, c.arg) << c.item;
        EXPECT_EQ(calls.page, c.page < 0 ? int(THauptForm::PageBuchung) : c.page) << c.item;
        // An empty function unregisters the opener, and the item must turn disabled again.
        form->setOpener(c.window, {});
        EXPECT_FALSE(action(c.item)->isEnabled()) << c.item;
    }

    // "Info" binds the help text of its page; "Anwendung starten" asks for the plain editor.
    Calls help;
    // Each Info button passes its page's table name to the help window.
    stub("HilfeForm", help);
    const std::pair<const char*, const char*> memos[] = {{"LMDSpeedButton20", "Jagd"},
                                                         {"LMDSpeedButton19", "Besitzer"},
                                                         {"LMDSpeedButton18", "Flur"},
                                                         {"LMDSpeedButton21", "Buchung"}};
    for (const auto& [b, memo] : memos) {
        form->button(b)->click();
        EXPECT_EQ(help.arg, memo) << b;
    }
    EXPECT_EQ(help.count, 4);
    Calls viewer;
    // DocFile is set beforehand so the check inside the opener shows that the command clears it
    // before opening.
    globals().DocFile = "alt.tif";
    stub("ImageForm", viewer, [&] {
        EXPECT_EQ(globals().DocFile, "");
        EXPECT_EQ(globals().ViewMode, "A");
    });
    action("dxBarButton29Click")->trigger();
    // A second trigger shows the command can run again and clears DocFile each time.
    action("dxBarButton29Click")->trigger();
    EXPECT_EQ(viewer.count, 2);
}

// Several commands reach the parcel card, the about box and the print manager. Each of these
// windows is created once and then reused.
TEST_F(Commands, OneWindowForEveryCommandThatOpensIt)
{
    // The parcel card by the menu, the page's double click and after a new parcel: one window.
    int created = 0;
    // The factory counts its runs. records::window is expected to call it only the first time, so
    // created stays 1 across the four commands below.
    form->setOpener("FlurForm", [&](const QString&) {
        records::window<QDialog>([&] {
            ++created;
            auto* w = new QDialog;
            w->setObjectName("FlurForm");
            return w;
        }).show();
    });
    action("dxBarButton4Click")->trigger();
    QDialog* first = findWindow<QDialog>();
    emit form->GRIDFLUR->rowDoubleClicked();
    action("dxBarButton4Click")->trigger();
    action("dxBarButton9Click")->trigger();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(findWindow<QDialog>(), first);

    // The about box: created on first use, the same instance the second time.
    std::vector<AboutBox*> seen;
    // whenModal runs the callback once the about box is shown modal. Accepting it closes the box
    // so the trigger returns.
    for (int i = 0; i < 2; ++i) {
        whenModal<AboutBox>([&](AboutBox* box) {
            seen.push_back(box);
            EXPECT_EQ(box->findChild<QLabel*>("version")->text(), "Version 2012.1");
            EXPECT_EQ(box->findChild<QLabel*>("programName")->text(), "Hegemark");
            EXPECT_TRUE(box->findChild<QLabel*>("dataFolder")->text().contains(QDir::toNativeSeparators(dir->path())));
            box->accept();
        });
        action("dxBarButton36Click")->trigger();
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(findWindow<AboutBox>(), seen[0]);

    // The print manager likewise, by the bar and by the bookings' "Haushaltsplan".
    std::vector<report::ReportExplorer*> explorers;
    // The first pass opens the print manager from the bar, the second from the bookings'
    // "Haushaltsplan" button. Both must reach the one instance registered as "DruckForm".
    for (int i = 0; i < 2; ++i) {
        whenModal<report::ReportExplorer>([&](report::ReportExplorer* ex) {
            explorers.push_back(ex);
            EXPECT_EQ(ex->windowTitle(), "Hegemark - Druckmanager");
            ex->reject();
        });
        if (i == 0)
            action("dxBarButton8Click")->trigger();
        else
            form->button("LMDSpeedButton14")->click();
    }
    ASSERT_EQ(explorers.size(), 2u);
    EXPECT_EQ(explorers[0], explorers[1]);
    EXPECT_EQ(WindowRegistry::find("DruckForm"), explorers[0]);
}

// Checks that entering the owner page reads the owner parcel lists again only after
// OwnerParcelListStale was set to "J", and that it resets the flag to "N".
TEST_F(Commands, OwnerParcelListsAreReadAgainOnlyWhenStale)
{
    db::Query& lists = *dm().BesitzerFlur_tt;
    auto rows = [&] {
        int n = 0;
        for (lists.first(); !lists.eof(); lists.next())
            ++n;
        return n;
    };
    const int before = rows();
    ASSERT_GT(before, 0);
    ASSERT_NE(globals().OwnerParcelListStale, "J");

    // A link written behind the datasets' back: not stale, so the page does not read again.
    dm().FLUR_TT->first();
    const QString parcel = dm().FLUR_TT->fieldByName("IDFlur").asString();
    dm().BESITZER_TT->first();
    const QString owner = dm().BESITZER_TT->fieldByName("IDBesitzer").asString();
    // Raw SQL bypasses the datasets, so the stale flag is not set and the page does not read the
    // lists again.
    dm().connection().exec(QStringLiteral("INSERT INTO FlurBesitzer (IDBesitzer, IDFlur, Master) VALUES ('%1', '%2', 0)")
                             .arg(owner, parcel));
    form->cxPageControl1->setCurrentIndex(THauptForm::PageEigentuemer);
    EXPECT_EQ(rows(), before);

    // A link posted through the shared table marks the lists stale; entering the page reads them.
    form->cxPageControl1->setCurrentIndex(THauptForm::PageFlur);
    db::Table& links = *dm().FLURBESITZER_TT;
    links.append();
    links.fieldByName("IDBesitzer").setAsString(owner);
    links.fieldByName("IDFlur").setAsString(parcel);
    links.post();
    EXPECT_EQ(globals().OwnerParcelListStale, "J");
    EXPECT_EQ(rows(), before) << "nothing is read before the page is entered";
    form->cxPageControl1->setCurrentIndex(THauptForm::PageEigentuemer);
    EXPECT_EQ(globals().OwnerParcelListStale, "N");
    // Two rows more: the link inserted with raw SQL and the one posted share owner and parcel, and
    // both appear once the lists are read.
    EXPECT_EQ(rows(), before + 2);

    // Entering again without a change reads nothing.
    dm().connection().exec(QStringLiteral("DELETE FROM FlurBesitzer WHERE IDFlur = '%1' AND IDBesitzer = '%2'")
                             .arg(parcel, owner));
    form->cxPageControl1->setCurrentIndex(THauptForm::PageJagd);
    form->cxPageControl1->setCurrentIndex(THauptForm::PageEigentuemer);
    EXPECT_EQ(rows(), before + 2);
}

// A double click on either list's parcel row opens the prompt window. Only when it leaves "Flur"
// in CallerContext does the main window switch to the parcels and open the card.
TEST_F(Commands, ParcelKeyPromptOpensTheParcelCardOnlyWhenTheParcelWasFound)
{
    Calls card;
    stub("FlurForm", card);
    // Without the prompt window a double click does nothing.
    form->cxPageControl1->setCurrentIndex(THauptForm::PageJagd);
    emit form->GridJagdFlurstueck->rowDoubleClicked();
    EXPECT_EQ(page(), THauptForm::PageJagd);
    EXPECT_EQ(card.count, 0);

    struct Case {
        ui::DataGrid* grid;
        int startPage;
        QString answer; // what the prompt leaves in CallerContext
        bool opens;
    };
    const Case cases[] = {
        {form->GridJagdFlurstueck, THauptForm::PageJagd, "", false},       // "Abbruch"
        {form->GridBesitzerFlur, THauptForm::PageEigentuemer, "", false},
        {form->GridJagdFlurstueck, THauptForm::PageJagd, "Flur", true},    // parcel found
        {form->GridBesitzerFlur, THauptForm::PageEigentuemer, "Flur", true},
    };
    for (const Case& c : cases) {
        // The card recorder is reset each case, so page -1 means the card was never opened.
        card = {};
        Calls prompt;
        stub("FrageForm", prompt, [&] { globals().CallerContext = c.answer; });
        form->cxPageControl1->setCurrentIndex(c.startPage);
        emit c.grid->rowDoubleClicked();
        EXPECT_EQ(prompt.count, 1);
        EXPECT_EQ(card.count, c.opens ? 1 : 0);
        EXPECT_EQ(page(), c.opens ? int(THauptForm::PageFlur) : c.startPage);
        EXPECT_EQ(card.page, c.opens ? int(THauptForm::PageFlur) : -1);
        EXPECT_EQ(globals().CallerContext, "") << "the main window empties it after reading it";
    }
}

TEST_F(Commands, RecordCommandsRunTheRecordOperations)
{
    // New cooperative.
    dialogs.answer(QString("777"));
    action("LMDSpeedButton16Click")->trigger();
    EXPECT_EQ(dm().JAGD_TT->fieldByName("IDJagd").asString(), "777");
    EXPECT_EQ(dialogs.texts(ui::ScriptedDialogs::Kind::Input), QStringList{"Vergeben Sie eine Jagd-Nr.:"});

    // New parcel by the page button: the parcel page shows it; the posts mark the lists stale.
    form->cxPageControl1->setCurrentIndex(THauptForm::PageJagd);
    // The flag is set to "N" first so the check below shows that the new parcel's posts set it to
    // "J".
    globals().OwnerParcelListStale = "N";
    const int parcels = dm().FLUR_TT->recordCount();
    form->button("LMDSpeedButton8")->click();
    EXPECT_EQ(page(), THauptForm::PageFlur);
    EXPECT_EQ(dm().FLUR_TT->recordCount(), parcels + 1);
    EXPECT_EQ(globals().OwnerParcelListStale, "J");
    const QString newParcel = dm().FLUR_TT->fieldByName("IDFlur").asString();

    // Delete it: asked first; No keeps it, Yes deletes it.
    dialogs.answerNo();
    action("LMDSpeedButton9Click")->trigger();
    EXPECT_EQ(dm().FLUR_TT->recordCount(), parcels + 1);
    dialogs.answerYes();
    form->button("LMDSpeedButton9")->click();
    EXPECT_EQ(dm().FLUR_TT->recordCount(), parcels);
    EXPECT_EQ(dialogs.texts(ui::ScriptedDialogs::Kind::Question),
              QStringList({"Flurstücksdaten wirklich löschen ?", "Flurstücksdaten wirklich löschen ?"}));
    // The parcel's key is gone from the search dataset as well.
    EXPECT_FALSE(dm().FlurSuch_tt->findKey(newParcel));

    // New owner: the owner page, with the owner card when there is one.
    Calls card;
    stub("GenosseForm", card);
    const int owners = dm().BESITZER_TT->recordCount();
    form->cxPageControl1->setCurrentIndex(THauptForm::PageEigentuemer);
    action("dxBarButton18Click")->trigger();
    EXPECT_EQ(page(), THauptForm::PageEigentuemer);
    EXPECT_EQ(dm().BESITZER_TT->recordCount(), owners + 1);
    EXPECT_EQ(card.count, 1);

    // New booking, then the booking window modal; deleting asks first.
    Calls booking;
    stub("BuchungForm", booking);
    form->cxPageControl1->setCurrentIndex(THauptForm::PageBuchung);
    const int bookings = dm().Buchung_tt->recordCount();
    // A new booking opens the booking window with the argument "modal", while "Bearbeiten" passes
    // an empty argument.
    action("LMDSpeedButton11Click")->trigger();
    EXPECT_EQ(dm().Buchung_tt->recordCount(), bookings + 1);
    EXPECT_EQ(booking.count, 1);
    EXPECT_EQ(booking.arg, "modal");
    form->button("LMDSpeedButton13")->click();
    EXPECT_EQ(booking.arg, "") << "\"Bearbeiten\" shows it modeless";
    dialogs.answerYes();
    action("LMDSpeedButton12Click")->trigger();
    EXPECT_EQ(dm().Buchung_tt->recordCount(), bookings);
    EXPECT_EQ(dialogs.last(), "Buchung wirklich löschen ?");

    // "Berechnungen aktualisieren" computes the cooperatives' totals again.
    dm().connection().exec("UPDATE Jagd SET Gesamtflaeche = 0, Pachtgesamt = NULL");
    form->button("LMDSpeedButton15")->click();
    db::Statement st(dm().connection(), "SELECT SUM(Gesamtflaeche) FROM Jagd");
    ASSERT_TRUE(st.step());
    EXPECT_GT(st.int64(0), 0);
}

// The save dialog's chosen filter sets the extension when the name has no dot. For example, "jagd"
// with the HTML filter becomes "jagd.html", while "besitzer.htm" is kept as given. Cancelling
// shows only the save dialog.
TEST_F(Commands, GridExportsOfTheFourMenus)
{
    ui::ScriptedShell shell;
    struct Case {
        const char* name;
        const char* item;
        QString answer;   // file name given in the save dialog; "" cancels
        const char* chosen;
        const char* written; // file expected; nullptr: none
        bool open;
        const char* mustContain;
    };
    const Case cases[] = {
        {"Excel, name without a dot", "dxBarButton7Click", "flur", "Excel-Datei (*.xlsx)", "flur.xlsx", false, nullptr},
        {"HTML, name without a dot", "dxBarButton11Click", "jagd", "HTML-Datei (*.htm)", "jagd.html", true, "Nenner"},
        {"HTML, a name with its own extension", "dxBarButton10Click", "besitzer.htm", "HTML-Datei (*.htm)", "besitzer.htm", false,
         "IDBesitzer"},
        {"cancelled", "dxBarButton28Click", "", "Excel-Datei (*.xlsx)", nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        shell.opened.clear();
        const QString path = c.answer.isEmpty() ? QString() : dir->filePath(c.answer);
        dialogs.answerSaveFile(path, c.chosen);
        // The second answer is for the "open now?" question. ScriptedShell records the files
        // handed to the desktop.
        dialogs.answer(c.open);
        ASSERT_TRUE(action(c.item)->isEnabled());
        action(c.item)->trigger();
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_EQ(dialogs.shown[0].kind, ui::ScriptedDialogs::Kind::SaveFile);
        EXPECT_EQ(dialogs.shown[0].text, "Hegemark - Datenexport");
        if (!c.written) {
            EXPECT_EQ(dialogs.shown.size(), 1u);
            continue;
        }
        const QString file = dir->filePath(c.written);
        ASSERT_TRUE(QFile::exists(file));
        EXPECT_GT(QFile(file).size(), 100);
        EXPECT_EQ(dialogs.last(), "Exportdatei " + file + " jetzt öffnen ?");
        EXPECT_EQ(shell.opened, c.open ? QStringList{file} : QStringList{});
        if (c.mustContain) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(c.mustContain));
        }
    }
}

// Each preview command is started from a different page (1 when its page is 0, else 0), so it has
// to switch pages itself. The margins are 12.7 mm, half an inch, and header and footer are 6.35 mm
// each.
TEST_F(Commands, PrintPreviewsOfTheFourPages)
{
    struct Case {
        const char* item;
        int page;
        QPageLayout::Orientation orientation;
    };
    const Case cases[] = {
        {"JagdAnsichtDruckenClick", THauptForm::PageJagd, QPageLayout::Landscape},
        {"EigentuemerDruckenClick", THauptForm::PageEigentuemer, QPageLayout::Landscape},
        {"FlurDruckenClick", THauptForm::PageFlur, QPageLayout::Landscape},
        {"dxBarButton25Click", THauptForm::PageBuchung, QPageLayout::Portrait},
    };
    for (const Case& c : cases) {
        form->cxPageControl1->setCurrentIndex(c.page == 0 ? 1 : 0);
        bool shown = false;
        whenModal<ui::GridPrintPreview>([&](ui::GridPrintPreview* p) {
            shown = true;
            EXPECT_EQ(page(), c.page);
            EXPECT_EQ(p->windowTitle(), "Druckvorschau");
            EXPECT_TRUE(p->windowState() & Qt::WindowMaximized);
            const QPageLayout pl = p->renderer().pageLayout();
            EXPECT_EQ(pl.orientation(), c.orientation);
            const QMarginsF m = pl.margins(QPageLayout::Millimeter);
            EXPECT_NEAR(m.left(), 12.7, 0.01);
            EXPECT_NEAR(m.top(), 12.7, 0.01);
            EXPECT_NEAR(m.right(), 12.7, 0.01);
            EXPECT_NEAR(m.bottom(), 12.7, 0.01);
            EXPECT_DOUBLE_EQ(p->renderer().layout().headerMm, 6.35);
            EXPECT_DOUBLE_EQ(p->renderer().layout().footerMm, 6.35);
            EXPECT_GT(p->pageCount(), 0);
            p->reject();
        });
        action(c.item)->trigger();
        EXPECT_TRUE(shown) << c.item;
    }

    // The parcel grid on paper: its captions, its rows and its footer sums.
    form->GRIDFLUR->refresh();
    ui::GridPrintLayout layout;
    layout.title = "Übersicht Flurstücke";
    const QString pdf = dir->filePath("flur.pdf");
    ASSERT_TRUE(ui::GridPrinter(*form->GRIDFLUR, layout).writePdf(pdf));
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains("Übersicht Flurstücke"));
    EXPECT_TRUE(out.contains(QRegularExpression("IDFlur\\s+IDJagd\\s+Eigentümer")));
    EXPECT_TRUE(out.contains("Preis pro HA"));
    EXPECT_TRUE(out.contains(form->GRIDFLUR->footerTexts("Eigentuemer").value(0)));
    // The footer count must match the number of parcels in the data folder the fixture creates.
    EXPECT_TRUE(out.contains("Anzahl: 40"));
    dm().FLUR_TT->first();
    EXPECT_TRUE(out.contains(dm().FLUR_TT->fieldByName("IDFlur").asString()));
}

// Checks that the print manager's report exposes both pipelines. For each booking, the budget-line
// pipeline must yield exactly the Oberkat rows with that booking's key.
TEST_F(Commands, PrintManagerReportsReadTheBookingsWithTheirBudgetLine)
{
    // The print manager's report offers both pipelines by name.
    report::Report* rep = nullptr;
    whenModal<report::ReportExplorer>([&](report::ReportExplorer* ex) {
        rep = ex->findChild<report::Report*>();
        ex->reject();
    });
    action("dxBarButton8Click")->trigger();
    ASSERT_NE(rep, nullptr);
    report::Pipeline* buchung = rep->pipeline("Buchung");
    report::Pipeline* hhst = rep->pipeline("HHST");
    ASSERT_EQ(buchung, form->BuchungPipeline());
    ASSERT_EQ(hhst, form->HHSTPipeline());

    // For each booking the budget-line pipeline walks just the lines of its OberKatergorieNr.
    dm().connection().exec("UPDATE Buchung SET OberKatergorieNr = 'fehlt' WHERE BuchungsNr = "
                           "(SELECT MAX(BuchungsNr) FROM Buchung)");
    dm().Buchung_tt->refresh();
    const int key = buchung->fieldIndex("OberKatergorieNr");
    const int line = hhst->fieldIndex("OberKategorieNr");
    ASSERT_GE(key, 0);
    ASSERT_GE(line, 0);
    buchung->open();
    hhst->open();
    int bookings = 0, withLine = 0, withoutLine = 0;
    for (buchung->first(); !buchung->eof(); buchung->next(), ++bookings) {
        const QString wanted = buchung->value(key).toString();
        db::Statement st(dm().connection(), "SELECT COUNT(*) FROM Oberkat WHERE OberKategorieNr = ?");
        st.bindText(1, wanted);
        ASSERT_TRUE(st.step());
        int n = 0;
        for (hhst->first(); !hhst->eof(); hhst->next(), ++n)
            EXPECT_EQ(hhst->value(line).toString(), wanted);
        // The pipeline's row count is compared with a direct COUNT(*) on the same key.
        EXPECT_EQ(n, int(st.int64(0))) << wanted.toStdString();
        (n > 0 ? withLine : withoutLine)++;
    }
    hhst->close();
    buchung->close();
    EXPECT_GT(bookings, 1);
    EXPECT_GT(withLine, 0);
    EXPECT_GT(withoutLine, 0) << "a booking whose budget line is missing gets none";
}

// The manual is Hegemark.PDF in the data folder. The same message, with its trailing blank,
// appears when the file is missing and when the desktop fails to open it.
TEST_F(Commands, ManualOpensWithTheDesktopOrSaysItFailed)
{
    // No manual in the folder.
    action("dxBarButton38Click")->trigger();
    EXPECT_EQ(dialogs.texts(ui::ScriptedDialogs::Kind::Message), QStringList{"Anzeige fehlgeschlagen ! "});

    // With the manual: handed to the desktop's viewer, nothing said.
    dialogs.clear();
    QFile f(dir->filePath("Hegemark.PDF"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n");
    f.close();
    ui::ScriptedShell shell;
    action("dxBarButton38Click")->trigger();
    ASSERT_EQ(shell.opened.size(), 1);
    // Canonical paths are compared so differing separators or relative segments in the two paths
    // do not matter.
    EXPECT_EQ(QFileInfo(shell.opened[0]).canonicalFilePath(), QFileInfo(f.fileName()).canonicalFilePath());
    EXPECT_TRUE(dialogs.shown.empty());

    // The desktop has no program for it.
    shell.fail = true;
    action("dxBarButton38Click")->trigger();
    EXPECT_EQ(dialogs.texts(ui::ScriptedDialogs::Kind::Message), QStringList{"Anzeige fehlgeschlagen ! "});
}

// A plain widget registered as "GenosseForm" with a child query named "FLUR_TT" is what the main
// window looks up. Moving the owner table re-queries that child only while OwnerFormOpen is "J".
TEST_F(Commands, OwnerCardParcelListFollowsTheOwnerWhileTheCardIsOpen)
{
    auto* card = new QWidget;
    auto* parcels = new db::Query(&dm().connection(), card);
    parcels->setObjectName("FLUR_TT");
    WindowRegistry::add("GenosseForm", card);

    // An owner with parcel links, by the links table.
    db::Connection c;
    c.open(dir->path());
    db::Statement st(c, "SELECT fb.IDBesitzer, COUNT(*) FROM FlurBesitzer fb JOIN Flur f ON f.IDFlur = fb.IDFlur "
                        "JOIN Jagd j ON j.IDJagd = f.IDJagd GROUP BY fb.IDBesitzer ORDER BY COUNT(*) DESC LIMIT 1");
    ASSERT_TRUE(st.step());
    const QString owner = st.text(0);
    const int links = int(st.int64(1));

    auto moveTo = [&](const QString& key) {
        db::Table& b = *dm().BESITZER_TT;
        ASSERT_TRUE(b.locate(QStringList{"IDBesitzer"}, QVariantList{key}));
    };
    globals().OwnerFormOpen = "N";
    moveTo(owner);
    EXPECT_FALSE(parcels->isActive()) << "the card is closed: nothing follows";

    globals().OwnerFormOpen = "J";
    // The cursor is moved away first, so locating the owner is a real move that fires the
    // re-query.
    dm().BESITZER_TT->first();
    moveTo(owner);
    ASSERT_TRUE(parcels->isActive());
    EXPECT_EQ(parcels->sql(), "SELECT *\nFROM Besitzer,Flur,FlurBesitzer,Jagd\nWHERE Besitzer.IDBesitzer = :Wert\n"
                              "AND FlurBesitzer.IDBesitzer=Besitzer.IDBesitzer\nAND FLUR.IDFlur=FlurBesitzer.IDFlur\n"
                              "AND FLUR.IDJagd=Jagd.IDJagd\nORDER BY Jagd.Name, Flur.FlurNr, FLUR.Flurstueck;");
    EXPECT_EQ(parcels->param("Wert").toString(), owner);
    int n = 0;
    for (parcels->first(); !parcels->eof(); parcels->next(), ++n)
        EXPECT_EQ(parcels->fieldByName("IDBesitzer").asString(), owner);
    EXPECT_EQ(n, links);

    // A field change of the current owner reads the list again too.
    parcels->close();
    dm().BESITZER_TT->edit();
    dm().BESITZER_TT->fieldByName("Telefon").setAsString("0123");
    EXPECT_TRUE(parcels->isActive());
    dm().BESITZER_TT->cancel();
}

// While ShutdownRequested is "J", a bar item closes the main window instead of running. The about
// box is never shown or created.
TEST_F(Commands, BarItemsRunTheShutdownCheckFirst)
{
    form->show();
    QApplication::processEvents();
    globals().ShutdownRequested = "J";
    bool aboutShown = false;
    // The timer closes any about box that does get shown modal, so a failing run cannot block the
    // test.
    QTimer::singleShot(0, [&] {
        if (qobject_cast<AboutBox*>(QApplication::activeModalWidget())) {
            aboutShown = true;
            QApplication::activeModalWidget()->close();
        }
    });
    action("dxBarButton36Click")->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(aboutShown);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(findWindow<AboutBox>(), nullptr);

    globals().ShutdownRequested = "N";
    form->show();
    // With the flag back at "N", "Programm beenden" still closes the main window.
    action("dxBarButton37Click")->trigger();
    EXPECT_FALSE(form->isVisible()) << "\"Programm beenden\" closes the main window";
}

} // namespace

