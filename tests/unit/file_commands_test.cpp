// The file and text commands on the fake platform: versions, disk space, text and INI
// files, and the folder-tree search and deletion.
#include <gtest/gtest.h>

#include "interpreter/file_search.h"
#include "interpreter/file_version.h"
#include "interpreter/text_file.h"
#include "tests/unit/command_script.h"
#include "tests/unit/versioned_image.h"

namespace zev {
namespace {

using testing::CommandScript;
using testing::RuntimeErrorReport;

using testing::VersionedImage;

TEST(FileVersion, ReadsTheFixedVersionOfImagesAndZeroOtherwise) {
    fake::FakeFileSystem files;
    files.AddFile(u"C:\\A\\one.dll", VersionedImage(0x00010002, 0x00030004));
    files.AddFile(u"C:\\A\\wide.exe", VersionedImage(0x000A0000, 0x4A610001, true));
    files.AddFile(u"C:\\A\\plain.exe", VersionedImage(0x00050006, 0x00070008, false, true));
    files.AddFile(u"C:\\A\\text.txt", "MZ but not an image at all");
    files.AddFile(u"C:\\A\\cut.dll", VersionedImage(0x00010002, 0x00030004).substr(0, 0x440));
    const struct {
        const char16_t* path;
        const char16_t* expected;
    } cases[] = {
        {u"C:\\A\\one.dll", u"1.2.3.4"},      {u"C:\\A\\wide.exe", u"10.0.19041.1"},
        {u"C:\\A\\plain.exe", u"0.0.0.0"},    {u"C:\\A\\text.txt", u"0.0.0.0"},
        {u"C:\\A\\cut.dll", u"0.0.0.0"},      {u"C:\\A\\missing.dll", u"0.0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.path));
        EXPECT_EQ(VersionText(ReadFileVersion(files, c.path)), c.expected);
    }
}

// Missing fields read as zero and fields past the fourth are ignored. A "$" prefix reads
// hexadecimal, so "$10" gives 16. "-1" wraps to 0xFFFFFFFF. A text that is not an integer at all
// ("abc", "7.x" in its last field) reads as zero instead of failing.
TEST(FileVersion, VersionTextsReadFieldByField) {
    const struct {
        const char16_t* text;
        VersionQuadruple expected;
    } cases[] = {
        {u"1.2.3.4", {1, 2, 3, 4}},   {u"1.2.3", {1, 2, 3, 0}},         {u"1.10", {1, 10, 0, 0}},
        {u"1.2.3.4.5", {1, 2, 3, 4}}, {u"abc", {0, 0, 0, 0}},           {u"", {0, 0, 0, 0}},
        {u"7.x", {7, 0, 0, 0}},       {u"-1", {0xFFFFFFFFu, 0, 0, 0}},  {u"$10.2", {16, 2, 0, 0}},
        {u"1.2.", {1, 2, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        EXPECT_EQ(ParseVersionText(c.text), c.expected);
    }
    // A field that is not an integer and is followed by a dot throws, and so does an empty field
    // before a dot ("1..2"). An empty last field, as in "1.2.", does not throw.
    EXPECT_THROW(ParseVersionText(u"a.b"), std::runtime_error);
    EXPECT_THROW(ParseVersionText(u"1..2"), std::runtime_error);
}

// "$DIR$\\one.dll" expands to "C:\App\\one.dll", and the file is still found, so the doubled
// separator does no harm. The result variable may be named with or without surrounding dollar
// signs, as "$VERSION$" and "MISSING" show.
TEST(FileCommands, GetFileVersionStoresTheQuadruple) {
    CommandScript script;
    script.fake.files.AddFile(u"C:\\App\\one.dll", VersionedImage(0x00010002, 0x00030004));
    script.Set(u"DIR", u"C:\\App");
    script.Add(u"Get File Version", {u"$DIR$\\\\one.dll", u"$VERSION$"});
    script.Add(u"Get File Version", {u"C:\\App\\none.dll", u"MISSING"});
    script.Run();
    EXPECT_EQ(script.Value(u"VERSION"), u"1.2.3.4");
    EXPECT_EQ(script.Value(u"MISSING"), u"0.0.0.0");
}

TEST(FileCommands, CheckFileVersionIsTrueOnlyWhenStrictlyNewer) {
    const struct {
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {
        {u"1.2.3.4", u"FALSE"}, {u"1.2.3", u"TRUE"},      {u"1.10", u"FALSE"},   {u"1.2.3.4.5", u"FALSE"},
        {u"1.2.3.3.9", u"TRUE"}, {u"abc", u"TRUE"},       {u"", u"TRUE"},        {u"2", u"FALSE"},
        {u"65536", u"FALSE"},    {u"1.2.3.-1", u"FALSE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.text));
        CommandScript script;
        script.fake.files.AddFile(u"C:\\App\\one.dll", VersionedImage(0x00010002, 0x00030004));
        script.Set(u"WANTED", c.text);
        // With FALSE as the third argument, the fifth argument is the wanted version and the empty
        // fourth is not used.
        script.Add(u"Check File Version", {u"NEWER", u"C:\\App\\one.dll", u"FALSE", u"", u"$WANTED$"});
        script.Run();
        EXPECT_EQ(script.Value(u"NEWER"), c.expected);
    }
}

TEST(FileCommands, CheckFileVersionComparesTwoFiles) {
    const struct {
        uint32_t second_most;
        uint32_t second_least;
        const char16_t* expected;
    } cases[] = {
        {0x00010002, 0x00030004, u"FALSE"},
        {0x00010002, 0x00030003, u"TRUE"},
        {0x00010002, 0x00040000, u"FALSE"},
        {0x00000009, 0x00090009, u"TRUE"},
    };
    for (const auto& c : cases) {
        CommandScript script;
        script.fake.files.AddFile(u"C:\\App\\one.dll", VersionedImage(0x00010002, 0x00030004));
        script.fake.files.AddFile(u"C:\\App\\two.dll", VersionedImage(c.second_most, c.second_least));
        script.Add(u"Check File Version", {u"NEWER", u"C:\\App\\one.dll", u"TRUE", u"C:\\App\\two.dll", u"9.9"});
        script.Add(u"Check File Version", {u"OVER_MISSING", u"C:\\App\\one.dll", u"TRUE", u"C:\\App\\no.dll", u""});
        script.Run();
        EXPECT_EQ(script.Value(u"NEWER"), c.expected);
        EXPECT_EQ(script.Value(u"OVER_MISSING"), u"TRUE");
    }
}

// The error names the command by the index Add returned. The script stops there, so the Set that
// follows never runs and AFTER never exists.
TEST(FileCommands, CheckFileVersionReportsANonIntegerFieldBeforeADot) {
    CommandScript script;
    script.fake.files.AddFile(u"C:\\App\\one.dll", VersionedImage(0x00010002, 0x00030004));
    const size_t failing = script.Add(u"Check File Version", {u"NEWER", u"C:\\App\\one.dll", u"FALSE", u"", u"1.x.3"});
    script.Set(u"AFTER", u"reached");
    script.Run({});
    EXPECT_EQ(script.Messages(), std::vector<Text>{RuntimeErrorReport(failing, u"'x' is not a valid integer value")});
    EXPECT_FALSE(script.Exists(u"AFTER"));
}

// A third argument of TRUE stores the free bytes and "false" stores the total, so the flag ignores
// letter case. The values are 64-bit numbers written in full decimal.
TEST(FileCommands, CheckDiskSpaceStoresFreeOrTotalBytesAndZeroWhenUnknown) {
    CommandScript script;
    script.fake.files.volume_space = FileSystem::VolumeSpace{123456789012345, 987654321098765};
    script.Add(u"Check Disk Space", {u"$FREE$", u"C:\\\\Program Files", u"TRUE"});
    script.Add(u"Check Disk Space", {u"TOTAL", u"C:\\", u"false"});
    script.Run();
    EXPECT_EQ(script.Value(u"FREE"), u"123456789012345");
    EXPECT_EQ(script.Value(u"TOTAL"), u"987654321098765");
    // The recorded queries show the doubled backslash in "C:\\Program Files" collapsed before the
    // path reaches the file system.
    EXPECT_EQ(script.fake.files.volume_queries, (std::vector<Text>{u"C:\\Program Files", u"C:\\"}));

    // A fresh fake with no volume space set stands for an unknown volume, and the stored value is
    // "0".
    CommandScript unknown;
    unknown.Add(u"Check Disk Space", {u"FREE", u"Q:\\", u"TRUE"});
    unknown.Run();
    EXPECT_EQ(unknown.Value(u"FREE"), u"0");
}

// ---- text files ----

TEST(TextFile, LineReaderEndsLinesAtEveryKindOfBreak) {
    // Breaks may be CR LF, LF or a lone CR, and a break at the very end adds no empty line. A
    // leading UTF-8 byte order mark is dropped, so a file holding only the mark gives no lines at
    // all. Multi-byte UTF-8 sequences decode to single UTF-16 characters.
    const struct {
        std::string bytes;
        std::vector<Text> lines;
    } cases[] = {
        {"", {}},
        {"one", {u"one"}},
        {"one\r\ntwo\r\n", {u"one", u"two"}},
        {"one\ntwo", {u"one", u"two"}},
        {"one\rtwo\r\n\r\nfour", {u"one", u"two", u"", u"four"}},
        {"\xEF\xBB\xBF" "first\nsecond", {u"first", u"second"}},
        {"\xEF\xBB\xBF", {}},
        {"caf\xC3\xA9\n\xE2\x82\xAC", {u"caf\u00E9", u"\u20AC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ReadFileLines(c.bytes), c.lines);
    }
}

// SplitLines keeps the line after a final break, so "" gives one empty line and a trailing CR LF
// adds an empty last line, unlike ReadFileLines. WriteTextLines writes a byte order mark and ends
// every line, including the last, with CR LF.
TEST(TextFile, SplitLinesKeepsEveryLineTheTextHolds) {
    EXPECT_EQ(SplitLines(u""), std::vector<Text>{u""});
    EXPECT_EQ(SplitLines(u"a\r\nb"), (std::vector<Text>{u"a", u"b"}));
    EXPECT_EQ(SplitLines(u"a\nb\rc\r\n"), (std::vector<Text>{u"a", u"b", u"c", u""}));
    EXPECT_EQ(WriteTextLines({u"a", u"\u00E9"}), "\xEF\xBB\xBF" "a\r\n\xC3\xA9\r\n");
}

TEST(FileCommands, ReadFromTextFileReadsLineByLineAndStartsAgainAfterTheEnd) {
    CommandScript script;
    script.fake.files.AddFile(u"C:\\Data\\two.txt", "\xEF\xBB\xBF" "first\r\nsecond\r\n");
    // After each read, a Set copies LINE and END into numbered variables, so each read's values
    // survive the next read.
    for (int read = 1; read <= 3; ++read) {
        script.Add(u"Read from Text File", {u"C:\\Data\\two.txt", u"LINE", u"END"});
        script.Set(u"LINE" + FromInt(read), u"$LINE$");
        script.Set(u"END" + FromInt(read), u"$END$");
    }
    script.Run();
    EXPECT_EQ(script.Value(u"LINE1"), u"first");
    EXPECT_EQ(script.Value(u"END1"), u"FALSE");
    EXPECT_EQ(script.Value(u"LINE2"), u"second");
    // END turns TRUE on the read that returns the last line, not on a later one. The third read
    // then starts the file again from its first line.
    EXPECT_EQ(script.Value(u"END2"), u"TRUE");
    EXPECT_EQ(script.Value(u"LINE3"), u"first");
    EXPECT_EQ(script.Value(u"END3"), u"FALSE");
}

// The "#READALL\" prefix joins all remaining lines with "$NEWLINE$", and the file's final LF adds
// no empty entry. The second read starts again at "one". The third call names the file in other
// letter cases yet continues from the same open file, taking only "two" and "three".
TEST(FileCommands, ReadAllPrefixReadsEveryRemainingLine) {
    CommandScript script;
    script.fake.files.AddFile(u"C:\\Data\\three.txt", "one\ntwo\nthree\n");
    script.Add(u"Read from Text File", {u"#READALL\\C:\\Data\\three.txt", u"ALL", u"END_ALL"});
    // An empty third argument stores no end flag.
    script.Add(u"Read from Text File", {u"C:\\Data\\three.txt", u"FIRST", u""});
    script.Add(u"Read from Text File", {u"#READALL\\c:\\data\\THREE.txt", u"REST", u"END_REST"});
    script.Run();
    EXPECT_EQ(script.Value(u"ALL"), u"one$NEWLINE$two$NEWLINE$three");
    EXPECT_EQ(script.Value(u"END_ALL"), u"TRUE");
    EXPECT_EQ(script.Value(u"FIRST"), u"one");
    EXPECT_EQ(script.Value(u"REST"), u"two$NEWLINE$three");
    EXPECT_EQ(script.Value(u"END_REST"), u"TRUE");
}

// A missing or empty file sets END to TRUE. An existing line variable keeps its value ("kept"),
// while one that did not exist is created empty, as NEW_LINE is.
TEST(FileCommands, ReadFromTextFileOfMissingOrEmptyFiles) {
    CommandScript script;
    script.fake.files.AddFile(u"C:\\Data\\empty.txt", "");
    script.Set(u"LINE", u"kept");
    script.Add(u"Read from Text File", {u"C:\\Data\\missing.txt", u"LINE", u"END_MISSING"});
    script.Add(u"Read from Text File", {u"C:\\Data\\empty.txt", u"LINE", u"END_EMPTY"});
    script.Add(u"Read from Text File", {u"C:\\Data\\missing.txt", u"NEW_LINE", u""});
    script.Run();
    EXPECT_EQ(script.Value(u"LINE"), u"kept");
    EXPECT_EQ(script.Value(u"END_MISSING"), u"TRUE");
    EXPECT_EQ(script.Value(u"END_EMPTY"), u"TRUE");
    EXPECT_TRUE(script.Exists(u"NEW_LINE"));
    EXPECT_EQ(script.Value(u"NEW_LINE"), u"");
}

// Only one text file stays open, so reading b.txt closes a.txt and the next read of a.txt starts
// at its first line again.
TEST(FileCommands, ReadingAnotherFileClosesTheFirst) {
    CommandScript script;
    script.fake.files.AddFile(u"C:\\Data\\a.txt", "a1\na2\n");
    script.fake.files.AddFile(u"C:\\Data\\b.txt", "b1\nb2\n");
    script.Add(u"Read from Text File", {u"C:\\Data\\a.txt", u"A", u""});
    script.Add(u"Read from Text File", {u"C:\\Data\\b.txt", u"B", u""});
    script.Add(u"Read from Text File", {u"C:\\Data\\a.txt", u"A_AGAIN", u""});
    script.Run();
    EXPECT_EQ(script.Value(u"A"), u"a1");
    EXPECT_EQ(script.Value(u"B"), u"b1");
    EXPECT_EQ(script.Value(u"A_AGAIN"), u"a1");
}

// The inner block ends the first script before the checks on the shared open-file state. That
// state must be cleared, with no path and nothing open, or the next run could continue reading the
// old content.
TEST(FileCommands, TheEndOfTheScriptClosesTheOpenTextFile) {
    {
        CommandScript script;
        script.fake.files.AddFile(u"C:\\Data\\a.txt", "a1\na2\n");
        script.Add(u"Read from Text File", {u"C:\\Data\\a.txt", u"A", u""});
        script.Run();
        EXPECT_TRUE(EngineOpenTextFile().path.empty());
        EXPECT_FALSE(EngineOpenTextFile().IsOpen());
    }
    // The same path now holds different content, and reading "fresh" shows nothing from the
    // earlier run was reused.
    CommandScript next_run;
    next_run.fake.files.AddFile(u"C:\\Data\\a.txt", "fresh\n");
    next_run.Add(u"Read from Text File", {u"C:\\Data\\a.txt", u"A", u""});
    next_run.Run();
    EXPECT_EQ(next_run.Value(u"A"), u"fresh");
}

// Each case expects the whole file rewritten with a byte order mark and CR LF after every line. A
// missing file is created inside an existing folder. LF-only input, with or without a final break,
// is normalized. "$NEWLINE$" in the text splits it into several lines, and empty text adds one
// empty line.
TEST(FileCommands, WriteToTextFileAddsLinesAtTheEndOrTheTop) {
    const struct {
        const char* name;
        std::optional<std::string> before;
        const char16_t* text;
        const char16_t* at_top;
        std::string after;
    } cases[] = {
        {"missing file", std::nullopt, u"new", u"FALSE", "\xEF\xBB\xBFnew\r\n"},
        {"append", "\xEF\xBB\xBFone\r\ntwo\r\n", u"three", u"FALSE", "\xEF\xBB\xBFone\r\ntwo\r\nthree\r\n"},
        {"insert", "one\ntwo", u"zero", u"true", "\xEF\xBB\xBFzero\r\none\r\ntwo\r\n"},
        {"flag expanded", "one\n", u"zero", u"$TOP$", "\xEF\xBB\xBFzero\r\none\r\n"},
        {"line breaks", "one\n", u"a$NEWLINE$b", u"FALSE", "\xEF\xBB\xBFone\r\na\r\nb\r\n"},
        {"empty line", "one\n", u"", u"FALSE", "\xEF\xBB\xBFone\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandScript script;
        script.fake.files.AddFolder(u"C:\\Data");
        if (c.before) script.fake.files.AddFile(u"C:\\Data\\out.txt", *c.before);
        // TOP expands to "-1" in the "flag expanded" case, and that value counts as true: the line
        // goes to the top.
        script.Set(u"TOP", u"-1");
        script.Add(u"Write to Text File", {u"C:\\Data\\out.txt", c.text, c.at_top});
        script.Run();
        EXPECT_EQ(script.fake.files.ReadWholeFile(u"C:\\Data\\out.txt"), c.after);
    }
}

// The write names the file in other letter cases and still closes it for reading. The next read
// therefore starts again at "one" rather than "two", and the file gains "three" in the rewritten
// CR LF form.
TEST(FileCommands, WriteToTheFileBeingReadClosesIt) {
    CommandScript script;
    script.fake.files.AddFile(u"C:\\Data\\log.txt", "one\ntwo\n");
    script.Add(u"Read from Text File", {u"C:\\Data\\log.txt", u"FIRST", u"END"});
    script.Add(u"Write to Text File", {u"c:\\data\\LOG.txt", u"three", u"FALSE"});
    script.Add(u"Read from Text File", {u"C:\\Data\\log.txt", u"AFTER", u""});
    script.Run();
    EXPECT_EQ(script.Value(u"FIRST"), u"one");
    EXPECT_EQ(script.Value(u"END"), u"FALSE");
    EXPECT_EQ(script.Value(u"AFTER"), u"one");
    EXPECT_EQ(script.fake.files.ReadWholeFile(u"C:\\Data\\log.txt"), "\xEF\xBB\xBFone\r\ntwo\r\nthree\r\n");
}

// Section and key names ignore letter case. Spaces around "=" are dropped, while surrounding
// double quotes are removed and the spaces inside them kept. The same key in another section gives
// that section's value. A missing key, an empty key and an empty section all store an empty text.
TEST(FileCommands, GetIniFileSettingsReadsOneValue) {
    const struct {
        const char16_t* section;
        const char16_t* key;
        const char16_t* expected;
    } cases[] = {
        {u"Main", u"Path", u"C:\\Program Files\\App"},
        {u"MAIN", u"path", u"C:\\Program Files\\App"},
        {u"Main", u"Quoted", u"  spaced  "},
        {u"Other", u"Path", u"second"},
        {u"Main", u"Missing", u""},
        {u"Main", u"", u""},
        {u"", u"Path", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(Text(c.section) + u"/" + c.key));
        CommandScript script;
        script.fake.files.AddFile(u"C:\\App\\app.ini",
                                  "[Main]\r\nPath = C:\\Program Files\\App\r\nQuoted=\"  spaced  \"\r\n"
                                  "[Other]\r\nPath=second\r\n");
        // The doubled backslash in "C:\\App\app.ini" still finds the file.
        script.Add(u"Get INI File Settings", {u"VALUE", u"C:\\\\App\\app.ini", c.section, c.key});
        script.Run();
        EXPECT_EQ(script.Value(u"VALUE"), c.expected);
    }
}

// A 30000-character value comes back as exactly 25999 characters.
TEST(FileCommands, GetIniFileSettingsCutsLongValues) {
    CommandScript script;
    script.fake.files.AddFile(u"C:\\App\\long.ini", "[S]\nK=" + std::string(30000, 'x') + "\n");
    script.Add(u"Get INI File Settings", {u"VALUE", u"C:\\App\\long.ini", u"S", u"K"});
    script.Run();
    EXPECT_EQ(script.Value(u"VALUE"), Text(25999, u'x'));
}

// ---- search and deletion ----

void AddTree(fake::FakeFileSystem& files) {
    // Only files are added; the folder "s" exists because a file was placed inside it, as the
    // search results below show.
    files.AddFile(u"C:\\D\\a.txt", "a");
    files.AddFile(u"C:\\D\\s\\b.txt", "b");
    files.AddFile(u"C:\\D\\s\\c.log", "c");
}

// The subfolder's matches come first, then the subfolder itself when folders are included, then
// the top folder's own matches. Folder "s" is listed under "*.txt", so folders are listed whether
// or not their name matches the pattern. Without recursion the subfolder is still listed but not
// its content. A missing root gives an empty list, not an error.
TEST(FileSearch, ListsSubFolderEntriesThenTheFolderThenMatchingFiles) {
    const struct {
        const char16_t* pattern;
        bool recurse;
        bool include_folders;
        std::vector<Text> expected;
    } cases[] = {
        {u"C:\\D\\*.txt", true, true, {u"C:\\D\\s\\b.txt", u"C:\\D\\s", u"C:\\D\\a.txt"}},
        {u"C:\\D\\*.txt", true, false, {u"C:\\D\\s\\b.txt", u"C:\\D\\a.txt"}},
        {u"C:\\D\\*.txt", false, true, {u"C:\\D\\s", u"C:\\D\\a.txt"}},
        {u"C:\\D\\*.txt", false, false, {u"C:\\D\\a.txt"}},
        {u"C:\\D\\*.*", true, false, {u"C:\\D\\s\\b.txt", u"C:\\D\\s\\c.log", u"C:\\D\\a.txt"}},
        {u"C:\\D\\?.log", true, true, {u"C:\\D\\s\\c.log", u"C:\\D\\s"}},
        {u"C:\\Nowhere\\*.*", true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.pattern));
        fake::FakeFileSystem files;
        AddTree(files);
        EXPECT_EQ(SearchFiles(files, c.pattern, c.recurse, c.include_folders), c.expected);
    }
}

// The stop hook turns true once something has been reported. The search therefore ends right after
// the first file and returns just that file rather than nothing.
TEST(FileSearch, StopsWhenAskedAndKeepsWhatItFound) {
    fake::FakeFileSystem files;
    AddTree(files);
    std::vector<Text> reported;
    SearchHooks hooks;
    hooks.file_found = [&](TextView path) { reported.emplace_back(path); };
    hooks.stop_requested = [&] { return !reported.empty(); };
    EXPECT_EQ(SearchFiles(files, u"C:\\D\\*.*", true, true, hooks), std::vector<Text>{u"C:\\D\\s\\b.txt"});
    EXPECT_EQ(reported, std::vector<Text>{u"C:\\D\\s\\b.txt"});
}

// Found paths are joined with "|", and a path containing a space is wrapped in double quotes. No
// match still creates the variable, as an empty text. After the search, QUIB_thProgressText holds
// the last path found and QUIB_thMax holds "100".
TEST(FileCommands, FindAllFilesStoresTheQuotedList) {
    CommandScript script;
    AddTree(script.fake.files);
    script.fake.files.AddFile(u"C:\\D\\with space.txt", "x");
    script.Add(u"Find All Files", {u"C:\\\\D\\*.txt", u"TRUE", u"TRUE", u"$FOUND$"});
    script.Add(u"Find All Files", {u"C:\\D\\*.none", u"TRUE", u"FALSE", u"NOTHING"});
    script.Run();
    EXPECT_EQ(script.Value(u"FOUND"), u"C:\\D\\s\\b.txt|C:\\D\\s|C:\\D\\a.txt|\"C:\\D\\with space.txt\"");
    EXPECT_TRUE(script.Exists(u"NOTHING"));
    EXPECT_EQ(script.Value(u"NOTHING"), u"");
    EXPECT_EQ(script.Value(u"QUIB_thProgressText"), u"C:\\D\\with space.txt");
    EXPECT_EQ(script.Value(u"QUIB_thMax"), u"100");
}

// QUIB_IsCancelled is TRUE before the search starts. With ABORTONERROR FALSE the script goes on,
// sets ABORTEDONERROR and still stores what was found. The message appears only without "/s". With
// ABORTONERROR TRUE the run stops before NEXT is set.
TEST(FileCommands, FindAllFilesAfterACancellation) {
    const struct {
        const char16_t* abort_on_error;
        bool silent;
        bool reaches_next;
        std::vector<Text> messages;
    } cases[] = {
        {u"FALSE", true, true, {}},
        {u"FALSE", false, true, {u"Setup cancelled"}},
        {u"TRUE", false, false, {u"Setup cancelled"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.abort_on_error) + (c.silent ? " silent" : " interactive"));
        CommandScript script;
        AddTree(script.fake.files);
        script.Set(u"ABORTONERROR", c.abort_on_error);
        script.Set(u"QUIB_IsCancelled", u"TRUE");
        script.Add(u"Find All Files", {u"C:\\D\\*.log", u"TRUE", u"FALSE", u"FOUND"});
        script.Set(u"NEXT", u"reached");
        script.Run(c.silent ? std::vector<Text>{u"/s"} : std::vector<Text>{});
        EXPECT_EQ(script.Messages(), c.messages);
        EXPECT_EQ(script.Exists(u"NEXT"), c.reaches_next);
        if (c.reaches_next) {
            EXPECT_EQ(script.Value(u"ABORTEDONERROR"), u"TRUE");
            EXPECT_EQ(script.Value(u"FOUND"), u"C:\\D\\s\\c.log");
        }
    }
}

// "*.*" removes every file and every subfolder, including the empty nested "deep\deeper", but
// keeps C:\D itself. A sibling tree is left alone.
TEST(FileCommands, DeleteFilesRecursiveEmptiesTheTreeAndKeepsItsFolder) {
    CommandScript script;
    AddTree(script.fake.files);
    script.fake.files.AddFolder(u"C:\\D\\s\\deep\\deeper");
    script.fake.files.AddFile(u"C:\\Other\\keep.txt", "k");
    script.Add(u"Delete Files Recursive", {u"C:\\\\D\\*.*"});
    script.Run();
    EXPECT_TRUE(script.fake.files.FolderExists(u"C:\\D"));
    EXPECT_TRUE(script.fake.files.FindEntries(u"C:\\D\\*.*").value().empty());
    EXPECT_TRUE(script.fake.files.FileExists(u"C:\\Other\\keep.txt"));
}

// Only ".txt" files go; c.log stays, and so does its folder. The empty folder is removed even
// though it held no matching file.
TEST(FileCommands, DeleteFilesRecursiveWithAPatternKeepsOtherFilesAndTheirFolders) {
    CommandScript script;
    AddTree(script.fake.files);
    script.fake.files.AddFolder(u"C:\\D\\empty");
    script.Add(u"Delete Files Recursive", {u"C:\\D\\*.txt"});
    script.Run();
    EXPECT_FALSE(script.fake.files.FileExists(u"C:\\D\\a.txt"));
    EXPECT_FALSE(script.fake.files.FileExists(u"C:\\D\\s\\b.txt"));
    EXPECT_TRUE(script.fake.files.FileExists(u"C:\\D\\s\\c.log"));
    EXPECT_FALSE(script.fake.files.FolderExists(u"C:\\D\\empty"));
}

}  // namespace
}  // namespace zev
