// Creating, updating and editing archives: 7-Zip writes the new archive to a temporary
// file beside the old one, which is replaced only when the new one is complete.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "7zip/Archive/7z/7zHandler.h"
#include "media/zevlib/entry_path.h"
#include "media/zevlib/failure.h"
#include "media/zevlib/opened_archive.h"
#include "media/zevlib/operations.h"
#include "media/zevlib/switch_text.h"
#include "media/zevlib/wide_text.h"

namespace zev::archive {

namespace {

// Builds new 7z archives and rewrites existing ones. Create gathers the files to add through
// SourceCollector, filtered by Exclusions, and merges them with the existing archive's items into
// a list of OutputItem. WriteArchive then drives the 7-Zip handler with an UpdateCallback, which
// tells it for each output index whether to copy an old item or pack a file. Delete keeps each
// item the selector does not name, and List copies an opened archive's items into a Listing. The
// new archive goes to the archive path plus this suffix; any failure removes that file and ends in
// Fail.
constexpr wchar_t kTemporarySuffix[] = L".zevtmp";

// One file or folder to pack. storedName is its name inside the archive: the entry's last
// component, with each level below it appended after a "\". A modified of 0 means the time could
// not be read, and no time is then given to 7-Zip.
struct SourceItem {
    fs::path source;
    Text storedName;  // "\"-separated
    bool isFolder = false;
    uint64_t size = 0;
    uint64_t modified = 0;
    uint32_t attributes = 0;
};

// The position in the output vector is the index 7-Zip asks about. In the shown code exactly one
// of the two pointers is set, and GetUpdateItemInfo reads kept whenever added is null.
struct OutputItem {
    const ArchiveItem* kept = nullptr;  // taken over from the existing archive
    const SourceItem* added = nullptr;  // packed from a file
};

// Patterns are normalized with NormalName once, and empty ones are dropped, so an empty name
// excludes nothing.
class Exclusions {
public:
    explicit Exclusions(const std::vector<Text>& names) {
        for (const Text& name : names) {
            Text pattern = NormalName(name);
            if (!pattern.empty()) patterns_.push_back(std::move(pattern));
        }
    }
    // A pattern is tried against the bare file name, the stored name and the whole normalized
    // native path, so "*.tmp" excludes "a\b.tmp" through its file name. AddTree returns before
    // recursing, so an excluded folder takes its whole subtree with it.
    bool Excludes(const fs::path& source, TextView storedName) const {
        if (patterns_.empty()) return false;
        const Text fileName = FromPath(source.filename());
        const Text fullName = NormalName(FromPath(source));
        for (const Text& pattern : patterns_)
            if (WildcardMatch(pattern, fileName) || WildcardMatch(pattern, storedName) ||
                WildcardMatch(pattern, fullName))
                return true;
        return false;
    }

private:
    std::vector<Text> patterns_;
};

// Collects the files to add; a later file of the same stored name replaces an earlier one.
class SourceCollector {
public:
    explicit SourceCollector(const Exclusions& exclusions) : exclusions_(exclusions) {}

    // Trailing separators are cut, but one character always remains, so a root "/" survives. A
    // last component without "*" or "?" must exist and is added whole under its own name.
    // Otherwise its children are matched: "docs\*.txt" searches folder "docs" with "*.txt" and
    // stores matches as "x.txt", without "docs". A separator at position 0 means the root, and no
    // separator means ".".
    void AddEntry(TextView entry) {
        Text text(entry);
        while (text.size() > 1 && (text.back() == u'\\' || text.back() == u'/')) text.pop_back();
        const size_t separator = text.find_last_of(u"\\/");
        Text last = separator == Text::npos ? text : text.substr(separator + 1);
        if (last.find_first_of(u"*?") == Text::npos) {
            const fs::path path = ToPath(text);
            std::error_code error;
            // symlink_status is used so that a dangling link still counts as present.
            if (!fs::exists(fs::symlink_status(path, error))) Fail(ZEV_ARCHIVE_ERROR_NOT_FOUND);
            AddTree(path, FromPath(path.filename()));
            return;
        }
        // "*.*" is widened to "*" so that names without a dot match too.
        if (last == u"*.*") last = u"*";
        const fs::path folder = separator == Text::npos
                                    ? fs::path(".")
                                    : ToPath(separator == 0 ? text.substr(0, 1) : text.substr(0, separator));
        std::error_code error;
        if (!fs::is_directory(folder, error)) Fail(ZEV_ARCHIVE_ERROR_NOT_FOUND);
        for (const fs::path& child : SortedChildren(folder)) {
            const Text name = FromPath(child.filename());
            if (WildcardMatch(last, name)) AddTree(child, name);
        }
    }

