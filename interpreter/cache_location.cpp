/*
 * Works out where a product's maintenance records live and fills the variables that point at them.
 * CacheRoot is the hub: an OVERRIDECACHE variable wins, then the product's registered Ident.Cache
 * folder, then a shell or registry folder chosen by Windows family and the all-users flag.
 * EngineCacheFolder, StateFolder and RefreshCacheVariables build on CacheRoot. MaintenanceRecords
 * supplies the product identity, loaded from the script on first use. ClaimSingleInstance and
 * ReleaseSingleInstance pair up around a run and share the marker path and open handle kept in
 * MaintenanceRecords.
 */
#include "interpreter/cache_location.h"

#include "interpreter/path_functions.h"
#include "interpreter/predefined_variables.h"

namespace zev {

namespace {

// Folder identifiers as the shell numbers them.
constexpr int32_t kPersonalFolder = 0x0005;
constexpr int32_t kDesktopDirectory = 0x0010;
constexpr int32_t kRoamingAppData = 0x001a;
constexpr int32_t kLocalAppData = 0x001c;
constexpr int32_t kCommonAppData = 0x0023;
constexpr int32_t kProgramFiles = 0x0026;

constexpr char16_t kCurrentVersionKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr char16_t kUninstallKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char16_t kInitializationLabel[] = u"Initialization";

// Registry reads go through the Ident.Cache view. A failed read and a value that is not text both
// give empty text, so callers cannot tell the two apart.
Text ReadText(Platform& platform, RegistryRoot root, TextView key, TextView name) {
    Result<RegistryValue> value = platform.registry.ReadValue(kIdentCacheView, root, key, name);
    if (!value || !value.value().IsText()) return {};
    return value.value().AsText();
}

// Strips every trailing backslash: "C:\A\\" becomes "C:\A".
Text WithoutTrailingBackslashes(TextView path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == u'\\') --end;
    return Text(path.substr(0, end));
}

// The parent folder of a path with a trailing backslash; empty when it has none.
Text ParentFolder(TextView path) {
    // For "C:\A\B\" the inner path is "C:\A\B", the last backslash sits at index 4, and the result
    // is "C:\A\".
    const Text inner = WithoutTrailingBackslashes(path);
    const size_t cut = inner.rfind(u'\\');
    return cut == Text::npos ? Text() : inner.substr(0, cut + 1);
}

Text SystemCacheRoot(RunContext& context, bool all_users) {
    Platform& platform = context.platform;
    // On Windows 9x the common files folder comes from the registry, else the temporary folder;
    // the all-users flag plays no part here.
    if (!platform.system.Version().nt_family) {
        const Text common = ReadText(platform, RegistryRoot::LocalMachine, kCurrentVersionKey, u"CommonFilesDir");
        return common.empty() ? context.folders.temporary_folder : WithTrailingBackslash(common);
    }
    MachineQueries& machine = platform.machine;
    Text folder;
    if (all_users) {
        folder = machine.SpecialFolder(kCommonAppData);
    } else {
        // Per user, local application data comes first, and roaming application data is used when
        // the shell returns no local folder.
        folder = machine.SpecialFolder(kLocalAppData);
        if (folder.empty()) folder = machine.SpecialFolder(kRoamingAppData);
    }
    if (!folder.empty()) return WithTrailingBackslash(folder);
    const Text desktop = machine.SpecialFolder(kDesktopDirectory);
    // Without any of the shell's folders a relative "Application Data\" would land in
    // whatever the current folder is; the temporary folder is at least the user's own.
    if (desktop.empty()) return context.folders.temporary_folder;
    // With desktop "C:\Profile\Desktop", the parent is "C:\Profile\" and the root becomes
    // "C:\Profile\Application Data\".
    return ParentFolder(desktop) + u"Application Data\\";
}

}  // namespace

// Copied from the script's product values on first use and kept from then on, so whichever
// SetIdentity came last is what later calls see. The returned reference lets callers edit the
// identity in place.
ProductIdentity& MaintenanceRecords::Identity() {
    if (!identity_) {
        const ProductValues& product = context_.script.Product();
        identity_ = ProductIdentity{product.product_code, product.revision_code, product.product_title};
    }
    return *identity_;
}

void MaintenanceRecords::AppendParameter(TextView name, TextView value) {
    parameters.emplace_back(name);
    parameters.push_back(ReplaceAll(value, u"\r\n", u"$NEWLINE$"));
}

bool AdministratorTest(Platform& platform, bool program_files_choice) {
    const OsVersion version = platform.system.Version();
    if (!version.nt_family) return program_files_choice;
    MachineQueries& machine = platform.machine;
    if (!machine.TokenHolds(TokenGroup::Administrators)) return false;
    return version.major < 6 || machine.TokenElevated();
}

