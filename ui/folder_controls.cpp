/*
 * Builds what each folder control lists by asking the file system directly. ViewFolder first
 * normalizes the folder with ControlFolderOf, then fills the view's parallel items, paths and
 * levels vectors and picks the selected entry according to the control kind. WayDown splits a path
 * into its chain of ancestor folders for directory lists, shell trees and shell combos. EntriesOf
 * lists a folder's files or its subfolders, sorted without regard to case. FolderControlOf maps a
 * class name to its control kind, and FilterDescriptions pulls the descriptions out of a filter
 * string.
 */
#include "ui/folder_controls.h"

#include <algorithm>

#include "interpreter/path_functions.h"

namespace zev {

namespace {

struct ClassControl {
    std::u16string_view class_name;
    FolderControl control;
};

// FolderControlOf scans this table in order and compares class names ignoring case, so the first
// entry that matches decides the control.
constexpr ClassControl kClassControls[] = {
    {u"TFileListBox", FolderControl::FileList},      {u"TDirectoryListBox", FolderControl::DirectoryList},
    {u"TDriveComboBox", FolderControl::DriveBox},    {u"TPTShellTree", FolderControl::ShellTree},
    {u"TPTShellList", FolderControl::ShellList},     {u"TPTShellCombo", FolderControl::ShellCombo},
};

// Adds a backslash only when the folder lacks one, so "C:\" plus "Dir" gives "C:\Dir" and not
// "C:\\Dir". An empty folder yields the name alone.
Text Join(TextView folder, TextView name) {
    Text path(folder);
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    return path + Text(name);
}

// The folders from the root down to the folder itself, as full paths.
std::vector<Text> WayDown(TextView folder) {
    std::vector<Text> way;
    const Text drive = FileDrive(folder);
    // When FileDrive finds no drive, the way is the folder alone. With a drive such as "C:", the
    // folder "C:\A\B" gives "C:\", "C:\A", "C:\A\B". Repeated backslashes are skipped by the check
    // below.
    if (drive.empty()) return {Text(folder)};
    Text path = drive + u"\\";
    way.push_back(path);
    size_t start = drive.size();
    while (start < folder.size()) {
        if (folder[start] == u'\\') {
            ++start;
            continue;
        }
        size_t end = folder.find(u'\\', start);
        if (end == TextView::npos) end = folder.size();
        path = Join(way.back(), folder.substr(start, end - start));
        way.push_back(path);
        start = end;
    }
    return way;
}

// The entries of a folder, folders or files, sorted by name without regard to case.
std::vector<Text> EntriesOf(FileSystem& files, TextView folder, bool folders) {
    std::vector<Text> names;
    Result<std::vector<FileSystem::FolderEntry>> entries = files.ListFolder(folder);
    // An unreadable folder gives an empty list, not an error, so the control shows nothing below
    // it.
    if (!entries) return names;
    for (const FileSystem::FolderEntry& entry : *entries)
        if (entry.is_folder == folders) names.push_back(entry.name);
    // Sorts on lowercased copies, so "b.txt" comes after "A.txt". std::sort is not stable, so
    // names that differ only in case keep no defined order.
    std::sort(names.begin(), names.end(), [](const Text& a, const Text& b) { return ToLower(a) < ToLower(b); });
    return names;
}

}  // namespace

std::optional<FolderControl> FolderControlOf(TextView class_name) {
    for (const ClassControl& entry : kClassControls)
        if (EqualsNoCase(entry.class_name, class_name)) return entry.control;
    return std::nullopt;
}

// Strips trailing backslashes except on a root. "C:\Dir\\" becomes "C:\Dir", "C:\" stays as it is,
// and a bare "C:" gains a backslash to become "C:\". A lone "\" is kept because the size must stay
// above 1.
Text ControlFolderOf(TextView path) {
    Text folder(path);
    while (folder.size() > 1 && folder.back() == u'\\' && !(folder.size() == 3 && folder[1] == u':')) folder.pop_back();
    if (folder.size() == 2 && folder[1] == u':') folder += u'\\';
    return folder;
}

FolderView ViewFolder(FileSystem& files, FolderControl control, TextView folder_path, TextView chosen_file) {
    FolderView view;
    view.folder = ControlFolderOf(folder_path);
    const Text& folder = view.folder;
    // Every item is pushed onto items, paths and levels together, which keeps the three vectors
    // the same length and aligned by index.
    const auto add = [&view](TextView text, Text path, uint32_t level = 0) {
        view.items.emplace_back(text);
        view.paths.push_back(std::move(path));
        view.levels.push_back(level);
    };
    // Compares only the file-name parts, ignoring case. The last matching item wins, and an empty
    // chosen_file selects nothing.
    const auto choose_file = [&] {
        for (size_t i = 0; i < view.paths.size(); ++i)
            if (!chosen_file.empty() && EqualsNoCase(FileNamePart(view.paths[i]), FileNamePart(chosen_file)))
                view.selected = i;
    };
    switch (control) {
        case FolderControl::FileList:
            for (const Text& name : EntriesOf(files, folder, false)) add(name, Join(folder, name));
            choose_file();
            break;
        case FolderControl::ShellList:
            // Folders come first and files after them, each group sorted on its own.
            for (const Text& name : EntriesOf(files, folder, true)) add(name, Join(folder, name));
            for (const Text& name : EntriesOf(files, folder, false)) add(name, Join(folder, name));
            choose_file();
            break;
        case FolderControl::DirectoryList:
        case FolderControl::ShellTree: {
            // The root is shown as its full path and each deeper step by its name, at a level
            // equal to its index. The folder itself, the last step, is selected, and its
            // subfolders follow one level deeper. For "C:\A": "C:\" is level 0, "A" is level 1 and
            // selected, and A's subfolders are level 2.
            const std::vector<Text> way = WayDown(folder);
            for (size_t i = 0; i < way.size(); ++i)
                add(i == 0 ? way[i] : FileNamePart(way[i]), way[i], static_cast<uint32_t>(i));
            view.selected = way.size() - 1;
            for (const Text& name : EntriesOf(files, folder, true))
                add(name, Join(folder, name), static_cast<uint32_t>(way.size()));
            break;
        }
        case FolderControl::ShellCombo: {
            for (const Text& step : WayDown(folder)) add(step, step);
            view.selected = view.items.size() - 1;
            break;
        }
        case FolderControl::DriveBox: {
            const Text own = FileDrive(folder);
            // Only C: to Z: are probed. A drive is listed when its root exists as a folder, but
            // the folder's own drive is listed and selected even when that probe would fail.
            for (char16_t letter = u'C'; letter <= u'Z'; ++letter) {
                const Text drive = Text(1, letter) + u":";
                const bool is_own = EqualsNoCase(drive, own);
                if (!is_own && !files.FolderExists(drive + u"\\")) continue;
                if (is_own) view.selected = view.items.size();
                add(drive, drive + u"\\");
            }
            break;
        }
    }
    return view;
}

// Reads description|pattern pairs. "Text (*.txt)|*.txt|All|*.*" gives "Text (*.txt)" and "All". A
// trailing description with no bar after it is dropped.
std::vector<Text> FilterDescriptions(TextView filter) {
    std::vector<Text> descriptions;
    while (!filter.empty()) {
        const size_t bar = filter.find(u'|');
        if (bar == TextView::npos) break;
        const TextView description = filter.substr(0, bar);
        filter.remove_prefix(bar + 1);
        const size_t next = filter.find(u'|');
        filter.remove_prefix(next == TextView::npos ? filter.size() : next + 1);
        descriptions.emplace_back(description);
    }
    return descriptions;
}

}  // namespace zev
