/*
 * In-memory fakes of the platform services: a file system keyed by normalized path, recorders for
 * user-interface calls, plugin libraries, process launches, an archive library whose archives live
 * behind files of the fake file system, and helpers for paths, the environment and code pages.
 * FakeFileSystem keeps files_ and folders_ plus side maps for attributes, times, created names and
 * open handles, all keyed by Key(path). Most public methods take lock_ and then call unlocked
 * helpers such as MakeFolder, CopyBytes and MoveEntry. Most operations first pass their name and
 * subject to Enter, which records the call and returns any failure a test planned; the remaining
 * checks then pick the system's error codes. FakeArchiveLibrary opens an archive only while the
 * fake file system still holds its file.
 */
#include "platform/fake/fake_platform.h"

#include <stdexcept>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace zev::fake {

namespace {

// Wraps a system error code with its message; each helper below passes its own where along, so the
// error points at the fake's caller and not at the helper.
Error Failure(uint32_t code, std::source_location where = std::source_location::current()) {
    return SystemError(code, SystemMessage(code), where);
}
Error NotFound(std::source_location where = std::source_location::current()) {
    return Failure(system_error::kFileNotFound, where);
}
Error PathNotFound(std::source_location where = std::source_location::current()) {
    return Failure(system_error::kPathNotFound, where);
}
Error AlreadyExists(std::source_location where = std::source_location::current()) {
    return Failure(system_error::kAlreadyExists, where);
}
Error AccessDenied(std::source_location where = std::source_location::current()) {
    return Failure(system_error::kAccessDenied, where);
}

// Works on keys, which use only backslashes: "c:\a\b" gives "c:\a", "c:\" gives "c:", and a key
// without a backslash gives empty text.
Text ParentOf(const Text& key) {
    const size_t slash = key.find_last_of(u'\\');
    return slash == Text::npos ? Text() : key.substr(0, slash);
}

// The path without its last component (trailing separators first removed).
Text ParentPath(TextView path) {
    while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.remove_suffix(1);
    // Either separator counts here because the argument is a raw path: "C:/a/b/" gives "C:/a".
    const size_t slash = path.find_last_of(u"\\/");
    return slash == TextView::npos ? Text() : Text(path.substr(0, slash));
}

// "C:\Data\File.TXT\" gives "File.TXT" with its case kept, which NoteCreated stores as the entry's
// name.
Text LastComponent(TextView path) {
    while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.remove_suffix(1);
    const size_t slash = path.find_last_of(u"\\/");
    return Text(slash == TextView::npos ? path : path.substr(slash + 1));
}

}  // namespace

// ---- file system ----

Text FakeFileSystem::Key(TextView path) {
    // Normalizes a path into the map key: long-path prefixes are dropped, the text is lowered,
    // slashes become backslashes and trailing backslashes are trimmed. So "\\?\C:/Data/" and
    // "c:\data" both give "c:\data", and "\\?\UNC\srv\x" gives "\\srv\x".
    Text key;
    // The UNC form is tested first because it also starts with the shorter "\\?\" prefix.
    if (path.starts_with(u"\\\\?\\UNC\\"))
        key = u"\\\\" + ToLower(path.substr(8));
    else
        key = ToLower(path.starts_with(u"\\\\?\\") ? path.substr(4) : path);
    for (auto& c : key)
        if (c == u'/') c = u'\\';
    while (key.size() > 3 && key.back() == u'\\') key.pop_back();
    return key;
}

// A key whose parent is at most two characters (a drive such as "c:", or nothing) counts as having
// a parent, so entries at a drive's root need no drive folder.
bool FakeFileSystem::ParentExists(const Text& key) {
    const Text parent = ParentOf(key);
    return parent.size() <= 2 || folders_.count(parent) > 0;
}

// Chooses between the system's two missing errors: file-not-found when the parent folder exists,
// path-not-found when it does not.
Error FakeFileSystem::Missing(const Text& key) {
    return ParentExists(key) ? NotFound() : PathNotFound();
}

// Paths in long_path_only answer only through the "\\?\" form; their plain form acts as absent in
// the methods that check this.
bool FakeFileSystem::Unreachable(TextView path) {
    return !path.starts_with(u"\\\\?\\") && long_path_only.count(Key(path)) > 0;
}

// Returns a copy of the stored bytes, or nothing for an unknown key; it records no call and does
// not consult long_path_only.
std::optional<std::string> FakeFileSystem::Contents(TextView path) {
    std::lock_guard guard(lock_);
    auto it = files_.find(Key(path));
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

// Unlike FileExists, this test helper records no call, so checking from a test leaves the call log
// as it was.
bool FakeFileSystem::Holds(TextView path) {
    std::lock_guard guard(lock_);
    return !Unreachable(path) && files_.count(Key(path)) > 0;
}

// Records the call but ignores any planned failure; a file reachable only by its long-path form
// reads as absent.
bool FakeFileSystem::FileExists(TextView path) {
    std::lock_guard guard(lock_);
    (void)Enter(u"FileExists", path);  // a yes-or-no query has no failure to plan
    if (Unreachable(path)) return false;
    return files_.count(Key(path)) > 0;
}

bool FakeFileSystem::FolderExists(TextView path) {
    std::lock_guard guard(lock_);
    (void)Enter(u"FolderExists", path);  // a yes-or-no query has no failure to plan
    return folders_.count(Key(path)) > 0;
}

// Keeps the spelling given at first creation: rewriting an existing file or folder leaves its
// noted name, which DirectoryEntryName reports.
void FakeFileSystem::NoteCreated(const Text& key, TextView path) {
    if (!files_.count(key) && !folders_.count(key)) created_names_[key] = LastComponent(path);
}

// Creates one level only: already-exists when a file or folder has the key, path-not-found when
// the parent is missing.
Status FakeFileSystem::MakeFolder(TextView path) {
    const Text key = Key(path);
    if (folders_.count(key) || files_.count(key)) return AlreadyExists();
    if (!ParentExists(key)) return PathNotFound();
    NoteCreated(key, path);
    folders_.insert(key);
    return Status::Success();
}

// Creates each missing level from the top down by recursing on ParentPath. For "C:\a\b" with
// nothing present, the call on "C:" succeeds at once (key of length 2), then "c:\a" and "c:\a\b"
// are inserted in that order.
Status FakeFileSystem::MakeFolderTree(TextView path) {
    const Text key = Key(path);
    // An existing folder or a drive key ends the recursion with success, so repeating the call
    // changes nothing.
    if (key.size() <= 2 || folders_.count(key)) return Status::Success();
    // A file with the key blocks the tree with already-exists; folders above it that this call
    // already made stay in place.
    if (files_.count(key)) return AlreadyExists();
    if (Status parent = MakeFolderTree(ParentPath(path)); !parent) return parent;
    NoteCreated(key, path);
    folders_.insert(key);
    return Status::Success();
}

Status FakeFileSystem::CreateFolder(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"CreateFolder", path)) return *failure;
    return MakeFolder(path);
}

// The path joins private_folders, in the spelling given, only when the folder was made.
Status FakeFileSystem::CreatePrivateFolder(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"CreatePrivateFolder", path)) return *failure;
    Status status = MakeFolder(path);
    if (status) private_folders.emplace_back(path);
    return status;
}

Status FakeFileSystem::CreateFolderTree(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"CreateFolderTree", path)) return *failure;
    return MakeFolderTree(path);
}

Result<std::string> FakeFileSystem::ReadWholeFile(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"ReadWholeFile", path)) return *failure;
    // A file open for appending refuses this read with a sharing violation even though it exists.
    if (appending_.count(Key(path))) return Failure(system_error::kSharingViolation);
    if (auto bytes = Contents(path)) return std::move(*bytes);
    // Reached only when Contents found nothing; the error depends on whether the parent folder
    // exists.
    return Missing(Key(path));
}

Result<uint64_t> FakeFileSystem::FileSize(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"FileSize", path)) return *failure;
    auto it = files_.find(Key(path));
    if (it == files_.end()) return Missing(Key(path));
    return static_cast<uint64_t>(it->second.size());
}

// An offset at or past the end, including 0 on an empty file, yields empty bytes rather than an
// error; for a 10-byte file, offset 4 returns the last 6 bytes.
Result<std::string> FakeFileSystem::ReadFileTail(TextView path, uint64_t offset) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"ReadFileTail", path)) return *failure;
    auto it = files_.find(Key(path));
    if (it == files_.end()) return Missing(Key(path));
    if (offset >= it->second.size()) return std::string();
    return it->second.substr(static_cast<size_t>(offset));
}

