/*
 * Fake ports for shell links, the service manager, the ODBC installer, the setting broadcast, the
 * assembly cache and owners and access lists, each keeping its state in the shared fake file
 * system (files_), the fake registry (registry_) or maps of its own. Every port operation first
 * calls calls.Enter, so a planned failure is answered before any check or change is made. Services
 * walk through pending states that settle only after a set number of observations, and one marked
 * for delete disappears once it is seen stopped. Shell links are plain text records stored as fake
 * files, which the pin operations later require.
 */
#include "platform/fake/fake_configuration.h"

#include <algorithm>

#include "platform/access_list.h"
#include "platform/fake/fake_platform.h"

namespace zev::fake {

namespace {

// Builds a system Error carrying the fake's message for the code and, by default, the caller's
// source location.
Error Failure(uint32_t code, std::source_location where = std::source_location::current()) {
    return SystemError(code, SystemMessage(code), where);
}

// ---- shell links ----

constexpr char kLinkSignature[] = "[fake shell link]";

// Save writes these fields in this order and Load matches them by name, so one entry added here is
// both written and read back.
constexpr std::pair<const char*, Text ShellLink::*> kLinkTexts[] = {
    {"Target", &ShellLink::target},           {"Arguments", &ShellLink::arguments},
    {"WorkingFolder", &ShellLink::working_folder}, {"Description", &ShellLink::description},
    {"IconFile", &ShellLink::icon_file},      {"ApplicationId", &ShellLink::application_id},
};

// Line breaks inside values would split the record; they travel escaped.
std::string Escape(const Text& text) {
    // Works on the UTF-8 bytes, so multi-byte characters pass through unchanged. A backslash is
    // doubled, so text holding a backslash followed by n is written as three characters and is not
    // mistaken for an escaped line break.
    std::string out;
    for (char c : ToUtf8(text)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

Text Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Any escaped character other than n or r stands for itself, and a lone backslash at the
        // very end is kept as it is.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return FromUtf8(out);
}

}  // namespace

// The record is the signature line, one "Name=value" line per text field, then IconIndex and
// ShowState as decimal numbers, all stored through files_ so the link is an ordinary fake file.
Status FakeShellLinks::Save(TextView path, const ShellLink& link) {
    if (auto failure = calls.Enter(u"Save", path)) return *failure;
    std::string bytes = std::string(kLinkSignature) + "\n";
    for (const auto& [name, member] : kLinkTexts) bytes += std::string(name) + "=" + Escape(link.*member) + "\n";
    bytes += "IconIndex=" + std::to_string(link.icon_index) + "\n";
    bytes += "ShowState=" + std::to_string(static_cast<int>(link.show_state)) + "\n";
    return files_.StoreFile(path, std::move(bytes));
}

Result<ShellLink> FakeShellLinks::Load(TextView path) {
    if (auto failure = calls.Enter(u"Load", path)) return *failure;
    const std::optional<std::string> bytes = files_.Contents(path);
    // A missing path reports whatever reason the fake file system gives for it.
    if (!bytes) return files_.WhyMissing(path);
    // A file that does not begin with the signature line is not taken as a link and fails with the
    // generic 0x80004005 code.
    if (!bytes->starts_with(std::string(kLinkSignature) + "\n"))
        return SystemError(0x80004005u, u"Unspecified error");
    ShellLink link;
    size_t start = 0;
    // Lines are split on '\n', and the last line counts even without one. Lines without '=' (such
    // as the signature) and unknown names are skipped, and a repeated name overwrites the earlier
    // one.
    while (start < bytes->size()) {
        size_t end = bytes->find('\n', start);
        if (end == std::string::npos) end = bytes->size();
        const std::string_view line(bytes->data() + start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, equals);
        // The split is at the first '=', so values may hold '=': "Arguments=/a=1" gives the value
        // "/a=1".
        const std::string_view value = line.substr(equals + 1);
        for (const auto& [known, member] : kLinkTexts)
            if (name == known) link.*member = Unescape(value);
        // A number that does not parse becomes 0 rather than failing the load.
        if (name == "IconIndex") link.icon_index = static_cast<int32_t>(ParseInt(FromUtf8(value)).value_or(0));
        if (name == "ShowState")
            link.show_state = static_cast<LinkShowState>(ParseInt(FromUtf8(value)).value_or(0));
    }
    // Fields missing from the record keep the defaults of a fresh ShellLink.
    return link;
}

// ---- services ----

namespace {

// A quoted command line yields the text inside the quotes: "\"C:\\P F\\s.exe\" -k" gives C:\P
// F\s.exe. An unquoted one is cut at the first blank, and a quote with no closing mark takes the
// rest of the text.
Text ProgramOf(TextView binary_path) {
    if (binary_path.starts_with(u"\"")) {
        const size_t close = binary_path.find(u'"', 1);
        return Text(binary_path.substr(1, close == TextView::npos ? TextView::npos : close - 1));
    }
    const size_t blank = binary_path.find(u' ');
    return Text(binary_path.substr(0, blank));
}

bool IsPending(ServiceState state) {
    return state == ServiceState::StartPending || state == ServiceState::StopPending ||
           state == ServiceState::ContinuePending || state == ServiceState::PausePending;
}

}  // namespace

// Services are keyed by the upper-cased name, so lookups ignore letter case.
Result<FakeServiceManager::Service*> FakeServiceManager::Find(TextView name) {
    auto it = services_.find(ToUpper(name));
    if (it == services_.end()) return Failure(system_error::kServiceDoesNotExist);
    return &it->second;
}

// Each observation of a pending service counts down queries_left and settles it once the count is
// spent. With pending_queries 3, Begin leaves 2, so the first two observations still see pending
// and the third sees the settled state. Services whose key is in stuck stay pending no matter how
// often they are observed.
ServiceState FakeServiceManager::Observe(Service& service, const Text& key) {
    if (IsPending(service.state) && !stuck.count(key)) {
        if (service.queries_left == 0)
            service.state = service.settles_in;
        else
            --service.queries_left;
    }
    return service.state;
}

// With pending_queries 0 the new state is taken at once; otherwise one query is already used by
// the pending state itself.
void FakeServiceManager::Begin(Service& service, ServiceState pending, ServiceState settled) {
    service.state = pending_queries == 0 ? settled : pending;
    service.settles_in = settled;
    service.queries_left = pending_queries == 0 ? 0 : pending_queries - 1;
}

// A service marked for delete stays until it is observed stopped. Then its registry key under
// Services in the 64-bit view is removed and the service is erased, which invalidates any Service
// reference to it.
void FakeServiceManager::DropIfDeleted(const Text& key) {
    auto it = services_.find(key);
    if (it != services_.end() && it->second.marked_for_delete && it->second.state == ServiceState::Stopped) {
        registry_.RemoveKeyTree(RegistryView::Bits64, RegistryRoot::LocalMachine,
                                u"SYSTEM\\CurrentControlSet\\Services\\" + it->second.config.name);
        services_.erase(it);
    }
}

// A planned failure wins even over invalid input, because it is checked before the name and binary
// path are. A name still held by a service marked for delete cannot be reused until that service
// is dropped.
Status FakeServiceManager::Create(const ServiceConfig& config, TextView password) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"Create", config.name)) return *failure;
    const Text key = ToUpper(config.name);
    if (config.name.empty() || config.binary_path.empty()) return Failure(system_error::kInvalidParameter);
    if (auto it = services_.find(key); it != services_.end())
        return Failure(it->second.marked_for_delete ? system_error::kServiceMarkedForDelete
                                                    : system_error::kServiceExists);
    Service service;
    service.config = config;
    // Empty account and display name get the defaults here, so QueryConfig returns the filled-in
    // values, not the ones given.
    if (service.config.account.empty()) service.config.account = u"LocalSystem";
    if (service.config.display_name.empty()) service.config.display_name = config.name;
    service.password = Text(password);
    registry_.SetValue(RegistryView::Bits64, RegistryRoot::LocalMachine,
                       u"SYSTEM\\CurrentControlSet\\Services\\" + config.name, u"ImagePath",
                       RegistryValue::ExpandString(config.binary_path));
    services_.emplace(key, std::move(service));
    return Status::Success();
}

