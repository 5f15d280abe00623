/*
 * Binds TSevenZipLibrary to the archive library's C functions. Each call publishes its progress
 * function and overwrite choice in thread-local state through CallScope, which the context-free
 * callbacks read. Name lists become zero-terminated pointer arrays through FileList. Finish turns
 * the library's integer result and last error code into a Status.
 */
#include "media/seven_zip_api.h"

#include "media/archive_library.h"

namespace zev {

namespace {

// The library's callbacks carry no context: each call publishes its own for the thread
// that makes it.
thread_local const ArchiveLibrary::Progress* current_progress = nullptr;
thread_local bool current_overwrite = true;

// The destructor restores the defaults, so callbacks that arrive outside a call report "continue"
// and "overwrite".
struct CallScope {
    CallScope(const ArchiveLibrary::Progress& progress, bool overwrite) {
        current_progress = &progress;
        current_overwrite = overwrite;
    }
    ~CallScope() {
        current_progress = nullptr;
        current_overwrite = true;
    }
};

// With no progress function, or an empty one, the answer is 1. Otherwise the function's answer
// gives 1 or 0. A null name reaches it as empty text.
int32_t ZEV_STDCALL OnProgress(const char16_t* name, uint64_t done, uint64_t total) {
    if (!current_progress || !*current_progress) return 1;
    return (*current_progress)(name ? TextView(name) : TextView(), done, total) ? 1 : 0;
}

// Every notice is answered with 1, whatever its code or text.
int32_t ZEV_STDCALL OnNotice(int32_t, const char16_t*) {
    return 1;
}

// Only Extract passes this callback, so its overwrite argument is the only setting that decides.
int32_t ZEV_STDCALL OnOverwrite(const char16_t*, uint32_t, uint32_t, uint32_t, uint32_t, const char16_t*, uint32_t,
                                uint32_t, uint32_t, uint32_t) {
    return current_overwrite ? ZEV_ARCHIVE_OVERWRITE : ZEV_ARCHIVE_KEEP;
}

// Zero-terminated copies and the pointer array the library takes.
class FileList {
public:
    // The strings are copied first, so the pointers point into this object's own copies. They stay
    // valid only while the FileList lives.
    explicit FileList(const std::vector<Text>& items) : items_(items) {
        for (const Text& item : items_) pointers_.push_back(item.c_str());
    }
    // An empty list gives a null pointer with a count of zero.
    const char16_t* const* Data() const { return pointers_.empty() ? nullptr : pointers_.data(); }
    uint32_t Count() const { return static_cast<uint32_t>(pointers_.size()); }

private:
    std::vector<Text> items_;
    std::vector<const char16_t*> pointers_;
};

}  // namespace

namespace {

// The library's answer: a zero result leaves the reason in its last error code.
Status Finish(int32_t result, std::source_location where = std::source_location::current()) {
    // A nonzero result means success. For a zero result, a last error code of 0 is reported as the
    // internal error code, so a failure never carries code 0.
    if (result != 0) return Status::Success();
    uint32_t code = static_cast<uint32_t>(GetLastArchiveError());
    if (code == 0) code = ZEV_ARCHIVE_ERROR_INTERNAL;
    return ArchiveError(code, u"The archive library failed with code " + FromInt(code) + u".", where);
}

}  // namespace

Status TSevenZipLibrary::Create(TextView archive, int32_t level_code, const std::vector<Text>& files1,
                                const std::vector<Text>& files2, int32_t mode, TextView switches, TextView password,
                                const Progress& progress) {
    CallScope scope(progress, true);
    const FileList list1(files1);
    const FileList list2(files2);
    // The temporary Text objects behind each c_str() live until the end of the full expression, so
    // they stay valid for the whole library call.
    return Finish(CreateArchive(Text(archive).c_str(), level_code, list1.Data(), list1.Count(), list2.Data(),
                                list2.Count(), mode, Text(switches).c_str(), Text(password).c_str(), OnProgress,
                                OnNotice, nullptr));
}

Status TSevenZipLibrary::Extract(TextView archive, TextView output_folder, const std::vector<Text>& entries,
                                 bool keep_paths, TextView password, bool overwrite, const Progress& progress) {
    CallScope scope(progress, overwrite);
    const FileList list(entries);
    // The library's flag is the reverse of keep_paths: 0 keeps the paths and 1 drops them.
    return Finish(ExtractArchive(Text(archive).c_str(), 1, Text(output_folder).c_str(), list.Data(), list.Count(),
                                 keep_paths ? 0 : 1, Text(password).c_str(), nullptr, OnProgress, OnNotice,
                                 OnOverwrite));
}

Status TSevenZipLibrary::Test(TextView archive, TextView password, const Progress& progress) {
    CallScope scope(progress, true);
    return Finish(TestArchive(Text(archive).c_str(), 0, nullptr, nullptr, 0, Text(password).c_str(), nullptr,
                              OnProgress));
}

Status TSevenZipLibrary::Delete(TextView archive, const std::vector<Text>& entries, TextView password,
                                const Progress& progress) {
    CallScope scope(progress, true);
    const FileList list(entries);
    return Finish(DeleteFromArchive(Text(archive).c_str(), 1, list.Data(), list.Count(), 0, 0, nullptr,
                                    Text(password).c_str(), nullptr, OnProgress, OnNotice));
}

Result<std::vector<Text>> TSevenZipLibrary::List(TextView archive, TextView password) {
    const ZevArchiveEntry* entries = nullptr;
    uint32_t count = 0;
    ZevArchiveListing listing = OpenListArchive(Text(archive).c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                                                Text(password).c_str(), &entries, &count);
    // A non-null listing becomes the nonzero result Finish reads as success.
    if (Status opened = Finish(listing != nullptr); !opened) return opened.error();
    std::vector<Text> names;
    // Each name is copied into a Text before the listing is closed; a null name becomes an empty
    // string.
    for (uint32_t i = 0; i < count; ++i) names.emplace_back(entries[i].name ? entries[i].name : u"");
    CloseListArchive(listing);
    return names;
}

Status TSevenZipLibrary::SetHelperFolder(TextView folder) {
    return Finish(Set7zipDllDirectory(Text(folder).c_str()));
}

}  // namespace zev
