// The fake registry: one tree of keys per root, HKEY_LOCAL_MACHINE\SOFTWARE split by view.
#include <algorithm>

#include "platform/fake/fake_platform.h"

namespace zev::fake {

// A key in one root's tree; the tree is owned top-down through the unique_ptr subkeys, so erasing
// an entry from a parent's map destroys that key and everything below it.
struct FakeRegistry::Node {
    Text name;  // as first created
    // Keying by the upper-cased name makes lookups case-insensitive and sorts ListSubkeys by that
    // upper-case key, not by creation order: creating "beta" and then "Alpha" lists "Alpha",
    // "beta".
    std::map<Text, std::unique_ptr<Node>> subkeys;       // key: upper-case name, the listing order
    // Duplicates cannot arise: writers go through FindValue first and overwrite in place, so the
    // first spelling and position of a name are kept.
    std::vector<std::pair<Text, RegistryValue>> values;  // in the order first written

    // Linear, case-insensitive search; returns values.end() when no value has the name, which
    // every caller tests before dereferencing.
    auto FindValue(TextView value_name) {
        return std::find_if(values.begin(), values.end(),
                            [&](const auto& value) { return EqualsNoCase(value.first, value_name); });
    }
};

namespace {

constexpr char16_t kRedirectedKey[] = u"WOW6432Node";

// The default argument is evaluated at each call site, so the error records where Failure was
// called, not this line.
Error Failure(uint32_t code, std::source_location where = std::source_location::current()) {
    return SystemError(code, SystemMessage(code), where);
}

// The table is indexed by the enum's numeric value, so its order must follow RegistryRoot's
// declaration order.
const char16_t* RootName(RegistryRoot root) {
    static const char16_t* const kNames[] = {u"HKCR", u"HKCU", u"HKLM", u"HKU", u"HKCC"};
    return kNames[static_cast<int>(root)];
}

// Built from the key as the caller gave it, before any WOW6432Node redirection: e.g. "[32]
// HKLM\Software\Foo : Bar".
Text Subject(RegistryView view, RegistryRoot root, TextView key, std::optional<TextView> name = std::nullopt) {
    Text subject = Text(view == RegistryView::Bits32 ? u"[32] " : u"[64] ") + RootName(root) + u"\\" + Text(key);
    if (name) subject += u" : " + Text(*name);
    return subject;
}

// A remote computer's registry: its machine and users roots only. Holds the computer's
// registry alive unless it is this computer's own.
class RemoteRegistry final : public Registry {
public:
    RemoteRegistry(FakeRegistry& machine, std::shared_ptr<FakeRegistry> owner)
        : machine_(&machine), owner_(std::move(owner)) {}