Result<ServiceConfig> FakeServiceManager::QueryConfig(TextView name) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"QueryConfig", name)) return *failure;
    Result<Service*> service = Find(name);
    if (!service) return service.error();
    return (*service)->config;
}

Status FakeServiceManager::ChangeStartType(TextView name, ServiceStartType start_type) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"ChangeStartType", name)) return *failure;
    Result<Service*> service = Find(name);
    if (!service) return service.error();
    if ((*service)->marked_for_delete) return Failure(system_error::kServiceMarkedForDelete);
    (*service)->config.start_type = start_type;
    return Status::Success();
}

// The checks run in this order: unknown, marked for delete, disabled (1058), not stopped, program
// file absent. A running or any pending state counts as already running, and Observe may first
// settle a pending one.
Status FakeServiceManager::Start(TextView name, const std::vector<Text>& arguments) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"Start", name)) return *failure;
    const Text key = ToUpper(name);
    Result<Service*> found = Find(name);
    if (!found) return found.error();
    Service& service = **found;
    if (service.marked_for_delete) return Failure(system_error::kServiceMarkedForDelete);
    if (service.config.start_type == ServiceStartType::Disabled) return Failure(1058);
    if (Observe(service, key) != ServiceState::Stopped) return Failure(system_error::kServiceAlreadyRunning);
    if (!files_.Holds(ProgramOf(service.config.binary_path))) return Failure(system_error::kFileNotFound);
    // Arguments are kept only on a successful start, for StartArguments to report.
    service.arguments = arguments;
    Begin(service, ServiceState::StartPending, ServiceState::Running);
    return Status::Success();
}

