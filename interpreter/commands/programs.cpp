// Programs, messages, restarts and the end of the run.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "interpreter/dispatch.h"
#include "interpreter/interpreter.h"
#include "interpreter/parameter_forms.h"
#include "interpreter/path_functions.h"
#include "interpreter/program_support.h"
#include "interpreter/system_queries.h"
#include "interpreter/taskbar_progress.h"
#include "interpreter/worker_runner.h"
#include "platform/launch_safety.h"
#include "script/pe_image.h"
#include "script/variable_manager.h"

namespace zev {

namespace {

// How long a cancelled launch wait may take to end.
constexpr uint32_t kCancelTimerMilliseconds = 5000;
// How often a waiting worker looks at the stop request.
constexpr uint32_t kLaunchPollMilliseconds = 1000;
// How long Terminate Process gives a process to end.
constexpr uint32_t kTerminateWaitMilliseconds = 3141;
constexpr int32_t kLaunchFailed = -1;
constexpr int32_t kCancelledExitCode = -314;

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

// ---- the waiting procedure ----

// Waits for a started program as the wait flag says; the exit code read afterwards (259
// when not waiting). A stop request ends the wait within one poll.
int32_t AwaitProgram(LaunchedProcess& process, bool wait, WorkerControl& control) {
    if (wait) {
        while (!process.WaitForExit(kLaunchPollMilliseconds))
            if (control.StopRequested()) return kCancelledExitCode;
    }
    return static_cast<int32_t>(process.ExitCode());
}

// Runs a launch on a worker while the main thread keeps the user interface alive and
// watches for cancellation. The exit code, or nothing when the cancellation ended the
// script (ABORTONERROR).
std::optional<int32_t> WaitForLaunch(Interpreter& interpreter, std::function<int32_t(WorkerControl&)> launch,
                                     TextView cancel_label) {
    RunContext& context = interpreter.context();
    TVariableManager& variables = interpreter.variables();
    if (context.refresh_progress)
        context.refresh_progress(variables.ValueOf(u"PROGRESSTEXT"),
                                 std::clamp<int64_t>(ParseInt(variables.ValueOf(u"PROGRESS")).value_or(0), 0, 100));
    WorkerOptions options;
    options.watchdog_milliseconds = kCancelTimerMilliseconds;
    options.watchdog_watches_progress = false;
    auto exit_code = std::make_shared<std::atomic<int32_t>>(kLaunchFailed);
    WorkerRunner runner(context, options);
    const WorkerOutcome outcome = runner.Run(
        [exit_code, launch = std::move(launch)](WorkerControl& control) { *exit_code = launch(control); });
    int32_t code = exit_code->load();
    if (outcome.stop_requested) code = kCancelledExitCode;
    if (outcome.stop_requested || IsTrue(variables.ValueOf(u"QUIB_IsCancelled"))) {
        bool ended = false;
        if (context.silent) {
            ended = FinishCancelledWait(interpreter, cancel_label);
        } else {
            TaskbarOverrideScope error_shown(context.Subsystem<TaskbarProgress>(), true);
            ended = FinishCancelledWait(interpreter, cancel_label);
        }
        if (ended) return std::nullopt;
    }
    return code;
}

// Starts a program through the shell ("open", then the default verb) and waits for it.
std::function<int32_t(WorkerControl&)> ShellLaunchBody(Processes& processes, ShellLaunch launch, bool wait) {
    return [&processes, launch = std::move(launch), wait](WorkerControl& control) -> int32_t {
        Result<std::unique_ptr<LaunchedProcess>> started = processes.ShellExecute(launch);
        if (!started) {
            ShellLaunch retry = launch;
            retry.verb.clear();
            started = processes.ShellExecute(retry);
        }
        if (!started || !*started) return kLaunchFailed;
        return AwaitProgram(**started, wait, control);
    };
}

void StoreExitCode(Interpreter& interpreter, TextView name, int32_t code) {
    if (!name.empty()) StoreResult(interpreter, name, FromInt(code));
}

// ---- launches ----

// A batch program would read its parameters through the command interpreter, where a
// value such as "x & other.exe" starts another program: such a launch is refused with
// the exit code of a launch that failed, and the setup log says why.
bool RefusedForCommandInterpreter(Interpreter& interpreter, TextView program, TextView parameters,
                                  TextView exit_name) {
    if (!CommandInterpreterWouldSplit(program, parameters)) return false;
    interpreter.context().log.Write(u"      <Refused>" + Text(program) +
                                    u": its parameters hold command-interpreter syntax</Refused>");
    StoreExitCode(interpreter, exit_name, kLaunchFailed);
    return true;
}

void RunProgram(Interpreter& interpreter) {
    const Text program = CleanedPathParameter(interpreter, 1);
    const bool hidden = FlagParameter(interpreter, 2);
    const Text parameters = CleanedPathParameter(interpreter, 3);
    const bool wait = FlagParameter(interpreter, 4);
    const Text exit_name = NameParameter(interpreter, 5, NameForm::Plain);
    CreateIfMissing(interpreter, exit_name);
    if (RefusedForCommandInterpreter(interpreter, program, parameters, exit_name)) return;
    ShellLaunch launch{u"open", program, parameters, ExtractPathPart(program, 3), hidden};
    const std::optional<int32_t> code = WaitForLaunch(
        interpreter, ShellLaunchBody(interpreter.platform().processes, std::move(launch), wait),
        u"Cancel at Run-Program Time");
    if (code) StoreExitCode(interpreter, exit_name, *code);
}

void RunProgramAs(Interpreter& interpreter) {
    const Text program = CleanedPathParameter(interpreter, 1);
    const Text folder = CleanedPathParameter(interpreter, 2);
    const Text parameters = CleanedPathParameter(interpreter, 3);
    const int64_t show = IntegerParameter(interpreter, 4);
    const Text user = CleanedPathParameter(interpreter, 5);
    const Text password = CleanedPathParameter(interpreter, 6);
    const Text domain = CleanedPathParameter(interpreter, 7);
    const Text exit_name = NameParameter(interpreter, 8, NameForm::Plain);
    const bool wait = FlagParameter(interpreter, 9);
    const Text environment = CleanedPathParameter(interpreter, 10);
    CreateIfMissing(interpreter, exit_name);
    if (RefusedForCommandInterpreter(interpreter, program, parameters, exit_name)) return;
    ProcessLaunch launch{program, QuotedCommandLine(program, parameters), folder, ShowModeOf(show),
                         EnvironmentEntriesOf(environment)};
    enum class Path { Deelevated, Credentials, Plain };
    Path path = Path::Plain;
    if (user == u"$QUIB_UAC$")
        path = Path::Deelevated;
    else if (!user.empty() && interpreter.platform().machine.Version().nt_family)
        path = Path::Credentials;
    Processes& processes = interpreter.platform().processes;
    auto body = [&processes, launch = std::move(launch), path, user, domain, password,
                 wait](WorkerControl& control) -> int32_t {
        LaunchOutcome outcome;
        switch (path) {
            case Path::Deelevated:
                outcome = processes.CreateProgramDeelevated(launch);
                break;
            case Path::Credentials:
                outcome = processes.CreateProgramAsUser(launch, user, domain, password);
                break;
            case Path::Plain: {
                Result<std::unique_ptr<LaunchedProcess>> created = processes.CreateProgram(launch);
                if (created) outcome.process = std::move(*created);
                outcome.failure_code = -11;
                break;
            }
        }
        if (!outcome.process) return outcome.failure_code;
        return AwaitProgram(*outcome.process, wait, control);
    };
    const std::optional<int32_t> code = WaitForLaunch(interpreter, std::move(body), u"Cancel at Run-As Time");
    if (code) StoreExitCode(interpreter, exit_name, *code);
}

void RemoteRunProgram(Interpreter& interpreter) {
    const Text program = CleanedPathParameter(interpreter, 1);
    const Text parameters = CleanedPathParameter(interpreter, 2);
    Text user = CleanedPathParameter(interpreter, 3);
    Text password = CleanedPathParameter(interpreter, 4);
    const Text computer = CleanedPathParameter(interpreter, 5);
    const Text result_name = NameParameter(interpreter, 6, NameForm::DollarAllowed);
    CreateIfMissing(interpreter, result_name);
    Platform& platform = interpreter.platform();
    Text connection = computer;
    if (const size_t pair = connection.find(u"\\\\"); pair != Text::npos) connection.erase(pair, 2);
    // A local WMI connection refuses credentials: this computer by any of its names.
    const Text name = platform.machine.ComputerName();
    const Text domain = EnvironmentValue(platform.system, u"USERDNSDOMAIN");
    if (connection.empty() || connection == u"." || EqualsNoCase(connection, name) ||
        (!domain.empty() && EqualsNoCase(connection, name + u"." + domain))) {
        user.clear();
        password.clear();
    }
    const Status created = platform.processes.CreateRemoteProcess(connection.empty() ? Text(u".") : connection, user,
                                                                  password, QuotedCommandLine(program, parameters));
    StoreResult(interpreter, result_name, created ? Text() : created.error().message);
}

// The light-mode setup made runnable: the engine's own image followed by the setup's
// content in place of the setup, the original kept beside it as ".nox".
bool PrepareLightModeSetup(FileSystem& files, TextView engine_path, const Text& setup) {
    Result<std::string> engine = files.ReadWholeFile(engine_path);
    if (!engine) return false;
    const std::optional<uint64_t> engine_end = PeImageEnd(*engine);
    if (!engine_end || *engine_end > engine->size()) return false;
    Result<std::string> content = files.ReadWholeFile(setup);
    if (!content) return false;
    const Text built = setup + u".to";
    std::string bytes = engine->substr(0, *engine_end);
    bytes += *content;
    if (!files.WriteWholeFile(built, bytes)) {
        IgnoreResult(files.DeleteFile(built), "a partial file is removed where it can be");
        return false;
    }
    if (!files.MoveFile(setup, setup + u".nox")) {
        IgnoreResult(files.DeleteFile(built), "the original is untouched; the copy goes");
        return false;
    }
    if (!files.MoveFile(built, setup)) {
        IgnoreResult(files.MoveFile(setup + u".nox", setup), "the original goes back where it was");
        IgnoreResult(files.DeleteFile(built), "the copy goes");
        return false;
    }
    return true;
}

void RunLightModeSetup(Interpreter& interpreter) {
    const Text setup = CleanedPathParameter(interpreter, 1);
    const Text exit_name = NameParameter(interpreter, 2, NameForm::Plain);
    const Text parameters = CleanedPathParameter(interpreter, 3);
    const bool wait = FlagParameter(interpreter, 4);
    CreateIfMissing(interpreter, exit_name);
    RunContext& context = interpreter.context();
    FileSystem& files = context.platform.files;
    if (!PrepareLightModeSetup(files, context.folders.executable_path, setup)) {
        StoreExitCode(interpreter, exit_name, kLaunchFailed);
        return;
    }
    const Text folder = ExtractPathPart(setup, 3);
    // The engine's own library stays where it is when the setup lies beside the engine.
    const bool copy_library = !EqualsNoCase(folder, context.folders.executable_folder);
    const Text library = folder + u"zev.lib";
    if (copy_library)
        IgnoreResult(files.CopyFile(context.folders.executable_folder + u"zev.lib", library, true),
                     "a setup that cannot open its archives reports that through its exit code");
    ShellLaunch launch{u"open", setup, parameters, folder, false};
    const std::optional<int32_t> code =
        WaitForLaunch(interpreter, ShellLaunchBody(context.platform.processes, std::move(launch), wait),
                      u"Cancel at Light-Mode Time");
    // The user's file is restored however the wait ended.
    if (copy_library) IgnoreResult(files.DeleteFile(library), "a stray library copy harms no one");
    IgnoreResult(files.DeleteFile(setup), "the move back below reports nothing either");
    IgnoreResult(files.MoveFile(setup + u".nox", setup), "nothing more can be done for the original here");
    if (code) StoreExitCode(interpreter, exit_name, *code);
}

void TerminateProcess(Interpreter& interpreter) {
    const Text executable = interpreter.Expanded(1);
    const Text result_name = NameParameter(interpreter, 2, NameForm::Plain);
    CreateIfMissing(interpreter, result_name);
    Platform& platform = interpreter.platform();
    bool ended = false;
    if (platform.machine.Version().nt_family) {
        const std::optional<Processes::RunningProcess> found = FindRunningProcess(platform.processes, executable);
        if (!found) {
            ended = true;
        } else if (platform.processes.EndProcess(found->id, kTerminateWaitMilliseconds)) {
            ended = !FindRunningProcess(platform.processes, executable);
        }
    }
    if (!result_name.empty()) StoreResult(interpreter, result_name, FromBool(ended));
}

void TerminateProgram(Interpreter& interpreter) {
    const Text title = CleanedPathParameter(interpreter, 1);
    const Text window_class = CleanedPathParameter(interpreter, 2);
    if (title.empty() && window_class.empty()) return;
    interpreter.platform().processes.CloseWindows(title, window_class);
}

// ---- messages ----

// Parameter n of a message statement: its translation when one applies, expanded.
Text MessageText(Interpreter& interpreter, size_t n) {
    const Text translated = Translated(interpreter, interpreter.Parameter(n), interpreter.Parameter(0), n);
    return interpreter.variables().Expand(translated);
}

void MessageBox(Interpreter& interpreter) {
    const Text title = MessageText(interpreter, 1);
    const Text text = MessageText(interpreter, 2);
    const int64_t icon = IntegerParameter(interpreter, 3);
    const int64_t buttons = IntegerParameter(interpreter, 4);
    const Text result_name = NameParameter(interpreter, 5, NameForm::Plain);
    RunContext& context = interpreter.context();
    if (context.silent) return;
    CreateIfMissing(interpreter, result_name);
    const VersionRecord version = context.platform.machine.Version();
    const MessageQuestion question =
        MessageBoxQuestion(version.nt_family && version.major >= 6, context.WizardTitle(), title, text, icon, buttons);
    MessageAnswer answer = MessageAnswer::Dismissed;
    {
        TaskbarOverrideScope shown(context.Subsystem<TaskbarProgress>(),
                                   TaskbarStateWhileAsking(icon, buttons) == TaskbarState::Error);
        answer = context.platform.ui.Ask(question);
    }
    if (!result_name.empty()) StoreResult(interpreter, result_name, MessageAnswerText(question, answer));
}

void MessageBalloon(Interpreter& interpreter) {
    const Text title = MessageText(interpreter, 1);
    const Text text = MessageText(interpreter, 2);
    const int64_t icon = IntegerParameter(interpreter, 3);
    const uint32_t seconds = BalloonSeconds(IntegerParameter(interpreter, 4));
    RunContext& context = interpreter.context();
    if (context.silent) return;
    ShellNotifications& notifications = context.platform.ui.Notifications();
    notifications.ShowTrayIcon(context.title);
    notifications.ShowBalloon(title, text, static_cast<int>(std::clamp<int64_t>(icon, 0, 2)), seconds);
    context.Subsystem<TaskbarProgress>().BalloonShown(seconds);
}

void SystemTray(Interpreter& interpreter) {
    const auto active = [&](size_t n) { return interpreter.Expanded(n) == u"TRUE"; };
    const bool minimize = active(1), show_icon = active(2), restore = active(3), remove_icon = active(4);
    RunContext& context = interpreter.context();
    ShellNotifications& notifications = context.platform.ui.Notifications();
    const auto show_tray_icon = [&] {
        if (context.silent) return;
        notifications.ShowTrayIcon(context.title);
        context.Subsystem<TaskbarProgress>().Overlay(true, context.title);
    };
    const auto restore_window = [&] {
        if (context.restore_from_tray) {
            context.restore_from_tray();
        } else {
            notifications.RestoreWizardWindow();
        }
        context.in_tray = false;
    };
    if (minimize) {
        show_tray_icon();
        notifications.HideWizardWindow();
        context.in_tray = true;
    }
    if (show_icon) show_tray_icon();
    if (restore) restore_window();
    if (remove_icon) {
        notifications.HideTrayIcon();
        context.Subsystem<TaskbarProgress>().Overlay(false, context.title);
        restore_window();
    }
}

// ---- restarts ----

void RebootComputer(Interpreter& interpreter) {
    IgnoreResult(interpreter.platform().processes.RestartWindows(),
                 "a refused restart leaves the machine running; the script ends either way");
    interpreter.EndScript();
}

void WriteResumeEntry(Interpreter& interpreter, const char16_t* key) {
    RunContext& context = interpreter.context();
    TVariableManager& variables = interpreter.variables();
    const RegistryRoot root = IsTrue(variables.ValueOf(u"ALLUSERS")) ? RegistryRoot::LocalMachine
                                                                      : RegistryRoot::CurrentUser;
    const Text name = ResumeEntryName(variables.ValueOf(u"PRODUCTCODE"));
    const Text& self_extractor = context.command_line.self_extractor_path;
    const Text starting_path = self_extractor.empty() ? context.folders.executable_path : self_extractor;
    const Text command = ResumeEntryCommand(starting_path, Trim(context.command_line.tail));
    if (!name.empty())
        IgnoreResult(context.platform.registry.WriteValue(RegistryView::Bits32, root, key, name,
                                                          RegistryValue::String(command)),
                     "the restart happens without the entry; resuming is then the user's step");
    RebootComputer(interpreter);
}

void RebootAndResume(Interpreter& interpreter) {
    WriteResumeEntry(interpreter, kRunOnceKey);
}

void RebootAndLogin(Interpreter& interpreter) {
    WriteResumeEntry(interpreter, kRunKey);
}

constexpr CommandRow kProgramCommands[] = {
    {u"Run Program", RunProgram, 5, {CreatesWhenGiven(5)}},
    {u"Run Program As", RunProgramAs, 10, {CreatesWhenGiven(8)}},
    {u"Run Light Mode Setup", RunLightModeSetup, 4, {CreatesWhenGiven(2)}},
    {u"Remote Run Program", RemoteRunProgram, 6, {CreatesWhenGiven(6)}},
    {u"Terminate Program", TerminateProgram, 2},
    {u"Terminate Process", TerminateProcess, 2, {CreatesWhenGiven(2)}},
    {u"MessageBox", MessageBox, 5, {CreatesWhenGiven(5)}},
    {u"MessageBalloon", MessageBalloon, 4},
    {u"System Tray", SystemTray, 4},
    {u"Terminate Install", TerminateInstall},
    {u"Terminate with Exit Code", TerminateWithExitCode, 1},
    {u"Reboot Computer", RebootComputer},
    {u"Reboot and Resume", RebootAndResume},
    {u"Reboot and Login", RebootAndLogin},
};

}  // namespace

CommandFamily ProgramCommands() {
    return kProgramCommands;
}

}  // namespace zev
