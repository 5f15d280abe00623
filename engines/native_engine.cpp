/*
 * Runs native change entries on a worker thread and keeps what undoes them: each change's inverse
 * goes into an in-memory log and, while rollback is enabled, into a journal file in the cache
 * folder, so a later run can undo a setup that died. RecordOrApply either defers an entry or makes
 * the media reachable, runs the worker and on failure rolls back and ends the script. Temporaries
 * and kept (backed-up) objects are tracked alongside the log; Flush writes the log, deletes
 * unsettled temporaries and removes the journal. ConnectNativeEngine hooks log switching, rollback
 * and journal recovery into the run context.
 */
#include "engines/native_engine.h"

#include <chrono>
#include <thread>

#include "engines/entry_kinds.h"
#include "engines/native_thread.h"
#include "interpreter/cache_location.h"
#include "interpreter/interpreter.h"
#include "interpreter/worker_runner.h"
#include "media/setup_source.h"

namespace zev {

namespace {

// Names the origin of the LASTERROR assignment made when the sources stay out of reach.
constexpr char16_t kSourceAcquisitionLabel[] = u"Native Engine Source Acquisition";

// Native source acquisition: the setup sources must be reachable before an immediate
// file command of a maintenance run.
bool AcquireNativeSources(RunContext& context, size_t statement) {
    TVariableManager& variables = context.variables;
    FileSystem& files = context.platform.files;
    if (!IsTrue(variables.ValueOf(u"MAINTENANCE"))) return true;
    if (context.script.Product().media_mode == 2) return true;
    const Text product = variables.ValueOf(u"PRODUCTCODE");
    const Text media_name(context.script.MediaName(statement));
    // The sources count as reachable when a file named by the product code sits in this
    // statement's media folder under the media root.
    if (files.FileExists(WithTrailingBackslash(context.folders.media_root) + media_name + product)) return true;
    if (BrowseForSetupSources(context, product)) return true;
    // Browsing was declined or found nothing: the message goes into LASTERROR and the false return
    // makes RecordOrApply roll back and end the script.
    variables.Assign(u"LASTERROR", kSourcesRequiredMessage, kSourceAcquisitionLabel);
    return false;
}

}  // namespace

// Keeps asking until the user cancels or picks a folder holding a file named by the product code,
// either directly or in its data subfolder; the media root then points at whichever held it. A
// silent run never asks and returns false.
bool BrowseForSetupSources(RunContext& context, TextView product_code) {
    FileSystem& files = context.platform.files;
    const Text product(product_code);
    while (!context.silent) {
        std::optional<Text> chosen = context.platform.ui.BrowseForFolder(kLocateSourcesPrompt);
        if (!chosen) break;
        const Text folder = WithTrailingBackslash(*chosen);
        if (files.FileExists(folder + product)) {
            context.folders.media_root = folder;
            return true;
        }
        if (files.FileExists(folder + u"data\\" + product)) {
            context.folders.media_root = folder + u"data\\";
            return true;
        }
    }
    return false;
}

// Exact, case-sensitive names; only these commands need the media reachable before RecordOrApply
// runs them.
bool CopiesSetupFiles(TextView command) {
    return command == u"Install Files" || command == u"Install Assembly" || command == u"Install Service" ||
           command == u"Install ODBC Driver";
}

void InstallerModeData::SetProperty(TextView name, TextView value) {
    // CRLF is stored as $NEWLINE$, so a multi-line value stays on one line.
    const Text stored = ReplaceAll(value, u"\r\n", u"$NEWLINE$");
    bool replaced = false;
    // Every property with this name, compared without case, is overwritten; a new one is appended
    // only when none matched.
    for (auto& property : properties) {
        if (EqualsNoCase(property.first, name)) {
            property.second = stored;
            replaced = true;
        }
    }
    if (!replaced) properties.emplace_back(Text(name), stored);
    // Name and stored value are added on each call, so setting a property twice adds them twice.
    sensitive_strings.emplace_back(name);
    sensitive_strings.push_back(stored);
}

// First match without case, still in its $NEWLINE$ form; nullopt when the name is absent.
std::optional<Text> InstallerModeData::Property(TextView name) const {
    for (const auto& property : properties)
        if (EqualsNoCase(property.first, name)) return property.second;
    return std::nullopt;
}

// A negative total file size becomes 0 before the unsigned conversion, e.g. -5 gives a maximum of
// 0; sleep blocks the calling thread for real.
NativeEngine::NativeEngine(RunContext& context)
    : context(context),
      progress_maximum(static_cast<uint64_t>(std::max<int64_t>(0, context.script.Product().total_file_size))),
      sleep([](uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }) {}

bool NativeEngine::LoggingEnabled() const {
    // Logging stays on for any value but FALSE (in any case), an empty one included.
    return !EqualsNoCase(context.variables.ValueOf(u"NATIVE_LOGGING"), u"FALSE");
}

bool NativeEngine::RollbackEnabled() const {
    // Once FlushForRegistration sets registered, rollback stays off for the rest of the run.
    return !registered && !EqualsNoCase(context.variables.ValueOf(u"NATIVE_ROLLBACK"), u"FALSE");
}

Text NativeEngine::CacheFolder() const {
    TVariableManager& variables = context.variables;
    const Text engine_cache = variables.ValueOf(u"ENGINECACHE");
    if (!engine_cache.empty()) return WithTrailingBackslash(engine_cache);
    // ENGINECACHE overrides; otherwise ALLUSERS chooses between the all-users and the per-user
    // cache.
    return EngineCacheFolder(context, IsTrue(variables.ValueOf(u"ALLUSERS")));
}

Text NativeEngine::LogBase() const {
    const Text logging = context.variables.ValueOf(u"NATIVE_LOGGING");
    FileSystem& files = context.platform.files;
    // NATIVE_LOGGING serves as the base only when it is neither empty nor FALSE, its folder exists
    // and its logs already exist; otherwise the base is the cache folder plus the product code.
    if (!logging.empty() && !EqualsNoCase(logging, u"FALSE") && files.FolderExists(FolderOfPath(logging)) &&
        NativeLogsExist(files, logging))
        return logging;
    return CacheFolder() + context.variables.ValueOf(u"PRODUCTCODE");
}

Text NativeEngine::JournalPath() const {
    // RecoverNativeJournal finds a dead run's journal only under the same cache folder and product
    // code.
    return CacheFolder() + context.variables.ValueOf(u"PRODUCTCODE") + u".native.journal";
}

void NativeEngine::Record(NativeLogRecord record, TextView guard) {
    if (RollbackEnabled()) {
        const NativeJournal::Event event =
            guard.empty() ? NativeJournal::Event::Record : NativeJournal::Event::GuardedRecord;
        // A failed journal write is only logged; the record still reaches the in-memory log, so a
        // normal flush keeps it though crash recovery would miss it.
        if (Status written = journal.Append(context.platform.files, JournalPath(), event, &record, 0, guard); !written)
            context.log.Write(u"        < The journal could not be written: " + written.error().message + u" >");
    }
    log.Append(std::move(record));
}

void NativeEngine::NoteTemporary(TextView path) {
    // The path is always tracked for deletion at flush; the journal entry lets a crash recovery
    // delete it too.
    temporaries.emplace_back(path);
    if (!RollbackEnabled()) return;
    if (Status written =
            journal.Append(context.platform.files, JournalPath(), NativeJournal::Event::Temporary, nullptr, 0, path);
        !written)
        context.log.Write(u"        < The journal could not be written: " + written.error().message + u" >");
}

void NativeEngine::TemporarySettled(TextView path) {
    // Scans from the end and removes only the latest matching entry; an unknown path changes
    // nothing.
    for (size_t i = temporaries.size(); i-- > 0;) {
        if (temporaries[i] != path) continue;
        temporaries.erase(temporaries.begin() + static_cast<ptrdiff_t>(i));
        return;
    }
}

void NativeEngine::DeleteUnsettledTemporaries() {
    FileSystem& files = context.platform.files;
    // Only paths that still exist are deleted; failures are ignored and the list is emptied either
    // way.
    for (const Text& path : temporaries)
        if (files.FileExists(path)) IgnoreResult(files.DeleteFile(path), "a stray temporary file harms no one");
    temporaries.clear();
}

Text NativeEngine::TemporaryNameFor(TextView target) {
    // The product, the file and the count of names given: names that differ between
    // products and between the files of a run, and the same in a run started again (the
    // recovery of a dead run comes first and deletes what that one left).
    uint32_t number = 2166136261u;
    auto mix = [&](TextView text) {
        // FNV-1a over lower-cased characters, so targets differing only in case give the same
        // name.
        for (const char16_t c : text) number = (number ^ LowerChar(c)) * 16777619u;
        // The separator keeps "ab"+"c" and "a"+"bc" apart.
        number = (number ^ 0xFFFFu) * 16777619u;
    };
    mix(context.variables.ValueOf(u"PRODUCTCODE"));
    mix(target);
    // The count rises on every call, so two names for one target differ.
    mix(FromInt(++temporary_count));
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    Text name = u"~zv";
    // Eight hex digits, most significant first: a hash of 0x1A2B3C4D gives ~zv1A2B3C4D.
    for (int i = 7; i >= 0; --i) name.push_back(kDigits[(number >> (i * 4)) & 15]);
    const Text folder = FolderOfPath(target);
    Text path = folder.empty() ? name : folder + u"\\" + name;
    // The temporary name may be longer than the file's own: where the file's path still
    // fits the system's limit and the temporary one does not, the long-path form reaches it.
    constexpr size_t kMaxPath = 260;
    // Only drive-letter paths get the prefix. A 255-character target named a.dll gives a
    // 261-character temporary path, which gets \\?\; a 260-character target does not.
    if (path.size() >= kMaxPath && target.size() < kMaxPath && path.size() > 2 && path[1] == u':' && path[2] == u'\\')
        path = u"\\\\?\\" + path;
    return path;
}

void NativeEngine::DropLast() {
    // The Drop event depends only on an open journal, not on whether rollback is enabled.
    log.DropLast();
    if (journal.IsOpen())
        if (Status written = journal.Append(context.platform.files, JournalPath(), NativeJournal::Event::Drop, nullptr);
            !written)
            context.log.Write(u"        < The journal could not be written: " + written.error().message + u" >");
}

void NativeEngine::Keep(TextView object, NativeLogRecord record) {
    // Only the first Keep of an object counts; later calls for it are ignored.
    if (!kept_objects.insert(Text(object)).second) return;
    std::optional<size_t> number;
    // The journal is opened even with rollback off; the kept count is read before this event is
    // appended.
    if (Status opened = journal.Open(context.platform.files, JournalPath()); opened) number = journal.KeptCount();
    if (Status written = journal.Append(context.platform.files, JournalPath(), NativeJournal::Event::Keep, &record);
        !written) {
        context.log.Write(u"        < The journal could not be written: " + written.error().message + u" >");
        // Without a journaled entry there is nothing to mark put back, so NotePutBack will skip
        // this one.
        number.reset();
    }
    kept.push_back(std::move(record));
    // kept_numbers stays parallel to kept, one entry per record.
    kept_numbers.push_back(number);
}

Result<bool> NativeEngine::Flush(TextView base) {
    Result<bool> flushed = FlushLogs(base);
    // On failure the journal and temporaries stay, so recovery can still undo the run.
    if (flushed.ok()) {
        DeleteUnsettledTemporaries();
        journal.Remove(context.platform.files);
    }
    return flushed;
}

Result<bool> NativeEngine::FlushLogs(TextView base) {
    return log.Flush(context.platform.files, base);
}

void NativeEngine::NoteUndone() {
    if (!journal.IsOpen()) return;
    if (Status written = journal.Append(context.platform.files, JournalPath(), NativeJournal::Event::Drop, nullptr);
        !written)
        context.log.Write(u"        < The journal could not be written: " + written.error().message + u" >");
}

void NativeEngine::NotePutBack(std::optional<size_t> number) {
    // Needs an open journal and a number that Keep managed to journal.
    if (!journal.IsOpen() || !number) return;
    if (Status written =
            journal.Append(context.platform.files, JournalPath(), NativeJournal::Event::PutBack, nullptr, *number);
        !written)
        context.log.Write(u"        < The journal could not be written: " + written.error().message + u" >");
}

Status NativeEngine::FlushForRegistration() {
    // The kept objects are discarded and rollback disabled even when the flush fails; only the
    // status tells.
    Result<bool> flushed = Flush(LogBase());
    DiscardKept();
    registered = true;
    return StatusOf(flushed);
}

void NativeEngine::DiscardKept() {
    FileSystem& files = context.platform.files;
    // Deletes the cache copy (second field) of each Restore File record, then removes the backup
    // folder only if empty.
    for (const NativeLogRecord& record : kept) {
        if (record.inverse != u"Restore File") continue;
        const std::vector<Text> fields = ReadInverseFields(record.data, false);
        if (fields.size() > 1 && files.FileExists(fields[1]))
            IgnoreResult(files.DeleteFile(fields[1]), "a stale copy in the cache folder harms no one");
    }
    kept.clear();
    kept_objects.clear();
    kept_numbers.clear();
    const Text backups = CacheFolder() + u"backup";
    if (files.FolderExists(backups)) IgnoreResult(files.RemoveEmptyFolder(backups), "only an empty folder goes");
}

NativeEngine& NativeEngineOf(RunContext& context) {
    // One engine per run context.
    return context.Subsystem<NativeEngine>();
}

void ConnectNativeEngine(RunContext& context) {
    context.switch_native_log = [&context](TextView previous, TextView value) {
        NativeEngine& engine = NativeEngineOf(context);
        FileSystem& files = context.platform.files;
        // FALSE is accepted without flushing; empty flushes pending lines to the current base.
        if (EqualsNoCase(value, u"FALSE")) return true;
        if (value.empty()) {
            IgnoreResult(engine.Flush(engine.LogBase()), "the lines stay pending and go with the next flush");
            return true;
        }
        // A new base is usable when its logs exist, or when none exists and empty ones can be
        // created.
        const bool usable = NativeLogsExist(files, value) ||
                            (NoNativeLogExists(files, value) && CreateEmptyNativeLogs(files, value).ok());
        if (!engine.log.Pending().empty())
            IgnoreResult(engine.Flush(engine.LogBase()), "the lines stay pending and go with the next flush");
        return usable;
    };
    context.roll_back_changes = [&context] { RollbackIfEnabled(context); };
    // The earlier prepared hook runs first, then journal recovery.
    std::function<void()> earlier = std::move(context.prepared);
    context.prepared = [&context, earlier] {
        if (earlier) earlier();
        RecoverNativeJournal(context);
    };
}

NativeRunOutcome RunNativeWorker(RunContext& context, TextView operation, const ChangeEntry* entry) {
    NativeEngine& engine = NativeEngineOf(context);
    TVariableManager& variables = context.variables;
    const bool rollback = operation == u"ROLLBACK";
    // A cancellation the user asked for earlier must not stop this worker before it starts.
    const bool was_cancelled = !rollback && IsTrue(variables.ValueOf(u"QUIB_IsCancelled"));
    // Cleared here and set back after the worker ends.
    if (was_cancelled) variables.Assign(u"QUIB_IsCancelled", u"FALSE", u"Native Spooler");

    WorkerOptions options;
    options.bitness = WorkerBitness::EngineDefaults;
    options.publish_state = true;
    WorkerRunner runner(context, options);
    // The worker gets its own copies of the entry and operation.
    auto owned_entry = entry ? std::make_shared<ChangeEntry>(*entry) : nullptr;
    const Text owned_operation(operation);
    // Reset so an abandoned or failing worker cannot report a previous result.
    engine.result_code = 0;
    NativeRunOutcome outcome;
    const WorkerOutcome waited = runner.Run([&context, &engine, owned_entry, owned_operation](WorkerControl& control) {
        TNativeThread thread(context, engine, &control);
        thread.Run(owned_operation, owned_entry.get());
    });
    // An abandoned worker counts as result 0, a failure.
    outcome.result = waited.abandoned ? 0 : engine.result_code;
    outcome.cancelled = waited.stop_requested || IsTrue(variables.ValueOf(u"QUIB_IsCancelled"));
    if (was_cancelled) variables.Assign(u"QUIB_IsCancelled", u"TRUE", u"Native Spooler");
    return outcome;
}

int ReplayNativeLogs(RunContext& context, NativeMode mode) {
    // Install mode replays nothing and reports success.
    if (mode == NativeMode::Install) return 1;
    return RunNativeWorker(context, mode == NativeMode::Rollback ? u"ROLLBACK" : u"UNINSTALL").result;
}

void RollbackIfEnabled(RunContext& context) {
    if (!NativeEngineOf(context).RollbackEnabled()) return;
    ReplayNativeLogs(context, NativeMode::Rollback);
}

bool RecordOrApply(Interpreter& interpreter, const ChangeEntry& entry, uint64_t weight) {
    RunContext& context = interpreter.context();
    NativeEngine& engine = NativeEngineOf(context);
    TVariableManager& variables = context.variables;
    if (EqualsNoCase(variables.ValueOf(u"DELAYUNTIL_APPLYCHANGES"), u"TRUE")) {
        // A deferred entry is recorded with its weight and counts as success.
        engine.changes.Record(entry, weight);
        return true;
    }
    bool go_on = true;
    if (CopiesSetupFiles(entry.command) && !AcquireNativeSources(context, interpreter.CurrentIndex())) {
        go_on = false;
    } else {
        const NativeRunOutcome outcome = RunNativeWorker(context, entry.command, &entry);
        // Only result 1 lets the script go on.
        go_on = outcome.result == 1;
        // The message shows once: ABORTONERROR stops the script, otherwise ABORTEDONERROR is set
        // and later cancellations stay quiet.
        if (IsTrue(variables.ValueOf(u"QUIB_IsCancelled"))) {
            if (!IsTrue(variables.ValueOf(u"ABORTEDONERROR"))) context.ShowError(u"Setup cancelled");
            if (IsTrue(variables.ValueOf(u"ABORTONERROR"))) {
                go_on = false;
            } else {
                variables.Assign(u"ABORTEDONERROR", u"TRUE", u"Cancel at Native Engine Time");
                go_on = true;
            }
        }
    }
    if (go_on) return true;
    // Failure rolls back first, then ends the script.
    RollbackIfEnabled(context);
    interpreter.EndScript();
    return false;
}

bool RecoverNativeJournal(RunContext& context) {
    NativeEngine& engine = NativeEngineOf(context);
    FileSystem& files = context.platform.files;
    const Text path = engine.JournalPath();
    if (!files.FileExists(path)) return false;
    // A journal that cannot be opened exclusively is held by another running setup and is left
    // alone.
    if (Status probe = files.ProbeExclusiveOpen(path); !probe) {
        context.log.Write(u"      < The journal " + path + u" belongs to a setup that is still running >");
        return false;
    }
    // An unreadable journal parses as empty.
    const JournalContents contents = ParseJournal(files.ReadWholeFile(path).value_or(""));
    context.log.Write(u"    <NativeRecovery>");
    context.log.Write(u"      < An earlier setup of this product ended before it finished; undoing its " +
                      FromInt(static_cast<int64_t>(contents.records.size())) + u" changes from " + path + u" >");
    // The recovery notes its own progress in the journal: killed in turn, it leaves to
    // the next run only what it has not undone yet.
    if (Status opened = engine.journal.Open(files, path); !opened)
        context.log.Write(u"      < The journal could not be written: " + opened.error().message + u" >");
    WorkerOptions options;
    options.bitness = WorkerBitness::EngineDefaults;
    WorkerRunner runner(context, options);
    runner.Run([&context, &engine, contents](WorkerControl& control) {
        TNativeThread thread(context, engine, &control);
        thread.UndoRecords(contents);
    });
    // Cache copies of kept Restore File records are no longer needed once the records are undone.
    for (const NativeLogRecord& record : contents.kept) {
        if (record.inverse != u"Restore File") continue;
        const std::vector<Text> fields = ReadInverseFields(record.data, false);
        if (fields.size() > 1 && files.FileExists(fields[1]))
            IgnoreResult(files.DeleteFile(fields[1]), "a stale copy in the cache folder harms no one");
    }
    const bool held = engine.journal.IsOpen();
    engine.journal.Remove(files);
    // A journal held open is removed through it; otherwise it is deleted, or emptied when deletion
    // fails.
    if (!held && !files.DeleteFile(path))
        IgnoreResult(files.WriteWholeFile(path, ""), "an emptied journal recovers nothing the next time");
    context.log.Write(u"    </NativeRecovery>");
    return true;
}

}  // namespace zev
