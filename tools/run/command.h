#pragma once
// Registry of the operations of hegemark-run: each file in tools/run/ registers one.
#include <QStringList>
#include <functional>

namespace run {

using Handler = std::function<int(const QStringList& args)>;

struct Command {
    const char* name;
    const char* usage;
    Handler handler;
};

// Registers at static-initialisation time; returns true so it can initialise a static.
bool registerCommand(const char* name, const char* usage, Handler handler);

} // namespace run

#define HM_RUN_COMMAND(id, name, usage, fn) \
    static const bool hmRunRegistered_##id = ::run::registerCommand(name, usage, fn)
