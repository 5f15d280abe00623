// The fake file system's searches, ranges, volume figures and INI reader.
#include <algorithm>

#include "platform/fake/fake_platform.h"

namespace zev::fake {

namespace {

// "*" matches any run of characters, "?" any one; letter case is ignored.
bool WildcardMatch(TextView name, TextView pattern) {
    // Matches with one-step backtracking. `star` remembers where the last '*' sits in the pattern
    // and `resume` where in the name that star began. On a mismatch the star takes one more name
    // character and matching resumes after it. Example: "setup.ini" against "s*.ini": 's' matches,
    // '*' is recorded at n=1, and each retry at '.' fails until resume reaches 5, where ".ini"
    // matches to the end.
    size_t n = 0, p = 0, star = TextView::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || LowerChar(pattern[p]) == LowerChar(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (star != TextView::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // Stars left over at the end of the pattern match the empty rest, so "a*" matches "a"; any
    // other leftover pattern character fails.
    return p == pattern.size();
}

// A key with no backslash is its own last component.
Text LastComponent(const Text& key) {
    const size_t slash = key.find_last_of(u'\\');
    return slash == Text::npos ? key : key.substr(slash + 1);
}

// A key with no backslash has an empty parent.
Text ParentKey(const Text& key) {
    const size_t slash = key.find_last_of(u'\\');
    return slash == Text::npos ? Text() : key.substr(0, slash);
}

// Blanks around the text and one pair of enclosing quotes removed.
Text ProfileValue(TextView text) {
    // Only a matching pair is removed, and only once: "'x'" gives x, "\"x'" stays as it is, and
    // "\"\"x\"\"" loses only its outer quotes.
    Text value = Trim(text);
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

Result<std::string> FakeFileSystem::ReadFileRange(TextView path, uint64_t offset, size_t length) {
    std::lock_guard guard(lock_);
    // A failure the test planned is returned before the path is even looked at.
    if (auto failure = Enter(u"ReadFileRange", path)) return *failure;
    if (Unreachable(path)) return SystemError(system_error::kPathNotFound, SystemMessage(system_error::kPathNotFound));
    auto it = files_.find(Key(path));
    if (it == files_.end()) return Missing(Key(path));
    // An offset at or past the end gives empty bytes, not an error. substr cuts the length to what
    // remains: 10 bytes, offset 8, length 5 gives 2 bytes.
    if (offset >= it->second.size()) return std::string();
    return it->second.substr(static_cast<size_t>(offset), length);
}

Result<std::vector<FileSystem::FoundEntry>> FakeFileSystem::FindEntries(TextView pattern) {
    std::lock_guard guard(lock_);
    if (auto failure = Enter(u"FindEntries", pattern)) return *failure;
    const Text key = Key(pattern);
    const Text folder = ParentKey(key);
    // A parent key of two characters or fewer, as for a bare name, is not checked against the
    // folders.
    if (folder.size() > 2 && !folders_.count(folder))
        return SystemError(system_error::kPathNotFound, SystemMessage(system_error::kPathNotFound));
    Text name_pattern = LastComponent(key);
    // "*.*" becomes "*", so names with no dot are found too, as the Windows search finds them.
    if (name_pattern == u"*.*") name_pattern = u"*";
    std::vector<FoundEntry> found;
    for (const auto& entry : files_)
        if (ParentKey(entry.first) == folder && WildcardMatch(LastComponent(entry.first), name_pattern))
            found.push_back({LastComponent(entry.first), false, false});
    for (const Text& entry : folders_)
        if (ParentKey(entry) == folder && WildcardMatch(LastComponent(entry), name_pattern))
            found.push_back({LastComponent(entry), true, false});
    // Files and folders are merged into one list sorted by name with plain character comparison.
    std::sort(found.begin(), found.end(), [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
    return found;
}

Result<FileSystem::VolumeSpace> FakeFileSystem::QueryVolumeSpace(TextView path) {
    std::lock_guard guard(lock_);
    // The query is kept in volume_queries before any planned failure, so a test sees every
    // attempt.
    volume_queries.emplace_back(path);
    if (auto failure = Enter(u"QueryVolumeSpace", path)) return *failure;
    // With no volume_space set, the query fails as if the path did not exist.
    if (!volume_space) return SystemError(system_error::kPathNotFound, SystemMessage(system_error::kPathNotFound));
    return *volume_space;
}

Text FakeFileSystem::ReadProfileString(TextView file, TextView section, TextView key, size_t buffer_characters) {
    (void)Enter(u"ReadProfileString", file);  // the profile reader has no failure to plan
    // A missing file reads as an empty value, as an absent key does.
    const std::optional<std::string> bytes = Contents(file);
    if (!bytes) return Text();
    Text text = FromUtf8(*bytes);
    // A leading byte-order mark is dropped so that a section header on the first line is still
    // recognised.
    if (text.starts_with(u"\uFEFF")) text.erase(0, 1);
    bool in_section = false;
    for (Text line : Split(text, u'\n')) {
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        const Text trimmed = Trim(line);
        if (trimmed.starts_with(u"[")) {
            const size_t close = trimmed.find(u']');
            // The section name is trimmed and compared without case. A "[" with no "]" leaves the
            // reader outside every section.
            in_section = close != Text::npos && EqualsNoCase(Trim(TextView(trimmed).substr(1, close - 1)), section);
            continue;
        }
        const size_t equals = trimmed.find(u'=');
        if (!in_section || equals == Text::npos) continue;
        if (!EqualsNoCase(Trim(TextView(trimmed).substr(0, equals)), key)) continue;
        Text value = ProfileValue(TextView(trimmed).substr(equals + 1));
        // The buffer counts the terminator, and 0 means no limit: buffer 5 and value "abcdefg"
        // give "abcd".
        if (buffer_characters > 0 && value.size() > buffer_characters - 1) value.resize(buffer_characters - 1);
        // The first matching key in the section wins.
        return value;
    }
    return Text();
}

}  // namespace zev::fake
