#include "startup/command_table.h"

#include "media/archive_commands.h"

namespace zev {

const CommandTable& EngineCommands() {
    static const CommandTable table = [] {
        std::vector<CommandFamily> families = InterpreterCommandFamilies();
        families.push_back(ArchiveCommands());
        return CommandTable(families);
    }();
    return table;
}

}  // namespace zev