    std::vector<SourceItem> items;

private:
    // Sorting makes the order of items in the archive independent of the order in which the file
    // system lists a folder. A folder that cannot be opened fails as READ.
    static std::vector<fs::path> SortedChildren(const fs::path& folder) {
        std::vector<fs::path> children;
        std::error_code error;
        fs::directory_iterator iterator(folder, error);
        if (error) Fail(ZEV_ARCHIVE_ERROR_READ);
        for (const fs::directory_entry& entry : iterator) children.push_back(entry.path());
        std::sort(children.begin(), children.end());
        return children;
    }

    // Type, size and permissions come from status, which follows links, so a link to a file stores
    // the target's data. symlink_status only decides whether to recurse. The item is added before
    // its children, so a folder comes before its contents.
    void AddTree(const fs::path& path, const Text& storedName) {
        if (exclusions_.Excludes(path, storedName)) return;
        std::error_code error;
        const fs::file_status linkStatus = fs::symlink_status(path, error);
        const fs::file_status status = fs::status(path, error);
        if (error) Fail(ZEV_ARCHIVE_ERROR_READ);
        SourceItem item;
        item.source = path;
        item.storedName = storedName;
        item.isFolder = fs::is_directory(status);
        // If the time cannot be read, modified stays 0 and the archive stores no time for the
        // item.
        const auto modified = fs::last_write_time(path, error);
        if (!error) item.modified = ToFileTime(modified);
        item.attributes = item.isFolder ? kAttributeFolder : kAttributeArchive;
        // Read-only is derived from the owner-write permission bit alone.
        if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) item.attributes |= kAttributeReadOnly;
        if (!item.isFolder) {
            item.size = fs::file_size(path, error);
            if (error) Fail(ZEV_ARCHIVE_ERROR_READ);
        }
        Add(std::move(item));
        // A linked folder is stored as a folder, not followed (it could lead in a circle).
        if (fs::is_directory(status) && !fs::is_symlink(linkStatus))
            for (const fs::path& child : SortedChildren(path))
                AddTree(child, storedName + u'\\' + FromPath(child.filename()));
    }

    // The key is the lowercased stored name, so names that differ only in case are one entry.
    // Adding "A.txt" and then "a.txt" puts the second one's data in the first one's slot and keeps
    // the original order.
    void Add(SourceItem item) {
        const Text key = ToLower(item.storedName);
        const auto found = positions_.find(key);
        if (found != positions_.end()) {
            items[found->second] = std::move(item);
            return;
        }
        positions_.emplace(key, items.size());
        items.push_back(std::move(item));
    }

