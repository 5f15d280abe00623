// The maintenance records at the start and the end of a run, on the fake platform: the
// bootstrap that tells a first installation, a maintenance run and an upgrade apart,
// the cache override, the patch preparation, the single-instance marker and the
// end-of-run save.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "command_script.h"
#include "engines/native_log.h"
#include "interpreter/cache_location.h"
#include "media/component_model.h"
#include "startup/maintenance.h"

namespace zev {
namespace {

using testing::CommandScript;

// Product code for every run in this file: script section 5 carries it with the product name,
// Register appends it to the cache registration key, InstalledCache names the native logs after
// it, and the Windows Installer cases use it as the key of installed_products.
constexpr char16_t kProduct[] = u"{6A1B2C3D-0000-4000-8000-00000000C0DE}";
constexpr char16_t kMachineCache[] = u"C:\\ProgramData\\";
// Keys of the fake machine's special folders that the fixture fills; the expected ENGINECACHE
// without an override, C:\ProgramData\{REV-2}\, sits below the folder given for kCommonAppData.
constexpr int32_t kCommonAppData = 0x0023;
constexpr int32_t kLocalAppData = 0x001c;
constexpr int32_t kPersonal = 0x0005;

// A state file: components Core (selected, 300 bytes) and Docs (as given, 5000 bytes),
// TARGETDIR, and one persistent variable NOTES.
std::string StateRecord(const char* docs_state, const char* target, const char* notes) {
    // The Docs selection is the only component state the callers vary, so the installed size
    // follows from it: with "TRUE" the tests expect a baseline of 300 + 5000 = 5300, with "FALSE"
    // only Core's 300. TARGETDIR and the value of NOTES come back as the variables a loaded record
    // gives, and OVERRIDECACHE is recorded empty.
    return std::string("QUIB-PREDEF-COMPONENT\r\nCore\r\nDocs\r\n$\r\nTRUE\r\nTRUE\r\n") + docs_state +
           "\r\n$\r\n$\r\n$\r\n$\r\nCore\r\n300\r\nDocs\r\n5000\r\n$\r\n" + target + "\r\nTRUE\r\nNotes\r\nD:\\DATA~1\r\n" +
           "NOTES\r\n" + notes + "\r\nQUIB64WOW\r\nWin32\r\nOVERRIDECACHE\r\n\r\nNATIVE_ENGINE\r\nTRUE\r\n";
}

// A run of revision {REV-2} of the product, with the bootstrap connected as start-up
// connects it.
struct MaintenanceRun {
    // Every default a first installation expects is derived from what is set here: TARGETDIR is
    // ProgramFilesDir plus the product name, "C:\Program Files (x86)\Delvenor Notes\"; ENGINECACHE
    // is the common application data folder plus the revision of section 9,
    // "C:\ProgramData\{REV-2}\"; UNINSTALLLINK is that folder plus setup.exe; DATADIR is
    // data_folder as given.
    MaintenanceRun() {
        auto& sections = run.script.Sections();
        sections.Section(5) = {kProduct, u"Delvenor Notes"};
        sections.Section(9) = {u"{REV-2}"};
        run.context.folders.resource_package = u"C:\\Temp\\zev1\\setup.msi";
        run.context.folders.data_folder = u"C:\\Setup\\data\\";
        auto& folders = run.fake.machine.special_folders;
        folders[kCommonAppData] = u"C:\\ProgramData";
        folders[kLocalAppData] = u"C:\\Users\\tester\\AppData\\Local";
        folders[kPersonal] = u"C:\\Users\\tester\\Documents";
        run.fake.registry.SetValue(RegistryView::Bits32, RegistryRoot::LocalMachine,
                                   u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", u"ProgramFilesDir",
                                   RegistryValue::String(u"C:\\Program Files (x86)"));
        // Connected last, once the sections, folders and registry are in place; the arrange steps
        // of the cases still change all of these afterwards, before Run.
        ConnectMaintenanceRecords(run.context);
    }
    // Section 11 holds flat name and value pairs; the tests write the values as "true", "True" and
    // "TRUE", and each takes effect, so the setting is read without regard to case.
    void CompileTime(std::vector<Text> pairs) { run.script.Sections().Section(11) = std::move(pairs); }
    // The folder goes in the unnamed value of the identity cache key followed by the product code;
    // the cases register under LocalMachine and also under CurrentUser, and both are found.
    void Register(RegistryRoot root, TextView folder) {
        run.fake.registry.SetValue(kIdentCacheView, root, Text(kIdentCacheKey) + kProduct, u"",
                                   RegistryValue::String(folder));
    }
    // An engine cache folder as registration leaves it: the engine, its archive library,
    // resources, parameters, state file and the product's native logs.
    void InstalledCache(TextView folder, const std::string& state) {
        // The trailing backslash lets each file name be appended directly, whether the folder is
        // given with one or without.
        const Text base = WithTrailingBackslash(folder);
        // Placeholder contents: the engine, resources and archive library only need to exist; a
        // folder with the native logs but without these, as in
        // LogsBesideNoRegisteredEngineAreNoInstallation, is no installation.
        for (const char16_t* name : {u"setup.exe", u"setup.res", u"zev.lib"}) run.fake.files.AddFile(base + name, "x");
        // Alternating name and value lines; a maintenance run reads them into Records().parameters
        // as {INSTALLDIR, C:\App}.
        run.fake.files.AddFile(base + u"setup.par", "INSTALLDIR\r\nC:\\App\r\n");
        // One pinned shortcut per line, kept whole with its '|' separated parts in
        // Records().pinned_shortcuts.
        run.fake.files.AddFile(base + u"setup.lnk", "C:\\Links\\Notes.lnk|7|C:\\App\\notes.exe\r\n");
        run.fake.files.AddFile(base + u"setup.dat", state);
        // An ASSERT inside this void helper only returns from the helper, so the test itself goes
        // on.
        ASSERT_TRUE(CreateEmptyNativeLogs(run.fake.files, base + kProduct).ok());
    }
    // The cycle needs a statement to run before anything it applies between statements.
    void Run(const std::vector<Text>& arguments = {u"/s"}) {
        run.Set(u"DONE", u"TRUE");
        // Cases with no arguments of their own run silently with /s.
        run.Run(arguments);
    }
    // Tests read its fields after a run and EndOfRunSaving sets them before AfterRun; both go
    // through the same context the run used.
    MaintenanceRecords& Records() { return run.context.Subsystem<MaintenanceRecords>(); }
    ComponentModel& Model() { return ComponentModel::Of(run.context); }
    Text Value(TextView name) const { return run.Value(name); }

