#include "engines/entry_kinds.h"

#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "engines/native_thread.h"

namespace zev {

namespace {

// The kinds of change. A row names a change command (its entries are applied by
// `execute`) or a forward record that an entry makes along the way (only `inverse` and
// `undo` are set). A change that can be undone records, before it is made, the inverse
// of its row through TNativeThread::Record(row name, fields); uninstall and rollback find
// the row again by the inverse's name and run `undo` with those fields.
//
// To add a kind: write its executor (and the undo of each inverse it records) in the
// file of its family, declare them in entry_kinds.h, and put its row here; a command
// that is only recorded so far keeps a row with a null executor until then. The
// "Restore ..." rows are not change commands: they put back what an install overwrote,
// are kept only while the run can still roll back, and never reach the native logs.
constexpr EntryKind kEntryKinds[] = {
    // name                                 execute                      inverse                             weight  nested undo
    {u"Write Registry",                     ExecuteWriteRegistry,        u"Delete Registry",                 512,    false, UndoWriteRegistry},
    {u"Create Folder",                      ExecuteCreateFolder,         u"Delete Folder",                   1024,   false, UndoCreateFolder},
    {u"Delete Files",                       ExecuteDeleteFiles,          u"",                                0,      false, nullptr},
    {u"Copy/Move Local Files",              ExecuteCopyMoveLocalFiles,   u"",                                0,      false, nullptr},
    {u"Edit INI File",                      ExecuteEditIniFile,          u"Remove INI Entry",                10240,  true,  UndoEditIniFile},
    {u"Install Files",                      ExecuteInstallFiles,         u"",                                0,      false, nullptr},
    {u"Create File",                        nullptr,                     u"Delete File",                     1024,   false, UndoCreateFile},
    {u"Register File",                      nullptr,                     u"Unregister File",                 102400, false, UndoRegisterFile},
    {u"Share File",                         nullptr,                     u"Unshare File",                    512,    false, UndoShareFile},
    {u"Share Self Registering File",        nullptr,                     u"Unshare Self Registering File",   102912, false, UndoShareSelfRegisteringFile},
    {u"Set Environment",                    ExecuteSetEnvironment,       u"Delete Environment",              1024,   true,  UndoSetEnvironment},
    {u"Create Shortcut",                    ExecuteCreateShortcut,       u"",                                0,      false, nullptr},
    {u"Advertised Shortcut",                ExecuteCreateShortcut,       u"",                                0,      false, nullptr},
    {u"Create File Type",                   ExecuteCreateFileType,       u"",                                0,      false, nullptr},
    {u"Create ODBC DSN",                    ExecuteCreateOdbcDsn,        u"Remove ODBC DSN",                 5120,   true,  UndoCreateOdbcDsn},
    {u"Install ODBC Driver",                ExecuteInstallOdbcDriver,    u"Delete ODBC Driver",              10240,  true,  UndoInstallOdbcDriver},
    {u"Control Service",                    ExecuteControlService,       u"",                                0,      false, nullptr},
    {u"Install Service",                    ExecuteInstallService,       u"",                                0,      false, nullptr},
    {u"Create Service",                     nullptr,                     u"Delete Service",                  5120,   false, UndoCreateService},
    {u"Install Assembly",                   ExecuteInstallAssembly,      u"Remove Assembly",                 102400, false, UndoInstallAssembly},
    // Previous content, put back by a rollback only.
    {u"Keep File",                          nullptr,                     u"Restore File",                    1024,   false, RestoreFile},
    {u"Keep Registry Value",                nullptr,                     u"Restore Registry Value",          512,    false, RestoreRegistryValue},
    {u"Keep INI Value",                     nullptr,                     u"Restore INI Value",               10240,  false, RestoreIniValue},
    {u"Keep Security",                      nullptr,                     u"Restore Security",                512,    false, RestoreSecurity},
};

struct KindIndex {
    std::unordered_map<Text, const EntryKind*> by_name;
    std::unordered_map<Text, const EntryKind*> by_inverse;
};

const KindIndex& Index() {
    static const KindIndex index = [] {
        KindIndex built;
        for (const EntryKind& kind : kEntryKinds) {
            if (!built.by_name.emplace(Text(kind.name), &kind).second)
                throw std::logic_error("entry kinds: \"" + ToUtf8(kind.name) + "\" is listed twice");
            if (!kind.inverse.empty() && !built.by_inverse.emplace(Text(kind.inverse), &kind).second)
                throw std::logic_error("entry kinds: inverse \"" + ToUtf8(kind.inverse) + "\" is listed twice");
        }
        return built;
    }();
    return index;
}

}  // namespace

std::span<const EntryKind> EntryKinds() {
    return kEntryKinds;
}

const EntryKind* FindEntryKind(TextView name) {
    const auto& index = Index().by_name;
    auto it = index.find(Text(name));
    return it == index.end() ? nullptr : it->second;
}

const EntryKind* FindInverseKind(TextView inverse) {
    const auto& index = Index().by_inverse;
    auto it = index.find(Text(inverse));
    return it == index.end() ? nullptr : it->second;
}

}  // namespace zev
