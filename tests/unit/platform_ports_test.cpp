// The result type of the platform ports, and what the fake ports add for tests: call
// logs and planned failures. What the ports themselves do is held against Windows by
// the contracts in tests/contract.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "platform/fake/fake_platform.h"
#include "platform/result.h"

namespace zev {
namespace {

// ---- Result and Status ----

TEST(PlatformResult, HoldsAValueOrAnError) {
    // A Result built from a value is ok, has code 0 and compares equal to that value.
    const Result<Text> value = Text(u"text");
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, u"text");
    EXPECT_EQ(value.code(), 0u);
    EXPECT_EQ(value, Text(u"text"));

    // A Result built from an error carries its code, answers AccessDenied for code 5, and value_or
    // gives the fallback; comparing it with any value is false.
    const Result<Text> failed = SystemError(5, u"Access is denied.");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.code(), 5u);
    EXPECT_TRUE(failed.error().AccessDenied());
    EXPECT_FALSE(failed.error().NotFound());
    EXPECT_EQ(failed.value_or(u"fallback"), u"fallback");
    EXPECT_FALSE(failed == Text(u"text"));
}

TEST(PlatformResult, NotFoundAndAccessDeniedAreSystemCodesOnly) {
    struct Case {
        Error error;
        bool not_found;
        bool access_denied;
    };
    // NotFound holds only for system codes 2 and 3, and AccessDenied only for system code 5. The
    // same numbers from the archive library, another system code such as 112 and an engine error
    // answer neither, so the checks go by source as well as by code.
    const Case cases[] = {
        {SystemError(2, u""), true, false},   {SystemError(3, u""), true, false},
        {SystemError(5, u""), false, true},   {SystemError(112, u""), false, false},
        {ArchiveError(2, u""), false, false}, {ArchiveError(5, u""), false, false},
        {EngineError(u"x"), false, false},
    };
    for (const Case& c : cases) {
        // Describe is streamed so that a failing row names its error.
        EXPECT_EQ(c.error.NotFound(), c.not_found) << ToUtf8(c.error.Describe());
        EXPECT_EQ(c.error.AccessDenied(), c.access_denied) << ToUtf8(c.error.Describe());
    }
}

TEST(PlatformResult, ValueOfAFailureThrowsTheErrorWithItsOrigin) {
    // The origin recorded is the line where SystemError is called, the next statement, and not the
    // line where value() later throws.
    const int64_t line = __LINE__ + 1;
    const Result<uint64_t> failed = SystemError(112, u"There is not enough space on the disk.");
    try {
        (void)failed.value();  // the throw is what is tested
        FAIL() << "no failure thrown";
    } catch (const PlatformFailure& failure) {
        // what() holds only the error's message, with no prefix or code.
        EXPECT_STREQ(failure.what(), "There is not enough space on the disk.");
        EXPECT_EQ(failure.error().code, 112u);
        // Origin has the form source path, colon, line number.
        EXPECT_EQ(failure.error().Origin(), u"tests/unit/platform_ports_test.cpp:" + FromInt(line));
    }
    const Status status = SystemError(3, u"The system cannot find the path specified.");
    try {
        // OrThrow puts its text and ": " before the system message, as the next expectation shows;
        // a successful Status does not throw at all.
        status.OrThrow(u"Unable to write C:\\x");
        FAIL() << "no failure thrown";
    } catch (const PlatformFailure& failure) {
        EXPECT_STREQ(failure.what(), "Unable to write C:\\x: The system cannot find the path specified.");
    }
    EXPECT_NO_THROW(Status::Success().OrThrow(u"never"));
}

TEST(PlatformResult, DescribeNamesSourceCodeAndOrigin) {
    const Error system = SystemError(5, u"Access is denied.");
    // __LINE__ - 1 is the line where system was built, which is the origin Describe reports.
    EXPECT_EQ(system.Describe(), u"system error 5 at tests/unit/platform_ports_test.cpp:" + FromInt(__LINE__ - 1));
    const Error archive = ArchiveError(1018, u"");
    // Archive errors read "archive library error" with their code, and engine errors, which have
    // no code, read "engine error". Only the prefix is compared, so these lines may move without
    // breaking the test.
    EXPECT_TRUE(archive.Describe().starts_with(u"archive library error 1018 at tests/unit/platform_ports_test.cpp:"));
    const Error engine = EngineError(u"broken");
    EXPECT_TRUE(engine.Describe().starts_with(u"engine error at tests/unit/platform_ports_test.cpp:"));
}

// ---- call logs and planned failures ----

