// An in-memory platform for native tests: a file system of Windows-style paths
// (letter case ignored), a registry, message boxes that are recorded instead of shown,
// plug-ins that are plain functions, and a process exit that throws.
#pragma once

#include <functional>
#include <map>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <deque>
#include <set>

#include "platform/fake/fake_calls.h"
#include "platform/fake/fake_machine.h"
#include "platform/fake/fake_configuration.h"
#include "platform/platform.h"

namespace zev::fake {

// Thrown by FakeProcesses::TerminateProcess in place of ending the test process.
struct ProcessTerminated {
    uint32_t exit_code;
};

// Every port records its calls in `calls` and fails a call when a test planned it
// (FakeCallLog::FailCall), before doing any work. Helpers meant for test set-up
// (AddFile, SetShortPath, ...) are neither recorded nor failed.
class FakeFileSystem final : public FileSystem {
public:
    bool FileExists(TextView path) override;
    bool FolderExists(TextView path) override;
    Status CreateFolder(TextView path) override;
    Status CreatePrivateFolder(TextView path) override;
    Status CreateFolderTree(TextView path) override;
    Result<std::string> ReadWholeFile(TextView path) override;
    Result<uint64_t> FileSize(TextView path) override;
    Result<std::string> ReadFileTail(TextView path, uint64_t offset) override;
    Status WriteWholeFile(TextView path, std::string_view bytes) override;
    Status AppendToFile(TextView path, std::string_view bytes) override;
    Status CopyFile(TextView from, TextView to, bool overwrite) override;
    Status SetNormalAttributes(TextView path) override;
    Status DeleteFile(TextView path) override;
    // Files held open (held_open, appending) stay with their folders; the call then fails
    // with 32 after deleting the rest.
    Status DeleteFolderContents(TextView path) override;
    Status RemoveEmptyFolder(TextView path) override;
    // Relative paths are taken relative to "C:\"; "." and ".." segments are resolved.
    Result<Text> FullPathName(TextView path) override;
    Text CurrentFolder() override;
    Status SetCurrentFolder(TextView path) override;
    Text current_folder = u"C:\\";  // relative paths are not resolved against it
    // Only the short forms given by SetShortPath exist.
    Result<Text> ShortPathName(TextView path) override;
    // The name given by SetEntryName, else the name the entry was created with; fails
    // when no file or folder exists at the path, and for a wildcard pattern.
    Result<Text> DirectoryEntryName(TextView path) override;
    // Names the file prefix + hexadecimal number + ".tmp", skipping names in use.
    Result<Text> CreateTemporaryFile(TextView folder, TextView prefix) override;
    Result<std::string> ReadFileRange(TextView path, uint64_t offset, size_t length) override;
    // Folders and files of the pattern's folder whose names match, sorted by name as an
    // NTFS volume returns them; names in lower case. "*.*" matches every name.
    Result<std::vector<FoundEntry>> FindEntries(TextView pattern) override;
    // The figures of volume_space for every path; fails while it is unset.
    Result<VolumeSpace> QueryVolumeSpace(TextView path) override;
    // Reads the file as UTF-8 lines: "[section]" headers and "key=value" lines, names
    // compared without regard to case, blanks around names and values and one pair of
    // enclosing quotes removed.
    Text ReadProfileString(TextView file, TextView section, TextView key, size_t buffer_characters) override;
    Result<std::vector<FolderEntry>> ListFolder(TextView folder) override;
    // A folder is renamed with everything inside, unless a file inside is held open by a
    // holder that does not allow renaming.
    Status MoveFile(TextView from, TextView to) override;
    // Gives the link a copy of the file's bytes and records the pair in hard_links.
    Status CreateHardLink(TextView existing, TextView link) override;
    Status SetCompressed(TextView path) override;
    Status SetUncompressed(TextView path) override;
    Result<std::unique_ptr<AppendingFile>> CreateNewFile(TextView path) override;
    // Attributes as set; a file never given any reads as kArchive. A read-only file cannot
    // be opened exclusively (access denied); DeleteFile clears the flag first, as the
    // Windows adapter does.
    Result<uint32_t> GetAttributes(TextView path) override;
    Status SetAttributes(TextView path, uint32_t attributes) override;
    // The time given by SetModificationTime, else the time the file was last written by
    // the fake (a counter that grows with every write).
    Result<uint64_t> ModificationTime(TextView path) override;
    // Reports progress in steps of copy_step bytes (at least once, also for an empty file).
    Status CopyFileWithProgress(TextView from, TextView to, const CopyProgress& progress,
                                CopyTarget target = CopyTarget::Replace) override;
    // As MoveFile for a file, failing with 183 when a file or folder holds the name.
    Status RenameFileToNew(TextView from, TextView to) override;
    // Fails with 32 for a file in held_open or open for appending.
    Status ProbeExclusiveOpen(TextView path) override;
    // Records the pair in scheduled_moves (as given); the system checks nothing then.
    Status ScheduleMoveAtRestart(TextView from, TextView to) override;
    // Appends go straight into the file's bytes; the file counts as held open (for
    // writing: ReadWholeFile fails with 32 too) until the returned object is destroyed.
    // Flushes are counted in flushes.
    Result<std::unique_ptr<AppendingFile>> OpenAppendingFile(TextView path) override;

