// Registration for real: a silent per-machine install lists the product among the
// installed programs (every value of its uninstall key, in both registry views), keeps
// its engine and state in the cache folder, and writes its tags; the UninstallString,
// run from that cache as Windows runs it, removes the files, the keys, the tags and the
// cache, leaving drive_c and the registry as they were.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/machine_snapshot.h"
#include "tests/e2e/wine_harness.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

// The product code names the identity cache key, the second uninstall key and the four native logs
// in the cache, and is the first line of instance.dat.
constexpr char kProductCode[] = "{6A1F2B3C-4D5E-4F60-8172-93A4B5C6D7E8}";
// The revision code names the cache folder under C:\ProgramData that keeps the engine after the
// install, and is the second line of instance.dat.
constexpr char kRevisionCode[] = "{7B2A3C4D-5E6F-4071-8283-A4B5C6D7E8F9}";
// The title names the main uninstall key and the tag file, is the third line of instance.dat, and
// must appear between the tag's product_title elements.
constexpr char kTitle[] = "Quorvane Registration Test";
// Reaches the script as the SWID compile variable; it is the tag file's name prefix and also names
// a second folder under C:\ProgramData that holds a copy of the tag.
constexpr char kRegistrationId[] = "regid.2026-12.com.delvenor";

// Returns what a script wrote with Write to Text File, without a leading UTF-8 byte order mark or
// trailing line ends, so it can be compared with a bare word such as COMPLETE.
std::string ResultLine(const fs::path& file) {
    std::string text = ReadFileBytes(file);
    // These three bytes are the UTF-8 byte order mark.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// drive_c and the keys a registration touches, in both views.
MachineSnapshot Machine(const fs::path& setup_folder) {
    // The setup folder is skipped because the runs write their logs and result files there, which
    // must not count as leftovers.
    SnapshotScope scope;
    scope.skipped_folders = {setup_folder};
    // Each of the four keys is taken in each view, so the snapshot covers eight key trees besides
    // drive_c.
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
        for (const char* key : {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "HKLM\\Software\\Delvenor",
                                "HKCU\\Software\\Delvenor"})
            scope.registry_keys.emplace_back(key, view);
    // Both snapshots use the same scope, so comparing them with == only reports real changes.
    return TakeMachineSnapshot(scope);
}

// A single script does both jobs: with REMOVE=TRUE it applies the removal and writes
// uninstall.txt; otherwise it installs the one file of F1 and writes install.txt, each holding the
// RESULT of Apply Changes.
TEST(Registration, InstallRegistersAndTheUninstallStringRemovesEverything) {
    const fs::path folder = Wine().NewSetupFolder();
    // The setup folder as the engine sees it, used in the script for the result file paths and for
    // the install log.
    const std::string f = Wine().WindowsPath(folder);
    // Clears the target folder first, so the before snapshot lacks it and the final comparison can
    // require it gone.
    fs::remove_all(Wine().HostPath("C:\\Quorvane Registration"));
    // The only file of the F1 group; its text is checked in the target folder after the install.
    WriteFileBytes(folder / "setup" / "files" / "readme.txt", "read me");
    const std::string source =
        std::string("@product-code ") + kProductCode + "\n@revision-code " + kRevisionCode + "\n@title \"" + kTitle +
        "\"\n"
        "@publisher \"Delvenor Test Labs\"\n"
        "@contact \"support@example.com\"\n"
        "@help-link \"https://example.com/help\"\n"
        "@update-url \"https://example.com/update\"\n"
        "@comments \"Registers itself\"\n"
        "@version \"3.7.2\"\n"
        "@compile-variable \"SWID\" \"" + kRegistrationId + "\"\n"
        "@files \"F1\"\n"
        "@file \"files\\readme.txt\" \"\"\n"
        "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n"
        "Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n"
        "Set Variable \"ALLUSERS\" \"TRUE\"\n"
        "Set Variable \"TARGETDIR\" \"C:\\Quorvane Registration\\\"\n"
        "Set Variable \"COMPANY\" \"Delvenor Test Labs\"\n"
        "Set Variable \"VERSION\" \"3.7.2\"\n"
        "If \"REMOVE\" \"4\" \"TRUE\" \"FALSE\"\n"
        "  Apply Changes \"\" \"RESULT\" \"FALSE\" \"TRUE\"\n"
        "  Write to Text File \"" + f + "\\uninstall.txt\" \"$RESULT$\" \"FALSE\"\n"
        "Else\n"
        "  [header \"F1\"] Install Files \"\" \"\" \"C:\\Quorvane Registration\" \"FALSE\" \"FALSE\" \"FALSE\" "
        "\"FALSE\" \"\" \"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\"\n"
        "  Apply Changes \"\" \"RESULT\" \"TRUE\" \"FALSE\"\n"
        "  Write to Text File \"" + f + "\\install.txt\" \"$RESULT$\" \"FALSE\"\n"
        "End\n";
    // The script is built into folder/setup, which the snapshots skip along with the rest of the
    // setup folder.
    const ZevcBuildResult built = ZevcBuild(source, folder / "setup");
    ASSERT_TRUE(built.Succeeded()) << built.description;
    // Taken after the build and before the install, so only the install and removal can make a
    // difference.
    const MachineSnapshot before = Machine(folder);

    // /s runs without user interface; /l names the log that is printed if the install result is
    // not COMPLETE.
    const WineRunResult installed =
        Wine().Run(folder / "setup" / "setup.exe", {"/s", "/l=" + f + "\\install.log"}, {.timeout = std::chrono::seconds(120)});
    ASSERT_TRUE(installed.Finished()) << installed.description;
    EXPECT_EQ(installed.exit_code, 0u);
    ASSERT_EQ(ResultLine(folder / "install.txt"), "COMPLETE") << ReadFileBytes(folder / "install.log");
    EXPECT_EQ(ReadFileBytes(Wine().HostPath("C:\\Quorvane Registration\\readme.txt")), "read me");

    // The 32-bit engine's per-machine keys: in its own view, and below WOW6432Node in the
    // 64-bit view.
    const std::string cache = std::string("C:\\ProgramData\\") + kRevisionCode + "\\";
    // The engine path that the uninstall values point to: setup.exe inside the cache folder.
    const std::string engine = cache + "setup.exe";
    // Each entry pairs a view with the prefix that reaches the 32-bit keys through it.
    const struct {
        RegistryView view;
        std::string software;
    } views[] = {{RegistryView::Bits32, "HKLM\\Software\\"}, {RegistryView::Bits64, "HKLM\\Software\\WOW6432Node\\"}};
    for (const auto& view : views) {
        // The main uninstall key is named by the title, not by the product code.
        const std::string key = view.software + "Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kTitle;
        // UninstallString quotes the cached engine and adds REMOVE=TRUE MODIFY=FALSE; the removal
        // below passes those two words as its arguments.
        const struct {
            const char* name;
            std::string value;
        } strings[] = {
            {"DisplayIcon", engine},
            {"DisplayName", kTitle},
            {"UninstallString", "\"" + engine + "\" REMOVE=TRUE MODIFY=FALSE"},
            {"ModifyPath", engine},
            {"Publisher", "Delvenor Test Labs"},
            {"Contact", "support@example.com"},
            {"HelpLink", "https://example.com/help"},
            {"URLUpdateInfo", "https://example.com/update"},
            {"Comments", "Registers itself"},
            {"DisplayVersion", "3.7.2"},
            {"InstallLocation", "C:\\Quorvane Registration\\"},
        };
        for (const auto& value : strings)
            EXPECT_EQ(Wine().QueryRegistryString(key, value.name, view.view), value.value) << key << " " << value.name;
        // VersionMajor and VersionMinor are the first two parts of @version 3.7.2, stored as
        // DWORDs: 3 and 7.
        EXPECT_EQ(Wine().QueryRegistryDword(key, "VersionMajor", view.view), 3u) << key;
        EXPECT_EQ(Wine().QueryRegistryDword(key, "VersionMinor", view.view), 7u) << key;
        // The identity cache key's default value is the cache folder with its trailing backslash.
        const std::string ident = view.software + "Delvenor\\Quorvane\\Ident.Cache\\" + kProductCode;
        EXPECT_EQ(Wine().QueryRegistryString(ident, "", view.view), cache) << ident;
        // A second uninstall key, named by the product code, has an UninstallString of the bare
        // engine path with no quotes or arguments.
        EXPECT_EQ(Wine().QueryRegistryString(view.software + "Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                                                 kProductCode,
                                             "UninstallString", view.view),
                  cache + "setup.exe");
    }

    const fs::path cache_folder = Wine().HostPath(cache);
    // Each of these seven files must be present in the cache folder.
    for (const char* name : {"setup.exe", "setup.res", "zev.lib", "setup.dat", "setup.par", "setup.lnk", "instance.dat"})
        EXPECT_TRUE(fs::is_regular_file(cache_folder / name)) << name;
    for (const char* suffix : {".native.elements.log", ".native.data.log", ".native.weight.log", ".native.bitness.log"})
        EXPECT_TRUE(fs::is_regular_file(cache_folder / (std::string(kProductCode) + suffix))) << suffix;
    // The cached engine is a byte-for-byte copy of the built setup.exe.
    EXPECT_EQ(ReadFileBytes(cache_folder / "setup.exe"), ReadFileBytes(folder / "setup" / "setup.exe"));
    // instance.dat holds the product code, revision code and title, one per line, each ended by
    // CRLF.
    EXPECT_EQ(ReadFileBytes(cache_folder / "instance.dat"),
              std::string(kProductCode) + "\r\n" + kRevisionCode + "\r\n" + kTitle + "\r\n");
    // The tag file name is the registration id, an underscore, the title and .swidtag.
    const std::string tag_name = std::string(kRegistrationId) + "_" + kTitle + ".swidtag";
    const std::string tag = ReadFileBytes(Wine().HostPath("C:\\Quorvane Registration\\" + tag_name));
    // The tag's title line is searched with its two-space indent and CRLF ending, so both the
    // layout and the line ends are checked.
    EXPECT_NE(tag.find("  <swid:product_title>Quorvane Registration Test</swid:product_title>\r\n"), std::string::npos)
        << tag;
    // The copy under C:\ProgramData\<registration id> must match the tag in the target folder
    // exactly.
    EXPECT_EQ(ReadFileBytes(Wine().HostPath(std::string("C:\\ProgramData\\") + kRegistrationId + "\\" + tag_name)), tag);

    // As Add/Remove Programs does: the UninstallString's program with its arguments.
    const WineRunResult removed = Wine().Run(cache_folder / "setup.exe", {"REMOVE=TRUE", "MODIFY=FALSE"},
                                             {.timeout = std::chrono::seconds(120)});
    ASSERT_TRUE(removed.Finished()) << removed.description;
    EXPECT_EQ(removed.exit_code, 0u);
    // The removal branch of the same script wrote COMPLETE.
    EXPECT_EQ(ResultLine(folder / "uninstall.txt"), "COMPLETE");
    // The whole target folder is gone, with the readme and the tag written there.
    EXPECT_FALSE(fs::exists(Wine().HostPath("C:\\Quorvane Registration")));

    // The engine that ran from the cache could not take its own program and archive
    // library with it, nor could the folder that holds them be renamed while the program
    // runs (Windows refuses that, and so does Wine): the folder keeps just those two, and
    // all three go at the next restart.
    MachineSnapshot after = Machine(folder);
    // Snapshot entries for drive_c are keyed as "drive " followed by the path below drive_c with
    // forward slashes.
    const std::string left = std::string("drive ProgramData/") + kRevisionCode;
    std::vector<std::string> kept;
    // Moves every entry under the cache folder from the snapshot into kept, so what remains can be
    // compared with before.
    for (auto it = after.begin(); it != after.end();) {
        if (!it->first.starts_with(left)) {
            ++it;
            continue;
        }
        kept.push_back(it->first);
        // erase returns the iterator to the next entry, so the loop does not advance it here.
        it = after.erase(it);
    }
    // In the snapshot's order: the folder, then its two remaining files.
    EXPECT_EQ(kept, (std::vector<std::string>{left, left + "/setup.exe", left + "/zev.lib"}));
    const auto pending = Wine().QueryRegistryValue("HKLM\\System\\CurrentControlSet\\Control\\Session Manager",
                                                   "PendingFileRenameOperations");
    ASSERT_TRUE(pending.has_value());
    // Pairs of source and destination, each ended by a zero; an empty destination deletes.
    std::string scheduled;
    // The value's bytes are UTF-16LE; each byte pair is joined low byte first, zeros become '|'
    // and non-ASCII units '?', so a scheduled deletion reads as the path then "||" (its own
    // terminator and the empty destination).
    for (size_t i = 0; i + 1 < pending->data.size(); i += 2) {
        const unsigned unit = pending->data[i] | (pending->data[i + 1] << 8);
        scheduled += unit == 0 ? '|' : unit < 128 ? static_cast<char>(unit) : '?';
    }
    const std::string windows_left = std::string("\\??\\C:\\ProgramData\\") + kRevisionCode;
    // The two files and the folder itself must each be scheduled for deletion.
    for (const std::string& path : {windows_left + "\\setup.exe", windows_left + "\\zev.lib", windows_left})
        EXPECT_NE(scheduled.find(path + "||"), std::string::npos) << path << " in " << scheduled;
    // The after snapshot is already taken; this does what the restart would, so later tests in the
    // same prefix start without the cache folder or the pending value.
    fs::remove_all(cache_folder);
    Wine().RunWineTool({"reg", "delete", "HKLM\\System\\CurrentControlSet\\Control\\Session Manager", "/v",
                        "PendingFileRenameOperations", "/f"});
    // With the cache entries removed, drive_c and every watched key must equal the snapshot taken
    // before the install.
    EXPECT_TRUE(after == before) << SnapshotDifferences(before, after);
}

}  // namespace
}  // namespace zev::e2e
