// startup_extract_probe extract ARCHIVE FOLDER | remove FOLDER
//
// Times one step of the engine's start-up inside a Win32 process, with the engine's own
// code and platform: "extract" creates FOLDER as the support folder is created and
// unpacks ARCHIVE into it with the extraction routine and arguments start-up uses;
// "remove" removes FOLDER as the end of a setup run removes the support folder. Prints
// one line: the step, wall seconds, processor seconds of this process (user + kernel)
// during the step, and the outcome ("ok", or the error text). Process start and exit are
// outside the timing. Run by bench/wine_startup_extract.sh; zev.lib must lie beside it.
#include "platform/win32/windows_api.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "media/archive_routines.h"
#include "media/seven_zip_api.h"
#include "platform/win32/win32_platform.h"
#include "script/text.h"
#include "startup/zevstub.h"

namespace {

double ProcessorSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto seconds = [](const FILETIME& time) {
        return static_cast<double>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

zev::Text ArgumentText(const wchar_t* argument) {
    return zev::Text(argument, argument + wcslen(argument));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring step = argc > 1 ? argv[1] : L"";
    if (!((step == L"extract" && argc == 4) || (step == L"remove" && argc == 3))) {
        std::fputs("usage: startup_extract_probe extract ARCHIVE FOLDER | remove FOLDER\n", stderr);
        return 2;
    }
    zev::win32::Win32FileSystem files;
    zev::win32::Win32SystemInfo system;
    zev::win32::Win32Processes processes;
    zev::TSevenZipLibrary archives;

    std::string outcome = "ok";
    const auto wallStart = std::chrono::steady_clock::now();
    const double processorStart = ProcessorSeconds();
    if (step == L"extract") {
        const zev::Text folder = zev::WithTrailingBackslash(ArgumentText(argv[3]));
        if (!files.CreatePrivateFolder(folder).ok()) {
            std::fputs("startup_extract_probe: the folder cannot be created\n", stderr);
            return 1;
        }
        const zev::ArchiveEnvironment environment{files,
                                                  system,
                                                  processes,
                                                  archives,
                                                  system.ExecutablePath(),
                                                  zev::WithTrailingBackslash(system.TemporaryFolder()),
                                                  folder,
                                                  false};
        zev::ExtractRequest request;
        request.archive = ArgumentText(argv[2]);
        request.output_folder = folder;
        if (const zev::Status extracted = zev::ExtractArchiveRoutine(environment, request, nullptr); !extracted)
            outcome = zev::ToUtf8(zev::ArchiveErrorText(extracted.error()));
    } else {
        const zev::Text folder = zev::WithTrailingBackslash(ArgumentText(argv[2]));
        zev::RemoveSupportFolderTree(files, folder);
        if (files.FolderExists(folder)) outcome = "the folder is still there";
    }
    const double processor = ProcessorSeconds() - processorStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("%ls %.4f %.4f %s\n", step.c_str(), wall, processor, outcome.c_str());
    return outcome == "ok" ? 0 : 1;
}