    FakeCallLog calls;
    // Files another process holds open (keys): an exclusive open and a deletion fail
    // with 32; a move fails with 32 too unless the value is true (the holder allows
    // renaming, as a running program does).
    std::map<Text, bool> held_open;
    std::vector<std::pair<Text, Text>> scheduled_moves;
    uint64_t copy_step = 65536;
    std::atomic<int> flushes{0};
    void SetModificationTime(TextView path, uint64_t time);

    // Test set-up and inspection.
    void AddFile(TextView path, std::string bytes);
    void AddFolder(TextView path);
    // The bytes of a file, and whether one exists, without a log entry: for the other
    // fakes and for test assertions.
    std::optional<std::string> Contents(TextView path);
    bool Holds(TextView path);
    std::vector<Text> FilesUnder(TextView folder);
    bool HoldsFolder(TextView path);
    // For the other fakes: stores a file as WriteWholeFile does (failing the same way
    // when its folder is missing), without a log entry.
    Status StoreFile(TextView path, std::string bytes);
    // The failure the system reports for a path where nothing is: file not found, or
    // path not found when the folder is missing too.
    Error WhyMissing(TextView path);
    std::vector<Text> private_folders;  // every folder made by CreatePrivateFolder, in order
    void SetShortPath(TextView path, TextView short_form);
    void SetEntryName(TextView path, TextView name);
    std::optional<VolumeSpace> volume_space;
    std::vector<Text> volume_queries;  // every path QueryVolumeSpace was asked about
    // Long-path forms ("\\?\" + path) name the same entries as the plain paths.
    // Paths (as keys: lower case, "\\") reachable only in their long-path form, as names
    // too long for the plain form are on Windows.
    std::set<Text> long_path_only;
    // Destinations no move reaches (a copy or link still does); folders whose listing fails.
    std::set<Text> move_refused;
    std::set<Text> unlistable;
    std::vector<std::pair<Text, Text>> hard_links;  // (existing, link) as keys
    std::set<Text> compressed;                      // keys
    static Text Key(TextView path);

private:
    std::optional<Error> Enter(TextView operation, TextView subject) { return calls.Enter(operation, subject); }
    bool ParentExists(const Text& key);
    // Why nothing is at key: the file is missing (2) or already its folder (3).
    Error Missing(const Text& key);
    bool Unreachable(TextView path);
    Status MakeFolder(TextView path);
    Status MakeFolderTree(TextView path);
    Status CopyBytes(TextView from, TextView to, bool overwrite);
    Status MoveFolder(const Text& source, const Text& target, TextView to);
    // MoveFile once its call is recorded.
    Status MoveEntry(TextView from, TextView to);
    std::recursive_mutex lock_;
    std::map<Text, std::string> files_;  // key: normalised lower-case path
    std::set<Text> folders_;
    std::map<Text, Text> short_paths_;   // key: as files_
    std::map<Text, Text> entry_names_;   // key: as files_
    std::map<Text, Text> created_names_;  // key: as files_; the last component as created
    // Records the name of an entry made at path unless one of that key exists already.
    void NoteCreated(const Text& key, TextView path);
    void NoteWritten(const Text& key);
    uint32_t AttributesOf(const Text& key);
    uint32_t next_temporary_number_ = 1;
    std::map<Text, uint32_t> attributes_;   // key: as files_
    std::map<Text, uint64_t> times_;        // key: as files_
    std::map<Text, int> appending_;         // open appending files by key
    uint64_t write_clock_ = 130000000000000000ull;
    friend class FakeAppendingFile;
};

// A registry of keys and values for each root, shared by the two views the way
// 64-bit Windows shares them, with one split: HKEY_LOCAL_MACHINE\SOFTWARE. In the 32-bit
// view that key is HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node of the 64-bit view, so a
// 32-bit write shows there, as on Windows. Everything else is one tree for both views,
// which is a simplification: Windows also gives the 32-bit view its own parts of
// HKEY_CLASSES_ROOT (CLSID and others) and of HKEY_CURRENT_USER\Software\Classes.
// With split_views false the fake is a 32-bit Windows: one registry, no WOW6432Node.
//
// Subkeys are listed sorted without regard to case and values in the order they were
// first written, as Windows lists them.
class FakeRegistry final : public Registry {
public:
    FakeRegistry();
    ~FakeRegistry() override;