// The checks run in this order: folder, missing parent, open handles. Only then is the name noted,
// the bytes replaced whole and the write time advanced.
Status FakeFileSystem::WriteWholeFile(TextView path, std::string_view bytes) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"WriteWholeFile", path)) return *failure;
    const Text key = Key(path);
    if (folders_.count(key)) return AccessDenied();
    if (!ParentExists(key)) return PathNotFound();
    // Any handle, held or appending, refuses the write.
    if (held_open.count(key) || appending_.count(key)) return Failure(system_error::kSharingViolation);
    NoteCreated(key, path);
    files_[key] = std::string(bytes);
    NoteWritten(key);
    return Status::Success();
}

Status FakeFileSystem::AppendToFile(TextView path, std::string_view bytes) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"AppendToFile", path)) return *failure;
    const Text key = Key(path);
    if (folders_.count(key)) return AccessDenied();
    if (!ParentExists(key)) return PathNotFound();
    if (held_open.count(key) || appending_.count(key)) return Failure(system_error::kSharingViolation);
    NoteCreated(key, path);
    // operator[] creates a missing file empty before the bytes are appended.
    files_[key].append(bytes);
    NoteWritten(key);
    return Status::Success();
}

// Unlocked copy shared by CopyFile, CreateHardLink and CopyFileWithProgress, whose callers hold
// lock_. The target takes the source's modification time (0 when it has none) instead of a new
// write time, and its stored attributes are left as they were.
Status FakeFileSystem::CopyBytes(TextView from, TextView to, bool overwrite) {
    if (Unreachable(from) || Unreachable(to)) return PathNotFound();
    auto it = files_.find(Key(from));
    if (it == files_.end()) return Missing(Key(from));
    const Text target = Key(to);
    // Without overwrite only an existing file fails here, with code 80; a folder target goes on to
    // the access-denied check.
    if (!overwrite && files_.count(target)) return Failure(80);
    if (folders_.count(target)) return AccessDenied();
    if (!ParentExists(target)) return PathNotFound();
    if (held_open.count(target)) return Failure(system_error::kSharingViolation);
    NoteCreated(target, to);
    files_[target] = it->second;
    // The source's time is read only when present, so the copy adds no entry for the source.
    times_[target] = times_.count(it->first) ? times_[it->first] : 0;
    return Status::Success();
}

Status FakeFileSystem::CopyFile(TextView from, TextView to, bool overwrite) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"CopyFile", Text(from) + u" -> " + Text(to))) return *failure;
    return CopyBytes(from, to, overwrite);
}

Status FakeFileSystem::SetNormalAttributes(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"SetNormalAttributes", path)) return *failure;
    if (Unreachable(path)) return PathNotFound();
    const Text key = Key(path);
    if (!files_.count(key) && !folders_.count(key)) return Missing(key);
    // Folders keep the directory bit and files get the normal attribute, replacing any stored
    // mask.
    attributes_[key] = folders_.count(key) ? file_attribute::kDirectory : file_attribute::kNormal;
    return Status::Success();
}

Status FakeFileSystem::DeleteFile(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"DeleteFile", path)) return *failure;
    const Text key = Key(path);
    if (folders_.count(key)) return AccessDenied();
    if (!files_.count(key)) return Missing(key);
    if (held_open.count(key) || appending_.count(key)) return Failure(system_error::kSharingViolation);
    // The file's attributes and time go with it, so a file made later at the same key starts with
    // defaults.
    files_.erase(key);
    attributes_.erase(key);
    times_.erase(key);
    return Status::Success();
}

// Empties the folder without removing it: held files stay, along with the folders between them and
// this folder, and everything else is removed before the sharing violation is reported. For "c:\t"
// with an open "c:\t\a\log.txt" and a closed "c:\t\b\x", log.txt and "c:\t\a" stay while "c:\t\b"
// and x go.
Status FakeFileSystem::DeleteFolderContents(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"DeleteFolderContents", path)) return *failure;
    const Text key = Key(path);
    if (!folders_.count(key)) return PathNotFound();
    const Text prefix = key + u"\\";
    // A file another handle holds stays, and so do the folders above it.
    auto held = [&](const Text& file) { return held_open.count(file) > 0 || appending_.count(file) > 0; };
    std::set<Text> kept_folders;
    bool failed = false;
    for (const auto& entry : files_) {
        if (!entry.first.starts_with(prefix) || !held(entry.first)) continue;
        failed = true;
        // The walk stops before reaching the folder itself, whose key is no longer, so only
        // subfolders are marked as kept.
        for (Text folder = ParentOf(entry.first); folder.size() > key.size(); folder = ParentOf(folder))
            kept_folders.insert(folder);
    }
    std::erase_if(files_, [&](const auto& entry) { return entry.first.starts_with(prefix) && !held(entry.first); });
    std::erase_if(folders_, [&](const Text& folder) { return folder.starts_with(prefix) && !kept_folders.count(folder); });
    if (failed) return Failure(system_error::kSharingViolation);
    return Status::Success();
}

// An absent folder gives file-not-found rather than path-not-found, and any key below it gives
// directory-not-empty.
Status FakeFileSystem::RemoveEmptyFolder(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"RemoveEmptyFolder", path)) return *failure;
    const Text key = Key(path);
    if (!folders_.count(key)) return NotFound();
    const Text prefix = key + u"\\";
    for (const auto& entry : files_)
        if (entry.first.starts_with(prefix)) return Failure(system_error::kDirectoryNotEmpty);
    for (const auto& folder : folders_)
        if (folder.starts_with(prefix)) return Failure(system_error::kDirectoryNotEmpty);
    folders_.erase(key);
    return Status::Success();
}

// Lists only direct children, folders first and then files, each in key order, with names lower
// case as they are stored in the keys.
Result<std::vector<FileSystem::FolderEntry>> FakeFileSystem::ListFolder(TextView folder) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"ListFolder", folder)) return *failure;
    Text key = Key(folder);
    // A drive's root ("C:" or "C:\\") is always there, as on the system.
    const bool drive_root = key.size() >= 2 && key.size() <= 3 && key[1] == u':' && (key.size() == 2 || key[2] == u'\\');
    if (drive_root) key.resize(2);
    if (!drive_root && !folders_.count(key)) return PathNotFound();
    // unlistable is checked after existence, so an absent folder listed there still gives
    // path-not-found.
    if (unlistable.count(key)) return AccessDenied();
    const Text prefix = key + u"\\";
    std::vector<FolderEntry> entries;
    auto add_child = [&](const Text& path, bool is_folder) {
        // A child has the prefix and no further backslash: under "c:\a", "c:\a\b" is listed but
        // "c:\a\b\c" is not.
        if (!path.starts_with(prefix) || path.find(u'\\', prefix.size()) != Text::npos) return;
        entries.push_back({path.substr(prefix.size()), is_folder});
    };
    for (const Text& child : folders_) add_child(child, true);
    for (const auto& entry : files_) add_child(entry.first, false);
    return entries;
}

// Passes files and folders alike to MoveEntry, which overwrites an existing target file, unlike
// RenameFileToNew.
Status FakeFileSystem::MoveFile(TextView from, TextView to) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"MoveFile", Text(from) + u" -> " + Text(to))) return *failure;
    return MoveEntry(from, to);
}

// Adds the checks of a rename to a new name: the source must be a file (a folder gives
// access-denied), and the target must not exist as a file or a folder.
Status FakeFileSystem::RenameFileToNew(TextView from, TextView to) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"RenameFileToNew", Text(from) + u" -> " + Text(to))) return *failure;
    if (Unreachable(from) || Unreachable(to)) return PathNotFound();
    const Text source = Key(from);
    const Text target = Key(to);
    if (!files_.count(source)) return folders_.count(source) ? AccessDenied() : Missing(source);
    if (files_.count(target) || folders_.count(target)) return AlreadyExists();
    return MoveEntry(from, to);
}

