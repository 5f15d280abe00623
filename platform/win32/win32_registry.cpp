// The registry on the Windows API. Every key is opened with the view flag of the call
// on 64-bit Windows, and without one on 32-bit Windows, where there is one registry.
#include <vector>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_platform.h"

namespace zev::win32 {

namespace {

Error Failure(LONG code, std::source_location where = std::source_location::current()) {
    return SystemError(static_cast<uint32_t>(code), SystemErrorText(static_cast<DWORD>(code)), where);
}

Status CodeStatus(LONG code, std::source_location where = std::source_location::current()) {
    if (code == ERROR_SUCCESS) return Status::Success();
    return Failure(code, where);
}

bool Is64BitWindows() {
    static const bool is_64_bit = [] {
        if (sizeof(void*) == 8) return true;
        BOOL wow64 = FALSE;
        return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
    }();
    return is_64_bit;
}

enum class EnumeratedNames { Subkeys, Values };

// Every subkey or value name of an open key. The buffer is sized from the key's longest
// name; a longer name that arrives after the key was measured grows it and is read again.
Result<std::vector<Text>> EnumerateNames(HKEY key, EnumeratedNames which) {
    const bool values = which == EnumeratedNames::Values;
    DWORD longest = 0;
    if (const LONG code = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, values ? nullptr : &longest,
                                           nullptr, nullptr, values ? &longest : nullptr, nullptr, nullptr, nullptr);
        code != ERROR_SUCCESS)
        return Failure(code);
    std::vector<Text> names;
    std::vector<wchar_t> buffer(longest + 2);
    for (DWORD index = 0;;) {
        DWORD length = static_cast<DWORD>(buffer.size());
        const LONG code = values ? RegEnumValueW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr)
                                 : RegEnumKeyExW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (code == ERROR_NO_MORE_ITEMS) return names;
        if (code == ERROR_MORE_DATA) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (code != ERROR_SUCCESS) return Failure(code);
        names.push_back(Text(reinterpret_cast<const char16_t*>(buffer.data()), length));
        ++index;
    }
}

}  // namespace

REGSAM RegistryViewFlag(RegistryView view) {
    if (!Is64BitWindows()) return 0;
    return view == RegistryView::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

HKEY PredefinedRootKey(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
        case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
        case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
        case RegistryRoot::Users: return HKEY_USERS;
        case RegistryRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
    }
    return HKEY_CURRENT_USER;
}

Win32Registry::Win32Registry() = default;

Win32Registry::Win32Registry(ScopedKey machine, ScopedKey users)
    : remote_(true), machine_(std::move(machine)), users_(std::move(users)) {}

Win32Registry::~Win32Registry() = default;

Result<HKEY> Win32Registry::Root(RegistryRoot root) const {
    if (!remote_) return PredefinedRootKey(root);
    if (root == RegistryRoot::LocalMachine) return machine_.Get();
    if (root == RegistryRoot::Users) return users_.Get();
    return Failure(ERROR_INVALID_PARAMETER);
}

Result<ScopedKey> Win32Registry::Open(RegistryView view, RegistryRoot root, TextView key, REGSAM access) const {
    Result<HKEY> parent = Root(root);
    if (!parent) return parent.error();
    HKEY raw = nullptr;
    const LONG code = RegOpenKeyExW(*parent, Wide(Text(key)), 0, access | RegistryViewFlag(view), &raw);
    if (code != ERROR_SUCCESS) return Failure(code);
    return ScopedKey(raw);
}

Result<ScopedKey> Win32Registry::Create(RegistryView view, RegistryRoot root, TextView key, REGSAM access) const {
    Result<HKEY> parent = Root(root);
    if (!parent) return parent.error();
    HKEY raw = nullptr;
    const LONG code = RegCreateKeyExW(*parent, Wide(Text(key)), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      access | RegistryViewFlag(view), nullptr, &raw, nullptr);
    if (code != ERROR_SUCCESS) return Failure(code);
    return ScopedKey(raw);
}

