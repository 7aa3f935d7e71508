#include "ui/errorhandler.h"

#include "db/types.h"
#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/progress.h"

namespace ui {

QString exceptionMessage(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const db::Error& err) {
        return err.message();
    } catch (const std::exception& err) {
        const QString m = QString::fromUtf8(err.what());
        return m.isEmpty() ? QStringLiteral("Unbekannter Fehler.") : m;
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler.");
    }
}

void showException(std::exception_ptr e)
{
    // An error raised again while its box is open (a paint handler, say) would stack boxes
    // without end; such repeats go to the log only.
    static bool showing = false;
    try {
        std::rethrow_exception(e);
    } catch (const Cancelled&) {
        return; // the user stopped the work and needs no box saying so
    } catch (...) {
    }
    const QString text = exceptionMessage(e);
    if (showing) {
        qWarning("%s", qPrintable(text));
        return;
    }
    showing = true;
    try {
        dialogs().error(text);
    } catch (...) {
    }
    showing = false;
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    installFontSubstitutions();
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showException(std::current_exception());
        return false;
    }
}

} // namespace ui
