// The one dispatch table: every built-in command name, matched exactly (letter case
// counts), with its handler. Each command family contributes its rows; the families of
// the layers above the interpreter (media, engines, dialogs) hand theirs in when the run
// builds its table.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/text.h"

namespace zev {

class Interpreter;

using CommandHandler = void (*)(Interpreter&);

struct CommandRow {
    std::u16string_view name;
    CommandHandler handler;
};

using CommandFamily = std::span<const CommandRow>;

class CommandTable {
public:
    // Throws std::logic_error naming the command when two rows share a name, or when two
    // names differ only in letter case (one of them would be a misspelling).
    explicit CommandTable(std::initializer_list<CommandFamily> families);
    explicit CommandTable(const std::vector<CommandFamily>& families);

    // The row of a command name, or null (the statement does nothing).
    const CommandRow* Find(TextView command) const;
    CommandHandler FindHandler(TextView command) const {
        const CommandRow* row = Find(command);
        return row ? row->handler : nullptr;
    }
    const std::vector<const CommandRow*>& Rows() const { return rows_; }

private:
    void Add(CommandFamily family);

    std::vector<const CommandRow*> rows_;
    std::unordered_map<std::u16string_view, const CommandRow*> by_name_;
    std::unordered_map<Text, std::u16string_view> by_folded_name_;
};

// The interpreter's own families (control flow, variables, strings, paths, expressions,
// programs, files).
std::vector<CommandFamily> InterpreterCommandFamilies();

// Rows of each command family, defined in interpreter/commands/*.cpp.
CommandFamily ControlFlowCommands();
CommandFamily VariableCommands();
CommandFamily ProgramCommands();
CommandFamily StringCommands();
CommandFamily PathCommands();
CommandFamily ExpressionCommands();
CommandFamily FileCommands();

}  // namespace zev
