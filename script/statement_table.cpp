#include "script/statement_table.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zev {

namespace {

const Text kEmpty;

std::string Quoted(TextView text) { return "\"" + ToUtf8(text) + "\""; }

// A hash that agrees with EqualsNoCase: texts equal without regard to letter case hash
// alike. ASCII texts are hashed four units at a time with their case bit set (which
// folds the letters; other units may fold together too, costing only a comparison);
// any other text unit by unit through LowerChar.
uint32_t HashNoCase(TextView text) {
    const size_t n = text.size();
    const char16_t* p = text.data();
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if (word & 0xFF80FF80FF80FF80ull) break;
        h = (h ^ (word | 0x0020002000200020ull)) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; i < n; ++i) {
        const char16_t c = p[i];
        h = (h ^ (c < 0x80 ? static_cast<char16_t>(c | 0x20) : LowerChar(c))) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    return static_cast<uint32_t>(h ^ (h >> 29));
}

// Writes a line given in UTF-8 as zev::AppendUtf8 decodes it to out, which has room for
// line.size() units (never fewer bytes than units); the units written. ASCII is widened
// eight bytes at a time; the rest of a line from its first non-ASCII byte goes through
// zev::AppendUtf8.
size_t WriteUtf8Line(char16_t* out, std::string_view line) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    const size_t n = line.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (word & 0x8080808080808080ull) break;
        for (size_t k = 0; k < 8; ++k) out[i + k] = bytes[i + k];
    }
    for (; i < n && bytes[i] < 0x80; ++i) out[i] = bytes[i];
    if (i == n) return n;
    Text rest;
    zev::AppendUtf8(rest, line.substr(i));
    std::memcpy(out + i, rest.data(), rest.size() * sizeof(char16_t));
    return i + rest.size();
}

// Fixed lines are the first lines of their section; a section too short to hold
// them reads the missing ones as empty rather than borrowing lines of the next.
class SectionReader {
public:
    SectionReader(const ScriptSections& sections, int number)
        : lines_(sections.Section(number)), first_line_(sections.first_line[number - 1]),
          number_(number) {}

    const Text& Fixed(size_t index) const { return index < lines_.size() ? lines_[index] : kEmpty; }

    int64_t FixedNumber(size_t index, const char* what) const {
        std::optional<int64_t> value = ParseInt(Fixed(index));
        if (!value) {
            // A missing line is reported at the section's "$" line.
            size_t line = first_line_ + std::min(index, lines_.size());
            throw ScriptLoadError("line " + std::to_string(line) + ", section " +
                                  std::to_string(number_) + " (" + what + "): " +
                                  Quoted(Fixed(index)) + " is not a whole number");
        }
        return *value;
    }

    std::vector<Text> ListAfter(size_t fixed_count) const {
        if (fixed_count >= lines_.size()) return {};
        return std::vector<Text>(lines_.begin() + static_cast<std::ptrdiff_t>(fixed_count), lines_.end());
    }

    IndexedLines IndexedListAfter(size_t fixed_count) const {
        IndexedLines list(true);
        for (size_t i = fixed_count; i < lines_.size(); ++i) list.Append(lines_[i]);
        return list;
    }

private:
    const std::vector<Text>& lines_;
    size_t first_line_;
    int number_;
};

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

}  // namespace

namespace {

// Calls line(section, text) for every line of the thirteen sections (section 0-based,
// the "$" lines left out) and records the 1-based file line where each section starts.
template <typename LineSink>
void SplitScriptSections(std::string_view bytes, std::array<size_t, kScriptSectionCount>& first_line,
                         LineSink&& line_sink) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    size_t section = 0;
    size_t line_number = 0;
    bool section_started = false;
    size_t position = 0;
    while (section < kScriptSectionCount && position < bytes.size()) {
        size_t end = bytes.find('\n', position);
        std::string_view line = end == std::string_view::npos ? bytes.substr(position)
                                                              : bytes.substr(position, end - position);
        position = end == std::string_view::npos ? bytes.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++line_number;
        if (!section_started) {
            first_line[section] = line_number;
            section_started = true;
        }
        if (line == "$") {
            ++section;
            section_started = false;
            continue;
        }
        line_sink(section, line);
    }
    if (section < kScriptSectionCount) {
        throw ScriptLoadError("script ends after line " + std::to_string(line_number) +
                              " inside section " + std::to_string(section + 1) +
                              "; each of the 13 sections must end with a line \"$\"");
    }
}

