// Owners and access lists of files, folders and registry keys, as security
// descriptor text.
#include "platform/win32/windows_api.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_platform.h"

namespace zev::win32 {

namespace {

constexpr SECURITY_INFORMATION kOwnerAndAccessList = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// Wraps a Win32 code that a call returns directly, rather than leaving it in the thread's last
// error, in an Error with the system's message and the caller's source location, which the default
// argument captures at the call site.
Error CodeError(DWORD code, std::source_location where = std::source_location::current()) {
    return SystemError(code, SystemErrorText(code), where);
}

// Making another account the owner, or oneself where the access list does not allow
// it, takes the privileges an administrator holds but has switched off. They are
// switched on once; an account without them is refused by the write itself.
void EnableOwnershipPrivileges() {
    // A function-local static, so the lambda runs once per process on the first call. Later calls
    // do nothing even if opening the token failed. The result of AdjustTokenPrivileges is not
    // checked, so a privilege the account lacks is simply left off.
    static const bool enabled = [] {
        HANDLE raw = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return false;
        ScopedKernelHandle token(raw);
        // Each privilege is adjusted on its own; a name whose lookup fails is skipped without
        // stopping the other.
        for (const wchar_t* name : {SE_TAKE_OWNERSHIP_NAME, SE_RESTORE_NAME}) {
            TOKEN_PRIVILEGES privileges{};
            privileges.PrivilegeCount = 1;
            privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            if (LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid))
                AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr);
        }
        return true;
    }();
    (void)enabled;
}

// Takes ownership of a descriptor the system allocated, so it is released on every return path.
// Only the owner and the access list are turned into text.
Result<Text> DescriptorText(PSECURITY_DESCRIPTOR descriptor) {
    ScopedLocal owner(descriptor);
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, kOwnerAndAccessList, &text,
                                                              nullptr))
        return LastError();
    // The text buffer comes from the conversion and is owned from here. FromWide copies it, so the
    // copy outlives the buffer.
    ScopedLocal text_owner(text);
    return FromWide(text);
}

// The parts of a descriptor text, ready for a set-security call.
struct ParsedDescriptor {
    // Owns the parsed descriptor. owner and access_list point into this memory, so a
    // ParsedDescriptor must stay alive until the set-security call that uses them has returned.
    ScopedLocal memory;
    // Only parts the text actually contained. Parts left out are not passed to the set call, so
    // the object keeps its current values for them.
    SECURITY_INFORMATION parts = 0;
    PSID owner = nullptr;
    PACL access_list = nullptr;
};

Result<ParsedDescriptor> Parse(TextView text) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Wide(Text(text)), SDDL_REVISION_1, &raw, nullptr))
        return LastError();
    ParsedDescriptor parsed;
    parsed.memory.Reset(raw);
    BOOL defaulted = FALSE;
    // A text without an owner part yields a null owner, so the owner flag stays clear and the
    // owner is not written.
    if (GetSecurityDescriptorOwner(raw, &parsed.owner, &defaulted) && parsed.owner)
        parsed.parts |= OWNER_SECURITY_INFORMATION;
    BOOL present = FALSE;
    // A present but null access list still sets the flag, so a null list is written.
    if (GetSecurityDescriptorDacl(raw, &present, &parsed.access_list, &defaulted) && present) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(raw, &control, &revision);
        // The protected flag from "D:P" keeps inherited entries out. Any other list is written
        // unprotected, which lets the parent's entries flow in again. For example,
        // "D:P(A;;FA;;;SY)" gives DACL plus PROTECTED.
        parsed.parts |= DACL_SECURITY_INFORMATION |
                        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    }
    // Runs before the caller's set call, and only when an owner is going to be written.
    if (parsed.parts & OWNER_SECURITY_INFORMATION) EnableOwnershipPrivileges();
    return parsed;
}

// The view flag is added to the requested access. The registry returns its code rather than
// setting the last error, hence CodeError.
Result<ScopedKey> OpenKey(RegistryView view, RegistryRoot root, TextView key, REGSAM access) {
    HKEY raw = nullptr;
    const LONG code = RegOpenKeyExW(PredefinedRootKey(root), Wide(Text(key)), 0, access | RegistryViewFlag(view), &raw);
    if (code != ERROR_SUCCESS) return CodeError(static_cast<DWORD>(code));
    return ScopedKey(raw);
}

}  // namespace