TEST(FakeCallLog, FailsTheNthMatchingCallWithTheSystemsCodeAndMessage) {
    // The folder must exist before the writes, so that only the planned failure makes a write
    // fail.
    fake::FakeFileSystem files;
    files.AddFolder(u"C:\\Data");
    // FailCall(name, code, n) plans the nth call of that name to fail. Here the third write fails
    // with kDiskFull, which the fake pairs with the system's code 112 and its disk-full text.
    files.calls.FailCall(u"WriteWholeFile", system_error::kDiskFull, 3);
    std::vector<uint32_t> codes;
    for (const char16_t* name : {u"a", u"b", u"c", u"d"}) {
        const Status written = files.WriteWholeFile(u"C:\\Data\\" + Text(name), "x");
        codes.push_back(written.code());
        // A Status converts to false when it failed, so the message is checked only for the
        // planned failure.
        if (!written) {
            EXPECT_EQ(written.error().message, u"There is not enough space on the disk.");
        }
    }
    // Only the third write failed; the others report 0.
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 0, 112, 0}));
    // The failed call did nothing.
    EXPECT_FALSE(files.Holds(u"C:\\Data\\c"));
    EXPECT_TRUE(files.Holds(u"C:\\Data\\d"));
    // The call log records every call as its name and subject, including the failed one.
    EXPECT_EQ(files.calls.Texts(), (std::vector<Text>{u"WriteWholeFile C:\\Data\\a", u"WriteWholeFile C:\\Data\\b",
                                                      u"WriteWholeFile C:\\Data\\c", u"WriteWholeFile C:\\Data\\d"}));
}

