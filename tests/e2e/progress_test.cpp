// The progress page while the native engine copies a large payload, a cancellation in
// the middle of that copy, the thumbnail button's About box during it, and a slide
// between two wizard pages, under Wine on the virtual display, driven by wizardprobe.exe.
// The pictures go to <native build>/e2e/wizard-shots/ with those of the wizard.
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/setup_log.h"
#include "tests/e2e/wine_harness.h"
#include "tests/e2e/wizard_probe_run.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

std::string Support(const std::string& dialog) {
    const fs::path folder = fs::path(ZEV_SOURCE_DIR) / "resources" / "dialogs";
    return "@support \"" + (folder / (dialog + ".dfm")).string() + "\"\n@support \"" +
           (folder / (dialog + ".dfm.zevf")).string() + "\"\n";
}

// position|minimum|maximum of a "bar" line.
std::vector<long> BarValues(const std::string& line) {
    std::vector<long> values;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '|');) values.push_back(std::stol(part));
    return values;
}

constexpr char kTarget[] = "C:\\Quorvane Progress";
constexpr uintmax_t kPayloadFileBytes = 96u << 20;

// A setup that copies files of 96 MB with the native engine while the standard progress
// page is up, and ends with 1602 when that was cancelled.
// Each test installs a product of its own: one that an earlier test left installed would
// start as a maintenance run and ask for its original sources.
fs::path BuildCopyingSetup(const fs::path& folder, int files,
                           const std::string& product_code = "{3E0C5A71-2B9D-4F64-A1E8-7D52C09B6F13}") {
    std::string body =
        "@product-code " + product_code + "\n"
        "@revision-code {C8146E2A-5F03-4B97-9D2C-61A7E8B3F045}\n"
        "@title \"Progress Test\"\n" +
        Support("progress") + "@files \"F1\"\n";
    for (int i = 0; i < files; ++i) body += "@file \"files\\part" + std::to_string(i) + ".bin\" \"\"\n";
    body += std::string(
                "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n"
                "Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n"
                "Set Variable \"NATIVE_HARDLINK\" \"FALSE\"\n"
                "[header \"F1\"] Install Files \"\" \"\" \"") +
            kTarget +
            "\" \"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\" \"\" \"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\"\n"
            "Display Dialog \"progress\" \"\" \"FALSE\" \"\" \"\" \"\"\n"
            "Apply Changes \"\" \"RESULT\" \"TRUE\" \"FALSE\"\n"
            "Hide Dialog\n"
            "If \"RESULT\" \"0\" \"CANCEL\" \"FALSE\"\n"
            "  Terminate with Exit Code \"1602\"\n"
            "End\n";
    const ZevcBuildResult built = ZevcBuild(body, folder / "copy");
    EXPECT_TRUE(built.Succeeded()) << built.description;
    for (int i = 0; i < files; ++i) {
        const fs::path part = folder / "copy" / "files" / ("part" + std::to_string(i) + ".bin");
        fs::create_directories(part.parent_path());
        WriteFileBytes(part, std::string(4096, static_cast<char>('a' + i)));
        fs::resize_file(part, kPayloadFileBytes);
    }
    return folder / "copy" / "setup.exe";
}

TEST(Wizard, ProgressPageShowsTheNativeCopyHalfWay) {
    const fs::path folder = Wine().NewSetupFolder();
    fs::remove_all(Wine().HostPath(kTarget));
    // Enough to copy for several seconds on a fast machine: the picture comes first.
    const int files = 24;
    const fs::path setup = BuildCopyingSetup(folder, files);
    const ProbeRun probe = Walk(setup, {"page Installing", "wait 1500", "bar 1", ShotStep("shot", "10-progress-mid-install"),
                                        "bar 1", "gone"},
                                {"/l=" + Wine().WindowsPath(folder / "setup.log")});
    ASSERT_TRUE(probe.run.Finished()) << probe.run.description << "\n" << probe.run.standard_output;
    EXPECT_EQ(probe.All("exit"), std::vector<std::string>{"0"}) << probe.run.standard_output;
    const std::vector<std::string> bars = probe.All("bar");
    ASSERT_EQ(bars.size(), 2u) << probe.run.standard_output;
    // Around the picture the bar is partly filled, and it moves on.
    const std::vector<long> before = BarValues(bars[0]);
    const std::vector<long> after = BarValues(bars[1]);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_GT(before[0], before[1]) << bars[0];
    EXPECT_LT(before[0], before[2]) << bars[0];
    EXPECT_GE(after[0], before[0]) << bars[1];
    for (int i = 0; i < files; ++i)
        EXPECT_EQ(fs::file_size(Wine().HostPath(std::string(kTarget) + "\\part" + std::to_string(i) + ".bin")),
                  kPayloadFileBytes);
    ExpectShots(probe);
    fs::remove_all(Wine().HostPath(kTarget));
}

