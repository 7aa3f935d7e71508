// The viewer's picture open dialog, on the screen the test runs with: titled in German and
// wide enough for a deep folder's path and the detail view's columns beside the preview.
#include "records/globals.h"
#include "records/windowregistry.h"
#include "viewer/imageform.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLibraryInfo>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <gtest/gtest.h>

TEST(ViewerOpenDialog, OpensWithItsPathAndColumnsWhole)
{
    // Starts from an empty window registry and reset globals, so state left by an earlier test in
    // the same process does not reach this form.
    records::WindowRegistry::clear();
    records::resetGlobals();
    // The program's German Qt texts: the column heads are as wide as the clerk reads them.
    QTranslator german;
    // The load is asserted: without the German qtbase catalogue, the column heads measured below
    // would not be the German ones whose widths are under test.
    ASSERT_TRUE(german.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&german);
    QTemporaryDir tmp;
    // Several nested folders with long names make the look-in combo's path long enough to be cut
    // if the dialog is too narrow.
    const QString deep = tmp.filePath(QStringLiteral("Bilder/Flurkarten der Jagdgenossenschaft Oberdorf/Scans 2024"));
    ASSERT_TRUE(QDir().mkpath(deep));
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.save(deep + QStringLiteral("/karte.png"));
    // Kept so the working directory is restored right after the dialog closes, before any
    // assertion below can end the test early.
    const QString was = QDir::currentPath();
    QDir::setCurrent(deep); // the dialog without a folder of its own starts here

    viewer::TImageForm f(nullptr, {});
    f.show();
    struct Seen {
        bool shown = false;
        QString title, firstFilter, path;
        int pathShortfall = 0, columnsNeed = 0, columnsRoom = 0;
        QStringList cutHeads;
        QRect geometry;
    } seen;
    QTimer poll;
    // The polls go on while the open action waits for its modal dialog. The first poll that finds
    // the dialog visible records it and rejects it, and that lets trigger() return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        poll.stop();
        seen.shown = true;
        seen.title = d->windowTitle();
        seen.firstFilter = d->nameFilters().value(0);
        seen.geometry = d->frameGeometry();
        // These are the child names of Qt's own widget-based file dialog. If any of them is
        // absent, the path stays empty and the column figures stay zero.
        auto* look = d->findChild<QComboBox*>(QStringLiteral("lookInCombo"));
        auto* tree = d->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* stack = d->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
        if (look && tree && stack) {
            seen.path = look->currentText();
            seen.pathShortfall = viewer::pathShortfall(look);
            const QHeaderView* h = tree->header();
            const QFontMetrics fm(h->font());
            for (int s = 0; s < h->count(); ++s) {
                if (h->isSectionHidden(s))
                    continue;
                seen.columnsNeed += h->sectionSize(s);
                const QString text = h->model()->headerData(s, Qt::Horizontal).toString();
                // A section narrower than its text plus 8 px counts as cut: a 60 px section whose
                // text is 55 px wide needs 63 px and is listed.
                if (h->sectionSize(s) < fm.horizontalAdvance(text) + 8)
                    seen.cutHeads << text;
            }
            // The detail view shares the list view's place: its columns, frame and scroll bar.
            seen.columnsNeed += 2 * tree->frameWidth() + tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
            seen.columnsRoom = stack->width();
        }
        d->reject();
    });
    poll.start(20);
    f.action(QStringLiteral("&Datei/&Öffnen"))->trigger();
    poll.stop();
    QDir::setCurrent(was);
    QCoreApplication::removeTranslator(&german);
    f.state().ImageModified = false;
    f.close();

    // Asserted first, because if the poll never saw the dialog, every other figure still holds its
    // default.
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("Öffnen"));
    EXPECT_TRUE(seen.firstFilter.startsWith(QStringLiteral("Alle Bilddateien (*."))) << seen.firstFilter.toStdString();
    EXPECT_EQ(QDir(seen.path), QDir(deep)) << seen.path.toStdString();
    EXPECT_LE(seen.pathShortfall, 0) << "the folder path is cut by " << seen.pathShortfall << " px";
    EXPECT_LE(seen.columnsNeed, seen.columnsRoom) << "the columns need " << seen.columnsNeed << " px";
    EXPECT_TRUE(seen.cutHeads.isEmpty()) << seen.cutHeads.join(", ").toStdString();
    // The frame geometry includes the title bar, so the whole window, not only its inner area,
    // must lie in the screen's available area.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(seen.geometry))
        << seen.geometry.x() << "," << seen.geometry.y() << " " << seen.geometry.width() << "x" << seen.geometry.height();
}
