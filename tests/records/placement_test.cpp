// Window placement in the INI file under each window's key.
#include "ui/placement.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Stores into an INI file that already holds another section, so the test shows that only this
// window's section is written. Restoring onto a widget of a different size must give back the
// exact geometry.
TEST(Placement, StoredUnderTheWindowsKeyAndRestored)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("Hegemark.INI");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Datensicherung]\nDatum=01.02.2024\n");
    }
    QWidget w;
    w.setGeometry(30, 40, 500, 300);
    ui::storePlacement(&w, ini, QStringLiteral("FlurForm"));

    QSettings s(ini, QSettings::IniFormat);
    EXPECT_EQ(s.value("FlurForm/Left").toInt(), 30);
    EXPECT_EQ(s.value("FlurForm/Width").toInt(), 500);
    EXPECT_EQ(s.value("Datensicherung/Datum").toString(), "01.02.2024") << "other sections must stay";

    QWidget again;
    again.resize(100, 100);
    ui::restorePlacement(&again, ini, QStringLiteral("FlurForm"));
    EXPECT_EQ(again.geometry(), QRect(30, 40, 500, 300));

    // Another key is another window: nothing stored, nothing changed.
    QWidget other;
    other.resize(222, 111);
    // Nothing is stored under this key, so the widget keeps its own size and does not become
    // maximised.
    ui::restorePlacement(&other, ini, QStringLiteral("JagdForm"));
    EXPECT_EQ(other.size(), QSize(222, 111));
    EXPECT_FALSE(other.windowState() & Qt::WindowMaximized);
}

// keepPlacement is attached before the geometry is set. Closing with accept only hides the dialog,
// so the placement must be written when it is hidden. The size check on a second dialog then shows
// that keepPlacement also restores straight away.
TEST(Placement, DialogStoresWhenClosedAndComesBackThere)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("Hegemark.INI");
    {
        QDialog d;
        ui::keepPlacement(&d, ini, QStringLiteral("BuchungForm"));
        d.setGeometry(60, 70, 420, 310);
        d.show();
        // Lets the show be processed before the dialog is accepted and hidden.
        QApplication::processEvents();
        d.accept(); // hidden, not destroyed
    }
    QDialog d2;
    ui::keepPlacement(&d2, ini, QStringLiteral("BuchungForm"));
    EXPECT_EQ(d2.size(), QSize(420, 310));
}

// Stored values of a maximised window placed far beyond any screen. The restore must keep the
// maximised state and still pull the position back.
TEST(Placement, MaximisedStateAndPositionsOffEveryScreen)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("Hegemark.INI");
    {
        // In its own scope, so the QSettings object syncs to the file when destroyed, before
        // restorePlacement reads it.
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("HauptForm/Left", 50000);
        s.setValue("HauptForm/Top", 50000);
        s.setValue("HauptForm/Width", 640);
        s.setValue("HauptForm/Height", 480);
        s.setValue("HauptForm/State", "Maximized");
    }
    QWidget w;
    ui::restorePlacement(&w, ini, QStringLiteral("HauptForm"));
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    // A maximised window's geometry is the screen's own, so the normal geometry is checked when it
    // is valid.
    EXPECT_LT(w.normalGeometry().isValid() ? w.normalGeometry().x() : w.geometry().x(), 50000);
}

} // namespace
