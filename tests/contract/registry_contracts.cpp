// What the registry port does, as Windows does it, in both views.
#include <algorithm>

#include "tests/contract/contract.h"

namespace zev::contract {

namespace {

// Short names for the two roots the contracts use. Which root a contract picks decides whether its
// two view passes touch one key or two.
constexpr RegistryRoot kMachine = RegistryRoot::LocalMachine;
constexpr RegistryRoot kUser = RegistryRoot::CurrentUser;

// Orders names by their upper-case form, so letter case does not decide the order: {"Zeta", "",
// "alpha"} compares as "ZETA", "", "ALPHA" and comes back as "", "alpha", "Zeta". Takes the vector
// by value and returns the sorted copy. Names equal but for case keep no set order, since
// std::sort is not stable.
std::vector<Text> Sorted(std::vector<Text> names) {
    std::sort(names.begin(), names.end(), [](const Text& a, const Text& b) { return ToUpper(a) < ToUpper(b); });
    return names;
}

// The key's path below HKEY_LOCAL_MACHINE\SOFTWARE, for the redirected copy.
Text BelowSoftware(const Text& key) {
    // Drops everything up to and including the first backslash, so "SOFTWARE\A\B" gives "A\B".
    // With no backslash, find returns npos and npos + 1 wraps to 0, so the whole key comes back.
    return key.substr(key.find(u'\\') + 1);
}

// Writes each value in the table in both views and under both roots, reading every one straight
// back and comparing type and data together. After the loops it reads a few again through their
// typed accessors. The table covers empty data, a dword with its high bit set and the unnamed
// default value, which is written under the empty name.
void ValuesOfEveryTypeReadBackAsWritten(Workspace& workspace, Checker& check) {
    Registry& registry = workspace.platform.registry;
    // The binary value is built with an explicit length of 4, so its zero byte stays in the data
    // instead of ending the literal.
    const std::pair<const char16_t*, RegistryValue> values[] = {
        {u"String", RegistryValue::String(u"text \u00E9\u20AC")},
        {u"Empty string", RegistryValue::String(u"")},
        {u"Expandable", RegistryValue::ExpandString(u"%SystemRoot%\\system32")},
        {u"Strings", RegistryValue::MultiString({u"one", u"two", u"three"})},
        {u"Dword", RegistryValue::Dword(0xFFFFFFFEu)},
        {u"Qword", RegistryValue::Qword(0x0123456789ABCDEFull)},
        {u"Binary", RegistryValue::Binary(std::string("\x01\xAB\x00\xFF", 4))},
        {u"Empty binary", RegistryValue::Binary("")},
        {u"", RegistryValue::String(u"default")},
    };
    // For HKEY_CURRENT_USER the second view's pass overwrites what the first wrote. Each read
    // follows its own write, so the check holds whether or not the views share the key.
    for (const NamedView& view : kBothViews) {
        check.SetContext(view.name);
        for (RegistryRoot root : {kUser, kMachine}) {
            for (const auto& [name, value] : values) {
                const std::string what = "value " + Show(name);
                // A failed write is reported once and its read is skipped, so the same failure
                // does not show up again as a read failure.
                if (!check.Succeeded(registry.WriteValue(view.view, root, workspace.key, name, value), "write " + what))
                    continue;
                const Result<RegistryValue> read = registry.ReadValue(view.view, root, workspace.key, name);
                if (check.Succeeded(read, "read " + what)) check.Equal(*read, value, "read " + what);
            }
        }
    }
    // Clears the view label so the typed checks below are not reported under the last view's name.
    check.SetContext("");
    // The typed readings of what was written.
    const Result<RegistryValue> strings = registry.ReadValue(RegistryView::Bits64, kUser, workspace.key, u"Strings");
    if (check.Succeeded(strings, "read the multi-string"))
        check.Equal(strings->AsStrings(), std::vector<Text>{u"one", u"two", u"three"}, "its strings");
    const Result<RegistryValue> qword = registry.ReadValue(RegistryView::Bits64, kUser, workspace.key, u"Qword");
    if (check.Succeeded(qword, "read the qword")) check.Equal(qword->AsQword(), 0x0123456789ABCDEFull, "its number");
    // An expandable string comes back as stored, with %SystemRoot% left in place. A failed read
    // becomes "?" through value_or, which then fails the comparison.
    check.Equal(ReadRegistryText(registry, RegistryView::Bits64, kUser, workspace.key, u"Expandable").value_or(u"?"),
                Text(u"%SystemRoot%\\system32"), "an expandable string reads unexpanded");
    // ReadRegistryText refuses a dword with kUnsupportedType rather than formatting the number as
    // text.
    check.FailsWith(ReadRegistryText(registry, RegistryView::Bits64, kUser, workspace.key, u"Dword"),
                    system_error::kUnsupportedType, "a number read as text");
}

// HKEY_LOCAL_MACHINE\SOFTWARE exists once per view: what a 32-bit write leaves there is
// not seen in the 64-bit view (and the other way round), and the 64-bit view shows the
// 32-bit copy below WOW6432Node.
void LocalMachineSoftwareIsSplitByView(Workspace& workspace, Checker& check) {
    Registry& registry = workspace.platform.registry;
    const Text& key = workspace.key;
    // This 32-bit write must come before the 64-bit one, so that the not-found read after it shows
    // the 64-bit view has no such value of its own.
    check.Succeeded(registry.WriteValue(RegistryView::Bits32, kMachine, key, u"Written", RegistryValue::String(u"32")),
                    "write in the 32-bit view");
    check.FailsWith(registry.ReadValue(RegistryView::Bits64, kMachine, key, u"Written"), system_error::kFileNotFound,
                    "a 32-bit write read in the 64-bit view");
    // Same name, other data: if the views shared one key, one of the two reads below would see the
    // other's text.
    check.Succeeded(registry.WriteValue(RegistryView::Bits64, kMachine, key, u"Written", RegistryValue::String(u"64")),
                    "write in the 64-bit view");
    check.Equal(ReadRegistryText(registry, RegistryView::Bits32, kMachine, key, u"Written").value_or(u"?"), Text(u"32"),
                "read back in the 32-bit view");
    check.Equal(ReadRegistryText(registry, RegistryView::Bits64, kMachine, key, u"Written").value_or(u"?"), Text(u"64"),
                "read back in the 64-bit view");
    // Builds the path the 32-bit copy has when seen from the 64-bit view: a key of "SOFTWARE\A\B"
    // gives "SOFTWARE\WOW6432Node\A\B". The workspace key must have SOFTWARE as its single first
    // segment for this path to match.
    const Text redirected = u"SOFTWARE\\WOW6432Node\\" + BelowSoftware(key);
    check.Equal(ReadRegistryText(registry, RegistryView::Bits64, kMachine, redirected, u"Written").value_or(u"?"),
                Text(u"32"), "the 32-bit copy below WOW6432Node in the 64-bit view");
    // Deleting in one view leaves the other.
    check.Succeeded(registry.DeleteKeyTree(RegistryView::Bits32, kMachine, key), "delete in the 32-bit view");
    // The 64-bit key, still holding "64", must survive the 32-bit tree delete.
    check.Succeeded(registry.ProbeKey(RegistryView::Bits64, kMachine, key), "the 64-bit key stays");
}

// HKEY_CURRENT_USER\Software is one key for both views.
void CurrentUserSoftwareIsSharedByTheViews(Workspace& workspace, Checker& check) {
    Registry& registry = workspace.platform.registry;
    // Nothing in this contract writes the value in the 64-bit view, so reading 7 there can only
    // come from this 32-bit write.
    check.Succeeded(registry.WriteValue(RegistryView::Bits32, kUser, workspace.key, u"Shared", RegistryValue::Dword(7)),
                    "write in the 32-bit view");
    const Result<RegistryValue> read = registry.ReadValue(RegistryView::Bits64, kUser, workspace.key, u"Shared");
    if (check.Succeeded(read, "read in the 64-bit view")) check.Equal(read->AsDword(), 7u, "the number");
}

// Runs every key operation against a child key that is never created and expects each to fail with
// kFileNotFound, in both views. Then it creates the workspace key and does the same for a missing
// value under it.
void MissingKeysAndValuesAreNotFound(Workspace& workspace, Checker& check) {
    Registry& registry = workspace.platform.registry;
    // "Missing" here names a subkey. The value named "Missing" read further down belongs to the
    // values of the workspace key, so creating that key does not create this one.
    const Text missing = workspace.key + u"\\Missing";
    for (const NamedView& view : kBothViews) {
        check.SetContext(view.name);
        check.FailsWith(registry.ReadValue(view.view, kUser, missing, u"x"), system_error::kFileNotFound,
                        "read under a missing key");
        check.FailsWith(registry.ProbeKey(view.view, kUser, missing), system_error::kFileNotFound, "probe a missing key");
        check.FailsWith(registry.ListSubkeys(view.view, kUser, missing), system_error::kFileNotFound,
                        "list the subkeys of a missing key");
        check.FailsWith(registry.ListValues(view.view, kUser, missing), system_error::kFileNotFound,
                        "list the values of a missing key");
        check.FailsWith(registry.DeleteKey(view.view, kUser, missing), system_error::kFileNotFound,
                        "delete a missing key");
        check.FailsWith(registry.DeleteKeyTree(view.view, kUser, missing), system_error::kFileNotFound,
                        "delete a missing key tree");
        check.FailsWith(registry.DeleteValue(view.view, kUser, missing, u"x"), system_error::kFileNotFound,
                        "delete a value under a missing key");
        // In the second view this key already exists under the shared HKEY_CURRENT_USER, and
        // creating an existing key is expected to succeed.
        check.Succeeded(registry.CreateKey(view.view, kUser, workspace.key), "create the key");
        check.FailsWith(registry.ReadValue(view.view, kUser, workspace.key, u"Missing"), system_error::kFileNotFound,
                        "read a missing value");
        check.FailsWith(registry.DeleteValue(view.view, kUser, workspace.key, u"Missing"),
                        system_error::kFileNotFound, "delete a missing value");
        // Besides the code, checks the error's own predicates. The !failed test comes first, so
        // error() is only reached on a failure.
        const Result<RegistryValue> failed = registry.ReadValue(view.view, kUser, missing, u"x");
        check.Check(!failed && failed.error().NotFound() && !failed.error().AccessDenied(),
                    "a missing key is told apart from a denied one");
    }
}

// For each view and root, builds a three-level chain in one call, then walks the delete rules: a
// plain delete refuses a key with subkeys but takes a leaf, while a tree delete removes a key with
// its subkeys and values. Each pass ends with A gone, so the next pass starts from the same state,
// even on the shared HKEY_CURRENT_USER.
void KeysAreCreatedWithTheirParentsAndDeletedWithTheirSubkeys(Workspace& workspace, Checker& check) {
    Registry& registry = workspace.platform.registry;
    for (const NamedView& view : kBothViews) {
        check.SetContext(view.name);
        for (RegistryRoot root : {kUser, kMachine}) {
            const Text deep = workspace.key + u"\\A\\B\\C";
            check.Succeeded(registry.CreateKey(view.view, root, deep), "create a key and its parents");
            // Creating the same key a second time is not an error.
            check.Succeeded(registry.CreateKey(view.view, root, deep), "create an existing key");
            check.Succeeded(registry.ProbeKey(view.view, root, workspace.key + u"\\A\\B"), "the parent exists");
            check.Succeeded(registry.WriteValue(view.view, root, workspace.key + u"\\A", u"v", RegistryValue::Dword(1)),
                            "a value beside the subkey");
            // A still holds subkey B and value v, so DeleteKey must refuse with kAccessDenied
            // rather than remove them.
            check.FailsWith(registry.DeleteKey(view.view, root, workspace.key + u"\\A"), system_error::kAccessDenied,
                            "delete a key that has subkeys");
            check.Succeeded(registry.DeleteKey(view.view, root, deep), "delete a key without subkeys");
            check.FailsWith(registry.ProbeKey(view.view, root, deep), system_error::kFileNotFound, "the key is gone");
            // A now has B below it and the value v beside it, so this tree delete has to remove
            // both subkeys and values.
            check.Succeeded(registry.DeleteKeyTree(view.view, root, workspace.key + u"\\A"),
                            "delete a key with its subkeys");
            check.FailsWith(registry.ProbeKey(view.view, root, workspace.key + u"\\A\\B"), system_error::kFileNotFound,
                            "its subkeys are gone");
            check.FailsWith(registry.ProbeKey(view.view, root, workspace.key + u"\\A"), system_error::kFileNotFound,
                            "the key is gone");
            check.Succeeded(registry.ProbeKey(view.view, root, workspace.key), "its parent stays");
        }
    }
}

// Creates three subkeys and checks the exact order and spelling of their listing, then checks the
// values of the same key. Value order is not part of the contract, so those names are sorted
// before comparing.
void SubkeysAndValuesAreListed(Workspace& workspace, Checker& check) {
    Registry& registry = workspace.platform.registry;
    for (const NamedView& view : kBothViews) {
        check.SetContext(view.name);
        const Text key = workspace.key + u"\\Listed";
        // Created out of alphabetical order, so the listing cannot match just by keeping the order
        // of creation.
        for (const char16_t* subkey : {u"beta", u"Alpha", u"gamma"})
            check.Succeeded(registry.CreateKey(view.view, kUser, key + u"\\" + subkey), "create a subkey");
        const Result<std::vector<Text>> subkeys = registry.ListSubkeys(view.view, kUser, key);
        if (check.Succeeded(subkeys, "list the subkeys"))
            check.Equal(*subkeys, std::vector<Text>{u"Alpha", u"beta", u"gamma"},
                        "subkeys in alphabetical order, letter case ignored, names as created");
        // A key with subkeys but no values still lists successfully, as an empty vector.
        const Result<std::vector<Text>> empty = registry.ListValues(view.view, kUser, key);
        if (check.Succeeded(empty, "list the values of a key without values"))
            check.Equal(*empty, std::vector<Text>{}, "no values");
        // The empty name writes the default value, which the listing must include as "".
        for (const char16_t* name : {u"Zeta", u"", u"alpha"})
            check.Succeeded(registry.WriteValue(view.view, kUser, key, name, RegistryValue::String(u"x")), "write");
        const Result<std::vector<Text>> values = registry.ListValues(view.view, kUser, key);
        // Sorted ignores letter case, which gives "", "alpha", "Zeta" whatever order the port
        // returned.
        if (check.Succeeded(values, "list the values"))
            check.Equal(Sorted(*values), std::vector<Text>{u"", u"alpha", u"Zeta"}, "every value, the default as \"\"");
        const Result<std::vector<Text>> none = registry.ListSubkeys(view.view, kUser, key + u"\\Alpha");
        if (check.Succeeded(none, "list the subkeys of a leaf")) check.Equal(*none, std::vector<Text>{}, "no subkeys");
        // Removes the Listed tree so the second view's pass, which reaches the same key on the
        // shared HKEY_CURRENT_USER, starts from nothing.
        check.Succeeded(registry.DeleteKeyTree(view.view, kUser, key), "clean up");
    }
}

// Writes a value, writes it again through a path and name in upper case with another type, and
// reads it back through lower case. It then checks that only one key and one value exist, each
// keeping the spelling it was first given. The contract uses HKEY_LOCAL_MACHINE, so each view's
// pass works on its own copy.
void NamesIgnoreLetterCase(Workspace& workspace, Checker& check) {
    Registry& registry = workspace.platform.registry;
    for (const NamedView& view : kBothViews) {
        check.SetContext(view.name);
        check.Succeeded(registry.WriteValue(view.view, kMachine, workspace.key + u"\\Mixed Case", u"Value Name",
                                            RegistryValue::String(u"first")),
                        "write");
        // ToUpper covers the whole path, including the segments above the workspace key.
        check.Succeeded(registry.WriteValue(view.view, kMachine, ToUpper(workspace.key) + u"\\MIXED CASE",
                                            u"VALUE NAME", RegistryValue::Dword(2)),
                        "write again under other letter case");
        const Result<RegistryValue> read =
            registry.ReadValue(view.view, kMachine, ToLower(workspace.key) + u"\\mixed case", u"value name");
        // The expected Dword(2) shows that the second write replaced the type as well as the data.
        if (check.Succeeded(read, "read under other letter case"))
            check.Equal(*read, RegistryValue::Dword(2), "the second write replaced type and data");
        const Result<std::vector<Text>> values =
            registry.ListValues(view.view, kMachine, workspace.key + u"\\Mixed Case");
        if (check.Succeeded(values, "list the values"))
            check.Equal(*values, std::vector<Text>{u"Value Name"}, "one value, named as first written");
        // Expects exactly one subkey, so the workspace key must hold no other subkeys in this root
        // and view when this runs.
        const Result<std::vector<Text>> subkeys = registry.ListSubkeys(view.view, kMachine, workspace.key);
        if (check.Succeeded(subkeys, "list the subkeys"))
            check.Equal(*subkeys, std::vector<Text>{u"Mixed Case"}, "one key, named as first created");
    }
}

void DeletedValuesAreGone(Workspace& workspace, Checker& check) {
    Registry& registry = workspace.platform.registry;
    for (const NamedView& view : kBothViews) {
        check.SetContext(view.name);
        check.Succeeded(registry.WriteValue(view.view, kUser, workspace.key, u"Gone", RegistryValue::Dword(1)), "write");
        check.Succeeded(registry.WriteValue(view.view, kUser, workspace.key, u"Kept", RegistryValue::Dword(2)), "write");
        // Deletes by "GONE" though the value was written as "Gone", so the delete must also match
        // names without regard to case.
        check.Succeeded(registry.DeleteValue(view.view, kUser, workspace.key, u"GONE"), "delete a value");
        check.FailsWith(registry.ReadValue(view.view, kUser, workspace.key, u"Gone"), system_error::kFileNotFound,
                        "the value is gone");
        const Result<std::vector<Text>> values = registry.ListValues(view.view, kUser, workspace.key);
        // Exact equality: the workspace key must hold no values besides these two.
        if (check.Succeeded(values, "list the values")) check.Equal(*values, std::vector<Text>{u"Kept"}, "the other stays");
        // Deletes the workspace key itself. HKEY_CURRENT_USER is one key for both views, so the
        // second pass's first writes go to a key that no longer exists and expect WriteValue to
        // create it.
        check.Succeeded(registry.DeleteKeyTree(view.view, kUser, workspace.key), "clean up");
    }
}

// A trailing backslash names the same key.
void ATrailingBackslashNamesTheSameKey(Workspace& workspace, Checker& check) {
    Registry& registry = workspace.platform.registry;
    for (const NamedView& view : kBothViews) {
        check.SetContext(view.name);
        // Writes through the key path with a trailing backslash, then reads without it and probes
        // with it, expecting the same key each time.
        check.Succeeded(
            registry.WriteValue(view.view, kUser, workspace.key + u"\\", u"Name", RegistryValue::String(u"slash")),
            "write with a trailing backslash");
        check.Equal(ReadRegistryText(registry, view.view, kUser, workspace.key, u"Name").value_or(u"?"), Text(u"slash"),
                    "read without it");
        check.Succeeded(registry.ProbeKey(view.view, kUser, workspace.key + u"\\"), "probe with it");
    }
}

// A remote connection to this computer reaches its machine and users roots; another
// root is refused, and a computer that does not answer fails the connection.
void RemoteRegistryOfThisComputer(Workspace& workspace, Checker& check) {
    Registry& registry = workspace.platform.registry;
    // Written in the 64-bit view, so the remote read below, also made in the 64-bit view, finds
    // this value.
    check.Succeeded(registry.WriteValue(RegistryView::Bits64, kMachine, workspace.key, u"Remote",
                                        RegistryValue::String(u"seen")),
                    "write locally");
    // Tries the bare computer name and the same name with a leading double backslash, and both
    // must connect.
    for (const Text& name : {workspace.computer_name, u"\\\\" + workspace.computer_name}) {
        check.SetContext("computer " + ToUtf8(name));
        // The connection is a separate Registry object, owned by the unique_ptr and released at
        // the end of each pass.
        Result<std::unique_ptr<Registry>> remote = registry.ConnectRemote(name);
        // Without a connection, the other checks for this name are skipped.
        if (!check.Succeeded(remote, "connect")) continue;
        check.Equal(ReadRegistryText(**remote, RegistryView::Bits64, kMachine, workspace.key, u"Remote").value_or(u"?"),
                    Text(u"seen"), "read through the connection");
        // Through the connection HKEY_CURRENT_USER is out of reach, and the read fails with
        // kInvalidParameter instead of not-found.
        check.FailsWith((*remote)->ReadValue(RegistryView::Bits64, kUser, workspace.key, u"Remote"),
                        system_error::kInvalidParameter, "a root a remote connection does not reach");
        // An empty path names the Users root itself. Only success is checked, not what the list
        // holds.
        check.Succeeded((*remote)->ListSubkeys(RegistryView::Bits64, RegistryRoot::Users, u""), "list the users");
    }
    check.SetContext("");
    // A name that no computer answers to fails at connect time with kBadNetworkPath.
    check.FailsWith(registry.ConnectRemote(u"\\\\QUORVANE-NO-SUCH-COMPUTER"), system_error::kBadNetworkPath,
                    "connect to a computer that does not exist");
}

}  // namespace

// Pairs each contract name, prefixed with "Registry.", with the function that runs it, in a fixed
// order.
std::vector<Contract> RegistryContracts() {
    return {
        {"Registry.ValuesOfEveryTypeReadBackAsWritten", ValuesOfEveryTypeReadBackAsWritten},
        {"Registry.LocalMachineSoftwareIsSplitByView", LocalMachineSoftwareIsSplitByView},
        {"Registry.CurrentUserSoftwareIsSharedByTheViews", CurrentUserSoftwareIsSharedByTheViews},
        {"Registry.MissingKeysAndValuesAreNotFound", MissingKeysAndValuesAreNotFound},
        {"Registry.KeysAreCreatedWithTheirParentsAndDeletedWithTheirSubkeys",
         KeysAreCreatedWithTheirParentsAndDeletedWithTheirSubkeys},
        {"Registry.SubkeysAndValuesAreListed", SubkeysAndValuesAreListed},
        {"Registry.NamesIgnoreLetterCase", NamesIgnoreLetterCase},
        {"Registry.DeletedValuesAreGone", DeletedValuesAreGone},
        {"Registry.ATrailingBackslashNamesTheSameKey", ATrailingBackslashNamesTheSameKey},
        {"Registry.RemoteRegistryOfThisComputer", RemoteRegistryOfThisComputer},
    };
}

}  // namespace zev::contract