// The number of line feeds in the text, eight bytes at a time.
size_t CountLineFeeds(std::string_view text) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    size_t count = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        const uint64_t x = word ^ (kOnes * '\n');
        // The high bit of each byte of x that is zero (a line feed in the word), counted
        // by one multiplication (no population-count instruction on every processor).
        const uint64_t zero = ~((((x & ~kHigh) + ~kHigh) | x)) & kHigh;
        count += static_cast<size_t>(((zero >> 7) * kOnes) >> 56);
    }
    for (; i < text.size(); ++i) count += text[i] == '\n';
    return count;
}

// Upper bounds of the lines and text units of each section, for reserving room: the
// sections' "$" lines are found by looking at the "$" characters only (much rarer than
// line ends), and a section's line count is the number of its line feeds. Agrees with
// SplitScriptSections on where sections end; stops quietly on a text that ends early
// (the split reports it).
void MeasureScriptSections(std::string_view bytes, std::array<size_t, kScriptSectionCount>& lines,
                           std::array<size_t, kScriptSectionCount>& units) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    size_t section = 0;
    size_t start = 0;  // where the section's first line begins
    for (size_t search = 0; section < kScriptSectionCount;) {
        const size_t dollar = bytes.find('$', search);
        if (dollar == std::string_view::npos) return;
        search = dollar + 1;
        if (dollar > 0 && bytes[dollar - 1] != '\n') continue;
        const size_t after = dollar + 1;
        const bool alone = after == bytes.size() || bytes[after] == '\n' ||
                           (bytes[after] == '\r' && (after + 1 == bytes.size() || bytes[after + 1] == '\n'));
        if (!alone) continue;
        const std::string_view body = bytes.substr(start, dollar - start);
        lines[section] = CountLineFeeds(body);
        units[section] = body.size() - lines[section];  // no line keeps its line feed
        ++section;
        const size_t line_end = bytes.find('\n', after);
        start = line_end == std::string_view::npos ? bytes.size() : line_end + 1;
        search = start;
    }
}

// A parameter line that stands for a lone "$": "$WILD_DOLLAR$" or "$DOLLAR$", letter
// case ignored (ASCII only, as both are).
bool IsDollarToken(std::string_view line) {
    auto equals = [line](std::string_view token) {
        if (line.size() != token.size()) return false;
        for (size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != token[i]) return false;
        }
        return true;
    };
    return !line.empty() && line.front() == '$' && (equals("$WILD_DOLLAR$") || equals("$DOLLAR$"));
}

}  // namespace

ScriptSections ReadScriptSections(std::string_view bytes) {
    ScriptSections sections;
    SplitScriptSections(bytes, sections.first_line,
                        [&sections](size_t section, std::string_view line) {
                            sections.lines[section].push_back(FromUtf8(line));
                        });
    return sections;
}

// --- IndexedLines -------------------------------------------------------------------

IndexedLines::UnitBuffer& IndexedLines::UnitBuffer::operator=(const UnitBuffer& other) {
    if (this == &other) return *this;
    clear();
    append(other.data(), other.size());
    return *this;
}

void IndexedLines::UnitBuffer::reserve(size_t units) {
    if (units <= capacity_) return;
    std::unique_ptr<char16_t[]> grown(new char16_t[units]);
    if (size_ > 0) std::memcpy(grown.get(), units_.get(), size_ * sizeof(char16_t));
    units_ = std::move(grown);
    capacity_ = units;
}

char16_t* IndexedLines::UnitBuffer::Extend(size_t count) {
    if (size_ + count > capacity_) reserve(std::max(size_ + count, capacity_ * 2));
    return units_.get() + size_;
}

void IndexedLines::UnitBuffer::append(const char16_t* units, size_t count) {
    if (count == 0) return;
    std::memcpy(Extend(count), units, count * sizeof(char16_t));
    size_ += count;
}

void IndexedLines::UnitBuffer::clear() {
    units_.reset();
    size_ = 0;
    capacity_ = 0;
}

