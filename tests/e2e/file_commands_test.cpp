// The file, text, INI and XML commands run for real: what a setup script writes, reads,
// edits, finds and deletes in the prefix, judged by the files on disk and by the values
// the script writes out.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/wine_harness.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

// NAME=value lines of a UTF-8 text file with a byte-order mark and CR LF line ends. A
// value holding "$NEWLINE$" was written as several lines: a line without "=" continues
// the value before it after a "\n".
std::map<std::string, std::string> ReadDump(const fs::path& path) {
    std::string text = ReadFileBytes(path);
    // EXPECT_EQ only records a failure, so a file without the mark is still parsed; the erase runs
    // only when the mark is present.
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::map<std::string, std::string> values;
    std::string last;
    size_t start = 0;
    // Only lines ended by CR LF are taken, and a trailing fragment without one is dropped; each
    // pass moves start past the two-byte terminator.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            // A line with "=" starts a new value named by the text before its first "=", so
            // "FOUND=a|b" gives name FOUND and value a|b; a continuation line that itself holds
            // "=" would start a new name instead.
            last = line.substr(0, equals);
            values[last] = line.substr(equals + 1);
        } else if (!last.empty()) {
            // Continuation lines seen before any named line are dropped; the others are joined
            // with "\n", so "REST=second" followed by "third" gives "second\nthird".
            values[last] += "\n" + line;
        }
    }
    return values;
}

const char kProductHeader[] =
    "@product-code {0D3B7C41-2A9E-4F58-B6C1-7E0A5D2F9B34}\n"
    "@revision-code {5E8A1F02-C74B-4D69-9A3E-1B6F0C8D2E57}\n"
    "@title \"File Commands Test\"\n";

