/*
 * Registers two openers on the main window by name, each getting its window through window<>()
 * with a factory that builds it against the main window.
 */
#include "records/openers.h"

#include "records/buchung.h"
#include "records/frage.h"
#include "records/haupt.h"
#include "records/windowregistry.h"
#include "ui/windows.h"

namespace records {

void registerBookingOpeners(THauptForm& haupt)
{
    THauptForm* h = &haupt;
    haupt.setOpener(QStringLiteral("FrageForm"), [h](const QString&) {
        window<TFrageForm>([h] { return new TFrageForm(h->dm(), h); }).exec();
    });
    haupt.setOpener(QStringLiteral("BuchungForm"), [h](const QString& arg) {
        auto& w = window<TBuchungForm>([h] {
            // The booking window gets callbacks that ask for and run the main window's openers by
            // name.
            return new TBuchungForm(
                h->dm(), h->ops(), [h](const QString& name) { return h->hasOpener(name); },
                [h](const QString& name) { h->runOpener(name); }, h);
        });
        // "modal" shows the window with exec() and blocks until it closes; any other argument
        // shows it modeless and brought up.
        if (arg == QLatin1String("modal")) {
            // Modality can only change while the window is hidden.
            w.hide();
            w.exec();
            return;
        }
        w.setModal(false);
        ui::bringUp(&w);
    });
}

} // namespace records
