/*
 * Prepares and finishes the maintenance side of a run. MaintenanceBootstrap settles the product
 * identity and works out whether the product is installed, needs an upgrade or has an older build
 * registered. It publishes those answers as store variables and loads the matching component
 * records. MaintenanceAndPatchPreparation then adds the records of an installed revision when a
 * patch file sits beside the package. ConnectMaintenanceRecords hands both to MaintenanceRecords
 * as callbacks, and AfterRun may drop downloaded media before EndOfRunSave hides the state folder,
 * sets its compression and writes the persistent variables.
 */
#include "startup/maintenance.h"

#include <optional>

#include "engines/native_log.h"
#include "interpreter/cache_location.h"
#include "interpreter/path_functions.h"
#include "interpreter/predefined_variables.h"
#include "interpreter/program_support.h"
#include "media/component_model.h"

namespace zev {

namespace {

// Origin labels for AssignOrCreate; neither is kInjectOverrideLabel, so in a silent run a variable
// preset on the command line keeps its preset value.
constexpr char16_t kBootstrapLabel[] = u"Bootstrap";
constexpr char16_t kInitializationLabel[] = u"Initialization";
// The product state that counts as installed, both from the cache logs and from the machine's own
// query.
constexpr int32_t kInstalled = 5;

// The lines of a UTF-8 text file, a leading byte-order mark skipped; none when the file
// cannot be read.
std::vector<Text> ReadTextLines(FileSystem& files, TextView path) {
    Result<std::string> bytes = files.ReadWholeFile(path);
    // An unreadable file gives the same empty list as an empty file.
    if (!bytes) return {};
    std::string_view text = bytes.value();
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<Text> lines;
    size_t start = 0;
    // Splits on LF and drops one CR before it; a final LF adds no empty line, but inner blank
    // lines stay: "a\r\n\r\nb\n" gives "a", "", "b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(FromUtf8(line));
        start = end + 1;
    }
    return lines;
}

bool CompileTimeIsTrue(RunContext& context, TextView name) {
    return EqualsNoCase(CompileTimeValue(context.script, name), u"TRUE");
}

// Direct loading of a state file: a missing file is looked for as a complete maintenance
// set in its folder. Returns the installed size the record states; 0 when nothing loaded.
int64_t LoadRecordDirectly(RunContext& context, TextView path, bool ignore_sizes) {
    FileSystem& files = context.platform.files;
    Text file(path);
    // For a missing file, HasCompleteMaintenanceSet on its folder names the file to use; when it
    // gives empty, nothing loads and 0 is returned.
    if (!files.FileExists(file)) {
        file = HasCompleteMaintenanceSet(files, FolderPart(path));
        if (file.empty()) return 0;
    }
    Result<std::string> bytes = files.ReadWholeFile(file);
    if (!bytes) return 0;
    const ComponentStateFile record = ComponentStateFile::Read(bytes.value());
    ComponentModel::Of(context).LoadRecord(record, ignore_sizes);
    // Callers loading this revision's state add this size to the installed baseline; the others
    // discard it.
    return RecordedInstalledSize(record);
}

// The ".lnk" and ".par" files of the setup in a state folder, when they exist.
void LoadListsBeside(RunContext& context, TextView folder) {
    FileSystem& files = context.platform.files;
    MaintenanceRecords& records = context.Subsystem<MaintenanceRecords>();
    const Text stem = WithTrailingBackslash(folder) + context.folders.setup_name;
    // Each list is replaced only when its file exists; a missing file leaves the list held before.
    if (files.FileExists(stem + u".lnk")) records.pinned_shortcuts = ReadTextLines(files, stem + u".lnk");
    if (files.FileExists(stem + u".par")) records.parameters = ReadTextLines(files, stem + u".par");
}

// An older build's state file in its cache folder: the only ".dat" there besides
// "instance.dat", else the first that belongs to a setup's executable, resources and
// parameters (whose ".lnk" then gives the previous pinned-shortcut records).
Text OlderStateFile(RunContext& context, TextView location) {
    FileSystem& files = context.platform.files;
    const Text folder = WithTrailingBackslash(location);
    auto found = files.FindEntries(folder + u"*.dat");
    if (!found) return {};
    std::vector<Text> names;
    for (const auto& entry : found.value())
        if (!entry.is_folder && !EqualsNoCase(entry.name, u"instance.dat")) names.push_back(entry.name);
    // A single candidate is taken without checking for its companion files.
    if (names.size() == 1) return folder + names.front();
    for (const Text& name : names) {
        // Checked again so that cutting four characters always removes ".dat"; for "setup.dat" the
        // stem is the folder plus "setup".
        if (!EndsWithNoCase(name, u".dat")) continue;
        const Text stem = folder + name.substr(0, name.size() - 4);
        if (!files.FileExists(stem + u".exe") || !files.FileExists(stem + u".res") || !files.FileExists(stem + u".par"))
            continue;
        // The pinned-shortcut records are replaced as soon as a match is found, before the caller
        // decides whether the state file is loaded.
        if (files.FileExists(stem + u".lnk"))
            context.Subsystem<MaintenanceRecords>().pinned_shortcuts = ReadTextLines(files, stem + u".lnk");
        return folder + name;
    }
    return {};
}

void SetCompression(FileSystem& files, TextView folder, bool compressed) {
    // Both directions are applied, so the folder follows the setting on every save; a failure
    // leaves the folder as it was.
    IgnoreResult(compressed ? files.SetCompressed(folder) : files.SetUncompressed(folder),
                 "a volume without compression keeps the records as they are");
}

void SetHidden(FileSystem& files, TextView folder) {
    // Existing attribute bits are kept and only the hidden bit is added; a folder whose attributes
    // cannot be read is left untouched.
    Result<uint32_t> attributes = files.GetAttributes(folder);
    if (!attributes) return;
    IgnoreResult(files.SetAttributes(folder, attributes.value() | file_attribute::kHidden),
                 "a visible cache folder works the same");
}

}  // namespace

