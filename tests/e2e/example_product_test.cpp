// The example product, Tidewater Notes (examples/tidewater), through its life under Wine
// in one prefix: a silent install and what it placed; its Add/Remove Programs entry; the
// cached engine started again repairing with the saved component choices and edition; a
// second copy started while one runs; a later build upgrading over it; and the removal
// by the registered uninstall command, after which drive_c and the registry are as they
// were before the install.
//
// The tests run in this order and build on each other. A step that needs behaviour the
// engine does not have yet (registration, the engine cache, the maintenance start, the
// single-instance marker) finds that out from the machine and skips with the reason.
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/machine_snapshot.h"
#include "tests/e2e/wine_harness.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kTitle[] = "Tidewater Notes";
constexpr char kProductCode[] = "{C493DE15-EFA7-4CBD-B794-1E7C9F2BCCFD}";
constexpr char kRevision[] = "{C99680DE-DF5A-42EA-A789-3049C12FFF91}";
constexpr char kLaterRevision[] = "{99CD21B4-316E-4F9B-AB91-A7D276A25E89}";
constexpr char kTarget[] = "C:\\Program Files (x86)\\Tidewater Notes";
constexpr char kSettingsKey[] = "HKLM\\Software\\Quorvane Samples\\Tidewater Notes";
constexpr char kUninstallKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tidewater Notes";
constexpr char kIdentKey[] = "HKLM\\Software\\Delvenor\\Quorvane\\Ident.Cache\\{C493DE15-EFA7-4CBD-B794-1E7C9F2BCCFD}";
constexpr char kEnvironmentKey[] = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment";

constexpr char kAfterInstall[] = "runs after ExampleProduct.SilentInstallPlacesEveryPart";

std::string CacheFolder(const std::string& revision) {
    return "C:\\ProgramData\\" + revision + "\\";
}

// Builds the example with scripts/build-example.sh (the layout make demo ships).
fs::path BuildExample(const fs::path& folder, const std::vector<std::string>& later_build = {}) {
    HostCommand build{"bash",
                      {(fs::path(ZEV_SOURCE_DIR) / "scripts" / "build-example.sh").string(), folder.string()},
                      ZEV_SOURCE_DIR,
                      {{"ZEVC", (NativeBinaryFolder() / "zevc").string()}, {"WIN32_BIN", Win32BinaryFolder().string()}},
                      std::chrono::seconds(120)};
    build.arguments.insert(build.arguments.end(), later_build.begin(), later_build.end());
    const HostResult built = RunHostCommand(build);
    EXPECT_EQ(built.exit_status, 0) << built.Describe(build);
    return folder / "setup.exe";
}

// drive_c and every registry place the product or its registration writes to.
MachineSnapshot MachineState() {
    SnapshotScope scope;
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
        for (const char* key :
             {kSettingsKey, "HKCU\\Software\\Quorvane Samples", "HKCR\\.tnote", "HKCR\\TidewaterNotes.Note",
              "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
              "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "HKLM\\Software\\Delvenor",
              "HKCU\\Software\\Delvenor", kEnvironmentKey, "HKCU\\Environment"})
            scope.registry_keys.emplace_back(key, view);
    return TakeMachineSnapshot(scope);
}

// The view that holds a key, if any: a 32-bit engine writes HKLM\Software to the 32-bit one.
std::optional<RegistryView> ViewHolding(const std::string& key) {
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
        if (Wine().ReadRegistryKey(key, view)) return view;
    return std::nullopt;
}

