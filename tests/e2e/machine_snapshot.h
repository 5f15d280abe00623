// What a product leaves on the machine: every file and folder of drive_c (with the
// bytes of each file) and every key and value below chosen registry keys, in either
// view, taken before a test changes the machine and again afterwards. The difference
// names every leftover, every change and everything that went missing.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/wine_harness.h"

namespace zev::e2e {

struct SnapshotScope {
    bool drive = true;  // false: the registry keys alone
    // Host folders below drive_c that are not looked at (the test's own setup folder,
    // for example). The prefix's windows folder and every temporary folder are never
    // looked at.
    std::vector<std::filesystem::path> skipped_folders;
    // Registry keys read with all their subkeys, each in the view given.
    std::vector<std::pair<std::string, RegistryView>> registry_keys;
};

// Entry name -> content: "drive <relative path>" is a file's bytes or "<folder>";
// "key [32|64] <key>" marks a key; "[32|64] <key>\<value name>" is the value's data.
using MachineSnapshot = std::map<std::string, std::string>;

MachineSnapshot TakeMachineSnapshot(const SnapshotScope& scope);

// One line per difference, "  left over: NAME", "  changed: NAME" or "  missing: NAME";
// empty when the two are the same.
std::string SnapshotDifferences(const MachineSnapshot& before, const MachineSnapshot& after);

}  // namespace zev::e2e