int32_t ProductState(RunContext& context, TextView engine_cache_folder) {
    const ProductIdentity& identity = context.Subsystem<MaintenanceRecords>().Identity();
    // Product logs in the engine cache count as installed without asking the machine.
    if (ProductLogsExist(context.platform, engine_cache_folder, identity.product_code, identity.revision_code))
        return kInstalled;
    return context.platform.machine.InstalledProductState(identity.product_code);
}

void MaintenanceBootstrap(RunContext& context) {
    Platform& platform = context.platform;
    FileSystem& files = platform.files;
    TVariableManager& variables = context.variables;
    MaintenanceRecords& records = context.Subsystem<MaintenanceRecords>();
    ComponentModel& model = ComponentModel::Of(context);

    // The engine runs from an engine cache folder: the identity is the installed one's.
    const Text instance = context.folders.executable_folder + u"instance.dat";
    // from_cache also decides NEWINSTANCE at the end: a run from the cache is never a new
    // instance.
    const bool from_cache = files.FileExists(instance);
    if (from_cache) {
        const std::vector<Text> lines = ReadTextLines(files, instance);
        // Fewer than three lines, or an empty first or second line, keep the identity the records
        // already held.
        if (lines.size() >= 3 && !lines[0].empty() && !lines[1].empty())
            records.SetIdentity({lines[0], lines[1], lines[2]});
    }
    const ProductIdentity identity = records.Identity();
    variables.AssignOrCreate(u"PRODUCTCODE", identity.product_code, kBootstrapLabel);
    variables.AssignOrCreate(u"REVISIONCODE", identity.revision_code, kBootstrapLabel);

    const Text default_target = DefaultTargetFolder(context);
    const bool administrator = AdministratorTest(platform);
    const Text cache = EngineCacheFolder(context, administrator);
    variables.AssignOrCreate(u"UNINSTALLLINK", cache + FileNamePart(context.folders.executable_path), kBootstrapLabel);
    variables.AssignOrCreate(u"ENGINECACHE", cache, kBootstrapLabel);
    // Media mode 2 moves the data folder into the engine cache before DATADIR is published.
    if (context.script.Product().media_mode == 2) context.folders.data_folder = cache;
    variables.AssignOrCreate(u"DATADIR", context.folders.data_folder, kBootstrapLabel);

    const int32_t state = ProductState(context, cache);
    bool needs_upgrade = false;
    if (state == kInstalled) {
        Result<Text> package = platform.machine.InstalledPackageCode(identity.product_code);
        // An upgrade needs a registered package code that differs from this revision, and the
        // machine itself, not only the cache logs, reporting the product installed.
        needs_upgrade = package && !EqualsNoCase(package.value(), identity.revision_code) &&
                        platform.machine.InstalledProductState(identity.product_code) == kInstalled;
    }
    variables.AssignOrCreate(u"NEEDSUPGRADE", FromBool(needs_upgrade), kBootstrapLabel);
    // Read back rather than using needs_upgrade: in a silent run a NEEDSUPGRADE preset from the
    // command line refuses the Bootstrap write, so the preset wins. Only the exact text FALSE, or
    // a missing variable, means no upgrade.
    const std::optional<Text> upgrade_held = variables.Lookup(u"NEEDSUPGRADE");
    records.load_old_data = false;
    if (!upgrade_held || *upgrade_held == u"FALSE") {
        variables.AssignOrCreate(u"MAINTENANCE", FromBool(state == kInstalled), kBootstrapLabel);
    } else {
        // A needed upgrade is never maintenance; old records are loaded later only when
        // LOADOLDDATA is TRUE at compile time.
        variables.AssignOrCreate(u"MAINTENANCE", u"FALSE", kBootstrapLabel);
        records.load_old_data = CompileTimeIsTrue(context, u"LOADOLDDATA");
    }

    // The baseline restarts at 0 so that only sizes loaded in this run add up.
    model.SetInstalledBaseline(0);
    const Text state_folder =
        CacheRoot(context, StateAllUsersFlag(context, context.folders.resource_package)) + identity.revision_code + u"\\";
    const Text state_file = state_folder + context.folders.setup_name + u".dat";
    // MAINTENANCE is read from the store for the same reason as NEEDSUPGRADE, so a command-line
    // preset decides which branch runs.
    if (IsTrue(variables.ValueOf(u"MAINTENANCE"))) {
        model.SetInstalledBaseline(model.InstalledBaseline() + LoadRecordDirectly(context, state_file, false));
        LoadListsBeside(context, state_folder);
    } else {
        // A fresh install resets the model and parameters and publishes defaults; the state file
        // is still loaded, but its installed size is not added to the baseline.
        model.Reset();
        records.parameters.clear();
        variables.AssignOrCreate(u"TARGETDIR", default_target, kBootstrapLabel);
        variables.AssignOrCreate(u"STARTMENU", identity.title, kBootstrapLabel);
        variables.AssignOrCreate(u"ALLUSERS", FromBool(administrator), kBootstrapLabel);
        LoadRecordDirectly(context, state_file, false);
    }

    // An older build: where the product is registered, when that is not this revision.
    const RegisteredLocation machine =
        ReadRegisteredLocation(platform, RegistryRoot::LocalMachine, identity.product_code);
    const RegisteredLocation user = ReadRegisteredLocation(platform, RegistryRoot::CurrentUser, identity.product_code);
    auto logs_at = [&](TextView location) {
        return !location.empty() && NativeLogsExist(files, WithTrailingBackslash(location) + identity.product_code);
    };
    const bool machine_usable = machine.opened && !machine.folder.empty() && files.FolderExists(machine.folder);
    // The machine location wins when it is usable and has logs, or when the user location has
    // none; otherwise the user location is taken, even when empty.
    const Text location = machine_usable && (logs_at(machine.folder) || !logs_at(user.folder)) ? machine.folder
                                                                                                : user.folder;
    Text old_log;
    // An old log is recorded only when the chosen location is not this revision's own folder,
    // judged by its last folder name.
    if (logs_at(location) && !EqualsNoCase(LastFolderName(location), identity.revision_code))
        old_log = WithTrailingBackslash(location) + identity.product_code;
    variables.AssignOrCreate(u"NATIVE_OLDLOG", old_log, kBootstrapLabel);

    Text older_state;
    if (!location.empty() && files.FolderExists(location)) {
        older_state = OlderStateFile(context, location);
        // With load_old_data the older state loads once here and is cleared, so it is neither kept
        // in older_state_file nor loaded again below.
        if (!older_state.empty() && records.load_old_data) {
            LoadRecordDirectly(context, older_state, true);
            older_state.clear();
        }
    }
    records.older_state_file = older_state;
    if (!old_log.empty()) {
        variables.AssignOrCreate(u"RECOMMENDEDUPGRADE", u"TRUE", kBootstrapLabel);
        // This load covers LOADOLDDATA without a needed upgrade, where load_old_data stayed false;
        // in the upgrade case older_state was already cleared above.
        if (CompileTimeIsTrue(context, u"LOADOLDDATA") && !older_state.empty())
            LoadRecordDirectly(context, older_state, true);
    } else {
        variables.AssignOrCreate(u"RECOMMENDEDUPGRADE", u"FALSE", kBootstrapLabel);
    }

    // Example: a run without instance.dat beside it and with MAINTENANCE TRUE gives NEWINSTANCE
    // TRUE; the same run from the engine cache gives FALSE.
    const bool new_instance =
        !from_cache && (IsTrue(variables.ValueOf(u"MAINTENANCE")) || IsTrue(variables.ValueOf(u"NEEDSUPGRADE")));
    variables.AssignOrCreate(u"NEWINSTANCE", FromBool(new_instance), kInitializationLabel);
}

