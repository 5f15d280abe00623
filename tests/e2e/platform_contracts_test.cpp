// The platform port contracts on the Win32 adapters, and the registry views those
// adapters write to, judged from outside through the registry tool's export.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/wine_harness.h"

namespace zev::e2e {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(PlatformContracts, HoldOnTheWin32Adapters) {
    const WineRunResult run = Wine().Run(Win32Binary("zevcontracts.exe"), {}, {.timeout = std::chrono::seconds(120)});
    ASSERT_TRUE(run.Finished()) << run.description;
    std::string failures;
    bool registry_views_ran = false;
    for (const std::string& line : Lines(run.standard_output)) {
        if (line.starts_with("FAIL ") || line.starts_with("  ")) failures += line + "\n";
        registry_views_ran = registry_views_ran || line == "PASS Registry.LocalMachineSoftwareIsSplitByView";
    }
    EXPECT_EQ(failures, "");
    EXPECT_EQ(run.exit_code, 0u) << run.standard_output << run.standard_error;
    EXPECT_TRUE(registry_views_ran) << run.standard_output;
}

// The adapter writes and reads each value in the view the caller names: under
// HKLM\Software the 32-bit values land in the 32-bit view (WOW6432Node of the 64-bit
// one) and the 64-bit values in the 64-bit view, each read back from where it went.
TEST(PlatformContracts, RegistryAdapterKeepsEachValueInItsView) {
    const std::string key = "Software\\QuorvaneTest\\Port Views";
    const std::string machine_key = "HKLM\\" + key;
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64}) Wine().DeleteRegistryKey(machine_key, view);

    const WineRunResult run = Wine().Run(Win32Binary("zevcontracts.exe"), {"--write-views", "HKLM", key});
    ASSERT_TRUE(run.Finished()) << run.description;
    EXPECT_EQ(run.exit_code, 0u) << run.standard_output;
    EXPECT_EQ(Lines(run.standard_output), (std::vector<std::string>{"32: 32-bit view 32", "64: 64-bit view 64"}));

    EXPECT_EQ(Wine().QueryRegistryString(machine_key, "Written", RegistryView::Bits32), "32-bit view");
    EXPECT_EQ(Wine().QueryRegistryDword(machine_key, "Number", RegistryView::Bits32), 32u);
    EXPECT_EQ(Wine().QueryRegistryString(machine_key, "Written", RegistryView::Bits64), "64-bit view");
    EXPECT_EQ(Wine().QueryRegistryDword(machine_key, "Number", RegistryView::Bits64), 64u);
    const std::string redirected = "HKLM\\Software\\WOW6432Node\\QuorvaneTest\\Port Views";
    EXPECT_EQ(Wine().QueryRegistryString(redirected, "Written", RegistryView::Bits64), "32-bit view");
    EXPECT_EQ(Wine().QueryRegistryDword(redirected, "Number", RegistryView::Bits64), 32u);
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64}) Wine().DeleteRegistryKey(machine_key, view);
}

// HKCU\Software is one key for both views: the second write replaces the first, and
// nothing goes to a WOW6432Node.
TEST(PlatformContracts, RegistryAdapterSharesCurrentUserSoftwareBetweenViews) {
    const std::string key = "Software\\QuorvaneTest\\Shared Views";
    const std::string user_key = "HKCU\\" + key;
    Wine().DeleteRegistryKey(user_key);

    const WineRunResult run = Wine().Run(Win32Binary("zevcontracts.exe"), {"--write-views", "HKCU", key});
    ASSERT_TRUE(run.Finished()) << run.description;
    EXPECT_EQ(run.exit_code, 0u) << run.standard_output;
    EXPECT_EQ(Lines(run.standard_output), (std::vector<std::string>{"32: 64-bit view 64", "64: 64-bit view 64"}));
    EXPECT_EQ(Wine().QueryRegistryString(user_key, "Written", RegistryView::Bits32), "64-bit view");
    EXPECT_EQ(Wine().QueryRegistryString(user_key, "Written", RegistryView::Bits64), "64-bit view");
    EXPECT_EQ(Wine().ReadRegistryKey("HKCU\\Software\\WOW6432Node\\QuorvaneTest\\Shared Views"), std::nullopt);
    Wine().DeleteRegistryKey(user_key);
}

}  // namespace
}  // namespace zev::e2e