    Result<RegistryValue> ReadValue(RegistryView view, RegistryRoot root, TextView key, TextView name) override;
    Status WriteValue(RegistryView view, RegistryRoot root, TextView key, TextView name,
                      const RegistryValue& value) override;
    Status DeleteValue(RegistryView view, RegistryRoot root, TextView key, TextView name) override;
    Status ProbeKey(RegistryView view, RegistryRoot root, TextView key) override;
    Status CreateKey(RegistryView view, RegistryRoot root, TextView key) override;
    Status DeleteKey(RegistryView view, RegistryRoot root, TextView key) override;
    Status DeleteKeyTree(RegistryView view, RegistryRoot root, TextView key) override;
    Result<std::vector<Text>> ListSubkeys(RegistryView view, RegistryRoot root, TextView key) override;
    Result<std::vector<Text>> ListValues(RegistryView view, RegistryRoot root, TextView key) override;
    // Reaches this computer (computer_name) and those of remote_computers (names with or
    // without "\\", case ignored); any other name fails with system_error::kBadNetworkPath.
    Result<std::unique_ptr<Registry>> ConnectRemote(TextView computer) override;

    FakeCallLog calls;
    bool split_views = true;
    Text computer_name = u"QUORVANE-PC";
    std::map<Text, std::shared_ptr<FakeRegistry>> remote_computers;  // key: lower-case name
    // Adds a remote computer and gives its registry for set-up.
    FakeRegistry& AddRemoteComputer(TextView name);

    // The path of a key in the 64-bit view's terms, e.g. "HKLM\SOFTWARE\WOW6432Node\X"
    // for HKLM "SOFTWARE\X" in the 32-bit view.
    Text StoredPath(RegistryView view, RegistryRoot root, TextView key) const;

    // Set-up and inspection, and the other fakes' way in: neither recorded nor failed.
    bool HasKey(RegistryView view, RegistryRoot root, TextView key);
    std::optional<RegistryValue> Value(RegistryView view, RegistryRoot root, TextView key, TextView name);
    void SetValue(RegistryView view, RegistryRoot root, TextView key, TextView name, const RegistryValue& value);
    void RemoveValue(RegistryView view, RegistryRoot root, TextView key, TextView name);
    void RemoveKeyTree(RegistryView view, RegistryRoot root, TextView key);

private:
    struct Node;
    Node* Find(RegistryView view, RegistryRoot root, TextView key);
    Result<Node*> Open(RegistryView view, RegistryRoot root, TextView key);
    Result<Node*> Create(RegistryView view, RegistryRoot root, TextView key);
    std::vector<Text> Components(RegistryView view, RegistryRoot root, TextView key) const;
    std::recursive_mutex lock_;
    std::unique_ptr<Node> roots_[5];
};

class FakeSystemInfo final : public SystemInfo {
public:
    Text ExecutablePath() override { return executable_path; }
    Text RawCommandLine() override { return command_line; }
    Text TemporaryFolder() override { return temporary_folder; }
    OsVersion Version() override { return version; }
    uint64_t TickCount() override { return tick += 16; }
    bool IsAdministrator() override { return administrator; }
    bool Is64BitWindows() override { return is_64_bit; }
    Text CurrentDate() override { return u"12/11/2026"; }
    Text CurrentTime() override { return u"14:22:39"; }
    bool GlassAvailable() override { return glass_available; }
    bool glass_available = false;  // desktop composition on
    bool VisualStylesActive() override { return visual_styles; }
    bool visual_styles = false;
    uint32_t ProcessorCount() override { return processors; }
    std::unique_ptr<ScopeGuard> SuspendFileSystemRedirection() override {
        struct Suspension final : ScopeGuard {
            explicit Suspension(std::atomic<int>& active) : active(active) { ++active; }
            ~Suspension() override { --active; }
            std::atomic<int>& active;
        };
        ++redirection_suspensions;
        return std::make_unique<Suspension>(redirection_active);
    }
    uint32_t processors = 2;
    // Environment variables in block order; names compare without regard to case.
    Text ExpandEnvironmentText(TextView text) override;
    std::vector<Text> EnvironmentEntries() override;
    // UTF-8 (65001), windows-1252, ISO-8859-1 (28591) and US-ASCII (20127), converted as
    // Windows converts them; every other code page is one the fake cannot convert.
    Result<Text> DecodeCodePage(uint32_t code_page, std::string_view bytes) override;
    Result<std::string> EncodeCodePage(uint32_t code_page, TextView text) override;
    Text ErrorMessage(uint32_t code) override { return SystemMessage(code); }
    std::vector<std::pair<Text, Text>> environment{{u"SystemRoot", u"C:\\Windows"},
                                                   {u"TEMP", u"C:\\Temp"}};
    std::atomic<int> redirection_suspensions{0};
    std::atomic<int> redirection_active{0};  // suspensions whose guard still lives

