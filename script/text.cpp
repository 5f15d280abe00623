/*
 * Converts between UTF-8 and the engine's UTF-16 text, folds letter case one code unit at a time,
 * and offers the small text helpers built on that folding. Decoding goes through
 * DecodeUtf8Character, which WriteUtf8, AppendUtf8 and FromUtf8 share, and each layer adds buffer
 * handling around the one below. The case helpers all reduce to LowerChar and UpperChar, so every
 * comparison, search and replacement ignoring case follows the same per-unit table. Nothing here
 * keeps state between calls.
 */
#include "script/text.h"

#include <algorithm>

namespace zev {

// The lead byte fixes the number of continuation bytes and the smallest code point that length may
// carry; C3 A9 gives (0x03 << 6) | 0x29 = U+00E9 with length 2, while C0 80 decodes to 0, below
// the minimum 0x80, and is refused as overlong.
std::optional<Utf8Character> DecodeUtf8Character(std::string_view utf8) {
    if (utf8.empty()) return std::nullopt;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const unsigned char lead = s[0];
    if (lead < 0x80) return Utf8Character{lead, 1};
    size_t extra = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) { extra = 1; code_point = lead & 0x1F; minimum = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { extra = 2; code_point = lead & 0x0F; minimum = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { extra = 3; code_point = lead & 0x07; minimum = 0x10000; }
    else return std::nullopt;
    for (size_t k = 1; k <= extra; ++k) {
        // Checking k against the size before reading keeps a character cut off at the end of the
        // input from reading past it.
        if (k >= utf8.size() || (s[k] & 0xC0) != 0x80) return std::nullopt;
        code_point = (code_point << 6) | (s[k] & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return std::nullopt;
    return Utf8Character{code_point, extra + 1};
}

void AppendCodePoint(Text& text, char32_t code_point) {
    // U+1F600 becomes 0xF600, then 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (code_point >= 0x10000) {
        code_point -= 0x10000;
        text.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    } else {
        text.push_back(static_cast<char16_t>(code_point));
    }
}

// The caller must provide utf8.size() units: one byte yields at most one unit, and only a
// four-byte character yields two.
size_t WriteUtf8(char16_t* out, std::string_view utf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    // Most engine texts are plain ASCII: widen the leading ASCII run in one pass.
    size_t i = 0;
    while (i < n && s[i] < 0x80) ++i;
    for (size_t k = 0; k < i; ++k) out[k] = static_cast<char16_t>(s[k]);
    size_t written = i;
    while (i < n) {
        if (s[i] < 0x80) {
            out[written++] = s[i++];
            continue;
        }
        // Only the remainder from i is passed, so the decoder sees the current character at its
        // start.
        const std::optional<Utf8Character> character = DecodeUtf8Character(utf8.substr(i));
        if (!character) {
            // One replacement character per bad byte, and the scan moves on by a single byte so
            // that a valid character right after it is still decoded.
            out[written++] = 0xFFFD;
            ++i;
            continue;
        }
        char32_t code_point = character->code_point;
        if (code_point >= 0x10000) {
            code_point -= 0x10000;
            out[written++] = static_cast<char16_t>(0xD800 + (code_point >> 10));
            out[written++] = static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
        } else {
            out[written++] = static_cast<char16_t>(code_point);
        }
        i += character->length;
    }
    return written;
}

void AppendUtf8(Text& out, std::string_view utf8) {
    const size_t base = out.size();
    // Sized first for the worst case of one unit per byte, then shrunk to the units actually
    // written.
    out.resize(base + utf8.size());
    out.resize(base + WriteUtf8(out.data() + base, utf8));
}

Text FromUtf8(std::string_view utf8) {
    Text out;
    AppendUtf8(out, utf8);
    return out;
}

std::string ToUtf8(TextView text) {
    std::string out;
    // Reserves one byte per unit, the least any unit can need; longer characters make the string
    // grow.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate followed by a low one is joined into one code point and both units are
        // consumed; any other surrogate unit becomes U+FFFD below.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace {

// Ranges where upper and lower case alternate (even = upper, odd = lower).
struct AlternatingRange {
    char16_t first;
    char16_t last;
};
// Each range starts on an even code point holding the upper-case letter, so for example U+0100
// lowers to U+0101 and U+0101 stays.
constexpr AlternatingRange kAlternating[] = {
    {0x0100, 0x012F}, {0x0132, 0x0137}, {0x014A, 0x0177}, {0x0182, 0x0185},
    {0x01A0, 0x01A5}, {0x01DE, 0x01EF}, {0x01F8, 0x021F}, {0x0222, 0x0233},
    {0x03D8, 0x03EF}, {0x0460, 0x0481}, {0x048A, 0x04BF}, {0x04D0, 0x052F},
    {0x1E00, 0x1E95}, {0x1EA0, 0x1EFF},
};
// Ranges where upper and lower case alternate with upper on odd code points.
constexpr AlternatingRange kAlternatingOdd[] = {
    {0x0139, 0x0148}, {0x0179, 0x017E}, {0x01CD, 0x01DC}, {0x04C1, 0x04CE},
};

}  // namespace

char16_t LowerCharBeyondAscii(char16_t c) {
    // Latin-1 capitals map by +32; U+00D7 in the middle of that block is skipped because it is no
    // letter.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
    // U+0178 lies outside the Latin-1 block, so its pair with U+00FF is handled on its own.
    if (c == 0x178) return 0xFF;
    for (const auto& r : kAlternating)
        if (c >= r.first && c <= r.last) return (c % 2 == 0) ? static_cast<char16_t>(c + 1) : c;
    for (const auto& r : kAlternatingOdd)
        if (c >= r.first && c <= r.last) return (c % 2 == 1) ? static_cast<char16_t>(c + 1) : c;
    // U+03A2 is skipped because the block has no capital there; the accented capitals below do not
    // keep the +32 distance and are mapped one by one.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);  // Greek
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return static_cast<char16_t>(c + 37);
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return static_cast<char16_t>(c + 63);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);  // Cyrillic
    // These Cyrillic capitals map 80 higher, for example U+0400 to U+0450, past the main block
    // handled just above.
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
    if (c >= 0x531 && c <= 0x556) return static_cast<char16_t>(c + 48);  // Armenian
    // Georgian capitals map to a separate block, so the offset is taken from the start of each
    // block instead of a fixed distance.
    if (c >= 0x10A0 && c <= 0x10C5) return static_cast<char16_t>(c - 0x10A0 + 0x2D00);
    if (c >= 0x2160 && c <= 0x216F) return static_cast<char16_t>(c + 16);  // Roman numerals
    if (c >= 0x24B6 && c <= 0x24CF) return static_cast<char16_t>(c + 26);  // circled letters
    if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 32);  // full-width
    return c;
}

char16_t UpperCharBeyondAscii(char16_t c) {
    // The exact inverse of the Latin-1 rule in LowerCharBeyondAscii, again skipping the non-letter
    // U+00F7.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    if (c == 0xFF) return 0x178;
    // U+00B5 is returned unchanged before any range could match it.
    if (c == 0xB5) return c;
    for (const auto& r : kAlternating)
        if (c >= r.first && c <= r.last) return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
    for (const auto& r : kAlternatingOdd)
        if (c >= r.first && c <= r.last) return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<char16_t>(c - 32);
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return static_cast<char16_t>(c - 37);
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return static_cast<char16_t>(c - 63);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    if (c >= 0x561 && c <= 0x586) return static_cast<char16_t>(c - 48);
    if (c >= 0x2D00 && c <= 0x2D25) return static_cast<char16_t>(c - 0x2D00 + 0x10A0);
    if (c >= 0x2170 && c <= 0x217F) return static_cast<char16_t>(c - 16);
    if (c >= 0x24D0 && c <= 0x24E9) return static_cast<char16_t>(c - 26);
    if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 32);
    return c;
}

