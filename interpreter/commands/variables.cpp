// "Set Variable", "Localization Variable" and "Get Environment": commands that assign
// engine variables from script texts and from the process environment.
#include <algorithm>

#include "interpreter/dispatch.h"
#include "interpreter/interpreter.h"
#include "interpreter/parameter_forms.h"
#include "script/substitution.h"

namespace zev {

namespace {

// Separates the variable name of "Set Variable" from its persistence flag.
constexpr TextView kPersistenceMarker = u"$QUIB$QUIB$";
// Wraps a variable name into the translation key of "Localization Variable".
constexpr TextView kLocalizationKeyStart = u"QUADRIMO$";
constexpr TextView kLocalizationKeyEnd = u"$QUADRIMO";

// Case-insensitive de-duplication: a name already listed in any spelling is not added again, and
// the first spelling stays.
void AddPersistentVariable(RunContext& context, TextView name) {
    auto& names = context.persistent_variables;
    const bool known =
        std::any_of(names.begin(), names.end(), [&](const Text& listed) { return EqualsNoCase(listed, name); });
    if (!known) names.emplace_back(name);
}

// The value that NATIVE_LOGGING may take: a new log base that the native engine cannot
// use becomes the empty text.
Text AcceptedNativeLogging(RunContext& context, TextView current, Text value) {
    // An unchanged value, or a context without a switch callback, is accepted as it is; otherwise
    // the callback decides, and a refusal yields the empty text.
    if (value == current || !context.switch_native_log) return value;
    return context.switch_native_log(current, value) ? value : Text();
}

// PROGRESS must parse as an integer or the script stops with a ScriptError; the refresh callback
// is optional and receives PROGRESSTEXT with the position.
void RefreshProgress(Interpreter& interpreter) {
    const TVariableManager& variables = interpreter.variables();
    const Text position_text = variables.ValueOf(u"PROGRESS");
    const std::optional<int64_t> position = ParseInt(position_text);
    if (!position) throw ScriptError(NotAnIntegerMessage(position_text));
    if (const auto& refresh = interpreter.context().refresh_progress)
        refresh(variables.ValueOf(u"PROGRESSTEXT"), *position);
}

void SetVariable(Interpreter& interpreter) {
    RunContext& context = interpreter.context();
    TVariableManager& variables = interpreter.variables();
    // Parameter 2 is translated with parameter 0 as its key, then expanded, before the target name
    // is even examined.
    Text value = variables.Expand(Translated(interpreter, interpreter.Parameter(2), interpreter.Parameter(0), 1));

    Text target(interpreter.Parameter(1));
    bool persistent = false;
    // "NAME$QUIB$QUIB$TRUE" gives the target "NAME" marked persistent; any other suffix, "true"
    // included, keeps the name cut at the marker but leaves it non-persistent.
    if (const size_t marker = target.find(kPersistenceMarker); marker != Text::npos) {
        persistent = TextView(target).substr(marker + kPersistenceMarker.size()) == u"TRUE";
        target.resize(marker);
    }
    const Text name = VariableName(target, NameForm::DollarAllowed);

    CreateIfMissing(interpreter, name);
    // The check compares against the value stored before this assignment, so it runs before
    // StoreResult.
    if (EqualsNoCase(name, u"NATIVE_LOGGING"))
        value = AcceptedNativeLogging(context, variables.ValueOf(name), std::move(value));
    StoreResult(interpreter, name, value);
    if (persistent) AddPersistentVariable(context, name);

    if (EqualsNoCase(name, u"ABORT")) {
        // Assigning ABORT its own reference "$ABORT$" clears QUIB_IsCancelled; any other value is
        // copied into it.
        const bool own_reference = EqualsNoCase(value, u"$" + name + u"$");
        interpreter.AssignResult(u"QUIB_IsCancelled", own_reference ? Text() : value, u"Set Variable Tricke");
    }
    if (EqualsNoCase(name, u"QUIB_TIMEOUT"))
        context.download_timeout_seconds = ParseInt(variables.ValueOf(name)).value_or(10);
    // Runs after the store, so RefreshProgress sees the new PROGRESS or PROGRESSTEXT value.
    if (EqualsNoCase(name, u"PROGRESS") || EqualsNoCase(name, u"PROGRESSTEXT")) RefreshProgress(interpreter);
}

void LocalizationVariable(Interpreter& interpreter) {
    const Text name = NameParameter(interpreter, 1, NameForm::DollarAllowed);
    CreateIfMissing(interpreter, name);
    // The name "X" gives the key "QUADRIMO$X$QUADRIMO", so each variable has its own translation
    // entry.
    const Text key = Text(kLocalizationKeyStart) + name + Text(kLocalizationKeyEnd);
    const Text value = interpreter.variables().Expand(Translated(interpreter, interpreter.Parameter(2), key, 1));
    StoreResult(interpreter, name, value);
}

Text WholeEnvironment(SystemInfo& system) {
    const std::vector<Text> entries = system.EnvironmentEntries();
    Text joined;
    for (size_t i = 0; i < entries.size(); ++i) {
        // Entries are joined with the $NEWLINE$ token and no trailing separator; an empty
        // environment gives the empty text.
        if (i > 0) joined += kNewLineToken;
        joined += entries[i];
    }
    return joined;
}

void GetEnvironment(Interpreter& interpreter) {
    const Text environment_name = interpreter.Expanded(1);
    const Text result_name = NameParameter(interpreter, 2, NameForm::DollarAllowed);
    SystemInfo& system = interpreter.platform().system;
    Text result;
    {
        const auto redirection = RedirectionForBitnessMode(interpreter);
        // An empty parameter 1 returns the whole environment; otherwise the name is wrapped in
        // percent signs and expanded by the system, so "PATH" is looked up as "%PATH%".
        result = environment_name.empty() ? WholeEnvironment(system)
                                          : system.ExpandEnvironmentText(u"%" + environment_name + u"%");
    }
    StoreResult(interpreter, result_name, result);
}

// Rows give name, handler, parameter count and the parameter holding the variable; Set Variable's
// name is taken before the persistence marker.
constexpr CommandRow kRows[] = {
    {u"Set Variable", SetVariable, 2, {Creates(1, NameRequired::Always, NamePart::BeforePersistenceMarker)}},
    {u"Localization Variable", LocalizationVariable, 2, {Creates(1)}},
    {u"Get Environment", GetEnvironment, 2, {Creates(2)}},
};

}  // namespace

CommandFamily VariableCommands() {
    return kRows;
}

}  // namespace zev
