#include "tools/devsim/commands.h"

namespace devsim {

// One line per command file. A later registration of the same command
// replaces an earlier one.
void RegisterAllCommands(Engine& engine, const Options& options)
{
    RegisterBasicCommands(engine, options);
    RegisterDeviceCommands(engine, options);
    RegisterSessionCommands(engine, options);
    RegisterServiceCommands(engine, options);
    RegisterScopeCommands(engine, options);
    RegisterFileCommands(engine, options);
    RegisterOverrideCommands(engine, options);
}

} // namespace devsim
