/*
 * Binds five window names to openers on the main window. Each opener obtains its window through
 * window<T> with a factory that builds it on the data module, parented to the main window, then
 * shows it: modally, on a memo, or on a master-data page.
 */
#include "records/listwindows.h"

#include "records/aendern.h"
#include "records/haupt.h"
#include "records/info.h"
#include "records/mp3.h"
#include "records/protokoll.h"
#include "records/stamm.h"
#include "records/windowregistry.h"

namespace records {

void registerListWindows(THauptForm& haupt)
{
    THauptForm* h = &haupt;
    DataModule* dm = &haupt.dm();
    // The text before the first colon names the table and the rest names the editor; with no colon
    // the editor part is empty. An empty or unknown table, as judged by MasterData::listOf, opens
    // the window modally instead.
    h->setOpener(QStringLiteral("StammForm"), [h, dm](const QString& arg) {
        auto& w = window<TStammForm>([h, dm] { return new TStammForm(*dm, h); });
        MasterList list{};
        const QString table = arg.section(QLatin1Char(':'), 0, 0);
        if (!table.isEmpty() && MasterData::listOf(table, &list))
            w.showOn(list, arg.section(QLatin1Char(':'), 1));
        else
            w.showModal();
    });
    h->setOpener(QStringLiteral("AenderungForm"), [h, dm](const QString&) {
        auto& w = window<TAenderungForm>([h, dm] {
            return new TAenderungForm(
                *dm, [h](const QString& name) { return h->hasOpener(name); },
                [h](const QString& name) { h->runOpener(name); }, h);
        });
        w.exec();
    });
    h->setOpener(QStringLiteral("ProtokollForm"), [h, dm](const QString&) {
        window<TProtokollForm>([h, dm] { return new TProtokollForm(*dm, h); }).exec();
    });
    h->setOpener(QStringLiteral("HilfeForm"), [h, dm](const QString& memo) {
        window<THilfeForm>([h, dm] { return new THilfeForm(*dm, h); }).showMemo(memo);
    });
    h->setOpener(QStringLiteral("InfoForm"), [h, dm](const QString&) {
        window<TInfoForm>([h, dm] { return new TInfoForm(*dm, h); }).exec();
    });
}

} // namespace records