Text ToLower(TextView text) {
    Text out(text);
    for (auto& c : out) c = LowerChar(c);
    return out;
}

Text ToUpper(TextView text) {
    Text out(text);
    for (auto& c : out) c = UpperChar(c);
    return out;
}

// Texts of different lengths never match, since case folding here maps one unit to one unit;
// identical texts skip the per-unit folding.
bool EqualsNoCase(TextView a, TextView b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && LowerChar(a[i]) != LowerChar(b[i])) return false;
    return true;
}

bool StartsWithNoCase(TextView text, TextView prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(TextView text, TextView suffix) {
    return text.size() >= suffix.size() &&
           EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

size_t FindNoCase(TextView haystack, TextView needle, size_t from) {
    // An empty needle matches at from itself when from is within the text, including at its very
    // end.
    if (needle.empty()) return from <= haystack.size() ? from : TextView::npos;
    if (haystack.size() < needle.size()) return TextView::npos;
    // A plain scan of every start position: the cost is the text length times the needle length.
    for (size_t i = from; i + needle.size() <= haystack.size(); ++i)
        if (EqualsNoCase(haystack.substr(i, needle.size()), needle)) return i;
    return TextView::npos;
}

Text ReplaceAllNoCase(TextView text, TextView what, TextView with) {
    // An empty search text would match at every position without moving forward, so the input
    // comes back unchanged.
    if (what.empty()) return Text(text);
    Text out;
    size_t pos = 0;
    for (;;) {
        size_t hit = FindNoCase(text, what, pos);
        if (hit == TextView::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(with);
        // The scan continues after the matched text, never inside the inserted replacement.
        pos = hit + what.size();
    }
    out.append(text.substr(pos));
    return out;
}

Text ReplaceAll(TextView text, TextView what, TextView with) {
    if (what.empty()) return Text(text);
    Text out;
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(what, pos);
        if (hit == TextView::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(with);
        pos = hit + what.size();
    }
    out.append(text.substr(pos));
    return out;
}

Text Trim(TextView text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && text[b] <= u' ') ++b;
    while (e > b && text[e - 1] <= u' ') --e;
    return Text(text.substr(b, e - b));
}

std::optional<int64_t> ParseInt(TextView text) {
    Text t = Trim(text);
    if (t.empty()) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (t[0] == u'+' || t[0] == u'-') {
        negative = t[0] == u'-';
        i = 1;
    }
    if (i >= t.size()) return std::nullopt;
    uint64_t value = 0;
    // A negative number may reach one past INT64_MAX, the magnitude of INT64_MIN.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') return std::nullopt;
        uint64_t digit = t[i] - u'0';
        // Rejects a digit before the multiplication could pass the limit: with value
        // 922337203685477580 and digit 8, the positive limit gives (9223372036854775807 - 8) / 10
        // = 922337203685477579, so the text is refused.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // The magnitude INT64_MAX + 1 cannot be negated inside int64_t, so it maps straight to
    // INT64_MIN.
    if (negative) return value == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(value);
    return static_cast<int64_t>(value);
}

Text FromInt(int64_t value) {
    // Digits written straight into UTF-16, without a narrow string in between: every
    // Mathematics result passes here.
    char16_t digits[20];
    char16_t* start = digits + 20;
    // Negating in unsigned arithmetic keeps INT64_MIN representable: its magnitude
    // 9223372036854775808 fits in uint64_t.
    uint64_t magnitude = value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    do {
        *--start = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    Text out;
    // One unit more than the digits leaves room for the minus sign.
    out.reserve(static_cast<size_t>(digits + 20 - start) + 1);
    if (value < 0) out.push_back(u'-');
    out.append(start, digits + 20);
    return out;
}

bool IsTrue(TextView text) {
    // "TRUE" is compared ignoring case, while "-1" must match exactly.
    return EqualsNoCase(text, u"TRUE") || text == u"-1";
}

Text WithTrailingBackslash(TextView folder) {
    Text out(folder);
    if (out.empty() || out.back() != u'\\') out.push_back(u'\\');
    return out;
}

Text WithoutTrailingBackslash(TextView folder) {
    Text out(folder);
    while (out.size() > 3 && out.back() == u'\\') out.pop_back();
    return out;
}

Text FileNameOf(TextView path) {
    const size_t slash = path.find_last_of(u"\\/");
    return Text(slash == TextView::npos ? path : path.substr(slash + 1));
}

std::vector<Text> Split(TextView text, char16_t separator) {
    std::vector<Text> parts;
    size_t start = 0;
    for (;;) {
        // An empty text or a text without the separator yields a single part; a separator at the
        // end yields a trailing empty part.
        size_t hit = text.find(separator, start);
        if (hit == TextView::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, hit - start));
        start = hit + 1;
    }
}

Text HexText(std::string_view bytes) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    Text text;
    for (unsigned char byte : bytes) {
        // The high nibble comes first, so byte 0x3C gives "3C".
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

Text BeforeBar(TextView text) {
    const size_t bar = text.find(u'|');
    return Text(bar == TextView::npos ? text : text.substr(0, bar));
}

Text AfterBar(TextView text) {
    const size_t bar = text.find(u'|');
    // A bar at the very end gives an empty text, the same as no bar at all.
    return bar == TextView::npos ? Text() : Text(text.substr(bar + 1));
}

}  // namespace zev
