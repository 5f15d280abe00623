/*
 * Tests the archive statements of a scripted engine run against a fake file system, fake archive
 * library and fake processes. Covered areas are the bar-delimited name lists, the switch text
 * built from a level digit, and the results that List, Extract, Test, Delete and Compress store in
 * variables. Also covered are the removal of folders made by a failed extraction, and the retry
 * ladder on resource failure code 1018. Repeated 1018 failures hand an extraction to a second
 * process through a control file in the support folder, which must leave no password behind. The
 * last test covers progress percentages.
 */
#include <set>

#include <gtest/gtest.h>

#include "interpreter/path_functions.h"

#include "engine_fixture.h"
#include "interpreter/run_context.h"
#include "media/archive_jobs.h"
#include "media/archive_routines.h"
#include "script/delimited_text.h"
#include "startup/command_table.h"

namespace zev {
namespace {

using testing::EngineRun;

// Runs a silent script and returns the run for inspection.
struct ArchiveScript {
    // The fake file system starts with C:\Data, so archives and files placed under it by the tests
    // have an existing parent folder.
    ArchiveScript() {
        run.SetArguments(u"/s");
        run.fake.files.AddFolder(u"C:\\Data");
    }
    // The statement table is handed over only here, so every Add a test makes must come before
    // Run.
    int Run() {
        run.SetScript(script);
        return run.Run();
    }
    EngineRun run;
    StatementTableBuilder script;
};

// Entries are joined with a bar. Only entries holding a space, quote or bar are quoted, with inner
// quotes doubled. An empty entry becomes "" so it is not lost, while an empty list gives empty
// text.
TEST(DelimitedText, JoinQuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(JoinDelimited({u"a b.txt", u"c.txt"}), u"\"a b.txt\"|c.txt");
    EXPECT_EQ(JoinDelimited({u"say \"hi\"", u"x|y"}), u"\"say \"\"hi\"\"\"|\"x|y\"");
    EXPECT_EQ(JoinDelimited({u""}), u"\"\"");
    EXPECT_EQ(JoinDelimited({}), u"");
}

// Outside quotes a space also ends an entry, as the second row shows. A trailing bar yields an
// empty last entry, and empty text yields no entries at all.
TEST(DelimitedText, SplitHonoursQuotesAndBlanks) {
    struct Case { const char16_t* text; std::vector<Text> entries; };
    const Case cases[] = {
        {u"C:\\a.txt|C:\\b.txt", {u"C:\\a.txt", u"C:\\b.txt"}},
        {u"C:\\My Files\\a.txt", {u"C:\\My", u"Files\\a.txt"}},
        {u"\"C:\\My Files\\a.txt\"|b", {u"C:\\My Files\\a.txt", u"b"}},
        {u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},
        {u"", {}},
        {u"a|", {u"a", u""}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitDelimited(c.text), c.entries) << ToUtf8(c.text);
    // What List writes, Compress reads back.
    const std::vector<Text> names = {u"a b.txt", u"c.txt", u"q\"uote"};
    EXPECT_EQ(SplitDelimited(JoinDelimited(names)), names);
}

// The second argument turns -mhe on or off, and the third is the processor count. -mmt is the
// smaller of the processors and a limit set by the digit: digit 3 gives 3 with eight processors
// but 2 with two, and digit 4 gives 2 with eight. Digit 5 gives the same text as 4, and an unknown
// digit the same as 6.
TEST(LevelSwitches, ThreadSwitchFollowsProcessorsAndDictionary) {
    EXPECT_EQ(LevelSwitches(u"2", false, 4),
              u"-ssw -mhe=off -mmt=4 -ms=on -mhc=on -m0=BCJ2 -m1=LZMA2 -m1d=23 -m1mf=bt4 -m1fb=64 ");
    EXPECT_EQ(LevelSwitches(u"0", true, 1), u"-ssw -mhe=on -mmt=off -ms=off -mhc=off -m0=None -m0=Copy ");
    EXPECT_TRUE(LevelSwitches(u"3", false, 8).starts_with(u"-ssw -mhe=off -mmt=3 "));
    EXPECT_TRUE(LevelSwitches(u"3", false, 2).starts_with(u"-ssw -mhe=off -mmt=2 "));
    EXPECT_TRUE(LevelSwitches(u"1", false, 8).starts_with(u"-ssw -mhe=off -mmt=8 "));
    EXPECT_TRUE(LevelSwitches(u"4", false, 8).starts_with(u"-ssw -mhe=off -mmt=2 "));
    EXPECT_EQ(LevelSwitches(u"5", true, 8), LevelSwitches(u"4", true, 8));
    EXPECT_EQ(LevelSwitches(u"x", true, 8), LevelSwitches(u"6", true, 8));
}

// A found archive stores its names in joined, quoted form. A missing one stores #ERROR\#1002 in
// the result variable instead of stopping the run, which still exits with 0.
TEST(ArchiveStatements, ListJoinsNamesOrReportsTheError) {
    ArchiveScript s;
    s.run.fake.archives.AddArchive(u"C:\\Data\\a.7z", {{u"a b.txt", "1"}, {u"c.txt", "2"}});
    s.script.Add(u"List 7Zip Archive", {u"C:\\\\Data\\\\a.7z", u"", u"$NAMES$"});
    s.script.Add(u"List 7Zip Archive", {u"C:\\Data\\missing.7z", u"", u"BROKEN"});
    EXPECT_EQ(s.Run(), 0);
    EXPECT_EQ(s.run.variables.ValueOf(u"NAMES"), u"\"a b.txt\"|c.txt");
    EXPECT_EQ(s.run.variables.ValueOf(u"BROKEN"), u"#ERROR\\#1002");
}

// The arguments are archive, destination, result variable, password and two flags; with the last
// flag FALSE the entry folders are dropped and dir\one.txt lands directly in C:\Flat. The password
// $PW$ is substituted from the PW=secret command-line definition. A wrong password stores #1003
// and writes nothing. After Delete removes two.txt, List leaves only dir\one.txt.
TEST(ArchiveStatements, ExtractTestAndDeleteStoreSuccessOrTheLibraryCode) {
    ArchiveScript s;
    s.run.fake.archives.AddArchive(u"C:\\Data\\a.7z", {{u"dir\\one.txt", "1"}, {u"two.txt", "2"}}, u"secret");
    s.run.SetArguments(u"/s PW=secret");
    s.script.Add(u"Extract 7Zip Archive", {u"C:\\Data\\a.7z", u"C:\\Out\\Deep", u"EXTRACTED", u"$PW$", u"TRUE", u"TRUE"});
    s.script.Add(u"Extract 7Zip Archive", {u"C:\\Data\\a.7z", u"C:\\Flat", u"FLAT", u"secret", u"TRUE", u"FALSE"});
    s.script.Add(u"Extract 7Zip Archive", {u"C:\\Data\\a.7z", u"C:\\Bad", u"WRONG", u"guess", u"TRUE", u"TRUE"});
    s.script.Add(u"Test 7Zip Archive", {u"C:\\Data\\a.7z", u"secret", u"TESTED"});
    s.script.Add(u"Delete 7Zip Archive", {u"C:\\Data\\a.7z", u"secret", u"two.txt", u"DELETED"});
    s.script.Add(u"List 7Zip Archive", {u"C:\\Data\\a.7z", u"secret", u"LEFT"});
    EXPECT_EQ(s.Run(), 0);
    auto& files = s.run.fake.files;
    EXPECT_EQ(s.run.variables.ValueOf(u"EXTRACTED"), u"SUCCESS");
    EXPECT_EQ(files.ReadWholeFile(u"C:\\Out\\Deep\\dir\\one.txt").value_or(""), "1");
    EXPECT_EQ(s.run.variables.ValueOf(u"FLAT"), u"SUCCESS");
    EXPECT_TRUE(files.FileExists(u"C:\\Flat\\one.txt"));
    EXPECT_EQ(s.run.variables.ValueOf(u"WRONG"), u"#1003");
    EXPECT_TRUE(files.FilesUnder(u"C:\\Bad").empty());
    EXPECT_EQ(s.run.variables.ValueOf(u"TESTED"), u"SUCCESS");
    EXPECT_EQ(s.run.variables.ValueOf(u"DELETED"), u"SUCCESS");
    EXPECT_EQ(s.run.variables.ValueOf(u"LEFT"), u"dir\\one.txt");
}

// A failed extraction removes only the folders it created itself. C:\Out\New goes, but C:\Out with
// keep.txt stays, and so does C:\Empty, which existed before. C:\Fresh, made for an archive that
// does not exist, is removed as well. The successful R4 shows two new levels are kept when nothing
// fails.
TEST(ArchiveStatements, RefusedExtractionRemovesOnlyTheFoldersItMade) {
    ArchiveScript s;
    auto& files = s.run.fake.files;
    s.run.fake.archives.AddArchive(u"C:\\Data\\a.7z", {{u"one.txt", "1"}}, u"secret");
    files.AddFile(u"C:\\Out\\keep.txt", "mine");
    files.AddFolder(u"C:\\Empty");
    s.script.Add(u"Extract 7Zip Archive", {u"C:\\Data\\a.7z", u"C:\\Out\\New\\Deep", u"R1", u"guess", u"TRUE", u"TRUE"});
    s.script.Add(u"Extract 7Zip Archive", {u"C:\\Data\\a.7z", u"C:\\Empty", u"R2", u"guess", u"TRUE", u"TRUE"});
    s.script.Add(u"Extract 7Zip Archive", {u"C:\\Data\\cut.7z", u"C:\\Fresh\\", u"R3", u"", u"TRUE", u"TRUE"});
    s.script.Add(u"Extract 7Zip Archive", {u"C:\\Data\\a.7z", u"C:\\Made\\Here", u"R4", u"secret", u"TRUE", u"TRUE"});
    EXPECT_EQ(s.Run(), 0);
    EXPECT_NE(s.run.variables.ValueOf(u"R1"), u"SUCCESS");
    EXPECT_NE(s.run.variables.ValueOf(u"R3"), u"SUCCESS");
    EXPECT_FALSE(files.FolderExists(u"C:\\Out\\New"));
    EXPECT_EQ(files.ReadWholeFile(u"C:\\Out\\keep.txt"), "mine");
    EXPECT_TRUE(files.FolderExists(u"C:\\Empty"));  // there before: never removed
    EXPECT_FALSE(files.FolderExists(u"C:\\Fresh"));
    EXPECT_EQ(s.run.variables.ValueOf(u"R4"), u"SUCCESS");
    EXPECT_TRUE(files.FileExists(u"C:\\Made\\Here\\one.txt"));
}

TEST(ArchiveStatements, FolderTreeCreationNotesWhatItMade) {
    fake::FakeFileSystem files;
    files.AddFolder(u"C:\\A");
    std::vector<Text> created;
    ASSERT_TRUE(CreateFolderTreeNoting(files, u"C:\\A\\B\\C\\", created).ok());
    EXPECT_EQ(created, (std::vector<Text>{u"C:\\A\\B", u"C:\\A\\B\\C"}));
    created.clear();
    ASSERT_TRUE(CreateFolderTreeNoting(files, u"\\\\?\\C:\\A\\B\\D", created).ok());
    EXPECT_EQ(created, std::vector<Text>{u"\\\\?\\C:\\A\\B\\D"});
    created.clear();
    ASSERT_TRUE(CreateFolderTreeNoting(files, u"C:\\A", created).ok());
    EXPECT_TRUE(created.empty());
    files.AddFile(u"C:\\A\\B\\C\\x.txt", "x");
    RemoveCreatedFolders(files, {u"C:\\A\\B", u"C:\\A\\B\\C"});
    EXPECT_TRUE(files.FileExists(u"C:\\A\\B\\C\\x.txt"));
    ASSERT_TRUE(files.DeleteFile(u"C:\\A\\B\\C\\x.txt"));
    RemoveCreatedFolders(files, {u"C:\\A\\B", u"C:\\A\\B\\C"});
    EXPECT_FALSE(files.FolderExists(u"C:\\A\\B\\C"));
    EXPECT_TRUE(files.FolderExists(u"C:\\A\\B"));  // still holds D
    RemoveCreatedFolders(files, {u"C:\\A\\B", u"\\\\?\\C:\\A\\B\\D"});
    EXPECT_FALSE(files.FolderExists(u"C:\\A\\B"));
    EXPECT_TRUE(files.FolderExists(u"C:\\A"));
}

TEST(ArchiveStatements, CompressKeepsLevelAndModeBetweenStatements) {
    ArchiveScript s;
    s.run.fake.files.AddFile(u"C:\\Data\\a.txt", "a");
    auto compress = [&](const char16_t* level, const char16_t* m2, const char16_t* m0, const char16_t* m1) {
        s.script.Add(u"Compress 7Zip Archive",
                     {u"C:\\Data\\x.7z", u"", u"C:\\Data\\a.txt", u"", level, u"-mx", m2, m0, m1, u"R"});
    };
    compress(u"7", u"", u"", u"");           // unknown level, no mode: both stay 0
    compress(u"4", u"TRUE", u"FALSE", u"-1");  // level code 130; the last passing flag (mode 1) wins
    compress(u"9", u"", u"", u"");           // both kept
    compress(u"1", u"TRUE", u"", u"");       // level code 5, mode 2
    EXPECT_EQ(s.Run(), 0);
    // The fake records other calls too, so only Create calls are kept for the comparison.
    std::vector<Text> calls;
    for (const Text& call : s.run.fake.archives.calls.Texts())
        if (call.starts_with(u"Create")) calls.push_back(call);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], u"Create C:\\Data\\x.7z level=0 mode=0 switches=-mx");
    EXPECT_EQ(calls[1], u"Create C:\\Data\\x.7z level=130 mode=1 switches=-mx");
    EXPECT_EQ(calls[2], u"Create C:\\Data\\x.7z level=130 mode=1 switches=-mx");
    EXPECT_EQ(calls[3], u"Create C:\\Data\\x.7z level=5 mode=2 switches=-mx");
    EXPECT_EQ(s.run.variables.ValueOf(u"R"), u"SUCCESS");
}

// The list C:\a.txt|C:\Data\*.*|C:\a.txt|c:\A.TXT becomes {C:\Data\*, c:\A.TXT}. Names compare
// without regard to case, the last spelling is kept at the position of its last occurrence, and
// *.* is shortened to *.
TEST(ArchiveStatements, CompressFileListKeepsTheLastOfRepeatedNames) {
    ArchiveScript s;
    s.run.fake.files.AddFile(u"C:\\a.txt", "a");
    s.run.fake.files.AddFile(u"C:\\Data\\b.txt", "b");
    s.script.Add(u"Compress 7Zip Archive", {u"C:\\Data\\x.7z", u"", u"C:\\a.txt|C:\\Data\\*.*|C:\\a.txt|c:\\A.TXT",
                                            u"", u"0", u"", u"", u"", u"", u"R"});
    EXPECT_EQ(s.Run(), 0);
    ASSERT_EQ(s.run.fake.archives.created_lists.size(), 1u);
    EXPECT_EQ(s.run.fake.archives.created_lists[0], (std::vector<Text>{u"C:\\Data\\*", u"c:\\A.TXT"}));
}

struct LadderCase {
    const char* name;
    // Written to the fake system's is_64_bit flag before the run.
    bool wow64;
    const char16_t* digit;
    std::vector<const char16_t*> retries;  // digits of the three retries
};

// Switch text is first matched to a digit, and each retry sends LevelSwitches of the next digit in
// that case's ladder. Four failing Create calls cover the first attempt and all three retries, so
// the result keeps the last #1018.
TEST(ArchiveStatements, CompressRetriesLessDemandingLevelsOnResourceFailure) {
    const LadderCase cases[] = {
        {"digit 4, native", false, u"4", {u"3", u"2", u"1"}},
        {"digit 4 (same text as 5 and 6), 32-bit on 64-bit", true, u"6", {u"6", u"5", u"2"}},
        {"digit 3, 32-bit on 64-bit", true, u"3", {u"6", u"5", u"2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveScript s;
        s.run.fake.system.is_64_bit = c.wow64;
        s.run.fake.files.AddFile(u"C:\\Data\\a.txt", "a");
        s.run.fake.archives.calls.FailNextCalls(u"Create", 1018, 4);
        // The two-processor count and the true flag must match what the retries are compared with
        // on the next lines, or the text would not be recognised.
        const Text switches = LevelSwitches(c.digit, true, 2);
        s.script.Add(u"Compress 7Zip Archive",
                     {u"C:\\Data\\x.7z", u"", u"C:\\Data\\a.txt", u"", u"0", switches, u"", u"", u"", u"R"});
        EXPECT_EQ(s.Run(), 0);
        std::vector<Text> calls;
        for (const Text& call : s.run.fake.archives.calls.Texts())
            if (call.starts_with(u"Create")) calls.push_back(call);
        ASSERT_EQ(calls.size(), 4u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(calls[i + 1].ends_with(u"switches=" + LevelSwitches(c.retries[i], true, 2))) << i;
        EXPECT_EQ(s.run.variables.ValueOf(u"R"), u"#1018");
    }
}

// Switch text not produced by LevelSwitches, such as -mx=9, is sent once, and its 1018 failure is
// stored without any retry.
TEST(ArchiveStatements, UnidentifiedSwitchTextIsNotRetried) {
    ArchiveScript s;
    s.run.fake.files.AddFile(u"C:\\Data\\a.txt", "a");
    s.run.fake.archives.calls.FailCall(u"Create", 1018);
    s.script.Add(u"Compress 7Zip Archive",
                 {u"C:\\Data\\x.7z", u"", u"C:\\Data\\a.txt", u"", u"0", u"-mx=9", u"", u"", u"", u"R"});
    EXPECT_EQ(s.Run(), 0);
    EXPECT_EQ(s.run.fake.archives.calls.Count(u"Create"), 1u);
    EXPECT_EQ(s.run.variables.ValueOf(u"R"), u"#1018");
}

// A run context whose support folder exists, as during a setup run.
struct SupportFolderRun {
    SupportFolderRun() {
        run.fake.files.AddFolder(u"C:\\Temp\\zev1");
        context.folders.executable_path = u"C:\\Setup\\setup.exe";
        context.folders.temporary_folder = u"C:\\Temp\\";
        context.folders.support_folder = u"C:\\Temp\\zev1\\";
    }
    EngineRun run;
    // Declared after run, so run and its fakes are already constructed when the context takes
    // references to them.
    RunContext context{run.fake.platform, run.variables, zev::EngineCommands()};
};

// The control file path of an "OutOfProcessExtract" command line.
Text ControlFileOf(TextView arguments) {
    const TextView prefix = u"OutOfProcessExtract \"";
    if (!arguments.starts_with(prefix) || !arguments.ends_with(u"\"")) return Text();
    return Text(arguments.substr(prefix.size(), arguments.size() - prefix.size() - 1));
}

// Two failing Extract calls lead to the handover: the executable is started with a control file
// under the support folder. The control file holds archive, password, destination with a trailing
// backslash and the two request flags as TRUE/FALSE lines, and a sibling items file lists the
// entries. The first line the child writes back, here #1004, becomes the routine's error.
TEST(ArchiveRoutines, ResourceFailureOfExtractionRetriesThenHandsOverToASecondProcess) {
    SupportFolderRun s;
    EngineRun& run = s.run;
    run.fake.archives.AddArchive(u"C:\\Data\\a.7z", {{u"one.txt", "1"}}, u"pw");
    run.fake.archives.calls.FailNextCalls(u"Extract", 1018, 2);
    Text control_seen;
    Text items_seen;
    run.fake.processes.on_run = [&](TextView program, TextView arguments) -> std::optional<uint32_t> {
        EXPECT_EQ(program, u"C:\\Setup\\setup.exe");
        const Text control = ControlFileOf(arguments);
        EXPECT_TRUE(control.starts_with(u"C:\\Temp\\zev1\\{")) << ToUtf8(arguments);
        control_seen = FromUtf8(run.fake.files.ReadWholeFile(control).value_or(""));
        items_seen = FromUtf8(run.fake.files.ReadWholeFile(control + u"items").value_or("<missing>"));
        EXPECT_TRUE(run.fake.files.WriteWholeFile(control, "#1004\r\n"));
        return 0;
    };
    ExtractRequest request{u"C:\\Data\\a.7z", u"pw", u"C:\\Out", {}, true, false};
    const Status extracted = ExtractArchiveRoutine(ArchiveEnvironmentOf(s.context), request, nullptr);
    EXPECT_FALSE(extracted);
    EXPECT_EQ(ArchiveErrorText(extracted.error()), u"#1004");
    EXPECT_EQ(run.fake.processes.trims, 1);
    EXPECT_EQ(control_seen, u"C:\\Data\\a.7z\r\npw\r\nC:\\Out\\\r\nTRUE\r\nFALSE\r\n");
    EXPECT_EQ(items_seen, u"one.txt\r\n");
    // Control and items files are gone, and nothing ever went to the temporary folder itself.
    EXPECT_TRUE(run.fake.files.FilesUnder(u"C:\\Temp").empty());
}

// Twenty handovers must give twenty different control names. Each leaf is braces around 8-4-4-4-12
// upper-case hex digits: 1 + 8 + 1 + 4 + 1 + 4 + 1 + 4 + 1 + 12 + 1 = 38 characters.
TEST(ArchiveRoutines, ControlFileNamesCannotBeForeseen) {
    SupportFolderRun s;
    s.run.fake.archives.AddArchive(u"C:\\Data\\a.7z", {{u"one.txt", "1"}});
    std::set<Text> names;
    s.run.fake.processes.on_run = [&](TextView, TextView arguments) -> std::optional<uint32_t> {
        const Text control = ControlFileOf(arguments);
        names.insert(control);
        EXPECT_TRUE(s.run.fake.files.WriteWholeFile(control, "\r\n"));
        return 0;
    };
    for (int i = 0; i < 20; ++i) {
        s.run.fake.archives.calls.FailNextCalls(u"Extract", 1018, 2);
        // The child answers with only an empty line, which the routine reads as success.
        EXPECT_TRUE(ExtractArchiveRoutine(ArchiveEnvironmentOf(s.context), {u"C:\\Data\\a.7z", u"", u"C:\\Out", {}, true, true},
                                          nullptr));
    }
    EXPECT_EQ(names.size(), 20u);
    for (const Text& name : names) {
        // "{" + 8-4-4-4-12 hexadecimal digits + "}" after the folder.
        const Text leaf = name.substr(name.rfind(u'\\') + 1);
        ASSERT_EQ(leaf.size(), 38u) << ToUtf8(name);
        EXPECT_EQ(leaf.find_first_not_of(u"{}-0123456789ABCDEF"), Text::npos) << ToUtf8(name);
    }
}

// In every case the child deletes the job and writes no answer, so whether it never started,
// crashed or exited with 2, the routine reports #1016 and leaves nothing under C:\Temp.
TEST(ArchiveRoutines, SecondProcessWithoutAnAnswerFailsWith1016) {
    struct Case {
        const char* name;
        std::optional<uint32_t> exit_code;
        bool answers;
    };
    const Case cases[] = {
        {"cannot start", std::nullopt, false},
        {"crashed after reading the job", 11, false},
        {"archive vanished", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SupportFolderRun s;
        s.run.fake.archives.AddArchive(u"C:\\Data\\a.7z", {{u"one.txt", "1"}}, u"pw");
        s.run.fake.archives.calls.FailNextCalls(u"Extract", 1018, 2);
        s.run.fake.processes.on_run = [&](TextView, TextView arguments) -> std::optional<uint32_t> {
            // A second process deletes the job as soon as it has read it.
            const Text control = ControlFileOf(arguments);
            EXPECT_TRUE(s.run.fake.files.DeleteFile(control));
            EXPECT_TRUE(s.run.fake.files.DeleteFile(control + u"items"));
            return c.exit_code;
        };
        const Status extracted = ExtractArchiveRoutine(
            ArchiveEnvironmentOf(s.context), {u"C:\\Data\\a.7z", u"pw", u"C:\\Out", {}, true, true}, nullptr);
        EXPECT_FALSE(extracted);
        EXPECT_EQ(ArchiveErrorText(extracted.error()), u"#1016");
        EXPECT_TRUE(s.run.fake.files.FilesUnder(u"C:\\Temp").empty());
    }
}

// With the support folder removed, writing the control file fails, so the error names the handover
// and no process is started.
TEST(ArchiveRoutines, ControlFileThatCannotBeWrittenStartsNoSecondProcess) {
    SupportFolderRun s;
    ASSERT_TRUE(s.run.fake.files.RemoveEmptyFolder(u"C:\\Temp\\zev1"));
    s.run.fake.archives.AddArchive(u"C:\\Data\\a.7z", {{u"one.txt", "1"}});
    s.run.fake.archives.calls.FailNextCalls(u"Extract", 1018, 2);
    Status extracted = ExtractArchiveRoutine(ArchiveEnvironmentOf(s.context),
                                             {u"C:\\Data\\a.7z", u"", u"C:\\Out", {}, true, true}, nullptr);
    ASSERT_FALSE(extracted);
    Text error = ArchiveErrorText(extracted.error());
    EXPECT_TRUE(error.starts_with(u"Unable to hand the extraction to a second process: ")) << ToUtf8(error);
    EXPECT_TRUE(s.run.fake.processes.runs.empty());

    // Without a support folder there is no private place for the job at all.
    s.context.folders.support_folder.clear();
    s.run.fake.archives.calls.FailNextCalls(u"Extract", 1018, 2);
    extracted = ExtractArchiveRoutine(ArchiveEnvironmentOf(s.context),
                                      {u"C:\\Data\\a.7z", u"", u"C:\\Out", {}, true, true}, nullptr);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(ArchiveErrorText(extracted.error()), u"#1016");
    EXPECT_TRUE(s.run.fake.processes.runs.empty());
}

// The child is the engine's own entry point run on the same fakes with the handover command line.
// The command line and extract hook are restored afterwards, so the parent run continues with its
// own state. Every file under C: is then searched for the password as UTF-8 bytes, as decoded text
// and as little-endian UTF-16 bytes.
TEST(ArchiveRoutines, PasswordOfAHandedOverExtractionIsNotLeftOnDiskOrInTheLog) {
    // A whole silent run whose extraction falls back to a second engine process, played
    // by the out-of-process mode of the engine itself on the same file system.
    ArchiveScript s;
    const std::string secret = "Secret-Pa55word";
    s.run.fake.archives.AddArchive(u"C:\\Data\\a.7z", {{u"one.txt", "1"}}, FromUtf8(secret));
    s.run.fake.archives.calls.FailNextCalls(u"Extract", 1018, 2);
    bool job_gone_while_extracting = false;
    s.run.fake.processes.on_run = [&](TextView, TextView arguments) -> std::optional<uint32_t> {
        const Text parent_command_line = s.run.fake.system.command_line;
        s.run.fake.system.command_line = u"\"C:\\Setup\\setup.exe\" " + Text(arguments);
        s.run.fake.archives.on_extract = [&] {
            // Checked at the moment of extraction, this shows the child deletes the control file,
            // with its password, before working on the archive.
            job_gone_while_extracting = !s.run.fake.files.FileExists(ControlFileOf(arguments));
        };
        TVariableManager child_variables;
        const int code = StubMain(s.run.fake.platform, child_variables);
        s.run.fake.archives.on_extract = nullptr;
        s.run.fake.system.command_line = parent_command_line;
        return static_cast<uint32_t>(code);
    };
    s.script.Add(u"Extract 7Zip Archive", {u"C:\\Data\\a.7z", u"C:\\Data\\out", u"R", u"$PASSWORD$", u"TRUE", u"TRUE"});
    s.run.SetArguments(u"/s /l=C:\\Data\\setup.log PASSWORD=" + FromUtf8(secret));
    EXPECT_EQ(s.Run(), 0);
    EXPECT_EQ(s.run.variables.ValueOf(u"R"), u"SUCCESS");
    EXPECT_EQ(s.run.fake.files.ReadWholeFile(u"C:\\Data\\out\\one.txt").value_or(""), "1");
    EXPECT_TRUE(job_gone_while_extracting);
    // The log must exist, so that the search below also covers a file the run really wrote.
    ASSERT_FALSE(s.run.Log(u"C:\\Data\\setup.log").empty());
    for (const Text& file : s.run.fake.files.FilesUnder(u"C:")) {
        const std::string bytes = s.run.fake.files.ReadWholeFile(file).value_or("");
        EXPECT_EQ(bytes.find(secret), std::string::npos) << ToUtf8(file);
        EXPECT_EQ(FromUtf8(bytes).find(FromUtf8(secret)), Text::npos) << ToUtf8(file);
        std::string utf16;
        // Each ASCII character followed by a zero byte is its UTF-16LE form.
        for (char c : secret) utf16 += std::string{c, '\0'};
        EXPECT_EQ(bytes.find(utf16), std::string::npos) << ToUtf8(file);
    }
}

// The result is done * 100 / total + 1, capped at 100. For example 100 of 200 gives 50 + 1 = 51,
// and 199 of 200 gives 99 + 1 = 100. 200 of 200 would give 101 and is capped, and a zero total
// gives 100 instead of dividing.
TEST(ArchiveJobs, ProgressPercentIsOneBasedAndCapped) {
    EXPECT_EQ(ProgressPercent(0, 200), 1);
    EXPECT_EQ(ProgressPercent(100, 200), 51);
    EXPECT_EQ(ProgressPercent(199, 200), 100);
    EXPECT_EQ(ProgressPercent(200, 200), 100);
    EXPECT_EQ(ProgressPercent(5, 0), 100);
}

}  // namespace
}  // namespace zev
