#include "sysconfig/sysconfig_commands.h"

namespace zev {

namespace {

// The .NET assembly handlers are still to come: until then these statements do
// nothing, and the script check and zevc know their facts from these rows. Install
// Assembly is a change command (engines/change_commands.cpp).
constexpr CommandRow kAssemblyCommands[] = {
    {u"Generate Native Images", nullptr, 1},
    {u"Run .NET Installer Class", nullptr, 2},
    {u"Register Assembly", nullptr, 1},
    {u"Remove Assemblies"},
};

}  // namespace

CommandFamily AssemblyCommands() {
    return kAssemblyCommands;
}

}  // namespace zev
