/*
 * Installs two openers on the main window: "DOCForm" gets or builds the documents list through
 * records::window and brings it forward, and "ImageForm" passes the data module to openImageForm.
 */
#include "viewer/openers.h"

#include "records/haupt.h"
#include "records/windowregistry.h"
#include "viewer/doclistform.h"
#include "records/globals.h"
#include "ui/windows.h"

#include <QSettings>

namespace viewer {

void registerOpeners(records::THauptForm& haupt)
{
    records::DataModule* dm = &haupt.dm();
    records::THauptForm* h = &haupt;
    haupt.setOpener(QStringLiteral("DOCForm"), [dm, h](const QString&) {
        auto& w = records::window<TDOCForm>([dm, h] {
            auto* f = new TDOCForm(*dm);
            // Without a stored place the list opens below the main window's menu bar.
            if (!QSettings(records::iniFilePath(), QSettings::IniFormat).contains(QStringLiteral("DOCForm/Width"))) {
                const QWidget* bar = h->menuWidget();
                // Without a menu bar the main window's own top edge is used; the list then opens
                // 40 pixels right of and below that point.
                const int top = bar ? bar->mapToGlobal(QPoint(0, bar->height())).y() : h->geometry().top();
                f->move(h->geometry().left() + 40, top + 40);
            }
            return f;
        });
        ui::bringUp(&w);
    });
    haupt.setOpener(QStringLiteral("ImageForm"), [dm](const QString&) { openImageForm(dm); });
}

} // namespace viewer
