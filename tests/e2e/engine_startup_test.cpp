// The engine stub run for real: start-up, the setup log, exit codes, the support folder,
// plug-ins and out-of-process extraction.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/wine_harness.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

// The title "Spine Test" is what the media test later finds as TITLE in the variable dump.
const char kProductHeader[] =
    "@product-code {6A0E2C51-3B7D-4E19-8C2F-0D5A9B1E4F70}\n"
    "@revision-code {1F3C5E7A-9B2D-4C6E-8A0F-2B4D6F8A0C1E}\n"
    "@title \"Spine Test\"\n";

// Builds a setup from source text into a fresh setup folder; returns setup.exe.
fs::path BuildSetup(const std::string& body, std::map<std::string, std::string> side_files = {}) {
    // Each build gets a fresh folder, so no two tests share a setup.exe or a setup.log.
    const fs::path folder = Wine().NewSetupFolder();
    ZevcBuildOptions options;
    options.side_files = std::move(side_files);
    const ZevcBuildResult built = ZevcBuild(std::string(kProductHeader) + body, folder, options);
    EXPECT_TRUE(built.Succeeded()) << built.description;
    // The path is returned even when the build failed; EXPECT rather than ASSERT lets the later
    // run report the failure.
    return folder / "setup.exe";
}

// The log lies beside setup.exe and is passed to "/l=" as a Windows path.
std::string LogPathFor(const fs::path& setup) {
    return Wine().WindowsPath(setup.parent_path() / "setup.log");
}