    // Fails as Windows does (1814) for a name not in resources.
    Result<std::string> ExecutableResource(TextView name) override;
    std::map<Text, std::string> resources;  // raw-data resources by upper-case name

    Text executable_path = u"C:\\Setup\\setup.exe";
    Text command_line = u"\"C:\\Setup\\setup.exe\"";
    Text temporary_folder = u"C:\\Temp\\";
    OsVersion version;
    std::atomic<uint64_t> tick{1000};  // workers read it too
    bool administrator = true;
    bool is_64_bit = true;
};

struct ShownMessage {
    Text caption;
    Text text;
    MessageIcon icon;
    // Shown by the preparation window, which owns it.
    bool owned_by_preparation_window = false;
};

struct AskedQuestion {
    Text caption;
    Text text;
    MessageIcon icon;
};

class FakeUserInterface final : public UserInterface {
public:
    void ShowMessage(TextView caption, TextView text, MessageIcon icon) override;
    // Records the question and gives the next of all_buttons_answers (Cancel once they are
    // used up).
    QuestionAnswer AskWithAllButtons(TextView caption, TextView text, MessageIcon icon) override;
    std::vector<AskedQuestion> all_buttons_questions;
    std::vector<QuestionAnswer> all_buttons_answers;
    void PumpPendingMessages() override { ++pumps; }
    void ProcessOneMessage() override;
    void ProcessOneMessageFor(uint32_t milliseconds) override;
    void WakeMainThread() override;
    std::unique_ptr<PreparationWindow> ShowPreparationWindow(TextView splash_bitmap, const PreparationWindowLook& look,
                                                             TextView text, TextView logo_png) override;
    // Records the prompt and gives the next of folder_answers (nothing, as if cancelled,
    // once they are used up).
    std::optional<Text> BrowseForFolder(TextView prompt) override;
    // Records the question and gives the next of answers (Dismissed once they are used up).
    MessageAnswer Ask(const MessageQuestion& question) override;
    ShellNotifications& Notifications() override { return notifications; }

