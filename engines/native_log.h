// The native logs: four parallel UTF-8 text files (CR LF line ends) that hold, line by
// line, the inverse of every change the native engine made, in the order made:
//
//   base + ".native.elements.log"  the inverse operation's name
//   base + ".native.data.log"      its fields as comma text
//   base + ".native.weight.log"    its weight, a decimal integer
//   base + ".native.bitness.log"   the bitness mode the change was made in
//
// While the engine works, the lines wait in memory (the pending lines) and reach the
// files at the flush points: registration, the start of an uninstall or rollback, and a
// change of NATIVE_LOGGING.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "script/text.h"

namespace zev {

inline constexpr std::array<std::u16string_view, 4> kNativeLogSuffixes = {
    u".native.elements.log", u".native.data.log", u".native.weight.log", u".native.bitness.log"};

struct NativeLogRecord {
    Text inverse;
    Text data;
    uint64_t weight = 0;
    Text bitness;
    bool operator==(const NativeLogRecord&) const = default;
};

// The data line of an inverse. The multi-field inverses (Delete ODBC Driver, Delete
// Environment, Remove INI Entry, Remove ODBC DSN) store their field list as the one item
// of an outer list; the others store their fields directly.
Text InverseDataLine(const std::vector<Text>& fields, bool nested);
// The fields of a data line. A nested line is read again while exactly one item results.
std::vector<Text> ReadInverseFields(TextView data, bool nested);

class NativeLogLines {
public:
    void Append(NativeLogRecord record) { pending_.push_back(std::move(record)); }
    // Takes back the last pending line of each list (a change that was skipped).
    void DropLast() {
        if (!pending_.empty()) pending_.pop_back();
    }
    const std::vector<NativeLogRecord>& Pending() const { return pending_; }
    void Clear() { pending_.clear(); }

    // Appends the pending lines to the four files at base (creating the folder and the
    // files when missing) and clears them. When the folder is missing and nothing is
    // pending, does nothing. True when the folder had to be created. On a failure the
    // pending lines stay.
    Result<bool> Flush(FileSystem& files, TextView base);

private:
    std::vector<NativeLogRecord> pending_;
};

// True when all four files exist at base.
bool NativeLogsExist(FileSystem& files, TextView base);
// True when none of the four files exists at base.
bool NoNativeLogExists(FileSystem& files, TextView base);
// Creates the four files empty (and the folder when missing).
Status CreateEmptyNativeLogs(FileSystem& files, TextView base);
// Every record of the four files at base, oldest first; no records when the files are
// missing. A leading byte-order mark is skipped; a file shorter than the elements log
// reads as empty lines there (weight 0).
std::vector<NativeLogRecord> ReadNativeLogs(FileSystem& files, TextView base);
// Deletes the four files; missing ones are no failure.
void DeleteNativeLogs(FileSystem& files, TextView base);
// Writes records as the complete four files at base (UTF-8 with a byte-order mark),
// creating the folder when missing: the counterpart of ReadNativeLogs, for logs kept in
// memory while their folder is deleted.
Status WriteAllNativeLogs(FileSystem& files, TextView base, const std::vector<NativeLogRecord>& records);

// The logs-exist test of an installed product, which then counts as installed: the four
// files exist at the default base (engine_cache_folder + product_code), and the
// product's Ident.Cache key, under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, names a cache
// folder of this build: one whose last folder name is revision_code and which holds
// "zev.lib". That folder need not be engine_cache_folder: with OVERRIDECACHE the logs
// live below the override while the key still names the registered folder.
bool ProductLogsExist(Platform& platform, TextView engine_cache_folder, TextView product_code,
                      TextView revision_code);

// The folder part of a path (up to and without its last backslash).
Text FolderOfPath(TextView path);

}  // namespace zev
