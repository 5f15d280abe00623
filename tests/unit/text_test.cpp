/*
 * Tests the UTF-16 text helpers: UTF-8 conversion both ways and single-character decoding, case
 * mapping and case-blind comparison, strict decimal parsing, the truth test, case-blind
 * replacement, and splitting paths on either slash.
 */
#include "script/text.h"

#include <gtest/gtest.h>

namespace zev {
namespace {

TEST(Text, Utf8RoundTripKeepsEveryPlane) {
    const std::string samples[] = {"", "plain", "Grüße", "日本語", "\xF0\x9F\x98\x80 smile"};
    for (const auto& s : samples) EXPECT_EQ(ToUtf8(FromUtf8(s)), s);
    // U+1F600 lies outside the Basic Multilingual Plane, so it takes two char16_t units, a
    // surrogate pair.
    EXPECT_EQ(FromUtf8("\xF0\x9F\x98\x80").size(), 2u);
}

TEST(Text, MalformedUtf8BecomesReplacementCharacters) {
    // A byte that cannot start a character becomes one U+FFFD, and decoding goes on with the next
    // byte.
    EXPECT_EQ(FromUtf8("a\xFF" "b"), u"a\uFFFDb");
    // A cut-short sequence yields one replacement per byte, not one for the whole sequence.
    EXPECT_EQ(FromUtf8("\xE2\x82"), u"\uFFFD\uFFFD");
    EXPECT_EQ(FromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong slash
}

TEST(Text, DecodesOneUtf8CharacterOrRefusesMalformedBytes) {
    struct Case {
        std::string bytes;
        std::optional<char32_t> code_point;
        size_t length;
    };
    // length is the count of bytes the first character uses; for refused input only the missing
    // value is checked, never the 0.
    const Case cases[] = {
        {"a rest", U'a', 1},
        {"\xC3\xBC", U'\u00FC', 2},
        {"\xE6\x97\xA5x", U'\u65E5', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"", std::nullopt, 0},
        {"\x80", std::nullopt, 0},              // a continuation byte cannot start a character
        {"\xFF", std::nullopt, 0},
        {"\xE2\x82", std::nullopt, 0},          // cut short
        {"\xE2\x28\xA1", std::nullopt, 0},     // second byte is no continuation byte
        {"\xC0\xAF", std::nullopt, 0},          // overlong slash
        {"\xED\xA0\x80", std::nullopt, 0},     // a surrogate
        {"\xF4\x90\x80\x80", std::nullopt, 0}, // past U+10FFFF
    };
    for (const Case& c : cases) {
        // Only the first character is decoded; trailing bytes such as " rest" or "x" do not affect
        // the result.
        const std::optional<Utf8Character> character = DecodeUtf8Character(c.bytes);
        ASSERT_EQ(character.has_value(), c.code_point.has_value()) << c.bytes;
        if (!character) continue;
        EXPECT_EQ(character->code_point, *c.code_point) << c.bytes;
        EXPECT_EQ(character->length, c.length) << c.bytes;
    }
}

TEST(Text, CaseRulesCoverLatinGreekCyrillic) {
    // Dotless ı stays as it is, and ÿ maps to Ÿ outside Latin-1.
    EXPECT_EQ(ToUpper(u"abcÿàéıžя"), u"ABCŸÀÉıŽЯ");
    // Capital sigma lowers to σ, not to the final form ς.
    EXPECT_EQ(ToLower(u"ÀÉŽЯΣ"), u"àéžяσ");
    EXPECT_TRUE(EqualsNoCase(u"TargetDir", u"TARGETDIR"));
    // A string that is a prefix of another does not compare equal.
    EXPECT_FALSE(EqualsNoCase(u"Target", u"TargetDir"));
}

TEST(Text, ParseIntAcceptsOnlyWholeDecimalNumbers) {
    struct Case { const char16_t* text; std::optional<int64_t> value; };
    // Surrounding spaces and a leading sign are accepted; one past INT64_MAX, an empty or
    // sign-only string, trailing letters and a hex prefix all give no value.
    const Case cases[] = {
        {u"0", 0}, {u" 42 ", 42}, {u"-7", -7}, {u"+3", 3},
        {u"9223372036854775807", INT64_MAX}, {u"-9223372036854775808", INT64_MIN},
        {u"9223372036854775808", std::nullopt}, {u"", std::nullopt}, {u"-", std::nullopt},
        {u"12a", std::nullopt}, {u"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseInt(c.text), c.value) << ToUtf8(c.text);
}

TEST(Text, TruthTestAcceptsTrueInAnyCaseAndMinusOne) {
    EXPECT_TRUE(IsTrue(u"TRUE"));
    EXPECT_TRUE(IsTrue(u"true"));
    // -1 counts as true, but 1 does not, and surrounding spaces are not trimmed.
    EXPECT_TRUE(IsTrue(u"-1"));
    EXPECT_FALSE(IsTrue(u"1"));
    EXPECT_FALSE(IsTrue(u" TRUE"));
    EXPECT_FALSE(IsTrue(u""));
}

TEST(Text, ReplaceAllNoCaseDoesNotRescanInsertedText) {
    // The inserted text is not searched again, so aXa becomes axxa.
    EXPECT_EQ(ReplaceAllNoCase(u"aXa", u"x", u"xx"), u"axxa");
    // Matching ignores case in the searched text, so both $newline$ and $NEWLINE$ are replaced.
    EXPECT_EQ(ReplaceAllNoCase(u"$newline$ and $NEWLINE$", u"$NEWLINE$", u"\r\n"), u"\r\n and \r\n");
}

TEST(Text, PathPartsTakeEitherSlashAndKeepADriveRoot) {
    const struct {
        const char16_t* path;
        const char16_t* name;
        const char16_t* folder;
    } cases[] = {
        {u"C:\\Program Files\\App\\", u"", u"C:\\Program Files\\App"},
        {u"C:\\Program Files\\App\\\\", u"", u"C:\\Program Files\\App"},
        {u"C:\\", u"", u"C:\\"},
        {u"files\\sub/tool.dll", u"tool.dll", u"files\\sub/tool.dll"},
        {u"setup.exe", u"setup.exe", u"setup.exe"},
        {u"\\\\server\\share\\", u"", u"\\\\server\\share"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameOf(c.path), c.name) << ToUtf8(c.path);
        EXPECT_EQ(WithoutTrailingBackslash(c.path), c.folder) << ToUtf8(c.path);
    }
}

}  // namespace
}  // namespace zev
