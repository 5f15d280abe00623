// Maintenance records for real: a product installed by a setup is started again from its
// engine cache folder and finds itself installed, with the component states and the
// persistent variables of the install; a second copy of the same build started while
// the first runs ends at once with exit code 0.
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/wine_harness.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kProductCode[] = "{3D8F1A62-7C45-4E09-B2A1-6F0E9C4D8B17}";
constexpr char kRevisionCode[] = "{C61E04B9-2F7A-4D83-95B0-7A3E1D6C2F48}";

std::string Header() {
    return std::string("@product-code ") + kProductCode + "\n@revision-code " + kRevisionCode +
           "\n@title \"Maintenance Test\"\n";
}

std::string TrimmedFile(const fs::path& file) {
    std::string text = ReadFileBytes(file);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The part of a state file before its persistent variables: the component lists and the
// four recorded values.
std::string RecordedPart(const std::string& state) {
    size_t at = 0;
    for (int sections = 0; sections < 6; ++sections) {
        at = state.find("\r\n$\r\n", at);
        if (at == std::string::npos) return state;
        at += 3;
    }
    for (int lines = 0; lines < 5 && at != std::string::npos; ++lines) at = state.find("\r\n", at) + 2;
    return state.substr(0, at);
}

TEST(Maintenance, CachedEngineFindsTheInstalledProductAndItsSavedState) {
    const fs::path folder = Wine().NewSetupFolder();
    const std::string f = Wine().WindowsPath(folder);
    const std::string body =
        "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n"
        "Set Variable \"RESULT\" \"\"\n"
        "Set Variable \"SEEN\" \"\"\n"
        "Define Component \"Core\" \"TRUE\" \"Core\"\n"
        "Define Component \"Docs\" \"TRUE\" \"Documentation\"\n"
        "If \"MAINTENANCE\" \"0\" \"TRUE\" \"TRUE\"\n"
        "  Set Component State \"Docs\" \"FALSE\"\n"
        "  Set Variable \"NOTE$QUIB$QUIB$TRUE\" \"from the install\"\n"
        "  Create Folder \"C:\\Quorvane Maintenance\\App\"\n"
        "  Apply Changes \"\" \"RESULT\" \"TRUE\" \"FALSE\"\n"
        "  Save Feature Selections \"$ENGINECACHE$setup.dat\"\n"
        "Else\n"
        "  Set Variable \"SEEN\" \"$NOTE$\"\n"
        "  Set Variable \"NOTE$QUIB$QUIB$TRUE\" \"from the maintenance run\"\n"
        "End\n"
        "Get Component State \"Docs\" \"DOCS\"\n"
        "Write to Text File \"$REPORT$\" \"MAINTENANCE=$MAINTENANCE$ NEWINSTANCE=$NEWINSTANCE$ DOCS=$DOCS$ "
        "SEEN=$SEEN$ RESULT=$RESULT$\" \"FALSE\"\n";
    const ZevcBuildResult built = ZevcBuild(Header() + body, folder / "build");
    ASSERT_TRUE(built.Succeeded()) << built.description;

    const WineRunResult installed =
        Wine().Run(built.setup_executable, {"/s", "OVERRIDECACHE=" + f + "\\cache\\", "REPORT=" + f + "\\install.txt",
                                            "/l=" + f + "\\install.log"});
    ASSERT_TRUE(installed.Finished()) << installed.description;
    EXPECT_EQ(installed.exit_code, 0u);
    EXPECT_EQ(TrimmedFile(folder / "install.txt"),
              "MAINTENANCE=FALSE NEWINSTANCE=FALSE DOCS=FALSE SEEN= RESULT=COMPLETE");

    // What registration leaves in the engine cache folder besides the native logs and the
    // state: the engine, its resources and archive library, "instance.dat" and the
    // product's Ident.Cache entry.
    const fs::path cache = folder / "cache" / kRevisionCode;
    ASSERT_TRUE(fs::exists(cache / "setup.dat"));
    for (const char* name : {"setup.exe", "setup.res", "zev.lib"})
        fs::copy_file(folder / "build" / name, cache / name, fs::copy_options::overwrite_existing);
    WriteFileBytes(cache / "setup.par", "");
    WriteFileBytes(cache / "instance.dat",
                   std::string(kProductCode) + "\r\n" + kRevisionCode + "\r\nMaintenance Test\r\n");
    const std::string ident_key = std::string("HKCU\\Software\\Delvenor\\Quorvane\\Ident.Cache\\") + kProductCode;
    // The parents made here go again at the end, so later tests of this prefix find the user's
    // registry as it was.
    const bool vendor_key_existed = Wine().ReadRegistryKey("HKCU\\Software\\Delvenor", RegistryView::Bits32).has_value();
    ASSERT_EQ(Wine().RunWineTool({"reg", "add", ident_key, "/ve", "/d", Wine().WindowsPath(cache), "/f", "/reg:32"})
                  .exit_status,
              0);
    const std::string state_before = ReadFileBytes(cache / "setup.dat");

    const WineRunResult maintained = Wine().Run(
        cache / "setup.exe", {"/s", "REPORT=" + f + "\\maintenance.txt", "/l=" + f + "\\maintenance.log"});
    ASSERT_TRUE(maintained.Finished()) << maintained.description;
    EXPECT_EQ(maintained.exit_code, 0u);
    EXPECT_EQ(TrimmedFile(folder / "maintenance.txt"),
              "MAINTENANCE=TRUE NEWINSTANCE=FALSE DOCS=FALSE SEEN=from the install RESULT=");
    // The end of the run updated the persistent variable in place and kept the record.
    const std::string state_after = ReadFileBytes(cache / "setup.dat");
    EXPECT_NE(state_after.find("\r\nNOTE\r\nfrom the maintenance run\r\n"), std::string::npos) << state_after;
    EXPECT_EQ(RecordedPart(state_after), RecordedPart(state_before));

    Wine().DeleteRegistryKey(vendor_key_existed ? ident_key : "HKCU\\Software\\Delvenor", RegistryView::Bits32);
    fs::remove_all(Wine().HostPath("C:\\Quorvane Maintenance"));
}

TEST(Maintenance, SecondCopyOfTheSameBuildEndsAtOnceWithExitCodeZero) {
    const fs::path folder = Wine().NewSetupFolder();
    const std::string f = Wine().WindowsPath(folder);
    const std::string body =
        "@compile-variable \"SINGLEINSTANCE\" \"TRUE\"\n"
        "Write to Text File \"$REPORT$\" \"started\" \"FALSE\"\n"
        "Set Variable \"GO\" \"FALSE\"\n"
        "While \"GO\" \"0\" \"TRUE\" \"TRUE\"\n"
        "  Does File/Folder Exist \"GO\" \"$RELEASE$\" \"TRUE\"\n"
        "Wend\n"
        "Write to Text File \"$REPORT$\" \"ended\" \"FALSE\"\n";
    const ZevcBuildResult built = ZevcBuild(Header() + body, folder / "build");
    ASSERT_TRUE(built.Succeeded()) << built.description;
    const fs::path marker = Wine().UserTempFolder() / (std::string(kRevisionCode) + ".zev");
    fs::remove(marker);
    auto run = [&](const std::string& report) {
        WineRunOptions options;
        options.timeout = std::chrono::seconds(90);
        return Wine().Run(built.setup_executable,
                          {"/s", "REPORT=" + f + "\\" + report, "RELEASE=" + f + "\\release.txt"}, options);
    };

    std::future<WineRunResult> first = std::async(std::launch::async, run, "first.txt");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(folder / "first.txt") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(folder / "first.txt")) << "the first copy never started its script";
    EXPECT_TRUE(fs::exists(marker));

    const WineRunResult second = run("second.txt");
    WriteFileBytes(folder / "release.txt", "go");
    const WineRunResult first_result = first.get();
    ASSERT_TRUE(second.Finished()) << second.description;
    EXPECT_EQ(second.exit_code, 0u);
    EXPECT_FALSE(fs::exists(folder / "second.txt")) << "the second copy ran its script";
    ASSERT_TRUE(first_result.Finished()) << first_result.description;
    EXPECT_EQ(first_result.exit_code, 0u);
    EXPECT_EQ(TrimmedFile(folder / "first.txt"), "started\r\nended");
    EXPECT_FALSE(fs::exists(marker));

    // Once the first copy has ended, the build runs normally again.
    const WineRunResult third = run("third.txt");
    ASSERT_TRUE(third.Finished()) << third.description;
    EXPECT_EQ(third.exit_code, 0u);
    EXPECT_EQ(TrimmedFile(folder / "third.txt"), "started\r\nended");
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace zev::e2e
