// The example product's wizard, walked under Wine on the virtual display by
// wizardprobe.exe the way a user walks it: pages found by what they show, edits typed
// into, boxes ticked and buttons pressed by window messages. What the user chose is
// judged by what the setup then installed. Every page is saved as a PNG picture in
// <native build>/e2e/wizard-shots/ for review.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/wine_harness.h"
#include "tests/e2e/wizard_probe_run.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

// Builds examples/hello with zevc and packs its payload beside setup.exe.
fs::path BuildExample() {
    const fs::path folder = Wine().NewSetupFolder();
    const fs::path source = fs::path(ZEV_SOURCE_DIR) / "examples" / "hello";
    const HostCommand build{(NativeBinaryFolder() / "zevc").string(),
                            {"build", (source / "setup.zev").string(), "-o", folder.string(), "--stub",
                             Win32Binary("zevstub.exe").string(), "--archive-library",
                             Win32Binary("zev.lib").string()},
                            source,
                            {},
                            std::chrono::seconds(120)};
    const HostResult built = RunHostCommand(build);
    EXPECT_EQ(built.exit_status, 0) << built.Describe(build);
    const HostCommand pack{"7zz", {"a", "-bd", (folder / "payload.7z").string(), "."}, source / "payload"};
    const HostResult packed = RunHostCommand(pack);
    EXPECT_EQ(packed.exit_status, 0) << packed.Describe(pack);
    return folder / "setup.exe";
}

std::string Shot(const std::string& name) {
    return ShotStep("shot", name);
}

std::vector<std::string> FileLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::string bytes = ReadFileBytes(path);
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    std::istringstream text(bytes);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

constexpr char kWelcome[] = "page Welcome to the Hello World Setup Wizard";
constexpr char kLicence[] = "page License Agreement";
constexpr char kOptions[] = "page Setup Type";
constexpr char kDestination[] = "page Destination Folder";
constexpr char kComponents[] = "page Components";
constexpr char kReady[] = "page Ready to Install";
constexpr char kFinish[] = "page Completing the Hello World Setup Wizard";
constexpr char kAccept[] = "I accept the terms of the license agreement";

TEST(Wizard, ExampleWalkedForwardAndBackInstallsWhatWasChosen) {
    const fs::path setup = BuildExample();
    const std::string target = "C:\\Hello Wizard Test\\Target";
    const ProbeRun probe = Walk(setup, {
        kWelcome, Shot("01-welcome"), "click Next >",
        kLicence, std::string("enabled ") + kAccept, Shot("02-license"), "scroll 1",
        std::string("enabled ") + kAccept, std::string("click ") + kAccept, "enabled Next >",
        // Back on the first page of the loop leaves it; the script shows the welcome again.
        "click < Back", kWelcome, "click Next >",
        kLicence, "enabled Next >", "click Next >",
        kOptions, "click Custom: choose the components yourself", "select 1 French German", Shot("03-setup-type"),
        "click Next >",
        kDestination, "type 1 " + target, Shot("04-destination"), "click Next >",
        // A custom setup shows the components; a typical one passes over them both ways.
        kComponents, Shot("05-components"), "click < Back", kDestination, "click < Back",
        kOptions, "click Typical: the program with the parts most people use", "click Next >",
        kDestination, "click Next >",
        kReady, Shot("06-ready"), "key left", kDestination, "click Next >",
        kReady, "click Install",
        kFinish, Shot("08-finish"), "click Finish", "gone"});
    ASSERT_TRUE(probe.run.Finished()) << probe.run.description << "\n" << probe.Output();
    ASSERT_EQ(probe.run.exit_code, 0u) << probe.Output();
    EXPECT_EQ(probe.All("exit"), std::vector<std::string>{"0"}) << probe.Output();
    // Accept became available only after the licence was read to its end; Next only
    // after Accept; and it stayed so on the way back.
    EXPECT_EQ(probe.All("enabled"),
              (std::vector<std::string>{std::string(kAccept) + "|0", std::string(kAccept) + "|1", "Next >|1",
                                        "Next >|1"}))
        << probe.Output();
    const fs::path installed = Wine().HostPath(target);
    EXPECT_TRUE(fs::exists(installed / "readme.txt")) << probe.Output();
    EXPECT_TRUE(fs::exists(installed / "Hello World.installed"));
    // The two greetings picked in the list, in list order.
    EXPECT_EQ(FileLines(installed / "greetings.txt"), (std::vector<std::string>{"French", "German"}));
    ExpectShots(probe);
}