void IndexedLines::Append(TextView line) {
    if (starts_.empty()) starts_.push_back(0);
    buffer_.append(line.data(), line.size());
    starts_.push_back(static_cast<uint32_t>(buffer_.size()));
    if (indexed_) IndexLast();
}

void IndexedLines::AppendUtf8(std::string_view line) {
    if (starts_.empty()) starts_.push_back(0);
    buffer_.Commit(WriteUtf8Line(buffer_.Extend(line.size()), line));
    starts_.push_back(static_cast<uint32_t>(buffer_.size()));
    if (indexed_) IndexLast();
}

void IndexedLines::Reserve(size_t lines, size_t units) {
    starts_.reserve(Count() + lines + 1);
    buffer_.reserve(buffer_.size() + units);
    if (indexed_ && (Count() + lines) * 2 > slots_.size()) {
        size_t slots = 16;
        while (slots < (Count() + lines) * 2) slots *= 2;
        slots_.assign(slots, 0);
        Reindex();
    }
}

void IndexedLines::Clear() {
    buffer_.clear();
    starts_.clear();
    slots_.clear();
}

std::vector<Text> IndexedLines::Lines() const {
    std::vector<Text> lines;
    lines.reserve(Count());
    for (size_t i = 0; i < Count(); ++i) lines.emplace_back(At(i));
    return lines;
}

void IndexedLines::IndexLast() {
    if (Count() * 2 > slots_.size()) {
        Reindex();
        return;
    }
    const size_t index = Count() - 1;
    const size_t mask = slots_.size() - 1;
    const TextView line = At(index);
    for (size_t slot = HashNoCase(line) & mask;; slot = (slot + 1) & mask) {
        if (slots_[slot] == 0) {
            slots_[slot] = static_cast<uint32_t>(index + 1);
            return;
        }
        // The first line of equal text keeps the entry.
        if (EqualsNoCase(At(slots_[slot] - 1), line)) return;
    }
}

size_t IndexedLines::IndexOf(TextView text) const {
    if (!indexed_) {
        for (size_t i = 0; i < Count(); ++i)
            if (EqualsNoCase(At(i), text)) return i;
        return npos;
    }
    if (slots_.empty()) return npos;
    const size_t mask = slots_.size() - 1;
    for (size_t slot = HashNoCase(text) & mask; slots_[slot] != 0; slot = (slot + 1) & mask)
        if (EqualsNoCase(At(slots_[slot] - 1), text)) return slots_[slot] - 1;
    return npos;
}

void IndexedLines::Replace(size_t index, TextView line) {
    if (index >= Count()) return;
    std::vector<Text> lines = Lines();
    lines[index] = Text(line);
    Clear();
    for (const Text& kept : lines) Append(kept);
}

void IndexedLines::Reindex() {
    size_t count = std::max<size_t>(slots_.size(), 16);
    while (count < Count() * 2) count *= 2;
    slots_.assign(count, 0);
    const size_t mask = count - 1;
    for (size_t i = 0; i < Count(); ++i) {
        const TextView line = At(i);
        for (size_t slot = HashNoCase(line) & mask;; slot = (slot + 1) & mask) {
            if (slots_[slot] == 0) {
                slots_[slot] = static_cast<uint32_t>(i + 1);
                break;
            }
            if (EqualsNoCase(At(slots_[slot] - 1), line)) break;
        }
    }
}

// --- StatementTable -----------------------------------------------------------------

void StatementTable::Load(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    const std::string shown(name.begin(), name.end());
    std::ifstream file(path, std::ios::binary);
    if (!file) throw ScriptLoadError("cannot open the script file \"" + shown + "\"");
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw ScriptLoadError("cannot read the script file \"" + shown + "\"");
    LoadFromBytes(bytes);
}

