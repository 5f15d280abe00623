// desktop_keeper SECONDS (a benchmark program, run under Wine by
// bench/wine_native_install.sh)
//
// Keeps Wine's desktop process alive while a benchmark runs. Wine starts that process
// when a program first needs the desktop window and ends it about a second after the
// last program that used it; a setup started in the meantime waits for a new one to
// come up, which adds a varying tenth of a second or more to some runs and none to
// others. Windows always has its desktop, so the benchmark holds Wine's.
//
// Asks for the desktop window (which has Wine start its desktop process), prints "ready"
// and sleeps for SECONDS; the benchmark ends it sooner by its process id.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    const long seconds = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 600;
    if (!GetDesktopWindow()) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(seconds > 0 ? seconds : 600) * 1000);
    return 0;
}