    const Exclusions& exclusions_;
    // Lowercased stored name to index in items.
    std::map<Text, size_t> positions_;
};

// 7-Zip's own reading of a switch value: numbers become numbers, "name-" / "name+"
// without a value become false / true, other text stays text.
void SetHandlerProperties(IUnknown* handler, const std::vector<HandlerProperty>& properties) {
    // Properties need the handler's ISetProperties; a handler without it is an internal error,
    // though nothing is asked when the list is empty.
    if (properties.empty()) return;
    CMyComPtr<ISetProperties> setter;
    handler->QueryInterface(IID_ISetProperties, reinterpret_cast<void**>(&setter));
    if (!setter) Fail(ZEV_ARCHIVE_ERROR_INTERNAL);
    std::vector<UString> names;
    std::vector<NWindows::NCOM::CPropVariant> values(properties.size());
    for (size_t i = 0; i < properties.size(); ++i) {
        UString name = ToWide(properties[i].name);
        const UString value = ToWide(properties[i].value);
        // With an empty value, a trailing "+" or "-" becomes a boolean and is cut off: "mt-"
        // becomes name "mt" with value false. Any other empty value stays an empty variant.
        if (value.IsEmpty()) {
            if (!name.IsEmpty() && (name.Back() == L'-' || name.Back() == L'+')) {
                values[i] = name.Back() == L'+';
                name.DeleteBack();
            }
        } else {
            // Only plain digits count as a number: "5" becomes UInt32 5, "5000000000" becomes
            // UInt64 and "5k" stays text. The loop stops before the accumulated value can
            // overflow, and such long digit strings are passed as text.
            bool numeric = true;
            uint64_t number = 0;
            for (unsigned c = 0; c < value.Len(); ++c) {
                if (value[c] < L'0' || value[c] > L'9' || number > 0xFFFFFFFFFFFFFFFull / 10) {
                    numeric = false;
                    break;
                }
                number = number * 10 + static_cast<uint64_t>(value[c] - L'0');
            }
            if (!numeric)
                values[i] = value;
            else if (number <= 0xFFFFFFFFu)
                values[i] = static_cast<UInt32>(number);
            else
                values[i] = static_cast<UInt64>(number);
        }
        names.push_back(name);
    }
    // The pointers are taken only after names has stopped growing, so they stay valid; names must
    // outlive the SetProperties call.
    std::vector<const wchar_t*> namePointers;
    for (const UString& name : names) namePointers.push_back(name.Ptr());
    const HRESULT result = setter->SetProperties(namePointers.data(), values.data(), static_cast<UInt32>(names.size()));
    // The handler refuses unknown methods and malformed values with E_INVALIDARG.
    if (result != S_OK) Fail(CodeFromHresult(result, ZEV_ARCHIVE_ERROR_INVALID_ARGUMENT));
}

// 7-Zip calls back into this object during UpdateItems, by output index into items_, which must
// outlive it. ICryptoGetTextPassword2 supplies the password for new data. ICryptoGetTextPassword
// supplies the old archive's password for kept data that must be decoded again.
class UpdateCallback final : public IArchiveUpdateCallback,
                             public ICryptoGetTextPassword2,
                             public ICryptoGetTextPassword,
                             public CMyUnknownImp {
    Z7_COM_UNKNOWN_IMP_3(IArchiveUpdateCallback, ICryptoGetTextPassword2, ICryptoGetTextPassword)
    Z7_IFACE_COM7_IMP(IProgress)
    Z7_IFACE_COM7_IMP(IArchiveUpdateCallback)
    Z7_IFACE_COM7_IMP(ICryptoGetTextPassword2)
    Z7_IFACE_COM7_IMP(ICryptoGetTextPassword)

public:
    UpdateCallback(const std::vector<OutputItem>& items, TextView newPassword, PasswordSource& oldPasswords,
                   ZevArchiveProgress progress, ZevArchiveNoticeCallback notice)
        : items_(items), newPassword_(newPassword), oldPassword_(oldPasswords), progress_(progress), notice_(notice) {}

    // The first library code recorded by Stop; WriteArchive prefers it over the HRESULT that
    // UpdateItems returns.
    int32_t failure = ZEV_ARCHIVE_OK;
    // Only the most recently opened file stream is checked, the one being packed when UpdateItems
    // gave up.
    bool ReadFailed() const { return lastFile_ && lastFile_->readFailed; }

private:
    // Later failures never overwrite the first code. E_ABORT makes the handler stop the update.
    HRESULT Stop(int32_t code) {
        if (failure == ZEV_ARCHIVE_OK) failure = code;
        return E_ABORT;
    }
    // With no progress callback the work goes on; a callback answering 0 asks for an abort.
    bool ReportProgress() { return !progress_ || progress_(name_.c_str(), completed_, total_) != 0; }

    const std::vector<OutputItem>& items_;
    Text newPassword_;
    PasswordAnswer oldPassword_;
    ZevArchiveProgress progress_;
    ZevArchiveNoticeCallback notice_;
    uint64_t total_ = 0;
    uint64_t completed_ = 0;
    Text name_;
    // lastStream_ holds its own reference, so lastFile_ stays readable after 7-Zip releases the
    // stream, until the next file replaces it.
    CMyComPtr<IInStream> lastStream_;
    InFileStream* lastFile_ = nullptr;
};

Z7_COM7F_IMF(UpdateCallback::SetTotal(UInt64 total)) {
    total_ = total;
    return S_OK;
}

// A null pointer keeps the previous count but still reports progress, so the caller can abort.
Z7_COM7F_IMF(UpdateCallback::SetCompleted(const UInt64* completeValue)) {
    if (completeValue) completed_ = *completeValue;
    return ReportProgress() ? S_OK : Stop(ZEV_ARCHIVE_ERROR_ABORTED);
}

// An added item has new data and new properties and no old index (all bits set). A kept item is
// copied unchanged from its index in the existing archive.
Z7_COM7F_IMF(UpdateCallback::GetUpdateItemInfo(UInt32 index, Int32* newData, Int32* newProps, UInt32* indexInArchive)) {
    if (index >= items_.size()) return E_INVALIDARG;
    const OutputItem& item = items_[index];
    const bool added = item.added != nullptr;
    if (newData) *newData = added ? 1 : 0;
    if (newProps) *newProps = added ? 1 : 0;
    if (indexInArchive) *indexInArchive = added ? static_cast<UInt32>(-1) : item.kept->index;
    return S_OK;
}

// For kept items only kpidIsAnti is answered, always false; every other property is left empty,
// and the handler takes it from the old archive.
Z7_COM7F_IMF(UpdateCallback::GetProperty(UInt32 index, PROPID propID, PROPVARIANT* value)) {
    if (index >= items_.size()) return E_INVALIDARG;
    NWindows::NCOM::CPropVariant property;
    const SourceItem* source = items_[index].added;
    if (propID == kpidIsAnti) {
        property = false;
    } else if (source) {
        switch (propID) {
            case kpidPath: {
                // The 7z format separates with "/" on every system.
                Text name = source->storedName;
                std::replace(name.begin(), name.end(), u'\\', u'/');
                property = ToWide(name);
                break;
            }
            case kpidIsDir: property = source->isFolder; break;
            case kpidSize: property = static_cast<UInt64>(source->size); break;
            case kpidAttrib: property = static_cast<UInt32>(source->attributes); break;
            // A modified time of 0 is left empty. Otherwise the 64-bit file time is split into
            // FILETIME's low and high 32 bits.
            case kpidMTime:
                if (source->modified != 0) {
                    FILETIME time;
                    time.dwLowDateTime = static_cast<DWORD>(source->modified);
                    time.dwHighDateTime = static_cast<DWORD>(source->modified >> 32);
                    property = time;
                }
                break;
            default: break;
        }
    }
    return property.Detach(value);
}

// name_ is set here for progress and for the ADDED notice in SetOperationResult. A folder gets
// S_OK with no stream.
Z7_COM7F_IMF(UpdateCallback::GetStream(UInt32 index, ISequentialInStream** inStream)) {
    *inStream = nullptr;
    if (index >= items_.size() || !items_[index].added) return E_INVALIDARG;
    try {
        const SourceItem& source = *items_[index].added;
        name_ = source.storedName;
        if (!ReportProgress()) return Stop(ZEV_ARCHIVE_ERROR_ABORTED);
        if (source.isFolder) return S_OK;
        lastFile_ = new InFileStream;
        lastStream_ = lastFile_;
        if (!lastFile_->Open(source.source)) return Stop(ZEV_ARCHIVE_ERROR_READ);
        // The extra AddRef is the reference handed to the caller; lastStream_ keeps its own.
        lastStream_->AddRef();
        *inStream = lastStream_;
        return S_OK;
    } catch (...) {
        return Stop(CodeFromException());
    }
}

// The operation result is ignored. Each finished item is announced under name_, the name of the
// last stream requested.
Z7_COM7F_IMF(UpdateCallback::SetOperationResult(Int32)) {
    if (notice_ && notice_(ZEV_ARCHIVE_NOTICE_ADDED, name_.c_str()) == 0) return Stop(ZEV_ARCHIVE_ERROR_ABORTED);
    return S_OK;
}

// An empty new password reports no password, so new data is not encrypted.
Z7_COM7F_IMF(UpdateCallback::CryptoGetTextPassword2(Int32* passwordIsDefined, BSTR* password)) {
    *passwordIsDefined = newPassword_.empty() ? 0 : 1;
    return StringToBstr(ToWide(newPassword_), password);
}

Z7_COM7F_IMF(UpdateCallback::CryptoGetTextPassword(BSTR* password)) {
    // Asked when kept data must be unpacked again (an item was removed from its solid block).
    const HRESULT result = oldPassword_.Answer(password);
    // When no password is left to try, the abort is reported as WRONG_PASSWORD and not as damaged
    // data.
    if (oldPassword_.unavailable) return Stop(ZEV_ARCHIVE_ERROR_WRONG_PASSWORD);
    return result;
}

// Writes the new archive beside the old one and replaces it.
void WriteArchive(const fs::path& archivePath, IUnknown* handler, const std::vector<OutputItem>& items,
                  TextView newPassword, PasswordSource& oldPasswords, ZevArchiveProgress progress,
                  ZevArchiveNoticeCallback notice, OpenedArchive* existing) {
    CMyComPtr<IOutArchive> writer;
    handler->QueryInterface(IID_IOutArchive, reinterpret_cast<void**>(&writer));
    if (!writer) Fail(ZEV_ARCHIVE_ERROR_INTERNAL);

    std::error_code error;
    // A failure to create the parent folders is ignored here and shows up as a WRITE failure from
    // Create below.
    if (archivePath.has_parent_path()) fs::create_directories(archivePath.parent_path(), error);
    fs::path temporary = archivePath;
    temporary += kTemporarySuffix;
    auto* outFile = new OutFileStream;
    CMyComPtr<IOutStream> outStream = outFile;
    if (!outFile->Create(temporary)) Fail(ZEV_ARCHIVE_ERROR_WRITE);

    auto* callbackObject = new UpdateCallback(items, newPassword, oldPasswords, progress, notice);
    CMyComPtr<IArchiveUpdateCallback> callback = callbackObject;
    const HRESULT result = writer->UpdateItems(outStream, static_cast<UInt32>(items.size()), callback);
    int32_t code = callbackObject->failure;
    // Without a code from the callback, a failed read of a source file comes first, then a failed
    // write of the temporary file, and only then the HRESULT.
    if (code == ZEV_ARCHIVE_OK && result != S_OK) {
        if (callbackObject->ReadFailed())
            code = ZEV_ARCHIVE_ERROR_READ;
        else if (outFile->writeFailed)
            code = ZEV_ARCHIVE_ERROR_WRITE;
        else
            code = CodeFromHresult(result, ZEV_ARCHIVE_ERROR_INTERNAL);
    }
    // The callback and stream references go before the check, and the close result is kept. A
    // close that loses buffered data fails the write even when UpdateItems succeeded.
    callback.Release();
    const bool closed = outFile->Close();
    outStream.Release();
    if (code == ZEV_ARCHIVE_OK && !closed) code = ZEV_ARCHIVE_ERROR_WRITE;
    if (code != ZEV_ARCHIVE_OK) {
        RemoveQuietly(temporary);
        Fail(code);
    }
    // The old archive must be closed before it can be replaced.
    writer.Release();
    // With an existing archive, writer and existing->handler are the same object, so both
    // references must be dropped for the old file to close.
    if (existing) {
        existing->handler->Close();
        existing->handler.Release();
    }
    // ReplaceFile also replaces a read-only archive. If it fails, the old archive is left as it
    // was and the temporary file is removed.
    if (!ReplaceFile(temporary, archivePath)) {
        RemoveQuietly(temporary);
        Fail(ZEV_ARCHIVE_ERROR_WRITE);
    }
}

// An error while checking counts as absent, and the archive is then written from scratch.
bool ArchiveExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

}  // namespace