    std::vector<MessageQuestion> questions;
    std::vector<MessageAnswer> answers;
    // The taskbar state while each question was up.
    std::vector<TaskbarState> states_while_asked;
    // The taskbar state while each message of `messages` was up.
    std::vector<TaskbarState> states_while_shown;
    // What happens while a message is up (the user clicking elsewhere); runs once per
    // message, outside the fake's lock.
    std::function<void()> while_message_shown;
    struct RecordingNotifications final : ShellNotifications {
        void ShowTrayIcon(TextView hint) override { events.push_back(u"tray " + Text(hint)); }
        void HideTrayIcon() override { events.push_back(u"hide tray"); }
        void ShowBalloon(TextView title, TextView text, int icon, uint32_t seconds) override {
            events.push_back(u"balloon " + Text(title) + u"|" + Text(text) + u"|" + FromInt(icon) + u"|" +
                             FromInt(seconds));
        }
        void SetTaskbarState(TaskbarState new_state) override {
            state = new_state;
            events.push_back(u"taskbar " + FromInt(static_cast<int>(new_state)));
        }
        TaskbarState CurrentTaskbarState() override { return state; }
        void SetWizardWindow(uintptr_t window) override { wizard_window = window; }
        void SetTrayClickHandler(std::function<void()> handler) override { tray_click = std::move(handler); }
        // The user clicks the tray icon.
        void ClickTrayIcon() {
            if (tray_click) {
                tray_click();
            } else {
                RestoreWizardWindow();
            }
        }
        std::function<void()> tray_click;
        uintptr_t wizard_window = 0;
        void SetTaskbarProgress(uint64_t completed, uint64_t total) override {
            events.push_back(u"taskbar value " + FromInt(static_cast<int64_t>(completed)) + u"/" +
                             FromInt(static_cast<int64_t>(total)));
        }
        void SetTaskbarOverlay(TextView description) override { events.push_back(u"overlay " + Text(description)); }
        void HideWizardWindow() override { events.push_back(u"hide wizard"); }
        void RestoreWizardWindow() override { events.push_back(u"restore wizard"); }
        // Records "thumbbar <window> <tooltip>|..." in events and the call in calls
        // (subject: the window's number). Fails like the system for window 0, for a
        // window whose toolbar is in place (0x80070057, invalid argument), and with
        // taskbar_available false (0x80040154, class not registered).
        Status ThumbBarAddButtons(uintptr_t window, const std::vector<ThumbnailButton>& buttons) override;
        void SetCommandHook(std::function<bool(uintptr_t window, uint32_t wparam)> hook) override {
            command_hook = std::move(hook);
        }
        // Records "start <n> <ms>" and "stop <n>" in timer_events (n: the timer's number).
        void StartTimer(MainFormTimer timer, uint32_t milliseconds, std::function<void()> tick) override;
        void StopTimer(MainFormTimer timer) override;
        // The window system sends a command message to an engine window: the hook's
        // answer, false without a hook.
        bool SendCommand(uintptr_t window, uint32_t wparam) { return command_hook && command_hook(window, wparam); }
        // A running timer's period elapses: its handler runs (the timer keeps running
        // unless the handler stops it). False when the timer does not run.
        bool FireTimer(MainFormTimer timer);
        bool TimerRuns(MainFormTimer timer) const { return timers.contains(timer); }
        std::vector<Text> events;
        std::vector<Text> timer_events;
        TaskbarState state = TaskbarState::None;
        FakeCallLog calls;
        bool taskbar_available = true;
        // The windows whose thumbnail toolbar is in place, with its buttons.
        std::map<uintptr_t, std::vector<ThumbnailButton>> thumbnail_toolbars;
        std::function<bool(uintptr_t window, uint32_t wparam)> command_hook;
        struct RunningTimer {
            uint32_t milliseconds = 0;
            std::function<void()> tick;
        };
        std::map<MainFormTimer, RunningTimer> timers;
    } notifications;
    // A FakeFormWindow; fails when a failure of "CreateFormWindow" is planned in form_calls.
    Result<std::unique_ptr<FormWindow>> CreateFormWindow(const FormWindowLayout& layout, FormWindowEvents& events) override;
    ControlBounds ScreenArea() override { return screen; }

