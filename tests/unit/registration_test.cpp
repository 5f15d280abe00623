// Apply Changes and Apply Patch on the fake platform: result codes, the source search,
// the engine cache folder with its files and access list, the uninstall and Ident.Cache
// keys, the tags, pins, and the removal of all of it.
#include <gtest/gtest.h>

#include <functional>

#include "engines/native_engine.h"
#include "engines/native_log.h"
#include "engines/registration.h"
#include "platform/access_list.h"
#include "tests/unit/command_script.h"

namespace zev {
namespace {

using testing::CommandScript;
using fake::FakeAccessControl;
using fake::FakeFileSystem;
using fake::FakeRegistry;
using fake::FakeShellLinks;

// The product code. It names the marker file placed beside the setup, it is appended to both
// registry key prefixes below, and it is the first line the tests expect in instance.dat.
constexpr char16_t kProduct[] = u"{00000000-0000-0000-0000-000000000000}";
constexpr char16_t kCache[] = u"C:\\Cache\\{00000000-0000-0000-0000-000000000001}\\";
// The uninstall key named after the display name "Test Product", which the first test also reads
// back as DisplayName. The key named by the product code is kProductKey.
constexpr char16_t kUninstallKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Test Product";
// The Ident.Cache key. Its default (unnamed) value holds the cache folder, and ProductLogsExist
// consults it to decide whether the logs in a folder belong to this build.
const Text kIdentKey = Text(kIdentCacheKey) + kProduct;
// A second uninstall key named by the product code. The registration-root test expects it only
// when the fake system is of the NT family.
const Text kProductKey = Text(kUninstallKeyPrefix) + kProduct;

// A product on the fake machine: the engine with its files in C:\Setup, its cache below
// C:\Cache, its statements in deferred native mode.
struct Product {
    // Builds the machine once: engine, registry parents, setup files, and then a first script. The
    // fake platform outlives every Begin, so later runs see what earlier ones left.
    Product() {
        // Connects the engine to this script's context first; NativeEngineOf below and every later
        // run use that context's engine.
        ConnectNativeEngine(script.context);
        // Replaces the engine's sleep with a no-op, so any wait the engine asks for returns at
        // once and the tests keep no real time.
        NativeEngineOf(script.context).sleep = [](uint32_t) {};
        // Both registration roots get the shared Uninstall parent, so registration can write under
        // either one. The uninstall test also checks that this parent outlives the product's
        // removal.
        for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine})
            fake().registry.CreateKey(kRegistrationView, root, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall")
                .OrThrow();
        fake().files.AddFolder(u"C:\\Windows");
        // The media files the install copies into the cache. InstallFillsTheCacheFolder compares
        // each cached copy byte for byte with these contents.
        fake().files.AddFile(u"C:\\Setup\\setup.exe", "engine");
        fake().files.AddFile(u"C:\\Setup\\setup.res", "resources");
        fake().files.AddFile(u"C:\\Setup\\zev.lib", "archives");
        fake().files.AddFile(u"C:\\Setup\\setup.bmp", "bitmap");
        // The package is placed under C:\Temp\zev1, not C:\Setup, yet the cache is still expected
        // to receive it as setup.msi with the content "package".
        fake().files.AddFile(u"C:\\Temp\\zev1\\setup.msi", "package");
        // The source of the single Install Files statement, linked through the Section(13) row
        // that InstallFile adds.
        fake().files.AddFile(u"C:\\Setup\\a.txt", "alpha");
        // An empty file named by the product code, beside the setup. The maintenance tests delete
        // it to make the sources count as gone, and the repair test accepts D:\Media only because
        // D:\Media\data holds this same marker.
        fake().files.AddFile(Text(u"C:\\Setup\\") + kProduct, "");
        // The six entries read back, in this order, as Publisher, Contact, HelpLink,
        // URLUpdateInfo, Comments and DisplayVersion. The last one, 2.5.1, also gives VersionMajor
        // 2 and VersionMinor 5.
        auto& info = script.script.Sections().Section(6);
        info = {u"Delvenor Labs", u"help@example.com", u"https://example.com/help", u"https://example.com/update",
                u"A product", u"2.5.1"};
        // Begin replaces the whole statement table, so the constructor ends with the same fresh
        // script that a test would otherwise start from.
        Begin();
    }
    // The fake machine shared by every run of this product: files, registry, access lists, UI
    // answers and shell links.
    fake::FakePlatform& fake() { return script.fake; }

    // A new script on the same machine and engine.
    void Begin(TextView all_users = u"FALSE") {
        // Only the statement table and the variables set below are renewed. The context, its
        // engine and the fake machine are kept, so an uninstall or repair run finds the first
        // run's cache, keys and files.
        script.script = StatementTableBuilder();
        // The product facts are filled again because the new table starts without them;
        // registration reads them in every run.
        auto& info = script.script.Sections().Section(6);
        info = {u"Delvenor Labs", u"help@example.com", u"https://example.com/help", u"https://example.com/update",
                u"A product", u"2.5.1"};
        // Setting this to FALSE makes Apply Changes and Apply Patch fail with the Windows
        // Installer message checked further down.
        script.Set(u"NATIVE_ENGINE", u"TRUE");
        script.Set(u"DELAYUNTIL_APPLYCHANGES", u"TRUE");
        // ALLUSERS picks the registration root. TRUE selects LocalMachine, and it also makes the
        // cache folder get the administrators-only access list.
        script.Set(u"ALLUSERS", all_users);
        script.Set(u"NATIVE_HARDLINK", u"FALSE");
        // The target folder is reported back as InstallLocation, trailing backslash included.
        script.Set(u"TARGETDIR", u"C:\\Program Files\\Test Product\\");
    }
    void InstallFile() {
        // Adds one Install Files statement into the program folder. The index it returns ties
        // together the header entries added below.
        const size_t index = script.Add(u"Install Files", {u"", u"", u"C:\\Program Files\\Test Product", u"FALSE",
                                                            u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"FALSE",
                                                            u"FALSE", u"FALSE"});
        // For statement index 3, Section(10) gains "H3" followed by "3", and Section(13) gains the
        // row H3, NEWHEADER, a.txt, "". That row is what makes the statement copy C:\Setup\a.txt.
        auto& headers = script.script.Sections().Section(10);
        headers.push_back(u"H" + FromInt(static_cast<int64_t>(index)));
        headers.push_back(FromInt(static_cast<int64_t>(index)));
        auto& table = script.script.Sections().Section(13);
        table.insert(table.end(), {u"H" + FromInt(static_cast<int64_t>(index)), u"NEWHEADER", u"a.txt", u""});
    }
    void Apply(TextView install, TextView uninstall, TextView result = u"RESULT") {
        // The arguments are, in order: an empty entry, the result variable, the install flag and
        // the uninstall flag. A result written as "$SUCCESS$" stores its value in SUCCESS, as
        // ResultCodesAndTexts shows.
        script.Add(u"Apply Changes", {u"", Text(result), Text(install), Text(uninstall)});
    }
    // By default the run is made with /s, under which the maintenance tests see no folder prompts,
    // and with the cache root that yields kCache. The repair test leaves out /s so that it can be
    // asked.
    void Run(std::vector<Text> arguments = {u"/s", u"OVERRIDECACHE=C:\\Cache\\"}) { script.Run(arguments); }
    // Installs the product in a run of its own.
    void Install(TextView all_users = u"FALSE") {
        // An ASSERT inside this helper ends only the helper, not the test. Callers therefore go on
        // after a failed install and report further mismatches.
        Begin(all_users);
        InstallFile();
        Apply(u"TRUE", u"FALSE");
        Run();
        ASSERT_EQ(script.Value(u"RESULT"), u"COMPLETE");
    }
    Text Read(RegistryRoot root, TextView key, TextView name) {
        // A missing value reads as "<missing>", so an absent value fails the comparison visibly
        // instead of throwing.
        return ReadRegistryText(fake().registry, kRegistrationView, root, key, name).value_or(Text(u"<missing>"));
    }

