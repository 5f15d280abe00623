/*
 * Path text helpers: splitting a path into drive, folder, name and extension, creating and
 * removing folder trees, and turning a path into its full long or short form through the file
 * system. ExtractPathPart combines the splitters by mode, and ConvertPathValue chains environment
 * expansion, making the path absolute, an existence check and then LongPathForm or ShortPathForm.
 */
#include "interpreter/path_functions.h"

#include <vector>

#include "interpreter/parameter_forms.h"

namespace zev {

namespace {

constexpr TextView kPathDelimiters = u"\\:";

size_t LastDelimiter(TextView path, TextView delimiters) {
    return path.find_last_of(delimiters);
}

// A folder text with one trailing backslash; the empty text stays empty, since a lone
// backslash would name the root of the current drive instead of "no folder".
Text FolderWithBackslash(TextView folder) {
    return folder.empty() ? Text() : WithTrailingBackslash(folder);
}

Text WithoutLastBackslash(TextView folder) {
    if (!folder.empty() && folder.back() == u'\\') folder.remove_suffix(1);
    return Text(folder);
}

}  // namespace

// Examples: "C:\dir" gives "C:", "\\srv\share\dir" gives "\\srv\share" and "\\srv" gives itself;
// any other text gives the empty text.
Text FileDrive(TextView path) {
    if (path.size() >= 2 && path[1] == u':') return Text(path.substr(0, 2));
    if (!path.starts_with(u"\\\\")) return Text();
    // "\\server\share": up to the backslash that follows the share name.
    const size_t server_end = path.find(u'\\', 2);
    if (server_end == TextView::npos) return Text(path);
    const size_t share_end = path.find(u'\\', server_end + 1);
    return Text(share_end == TextView::npos ? path : path.substr(0, share_end));
}

// On failure created still lists what was made, so the caller can undo it with
// RemoveCreatedFolders.
Status CreateFolderTreeNoting(FileSystem& files, TextView path, std::vector<Text>& created) {
    Text folder(path);
    while (folder.size() > 1 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    // The drive, share or long-path prefix is never created.
    const size_t prefix = folder.starts_with(u"\\\\?\\") ? 4 : 0;
    const size_t root = prefix + FileDrive(TextView(folder).substr(prefix)).size();
    std::vector<Text> missing;  // innermost first
    // Walks up until a folder exists or the root is reached: for C:\a\b with C:\a missing, missing
    // holds C:\a\b and then C:\a.
    for (Text current = folder; current.size() > root && !files.FolderExists(current);) {
        missing.push_back(current);
        const size_t slash = current.find_last_of(u"\\/");
        if (slash == Text::npos || slash < root) break;
        current.resize(slash);
    }
    // Creates the outermost folder first; a failed create is accepted when the folder exists
    // afterwards.
    for (auto folder_to_make = missing.rbegin(); folder_to_make != missing.rend(); ++folder_to_make) {
        Status made = files.CreateFolder(*folder_to_make);
        if (made) created.push_back(*folder_to_make);
        else if (!files.FolderExists(*folder_to_make)) return made;
    }
    return Status::Success();
}

void RemoveCreatedFolders(FileSystem& files, const std::vector<Text>& created) {
    // Removes the innermost folder first and stops at the first one that won't go, which leaves
    // its parents in place.
    for (auto folder = created.rbegin(); folder != created.rend(); ++folder)
        if (!files.RemoveEmptyFolder(*folder)) return;
}

Text FileNamePart(TextView path) {
    const size_t delimiter = LastDelimiter(path, kPathDelimiters);
    return Text(delimiter == TextView::npos ? path : path.substr(delimiter + 1));
}

Text FileExtensionPart(TextView path) {
    // The last dot, backslash or colon must be a dot: "x.tar.gz" gives ".gz", while "C:\a.b\c"
    // gives the empty text.
    const size_t delimiter = LastDelimiter(path, u".\\:");
    if (delimiter == TextView::npos || path[delimiter] != u'.') return Text();
    return Text(path.substr(delimiter));
}

Text FolderPart(TextView path) {
    const size_t delimiter = LastDelimiter(path, kPathDelimiters);
    return delimiter == TextView::npos ? Text() : Text(path.substr(0, delimiter + 1));
}

// Modes: 0 name, 1 name without extension, 2 extension without its dot, 3 folder, 4 parent folder,
// 5 drive with backslash, 6 backslash pairs collapsed; any other mode returns the text unchanged.
Text ExtractPathPart(TextView cleaned, int64_t mode) {
    switch (mode) {
        case 0:
            return FileNamePart(cleaned);
        case 1: {
            const Text name = FileNamePart(cleaned);
            return name.substr(0, name.size() - FileExtensionPart(name).size());
        }
        case 2: {
            const Text extension = FileExtensionPart(cleaned);
            return extension.empty() ? extension : extension.substr(1);
        }
        case 3:
            return FolderWithBackslash(FolderPart(cleaned));
        case 4:
            // Example: "C:\a\b\f.txt" becomes "C:\a\b\", then "C:\a\b", then "C:\a\".
            return FolderWithBackslash(FolderPart(WithoutLastBackslash(FolderPart(cleaned))));
        case 5:
            return FolderWithBackslash(FileDrive(cleaned));
        case 6:
            return CollapseAllBackslashPairs(cleaned);
        default:
            return Text(cleaned);
    }
}

Text LongPathForm(FileSystem& files, TextView path) {
    const Text unquoted = ReplaceAll(path, u"\"", u"");
    const Text root = FileDrive(unquoted);
    Text result = root;
    // Each component is replaced by the name the directory holds for it, and empty components from
    // doubled or trailing backslashes are dropped; at the first lookup that fails, the path built
    // so far plus that component is returned and the rest is dropped.
    for (const Text& component : Split(TextView(unquoted).substr(root.size()), u'\\')) {
        if (component.empty()) continue;
        const Text written = result + u"\\" + component;
        const Result<Text> found = files.DirectoryEntryName(written);
        if (!found) return written;
        result += u"\\" + *found;
    }
    return result;
}

Text ShortPathForm(FileSystem& files, TextView path) {
    if (auto plain = files.ShortPathName(path)) return *plain;
    // Tries again with the long-path prefix, then gives the path unchanged.
    if (auto prefixed = files.ShortPathName(u"\\\\?\\" + Text(path))) return *prefixed;
    return Text(path);
}

Text ConvertPathValue(FileSystem& files, SystemInfo& system, TextView cleaned, TextView setup_folder,
                      bool short_form) {
    Text path(cleaned);
    // An empty expansion result keeps the original text; a path with no drive or share is then
    // taken as relative to setup_folder.
    if (Text expanded = system.ExpandEnvironmentText(path); !expanded.empty()) path = std::move(expanded);
    if (FileDrive(path).empty()) path = WithTrailingBackslash(setup_folder) + path;
    // A path the system cannot make absolute is taken as written.
    if (Result<Text> full = files.FullPathName(path); full && !full->empty()) path = std::move(*full);
    // A path that names neither a folder nor a file gives the empty text.
    if (!files.FolderExists(path) && !files.FileExists(path)) return Text();
    return short_form ? ShortPathForm(files, path) : LongPathForm(files, path);
}

}  // namespace zev