void MaintenanceAndPatchPreparation(RunContext& context) {
    Platform& platform = context.platform;
    FileSystem& files = platform.files;
    TVariableManager& variables = context.variables;
    MaintenanceRecords& records = context.Subsystem<MaintenanceRecords>();
    const Text& package = context.folders.resource_package;
    variables.AssignOrCreate(u"MSIFILE", package, kInitializationLabel);

    const Text name = FileNamePart(package);
    // The package's path with its extension part swapped for .msp; an empty package is ruled out
    // before the file is looked for.
    const Text patch = FolderPart(package) + name.substr(0, name.size() - FileExtensionPart(name).size()) + u".msp";
    if (!package.empty() && files.FileExists(patch)) {
        const Text title = variables.ValueOf(u"TITLE");
        // The current user's uninstall entry for TITLE is tried first, then the machine-wide one;
        // the installed revision is the last folder name of the uninstall program's folder.
        Text program = UninstallProgram(ReadUninstallString(platform, RegistryRoot::CurrentUser, title));
        if (program.empty()) program = UninstallProgram(ReadUninstallString(platform, RegistryRoot::LocalMachine, title));
        records.installed_revision = LastFolderName(FolderPart(program));
        if (!records.installed_revision.empty()) {
            // The identity's revision is switched to the installed one only while that revision's
            // records load, then put back, so the rest of the run keeps this build's revision.
            ProductIdentity& identity = records.Identity();
            const Text revision = identity.revision_code;
            identity.revision_code = records.installed_revision;
            const Text folder = CacheRoot(context, StateAllUsersFlag(context, package)) + records.installed_revision + u"\\";
            ComponentModel& model = ComponentModel::Of(context);
            model.SetInstalledBaseline(model.InstalledBaseline() +
                                       LoadRecordDirectly(context, folder + context.folders.setup_name + u".dat", false));
            LoadListsBeside(context, folder);
            identity.revision_code = revision;
        }
    }
    // A run that a restart resumed has done what its resume entries were for.
    RemoveResumeEntries(platform.registry, records.Identity().product_code);
}

