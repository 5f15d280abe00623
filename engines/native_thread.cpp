/*
 * Carries out native setup steps, writes the records that undo them, and runs those records
 * backwards for an uninstall, a rollback or a recovery from a journal. Run dispatches on the
 * operation: one entry goes through ExecuteEntry, DELAYEDINSTALL replays the engine's change list,
 * and UNINSTALL or ROLLBACK walks the native logs newest first; UndoRecords replays a journal's
 * contents directly. Each step reaches ProcessError, ProcessOverwrite and Ask for decisions, which
 * the NATIVE_ERROR, NATIVE_OVERWRITE and SILENT variables can settle without a prompt. Progress
 * accumulates in the NATIVE_PROGRESS variable against maximum_, and the members mode_, bitness_,
 * replaying_ and file_operation_ steer recording, progress counting and registry views. Run resets
 * bitness_ and mode_ after every call, including one that threw.
 */
#include "engines/native_thread.h"

#include <chrono>
#include <exception>
#include <thread>

#include "engines/entry_kinds.h"
#include "engines/restart_schedule.h"
#include "interpreter/file_version.h"
#include "interpreter/taskbar_progress.h"

namespace zev {

namespace {

constexpr char16_t kErrorProcessorLabel[] = u"Native Error Processor";
constexpr char16_t kOverwriteProcessorLabel[] = u"Native Overwrite Processor";
constexpr char16_t kGeneralFailure[] = u"General setup failure";
// Between two automatic attempts of an interactive run, so that a retry loop neither
// spins nor keeps the user from cancelling.
constexpr uint32_t kInteractiveRetryWait = 200;

// These are the commands whose copied bytes count towards progress in CopyWithProgress;
// ExecuteEntry sets file_operation_ from this test.
bool IsFileOperation(TextView command) {
    return command == u"Install Files" || command == u"Install Assembly" || command == u"Install Service" ||
           command == u"Install ODBC Driver";
}

// A missing, unparsable or negative value reads as 0, so a damaged NATIVE_PROGRESS restarts the
// count instead of going negative.
uint64_t ParseProgress(TextView text) {
    const std::optional<int64_t> value = ParseInt(text);
    return value && *value > 0 ? static_cast<uint64_t>(*value) : 0;
}

// An all-zero quadruple is what a file without version information yields, so it counts as no
// version.
bool HasVersion(const VersionQuadruple& version) {
    return version != VersionQuadruple{0, 0, 0, 0};
}

// A file time as "YYYY-MM-DD hh:mm:ss" (UTC).
Text FileTimeText(uint64_t file_time) {
    if (file_time == 0) return u"<unknown date>";
    // The tick count is cut to whole seconds and moved so that it counts from 1970, as the day
    // arithmetic below needs.
    const int64_t seconds = static_cast<int64_t>(file_time / 10000000) - 11644473600LL;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division truncates towards zero, so a negative time is moved to a non-negative time of day:
    // -1 second gives days -1 and rest 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date.
    days += 719468;
    // The shifted days are split into 400-year eras of 146097 days, with years taken to start in
    // March so that a leap day ends its year. Traced for days 0: 719468 gives era 4, day_of_era
    // 135080, year_of_era 369, day_of_year 306, month_part 10, day 1, month 1 and year 369 + 1600
    // + 1 = 1970.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t month_part = (5 * day_of_year + 2) / 153;
    const int64_t day = day_of_year - (153 * month_part + 2) / 5 + 1;
    // A month_part of 10 or 11 is January or February, which belongs to the following calendar
    // year; hence the added 1 below.
    const int64_t month = month_part < 10 ? month_part + 3 : month_part - 9;
    const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    auto two = [](int64_t value) { return Text(value < 10 ? u"0" : u"") + FromInt(value); };
    return FromInt(year) + u"-" + two(month) + u"-" + two(day) + u" " + two(rest / 3600) + u":" +
           two(rest / 60 % 60) + u":" + two(rest % 60);
}

// The name under which a file's previous content is kept, once per run.
Text FileObject(TextView path) {
    // Lower-casing makes paths that differ only in case one object, so HasKept finds a file kept
    // under another spelling.
    return u"file:" + ToLower(path);
}

}  // namespace

// The view number and handle are part of the name so that the same key in the 32-bit and 64-bit
// views stays two objects; key and value name are lower-cased so that spellings differing only in
// case do not.
Text RegistryValueObject(RegistryView view, TextView handle, TextView key, TextView name) {
    return u"registry:" + FromInt(static_cast<int>(view)) + Text(handle) + u"\\" + ToLower(key) + u"\\" +
           ToLower(name);
}

Text NativeVersionText(FileSystem& files, TextView path) {
    const VersionQuadruple version = ReadFileVersion(files, path);
    return HasVersion(version) ? VersionText(version) : Text(u"<no version information>");
}

TNativeThread::TNativeThread(RunContext& context, NativeEngine& engine, WorkerControl* control)
    : context_(context), engine_(engine), control_(control), maximum_(engine.progress_maximum) {}

// The 64-bit view is used only when the entry asks for X64 and the system is 64-bit Windows; any
// other combination falls back to the 32-bit view.
RegistryView TNativeThread::registry_view() const {
    return bitness_ == BitnessMode::X64 && context_.platform.system.Is64BitWindows() ? RegistryView::Bits64
                                                                                     : RegistryView::Bits32;
}

// The redirection suspension is taken once and held while X64 steps follow one another on a 64-bit
// system; any other mode drops it, and a repeated X64 call does not suspend again.
void TNativeThread::SetBitness(BitnessMode mode) {
    bitness_ = mode;
    const bool suspend = mode == BitnessMode::X64 && context_.platform.system.Is64BitWindows();
    if (suspend && !redirection_) redirection_ = context_.platform.system.SuspendFileSystemRedirection();
    if (!suspend) redirection_.reset();
}

void TNativeThread::Log(TextView line) {
    context_.log.Write(line);
}

void TNativeThread::Detail(TextView details) {
    Log(u"        < " + Text(details) + u" >");
}

// Without a worker control nothing can request a stop, so the method returns false.
bool TNativeThread::StopRequested() const {
    return control_ && control_->StopRequested();
}

// Returns whether the step may go on. The read and write of NATIVE_PROGRESS happen under the
// variables' lock, so that two updates cannot both add their weight to the same old value.
bool TNativeThread::ReportProgress(TextView text, uint64_t weight) {
    TVariableManager& variables = context_.variables;
    uint64_t progress = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(variables.Lock());
        progress = ParseProgress(variables.ValueOf(u"NATIVE_PROGRESS")) + weight;
        variables.SetItem(u"NATIVE_PROGRESS", FromInt(static_cast<int64_t>(progress)));
    }
    const int64_t maximum = static_cast<int64_t>(maximum_);
    int64_t position = static_cast<int64_t>(progress);
    // A rollback shows progress counting down: with maximum 1000 and progress 300 the bar stands
    // at 700, and it never goes below 0.
    if (mode_ == NativeMode::Rollback) position = std::max<int64_t>(0, maximum - position);
    if (control_) control_->PublishProgress(text, 1, maximum, position);
    // A rollback undoes what a cancelled run did: it goes on whatever the user asked.
    return mode_ == NativeMode::Rollback || !StopRequested();
}