RegisteredLocation ReadRegisteredLocation(Platform& platform, RegistryRoot root, TextView product_code) {
    RegisteredLocation location;
    // The product code names a subkey directly below the Ident.Cache key. opened records that the
    // key exists, even when its default value is missing or not text.
    const Text key = Text(kIdentCacheKey) + Text(product_code);
    if (!platform.registry.ProbeKey(kIdentCacheView, root, key)) return location;
    location.opened = true;
    location.folder = ReadText(platform, root, key, u"");
    return location;
}

Text CacheRoot(RunContext& context, bool all_users) {
    const Text override_cache = context.variables.ValueOf(u"OVERRIDECACHE");
    if (!override_cache.empty()) return WithTrailingBackslash(override_cache);

    Platform& platform = context.platform;
    const ProductIdentity& identity = context.Subsystem<MaintenanceRecords>().Identity();
    RegisteredLocation registered = ReadRegisteredLocation(platform, RegistryRoot::LocalMachine, identity.product_code);
    // The current-user location replaces the machine one whenever the machine key is absent,
    // empty, or names a folder that does not exist. The current-user result is then used as read,
    // with no folder check.
    if (!registered.opened || registered.folder.empty() || !platform.files.FolderExists(registered.folder))
        registered = ReadRegisteredLocation(platform, RegistryRoot::CurrentUser, identity.product_code);
    // Example: registered "C:\Cache\R1\" with revision code "R1" gives the root "C:\Cache\". A
    // folder whose last name differs falls through to the system root.
    if (!registered.folder.empty() && EqualsNoCase(LastFolderName(registered.folder), identity.revision_code)) {
        const Text parent = ParentFolder(registered.folder);
        if (!parent.empty()) return parent;
    }
    return SystemCacheRoot(context, all_users);
}

Text EngineCacheFolder(RunContext& context, bool all_users) {
    return CacheRoot(context, all_users) + context.Subsystem<MaintenanceRecords>().Identity().revision_code + u"\\";
}

Text HasCompleteMaintenanceSet(FileSystem& files, TextView folder) {
    const Text base = WithTrailingBackslash(folder);
    if (!files.FolderExists(folder) || !files.FileExists(base + u"zev.lib")) return {};
    auto found = files.FindEntries(base + u"*.dat");
    if (!found) return {};
    for (const auto& entry : found.value()) {
        // Only names ending in ".dat" pass, which keeps the four-character cut correct:
        // "setup.dat" gives the stem "setup". The first entry in listing order that has all three
        // companions wins.
        if (entry.is_folder || !EndsWithNoCase(entry.name, u".dat")) continue;
        const Text stem = base + entry.name.substr(0, entry.name.size() - 4);
        if (files.FileExists(stem + u".exe") && files.FileExists(stem + u".res") && files.FileExists(stem + u".par"))
            return base + entry.name;
    }
    return {};
}

Text RevisionFolder(RunContext& context) {
    MaintenanceRecords& records = context.Subsystem<MaintenanceRecords>();
    if (context.script.Product().media_mode == 3) return records.installed_revision;
    return records.Identity().revision_code;
}

bool StateAllUsersFlag(RunContext& context, TextView resource_package) {
    FileSystem& files = context.platform.files;
    // Looks for this setup's state file in the per-user cache. When it is absent the all-users
    // cache is used; otherwise all-users applies only when the resource package's folder holds a
    // complete maintenance set.
    const Text per_user = CacheRoot(context, false) + RevisionFolder(context) + u"\\" + context.folders.setup_name + u".dat";
    if (!files.FileExists(per_user)) return true;
    return !HasCompleteMaintenanceSet(files, FolderPart(resource_package)).empty();
}

Text StateFolder(RunContext& context) {
    return CacheRoot(context, StateAllUsersFlag(context, context.folders.resource_package)) + RevisionFolder(context) +
           u"\\";
}