    // Records every call as a line in events ("opacity 7 0", "frame -40 255 360 255",
    // "sleep 16" ...); its clock moves only by Sleep. A transition between windows of
    // which one has the handle in empty_windows fails, as one with an empty client area.
    struct RecordingEffects final : WindowEffects {
        void SetSystemAnimations(uintptr_t window, bool enabled) override {
            events.push_back(u"animations " + FromInt(static_cast<int64_t>(window)) + (enabled ? u" on" : u" off"));
        }
        void SetOpacity(uintptr_t window, std::optional<uint8_t> opacity) override {
            events.push_back(u"opacity " + FromInt(static_cast<int64_t>(window)) + u" " +
                             (opacity ? FromInt(*opacity) : Text(u"off")));
        }
        void HideCaptionTextAndIcon(uintptr_t window) override {
            events.push_back(u"no caption " + FromInt(static_cast<int64_t>(window)));
        }
        void Activate(uintptr_t window) override { events.push_back(u"activate " + FromInt(static_cast<int64_t>(window))); }
        void ExtendFrameIntoClientArea(uintptr_t window, const GlassMargins& margins) override {
            events.push_back(u"glass " + FromInt(static_cast<int64_t>(window)) + u" " + FromInt(margins.left) + u" " +
                             FromInt(margins.top) + u" " + FromInt(margins.right) + u" " + FromInt(margins.bottom));
        }
        int32_t DotsPerInch() override { return dots_per_inch; }
        Result<std::unique_ptr<TransitionCanvas>> BeginTransition(uintptr_t from, uintptr_t to,
                                                                  bool restore_children) override;
        uint32_t RefreshRate() override { return refresh_rate; }
        uint64_t Milliseconds() override { return clock; }
        void Sleep(uint32_t milliseconds) override {
            clock += milliseconds;
            events.push_back(u"sleep " + FromInt(milliseconds));
        }
        std::vector<Text> events;
        std::vector<TransitionFrame> frames;
        std::vector<uintptr_t> empty_windows;
        uint32_t refresh_rate = 60;
        int32_t dots_per_inch = 96;
        int32_t client_width = 400;  // of every outgoing window
        uint64_t clock = 100000;
    } effects;
    WindowEffects& Effects() override { return effects; }
    // Records "PlaySoundFile path" in form_calls and the path in sounds; fails as planned
    // there, or with the system's "file not found" when the fake file system lacks it.
    Status PlaySoundFile(TextView path) override;
    std::vector<Text> sounds;

    // What the user does while the engine waits for a window message: ProcessOneMessage
    // runs the first action left instead of sleeping. With fail_without_user_action set,
    // a wait with no action left throws std::logic_error, so that a test never hangs.
    std::deque<std::function<void()>> user_actions;
    bool fail_without_user_action = false;
    // The calls of every form window ("AddControl 3", "Show", "SetText 4 text" ...).
    FakeCallLog form_calls;
    // The form windows that exist, in creation order.
    std::vector<class FakeFormWindow*> forms;
    int forms_created = 0;
    ControlBounds screen{0, 0, 1152, 864};

    std::mutex lock;
    std::vector<ShownMessage> messages;
    std::vector<std::optional<Text>> folder_answers;
    std::vector<Text> folder_prompts;
    int pumps = 0;
    int preparation_windows = 0;
    // Of each preparation window: its look, and the logo file's bytes when it was shown
    // and at each reload (nothing when the file did not exist).
    std::vector<PreparationWindowLook> preparation_looks;
    std::vector<std::optional<std::string>> logos_shown;
    FakeFileSystem* files = nullptr;  // where logos are read, unlogged; set by FakePlatform

private:
    std::condition_variable_any woken_;
    int pending_wakes_ = 0;
};

// A plug-in is a function of (variables, parameters, progress) returning the result,
// or nullopt for failure.
using FakePluginFunction =
    std::function<std::optional<Text>(TextView variables, TextView parameters, const PluginLibrary::ProgressFunction&)>;

class FakeLibraries final : public Libraries {
public:
    // Libraries that were not registered fail to load with system_error::kFileNotFound.
    Result<std::unique_ptr<PluginLibrary>> LoadPlugin(TextView full_path) override;
    void Register(TextView full_path, FakePluginFunction function, bool wide = true);
    std::vector<Text> loaded;
    FakeCallLog calls;

private:
    struct Entry {
        FakePluginFunction function;
        bool wide;
    };
    std::map<Text, Entry> plugins_;
};

// What a program started through the fake does: its exit code, and how long it runs
// (measured by the waits asked of it, not by the clock).
struct FakeProgram {
    uint32_t exit_code = 0;
    uint32_t runs_milliseconds = 0;  // 0: has ended when first asked
    bool never_ends = false;
};

class FakeProcesses final : public Processes {
public:
    // Programs are found in programs by lower-case path; others fail to start (file not
    // found). Each launch is recorded in launches as one line (see fake_platform.cpp).
    Result<std::unique_ptr<LaunchedProcess>> ShellExecute(const ShellLaunch& launch) override;
    Result<std::unique_ptr<LaunchedProcess>> CreateProgram(const ProcessLaunch& launch) override;
    LaunchOutcome CreateProgramAsUser(const ProcessLaunch& launch, TextView user, TextView domain,
                                      TextView password) override;
    // Answers deelevated_failure when set; otherwise creates the program as CreateProgram.
    LaunchOutcome CreateProgramDeelevated(const ProcessLaunch& launch) override;
    Status CreateRemoteProcess(TextView computer, TextView user, TextView password, TextView command_line) override;
    // Removes the process from running unless its id is in unkillable; fails (87) for an
    // id that is not running.
    Status EndProcess(uint32_t id, uint32_t milliseconds) override;
    void CloseWindows(TextView title_part, TextView class_part) override;
    Status RestartWindows() override;

