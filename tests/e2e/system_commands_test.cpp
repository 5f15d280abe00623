// The system query and program commands run for real under Wine: version tokens of the
// reported Windows, registry reads, processes and services, launched programs with
// their exit codes and exact argument text, a cancelled wait, ending a process, the
// engine's exit code and the resume entries of a restart.
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "script/comma_text.h"
#include "tests/e2e/wine_harness.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

// The same header for every setup here; its product code's first group gives kResumeName.
const char kHeader[] =
    "@product-code {5C0A7E31-2B4D-4E6F-8A9B-0C1D2E3F4A5B}\n"
    "@revision-code {6D1B8F42-3C5E-4F70-9BAC-1D2E3F4A5B6C}\n"
    "@title \"Queries Test\"\n"
    "@plugin \"Dump\"\n"
    "@support \"testplugin.dll\"\n";
// The resume entries' name: the product code's first group.
const char kResumeName[] = "5C0A7E31";
// Per-machine resume entries are checked here in the 32-bit view.
const char kMachineRunOnceKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
// Per-user resume entries are checked here.
const char kUserRunKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Reads the dump as comma text and pairs the items in order, name then value; an odd last item is
// ignored and a repeated name keeps its last value.
std::map<std::string, std::string> ParsePairs(const std::string& utf8) {
    const std::vector<Text> items = ReadCommaText(FromUtf8(utf8));
    std::map<std::string, std::string> pairs;
    for (size_t i = 0; i + 1 < items.size(); i += 2) pairs[ToUtf8(items[i])] = ToUtf8(items[i + 1]);
    return pairs;
}

// Builds a setup of the body in folder, with the variables dumped at its end to
// folder/variables.txt.
fs::path BuildSetup(const fs::path& folder, const std::string& body) {
    // EXPECT rather than ASSERT: a failed build is reported, the path is still returned, and the
    // run that follows fails on its own.
    ZevcBuildOptions options;
    options.side_files = {{"testplugin.dll", ReadFileBytes(Win32Binary("testplugin.dll"))}};
    // The dump path sits in the setup's own folder, where RunSetup reads it.
    const std::string dump = "Dump \"dump," + Wine().WindowsPath(folder / "variables.txt") + "\" \"testplugin.dll\"\n";
    const ZevcBuildResult built = ZevcBuild(std::string(kHeader) + body + dump, folder, options);
    EXPECT_TRUE(built.Succeeded()) << built.description;
    return folder / "setup.exe";
}

// A run's result together with the variables its dump wrote.
struct DumpedRun {
    WineRunResult run;
    std::map<std::string, std::string> values;
};

// Runs silently by default; callers pass other arguments or options for presets, environment or
// display.
DumpedRun RunSetup(const fs::path& setup, const std::vector<std::string>& arguments = {"/s"},
                   const WineRunOptions& options = {}) {
    DumpedRun result;
    // Removes the previous dump first, so a run that never reaches Dump cannot show an earlier
    // run's values.
    fs::remove(setup.parent_path() / "variables.txt");
    result.run = Wine().Run(setup, arguments, options);
    result.values = ParsePairs(ReadFileBytes(setup.parent_path() / "variables.txt"));
    return result;
}

// One setup is built once and run under each reported Windows version.
TEST(SystemQueries, VersionTokensFollowTheReportedWindows) {
    const fs::path setup = BuildSetup(Wine().NewSetupFolder(),
                                      "Get OS or SP Level \"TOKEN\" \"TRUE\"\n"
                                      "Get OS or SP Level \"PACK\" \"FALSE\"\n"
                                      "Get System Settings \"NT\" \"18\"\n"
                                      "Get System Settings \"AT_LEAST_7\" \"79\"\n"
                                      "Get System Settings \"AT_LEAST_10\" \"98\"\n");
    // One reported Windows version with the product token and the two at-least flags the script
    // must then produce.
    struct Case {
        const char* windows;
        const char* token;
        const char* at_least_7;
        const char* at_least_10;
    };
    const Case cases[] = {
        {"winxp64", "XP", "FALSE", "FALSE"},
        {"win7", "SEVEN", "TRUE", "FALSE"},
        {"win10", "TENTWO", "TRUE", "TRUE"},  // Wine reports a build after 10585
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        // Changes the version Wine reports; it is set back to win10 after the loop.
        ASSERT_TRUE(Wine().SetWindowsVersion(c.windows));
        const DumpedRun result = RunSetup(setup);
        ASSERT_TRUE(result.run.Finished()) << result.run.description;
        EXPECT_EQ(result.run.exit_code, 0u);
        auto values = result.values;
        EXPECT_EQ(values["TOKEN"], c.token);
        EXPECT_EQ(values["NT"], "TRUE");
        EXPECT_EQ(values["AT_LEAST_7"], c.at_least_7);
        EXPECT_EQ(values["AT_LEAST_10"], c.at_least_10);
        // The service pack text differs between versions, so only its presence is checked.
        EXPECT_FALSE(values["PACK"].empty());
    }
    Wine().SetWindowsVersion("win10");
}

