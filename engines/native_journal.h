// The journal of a native install: every inverse the engine records, and every previous
// content it keeps for a rollback, is appended here before the change is made, so that
// a later run can undo the changes of a run that died before its lines reached the
// native logs.
//
// One UTF-8 line per event, ended by CR LF: "R," + comma text of the record (inverse,
// data line, weight, bitness) for a recorded inverse, "D" when the last one was taken
// back, "K," + the same for kept previous content. A line without its CR LF (the
// process died while writing it) is ignored. The file is held open while the run
// writes it, so that another run can tell a live writer from a dead one.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engines/native_log.h"
#include "platform/platform.h"

namespace zev {

struct JournalContents {
    std::vector<NativeLogRecord> records;  // recorded inverses still in force, oldest first
    std::vector<NativeLogRecord> kept;     // previous content, oldest first
};

JournalContents ParseJournal(std::string_view bytes);

class NativeJournal {
public:
    enum class Event { Record, Drop, Keep };
    // Appends one event, opening the journal at path first (creating its folder) when it
    // is not open yet.
    Status Append(FileSystem& files, TextView path, Event event, const NativeLogRecord* record);
    // Forces what was appended onto the disk; nothing when the journal is not open.
    Status Flush();
    // Closes the journal and deletes the file.
    void Remove(FileSystem& files);
    bool IsOpen() const { return file_ != nullptr; }

private:
    std::unique_ptr<FileSystem::AppendingFile> file_;
    Text path_;
};

}  // namespace zev