std::string FileText(const fs::path& file) {
    std::string text = ReadFileBytes(file);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

// "name=value" lines of a fixture's output.
std::map<std::string, std::string> KeyValues(const std::string& output) {
    std::map<std::string, std::string> values;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// Whether the engine under test runs the maintenance start: a setup that reports if
// MAINTENANCE exists at its first statement.
bool EngineStartsMaintenanceRuns(const fs::path& folder) {
    const std::string report = Wine().WindowsPath(folder / "maintenance-known.txt");
    const ZevcBuildResult built = ZevcBuild("@product-code {6E0B2D47-1C93-4A58-B7E2-90D4F3A1C5B8}\n"
                                            "@revision-code {0F4C8A26-5D17-4B39-8E60-A2B7C9D1E3F4}\n"
                                            "If \"MAINTENANCE\" \"5\" \"\" \"FALSE\"\n"
                                            "  Write to Text File \"" + report + "\" \"known\" \"FALSE\"\n"
                                            "End\n",
                                            folder / "maintenance-probe");
    if (!built.Succeeded()) return false;
    const WineRunResult run = Wine().Run(built.setup_executable, {"/s"});
    return run.Finished() && fs::exists(folder / "maintenance-known.txt");
}

class ExampleProduct : public ::testing::Test {
protected:
    // What the earlier steps left for the later ones.
    struct Sequence {
        fs::path folder;          // the setup folders live here
        fs::path setup;           // the first build
        MachineSnapshot before;   // the machine before the install
        bool installed = false;
        bool maintained = false;  // the cached engine ran as a maintenance run
        bool upgraded = false;
    };
    static Sequence& State() {
        static Sequence sequence;
        return sequence;
    }

    // Started the way Windows starts an uninstall command: from the system folder, not from
    // the program's own folder (which a cached engine removes at the end).
    static WineRunResult RunSilent(const fs::path& program, std::vector<std::string> arguments,
                                   const std::string& log_name) {
        arguments.push_back("/s");
        arguments.push_back("/l=" + Wine().WindowsPath(State().folder / log_name));
        return Wine().Run(program, arguments,
                          {.timeout = std::chrono::seconds(180),
                           .working_folder = Wine().HostPath("C:\\windows\\system32")});
    }
    static std::string LogTail(const std::string& log_name) {
        const fs::path log = State().folder / log_name;
        if (!fs::exists(log)) return "(no setup log)";
        // Read leniently: this text only explains a failure, whatever the log's shape.
        const std::string bytes = ReadFileBytes(log);
        std::string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += bytes[i + 1] == 0 && bytes[i] != '\r' ? bytes[i] : '?';
        for (size_t i = 0; (i = text.find('?', i)) != std::string::npos;) text.erase(i, 1);
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }
    static fs::path Installed(const std::string& relative) { return Wine().HostPath(std::string(kTarget) + "\\" + relative); }
};

TEST_F(ExampleProduct, SilentInstallPlacesEveryPart) {
    Sequence& state = State();
    state.folder = Wine().NewSetupFolder();
    state.setup = BuildExample(state.folder / "setup");
    ASSERT_TRUE(fs::exists(state.setup));
    state.before = MachineState();

    const WineRunResult run = RunSilent(state.setup, {"EDITION=Studio", "SAMPLES=TRUE"}, "install.log");
    ASSERT_TRUE(run.Finished()) << run.description;
    ASSERT_EQ(run.exit_code, 0u) << LogTail("install.log");
    state.installed = true;

    // The files of the three components, the program with its version resource.
    const fs::path media = state.folder / "setup";
    for (const auto& [installed, shipped] : std::vector<std::pair<std::string, std::string>>{
             {"tidewater.exe", "app/tidewater.exe"},
             {"readme.txt", "app/readme.txt"},
             {"templates\\daily.txt", "app/templates/daily.txt"},
             {"docs\\guide.txt", "docs/guide.txt"},
             {"samples\\welcome.tnote", "samples/welcome.tnote"}})
        EXPECT_TRUE(fs::exists(Installed(installed)) &&
                    ReadFileBytes(Installed(installed)) == ReadFileBytes(media / shipped))
            << installed << " is missing or differs from " << shipped;
    // The version resource keeps its texts in UTF-16.
    const auto utf16 = [](std::string_view text) {
        std::string bytes;
        for (char c : text) bytes += std::string{c, '\0'};
        return bytes;
    };
    const std::string program = ReadFileBytes(Installed("tidewater.exe"));
    EXPECT_NE(program.find(utf16("VS_VERSION_INFO")), std::string::npos);
    const size_t file_version = program.find(utf16("FileVersion"));
    ASSERT_NE(file_version, std::string::npos);
    // The value follows its name after a terminating zero and the padding to four bytes.
    EXPECT_EQ(program.find(utf16("1.2.0.0"), file_version), file_version + 2 * 11 + 4);

    EXPECT_EQ(FileText(Installed("tidewater.ini")), "[Settings]\r\nEdition=Studio\r\nTemplates=" + std::string(kTarget) +
                                                    "\\templates\r\nVersion=1.2.0\r\n");

    // The Start-menu shortcut of every user (the install is for every user).
    const std::string shortcut = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Tidewater Notes\\"
                                 "Tidewater Notes.lnk";
    const WineRunResult link = Wine().Run(Win32Binary("linkprobe.exe"), {shortcut});
    ASSERT_TRUE(link.Finished()) << link.description;
    EXPECT_EQ(link.exit_code, 0u) << "no shortcut at " << shortcut;
    const auto facts = KeyValues(link.standard_output);
    EXPECT_EQ(facts.count("target") ? facts.at("target") : "", std::string(kTarget) + "\\tidewater.exe");
    EXPECT_EQ(facts.count("folder") ? facts.at("folder") : "", kTarget);
    EXPECT_EQ(facts.count("description") ? facts.at("description") : "", "Write and open short notes");

    // Registry values in both views, the user's own, the file type and the PATH.
    EXPECT_EQ(Wine().QueryRegistryString(kSettingsKey, "InstallDir", RegistryView::Bits32), kTarget);
    EXPECT_EQ(Wine().QueryRegistryString(kSettingsKey, "Version", RegistryView::Bits32), "1.2.0");
    EXPECT_EQ(Wine().QueryRegistryString(kSettingsKey, "InstallDir", RegistryView::Bits64), kTarget);
    EXPECT_EQ(Wine().QueryRegistryString(kSettingsKey, "Edition", RegistryView::Bits64), "Studio");
    EXPECT_EQ(Wine().QueryRegistryString(kSettingsKey, "Edition", RegistryView::Bits32), std::nullopt);
    EXPECT_EQ(Wine().QueryRegistryString("HKCU\\Software\\Quorvane Samples\\Tidewater Notes", "ShowTips"), "1");
    EXPECT_EQ(Wine().QueryRegistryString("HKCR\\.tnote", ""), "TidewaterNotes.Note");
    EXPECT_EQ(Wine().QueryRegistryString("HKCR\\TidewaterNotes.Note", ""), "Tidewater note");
    EXPECT_EQ(Wine().QueryRegistryString("HKCR\\TidewaterNotes.Note\\Shell\\open\\Command", ""),
              "\"" + std::string(kTarget) + "\\tidewater.exe\" %1");
    const std::optional<std::string> path = Wine().QueryRegistryString(kEnvironmentKey, "PATH");
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->ends_with(";" + std::string(kTarget))) << *path;
}

TEST_F(ExampleProduct, AddRemoveProgramsEntryHoldsEveryValue) {
    if (!State().installed) GTEST_SKIP() << kAfterInstall;
    const std::optional<RegistryView> view = ViewHolding(kUninstallKey);
    if (!view) GTEST_SKIP() << "no Uninstall key: the engine does not register products yet";
    const std::string cache = CacheFolder(kRevision);
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"DisplayIcon", cache + "setup.exe"},
        {"DisplayName", kTitle},
        {"UninstallString", "\"" + cache + "setup.exe\" REMOVE=TRUE MODIFY=FALSE"},
        {"ModifyPath", cache + "setup.exe"},
        {"Publisher", "Quorvane Samples"},
        {"Contact", "Quorvane Samples support"},
        {"HelpLink", "https://example.invalid/tidewater/help"},
        {"URLUpdateInfo", "https://example.invalid/tidewater/updates"},
        {"Comments", "Short notes, kept in .tnote files."},
        {"DisplayVersion", "1.2.0"},
        // TARGETDIR as the engine holds it: its default target folder ends in a backslash.
        {"InstallLocation", std::string(kTarget) + "\\"},
    };
    for (const auto& [name, value] : strings)
        EXPECT_EQ(Wine().QueryRegistryString(kUninstallKey, name, *view), value) << name;
    EXPECT_EQ(Wine().QueryRegistryDword(kUninstallKey, "VersionMajor", *view), 1u);
    EXPECT_EQ(Wine().QueryRegistryDword(kUninstallKey, "VersionMinor", *view), 2u);
    EXPECT_EQ(Wine().QueryRegistryString(kIdentKey, "", *view), cache);
    // The cached engine and what it needs to run again.
    const fs::path cached = Wine().HostPath(cache);
    for (const char* file : {"setup.exe", "setup.res", "zev.lib", "setup.dat", "instance.dat"})
        EXPECT_TRUE(fs::is_regular_file(cached / file)) << file;
    std::vector<std::string> identity;
    std::istringstream lines(FileText(cached / "instance.dat"));
    for (std::string line; std::getline(lines, line);) identity.push_back(line.substr(0, line.find('\r')));
    EXPECT_EQ(identity, (std::vector<std::string>{kProductCode, kRevision, kTitle}));
}

