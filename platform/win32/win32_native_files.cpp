// The file work of the native engine: attributes, times, copies with progress, the
// exclusive-open probe, moves at the next restart and files held open for appending.
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_platform.h"

#include <algorithm>
#include <memory>

namespace zev::win32 {

namespace {

constexpr uint64_t kCopyBuffer = 64 * 1024;
constexpr uint64_t kCopyProgressStep = 1024 * 1024;

class Win32AppendingFile final : public FileSystem::AppendingFile {
public:
    explicit Win32AppendingFile(ScopedFile file) : file_(std::move(file)) {}
    Status Append(std::string_view bytes) override {
        while (!bytes.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 24));
            DWORD written = 0;
            if (!WriteFile(file_.Get(), bytes.data(), chunk, &written, nullptr)) return LastError();
            bytes.remove_prefix(written);
        }
        return Status::Success();
    }
    Status Flush() override {
        if (!FlushFileBuffers(file_.Get())) return LastError();
        return Status::Success();
    }

private:
    ScopedFile file_;
};

}  // namespace

Result<uint32_t> Win32FileSystem::GetAttributes(TextView path) {
    const DWORD attributes = GetFileAttributesW(Wide(Text(path)));
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    return static_cast<uint32_t>(attributes);
}

Status Win32FileSystem::SetAttributes(TextView path, uint32_t attributes) {
    if (!SetFileAttributesW(Wide(Text(path)), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes))
        return LastError();
    return Status::Success();
}

Result<uint64_t> Win32FileSystem::ModificationTime(TextView path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Wide(Text(path)), GetFileExInfoStandard, &data)) return LastError();
    return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// Copied in blocks by the engine itself, so that progress and cancellation work the
// same everywhere (not every system calls the progress routine of its own copy).
Status Win32FileSystem::CopyFileWithProgress(TextView from, TextView to, const CopyProgress& progress,
                                             CopyTarget mode) {
    const Text source_path(from);
    const Text target_path(to);
    ScopedFile source(CreateFileW(Wide(source_path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!source) return LastError();
    LARGE_INTEGER size{};
    FILETIME written{};
    if (!GetFileSizeEx(source.Get(), &size) || !GetFileTime(source.Get(), nullptr, nullptr, &written))
        return LastError();
    Status status;
    {
        const bool replace = mode == CopyTarget::Replace;
        auto create = [&] {
            return ScopedFile(CreateFileW(Wide(target_path), GENERIC_WRITE, 0, nullptr,
                                          replace ? CREATE_ALWAYS : CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        };
        ScopedFile target = create();
        // Replacing a hidden, system or read-only file needs its flags cleared first.
        if (!target && replace && GetLastError() == ERROR_ACCESS_DENIED &&
            SetFileAttributesW(Wide(target_path), FILE_ATTRIBUTE_NORMAL))
            target = create();
        if (!target) return LastError();
        const uint64_t total = static_cast<uint64_t>(size.QuadPart);
        // Big enough for the whole of a small file, small enough to stay in the processor's
        // cache between the read and the write (a bigger one made copies of large files
        // slower, not faster); never zero-filled.
        const size_t buffer_size = static_cast<size_t>(std::clamp<uint64_t>(total + 1, 4096, kCopyBuffer));
        std::unique_ptr<char[]> buffer(new char[buffer_size]);
        uint64_t done = 0;
        uint64_t reported = 0;
        bool go_on = !progress || progress(0, total);
        while (go_on && status.ok()) {
            DWORD got = 0;
            if (!ReadFile(source.Get(), buffer.get(), static_cast<DWORD>(buffer_size), &got, nullptr)) {
                status = LastError();
                break;
            }
            if (got == 0) break;
            DWORD put = 0;
            if (!WriteFile(target.Get(), buffer.get(), got, &put, nullptr) || put != got) {
                status = LastError();
                break;
            }
            done += got;
            // Progress and the chance to cancel once per kCopyProgressStep, and at the end.
            if (progress && (done - reported >= kCopyProgressStep || done >= total)) {
                reported = done;
                go_on = progress(done, total);
            }
        }
        if (status.ok() && !go_on) status = SystemError(ERROR_REQUEST_ABORTED, SystemErrorText(ERROR_REQUEST_ABORTED));
        if (status.ok()) {
            // The source's modification time and normal attributes, also where a hidden or
            // system file was replaced, in one call on the handle.
            FILE_BASIC_INFO basic{};
            basic.LastWriteTime.LowPart = written.dwLowDateTime;
            basic.LastWriteTime.HighPart = static_cast<LONG>(written.dwHighDateTime);
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
            if (!SetFileInformationByHandle(target.Get(), FileBasicInfo, &basic, sizeof(basic))) status = LastError();
        }
    }
    if (!status.ok()) {
        ::DeleteFileW(Wide(target_path));
        return status;
    }
    return Status::Success();
}

Status Win32FileSystem::ProbeExclusiveOpen(TextView path) {
    ScopedFile file(CreateFileW(Wide(Text(path)), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastError();
    return Status::Success();
}

Status Win32FileSystem::ScheduleMoveAtRestart(TextView from, TextView to) {
    const Text source(from);
    const Text target(to);
    if (!MoveFileExW(Wide(source), target.empty() ? nullptr : Wide(target),
                     MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))
        return LastError();
    return Status::Success();
}

Result<std::unique_ptr<FileSystem::AppendingFile>> Win32FileSystem::OpenAppendingFile(TextView path) {
    ScopedFile file(CreateFileW(Wide(Text(path)), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastError();
    return std::unique_ptr<AppendingFile>(std::make_unique<Win32AppendingFile>(std::move(file)));
}

Result<std::unique_ptr<FileSystem::AppendingFile>> Win32FileSystem::CreateNewFile(TextView path) {
    // Readers may look; no one may write or delete the file while it is held.
    ScopedFile file(CreateFileW(Wide(Text(path)), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastError();
    return std::unique_ptr<AppendingFile>(std::make_unique<Win32AppendingFile>(std::move(file)));
}

}  // namespace zev::win32
