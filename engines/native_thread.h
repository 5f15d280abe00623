// The native worker: applies change entries, replays the deferred change list, and runs
// uninstall and rollback from the native logs, on a worker thread of the worker runner.
// The entry kinds (entry_kinds.h) work through its services: progress, the error and
// overwrite processors with their prompts on the main thread, the retry loop, the
// recording of inverses, nested entries, file copies and files in use.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engines/change_entry.h"
#include "engines/native_engine.h"
#include "interpreter/worker_runner.h"
#include "platform/platform.h"
#include "script/text.h"

namespace zev {

enum class ErrorDecision { Continue, Retry, Abort };
// How a step in the retry loop ended.
enum class StepResult { Done, Skipped, Aborted };
enum class OverwriteDecision { Copy, Skip, Cancel };

// How many times a silent run retries a failing step under NATIVE_ERROR "RETRY" before it
// gives up, and the waits before each attempt (about half a minute in all).
inline constexpr uint32_t kSilentRetryWaits[] = {1000, 2000, 4000, 8000, 15000};

// The name under which a registry value's previous content is kept, once per run: the
// view, the root's handle text ("<handle>|<computer>"), key and value name.
Text RegistryValueObject(RegistryView view, TextView handle, TextView key, TextView name);

// A copy to a new name (FileSystem::CopyTarget::New) found the name taken.
inline bool NameTaken(const Status& status) {
    return !status.ok() && status.error().source == ErrorSource::System &&
           (status.code() == system_error::kFileExists || status.code() == system_error::kAlreadyExists);
}

// The retry instructions under an error prompt.
inline constexpr char16_t kRetryInstructions[] =
    u"Click Yes to try again, No to skip this item and continue, or Cancel to stop the installation. "
    u"Yes to All and No to All give the same answer for every later error.";

class TNativeThread {
public:
    // control is null when the thread runs on the caller's own thread (its prompts are
    // then shown directly).
    TNativeThread(RunContext& context, NativeEngine& engine, WorkerControl* control);

    // Runs an operation: a change command with its entry, "DELAYEDINSTALL",
    // "UNINSTALL" or "ROLLBACK". The result code: 1, 0 or -1 (engine.error_text is then
    // "General setup failure").
    int Run(TextView operation, const ChangeEntry* entry);
    // Undoes the records of a journal (newest first) in rollback mode, then puts back the
    // kept previous content (newest first): the recovery of a journal.
    // A guarded record whose temporary file is still there is withdrawn without being
    // undone; each temporary file there is deleted in its place among the records.
    int UndoRecords(const JournalContents& contents);

    // ---- For the entry kinds ----
    RunContext& context() { return context_; }
    NativeEngine& engine() { return engine_; }
    Platform& platform() { return context_.platform; }
    TVariableManager& variables() { return context_.variables; }
    NativeMode mode() const { return mode_; }
    bool replaying() const { return replaying_; }
    bool file_operation() const { return file_operation_; }
    BitnessMode bitness() const { return bitness_; }
    // Switches the registry view and file-system redirection to mode (a library that
    // registers in its own bitness); the mode before.
    BitnessMode SwitchBitness(BitnessMode mode) {
        const BitnessMode before = bitness_;
        SetBitness(mode);
        return before;
    }
    // The worker has been asked to stop (the user cancelled).
    bool StopRequested() const;
    // The registry view for the current entry's bitness.
    RegistryView registry_view() const;
    // The statement of the current entry (1-based; 0 when none).
    size_t statement_number() const { return statement_number_; }

    // A line of the setup log, and a detail line "        < " + details + " >".
    void Log(TextView line);
    void Detail(TextView details);
    // Adds weight to NATIVE_PROGRESS and publishes it; false once the worker has been
    // asked to stop. "$IGNORE$" keeps the previous text.
    bool ReportProgress(TextView text, uint64_t weight);
    ErrorDecision ProcessError(TextView text, uint32_t code);
    // Runs attempt until it succeeds (Done), or the error processor says continue
    // (Skipped) or abort (Aborted). object says what failed, for the error text.
    StepResult Retrying(const std::function<Status()>& attempt, TextView object);
    // destination_exists: what the caller found already (each look at a missing name
    // costs a directory search on some systems).
    OverwriteDecision ProcessOverwrite(TextView source, TextView destination,
                                       std::optional<bool> destination_exists = {});

