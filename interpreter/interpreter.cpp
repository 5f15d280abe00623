#include "interpreter/interpreter.h"

#include <exception>
#include <mutex>

#include "interpreter/cache_location.h"
#include "interpreter/dispatch.h"
#include "interpreter/path_functions.h"
#include "interpreter/plugin_statement.h"
#include "interpreter/predefined_variables.h"
#include "interpreter/script_check.h"
#include "interpreter/text_file.h"

namespace zev {

namespace {

constexpr uint64_t kPumpInterval = 314;  // pump when more than this many ms have passed

// The variables read before statements, hashed once for the whole process.
const HashedName kLoggedName(u"LOGGED");
const HashedName kSilentName(u"SILENT");
const HashedName kTitleName(u"TITLE");
const HashedName kLogoName(u"QUIBLOGO");
const HashedName kDateName(u"DATE");
const HashedName kTimeName(u"TIME");
const HashedName kCancelledName(u"QUIB_IsCancelled");
const HashedName kAbortName(u"ABORT");
// What the cache variables are worked out from, and the variables themselves, which a
// statement may have changed.
const HashedName kOverrideCacheName(u"OVERRIDECACHE");
const HashedName kAllUsersName(u"ALLUSERS");
const HashedName kUninstallLinkName(u"UNINSTALLLINK");
const HashedName kEngineCacheName(u"ENGINECACHE");

}  // namespace

Interpreter::Interpreter(RunContext& context) : context_(context) {
    // The cycle refreshes what it derives from these only when one of them changed.
    for (const HashedName* name :
         {&kLoggedName, &kSilentName, &kTitleName, &kLogoName, &kDateName, &kTimeName, &kCancelledName, &kAbortName,
          &kOverrideCacheName, &kAllUsersName, &kUninstallLinkName, &kEngineCacheName})
        context_.variables.Watch(name->name);
}

TextView Interpreter::Parameter(size_t n) const {
    const IndexedLines& parameters = context_.script.Parameters();
    const size_t block = current_ < resolved_.size() ? resolved_[current_].parameter_block
                                                     : context_.script.ParameterBlock(current_);
    if (block == IndexedLines::npos || n >= parameters.Count() - block) return TextView();
    return parameters.At(block + n);
}

void Interpreter::ResolveStatements() {
    const StatementTable& table = context_.script;
    resolved_.clear();
    resolved_.reserve(table.StatementCount());
    for (size_t index = 0; index < table.StatementCount(); ++index) {
        const TextView command = table.Command(index);
        resolved_.push_back({table.ParameterBlock(index),
                             table.IsPluginCommand(command), table.IsVisible(index),
                             context_.commands.FindHandler(command)});
    }
}

// The date and time texts are formatted again only when the tick count has moved.
// Each is assigned only when the variable does not already hold it, which leaves the
// store exactly as an unconditional assignment would.
void Interpreter::RefreshClock(uint64_t now, bool store_changed) {
    SystemInfo& system = context_.platform.system;
    if (!clock_valid_ || now != clock_tick_) {
        date_ = system.CurrentDate();
        time_ = system.CurrentTime();
        clock_tick_ = now;
        clock_valid_ = true;
    } else if (!store_changed) {
        return;
    }
    TVariableManager& vars = context_.variables;
    std::lock_guard hold(vars.Lock());
    if (!vars.Holds(kDateName, date_)) vars.AssignOrCreate(u"DATE", date_, u"Initialization");
    if (!vars.Holds(kTimeName, time_)) vars.AssignOrCreate(u"TIME", time_, u"Initialization");
}

Text Interpreter::Expanded(size_t n) const {
    return context_.variables.Expand(Parameter(n));
}

void Interpreter::AssignResult(TextView name, TextView value, TextView origin) {
    context_.variables.AssignOrCreate(name, value, origin);
}

void Interpreter::Run(TextView package_path) {
    if (!Prepare(package_path)) return;
    try {
        Cycle();
    } catch (const PlatformFailure& failure) {
        context_.log.WriteErrorOrigin(failure.error());
        ReportRuntimeError(FromUtf8(failure.what()));
        return;
    } catch (const std::exception& error) {
        ReportRuntimeError(FromUtf8(error.what()));
        return;
    }
    EndSequence();
}

bool Interpreter::Prepare(TextView package_path) {
    SetupLog& log = context_.log;
    log.Write(u"    <Variables>");
    pointer_ = 0;
    ended_ = false;
    control_flow_.Reset();
    context_.package_path = Text(package_path);
    log.Write(u"    </Variables>");

    log.Write(u"    <CompileScript>");
    context_.variables.RemoveAll();
    if (auto failure = CheckScript(context_.script, context_.commands, context_.variables)) {
        log.Write(u"      " + failure->Describe());
        context_.platform.processes.TerminateProcess(kExitScriptCheckFailed);
    }
    log.Write(u"    </CompileScript>");

    context_.variables.RemoveAll();
    InitializeWorkerVariables(context_);
    InitializePreVariables(context_);

    MaintenanceRecords& records = context_.Subsystem<MaintenanceRecords>();
    records.applied_override.clear();
    log.Write(u"    <BootStrap>");
    if (records.bootstrap) records.bootstrap();
    ++records.generation;
    log.Write(u"    </BootStrap>");

    control_flow_.BuildLabelTable(context_.script);
    ResolveStatements();

    if (!ClaimSingleInstance(context_)) {
        records.another_instance = true;
        context_.exit_code = 0;
        return false;
    }

    log.Write(u"    <quib>");
    InitializeVariables(context_);
    if (records.prepare_maintenance) records.prepare_maintenance();
    const auto& pairs = context_.command_line.pairs;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        context_.variables.Assign(ToUpper(pairs[i]), pairs[i + 1], kInjectOverrideLabel);
    // The hooks (a dead run's journal among them) see the cache folders the first
    // statement will see.
    RefreshCacheVariables(context_);
    if (context_.prepared) context_.prepared();
    last_pump_ = context_.platform.system.TickCount();
    return true;
}

// A cache override that changed since it was last applied: its folder must be one the
// engine can create; the bootstrap then looks for the maintenance records below it.
void Interpreter::ApplyCacheOverride() {
    TVariableManager& vars = context_.variables;
    MaintenanceRecords& records = context_.Subsystem<MaintenanceRecords>();
    const Text value = vars.ValueOf(kOverrideCacheName);
    if (value.empty() || value == records.applied_override) return;
    std::vector<Text> created;
    if (!CreateFolderTreeNoting(context_.platform.files, value, created)) {
        RemoveCreatedFolders(context_.platform.files, created);
        vars.Assign(u"OVERRIDECACHE", u"", u"Failed Cache Override");
        records.applied_override.clear();
        return;
    }
    const Text folder = WithTrailingBackslash(value);
    vars.Assign(u"OVERRIDECACHE", folder, kInjectOverrideLabel);
    if (records.bootstrap) records.bootstrap();
    ++records.generation;
    // The value as it now stands, so that the next cycle sees no change.
    records.applied_override = vars.ValueOf(kOverrideCacheName);
    RemoveCreatedFolders(context_.platform.files, created);
}

// UNINSTALLLINK and ENGINECACHE as the current ALLUSERS and cache root give them; worked
// out again only when something they depend on changed.
void Interpreter::RefreshCacheLocation(bool store_changed) {
    const uint64_t generation = context_.Subsystem<MaintenanceRecords>().generation;
    if (!store_changed && generation == cache_generation_) return;
    RefreshCacheVariables(context_);
    cache_generation_ = generation;
}

void Interpreter::RefreshSettings() {
    TVariableManager& vars = context_.variables;
    Text log_path;
    {
        // One acquisition for the group; each read below still locks, re-entrantly.
        std::lock_guard hold(vars.Lock());
        log_path = vars.ValueOf(kLoggedName);
        context_.silent = IsTrue(vars.ValueOf(kSilentName));
        vars.SetSilent(context_.silent);
        context_.title = vars.ValueOf(kTitleName);
        context_.title_alone = EqualsNoCase(vars.ValueOf(kLogoName), u"TRUE");
    }
    context_.log.SetPath(log_path);
}

bool Interpreter::FetchNext() {
    const StatementTable& table = context_.script;
    const size_t count = table.StatementCount();
    while (pointer_ < count) {
        current_ = pointer_++;
        if (current_ < resolved_.size() ? resolved_[current_].visible : table.IsVisible(current_)) return true;
    }
    return false;
}

void Interpreter::Cycle() {
    TVariableManager& vars = context_.variables;
    Platform& platform = context_.platform;
    while (!ended_ && pointer_ < context_.script.StatementCount()) {
        const uint64_t now = platform.system.TickCount();
        if (now - last_pump_ > kPumpInterval) {
            platform.ui.PumpPendingMessages();
            last_pump_ = now;
        }
        const bool store_changed = !refreshed_ || vars.WatchedChanges() != refreshed_changes_;
        if (store_changed) {
            RefreshSettings();
            ApplyCacheOverride();
        }
        RefreshCacheLocation(store_changed);
        RefreshClock(now, store_changed);

        control_flow_.BeforeFetch(*this);
        if (context_.dialogs) context_.dialogs->BeforeFetch(*this);
        if (!FetchNext()) break;
        if (store_changed) {
            std::lock_guard hold(vars.Lock());
            const Text abort = FromBool(IsTrue(vars.ValueOf(kCancelledName)));
            if (!vars.Holds(kAbortName, abort)) vars.Assign(u"ABORT", abort, u"Cancel State");
        }
        refreshed_changes_ = vars.WatchedChanges();
        refreshed_ = true;
        if (context_.dialogs) context_.dialogs->BeforeDispatch(*this);
        Execute();
    }
}

void Interpreter::Execute() {
    const ResolvedStatement& statement = resolved_[current_];
    if (statement.plugin) {
        RunPluginStatement(*this);
        return;
    }
    if (statement.handler) statement.handler(*this);
}

void Interpreter::EndSequence() {
    context_.log.Write(u"    </quib>");
    context_.log.Write(u"    <ExitScript>");
    ExitScript();
    context_.log.Write(u"    </ExitScript>");
    // The medium the engine ran from was taken out: nothing after this point could load.
    MaintenanceRecords& records = context_.Subsystem<MaintenanceRecords>();
    const Text engine_folder = context_.variables.ValueOf(u"EXEDIR");
    Platform& platform = context_.platform;
    if (records.removable_media_end && !engine_folder.empty() && !platform.machine.OnFixedDrive(engine_folder) &&
        !platform.files.FolderExists(engine_folder))
        records.removable_media_end();
}

void Interpreter::ExitScript() {
    if (exit_script_done_) return;
    exit_script_done_ = true;
    ReleaseSingleInstance(context_);
    CloseOpenTextFile();
    MaintenanceRecords& records = context_.Subsystem<MaintenanceRecords>();
    records.parameters.clear();
    records.pinned_shortcuts.clear();
    // The tray icon and the dialogs are released here as those features arrive.
}

void Interpreter::ReportRuntimeError(TextView message) {
    const StatementTable& table = context_.script;
    const SourcePosition position = table.Position(current_);
    const Text line_number = FromInt(position.line + 1);
    const Text report = Text(u"Runtime error in setup script:") + u"\r\r" + u"Source File: " +
                        table.SourceFileTitle(current_) + u"\r" + u"Line Number: " + line_number +
                        u"\r\r" + Text(message);
    context_.log.Write(u"      <RuntimeError>" + table.SourceFileTitle(current_) + u"(" + line_number +
                      u"): " + Text(message) + u"</RuntimeError>");
    context_.ShowError(report);
    ExitScript();
}

}  // namespace zev
