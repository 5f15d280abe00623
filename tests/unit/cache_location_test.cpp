// Where the maintenance records of an installed product are looked for: the cache root's
// three sources, the complete maintenance set, the state folder, the default target
// folder and the single-instance marker.
#include <gtest/gtest.h>

#include <optional>

#include "command_script.h"
#include "interpreter/cache_location.h"

namespace zev {
namespace {

using testing::CommandScript;

// Product code appended to kIdentCacheKey by Register, and expected back as the identity that the
// maintenance records report.
constexpr char16_t kProduct[] = u"{6A1B2C3D-0000-4000-8000-00000000C0DE}";
// Revision folder name: a registered cache location counts only when its last folder is this name,
// and EngineCacheFolder appends it to the root.
constexpr char16_t kRevision[] = u"{REV-2}";
// Keys of the fake shell's special folder map; erasing one makes the shell report that folder as
// unknown.
constexpr int32_t kLocalAppData = 0x001c;
constexpr int32_t kRoamingAppData = 0x001a;
constexpr int32_t kCommonAppData = 0x0023;
constexpr int32_t kDesktopDirectory = 0x0010;
constexpr int32_t kPersonal = 0x0005;

// A run of the product above with the shell's folders of an ordinary Windows.
struct CacheRun {
    // Section 5 holds the product code and title, and section 9 holds the revision; the script is
    // built into the context first. The folders are stored without a trailing backslash, yet every
    // expected root ends in one.
    CacheRun() {
        auto& sections = run.script.Sections();
        sections.Section(5) = {kProduct, u"Delvenor Notes"};
        sections.Section(9) = {kRevision};
        run.context.script = run.script.Build();
        auto& folders = run.fake.machine.special_folders;
        folders[kCommonAppData] = u"C:\\ProgramData";
        folders[kLocalAppData] = u"C:\\Users\\tester\\AppData\\Local";
        folders[kRoamingAppData] = u"C:\\Users\\tester\\AppData\\Roaming";
        folders[kDesktopDirectory] = u"C:\\Users\\tester\\Desktop";
        folders[kPersonal] = u"C:\\Users\\tester\\Documents";
    }
    // Writes the folder as the unnamed value of the product's key, in the same view for either
    // root, so a row can register HKLM, HKCU or both independently.
    void Register(RegistryRoot root, TextView folder) {
        run.fake.registry.SetValue(kIdentCacheView, root, Text(kIdentCacheKey) + kProduct, u"",
                                   RegistryValue::String(folder));
    }
    CommandScript run;
};

// One row per combination of cache sources; an empty optional means that source is not set at all.
struct CacheRootCase {
    const char* name;
    std::optional<Text> override_cache;
    std::optional<Text> machine_location;  // HKLM's registered folder
    // Only the HKLM folder is created in the fake file system; the HKCU location is never created,
    // yet a row can still expect it as the root.
    bool machine_folder_exists;
    std::optional<Text> user_location;     // HKCU's registered folder
    bool all_users;
    // Expected root: the registered folder with its revision folder removed, always ending in a
    // backslash.
    Text expected;
};

class CacheRootSources : public ::testing::TestWithParam<CacheRootCase> {};

TEST_P(CacheRootSources, FirstSourceThatYieldsAFolderWins) {
    const CacheRootCase& c = GetParam();
    CacheRun cache;
    // An empty override text is still set as a variable, yet it counts as no override, per the
    // EmptyOverrideIsNoOverride row.
    if (c.override_cache) cache.run.variables.SetItem(u"OVERRIDECACHE", *c.override_cache);
    if (c.machine_location) {
        cache.Register(RegistryRoot::LocalMachine, *c.machine_location);
        if (c.machine_folder_exists) cache.run.fake.files.AddFolder(*c.machine_location);
    }
    if (c.user_location) cache.Register(RegistryRoot::CurrentUser, *c.user_location);
    EXPECT_EQ(CacheRoot(cache.run.context, c.all_users), c.expected);
    EXPECT_EQ(EngineCacheFolder(cache.run.context, c.all_users), c.expected + kRevision + u"\\");
}

// Per these rows, an override is used verbatim, and the revision match ignores case and a trailing
// backslash. A missing HKLM folder hands over to HKCU, but an existing HKLM folder of another
// revision skips HKCU too and lands on the shell folder: ProgramData for all users, Local AppData
// otherwise. The lambda names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    CacheLocation, CacheRootSources,
    ::testing::Values(
        CacheRootCase{"OverrideTakenAsItIsWhateverTheRegistrySays", u"D:\\Over\\", u"E:\\Cache\\{REV-2}", true,
                      u"F:\\User\\{REV-2}", true, u"D:\\Over\\"},
        CacheRootCase{"MachineLocationOfThisRevision", std::nullopt, u"E:\\Cache\\{REV-2}", true,
                      u"F:\\User\\{REV-2}", false, u"E:\\Cache\\"},
        CacheRootCase{"MachineLocationWithTrailingBackslash", std::nullopt, u"E:\\Cache\\{rev-2}\\", true,
                      std::nullopt, false, u"E:\\Cache\\"},
        CacheRootCase{"MissingMachineFolderFallsToTheUserKey", std::nullopt, u"E:\\Cache\\{REV-2}", false,
                      u"F:\\User\\{REV-2}", true, u"F:\\User\\"},
        CacheRootCase{"MachineLocationOfAnotherRevisionYieldsNothing", std::nullopt, u"E:\\Cache\\{REV-1}", true,
                      u"F:\\User\\{REV-2}", true, u"C:\\ProgramData\\"},
        CacheRootCase{"UserLocationOfAnotherRevisionYieldsNothing", std::nullopt, std::nullopt, false,
                      u"F:\\User\\{REV-1}", false, u"C:\\Users\\tester\\AppData\\Local\\"},
        CacheRootCase{"EmptyOverrideIsNoOverride", u"", std::nullopt, false, std::nullopt, false,
                      u"C:\\Users\\tester\\AppData\\Local\\"},
        CacheRootCase{"NothingRegisteredAllUsers", std::nullopt, std::nullopt, false, std::nullopt, true,
                      u"C:\\ProgramData\\"}),
    [](const ::testing::TestParamInfo<CacheRootCase>& info) { return std::string(info.param.name); });

TEST(CacheLocation, SystemFoldersWhenTheShellKnowsFewerOfThem) {
    struct Case {
        std::vector<int32_t> unknown;
        bool nt_family;
        Text expected;
    };
    const Case cases[] = {
        {{kLocalAppData}, true, u"C:\\Users\\tester\\AppData\\Roaming\\"},
        {{kLocalAppData, kRoamingAppData}, true, u"C:\\Users\\tester\\Application Data\\"},
        // No shell folder at all: never a relative path.
        {{kLocalAppData, kRoamingAppData, kDesktopDirectory}, true, u"C:\\Temp\\"},
        {{}, false, u"C:\\Program Files\\Common Files\\"},
    };
    for (const Case& c : cases) {
        CacheRun cache;
        // Erasing a key is how a row makes the shell not know that folder.
        for (int32_t folder : c.unknown) cache.run.fake.machine.special_folders.erase(folder);
        cache.run.fake.system.version.nt_family = c.nt_family;
        // Written to the 32-bit view of HKLM without a trailing backslash; only the non-NT row
        // expects this value.
        cache.run.fake.registry.SetValue(RegistryView::Bits32, RegistryRoot::LocalMachine,
                                         u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", u"CommonFilesDir",
                                         RegistryValue::String(u"C:\\Program Files\\Common Files"));
        // The streamed path names the failing row, since the loop has no per-row trace.
        EXPECT_EQ(CacheRoot(cache.run.context, false), c.expected) << ToUtf8(c.expected);
    }
}

// On the NT family with major version 10, both group membership and elevation are needed; with
// major 5, membership alone suffices; off the NT family the answer is false. The default target is
// ProgramFilesDir plus the title for an administrator or off the NT family, and otherwise the
// title under C:\Users\tester.
TEST(CacheLocation, AdministratorTestAndDefaultTargetFolder) {
    struct Case {
        bool nt_family;
        uint32_t major;
        bool in_administrators;
        bool elevated;
        bool administrator;
        Text target;
    };
    const Case cases[] = {
        {true, 10, true, true, true, u"C:\\Program Files (x86)\\Delvenor Notes\\"},
        // A filtered token of an administrator on Vista and later is no administrator.
        {true, 10, true, false, false, u"C:\\Users\\tester\\Delvenor Notes\\"},
        {true, 5, true, false, true, u"C:\\Program Files (x86)\\Delvenor Notes\\"},
        {true, 10, false, true, false, u"C:\\Users\\tester\\Delvenor Notes\\"},
        // Windows 9x: no administrator for ALLUSERS, yet the program files folder.
        {false, 4, false, false, false, u"C:\\Program Files (x86)\\Delvenor Notes\\"},
    };
    for (const Case& c : cases) {
        CacheRun cache;
        cache.run.fake.system.version.nt_family = c.nt_family;
        cache.run.fake.system.version.major = c.major;
        // The fake token starts in the Administrators group, since the first row passes without
        // adding it; erasing the group models a non-member.
        if (!c.in_administrators) cache.run.fake.machine.token_groups.erase(TokenGroup::Administrators);
        cache.run.fake.machine.elevated = c.elevated;
        cache.run.fake.registry.SetValue(RegistryView::Bits32, RegistryRoot::LocalMachine,
                                         u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", u"ProgramFilesDir",
                                         RegistryValue::String(u"C:\\Program Files (x86)"));
        // AdministratorTest reads only the platform, so it needs no script context.
        EXPECT_EQ(AdministratorTest(cache.run.fake.platform), c.administrator) << ToUtf8(c.target);
        EXPECT_EQ(DefaultTargetFolder(cache.run.context), c.target);
    }
}

// A set is zev.lib plus one base name with .dat, .exe, .res and .par; the result is that .dat's
// full path, or empty text. In row two, a lacks .par, so b.dat wins. A folder with or without a
// trailing backslash gives the same answer.
TEST(CacheLocation, CompleteMaintenanceSetNeedsEveryFileOfOneName) {
    struct Case {
        std::vector<const char16_t*> files;
        Text expected;
    };
    const Case cases[] = {
        {{u"zev.lib", u"a.dat", u"b.dat", u"b.exe", u"b.res", u"b.par"}, u"C:\\Cache\\R\\b.dat"},
        {{u"zev.lib", u"a.dat", u"a.exe", u"a.res", u"b.dat", u"b.exe", u"b.res", u"b.par"}, u"C:\\Cache\\R\\b.dat"},
        {{u"a.dat", u"a.exe", u"a.res", u"a.par"}, u""},  // no archive library
        {{u"zev.lib", u"a.dat", u"a.exe", u"a.par"}, u""},
        {{u"zev.lib"}, u""},
    };
    for (const Case& c : cases) {
        // A fresh fake file system per row keeps files of earlier rows from completing a set.
        fake::FakeFileSystem files;
        files.AddFolder(u"C:\\Cache\\R");
        for (const char16_t* name : c.files) files.AddFile(Text(u"C:\\Cache\\R\\") + name, "x");
        EXPECT_EQ(HasCompleteMaintenanceSet(files, u"C:\\Cache\\R\\"), c.expected);
        EXPECT_EQ(HasCompleteMaintenanceSet(files, u"C:\\Cache\\R"), c.expected);
    }
}

// The all-users flag is true while no setup.dat sits in the user's revision folder under Local
// AppData, and false once it does. It turns true again when the package's folder C:\Temp\zev1
// holds a complete set named setup. StateFolder is the matching root plus the revision.
TEST(CacheLocation, StateFolderFollowsThePerUserStateFile) {
    CacheRun cache;
    cache.run.context.folders.resource_package = u"C:\\Temp\\zev1\\setup.msi";
    // No per-user state: the machine-wide root.
    EXPECT_TRUE(StateAllUsersFlag(cache.run.context, cache.run.context.folders.resource_package));
    EXPECT_EQ(StateFolder(cache.run.context), u"C:\\ProgramData\\{REV-2}\\");
    // A per-user state file: the user's root, unless the package's folder holds a complete set.
    cache.run.fake.files.AddFile(u"C:\\Users\\tester\\AppData\\Local\\{REV-2}\\setup.dat", "");
    EXPECT_FALSE(StateAllUsersFlag(cache.run.context, cache.run.context.folders.resource_package));
    EXPECT_EQ(StateFolder(cache.run.context), u"C:\\Users\\tester\\AppData\\Local\\{REV-2}\\");
    // Completing the set beside the package outweighs the per-user file; StateFolder is not
    // checked again after this.
    for (const char16_t* name : {u"zev.lib", u"setup.dat", u"setup.exe", u"setup.res", u"setup.par"})
        cache.run.fake.files.AddFile(Text(u"C:\\Temp\\zev1\\") + name, "x");
    EXPECT_TRUE(StateAllUsersFlag(cache.run.context, cache.run.context.folders.resource_package));
}

// UninstallProgram keeps only the program of a command line. A quoted path loses its arguments, an
// unquoted value is kept whole, a path with an unclosed quote drops that quote, and empty text
// stays empty.
TEST(CacheLocation, UninstallStringReducedToItsProgram) {
    const std::pair<Text, Text> cases[] = {
        {u"\"C:\\Cache\\R\\setup.exe\" REMOVE=TRUE MODIFY=FALSE", u"C:\\Cache\\R\\setup.exe"},
        {u"C:\\Cache\\R\\setup.exe", u"C:\\Cache\\R\\setup.exe"},
        {u"\"C:\\Cache\\R\\setup.exe", u"C:\\Cache\\R\\setup.exe"},
        {u"", u""},
    };
    for (const auto& [value, program] : cases) EXPECT_EQ(UninstallProgram(value), program);
    // LastFolderName ignores one trailing backslash, so both spellings give {REV-2}.
    EXPECT_EQ(LastFolderName(u"C:\\Cache\\{REV-2}\\"), u"{REV-2}");
    EXPECT_EQ(LastFolderName(u"C:\\Cache\\{REV-2}"), u"{REV-2}");
}

// AppendParameter stores name and value as consecutive entries of one flat list and turns CR LF in
// a value into the $NEWLINE$ token. Identity reads the product code and title set in section 5.
TEST(CacheLocation, MaintenanceParametersKeepLineBreaksAsText) {
    CacheRun cache;
    MaintenanceRecords& records = cache.run.context.Subsystem<MaintenanceRecords>();
    records.AppendParameter(u"INSTALLDIR", u"C:\\App");
    records.AppendParameter(u"NOTE", u"one\r\ntwo");
    EXPECT_EQ(records.parameters, (std::vector<Text>{u"INSTALLDIR", u"C:\\App", u"NOTE", u"one$NEWLINE$two"}));
    EXPECT_EQ(records.Identity().product_code, kProduct);
    EXPECT_EQ(records.Identity().title, u"Delvenor Notes");
}

}  // namespace
}  // namespace zev