void StatementTable::LoadFromBytes(std::string_view bytes) {
    Clear();
    // The per-statement lists go straight into their buffers; the other sections are
    // small and are read through ScriptSections. Section 12's first line is the code
    // page, its other lines the source positions.
    IndexedLines* const lists[kScriptSectionCount] = {&commands_, &identifiers_, &parameters_, &flags_, nullptr,
                                                      nullptr,    &media_,       nullptr,      nullptr, nullptr,
                                                      nullptr,    &positions_,   nullptr};
    constexpr size_t kPositions = 11;
    // First the lines and bytes of each list, so that each buffer is allocated once.
    std::array<size_t, kScriptSectionCount> lines{};
    std::array<size_t, kScriptSectionCount> units{};
    MeasureScriptSections(bytes, lines, units);
    ScriptSections sections;
    for (size_t i = 0; i < kScriptSectionCount; ++i)
        if (lists[i] != nullptr) lists[i]->Reserve(lines[i], units[i]);
    SplitScriptSections(bytes, sections.first_line, [&](size_t section, std::string_view line) {
        if (section == kPositions && sections.lines[section].empty()) {
            sections.lines[section].push_back(FromUtf8(line));
        } else if (IndexedLines* list = lists[section]) {
            list->AppendUtf8(section == 2 && IsDollarToken(line) ? std::string_view("$") : line);
        } else {
            sections.lines[section].push_back(FromUtf8(line));
        }
    });

    const SectionReader s5(sections, 5);
    product_.product_code = s5.Fixed(0);
    product_.product_title = s5.Fixed(1);
    plugins_ = s5.IndexedListAfter(2);

    const SectionReader s6(sections, 6);
    product_.publisher = s6.Fixed(0);
    product_.contact = s6.Fixed(1);
    product_.help_link = s6.Fixed(2);
    product_.update_url = s6.Fixed(3);
    product_.comments = s6.Fixed(4);
    product_.display_version = s6.Fixed(5);
    passwords_ = s6.ListAfter(6);

    const SectionReader s8(sections, 8);
    product_.media_mode = s8.FixedNumber(0, "media mode");
    component_sizes_ = s8.ListAfter(1);

    const SectionReader s9(sections, 9);
    product_.revision_code = s9.Fixed(0);
    media_files_ = s9.ListAfter(1);

    const SectionReader s10(sections, 10);
    product_.language_dialog = s10.Fixed(0) == u"TRUE";
    product_.default_language = s10.Fixed(1);
    headers_ = s10.ListAfter(2);
    // Pairs are header first, index second; the first pair naming an index wins.
    for (size_t i = 1; i < headers_.size(); i += 2) header_by_index_.try_emplace(headers_[i], i - 1);

    compile_vars_ = sections.Section(11);

    const SectionReader s12(sections, 12);
    product_.code_page = s12.FixedNumber(0, "code page");

    const SectionReader s13(sections, 13);
    product_.total_file_size = s13.FixedNumber(0, "total file size");
    file_table_ = s13.ListAfter(1);

    FindParameterBlocks();
}

void StatementTable::Clear() {
    commands_.Clear();
    identifiers_.Clear();
    parameters_.Clear();
    blocks_.clear();
    flags_.Clear();
    media_.Clear();
    plugins_.Clear();
    positions_.Clear();
    product_ = ProductValues{};
    passwords_.clear();
    component_sizes_.clear();
    media_files_.clear();
    headers_.clear();
    header_by_index_.clear();
    compile_vars_.clear();
    file_table_.clear();
}

SourcePosition StatementTable::Position(size_t index) const {
    if (index >= positions_.Count()) return {Text(), -1};
    const TextView text = positions_.At(index);
    size_t star = text.find(u'*');
    if (star == TextView::npos) return {Text(text), -1};
    std::optional<int64_t> line = ParseInt(text.substr(star + 1));
    return {Text(text.substr(0, star)), line ? *line : -1};
}

Text StatementTable::SourceFileTitle(size_t index) const {
    Text file = Position(index).file;
    size_t slash = file.find_last_of(u"\\/");
    if (slash != Text::npos) file.erase(0, slash + 1);
    size_t dot = file.rfind(u'.');
    if (dot != Text::npos && dot > 0) file.erase(dot);
    return file;
}

bool StatementTable::IsVisible(size_t index) const {
    return index < commands_.Count() && Flag(index) != u"C" && Command(index) != u"Ignore";
}

TextView StatementTable::ParameterOf(size_t statement, size_t n) const {
    const size_t at = ParameterBlock(statement);
    if (at == IndexedLines::npos || n >= parameters_.Count() - at) return TextView();
    return parameters_.At(at + n);
}

