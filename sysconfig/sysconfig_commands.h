// The system configuration statements, which act at once when reached: accounts and
// shares, services and other immediate changes, .NET assemblies and IIS web sites.
#pragma once

#include "interpreter/dispatch.h"

namespace zev {

CommandFamily AccountCommands();
CommandFamily ServiceCommands();
CommandFamily AssemblyCommands();
CommandFamily WebSiteCommands();

}  // namespace zev