    // Every override below repeats one pattern: roots other than machine and users fail with
    // kInvalidParameter before the target registry is touched; the rest is forwarded unchanged.
    Result<RegistryValue> ReadValue(RegistryView view, RegistryRoot root, TextView key, TextView name) override {
        if (!Reachable(root)) return Failure(system_error::kInvalidParameter);
        return machine_->ReadValue(view, root, key, name);
    }
    Status WriteValue(RegistryView view, RegistryRoot root, TextView key, TextView name,
                      const RegistryValue& value) override {
        if (!Reachable(root)) return Failure(system_error::kInvalidParameter);
        return machine_->WriteValue(view, root, key, name, value);
    }
    Status DeleteValue(RegistryView view, RegistryRoot root, TextView key, TextView name) override {
        if (!Reachable(root)) return Failure(system_error::kInvalidParameter);
        return machine_->DeleteValue(view, root, key, name);
    }
    Status ProbeKey(RegistryView view, RegistryRoot root, TextView key) override {
        if (!Reachable(root)) return Failure(system_error::kInvalidParameter);
        return machine_->ProbeKey(view, root, key);
    }
    Status CreateKey(RegistryView view, RegistryRoot root, TextView key) override {
        if (!Reachable(root)) return Failure(system_error::kInvalidParameter);
        return machine_->CreateKey(view, root, key);
    }
    Status DeleteKey(RegistryView view, RegistryRoot root, TextView key) override {
        if (!Reachable(root)) return Failure(system_error::kInvalidParameter);
        return machine_->DeleteKey(view, root, key);
    }
    Status DeleteKeyTree(RegistryView view, RegistryRoot root, TextView key) override {
        if (!Reachable(root)) return Failure(system_error::kInvalidParameter);
        return machine_->DeleteKeyTree(view, root, key);
    }
    Result<std::vector<Text>> ListSubkeys(RegistryView view, RegistryRoot root, TextView key) override {
        if (!Reachable(root)) return Failure(system_error::kInvalidParameter);
        return machine_->ListSubkeys(view, root, key);
    }
    Result<std::vector<Text>> ListValues(RegistryView view, RegistryRoot root, TextView key) override {
        if (!Reachable(root)) return Failure(system_error::kInvalidParameter);
        return machine_->ListValues(view, root, key);
    }
    // Not limited by Reachable: it asks the target machine's own registry, so the name is matched
    // against that machine's computer_name and list of remote computers.
    Result<std::unique_ptr<Registry>> ConnectRemote(TextView computer) override {
        return machine_->ConnectRemote(computer);
    }

private:
    static bool Reachable(RegistryRoot root) {
        return root == RegistryRoot::LocalMachine || root == RegistryRoot::Users;
    }
    FakeRegistry* machine_;
    // Null when connected to this computer's own registry; machine_ then points at the registry
    // that made the connection.
    std::shared_ptr<FakeRegistry> owner_;
};

}  // namespace

FakeRegistry::FakeRegistry() {
    // Each root starts as an unnamed, empty node; roots are never replaced, so Node pointers into
    // a tree stay valid until their key is erased.
    for (auto& root : roots_) root = std::make_unique<Node>();
}

FakeRegistry::~FakeRegistry() = default;

// Splits a key path and applies 32-bit redirection. All lookups and deletions go through it, so
// HasKey, ReadValue and the deletes see the same redirected path.
std::vector<Text> FakeRegistry::Components(RegistryView view, RegistryRoot root, TextView key) const {
    // A trailing backslash names the same key, as the system's parser allows.
    std::vector<Text> components = Split(key, u'\\');
    if (!components.empty() && components.back().empty()) components.pop_back();
    // With split_views on, a 32-bit view of HKLM\SOFTWARE gets WOW6432Node inserted after the
    // first component: "Software\Foo" becomes Software, WOW6432Node, Foo, and "SOFTWARE" alone
    // becomes SOFTWARE, WOW6432Node. A path that already names WOW6432Node second is left as it
    // is, so redirection never happens twice.
    if (split_views && view == RegistryView::Bits32 && root == RegistryRoot::LocalMachine && !components.empty() &&
        EqualsNoCase(components[0], u"SOFTWARE") &&
        (components.size() < 2 || !EqualsNoCase(components[1], kRedirectedKey)))
        components.insert(components.begin() + 1, kRedirectedKey);
    return components;
}

// Example: a 32-bit "Software\Foo" under HKLM with split views gives
// "HKLM\Software\WOW6432Node\Foo"; components keep the caller's spelling.
Text FakeRegistry::StoredPath(RegistryView view, RegistryRoot root, TextView key) const {
    Text path = RootName(root);
    for (const Text& component : Components(view, root, key)) path += u"\\" + component;
    return path;
}

// Takes no lock; callers hold lock_. An empty component list yields the root node itself, and any
// missing step yields nullptr.
FakeRegistry::Node* FakeRegistry::Find(RegistryView view, RegistryRoot root, TextView key) {
    Node* node = roots_[static_cast<int>(root)].get();
    for (const Text& component : Components(view, root, key)) {
        auto it = node->subkeys.find(ToUpper(component));
        if (it == node->subkeys.end()) return nullptr;
        node = it->second.get();
    }
    return node;
}

// A path with an empty component, such as "A\\B" with a doubled separator, is refused outright
// with kFileNotFound instead of being looked up.
Result<FakeRegistry::Node*> FakeRegistry::Open(RegistryView view, RegistryRoot root, TextView key) {
    for (const Text& component : Components(view, root, key))
        if (component.empty()) return Failure(system_error::kFileNotFound);
    if (Node* node = Find(view, root, key)) return node;
    return Failure(system_error::kFileNotFound);
}

// All components are checked before the first insertion, so a refused path leaves the tree
// untouched. Missing keys along the way are created, each named with the spelling of its first
// creation; existing keys keep their name even when asked for in another case.
Result<FakeRegistry::Node*> FakeRegistry::Create(RegistryView view, RegistryRoot root, TextView key) {
    const std::vector<Text> components = Components(view, root, key);
    for (const Text& component : components)
        if (component.empty()) return Failure(system_error::kFileNotFound);
    Node* node = roots_[static_cast<int>(root)].get();
    for (const Text& component : components) {
        std::unique_ptr<Node>& child = node->subkeys[ToUpper(component)];
        if (!child) {
            child = std::make_unique<Node>();
            child->name = component;
        }
        node = child.get();
    }
    return node;
}

// When calls.Enter yields a failure, it is returned before any lookup; the same holds for every
// method that calls it.
Result<RegistryValue> FakeRegistry::ReadValue(RegistryView view, RegistryRoot root, TextView key, TextView name) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"ReadValue", Subject(view, root, key, name))) return *failure;
    Result<Node*> node = Open(view, root, key);
    if (!node) return node.error();
    auto value = (*node)->FindValue(name);
    if (value == (*node)->values.end()) return Failure(system_error::kFileNotFound);
    // The value is returned by value, so later writes do not affect what the caller holds.
    return value->second;
}

