// The service control manager of this computer.
#include "platform/win32/windows_api.h"

#include <vector>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_platform.h"

namespace zev::win32 {

namespace {

// Opens the local computer's default database. The handle is closed when the ScopedService is
// destroyed.
Result<ScopedService> OpenManager(DWORD access) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, access);
    if (!manager) return LastError();
    return ScopedService(manager);
}

// The manager is opened with connect rights only; the requested access is asked of the service
// itself. The manager handle is released when this returns.
Result<ScopedService> OpenNamedService(TextView name, DWORD access) {
    Result<ScopedService> manager = OpenManager(SC_MANAGER_CONNECT);
    if (!manager) return manager.error();
    SC_HANDLE service = OpenServiceW(manager->Get(), Wide(Text(name)), access);
    if (!service) return LastError();
    return ScopedService(service);
}

// "a\0b\0\0", or null for an empty list.
std::u16string NameList(const std::vector<Text>& names) {
    // Every name is followed by a terminator and the list by one more: {"a","b"} gives a\0b\0\0.
    // An empty vector gives a single \0, and Create passes null in that case.
    std::u16string list;
    for (const Text& name : names) list += name + u'\0';
    return list + u'\0';
}

std::vector<Text> Names(const wchar_t* list) {
    std::vector<Text> names;
    // Walks a double-terminated list, stopping at a null pointer or the first empty string.
    // a\0b\0\0 gives {"a","b"}.
    for (const wchar_t* name = list; name && *name; name += wcslen(name) + 1) names.push_back(FromWide(name));
    return names;
}

Result<ServiceState> StateOf(SC_HANDLE service) {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service, &status)) return LastError();
    // The state number is cast directly, so ServiceState's values must equal the system's
    // SERVICE_* state numbers.
    return static_cast<ServiceState>(status.dwCurrentState);
}

}  // namespace

Status Win32ServiceManager::Create(const ServiceConfig& config, TextView password) {
    Result<ScopedService> manager = OpenManager(SC_MANAGER_CREATE_SERVICE);
    if (!manager) return manager.error();
    const std::u16string dependencies = NameList(config.dependencies);
    const Text secret(password);
    // An empty account or password is passed as null. The load-order group and tag are always
    // null.
    SC_HANDLE created = CreateServiceW(
        manager->Get(), Wide(config.name), Wide(config.display_name), SERVICE_ALL_ACCESS, config.type,
        static_cast<DWORD>(config.start_type), static_cast<DWORD>(config.error_control), Wide(config.binary_path),
        nullptr, nullptr, config.dependencies.empty() ? nullptr : reinterpret_cast<const wchar_t*>(dependencies.c_str()),
        config.account.empty() ? nullptr : Wide(config.account), secret.empty() ? nullptr : Wide(secret));
    if (!created) return LastError();
    // The new service's handle is only closed; success is the whole result.
    ScopedService service(created);
    return Status::Success();
}

Result<ServiceConfig> Win32ServiceManager::QueryConfig(TextView name) {
    Result<ScopedService> service = OpenNamedService(name, SERVICE_QUERY_CONFIG);
    if (!service) return service.error();
    DWORD needed = 0;
    // Starts at 1024 bytes and grows to the size the failed call reports, retrying until the call
    // succeeds. Any error other than a short buffer ends the loop.
    std::vector<unsigned char> buffer(1024);
    while (!QueryServiceConfigW(service->Get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                                static_cast<DWORD>(buffer.size()), &needed)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return LastError();
        buffer.resize(needed);
    }
    const auto* raw = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
    ServiceConfig config;
    // The name comes from the argument; the system's answer has no key name.
    config.name = Text(name);
    config.display_name = FromWide(raw->lpDisplayName);
    config.type = raw->dwServiceType;
    config.start_type = static_cast<ServiceStartType>(raw->dwStartType);
    config.error_control = static_cast<ServiceErrorControl>(raw->dwErrorControl);
    config.binary_path = FromWide(raw->lpBinaryPathName);
    config.dependencies = Names(raw->lpDependencies);
    config.account = FromWide(raw->lpServiceStartName);
    return config;
}

