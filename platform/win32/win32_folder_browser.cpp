// The system's folder browser.
#include <memory>
#include <vector>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_platform.h"

#include <shlobj.h>

namespace zev::win32 {

namespace {

// The browser needs COM on the calling thread. ole32 is resolved at run time from the
// system folder, so that the engine imports no further library at load time.
class ComApartment {
public:
    // Records initialisation only when it succeeded, so the destructor calls CoUninitialize
    // exactly when it is owed. A failed initialisation, such as a thread already in another mode,
    // is left alone.
    ComApartment() {
        library_ = LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!library_) return;
        using InitializeFunction = HRESULT(WINAPI*)(LPVOID, DWORD);
        auto initialize = reinterpret_cast<InitializeFunction>(
            reinterpret_cast<void*>(GetProcAddress(library_, "CoInitializeEx")));
        initialized_ = initialize && SUCCEEDED(initialize(nullptr, COINIT_APARTMENTTHREADED));
    }
    ~ComApartment() {
        if (initialized_) {
            using UninitializeFunction = void(WINAPI*)();
            auto uninitialize = reinterpret_cast<UninitializeFunction>(
                reinterpret_cast<void*>(GetProcAddress(library_, "CoUninitialize")));
            if (uninitialize) uninitialize();
        }
        // ole32 is released only after uninitialisation.
        if (library_) FreeLibrary(library_);
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HMODULE library_ = nullptr;
    bool initialized_ = false;
};

struct ItemListDeleter {
    void operator()(ITEMIDLIST* list) const { ILFree(list); }
};

}  // namespace

// The apartment is declared first, so it is torn down after the chosen item list is freed.
std::optional<Text> Win32UserInterface::BrowseForFolder(TextView prompt) {
    ComApartment apartment;
    const Text title(prompt);
    BROWSEINFOW info{};
    // Owned by the thread's active window, so the dialog is modal to it.
    info.hwndOwner = GetActiveWindow();
    info.lpszTitle = Wide(title);
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    std::unique_ptr<ITEMIDLIST, ItemListDeleter> chosen(SHBrowseForFolderW(&info));
    if (!chosen) return std::nullopt;
    // 32768 wide characters cover the longest extended-length path. A chosen item with no
    // file-system path returns nullopt, just like a cancel.
    std::vector<wchar_t> path(32768);
    if (!SHGetPathFromIDListEx(chosen.get(), path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT))
        return std::nullopt;
    return FromWide(path.data());
}

}  // namespace zev::win32