TEST(SystemQueries, RegistryProcessesAndServicesOfTheRealSystem) {
    const char key[] = "HKLM\\Software\\QuorvaneQueries";
    // Writes a different Bits string into each view, so the string the script reads tells which
    // view it used.
    for (const auto& [view, data] : {std::pair{"/reg:32", "thirty-two"}, std::pair{"/reg:64", "sixty-four"}}) {
        const HostResult added =
            Wine().RunWineTool({"reg", "add", key, "/v", "Bits", "/t", "REG_SZ", "/d", data, view, "/f"});
        ASSERT_EQ(added.exit_status, 0) << added.standard_error;
    }
    // The largest DWORD, written only in the 32-bit view, to check how the engine presents an
    // unsigned value.
    ASSERT_EQ(Wine().RunWineTool({"reg", "add", key, "/v", "Count", "/t", "REG_DWORD", "/d", "4294967295", "/reg:32",
                                  "/f"}).exit_status,
              0);
    const fs::path setup = BuildSetup(Wine().NewSetupFolder(),
                                      "Read Registry \"BITS\" \"2\" \"Software\\QuorvaneQueries\" \"Bits\"\n"
                                      "Read Registry \"COUNT\" \"2\" \"Software\\QuorvaneQueries\" \"Count\"\n"
                                      "Check Registry \"MISSING\" \"2\" \"Software\\QuorvaneQueries\" \"None\"\n"
                                      "Check Registry \"NOKEY\" \"2\" \"Software\\QuorvaneQueriesNot\" \"None\"\n"
                                      "Find All Registry \"NAMES\" \"2\" \"Software\\QuorvaneQueries\" \"FALSE\"\n"
                                      "Check Process \"SERVICES.EXE\" \"SERVICES\"\n"
                                      "Check Process \"quorvane-absent.exe\" \"ABSENT\"\n"
                                      "Check Service \"PlugPlay\" \"\" \"PLUGPLAY\"\n"
                                      "Check Service \"QuorvaneNoSuchService\" \"\" \"NOSERVICE\"\n"
                                      "Get Folder Location \"WINDOWS\" \"25\" \"FALSE\"\n"
                                      "Get Folder Location \"SYSTEM\" \"23\" \"FALSE\"\n"
                                      "Get System Settings \"ARCH\" \"75\"\n"
                                      "Get System Settings \"WOW\" \"65\"\n"
                                      "Get System Settings \"PHYSICAL\" \"74\"\n"
                                      "Check Computer \"\" \"THIS_COMPUTER\"\n");
    const DumpedRun result = RunSetup(setup);
    ASSERT_TRUE(result.run.Finished()) << result.run.description;
    EXPECT_EQ(result.run.exit_code, 0u);
    auto values = result.values;
    // The 32-bit script reads the 32-bit view; the other view's value is another.
    EXPECT_EQ(values["BITS"], "thirty-two");
    // 4294967295, the DWORD with all 32 bits set, is reported as the signed -1.
    EXPECT_EQ(values["COUNT"], "-1");
    // A missing value and a missing key give two different markers.
    EXPECT_EQ(values["MISSING"], "NO$VALUE");
    EXPECT_EQ(values["NOKEY"], "NO$KEY");
    // The names of the key's values, joined by the $NEWLINE$ marker, in the order Bits, Count.
    EXPECT_EQ(values["NAMES"], "Bits$NEWLINE$Count");
    EXPECT_EQ(values["SERVICES"], "TRUE");
    EXPECT_EQ(values["ABSENT"], "FALSE");
    // A service that is present and running reports RUNNING; an unknown one reports NOTINSTALLED.
    EXPECT_EQ(values["PLUGPLAY"], "RUNNING");
    EXPECT_EQ(values["NOSERVICE"], "NOTINSTALLED");
    EXPECT_EQ(values["WINDOWS"], "C:\\windows\\");
    // The 32-bit engine's system folder is syswow64, with a trailing backslash.
    EXPECT_EQ(values["SYSTEM"], "C:\\windows\\syswow64\\");
    EXPECT_EQ(values["ARCH"], "AMD64");
    EXPECT_EQ(values["WOW"], "TRUE");
    EXPECT_EQ(values["PHYSICAL"], "TRUE");  // the guest probes' exceptions were caught
    EXPECT_EQ(values["THIS_COMPUTER"], "TRUE");
    // The 64-bit view still holds its own string, so the two views stay apart and the script read
    // the 32-bit one.
    EXPECT_EQ(Wine().QueryRegistryString("HKLM\\Software\\QuorvaneQueries", "Bits", RegistryView::Bits64),
              std::optional<std::string>("sixty-four"));
}