QuestionAnswer TNativeThread::Ask(TextView caption, TextView text, MessageIcon icon) {
    // Stays Cancel when the call on the main thread is refused, so a prompt that never showed
    // reads as a cancellation.
    QuestionAnswer answer = QuestionAnswer::Cancel;
    const Text shown_caption(caption);
    const Text shown_text(text);
    // On the main thread, owned by the wizard window; the taskbar button shows an error
    // or a pause while the prompt is up.
    auto ask = [&] {
        TaskbarOverrideScope shown(context_.Subsystem<TaskbarProgress>(), icon == MessageIcon::Error);
        answer = context_.platform.ui.AskWithAllButtons(shown_caption, shown_text, icon);
    };
    // Without a worker control the code already runs where the prompt may be shown, so it asks
    // directly.
    if (!control_) {
        ask();
    } else if (!control_->CallOnMainThread(ask)) {
        return QuestionAnswer::Cancel;
    }
    return answer;
}

// Code 0 means nothing failed: the step goes on without a log entry or a prompt.
ErrorDecision TNativeThread::ProcessError(TextView text, uint32_t code) {
    if (code == 0) return ErrorDecision::Continue;
    Log(u"        <NATIVE ERROR>");
    // The prompt's line breaks would break the log's lines.
    Log(u"          < " + ReplaceAll(ReplaceAll(Text(text), u"\r\r", u" "), u"\r", u" ") + u" >");
    Log(u"        </NATIVE ERROR>");
    TVariableManager& variables = context_.variables;
    // A stored answer wins over SILENT and ABORTEDONERROR, so a run set to ABORT stops even when
    // silent, while a silent run without a setting continues past the error.
    const Text setting = ToUpper(variables.ValueOf(u"NATIVE_ERROR"));
    if (setting == u"ABORT") {
        variables.Assign(u"QUIB_IsCancelled", u"TRUE", kErrorProcessorLabel);
        return ErrorDecision::Abort;
    }
    if (setting == u"RETRY") return ErrorDecision::Retry;
    if (setting == u"IGNORE") return ErrorDecision::Continue;
    if (IsTrue(variables.ValueOf(u"SILENT")) || IsTrue(variables.ValueOf(u"ABORTEDONERROR")))
        return ErrorDecision::Continue;
    switch (Ask(context_.WizardTitle(), Text(text) + u"\r\r" + kRetryInstructions, MessageIcon::Error)) {
        case QuestionAnswer::Yes: return ErrorDecision::Retry;
        case QuestionAnswer::No: return ErrorDecision::Continue;
        // The "to all" answers are stored in NATIVE_ERROR, so later errors take the same decision
        // without a prompt.
        case QuestionAnswer::YesToAll:
            variables.Assign(u"NATIVE_ERROR", u"RETRY", kErrorProcessorLabel);
            return ErrorDecision::Retry;
        case QuestionAnswer::NoToAll:
            variables.Assign(u"NATIVE_ERROR", u"IGNORE", kErrorProcessorLabel);
            return ErrorDecision::Continue;
        // Cancel falls through to the abort below, which also marks the whole run as cancelled.
        case QuestionAnswer::Cancel: break;
    }
    variables.Assign(u"QUIB_IsCancelled", u"TRUE", kErrorProcessorLabel);
    return ErrorDecision::Abort;
}

