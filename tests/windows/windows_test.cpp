// Every window the program opens, on demo data, on the screen the test runs with: above the
// window that opened it, on the screen, staying on top where it must, its questions its own
// children, and every caption, button, tab and column head whole.
#include "app/programwindows.h"
#include "assembly/assembly.h"
#include "assembly/jagdauswahl.h"
#include "assembly/prints.h"
#include "assembly/versameinzel.h"
#include "data/tables.h"
#include "db/connection.h"
#include "payout/lease.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/windowregistry.h"
#include "ui/dialogs.h"
#include "ui/groupbybox.h"
#include "ui/inifile.h"
#include "ui/placement.h"
#include "ui/windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace {

const bool leaseInstalled = (payout::installLeaseComputation(), true);

// The windows with the close box or the system menu alone: no minimise, no maximise.
const QSet<QString> kCloseBoxOnly = {
    QStringLiteral("GenosseForm"), QStringLiteral("GenosseSuchForm"), QStringLiteral("DTAForm"),
    QStringLiteral("JagdAuswahlForm"), QStringLiteral("AnwesendForm"), QStringLiteral("PasswortForm"),
    QStringLiteral("AbgleichDruckForm"), QStringLiteral("EinstellungForm"),
};

// Under an X server: the window manager's state of W (xprop's line, "" where not found).
QString netWmState(const QWidget* w)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w->winId()), QStringLiteral("_NET_WM_STATE")});
    xprop.waitForFinished(10000);
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

// Under an X server: the Motif hints' functions of W (bit 2 minimise, bit 4 maximise), -1 unknown.
int motifFunctions(const QWidget* w)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return -1;
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w->winId()), QStringLiteral("_MOTIF_WM_HINTS")});
    xprop.waitForFinished(10000);
    // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x26, 0x1e, 0x0, 0x0"
    const QStringList parts = QString::fromLocal8Bit(xprop.readAllStandardOutput()).section(QLatin1Char('='), 1).split(QLatin1Char(','));
    bool ok = false;
    const int flags = parts.value(0).trimmed().toInt(&ok, 16);
    return ok && (flags & 1) ? parts.value(1).trimmed().toInt(nullptr, 16) : -1;
}

