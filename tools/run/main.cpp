// hegemark-run: opens a data folder without any window and runs one named operation.
#include "command.h"

#include "payout/lease.h"
#include "ui/fonts.h"

#include <QApplication>
#include <QTextStream>
#include <map>
#include <string>
#include <exception>

namespace run {

// The map is a function-local static, so it is built on its first use. The HM_RUN_COMMAND statics
// in the other files call registerCommand during static initialisation, in an order that is not
// fixed.
static std::map<std::string, Command>& registry()
{
    static std::map<std::string, Command> commands;
    return commands;
}

bool registerCommand(const char* name, const char* usage, Handler handler)
{
    // Registering a name a second time replaces the earlier command. The std::map keeps the names
    // sorted, so the usage list comes out alphabetically.
    registry()[name] = Command{name, usage, std::move(handler)};
    return true;
}

} // namespace run

int main(int argc, char** argv)
{
    // Without a platform chosen by the caller, Qt runs offscreen, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::installFontSubstitutions();
    payout::installLeaseComputation();
    QTextStream err(stderr);
    // mid(1) drops the program path. The first remaining argument picks the operation, and the
    // rest go to its handler.
    QStringList args = app.arguments().mid(1);
    auto usage = [&] {
        err << "Aufruf: hegemark-run OPERATION [ARGUMENTE]\n";
        for (const auto& [name, cmd] : run::registry())
            err << "  " << cmd.usage << "\n";
        return 2;
    };
    if (args.isEmpty())
        return usage();
    auto it = run::registry().find(args.first().toStdString());
    if (it == run::registry().end())
        return usage();
    // Any std::exception from a handler becomes an error line and exit code 1.
    try {
        return it->second.handler(args.mid(1));
    } catch (const std::exception& e) {
        err << "Fehler: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
}
