#include "script/statement_table.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether a UTF-8 text is all ASCII, eight bytes at a time.
bool IsAscii(const char* text, size_t size) {
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        high |= word;
    }
    for (; i < size; ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080ull) == 0;
}

// A hash of a parameter block's identifier as the script holds it (UTF-8) that agrees
// with EqualsNoCase on the decoded texts. An ASCII text is hashed sixteen bytes a step,
// two multiplications side by side, with each byte's case bit set, which folds the
// letters (other bytes may fold together too, costing only a comparison); any other text
// through HashNoCase of its decoded form. Case folding keeps a character ASCII or not, so
// texts equal without regard to letter case take the same way.
uint32_t HashIdentifier(std::string_view text) {
    constexpr uint64_t kFold = 0x2020202020202020ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kM1 = 0xFF51AFD7ED558CCDull;
    constexpr uint64_t kM2 = 0xC4CEB9FE1A85EC53ull;
    const size_t n = text.size();
    const char* p = text.data();
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, p + i, sizeof a);
        std::memcpy(&b, p + i + 8, sizeof b);
        if ((a | b) & kHigh) return HashNoCase(FromUtf8(text));
        h = std::rotl(h, 29) ^ ((a | kFold) * kM1) ^ ((b | kFold) * kM2);
    }
    if (i < n) {
        // The last bytes: the eight that end the text, overlapping the step before, or
        // the few of a short text.
        uint64_t last = 0;
        if (n >= 8) std::memcpy(&last, p + n - 8, sizeof last);
        else std::memcpy(&last, p, n);
        if (i + 8 < n) {
            uint64_t a;
            std::memcpy(&a, p + i, sizeof a);
            if (a & kHigh) return HashNoCase(FromUtf8(text));
            h = std::rotl(h, 29) ^ ((a | kFold) * kM2);
        }
        if (last & kHigh) return HashNoCase(FromUtf8(text));
        h = std::rotl(h, 29) ^ ((last | kFold) * kM1);
    }
    h ^= h >> 33;
    h *= kM2;
    h ^= h >> 29;
    return static_cast<uint32_t>(h);
}

// EqualsNoCase on the decoded forms of two UTF-8 texts.
bool EqualsNoCaseUtf8(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const bool ascii_a = IsAscii(a.data(), a.size());
    const bool ascii_b = IsAscii(b.data(), b.size());
    if (ascii_a != ascii_b) return false;
    if (!ascii_a) return EqualsNoCase(FromUtf8(a), FromUtf8(b));
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerChar(static_cast<unsigned char>(a[i])) != LowerChar(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

}  // namespace

// --- The line store -------------------------------------------------------------------

struct IndexedLines::Store {
    // Trivially copyable values in one block from malloc, never filled before they are
    // written, grown and shrunk by realloc (which moves nothing when the block can stay).
    template <typename T>
    class Array {
    public:
        Array() = default;
        Array(const Array&) = delete;
        Array& operator=(const Array&) = delete;
        ~Array() { std::free(data_); }

        T* data() { return data_; }
        const T* data() const { return data_; }
        size_t size() const { return size_; }
        void Reserve(size_t count) {
            if (count > capacity_) SetCapacity(count);
        }
        // Room for count more values after the last one; Commit counts those written.
        T* Extend(size_t count) {
            if (count > capacity_ - size_) SetCapacity(std::max(size_ + count, capacity_ * 2));
            return data_ + size_;
        }
        void Commit(size_t count) { size_ += count; }
        void Push(T value) {
            *Extend(1) = value;
            ++size_;
        }
    private:
        void SetCapacity(size_t count) {
            if (count > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
            void* moved = std::realloc(data_, count * sizeof(T));
            if (moved == nullptr) throw std::bad_alloc();
            data_ = static_cast<T*>(moved);
            capacity_ = count;
        }

        T* data_ = nullptr;
        size_t size_ = 0;
        size_t capacity_ = 0;
    };

    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store() {
        for (size_t block = 0; block < block_count; ++block)
            std::free(const_cast<WideLines*>(wide[block].load(std::memory_order_relaxed)));
    }

    // Makes this a UTF-8 store of the lines that bytes and starts hold: no block widened.
    void StartWidening() {
        block_count = (starts.size() - 1 + kWideBlockLines - 1) / kWideBlockLines;
        wide = std::make_unique<std::atomic<const WideLines*>[]>(block_count);
    }
    const WideLines* Widen(size_t block);

    Array<char16_t> units;  // a UTF-16 store's text
    Array<char> bytes;      // a UTF-8 store's text
    // Where each line starts in units or bytes: one more entry than there are lines;
    // starts[0] is 0.
    Array<uint32_t> starts;
    // A UTF-8 store's widened blocks, null until widened; null for a UTF-16 store.
    std::unique_ptr<std::atomic<const WideLines*>[]> wide;
    size_t block_count = 0;
    std::mutex widening;
};

namespace {

// Writes size ASCII bytes as as many UTF-16 units.
void WidenAscii(const char* in, size_t size, char16_t* out) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < size; ++i) out[i] = static_cast<unsigned char>(in[i]);
}

}  // namespace

