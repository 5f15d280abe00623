// Write Registry and its inverse Delete Registry; the previous value kept for a rollback.
#include <memory>

#include "engines/entry_kinds.h"
#include "engines/native_thread.h"
#include "engines/permission_override.h"

namespace zev {

namespace {

// Root index i is stored as this base plus i, so HKEY_LOCAL_MACHINE (index 2) is recorded as
// -2147483646, and the undo and restore steps get the index back by subtracting the base.
constexpr int64_t kRootHandleBase = -2147483648LL;  // HKEY_CLASSES_ROOT as a signed number
// kRoots and kRootNames are indexed in parallel by RegistryPlace::root, so their orders must
// match.
constexpr RegistryRoot kRoots[] = {RegistryRoot::ClassesRoot, RegistryRoot::CurrentUser, RegistryRoot::LocalMachine,
                                   RegistryRoot::Users};
constexpr const char16_t* kRootNames[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE",
                                          u"HKEY_USERS"};

// Where a registry entry lives: the root (0..3), the computer (empty: this one) and the
// registry to call.
struct RegistryPlace {
    // Index 1 is HKEY_CURRENT_USER, which is also the fallback for an out-of-range index.
    size_t root = 1;
    Text computer;
    Registry* registry = nullptr;
    // Owns the connection to another computer, and registry then points into it, so registry is
    // only usable while this place lives.
    std::unique_ptr<Registry> remote;

    RegistryRoot Root() const { return kRoots[root]; }
    Text RootName() const { return kRootNames[root]; }
    // The "handle|computer" text that Write Registry records and that the undo and restore steps
    // split again with BeforeBar and AfterBar.
    Text HandleText() const { return FromInt(kRootHandleBase + static_cast<int64_t>(root)) + u"|" + computer; }
};

// root is 0..3; computer kept only for HKEY_LOCAL_MACHINE and HKEY_USERS, with "\\".
bool OpenPlace(TNativeThread& thread, size_t root, TextView computer, RegistryPlace& place) {
    place.root = root < 4 ? root : 1;
    place.computer.clear();
    // A computer given with HKEY_CLASSES_ROOT or HKEY_CURRENT_USER is dropped, so those go to the
    // local registry; "server" becomes "\\server".
    if ((place.root == 2 || place.root == 3) && !computer.empty())
        place.computer = computer.starts_with(u"\\\\") ? Text(computer) : u"\\\\" + Text(computer);
    place.registry = &thread.platform().registry;
    if (place.computer.empty()) return true;
    // The connection goes through the thread's retry handling; anything but Done makes the caller
    // give up the entry by returning false.
    const StepResult connected = thread.Retrying(
        [&]() -> Status {
            Result<std::unique_ptr<Registry>> remote = thread.platform().registry.ConnectRemote(place.computer);
            if (!remote.ok()) return remote.error();
            place.remote = std::move(*remote);
            return Status::Success();
        },
        place.computer);
    if (connected != StepResult::Done) return false;
    place.registry = place.remote.get();
    return true;
}

// "A\B\C" gives "A\B", and a key without a backslash gives empty, which ends the probe loop in
// ExecuteWriteRegistry.
Text ParentKey(TextView key) {
    const size_t slash = key.find_last_of(u'\\');
    return slash == TextView::npos ? Text() : Text(key.substr(0, slash));
}

// Hexadecimal bytes, pairs of digits; blanks and commas between them are passed over.
// Nothing for a text with other characters.
std::optional<std::string> HexBytes(TextView text) {
    std::string bytes;
    int high = -1;
    for (char16_t c : text) {
        int digit = -1;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else if (c == u' ' || c == u',' || c == u'\t') continue;
        else return std::nullopt;
        // The first digit of a pair is held until its partner arrives; "1f" gives byte 0x1F.
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    // A lone last digit becomes a byte of its own value, so "abc" gives 0xAB, 0x0C; an empty text
    // gives no bytes rather than a failure.
    if (high >= 0) bytes.push_back(static_cast<char>(high));
    return bytes;
}

Status InvalidData(TNativeThread& thread) {
    // Reported as system error 1700 with the system's own message text.
    return SystemError(1700, thread.platform().system.ErrorMessage(1700));
}

// The value to write for a type, or the failure to report.
Result<RegistryValue> ValueToWrite(TNativeThread& thread, RegistryPlace& place, TextView key, TextView name,
                                   TextView data, TextView type) {
    // The number is parsed as 64 bits and then cut to 32, so -1 is written as 0xFFFFFFFF and
    // 4294967297 as 1.
    if (type == u"INTEGER") {
        const std::optional<int64_t> number = ParseInt(Trim(data));
        if (!number) return InvalidData(thread).error();
        return RegistryValue::Dword(static_cast<uint32_t>(*number));
    }
    if (type == u"EXPANDSTRING") return RegistryValue::ExpandString(data);
    // Only an existing multi-string is extended; a missing value, a read failure or another type
    // is replaced by a one-string list.
    if (type == u"APPEND" || type == u"PREPEND") {
        Result<RegistryValue> existing = place.registry->ReadValue(thread.registry_view(), place.Root(), key, name);
        if (existing.ok() && existing->type == RegistryType::MultiString) {
            std::vector<Text> strings = existing->AsStrings();
            if (type == u"APPEND") strings.emplace_back(data);
            else strings.insert(strings.begin(), Text(data));
            return RegistryValue::MultiString(strings);
        }
        return RegistryValue::MultiString({Text(data)});
    }
    if (type == u"BINARY") {
        std::optional<std::string> bytes = HexBytes(data);
        if (!bytes) return InvalidData(thread).error();
        return RegistryValue::Binary(*bytes);
    }
    // Any other type, including an empty one, writes a plain string.
    return RegistryValue::String(data);
}

}  // namespace

bool ExecuteWriteRegistry(TNativeThread& thread, const std::vector<Text>& fields) {
    // Absent fields read as empty. The fields are: permanent flag, root|computer, key, value name,
    // data, type.
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : Text(); };
    const bool permanent = field(0) == u"TRUE";
    const Text key = field(2);
    const Text name = field(3);
    const Text data = field(4);
    const Text type = ToUpper(field(5));
    RegistryPlace place;
    // A root that is not a number counts as 1, and others are clamped to 0..3.
    const size_t root = static_cast<size_t>(std::clamp<int64_t>(ParseInt(BeforeBar(field(1))).value_or(1), 0, 3));
    if (!OpenPlace(thread, root, AfterBar(field(1)), place)) return false;
    const RegistryView view = thread.registry_view();
    const Text object = place.RootName() + u"\\" + key + u"\\" + name;
    // A false result from progress stops the whole run before anything is recorded or written.
    if (!thread.ReportProgress(object + u" " + data, 512)) return false;