// Runs attempt until it succeeds, is skipped, or the run aborts. Skipped means the user or a
// setting chose to go on past the error.
StepResult TNativeThread::Retrying(const std::function<Status()>& attempt, TextView object) {
    for (size_t retries = 0;; ++retries) {
        const Status status = attempt();
        if (status.ok()) return StepResult::Done;
        const Error& error = status.error();
        // A step the user's cancellation stopped is no error to ask about.
        if (error.code == system_error::kRequestAborted && StopRequested()) {
            Detail(u"Cancelled: " + Text(object));
            return StepResult::Aborted;
        }
        const Text message =
            error.source == ErrorSource::System ? context_.platform.system.ErrorMessage(error.code) : error.message;
        const Text text = message + u"\r\r" + Text(object);
        // Read before ProcessError: when the user answers Yes to all, the first retry follows at
        // once, and only later failures wait between attempts.
        const bool automatic = ToUpper(context_.variables.ValueOf(u"NATIVE_ERROR")) == u"RETRY";
        switch (ProcessError(text, error.code)) {
            case ErrorDecision::Continue: return StepResult::Skipped;
            case ErrorDecision::Abort: return StepResult::Aborted;
            case ErrorDecision::Retry: break;
        }
        // A retry the user asked for one at a time runs immediately, since the prompt itself
        // paused the run.
        if (!automatic) continue;
        if (StopRequested()) return StepResult::Aborted;
        if (IsTrue(context_.variables.ValueOf(u"SILENT"))) {
            // Nobody can cancel a silent run: a failure that persists ends it.
            if (retries >= std::size(kSilentRetryWaits)) {
                Log(u"        <NATIVE ERROR>");
                Log(u"          < Gave up after " + FromInt(static_cast<int64_t>(retries + 1)) +
                    u" attempts: " + text + u" >");
                Log(u"        </NATIVE ERROR>");
                engine_.error_text = text;
                return StepResult::Aborted;
            }
            engine_.sleep(kSilentRetryWaits[retries]);
        } else {
            engine_.sleep(kInteractiveRetryWait);
        }
    }
}

// destination_exists is what the caller already knows about the destination; when empty, the file
// system is asked.
OverwriteDecision TNativeThread::ProcessOverwrite(TextView source, TextView destination,
                                                   std::optional<bool> destination_exists) {
    FileSystem& files = context_.platform.files;
    // Not value_or: its argument would look at the destination even when the caller knows.
    if (!(destination_exists ? *destination_exists : files.FileExists(destination))) return OverwriteDecision::Copy;
    TVariableManager& variables = context_.variables;
    const Text overwrite = ToUpper(variables.ValueOf(u"NATIVE_OVERWRITE"));
    const bool older = IsTrue(variables.ValueOf(u"NATIVE_OVERWRITE_OLDER"));
    if (overwrite == u"NEVER") return OverwriteDecision::Skip;
    // ALWAYS together with NATIVE_OVERWRITE_OLDER replaces without comparing anything.
    if (overwrite == u"ALWAYS" && older) return OverwriteDecision::Copy;
    const VersionQuadruple new_version = ReadFileVersion(files, source);
    const VersionQuadruple old_version = ReadFileVersion(files, destination);
    const uint64_t new_time = files.ModificationTime(source).value_or(0);
    const uint64_t old_time = files.ModificationTime(destination).value_or(0);
    bool newer = false;
    if (HasVersion(new_version) && HasVersion(old_version))
        newer = new_version > old_version;
    else if (HasVersion(old_version))
        newer = false;
    else
        newer = new_time > old_time;
    // ALWAYS without OLDER replaces only newer files and never asks.
    if (overwrite == u"ALWAYS") return newer ? OverwriteDecision::Copy : OverwriteDecision::Skip;
    // Under any other setting an older file is skipped unless OLDER is set; what remains is asked
    // about.
    if (!newer && !older) return OverwriteDecision::Skip;
    // Nobody can answer in a silent run: the question's default answer is Yes.
    if (IsTrue(variables.ValueOf(u"SILENT"))) return OverwriteDecision::Copy;
    const Text text = Text(destination) + u"\r\rOld file version: " + NativeVersionText(files, destination) +
                      u"\rOld file date: " + FileTimeText(old_time) + u"\r\rNew file version: " +
                      NativeVersionText(files, source) + u"\rNew file date: " + FileTimeText(new_time) +
                      u"\r\rWould you like to overwrite this file?";
    switch (Ask(u"Overwrite", text, MessageIcon::Question)) {
        case QuestionAnswer::Yes: return OverwriteDecision::Copy;
        case QuestionAnswer::No: return OverwriteDecision::Skip;
        case QuestionAnswer::YesToAll:
            // The "to all" answers are stored in NATIVE_OVERWRITE, so later files are decided by
            // the ALWAYS or NEVER rules above without a prompt.
            variables.Assign(u"NATIVE_OVERWRITE", u"ALWAYS", kOverwriteProcessorLabel);
            return OverwriteDecision::Copy;
        case QuestionAnswer::NoToAll:
            variables.Assign(u"NATIVE_OVERWRITE", u"NEVER", kOverwriteProcessorLabel);
            return OverwriteDecision::Skip;
        case QuestionAnswer::Cancel: break;
    }
    variables.Assign(u"QUIB_IsCancelled", u"TRUE", kErrorProcessorLabel);
    return OverwriteDecision::Cancel;
}