// A value from a NAME=VALUE preset, and one with quotes, reach the program as exactly the
// text the script handed over: nothing starts another program.
TEST(ProgramCommands, ProgramsGetTheExactArgumentTextAndReportTheirExitCodes) {
    const fs::path folder = Wine().NewSetupFolder();
    // As the checks below show, argprobe writes its command line to the file named first and exits
    // with the number given second.
    CopyInto(folder, {Win32Binary("argprobe.exe")});
    const std::string probe = Wine().WindowsPath(folder / "argprobe.exe");
    const std::string shell_record = Wine().WindowsPath(folder / "shell.txt");
    const std::string created_record = Wine().WindowsPath(folder / "created.txt");
    // The file a shell would create if the & echo in either value ran as a command; it must never
    // appear.
    const std::string marker = Wine().WindowsPath(folder / "pwned.txt");
    const fs::path setup = BuildSetup(
        folder, "Set Variable \"QUOTED\" \"say \"\"hi\"\" & echo x > " + marker + "\"\n"
                "Run Program \"" + probe + "\" \"TRUE\" \"" + shell_record + " 42 $VALUE$\" \"TRUE\" \"SHELL\"\n"
                "Run Program As \"" + probe + "\" \"\" \"" + created_record +
                " 43 $QUOTED$\" \"1\" \"\" \"\" \"\" \"CREATED\" \"TRUE\" \"\"\n"
                "Run Program \"" + probe + "\" \"TRUE\" \"" + Wine().WindowsPath(folder / "nowait.txt") +
                " 44\" \"FALSE\" \"NOWAIT\"\n"
                "Run Program \"" + Wine().WindowsPath(folder / "missing.exe") + "\" \"TRUE\" \"\" \"TRUE\" \"MISSING\"\n");
    // A preset full of shell symbols: &, > and |.
    const std::string preset = "a & echo y > " + marker + " | more";
    // The preset comes in as a NAME=VALUE argument and reaches the script as $VALUE$.
    const DumpedRun result = RunSetup(setup, {"/s", "VALUE=" + preset});
    ASSERT_TRUE(result.run.Finished()) << result.run.description;
    EXPECT_EQ(result.run.exit_code, 0u);
    auto values = result.values;
    EXPECT_EQ(values["SHELL"], "42");
    EXPECT_EQ(values["CREATED"], "43");
    // A program that is not waited for reports 259, not its own 44.
    EXPECT_EQ(values["NOWAIT"], "259");
    // A program file that does not exist reports -1.
    EXPECT_EQ(values["MISSING"], "-1");
    const std::string shell_line = ReadFileBytes(folder / "shell.txt");
    // Only the end is compared, since the start of the line depends on how the program was
    // started.
    EXPECT_TRUE(shell_line.ends_with(" 42 " + preset)) << shell_line;
    // The created process gets its full command line: the quoted program path and then the
    // arguments, with the script's doubled quotes as single quotes.
    EXPECT_EQ(ReadFileBytes(folder / "created.txt"),
              "\"" + probe + "\" " + created_record + " 43 say \"hi\" & echo x > " + marker);
    EXPECT_FALSE(fs::exists(folder / "pwned.txt"));
}