Text DefaultTargetFolder(RunContext& context) {
    Platform& platform = context.platform;
    Text folder;
    // Passing true means Windows 9x always takes the program files branch.
    if (AdministratorTest(platform, true)) {
        folder = ReadText(platform, RegistryRoot::LocalMachine, kCurrentVersionKey, u"ProgramFilesDir");
        if (folder.empty()) folder = platform.machine.SpecialFolder(kProgramFiles);
        if (folder.empty()) {
            folder = platform.system.ExpandEnvironmentText(u"%ProgramFiles%");
            // A percent sign left after expansion means %ProgramFiles% is not defined, so the text
            // is not a folder.
            if (folder.find(u'%') != Text::npos) folder.clear();
        }
    } else {
        // A non-administrator gets the parent of the documents folder, for example "C:\Profile\"
        // from "C:\Profile\Documents".
        folder = ParentFolder(platform.machine.SpecialFolder(kPersonalFolder));
    }
    // Without a folder to start from, "\" + TITLE would name a folder on whatever drive
    // is current: no default at all is the safer answer.
    if (folder.empty()) return {};
    return WithTrailingBackslash(folder) + context.Subsystem<MaintenanceRecords>().Identity().title + u"\\";
}

Text LastFolderName(TextView path) {
    const Text inner = WithoutTrailingBackslashes(path);
    // Splits at a backslash or a drive colon: "C:\X\R1\" gives "R1", "D:R1" gives "R1", and "C:\"
    // gives empty text.
    const size_t cut = inner.find_last_of(u"\\:");
    return cut == Text::npos ? inner : inner.substr(cut + 1);
}

Text UninstallProgram(TextView uninstall_string) {
    Text text(uninstall_string);
    const size_t first = text.find(u'"');
    if (first == Text::npos) return text;
    text.erase(first, 1);
    const size_t next = text.find(u'"', first);
    if (next != Text::npos) text.erase(next);
    return text;
}

Text ReadUninstallString(Platform& platform, RegistryRoot root, TextView title) {
    return ReadText(platform, root, Text(kUninstallKey) + Text(title), u"UninstallString");
}

void RefreshCacheVariables(RunContext& context) {
    TVariableManager& variables = context.variables;
    Text link;
    Text cache;
    if (context.script.Product().media_mode == 3) {
        // Reading is machine-wide when ALLUSERS is true or on Windows 9x. The cache is then the
        // folder that holds the uninstall program.
        const bool machine_wide =
            IsTrue(variables.ValueOf(u"ALLUSERS")) || !context.platform.system.Version().nt_family;
        link = UninstallProgram(ReadUninstallString(
            context.platform, machine_wide ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser,
            variables.ValueOf(u"TITLE")));
        cache = WithTrailingBackslash(FolderPart(link));
    } else {
        cache = EngineCacheFolder(context, IsTrue(variables.ValueOf(u"ALLUSERS")));
        link = cache + FileNamePart(context.folders.executable_path);
    }
    // The lock holds the variable store across each compare and assign. A variable is reassigned
    // only when it is missing or different, so an unchanged value keeps its existing origin.
    std::lock_guard hold(variables.Lock());
    if (variables.ValueOf(u"UNINSTALLLINK") != link || !variables.Exists(u"UNINSTALLLINK"))
        variables.AssignOrCreate(u"UNINSTALLLINK", link, kInitializationLabel);
    if (variables.ValueOf(u"ENGINECACHE") != cache || !variables.Exists(u"ENGINECACHE"))
        variables.AssignOrCreate(u"ENGINECACHE", cache, kInitializationLabel);
}

bool ClaimSingleInstance(RunContext& context) {
    if (!EqualsNoCase(CompileTimeValue(context.script, u"SINGLEINSTANCE"), u"TRUE")) return true;
    MaintenanceRecords& records = context.Subsystem<MaintenanceRecords>();
    FileSystem& files = context.platform.files;
    // TEMPDIR names the same folder; the check runs before the variable is assigned.
    const Text marker = context.folders.temporary_folder + records.Identity().revision_code + u".zev";
    // At most two rounds: a stale marker is deleted and creation is tried once more. If the retry
    // meets an existing file again and deletes it, the loop still ends with false.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto claimed = files.CreateNewFile(marker);
        if (claimed) {
            records.claimed_marker = marker;
            records.marker_hold = std::move(claimed.value());
            return true;
        }
        // A marker that cannot be made for another reason must not keep the product from
        // being installed.
        if (!claimed.error().Is(ErrorSource::System, system_error::kFileExists)) return true;
        // A running instance holds its marker open, so that it cannot be deleted; one
        // that can be deleted was left by a run that never reached its end.
        if (!files.DeleteFile(marker)) return false;
    }
    return false;
}

void ReleaseSingleInstance(RunContext& context) {
    MaintenanceRecords& records = context.Subsystem<MaintenanceRecords>();
    if (records.claimed_marker.empty()) return;
    // The handle is closed first, since a marker that is held open cannot be deleted.
    records.marker_hold.reset();
    IgnoreResult(context.platform.files.DeleteFile(records.claimed_marker),
                 "a marker left behind is taken over by the next run");
    records.claimed_marker.clear();
}

}  // namespace zev