Status Win32ServiceManager::ChangeStartType(TextView name, ServiceStartType start_type) {
    Result<ScopedService> service = OpenNamedService(name, SERVICE_CHANGE_CONFIG);
    if (!service) return service.error();
    // SERVICE_NO_CHANGE and the null pointers leave every setting but the start type as it was.
    if (!ChangeServiceConfigW(service->Get(), SERVICE_NO_CHANGE, static_cast<DWORD>(start_type), SERVICE_NO_CHANGE,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return LastError();
    return Status::Success();
}

Status Win32ServiceManager::Start(TextView name, const std::vector<Text>& arguments) {
    Result<ScopedService> service = OpenNamedService(name, SERVICE_START);
    if (!service) return service.error();
    std::vector<const wchar_t*> pointers;
    for (const Text& argument : arguments) pointers.push_back(Wide(argument));
    // An empty argument list passes a count of zero and a null array.
    if (!StartServiceW(service->Get(), static_cast<DWORD>(pointers.size()), pointers.empty() ? nullptr : pointers.data()))
        return LastError();
    return Status::Success();
}

Result<ServiceState> Win32ServiceManager::Control(TextView name, ServiceControl control) {
    // Any control other than Stop is opened with pause/continue rights. Query rights are added so
    // ControlService can fill in the status.
    const DWORD access = control == ServiceControl::Stop ? SERVICE_STOP : SERVICE_PAUSE_CONTINUE;
    Result<ScopedService> service = OpenNamedService(name, access | SERVICE_QUERY_STATUS);
    if (!service) return service.error();
    // Indexed by the control's numeric value: 1 sends STOP, 2 PAUSE and 3 CONTINUE, so
    // ServiceControl's values must line up with this table.
    static const DWORD kCodes[] = {0, SERVICE_CONTROL_STOP, SERVICE_CONTROL_PAUSE, SERVICE_CONTROL_CONTINUE};
    SERVICE_STATUS status{};
    if (!ControlService(service->Get(), kCodes[static_cast<uint32_t>(control)], &status)) return LastError();
    // The state reported right after the control, which is often a pending one. WaitWhile can wait
    // past it.
    return static_cast<ServiceState>(status.dwCurrentState);
}

Result<ServiceState> Win32ServiceManager::QueryState(TextView name) {
    Result<ScopedService> service = OpenNamedService(name, SERVICE_QUERY_STATUS);
    if (!service) return service.error();
    return StateOf(service->Get());
}

Status Win32ServiceManager::Delete(TextView name) {
    Result<ScopedService> service = OpenNamedService(name, DELETE);
    if (!service) return service.error();
    // The service is only marked. The system removes it once it has stopped and every handle to it
    // is closed.
    if (!DeleteService(service->Get())) return LastError();
    return Status::Success();
}

// Polls while the state equals pending and returns the first other state or error. With poll 250
// and timeout 1000, at 900 ms waited it sleeps min(250, 100) = 100 ms, and the next check fails
// with a time-out. A poll of 0 becomes 1 ms. A timeout of 0 checks once.
Result<ServiceState> Win32ServiceManager::WaitWhile(TextView name, ServiceState pending, uint32_t poll_milliseconds,
                                                    uint32_t timeout_milliseconds) {
    Result<ScopedService> service = OpenNamedService(name, SERVICE_QUERY_STATUS);
    if (!service) return service.error();
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        Result<ServiceState> state = StateOf(service->Get());
        if (!state || *state != pending) return state;
        const ULONGLONG waited = GetTickCount64() - start;
        if (waited >= timeout_milliseconds)
            return SystemError(ERROR_SERVICE_REQUEST_TIMEOUT, SystemErrorText(ERROR_SERVICE_REQUEST_TIMEOUT));
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(poll_milliseconds ? poll_milliseconds : 1,
                                                       timeout_milliseconds - waited)));
    }
}

}  // namespace zev::win32