// Records nothing outside an install or with logging off. A command without a known inverse is a
// programming error and throws, which Run turns into a general failure. guard names a file whose
// presence tells a recovery that the step never completed.
void TNativeThread::Record(TextView forward, const std::vector<Text>& fields, std::optional<uint64_t> weight,
                           TextView guard) {
    if (mode_ != NativeMode::Install || !engine_.LoggingEnabled()) return;
    const EntryKind* kind = FindEntryKind(forward);
    if (!kind || kind->inverse.empty()) throw std::logic_error("no inverse is known for \"" + ToUtf8(forward) + "\"");
    engine_.Record({Text(kind->inverse), InverseDataLine(fields, kind->nested_fields),
                    weight.value_or(kind->inverse_weight), BitnessModeText(bitness_)},
                   guard);
}

// Only with rollback enabled is there a journal a recovery could replay; PlaceNewFile and
// KeepsPreviousContent depend on this.
bool TNativeThread::JournalsRecords() const {
    return mode_ == NativeMode::Install && engine_.LoggingEnabled() && engine_.RollbackEnabled();
}

// Writes a new file under target through write. name_taken comes back true when the name turned
// out to be occupied; Retrying then sees success, so no error prompt appears, and the caller
// decides what to do with the existing file.
StepResult TNativeThread::PlaceNewFile(TextView target, bool recorded,
                                       const std::function<Status(TextView path)>& write, TextView object,
                                       bool& name_taken) {
    FileSystem& files = context_.platform.files;
    const Text target_path(target);
    name_taken = false;
    if (!recorded || !JournalsRecords()) {
        // Nothing that a recovery undoes: the file goes straight to its name.
        if (recorded) Record(u"Create File", {target_path});
        const StepResult done = Retrying(
            [&] {
                Status written = write(target_path);
                name_taken = NameTaken(written);
                return name_taken ? Status::Success() : written;
            },
            object);
        if (recorded && (done != StepResult::Done || name_taken)) DropLast();
        // Only a file this run created is noted as new, so that a file found under the name is not
        // treated as ours.
        if (done == StepResult::Done && !name_taken) NoteNewFile(target_path);
        return done;
    }
    // With a journal the file is written under a temporary name and renamed into place, so that
    // the target name never holds a half-written file of ours.
    const StepResult done = Retrying(
        [&]() -> Status {
            name_taken = false;
            // The bytes of a copy whose rename fails count when the file is copied again.
            const Text progress_before = context_.variables.ValueOf(u"NATIVE_PROGRESS");
            Text temporary;
            Status written;
            // A temporary name found taken (a file of an earlier run) gives way to another.
            for (int attempt = 0; attempt < 16; ++attempt) {
                temporary = engine_.TemporaryNameFor(target_path);
                engine_.NoteTemporary(temporary);
                written = write(temporary);
                if (written.ok() || !NameTaken(written)) break;
                engine_.TemporarySettled(temporary);
            }
            if (!written.ok()) {
                // A failed copy leaves nothing as a rule; what a failure left goes now.
                if (!NameTaken(written) && files.FileExists(temporary))
                    IgnoreResult(files.DeleteFile(temporary), "the journal names it: a later run deletes it");
                engine_.TemporarySettled(temporary);
                return written;
            }
            // The temporary name is the record's guard: while that file still exists, a recovery
            // knows the rename did not happen and leaves the target alone.
            Record(u"Create File", {target_path}, std::nullopt, temporary);
            const Status renamed = files.RenameFileToNew(temporary, target_path);
            if (renamed.ok()) {
                engine_.TemporarySettled(temporary);
                return renamed;
            }
            // The record goes while the temporary file still shows that the name holds
            // nothing of ours; the temporary file goes after it.
            DropLast();
            IgnoreResult(files.DeleteFile(temporary), "the journal names it: a later run deletes it");
            engine_.TemporarySettled(temporary);
            // The bytes this failed attempt reported are taken back, so a retry does not count
            // them twice.
            context_.variables.SetItem(u"NATIVE_PROGRESS", progress_before);
            // A target that appeared meanwhile is reported through name_taken, as in the direct
            // path above.
            name_taken = NameTaken(renamed);
            return name_taken ? Status::Success() : renamed;
        },
        object);
    if (done == StepResult::Done && !name_taken) NoteNewFile(target_path);
    return done;
}

