/*
 * Tests that the predefined variables get their start-up values and that the table listing them
 * agrees with the initialisation groups and with the script check. PreparedEngine builds a
 * RunContext holding the facts start-up would have fixed (command line, folders, package path and
 * a statement table), so the worker, pre-initialisation and initialisation groups can be called
 * directly and alone. Other tests run whole scripts through CommandScript to see command-line
 * overrides and expansion. Compile-time settings are checked to be found in any case.
 */
#include <gtest/gtest.h>

#include "command_script.h"
#include "interpreter/predefined_variables.h"
#include "interpreter/script_check.h"
#include "startup/command_table.h"

namespace zev {
namespace {

using testing::CommandScript;

// A variable name and the value it should hold after initialisation.
struct Expected {
    const char16_t* name;
    const char16_t* value;
};

// An engine with start-up's facts in place, for calling the groups directly.
struct PreparedEngine {
    // The arguments follow the executable path and are joined and parsed again, so they go through
    // the same command-line parsing as at start-up; silent is taken from that parse.
    explicit PreparedEngine(const std::vector<Text>& arguments = {}) {
        std::vector<Text> all{u"C:\\Setup\\setup.exe"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        context.command_line = ParseCommandLine(JoinCommandLine(all));
        context.silent = context.command_line.silent;
        context.folders.executable_path = u"C:\\Setup\\setup.exe";
        context.folders.executable_folder = u"C:\\Setup\\";
        context.folders.temporary_folder = u"C:\\Temp\\";
        context.folders.support_folder = u"C:\\Temp\\zev3\\";
        context.package_path = u"C:\\Temp\\zev3\\setup.msi";
        StatementTableBuilder script;
        // The statement sections feed the identity variables. Section 5 gives PRODUCTCODE and
        // TITLE, which STARTMENU also takes. Section 6 gives COMPANY from its first item and
        // VERSION from its sixth. Section 9 gives REVISIONCODE. Section 11 holds the compile-time
        // name/value pairs read by CompileTimeValue.
        script.Sections().Section(5) = {u"{PRODUCT-CODE}", u"Vendor App"};
        script.Sections().Section(6) = {u"Vendor Inc.", u"", u"", u"", u"", u"2.5.1"};
        script.Sections().Section(9) = {u"{REVISION-CODE}"};
        script.Sections().Section(11) = {u"SingleInstance", u"true", u"LOCMODE", u"VARSONLY", u"SWID", u"-1"};
        context.script = script.Build();
    }
    // Runs all three groups in turn; the default tests expect the variables of all three.
    void InitializeAll() {
        InitializeWorkerVariables(context);
        InitializePreVariables(context);
        InitializeVariables(context);
    }
    Text Value(TextView name) const { return variables.ValueOf(name); }

    fake::FakePlatform fake;
    TVariableManager variables;
    // The context refers to fake.platform and variables, so it must be declared after them:
    // members are initialised in declaration order.
    RunContext context{fake.platform, variables, zev::EngineCommands()};
};

TEST(PredefinedVariables, WorkerGroupStartsIdle) {
    PreparedEngine prepared;
    // The fake tick is 5000, and both tick variables are expected to read 5016.
    prepared.fake.system.tick = 5000;
    InitializeWorkerVariables(prepared.context);
    const Expected expected[] = {
        {u"QUIB_thProgress", u"0"},        {u"QUIB_thMax", u"100"},           {u"QUIB_thMin", u"0"},
        {u"QUIB_thProgressText", u""},     {u"QUIB_thFinished", u"FALSE"},    {u"QUIB_thCancelled", u"FALSE"},
        {u"QUIB_IsCancelled", u"FALSE"},   {u"QUIB_LastDelegateTick", u"5016"}, {u"QUIB_LastActiveTick", u"5016"},
    };
    for (const auto& e : expected) EXPECT_EQ(prepared.Value(e.name), e.value) << ToUtf8(e.name);
    // Exists is checked as well, since Value alone cannot tell an empty variable from a missing
    // one.
    EXPECT_TRUE(prepared.variables.Exists(u"QUIB_thProgressText"));
}

TEST(PredefinedVariables, InitializationGroupHoldsTheDefaults) {
    // /s and /l give SILENT TRUE, LOGGED the log path in lower case, and CMDLINE the arguments
    // after the executable.
    PreparedEngine prepared({u"/s", u"/l=C:\\Logs\\Run.log"});
    prepared.InitializeAll();
    // Some values are stored unexpanded or normalised. SETUPPATH holds the text $EXEDIR$ rather
    // than its expansion, LOGGED is lower-cased and NEWLINE is the two characters CR LF.
    const Expected expected[] = {
        {u"QUIB_TIMEOUT", u"10"},
        {u"QUIB_COMPRESS_INSTALLER_CACHE", u"FALSE"},
        {u"QUIB_DISABLE_ROLLBACK", u"FALSE"},
        {u"QUIB_DISABLE_VISTA_RESTART_MANAGER", u"FALSE"},
        {u"CHARSET_OVERRIDE", u""},
        {u"NATIVE_ENGINE", u"FALSE"},
        {u"NATIVE_LOGGING", u""},
        {u"NATIVE_ROLLBACK", u"TRUE"},
        {u"NATIVE_HARDLINK", u"TRUE"},
        {u"NATIVE_ERROR", u"PROMPT"},
        {u"NATIVE_OVERWRITE", u"PROMPT"},
        {u"NATIVE_OVERWRITE_OLDER", u"FALSE"},
        {u"NATIVE_PROGRESS", u"0"},
        {u"DELAYUNTIL_APPLYCHANGES", u"FALSE"},
        {u"NATIVE_OVERRIDE_PERMISSIONS", u"FALSE"},
        {u"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", u"FALSE"},
        {u"IISHOST", u"localhost"},
        {u"OVERRIDECACHE", u""},
        {u"QUIBLOGO", u""},
        {u"SELECTED", u"0"},
        {u"WINDOWHANDLE", u"0"},
        {u"EXEFILE", u"C:\\Setup\\setup.exe"},
        {u"EXEDIR", u"C:\\Setup\\"},
        {u"PROGRESSTEXT", u""},
        {u"PROGRESSMODE", u""},
        {u"CUSTOM_TASKBAR_PROGRESS_ENABLED", u"FALSE"},
        {u"CUSTOM_TASKBAR_PROGRESS_PERCENT", u"0"},
        {u"CUSTOM_TASKBAR_PROGRESS_MAX", u"100"},
        {u"ABORT", u"FALSE"},
        {u"PROGRESS", u"0"},
        {u"LASTERROR", u""},
        {u"LICENSE", u"FALSE"},
        {u"COPYWEBLOCK", u""},
        {u"REBOOTCOMPUTER", u"FALSE"},
        {u"RUNAPP", u"TRUE"},
        {u"WIZARD", u"NEXT"},
        {u"FX", u"SLIDE"},
        {u"FXGROUND", u"BACKGROUND"},
        {u"FXTIME", u"1000"},
        {u"VERSION", u"2.5.1"},
        {u"SILENT", u"TRUE"},
        {u"LOGGED", u"c:\\logs\\run.log"},
        {u"CMDLINE", u"/s /l=C:\\Logs\\Run.log"},
        {u"REBOOTNOW", u"OK"},
        {u"SFXPATH", u""},
        {u"SFXFILE", u""},
        {u"GPOPATH", u""},
        {u"SETUPPATH", u"$EXEDIR$"},
        {u"COMPLETE", u"TRUE"},
        {u"NEWLINE", u"\r\n"},
        {u"MINIMUM", u"FALSE"},
        {u"PERSONALIZED", u"FALSE"},
        {u"MODIFY", u"TRUE"},
        {u"GLASS", u"FALSE"},
        {u"REPAIR", u"FALSE"},
        {u"REMOVE", u"FALSE"},
        {u"ROOTDIR", u"C:\\Setup\\"},
        {u"TITLE", u"Vendor App"},
        {u"COMPANY", u"Vendor Inc."},
        {u"ADVERTISE", u"FALSE"},
        {u"DATE", u"12/11/2026"},
        {u"TIME", u"14:22:39"},
        {u"TEMPDIR", u"C:\\Temp\\"},
        {u"ABORTONERROR", u"TRUE"},
        {u"ABORTEDONERROR", u"FALSE"},
        {u"SAVEDATA", u"FALSE"},
        {u"SUPPORTDIR", u"C:\\Temp\\zev3\\"},
        {u"MSIFILE", u"C:\\Temp\\zev3\\setup.msi"},
        // Before the bootstrap.
        {u"TARGETDIR", u""},
        {u"STARTMENU", u"Vendor App"},
        {u"ALLUSERS", u"TRUE"},
        {u"PRODUCTCODE", u"{PRODUCT-CODE}"},
        {u"REVISIONCODE", u"{REVISION-CODE}"},
    };
    // Every row checks existence too, because an empty expected value would also match a variable
    // that was never created.
    for (const auto& e : expected) {
        EXPECT_TRUE(prepared.variables.Exists(e.name)) << ToUtf8(e.name);
        EXPECT_EQ(prepared.Value(e.name), e.value) << ToUtf8(e.name);
    }
    // The size check confirms that NEWLINE is exactly two characters.
    EXPECT_EQ(prepared.Value(u"NEWLINE").size(), 2u);
}

TEST(PredefinedVariables, SettingsAlreadyDefinedAreKept) {
    PreparedEngine prepared;
    prepared.variables.SetItem(u"NATIVE_ENGINE", u"TRUE");
    prepared.variables.SetItem(u"OVERRIDECACHE", u"D:\\Cache\\");
    prepared.variables.SetItem(u"QUIB_TIMEOUT", u"60");
    // NATIVE_ENGINE and OVERRIDECACHE keep the values already defined, but QUIB_TIMEOUT is set
    // back to 10 although it held 60.
    InitializeVariables(prepared.context);
    EXPECT_EQ(prepared.Value(u"NATIVE_ENGINE"), u"TRUE");
    EXPECT_EQ(prepared.Value(u"OVERRIDECACHE"), u"D:\\Cache\\");
    EXPECT_EQ(prepared.Value(u"QUIB_TIMEOUT"), u"10");
}

// ALLUSERS is TRUE only on the NT family with an administrator; each other combination gives
// FALSE.
TEST(PredefinedVariables, AllUsersNeedsAnAdministratorOnWindowsNt) {
    const struct {
        bool nt_family;
        bool administrator;
        const char16_t* expected;
    } cases[] = {
        {true, true, u"TRUE"},
        {true, false, u"FALSE"},
        {false, true, u"FALSE"},
        {false, false, u"FALSE"},
    };
    for (const auto& c : cases) {
        PreparedEngine prepared;
        prepared.fake.system.version.nt_family = c.nt_family;
        prepared.fake.system.administrator = c.administrator;
        InitializePreVariables(prepared.context);
        EXPECT_EQ(prepared.Value(u"ALLUSERS"), c.expected) << c.nt_family << c.administrator;
    }
}

TEST(PredefinedVariables, SetupPathPrefersGroupPolicyThenSelfExtractor) {
    struct Case {
        std::vector<Text> arguments;
        const char16_t* setup_path;
        const char16_t* expanded;
        const char16_t* sfx_path;
        const char16_t* sfx_file;
        const char16_t* gpo_path;
    };
    const Case cases[] = {
        {{}, u"$EXEDIR$", u"C:\\Setup\\setup.ini", u"", u"", u""},
        {{u"/m=E:\\Media\\Pack.exe"}, u"$SFXPATH$", u"e:\\media\\setup.ini", u"e:\\media\\", u"pack.exe", u""},
        {{u"/g=\\\\srv\\deploy\\app.msi"}, u"$GPOPATH$", u"\\\\srv\\deploy\\setup.ini", u"", u"", u"\\\\srv\\deploy\\"},
        {{u"/m=E:\\pack.exe", u"/g=F:\\gpo\\x"}, u"$GPOPATH$", u"f:\\gpo\\setup.ini", u"e:\\", u"pack.exe",
         u"f:\\gpo\\"},
    };
    for (const auto& c : cases) {
        PreparedEngine prepared(c.arguments);
        prepared.InitializeAll();
        EXPECT_EQ(prepared.Value(u"SETUPPATH"), c.setup_path);
        EXPECT_EQ(prepared.variables.Expand(u"$SETUPPATH$setup.ini"), c.expanded);
        EXPECT_EQ(prepared.Value(u"SFXPATH"), c.sfx_path);
        EXPECT_EQ(prepared.Value(u"SFXFILE"), c.sfx_file);
        EXPECT_EQ(prepared.Value(u"GPOPATH"), c.gpo_path);
    }
}

TEST(PredefinedVariables, RegisteredOwnerComesFromTheSystemsOwnKey) {
    // The owner and organisation come from the Windows NT key on the NT family and from the
    // Windows key otherwise. The other key holds the owner "Wrong" to show that it is never read.
    for (bool nt_family : {true, false}) {
        PreparedEngine prepared;
        prepared.fake.system.version.nt_family = nt_family;
        const Text key = nt_family ? u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"
                                   : u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
        const Text other = nt_family ? u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion"
                                     : u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
        Registry& registry = prepared.fake.registry;
        const RegistryView view = RegistryView::Bits64;
        const RegistryRoot root = RegistryRoot::LocalMachine;
        ASSERT_TRUE(registry.WriteValue(view, root, other, u"RegisteredOwner", RegistryValue::String(u"Wrong")));
        ASSERT_TRUE(registry.WriteValue(view, root, key, u"RegisteredOwner", RegistryValue::String(u"Ada")));
        ASSERT_TRUE(
            registry.WriteValue(view, root, key, u"RegisteredOrganization", RegistryValue::String(u"Engines Ltd")));
        InitializeVariables(prepared.context);
        EXPECT_EQ(prepared.Value(u"USERNAME"), u"Ada") << nt_family;
        EXPECT_EQ(prepared.Value(u"USERCOMPANY"), u"Engines Ltd") << nt_family;
    }
    // With no owner written, USERNAME still exists, with an empty value.
    PreparedEngine unregistered;
    InitializeVariables(unregistered.context);
    EXPECT_TRUE(unregistered.variables.Exists(u"USERNAME"));
    EXPECT_EQ(unregistered.Value(u"USERNAME"), u"");
}

// One table serves the initialisation and the script check: every name the groups set
// is set by its group, and every name in the table may be read by a script from its
// first statement on.
TEST(PredefinedVariables, OneTableForTheGroupsAndTheScriptCheck) {
    // Each entry is checked on a fresh engine with only its own group run, which must define the
    // name. A CheckOnly name must stay undefined even after all three groups have run.
    for (const PredefinedVariable& variable : PredefinedVariables()) {
        PreparedEngine prepared;
        switch (variable.group) {
            case PredefinedGroup::Worker: InitializeWorkerVariables(prepared.context); break;
            case PredefinedGroup::PreInitialization:
            case PredefinedGroup::ProductIdentity: InitializePreVariables(prepared.context); break;
            case PredefinedGroup::Initialization: InitializeVariables(prepared.context); break;
            case PredefinedGroup::CheckOnly: prepared.InitializeAll(); break;
        }
        EXPECT_EQ(prepared.variables.Exists(variable.name), variable.group != PredefinedGroup::CheckOnly)
            << ToUtf8(variable.name);

        StatementTableBuilder script;
        // An If that reads the name must pass the check with an empty store, so every listed name
        // is known before any statement sets it. CheckScript's result has no value when the script
        // passes.
        script.Add(u"If", {Text(variable.name), u"0", u"", u""});
        script.Add(u"End");
        TVariableManager check_store;
        EXPECT_FALSE(CheckScript(script.Build(), EngineCommands(), check_store).has_value()) << ToUtf8(variable.name);
    }
}

TEST(PredefinedVariables, RegisteredOwnerIsReadFromTheSixtyFourBitView) {
    PreparedEngine prepared;
    const Text key = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    Registry& registry = prepared.fake.registry;
    // The owner is written to both views with different texts; USERNAME must come from the 64-bit
    // one.
    ASSERT_TRUE(registry.WriteValue(RegistryView::Bits32, RegistryRoot::LocalMachine, key, u"RegisteredOwner",
                                    RegistryValue::String(u"Redirected copy")));
    ASSERT_TRUE(registry.WriteValue(RegistryView::Bits64, RegistryRoot::LocalMachine, key, u"RegisteredOwner",
                                    RegistryValue::String(u"Ada")));
    InitializeVariables(prepared.context);
    EXPECT_EQ(prepared.Value(u"USERNAME"), u"Ada");
    // A value of another type is no name.
    PreparedEngine numbered;
    // A DWORD owner gives an empty USERNAME rather than a number.
    ASSERT_TRUE(numbered.fake.registry.WriteValue(RegistryView::Bits64, RegistryRoot::LocalMachine, key,
                                                  u"RegisteredOwner", RegistryValue::Dword(7)));
    InitializeVariables(numbered.context);
    EXPECT_EQ(numbered.Value(u"USERNAME"), u"");
}

TEST(PredefinedVariables, CompileTimeSettingsAreFoundWithoutRegardToCase) {
    PreparedEngine prepared;
    const StatementTable& script = prepared.context.script;
    // Names are matched in any case, and a setting that is not in the table gives empty text.
    EXPECT_EQ(CompileTimeValue(script, u"SINGLEINSTANCE"), u"true");
    EXPECT_EQ(CompileTimeValue(script, u"locmode"), u"VARSONLY");
    EXPECT_EQ(CompileTimeValue(script, u"CACHESOURCES"), u"");
    // CompileTimeFlag is true for "true" and "-1". It is false for other text such as VARSONLY and
    // for a missing setting.
    EXPECT_TRUE(CompileTimeFlag(script, u"SingleInstance"));
    EXPECT_TRUE(CompileTimeFlag(script, u"SWID"));
    EXPECT_FALSE(CompileTimeFlag(script, u"LOCMODE"));
    EXPECT_FALSE(CompileTimeFlag(script, u"CACHESOURCES"));
}

TEST(PredefinedVariables, ScriptSeesThemAndCommandLineOverrides) {
    CommandScript script;
    // Set stores texts with $ references, so the values read after the run show how the predefined
    // variables expand.
    script.Set(u"SEEN_TARGET", u"$TARGETDIR$");
    script.Set(u"SEEN_INI", u"$SETUPPATH$setup.ini");
    script.Set(u"SEEN_LINES", u"a$NEWLINE$b");
    script.Set(u"SEEN_PRODUCT", u"$PRODUCTCODE$|$REVISIONCODE$");
    script.Run({u"/s", u"TARGETDIR=D:\\App", u"title=Preset Title"});
    EXPECT_EQ(script.Value(u"SEEN_TARGET"), u"D:\\App");
    EXPECT_EQ(script.Value(u"SEEN_INI"), u"C:\\Setup\\setup.ini");
    EXPECT_EQ(script.Value(u"SEEN_LINES"), u"a\r\nb");
    EXPECT_EQ(script.Value(u"SEEN_PRODUCT"),
              u"{00000000-0000-0000-0000-000000000000}|{00000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(script.Value(u"TITLE"), u"Preset Title");
}

}  // namespace
}  // namespace zev