    // Records the inverse of a change about to be made: the inverse of the row `forward`
    // with these fields (its weight unless one is given). Nothing while NATIVE_LOGGING is
    // "FALSE", and nothing outside an install.
    // guard: the temporary name of PlaceNewFile, for the journal.
    void Record(TextView forward, const std::vector<Text>& fields, std::optional<uint64_t> weight = {},
                TextView guard = {});
    // True when the records of this run go to the journal, which a later run recovers
    // (then also what a change overwrites is kept for a rollback: KeepsPreviousContent).
    bool JournalsRecords() const;
    // Takes back the last record (the change was skipped).
    void DropLast();
    // True when a change made now may keep what it overwrites for a rollback.
    bool KeepsPreviousContent() const;
    // Keeps previous content for a rollback: the Restore record of the row `keep` with
    // these fields, once per object.
    void Keep(TextView keep, TextView object, const std::vector<Text>& fields);
    // This run has decided what a rollback gives the object back: its previous content was
    // kept, or there was none (the run created it). What a later change of the same run
    // finds there is then this run's own, which is not kept again: a rollback that put it
    // back would leave behind what the run made.
    void NoteNew(TextView object);
    // The same for a file this run has just written.
    void NoteNewFile(TextView path);
    // Keeps a copy of an existing file that is about to be overwritten, moved or deleted.
    void KeepFile(TextView path);

    // Runs another entry inside the current one (a folder inside Install Files, a
    // registry write inside Create File Type).
    bool ExecuteNested(TextView command, const std::vector<Text>& fields);
    // Creates a folder and its missing parents as a nested Create Folder.
    bool EnsureFolder(TextView folder);

    // Copies a file with progress (a hard link when NATIVE_HARDLINK allows it). With
    // CopyTarget::New the destination must be free: a name taken meanwhile fails with
    // system_error::kFileExists (or kAlreadyExists) and nothing is overwritten.
    Status CopyWithProgress(TextView source, TextView destination,
                            FileSystem::CopyTarget target = FileSystem::CopyTarget::Replace);
    // Puts a new file where none was found: write(path) creates it at path, failing with
    // NameTaken when something holds the path, and is tried again as the error processor
    // says. With recorded, the file's "Create File" inverse is recorded. While the
    // records go to the journal the file is written under a temporary name of its own in
    // the same folder (journaled before it is made) and renamed to target only while that
    // name is free, the record journaled before the rename with the temporary name as its
    // guard: a run killed at any instant leaves a journal whose recovery deletes the file
    // only when the rename happened. A file placed is noted as the run's own (NoteNewFile).
    // name_taken tells that target was found taken: nothing of the file stays, nothing is
    // recorded, and the result is Done.
    StepResult PlaceNewFile(TextView target, bool recorded, const std::function<Status(TextView path)>& write,
                            TextView object, bool& name_taken);
    // Makes room for a new file at destination: an existing file is deleted, or, while
    // another process holds it, renamed to destination + "." + n and deleted at the
    // restart; a file that cannot even be renamed is "locked", and the new file then goes
    // to a placeholder in the cache folder that replaces it at the restart.
    struct InUseOutcome {
        Text copy_to;           // where the new file must be copied
        bool deferred = false;  // the placeholder replaces the destination at the restart
    };
    InUseOutcome HandleFileInUse(TextView destination, std::optional<bool> destination_exists = {});
    // After a deferred copy: schedules placeholder over destination at the restart.
    void FinishDeferredCopy(TextView placeholder, TextView destination);

private:
    bool ExecuteEntry(const ChangeEntry& entry);
    int DelayedInstall();
    int Uninstall(NativeMode mode);
    bool UndoRecord(const NativeLogRecord& record);
    void PutBackKept(const std::vector<NativeLogRecord>& kept, const std::vector<std::optional<size_t>>& numbers);
    void SetBitness(BitnessMode mode);
    QuestionAnswer Ask(TextView caption, TextView text, MessageIcon icon);

    RunContext& context_;
    NativeEngine& engine_;
    WorkerControl* control_;
    NativeMode mode_ = NativeMode::Install;
    bool replaying_ = false;
    bool file_operation_ = false;
    BitnessMode bitness_ = BitnessMode::Win32;
    std::unique_ptr<ScopeGuard> redirection_;
    size_t statement_number_ = 0;
    uint64_t maximum_ = 0;
    Text last_text_;
};

// "major.minor.build.revision", or the label for a file without version information.
Text NativeVersionText(FileSystem& files, TextView path);

}  // namespace zev