void TNativeThread::DropLast() {
    if (mode_ != NativeMode::Install || !engine_.LoggingEnabled()) return;
    engine_.DropLast();
}

bool TNativeThread::KeepsPreviousContent() const {
    return JournalsRecords();
}

// Only the first previous content of an object is kept, so a rollback restores what stood before
// the run, not an intermediate state.
void TNativeThread::Keep(TextView keep, TextView object, const std::vector<Text>& fields) {
    if (!KeepsPreviousContent() || engine_.HasKept(object)) return;
    const EntryKind* kind = FindEntryKind(keep);
    // As in Record, a kind without a restore is a programming error and throws.
    if (!kind || kind->inverse.empty()) throw std::logic_error("no restore is known for \"" + ToUtf8(keep) + "\"");
    engine_.Keep(object, {Text(kind->inverse), InverseDataLine(fields, kind->nested_fields), kind->inverse_weight,
                          BitnessModeText(bitness_)});
}

void TNativeThread::NoteNew(TextView object) {
    if (KeepsPreviousContent()) engine_.NoteNew(object);
}

void TNativeThread::NoteNewFile(TextView path) {
    NoteNew(FileObject(path));
}

// Copies the file to the cache's backup folder and records a restore for it. Failures are only
// logged: the install goes on, and a rollback then cannot bring the old content back.
void TNativeThread::KeepFile(TextView path) {
    const Text object = FileObject(path);
    if (!KeepsPreviousContent() || engine_.HasKept(object)) return;
    FileSystem& files = context_.platform.files;
    if (!files.FileExists(path)) return;
    const Text folder = engine_.CacheFolder() + u"backup\\";
    if (!files.FolderExists(folder) && !files.CreateFolderTree(folder)) {
        Log(u"        < The previous content of " + Text(path) + u" could not be kept >");
        return;
    }
    Text copy;
    // The search starts at the number of kept entries and takes the first free keep.N, so a file
    // left over from an earlier run is not overwritten.
    for (int64_t n = static_cast<int64_t>(engine_.kept.size());; ++n) {
        copy = folder + u"keep." + FromInt(n);
        if (!files.FileExists(copy)) break;
    }
    if (!files.CopyFile(path, copy, false)) {
        Log(u"        < The previous content of " + Text(path) + u" could not be kept >");
        return;
    }
    Keep(u"Keep File", object, {Text(path), copy});
}

// An unknown command, or one without an execute function, counts as done.
bool TNativeThread::ExecuteNested(TextView command, const std::vector<Text>& fields) {
    const EntryKind* kind = FindEntryKind(command);
    Log(u"        <" + Text(command) + u">");
    const bool done = kind && kind->execute ? kind->execute(*this, fields) : true;
    Log(u"        </" + Text(command) + u">");
    return done;
}

bool TNativeThread::EnsureFolder(TextView folder) {
    if (context_.platform.files.FolderExists(folder)) return true;
    return ExecuteNested(u"Create Folder", {Text(folder)});
}