// One pass over section 3 with a hash table of the identifiers: each identifier gets the
// first line equal to it, which is what looking the identifier up among all the lines
// gives, at a fraction of the cost of indexing every parameter line. Each slot keeps the
// hash of its identifier, so that texts are compared only when their hashes agree
// (identifiers of one script often share all but their last few characters).
void StatementTable::FindParameterBlocks() {
    const size_t statements = identifiers_.Count();
    blocks_.assign(statements, IndexedLines::npos);
    if (statements == 0) return;
    size_t slot_count = 16;
    while (slot_count < statements * 2) slot_count *= 2;
    const size_t mask = slot_count - 1;
    struct Slot {
        uint32_t owner = 0;  // 0 when empty, else statement + 1 of the first statement with that identifier
        uint32_t hash = 0;
    };
    std::vector<Slot> slots(slot_count);
    std::vector<size_t> first(statements, IndexedLines::npos);  // per slot owner: first line found
    std::array<bool, 257> lengths{};  // identifier lengths, 256 standing for any longer
    std::vector<uint32_t> owner_of(statements, 0);  // statement + 1 of the owner; 0: no identifier
    // The hashes of a few identifiers ahead are worked out first and their slots fetched
    // into the cache while the earlier ones are placed: the table is too large for the
    // cache, and each placement would otherwise wait for memory.
    constexpr size_t kAhead = 16;
    std::array<uint32_t, kAhead> hashes{};
    auto hash_of = [&](size_t statement) {
        const TextView identifier = identifiers_.At(statement);
        const uint32_t hash = identifier.empty() ? 0 : HashNoCase(identifier);
        if (!identifier.empty()) __builtin_prefetch(&slots[hash & mask]);
        hashes[statement % kAhead] = hash;
    };
    for (size_t statement = 0; statement < std::min(statements, kAhead); ++statement) hash_of(statement);
    for (size_t statement = 0; statement < statements; ++statement) {
        const TextView identifier = identifiers_.At(statement);
        const uint32_t hash = hashes[statement % kAhead];
        if (statement + kAhead < statements) hash_of(statement + kAhead);
        // A statement without an identifier has no block: an empty identifier would
        // otherwise find whatever empty line section 3 holds.
        if (identifier.empty()) continue;
        lengths[std::min<size_t>(identifier.size(), 256)] = true;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            Slot& here = slots[slot];
            if (here.owner == 0) {
                here = {static_cast<uint32_t>(statement + 1), hash};
                owner_of[statement] = here.owner;
                break;
            }
            if (here.hash == hash && EqualsNoCase(identifiers_.At(here.owner - 1), identifier)) {
                owner_of[statement] = here.owner;
                break;
            }
        }
    }
    // Blocks mostly follow in the order of their statements: a line that is exactly the
    // identifier of the statement after the last one found belongs to that statement's
    // owner without a look into the table.
    size_t unfound = statements;
    size_t expected = 0;
    for (size_t line = 0; line < parameters_.Count() && unfound > 0; ++line) {
        const TextView text = parameters_.At(line);
        if (!lengths[std::min<size_t>(text.size(), 256)]) continue;
        size_t owner = IndexedLines::npos;
        while (expected < statements && owner_of[expected] == 0) ++expected;
        const TextView wanted = expected < statements ? identifiers_.At(expected) : TextView();
        if (expected < statements && wanted.size() == text.size() &&
            std::memcmp(wanted.data(), text.data(), text.size() * sizeof(char16_t)) == 0) {
            owner = owner_of[expected] - 1;
            ++expected;
        } else {
            const uint32_t hash = HashNoCase(text);
            for (size_t slot = hash & mask; slots[slot].owner != 0; slot = (slot + 1) & mask) {
                const Slot& here = slots[slot];
                if (here.hash != hash || !EqualsNoCase(identifiers_.At(here.owner - 1), text)) continue;
                owner = here.owner - 1;
                break;
            }
            if (owner == IndexedLines::npos) continue;
            // Statements whose owner this is follow from here.
            expected = owner + 1;
        }
        if (first[owner] == IndexedLines::npos) {
            first[owner] = line;
            --unfound;
        }
    }
    for (size_t statement = 0; statement < statements; ++statement)
        if (owner_of[statement] != 0) blocks_[statement] = first[owner_of[statement] - 1];
}