QString nameOf(const QWidget* w)
{
    QString n = QString::fromLatin1(w->metaObject()->className());
    n = n.mid(n.lastIndexOf(QLatin1Char(':')) + 1);
    if (n.size() > 1 && n.front() == QLatin1Char('T') && n.at(1).isUpper())
        n.remove(0, 1);
    return n;
}

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Texts of W's labels, buttons, tabs, group boxes and column heads that do not fit their place.
QStringList cutTexts(QWidget* w)
{
    QStringList out;
    const auto where = [](const QWidget* c) { return c->objectName().isEmpty() ? nameOf(c) : c->objectName(); };
    for (QLabel* l : w->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(w) || l->wordWrap() || l->text().isEmpty() || Qt::mightBeRichText(l->text()))
            continue;
        const QFontMetrics fm(l->font());
        for (const QString& line : l->text().split(QLatin1Char('\n'))) {
            const int need = fm.horizontalAdvance(QString(line).remove(QLatin1Char('&')));
            if (need > l->contentsRect().width() - 2 * l->margin())
                out << QStringLiteral("label %1 „%2“: %3 of %4 px").arg(where(l), line).arg(need).arg(l->contentsRect().width());
        }
    }
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(w) || b->text().isEmpty() || qobject_cast<QTabBar*>(b->parentWidget()))
            continue;
        if (b->width() < b->sizeHint().width())
            out << QStringLiteral("button %1 „%2“: %3 of %4 px").arg(where(b), b->text()).arg(b->sizeHint().width()).arg(b->width());
    }
    for (QGroupBox* g : w->findChildren<QGroupBox*>()) {
        if (!g->isVisibleTo(w) || g->title().isEmpty())
            continue;
        if (g->width() < QFontMetrics(g->font()).horizontalAdvance(g->title()) + 16)
            out << QStringLiteral("group %1 „%2“").arg(where(g), g->title());
    }
    for (QTabBar* t : w->findChildren<QTabBar*>()) {
        if (!t->isVisibleTo(w) || t->count() == 0)
            continue;
        // Tabs that do not fit stand behind scroll arrows, past the bar's right edge.
        const int need = t->tabRect(t->count() - 1).right() + 1;
        const int has = t->width();
        if (need > has)
            out << QStringLiteral("tabs %1 („%2“ …): %3 of %4 px").arg(where(t), t->tabText(t->count() - 1)).arg(need).arg(has);
    }
    for (QWidget* c : w->findChildren<QWidget*>()) {
        // The box has no meta-object of its own: findChildren would take every widget.
        auto* g = dynamic_cast<ui::GroupByBox*>(c);
        if (!g || !g->isVisibleTo(w) || !g->chips.isEmpty() || g->text.isEmpty())
            continue;
        const QRect room = g->textRect();
        const QRect need = room.width() > 0 ? QFontMetrics(g->font()).boundingRect(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, g->text)
                                            : QRect();
        if (room.width() <= 0 || need.width() > room.width() || need.height() > room.height())
            out << QStringLiteral("group-by box of %1 „%2“: %3×%4 of %5×%6 px")
                       .arg(where(g->parentWidget()), g->text)
                       .arg(need.width()).arg(need.height()).arg(room.width()).arg(room.height());
    }
    for (QHeaderView* h : w->findChildren<QHeaderView*>()) {
        if (!h->isVisibleTo(w) || h->orientation() != Qt::Horizontal || !h->model())
            continue;
        const QFontMetrics fm(h->font());
        for (int s = 0; s < h->count(); ++s) {
            if (h->isSectionHidden(s))
                continue;
            const QString text = h->model()->headerData(s, Qt::Horizontal).toString();
            const int need = fm.horizontalAdvance(text) + 8;
            if (!text.isEmpty() && h->sectionSize(s) < need)
                out << QStringLiteral("column head %1 „%2“: %3 of %4 px").arg(where(h->parentWidget()), text).arg(need).arg(h->sectionSize(s));
        }
    }
    return out;
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        records::WindowRegistry::clear();
        records::resetGlobals();
        data::createDataFolder(dir.path());
        {
            db::Connection c;
            c.open(dir.path());
            data::fillDemo(c, 200, 7);
        }
        form = std::make_unique<records::THauptForm>(dir.path());
        app::registerProgramWindows(*form);
        form->show();
        activate(form.get());
    }
    void TearDown() override
    {
        records::WindowRegistry::clear();
        form.reset();
        records::resetGlobals();
    }

    static void activate(QWidget* w)
    {
        w->activateWindow();
        QApplication::setActiveWindow(w);
        EXPECT_TRUE(QTest::qWaitForWindowActive(w)) << nameOf(w).toStdString();
    }

    // Checks W, opened from OPENER; what is wrong goes into problems under W's name.
    void check(QWidget* w, QWidget* opener)
    {
        const QString n = nameOf(w);
        const auto bad = [&](const QString& what) { problems << n + QStringLiteral(": ") + what; };
        QWindow* handle = w->windowHandle();
        if (!handle || handle->transientParent() != opener->window()->windowHandle())
            bad(QStringLiteral("not a child window of %1").arg(nameOf(opener->window())));
        // The window manager keeps only dialogs and tool windows above their parent.
        if (w->windowType() != Qt::Dialog && w->windowType() != Qt::Tool)
            bad(QStringLiteral("a plain window, not kept above its parent"));
        // Above the program's windows only: the desktop's other programs come above it.
        if (w->windowFlags() & Qt::WindowStaysOnTopHint)
            bad(QStringLiteral("asks to stay above every window of the desktop"));
        if (netWmState(w).contains(QLatin1String("_NET_WM_STATE_ABOVE")))
            bad(QStringLiteral("stays above every window of the desktop"));
        checkBorderIcons(w);
        if (!available().contains(w->frameGeometry()))
            bad(QStringLiteral("reaches past the screen"));
        dialogs.question(QStringLiteral("Prüfung"));
        if (dialogs.shown.back().parent != w)
            bad(QStringLiteral("its question is not its child"));
        for (const QString& cut : cutTexts(w))
            bad(cut);
        // The pages behind the first tab of each page control as well.
        for (QTabWidget* tabs : w->findChildren<QTabWidget*>()) {
            if (!tabs->isVisibleTo(w))
                continue;
            const int was = tabs->currentIndex();
            for (int t = 0; t < tabs->count(); ++t) {
                if (t == was || !tabs->isTabEnabled(t))
                    continue;
                tabs->setCurrentIndex(t);
                QApplication::processEvents();
                for (const QString& cut : cutTexts(tabs->widget(t)))
                    bad(QStringLiteral("page „%1“: ").arg(tabs->tabText(t)) + cut);
            }
            tabs->setCurrentIndex(was);
        }
        checked << n;
    }

    // W has the buttons in its title bar that it is given.
    void checkBorderIcons(QWidget* w)
    {
        const QString n = nameOf(w);
        if (!kCloseBoxOnly.contains(n))
            return;
        if (w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
            problems << n + QStringLiteral(": minimise or maximise button");
        if (!(w->windowFlags() & Qt::WindowCloseButtonHint))
            problems << n + QStringLiteral(": no close box");
        const int f = motifFunctions(w);
        if (f >= 0 && (f & (1 | 8 | 16)))
            problems << n + QStringLiteral(": the window manager is offered minimise or maximise");
        checkedIcons << n;
    }

    // Runs the opener NAME from the main window and checks every window it shows.
    void openAndCheck(const QString& name)
    {
        QSet<QWidget*> before;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                before << w;
        QSet<QWidget*> seen;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* m = QApplication::activeModalWidget();
            if (!m || seen.contains(m) || !m->isActiveWindow())
                return;
            seen << m;
            check(m, form.get());
            if (auto* d = qobject_cast<QDialog*>(m))
                d->reject();
            else
                m->close();
        });
        watch.start(20);
        form->runOpener(name);
        watch.stop();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || before.contains(w) || seen.contains(w) || w->windowType() == Qt::Popup
                || w->windowType() == Qt::ToolTip)
                continue;
            activate(w);
            check(w, form.get());
            w->close();
        }
        activate(form.get());
    }

    QTemporaryDir dir;
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<records::THauptForm> form;
    QStringList problems;
    QStringList checked;
    QStringList checkedIcons;
};