// The block's lines in one allocation: the header, then (when a line is not ASCII) the
// block's own line starts, then the units. An ASCII block has as many units as bytes and
// shares the store's line starts.
const IndexedLines::WideLines* IndexedLines::Store::Widen(size_t block) {
    std::lock_guard hold(widening);
    if (const WideLines* done = wide[block].load(std::memory_order_acquire)) return done;
    const size_t first = block * kWideBlockLines;
    const size_t count = std::min(kWideBlockLines, starts.size() - 1 - first);
    const uint32_t* line_starts = starts.data() + first;
    const uint32_t base = line_starts[0];
    const size_t size = line_starts[count] - base;
    const char* text = bytes.data() + base;
    const bool ascii = IsAscii(text, size);
    // Decoding never makes more units than bytes.
    const size_t own_starts = ascii ? 0 : count + 1;
    void* memory = std::malloc(sizeof(WideLines) + own_starts * sizeof(uint32_t) + size * sizeof(char16_t));
    if (memory == nullptr) throw std::bad_alloc();
    auto* starts_here = reinterpret_cast<uint32_t*>(static_cast<WideLines*>(memory) + 1);
    auto* units_here = reinterpret_cast<char16_t*>(starts_here + own_starts);
    WideLines* widened;
    if (ascii) {
        WidenAscii(text, size, units_here);
        widened = new (memory) WideLines{units_here, line_starts, base};
    } else {
        uint32_t written = 0;
        starts_here[0] = 0;
        for (size_t line = 0; line < count; ++line) {
            const std::string_view line_bytes(bytes.data() + line_starts[line], line_starts[line + 1] - line_starts[line]);
            written += static_cast<uint32_t>(WriteUtf8(units_here + written, line_bytes));
            starts_here[line + 1] = written;
        }
        widened = new (memory) WideLines{units_here, starts_here, 0};
    }
    wide[block].store(widened, std::memory_order_release);
    return widened;
}

const IndexedLines::WideLines* IndexedLines::Widen(size_t block) const { return store_->Widen(block); }

namespace {

[[noreturn]] void ThrowTruncated(size_t line_number, size_t section) {
    throw ScriptLoadError("script ends after line " + std::to_string(line_number) + " inside section " +
                          std::to_string(section + 1) + "; each of the 13 sections must end with a line \"$\"");
}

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
        ThrowTruncated(line_number, section);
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

// --- Reading a whole script in one pass ------------------------------------------------

// Every line of the thirteen sections in one UTF-8 store, the "$" lines left out and
// parameter "$" tokens already replaced: section s holds store lines first[s] ..
// first[s + 1] - 1.
struct ScannedScript {
    std::shared_ptr<IndexedLines::Store> store;
    std::array<size_t, kScriptSectionCount + 1> first{};
    // 1-based file line of each section's first line (its "$" line when empty).
    std::array<size_t, kScriptSectionCount> first_line{};