TextView StatementTable::Parameter(TextView identifier, size_t n) const {
    // A statement without an identifier (a short section 2) has no block; without this
    // it would read its parameters after whatever empty line section 3 holds.
    if (identifier.empty()) return TextView();
    size_t at = parameters_.IndexOf(identifier);
    if (at == IndexedLines::npos) return TextView();
    if (n >= parameters_.Count() - at) return TextView();
    return parameters_.At(at + n);
}

bool StatementTable::FindCompileTimeVariable(TextView name, Text& value) const {
    for (size_t i = 0; i + 1 < compile_vars_.size(); i += 2) {
        if (EqualsNoCase(compile_vars_[i], name)) {
            value = compile_vars_[i + 1];
            return true;
        }
    }
    return false;
}

Text StatementTable::CommandHeaderOf(size_t statement) const {
    auto hit = header_by_index_.find(FromInt(static_cast<int64_t>(statement)));
    return hit == header_by_index_.end() ? Text() : headers_[hit->second];
}

std::vector<std::pair<Text, Text>> StatementTable::FileTableRecord(TextView header) const {
    std::vector<std::pair<Text, Text>> pairs;
    for (size_t i = 0; i + 1 < file_table_.size(); ++i) {
        if (file_table_[i + 1] != u"NEWHEADER" || !EqualsNoCase(file_table_[i], header)) continue;
        for (size_t j = i + 2; j + 1 < file_table_.size() && file_table_[j + 1] != u"NEWHEADER"; j += 2)
            pairs.emplace_back(file_table_[j], file_table_[j + 1]);
        break;
    }
    return pairs;
}

int64_t StatementTable::ComponentSize(TextView name) const {
    const Text wanted = ToUpper(name);
    for (size_t i = 0; i + 1 < component_sizes_.size(); i += 2) {
        if (component_sizes_[i] == wanted) {
            std::optional<int64_t> size = ParseInt(component_sizes_[i + 1]);
            return size ? *size : -1;
        }
    }
    return -1;
}

bool StatementTable::FindWebMediaPassword(TextView media_name, Text& password) const {
    for (size_t i = 0; i + 1 < passwords_.size(); i += 2) {
        if (EqualsNoCase(passwords_[i], media_name)) {
            password = DecodeProtectedPassword(passwords_[i + 1]);
            return true;
        }
    }
    return false;
}

// --- Protected passwords --------------------------------------------------------------

std::optional<Text> TryDecodeProtectedPassword(TextView protected_text) {
    if (protected_text.size() % 2 != 0) return std::nullopt;
    // Step 1 and 2: hexadecimal pairs, each character then combined with its position.
    Text digits;
    digits.reserve(protected_text.size() / 2);
    for (size_t i = 0; i < protected_text.size(); i += 2) {
        int high = HexDigit(protected_text[i]);
        int low = HexDigit(protected_text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digits.push_back(static_cast<char16_t>((high * 16 + low) ^ (digits.size() & 0xFFFF)));
    }
    // Step 3: hexadecimal pairs again, the second digit of each pair the high one.
    if (digits.size() % 2 != 0) return std::nullopt;
    Text password;
    password.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        int low = HexDigit(digits[i]);
        int high = HexDigit(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        password.push_back(static_cast<char16_t>(high * 16 + low));
    }
    return password;
}

Text DecodeProtectedPassword(TextView protected_text) {
    std::optional<Text> password = TryDecodeProtectedPassword(protected_text);
    return password ? *password : Text();
}

Text EncodeProtectedPassword(TextView password) {
    if (password.size() > kMaxProtectedPasswordLength) {
        throw std::invalid_argument("a web media password can have at most " +
                                    std::to_string(kMaxProtectedPasswordLength) + " characters");
    }
    Text digits;
    for (char16_t c : password) {
        if (c > 0xFF) {
            throw std::invalid_argument(
                "a web media password can only hold characters from U+0000 to U+00FF");
        }
        digits.push_back(kHexDigits[c & 0xF]);
        digits.push_back(kHexDigits[c >> 4]);
    }
    Text out;
    out.reserve(digits.size() * 2);
    for (size_t i = 0; i < digits.size(); ++i) {
        unsigned value = static_cast<unsigned>(digits[i]) ^ static_cast<unsigned>(i);
        out.push_back(kHexDigits[(value >> 4) & 0xF]);
        out.push_back(kHexDigits[value & 0xF]);
    }
    return out;
}

}  // namespace zev
