// The native engine's configuration kinds for real: a silent setup records an
// environment variable of the user and one of the machine, a shortcut, a file type, an
// ODBC driver, a service that it starts, and a private assembly copy, applies them, and
// its uninstall puts drive_c and the registry (both views) back as they were.
//
// Not here, because Wine lacks what they need: an ODBC data source (no driver with a
// setup library) and the global assembly cache (no .NET Framework); the native tests
// prove those kinds on the fake platform.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/machine_snapshot.h"
#include "tests/e2e/native_product.h"
#include "tests/e2e/wine_harness.h"

namespace zev::e2e {
namespace {

namespace fs = std::filesystem;

// The install and uninstall builds below share this header, and so share the same product and
// revision codes.
const NativeProduct kProduct{
    "@product-code {5C8E2A41-7F03-4B96-A1D2-3E4F5A6B7C81}\n"
    "@revision-code {9D1E3F52-8A04-4C17-B2E3-4F5A6B7C8D92}\n"
    "@title \"Native Configuration Test\"\n"};

// drive_c and every place the configuration kinds write to, in both views.
MachineSnapshot MachineState(const fs::path& setup_folder) {
    // The setup folder is skipped because the builds, logs and result files inside it change
    // between the two snapshots. The drive flag keeps its default of true.
    SnapshotScope scope{.skipped_folders = {setup_folder}};
    // Each of the six keys is read in both views, which gives twelve roots. A key absent in a view
    // simply adds no entries for that view.
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
        for (const char* key : {"HKCU\\Environment", "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment",
                                "HKCR\\.qcfg", "HKCR\\Quorvane.Config", "HKLM\\Software\\ODBC",
                                "HKLM\\System\\CurrentControlSet\\Services\\QCfgSvc"})
            scope.registry_keys.emplace_back(key, view);
    return TakeMachineSnapshot(scope);
}

// This overload shadows the harness's RunSilent to give a 120-second timeout. The qualified call
// inside it reaches the harness version, not this one.
WineRunResult RunSilent(const fs::path& setup, const fs::path& folder) {
    return e2e::RunSilent(setup, folder, {.timeout = std::chrono::seconds(120)});
}

TEST(NativeConfiguration, SilentInstallAppliesEachKindAndUninstallPutsTheMachineBack) {
    const fs::path folder = Wine().NewSetupFolder();
    const std::string f = Wine().WindowsPath(folder);
    // A root left by an earlier run is removed before the baseline snapshot, so the uninstall is
    // not expected to keep it.
    fs::remove_all(Wine().HostPath("C:\\Quorvane Config"));
    // Only the service binary must be a real Win32 executable, because it is started. The driver
    // and assembly files are plain bytes, checked later only by content.
    WriteFileBytes(folder / "install" / "files" / "zevtestservice.exe", ReadFileBytes(Win32Binary("zevtestservice.exe")));
    WriteFileBytes(folder / "install" / "files" / "qcdrv.dll", "driver");
    WriteFileBytes(folder / "install" / "files" / "Quorvane.Config.dll", "assembly");
    // QCFG_PATH already exists, so the install's leading ";" appends to it, giving
    // "C:\Before;C:\Quorvane Config\bin". Because the value is in the baseline, the uninstall must
    // put it back rather than delete it.
    ASSERT_EQ(Wine().RunWineTool({"reg", "add", "HKCU\\Environment", "/v", "QCFG_PATH", "/d", "C:\\Before", "/f"})
                  .exit_status,
              0);
    // Every Windows has the driver list; a fresh Wine prefix does not.
    ASSERT_EQ(Wine().RunWineTool({"reg", "add", "HKLM\\Software\\ODBC\\ODBCINST.INI\\ODBC Drivers", "/f", "/reg:32"})
                  .exit_status,
              0);
    // Each "[header ...]" command takes its files from the group named there: S1 for the service,
    // D1 for the driver (copied under the name "qcsetup.dll"), A1 for the assembly. With
    // DELAYUNTIL_APPLYCHANGES set, the commands are only recorded until Apply Changes.
    // NATIVE_ERROR is set to ABORT.
    const std::string install_body =
        "@files \"S1\"\n"
        "@file \"files\\zevtestservice.exe\" \"\"\n"
        "@files \"D1\"\n"
        "@file \"files\\qcdrv.dll\" \"qcsetup.dll\"\n"
        "@files \"A1\"\n"
        "@file \"files\\Quorvane.Config.dll\" \"\"\n"
        "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n"
        "Set Variable \"DELAYUNTIL_APPLYCHANGES\" \"TRUE\"\n"
        "Set Variable \"NATIVE_ERROR\" \"ABORT\"\n"
        "Set Environment \"QCFG_PATH\" \";C:\\Quorvane Config\\bin\" \"0\" \"1\" \"TRUE\" \"FALSE\"\n"
        "Set Environment \"QCFG_HOME\" \"C:\\Quorvane Config\" \"0\" \"2\" \"TRUE\" \"TRUE\"\n"
        "[header \"S1\"] Install Service \"\" \"C:\\Quorvane Config\\bin\" \"\" \"QCfgSvc\" \"Quorvane Config Service\" "
        "\"Serves the test\" \"0\" \"FALSE\" \"\" \"\" \"2\" \"1\" \"\" \"\" \"-service\"\n"
        "Control Service \"QCfgSvc\" \"\" \"0\" \"\" \"TRUE\"\n"
        "Create Shortcut \"C:\\Quorvane Config\\bin\\zevtestservice.exe|FALSE\" \"Config Tool\" "
        "\"C:\\Quorvane Config\\Menu|FALSE\" \"Configures\" \"-x\" \"C:\\Quorvane Config|FALSE\" \"|FALSE\" \"0|\" "
        "\"0|\"\n"
        "Create File Type \"Quorvane.Config\" \"C:\\Quorvane Config\\bin\\zevtestservice.exe\" "
        "\"Quorvane configuration\" \"\" \"\" \".qcfg\" \"\"\"open,%1,,,\"\"\"\n"
        "[header \"D1\"] Install ODBC Driver \"Quorvane Config Driver\" \"\" \"\" \"C:\\Quorvane Config\\odbc\" \"\" "
        "\"APILevel=1\"\n"
        "[header \"A1\"] Install Assembly \"\" \"FALSE\" \"C:\\Quorvane Config\\lib\"\n"
        "Apply Changes \"\" \"RESULT\" \"TRUE\" \"FALSE\"\n"
        "Write to Text File \"" + f + "\\install.txt\" \"$RESULT$\" \"FALSE\"\n";
    // The uninstall names no changes of its own. Apply Changes with these flags is expected to
    // remove what the install recorded, so that the snapshots match again.
    const std::string uninstall_body =
        "Set Variable \"NATIVE_ENGINE\" \"TRUE\"\n"
        "Apply Changes \"\" \"RESULT\" \"FALSE\" \"TRUE\"\n"
        "Write to Text File \"" + f + "\\uninstall.txt\" \"$RESULT$\" \"FALSE\"\n";
    const fs::path install = kProduct.Build(folder, "install", install_body);
    const fs::path uninstall = kProduct.Build(folder, "uninstall", uninstall_body);
    // The baseline is taken after the preset registry values and the builds exist. The presets are
    // therefore part of what must come back, and the builds sit in the skipped folder.
    const MachineSnapshot before = MachineState(folder);

    const WineRunResult installed = RunSilent(install, folder);
    ASSERT_TRUE(installed.Finished()) << installed.description;
    EXPECT_EQ(installed.exit_code, 0u);
    EXPECT_EQ(ResultLine(folder / "install.txt"), "COMPLETE");
    // The install's value is appended after the preset "C:\Before" with a ";" between them.
    EXPECT_EQ(Wine().QueryRegistryString("HKCU\\Environment", "QCFG_PATH"), "C:\\Before;C:\\Quorvane Config\\bin");
    EXPECT_EQ(Wine().QueryRegistryString("HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment",
                                         "QCFG_HOME"),
              "C:\\Quorvane Config");
    // The shortcut, the ODBC driver and the assembly copy all land below this root, as the
    // commands named it.
    const fs::path root = Wine().HostPath("C:\\Quorvane Config");
    EXPECT_TRUE(fs::is_regular_file(root / "Menu" / "Config Tool.lnk"));
    EXPECT_EQ(ReadFileBytes(root / "odbc" / "qcdrv.dll"), "driver");
    EXPECT_EQ(ReadFileBytes(root / "lib" / "Quorvane.Config.dll"), "assembly");
    EXPECT_EQ(Wine().QueryRegistryString("HKCR\\.qcfg", ""), "Quorvane.Config");
    // The verb string "open,%1,,," is expected to become the quoted program path followed by %1.
    EXPECT_EQ(Wine().QueryRegistryString("HKCR\\Quorvane.Config\\Shell\\open\\Command", ""),
              "\"C:\\Quorvane Config\\bin\\zevtestservice.exe\" %1");
    // The driver list was created in the 32-bit view, so the driver's entry is read in that view
    // too.
    EXPECT_EQ(Wine().QueryRegistryString("HKLM\\Software\\ODBC\\ODBCINST.INI\\Quorvane Config Driver", "Driver",
                                         RegistryView::Bits32),
              "C:\\Quorvane Config\\odbc\\qcdrv.dll");
    // A usage count of 1 shows that this install was the driver's first user in a prefix that had
    // none.
    EXPECT_EQ(Wine().QueryRegistryDword("HKLM\\Software\\ODBC\\ODBCINST.INI\\Quorvane Config Driver", "UsageCount",
                                        RegistryView::Bits32),
              1u);
    // The service is expected to be running, because Control Service was given it after
    // installing.
    const HostResult query = Wine().RunWineTool({"sc", "query", "QCfgSvc"});
    EXPECT_NE(query.standard_output.find("RUNNING"), std::string::npos) << query.standard_output;
    EXPECT_EQ(Wine().QueryRegistryString("HKLM\\System\\CurrentControlSet\\Services\\QCfgSvc", "Description"),
              "Serves the test");

    const WineRunResult uninstalled = RunSilent(uninstall, folder);
    ASSERT_TRUE(uninstalled.Finished()) << uninstalled.description;
    EXPECT_EQ(ResultLine(folder / "uninstall.txt"), "COMPLETE");
    const MachineSnapshot after = MachineState(folder);
    // The maps are compared with plain equality. On failure, SnapshotDifferences names each entry
    // that is left over, changed or missing.
    EXPECT_TRUE(after == before) << SnapshotDifferences(before, after);
    const HostResult gone = Wine().RunWineTool({"sc", "query", "QCfgSvc"});
    // After the uninstall, "RUNNING" must be absent from sc's output, whether the service is
    // stopped or gone.
    EXPECT_EQ(gone.standard_output.find("RUNNING"), std::string::npos) << gone.standard_output;
    // The preset value is deleted so that later tests of this prefix do not see it. It is outside
    // the snapshots, which were compared before this point.
    Wine().RunWineTool({"reg", "delete", "HKCU\\Environment", "/v", "QCFG_PATH", "/f"});
}

}  // namespace
}  // namespace zev::e2e
