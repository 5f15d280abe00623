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

#include "platform/result.h"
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
    virtual Status MoveFile(TextView from, TextView to) = 0;
    // A second name for an existing file on the same volume; fails when link exists.
    virtual Status CreateHardLink(TextView existing, TextView link) = 0;
    // Turns on file-system (NTFS) compression for a file or folder.
    virtual Status SetCompressed(TextView path) = 0;
};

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

// Windows and messages of the main thread.
class UserInterface {
public:
    virtual ~UserInterface() = default;
    // Shows a modal message box with an OK button.
    virtual void ShowMessage(TextView caption, TextView text, MessageIcon icon) = 0;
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

class Processes {
public:
    virtual ~Processes() = default;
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

struct Platform {
    FileSystem& files;
    Registry& registry;
    SystemInfo& system;
    UserInterface& ui;
    Libraries& libraries;
    Processes& processes;
    ArchiveLibrary& archives;
};

}  // namespace zev