    bool recorded = false;
    // The rollback record is made before the write, so that an abort during the write can still be
    // undone.
    if (!permanent) {
        std::vector<Text> created;
        // Collects the key and each missing ancestor, deepest first, up to the first one that
        // exists. If only "A" exists, "A\B\C" yields "A\B\C" and then "A\B", the order in which
        // the undo removes them.
        for (Text probe = key; !probe.empty() && !place.registry->ProbeKey(view, place.Root(), probe);
             probe = ParentKey(probe))
            created.push_back(probe);
        Result<RegistryValue> previous = place.registry->ReadValue(view, place.Root(), key, name);
        const Text kept_object = RegistryValueObject(view, place.HandleText(), key, name);
        // An existing value is kept so that it can be restored, and a NotFound result marks the
        // value as new; other read errors do neither.
        if (previous.ok())
            thread.Keep(u"Keep Registry Value", kept_object,
                        {place.HandleText(), key, name, FromInt(static_cast<int64_t>(previous->type)),
                         HexText(previous->data)});
        else if (previous.error().NotFound())
            thread.NoteNew(kept_object);
        std::vector<Text> logged{place.HandleText(), key, name};
        logged.insert(logged.end(), created.begin(), created.end());
        // Weight 512 for the value plus 512 for each key the write will create.
        thread.Record(u"Write Registry", logged, 512 + 512 * static_cast<uint64_t>(created.size()));
        recorded = true;
    }
    std::optional<PermissionOverride> taken;
    // Access is overridden only on this computer, and reset before the result is handled.
    if (place.computer.empty()) taken.emplace(thread, SecuredObject::Key(view, place.Root(), key));
    const StepResult written = thread.Retrying(
        [&]() -> Status {
            // The value is built inside the retry, so APPEND and PREPEND reread the current value
            // on each attempt, and bad data goes through the same retry handling.
            Result<RegistryValue> value = ValueToWrite(thread, place, key, name, data, type);
            if (!value.ok()) return value.error();
            return place.registry->WriteValue(view, place.Root(), key, name, *value);
        },
        object);
    taken.reset();
    if (written == StepResult::Aborted) return false;
    if (written == StepResult::Skipped) {
        // A skipped write drops its Write Registry record, so the undo will not delete a value or
        // keys that were never written.
        if (recorded) thread.DropLast();
        return true;
    }
    thread.Detail(object + u" = " + data);
    return true;
}

// Fields: root handle|computer, key, value name, created keys (deepest first).
bool UndoWriteRegistry(TNativeThread& thread, const std::vector<Text>& fields) {
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : Text(); };
    // A missing or unparsable handle means HKEY_CURRENT_USER.
    const int64_t handle = ParseInt(BeforeBar(field(0))).value_or(kRootHandleBase + 1);
    RegistryPlace place;
    if (!OpenPlace(thread, static_cast<size_t>(std::clamp<int64_t>(handle - kRootHandleBase, 0, 3)), AfterBar(field(0)),
                   place))
        return false;
    const RegistryView view = thread.registry_view();
    const Text key = field(1);
    const Text name = field(2);
    const Text object = place.RootName() + u"\\" + key + u"\\" + name;
    thread.ReportProgress(object, 0);
    std::optional<PermissionOverride> taken;
    if (place.computer.empty()) taken.emplace(thread, SecuredObject::Key(view, place.Root(), key));
    const StepResult deleted = thread.Retrying(
        [&]() -> Status {
            Status status = place.registry->DeleteValue(view, place.Root(), key, name);
            // An already missing value counts as deleted, so the created keys are still cleaned
            // up.
            return status.ok() || status.error().NotFound() ? Status::Success() : status;
        },
        object);
    taken.reset();
    if (deleted == StepResult::Aborted) return false;
    if (deleted == StepResult::Done) thread.Detail(object);
    // The created keys are stored deepest first. Missing ones are passed over; the first that
    // still has subkeys or values, or cannot be listed, ends the loop, since its parents cannot be
    // empty either.
    for (size_t i = 3; i < fields.size(); ++i) {
        const Text& created = fields[i];
        if (!place.registry->ProbeKey(view, place.Root(), created)) continue;
        Result<std::vector<Text>> subkeys = place.registry->ListSubkeys(view, place.Root(), created);
        Result<std::vector<Text>> values = place.registry->ListValues(view, place.Root(), created);
        if (!subkeys.ok() || !values.ok() || !subkeys->empty() || !values->empty()) break;
        const StepResult removed = thread.Retrying(
            [&]() -> Status {
                Status status = place.registry->DeleteKey(view, place.Root(), created);
                return status.ok() || status.error().NotFound() ? Status::Success() : status;
            },
            place.RootName() + u"\\" + created);
        if (removed == StepResult::Aborted) return false;
        if (removed == StepResult::Done) thread.Detail(place.RootName() + u"\\" + created);
    }
    return true;
}

