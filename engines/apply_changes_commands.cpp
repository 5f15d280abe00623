#include <array>

#include "engines/engine_commands.h"
#include "engines/native_engine.h"
#include "engines/registration.h"
#include "interpreter/cache_location.h"
#include "interpreter/installer_worker.h"
#include "interpreter/interpreter.h"
#include "interpreter/parameter_forms.h"
#include "media/setup_source.h"

namespace zev {

namespace {

constexpr char16_t kForeignLogLabel[] = u"Native Foreign Log Processor";
constexpr char16_t kCancelledText[] = u"Setup cancelled";

// The settings a foreign-log uninstall may change and gives back.
constexpr std::array<const char16_t*, 5> kForeignLogSettings = {
    u"NATIVE_ERROR", u"NATIVE_OVERWRITE", u"NATIVE_OVERWRITE_OLDER", u"NATIVE_OVERRIDE_PERMISSIONS",
    u"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS"};

constexpr const char16_t* kResultTexts[] = {u"ERROR", u"CANCEL", u"COMPLETE", u"REBOOT"};

// Stores the outcome: LASTERROR when there is an error text, REBOOTCOMPUTER for a
// restart, and the result text in the result variable.
void StoreOutcome(Interpreter& in, TextView result_name, int result, TextView error_text) {
    TVariableManager& variables = in.variables();
    const Text label = ActionLabel(in.CurrentCommand());
    if (result == 2) variables.Assign(u"REBOOTCOMPUTER", u"TRUE", label);
    if (!error_text.empty()) variables.Assign(u"LASTERROR", error_text, label);
    if (!result_name.empty()) StoreResult(in, result_name, kResultTexts[result + 1]);
}

// The folder of the installed product's cached engine, from its UninstallString, with a
// trailing backslash; the "/p=" folder replaces it. Empty when neither is known.
Text PreviousUninstallerFolder(RunContext& context) {
    if (!context.command_line.cache_override.empty()) return WithTrailingBackslash(context.command_line.cache_override);
    const Text title = context.variables.ValueOf(u"TITLE");
    if (title.empty()) return {};
    const Text folder =
        FolderOfPath(UninstallProgram(ReadUninstallString(context.platform, RegistrationRoot(context), title)));
    return folder.empty() ? Text() : WithTrailingBackslash(folder);
}

// Whether the replay will copy files from the setup sources.
bool ReplayCopiesFiles(const NativeEngine& engine) {
    for (size_t i = 0; i < engine.changes.EntryCount(); ++i)
        if (CopiesSetupFiles(engine.changes.Entry(i).command)) return true;
    return false;
}

// Makes the setup sources reachable for a maintenance run that will copy files: the run's
// media root, the previous uninstaller folder, or a folder the user points to (not in a
// silent run, which gives up at once). False when none was found.
bool ReachSetupSources(RunContext& context, bool copies_files) {
    TVariableManager& variables = context.variables;
    FileSystem& files = context.platform.files;
    if (!IsTrue(variables.ValueOf(u"MAINTENANCE")) || context.script.Product().media_mode == 2) return true;
    const Text product = variables.ValueOf(u"PRODUCTCODE");
    if (HoldsSetupSources(files, context.folders.media_root, product)) return true;
    const Text source = PreviousUninstallerFolder(context);
    if (!source.empty() && files.FileExists(source + product)) {
        context.folders.media_root = source;
        return true;
    }
    // A pure uninstall replays the logs and needs no sources; nor does a registration.
    if (!copies_files) return true;
    return BrowseForSetupSources(context, product);
}

bool PerMachine(RunContext& context) {
    return IsTrue(context.variables.ValueOf(u"ALLUSERS")) && context.platform.system.Version().nt_family;
}

// True when the folder is ready.
bool PrepareCacheFolderFor(RunContext& context) {
    const Text folder = NativeEngineOf(context).CacheFolder();
    const Status prepared = PrepareCacheFolder(context, folder, PerMachine(context));
    if (!prepared)
        context.log.Write(u"      < The cache folder " + folder + u" could not be made: " + prepared.error().message +
                          u" >");
    return prepared.ok();
}

// Cache, registration and unregistration after a successful run of the engine.
// cache_prepared: this Apply Changes made the cache folder ready before its changes ran;
// only the local system and the Administrators could change its owner or list since.
void RegisterOrRemove(Interpreter& in, bool install, bool uninstall, bool cache_prepared) {
    RunContext& context = in.context();
    TVariableManager& variables = in.variables();
    FileSystem& files = context.platform.files;
    NativeEngine& engine = NativeEngineOf(context);
    const Text folder = engine.CacheFolder();
    const bool registering = install || !uninstall;
    if (registering) {
        if (!cache_prepared) PrepareCacheFolderFor(context);
        if (IsTrue(variables.ValueOf(u"QUIB_COMPRESS_INSTALLER_CACHE")))
            IgnoreResult(files.SetCompressed(folder), "a cache folder that stays uncompressed still serves");
        else
            IgnoreResult(files.SetUncompressed(folder), "a cache folder that stays compressed still serves");
        MaintenanceRecords& records = context.Subsystem<MaintenanceRecords>();
        CacheFiles cache;
        for (const Text& item : records.parameters) cache.parameters += ToUtf8(item) + "\r\n";
        for (const Text& record : engine.pins.records) cache.pins += ToUtf8(record) + "\r\n";
        cache.language = variables.ValueOf(u"LANGUAGE");
        FillCacheFolder(context, folder, cache);
        PinCurrent(context, engine.pins.records);
        if (Status flushed = engine.FlushForRegistration(); !flushed)
            context.log.Write(u"      < The native logs could not be written: " + flushed.error().message + u" >");
        records.registered_this_run = true;
        ++records.generation;
    } else if (!IsTrue(variables.ValueOf(u"SAVEDATA")) && !IsTrue(variables.ValueOf(u"MODIFY"))) {
        const Text base = engine.LogBase();
        const bool loaded = NativeLogsExist(files, base);
        const std::vector<NativeLogRecord> logs = loaded ? ReadNativeLogs(files, base) : std::vector<NativeLogRecord>{};
        RemoveCacheFolder(context, folder);
        context.Subsystem<MaintenanceRecords>().cache_removed = true;
        // Logs kept elsewhere survive for a later run; logs that lay in the cache folder
        // stay gone, or the folder would come back and the product look installed.
        const bool in_cache = EqualsNoCase(WithTrailingBackslash(FolderOfPath(base)), WithTrailingBackslash(folder));
        if (loaded && !in_cache && files.FolderExists(FolderOfPath(base)))
            IgnoreResult(WriteAllNativeLogs(files, base, logs), "the logs were read from there a moment ago");
    }
    if (registering) {
        RegisterProduct(context, folder);
    } else {
        UnregisterProduct(context);
        MaintenanceRecords& records = context.Subsystem<MaintenanceRecords>();
        records.unregistered_this_run = true;
        ++records.generation;
    }
}

void ApplyChanges(Interpreter& in) {
    RunContext& context = in.context();
    TVariableManager& variables = in.variables();
    const Text result_name = NameParameter(in, 2, NameForm::DollarAllowed);
    if (!result_name.empty()) CreateIfMissing(in, result_name);
    if (!EqualsNoCase(variables.ValueOf(u"NATIVE_ENGINE"), u"TRUE")) {
        StoreOutcome(in, result_name, -1, kNoInstallerEngineMessage);
        return;
    }
    const bool install = FlagParameter(in, 3);
    const bool uninstall = FlagParameter(in, 4);
    std::array<Text, kForeignLogSettings.size()> settings;
    for (size_t i = 0; i < settings.size(); ++i) settings[i] = variables.ValueOf(kForeignLogSettings[i]);
    NativeEngine& engine = NativeEngineOf(context);
    engine.reboot_needed = false;
    engine.error_text.clear();

    const bool deferred = EqualsNoCase(variables.ValueOf(u"DELAYUNTIL_APPLYCHANGES"), u"TRUE");
    if (deferred && !ReachSetupSources(context, install && ReplayCopiesFiles(engine))) {
        StoreOutcome(in, result_name, 0, kSourcesRequiredMessage);
        return;
    }

    const Text logging = variables.ValueOf(u"NATIVE_LOGGING");
    const bool foreign_log = !logging.empty() && !EqualsNoCase(logging, u"FALSE");
    if (!uninstall || !foreign_log)
        UnpinPrevious(context, context.Subsystem<MaintenanceRecords>().pinned_shortcuts, engine.pins.records);
    int result = 1;
    if (uninstall) result = ReplayNativeLogs(context, NativeMode::Uninstall);
    bool cache_prepared = false;
    if (install && deferred && result == 1) {
        // The replay's logs and journal go into the cache folder: it gets its access list
        // before anything is written there.
        cache_prepared = PrepareCacheFolderFor(context);
        result = RunNativeWorker(context, u"DELAYEDINSTALL").result;
        if (result != 1) RollbackIfEnabled(context);
    }
    Text error_text = engine.error_text;
    if (error_text.empty() && result == 0) error_text = kCancelledText;
    if (result == 1 && engine.reboot_needed) result = 2;
    StoreOutcome(in, result_name, result, error_text);

    if (uninstall && foreign_log) {
        if (result == 1 || result == 2)
            DeleteForeignLogs(context.platform.files, logging, variables.ValueOf(u"NATIVE_OLDLOG"));
        for (size_t i = 0; i < settings.size(); ++i)
            variables.AssignOrCreate(kForeignLogSettings[i], settings[i], kForeignLogLabel);
        return;
    }
    if (result != 1 && result != 2) return;
    RegisterOrRemove(in, install, uninstall, cache_prepared);
}

// A patch needs the Windows Installer engine.
void ApplyPatch(Interpreter& in) {
    const Text result_name = NameParameter(in, 1, NameForm::DollarAllowed);
    if (!result_name.empty()) CreateIfMissing(in, result_name);
    const bool native = EqualsNoCase(in.variables().ValueOf(u"NATIVE_ENGINE"), u"TRUE");
    StoreOutcome(in, result_name, -1, native ? Text() : Text(kNoInstallerEngineMessage));
}

constexpr CommandRow kApplyChangesCommands[] = {
    {u"Apply Changes", ApplyChanges, 4, {CreatesWhenGiven(2)}},
    // Parameter 2 is not read.
    {u"Apply Patch", ApplyPatch, 3, {CreatesWhenGiven(1)}},
};

}  // namespace

CommandFamily ApplyChangesCommands() {
    return kApplyChangesCommands;
}

}  // namespace zev
