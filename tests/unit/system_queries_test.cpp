// The system query commands on the fake platform: the settings table, the version
// tokens, folders, registry answers in both views, processes, services and computers.
#include <functional>

#include <gtest/gtest.h>

#include "interpreter/system_queries.h"
#include "interpreter/system_settings.h"
#include "tests/unit/command_script.h"
#include "tests/unit/versioned_image.h"

namespace zev {
namespace {

using testing::CommandScript;
using testing::RuntimeErrorReport;

// Key holding the owner, organization and build-lab values. SetUpWorkstation, build_lab and the
// version-record test write to it.
constexpr char16_t kNtKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A Windows 10 workstation with facts that make each row of the table tell.
void SetUpWorkstation(fake::FakePlatform& fake) {
    // VersionRecord fields in order: NT family, major, minor, build, service-pack text,
    // workstation (false means a server).
    fake.machine.version = {true, 10, 0, 19045, u"", true};
    fake.machine.metrics[86] = 1;  // a tablet PC
    fake.machine.solid_state = true;
    // Keyed by the lower-case path; setting 33 reports this value as "1033".
    fake.machine.file_languages[u"c:\\windows\\system32\\winver.exe"] = 1033;
    fake.files.AddFolder(u"C:\\Windows\\system32");
    // Each argument packs two 16-bit parts, the first in the high half and the second in the low
    // half.
    fake.files.AddFile(u"C:\\Windows\\system32\\shdocvw.dll",
                       testing::VersionedImage((5u << 16) | 5u, (4522u << 16) | 1800u));
    Registry& registry = fake.registry;
    const auto hklm = RegistryRoot::LocalMachine;
    // The same values go into both registry views, so a setting reads the same answer whichever
    // view it uses.
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64}) {
        (void)registry.WriteValue(view, hklm, kNtKey, u"RegisteredOwner", RegistryValue::String(u"Ada"));
        (void)registry.WriteValue(view, hklm, kNtKey, u"RegisteredOrganization", RegistryValue::String(u"Contoso"));
        (void)registry.WriteValue(view, hklm, kNtKey, u"BuildLabEx",
                                  RegistryValue::String(u"19041.1.amd64fre.vb_release.191206-1406"));
        (void)registry.WriteValue(view, hklm, u"SOFTWARE\\Microsoft\\InetStp", u"MajorVersion",
                                  RegistryValue::Dword(5));
        (void)registry.WriteValue(view, hklm, u"SOFTWARE\\Microsoft\\InetStp", u"MinorVersion",
                                  RegistryValue::Dword(1));
        (void)registry.WriteValue(view, hklm, u"SOFTWARE\\Microsoft\\Internet Explorer", u"Version",
                                  RegistryValue::String(u"9.10.9200.16384"));
    }
}

// Builds SettingSources with the 32-bit view and the target folder given a trailing backslash,
// then asks for one setting number. Each call builds its sources afresh from the fake's current
// state.
Text Setting(fake::FakePlatform& fake, int64_t number, TextView target = u"C:\\Program Files\\App") {
    SettingSources sources{fake.machine, fake.system, fake.registry, fake.files, RegistryView::Bits32,
                           WithTrailingBackslash(target)};
    return SystemSetting(sources, number);
}

TEST(SystemSettings, EveryNumberAnswersFromTheMachine) {
    fake::FakePlatform fake;
    SetUpWorkstation(fake);
    const char16_t* const expected[] = {
        /* 0 */ u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE",
        /* 8 */ u"TRUE", u"TRUE", u"TRUE", u"FALSE", u"FALSE",
        /* 13 */ u"TRUE", u"TRUE", u"TRUE", u"TRUE",
        /* 17 */ u"FALSE", u"TRUE",
        /* 19 */ u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"FALSE",
        /* 27 */ u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"FALSE",
        /* 33 */ u"1033", u"English (United States)", u"Ada", u"Contoso",
        /* 37 */ u"FALSE", u"FALSE", u"FALSE", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE",
        /* 45 */ u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE",
        /* 53 */ u"FALSE", u"TRUE", u"TRUE", u"TRUE", u"TRUE", u"TRUE",
        /* 59 */ u"", u"tester", u"QUORVANE-PC", u"QUORVANE-PC", u"ADMIN", u"96",
        /* 65 */ u"TRUE", u"TRUE", u"FALSE", u"FALSE", u"TRUE", u"FALSE", u"FALSE",
        /* 72 */ u"TRUE", u"FALSE", u"TRUE", u"AMD64", u"FALSE", u"TRUE", u"TRUE", u"TRUE",
        /* 80 */ u"FALSE", u"FALSE", u"1920", u"1080", u"8192", u"TRUE", u"TRUE",
        /* 87 */ u"TRUE", u"FALSE", u"FALSE", u"FALSE", u"2", u"TRUE", u"FALSE", u"FALSE",
        /* 95 */ u"TRUE", u"TRUE", u"FALSE", u"TRUE", u"FALSE", u"TRUE",
    };
    // Ties the table length to kLastSystemSetting + 1, so adding a setting number fails to compile
    // until its expected answer is added.
    static_assert(std::size(expected) == kLastSystemSetting + 1);
    for (int number = 0; number <= kLastSystemSetting; ++number)
        EXPECT_EQ(Setting(fake, number), expected[number]) << "setting " << number;
    // The solid-state query receives the target folder with the trailing backslash that Setting
    // added.
    EXPECT_EQ(fake.machine.solid_state_queries.back(), u"C:\\Program Files\\App\\");
}

