// Programs, messages, restarts and the end of the run.
#include "interpreter/dispatch.h"
#include "interpreter/interpreter.h"
#include "interpreter/parameter_forms.h"

namespace zev {

namespace {

void TerminateInstall(Interpreter& interpreter) {
    interpreter.EndScript();
}

void TerminateWithExitCode(Interpreter& interpreter) {
    const Text text = interpreter.Expanded(1);
    const auto code = ParseInt(text);
    if (!code || *code < INT32_MIN || *code > UINT32_MAX)
        throw ScriptError(NotAnIntegerMessage(text));
    interpreter.context().exit_code = static_cast<int>(static_cast<uint32_t>(*code));
    interpreter.EndScript();
}

// Rows without a handler are commands whose handlers are still to come: until then
// their statements do nothing, and the script check and zevc know their facts.
constexpr CommandRow kProgramCommands[] = {
    {u"Run Program", nullptr, 5, {CreatesWhenGiven(5)}},
    {u"Run Program As", nullptr, 10, {CreatesWhenGiven(8)}},
    {u"Run Light Mode Setup", nullptr, 4, {CreatesWhenGiven(2)}},
    {u"Remote Run Program", nullptr, 6, {CreatesWhenGiven(6)}},
    {u"Terminate Program", nullptr, 2},
    {u"Terminate Process", nullptr, 2, {CreatesWhenGiven(2)}},
    {u"MessageBox", nullptr, 5, {CreatesWhenGiven(5)}},
    {u"MessageBalloon", nullptr, 4},
    {u"System Tray", nullptr, 4},
    {u"Terminate Install", TerminateInstall},
    {u"Terminate with Exit Code", TerminateWithExitCode, 1},
    {u"Reboot Computer"},
    {u"Reboot and Resume"},
    {u"Reboot and Login"},
};

}  // namespace

CommandFamily ProgramCommands() {
    return kProgramCommands;
}

}  // namespace zev
