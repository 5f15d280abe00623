/*
 * Answers each machine query from the public fields a test sets, after passing the query's name
 * and subject to calls.Enter, which records the call and hands back any failure the test planned.
 * Queries that return a Result or Status return that planned failure as it is. The plain-valued
 * ones swap it for a fallback such as false, empty text, 0 or -1, and some, such as Version and
 * the system folders, ignore it and answer their field anyway. Lookups by name lower- or
 * upper-case the key first, so the maps must be filled with keys in that case.
 */
#include "platform/fake/fake_machine.h"

#include <chrono>
#include <thread>

namespace zev::fake {

namespace {
// Returned by InstalledPackageCode for a product code absent from installed_products.
constexpr uint32_t kUnknownProduct = 1605;
}  // namespace

namespace {

// Builds a system error with the code, its system message and the location, which the default
// argument takes at the caller's line rather than here.
Error Failure(uint32_t code, std::source_location where = std::source_location::current()) {
    return SystemError(code, SystemMessage(code), where);
}

constexpr uint32_t kServiceDoesNotExist = 1060;
// Shared by BaseBoardText when base_board is empty and by ConnectWmi for a computer it cannot
// reach.
constexpr uint32_t kRpcServerUnavailable = 1722;

}  // namespace

VersionRecord FakeMachineQueries::Version() {
    calls.Enter(u"Version", u"");
    return version;
}

uint32_t FakeMachineQueries::PhysicalMemoryLegacy() {
    calls.Enter(u"PhysicalMemoryLegacy", u"");
    return memory_legacy;
}

// A planned failure gives nothing, the same answer the query gives when memory itself is empty.
std::optional<uint64_t> FakeMachineQueries::PhysicalMemory() {
    if (calls.Enter(u"PhysicalMemory", u"")) return std::nullopt;
    return memory;
}

MachineQueries::Screen FakeMachineQueries::ScreenFacts() {
    calls.Enter(u"ScreenFacts", u"");
    return screen;
}

// The group is recorded by its enum value as a number; a group missing from token_groups reads
// false.
bool FakeMachineQueries::TokenHolds(TokenGroup group) {
    if (calls.Enter(u"TokenHolds", FromInt(static_cast<int>(group)))) return false;
    return token_groups.count(group) > 0;
}

bool FakeMachineQueries::TokenElevated() {
    if (calls.Enter(u"TokenElevated", u"")) return false;
    return elevated;
}

Text FakeMachineQueries::UserName() {
    if (calls.Enter(u"UserName", u"")) return Text();
    return user_name;
}

Text FakeMachineQueries::UserDomain() {
    if (calls.Enter(u"UserDomain", u"")) return Text();
    return user_domain;
}

Text FakeMachineQueries::ComputerName() {
    if (calls.Enter(u"ComputerName", u"")) return Text();
    return computer_name;
}

int32_t FakeMachineQueries::SystemMetric(int32_t index) {
    if (calls.Enter(u"SystemMetric", FromInt(index))) return 0;
    auto it = metrics.find(index);
    return it == metrics.end() ? 0 : it->second;
}

Text FakeMachineQueries::NativeArchitecture() {
    calls.Enter(u"NativeArchitecture", u"");
    return architecture;
}

bool FakeMachineQueries::VmwareGuest() {
    if (calls.Enter(u"VmwareGuest", u"")) return false;
    return vmware;
}

bool FakeMachineQueries::VirtualPcGuest() {
    if (calls.Enter(u"VirtualPcGuest", u"")) return false;
    return virtual_pc;
}

// Fails in two distinct ways: with the planned failure, or with the RPC-unavailable code when the
// test cleared base_board.
Result<Text> FakeMachineQueries::BaseBoardText() {
    if (auto failure = calls.Enter(u"BaseBoardText", u"")) return *failure;
    if (!base_board) return Failure(kRpcServerUnavailable);
    return *base_board;
}

Result<Text> FakeMachineQueries::LanguageName(uint32_t language) {
    if (auto failure = calls.Enter(u"LanguageName", FromInt(language))) return *failure;
    auto it = language_names.find(language);
    if (it == language_names.end()) return Failure(system_error::kInvalidParameter);
    return it->second;
}

// The path is only lowered before the lookup, so separators and trailing backslashes must match
// the key exactly.
Result<uint32_t> FakeMachineQueries::FileLanguage(TextView path) {
    if (auto failure = calls.Enter(u"FileLanguage", path)) return *failure;
    auto it = file_languages.find(ToLower(path));
    if (it == file_languages.end()) return Failure(system_error::kFileNotFound);
    return it->second;
}

// The folder joins solid_state_queries before Enter runs, so even a call that fails as planned
// leaves a trace there; an empty solid_state fails with code 1.
Result<bool> FakeMachineQueries::OnSolidStateDisk(TextView folder) {
    solid_state_queries.push_back(Text(folder));
    if (auto failure = calls.Enter(u"OnSolidStateDisk", folder)) return *failure;
    if (!solid_state) return Failure(1);
    return *solid_state;
}

Text FakeMachineQueries::SpecialFolder(int32_t csidl) {
    if (calls.Enter(u"SpecialFolder", FromInt(csidl))) return Text();
    auto it = special_folders.find(csidl);
    return it == special_folders.end() ? Text() : it->second;
}

Text FakeMachineQueries::SystemFolder() {
    calls.Enter(u"SystemFolder", u"");
    return system_folder;
}

Text FakeMachineQueries::Wow64SystemFolder() {
    calls.Enter(u"Wow64SystemFolder", u"");
    return wow64_system_folder;
}

Text FakeMachineQueries::WindowsFolder() {
    calls.Enter(u"WindowsFolder", u"");
    return windows_folder;
}

// Only the first two characters count: for "D:\setup\a.exe" the key is "d:". A path shorter than
// two characters is taken whole.
bool FakeMachineQueries::OnFixedDrive(TextView path) {
    if (calls.Enter(u"OnFixedDrive", path)) return false;
    return !removable_drives.count(ToLower(path.substr(0, std::min<size_t>(2, path.size()))));
}

Text FakeMachineQueries::FirstCdRomDrive() {
    if (calls.Enter(u"FirstCdRomDrive", u"")) return Text();
    return cd_rom_drive;
}

Result<uint32_t> FakeMachineQueries::ServiceState(TextView computer, TextView service) {
    if (auto failure = calls.Enter(u"ServiceState", Text(computer) + u"|" + Text(service))) return *failure;
    // Starts on the local table and switches only for a named computer that is neither this one
    // nor ".".
    const std::map<Text, uint32_t>* table = &services;
    if (!computer.empty()) {
        Text name = ToLower(computer);
        // A leading "\\" is dropped, so "\\Srv" and "srv" find the same remote_services entry, and
        // "\\QUORVANE-PC" stays on the local table.
        if (name.starts_with(u"\\\\")) name.erase(0, 2);
        if (name != ToLower(computer_name) && name != u".") {
            auto remote = remote_services.find(name);
            if (remote == remote_services.end()) return Failure(system_error::kBadNetworkPath);
            table = &remote->second;
        }
    }
    auto it = table->find(ToLower(service));
    if (it == table->end()) return Failure(kServiceDoesNotExist);
    return it->second;
}

Status FakeMachineQueries::ConnectWmi(TextView computer) {
    if (auto failure = calls.Enter(u"ConnectWmi", computer)) return *failure;
    const Text name = ToLower(computer);
    // An empty name counts as local, like "."; only these and reachable_computers succeed at once.
    if (name == u"." || name.empty() || reachable_computers.count(name)) return Status::Success();
    // The wait happens only on the failing path, so a slow timeout can be simulated; the default 0
    // returns at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(wmi_delay_milliseconds));
    return Failure(kRpcServerUnavailable);
}

std::vector<MachineQueries::DirectoryComputer> FakeMachineQueries::DirectoryComputers(TextView path) {
    {
        // The path is recorded under lock_ and before Enter, so it is kept even when a failure is
        // planned.
        std::lock_guard guard(lock_);
        directory_queries.push_back(Text(path));
    }
    if (calls.Enter(u"DirectoryComputers", path)) return {};
    // The path is matched exactly as asked, with no case folding.
    auto it = directory.find(Text(path));
    return it == directory.end() ? std::vector<DirectoryComputer>{} : it->second;
}

// Product codes are upper-cased, so a lower-case code finds the same entry; -1 answers both a
// planned failure and an unknown product.
int32_t FakeMachineQueries::InstalledProductState(TextView product_code) {
    if (calls.Enter(u"InstalledProductState", product_code)) return -1;
    auto it = installed_products.find(ToUpper(product_code));
    return it == installed_products.end() ? -1 : it->second.state;
}

Result<Text> FakeMachineQueries::InstalledPackageCode(TextView product_code) {
    if (auto failure = calls.Enter(u"InstalledPackageCode", product_code)) return *failure;
    auto it = installed_products.find(ToUpper(product_code));
    if (it == installed_products.end()) return Failure(kUnknownProduct);
    return it->second.package_code;
}

}  // namespace zev::fake