TEST(FakeCallLog, OnlyCallsWhoseSubjectMatchesCount) {
    fake::FakeRegistry registry;
    // The fourth argument restricts the plan to calls whose text holds "uninstall". The write
    // below it to Software\Other does not count towards n = 1. The matching key is spelled
    // "Uninstall" and still fails, so the match does not depend on case.
    registry.calls.FailCall(u"WriteValue", system_error::kAccessDenied, 1, u"uninstall");
    const RegistryValue value = RegistryValue::String(u"x");
    EXPECT_TRUE(registry.WriteValue(RegistryView::Bits32, RegistryRoot::LocalMachine, u"Software\\Other", u"V", value));
    const Status denied = registry.WriteValue(RegistryView::Bits32, RegistryRoot::LocalMachine,
                                              u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\P", u"V",
                                              value);
    ASSERT_FALSE(denied);
    EXPECT_TRUE(denied.error().AccessDenied());
    EXPECT_EQ(denied.error().message, u"Access is denied.");
    // The plan is used up: the next write goes through.
    EXPECT_TRUE(registry.WriteValue(RegistryView::Bits32, RegistryRoot::LocalMachine,
                                    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\P", u"V", value));
    // All three writes are logged, the failed one included.
    EXPECT_EQ(registry.calls.Count(u"WriteValue"), 3u);
    // A registry call is logged as the view in brackets, the root's short name and the key, then "
    // : " and the value name.
    EXPECT_EQ(registry.calls.Texts()[1],
              u"WriteValue [32] HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\P : V");
}

TEST(FakeCallLog, PlansCountIndependentlyAndCanBeCleared) {
    fake::FakeProcesses processes;
    // Every run exits with 0, so only the planned failures give other codes.
    processes.on_run = [](TextView, TextView) -> std::optional<uint32_t> { return 0; };
    // FailNextCalls fails the next two calls with code 2. FailCall fails the fourth call with code
    // 5, counted over all calls including those the first plan failed, which gives 2, 2, 0, 5, 0.
    processes.calls.FailNextCalls(u"RunAndWait", 2, 2);
    processes.calls.FailCall(u"RunAndWait", 5, 4);
    std::vector<uint32_t> codes;
    for (int i = 0; i < 5; ++i) codes.push_back(processes.RunAndWait(u"C:\\p.exe", u"").code());
    EXPECT_EQ(codes, (std::vector<uint32_t>{2, 2, 0, 5, 0}));
    // A plan set but not yet used is dropped by ClearFailures, so the next run succeeds.
    processes.calls.FailCall(u"RunAndWait", 5);
    processes.calls.ClearFailures();
    EXPECT_TRUE(processes.RunAndWait(u"C:\\p.exe", u"").ok());
}

TEST(FakeCallLog, ArchiveLibraryFailuresCarryTheLibrarysCodes) {
    fake::FakeFileSystem files;
    fake::FakeArchiveLibrary archives(files);
    archives.AddArchive(u"C:\\a.7z", {{u"x.txt", "x"}});
    // A code planned on the archive fake comes back with the Archive source. With no count given,
    // only the first Test fails and the second one passes.
    archives.calls.FailCall(u"Test", 1018);
    const Status tested = archives.Test(u"C:\\a.7z", u"", nullptr);
    ASSERT_FALSE(tested);
    EXPECT_TRUE(tested.error().Is(ErrorSource::Archive, 1018));
    EXPECT_TRUE(archives.Test(u"C:\\a.7z", u"", nullptr));
}

// ---- the fake registry ----

TEST(FakeRegistry, ThirtyTwoBitMachineSoftwareIsStoredBelowWow6432Node) {
    fake::FakeRegistry registry;
    // A write through the 32-bit view under HKLM SOFTWARE is stored below SOFTWARE\WOW6432Node.
    ASSERT_TRUE(registry.WriteValue(RegistryView::Bits32, RegistryRoot::LocalMachine, u"SOFTWARE\\Vendor\\App", u"V",
                                    RegistryValue::Dword(1)));
    // StoredPath shows where each key really lives: only HKLM Software in the 32-bit view is
    // moved, while System keys and HKCU are shared by both views.
    EXPECT_EQ(registry.StoredPath(RegistryView::Bits32, RegistryRoot::LocalMachine, u"Software\\Vendor"),
              u"HKLM\\Software\\WOW6432Node\\Vendor");
    EXPECT_EQ(registry.StoredPath(RegistryView::Bits64, RegistryRoot::LocalMachine, u"Software\\Vendor"),
              u"HKLM\\Software\\Vendor");
    EXPECT_EQ(registry.StoredPath(RegistryView::Bits32, RegistryRoot::LocalMachine, u"System\\Setup"),
              u"HKLM\\System\\Setup");
    EXPECT_EQ(registry.StoredPath(RegistryView::Bits32, RegistryRoot::CurrentUser, u"Software\\Vendor"),
              u"HKCU\\Software\\Vendor");
    // The 64-bit view sees the 32-bit copy as a WOW6432Node subkey of SOFTWARE, its only subkey
    // here.
    const Result<std::vector<Text>> software =
        registry.ListSubkeys(RegistryView::Bits64, RegistryRoot::LocalMachine, u"SOFTWARE");
    ASSERT_TRUE(software);
    EXPECT_EQ(*software, std::vector<Text>{u"WOW6432Node"});
    // The 32-bit view sees its own copy under either name.
    EXPECT_TRUE(registry.ReadValue(RegistryView::Bits32, RegistryRoot::LocalMachine,
                                   u"SOFTWARE\\WOW6432Node\\Vendor\\App", u"V"));
}

TEST(FakeRegistry, OnThirtyTwoBitWindowsBothViewsAreOneRegistry) {
    fake::FakeRegistry registry;
    // With split_views false, as on 32-bit Windows, a value written through the 32-bit view is
    // read back through the 64-bit view.
    registry.split_views = false;
    ASSERT_TRUE(registry.WriteValue(RegistryView::Bits32, RegistryRoot::LocalMachine, u"SOFTWARE\\Vendor", u"V",
                                    RegistryValue::String(u"one")));
    EXPECT_EQ(ReadRegistryText(registry, RegistryView::Bits64, RegistryRoot::LocalMachine, u"SOFTWARE\\Vendor", u"V"),
              Text(u"one"));
}

TEST(FakeRegistry, RemoteComputersHaveTheirOwnRegistry) {
    fake::FakeRegistry registry;
    // AddRemoteComputer gives a named computer a registry of its own. ConnectRemote finds it by a
    // \\-prefixed name in another case, its value is not seen locally, and an unknown name fails
    // with kBadNetworkPath.
    fake::FakeRegistry& server = registry.AddRemoteComputer(u"Server");
    ASSERT_TRUE(server.WriteValue(RegistryView::Bits64, RegistryRoot::LocalMachine, u"SOFTWARE\\X", u"V",
                                  RegistryValue::String(u"remote")));
    Result<std::unique_ptr<Registry>> remote = registry.ConnectRemote(u"\\\\SERVER");
    ASSERT_TRUE(remote);
    EXPECT_EQ(ReadRegistryText(**remote, RegistryView::Bits64, RegistryRoot::LocalMachine, u"SOFTWARE\\X", u"V"),
              Text(u"remote"));
    EXPECT_FALSE(ReadRegistryText(registry, RegistryView::Bits64, RegistryRoot::LocalMachine, u"SOFTWARE\\X", u"V"));
    EXPECT_EQ(registry.ConnectRemote(u"Elsewhere").code(), system_error::kBadNetworkPath);
}

// ---- failures that end a run ----

TEST(PlatformFailures, TheSetupLogRecordsWhereAFailureAroseAndTheUserSeesOnlyItsText) {
    // An empty script with a setup log. The first ReadWholeFile whose subject holds setup.exe is
    // denied, and the run ends with exit code 11.
    testing::EngineRun run;
    run.SetScript(StatementTableBuilder());
    run.SetArguments(u"/l=C:\\Temp\\setup.log");
    run.fake.files.calls.FailCall(u"ReadWholeFile", system_error::kAccessDenied, 1, u"setup.exe");
    EXPECT_EQ(run.Run(), 11);
    // The user gets exactly one message: the failed operation and the system text, without the
    // origin.
    ASSERT_EQ(run.fake.ui.messages.size(), 1u);
    EXPECT_EQ(run.fake.ui.messages[0].text,
              u"Runtime error in install: Unable to read C:\\Setup\\setup.exe: Access is denied.");
    const std::vector<Text> log = run.Log();
    // Only the setup log holds the origin, in an ErrorOrigin line that names a source file in the
    // fake platform, which is where the error was made. The leading spaces are part of the match.
    const auto origin = std::find_if(log.begin(), log.end(), [](const Text& line) {
        return line.starts_with(u"      <ErrorOrigin>system error 5 at platform/fake/");
    });
    EXPECT_NE(origin, log.end());
}

}  // namespace
}  // namespace zev