Result<Text> Win32AccessControl::ReadFileSecurity(TextView path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const Text name(path);
    const DWORD code = GetNamedSecurityInfoW(const_cast<LPWSTR>(Wide(name)), SE_FILE_OBJECT, kOwnerAndAccessList,
                                             nullptr, nullptr, nullptr, nullptr, &descriptor);
    // Returns the call's own code; the descriptor is only valid on success, and DescriptorText
    // takes ownership of it.
    if (code != ERROR_SUCCESS) return CodeError(code);
    return DescriptorText(descriptor);
}

Status Win32AccessControl::WriteFileSecurity(TextView path, TextView descriptor) {
    // The text is parsed before the file is touched, so a malformed text leaves the file
    // unchanged.
    Result<ParsedDescriptor> parsed = Parse(descriptor);
    if (!parsed) return parsed.error();
    const Text name(path);
    const DWORD code = SetNamedSecurityInfoW(const_cast<LPWSTR>(Wide(name)), SE_FILE_OBJECT, parsed->parts,
                                             parsed->owner, nullptr, parsed->access_list, nullptr);
    if (code != ERROR_SUCCESS) return CodeError(code);
    return Status::Success();
}

Result<Text> Win32AccessControl::ReadKeySecurity(RegistryView view, RegistryRoot root, TextView key) {
    // READ_CONTROL is enough to read the owner and the access list.
    Result<ScopedKey> opened = OpenKey(view, root, key, READ_CONTROL);
    if (!opened) return opened.error();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD code = GetSecurityInfo(opened->Get(), SE_REGISTRY_KEY, kOwnerAndAccessList, nullptr, nullptr, nullptr,
                                       nullptr, &descriptor);
    if (code != ERROR_SUCCESS) return CodeError(code);
    return DescriptorText(descriptor);
}

Status Win32AccessControl::WriteKeySecurity(RegistryView view, RegistryRoot root, TextView key, TextView descriptor) {
    Result<ParsedDescriptor> parsed = Parse(descriptor);
    if (!parsed) return parsed.error();
    // Asks only for the rights the parsed parts need. A text with both parts opens with
    // WRITE_OWNER|WRITE_DAC. A text with neither opens with READ_CONTROL, and SetSecurityInfo is
    // then called with no parts.
    REGSAM access = 0;
    if (parsed->parts & OWNER_SECURITY_INFORMATION) access |= WRITE_OWNER;
    if (parsed->parts & DACL_SECURITY_INFORMATION) access |= WRITE_DAC;
    Result<ScopedKey> opened = OpenKey(view, root, key, access ? access : READ_CONTROL);
    if (!opened) return opened.error();
    const DWORD code =
        SetSecurityInfo(opened->Get(), SE_REGISTRY_KEY, parsed->parts, parsed->owner, nullptr, parsed->access_list, nullptr);
    if (code != ERROR_SUCCESS) return CodeError(code);
    return Status::Success();
}

Result<Text> Win32AccessControl::CurrentAccount() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return LastError();
    ScopedKernelHandle token(raw);
    DWORD size = 0;
    // A sizing call: it fails and reports the size needed. If it reports zero, a buffer large
    // enough for any SID is used instead.
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size ? size : sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE);
    if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size))
        return LastError();
    LPWSTR text = nullptr;
    // Returns the account's SID in its string form.
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return LastError();
    ScopedLocal owner(text);
    return FromWide(text);
}

}  // namespace zev::win32

namespace zev::win32 {

// The descriptor is attached at creation, so the folder never exists with default security. Unlike
// the write methods, every part of the text is used and no privileges are enabled. The call fails
// if the folder already exists or its parent does not.
Status Win32AccessControl::CreateSecuredFolder(TextView path, TextView descriptor) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Wide(Text(descriptor)), SDDL_REVISION_1, &raw, nullptr))
        return LastError();
    ScopedLocal memory(raw);
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = raw;
    attributes.bInheritHandle = FALSE;
    if (!CreateDirectoryW(Wide(Text(path)), &attributes)) return LastError();
    return Status::Success();
}

}  // namespace zev::win32
