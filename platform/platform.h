// The engine's view of the operating system: small interfaces that the portable core
// calls. platform/win32 implements them on the Windows API; platform/fake implements
// them in memory for native tests and records what was asked of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/form_window.h"
#include "platform/configuration.h"
#include "platform/result.h"
#include "platform/window_effects.h"
#include "script/text.h"

namespace zev {

// Every call that can fail returns a Result or a Status (platform/result.h) with the
// system's error code and message. Queries that only answer yes or no (FileExists)
// count a path the system cannot examine as absent.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual bool FileExists(TextView path) = 0;
    virtual bool FolderExists(TextView path) = 0;
    // Creates one folder; fails when anything of that name exists already.
    virtual Status CreateFolder(TextView path) = 0;
    // As CreateFolder, with the access list of PrivateFolderSecurityDescriptor
    // (private_folder_access.h) set by the creation itself.
    virtual Status CreatePrivateFolder(TextView path) = 0;
    // Creates a folder and every missing parent; an existing folder is success.
    virtual Status CreateFolderTree(TextView path) = 0;
    virtual Result<std::string> ReadWholeFile(TextView path) = 0;
    virtual Result<uint64_t> FileSize(TextView path) = 0;
    // Reads from offset to the end of the file (nothing when offset lies beyond it).
    virtual Result<std::string> ReadFileTail(TextView path, uint64_t offset) = 0;
    // Creates or replaces the file.
    virtual Status WriteWholeFile(TextView path, std::string_view bytes) = 0;
    // Creates the file when missing.
    virtual Status AppendToFile(TextView path, std::string_view bytes) = 0;
    virtual Status CopyFile(TextView from, TextView to, bool overwrite) = 0;
    virtual Status SetNormalAttributes(TextView path) = 0;
    virtual Status DeleteFile(TextView path) = 0;
    // Deletes the contents of a folder recursively; keeps the folder itself. Goes on
    // after a failure and reports the last one.
    virtual Status DeleteFolderContents(TextView path) = 0;
    virtual Status RemoveEmptyFolder(TextView path) = 0;
    // The absolute form of a path, relative segments resolved.
    virtual Result<Text> FullPathName(TextView path) = 0;
    // The process's current folder, as the system reports it (a trailing backslash only
    // at a drive's root).
    virtual Text CurrentFolder() = 0;
    // Makes an existing folder the process's current folder; a folder that does not exist
    // fails and leaves the current folder as it was.
    virtual Status SetCurrentFolder(TextView path) = 0;
    // The short (8.3) form of an existing path.
    virtual Result<Text> ShortPathName(TextView path) = 0;
    // The name that a directory search reports for the entry at path (its long form as
    // stored); fails when the search finds no such entry.
    virtual Result<Text> DirectoryEntryName(TextView path) = 0;
    // Creates a new empty file with a unique name in folder, the name beginning with
    // prefix; its full path.
    virtual Result<Text> CreateTemporaryFile(TextView folder, TextView prefix) = 0;

    // ---- Reading files in place: ranges, searches, volumes, profiles ----
    // Up to length bytes from offset (fewer at the end of the file).
    virtual Result<std::string> ReadFileRange(TextView path, uint64_t offset, size_t length) = 0;
    struct FoundEntry {
        Text name;  // without folder
        bool is_folder = false;
        bool is_link = false;  // a junction or symbolic link, not followed by searches
    };
    // The entries that a directory search for a wildcard pattern (folder + "\" + name
    // pattern with "*" and "?") returns, in the order the system returns them, "." and
    // ".." left out; empty when nothing matches. Fails when the folder cannot be searched.
    virtual Result<std::vector<FoundEntry>> FindEntries(TextView pattern) = 0;
    struct VolumeSpace {
        int64_t free_to_caller = 0;  // bytes the current user may still use
        int64_t total = 0;           // size of the volume in bytes
    };
    // The figures of the volume that holds path (any folder on it).
    virtual Result<VolumeSpace> QueryVolumeSpace(TextView path) = 0;
    // The value of key in section of an INI file as the system's profile reader returns
    // it, the empty text when there is none (the reader itself never fails); at most
    // buffer_characters - 1 characters.
    virtual Text ReadProfileString(TextView file, TextView section, TextView key, size_t buffer_characters) = 0;

