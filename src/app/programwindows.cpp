/*
 * Connects every program window to the main window. The folders' own register functions go first;
 * then come the password form, the print dialog and the hint form, and three named openers for the
 * payment, settings and assembly forms. Each opener builds its form through records::window on
 * first use and runs it modally. The lambdas hold a pointer to the main window, so it must outlive
 * them.
 */
#include "app/programwindows.h"

#include "assembly/versammlung.h"
#include "exchange/einstellung.h"
#include "exchange/openers.h"
#include "payout/dtaform.h"
#include "payout/hinweis.h"
#include "payout/ibanconvert.h"
#include "records/genosse.h"
#include "records/haupt.h"
#include "records/listwindows.h"
#include "records/parcelwindows.h"
#include "records/openers.h"
#include "records/passwort.h"
#include "records/windowregistry.h"
#include "viewer/openers.h"

namespace app {

void registerProgramWindows(records::THauptForm& haupt)
{
    // A plain pointer, so the lambdas below capture it by value and stay valid after this function
    // returns.
    records::THauptForm* h = &haupt;
    // Windows of the later folders register how they open.
    viewer::registerOpeners(haupt);
    records::registerListWindows(haupt);
    records::registerOwnerOpeners(haupt);
    records::registerParcelWindows(haupt);
    records::registerBookingOpeners(haupt);
    payout::registerIbanOpener(haupt);
    exchange::registerOpeners(haupt);
    records::window<records::TPasswortForm>(
        [h] { return new records::TPasswortForm(&h->dm()); });
    exchange::createPrintDialog();
    records::window<payout::THinweisForm>();
    // The opener's string argument is ignored; the payment form is created once through the
    // registry and then shown modally at each call.
    h->setOpener(QStringLiteral("DTAForm"), [h](const QString&) {
        auto& form = records::window<payout::TDTAForm>([h] {
            auto* f = new payout::TDTAForm(h->dm());
            // The payment form opens the hint window through the same registry, as a modal dialog.
            f->setHintWindow([] { records::window<payout::THinweisForm>().exec(); });
            return f;
        });
        form.exec();
    });
    h->setOpener(QStringLiteral("EinstellungForm"), [h](const QString&) {
        auto& form = records::window<exchange::TEinstellungForm>([h] {
            // The settings form gets two callbacks, so it can test for and run other named openers
            // without knowing the main window.
            return new exchange::TEinstellungForm(
                h->dm(), [h](const QString& name) { return h->hasOpener(name); },
                [h](const QString& name) { h->runOpener(name); });
        });
        form.exec();
    });
    h->setOpener(QStringLiteral("VersammlungForm"), [h](const QString&) {
        records::window<assembly::TVersammlungForm>([h] { return new assembly::TVersammlungForm(h->dm()); })
            .exec();
    });
}

} // namespace app
