#include "tools/zevc/zevc_cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "media/archive_library.h"
#include "script/statement_table.h"
#include "tests/unit/zevc_test_files.h"
#include "tools/zevc/command_warnings.h"

namespace zev::zevc {
namespace {

namespace fs = std::filesystem;

const std::string kSource =
    "@product-code {4B1D5E38-0C2A-4E8B-9F1D-2A7C3E5B6D10}\n"
    "@revision-code {9C0E8A61-57B2-4D3F-8E1A-6F2B4C7D9E03}\n"
    "@title \"Hello\"\n"
    "Set Variable \"A\" \"1\"\n"
    "[disabled] Display Dialog \"welcome\"\n"
    "Terminate Install\n";

// Reads in binary mode so CR LF line ends and appended bytes compare byte for byte. A file that
// cannot be opened yields an empty string.
std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Creates missing parent folders first, so tests can write nested paths such as copy/again.zev or
// tools/zevstub.exe without any setup.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Copies the UTF-8 code units of the path into a plain std::string. The result is used both as a
// command argument and inside expected messages, so the two always match.
std::string PathText(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Captures one run: the value RunZevc returned and everything it wrote to its output and error
// streams.
struct Outcome {
    int exit_code;
    std::string out;
    std::string err;
};

class ZevcCli : public ::testing::Test {
protected:
    // Passes string streams instead of the process streams. The default program path is not inside
    // the scratch folder; BuildFindsStubAndLibraryBesideTheWin32Build passes a path inside it to
    // test lookups made next to the program.
    Outcome Zevc(std::vector<std::string> arguments, const fs::path& program = "/nowhere/native/bin/zevc") {
        std::ostringstream out;
        std::ostringstream err;
        const int code = RunZevc(arguments, program, out, err);
        return {code, out.str(), err.str()};
    }
    // Path text for a name inside the scratch folder, e.g. P("out/setup.res").
    std::string P(const std::string& name) const { return PathText(folder_ / name); }

    // Each test gets a fresh fixture and so its own scratch folder named "cli".
    test::ScratchFolder folder_{"cli"};
};

TEST_F(ZevcCli, CompileThenDecompileGivesTheSameScriptBack) {
    Write(folder_ / "setup.zev", kSource);
    Outcome compiled = Zevc({"compile", P("setup.zev"), "-o", P("setup.txt")});
    ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
    EXPECT_EQ(compiled.err, "");
    const std::string script = Read(folder_ / "setup.txt");

    StatementTable table;
    table.LoadFromBytes(script);
    EXPECT_EQ(table.Position(1).file, FromUtf8(P("setup.zev")));
    EXPECT_EQ(table.Position(1).line, 4);

    Outcome decompiled = Zevc({"decompile", P("setup.txt")});
    ASSERT_EQ(decompiled.exit_code, 0) << decompiled.err;
    EXPECT_EQ(decompiled.err, "");  // no note: zevc wrote this script
    Write(folder_ / "copy" / "again.zev", decompiled.out);
    ASSERT_EQ(Zevc({"compile", P("copy/again.zev"), "-o", P("again.txt")}).exit_code, 0);
    EXPECT_EQ(Read(folder_ / "again.txt"), script);

    ASSERT_EQ(Zevc({"decompile", P("setup.txt"), "-o", P("written.zev")}).exit_code, 0);
    EXPECT_EQ(Read(folder_ / "written.zev"), decompiled.out);
}

TEST_F(ZevcCli, DecompilesTheScriptAppendedToASetup) {
    Write(folder_ / "setup.zev", kSource);
    ASSERT_EQ(Zevc({"compile", P("setup.zev"), "-o", P("setup.txt")}).exit_code, 0);
    std::string image = test::MakePeImage({{0x400, 0x100}});
    image.resize(0x500, '\x90');
    Write(folder_ / "setup.exe", image + Read(folder_ / "setup.txt"));
    Write(folder_ / "bare.exe", image);

    Outcome from_exe = Zevc({"decompile", P("setup.exe")});
    Outcome from_script = Zevc({"decompile", P("setup.txt")});
    EXPECT_EQ(from_exe.exit_code, 0) << from_exe.err;
    EXPECT_EQ(from_exe.out, from_script.out);
    EXPECT_EQ(from_exe.err, "");

    Outcome bare = Zevc({"decompile", P("bare.exe")});
    EXPECT_EQ(bare.exit_code, 1);
    EXPECT_EQ(bare.err, "zevc: " + P("bare.exe") + " has no script appended\n");
    // Keeping only the first 0x300 of the 0x500 image bytes is reported as a truncated executable,
    // not as a missing script.
    Write(folder_ / "cut.exe", image.substr(0, 0x300));
    Outcome cut = Zevc({"decompile", P("cut.exe")});
    EXPECT_EQ(cut.exit_code, 1);
    EXPECT_EQ(cut.err, "zevc: " + P("cut.exe") + " is a truncated Windows executable\n");
}

TEST_F(ZevcCli, DecompileReportsBrokenAndForeignScripts) {
    Write(folder_ / "short.txt", "End\r\n$\r\n");
    Outcome broken = Zevc({"decompile", P("short.txt")});
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_EQ(broken.err, "zevc: " + P("short.txt") +
                              ": script ends after line 2 inside section 2; each of the 13 sections must end with a "
                              "line \"$\"\n");

    // Written with LF line ends and a byte-order mark: readable, but not zevc's bytes.
    std::string foreign = "\xEF\xBB\xBF";
    for (int i = 0; i < 13; ++i) foreign += (i == 4 ? "{4B1D5E38-0C2A-4E8B-9F1D-2A7C3E5B6D10}\nT\n" : "") +
                                           std::string(i == 7 || i == 11 || i == 12 ? "0\n" : "") + "$\n";
    Write(folder_ / "foreign.txt", foreign);
    Outcome note = Zevc({"decompile", P("foreign.txt")});
    EXPECT_EQ(note.exit_code, 0);
    EXPECT_EQ(note.err, "zevc: note: " + P("foreign.txt") +
                            " was not written by zevc as it stands; compiling this source does not give it back byte "
                            "for byte\n");
    // The product code read from section index 4 comes back as the @product-code directive.
    EXPECT_NE(note.out.find("@product-code {4B1D5E38-0C2A-4E8B-9F1D-2A7C3E5B6D10}\n"), std::string::npos);
}

TEST_F(ZevcCli, CompileErrorShowsPlaceLineAndCaret) {
    Write(folder_ / "bad.zev", kSource + "If \"A\" \"0\" oops\n");
    Outcome run = Zevc({"compile", P("bad.zev"), "-o", P("bad.txt")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, P("bad.zev") +
                           ":7:12: expected a parameter in double quotes\n"
                           "If \"A\" \"0\" oops\n"
                           "           ^\n");
    // A compile error leaves no output script behind.
    EXPECT_FALSE(fs::exists(folder_ / "bad.txt"));
}

TEST_F(ZevcCli, CheckRefusesAStrayByteOrderMarkWithItsPlace) {
    // An editor that joined two files left the second one's byte-order mark inside a
    // line: invisible, yet it would make "Set Variable" an unknown command.
    Write(folder_ / "joined.zev", "\xEF\xBB\xBF" + kSource + "  \xEF\xBB\xBFSet Variable \"A\" \"1\"\n");
    // check and compile must give the same message for the same source.
    for (const char* command : {"check", "compile"}) {
        SCOPED_TRACE(command);
        Outcome run = Zevc({command, P("joined.zev"), "-o", P("joined.txt")});
        // check takes no -o, so for check the run is repeated without it and only that outcome is
        // tested.
        if (std::string(command) == "check") run = Zevc({command, P("joined.zev")});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, P("joined.zev") +
                               ":7:3: a byte-order mark (U+FEFF) is allowed only at the start of a source file; write "
                               "<U+FEFF> in a value\n"
                               "  \xEF\xBB\xBFSet Variable \"A\" \"1\"\n"
                               "  ^\n");
    }
    EXPECT_FALSE(fs::exists(folder_ / "joined.txt"));
}

// Each refused command line exits with 1. Only the start of stderr is compared, so any text
// printed after the message is not checked.
TEST_F(ZevcCli, UsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const Case cases[] = {
        {{"frobnicate"}, "zevc: unknown command \"frobnicate\"\n"},
        {{"compile", "a.zev"}, "zevc: compile needs one SOURCE and -o SCRIPT\n"},
        {{"compile", "a.zev", "b.zev", "-o", "x"}, "zevc: compile needs one SOURCE and -o SCRIPT\n"},
        {{"compile", "a.zev", "-o"}, "zevc: -o needs a value\n"},
        {{"compile", "a.zev", "-o", "x", "-o", "y"}, "zevc: -o is given twice\n"},
        {{"compile", "a.zev", "--fast"}, "zevc: unknown option --fast\n"},
        {{"decompile"}, "zevc: decompile needs one SCRIPT\n"},
        {{"build", "a.zev"}, "zevc: build needs one SOURCE and -o FOLDER\n"},
        {{"compile", "/nonexistent/a.zev", "-o", "x"}, "zevc: cannot open /nonexistent/a.zev\n"},
    };
    for (const Case& c : cases) {
        Outcome run = Zevc(c.arguments);
        EXPECT_EQ(run.exit_code, 1) << c.error;
        EXPECT_EQ(run.err.substr(0, c.error.size()), c.error);
    }
    // No arguments is an error that prints usage to stderr, while --help prints the same usage to
    // stdout and exits with 0. rfind(..., 0) == 0 tests that the stream starts with that line.
    Outcome none = Zevc({});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.err.rfind("usage: zevc compile SOURCE -o SCRIPT\n", 0), 0u);
    Outcome help = Zevc({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("usage: zevc compile SOURCE -o SCRIPT\n", 0), 0u);
}

// A build with two support files: one kept under its file name and one stored under the given
// archive name. The stub file has 0x600 image bytes followed by leftover text.
TEST_F(ZevcCli, BuildWritesStubWithScriptArchiveAndLibrary) {
    Write(folder_ / "product" / "setup.zev",
          kSource + "@support \"dialogs/welcome.dfm\"\n@support \"art/logo.png\" \"quorvane.png\"\n");
    Write(folder_ / "product" / "dialogs" / "welcome.dfm", "object Welcome: TForm\nend\n");
    Write(folder_ / "product" / "art" / "logo.png", std::string("\x89PNG\r\n\x1A\n", 8));
    std::string stub = test::MakePeImage({{0x400, 0x200}});
    stub.resize(0x600, '\xCC');
    Write(folder_ / "tools" / "zevstub.exe", stub + "left over from an earlier build");
    Write(folder_ / "tools" / "zev.lib", "archive library");

    Outcome run = Zevc({"build", P("product/setup.zev"), "-o", P("out"), "--stub", P("tools/zevstub.exe"),
                    "--archive-library", P("tools/zev.lib")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(Zevc({"compile", P("product/setup.zev"), "-o", P("setup.txt")}).exit_code, 0);
    // The leftover text past the 0x600 image bytes is dropped, and the output executable is the
    // image followed by the same script that compile writes.
    EXPECT_EQ(Read(folder_ / "out" / "setup.exe"), stub + Read(folder_ / "setup.txt"));
    EXPECT_EQ(Read(folder_ / "out" / "zev.lib"), "archive library");

    // The archive holds the support files under their archive names.
    const std::u16string archive = FromUtf8(P("out/setup.res"));
    const ZevArchiveEntry* entries = nullptr;
    uint32_t count = 0;
    // The listing returns its entries and their count through the out pointers. Failure gives a
    // null listing, and its message comes from GetLastArchiveError.
    ZevArchiveListing listing =
        OpenListArchive(archive.c_str(), 0, nullptr, nullptr, nullptr, nullptr, u"", &entries, &count);
    ASSERT_NE(listing, nullptr) << GetLastArchiveError();
    std::vector<Text> names;
    // Folder entries are skipped. Names are copied into Text before CloseListArchive and are
    // sorted so the check does not depend on entry order.
    for (uint32_t i = 0; i < count; ++i)
        if (!(entries[i].flags & ZEV_ARCHIVE_ENTRY_FOLDER)) names.emplace_back(entries[i].name);
    CloseListArchive(listing);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<Text>{u"quorvane.png", u"welcome.dfm"}));
}

// check reports every problem with its line, then a summary line quoting the engine's refusal and
// its exit code, and exits with 1. A clean source exits with 0 and prints nothing.
TEST_F(ZevcCli, CheckListsEveryProblemWithItsLine) {
    const std::string unbalanced = kSource +
                                   "While \"A\" \"0\" \"1\" \"FALSE\"\n"  // line 7: never closed
                                   "End\n"                                  // line 8: closes nothing
                                   "GoTo Label \"nowhere\"\n";            // line 9
    Write(folder_ / "bad.zev", unbalanced);
    Outcome run = Zevc({"check", P("bad.zev")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(P("bad.zev") + ":8: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(P("bad.zev") + ":9: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("zevc: the engine would refuse this script (exit code 314): "), std::string::npos);

    Write(folder_ / "good.zev", kSource);
    Outcome good = Zevc({"check", P("good.zev")});
    EXPECT_EQ(good.exit_code, 0) << good.err;
    EXPECT_EQ(good.err, "");
}

TEST_F(ZevcCli, CheckWarnsAboutUnknownCommandsAndIgnoredParameters) {
    const std::string source = kSource +
                               "Set Varible \"B\" \"2\"\n"                          // line 7
                               "Get Environment \"PATH\" \"P\" \"extra\"\n"         // line 8
                               "  Hide Dialog \"a\" \"b\"\n"                        // line 9
                               "Frobnicate\n"                                       // line 10
                               "terminate install\n"                                // line 11
                               "Call DLL Function \"a\" \"lib.dll\"\n"              // line 12
                               "Call DLL Function \"a\" \"lib.dll\" \"x\"\n"        // line 13
                               "[disabled] Frobnicate \"a\"\n"                      // commented out
                               "[flag \"C\"] Set Varible \"a\"\n"                   // commented out
                               "Code Folding Region \"x\" \"y\" \"z\"\n"            // editor-only
                               "Comment \"any\" \"number\"\n"
                               "Install Files \"a\" \"b\" \"$TARGETDIR$\"\n"        // handler still to come
                               "@plugin \"call dll function\"\n";
    Write(folder_ / "warn.zev", source);
    const std::string file = P("warn.zev");
    const std::string expected =
        file + ":7:1: warning: unknown command \"Set Varible\"; did you mean \"Set Variable\"?\n"
               "Set Varible \"B\" \"2\"\n"
               "^\n" +
        file + ":8:28: warning: \"Get Environment\" reads only 2 parameters; parameter 3 is ignored\n"
               "Get Environment \"PATH\" \"P\" \"extra\"\n"
               "                           ^\n" +
        file + ":9:15: warning: \"Hide Dialog\" reads no parameters; parameters 1 to 2 are ignored\n"
               "  Hide Dialog \"a\" \"b\"\n"
               "              ^\n" +
        file + ":10:1: warning: unknown command \"Frobnicate\"; the engine ignores it\n"
               "Frobnicate\n"
               "^\n" +
        file + ":11:1: warning: unknown command \"terminate install\"; did you mean \"Terminate Install\"?\n"
               "terminate install\n"
               "^\n" +
        file + ":13:33: warning: \"Call DLL Function\" reads only 2 parameters; parameter 3 is ignored\n"
               "Call DLL Function \"a\" \"lib.dll\" \"x\"\n"
               "                                ^\n";
    Outcome check = Zevc({"check", file});
    EXPECT_EQ(check.exit_code, 0);  // warnings alone do not fail the check
    EXPECT_EQ(check.err, expected);

    // The build prints the same warnings and still writes the setup.
    Write(folder_ / "stub.exe", test::MakePeImage({{0, 0}}));
    Write(folder_ / "zev.lib", "x");
    Outcome build = Zevc({"build", file, "-o", P("out"), "--stub", P("stub.exe"), "--archive-library",
                          P("zev.lib")});
    EXPECT_EQ(build.exit_code, 0);
    EXPECT_EQ(build.err, expected);
    EXPECT_TRUE(fs::exists(folder_ / "out" / "setup.exe"));
}

TEST_F(ZevcCli, WarningsComeBeforeTheChecksProblems) {
    Write(folder_ / "both.zev", kSource + "Repeat \"x\"\n");  // line 7: never closed, no parameters read
    const std::string file = P("both.zev");
    Outcome run = Zevc({"check", file});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, file + ":7:8: warning: \"Repeat\" reads no parameters; parameter 1 is ignored\n"
                              "Repeat \"x\"\n"
                              "       ^\n" +
                           file + ":7: \"Repeat\" is not closed by \"Until\"\n"
                                  "zevc: the engine would refuse this script (exit code 314): 1 problem\n");
}

// A suggestion is given for one missing letter, two swapped letters or a difference in letter case
// only. "Foo" differs from "End" in all 3 of its letters, so a distance equal to the unknown
// name's length gives no suggestion.
TEST(ZevcWarnings, ClosestNameIsAMisspellingOrAWrongCase) {
    const std::vector<TextView> known = {u"Set Variable", u"Get Environment", u"End", u"Else", u"Read Registry"};
    struct Case {
        const char16_t* unknown;
        const char16_t* suggestion;
    };
    const Case cases[] = {
        {u"Set Varible", u"Set Variable"},      // a letter left out
        {u"Set Vairable", u"Set Variable"},     // two letters swapped
        {u"SET VARIABLE", u"Set Variable"},     // letter case only
        {u"Get Enviroment", u"Get Environment"},
        {u"Ned", u"End"},
        {u"Elsee", u"Else"},
        {u"Read Regsitry Key", u""},            // too far from every name
        {u"Frobnicate", u""},
        {u"Foo", u""},                          // as far from "End" as it is long
    };
    for (const Case& c : cases) EXPECT_EQ(ClosestName(c.unknown, known), c.suggestion) << ToUtf8(c.unknown);
}

TEST_F(ZevcCli, BuildRefusesAScriptTheEngineWouldRefuse) {
    // A bare Repeat is never closed. The build stops at check time and creates no output folder at
    // all.
    Write(folder_ / "bad.zev", kSource + "Repeat\n");  // never closed
    Write(folder_ / "stub.exe", test::MakePeImage({{0, 0}}));
    Write(folder_ / "zev.lib", "x");
    Outcome run = Zevc({"build", P("bad.zev"), "-o", P("out"), "--stub", P("stub.exe"), "--archive-library",
                        P("zev.lib")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.starts_with(P("bad.zev") + ":7: ")) << run.err;
    EXPECT_FALSE(fs::exists(folder_ / "out"));
}

// With no @support lines the archive is still written. Its expected content is a fixed 12-byte
// header followed by 20 zero bytes, 32 bytes in all.
TEST_F(ZevcCli, BuildWithoutSupportFilesWritesAnEmptyArchive) {
    Write(folder_ / "setup.zev", kSource);
    Write(folder_ / "stub.exe", test::MakePeImage({{0, 0}}));
    Write(folder_ / "zev.lib", "x");
    Outcome run = Zevc({"build", P("setup.zev"), "-o", P("out"), "--stub", P("stub.exe"), "--archive-library",
                    P("zev.lib")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Read(folder_ / "out" / "setup.res"),
              std::string("7z\xBC\xAF\x27\x1C\x00\x04\x8D\x9B\xD5\x0F", 12) + std::string(20, '\0'));
}

// The program path build/native/bin/zevc makes zevc look in build/win32/bin for the stub and the
// library. Both variables are unset first so that values left in the environment cannot change
// what is found.
TEST_F(ZevcCli, BuildFindsStubAndLibraryBesideTheWin32Build) {
    Write(folder_ / "setup.zev", kSource);
    Write(folder_ / "build" / "win32" / "bin" / "zevstub.exe", test::MakePeImage({{0, 0}}));
    Write(folder_ / "build" / "win32" / "bin" / "zev.lib", "x");
    unsetenv("ZEV_STUB");
    unsetenv("ZEV_ARCHIVE_LIBRARY");
    Outcome run = Zevc({"build", P("setup.zev"), "-o", P("out")}, folder_ / "build" / "native" / "bin" / "zevc");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(fs::exists(folder_ / "out" / "setup.exe"));

    // ZEV_STUB names a missing file while a real stub sits beside the win32 build. The build
    // fails, so the variable is used in place of the stub found beside the build.
    setenv("ZEV_STUB", P("missing.exe").c_str(), 1);
    run = Zevc({"build", P("setup.zev"), "-o", P("out2")}, folder_ / "build" / "native" / "bin" / "zevc");
    // Unset again right after the run so later tests do not inherit it.
    unsetenv("ZEV_STUB");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "zevc: cannot open the engine stub " + P("missing.exe") + "\n");
    EXPECT_FALSE(fs::exists(folder_ / "out2"));
}

// Every case must fail with exit code 1 before anything is created under out. Support-file errors
// point at column 10, where the first quoted value of @support starts.
TEST_F(ZevcCli, BuildRefusesBadInputsBeforeWritingAnything) {
    Write(folder_ / "stub.exe", test::MakePeImage({{0, 0}}));
    Write(folder_ / "text.exe", "not an executable");
    Write(folder_ / "zev.lib", "x");
    Write(folder_ / "a.txt", "a");
    struct Case {
        std::string extra_source;
        std::string stub;
        std::string library;
        std::string error;
    };
    const std::string src = P("setup.zev");
    const Case cases[] = {
        {"@support \"missing.dfm\"", "stub.exe", "zev.lib",
         src + ":7:10: cannot find the support file " + P("missing.dfm") + "\n@support \"missing.dfm\"\n         ^\n"},
        {"@support \"a.txt\" \"../a.txt\"", "stub.exe", "zev.lib",
         src + ":7:10: the archive name \"../a.txt\" must be a relative path inside the archive\n"
               "@support \"a.txt\" \"../a.txt\"\n         ^\n"},
        {"@support \"a.txt\"\n@support \"a.txt\" \"A.TXT\"", "stub.exe", "zev.lib",
         src + ":8:10: the archive already holds a file named \"A.TXT\"\n@support \"a.txt\" \"A.TXT\"\n         ^\n"},
        {"", "text.exe", "zev.lib", "zevc: the engine stub " + P("text.exe") + " is not a Windows executable\n"},
        {"", "stub.exe", "nolib", "zevc: cannot find the archive library " + P("nolib") + "\n"},
    };
    for (const Case& c : cases) {
        Write(folder_ / "setup.zev", kSource + c.extra_source + "\n");
        Outcome run = Zevc({"build", src, "-o", P("out"), "--stub", P(c.stub), "--archive-library", P(c.library)});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, c.error);
        EXPECT_FALSE(fs::exists(folder_ / "out"));
    }
}

}  // namespace
}  // namespace zev::zevc