    // ---- Media placement: moves, links, listings, compression ----
    // Every path below may be given in its long-path form ("\\?\" + path).
    struct FolderEntry {
        Text name;  // without folder
        bool is_folder = false;
    };
    // The entries directly inside a folder ("." and ".." left out).
    virtual Result<std::vector<FolderEntry>> ListFolder(TextView folder) = 0;
    // Moves a file, replacing an existing destination file; across drives by copying.
    // Renames a folder, with everything inside, on the same volume (an existing
    // destination fails).
    virtual Status MoveFile(TextView from, TextView to) = 0;
    // A second name for an existing file on the same volume; fails when link exists.
    virtual Status CreateHardLink(TextView existing, TextView link) = 0;
    // Turns on file-system (NTFS) compression for a file or folder.
    virtual Status SetCompressed(TextView path) = 0;
    // Turns NTFS compression of a file or folder off again.
    virtual Status SetUncompressed(TextView path) = 0;

    // ---- The native engine's file work ----
    // The attribute bits of a file or folder, numbered as the system numbers them.
    virtual Result<uint32_t> GetAttributes(TextView path) = 0;
    virtual Status SetAttributes(TextView path, uint32_t attributes) = 0;
    // The last-write time in the system's file-time units (100 ns since 1601).
    virtual Result<uint64_t> ModificationTime(TextView path) = 0;
    // Bytes copied so far and the file's size; false cancels the copy.
    using CopyProgress = std::function<bool(uint64_t done, uint64_t total)>;
    // Replace: an existing destination file is overwritten (also a hidden, system or
    // read-only one). New: the destination must not exist; the test and the creation are
    // one step, so a name taken meanwhile fails with system_error::kFileExists and what
    // holds it stays untouched.
    enum class CopyTarget { Replace, New };
    // Copies a file, reporting progress as it goes; the copy keeps the source's
    // modification time and gets normal attributes. A cancelled copy fails with
    // system_error::kRequestAborted and leaves no destination behind.
    virtual Status CopyFileWithProgress(TextView from, TextView to, const CopyProgress& progress,
                                        CopyTarget target = CopyTarget::Replace) = 0;
    // Gives a file a new name in the same folder only while nothing holds that name: the
    // test and the rename are one step, so a name taken meanwhile (by a file or a folder)
    // fails with system_error::kAlreadyExists (kFileExists on some systems) and what holds
    // it stays untouched. The file keeps its bytes, time and attributes.
    virtual Status RenameFileToNew(TextView from, TextView to) = 0;
    // Opens the file for reading and writing with no sharing at all, and closes it again:
    // fails with system_error::kSharingViolation while another handle holds it open.
    virtual Status ProbeExclusiveOpen(TextView path) = 0;
    // Schedules the file to be moved over `to` (replacing it) at the next restart, or to
    // be deleted then when `to` is empty.
    virtual Status ScheduleMoveAtRestart(TextView from, TextView to) = 0;
    // A file held open for appending until destroyed. Other handles may read it but not
    // write, rename or delete it meanwhile, so a second process can tell whether the
    // writer still lives (ProbeExclusiveOpen fails while it does).
    class AppendingFile {
    public:
        virtual ~AppendingFile() = default;
        // Written through to the system at once: it survives the process being killed.
        virtual Status Append(std::string_view bytes) = 0;
        // Forces what was appended onto the disk: it survives a power loss.
        virtual Status Flush() = 0;
    };
    // Opens (creating when missing) a file for appending at its end.
    virtual Result<std::unique_ptr<AppendingFile>> OpenAppendingFile(TextView path) = 0;
    // Creates an empty file only when nothing exists at the path, the test and the
    // creation in one step, so that two processes never both succeed; an existing file
    // fails with system_error::kFileExists. The file stays open for appending until the
    // result is released; meanwhile others can neither delete nor write it.
    virtual Result<std::unique_ptr<AppendingFile>> CreateNewFile(TextView path) = 0;
};

// File attribute bits.
namespace file_attribute {
inline constexpr uint32_t kReadOnly = 0x1;
inline constexpr uint32_t kHidden = 0x2;
inline constexpr uint32_t kSystem = 0x4;
inline constexpr uint32_t kDirectory = 0x10;
inline constexpr uint32_t kArchive = 0x20;
inline constexpr uint32_t kNormal = 0x80;
}  // namespace file_attribute

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };
// Which of the two registry views of 64-bit Windows a call reaches; on 32-bit Windows
// both name the one registry there is.
enum class RegistryView { Bits32, Bits64 };

