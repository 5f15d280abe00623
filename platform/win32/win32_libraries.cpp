/*
 * Loads plug-in libraries by full path and wraps each one in a PluginLibrary that can call its
 * wide or narrow RunTimeExecute entry point. LoadPlugin loads the module and hands ownership to
 * Win32PluginLibrary, whose constructor looks up both entries once. Callers check HasWideEntry or
 * HasNarrowEntry before the matching Call method, because a missing entry stays null. During a
 * call, ProgressScope puts the caller's progress function in a thread-local slot, and the static
 * callbacks given to the plug-in convert the progress text to Text and forward it there.
 */
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_platform.h"

namespace zev::win32 {

namespace {

using WideProgress = int(__stdcall*)(int percent, const wchar_t* text);
using NarrowProgress = int(__stdcall*)(int percent, const char* text);
using WideEntry = int(__stdcall*)(HWND owner, const wchar_t* variables, const wchar_t* parameters,
                                  WideProgress progress, unsigned char* flag, wchar_t* buffer);
using NarrowEntry = int(__stdcall*)(HWND owner, const char* variables, const char* parameters,
                                    NarrowProgress progress, unsigned char* flag, char* buffer);

// The plug-in calls back on the thread that called it; each call publishes its
// progress function here for the duration of the call.
thread_local const PluginLibrary::ProgressFunction* current_progress = nullptr;

// Sets the slot on construction and clears it on destruction. A callback that arrives after the
// call has returned, or on another thread, finds null and gets 1 instead of reaching a function
// that is gone.
struct ProgressScope {
    explicit ProgressScope(const PluginLibrary::ProgressFunction& progress) { current_progress = &progress; }
    ~ProgressScope() { current_progress = nullptr; }
};

// Returns 1 when no call is in progress or the function is empty. Otherwise the progress
// function's answer goes straight back to the plug-in.
int __stdcall WideProgressCallback(int percent, const wchar_t* text) {
    if (!current_progress || !*current_progress) return 1;
    return (*current_progress)(percent, FromWide(text));
}

// Converts ANSI text in two passes: the first pass sizes the output including the terminator. For
// example, "abc" gives a length of 4; four units are filled and then trimmed to 3. Null or
// unconvertible input gives empty text.
Text FromCodePage(const char* text) {
    if (!text) return Text();
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return Text();
    Text out(static_cast<size_t>(length), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(out.data()), length);
    out.resize(static_cast<size_t>(length - 1));
    return out;
}

// Narrow counterpart of WideProgressCallback; it converts the text from the system ANSI code page
// before forwarding it.
int __stdcall NarrowProgressCallback(int percent, const char* text) {
    if (!current_progress || !*current_progress) return 1;
    return (*current_progress)(percent, FromCodePage(text));
}

class Win32PluginLibrary final : public PluginLibrary {
public:
    // Either export may be absent, in which case its pointer stays null.
    explicit Win32PluginLibrary(ScopedLibrary library) : library_(std::move(library)) {
        wide_ = reinterpret_cast<WideEntry>(reinterpret_cast<void*>(GetProcAddress(library_.Get(), "RunTimeExecuteW")));
        narrow_ =
            reinterpret_cast<NarrowEntry>(reinterpret_cast<void*>(GetProcAddress(library_.Get(), "RunTimeExecute")));
    }

    bool HasWideEntry() override { return wide_ != nullptr; }
    bool HasNarrowEntry() override { return narrow_ != nullptr; }

    int32_t CallWide(uintptr_t owner, const char16_t* variables, const char16_t* parameters,
                     const ProgressFunction& progress, uint8_t* flag, char16_t* buffer) override {
        // The scope must last for the whole plug-in call, so that progress callbacks made during
        // it reach this progress function.
        ProgressScope scope(progress);
        return wide_(reinterpret_cast<HWND>(owner), reinterpret_cast<const wchar_t*>(variables),
                     reinterpret_cast<const wchar_t*>(parameters), WideProgressCallback, flag,
                     reinterpret_cast<wchar_t*>(buffer));
    }

    int32_t CallNarrow(uintptr_t owner, const char* variables, const char* parameters, const ProgressFunction& progress,
                       uint8_t* flag, char* buffer) override {
        ProgressScope scope(progress);
        return narrow_(reinterpret_cast<HWND>(owner), variables, parameters, NarrowProgressCallback, flag, buffer);
    }

    // Uses the same two-pass sizing as FromCodePage in the other direction. No default character
    // is passed, so characters the code page lacks become the system default character.
    std::string ToSystemCodePage(TextView text) override {
        const Text source(text);
        const int length = WideCharToMultiByte(CP_ACP, 0, Wide(source), -1, nullptr, 0, nullptr, nullptr);
        if (length <= 0) return std::string();
        std::string out(static_cast<size_t>(length), '\0');
        WideCharToMultiByte(CP_ACP, 0, Wide(source), -1, out.data(), length, nullptr, nullptr);
        out.resize(static_cast<size_t>(length - 1));
        return out;
    }

    // Copies the view to get a terminated string; an embedded NUL ends the converted text there.
    Text FromSystemCodePage(std::string_view text) override { return FromCodePage(std::string(text).c_str()); }

private:
    // Keeps the module loaded for as long as wide_ and narrow_ may be called; both pointers point
    // into it.
    ScopedLibrary library_;
    WideEntry wide_ = nullptr;
    NarrowEntry narrow_ = nullptr;
};

}  // namespace

// Returns the system error when loading fails. The search flags limit dependency lookup to the
// plug-in's own folder and System32.
Result<std::unique_ptr<PluginLibrary>> Win32Libraries::LoadPlugin(TextView full_path) {
    // Full path only; the library's own folder is searched for its dependencies.
    ScopedLibrary library(LoadLibraryExW(Wide(Text(full_path)), nullptr,
                                         LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!library) return LastError();
    return std::unique_ptr<PluginLibrary>(std::make_unique<Win32PluginLibrary>(std::move(library)));
}

}  // namespace zev::win32
