/*
 * Helpers the command handlers use to read, clean and store statement parameters, each working
 * through the running Interpreter or its variable store.
 */
#include "interpreter/parameter_forms.h"

#include "interpreter/interpreter.h"
#include "script/variable_manager.h"

namespace zev {

Text CollapseAllBackslashPairs(TextView text) {
    return ReplaceAll(text, u"\\\\", u"\\");
}

// Each pair of backslashes becomes one, and a text that began with a pair gets one backslash back
// in front, so a UNC prefix keeps both of its backslashes.
Text CleanPath(TextView expanded) {
    Text cleaned = CollapseAllBackslashPairs(expanded);
    if (expanded.starts_with(u"\\\\")) cleaned.insert(cleaned.begin(), u'\\');
    return cleaned;
}

// With DollarAllowed, "$NAME$" gives NAME only when the closing dollar is the only other one;
// "$A$B$" is kept as written and "$$" gives the empty name.
Text VariableName(TextView parameter, NameForm form) {
    if (form == NameForm::DollarAllowed && parameter.size() >= 2 && parameter.front() == u'$' &&
        parameter.find(u'$', 1) == parameter.size() - 1)
        return Text(parameter.substr(1, parameter.size() - 2));
    return Text(parameter);
}

Text ActionLabel(TextView command) {
    return Text(command) + u" Action";
}

Text NotAnIntegerMessage(TextView text) {
    Text message(u"'");
    message.append(text);
    message.append(u"' is not a valid integer value");
    return message;
}

Text CleanedPathParameter(const Interpreter& interpreter, size_t n) {
    return CleanPath(interpreter.Expanded(n));
}

Text CleanedPath(const TVariableManager& variables, TextView text) {
    return CleanPath(variables.Expand(text));
}

bool FlagParameter(const Interpreter& interpreter, size_t n) {
    return IsTrue(interpreter.Parameter(n));
}

// Reads the raw, unexpanded parameter; text that doesn't parse throws a ScriptError such as "'abc'
// is not a valid integer value".
int64_t IntegerParameter(const Interpreter& interpreter, size_t n) {
    const Text text(interpreter.Parameter(n));
    const std::optional<int64_t> value = ParseInt(text);
    if (!value) throw ScriptError(NotAnIntegerMessage(text));
    return *value;
}

Text NameParameter(const Interpreter& interpreter, size_t n, NameForm form) {
    return VariableName(interpreter.Parameter(n), form);
}

// Creates the upper-cased name with an empty value, labelled with the current command plus "
// Action"; an empty or existing name is left alone.
void CreateIfMissing(Interpreter& interpreter, TextView name) {
    TVariableManager& variables = interpreter.variables();
    if (name.empty() || variables.Exists(name)) return;
    variables.AssignOrCreate(ToUpper(name), u"", ActionLabel(interpreter.CurrentCommand()));
}

void StoreResult(Interpreter& interpreter, TextView name, TextView value) {
    interpreter.AssignResult(name, value, ActionLabel(interpreter.CurrentCommand()));
}

// Without a translate hook the text comes back unchanged.
Text Translated(Interpreter& interpreter, TextView text, TextView key, size_t parameter_index) {
    const auto& translate = interpreter.context().translate;
    return translate ? translate(text, key, parameter_index) : Text(text);
}

// Null outside 64-bit mode; otherwise the guard the system returns for suspending file system
// redirection.
std::unique_ptr<ScopeGuard> RedirectionForBitnessMode(Interpreter& interpreter) {
    RunContext& context = interpreter.context();
    if (!context.In64BitMode()) return nullptr;
    return context.platform.system.SuspendFileSystemRedirection();
}

}  // namespace zev
