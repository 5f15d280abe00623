// Create Folder, Delete Files, Copy/Move Local Files, and the inverses Delete Folder and
// Delete File; the copy of an overwritten file put back by a rollback.
#include "engines/entry_kinds.h"
#include "engines/native_thread.h"
#include "engines/permission_override.h"
#include "engines/restart_schedule.h"

namespace zev {

namespace {

Text ParentFolder(TextView path) {
    const size_t slash = path.find_last_of(u'\\');
    if (slash == TextView::npos || slash < 2) return Text();
    if (slash == 2 && path[1] == u':') return Text();  // the drive root is never created
    // Stop at a drive root ("C:") and at the share of a network path.
    if (path.starts_with(u"\\\\") && path.substr(2, slash - 2).find(u'\\') == TextView::npos) return Text();
    return Text(path.substr(0, slash));
}

bool HasWildcard(TextView text) {
    return text.find_first_of(u"?*") != TextView::npos;
}

struct FoundFile {
    Text relative_folder;  // below the source folder, with a trailing backslash or empty
    Text name;
};

void ListMatches(FileSystem& files, const Text& source, const Text& relative, TextView mask, bool recurse,
                 std::vector<FoundFile>& found) {
    if (Result<std::vector<FileSystem::FoundEntry>> entries = files.FindEntries(source + relative + Text(mask));
        entries.ok()) {
        for (const auto& entry : *entries)
            if (!entry.is_folder) found.push_back({relative, entry.name});
    }
    if (!recurse) return;
    if (Result<std::vector<FileSystem::FoundEntry>> folders = files.FindEntries(source + relative + u"*");
        folders.ok()) {
        for (const auto& entry : *folders)
            if (entry.is_folder && !entry.is_link)
                ListMatches(files, source, relative + entry.name + u"\\", mask, recurse, found);
    }
}

}  // namespace

// Fields: folder.
bool ExecuteCreateFolder(TNativeThread& thread, const std::vector<Text>& fields) {
    FileSystem& files = thread.platform().files;
    const Text folder = WithoutTrailingBackslash(fields.empty() ? Text() : fields[0]);
    if (folder.empty()) return true;
    if (!thread.ReportProgress(folder, 1024)) return false;
    std::vector<Text> created;
    for (Text probe = folder; !probe.empty() && !files.FolderExists(probe); probe = ParentFolder(probe))
        created.push_back(probe);
    if (!created.empty())
        thread.Record(u"Create Folder", created, 1024 * static_cast<uint64_t>(created.size()));
    const StepResult made = thread.Retrying(
        [&]() -> Status {
            Status status = files.CreateFolderTree(folder);
            return status.ok() || files.FolderExists(folder) ? Status::Success() : status;
        },
        folder);
    if (made == StepResult::Aborted) return false;
    if (made == StepResult::Skipped) {
        if (!created.empty()) thread.DropLast();
        return true;
    }
    thread.Detail(folder);
    return true;
}

// Fields: every folder that was created, deepest first.
bool UndoCreateFolder(TNativeThread& thread, const std::vector<Text>& fields) {
    FileSystem& files = thread.platform().files;
    for (const Text& folder : fields) {
        if (!files.FolderExists(folder)) continue;
        Result<std::vector<FileSystem::FolderEntry>> entries = files.ListFolder(folder);
        if (!entries.ok() || !entries->empty()) break;
        const StepResult removed = thread.Retrying(
            [&]() -> Status {
                Status status = files.RemoveEmptyFolder(folder);
                return status.ok() || !files.FolderExists(folder) ? Status::Success() : status;
            },
            folder);
        if (removed == StepResult::Aborted) return false;
        if (removed == StepResult::Done) thread.Detail(folder);
    }
    return true;
}

// Fields: folder, mask.
bool ExecuteDeleteFiles(TNativeThread& thread, const std::vector<Text>& fields) {
    FileSystem& files = thread.platform().files;
    const Text folder = WithTrailingBackslash(fields.empty() ? Text() : fields[0]);
    const Text mask = fields.size() > 1 ? fields[1] : Text();
    if (!thread.ReportProgress(folder + mask, 102400)) return false;
    Result<std::vector<FileSystem::FoundEntry>> entries = files.FindEntries(folder + mask);
    if (!entries.ok()) return true;
    for (size_t i = entries->size(); i-- > 0;) {
        const FileSystem::FoundEntry& entry = (*entries)[i];
        if (entry.is_folder) continue;
        const Text path = folder + entry.name;
        IgnoreResult(files.SetNormalAttributes(path), "Delete Files reports no failure");
        if (files.DeleteFile(path)) thread.Detail(path);
    }
    return true;
}

// A rename that would cross volumes.
constexpr uint32_t kNotSameDevice = 17;

// Fields: source folder, mask, destination folder, copy flag, recurse flag, target name.
bool ExecuteCopyMoveLocalFiles(TNativeThread& thread, const std::vector<Text>& fields) {
    FileSystem& files = thread.platform().files;
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : Text(); };
    const Text source = WithTrailingBackslash(field(0));
    const Text mask = field(1);
    const Text destination = WithTrailingBackslash(field(2));
    const bool copy = IsTrue(field(3));
    const bool recurse = IsTrue(field(4));
    Text target = field(5);
    if (HasWildcard(mask) || HasWildcard(target)) target.clear();
    if (!thread.replaying() && !thread.ReportProgress(source + mask + u" -> " + destination, 0x100000)) return false;
    std::vector<FoundFile> found;
    ListMatches(files, source, u"", mask, recurse, found);
    for (const FoundFile& file : found) {
        const Text from = source + file.relative_folder + file.name;
        const Text folder = destination + file.relative_folder;
        if (!thread.EnsureFolder(WithoutTrailingBackslash(folder))) return false;
        const Text to = folder + (target.empty() ? file.name : target);
        bool existed = files.FileExists(to);
        const OverwriteDecision decision = thread.ProcessOverwrite(from, to, existed);
        if (decision == OverwriteDecision::Cancel) return false;
        if (decision == OverwriteDecision::Skip) continue;
        // A moved file leaves its folder: a rollback puts it back from the kept copy.
        if (!copy) thread.KeepFile(from);
        // A name free at the look is taken only while it is still free.
        if (!existed && (copy || thread.JournalsRecords())) {
            bool name_taken = false;
            bool other_volume = false;
            StepResult placed;
            if (copy) {
                placed = thread.PlaceNewFile(
                    to, true,
                    [&](TextView path) { return thread.CopyWithProgress(from, path, FileSystem::CopyTarget::New); },
                    from + u" -> " + to, name_taken);
            } else {
                // A rename on one volume: the record holds only once the source is gone,
                // so that a recovery never takes a file that came meanwhile for the moved one.
                placed = thread.Retrying(
                    [&]() -> Status {
                        name_taken = other_volume = false;
                        thread.Record(u"Create File", {to}, std::nullopt, from);
                        const Status moved = files.RenameFileToNew(from, to);
                        if (moved.ok()) return moved;
                        thread.DropLast();
                        name_taken = NameTaken(moved);
                        other_volume = moved.error().source == ErrorSource::System && moved.code() == kNotSameDevice;
                        return name_taken || other_volume ? Status::Success() : moved;
                    },
                    from + u" -> " + to);
            }
            if (placed == StepResult::Aborted) return false;
            if (placed == StepResult::Skipped) continue;
            if (!name_taken && !other_volume) {
                // A copy was noted as the run's own where it was placed; a move is noted here.
                if (!copy) thread.NoteNewFile(to);
                thread.Detail(from + u" -> " + to);
                continue;
            }
            if (name_taken) {
                // Taken meanwhile: a file there goes through the overwrite processor.
                existed = files.FileExists(to);
                const OverwriteDecision again = thread.ProcessOverwrite(from, to, existed);
                if (again == OverwriteDecision::Cancel) return false;
                if (again == OverwriteDecision::Skip) continue;
            }
        }
        if (existed) thread.KeepFile(to);
        std::optional<PermissionOverride> taken;
        if (existed) taken.emplace(thread, SecuredObject::File(to));
        const TNativeThread::InUseOutcome in_use = thread.HandleFileInUse(to, existed);
        thread.Record(u"Create File", {to});
        const StepResult done = thread.Retrying(
            [&] { return copy ? thread.CopyWithProgress(from, in_use.copy_to) : files.MoveFile(from, in_use.copy_to); },
            from + u" -> " + to);
        if (taken) taken->Restore(done == StepResult::Done ? std::optional<Text>(in_use.copy_to) : std::nullopt);
        if (done == StepResult::Aborted) return false;
        if (done == StepResult::Skipped) {
            thread.DropLast();
            continue;
        }
        thread.NoteNewFile(to);
        if (in_use.deferred) thread.FinishDeferredCopy(in_use.copy_to, to);
        thread.Detail(from + u" -> " + to);
    }
    return true;
}