// Observes first, which may settle a pending state. A stopped service is not active and a pending
// one cannot accept controls. Pause on a paused service or Continue on a running one changes
// nothing and returns the current state.
Result<ServiceState> FakeServiceManager::Control(TextView name, ServiceControl control) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"Control", name)) return *failure;
    const Text key = ToUpper(name);
    Result<Service*> found = Find(name);
    if (!found) return found.error();
    Service& service = **found;
    const ServiceState state = Observe(service, key);
    if (state == ServiceState::Stopped) return Failure(system_error::kServiceNotActive);
    if (IsPending(state)) return Failure(system_error::kServiceCannotAcceptControl);
    switch (control) {
        case ServiceControl::Stop:
            Begin(service, ServiceState::StopPending, ServiceState::Stopped);
            break;
        case ServiceControl::Pause:
            if (state == ServiceState::Running) Begin(service, ServiceState::PausePending, ServiceState::Paused);
            break;
        case ServiceControl::Continue:
            if (state == ServiceState::Paused) Begin(service, ServiceState::ContinuePending, ServiceState::Running);
            break;
    }
    // The state is read before DropIfDeleted, which can erase the service: with pending_queries 0,
    // Stop on a service marked for delete settles it stopped and removes it at once.
    const ServiceState now = service.state;
    DropIfDeleted(key);
    return now;
}

// Each query is an observation and so moves a pending service toward its settled state.
Result<ServiceState> FakeServiceManager::QueryState(TextView name) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"QueryState", name)) return *failure;
    const Text key = ToUpper(name);
    Result<Service*> found = Find(name);
    if (!found) return found.error();
    const ServiceState state = Observe(**found, key);
    DropIfDeleted(key);
    return state;
}

