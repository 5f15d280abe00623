/*
 * Runs setup scripts end to end through EngineRun, with fake archives, files, registry, libraries
 * and UI. The tests check four things: how plug-in statements hand variables and parameters to a
 * fake library and store its comma-separated result; how runtime errors are shown or logged; how
 * plug-ins kept in a media folder are found through "/p=", the registered cache or a folder
 * prompt; and how termination statements set the exit code. PluginScript and MediaPluginRun build
 * the statement table. Each test configures the script, arguments and fakes before the single call
 * to Run, and reads variables, messages and the log only after it.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "interpreter/plugin_statement.h"

namespace zev {
namespace {

using testing::EngineRun;

// Where the fake library for probe.dll is registered. It lies in the support folder that
// PredefinedVariablesDescribeTheRun expects as SUPPORTDIR, so the engine must load the plug-in
// from its own extracted copy.
constexpr char16_t kPluginPath[] = u"C:\\Temp\\zev1\\probe.dll";

// A script whose statements are all plug-in calls of probe.dll (command "Probe").
struct PluginScript {
    // Puts the command name "Probe" into section 5 once, before any statement is added, so that
    // every later "Probe" statement names an entry there.
    PluginScript() { script.Sections().Section(5).push_back(u"Probe"); }
    // Returns the index that script.Add gives the statement. An empty flag leaves the call
    // enabled; DisabledAndUnknownStatementsDoNothing passes "C" to get calls that never reach the
    // library.
    size_t Add(TextView parameters = u"", TextView flag = u"") {
        return script.Add(u"Probe", {Text(parameters), u"probe.dll"}, flag);
    }
    StatementTableBuilder script;
};

// Stores probe.dll in setup.res beside setup.exe so the engine has something to extract, then
// binds the callback to kPluginPath. wide chooses whether the fake exposes the wide or the narrow
// entry point.
void ShipPlugin(EngineRun& run, fake::FakePluginFunction function, bool wide = true) {
    run.fake.archives.AddArchive(u"C:\\Setup\\setup.res", {{u"probe.dll", "MZ"}});
    run.fake.libraries.Register(kPluginPath, std::move(function), wide);
}

// Parameters are re-quoted where an item holds a space: "first item,second" arrives as "\"first
// item\",second". The result is read as name,value pairs with quotes removed, so RESULT becomes "x
// y" and OTHER becomes "2". The progress call must answer 1 and leave its percent and text in the
// two QUIB_thProgress variables.
TEST(Interpreter, PluginReceivesVariablesAndParametersAndItsResultLandsInTheStore) {
    EngineRun run;
    PluginScript plugin;
    plugin.Add(u"first item,second");
    run.SetScript(plugin.script);
    // The quoted command-line value reappears in the variable list the plug-in sees as PRESET,"a
    // b".
    run.SetArguments(u"/s PRESET=\"a b\"");
    Text seen_variables, seen_parameters;
    ShipPlugin(run, [&](TextView variables, TextView parameters, const PluginLibrary::ProgressFunction& progress)
                        -> std::optional<Text> {
        seen_variables = Text(variables);
        seen_parameters = Text(parameters);
        EXPECT_EQ(progress(50, u"halfway"), 1);
        return u"RESULT,\"x y\",OTHER,2";
    });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_NE(seen_variables.find(u"PRESET,\"a b\""), Text::npos) << ToUtf8(seen_variables);
    EXPECT_NE(seen_variables.find(u"TITLE,\"Test Product\""), Text::npos);
    EXPECT_EQ(seen_parameters, u"\"first item\",second");
    EXPECT_EQ(run.variables.ValueOf(u"RESULT"), u"x y");
    EXPECT_EQ(run.variables.ValueOf(u"OTHER"), u"2");
    EXPECT_EQ(run.variables.ValueOf(u"QUIB_thProgressText"), u"halfway");
    EXPECT_EQ(run.variables.ValueOf(u"QUIB_thProgress"), u"50");
}

// A narrow entry returning nothing in a silent run shows no message, keeps existing variables such
// as TITLE, and still ends with 0.
TEST(Interpreter, NarrowPluginFailureKeepsTheVariables) {
    EngineRun run;
    PluginScript plugin;
    plugin.Add();
    run.SetScript(plugin.script);
    run.SetArguments(u"/s");
    ShipPlugin(run, [](TextView, TextView, const auto&) -> std::optional<Text> { return std::nullopt; }, false);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.fake.ui.messages.empty());
    EXPECT_EQ(run.variables.ValueOf(u"TITLE"), u"Test Product");
}

// The first call succeeds and the second fails, so the error belongs to the second statement. Its
// source entry "C:\Projects\proj.zev*41" is reported as Source File "proj" and Line Number 42. The
// failed run must also remove the support folder.
TEST(Interpreter, RuntimeErrorReportNamesSourceFileAndLine) {
    EngineRun run;
    PluginScript plugin;
    plugin.Add();
    plugin.Add();
    plugin.script.Sections().Section(12)[2] = u"C:\\Projects\\proj.zev*41";
    run.SetScript(plugin.script);
    int calls = 0;
    ShipPlugin(run, [&](TextView, TextView, const auto&) -> std::optional<Text> {
        return ++calls == 1 ? std::optional<Text>(u"A,1") : std::nullopt;
    });
    EXPECT_EQ(run.Run(), 0);
    ASSERT_EQ(run.fake.ui.messages.size(), 1u);
    EXPECT_EQ(run.fake.ui.messages[0].text,
              u"Runtime error in setup script:\r\rSource File: proj\rLine Number: 42\r\rGeneral setup failure");
    EXPECT_EQ(run.fake.ui.messages[0].caption, u"Test Product - Quorvane Wizard");
    EXPECT_FALSE(run.fake.files.FolderExists(u"C:\\Temp\\zev1"));
}

// Silent runs log the error as "test(1): General setup failure", the default source name and line.
// The log's outer element is still closed even though the script's own closing tag is absent.
TEST(Interpreter, RuntimeErrorInSilentRunIsLoggedNotShown) {
    EngineRun run;
    PluginScript plugin;
    plugin.Add();
    run.SetScript(plugin.script);
    run.SetArguments(u"/s /l=C:\\Temp\\setup.log");
    ShipPlugin(run, [](TextView, TextView, const auto&) -> std::optional<Text> { return std::nullopt; });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.fake.ui.messages.empty());
    const auto log = run.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), u"      <RuntimeError>test(1): General setup failure</RuntimeError>"),
              log.end());
    // The script ended without its normal end sequence, but start-up cleaned up.
    EXPECT_EQ(std::find(log.begin(), log.end(), u"    </quib>"), log.end());
    EXPECT_EQ(log.back(), u"</Quorvane>");
}

// No library is registered here, so loading fails. The action is skipped either way and Run
// returns 0; only the interactive pass shows the one message.
TEST(Interpreter, MissingPluginIsSkippedWithAMessageUnlessSilent) {
    for (bool silent : {false, true}) {
        EngineRun run;
        PluginScript plugin;
        plugin.Add();
        run.SetScript(plugin.script);
        if (silent) run.SetArguments(u"/s");
        EXPECT_EQ(run.Run(), 0);
        ASSERT_EQ(run.fake.ui.messages.size(), silent ? 0u : 1u);
        if (!silent)
            EXPECT_EQ(run.fake.ui.messages[0].text,
                      u"Unable to load plug-in library. Please rebuild your project and make sure all required "
                      u"plug-ins are installed.\r\rAction skipped");
    }
}

// Plug-ins stored in a media folder ("Tools\"): looked for below the media root, and
// when missing there through the setup source location.
constexpr char16_t kProductCode[] = u"{00000000-0000-0000-0000-000000000000}";
// The same text ends both the logged error and the shown message in the missing-sources tests.
constexpr char16_t kSourcesRequired[] = u"Original setup sources required to complete operation, sources not found";

// Section 8 entry 0 holds the media mode. The plug-in statement is placed under "Tools\", and the
// following Set Variable marks AFTER only if the script went on past the plug-in.
struct MediaPluginRun {
    explicit MediaPluginRun(int media_mode, TextView arguments) {
        plugin.script.Sections().Section(8)[0] = FromInt(media_mode);
        plugin.script.Add(u"Probe", {u"", u"probe.dll"}, u"", u"Tools\\");
        plugin.script.Add(u"Set Variable", {u"AFTER", u"reached"});
        run.SetScript(plugin.script);
        run.SetArguments(arguments);
    }
    // A folder that holds the setup sources: the product-code file and the plug-in.
    void ShipSources(TextView folder) {
        run.fake.files.AddFile(Text(folder) + kProductCode, "");
        run.fake.files.AddFile(Text(folder) + u"Tools\\probe.dll", "MZ");
        run.fake.libraries.Register(Text(folder) + u"Tools\\probe.dll", [this, folder = Text(folder)](
                                        TextView, TextView, const auto&) -> std::optional<Text> {
            loaded_from = folder;
            return u"FROM," + folder;
        });
    }
    // Returns the first log line holding a RuntimeError element, or an empty Text when none was
    // logged.
    Text LoggedError() {
        for (const Text& line : run.Log())
            if (line.find(u"<RuntimeError>") != Text::npos) return line;
        return Text();
    }

    EngineRun run;
    PluginScript plugin;
    Text loaded_from;
};

// The cache folder is the folder of the quoted executable in UninstallString, here
// "C:\Cache\{REV}\". With both folders shipped, the "/p=" folder wins, and the script goes on to
// set AFTER.
TEST(Interpreter, MediaModeThreePluginComesFromTheSourceFolderOfTheCommandLine) {
    MediaPluginRun media(3, u"/s /p=E:\\Sources");
    // The installed product's registration names its cache; "/p=" replaces it.
    ASSERT_TRUE(media.run.fake.registry.WriteValue(
        RegistryView::Bits32, RegistryRoot::LocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Test Product", u"UninstallString",
        RegistryValue::String(u"\"C:\\Cache\\{REV}\\setup.exe\" /remove")));
    media.ShipSources(u"C:\\Cache\\{REV}\\");
    media.ShipSources(u"E:\\Sources\\");
    EXPECT_EQ(media.run.Run(), 0);
    EXPECT_EQ(media.loaded_from, u"E:\\Sources\\");
    EXPECT_EQ(media.run.variables.ValueOf(u"FROM"), u"E:\\Sources\\");
    EXPECT_EQ(media.run.variables.ValueOf(u"AFTER"), u"reached");

    // Without "/p=" the registered cache folder serves.
    MediaPluginRun cached(3, u"/s");
    ASSERT_TRUE(cached.run.fake.registry.WriteValue(
        RegistryView::Bits32, RegistryRoot::LocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Test Product", u"UninstallString",
        RegistryValue::String(u"\"C:\\Cache\\{REV}\\setup.exe\" /remove")));
    cached.ShipSources(u"C:\\Cache\\{REV}\\");
    EXPECT_EQ(cached.run.Run(), 0);
    EXPECT_EQ(cached.loaded_from, u"C:\\Cache\\{REV}\\");
}

// A copy under the setup's own folder is used even when "/p=" names another valid source folder.
TEST(Interpreter, PluginBesideTheSetupNeedsNoSearch) {
    MediaPluginRun media(3, u"/s /p=E:\\Sources");
    media.ShipSources(u"C:\\Setup\\");
    media.ShipSources(u"E:\\Sources\\");
    EXPECT_EQ(media.run.Run(), 0);
    EXPECT_EQ(media.loaded_from, u"C:\\Setup\\");
}

// E:\Empty exists but lacks the product-code file. With no one to ask, the error is logged, no
// prompt appears, and AFTER stays unset because ABORTONERROR defaults to TRUE.
TEST(Interpreter, MissingSourcesEndTheScriptWhenAbortOnErrorIsSet) {
    // Silent: nobody can be asked.
    MediaPluginRun silent(3, u"/s /l=C:\\Temp\\setup.log /p=E:\\Empty");
    silent.run.fake.files.AddFolder(u"E:\\Empty");
    EXPECT_EQ(silent.run.Run(), 0);
    EXPECT_EQ(silent.LoggedError(), u"      <RuntimeError>test(1): " + Text(kSourcesRequired) + u"</RuntimeError>");
    EXPECT_FALSE(silent.run.variables.Exists(u"AFTER"));
    EXPECT_TRUE(silent.run.fake.ui.folder_prompts.empty());

    // Interactive: the user is asked, and cancels; media mode 1 asks as well.
    for (int mode : {1, 3}) {
        // With no folder answers queued, the single prompt counts as cancelled, which yields one
        // error message and no AFTER.
        SCOPED_TRACE(mode);
        MediaPluginRun asked(mode, u"");
        EXPECT_EQ(asked.run.Run(), 0);
        EXPECT_EQ(asked.run.fake.ui.folder_prompts,
                  std::vector<Text>{u"Please locate your original setup sources to continue operation"});
        ASSERT_EQ(asked.run.fake.ui.messages.size(), 1u);
        EXPECT_EQ(asked.run.fake.ui.messages[0].text,
                  u"Runtime error in setup script:\r\rSource File: test\rLine Number: 1\r\r" + Text(kSourcesRequired));
        EXPECT_FALSE(asked.run.variables.Exists(u"AFTER"));
    }
}

// F:\Wrong exists but has no product-code file, so a second prompt follows. Answering F:\Disk
// finds the sources one level down at F:\Disk\data\, and the script continues.
TEST(Interpreter, SourcesTheUserPointsToServeThePlugin) {
    MediaPluginRun media(3, u"");
    // A folder without the sources is asked about again; the second holds them in "data\".
    media.run.fake.files.AddFolder(u"F:\\Wrong");
    media.run.fake.ui.folder_answers = {u"F:\\Wrong", u"F:\\Disk"};
    media.ShipSources(u"F:\\Disk\\data\\");
    EXPECT_EQ(media.run.Run(), 0);
    EXPECT_EQ(media.run.fake.ui.folder_prompts.size(), 2u);
    EXPECT_EQ(media.loaded_from, u"F:\\Disk\\data\\");
    EXPECT_EQ(media.run.variables.ValueOf(u"AFTER"), u"reached");
}

// Nothing is shipped, so the plug-in is missing in every place searched. With ABORTONERROR set to
// FALSE first, the statement is skipped silently and AFTER is still set.
TEST(Interpreter, WithoutAbortOnErrorAMissingPluginIsSkipped) {
    EngineRun run;
    PluginScript plugin;
    plugin.script.Sections().Section(8)[0] = u"3";
    plugin.script.Add(u"Set Variable", {u"ABORTONERROR", u"FALSE"});
    plugin.script.Add(u"Probe", {u"", u"probe.dll"}, u"", u"Tools\\");
    plugin.script.Add(u"Set Variable", {u"AFTER", u"reached"});
    run.SetScript(plugin.script);
    run.SetArguments(u"/s");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.variables.ValueOf(u"AFTER"), u"reached");
    EXPECT_TRUE(run.fake.ui.messages.empty());
}

// Of the five statements, only the unflagged plug-in call reaches the library. The folding region,
// the compiler-variable end and both "C"-flagged calls do nothing, hence calls == 1.
TEST(Interpreter, DisabledAndUnknownStatementsDoNothing) {
    EngineRun run;
    PluginScript plugin;
    plugin.script.Add(u"Code Folding Region", {u"x"});
    plugin.Add(u"", u"C");
    plugin.script.Add(u"Compiler Variable End");
    plugin.Add();
    plugin.Add(u"", u"C");
    run.SetScript(plugin.script);
    run.SetArguments(u"/s");
    int calls = 0;
    ShipPlugin(run, [&](TextView, TextView, const auto&) -> std::optional<Text> {
        ++calls;
        return u"N,1";
    });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(calls, 1);
}

// Both passes hand TARGETDIR to the plug-in. Only the silent pass keeps D:\App against a later Set
// Variable Action assignment; the interactive pass lets E:\Other replace it.
TEST(Interpreter, CommandLinePresetIsLockedInSilentRunsOnly) {
    for (bool silent : {true, false}) {
        EngineRun run;
        PluginScript plugin;
        plugin.Add();
        run.SetScript(plugin.script);
        run.SetArguments(silent ? u"/s TARGETDIR=D:\\App" : u"TARGETDIR=D:\\App");
        Text seen;
        ShipPlugin(run, [&](TextView variables, TextView, const auto&) -> std::optional<Text> {
            seen = Text(variables);
            return u"X,1";
        });
        run.Run();
        EXPECT_NE(seen.find(u"TARGETDIR,D:\\App"), Text::npos);
        // Plug-in results are stored directly, past the command-line lock.
        run.variables.Assign(u"TARGETDIR", u"E:\\Other", u"Set Variable Action");
        EXPECT_EQ(run.variables.ValueOf(u"TARGETDIR"), silent ? u"D:\\App" : u"E:\\Other");
    }
}

TEST(Interpreter, PredefinedVariablesDescribeTheRun) {
    EngineRun run;
    PluginScript plugin;
    plugin.Add();
    run.SetScript(plugin.script);
    run.SetArguments(u"/s /l=C:\\Logs\\Setup.LOG");
    run.fake.files.AddFolder(u"C:\\Logs");
    ShipPlugin(run, [](TextView, TextView, const auto&) -> std::optional<Text> { return u"X,1"; });
    run.Run();
    struct Case { const char16_t* name; const char16_t* value; };
    const Case cases[] = {
        {u"EXEDIR", u"C:\\Setup\\"},       {u"EXEFILE", u"C:\\Setup\\setup.exe"},
        {u"SUPPORTDIR", u"C:\\Temp\\zev1\\"}, {u"TEMPDIR", u"C:\\Temp\\"},
        {u"SILENT", u"TRUE"},              {u"LOGGED", u"c:\\logs\\setup.log"},
        {u"CMDLINE", u"/s /l=C:\\Logs\\Setup.LOG"}, {u"SETUPPATH", u"$EXEDIR$"},
        {u"NEWLINE", u"\r\n"},             {u"TITLE", u"Test Product"},
        {u"STARTMENU", u"Test Product"},   {u"VERSION", u"1.0"},
        {u"MSIFILE", u"C:\\Temp\\zev1\\setup.msi"}, {u"ABORTONERROR", u"TRUE"},
        {u"QUIB_IsCancelled", u"FALSE"},   {u"ABORT", u"FALSE"},
    };
    for (const auto& c : cases) EXPECT_EQ(run.variables.ValueOf(c.name), c.value) << ToUtf8(c.name);
    EXPECT_EQ(run.variables.Expand(u"$SETUPPATH$setup.ini"), u"C:\\Setup\\setup.ini");
}

// A plug-in library that answers the size call with an absurd length.
class GreedyLibrary final : public PluginLibrary {
public:
    bool HasWideEntry() override { return true; }
    bool HasNarrowEntry() override { return false; }
    // The call without a buffer is the size query and answers with the largest int32_t; the call
    // with a buffer returns 0.
    int32_t CallWide(uintptr_t, const char16_t*, const char16_t*, const ProgressFunction&, uint8_t*,
                     char16_t* buffer) override {
        return buffer ? 0 : 0x7FFFFFFF;
    }
    int32_t CallNarrow(uintptr_t, const char*, const char*, const ProgressFunction&, uint8_t*, char*) override {
        return -1;
    }
    std::string ToSystemCodePage(TextView) override { return {}; }
    Text FromSystemCodePage(std::string_view) override { return {}; }
};

// The expected nullopt means CallPluginEntry treats that size answer as a failure rather than
// allocating for it.
TEST(PluginProtocol, AbsurdResultLengthIsAFailureNotAnAllocation) {
    GreedyLibrary library;
    EXPECT_EQ(CallPluginEntry(library, 0, u"A,1", u"", nullptr), std::nullopt);
}

}  // namespace
}  // namespace zev

namespace zev {
namespace {

// "7" gives 7, and "$CODE$" expands through CODE=42 on the command line to 42. "seven" is not a
// number, so it is reported as a runtime error and the exit code stays 0. The second statement's
// 99 never appears, which shows the first statement ends the script.
TEST(Termination, ExitCodeEndsTheScriptAndReachesTheProcess) {
    struct Case { const char16_t* code; int exit; bool reported; };
    const Case cases[] = {{u"7", 7, false}, {u"$CODE$", 42, false}, {u"seven", 0, true}};
    for (const auto& c : cases) {
        testing::EngineRun run;
        StatementTableBuilder script;
        script.Add(u"Terminate with Exit Code", {c.code});
        script.Add(u"Terminate with Exit Code", {u"99"});
        run.SetScript(script);
        run.SetArguments(u"/l=C:\\Temp\\setup.log CODE=42");
        EXPECT_EQ(run.Run(), c.exit) << ToUtf8(c.code);
        EXPECT_EQ(run.fake.ui.messages.size(), c.reported ? 1u : 0u);
        const auto log = run.Log();
        // A normal end: the end sequence ran.
        if (!c.reported) EXPECT_NE(std::find(log.begin(), log.end(), u"    </quib>"), log.end());
    }
}

// Terminate Install stops the script before the exit-code statement runs, so the process keeps its
// default code 0 rather than 5.
TEST(Termination, TerminateInstallKeepsTheExitCode) {
    testing::EngineRun run;
    StatementTableBuilder script;
    script.Add(u"Terminate Install");
    script.Add(u"Terminate with Exit Code", {u"5"});
    run.SetScript(script);
    run.SetArguments(u"/s");
    EXPECT_EQ(run.Run(), 0);
}

}  // namespace
}  // namespace zev