// Unlocked move shared by MoveFile and RenameFileToNew. A folder source goes to MoveFolder; a file
// overwrites any target file and carries its bytes, attributes and time to the new key.
Status FakeFileSystem::MoveEntry(TextView from, TextView to) {
    const Text source = Key(from);
    const Text target = Key(to);
    if (Unreachable(from) || Unreachable(to)) return PathNotFound();
    if (folders_.count(source)) return MoveFolder(source, target, to);
    auto it = files_.find(source);
    if (it == files_.end()) return Missing(source);
    // A target listed in move_refused is refused before the other target checks.
    if (move_refused.count(target)) return AccessDenied();
    if (folders_.count(target)) return AccessDenied();
    if (!ParentExists(target)) return PathNotFound();
    if (appending_.count(source)) return Failure(system_error::kSharingViolation);
    if (held_open.count(target)) return Failure(system_error::kSharingViolation);
    // A handle held on the source moves with the file only when its held_open value is true,
    // marking it as one that allows renames; a false value refuses the move.
    if (auto held = held_open.find(source); held != held_open.end()) {
        if (!held->second) return Failure(system_error::kSharingViolation);
        held_open.erase(held);
        held_open[target] = true;
    }
    std::string bytes = std::move(it->second);
    files_.erase(it);
    NoteCreated(target, to);
    files_[target] = std::move(bytes);
    // When the source had no stored attributes, those stored for an overwritten target are
    // removed, so the moved file reads with the default attributes.
    if (auto a = attributes_.find(source); a != attributes_.end()) {
        attributes_[target] = a->second;
        attributes_.erase(a);
    } else {
        attributes_.erase(target);
    }
    // The moved file keeps the source's time, or 0 when none was stored; no new write time is
    // taken.
    times_[target] = times_.count(source) ? times_[source] : 0;
    times_.erase(source);
    return Status::Success();
}

// Re-keys the folder and everything inside it in every map. The target must not exist and must not
// lie inside the source, so moving "c:\a" to "c:\a\b" fails with invalid-parameter.
Status FakeFileSystem::MoveFolder(const Text& source, const Text& target, TextView to) {
    if (files_.count(target) || folders_.count(target)) return AccessDenied();
    if (!ParentExists(target)) return PathNotFound();
    if (target.starts_with(source + u"\\")) return Failure(system_error::kInvalidParameter);
    const Text prefix = source + u"\\";
    auto inside = [&](const Text& key) { return key == source || key.starts_with(prefix); };
    // Swaps the source prefix for the target: with source "c:\a" and target "c:\z", "c:\a\f.txt"
    // becomes "c:\z\f.txt".
    auto moved = [&](const Text& key) { return target + key.substr(source.size()); };
    // A handle inside the tree that does not allow renames, or any appending handle, refuses the
    // whole move before anything changes.
    for (const auto& [key, allows_rename] : held_open)
        if (inside(key) && !allows_rename) return Failure(system_error::kSharingViolation);
    for (const auto& [key, count] : appending_)
        if (inside(key) && count > 0) return Failure(system_error::kSharingViolation);
    // Rebuilds each map with the moved keys, since map keys cannot be changed in place; entries
    // outside the tree keep their keys.
    auto rekey = [&](auto& store) {
        using Store = std::remove_reference_t<decltype(store)>;
        Store kept;
        for (auto& entry : store) {
            if (inside(entry.first)) kept.emplace(moved(entry.first), std::move(entry.second));
            else kept.emplace(entry.first, std::move(entry.second));
        }
        store = std::move(kept);
    };
    rekey(files_);
    rekey(attributes_);
    rekey(times_);
    rekey(held_open);
    rekey(created_names_);
    std::set<Text> folders;
    for (const Text& key : folders_) folders.insert(inside(key) ? moved(key) : key);
    folders_ = std::move(folders);
    created_names_.erase(target);
    NoteCreated(target, to);
    return Status::Success();
}

Status FakeFileSystem::CreateHardLink(TextView existing, TextView link) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"CreateHardLink", Text(existing) + u" -> " + Text(link))) return *failure;
    // An existing link target gives already-exists here, before CopyBytes could report its own
    // code 80.
    if (!Unreachable(link) && files_.count(Key(link))) return AlreadyExists();
    Status copied = CopyBytes(existing, link, false);
    // hard_links records the two keys; the stored bytes are an independent copy.
    if (copied) hard_links.emplace_back(Key(existing), Key(link));
    return copied;
}

// Each write advances write_clock_ by 10000000 and stamps the key with the new value, so of two
// writes the later one reads the larger time.
void FakeFileSystem::NoteWritten(const Text& key) {
    times_[key] = write_clock_ += 10000000;
}

// Without a stored mask, folders read as directory and files as archive.
uint32_t FakeFileSystem::AttributesOf(const Text& key) {
    auto it = attributes_.find(key);
    if (it != attributes_.end()) return it->second;
    return folders_.count(key) ? file_attribute::kDirectory : file_attribute::kArchive;
}

Result<uint32_t> FakeFileSystem::GetAttributes(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"GetAttributes", path)) return *failure;
    const Text key = Key(path);
    if (Unreachable(path)) return PathNotFound();
    if (!files_.count(key) && !folders_.count(key)) return Missing(key);
    return AttributesOf(key);
}

// A folder keeps its directory bit whatever mask is given, and a zero mask on a file is stored as
// the normal attribute.
Status FakeFileSystem::SetAttributes(TextView path, uint32_t attributes) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"SetAttributes", path)) return *failure;
    const Text key = Key(path);
    if (Unreachable(path)) return PathNotFound();
    if (!files_.count(key) && !folders_.count(key)) return Missing(key);
    if (folders_.count(key)) attributes |= file_attribute::kDirectory;
    else if (attributes == 0) attributes = file_attribute::kNormal;
    attributes_[key] = attributes;
    return Status::Success();
}

// An entry that never got a time, such as a folder or a file made by StoreFile, reads 0.
Result<uint64_t> FakeFileSystem::ModificationTime(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"ModificationTime", path)) return *failure;
    const Text key = Key(path);
    if (Unreachable(path)) return PathNotFound();
    if (!files_.count(key) && !folders_.count(key)) return Missing(key);
    auto it = times_.find(key);
    return it == times_.end() ? uint64_t{0} : it->second;
}

// Test set-up: records no call and does not check that the path exists, so a time can be set
// before the file is added.
void FakeFileSystem::SetModificationTime(TextView path, uint64_t time) {
    std::lock_guard guard(lock_);
    times_[Key(path)] = time;
}

// Copies at once through CopyBytes, then reports progress in copy_step chunks, releasing the lock
// around each callback so the callback can call into the fake file system.
Status FakeFileSystem::CopyFileWithProgress(TextView from, TextView to, const CopyProgress& progress,
                                            CopyTarget mode) {
    std::unique_lock guard(lock_);
    if (auto failure = Enter(u"CopyFileWithProgress", Text(from) + u" -> " + Text(to))) return *failure;
    auto it = files_.find(Key(from));
    // A source reachable only through its long-path form gives path-not-found even though its key
    // exists.
    if (it == files_.end() || Unreachable(from)) return Unreachable(from) ? PathNotFound() : Missing(Key(from));
    const uint64_t total = it->second.size();
    const Text target = Key(to);
    // A name taken by a file or a folder: the creation of a new file fails on either.
    if (mode == CopyTarget::New && (files_.count(target) || folders_.count(target)))
        return Failure(system_error::kFileExists);
    // Overwrite is passed as true because the New case has already been settled above.
    Status copied = CopyBytes(from, to, true);
    if (!copied) return copied;
    // The copy's attributes are set to normal, unlike CopyFile, which leaves them as they were.
    attributes_[target] = file_attribute::kNormal;
    uint64_t done = 0;
    // The loop runs at least once, so an empty file still gets one callback with done and total
    // both 0. For total 10 and copy_step 4 the callback sees 4, 8 and 10; a step of 0 counts as 1.
    for (bool first = true; first || done < total; first = false) {
        done = std::min<uint64_t>(total, done + std::max<uint64_t>(copy_step, 1));
        guard.unlock();
        const bool go_on = !progress || progress(done, total);
        // The lock is retaken before the cancellation check touches the maps.
        guard.lock();
        if (!go_on) {
            // A refusal removes the copy and its time and returns request-aborted.
            files_.erase(target);
            times_.erase(target);
            return Failure(system_error::kRequestAborted);
        }
    }
    return Status::Success();
}

// Checks an exclusive open without changing anything: another handle gives a sharing violation,
// and a read-only attribute gives access-denied.
Status FakeFileSystem::ProbeExclusiveOpen(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"ProbeExclusiveOpen", path)) return *failure;
    const Text key = Key(path);
    if (Unreachable(path)) return PathNotFound();
    if (!files_.count(key)) return Missing(key);
    if (held_open.count(key) || appending_.count(key)) return Failure(system_error::kSharingViolation);
    if (AttributesOf(key) & file_attribute::kReadOnly) return AccessDenied();
    return Status::Success();
}

