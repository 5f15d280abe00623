// The kinds of change the native engine knows: how each change entry is applied, which
// inverse it records, and how that inverse is undone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "script/text.h"

namespace zev {

class TNativeThread;

// Applies one change entry from its fields; false when the entry failed (the user or
// NATIVE_ERROR aborted, or the worker was asked to stop). Skipped steps are no failure.
using EntryExecutor = bool (*)(TNativeThread& thread, const std::vector<Text>& fields);
// Performs one inverse operation from its fields during an uninstall or rollback; false
// only when the error processor aborted the run.
using InverseExecutor = bool (*)(TNativeThread& thread, const std::vector<Text>& fields);

struct EntryKind {
    // A change command as the statement table spells it ("Install Files"), or the name of
    // a forward record that entries make along the way ("Create File").
    std::u16string_view name;
    // Applies an entry of the command; null for a forward record, and for a command whose
    // entries are recorded but not applied yet (its entries then change nothing).
    EntryExecutor execute = nullptr;
    // The inverse operation recorded in the native logs for this change; empty when the
    // change records none.
    std::u16string_view inverse;
    // The inverse's weight in the weight log, unless the recording names one.
    uint64_t inverse_weight = 0;
    // The inverse's data line holds its field list as the single item of an outer list.
    bool nested_fields = false;
    // Undoes the change; null while the inverse is recorded but not undone yet.
    InverseExecutor undo = nullptr;
};

// Every kind, each name once (checked when the table is first used).
std::span<const EntryKind> EntryKinds();
// The kind of a change command or forward record, or null.
const EntryKind* FindEntryKind(TextView name);
// The kind whose inverse has this name, or null.
const EntryKind* FindInverseKind(TextView inverse);

// ---- Executors, one group per source file ----

// engines/registry_kinds.cpp
bool ExecuteWriteRegistry(TNativeThread& thread, const std::vector<Text>& fields);
bool UndoWriteRegistry(TNativeThread& thread, const std::vector<Text>& fields);
bool RestoreRegistryValue(TNativeThread& thread, const std::vector<Text>& fields);

// engines/folder_kinds.cpp
bool ExecuteCreateFolder(TNativeThread& thread, const std::vector<Text>& fields);
bool UndoCreateFolder(TNativeThread& thread, const std::vector<Text>& fields);
bool ExecuteDeleteFiles(TNativeThread& thread, const std::vector<Text>& fields);
bool ExecuteCopyMoveLocalFiles(TNativeThread& thread, const std::vector<Text>& fields);
bool UndoCreateFile(TNativeThread& thread, const std::vector<Text>& fields);
bool RestoreFile(TNativeThread& thread, const std::vector<Text>& fields);

// engines/ini_kinds.cpp
bool ExecuteEditIniFile(TNativeThread& thread, const std::vector<Text>& fields);
bool UndoEditIniFile(TNativeThread& thread, const std::vector<Text>& fields);
bool RestoreIniValue(TNativeThread& thread, const std::vector<Text>& fields);
// A comma list without one whole item (Edit INI File operation 4, Remove INI Entry):
// empty when the trimmed value is the item, nothing when the item is not in the list.
std::optional<Text> IniListWithout(TextView value, TextView item);

// engines/install_files_kinds.cpp
bool ExecuteInstallFiles(TNativeThread& thread, const std::vector<Text>& fields);
bool UndoRegisterFile(TNativeThread& thread, const std::vector<Text>& fields);
bool UndoShareFile(TNativeThread& thread, const std::vector<Text>& fields);
bool UndoShareSelfRegisteringFile(TNativeThread& thread, const std::vector<Text>& fields);

// engines/configuration_kinds.cpp
bool ExecuteSetEnvironment(TNativeThread& thread, const std::vector<Text>& fields);
bool UndoSetEnvironment(TNativeThread& thread, const std::vector<Text>& fields);
bool ExecuteCreateShortcut(TNativeThread& thread, const std::vector<Text>& fields);
bool ExecuteCreateFileType(TNativeThread& thread, const std::vector<Text>& fields);
bool ExecuteCreateOdbcDsn(TNativeThread& thread, const std::vector<Text>& fields);
bool UndoCreateOdbcDsn(TNativeThread& thread, const std::vector<Text>& fields);
bool ExecuteInstallOdbcDriver(TNativeThread& thread, const std::vector<Text>& fields);
bool UndoInstallOdbcDriver(TNativeThread& thread, const std::vector<Text>& fields);
bool ExecuteControlService(TNativeThread& thread, const std::vector<Text>& fields);
bool ExecuteInstallService(TNativeThread& thread, const std::vector<Text>& fields);
bool UndoCreateService(TNativeThread& thread, const std::vector<Text>& fields);
bool ExecuteInstallAssembly(TNativeThread& thread, const std::vector<Text>& fields);
bool UndoInstallAssembly(TNativeThread& thread, const std::vector<Text>& fields);

// engines/permission_override.cpp
bool RestoreSecurity(TNativeThread& thread, const std::vector<Text>& fields);

}  // namespace zev