TEST(SystemSettings, RowsFollowTheMachineAtTheirLimits) {
    using Change = std::function<void(fake::FakePlatform&)>;
    // Returns a Change that replaces the whole version record, with fields in the same order as in
    // SetUpWorkstation.
    const auto version = [](bool nt, uint32_t major, uint32_t minor, uint32_t build, const char16_t* service_pack,
                            bool workstation) {
        return Change([=](fake::FakePlatform& fake) {
            fake.machine.version = {nt, major, minor, build, service_pack, workstation};
        });
    };
    // Writes only the 32-bit view, the one Setting reads.
    const auto build_lab = [](const char16_t* text) {
        return Change([=](fake::FakePlatform& fake) {
            (void)fake.registry.WriteValue(RegistryView::Bits32, RegistryRoot::LocalMachine, kNtKey, u"BuildLabEx",
                                           RegistryValue::String(text));
        });
    };
    const auto board = [](const char16_t* text) {
        return Change([=](fake::FakePlatform& fake) { fake.machine.base_board = Text(text); });
    };
    // Replaces the set of groups the user's token holds; an empty set means none.
    const auto groups = [](std::set<TokenGroup> held) {
        return Change([=](fake::FakePlatform& fake) { fake.machine.token_groups = held; });
    };
    struct Case {
        const char* what;
        int number;
        std::vector<Change> changes;
        const char16_t* expected;
    };
    // Each row changes one fact at the edge of a setting's rule. For example, 62 MB of memory
    // passes setting 2 and 61 MB fails it. Numbers outside 0..kLastSystemSetting, such as 101 and
    // -1, answer empty text. A 17-character computer name comes back as its first 15 characters.
    const Case cases[] = {
        {"62 MB pass setting 2", 2, {[](auto& f) { f.machine.memory_legacy = 62u << 20; }}, u"TRUE"},
        {"61 MB fail setting 2", 2, {[](auto& f) { f.machine.memory_legacy = 61u << 20; }}, u"FALSE"},
        {"4 GB capped by the older call pass setting 7", 7, {[](auto& f) { f.machine.memory_legacy = 0x7FFFFFFFu; }},
         u"TRUE"},
        {"a 600 x 800 portrait screen", 8, {[](auto& f) { f.machine.screen = {600, 800, 32, 96}; }}, u"TRUE"},
        {"a 1024 x 700 screen", 9, {[](auto& f) { f.machine.screen = {1024, 700, 32, 96}; }}, u"FALSE"},
        {"15 bits per pixel", 14, {[](auto& f) { f.machine.screen = {1024, 768, 15, 96}; }}, u"FALSE"},
        {"no screen device context", 64, {[](auto& f) { f.machine.screen = {1024, 768, 0, -1}; }}, u"-1"},
        {"Windows 2000 is at least 98", 20, {version(true, 5, 0, 2195, u"Service Pack 4", true)}, u"TRUE"},
        {"98 first edition", 21, {version(false, 4, 10, 0x040A07CE, u"", true)}, u"FALSE"},
        {"98 second edition", 21, {version(false, 4, 10, 0x040A08AE, u" A ", true)}, u"TRUE"},
        {"NT family on 98", 18, {version(false, 4, 10, 0x040A08AE, u"", true)}, u"FALSE"},
        {"64-bit XP", 26, {version(true, 5, 2, 3790, u"Service Pack 2", true)}, u"FALSE"},
        {"Server 2003", 26, {version(true, 5, 2, 3790, u"", false)}, u"TRUE"},
        {"service pack 3", 29, {version(true, 5, 1, 2600, u"Service Pack 3", true)}, u"TRUE"},
        {"service pack 3 against 4", 30, {version(true, 5, 1, 2600, u"Service Pack 3", true)}, u"FALSE"},
        {"Server 2008 without a service pack", 76, {version(true, 6, 0, 6001, u"", false)}, u"FALSE"},
        {"Server 2008 SP1", 76, {version(true, 6, 0, 6001, u"Service Pack 1", false)}, u"TRUE"},
        {"Server 2008 R2", 76, {version(true, 6, 1, 7600, u"", false)}, u"TRUE"},
        {"8.1 without update 1", 95, {version(true, 6, 3, 9600, u"", true), build_lab(u"9600.16384.x")}, u"FALSE"},
        {"8.1 update 1", 95, {version(true, 6, 3, 9600, u"", true), build_lab(u"9600.17031.x")}, u"TRUE"},
        {"Server 2012 R2 update 1", 97, {version(true, 6, 3, 9600, u"", false), build_lab(u"9600.17031.x")}, u"TRUE"},
        {"10 build 10240", 100, {version(true, 10, 0, 10240, u"", true)}, u"FALSE"},
        {"10 build 10586", 100, {version(true, 10, 0, 10586, u"", true)}, u"TRUE"},
        {"administrators on 98", 0, {version(false, 4, 10, 0x040A08AE, u"", true), groups({})}, u"TRUE"},
        {"power users", 63, {groups({TokenGroup::PowerUsers, TokenGroup::Users})}, u"POWER"},
        {"users", 63, {groups({TokenGroup::Users})}, u"USER"},
        {"guests", 63, {groups({TokenGroup::Guests})}, u"GUEST"},
        {"no group", 63, {groups({})}, u"ERROR"},
        {"no domain on ME", 62, {version(false, 4, 90, 0x045A0BB8, u"", true)}, u""},
        {"a Hyper-V board", 74, {board(u"Microsoft Corporation Virtual Machine")}, u"FALSE"},
        {"a Hyper-V board is a Microsoft VM", 90, {board(u"Microsoft Corporation Virtual Machine")}, u"TRUE"},
        {"a Surface Pro", 90, {board(u"Microsoft Corporation Surface Pro 4")}, u"FALSE"},
        {"a VMware guest", 74, {[](auto& f) { f.machine.vmware = true; }}, u"FALSE"},
        {"no web server", 58,
         {[](auto& f) {
             (void)f.registry.DeleteKey(RegistryView::Bits32, RegistryRoot::LocalMachine,
                                        u"SOFTWARE\\Microsoft\\InetStp");
         }},
         u"FALSE"},
        {"memory without the 64-bit call", 84,
         {[](auto& f) {
             // With the 64-bit memory call reset, the answer comes from memory_legacy.
             f.machine.memory.reset();
             // 536,346,624 / 1,048,576 = 511.5, reported as "512".
             f.machine.memory_legacy = 536346624;  // 511.5 MB
         }},
         u"512"},
        {"a solid-state query that fails", 96, {[](auto& f) { f.machine.solid_state.reset(); }}, u"FALSE"},
        {"a long computer name", 61, {[](auto& f) { f.machine.computer_name = u"ABCDEFGHIJKLMNOPQ"; }},
         u"ABCDEFGHIJKLMNO"},
        {"number 101", 101, {}, u""},
        {"number -1", -1, {}, u""},
    };
    for (const Case& c : cases) {
        // A new fake per row, so one row's changes never reach the next. Changes apply in list
        // order after the workstation setup.
        fake::FakePlatform fake;
        SetUpWorkstation(fake);
        for (const Change& change : c.changes) change(fake);
        EXPECT_EQ(Setting(fake, c.number), c.expected) << c.what;
    }
}

