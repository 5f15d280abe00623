// copy_compare SOURCE TARGET ROUNDS (a benchmark program, run under Wine by
// bench/wine_native_install.sh)
//
// The engine's own file copy (the block copy with progress and cancellation that Install
// Files uses) against CopyFileExW, in one process, taking turns: ROUNDS copies of SOURCE
// to TARGET with each, the copy deleted after every round. Process start, script and
// registration stay out, so this is the copy speed alone. Prints "engine MS" and
// "bare MS", the median of each, and ends with 0, or with 1 when a copy failed.
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "platform/win32/win32_platform.h"
#include "script/text.h"

namespace {

double Milliseconds() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    const zev::Text source(argv[1], argv[1] + wcslen(argv[1]));
    const zev::Text target(argv[2], argv[2] + wcslen(argv[2]));
    const int rounds = std::max(1, _wtoi(argv[3]));
    zev::win32::Win32FileSystem files;
    std::vector<double> engine, bare;
    int status = 0;
    for (int round = 0; round < rounds; ++round) {
        double start = Milliseconds();
        const zev::Status copied = files.CopyFileWithProgress(
            source, target, [](uint64_t, uint64_t) { return true; }, zev::FileSystem::CopyTarget::New);
        engine.push_back(Milliseconds() - start);
        if (!copied.ok()) status = 1;
        DeleteFileW(argv[2]);
        start = Milliseconds();
        if (!CopyFileExW(argv[1], argv[2], nullptr, nullptr, nullptr, 0)) status = 1;
        bare.push_back(Milliseconds() - start);
        DeleteFileW(argv[2]);
    }
    std::printf("engine %.1f\nbare %.1f\n", Median(engine), Median(bare));
    return status;
}