TEST_F(Windows, EveryOpenerOfTheMainWindow)
{
    // The main window itself, each of its pages: on the screen, its texts whole.
    for (auto p : {records::THauptForm::PageJagd, records::THauptForm::PageEigentuemer, records::THauptForm::PageFlur,
                   records::THauptForm::PageBuchung}) {
        form->showPage(p);
        QApplication::processEvents();
        for (const QString& cut : cutTexts(form.get()))
            problems << QStringLiteral("HauptForm page %1: ").arg(int(p)) + cut;
    }
    form->showPage(records::THauptForm::PageJagd);
    // Openers that need an argument or a document and show no window of their own.
    const QSet<QString> skip = {QStringLiteral("Export"), QStringLiteral("ImageForm"), QStringLiteral("Eigentuemerwechsel"),
                                QStringLiteral("IbanUmstellung")};
    for (const QString& name : form->openerNames())
        if (!skip.contains(name))
            openAndCheck(name);
    EXPECT_GE(checked.size(), 15) << checked.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Windows, WindowsOpenedFromWindows)
{
    // The owner picker from the parcel card: a child of the card, above it.
    form->runOpener(QStringLiteral("FlurForm"));
    QWidget* card = records::WindowRegistry::find(QStringLiteral("FlurForm"));
    ASSERT_NE(card, nullptr);
    activate(card);
    QWidget* picker = nullptr;
    QTimer::singleShot(50, [&] {
        picker = QApplication::activeModalWidget();
        if (picker) {
            check(picker, card);
            picker->close();
        }
    });
    form->runOpener(QStringLiteral("GenosseSuchForm"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(nameOf(picker), "GenosseSuchForm");
    card->close();

    // The master-data dialog from the booking window.
    activate(form.get());
    form->runOpener(QStringLiteral("BuchungForm"));
    QWidget* booking = records::WindowRegistry::find(QStringLiteral("BuchungForm"));
    ASSERT_NE(booking, nullptr);
    activate(booking);
    QWidget* master = nullptr;
    QTimer::singleShot(50, [&] {
        master = QApplication::activeModalWidget();
        if (master) {
            check(master, booking);
            master->close();
        }
    });
    form->runOpener(QStringLiteral("StammForm"));
    ASSERT_NE(master, nullptr);
    booking->close();
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Windows, OwnerPickerOpensCentredOnItsWindowEachTime)
{
    // Opened, closed and opened again: each time centred on the main window, by its inner
    // area. Before a window manager has framed a dialog once, its frame is only guessed.
    QList<QRect> places;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* m = QApplication::activeModalWidget();
        if (!m || nameOf(m) != QLatin1String("GenosseSuchForm") || !m->isActiveWindow() || !m->windowHandle()->isExposed())
            return;
        places << m->geometry();
        static_cast<QDialog*>(m)->reject();
    });
    watch.start(20);
    for (int i = 0; i < 3; ++i) {
        activate(form.get());
        form->runOpener(QStringLiteral("GenosseSuchForm"));
    }
    watch.stop();
    ASSERT_EQ(places.size(), 3);
    const auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    const QPoint centre = form->geometry().center();
    for (const QRect& r : places) {
        const QPoint off = r.center() - centre;
        EXPECT_TRUE(std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1)
            << text(r) << " is off the centre by " << off.x() << "," << off.y();
        EXPECT_EQ(text(r), text(places.front()));
    }
}

