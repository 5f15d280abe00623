// The ODBC installer (odbccp32), loaded from the system folder on first use.
#include "platform/win32/windows_api.h"

#include <vector>

#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"

namespace zev::win32 {

namespace {

using ConfigDataSourceFunction = BOOL(WINAPI*)(HWND, WORD, LPCWSTR, LPCWSTR);
using InstallDriverFunction = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPWSTR, WORD, WORD*, WORD, LPDWORD);
using RemoveDriverFunction = BOOL(WINAPI*)(LPCWSTR, BOOL, LPDWORD);
using ConfigDriverFunction = BOOL(WINAPI*)(HWND, WORD, LPCWSTR, LPCWSTR, LPWSTR, WORD, WORD*);
using InstallerErrorFunction = SHORT(WINAPI*)(WORD, DWORD*, LPWSTR, WORD, WORD*);

constexpr WORD kInstallComplete = 2;  // ODBC_INSTALL_COMPLETE
constexpr uint32_t kGeneralError = 1;  // ODBC_ERROR_GENERAL_ERR

// Looks up the named export of odbccp32 on every call and returns it typed as Function, or a
// module-not-found error when the library or export cannot be had, so every public method fails
// the same way without the installer.
template <typename Function>
Result<Function> Entry(const char* name) {
    Function function = SystemLibraryFunction<Function>(L"odbccp32.dll", name);
    if (!function) return SystemError(ERROR_MOD_NOT_FOUND, SystemErrorText(ERROR_MOD_NOT_FOUND));
    return function;
}

// The installer's first error of the last call.
Error InstallerError(std::source_location where = std::source_location::current()) {
    // Starts as a general error with an empty message, so when SQLInstallerErrorW is missing or
    // reports no record, the result is the fallback text below under code 1.
    DWORD code = kGeneralError;
    wchar_t message[1024] = L"";
    WORD length = 0;
    if (auto error = SystemLibraryFunction<InstallerErrorFunction>(L"odbccp32.dll", "SQLInstallerErrorW")) {
        // Asks for record 1, the first error the installer queued for the last call; the buffer
        // size is given in characters.
        const SHORT returned = error(1, &code, message, static_cast<WORD>(std::size(message)), &length);
        if (returned != 0 && returned != 1) {  // neither success nor success with information
            code = kGeneralError;
            message[0] = L'\0';
        }
    }
    Text text = FromWide(message);
    // With no message text, code 1 becomes "ODBC installer error 1."
    if (text.empty()) text = u"ODBC installer error " + FromInt(code) + u".";
    return Error{code, std::move(text), ErrorSource::OdbcInstaller, where};
}

// "a\0b\0\0" from the entries.
std::u16string DoubleNullList(TextView first, const std::vector<Text>& entries) {
    // For first "drv" and entries {"A=1", "B=2"}, the list is "drv\0A=1\0B=2\0\0"; an empty first
    // is left out, and with no entries either the list is one zero, plus the zero c_str adds.
    std::u16string list;
    if (!first.empty()) list += Text(first) + u'\0';
    for (const Text& entry : entries) list += entry + u'\0';
    return list + u'\0';
}

// The pointer lives only as long as list, so callers keep the list in a local across the whole
// call.
const wchar_t* WideList(const std::u16string& list) {
    return reinterpret_cast<const wchar_t*>(list.c_str());
}

}  // namespace

Status Win32OdbcInstaller::ConfigureDataSource(DataSourceRequest request, TextView driver,
                                               const std::vector<Text>& attributes) {
    Result<ConfigDataSourceFunction> configure = Entry<ConfigDataSourceFunction>("SQLConfigDataSourceW");
    if (!configure) return configure.error();
    // No leading name here: the driver goes in its own argument and the list holds only the
    // attributes.
    const std::u16string list = DoubleNullList(u"", attributes);
    if (!(*configure)(nullptr, static_cast<WORD>(request), Wide(Text(driver)), WideList(list))) return InstallerError();
    return Status::Success();
}

Result<InstalledDriver> Win32OdbcInstaller::InstallDriver(TextView driver, const std::vector<Text>& attributes,
                                                          TextView folder) {
    Result<InstallDriverFunction> install = Entry<InstallDriverFunction>("SQLInstallDriverExW");
    if (!install) return install.error();
    const std::u16string list = DoubleNullList(driver, attributes);
    wchar_t path_out[MAX_PATH + 1] = L"";
    WORD path_length = 0;
    DWORD usage = 0;
    const Text folder_in(folder);
    // An empty folder is passed as null rather than an empty string; kInstallComplete makes the
    // installer do the whole install in this call.
    if (!(*install)(WideList(list), folder_in.empty() ? nullptr : Wide(folder_in), path_out, MAX_PATH, &path_length,
                    kInstallComplete, &usage))
        return InstallerError();
    // usage is the driver's usage count after the install.
    return InstalledDriver{FromWide(path_out), usage};
}

Result<uint32_t> Win32OdbcInstaller::RemoveDriver(TextView driver, bool remove_data_sources) {
    Result<RemoveDriverFunction> remove = Entry<RemoveDriverFunction>("SQLRemoveDriverW");
    if (!remove) return remove.error();
    DWORD usage = 0;
    // On success, usage is the count left after the removal.
    if (!(*remove)(Wide(Text(driver)), remove_data_sources, &usage)) return InstallerError();
    return static_cast<uint32_t>(usage);
}

Status Win32OdbcInstaller::ConfigureDriver(DriverRequest request, TextView driver, TextView arguments) {
    Result<ConfigDriverFunction> configure = Entry<ConfigDriverFunction>("SQLConfigDriverW");
    if (!configure) return configure.error();
    wchar_t message[1024] = L"";
    WORD length = 0;
    const Text args(arguments);
    // Empty arguments are likewise passed as null.
    if (!(*configure)(nullptr, static_cast<WORD>(request), Wide(Text(driver)), args.empty() ? nullptr : Wide(args),
                      message, static_cast<WORD>(std::size(message)), &length))
        return InstallerError();
    return Status::Success();
}

}  // namespace zev::win32