// Registry value types, numbered as the system numbers them. A value of another type
// keeps its number (static_cast from the system's type).
enum class RegistryType : uint32_t {
    None = 0,
    String = 1,
    ExpandString = 2,
    Binary = 3,
    Dword = 4,
    MultiString = 7,
    Qword = 11,
};

// A registry value as the registry stores it: its type and its bytes. Strings are
// UTF-16LE with their terminating zeros; numbers are little-endian.
struct RegistryValue {
    RegistryType type = RegistryType::None;
    std::string data;

    static RegistryValue String(TextView text);
    static RegistryValue ExpandString(TextView text);
    // Each string ends with a zero, the list with one more.
    static RegistryValue MultiString(const std::vector<Text>& strings);
    static RegistryValue Dword(uint32_t number);
    static RegistryValue Qword(uint64_t number);
    static RegistryValue Binary(std::string_view bytes);

    bool IsText() const { return type == RegistryType::String || type == RegistryType::ExpandString; }
    // The characters up to the first zero (or the end of the data).
    Text AsText() const;
    // The strings of a multi-string value, up to the first empty one.
    std::vector<Text> AsStrings() const;
    // The first four (eight) bytes as a little-endian number; missing bytes read as zeros.
    uint32_t AsDword() const;
    uint64_t AsQword() const;

    bool operator==(const RegistryValue&) const = default;
};

// The registry of this computer or, through ConnectRemote, of another.
//
// Every call names its view: the 32-bit or the 64-bit view of a 64-bit Windows, where
// parts of the registry (HKEY_LOCAL_MACHINE\SOFTWARE above all) exist once per view. On
// 32-bit Windows both views name the one registry. Key paths are relative to the root,
// components separated by "\"; names compare without regard to letter case; the value
// name "" is the key's default value.
//
// A missing key or value fails with Error::NotFound(); a key the account may not open
// or change with Error::AccessDenied().
class Registry {
public:
    virtual ~Registry() = default;
    virtual Result<RegistryValue> ReadValue(RegistryView view, RegistryRoot root, TextView key, TextView name) = 0;
    // Creates the key and its missing parents, then sets the value.
    virtual Status WriteValue(RegistryView view, RegistryRoot root, TextView key, TextView name,
                              const RegistryValue& value) = 0;
    virtual Status DeleteValue(RegistryView view, RegistryRoot root, TextView key, TextView name) = 0;
    // Succeeds when the key exists and can be opened for reading.
    virtual Status ProbeKey(RegistryView view, RegistryRoot root, TextView key) = 0;
    // Creates the key and its missing parents; an existing key is success.
    virtual Status CreateKey(RegistryView view, RegistryRoot root, TextView key) = 0;
    // Deletes a key with its values; fails (access denied) while it has subkeys.
    virtual Status DeleteKey(RegistryView view, RegistryRoot root, TextView key) = 0;
    // Deletes a key with its values and all its subkeys.
    virtual Status DeleteKeyTree(RegistryView view, RegistryRoot root, TextView key) = 0;
    // Names of the key's direct subkeys, in the order the registry lists them.
    virtual Result<std::vector<Text>> ListSubkeys(RegistryView view, RegistryRoot root, TextView key) = 0;
    // Names of the key's values, in the order the registry lists them.
    virtual Result<std::vector<Text>> ListValues(RegistryView view, RegistryRoot root, TextView key) = 0;
    // The registry of another computer, named with or without a leading "\\": its
    // HKEY_LOCAL_MACHINE and HKEY_USERS. Calls with another root fail with
    // system_error::kInvalidParameter.
    virtual Result<std::unique_ptr<Registry>> ConnectRemote(TextView computer) = 0;
};

// The text of a string or expandable-string value (unexpanded). Fails with the value's
// error, or with system_error::kUnsupportedType for a value of another type.
Result<Text> ReadRegistryText(Registry& registry, RegistryView view, RegistryRoot root, TextView key, TextView name);
// The number of a DWORD value; fails as ReadRegistryText does for a value of another type.
Result<uint32_t> ReadRegistryDword(Registry& registry, RegistryView view, RegistryRoot root, TextView key,
                                   TextView name);

// Undoes a temporary change when destroyed.
class ScopeGuard {
public:
    virtual ~ScopeGuard() = default;
};