TEST_F(ExampleProduct, CachedEngineRepairsWithTheSavedChoicesAndEdition) {
    if (!State().installed) GTEST_SKIP() << kAfterInstall;
    const fs::path cached = Wine().HostPath(CacheFolder(kRevision) + "setup.exe");
    if (!fs::exists(cached)) GTEST_SKIP() << "no cached engine in " << CacheFolder(kRevision);
    if (!EngineStartsMaintenanceRuns(State().folder))
        GTEST_SKIP() << "the engine does not tell a maintenance run from an installation yet (no MAINTENANCE)";
    // Lost files: one of the program, the sample the install chose; a changed setting.
    fs::remove(Installed("readme.txt"));
    fs::remove(Installed("samples\\welcome.tnote"));
    WriteFileBytes(Installed("tidewater.ini"), "[Settings]\r\nEdition=Broken\r\n");

    // The setup sources are where the product was installed from.
    const WineRunResult run =
        RunSilent(cached, {"MODE=REPAIR", "/p=" + Wine().WindowsPath(State().folder / "setup")}, "repair.log");
    ASSERT_TRUE(run.Finished()) << run.description;
    EXPECT_EQ(run.exit_code, 0u) << LogTail("repair.log");
    EXPECT_EQ(ReadFileBytes(Installed("readme.txt")), ReadFileBytes(State().folder / "setup" / "app" / "readme.txt"));
    // Samples was chosen at the install only (SAMPLES=TRUE); the maintenance run
    // restored that choice and the edition given then.
    EXPECT_TRUE(fs::exists(Installed("samples\\welcome.tnote"))) << "the saved component states were not restored";
    EXPECT_EQ(FileText(Installed("tidewater.ini")), "[Settings]\r\nEdition=Studio\r\nTemplates=" + std::string(kTarget) +
                                                    "\\templates\r\nVersion=1.2.0\r\n");
    State().maintained = fs::exists(Installed("samples\\welcome.tnote"));
}

