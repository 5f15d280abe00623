// The native engine for real: a silent setup records changes of every kind it applies
// and applies them at Apply Changes, an uninstall from the native logs puts drive_c and
// the registry back as they were, a failing install rolls back and restores what it
// overwrote, files in use are renamed or replaced at the restart, and version resources
// decide overwrites.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/machine_snapshot.h"
#include "tests/e2e/native_product.h"
#include "tests/e2e/wine_harness.h"
#include "tests/unit/versioned_image.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

// The install and uninstall builds of each test share this header, and so share the product and
// revision codes below.
const NativeProduct kProduct{
    "@product-code {7B2E4C19-6A0D-4F83-9E51-2C8D0A7F3B64}\n"
    "@revision-code {A41F0E7C-93B2-4D58-8C16-5E2A9D0B7F31}\n"
    "@title \"Native Engine Test\"\n"};
// This is the header's revision code. It names the folder under the setup folder's "cache" that
// holds the native logs, the journal and staged files.
constexpr char kCacheFolder[] = "{A41F0E7C-93B2-4D58-8C16-5E2A9D0B7F31}";
// This is the header's product code. It is the base name of the ".native.elements.log",
// ".native.bitness.log" and ".native.journal" files.
constexpr char kLogBase[] = "{7B2E4C19-6A0D-4F83-9E51-2C8D0A7F3B64}";

// Every file and folder of drive_c, without the test's setup folder.
MachineSnapshot DriveState(const fs::path& setup_folder) {
    // Only the drive is read, since the drive flag defaults to true and no registry keys are
    // given. The test's own setup folder is left out.
    return TakeMachineSnapshot({.skipped_folders = {setup_folder}});
}

