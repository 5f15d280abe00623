// The system query commands: settings, versions, folders, registry, processes, services
// and computers. They never change the system, and every outcome, failures included, is
// a value in the result variable.
#include <memory>

#include "interpreter/dispatch.h"
#include "interpreter/interpreter.h"
#include "interpreter/parameter_forms.h"
#include "interpreter/system_queries.h"
#include "interpreter/system_settings.h"
#include "interpreter/worker_runner.h"
#include "script/variable_manager.h"

namespace zev {

namespace {

// Separator token placed between the names that Find All Registry joins into one result value; it
// is not a real line break.
constexpr char16_t kNewline[] = u"$NEWLINE$";

// Returns a scope guard; each caller keeps it in an inner block so only the platform read runs
// under the redirection, and the guard is gone again before StoreResult.
std::unique_ptr<ScopeGuard> RedirectionFor(Interpreter& interpreter) {
    return RedirectionForBitnessMode(interpreter);
}

void GetSystemSettings(Interpreter& interpreter) {
    const Text result_name = NameParameter(interpreter, 1, NameForm::Plain);
    CreateIfMissing(interpreter, result_name);
    const int64_t number = IntegerParameter(interpreter, 2);
    RunContext& context = interpreter.context();
    Platform& platform = context.platform;
    // TARGETDIR is read from the variables, cleaned as a path and given a trailing backslash
    // before it reaches SystemSetting, so setting lookups always see it with a closing separator.
    SettingSources sources{platform.machine, platform.system, platform.registry, platform.files,
                           context.RegistryViewForMode(),
                           WithTrailingBackslash(CleanedPath(interpreter.variables(),
                                                             interpreter.variables().ValueOf(u"TARGETDIR")))};
    Text value;
    {
        const auto redirection = RedirectionFor(interpreter);
        // Parameter 2 picks the setting; whatever text SystemSetting returns, empty included, is
        // stored unchanged.
        value = SystemSetting(sources, number);
    }
    StoreResult(interpreter, result_name, value);
}

void GetOsOrSpLevel(Interpreter& interpreter) {
    const Text result_name = NameParameter(interpreter, 1, NameForm::Plain);
    CreateIfMissing(interpreter, result_name);
    const bool token = FlagParameter(interpreter, 2);
    RunContext& context = interpreter.context();
    WindowsVersion version;
    {
        const auto redirection = RedirectionFor(interpreter);
        version = ReadWindowsVersion(context.platform.machine, context.platform.registry, context.RegistryViewForMode());
    }
    // Parameter 2 chooses the result: when true, the version's token text; when false, only the
    // service pack number as decimal text.
    StoreResult(interpreter, result_name, token ? VersionToken(version) : FromInt(version.service_pack));
}

void GetFolderLocation(Interpreter& interpreter) {
    const Text result_name = NameParameter(interpreter, 1, NameForm::Plain);
    CreateIfMissing(interpreter, result_name);
    const int64_t number = IntegerParameter(interpreter, 2);
    const bool common = FlagParameter(interpreter, 3);
    RunContext& context = interpreter.context();
    // The registry view and the 64-bit flag both come from the run context's mode, so the same
    // folder number can resolve differently in each mode.
    FolderSources sources{context.platform.machine, context.platform.system, context.platform.registry,
                          context.RegistryViewForMode(), context.In64BitMode()};
    Text folder;
    {
        const auto redirection = RedirectionFor(interpreter);
        folder = FolderLocation(sources, number, common);
    }
    StoreResult(interpreter, result_name, folder);
}

// Parameter 1 of the registry commands: the variable name, and after a "|" the
// computer (expanded).
struct RegistryTarget {
    Text result_name;
    Text computer;
};

// Splits at the first "|": "RESULT|$PC$" gives the name "RESULT", kept as written, and the
// expansion of "$PC$" as the computer; with no bar the computer is empty.
RegistryTarget TargetParameter(Interpreter& interpreter) {
    const TextView written = interpreter.Parameter(1);
    const size_t bar = written.find(u'|');
    if (bar == TextView::npos) return {Text(written), Text()};
    return {Text(written.substr(0, bar)), interpreter.variables().Expand(written.substr(bar + 1))};
}

// Shared by the read and list commands; parameter 2 is the root number, parameter 3 the key path,
// and the view follows the current bitness mode.
RegistryQuery QueryParameters(Interpreter& interpreter, const RegistryTarget& target) {
    RegistryQuery query;
    query.computer = target.computer;
    query.root_number = IntegerParameter(interpreter, 2);
    query.key = CleanedPathParameter(interpreter, 3);
    query.view = interpreter.context().RegistryViewForMode();
    return query;
}

// Read Registry and Check Registry differ only in keep_tokens; both create the result variable,
// then read parameter 4 as the value name.
void ReadOrCheckRegistry(Interpreter& interpreter, bool keep_tokens) {
    const RegistryTarget target = TargetParameter(interpreter);
    CreateIfMissing(interpreter, target.result_name);
    RegistryQuery query = QueryParameters(interpreter, target);
    const Text value_name = CleanedPathParameter(interpreter, 4);
    Text value = ReadRegistryForScript(interpreter.platform().registry, query, value_name);
    // Read Registry turns any value that IsRegistryToken recognizes into an empty result; Check
    // Registry stores it as returned.
    if (!keep_tokens && IsRegistryToken(value)) value.clear();
    StoreResult(interpreter, target.result_name, value);
}

void ReadRegistry(Interpreter& interpreter) {
    ReadOrCheckRegistry(interpreter, false);
}

void CheckRegistry(Interpreter& interpreter) {
    ReadOrCheckRegistry(interpreter, true);
}

void FindAllRegistry(Interpreter& interpreter) {
    const RegistryTarget target = TargetParameter(interpreter);
    CreateIfMissing(interpreter, target.result_name);
    const RegistryQuery query = QueryParameters(interpreter, target);
    const bool keys = FlagParameter(interpreter, 4);
    // Parameter 4 chooses between listing keys and listing values; the names keep the order
    // ListRegistryForScript returns.
    const std::vector<Text> names = ListRegistryForScript(interpreter.platform().registry, query, keys);
    Text joined;
    for (size_t i = 0; i < names.size(); ++i) {
        // The separator goes only between entries: ["A","B"] becomes "A$NEWLINE$B", one entry
        // gives no separator, and no entries give an empty result.
        if (i) joined += kNewline;
        joined += names[i];
    }
    StoreResult(interpreter, target.result_name, joined);
}

void CheckProcess(Interpreter& interpreter) {
    const Text executable = interpreter.Expanded(1);
    const Text result_name = NameParameter(interpreter, 2, NameForm::Plain);
    CreateIfMissing(interpreter, result_name);
    // Stores the boolean text of whether a running process matched the expanded executable; the
    // process itself is not used.
    StoreResult(interpreter, result_name, FromBool(FindRunningProcess(interpreter.platform().processes, executable).has_value()));
}

void CheckService(Interpreter& interpreter) {
    const Text service = interpreter.Expanded(1);
    const Text computer = interpreter.Expanded(2);
    const Text result_name = NameParameter(interpreter, 3, NameForm::Plain);
    CreateIfMissing(interpreter, result_name);
    const Result<uint32_t> state = interpreter.platform().machine.ServiceState(computer, service);
    // A failed state query is passed on as state 0, so failures still store a state name rather
    // than raising an error.
    StoreResult(interpreter, result_name, ServiceStateName(state.value_or(0)));
}

void CheckComputer(Interpreter& interpreter) {
    const TextView written = interpreter.Parameter(1);
    const size_t bar = written.find(u'|');
    // With no bar, substr(0, npos) keeps the whole parameter, so the whole text is expanded as the
    // computer name.
    const Text computer = interpreter.variables().Expand(written.substr(0, bar));
    std::optional<int64_t> seconds;
    if (bar != TextView::npos) {
        const Text text(written.substr(bar + 1));
        seconds = ParseInt(text);
        // A time limit after the bar must be an integer; "PC|abc" stops the script with a
        // ScriptError.
        if (!seconds) throw ScriptError(NotAnIntegerMessage(text));
    }
    const Text result_name = NameParameter(interpreter, 2, NameForm::Plain);
    CreateIfMissing(interpreter, result_name);
    WorkerOptions options;
    options.bitness = WorkerBitness::EngineDefaults;
    // A cancelled check needs no grace: the connection attempt has nothing to undo.
    options.watchdog_milliseconds = 0;
    // The seconds become milliseconds with negatives clamped to 0: "PC|5" gives 5000.
    if (seconds) options.time_limit_milliseconds = static_cast<uint32_t>(std::max<int64_t>(*seconds, 0) * 1000);
    // A zero or negative limit would yield 0 ms, so it is raised to 1 ms: "PC|0" and "PC|-3" both
    // give 1.
    if (seconds && *seconds <= 0) options.time_limit_milliseconds = 1;
    // Held by shared_ptr and captured by value, so the worker and this function each own the flag,
    // and the worker can still set it after an abandoned run.
    auto connected = std::make_shared<std::atomic<bool>>(false);
    MachineQueries& machine = interpreter.platform().machine;
    WorkerRunner runner(interpreter.context(), options);
    // An empty computer name is replaced by "." before the WMI connection attempt; the worker
    // records only whether the attempt succeeded.
    const WorkerOutcome outcome = runner.Run([&machine, connected, name = computer.empty() ? Text(u".") : computer](
                                                 WorkerControl&) { *connected = machine.ConnectWmi(name).ok(); });
    // A run that was abandoned or asked to stop counts as unreachable, even if the connection flag
    // was already set.
    const bool reachable = !outcome.abandoned && !outcome.stop_requested && connected->load();
    StoreResult(interpreter, result_name, FromBool(reachable));
}

void FindAllComputers(Interpreter& interpreter) {
    const Text result_name = NameParameter(interpreter, 1, NameForm::DollarAllowed);
    CreateIfMissing(interpreter, result_name);
    const bool include_controllers = FlagParameter(interpreter, 2);
    const bool current_domain = FlagParameter(interpreter, 3);
    Platform& platform = interpreter.platform();
    // The current-domain flag builds the directory path from the LOGONSERVER and USERDNSDOMAIN
    // environment values; otherwise parameter 6 is passed first and parameter 5 second.
    const Text path = current_domain ? DirectoryPathOfDomain(EnvironmentValue(platform.system, u"LOGONSERVER"),
                                                             EnvironmentValue(platform.system, u"USERDNSDOMAIN"))
                                     : DirectoryPath(CleanedPathParameter(interpreter, 6),
                                                     CleanedPathParameter(interpreter, 5));
    Text joined;
    for (const MachineQueries::DirectoryComputer& computer : platform.machine.DirectoryComputers(path)) {
        // Entries whose primary group id is "516" are left out unless parameter 2 asks for them;
        // the remaining DNS host names are joined with "|".
        if (!include_controllers && computer.primary_group_id == u"516") continue;
        if (!joined.empty()) joined += u"|";
        joined += computer.dns_host_name;
    }
    StoreResult(interpreter, result_name, joined);
}

// Each row gives the command name, its handler, the highest parameter the handler reads and the
// parameter holding the result variable; the registry rows take only the part before the bar as
// that name.
constexpr CommandRow kSystemQueryCommands[] = {
    {u"Get System Settings", GetSystemSettings, 2, {Creates(1)}},
    {u"Get OS or SP Level", GetOsOrSpLevel, 2, {Creates(1)}},
    {u"Get Folder Location", GetFolderLocation, 3, {Creates(1)}},
    {u"Read Registry", ReadRegistry, 4, {Creates(1, NameRequired::Always, NamePart::BeforeBar)}},
    {u"Check Registry", CheckRegistry, 4, {Creates(1, NameRequired::Always, NamePart::BeforeBar)}},
    {u"Find All Registry", FindAllRegistry, 4, {Creates(1, NameRequired::Always, NamePart::BeforeBar)}},
    {u"Find All Computers", FindAllComputers, 6, {Creates(1)}},
    {u"Check Process", CheckProcess, 2, {Creates(2)}},
    {u"Check Computer", CheckComputer, 2, {Creates(2)}},
    {u"Check Service", CheckService, 3, {Creates(3)}},
};

}  // namespace

// Hands the whole table out as one family for the dispatcher.
CommandFamily SystemQueryCommands() {
    return kSystemQueryCommands;
}

}  // namespace zev
