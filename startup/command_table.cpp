/*
 * Builds the engine's full dispatch table once: the interpreter's command families come first,
 * then eleven more families appended in the listed order, and the combined list becomes one
 * CommandTable.
 */
#include "startup/command_table.h"

#include "engines/engine_commands.h"
#include "media/archive_commands.h"
#include "media/component_commands.h"
#include "media/web_media_commands.h"
#include "sysconfig/sysconfig_commands.h"
#include "ui/dialog_commands.h"

namespace zev {

const CommandTable& EngineCommands() {
    // A function-local static, so the lambda runs on the first call only and every later call,
    // from any thread, gets the same table.
    static const CommandTable table = [] {
        std::vector<CommandFamily> families = InterpreterCommandFamilies();
        for (CommandFamily family :
             {DialogCommands(), ComponentCommands(), WebMediaCommands(), ArchiveCommands(), ChangeCommands(),
              ApplyChangesCommands(), WindowsInstallerCommands(), AccountCommands(), ServiceCommands(),
              AssemblyCommands(), WebSiteCommands()})
            families.push_back(family);
        return CommandTable(families);
    }();
    return table;
}

}  // namespace zev
