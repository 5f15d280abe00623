// Functions of system libraries that are not among the system's known libraries
// (comctl32, version, uxtheme, dwmapi and the like). The engine never imports them at
// load time: a library of the same name placed beside the setup executable would be
// loaded in their place before any code of ours runs. They are loaded here from the
// system folder only (or, for comctl32, as the application manifest selects it).
#pragma once

#include "platform/win32/windows_api.h"

namespace zev::win32 {

// The function, or null when the library or the function is missing. The library stays
// loaded for the rest of the process.
template <typename Function>
Function SystemLibraryFunction(const wchar_t* library, const char* name) {
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace zev::win32
