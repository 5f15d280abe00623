// Engine text: every value the engine handles is UTF-16, held as std::u16string.
// Files the engine reads and writes for itself are UTF-8; these helpers convert at
// that boundary and provide the letter-case rules used by variable names, command
// names and comparisons.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zev {

using Text = std::u16string;
using TextView = std::u16string_view;

// UTF-8 <-> UTF-16. Malformed input never fails: each bad byte becomes U+FFFD,
// and an unpaired surrogate is written as U+FFFD.
Text FromUtf8(std::string_view utf8);
// FromUtf8 appended to out.
void AppendUtf8(Text& out, std::string_view utf8);
// FromUtf8 written to out, which has room for utf8.size() units (no character takes
// fewer UTF-8 bytes than UTF-16 units); the units written.
size_t WriteUtf8(char16_t* out, std::string_view utf8);
std::string ToUtf8(TextView text);

// The character that starts a UTF-8 text and the number of bytes it takes, or nothing
// when those bytes are not well-formed UTF-8 (a lead byte that starts no character, a
// missing continuation byte, an overlong form, a surrogate, a value past U+10FFFF).
struct Utf8Character {
    char32_t code_point;
    size_t length;
};
std::optional<Utf8Character> DecodeUtf8Character(std::string_view utf8);
// Appends one character, as a surrogate pair from U+10000 on.
void AppendCodePoint(Text& text, char32_t code_point);

// Simple one-to-one case mapping over the Basic Multilingual Plane
// (Latin, Greek, Cyrillic, Armenian, Georgian, full-width forms).
// The mapping of characters from U+0080 up.
char16_t LowerCharBeyondAscii(char16_t c);
char16_t UpperCharBeyondAscii(char16_t c);
// Inline ASCII path: names and command words are almost always ASCII, and these run
// once per character of every variable lookup.
inline char16_t LowerChar(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    return LowerCharBeyondAscii(c);
}
inline char16_t UpperChar(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    return UpperCharBeyondAscii(c);
}
Text ToLower(TextView text);
Text ToUpper(TextView text);

bool EqualsNoCase(TextView a, TextView b);
bool StartsWithNoCase(TextView text, TextView prefix);
bool EndsWithNoCase(TextView text, TextView suffix);
// Position of the first occurrence of needle at or after from, ignoring case; npos if none.
size_t FindNoCase(TextView haystack, TextView needle, size_t from = 0);
// Replaces every occurrence of what (ignoring case) by with, scanning left to right
// without re-scanning inserted text.
Text ReplaceAllNoCase(TextView text, TextView what, TextView with);
Text ReplaceAll(TextView text, TextView what, TextView with);

// Strips characters at or below U+0020 at both ends.
Text Trim(TextView text);

// Decimal integer with optional sign; surrounding blanks allowed; nothing else.
std::optional<int64_t> ParseInt(TextView text);
Text FromInt(int64_t value);

// The engine's truth test: upper-cased text "TRUE", or "-1".
bool IsTrue(TextView text);
inline Text FromBool(bool value) { return value ? u"TRUE" : u"FALSE"; }

// Folder values end with one backslash.
Text WithTrailingBackslash(TextView folder);
// A folder path without its trailing backslashes, as the file system calls want it; a
// drive's root ("C:\\") keeps its own.
Text WithoutTrailingBackslash(TextView folder);
// The last part of a path: the text after its last backslash or slash (Windows takes
// either between folders); the whole text when it has neither.
Text FileNameOf(TextView path);

// Splits at a separator character; n separators give n + 1 parts.
std::vector<Text> Split(TextView text, char16_t separator);

// The text before the first "|" (all of it when there is none), and the text after it
// (empty when there is none).
Text BeforeBar(TextView text);
Text AfterBar(TextView text);

// Two upper-case hexadecimal digits per byte.
Text HexText(std::string_view bytes);

}  // namespace zev
