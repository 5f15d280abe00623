// The native engine on the fake platform: applying entries and logging their inverses,
// uninstall and rollback from the logs, the error and overwrite processors, log
// switching, and the journal that undoes the changes of a run that died.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engines/entry_kinds.h"
#include "engines/native_engine.h"
#include "engines/native_journal.h"
#include "engines/native_log.h"
#include "interpreter/cache_location.h"
#include "interpreter/interpreter.h"
#include "script/comma_text.h"
#include "startup/command_line.h"
#include "engines/native_thread.h"
#include "engines/permission_override.h"
#include "platform/access_list.h"
#include "tests/unit/command_script.h"
#include "tests/unit/native_product.h"
#include "tests/unit/versioned_image.h"

namespace zev {
namespace {

using testing::CommandScript;
using testing::VersionedImage;

// The engine cache folder: backups go under its backup subfolder, which must be empty after a
// rollback, and the journal inside it is named after the product code.
constexpr const char16_t* kCache = testing::kNativeCache;
// Base path of the product's native logs; the .native.data.log, .native.weight.log,
// .native.journal and .native.undone files are named by appending to it.
const Text kBase = testing::kNativeLogBase;

std::map<Text, std::string> MachineState(fake::FakePlatform& fake) {
    // No registry roots or services beyond the helper's defaults.
    return testing::NativeMachineState(fake);
}

struct Product : testing::NativeProduct {
    // HKCU\Software exists beforehand, and the first test's Delete Registry record lists only the
    // two keys below it.
    Product() { fake().registry.CreateKey(RegistryView::Bits64, RegistryRoot::CurrentUser, u"Software").OrThrow(); }
};

// Builds the record a change is expected to log: the inverse name, the data line made from the
// fields (nested for INI records), the weight, and Win32, the tag every record here carries.
NativeLogRecord LogRecord(TextView inverse, const std::vector<Text>& fields, uint64_t weight, bool nested = false) {
    return {Text(inverse), InverseDataLine(fields, nested), weight, u"Win32"};
}

TEST(NativeEngine, InstallLogsEveryInverseAndUninstallRemovesEverything) {
    Product product;
    product.fake().files.AddFile(u"C:\\Setup\\a.txt", "alpha");
    // b.dll sits in lib in the setup folder and is installed into bin, a folder the run makes for
    // it.
    product.fake().files.AddFile(u"C:\\Setup\\lib\\b.dll", "beta");
    const auto before = MachineState(product.fake());
    product.Add(u"Write Registry", {u"0", u"1", u"Software\\Quorvane Test\\Sub", u"Name", u"Data", u"TRUE", u"FALSE"});
    product.Add(u"Create Folder", {u"C:\\Program Files\\App\\Data"});
    product.AddFiles(u"C:\\Program Files\\App", {{u"a.txt", u""}, {u"lib\\b.dll", u"bin"}});
    // The value holds a comma and a space, and the INI line keeps it exactly as written.
    product.Add(u"Edit INI File", {u"C:\\Program Files\\App", u"app.ini", u"0", u"Sec", u"Key", u"a, b"});
    product.ApplyChanges();
    product.Run();

    EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    fake::FakePlatform& fake = product.fake();
    EXPECT_EQ(fake.files.Contents(u"C:\\Program Files\\App\\bin\\b.dll"), "beta");
    EXPECT_EQ(fake.files.Contents(u"C:\\Program Files\\App\\app.ini"), "[Sec]\r\nKey=a, b\r\n");
    EXPECT_EQ(ReadRegistryText(fake.registry, RegistryView::Bits32, RegistryRoot::CurrentUser,
                               u"Software\\Quorvane Test\\Sub", u"Name"),
              Text(u"Data"));
    // Weights grow with what a record lists: Delete Folder with three folders weighs 3072 against
    // 1024 for one, Delete Registry with two made keys weighs 1536 against 512 for a value alone,
    // and an INI entry weighs 10240. Folders are listed deepest first and only those the run made;
    // bin gets its own record before the file placed in it, and app.ini is logged as a file before
    // its entry.
    const std::vector<NativeLogRecord> expected = {
        LogRecord(u"Delete Registry",
                  {u"-2147483647|", u"Software\\Quorvane Test\\Sub", u"Name", u"Software\\Quorvane Test\\Sub",
                   u"Software\\Quorvane Test"},
                  1536),
        LogRecord(u"Delete Folder", {u"C:\\Program Files\\App\\Data", u"C:\\Program Files\\App", u"C:\\Program Files"},
                  3072),
        LogRecord(u"Delete File", {u"C:\\Program Files\\App\\a.txt"}, 1024),
        LogRecord(u"Delete Folder", {u"C:\\Program Files\\App\\bin"}, 1024),
        LogRecord(u"Delete File", {u"C:\\Program Files\\App\\bin\\b.dll"}, 1024),
        LogRecord(u"Delete File", {u"C:\\Program Files\\App\\app.ini"}, 1024),
        LogRecord(u"Remove INI Entry", {u"C:\\Program Files\\App\\app.ini", u"Sec", u"Key", u""}, 10240, true),
    };
    EXPECT_EQ(product.Logs(), expected);
    // The data log holds one comma text line per record, ending in CRLF, with any field that holds
    // spaces quoted.
    EXPECT_TRUE(fake.files.Contents(kBase + u".native.data.log")
                    ->starts_with("-2147483647|,\"Software\\Quorvane Test\\Sub\",Name,\"Software\\Quorvane "
                                  "Test\\Sub\",\"Software\\Quorvane Test\"\r\n"));
    // The weight log holds the weights in record order, one per line.
    EXPECT_EQ(*fake.files.Contents(kBase + u".native.weight.log"), "1536\r\n3072\r\n1024\r\n1024\r\n1024\r\n1024\r\n10240\r\n");
    // A completed run leaves no journal.
    EXPECT_FALSE(fake.files.FileExists(kBase + u".native.journal"));

    product.Restart();
    product.Uninstall();
    product.Run();
    EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    auto after = MachineState(fake);
    EXPECT_EQ(after, before);
}

TEST(NativeEngine, AFailingChangeRollsBackAndRestoresWhatTheInstallOverwrote) {
    Product product;
    fake::FakePlatform& fake = product.fake();
    // Each of these is overwritten by a change before the failing one, so the rollback must put
    // its old content back from a backup.
    fake.files.AddFile(u"C:\\App\\a.txt", "old a");
    fake.files.AddFile(u"C:\\App\\x.ini", "[Sec]\r\nKey=old\r\n");
    fake.files.AddFile(u"C:\\Setup\\a.txt", "new a");
    fake.registry.WriteValue(RegistryView::Bits32, RegistryRoot::CurrentUser, u"Software\\X", u"V",
                             RegistryValue::String(u"old")).OrThrow();
    const auto before = MachineState(fake);
    product.script.Set(u"NATIVE_ERROR", u"ABORT");
    product.script.Set(u"NATIVE_OVERWRITE", u"ALWAYS");
    product.script.Set(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
    // Two levels of folder are made, and both must be removed.
    product.Add(u"Create Folder", {u"C:\\App\\New\\Deeper"});
    product.AddFiles(u"C:\\App", {{u"a.txt", u""}});
    product.Add(u"Write Registry", {u"0", u"1", u"Software\\X", u"V", u"new", u"TRUE", u"FALSE"});
    product.Add(u"Edit INI File", {u"C:\\App", u"x.ini", u"0", u"Sec", u"Key", u"new"});
    // The same fields as the entry the next test marks as failing.
    product.Add(u"Write Registry", {u"0", u"1", u"Software\\X", u"N", u"abc", u"FALSE", u"TRUE"});
    // Never reached: the run stops at the failure, so C:\Never is never created.
    product.Add(u"Create Folder", {u"C:\\Never"});
    product.ApplyChanges();
    product.Run();

    EXPECT_EQ(product.script.Value(u"RESULT"), u"CANCEL");
    EXPECT_EQ(MachineState(fake), before);
    // The backups taken for the overwritten file, INI and value are all gone after the rollback.
    EXPECT_TRUE(fake.files.FilesUnder(Text(kCache) + u"backup").empty());
}

// What a run makes and then changes again belongs to the run: a rollback removes it
// instead of putting back the run's own first content. A file the run moved away is put
// back where it was.
TEST(NativeEngine, ARollbackRemovesWhatTheRunMadeAndChangedAgainAndPutsBackAMovedFile) {
    // Each case makes something and changes it again within the run; the failing entry added
    // afterwards forces the rollback.
    struct Case {
        const char* name;
        std::function<void(Product&)> add;
    };
    const Case cases[] = {
        {"a file installed twice",
         [](Product& p) {
             // The second install overwrites the first copy, so the rollback must delete a.txt
             // rather than restore the run's own first copy.
             p.AddFiles(u"C:\\App", {{u"a.txt", u""}});
             p.AddFiles(u"C:\\App", {{u"a.txt", u""}});
         }},
        {"an INI file made, then its value changed",
         [](Product& p) {
             p.Add(u"Edit INI File", {u"C:\\App", u"y.ini", u"0", u"Sec", u"Key", u"one"});
             p.Add(u"Edit INI File", {u"C:\\App", u"y.ini", u"0", u"Sec", u"Key", u"two"});
         }},
        {"an INI file made, then overwritten by a file",
         [](Product& p) {
             // a.txt is first made as an INI file, then overwritten by the installed a.txt.
             p.Add(u"Edit INI File", {u"C:\\App", u"a.txt", u"0", u"Sec", u"Key", u"one"});
             p.AddFiles(u"C:\\App", {{u"a.txt", u""}});
         }},
        {"a registry value written twice",
         [](Product& p) {
             p.Add(u"Write Registry", {u"0", u"1", u"Software\\Y", u"V", u"one", u"TRUE", u"FALSE"});
             p.Add(u"Write Registry", {u"0", u"1", u"Software\\Y", u"V", u"two", u"TRUE", u"FALSE"});
         }},
        {"a file moved into the product's folder",
         [](Product& p) {
             // A fifth field of FALSE moves the file rather than copying it, as PlacingInstall's
             // LocalMove shows; the rollback must put m.txt back in C:\Data.
             p.Add(u"Copy/Move Local Files", {u"C:\\Data", u"m.txt", u"C:\\App", u"FALSE", u"FALSE", u""});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Product product;
        fake::FakePlatform& fake = product.fake();
        // C:\App exists before the run, so only the files belong to it.
        fake.files.AddFolder(u"C:\\App");
        fake.files.AddFile(u"C:\\Setup\\a.txt", "new a");
        fake.files.AddFile(u"C:\\Data\\m.txt", "mine");
        const auto before = MachineState(fake);
        product.script.Set(u"NATIVE_ERROR", u"ABORT");
        product.script.Set(u"NATIVE_OVERWRITE", u"ALWAYS");
        product.script.Set(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
        c.add(product);
        // Fails: the run rolls back.
        product.Add(u"Write Registry", {u"0", u"1", u"Software\\X", u"N", u"abc", u"FALSE", u"TRUE"});
        product.ApplyChanges();
        product.Run();
        EXPECT_EQ(product.script.Value(u"RESULT"), u"CANCEL");
        EXPECT_EQ(MachineState(fake), before);
        // No backup is left behind in any case.
        EXPECT_TRUE(fake.files.FilesUnder(Text(kCache) + u"backup").empty());
    }
}

// Windows 9x has no delayed moves: a file in use that could be renamed is deleted at the
// restart, one that could not is replaced then, both through wininit.ini.
TEST(NativeEngine, OnWindows9xFilesInUseWaitForTheRestartInWininit) {
    Product product;
    fake::FakePlatform& fake = product.fake();
    fake.system.version = OsVersion{4, 90, 3000, false};
    fake.files.AddFile(u"C:\\Setup\\a.dll", "new a");
    fake.files.AddFile(u"C:\\Setup\\b.dll", "new b");
    fake.files.AddFile(u"C:\\App\\a.dll", "old a");
    fake.files.AddFile(u"C:\\App\\b.dll", "old b");
    fake.files.held_open[fake::FakeFileSystem::Key(u"C:\\App\\a.dll")] = true;   // may be renamed
    fake.files.held_open[fake::FakeFileSystem::Key(u"C:\\App\\b.dll")] = false;  // may not
    // wininit.ini lines use short names, so each path the engine writes there gets a short form:
    // the renamed old a.dll, the target b.dll, and the file staged in the cache.
    fake.files.SetShortPath(u"C:\\App\\a.dll.0", u"C:\\APP\\ADLL~1.0");
    fake.files.SetShortPath(u"C:\\App\\b.dll", u"C:\\APP\\B.DLL");
    fake.files.SetShortPath(Text(kCache) + u"move.0", u"C:\\CACHE\\{00000~1\\MOVE.0");
    product.script.Set(u"NATIVE_OVERWRITE", u"ALWAYS");
    product.script.Set(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
    product.AddFiles(u"C:\\App", {{u"a.dll", u""}, {u"b.dll", u""}});
    product.ApplyChanges();
    product.Run();

    // Files waiting for the restart make the result REBOOT.
    EXPECT_EQ(product.script.Value(u"RESULT"), u"REBOOT");
    // a.dll was renamed aside to a.dll.0 with the new copy put in its place, so NUL= deletes the
    // old copy at the restart; b.dll could not be renamed, so its new content waits in the cache
    // as move.0 and replaces it then.
    EXPECT_EQ(fake.files.Contents(u"C:\\Windows\\wininit.ini"),
              "[rename]\r\nNUL=C:\\APP\\ADLL~1.0\r\nC:\\APP\\B.DLL=C:\\CACHE\\{00000~1\\MOVE.0\r\n");
    // No delayed moves were scheduled, since this path uses only wininit.ini.
    EXPECT_TRUE(fake.files.scheduled_moves.empty());
    EXPECT_EQ(fake.files.Contents(u"C:\\App\\a.dll"), "new a");
    EXPECT_EQ(fake.files.Contents(u"C:\\App\\a.dll.0"), "old a");
    EXPECT_EQ(fake.files.Contents(u"C:\\App\\b.dll"), "old b");
    EXPECT_EQ(fake.files.Contents(Text(kCache) + u"move.0"), "new b");
}

// Without ENGINECACHE the engine keeps its journal and logs in the folder the bootstrap
// would choose: the override root, else the registered folder of this build, else the
// system's folder for ALLUSERS.
TEST(NativeEngine, WithoutEngineCacheTheCacheFolderIsTheOneTheBootstrapChooses) {
    const struct {
        const char* name;
        const char16_t* override_cache;
        const char16_t* registered;
        const char16_t* all_users;
        const char16_t* folder;
    } rows[] = {
        {"override without its backslash", u"D:\\Over", u"C:\\Registered\\{00000000-0000-0000-0000-000000000001}",
         u"FALSE", u"D:\\Over\\{00000000-0000-0000-0000-000000000001}\\"},
        {"registered folder of this build", u"", u"C:\\Registered\\{00000000-0000-0000-0000-000000000001}", u"FALSE",
         u"C:\\Registered\\{00000000-0000-0000-0000-000000000001}\\"},
        {"registered folder of another build", u"", u"C:\\Registered\\{OTHER}", u"TRUE",
         u"C:\\ProgramData\\{00000000-0000-0000-0000-000000000001}\\"},
        {"nothing registered, per user", u"", nullptr, u"FALSE",
         u"C:\\Users\\tester\\AppData\\Local\\{00000000-0000-0000-0000-000000000001}\\"},
    };
    for (const auto& row : rows) {
        Product product;
        fake::FakePlatform& fake = product.fake();
        // Folders for the two system roots the rows expect: with ALLUSERS TRUE the result falls
        // under C:\ProgramData, with FALSE under the user's local folder.
        fake.machine.special_folders[0x0023] = u"C:\\ProgramData";
        fake.machine.special_folders[0x001c] = u"C:\\Users\\tester\\AppData\\Local";
        // The registered folder is stored under kIdentCacheKey plus the product code, and it
        // counts only when its last part is the build identifier ending in 0001 that the other
        // rows append; C:\Registered\{OTHER} therefore falls through to the ALLUSERS folder.
        if (row.registered) {
            fake.files.AddFolder(row.registered);
            fake.registry.SetValue(RegistryView::Bits32, RegistryRoot::CurrentUser,
                                   Text(kIdentCacheKey) + u"{00000000-0000-0000-0000-000000000000}", u"",
                                   RegistryValue::String(row.registered));
        }
        // Builds the statements into the context without running any; only the cache folder and
        // journal path are queried.
        product.script.context.script = product.script.script.Build();
        TVariableManager& variables = product.script.variables;
        variables.AssignOrCreate(u"PRODUCTCODE", u"{00000000-0000-0000-0000-000000000000}", u"Test");
        // An empty ENGINECACHE leaves the choice to the bootstrap's rules.
        variables.AssignOrCreate(u"ENGINECACHE", u"", u"Test");
        // In the first row the override root lacks its backslash, and the expected folder adds one
        // before the build identifier.
        variables.AssignOrCreate(u"OVERRIDECACHE", row.override_cache, u"Test");
        variables.AssignOrCreate(u"ALLUSERS", row.all_users, u"Test");
        // Every folder ends in a backslash, and the journal inside it is named after the product
        // code.
        EXPECT_EQ(product.engine().CacheFolder(), row.folder) << row.name;
        EXPECT_EQ(product.engine().JournalPath(),
                  Text(row.folder) + u"{00000000-0000-0000-0000-000000000000}.native.journal")
            << row.name;
    }
}

// One call of the overwrite processor: the settings, the two files' versions and times, the answer
// if a question is asked, and the decision and NATIVE_OVERWRITE value expected afterwards.
struct OverwriteCase {
    const char16_t* overwrite;
    // NATIVE_OVERWRITE_OLDER: whether an older version may replace a newer one.
    bool older;
    uint32_t new_version;  // major.minor as 0xMMMMmmmm; 0: no version information
    uint32_t old_version;
    // True when the new file's time is later than the old file's.
    bool new_time_later;
    std::optional<QuestionAnswer> answer;  // asked, with this answer
    OverwriteDecision expected;
    const char16_t* overwrite_after;
};

TEST(NativeEngine, OverwriteProcessorDecidesByVersionsTimesAndSettings) {
    using enum OverwriteDecision;
    // Worked through the rows: NEVER skips even a newer version; ALWAYS with older allowed copies
    // 1.0 over 2.0, and without it copies only a higher version and skips an equal one; an
    // unversioned new file never replaces a versioned one, a versioned new file over an
    // unversioned one goes by time, and two unversioned files with the new one later are copied.
    // PROMPT asks only when a copy would follow, and YesToAll or NoToAll turn the setting into
    // ALWAYS or NEVER.
    const OverwriteCase cases[] = {
        {u"NEVER", true, 0x20000, 0x10000, true, {}, Skip, u"NEVER"},
        {u"ALWAYS", true, 0x10000, 0x20000, false, {}, Copy, u"ALWAYS"},
        {u"ALWAYS", false, 0x20000, 0x10000, false, {}, Copy, u"ALWAYS"},
        {u"ALWAYS", false, 0x10000, 0x10000, true, {}, Skip, u"ALWAYS"},
        {u"ALWAYS", false, 0x10000, 0x20000, true, {}, Skip, u"ALWAYS"},
        {u"ALWAYS", false, 0, 0x10000, true, {}, Skip, u"ALWAYS"},
        {u"ALWAYS", false, 0x10000, 0, true, {}, Copy, u"ALWAYS"},
        {u"ALWAYS", false, 0x10000, 0, false, {}, Skip, u"ALWAYS"},
        {u"ALWAYS", false, 0, 0, true, {}, Copy, u"ALWAYS"},
        {u"PROMPT", false, 0x10000, 0x20000, true, {}, Skip, u"PROMPT"},
        {u"PROMPT", false, 0x20000, 0x10000, false, QuestionAnswer::Yes, Copy, u"PROMPT"},
        {u"PROMPT", false, 0x20000, 0x10000, false, QuestionAnswer::No, Skip, u"PROMPT"},
        {u"PROMPT", false, 0x20000, 0x10000, false, QuestionAnswer::YesToAll, Copy, u"ALWAYS"},
        {u"PROMPT", false, 0x20000, 0x10000, false, QuestionAnswer::NoToAll, Skip, u"NEVER"},
        {u"PROMPT", false, 0x20000, 0x10000, false, QuestionAnswer::Cancel, Cancel, u"PROMPT"},
        {u"PROMPT", true, 0x10000, 0x20000, false, QuestionAnswer::Yes, Copy, u"PROMPT"},
    };
    // A silent run asks nobody: what the prompt would ask about is copied.
    const OverwriteCase silent_cases[] = {
        {u"PROMPT", false, 0x20000, 0x10000, false, {}, Copy, u"PROMPT"},
        {u"PROMPT", false, 0x10000, 0x20000, false, {}, Skip, u"PROMPT"},
        {u"PROMPT", true, 0x10000, 0x20000, false, {}, Copy, u"PROMPT"},
    };
    std::vector<std::pair<bool, OverwriteCase>> rows;
    for (const OverwriteCase& row : cases) rows.emplace_back(false, row);
    for (const OverwriteCase& row : silent_cases) rows.emplace_back(true, row);
    for (const auto& [silent, row] : rows) {
        SCOPED_TRACE(ToUtf8(row.overwrite) + " older " + std::to_string(row.older) + " new " +
                     std::to_string(row.new_version) + " old " + std::to_string(row.old_version) +
                     (silent ? " silent" : ""));
        CommandScript script;
        script.variables.SetItem(u"SILENT", FromBool(silent));
        fake::FakePlatform& fake = script.fake;
        // VersionedImage carries version information; the plain bytes have none.
        auto image = [](uint32_t version) { return version ? VersionedImage(version, 0) : std::string("plain"); };
        fake.files.AddFile(u"C:\\New\\f.dll", image(row.new_version));
        fake.files.AddFile(u"C:\\Old\\f.dll", image(row.old_version));
        // The old file's time lies between the two times the new file may have.
        fake.files.SetModificationTime(u"C:\\New\\f.dll", row.new_time_later ? 200000000000000000 : 100000000000000000);
        fake.files.SetModificationTime(u"C:\\Old\\f.dll", 150000000000000000);
        script.variables.SetItem(u"NATIVE_OVERWRITE", row.overwrite);
        script.variables.SetItem(u"NATIVE_OVERWRITE_OLDER", FromBool(row.older));
        // Cleared before each call so that a Cancel answer shows up as TRUE.
        script.variables.SetItem(u"QUIB_IsCancelled", u"FALSE");
        if (row.answer) fake.ui.all_buttons_answers = {*row.answer};
        TNativeThread thread(script.context, NativeEngineOf(script.context), nullptr);
        EXPECT_EQ(thread.ProcessOverwrite(u"C:\\New\\f.dll", u"C:\\Old\\f.dll"), row.expected);
        // At most one question per case.
        EXPECT_EQ(fake.ui.all_buttons_questions.size(), row.answer ? 1u : 0u);
        EXPECT_EQ(script.Value(u"NATIVE_OVERWRITE"), row.overwrite_after);
        EXPECT_EQ(script.Value(u"QUIB_IsCancelled"), row.expected == Cancel ? u"TRUE" : u"FALSE");
        // With no file at the old path the answer is Copy, whatever the settings.
        EXPECT_EQ(thread.ProcessOverwrite(u"C:\\New\\f.dll", u"C:\\Old\\missing.dll"), Copy);
    }
}

TEST(NativeEngine, OverwriteQuestionShowsVersionsAndDates) {
    CommandScript script;
    script.fake.files.AddFile(u"C:\\New\\f.dll", VersionedImage(0x00020001, 0x00000003));
    script.fake.files.AddFile(u"C:\\Old\\f.dll", "no version");
    script.fake.files.SetModificationTime(u"C:\\New\\f.dll", 133500000000000000);  // 2024-01-17 21:20:00 UTC
    // Time 0 shows as an unknown date.
    script.fake.files.SetModificationTime(u"C:\\Old\\f.dll", 0);
    script.variables.SetItem(u"NATIVE_OVERWRITE", u"PROMPT");
    script.fake.ui.all_buttons_answers = {QuestionAnswer::No};
    TNativeThread thread(script.context, NativeEngineOf(script.context), nullptr);
    EXPECT_EQ(thread.ProcessOverwrite(u"C:\\New\\f.dll", u"C:\\Old\\f.dll"), OverwriteDecision::Skip);
    ASSERT_EQ(script.fake.ui.all_buttons_questions.size(), 1u);
    EXPECT_EQ(script.fake.ui.all_buttons_questions[0].caption, u"Overwrite");
    // Lines are separated by single carriage returns and blank lines by two.
    EXPECT_EQ(script.fake.ui.all_buttons_questions[0].text,
              u"C:\\Old\\f.dll\r\rOld file version: <no version information>\rOld file date: <unknown date>\r\r"
              u"New file version: 2.1.0.3\rNew file date: 2024-01-17 21:20:00\r\rWould you like to overwrite this file?");
}

// One call of the error processor: NATIVE_ERROR, whether the run is silent or already aborted on
// error, the answer if asked, and the decision, setting and cancel flag expected.
struct ErrorCase {
    const char16_t* setting;
    bool silent;
    bool aborted_on_error;
    std::optional<QuestionAnswer> answer;
    ErrorDecision expected;
    const char16_t* setting_after;
    bool cancelled;
};

TEST(NativeEngine, ErrorProcessorDecidesBySettingAndAnswer) {
    using enum ErrorDecision;
    // Under PROMPT, silent runs and runs already aborted on error never ask and simply go on; Yes
    // and YesToAll retry, the latter turning the setting into RETRY; No and NoToAll continue, the
    // latter turning it into IGNORE; only ABORT and Cancel set QUIB_IsCancelled.
    const ErrorCase cases[] = {
        {u"ABORT", false, false, {}, Abort, u"ABORT", true},
        {u"RETRY", false, false, {}, Retry, u"RETRY", false},
        {u"IGNORE", false, false, {}, Continue, u"IGNORE", false},
        {u"PROMPT", true, false, {}, Continue, u"PROMPT", false},
        {u"PROMPT", false, true, {}, Continue, u"PROMPT", false},
        {u"PROMPT", false, false, QuestionAnswer::Yes, Retry, u"PROMPT", false},
        {u"PROMPT", false, false, QuestionAnswer::No, Continue, u"PROMPT", false},
        {u"PROMPT", false, false, QuestionAnswer::YesToAll, Retry, u"RETRY", false},
        {u"PROMPT", false, false, QuestionAnswer::NoToAll, Continue, u"IGNORE", false},
        {u"PROMPT", false, false, QuestionAnswer::Cancel, Abort, u"PROMPT", true},
    };
    for (const ErrorCase& row : cases) {
        SCOPED_TRACE(ToUtf8(row.setting) + (row.answer ? " answered " + std::to_string(int(*row.answer)) : ""));
        CommandScript script;
        script.variables.SetItem(u"NATIVE_ERROR", row.setting);
        script.variables.SetItem(u"SILENT", FromBool(row.silent));
        script.variables.SetItem(u"ABORTEDONERROR", FromBool(row.aborted_on_error));
        script.variables.SetItem(u"QUIB_IsCancelled", u"FALSE");
        script.variables.SetItem(u"TITLE", u"Product");
        if (row.answer) script.fake.ui.all_buttons_answers = {*row.answer};
        TNativeThread thread(script.context, NativeEngineOf(script.context), nullptr);
        // Error code 5 with its message; any question comes from this call.
        EXPECT_EQ(thread.ProcessError(u"Access is denied.\r\rC:\\x", 5), row.expected);
        // Code 0 means nothing failed: Continue, with no question, even under ABORT.
        EXPECT_EQ(thread.ProcessError(u"nothing failed", 0), Continue);
        EXPECT_EQ(script.Value(u"NATIVE_ERROR"), row.setting_after);
        EXPECT_EQ(script.Value(u"QUIB_IsCancelled"), FromBool(row.cancelled));
        ASSERT_EQ(script.fake.ui.all_buttons_questions.size(), row.answer ? 1u : 0u);
        if (row.answer) {
            // The question text is the message, a blank line, and then the retry instructions.
            EXPECT_EQ(script.fake.ui.all_buttons_questions[0].text, Text(u"Access is denied.\r\rC:\\x\r\r") + kRetryInstructions);
            EXPECT_EQ(script.fake.ui.all_buttons_questions[0].icon, MessageIcon::Error);
        }
    }
}

TEST(NativeEngine, SilentRetryGivesUpAfterHalfAMinuteAndEndsTheEntry) {
    Product product;
    product.script.Set(u"NATIVE_ERROR", u"RETRY");
    // WriteValue on Software\Held fails again and again.
    product.fake().registry.calls.FailNextCalls(u"WriteValue", 5, 100, u"Software\\Held");
    product.Add(u"Create Folder", {u"C:\\Kept"});
    product.Add(u"Write Registry", {u"0", u"1", u"Software\\Held", u"V", u"D", u"TRUE", u"FALSE"});
    product.ApplyChanges();
    product.Run();
    // Six attempts and 30000 ms of sleep in all: the retries stop at the half-minute bound, the
    // entry ends, and the rollback removes C:\Kept.
    EXPECT_EQ(product.script.Value(u"RESULT"), u"CANCEL");
    EXPECT_EQ(product.slept, 30000u);
    EXPECT_EQ(product.fake().registry.calls.Count(u"WriteValue"), 6u);
    EXPECT_FALSE(product.fake().files.FolderExists(u"C:\\Kept"));
}

// The command lines of the programs the engine created, in order.
std::vector<Text> Registrations(fake::FakePlatform& fake) {
    std::vector<Text> lines;
    for (const Text& launch : fake.processes.launches)
        if (launch.starts_with(u"create ")) lines.push_back(launch.substr(7, launch.find(u"|folder=") - 7));
    return lines;
}

TEST(NativeEngine, InstallFilesFlagsDecideRecordsRegistrationSharingAndAttributes) {
    Product product;
    fake::FakePlatform& fake = product.fake();
    for (const char16_t* name : {u"reg.dll", u"shared.dll", u"flags.txt", u"absent.txt", u"first.txt", u"second.txt"})
        fake.files.AddFile(u"C:\\Setup\\" + Text(name), "new " + ToUtf8(name));
    fake.files.AddFile(u"C:\\App\\absent.txt", "kept");
    fake.files.AddFile(u"C:\\App\\first.txt", "kept first");
    fake.files.AddFile(u"C:\\App\\shared.dll", "an older copy");
    // regsvr32 is known to the fake, so the registrations can be launched.
    fake.processes.programs[u"c:\\windows\\system32\\regsvr32.exe"] = {};
    // Applied at once, so that each entry meets the overwrite setting of its statement.
    product.script.Set(u"DELAYUNTIL_APPLYCHANGES", u"FALSE");
    product.script.Set(u"NATIVE_OVERWRITE", u"ALWAYS");
    product.script.Set(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
    // Flags: read-only, hidden, system, stop-on-skip, (P8), self-register, shared, permanent, only-if-absent.
    product.AddFiles(u"C:\\App", {{u"reg.dll", u""}},
                     {u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"", u"TRUE", u"FALSE", u"FALSE", u"FALSE"});
    // Shared and self-registering over an older copy that has no SharedDlls value: the count
    // becomes 2, one use for the copy found and one for ours, and the single record is Unshare
    // Self Registering File instead of Delete File.
    product.AddFiles(u"C:\\App", {{u"shared.dll", u""}},
                     {u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"", u"TRUE", u"TRUE", u"FALSE", u"FALSE"});
    // Read-only, hidden and permanent: the attributes are set, and because the file is permanent
    // it gets no record and stays after the uninstall.
    product.AddFiles(u"C:\\App", {{u"flags.txt", u""}},
                     {u"TRUE", u"TRUE", u"FALSE", u"FALSE", u"", u"FALSE", u"FALSE", u"TRUE", u"FALSE"});
    // Only if absent: absent.txt already exists, so it is kept and nothing is logged.
    product.AddFiles(u"C:\\App", {{u"absent.txt", u""}},
                     {u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"", u"FALSE", u"FALSE", u"FALSE", u"TRUE"});
    // NEVER skips first.txt; with stop-on-skip TRUE the statement then ends, so second.txt is
    // never installed, yet the run still completes.
    product.script.Set(u"NATIVE_OVERWRITE", u"NEVER");
    product.AddFiles(u"C:\\App", {{u"first.txt", u""}, {u"second.txt", u""}},
                     {u"FALSE", u"FALSE", u"FALSE", u"TRUE", u"", u"FALSE", u"FALSE", u"FALSE", u"FALSE"});
    product.ApplyChanges();
    product.Run();

    EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    EXPECT_EQ(fake.files.Contents(u"C:\\App\\absent.txt"), "kept");
    EXPECT_EQ(fake.files.Contents(u"C:\\App\\first.txt"), "kept first");
    EXPECT_FALSE(fake.files.FileExists(u"C:\\App\\second.txt"));
    // The mask keeps the three low attribute bits, and the system bit must stay clear.
    EXPECT_EQ(fake.files.GetAttributes(u"C:\\App\\flags.txt").value_or(0) & 7u,
              file_attribute::kReadOnly | file_attribute::kHidden);
    EXPECT_EQ(ReadRegistryDword(fake.registry, RegistryView::Bits32, RegistryRoot::LocalMachine,
                                u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", u"C:\\App\\shared.dll"),
              2u);
    EXPECT_EQ(Registrations(fake), (std::vector<Text>{u"\"C:\\Windows\\System32\\regsvr32.exe\" \"C:\\App\\reg.dll\" /s",
                                                u"\"C:\\Windows\\System32\\regsvr32.exe\" \"C:\\App\\shared.dll\" /s"}));
    // The weights are 1024 for a file, 102400 for an unregistration, and 102912 for the unshare,
    // 512 above the unregistration.
    const std::vector<NativeLogRecord> expected = {
        LogRecord(u"Delete File", {u"C:\\App\\reg.dll"}, 1024),
        LogRecord(u"Unregister File", {u"C:\\App\\reg.dll"}, 102400),
        LogRecord(u"Unshare Self Registering File", {u"C:\\App\\shared.dll"}, 102912),
    };
    EXPECT_EQ(product.Logs(), expected);

    // Two uses of the shared file remain after the first uninstall: one of the older
    // copy, one of ours. The uninstall takes ours back and leaves the file.
    fake.processes.launches.clear();
    product.Restart();
    product.Uninstall();
    product.Run();
    EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    EXPECT_FALSE(fake.files.FileExists(u"C:\\App\\reg.dll"));
    EXPECT_TRUE(fake.files.FileExists(u"C:\\App\\shared.dll"));
    EXPECT_EQ(ReadRegistryDword(fake.registry, RegistryView::Bits32, RegistryRoot::LocalMachine,
                                u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", u"C:\\App\\shared.dll"),
              1u);
    // Only reg.dll is unregistered, with /u /s; shared.dll keeps a use and is neither unregistered
    // nor deleted.
    EXPECT_EQ(Registrations(fake),
              std::vector<Text>{u"\"C:\\Windows\\System32\\regsvr32.exe\" \"C:\\App\\reg.dll\" /u /s"});
    EXPECT_TRUE(fake.files.FileExists(u"C:\\App\\flags.txt"));
}

// A record that puts many files into one folder lists the folder once instead of
// looking at each name; a file that takes a name after the listing (another program
// writing there meanwhile) is still kept before it is overwritten, so a rollback gives it
// back.
TEST(NativeEngine, ManyFilesIntoOneFolderListItOnceAndKeepAFileThatCameMeanwhile) {
    for (const bool fails_later : {false, true}) {
        SCOPED_TRACE(fails_later ? "a later change fails" : "the install completes");
        Product product;
        fake::FakePlatform& fake = product.fake();
        std::vector<std::pair<Text, Text>> record;
        // Ten files in one record, all installed into one folder.
        for (int i = 0; i < 10; ++i) {
            const Text name = u"f" + FromInt(i) + u".txt";
            fake.files.AddFile(u"C:\\Setup\\" + name, "new " + ToUtf8(name));
            record.push_back({name, u""});
        }
        // F3.TXT differs in case from f3.txt, so the listing must match names without regard to
        // case to find the name taken.
        fake.files.AddFile(u"C:\\App\\F3.TXT", "old f3");
        const auto before = MachineState(fake);
        product.script.Set(u"NATIVE_ERROR", u"ABORT");
        product.script.Set(u"NATIVE_OVERWRITE", u"ALWAYS");
        product.script.Set(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
        product.AddFiles(u"C:\\App", record);
        // The source of missing.txt does not exist, so this later record fails and the run rolls
        // back.
        if (fails_later) product.AddFiles(u"C:\\Other", {{u"missing.txt", u""}});
        product.ApplyChanges();
        // Cleared after ApplyChanges so that only Run's calls are counted.
        fake.files.calls.Clear();
        // When the engine renames its temporary file into f1.txt, another program writes f7.txt,
        // after the listing has already found that name free.
        fake.files.calls.on_enter = [&](const fake::FakeCall& call) {
            if (call.operation == u"RenameFileToNew" && call.subject.ends_with(u"C:\\App\\f1.txt"))
                fake.files.AddFile(u"C:\\App\\f7.txt", "theirs");
        };
        product.Run();
        fake.files.calls.on_enter = nullptr;

        size_t listings = 0;
        for (const fake::FakeCall& call : fake.files.calls.Calls()) {
            // One listing of C:\App\*, compared without regard to case.
            if (call.operation == u"FindEntries" && EqualsNoCase(call.subject, u"C:\\App\\*")) ++listings;
            // Only the names found taken are looked at one by one.
            if (call.operation == u"FileExists" && StartsWithNoCase(call.subject, u"C:\\App\\f")) {
                EXPECT_TRUE(EqualsNoCase(call.subject, u"C:\\App\\f3.txt") ||
                            EqualsNoCase(call.subject, u"C:\\App\\f7.txt"))
                    << ToUtf8(call.subject);
            }
        }
        EXPECT_EQ(listings, 1u);
        if (fails_later) {
            EXPECT_EQ(product.script.Value(u"RESULT"), u"CANCEL");
            // Everything as before, and the file that came meanwhile stays.
            auto expected_state = before;
            // State keys are file plus the lower-case path; f7.txt now holds the other program's
            // content.
            expected_state[u"file c:\\app\\f7.txt"] = "theirs";
            EXPECT_EQ(MachineState(fake), expected_state);
            for (int i = 0; i < 10; ++i) {
                const Text name = u"C:\\App\\f" + FromInt(i) + u".txt";
                // f3 gets its old content back, f7 keeps the other program's, and the other eight
                // are gone.
                const std::optional<std::string> expected =
                    i == 3 ? std::optional<std::string>("old f3")
                           : i == 7 ? std::optional<std::string>("theirs") : std::nullopt;
                EXPECT_EQ(fake.files.Contents(name), expected) << ToUtf8(name);
            }
            // The folder made for the failing record is gone as well.
            EXPECT_FALSE(fake.files.FolderExists(u"C:\\Other"));
        } else {
            EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
            for (int i = 0; i < 10; ++i) {
                const Text name = u"f" + FromInt(i) + u".txt";
                EXPECT_EQ(fake.files.Contents(u"C:\\App\\" + name), "new " + ToUtf8(name));
            }
            // One Delete File per file, f3 and f7 included, since ALWAYS overwrote them.
            std::vector<NativeLogRecord> expected;
            for (int i = 0; i < 10; ++i)
                expected.push_back(LogRecord(u"Delete File", {u"C:\\App\\f" + FromInt(i) + u".txt"}, 1024));
            EXPECT_EQ(product.Logs(), expected);
        }
    }
}

TEST(NativeEngine, IniListsAndRegistryListsAreEditedAndTakenBack) {
    const struct {
        const char16_t* value;
        const char16_t* item;
        std::optional<Text> expected;
    } lists[] = {
        {u"a, b, c", u"b", Text(u"a, c")}, {u"x, y", u"y", Text(u"x")},  {u"y", u"y", Text()},
        {u"a,b", u"a", Text(u"b")},        {u"ab, b", u"b", Text(u"ab")}, {u"a, c", u"b", std::nullopt},
    };
    for (const auto& row : lists) EXPECT_EQ(IniListWithout(row.value, row.item), row.expected) << ToUtf8(row.value);

    Product product;
    fake::FakePlatform& fake = product.fake();
    fake.files.AddFile(u"C:\\App\\x.ini", "[Main]\r\nList=x\r\nDrop=a, b, c\r\n");
    fake.registry.WriteValue(RegistryView::Bits32, RegistryRoot::CurrentUser, u"Software\\M", u"L",
                             RegistryValue::MultiString({u"one"})).OrThrow();
    // Per the content checked below, mode 3 puts y before the list, mode 4 takes b out, and mode 1
    // writes only a key that is absent, so the second Once=2 changes nothing.
    product.Add(u"Edit INI File", {u"C:\\App", u"x.ini", u"3", u"Main", u"List", u"y"});
    product.Add(u"Edit INI File", {u"C:\\App", u"x.ini", u"4", u"Main", u"Drop", u"b"});
    product.Add(u"Edit INI File", {u"C:\\App", u"x.ini", u"1", u"Main", u"Once", u"1"});
    product.Add(u"Edit INI File", {u"C:\\App", u"x.ini", u"1", u"Main", u"Once", u"2"});
    // PREPEND and APPEND put items before and after the multi-string's one existing item.
    product.Add(u"Write Registry", {u"0", u"1", u"Software\\M", u"L", u"zero", u"FALSE", u"PREPEND"});
    product.Add(u"Write Registry", {u"0", u"1", u"Software\\M", u"L", u"two", u"FALSE", u"APPEND"});
    product.ApplyChanges();
    product.Run();
    EXPECT_EQ(fake.files.Contents(u"C:\\App\\x.ini"), "[Main]\r\nList=y, x\r\nDrop=a, c\r\nOnce=1\r\n");
    EXPECT_EQ(fake.registry.ReadValue(RegistryView::Bits32, RegistryRoot::CurrentUser, u"Software\\M", u"L")->AsStrings(),
              (std::vector<Text>{u"zero", u"one", u"two"}));
    // Only List and the first Once get Remove INI Entry records, List's carrying the y it added;
    // removing b from Drop and the skipped Once=2 log nothing. Each registry edit logs a Delete
    // Registry weighing 512.
    const std::vector<NativeLogRecord> expected = {
        LogRecord(u"Remove INI Entry", {u"C:\\App\\x.ini", u"Main", u"List", u"y"}, 10240, true),
        LogRecord(u"Remove INI Entry", {u"C:\\App\\x.ini", u"Main", u"Once", u""}, 10240, true),
        LogRecord(u"Delete Registry", {u"-2147483647|", u"Software\\M", u"L"}, 512),
        LogRecord(u"Delete Registry", {u"-2147483647|", u"Software\\M", u"L"}, 512),
    };
    EXPECT_EQ(product.Logs(), expected);

    product.Restart();
    product.Uninstall();
    product.Run();
    // The uninstall takes y out of List and removes Once; Drop keeps a, c, since its edit had no
    // inverse.
    EXPECT_EQ(fake.files.Contents(u"C:\\App\\x.ini"), "[Main]\r\nList=x\r\nDrop=a, c\r\n");
}

TEST(NativeEngine, AFailingImmediateChangeEndsTheScriptAfterTheRollbackItAllows) {
    for (const bool rollback : {true, false}) {
        SCOPED_TRACE(rollback ? "rollback" : "no rollback");
        Product product;
        fake::FakePlatform& fake = product.fake();
        // Each entry is applied as its statement runs; this test never calls ApplyChanges.
        product.script.Set(u"DELAYUNTIL_APPLYCHANGES", u"FALSE");
        product.script.Set(u"NATIVE_ERROR", u"ABORT");
        product.script.Set(u"NATIVE_ROLLBACK", FromBool(rollback));
        product.Add(u"Create Folder", {u"C:\\First"});
        // CreateFolderTree fails once, with code 5, for the path containing Second.
        fake.files.calls.FailCall(u"CreateFolderTree", 5, 1, u"Second");
        product.Add(u"Create Folder", {u"C:\\Second"});
        // Comes after the failing statement and must not run.
        product.script.Set(u"AFTER", u"reached");
        product.Run();
        EXPECT_NE(product.script.Value(u"AFTER"), u"reached");
        // C:\First survives only when rollback is off.
        EXPECT_EQ(fake.files.FolderExists(u"C:\\First"), !rollback);
        EXPECT_FALSE(fake.files.FolderExists(u"C:\\Second"));
        // No message box appears: under ABORT the error ends the script quietly.
        EXPECT_TRUE(fake.ui.messages.empty());
    }
}

// Ends a run at one call of the fake machine, as a killed process ends.
struct Killed {};

// Runs the product with every file and registry call passed to watch; a Killed thrown
// there ends the run as a killed process would. True when the run was killed.
bool RunWatched(Product& product, const std::function<void(const fake::FakeCall&)>& watch) {
    fake::FakePlatform& fake = product.fake();
    fake.files.calls.on_enter = watch;
    fake.registry.calls.on_enter = watch;
    bool killed = false;
    try {
        product.Run();
    } catch (const Killed&) {
        killed = true;
    }
    // The hooks are cleared after a kill too, so later runs on the same machine are not watched.
    fake.files.calls.on_enter = nullptr;
    fake.registry.calls.on_enter = nullptr;
    return killed;
}

// A later run of the same product: nothing but the start, with the engine cache of the
// product, on the machine the dead run left.
void RunAgain(fake::FakePlatform& fake) {
    // A fresh variable manager and context over the same fake machine, as a new process would
    // have.
    TVariableManager variables;
    RunContext context(fake.platform, variables, EngineCommands());
    context.folders.executable_folder = u"C:\\Setup\\";
    context.folders.media_root = u"C:\\Setup\\";
    context.folders.temporary_folder = u"C:\\Temp\\";
    context.folders.support_folder = u"C:\\Temp\\zev1\\";
    ConnectNativeEngine(context);
    // OVERRIDECACHE points the new run at C:\Cache\; the callers then expect the journal under
    // kCache to be gone.
    context.command_line = ParseCommandLine(u"\"C:\\Setup\\setup.exe\" /s OVERRIDECACHE=C:\\Cache\\");
    context.silent = true;
    variables.SetSilent(true);
    variables.SetCommandLinePairs(context.command_line.pairs);
    // An empty statement table: the run does nothing but start, so starting alone must undo what
    // the journal records.
    context.script = StatementTableBuilder().Build();
    Interpreter interpreter(context);
    interpreter.Run(u"C:\\Temp\\zev1\\setup.msi");
}

TEST(NativeEngine, ALaterRunUndoesTheChangesOfARunKilledAtAnyStep) {
    for (size_t kill_at = 1;; ++kill_at) {
        SCOPED_TRACE("killed at call " + std::to_string(kill_at));
        Product product;
        fake::FakePlatform& fake = product.fake();
        fake.files.AddFile(u"C:\\App\\a.txt", "old a");
        fake.files.AddFile(u"C:\\Setup\\a.txt", "new a");
        fake.files.AddFile(u"C:\\Setup\\b.txt", "new b");
        fake.registry.WriteValue(RegistryView::Bits32, RegistryRoot::CurrentUser, u"Software\\X", u"V",
                                 RegistryValue::String(u"old")).OrThrow();
        product.script.Set(u"DELAYUNTIL_APPLYCHANGES", u"FALSE");
        product.script.Set(u"NATIVE_OVERWRITE", u"ALWAYS");
        product.script.Set(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
        product.Add(u"Create Folder", {u"C:\\App\\Sub"});
        product.AddFiles(u"C:\\App", {{u"a.txt", u""}, {u"b.txt", u"Sub"}});
        product.Add(u"Write Registry", {u"0", u"1", u"Software\\X\\New", u"V", u"new", u"TRUE", u"FALSE"});
        product.Add(u"Write Registry", {u"0", u"1", u"Software\\X", u"V", u"new", u"TRUE", u"FALSE"});
        product.Add(u"Edit INI File", {u"C:\\App", u"x.ini", u"0", u"Sec", u"Key", u"v"});
        // Taken before Run, while the statements are only queued.
        const auto before = MachineState(fake);
        size_t calls = 0;
        bool killed = false;
        // Counts file and registry calls together and throws at call number kill_at.
        auto count = [&](const fake::FakeCall&) {
            if (++calls == kill_at) {
                killed = true;
                throw Killed{};
            }
        };
        fake.files.calls.on_enter = count;
        fake.registry.calls.on_enter = count;
        try {
            product.Run();
        } catch (const Killed&) {
        }
        fake.files.calls.on_enter = nullptr;
        fake.registry.calls.on_enter = nullptr;
        // Once kill_at passes the last call, the run completes, and every kill point has been
        // covered.
        if (!killed) break;
        // The dead process's handles close with it.
        product.engine().journal = NativeJournal();
        RunAgain(fake);
        EXPECT_EQ(MachineState(fake), before);
        // The recovery consumes the journal.
        EXPECT_FALSE(fake.files.FileExists(Text(kCache) + u"{00000000-0000-0000-0000-000000000000}.native.journal"));
        // Stops at the first failing kill point instead of repeating the failure.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(NativeEngine, SwitchingTheLogBaseFlushesPendingLinesToThePreviousOne) {
    Product product;
    fake::FakePlatform& fake = product.fake();
    fake.files.AddFolder(u"C:\\Logs");
    fake.files.AddFolder(u"C:\\Half");
    // An elements log already exists at C:\Half\p.
    fake.files.AddFile(u"C:\\Half\\p.native.elements.log", "");
    product.script.Set(u"DELAYUNTIL_APPLYCHANGES", u"FALSE");
    product.Add(u"Create Folder", {u"C:\\One"});
    // Switching to C:\Logs\p first writes the pending C:\One record to kBase.
    product.script.Set(u"NATIVE_LOGGING", u"C:\\Logs\\p");
    product.script.Set(u"SEEN", u"$NATIVE_LOGGING$");
    product.Add(u"Create Folder", {u"C:\\Two"});
    // Both empty text and FALSE turn logging off, so C:\Three is logged nowhere; switching away
    // wrote C:\Two to C:\Logs\p.
    product.script.Set(u"NATIVE_LOGGING", u"");
    product.script.Set(u"NATIVE_LOGGING", u"FALSE");
    product.Add(u"Create Folder", {u"C:\\Three"});
    product.script.Set(u"NATIVE_LOGGING", u"C:\\Half\\p");
    // Reads back empty: logging to C:\Half\p did not take, as the assertions below show.
    product.script.Set(u"HALF", u"$NATIVE_LOGGING$");
    product.Add(u"Create Folder", {u"C:\\Four"});
    product.Run();
    EXPECT_EQ(product.script.Value(u"SEEN"), u"C:\\Logs\\p");
    EXPECT_EQ(product.script.Value(u"HALF"), u"");
    EXPECT_EQ(product.Logs(), std::vector<NativeLogRecord>{LogRecord(u"Delete Folder", {u"C:\\One"}, 1024)});
    EXPECT_EQ(ReadNativeLogs(fake.files, u"C:\\Logs\\p"),
              std::vector<NativeLogRecord>{LogRecord(u"Delete Folder", {u"C:\\Two"}, 1024)});
    // The C:\Four record stays pending and is written to no file.
    EXPECT_EQ(product.engine().log.Pending(),
              std::vector<NativeLogRecord>{LogRecord(u"Delete Folder", {u"C:\\Four"}, 1024)});
}

// A key and a file whose owner and access lists are their own, for the permission
// override: what it takes over must come back exactly.
constexpr char16_t kKeySecurity[] = u"O:BAD:P(A;CI;KA;;;SY)(A;CI;KR;;;BU)";
constexpr char16_t kFileSecurity[] = u"O:SYD:P(A;;FA;;;BA)(A;;0x1200a9;;;BU)";

// The parsed owner and access lists of the key and of the file before the run.
struct SecuredBefore {
    SecurityDescriptorParts key;
    SecurityDescriptorParts file;
};

Text KeySecurity(fake::FakePlatform& fake) {
    return fake.security.ReadKeySecurity(RegistryView::Bits32, RegistryRoot::CurrentUser, u"Software\\X").value_or(u"?");
}

// Gives a value's key and a file descriptors of their own, queues changes to both, and returns the
// descriptors; the security call log is cleared so that only the run's calls are recorded.
SecuredBefore AddSecuredObjects(Product& product) {
    fake::FakePlatform& fake = product.fake();
    fake.files.AddFile(u"C:\\App\\a.txt", "old a");
    fake.files.AddFile(u"C:\\Setup\\a.txt", "new a");
    fake.registry.WriteValue(RegistryView::Bits32, RegistryRoot::CurrentUser, u"Software\\X", u"V",
                             RegistryValue::String(u"old")).OrThrow();
    fake.security.WriteKeySecurity(RegistryView::Bits32, RegistryRoot::CurrentUser, u"Software\\X", kKeySecurity)
        .OrThrow();
    fake.security.WriteFileSecurity(u"C:\\App\\a.txt", kFileSecurity).OrThrow();
    fake.security.calls.Clear();
    product.script.Set(u"NATIVE_OVERWRITE", u"ALWAYS");
    product.script.Set(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
    product.Add(u"Write Registry", {u"0", u"1", u"Software\\X", u"V", u"new", u"TRUE", u"FALSE"});
    product.AddFiles(u"C:\\App", {{u"a.txt", u""}});
    // Read back after writing, so the comparison uses the parsed form the fake returns.
    SecuredBefore before{ParseSecurityDescriptor(KeySecurity(fake)).value(),
                         ParseSecurityDescriptor(fake.security.FileDescriptor(u"C:\\App\\a.txt")).value()};
    fake.security.calls.Clear();
    return before;
}

// One setting of the override: the two NATIVE_OVERRIDE variables, whether the key's descriptor can
// be read, the security calls expected in order, and whether the key ends up owned by the current
// account.
struct OverrideCase {
    const char* name;
    const char16_t* override_permissions;
    const char16_t* non_restorable;
    bool key_unreadable;  // reading the key's descriptor is refused (access denied)
    std::vector<Text> calls;
    bool key_taken_for_good;  // the account owns the key afterwards
};

TEST(NativeEngine, PermissionOverrideTakesObjectsOverAndGivesThemBack) {
    // When the override is on, each object is read, the account is asked for, and the descriptor
    // is written twice, once to take the object over and once to give it back. With the key
    // unreadable it is left alone, unless non-restorable objects may be taken, in which case it is
    // written once and never given back. The lower-case true still turns the override on.
    const OverrideCase cases[] = {
        {"off", u"FALSE", u"FALSE", false, {}, false},
        {"on",
         u"TRUE",
         u"FALSE",
         false,
         {u"ReadKeySecurity Software\\X", u"CurrentAccount", u"WriteKeySecurity Software\\X",
          u"WriteKeySecurity Software\\X", u"ReadFileSecurity C:\\App\\a.txt", u"CurrentAccount",
          u"WriteFileSecurity C:\\App\\a.txt", u"WriteFileSecurity C:\\App\\a.txt"},
         false},
        // Nothing could be given back: the key is left alone unless the script allows that.
        {"unreadable key",
         u"true",
         u"FALSE",
         true,
         {u"ReadKeySecurity Software\\X", u"ReadFileSecurity C:\\App\\a.txt", u"CurrentAccount",
          u"WriteFileSecurity C:\\App\\a.txt", u"WriteFileSecurity C:\\App\\a.txt"},
         false},
        {"unreadable key taken for good",
         u"TRUE",
         u"TRUE",
         true,
         {u"ReadKeySecurity Software\\X", u"CurrentAccount", u"WriteKeySecurity Software\\X",
          u"ReadFileSecurity C:\\App\\a.txt", u"CurrentAccount", u"WriteFileSecurity C:\\App\\a.txt",
          u"WriteFileSecurity C:\\App\\a.txt"},
         true},
    };
    for (const OverrideCase& row : cases) {
        SCOPED_TRACE(row.name);
        Product product;
        fake::FakePlatform& fake = product.fake();
        const SecuredBefore before = AddSecuredObjects(product);
        product.script.Set(u"NATIVE_OVERRIDE_PERMISSIONS", row.override_permissions);
        product.script.Set(u"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS", row.non_restorable);
        // Reading the key's descriptor fails with code 5.
        if (row.key_unreadable) fake.security.calls.FailCall(u"ReadKeySecurity", 5);
        product.ApplyChanges();
        product.Run();

        EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
        EXPECT_EQ(fake.security.calls.Texts(), row.calls);
        EXPECT_EQ(fake.files.Contents(u"C:\\App\\a.txt"), "new a");
        // The new file carries the old file's owner and access list.
        EXPECT_EQ(ParseSecurityDescriptor(fake.security.FileDescriptor(u"C:\\App\\a.txt")).value(), before.file);
        const SecurityDescriptorParts key = ParseSecurityDescriptor(KeySecurity(fake)).value();
        if (row.key_taken_for_good) {
            // Taken for good: the key is owned by the current account, with an allowing KA entry
            // for that account first.
            EXPECT_EQ(key.owner, fake.security.current_account);
            ASSERT_FALSE(key.entries.empty());
            EXPECT_EQ(key.entries[0], (AccessEntry{true, u"", u"KA", fake.security.current_account}));
        } else {
            EXPECT_EQ(key, before.key);
        }
    }
}

// A run killed while it holds an object gives it back through the next run: the owner
// and access list kept in the journal are written back with the previous content.
TEST(NativeEngine, ALaterRunGivesBackWhatAKilledRunTookOver) {
    const struct {
        const char* name;
        const char16_t* operation;
        const char16_t* subject;
    } kill_points[] = {
        {"writing the value", u"WriteValue", u"Software\\X : V"},
        {"copying the file", u"CopyFileWithProgress", u"a.txt"},
    };
    for (const auto& point : kill_points) {
        SCOPED_TRACE(point.name);
        Product product;
        fake::FakePlatform& fake = product.fake();
        product.script.Set(u"DELAYUNTIL_APPLYCHANGES", u"FALSE");
        product.script.Set(u"NATIVE_OVERRIDE_PERMISSIONS", u"TRUE");
        const SecuredBefore secured = AddSecuredObjects(product);
        const auto before = MachineState(fake);
        // Throws at the first call that matches the operation and contains the subject part: the
        // value write or the file copy.
        const bool killed = RunWatched(product, [&](const fake::FakeCall& call) {
            if (call.operation == point.operation && call.subject.find(point.subject) != Text::npos) throw Killed{};
        });
        ASSERT_TRUE(killed);
        product.engine().journal = NativeJournal();
        RunAgain(fake);
        EXPECT_EQ(MachineState(fake), before);
        // The descriptors come back too, not only the contents.
        EXPECT_EQ(ParseSecurityDescriptor(KeySecurity(fake)).value(), secured.key);
        EXPECT_EQ(ParseSecurityDescriptor(fake.security.FileDescriptor(u"C:\\App\\a.txt")).value(), secured.file);
    }
}

// The first bytes of an image built for a machine type, up to its file header.
std::string ImageHeaders(uint16_t machine) {
    std::string bytes(0x40, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = 0x40;
    bytes += std::string("PE\0\0", 4);
    bytes.push_back(static_cast<char>(machine & 0xFF));
    bytes.push_back(static_cast<char>(machine >> 8));
    bytes += std::string(18, '\0');
    return bytes;
}

TEST(NativeEngine, ALibraryRegistersInTheBitnessOfItsOwnMachineType) {
    // Per the row names, 0x8664 marks a 64-bit library and 0x014C a 32-bit one. On 64-bit Windows
    // the library's type decides over the entry's mode, on 32-bit Windows redirection is never
    // suspended, and bytes that are no image, or only MZ, leave the entry's own mode.
    const struct {
        const char* name;
        bool windows_64;
        bool entry_64;  // the entry was recorded in 64-bit mode
        std::string library;
        bool unredirected;  // regsvr32 starts with redirection suspended
    } cases[] = {
        {"64-bit library in a 32-bit entry", true, false, ImageHeaders(0x8664), true},
        {"32-bit library in a 64-bit entry", true, true, ImageHeaders(0x014C), false},
        {"64-bit library on 32-bit Windows", false, false, ImageHeaders(0x8664), false},
        {"no image: the entry's own mode", true, true, "not an image", true},
        {"no image in a 32-bit entry", true, false, "MZ", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Product product;
        fake::FakePlatform& fake = product.fake();
        fake.system.is_64_bit = row.windows_64;
        fake.files.AddFile(u"C:\\Setup\\reg.dll", row.library);
        fake.processes.programs[u"c:\\windows\\system32\\regsvr32.exe"] = {};
        std::vector<int> suspended_at_launch;
        // Records redirection_active at each program creation; exactly one launch is expected.
        fake.processes.calls.on_enter = [&](const fake::FakeCall& call) {
            if (call.operation == u"CreateProgram") suspended_at_launch.push_back(fake.system.redirection_active.load());
        };
        // Queued before the files, so the entry is recorded in 64-bit mode.
        if (row.entry_64) product.script.Add(u"Set 64 Bit Mode", {u"FALSE", u"FALSE", u"TRUE"});
        product.AddFiles(u"C:\\App", {{u"reg.dll", u""}},
                         {u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"", u"TRUE", u"FALSE", u"FALSE", u"FALSE"});
        product.ApplyChanges();
        product.Run();
        EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
        EXPECT_EQ(suspended_at_launch, std::vector<int>{row.unredirected ? 1 : 0});
    }
}

TEST(NativeEngine, ASilentRunGivesUpARegistrationThatNeverEnds) {
    Product product;
    fake::FakePlatform& fake = product.fake();
    fake.files.AddFile(u"C:\\Setup\\reg.dll", "library");
    fake.processes.wait_sleep_cap_milliseconds = 0;
    fake.processes.programs[u"c:\\windows\\system32\\regsvr32.exe"] = {0, 0, true};
    // LOGGED names the setup log the engine writes to.
    product.script.Set(u"LOGGED", u"C:\\log.txt");
    product.AddFiles(u"C:\\App", {{u"reg.dll", u""}},
                     {u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"", u"TRUE", u"FALSE", u"FALSE", u"FALSE"});
    product.ApplyChanges();
    product.Run();
    // Giving up on the registration does not fail the install, and the file stays.
    EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    EXPECT_EQ(fake.files.Contents(u"C:\\App\\reg.dll"), "library");
    // The setup log is UTF-16: the registration that never ended is reported there.
    const std::string log = fake.files.Contents(u"C:\\log.txt").value_or("");
    // The bytes are read as UTF-16 code units, two bytes each.
    const Text text(reinterpret_cast<const char16_t*>(log.data()), log.size() / 2);
    // The registration that never ended appears indented by ten spaces, followed by the system
    // message for code 1460 and the path in angle brackets.
    EXPECT_NE(text.find(u"          < " + fake.system.ErrorMessage(1460) + u" C:\\App\\reg.dll >"), Text::npos)
        << ToUtf8(text);
}

// An install whose fifth change fails, so that the engine rolls back the first four and
// puts back what they overwrote.
struct FailingInstall {
    // Queues and applies five changes, the last of which fails under ABORT; the snapshot is taken
    // before anything is queued.
    FailingInstall() {
        fake::FakePlatform& fake = product.fake();
        fake.files.AddFile(u"C:\\App\\a.txt", "old a");
        fake.files.AddFile(u"C:\\App\\x.ini", "[Sec]\r\nKey=old\r\n");
        fake.files.AddFile(u"C:\\Setup\\a.txt", "new a");
        fake.files.AddFile(u"C:\\Setup\\b.txt", "new b");
        fake.registry.WriteValue(RegistryView::Bits32, RegistryRoot::CurrentUser, u"Software\\X", u"V",
                                 RegistryValue::String(u"old")).OrThrow();
        before = MachineState(fake);
        product.script.Set(u"NATIVE_ERROR", u"ABORT");
        product.script.Set(u"NATIVE_OVERWRITE", u"ALWAYS");
        product.script.Set(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
        product.Add(u"Create Folder", {u"C:\\App\\New"});
        product.AddFiles(u"C:\\App", {{u"a.txt", u""}, {u"b.txt", u"New"}});
        product.Add(u"Write Registry", {u"0", u"1", u"Software\\X", u"V", u"new", u"TRUE", u"FALSE"});
        product.Add(u"Edit INI File", {u"C:\\App", u"x.ini", u"0", u"Sec", u"Key", u"new"});
        product.Add(u"Write Registry", {u"0", u"1", u"Software\\X", u"N", u"abc", u"FALSE", u"TRUE"});
        product.ApplyChanges();
    }
    fake::FakePlatform& fake() { return product.fake(); }
    // The journal's text, or empty when no journal is left.
    Text Journal() {
        return FromUtf8(fake().files.Contents(Text(kCache) + u"{00000000-0000-0000-0000-000000000000}.native.journal")
                            .value_or(""));
    }

    Product product;
    std::map<Text, std::string> before;
};

// Runs work with the fake machine killing the process at its nth call (counted over
// files and registry); true when it was killed.
bool KilledAt(fake::FakePlatform& fake, size_t nth, const std::function<void()>& work, fake::FakeCall* at = nullptr) {
    size_t calls = 0;
    bool killed = false;
    auto count = [&](const fake::FakeCall& call) {
        if (++calls == nth) {
            killed = true;
            // Hands the call that was killed back to the caller.
            if (at) *at = call;
            throw Killed{};
        }
    };
    fake.files.calls.on_enter = count;
    fake.registry.calls.on_enter = count;
    try {
        work();
    } catch (const Killed&) {
    }
    fake.files.calls.on_enter = nullptr;
    fake.registry.calls.on_enter = nullptr;
    return killed;
}

// Killed at any call of the install or of its rollback, the next run finishes the
// rollback; killed again while it does, the run after that finishes it. Nothing is undone
// twice: an inverse run again after the previous content came back would delete it.
TEST(NativeEngine, AKilledRollbackIsFinishedByTheNextRunWithoutUndoingAnythingTwice) {
    bool recovery_killed_mid_rollback = false;
    for (size_t kill_at = 1;; ++kill_at) {
        SCOPED_TRACE("killed at call " + std::to_string(kill_at));
        FailingInstall install;
        fake::FakePlatform& fake = install.fake();
        // Not killed means kill_at passed every call of the run and its rollback.
        if (!KilledAt(fake, kill_at, [&] { install.product.Run(); })) {
            EXPECT_EQ(install.product.script.Value(u"RESULT"), u"CANCEL");
            EXPECT_EQ(MachineState(fake), install.before);
            break;
        }
        install.product.engine().journal = NativeJournal();
        const Text journal = install.Journal();
        // A journal line holding only D marks a kill during the rollback; only the first such kill
        // point gets the nested loop.
        if (!recovery_killed_mid_rollback && journal.find(u"\r\nD\r\n") != Text::npos) {
            // Killed half-way through the rollback: kill the recovery at every call too.
            recovery_killed_mid_rollback = true;
            for (size_t again_at = 1;; ++again_at) {
                SCOPED_TRACE("recovery killed at call " + std::to_string(again_at));
                FailingInstall copy;
                // The copy is killed at the same call and must leave the same journal.
                ASSERT_TRUE(KilledAt(copy.fake(), kill_at, [&] { copy.product.Run(); }));
                copy.product.engine().journal = NativeJournal();
                ASSERT_EQ(copy.Journal(), journal);
                // The recovery is killed in turn, and then another run must finish it.
                const bool killed_again = KilledAt(copy.fake(), again_at, [&] { RunAgain(copy.fake()); });
                RunAgain(copy.fake());
                EXPECT_EQ(MachineState(copy.fake()), copy.before);
                if (!killed_again || ::testing::Test::HasFailure()) break;
            }
        }
        RunAgain(fake);
        EXPECT_EQ(MachineState(fake), install.before);
        // No journal is left.
        EXPECT_EQ(install.Journal(), u"");
        if (::testing::Test::HasFailure()) break;
    }
    // At least one kill point fell inside the rollback.
    EXPECT_TRUE(recovery_killed_mid_rollback);
}

// A file command of a product with web media fetches its statement's media first; a
// failed fetch ends the script under ABORTONERROR (after the rollback), else the run goes
// on as aborted on error.
TEST(NativeEngine, AFileCommandFetchesItsWebMediaFirst) {
    // Only web media with a name, in a run not yet aborted on error, is fetched. A failed fetch
    // under ABORTONERROR rolls back C:\Before and ends the script; without ABORTONERROR the run
    // goes on with ABORTEDONERROR TRUE and still installs the file.
    const struct {
        const char* name;
        int media_mode;
        const char16_t* media;
        bool fetch_fails;
        const char16_t* abort_on_error;
        const char16_t* aborted_before;
        std::vector<Text> fetched;
        bool installed;         // the file reached its folder
        bool rolled_back;       // the folder made before is gone
        const char16_t* after;  // the statement after the file command ran
        const char16_t* aborted_after;
    } cases[] = {
        {"fetched", 2, u"Web1\\", false, u"TRUE", u"FALSE", {u"Web1\\"}, true, false, u"reached", u"FALSE"},
        {"not web media", 1, u"Web1\\", false, u"TRUE", u"FALSE", {}, true, false, u"reached", u"FALSE"},
        {"no media name", 2, u"", false, u"TRUE", u"FALSE", {}, true, false, u"reached", u"FALSE"},
        {"already aborted on error", 2, u"Web1\\", false, u"FALSE", u"TRUE", {}, true, false, u"reached", u"TRUE"},
        {"failed, abort on error", 2, u"Web1\\", true, u"TRUE", u"FALSE", {u"Web1\\"}, false, true, u"", u"FALSE"},
        {"failed, go on", 2, u"Web1\\", true, u"FALSE", u"FALSE", {u"Web1\\"}, true, false, u"reached", u"TRUE"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Product product;
        fake::FakePlatform& fake = product.fake();
        // The first item of section 8 is the media mode; per the row names, 2 is web media and 1
        // is not.
        product.script.script.Sections().Section(8)[0] = FromInt(row.media_mode);
        fake.files.AddFile(Text(u"C:\\Setup\\") + row.media + u"a.txt", "a");
        std::vector<Text> fetched;
        // Records every fetch and fails it when the row asks.
        product.script.context.make_media_available = [&](TextView media) -> Status {
            fetched.emplace_back(media);
            if (row.fetch_fails) return EngineError(u"Unable to download installation data from the web");
            return Status::Success();
        };
        product.script.Set(u"DELAYUNTIL_APPLYCHANGES", u"FALSE");
        product.script.Set(u"ABORTONERROR", row.abort_on_error);
        product.script.Set(u"ABORTEDONERROR", row.aborted_before);
        product.Add(u"Create Folder", {u"C:\\Before"});
        // row.media is the statement's media folder, and the file's source lies under it in the
        // setup folder.
        product.AddFiles(u"C:\\App", {{u"a.txt", u""}}, {}, row.media);
        product.script.Set(u"AFTER", u"reached");
        product.Run();
        EXPECT_EQ(fetched, row.fetched);
        EXPECT_EQ(fake.files.FileExists(u"C:\\App\\a.txt"), row.installed);
        EXPECT_EQ(fake.files.FolderExists(u"C:\\Before"), !row.rolled_back);
        EXPECT_EQ(product.script.Value(u"AFTER"), row.after);
        EXPECT_EQ(product.script.Value(u"ABORTEDONERROR"), row.aborted_after);
        EXPECT_TRUE(fake.ui.messages.empty());
    }
}

// An installed product whose uninstall takes back a use of a shared file that an older
// copy also uses: run twice, Unshare File would delete the file the other product needs.
struct InstalledProduct {
    InstalledProduct() {
        fake::FakePlatform& fake = product.fake();
        fake.files.AddFile(u"C:\\Setup\\shared.dll", "new shared");
        fake.files.AddFile(u"C:\\Setup\\a.txt", "new a");
        fake.files.AddFile(u"C:\\App\\shared.dll", "an older copy");
        // One use before the install; ours makes two, and the uninstall must leave exactly one.
        fake.registry.WriteValue(RegistryView::Bits32, RegistryRoot::LocalMachine,
                                 u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", u"C:\\App\\shared.dll",
                                 RegistryValue::Dword(1)).OrThrow();
        product.script.Set(u"NATIVE_OVERWRITE", u"ALWAYS");
        product.script.Set(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
        product.Add(u"Create Folder", {u"C:\\App\\Sub"});
        product.AddFiles(u"C:\\App", {{u"shared.dll", u""}},
                         {u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"", u"FALSE", u"TRUE", u"FALSE", u"FALSE"});
        product.AddFiles(u"C:\\App", {{u"a.txt", u"Sub"}});
        product.Add(u"Write Registry", {u"0", u"1", u"Software\\Q\\Sub", u"V", u"new", u"TRUE", u"FALSE"});
        product.ApplyChanges();
        product.Run();
        EXPECT_EQ(product.script.Value(u"RESULT"), u"COMPLETE");
    }
    void Uninstall() {
        product.Restart();
        product.Uninstall();
        product.Run();
    }
    Product product;
};

TEST(NativeEngine, AnUninstallKilledAtAnyStepIsFinishedByTheNextWithoutUndoingAnythingTwice) {
    // An undisturbed uninstall gives the state that every killed one must reach.
    InstalledProduct reference;
    reference.Uninstall();
    const auto uninstalled = MachineState(reference.product.fake());
    ASSERT_EQ(ReadRegistryDword(reference.product.fake().registry, RegistryView::Bits32, RegistryRoot::LocalMachine,
                                u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", u"C:\\App\\shared.dll"),
              1u);
    for (size_t kill_at = 1;; ++kill_at) {
        SCOPED_TRACE("uninstall killed at call " + std::to_string(kill_at));
        InstalledProduct installed;
        fake::FakePlatform& fake = installed.product.fake();
        fake::FakeCall killed_call;
        // Stops once the uninstall runs past its last call.
        if (!KilledAt(fake, kill_at, [&] { installed.Uninstall(); }, &killed_call)) break;
        // Killed while noting that an inverse has run, the next uninstall runs that one
        // inverse again: the one window left open.
        if (killed_call.operation == u"AppendingFile.Append" && EndsWithNoCase(killed_call.subject, u".native.undone"))
            continue;
        installed.product.engine().journal = NativeJournal();
        installed.Uninstall();
        EXPECT_EQ(installed.product.script.Value(u"RESULT"), u"COMPLETE");
        EXPECT_EQ(MachineState(fake), uninstalled);
        // The list of inverses already run is removed after a completed uninstall.
        EXPECT_FALSE(fake.files.FileExists(kBase + u".native.undone"));
        if (::testing::Test::HasFailure()) break;
    }
}

// How an install places a.txt in C:\App, where it found nothing: Install Files looking at
// the name, Install Files of eight files listing the folder, Copy/Move Local Files copying
// or moving it from another folder, Install ODBC Driver copying it as a driver's file.
enum class Placing { LookedAt, Listed, LocalCopy, LocalMove, OdbcDriver };

// Sets up one way of placing a.txt, followed by a Create Folder, and keeps the machine state from
// before the run.
struct PlacingInstall {
    explicit PlacingInstall(Placing placing) {
        fake::FakePlatform& fake = product.fake();
        std::vector<std::pair<Text, Text>> record{{u"a.txt", u""}};
        const bool local = placing == Placing::LocalCopy || placing == Placing::LocalMove;
        fake.files.AddFile(local ? u"C:\\Local\\a.txt" : u"C:\\Setup\\a.txt", "ours");
        // Seven more files make the record eight, so the engine lists the folder instead of
        // looking at a.txt's name.
        for (int i = 1; placing == Placing::Listed && i < 8; ++i) {
            const Text name = u"f" + FromInt(i) + u".txt";
            fake.files.AddFile(u"C:\\Setup\\" + name, "ours too");
            record.push_back({name, u""});
        }
        fake.files.AddFolder(u"C:\\App");
        // Where every Windows lists its ODBC drivers.
        if (placing == Placing::OdbcDriver)
            fake.registry
                .CreateKey(RegistryView::Bits32, RegistryRoot::LocalMachine, u"SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers")
                .OrThrow();
        before = MachineState(fake);
        product.script.Set(u"DELAYUNTIL_APPLYCHANGES", u"FALSE");
        product.script.Set(u"NATIVE_OVERWRITE", u"ALWAYS");
        product.script.Set(u"NATIVE_OVERWRITE_OLDER", u"TRUE");
        if (placing == Placing::OdbcDriver)
            product.Add(u"Install ODBC Driver", {u"Quorvane Placing Driver", u"", u"", u"C:\\App", u"", u"APILevel=1"},
                        record);
        else if (local)
            product.Add(u"Copy/Move Local Files",
                        {u"C:\\Local", u"a.txt", u"C:\\App", u"", FromBool(placing == Placing::LocalCopy), u""});
        else
            product.AddFiles(u"C:\\App", record);
        // A change after the placing, so a killed run has later work that the recovery must also
        // undo.
        product.Add(u"Create Folder", {u"C:\\App\\Later"});
    }
    fake::FakePlatform& fake() { return product.fake(); }
    // The calls of an undisturbed run, counted over files and registry as KilledAt counts them.
    std::vector<fake::FakeCall> RunRecorded() {
        std::vector<fake::FakeCall> calls;
        RunWatched(product, [&](const fake::FakeCall& call) { calls.push_back(call); });
        return calls;
    }
    // Runs until call kill_at (1-based, counted as KilledAt counts), another program writing
    // C:\App\a.txt at call comes_at first (0: never). False when the run ended before.
    bool RunKilledAt(size_t comes_at, size_t kill_at) {
        size_t counted = 0;
        const bool killed = RunWatched(product, [&](const fake::FakeCall&) {
            // The other program's file appears on entry to that call, before the call itself runs.
            if (++counted == comes_at) fake().files.AddFile(u"C:\\App\\a.txt", "theirs");
            if (counted == kill_at) throw Killed{};
        });
        // The dead run's journal handle goes with it.
        if (killed) product.engine().journal = NativeJournal();
        return killed;
    }
    Product product;
    std::map<Text, std::string> before;
};

// A file that another program puts at a destination while the install places a file it
// found free there is never taken for the install's own: with the run killed at any call
// from the moment it came, the next run keeps it with its bytes and leaves nothing of the
// install, its temporary file included; a recovery killed in turn and run again keeps
// it too. With no such file, the next run deletes the install's own file wherever the run
// was killed.
TEST(NativeEngine, ARecoveryNeverDeletesAFileThatCameWhileTheInstallPlacedItsOwn) {
    // The state key of C:\App\a.txt.
    const Text theirs_key = u"file c:\\app\\a.txt";
    for (const Placing placing : {Placing::LookedAt, Placing::Listed, Placing::LocalCopy, Placing::OdbcDriver}) {
        SCOPED_TRACE(placing == Placing::LookedAt   ? "Install Files, the name looked at"
                     : placing == Placing::Listed   ? "Install Files, the folder listed"
                     : placing == Placing::LocalCopy ? "Copy/Move Local Files"
                                                     : "Install ODBC Driver");
        // The calls of an undisturbed run, counted over files and registry as KilledAt
        // counts them.
        std::vector<fake::FakeCall> calls;
        Text progress;
        {
            PlacingInstall reference(placing);
            // The undisturbed run gives the calls and the final NATIVE_PROGRESS to compare
            // against.
            calls = reference.RunRecorded();
            ASSERT_EQ(reference.fake().files.Contents(u"C:\\App\\a.txt"), "ours");
            progress = reference.product.script.Value(u"NATIVE_PROGRESS");
        }
        // The first copy whose source is a.txt, which is the copy to the temporary name.
        size_t copy_at = 0;  // 1-based, as KilledAt counts
        for (size_t i = 0; i < calls.size() && copy_at == 0; ++i)
            if (calls[i].operation == u"CopyFileWithProgress" && calls[i].subject.find(u"\\a.txt -> ") != Text::npos)
                copy_at = i + 1;
        // Guards the index arithmetic below: copy_at - 2 must be a call, and copy_at + 2 must be a
        // call of the run.
        ASSERT_GT(copy_at, 1u);
        ASSERT_LT(copy_at + 2, calls.size());
        // The temporary name is journaled before the copy to it, the record after it and
        // before the rename.
        EXPECT_EQ(calls[copy_at - 2].operation, u"AppendingFile.Append");
        EXPECT_EQ(calls[copy_at].operation, u"AppendingFile.Append");
        EXPECT_EQ(calls[copy_at + 1].operation, u"RenameFileToNew");
        EXPECT_TRUE(EndsWithNoCase(calls[copy_at + 1].subject, u" -> C:\\App\\a.txt")) << ToUtf8(calls[copy_at + 1].subject);
        // Each row has the other file arrive at one of four calls around the placing, or never.
        const struct {
            const char* when;
            size_t comes_at;  // the call at which the other program writes; 0: never
        } rows[] = {
            {"while the temporary name is journaled", copy_at - 1},
            {"while the temporary file is copied", copy_at},
            {"while the record is journaled", copy_at + 1},
            {"just before the rename", copy_at + 2},
            {"never", 0},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string("the other program writes ") + row.when);
            bool recovery_killed = false;
            // Kills start at the call where the other file arrives; with no such file, they start
            // at the journal append before the copy.
            for (size_t kill_at = row.comes_at == 0 ? copy_at - 1 : row.comes_at;; ++kill_at) {
                SCOPED_TRACE("killed at call " + std::to_string(kill_at));
                PlacingInstall install(placing);
                fake::FakePlatform& fake = install.fake();
                auto expected = install.before;
                // The other program's file must survive with its bytes.
                if (row.comes_at != 0) expected[theirs_key] = "theirs";
                if (!install.RunKilledAt(row.comes_at, kill_at)) {
                    // Not killed: a file found there went through the overwrite processor,
                    // and the bytes of the file counted once.
                    EXPECT_EQ(fake.files.Contents(u"C:\\App\\a.txt"), "ours");
                    // Progress equals the reference run's, so the bytes were counted once.
                    EXPECT_EQ(install.product.script.Value(u"NATIVE_PROGRESS"), progress);
                    break;
                }
                // A kill at copy_at + 2 stops the run on entry to the rename, after the other file
                // arrived; there, once per row, the recovery itself is killed at every call.
                if (row.comes_at != 0 && !recovery_killed && kill_at == copy_at + 2) {
                    // Killed with the guarded record journaled and the temporary file
                    // there: a recovery killed at any of its calls, and run again, keeps
                    // the other program's file too.
                    recovery_killed = true;
                    for (size_t again_at = 1;; ++again_at) {
                        SCOPED_TRACE("recovery killed at call " + std::to_string(again_at));
                        PlacingInstall copy(placing);
                        EXPECT_TRUE(copy.RunKilledAt(row.comes_at, kill_at));
                        const bool killed_again = KilledAt(copy.fake(), again_at, [&] { RunAgain(copy.fake()); });
                        RunAgain(copy.fake());
                        EXPECT_EQ(MachineState(copy.fake()), expected);
                        if (!killed_again || ::testing::Test::HasFailure()) break;
                    }
                }
                RunAgain(fake);
                EXPECT_EQ(MachineState(fake), expected);
                EXPECT_FALSE(fake.files.FileExists(kBase + u".native.journal"));
                // Ends the whole test at the first failure.
                if (::testing::Test::HasFailure()) return;
            }
            if (row.comes_at == copy_at + 2) {
                EXPECT_TRUE(recovery_killed);
            }
        }
    }
}

// A file moved on one volume to a name found free is renamed only while the name is still
// free, and its record holds only once the source is gone: a file another program puts
// there meanwhile is kept by the recovery of a run killed at any call from then on.
TEST(NativeEngine, ARecoveryNeverDeletesAFileThatCameWhileALocalFileWasMovedToItsName) {
    std::vector<fake::FakeCall> calls;
    {
        PlacingInstall reference(Placing::LocalMove);
        calls = reference.RunRecorded();
        ASSERT_EQ(reference.fake().files.Contents(u"C:\\App\\a.txt"), "ours");
        ASSERT_FALSE(reference.fake().files.FileExists(u"C:\\Local\\a.txt"));
    }
    // The rename from C:\Local to C:\App.
    size_t rename_at = 0;  // 1-based, as KilledAt counts
    for (size_t i = 0; i < calls.size() && rename_at == 0; ++i)
        if (calls[i].operation == u"RenameFileToNew" && calls[i].subject == u"C:\\Local\\a.txt -> C:\\App\\a.txt")
            rename_at = i + 1;
    ASSERT_GT(rename_at, 1u);
    // The record is journaled just before the rename.
    EXPECT_EQ(calls[rename_at - 2].operation, u"AppendingFile.Append");
    // The other file arrives either at the journal append before the rename or at the rename
    // itself.
    for (const size_t comes_at : {rename_at - 1, rename_at}) {
        SCOPED_TRACE("the other program writes at call " + std::to_string(comes_at));
        for (size_t kill_at = comes_at;; ++kill_at) {
            SCOPED_TRACE("killed at call " + std::to_string(kill_at));
            PlacingInstall install(Placing::LocalMove);
            fake::FakePlatform& fake = install.fake();
            // The run completed.
            if (!install.RunKilledAt(comes_at, kill_at)) break;
            RunAgain(fake);
            EXPECT_EQ(fake.files.Contents(u"C:\\App\\a.txt"), "theirs");
            EXPECT_FALSE(fake.files.FolderExists(u"C:\\App\\Later"));
            EXPECT_FALSE(fake.files.FileExists(kBase + u".native.journal"));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// A shortcut and an INI file the run makes where it found nothing are placed as Install
// Files places a file: a file another program puts there just before the rename is kept by
// the recovery of a run killed right after, and taken over as an existing file by a run
// that goes on; a run killed after its own rename leaves nothing after the recovery.
TEST(NativeEngine, AShortcutOrAnIniFileMadeWhereNothingWasNeverTakesAFileThatCameMeanwhile) {
    struct Kind {
        const char* name;
        Text path;
        std::function<void(Product&)> add;
    };
    const Kind kinds[] = {
        {"Create Shortcut", u"C:\\Menu\\Tool.lnk",
         [](Product& p) {
             p.Add(u"Create Shortcut", {u"C:\\App\\tool.exe|FALSE", u"Tool", u"C:\\Menu|FALSE", u"", u"", u"|FALSE",
                                        u"|FALSE", u"|", u"0|"});
         }},
        {"Edit INI File", u"C:\\Menu\\tool.ini",
         [](Product& p) { p.Add(u"Edit INI File", {u"C:\\Menu", u"tool.ini", u"0", u"Sec", u"Key", u"ours"}); }},
    };
    const struct {
        const char* name;
        bool comes;   // another program writes the file just before the rename
        bool killed;  // the run is killed at the call after the rename
    } rows[] = {
        {"another file comes, the run is killed", true, true},
        {"another file comes, the run goes on", true, false},
        {"nothing comes, the run is killed after its rename", false, true},
    };
    for (const Kind& kind : kinds) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(kind.name) + ": " + row.name);
            Product product;
            fake::FakePlatform& fake = product.fake();
            fake.files.AddFolder(u"C:\\Menu");
            fake.files.AddFile(u"C:\\App\\tool.exe", "tool");
            const auto before = MachineState(fake);
            product.script.Set(u"DELAYUNTIL_APPLYCHANGES", u"FALSE");
            product.script.Set(u"NATIVE_OVERWRITE", u"ALWAYS");
            kind.add(product);
            product.Add(u"Create Folder", {u"C:\\App\\Later"});
            bool renamed = false;
            const bool killed = RunWatched(product, [&](const fake::FakeCall& call) {
                // The check runs at the start of the next call, so the kill falls on the call
                // after the rename.
                if (renamed && row.killed) throw Killed{};
                if (call.operation == u"RenameFileToNew" && EndsWithNoCase(call.subject, u" -> " + kind.path)) {
                    renamed = true;
                    // The file appears on entry to the rename, just before it runs.
                    if (row.comes) fake.files.AddFile(kind.path, "[Theirs]\r\nKept=yes\r\n");
                }
            });
            ASSERT_TRUE(renamed);
            EXPECT_EQ(killed, row.killed);
            if (killed) {
                product.engine().journal = NativeJournal();
                RunAgain(fake);
                auto expected = before;
                if (row.comes) expected[u"file " + ToLower(kind.path)] = "[Theirs]\r\nKept=yes\r\n";
                EXPECT_EQ(MachineState(fake), expected);
                EXPECT_FALSE(fake.files.FileExists(kBase + u".native.journal"));
            } else {
                // Taken over as an existing file: a shortcut is replaced, an INI file edited,
                // and either goes back as it was with a rollback.
                const std::string now = fake.files.Contents(kind.path).value_or("");
                EXPECT_NE(now, "[Theirs]\r\nKept=yes\r\n");
                if (kind.path.ends_with(u".ini")) {
                    EXPECT_NE(now.find("Kept=yes"), std::string::npos);
                    EXPECT_NE(now.find("Key=ours"), std::string::npos);
                }
                // No temporary file is left beside it.
                EXPECT_EQ(fake.files.FilesUnder(u"C:\\Menu").size(), 1u);
            }
        }
    }
}

// A file whose path fits the system's limit while its temporary name in the same folder
// would not: the temporary file is reached through the long-path form, in the copy, the
// rename and the recovery of a run killed with the temporary file complete.
TEST(NativeEngine, ATemporaryNameBeyondThePathLimitTakesTheLongPathForm) {
    const Text folder = u"C:\\" + Text(246, u'd');
    const Text target = folder + u"\\a.txt";
    ASSERT_EQ(target.size(), 255u);
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed before the rename" : "undisturbed");
        Product product;
        fake::FakePlatform& fake = product.fake();
        fake.files.AddFile(u"C:\\Setup\\a.txt", "ours");
        fake.files.AddFolder(folder);
        product.script.Set(u"DELAYUNTIL_APPLYCHANGES", u"FALSE");
        product.AddFiles(folder, {{u"a.txt", u""}});
        Text copied_to;
        fake.files.calls.on_enter = [&](const fake::FakeCall& call) {
            if (call.operation == u"CopyFileWithProgress") copied_to = call.subject.substr(call.subject.find(u" -> ") + 4);
            if (killed && call.operation == u"RenameFileToNew") throw Killed{};
        };
        try {
            product.Run();
        } catch (const Killed&) {
        }
        fake.files.calls.on_enter = nullptr;
        EXPECT_TRUE(copied_to.starts_with(u"\\\\?\\" + folder + u"\\~zv")) << ToUtf8(copied_to);
        EXPECT_EQ(copied_to.size(), 4 + folder.size() + 12);
        if (!killed) {
            // Only the target remains; FilesUnder gives lower-case paths.
            EXPECT_EQ(fake.files.FilesUnder(folder), std::vector<Text>{ToLower(target)});
            continue;
        }
        // The killed run leaves the complete temporary file.
        EXPECT_TRUE(fake.files.Holds(copied_to));
        product.engine().journal = NativeJournal();
        RunAgain(fake);
        // The recovery reaches it through the same long form and removes it, leaving the folder
        // empty.
        EXPECT_TRUE(fake.files.FilesUnder(folder).empty());
    }
}

}  // namespace
}  // namespace zev
