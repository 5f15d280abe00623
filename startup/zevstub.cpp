/*
 * Drives a setup run from process start to clean-up. StubMain parses the command line, and then
 * either hands the process to out-of-process extraction or connects the subsystems and starts
 * SetupRun. SetupRun::Run goes through a fixed order: compatibility marks, folders, a private
 * support folder, an optional preparation window, the script read from the bytes appended to the
 * executable, resource extraction, package copy, dialog preload and then the interpreter. Failures
 * take two forms: EarlyExit carries a chosen exit code after a message, and any std::exception
 * becomes kExitRuntimeError with a logged error. active_run lets the unexpected-end reporters
 * reach the current run's log and UI from any thread.
 */
#include "startup/zevstub.h"

#include <atomic>
#include <exception>

#include "engines/native_engine.h"
#include "interpreter/cache_location.h"
#include "interpreter/interpreter.h"
#include "interpreter/path_functions.h"
#include "interpreter/program_support.h"
#include "interpreter/run_context.h"
#include "media/archive_routines.h"
#include "media/component_model.h"
#include "media/setup_source.h"
#include "script/pe_image.h"
#include "startup/command_line.h"
#include "startup/command_table.h"
#include "startup/maintenance.h"
#include "startup/out_of_process_extract.h"
#include "startup/preparation_look.h"
#include "ui/dialog_engine.h"

namespace zev {

namespace {

// This is the upper bound on the zevN names tried in the temporary folder. If every one is taken,
// start-up ends with a runtime error.
constexpr int kSupportFolderAttempts = 100000;
constexpr char16_t kRuntimeErrorInInstall[] = u"Runtime error in install: ";
constexpr char16_t kLogoFileName[] = u"quorvane.png";
constexpr char16_t kLogoResource[] = u"ZERERU";

// The run whose log and message an unexpected end reports; set while StubMain runs.
std::atomic<RunContext*> active_run{nullptr};

// Publishes the run in active_run for its lifetime and then puts back whatever was there before,
// so a nested scope restores the outer run instead of clearing it. Copying is deleted because each
// copy would restore on destruction.
class ActiveRunScope {
public:
    explicit ActiveRunScope(RunContext& context) : previous_(active_run.exchange(&context)) {}
    ~ActiveRunScope() { active_run.store(previous_); }
    ActiveRunScope(const ActiveRunScope&) = delete;
    ActiveRunScope& operator=(const ActiveRunScope&) = delete;

private:
    RunContext* previous_;
};

// Ends the run early with an exit code, after the support folder has been removed.
struct EarlyExit {
    // Run returns this as the process exit code. Any message was already shown by Fail before the
    // throw.
    int code;
};

// Cuts the extension part off the file name part by length. The result is the setup name shared by
// the .res, .msi and .msp files beside the executable.
Text FileNameWithoutExtension(TextView path) {
    const Text name = FileNamePart(path);
    return name.substr(0, name.size() - FileExtensionPart(name).size());
}

// Keeps one run's state between the start-up steps. The preparation window lives from
// ShowPreparationWindow until the end of PreloadDialogs, and dialogs_ owns the engine that
// context_.dialogs points to until RunScript shuts it down.
class SetupRun {
public:
    explicit SetupRun(RunContext& context) : context_(context), log_(context.log) {}

    int Run();

private:
    void WriteCompatibilityMarks();
    void ComputeFolders();
    void CreateSupportFolder();
    void LoadScript();
    void ExtractResources();
    void CopyPackage();
    void PreloadDialogs();
    void RunScript();
    void RemoveSupportFolder();
    // The script ended after the engine's removable medium was taken out.
    void EndAfterEject();
    void ShowPreparationWindow();
    // Start-up's message boxes are owned by the preparation window while it exists.
    void ShowStartupMessage(TextView text);
    void Fail(int code, TextView message);