Result<RegistryValue> Win32Registry::ReadValue(RegistryView view, RegistryRoot root, TextView key, TextView name) {
    Result<ScopedKey> opened = Open(view, root, key, KEY_QUERY_VALUE);
    if (!opened) return opened.error();
    const Text value_name(name);
    // The value may grow between the size query and the read: ask again until it fits.
    std::string data(64, '\0');
    for (;;) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        const LONG code = RegQueryValueExW(opened->Get(), Wide(value_name), nullptr, &type,
                                           reinterpret_cast<BYTE*>(data.data()), &size);
        if (code == ERROR_MORE_DATA) {
            data.resize(size > data.size() ? size : data.size() * 2);
            continue;
        }
        if (code != ERROR_SUCCESS) return Failure(code);
        data.resize(size);
        return RegistryValue{static_cast<RegistryType>(type), std::move(data)};
    }
}

Status Win32Registry::WriteValue(RegistryView view, RegistryRoot root, TextView key, TextView name,
                                 const RegistryValue& value) {
    Result<ScopedKey> created = Create(view, root, key, KEY_SET_VALUE);
    if (!created) return created.error();
    return CodeStatus(RegSetValueExW(created->Get(), Wide(Text(name)), 0, static_cast<DWORD>(value.type),
                                   reinterpret_cast<const BYTE*>(value.data.data()),
                                   static_cast<DWORD>(value.data.size())));
}

Status Win32Registry::DeleteValue(RegistryView view, RegistryRoot root, TextView key, TextView name) {
    Result<ScopedKey> opened = Open(view, root, key, KEY_SET_VALUE);
    if (!opened) return opened.error();
    return CodeStatus(RegDeleteValueW(opened->Get(), Wide(Text(name))));
}

Status Win32Registry::ProbeKey(RegistryView view, RegistryRoot root, TextView key) {
    return zev::StatusOf(Open(view, root, key, KEY_READ));
}

Status Win32Registry::CreateKey(RegistryView view, RegistryRoot root, TextView key) {
    return zev::StatusOf(Create(view, root, key, KEY_QUERY_VALUE));
}

Status Win32Registry::DeleteKey(RegistryView view, RegistryRoot root, TextView key) {
    Result<HKEY> parent = Root(root);
    if (!parent) return parent.error();
    return CodeStatus(RegDeleteKeyExW(*parent, Wide(Text(key)), RegistryViewFlag(view), 0));
}

Status Win32Registry::DeleteKeyTree(RegistryView view, RegistryRoot root, TextView key) {
    // Deepest first: a key goes only once its subkeys are gone. The names are read
    // before any is deleted, since deleting changes the enumeration.
    Result<std::vector<Text>> subkeys = ListSubkeys(view, root, key);
    if (!subkeys) return subkeys.error();
    const Text prefix = key.empty() ? Text() : WithTrailingBackslash(key);
    for (const Text& subkey : *subkeys) {
        Status deleted = DeleteKeyTree(view, root, prefix + subkey);
        if (!deleted && !deleted.error().NotFound()) return deleted;
    }
    return DeleteKey(view, root, key);
}

Result<std::vector<Text>> Win32Registry::ListSubkeys(RegistryView view, RegistryRoot root, TextView key) {
    Result<ScopedKey> opened = Open(view, root, key, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE);
    if (!opened) return opened.error();
    return EnumerateNames(opened->Get(), EnumeratedNames::Subkeys);
}

Result<std::vector<Text>> Win32Registry::ListValues(RegistryView view, RegistryRoot root, TextView key) {
    Result<ScopedKey> opened = Open(view, root, key, KEY_QUERY_VALUE);
    if (!opened) return opened.error();
    return EnumerateNames(opened->Get(), EnumeratedNames::Values);
}

Result<std::unique_ptr<Registry>> Win32Registry::ConnectRemote(TextView computer) {
    const Text name = computer.starts_with(u"\\\\") ? Text(computer) : u"\\\\" + Text(computer);
    HKEY machine = nullptr;
    if (const LONG code = RegConnectRegistryW(Wide(name), HKEY_LOCAL_MACHINE, &machine); code != ERROR_SUCCESS)
        return Failure(code);
    ScopedKey machine_key(machine);
    HKEY users = nullptr;
    if (const LONG code = RegConnectRegistryW(Wide(name), HKEY_USERS, &users); code != ERROR_SUCCESS)
        return Failure(code);
    return std::unique_ptr<Registry>(new Win32Registry(std::move(machine_key), ScopedKey(users)));
}

}  // namespace zev::win32
