/*
 * Registers with the main window how the parcel card and the cooperative window open. The card's
 * opener wires the owner picker into the card's commands each time. With the argument "modal", it
 * shows the card application-modal and blocks in a local event loop until the card is hidden or
 * destroyed, then restores its earlier modality.
 */
#include "records/parcelwindows.h"

#include "records/flur.h"
#include "records/haupt.h"
#include "records/jagd.h"
#include "records/windowregistry.h"
#include "ui/windows.h"

#include <QEvent>
#include <QEventLoop>

namespace records {

namespace {

void bringUp(QWidget& w)
{
    ui::bringUp(&w);
}

} // namespace

void registerParcelWindows(THauptForm& haupt)
{
    THauptForm* h = &haupt;
    // ARG "modal": the same card, shown modally until it is closed.
    haupt.setOpener(QStringLiteral("FlurForm"), [h](const QString& arg) {
        // The opener sets the picker on every open, so a picker window registered after this call
        // is still used.
        auto& card = window<TFlurForm>([h] { return new TFlurForm(h->dm(), h->ops(), h); });
        // The owner picker is there once its window is registered.
        if (h->hasOpener(QStringLiteral("GenosseSuchForm")))
            card.card().pickOwner = [h] { h->runOpener(QStringLiteral("GenosseSuchForm")); };
        else
            card.card().pickOwner = nullptr;
        card.updateButtons();
        if (arg != QLatin1String("modal")) {
            bringUp(card);
            return;
        }
        const Qt::WindowModality was = card.windowModality();
        // A visible window's modality takes effect only when it is shown again, so the card is
        // hidden first.
        if (card.isVisible())
            card.hide();
        card.setWindowModality(Qt::ApplicationModal);
        QEventLoop loop;
        // The loop ends when the card is destroyed or hidden, and closing it hides it. The filter
        // returns false, so the hide itself goes ahead.
        QObject::connect(&card, &QObject::destroyed, &loop, &QEventLoop::quit);
        struct Watch : QObject {
            QEventLoop* loop;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Hide)
                    loop->quit();
                return false;
            }
        } watch;
        watch.loop = &loop;
        card.installEventFilter(&watch);
        bringUp(card);
        loop.exec();
        card.removeEventFilter(&watch);
        card.setWindowModality(was);
    });
    // This opener ignores its argument and always shows the window without modality.
    haupt.setOpener(QStringLiteral("JagdForm"), [h](const QString&) {
        bringUp(window<TJagdForm>([h] { return new TJagdForm(h->dm(), h); }));
    });
}

} // namespace records
