/*
 * Reads and writes the four native log files at a base path, and encodes the data line of an
 * inverse. NativeLogLines::Flush appends the pending records, one line per file, while
 * WriteAllNativeLogs rewrites all four files with a byte-order mark. ReadNativeLogs rebuilds
 * records by line index, led by the elements log. ProductLogsExist adds the registered cache
 * location to the files to decide whether a product counts as installed.
 */
#include "engines/native_log.h"

#include "interpreter/cache_location.h"

#include "script/comma_text.h"

namespace zev {

namespace {

// A file that cannot be read gives no lines. Lines split on LF, with a CR before it dropped. A
// last line without a line end is kept, and a trailing line end adds no empty line: "a\r\n" gives
// one line.
std::vector<Text> ReadLines(FileSystem& files, TextView path) {
    Result<std::string> bytes = files.ReadWholeFile(path);
    if (!bytes.ok()) return {};
    std::string_view text = *bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<Text> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(FromUtf8(line));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

Text InverseDataLine(const std::vector<Text>& fields, bool nested) {
    const Text inner = WriteCommaText(fields);
    // When nested, the inner comma text becomes the one item of an outer comma text.
    return nested ? WriteCommaText({inner}) : inner;
}

std::vector<Text> ReadInverseFields(TextView data, bool nested) {
    std::vector<Text> fields = ReadCommaText(data);
    // The loop stops when a read gives back the same single item, so an item that reads as itself
    // cannot loop forever.
    while (nested && fields.size() == 1) {
        std::vector<Text> again = ReadCommaText(fields[0]);
        if (again == fields) break;
        fields = std::move(again);
    }
    return fields;
}

Text FolderOfPath(TextView path) {
    // Only a backslash separates. A path without one gives an empty folder, and callers then
    // create no folder.
    const size_t slash = path.find_last_of(u'\\');
    return slash == TextView::npos ? Text() : Text(path.substr(0, slash));
}

Result<bool> NativeLogLines::Flush(FileSystem& files, TextView base) {
    const Text folder = FolderOfPath(base);
    bool created = false;
    if (!folder.empty() && !files.FolderExists(folder)) {
        // With the folder missing and nothing pending, nothing is created and false is returned.
        if (pending_.empty()) return false;
        if (Status made = files.CreateFolderTree(folder); !made) return made.error();
        created = true;
    }
    std::array<std::string, 4> text;
    for (const NativeLogRecord& record : pending_) {
        text[0] += ToUtf8(record.inverse) + "\r\n";
        text[1] += ToUtf8(record.data) + "\r\n";
        text[2] += std::to_string(record.weight) + "\r\n";
        text[3] += ToUtf8(record.bitness) + "\r\n";
    }
    // The files are appended in suffix order. Any failure returns before pending_ is cleared, so
    // the records stay pending.
    for (size_t i = 0; i < 4; ++i)
        if (Status appended = files.AppendToFile(Text(base) + Text(kNativeLogSuffixes[i]), text[i]); !appended)
            return appended.error();
    pending_.clear();
    return created;
}

bool NativeLogsExist(FileSystem& files, TextView base) {
    for (std::u16string_view suffix : kNativeLogSuffixes)
        if (!files.FileExists(Text(base) + Text(suffix))) return false;
    return true;
}

bool NoNativeLogExists(FileSystem& files, TextView base) {
    for (std::u16string_view suffix : kNativeLogSuffixes)
        if (files.FileExists(Text(base) + Text(suffix))) return false;
    return true;
}

Status CreateEmptyNativeLogs(FileSystem& files, TextView base) {
    const Text folder = FolderOfPath(base);
    if (!folder.empty() && !files.FolderExists(folder))
        if (Status made = files.CreateFolderTree(folder); !made) return made;
    for (std::u16string_view suffix : kNativeLogSuffixes)
        if (Status written = files.WriteWholeFile(Text(base) + Text(suffix), ""); !written) return written;
    return Status::Success();
}

std::vector<NativeLogRecord> ReadNativeLogs(FileSystem& files, TextView base) {
    std::array<std::vector<Text>, 4> lines;
    for (size_t i = 0; i < 4; ++i) lines[i] = ReadLines(files, Text(base) + Text(kNativeLogSuffixes[i]));
    std::vector<NativeLogRecord> records;
    // The elements log sets the record count. Extra lines in the other three files are ignored.
    for (size_t i = 0; i < lines[0].size(); ++i) {
        NativeLogRecord record;
        record.inverse = lines[0][i];
        if (i < lines[1].size()) record.data = lines[1][i];
        if (i < lines[2].size()) record.weight = static_cast<uint64_t>(std::max<int64_t>(0, ParseInt(lines[2][i]).value_or(0)));
        record.bitness = i < lines[3].size() ? lines[3][i] : Text(u"Win32");
        records.push_back(std::move(record));
    }
    return records;
}

void DeleteNativeLogs(FileSystem& files, TextView base) {
    for (std::u16string_view suffix : kNativeLogSuffixes)
        IgnoreResult(files.DeleteFile(Text(base) + Text(suffix)), "a log that is gone already needs no deleting");
}

Status WriteAllNativeLogs(FileSystem& files, TextView base, const std::vector<NativeLogRecord>& records) {
    const Text folder = FolderOfPath(base);
    if (!folder.empty() && !files.FolderExists(folder))
        if (Status made = files.CreateFolderTree(folder); !made) return made;
    std::array<std::string, 4> text;
    // Each file starts with a byte-order mark, which ReadLines skips. Flush appends without one.
    for (std::string& bytes : text) bytes = "\xEF\xBB\xBF";
    for (const NativeLogRecord& record : records) {
        text[0] += ToUtf8(record.inverse) + "\r\n";
        text[1] += ToUtf8(record.data) + "\r\n";
        text[2] += std::to_string(record.weight) + "\r\n";
        text[3] += ToUtf8(record.bitness) + "\r\n";
    }
    for (size_t i = 0; i < 4; ++i)
        if (Status written = files.WriteWholeFile(Text(base) + Text(kNativeLogSuffixes[i]), text[i]); !written)
            return written;
    return Status::Success();
}

bool ProductLogsExist(Platform& platform, TextView engine_cache_folder, TextView product_code,
                      TextView revision_code) {
    // An empty product or revision code never counts as installed.
    if (product_code.empty() || revision_code.empty()) return false;
    if (!NativeLogsExist(platform.files, WithTrailingBackslash(engine_cache_folder) + Text(product_code))) return false;
    for (RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
        const RegisteredLocation registered = ReadRegisteredLocation(platform, root, product_code);
        // The last folder name is compared without regard to case. A match under either root is
        // enough, and LocalMachine is tried first.
        if (!registered.folder.empty() && EqualsNoCase(LastFolderName(registered.folder), revision_code) &&
            platform.files.FileExists(WithTrailingBackslash(registered.folder) + u"zev.lib"))
            return true;
    }
    return false;
}

}  // namespace zev
