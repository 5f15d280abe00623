// The global assembly cache through the framework's Fusion.dll, found from the
// framework's registration and loaded from its own folder.
#include "platform/win32/windows_api.h"

#include <fusion.h>

#include <mutex>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_platform.h"

namespace zev::win32 {

namespace {

// The opaque-string reference scheme: the identifier and data are texts of our own.
const GUID kOpaqueStringScheme = {0x2ec93463, 0xb0c3, 0x45e1, {0x83, 0x64, 0x32, 0x7e, 0x96, 0xae, 0xa8, 0x56}};
constexpr DWORD kRefresh = 1;       // IASSEMBLYCACHE_INSTALL_FLAG_REFRESH
constexpr DWORD kForceRefresh = 2;  // IASSEMBLYCACHE_INSTALL_FLAG_FORCE_REFRESH

using CreateAssemblyCacheFunction = HRESULT(WINAPI*)(IAssemblyCache**, DWORD);

// Used when no framework folder with a cache is found. The default argument records the caller's
// location.
Error Missing(std::source_location where = std::source_location::current()) {
    return SystemError(ERROR_FILE_NOT_FOUND, SystemErrorText(ERROR_FILE_NOT_FOUND), where);
}

// The key is opened only to test that it exists and is closed at once.
bool KeyExists(const wchar_t* key) {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &raw) != ERROR_SUCCESS) return false;
    RegCloseKey(raw);
    return true;
}

// The newest framework folder that has a cache: InstallRoot + version folder.
Text FrameworkFolder() {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\.NETFramework", 0, KEY_QUERY_VALUE, &raw) !=
        ERROR_SUCCESS)
        return Text();
    ScopedKey key(raw);
    wchar_t root[MAX_PATH + 1] = L"";
    // One character is held back, so the zero-initialised last element always terminates the value
    // even if the stored text does not.
    DWORD size = sizeof(root) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key.Get(), L"InstallRoot", nullptr, &type, reinterpret_cast<BYTE*>(root), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return Text();
    const Text base = WithTrailingBackslash(FromWide(root));
    // Ordered newest first, and the first version whose Policy key exists wins. With both v4.0 and
    // v2.0 registered, the result is InstallRoot followed by "v4.0.30319\".
    const std::pair<const wchar_t*, const char16_t*> versions[] = {
        {L"SOFTWARE\\Microsoft\\.NETFramework\\Policy\\v4.0", u"v4.0.30319\\"},
        {L"SOFTWARE\\Microsoft\\.NETFramework\\Policy\\v2.0", u"v2.0.50727\\"},
        {L"SOFTWARE\\Microsoft\\.NETFramework\\Policy\\v1.1", u"v1.1.4322\\"},
    };
    for (const auto& [policy, folder] : versions)
        if (KeyExists(policy)) return base + folder;
    return Text();
}

// The cache object, or why there is none. The framework's library stays loaded for
// the rest of the process, as its objects may be used again.
Result<ComPointer<IAssemblyCache>> OpenCache() {
    // Both statics are shared by every call. The mutex makes the one-time load of Fusion.dll
    // happen once even when calls race.
    static std::mutex lock;
    static HMODULE fusion = nullptr;
    std::lock_guard guard(lock);
    if (!fusion) {
        const Text folder = FrameworkFolder();
        if (folder.empty()) return Missing();
        // Suppresses system error dialogs during the load; the previous mode is restored straight
        // after.
        const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        // A full path with LOAD_WITH_ALTERED_SEARCH_PATH makes the library's own dependencies
        // resolve from its folder.
        fusion = LoadLibraryExW(Wide(folder + u"Fusion.dll"), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        SetErrorMode(previous);
        // fusion stays null on failure, so a later call tries the load again.
        if (!fusion) return LastError();
    }
    // Looked up on every call, and each call creates a new cache object from the shared library.
    auto create = reinterpret_cast<CreateAssemblyCacheFunction>(
        reinterpret_cast<void*>(GetProcAddress(fusion, "CreateAssemblyCache")));
    if (!create) return LastError();
    ComPointer<IAssemblyCache> cache;
    const HRESULT created = create(reinterpret_cast<IAssemblyCache**>(cache.Receive()), 0);
    if (FAILED(created)) return ComError(created);
    return cache;
}

// The reference ties an install to the product code. Uninstall builds the same reference so that
// only this product's claim on the assembly is released.
FUSION_INSTALL_REFERENCE Reference(const Text& product_code) {
    FUSION_INSTALL_REFERENCE reference{};
    reference.cbSize = sizeof(reference);
    reference.guidScheme = kOpaqueStringScheme;
    reference.szIdentifier = L"Quorvane";
    reference.szNonCannonicalData = Wide(product_code);
    return reference;
}

}  // namespace

// force selects the force-refresh flag, otherwise plain refresh.
Status Win32AssemblyCache::Install(TextView assembly_file, TextView product_code, bool force) {
    Result<ComPointer<IAssemblyCache>> cache = OpenCache();
    if (!cache) return cache.error();
    const Text code(product_code);
    const FUSION_INSTALL_REFERENCE reference = Reference(code);
    const HRESULT result =
        (*cache)->InstallAssembly(force ? kForceRefresh : kRefresh, Wide(Text(assembly_file)), &reference);
    if (FAILED(result)) return ComError(result);
    return Status::Success();
}

Status Win32AssemblyCache::Uninstall(TextView display_name, TextView product_code) {
    Result<ComPointer<IAssemblyCache>> cache = OpenCache();
    if (!cache) return cache.error();
    const Text code(product_code);
    const FUSION_INSTALL_REFERENCE reference = Reference(code);
    ULONG disposition = 0;
    // Success is judged by the HRESULT alone.
    const HRESULT result = (*cache)->UninstallAssembly(0, Wide(Text(display_name)), &reference, &disposition);
    if (FAILED(result)) return ComError(result);
    return Status::Success();
}

}  // namespace zev::win32
