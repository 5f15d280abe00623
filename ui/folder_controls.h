// The file, folder and drive controls of a dialog, filled from the file system: what a
// control shows when it stands at a folder, and which file or folder each of its entries
// stands for. The controls are the system's list boxes, trees and drop-down lists; the
// rules of what they list are here.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "script/text.h"

namespace zev {

enum class FolderControl {
    FileList,       // the files of one folder
    DirectoryList,  // the way down from the drive to a folder, then that folder's folders
    DriveBox,       // the drives
    ShellTree,      // as the directory list, as a tree
    ShellList,      // the folders and then the files of one folder
    ShellCombo,     // the way down from the drive to a folder, as full paths
};

// The folder control a registered class is; nothing for the other classes.
std::optional<FolderControl> FolderControlOf(TextView class_name);

struct FolderView {
    Text folder;                      // where the control stands, without a trailing backslash but for a root
    std::vector<Text> items;          // in the order shown
    std::vector<uint32_t> levels;     // a tree's node levels, one per item
    std::vector<Text> paths;          // the file or folder each item stands for
    std::optional<size_t> selected;   // the item of the folder itself, or of the file chosen
};

// The view of a control standing at folder (a cleaned full path), with the file of that
// folder chosen when given (file lists and shell lists). Entries sort by name, letter
// case ignored; an unreadable folder lists nothing below itself. Drives are C: to Z:
// as far as they exist, and the folder's own drive.
FolderView ViewFolder(FileSystem& files, FolderControl control, TextView folder, TextView chosen_file = {});

// The folder a path names, as a control keeps it: a trailing backslash removed but for
// a root ("C:\").
Text ControlFolderOf(TextView path);

// A filter box's filter: "description|pattern" pairs, as a description writes it; the
// box lists the descriptions. A description without its pattern is left out.
inline constexpr char16_t kDefaultFilter[] = u"All files (*.*)|*.*";
std::vector<Text> FilterDescriptions(TextView filter);

}  // namespace zev
