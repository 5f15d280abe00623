/*
 * Connects the archive code to the file system. It converts between Text and fs::path, and between
 * FILETIME ticks and file clock times. It also provides stream objects over a stdio File for
 * reading, rewriting and creating files. InFileStream and OutFileStream forward reads, writes and
 * seeks to their File and set readFailed or writeFailed when stdio reports an error. NewFileStream
 * writes through the platform file class and creates only files that do not yet exist.
 */
#include "media/zevlib/file_system.h"

#include <chrono>
#include <string>

#include "Windows/FileDir.h"
#include "Windows/TimeUtils.h"

namespace zev::archive {

fs::path ToPath(TextView text) {
#ifdef _WIN32
    // Each UTF-16 unit widens to a wchar_t unchanged. Elsewhere backslashes become slashes before
    // UTF-8 encoding: "sub\a.bin" becomes "sub/a.bin".
    return fs::path(std::wstring(text.begin(), text.end()));
#else
    Text slashed(text);
    for (char16_t& c : slashed)
        if (c == u'\\') c = u'/';
    return fs::path(ToUtf8(slashed));
#endif
}

Text FromPath(const fs::path& path) {
#ifdef _WIN32
    const std::wstring wide = path.wstring();
    return Text(wide.begin(), wide.end());
#else
    // Separators are left as the path has them; slashes are not turned back into backslashes.
    return FromUtf8(path.string());
#endif
}

namespace {
// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeUnixEpoch = 11644473600LL;

// The stream seek of both file streams.
HRESULT SeekFile(File& file, Int64 offset, UInt32 seekOrigin, UInt64* newPosition) {
    // Stream origins map one to one onto stdio origins. Any other value is refused before the file
    // is touched.
    int origin = SEEK_SET;
    if (seekOrigin == STREAM_SEEK_CUR)
        origin = SEEK_CUR;
    else if (seekOrigin == STREAM_SEEK_END)
        origin = SEEK_END;
    else if (seekOrigin != STREAM_SEEK_SET)
        return STG_E_INVALIDFUNCTION;
    if (!file.Seek(offset, origin)) return E_FAIL;
    // The position is read back from the file, so a relative or end seek reports where it actually
    // landed.
    if (newPosition) *newPosition = static_cast<UInt64>(file.Tell());
    return S_OK;
}

bool ToFiTime(uint64_t fileTime, CFiTime& time) {
    FILETIME windowsTime;
    // The 64-bit count splits into FILETIME's two 32-bit halves. Off Windows the conversion can
    // fail, and callers then leave the time unset.
    windowsTime.dwLowDateTime = static_cast<DWORD>(fileTime);
    windowsTime.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
#ifdef _WIN32
    time = windowsTime;
    return true;
#else
    return ::FILETIME_To_timespec(windowsTime, time);
#endif
}

}  // namespace

void SetFolderTime(const fs::path& folder, uint64_t fileTime) {
    CFiTime time;
    if (ToFiTime(fileTime, time)) NWindows::NFile::NDir::SetDirTime(folder.c_str(), nullptr, nullptr, &time);
}

uint64_t ToFileTime(fs::file_time_type time) {
    using namespace std::chrono;
    // Ticks are 100 ns. The gap constant, in ticks, is added to the time since 1970, so the Unix
    // epoch itself gives 116444736000000000. Earlier instants that go negative come out as 0.
    const auto system = file_clock::to_sys(time);
    const int64_t ticks = duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(system.time_since_epoch()).count();
    const int64_t fileTime = ticks + kFileTimeUnixEpoch * 10000000LL;
    return fileTime > 0 ? static_cast<uint64_t>(fileTime) : 0;
}

fs::file_time_type FromFileTime(uint64_t fileTime) {
    using namespace std::chrono;
    // Inverse of ToFileTime; a value below the gap gives negative ticks, a time before 1970.
    const int64_t ticks = static_cast<int64_t>(fileTime) - kFileTimeUnixEpoch * 10000000LL;
    const sys_time<duration<int64_t, std::ratio<1, 10000000>>> system{
        duration<int64_t, std::ratio<1, 10000000>>(ticks)};
    return file_clock::from_sys(time_point_cast<system_clock::duration>(system));
}

void RemoveQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

bool RemoveFileAlways(const fs::path& path) {
    // Success means the path is gone afterwards, so a delete that failed on a path that no longer
    // exists still returns true.
    if (NWindows::NFile::NDir::DeleteFileAlways(path.c_str())) return true;
    std::error_code error;
    return !fs::exists(fs::symlink_status(path, error));
}

bool ReplaceFile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // If the plain rename is refused, the target is made owner-writable and removed so a read-only
    // file in the way does not block the second rename; only that second outcome counts.
    fs::rename(from, to, error);
    if (!error) return true;
    std::error_code ignored;
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove(to, ignored);
    fs::rename(from, to, error);
    return !error;
}

