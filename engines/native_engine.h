// The native engine's state for one run and its entry points: recording or applying a
// change entry, replaying the deferred change list, uninstall and rollback from the
// native logs, the flush of the pending log lines, and the journal that lets a later run
// undo the changes of a run that died.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "engines/change_entry.h"
#include "engines/native_journal.h"
#include "engines/native_log.h"
#include "interpreter/run_context.h"
#include "script/text.h"

namespace zev {

class Interpreter;

// What a worker run does.
enum class NativeMode { Install, Uninstall, Rollback };

// Installer properties and lists that the Windows Installer engine hands on later.
struct InstallerModeData {
    std::vector<std::pair<Text, Text>> properties;  // name, value (line breaks as "$NEWLINE$")
    std::vector<Text> statement_marks;              // by 0-based statement index: "TRUE" once run
    std::vector<std::array<Text, 3>> advertised_shortcuts;
    std::vector<std::array<Text, 3>> advertised_file_types;
    std::vector<Text> sensitive_strings;

    // Sets a property (replacing an earlier value) and adds name and value to the
    // sensitive strings.
    void SetProperty(TextView name, TextView value);
    // The value of a property, or nothing.
    std::optional<Text> Property(TextView name) const;
};

// The pin lists of Create Shortcut, saved and acted on at registration.
struct ShortcutPins {
    std::mutex taskbar_lock;  // the shortcut commands may run on the installer engine's worker
    std::vector<Text> taskbar;
    std::vector<Text> start_menu;
    std::vector<Text> third;
    std::vector<Text> application_identities;  // path, identity, path, identity, ...
    std::vector<Text> fifth;
    std::vector<Text> records;  // path + "|" + pin text + "|" + target
};

class NativeEngine {
public:
    explicit NativeEngine(RunContext& context);

    RunContext& context;
    ChangeList changes;
    // The leading fields that the command sets before its entry is built (prefilled
    // commands only); cleared by each such command.
    std::vector<Text> prefilled_fields;
    ShortcutPins pins;
    InstallerModeData installer;

    // Results of the last worker run.
    int result_code = 1;  // 1 success, 0 failure or cancel, -1 unexpected error
    Text error_text;
    bool reboot_needed = false;
    // The progress maximum outside a replay: the bytes of the script's file table.
    uint64_t progress_maximum = 0;
    // Set when Apply Changes has registered the product: no rollback from then on.
    bool registered = false;

    NativeLogLines log;
    // Previous content kept for a rollback (Restore ... records), in the order kept, and
    // the objects they belong to (the first keeping of an object wins).
    std::vector<NativeLogRecord> kept;
    std::set<Text> kept_objects;
    // The number of each kept content in the journal ("K" line), or none when the
    // journal did not take it.
    std::vector<std::optional<size_t>> kept_numbers;
    NativeJournal journal;
    // Temporary files made and not settled yet.
    std::vector<Text> temporaries;
    int64_t temporary_count = 0;
    // Waits between the attempts of a silent retry; tests replace it.
    std::function<void(uint32_t milliseconds)> sleep;

    // ---- Settings, as the variables say now ----
    bool LoggingEnabled() const;  // NATIVE_LOGGING is not "FALSE"
    bool RollbackEnabled() const;  // NATIVE_ROLLBACK is not "FALSE" and not registered
    // The product's engine cache folder, with a trailing backslash.
    Text CacheFolder() const;
    // The log base: NATIVE_LOGGING when it names a folder that holds the four files,
    // else cache folder + PRODUCTCODE.
    Text LogBase() const;
    Text JournalPath() const;

    // ---- Recording the inverse of a change (the worker's side) ----
    // Appends the record to the pending lines and, before that returns, to the journal;
    // with a guard, the journal's record holds only once that temporary file is gone.
    void Record(NativeLogRecord record, TextView guard = {});
    // Notes in the journal, before the file is made, a temporary file that is ours
    // whatever happens to it: a recovery deletes it when it is there.
    void NoteTemporary(TextView path);
    // A temporary file has its final name, or is gone.
    void TemporarySettled(TextView path);
    // Deletes the temporary files that were never settled (a change that ended by an
    // unexpected error).
    void DeleteUnsettledTemporaries();
    // A name for a temporary file in the folder of target, different for every call of
    // a run: "~zv" + eight hexadecimal digits, in the long-path form when only that
    // reaches it. A name found taken is no harm: the file is made only where the name
    // is free.
    Text TemporaryNameFor(TextView target);
    void DropLast();
    // Keeps a Restore record for an object unless one was kept for it in this run.
    void Keep(TextView object, NativeLogRecord record);
    // Nothing is kept for the object in this run: it is new, or its content was kept.
    void NoteNew(TextView object) { kept_objects.insert(Text(object)); }
    bool HasKept(TextView object) const { return kept_objects.count(Text(object)) > 0; }
    // Flushes the pending lines to the base; the journal goes once its lines are in the
    // logs. True when the log folder had to be created.
    Result<bool> Flush(TextView base);
    // The same, keeping the journal: a rollback still needs it.
    Result<bool> FlushLogs(TextView base);
    // A rollback's progress, written to the journal when it is open: the newest record
    // still in force has been undone; the kept content numbered so has been put back.
    void NoteUndone();
    void NotePutBack(std::optional<size_t> number);
    // Registration: flushes the pending lines to the log base and lets go of the
    // previous content kept for a rollback (copies deleted).
    Status FlushForRegistration();
    void DiscardKept();
};

NativeEngine& NativeEngineOf(RunContext& context);

// Hooks the native engine into the run: NATIVE_LOGGING switching, the rollback that a
// cancellation under ABORTONERROR asks for, and at the end of the preparation the
// recovery of a journal that a dead run of the same product left.
void ConnectNativeEngine(RunContext& context);

// Starts the native worker for an operation (a change command with its entry,
// "DELAYEDINSTALL", "UNINSTALL", "ROLLBACK") and waits for it as the interpreter waits
// for every worker; the result code (1, 0 or -1). cancelled tells whether the user
// cancelled during the wait.
struct NativeRunOutcome {
    int result = 1;
    bool cancelled = false;
};
NativeRunOutcome RunNativeWorker(RunContext& context, TextView operation, const ChangeEntry* entry = nullptr);

// The uninstall or rollback of the logs at base, with the pending lines flushed there
// first: the entry point that Apply Changes calls. Runs on the native worker; the
// result code.
int ReplayNativeLogs(RunContext& context, NativeMode mode);

// The rollback after a failure, when NATIVE_ROLLBACK allows it and the product is not
// registered yet; nothing otherwise.
void RollbackIfEnabled(RunContext& context);

// Asks the user for the original setup sources until a folder holding the product's data
// file (directly or in its "data" sub-folder) is chosen, which becomes the media folder;
// a silent run and a cancelled browse give false.
bool BrowseForSetupSources(RunContext& context, TextView product);
// Whether the command copies files from the setup sources (Install Files and its kin).
bool CopiesSetupFiles(TextView command);

// Record or apply (for a change statement in native mode): records the entry when
// DELAYUNTIL_APPLYCHANGES passes, else applies it now on the worker. False when the
// script must end (after the rollback, when enabled).
bool RecordOrApply(Interpreter& interpreter, const ChangeEntry& entry, uint64_t weight);

// Recovers what a dead run left: when the journal of this product exists and no process
// holds it, its changes are undone (newest first), the previous content put back, and
// the journal removed; the setup log says so. False when there was nothing to recover.
bool RecoverNativeJournal(RunContext& context);

}  // namespace zev
