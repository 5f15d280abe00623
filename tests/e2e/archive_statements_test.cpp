// The five archive statements run for real under Wine: a setup script packs a folder
// with a password and hidden names, lists, tests, edits and unpacks the archive, and
// meets a wrong password, a cut archive and an archive whose entry climbs out of the
// output folder. Results are read from the variables the test plug-in writes out.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "media/archive_routines.h"
#include "script/comma_text.h"
#include "script/delimited_text.h"
#include "tests/e2e/wine_harness.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a setup that never wrote its dump
// yields an empty variable map rather than an exception.
std::string ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Parent folders are made first, so a nested name such as "sub/deep/with blank.txt" needs one
// call; an existing file is overwritten.
void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fixed seed gives the same bytes on every run, so a failure repeats. Only the low byte of each
// 32-bit draw is kept.
std::string RandomBytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Every regular file below root, by its path relative to root ("/"-separated), with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& root) {
    // Keys use generic_string, so they carry "/" separators and can be compared with literal names
    // such as "sub/locked.txt".
    std::map<std::string, std::string> found;
    // A missing root gives an empty map, so a folder that an extraction never made compares as
    // empty.
    if (!fs::exists(root)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) found[fs::relative(entry.path(), root).generic_string()] = ReadBytes(entry.path());
    }
    return found;
}

// The engine's variables as the test plug-in wrote them: NAME,value,NAME,value,...
std::map<std::string, std::string> ReadVariableDump(const fs::path& dump) {
    // The bytes are read as UTF-8 and split as comma text, so quoted values that hold commas stay
    // whole.
    const std::vector<Text> items = ReadCommaText(FromUtf8(ReadBytes(dump)));
    std::map<std::string, std::string> variables;
    // Items are taken in pairs, and a trailing name without a value is dropped. Names are
    // upper-cased, so lookups like "R_COMPRESS" match however the plug-in cased them; a repeated
    // name keeps its last value.
    for (size_t i = 0; i + 1 < items.size(); i += 2) variables[ToUtf8(ToUpper(items[i]))] = ToUtf8(items[i + 1]);
    return variables;
}

// The header names the test plug-in and ships testplugin.dll as a support file, so the dump call
// that RunSetup appends can run.
const char kHeader[] =
    "@product-code {3C7E1A90-5B2D-4F68-9A1E-7D0C2B4E6F81}\n"
    "@revision-code {8E2A4C6F-1B3D-4A5E-9C7F-0A2B4D6E8F13}\n"
    "@title \"Archive Test\"\n"
    "@plugin \"Test Plug-In\"\n"
    "@support \"testplugin.dll\"\n";

