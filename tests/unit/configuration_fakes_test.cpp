// What the fakes of the configuration ports add to their contracts: simulated waits
// that end, and planned failures in each port's own terms.
#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"

namespace zev {
namespace {

TEST(FakeServiceManager, AServiceStuckPendingEndsTheWaitAtItsTimeOut) {
    fake::FakePlatform fake;
    // Services are accepted with a quoted path followed by arguments here, and with a bare path in
    // the next test.
    fake.files.AddFile(u"C:\\Program\\service.exe", "MZ");
    ServiceConfig config;
    config.name = u"Stuck";
    config.binary_path = u"\"C:\\Program\\service.exe\" -service";
    ASSERT_TRUE(fake.services.Create(config, u"secret").ok());
    // The stuck set is written in capitals, while the service was created as "Stuck" and is waited
    // on as "stuck", so the fake matches service names without regard to case.
    fake.services.stuck.insert(u"STUCK");
    ASSERT_TRUE(fake.services.Start(u"Stuck", {u"a b"}).ok());
    // The wait never sleeps: the fake adds up simulated time until the timeout, given last, is
    // reached, then reports the service-request timeout with the system's message text.
    const Result<ServiceState> waited = fake.services.WaitWhile(u"stuck", ServiceState::StartPending, 1000, 30000);
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().code, system_error::kServiceRequestTimeout);
    EXPECT_EQ(waited.error().message, u"The service did not respond to the start or control request in a timely fashion.");
    EXPECT_EQ(fake.services.simulated_milliseconds, 30000u);
    // The start arguments and the password given to Create are kept for inspection.
    EXPECT_EQ(fake.services.StartArguments(u"Stuck"), std::vector<Text>{u"a b"});
    EXPECT_EQ(fake.services.Password(u"Stuck"), Text(u"secret"));
}

TEST(FakeServiceManager, DeletingARunningServiceRemovesItOnceStopped) {
    fake::FakePlatform fake;
    fake.files.AddFile(u"C:\\Program\\service.exe", "MZ");
    fake.services.pending_queries = 0;
    ServiceConfig config;
    config.name = u"Busy";
    config.binary_path = u"C:\\Program\\service.exe";
    ASSERT_TRUE(fake.services.Create(config, u"").ok());
    ASSERT_TRUE(fake.services.Start(u"Busy", {}).ok());
    // Deleting a running service only marks it. It still exists, a new Create under its name fails
    // as marked for deletion, and the stop that follows removes it.
    ASSERT_TRUE(fake.services.Delete(u"Busy").ok());
    EXPECT_TRUE(fake.services.Exists(u"Busy"));
    EXPECT_EQ(fake.services.Create(config, u"").code(), system_error::kServiceMarkedForDelete);
    EXPECT_EQ(fake.services.Control(u"Busy", ServiceControl::Stop), ServiceState::Stopped);
    EXPECT_FALSE(fake.services.Exists(u"Busy"));
}

TEST(FakeConfigurationPorts, PlannedFailuresSpeakEachPortsLanguage) {
    fake::FakePlatform fake;
    // A planned failure makes the named call fail with the given code under the port's own error
    // source. For the ODBC installer it carries that installer's message and leaves no driver key
    // in the 32-bit view.
    fake.odbc.calls.FailCall(u"InstallDriver", 17);
    const Result<InstalledDriver> installed = fake.odbc.InstallDriver(u"Driver", {u"Driver=d.dll"}, u"C:\\D");
    ASSERT_FALSE(installed.ok());
    EXPECT_TRUE(installed.error().Is(ErrorSource::OdbcInstaller, 17));
    EXPECT_EQ(installed.error().message, u"Could not increment or decrement the component usage count");
    EXPECT_FALSE(fake.registry.HasKey(RegistryView::Bits32, RegistryRoot::LocalMachine,
                                      u"SOFTWARE\\ODBC\\ODBCINST.INI\\Driver"));

    fake.broadcasts.calls.FailCall(u"BroadcastEnvironmentChange", system_error::kTimeout);
    EXPECT_EQ(fake.broadcasts.BroadcastEnvironmentChange(5000).code(), system_error::kTimeout);
    // The planned failure covers one call: the retry succeeds, and only the successful broadcast
    // is counted.
    EXPECT_TRUE(fake.broadcasts.BroadcastEnvironmentChange(5000).ok());
    EXPECT_EQ(fake.broadcasts.environment_broadcasts, 1);

    fake.files.AddFolder(u"C:\\Links");
    fake.shell_links.calls.FailCall(u"Save", system_error::kAccessDenied);
    EXPECT_EQ(fake.shell_links.Save(u"C:\\Links\\a.lnk", ShellLink{}).code(), system_error::kAccessDenied);
    // A failed save writes no file, yet the call is still recorded with its path.
    EXPECT_FALSE(fake.files.Holds(u"C:\\Links\\a.lnk"));
    EXPECT_EQ(fake.shell_links.calls.Texts(), std::vector<Text>{u"Save C:\\Links\\a.lnk"});
}

}  // namespace
}  // namespace zev