Status FakeFileSystem::ScheduleMoveAtRestart(TextView from, TextView to) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"ScheduleMoveAtRestart", Text(from) + u" -> " + Text(to))) return *failure;
    // Only records the pair as given; the files themselves are not touched.
    scheduled_moves.emplace_back(Text(from), Text(to));
    return Status::Success();
}

// The handle of a file being appended to. While it lives, appending_ counts its key, which blocks
// whole-file reads, writes, deletes, moves and other opens of that file.
class FakeAppendingFile final : public FileSystem::AppendingFile {
public:
    FakeAppendingFile(FakeFileSystem& files, Text key) : files_(files), key_(std::move(key)) {}
    ~FakeAppendingFile() override {
        std::lock_guard guard(files_.lock_);
        // The count drops when the handle is destroyed, and the key leaves appending_ at zero,
        // which unblocks the file.
        if (--files_.appending_[key_] == 0) files_.appending_.erase(key_);
    }
    // Writes through the file system's maps under its lock, recording the call by key, and
    // advances the write time.
    Status Append(std::string_view bytes) override {
        std::lock_guard guard(files_.lock_);
        if (auto failure = files_.Enter(u"AppendingFile.Append", key_)) return *failure;
        files_.files_[key_].append(bytes);
        files_.NoteWritten(key_);
        return Status::Success();
    }
    Status Flush() override {
        std::lock_guard guard(files_.lock_);
        if (auto failure = files_.Enter(u"AppendingFile.Flush", key_)) return *failure;
        // flushes only counts calls; the bytes are already in files_.
        ++files_.flushes;
        return Status::Success();
    }

private:
    FakeFileSystem& files_;
    Text key_;
};

// Opens an existing file for appending with its content kept, or creates it empty with a fresh
// write time.
Result<std::unique_ptr<FileSystem::AppendingFile>> FakeFileSystem::OpenAppendingFile(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"OpenAppendingFile", path)) return *failure;
    const Text key = Key(path);
    if (Unreachable(path)) return PathNotFound();
    if (folders_.count(key)) return AccessDenied();
    if (!ParentExists(key)) return PathNotFound();
    // Any existing handle, held or appending, refuses the open with a sharing violation.
    if (held_open.count(key) || appending_.count(key)) return Failure(system_error::kSharingViolation);
    if (!files_.count(key)) {
        NoteCreated(key, path);
        files_[key];
        NoteWritten(key);
    }
    ++appending_[key];
    return std::unique_ptr<AppendingFile>(std::make_unique<FakeAppendingFile>(*this, key));
}

Status FakeFileSystem::SetCompressed(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"SetCompressed", path)) return *failure;
    if (!files_.count(Key(path)) && !folders_.count(Key(path))) return Missing(Key(path));
    // compressed holds keys; SetUncompressed removes them again.
    compressed.insert(Key(path));
    return Status::Success();
}

Status FakeFileSystem::SetUncompressed(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"SetUncompressed", path)) return *failure;
    if (!files_.count(Key(path)) && !folders_.count(Key(path))) return Missing(Key(path));
    compressed.erase(Key(path));
    return Status::Success();
}

// Fails with file-exists when a file has the name, where OpenAppendingFile would append to it; on
// success the returned handle is already counted in appending_.
Result<std::unique_ptr<FileSystem::AppendingFile>> FakeFileSystem::CreateNewFile(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"CreateNewFile", path)) return *failure;
    const Text key = Key(path);
    if (folders_.count(key)) return AccessDenied();
    if (files_.count(key)) return Failure(system_error::kFileExists);
    if (!ParentExists(key)) return PathNotFound();
    NoteCreated(key, path);
    files_[key] = std::string();
    NoteWritten(key);
    ++appending_[key];
    return std::unique_ptr<AppendingFile>(std::make_unique<FakeAppendingFile>(*this, key));
}

// Test set-up without a call record: parent folders are made as needed, earlier content is
// replaced, and the file gets a fresh write time.
void FakeFileSystem::AddFile(TextView path, std::string bytes) {
    std::lock_guard guard(lock_);
    const Text key = Key(path);
    IgnoreResult(MakeFolderTree(ParentPath(path)), "set-up: a file in place of a folder is the test's own choice");
    NoteCreated(key, path);
    files_[key] = std::move(bytes);
    NoteWritten(key);
}

// Records no call, unlike FolderExists.
bool FakeFileSystem::HoldsFolder(TextView path) {
    std::lock_guard guard(lock_);
    return folders_.count(Key(path)) > 0;
}

// Like WriteWholeFile, but without the call record, the handle checks or a new write time; the
// parent folder must still exist.
Status FakeFileSystem::StoreFile(TextView path, std::string bytes) {
    std::lock_guard guard(lock_);
    const Text key = Key(path);
    if (folders_.count(key)) return AccessDenied();
    if (!ParentExists(key)) return PathNotFound();
    NoteCreated(key, path);
    files_[key] = std::move(bytes);
    return Status::Success();
}

// Gives a test the same missing error that the fake would return for that path.
Error FakeFileSystem::WhyMissing(TextView path) {
    std::lock_guard guard(lock_);
    return Missing(Key(path));
}

// Adds the folder and each missing parent, without a call record.
void FakeFileSystem::AddFolder(TextView path) {
    std::lock_guard guard(lock_);
    IgnoreResult(MakeFolderTree(path), "set-up: a file in place of a folder is the test's own choice");
}

// Returns the lower-case keys of every file at any depth below the folder, in key order.
std::vector<Text> FakeFileSystem::FilesUnder(TextView folder) {
    std::lock_guard guard(lock_);
    const Text prefix = Key(folder) + u"\\";
    std::vector<Text> out;
    for (const auto& entry : files_)
        if (entry.first.starts_with(prefix)) out.push_back(entry.first);
    return out;
}

// ---- user interface ----

namespace {

// The fake's preparation window: progress calls do nothing, and logos and messages join the user
// interface's lists under its lock.
class FakePreparationWindow final : public PreparationWindow {
public:
    explicit FakePreparationWindow(FakeUserInterface& ui) : ui_(ui) {}
    void SetProgressRange(int) override {}
    void SetProgressPosition(int) override {}
    void ReloadLogo(TextView png_path) override {
        std::lock_guard guard(ui_.lock);
        // Records the logo's bytes as the fake file system holds them, or nothing when there is no
        // file system or no such file.
        ui_.logos_shown.push_back(ui_.files ? ui_.files->Contents(png_path) : std::nullopt);
    }
    void ShowMessage(TextView caption, TextView text, MessageIcon icon) override {
        std::lock_guard guard(ui_.lock);
        // The message is stored with true as its last field, where FakeUserInterface::ShowMessage
        // stores false.
        ui_.messages.push_back({Text(caption), Text(text), icon, true});
    }

private:
    FakeUserInterface& ui_;
};

}  // namespace

namespace {

// A transition canvas that only records: each painted frame is kept in frames and described in
// events, and destroying the canvas adds the end event.
class RecordingCanvas final : public TransitionCanvas {
public:
    RecordingCanvas(FakeUserInterface::RecordingEffects& effects, bool restore)
        : effects_(effects), restore_(restore) {}
    // The end event tells whether the children are shown again, as asked when the transition
    // began.
    ~RecordingCanvas() override { effects_.events.push_back(restore_ ? u"end, children shown" : u"end"); }
    int32_t Width() const override { return effects_.client_width; }
    void PaintFrame(const TransitionFrame& frame) override {
        effects_.frames.push_back(frame);
        // A frame is described as its from-left, from-opacity, to-left and to-opacity numbers, for
        // example "frame 0 255 120 0".
        effects_.events.push_back(u"frame " + FromInt(frame.from_left) + u" " + FromInt(frame.from_opacity) + u" " +
                                  FromInt(frame.to_left) + u" " + FromInt(frame.to_opacity));
    }

private:
    FakeUserInterface::RecordingEffects& effects_;
    bool restore_;
};

}  // namespace

// Fails with invalid-parameter when either window is in empty_windows; otherwise records "begin
// from to" with the handles as decimals and returns a canvas that refers to these effects, which
// must outlive it.
Result<std::unique_ptr<TransitionCanvas>> FakeUserInterface::RecordingEffects::BeginTransition(uintptr_t from,
                                                                                             uintptr_t to,
                                                                                             bool restore_children) {
    for (uintptr_t empty : empty_windows)
        if (empty == from || empty == to) return SystemError(system_error::kInvalidParameter, u"The window has an empty client area");
    events.push_back(u"begin " + FromInt(static_cast<int64_t>(from)) + u" " + FromInt(static_cast<int64_t>(to)));
    return std::unique_ptr<TransitionCanvas>(std::make_unique<RecordingCanvas>(*this, restore_children));
}

