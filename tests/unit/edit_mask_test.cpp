// Input masks of masked edits: what each position takes, what the edit shows and
// reports, and when the caret has passed the last position.
#include <gtest/gtest.h>

#include "platform/edit_mask.h"

namespace zev {
namespace {

TEST(EditMask, KeysGoWhereTheMaskTakesThem) {
    struct Case {
        const char16_t* mask;
        const char16_t* keys;  // "\b" is Backspace
        const char16_t* shown;
        const char16_t* text;
        bool past;
    };
    const Case cases[] = {
        {u"!99/99/0000;1;_", u"12052024", u"12/05/2024", u"12/05/2024", true},
        // A letter where a digit belongs is refused; the caret stays.
        {u"!99/99/0000;1;_", u"1a2", u"12/__/____", u"12/  /    ", false},
        // Typing a separator leaves the optional positions before it empty.
        {u"99/99;1;_", u"1/5", u"1_/5_", u"1 /5 ", false},
        // Upper-cased letters; fixed characters left out of the text.
        {u">LL-000;0;*", u"ab123", u"AB-123", u"AB123", true},
        {u"<LL>ll<>L;1; ", u"ABcdE", u"abCDE", u"abCDE", true},
        {u"(999) 000;1;_", u"12", u"(12_) ___", u"(12 )    ", false},
        {u"000;1;_", u"12\b", u"1__", u"1  ", false},
        {u"000;1;_", u"\b\b", u"___", u"   ", false},
        // An escaped mask character stands as it is, and the caret starts after it.
        {u"\\L000", u"L12", u"L12_", u"L12 ", false},
        {u"#0;1;_", u"-5", u"-5", u"-5", true},
        {u"AaCc", u"x1?!", u"x1?!", u"x1?!", true},
        // Without SAVE and BLANK the fixed characters are kept and "_" marks a blank.
        {u"00-00", u"123", u"12-3_", u"12-3 ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.mask) + " " + ToUtf8(c.keys));
        const std::optional<EditMask> mask = ParseEditMask(c.mask);
        ASSERT_TRUE(mask);
        MaskedInput input = MaskedInputOf(*mask, u"");
        for (const char16_t* key = c.keys; *key; ++key) {
            if (*key == u'\b') {
                BackspaceInMask(*mask, input);
            } else {
                TypeIntoMask(*mask, input, *key);
            }
        }
        EXPECT_EQ(input.shown, c.shown);
        EXPECT_EQ(MaskedText(*mask, input), c.text);
        EXPECT_EQ(CaretPastMask(*mask, input.caret), c.past);
    }
}

TEST(EditMask, ValuesFillTheMaskAsTheEditReportsThem) {
    struct Case {
        const char16_t* mask;
        const char16_t* value;
        const char16_t* shown;
        const char16_t* text;
    };
    const Case cases[] = {
        {u"!99/99/0000;1;_", u"12/05/2024", u"12/05/2024", u"12/05/2024"},
        {u"!99/99/0000;1;_", u"  /  /    ", u"__/__/____", u"  /  /    "},
        {u">LL-000;0;*", u"ab123", u"AB-123", u"AB123"},
        // What a position does not take stays blank; a value too long is cut.
        {u"000;1;_", u"1x3456", u"1_3", u"1 3"},
        {u"000;0;_", u"", u"___", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.mask) + " " + ToUtf8(c.value));
        const std::optional<EditMask> mask = ParseEditMask(c.mask);
        ASSERT_TRUE(mask);
        const MaskedInput input = MaskedInputOf(*mask, c.value);
        EXPECT_EQ(input.shown, c.shown);
        EXPECT_EQ(MaskedText(*mask, input), c.text);
    }
}

TEST(EditMask, DeleteBlanksThePositionAtTheCaretAndEmptyMasksGiveFreeInput) {
    const std::optional<EditMask> mask = ParseEditMask(u"00-00;1;_");
    ASSERT_TRUE(mask);
    MaskedInput input = MaskedInputOf(*mask, u"12-34");
    input.caret = 2;  // on the fixed "-": the next input position is blanked
    EXPECT_TRUE(DeleteInMask(*mask, input));
    EXPECT_EQ(input.shown, u"12-_4");
    input.caret = 5;
    EXPECT_FALSE(DeleteInMask(*mask, input));
    EXPECT_FALSE(TypeIntoMask(*mask, input, u'7'));
    for (const char16_t* empty : {u"", u";1;_", u"!><>"}) EXPECT_FALSE(ParseEditMask(empty)) << ToUtf8(empty);
}

}  // namespace
}  // namespace zev