TEST(SystemSettings, CommandStoresTheAnswerAndRefusesANonNumber) {
    CommandScript script;
    SetUpWorkstation(script.fake);
    // The setting number arrives as text. "75" answers "AMD64" on the workstation, and "x1" is not
    // a number.
    script.Add(u"Get System Settings", {u"Result", u"75"});
    const size_t statement = script.Add(u"Get System Settings", {u"Result", u"x1"});
    script.Run({});
    // Variables set as "Result" are read back under the upper-case name.
    EXPECT_EQ(script.Value(u"RESULT"), u"AMD64");
    // The bad number produces a runtime error naming the statement index that Add returned, and
    // the first statement's result is still stored.
    EXPECT_EQ(script.Messages(), std::vector<Text>{RuntimeErrorReport(statement, u"'x1' is not a valid integer value")});
}

TEST(VersionTokens, EachWindowsVersionHasItsToken) {
    struct Case {
        WindowsVersion version;
        const char16_t* token;
    };
    // Builds an NT-family version; the defaults give a workstation with no service pack, no update
    // 1 and build 9600.
    const auto nt = [](uint32_t major, uint32_t minor, bool server = false, uint32_t service_pack = 0,
                       bool update1 = false, uint32_t build = 9600) {
        return WindowsVersion{true, major, minor, build, service_pack, server, update1};
    };
    const auto old = [](uint32_t minor) { return WindowsVersion{false, 4, minor, 1000, 0, false, false}; };
    // Examples: 6.0 as a server without a service pack is "VISTA", with service pack 1 it is
    // "2008". 10.0 build 10240 is "TEN", and 10586 is "TENTWO". Unknown numbers in either family
    // give "UNKNOWN".
    const Case cases[] = {
        {nt(4, 0), u"NT4"},
        {nt(5, 0), u"2000"},
        {nt(5, 1), u"XP"},
        {nt(5, 2), u"XP"},
        {nt(5, 2, true), u"2003"},
        {nt(6, 0), u"VISTA"},
        {nt(6, 0, false, 2), u"VISTA"},
        {nt(6, 0, true), u"VISTA"},
        {nt(6, 0, true, 1), u"2008"},
        {nt(6, 1), u"SEVEN"},
        {nt(6, 1, true), u"2008R2"},
        {nt(6, 2), u"METRO"},
        {nt(6, 2, true), u"SERVER8"},
        {nt(6, 3), u"METROR2"},
        {nt(6, 3, false, 0, true), u"METROR2U1"},
        {nt(6, 3, true), u"SERVER8R2"},
        {nt(6, 3, true, 0, true), u"SERVER8R2U1"},
        {nt(6, 4, false, 0, false, 9841), u"TEN"},
        {nt(10, 0, false, 0, false, 10240), u"TEN"},
        {nt(10, 0, false, 0, false, 10586), u"TENTWO"},
        {nt(10, 0, true, 0, false, 17763), u"SERVERTEN"},
        {nt(10, 1), u"UNKNOWN"},
        {nt(3, 51), u"UNKNOWN"},
        {old(0), u"95"},
        {old(10), u"98"},
        {old(11), u"98SE"},
        {old(90), u"ME"},
        {old(3), u"UNKNOWN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionToken(c.version), c.token)
            << c.version.major << "." << c.version.minor << " server " << c.version.server;
}

TEST(VersionTokens, RecordFollowsTheBuildAndServicePackRules) {
    struct Case {
        VersionRecord record;
        const char16_t* build_lab;  // null: no BuildLabEx value
        const char16_t* token;
        uint32_t service_pack;
    };
    const Case cases[] = {
        {{false, 4, 10, 67766445, u"", true}, nullptr, u"98", 0},      // build 2221
        {{false, 4, 10, 67766446, u" A ", true}, nullptr, u"98SE", 0},  // build 2222
        {{false, 4, 0, 67109814, u"", true}, nullptr, u"95", 0},
        {{true, 5, 1, 2600, u"Service Pack 3", true}, nullptr, u"XP", 3},
        {{true, 5, 0, 2195, u"Service Pack 10", true}, nullptr, u"2000", 10},
        {{true, 6, 0, 6002, u"Service Pack 2", false}, nullptr, u"2008", 2},
        {{true, 6, 3, 9600, u"", true}, u"9600.17031.winblue_gdr.140221-1952", u"METROR2U1", 0},
        {{true, 6, 3, 9600, u"", true}, u"9600.17030.winblue", u"METROR2", 0},
        {{true, 6, 3, 9600, u"", true}, u"9600", u"METROR2", 0},
        {{true, 6, 3, 9600, u"", false}, u"9600.x.y", u"SERVER8R2", 0},
    };
    // ReadWindowsVersion takes the service-pack number from the text ("Service Pack 10" gives 10).
    // It reads BuildLabEx in the view passed in, here the 64-bit one. "9600.17031" counts as
    // update 1, while "9600.17030" and a bare "9600" do not.
    for (const Case& c : cases) {
        fake::FakePlatform fake;
        fake.machine.version = c.record;
        if (c.build_lab)
            (void)fake.registry.WriteValue(RegistryView::Bits64, RegistryRoot::LocalMachine, kNtKey, u"BuildLabEx",
                                           RegistryValue::String(c.build_lab));
        const WindowsVersion version = ReadWindowsVersion(fake.machine, fake.registry, RegistryView::Bits64);
        EXPECT_EQ(VersionToken(version), c.token) << ToUtf8(c.token);
        EXPECT_EQ(version.service_pack, c.service_pack) << ToUtf8(c.token);
    }
}

TEST(VersionTokens, CommandGivesTokenOrServicePack) {
    CommandScript script;
    script.fake.machine.version = {true, 5, 1, 2600, u"Service Pack 3", true};
    // The second argument picks the answer: TRUE gives the version token, and FALSE gives the
    // service-pack number.
    script.Add(u"Get OS or SP Level", {u"Token", u"TRUE"});
    script.Add(u"Get OS or SP Level", {u"Pack", u"FALSE"});
    script.Run();
    EXPECT_EQ(script.Value(u"TOKEN"), u"XP");
    EXPECT_EQ(script.Value(u"PACK"), u"3");
}

// ---- folders ----

TEST(FolderLocation, NumbersSelectTheirFolders) {
    fake::FakePlatform fake;
    // The shell's folder table, keyed by folder number; numbers missing from it have no shell
    // answer.
    fake.machine.special_folders = {{5, u"C:\\Users\\tester\\Documents"},
                                    {46, u"C:\\Users\\Public\\Documents"},
                                    {32, u"C:\\Users\\tester\\Cache"},
                                    {40, u"C:\\Users\\tester"},
                                    {62, u"C:\\Users"}};
    const auto hklm = RegistryRoot::LocalMachine;
    (void)fake.registry.WriteValue(RegistryView::Bits64, hklm, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                   u"ProgramFilesDir", RegistryValue::String(u"C:\\Program Files"));
    (void)fake.registry.WriteValue(RegistryView::Bits32, hklm, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                   u"ProgramFilesDir", RegistryValue::String(u"C:\\Program Files (x86)"));
    (void)fake.registry.WriteValue(RegistryView::Bits32, hklm, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                   u"CommonFilesDir", RegistryValue::String(u"C:\\Program Files (x86)\\Common Files"));
    (void)fake.registry.WriteValue(RegistryView::Bits32, hklm, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup",
                                   u"BootDir", RegistryValue::String(u"C:\\"));
    (void)fake.registry.WriteValue(RegistryView::Bits32, RegistryRoot::CurrentUser,
                                   u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\",
                                   u"AppData", RegistryValue::String(u"C:\\Users\\tester\\AppData\\Roaming"));
    (void)fake.registry.WriteValue(RegistryView::Bits32, hklm,
                                   u"SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots", u"/",
                                   RegistryValue::String(u"c:\\inetpub\\wwwroot,,201"));
    struct Case {
        int64_t number;
        bool common;
        bool script_64_bit;
        const char16_t* expected;
    };
    // Every answer that is found ends with a backslash, and an unknown number gives empty text.
    // Number 20 follows the view: the 32-bit script reads the "(x86)" ProgramFilesDir and the
    // 64-bit script reads the other. Number 27 keeps the text before the first comma of the
    // virtual-root value.
    const Case cases[] = {
        {0, false, false, u"C:\\Users\\tester\\Cache\\"},
        {0, true, false, u"C:\\Users\\tester\\Cache\\"},
        {2, false, false, u"C:\\Users\\tester\\Documents\\"},
        {2, true, false, u"C:\\Users\\Public\\Documents\\"},
        {3, false, false, u""},  // the shell knows no favorites folder here
        {9, false, false, u"C:\\"},
        {10, false, false, u"D:\\"},
        {19, false, false, u"C:\\Users\\tester\\"},
        {19, true, false, u"C:\\Users\\"},
        {20, false, false, u"C:\\Program Files (x86)\\"},
        {20, false, true, u"C:\\Program Files\\"},
        {20, true, false, u"C:\\Program Files (x86)\\Common Files\\"},
        {23, false, false, u"C:\\Windows\\SysWOW64\\"},
        {23, false, true, u"C:\\Windows\\system32\\"},
        {25, false, false, u"C:\\Windows\\"},
        {26, false, false, u"C:\\Users\\tester\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\"},
        {27, false, false, u"c:\\inetpub\\wwwroot\\"},
        {29, false, false, u""},
        {30, false, false, u""},
        {-1, false, false, u""},
    };
    for (const Case& c : cases) {
        // The view and the 64-bit flag move together, as they would for a real script of either
        // kind.
        FolderSources sources{fake.machine, fake.system, fake.registry,
                              c.script_64_bit ? RegistryView::Bits64 : RegistryView::Bits32, c.script_64_bit};
        EXPECT_EQ(FolderLocation(sources, c.number, c.common), c.expected) << c.number << " common " << c.common;
    }
}

TEST(FolderLocation, WebRootPrefersTheConfiguredPathExpanded) {
    fake::FakePlatform fake;
    // Supplies the variable the expand-string value refers to, so "%SystemDrive%" becomes "C:".
    fake.system.environment.push_back({u"SystemDrive", u"C:"});
    (void)fake.registry.WriteValue(RegistryView::Bits32, RegistryRoot::LocalMachine, u"SOFTWARE\\Microsoft\\InetStp",
                                   u"PathWWWRoot", RegistryValue::ExpandString(u"%SystemDrive%\\inetpub\\wwwroot"));
    FolderSources sources{fake.machine, fake.system, fake.registry, RegistryView::Bits32, false};
    EXPECT_EQ(FolderLocation(sources, 27, false), u"C:\\inetpub\\wwwroot\\");
}

// ---- registry ----

void FillRegistry(fake::FakePlatform& fake) {
    fake::FakeRegistry& registry = fake.registry;
    const auto hklm = RegistryRoot::LocalMachine;
    // Writes under one test key, in the view given.
    const auto write = [&](RegistryView view, TextView name, const RegistryValue& value) {
        (void)registry.WriteValue(view, hklm, u"SOFTWARE\\Quorvane", name, value);
    };
    // "Bits" differs between the two views, so a read shows which view was used.
    write(RegistryView::Bits32, u"Bits", RegistryValue::String(u"32"));
    write(RegistryView::Bits64, u"Bits", RegistryValue::String(u"64"));
    write(RegistryView::Bits32, u"", RegistryValue::String(u"default"));
    // Stored as 0xFFFFFFFE, which Check Registry reports as the signed value -2.
    write(RegistryView::Bits32, u"Number", RegistryValue::Dword(0xFFFFFFFEu));
    write(RegistryView::Bits32, u"Bytes", RegistryValue::Binary(std::string("\x01\xAB", 2)));
    write(RegistryView::Bits32, u"List", RegistryValue::MultiString({u"a", u"b"}));
    write(RegistryView::Bits32, u"Path", RegistryValue::ExpandString(u"%TEMP%\\x"));
    write(RegistryView::Bits32, u"Wide", RegistryValue::Qword(5));
    (void)registry.CreateKey(RegistryView::Bits32, hklm, u"SOFTWARE\\Quorvane\\Beta");
    (void)registry.CreateKey(RegistryView::Bits32, hklm, u"SOFTWARE\\Quorvane\\alpha");
    // A remote computer gets its own registry, holding only a different "Bits" value.
    fake::FakeRegistry& remote = registry.AddRemoteComputer(u"FILESERVER");
    (void)remote.WriteValue(RegistryView::Bits32, hklm, u"SOFTWARE\\Quorvane", u"Bits", RegistryValue::String(u"remote"));
}

class RegistryCommands : public ::testing::Test {
protected:
    // SetUp runs before each test body, so script starts with the filled registry.
    void SetUp() override { FillRegistry(script.fake); }
    CommandScript script;
};

TEST_F(RegistryCommands, CheckGivesValuesAndTokensReadGivesEmptyForTokens) {
    struct Case {
        const char16_t* target;
        const char16_t* root;
        const char16_t* key;
        const char16_t* value;
        const char16_t* checked;
    };
    // Columns are: target variable (with an optional "|computer"), root number, key, value name,
    // and what Check Registry stores. Binary data comes out as hex, a multi-string is joined with
    // "$NEWLINE$", and an expand string is not expanded. The computer part loses its leading
    // backslashes, ignores case and expands "$SERVER$". An unknown computer gives "NO$COMPUTER".
    const Case cases[] = {
        {u"R", u"2", u"SOFTWARE\\Quorvane", u"Bits", u"32"},
        {u"R", u"2", u"SOFTWARE\\\\Quorvane", u"", u"default"},
        {u"R", u"2", u"SOFTWARE\\Quorvane", u"Number", u"-2"},
        {u"R", u"2", u"SOFTWARE\\Quorvane", u"Bytes", u"01AB"},
        {u"R", u"2", u"SOFTWARE\\Quorvane", u"List", u"a$NEWLINE$b"},
        {u"R", u"2", u"SOFTWARE\\Quorvane", u"Path", u"%TEMP%\\x"},
        {u"R", u"2", u"SOFTWARE\\Quorvane", u"Wide", u"UNKNOWN$TYPE"},
        {u"R", u"2", u"SOFTWARE\\Quorvane", u"Missing", u"NO$VALUE"},
        {u"R", u"2", u"SOFTWARE\\Missing", u"Bits", u"NO$KEY"},
        {u"R", u"7", u"SOFTWARE\\Quorvane", u"Bits", u"NO$KEY"},
        {u"R|FILESERVER", u"2", u"SOFTWARE\\Quorvane", u"Bits", u"remote"},
        {u"R|\\\\fileserver", u"2", u"SOFTWARE\\Quorvane", u"Bits", u"remote"},
        {u"R|$SERVER$", u"2", u"SOFTWARE\\Quorvane", u"Bits", u"remote"},
        {u"R|NOWHERE", u"2", u"SOFTWARE\\Quorvane", u"Bits", u"NO$COMPUTER"},
        // A computer is used only with HKLM and HKU.
        {u"R|NOWHERE", u"1", u"SOFTWARE\\Missing", u"Bits", u"NO$KEY"},
    };
    for (const Case& c : cases) {
        for (const char16_t* command : {u"Check Registry", u"Read Registry"}) {
            // A fresh script per case and command, so each command starts from the same registry
            // and variables.
            CommandScript run;
            FillRegistry(run.fake);
            run.Set(u"SERVER", u"FILESERVER");
            run.Add(command, {c.target, c.root, c.key, c.value});
            run.Run();
            const bool check = Text(command) == u"Check Registry";
            // Read Registry stores empty text where Check Registry stores a registry token such as
            // "NO$KEY", and the same value otherwise.
            const Text expected = check || !IsRegistryToken(c.checked) ? Text(c.checked) : Text();
            EXPECT_EQ(run.Value(u"R"), expected) << ToUtf8(command) << " " << ToUtf8(c.target) << " " << ToUtf8(c.value);
        }
    }
}

TEST_F(RegistryCommands, SixtyFourBitModeReadsTheOtherView) {
    script.Add(u"Read Registry", {u"Before", u"2", u"SOFTWARE\\Quorvane", u"Bits"});
    script.Run();
    EXPECT_EQ(script.Value(u"BEFORE"), u"32");
    CommandScript wide;
    FillRegistry(wide.fake);
    // X64 mode makes Read Registry use the 64-bit view, where "Bits" holds "64".
    wide.context.bitness_mode = BitnessMode::X64;
    wide.Add(u"Read Registry", {u"After", u"2", u"SOFTWARE\\Quorvane", u"Bits"});
    wide.Run();
    EXPECT_EQ(wide.Value(u"AFTER"), u"64");
}

TEST_F(RegistryCommands, FindAllListsValuesOrSubkeys) {
    script.Add(u"Find All Registry", {u"Values", u"2", u"SOFTWARE\\Quorvane", u"FALSE"});
    script.Add(u"Find All Registry", {u"Keys", u"2", u"SOFTWARE\\Quorvane", u"TRUE"});
    script.Add(u"Find All Registry", {u"None", u"2", u"SOFTWARE\\Missing", u"TRUE"});
    script.Add(u"Find All Registry", {u"Far|NOWHERE", u"2", u"SOFTWARE\\Quorvane", u"TRUE"});
    script.Run();
    // Values come back in the order they were written, with the empty name shown as "(Default)".
    // Subkeys come back as "alpha" before "Beta" even though "Beta" was created first. A missing
    // key and an unknown computer both give empty text.
    EXPECT_EQ(script.Value(u"VALUES"),
              u"Bits$NEWLINE$(Default)$NEWLINE$Number$NEWLINE$Bytes$NEWLINE$List$NEWLINE$Path$NEWLINE$Wide");
    EXPECT_EQ(script.Value(u"KEYS"), u"alpha$NEWLINE$Beta");
    EXPECT_EQ(script.Value(u"NONE"), u"");
    EXPECT_EQ(script.Value(u"FAR"), u"");
}

// ---- processes, services, computers ----

TEST(ProcessAndServiceChecks, FindRunningProcessesAndServiceStates) {
    CommandScript script;
    // Process names are matched in any case but in full: "notepad" without ".exe" is not found.
    script.fake.processes.running = {{4, u"System"}, {812, u"notepad.exe"}, {900, u"svchost.exe"}};
    // Service state numbers map as the expected results show: 4 is RUNNING, 1 is STOPPED, 7 is
    // PAUSED, and 9, like a missing service, is NOTINSTALLED.
    script.fake.machine.services = {{u"spooler", 4}, {u"w32time", 1}, {u"odd", 9}};
    // The remote table is keyed by the lower-case name, while the command passes "\\FILESERVER";
    // the leading backslashes are dropped before lookup. An unknown computer also gives
    // NOTINSTALLED.
    script.fake.machine.remote_services[u"fileserver"] = {{u"spooler", 7}};
    script.Add(u"Check Process", {u"NOTEPAD.EXE", u"Notepad"});
    script.Add(u"Check Process", {u"notepad", u"NoExtension"});
    script.Add(u"Check Process", {u"calc.exe", u"Calc"});
    script.Add(u"Check Service", {u"Spooler", u"", u"Spooler"});
    script.Add(u"Check Service", {u"W32Time", u"", u"TimeService"});
    script.Add(u"Check Service", {u"odd", u"", u"Odd"});
    script.Add(u"Check Service", {u"nothere", u"", u"Missing"});
    script.Add(u"Check Service", {u"spooler", u"\\\\FILESERVER", u"Remote"});
    script.Add(u"Check Service", {u"spooler", u"NOWHERE", u"Unreachable"});
    script.Run();
    const std::pair<const char16_t*, const char16_t*> expected[] = {
        {u"NOTEPAD", u"TRUE"},     {u"NOEXTENSION", u"FALSE"}, {u"CALC", u"FALSE"},
        {u"SPOOLER", u"RUNNING"},  {u"TIMESERVICE", u"STOPPED"},      {u"ODD", u"NOTINSTALLED"},
        {u"MISSING", u"NOTINSTALLED"}, {u"REMOTE", u"PAUSED"}, {u"UNREACHABLE", u"NOTINSTALLED"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(script.Value(name), value) << ToUtf8(name);
}

TEST(ProcessAndServiceChecks, AProcessListThatCannotBeReadFindsNothing) {
    CommandScript script;
    script.fake.processes.running = {{812, u"notepad.exe"}};
    // A failed process listing counts as no match, so the result is FALSE and no error is
    // reported.
    script.fake.processes.calls.FailCall(u"ListProcesses", system_error::kAccessDenied);
    script.Add(u"Check Process", {u"notepad.exe", u"Found"});
    script.Run();
    EXPECT_EQ(script.Value(u"FOUND"), u"FALSE");
}

TEST(CheckComputer, ConnectsOnAWorkerAndGivesUpAtTheTimeOut) {
    CommandScript script;
    script.fake.machine.reachable_computers = {u"fileserver"};
    // Each connection attempt would take 20 seconds, longer than the run is allowed to last.
    script.fake.machine.wmi_delay_milliseconds = 20000;
    script.Set(u"NAME", u"FileServer");
    script.Add(u"Check Computer", {u"$NAME$", u"Reachable"});
    script.Add(u"Check Computer", {u"", u"Local"});
    // The part after the bar is the time-out.
    script.Add(u"Check Computer", {u"FARAWAY|1", u"Far"});
    const auto started = std::chrono::steady_clock::now();
    script.Run();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(script.Value(u"REACHABLE"), u"TRUE");
    EXPECT_EQ(script.Value(u"LOCAL"), u"TRUE");
    EXPECT_EQ(script.Value(u"FAR"), u"FALSE");
    // Three commands finished in under 15 seconds, so no call waited out the 20-second delay.
    EXPECT_LT(elapsed, std::chrono::seconds(15));  // the 20-second attempt was given up
    // The ConnectWmi calls show the target each command passed. "$NAME$" arrives expanded with its
    // case kept, an empty name becomes ".", and "FARAWAY|1" has its time-out part removed.
    const std::vector<Text> asked = [&] {
        std::vector<Text> subjects;
        for (const auto& call : script.fake.machine.calls.Calls())
            if (call.operation == u"ConnectWmi") subjects.push_back(call.subject);
        return subjects;
    }();
    EXPECT_EQ(asked, (std::vector<Text>{u"FileServer", u".", u"FARAWAY"}));
}

TEST(CheckComputer, CancellationEndsTheWaitWithFalse) {
    CommandScript script;
    script.fake.machine.wmi_delay_milliseconds = 20000;
    // With this variable set to TRUE, the wait ends early and the command stores FALSE.
    script.Set(u"QUIB_IsCancelled", u"TRUE");
    script.Add(u"Check Computer", {u"FARAWAY", u"Far"});
    const auto started = std::chrono::steady_clock::now();
    script.Run();
    EXPECT_EQ(script.Value(u"FAR"), u"FALSE");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(CheckComputer, ANonNumericTimeOutIsAnError) {
    CommandScript script;
    // Text after the bar must be an integer; "soon" makes a runtime error naming this statement.
    const size_t statement = script.Add(u"Check Computer", {u"FARAWAY|soon", u"Far"});
    script.Run({});
    EXPECT_EQ(script.Messages(), std::vector<Text>{RuntimeErrorReport(statement, u"'soon' is not a valid integer value")});
}

TEST(FindAllComputers, BuildsTheDirectoryPathAndSkipsControllers) {
    CommandScript script;
    // The leading backslashes of LOGONSERVER are dropped to give the server "DC01". The domain is
    // lowered and split into "DC=" parts, giving the directory key used below.
    script.fake.system.environment.push_back({u"LOGONSERVER", u"\\\\DC01"});
    script.fake.system.environment.push_back({u"USERDNSDOMAIN", u"CORP.Example.COM"});
    const std::vector<MachineQueries::DirectoryComputer> computers = {
        {u"dc01.corp.example.com", u"516"}, {u"pc1.corp.example.com", u"515"}, {u"pc2.corp.example.com", u"515"}};
    script.fake.machine.directory[u"DC01/DC=corp,DC=example,DC=com"] = computers;
    script.fake.machine.directory[u"ads.example.com/DC=example,DC=com"] = computers;
    // "$Domain$" stores into DOMAIN. With these flags the entry whose second field is "516" is
    // left out, while the second command's flags keep it. Names are joined with "|", and a server
    // or path with no directory entry gives empty text.
    script.Add(u"Find All Computers", {u"$Domain$", u"FALSE", u"TRUE", u"", u"", u""});
    script.Add(u"Find All Computers", {u"All", u"TRUE", u"FALSE", u"", u"DC=example,DC=com", u"\\\\ads.example.com"});
    script.Add(u"Find All Computers", {u"None", u"TRUE", u"FALSE", u"", u"DC=other", u"nowhere"});
    script.Run();
    EXPECT_EQ(script.Value(u"DOMAIN"), u"pc1.corp.example.com|pc2.corp.example.com");
    EXPECT_EQ(script.Value(u"ALL"), u"dc01.corp.example.com|pc1.corp.example.com|pc2.corp.example.com");
    EXPECT_EQ(script.Value(u"NONE"), u"");
}

}  // namespace
}  // namespace zev