// A zevc text in double quotes.
std::string Quoted(const std::string& text) {
    // Each double quote is written twice, so a"b becomes "a""b".
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

struct SetupRun {
    WineRunResult run;
    std::map<std::string, std::string> variables;
};

// Builds a setup from the statements, appends a dump of the variables, runs it silently.
SetupRun RunSetup(const fs::path& folder, const std::string& statements) {
    // The dump lies in the test folder itself, which is why "variables.txt" appears among the
    // files the broken-archive test expects.
    const fs::path dump = folder / "variables.txt";
    ZevcBuildOptions options;
    // The side file's name matches the header's @support entry.
    options.side_files["testplugin.dll"] = ReadBytes(Win32Binary("testplugin.dll"));
    // The dump call goes after all the statements, so it records every result variable after the
    // last statement has run.
    const std::string source = std::string(kHeader) + statements + "Test Plug-In " +
                               Quoted("dump," + Wine().WindowsPath(dump)) + " \"testplugin.dll\"\n";
    // The setup is built into a "setup" subfolder, which the broken-archive test leaves out when
    // it looks for stray files.
    const ZevcBuildResult built = ZevcBuild(source, folder / "setup", options);
    EXPECT_TRUE(built.Succeeded()) << built.description;
    SetupRun result;
    WineRunOptions run_options;
    run_options.timeout = std::chrono::seconds(120);
    // "/s" runs the setup silently, so no window waits for input within the 120-second limit.
    result.run = Wine().Run(folder / "setup" / "setup.exe", {"/s"}, run_options);
    // The dump is read even when the run failed; callers assert Finished() before they trust the
    // variables.
    result.variables = ReadVariableDump(dump);
    return result;
}

// Relative names in the arguments resolve against working_folder, which is how the packing calls
// control the names stored in each archive.
HostResult RunSevenZip(const std::vector<std::string>& arguments, const fs::path& working_folder) {
    HostCommand command{"7zz", arguments, working_folder};
    command.timeout = std::chrono::seconds(60);
    return RunHostCommand(command);
}

TEST(ArchiveStatements, EncryptedArchiveRoundTripsThroughEveryStatement) {
    const fs::path folder = Wine().NewSetupFolder();
    const fs::path source = folder / "source";
    // The originals cover CRLF text, an empty file, incompressible data, a nested folder and a
    // name with a blank.
    std::map<std::string, std::string> originals = {
        {"alpha.txt", "alpha\r\nline two\r\n"},
        {"empty.dat", ""},
        {"sub/random.bin", RandomBytes(300'000, 7)},
        {"sub/gone.txt", "this entry is deleted from the archive"},
        {"sub/deep/with blank.txt", std::string(50'000, 'z')},
    };
    for (const auto& [name, bytes] : originals) WriteBytes(source / name, bytes);

    // hardware_concurrency() may return 0, so the thread count passed to LevelSwitches is at least
    // 1.
    const std::string switches =
        ToUtf8(LevelSwitches(u"4", true, std::max(1u, std::thread::hardware_concurrency())));
    const std::string archive = Wine().WindowsPath(folder / "packed.7z");
    const std::string password = "s3cret pass";
    // None of the three output folders exists before the run, so Extract must create the whole
    // tree.
    const std::string output = Wine().WindowsPath(folder / "out" / "made" / "here");
    // Extract comes after Delete, so the unpacked tree must lack sub/gone.txt. The second List
    // shows the deletion inside the archive itself.
    const SetupRun setup = RunSetup(
        folder,
        "Compress 7Zip Archive " + Quoted(archive) + " " + Quoted(password) + " " +
            Quoted(Wine().WindowsPath(source) + "\\*.*") + " \"\" \"4\" " + Quoted(switches) +
            " \"TRUE\" \"FALSE\" \"FALSE\" \"R_COMPRESS\"\n"
            "List 7Zip Archive " + Quoted(archive) + " " + Quoted(password) + " \"R_LIST\"\n"
            "Test 7Zip Archive " + Quoted(archive) + " " + Quoted(password) + " \"R_TEST\"\n"
            "Delete 7Zip Archive " + Quoted(archive) + " " + Quoted(password) + " \"sub\\gone.txt\" \"R_DELETE\"\n"
            "List 7Zip Archive " + Quoted(archive) + " " + Quoted(password) + " \"R_LIST_AFTER\"\n"
            "Extract 7Zip Archive " + Quoted(archive) + " " + Quoted(output) + " \"R_EXTRACT\" " + Quoted(password) +
            " \"TRUE\" \"TRUE\"\n");
    ASSERT_TRUE(setup.run.Finished()) << setup.run.description;
    EXPECT_EQ(setup.run.exit_code, 0u);

    // Only these four results are compared with "SUCCESS"; the two listings hold names and are
    // checked as sets below.
    const std::map<std::string, std::string> expected_results = {
        {"R_COMPRESS", "SUCCESS"}, {"R_TEST", "SUCCESS"}, {"R_DELETE", "SUCCESS"}, {"R_EXTRACT", "SUCCESS"}};
    for (const auto& [name, value] : expected_results) {
        const auto found = setup.variables.find(name);
        ASSERT_NE(found, setup.variables.end()) << name;
        EXPECT_EQ(found->second, value) << name;
    }

    // The listings, as sets of file names (folders may be listed too).
    auto listed_files = [&](const std::string& variable) {
        std::set<std::string> names;
        for (const Text& name : SplitDelimited(FromUtf8(setup.variables.at(variable)))) names.insert(ToUtf8(name));
        return names;
    };
    // at() throws on a missing variable, so a listing that was never written fails the test
    // instead of comparing as empty.
    const std::set<std::string> before = listed_files("R_LIST");
    const std::set<std::string> after = listed_files("R_LIST_AFTER");
    for (const auto& [name, bytes] : originals) {
        // The listing uses backslashes, so each original name is converted before it is looked up.
        std::string windows_name = name;
        std::replace(windows_name.begin(), windows_name.end(), '/', '\\');
        EXPECT_TRUE(before.count(windows_name)) << windows_name << " in " << setup.variables.at("R_LIST");
        // The entry deleted from the archive must be gone from the second listing, and every other
        // file must still be listed once.
        EXPECT_EQ(after.count(windows_name), name == "sub/gone.txt" ? 0u : 1u) << windows_name;
    }
    // An entry with a blank is quoted in the list text.
    EXPECT_NE(setup.variables.at("R_LIST").find("\"sub\\deep\\with blank.txt\""), std::string::npos);

    // Names are hidden: without the password 7-Zip cannot even list the archive.
    const HostResult unlisted = RunSevenZip({"l", "-p", (folder / "packed.7z").string()}, folder);
    // The host 7-Zip gets an empty -p switch; a nonzero exit shows that the listing itself needs
    // the password.
    EXPECT_NE(unlisted.exit_status, 0) << unlisted.standard_output;

    std::map<std::string, std::string> wanted = originals;
    wanted.erase("sub/gone.txt");
    const std::map<std::string, std::string> extracted = FilesBelow(folder / "out" / "made" / "here");
    // Comparing the sizes first catches extra files, such as a leftover gone.txt, that the loop
    // over wanted would not see.
    EXPECT_EQ(extracted.size(), wanted.size());
    for (const auto& [name, bytes] : wanted) {
        const auto found = extracted.find(name);
        ASSERT_NE(found, extracted.end()) << name;
        // EXPECT_TRUE on == keeps a mismatch from printing up to 300,000 bytes of content.
        EXPECT_TRUE(found->second == bytes) << name << " differs from the original";
    }
}

TEST(ArchiveStatements, BrokenArchivesGiveErrorTextsAndWriteNothingOutsideTheOutputFolder) {
    const fs::path folder = Wine().NewSetupFolder();
    WriteBytes(folder / "content" / "one.txt", "one");
    WriteBytes(folder / "content" / "two.bin", RandomBytes(200'000, 3));

    // A good archive with a password (and hidden names), and one cut in half.
    HostResult packed = RunSevenZip({"a", "-bd", "-mhe=on", "-psecret", "../locked.7z", "one.txt", "two.bin"},
                                    folder / "content");
    ASSERT_EQ(packed.exit_status, 0) << packed.standard_output;
    packed = RunSevenZip({"a", "-bd", "-mhe=off", "-ms=on", "-psecret", "../open.7z", "one.txt", "two.bin"},
                         folder / "content");
    ASSERT_EQ(packed.exit_status, 0) << packed.standard_output;
    const std::string open_before = ReadBytes(folder / "open.7z");
    // The archive without a password is only the source for cut.7z.
    packed = RunSevenZip({"a", "-bd", "../whole.7z", "one.txt", "two.bin"}, folder / "content");
    ASSERT_EQ(packed.exit_status, 0) << packed.standard_output;
    const std::string whole = ReadBytes(folder / "whole.7z");
    // Keeping the first half, for example 50 of 100 bytes, makes the archive end partway through.
    WriteBytes(folder / "cut.7z", whole.substr(0, whole.size() / 2));

    // An archive whose second entry climbs two folders up from where it is extracted.
    WriteBytes(folder / "climb" / "escape.txt", "escaped");
    WriteBytes(folder / "climb" / "a" / "b" / "inside.txt", "inside");
    // -spf keeps the given paths, so the second entry's stored name keeps its "../.." steps.
    packed = RunSevenZip({"a", "-bd", "-spf", "../../../escape.7z", "inside.txt", "../../escape.txt"},
                         folder / "climb" / "a" / "b");
    ASSERT_EQ(packed.exit_status, 0) << packed.standard_output;
    // With the source copy gone, any escape.txt found afterwards can only come from the
    // extraction.
    fs::remove(folder / "climb" / "escape.txt");

    struct Case {
        const char* variable;
        const char* archive;
        const char* password;
        const char* output;  // below the test folder
        const char* expected;
    };
    // A missing archive is expected to give the same result text as the cut one.
    const Case cases[] = {
        {"R_WRONG_PASSWORD", "locked.7z", "not the password", "wrong/out", "#1003"},
        {"R_NO_PASSWORD", "locked.7z", "", "none/out", "#1003"},
        {"R_CUT", "cut.7z", "", "cut/out", "#1002"},
        {"R_CLIMB", "escape.7z", "", "climb/x/y/out", "#1009"},
        {"R_MISSING", "no-such.7z", "", "missing/out", "#1002"},
    };
    // All statements go into one setup, so a single Wine run covers every case.
    std::string statements;
    for (const Case& c : cases) {
        statements += "Extract 7Zip Archive " + Quoted(Wine().WindowsPath(folder / c.archive)) + " " +
                      Quoted(Wine().WindowsPath(folder / c.output)) + " " + Quoted(c.variable) + " " +
                      Quoted(c.password) + " \"TRUE\" \"TRUE\"\n";
    }
    statements += "Test 7Zip Archive " + Quoted(Wine().WindowsPath(folder / "locked.7z")) +
                  " \"wrong\" \"R_TEST_WRONG\"\n";
    statements += "Test 7Zip Archive " + Quoted(Wine().WindowsPath(folder / "cut.7z")) + " \"\" \"R_TEST_CUT\"\n";
    statements += "List 7Zip Archive " + Quoted(Wine().WindowsPath(folder / "locked.7z")) +
                  " \"wrong\" \"R_LIST_WRONG\"\n";
    // Names visible, data locked: removing an entry needs the password all the same.
    statements += "Delete 7Zip Archive " + Quoted(Wine().WindowsPath(folder / "open.7z")) +
                  " \"wrong\" \"one.txt\" \"R_DELETE_WRONG\"\n";
    const SetupRun setup = RunSetup(folder, statements);
    ASSERT_TRUE(setup.run.Finished()) << setup.run.description;
    EXPECT_EQ(setup.run.exit_code, 0u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        const auto found = setup.variables.find(c.variable);
        ASSERT_NE(found, setup.variables.end());
        EXPECT_EQ(found->second, c.expected);
        // The refused extraction took away the folders it had made for itself.
        EXPECT_FALSE(fs::exists(folder / c.output));
        EXPECT_FALSE(fs::exists((folder / c.output).parent_path()));
    }
    // climb existed before the run, so the cleanup must stop at the folders the extraction made
    // itself.
    EXPECT_TRUE(fs::is_directory(folder / "climb"));  // there before the run
    EXPECT_FALSE(fs::exists(folder / "climb" / "x"));
    EXPECT_EQ(setup.variables.at("R_DELETE_WRONG"), "#1003");
    EXPECT_TRUE(ReadBytes(folder / "open.7z") == open_before) << "the archive was rewritten";
    EXPECT_EQ(setup.variables.at("R_TEST_WRONG"), "#1003");
    EXPECT_EQ(setup.variables.at("R_TEST_CUT"), "#1002");
    // A refused List puts its error in a different form from the other statements: the text
    // #ERROR\#1003.
    EXPECT_EQ(setup.variables.at("R_LIST_WRONG"), "#ERROR\\#1003");

    // Nothing landed anywhere else in the test folder: only what the test itself made.
    std::set<std::string> written;
    // Files under "setup/" come from the build, so only the rest are compared with what the test
    // made.
    for (const auto& [name, bytes] : FilesBelow(folder)) {
        if (name.rfind("setup/", 0) != 0) written.insert(name);
    }
    const std::set<std::string> made_by_test = {"content/one.txt", "content/two.bin", "locked.7z", "open.7z", "whole.7z",
                                                "cut.7z", "climb/a/b/inside.txt", "escape.7z", "variables.txt"};
    EXPECT_EQ(written, made_by_test);
    // This also checks that escape.txt did not land at the root of drive C.
    EXPECT_FALSE(fs::exists(Wine().DriveC() / "escape.txt"));
}

TEST(ArchiveStatements, ExtractedFilesKeepTimesAndReadOnlyAndReplaceFilesOnlyWithGoodData) {
    const fs::path folder = Wine().NewSetupFolder();
    const fs::path source = folder / "content";
    WriteBytes(source / "sub" / "locked.txt", "locked");
    WriteBytes(source / "open.txt", "open");
    // Whole seconds, long ago: no write made during the test can produce them.
    const auto locked_time =
        std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    const auto open_time = locked_time - std::chrono::hours(24 * 30);
    const auto folder_time = locked_time - std::chrono::hours(24 * 60);
    // Removing every write bit below makes the file read-only.
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::last_write_time(source / "sub" / "locked.txt", locked_time);
    fs::permissions(source / "sub" / "locked.txt", write, fs::perm_options::remove);
    fs::last_write_time(source / "open.txt", open_time);
    fs::last_write_time(source / "sub", folder_time);
    HostResult packed = RunSevenZip({"a", "-bd", "../good.7z", "sub", "open.txt"}, source);
    ASSERT_EQ(packed.exit_status, 0) << packed.standard_output;

    // Stored data with one byte changed: the file's check fails after all its data came.
    const std::string kept_bytes = RandomBytes(200'000, 5);
    WriteBytes(folder / "kept" / "keep.bin", kept_bytes);
    // -m0=Copy stores keep.bin uncompressed and -ms=off keeps it out of a solid block, so the
    // archive holds its bytes as they are.
    packed = RunSevenZip({"a", "-bd", "-m0=Copy", "-ms=off", "../damaged.7z", "keep.bin"}, folder / "kept");
    ASSERT_EQ(packed.exit_status, 0) << packed.standard_output;
    std::string damaged = ReadBytes(folder / "damaged.7z");
    // XOR with 0x55 always changes the byte; for example 0x41 becomes 0x14.
    damaged[32 + 1000] ^= 0x55;
    WriteBytes(folder / "damaged.7z", damaged);

    // What the output folder already holds: a read-only file the archive replaces, and a
    // file the damaged archive must leave as it is.
    const fs::path out = folder / "out";
    WriteBytes(out / "open.txt", "old");
    // The old open.txt is made read-only, so the good extraction must replace a read-only file.
    fs::permissions(out / "open.txt", write, fs::perm_options::remove);
    WriteBytes(out / "keep.bin", "existing");

    // The good archive is extracted first, and then the damaged one into the same folder, where
    // keep.bin already exists.
    const SetupRun setup =
        RunSetup(folder, "Extract 7Zip Archive " + Quoted(Wine().WindowsPath(folder / "good.7z")) + " " +
                             Quoted(Wine().WindowsPath(out)) + " \"R_GOOD\" \"\" \"TRUE\" \"TRUE\"\n" +
                             "Extract 7Zip Archive " + Quoted(Wine().WindowsPath(folder / "damaged.7z")) + " " +
                             Quoted(Wine().WindowsPath(out)) + " \"R_DAMAGED\" \"\" \"TRUE\" \"TRUE\"\n");
    ASSERT_TRUE(setup.run.Finished()) << setup.run.description;
    EXPECT_EQ(setup.variables.at("R_GOOD"), "SUCCESS");
    EXPECT_EQ(setup.variables.at("R_DAMAGED"), "#1004");

    // The exact map shows that open.txt was replaced, that keep.bin kept "existing" and that the
    // damaged entry left no partial file.
    EXPECT_EQ(FilesBelow(out), (std::map<std::string, std::string>{
                                   {"keep.bin", "existing"}, {"open.txt", "open"}, {"sub/locked.txt", "locked"}}));
    EXPECT_EQ(fs::last_write_time(out / "sub" / "locked.txt"), locked_time);
    EXPECT_EQ(fs::status(out / "sub" / "locked.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(fs::last_write_time(out / "open.txt"), open_time);
    // The replaced open.txt is writable again, because the archived open.txt was writable; the old
    // file's read-only state does not carry over.
    EXPECT_EQ(fs::status(out / "open.txt").permissions() & fs::perms::owner_write, fs::perms::owner_write);
    // The folder time is compared after files were written into it, so it must have been set once
    // its contents were in place.
    EXPECT_EQ(fs::last_write_time(out / "sub"), folder_time);
}

}  // namespace
}  // namespace zev::e2e
