// The one dispatch table: every command name the script language knows, matched exactly
// (letter case counts), with its handler and the facts the script check and the
// authoring tool read: how many parameters the command reads, and which of them name a
// variable it reads or creates. Each command family contributes its rows; the families
// of the layers above the interpreter (media, engines, dialogs, system configuration)
// hand theirs in when the run builds its table.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/text.h"

namespace zev {

class Interpreter;

using CommandHandler = void (*)(Interpreter&);

// What a statement does with the variable that one of its parameters names (plain or
// dollar form).
enum class VariableUse : uint8_t {
    Reads,    // the variable must be defined before the statement
    Creates,  // the statement defines the variable from here on
};

// When the parameter must name a variable. Where it need not, an empty parameter names
// none and the statement reads or creates nothing there.
enum class NameRequired : uint8_t {
    Always,
    Never,
    WhenFirstIsTrue,     // only when parameter 1 passes the truth test
    UnlessSeeding,       // unless parameter 3 is "13" or "14" (setting up the random generator)
    UnlessNextNamesOne,  // this parameter or the next one must name a variable
};

// Which part of the parameter is the variable name.
enum class NamePart : uint8_t {
    Whole,
    BeforeBar,                // the text before the first "|" (a computer name follows)
    BeforePersistenceMarker,  // the text before "$QUIB$QUIB$" (a persistence flag follows)
};

struct VariableParameter {
    uint8_t parameter = 0;  // 1-based; 0 marks an unused slot
    VariableUse use = VariableUse::Reads;
    NameRequired required = NameRequired::Always;
    NamePart part = NamePart::Whole;
};

constexpr VariableParameter Reads(uint8_t parameter, NameRequired required = NameRequired::Always) {
    return {parameter, VariableUse::Reads, required, NamePart::Whole};
}
constexpr VariableParameter Creates(uint8_t parameter, NameRequired required = NameRequired::Always,
                                    NamePart part = NamePart::Whole) {
    return {parameter, VariableUse::Creates, required, part};
}
constexpr VariableParameter CreatesWhenGiven(uint8_t parameter) {
    return Creates(parameter, NameRequired::Never);
}

// A parameter count for statements that carry any number of parameters and read none
// of them ("Comment", the authoring tool's editor-only statements).
inline constexpr uint8_t kAnyParameterCount = 0xFF;

struct CommandRow {
    std::u16string_view name;
    // Null: the statement does nothing. So do "Comment", "Label" and the authoring
    // tool's editor-only statements, and a command whose handler is not built yet.
    CommandHandler handler = nullptr;
    // The highest parameter the command reads; a statement's parameters after it are
    // ignored.
    uint8_t parameter_count = 0;
    std::array<VariableParameter, 2> variables{};
};

using CommandFamily = std::span<const CommandRow>;

class CommandTable {
public:
    // Throws std::logic_error naming the command when a row has no name, when two rows
    // share a name, or when two names differ only in letter case (one of them would be
    // a misspelling).
    explicit CommandTable(std::initializer_list<CommandFamily> families);
    explicit CommandTable(const std::vector<CommandFamily>& families);

    // The row of a command name, or null (the statement does nothing).
    const CommandRow* Find(TextView command) const;
    CommandHandler FindHandler(TextView command) const {
        const CommandRow* row = Find(command);
        return row ? row->handler : nullptr;
    }
    // Every row, in the order the families gave them.
    const std::vector<const CommandRow*>& Rows() const { return rows_; }

private:
    void Add(CommandFamily family);

    std::vector<const CommandRow*> rows_;
    std::unordered_map<std::u16string_view, const CommandRow*> by_name_;
    std::unordered_map<Text, std::u16string_view> by_folded_name_;
};

// The interpreter's own families (control flow, variables, strings, paths, expressions,
// programs, files, system queries).
std::vector<CommandFamily> InterpreterCommandFamilies();

// Rows of each command family, defined in interpreter/commands/*.cpp.
CommandFamily ControlFlowCommands();
CommandFamily VariableCommands();
CommandFamily ProgramCommands();
CommandFamily StringCommands();
CommandFamily PathCommands();
CommandFamily ExpressionCommands();
CommandFamily FileCommands();
CommandFamily SystemQueryCommands();

}  // namespace zev