    std::map<Text, FakeProgram> programs;
    std::vector<Text> launches;
    std::optional<int32_t> deelevated_failure;
    std::set<uint32_t> unkillable;
    std::vector<std::pair<Text, Text>> closed_windows;  // (title part, class part) per call
    int restarts = 0;
    // Real time each wait of a program that has not ended sleeps, at most.
    uint32_t wait_sleep_cap_milliseconds = 20;

    // Answers with on_run; without it every program fails to start (file not found).
    Result<uint32_t> RunAndWait(TextView program, TextView arguments) override;
    [[noreturn]] void TerminateProcess(uint32_t exit_code) override { throw ProcessTerminated{exit_code}; }
    Status TrimWorkingSet() override;
    // The entries of running, in order.
    Result<std::vector<RunningProcess>> ListProcesses() override;
    int trims = 0;
    std::vector<RunningProcess> running;

    std::function<std::optional<uint32_t>(TextView program, TextView arguments)> on_run;
    std::vector<Text> runs;
    FakeCallLog calls;
};

// Archives held in memory: an archive is a list of (entry name, bytes). The call log
// records "Create <archive> level=N mode=N switches=S" and "<Operation> <archive>" for
// the others; a planned failure carries the archive library's code.
class FakeArchiveLibrary final : public ArchiveLibrary {
public:
    explicit FakeArchiveLibrary(FakeFileSystem& files) : files_(files) {}

    Status Create(TextView archive, int32_t level_code, const std::vector<Text>& files1,
                  const std::vector<Text>& files2, int32_t mode, TextView switches, TextView password,
                  const Progress& progress) override;
    Status Extract(TextView archive, TextView output_folder, const std::vector<Text>& entries, bool keep_paths,
                   TextView password, bool overwrite, const Progress& progress) override;
    Status Test(TextView archive, TextView password, const Progress& progress) override;
    Status Delete(TextView archive, const std::vector<Text>& entries, TextView password,
                  const Progress& progress) override;
    Result<std::vector<Text>> List(TextView archive, TextView password) override;
    Status SetHelperFolder(TextView folder) override;

    // An archive file whose content the fake understands; written into the file system.
    // An archive with a password has encrypted names, as the engine's own archives do.
    void AddArchive(TextView path, std::vector<std::pair<Text, std::string>> entries, TextView password = u"");
    FakeCallLog calls;
    std::vector<std::vector<Text>> created_lists;  // first file list of each Create
    std::function<void()> on_extract;              // called as each Extract begins its work
    Text helper_folder;

private:
    struct Archive {
        Text password;
        bool names_encrypted = false;  // "-mhe=on": even the listing needs the password
        std::vector<std::pair<Text, std::string>> entries;
    };
    // The archive at path, or the library's failure: 1002 when there is none, 1003 for a
    // wrong password where the work needs one.
    Result<Archive*> Open(TextView path, TextView password, bool listing);

    FakeFileSystem& files_;
    std::map<Text, Archive> archives_;
};

// Everything together, ready to hand to the core.
struct FakePlatform {
    FakeFileSystem files;
    FakeRegistry registry;
    FakeSystemInfo system;
    FakeUserInterface ui;
    FakeLibraries libraries;
    FakeProcesses processes;
    FakeArchiveLibrary archives{files};
    FakeMachineQueries machine;
    FakeShellLinks shell_links{files};
    FakeServiceManager services{files, registry};
    FakeOdbcInstaller odbc{registry};
    FakeSettingBroadcast broadcasts;
    FakeAccessControl security{files, registry};
    FakeAssemblyCache assemblies{files};
    Platform platform{files,    registry, system,      ui,       libraries, processes,  archives,
                      machine,  shell_links, services, odbc,     broadcasts, security, assemblies};
    FakePlatform() { ui.files = &files; }
};

}  // namespace zev::fake
