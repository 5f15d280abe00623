// The engine's archive routines over the archive library: each returns success and
// gives an error text ("#" + the library's code, or a message), empty on success.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/platform.h"
#include "script/text.h"

namespace zev {
class RunContext;
}

namespace zev {

// Progress of an archive routine: current file name, bytes done and total.
// Returns false to stop the work.
using ArchiveProgress = std::function<bool(TextView file_name, uint64_t done, uint64_t total)>;

// What the archive routines use of a run: the ports they call and where the engine
// executable lives (a retried extraction starts it again as a second process).
struct ArchiveEnvironment {
    FileSystem& files;
    SystemInfo& system;
    Processes& processes;
    ArchiveLibrary& archives;
    Text executable_path;
    Text temporary_folder;  // with a trailing backslash
    // The run's private support folder, with a trailing backslash; the control file of
    // a second process lives here. Empty: no second process can be started.
    Text support_folder;
    // This process is itself an out-of-process extraction: no further second process.
    bool out_of_process = false;
};

ArchiveEnvironment ArchiveEnvironmentOf(const RunContext& context);

struct ExtractRequest {
    Text archive;
    Text password;
    Text output_folder;
    std::vector<Text> entries;   // empty: every entry of the archive
    bool keep_paths = true;      // the path flag
    bool overwrite = true;
};

// Extracts an archive. A retryable failure is retried once in this process and then,
// unless this process is itself an out-of-process extraction, in a second engine
// process started with "OutOfProcessExtract". The job (password included) reaches that
// process through a control file under an unpredictable name in the support folder,
// which the second process deletes as soon as it has read it; a second process that
// gives no answer fails the routine with "#1016".
bool ExtractArchiveRoutine(const ArchiveEnvironment& environment, const ExtractRequest& request, const ArchiveProgress& progress,
                           Text& error);

// Lists the names of an archive's entries.
bool ListArchiveRoutine(const ArchiveEnvironment& environment, TextView archive, TextView password, std::vector<Text>& names, Text& error);

struct CreateRequest {
    Text archive;
    Text password;
    Text switches;
    std::vector<Text> files1;
    std::vector<Text> files2;
    int32_t level_code = 0;
    int32_t mode = 0;
};

// Packs files. A retryable failure of a switch text made by LevelSwitches is retried up
// to three times with less demanding levels.
bool CreateArchiveRoutine(const ArchiveEnvironment& environment, const CreateRequest& request, const ArchiveProgress& progress,
                          Text& error);
bool DeleteArchiveRoutine(const ArchiveEnvironment& environment, TextView archive, TextView password, const std::vector<Text>& entries,
                          const ArchiveProgress& progress, Text& error);
bool TestArchiveRoutine(const ArchiveEnvironment& environment, TextView archive, TextView password, const ArchiveProgress& progress,
                        Text& error);

// The message a web media extraction compares with to learn that the password was wrong.
inline constexpr char16_t kWrongPasswordMessage[] =
    u"The archive cannot be opened: unsupported archive or incorrect password";

// True when an archive routine's error text says that the archive could not be opened
// for want of the right password: the library's code 1003 ("#1003"), or the message
// above. Scripts keep seeing the "#" + code text; this only classifies it.
bool IsWrongPasswordError(TextView error);

// The switch text of a compression level digit ("0" to "6"), with the header-encryption
// flag and a thread count chosen for the processor count.
Text LevelSwitches(TextView digit, bool encrypt_headers, uint32_t processors);

}  // namespace zev