// Only the registry is read. The HKLM key is watched in both views because the install writes
// "Bits" into each. The other roots cover the user-side settings and the 32-bit SharedDlls key.
MachineSnapshot MachineRegistry() {
    return TakeMachineSnapshot({.drive = false,
                                .registry_keys = {
                                    {"HKCU\\Software\\Quorvane Native", RegistryView::Bits64},
                                    {"HKLM\\Software\\Quorvane Native", RegistryView::Bits64},
                                    {"HKLM\\Software\\Quorvane Native", RegistryView::Bits32},
                                    {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", RegistryView::Bits32},
                                }});
}

TEST(NativeEngine, SilentInstallAppliesEveryKindAndUninstallPutsTheMachineBack) {
    const fs::path folder = Wine().NewSetupFolder();
    const std::string f = Wine().WindowsPath(folder);
    WriteFileBytes(folder / "install" / "files" / "app.txt", "application");
    // A version image followed by "lib". The check below reads from offset 0x600, so it expects
    // the image to take exactly 0x600 bytes.
    WriteFileBytes(folder / "install" / "files" / "lib.dll", testing::VersionedImage(0x10002, 0x30004) + "lib");
    // With DELAYUNTIL_APPLYCHANGES, each command is only recorded and nothing touches the machine
    // until Apply Changes. The two "Set 64 Bit Mode" lines switch the view for the second "Bits"
    // write and then switch it back.
    const std::string install_body =
        "@files \"F1\"\n"
        "@file \"files\\app.txt\" \"\"\n"
        "@file \"files\\lib.dll\" \"bin\"\n"
        "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n"
        "Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n"
        "Set Variable \"APP\" \"C:\\Quorvane Native\\App\"\n"
        "Create Folder \"$APP$\\Data\\Logs\"\n"
        "[header \"F1\"] Install Files \"\" \"\" \"$APP$\" \"TRUE\" \"FALSE\" \"FALSE\" \"FALSE\" \"\" \"FALSE\" "
        "\"FALSE\" \"FALSE\" \"FALSE\"\n"
        "Write Registry \"0\" \"1\" \"Software\\Quorvane Native\\Settings\" \"Name\" \"Value\" \"TRUE\" \"FALSE\"\n"
        "Write Registry \"0\" \"1\" \"Software\\Quorvane Native\\Settings\" \"Count\" \"42\" \"FALSE\" \"TRUE\"\n"
        "Write Registry \"0\" \"1\" \"Software\\Quorvane Native\\Settings\" \"List\" \"one\" \"FALSE\" \"APPEND\"\n"
        "Write Registry \"0\" \"1\" \"Software\\Quorvane Native\\Settings\" \"List\" \"two\" \"FALSE\" \"APPEND\"\n"
        "Write Registry \"0\" \"1\" \"Software\\Quorvane Native\\Settings\" \"Blob\" \"0A0B\" \"FALSE\" \"BINARY\"\n"
        "Write Registry \"0\" \"2\" \"SOFTWARE\\Quorvane Native\" \"Bits\" \"32\" \"TRUE\" \"FALSE\"\n"
        "Set 64 Bit Mode \"FALSE\" \"FALSE\" \"TRUE\"\n"
        "Write Registry \"0\" \"2\" \"SOFTWARE\\Quorvane Native\" \"Bits\" \"64\" \"TRUE\" \"FALSE\"\n"
        "Set 64 Bit Mode \"TRUE\" \"FALSE\" \"FALSE\"\n"
        "Edit INI File \"$APP$\" \"app.ini\" \"0\" \"Main\" \"Path\" \"$APP$\"\n"
        "Edit INI File \"$APP$\" \"app.ini\" \"3\" \"Main\" \"List\" \"b\"\n"
        "Copy/Move Local Files \"$APP$\" \"app.txt\" \"$APP$\\Data\" \"copy.txt\" \"TRUE\" \"|FALSE\"\n"
        "Delete Files \"$APP$\\Data\" \"*.tmp\" \"TRUE\" \"FALSE\"\n"
        "Apply Changes \"\" \"RESULT\" \"TRUE\" \"FALSE\"\n"
        "Write to Text File \"" + f + "\\install.txt\" \"$RESULT$\" \"FALSE\"\n";
    // The uninstall names no changes. Apply Changes with these flags is expected to undo what the
    // install's logs record.
    const std::string uninstall_body =
        "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n"
        "Apply Changes \"\" \"RESULT\" \"FALSE\" \"TRUE\"\n"
        "Write to Text File \"" + f + "\\uninstall.txt\" \"$RESULT$\" \"FALSE\"\n";
    const fs::path install = kProduct.Build(folder, "install", install_body);
    const fs::path uninstall = kProduct.Build(folder, "uninstall", uninstall_body);
    // Both baselines are taken after the builds exist, which sit in the skipped setup folder, and
    // before any install.
    const auto drive_before = DriveState(folder);
    const auto registry_before = MachineRegistry();

    const WineRunResult installed = RunSilent(install, folder);
    ASSERT_TRUE(installed.Finished()) << installed.description;
    EXPECT_EQ(installed.exit_code, 0u);
    EXPECT_EQ(ResultLine(folder / "install.txt"), "COMPLETE");
    const fs::path app = Wine().HostPath("C:\\Quorvane Native\\App");
    EXPECT_EQ(ReadFileBytes(app / "app.txt"), "application");
    // copy.txt comes from the Copy/Move command, which ran after Install Files had placed app.txt,
    // so the recorded order held at apply time.
    EXPECT_EQ(ReadFileBytes(app / "Data" / "copy.txt"), "application");
    EXPECT_TRUE(fs::is_directory(app / "Data" / "Logs"));
    EXPECT_EQ(ReadFileBytes(app / "bin" / "lib.dll").substr(0x600), "lib");
    // Mode 0 wrote "Path" and mode 3 wrote "List". The file is created with CRLF lines and nothing
    // else.
    EXPECT_EQ(ReadFileBytes(app / "app.ini"), "[Main]\r\nPath=C:\\Quorvane Native\\App\r\nList=b\r\n");
    EXPECT_EQ(Wine().QueryRegistryString("HKCU\\Software\\Quorvane Native\\Settings", "Name"), "Value");
    EXPECT_EQ(Wine().QueryRegistryDword("HKCU\\Software\\Quorvane Native\\Settings", "Count"), 42u);
    const auto list = Wine().QueryRegistryValue("HKCU\\Software\\Quorvane Native\\Settings", "List");
    ASSERT_TRUE(list.has_value());
    // The two APPEND writes build one multi-string value holding both items in order.
    EXPECT_EQ(list->strings, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(Wine().QueryRegistryString("HKLM\\Software\\Quorvane Native", "Bits", RegistryView::Bits32), "32");
    // The same key name holds "32" in the 32-bit view and "64" in the 64-bit view, so each write
    // went to the view in force when it was recorded.
    EXPECT_EQ(Wine().QueryRegistryString("HKLM\\Software\\Quorvane Native", "Bits", RegistryView::Bits64), "64");
    const fs::path logs = folder / "cache" / kCacheFolder;
    const std::string elements = ReadFileBytes(logs / (std::string(kLogBase) + ".native.elements.log"));
    // The elements log holds the inverses of what was applied. "Delete Registry" and "Remove INI
    // Entry" show that the registry and INI changes were recorded for undoing.
    EXPECT_NE(elements.find("Delete Registry\r\n"), std::string::npos) << elements;
    EXPECT_NE(elements.find("Remove INI Entry\r\n"), std::string::npos) << elements;
    EXPECT_NE(ReadFileBytes(logs / (std::string(kLogBase) + ".native.bitness.log")).find("x64\r\n"),
              std::string::npos);

    // The uninstall runs with the same setup folder, and so reads the logs the install left in its
    // cache.
    const WineRunResult uninstalled = RunSilent(uninstall, folder);
    ASSERT_TRUE(uninstalled.Finished()) << uninstalled.description;
    EXPECT_EQ(ResultLine(folder / "uninstall.txt"), "COMPLETE");
    const auto drive_after = DriveState(folder);
    const auto registry_after = MachineRegistry();
    // After the uninstall, both the drive and the four registry roots must match their baselines
    // entry for entry.
    EXPECT_TRUE(drive_after == drive_before) << SnapshotDifferences(drive_before, drive_after);
    EXPECT_TRUE(registry_after == registry_before) << SnapshotDifferences(registry_before, registry_after);
}

// What a failing install overwrites, for its rollback to put back: target\keep.txt (the
// folder emptied first) and the value V of HKCU\Software\Quorvane Native\Rollback,
// both "original".
bool PlaceOverwrittenData(const fs::path& target) {
    // The folder is emptied first, so files from an earlier run do not linger as unexplained
    // leftovers.
    fs::remove_all(target);
    WriteFileBytes(target / "keep.txt", "original");
    // True only when reg add succeeds. The file write above is not checked here.
    return Wine().RunWineTool({"reg", "add", "HKCU\\Software\\Quorvane Native\\Rollback", "/v", "V", "/d",
                               "original", "/f"})
               .exit_status == 0;
}

// The recorded changes in order are Create Folder, Install Files, Write Registry V, Edit INI and
// Write Registry N. The fifth writes "abc" the way "Count" wrote 42, and it is the one that fails;
// "Never" comes after it.
TEST(NativeEngine, AFifthChangeThatFailsRollsBackAndRestoresOverwrittenData) {
    const fs::path folder = Wine().NewSetupFolder();
    const std::string f = Wine().WindowsPath(folder);
    const fs::path target = Wine().HostPath("C:\\Quorvane Rollback");
    ASSERT_TRUE(PlaceOverwrittenData(target));
    WriteFileBytes(folder / "setup" / "files" / "keep.txt", "replacement");
    const std::string body =
        "@files \"F1\"\n"
        "@file \"files\\keep.txt\" \"\"\n"
        "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n"
        "Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n"
        "Set Variable \"NATIVE_ERROR\" \"ABORT\"\n"
        "Set Variable \"NATIVE_OVERWRITE\" \"ALWAYS\"\n"
        "Set Variable \"NATIVE_OVERWRITE_OLDER\" \"TRUE\"\n"
        "Create Folder \"C:\\Quorvane Rollback\\New\\Deeper\"\n"
        "[header \"F1\"] Install Files \"\" \"\" \"C:\\Quorvane Rollback\" \"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\" "
        "\"\" \"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\"\n"
        "Write Registry \"0\" \"1\" \"Software\\Quorvane Native\\Rollback\" \"V\" \"changed\" \"TRUE\" \"FALSE\"\n"
        "Edit INI File \"C:\\Quorvane Rollback\" \"x.ini\" \"0\" \"Main\" \"Key\" \"value\"\n"
        "Write Registry \"0\" \"1\" \"Software\\Quorvane Native\\Rollback\" \"N\" \"abc\" \"FALSE\" \"TRUE\"\n"
        "Create Folder \"C:\\Quorvane Rollback\\Never\"\n"
        "Apply Changes \"\" \"RESULT\" \"TRUE\" \"FALSE\"\n"
        "Write to Text File \"" + f + "\\result.txt\" \"$RESULT$\" \"FALSE\"\n";
    // Only one setup is built here. Its own failure drives the rollback, with no uninstall step.
    const fs::path setup = kProduct.Build(folder, "setup", body);
    const WineRunResult run = RunSilent(setup, folder);
    ASSERT_TRUE(run.Finished()) << run.description;
    // With NATIVE_ERROR set to ABORT, the failure ends Apply Changes with CANCEL after undoing the
    // earlier changes.
    EXPECT_EQ(ResultLine(folder / "result.txt"), "CANCEL");
    // keep.txt was overwritten with "replacement" under NATIVE_OVERWRITE ALWAYS, so seeing
    // "original" shows the rollback restored the old bytes.
    EXPECT_EQ(ReadFileBytes(target / "keep.txt"), "original");
    // Both New and New\Deeper were created by the first change, and both are gone.
    EXPECT_FALSE(fs::exists(target / "New"));
    EXPECT_FALSE(fs::exists(target / "x.ini"));
    // "Never" was recorded after the failing change and was never applied.
    EXPECT_FALSE(fs::exists(target / "Never"));
    EXPECT_EQ(Wine().QueryRegistryString("HKCU\\Software\\Quorvane Native\\Rollback", "V"), "original");
    // N never got a value, so the key must not hold it afterwards.
    EXPECT_FALSE(Wine().QueryRegistryValue("HKCU\\Software\\Quorvane Native\\Rollback", "N").has_value());
    fs::remove_all(target);
    // Removing the whole product key also clears V, which PlaceOverwrittenData added outside the
    // install.
    Wine().DeleteRegistryKey("HKCU\\Software\\Quorvane Native");
}

// count media files of 4 KB, f0.bin and on, written into media, and their "@file" lines,
// spread over sub_folders sub-folders (sub0 and on) of the destination.
std::string Payload(const fs::path& media, int count, int sub_folders) {
    // Example: count 3 with 2 sub-folders gives f0.bin of 'a's in sub0, f1.bin of 'b's in sub1 and
    // f2.bin of 'c's in sub0. The fill letter wraps after 26 files.
    std::string lines;
    for (int i = 0; i < count; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        WriteFileBytes(media / name, std::string(4096, static_cast<char>('a' + i % 26)));
        // The second quoted field is each file's sub-folder of the destination, chosen round-robin
        // by index.
        lines += "@file \"files\\" + name + "\" \"sub" + std::to_string(i % sub_folders) + "\"\n";
    }
    return lines;
}

// The journal's recorded inverses still in force after its "R" and "G" (recorded) and "D" (taken
// back) lines, and how many "D" lines it holds; a line without its end does not count.
struct JournalCount {
    // The number of records not yet cancelled by a later "D".
    size_t in_force = 0;
    // The number of "D" lines that cancelled a record.
    size_t taken_back = 0;
};
JournalCount CountJournal(const std::string& bytes) {
    JournalCount count;
    // Only lines ended by CRLF are counted. A final line still being written has no CRLF, so find
    // fails and the loop stops before it.
    for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string_view line(bytes.data() + start, end - start);
        // A record, plain or guarded by the temporary name of a new file.
        if (line.starts_with("R,") || line.starts_with("G,")) {
            ++count.in_force;
        } else if (line == "D" && count.in_force > 0) {
            --count.in_force;
            ++count.taken_back;
        }
    }
    return count;
}

// A silent install of many files whose last change fails is killed while it rolls the
// others back; the next run of the product finishes the rollback, says so in its setup
// log, and leaves drive_c and the registry (both views) as they were before the install,
// the overwritten file and registry value back as they were.
TEST(NativeEngine, ARollbackKilledHalfWayIsFinishedByTheNextRun) {
    const fs::path folder = Wine().NewSetupFolder();
    const std::string f = Wine().WindowsPath(folder);
    const fs::path target = Wine().HostPath("C:\\Quorvane Rollback Killed");
    ASSERT_TRUE(PlaceOverwrittenData(target));
    // Enough files that undoing them takes far longer than the test's look at the journal.
    constexpr int kFiles = 600;
    WriteFileBytes(folder / "install" / "files" / "keep.txt", "replacement");
    std::string body = "@files \"F1\"\n@file \"files\\keep.txt\" \"\"\n";
    // The 600 files are spread over 12 sub-folders, 50 each, so the file keep.txt is not among
    // them and sits directly in the target.
    body += Payload(folder / "install" / "files", kFiles, 12);
    body +=
        "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n"
        "Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n"
        "Set Variable \"NATIVE_ERROR\" \"ABORT\"\n"
        "Set Variable \"NATIVE_HARDLINK\" \"FALSE\"\n"
        "Set Variable \"NATIVE_OVERWRITE\" \"ALWAYS\"\n"
        "Set Variable \"NATIVE_OVERWRITE_OLDER\" \"TRUE\"\n"
        "Create Folder \"C:\\Quorvane Rollback Killed\\New\\Deeper\"\n"
        "Write Registry \"0\" \"2\" \"SOFTWARE\\Quorvane Native\\Rollback\" \"Bits\" \"32\" \"TRUE\" \"FALSE\"\n"
        "Set 64 Bit Mode \"FALSE\" \"FALSE\" \"TRUE\"\n"
        "Write Registry \"0\" \"2\" \"SOFTWARE\\Quorvane Native\\Rollback\" \"Bits\" \"64\" \"TRUE\" \"FALSE\"\n"
        "Set 64 Bit Mode \"TRUE\" \"FALSE\" \"FALSE\"\n"
        "Write Registry \"0\" \"1\" \"Software\\Quorvane Native\\Rollback\" \"V\" \"changed\" \"TRUE\" \"FALSE\"\n"
        "[header \"F1\"] Install Files \"\" \"\" \"C:\\Quorvane Rollback Killed\" \"FALSE\" \"FALSE\" \"FALSE\" "
        "\"FALSE\" \"\" \"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\"\n"
        "Edit INI File \"C:\\Quorvane Rollback Killed\" \"x.ini\" \"0\" \"Main\" \"Key\" \"value\"\n"
        "Write Registry \"0\" \"1\" \"Software\\Quorvane Native\\Rollback\" \"N\" \"abc\" \"FALSE\" \"TRUE\"\n"
        "Apply Changes \"\" \"RESULT\" \"TRUE\" \"FALSE\"\n"
        "Write to Text File \"" + f + "\\result.txt\" \"$RESULT$\" \"FALSE\"\n";
    const fs::path install = kProduct.Build(folder, "install", body);
    // The "again" build only turns on the native engine. Finishing the rollback is left to the
    // engine's start in this run.
    const fs::path again = kProduct.Build(folder, "again", "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n");
    const auto drive_before = DriveState(folder);
    const auto registry_before = MachineRegistry();

    // Killed once a tenth of the changes has been undone.
    const fs::path journal = folder / "cache" / kCacheFolder / (std::string(kLogBase) + ".native.journal");
    WineRunOptions options;
    options.timeout = std::chrono::seconds(120);
    // The condition is polled while the install runs. It kills the install once at least 60 "D"
    // lines (600 / 10) appear in the journal.
    options.kill_when = [&] { return CountJournal(ReadFileBytes(journal)).taken_back >= kFiles / 10; };
    const WineRunResult killed = RunSilent(install, folder, options, "killed.log");
    // The killed flag shows the kill fired during the rollback, and not that the run ended on its
    // own.
    ASSERT_TRUE(killed.killed) << "the rollback was not seen under way: " << killed.description;
    EXPECT_FALSE(fs::exists(folder / "result.txt"));
    const JournalCount left = CountJournal(ReadFileBytes(journal));
    // Records still in force show that the rollback had work left at the kill, which is what the
    // next run must finish.
    ASSERT_GT(left.in_force, 0u) << "the rollback had ended when the kill came";
    // This confirms the kill came no earlier than the tenth of the undo that triggered it.
    ASSERT_GE(left.taken_back, static_cast<size_t>(kFiles / 10));

    const WineRunResult next = RunSilent(again, folder, {.timeout = std::chrono::seconds(120)}, "again.log");
    ASSERT_TRUE(next.Finished()) << next.description;
    EXPECT_EQ(next.exit_code, 0u);
    const std::vector<std::string> log = ReadSetupLog(folder / "again.log");
    // The setup log must name exactly the count left in force. Example: with 610 records and 70
    // "D" lines at the kill, the line must say "undoing its 540 changes".
    const std::string recovered = "      < An earlier setup of this product ended before it finished; undoing its " +
                                  std::to_string(left.in_force) + " changes from " + Wine().WindowsPath(journal) +
                                  " >";
    EXPECT_NE(std::find(log.begin(), log.end(), recovered), log.end()) << "no line: " << recovered;
    // A finished recovery removes the journal, so a third run would find nothing to undo.
    EXPECT_FALSE(fs::exists(journal));
    // keep.txt and V were overwritten by the install, so "original" shows the recovery restored
    // data and did not only delete it.
    EXPECT_EQ(ReadFileBytes(target / "keep.txt"), "original");
    EXPECT_EQ(Wine().QueryRegistryString("HKCU\\Software\\Quorvane Native\\Rollback", "V"), "original");
    const auto drive_after = DriveState(folder);
    const auto registry_after = MachineRegistry();
    EXPECT_TRUE(drive_after == drive_before) << SnapshotDifferences(drive_before, drive_after);
    EXPECT_TRUE(registry_after == registry_before) << SnapshotDifferences(registry_before, registry_after);
    fs::remove_all(target);
    Wine().DeleteRegistryKey("HKCU\\Software\\Quorvane Native");
}

TEST(NativeEngine, ADestinationHeldOpenIsRenamedOrReplacedAtTheRestart) {
    const fs::path folder = Wine().NewSetupFolder();
    const std::string f = Wine().WindowsPath(folder);
    const fs::path target = Wine().HostPath("C:\\Quorvane Held");
    WriteFileBytes(folder / "setup" / "files" / "app.txt", "new");
    const std::string body =
        "@files \"F1\"\n"
        "@file \"files\\app.txt\" \"\"\n"
        "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n"
        "Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n"
        "Set Variable \"NATIVE_OVERWRITE\" \"ALWAYS\"\n"
        "Set Variable \"NATIVE_OVERWRITE_OLDER\" \"TRUE\"\n"
        "[header \"F1\"] Install Files \"\" \"\" \"C:\\Quorvane Held\" \"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\" \"\" "
        "\"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\"\n"
        "Apply Changes \"\" \"RESULT\" \"TRUE\" \"FALSE\"\n"
        "Write to Text File \"" + f + "\\result.txt\" \"$RESULT$\" \"FALSE\"\n";
    const fs::path setup = kProduct.Build(folder, "setup", body);
    struct Case {
        const char* mode;
        const char* result;
        const char* in_place;
    } cases[] = {{"rename", "COMPLETE", "new"}, {"lock", "REBOOT", "old"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case starts from scratch, so the second does not see the first's target, cache or
        // result file.
        fs::remove_all(target);
        fs::remove_all(folder / "cache");
        fs::remove(folder / "result.txt");
        WriteFileBytes(target / "app.txt", "old");
        // holdopen.exe gets the mode, the Windows path of the file to hold and the setup to run,
        // followed by the silent arguments for this setup folder.
        std::vector<std::string> arguments = {c.mode, "C:\\Quorvane Held\\app.txt", Wine().WindowsPath(setup)};
        for (std::string& argument : SilentArguments(folder)) arguments.push_back(std::move(argument));
        const WineRunResult run = Wine().Run(Win32Binary("holdopen.exe"), arguments);
        ASSERT_TRUE(run.Finished()) << run.description;
        EXPECT_EQ(ResultLine(folder / "result.txt"), c.result);
        EXPECT_EQ(ReadFileBytes(target / "app.txt"), c.in_place);
        if (std::string(c.mode) == "rename") {
            EXPECT_EQ(ReadFileBytes(target / "app.txt.0"), "old");
        } else {
            EXPECT_EQ(ReadFileBytes(folder / "cache" / kCacheFolder / "move.0"), "new");
        }
    }
    fs::remove_all(target);
}

TEST(NativeEngine, VersionResourcesDecideWhichFilesAreOverwritten) {
    const fs::path folder = Wine().NewSetupFolder();
    const std::string f = Wine().WindowsPath(folder);
    const fs::path target = Wine().HostPath("C:\\Quorvane Versions");
    fs::remove_all(target);
    using testing::VersionedImage;
    const fs::path media = folder / "setup" / "files";
    // The media files carry the versions 0x20000, 0x10000, 0x10000 and none. The existing files
    // carry 0x10000 (with 5 as the second argument), 0x10000, 0x20000 and 0x10000.
    WriteFileBytes(media / "newer.dll", VersionedImage(0x20000, 0) + "media");
    WriteFileBytes(media / "same.dll", VersionedImage(0x10000, 0) + "media");
    WriteFileBytes(media / "older.dll", VersionedImage(0x10000, 0) + "media");
    WriteFileBytes(media / "unversioned.dll", "media");
    // Each existing file ends with "existing" and each media file with "media", so the ending
    // shows which copy survived.
    WriteFileBytes(target / "newer.dll", VersionedImage(0x10000, 5) + "existing");
    WriteFileBytes(target / "same.dll", VersionedImage(0x10000, 0) + "existing");
    WriteFileBytes(target / "older.dll", VersionedImage(0x20000, 0) + "existing");
    WriteFileBytes(target / "unversioned.dll", VersionedImage(0x10000, 0) + "existing");
    // NATIVE_OVERWRITE is ALWAYS while NATIVE_OVERWRITE_OLDER is FALSE. Per the checks below, only
    // the media copy with the higher version replaces the existing one.
    const std::string body =
        "@files \"F1\"\n"
        "@file \"files\\newer.dll\" \"\"\n"
        "@file \"files\\same.dll\" \"\"\n"
        "@file \"files\\older.dll\" \"\"\n"
        "@file \"files\\unversioned.dll\" \"\"\n"
        "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n"
        "Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n"
        "Set Variable \"NATIVE_OVERWRITE\" \"ALWAYS\"\n"
        "Set Variable \"NATIVE_OVERWRITE_OLDER\" \"FALSE\"\n"
        "[header \"F1\"] Install Files \"\" \"\" \"C:\\Quorvane Versions\" \"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\" \"\" "
        "\"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\"\n"
        "Apply Changes \"\" \"RESULT\" \"TRUE\" \"FALSE\"\n"
        "Write to Text File \"" + f + "\\result.txt\" \"$RESULT$\" \"FALSE\"\n";
    const fs::path setup = kProduct.Build(folder, "setup", body);
    const WineRunResult run = RunSilent(setup, folder);
    ASSERT_TRUE(run.Finished()) << run.description;
    EXPECT_EQ(ResultLine(folder / "result.txt"), "COMPLETE");
    auto ending = [&](const char* name) {
        const std::string bytes = ReadFileBytes(target / name);
        // Classifies a file by its last bytes. "?" means it ends with neither marker.
        return bytes.ends_with("media") ? std::string("media") : bytes.ends_with("existing") ? "existing" : "?";
    };
    EXPECT_EQ(ending("newer.dll"), "media");
    EXPECT_EQ(ending("same.dll"), "existing");
    EXPECT_EQ(ending("older.dll"), "existing");
    // An unversioned media file does not replace a versioned existing one.
    EXPECT_EQ(ending("unversioned.dll"), "existing");
    fs::remove_all(target);
}

// A product of about 200 changes: folders, the payload's files (its "@file" lines) and
// registry values in both views.
std::string ManyChangesBody(const std::string& payload, const std::string& result_file) {
    // The total is 10 folders, the payload's files, 40 registry values and one overwrite of
    // "Kept", about 200 changes with a 150-file payload.
    std::string body = "@files \"F1\"\n" + payload;
    body +=
        "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n"
        "Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n"
        "Set Variable \"NATIVE_HARDLINK\" \"FALSE\"\n"
        "Set Variable \"NATIVE_OVERWRITE\" \"ALWAYS\"\n"
        "Set Variable \"NATIVE_OVERWRITE_OLDER\" \"TRUE\"\n";
    for (int i = 0; i < 10; ++i) body += "Create Folder \"C:\\Quorvane Killed\\Folder " + std::to_string(i) + "\"\n";
    body += "[header \"F1\"] Install Files \"\" \"\" \"C:\\Quorvane Killed\" \"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\" \"\" "
            "\"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\"\n";
    for (int i = 0; i < 40; ++i) {
        // Odd indexes use root "1" and even ones root "2". In the tests above, these land under
        // HKCU and HKLM. The values are spread over seven keys, K0 to K6.
        const std::string root = i % 2 ? "1" : "2";
        body += "Write Registry \"0\" \"" + root + "\" \"Software\\Quorvane Native\\Killed\\K" + std::to_string(i % 7) +
                "\" \"V" + std::to_string(i) + "\" \"value " + std::to_string(i) + "\" \"TRUE\" \"FALSE\"\n";
    }
    // "Kept" already holds "original", placed before the install, so undoing this write must
    // restore that value.
    body += "Write Registry \"0\" \"1\" \"Software\\Quorvane Native\\Killed\" \"Kept\" \"changed\" \"TRUE\" \"FALSE\"\n"
            "Apply Changes \"\" \"RESULT\" \"TRUE\" \"FALSE\"\n"
            "Write to Text File \"" + result_file + "\" \"$RESULT$\" \"FALSE\"\n";
    return body;
}

TEST(NativeEngine, AnInstallKilledAtAnyPointIsUndoneByTheNextRun) {
    const fs::path folder = Wine().NewSetupFolder();
    const std::string f = Wine().WindowsPath(folder);
    const fs::path target = Wine().HostPath("C:\\Quorvane Killed");
    fs::remove_all(target);
    // 150 files over 10 sub-folders. File 3 goes to sub3, so it is the file that reinstate places
    // in advance.
    const std::string payload = Payload(folder / "install" / "files", 150, 10);
    // What the install overwrites. An uninstall removes it with the product's files (the
    // inverses the logs hold); only a rollback or a recovery puts the old content back.
    auto reinstate = [&] {
        // The overwritten file sits in the baseline, so every kill point must end with these exact
        // bytes there again.
        WriteFileBytes(target / "sub3" / "f3.bin", "existing before the install");
        return Wine().RunWineTool({"reg", "add", "HKCU\\Software\\Quorvane Native\\Killed", "/v", "Kept", "/d",
                                   "original", "/f"})
                   .exit_status == 0;
    };
    ASSERT_TRUE(reinstate());
    const fs::path install = kProduct.Build(folder, "install", ManyChangesBody(payload, f + "\\result.txt"));
    const fs::path recover = kProduct.Build(folder, "recover", "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n");
    // The uninstall is used for runs that finished registering their changes. The recover build is
    // used for runs that left a journal.
    const fs::path uninstall =
        kProduct.Build(folder, "uninstall", "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\nApply Changes \"\" \"R\" \"FALSE\" \"TRUE\"\n");
    const auto drive_before = DriveState(folder);
    const auto registry_before = MachineRegistry();

    // How long the install changes the machine here (its journal is there from before its
    // first change until its changes are registered), and that it and its uninstall work.
    // The kill points are placed in that stretch, not in the whole run: a run's start-up
    // varies by more than the changes take (Wine's desktop process may have to start).
    using Clock = std::chrono::steady_clock;
    const fs::path journal = folder / "cache" / kCacheFolder / (std::string(kLogBase) + ".native.journal");
    std::optional<Clock::time_point> first_seen, last_seen;
    WineRunOptions watched;
    // This hook never kills. It only records the first and last poll that saw the journal, to
    // measure how long the changes take.
    watched.kill_when = [&] {
        if (fs::exists(journal)) {
            if (!first_seen) first_seen = Clock::now();
            last_seen = Clock::now();
        }
        return false;
    };
    const WineRunResult whole = RunSilent(install, folder, watched);
    ASSERT_TRUE(whole.Finished()) << whole.description;
    ASSERT_TRUE(first_seen) << "the install's journal was never seen";
    const auto changing = std::chrono::duration_cast<std::chrono::milliseconds>(*last_seen - *first_seen) +
                          std::chrono::milliseconds(10);
    ASSERT_EQ(ResultLine(folder / "result.txt"), "COMPLETE");
    // The uninstall clears the full run, and the cache is removed so the kill loop starts without
    // logs or a journal.
    ASSERT_TRUE(RunSilent(uninstall, folder).Finished());
    fs::remove_all(folder / "cache");
    // The uninstall removed the overwritten file along with the product's files and did not
    // restore "Kept", so both are placed again before the baseline check.
    ASSERT_TRUE(reinstate());
    ASSERT_TRUE(DriveState(folder) == drive_before) << SnapshotDifferences(drive_before, DriveState(folder));

    std::string failures;
    int recovered = 0;  // points where the kill left a journal for the next run
    for (int point = 1; point <= 20; ++point) {
        fs::remove(folder / "result.txt");
        WineRunOptions options;
        // Points spread over the stretch in which the install changes the machine, the
        // last ones near or past its end.
        const auto after = std::chrono::milliseconds(changing.count() * point / 19);
        std::optional<Clock::time_point> seen;
        options.kill_when = [&] {
            // Time is counted from the first sight of the journal, not from the run's start,
            // because start-up varies more than the changes take.
            if (!seen && fs::exists(journal)) seen = Clock::now();
            return seen && Clock::now() - *seen >= after;
        };
        const WineRunResult killed = RunSilent(install, folder, options, "killed.log");
        // A run that registered its changes before its deadline (its journal gone, its
        // logs written) is removed the ordinary way; any other is undone by the next run.
        const fs::path logs = folder / "cache" / kCacheFolder / kLogBase;
        // A run counts as registered when its journal is gone and its elements log exists. Such a
        // run is undone by the ordinary uninstall.
        const bool registered = !fs::exists(logs.string() + ".native.journal") &&
                                fs::exists(logs.string() + ".native.elements.log");
        // A journal left behind means the kill landed mid-change, so the recover build must undo
        // it.
        if (fs::exists(logs.string() + ".native.journal")) ++recovered;
        const WineRunResult next = RunSilent(registered ? uninstall : recover, folder);
        // The cache is removed after every point, so the next kill starts with no logs or journal
        // from this one.
        fs::remove_all(folder / "cache");
        // After an uninstall, the overwritten file and "Kept" must be placed back. After a
        // recovery, the rollback has already restored them.
        if (registered) reinstate();
        if (!next.Finished()) failures += "point " + std::to_string(point) + ": " + next.description + "\n";
        const auto drive_after = DriveState(folder);
        const auto registry_after = MachineRegistry();
        // Differences are collected as text rather than asserted, so all 20 points run and each
        // failure names its delay.
        if (drive_after != drive_before || registry_after != registry_before)
            failures += "killed " + std::to_string(after.count()) + " ms into its changes" +
                        (registered ? " (registered)" : "") + ":\n" +
                        SnapshotDifferences(drive_before, drive_after) + SnapshotDifferences(registry_before, registry_after);
    }
    EXPECT_EQ(failures, "");
    // At least two kills must have left a journal, or the loop never really tested recovery.
    EXPECT_GE(recovered, 2) << "too few kills landed while the install was changing the machine";
    fs::remove_all(target);
    // The whole product key is deleted, since reinstate writes "Kept" there outside the
    // snapshotted baseline.
    Wine().DeleteRegistryKey("HKCU\\Software\\Quorvane Native");
}

}  // namespace
}  // namespace zev::e2e
