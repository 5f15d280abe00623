#include "interpreter/predefined_variables.h"

#include "interpreter/path_functions.h"

namespace zev {

namespace {

using Group = PredefinedGroup;

Text Tick(RunContext& context) {
    return FromInt(static_cast<int64_t>(context.platform.system.TickCount() & 0xFFFFFFFFu));
}
// The same tick as QUIB_LastDelegateTick, which is assigned just before.
Text SameTick(RunContext& context) {
    return context.variables.ValueOf(u"QUIB_LastDelegateTick");
}

Text ProductTitle(RunContext& context) {
    return context.script.Product().product_title;
}
Text AllUsers(RunContext& context) {
    SystemInfo& system = context.platform.system;
    return FromBool(system.Version().nt_family && system.IsAdministrator());
}
Text ProductCode(RunContext& context) {
    return context.script.Product().product_code;
}
Text RevisionCode(RunContext& context) {
    return context.script.Product().revision_code;
}

Text ExecutablePath(RunContext& context) {
    return context.folders.executable_path;
}
Text ExecutableFolder(RunContext& context) {
    return context.folders.executable_folder;
}
Text TemporaryFolder(RunContext& context) {
    return context.folders.temporary_folder;
}
Text SupportFolder(RunContext& context) {
    return context.folders.support_folder;
}
Text PackagePath(RunContext& context) {
    return context.package_path;
}
Text Publisher(RunContext& context) {
    return context.script.Product().publisher;
}
Text DisplayVersion(RunContext& context) {
    return context.script.Product().display_version;
}

// A value of the key where Windows keeps its registered owner and organization, in the
// 64-bit view of a 64-bit Windows; a missing or unreadable value gives the empty text.
Text RegisteredOwnerValue(RunContext& context, TextView value_name) {
    const char16_t* key = context.platform.system.Version().nt_family
                              ? u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"
                              : u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    return ReadRegistryText(context.platform.registry, RegistryView::Bits64, RegistryRoot::LocalMachine, key,
                            value_name)
        .value_or(u"");
}
Text RegisteredOwner(RunContext& context) {
    return RegisteredOwnerValue(context, u"RegisteredOwner");
}
Text RegisteredOrganization(RunContext& context) {
    return RegisteredOwnerValue(context, u"RegisteredOrganization");
}

Text Silent(RunContext& context) {
    return FromBool(context.silent);
}
Text LogPath(RunContext& context) {
    return context.command_line.log_path;
}
Text CommandLineTail(RunContext& context) {
    return context.command_line.tail;
}
// The folder of a "/m=" or "/g=" path with a trailing backslash; empty without one.
Text FolderOf(TextView path) {
    return path.empty() ? Text() : FolderPart(path);
}
Text SelfExtractorFolder(RunContext& context) {
    return FolderOf(context.command_line.self_extractor_path);
}
Text SelfExtractorFile(RunContext& context) {
    return FileNamePart(context.command_line.self_extractor_path);
}
Text GroupPolicyFolder(RunContext& context) {
    return FolderOf(context.command_line.group_policy_path);
}
// A reference, expanded where it is used.
Text SetupPath(RunContext& context) {
    if (!GroupPolicyFolder(context).empty()) return u"$GPOPATH$";
    if (!SelfExtractorFolder(context).empty()) return u"$SFXPATH$";
    return u"$EXEDIR$";
}
Text Glass(RunContext& context) {
    return FromBool(context.platform.system.GlassAvailable());
}
Text CurrentDate(RunContext& context) {
    return context.platform.system.CurrentDate();
}
Text CurrentTime(RunContext& context) {
    return context.platform.system.CurrentTime();
}

constexpr bool kOnlyWhenMissing = true;

constexpr PredefinedVariable kPredefinedVariables[] = {
    {u"QUIB_thProgress", Group::Worker, u"0"},
    {u"QUIB_thMax", Group::Worker, u"100"},
    {u"QUIB_thMin", Group::Worker, u"0"},
    {u"QUIB_thProgressText", Group::Worker},
    {u"QUIB_thFinished", Group::Worker, u"FALSE"},
    {u"QUIB_thCancelled", Group::Worker, u"FALSE"},
    {u"QUIB_IsCancelled", Group::Worker, u"FALSE"},
    {u"QUIB_LastDelegateTick", Group::Worker, {}, Tick},
    {u"QUIB_LastActiveTick", Group::Worker, {}, SameTick},

    {u"TARGETDIR", Group::PreInitialization},  // the maintenance bootstrap assigns the default
    {u"STARTMENU", Group::PreInitialization, {}, ProductTitle},
    {u"ALLUSERS", Group::PreInitialization, {}, AllUsers},
    {u"PRODUCTCODE", Group::ProductIdentity, {}, ProductCode},
    {u"REVISIONCODE", Group::ProductIdentity, {}, RevisionCode},

    {u"QUIB_TIMEOUT", Group::Initialization, u"10"},
    {u"QUIB_COMPRESS_INSTALLER_CACHE", Group::Initialization, u"FALSE"},
    {u"QUIB_DISABLE_ROLLBACK", Group::Initialization, u"FALSE"},
    {u"QUIB_DISABLE_VISTA_RESTART_MANAGER", Group::Initialization, u"FALSE"},
    {u"CHARSET_OVERRIDE", Group::Initialization},
    {u"NATIVE_ENGINE", Group::Initialization, u"FALSE", nullptr, kOnlyWhenMissing},
    {u"NATIVE_LOGGING", Group::Initialization},
    {u"NATIVE_ROLLBACK", Group::Initialization, u"TRUE"},
    {u"NATIVE_HARDLINK", Group::Initialization, u"TRUE"},
    {u"NATIVE_ERROR", Group::Initialization, u"PROMPT"},
    {u"NATIVE_OVERWRITE", Group::Initialization, u"PROMPT"},
    {u"NATIVE_OVERWRITE_OLDER", Group::Initialization, u"FALSE"},
    {u"NATIVE_PROGRESS", Group::Initialization, u"0"},
    {u"DELAYUNTIL_APPLYCHANGES", Group::Initialization, u"FALSE"},
    {u"NATIVE_OVERRIDE_PERMISSIONS", Group::Initialization, u"FALSE"},
    {u"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", Group::Initialization, u"FALSE"},
    {u"IISHOST", Group::Initialization, u"localhost"},
    {u"OVERRIDECACHE", Group::Initialization, {}, nullptr, kOnlyWhenMissing},
    {u"QUIBLOGO", Group::Initialization},
    {u"SELECTED", Group::Initialization, u"0"},
    {u"WINDOWHANDLE", Group::Initialization, u"0"},
    {u"EXEFILE", Group::Initialization, {}, ExecutablePath},
    {u"EXEDIR", Group::Initialization, {}, ExecutableFolder},
    {u"PROGRESSTEXT", Group::Initialization},
    {u"PROGRESSMODE", Group::Initialization},
    {u"CUSTOM_TASKBAR_PROGRESS_ENABLED", Group::Initialization, u"FALSE"},
    {u"CUSTOM_TASKBAR_PROGRESS_PERCENT", Group::Initialization, u"0"},
    {u"CUSTOM_TASKBAR_PROGRESS_MAX", Group::Initialization, u"100"},
    {u"ABORT", Group::Initialization, u"FALSE"},
    {u"PROGRESS", Group::Initialization, u"0"},
    {u"LASTERROR", Group::Initialization},
    {u"LICENSE", Group::Initialization, u"FALSE"},
    {u"USERNAME", Group::Initialization, {}, RegisteredOwner},
    {u"USERCOMPANY", Group::Initialization, {}, RegisteredOrganization},
    {u"COPYWEBLOCK", Group::Initialization},
    {u"REBOOTCOMPUTER", Group::Initialization, u"FALSE"},
    {u"RUNAPP", Group::Initialization, u"TRUE"},
    {u"WIZARD", Group::Initialization, u"NEXT"},
    {u"FX", Group::Initialization, u"SLIDE"},
    {u"FXGROUND", Group::Initialization, u"BACKGROUND"},
    {u"FXTIME", Group::Initialization, u"1000"},
    {u"VERSION", Group::Initialization, {}, DisplayVersion},
    {u"SILENT", Group::Initialization, {}, Silent},
    {u"LOGGED", Group::Initialization, {}, LogPath},
    {u"CMDLINE", Group::Initialization, {}, CommandLineTail},
    {u"REBOOTNOW", Group::Initialization, u"OK"},
    {u"SFXPATH", Group::Initialization, {}, SelfExtractorFolder},
    {u"SFXFILE", Group::Initialization, {}, SelfExtractorFile},
    {u"GPOPATH", Group::Initialization, {}, GroupPolicyFolder},
    {u"SETUPPATH", Group::Initialization, {}, SetupPath},
    {u"COMPLETE", Group::Initialization, u"TRUE"},
    {u"NEWLINE", Group::Initialization, u"\r\n"},
    {u"MINIMUM", Group::Initialization, u"FALSE"},
    {u"PERSONALIZED", Group::Initialization, u"FALSE"},
    {u"MODIFY", Group::Initialization, u"TRUE"},
    {u"GLASS", Group::Initialization, {}, Glass},
    {u"REPAIR", Group::Initialization, u"FALSE"},
    {u"REMOVE", Group::Initialization, u"FALSE"},
    {u"ROOTDIR", Group::Initialization, {}, ExecutableFolder},
    {u"TITLE", Group::Initialization, {}, ProductTitle},
    {u"COMPANY", Group::Initialization, {}, Publisher},
    {u"ADVERTISE", Group::Initialization, u"FALSE"},
    {u"DATE", Group::Initialization, {}, CurrentDate},
    {u"TIME", Group::Initialization, {}, CurrentTime},
    {u"TEMPDIR", Group::Initialization, {}, TemporaryFolder},
    {u"ABORTONERROR", Group::Initialization, u"TRUE"},
    {u"ABORTEDONERROR", Group::Initialization, u"FALSE"},
    {u"SAVEDATA", Group::Initialization, u"FALSE"},
    {u"SUPPORTDIR", Group::Initialization, {}, SupportFolder},
    {u"MSIFILE", Group::Initialization, {}, PackagePath},

    // Names a script may read without assigning them first: the maintenance facts, the
    // language, and older spellings of settings above.
    {u"NATIVE_OLDLOG", Group::CheckOnly},
    {u"QUIB_COMPRESSCACHE", Group::CheckOnly},
    {u"QUIB_DISABLEROLLBACK", Group::CheckOnly},
    {u"QUIB_DISABLEVISTARESTARTMANAGER", Group::CheckOnly},
    {u"NEWINSTANCE", Group::CheckOnly},
    {u"DATADIR", Group::CheckOnly},
    {u"MAINTENANCE", Group::CheckOnly},
    {u"NEEDSUPGRADE", Group::CheckOnly},
    {u"RECOMMENDEDUPGRADE", Group::CheckOnly},
    {u"LANGUAGE", Group::CheckOnly},
};

Text StartValue(const PredefinedVariable& variable, RunContext& context) {
    return variable.compute ? variable.compute(context) : Text(variable.value);
}

// Assigns every variable of a group in table order under the origin label.
void InitializeGroup(RunContext& context, PredefinedGroup group, TextView label) {
    TVariableManager& variables = context.variables;
    for (const PredefinedVariable& variable : kPredefinedVariables) {
        if (variable.group != group) continue;
        if (variable.only_when_missing && variables.Exists(variable.name)) continue;
        variables.AssignOrCreate(variable.name, StartValue(variable, context), label);
    }
}

}  // namespace

std::span<const PredefinedVariable> PredefinedVariables() {
    return kPredefinedVariables;
}

void InitializeWorkerVariables(RunContext& context) {
    for (const PredefinedVariable& variable : kPredefinedVariables)
        if (variable.group == Group::Worker) context.variables.SetItem(variable.name, StartValue(variable, context));
}

void InitializePreVariables(RunContext& context) {
    InitializeGroup(context, Group::PreInitialization, u"Pre-Initialization");
    InitializeGroup(context, Group::ProductIdentity, u"Bootstrap");
}

void InitializeVariables(RunContext& context) {
    InitializeGroup(context, Group::Initialization, u"Initialization");
}

Text CompileTimeValue(const StatementTable& script, TextView name) {
    Text value;
    script.FindCompileTimeVariable(name, value);
    return value;
}

bool CompileTimeFlag(const StatementTable& script, TextView name) {
    return IsTrue(CompileTimeValue(script, name));
}

}  // namespace zev