// Takes the next planned answer in order and answers Dismissed once they run out; each question
// and the notification state at that moment are recorded.
MessageAnswer FakeUserInterface::Ask(const MessageQuestion& question) {
    std::lock_guard guard(lock);
    questions.push_back(question);
    states_while_asked.push_back(notifications.state);
    if (answers.empty()) return MessageAnswer::Dismissed;
    const MessageAnswer answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

Status FakeUserInterface::PlaySoundFile(TextView path) {
    if (std::optional<Error> failure = form_calls.Enter(u"PlaySoundFile", path)) return *failure;
    // With no fake file system, or no such file in it, the sound fails as file-not-found;
    // FileExists also records a call in that file system.
    if (!files || !files->FileExists(path)) return NotFound();
    sounds.emplace_back(path);
    return {};
}

// The n-th prompt gets the n-th planned answer; once the prompts outrun folder_answers, the browse
// is cancelled with nothing.
std::optional<Text> FakeUserInterface::BrowseForFolder(TextView prompt) {
    std::lock_guard guard(lock);
    folder_prompts.emplace_back(prompt);
    if (folder_prompts.size() > folder_answers.size()) return std::nullopt;
    return folder_answers[folder_prompts.size() - 1];
}

// while_message_shown is copied under the lock and run after the lock is released, so the hook can
// call back into the fake user interface.
void FakeUserInterface::ShowMessage(TextView caption, TextView text, MessageIcon icon) {
    std::function<void()> meanwhile;
    {
        std::lock_guard guard(lock);
        messages.push_back({Text(caption), Text(text), icon, false});
        states_while_shown.push_back(notifications.state);
        meanwhile = while_message_shown;
    }
    if (meanwhile) meanwhile();
}

Status FakeUserInterface::RecordingNotifications::ThumbBarAddButtons(uintptr_t window,
                                                                     const std::vector<ThumbnailButton>& buttons) {
    if (auto failure = calls.Enter(u"ThumbBarAddButtons", FromInt(static_cast<int64_t>(window)))) return *failure;
    // With taskbar_available false, the call fails with a "Class not registered" error.
    if (!taskbar_available) return SystemError(0x80040154u, u"Class not registered");
    // Window 0, or a window that already has a toolbar, fails with a parameter error.
    if (window == 0 || thumbnail_toolbars.contains(window)) return SystemError(0x80070057u, u"The parameter is incorrect.");
    Text event = u"thumbbar " + FromInt(static_cast<int64_t>(window));
    // Tooltips are joined with "|": for window 7 with tooltips Play and Stop the event reads
    // "thumbbar 7 Play|Stop".
    for (size_t i = 0; i < buttons.size(); ++i) event += (i == 0 ? u" " : u"|") + buttons[i].tooltip;
    events.push_back(std::move(event));
    thumbnail_toolbars[window] = buttons;
    return Status::Success();
}

// Starting a timer that already runs replaces its interval and handler; each start is logged.
void FakeUserInterface::RecordingNotifications::StartTimer(MainFormTimer timer, uint32_t milliseconds,
                                                           std::function<void()> tick) {
    timer_events.push_back(u"start " + FromInt(static_cast<int>(timer)) + u" " + FromInt(static_cast<int64_t>(milliseconds)));
    timers[timer] = {milliseconds, std::move(tick)};
}

void FakeUserInterface::RecordingNotifications::StopTimer(MainFormTimer timer) {
    // Only a timer that was running logs a stop.
    if (timers.erase(timer)) timer_events.push_back(u"stop " + FromInt(static_cast<int>(timer)));
}

// Runs the timer's handler once if the timer is running, and returns whether it was.
bool FakeUserInterface::RecordingNotifications::FireTimer(MainFormTimer timer) {
    auto running = timers.find(timer);
    if (running == timers.end()) return false;
    // The handler may stop or restart its own timer: it runs from a copy.
    const std::function<void()> tick = running->second.tick;
    if (tick) tick();
    return true;
}

QuestionAnswer FakeUserInterface::AskWithAllButtons(TextView caption, TextView text, MessageIcon icon) {
    std::lock_guard guard(lock);
    const size_t index = all_buttons_questions.size();
    all_buttons_questions.push_back({Text(caption), Text(text), icon});
    // Answers match questions by position; a question past the planned answers gets Cancel.
    return index < all_buttons_answers.size() ? all_buttons_answers[index] : QuestionAnswer::Cancel;
}

// Runs one queued user action with the lock released; with none queued, it throws when
// fail_without_user_action is set, and otherwise waits for one pending wake and consumes it.
void FakeUserInterface::ProcessOneMessage() {
    std::unique_lock guard(lock);
    if (!user_actions.empty()) {
        std::function<void()> action = std::move(user_actions.front());
        user_actions.pop_front();
        guard.unlock();
        action();
        return;
    }
    if (fail_without_user_action) throw std::logic_error("the engine waits for the user, and no user action is left");
    // Wakes are counted, so a wake posted before this wait began is not lost.
    woken_.wait(guard, [this] { return pending_wakes_ > 0; });
    --pending_wakes_;
}

// Returns when a wake arrives, consuming it, or after the timeout with nothing consumed; queued
// user actions are not run here.
void FakeUserInterface::ProcessOneMessageFor(uint32_t milliseconds) {
    std::unique_lock guard(lock);
    if (woken_.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return pending_wakes_ > 0; }))
        --pending_wakes_;
}

// The count rises under the lock, and the waiters are notified after it is released.
void FakeUserInterface::WakeMainThread() {
    {
        std::lock_guard guard(lock);
        ++pending_wakes_;
    }
    woken_.notify_all();
}

// Counts each window, keeps its look and records the logo's bytes; the other arguments are unused.
std::unique_ptr<PreparationWindow> FakeUserInterface::ShowPreparationWindow(TextView, const PreparationWindowLook& look,
                                                                            TextView, TextView logo_png) {
    std::lock_guard guard(lock);
    ++preparation_windows;
    preparation_looks.push_back(look);
    logos_shown.push_back(files ? files->Contents(logo_png) : std::nullopt);
    return std::make_unique<FakePreparationWindow>(*this);
}

// ---- libraries ----

namespace {

// A plugin with either a wide or a narrow entry, called in two steps: a call without a buffer runs
// the function, stores its result and returns its length (-1 for none), and a later call with a
// buffer copies the stored result.
class FakePluginLibrary final : public PluginLibrary {
public:
    FakePluginLibrary(FakePluginFunction function, bool wide) : function_(std::move(function)), wide_(wide) {}

    bool HasWideEntry() override { return wide_; }
    bool HasNarrowEntry() override { return !wide_; }

    int32_t CallWide(uintptr_t, const char16_t* variables, const char16_t* parameters,
                     const ProgressFunction& progress, uint8_t*, char16_t* buffer) override {
        if (!buffer) {
            result_ = function_(variables, parameters, progress);
            return result_ ? static_cast<int32_t>(result_->size()) : -1;
        }
        // The buffer must hold the result plus a terminating zero: for the result "ok" the call
        // writes 'o', 'k', 0 and returns 2.
        if (!result_) return -1;
        std::copy(result_->begin(), result_->end(), buffer);
        buffer[result_->size()] = u'\0';
        return static_cast<int32_t>(result_->size());
    }

    int32_t CallNarrow(uintptr_t, const char* variables, const char* parameters, const ProgressFunction& progress,
                       uint8_t*, char* buffer) override {
        if (!buffer) {
            // The narrow entry converts its arguments from UTF-8 and keeps the result's UTF-8
            // bytes, so the length it returns counts bytes, not characters.
            result_ = function_(FromUtf8(variables), FromUtf8(parameters), progress);
            narrow_ = result_ ? ToUtf8(*result_) : std::string();
            return result_ ? static_cast<int32_t>(narrow_.size()) : -1;
        }
        if (!result_) return -1;
        std::copy(narrow_.begin(), narrow_.end(), buffer);
        buffer[narrow_.size()] = '\0';
        return static_cast<int32_t>(narrow_.size());
    }

