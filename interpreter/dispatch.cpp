#include "interpreter/dispatch.h"

#include <stdexcept>

namespace zev {

CommandTable::CommandTable(std::initializer_list<CommandFamily> families) {
    for (CommandFamily family : families) Add(family);
}

CommandTable::CommandTable(const std::vector<CommandFamily>& families) {
    for (CommandFamily family : families) Add(family);
}

void CommandTable::Add(CommandFamily family) {
    for (const CommandRow& row : family) {
        if (row.name.empty() || row.handler == nullptr)
            throw std::logic_error("command table: a row without a name or handler");
        const auto [folded, added] = by_folded_name_.emplace(ToUpper(row.name), row.name);
        if (!added) {
            if (folded->second == row.name)
                throw std::logic_error("command table: \"" + ToUtf8(row.name) + "\" is registered twice");
            throw std::logic_error("command table: \"" + ToUtf8(row.name) + "\" and \"" + ToUtf8(folded->second) +
                                   "\" differ only in letter case");
        }
        by_name_.emplace(row.name, &row);
        rows_.push_back(&row);
    }
}

const CommandRow* CommandTable::Find(TextView command) const {
    auto it = by_name_.find(command);
    return it == by_name_.end() ? nullptr : it->second;
}

std::vector<CommandFamily> InterpreterCommandFamilies() {
    return {ControlFlowCommands(), VariableCommands(), StringCommands(), PathCommands(),
            ExpressionCommands(),  ProgramCommands(),  FileCommands()};
}

}  // namespace zev
