/*
 * Builds a flat map from entry name to content for the Wine prefix's drive_c and for chosen
 * registry subtrees, and describes how two such maps differ. TakeMachineSnapshot fills a single
 * map in two passes: first the drive walk, if enabled, then each registry root in the order given.
 * Entry names start with "drive ", "key " or a view tag, so files, key markers and values never
 * collide in the shared map. SnapshotDifferences compares both ways: an entry only in the later
 * map is "left over", and one only in the earlier map is "missing".
 */
#include "tests/e2e/machine_snapshot.h"

#include <algorithm>

namespace zev::e2e {

namespace {

namespace fs = std::filesystem;

// This is a substring test on the forward-slash relative path, so it also matches every entry
// below such a folder, not only the folder itself.
bool IsTemporaryFolder(const std::string& relative) {
    return relative.find("/Temp") != std::string::npos || relative.find("/AppData/Local/Temp") != std::string::npos;
}

void AddDrive(const SnapshotScope& scope, MachineSnapshot& state) {
    const fs::path drive = Wine().DriveC();
    for (auto it = fs::recursive_directory_iterator(drive); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path path = it->path();
        // generic_string gives forward slashes, so the "/Temp" tests and the "windows" comparison
        // hold whatever the host's separator is.
        const std::string relative = fs::relative(path, drive).generic_string();
        const bool skipped = relative == "windows" || relative.starts_with("quorvane-tests") ||
                             IsTemporaryFolder(relative) ||
                             std::find(scope.skipped_folders.begin(), scope.skipped_folders.end(), path) !=
                                 scope.skipped_folders.end();
        if (skipped) {
            // Disabling the pending recursion stops the iterator from descending into a skipped
            // folder, so nothing below it is read or recorded.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        // Folders get the fixed content "<folder>", so an empty folder still appears and its later
        // removal shows as "missing".
        state["drive " + relative] = it->is_regular_file() ? ReadFileBytes(path) : std::string("<folder>");
    }
}

void AddRegistryKey(const std::string& key, RegistryView view, MachineSnapshot& state) {
    const std::optional<RegistryKey> read = Wine().ReadRegistryKey(key, view);
    if (!read) return;
    const std::string place = (view == RegistryView::Bits32 ? "[32] " : "[64] ") + key;
    // operator[] inserts an empty entry, so a key with no values and no subkeys is still recorded
    // and its deletion is noticed.
    state["key " + place];
    for (const auto& [name, value] : read->values) {
        // Every field is joined, so a change in any of them changes the text. Example: text "a",
        // number 0, strings {"x"} and data {1,2} give "a|0|x1,2,".
        std::string text = value.text + "|" + std::to_string(value.number);
        for (const std::string& item : value.strings) text += "|" + item;
        for (uint8_t byte : value.data) text += std::to_string(byte) + ",";
        state[place + "\\" + name] = text;
    }
    // Recursion follows the subkey tree. A subkey that cannot be read returns at the optional
    // check and adds nothing.
    for (const std::string& subkey : read->subkeys) AddRegistryKey(key + "\\" + subkey, view, state);
}

}  // namespace

MachineSnapshot TakeMachineSnapshot(const SnapshotScope& scope) {
    MachineSnapshot state;
    if (scope.drive) AddDrive(scope, state);
    for (const auto& [key, view] : scope.registry_keys) AddRegistryKey(key, view, state);
    return state;
}

std::string SnapshotDifferences(const MachineSnapshot& before, const MachineSnapshot& after) {
    std::string text;
    for (const auto& [name, value] : after) {
        auto it = before.find(name);
        if (it == before.end()) text += "  left over: " + name + "\n";
        else if (it->second != value) text += "  changed: " + name + "\n";
    }
    for (const auto& [name, value] : before)
        if (!after.count(name)) text += "  missing: " + name + "\n";
    return text;
}

}  // namespace zev::e2e
