/*
 * Script statements that drive the run's component model. Each handler reads its parameters from
 * the interpreter, resolves the component name through translation and variable expansion, and
 * calls the ComponentModel that ComponentModel::Of creates on first use and keeps on the run
 * context. The Get statements write their answer into the variable named by the second parameter,
 * and do nothing when that name is empty. The two feature-selection statements move the model's
 * selections to and from a state file, and they log read and write failures rather than returning
 * them.
 */
#include "media/component_commands.h"

#include "interpreter/interpreter.h"
#include "interpreter/parameter_forms.h"
#include "media/component_model.h"

namespace zev {

namespace {

ComponentModel& Model(Interpreter& interpreter) {
    return ComponentModel::Of(interpreter.context());
}

// A component name parameter: its translation when a language is active, substituted.
Text ComponentName(Interpreter& interpreter) {
    // Parameters 1 and 0 go to Translated with index 1, and the result is then expanded, so every
    // statement here looks up the same text that Define Component stored.
    return interpreter.variables().Expand(Translated(interpreter, interpreter.Parameter(1), interpreter.Parameter(0), 1));
}

void DefineComponent(Interpreter& interpreter) {
    ComponentModel& model = Model(interpreter);
    const Text name = ComponentName(interpreter);
    // With translation on, the size recorded under the untranslated name is copied to the
    // translated one before Define runs, so Define finds that entry and does not add a zero size
    // for the translated name.
    if (interpreter.context().translate) model.CarrySize(interpreter.Expanded(1), name);
    const Text description =
        interpreter.variables().Expand(Translated(interpreter, interpreter.Parameter(3), interpreter.Parameter(0), 2));
    model.Define(name, description, IsTrue(interpreter.Expanded(2)));
}

void SetComponentState(Interpreter& interpreter) {
    Model(interpreter).SetState(ComponentName(interpreter), IsTrue(interpreter.Expanded(2)));
}

void GetComponentState(Interpreter& interpreter) {
    const Text name = ComponentName(interpreter);
    const Text result = NameParameter(interpreter, 2, NameForm::Plain);
    if (result.empty()) return;
    StoreResult(interpreter, result, FromBool(Model(interpreter).IsSelected(name)));
}

void SetComponentSpace(Interpreter& interpreter) {
    const Text name = ComponentName(interpreter);
    // A value that ParseInt rejects leaves the size unchanged, and SetSize ignores names the model
    // does not know.
    if (const auto bytes = ParseInt(interpreter.Expanded(2))) Model(interpreter).SetSize(name, *bytes);
}

void GetComponentSpace(Interpreter& interpreter) {
    ComponentModel& model = Model(interpreter);
    const Text name = ComponentName(interpreter);
    const Text result = NameParameter(interpreter, 2, NameForm::Plain);
    if (result.empty()) return;
    // An empty name asks for the total, which is RequiredSpace: the selected sizes less the
    // model's baseline. A name the model does not know gives 0.
    const int64_t bytes = name.empty() ? model.RequiredSpace() : (model.Exists(name) ? model.SizeOf(name) : 0);
    StoreResult(interpreter, result, FromInt(bytes));
}

void SetComponentChoice(Interpreter& interpreter) {
    Model(interpreter).SetChoice(ComponentName(interpreter), IsTrue(interpreter.Expanded(2)));
}

void SetComponentVisibility(Interpreter& interpreter) {
    Model(interpreter).SetVisibility(ComponentName(interpreter), IsTrue(interpreter.Expanded(2)));
}

void DeleteComponent(Interpreter& interpreter) {
    Model(interpreter).Delete(ComponentName(interpreter));
}

void SaveFeatureSelections(Interpreter& interpreter) {
    RunContext& context = interpreter.context();
    const Text path = interpreter.Expanded(1);
    // The returned value is kept in a named local, so whatever it holds lasts until the function
    // returns and covers the write below.
    auto redirection = context.platform.system.SuspendFileSystemRedirection();
    // Save gets an empty cached source, so that line of the written file is empty.
    const std::string bytes = Model(interpreter).Save(u"").Write();
    if (Status written = context.platform.files.WriteWholeFile(path, bytes); !written)
        context.log.Write(u"Save Feature Selections: " + written.error().message);
}

void LoadFeatureSelections(Interpreter& interpreter) {
    RunContext& context = interpreter.context();
    const Text path = interpreter.Expanded(1);
    auto redirection = context.platform.system.SuspendFileSystemRedirection();
    // A missing file is not an error here; the statement just does nothing.
    if (!context.platform.files.FileExists(path)) return;
    auto bytes = context.platform.files.ReadWholeFile(path);
    if (!bytes) {
        context.log.Write(u"Load Feature Selections: " + bytes.error().message);
        return;
    }
    // LoadSelections changes states only for components that are already defined, so components
    // defined after this statement keep their own defaults.
    Model(interpreter).LoadSelections(ComponentStateFile::Read(bytes.value()));
}

// Each row gives a statement's name, its handler and a number equal to the highest parameter index
// that handler reads. The two Get rows add Creates(2) for the parameter that names their result
// variable.
constexpr CommandRow kComponentCommands[] = {
    {u"Define Component", DefineComponent, 3},
    {u"Delete Component", DeleteComponent, 1},
    {u"Get Component State", GetComponentState, 2, {Creates(2)}},
    {u"Set Component State", SetComponentState, 2},
    {u"Get Component Space", GetComponentSpace, 2, {Creates(2)}},
    {u"Set Component Space", SetComponentSpace, 2},
    {u"Set Component Choice", SetComponentChoice, 2},
    {u"Set Component Visibility", SetComponentVisibility, 2},
    {u"Save Feature Selections", SaveFeatureSelections, 1},
    {u"Load Feature Selections", LoadFeatureSelections, 1},
};

}  // namespace

CommandFamily ComponentCommands() {
    return kComponentCommands;
}

}  // namespace zev