// Fields: root handle|computer, key, value name, type number, data in hexadecimal.
bool RestoreRegistryValue(TNativeThread& thread, const std::vector<Text>& fields) {
    // A record with fewer than five fields restores nothing and counts as success.
    if (fields.size() < 5) return true;
    RegistryPlace place;
    const int64_t handle = ParseInt(BeforeBar(fields[0])).value_or(kRootHandleBase + 1);
    if (!OpenPlace(thread, static_cast<size_t>(std::clamp<int64_t>(handle - kRootHandleBase, 0, 3)), AfterBar(fields[0]),
                   place))
        return false;
    RegistryValue value;
    // A type that is not a number counts as 1, and data that is not hexadecimal is written as no
    // bytes.
    value.type = static_cast<RegistryType>(ParseInt(fields[3]).value_or(1));
    value.data = HexBytes(fields[4]).value_or("");
    const Text object = place.RootName() + u"\\" + fields[1] + u"\\" + fields[2];
    const StepResult written = thread.Retrying(
        [&] { return place.registry->WriteValue(thread.registry_view(), place.Root(), fields[1], fields[2], value); },
        object);
    if (written == StepResult::Done) thread.Detail(object);
    // A skipped restore still lets the rollback go on; only an abort stops it.
    return written != StepResult::Aborted;
}

}  // namespace zev