    size_t Count(size_t section) const { return first[section + 1] - first[section]; }
    std::string_view Line(size_t section, size_t index) const {
        const uint32_t* starts = store->starts.data() + first[section] + index;
        return std::string_view(store->bytes.data() + starts[0], starts[1] - starts[0]);
    }
    // Lines from..end of a section (0-based), sharing the store.
    IndexedLines List(size_t section, size_t from = 0, bool indexed = false) const {
        const size_t count = Count(section);
        return IndexedLines::Slice(store, first[section] + std::min(from, count), count - std::min(from, count),
                                   indexed);
    }
};

// The widest script the line store can hold: its line positions are 32-bit.
constexpr size_t kMaxScriptBytes = std::numeric_limits<uint32_t>::max() - 256;

// The loader finds the line feeds of a chunk of 64 bytes at a time.
constexpr size_t kChunk = 64;

// Bit k of the result is the high bit of byte k of the word; every other bit of the
// word must be clear. One multiplication moves the eight bits to the top byte.
inline uint64_t GatherHighBits(uint64_t high_bits) {
    return ((high_bits >> 7) * 0x0102040810204080ull) >> 56;
}

// The line feeds of the kChunk bytes at in: bit k is set when byte k is a line feed.
// This one in plain 64-bit arithmetic, for every processor.
uint64_t LineFeedsPortable(const unsigned char* in) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    uint64_t feeds = 0;
    for (size_t i = 0; i < kChunk / 8; ++i) {
        uint64_t word;
        std::memcpy(&word, in + 8 * i, sizeof word);
        const uint64_t x = word ^ (kOnes * '\n');
        // The high bit of each byte of x that is zero, exactly (no borrow between bytes).
        const uint64_t zero = ~(((x & ~kHigh) + ~kHigh) | x) & kHigh;
        feeds |= GatherHighBits(zero) << (8 * i);
    }
    return feeds;
}

#if defined(__SSE2__)
uint64_t LineFeedsSse2(const unsigned char* in) {
    const __m128i feed = _mm_set1_epi8('\n');
    uint64_t feeds = 0;
    for (size_t q = 0; q < kChunk / 16; ++q) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * q));
        feeds |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed))))
                 << (16 * q);
    }
    return feeds;
}
#endif

std::atomic<bool> g_portable_scan{false};

// Copies size bytes (at most kChunk) in steps of 16: up to 15 more bytes are read after
// them and written after them, where the text that follows is placed later.
inline void PlacePiece(char* out, const unsigned char* in, size_t size) {
    for (size_t i = 0; i < size; i += 16) std::memcpy(out + i, in + i, 16);
}

