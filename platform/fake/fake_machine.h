// The fake machine: facts a test sets, queries answered from them and recorded.
#pragma once

#include <map>
#include <mutex>
#include <set>

#include "platform/fake/fake_calls.h"
#include "platform/platform.h"

namespace zev::fake {

// Every query records its call ("Version", "ServiceState <computer>|<service>", ...) and
// fails when a test planned it; the queries that cannot fail answer their fallback
// (false, empty, 0) instead.
class FakeMachineQueries final : public MachineQueries {
public:
    VersionRecord Version() override;
    uint32_t PhysicalMemoryLegacy() override;
    std::optional<uint64_t> PhysicalMemory() override;
    Screen ScreenFacts() override;
    bool TokenHolds(TokenGroup group) override;
    bool TokenElevated() override;
    Text UserName() override;
    Text UserDomain() override;
    Text ComputerName() override;
    int32_t SystemMetric(int32_t index) override;
    Text NativeArchitecture() override;
    bool VmwareGuest() override;
    bool VirtualPcGuest() override;
    Result<Text> BaseBoardText() override;
    Result<Text> LanguageName(uint32_t language) override;
    Result<uint32_t> FileLanguage(TextView path) override;
    Result<bool> OnSolidStateDisk(TextView folder) override;
    Text SpecialFolder(int32_t csidl) override;
    Text SystemFolder() override;
    Text Wow64SystemFolder() override;
    Text WindowsFolder() override;
    Text FirstCdRomDrive() override;
    // False for a path on one of removable_drives ("d:", lower case), true otherwise.
    bool OnFixedDrive(TextView path) override;
    // Services of this computer by lower-case name; a computer of remote_services by its
    // lower-case name without "\\"; others fail with system_error::kBadNetworkPath.
    Result<uint32_t> ServiceState(TextView computer, TextView service) override;
    // Succeeds for "." and for the names of reachable_computers (lower case); for any
    // other computer it waits wmi_delay_milliseconds and fails with 1722.
    Status ConnectWmi(TextView computer) override;
    std::vector<DirectoryComputer> DirectoryComputers(TextView path) override;
    // From installed_products (key: product code in upper case); -1 and a failure with
    // 1605 (unknown product) for any other.
    int32_t InstalledProductState(TextView product_code) override;
    Result<Text> InstalledPackageCode(TextView product_code) override;

    FakeCallLog calls;
    VersionRecord version;
    uint32_t memory_legacy = 0x7FFFFFFFu;
    std::optional<uint64_t> memory = 8ull << 30;
    Screen screen{1920, 1080, 32, 96};
    std::set<TokenGroup> token_groups{TokenGroup::Administrators, TokenGroup::Users};
    bool elevated = true;
    Text user_name = u"tester";
    Text user_domain = u"QUORVANE-PC";
    Text computer_name = u"QUORVANE-PC";
    std::map<int32_t, int32_t> metrics;  // unset metrics read 0
    Text architecture = u"AMD64";
    bool vmware = false;
    bool virtual_pc = false;
    std::optional<Text> base_board = Text(u"contoso ltd. model 7");
    std::map<uint32_t, Text> language_names{{1033, u"English (United States)"}, {1031, u"German (Germany)"}};
    std::map<Text, uint32_t> file_languages;  // key: lower-case path
    std::optional<bool> solid_state = false;  // nothing: the query fails
    std::vector<Text> solid_state_queries;
    std::map<int32_t, Text> special_folders;
    Text system_folder = u"C:\\Windows\\system32";
    Text wow64_system_folder = u"C:\\Windows\\SysWOW64";
    Text windows_folder = u"C:\\Windows";
    Text cd_rom_drive = u"D:\\";
    std::set<Text> removable_drives;
    std::map<Text, uint32_t> services;                         // lower-case name -> state
    std::map<Text, std::map<Text, uint32_t>> remote_services;  // lower-case computer -> services
    std::set<Text> reachable_computers;                        // lower case
    uint32_t wmi_delay_milliseconds = 0;
    struct InstalledProduct {
        int32_t state = 5;
        Text package_code;
    };
    std::map<Text, InstalledProduct> installed_products;  // upper-case product code
    std::map<Text, std::vector<DirectoryComputer>> directory;  // path as asked -> computers
    std::vector<Text> directory_queries;

private:
    std::mutex lock_;
};

}  // namespace zev::fake