TEST(Wizard, CancelAsksFirstAndInstallsNothing) {
    const fs::path setup = BuildExample();
    const ProbeRun probe = Walk(setup, {kWelcome, "click Next >", kLicence, "click Cancel", "answer no", kLicence,
                                        "close", "answer yes", "gone"},
                                {"TARGETDIR=C:\\Hello Wizard Test\\Cancelled"});
    ASSERT_TRUE(probe.run.Finished()) << probe.run.description << "\n" << probe.Output();
    EXPECT_EQ(probe.All("exit"), std::vector<std::string>{"1602"}) << probe.Output();
    EXPECT_EQ(probe.All("question"),
              (std::vector<std::string>{"Are you sure you want to cancel the installation?",
                                        "Are you sure you want to cancel the installation?"}));
    EXPECT_FALSE(fs::exists(Wine().HostPath("C:\\Hello Wizard Test\\Cancelled")));
}

TEST(Wizard, SilentRunShowsNothingAndInstalls) {
    const fs::path setup = BuildExample();
    const ProbeRun probe = Walk(setup, {"quiet 4000"}, {"/s", "TARGETDIR=C:\\Hello Wizard Test\\Silent"});
    ASSERT_TRUE(probe.run.Finished()) << probe.run.description << "\n" << probe.Output();
    EXPECT_EQ(probe.All("exit"), std::vector<std::string>{"0"}) << probe.Output();
    EXPECT_TRUE(fs::exists(Wine().HostPath("C:\\Hello Wizard Test\\Silent\\readme.txt")));
    EXPECT_EQ(FileLines(Wine().HostPath("C:\\Hello Wizard Test\\Silent\\greetings.txt")),
              std::vector<std::string>{"English"});
}

TEST(Wizard, InstalledProductOffersRemoval) {
    const fs::path setup = BuildExample();
    const std::string target = "TARGETDIR=C:\\Hello Wizard Test\\Maintained";
    const WineRunResult installed = Wine().Run(setup, {"/s", target});
    ASSERT_TRUE(installed.Finished()) << installed.description;
    ASSERT_TRUE(fs::exists(Wine().HostPath("C:\\Hello Wizard Test\\Maintained\\readme.txt")));
    const ProbeRun probe = Walk(setup, {"page Modify, Repair or Remove", Shot("09-maintenance"),
                                        "click Remove Hello World from this computer", "click Next >", "gone"},
                                {target});
    ASSERT_TRUE(probe.run.Finished()) << probe.run.description << "\n" << probe.Output();
    EXPECT_EQ(probe.All("exit"), std::vector<std::string>{"0"}) << probe.Output();
    EXPECT_FALSE(fs::exists(Wine().HostPath("C:\\Hello Wizard Test\\Maintained\\readme.txt")));
    ExpectShots(probe);
}

