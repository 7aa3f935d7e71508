// Hegemark: the program body.
#include "assembly/versammlung.h"
#include "exchange/einstellung.h"
#include "exchange/openers.h"
#include "payout/dtaform.h"
#include "payout/hinweis.h"
#include "payout/ibanconvert.h"
#include "payout/lease.h"
#include "records/genosse.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/listwindows.h"
#include "records/parcelwindows.h"
#include "records/openers.h"
#include "records/passwort.h"
#include "records/windowregistry.h"
#include "ui/errorhandler.h"
#include "viewer/openers.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Hegemark"));
    // The main window's closing ends the program, even while kept windows are still shown.
    app.setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    payout::installLeaseComputation();
    QTranslator qtGerman;
    if (qtGerman.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtGerman);

    std::unique_ptr<records::THauptForm> hauptForm;
    try {
        hauptForm = std::make_unique<records::THauptForm>();
    } catch (...) {
        // The data could not be opened: show why and end; the password prompt is never skipped.
        ui::showException(std::current_exception());
        records::WindowRegistry::clear();
        return 1;
    }
    // Windows of the later folders register how they open.
    viewer::registerOpeners(*hauptForm);
    records::registerListWindows(*hauptForm);
    records::registerOwnerOpeners(*hauptForm);
    records::registerParcelWindows(*hauptForm);
    records::registerBookingOpeners(*hauptForm);
    payout::registerIbanOpener(*hauptForm);
    exchange::registerOpeners(*hauptForm);
    records::window<records::TPasswortForm>(
        [&] { return new records::TPasswortForm(&hauptForm->dm()); });
    exchange::createPrintDialog();
    records::window<payout::THinweisForm>();
    records::THauptForm* haupt = hauptForm.get();
    haupt->setOpener(QStringLiteral("DTAForm"), [haupt](const QString&) {
        auto& form = records::window<payout::TDTAForm>([haupt] {
            auto* f = new payout::TDTAForm(haupt->dm());
            f->setHintWindow([] { records::window<payout::THinweisForm>().exec(); });
            return f;
        });
        form.exec();
    });
    haupt->setOpener(QStringLiteral("EinstellungForm"), [haupt](const QString&) {
        auto& form = records::window<exchange::TEinstellungForm>([haupt] {
            return new exchange::TEinstellungForm(
                haupt->dm(), [haupt](const QString& name) { return haupt->hasOpener(name); },
                [haupt](const QString& name) { haupt->runOpener(name); });
        });
        form.exec();
    });
    haupt->setOpener(QStringLiteral("VersammlungForm"), [haupt](const QString&) {
        records::window<assembly::TVersammlungForm>([haupt] { return new assembly::TVersammlungForm(haupt->dm()); })
            .exec();
    });

    QObject::connect(hauptForm.get(), &records::THauptForm::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    hauptForm->show();
    const int rc = app.exec();
    records::WindowRegistry::clear();
    hauptForm.reset();
    return rc;
}