// A service that is already stopped is dropped at once. A running one lingers, marked, until it is
// observed stopped.
Status FakeServiceManager::Delete(TextView name) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"Delete", name)) return *failure;
    const Text key = ToUpper(name);
    Result<Service*> found = Find(name);
    if (!found) return found.error();
    if ((*found)->marked_for_delete) return Failure(system_error::kServiceMarkedForDelete);
    (*found)->marked_for_delete = true;
    DropIfDeleted(key);
    return Status::Success();
}

// The planned failure is checked once, before polling starts. Each round observes the service
// under the lock and then releases it. No real time passes: the poll step is only added to waited
// and simulated_milliseconds.
Result<ServiceState> FakeServiceManager::WaitWhile(TextView name, ServiceState pending, uint32_t poll_milliseconds,
                                                   uint32_t timeout_milliseconds) {
    {
        std::lock_guard guard(lock_);
        if (auto failure = calls.Enter(u"WaitWhile", name)) return *failure;
    }
    uint64_t waited = 0;
    for (;;) {
        ServiceState state;
        {
            std::lock_guard guard(lock_);
            const Text key = ToUpper(name);
            Result<Service*> found = Find(name);
            if (!found) return found.error();
            state = Observe(**found, key);
            DropIfDeleted(key);
        }
        // A service that was deleted and dropped while waiting is first reported by its last
        // state; on a later round it is gone and the lookup fails with the does-not-exist code.
        if (state != pending) return state;
        // The timeout is checked before stepping. With poll 250 and timeout 1000, observations
        // happen at 0, 250, 500, 750 and 1000, and the fifth fails if the service is still
        // pending.
        if (waited >= timeout_milliseconds) return Failure(system_error::kServiceRequestTimeout);
        // A poll of 0 is treated as 1, so the loop still advances toward the timeout.
        const uint64_t step = std::max<uint32_t>(poll_milliseconds, 1);
        waited += step;
        simulated_milliseconds += step;
    }
}

// This and the next two are test inspection helpers: they record no call, meet no planned failure
// and do not observe, so states do not advance.
bool FakeServiceManager::Exists(TextView name) {
    std::lock_guard guard(lock_);
    return services_.count(ToUpper(name)) > 0;
}

std::optional<Text> FakeServiceManager::Password(TextView name) {
    std::lock_guard guard(lock_);
    auto it = services_.find(ToUpper(name));
    if (it == services_.end()) return std::nullopt;
    return it->second.password;
}

std::vector<Text> FakeServiceManager::StartArguments(TextView name) {
    std::lock_guard guard(lock_);
    auto it = services_.find(ToUpper(name));
    if (it == services_.end()) return {};
    return it->second.arguments;
}

// ---- ODBC installer ----

namespace {

// Drivers and system data sources live in the 32-bit view of LocalMachine, and user data sources
// in the 64-bit view of CurrentUser.
constexpr RegistryView kOdbcView = RegistryView::Bits32;
constexpr char16_t kDriversKey[] = u"SOFTWARE\\ODBC\\ODBCINST.INI";
constexpr char16_t kSourcesKey[] = u"SOFTWARE\\ODBC\\ODBC.INI";
constexpr uint32_t kComponentNotFound = 6;
constexpr uint32_t kInvalidName = 7;
constexpr uint32_t kInvalidKeywordValue = 8;
constexpr uint32_t kInvalidRequestType = 5;

// Tagged with the OdbcInstaller source, so the code is read against the installer's table, not the
// system's.
Error OdbcFailure(uint32_t code, std::source_location where = std::source_location::current()) {
    return Error{code, OdbcInstallerMessage(code), ErrorSource::OdbcInstaller, where};
}

// Splits at the first '=': "DSN=Sales" gives ("DSN", "Sales"). Text with no '=' or an empty key is
// rejected, while an empty value is allowed.
std::optional<std::pair<Text, Text>> KeyAndValue(TextView attribute) {
    const size_t equals = attribute.find(u'=');
    if (equals == TextView::npos || equals == 0) return std::nullopt;
    return std::pair{Text(attribute.substr(0, equals)), Text(attribute.substr(equals + 1))};
}

}  // namespace