// Splits a compiled script into the lines of its sections as ReadScriptSections does,
// kept in UTF-8: lines lie one after the other in the store without their line ends.
// Each piece of a chunk between line feeds is copied to where its line continues in the
// store. Widening to UTF-16 waits until a line is first read.
template <uint64_t (*LineFeeds)(const unsigned char*)>
ScannedScript ScanScriptWith(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (bytes.size() > kMaxScriptBytes) {
        throw ScriptLoadError("the script has " + std::to_string(bytes.size()) + " bytes; at most " +
                              std::to_string(kMaxScriptBytes) + " can be loaded");
    }
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    ScannedScript script;
    script.store = std::make_shared<IndexedLines::Store>();
    IndexedLines::Store& store = *script.store;
    // The lines never take more bytes than the text; the room past them takes what the
    // copies in steps write past a piece.
    char* const out = store.bytes.Extend(n + 2 * kChunk);
    auto& starts = store.starts;
    starts.Reserve(n / 12 + 16);
    starts.Push(0);
    script.first_line[0] = 1;
    // The last two chunks, followed by zeros: a piece is read in steps that may reach
    // into the next chunk.
    unsigned char tail[2 * kChunk];
    size_t section = 0;
    size_t w = 0;           // byte of the store where the current line starts
    size_t line_start = 0;  // byte of the text where the current line starts

    // Records the line from line_start to the line feed or text end at end; false once
    // the thirteenth section has ended.
    auto line_done = [&](size_t end) __attribute__((always_inline)) -> bool {
        const std::string_view line(bytes.data() + line_start,
                                    end - line_start - (end > line_start && in[end - 1] == '\r' ? 1 : 0));
        line_start = end + 1;
        size_t kept = line.size();
        if (!line.empty() && line[0] == '$') {
            if (line.size() == 1) {
                script.first[++section] = starts.size() - 1;
                if (section == kScriptSectionCount) return false;
                script.first_line[section] = starts.size() + section;
                return true;
            }
            // The token's "$" is already in place.
            if (section == 2 && IsDollarToken(line)) kept = 1;
        }
        w += kept;
        starts.Push(static_cast<uint32_t>(w));
        return true;
    };

    for (size_t chunk = 0; chunk < n; chunk += kChunk) {
        const unsigned char* source = in + chunk;
        if (n - chunk < 2 * kChunk) {
            const size_t have = std::min(n - chunk, 2 * kChunk);
            std::memcpy(tail, in + chunk, have);
            std::memset(tail + have, 0, sizeof tail - have);
            source = tail;
        }
        // Each piece of the chunk between line feeds goes where its line continues.
        uint64_t feeds = LineFeeds(source);
        size_t from = 0;
        for (;;) {
            const size_t to = feeds != 0 ? static_cast<size_t>(std::countr_zero(feeds)) : kChunk;
            PlacePiece(out + w + (chunk + from - line_start), source + from, to - from);
            if (feeds == 0) break;
            if (!line_done(chunk + to)) goto finished;
            from = to + 1;
            feeds &= feeds - 1;
        }
    }
    // The last line has no line feed.
    if (line_start < n) line_done(n);
    if (section < kScriptSectionCount) ThrowTruncated(starts.size() - 1 + section, section);
finished:
    // The room past the last line is kept: giving it back would move nothing but would
    // leave the allocator a block too small for the next script of this size.
    store.bytes.Commit(w);
    store.StartWidening();
    return script;
}

}  // namespace

void UsePortableScriptScan(bool portable) { g_portable_scan.store(portable, std::memory_order_relaxed); }

namespace {

ScannedScript ScanScript(std::string_view bytes) {
    static_assert(std::endian::native == std::endian::little, "line feeds are found in little-endian words");
#if defined(__SSE2__)
    if (!g_portable_scan.load(std::memory_order_relaxed)) return ScanScriptWith<LineFeedsSse2>(bytes);
#endif
    return ScanScriptWith<LineFeedsPortable>(bytes);
}

// Fixed lines are the first lines of their section; a section too short to hold
// them reads the missing ones as empty rather than borrowing lines of the next.
class SectionReader {
public:
    SectionReader(const ScannedScript& script, int number)
        : script_(script), section_(static_cast<size_t>(number - 1)), count_(script.Count(section_)),
          first_line_(script.first_line[section_]), number_(number) {}

    Text Fixed(size_t index) const { return index < count_ ? FromUtf8(script_.Line(section_, index)) : Text(); }

    int64_t FixedNumber(size_t index, const char* what) const {
        const Text text = Fixed(index);
        std::optional<int64_t> value = ParseInt(text);
        if (!value) {
            // A missing line is reported at the section's "$" line.
            size_t line = first_line_ + std::min(index, count_);
            throw ScriptLoadError("line " + std::to_string(line) + ", section " + std::to_string(number_) + " (" +
                                  what + "): " + Quoted(text) + " is not a whole number");
        }
        return *value;
    }