TEST_F(Windows, StoredPlacesAreMovedOntoTheScreen)
{
    // A card stored reaching past the bottom and the right edge comes back whole on the screen.
    const QRect a = available();
    QSettings ini(records::iniFilePath(), QSettings::IniFormat);
    for (const char* key : {"FlurForm", "DOCForm"}) {
        ini.beginGroup(QLatin1String(key));
        ini.setValue("Left", a.right() - 300);
        ini.setValue("Top", a.bottom() - 200);
        ini.setValue("Width", 900);
        ini.setValue("Height", a.height() + 15);
        ini.setValue("State", "Normal");
        ini.endGroup();
    }
    ini.sync();
    for (const char* name : {"FlurForm", "DOCForm"}) {
        SCOPED_TRACE(name);
        form->runOpener(QLatin1String(name));
        QWidget* w = records::WindowRegistry::find(QLatin1String(name));
        ASSERT_NE(w, nullptr);
        // Under a window manager the frame is known once the window is mapped.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_TRUE(QTest::qWaitFor([&] { return a.contains(w->frameGeometry()); }))
            << "frame " << w->frameGeometry().x() << "," << w->frameGeometry().y() << " " << w->frameGeometry().width() << "x"
            << w->frameGeometry().height();
        w->close();
    }
}

TEST_F(Windows, ReconciliationResultColumnsLieWithinTheWindow)
{
    // At its own size every column of its grids is in view, the last ones of the result
    // grid (KatasterNr, Hinweis, IDFLUR) included.
    QStringList outside;
    bool seen = false;
    QTimer::singleShot(50, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        seen = nameOf(w) == QLatin1String("AbgleichForm");
        auto* pages = w->findChild<QTabWidget*>(QStringLiteral("cxPageControl1"));
        for (int p = 0; pages && p < pages->count(); ++p) {
            pages->setCurrentIndex(p);
            QApplication::processEvents();
            QStringList names{QStringLiteral("cxGrid%1").arg(p + 1)};
            names << (p == 0 ? QStringList{QStringLiteral("cxGridOwners"), QStringLiteral("cxGridLines")}
                             : QStringList{QStringLiteral("cxGridNewLines")});
            for (const QString& name : names) {
            auto* grid = pages->widget(p)->findChild<QWidget*>(name);
            auto* head = grid ? grid->findChild<QHeaderView*>() : nullptr;
            if (!head) {
                outside << name + QStringLiteral(" missing");
                continue;
            }
            for (int s = 0; s < head->count(); ++s)
                if (!head->isSectionHidden(s) && head->sectionViewportPosition(s) + head->sectionSize(s) > head->viewport()->width())
                    outside << QStringLiteral("%1: %2 ends at %3 of %4 px")
                                   .arg(grid->objectName(), head->model()->headerData(s, Qt::Horizontal).toString())
                                   .arg(head->sectionViewportPosition(s) + head->sectionSize(s))
                                   .arg(head->viewport()->width());
            }
        }
        w->close();
    });
    form->runOpener(QStringLiteral("AbgleichForm"));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Windows, DocumentsListOpensBelowTheMenuBar)
{
    form->runOpener(QStringLiteral("DOCForm"));
    QWidget* list = records::WindowRegistry::find(QStringLiteral("DOCForm"));
    ASSERT_NE(list, nullptr);
    QMenuBar* bar = form->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    const int below = bar->mapToGlobal(QPoint(0, bar->height())).y();
    EXPECT_GE(list->frameGeometry().top(), below);
}