// Fields: the file path.
bool UndoCreateFile(TNativeThread& thread, const std::vector<Text>& fields) {
    FileSystem& files = thread.platform().files;
    if (fields.empty()) return true;
    const Text& path = fields[0];
    thread.ReportProgress(path, 0);
    // A file that stays after all gets its permissions back when this ends.
    PermissionOverride taken(thread, SecuredObject::File(path));
    // The deletion clears a read-only flag itself; a file that is gone already is done.
    const Status deleted = files.DeleteFile(path);
    if (deleted.ok() || deleted.error().NotFound() || !files.FileExists(path)) {
        thread.Detail(path);
        return true;
    }
    for (int64_t n = 0; n < 10000; ++n) {
        const Text renamed = path + u"." + FromInt(n);
        if (files.FileExists(renamed)) continue;
        if (files.MoveFile(path, renamed) && ScheduleAtRestart(thread.platform(), renamed, u"")) {
            thread.Detail(renamed);
            return true;
        }
        break;
    }
    if (ScheduleAtRestart(thread.platform(), path, u"")) thread.Detail(path);
    thread.engine().reboot_needed = true;
    return true;
}

// Fields: the file path, the copy of its previous content.
bool RestoreFile(TNativeThread& thread, const std::vector<Text>& fields) {
    FileSystem& files = thread.platform().files;
    if (fields.size() < 2 || !files.FileExists(fields[1])) return true;
    const Text& path = fields[0];
    const Text folder = ParentFolder(path);
    if (!folder.empty() && !files.FolderExists(folder))
        IgnoreResult(files.CreateFolderTree(folder), "the move below reports the failure");
    if (files.FileExists(path)) IgnoreResult(files.SetNormalAttributes(path), "the move below reports the failure");
    const StepResult moved = thread.Retrying([&] { return files.MoveFile(fields[1], path); }, path);
    if (moved == StepResult::Done) thread.Detail(path);
    return moved != StepResult::Aborted;
}

}  // namespace zev