TEST_F(ExampleProduct, SecondCopyWhileOneRunsEndsAtOnce) {
    if (!State().installed) GTEST_SKIP() << kAfterInstall;
    // The first copy waits on its first page; meanwhile a second, silent copy is started
    // to repair a deleted file, and the single-instance marker is looked for.
    fs::remove(Installed("readme.txt"));
    const fs::path steps = State().folder / "steps.txt";
    const std::string setup = Wine().WindowsPath(State().setup);
    const std::string marker = "%TEMP%\\" + std::string(kRevision) + ".zev";
    WriteFileBytes(steps, "page Tidewater Notes Setup\n"
                          "run C:\\windows\\system32\\cmd.exe /c if exist \"" + marker + "\" (exit 0) else (exit 1)\n"
                          "run \"" + setup + "\" /s MODE=REPAIR\n"
                          "click Cancel\nanswer yes\ngone\n");
    WineRunOptions options;
    options.display = Display::Virtual;
    options.timeout = std::chrono::seconds(240);
    const WineRunResult probe =
        Wine().Run(Win32Binary("wizardprobe.exe"), {Wine().WindowsPath(steps), setup}, options);
    // A first copy that the probe had to end leaves its marker behind; later steps must run.
    const bool marker_left = fs::remove(Wine().UserTempFolder() / (std::string(kRevision) + ".zev"));
    ASSERT_TRUE(probe.Finished()) << probe.description << "\n" << probe.standard_output;
    EXPECT_FALSE(marker_left) << "the first copy's marker outlived it\n" << probe.standard_output;
    std::vector<std::string> runs;
    std::istringstream lines(probe.standard_output);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("run=")) runs.push_back(line.substr(4, line.find_last_not_of("\r") - 3));
    ASSERT_EQ(runs.size(), 2u) << probe.standard_output;
    const bool second_copy_repaired = fs::exists(Installed("readme.txt"));
    if (!second_copy_repaired) {
        // Put the file back for the later steps.
        const WineRunResult repair = RunSilent(State().setup, {"MODE=REPAIR"}, "restore.log");
        ASSERT_TRUE(repair.Finished()) << repair.description;
    }
    // The first copy was cancelled by its user.
    EXPECT_NE(probe.standard_output.find("exit=1602"), std::string::npos) << probe.standard_output;
    if (runs[0] != "0") GTEST_SKIP() << "no single-instance marker while the first copy runs";
    EXPECT_EQ(runs[1], "0") << probe.standard_output;
    EXPECT_FALSE(second_copy_repaired) << "the second copy ran its script";
}