TEST(ProgramCommands, CancelledWaitEndsSoonWithMinus314AndTerminateProcessEndsTheProgram) {
    const fs::path folder = Wine().NewSetupFolder();
    CopyInto(folder, {Win32Binary("sleeper.exe")});
    const std::string sleeper = Wine().WindowsPath(folder / "sleeper.exe");
    // sleeper.exe is started and waited for; the commands after it check, end and check it again.
    const fs::path setup = BuildSetup(folder,
                                      "Run Program \"" + sleeper + "\" \"TRUE\" \"\" \"TRUE\" \"CODE\"\n"
                                      "Check Process \"Sleeper.exe\" \"RUNNING_BEFORE\"\n"
                                      "Terminate Process \"sleeper.exe\" \"ENDED\"\n"
                                      "Check Process \"sleeper.exe\" \"RUNNING_AFTER\"\n"
                                      "Terminate Process \"sleeper.exe\" \"ENDED_AGAIN\"\n");
    const auto started = std::chrono::steady_clock::now();
    // The QUIB_IsCancelled=TRUE preset makes the wait for sleeper.exe come back cancelled;
    // ABORTONERROR=FALSE comes along with it, and the later commands still run, as their dumped
    // variables show.
    const DumpedRun result = RunSetup(setup, {"/s", "QUIB_IsCancelled=TRUE", "ABORTONERROR=FALSE"});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result.run.Finished()) << result.run.description;
    // The cancelled wait must return quickly instead of waiting for sleeper.exe to end.
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    auto values = result.values;
    EXPECT_EQ(values["CODE"], "-314");
    EXPECT_EQ(values["ABORTEDONERROR"], "TRUE");
    // Check Process finds "Sleeper.exe" although the image is sleeper.exe, so names match
    // regardless of case.
    EXPECT_EQ(values["RUNNING_BEFORE"], "TRUE");
    EXPECT_EQ(values["ENDED"], "TRUE");
    EXPECT_EQ(values["RUNNING_AFTER"], "FALSE");
    // Ending a process name that no longer runs still reports TRUE.
    EXPECT_EQ(values["ENDED_AGAIN"], "TRUE");
}

TEST(ProgramCommands, ScriptEndsWithTheChosenExitCode) {
    const fs::path setup = BuildSetup(Wine().NewSetupFolder(),
                                      "Terminate with Exit Code \"70000\"\n"
                                      "Set Variable \"NEVER\" \"reached\"\n");
    const WineRunResult run = Wine().Run(setup, {"/s"});
    ASSERT_TRUE(run.Finished()) << run.description;
    // The full exit code is reported, although it needs more than 16 bits; the statement after it
    // is never reached.
    EXPECT_EQ(run.exit_code, 70000u);
}

TEST(ProgramCommands, ResumeEntriesAreWrittenQuotedAndRemovedAtTheNextStart) {
    // A folder with blanks and parentheses, so the resume entries must quote the setup path.
    const fs::path folder = Wine().NewSetupFolder() / "Program Files (x86)";
    fs::create_directories(folder);
    const fs::path record = folder / "restart.txt";
    WineRunOptions options;
    // Each restart the engine asks for adds one "restart" line to this file, which lets the test
    // count restarts.
    options.environment["ZEV_RESTART_RECORD"] = Wine().WindowsPath(record);
    // An administrator installs for all users: RunOnce of HKLM (the engine's 32-bit view).
    const fs::path resuming = BuildSetup(folder / "resume", "Reboot and Resume\nSet Variable \"NEVER\" \"reached\"\n");
    const WineRunResult first = Wine().Run(resuming, {"/s"}, options);
    ASSERT_TRUE(first.Finished()) << first.description;
    EXPECT_EQ(ReadFileBytes(record), "restart\r\n");
    // The entry is named by the product code's first group.
    const std::optional<std::string> once = Wine().QueryRegistryString(kMachineRunOnceKey, kResumeName, RegistryView::Bits32);
    ASSERT_TRUE(once.has_value());
    // The per-machine entry is the quoted setup path followed by /s.
    EXPECT_EQ(*once, "\"" + Wine().WindowsPath(resuming) + "\" /s");
    // For the current user only: Run of HKCU.
    const fs::path logging_in = BuildSetup(folder / "login", "Set Variable \"ALLUSERS\" \"FALSE\"\nReboot and Login\n");
    // The preset holds a blank, so the per-user entry has to carry it after /s.
    const WineRunResult second = Wine().Run(logging_in, {"/s", "MODE=a b"}, options);
    ASSERT_TRUE(second.Finished()) << second.description;
    EXPECT_EQ(ReadFileBytes(record), "restart\r\nrestart\r\n");
    const std::optional<std::string> login = Wine().QueryRegistryString(kUserRunKey, kResumeName);
    ASSERT_TRUE(login.has_value());
    // Only the quoted path and /s are fixed; the rest of the entry carries the preset.
    EXPECT_TRUE(login->starts_with("\"" + Wine().WindowsPath(logging_in) + "\" /s ")) << *login;

    // (A folder without blanks: the dump plug-in reads its path as comma text.)
    const fs::path resumed = BuildSetup(folder.parent_path() / "resumed", "Set Variable \"RESUMED\" \"yes\"\n");
    // This setup has the same product code, so its start must remove both resume entries without
    // asking for another restart.
    const DumpedRun third = RunSetup(resumed, {"/s"}, options);
    ASSERT_TRUE(third.run.Finished()) << third.run.description;
    // Checked through count first, so a missing variable shows as empty instead of at() throwing.
    EXPECT_EQ(third.values.count("RESUMED") ? third.values.at("RESUMED") : "", "yes");
    EXPECT_FALSE(Wine().QueryRegistryString(kMachineRunOnceKey, kResumeName, RegistryView::Bits32).has_value());
    EXPECT_FALSE(Wine().QueryRegistryString(kUserRunKey, kResumeName).has_value());
    EXPECT_EQ(ReadFileBytes(record), "restart\r\nrestart\r\n");  // no further restart
}

}  // namespace
}  // namespace zev::e2e