File::~File() {
    Close();
}

bool File::OpenRead(const fs::path& path) {
    // Any open file is closed first, so one File can be reopened.
    Close();
#ifdef _WIN32
    handle_ = _wfopen(path.c_str(), L"rb");
#else
    handle_ = std::fopen(path.c_str(), "rb");
#endif
    return handle_ != nullptr;
}

bool File::Create(const fs::path& path) {
    Close();
#ifdef _WIN32
    // "w+b" truncates an existing file or creates a missing one; writes then go through a 64 KiB
    // full buffer.
    handle_ = _wfopen(path.c_str(), L"w+b");
#else
    handle_ = std::fopen(path.c_str(), "w+b");
#endif
    if (handle_) std::setvbuf(handle_, nullptr, _IOFBF, 1 << 16);
    return handle_ != nullptr;
}

bool File::Close() {
    // With nothing open it returns true, so the destructor after an explicit Close does nothing.
    // The handle is cleared even when fclose fails.
    if (!handle_) return true;
    const bool ok = std::fclose(handle_) == 0;
    handle_ = nullptr;
    return ok;
}

size_t File::Read(void* data, size_t size) {
    return std::fread(data, 1, size, handle_);
}

// Tells a read error from a short read at end of file.
bool File::Failed() const {
    return std::ferror(handle_) != 0;
}

bool File::Write(const void* data, size_t size) {
    return std::fwrite(data, 1, size, handle_) == size;
}

bool File::Seek(int64_t offset, int origin) {
#ifdef _WIN32
    return _fseeki64(handle_, offset, origin) == 0;
#else
    return fseeko(handle_, static_cast<off_t>(offset), origin) == 0;
#endif
}

int64_t File::Tell() {
#ifdef _WIN32
    return _ftelli64(handle_);
#else
    return static_cast<int64_t>(ftello(handle_));
#endif
}

bool InFileStream::Open(const fs::path& path) {
    return file_.OpenRead(path);
}

Z7_COM7F_IMF(InFileStream::Read(void* data, UInt32 size, UInt32* processedSize)) {
    if (processedSize) *processedSize = 0;
    if (size == 0) return S_OK;
    const size_t done = file_.Read(data, size);
    if (processedSize) *processedSize = static_cast<UInt32>(done);
    // A short read at the end of the file is normal; a short read with the error flag set
    // is not.
    if (done < size && file_.Failed()) {
        readFailed = true;
        return E_FAIL;
    }
    return S_OK;
}

Z7_COM7F_IMF(InFileStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition)) {
    return SeekFile(file_, offset, seekOrigin, newPosition);
}

Z7_COM7F_IMF(InFileStream::GetSize(UInt64* size)) {
    // The position is saved and restored around the seek to the end, so asking for the size does
    // not move reads.
    const int64_t position = file_.Tell();
    if (position < 0 || !file_.Seek(0, SEEK_END)) return E_FAIL;
    *size = static_cast<UInt64>(file_.Tell());
    file_.Seek(position, SEEK_SET);
    return S_OK;
}

