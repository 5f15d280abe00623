// The journal of a native install: every inverse the engine records, and every previous
// content it keeps for a rollback, is appended here before the change is made, so that
// a later run can undo the changes of a run that died before its lines reached the
// native logs.
//
// One UTF-8 line per event, ended by CR LF: "R," + comma text of the record (inverse,
// data line, weight, bitness) for a recorded inverse, "D" when the last one was taken
// back (the change was skipped, or a rollback has undone it), "K," + the same for kept
// previous content, "P," + n when the nth kept content (from 0) has been put back.
//
// A file the engine creates where it found nothing is first written under a temporary
// name of its own in the same folder and then renamed to its name only if that is still
// free, so that a file another program put there meanwhile is never taken for ours:
// "T," + comma text of the temporary name before the temporary file is made (it is ours
// whatever happens: a recovery deletes it when it is there), then "G," + comma text of the
// record and its guard, the temporary name, once the temporary file is complete. A file
// moved by a rename has the same "G" line with the source as its guard, and no "T" line.
// A guarded record holds only while its guard is gone: a recovery that finds the guard
// there undoes nothing (the rename never happened; the name holds someone else's file or
// nothing) and withdraws the record before it deletes a temporary file. The native logs
// get the plain record.
//
// A rollback, and the recovery of a dead run, write "D" and "P" as they go, so that a
// process killed while it undoes changes leaves a journal of only what is still to be
// undone: nothing runs twice. A line without its CR LF (the process died while writing
// it) is ignored. The file is held open while the run writes it, so that another run
// can tell a live writer from a dead one.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engines/native_log.h"
#include "platform/platform.h"

namespace zev {

struct JournalContents {
    std::vector<NativeLogRecord> records;  // recorded inverses still in force, oldest first
    std::vector<Text> guards;              // for each record, its temporary name ("" for none)
    // The temporary names, each with the number of records in force when it came: it
    // belongs between those records and the later ones.
    std::vector<std::pair<size_t, Text>> temporaries;
    std::vector<NativeLogRecord> kept;     // previous content not put back yet, oldest first
    std::vector<size_t> kept_numbers;      // the number of each in the journal's kept list
};

JournalContents ParseJournal(std::string_view bytes);

class NativeJournal {
public:
    enum class Event { Record, Drop, Keep, PutBack, Temporary, GuardedRecord };
    // Opens the journal at path (creating its folder) unless it is open.
    Status Open(FileSystem& files, TextView path);
    // Appends one event, opening the journal at path first when it is not open yet.
    // PutBack names the kept content by its number; Temporary names its file in name,
    // GuardedRecord its temporary name.
    Status Append(FileSystem& files, TextView path, Event event, const NativeLogRecord* record, size_t number = 0,
                  TextView name = {});
    // Forces what was appended onto the disk; nothing when the journal is not open.
    Status Flush();
    // Closes the journal and deletes the file.
    void Remove(FileSystem& files);
    bool IsOpen() const { return file_ != nullptr; }
    // How many "K" lines this run has appended since the journal was opened: the number
    // the next kept content gets.
    size_t KeptCount() const { return kept_count_; }

private:
    size_t kept_count_ = 0;
    std::unique_ptr<FileSystem::AppendingFile> file_;
    Text path_;
};

// The progress of an uninstall from the native logs: one UTF-8 line per inverse that has
// run, "X," + comma text of its position in the logs, inverse and data line, appended as
// soon as it has run. An uninstall killed half-way, started again, passes over the
// inverses that already ran (an inverse such as Unshare File must not run twice); the
// file goes once an uninstall has run to its end.
class UninstallProgress {
public:
    // Reads what an earlier uninstall of the same logs left at path and opens the file
    // for appending; without a file, with a file another process holds, or when it cannot
    // be opened, nothing is passed over or noted.
    Status Open(FileSystem& files, TextView path);
    // The record at this position in the logs ran in an earlier uninstall.
    bool Done(size_t position, const NativeLogRecord& record) const;
    void Note(size_t position, const NativeLogRecord& record);
    // Closes and deletes the file.
    void Remove(FileSystem& files);

private:
    static Text Line(size_t position, const NativeLogRecord& record);
    std::unique_ptr<FileSystem::AppendingFile> file_;
    Text path_;
    std::vector<Text> done_;  // lines read, sorted
};

}  // namespace zev
