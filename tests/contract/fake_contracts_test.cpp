// The contracts on the fake platform.
#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "tests/contract/contract.h"

namespace zev::contract {
namespace {

// The fake holds a file at this path, so the workspace names a service program that exists.
constexpr char16_t kServiceProgram[] = u"C:\\Contract Programs\\zevtestservice.exe";

class FakeContract : public ::testing::TestWithParam<Contract> {};

// Each parameter gets a fresh fake, with the workspace folder and a registry key named after the
// contract, so contracts share no state.
TEST_P(FakeContract, HoldsOnTheFakePlatform) {
    fake::FakePlatform fake;
    fake.files.AddFolder(u"C:\\Contract");
    fake.files.AddFile(kServiceProgram, "service program");
    Workspace workspace{fake.platform, u"C:\\Contract\\", u"Software\\Quorvane Contracts\\" + FromUtf8(GetParam().name),
                        fake.registry.computer_name, kServiceProgram};
    Checker check;
    GetParam().run(workspace, check);
    // Failures are reported only after the contract returns, as non-fatal failures, so one run
    // lists every broken check.
    for (const std::string& failure : check.Failures()) ADD_FAILURE() << failure;
}

// Test names may not contain dots, so "FileSystem.RangesAndTailsOfAFile" becomes
// "FileSystem_RangesAndTailsOfAFile".
std::string ContractName(const ::testing::TestParamInfo<Contract>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '.') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Ports, FakeContract, ::testing::ValuesIn(AllContracts()), ContractName);
// The window contracts run on the fake as well, in a suite of their own.
INSTANTIATE_TEST_SUITE_P(Windows, FakeContract, ::testing::ValuesIn(FormWindowContracts()), ContractName);

}  // namespace
}  // namespace zev::contract
