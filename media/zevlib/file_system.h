// Files as 7-Zip streams, and the conversion between library paths (UTF-16, "\" or "/")
// and native paths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "Windows/FileIO.h"
#include "media/zevlib/seven_zip.h"
#include "script/text.h"

namespace zev::archive {

namespace fs = std::filesystem;

// Natively "\" is a separator too and is mapped to "/".
fs::path ToPath(TextView text);
Text FromPath(const fs::path& path);

// Windows file time (100 ns since 1601-01-01 UTC) <-> the file system's clock.
uint64_t ToFileTime(fs::file_time_type time);
fs::file_time_type FromFileTime(uint64_t fileTime);

// Sets a folder's last write time (a Windows file time); a failure is not reported.
void SetFolderTime(const fs::path& folder, uint64_t fileTime);

void RemoveQuietly(const fs::path& path);

// Removes a file even when it is read-only; false when it is still there.
bool RemoveFileAlways(const fs::path& path);

// Moves a finished file over its target; a read-only file in the way is replaced too.
bool ReplaceFile(const fs::path& from, const fs::path& to);

// A FILE* that closes itself.
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool OpenRead(const fs::path& path);
    bool Create(const fs::path& path);  // truncates an existing file
    bool IsOpen() const { return handle_ != nullptr; }
    // Flushes and closes; false when buffered data could not be written.
    bool Close();

    size_t Read(void* data, size_t size);
    bool Failed() const;
    bool Write(const void* data, size_t size);
    bool Seek(int64_t offset, int origin);
    int64_t Tell();

private:
    std::FILE* handle_ = nullptr;
};

// Seekable read stream over a file (archives, files to add).
class InFileStream final : public IInStream, public IStreamGetSize, public CMyUnknownImp {
    Z7_COM_UNKNOWN_IMP_3(IInStream, ISequentialInStream, IStreamGetSize)
    Z7_IFACE_COM7_IMP(ISequentialInStream)
    Z7_IFACE_COM7_IMP(IInStream)
    Z7_IFACE_COM7_IMP(IStreamGetSize)

public:
    bool Open(const fs::path& path);
    bool readFailed = false;

private:
    File file_;
};

// Seekable write stream over a new file (archives being written, extracted files).
class OutFileStream final : public IOutStream, public CMyUnknownImp {
    Z7_COM_UNKNOWN_IMP_2(IOutStream, ISequentialOutStream)
    Z7_IFACE_COM7_IMP(ISequentialOutStream)
    Z7_IFACE_COM7_IMP(IOutStream)

public:
    bool Create(const fs::path& path);
    bool Close() { return file_.Close(); }
    bool writeFailed = false;

private:
    File file_;
    fs::path path_;
};

// Windows file attributes as archives store them.
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeHidden = 0x02;
constexpr uint32_t kAttributeSystem = 0x04;
constexpr uint32_t kAttributeFolder = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;

// A file being extracted, written through one handle from its creation to its close.
// It is only ever created new: an existing file is never opened or truncated, so the
// open is the one look-up by path; its attributes are given in the create call and its
// time on the handle before it closes.
class NewFileStream final : public ISequentialOutStream, public CMyUnknownImp {
    Z7_COM_UNKNOWN_IMP_1(ISequentialOutStream)
    Z7_IFACE_COM7_IMP(ISequentialOutStream)

public:
    // False when the file could not be created: it exists, its folder is missing, or
    // the folder refuses it. `attributes` as stored in the archive; read-only, hidden
    // and system are kept (read-only natively), the rest is left to the file system.
    bool Create(const fs::path& path, uint32_t attributes);
    // Gives the file its last write time (a Windows file time); call after the last
    // write. A time the file system cannot keep costs no data and is not reported.
    void SetModified(uint64_t fileTime);
    // False when data was lost: a failed write or close.
    bool Close();
    bool IsOpen() const;
    bool writeFailed = false;

private:
    NWindows::NFile::NIO::COutFile file_;
    bool open_ = false;
};

}  // namespace zev::archive
