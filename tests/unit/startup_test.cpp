/*
 * Tests the engine's start-up and shutdown through the EngineRun fixture and its fake file system,
 * archives, libraries, registry, processes and user interface. A test sets a script, arguments and
 * fake contents, calls Run for the exit code, then inspects the log and the fakes. Covered are the
 * order of phase tags, the numbered support folder and its removal, unpacking the resource
 * archive, start failures and their messages, and the preparation window with its logos and
 * per-version look. Also covered are last-resort error reporting and the out-of-process extraction
 * mode driven by a control file.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "startup/out_of_process_extract.h"
#include "startup/preparation_look.h"

namespace zev {
namespace {

using testing::EngineRun;

// A script holding only a Comment, so a run passes through every phase with nothing of its own to
// do.
StatementTableBuilder OneStatementScript() {
    StatementTableBuilder script;
    script.Add(u"Comment", {u"nothing to do"});
    return script;
}

// With /s and a log path, each phase writes an opening and a closing tag, indented two spaces per
// nesting level.
TEST(Startup, SilentRunWritesEveryPhaseTagInOrder) {
    EngineRun run;
    run.SetScript(OneStatementScript());
    run.SetArguments(u"/s /l=C:\\Temp\\Setup.LOG");
    EXPECT_EQ(run.Run(), 0);
    // The support folder is made before the splash phase, and the script is compiled (checked)
    // before the bootstrap. Freeing and the cached support folder step come only after the script
    // has ended.
    const std::vector<Text> expected = {
        u"<Quorvane>",           u"    <SupportDir>",    u"    </SupportDir>",   u"  <SetupSplash>",
        u"    <StubSize>",       u"    </StubSize>",     u"    <StubData>",      u"    </StubData>",
        u"    <GlobalLists>",    u"    </GlobalLists>",  u"    <ExtractArchive>", u"    </ExtractArchive>",
        u"    <ResourcePath>",   u"    </ResourcePath>", u"    <Dialogs>",       u"    </Dialogs>",
        u"  </SetupSplash>",     u"  <RunScript>",       u"    <Variables>",     u"    </Variables>",
        u"    <CompileScript>",  u"    </CompileScript>", u"    <BootStrap>",    u"    </BootStrap>",
        u"    <quib>",           u"    </quib>",         u"    <ExitScript>",    u"    </ExitScript>",
        u"  </RunScript>",       u"  <Free>",            u"  </Free>",           u"  <CachedSupportDir>",
        u"  </CachedSupportDir>", u"</Quorvane>",
    };
    EXPECT_EQ(run.Log(), expected);
    // A silent run opens no preparation window and shows no message.
    EXPECT_EQ(run.fake.ui.preparation_windows, 0);
    EXPECT_TRUE(run.fake.ui.messages.empty());
}

TEST(Startup, EjectedMediumEndsTheRunWhereTheScriptEnded) {
    EngineRun run;
    // Marks drive c: as removable, so the engine's folder C:\Setup lies on removable media.
    run.fake.machine.removable_drives.insert(u"c:");
    StatementTableBuilder script;
    // The engine's folder goes away, as it does when its medium is taken out.
    script.Add(u"Delete Files Recursive", {u"C:\\setup.*"});
    run.SetScript(script);
    run.SetArguments(u"/s /l=C:\\Temp\\eject.log");
    // The run still ends with 0 after its own folder is deleted.
    EXPECT_EQ(run.Run(), 0);
    ASSERT_FALSE(run.fake.files.FolderExists(u"C:\\Setup"));
    const std::vector<Text> log = run.Log(u"C:\\Temp\\eject.log");
    // Only the tail of the log is compared. The eject tags follow the cached support folder step
    // and come just before the closing root tag.
    const std::vector<Text> end = {
        u"    </ExitScript>",   u"  </RunScript>",       u"  <Free>",
        u"  </Free>",           u"  <CachedSupportDir>", u"  </CachedSupportDir>",
        u"  <RemovableMediaPrematureEject>", u"  </RemovableMediaPrematureEject>", u"</Quorvane>",
    };
    ASSERT_GE(log.size(), end.size());
    EXPECT_EQ(std::vector<Text>(log.end() - static_cast<std::ptrdiff_t>(end.size()), log.end()), end);
    EXPECT_FALSE(run.fake.files.FolderExists(u"C:\\Temp\\zev1"));
}

TEST(Startup, SupportFolderSkipsTakenNamesAndIsRemovedAtTheEnd) {
    EngineRun run;
    run.SetScript(OneStatementScript());
    // zev1 is taken by a folder and zev2 by a plain file, so the support folder becomes zev3. An
    // entry of either kind makes a name taken.
    run.fake.files.AddFolder(u"C:\\Temp\\zev1");
    run.fake.files.AddFile(u"C:\\Temp\\zev2", "a plain file");
    run.SetArguments(u"/s");
    EXPECT_EQ(run.Run(), 0);
    ASSERT_EQ(run.fake.files.private_folders.size(), 1u);
    EXPECT_EQ(run.fake.files.private_folders[0], u"C:\\Temp\\zev3");
    // zev3 is removed at the end, while the zev1 the test made is left alone. No zev.tmp file was
    // written either.
    EXPECT_FALSE(run.fake.files.FolderExists(u"C:\\Temp\\zev3"));
    EXPECT_TRUE(run.fake.files.FolderExists(u"C:\\Temp\\zev1"));
    EXPECT_FALSE(run.fake.files.FileExists(u"C:\\Temp\\zev.tmp"));
}

TEST(Startup, ResourceArchiveIsUnpackedIntoTheSupportFolder) {
    EngineRun run;
    // The run removes the support folder at its end: a plug-in looks while the script runs.
    StatementTableBuilder script;
    script.Add(u"Probe", {u"", u"probe.dll"});
    // Listing Probe in section 5 makes the run call the probe.dll registered below, from the
    // support folder, while the script runs.
    script.Sections().Section(5).push_back(u"Probe");
    run.SetScript(script);
    run.SetArguments(u"/s");
    run.fake.archives.AddArchive(u"C:\\Setup\\setup.res", {{u"readme.txt", "resource"}, {u"probe.dll", "MZ"}});
    std::optional<std::string> seen;
    // The plug-in's reply is a name and a value separated by a comma. "DONE,yes" sets DONE to yes,
    // as the last check shows.
    run.fake.libraries.Register(u"C:\\Temp\\zev1\\probe.dll",
                                [&](TextView, TextView, const PluginLibrary::ProgressFunction&) -> std::optional<Text> {
                                    seen = run.fake.files.Contents(u"C:\\Temp\\zev1\\readme.txt");
                                    return u"DONE,yes";
                                });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(seen.value_or("<missing>"), "resource");
    EXPECT_EQ(run.variables.ValueOf(u"DONE"), u"yes");
}

struct FailureCase {
    const char* name;
    int expected_exit;
    const char16_t* message;
};

TEST(Startup, StartFailuresEndWithTheirExitCodeAndMessage) {
    // Each case picks its setup by name. "no script" uses an executable stub with no script
    // appended. "no resource" deletes the resource archive. "bad resource" makes the first Extract
    // call fail with code 1001.
    const FailureCase cases[] = {
        {"no script", kExitNoScript, u"For internal use only"},
        {"no resource", kExitResourceMissing, u"Setup resource not found"},
        {"bad resource", kExitResourceUnreadable, u"Setup resource decompression failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun run;
        if (std::string_view(c.name) == "no script")
            run.fake.files.AddFile(u"C:\\Setup\\setup.exe", testing::MakeStubImage());
        else
            run.SetScript(OneStatementScript());
        if (std::string_view(c.name) == "no resource") ASSERT_TRUE(run.fake.files.DeleteFile(u"C:\\Setup\\setup.res"));
        if (std::string_view(c.name) == "bad resource") run.fake.archives.calls.FailCall(u"Extract", 1001);
        EXPECT_EQ(run.Run(), c.expected_exit);
        // Exactly one error message is shown. It is owned by the preparation window, since these
        // runs are neither silent nor update runs.
        ASSERT_EQ(run.fake.ui.messages.size(), 1u);
        EXPECT_EQ(run.fake.ui.messages[0].text, c.message);
        EXPECT_EQ(run.fake.ui.messages[0].caption, u"Quorvane Wizard");
        EXPECT_EQ(run.fake.ui.messages[0].icon, MessageIcon::Error);
        EXPECT_TRUE(run.fake.ui.messages[0].owned_by_preparation_window);
        // Nothing of ours stays in the user's temporary folder.
        EXPECT_FALSE(run.fake.files.FolderExists(u"C:\\Temp\\zev1"));
    }
}

TEST(Startup, SilentStartFailureShowsNothing) {
    EngineRun run;
    run.fake.files.AddFile(u"C:\\Setup\\setup.exe", testing::MakeStubImage());
    // The upper-case switch is silent too: the run fails with the no-script code but shows
    // nothing.
    run.SetArguments(u"/S");
    EXPECT_EQ(run.Run(), kExitNoScript);
    EXPECT_TRUE(run.fake.ui.messages.empty());
}

TEST(Startup, DamagedScriptIsARuntimeErrorInInstall) {
    EngineRun run;
    // Bytes gives the serialized script. Cutting it in half leaves a script that is present but
    // unreadable, which is reported as a runtime error and not as a missing script.
    std::string bytes = OneStatementScript().Bytes();
    bytes.resize(bytes.size() / 2);
    run.fake.files.AddFile(u"C:\\Setup\\setup.exe", testing::MakeStubImage() + bytes);
    EXPECT_EQ(run.Run(), kExitRuntimeError);
    ASSERT_EQ(run.fake.ui.messages.size(), 1u);
    EXPECT_TRUE(run.fake.ui.messages[0].text.starts_with(u"Runtime error in install: "));
    EXPECT_TRUE(run.fake.ui.messages[0].owned_by_preparation_window);
    EXPECT_FALSE(run.fake.files.FolderExists(u"C:\\Temp\\zev1"));
}

TEST(Startup, MessagesWithoutAPreparationWindowHaveNoOwner) {
    EngineRun run;
    run.fake.files.AddFile(u"C:\\Setup\\setup.exe", testing::MakeStubImage());
    // /update opens no preparation window, so the message still appears but has no owner.
    run.SetArguments(u"/update");
    EXPECT_EQ(run.Run(), kExitNoScript);
    ASSERT_EQ(run.fake.ui.messages.size(), 1u);
    EXPECT_EQ(run.fake.ui.messages[0].text, u"For internal use only");
    EXPECT_FALSE(run.fake.ui.messages[0].owned_by_preparation_window);
}

TEST(Startup, ScriptIsLoadedFromTheExecutableWithoutACopyOnDisk) {
    EngineRun run;
    run.SetScript(OneStatementScript());
    // A folder where a copy of the script would have gone must not matter.
    run.fake.files.AddFolder(u"C:\\Temp\\zev.tmp");
    run.SetArguments(u"/s");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.fake.files.FolderExists(u"C:\\Temp\\zev.tmp"));
    // Nothing was written to the temporary folder outside the support folder, which is gone.
    EXPECT_TRUE(run.fake.files.FilesUnder(u"C:\\Temp").empty());
    ASSERT_EQ(run.fake.files.private_folders.size(), 1u);
    EXPECT_EQ(run.fake.files.private_folders[0], u"C:\\Temp\\zev1");
}

TEST(Startup, PreparationWindowShowsTheBuiltInLogoThenTheProductsOwn) {
    EngineRun run;
    run.SetScript(OneStatementScript());
    // The built-in logo comes from an executable resource and the product's logo from the resource
    // archive. The expected order is built-in first, then the product's.
    run.fake.system.resources[u"ZERERU"] = "\x89PNG built-in";
    run.fake.archives.AddArchive(u"C:\\Setup\\setup.res", {{u"quorvane.png", "\x89PNG product"}});
    EXPECT_EQ(run.Run(), 0);
    const std::vector<std::optional<std::string>> expected = {"\x89PNG built-in", "\x89PNG product"};
    EXPECT_EQ(run.fake.ui.logos_shown, expected);

    // Without a logo of the product's own the built-in one is shown again.
    EngineRun plain;
    plain.SetScript(OneStatementScript());
    plain.fake.system.resources[u"ZERERU"] = "\x89PNG built-in";
    EXPECT_EQ(plain.Run(), 0);
    const std::vector<std::optional<std::string>> built_in_twice = {"\x89PNG built-in", "\x89PNG built-in"};
    EXPECT_EQ(plain.fake.ui.logos_shown, built_in_twice);
}

TEST(Startup, SilentRunWritesNoLogo) {
    EngineRun run;
    run.fake.system.resources[u"ZERERU"] = "\x89PNG built-in";
    run.SetArguments(u"/s");
    // Starts true, so the check fails if the plug-in is never called.
    bool logo_written = true;
    StatementTableBuilder script;
    script.Add(u"Probe", {u"", u"probe.dll"});
    script.Sections().Section(5).push_back(u"Probe");
    run.SetScript(script);
    run.fake.archives.AddArchive(u"C:\\Setup\\setup.res", {{u"probe.dll", "MZ"}});
    run.fake.libraries.Register(u"C:\\Temp\\zev1\\probe.dll",
                                [&](TextView, TextView, const PluginLibrary::ProgressFunction&) -> std::optional<Text> {
                                    // Checked while the script runs, while the support folder
                                    // still exists.
                                    logo_written = run.fake.files.FileExists(u"C:\\Temp\\zev1\\quorvane.png");
                                    return u"";
                                });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_FALSE(logo_written);
    EXPECT_TRUE(run.fake.ui.logos_shown.empty());
}

TEST(Startup, PreparationWindowLookFollowsTheWindowsVersion) {
    struct Case {
        const char* name;
        OsVersion version;
        std::optional<uint32_t> start_colour;
        std::optional<uint32_t> accent_colour;
        PreparationWindowLook look;
    };
    // Windows 7 keeps the caption at full opacity 255. Windows 8 and 8.1 use alpha 224 and ignore
    // the colour values, as the 8.1 case shows. Windows 10 and later drop the caption and blur
    // behind. They set accent flags 2 only when a colour value exists, even a zero one. If both
    // values exist, the start colour wins: 0xFF563412 gives 0xAA563412. The accent value
    // 0x55ABCDEF alone gives 0x00ABCDEF, so only the low three bytes carry over.
    const Case cases[] = {
        {"Windows 7", {6, 1, 7601}, std::nullopt, std::nullopt, {u"Quorvane Wizard", 255, false, 0, 0}},
        {"Windows 8", {6, 2, 9200}, std::nullopt, std::nullopt, {u"Quorvane Wizard", 224, false, 0, 0}},
        {"Windows 8.1", {6, 3, 9600}, 0xFF102030, std::nullopt, {u"Quorvane Wizard", 224, false, 0, 0}},
        {"Windows 10 without accent", {10, 0, 19045}, std::nullopt, std::nullopt, {u"", 255, true, 0, 0}},
        {"Windows 10 start colour", {10, 0, 19045}, 0xFF563412, 0xFFABCDEF, {u"", 255, true, 2, 0xAA563412}},
        {"Windows 10 accent colour", {10, 0, 19045}, std::nullopt, 0x55ABCDEF, {u"", 255, true, 2, 0x00ABCDEF}},
        {"Windows 11", {10, 0, 22631}, 0x00000000, std::nullopt, {u"", 255, true, 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun run;
        run.SetScript(OneStatementScript());
        run.fake.system.version = c.version;
        // Colours are written as DWORD values in the 32-bit view of the current user's hive under
        // kAccentKey.
        if (c.start_colour)
            ASSERT_TRUE(run.fake.registry.WriteValue(RegistryView::Bits32, RegistryRoot::CurrentUser, kAccentKey,
                                                     u"StartColorMenu", RegistryValue::Dword(*c.start_colour)));
        if (c.accent_colour)
            ASSERT_TRUE(run.fake.registry.WriteValue(RegistryView::Bits32, RegistryRoot::CurrentUser, kAccentKey,
                                                     u"AccentColorMenu", RegistryValue::Dword(*c.accent_colour)));
        EXPECT_EQ(run.Run(), 0);
        ASSERT_EQ(run.fake.ui.preparation_looks.size(), 1u);
        const PreparationWindowLook& look = run.fake.ui.preparation_looks[0];
        EXPECT_EQ(look.caption, c.look.caption);
        EXPECT_EQ(look.alpha, c.look.alpha);
        EXPECT_EQ(look.blur_behind, c.look.blur_behind);
        EXPECT_EQ(look.accent_flags, c.look.accent_flags);
        EXPECT_EQ(look.gradient_colour, c.look.gradient_colour);
    }
}

TEST(Startup, UnexpectedEndIsTheLastLogLineAndAMessage) {
    struct Case {
        const char* arguments;
        bool message;
    };
    // The silent run should log the error and show nothing. The interactive run should both log it
    // and show a message.
    for (const Case& c : {Case{"/s /l=C:\\Data\\setup.log", false}, Case{"/l=C:\\Data\\setup.log", true}}) {
        SCOPED_TRACE(c.arguments);
        EngineRun run;
        run.fake.files.AddFolder(u"C:\\Data");
        StatementTableBuilder script;
        script.Add(u"Probe", {u"", u"probe.dll"});
        script.Sections().Section(5).push_back(u"Probe");
        run.SetScript(script);
        run.fake.archives.AddArchive(u"C:\\Setup\\setup.res", {{u"probe.dll", "MZ"}});
        // What the process's last-resort handlers do, from a thread of their own, when a
        // crash ends the engine mid-run; the process then ends at once.
        std::vector<Text> log;
        run.fake.libraries.Register(u"C:\\Temp\\zev1\\probe.dll",
                                    [&](TextView, TextView, const PluginLibrary::ProgressFunction&) -> std::optional<Text> {
                                        LogUnexpectedEnd(u"Stack overflow");
                                        ShowUnexpectedEnd(u"Stack overflow");
                                        // The log is read inside the plug-in, while the run is
                                        // still going, so the error line must already be its last
                                        // line.
                                        log = run.Log(u"C:\\Data\\setup.log");
                                        return u"DONE,1";
                                    });
        run.SetArguments(FromUtf8(c.arguments));
        // The exit code is not checked; only the log and the messages are.
        run.Run();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), u"  <Error>Stack overflow</Error>");
        if (c.message) {
            ASSERT_EQ(run.fake.ui.messages.size(), 1u);
            EXPECT_EQ(run.fake.ui.messages[0].text, u"Runtime error in install: Stack overflow");
            // The wizard title as the script has set it by then.
            EXPECT_EQ(run.fake.ui.messages[0].caption, u"Test Product - Quorvane Wizard");
            EXPECT_EQ(run.fake.ui.messages[0].icon, MessageIcon::Error);
        } else {
            EXPECT_TRUE(run.fake.ui.messages.empty());
        }
    }
    // Outside a run there is nothing to report to.
    LogUnexpectedEnd(u"Stack overflow");
    ShowUnexpectedEnd(u"Stack overflow");
}

TEST(Startup, InteractiveRunShowsThePreparationWindow) {
    EngineRun run;
    run.SetScript(OneStatementScript());
    EXPECT_EQ(run.Run(), 0);
    // Without arguments, exactly one preparation window is opened.
    EXPECT_EQ(run.fake.ui.preparation_windows, 1);
}

TEST(Startup, UpdateSwitchSuppressesThePreparationWindowOnly) {
    EngineRun run;
    run.SetScript(OneStatementScript());
    run.SetArguments(u"/update");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.fake.ui.preparation_windows, 0);
}

TEST(Startup, CompatibilityMarkOnWindows7AndLater) {
    EngineRun run;
    run.SetScript(OneStatementScript());
    run.SetArguments(u"/s");
    run.Run();
    // After a silent run, the value under the classes root for setup.exe is expected to read back
    // as empty text.
    EXPECT_EQ(ReadRegistryText(run.fake.registry, RegistryView::Bits32, RegistryRoot::ClassesRoot,
                               u"Applications\\setup.exe", u"IsHostApp"),
              Text(u""));
}

// ---- out-of-process extraction ----

TEST(OutOfProcessExtract, ExitCodesForMissingControlFileAndArchive) {
    EngineRun run;
    // The first word selects the mode, and the next argument, quoted here, is the control-file
    // path. No such file yields its own exit code.
    run.SetArguments(u"OutOfProcessExtract \"C:\\Temp\\job\"");
    EXPECT_EQ(run.Run(), kExitControlFileMissing);

    // Control lines: archive path, password (empty here), output folder and two flags. The archive
    // does not exist, so a different exit code follows.
    run.fake.files.AddFile(u"C:\\Temp\\job", "C:\\Setup\\nothing.7z\r\n\r\nC:\\Out\\\r\nTRUE\r\nTRUE\r\n");
    EXPECT_EQ(run.Run(), kExitArchiveMissing);
}

TEST(OutOfProcessExtract, ExtractsAndWritesAnEmptyResultLine) {
    EngineRun run;
    run.fake.archives.AddArchive(u"C:\\Media\\data.7z", {{u"a\\one.txt", "1"}, {u"two.txt", "2"}}, u"pw");
    // Here the flags are written as false and 1. The archive's password pw is given on the second
    // line.
    run.fake.files.AddFile(u"C:\\Temp\\job", "\xEF\xBB\xBF" "C:\\Media\\data.7z\r\npw\r\nC:\\Out\\\r\nfalse\r\n1\r\n");
    // A file named after the control path plus "items" lists the entries to take. Only a\one.txt
    // is extracted, and it lands in C:\Out without its folder.
    run.fake.files.AddFile(u"C:\\Temp\\jobitems", "a\\one.txt\r\n");
    run.SetArguments(u"OutOfProcessExtract C:\\Temp\\job");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.fake.files.ReadWholeFile(u"C:\\Out\\one.txt").value_or(""), "1");
    EXPECT_FALSE(run.fake.files.FileExists(u"C:\\Out\\two.txt"));
    // On success the control file is rewritten to hold just an empty result line.
    EXPECT_EQ(run.fake.files.ReadWholeFile(u"C:\\Temp\\job").value_or("?"), "\r\n");
}

TEST(OutOfProcessExtract, FailureTextIsWrittenBackAndNoFurtherProcessStarts) {
    EngineRun run;
    run.fake.archives.AddArchive(u"C:\\Media\\data.7z", {{u"one.txt", "1"}});
    // The next two Extract calls fail with 1018. The code is written back as "#1018", the exit
    // code stays 0, and no further process is started.
    run.fake.archives.calls.FailNextCalls(u"Extract", 1018, 2);
    run.fake.files.AddFile(u"C:\\Temp\\job", "C:\\Media\\data.7z\r\n\r\nC:\\Out\\\r\nTRUE\r\nTRUE\r\n");
    run.SetArguments(u"OutOfProcessExtract C:\\Temp\\job");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.fake.files.ReadWholeFile(u"C:\\Temp\\job").value_or("?"), "#1018\r\n");
    EXPECT_TRUE(run.fake.processes.runs.empty());
}

TEST(OutOfProcessExtract, LowerCaseWordStartsANormalRun) {
    EngineRun run;
    run.SetScript(OneStatementScript());
    // The mode word is matched only as written, so the lower-case word starts a normal run, which
    // creates one support folder.
    run.SetArguments(u"outofprocessextract /s");
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.fake.files.private_folders.size(), 1u);
}

TEST(OutOfProcessExtract, ControlFlagsReadAsWordsOrNumbers) {
    struct Case { const char16_t* line; bool value; };
    // TRUE, true, 1 and -1 read as true. FALSE, 0, empty text and "yes" read as false.
    const Case cases[] = {{u"TRUE", true}, {u"true", true}, {u"FALSE", false}, {u"1", true},
                          {u"0", false},   {u"-1", true},   {u"", false},      {u"yes", false}};
    for (const auto& c : cases) EXPECT_EQ(ReadControlFlag(c.line), c.value) << ToUtf8(c.line);
}

}  // namespace
}  // namespace zev