    // The system code page is taken to be UTF-8.
    std::string ToSystemCodePage(TextView text) override { return ToUtf8(text); }
    Text FromSystemCodePage(std::string_view text) override { return FromUtf8(text); }

private:
    FakePluginFunction function_;
    bool wide_;
    std::optional<Text> result_;
    std::string narrow_;
};

}  // namespace

Result<std::unique_ptr<PluginLibrary>> FakeLibraries::LoadPlugin(TextView full_path) {
    // The path joins loaded before Enter runs, so refused loads are listed too; an unregistered
    // path fails with code 126.
    loaded.emplace_back(full_path);
    if (auto failure = calls.Enter(u"LoadPlugin", full_path)) return *failure;
    auto it = plugins_.find(ToLower(full_path));
    if (it == plugins_.end()) return Failure(126);
    return std::unique_ptr<PluginLibrary>(std::make_unique<FakePluginLibrary>(it->second.function, it->second.wide));
}

void FakeLibraries::Register(TextView full_path, FakePluginFunction function, bool wide) {
    // Registers by lower-cased path, replacing any earlier function for that path.
    plugins_[ToLower(full_path)] = {std::move(function), wide};
}

// ---- processes ----

Result<uint32_t> FakeProcesses::RunAndWait(TextView program, TextView arguments) {
    // The command is recorded before Enter runs; when there is no on_run or it answers nothing,
    // the run fails as file-not-found.
    runs.push_back(Text(program) + u" " + Text(arguments));
    if (auto failure = calls.Enter(u"RunAndWait", Text(program) + u" " + Text(arguments))) return *failure;
    if (on_run) {
        if (std::optional<uint32_t> exit_code = on_run(program, arguments)) return *exit_code;
    }
    return NotFound();
}

namespace {

// A process whose life is counted in waited milliseconds: it ends once the timeouts passed to
// WaitForExit add up to runs_milliseconds, while each real sleep is capped by sleep_cap.
class FakeLaunchedProcess final : public LaunchedProcess {
public:
    FakeLaunchedProcess(FakeProgram program, uint32_t sleep_cap) : program_(program), sleep_cap_(sleep_cap) {}
    bool WaitForExit(uint32_t milliseconds) override {
        if (Ended()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, sleep_cap_)));
        // Adds the full timeout, not the capped sleep: with runs_milliseconds 5000 and a cap of
        // 10, one wait of 5000 ends the program after sleeping 10.
        waited_ += milliseconds;
        return Ended();
    }
    // Before the program ends this reports 259; afterwards it reports the program's exit code.
    uint32_t ExitCode() override { return Ended() ? program_.exit_code : 259; }

private:
    // never_ends keeps the process running however long it is waited on.
    bool Ended() const { return !program_.never_ends && waited_ >= program_.runs_milliseconds; }
    FakeProgram program_;
    uint32_t sleep_cap_;
    uint64_t waited_ = 0;
};

// Picks the name by the enum's numeric value, in the table's order.
const char16_t* ShowModeName(ShowMode show) {
    static const char16_t* const kNames[] = {u"normal", u"hidden", u"maximized", u"minimized", u"minimized-inactive"};
    return kNames[static_cast<int>(show)];
}

// Gives "command|folder=...|show=..." followed by one "|env" part per environment entry, in order.
Text DescribeLaunch(const ProcessLaunch& launch) {
    Text line = launch.command_line + u"|folder=" + launch.folder + u"|show=" + ShowModeName(launch.show);
    for (const Text& entry : launch.environment) line += u"|env " + entry;
    return line;
}

}  // namespace

Result<std::unique_ptr<LaunchedProcess>> FakeProcesses::ShellExecute(const ShellLaunch& launch) {
    // An empty verb shows as "(default)"; only programs listed in programs by lower-case path
    // start, and others fail as file-not-found.
    launches.push_back(u"shell " + (launch.verb.empty() ? Text(u"(default)") : launch.verb) + u"|" + launch.program +
                       u"|" + launch.parameters + u"|folder=" + launch.folder + (launch.hidden ? u"|hidden" : u""));
    if (auto failure = calls.Enter(u"ShellExecute", launch.verb + u" " + launch.program)) return *failure;
    auto it = programs.find(ToLower(launch.program));
    if (it == programs.end()) return NotFound();
    return std::unique_ptr<LaunchedProcess>(std::make_unique<FakeLaunchedProcess>(it->second, wait_sleep_cap_milliseconds));
}

Result<std::unique_ptr<LaunchedProcess>> FakeProcesses::CreateProgram(const ProcessLaunch& launch) {
    launches.push_back(u"create " + DescribeLaunch(launch));
    if (auto failure = calls.Enter(u"CreateProgram", launch.program)) return *failure;
    auto it = programs.find(ToLower(launch.program));
    if (it == programs.end()) return NotFound();
    return std::unique_ptr<LaunchedProcess>(std::make_unique<FakeLaunchedProcess>(it->second, wait_sleep_cap_milliseconds));
}

LaunchOutcome FakeProcesses::CreateProgramAsUser(const ProcessLaunch& launch, TextView user, TextView domain,
                                                 TextView password) {
    launches.push_back(u"logon " + Text(domain) + u"\\" + Text(user) + u":" + Text(password) + u"|" +
                       DescribeLaunch(launch));
    // A planned failure and an unknown program both give no process with -11.
    if (calls.Enter(u"CreateProgramAsUser", launch.program)) return {nullptr, -11};
    auto it = programs.find(ToLower(launch.program));
    if (it == programs.end()) return {nullptr, -11};
    return {std::make_unique<FakeLaunchedProcess>(it->second, wait_sleep_cap_milliseconds), 0};
}

LaunchOutcome FakeProcesses::CreateProgramDeelevated(const ProcessLaunch& launch) {
    launches.push_back(u"deelevated " + DescribeLaunch(launch));
    // When set, deelevated_failure is returned instead of a process; this method records no call
    // in calls.
    if (deelevated_failure) return {nullptr, *deelevated_failure};
    auto it = programs.find(ToLower(launch.program));
    if (it == programs.end()) return {nullptr, -11};
    return {std::make_unique<FakeLaunchedProcess>(it->second, wait_sleep_cap_milliseconds), 0};
}

Status FakeProcesses::CreateRemoteProcess(TextView computer, TextView user, TextView password, TextView command_line) {
    launches.push_back(u"remote " + Text(computer) + u"|" + Text(user) + u":" + Text(password) + u"|" +
                       Text(command_line));
    if (auto failure = calls.Enter(u"CreateRemoteProcess", computer)) return *failure;
    // Records the launch and succeeds unless a failure is planned; nothing runs.
    return Status::Success();
}

Status FakeProcesses::EndProcess(uint32_t id, uint32_t milliseconds) {
    if (auto failure = calls.Enter(u"EndProcess", FromInt(id) + u" " + FromInt(milliseconds))) return *failure;
    const auto found = std::find_if(running.begin(), running.end(),
                                    [id](const RunningProcess& process) { return process.id == id; });
    // An id missing from running fails with invalid-parameter; an id in unkillable stays listed
    // although the call succeeds.
    if (found == running.end()) return Failure(system_error::kInvalidParameter);
    if (!unkillable.count(id)) running.erase(found);
    return Status::Success();
}

void FakeProcesses::CloseWindows(TextView title_part, TextView class_part) {
    // The result of Enter is dropped because the method returns nothing; the title and class pair
    // is recorded in every case.
    calls.Enter(u"CloseWindows", Text(title_part) + u"|" + Text(class_part));
    closed_windows.push_back({Text(title_part), Text(class_part)});
}

Status FakeProcesses::RestartWindows() {
    // restarts counts even calls that then fail as planned, and trims does the same in
    // TrimWorkingSet.
    ++restarts;
    if (auto failure = calls.Enter(u"RestartWindows", u"")) return *failure;
    return Status::Success();
}

Result<std::vector<Processes::RunningProcess>> FakeProcesses::ListProcesses() {
    if (auto failure = calls.Enter(u"ListProcesses", u"")) return *failure;
    return running;
}

Status FakeProcesses::TrimWorkingSet() {
    ++trims;
    if (auto failure = calls.Enter(u"TrimWorkingSet", u"")) return *failure;
    return Status::Success();
}

}  // namespace zev::fake

// ---- archives ----