TEST(FileCommands, ScriptWritesReadsEditsFindsAndDeletesFilesInThePrefix) {
    const fs::path folder = Wine().NewSetupFolder();
    const fs::path work = folder / "work";
    WriteFileBytes(work / "app.ini", "[Main]\r\nPath=C:\\Program Files\\App\r\n");
    WriteFileBytes(work / "items.xml",
              "<?xml version=\"1.0\"?>\r\n<root>\r\n  <item id=\"a\">1</item>\r\n  <item id=\"b\">2</item>\r\n"
              "  <group><entry>x</entry><entry>y</entry></group>\r\n</root>\r\n");
    WriteFileBytes(work / "config.xml", "<config><app name=\"old\"/></config>");
    WriteFileBytes(work / "tree" / "a.txt", "a");
    WriteFileBytes(work / "tree" / "sub" / "b.txt", "b");
    WriteFileBytes(work / "tree" / "sub" / "c.log", "c");
    // Nested files, nested folders and an empty folder, all of which the delete must remove while
    // doomed itself stays.
    WriteFileBytes(work / "doomed" / "one.txt", "1");
    WriteFileBytes(work / "doomed" / "inner" / "two.bin", "2");
    WriteFileBytes(work / "doomed" / "inner" / "deeper" / "three.txt", "3");
    fs::create_directories(work / "doomed" / "empty");
    // w is used both inside the script and to build the expected FOUND list, so both sides share
    // the same path text.
    const std::string w = Wine().WindowsPath(work);

    // The results are visible only through files, so every variable the commands set is written to
    // dump.txt as NAME=value at the end, and ReadDump turns those lines back into a map.
    const std::string script =
        std::string(kProductHeader) +
        "Set Variable \"WORK\" \"" + w + "\"\n"
        "Write to Text File \"$WORK$\\text.txt\" \"second\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\text.txt\" \"third\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\text.txt\" \"first\" \"TRUE\"\n"
        "Read from Text File \"$WORK$\\text.txt\" \"LINE1\" \"END1\"\n"
        "Read from Text File \"#READALL\\$WORK$\\text.txt\" \"REST\" \"END2\"\n"
        "Get INI File Settings \"INIPATH\" \"$WORK$\\app.ini\" \"Main\" \"Path\"\n"
        "Get XML File Settings \"ITEMS\" \"$WORK$\\items.xml\" \"root\\item\" \"\"\n"
        "Get XML File Settings \"IDS\" \"$WORK$\\items.xml\" \"root\\item\" \"id\"\n"
        "Evaluate XPath Query \"$WORK$\\items.xml\" \"//group + entry\" \"ENTRIES\" \"3\"\n"
        "Edit XML File \"$WORK$\\config.xml\" \"UTF-8\" \"0\" \"config\\app\" \"\" \"\"\"name,new\"\"\" \"0\" "
        "\"FALSE\" \"FALSE\" \"TRUE\"\n"
        "Edit XML File \"$WORK$\\created.xml\" \"UTF-8\" \"2\" \"settings\\option\" \"on\" \"\" \"0\" \"FALSE\" "
        "\"FALSE\" \"FALSE\"\n"
        "Find All Files \"$WORK$\\tree\\*.txt\" \"TRUE\" \"TRUE\" \"FOUND\"\n"
        "Delete Files Recursive \"$WORK$\\doomed\\*.*\"\n"
        "Get File Version \"C:\\windows\\system32\\kernel32.dll\" \"KERNELVERSION\"\n"
        "Check File Version \"NEWER\" \"C:\\windows\\system32\\kernel32.dll\" \"FALSE\" \"\" \"0.0.0.1\"\n"
        "Get File Version \"$WORK$\\app.ini\" \"NOVERSION\"\n"
        "Check Disk Space \"FREE\" \"C:\\\" \"TRUE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"LINE1=$LINE1$\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"END1=$END1$\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"REST=$REST$\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"END2=$END2$\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"INIPATH=$INIPATH$\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"ITEMS=$ITEMS$\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"IDS=$IDS$\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"ENTRIES=$ENTRIES$\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"FOUND=$FOUND$\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"KERNELVERSION=$KERNELVERSION$\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"NEWER=$NEWER$\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"NOVERSION=$NOVERSION$\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"FREE=$FREE$\" \"FALSE\"\n";
    ZevcBuildOptions options;
    // The ASSERT stops the test, since every later check reads files that only the run would
    // create.
    const ZevcBuildResult built = ZevcBuild(script, folder, options);
    ASSERT_TRUE(built.Succeeded()) << built.description;
    const WineRunResult run = Wine().Run(folder / "setup.exe", {"/s"});
    ASSERT_TRUE(run.Finished()) << run.description;
    EXPECT_EQ(run.exit_code, 0u);

    // TRUE put "first" above the two lines written earlier with FALSE; each line ends in CR LF and
    // the file has a single leading byte-order mark.
    EXPECT_EQ(ReadFileBytes(work / "text.txt"), "\xEF\xBB\xBF" "first\r\nsecond\r\nthird\r\n");
    EXPECT_EQ(ReadFileBytes(work / "config.xml"), "<config><app name=\"new\"/></config>");
    // The expected backup name has a space before the 0 and keeps the bytes from before the edit.
    EXPECT_EQ(ReadFileBytes(work / "config.xml.backup. 0"), "<config><app name=\"old\"/></config>");
    // Mode "2" created the missing file, with an encoding declaration, indentation and CR LF line
    // ends.
    EXPECT_EQ(ReadFileBytes(work / "created.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<settings>\r\n  <option>on</option>\r\n</settings>\r\n");
    // The folder was emptied, subfolders included, but doomed itself was kept.
    EXPECT_TRUE(fs::is_directory(work / "doomed"));
    EXPECT_TRUE(fs::is_empty(work / "doomed"));
    EXPECT_TRUE(fs::exists(work / "tree" / "sub" / "c.log"));

    const std::map<std::string, std::string> values = ReadDump(work / "dump.txt");
    EXPECT_EQ(values.at("LINE1"), "first");
    // END1 is FALSE after the first line; the #READALL read then continues after that line, taking
    // the remaining two lines and setting END2 to TRUE.
    EXPECT_EQ(values.at("END1"), "FALSE");
    EXPECT_EQ(values.at("REST"), "second\nthird");
    EXPECT_EQ(values.at("END2"), "TRUE");
    EXPECT_EQ(values.at("INIPATH"), "C:\\Program Files\\App");
    // Both lists come back last element first: item texts 2 then 1, and id attributes b then a.
    EXPECT_EQ(values.at("ITEMS"), "2\n1");
    EXPECT_EQ(values.at("IDS"), "b\na");
    EXPECT_EQ(values.at("ENTRIES"), "x\ny");
    // Matches are joined by "|"; the sub folder itself is listed between b.txt and a.txt, and
    // c.log is absent.
    EXPECT_EQ(values.at("FOUND"), w + "\\tree\\sub\\b.txt|" + w + "\\tree\\sub|" + w + "\\tree\\a.txt");
    EXPECT_NE(values.at("KERNELVERSION"), "0.0.0.0");
    EXPECT_EQ(values.at("KERNELVERSION").find_first_not_of("0123456789."), std::string::npos)
        << values.at("KERNELVERSION");
    EXPECT_EQ(values.at("NEWER"), "TRUE");
    EXPECT_EQ(values.at("NOVERSION"), "0.0.0.0");
    // Free space must be a non-empty run of decimal digits other than 0.
    EXPECT_FALSE(values.at("FREE").empty());
    EXPECT_EQ(values.at("FREE").find_first_not_of("0123456789"), std::string::npos) << values.at("FREE");
    EXPECT_NE(values.at("FREE"), "0");
}

// Documents in windows-1252 and Shift_JIS (code page 932) go through the system's own
// conversions: read as their declarations say, edited without a byte of UTF-8 in them,
// characters their encoding lacks written as character references.
TEST(FileCommands, XmlFilesKeepTheirEncodingUnderWine) {
    const fs::path folder = Wine().NewSetupFolder();
    const fs::path work = folder / "work";
    // The two non-ASCII bytes are windows-1252 characters, expected back below as UTF-8.
    WriteFileBytes(work / "latin.xml",
                   "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<root>\r\n  <item>caf\xE9 \x80</item>\r\n</root>\r\n");
    WriteFileBytes(work / "japan.xml", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r><name>\x93\xFA\x96\x7B</name></r>");
    const std::string w = Wine().WindowsPath(work);
    // In mode 0, item text in latin.xml is replaced, the missing price in japan.xml is added after
    // name, and new.xml is created with a windows-1252 declaration; each text mixes characters the
    // target encoding has with ones it lacks.
    const std::string script =
        std::string(kProductHeader) +
        "Set Variable \"WORK\" \"" + w + "\"\n"
        "Get XML File Settings \"LATIN\" \"$WORK$\\latin.xml\" \"root\\item\" \"\"\n"
        "Get XML File Settings \"JAPAN\" \"$WORK$\\japan.xml\" \"r\\name\" \"\"\n"
        "Edit XML File \"$WORK$\\latin.xml\" \"UTF-8\" \"0\" \"root\\item\" \"na\u00EFve \u65E5\" \"\" \"0\" \"FALSE\" "
        "\"FALSE\" \"FALSE\"\n"
        "Edit XML File \"$WORK$\\japan.xml\" \"UTF-8\" \"0\" \"r\\price\" \"\u20AC5 \u5186\" \"\" \"0\" \"FALSE\" "
        "\"FALSE\" \"FALSE\"\n"
        "Edit XML File \"$WORK$\\new.xml\" \"windows-1252\" \"0\" \"r\" \"\u00E9\u2014\u0416\" \"\" \"0\" \"FALSE\" "
        "\"FALSE\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"LATIN=$LATIN$\" \"FALSE\"\n"
        "Write to Text File \"$WORK$\\dump.txt\" \"JAPAN=$JAPAN$\" \"FALSE\"\n";
    const ZevcBuildResult built = ZevcBuild(script, folder, ZevcBuildOptions());
    ASSERT_TRUE(built.Succeeded()) << built.description;
    const WineRunResult run = Wine().Run(folder / "setup.exe", {"/s"});
    ASSERT_TRUE(run.Finished()) << run.description;
    EXPECT_EQ(run.exit_code, 0u);

    const std::map<std::string, std::string> values = ReadDump(work / "dump.txt");
    // Bytes E9 and 80 come back as UTF-8 sequences of two and three bytes.
    EXPECT_EQ(values.at("LATIN"), "caf\xC3\xA9 \xE2\x82\xAC");
    // The four Shift_JIS bytes come back as two three-byte UTF-8 characters.
    EXPECT_EQ(values.at("JAPAN"), "\xE6\x97\xA5\xE6\x9C\xAC");
    // The rewrite puts the declaration and root on one line, keeps only LF inside and drops the
    // final line end; U+00EF becomes the byte EF, while U+65E5 becomes &#26085;, 0x65E5 in
    // decimal.
    EXPECT_EQ(ReadFileBytes(work / "latin.xml"),
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?><root>\n  <item>na\xEFve &#26085;</item>\n</root>");
    // The original name bytes are kept and price follows name; U+20AC becomes &#8364;, while the
    // other character is written as the two bytes 89 7E.
    EXPECT_EQ(ReadFileBytes(work / "japan.xml"),
              "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r><name>\x93\xFA\x96\x7B</name>"
              "<price>&#8364;5 \x89\x7E</price></r>");
    // U+00E9 and U+2014 become the single bytes E9 and 97, and U+0416 becomes &#1046;.
    EXPECT_EQ(ReadFileBytes(work / "new.xml"), "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\xE9\x97&#1046;</r>");
}

}  // namespace
}  // namespace zev::e2e