// The driver must already have a Setup value. The DSN attribute, matched without letter case (the
// last one wins), names the source, and every other pair becomes a string value of the source's
// key.
Status FakeOdbcInstaller::ConfigureDataSource(DataSourceRequest request, TextView driver,
                                              const std::vector<Text>& attributes) {
    if (auto failure = calls.Enter(u"ConfigureDataSource", driver, ErrorSource::OdbcInstaller)) return *failure;
    const uint16_t number = static_cast<uint16_t>(request);
    if (number < 1 || number > 6) return OdbcFailure(kInvalidRequestType);
    const Text driver_key = Text(kDriversKey) + u"\\" + Text(driver);
    if (driver.empty() || !registry_.Value(kOdbcView, RegistryRoot::LocalMachine, driver_key, u"Setup"))
        return OdbcFailure(kComponentNotFound);
    Text name;
    std::vector<std::pair<Text, Text>> pairs;
    for (const Text& attribute : attributes) {
        auto pair = KeyAndValue(attribute);
        if (!pair) return OdbcFailure(kInvalidKeywordValue);
        if (EqualsNoCase(pair->first, u"DSN"))
            name = pair->second;
        else
            pairs.push_back(std::move(*pair));
    }
    if (name.empty()) return OdbcFailure(kInvalidName);
    // Every request ordered at or after AddSystem counts as a system request, so the enum's order
    // decides user versus system.
    const bool system = request >= DataSourceRequest::AddSystem;
    const RegistryRoot root = system ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
    const RegistryView view = system ? kOdbcView : RegistryView::Bits64;
    const Text source_key = Text(kSourcesKey) + u"\\" + name;
    const Text list_key = Text(kSourcesKey) + u"\\ODBC Data Sources";
    switch (request) {
        case DataSourceRequest::AddUser:
        case DataSourceRequest::AddSystem:
            // Adding lists the source under "ODBC Data Sources" and copies the driver's own Driver
            // value, or an empty string when it has none, before falling through to write the
            // pairs.
            registry_.SetValue(view, root, list_key, name, RegistryValue::String(driver));
            registry_.SetValue(view, root, source_key, u"Driver",
                               registry_.Value(kOdbcView, RegistryRoot::LocalMachine, driver_key, u"Driver")
                                   .value_or(RegistryValue::String(u"")));
            [[fallthrough]];
        case DataSourceRequest::ConfigureUser:
        case DataSourceRequest::ConfigureSystem:
            // Reached directly by a Configure request, a source that was never added fails with
            // kInvalidName.
            if (!registry_.HasKey(view, root, source_key)) return OdbcFailure(kInvalidName);
            for (const auto& [key, value] : pairs) registry_.SetValue(view, root, source_key, key, RegistryValue::String(value));
            return Status::Success();
        case DataSourceRequest::RemoveUser:
        case DataSourceRequest::RemoveSystem:
            if (!registry_.HasKey(view, root, source_key)) return OdbcFailure(kInvalidName);
            registry_.RemoveKeyTree(view, root, source_key);
            registry_.RemoveValue(view, root, list_key, name);
            return Status::Success();
    }
    // Reached only by a number from 1 to 6 that matches no case.
    return OdbcFailure(kInvalidRequestType);
}