// A setup of its own that shows the standard components page over four components:
// Program with the parts Help and Samples, and Core, which the user may not change. After
// the page it writes the components' states into C:\component-states.txt.
fs::path BuildComponentSetup() {
    const fs::path dialogs = fs::path(ZEV_SOURCE_DIR) / "resources" / "dialogs";
    ZevcBuildOptions options;
    options.side_files["components.dfm"] = ReadFileBytes(dialogs / "components.dfm");
    options.side_files["components.dfm.zevf"] = ReadFileBytes(dialogs / "components.dfm.zevf");
    const std::string script = R"zev(@product-code {7D2C4E91-3A5B-4C6D-8E7F-1A2B3C4D5E6F}
@revision-code {2B4D6F81-9A3C-4E5D-B7F8-0C1D2E3F4A5B}
@title "Component Test"
@support "components.dfm"
@support "components.dfm.zevf"
Set Variable "TARGETDIR" "C:\Component Test"
Define Component "Program" "TRUE" "The program itself."
Define Component "Program\Help" "TRUE" "Pages of help."
Define Component "Program\Samples" "FALSE" "Examples to start from."
Define Component "Core" "TRUE" "Always installed."
Set Component Choice "Core" "FALSE"
Set Component Space "Program" "3145728"
Set Component Space "Program\Help" "1048576"
Set Component Space "Program\Samples" "2097152"
Set Component Space "Core" "524288"
Display Dialog "components" "WIZARD" "TRUE" "" "" ""
Get Component State "Program" "S1"
Get Component State "Program\Help" "S2"
Get Component State "Program\Samples" "S3"
Get Component State "Core" "S4"
Write to Text File "C:\component-states.txt" "$WIZARD$ Program=$S1$ Help=$S2$ Samples=$S3$ Core=$S4$" "FALSE"
)zev";
    const fs::path folder = Wine().NewSetupFolder();
    const ZevcBuildResult built = ZevcBuild(script, folder, options);
    EXPECT_TRUE(built.Succeeded()) << built.description;
    return built.setup_executable;
}

// The value of the static text that follows the label with the given caption, from the
// controls a page description printed.
std::string LabelValue(const std::vector<std::string>& controls, size_t first, const std::string& caption) {
    for (size_t i = first; i + 1 < controls.size(); ++i)
        if (controls[i].ends_with("|" + caption)) return controls[i + 1].substr(controls[i + 1].rfind('|') + 1);
    return "(none)";
}

// The components page worked with the mouse and the keyboard: the space bar ticks and
// clears a part, a locked component springs back and opens no menu, and the menu on a
// node's picture makes a whole feature unavailable. The pictures (image 1 selected, 0 not,
// 6 partly, 7 locked) and the space labels follow each change, and the script reads the
// states the page left.
TEST(Wizard, ComponentPageWorksWithMouseAndKeys) {
    const fs::path setup = BuildComponentSetup();
    const ProbeRun probe = Walk(setup, {
        "page Components", "tree 1",
        // Samples ticked by the space bar: Program is then wholly chosen.
        "node 1 Samples", "nodekey 1 space", "tree 1", "page Components", Shot("10-components-samples"),
        // Core is locked: the space bar changes nothing and no menu opens.
        "node 1 Core", "nodekey 1 space", "nodekey 1 apps", "nomenu 1500", "tree 1",
        // The menu on Program's picture: the entire feature becomes unavailable.
        "node 1 Program", "nodeicon 1", "menu u", "tree 1", "page Components", Shot("11-components-unavailable"),
        // The context-menu key on Help: installing it selects Program again.
        "node 1 Help", "nodekey 1 apps", "menu i", "tree 1", "page Components",
        "click Next >", "gone"});
    ASSERT_TRUE(probe.run.Finished()) << probe.run.description << "\n" << probe.Output();
    ASSERT_EQ(probe.All("exit"), std::vector<std::string>{"0"}) << probe.Output();
    EXPECT_EQ(probe.All("menu"), (std::vector<std::string>{"shown", "shown"})) << probe.Output();
    const std::vector<std::string> nodes = probe.All("node");
    const std::vector<std::vector<std::string>> trees = {
        {"0|Program|6|1", "1|Help|1|0", "1|Samples|0|0", "0|Core|7|0"},
        {"0|Program|1|0", "1|Help|1|0", "1|Samples|1|1", "0|Core|7|0"},
        {"0|Program|1|0", "1|Help|1|0", "1|Samples|1|0", "0|Core|7|1"},
        {"0|Program|0|1", "1|Help|0|0", "1|Samples|0|0", "0|Core|7|0"},
        {"0|Program|6|0", "1|Help|1|1", "1|Samples|0|0", "0|Core|7|0"},
    };
    std::vector<std::string> expected;
    for (const auto& tree : trees) expected.insert(expected.end(), tree.begin(), tree.end());
    EXPECT_EQ(nodes, expected) << probe.Output();
    // The labels of the first, the second and the third look at the page: required space
    // as it was, with Samples, and with the whole of Program unavailable.
    const std::vector<std::string> controls = probe.All("control");
    std::vector<size_t> pages;
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].find("|Space required:") != std::string::npos) pages.push_back(i);
    ASSERT_EQ(pages.size(), 4u) << probe.Output();
    EXPECT_EQ(LabelValue(controls, pages[0], "Space required:"), "4,608 KB");
    EXPECT_EQ(LabelValue(controls, pages[1], "Space required:"), "6,656 KB");
    EXPECT_EQ(LabelValue(controls, pages[2], "Space required:"), "524,288 bytes");
    EXPECT_EQ(LabelValue(controls, pages[3], "Space required:"), "4,608 KB");
    EXPECT_EQ(FileLines(Wine().HostPath("C:\\component-states.txt")),
              std::vector<std::string>{"NEXT Program=TRUE Help=TRUE Samples=FALSE Core=TRUE"});
    ExpectShots(probe);
}

