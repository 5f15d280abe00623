// One move-only owner for every kind of system handle; closing keeps GetLastError.
#pragma once

#include "platform/win32/system_library.h"
#include "platform/win32/windows_api.h"

#include <commctrl.h>
#include <objbase.h>

#include <string>
#include <utility>

namespace zev::win32 {

// Traits supply the handle type, the value that means "no handle" and the close call; every member
// compares against Traits::Invalid(), never against a fixed null.
template <typename Traits>
class ScopedHandle {
public:
    using Handle = typename Traits::Handle;

    ScopedHandle() = default;
    explicit ScopedHandle(Handle handle) : handle_(handle) {}
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    // The source is left holding the invalid value, so only one owner ever closes the handle.
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(std::exchange(other.handle_, Traits::Invalid())) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        // The self-move check matters: without it Reset would close the handle and then keep the
        // now-closed value.
        if (this != &other) Reset(std::exchange(other.handle_, Traits::Invalid()));
        return *this;
    }
    ~ScopedHandle() { Reset(); }

    Handle Get() const { return handle_; }
    bool Valid() const { return handle_ != Traits::Invalid(); }
    explicit operator bool() const { return Valid(); }
    // Gives up ownership without closing; the caller must then close the handle itself.
    Handle Release() { return std::exchange(handle_, Traits::Invalid()); }
    void Reset(Handle handle = Traits::Invalid()) {
        if (Valid()) {
            // Closing can overwrite the thread's last error, so it is saved and restored; a caller
            // that reads GetLastError after a failed call still sees that failure even when an
            // owner was closed or destroyed on the way.
            const DWORD error = GetLastError();
            Traits::Close(handle_);
            SetLastError(error);
        }
        handle_ = handle;
    }

private:
    Handle handle_ = Traits::Invalid();
};

// The image lists of the common controls library the process uses, destroyed through the
// library's own function (comctl32 is no load-time import of the engine).
struct ImageListTraits {
    using Handle = HIMAGELIST;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) {
        using DestroyFunction = BOOL(WINAPI*)(HIMAGELIST);
        // The function is looked up once, on the first close, and kept in a function-local static;
        // if the lookup fails, image lists are left undestroyed.
        static const auto destroy = SystemLibraryFunction<DestroyFunction>(L"comctl32.dll", "ImageList_Destroy");
        if (destroy) destroy(h);
    }
};
using ScopedImageList = ScopedHandle<ImageListTraits>;

struct IconTraits {
    using Handle = HICON;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { DestroyIcon(h); }
};
using ScopedIcon = ScopedHandle<IconTraits>;

struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { CloseHandle(h); }
};
// File and find handles use INVALID_HANDLE_VALUE because CreateFile and FindFirstFile report
// failure that way; wrapping such a result in a traits type that treats null as invalid would make
// the failure value count as valid.
struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { CloseHandle(h); }
};
struct FindHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { FindClose(h); }
};
struct RegistryKeyTraits {
    using Handle = HKEY;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { RegCloseKey(h); }
};
struct LibraryTraits {
    using Handle = HMODULE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { FreeLibrary(h); }
};
struct LocalMemoryTraits {
    using Handle = HLOCAL;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { LocalFree(h); }
};
struct WindowTraits {
    using Handle = HWND;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { DestroyWindow(h); }
};
struct GdiObjectTraits {
    using Handle = HGDIOBJ;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { DeleteObject(h); }
};

struct ServiceHandleTraits {
    using Handle = SC_HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { CloseServiceHandle(h); }
};

using ScopedKernelHandle = ScopedHandle<KernelHandleTraits>;
using ScopedService = ScopedHandle<ServiceHandleTraits>;
using ScopedFile = ScopedHandle<FileHandleTraits>;
using ScopedFind = ScopedHandle<FindHandleTraits>;
using ScopedKey = ScopedHandle<RegistryKeyTraits>;
using ScopedLibrary = ScopedHandle<LibraryTraits>;
using ScopedLocal = ScopedHandle<LocalMemoryTraits>;
using ScopedWindow = ScopedHandle<WindowTraits>;
using ScopedGdiObject = ScopedHandle<GdiObjectTraits>;

// A counted reference to a COM object, released when the owner goes.
template <typename Interface>
class ComPointer {
public:
    ComPointer() = default;
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;
    ComPointer(ComPointer&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ~ComPointer() {
        if (pointer_) pointer_->Release();
    }
    Interface* operator->() const { return pointer_; }
    Interface* Get() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For a function that hands out a new reference.
    void** Receive() {
        if (pointer_) pointer_->Release();
        pointer_ = nullptr;
        return reinterpret_cast<void**>(&pointer_);
    }

private:
    Interface* pointer_ = nullptr;
};

// COM on the calling thread for the owner's lifetime; a thread already in another
// apartment model keeps it.
class ComInitialization {
public:
    // The result is kept so that only a successful initialisation (S_OK or S_FALSE) is balanced by
    // CoUninitialize; RPC_E_CHANGED_MODE from a thread in the other model is not.
    ComInitialization() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComInitialization(const ComInitialization&) = delete;
    ComInitialization& operator=(const ComInitialization&) = delete;
    ~ComInitialization() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }

private:
    HRESULT result_;
};

// Engine text and wide system strings are both UTF-16 on Windows.
inline const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
// A null pointer gives an empty string; otherwise the units are copied up to the terminating null.
inline std::u16string FromWide(const wchar_t* text) {
    return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}

}  // namespace zev::win32