struct OsVersion {
    uint32_t major = 10;
    uint32_t minor = 0;
    uint32_t build = 19045;
    bool nt_family = true;
};

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    virtual Text ExecutablePath() = 0;
    virtual Text RawCommandLine() = 0;
    // The user's temporary folder in its long form, with a trailing backslash.
    virtual Text TemporaryFolder() = 0;
    virtual OsVersion Version() = 0;
    virtual uint64_t TickCount() = 0;
    // True when the process runs with administrator rights (elevated where that applies).
    virtual bool IsAdministrator() = 0;
    virtual bool Is64BitWindows() = 0;
    // The current date in the user's short date format, the time in the long time format.
    virtual Text CurrentDate() = 0;
    virtual Text CurrentTime() = 0;
    // Whether the glass look can be drawn on the engine's windows.
    virtual bool GlassAvailable() = 0;
    // Whether windows are drawn with a visual style (themes on for this program).
    virtual bool VisualStylesActive() = 0;
    virtual uint32_t ProcessorCount() = 0;
    // Turns the file-system redirection of a 32-bit process on 64-bit Windows off for the
    // calling thread until the returned guard is destroyed (a no-op elsewhere).
    virtual std::unique_ptr<ScopeGuard> SuspendFileSystemRedirection() = 0;
    // The text with every %NAME% of an existing environment variable replaced by its
    // value, as the system expands it; unknown names stay as written.
    virtual Text ExpandEnvironmentText(TextView text) = 0;
    // The process environment as "name=value" entries, in the block's own order.
    virtual std::vector<Text> EnvironmentEntries() = 0;
    // The bytes of a raw-data resource of the engine's own executable, by name.
    virtual Result<std::string> ExecutableResource(TextView name) = 0;
    // Text from the bytes of a Windows code page (1252, 28591, 932, 65001 ...); bytes the
    // code page does not define come out as the system maps them. Fails (invalid
    // parameter) when the system cannot convert that code page.
    virtual Result<Text> DecodeCodePage(uint32_t code_page, std::string_view bytes) = 0;
    // The bytes of the text in a code page. Fails when the system cannot convert that
    // code page (invalid parameter) or the text holds a character the code page cannot
    // represent exactly, with no best-fit look-alike and no default character
    // (system_error::kNoUnicodeTranslation).
    virtual Result<std::string> EncodeCodePage(uint32_t code_page, TextView text) = 0;
    // The system's message for a system error code, without a trailing line break.
    virtual Text ErrorMessage(uint32_t code) = 0;
};

enum class MessageIcon { None, Error, Warning, Information, Question };

// What start-up decides about the preparation window's look for the running system.
struct PreparationWindowLook {
    Text caption;
    // Opacity of the whole window, 255 for none.
    uint8_t alpha = 255;
    // The system's blur-behind effect, asked for when the window handle is created: an
    // accent record of state 3 with these flags and gradient colour, animation id 0.
    bool blur_behind = false;
    uint32_t accent_flags = 0;
    uint32_t gradient_colour = 0;
    bool operator==(const PreparationWindowLook&) const = default;
};