// Installing again raises UsageCount, where a missing count counts as 0, so the first install
// gives 1. Values from earlier installs that are not written again stay.
Result<InstalledDriver> FakeOdbcInstaller::InstallDriver(TextView driver, const std::vector<Text>& attributes,
                                                         TextView folder) {
    if (auto failure = calls.Enter(u"InstallDriver", driver, ErrorSource::OdbcInstaller)) return *failure;
    if (driver.empty()) return OdbcFailure(kInvalidName);
    std::vector<std::pair<Text, Text>> pairs;
    for (const Text& attribute : attributes) {
        auto pair = KeyAndValue(attribute);
        if (!pair) return OdbcFailure(kInvalidKeywordValue);
        pairs.push_back(std::move(*pair));
    }
    const Text driver_key = Text(kDriversKey) + u"\\" + Text(driver);
    const std::optional<RegistryValue> count =
        registry_.Value(kOdbcView, RegistryRoot::LocalMachine, driver_key, u"UsageCount");
    const uint32_t usage = (count ? count->AsDword() : 0) + 1;
    // Driver and Setup file names get the folder prefixed: folder "C:\\D" with "Driver=d.dll"
    // stores "C:\\D\\d.dll".
    const Text base = WithTrailingBackslash(folder);
    for (const auto& [key, value] : pairs) {
        // File names are registered with the folder in front of them.
        const bool file = EqualsNoCase(key, u"Driver") || EqualsNoCase(key, u"Setup");
        registry_.SetValue(kOdbcView, RegistryRoot::LocalMachine, driver_key, key,
                           RegistryValue::String(file ? base + value : value));
    }
    registry_.SetValue(kOdbcView, RegistryRoot::LocalMachine, driver_key, u"UsageCount", RegistryValue::Dword(usage));
    registry_.SetValue(kOdbcView, RegistryRoot::LocalMachine, Text(kDriversKey) + u"\\ODBC Drivers", driver,
                       RegistryValue::String(u"Installed"));
    return InstalledDriver{Text(folder), usage};
}

// Lowers UsageCount and keeps the driver while uses remain: 2 becomes 1 and the key stays. At 1, 0
// or no count, the key tree and its "ODBC Drivers" entry are removed and 0 is returned.
Result<uint32_t> FakeOdbcInstaller::RemoveDriver(TextView driver, bool remove_data_sources) {
    if (auto failure = calls.Enter(u"RemoveDriver", driver, ErrorSource::OdbcInstaller)) return *failure;
    const Text driver_key = Text(kDriversKey) + u"\\" + Text(driver);
    if (driver.empty() || !registry_.HasKey(kOdbcView, RegistryRoot::LocalMachine, driver_key))
        return OdbcFailure(kComponentNotFound);
    const std::optional<RegistryValue> count =
        registry_.Value(kOdbcView, RegistryRoot::LocalMachine, driver_key, u"UsageCount");
    const uint32_t usage = count && count->AsDword() > 0 ? count->AsDword() - 1 : 0;
    if (usage > 0) {
        registry_.SetValue(kOdbcView, RegistryRoot::LocalMachine, driver_key, u"UsageCount",
                           RegistryValue::Dword(usage));
        return usage;
    }
    registry_.RemoveKeyTree(kOdbcView, RegistryRoot::LocalMachine, driver_key);
    registry_.RemoveValue(kOdbcView, RegistryRoot::LocalMachine, Text(kDriversKey) + u"\\ODBC Drivers", driver);
    return 0u;
}

// Succeeds only when the driver has a Setup value, and changes nothing in the registry.
Status FakeOdbcInstaller::ConfigureDriver(DriverRequest request, TextView driver, TextView arguments) {
    if (auto failure = calls.Enter(u"ConfigureDriver", driver, ErrorSource::OdbcInstaller)) return *failure;
    const Text driver_key = Text(kDriversKey) + u"\\" + Text(driver);
    if (!registry_.Value(kOdbcView, RegistryRoot::LocalMachine, driver_key, u"Setup"))
        return OdbcFailure(kComponentNotFound);
    return Status::Success();
}

// ---- setting broadcast ----

Status FakeSettingBroadcast::BroadcastEnvironmentChange(uint32_t timeout_milliseconds) {
    // Each successful broadcast is counted for tests to read back.
    if (auto failure = calls.Enter(u"BroadcastEnvironmentChange", u"Environment")) return *failure;
    ++environment_broadcasts;
    return Status::Success();
}

// ---- assembly cache ----

