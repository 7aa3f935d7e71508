/*
 * Holds the single lazily created Globals instance, resets it, and builds the INI file path.
 */
#include "records/globals.h"

namespace records {

Globals& globals()
{
    static Globals g;
    return g;
}

void resetGlobals()
{
    globals() = Globals{};
}

QString iniFilePath()
{
    return globals().ProgramFolder + QStringLiteral("Hegemark.INI");
}

} // namespace records
