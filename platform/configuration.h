// Ports for the parts of the system that the native engine configures besides files
// and the registry: shell links, services, the ODBC installer, the setting-change
// broadcast, and the owners and access lists of files, folders and registry keys.
// platform/win32 implements them on the Windows API, platform/fake in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/result.h"
#include "script/text.h"

namespace zev {

enum class RegistryRoot;
enum class RegistryView;

// ---- Shell links ----

// How the program of a link starts: the three states a shell link can store.
enum class LinkShowState : uint8_t {
    Normal,
    Maximized,
    Minimized,  // minimized, without taking the focus
};

// The places where the shell keeps pinned links.
enum class PinSurface : uint8_t {
    Taskbar,      // the taskbar of Windows 7 and later
    StartScreen,  // the start screen of Windows 8 and 8.1
    StartMenu,    // the start menu of Windows 10 and later
};

struct ShellLink {
    Text target;          // the program or document the link starts
    Text arguments;
    Text working_folder;
    Text description;
    Text icon_file;       // empty: the target's own icon
    int32_t icon_index = 0;
    LinkShowState show_state = LinkShowState::Normal;
    // The application identity that groups the link with its program's windows on the
    // taskbar (Windows 7 and later); empty: none.
    Text application_id;

    bool operator==(const ShellLink&) const = default;
};

class ShellLinks {
public:
    virtual ~ShellLinks() = default;
    // Writes the link file at path (normally ending in ".lnk"), replacing one that
    // exists. The folder must exist: a missing one fails with system_error::kPathNotFound.
    // An application identity is stored only when it is not empty; the caller decides
    // whether the running Windows has the concept.
    virtual Status Save(TextView path, const ShellLink& link) = 0;
    // The link stored at path; a missing file fails with system_error::kFileNotFound.
    virtual Result<ShellLink> Load(TextView path) = 0;
    // Pins the link file at path to a shell surface, or takes its pin away, through the
    // shell's own verbs for that surface. A missing link fails with kFileNotFound; a
    // shell without the verb (a Windows version without that surface) fails too.
    virtual Status ChangePin(TextView path, PinSurface surface, bool pin) = 0;
    // Stores the shell property System.AppUserModel.StartPinOption (a 4-byte unsigned
    // value) in the link file at path through the link's property store, and saves the
    // link. A missing link fails with system_error::kFileNotFound; a shell whose links
    // have no property store fails too.
    virtual Status SetStartPinOption(TextView path, uint32_t option) = 0;
};

// System.AppUserModel.StartPinOption: 1 asks the shell not to pin the link to the start
// screen or menu when it is installed.
inline constexpr uint32_t kStartPinNoPinOnInstall = 1;

// ---- Services ----

// Numbered as the service control manager numbers them.
enum class ServiceState : uint32_t {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};
enum class ServiceStartType : uint32_t { Automatic = 2, OnDemand = 3, Disabled = 4 };
enum class ServiceErrorControl : uint32_t { Ignore = 0, Normal = 1, Severe = 2 };
enum class ServiceControl : uint32_t { Stop = 1, Pause = 2, Continue = 3 };

namespace service_type {
inline constexpr uint32_t kOwnProcess = 0x10;
inline constexpr uint32_t kSharedProcess = 0x20;
inline constexpr uint32_t kInteractive = 0x100;  // combined with one of the two above
}  // namespace service_type

namespace system_error {
inline constexpr uint32_t kServiceRequestTimeout = 1053;
inline constexpr uint32_t kServiceAlreadyRunning = 1056;
inline constexpr uint32_t kServiceDoesNotExist = 1060;
inline constexpr uint32_t kServiceCannotAcceptControl = 1061;
inline constexpr uint32_t kServiceNotActive = 1062;
inline constexpr uint32_t kServiceMarkedForDelete = 1072;
inline constexpr uint32_t kServiceExists = 1073;
inline constexpr uint32_t kTimeout = 1460;
}  // namespace system_error

struct ServiceConfig {
    Text name;
    Text display_name;
    uint32_t type = service_type::kOwnProcess;
    ServiceStartType start_type = ServiceStartType::OnDemand;
    ServiceErrorControl error_control = ServiceErrorControl::Normal;
    Text binary_path;                // the command line the manager starts, quotes included
    std::vector<Text> dependencies;  // services that must run first
    // The account the service runs as; empty when creating means the local system
    // account, which QueryConfig reports as "LocalSystem".
    Text account;

