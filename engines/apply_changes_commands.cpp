#include "engines/engine_commands.h"
#include "engines/native_engine.h"
#include "interpreter/interpreter.h"
#include "interpreter/parameter_forms.h"

namespace zev {

namespace {

// The native part of Apply Changes, a seam for the full statement to come (registration,
// the engine cache, the Windows Installer engine): with P3 the recorded changes are
// replayed on the native worker and their logs written; with P4 the logs are replayed
// backwards (uninstall). The result variable gets "COMPLETE", "REBOOT", "CANCEL" or
// "ERROR". In Windows Installer mode the statement still does nothing.
void ApplyChanges(Interpreter& in) {
    RunContext& context = in.context();
    TVariableManager& variables = in.variables();
    if (!EqualsNoCase(variables.ValueOf(u"NATIVE_ENGINE"), u"TRUE")) return;
    const Text result_name = NameParameter(in, 2, NameForm::DollarAllowed);
    if (!result_name.empty()) CreateIfMissing(in, result_name);
    NativeEngine& engine = NativeEngineOf(context);
    engine.reboot_needed = false;
    engine.error_text.clear();
    int result = 1;
    if (FlagParameter(in, 3)) {
        result = RunNativeWorker(context, u"DELAYEDINSTALL").result;
        if (result == 1) {
            if (Status flushed = engine.FlushForRegistration(); !flushed) {
                engine.error_text = flushed.error().message;
                result = -1;
            }
        } else {
            RollbackIfEnabled(context);
        }
    } else if (FlagParameter(in, 4)) {
        result = ReplayNativeLogs(context, NativeMode::Uninstall);
    }
    if (result == 1 && engine.reboot_needed) result = 2;
    static constexpr const char16_t* kTexts[] = {u"ERROR", u"CANCEL", u"COMPLETE", u"REBOOT"};
    if (result == 2) variables.Assign(u"REBOOTCOMPUTER", u"TRUE", u"Apply Changes Action");
    if (!engine.error_text.empty()) variables.Assign(u"LASTERROR", engine.error_text, u"Apply Changes Action");
    if (!result_name.empty()) StoreResult(in, result_name, kTexts[result + 1]);
}

constexpr CommandRow kApplyChangesCommands[] = {
    {u"Apply Changes", ApplyChanges, 4, {CreatesWhenGiven(2)}},
    // Parameter 2 is not read.
    {u"Apply Patch", nullptr, 3, {CreatesWhenGiven(1)}},
};

}  // namespace

CommandFamily ApplyChangesCommands() {
    return kApplyChangesCommands;
}

}  // namespace zev
