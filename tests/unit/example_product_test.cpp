// The example product of examples/hello, compiled by zevc and run on the fake platform:
// it installs its files with a note, and removes those files only where it finds that
// note.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine_fixture.h"
#include "tools/zevc/zevc_cli.h"

namespace zev {
namespace {

constexpr char16_t kProductFolder[] = u"C:\\Program Files\\Hello World";

std::string ExampleSource() {
    std::ifstream file(std::filesystem::path(ZEV_SOURCE_DIR) / "examples" / "hello" / "setup.zev", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class HelloWorld : public ::testing::Test {
protected:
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
    EXPECT_TRUE(run.fake.files.FileExists(folder + u"\\Hello World.installed"));
    // Installing again over the earlier installation is fine.
    ASSERT_EQ(Run(u"/s"), 0);

    // What the user put there later stays.
    run.fake.files.AddFile(folder + u"\\my notes.txt", "mine");
    run.fake.files.AddFile(folder + u"\\docs\\mine.txt", "mine too");
    ASSERT_EQ(Run(u"/s MODE=REMOVE"), 0);
    EXPECT_EQ(FilesUnder(folder), (std::vector<Text>{u"c:\\program files\\hello world\\docs\\mine.txt",
                                                     u"c:\\program files\\hello world\\my notes.txt"}));
}

TEST_F(HelloWorld, RemovalLeavesAFolderWithoutItsNoteAlone) {
    // An unrelated folder, holding files of the product's names among others.
    const std::vector<std::pair<Text, std::string>> unrelated = {
        {u"C:\\Data\\readme.txt", "theirs"}, {u"C:\\Data\\sub\\hello.cmd", "theirs"}, {u"C:\\Data\\work.doc", "w"}};
    for (const auto& [path, bytes] : unrelated) run.fake.files.AddFile(path, bytes);
    EXPECT_EQ(Run(u"/s MODE=REMOVE TARGETDIR=C:\\Data"), 4);
    for (const auto& [path, bytes] : unrelated) EXPECT_EQ(run.fake.files.ReadWholeFile(path), bytes) << ToUtf8(path);
    EXPECT_TRUE(run.fake.files.FolderExists(u"C:\\Data\\sub"));
}

TEST_F(HelloWorld, InstallRefusesAFolderThatHoldsSomethingElse) {
    run.fake.files.AddFile(u"C:\\Data\\work.doc", "w");
    EXPECT_EQ(Run(u"/s TARGETDIR=C:\\Data"), 5);
    EXPECT_EQ(FilesUnder(u"C:\\Data"), std::vector<Text>{u"c:\\data\\work.doc"});
    // An empty folder is taken.
    run.fake.files.AddFolder(u"C:\\Empty");
    EXPECT_EQ(Run(u"/s TARGETDIR=C:\\Empty"), 0);
    EXPECT_TRUE(run.fake.files.FileExists(u"C:\\Empty\\hello.cmd"));
}

}  // namespace
}  // namespace zev