Status FakeAssemblyCache::Install(TextView assembly_file, TextView product_code, bool force) {
    // assembly_names maps a file's key to its assembly display name, so a file not listed there
    // fails with the manifest error. installed holds, for each display name, the set of product
    // codes that installed it.
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"Install", assembly_file)) return *failure;
    if (!framework_installed) return Failure(system_error::kFileNotFound);
    if (!files_.Holds(assembly_file)) return files_.WhyMissing(assembly_file);
    auto name = assembly_names.find(FakeFileSystem::Key(assembly_file));
    if (name == assembly_names.end()) return SystemError(0x80131018u, u"The module was expected to contain an assembly manifest.");
    installed[name->second].insert(Text(product_code));
    return Status::Success();
}

// Drops only this product's reference and removes the assembly once none remain. An unknown
// display name succeeds.
Status FakeAssemblyCache::Uninstall(TextView display_name, TextView product_code) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"Uninstall", display_name)) return *failure;
    if (!framework_installed) return Failure(system_error::kFileNotFound);
    auto it = installed.find(Text(display_name));
    if (it == installed.end()) return Status::Success();  // already gone: nothing to drop
    it->second.erase(Text(product_code));
    if (it->second.empty()) installed.erase(it);
    return Status::Success();
}

// ---- owners and access lists ----

Status FakeAccessControl::Merge(std::map<Text, Text>& store, const Text& key, const Text& fallback,
                                TextView descriptor) {
    // The written text is parsed first, so a malformed descriptor fails before anything changes.
    // Parts not written keep their current values, taken from the store or from the fallback
    // default.
    Result<SecurityDescriptorParts> written = ParseSecurityDescriptor(descriptor);
    if (!written) return written.error();
    auto it = store.find(key);
    Result<SecurityDescriptorParts> now = ParseSecurityDescriptor(it == store.end() ? fallback : it->second);
    if (!now) return now.error();
    if (!written->owner.empty()) {
        // Only the current account, BA or SY may become owner; any other owner fails with 1307.
        if (written->owner != current_account && written->owner != u"BA" && written->owner != u"SY")
            return Failure(1307);
        now->owner = written->owner;
    }
    if (written->has_access_list) {
        now->has_access_list = true;
        // As the system does: a written list is the object's explicit list, and an
        // unprotected one keeps what the object inherits.
        std::vector<AccessEntry> inherited;
        if (!written->Protected())
            for (const AccessEntry& entry : now->entries)
                if (entry.Inherited()) inherited.push_back(entry);
        // A protected list drops the inherited entries and is marked "PAI". An unprotected one
        // keeps them after the new explicit entries and is marked "AI".
        now->access_list_flags = written->Protected() ? u"PAI" : u"AI";
        now->entries = written->entries;
        now->entries.insert(now->entries.end(), inherited.begin(), inherited.end());
    }
    store[key] = FormatSecurityDescriptor(*now);
    return Status::Success();
}

Result<Text> FakeAccessControl::ReadFileSecurity(TextView path) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"ReadFileSecurity", path)) return *failure;
    // Both files and folders are accepted. Objects never written report the default descriptor.
    if (!files_.Holds(path) && !files_.HoldsFolder(path))
        return files_.WhyMissing(path);
    auto it = files_security_.find(FakeFileSystem::Key(path));
    return it == files_security_.end() ? default_file_descriptor : it->second;
}

Status FakeAccessControl::WriteFileSecurity(TextView path, TextView descriptor) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"WriteFileSecurity", path)) return *failure;
    if (!files_.Holds(path) && !files_.HoldsFolder(path))
        return files_.WhyMissing(path);
    // With keeps_file_security off the descriptor is still checked, but nothing is stored, so
    // later reads keep giving the default.
    if (!keeps_file_security) return StatusOf(ParseSecurityDescriptor(descriptor));
    return Merge(files_security_, FakeFileSystem::Key(path), default_file_descriptor, descriptor);
}

