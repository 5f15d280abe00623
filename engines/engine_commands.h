// The statements of the installation engines: the change commands that record or make
// system changes, Apply Changes and Apply Patch, and the Windows Installer queries.
#pragma once

#include "interpreter/dispatch.h"

namespace zev {

CommandFamily ChangeCommands();
CommandFamily ApplyChangesCommands();
CommandFamily WindowsInstallerCommands();

}  // namespace zev
