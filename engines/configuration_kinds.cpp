// The configuration kinds of the native engine: Set Environment, Create Shortcut,
// Create File Type, Create ODBC DSN, Install ODBC Driver, Control Service, Install
// Service and Install Assembly, with their inverses. What each entry decides comes from
// engines/configuration_changes.h; this file does it through the ports.
#include <algorithm>

#include "engines/configuration_changes.h"
#include "engines/entry_kinds.h"
#include "engines/native_log.h"
#include "engines/native_thread.h"

namespace zev {

namespace {

// How long the engine waits for the windows to take in a changed environment.
constexpr uint32_t kBroadcastMilliseconds = 5000;

// An index past the end gives empty text, so an entry with fewer fields reads its missing trailing
// fields as empty instead of failing.
Text Field(const std::vector<Text>& fields, size_t index) {
    return index < fields.size() ? fields[index] : Text();
}

// Builds the media root with a trailing backslash, then adds the script's media name at
// statement_number() - 1. Statement 0 gives the bare root with its backslash.
Text MediaFolder(TNativeThread& thread) {
    RunContext& context = thread.context();
    const size_t statement = thread.statement_number();
    return WithTrailingBackslash(context.folders.media_root) +
           Text(statement > 0 ? context.script.MediaName(statement - 1) : TextView());
}

// Copies a header's files into a folder as Install Files does (overwrite processor,
// files in use, "Create File" records, progress).
bool CopyHeaderFiles(TNativeThread& thread, TextView header, TextView folder) {
    // Passes the header and the folder, then eight "FALSE" flags, so the copy runs through the
    // Install Files kind itself. Its answer, false when the run must end, is returned unchanged.
    return ExecuteInstallFiles(thread, {Text(header), Text(folder), u"FALSE", u"FALSE", u"FALSE", u"FALSE", u"FALSE",
                                        u"FALSE", u"FALSE", u"FALSE"});
}

// Copies one file as Install Files does: the overwrite processor decides, a file in use
// makes room, the copy is recorded as "Create File". False when the run must end.
bool CopyFileInto(TNativeThread& thread, TextView source, TextView target) {
    // The target is looked up before the overwrite processor, which is told whether the file
    // already exists.
    if (!thread.ReportProgress(target, 0)) return false;
    FileSystem& files = thread.platform().files;
    const bool existed = files.FileExists(target);
    OverwriteDecision decision = thread.ProcessOverwrite(source, target, existed);
    if (decision == OverwriteDecision::Cancel) return false;
    if (decision == OverwriteDecision::Skip) return true;
    const Text folder = WithoutTrailingBackslash(FolderOfPath(target));
    if (!existed) {
        // A name free at the look is taken only while it is still free.
        if (!thread.EnsureFolder(folder)) return false;
        // PlaceNewFile copies with CopyTarget::New and sets name_taken when another file got the
        // name first. Aborted ends the run; Skipped passes over this file.
        bool name_taken = false;
        const StepResult placed = thread.PlaceNewFile(
            target, true,
            [&](TextView path) { return thread.CopyWithProgress(source, path, FileSystem::CopyTarget::New); }, target,
            name_taken);
        if (placed == StepResult::Aborted) return false;
        if (placed == StepResult::Skipped) return true;
        // Placed under a name still free: the file is finished here and never reaches the Keep and
        // Record steps below.
        if (!name_taken) {
            thread.Detail(target);
            return true;
        }
        // Taken meanwhile: the file there goes through the overwrite processor.
        decision = thread.ProcessOverwrite(source, target);
        if (decision == OverwriteDecision::Cancel) return false;
        if (decision == OverwriteDecision::Skip) return true;
    }
    // The file at the target is kept before anything changes it. HandleFileInUse returns copy_to,
    // the path the copy actually writes. When deferred is set, FinishDeferredCopy completes the
    // target afterwards.
    thread.KeepFile(target);
    const TNativeThread::InUseOutcome in_use = thread.HandleFileInUse(target);
    if (!thread.EnsureFolder(folder)) return false;
    // The Create File record is written before the copy. DropLast takes it back when the copy is
    // skipped or aborted, so the log holds it only for a copy that was made. A skip returns true
    // and an abort returns false.
    thread.Record(u"Create File", {Text(target)});
    const StepResult done = thread.Retrying([&] { return thread.CopyWithProgress(source, in_use.copy_to); }, target);
    if (done != StepResult::Done) {
        thread.DropLast();
        return done == StepResult::Skipped;
    }
    thread.NoteNewFile(target);
    if (in_use.deferred) thread.FinishDeferredCopy(in_use.copy_to, target);
    thread.Detail(target);
    return true;
}

// A failed broadcast only adds a detail line with its message; the entry still counts as done.
void BroadcastEnvironment(TNativeThread& thread) {
    const Status sent = thread.platform().broadcasts.BroadcastEnvironmentChange(kBroadcastMilliseconds);
    if (!sent.ok()) thread.Detail(u"The environment change was not taken in by every window: " + sent.error().message);
}

// Does one step in the retry loop; false only when the run must end.
bool Step(TNativeThread& thread, const std::function<Status()>& attempt, TextView object, StepResult* outcome = nullptr) {
    // Aborted is the only result that ends the run. Done and Skipped both return true, so callers
    // that must tell them apart pass outcome.
    const StepResult result = thread.Retrying(attempt, object);
    if (outcome) *outcome = result;
    return result != StepResult::Aborted;
}

}  // namespace

// ---- Set Environment ----

bool ExecuteSetEnvironment(TNativeThread& thread, const std::vector<Text>& fields) {
    Registry& registry = thread.platform().registry;
    const RegistryView view = thread.registry_view();
    // Field 5, the system flag, picks the machine-wide key when true and the user's key otherwise.
    // Field 0 is the variable name and field 1 the value shown with it.
    const EnvironmentPlace place = EnvironmentPlaceOf(IsTrue(Field(fields, 5)));
    const Text name = Field(fields, 0);
    const Text object = name + u"=" + Field(fields, 1);
    if (!thread.ReportProgress(object, 1024)) return false;
    // A read that fails for a reason other than not found leaves existing empty. Below, such a
    // value is then neither kept nor noted as new.
    Result<RegistryValue> read = registry.ReadValue(view, place.root, place.key, name);
    const std::optional<RegistryValue> existing = read.ok() ? std::optional(*read) : std::nullopt;
    const EnvironmentPlan plan = PlanSetEnvironment(fields, existing);
    // When the plan does nothing, there is no record, no write and no broadcast.
    if (plan.action == EnvironmentAction::Nothing) return true;
    // For the user's place the handle text is "-2147483647|", which prefixes the kept value's
    // object and the first Keep field.
    const Text handle = RootHandleText(place.root) + u"|";
    const Text kept_object = RegistryValueObject(view, handle, place.key, name);
    // The old value is kept with its type as a decimal number and its data as hex text. A value
    // that is certainly absent is noted as new instead.
    if (existing)
        thread.Keep(u"Keep Registry Value", kept_object,
                    {handle, place.key, name, FromInt(static_cast<int64_t>(existing->type)), HexText(existing->data)});
    else if (read.error().NotFound())
        thread.NoteNew(kept_object);
    // An empty inverse means the plan records nothing, so a failed write has nothing to drop
    // either.
    const bool recorded = !plan.inverse.empty();
    if (recorded) thread.Record(u"Set Environment", plan.inverse);
    StepResult outcome;
    if (!Step(
            thread,
            [&]() -> Status {
                // Deleting a value that is already gone counts as success, so a second attempt
                // inside the retry loop does not stop on it.
                if (plan.action == EnvironmentAction::Delete) {
                    Status deleted = registry.DeleteValue(view, place.root, place.key, name);
                    return deleted.ok() || deleted.error().NotFound() ? Status::Success() : deleted;
                }
                return registry.WriteValue(view, place.root, place.key, name, plan.value);
            },
            object, &outcome) ||
        outcome == StepResult::Skipped) {
        // The change was not made: its inverse goes again.
        if (recorded) thread.DropLast();
        // Returns true for a skip and false for an abort; in both cases nothing is detailed or
        // broadcast.
        return outcome == StepResult::Skipped;
    }
    thread.Detail(plan.action == EnvironmentAction::Delete ? name : name + u"=" + plan.value.AsText());
    BroadcastEnvironment(thread);
    return true;
}

bool UndoSetEnvironment(TNativeThread& thread, const std::vector<Text>& fields) {
    Registry& registry = thread.platform().registry;
    const RegistryView view = thread.registry_view();
    // A first field that is no handle text of a registry root makes the record do nothing.
    const std::optional<RegistryRoot> root = RootOfHandleText(Field(fields, 0));
    if (!root) return true;
    Result<RegistryValue> read = registry.ReadValue(view, *root, Field(fields, 1), Field(fields, 2));
    const Result<EnvironmentUndo> undo = PlanDeleteEnvironment(fields, read.ok() ? std::optional(*read) : std::nullopt);
    // A record PlanDeleteEnvironment cannot read is reported as a detail and passed over; it does
    // not end the undo.
    if (!undo.ok()) {
        thread.Detail(undo.error().message);
        return true;
    }
    const Text object = undo->name + u"=" + Field(fields, 3);
    // The undo goes on whatever ReportProgress answers.
    thread.ReportProgress(object, 0);
    if (undo->action == EnvironmentAction::Nothing) return true;
    StepResult outcome;
    if (!Step(
            thread,
            [&]() -> Status {
                if (undo->action == EnvironmentAction::Delete) {
                    Status deleted = registry.DeleteValue(view, undo->root, undo->key, undo->name);
                    return deleted.ok() || deleted.error().NotFound() ? Status::Success() : deleted;
                }
                return registry.WriteValue(view, undo->root, undo->key, undo->name, undo->value);
            },
            object, &outcome))
        return false;
    // Detail and broadcast happen only when the change was made; a skipped step still returns
    // true.
    if (outcome == StepResult::Done) {
        thread.Detail(object);
        BroadcastEnvironment(thread);
    }
    return true;
}

// ---- Create Shortcut ----

bool ExecuteCreateShortcut(TNativeThread& thread, const std::vector<Text>& fields) {
    // An empty folder skips EnsureFolder; any other folder that cannot be made ends the run before
    // progress is reported.
    const Text folder = WithoutTrailingBackslash(ShortcutFolder(fields));
    if (!folder.empty() && !thread.EnsureFolder(folder)) return false;
    const Text path = ShortcutPath(fields);
    if (!thread.ReportProgress(path, 10240)) return false;
    Text application_id;
    const std::vector<Text>& identities = thread.engine().pins.application_identities;
    // The identities form a flat list of path and identity pairs. Paths match without regard to
    // case and the last matching pair wins. Because of i + 1 < size, a trailing unpaired item is
    // never read.
    for (size_t i = 0; i + 1 < identities.size(); i += 2)
        if (EqualsNoCase(identities[i], path)) application_id = identities[i + 1];
    const ShellLink link = ShortcutLink(fields, application_id);
    // A failed Save with an empty message keeps the rest of its error but gets the message "Unable
    // to create shortcut". Successes and errors that have a message pass through unchanged.
    auto save = [&](TextView at) -> Status {
        Status saved = thread.platform().shell_links.Save(at, link);
        if (saved.ok() || !saved.error().message.empty()) return saved;
        Error error = saved.error();
        error.message = u"Unable to create shortcut";
        return error;
    };
    if (!thread.platform().files.FileExists(path)) {
        // A name free at the look is taken only while it is still free.
        bool name_taken = false;
        // PlaceNewFile saves the link under a name that is still free. name_taken reports that
        // another file got there first, and then the replacing path below runs.
        const StepResult placed = thread.PlaceNewFile(path, true, save, path, name_taken);
        if (placed == StepResult::Aborted) return false;
        if (placed == StepResult::Skipped) return true;
        if (!name_taken) {
            thread.Detail(path);
            return true;
        }
        // Taken meanwhile: the file there is kept for a rollback and replaced as any other.
    }
    // Replacing path: the file there is kept and the Create File record is written before saving.
    // A skipped or aborted save drops the record again.
    thread.KeepFile(path);
    thread.Record(u"Create File", {path});
    StepResult outcome;
    if (!Step(thread, [&] { return save(path); }, path, &outcome) || outcome == StepResult::Skipped) {
        thread.DropLast();
        return outcome == StepResult::Skipped;
    }
    thread.NoteNewFile(path);
    thread.Detail(path);
    return true;
}

// ---- Create File Type ----

bool ExecuteCreateFileType(TNativeThread& thread, const std::vector<Text>& fields) {
    // The progress object reads "type name: description/program", taken from fields 0, 2 and 1.
    if (!thread.ReportProgress(Field(fields, 0) + u": " + Field(fields, 2) + u"/" + Field(fields, 1), 5120)) return false;
    // Writes run in the planned order. The first nested failure ends the entry, and earlier writes
    // stay as their own nested entries left them.
    for (const std::vector<Text>& write : FileTypeRegistryWrites(fields))
        if (!thread.ExecuteNested(u"Write Registry", write)) return false;
    return true;
}

// ---- ODBC ----

bool ExecuteCreateOdbcDsn(TNativeThread& thread, const std::vector<Text>& fields) {
    const DataSourcePlan plan = PlanCreateDataSource(fields);
    const Text object = Field(fields, 0) + u" (" + plan.driver + u")";
    if (!thread.ReportProgress(object, 5120)) return false;
    // The remove inverse is recorded before the data source is configured. It is dropped when
    // configuring is skipped or aborted.
    thread.Record(u"Create ODBC DSN", plan.inverse);
    StepResult outcome;
    if (!Step(
            thread, [&] { return thread.platform().odbc.ConfigureDataSource(plan.request, plan.driver, plan.attributes); },
            object, &outcome) ||
        outcome == StepResult::Skipped) {
        thread.DropLast();
        return outcome == StepResult::Skipped;
    }
    thread.Detail(object);
    return true;
}

bool UndoCreateOdbcDsn(TNativeThread& thread, const std::vector<Text>& fields) {
    // The undo makes the same ConfigureDataSource call, with the request the remove plan builds.
    // Only an abort returns false.
    const DataSourcePlan plan = PlanRemoveDataSource(fields);
    const Text object = Field(fields, 0) + u" (" + plan.driver + u")";
    thread.ReportProgress(object, 0);
    StepResult outcome;
    if (!Step(
            thread, [&] { return thread.platform().odbc.ConfigureDataSource(plan.request, plan.driver, plan.attributes); },
            object, &outcome))
        return false;
    if (outcome == StepResult::Done) thread.Detail(object);
    return true;
}

// Fields: command header, driver name, driver folder, attributes.
bool ExecuteInstallOdbcDriver(TNativeThread& thread, const std::vector<Text>& fields) {
    const Text header = Field(fields, 0);
    const Text driver = Field(fields, 1);
    const Text folder = WithTrailingBackslash(Field(fields, 2));
    // Each pair is a relative source path and a setup library name.
    const std::vector<std::pair<Text, Text>> record = thread.context().script.FileTableRecord(header);
    // The record's second items name the setup library, not a sub-folder: every file
    // goes into the driver folder itself.
    const Text media = MediaFolder(thread);
    // Every file of the record is copied before any registry change. A copy that ends the run
    // stops here, and an empty record leaves the registry alone.
    for (const auto& [relative_source, setup] : record)
        if (!CopyFileInto(thread, media + relative_source, folder + FileNameOf(relative_source))) return false;
    if (record.empty()) return true;
    Registry& registry = thread.platform().registry;
    const RegistryView view = thread.registry_view();
    const Text key = Text(kOdbcDriversKey) + u"\\" + driver;
    // The first pair decides the paths. With folder "C:\Drv\" and a first pair ("x\drv.dll",
    // "drvsetup.dll"), Driver becomes "C:\Drv\drv.dll" and Setup becomes "C:\Drv\drvsetup.dll". An
    // empty second item writes no Setup value.
    const Text driver_path = folder + FileNameOf(record.front().first);
    const Text setup_path = record.front().second.empty() ? Text() : folder + record.front().second;
    if (!thread.ReportProgress(driver, 0)) return false;
    // Every value below is a permanent write: one record undoes them all.
    thread.Record(u"Install ODBC Driver", {driver, driver_path, setup_path});
    StepResult outcome;
    if (!Step(
            thread,
            [&]() -> Status {
                // The count is 0 when the key is absent, the stored number when the key exists and
                // the value reads, and 1 when the key exists without a readable count. One is
                // added, so a first install writes 1 and a key without a count gets 2.
                uint32_t count = 0;
                if (registry.ProbeKey(view, RegistryRoot::LocalMachine, key).ok()) {
                    Result<RegistryValue> usage = registry.ReadValue(view, RegistryRoot::LocalMachine, key, u"UsageCount");
                    count = usage.ok() ? usage->AsDword() : 1;
                }
                std::vector<std::pair<Text, RegistryValue>> values = {{u"UsageCount", RegistryValue::Dword(count + 1)}};
                // Lines without "=", or starting with it, are skipped. The name is trimmed, and
                // the value is kept exactly as written after the first "=".
                for (const Text& line : AttributeLines(Field(fields, 3))) {
                    const size_t equals = line.find(u'=');
                    if (equals == Text::npos || equals == 0) continue;
                    values.emplace_back(Trim(line.substr(0, equals)), RegistryValue::String(line.substr(equals + 1)));
                }
                // Driver and Setup are written after the attribute lines, so an attribute line
                // with either name is overwritten by them.
                values.emplace_back(u"Driver", RegistryValue::String(driver_path));
                if (!setup_path.empty()) values.emplace_back(u"Setup", RegistryValue::String(setup_path));
                // The first failed write returns its status to the step, so another attempt writes
                // the whole list again, starting with UsageCount.
                for (const auto& [name, value] : values)
                    if (Status written = registry.WriteValue(view, RegistryRoot::LocalMachine, key, name, value); !written)
                        return written;
                // The driver is listed as "Installed" under ODBC Drivers only after every value of
                // its key was written.
                return registry.WriteValue(view, RegistryRoot::LocalMachine, Text(kOdbcDriversKey) + u"\\ODBC Drivers",
                                           driver, RegistryValue::String(u"Installed"));
            },
            u"HKEY_LOCAL_MACHINE\\" + key, &outcome) ||
        outcome == StepResult::Skipped) {
        thread.DropLast();
        return outcome == StepResult::Skipped;
    }
    thread.Detail(u"HKEY_LOCAL_MACHINE\\" + key);
    return true;
}

// Fields: driver name, driver path, setup path.
bool UndoInstallOdbcDriver(TNativeThread& thread, const std::vector<Text>& fields) {
    Registry& registry = thread.platform().registry;
    const RegistryView view = thread.registry_view();
    const Text driver = Field(fields, 0);
    const Text key = Text(kOdbcDriversKey) + u"\\" + driver;
    const Text object = u"HKEY_LOCAL_MACHINE\\" + key;
    thread.ReportProgress(object, 0);
    Result<RegistryValue> usage = registry.ReadValue(view, RegistryRoot::LocalMachine, key, u"UsageCount");
    // Without a readable UsageCount: when the key is not found, the driver is already gone. Any
    // other probe result goes on with a count of 1.
    if (!usage.ok()) {
        const Status probed = registry.ProbeKey(view, RegistryRoot::LocalMachine, key);
        if (!probed.ok() && probed.error().NotFound()) return true;
    }
    const uint32_t before = usage.ok() ? usage->AsDword() : 1;
    // The count never goes below 0. For example, 3 writes 2 and keeps the files, while 1 or 0
    // removes everything.
    const uint32_t after = before == 0 ? 0 : before - 1;
    StepResult outcome;
    if (after > 0) {
        if (!Step(
                thread,
                [&] { return registry.WriteValue(view, RegistryRoot::LocalMachine, key, u"UsageCount", RegistryValue::Dword(after)); },
                object, &outcome))
            return false;
        if (outcome == StepResult::Done) thread.Detail(object + u"\\UsageCount = " + FromInt(after));
        return true;
    }
    // The driver and setup paths (fields 1 and 2) are undone as Create File records when not
    // empty, before the registry entries go.
    for (size_t i = 1; i <= 2; ++i)
        if (!Field(fields, i).empty() && !UndoCreateFile(thread, {fields[i]})) return false;
    if (!Step(
            thread,
            [&]() -> Status {
                // A key tree or list value that is already gone counts as success, so a repeated
                // undo completes.
                Status deleted = registry.DeleteKeyTree(view, RegistryRoot::LocalMachine, key);
                if (!deleted.ok() && !deleted.error().NotFound()) return deleted;
                deleted = registry.DeleteValue(view, RegistryRoot::LocalMachine, Text(kOdbcDriversKey) + u"\\ODBC Drivers",
                                               driver);
                return deleted.ok() || deleted.error().NotFound() ? Status::Success() : deleted;
            },
            object, &outcome))
        return false;
    if (outcome == StepResult::Done) thread.Detail(object + u"\\UsageCount = 0");
    return true;
}

// ---- Services ----

namespace {

// Waits, within kServiceWaitMilliseconds, for a service to leave a pending state. A
// service that does not leave it is reported through the error processor (1053).
bool WaitForService(TNativeThread& thread, TextView name, ServiceState pending) {
    // WaitWhile polls every kServicePollMilliseconds up to kServiceWaitMilliseconds. Its status
    // goes through the step with the service name as object, so a timeout reaches the error
    // processor.
    ServiceManager& services = thread.platform().services;
    return Step(
        thread,
        [&] { return StatusOf(services.WaitWhile(name, pending, kServicePollMilliseconds, kServiceWaitMilliseconds)); },
        name);
}

}  // namespace

bool ExecuteControlService(TNativeThread& thread, const std::vector<Text>& fields) {
    ServiceManager& services = thread.platform().services;
    const ServiceControlPlan plan = PlanControlService(fields);
    if (!thread.ReportProgress(plan.name, 0x200000)) return false;
    StepResult opened;
    // The service must open first. A skipped query passes over the whole entry, including any
    // start type change.
    if (!Step(thread, [&] { return StatusOf(services.QueryState(plan.name)); }, plan.name, &opened)) return false;
    if (opened == StepResult::Skipped) return true;
    if (plan.operation == ServiceOperation::Start) {
        if (!Step(
                thread,
                [&]() -> Status {
                    // A service that is already running counts as started.
                    Status started = services.Start(plan.name, plan.arguments);
                    if (!started.ok() && started.error().Is(ErrorSource::System, system_error::kServiceAlreadyRunning))
                        return Status::Success();
                    return started;
                },
                plan.name))
            return false;
        // The wait runs only when the wait flag is set, and only for a service still in
        // StartPending.
        if (plan.wait && !WaitForService(thread, plan.name, ServiceState::StartPending)) return false;
        thread.Detail(u"Started " + plan.name);
    }
    if (plan.operation == ServiceOperation::Stop || plan.operation == ServiceOperation::StopAndDelete) {
        // A service that does not run is where a stop leads: nothing to report.
        if (!Step(
                thread,
                [&]() -> Status {
                    // A service that is not running counts as stopped, as the existing comment
                    // says.
                    Result<ServiceState> stopped = services.Control(plan.name, ServiceControl::Stop);
                    if (!stopped.ok() && stopped.error().Is(ErrorSource::System, system_error::kServiceNotActive))
                        return Status::Success();
                    return StatusOf(stopped);
                },
                plan.name))
            return false;
        if (plan.wait && !WaitForService(thread, plan.name, ServiceState::StopPending)) return false;
        thread.Detail(u"Stopped " + plan.name);
    }
    // The start type changes after any start or stop and before a deletion. With operation None,
    // it is the entry's only change.
    if (plan.start_type &&
        !Step(thread, [&] { return services.ChangeStartType(plan.name, *plan.start_type); }, plan.name))
        return false;
    if (plan.operation == ServiceOperation::StopAndDelete) {
        // Deletion comes last, after the stop and its optional wait.
        if (!Step(thread, [&] { return services.Delete(plan.name); }, plan.name)) return false;
        thread.Detail(u"Deleted " + plan.name);
    }
    return true;
}

bool ExecuteInstallService(TNativeThread& thread, const std::vector<Text>& fields) {
    const Text header = Field(fields, 0);
    const Text folder = WithTrailingBackslash(Field(fields, 6));
    const std::vector<std::pair<Text, Text>> record = thread.context().script.FileTableRecord(header);
    if (!CopyHeaderFiles(thread, header, folder)) return false;
    // The program is the file name of the record's last pair. An empty record gives empty text.
    const Text program = record.empty() ? Text() : FileNameOf(record.back().first);
    const ServiceConfig config = InstallServiceConfig(fields, program);
    const Text description = Field(fields, 3);
    if (!thread.ReportProgress(config.name + u", " + config.display_name + u", " + description, 0)) return false;
    // The Create Service record is written before the service is created. A skipped or aborted
    // creation drops it.
    thread.Record(u"Create Service", {config.name});
    StepResult outcome;
    // Field 12, the password, goes to Create apart from the config.
    if (!Step(thread, [&] { return thread.platform().services.Create(config, Field(fields, 12)); }, config.name,
              &outcome) ||
        outcome == StepResult::Skipped) {
        thread.DropLast();
        return outcome == StepResult::Skipped;
    }
    // The description is written only after Create succeeded, by a nested Write Registry whose
    // permanent field is TRUE, under the service's key. An empty description writes nothing.
    if (!description.empty() &&
        !thread.ExecuteNested(u"Write Registry", {u"TRUE", u"2", u"SYSTEM\\CurrentControlSet\\Services\\" + config.name,
                                                  u"Description", description, u"STRING"}))
        return false;
    thread.Detail(config.name);
    return true;
}

// Fields: the service name. A running service is stopped first (within the bounded
// wait), so that it is gone with its files rather than left running until a restart.
bool UndoCreateService(TNativeThread& thread, const std::vector<Text>& fields) {
    ServiceManager& services = thread.platform().services;
    const Text name = Field(fields, 0);
    thread.ReportProgress(name, 0);
    Result<ServiceState> state = services.QueryState(name);
    // An existing comment covers this: a service that cannot be opened is passed over.
    if (!state.ok()) return true;  // a service that cannot be opened is passed over
    // Any state other than Stopped gets a stop and a bounded wait. Their results are ignored, and
    // the deletion below reports what happens.
    if (*state != ServiceState::Stopped) {
        IgnoreResult(services.Control(name, ServiceControl::Stop), "the deletion below reports what stays");
        IgnoreResult(services.WaitWhile(name, ServiceState::StopPending, kServicePollMilliseconds, kServiceWaitMilliseconds),
                     "a service that does not stop is deleted when it ends");
    }
    StepResult outcome;
    if (!Step(
            thread,
            [&]() -> Status {
                Status deleted = services.Delete(name);
                // A service that is already gone, or already marked for deletion, counts as
                // deleted.
                if (!deleted.ok() && (deleted.error().Is(ErrorSource::System, system_error::kServiceDoesNotExist) ||
                                      deleted.error().Is(ErrorSource::System, system_error::kServiceMarkedForDelete)))
                    return Status::Success();
                return deleted;
            },
            name, &outcome))
        return false;
    if (outcome == StepResult::Done) thread.Detail(name);
    return true;
}

// ---- Install Assembly ----

// Fields: command header, destination, global flag.
bool ExecuteInstallAssembly(TNativeThread& thread, const std::vector<Text>& fields) {
    const Text header = Field(fields, 0);
    // Without the global flag, the files are copied to the destination in field 1 as Install Files
    // copies them.
    if (!IsTrue(Field(fields, 2))) return CopyHeaderFiles(thread, header, Field(fields, 1));
    const Text media = MediaFolder(thread);
    const Text product = thread.variables().ValueOf(u"PRODUCTCODE");
    // The force flag comes from the NATIVE_OVERWRITE_OLDER variable; the product code from
    // PRODUCTCODE.
    const bool force = IsTrue(thread.variables().ValueOf(u"NATIVE_OVERWRITE_OLDER"));
    // Each pair is a relative source path and the assembly's display name, which the undo record
    // keeps.
    for (const auto& [relative_source, display_name] : thread.context().script.FileTableRecord(header)) {
        const Text source = media + relative_source;
        const Text object = u"GAC: " + FileNameOf(relative_source);
        // The progress weight is the source file's size, or 0 when the size cannot be read.
        if (!thread.ReportProgress(object, thread.platform().files.FileSize(source).value_or(0))) return false;
        // One record per assembly. A skipped install drops its record and the loop moves on to the
        // next assembly; an abort ends the run.
        thread.Record(u"Install Assembly", {display_name});
        StepResult outcome;
        if (!Step(thread, [&] { return thread.platform().assemblies.Install(source, product, force); }, object,
                  &outcome) ||
            outcome == StepResult::Skipped) {
            thread.DropLast();
            if (outcome == StepResult::Aborted) return false;
            continue;
        }
        thread.Detail(object);
    }
    return true;
}

bool UndoInstallAssembly(TNativeThread& thread, const std::vector<Text>& fields) {
    const Text name = Field(fields, 0);
    const Text object = u"GAC: " + name;
    thread.ReportProgress(object, 0);
    const Text product = thread.variables().ValueOf(u"PRODUCTCODE");
    StepResult outcome;
    // Uninstalls by the recorded display name and the PRODUCTCODE value at undo time. Only an
    // abort returns false.
    if (!Step(thread, [&] { return thread.platform().assemblies.Uninstall(name, product); }, object, &outcome))
        return false;
    if (outcome == StepResult::Done) thread.Detail(object);
    return true;
}

}  // namespace zev