// Cancel on the progress page in the middle of the copy: the worker stops by itself
// (the watchdog gives up only a worker silent for 5 seconds, and says so in the log),
// the rollback removes what was copied, and the script ends with its exit code.
TEST(Wizard, CancelledCopyStopsItsWorkerAndLeavesNothing) {
    const fs::path folder = Wine().NewSetupFolder();
    fs::remove_all(Wine().HostPath(kTarget));
    // Enough to copy for several seconds on a fast machine: the cancellation comes first.
    const fs::path setup = BuildCopyingSetup(folder, 24, "{9B2F6D14-7C3A-4E58-B0D1-2A6C8E4F7139}");
    const ProbeRun probe =
        Walk(setup, {"page Installing", "wait 800", "click Cancel", "answer yes", "gone"},
             {"/l=" + Wine().WindowsPath(folder / "setup.log")});
    ASSERT_TRUE(probe.run.Finished()) << probe.run.description << "\n" << probe.run.standard_output;
    EXPECT_EQ(probe.All("exit"), std::vector<std::string>{"1602"}) << probe.run.standard_output;
    EXPECT_EQ(probe.All("question"), std::vector<std::string>{"Are you sure you want to cancel the installation?"});
    EXPECT_FALSE(fs::exists(Wine().HostPath(kTarget)) && !fs::is_empty(Wine().HostPath(kTarget)))
        << "files of the cancelled install are left in " << kTarget;
    for (const std::string& line : ReadSetupLog(folder / "setup.log"))
        EXPECT_EQ(line.find("given up"), std::string::npos) << line;
    fs::remove_all(Wine().HostPath(kTarget));
}

// The taskbar's click on the thumbnail button of the progress page in the middle of the
// copy: the engine's About box comes up, and once it is closed the install goes on to its
// end.
TEST(Wizard, ThumbnailButtonShowsTheAboutBoxAndTheCopyGoesOn) {
    const fs::path folder = Wine().NewSetupFolder();
    fs::remove_all(Wine().HostPath(kTarget));
    const int files = 24;
    const fs::path setup = BuildCopyingSetup(folder, files, "{5D7A0C3E-91B4-4E2F-8A66-3C1F0B9D2E57}");
    const ProbeRun probe = Walk(setup, {"page Installing", "thumb 1", "answer ok", "gone"},
                                {"/l=" + Wine().WindowsPath(folder / "setup.log")});
    ASSERT_TRUE(probe.run.Finished()) << probe.run.description << "\n" << probe.run.standard_output;
    EXPECT_EQ(probe.All("exit"), std::vector<std::string>{"0"}) << probe.run.standard_output;
    // The box's text, read up to its first line break.
    EXPECT_EQ(probe.All("question"), std::vector<std::string>{"Quorvane Wizard"}) << probe.run.standard_output;
    EXPECT_NE(probe.Output().find("The setup engine that installs, maintains and removes this product."),
              std::string::npos)
        << probe.run.standard_output;
    for (int i = 0; i < files; ++i)
        EXPECT_EQ(fs::file_size(Wine().HostPath(std::string(kTarget) + "\\part" + std::to_string(i) + ".bin")),
                  kPayloadFileBytes);
    fs::remove_all(Wine().HostPath(kTarget));
}

// A slide from the welcome page to the next, slowed to four seconds, taken from the
// screen while it runs: each picture differs from the others.
TEST(Wizard, SlideBetweenPagesShowsBothPagesMoving) {
    const fs::path folder = Wine().NewSetupFolder();
    const std::string body =
        "@product-code {5D8A1C3E-7F20-4B6A-9E45-B1C0D7E23F68}\n"
        "@revision-code {E2B74F09-1C6D-4A83-8F5E-3D9A60C1B7E4}\n"
        "@title \"Slide Test\"\n" +
        Support("welcome") + Support("ready") +
        "Set Variable \"FX\" \"SLIDE\"\n"
        "Set Variable \"FXTIME\" \"4000\"\n"
        "Wizard Loop\n"
        "  Display Dialog \"welcome\" \"WIZARD\" \"TRUE\" \"\" \"\" \"\"\n"
        "  Display Dialog \"ready\" \"WIZARD\" \"TRUE\" \"\" \"\" \"\"\n"
        "End\n";
    const ZevcBuildResult built = ZevcBuild(body, folder / "slide");
    ASSERT_TRUE(built.Succeeded()) << built.description;
    const ProbeRun probe =
        Walk(built.setup_executable,
             {"page Welcome to the Slide Test Setup Wizard", ShotStep("shot", "11-slide-0-before"), "click Next >",
              "wait 900", ShotStep("snap", "11-slide-1"), "wait 800", ShotStep("snap", "11-slide-2"), "wait 800",
              ShotStep("snap", "11-slide-3"), "page Ready to Install", ShotStep("shot", "11-slide-4-after"), "click Install",
              "gone"});
    ASSERT_TRUE(probe.run.Finished()) << probe.run.description << "\n" << probe.run.standard_output;
    EXPECT_EQ(probe.All("exit"), std::vector<std::string>{"0"}) << probe.run.standard_output;
    const std::vector<std::string> shots = probe.All("shot");
    ASSERT_EQ(shots.size(), 5u) << probe.run.standard_output;
    std::vector<std::string> pictures;
    for (const std::string& shot : shots) pictures.push_back(ReadFileBytes(Wine().HostPath(shot)));
    for (size_t i = 0; i < pictures.size(); ++i)
        for (size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << "pictures " << i << " and " << j << " are the same";
    ExpectShots(probe);
}

}  // namespace
}  // namespace zev::e2e
