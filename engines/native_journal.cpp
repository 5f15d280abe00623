/*
 * Reads and writes the journal and the uninstall progress file. ParseJournal replays the journal's
 * lines in order into what is still in force: "R" and "G" push a record, "D" pops the newest, "T"
 * ties a temporary name to the current record count, and "K" and "P" build the kept list minus
 * what was put back. NativeJournal opens its file on the first Append and counts the "K" lines it
 * wrote, which is the number a later "P" uses. UninstallProgress loads the "X" lines an earlier
 * uninstall left, sorted so that Done is a binary search, and appends one line per inverse as it
 * runs.
 */
#include "engines/native_journal.h"

#include <algorithm>

#include "script/comma_text.h"

namespace zev {

namespace {

// Missing items keep the record's defaults. A weight that fails to parse or is negative becomes 0,
// and a missing bitness reads as "Win32", as in ReadNativeLogs. A "G" line passes all its items,
// and only the first four are read here.
NativeLogRecord RecordOf(const std::vector<Text>& items) {
    NativeLogRecord record;
    if (items.size() > 0) record.inverse = items[0];
    if (items.size() > 1) record.data = items[1];
    if (items.size() > 2) record.weight = static_cast<uint64_t>(std::max<int64_t>(0, ParseInt(items[2]).value_or(0)));
    record.bitness = items.size() > 3 ? items[3] : Text(u"Win32");
    return record;
}

NativeLogRecord RecordOf(TextView comma_text) {
    return RecordOf(ReadCommaText(comma_text));
}

}  // namespace

JournalContents ParseJournal(std::string_view bytes) {
    JournalContents contents;
    std::vector<bool> put_back;
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // Only lines ended by CR LF reach the body, so a trailing fragment without one is never
    // parsed.
    for (size_t end; (end = bytes.find("\r\n")) != std::string_view::npos; bytes.remove_prefix(end + 2)) {
        const Text line = FromUtf8(bytes.substr(0, end));
        if (line == u"D") {
            // A "D" with nothing in force is ignored. Records and guards are popped together so
            // that they stay parallel.
            if (!contents.records.empty()) {
                contents.records.pop_back();
                contents.guards.pop_back();
            }
        } else if (line.starts_with(u"R,")) {
            contents.records.push_back(RecordOf(TextView(line).substr(2)));
            // A plain record gets an empty guard, which keeps guards as long as records.
            contents.guards.emplace_back();
        } else if (line.starts_with(u"G,")) {
            const std::vector<Text> items = ReadCommaText(TextView(line).substr(2));
            // A guard without its name would make the record hold unconditionally.
            if (items.size() < 5 || items[4].empty()) continue;
            contents.records.push_back(RecordOf(items));
            contents.guards.push_back(items[4]);
        } else if (line.starts_with(u"T,")) {
            const std::vector<Text> items = ReadCommaText(TextView(line).substr(2));
            // The number stored is the count of records in force at that moment: after two "R"
            // lines, a "T" line is stored with 2.
            if (!items.empty() && !items[0].empty()) contents.temporaries.emplace_back(contents.records.size(), items[0]);
        } else if (line.starts_with(u"K,")) {
            contents.kept.push_back(RecordOf(TextView(line).substr(2)));
            // put_back follows the "K" lines in the order read, so index n matches "P,n".
            put_back.push_back(false);
        } else if (line.starts_with(u"P,")) {
            const std::optional<int64_t> number = ParseInt(TextView(line).substr(2));
            // A "P" number that does not parse, is negative, or names no "K" line read so far is
            // ignored.
            if (number && *number >= 0 && static_cast<size_t>(*number) < put_back.size())
                put_back[static_cast<size_t>(*number)] = true;
        }
    }
    std::vector<NativeLogRecord> kept;
    // Three "K" lines and "P,1" leave kept entries 0 and 2, with kept_numbers {0, 2}, so later "P"
    // lines still name them by their journal numbers.
    for (size_t i = 0; i < contents.kept.size(); ++i) {
        if (put_back[i]) continue;
        kept.push_back(std::move(contents.kept[i]));
        contents.kept_numbers.push_back(i);
    }
    contents.kept = std::move(kept);
    return contents;
}

Status NativeJournal::Open(FileSystem& files, TextView path) {
    // An open journal is kept as it is, whatever path is given. kept_count_ restarts only when a
    // file is actually opened.
    if (file_) return Status::Success();
    const Text folder = FolderOfPath(path);
    if (!folder.empty() && !files.FolderExists(folder))
        if (Status made = files.CreateFolderTree(folder); !made) return made;
    Result<std::unique_ptr<FileSystem::AppendingFile>> opened = files.OpenAppendingFile(path);
    if (!opened.ok()) return opened.error();
    file_ = std::move(*opened);
    path_ = Text(path);
    kept_count_ = 0;
    return Status::Success();
}

Status NativeJournal::Append(FileSystem& files, TextView path, Event event, const NativeLogRecord* record,
                             size_t number, TextView name) {
    // Record, Keep and GuardedRecord read record, so it must not be null for them.
    if (Status opened = Open(files, path); !opened) return opened;
    Text line;
    switch (event) {
        case Event::Drop: line = u"D"; break;
        case Event::PutBack: line = u"P," + FromInt(static_cast<int64_t>(number)); break;
        case Event::Record:
        case Event::Keep:
            line = (event == Event::Record ? u"R," : u"K,") +
                   WriteCommaText({record->inverse, record->data, FromInt(static_cast<int64_t>(record->weight)),
                                   record->bitness});
            break;
        case Event::Temporary: line = u"T," + WriteCommaText({Text(name)}); break;
        case Event::GuardedRecord:
            line = u"G," + WriteCommaText({record->inverse, record->data, FromInt(static_cast<int64_t>(record->weight)),
                                           record->bitness, Text(name)});
            break;
    }
    // The line and its CR LF go in one append. A line cut short has no CR LF, and ParseJournal
    // passes over it.
    Status written = file_->Append(ToUtf8(line) + "\r\n");
    // Only a "K" line that was written counts, so KeptCount stays the number the next kept content
    // gets.
    if (written && event == Event::Keep) ++kept_count_;
    return written;
}

Status NativeJournal::Flush() {
    return file_ ? file_->Flush() : Status::Success();
}

void NativeJournal::Remove(FileSystem& files) {
    if (!file_) return;
    file_.reset();
    // When the delete fails, the file is written empty instead.
    if (files.DeleteFile(path_)) return;
    // An emptied journal recovers nothing: its changes are in the logs now.
    IgnoreResult(files.WriteWholeFile(path_, ""), "nothing more can be done; the setup log shows the journal");
}

Text UninstallProgress::Line(size_t position, const NativeLogRecord& record) {
    // The position is part of the line, so equal records at different places in the logs are told
    // apart. Weight and bitness take no part in the match.
    return u"X," + WriteCommaText({FromInt(static_cast<int64_t>(position)), record.inverse, record.data});
}

Status UninstallProgress::Open(FileSystem& files, TextView path) {
    path_ = Text(path);
    done_.clear();
    if (files.FileExists(path)) {
        // A file another process holds ends Open before anything is read: done_ stays empty, and
        // nothing is passed over.
        if (Status probe = files.ProbeExclusiveOpen(path); !probe) return probe;
        std::string_view bytes;
        // A file that cannot be read counts as empty.
        const std::string read = files.ReadWholeFile(path).value_or("");
        bytes = read;
        for (size_t end; (end = bytes.find("\r\n")) != std::string_view::npos; bytes.remove_prefix(end + 2))
            done_.push_back(FromUtf8(bytes.substr(0, end)));
        // Sorting is what lets Done use binary_search.
        std::sort(done_.begin(), done_.end());
    }
    Result<std::unique_ptr<FileSystem::AppendingFile>> opened = files.OpenAppendingFile(path);
    if (!opened.ok()) return opened.error();
    file_ = std::move(*opened);
    return Status::Success();
}

bool UninstallProgress::Done(size_t position, const NativeLogRecord& record) const {
    return std::binary_search(done_.begin(), done_.end(), Line(position, record));
}

void UninstallProgress::Note(size_t position, const NativeLogRecord& record) {
    // Without an open file nothing is noted, and a failed append is ignored.
    if (file_) IgnoreResult(file_->Append(ToUtf8(Line(position, record)) + "\r\n"), "at worst the inverse runs again");
}

void UninstallProgress::Remove(FileSystem& files) {
    // The file is deleted only when this object held it open, so a progress file whose Open failed
    // is left where it is.
    const bool held = file_ != nullptr;
    file_.reset();
    if (held) IgnoreResult(files.DeleteFile(path_), "an uninstall that ran to its end passes over nothing listed");
}

}  // namespace zev