    // Holds the fake platform, the statement table and the run context. Begin and Run work on it
    // in place.
    CommandScript script;
};

TEST(ApplyChanges, InstallRegistersEveryUninstallValueAndTheIdentCacheKey) {
    Product product;
    product.Install();
    // Every uninstall value that names the engine points at the copy in the cache folder, not at
    // C:\Setup.
    const Text engine = Text(kCache) + u"setup.exe";
    struct Case {
        const char16_t* name;
        Text value;
    };
    const Case cases[] = {
        {u"DisplayIcon", engine},
        {u"DisplayName", u"Test Product"},
        {u"UninstallString", u"\"" + engine + u"\" REMOVE=TRUE MODIFY=FALSE"},
        {u"ModifyPath", engine},
        {u"Publisher", u"Delvenor Labs"},
        {u"Contact", u"help@example.com"},
        {u"HelpLink", u"https://example.com/help"},
        {u"URLUpdateInfo", u"https://example.com/update"},
        {u"Comments", u"A product"},
        {u"DisplayVersion", u"2.5.1"},
        {u"InstallLocation", u"C:\\Program Files\\Test Product\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(product.Read(RegistryRoot::CurrentUser, kUninstallKey, c.name), c.value) << ToUtf8(c.name);
    FakeRegistry& registry = product.fake().registry;
    // Both the uninstall key and the Ident.Cache key carry the numeric version parsed from 2.5.1.
    for (const Text& key : {Text(kUninstallKey), kIdentKey}) {
        EXPECT_EQ(ReadRegistryDword(registry, kRegistrationView, RegistryRoot::CurrentUser, key, u"VersionMajor"), 2u);
        EXPECT_EQ(ReadRegistryDword(registry, kRegistrationView, RegistryRoot::CurrentUser, key, u"VersionMinor"), 5u);
    }
    // The empty value name reads the key's default value, which holds the cache folder with its
    // trailing backslash.
    EXPECT_EQ(product.Read(RegistryRoot::CurrentUser, kIdentKey, u""), kCache);
    // The product-code key holds the bare engine path, with no quotes and no arguments.
    EXPECT_EQ(product.Read(RegistryRoot::CurrentUser, kProductKey, u"UninstallString"), Text(kCache) + u"setup.exe");
    // With ALLUSERS FALSE on an NT-family system, nothing is written under LocalMachine.
    EXPECT_FALSE(registry.HasKey(kRegistrationView, RegistryRoot::LocalMachine, kUninstallKey));
    // The last argument is the cache folder's own name. Together with kCache and the product code,
    // it must let ProductLogsExist find the logs the install just wrote.
    EXPECT_TRUE(ProductLogsExist(product.fake().platform, kCache, kProduct,
                                 u"{00000000-0000-0000-0000-000000000001}"));
}

TEST(ApplyChanges, RegistrationRootFollowsAllUsersAndWindows9x) {
    struct Case {
        const char16_t* all_users;
        bool nt_family;
        RegistryRoot root;
    };
    const Case cases[] = {
        {u"TRUE", true, RegistryRoot::LocalMachine},
        {u"FALSE", true, RegistryRoot::CurrentUser},
        {u"FALSE", false, RegistryRoot::LocalMachine},
    };
    for (const Case& c : cases) {
        Product product;
        // Major version 4 on a non-NT system is how these cases stand for Windows 9x. The third
        // case shows that such a system registers under LocalMachine even with ALLUSERS FALSE.
        product.fake().system.version.nt_family = c.nt_family;
        product.fake().system.version.major = c.nt_family ? 10 : 4;
        product.Install(c.all_users);
        // The root that must stay empty, so a product registered under both roots fails the test.
        const RegistryRoot other = c.root == RegistryRoot::LocalMachine ? RegistryRoot::CurrentUser : RegistryRoot::LocalMachine;
        FakeRegistry& registry = product.fake().registry;
        EXPECT_TRUE(registry.HasKey(kRegistrationView, c.root, kUninstallKey)) << ToUtf8(c.all_users);
        EXPECT_TRUE(registry.HasKey(kRegistrationView, c.root, kIdentKey)) << ToUtf8(c.all_users);
        EXPECT_FALSE(registry.HasKey(kRegistrationView, other, kUninstallKey)) << ToUtf8(c.all_users);
        // The product-code key needs Windows 2000 or later.
        EXPECT_EQ(registry.HasKey(kRegistrationView, c.root, kProductKey), c.nt_family) << ToUtf8(c.all_users);
    }
}

TEST(ApplyChanges, InstallFillsTheCacheFolder) {
    Product product;
    // setup.lan gets the LANGUAGE value followed by CRLF, and instance.dat gets three CRLF lines:
    // the product code, the cache folder's name and the display name.
    product.script.script.Sections().Section(8) = {u"2"};  // web media: the marker file
    product.script.Set(u"LANGUAGE", u"Deutsch");
    product.InstallFile();
    product.Apply(u"TRUE", u"FALSE");
    product.Run();
    ASSERT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    FakeFileSystem& files = product.fake().files;
    const Text cache(kCache);
    struct Case {
        const char16_t* name;
        std::optional<std::string> bytes;  // nothing: only its existence is checked
    };
    const Case cases[] = {
        {u"setup.exe", "engine"},
        {u"setup.msi", "package"},
        {u"setup.res", "resources"},
        {u"zev.lib", "archives"},
        {u"setup.bmp", "bitmap"},
        {u"setup.dat", std::nullopt},
        {u"setup.par", ""},
        {u"setup.lnk", ""},
        {u"setup.lan", "Deutsch\r\n"},
        {u"instance.dat", "{00000000-0000-0000-0000-000000000000}\r\n{00000000-0000-0000-0000-000000000001}\r\nTest Product\r\n"},
        {kProduct, ""},
        {u"{00000000-0000-0000-0000-000000000000}.native.elements.log", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(files.Holds(cache + c.name)) << ToUtf8(c.name);
        if (c.bytes) {
            EXPECT_EQ(files.Contents(cache + c.name), *c.bytes) << ToUtf8(c.name);
        }
    }
    // The install must leave the engine marked as registered, not merely with files in place.
    EXPECT_TRUE(NativeEngineOf(product.script.context).registered);
}

TEST(ApplyChanges, CopiesOverwriteReadOnlyTargetsAndAMissingLanguageDeletesItsFile) {
    Product product;
    FakeFileSystem& files = product.fake().files;
    // An older read-only engine is already cached. The install must still overwrite it with the
    // current "engine" bytes.
    files.AddFile(Text(kCache) + u"setup.exe", "older engine");
    files.SetAttributes(Text(kCache) + u"setup.exe", file_attribute::kReadOnly).OrThrow();
    // This run leaves LANGUAGE unset, so the stale language file is expected to be deleted, not
    // kept.
    files.AddFile(Text(kCache) + u"setup.lan", "English\r\n");
    product.Install();
    EXPECT_EQ(files.Contents(Text(kCache) + u"setup.exe"), "engine");
    EXPECT_FALSE(files.Holds(Text(kCache) + u"setup.lan"));
}

TEST(ApplyChanges, ACachedCopyIsWrittenAgainOnlyWhenItDiffersFromTheSetup) {
    const Text setup = u"C:\\Setup\\setup.exe";
    const Text cached = Text(kCache) + u"setup.exe";
    struct Case {
        const char16_t* change;
        std::function<void(FakeFileSystem&)> make;
        bool copied;
    };
    // Gives path the modification time of other, so a case differs from the setup only in the way
    // its name states.
    auto same_time = [](FakeFileSystem& files, const Text& path, const Text& other) {
        files.SetModificationTime(path, files.ModificationTime(other).value_or(0));
    };
    const Case cases[] = {
        {u"nothing", [](FakeFileSystem&) {}, false},
        {u"the setup, same size and time",
         [&](FakeFileSystem& files) {
             // Same length and same time, but one letter differs in case. The engine is expected
             // to copy again, so its comparison must look past size and time.
             files.AddFile(setup, "enginE");
             same_time(files, setup, cached);
         },
         true},
        {u"the cached copy, same size and time",
         [&](FakeFileSystem& files) {
             files.AddFile(cached, "Engine");
             same_time(files, cached, setup);
         },
         true},
        {u"the cached copy, shorter",
         [&](FakeFileSystem& files) {
             // A shorter cached copy with the setup's time must also be written again.
             files.AddFile(cached, "engin");
             same_time(files, cached, setup);
         },
         true},
        {u"the cached copy's time",
         [&](FakeFileSystem& files) { files.SetModificationTime(cached, files.ModificationTime(setup).value_or(0) + 1); },
         true},
    };
    for (const Case& c : cases) {
        Product product;
        FakeFileSystem& files = product.fake().files;
        // A fixed setup time, so the first install's copy and every same_time call have a definite
        // value to match.
        files.SetModificationTime(setup, 132000000000000000u);
        product.Install();
        ASSERT_EQ(files.Contents(cached), std::optional<std::string>("engine")) << ToUtf8(c.change);
        c.make(files);
        // Drops the first install's calls, so only the second install's copies are counted below.
        files.calls.Clear();
        product.Install();
        // Every copy into the cache folder: the engine's when it differs, no other (the
        // package, resources, library and bitmap of the same build are in place).
        std::vector<Text> copies;
        // A call's subject reads "source -> target". Only copies whose target lies in the cache
        // folder are kept, whichever CopyFile variant made them.
        for (const fake::FakeCall& call : files.calls.Calls())
            if (call.operation.starts_with(u"CopyFile") && call.subject.find(u" -> " + Text(kCache)) != Text::npos)
                copies.push_back(call.subject);
        // The engine may be copied once, and only in a changed case. The other cached files
        // already match and must not be copied again.
        EXPECT_EQ(copies, c.copied ? std::vector<Text>{setup + u" -> " + cached} : std::vector<Text>{})
            << ToUtf8(c.change);
        EXPECT_EQ(files.Contents(cached), files.Contents(setup)) << ToUtf8(c.change);
        // The two fallbacks differ, so a missing time on either side fails the comparison instead
        // of matching.
        EXPECT_EQ(files.ModificationTime(cached).value_or(0), files.ModificationTime(setup).value_or(1))
            << ToUtf8(c.change);
    }
}

TEST(ApplyChanges, PerMachineCacheFolderIsMadeWithTheAdministratorsOnlyList) {
    Product product;
    product.Install(u"TRUE");
    FakeAccessControl& security = product.fake().security;
    // A per-machine install creates its cache folder secured in one step.
    EXPECT_EQ(security.calls.Count(u"CreateSecuredFolder"), 1u);
    const Result<SecurityDescriptorParts> made = ParseSecurityDescriptor(security.FileDescriptor(kCache));
    const Result<SecurityDescriptorParts> wanted = ParseSecurityDescriptor(AdministratorsOnlyWriteFolderDescriptor());
    ASSERT_TRUE(made.ok() && wanted.ok());
    // Protected means the folder does not take its parent's entries. Its own entries must equal
    // the administrators-only list.
    EXPECT_TRUE(made->Protected());
    EXPECT_EQ(made->entries, wanted->entries);
}

TEST(ApplyChanges, APlantedPerMachineCacheFolderIsResetBeforeUse) {
    struct Case {
        const char16_t* descriptor;
        bool reset;
    };
    // The list this engine would write itself, with the Administrators as owner. A folder that
    // already carries it is left untouched.
    const Text ours = u"O:BA" + AdministratorsOnlyWriteFolderDescriptor();
    const Case cases[] = {
        // Made by an ordinary user who may write into it.
        {u"O:S-1-5-21-1-2-3-1005D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1005)(A;OICI;FA;;;BU)", true},
        // Owned by the Administrators, but everyone may change what is inside.
        {u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)", true},
        // Our own list, inherited from nowhere.
        {ours.c_str(), false},
    };
    for (const Case& c : cases) {
        Product product;
        FakeFileSystem& files = product.fake().files;
        FakeAccessControl& security = product.fake().security;
        // A file planted in the folder before the install. It must end up replaced by the setup's
        // engine in every case.
        files.AddFile(Text(kCache) + u"setup.exe", "planted");
        // Planted by another account.
        const Text ours_account = security.current_account;
        // Writes the planted lists as another account, then restores the test's account, so the
        // install sees a folder it did not make.
        security.current_account = u"S-1-5-21-1-2-3-1005";
        security.WriteFileSecurity(kCache, c.descriptor).OrThrow();
        security.WriteFileSecurity(Text(kCache) + u"setup.exe", u"D:P(A;;FA;;;BU)").OrThrow();
        security.current_account = ours_account;
        // Counts taken before the install, so that only the install's own reads and writes are
        // measured.
        const size_t writes_before = security.calls.Count(u"WriteFileSecurity");
        const size_t reads_before = security.calls.Count(u"ReadFileSecurity");
        product.Install(u"TRUE");
        // Looked at once before the changes run (and once more after a reset, to see that it
        // holds); the registration after them relies on it.
        EXPECT_EQ(security.calls.Count(u"ReadFileSecurity") - reads_before, c.reset ? 2u : 1u)
            << ToUtf8(c.descriptor);
        const Result<SecurityDescriptorParts> now = ParseSecurityDescriptor(security.FileDescriptor(kCache));
        const Result<SecurityDescriptorParts> wanted = ParseSecurityDescriptor(ours);
        ASSERT_TRUE(now.ok() && wanted.ok());
        EXPECT_EQ(now->owner, u"BA") << ToUtf8(c.descriptor);
        EXPECT_TRUE(now->Protected()) << ToUtf8(c.descriptor);
        EXPECT_EQ(now->entries, wanted->entries) << ToUtf8(c.descriptor);
        // A write happens exactly when the folder had to be reset.
        EXPECT_EQ(security.calls.Count(u"WriteFileSecurity") > writes_before, c.reset) << ToUtf8(c.descriptor);
        if (c.reset) {
            // The planted file keeps no list of its own: it takes the folder's.
            const Result<SecurityDescriptorParts> file =
                ParseSecurityDescriptor(security.FileDescriptor(Text(kCache) + u"setup.exe"));
            ASSERT_TRUE(file.ok());
            EXPECT_FALSE(file->Protected());
            // After a reset, every entry on the planted file must be inherited from the folder, so
            // no account keeps rights of its own on it.
            for (const AccessEntry& entry : file->entries) EXPECT_TRUE(entry.Inherited()) << ToUtf8(entry.account);
        }
        EXPECT_EQ(files.Contents(Text(kCache) + u"setup.exe"), "engine");
    }
}

TEST(ApplyChanges, ACacheFolderOnAVolumeWithoutAccessListsIsResetOnceAndItsFilesAreLeftAlone) {
    // Such a volume shows the same default list whatever was written: the folder's reset
    // cannot hold, and neither could one of each file inside.
    Product product;
    FakeFileSystem& files = product.fake().files;
    FakeAccessControl& security = product.fake().security;
    // The fake volume now reports the same default list whatever is written, so no reset can be
    // seen to hold.
    security.keeps_file_security = false;
    product.Install(u"TRUE");
    const Text engine = Text(kCache) + u"setup.exe";
    ASSERT_EQ(files.Contents(engine), "engine");
    // Counted after the first install, so only the second run's writes are measured.
    const size_t writes_before = security.calls.Count(u"WriteFileSecurity");
    product.Begin(u"TRUE");
    product.InstallFile();
    product.Apply(u"TRUE", u"FALSE");
    // Adds a log file, so the engine's explanation of the skipped files can be checked.
    product.Run({u"/s", u"OVERRIDECACHE=C:\\Cache\\", u"/l=C:\\Temp\\setup.log"});
    EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    // Exactly one write: the folder is reset once, and no write is made for any file inside.
    EXPECT_EQ(security.calls.Count(u"WriteFileSecurity") - writes_before, 1u);
    EXPECT_EQ(files.Contents(engine), "engine");
    const std::string log = files.ReadWholeFile(u"C:\\Temp\\setup.log").value_or("");
    Text text;
    // Reads the log as UTF-16 little-endian, two bytes per code unit. A trailing odd byte is
    // dropped.
    for (size_t i = 0; i + 1 < log.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(log[i]) | (static_cast<uint8_t>(log[i + 1]) << 8)));
    EXPECT_NE(text.find(u"keeps no access lists; the files inside are left as they are"), Text::npos);
}

TEST(ApplyChanges, ResultCodesAndTexts) {
    struct Case {
        const char16_t* name;
        std::function<void(Product&)> arrange;
        const char16_t* result_parameter;
        const char16_t* result_variable;
        const char16_t* result;
        const char16_t* last_error;
        const char16_t* reboot;
    };
    // A null last_error means LASTERROR is not checked. An empty reboot means REBOOTCOMPUTER must
    // not be TRUE.
    const Case cases[] = {
        {u"install", [](Product&) {}, u"RESULT", u"RESULT", u"COMPLETE", u"", u""},
        {u"dollar form", [](Product&) {}, u"$SUCCESS$", u"SUCCESS", u"COMPLETE", u"", u""},
        {u"Windows Installer mode",
         [](Product& p) { p.script.Set(u"NATIVE_ENGINE", u"FALSE"); },
         u"RESULT", u"RESULT", u"ERROR",
         u"The Windows Installer engine is not available in this build of the setup engine; set NATIVE_ENGINE to "
         u"TRUE to install with the native engine",
         u""},
        {u"a file that cannot be copied",
         [](Product& p) {
             // With NATIVE_ERROR set to ABORT, a failed copy ends the run with CANCEL.
             p.script.Set(u"NATIVE_ERROR", u"ABORT");
             // The copies from the media, whatever name the copy goes to first.
             p.fake().files.calls.FailNextCalls(u"CopyFileWithProgress", 5, 100, u"\\a.txt -> C:\\Program Files\\Test Product\\");
             p.fake().files.calls.FailNextCalls(u"CopyFile", 5, 100, u"\\a.txt -> C:\\Program Files\\Test Product\\");
         },
         u"RESULT", u"RESULT", u"CANCEL", nullptr, u""},
        {u"a replaced file pending until restart",
         [](Product& p) {
             p.fake().files.AddFile(u"C:\\Program Files\\Test Product\\a.txt", "old");
             // The existing a.txt is held open and cannot be renamed, so its replacement must wait
             // for a restart. This gives REBOOT and sets REBOOTCOMPUTER to TRUE.
             p.fake().files.held_open[FakeFileSystem::Key(u"C:\\Program Files\\Test Product\\a.txt")] = false;
             p.script.Set(u"NATIVE_OVERWRITE", u"ALWAYS");
             p.script.Set(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
         },
         u"RESULT", u"RESULT", u"REBOOT", u"", u"TRUE"},
    };
    for (const Case& c : cases) {
        Product product;
        c.arrange(product);
        product.InstallFile();
        product.Apply(u"TRUE", u"FALSE", c.result_parameter);
        product.Run();
        EXPECT_EQ(product.script.Value(c.result_variable), c.result) << ToUtf8(c.name);
        if (c.last_error) {
            EXPECT_EQ(product.script.Value(u"LASTERROR"), c.last_error) << ToUtf8(c.name);
        }
        // Compared as booleans, so an unset REBOOTCOMPUTER counts the same as any value other than
        // TRUE.
        EXPECT_EQ(product.script.Value(u"REBOOTCOMPUTER") == u"TRUE", Text(c.reboot) == u"TRUE") << ToUtf8(c.name);
    }
}

TEST(ApplyChanges, ApplyPatchReportsErrorInBothModes) {
    struct Case {
        const char16_t* native;
        const char16_t* last_error;
    };
    // In native mode Apply Patch reports ERROR but leaves LASTERROR as it was. Only the Windows
    // Installer mode writes the message.
    const Case cases[] = {
        {u"TRUE", u"before"},
        {u"FALSE",
         u"The Windows Installer engine is not available in this build of the setup engine; set NATIVE_ENGINE to "
         u"TRUE to install with the native engine"},
    };
    for (const Case& c : cases) {
        Product product;
        product.script.Set(u"LASTERROR", u"before");
        product.script.Set(u"NATIVE_ENGINE", c.native);
        // The dollar form writes the result into PATCHED.
        product.script.Add(u"Apply Patch", {u"$PATCHED$", u"", u"TRUE"});
        product.Run();
        EXPECT_EQ(product.script.Value(u"PATCHED"), u"ERROR") << ToUtf8(c.native);
        EXPECT_EQ(product.script.Value(u"LASTERROR"), c.last_error) << ToUtf8(c.native);
    }
}

TEST(ApplyChanges, SilentMaintenanceAsksForSourcesOnlyWhenFilesAreCopied) {
    struct Case {
        const char16_t* name;
        bool install_file;
        const char16_t* install;
        const char16_t* uninstall;
        const char16_t* result;
    };
    const Case cases[] = {
        // A pure uninstall replays logs and needs no sources.
        {u"uninstall", false, u"FALSE", u"TRUE", u"COMPLETE"},
        {u"registration only", false, u"FALSE", u"FALSE", u"COMPLETE"},
        {u"repair", true, u"TRUE", u"FALSE", u"CANCEL"},
    };
    for (const Case& c : cases) {
        Product product;
        product.Install();
        // The engine runs from its cache; the sources are gone.
        product.fake().files.DeleteFile(Text(u"C:\\Setup\\") + kProduct).OrThrow();
        product.script.context.folders.media_root = kCache;
        product.Begin();
        product.script.Set(u"MAINTENANCE", u"TRUE");
        if (c.install_file) product.InstallFile();
        product.Apply(c.install, c.uninstall);
        product.Run();
        EXPECT_EQ(product.script.Value(u"RESULT"), c.result) << ToUtf8(c.name);
        // Under /s no folder prompt is shown in any case, even the repair that needs sources. The
        // repair ends in CANCEL with the message below instead.
        EXPECT_TRUE(product.fake().ui.folder_prompts.empty()) << ToUtf8(c.name);
        if (Text(c.result) == u"CANCEL") {
            EXPECT_EQ(product.script.Value(u"LASTERROR"),
                      u"Original setup sources required to complete operation, sources not found");
        }
    }
}

TEST(ApplyChanges, ARepairAsksForTheSourcesUntilAFolderHoldsThem) {
    Product product;
    product.Install();
    FakeFileSystem& files = product.fake().files;
    files.DeleteFile(Text(u"C:\\Setup\\") + kProduct).OrThrow();
    files.AddFile(Text(u"D:\\Media\\data\\") + kProduct, "");
    files.AddFile(u"D:\\Media\\data\\a.txt", "alpha from the media");
    product.script.context.folders.media_root = kCache;
    // The first answer lacks the marker, so the prompt is shown again. D:\Media is accepted
    // because D:\Media\data holds the product-code file, and a.txt is then read from there.
    product.fake().ui.folder_answers = {Text(u"D:\\Elsewhere"), Text(u"D:\\Media")};
    product.Begin();
    product.script.Set(u"MAINTENANCE", u"TRUE");
    product.script.Set(u"NATIVE_OVERWRITE", u"ALWAYS");
    product.script.Set(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
    product.InstallFile();
    product.Apply(u"TRUE", u"FALSE");
    // Run without /s, so the engine may ask for a folder.
    product.Run({u"OVERRIDECACHE=C:\\Cache\\"});
    EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    EXPECT_EQ(product.fake().ui.folder_prompts,
              (std::vector<Text>{u"Please locate your original setup sources to continue operation",
                                 u"Please locate your original setup sources to continue operation"}));
    // NATIVE_OVERWRITE ALWAYS makes the repair replace the installed a.txt with the media's copy.
    EXPECT_EQ(files.Contents(u"C:\\Program Files\\Test Product\\a.txt"), "alpha from the media");
}

TEST(ApplyChanges, UninstallRemovesFilesKeysAndCacheUnlessDataIsKept) {
    struct Case {
        const char16_t* name;
        const char16_t* save_data;
        const char16_t* modify;
        bool cache_kept;
    };
    // Either SAVEDATA or MODIFY keeps the cache folder. Files and keys are removed in all three
    // cases.
    const Case cases[] = {
        {u"plain", u"FALSE", u"FALSE", false},
        {u"SAVEDATA", u"TRUE", u"FALSE", true},
        {u"MODIFY", u"FALSE", u"TRUE", true},
    };
    for (const Case& c : cases) {
        Product product;
        product.Install();
        product.Begin();
        product.script.Set(u"SAVEDATA", c.save_data);
        product.script.Set(u"MODIFY", c.modify);
        product.Apply(u"FALSE", u"TRUE");
        product.Run();
        EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE") << ToUtf8(c.name);
        FakeFileSystem& files = product.fake().files;
        FakeRegistry& registry = product.fake().registry;
        EXPECT_FALSE(files.Holds(u"C:\\Program Files\\Test Product\\a.txt")) << ToUtf8(c.name);
        EXPECT_EQ(files.HoldsFolder(kCache), c.cache_kept) << ToUtf8(c.name);
        for (const Text& key : {Text(kUninstallKey), kIdentKey, kProductKey})
            EXPECT_FALSE(registry.HasKey(kRegistrationView, RegistryRoot::CurrentUser, key)) << ToUtf8(key);
        // The empty parents of the Ident.Cache key go with it.
        EXPECT_FALSE(registry.HasKey(kRegistrationView, RegistryRoot::CurrentUser, u"SOFTWARE\\Delvenor"));
        // The shared parent of the uninstall keys stays, since other products may use it.
        EXPECT_TRUE(registry.HasKey(kRegistrationView, RegistryRoot::CurrentUser, kUninstallKeyPrefix));
    }
}

TEST(ApplyChanges, AnUninstallFromTheCacheLeavesARenamedFolderForTheRestart) {
    struct Case {
        const char16_t* taken;  // a folder of the first removal name exists already
        bool renamable;         // the system lets the folder of a running program be renamed
        const char16_t* left;
    };
    // The cache folder is renamed with ~0, or with ~1 when ~0 is taken. If the rename is refused,
    // the original folder itself stays until the restart.
    const Case cases[] = {
        {nullptr, true, u"C:\\Cache\\{00000000-0000-0000-0000-000000000001}~0"},
        {u"C:\\Cache\\{00000000-0000-0000-0000-000000000001}~0", true,
         u"C:\\Cache\\{00000000-0000-0000-0000-000000000001}~1"},
        // Windows refuses the rename: the folder itself waits for the restart, holding
        // nothing but the two files in use (the logs it held do not come back).
        {nullptr, false, u"C:\\Cache\\{00000000-0000-0000-0000-000000000001}"},
    };
    for (const Case& c : cases) {
        Product product;
        product.Install();
        FakeFileSystem& files = product.fake().files;
        if (c.taken) files.AddFolder(c.taken);
        // The cached engine runs, with its archive library loaded.
        product.script.context.folders.executable_path = Text(kCache) + u"setup.exe";
        product.script.context.folders.executable_folder = kCache;
        // The held_open flag follows the renamable case: true lets the folder holding these files
        // be renamed, false refuses it.
        files.held_open[FakeFileSystem::Key(Text(kCache) + u"setup.exe")] = c.renamable;
        files.held_open[FakeFileSystem::Key(Text(kCache) + u"zev.lib")] = c.renamable;
        product.Begin();
        product.script.Set(u"MODIFY", u"FALSE");  // as the UninstallString says
        product.Apply(u"FALSE", u"TRUE");
        product.Run();
        EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
        const Text left(c.left);
        // The original cache folder survives only when the rename was refused.
        EXPECT_EQ(files.HoldsFolder(kCache), !c.renamable);
        // The folder left behind holds only the two files in use.
        EXPECT_EQ(files.FilesUnder(left), (std::vector<Text>{FakeFileSystem::Key(left + u"\\setup.exe"),
                                                              FakeFileSystem::Key(left + u"\\zev.lib")}));
        // Each move has an empty target, so it deletes at restart. The files come before their
        // folder, which is therefore empty by the time it is removed.
        EXPECT_EQ(files.scheduled_moves, (std::vector<std::pair<Text, Text>>{
                                             {left + u"\\setup.exe", u""}, {left + u"\\zev.lib", u""}, {left, u""}}));
    }
}

TEST(ApplyChanges, ForeignLogUninstallDeletesTheOldLogsAndRestoresSettings) {
    struct Case {
        const char16_t* name;
        const char16_t* old_log;
        bool folder_gone;
    };
    const Case cases[] = {
        // The older build's own cache: the whole folder goes.
        {u"same folder", u"C:\\Cache\\{OLD}\\{00000000-0000-0000-0000-000000000000}", true},
        // Logs elsewhere: only their four files go.
        {u"other folder", u"C:\\Elsewhere\\{00000000-0000-0000-0000-000000000000}", false},
    };
    for (const Case& c : cases) {
        Product product;
        FakeFileSystem& files = product.fake().files;
        // The old logs' base path inside the older build's cache folder. That folder also gets an
        // instance.dat and an engine below.
        const Text base = Text(u"C:\\Cache\\{OLD}\\") + kProduct;
        files.AddFile(u"C:\\Cache\\{OLD}\\instance.dat", "old");
        files.AddFile(u"C:\\Cache\\{OLD}\\setup.exe", "old engine");
        // A single log record deletes C:\Old\old.txt, so replaying the old logs must remove that
        // file.
        WriteAllNativeLogs(files, base, {{u"Delete File", u"C:\\Old\\old.txt", 1024, u"Win32"}}).OrThrow();
        files.AddFile(u"C:\\Old\\old.txt", "old file");
        product.script.Set(u"NATIVE_OLDLOG", c.old_log);
        product.script.Set(u"NATIVE_LOGGING", base);
        product.script.Set(u"NATIVE_ERROR", u"CONTINUE");
        product.script.Set(u"NATIVE_OVERWRITE", u"NEVER");
        product.Apply(u"FALSE", u"TRUE");
        product.script.Set(u"NATIVE_LOGGING", u"FALSE");
        product.Run();
        EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE") << ToUtf8(c.name);
        EXPECT_FALSE(files.Holds(u"C:\\Old\\old.txt")) << ToUtf8(c.name);
        EXPECT_TRUE(NoNativeLogExists(files, base)) << ToUtf8(c.name);
        // The {OLD} folder goes only when NATIVE_OLDLOG points into it. In the other case only the
        // logs are deleted.
        EXPECT_EQ(files.HoldsFolder(u"C:\\Cache\\{OLD}"), !c.folder_gone) << ToUtf8(c.name);
        // The values set before Apply Changes are unchanged after it, so replaying the old logs
        // leaves these settings as they were.
        EXPECT_EQ(product.script.Value(u"NATIVE_ERROR"), u"CONTINUE") << ToUtf8(c.name);
        EXPECT_EQ(product.script.Value(u"NATIVE_OVERWRITE"), u"NEVER") << ToUtf8(c.name);
        // No registration happened for the older build.
        EXPECT_FALSE(product.fake().registry.HasKey(kRegistrationView, RegistryRoot::CurrentUser, kIdentKey));
    }
}

TEST(ApplyChanges, PinsFollowTheRecordsAndTheWindowsVersion) {
    struct Case {
        uint32_t major, minor;
        const char16_t* flags;
        std::set<PinSurface> pinned;
    };
    // Worked from the expectations: with flags 78X, version 6.1 pins to the taskbar only, 6.2 adds
    // the Start screen, and 10.0 adds the Start menu. Flag 8 alone on 10.0, or 7 on 6.0, pins
    // nothing.
    const Case cases[] = {
        {6, 1, u"78X", {PinSurface::Taskbar}},
        {6, 2, u"78X", {PinSurface::Taskbar, PinSurface::StartScreen}},
        {10, 0, u"78X", {PinSurface::Taskbar, PinSurface::StartMenu}},
        {10, 0, u"8", {}},
        {6, 0, u"7", {}},
    };
    for (const Case& c : cases) {
        OsVersion version;
        version.major = c.major;
        version.minor = c.minor;
        const std::vector<PinSurface> surfaces = PinSurfacesOf(c.flags, version);
        EXPECT_EQ(std::set<PinSurface>(surfaces.begin(), surfaces.end()), c.pinned) << c.major << "." << c.minor;
    }

    // Unpin takes away only what no current record asks for; pin applies the rest.
    Product product;
    FakeFileSystem& files = product.fake().files;
    files.AddFile(u"C:\\Menu\\App.lnk", "link");
    files.AddFile(u"C:\\Menu\\Old.lnk", "link");
    FakeShellLinks& links = product.fake().shell_links;
    const Text app = FakeFileSystem::Key(u"C:\\Menu\\App.lnk");
    const Text old = FakeFileSystem::Key(u"C:\\Menu\\Old.lnk");
    links.pins = {{app, PinSurface::Taskbar}, {app, PinSurface::StartMenu}, {old, PinSurface::Taskbar}};
    // Records read "link|flags|target". The first list holds the previous records, the second the
    // current ones. App keeps 7 and loses X, so its Start menu pin goes, while Old is no longer
    // listed and loses its taskbar pin.
    UnpinPrevious(product.script.context, {u"C:\\Menu\\App.lnk|7X|C:\\App\\app.exe", u"C:\\Menu\\Old.lnk|7|C:\\App\\old.exe"},
                  {u"C:\\Menu\\App.lnk|7|C:\\App\\app.exe"});
    EXPECT_EQ(links.pins, (std::set<std::pair<Text, PinSurface>>{{app, PinSurface::Taskbar}}));
    // Pinning App with X brings the Start menu pin back. Old's empty flags pin nothing.
    PinCurrent(product.script.context, {u"C:\\Menu\\App.lnk|X|C:\\App\\app.exe", u"C:\\Menu\\Old.lnk||C:\\App\\old.exe"});
    EXPECT_EQ(links.pins,
              (std::set<std::pair<Text, PinSurface>>{{app, PinSurface::Taskbar}, {app, PinSurface::StartMenu}}));
}

TEST(Registration, VersionNumbers) {
    struct Case {
        const char16_t* version;
        MajorMinor numbers;
    };
    const Case cases[] = {
        {u"2.0.0", {2, 0}}, {u"3.14.15.9", {3, 14}}, {u"7", {7, 0}},  {u"beta", {0, 0}},
        {u"1.x", {1, 0}},   {u"", {0, 0}},           {u"v2.3", {0, 3}}, {u"12.", {12, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(MajorMinorOf(c.version), c.numbers) << ToUtf8(c.version);
}

TEST(Registration, SwidTagLines) {
    SwidTagFacts facts;
    facts.registration_id = u"regid.2026-01.com.delvenor";
    facts.title = u"Tools & More";
    facts.version = u"4.2.7";
    facts.company = u"Delvenor";
    facts.entitlement_required = true;
    const std::vector<Text> expected = {
        u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>",
        u"<swid:software_identification_tag xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
        u"xmlns:swid=\"http://standards.iso.org/iso/19770/-2/2009/schema.xsd\" "
        u"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        u"xsi:schemaLocation=\"http://standards.iso.org/iso/19770/-2/2009/schema.xsd software_identification_tag.xsd\">",
        u"  <swid:entitlement_required_indicator>true</swid:entitlement_required_indicator>",
        u"  <swid:product_title>Tools &amp; More</swid:product_title>",
        u"  <swid:product_version>",
        u"    <swid:name>4.2.7</swid:name>",
        u"    <swid:numeric>",
        u"      <swid:major>4</swid:major>",
        u"      <swid:minor>2</swid:minor>",
        u"      <swid:build>7</swid:build>",
        u"      <swid:review>0</swid:review>",
        u"    </swid:numeric>",
        u"  </swid:product_version>",
        u"  <swid:software_creator>",
        u"    <swid:name>Delvenor</swid:name>",
        u"    <swid:regid>regid.2026-01.com.delvenor</swid:regid>",
        u"  </swid:software_creator>",
        u"  <swid:software_licensor>",
        u"    <swid:name>Delvenor</swid:name>",
        u"    <swid:regid>regid.2026-01.com.delvenor</swid:regid>",
        u"  </swid:software_licensor>",
        u"  <swid:software_id>",
        u"    <swid:unique_id>Tools &amp; More</swid:unique_id>",
        u"    <swid:tag_creator_regid>regid.2026-01.com.delvenor</swid:tag_creator_regid>",
        u"  </swid:software_id>",
        u"  <swid:tag_creator>",
        u"    <swid:name>Delvenor</swid:name>",
        u"    <swid:regid>regid.2026-01.com.delvenor</swid:regid>",
        u"  </swid:tag_creator>",
        u"</swid:software_identification_tag>",
    };
    // The title is escaped as &amp; in the XML. A third version field fills build, and a missing
    // fourth gives review 0. The registration id repeats as creator, licensor and tag creator.
    EXPECT_EQ(SwidTagLines(facts), expected);
    // The file name is the registration id, an underscore and the title, with no escaping.
    EXPECT_EQ(SwidTagName(facts), u"regid.2026-01.com.delvenor_Tools & More.swidtag");
}

TEST(ApplyChanges, SwidTagsAreWrittenInBothFoldersAndRemovedWithTheirFolders) {
    Product product;
    product.script.script.Sections().Section(11) = {u"SWID", u"regid.2026-01.com.delvenor"};
    // The special folder that receives the second copy of the tag, below a subfolder named by the
    // registration id.
    product.fake().machine.special_folders[0x23] = u"C:\\ProgramData";
    product.fake().files.AddFolder(u"C:\\ProgramData");
    product.script.Set(u"VERSION", u"2.5.1");
    product.script.Set(u"COMPANY", u"Delvenor");
    product.InstallFile();
    product.Apply(u"TRUE", u"FALSE");
    product.Run();
    FakeFileSystem& files = product.fake().files;
    const Text name = u"regid.2026-01.com.delvenor_Test Product.swidtag";
    const Text in_target = u"C:\\Program Files\\Test Product\\" + name;
    const Text in_common = u"C:\\ProgramData\\regid.2026-01.com.delvenor\\" + name;
    ASSERT_TRUE(files.Holds(in_target));
    EXPECT_EQ(files.Contents(in_target), files.Contents(in_common));
    // The tag is written with CRLF line ends, starting with the same first line that SwidTagLines
    // produces.
    EXPECT_TRUE(files.Contents(in_target)->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"));

    product.Begin();
    // The tag settings are set again, so the uninstall run can find the tag it must remove.
    product.script.script.Sections().Section(11) = {u"SWID", u"regid.2026-01.com.delvenor"};
    product.script.Set(u"VERSION", u"2.5.1");
    product.script.Set(u"COMPANY", u"Delvenor");
    product.Apply(u"FALSE", u"TRUE");
    product.Run();
    EXPECT_FALSE(files.Holds(in_target));
    // The uninstall removes the registration-id folder and the program folder, but keeps the
    // special folder above them.
    EXPECT_FALSE(files.HoldsFolder(u"C:\\ProgramData\\regid.2026-01.com.delvenor"));
    EXPECT_FALSE(files.HoldsFolder(u"C:\\Program Files\\Test Product"));
    EXPECT_TRUE(files.HoldsFolder(u"C:\\ProgramData"));
}

TEST(NativeLogs, ProductLogsExistNeedsTheFilesTheLibraryAndTheIdentCacheKey) {
    struct Case {
        const char16_t* name;
        std::function<void(fake::FakePlatform&)> spoil;
        bool exist;
    };
    const Text base = Text(kCache) + kProduct;
    // The logs below an override cache root, the key naming the registered folder of
    // this build elsewhere.
    constexpr char16_t kRegistered[] = u"C:\\Registered\\{00000000-0000-0000-0000-000000000001}\\";
    // Sets the Ident.Cache key's default value under the given root to the given folder.
    auto name = [](fake::FakePlatform& f, RegistryRoot root, TextView folder) {
        f.registry.SetValue(kRegistrationView, root, kIdentKey, u"", RegistryValue::String(folder));
    };
    const Case cases[] = {
        {u"complete", [](fake::FakePlatform&) {}, true},
        {u"a log missing",
         [&](fake::FakePlatform& f) { f.files.DeleteFile(base + u".native.weight.log").OrThrow(); }, false},
        {u"no archive library", [](fake::FakePlatform& f) { f.files.DeleteFile(Text(kCache) + u"zev.lib").OrThrow(); },
         false},
        {u"key names another build",
         [](fake::FakePlatform& f) {
             f.registry.SetValue(kRegistrationView, RegistryRoot::CurrentUser, kIdentKey, u"",
                                 RegistryValue::String(u"C:\\Cache\\{OTHER}\\"));
         },
         false},
        {u"key under HKEY_LOCAL_MACHINE",
         [](fake::FakePlatform& f) {
             f.registry.DeleteKeyTree(kRegistrationView, RegistryRoot::CurrentUser, kIdentKey).OrThrow();
             f.registry.SetValue(kRegistrationView, RegistryRoot::LocalMachine, kIdentKey, u"",
                                 RegistryValue::String(u"C:\\Cache\\{00000000-0000-0000-0000-000000000001}"));
         },
         true},
        {u"key names this build's folder elsewhere",
         [&](fake::FakePlatform& f) {
             f.files.AddFile(Text(kRegistered) + u"zev.lib", "archives");
             name(f, RegistryRoot::CurrentUser, kRegistered);
         },
         true},
        {u"key names this build's folder elsewhere, without the library",
         [&](fake::FakePlatform& f) {
             f.files.AddFolder(kRegistered);
             name(f, RegistryRoot::CurrentUser, kRegistered);
         },
         false},
        {u"HKEY_LOCAL_MACHINE names another build, HKEY_CURRENT_USER this one",
         [&](fake::FakePlatform& f) {
             f.files.AddFile(u"C:\\Cache\\{OTHER}\\zev.lib", "archives");
             name(f, RegistryRoot::LocalMachine, u"C:\\Cache\\{OTHER}\\");
         },
         true},
    };
    // Each case starts from a complete fresh machine: empty logs, the archive library, and a
    // CurrentUser key naming kCache. The case then spoils one part.
    for (const Case& c : cases) {
        fake::FakePlatform fake;
        CreateEmptyNativeLogs(fake.files, base).OrThrow();
        fake.files.AddFile(Text(kCache) + u"zev.lib", "archives");
        fake.registry.SetValue(kRegistrationView, RegistryRoot::CurrentUser, kIdentKey, u"", RegistryValue::String(kCache));
        c.spoil(fake);
        // Per the cases: the key may sit under either root, and its folder may lack the trailing
        // backslash. A key naming another folder counts only if that folder also holds the
        // library. When LocalMachine names another build, the CurrentUser key naming this one
        // still decides.
        EXPECT_EQ(ProductLogsExist(fake.platform, kCache, kProduct, u"{00000000-0000-0000-0000-000000000001}"),
                  c.exist)
            << ToUtf8(c.name);
    }
}

TEST(NativeLogs, WrittenBackCompleteWithAByteOrderMark) {
    fake::FakePlatform fake;
    // C:\Gone\Logs was never added to the fake, yet the write succeeds.
    const Text base = u"C:\\Gone\\Logs\\{P}";
    const std::vector<NativeLogRecord> records = {{u"Delete File", u"C:\\a.txt", 1024, u"Win32"},
                                                  {u"Delete Folder", u"C:\\A", 1024, u"x64"}};
    WriteAllNativeLogs(fake.files, base, records).OrThrow();
    // The weight log opens with a byte order mark, followed by one CRLF line per record's weight.
    EXPECT_EQ(fake.files.Contents(base + u".native.weight.log"), "\xEF\xBB\xBF" "1024\r\n1024\r\n");
    // Reading the logs back yields the records exactly as they were written.
    EXPECT_EQ(ReadNativeLogs(fake.files, base), records);
}

}  // namespace
}  // namespace zev
