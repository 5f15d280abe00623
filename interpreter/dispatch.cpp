/*
 * Builds the command dispatch table from the families' row spans and checks each row's variable
 * facts against its parameter count. Rows are kept as pointers into the families' own storage, so
 * that storage must outlive the table. Each row is indexed three ways: in arrival order, by exact
 * name for lookups, and by upper-cased name to catch names that differ only in letter case.
 */
#include "interpreter/dispatch.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace zev {

namespace {

// A row's variable facts may only name parameters the command reads.
void CheckFacts(const CommandRow& row) {
    // A row with any parameter count reads none of them, so its facts are not checked.
    if (row.parameter_count == kAnyParameterCount) return;
    for (const VariableParameter& variable : row.variables) {
        size_t highest = variable.parameter;
        // This parameter or the next may name the variable, so the next one must also be read:
        // parameter 2 with a count of 2 gives 3 and throws.
        if (variable.required == NameRequired::UnlessNextNamesOne) highest += 1;
        // Seeding is decided by parameter 3, so the command must read at least that far.
        if (variable.required == NameRequired::UnlessSeeding) highest = std::max<size_t>(highest, 3);
        if (highest > row.parameter_count)
            throw std::logic_error("command table: \"" + ToUtf8(row.name) + "\" reads " +
                                   std::to_string(row.parameter_count) + " parameters but names a variable in parameter " +
                                   std::to_string(highest));
    }
}

}  // namespace

CommandTable::CommandTable(std::initializer_list<CommandFamily> families) {
    for (CommandFamily family : families) Add(family);
}

CommandTable::CommandTable(const std::vector<CommandFamily>& families) {
    for (CommandFamily family : families) Add(family);
}

void CommandTable::Add(CommandFamily family) {
    for (const CommandRow& row : family) {
        if (row.name.empty()) throw std::logic_error("command table: a row without a name");
        CheckFacts(row);
        // The folded key is checked before the row is indexed. A second identical name and a
        // case-only variant both collide here, and the stored original spelling tells the two
        // messages apart.
        const auto [folded, added] = by_folded_name_.emplace(ToUpper(row.name), row.name);
        if (!added) {
            if (folded->second == row.name)
                throw std::logic_error("command table: \"" + ToUtf8(row.name) + "\" is registered twice");
            throw std::logic_error("command table: \"" + ToUtf8(row.name) + "\" and \"" + ToUtf8(folded->second) +
                                   "\" differ only in letter case");
        }
        // The pointer targets the family's underlying array, not the loop's copy of the span.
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
            ExpressionCommands(),  ProgramCommands(),  FileCommands(),  SystemQueryCommands()};
}

}  // namespace zev
