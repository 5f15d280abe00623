// Tidewater Notes, the example product's program. It shows which note it was asked to
// open (the file type's open verb passes the file) and its own version.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
    std::wstring text = L"Tidewater Notes 1.2.0";
    if (command_line != nullptr && *command_line != L'\0') text += std::wstring(L"\n\nOpening: ") + command_line;
    MessageBoxW(nullptr, text.c_str(), L"Tidewater Notes", MB_OK | MB_ICONINFORMATION);
    return 0;
}
