
/*
 * Implements Win32FileSystem's file and folder operations directly over Win32 calls, together with
 * SystemErrorText and LastError, which turn a system error code into an Error with its message.
 * Failures are converted by LastError straight after the failing call, while GetLastError still
 * holds that call's code. Private helpers follow links when reading attributes, read and write in
 * 16 MiB chunks, and build a private folder's security descriptor from the current user's SID.
 * Deleting a tree pairs DeleteFolderContents, which recurses without following junctions, with
 * RemoveEmptyFolder for each emptied folder.
 */
#include <vector>

#include "platform/private_folder_access.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win32_platform.h"

#include <sddl.h>
#include <winioctl.h>

namespace zev::win32 {

// The system allocates the buffer and ScopedLocal frees it. An unknown code gives "System error
// N". Trailing line breaks and spaces are trimmed, as system messages end with them.
Text SystemErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    ScopedLocal owner(buffer);
    Text text = length ? FromWide(buffer) : u"System error " + FromInt(code);
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) text.pop_back();
    return text;
}

Error LastError(std::source_location where) {
    DWORD code = GetLastError();
    // A failing call that set no code still yields an error, never ERROR_SUCCESS.
    if (code == ERROR_SUCCESS) code = ERROR_GEN_FAILURE;
    return SystemError(code, SystemErrorText(code), where);
}

namespace {

// At least three characters are kept, so "C:\" keeps its separator while "C:\data\\" becomes
// "C:\data".
Text WithoutTrailingSeparators(TextView path) {
    Text out(path);
    while (out.size() > 3 && (out.back() == u'\\' || out.back() == u'/')) out.pop_back();
    return out;
}

// The attributes of what the path names; a link is followed to its target, and a link
// whose target is gone counts as nothing.
DWORD Attributes(TextView path) {
    const Text text = WithoutTrailingSeparators(path);
    const DWORD attributes = GetFileAttributesW(Wide(text));
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return attributes;
    // Access 0 with backup semantics opens folders too and follows the link, so the handle's
    // attributes are the target's.
    ScopedFile target(CreateFileW(Wide(text), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!target || !GetFileInformationByHandle(target.Get(), &information)) return INVALID_FILE_ATTRIBUTES;
    return information.dwFileAttributes;
}

// Shares read and delete but not write, so no one else can write the file while it is open here.
ScopedFile OpenForRead(TextView path) {
    return ScopedFile(CreateFileW(Wide(Text(path)), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Writes in chunks of at most 16 MiB, continuing from where a partial write stopped.
Status WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 24));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return LastError();
        bytes.remove_prefix(written);
    }
    return Status::Success();
}

// Reads from offset to the end of the file. An offset at or past the end yields an empty string.
Result<std::string> ReadFrom(HANDLE file, uint64_t offset) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return LastError();
    if (offset > static_cast<uint64_t>(size.QuadPart)) return std::string();
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) return LastError();
    // Sized from the length read first; if the file shrinks meanwhile, the resize below keeps only
    // what was read.
    std::string bytes(static_cast<size_t>(size.QuadPart - offset), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
        if (!ReadFile(file, bytes.data() + done, want, &got, nullptr)) return LastError();
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

// The security descriptor of a private folder for the current user; empty when it cannot
// be built.
ScopedLocal PrivateFolderDescriptor() {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return ScopedLocal();
    ScopedKernelHandle token(raw_token);
    DWORD needed = 0;
    // This call only sizes the buffer and is expected to fail; the second call decides.
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &needed);
    std::vector<unsigned char> buffer(needed);
    if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), needed, &needed)) return ScopedLocal();
    wchar_t* sid_text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid_text))
        return ScopedLocal();
    ScopedLocal sid_owner(sid_text);
    // The access list is built as SDDL text for the user's SID and then converted into a
    // descriptor that ScopedLocal frees.
    const Text sddl = PrivateFolderSecurityDescriptor(FromWide(sid_text));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Wide(sddl), SDDL_REVISION_1, &descriptor, nullptr))
        return ScopedLocal();
    return ScopedLocal(descriptor);
}

}  // namespace