    // Holds the script sections, the context and the fake platform that every helper above works
    // on.
    CommandScript run;
};

// One bootstrap run: arrange prepares the fixture after its constructor and before Run, and name
// becomes the test's suffix in the instantiation below.
struct BootstrapCase {
    const char* name;
    std::function<void(MaintenanceRun&)> arrange;
    std::vector<Text> arguments;
    // Expected values by variable name.
    std::vector<std::pair<Text, Text>> expected;
    // nullopt requires that no Docs exists, which is the case whenever no state record was loaded,
    // including an upgrade without LOADOLDDATA.
    std::optional<Text> docs_state;  // the component Docs, when it must exist
};

class Bootstrap : public ::testing::TestWithParam<BootstrapCase> {};

TEST_P(Bootstrap, TellsTheKindOfRunApart) {
    const BootstrapCase& c = GetParam();
    MaintenanceRun maintenance;
    c.arrange(maintenance);
    maintenance.Run(c.arguments);
    // Streaming the name makes a failed comparison tell which variable differed.
    for (const auto& [name, value] : c.expected) EXPECT_EQ(maintenance.Value(name), value) << ToUtf8(name);
    if (c.docs_state) {
        // ASSERT ends the case before IsSelected is asked about a component that is missing.
        ASSERT_TRUE(maintenance.Model().Exists(u"Docs"));
        EXPECT_EQ(maintenance.Model().IsSelected(u"Docs"), IsTrue(*c.docs_state));
    } else {
        EXPECT_FALSE(maintenance.Model().Exists(u"Docs"));
    }
}

// Docs not selected, TARGETDIR D:\Notes and NOTES "saved": the cases that load this record expect
// exactly these three.
const std::string kSavedState = StateRecord("FALSE", "D:\\Notes", "saved");

// Each case's name is its gtest suffix through the lambda at the end; the cases differ only in
// what is registered, cached or installed before the run and in the arguments.
INSTANTIATE_TEST_SUITE_P(
    MaintenanceBootstrap, Bootstrap,
    ::testing::Values(
        BootstrapCase{"FirstInstallation",
                      [](MaintenanceRun&) {},
                      {u"/s"},
                      {{u"MAINTENANCE", u"FALSE"},
                       {u"NEEDSUPGRADE", u"FALSE"},
                       {u"NATIVE_OLDLOG", u""},
                       {u"RECOMMENDEDUPGRADE", u"FALSE"},
                       {u"NEWINSTANCE", u"FALSE"},
                       {u"TARGETDIR", u"C:\\Program Files (x86)\\Delvenor Notes\\"},
                       {u"STARTMENU", u"Delvenor Notes"},
                       {u"ALLUSERS", u"TRUE"},
                       {u"DATADIR", u"C:\\Setup\\data\\"},
                       {u"ENGINECACHE", u"C:\\ProgramData\\{REV-2}\\"},
                       {u"UNINSTALLLINK", u"C:\\ProgramData\\{REV-2}\\setup.exe"}},
                      std::nullopt},
        BootstrapCase{"MaintenanceFoundByTheNativeLogs",
                      [](MaintenanceRun& m) {
                          // A registration of this revision's folder with a complete cache makes a
                          // maintenance run: the record there is loaded, giving TARGETDIR
                          // D:\Notes, NOTES "saved" and an unselected Docs.
                          m.Register(RegistryRoot::LocalMachine, u"C:\\ProgramData\\{REV-2}");
                          m.InstalledCache(u"C:\\ProgramData\\{REV-2}", kSavedState);
                      },
                      {u"/s"},
                      {{u"MAINTENANCE", u"TRUE"},
                       {u"NEEDSUPGRADE", u"FALSE"},
                       {u"NATIVE_OLDLOG", u""},
                       {u"NEWINSTANCE", u"TRUE"},
                       {u"TARGETDIR", u"D:\\Notes"},
                       {u"NOTES", u"saved"},
                       {u"ENGINECACHE", u"C:\\ProgramData\\{REV-2}\\"}},
                      Text(u"FALSE")},
        BootstrapCase{"LogsBesideNoRegisteredEngineAreNoInstallation",
                      [](MaintenanceRun& m) {
                          // The registered folder lacks the archive library the engine needs.
                          m.Register(RegistryRoot::LocalMachine, u"C:\\ProgramData\\{REV-2}");
                          // Only the native logs exist below the registered folder; without the
                          // engine files the run stays a first installation, with MAINTENANCE and
                          // NEWINSTANCE both FALSE.
                          ASSERT_TRUE(CreateEmptyNativeLogs(m.run.fake.files,
                                                            Text(u"C:\\ProgramData\\{REV-2}\\") + kProduct)
                                          .ok());
                      },
                      {u"/s"},
                      {{u"MAINTENANCE", u"FALSE"}, {u"NEEDSUPGRADE", u"FALSE"}, {u"NEWINSTANCE", u"FALSE"}},
                      std::nullopt},
        BootstrapCase{"MaintenanceStartedFromTheCacheTakesItsIdentity",
                      [](MaintenanceRun& m) {
                          // The script was built for another product; "instance.dat" decides.
                          m.run.script.Sections().Section(5) = {u"{OTHER}", u"Other"};
                          // Product code, name and revision of the script all point elsewhere, so
                          // the expected PRODUCTCODE and REVISIONCODE can only come from the cache
                          // folder the engine runs from.
                          m.run.script.Sections().Section(9) = {u"{OTHER-REV}"};
                          m.Register(RegistryRoot::CurrentUser, u"C:\\ProgramData\\{REV-2}");
                          m.InstalledCache(u"C:\\ProgramData\\{REV-2}", kSavedState);
                          // The engine is started from inside the registered cache folder, which
                          // puts instance.dat beside it.
                          m.run.context.folders.executable_path = u"C:\\ProgramData\\{REV-2}\\setup.exe";
                          m.run.context.folders.executable_folder = u"C:\\ProgramData\\{REV-2}\\";
                          // A UTF-8 byte order mark, then product code, revision code and product
                          // name, one per line.
                          m.run.fake.files.AddFile(u"C:\\ProgramData\\{REV-2}\\instance.dat",
                                                   "\xEF\xBB\xBF{6A1B2C3D-0000-4000-8000-00000000C0DE}\r\n{REV-2}\r\n"
                                                   "Delvenor Notes\r\n");
                      },
                      {u"/s"},
                      {{u"PRODUCTCODE", kProduct},
                       {u"REVISIONCODE", u"{REV-2}"},
                       {u"MAINTENANCE", u"TRUE"},
                       {u"NEWINSTANCE", u"FALSE"},
                       {u"NOTES", u"saved"}},
                      Text(u"FALSE")},
        BootstrapCase{"UpgradeOfAnOlderNativeBuild",
                      [](MaintenanceRun& m) {
                          // The registered folder belongs to revision {REV-1}, not to this one, so
                          // this is no maintenance run: NATIVE_OLDLOG names that folder's native
                          // log and RECOMMENDEDUPGRADE becomes TRUE, while TARGETDIR keeps its
                          // default because the older record is not loaded.
                          m.Register(RegistryRoot::LocalMachine, u"C:\\ProgramData\\{REV-1}");
                          m.InstalledCache(u"C:\\ProgramData\\{REV-1}", kSavedState);
                      },
                      {u"/s"},
                      {{u"MAINTENANCE", u"FALSE"},
                       {u"NEEDSUPGRADE", u"FALSE"},
                       {u"NATIVE_OLDLOG", Text(u"C:\\ProgramData\\{REV-1}\\") + kProduct},
                       {u"RECOMMENDEDUPGRADE", u"TRUE"},
                       {u"NEWINSTANCE", u"FALSE"},
                       // The older build's folder is no cache root of this revision.
                       {u"ENGINECACHE", u"C:\\ProgramData\\{REV-2}\\"},
                       {u"TARGETDIR", u"C:\\Program Files (x86)\\Delvenor Notes\\"}},
                      std::nullopt},
        BootstrapCase{"UpgradeLoadsTheOlderStatesWithLoadOldData",
                      [](MaintenanceRun& m) {
                          // With LOADOLDDATA the upgrade of the case above loads the older record:
                          // TARGETDIR D:\Notes, NOTES "saved" and an unselected Docs.
                          m.CompileTime({u"LOADOLDDATA", u"true"});
                          m.Register(RegistryRoot::LocalMachine, u"C:\\ProgramData\\{REV-1}");
                          m.InstalledCache(u"C:\\ProgramData\\{REV-1}", kSavedState);
                          // An instance.dat with no identity in it sits in the older folder; the
                          // expected values still come from that folder's setup.dat.
                          m.run.fake.files.AddFile(u"C:\\ProgramData\\{REV-1}\\instance.dat", "x");
                      },
                      {u"/s"},
                      {{u"RECOMMENDEDUPGRADE", u"TRUE"}, {u"TARGETDIR", u"D:\\Notes"}, {u"NOTES", u"saved"}},
                      Text(u"FALSE")},
        BootstrapCase{"WindowsInstallerProductWithAnotherPackageCode",
                      [](MaintenanceRun& m) {
                          m.CompileTime({u"LOADOLDDATA", u"TRUE"});
                          // An installed Windows Installer product with this product code but
                          // revision {REV-1} asks for an upgrade; the next case gives "{rev-2}" in
                          // lower case and expects MAINTENANCE TRUE, so the installed package code
                          // matches the revision without regard to case.
                          m.run.fake.machine.installed_products[kProduct] = {5, u"{REV-1}"};
                      },
                      {u"/s"},
                      {{u"NEEDSUPGRADE", u"TRUE"}, {u"MAINTENANCE", u"FALSE"}, {u"NEWINSTANCE", u"TRUE"}},
                      std::nullopt},
        BootstrapCase{"WindowsInstallerProductWithThisPackageCode",
                      [](MaintenanceRun& m) { m.run.fake.machine.installed_products[kProduct] = {5, u"{rev-2}"}; },
                      {u"/s"},
                      {{u"NEEDSUPGRADE", u"FALSE"}, {u"MAINTENANCE", u"TRUE"}},
                      std::nullopt},
        BootstrapCase{"OverrideCacheDecidesEveryCachePath",
                      [](MaintenanceRun& m) {
                          // The registry names another folder; the override wins.
                          m.Register(RegistryRoot::LocalMachine, u"C:\\ProgramData\\{REV-2}");
                          // The registered cache holds a record that differs in every loaded
                          // value, so NOTES "saved" and an unselected Docs can only come from the
                          // {REV-2} folder below the override.
                          m.InstalledCache(u"C:\\ProgramData\\{REV-2}", StateRecord("TRUE", "C:\\Wrong", "wrong"));
                          m.InstalledCache(u"D:\\Over\\{REV-2}", kSavedState);
                      },
                      {u"/s", u"OVERRIDECACHE=D:\\Over"},
                      {{u"OVERRIDECACHE", u"D:\\Over\\"},
                       {u"ENGINECACHE", u"D:\\Over\\{REV-2}\\"},
                       {u"UNINSTALLLINK", u"D:\\Over\\{REV-2}\\setup.exe"},
                       {u"MAINTENANCE", u"TRUE"},
                       {u"NOTES", u"saved"}},
                      Text(u"FALSE")}),
    [](const ::testing::TestParamInfo<BootstrapCase>& info) { return std::string(info.param.name); });

// Docs is selected in this record, so the baseline adds Core's 300 and Docs' 5000 to 5300, and
// NOTES is the one persistent variable it names.
TEST(MaintenanceBootstrap, MaintenanceRunRestoresRecordsAndInstalledSize) {
    MaintenanceRun maintenance;
    maintenance.Register(RegistryRoot::LocalMachine, u"C:\\ProgramData\\{REV-2}");
    maintenance.InstalledCache(u"C:\\ProgramData\\{REV-2}", StateRecord("TRUE", "D:\\Notes", "saved"));
    maintenance.Run();
    // Selected and not deleted: Core and Docs.
    EXPECT_EQ(maintenance.Model().InstalledBaseline(), 5300);
    EXPECT_EQ(maintenance.run.context.persistent_variables, std::vector<Text>{u"NOTES"});
    // The lists live until the end of the script.
    EXPECT_TRUE(maintenance.Records().parameters.empty());
}

TEST(MaintenanceBootstrap, ParameterAndShortcutListsAreReadDuringTheRun) {
    MaintenanceRun maintenance;
    maintenance.Register(RegistryRoot::LocalMachine, u"C:\\ProgramData\\{REV-2}");
    maintenance.InstalledCache(u"C:\\ProgramData\\{REV-2}", kSavedState);
    std::vector<Text> parameters, shortcuts;
    // The lists are copied inside the hook while the run is still going, since after Run they are
    // empty again.
    maintenance.run.context.prepared = [&] {
        parameters = maintenance.Records().parameters;
        shortcuts = maintenance.Records().pinned_shortcuts;
    };
    maintenance.Run();
    EXPECT_EQ(parameters, (std::vector<Text>{u"INSTALLDIR", u"C:\\App"}));
    EXPECT_EQ(shortcuts, std::vector<Text>{u"C:\\Links\\Notes.lnk|7|C:\\App\\notes.exe"});
}

TEST(CacheOverride, ChangedOverrideIsCreatedCheckedAndRemovedAgain) {
    MaintenanceRun maintenance;
    // The override is given without a trailing backslash and comes back with one.
    maintenance.run.Set(u"OVERRIDECACHE", u"C:\\Later\\Cache");
    // SEEN holds a reference to ENGINECACHE; its expected value below shows the reference resolves
    // to the cache under the new override, C:\Later\Cache\{REV-2}\.
    maintenance.run.Set(u"SEEN", u"$ENGINECACHE$");
    maintenance.Run();
    EXPECT_EQ(maintenance.Value(u"OVERRIDECACHE"), u"C:\\Later\\Cache\\");
    EXPECT_EQ(maintenance.Value(u"SEEN"), u"C:\\Later\\Cache\\{REV-2}\\");
    // Only a test that the folder can be made: nothing of it stays.
    EXPECT_FALSE(maintenance.run.fake.files.FolderExists(u"C:\\Later"));
}

TEST(CacheOverride, FolderThatCannotBeCreatedClearsTheOverride) {
    MaintenanceRun maintenance;
    // Only creating C:\Denied fails, with access denied; the run must then drop the override and
    // fall back to the default cache below C:\ProgramData.
    maintenance.run.fake.files.calls.FailCall(u"CreateFolder", system_error::kAccessDenied, 1, u"C:\\Denied");
    maintenance.run.Set(u"OVERRIDECACHE", u"C:\\Denied");
    maintenance.run.Set(u"SEEN", u"$ENGINECACHE$");
    maintenance.Run();
    EXPECT_EQ(maintenance.Value(u"OVERRIDECACHE"), u"");
    EXPECT_EQ(maintenance.Value(u"SEEN"), u"C:\\ProgramData\\{REV-2}\\");
}

TEST(PatchPreparation, InstalledRevisionGivesTheStatesAndRevisionCodeStays) {
    MaintenanceRun maintenance;
    // A patch file beside the resource package setup.msi, in the same folder with the .msp
    // extension.
    maintenance.run.fake.files.AddFile(u"C:\\Temp\\zev1\\setup.msp", "patch");
    // The uninstall entry found under the product name points at the engine in the {REV-1} cache,
    // which InstalledCache fills with kSavedState below.
    maintenance.run.fake.registry.SetValue(
        RegistryView::Bits32, RegistryRoot::LocalMachine,
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Delvenor Notes", u"UninstallString",
        RegistryValue::String(u"\"C:\\ProgramData\\{REV-1}\\setup.exe\" REMOVE=TRUE MODIFY=FALSE"));
    maintenance.InstalledCache(u"C:\\ProgramData\\{REV-1}", kSavedState);
    // A RunOnce value named after the first group of the product code; it is gone after the run.
    maintenance.run.fake.registry.SetValue(RegistryView::Bits32, RegistryRoot::CurrentUser,
                                           u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", u"6A1B2C3D",
                                           RegistryValue::String(u"\"C:\\Setup\\setup.exe\""));
    maintenance.Run();
    // The revision comes from the installed cache while the run's own revision stays {REV-2}, both
    // as a variable and in the records' identity.
    EXPECT_EQ(maintenance.Records().installed_revision, u"{REV-1}");
    EXPECT_EQ(maintenance.Value(u"REVISIONCODE"), u"{REV-2}");
    EXPECT_EQ(maintenance.Records().Identity().revision_code, u"{REV-2}");
    ASSERT_TRUE(maintenance.Model().Exists(u"Docs"));
    // The states are those of kSavedState: Docs unselected, so the baseline is Core's 300 alone.
    EXPECT_FALSE(maintenance.Model().IsSelected(u"Docs"));
    EXPECT_EQ(maintenance.Model().InstalledBaseline(), 300);
    EXPECT_EQ(maintenance.Value(u"MSIFILE"), u"C:\\Temp\\zev1\\setup.msi");
    EXPECT_FALSE(maintenance.run.fake.registry
                     .Value(RegistryView::Bits32, RegistryRoot::CurrentUser,
                            u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", u"6A1B2C3D")
                     .has_value());
}

TEST(SingleInstance, SecondRunOfTheSameBuildEndsBeforeItsFirstStatement) {
    MaintenanceRun first;
    // "True" in mixed case switches the single-instance check on, as the marker seen during the
    // run shows.
    first.CompileTime({u"SINGLEINSTANCE", u"True"});
    first.run.Set(u"RAN", u"TRUE");
    bool marker_during_run = false;
    // Checked inside the hook because the marker is removed again once the run ends.
    first.run.context.prepared = [&] { marker_during_run = first.run.fake.files.FileExists(u"C:\\Temp\\{REV-2}.zev"); };
    first.Run();
    EXPECT_TRUE(marker_during_run);
    EXPECT_FALSE(first.run.fake.files.FileExists(u"C:\\Temp\\{REV-2}.zev"));
    EXPECT_EQ(first.Value(u"RAN"), u"TRUE");

    MaintenanceRun second;
    second.CompileTime({u"SINGLEINSTANCE", u"TRUE"});
    second.run.Set(u"RAN", u"TRUE");
    // The first run holds its marker while it runs.
    auto held = second.run.fake.files.CreateNewFile(u"C:\\Temp\\{REV-2}.zev");
    ASSERT_TRUE(held.ok());
    // A nonzero exit code is set first so that the reset to 0 by the run that gives way can be
    // seen.
    second.run.context.exit_code = 7;
    second.Run();
    // The run ends before any statement, so RAN never exists, the marker stays, and no message is
    // shown.
    EXPECT_TRUE(second.Records().another_instance);
    EXPECT_EQ(second.run.context.exit_code, 0);
    EXPECT_FALSE(second.run.Exists(u"RAN"));
    // The marker is the first run's: it stays.
    EXPECT_TRUE(second.run.fake.files.FileExists(u"C:\\Temp\\{REV-2}.zev"));
    EXPECT_TRUE(second.run.fake.ui.messages.empty());
}

TEST(SingleInstance, MarkerOfARunThatNeverEndedIsTakenOver) {
    MaintenanceRun maintenance;
    maintenance.CompileTime({u"SINGLEINSTANCE", u"TRUE"});
    maintenance.run.Set(u"RAN", u"TRUE");
    // A marker file that nothing holds, as a run that never ended leaves it: this run takes it
    // over, runs, and removes it at the end.
    maintenance.run.fake.files.AddFile(u"C:\\Temp\\{REV-2}.zev", "");
    maintenance.Run();
    EXPECT_EQ(maintenance.Value(u"RAN"), u"TRUE");
    EXPECT_FALSE(maintenance.Records().another_instance);
    EXPECT_FALSE(maintenance.run.fake.files.FileExists(u"C:\\Temp\\{REV-2}.zev"));
}

TEST(SingleInstance, MarkerIsClaimedInOneStepOrNotAtAll) {
    struct Case {
        const char* setting;
        std::optional<uint32_t> claim_failure;
        bool runs;
    };
    // Only a claim that fails because the file exists stops the run; a claim that fails for any
    // other reason, or no check at all, lets it run.
    const Case cases[] = {
        {"FALSE", std::nullopt, true},
        // A folder where the marker cannot be made keeps no one from installing.
        {"TRUE", system_error::kAccessDenied, true},
        // Another run made it between any look and the creation.
        {"TRUE", system_error::kFileExists, false},
    };
    for (const Case& c : cases) {
        MaintenanceRun maintenance;
        maintenance.CompileTime({u"SINGLEINSTANCE", FromUtf8(c.setting)});
        maintenance.run.Set(u"RAN", u"TRUE");
        // The failure applies to any CreateNewFile call, since no subject is given.
        if (c.claim_failure) maintenance.run.fake.files.calls.FailCall(u"CreateNewFile", *c.claim_failure);
        maintenance.Run();
        EXPECT_EQ(maintenance.run.Exists(u"RAN"), c.runs) << c.setting;
        EXPECT_EQ(maintenance.Records().another_instance, !c.runs);
        // Tests and creations are one call: never a look first.
        for (const fake::FakeCall& call : maintenance.run.fake.files.calls.Calls())
            EXPECT_FALSE(call.operation == u"FileExists" && EndsWithNoCase(call.subject, u".zev"));
    }
}

TEST(RemovableMedia, RunEndsEarlyOnlyWhenTheEngineFolderLeftWithItsMedium) {
    struct Case {
        bool removable;
        bool folder_gone;
        bool ends_early;
    };
    // Only a removable drive together with a gone engine folder ends the run early; either
    // condition alone does not.
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        MaintenanceRun maintenance;
        // The drive is recorded in lower case and without a backslash.
        if (c.removable) maintenance.run.fake.machine.removable_drives.insert(u"c:");
        if (c.folder_gone) {
            // The folder must exist and be empty in the fake for this to succeed, so a failure
            // here is a setup fault of the test.
            ASSERT_TRUE(maintenance.run.fake.files.RemoveEmptyFolder(u"C:\\Setup").ok());
        }
        bool ended_early = false;
        // Set before Run so that the hook is in place when the bootstrap checks the medium.
        maintenance.Records().removable_media_end = [&] { ended_early = true; };
        maintenance.Run();
        EXPECT_EQ(ended_early, c.ends_early) << c.removable << c.folder_gone;
    }
}

// One end-of-run save: persistent declares NOTES persistent, the two flags stand for what the run
// did to the registration, and file_exists decides whether a state record is on disk before
// AfterRun.
struct SaveCase {
    const char* name;
    bool persistent;
    bool registered;
    bool unregistered;
    bool file_exists;
    const char* expected_notes;  // the NOTES line of the file afterwards; null: no file
    const char* expected_target;
    // Whether the cache folder carries the hidden attribute afterwards.
    bool hidden;
};

class EndOfRunSaving : public ::testing::TestWithParam<SaveCase> {};

TEST_P(EndOfRunSaving, WritesAsTheRunDecided) {
    const SaveCase& c = GetParam();
    MaintenanceRun maintenance;
    const Text folder = u"C:\\ProgramData\\{REV-2}";
    const Text file = folder + u"\\setup.dat";
    // The suffixed name sets NOTES to "changed" and marks it persistent; only the cases with
    // persistent set expect "changed" in the file.
    if (c.persistent) maintenance.run.Set(u"NOTES$QUIB$QUIB$TRUE", u"changed");
    // Only a full write after registration stores this TARGETDIR; an update in place keeps the
    // recorded D:\Notes.
    maintenance.run.Set(u"TARGETDIR", u"E:\\Elsewhere");
    // The run comes first and the record is added afterwards, so the bootstrap sees a first
    // installation and the saving below depends only on the flags and files set next.
    maintenance.Run();
    // The record as the registration of this or an earlier run left it.
    if (c.file_exists) maintenance.run.fake.files.AddFile(file, StateRecord("FALSE", "D:\\Notes", "saved"));
    MaintenanceRecords& records = maintenance.Records();
    records.registered_this_run = c.registered;
    records.unregistered_this_run = c.unregistered;
    // A removed cache goes with an unregistration in these cases.
    records.cache_removed = c.unregistered;
    if (c.registered) maintenance.run.fake.files.AddFolder(folder);
    // Counted so the cases that must not write can show that AfterRun left the file as it was.
    const uint64_t writes_before = maintenance.run.fake.files.calls.Count(u"WriteWholeFile");
    AfterRun(maintenance.run.context);
    auto& files = maintenance.run.fake.files;
    // A null expectation means no file and no folder at all, even though a persistent variable
    // exists.
    if (!c.expected_notes) {
        EXPECT_FALSE(files.FolderExists(folder));
        return;
    }
    // A missing file reads as empty bytes, and the size check after it then fails.
    const std::string bytes = files.ReadWholeFile(file).value_or("");
    const ComponentStateFile state = ComponentStateFile::Read(bytes);
    ASSERT_EQ(state.persistent.size(), 1u);
    EXPECT_EQ(state.persistent[0].second, FromUtf8(c.expected_notes));
    EXPECT_EQ(state.target_dir, FromUtf8(c.expected_target));
    if (!c.persistent || c.unregistered) {
        EXPECT_EQ(files.calls.Count(u"WriteWholeFile"), writes_before) << "the file was written";
    }
    // A folder that is missing counts as not hidden through the default of 0.
    const bool hidden = (files.GetAttributes(folder).value_or(0) & file_attribute::kHidden) != 0;
    EXPECT_EQ(hidden, c.hidden);
}

// The table traced: without persistent variables the file stays as it was; with them an update in
// place writes only NOTES, while a full write after registration also takes E:\Elsewhere; after an
// unregistration nothing is written and the folder is not hidden; with no file and no registration
// no folder is made.
INSTANTIATE_TEST_SUITE_P(
    Maintenance, EndOfRunSaving,
    ::testing::Values(
        SaveCase{"NoPersistentVariablesLeavesTheFile", false, false, false, true, "saved", "D:\\Notes", true},
        SaveCase{"UpdateInPlaceKeepsTheRecordedValues", true, false, false, true, "changed", "D:\\Notes", true},
        SaveCase{"FullWriteAfterRegistration", true, true, false, true, "changed", "E:\\Elsewhere", true},
        SaveCase{"NothingAfterUnregistration", true, false, true, true, "saved", "D:\\Notes", false},
        SaveCase{"NoFolderMadeForNothing", true, false, false, false, nullptr, nullptr, false}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zev