// Copies with progress, trying a hard link and then a progressive copy on NT-family systems, and a
// plain copy otherwise or when those fail.
Status TNativeThread::CopyWithProgress(TextView source, TextView destination, FileSystem::CopyTarget target) {
    FileSystem& files = context_.platform.files;
    TVariableManager& variables = context_.variables;
    const bool nt = context_.platform.system.Version().nt_family;
    // The backup lets a failed progressive copy take back what it reported before the plain copy
    // reports the whole size.
    if (nt) variables.SetItem(u"NATIVE_PROGRESS_BACKUP", variables.ValueOf(u"NATIVE_PROGRESS"));
    // Requires drive-letter paths on the same drive, case-insensitively: "C:\a" and "c:\b"
    // qualify, UNC paths never do.
    const bool same_drive = source.size() > 2 && destination.size() > 2 && source[1] == u':' &&
                            destination[1] == u':' && LowerChar(source[0]) == LowerChar(destination[0]);
    if (nt && same_drive && IsTrue(variables.ValueOf(u"NATIVE_HARDLINK")) &&
        files.CreateHardLink(source, destination)) {
        ReportProgress(u"$IGNORE$", files.FileSize(source).value_or(0));
        return Status::Success();
    }
    if (nt) {
        // Bytes count only while replaying or inside a file-operation entry; otherwise the
        // callback still runs, reporting 0, to pass on stop requests.
        const bool counted = replaying_ || file_operation_;
        uint64_t reported = 0;
        Status copied = files.CopyFileWithProgress(source, destination, [&](uint64_t done, uint64_t) {
            // Only the growth since the last callback is added: callbacks at 4096 and 8192 add
            // 4096 each, and a repeated or smaller value adds 0. The callback returns
            // ReportProgress's answer, which is false once a stop is requested outside a rollback.
            const uint64_t step = counted && done > reported ? done - reported : 0;
            reported = std::max(reported, done);
            return ReportProgress(u"$IGNORE$", step);
        }, target);
        // The copy comes with normal attributes already. A name taken is no failure the
        // plain copy below could mend.
        if (copied.ok() || copied.code() == system_error::kRequestAborted || NameTaken(copied)) return copied;
        variables.SetItem(u"NATIVE_PROGRESS", variables.ValueOf(u"NATIVE_PROGRESS_BACKUP"));
    }
    // The plain copy reports the whole size before it starts.
    ReportProgress(u"$IGNORE$", files.FileSize(source).value_or(0));
    Status copied = files.CopyFile(source, destination, target == FileSystem::CopyTarget::Replace);
    if (copied.ok()) IgnoreResult(files.SetNormalAttributes(destination), "the file is in place either way");
    return copied;
}

// Clears the way for writing destination. The result carries the path to copy to and whether the
// copy is deferred to a restart.
TNativeThread::InUseOutcome TNativeThread::HandleFileInUse(TextView destination,
                                                            std::optional<bool> destination_exists) {
    FileSystem& files = context_.platform.files;
    if (!(destination_exists ? *destination_exists : files.FileExists(destination))) return {Text(destination), false};
    // A file that can be opened exclusively is not in use and is simply deleted.
    if (files.ProbeExclusiveOpen(destination)) {
        IgnoreResult(files.SetNormalAttributes(destination), "the deletion below tells");
        IgnoreResult(files.DeleteFile(destination), "a file that stays is renamed below");
        if (!files.FileExists(destination)) return {Text(destination), false};
    }
    // A file that stays is moved aside to the first free destination.N from destination.0 to
    // destination.9999, and the moved file is scheduled for deletion at the restart. A failed move
    // ends the search.
    for (int64_t n = 0; n < 10000; ++n) {
        const Text renamed = Text(destination) + u"." + FromInt(n);
        if (files.FileExists(renamed)) continue;
        if (!files.MoveFile(destination, renamed)) break;
        if (Status scheduled = ScheduleAtRestart(context_.platform, renamed, u""); !scheduled)
            Log(u"        < " + renamed + u" stays until it is deleted: " + scheduled.error().message + u" >");
        return {Text(destination), false};
    }
    // Locked: the new file waits in the cache folder until the restart puts it in place.
    const Text folder = engine_.CacheFolder();
    IgnoreResult(files.CreateFolderTree(folder), "the copy into the folder reports the failure");
    Text placeholder;
    for (int64_t n = 0;; ++n) {
        placeholder = folder + u"move." + FromInt(n);
        if (!files.FileExists(placeholder)) break;
    }
    // Creating and deleting the file checks the name and leaves it free for the caller's copy.
    IgnoreResult(files.WriteWholeFile(placeholder, ""), "the placeholder only reserves the name");
    IgnoreResult(files.DeleteFile(placeholder), "the copy replaces it");
    return {placeholder, true};
}

// Schedules the copy left in the cache folder to replace destination at the restart; a failure is
// only logged, but the reboot is still flagged.
void TNativeThread::FinishDeferredCopy(TextView placeholder, TextView destination) {
    if (Status scheduled = ScheduleAtRestart(context_.platform, placeholder, destination); !scheduled)
        Log(u"        < " + Text(destination) + u" cannot be replaced at the restart: " + scheduled.error().message +
            u" >");
    engine_.reboot_needed = true;
}

// Returns the entry's result; an unknown command counts as done. file_operation_ is set only for
// the duration of the entry, since CopyWithProgress reads it.
bool TNativeThread::ExecuteEntry(const ChangeEntry& entry) {
    SetBitness(entry.bitness);
    statement_number_ = entry.statement_number;
    file_operation_ = IsFileOperation(entry.command);
    // The journal's lines of the earlier entries reach the disk before this one starts.
    if (Status flushed = engine_.journal.Flush(); !flushed)
        Log(u"        < The journal could not be written: " + flushed.error().message + u" >");
    const EntryKind* kind = FindEntryKind(entry.command);
    Log(u"        <" + entry.command + u">");
    const bool done = kind && kind->execute ? kind->execute(*this, entry.fields) : true;
    Log(u"        </" + entry.command + u">");
    file_operation_ = false;
    return done;
}