void EndOfRunSave(RunContext& context) {
    MaintenanceRecords& records = context.Subsystem<MaintenanceRecords>();
    // A run that unregistered the product saves nothing and leaves the folder's attributes alone.
    if (records.unregistered_this_run) return;
    FileSystem& files = context.platform.files;
    const Text folder = StateFolder(context);
    const bool compressed = IsTrue(context.variables.ValueOf(u"QUIB_COMPRESS_INSTALLER_CACHE"));
    // Applied before the folder is known to exist, with failures ignored; compression is set again
    // once the folder tree is made.
    SetHidden(files, folder);
    SetCompression(files, folder, compressed);
    // Nothing is written when no variable is persistent.
    if (context.persistent_variables.empty()) return;
    const Text state_file = folder + context.folders.setup_name + u".dat";
    // An update in place needs the file; a folder made for nothing would stay behind on
    // a machine where the product was never registered.
    if (!records.registered_this_run && !files.FileExists(state_file)) return;
    if (!files.CreateFolderTree(folder)) return;
    SetCompression(files, folder, compressed);
    // A run that registered the product writes the whole file; any other run updates the existing
    // file.
    const Status saved = records.registered_this_run ? SaveStateFull(context, state_file, false)
                                                     : UpdateStateInPlace(context, state_file);
    if (!saved) context.log.Write(u"      < The maintenance state could not be saved: " + saved.error().message + u" >");
}