// A link whose target is gone counts as neither a file nor a folder, here and in FolderExists.
bool Win32FileSystem::FileExists(TextView path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32FileSystem::FolderExists(TextView path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Status Win32FileSystem::CreateFolder(TextView path) {
    if (!CreateDirectoryW(Wide(WithoutTrailingSeparators(path)), nullptr)) return LastError();
    return Status::Success();
}

Status Win32FileSystem::CreatePrivateFolder(TextView path) {
    // The access list is part of the creation: there is no moment when the folder is open.
    // Without it the folder is not made at all.
    ScopedLocal descriptor = PrivateFolderDescriptor();
    // The error is the one left by whichever call inside PrivateFolderDescriptor failed.
    if (!descriptor) return LastError();
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.Get(), FALSE};
    if (!CreateDirectoryW(Wide(WithoutTrailingSeparators(path)), &attributes)) return LastError();
    return Status::Success();
}

// Creates missing parents first by recursion. slash > 2 stops at the drive root: "C:\a\b" recurses
// to "C:\a", whose slash is at index 2, so "C:\a" is created without further recursion. A folder
// that already exists counts as success.
Status Win32FileSystem::CreateFolderTree(TextView path) {
    const Text folder = WithoutTrailingSeparators(path);
    if (folder.empty() || FolderExists(folder)) return Status::Success();
    const size_t slash = folder.find_last_of(u"\\/");
    if (slash != Text::npos && slash > 2) {
        if (Status parent = CreateFolderTree(folder.substr(0, slash)); !parent) return parent;
    }
    if (!CreateDirectoryW(Wide(folder), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return LastError();
    return Status::Success();
}

Result<std::string> Win32FileSystem::ReadWholeFile(TextView path) {
    ScopedFile file = OpenForRead(path);
    if (!file) return LastError();
    return ReadFrom(file.Get(), 0);
}

// Reads the size from the attributes without opening the file, combining the high and low halves.
Result<uint64_t> Win32FileSystem::FileSize(TextView path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(Text(path)), GetFileExInfoStandard, &data)) return LastError();
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Result<std::string> Win32FileSystem::ReadFileTail(TextView path, uint64_t offset) {
    ScopedFile file = OpenForRead(path);
    if (!file) return LastError();
    return ReadFrom(file.Get(), offset);
}

// CREATE_ALWAYS creates the file or truncates an existing one. Others may only read it while it is
// being written.
Status Win32FileSystem::WriteWholeFile(TextView path, std::string_view bytes) {
    ScopedFile file(CreateFileW(Wide(Text(path)), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastError();
    return WriteAll(file.Get(), bytes);
}

// FILE_APPEND_DATA without write access sends every write to the end. OPEN_ALWAYS creates a
// missing file.
Status Win32FileSystem::AppendToFile(TextView path, std::string_view bytes) {
    ScopedFile file(CreateFileW(Wide(Text(path)), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastError();
    return WriteAll(file.Get(), bytes);
}

Status Win32FileSystem::CopyFile(TextView from, TextView to, bool overwrite) {
    // overwrite is inverted into the system's fail-if-exists flag.
    if (!::CopyFileW(Wide(Text(from)), Wide(Text(to)), overwrite ? FALSE : TRUE)) return LastError();
    return Status::Success();
}

Status Win32FileSystem::SetNormalAttributes(TextView path) {
    if (!SetFileAttributesW(Wide(Text(path)), FILE_ATTRIBUTE_NORMAL)) return LastError();
    return Status::Success();
}

Status Win32FileSystem::DeleteFile(TextView path) {
    const Text name(path);
    if (::DeleteFileW(Wide(name))) return Status::Success();
    // A read-only file refuses until its attributes are cleared; clearing them only then
    // keeps the usual delete to one call. When it still fails, the deletion reports why.
    if (GetLastError() != ERROR_ACCESS_DENIED) return LastError();
    SetFileAttributesW(Wide(name), FILE_ATTRIBUTE_NORMAL);
    if (!::DeleteFileW(Wide(name))) return LastError();
    return Status::Success();
}

// Empties the folder but leaves the folder itself. Deletion carries on past failures, and the last
// failure met is the one returned.
Status Win32FileSystem::DeleteFolderContents(TextView path) {
    const Text folder = WithTrailingBackslash(path);
    WIN32_FIND_DATAW data;
    ScopedFind find(FindFirstFileW(Wide(folder + u"*"), &data));
    if (!find) return LastError();
    Status result;
    do {
        const Text name = FromWide(data.cFileName);
        if (name == u"." || name == u"..") continue;
        const Text child = folder + name;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            // What cannot be deleted inside makes the removal of the folder fail too.
            IgnoreResult(DeleteFolderContents(child), "the folder removal below reports it");
            if (Status status = RemoveEmptyFolder(child); !status) result = status;
        } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A junction or link: remove the link itself, never what it points to.
            SetFileAttributesW(Wide(child), FILE_ATTRIBUTE_NORMAL);
            // The attributes are cleared first, so a read-only link can still be removed.
            if (!RemoveDirectoryW(Wide(child))) result = LastError();
        } else if (Status status = DeleteFile(child); !status) {
            result = status;
        }
    } while (FindNextFileW(find.Get(), &data));
    return result;
}

Status Win32FileSystem::RemoveEmptyFolder(TextView path) {
    const Text folder = WithoutTrailingSeparators(path);
    // A read-only attribute is cleared first; the result of that step is ignored, and
    // RemoveDirectoryW reports any failure.
    SetFileAttributesW(Wide(folder), FILE_ATTRIBUTE_NORMAL);
    if (!RemoveDirectoryW(Wide(folder))) return LastError();
    return Status::Success();
}

// Unlike FindEntries, entries carry only the folder flag, and a failed search is an error.
Result<std::vector<FileSystem::FolderEntry>> Win32FileSystem::ListFolder(TextView folder) {
    WIN32_FIND_DATAW data;
    ScopedFind find(FindFirstFileW(Wide(WithTrailingBackslash(folder) + u"*"), &data));
    if (!find) return LastError();
    std::vector<FolderEntry> entries;
    do {
        Text name = FromWide(data.cFileName);
        if (name == u"." || name == u"..") continue;
        entries.push_back({std::move(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find.Get(), &data));
    return entries;
}

Status Win32FileSystem::MoveFile(TextView from, TextView to) {
    // Replaces an existing target. MOVEFILE_COPY_ALLOWED lets a move across volumes proceed as a
    // copy followed by a delete.
    if (!::MoveFileExW(Wide(Text(from)), Wide(Text(to)), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
        return LastError();
    return Status::Success();
}

Status Win32FileSystem::RenameFileToNew(TextView from, TextView to) {
    // Without MOVEFILE_REPLACE_EXISTING the system tests the name and renames in one step.
    if (!::MoveFileExW(Wide(Text(from)), Wide(Text(to)), 0)) return LastError();
    return Status::Success();
}

Status Win32FileSystem::CreateHardLink(TextView existing, TextView link) {
    // The system takes the new link's name first and the existing file second.
    if (!::CreateHardLinkW(Wide(Text(link)), Wide(Text(existing)), nullptr)) return LastError();
    return Status::Success();
}

namespace {

// Backup semantics let folders be opened as well. On a folder, the format becomes the default for
// what is later created in it.
Status SetCompressionFormat(TextView path, USHORT format) {
    const Text text = WithoutTrailingSeparators(path);
    ScopedFile file(CreateFileW(Wide(text), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return LastError();
    DWORD returned = 0;
    if (!DeviceIoControl(file.Get(), FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0, &returned, nullptr))
        return LastError();
    return Status::Success();
}

}  // namespace

Status Win32FileSystem::SetCompressed(TextView path) {
    return SetCompressionFormat(path, COMPRESSION_FORMAT_DEFAULT);
}

Status Win32FileSystem::SetUncompressed(TextView path) {
    return SetCompressionFormat(path, COMPRESSION_FORMAT_NONE);
}


}  // namespace zev::win32