TEST_F(ExampleProduct, LaterBuildUpgradesAndRemovesTheEarlierCache) {
    if (!State().installed) GTEST_SKIP() << kAfterInstall;
    if (!ViewHolding(kIdentKey) || !State().maintained)
        GTEST_SKIP() << "the engine neither registers the product's cache nor starts maintenance runs yet";
    const fs::path later = BuildExample(State().folder / "later", {kLaterRevision, "1.3.0"});
    const WineRunResult run = RunSilent(later, {}, "upgrade.log");
    ASSERT_TRUE(run.Finished()) << run.description;
    EXPECT_EQ(run.exit_code, 0u) << LogTail("upgrade.log");
    EXPECT_FALSE(fs::exists(Wine().HostPath(CacheFolder(kRevision)))) << "the earlier build's cache is still there";
    EXPECT_TRUE(fs::exists(Wine().HostPath(CacheFolder(kLaterRevision) + "setup.exe")));
    const std::optional<RegistryView> view = ViewHolding(kUninstallKey);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(Wine().QueryRegistryString(kUninstallKey, "DisplayVersion", *view), "1.3.0");
    EXPECT_EQ(Wine().QueryRegistryString(kUninstallKey, "UninstallString", *view),
              "\"" + CacheFolder(kLaterRevision) + "setup.exe\" REMOVE=TRUE MODIFY=FALSE");
    EXPECT_EQ(FileText(Installed("tidewater.ini")), "[Settings]\r\nEdition=Studio\r\nTemplates=" + std::string(kTarget) +
                                                    "\\templates\r\nVersion=1.3.0\r\n");
    EXPECT_TRUE(fs::exists(Installed("readme.txt")));
    State().upgraded = true;
}

TEST_F(ExampleProduct, RemovalByTheUninstallCommandLeavesNothing) {
    if (!State().installed) GTEST_SKIP() << kAfterInstall;
    const std::optional<RegistryView> view = ViewHolding(kUninstallKey);
    WineRunResult run;
    if (view) {
        // As Add/Remove Programs runs it, made silent.
        const std::optional<std::string> command = Wine().QueryRegistryString(kUninstallKey, "UninstallString", *view);
        ASSERT_TRUE(command.has_value() && command->starts_with("\"")) << command.value_or("(none)");
        const size_t quote = command->find('"', 1);
        ASSERT_NE(quote, std::string::npos) << *command;
        std::vector<std::string> arguments;
        std::istringstream rest(command->substr(quote + 1));
        for (std::string word; rest >> word;) arguments.push_back(word);
        run = RunSilent(Wine().HostPath(command->substr(1, quote - 1)), arguments, "remove.log");
    } else {
        run = RunSilent(State().setup, {"MODE=REMOVE"}, "remove.log");
    }
    ASSERT_TRUE(run.Finished()) << run.description;
    EXPECT_EQ(run.exit_code, 0u) << LogTail("remove.log");
    // A cache that held the running engine goes at the next restart.
    if (Wine().QueryRegistryValue("HKLM\\System\\CurrentControlSet\\Control\\Session Manager",
                                  "PendingFileRenameOperations"))
        Wine().RunWineTool({"wineboot", "-r"}, std::chrono::seconds(120));

    MachineSnapshot after = MachineState();
    std::string cache_left;
    if (!view) {
        // An engine that does not register the product keeps its logs in the cache.
        for (auto it = after.begin(); it != after.end();) {
            if (it->first.find(kRevision) != std::string::npos && !State().before.count(it->first)) {
                cache_left += "  " + it->first + "\n";
                it = after.erase(it);
            } else {
                ++it;
            }
        }
    }
    EXPECT_TRUE(after == State().before) << SnapshotDifferences(State().before, after);
    if (!cache_left.empty()) GTEST_SKIP() << "the engine cache stays (no registration yet):\n" << cache_left;
}

}  // namespace
}  // namespace zev::e2e