namespace zev::fake {

namespace {

// The real library's codes for the same failures.
constexpr uint32_t kCannotOpen = 1002;
constexpr uint32_t kWrongPassword = 1003;
constexpr uint32_t kReadFailed = 1006;
constexpr uint32_t kStopped = 1008;
constexpr uint32_t kNotFound = 1010;

// Builds an archive error whose message carries the code, such as "The archive library failed with
// code 1003.".
Error LibraryFailure(uint32_t code, std::source_location where = std::source_location::current()) {
    return ArchiveError(code, u"The archive library failed with code " + FromInt(code) + u".", where);
}

}  // namespace

// Finds the archive by lower-cased path, and only while the fake file system holds its file, so
// deleting or moving that file makes the archive fail to open.
Result<FakeArchiveLibrary::Archive*> FakeArchiveLibrary::Open(TextView path, TextView password, bool listing) {
    auto it = archives_.find(ToLower(path));
    if (it == archives_.end() || !files_.Holds(path)) return LibraryFailure(kCannotOpen);
    // A password is needed whenever one was set, except when listing an archive whose names are
    // not encrypted: with password "pw" and unencrypted names, List without a password succeeds
    // while Extract and Test fail with the wrong-password code.
    const bool needs_password = !it->second.password.empty() && (!listing || it->second.names_encrypted);
    if (needs_password && it->second.password != password) return LibraryFailure(kWrongPassword);
    return &it->second;
}

void FakeArchiveLibrary::AddArchive(TextView path, std::vector<std::pair<Text, std::string>> entries,
                                    TextView password) {
    // An archive added this way has encrypted names whenever it has a password; its file gets
    // placeholder bytes.
    archives_[ToLower(path)] = {Text(password), !password.empty(), std::move(entries)};
    files_.AddFile(path, "7z fake archive");
}

// Only the first file list is used: each file is read from the fake file system and stored under
// its last path component, and the new archive replaces any earlier one at that path.
Status FakeArchiveLibrary::Create(TextView archive, int32_t level_code, const std::vector<Text>& files1,
                                  const std::vector<Text>&, int32_t mode, TextView switches, TextView password,
                                  const Progress&) {
    // created_lists records the list even when the call then fails.
    created_lists.push_back(files1);
    const Text subject = Text(archive) + u" level=" + FromInt(level_code) + u" mode=" + FromInt(mode) +
                         u" switches=" + Text(switches);
    if (auto failure = calls.Enter(u"Create", subject, ErrorSource::Archive)) return *failure;
    // Names count as encrypted only with a password and a "-mhe=on" switch, matched without case.
    Archive created{Text(password), !password.empty() && FindNoCase(switches, u"-mhe=on") != TextView::npos, {}};
    for (const Text& file : files1) {
        auto bytes = files_.Contents(file);
        // A file that Contents cannot find stops the creation with a library failure, and no
        // archive is recorded.
        if (!bytes) return LibraryFailure(files_.Holds(file) ? kReadFailed : kNotFound);
        const size_t slash = file.find_last_of(u'\\');
        created.entries.emplace_back(slash == Text::npos ? file : file.substr(slash + 1), *bytes);
    }
    archives_[ToLower(archive)] = created;
    files_.AddFile(archive, "7z fake archive");
    return Status::Success();
}

Status FakeArchiveLibrary::Extract(TextView archive, TextView output_folder, const std::vector<Text>& entries,
                                   bool keep_paths, TextView password, bool, const Progress& progress) {
    if (auto failure = calls.Enter(u"Extract", archive, ErrorSource::Archive)) return *failure;
    // on_extract runs after the call is recorded and before the archive is opened, so a test can
    // change files or archives at that moment.
    if (on_extract) on_extract();
    Result<Archive*> opened = Open(archive, password, false);
    if (!opened) return opened.error();
    // Every requested entry is checked before anything is written, so a missing one writes
    // nothing.
    for (const Text& entry : entries) {
        const bool present = std::any_of((*opened)->entries.begin(), (*opened)->entries.end(),
                                         [&](const auto& stored) { return EqualsNoCase(entry, stored.first); });
        if (!present) return LibraryFailure(kNotFound);
    }
    uint64_t done = 0;
    for (const auto& [name, bytes] : (*opened)->entries) {
        // An empty entry list means every entry; names match without case, so "README.TXT"
        // extracts "readme.txt".
        bool wanted = entries.empty();
        for (const Text& entry : entries) wanted = wanted || EqualsNoCase(entry, name);
        if (!wanted) continue;
        Text target = name;
        // Without keep_paths only the name after the last backslash is kept, so "docs\a.txt" lands
        // as "a.txt" in the output folder.
        if (!keep_paths) {
            const size_t slash = target.find_last_of(u'\\');
            if (slash != Text::npos) target = target.substr(slash + 1);
        }
        files_.AddFile(WithTrailingBackslash(output_folder) + target, bytes);
        done += bytes.size();
        // The callback gets the running byte total as both done and total; a false answer stops
        // with the stopped code, leaving the entries already written.
        if (progress && !progress(name, done, done)) return LibraryFailure(kStopped);
    }
    return Status::Success();
}

Status FakeArchiveLibrary::Test(TextView archive, TextView password, const Progress&) {
    if (auto failure = calls.Enter(u"Test", archive, ErrorSource::Archive)) return *failure;
    // Test only checks that the archive opens with the password.
    return zev::StatusOf(Open(archive, password, false));
}

Status FakeArchiveLibrary::Delete(TextView archive, const std::vector<Text>& entries, TextView password,
                                  const Progress&) {
    if (auto failure = calls.Enter(u"Delete", archive, ErrorSource::Archive)) return *failure;
    Result<Archive*> opened = Open(archive, password, false);
    if (!opened) return opened.error();
    // Removes each entry named in the list, matched without case; names the archive lacks are
    // ignored and the call still succeeds.
    std::erase_if((*opened)->entries, [&](const auto& entry) {
        for (const Text& name : entries)
            if (EqualsNoCase(name, entry.first)) return true;
        return false;
    });
    return Status::Success();
}

Result<std::vector<Text>> FakeArchiveLibrary::List(TextView archive, TextView password) {
    if (auto failure = calls.Enter(u"List", archive, ErrorSource::Archive)) return *failure;
    // Opens in listing mode, so an archive with unencrypted names lists without its password.
    Result<Archive*> opened = Open(archive, password, true);
    if (!opened) return opened.error();
    std::vector<Text> names;
    for (const auto& entry : (*opened)->entries) names.push_back(entry.first);
    return names;
}

Status FakeArchiveLibrary::SetHelperFolder(TextView folder) {
    if (auto failure = calls.Enter(u"SetHelperFolder", folder, ErrorSource::Archive)) return *failure;
    helper_folder = Text(folder);
    return Status::Success();
}

}  // namespace zev::fake

// ---- paths, temporary files and the environment ----