// The level goes first as "x", and the caller's switches follow, so they are applied after it.
void Create(const CreateRequest& request) {
    if (request.archive.empty()) Fail(ZEV_ARCHIVE_ERROR_INVALID_ARGUMENT);
    auto switches = ParseSwitchText(request.switches);
    if (!switches) Fail(ZEV_ARCHIVE_ERROR_INVALID_ARGUMENT);
    std::vector<HandlerProperty> properties;
    properties.push_back({u"x", FromInt(LevelFromCode(request.level))});
    properties.insert(properties.end(), switches->begin(), switches->end());

    Exclusions exclusions(request.excluded);
    SourceCollector collector(exclusions);
    for (const Text& entry : request.files)
        if (!entry.empty()) collector.AddEntry(entry);

    // In CREATE mode an existing archive is ignored and overwritten. In other modes it is opened
    // with request.password alone, without a callback.
    const fs::path archivePath = ToPath(request.archive);
    PasswordSource oldPasswords(request.password, nullptr);
    std::optional<OpenedArchive> existing;
    if (request.mode != ZEV_ARCHIVE_MODE_CREATE && ArchiveExists(archivePath))
        existing = OpenArchive(archivePath, oldPasswords);

    std::vector<OutputItem> outputs;
    std::map<Text, const SourceItem*> added;
    for (const SourceItem& item : collector.items) added.emplace(ToLower(item.storedName), &item);
    // An existing item with no source of the same name is kept. One with a source is kept only in
    // UPDATE mode when the kind and size match and the source is not newer. For example, size 10
    // at time T against size 10 at time T keeps the old item and drops the source, while a source
    // at T+1 replaces it. A replaced item is not output at all.
    if (existing) {
        for (const ArchiveItem& item : existing->items) {
            const auto found = added.find(ToLower(item.normalName));
            if (found == added.end()) {
                outputs.push_back({&item, nullptr});
                continue;
            }
            const SourceItem& source = *found->second;
            const bool replace = request.mode != ZEV_ARCHIVE_MODE_UPDATE || source.isFolder != item.isFolder ||
                                 source.size != item.size || source.modified > item.modified;
            if (!replace) {
                outputs.push_back({&item, nullptr});
                added.erase(found);
            }
        }
    }
    // Sources still in added are appended after all kept items, in collector order.
    for (const SourceItem& item : collector.items)
        if (added.count(ToLower(item.storedName))) outputs.push_back({nullptr, &item});

    // An existing archive's own handler is reused, so kept items can be copied from it; otherwise
    // a new 7z handler starts empty.
    CMyComPtr<IInArchive> fresh;
    IUnknown* handler = nullptr;
    if (existing) {
        handler = existing->handler;
    } else {
        fresh = new NArchive::N7z::CHandler;
        handler = fresh;
    }
    SetHandlerProperties(handler, properties);
    WriteArchive(archivePath, handler, outputs, request.password, oldPasswords, request.progress, request.notice,
                 existing ? &*existing : nullptr);
}

