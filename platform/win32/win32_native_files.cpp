// The file work of the native engine: attributes, times, copies with progress, the
// exclusive-open probe, moves at the next restart and files held open for appending.
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_platform.h"

namespace zev::win32 {

namespace {

struct CopyContext {
    const FileSystem::CopyProgress* progress;
};

DWORD CALLBACK CopyProgressRoutine(LARGE_INTEGER total, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER,
                                   DWORD, DWORD, HANDLE, HANDLE, LPVOID data) {
    auto* context = static_cast<CopyContext*>(data);
    if (!*context->progress) return PROGRESS_CONTINUE;
    return (*context->progress)(static_cast<uint64_t>(transferred.QuadPart), static_cast<uint64_t>(total.QuadPart))
               ? PROGRESS_CONTINUE
               : PROGRESS_CANCEL;
}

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

Status Win32FileSystem::CopyFileWithProgress(TextView from, TextView to, const CopyProgress& progress) {
    CopyContext context{&progress};
    BOOL cancel = FALSE;
    if (!CopyFileExW(Wide(Text(from)), Wide(Text(to)), CopyProgressRoutine, &context, &cancel,
                     COPY_FILE_RESTARTABLE))
        return LastError();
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

}  // namespace zev::win32
