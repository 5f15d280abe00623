/*
 * Lists files matching a wildcard path, optionally through subfolders and with folder entries, and
 * deletes such trees by repeated passes. SearchFolder reports a progress position before each
 * folder, lists subfolders first and then the matching files, and unwinds as soon as the stop hook
 * answers true. DeleteFilesRecursive reruns SearchFiles after each pass until the entry count
 * stops changing.
 */
#include "interpreter/file_search.h"

#include <atomic>

namespace zev {

namespace {

// Process-wide, like the progress position it feeds.
std::atomic<int> folder_counter{0};

// The compare-exchange loop lets concurrent searches each take one step of the shared counter.
// Positions run 1 to 100 and then wrap: after 100 comes 0.
int NextFolderPosition() {
    int current = folder_counter.load();
    int next = 0;
    do {
        next = (current + 1) % 101;
    } while (!folder_counter.compare_exchange_weak(current, next));
    return next;
}

// Returns false when the search was asked to stop.
bool SearchFolder(FileSystem& files, TextView pattern, bool recurse, bool include_folders, const SearchHooks& hooks,
                  std::vector<Text>& found) {
    // The pattern splits at its last backslash or colon. For "C:\a\*.txt", the folder is "C:\a\"
    // and the name pattern "*.txt"; the same name pattern is reused in every subfolder.
    const size_t separator = pattern.find_last_of(u"\\:");
    const Text folder = WithTrailingBackslash(separator == TextView::npos ? TextView() : pattern.substr(0, separator + 1));
    const Text name_pattern(separator == TextView::npos ? pattern : pattern.substr(separator + 1));
    const auto stop = [&hooks] { return hooks.stop_requested && hooks.stop_requested(); };

    if (hooks.folder_searched) hooks.folder_searched(NextFolderPosition());
    // A folder that cannot be searched contributes nothing, like an empty one.
    const std::vector<FileSystem::FoundEntry> folders =
        files.FindEntries(folder + u"*.*").value_or(std::vector<FileSystem::FoundEntry>());
    for (const FileSystem::FoundEntry& entry : folders) {
        if (!entry.is_folder) continue;
        // Linked folders are listed but not entered. A false from the recursion or a stop request
        // returns false at once, keeping what was found so far.
        if (recurse && !entry.is_link) {
            if (!SearchFolder(files, folder + entry.name + u"\\" + name_pattern, recurse, include_folders, hooks,
                              found) ||
                stop())
                return false;
        }
        // A folder's path is added after its own contents, since the recursion runs first.
        if (include_folders) found.push_back(folder + entry.name);
    }
    const std::vector<FileSystem::FoundEntry> matches =
        files.FindEntries(folder + name_pattern).value_or(std::vector<FileSystem::FoundEntry>());
    for (const FileSystem::FoundEntry& entry : matches) {
        if (entry.is_folder) continue;
        const Text path = folder + entry.name;
        if (hooks.file_found) hooks.file_found(path);
        found.push_back(path);
        // Stop is checked after each file, so the last found file is already in the list.
        if (stop()) return false;
    }
    return true;
}

}  // namespace

std::vector<Text> SearchFiles(FileSystem& files, TextView pattern, bool recurse, bool include_folders,
                              const SearchHooks& hooks) {
    std::vector<Text> found;
    // The stop result is dropped; a stopped search returns its partial list.
    SearchFolder(files, pattern, recurse, include_folders, hooks, found);
    return found;
}

// Each pass first clears attributes and tries to delete every entry, in reverse of the found
// order. It then tries to remove every folder that has become empty, and searches again. Passes
// repeat while the count keeps changing, so a tree can take several passes; an empty search ends
// after one more check.
void DeleteFilesRecursive(FileSystem& files, TextView pattern) {
    std::vector<Text> entries = SearchFiles(files, pattern, true, true);
    for (;;) {
        const size_t noted = entries.size();
        // Entries that resist stay in the next search, which ends the passes when
        // nothing more goes.
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            IgnoreResult(files.SetNormalAttributes(*entry), "the deletion reports what resists");
            IgnoreResult(files.DeleteFile(*entry), "a folder is removed below; what resists stays found");
        }
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
            IgnoreResult(files.RemoveEmptyFolder(*entry), "a file, or a folder still holding one, stays found");
        entries = SearchFiles(files, pattern, true, true);
        if (entries.size() == noted) return;
    }
}

}  // namespace zev
