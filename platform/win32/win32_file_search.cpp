// Reading files in place: byte ranges, wildcard searches, volume figures and INI values.
#include <algorithm>
#include <vector>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_platform.h"

namespace zev::win32 {

// Shares read, write and delete, so other holders of the file do not block the read. The result is
// shorter than length when the file ends first, and empty when offset is past its end.
Result<std::string> Win32FileSystem::ReadFileRange(TextView path, uint64_t offset, size_t length) {
    ScopedFile file(CreateFileW(Wide(Text(path)), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastError();
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file.Get(), position, nullptr, FILE_BEGIN)) return LastError();
    std::string bytes(length, '\0');
    size_t done = 0;
    while (done < length) {
        DWORD got = 0;
        // ReadFile takes a DWORD count, so reads go in chunks of at most 1 << 24 = 16,777,216
        // bytes.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 24));
        if (!ReadFile(file.Get(), bytes.data() + done, want, &got, nullptr)) return LastError();
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

// Each entry records whether it is a folder and whether it is a reparse point; the "." and ".."
// entries are skipped.
Result<std::vector<FileSystem::FoundEntry>> Win32FileSystem::FindEntries(TextView pattern) {
    std::vector<FoundEntry> found;
    WIN32_FIND_DATAW data;
    ScopedFind find(FindFirstFileW(Wide(Text(pattern)), &data));
    if (!find) {
        // Nothing matched in a folder that exists: an empty answer, not a failure.
        if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_NO_MORE_FILES) return found;
        return LastError();
    }
    // A do-while loop, because FindFirstFileW already filled data with the first match.
    do {
        const Text name = FromWide(data.cFileName);
        if (name == u"." || name == u"..") continue;
        found.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                         (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    } while (FindNextFileW(find.Get(), &data));
    return found;
}

// The free figure is what is available to the caller, which can be less than free_total under
// quotas.
Result<FileSystem::VolumeSpace> Win32FileSystem::QueryVolumeSpace(TextView path) {
    ULARGE_INTEGER free_to_caller, total, free_total;
    if (!GetDiskFreeSpaceExW(Wide(WithTrailingBackslash(path)), &free_to_caller, &total, &free_total))
        return LastError();
    return VolumeSpace{static_cast<int64_t>(free_to_caller.QuadPart), static_cast<int64_t>(total.QuadPart)};
}

// A zero-size buffer returns empty without calling the system. A missing key yields the default
// "". A longer value comes back cut to buffer_characters - 1 characters, because length excludes
// the terminator.
Text Win32FileSystem::ReadProfileString(TextView file, TextView section, TextView key, size_t buffer_characters) {
    if (buffer_characters == 0) return Text();
    std::vector<wchar_t> buffer(buffer_characters, L'\0');
    const DWORD length = GetPrivateProfileStringW(Wide(Text(section)), Wide(Text(key)), L"", buffer.data(),
                                                  static_cast<DWORD>(buffer_characters), Wide(Text(file)));
    return Text(reinterpret_cast<const char16_t*>(buffer.data()), length);
}

}  // namespace zev::win32