// "key=value" lines (CR LF or LF) as a map; other lines are skipped.
std::map<std::string, std::string> KeyValueLines(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

TEST(EngineStartup, SilentRunLogsEveryPhaseAndLeavesNoSupportFolder) {
    // Clearing the temporary folder first means the support-folder check reflects only this run.
    Wine().ClearUserTempFolder();
    const fs::path setup = BuildSetup("Comment \"nothing to do\"\n");
    const WineRunResult run = Wine().Run(setup, {"/s", "/l=" + LogPathFor(setup)});
    ASSERT_TRUE(run.Finished()) << run.description;
    EXPECT_EQ(run.exit_code, 0u);
    // The whole log is compared line by line, so a missing, extra or reordered phase fails. The
    // indentation encodes how the phases nest.
    const std::vector<std::string> expected = {
        "<Quorvane>",           "    <SupportDir>",    "    </SupportDir>",   "  <SetupSplash>",
        "    <StubSize>",       "    </StubSize>",     "    <StubData>",      "    </StubData>",
        "    <GlobalLists>",    "    </GlobalLists>",  "    <ExtractArchive>", "    </ExtractArchive>",
        "    <ResourcePath>",   "    </ResourcePath>", "    <Dialogs>",       "    </Dialogs>",
        "  </SetupSplash>",     "  <RunScript>",       "    <Variables>",     "    </Variables>",
        "    <CompileScript>",  "    </CompileScript>", "    <BootStrap>",    "    </BootStrap>",
        "    <quib>",           "    </quib>",         "    <ExitScript>",    "    </ExitScript>",
        "  </RunScript>",       "  <Free>",            "  </Free>",           "  <CachedSupportDir>",
        "  </CachedSupportDir>", "</Quorvane>",
    };
    EXPECT_EQ(ReadSetupLog(setup.parent_path() / "setup.log"), expected);
    EXPECT_TRUE(Wine().SupportFolderNames().empty());
    // zev.tmp must not appear in the user's temporary folder after the run.
    EXPECT_FALSE(fs::exists(Wine().UserTempFolder() / "zev.tmp"));
}

TEST(EngineStartup, SupportFolderHoldingReadOnlyResourcesIsRemoved) {
    Wine().ClearUserTempFolder();
    const fs::path setup = BuildSetup("Comment \"nothing to do\"\n");
    const fs::path content = setup.parent_path() / "content";
    WriteFileBytes(content / "locked" / "locked.txt", "locked");
    WriteFileBytes(content / "open.txt", "open");
    // A read-only file inside a subfolder means the support folder's removal must cope with
    // read-only resources.
    fs::permissions(content / "locked" / "locked.txt",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    // The old setup.res is removed first because 7-Zip's "a" command adds to an existing archive
    // rather than replacing it.
    fs::remove(setup.parent_path() / "setup.res");
    const HostCommand pack{"7zz", {"a", "-bd", "-t7z", (setup.parent_path() / "setup.res").string(), "locked", "open.txt"},
                           content};
    const HostResult packed = RunHostCommand(pack);
    ASSERT_EQ(packed.exit_status, 0) << packed.standard_output;

    const WineRunResult run = Wine().Run(setup, {"/s", "/l=" + LogPathFor(setup)});
    ASSERT_TRUE(run.Finished()) << run.description;
    EXPECT_EQ(run.exit_code, 0u);
    const std::vector<std::string> log = ReadSetupLog(setup.parent_path() / "setup.log");
    // The closing tag shows that the resources were unpacked, so an empty support-folder list
    // means they were removed and not just never made.
    EXPECT_NE(std::find(log.begin(), log.end(), "    </ExtractArchive>"), log.end());
    EXPECT_TRUE(Wine().SupportFolderNames().empty());
}

TEST(EngineStartup, StartFailuresEndWithTheirExitCodes) {
    struct Case {
        const char* name;
        std::uint32_t exit_code;
    };
    // Each case is built from a good setup and broken in one way: 13, 14 or 15.
    const Case cases[] = {{"no script", 13}, {"no resource archive", 14}, {"damaged resource archive", 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path setup = BuildSetup("Comment \"x\"\n");
        const std::string name = c.name;
        // The built setup.exe is overwritten with the bare stub, which is the "no script" case.
        if (name == "no script") fs::copy_file(Win32Binary("zevstub.exe"), setup, fs::copy_options::overwrite_existing);
        if (name == "no resource archive") fs::remove(setup.parent_path() / "setup.res");
        // setup.res is overwritten, not removed, so the file exists but does not hold the built
        // archive.
        if (name == "damaged resource archive") WriteFileBytes(setup.parent_path() / "setup.res", "7z\xBC\xAF\x27\x1C garbage");
        const WineRunResult run = Wine().Run(setup, {"/s"});
        ASSERT_TRUE(run.Finished()) << run.description;
        EXPECT_EQ(run.exit_code, c.exit_code);
    }
}

TEST(EngineStartup, StubImportsOnlyKnownSystemLibrariesAndTheArchiveLibrary) {
    // A library imported at load time is searched beside the executable first unless the
    // system maps it from its known libraries, so a planted comctl32.dll or version.dll
    // in a download folder would run before the engine. These are known libraries on
    // every Windows version from 7 on; "zev.lib" lies beside the executable by design.
    const std::set<std::string> allowed = {
        "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll",   "imagehlp.dll",
        "imm32.dll",    "kernel32.dll", "msctf.dll",   "msvcrt.dll",  "normaliz.dll", "nsi.dll",
        "ole32.dll",    "oleaut32.dll", "psapi.dll",   "rpcrt4.dll",  "sechost.dll",  "setupapi.dll",
        "shell32.dll",  "shlwapi.dll",  "user32.dll",  "wldap32.dll", "ws2_32.dll",   "zev.lib",
    };
    // The archive library is loaded from the same folder, so its own imports count too.
    for (const char* image : {"zevstub.exe", "zev.lib"}) {
        SCOPED_TRACE(image);
        const PeImageFacts facts = InspectPeImage(Win32Binary(image));
        ASSERT_TRUE(facts.error.empty()) << facts.error;
        // "pei-i386" requires both images to be 32-bit PE files.
        EXPECT_EQ(facts.file_format, "pei-i386");
        EXPECT_FALSE(facts.imported_dlls.empty());
        bool archive_library = false;
        for (const std::string& dll : facts.imported_dlls) {
            std::string lower;
            // Import names may use any case, so each one is lower-cased before it is looked up in
            // allowed.
            for (char c : dll) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_TRUE(allowed.count(lower)) << dll;
            archive_library = archive_library || lower == "zev.lib";
        }
        // Only the stub may import zev.lib; the archive library must not name itself.
        EXPECT_EQ(archive_library, std::string(image) == "zevstub.exe");
    }
}

// The application manifest seen from inside the engine process, by the test plug-in.
TEST(EngineStartup, ManifestGivesTheTrueVersionCommonControls6AndDpiAwareness) {
    // The report gets its own folder, so the setup folder's contents stay as built.
    const fs::path report_host = Wine().NewSetupFolder("ProcessReport") / "process.txt";
    const std::string plugin = ReadFileBytes(Win32Binary("testplugin.dll"));
    const fs::path setup = BuildSetup(
        "@plugin \"Test Plug-In\"\n"
        "@support \"testplugin.dll\"\n"
        "Test Plug-In \"process," + Wine().WindowsPath(report_host) + "\" \"testplugin.dll\"\n",
        {{"testplugin.dll", plugin}});
    struct Case {
        const char* windows;
        const char* version;
    };
    // Without a manifest naming them, Windows 8.1 and 10 report themselves as 6.2.
    for (const Case& c : {Case{"win10", "version=10.0"}, Case{"win81", "version=6.3"}}) {
        SCOPED_TRACE(c.windows);
        ASSERT_TRUE(Wine().SetWindowsVersion(c.windows));
        // The previous report is removed, so a stale file from the other Windows version cannot
        // pass.
        fs::remove(report_host);
        const WineRunResult run = Wine().Run(setup, {"/s"});
        ASSERT_TRUE(run.Finished()) << run.description;
        EXPECT_EQ(run.exit_code, 0u);
        std::map<std::string, std::string> facts = KeyValueLines(ReadFileBytes(report_host));
        // Prefixing "version=" makes a missing key show up as "version=" in the failure message.
        EXPECT_EQ("version=" + facts["version"], c.version);
        // The loaded comctl32 must come from the side-by-side common-controls 6.0 folder, which
        // shows the manifest's dependency took effect.
        EXPECT_NE(facts["comctl32"].find("\\winsxs\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
                  std::string::npos)
            << facts["comctl32"];
        EXPECT_EQ(facts["dpiaware"], "1");
    }
    // Later tests expect win10, so the version is set back after the loop.
    Wine().SetWindowsVersion("win10");
}

TEST(EngineStartup, ScriptIsNeverCopiedToTheTemporaryFolder) {
    Wine().ClearUserTempFolder();
    // A folder in the way of a fixed copy name used to block every setup of the user.
    fs::create_directories(Wine().UserTempFolder() / "zev.tmp");
    const fs::path setup = BuildSetup("Comment \"nothing to do\"\n");
    const WineRunResult run = Wine().Run(setup, {"/s", "/l=" + LogPathFor(setup)});
    ASSERT_TRUE(run.Finished()) << run.description;
    EXPECT_EQ(run.exit_code, 0u);
    // A last line of "</Quorvane>" shows that the run got through every phase despite the folder.
    EXPECT_EQ(ReadSetupLog(setup.parent_path() / "setup.log").back(), "</Quorvane>");
    EXPECT_TRUE(fs::is_directory(Wine().UserTempFolder() / "zev.tmp"));
    EXPECT_TRUE(Wine().SupportFolderNames().empty());
    // The folder is removed so it does not disturb later tests.
    fs::remove_all(Wine().UserTempFolder() / "zev.tmp");
}

TEST(EngineStartup, SetupsStartedTogetherDoNotCollide) {
    Wine().ClearUserTempFolder();
    const fs::path setup = BuildSetup("Comment \"nothing to do\"\n");
    WineRunOptions options;
    options.timeout = std::chrono::seconds(120);
    // Six rounds give a timing collision between the copies more chances to show up.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const WineRunResult run =
            Wine().Run(Win32Binary("startprobe.exe"), {"together", "4", Wine().WindowsPath(setup), "/s"}, options);
        ASSERT_TRUE(run.Finished()) << run.description;
        // One "exit=0" line is expected for each of the four setups started together.
        EXPECT_EQ(run.standard_output, "exit=0\r\nexit=0\r\nexit=0\r\nexit=0\r\n");
        EXPECT_EQ(run.exit_code, 0u);
    }
    EXPECT_TRUE(Wine().SupportFolderNames().empty());
}

TEST(EngineStartup, CrashEndsWithTheRuntimeErrorCodeAndALastLogLine) {
    struct Case {
        const char* command;
        const char* last_line_start;
    };
    const Case cases[] = {
        {"crash", "  <Error>Access violation at address "},
        {"overflow", "  <Error>Stack overflow</Error>"},
    };
    const std::string plugin = ReadFileBytes(Win32Binary("testplugin.dll"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Wine().ClearUserTempFolder();
        const fs::path setup = BuildSetup(
            "@plugin \"Test Plug-In\"\n"
            "@support \"testplugin.dll\"\n"
            "Comment \"first\"\n"
            "Test Plug-In \"" + std::string(c.command) + "\" \"testplugin.dll\"\n",
            {{"testplugin.dll", plugin}});
        const WineRunResult run = Wine().Run(setup, {"/s", "/l=" + LogPathFor(setup)});
        ASSERT_TRUE(run.Finished()) << run.description;
        // Both kinds of crash end with exit code 11.
        EXPECT_EQ(run.exit_code, 11u);
        const auto log = ReadSetupLog(setup.parent_path() / "setup.log");
        ASSERT_FALSE(log.empty());
        // The access-violation address changes from run to run, so only the start of the last line
        // is compared.
        EXPECT_TRUE(log.back().starts_with(c.last_line_start)) << log.back();
    }
}

// Start-up's message box, the preparation window that owns it and the built-in logo,
// on three Windows versions. The resource archive is missing, so start-up stops with
// "Setup resource not found" while the preparation window is up.
TEST(EngineStartup, StartupMessageIsOwnedByThePreparationWindowOfEachWindowsVersion) {
    struct Case {
        const char* windows;
        const char* caption;
        const char* layered;
        const char* alpha;  // empty: none reported
    };
    const Case cases[] = {
        {"win7", "Quorvane Wizard", "0", ""},
        {"win81", "Quorvane Wizard", "1", "224"},
        {"win10", "", "0", ""},
    };
    const fs::path setup = BuildSetup("Comment \"never reached\"\n");
    // Without setup.res, start-up stops with exit code 14, the code of the "no resource archive"
    // case above, while the preparation window is showing.
    fs::remove(setup.parent_path() / "setup.res");
    const std::string builtin_logo = ReadFileBytes(fs::path(ZEV_SOURCE_DIR) / "resources" / "quorvane_logo.png");
    ASSERT_FALSE(builtin_logo.empty());
    WineRunOptions options;
    options.display = Display::Virtual;
    options.timeout = std::chrono::seconds(120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        ASSERT_TRUE(Wine().SetWindowsVersion(c.windows));
        Wine().ClearUserTempFolder();
        // Each Windows version gets its own logo file, so a file from an earlier case cannot
        // satisfy the comparison at 796.
        const fs::path logo_copy = setup.parent_path() / (std::string("logo-") + c.windows + ".png");
        const WineRunResult run = Wine().Run(
            Win32Binary("startprobe.exe"), {"messagebox", Wine().WindowsPath(logo_copy), Wine().WindowsPath(setup)},
            options);
        ASSERT_TRUE(run.Finished()) << run.description;
        EXPECT_EQ(run.exit_code, 0u) << run.standard_output;
        std::map<std::string, std::string> facts = KeyValueLines(run.standard_output);
        // The message box's caption is the same on all three versions; only the owner window's
        // caption, layering and alpha change.
        EXPECT_EQ(facts["box_caption"], "Quorvane Wizard");
        EXPECT_EQ(facts["box_text"], "Setup resource not found");
        EXPECT_EQ(facts["owner_class"], "TSetupInit");
        EXPECT_EQ(facts["owner_caption"], c.caption);
        EXPECT_EQ(facts["owner_layered"], c.layered);
        EXPECT_EQ(facts["owner_alpha"], c.alpha);
        EXPECT_EQ(facts["exit"], "14");
        EXPECT_EQ(ReadFileBytes(logo_copy), builtin_logo);
    }
    Wine().SetWindowsVersion("win10");
    EXPECT_TRUE(Wine().SupportFolderNames().empty());
}

TEST(EngineStartup, ArchivePasswordsAppearInNoLogAndNoFileLeftBehind) {
    Wine().ClearUserTempFolder();
    const fs::path folder = Wine().NewSetupFolder("PasswordData");
    WriteFileBytes(folder / "content" / "a.txt", "alpha");
    const std::string password = "Pw-7Hq2-zX9";
    // -mhe=on hides the names too, so every statement below needs the password.
    HostCommand pack{"7zz", {"a", "-bd", "-p" + password, "-mhe=on", (folder / "packed.7z").string(), "a.txt"},
                     folder / "content"};
    const HostResult packed = RunHostCommand(pack);
    ASSERT_EQ(packed.exit_status, 0) << packed.standard_output;
    const std::string archive = Wine().WindowsPath(folder / "packed.7z");
    const std::string out = Wine().WindowsPath(folder / "out");
    // The script holds only the variable $PW$; its value comes from "PW=" on the command line, so
    // the password is not stored in the built setup.
    const fs::path setup = BuildSetup(
        "Test 7Zip Archive \"" + archive + "\" \"$PW$\" \"R_TEST\"\n"
        "List 7Zip Archive \"" + archive + "\" \"$PW$\" \"R_LIST\"\n"
        "Extract 7Zip Archive \"" + archive + "\" \"" + out + "\" \"R_WRONG\" \"$PW$-wrong\" \"TRUE\" \"TRUE\"\n"
        "Extract 7Zip Archive \"" + archive + "\" \"" + out + "\" \"R_EXTRACT\" \"$PW$\" \"TRUE\" \"TRUE\"\n");
    const WineRunResult run = Wine().Run(setup, {"/s", "/l=" + LogPathFor(setup), "PW=" + password});
    ASSERT_TRUE(run.Finished()) << run.description;
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(ReadFileBytes(folder / "out" / "a.txt"), "alpha");
    ASSERT_FALSE(ReadSetupLog(setup.parent_path() / "setup.log").empty());
    std::string utf16;
    // This is the UTF-16LE form of the ASCII password, each character followed by a zero byte
    // ("Pw" becomes 'P',0,'w',0), so wide copies are caught as well.
    for (char c : password) utf16 += std::string{c, '\0'};
    // The scan covers the setup folder with its log, the data folder with the extracted output,
    // and the user's temporary folder.
    for (const fs::path& root : {setup.parent_path(), folder, Wine().UserTempFolder()}) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            const std::string bytes = ReadFileBytes(entry.path());
            EXPECT_EQ(bytes.find(password), std::string::npos) << entry.path();
            EXPECT_EQ(bytes.find(utf16), std::string::npos) << entry.path();
        }
    }
    EXPECT_TRUE(Wine().SupportFolderNames().empty());
}

// With media mode 3 a plug-in of a media folder that is not beside setup.exe is looked
// for in the folder that "/p=" names; without it a silent run ends the script.
TEST(EngineStartup, MediaPluginComesFromTheSourceFolderOfTheCommandLine) {
    const std::string plugin = ReadFileBytes(Win32Binary("testplugin.dll"));
    const fs::path sources = Wine().NewSetupFolder("Sources");
    // The file's name is the product code from kProductHeader, placed at the root of the sources
    // folder.
    WriteFileBytes(sources / "{6A0E2C51-3B7D-4E19-8C2F-0D5A9B1E4F70}", "");
    // The plug-in lies in a "Tools" subfolder, which matches the [media "Tools\"] prefix of the
    // statement.
    WriteFileBytes(sources / "Tools" / "testplugin.dll", plugin);
    const fs::path dump_host = Wine().NewSetupFolder("MediaDump") / "vars.txt";
    const fs::path setup = BuildSetup(
        "@media-mode 3\n"
        "@plugin \"Test Plug-In\"\n"
        "[media \"Tools\\\"] Test Plug-In \"dump," + Wine().WindowsPath(dump_host) + "\" \"testplugin.dll\"\n");

    WineRunResult run = Wine().Run(setup, {"/s", "/p=" + Wine().WindowsPath(sources), "/l=" + LogPathFor(setup)});
    ASSERT_TRUE(run.Finished()) << run.description;
    EXPECT_EQ(run.exit_code, 0u);
    // The dump holding the header's title shows that the plug-in was loaded from the "/p=" folder
    // and ran.
    EXPECT_NE(ReadFileBytes(dump_host).find(",TITLE,\"Spine Test\""), std::string::npos);

    fs::remove(dump_host);
    // The same setup is run again without "/p=", and the dump was removed beforehand, so its
    // absence at 862 shows that the plug-in did not run.
    run = Wine().Run(setup, {"/s", "/l=" + LogPathFor(setup)});
    ASSERT_TRUE(run.Finished()) << run.description;
    const auto log = ReadSetupLog(setup.parent_path() / "setup.log");
    // The runtime error must appear in the log as an exact line, including its indentation.
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "      <RuntimeError>setup(6): Original setup sources required to complete operation, sources "
                        "not found</RuntimeError>"),
              log.end());
    EXPECT_FALSE(fs::exists(dump_host));
}

}  // namespace
}  // namespace zev::e2e