Status FakeRegistry::WriteValue(RegistryView view, RegistryRoot root, TextView key, TextView name,
                                const RegistryValue& value) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"WriteValue", Subject(view, root, key, name))) return *failure;
    // Writing creates the key and any missing parents, as CreateKey does; overwriting keeps the
    // value's original name spelling and place in ListValues.
    Result<Node*> node = Create(view, root, key);
    if (!node) return node.error();
    auto existing = (*node)->FindValue(name);
    if (existing != (*node)->values.end())
        existing->second = value;
    else
        (*node)->values.emplace_back(Text(name), value);
    return Status::Success();
}

Status FakeRegistry::DeleteValue(RegistryView view, RegistryRoot root, TextView key, TextView name) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"DeleteValue", Subject(view, root, key, name))) return *failure;
    Result<Node*> node = Open(view, root, key);
    if (!node) return node.error();
    auto value = (*node)->FindValue(name);
    if (value == (*node)->values.end()) return Failure(system_error::kFileNotFound);
    (*node)->values.erase(value);
    return Status::Success();
}

Status FakeRegistry::ProbeKey(RegistryView view, RegistryRoot root, TextView key) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"ProbeKey", Subject(view, root, key))) return *failure;
    return StatusOf(Open(view, root, key));
}

Status FakeRegistry::CreateKey(RegistryView view, RegistryRoot root, TextView key) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"CreateKey", Subject(view, root, key))) return *failure;
    return StatusOf(Create(view, root, key));
}

// The root itself (no components) and a key that still has subkeys are both refused with
// kAccessDenied; values alone do not block deletion.
Status FakeRegistry::DeleteKey(RegistryView view, RegistryRoot root, TextView key) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"DeleteKey", Subject(view, root, key))) return *failure;
    std::vector<Text> components = Components(view, root, key);
    if (components.empty()) return Failure(system_error::kAccessDenied);
    Result<Node*> node = Open(view, root, key);
    if (!node) return node.error();
    if (!(*node)->subkeys.empty()) return Failure(system_error::kAccessDenied);
    const Text last = ToUpper(components.back());
    components.pop_back();
    Node* parent = roots_[static_cast<int>(root)].get();
    // Open has already found every component, so operator[] here only finds existing entries and
    // inserts nothing.
    for (const Text& component : components) parent = parent->subkeys[ToUpper(component)].get();
    parent->subkeys.erase(last);
    return Status::Success();
}

// Like DeleteKey but without the subkey check; erasing the entry frees the whole subtree.
Status FakeRegistry::DeleteKeyTree(RegistryView view, RegistryRoot root, TextView key) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"DeleteKeyTree", Subject(view, root, key))) return *failure;
    std::vector<Text> components = Components(view, root, key);
    if (components.empty()) return Failure(system_error::kAccessDenied);
    Result<Node*> node = Open(view, root, key);
    if (!node) return node.error();
    const Text last = ToUpper(components.back());
    components.pop_back();
    Node* parent = roots_[static_cast<int>(root)].get();
    for (const Text& component : components) parent = parent->subkeys[ToUpper(component)].get();
    parent->subkeys.erase(last);
    return Status::Success();
}