// Opens with both the password argument and the callback, then removes each item the selector
// names.
void Delete(const DeleteRequest& request) {
    if (request.archive.empty()) Fail(ZEV_ARCHIVE_ERROR_INVALID_ARGUMENT);
    const fs::path archivePath = ToPath(request.archive);
    PasswordSource passwords(request.password, request.passwordCallback);
    OpenedArchive existing = OpenArchive(archivePath, passwords);
    EntrySelector selector(request.entries);
    if (selector.SelectsAll()) return;  // an empty list names nothing to remove

    std::vector<OutputItem> outputs;
    std::vector<const ArchiveItem*> removed;
    for (const ArchiveItem& item : existing.items) {
        if (selector.Selects(item.normalName))
            removed.push_back(&item);
        else
            outputs.push_back({&item, nullptr});
    }
    // When nothing matches, the archive is left untouched and no password is asked for.
    if (removed.empty()) return;
    // Only the password's owner may change the archive; and re-packing a solid block
    // with a wrong password would fail as damaged data, not as the wrong password.
    ProveArchivePassword(existing, passwords);
    // Data re-packed because its solid block lost an item is encrypted again with the
    // archive's password.
    Text password = request.password;
    // Without a password argument, the password that proved right (perhaps from the callback) is
    // reused.
    if (password.empty() && passwords.HasCurrent()) passwords.Current(password);
    // No notice callback goes to WriteArchive, so kept items raise no ADDED notices. DELETED
    // notices are sent only after the archive was replaced, so a 0 answer stops only the notices.
    WriteArchive(archivePath, existing.handler, outputs, password, passwords, request.progress, nullptr, &existing);
    if (request.notice)
        for (const ArchiveItem* item : removed)
            if (request.notice(ZEV_ARCHIVE_NOTICE_DELETED, item->normalName.c_str()) == 0) break;
}

