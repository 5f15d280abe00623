// Install Files: the files of a command header's file table record, with the overwrite
// processor, files in use, self-registration, shared counts and attributes; and the
// inverses Unregister File, Unshare File and Unshare Self Registering File.
#include <map>
#include <optional>
#include <unordered_set>

#include "engines/entry_kinds.h"
#include "engines/native_thread.h"
#include "engines/permission_override.h"
#include "script/pe_image.h"

namespace zev {

namespace {

constexpr char16_t kSharedDlls[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
constexpr char16_t kRunOnce[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\";
constexpr uint32_t kRegistrationWaitSlice = 200;
constexpr uint32_t kSilentRegistrationWait = 5 * 60 * 1000;
constexpr uint32_t kRegistrationTimeout = 1460;

// A record that puts at least this many files into one folder has the folder listed once.
constexpr size_t kListedFolderFiles = 8;

// The file names that folders hold, each folder listed once on first use; names compare
// without case. A folder that cannot be listed (other than for being missing) is not
// known, and its files are looked at one by one.
class FolderListings {
public:
    std::optional<bool> Holds(FileSystem& files, TextView folder, TextView name) {
        auto it = folders_.find(ToLower(folder));
        if (it == folders_.end()) it = folders_.emplace(ToLower(folder), List(files, folder)).first;
        if (!it->second) return std::nullopt;
        return it->second->contains(ToLower(name));
    }
    // A file placed now holds its name for the rest of the record.
    void Add(TextView folder, TextView name) {
        auto it = folders_.find(ToLower(folder));
        if (it != folders_.end() && it->second) it->second->insert(ToLower(name));
    }

private:
    static std::optional<std::unordered_set<Text>> List(FileSystem& files, TextView folder) {
        Result<std::vector<FileSystem::FoundEntry>> found = files.FindEntries(WithTrailingBackslash(folder) + u"*");
        if (!found) {
            if (found.error().NotFound()) return std::unordered_set<Text>();
            return std::nullopt;
        }
        std::unordered_set<Text> names;
        for (const FileSystem::FoundEntry& entry : *found)
            if (!entry.is_folder) names.insert(ToLower(entry.name));
        return names;
    }
    std::map<Text, std::optional<std::unordered_set<Text>>> folders_;
};

bool IsProgram(TextView path) {
    return EndsWithNoCase(path, u".exe");
}

Text SystemFolder(TNativeThread& thread) {
    Text folder = thread.platform().system.ExpandEnvironmentText(u"%SystemRoot%");
    if (folder.empty() || folder.find(u'%') != Text::npos) folder = u"C:\\Windows";
    return WithTrailingBackslash(folder) + u"System32\\";
}

Text Quoted(TextView path) {
    return u"\"" + Text(path) + u"\"";
}

// The bitness a library registers in: that of its own machine type, so that a 64-bit
// library reaches the 64-bit regsvr32 behind the unredirected system folder and a 32-bit
// one the 32-bit regsvr32; the entry's own when the headers cannot be read.
BitnessMode LibraryBitness(TNativeThread& thread, TextView path) {
    FileSystem& files = thread.platform().files;
    Result<std::string> dos_header = files.ReadFileRange(path, 0, 64);
    if (!dos_header) return thread.bitness();
    const std::optional<uint32_t> at = PeNewHeaderOffset(*dos_header);
    if (!at) return thread.bitness();
    Result<std::string> new_header = files.ReadFileRange(path, *at, 6);
    if (!new_header) return thread.bitness();
    const std::optional<uint16_t> machine = PeMachineType(*new_header);
    if (!machine) return thread.bitness();
    return Is64BitMachine(*machine) ? BitnessMode::X64 : BitnessMode::Win32;
}

// Waits for a registration to end. The user's cancel ends the wait; a silent run, where
// nobody can cancel, gives a registration that never ends up after kSilentRegistrationWait.
Status WaitForRegistration(TNativeThread& thread, LaunchedProcess& process) {
    const bool silent = IsTrue(thread.variables().ValueOf(u"SILENT"));
    for (uint32_t waited = 0; !process.WaitForExit(kRegistrationWaitSlice); waited += kRegistrationWaitSlice) {
        if (thread.StopRequested())
            return SystemError(system_error::kRequestAborted,
                               thread.platform().system.ErrorMessage(system_error::kRequestAborted));
        if (silent && waited >= kSilentRegistrationWait)
            return SystemError(kRegistrationTimeout, thread.platform().system.ErrorMessage(kRegistrationTimeout));
    }
    return Status::Success();
}

// Registers (or unregisters) a library through regsvr32, waiting for it, or a program
// through its own switch, without waiting.
Status SelfRegister(TNativeThread& thread, TextView path, bool unregister) {
    Processes& processes = thread.platform().processes;
    ProcessLaunch launch;
    launch.folder = FolderOfPath(path);
    if (IsProgram(path)) {
        launch.program = Text(path);
        launch.command_line = Text(path) + (unregister ? u" /unregserver" : u" /regserver");
        return StatusOf(processes.CreateProgram(launch));
    }
    launch.program = SystemFolder(thread) + u"regsvr32.exe";
    launch.command_line = Quoted(launch.program) + u" " + Quoted(path) + (unregister ? u" /u /s" : u" /s");
    const BitnessMode entry_bitness = thread.SwitchBitness(LibraryBitness(thread, path));
    Result<std::unique_ptr<LaunchedProcess>> started = processes.CreateProgram(launch);
    thread.SwitchBitness(entry_bitness);
    if (!started) return started.error();
    return WaitForRegistration(thread, **started);
}

// A unique eight-character name for a RunOnce value.
Text RunOnceName(TNativeThread& thread) {
    static std::atomic<uint32_t> counter{0};
    const uint64_t seed = thread.platform().system.TickCount() * 2654435761u + (++counter) * 40503u;
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    Text name;
    for (int i = 0; i < 8; ++i) name.push_back(kDigits[(seed >> (i * 4)) & 15]);
    return name;
}

// The shared count of a file: 1 more than now, 2 when it had none but existed, else 1.
Status IncreaseSharedCount(TNativeThread& thread, TextView path, bool existed) {
    Registry& registry = thread.platform().registry;
    Result<RegistryValue> count =
        registry.ReadValue(thread.registry_view(), RegistryRoot::LocalMachine, kSharedDlls, path);
    uint32_t next = existed ? 2 : 1;
    if (count.ok()) next = count->AsDword() + 1;
    return registry.WriteValue(thread.registry_view(), RegistryRoot::LocalMachine, kSharedDlls, path,
                               RegistryValue::Dword(next));
}

bool UndoShared(TNativeThread& thread, const std::vector<Text>& fields, bool self_registering) {
    if (fields.empty()) return true;
    const Text& path = fields[0];
    Registry& registry = thread.platform().registry;
    const RegistryView view = thread.registry_view();
    const Text object = u"HKEY_LOCAL_MACHINE\\" + Text(kSharedDlls) + u"\\" + path;
    thread.ReportProgress(object, 0);
    Result<RegistryValue> count = registry.ReadValue(view, RegistryRoot::LocalMachine, kSharedDlls, path);
    if (!count.ok() && count.error().NotFound()) return true;
    const uint32_t before = count.ok() ? count->AsDword() : 10000;
    const uint32_t after = before == 0 ? 0 : before - 1;
    if (after != 0) {
        const StepResult written = thread.Retrying(
            [&] { return registry.WriteValue(view, RegistryRoot::LocalMachine, kSharedDlls, path, RegistryValue::Dword(after)); },
            object);
        if (written == StepResult::Done) thread.Detail(object + u" = " + FromInt(after));
        return written != StepResult::Aborted;
    }
    const StepResult deleted =
        thread.Retrying([&] { return registry.DeleteValue(view, RegistryRoot::LocalMachine, kSharedDlls, path); }, object);
    if (deleted == StepResult::Aborted) return false;
    if (self_registering) {
        thread.ReportProgress(u"unregsvr32 " + path, 0);
        const StepResult unregistered = thread.Retrying([&] { return SelfRegister(thread, path, true); }, path);
        if (unregistered == StepResult::Aborted) return false;
    }
    return UndoCreateFile(thread, {path});
}

}  // namespace

// Fields: command header, destination, read-only, hidden, system, stop-on-skip,
// self-register, shared, permanent, only-if-absent.
bool ExecuteInstallFiles(TNativeThread& thread, const std::vector<Text>& fields) {
    FileSystem& files = thread.platform().files;
    RunContext& context = thread.context();
    auto flag = [&](size_t i) { return i < fields.size() && IsTrue(fields[i]); };
    const Text header = fields.empty() ? Text() : fields[0];
    const Text destination = WithTrailingBackslash(fields.size() > 1 ? fields[1] : Text());
    uint32_t attributes = 0;
    if (flag(2)) attributes |= file_attribute::kReadOnly;
    if (flag(3)) attributes |= file_attribute::kHidden;
    if (flag(4)) attributes |= file_attribute::kSystem;
    const bool stop_on_skip = flag(5);
    const bool self_register = flag(6);
    const bool shared = flag(7);
    const bool permanent = flag(8);
    const bool only_if_absent = flag(9);
    const size_t statement = thread.statement_number();
    const Text media_folder = WithTrailingBackslash(context.folders.media_root) +
                              Text(statement > 0 ? context.script.MediaName(statement - 1) : TextView());

    const std::vector<std::pair<Text, Text>> record = context.script.FileTableRecord(header);
    auto folder_of = [&](const Text& sub_folder) {
        return sub_folder.empty() ? destination : WithTrailingBackslash(destination + sub_folder);
    };
    std::map<Text, size_t> files_per_folder;
    for (const auto& entry : record) ++files_per_folder[ToLower(folder_of(entry.second))];
    FolderListings listings;
    Text ensured_folder;

    enum class Placement { Copied, NotCopied, Present, Cancelled, NameTaken };
    // One attempt at putting a file in place. A destination believed free is placed as a
    // new file (PlaceNewFile): should the name be taken after all (a file that came since
    // the listing or the look, a short name), the attempt ends with NameTaken, nothing of
    // ours left and nothing recorded.
    auto place = [&](const Text& source, const Text& target, const Text& folder, bool existed, bool claim_new,
                     TNativeThread::InUseOutcome& in_use) {
        if (only_if_absent && existed) return Placement::Present;
        const OverwriteDecision decision = thread.ProcessOverwrite(source, target, existed);
        if (decision == OverwriteDecision::Cancel) return Placement::Cancelled;
        if (decision != OverwriteDecision::Copy) return Placement::NotCopied;
        if (existed) thread.KeepFile(target);
        std::optional<PermissionOverride> taken;
        if (existed) taken.emplace(thread, SecuredObject::File(target));
        in_use = thread.HandleFileInUse(target, existed);
        const Text folder_path = WithoutTrailingBackslash(folder);
        if (folder_path != ensured_folder) {
            if (!thread.EnsureFolder(folder_path)) return Placement::Cancelled;
            ensured_folder = folder_path;
        }
        const bool recorded = !permanent && !shared;
        if (!existed && claim_new) {
            bool name_taken = false;
            const StepResult done = thread.PlaceNewFile(
                target, recorded,
                [&](TextView path) { return thread.CopyWithProgress(source, path, FileSystem::CopyTarget::New); },
                target, name_taken);
            if (done == StepResult::Aborted) return Placement::Cancelled;
            if (name_taken) return Placement::NameTaken;
            if (done != StepResult::Done) return Placement::NotCopied;
            return Placement::Copied;
        }
        if (recorded) thread.Record(u"Create File", {target});
        const StepResult done =
            thread.Retrying([&] { return thread.CopyWithProgress(source, in_use.copy_to); }, target);
        const bool copied = done == StepResult::Done;
        if (taken) taken->Restore(copied ? std::optional<Text>(in_use.copy_to) : std::nullopt);
        if (done == StepResult::Aborted) return Placement::Cancelled;
        if (!copied && recorded) thread.DropLast();
        if (!copied) return Placement::NotCopied;
        thread.NoteNewFile(target);
        if (in_use.deferred) thread.FinishDeferredCopy(in_use.copy_to, target);
        return Placement::Copied;
    };

    for (const auto& [relative_source, sub_folder] : record) {
        const Text folder = folder_of(sub_folder);
        const Text source = media_folder + relative_source;
        const Text name = FileNameOf(relative_source);
        const Text target = folder + name;
        if (!thread.ReportProgress(target, 0)) return false;
        // A folder that receives many files is listed once instead of being searched
        // for each missing name.
        std::optional<bool> listed;
        if (files_per_folder[ToLower(folder)] >= kListedFolderFiles) listed = listings.Holds(files, folder, name);
        bool existed = listed ? *listed : files.FileExists(target);
        TNativeThread::InUseOutcome in_use;
        Placement placed = place(source, target, folder, existed, true, in_use);
        // A name found taken is looked at again: a file there goes through the overwrite
        // processor. One that keeps coming and going is at last copied over.
        for (int again = 0; placed == Placement::NameTaken; ++again) {
            existed = files.FileExists(target);
            placed = place(source, target, folder, existed, again < 2, in_use);
        }
        if (placed == Placement::Cancelled) return false;
        if (placed == Placement::Present) continue;
        if (placed != Placement::Copied) {
            if (stop_on_skip) break;
            continue;
        }
        listings.Add(folder, name);
        if (self_register) {
            thread.ReportProgress(u"regsvr32 " + target, 0);
            if (in_use.deferred) {
                const bool all_users = IsTrue(thread.variables().ValueOf(u"ALLUSERS"));
                const Text data = IsProgram(target) ? Quoted(target) + u" /regserver"
                                                    : SystemFolder(thread) + u"regsvr32.exe " + Quoted(target) + u" /s";
                const Text run_once_name = RunOnceName(thread);
                const StepResult scheduled = thread.Retrying(
                    [&] {
                        return thread.platform().registry.WriteValue(
                            thread.registry_view(), all_users ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser,
                            kRunOnce, run_once_name, RegistryValue::String(data));
                    },
                    target);
                if (scheduled == StepResult::Aborted) return false;
            } else {
                const StepResult registered = thread.Retrying([&] { return SelfRegister(thread, target, false); }, target);
                if (registered == StepResult::Aborted) return false;
            }
            if (!permanent && !shared) thread.Record(u"Register File", {target});
        }
        if (shared) {
            const StepResult counted =
                thread.Retrying([&] { return IncreaseSharedCount(thread, target, existed); }, target);
            if (counted == StepResult::Aborted) return false;
            if (counted == StepResult::Done && !permanent)
                thread.Record(self_register ? u"Share Self Registering File" : u"Share File", {target});
            thread.ReportProgress(u"HKEY_LOCAL_MACHINE\\" + Text(kSharedDlls) + u"\\" + target, 0);
        }
        if (attributes != 0) {
            const StepResult set = thread.Retrying(
                [&] { return files.SetAttributes(in_use.copy_to, attributes | file_attribute::kArchive); }, target);
            if (set == StepResult::Aborted) return false;
        }
        thread.Detail(target);
    }
    return true;
}

bool UndoRegisterFile(TNativeThread& thread, const std::vector<Text>& fields) {
    if (fields.empty()) return true;
    thread.ReportProgress(u"unregsvr32 " + fields[0], 0);
    const StepResult done = thread.Retrying([&] { return SelfRegister(thread, fields[0], true); }, fields[0]);
    if (done == StepResult::Done) thread.Detail(fields[0]);
    return done != StepResult::Aborted;
}

bool UndoShareFile(TNativeThread& thread, const std::vector<Text>& fields) {
    return UndoShared(thread, fields, false);
}

bool UndoShareSelfRegisteringFile(TNativeThread& thread, const std::vector<Text>& fields) {
    return UndoShared(thread, fields, true);
}

}  // namespace zev