// The splash picture and the preparation window shown while start-up works.
class PreparationWindow {
public:
    virtual ~PreparationWindow() = default;
    virtual void SetProgressRange(int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;
    // Loads the logo picture again (the product's resource archive may bring its own).
    virtual void ReloadLogo(TextView png_path) = 0;
    // Shows a modal message box with an OK button, owned by this window.
    virtual void ShowMessage(TextView caption, TextView text, MessageIcon icon) = 0;
};

// A question to the user in a message box (below Windows 6) or a task dialog.
enum class MessageButtons { AbortRetryIgnore, Ok, OkCancel, RetryCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Abort, Retry, Ignore, Yes, No, Close, Dismissed };
struct MessageQuestion {
    bool task_dialog = false;
    Text caption;      // window caption
    Text instruction;  // task dialog: the main instruction; message box: unused
    Text text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    // Task dialog of the abort/retry/ignore set: Cancel, Retry and Close buttons.
};

// Progress states of the engine's taskbar button.
enum class TaskbarState { Normal, Paused, Error, Indeterminate, None };

// A button of the thumbnail toolbar under the preview of a taskbar button.
struct ThumbnailButton {
    uint32_t id = 0;     // the low word of the command message a click sends
    uint32_t image = 0;  // its picture in the engine's 24 x 24 image list (ImageListWin7)
    Text tooltip;
    bool dismiss_on_click = true;  // the preview closes when the button is clicked
    bool operator==(const ThumbnailButton&) const = default;
};
// The high word of a command message's first parameter when a thumbnail button was clicked.
inline constexpr uint32_t kThumbnailButtonClicked = 0x1800;

// The timers of the hidden main form that the engine starts on the main thread.
enum class MainFormTimer : uint8_t {
    TaskbarButtonSetup,  // TimerWin7: the taskbar button of a newly shown dialog
    StartPin,            // Marechal: the start-pin option of new shortcuts
};

// The engine's notification-area icon and its taskbar button. The hidden main form owns
// them; until it exists they belong to an invisible window of their own.
class ShellNotifications {
public:
    virtual ~ShellNotifications() = default;
    virtual void ShowTrayIcon(TextView hint) = 0;
    virtual void HideTrayIcon() = 0;
    // icon: 0 information, 1 warning, 2 error.
    virtual void ShowBalloon(TextView title, TextView text, int icon, uint32_t seconds) = 0;
    virtual void SetTaskbarState(TaskbarState state) = 0;
    virtual TaskbarState CurrentTaskbarState() = 0;
    // The window whose taskbar button shows the state, value and overlay from now on
    // (the wizard dialog on the screen); 0: the active window of the engine.
    virtual void SetWizardWindow(uintptr_t window) = 0;
    // The part of the taskbar button's bar that is filled: completed of total.
    virtual void SetTaskbarProgress(uint64_t completed, uint64_t total) = 0;
    // The overlay icon on the taskbar button, with its description; empty clears it.
    virtual void SetTaskbarOverlay(TextView description) = 0;
    // What a click or double click on the tray icon does; without a handler it restores
    // the wizard window.
    virtual void SetTrayClickHandler(std::function<void()> handler) = 0;
    // The wizard window: hidden in the notification area, or shown, raised, restored and
    // made the foreground window.
    virtual void HideWizardWindow() = 0;
    virtual void RestoreWizardWindow() = 0;
    // Sets up the thumbnail toolbar of the window's taskbar button with these buttons,
    // creating the taskbar interface first when there is none yet. Fails when the
    // taskbar interface cannot be made, when the window is no window or has no taskbar
    // button yet, and when its toolbar is in place already: the system takes a window's
    // buttons once.
    virtual Status ThumbBarAddButtons(uintptr_t window, const std::vector<ThumbnailButton>& buttons) = 0;
    // The application-wide hook that sees each command message sent to an engine window
    // before the window handles it, with the window and the message's first parameter;
    // it returns true when it has handled the message. Null: none.
    virtual void SetCommandHook(std::function<bool(uintptr_t window, uint32_t wparam)> hook) = 0;
    // Starts a timer of the hidden main form, or starts it again with a new period and
    // handler: tick runs on the main thread, while it processes window messages, every
    // period until the timer is stopped (a handler may stop or start its own timer).
    virtual void StartTimer(MainFormTimer timer, uint32_t milliseconds, std::function<void()> tick) = 0;
    // A timer that does not run is left alone.
    virtual void StopTimer(MainFormTimer timer) = 0;
};

// Windows and messages of the main thread.
// The buttons of a question that offers to repeat the answer for every later case.
enum class QuestionAnswer { Yes, No, Cancel, YesToAll, NoToAll };

class UserInterface {
public:
    virtual ~UserInterface() = default;
    // Shows a modal message box with an OK button.
    virtual void ShowMessage(TextView caption, TextView text, MessageIcon icon) = 0;
    // Shows a modal question with the buttons Yes, No, Cancel, Yes to All and No to All;
    // the button chosen (Cancel when the window was closed otherwise).
    virtual QuestionAnswer AskWithAllButtons(TextView caption, TextView text, MessageIcon icon) = 0;
    // Processes every pending window message.
    virtual void PumpPendingMessages() = 0;
    // Processes one window message, sleeping until one arrives if none is pending.
    virtual void ProcessOneMessage() = 0;
    // The same, but sleeps at most the given time when no message arrives.
    virtual void ProcessOneMessageFor(uint32_t milliseconds) = 0;
    // Wakes a main thread sleeping in ProcessOneMessage; callable from any thread.
    virtual void WakeMainThread() = 0;
    // Shows the splash (when splash_bitmap names an existing picture) and the preparation
    // window with the text and the PNG picture logo_png; both close when the returned
    // object is destroyed.
    virtual std::unique_ptr<PreparationWindow> ShowPreparationWindow(TextView splash_bitmap,
                                                                     const PreparationWindowLook& look,
                                                                     TextView text, TextView logo_png) = 0;
    // Lets the user choose a folder in the system's folder browser, with a prompt; the
    // chosen folder, or nothing when the user cancelled.
    virtual std::optional<Text> BrowseForFolder(TextView prompt) = 0;
    // Asks the question modally, owned by the wizard window when there is one; the
    // button the user chose (Dismissed: closed without one).
    virtual MessageAnswer Ask(const MessageQuestion& question) = 0;
    virtual ShellNotifications& Notifications() = 0;
    // Makes a hidden dialog window without controls; events go to the given receiver,
    // which must outlive the window.
    virtual Result<std::unique_ptr<FormWindow>> CreateFormWindow(const FormWindowLayout& layout,
                                                                 FormWindowEvents& events) = 0;
    // The width and height of the screen in pixels, and its resolution in dots per inch.
    virtual ControlBounds ScreenArea() = 0;
    // Animations and effects of the dialog windows.
    virtual WindowEffects& Effects() = 0;
    // Starts playing a wave file and returns without waiting for it; fails when the file
    // cannot be played (missing, not a wave, no sound device).
    virtual Status PlaySoundFile(TextView path) = 0;
};

// A plug-in library loaded by full path. Entry points are called with the system's
// standard calling convention.
class PluginLibrary {
public:
    // Called by the plug-in with a percentage and a text; returns 1 to go on, 0 to stop.
    using ProgressFunction = std::function<int(int32_t percent, TextView text)>;