// The caller owns the returned Listing. entries point into names, so names is filled completely
// before any c_str is taken, and it is not changed afterwards.
Listing* List(TextView archive, TextView password, ZevArchivePassword passwordCallback) {
    if (archive.empty()) Fail(ZEV_ARCHIVE_ERROR_INVALID_ARGUMENT);
    PasswordSource passwords(password, passwordCallback);
    OpenedArchive opened = OpenArchive(ToPath(archive), passwords);
    auto listing = std::make_unique<Listing>();
    listing->names.reserve(opened.items.size());
    for (const ArchiveItem& item : opened.items) listing->names.push_back(item.normalName);
    listing->entries.resize(opened.items.size());
    for (size_t i = 0; i < opened.items.size(); ++i) {
        const ArchiveItem& item = opened.items[i];
        ZevArchiveEntry& entry = listing->entries[i];
        entry.namePadding = 0;
        entry.name = listing->names[i].c_str();
        entry.size = item.size;
        entry.packedSize = item.packedSize;
        entry.modified = item.modified;
        // The folder bit is forced for folders, whatever attributes were stored.
        entry.attributes = item.attributes | (item.isFolder ? kAttributeFolder : 0);
        entry.crc = item.crc;
        entry.flags = (item.isFolder ? uint32_t{ZEV_ARCHIVE_ENTRY_FOLDER} : 0u) |
                      (item.encrypted ? uint32_t{ZEV_ARCHIVE_ENTRY_ENCRYPTED} : 0u) |
                      (item.hasCrc ? uint32_t{ZEV_ARCHIVE_ENTRY_HAS_CRC} : 0u);
        entry.index = item.index;
    }
    return listing.release();
}

}  // namespace zev::archive