    bool operator==(const ServiceConfig&) const = default;
};

// The service control manager of this computer. A service that does not exist fails
// with system_error::kServiceDoesNotExist.
class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    // Creates a service; one of that name fails with kServiceExists. The password
    // belongs to the account and is never read back (empty: none).
    virtual Status Create(const ServiceConfig& config, TextView password) = 0;
    virtual Result<ServiceConfig> QueryConfig(TextView name) = 0;
    virtual Status ChangeStartType(TextView name, ServiceStartType start_type) = 0;
    // Asks the manager to start the service with the arguments; a running service fails
    // with kServiceAlreadyRunning, a program that cannot start with the system's code.
    virtual Status Start(TextView name, const std::vector<Text>& arguments) = 0;
    // Sends a control; the state the service reports right after it. Stopping a service
    // that does not run fails with kServiceNotActive.
    virtual Result<ServiceState> Control(TextView name, ServiceControl control) = 0;
    virtual Result<ServiceState> QueryState(TextView name) = 0;
    // Marks the service for deletion; it goes once it has stopped and every handle to
    // it is closed. A second deletion before that fails with kServiceMarkedForDelete.
    virtual Status Delete(TextView name) = 0;
    // Queries the state every poll_milliseconds while it is `pending`; the state it
    // then reached. Never waits longer than timeout_milliseconds: a service still
    // pending then fails with kServiceRequestTimeout.
    virtual Result<ServiceState> WaitWhile(TextView name, ServiceState pending, uint32_t poll_milliseconds,
                                           uint32_t timeout_milliseconds) = 0;
};

// ---- ODBC installer ----

// The requests of the installer's configure-data-source function, numbered as it
// numbers them.
enum class DataSourceRequest : uint16_t {
    AddUser = 1,
    ConfigureUser = 2,
    RemoveUser = 3,
    AddSystem = 4,
    ConfigureSystem = 5,
    RemoveSystem = 6,
};
enum class DriverRequest : uint16_t { Install = 1, Remove = 2 };

struct InstalledDriver {
    Text folder;           // where the installer says the driver's files belong
    uint32_t usage_count;  // the driver's usage count after the installation
};

// The system's ODBC installer (odbccp32). Its failures carry the installer's own code
// (ErrorSource::OdbcInstaller, 1 to 23) and message.
class OdbcInstaller {
public:
    virtual ~OdbcInstaller() = default;
    // Adds, changes or removes a data source through the driver's setup library;
    // attributes are "key=value" entries, "DSN=name" among them.
    virtual Status ConfigureDataSource(DataSourceRequest request, TextView driver,
                                       const std::vector<Text>& attributes) = 0;
    // Registers a driver with its attributes ("Driver=file", "Setup=file", ...) for files
    // in folder, and counts one more use of it.
    virtual Result<InstalledDriver> InstallDriver(TextView driver, const std::vector<Text>& attributes,
                                                  TextView folder) = 0;
    // Counts one use less; the driver's registration goes with the last use. The
    // usage count left.
    virtual Result<uint32_t> RemoveDriver(TextView driver, bool remove_data_sources) = 0;
    // Lets the driver's setup library do its own part of an installation or removal.
    virtual Status ConfigureDriver(DriverRequest request, TextView driver, TextView arguments) = 0;
};

// ---- Setting-change broadcast ----

class SettingBroadcast {
public:
    virtual ~SettingBroadcast() = default;
    // Tells every top-level window that the environment variables changed, so that
    // new programs started by the shell see the new values. Returns within about
    // timeout_milliseconds whatever the windows do; a broadcast that took longer fails
    // with system_error::kTimeout (the windows still get the message).
    virtual Status BroadcastEnvironmentChange(uint32_t timeout_milliseconds) = 0;
};

// ---- Global assembly cache ----

// The .NET Framework's global assembly cache. Every assembly installed through it is
// held by a reference naming the product (an opaque text reference with the identifier
// "Quorvane" and the product code), so that it stays while another product holds it.
// Where no framework with a cache is installed, every call fails.
class AssemblyCache {
public:
    virtual ~AssemblyCache() = default;
    // Installs an assembly file; force replaces an installed copy of the same version.
    virtual Status Install(TextView assembly_file, TextView product_code, bool force) = 0;
    // Drops the product's reference to the assembly named by its display name
    // ("Name, Version=..., Culture=..., PublicKeyToken=..."); it leaves the cache with
    // its last reference.
    virtual Status Uninstall(TextView display_name, TextView product_code) = 0;
};

// ---- Owners and access lists ----

// Owners and access lists travel as security descriptor text ("O:" owner, "D:" access
// list; see platform/access_list.h to build and read them). A read gives both parts;
// a write changes the parts present in the text and leaves the others.
class AccessControl {
public:
    virtual ~AccessControl() = default;
    // Of a file or folder; a missing one fails with kFileNotFound or kPathNotFound.
    virtual Result<Text> ReadFileSecurity(TextView path) = 0;
    virtual Status WriteFileSecurity(TextView path, TextView descriptor) = 0;
    // Of a registry key in the named view; a missing key fails with kFileNotFound.
    virtual Result<Text> ReadKeySecurity(RegistryView view, RegistryRoot root, TextView key) = 0;
    virtual Status WriteKeySecurity(RegistryView view, RegistryRoot root, TextView key, TextView descriptor) = 0;
    // The security identifier of the account the process runs as ("S-1-5-21-...").
    virtual Result<Text> CurrentAccount() = 0;
    // Creates one folder whose owner and access list are those of the descriptor from
    // the moment it exists: no one can open it in between. Fails like
    // FileSystem::CreateFolder, and for text that is no descriptor.
    virtual Status CreateSecuredFolder(TextView path, TextView descriptor) = 0;
};

}  // namespace zev
