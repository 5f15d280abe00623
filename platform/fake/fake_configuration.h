// In-memory stand-ins for the configuration ports (platform/configuration.h). Like
// the other fakes, each records its calls in `calls` and fails a call a test planned
// before doing any work. They keep their state where the system keeps it: links are
// files of the fake file system, ODBC registrations live in the fake registry.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/configuration.h"
#include "platform/fake/fake_calls.h"

namespace zev::fake {

class FakeFileSystem;
class FakeRegistry;

// A link is a small text file of the fake file system, so that the file exists,
// can be deleted and has bytes a test may look at.
class FakeShellLinks final : public ShellLinks {
public:
    explicit FakeShellLinks(FakeFileSystem& files) : files_(files) {}
    Status Save(TextView path, const ShellLink& link) override;
    // A file that is not a link fails as the shell does, with 0x80004005 (unspecified).
    Result<ShellLink> Load(TextView path) override;
    Status ChangePin(TextView path, PinSurface surface, bool pin) override;
    // A file that is not a link fails as Load does.
    Status SetStartPinOption(TextView path, uint32_t option) override;
    FakeCallLog calls;
    // The start-pin option stored in each link (link path as a file-system key).
    std::map<Text, uint32_t> start_pin_options;
    // The pins in place: (link path as a file-system key, surface).
    std::set<std::pair<Text, PinSurface>> pins;

private:
    FakeFileSystem& files_;
};

// Services change state as the manager reports them: every start, stop, pause and
// continue passes through its pending state for `pending_queries` state queries
// before it settles, and a service named in `stuck` never settles. A service starts
// only when its program (the binary path without quotes and arguments) is a file of
// the fake file system; otherwise the start fails with system_error::kFileNotFound.
// Time is simulated: a wait never sleeps, it counts poll intervals.
class FakeServiceManager final : public ServiceManager {
public:
    // The manager keeps each service's key, HKEY_LOCAL_MACHINE
    // "SYSTEM\CurrentControlSet\Services\" + name, in registry: made with the service,
    // removed with it (with whatever was written into it).
    FakeServiceManager(FakeFileSystem& files, FakeRegistry& registry) : files_(files), registry_(registry) {}
    Status Create(const ServiceConfig& config, TextView password) override;
    Result<ServiceConfig> QueryConfig(TextView name) override;
    Status ChangeStartType(TextView name, ServiceStartType start_type) override;
    Status Start(TextView name, const std::vector<Text>& arguments) override;
    Result<ServiceState> Control(TextView name, ServiceControl control) override;
    Result<ServiceState> QueryState(TextView name) override;
    Status Delete(TextView name) override;
    Result<ServiceState> WaitWhile(TextView name, ServiceState pending, uint32_t poll_milliseconds,
                                   uint32_t timeout_milliseconds) override;

    FakeCallLog calls;
    unsigned pending_queries = 1;
    std::set<Text> stuck;  // upper-case names

