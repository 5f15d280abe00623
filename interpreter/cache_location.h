// Where an installed product keeps its maintenance records: the cache root and the
// engine cache folder below it, the test for a complete maintenance set, the folder
// that holds the maintenance state, and the records the run keeps in memory between
// the maintenance bootstrap and the end of the run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "interpreter/run_context.h"
#include "script/text.h"

namespace zev {

// The key, in the engine's own (32-bit) registry view under HKEY_LOCAL_MACHINE or
// HKEY_CURRENT_USER, whose subkey named by the product code holds the product's engine
// cache folder as its default value.
inline constexpr char16_t kIdentCacheKey[] = u"SOFTWARE\\Delvenor\\Quorvane\\Ident.Cache\\";
inline constexpr RegistryView kIdentCacheView = RegistryView::Bits32;

// The product the run works for: as the script states it, replaced when the engine runs
// from an engine cache folder ("instance.dat") or by a transformed instance.
struct ProductIdentity {
    Text product_code;
    Text revision_code;
    Text title;
};

// What the run keeps of the maintenance records from the maintenance bootstrap to the
// end of the run. RunContext::Subsystem<MaintenanceRecords>().
class MaintenanceRecords {
public:
    explicit MaintenanceRecords(RunContext& context) : context_(context) {}

    // The identity in force; the script's until something replaced it.
    ProductIdentity& Identity();
    void SetIdentity(ProductIdentity identity) { identity_ = std::move(identity); }

    // Appends a Windows Installer property assignment to the maintenance parameter list;
    // CR LF inside the value is kept as "$NEWLINE$".
    void AppendParameter(TextView name, TextView value);

    // The installed revision found by a patch run; empty otherwise.
    Text installed_revision;
    // The maintenance parameter list: property name and value, alternating.
    std::vector<Text> parameters;
    // The installed build's pinned-shortcut records, one per line of its ".lnk" file.
    std::vector<Text> pinned_shortcuts;
    // What Apply Changes did during this run.
    bool registered_this_run = false;
    bool unregistered_this_run = false;
    bool cache_removed = false;
    // "#LOADOLDDATA#" applies to an upgrade found by the bootstrap.
    bool load_old_data = false;
    // The older build's state file found by the bootstrap, when one was kept.
    Text older_state_file;
    // The OVERRIDECACHE value the cycle last applied; empty at the start of the run.
    Text applied_override;
    // The single-instance marker this run created, held open until the script ends and
    // then deleted.
    Text claimed_marker;
    std::unique_ptr<FileSystem::AppendingFile> marker_hold;
    // Another run of the same build held the marker: this run ended before its first
    // statement and the process ends with exit code 0.
    bool another_instance = false;
    // Grows whenever something that the cache folder depends on outside the variable
    // store changes (a bootstrap ran, the product was registered or unregistered), so
    // that the cache variables are worked out again before the next statement.
    uint64_t generation = 0;

    // Seams set by start-up, which sees the component model and the native logs: the
    // maintenance bootstrap, and the maintenance and patch preparation. Empty: absent.
    std::function<void()> bootstrap;
    std::function<void()> prepare_maintenance;
    // The end of a run whose engine folder went away with its removable medium: the
    // state is saved and the process ends here, as start-up would have ended it.
    std::function<void()> removable_media_end;

private:
    RunContext& context_;
    std::optional<ProductIdentity> identity_;
};

// Administrator test. On Windows NT family systems the process token lists the
// Administrators group and, on Windows Vista and later, is elevated. On Windows 9x the
// answer is program_files_choice: false where it decides ALLUSERS and the cache root,
// true where it chooses the program files folder.
bool AdministratorTest(Platform& platform, bool program_files_choice = false);

// The default value of the product's Ident.Cache key under one root; empty when the key
// does not open or holds no text.
struct RegisteredLocation {
    bool opened = false;
    Text folder;
};
RegisteredLocation ReadRegisteredLocation(Platform& platform, RegistryRoot root, TextView product_code);

// The cache root for an all-users flag, with a trailing backslash: OVERRIDECACHE as it
// is, else the registered location's parent when its last folder name is the revision
// code, else the system folder for the flag.
Text CacheRoot(RunContext& context, bool all_users);
// Cache root + revision code + "\".
Text EngineCacheFolder(RunContext& context, bool all_users);

// The state file of a complete maintenance set in the folder: the first X.dat of a
// listing of "*.dat" for which X.exe, X.res and X.par exist beside it, in a folder that
// holds "zev.lib". Empty when there is none.
Text HasCompleteMaintenanceSet(FileSystem& files, TextView folder);

// The installed revision with media mode 3, the revision code otherwise.
Text RevisionFolder(RunContext& context);
// The all-users flag of the cache root where the maintenance state is read and written.
bool StateAllUsersFlag(RunContext& context, TextView resource_package);
// Cache root for the state all-users flag + revision folder + "\".
Text StateFolder(RunContext& context);

// The program files folder (or, for a user who is not an administrator on an NT system,
// the parent of the documents folder) + TITLE + "\".
Text DefaultTargetFolder(RunContext& context);

// The last folder name of a path, a trailing backslash ignored.
Text LastFolderName(TextView path);
// An UninstallString value reduced to its program: the first double quote removed and
// everything from the next one on.
Text UninstallProgram(TextView uninstall_string);
// The UninstallString of the product's Uninstall key (named by TITLE) under a root;
// empty when it cannot be read.
Text ReadUninstallString(Platform& platform, RegistryRoot root, TextView title);

// UNINSTALLLINK and ENGINECACHE for the current ALLUSERS (media modes 1 and 2) or from
// the product's Uninstall key (media mode 3), origin label "Initialization".
void RefreshCacheVariables(RunContext& context);

// The single-instance rule, when "#SINGLEINSTANCE#" is TRUE: the marker TEMPDIR +
// REVISIONCODE + ".zev" is created new and held open for the run; false when another
// run holds it. A marker that no run holds any longer (its run was killed) is taken
// over. Without the setting it always succeeds.
bool ClaimSingleInstance(RunContext& context);
// Deletes the marker this run created, if any.
void ReleaseSingleInstance(RunContext& context);

}  // namespace zev
