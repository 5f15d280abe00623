/*
 * Answers machine, user and environment queries for the engine through Win32, COM and a few
 * late-bound system DLLs. Most methods stand alone and report failure as empty text, false or an
 * error Result rather than throwing. The token queries share ProcessToken and TokenInformation.
 * The WMI and directory queries first open a ComApartment, then go through ConnectNamespace or the
 * late-bound Call helpers. The guest checks run a single instruction under a thread-local probe
 * that a vectored exception handler steps past if it faults.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/com_object.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"

#include <shlobj.h>
#include <tlhelp32.h>
#include <wbemidl.h>
#include <winioctl.h>

namespace zev::win32 {

namespace {

// Lets ScopedHandle close service-manager and service handles with CloseServiceHandle, with null
// meaning no handle.
struct ServiceHandleTraits {
    using Handle = SC_HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { CloseServiceHandle(h); }
};
using ScopedServiceHandle = ScopedHandle<ServiceHandleTraits>;

// The screen's device context, released when it goes.
class ScreenContext {
public:
    // GetDC on null gives the context of the whole screen. It may be null, which callers check
    // through Get.
    ScreenContext() : context_(GetDC(nullptr)) {}
    ScreenContext(const ScreenContext&) = delete;
    ScreenContext& operator=(const ScreenContext&) = delete;
    ~ScreenContext() {
        if (context_) ReleaseDC(nullptr, context_);
    }
    HDC Get() const { return context_; }

private:
    HDC context_;
};

// Unpacks Win32 codes carried in an HRESULT. For example, 0x80070005 has the Win32 facility and
// yields code 5, while other HRESULTs are passed through as the whole value. The message is looked
// up from the full HRESULT, with a numeric fallback when none exists.
Error HresultError(HRESULT result, std::source_location where = std::source_location::current()) {
    const DWORD code = HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<DWORD>(result);
    Text message = SystemErrorText(static_cast<DWORD>(result));
    if (message.empty()) message = u"COM error 0x" + FromInt(static_cast<int64_t>(static_cast<uint32_t>(result)));
    return SystemError(code, message, where);
}

// The token of this process, for queries.
ScopedKernelHandle ProcessToken() {
    // An empty handle means the token could not be opened; callers test for this before querying.
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return ScopedKernelHandle();
    return ScopedKernelHandle(raw);
}

// The first call only asks for the size and is expected to fail. An empty buffer stands for any
// failure, so callers cannot tell missing data from an error.
std::vector<unsigned char> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
    return buffer;
}

// User and domain of the process token's user.
std::pair<Text, Text> TokenAccount() {
    ScopedKernelHandle token = ProcessToken();
    if (!token) return {};
    std::vector<unsigned char> buffer = TokenInformation(token.Get(), TokenUser);
    if (buffer.empty()) return {};
    // The SID points into buffer, so buffer must stay alive until the lookup below.
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    wchar_t name[256];
    wchar_t domain[256];
    DWORD name_size = 256;
    DWORD domain_size = 256;
    SID_NAME_USE use;
    // A name or domain longer than 255 characters makes the lookup fail, and then both parts come
    // back empty.
    if (!LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) return {};
    return {FromWide(name), FromWide(domain)};
}

// ---- guest back-doors ----

// What the exception handler skips while a probe runs on this thread.
struct Probe {
    // Set only between the handler's install and its removal in RunsWithoutFault, so faults
    // elsewhere on this thread pass through untouched.
    bool active = false;
    bool faulted = false;
    // Number of bytes the handler adds to the instruction pointer so that execution lands just
    // after the faulting instruction.
    DWORD instruction_length = 0;
};
thread_local Probe t_probe;

// Acts only while this thread's probe is active, and only for the three fault kinds a probe
// instruction can raise. It records the fault and resumes after the instruction instead of
// unwinding.
LONG CALLBACK SkipProbeInstruction(EXCEPTION_POINTERS* exception) {
    if (!t_probe.active) return EXCEPTION_CONTINUE_SEARCH;
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    if (code != EXCEPTION_PRIV_INSTRUCTION && code != EXCEPTION_ILLEGAL_INSTRUCTION &&
        code != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    t_probe.faulted = true;
#if defined(_M_IX86) || defined(__i386__)
    exception->ContextRecord->Eip += t_probe.instruction_length;
#else
    exception->ContextRecord->Rip += t_probe.instruction_length;
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Runs a probe whose single instruction of the given length may fault; true when it ran
// without a fault.
template <typename Body>
bool RunsWithoutFault(DWORD instruction_length, Body body) {
    // Added first in the handler chain, so it sees the probe's fault before any other vectored
    // handler.
    PVOID handler = AddVectoredExceptionHandler(1, SkipProbeInstruction);
    if (!handler) return false;
    // Activated after the handler is added and deactivated before it is removed, so the handler
    // never skips an instruction outside body.
    t_probe = Probe{true, false, instruction_length};
    body();
    const bool faulted = t_probe.faulted;
    t_probe.active = false;
    RemoveVectoredExceptionHandler(handler);
    return !faulted;
}

// ---- WMI ----

Result<ComPtr<IWbemServices>> ConnectNamespace(TextView computer) {
    ComPtr<IWbemLocator> locator;
    HRESULT result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                      locator.OutVoid());
    if (FAILED(result)) return HresultError(result);
    // An empty computer means the local machine. For example, empty gives \\.\root\CIMV2, and
    // "srv" gives \\srv\root\CIMV2.
    const Text path = u"\\\\" + Text(computer.empty() ? TextView(u".") : computer) + u"\\root\\CIMV2";
    ScopedBstr resource(Wide(path));
    ComPtr<IWbemServices> services;
    // Null user and password connect with the caller's own credentials, and the max-wait flag
    // bounds how long the connect can block.
    result = locator->ConnectServer(resource.Get(), nullptr, nullptr, nullptr, WBEM_FLAG_CONNECT_USE_MAX_WAIT,
                                    nullptr, nullptr, services.Out());
    if (FAILED(result)) return HresultError(result);
    return services;
}

// Only string variants that hold a value give text; numbers, nulls and empty variants give empty
// text.
Text VariantText(const VARIANT& value) {
    if (value.vt == VT_BSTR && value.bstrVal) return FromWide(value.bstrVal);
    return Text();
}

}  // namespace

// Tries RtlGetVersion first and falls back to GetVersionExW. If both fail, the record keeps its
// defaults.
VersionRecord Win32MachineQueries::Version() {
    VersionRecord record;
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // RtlGetVersion reports the true version whatever the manifest says; GetVersionEx
    // does too for this engine, whose manifest names every version it supports.
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto rtl_get_version = ntdll ? reinterpret_cast<RtlGetVersionFunction>(
                                       reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                                 : nullptr;
    // RtlGetVersion returns zero on success. GetVersionExW is called only when RtlGetVersion is
    // missing or fails.
    if (!(rtl_get_version && rtl_get_version(&info) == 0) &&
        !GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)))
        return record;
    record.nt_family = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    record.major = info.dwMajorVersion;
    record.minor = info.dwMinorVersion;
    record.build_field = info.dwBuildNumber;
    record.service_pack = FromWide(info.szCSDVersion);
    record.workstation = info.wProductType == VER_NT_WORKSTATION || info.wProductType == 0;
    return record;
}

// The cast keeps only the low 32 bits of the reported total; PhysicalMemory gives the full 64-bit
// value.
uint32_t Win32MachineQueries::PhysicalMemoryLegacy() {
    MEMORYSTATUS status{};
    status.dwLength = sizeof(status);
    GlobalMemoryStatus(&status);
    return static_cast<uint32_t>(status.dwTotalPhys);
}

std::optional<uint64_t> Win32MachineQueries::PhysicalMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    return status.ullTotalPhys;
}

MachineQueries::Screen Win32MachineQueries::ScreenFacts() {
    Screen screen;
    screen.width = GetSystemMetrics(SM_CXSCREEN);
    screen.height = GetSystemMetrics(SM_CYSCREEN);
    ScreenContext context;
    if (context.Get()) {
        // Colour depth is bits per plane times planes; for example, 32 bits on 1 plane gives 32.
        // Both fields keep their defaults when no screen context is available.
        screen.bits_per_pixel = GetDeviceCaps(context.Get(), BITSPIXEL) * GetDeviceCaps(context.Get(), PLANES);
        screen.pixels_per_inch = GetDeviceCaps(context.Get(), LOGPIXELSX);
    }
    return screen;
}

// Builds the BUILTIN alias SID for the group and compares it with each group in the token,
// stopping at the first match. Group attributes are not checked, so a listed group matches
// whatever its flags. Any failure gives false.
bool Win32MachineQueries::TokenHolds(TokenGroup group) {
    // This default applies when group matches none of the four cases.
    DWORD rid = DOMAIN_ALIAS_RID_ADMINS;
    switch (group) {
        case TokenGroup::Administrators: rid = DOMAIN_ALIAS_RID_ADMINS; break;
        case TokenGroup::PowerUsers: rid = DOMAIN_ALIAS_RID_POWER_USERS; break;
        case TokenGroup::Users: rid = DOMAIN_ALIAS_RID_USERS; break;
        case TokenGroup::Guests: rid = DOMAIN_ALIAS_RID_GUESTS; break;
    }
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID wanted = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, rid, 0, 0, 0, 0, 0, 0, &wanted))
        return false;
    bool holds = false;
    if (ScopedKernelHandle token = ProcessToken()) {
        std::vector<unsigned char> buffer = TokenInformation(token.Get(), TokenGroups);
        if (!buffer.empty()) {
            const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
            for (DWORD i = 0; i < groups->GroupCount && !holds; ++i)
                holds = EqualSid(groups->Groups[i].Sid, wanted) != FALSE;
        }
    }
    // Freed on every path after the allocation, including when the token could not be opened.
    FreeSid(wanted);
    return holds;
}

bool Win32MachineQueries::TokenElevated() {
    ScopedKernelHandle token = ProcessToken();
    if (!token) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = sizeof(elevation);
    // Gives false when the token or its elevation class cannot be read.
    return GetTokenInformation(token.Get(), TokenElevation, &elevation, size, &size) && elevation.TokenIsElevated;
}

// Each call looks up the account again, so UserName and UserDomain each make their own lookup.
Text Win32MachineQueries::UserName() {
    return TokenAccount().first;
}

Text Win32MachineQueries::UserDomain() {
    return TokenAccount().second;
}

Text Win32MachineQueries::ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // GetComputerNameW gives the NetBIOS name, which fits a buffer of MAX_COMPUTERNAME_LENGTH + 1.
    if (!GetComputerNameW(name, &size)) return Text();
    return FromWide(name);
}

int32_t Win32MachineQueries::SystemMetric(int32_t index) {
    return GetSystemMetrics(index);
}

Text Win32MachineQueries::NativeArchitecture() {
    SYSTEM_INFO info{};
    // The native query reports the machine's architecture even to a 32-bit process under WOW64;
    // for example, it gives AMD64 rather than X86.
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_INTEL: return u"X86";
        case PROCESSOR_ARCHITECTURE_IA64: return u"IA64";
        case PROCESSOR_ARCHITECTURE_AMD64: return u"AMD64";
        default: return u"UNKNOWN";
    }
}

bool Win32MachineQueries::VmwareGuest() {
#if defined(__i386__)
    // The back-door port answers with its magic number in EBX inside a VMware guest;
    // elsewhere "in" from user mode raises a privileged-instruction exception.
    uint32_t answer = 0;
    // If the in instruction faults, execution resumes after it with ebx still 0, so the answer
    // check fails too.
    const bool ran = RunsWithoutFault(1, [&] {
        uint32_t eax = 0x564D5868u, ebx = 0, ecx = 10, edx = 0x5658;
        asm volatile("inl %%dx, %%eax" : "+a"(eax), "+b"(ebx), "+c"(ecx), "+d"(edx)::"memory");
        answer = ebx;
    });
    return ran && answer == 0x564D5868u;
#else
    return false;
#endif
}

bool Win32MachineQueries::VirtualPcGuest() {
#if defined(__i386__)
    // Virtual PC executes its guest instruction 0F 3F 07 0B; a processor raises an
    // invalid-opcode exception for it.
    return RunsWithoutFault(4, [] {
        uint32_t eax = 1, ebx = 0;
        asm volatile(".byte 0x0F, 0x3F, 0x07, 0x0B" : "+a"(eax), "+b"(ebx)::"memory");
    });
#else
    return false;
#endif
}

Result<Text> Win32MachineQueries::BaseBoardText() {
    // The apartment is created first and so is destroyed last, after the services, rows and row
    // have been released.
    ComApartment apartment;
    if (!apartment.Usable()) return EngineError(u"COM is not available on this thread");
    Result<ComPtr<IWbemServices>> services = ConnectNamespace(u".");
    if (!services) return services.error();
    ScopedBstr language(L"WQL");
    ScopedBstr query(L"SELECT Manufacturer, Product FROM Win32_BaseBoard");
    ComPtr<IEnumWbemClassObject> rows;
    HRESULT result = (*services)->ExecQuery(language.Get(), query.Get(),
                                            WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                            rows.Out());
    if (FAILED(result)) return HresultError(result);
    ComPtr<IWbemClassObject> row;
    ULONG returned = 0;
    // Only the first board row is read. No row gives empty text rather than an error.
    result = rows->Next(static_cast<LONG>(WBEM_INFINITE), 1, row.Out(), &returned);
    if (FAILED(result) || returned == 0) return Text();
    ScopedVariant manufacturer;
    ScopedVariant product;
    row->Get(L"Manufacturer", 0, manufacturer.Get(), nullptr, nullptr);
    row->Get(L"Product", 0, product.Get(), nullptr, nullptr);
    // For example, manufacturer "ACME" and product "X1" give "acme x1". A missing or non-string
    // property contributes empty text around the space.
    return ToLower(VariantText(*manufacturer) + u" " + VariantText(*product));
}

Result<Text> Win32MachineQueries::LanguageName(uint32_t language) {
    wchar_t name[256];
    // MAKELCID pairs the language with default sorting; an unknown language returns the system
    // error.
    if (!GetLocaleInfoW(MAKELCID(language, SORT_DEFAULT), LOCALE_SLANGUAGE, name, 256)) return LastError();
    return FromWide(name);
}

Result<uint32_t> Win32MachineQueries::FileLanguage(TextView path) {
    using SizeFunction = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using InfoFunction = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using QueryFunction = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    // Resolved once per process from version.dll. If any of the three is missing, every call gets
    // ERROR_PROC_NOT_FOUND.
    static const auto size_of = SystemLibraryFunction<SizeFunction>(L"version.dll", "GetFileVersionInfoSizeW");
    static const auto info_of = SystemLibraryFunction<InfoFunction>(L"version.dll", "GetFileVersionInfoW");
    static const auto query = SystemLibraryFunction<QueryFunction>(L"version.dll", "VerQueryValueW");
    if (!size_of || !info_of || !query) return SystemError(ERROR_PROC_NOT_FOUND, SystemErrorText(ERROR_PROC_NOT_FOUND));
    const Text file(path);
    DWORD ignored = 0;
    const DWORD size = size_of(Wide(file), &ignored);
    if (size == 0) return LastError();
    std::vector<unsigned char> block(size);
    if (!info_of(Wide(file), 0, size, block.data())) return LastError();
    void* translations = nullptr;
    UINT length = 0;
    // At least four bytes means at least one language and code-page pair; only the language word
    // of the first pair is returned.
    if (!query(block.data(), L"\\VarFileInfo\\Translation", &translations, &length) || length < 4)
        return SystemError(ERROR_RESOURCE_TYPE_NOT_FOUND, SystemErrorText(ERROR_RESOURCE_TYPE_NOT_FOUND));
    return static_cast<uint32_t>(*static_cast<const WORD*>(translations));
}

Result<bool> Win32MachineQueries::OnSolidStateDisk(TextView folder) {
    wchar_t volume_path[MAX_PATH + 1];
    // Resolves the folder to its volume mount point; for example, C:\Data gives C:\.
    if (!GetVolumePathNameW(Wide(Text(folder)), volume_path, MAX_PATH + 1)) return LastError();
    Text volume = FromWide(volume_path);
    while (!volume.empty() && volume.back() == u'\\') volume.pop_back();
    const Text device = volume.starts_with(u"\\\\?\\") ? volume : u"\\\\.\\" + volume;
    // Zero access rights are enough for the extent and property queries that follow.
    ScopedFile volume_handle(CreateFileW(Wide(device), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                         nullptr));
    if (!volume_handle) return LastError();
    // Leaves room for 32 extents. A volume spanning more makes the query fail, and its error is
    // returned.
    std::vector<unsigned char> extents_buffer(sizeof(VOLUME_DISK_EXTENTS) + 31 * sizeof(DISK_EXTENT));
    DWORD returned = 0;
    if (!DeviceIoControl(volume_handle.Get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, extents_buffer.data(),
                         static_cast<DWORD>(extents_buffer.size()), &returned, nullptr))
        return LastError();
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(extents_buffer.data());
    // One backing disk without a seek penalty is enough for true. Disks that cannot be opened or
    // queried are skipped, and if none qualifies the result is false.
    for (DWORD i = 0; i < extents->NumberOfDiskExtents; ++i) {
        const Text disk = u"\\\\.\\PhysicalDrive" + FromInt(extents->Extents[i].DiskNumber);
        ScopedFile disk_handle(
            CreateFileW(Wide(disk), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!disk_handle) continue;
        STORAGE_PROPERTY_QUERY query{};
        query.PropertyId = StorageDeviceSeekPenaltyProperty;
        query.QueryType = PropertyStandardQuery;
        DEVICE_SEEK_PENALTY_DESCRIPTOR penalty{};
        if (DeviceIoControl(disk_handle.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &penalty,
                            sizeof(penalty), &returned, nullptr) &&
            !penalty.IncursSeekPenalty)
            return true;
    }
    return false;
}

Text Win32MachineQueries::SpecialFolder(int32_t csidl) {
    wchar_t path[MAX_PATH + 1] = {};
    // Tries SHGetFolderPathW first and then the older SHGetSpecialFolderPathW. Either must give a
    // non-empty path to count.
    if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) && path[0])
        return FromWide(path);
    if (SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE) && path[0]) return FromWide(path);
    return Text();
}

Text Win32MachineQueries::SystemFolder() {
    wchar_t path[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH + 1);
    // A length above MAX_PATH is the buffer size that would be needed, so it counts as failure,
    // just as zero does.
    return length && length <= MAX_PATH ? FromWide(path) : Text();
}

Text Win32MachineQueries::Wow64SystemFolder() {
    wchar_t path[MAX_PATH + 1];
    const UINT length = GetSystemWow64DirectoryW(path, MAX_PATH + 1);
    // Same length rule as SystemFolder; on a system without a WOW64 folder, the call returns zero
    // and the result is empty.
    return length && length <= MAX_PATH ? FromWide(path) : Text();
}

Text Win32MachineQueries::WindowsFolder() {
    wchar_t path[MAX_PATH + 1];
    const UINT length = GetWindowsDirectoryW(path, MAX_PATH + 1);
    return length && length <= MAX_PATH ? FromWide(path) : Text();
}

Text Win32MachineQueries::FirstCdRomDrive() {
    // Scans drive letters A to Z and returns the first CD-ROM root, for example D:\. Returns empty
    // when there is none.
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        const wchar_t root[] = {letter, L':', L'\\', 0};
        if (GetDriveTypeW(root) == DRIVE_CDROM) return FromWide(root);
    }
    return Text();
}

bool Win32MachineQueries::OnFixedDrive(TextView path) {
    // The root from the text itself: the medium, and with it the folder, may be gone.
    if (path.size() >= 2 && path[1] == u':') {
        const wchar_t root[] = {static_cast<wchar_t>(path[0]), L':', L'\\', 0};
        return GetDriveTypeW(root) == DRIVE_FIXED;
    }
    wchar_t root[MAX_PATH + 1] = {};
    // Other paths, such as UNC paths, go through the volume lookup; a failed lookup counts as not
    // fixed.
    if (!GetVolumePathNameW(Wide(Text(path)), root, MAX_PATH + 1)) return false;
    return GetDriveTypeW(root) == DRIVE_FIXED;
}

Result<uint32_t> Win32MachineQueries::ServiceState(TextView computer, TextView service) {
    const Text machine(computer);
    ScopedServiceHandle manager(
        OpenSCManagerW(machine.empty() ? nullptr : Wide(machine), nullptr, SC_MANAGER_CONNECT));
    if (!manager) return LastError();
    ScopedServiceHandle handle(OpenServiceW(manager.Get(), Wide(Text(service)), SERVICE_QUERY_STATUS));
    if (!handle) return LastError();
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(handle.Get(), &status)) return LastError();
    // Returns the raw SERVICE_* state code, for example SERVICE_RUNNING.
    return static_cast<uint32_t>(status.dwCurrentState);
}

Status Win32MachineQueries::ConnectWmi(TextView computer) {
    ComApartment apartment;
    if (!apartment.Usable()) return EngineError(u"COM is not available on this thread");
    // Reports only whether the connection could be made; the services object is released as soon
    // as the call returns.
    return StatusOf(ConnectNamespace(computer));
}

namespace {

// Late-bound automation calls, as ADO is driven.
Result<ComPtr<IDispatch>> CreateAutomationObject(const wchar_t* program_id) {
    CLSID class_id;
    // Resolves the registered class for the program ID; either an in-process or a local server is
    // accepted.
    HRESULT result = CLSIDFromProgID(program_id, &class_id);
    if (FAILED(result)) return HresultError(result);
    ComPtr<IDispatch> object;
    result = CoCreateInstance(class_id, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                              object.OutVoid());
    if (FAILED(result)) return HresultError(result);
    return object;
}

// Calls a member; arguments in the order the member takes them.
HRESULT Call(IDispatch* object, const wchar_t* name, WORD kind, std::vector<VARIANT> arguments,
             VARIANT* result = nullptr) {
    DISPID member = 0;
    LPOLESTR member_name = const_cast<LPOLESTR>(name);
    HRESULT status = object->GetIDsOfNames(IID_NULL, &member_name, 1, LOCALE_USER_DEFAULT, &member);
    if (FAILED(status)) return status;
    // IDispatch takes arguments last-first, so the caller's order is reversed; for example, {a, b}
    // is passed as {b, a}.
    std::reverse(arguments.begin(), arguments.end());
    DISPPARAMS parameters{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
    DISPID put = DISPID_PROPERTYPUT;
    // A property put must name its single argument DISPID_PROPERTYPUT, or Invoke does not take the
    // value.
    if (kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        parameters.rgdispidNamedArgs = &put;
        parameters.cNamedArgs = 1;
    }
    // The VARIANT structs are shallow copies: Call neither clears them nor adds references, so the
    // caller keeps owning any BSTR or interface they hold.
    return object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters, result, nullptr, nullptr);
}

// Wraps the BSTR without copying it, so the caller's ScopedBstr must outlive the call that uses
// this value.
VARIANT TextArgument(BSTR text) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = text;
    return value;
}

VARIANT NumberArgument(LONG number) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return value;
}

// Holds the pointer without AddRef; the caller's ComPtr keeps the object alive for the call.
VARIANT ObjectArgument(IDispatch* object) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = object;
    return value;
}

// The object a property or method gives; null on failure.
ComPtr<IDispatch> ObjectOf(IDispatch* object, const wchar_t* name, WORD kind, std::vector<VARIANT> arguments = {}) {
    ScopedVariant value;
    ComPtr<IDispatch> result;
    if (SUCCEEDED(Call(object, name, kind, std::move(arguments), value.Get())) && (*value).vt == VT_DISPATCH &&
        (*value).pdispVal) {
        (*value).pdispVal->AddRef();
        *result.Out() = (*value).pdispVal;
    }
    return result;
}

bool SetCommandProperty(IDispatch* command, const wchar_t* name, VARIANT value) {
    // Reaches the property through Properties.Item(name).Value; gives false if any step fails.
    ComPtr<IDispatch> properties = ObjectOf(command, L"Properties", DISPATCH_PROPERTYGET);
    if (!properties) return false;
    ScopedBstr property_name(name);
    ComPtr<IDispatch> property =
        ObjectOf(properties.Get(), L"Item", DISPATCH_PROPERTYGET | DISPATCH_METHOD, {TextArgument(property_name.Get())});
    return property && SUCCEEDED(Call(property.Get(), L"Value", DISPATCH_PROPERTYPUT, {value}));
}

// The text of a record's field; empty for a null or missing one.
Text FieldText(IDispatch* record_set, const wchar_t* name) {
    ComPtr<IDispatch> fields = ObjectOf(record_set, L"Fields", DISPATCH_PROPERTYGET);
    if (!fields) return Text();
    ScopedBstr field_name(name);
    ComPtr<IDispatch> field =
        ObjectOf(fields.Get(), L"Item", DISPATCH_PROPERTYGET | DISPATCH_METHOD, {TextArgument(field_name.Get())});
    if (!field) return Text();
    ScopedVariant value;
    if (FAILED(Call(field.Get(), L"Value", DISPATCH_PROPERTYGET, {}, value.Get()))) return Text();
    ScopedVariant text;
    // Converts any value type to text; for example, the number 515 becomes "515". A value that
    // cannot be converted, such as a null, gives empty text.
    if (FAILED(VariantChangeType(text.Get(), value.Get(), 0, VT_BSTR))) return Text();
    return VariantText(*text);
}

}  // namespace

std::vector<MachineQueries::DirectoryComputer> Win32MachineQueries::DirectoryComputers(TextView path) {
    std::vector<DirectoryComputer> computers;
    // Any failure before the query runs gives an empty list.
    ComApartment apartment(COINIT_APARTMENTTHREADED);
    if (!apartment.Usable()) return computers;
    Result<ComPtr<IDispatch>> connection = CreateAutomationObject(L"ADODB.Connection");
    Result<ComPtr<IDispatch>> command = CreateAutomationObject(L"ADODB.Command");
    if (!connection || !command) return computers;
    ScopedBstr provider(L"ADsDSOObject");
    ScopedBstr provider_name(L"Active Directory Provider");
    if (FAILED(Call(connection->Get(), L"Provider", DISPATCH_PROPERTYPUT, {TextArgument(provider.Get())})) ||
        FAILED(Call(connection->Get(), L"Open", DISPATCH_METHOD, {TextArgument(provider_name.Get())})))
        return computers;
    // The path is inserted into the LDAP URL exactly as given.
    const Text query = u"SELECT DNSHostname,primaryGroupID FROM 'LDAP://" + Text(path) +
                       u"' WHERE objectClass='computer'";
    ScopedBstr query_text(Wide(query));
    VARIANT cache;
    VariantInit(&cache);
    cache.vt = VT_BOOL;
    cache.boolVal = VARIANT_TRUE;
    // The settings run in order and stop at the first failure, in which case the command is not
    // executed.
    if (SUCCEEDED(Call(command->Get(), L"ActiveConnection", DISPATCH_PROPERTYPUTREF,
                       {ObjectArgument(connection->Get())})) &&
        SUCCEEDED(Call(command->Get(), L"CommandText", DISPATCH_PROPERTYPUT, {TextArgument(query_text.Get())})) &&
        SetCommandProperty(command->Get(), L"Page Size", NumberArgument(100000)) &&
        SetCommandProperty(command->Get(), L"Searchscope", NumberArgument(2)) &&
        SetCommandProperty(command->Get(), L"Cache Results", cache)) {
        ComPtr<IDispatch> records = ObjectOf(command->Get(), L"Execute", DISPATCH_METHOD);
        // The loop ends at EOF, on any failed call, when Execute gave no record set, or after a
        // million records.
        for (int guard = 0; records && guard < 1000000; ++guard) {
            ScopedVariant at_end;
            if (FAILED(Call(records.Get(), L"EOF", DISPATCH_PROPERTYGET, {}, at_end.Get())) ||
                ((*at_end).vt == VT_BOOL && (*at_end).boolVal != VARIANT_FALSE))
                break;
            computers.push_back({FieldText(records.Get(), L"DNSHostname"), FieldText(records.Get(), L"primaryGroupID")});
            if (FAILED(Call(records.Get(), L"MoveNext", DISPATCH_METHOD, {}))) break;
        }
    }
    // Closed whether or not the query ran, once the provider has been opened.
    Call(connection->Get(), L"Close", DISPATCH_METHOD, {});
    return computers;
}

Result<std::vector<Processes::RunningProcess>> Win32Processes::ListProcesses() {
    ScopedFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return LastError();
    std::vector<RunningProcess> running;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    // Names are cut to the part after the last slash or backslash; for example, C:\Tools\a.exe
    // gives a.exe.
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        Text name = FromWide(entry.szExeFile);
        const size_t slash = name.find_last_of(u"\\/");
        if (slash != Text::npos) name.erase(0, slash + 1);
        running.push_back({entry.th32ProcessID, std::move(name)});
    }
    return running;
}

// Windows Installer is reached through msi.dll from the system folder, loaded on first
// use: a system without it knows no installed product.
int32_t Win32MachineQueries::InstalledProductState(TextView product_code) {
    using StateFunction = INT(WINAPI*)(LPCWSTR);
    static const auto query = SystemLibraryFunction<StateFunction>(L"msi.dll", "MsiQueryProductStateW");
    if (!query) return -1;
    // Returns the installer's own state code for the product. When msi.dll or the function is
    // missing, the result is -1.
    return query(Wide(Text(product_code)));
}

Result<Text> Win32MachineQueries::InstalledPackageCode(TextView product_code) {
    using InfoFunction = UINT(WINAPI*)(LPCWSTR, LPCWSTR, LPWSTR, LPDWORD);
    static const auto info = SystemLibraryFunction<InfoFunction>(L"msi.dll", "MsiGetProductInfoW");
    if (!info) return SystemError(ERROR_CALL_NOT_IMPLEMENTED, u"Windows Installer is not available");
    const Text code(product_code);
    // Starts with 64 characters. On ERROR_MORE_DATA, size holds the needed length without the
    // terminator, so the buffer is regrown to size + 1 and the call is retried once.
    std::wstring buffer(64, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        const UINT status = info(Wide(code), L"PackageCode", buffer.data(), &size);
        if (status == ERROR_SUCCESS) {
            // On success, size is the number of characters written, not counting the terminator.
            buffer.resize(size);
            return FromWide(buffer.c_str());
        }
        if (status != ERROR_MORE_DATA) return SystemError(status, u"Windows Installer does not know the product");
        buffer.assign(size + 1, L'\0');
    }
    return SystemError(ERROR_MORE_DATA, u"Windows Installer does not know the product");
}

}  // namespace zev::win32
