// The example products compiled by zevc and run on the fake platform. examples/hello
// installs its files with a note, and removes those files only where it finds that note.
// examples/tidewater installs through the native engine the files of the components
// chosen, with its shortcut, registry values, file type, PATH entry and INI file, and its
// removal takes every one of them away again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "engine_fixture.h"
#include "tools/zevc/zevc_cli.h"

namespace zev {
namespace {

// The install folder the hello example picks when no TARGETDIR is given. It sits under the
// ProgramFiles value the fixture adds to the fake environment, so the two must change together.
constexpr char16_t kProductFolder[] = u"C:\\Program Files\\Hello World";

// Reads the example script as raw bytes from the source tree. A missing file gives an empty string
// rather than an error, which is why each fixture checks for an empty source before compiling.
std::string ExampleSource(const char* example = "hello") {
    std::ifstream file(std::filesystem::path(ZEV_SOURCE_DIR) / "examples" / example / "setup.zev", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class HelloWorld : public ::testing::Test {
protected:
    // The compiled script is appended to the stub image as setup.exe, and payload.7z beside it
    // holds the three files the product installs. One EngineRun serves every Run call, so the
    // files and variables left by one run are what the next run sees.
    HelloWorld() {
        const std::string source = ExampleSource();
        EXPECT_FALSE(source.empty());
        run.fake.files.AddFile(u"C:\\Setup\\setup.exe",
                               testing::MakeStubImage() + zevc::CompileToBytes(source, "setup.zev"));
        run.fake.archives.AddArchive(u"C:\\Setup\\payload.7z",
                                     {{u"docs\\license.txt", "license"}, {u"hello.cmd", "@echo hello"},
                                      {u"readme.txt", "read me"}});
        run.fake.system.environment.emplace_back(u"ProgramFiles", u"C:\\Program Files");
        run.fake.files.AddFolder(u"C:\\Program Files");
    }
    // Each call replaces the whole command line. The variable store is not reset here, unlike in
    // the other fixture's Run.
    int Run(TextView arguments) {
        run.SetArguments(arguments);
        return run.Run();
    }
    // The files below a folder, as the fake keeps them: in lower case.
    std::vector<Text> FilesUnder(TextView folder) { return run.fake.files.FilesUnder(folder); }

    testing::EngineRun run;
};

TEST_F(HelloWorld, InstallsThenRemovesItsOwnFilesAndNothingElse) {
    ASSERT_EQ(Run(u"/s"), 0);
    const Text folder = kProductFolder;
    EXPECT_EQ(run.fake.files.ReadWholeFile(folder + u"\\readme.txt"), "read me");
    EXPECT_EQ(run.fake.files.ReadWholeFile(folder + u"\\docs\\license.txt"), "license");
    // The .installed note is the marker that a later removal looks for before it deletes anything.
    EXPECT_TRUE(run.fake.files.FileExists(folder + u"\\Hello World.installed"));
    // Installing again over the earlier installation is fine.
    ASSERT_EQ(Run(u"/s"), 0);

    // What the user put there later stays.
    run.fake.files.AddFile(folder + u"\\my notes.txt", "mine");
    run.fake.files.AddFile(folder + u"\\docs\\mine.txt", "mine too");
    // Removal takes away only the payload files and the note. The user's two files keep the folder
    // and its docs subfolder alive; FilesUnder reports full lower-case paths.
    ASSERT_EQ(Run(u"/s MODE=REMOVE"), 0);
    EXPECT_EQ(FilesUnder(folder), (std::vector<Text>{u"c:\\program files\\hello world\\docs\\mine.txt",
                                                     u"c:\\program files\\hello world\\my notes.txt"}));
}

TEST_F(HelloWorld, RemovalLeavesAFolderWithoutItsNoteAlone) {
    // An unrelated folder, holding files of the product's names among others.
    const std::vector<std::pair<Text, std::string>> unrelated = {
        {u"C:\\Data\\readme.txt", "theirs"}, {u"C:\\Data\\sub\\hello.cmd", "theirs"}, {u"C:\\Data\\work.doc", "w"}};
    for (const auto& [path, bytes] : unrelated) run.fake.files.AddFile(path, bytes);
    // C:\Data holds no note, so removal ends with exit code 4 and leaves every file as it was,
    // even those sharing the payload's names.
    EXPECT_EQ(Run(u"/s MODE=REMOVE TARGETDIR=C:\\Data"), 4);
    for (const auto& [path, bytes] : unrelated) EXPECT_EQ(run.fake.files.ReadWholeFile(path), bytes) << ToUtf8(path);
    // The subfolder that holds a payload-named file survives as well.
    EXPECT_TRUE(run.fake.files.FolderExists(u"C:\\Data\\sub"));
}

TEST_F(HelloWorld, InstallRefusesAFolderThatHoldsSomethingElse) {
    run.fake.files.AddFile(u"C:\\Data\\work.doc", "w");
    // A target folder that already holds an unrelated file ends the install with code 5, and
    // nothing is added to it.
    EXPECT_EQ(Run(u"/s TARGETDIR=C:\\Data"), 5);
    EXPECT_EQ(FilesUnder(u"C:\\Data"), std::vector<Text>{u"c:\\data\\work.doc"});
    // An empty folder is taken.
    run.fake.files.AddFolder(u"C:\\Empty");
    // An existing but empty folder is accepted as a target.
    EXPECT_EQ(Run(u"/s TARGETDIR=C:\\Empty"), 0);
    EXPECT_TRUE(run.fake.files.FileExists(u"C:\\Empty\\hello.cmd"));
}


constexpr char16_t kTidewater[] = u"C:\\Program Files\\Tidewater Notes";
constexpr char16_t kTidewaterKey[] = u"SOFTWARE\\Quorvane Samples\\Tidewater Notes";
// The machine environment key. The install appends the product folder to its PATH value, and
// removal must restore the value that was seeded in the constructor.
constexpr char16_t kEnvironmentKey[] = u"System\\CurrentControlSet\\Control\\Session Manager\\Environment";

class TidewaterNotes : public ::testing::Test {
protected:
    // Unlike hello, the media lie loose beside setup.exe rather than in an archive. The registry
    // is seeded with a per-user Environment key and a machine PATH, so the PATH edits start from a
    // known value.
    TidewaterNotes() {
        const std::string source = ExampleSource("tidewater");
        EXPECT_FALSE(source.empty());
        auto& fake = run.fake;
        fake.files.AddFile(u"C:\\Setup\\setup.exe", testing::MakeStubImage() + zevc::CompileToBytes(source, "setup.zev"));
        for (const auto& [path, bytes] : kMedia) fake.files.AddFile(Text(u"C:\\Setup\\") + path, bytes);
        fake.files.AddFile(u"C:\\Setup\\{C493DE15-EFA7-4CBD-B794-1E7C9F2BCCFD}", "");
        fake.system.environment.emplace_back(u"ProgramFiles", u"C:\\Program Files");
        fake.system.environment.emplace_back(u"ProgramData", u"C:\\ProgramData");
        for (const char16_t* folder : {u"C:\\Program Files", u"C:\\ProgramData", u"C:\\Windows"})
            fake.files.AddFolder(folder);
        fake.machine.special_folders[2] = u"C:\\Users\\Me\\Start Menu\\Programs";
        // The test below expects the shortcut under the path set for slot 23, not slot 2.
        fake.machine.special_folders[23] = u"C:\\ProgramData\\Start Menu\\Programs";
        fake.registry.CreateKey(RegistryView::Bits64, RegistryRoot::CurrentUser, u"Environment").OrThrow();
        fake.registry
            .WriteValue(RegistryView::Bits64, RegistryRoot::LocalMachine, kEnvironmentKey, u"PATH",
                        RegistryValue::ExpandString(u"%SystemRoot%\\system32"))
            .OrThrow();
    }
    int Run(TextView arguments) {
        // Each run starts as a new process with an empty variable store. Without this reset,
        // variables set by the install would still be present during the removal run.
        run.NewProcess();
        run.SetArguments(arguments);
        return run.Run();
    }
    bool Installed(TextView folder, TextView relative) {
        return run.fake.files.FileExists(Text(folder) + u"\\" + Text(relative));
    }
    // A failed read becomes nullopt, so a removed value and a missing key look the same to the
    // assertions.
    std::optional<Text> Value(RegistryView view, RegistryRoot root, TextView key, TextView name) {
        Result<RegistryValue> value = run.fake.registry.ReadValue(view, root, key, name);
        if (!value) return std::nullopt;
        return value->AsText();
    }

    // Paths relative to C:\Setup with their contents. Only the content of tidewater.exe is
    // compared byte for byte; the other files are checked for existence.
    static constexpr std::pair<const char16_t*, const char*> kMedia[] = {
        {u"app\\tidewater.exe", "program"},  {u"app\\readme.txt", "read me"},
        {u"app\\templates\\daily.txt", "daily"}, {u"docs\\guide.txt", "guide"},
        {u"samples\\welcome.tnote", "welcome"}};
    testing::EngineRun run;
};

// The components decide the files; the removal preset of the registered uninstall
// command and MODE=REMOVE both take away everything the install did. The folder is
// recorded without the trailing backslash a preset may carry.
TEST_F(TidewaterNotes, ComponentsChooseTheFilesAndRemovalTakesEverythingAway) {
    // Each case gives an install command line, the folder expected to hold the files, whether the
    // samples component is present, and a removal command line.
    struct Case {
        const char16_t* install;
        const char16_t* folder;
        bool samples;
        const char16_t* removal;
    };
    for (const Case& c : {Case{u"/s", kTidewater, false, u"/s REMOVE=TRUE MODIFY=FALSE"},
                          Case{u"/s SAMPLES=TRUE", kTidewater, true, u"/s MODE=REMOVE"},
                          Case{u"/s TARGETDIR=C:\\Notes\\", u"C:\\Notes", false, u"/s REMOVE=TRUE"}}) {
        SCOPED_TRACE(ToUtf8(c.install));
        const Text folder = c.folder;
        ASSERT_EQ(Run(c.install), 0);
        EXPECT_EQ(run.fake.files.ReadWholeFile(folder + u"\\tidewater.exe"), "program");
        EXPECT_TRUE(Installed(folder, u"readme.txt"));
        EXPECT_TRUE(Installed(folder, u"templates\\daily.txt"));
        EXPECT_TRUE(Installed(folder, u"docs\\guide.txt"));
        EXPECT_EQ(Installed(folder, u"samples\\welcome.tnote"), c.samples);
        EXPECT_TRUE(run.fake.files.FileExists(
            u"C:\\ProgramData\\Start Menu\\Programs\\Tidewater Notes\\Tidewater Notes.lnk"));
        // Edition is read in the 64-bit view and InstallDir in the 32-bit view, so the install
        // must write to both registry views.
        EXPECT_EQ(Value(RegistryView::Bits64, RegistryRoot::LocalMachine, kTidewaterKey, u"Edition"), Text(u"Home"));
        EXPECT_EQ(Value(RegistryView::Bits32, RegistryRoot::LocalMachine, kTidewaterKey, u"InstallDir"), folder);
        // The folder is appended after a ";" to the seeded PATH, which stays in its unexpanded
        // form.
        EXPECT_EQ(Value(RegistryView::Bits64, RegistryRoot::LocalMachine, kEnvironmentKey, u"PATH"),
                  Text(u"%SystemRoot%\\system32;") + folder);

        ASSERT_EQ(Run(c.removal), 0);
        EXPECT_FALSE(run.fake.files.FolderExists(folder));
        EXPECT_FALSE(run.fake.files.FolderExists(u"C:\\ProgramData\\Start Menu\\Programs\\Tidewater Notes"));
        EXPECT_FALSE(Value(RegistryView::Bits64, RegistryRoot::LocalMachine, kTidewaterKey, u"Edition").has_value());
        EXPECT_FALSE(Value(RegistryView::Bits32, RegistryRoot::LocalMachine, kTidewaterKey, u"InstallDir").has_value());
        EXPECT_EQ(Value(RegistryView::Bits64, RegistryRoot::LocalMachine, kEnvironmentKey, u"PATH"),
                  Text(u"%SystemRoot%\\system32"));
        // The file type key for .tnote must be gone from ClassesRoot after removal.
        EXPECT_FALSE(Value(RegistryView::Bits64, RegistryRoot::ClassesRoot, u".tnote", u"").has_value());
    }
}

}  // namespace
}  // namespace zev
