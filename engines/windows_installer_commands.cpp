#include "engines/engine_commands.h"

namespace zev {

namespace {

// The Windows Installer engine is still to come: until then these statements do
// nothing, and the script check and zevc know their facts from these rows.
constexpr CommandRow kWindowsInstallerCommands[] = {
    {u"Is MSI Setup Installed", nullptr, 2, {Creates(2)}},
    {u"Transform Instance"},
};

}  // namespace

CommandFamily WindowsInstallerCommands() {
    return kWindowsInstallerCommands;
}

}  // namespace zev