TEST_F(Windows, CloseBoxAloneWhereNoOtherButtonIsGiven)
{
    // The owner card, the picker and the payout wizard are opened from the main window.
    for (const char* name : {"GenosseForm", "GenosseSuchForm", "DTAForm"})
        openAndCheck(QLatin1String(name));
    // The assembly's selection window and its attendance dialog.
    assembly::Assembly a(form->dm());
    assembly::Prints prints(a);
    assembly::TJagdAuswahlForm selection(a, form.get());
    assembly::TAnwesendForm attendance(a, prints, form.get());
    for (QWidget* w : {static_cast<QWidget*>(&selection), static_cast<QWidget*>(&attendance)}) {
        w->show();
        checkBorderIcons(w);
        w->hide();
    }
    checkedIcons.sort();
    EXPECT_EQ(checkedIcons, (QStringList{"AnwesendForm", "DTAForm", "GenosseForm", "GenosseSuchForm", "JagdAuswahlForm"}));
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Windows, BoxesAreAsWideAsTheirTitles)
{
    // The window manager sets a title in a bold face (8 pt) beside the window's icon and its
    // buttons; a narrower box has its title cut in the middle ("Daten… emark").
    QFont titleFont(QStringLiteral("Sans"), 8);
    titleFont.setBold(true);
    const QFontMetrics fm(titleFont);
    const int beside = 90;
    ui::QtDialogs real;
    ui::Dialogs* scripted = ui::setDialogs(&real);
    QStringList cut;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isActiveWindow() || static_cast<QWidget*>(box) == form.get())
            return;
        QApplication::processEvents();
        const int need = fm.horizontalAdvance(box->windowTitle()) + beside;
        if (box->width() < need)
            cut << QStringLiteral("%1 „%2“: %3 of %4 px").arg(nameOf(box), box->windowTitle()).arg(box->width()).arg(need);
        if (box->parentWidget() != form.get())
            cut << QStringLiteral("%1 „%2“: not a child of the main window").arg(nameOf(box), box->windowTitle());
        box->reject();
    });
    watch.start(20);
    QString value;
    // Each box is asked by the main window.
    const auto asked = [&](auto ask) {
        activate(form.get());
        ask();
    };
    asked([&] { real.password(QStringLiteral("Datenübernahme Hegemark"), QStringLiteral("Passwort"), &value); });
    asked([&] { real.input(QStringLiteral("Hegemark - Neuanlage Flurstück"), QStringLiteral("ID"), &value); });
    asked([&] { real.message(QStringLiteral("Falsches Passwort !")); });
    asked([&] { real.info(QStringLiteral("OK")); });
    asked([&] { real.warning(QStringLiteral("Nein")); });
    asked([&] { real.error(QStringLiteral("Nein")); });
    asked([&] { real.question(QStringLiteral("Ja?")); });
    asked([&] { real.yesNoCancel(QStringLiteral("Ja?")); });
    watch.stop();
    ui::setDialogs(scripted);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Windows, KeptDialogOpensAgainWhereItWasClosed)
{
    // The clerk moves a kept dialog and closes it: it opens again at that place in this run,
    // and from the stored placement in the next.
    const QString key = QStringLiteral("PlacementProbe");
    const QRect a = available();
    QRect was;
    {
        QDialog d(form.get());
        d.resize(420, 300);
        ui::keepPlacement(&d, records::iniFilePath(), key);
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        // Moved by the window manager, not by the program (its inner area; pos() is the frame's).
        d.windowHandle()->setPosition(a.topLeft() + QPoint(137, 93));
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.geometry().topLeft() == a.topLeft() + QPoint(137, 93); }));
        was = d.geometry();
        d.hide();
        QSettings ini(records::iniFilePath(), QSettings::IniFormat);
        EXPECT_EQ(QPoint(ini.value(key + QStringLiteral("/Left")).toInt(), ini.value(key + QStringLiteral("/Top")).toInt()), was.topLeft());
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        QTest::qWait(20);
        EXPECT_EQ(d.geometry(), was);
        d.hide();
    }
    QDialog next(form.get());
    next.resize(200, 100);
    ui::keepPlacement(&next, records::iniFilePath(), key);
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    QTest::qWait(20);
    EXPECT_EQ(next.geometry(), was);
}

} // namespace