// Replays every stored change in order, against a maximum equal to the changes' total weight, and
// stops at the first entry that fails. Returns 1 or 0; the closing log tag appears only on
// success.
int TNativeThread::DelayedInstall() {
    replaying_ = true;
    Log(u"      <NATIVE DELAYEDINSTALL>");
    const uint64_t saved_maximum = maximum_;
    const BitnessMode saved_bitness = bitness_;
    maximum_ = engine_.changes.WeightTotal();
    int result = 1;
    for (size_t i = 0; i < engine_.changes.EntryCount(); ++i) {
        if (!ExecuteEntry(engine_.changes.Entry(i))) {
            result = 0;
            break;
        }
    }
    // Bitness, maximum and the replay flag are restored even after a failure, so later calls see
    // the state from before the replay.
    SetBitness(saved_bitness);
    maximum_ = saved_maximum;
    replaying_ = false;
    if (result == 1) Log(u"      </NATIVE DELAYEDINSTALL>");
    return result;
}

// A record without a readable bitness runs in the 32-bit mode; an unknown inverse, or one without
// an undo, counts as done.
bool TNativeThread::UndoRecord(const NativeLogRecord& record) {
    Log(u"        <" + record.inverse + u">");
    SetBitness(ParseBitnessMode(record.bitness).value_or(BitnessMode::Win32));
    const EntryKind* kind = FindInverseKind(record.inverse);
    const std::vector<Text> fields = ReadInverseFields(record.data, kind && kind->nested_fields);
    Log(u"        < " + record.data + u" >");
    const bool done = kind && kind->undo ? kind->undo(*this, fields) : true;
    Log(u"        </" + record.inverse + u">");
    return done;
}

// numbers may be shorter than kept; missing entries pass as empty.
void TNativeThread::PutBackKept(const std::vector<NativeLogRecord>& kept,
                                const std::vector<std::optional<size_t>>& numbers) {
    auto put_back = [&](size_t i) {
        UndoRecord(kept[i]);
        engine_.NotePutBack(i < numbers.size() ? numbers[i] : std::nullopt);
    };
    // Newest first; owners and access lists last, so that they land on the restored
    // content and not on what it replaced.
    for (size_t i = kept.size(); i-- > 0;)
        if (kept[i].inverse != u"Restore Security") put_back(i);
    for (size_t i = kept.size(); i-- > 0;)
        if (kept[i].inverse == u"Restore Security") put_back(i);
}

// Undoes the native logs newest first, for an uninstall or a rollback. Returns 1 when every record
// was undone and 0 when one failed or, in an uninstall, a stop was requested.
int TNativeThread::Uninstall(NativeMode mode) {
    mode_ = mode;
    FileSystem& files = context_.platform.files;
    TVariableManager& variables = context_.variables;
    const Text base = engine_.LogBase();
    const bool rollback = mode == NativeMode::Rollback;
    // A rollback keeps the journal and notes in it what it has undone, until it ends.
    Result<bool> flushed = rollback ? engine_.FlushLogs(base) : engine_.Flush(base);
    if (!flushed.ok()) Log(u"        < The native logs could not be written: " + flushed.error().message + u" >");
    // The flush reports whether it created the log folder; only then are the logs and folder
    // removed at the end.
    const bool created_folder = flushed.value_or(false);
    const std::vector<NativeLogRecord> records = ReadNativeLogs(files, base);
    const uint64_t saved_maximum = maximum_;
    const Text saved_progress = variables.ValueOf(u"NATIVE_PROGRESS");
    const BitnessMode saved_bitness = bitness_;
    // The maximum becomes the total weight of the records, and progress starts at 0, so the bar
    // covers exactly this undo; both are restored afterwards.
    maximum_ = 0;
    for (const NativeLogRecord& record : records) maximum_ += record.weight;
    variables.SetItem(u"NATIVE_PROGRESS", u"0");
    // An uninstall notes each inverse that ran, so that one killed half-way and started
    // again does not run it twice.
    UninstallProgress progress;
    if (!rollback)
        if (Status opened = progress.Open(files, base + u".native.undone"); !opened)
            Log(u"        < The progress of the uninstall cannot be kept: " + opened.error().message + u" >");
    int result = 1;
    for (size_t i = records.size(); i-- > 0;) {
        // A record undone by an earlier, interrupted uninstall is only counted, so the bar still
        // reaches its end.
        if (!rollback && progress.Done(i, records[i])) {
            Log(u"        < Undone before: " + records[i].inverse + u" " + records[i].data + u" >");
            ReportProgress(u"$IGNORE$", records[i].weight);
            continue;
        }
        if (!UndoRecord(records[i])) {
            result = 0;
            break;
        }
        if (rollback) engine_.NoteUndone();
        else progress.Note(i, records[i]);
        // A stop request ends an uninstall after the current record; a rollback ignores it, since
        // ReportProgress returns true during a rollback.
        if (!ReportProgress(u"$IGNORE$", records[i].weight) && mode == NativeMode::Uninstall) {
            result = 0;
            break;
        }
    }
    // The rollback's cleanup runs even after a failed undo, and the journal is removed regardless.
    if (rollback) {
        // What the install overwrote comes back after its own files have gone.
        PutBackKept(engine_.kept, engine_.kept_numbers);
        engine_.DiscardKept();
        engine_.DeleteUnsettledTemporaries();
        engine_.journal.Remove(files);
    }
    if (!rollback && result == 1) {
        // Every inverse has run: the logs are emptied before the note of what ran goes,
        // so that neither a run killed in between nor a later uninstall of logs that
        // stay (a kept cache, a modify) undoes anything a second time.
        if (Status emptied = CreateEmptyNativeLogs(files, base); !emptied)
            Log(u"        < The logs of the uninstall could not be emptied: " + emptied.error().message + u" >");
        else
            progress.Remove(files);
    }
    variables.SetItem(u"NATIVE_PROGRESS", saved_progress);
    SetBitness(saved_bitness);
    maximum_ = saved_maximum;
    if (created_folder) {
        DeleteNativeLogs(files, base);
        IgnoreResult(files.RemoveEmptyFolder(FolderOfPath(base)), "an emptied log folder harms no one");
    }
    return result;
}