// A page viewer's link to a program among the support files runs that program through
// the shell with the link's parameters, and the page stays as it was.
TEST(Wizard, PageLinkRunsAProgramWithItsParameters) {
    ZevcBuildOptions options;
    options.side_files["links.dfm"] =
        "object links: TPoolTemplate\n  Caption = 'Links'\n  ClientWidth = 400\n  ClientHeight = 240\n"
        "  object Viewer: THtmlViewer\n    Left = 8\n    Top = 8\n    Width = 384\n    Height = 160\n    Tag = 1\n  end\n"
        "  object Next: TButton\n    Left = 300\n    Top = 200\n    Width = 80\n    Height = 25\n"
        "    Caption = 'Next >'\n    Tag = 1\n  end\nend\n";
    options.side_files["links.dfm.zevf"] = "";
    options.side_files["index.htm"] =
        "<html><head><title>Links</title></head><body><p>Before you go on:</p>"
        "<p><a href=\"argprobe.exe \\link-run.txt 7\">Run the tool</a> to check the computer.</p></body></html>";
    options.side_files["argprobe.exe"] = ReadFileBytes(Win32Binary("argprobe.exe"));
    const std::string script = R"zev(@product-code {5A1E7C20-4B3D-4F6A-9C8B-2D1E0F3A4B5C}
@revision-code {6B2F8D31-5C4E-4A7B-8D9C-3E2F1A4B5C6D}
@title "Link Test"
@support "links.dfm"
@support "links.dfm.zevf"
@support "index.htm"
@support "argprobe.exe"
Display Dialog "links" "WIZARD" "TRUE" "" "" ""
)zev";
    const fs::path folder = Wine().NewSetupFolder();
    const ZevcBuildResult built = ZevcBuild(script, folder, options);
    ASSERT_TRUE(built.Succeeded()) << built.description;
    const fs::path output = Wine().HostPath("C:\\link-run.txt");
    fs::remove(output);
    const ProbeRun probe = Walk(built.setup_executable, {"page Run the tool", "link 1 Run the tool", "wait 2000",
                                                         "page Run the tool", Shot("12-page-link"), "click Next >",
                                                         "gone"});
    ASSERT_TRUE(probe.run.Finished()) << probe.run.description << "\n" << probe.Output();
    EXPECT_EQ(probe.All("exit"), std::vector<std::string>{"0"}) << probe.Output();
    ASSERT_TRUE(fs::exists(output)) << probe.Output();
    const std::string line = ReadFileBytes(output);
    // The parameters as the link wrote them; a colon in them would make the link an address.
    EXPECT_TRUE(line.ends_with("argprobe.exe\" \\link-run.txt 7") || line.ends_with("argprobe.exe \\link-run.txt 7"))
        << line;
    ExpectShots(probe);
}

