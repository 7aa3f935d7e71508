/*
 * Registers named openers on the main window; each builds its dialog through records::window and
 * runs it modally with exec. The reconciliation dialog gets two callbacks that lead back into the
 * main window's opener table, so it can ask for and open further windows by name.
 */
#include "exchange/openers.h"

#include "exchange/abgleichdruckform.h"
#include "exchange/abgleichform.h"
#include "exchange/albform.h"
#include "records/haupt.h"
#include "records/windowregistry.h"

namespace exchange {

void registerOpeners(records::THauptForm& haupt)
{
    records::THauptForm* h = &haupt;
    // h is captured as a pointer to the main window; the opener's string argument is not used.
    haupt.setOpener(QStringLiteral("ALBForm"), [h](const QString&) {
        records::window<TALBForm>([h] { return new TALBForm(h->dm()); }).exec();
    });
    haupt.setOpener(QStringLiteral("AbgleichForm"), [h](const QString&) {
        records::window<TAbgleichForm>([h] {
            return new TAbgleichForm(
                h->dm(), [h](const QString& name) { return h->hasOpener(name); },
                [h](const QString& name, const QString& arg) { h->runOpener(name, arg); });
        }).exec();
    });
}

void createPrintDialog()
{
    // Only creates the print dialog; unlike the openers, it is not run here.
    records::window<TAbgleichDruckForm>([] { return new TAbgleichDruckForm(); });
}

} // namespace exchange