    // Inspection.
    bool Exists(TextView name);
    std::optional<Text> Password(TextView name);
    std::vector<Text> StartArguments(TextView name);  // of the last start
    uint64_t simulated_milliseconds = 0;              // waited in all, by WaitWhile

private:
    struct Service {
        ServiceConfig config;
        Text password;
        ServiceState state = ServiceState::Stopped;
        ServiceState settles_in = ServiceState::Stopped;
        unsigned queries_left = 0;
        bool marked_for_delete = false;
        std::vector<Text> arguments;
    };
    Result<Service*> Find(TextView name);
    ServiceState Observe(Service& service, const Text& key);
    void Begin(Service& service, ServiceState pending, ServiceState settled);
    void DropIfDeleted(const Text& key);
    FakeFileSystem& files_;
    FakeRegistry& registry_;
    std::mutex lock_;
    std::map<Text, Service> services_;  // key: upper-case name
};

// The installer keeps drivers where the system's installer keeps them:
// HKEY_LOCAL_MACHINE "SOFTWARE\ODBC\ODBCINST.INI" (its driver keys with "UsageCount"
// and the attributes, and "ODBC Drivers"), in the 32-bit view as a 32-bit process
// sees it. A data source can be configured for a driver with a "Setup" attribute; the
// setup library's work is done as the common drivers do it: "SOFTWARE\ODBC\ODBC.INI"
// of HKEY_CURRENT_USER (user) or HKEY_LOCAL_MACHINE (system) gets the source's key with
// "Driver" and its attributes, and "ODBC Data Sources" its name with the driver.
class FakeOdbcInstaller final : public OdbcInstaller {
public:
    explicit FakeOdbcInstaller(FakeRegistry& registry) : registry_(registry) {}
    Status ConfigureDataSource(DataSourceRequest request, TextView driver, const std::vector<Text>& attributes) override;
    Result<InstalledDriver> InstallDriver(TextView driver, const std::vector<Text>& attributes, TextView folder) override;
    Result<uint32_t> RemoveDriver(TextView driver, bool remove_data_sources) override;
    Status ConfigureDriver(DriverRequest request, TextView driver, TextView arguments) override;
    FakeCallLog calls;

private:
    FakeRegistry& registry_;
};

class FakeSettingBroadcast final : public SettingBroadcast {
public:
    Status BroadcastEnvironmentChange(uint32_t timeout_milliseconds) override;
    FakeCallLog calls;
    std::atomic<int> environment_broadcasts{0};
};

// Assemblies are files of the fake file system named in assembly_names (file key to
// display name); any other file is refused as Fusion refuses a file without an
// assembly manifest (0x80131018). With framework_installed false every call fails with
// system_error::kFileNotFound, as on a machine without the framework.
class FakeAssemblyCache final : public AssemblyCache {
public:
    explicit FakeAssemblyCache(FakeFileSystem& files) : files_(files) {}
    Status Install(TextView assembly_file, TextView product_code, bool force) override;
    Status Uninstall(TextView display_name, TextView product_code) override;

    FakeCallLog calls;
    bool framework_installed = true;
    std::map<Text, Text> assembly_names;  // FakeFileSystem::Key(path) -> display name
    // Inspection: the products holding each installed assembly, by display name.
    std::map<Text, std::set<Text>> installed;

private:
    FakeFileSystem& files_;
    std::mutex lock_;
};

// Descriptors are kept per object as written. An object never written has
// default_file_descriptor or default_key_descriptor. A write that names an owner other
// than current_account, "BA" or "SY" fails with 1307 (invalid owner), as Windows
// refuses it to an account without the restore privilege.
class FakeAccessControl final : public AccessControl {
public:
    FakeAccessControl(FakeFileSystem& files, FakeRegistry& registry) : files_(files), registry_(registry) {}
    Result<Text> ReadFileSecurity(TextView path) override;
    Status WriteFileSecurity(TextView path, TextView descriptor) override;
    Result<Text> ReadKeySecurity(RegistryView view, RegistryRoot root, TextView key) override;
    Status WriteKeySecurity(RegistryView view, RegistryRoot root, TextView key, TextView descriptor) override;
    Result<Text> CurrentAccount() override;
    Status CreateSecuredFolder(TextView path, TextView descriptor) override;

    FakeCallLog calls;
    Text current_account = u"S-1-5-21-1004336348-1177238915-682003330-1001";
    Text default_file_descriptor = u"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)";
    Text default_key_descriptor = u"O:BAD:AI(A;CIID;KA;;;SY)(A;CIID;KA;;;BA)(A;CIID;KR;;;BU)";
    // False for a volume that keeps no security of its own (a file system without access
    // lists, or Wine where it cannot store them): writes succeed, files and folders keep
    // showing default_file_descriptor.
    bool keeps_file_security = true;
    // Inspection: the descriptor an object has now.
    Text FileDescriptor(TextView path);

private:
    Status Merge(std::map<Text, Text>& store, const Text& key, const Text& fallback, TextView descriptor);
    FakeFileSystem& files_;
    FakeRegistry& registry_;
    std::mutex lock_;
    std::map<Text, Text> files_security_;  // key: file system key
    std::map<Text, Text> keys_security_;   // key: stored registry path, upper case
};

}  // namespace zev::fake