    virtual ~PluginLibrary() = default;
    virtual bool HasWideEntry() = 0;
    virtual bool HasNarrowEntry() = 0;
    // One call of the wide entry point; buffer is null for the size call.
    virtual int32_t CallWide(uintptr_t owner_window, const char16_t* variables, const char16_t* parameters,
                             const ProgressFunction& progress, uint8_t* flag, char16_t* buffer) = 0;
    virtual int32_t CallNarrow(uintptr_t owner_window, const char* variables, const char* parameters,
                               const ProgressFunction& progress, uint8_t* flag, char* buffer) = 0;
    // Conversions to and from the system code page, for the narrow entry point.
    virtual std::string ToSystemCodePage(TextView text) = 0;
    virtual Text FromSystemCodePage(std::string_view text) = 0;
};

class Libraries {
public:
    virtual ~Libraries() = default;
    // Loads a library by full path only.
    virtual Result<std::unique_ptr<PluginLibrary>> LoadPlugin(TextView full_path) = 0;
};

// A program the engine started; closing the handle when destroyed.
class LaunchedProcess {
public:
    virtual ~LaunchedProcess() = default;
    // Waits up to the given time for the program to end; true when it has.
    virtual bool WaitForExit(uint32_t milliseconds) = 0;
    // The exit code; 259 (still active) while it runs.
    virtual uint32_t ExitCode() = 0;
};

// A program started through the shell: verb "open" or, when empty, the file type's
// default verb; parameters handed over as written, never through a command interpreter
// for a program that is an executable.
struct ShellLaunch {
    Text verb;
    Text program;
    Text parameters;
    Text folder;  // working folder
    bool hidden = false;
};

// Window show modes of a created program, as the script numbers them: 0 shown normally,
// 1 hidden, 2 maximized, 3 minimized, 4 minimized without activation.
enum class ShowMode { Normal, Hidden, Maximized, Minimized, MinimizedNoActivate };

// A program created directly, with the exact command line given (the program quoted by
// the caller); never through a command interpreter. It gets a new console.
struct ProcessLaunch {
    Text program;
    Text command_line;
    Text folder;                    // empty: the engine's current folder
    ShowMode show = ShowMode::Normal;
    std::vector<Text> environment;  // "name=value" entries; empty: the engine's environment
};

// The outcome of a launch that reports its failures as the script's exit codes.
struct LaunchOutcome {
    std::unique_ptr<LaunchedProcess> process;  // null when the launch failed
    int32_t failure_code = 0;                  // the exit code to report when it failed
};

class Processes {
public:
    virtual ~Processes() = default;
    virtual Result<std::unique_ptr<LaunchedProcess>> ShellExecute(const ShellLaunch& launch) = 0;
    virtual Result<std::unique_ptr<LaunchedProcess>> CreateProgram(const ProcessLaunch& launch) = 0;
    // The system's logon-and-create call with these credentials, the user's profile
    // loaded: failure of the call -11, a system without it -1.
    virtual LaunchOutcome CreateProgramAsUser(const ProcessLaunch& launch, TextView user, TextView domain,
                                              TextView password) = 0;
    // The program started with the shell's (medium-integrity) token when the engine runs
    // elevated and the shell does not; failures -7 (open the shell's process), -8 (its
    // token), -9 (duplicate it), -10 (remove the privileges), 0 (no create-with-token
    // call), -11 (creation). An engine that is not elevated above the shell, or cannot
    // enable the debug privilege, creates the program as itself (CreateProgram, -11).
    virtual LaunchOutcome CreateProgramDeelevated(const ProcessLaunch& launch) = 0;
    // Creates a process on a computer through WMI's Win32_Process.Create with the command
    // line, with the credentials (none for this computer); fails with WMI's error text.
    virtual Status CreateRemoteProcess(TextView computer, TextView user, TextView password,
                                       TextView command_line) = 0;
    // Ends a process by running the system's process-exit routine in it (the debug
    // privilege enabled first), waiting up to the given time for it to end.
    virtual Status EndProcess(uint32_t id, uint32_t milliseconds) = 0;
    // Ten passes over the top-level windows in z-order: the first window whose class
    // contains class_part and whose title contains title_part (case-sensitive; empty
    // matches all) is sent WM_CANCELMODE and WM_CLOSE.
    virtual void CloseWindows(TextView title_part, TextView class_part) = 0;
    // Asks Windows to restart (the shutdown privilege enabled, no force). Tests replace it.
    virtual Status RestartWindows() = 0;
    struct RunningProcess {
        uint32_t id = 0;
        Text executable;  // file name without folder
    };
    // The running processes in the system's process-list order.
    virtual Result<std::vector<RunningProcess>> ListProcesses() = 0;
    // Starts a program and waits for it; its exit code.
    virtual Result<uint32_t> RunAndWait(TextView program, TextView arguments) = 0;
    // Ends the process at once with the exit code, without clean-up.
    [[noreturn]] virtual void TerminateProcess(uint32_t exit_code) = 0;
    // Trims the process working set, so that a retry after an out-of-memory failure has
    // room to work.
    virtual Status TrimWorkingSet() = 0;
};

// The archive library "zev.lib": 7-Zip archives. A failure carries the library's own
// code (ErrorSource::Archive; 1018: a retry may help).
class ArchiveLibrary {
public:
    // Progress: current file name, done and total; false stops the work.
    using Progress = std::function<bool(TextView file_name, uint64_t done, uint64_t total)>;

