// Every window the program opens, on demo data, on the screen the test runs with: above the
// window that opened it, on the screen, staying on top where it must, its questions its own
// children, and every caption, button, tab and column head whole.
#include "app/programwindows.h"
#include "data/tables.h"
#include "db/connection.h"
#include "payout/lease.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/windowregistry.h"
#include "ui/dialogs.h"
#include "ui/groupbybox.h"
#include "ui/inifile.h"
#include "ui/windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

const bool leaseInstalled = (payout::installLeaseComputation(), true);

// The windows that stay on top of the program's other windows.
const QSet<QString> kStaysOnTop = {
    QStringLiteral("JagdForm"),  QStringLiteral("FlurForm"),     QStringLiteral("GenosseForm"),
    QStringLiteral("GenosseSuchForm"), QStringLiteral("StammForm"), QStringLiteral("FrageForm"),
    QStringLiteral("BuchungForm"), QStringLiteral("HinweisForm"), QStringLiteral("PasswortForm"),
    QStringLiteral("DTAForm"), QStringLiteral("VersammlungForm"),
};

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
        if (kStaysOnTop.contains(n) != bool(w->windowFlags() & Qt::WindowStaysOnTopHint))
            bad(kStaysOnTop.contains(n) ? QStringLiteral("does not stay on top") : QStringLiteral("stays on top"));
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
    // A question of the main window while the booking window stays on top comes above it.
    activate(form.get());
    {
        QDialog box(form.get());
        ui::keepAboveOthers(&box);
        EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
    }
    booking->close();
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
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
        QTest::qWait(50);
        EXPECT_TRUE(a.contains(w->frameGeometry()));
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

} // namespace
