#include "ui/dialog_commands.h"

#include "interpreter/interpreter.h"
#include "ui/dialog_engine.h"

namespace zev {

namespace {

// Without a dialog engine (a run that loaded no dialogs) these statements do nothing.
void DisplayDialog(Interpreter& interpreter) {
    if (DialogEngine* engine = DialogEngineOf(interpreter)) engine->DisplayDialog(interpreter);
}

void WizardLoop(Interpreter& interpreter) {
    if (DialogEngine* engine = DialogEngineOf(interpreter)) engine->WizardLoop(interpreter);
}

void HideDialog(Interpreter& interpreter) {
    if (DialogEngine* engine = DialogEngineOf(interpreter)) engine->HideDialog(interpreter);
}

constexpr CommandRow kDialogCommands[] = {
    // Parameter 5 is not read; 6 is the skip value.
    {u"Display Dialog", DisplayDialog, 6, {CreatesWhenGiven(2), Reads(4, NameRequired::Never)}},
    {u"Hide Dialog", HideDialog},
    {u"Wizard Loop", WizardLoop},
};

}  // namespace

CommandFamily DialogCommands() {
    return kDialogCommands;
}

}  // namespace zev
