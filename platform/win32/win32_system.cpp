
/*
 * Answers questions about the running process, its executable and the computer through direct
 * Win32 calls. Each method stands alone, except GlassAvailable, which calls Version first.
 * Optional functions are looked up by name at run time, so a missing one gives a default answer
 * rather than a load failure. Most failures become a neutral value such as empty text, false or a
 * zero version; only resource reading returns a Result. A guard object switches off WOW64 file
 * system redirection on the current thread for as long as it is held.
 */
#include <vector>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"

#include <shlobj.h>

namespace zev::win32 {

Text Win32SystemInfo::ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // A length equal to the buffer size means the path was cut off, so the buffer doubles and
        // the call repeats: 260, 520, 1040 and so on, until the length is smaller.
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length < buffer.size()) return FromWide(buffer.data());
        buffer.resize(buffer.size() * 2);
    }
}

Text Win32SystemInfo::RawCommandLine() {
    return FromWide(GetCommandLineW());
}

Text Win32SystemInfo::TemporaryFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // Falls back to a fixed folder when the call fails or needs more than MAX_PATH + 1 characters.
    if (length == 0 || length > MAX_PATH) return u"C:\\Windows\\Temp\\";
    std::vector<wchar_t> long_form(32768);
    // Expands short 8.3 components. If that fails or does not fit, the short form is kept.
    const DWORD long_length = GetLongPathNameW(buffer, long_form.data(), static_cast<DWORD>(long_form.size()));
    const Text folder = (long_length && long_length < long_form.size()) ? FromWide(long_form.data()) : FromWide(buffer);
    return WithTrailingBackslash(folder);
}

OsVersion Win32SystemInfo::Version() {
    // RtlGetVersion reports the true version whatever the executable's manifest says.
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    OsVersion version;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto rtl_get_version =
        ntdll ? reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    // Zero is success. Otherwise every field keeps OsVersion's defaults.
    if (rtl_get_version && rtl_get_version(&info) == 0) {
        version.major = info.dwMajorVersion;
        version.minor = info.dwMinorVersion;
        version.build = info.dwBuildNumber;
        version.nt_family = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    }
    return version;
}

Result<std::string> Win32SystemInfo::ExecutableResource(TextView name) {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, Wide(Text(name)), RT_RCDATA);
    if (!found) return LastError();
    const DWORD size = SizeofResource(self, found);
    HGLOBAL loaded = LoadResource(self, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return LastError();
    // The bytes are copied into the string, so the result does not depend on the module's resource
    // memory.
    return std::string(static_cast<const char*>(bytes), size);
}

uint64_t Win32SystemInfo::TickCount() {
    return GetTickCount64();
}

bool Win32SystemInfo::IsAdministrator() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    ScopedKernelHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = sizeof(elevation);
    // The token's elevation is the answer when it can be read; IsUserAnAdmin is used only when the
    // query fails.
    if (GetTokenInformation(token.Get(), TokenElevation, &elevation, size, &size)) return elevation.TokenIsElevated != 0;
    return IsUserAnAdmin() != FALSE;
}

bool Win32SystemInfo::Is64BitWindows() {
    BOOL wow64 = FALSE;
    // True only for a process running under WOW64; a native process reports false.
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

Text Win32SystemInfo::CurrentDate() {
    wchar_t buffer[128];
    // The short date in the user's locale; a failure gives empty text.
    if (!GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, buffer, 128)) return Text();
    return FromWide(buffer);
}

Text Win32SystemInfo::CurrentTime() {
    wchar_t buffer[128];
    if (!GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, buffer, 128)) return Text();
    return FromWide(buffer);
}

bool Win32SystemInfo::VisualStylesActive() {
    using ThemeQuery = BOOL(WINAPI*)();
    // Looked up once per process. A missing library or function stays null, and the answer is then
    // false.
    static const auto is_theme_active = SystemLibraryFunction<ThemeQuery>(L"uxtheme.dll", "IsThemeActive");
    static const auto is_app_themed = SystemLibraryFunction<ThemeQuery>(L"uxtheme.dll", "IsAppThemed");
    return is_theme_active && is_app_themed && is_theme_active() && is_app_themed();
}

bool Win32SystemInfo::GlassAvailable() {
    const OsVersion version = Version();
    // Versions below 6 are answered false without loading the library. The library is released on
    // every return path.
    if (version.major < 6) return false;
    HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dwm) return false;
    ScopedLibrary owner(dwm);
    using IsEnabledFunction = HRESULT(WINAPI*)(BOOL*);
    auto is_enabled =
        reinterpret_cast<IsEnabledFunction>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmIsCompositionEnabled")));
    BOOL enabled = FALSE;
    return is_enabled && SUCCEEDED(is_enabled(&enabled)) && enabled;
}

}  // namespace zev::win32

namespace zev::win32 {

namespace {

// Redirection is switched per thread; the guard restores it on the same thread.
class RedirectionGuard final : public ScopeGuard {
public:
    RedirectionGuard() {
        using DisableFunction = BOOL(WINAPI*)(PVOID*);
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        auto disable = kernel ? reinterpret_cast<DisableFunction>(reinterpret_cast<void*>(
                                    GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")))
                              : nullptr;
        // True only when the disable call succeeded, so the destructor reverts only what this
        // object changed. It must be destroyed on the same thread.
        suspended_ = disable && disable(&old_value_);
    }
    ~RedirectionGuard() override {
        if (!suspended_) return;
        using RevertFunction = BOOL(WINAPI*)(PVOID);
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        auto revert = reinterpret_cast<RevertFunction>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64RevertWow64FsRedirection")));
        if (revert) revert(old_value_);
    }

private:
    // The value the disable call returns, handed back unchanged to the revert call.
    PVOID old_value_ = nullptr;
    bool suspended_ = false;
};

}  // namespace

uint32_t Win32SystemInfo::ProcessorCount() {
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    // A reported count of zero becomes 1, so the result is never zero.
    return info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
}

std::unique_ptr<ScopeGuard> Win32SystemInfo::SuspendFileSystemRedirection() {
    // Redirection stays off on this thread until the caller destroys the returned object.
    return std::make_unique<RedirectionGuard>();
}

Text Win32SystemInfo::ErrorMessage(uint32_t code) {
    return SystemErrorText(code);
}

}  // namespace zev::win32