    std::vector<Text> ListAfter(size_t fixed_count) const {
        std::vector<Text> list;
        if (fixed_count >= count_) return list;
        list.reserve(count_ - fixed_count);
        for (size_t i = fixed_count; i < count_; ++i) list.push_back(FromUtf8(script_.Line(section_, i)));
        return list;
    }

    IndexedLines IndexedListAfter(size_t fixed_count) const { return script_.List(section_, fixed_count, true); }

private:
    const ScannedScript& script_;
    size_t section_;
    size_t count_;
    size_t first_line_;
    int number_;
};


// Where each statement's parameter block starts (see StatementTable::ParameterBlock),
// worked out on the lines as the script holds them. One pass over section 3 with a hash
// table of the identifiers: each identifier gets the first line equal to it, which is
// what looking the identifier up among all the lines gives, at a fraction of the cost
// of indexing every parameter line. Each slot keeps the hash of its identifier, so that
// texts are compared only when their hashes agree (identifiers of one script often
// share all but their last few characters).
std::vector<size_t> FindParameterBlocks(const ScannedScript& script) {
    constexpr size_t kIdentifiers = 1;
    constexpr size_t kParameters = 2;
    const size_t statements = script.Count(kIdentifiers);
    std::vector<size_t> blocks(statements, IndexedLines::npos);
    if (statements == 0) return blocks;
    auto identifier_at = [&script](size_t statement) { return script.Line(kIdentifiers, statement); };
    size_t slot_count = 16;
    while (slot_count < statements * 2) slot_count *= 2;
    const size_t mask = slot_count - 1;
    struct Slot {
        uint32_t owner = 0;  // 0 when empty, else statement + 1 of the first statement with that identifier
        uint32_t hash = 0;
    };
    std::vector<Slot> slots(slot_count);
    // Byte counts of the identifiers, 256 standing for any longer. A line of another
    // byte count can equal an ASCII identifier only if some identifier is not ASCII
    // (a malformed byte and the replacement character it stands for decode alike).
    std::array<bool, 257> lengths{};
    bool all_lengths = false;
    std::vector<uint32_t> owner_of(statements, 0);  // statement + 1 of the owner; 0: no identifier
    // The hashes of a few identifiers ahead are worked out first and their slots fetched
    // into the cache while the earlier ones are placed: the table is too large for the
    // cache, and each placement would otherwise wait for memory.
    constexpr size_t kAhead = 16;
    std::array<uint32_t, kAhead> hashes{};
    auto hash_of = [&](size_t statement) {
        const std::string_view identifier = identifier_at(statement);
        const uint32_t hash = identifier.empty() ? 0 : HashIdentifier(identifier);
        if (!identifier.empty()) __builtin_prefetch(&slots[hash & mask]);
        hashes[statement % kAhead] = hash;
    };
    for (size_t statement = 0; statement < std::min(statements, kAhead); ++statement) hash_of(statement);
    for (size_t statement = 0; statement < statements; ++statement) {
        const std::string_view identifier = identifier_at(statement);
        const uint32_t hash = hashes[statement % kAhead];
        if (statement + kAhead < statements) hash_of(statement + kAhead);
        // A statement without an identifier has no block: an empty identifier would
        // otherwise find whatever empty line section 3 holds.
        if (identifier.empty()) continue;
        lengths[std::min<size_t>(identifier.size(), 256)] = true;
        if (!all_lengths && !IsAscii(identifier.data(), identifier.size())) all_lengths = true;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            Slot& here = slots[slot];
            if (here.owner == 0) {
                here = {static_cast<uint32_t>(statement + 1), hash};
                owner_of[statement] = here.owner;
                break;
            }
            if (here.hash == hash && EqualsNoCaseUtf8(identifier_at(here.owner - 1), identifier)) {
                owner_of[statement] = here.owner;
                break;
            }
        }
    }
    if (all_lengths) lengths.fill(true);
    // Blocks mostly follow in the order of their statements: a line that is exactly the
    // identifier of a statement shortly after the last one found belongs to that
    // statement's owner without a look into the table.
    constexpr size_t kLookAhead = 4;
    size_t unfound = statements;
    size_t expected = 0;
    const size_t lines = script.Count(kParameters);
    for (size_t line = 0; line < lines && unfound > 0; ++line) {
        const std::string_view text = script.Line(kParameters, line);
        if (!lengths[std::min<size_t>(text.size(), 256)]) continue;
        size_t owner = IndexedLines::npos;
        while (expected < statements && owner_of[expected] == 0) ++expected;
        // A line that is exactly the identifier of one of the next few statements (those
        // between have no block, such as an "End") belongs to that statement's owner.
        for (size_t ahead = expected; ahead < std::min(statements, expected + kLookAhead); ++ahead) {
            if (owner_of[ahead] == 0 || identifier_at(ahead) != text) continue;
            owner = owner_of[ahead] - 1;
            expected = ahead + 1;
            break;
        }
        if (owner == IndexedLines::npos) {
            const uint32_t hash = HashIdentifier(text);
            for (size_t slot = hash & mask; slots[slot].owner != 0; slot = (slot + 1) & mask) {
                const Slot& here = slots[slot];
                if (here.hash != hash || !EqualsNoCaseUtf8(identifier_at(here.owner - 1), text)) continue;
                owner = here.owner - 1;
                break;
            }
            if (owner == IndexedLines::npos) continue;
            // Statements whose owner this is follow from here.
            expected = owner + 1;
        }
        if (blocks[owner] == IndexedLines::npos) {
            blocks[owner] = line;
            --unfound;
        }
    }
    // So far only owners have their first line; the others share their owner's (an
    // owner comes before the statements it stands for).
    for (size_t statement = 0; statement < statements; ++statement)
        if (owner_of[statement] != 0) blocks[statement] = blocks[owner_of[statement] - 1];
    return blocks;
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

IndexedLines& IndexedLines::operator=(IndexedLines&& other) noexcept {
    if (this == &other) return *this;
    indexed_ = other.indexed_;
    store_ = std::move(other.store_);
    units_ = std::exchange(other.units_, nullptr);
    starts_ = std::exchange(other.starts_, nullptr);
    wide_ = std::exchange(other.wide_, nullptr);
    first_ = std::exchange(other.first_, 0);
    count_ = std::exchange(other.count_, 0);
    slots_ = std::move(other.slots_);
    other.slots_.clear();
    return *this;
}

IndexedLines IndexedLines::Slice(std::shared_ptr<Store> store, size_t first, size_t count, bool indexed) {
    IndexedLines list(indexed);
    if (count == 0) return list;
    list.store_ = std::move(store);
    list.first_ = first;
    list.count_ = count;
    list.Refresh();
    if (indexed) list.Reindex();
    return list;
}

void IndexedLines::Refresh() {
    wide_ = store_->wide.get();
    units_ = store_->units.data();
    starts_ = store_->starts.data() + first_;
}

IndexedLines::Store& IndexedLines::Own() {
    if (store_ && wide_ == nullptr && store_.use_count() == 1 && first_ == 0 && count_ + 1 == store_->starts.size())
        return *store_;
    auto own = std::make_shared<Store>();
    own->starts.Reserve(count_ + 1);
    own->starts.Push(0);
    if (wide_ != nullptr) {
        // A UTF-8 store is never written: its lines are copied as read.
        for (size_t i = 0; i < count_; ++i) {
            const TextView line = At(i);
            if (!line.empty()) std::memcpy(own->units.Extend(line.size()), line.data(), line.size() * sizeof(char16_t));
            own->units.Commit(line.size());
            own->starts.Push(static_cast<uint32_t>(own->units.size()));
        }
    } else if (count_ > 0) {
        const uint32_t base = starts_[0];
        const size_t units = starts_[count_] - base;
        if (units > 0) std::memcpy(own->units.Extend(units), units_ + base, units * sizeof(char16_t));
        own->units.Commit(units);
        for (size_t i = 1; i <= count_; ++i) own->starts.Push(starts_[i] - base);
    }
    store_ = std::move(own);
    first_ = 0;
    Refresh();
    return *store_;
}

void IndexedLines::Append(TextView line) {
    Store& store = Own();
    if (store.units.size() + line.size() > kMaxScriptBytes) throw std::length_error("a line list holds at most 4 GiB");
    if (!line.empty()) std::memcpy(store.units.Extend(line.size()), line.data(), line.size() * sizeof(char16_t));
    store.units.Commit(line.size());
    store.starts.Push(static_cast<uint32_t>(store.units.size()));
    ++count_;
    Refresh();
    if (indexed_) IndexLast();
}

void IndexedLines::AppendUtf8(std::string_view line) {
    Store& store = Own();
    if (store.units.size() + line.size() > kMaxScriptBytes) throw std::length_error("a line list holds at most 4 GiB");
    store.units.Commit(WriteUtf8(store.units.Extend(line.size()), line));
    store.starts.Push(static_cast<uint32_t>(store.units.size()));
    ++count_;
    Refresh();
    if (indexed_) IndexLast();
}

void IndexedLines::Reserve(size_t lines, size_t units) {
    Store& store = Own();
    store.starts.Reserve(store.starts.size() + lines);
    store.units.Reserve(store.units.size() + units);
    Refresh();
    if (indexed_ && (Count() + lines) * 2 > slots_.size()) {
        size_t slots = 16;
        while (slots < (Count() + lines) * 2) slots *= 2;
        slots_.assign(slots, 0);
        Reindex();
    }
}

void IndexedLines::Clear() {
    store_.reset();
    units_ = nullptr;
    starts_ = nullptr;
    wide_ = nullptr;
    first_ = 0;
    count_ = 0;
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
    const ScannedScript script = ScanScript(bytes);
    // The per-statement lists share the scanned store; section 12's first line is the
    // code page, its other lines the source positions.
    commands_ = script.List(0);
    identifiers_ = script.List(1);
    parameters_ = script.List(2);
    flags_ = script.List(3);
    media_ = script.List(6);
    positions_ = script.List(11, 1);

    const SectionReader s5(script, 5);
    product_.product_code = s5.Fixed(0);
    product_.product_title = s5.Fixed(1);
    plugins_ = s5.IndexedListAfter(2);

    const SectionReader s6(script, 6);
    product_.publisher = s6.Fixed(0);
    product_.contact = s6.Fixed(1);
    product_.help_link = s6.Fixed(2);
    product_.update_url = s6.Fixed(3);
    product_.comments = s6.Fixed(4);
    product_.display_version = s6.Fixed(5);
    passwords_ = s6.ListAfter(6);

    const SectionReader s8(script, 8);
    product_.media_mode = s8.FixedNumber(0, "media mode");
    component_sizes_ = s8.ListAfter(1);

    const SectionReader s9(script, 9);
    product_.revision_code = s9.Fixed(0);
    media_files_ = s9.ListAfter(1);

    const SectionReader s10(script, 10);
    product_.language_dialog = s10.Fixed(0) == u"TRUE";
    product_.default_language = s10.Fixed(1);
    headers_ = s10.ListAfter(2);
    // Pairs are header first, index second; the first pair naming an index wins.
    for (size_t i = 1; i < headers_.size(); i += 2) header_by_index_.try_emplace(headers_[i], i - 1);

    compile_vars_ = SectionReader(script, 11).ListAfter(0);

    const SectionReader s12(script, 12);
    product_.code_page = s12.FixedNumber(0, "code page");

    const SectionReader s13(script, 13);
    product_.total_file_size = s13.FixedNumber(0, "total file size");
    file_table_ = s13.ListAfter(1);

    blocks_ = FindParameterBlocks(script);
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
