// The engine's archive routines over the archive library. A failure carries the
// library's code (ErrorSource::Archive) or, for anything else that went wrong inside a
// routine, the engine's message; ArchiveErrorText gives the text a script sees.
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
// gives no answer fails the routine with the library code 1016.
Status ExtractArchiveRoutine(const ArchiveEnvironment& environment, const ExtractRequest& request,
                             const ArchiveProgress& progress);

// Lists the names of an archive's entries.
Result<std::vector<Text>> ListArchiveRoutine(const ArchiveEnvironment& environment, TextView archive,
                                             TextView password);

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
Status CreateArchiveRoutine(const ArchiveEnvironment& environment, const CreateRequest& request,
                            const ArchiveProgress& progress);
Status DeleteArchiveRoutine(const ArchiveEnvironment& environment, TextView archive, TextView password,
                            const std::vector<Text>& entries, const ArchiveProgress& progress);
Status TestArchiveRoutine(const ArchiveEnvironment& environment, TextView archive, TextView password,
                          const ArchiveProgress& progress);

// Archive library codes the routines react to.
inline constexpr uint32_t kArchiveRetryCode = 1018;          // resources ran short: a retry may help
inline constexpr uint32_t kArchiveProcessFailedCode = 1016;  // the extraction process could not run
inline constexpr uint32_t kArchiveWrongPasswordCode = 1003;

// The text a script sees for a failed archive routine: "#" + the library's code, or the
// message of any other failure.
Text ArchiveErrorText(const Error& error);
// An error text read back from an out-of-process extraction's control file: "#" and
// digits give the library's code, anything else is a message.
Error ArchiveErrorFromText(TextView text);

// The message a web media extraction compares with to learn that the password was wrong.
inline constexpr char16_t kWrongPasswordMessage[] =
    u"The archive cannot be opened: unsupported archive or incorrect password";

// True when an archive routine failed because the archive could not be opened for want
// of the right password: the library's code 1003, or the message above.
bool IsWrongPasswordError(const Error& error);

// The switch text of a compression level digit ("0" to "6"), with the header-encryption
// flag and a thread count chosen for the processor count.
Text LevelSwitches(TextView digit, bool encrypt_headers, uint32_t processors);

}  // namespace zev
