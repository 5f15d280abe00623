/*
 * Stores the engine's variables in a chained hash table whose names match regardless of letter
 * case, wrapped by a manager that takes lock_ in each public method. TStringHashTable hashes a
 * case-folded name, grows by doubling, counts every change and separately each change to a watched
 * name, and refuses changes while an enumeration is running. TVariableManager adds copying
 * lookups, a silent mode that upper-cases names and leaves command-line names as they are,
 * comma-text import and export, and expansion through the substitution functions. Variables()
 * hands out the process-wide store that those functions use by default.
 */
#include "script/variable_manager.h"

#include "script/comma_text.h"
#include "script/substitution.h"

namespace zev {

namespace {

constexpr size_t kFirstBucketCount = 32;
// Entries per bucket before the table doubles.
constexpr size_t kLoadFactor = 2;

// The hash modulo the bucket count. Bucket counts are powers of two (32, then doubling),
// so the remainder is a mask; this runs on every lookup.
size_t BucketOf(uint32_t hash, size_t bucket_count) {
    // Works only because every bucket count is a power of two; with 32 buckets, hash 0x672 lands
    // in bucket 0x12.
    return hash & (bucket_count - 1);
}

// True when value is exactly "$" + name + "$" ignoring case, for example name X with value "$x$"
// (length 3 = 1 + 2); such a value is stored as the empty text instead.
bool IsOwnReference(TextView name, TextView value) {
    return value.size() == name.size() + 2 && value.front() == u'$' && value.back() == u'$' &&
           EqualsNoCase(value.substr(1, name.size()), name);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TStringHashTable

TStringHashTable::~TStringHashTable() {
    for (Entry* head : buckets_) {
        while (head != nullptr) {
            Entry* next = head->next;
            delete head;
            head = next;
        }
    }
}

uint32_t TStringHashTable::Hash(TextView name) {
    uint32_t hash = 0;
    for (char16_t unit : name) {
        // Each unit is lowered before it is mixed in, so names that differ only in case hash
        // alike; FindEntry depends on that. "ab" gives 0x61, then (0x61 << 4) + 0x62 = 0x672.
        hash = (hash << 4) + LowerChar(unit);
        const uint32_t high = hash & 0xF0000000u;
        // Folds the top nibble back into the low bits and clears it, so the hash never uses its
        // top four bits.
        if (high != 0) hash ^= high >> 24;
        hash &= ~high;
    }
    return hash;
}

void TStringHashTable::ThrowIfIterating() const {
    if (iterating_ != 0) throw CollectionError("Can not modify a collection while iterating");
}

TStringHashTable::Entry* TStringHashTable::FindEntry(TextView name, uint32_t hash) const {
    if (buckets_.empty()) return nullptr;
    for (Entry* entry = buckets_[BucketOf(hash, buckets_.size())]; entry != nullptr; entry = entry->next)
        if (entry->hash == hash && EqualsNoCase(entry->name, name)) return entry;
    return nullptr;
}

void TStringHashTable::Grow() {
    const size_t new_count = buckets_.empty() ? kFirstBucketCount : buckets_.size() * 2;
    std::vector<Entry*> grown(new_count, nullptr);
    // Each old chain is walked from its head and every entry pushed onto the head of its
    // new chain; the resulting order is visible through ForEach.
    for (Entry* head : buckets_) {
        while (head != nullptr) {
            Entry* next = head->next;
            Entry*& target = grown[BucketOf(head->hash, new_count)];
            head->next = target;
            target = head;
            head = next;
        }
    }
    buckets_.swap(grown);
    // The table doubles again once the entry count reaches twice the bucket count.
    growth_limit_ = buckets_.size() * kLoadFactor;
}

void TStringHashTable::Set(TextView name, TextView value) {
    // An empty name is ignored without any error and without counting a change.
    if (name.empty()) return;
    ThrowIfIterating();
    const uint32_t hash = Hash(name);
    if (Entry* existing = FindEntry(name, hash)) {
        ReplaceValue(*existing, value);
        return;
    }
    // Adding a watched name counts as a watched change as well.
    changes_.fetch_add(1, std::memory_order_release);
    if (IsWatched(hash, name)) watched_changes_.fetch_add(1, std::memory_order_release);
    if (count_ >= growth_limit_) Grow();
    Entry*& head = buckets_[BucketOf(hash, buckets_.size())];
    // A new entry goes to the head of its chain.
    head = new Entry{hash, Text(name), Text(value), head};
    ++count_;
}

// A write grows a full table even when it only replaces a value, so the moment of
// growth, and with it the enumeration order, does not depend on which kind of write came.
void TStringHashTable::ReplaceValue(Entry& entry, TextView value) {
    changes_.fetch_add(1, std::memory_order_release);
    // A watched change is counted only when the value really differs; changes_ rises for every
    // write.
    if (IsWatched(entry.hash, entry.name) && entry.value != value)
        watched_changes_.fetch_add(1, std::memory_order_release);
    if (count_ >= growth_limit_) Grow();
    entry.value.assign(value);
}

void TStringHashTable::Watch(TextView name) {
    const uint32_t hash = Hash(name);
    // Duplicates are skipped ignoring case; a name can be watched before any variable of that name
    // exists.
    if (!IsWatched(hash, name)) watched_.emplace_back(hash, Text(name));
}

bool TStringHashTable::IsWatched(uint32_t hash, TextView name) const {
    for (const auto& [watched_hash, watched_name] : watched_)
        if (watched_hash == hash && EqualsNoCase(watched_name, name)) return true;
    return false;
}

bool TStringHashTable::Replace(TextView name, TextView value) {
    if (name.empty()) return false;
    ThrowIfIterating();
    Entry* existing = FindEntry(name, Hash(name));
    // Unlike Set, a missing name is not created.
    if (existing == nullptr) return false;
    ReplaceValue(*existing, value);
    return true;
}

const Text* TStringHashTable::Find(TextView name) const {
    if (name.empty()) return nullptr;
    return Find(name, Hash(name));
}

// The caller's hash must equal Hash(name), or the search looks in the wrong bucket and finds
// nothing.
const Text* TStringHashTable::Find(TextView name, uint32_t hash) const {
    if (name.empty()) return nullptr;
    const Entry* entry = FindEntry(name, hash);
    return entry != nullptr ? &entry->value : nullptr;
}

bool TStringHashTable::Remove(TextView name) {
    ThrowIfIterating();
    if (name.empty() || buckets_.empty()) return false;
    changes_.fetch_add(1, std::memory_order_release);
    const uint32_t hash = Hash(name);
    // Walking the link pointers lets a chain head and an inner entry be unlinked the same way.
    for (Entry** link = &buckets_[BucketOf(hash, buckets_.size())]; *link != nullptr; link = &(*link)->next) {
        Entry* entry = *link;
        if (entry->hash == hash && EqualsNoCase(entry->name, name)) {
            if (IsWatched(hash, name)) watched_changes_.fetch_add(1, std::memory_order_release);
            *link = entry->next;
            delete entry;
            --count_;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// TVariableManager

TVariableManager::TVariableManager() : table_(std::make_unique<TStringHashTable>()) {}

TVariableManager::~TVariableManager() = default;

void TVariableManager::SetItem(TextView name, TextView value) {
    std::lock_guard guard(lock_);
    table_->Set(name, value);
}

bool TVariableManager::Exists(TextView name) const {
    std::lock_guard guard(lock_);
    return table_->Find(name) != nullptr;
}

std::optional<Text> TVariableManager::Lookup(TextView name) const {
    std::lock_guard guard(lock_);
    const Text* value = table_->Find(name);
    // The value is copied while the lock is held, so the result stays valid after later writes.
    if (value == nullptr) return std::nullopt;
    return *value;
}

std::optional<Text> TVariableManager::LookupAtMost(TextView name, size_t max_length) const {
    std::lock_guard guard(lock_);
    const Text* value = table_->Find(name);
    // The length is checked before copying, so a value too long for the caller is never copied.
    if (value == nullptr || value->size() > max_length) return std::nullopt;
    return *value;
}

bool TVariableManager::Holds(const HashedName& name, TextView value) const {
    std::lock_guard guard(lock_);
    const Text* stored = table_->Find(name.name, name.hash);
    return stored != nullptr && *stored == value;
}

void TVariableManager::Watch(TextView name) {
    std::lock_guard guard(lock_);
    table_->Watch(name);
}

void TVariableManager::Remove(TextView name) {
    std::lock_guard guard(lock_);
    table_->Remove(name);
}

size_t TVariableManager::GetPairs(std::vector<Text>& list) const {
    std::lock_guard guard(lock_);
    list.clear();
    // Two items per entry: the flat list alternates name and value in the table's enumeration
    // order.
    list.reserve(table_->Count() * 2);
    table_->ForEach([&list](const Text& name, const Text& value) {
        list.push_back(name);
        list.push_back(value);
    });
    return list.size();
}

size_t TVariableManager::GetNames(std::vector<Text>& list) const {
    std::lock_guard guard(lock_);
    list.clear();
    list.reserve(table_->Count());
    table_->ForEach([&list](const Text& name, const Text&) { list.push_back(name); });
    return list.size();
}

void TVariableManager::RemoveAll() {
    std::lock_guard guard(lock_);
    std::vector<Text> names;
    // All names are gathered before any is removed, so no removal happens inside the enumeration.
    GetNames(names);
    for (const Text& name : names) Remove(name);
}

void TVariableManager::RemoveIfExists(TextView name) {
    if (name.empty()) return;
    std::lock_guard guard(lock_);
    if (Exists(name)) Remove(name);
}

Text TVariableManager::ExportCommaText() const {
    std::vector<Text> pairs;
    GetPairs(pairs);
    return WriteCommaText(pairs);
}

void TVariableManager::ImportCommaText(TextView text) {
    // The text is parsed before the lock is taken; items go in pairs, and a trailing odd item is
    // ignored.
    const std::vector<Text> items = ReadCommaText(text);
    std::lock_guard guard(lock_);
    for (size_t i = 0; i + 1 < items.size(); i += 2) SetItem(items[i], items[i + 1]);
}

Text TVariableManager::ValueOf(TextView name) const {
    std::lock_guard guard(lock_);
    const Text* value = table_->Find(name);
    // A missing variable and an empty value both give the empty text; Lookup tells them apart.
    return value == nullptr ? Text() : *value;
}

Text TVariableManager::ValueOf(const HashedName& name) const {
    std::lock_guard guard(lock_);
    const Text* value = table_->Find(name.name, name.hash);
    return value == nullptr ? Text() : *value;
}

bool TVariableManager::IsCommandLineName(TextView name) const {
    // Only even positions hold names. This reads command_line_pairs_ without taking lock_; its
    // caller Assign holds it.
    for (size_t i = 0; i < command_line_pairs_.size(); i += 2)
        if (EqualsNoCase(command_line_pairs_[i], name)) return true;
    return false;
}

void TVariableManager::Assign(TextView name, TextView value, TextView origin) {
    std::lock_guard guard(lock_);
    const Text key = silent_ ? ToUpper(name) : Text(name);
    // In silent mode a variable set on the command line keeps its value unless the write comes
    // from kInjectOverrideLabel; with "PATH" on the command line, assigning "path" is dropped.
    if (silent_ && IsCommandLineName(key) && origin != TextView(kInjectOverrideLabel)) return;
    // An existing variable is overwritten in place, with a reference to itself stored as the empty
    // text; only a missing one goes on to be created.
    if (table_->Replace(key, IsOwnReference(key, value) ? TextView() : value)) return;
    AssignOrCreate(key, value, origin);
}

void TVariableManager::AssignOrCreate(TextView name, TextView value, TextView origin) {
    if (name.empty()) return;
    std::lock_guard guard(lock_);
    const Text key = silent_ ? ToUpper(name) : Text(name);
    const TextView stored = IsOwnReference(key, value) ? TextView() : value;
    // An existing name is routed through Assign so that the silent-mode rules apply; otherwise the
    // variable is created with the value already checked for a reference to itself.
    if (table_->Find(key) != nullptr)
        Assign(key, stored, origin);
    else
        table_->Set(key, stored);
}

void TVariableManager::SetSilent(bool silent) {
    std::lock_guard guard(lock_);
    silent_ = silent;
}

bool TVariableManager::Silent() const {
    std::lock_guard guard(lock_);
    return silent_;
}

void TVariableManager::SetCommandLinePairs(std::vector<Text> alternating_names_and_values) {
    std::lock_guard guard(lock_);
    command_line_pairs_ = std::move(alternating_names_and_values);
}

Text TVariableManager::Expand(TextView text) const {
    // Expands against this store instead of the process-wide one.
    return zev::Expand(text, *this);
}

Text TVariableManager::ExpandQuoted(TextView text) const {
    return zev::ExpandQuoted(text, *this);
}

size_t TVariableManager::BucketCount() const {
    std::lock_guard guard(lock_);
    return table_->BucketCount();
}

TVariableManager& Variables() {
    // Never destroyed: worker threads may still read it while the process ends.
    static TVariableManager* const store = new TVariableManager();
    return *store;
}

}  // namespace zev