namespace zev::fake {

namespace {

// The root of a Windows path ("C:" or "\\server\share"), or empty.
size_t RootLength(TextView path) {
    // A drive letter gives 2, so "C:\x" has the root "C:".
    if (path.size() >= 2 && path[1] == u':') return 2;
    if (!path.starts_with(u"\\\\")) return 0;
    size_t end = path.find(u'\\', 2);
    // For a UNC path the root runs up to the backslash after the share: "\\srv\share\a" gives 11,
    // and "\\srv" alone gives its whole length.
    if (end == TextView::npos) return path.size();
    end = path.find(u'\\', end + 1);
    return end == TextView::npos ? path.size() : end;
}

}  // namespace

Text FakeFileSystem::CurrentFolder() {
    std::lock_guard guard(lock_);
    return current_folder;
}

// Empty text fails with invalid-parameter. Any drive root is accepted without a check, and other
// folders must exist; FolderExists records its own call as well.
Status FakeFileSystem::SetCurrentFolder(TextView path) {
    if (auto failure = Enter(u"SetCurrentFolder", path)) return *failure;
    if (path.empty()) return Failure(system_error::kInvalidParameter);
    const Text key = Key(path);
    const bool drive_root = key.size() >= 2 && key.size() <= 3 && key[1] == u':';
    if (!drive_root && !FolderExists(path)) return Missing(key);
    Text folder(path);
    while (folder.size() > 3 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    std::lock_guard guard(lock_);
    current_folder = std::move(folder);
    return {};
}

// Resolves on text alone: slashes become backslashes, "." and empty segments are dropped, ".."
// removes the previous segment but never the root, and a path without a root gets "C:". The
// current folder is not consulted, so "a/../b/." gives "C:\b" and "D:" gives "D:\".
Result<Text> FakeFileSystem::FullPathName(TextView path) {
    if (auto failure = Enter(u"FullPathName", path)) return *failure;
    if (path.empty()) return Failure(system_error::kInvalidParameter);
    Text text(path);
    for (auto& c : text)
        if (c == u'/') c = u'\\';
    size_t root_length = RootLength(text);
    Text root = root_length ? text.substr(0, root_length) : Text(u"C:");
    std::vector<Text> segments;
    for (const Text& segment : Split(TextView(text).substr(root_length), u'\\')) {
        if (segment.empty() || segment == u".") continue;
        if (segment == u"..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    Text full = root;
    for (const Text& segment : segments) full += u"\\" + segment;
    // A trailing backslash on the input is kept, and a bare root gets one.
    if (segments.empty() || text.ends_with(u"\\")) full += u"\\";
    return full;
}

Result<Text> FakeFileSystem::ShortPathName(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"ShortPathName", path)) return *failure;
    // Only paths given a short form through SetShortPath answer; others fail with file-not-found.
    auto it = short_paths_.find(Key(path));
    if (it == short_paths_.end()) return NotFound();
    return it->second;
}

// Returns the stored spelling of the last component: first a name set by SetEntryName, then the
// name noted when the entry was created, and otherwise the last component of the path as given.
Result<Text> FakeFileSystem::DirectoryEntryName(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"DirectoryEntryName", path)) return *failure;
    // The wildcard search starts after a "\\?\" prefix, whose own '?' is not a wildcard; a
    // wildcard fails with code 123 before any lookup.
    const size_t names_start = path.starts_with(u"\\\\?\\") ? 4 : 0;
    if (path.find_first_of(u"*?", names_start) != TextView::npos) return Failure(123);
    const Text key = Key(path);
    if (!files_.count(key) && !folders_.count(key)) return NotFound();
    if (auto it = entry_names_.find(key); it != entry_names_.end()) return it->second;
    if (auto it = created_names_.find(key); it != created_names_.end()) return it->second;
    Text trimmed(path);
    while (trimmed.size() > 1 && trimmed.back() == u'\\') trimmed.pop_back();
    const size_t slash = trimmed.find_last_of(u"\\/");
    return slash == Text::npos ? trimmed : trimmed.substr(slash + 1);
}

// Creates an empty file from the first three characters of prefix, an upper-case hex number of at
// most four digits and ".tmp", skipping numbers whose file exists: with prefix "zev" and counter
// 26 the file is "zev1A.tmp". A missing folder fails with code 267.
Result<Text> FakeFileSystem::CreateTemporaryFile(TextView folder, TextView prefix) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"CreateTemporaryFile", folder)) return *failure;
    if (!folders_.count(Key(folder))) return Failure(267);
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    for (;;) {
        Text number;
        // The counter keeps rising but only its low 16 bits form the name, so names come round
        // again after 65536 calls and the loop skips those taken; a zero still gives the digit
        // "0".
        for (uint32_t n = next_temporary_number_++ & 0xFFFF; n != 0 || number.empty(); n >>= 4)
            number.insert(number.begin(), kHex[n & 0xF]);
        const Text path = WithTrailingBackslash(folder) + Text(prefix.substr(0, 3)) + number + u".tmp";
        if (files_.count(Key(path))) continue;
        NoteCreated(Key(path), path);
        files_[Key(path)] = std::string();
        return path;
    }
}

void FakeFileSystem::SetShortPath(TextView path, TextView short_form) {
    std::lock_guard guard(lock_);
    short_paths_[Key(path)] = Text(short_form);
}

void FakeFileSystem::SetEntryName(TextView path, TextView name) {
    std::lock_guard guard(lock_);
    entry_names_[Key(path)] = Text(name);
}

Result<std::string> FakeSystemInfo::ExecutableResource(TextView name) {
    // Resource names are matched in upper case; an unknown one fails with code 1814.
    const auto found = resources.find(ToUpper(name));
    if (found == resources.end()) return Failure(1814);
    return found->second;
}

// Replaces each %NAME% found in environment, ignoring case. For an unknown or empty name the text
// from the opening percent is copied, and the closing percent becomes the opener of the next pair:
// with B set to 1, "%A%B%" gives "%A1".
Text FakeSystemInfo::ExpandEnvironmentText(TextView text) {
    Text out;
    size_t position = 0;
    while (position < text.size()) {
        const size_t open = text.find(u'%', position);
        const size_t close = open == TextView::npos ? TextView::npos : text.find(u'%', open + 1);
        if (close == TextView::npos) break;
        out.append(text.substr(position, open - position));
        const TextView name = text.substr(open + 1, close - open - 1);
        auto known = std::find_if(environment.begin(), environment.end(),
                                  [&](const auto& entry) { return EqualsNoCase(entry.first, name); });
        if (known != environment.end() && !name.empty()) {
            out.append(known->second);
            position = close + 1;
        } else {
            out.append(text.substr(open, close - open));
            position = close;
        }
    }
    // Text after the last pair, including a lone percent, is copied unchanged.
    out.append(text.substr(position));
    return out;
}

std::vector<Text> FakeSystemInfo::EnvironmentEntries() {
    std::vector<Text> entries;
    // Lines come out as NAME=value in the environment's own order.
    for (const auto& [name, value] : environment) entries.push_back(name + u"=" + value);
    return entries;
}

namespace {

// windows-1252 bytes 0x80 to 0x9F; the five bytes it leaves undefined stand for the C1
// controls of the same number, as Windows converts them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only these three code pages convert byte by byte; the callers handle 65001 as UTF-8, and any
// other page fails.
bool SingleByteCodePage(uint32_t code_page) {
    return code_page == 1252 || code_page == 28591 || code_page == 20127;
}

char16_t DecodeSingleByte(uint32_t code_page, unsigned char byte) {
    // For 20127 a byte with the high bit set loses that bit: 0xC1 decodes to 0x41.
    if (code_page == 20127) return byte < 0x80 ? byte : static_cast<char16_t>(byte & 0x7F);
    // Bytes 0x80 to 0x9F of 1252 come from the table by offset; every other byte of 1252 or 28591
    // maps to the code unit of the same number.
    if (code_page == 1252 && byte >= 0x80 && byte <= 0x9F) return kWindows1252High[byte - 0x80];
    return byte;
}

// Reverses DecodeSingleByte for one code unit, or gives nothing when the page has no byte for it.
std::optional<unsigned char> EncodeSingleByte(uint32_t code_page, char16_t c) {
    if (c < 0x80) return static_cast<unsigned char>(c);
    if (code_page == 20127) return std::nullopt;
    if (code_page == 1252) {
        // The table is searched first, so under 1252 the code unit 0x20AC gets byte 0x80, and a C1
        // control that the table keeps, such as 0x81, maps back to its own byte.
        for (unsigned index = 0; index < 32; ++index)
            if (kWindows1252High[index] == c) return static_cast<unsigned char>(0x80 + index);
        // C1 controls missing from the table have no 1252 byte.
        if (c >= 0x80 && c <= 0x9F) return std::nullopt;
    }
    // Remaining code units up to 0xFF map to the byte of the same number; anything higher has no
    // single byte.
    if (c <= 0xFF) return static_cast<unsigned char>(c);
    return std::nullopt;
}

}  // namespace

Result<Text> FakeSystemInfo::DecodeCodePage(uint32_t code_page, std::string_view bytes) {
    if (code_page == 65001) return FromUtf8(bytes);
    // Any page other than 65001 and the three single-byte pages fails with invalid-parameter.
    if (!SingleByteCodePage(code_page)) return Failure(system_error::kInvalidParameter);
    Text text;
    text.reserve(bytes.size());
    for (char byte : bytes) text.push_back(DecodeSingleByte(code_page, static_cast<unsigned char>(byte)));
    return text;
}

Result<std::string> FakeSystemInfo::EncodeCodePage(uint32_t code_page, TextView text) {
    if (code_page == 65001) {
        std::string bytes = ToUtf8(text);
        // The round trip catches text that UTF-8 cannot carry and fails it with
        // no-Unicode-translation.
        if (FromUtf8(bytes) != text) return Failure(system_error::kNoUnicodeTranslation);  // a lone surrogate
        return bytes;
    }
    if (!SingleByteCodePage(code_page)) return Failure(system_error::kInvalidParameter);
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t c : text) {
        const std::optional<unsigned char> byte = EncodeSingleByte(code_page, c);
        // One character the page cannot hold fails the whole text, and no partial bytes are
        // returned.
        if (!byte) return Failure(system_error::kNoUnicodeTranslation);
        bytes.push_back(static_cast<char>(*byte));
    }
    return bytes;
}

}  // namespace zev::fake