namespace zev::e2e {
namespace {

// The message box (Windows XP) and the task dialog (Windows 10) on the virtual display,
// answered by a helper that clicks one of their buttons; a picture of each is kept
// beside its setup.
TEST(ProgramCommands, MessageBoxAndTaskDialogAreAnsweredByTheirButtons) {
    // A Windows version with the script's button code, the button id the helper clicks, the answer
    // expected in ANSWER and the picture's file name.
    struct Case {
        const char* windows;
        const char* buttons;
        int button_id;
        const char* answer;
        const char* picture;
        const char* shown_button;  // a button the presentation must show
    };
    // Message box under Windows XP, task dialog under Windows 10.
    const Case cases[] = {
        {"winxp64", "4", 7, "NO", "messagebox.png", "&No"},
        {"win10", "0", 2, "ABORT", "taskdialog.png", "Close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        ASSERT_TRUE(Wine().SetWindowsVersion(c.windows));
        // Each version gets its own named setup folder, so the two pictures and dumps stay apart.
        const fs::path folder = Wine().NewSetupFolder(std::string("ProgramCommands.Questions.") + c.windows);
        const fs::path setup = BuildSetup(
            folder, std::string("MessageBox \"Question title\" \"Shall the product go on?\" \"1\" \"") + c.buttons +
                        "\" \"ANSWER\"\n");
        const fs::path ready = folder / "ready";
        const fs::path go = folder / "go";
        WineRunOptions options;
        options.display = Display::Virtual;
        options.timeout = std::chrono::seconds(120);
        WineRunResult run;
        // startprobe runs the setup and blocks until go exists, so it runs on its own thread while
        // this one waits and takes the picture.
        std::thread probe([&] {
            run = Wine().Run(Win32Binary("startprobe.exe"),
                             {"answer", std::to_string(c.button_id), Wine().WindowsPath(ready),
                              Wine().WindowsPath(go), Wine().WindowsPath(setup)},
                             options);
        });
        // Up to 900 checks at 100 ms, about 90 seconds, within the run's 120-second timeout.
        for (int waited = 0; waited < 900 && !fs::exists(ready); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const bool seen = fs::exists(ready);
        const bool pictured = seen && Wine().Screenshot(folder / c.picture);
        // Written even when ready never appeared, so the helper is not left waiting and join can
        // return.
        WriteFileBytes(go, "go");
        // All ASSERTs come after join; returning with a joinable std::thread would call
        // std::terminate.
        probe.join();
        ASSERT_TRUE(seen) << run.description << run.standard_output;
        EXPECT_TRUE(pictured);
        ASSERT_TRUE(run.Finished()) << run.description;
        EXPECT_NE(run.standard_output.find("box_text=Shall the product go on?"), std::string::npos)
            << run.standard_output;
        EXPECT_NE(run.standard_output.find(c.shown_button), std::string::npos) << run.standard_output;
        // The helper's output must confirm that its click landed.
        EXPECT_NE(run.standard_output.find("pressed=1"), std::string::npos) << run.standard_output;
        auto values = ParsePairs(ReadFileBytes(folder / "variables.txt"));
        EXPECT_EQ(values["ANSWER"], c.answer);
    }
    // Puts back the version the other tests expect.
    Wine().SetWindowsVersion("win10");
}

}  // namespace
}  // namespace zev::e2e