    virtual ~ArchiveLibrary() = default;
    virtual Status Create(TextView archive, int32_t level_code, const std::vector<Text>& files1,
                          const std::vector<Text>& files2, int32_t mode, TextView switches, TextView password,
                          const Progress& progress) = 0;
    // keep_paths: folders stored in the archive are recreated under the output folder.
    virtual Status Extract(TextView archive, TextView output_folder, const std::vector<Text>& entries,
                           bool keep_paths, TextView password, bool overwrite, const Progress& progress) = 0;
    virtual Status Test(TextView archive, TextView password, const Progress& progress) = 0;
    virtual Status Delete(TextView archive, const std::vector<Text>& entries, TextView password,
                          const Progress& progress) = 0;
    // The names of the archive's entries.
    virtual Result<std::vector<Text>> List(TextView archive, TextView password) = 0;
    // Hands the library the folder where it may keep helper files.
    virtual Status SetHelperFolder(TextView folder) = 0;
};

// What the operating system's version information says, as the system reports it to an
// executable that declares every Windows version it supports.
struct VersionRecord {
    bool nt_family = true;
    uint32_t major = 10;
    uint32_t minor = 0;
    // The build field as reported: on Windows 95/98/ME its high word repeats the
    // version (4.10 build 2222 reads 0x040A08AE).
    uint32_t build_field = 19045;
    Text service_pack;     // e.g. "Service Pack 3"; empty without one
    bool workstation = true;  // product type: false for servers and domain controllers
};

// The groups of the process token that the system queries ask about.
enum class TokenGroup { Administrators, PowerUsers, Users, Guests };

// Facts about this machine and its session, and the machine-wide queries that need no
// change of state: the system settings, shell folders, services and network computers.
class MachineQueries {
public:
    virtual ~MachineQueries() = default;
    virtual VersionRecord Version() = 0;
    // Total physical memory in bytes from the older 32-bit memory-status call (which caps
    // its answer), and from the 64-bit call (nothing where it does not exist).
    virtual uint32_t PhysicalMemoryLegacy() = 0;
    virtual std::optional<uint64_t> PhysicalMemory() = 0;
    struct Screen {
        int32_t width = 0;
        int32_t height = 0;
        int32_t bits_per_pixel = 0;
        int32_t pixels_per_inch = -1;  // horizontal; -1 without a screen device context
    };
    virtual Screen ScreenFacts() = 0;
    virtual bool TokenHolds(TokenGroup group) = 0;
    virtual bool TokenElevated() = 0;
    // The user name and domain of the process token.
    virtual Text UserName() = 0;
    virtual Text UserDomain() = 0;
    virtual Text ComputerName() = 0;
    // A GetSystemMetrics value (SM_TABLETPC, SM_MEDIACENTER, ...).
    virtual int32_t SystemMetric(int32_t index) = 0;
    // "X86", "IA64", "AMD64" or "UNKNOWN".
    virtual Text NativeArchitecture() = 0;
    // Whether the processor answers the guest back-doors of VMware and of Virtual PC; a
    // processor exception on other machines is caught and answers false.
    virtual bool VmwareGuest() = 0;
    virtual bool VirtualPcGuest() = 0;
    // "Manufacturer Product" of the base board from WMI, lower case.
    virtual Result<Text> BaseBoardText() = 0;
    // The name of a language identifier as the system spells it.
    virtual Result<Text> LanguageName(uint32_t language) = 0;
    // The language identifier of the first translation in a file's version resource.
    virtual Result<uint32_t> FileLanguage(TextView path) = 0;
    // Whether a physical disk behind the volume that holds folder reports no seek penalty.
    virtual Result<bool> OnSolidStateDisk(TextView folder) = 0;

