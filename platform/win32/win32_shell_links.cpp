// Shell links through the shell's link object: IShellLinkW for the link's fields,
// IPropertyStore for the application identity, IPersistFile for the file.
#include "platform/win32/windows_api.h"

#include <shobjidl.h>
#include <propidl.h>
#include <propsys.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_platform.h"

namespace zev::win32 {

// An HRESULT wrapping a Win32 code is unwrapped, so 0x80070002 becomes 2 and matches errors from
// plain Win32 calls. Any other HRESULT keeps its full 32-bit value, and its message is looked up
// from that value.
Error ComError(long result, std::source_location where) {
    const HRESULT code = static_cast<HRESULT>(result);
    if (HRESULT_FACILITY(code) == FACILITY_WIN32)
        return SystemError(HRESULT_CODE(code), SystemErrorText(HRESULT_CODE(code)), where);
    Text message = SystemErrorText(static_cast<DWORD>(code));
    return SystemError(static_cast<uint32_t>(code), std::move(message), where);
}

namespace {

// The application identity of a link (the system's kApplicationIdKey).
const PROPERTYKEY kApplicationIdKey = {{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
// System.AppUserModel.StartPinOption, in the same property set.
const PROPERTYKEY kStartPinOptionKey = {{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 12};

// Normal, and any value not listed, falls through to SW_SHOWNORMAL.
int ShowCommand(LinkShowState state) {
    switch (state) {
        case LinkShowState::Maximized: return SW_SHOWMAXIMIZED;
        case LinkShowState::Minimized: return SW_SHOWMINNOACTIVE;
        case LinkShowState::Normal: break;
    }
    return SW_SHOWNORMAL;
}

LinkShowState ShowState(int command) {
    if (command == SW_SHOWMAXIMIZED) return LinkShowState::Maximized;
    // Accepts all three minimize commands, so links written with any of them read back as
    // Minimized. Every other command reads as Normal.
    if (command == SW_SHOWMINNOACTIVE || command == SW_SHOWMINIMIZED || command == SW_MINIMIZE)
        return LinkShowState::Minimized;
    return LinkShowState::Normal;
}

// Creates the link object in process. COM must be initialized on the calling thread, so each
// public method builds a ComInitialization first.
Result<ComPointer<IShellLinkW>> NewShellLink() {
    ComPointer<IShellLinkW> link;
    const HRESULT created =
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.Receive());
    if (FAILED(created)) return ComError(created);
    return link;
}

// The text a getter writes into a buffer of the given size.
template <typename Getter>
Text ReadText(Getter getter, size_t size = 32768) {
    // Zero-filled. A failing getter gives empty text, so a missing field and a failed read look
    // the same.
    std::vector<wchar_t> buffer(size, L'\0');
    if (FAILED(getter(buffer.data(), static_cast<int>(buffer.size())))) return Text();
    // Forces a terminator, so text cut off at the buffer's end still ends.
    buffer.back() = L'\0';
    return FromWide(buffer.data());
}

}  // namespace

Status Win32ShellLinks::Save(TextView path, const ShellLink& link) {
    ComInitialization com;
    Result<ComPointer<IShellLinkW>> created = NewShellLink();
    if (!created) return created.error();
    IShellLinkW* shell_link = created->Get();
    // Every setter runs, in order, before any result is checked; the first failure is returned.
    // Nothing reaches disk until file->Save.
    const HRESULT results[] = {
        shell_link->SetPath(Wide(link.target)),
        shell_link->SetArguments(Wide(link.arguments)),
        shell_link->SetWorkingDirectory(Wide(link.working_folder)),
        shell_link->SetDescription(Wide(link.description)),
        shell_link->SetIconLocation(Wide(link.icon_file), link.icon_index),
        shell_link->SetShowCmd(ShowCommand(link.show_state)),
    };
    for (HRESULT result : results)
        if (FAILED(result)) return ComError(result);
    // The identity is written only when one is given. Commit moves the property change into the
    // link object before it is saved.
    if (!link.application_id.empty()) {
        ComPointer<IPropertyStore> store;
        HRESULT result = shell_link->QueryInterface(IID_IPropertyStore, store.Receive());
        if (FAILED(result)) return ComError(result);
        PROPVARIANT value;
        PropVariantInit(&value);
        value.vt = VT_LPWSTR;
        // The value borrows the string, so it is not passed to PropVariantClear.
        value.pwszVal = const_cast<LPWSTR>(Wide(link.application_id));
        result = store->SetValue(kApplicationIdKey, value);
        if (SUCCEEDED(result)) result = store->Commit();
        if (FAILED(result)) return ComError(result);
    }
    ComPointer<IPersistFile> file;
    HRESULT result = shell_link->QueryInterface(IID_IPersistFile, file.Receive());
    // TRUE makes the path the object's current file. An existing file at the path is overwritten.
    if (SUCCEEDED(result)) result = file->Save(Wide(Text(path)), TRUE);
    if (FAILED(result)) return ComError(result);
    return Status::Success();
}

Result<ShellLink> Win32ShellLinks::Load(TextView path) {
    ComInitialization com;
    // The shell's loader reports a missing file in its own terms; the file system's
    // answer is the one callers tell apart.
    const DWORD attributes = GetFileAttributesW(Wide(Text(path)));
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    Result<ComPointer<IShellLinkW>> created = NewShellLink();
    if (!created) return created.error();
    IShellLinkW* shell_link = created->Get();
    ComPointer<IPersistFile> file;
    HRESULT result = shell_link->QueryInterface(IID_IPersistFile, file.Receive());
    if (SUCCEEDED(result)) result = file->Load(Wide(Text(path)), STGM_READ);
    if (FAILED(result)) return ComError(result);
    ShellLink link;
    // SLGP_RAWPATH returns the target as stored, with environment variables left unexpanded.
    link.target = ReadText([&](wchar_t* buffer, int size) {
        return shell_link->GetPath(buffer, size, nullptr, SLGP_RAWPATH);
    });
    link.arguments = ReadText([&](wchar_t* buffer, int size) { return shell_link->GetArguments(buffer, size); });
    link.working_folder =
        ReadText([&](wchar_t* buffer, int size) { return shell_link->GetWorkingDirectory(buffer, size); });
    link.description = ReadText([&](wchar_t* buffer, int size) { return shell_link->GetDescription(buffer, size); });
    int icon_index = 0;
    link.icon_file = ReadText([&](wchar_t* buffer, int size) {
        return shell_link->GetIconLocation(buffer, size, &icon_index);
    });
    link.icon_index = icon_index;
    // show_state is changed only if the query succeeds; otherwise it keeps ShellLink's default.
    int show = SW_SHOWNORMAL;
    if (SUCCEEDED(shell_link->GetShowCmd(&show))) link.show_state = ShowState(show);
    ComPointer<IPropertyStore> store;
    // The identity is optional. A missing interface, a missing property or a non-string value
    // leaves it empty. PropVariantClear frees what GetValue allocated.
    if (SUCCEEDED(shell_link->QueryInterface(IID_IPropertyStore, store.Receive()))) {
        PROPVARIANT value;
        PropVariantInit(&value);
        if (SUCCEEDED(store->GetValue(kApplicationIdKey, &value)) && value.vt == VT_LPWSTR && value.pwszVal)
            link.application_id = FromWide(value.pwszVal);
        PropVariantClear(&value);
    }
    return link;
}

// Reopens an existing link for reading and writing, changes this one property, and saves back to
// the same path, leaving the link's other fields as they were.
Status Win32ShellLinks::SetStartPinOption(TextView path, uint32_t option) {
    ComInitialization com;
    const Text file_path(path);
    if (GetFileAttributesW(Wide(file_path)) == INVALID_FILE_ATTRIBUTES) return LastError();
    Result<ComPointer<IShellLinkW>> created = NewShellLink();
    if (!created) return created.error();
    IShellLinkW* shell_link = created->Get();
    ComPointer<IPersistFile> file;
    HRESULT result = shell_link->QueryInterface(IID_IPersistFile, file.Receive());
    if (SUCCEEDED(result)) result = file->Load(Wide(file_path), STGM_READWRITE);
    if (FAILED(result)) return ComError(result);
    ComPointer<IPropertyStore> store;
    result = shell_link->QueryInterface(IID_IPropertyStore, store.Receive());
    if (FAILED(result)) return ComError(result);
    PROPVARIANT value;
    PropVariantInit(&value);
    // The option is stored as an unsigned 32-bit value.
    value.vt = VT_UI4;
    value.ulVal = option;
    result = store->SetValue(kStartPinOptionKey, value);
    if (SUCCEEDED(result)) result = store->Commit();
    if (SUCCEEDED(result)) result = file->Save(Wide(file_path), TRUE);
    if (FAILED(result)) return ComError(result);
    return Status::Success();
}

// The broadcast runs on a thread of its own: the system's time-out holds for each
// window, so many slow windows together could keep a caller waiting far longer. The
// caller waits for the whole broadcast at most timeout_milliseconds; a broadcast still
// under way then goes on alone.
Status Win32SettingBroadcast::BroadcastEnvironmentChange(uint32_t timeout_milliseconds) {
    // Held through a shared_ptr by both threads, so it lives until whichever finishes last. The
    // detached thread may still write to it after the caller has returned.
    struct Shared {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        LRESULT sent = 0;
        DWORD error = 0;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, timeout_milliseconds] {
        DWORD_PTR answer = 0;
        // "Environment" tells receivers that environment variables changed. SMTO_ABORTIFHUNG skips
        // windows the system considers hung instead of waiting on them.
        const LRESULT sent = SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                                                 reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                                                 timeout_milliseconds, &answer);
        // Read straight away on the worker thread, because the last error is per thread.
        const DWORD error = sent ? 0 : GetLastError();
        std::lock_guard guard(shared->lock);
        shared->sent = sent;
        shared->error = error;
        shared->done = true;
        shared->finished.notify_all();
    }).detach();
    std::unique_lock guard(shared->lock);
    // The predicate covers spurious wake-ups and a broadcast that ends before the wait starts.
    // With a timeout of 5000, an unfinished broadcast returns ERROR_TIMEOUT after 5 s.
    if (!shared->finished.wait_for(guard, std::chrono::milliseconds(timeout_milliseconds),
                                   [&] { return shared->done; }))
        return SystemError(ERROR_TIMEOUT, SystemErrorText(ERROR_TIMEOUT));
    // Failure needs both a zero result and a recorded error; a zero result with last error 0
    // counts as success.
    if (!shared->sent && shared->error != 0) return SystemError(shared->error, SystemErrorText(shared->error));
    return Status::Success();
}

}  // namespace zev::win32

#include <shellapi.h>

namespace zev::win32 {

// The shell's pin verbs: the taskbar's since Windows 7, the start screen's of Windows 8
// (which Windows 10 still answers for its start menu where the shell allows it).
Status Win32ShellLinks::ChangePin(TextView path, PinSurface surface, bool pin) {
    const Text file(path);
    // Checked first, so a missing file reports the file system's error rather than the shell's.
    if (GetFileAttributesW(Wide(file)) == INVALID_FILE_ATTRIBUTES) return LastError();
    const wchar_t* verb = surface == PinSurface::Taskbar ? (pin ? L"taskbarpin" : L"taskbarunpin")
                                                         : (pin ? L"startpin" : L"startunpin");
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // INVOKEIDLIST lets the verb be found through the item's context menu. NO_UI keeps error
    // dialogs away, and NOASYNC makes the call finish before it returns.
    info.fMask = SEE_MASK_INVOKEIDLIST | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = verb;
    info.lpFile = Wide(file);
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) return LastError();
    return Status::Success();
}

}  // namespace zev::win32