    RunContext& context_;
    SetupLog& log_;
    std::unique_ptr<PreparationWindow> window_;
    std::unique_ptr<DialogEngine> dialogs_;
};

// A silent run shows nothing at all. Once PreloadDialogs has closed the preparation window, the
// platform's UI shows the box instead.
void SetupRun::ShowStartupMessage(TextView text) {
    if (context_.silent) return;
    if (window_)
        window_->ShowMessage(context_.WizardTitle(), text, MessageIcon::Error);
    else
        context_.platform.ui.ShowMessage(context_.WizardTitle(), text, MessageIcon::Error);
}

// This never returns. Run catches the EarlyExit, removes the support folder and returns code as
// the exit code.
void SetupRun::Fail(int code, TextView message) {
    ShowStartupMessage(message);
    throw EarlyExit{code};
}

void SetupRun::ShowPreparationWindow() {
    Platform& platform = context_.platform;
    const RunFolders& folders = context_.folders;
    const OsVersion version = platform.system.Version();
    Text logo;
    // A logo file is written only from version 5.1 on; older versions get an empty logo path. The
    // logo goes into the support folder, so CreateSupportFolder must already have run.
    if (version.major > 5 || (version.major == 5 && version.minor >= 1)) {
        // The built-in logo until the resource archive brings the product's own. A logo
        // that cannot be written only leaves the picture empty.
        logo = folders.support_folder + kLogoFileName;
        if (Result<std::string> picture = platform.system.ExecutableResource(kLogoResource))
            IgnoreResult(platform.files.WriteWholeFile(logo, *picture), "the picture stays empty");
    }
    // The window's background comes from setup.bmp beside the executable, not from the support
    // folder.
    window_ = platform.ui.ShowPreparationWindow(
        folders.executable_folder + u"setup.bmp",
        ChoosePreparationWindowLook(version, platform.registry, context_.WizardTitle()),
        u"Quorvane is preparing the Quorvane Wizard which will install this application. Please wait.", logo);
}

void SetupRun::WriteCompatibilityMarks() {
    // These marks only tune the system's compatibility prompts: a mark that cannot be
    // written changes nothing else. They go to the engine's default (32-bit) view.
    try {
        Platform& platform = context_.platform;
        const OsVersion version = platform.system.Version();
        const Text exe = platform.system.ExecutablePath();
        // Version 6.1 and later get the IsHostApp mark under the executable's file name. Version
        // 6.0 gets a value named by the full executable path, and earlier versions get neither.
        if (version.major > 6 || (version.major == 6 && version.minor >= 1)) {
            IgnoreResult(platform.registry.WriteValue(RegistryView::Bits32, RegistryRoot::ClassesRoot,
                                                      u"Applications\\" + FileNamePart(exe), u"IsHostApp",
                                                      RegistryValue::String(u"")),
                         "a compatibility mark only");
        } else if (version.major == 6 && version.minor == 0) {
            IgnoreResult(
                platform.registry.WriteValue(
                    RegistryView::Bits32, RegistryRoot::CurrentUser,
                    u"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted",
                    exe, RegistryValue::Dword(32)),
                "a compatibility mark only");
        }
    } catch (...) {
    }
}

void SetupRun::ComputeFolders() {
    Platform& platform = context_.platform;
    RunFolders& folders = context_.folders;
    folders.executable_path = platform.system.ExecutablePath();
    // Every folder set here ends in a backslash, so later code builds paths by plain
    // concatenation.
    folders.executable_folder = WithTrailingBackslash(FolderPart(folders.executable_path));
    folders.setup_name = FileNameWithoutExtension(folders.executable_path);
    folders.temporary_folder = WithTrailingBackslash(platform.system.TemporaryFolder());
    IgnoreResult(platform.files.CreateFolderTree(folders.temporary_folder),
                 "creating the support folder in it reports the failure");
    // For C:\dl\setup.exe with setup name "setup", the archive is C:\dl\setup.res.
    folders.resource_archive = folders.executable_folder + folders.setup_name + u".res";
    folders.media_root = folders.executable_folder;
}

void SetupRun::CreateSupportFolder() {
    FileSystem& files = context_.platform.files;
    const Text& temp = context_.folders.temporary_folder;
    // Tries temp\zev1, then temp\zev2, and so on. A name already used by a folder or a file is
    // passed over, so if zev1 exists the run takes zev2, and a stale folder is never reused.
    for (int n = 1; n <= kSupportFolderAttempts; ++n) {
        const Text candidate = temp + u"zev" + FromInt(n);
        if (files.FolderExists(candidate) || files.FileExists(candidate)) continue;
        // Creation fails when another process took the name first: never share a folder.
        if (files.CreatePrivateFolder(candidate)) {
            context_.folders.support_folder = candidate + u"\\";
            return;
        }
    }
    throw std::runtime_error("Unable to create a support folder in " + ToUtf8(temp));
}

void SetupRun::LoadScript() {
    FileSystem& files = context_.platform.files;
    const Text& exe = context_.folders.executable_path;

    log_.Write(u"    <StubSize>");
    Result<std::string> image = files.ReadWholeFile(exe);
    if (!image) ThrowFailure(u"Unable to read " + exe, image.error());
    // PeImageEnd gives the offset where the PE image ends. Everything after that offset in the
    // file is the script.
    const auto stub_size = PeImageEnd(*image);
    if (!stub_size) throw std::runtime_error("The setup executable is damaged: its section table cannot be read");
    // An executable with nothing appended carries no script, so the run ends with kExitNoScript
    // after the message.
    if (*stub_size >= image->size()) Fail(kExitNoScript, u"For internal use only");
    log_.Write(u"    </StubSize>");

    // The script is loaded from the bytes read here and never from a file: a copy on disk
    // could be replaced by another process between writing and reading it back.
    log_.Write(u"    <StubData>");
    const std::string_view appended = std::string_view(*image).substr(*stub_size);
    log_.Write(u"    </StubData>");

    log_.Write(u"    <GlobalLists>");
    context_.script.LoadFromBytes(appended);
    // The component tree exists from here on, so that dialogs show it before any
    // component statement has run.
    context_.components = std::make_shared<ComponentModel>(context_);
    log_.Write(u"    </GlobalLists>");
}

void SetupRun::ExtractResources() {
    log_.Write(u"    <ExtractArchive>");
    const RunFolders& folders = context_.folders;
    // A missing archive ends the run with kExitResourceMissing before any extraction is tried. An
    // unreadable archive first logs the archive error and its origin, then ends the run with
    // kExitResourceUnreadable.
    if (!context_.platform.files.FileExists(folders.resource_archive))
        Fail(kExitResourceMissing, u"Setup resource not found");
    ExtractRequest request;
    request.archive = folders.resource_archive;
    request.output_folder = folders.support_folder;
    if (Status extracted = ExtractArchiveRoutine(ArchiveEnvironmentOf(context_), request, nullptr); !extracted) {
        log_.Write(u"      " + ArchiveErrorText(extracted.error()));
        log_.WriteErrorOrigin(extracted.error());
        Fail(kExitResourceUnreadable, u"Setup resource decompression failure");
    }
    log_.Write(u"    </ExtractArchive>");
    // The archive may have put the product's own logo at the same path the built-in one was
    // written to, so the window reads it again.
    if (window_) window_->ReloadLogo(folders.support_folder + kLogoFileName);
}

void SetupRun::CopyPackage() {
    log_.Write(u"    <ResourcePath>");
    FileSystem& files = context_.platform.files;
    RunFolders& folders = context_.folders;
    // Each .msi or .msp file that exists beside the executable is copied into the support folder
    // under the same name. A missing one is skipped, and a failed copy becomes a runtime error
    // through OrThrow.
    for (const char16_t* extension : {u".msi", u".msp"}) {
        const Text source = folders.executable_folder + folders.setup_name + extension;
        if (!files.FileExists(source)) continue;
        const Text target = folders.support_folder + folders.setup_name + extension;
        files.CopyFile(source, target, true).OrThrow(u"Unable to copy " + source);
        IgnoreResult(files.SetNormalAttributes(target), "a read-only copy serves the installation as well");
    }
    log_.Write(u"    </ResourcePath>");
    folders.data_folder = folders.executable_folder + u"data\\";
}

void SetupRun::PreloadDialogs() {
    log_.Write(u"    <Dialogs>");
    const StatementTable& script = context_.script;
    int count = 0;
    for (size_t i = 0; i < script.StatementCount(); ++i)
        if (script.Command(i) == u"Display Dialog" && script.Flag(i) != u"C") ++count;
    if (window_) {
        window_->SetProgressRange(count);
        window_->SetProgressPosition(0);
    }
    dialogs_ = std::make_unique<DialogEngine>(context_);
    dialogs_->Initialise(context_.folders.support_folder);
    // Loading itself does not depend on the window: the callback only moves the bar, and only
    // while a window exists.
    dialogs_->LoadScriptDialogs([this](int loaded) {
        if (window_) window_->SetProgressPosition(loaded);
    });
    context_.dialogs = dialogs_.get();
    log_.Write(u"    </Dialogs>");
    // The window closes here, before the script runs, so any later start-up message goes through
    // the platform's UI.
    window_.reset();
}

void SetupRun::RunScript() {
    log_.Write(u"  <RunScript>");
    // The hook must be set before the interpreter starts, because the interpreter calls it when
    // the medium is taken out. It captures this, so it is valid only while this SetupRun exists.
    context_.Subsystem<MaintenanceRecords>().removable_media_end = [this] { EndAfterEject(); };
    Interpreter interpreter(context_);
    // An exception from the interpreter skips everything below and reaches Run's handler, which
    // still removes the support folder.
    interpreter.Run(context_.folders.resource_package);
    try {
        // A failure in AfterRun is only logged. Neither the exit code nor the rest of the
        // tear-down is affected.
        AfterRun(context_);
    } catch (const std::exception& error) {
        log_.Write(u"      < The maintenance records were not saved: " + FromUtf8(error.what()) + u" >");
    }
    if (dialogs_) dialogs_->ShutDown();
    dialogs_.reset();
    log_.Write(u"  </RunScript>");
    log_.Write(u"  <Free>");
    context_.script.Clear();
    log_.Write(u"  </Free>");
}

// Does in one call what RunScript's tail and Run's clean-up do after a normal end: save, free the
// script, remove the support folder and close the log. It then passes the current exit code to
// TerminateProcess. Unlike RunScript, it calls EndOfRunSave directly rather than AfterRun.
void SetupRun::EndAfterEject() {
    try {
        EndOfRunSave(context_);
    } catch (const std::exception& error) {
        log_.Write(u"      < The maintenance records were not saved: " + FromUtf8(error.what()) + u" >");
    }
    log_.Write(u"  </RunScript>");
    log_.Write(u"  <Free>");
    context_.script.Clear();
    log_.Write(u"  </Free>");
    log_.Write(u"  <CachedSupportDir>");
    RemoveSupportFolder();
    log_.Write(u"  </CachedSupportDir>");
    log_.Write(u"  <RemovableMediaPrematureEject>");
    log_.Write(u"  </RemovableMediaPrematureEject>");
    log_.Write(u"</Quorvane>");
    context_.platform.processes.TerminateProcess(static_cast<uint32_t>(context_.exit_code));
}

void SetupRun::RemoveSupportFolder() {
    RemoveSupportFolderTree(context_.platform.files, context_.folders.support_folder);
}

// The order matters because each step needs an earlier one. The log path needs ComputeFolders, the
// support folder needs the temporary folder, and both the window's logo and resource_package need
// the support folder. PreloadDialogs needs the loaded script and the extracted resources.
int SetupRun::Run() {
    const CommandLine& command_line = context_.command_line;
    try {
        WriteCompatibilityMarks();
        ComputeFolders();
        log_.SetPath(command_line.log_path);
        log_.Write(u"<Quorvane>");
        log_.Write(u"    <SupportDir>");
        CreateSupportFolder();
        // resource_package names the .msi copy that CopyPackage places in the support folder, and
        // this is the path the interpreter is given.
        context_.folders.resource_package = context_.folders.support_folder + context_.folders.setup_name + u".msi";
        log_.Write(u"    </SupportDir>");

        log_.Write(u"  <SetupSplash>");
        // Both a silent run and the suppress-windows switch skip the window, so every later step
        // checks window_ first.
        if (!context_.silent && !command_line.suppress_windows) ShowPreparationWindow();
        LoadScript();
        ExtractResources();
        CopyPackage();
        PreloadDialogs();
        log_.Write(u"  </SetupSplash>");
        RunScript();
    } catch (const EarlyExit& early) {
        // An early exit returns straight after removing the folder. The CachedSupportDir and
        // closing tags are therefore not written to the log.
        window_.reset();
        // The support folder is ours alone: leave nothing behind in the user's temporary folder.
        RemoveSupportFolder();
        return early.code;
    } catch (const std::exception& error) {
        // For a platform failure, the origin of the system error is logged before the message.
        if (auto failure = dynamic_cast<const PlatformFailure*>(&error)) log_.WriteErrorOrigin(failure->error());
        const Text text = FromUtf8(error.what());
        log_.Write(u"  <Error>" + text + u"</Error>");
        ShowStartupMessage(kRuntimeErrorInInstall + text);
        window_.reset();
        // Unlike an early exit, a runtime error falls through to the shared clean-up below and
        // returns kExitRuntimeError through exit_code.
        context_.exit_code = kExitRuntimeError;
    }
    log_.Write(u"  <CachedSupportDir>");
    RemoveSupportFolder();
    log_.Write(u"  </CachedSupportDir>");
    log_.Write(u"</Quorvane>");
    // Another run of the same build holds the single-instance marker.
    if (context_.Subsystem<MaintenanceRecords>().another_instance) return kExitNormal;
    return context_.exit_code;
}

}  // namespace

void RemoveSupportFolderTree(FileSystem& files, TextView folder) {
    // An empty path means no support folder was ever created, as when CreateSupportFolder threw.
    if (folder.empty() || !files.FolderExists(folder)) return;
    // Files still closing (scanners, the system's own handles) can make one pass miss some.
    for (int pass = 0; pass < 3; ++pass)
        if (files.DeleteFolderContents(folder)) break;
    // This runs even when all three passes failed; removing a folder that is not empty then fails
    // and is ignored.
    IgnoreResult(files.RemoveEmptyFolder(folder), "what stays behind in the temporary folder harms no one");
}

// The extraction mode returns before any hook is connected and before the variables see the
// command line. At that point no support folder or log exists yet.
int StubMain(Platform& platform, TVariableManager& variables) {
    RunContext context(platform, variables, zev::EngineCommands());
    ActiveRunScope active(context);
    context.command_line = ParseCommandLine(platform.system.RawCommandLine());
    if (context.command_line.out_of_process_extract) return RunOutOfProcessExtract(context);
    context.silent = context.command_line.silent;
    ConnectSetupSourceLocation(context);
    ConnectNativeEngine(context);
    // These hooks must be connected before SetupRun starts the interpreter, which looks them up.
    ConnectMaintenanceRecords(context);
    variables.SetSilent(context.silent);
    variables.SetCommandLinePairs(context.command_line.pairs);
    SetupRun run(context);
    return run.Run();
}

void LogUnexpectedEnd(TextView description) {
    // active_run is atomic so that any thread can read it. With no run active, nothing is logged.
    if (RunContext* context = active_run.load()) context->log.Write(u"  <Error>" + Text(description) + u"</Error>");
}

void ShowUnexpectedEnd(TextView description) {
    RunContext* context = active_run.load();
    // Nothing is shown when no run is active or when the run is silent.
    if (context == nullptr || context->silent) return;
    context->platform.ui.ShowMessage(context->WizardTitle(), kRuntimeErrorInInstall + Text(description),
                                     MessageIcon::Error);
}

}  // namespace zev