bool OutFileStream::Create(const fs::path& path) {
    path_ = path;
    return file_.Create(path);
}

Z7_COM7F_IMF(OutFileStream::Write(const void* data, UInt32 size, UInt32* processedSize)) {
    if (processedSize) *processedSize = 0;
    if (size == 0) return S_OK;
    if (!file_.Write(data, size)) {
        writeFailed = true;
        return E_FAIL;
    }
    if (processedSize) *processedSize = size;
    return S_OK;
}

Z7_COM7F_IMF(OutFileStream::Seek(Int64 offset, UInt32 seekOrigin, UInt64* newPosition)) {
    return SeekFile(file_, offset, seekOrigin, newPosition);
}

Z7_COM7F_IMF(OutFileStream::SetSize(UInt64 newSize)) {
    const int64_t position = file_.Tell();
    if (position < 0 || !file_.Seek(0, SEEK_END)) return E_FAIL;
    const auto size = static_cast<UInt64>(file_.Tell());
    // Growth appends zeros in 4096-byte chunks: growing by 10000 writes 4096, 4096, then 1808.
    if (newSize > size) {
        // Grow by writing zeros at the end.
        static const char zeros[4096] = {};
        UInt64 left = newSize - size;
        while (left) {
            const size_t chunk = left < sizeof zeros ? static_cast<size_t>(left) : sizeof zeros;
            if (!file_.Write(zeros, chunk)) {
                writeFailed = true;
                return E_FAIL;
            }
            left -= chunk;
        }
    } else if (newSize < size) {
        // Shrinking: flush what is buffered, then cut the file.
        if (!file_.Seek(0, SEEK_CUR)) return E_FAIL;
        std::error_code error;
        // The cut goes through the saved path_, which Create recorded.
        fs::resize_file(path_, newSize, error);
        if (error) {
            writeFailed = true;
            return E_FAIL;
        }
    }
    // The old position is restored in every successful case, even when it now lies past a
    // shortened end.
    file_.Seek(position, SEEK_SET);
    return S_OK;
}

bool NewFileStream::Create(const fs::path& path, uint32_t attributes) {
#ifdef _WIN32
    // Only the read-only, hidden, system and archive bits are kept, and none of them gives a
    // normal file. CREATE_NEW fails when the path exists.
    const DWORD kept = attributes & (kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeArchive);
    // A read-only attribute given at creation binds later opens only: this handle writes.
    open_ = file_.Open(path.c_str(), FILE_SHARE_READ, CREATE_NEW, kept ? kept : FILE_ATTRIBUTE_NORMAL);
#else
    // Read-only maps to 0444, otherwise 0666; Create_NEW likewise refuses an existing path.
    file_.mode_for_Create = (attributes & kAttributeReadOnly) ? 0444 : 0666;
    open_ = file_.Create_NEW(path.c_str());
#endif
    return open_;
}

void NewFileStream::SetModified(uint64_t fileTime) {
    CFiTime time;
    // A time that cannot be set (a file system without it) costs no data.
    if (ToFiTime(fileTime, time)) file_.SetTime(nullptr, nullptr, &time);
}

bool NewFileStream::IsOpen() const {
    return open_;
}

bool NewFileStream::Close() {
    // A second Close returns true without touching the file.
    if (!open_) return true;
    open_ = false;
    // An earlier write failure makes Close report failure even when the handle closes fine, so
    // checking Close alone catches lost data.
    return file_.Close() && !writeFailed;
}

Z7_COM7F_IMF(NewFileStream::Write(const void* data, UInt32 size, UInt32* processedSize)) {
    if (processedSize) *processedSize = 0;
    if (size == 0) return S_OK;
    // Writing after Close, or any short write, sets writeFailed.
    if (!open_ || !file_.WriteFull(data, size)) {
        writeFailed = true;
        return E_FAIL;
    }
    if (processedSize) *processedSize = size;
    return S_OK;
}

}  // namespace zev::archive