// This and the methods after it, except the listings and remote ones, skip calls.Enter, so they
// are neither recorded nor subject to injected failures.
bool FakeRegistry::HasKey(RegistryView view, RegistryRoot root, TextView key) {
    std::lock_guard guard(lock_);
    return Find(view, root, key) != nullptr;
}

std::optional<RegistryValue> FakeRegistry::Value(RegistryView view, RegistryRoot root, TextView key, TextView name) {
    std::lock_guard guard(lock_);
    Node* node = Find(view, root, key);
    if (!node) return std::nullopt;
    auto value = node->FindValue(name);
    if (value == node->values.end()) return std::nullopt;
    return value->second;
}

void FakeRegistry::SetValue(RegistryView view, RegistryRoot root, TextView key, TextView name,
                            const RegistryValue& value) {
    std::lock_guard guard(lock_);
    // A path with an empty component is silently ignored instead of reported.
    Result<Node*> node = Create(view, root, key);
    if (!node) return;
    auto existing = (*node)->FindValue(name);
    if (existing != (*node)->values.end())
        existing->second = value;
    else
        (*node)->values.emplace_back(Text(name), value);
}

void FakeRegistry::RemoveValue(RegistryView view, RegistryRoot root, TextView key, TextView name) {
    std::lock_guard guard(lock_);
    if (Node* node = Find(view, root, key)) {
        auto existing = node->FindValue(name);
        if (existing != node->values.end()) node->values.erase(existing);
    }
}

// A no-op for the root or a missing key; otherwise the same erase as DeleteKeyTree.
void FakeRegistry::RemoveKeyTree(RegistryView view, RegistryRoot root, TextView key) {
    std::lock_guard guard(lock_);
    std::vector<Text> components = Components(view, root, key);
    if (components.empty() || !Find(view, root, key)) return;
    const Text last = ToUpper(components.back());
    components.pop_back();
    Node* parent = roots_[static_cast<int>(root)].get();
    for (const Text& component : components) parent = parent->subkeys[ToUpper(component)].get();
    parent->subkeys.erase(last);
}

Result<std::vector<Text>> FakeRegistry::ListSubkeys(RegistryView view, RegistryRoot root, TextView key) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"ListSubkeys", Subject(view, root, key))) return *failure;
    Result<Node*> node = Open(view, root, key);
    if (!node) return node.error();
    std::vector<Text> names;
    // Returns each child's stored name, in the map's upper-case order.
    for (const auto& [upper, child] : (*node)->subkeys) names.push_back(child->name);
    return names;
}

Result<std::vector<Text>> FakeRegistry::ListValues(RegistryView view, RegistryRoot root, TextView key) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"ListValues", Subject(view, root, key))) return *failure;
    Result<Node*> node = Open(view, root, key);
    if (!node) return node.error();
    std::vector<Text> names;
    for (const auto& value : (*node)->values) names.push_back(value.first);
    return names;
}

Result<std::unique_ptr<Registry>> FakeRegistry::ConnectRemote(TextView computer) {
    std::lock_guard guard(lock_);
    if (auto failure = calls.Enter(u"ConnectRemote", computer)) return *failure;
    // A leading pair of backslashes is stripped, so "\\SERVER" and "SERVER" name the same
    // computer.
    const TextView name = computer.starts_with(u"\\\\") ? computer.substr(2) : computer;
    // This computer's own name connects back to this registry without shared ownership.
    if (EqualsNoCase(name, computer_name)) return std::unique_ptr<Registry>(std::make_unique<RemoteRegistry>(*this, nullptr));
    // Names are stored lower-cased by AddRemoteComputer, so the lookup is case-insensitive.
    auto it = remote_computers.find(ToLower(name));
    if (it == remote_computers.end()) return Failure(system_error::kBadNetworkPath);
    return std::unique_ptr<Registry>(std::make_unique<RemoteRegistry>(*it->second, it->second));
}

// Repeated calls with the same name in any case return the same registry, created on first use
// with default construction.
FakeRegistry& FakeRegistry::AddRemoteComputer(TextView name) {
    std::lock_guard guard(lock_);
    std::shared_ptr<FakeRegistry>& machine = remote_computers[ToLower(name)];
    if (!machine) machine = std::make_shared<FakeRegistry>();
    return *machine;
}

}  // namespace zev::fake