// The window contracts on the Win32 adapter, on a display.
TEST(Wizard, WindowContractsHoldOnTheSystemsControls) {
    WineRunOptions options;
    options.display = Display::Virtual;
    options.timeout = std::chrono::seconds(120);
    const WineRunResult run = Wine().Run(Win32Binary("zevcontracts.exe"), {"--windows"}, options);
    ASSERT_TRUE(run.Finished()) << run.description;
    EXPECT_EQ(run.exit_code, 0u) << run.standard_output;
    EXPECT_NE(run.standard_output.find("PASS FormWindow.ControlsHoldTheirTexts"), std::string::npos)
        << run.standard_output;
}

// The folder browser of the destination page moves the destination's tail under the
// folder chosen: the default destination C:\Program Files (x86)\Hello World has the
// tail "Hello World" below its nearest existing folder. The browser is answered with
// its own first choice (the system's browser offers no way to pick a folder by messages
// from another process).
TEST(Wizard, BrowsingForTheDestinationKeepsItsTail) {
    const fs::path setup = BuildExample();
    const ProbeRun probe = Walk(setup, {kWelcome, "click Next >", kLicence, "scroll 1", std::string("click ") + kAccept,
                                        "click Next >", kOptions, "click Next >", kDestination, "click Browse...",
                                        "browse", kDestination, Shot("07-destination-browsed"), "click Cancel",
                                        "answer yes", "gone"});
    ASSERT_TRUE(probe.run.Finished()) << probe.run.description << "\n" << probe.Output();
    EXPECT_EQ(probe.All("exit"), std::vector<std::string>{"1602"}) << probe.Output();
    // The destination edit before and after browsing.
    std::vector<std::string> destinations;
    for (const std::string& control : probe.All("control"))
        if (control.starts_with("Edit|1|0|C:\\")) destinations.push_back(control.substr(9));
    ASSERT_EQ(destinations.size(), 2u) << probe.Output();
    // The default target folder ends in a backslash; browsing keeps it with the tail.
    EXPECT_EQ(destinations[0], "C:\\Program Files (x86)\\Hello World\\");
    const std::string tail = "\\Hello World\\";
    ASSERT_TRUE(destinations[1].ends_with(tail)) << destinations[1];
    const std::string picked = destinations[1].substr(0, destinations[1].size() - tail.size());
    EXPECT_NE(picked, "C:\\Program Files (x86)");
    EXPECT_TRUE(fs::is_directory(Wine().HostPath(picked))) << picked;
    ExpectShots(probe);
}

// The pages at 144 dots per inch: the same layout, scaled.
TEST(Wizard, PagesScaleToTheScreenResolution) {
    const fs::path setup = BuildExample();
    const auto set_resolution = [](const char* dpi) {
        const HostResult set = Wine().RunWineTool(
            {"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", dpi, "/f"});
        EXPECT_EQ(set.exit_status, 0);
    };
    set_resolution("144");
    const ProbeRun probe = Walk(setup, {kWelcome, Shot("144dpi-01-welcome"), "click Next >", kLicence,
                                        Shot("144dpi-02-license"), "click Cancel", "answer yes", "gone"});
    set_resolution("96");
    ASSERT_TRUE(probe.run.Finished()) << probe.run.description << "\n" << probe.Output();
    EXPECT_EQ(probe.All("exit"), std::vector<std::string>{"1602"}) << probe.Output();
    ExpectShots(probe);
}

}  // namespace
}  // namespace zev::e2e