    // A shell special folder (CSIDL number) without trailing backslash; empty when the
    // shell knows none.
    virtual Text SpecialFolder(int32_t csidl) = 0;
    virtual Text SystemFolder() = 0;
    // The 32-bit system folder of 64-bit Windows; empty elsewhere.
    virtual Text Wow64SystemFolder() = 0;
    virtual Text WindowsFolder() = 0;
    // The first drive from A: to Z: whose type is CD-ROM, as "X:"; empty when none.
    virtual Text FirstCdRomDrive() = 0;
    // Whether the drive or share that holds path is a fixed disk (not removable media,
    // an optical drive or a network share).
    virtual bool OnFixedDrive(TextView path) = 0;

    // The current state of a service (1 stopped ... 7 paused) on a computer (empty: this
    // one); fails when the manager or the service cannot be opened or queried.
    virtual Result<uint32_t> ServiceState(TextView computer, TextView service) = 0;
    // Connects to the WMI namespace "root\CIMV2" of a computer ("." for this one)
    // without credentials; callable from any thread (it initialises COM for itself).
    virtual Status ConnectWmi(TextView computer) = 0;
    struct DirectoryComputer {
        Text dns_host_name;
        Text primary_group_id;
    };
    // The computer objects of a directory path ("server/DC=example,DC=com"), in the
    // order the directory returns them; after a failure part-way, those read before it
    // (nothing when the directory cannot be reached).
    virtual std::vector<DirectoryComputer> DirectoryComputers(TextView path) = 0;

    // Windows Installer's view of a product (MsiQueryProductStateW): 5 installed, -1
    // unknown to it; an installer that cannot be reached answers -1.
    virtual int32_t InstalledProductState(TextView product_code) = 0;
    // The package code Windows Installer recorded for a product (MsiGetProductInfoW,
    // "PackageCode"); fails for a product it does not know.
    virtual Result<Text> InstalledPackageCode(TextView product_code) = 0;
};

struct Platform {
    FileSystem& files;
    Registry& registry;
    SystemInfo& system;
    UserInterface& ui;
    Libraries& libraries;
    Processes& processes;
    ArchiveLibrary& archives;
    MachineQueries& machine;
    ShellLinks& shell_links;
    ServiceManager& services;
    OdbcInstaller& odbc;
    SettingBroadcast& broadcasts;
    AccessControl& security;
    AssemblyCache& assemblies;
};

}  // namespace zev