Result<Text> FakeAccessControl::ReadKeySecurity(RegistryView view, RegistryRoot root, TextView key) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"ReadKeySecurity", key)) return *failure;
    if (!registry_.HasKey(view, root, key)) return Failure(system_error::kFileNotFound);
    // Entries are keyed by the upper-cased stored path for the view and root, so spellings
    // differing only in letter case share one descriptor.
    auto it = keys_security_.find(ToUpper(registry_.StoredPath(view, root, key)));
    return it == keys_security_.end() ? default_key_descriptor : it->second;
}

Status FakeAccessControl::WriteKeySecurity(RegistryView view, RegistryRoot root, TextView key, TextView descriptor) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"WriteKeySecurity", key)) return *failure;
    if (!registry_.HasKey(view, root, key)) return Failure(system_error::kFileNotFound);
    return Merge(keys_security_, ToUpper(registry_.StoredPath(view, root, key)), default_key_descriptor, descriptor);
}

Result<Text> FakeAccessControl::CurrentAccount() {
    if (auto failure = calls.Enter(u"CurrentAccount", u"")) return *failure;
    return current_account;
}

// A test inspection helper: no call recorded, no planned failure and no existence check.
Text FakeAccessControl::FileDescriptor(TextView path) {
    std::lock_guard guard(lock_);
    auto it = files_security_.find(FakeFileSystem::Key(path));
    return it == files_security_.end() ? default_file_descriptor : it->second;
}

}  // namespace zev::fake

namespace zev::fake {

// Pins are kept per file key and surface. Pinning twice or unpinning a surface that is not pinned
// still succeeds, and only the file's existence is checked.
Status FakeShellLinks::ChangePin(TextView path, PinSurface surface, bool pin) {
    if (auto failure = calls.Enter(pin ? u"Pin" : u"Unpin", path)) return *failure;
    if (!files_.Holds(path)) return files_.WhyMissing(path);
    if (pin)
        pins.emplace(FakeFileSystem::Key(path), surface);
    else
        pins.erase({FakeFileSystem::Key(path), surface});
    return Status::Success();
}

// Requires a shell link record, as Load does. A later option for the same path replaces the
// earlier one.
Status FakeShellLinks::SetStartPinOption(TextView path, uint32_t option) {
    if (auto failure = calls.Enter(u"SetStartPinOption", path)) return *failure;
    const std::optional<std::string> bytes = files_.Contents(path);
    if (!bytes) return files_.WhyMissing(path);
    if (!bytes->starts_with(std::string(kLinkSignature) + "\n")) return SystemError(0x80004005u, u"Unspecified error");
    start_pin_options[FakeFileSystem::Key(path)] = option;
    return Status::Success();
}

// The descriptor is parsed first, so invalid text creates no folder.
Status FakeAccessControl::CreateSecuredFolder(TextView path, TextView descriptor) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"CreateSecuredFolder", path)) return *failure;
    Result<SecurityDescriptorParts> parts = ParseSecurityDescriptor(descriptor);
    if (!parts) return parts.error();
    Text folder(path);
    while (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
    if (files_.Holds(folder) || files_.HoldsFolder(folder)) return Failure(system_error::kAlreadyExists);
    const size_t slash = folder.find_last_of(u'\\');
    // A slash at index 2 or less is a drive root and needs no parent check: "C:\\A" is created
    // directly, while "C:\\A\\B" needs the folder "C:\\A" to exist.
    if (slash != Text::npos && slash > 2 && !files_.HoldsFolder(folder.substr(0, slash)))
        return Failure(system_error::kPathNotFound);
    // The folder exists even when security is not kept.
    files_.AddFolder(folder);
    if (!keeps_file_security) return Status::Success();
    // The creator's default owner where the text names none, as the system does.
    if (parts->owner.empty()) parts->owner = current_account;
    // The descriptor is stored as given, with no merge into the default, unlike WriteFileSecurity.
    files_security_[FakeFileSystem::Key(folder)] = FormatSecurityDescriptor(*parts);
    return Status::Success();
}

}  // namespace zev::fake