void AfterRun(RunContext& context) {
    MaintenanceRecords& records = context.Subsystem<MaintenanceRecords>();
    // Another instance owns the cache: no media cleanup, no save and no hiding.
    if (records.another_instance) return;
    FileSystem& files = context.platform.files;
    const Text cache_sources = CompileTimeValue(context.script, u"CACHESOURCES");
    // Only CACHESOURCES set to FALSE, in any letter case, together with media mode 2 drops the
    // downloaded media; an empty value keeps them.
    if (!cache_sources.empty() && ToUpper(cache_sources) == u"FALSE" && context.script.Product().media_mode == 2) {
        const Text folder = CacheRoot(context, StateAllUsersFlag(context, context.folders.resource_package)) +
                            records.Identity().revision_code + u"\\";
        if (auto entries = files.ListFolder(folder)) {
            for (const auto& entry : entries.value()) {
                // Files and the OFFLINE folder are kept; every other subfolder is emptied and
                // removed.
                if (!entry.is_folder || EqualsNoCase(entry.name, u"OFFLINE")) continue;
                const Text media = folder + entry.name;
                // Three passes at the contents, each failure ignored, then the folder is removed
                // only if it ended up empty.
                for (int pass = 0; pass < 3; ++pass)
                    IgnoreResult(files.DeleteFolderContents(media), "downloaded media left behind only take space");
                IgnoreResult(files.RemoveEmptyFolder(media), "downloaded media left behind only take space");
            }
        }
    }
    EndOfRunSave(context);
    // The engine cache is hidden unless it was removed during the run or no longer exists.
    if (!records.cache_removed) {
        const Text cache = context.variables.ValueOf(u"ENGINECACHE");
        if (!cache.empty() && files.FolderExists(cache)) SetHidden(files, cache);
    }
}

void ConnectMaintenanceRecords(RunContext& context) {
    MaintenanceRecords& records = context.Subsystem<MaintenanceRecords>();
    // The callbacks hold context by reference, so it must outlive any call made through records.
    records.bootstrap = [&context] { MaintenanceBootstrap(context); };
    records.prepare_maintenance = [&context] { MaintenanceAndPatchPreparation(context); };
}

}  // namespace zev
