/*
 * Loads compiled script bytes into a statement table, runs every script check with the engine's
 * command set and an empty variable manager, and turns each failure into a "source:line: rule"
 * line. Positions are stored 0-based, so 1 is added, and a negative line prints as "?".
 */
#include "tools/zevc/script_checker.h"

#include "interpreter/script_check.h"
#include "script/statement_table.h"
#include "script/variable_manager.h"
#include "startup/command_table.h"

namespace zev {

std::vector<std::string> CheckCompiledScript(const std::string& script_bytes, const std::string& shown_source) {
    StatementTable table;
    table.LoadFromBytes(script_bytes);
    TVariableManager variables;
    std::vector<std::string> lines;
    for (const ScriptCheckFailure& failure : CheckScriptAll(table, EngineCommands(), variables)) {
        const SourcePosition position = table.Position(failure.statement);
        const std::string line = position.line >= 0 ? std::to_string(position.line + 1) : std::string("?");
        lines.push_back(shown_source + ":" + line + ": " + ToUtf8(failure.rule));
    }
    return lines;
}

}  // namespace zev
