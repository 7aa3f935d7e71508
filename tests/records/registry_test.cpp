// Windows created on first use and kept; the process-wide variables.
#include "fixture.h"

#include "records/globals.h"
#include "records/windowregistry.h"

#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

namespace records {

// Checks the window registry. window<T>() creates one instance per class on its first call and
// returns that same instance later, also after close has hidden it, and it builds a new one once
// the instance is deleted. recreateWindow<T> frees the old instance and builds a fresh one on
// every call. WindowRegistry::clear() deletes all registered windows and runs at the start and end
// of each test, so instance counts never carry over. The last test checks that resetGlobals
// empties every process-wide string and that globals() returns one shared object.
class TProbeForm : public QWidget {
    Q_OBJECT
public:
    // Counts constructions, so the tests can tell reuse from a new instance.
    TProbeForm() { ++created; }
    static inline int created = 0;
};

class TOtherForm : public QWidget {
    Q_OBJECT
};

} // namespace records

using namespace records;

namespace {

TEST(WindowRegistry, AWindowOpenedTwiceIsOneInstance)
{
    WindowRegistry::clear();
    TProbeForm::created = 0;
    // The registry name is the class name without its leading T.
    EXPECT_EQ(windowName<TProbeForm>(), "ProbeForm");
    EXPECT_EQ(findWindow<TProbeForm>(), nullptr);
    TProbeForm& a = window<TProbeForm>();   // e.g. the double click on the grid
    a.show();
    TProbeForm& b = window<TProbeForm>();   // e.g. the menu item "Bearbeiten"
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(TProbeForm::created, 1);
    EXPECT_EQ(findWindow<TProbeForm>(), &a);
    // Closing only hides: the next command shows the same window.
    a.close();
    EXPECT_EQ(&window<TProbeForm>(), &a);
    EXPECT_EQ(TProbeForm::created, 1);
    // Another class is another window.
    EXPECT_NE(static_cast<QWidget*>(&window<TOtherForm>()), static_cast<QWidget*>(&a));
    EXPECT_EQ(WindowRegistry::count(), 2);
    WindowRegistry::clear();
    EXPECT_EQ(WindowRegistry::count(), 0);
}

TEST(WindowRegistry, RecreatedWindowIsFreshEachTime)
{
    WindowRegistry::clear();
    TProbeForm::created = 0;
    // QPointer becomes null when its widget is deleted, which shows that the second call freed the
    // first instance.
    QPointer<TProbeForm> first = &recreateWindow<TProbeForm>([] { return new TProbeForm; });
    QPointer<TProbeForm> second = &recreateWindow<TProbeForm>([] { return new TProbeForm; });
    EXPECT_TRUE(first.isNull()) << "the old viewer must be freed";
    EXPECT_FALSE(second.isNull());
    EXPECT_EQ(TProbeForm::created, 2);
    WindowRegistry::clear();
    EXPECT_TRUE(second.isNull());
}

TEST(WindowRegistry, AWindowDeletedElsewhereIsCreatedAgain)
{
    WindowRegistry::clear();
    TProbeForm* w = &window<TProbeForm>();
    // Deleting outside the registry must not leave a stale entry behind.
    delete w;
    EXPECT_EQ(findWindow<TProbeForm>(), nullptr);
    EXPECT_NE(&window<TProbeForm>(), nullptr);
    WindowRegistry::clear();
}

TEST(Globals, StartEmptyAndAreShared)
{
    resetGlobals();
    const Globals& g = globals();
    for (const QString* v : {&g.ShutdownRequested, &g.ProgramFolder, &g.RecalcNeeded, &g.OwnerFormOpen,
                             &g.OwnerParcelListStale, &g.SelectedOwnerId, &g.TakeOverFlag, &g.DocCopyFlag,
                             &g.CallerContext, &g.MasterDataStartPage, &g.AssemblySelectionCancelled,
                             &g.TransferFromOwnerId, &g.TransferToOwnerId, &g.DocFile, &g.ViewMode, &g.LastIban,
                             &g.ExecutionDate})
        EXPECT_TRUE(v->isEmpty());
    // A write through globals() shows through the earlier const reference, so both refer to one
    // object.
    globals().SelectedOwnerId = QStringLiteral("10004");
    EXPECT_EQ(g.SelectedOwnerId, "10004");
    resetGlobals();
}

} // namespace

#include "registry_test.moc"