// Recovers from a journal left by an earlier run: temporary files are deleted in their place in
// the sequence, records are undone newest first, and kept content is put back. Undo failures do
// not stop the walk, and the result is always 1.
int TNativeThread::UndoRecords(const JournalContents& contents) {
    FileSystem& files = context_.platform.files;
    const std::vector<NativeLogRecord>& records = contents.records;
    mode_ = NativeMode::Rollback;
    Log(u"      <NATIVE ROLLBACK>");
    // The temporary files that came after the first `position` records.
    auto delete_temporaries = [&](size_t position) {
        for (const auto& [at, path] : contents.temporaries) {
            // A temporary noted after more records than exist is clamped to the last position:
            // with 3 records, one at position 5 goes before record 2 is undone.
            if (std::min(at, records.size()) != position || !files.FileExists(path)) continue;
            if (Status deleted = files.DeleteFile(path); deleted)
                Detail(path);
            else
                Log(u"        < " + path + u" stays: " + deleted.error().message + u" >");
        }
    };
    for (size_t i = records.size(); i-- > 0;) {
        delete_temporaries(i + 1);
        const Text guard = i < contents.guards.size() ? contents.guards[i] : Text();
        // A record without a guard, or whose guard file is gone, is undone normally.
        if (!guard.empty() && files.FileExists(guard)) {
            // Never renamed: the name holds nothing of that run. The record is withdrawn
            // before its temporary file goes, so that a recovery killed in between does
            // not take the name for that run's file.
            Log(u"        < Not placed by that setup, kept as it is: " + records[i].data + u" >");
            engine_.NoteUndone();
            continue;
        }
        // An undo that fails is not counted; the recovery goes on with the next record.
        UndoRecord(records[i]);
        engine_.NoteUndone();
    }
    // Temporaries noted before any record are deleted last.
    delete_temporaries(0);
    const std::vector<std::optional<size_t>> kept_numbers(contents.kept_numbers.begin(), contents.kept_numbers.end());
    PutBackKept(contents.kept, kept_numbers);
    Log(u"      </NATIVE ROLLBACK>");
    SetBitness(BitnessMode::Win32);
    return 1;
}

// Returns 1 on success, 0 on a failed step or an unknown operation without an entry, and -1 when a
// step threw.
int TNativeThread::Run(TextView operation, const ChangeEntry* entry) {
    int result = 0;
    try {
        if (operation == u"DELAYEDINSTALL") {
            result = DelayedInstall();
        } else if (operation == u"UNINSTALL" || operation == u"ROLLBACK") {
            const bool rollback = operation == u"ROLLBACK";
            Log(u"      <NATIVE " + Text(operation) + u">");
            result = Uninstall(rollback ? NativeMode::Rollback : NativeMode::Uninstall);
            Log(u"      </NATIVE " + Text(operation) + u">");
            // A rollback reports success even if an undo failed, since its cleanup has already
            // run.
            if (rollback) result = 1;
        } else if (entry) {
            Log(u"      <NATIVE INSTALL>");
            result = ExecuteEntry(*entry) ? 1 : 0;
            Log(u"      </NATIVE INSTALL>");
        }
    } catch (const std::exception& error) {
        Log(u"        < " + FromUtf8(error.what()) + u" >");
        engine_.error_text = kGeneralFailure;
        result = -1;
    }
    // Reset after every operation, so the next call starts in the 32-bit, install state whatever
    // happened here.
    SetBitness(BitnessMode::Win32);
    mode_ = NativeMode::Install;
    engine_.result_code = result;
    return result;
}

}  // namespace zev
