/*
 * Checks dollar-reference expansion in a TVariableManager and in the free functions around it.
 * Inserted values are scanned again from left to right. A reference inside its own value stays as
 * written. Results are capped at kMaxExpandedLength, and refused values are never copied. The file
 * also covers the dollar-form name, binding values, the line-break token, comma-list quoting and
 * '#NAME#' compile-time settings. Fixture tests fill a store through Define and then call Expand
 * or ExpandQuoted; the ExpandWith tests pass a lookup callback instead, and CountingLookup records
 * how much a lookup would have copied.
 */
#include "script/substitution.h"

#include <map>

#include <gtest/gtest.h>

namespace zev {
namespace {

// gtest builds a new fixture object for each TEST_F, so values set in one test never reach
// another.
class Substitution : public ::testing::Test {
protected:
    // Sets each pair through SetItem in list order. Names are stored as written; the tests rely on
    // lookups that ignore case, so "$title$" finds TITLE.
    void Define(std::initializer_list<std::pair<const char16_t*, const char16_t*>> values) {
        for (const auto& [name, value] : values) store.SetItem(name, value);
    }
    TVariableManager store;
};

// One row of a table-driven test: the input text and the exact text Expand, or ExpandQuoted, must
// return for it.
struct ExpandCase {
    const char16_t* text;
    const char16_t* expanded;
};

TEST_F(Substitution, ExpandReplacesKnownReferencesLeftToRight) {
    Define({{u"TITLE", u"App"}, {u"A", u"$B$"}, {u"B", u"x"}, {u"EMPTY", u""},
            {u"NEWLINE", u"\r\n"}, {u"SP ACE", u"s"}, {u"OPEN", u"$TI"}, {u"DOLLAR1", u"$"}});
    // Example: in "$$TITLE$" the first "$$" encloses an empty name, which is not found, so its
    // second "$" opens "$TITLE$" and the result is "$App". "$A$" gives "$B$", which is scanned
    // again and becomes "x". "$TITLE" has no closing "$" and stays as written.
    const ExpandCase cases[] = {
        {u"", u""},
        {u"no reference", u"no reference"},
        {u"Installing $TITLE$", u"Installing App"},
        {u"Installing $title$", u"Installing App"},
        {u"$UNDEFINED$ then $TITLE$", u"$UNDEFINED$ then App"},
        {u"$$TITLE$", u"$App"},
        {u"$", u"$"},
        {u"cost: 5$", u"cost: 5$"},
        {u"$TITLE", u"$TITLE"},
        {u"$TITLE$$TITLE$", u"AppApp"},
        {u"$A$", u"x"},
        {u"[$EMPTY$]", u"[]"},
        {u"one$NEWLINE$two", u"one\r\ntwo"},
        {u"$SP ACE$", u"s"},
        // An inserted value is scanned again together with the text after it.
        {u"$OPEN$TLE$", u"App"},
        {u"$DOLLAR1$TITLE$", u"App"},
        {u"$DOLLAR1$A$DOLLAR1$", u"xDOLLAR1$"},
        // The closing "$" of an unknown reference opens the next one.
        {u"$X$TITLE$", u"$XApp"},
        {u"a $ b $TITLE$", u"a $ b App"},
    };
    // The input, converted with ToUtf8, is streamed into the failure message so a failing row
    // names its own text.
    for (const auto& c : cases) EXPECT_EQ(store.Expand(c.text), c.expanded) << ToUtf8(c.text);
}

// Quoting applies at every level: "$A$" inserts "$B$" wrapped in quotes, and B's value "x" is
// wrapped again inside them, giving two quotes on each side. An unknown reference is left
// unquoted.
TEST_F(Substitution, ExpandQuotedWrapsEveryInsertedValue) {
    Define({{u"TITLE", u"App"}, {u"A", u"$B$"}, {u"B", u"x"}});
    const ExpandCase cases[] = {
        {u"$TITLE$=1", u"\"App\"=1"},
        {u"$MISSING$=1", u"$MISSING$=1"},
        {u"$A$", u"\"\"x\"\""},
        {u"plain", u"plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(store.ExpandQuoted(c.text), c.expanded) << ToUtf8(c.text);
}

// Traces: P gives "$Q$", and Q gives "$P$"; that P sits inside P's own expansion, so "$P$" is the
// result. R gives "[$S$]", and S gives "($r$)", where "$r$" names R again (case is ignored) and
// stays. T gives "$DOLLAR$T$", and DOLLAR gives "$", which forms "$T$" inside T's value, so it
// stays too.
TEST_F(Substitution, SelfReferenceStopsAndLeavesTheReferenceAsWritten) {
    Define({{u"A", u"$A$x"}, {u"P", u"$Q$"}, {u"Q", u"$P$"}, {u"R", u"[$S$]"}, {u"S", u"($r$)"},
            {u"DOLLAR", u"$"}, {u"T", u"$DOLLAR$T$"}, {u"U", u"a$U$b$U$c"}});
    const ExpandCase cases[] = {
        {u"$A$", u"$A$x"},
        {u"<$A$|$A$>", u"<$A$x|$A$x>"},
        {u"$P$", u"$P$"},
        {u"$Q$", u"$Q$"},
        {u"$R$", u"[($r$)]"},
        {u"$T$", u"$T$"},
        {u"$U$", u"a$U$b$U$c"},
    };
    for (const auto& c : cases) EXPECT_EQ(store.Expand(c.text), c.expanded) << ToUtf8(c.text);
}

// Each further expansion here uses up a "$" from the outer text. "$OPENS$$$" gives "$OPENS" +
// "$$", then "$OPENS" + "$", then "$OPENS". Because the outer text shrinks each time, the process
// ends without the self-reference rule stepping in.
TEST_F(Substitution, ReferenceClosingAfterTheInsertedValueIsStillExpanded) {
    // The value "$" combines with the text after it; nothing here repeats itself.
    Define({{u"D", u"$"}, {u"OPENS", u"$OPENS"}});
    const ExpandCase cases[] = {
        {u"$D$D$", u"$"},
        {u"$OPENS$$", u"$OPENS"},
        {u"$OPENS$$$", u"$OPENS"},
    };
    for (const auto& c : cases) EXPECT_EQ(store.Expand(c.text), c.expanded) << ToUtf8(c.text);
}

TEST_F(Substitution, DeepFiniteChainsExpandCompletely) {
    // A chain 3000 levels deep must expand completely, so expansion depth alone never stops it.
    constexpr int kDepth = 3000;
    for (int i = 0; i < kDepth; ++i)
        store.SetItem(u"L" + FromInt(i), u"$L" + FromInt(i + 1) + u"$" + (i % 100 == 0 ? u"." : u""));
    store.SetItem(u"L" + FromInt(kDepth), u"end");
    EXPECT_EQ(store.Expand(u"$L0$"), u"end" + Text(kDepth / 100, u'.'));
    // The same variable may appear many times in one expansion when it is not inside
    // its own value.
    store.SetItem(u"PAIR", u"$L2999$$L2999$");
    store.SetItem(u"QUAD", u"$PAIR$$PAIR$");
    // QUAD gives two PAIRs, and each PAIR gives two L2999s. L2999 holds only "$L3000$" because
    // 2999 is not a multiple of 100, so it adds no dot and becomes "end". That gives four copies.
    EXPECT_EQ(store.Expand(u"$QUAD$"), u"endendendend");
}

TEST_F(Substitution, ResultSizeIsCapped) {
    // Each level doubles the text: 2^30 characters if nothing stopped it.
    store.SetItem(u"E0", Text(1024, u'x'));
    for (int i = 1; i <= 30; ++i) {
        const Text below = u"$E" + FromInt(i - 1) + u"$";
        store.SetItem(u"E" + FromInt(i), below + below);
    }
    const Text expanded = store.Expand(u"$E30$");
    // It stops only when the next insertion would not fit, and what it could not insert
    // stays as references.
    EXPECT_LE(expanded.size(), kMaxExpandedLength);
    // The x's arrive in whole E0 values of 1024 units. If the result were 1024 or more below the
    // cap, one more E0 would still have fit, so the expansion would not have stopped there.
    EXPECT_GT(expanded.size(), kMaxExpandedLength - 1024);
    // The x's come first. Where they end, the unexpanded references begin. That position is a
    // multiple of 1024 and starts with a literal "$E0$". Everything after it is made only of '$',
    // 'E' and digits.
    const size_t expanded_part = expanded.find_first_not_of(u'x');
    ASSERT_NE(expanded_part, Text::npos);
    EXPECT_EQ(expanded_part % 1024, 0u);
    EXPECT_EQ(expanded.substr(expanded_part, 4), u"$E0$");
    EXPECT_EQ(expanded.find_first_not_of(u"$E0123456789", expanded_part), Text::npos);

    // A self-feeding value that grows with every round ends too.
    store.SetItem(u"G", u"$H$$H$");
    store.SetItem(u"H", u"$G$");
    // G gives "$H$$H$". Each H gives "$G$", which sits inside G's own value and stays. So the
    // result is "$G$$G$" rather than an ever-growing text.
    EXPECT_EQ(store.Expand(u"$G$"), u"$G$$G$");
}

TEST_F(Substitution, TextsLongerThanTheCapStillExpandWhenTheyDoNotGrow) {
    store.SetItem(u"S", u"ab");
    // The input is cap + 3 units. Replacing "$S$" with "ab" gives cap + 2, which is shorter than
    // the input, so the reference expands. Replacing it with "abcd" would give cap + 4, so the
    // reference stays and the text comes back unchanged.
    const Text long_text = Text(kMaxExpandedLength, u'.') + u"$S$";
    const Text expanded = store.Expand(long_text);
    EXPECT_EQ(expanded.size(), kMaxExpandedLength + 2);
    EXPECT_EQ(expanded.substr(kMaxExpandedLength), u"ab");
    store.SetItem(u"S", u"abcd");
    EXPECT_EQ(store.Expand(long_text), long_text);
}

TEST_F(Substitution, ExpandWithLooksUpOnlyReferencedNames) {
    std::vector<Text> asked;
    // Records every name it is asked for, so the test can see which names ExpandWith looks up.
    // Only K has a value.
    const ReferenceLookup lookup = [&](TextView name) -> std::optional<Text> {
        asked.emplace_back(name);
        if (name == u"K") return Text(u"v");
        return std::nullopt;
    };
    // Text without a "$" never calls the lookup.
    EXPECT_EQ(ExpandWith(u"no dollar at all", lookup, false), u"no dollar at all");
    EXPECT_TRUE(asked.empty());
    // In "$$K$ $" the empty name between the first two dollars is not passed to the lookup, and
    // the last lone "$" stays. So K is the only name asked for.
    EXPECT_EQ(ExpandWith(u"$$K$ $", lookup, false), u"$v $");
    EXPECT_EQ(asked, std::vector<Text>{u"K"});
}

// A lookup over values that exist only as lengths: it counts the code units it would
// copy, so a test sees the work an expansion does, not how long it takes.
struct CountingLookup {
    // Name to the length of its value; the value itself is built only when it is handed out.
    std::map<Text, size_t> lengths;
    // Total code units handed out, i.e. the work that copying values would have done.
    size_t copied = 0;
    // Largest max_length any call received. It shows the limit passed in stays below a huge
    // value's length.
    size_t largest_limit = 0;
    // Refuses a missing name, or a value longer than max_length, before building any text, so a
    // refusal adds nothing to copied.
    std::optional<Text> operator()(TextView name, size_t max_length) {
        largest_limit = std::max(largest_limit, max_length);
        const auto found = lengths.find(Text(name));
        if (found == lengths.end() || found->second > max_length) return std::nullopt;
        copied += found->second;
        return Text(found->second, u'v');
    }
};

TEST(SubstitutionWork, RefusedReferencesNeverCopyTheirValue) {
    // 10 << 20 is 10,485,760 code units.
    constexpr size_t kHuge = size_t{10} << 20;  // beyond the size cap
    CountingLookup counting{{{u"HUGE", kHuge}, {u"LARGE", kMaxExpandedLength / 2 + 1}, {u"S", 2}}};
    const BoundedReferenceLookup lookup = [&](TextView name, size_t max_length) {
        return counting(name, max_length);
    };
    Text many;
    for (int i = 0; i < 10'000; ++i) many += u"$HUGE$ ";
    // Ten thousand references to HUGE all stay as written, in both the plain form and with the
    // third argument true, and copied stays 0.
    EXPECT_EQ(ExpandWith(many, lookup, false), many);
    EXPECT_EQ(ExpandWith(u"$HUGE$", lookup, true), u"$HUGE$");
    EXPECT_EQ(counting.copied, 0u);
    EXPECT_LT(counting.largest_limit, kHuge);

    // A value that fits once is copied once; the references after it that would pass
    // the cap are refused unread, and a small value still fits after them.
    const Text expanded = ExpandWith(u"$LARGE$|$LARGE$|$LARGE$|$S$", lookup, false);
    // Two LARGE values would be at least cap + 2 units. So the first LARGE is inserted, the next
    // two are refused and stay as references, and "vv" from S still fits. The copied total is
    // exactly LARGE + 2.
    EXPECT_EQ(expanded, Text(kMaxExpandedLength / 2 + 1, u'v') + u"|$LARGE$|$LARGE$|vv");
    EXPECT_EQ(counting.copied, kMaxExpandedLength / 2 + 1 + 2);
}

TEST_F(Substitution, StoreRefusesAnOversizedValueWithoutCopyingIt) {
    const Text huge(size_t{10} << 20, u'x');
    store.SetItem(u"HUGE", huge);
    // LookupAtMost ignores case ("huge" finds HUGE). It returns the value only when the value's
    // size is no more than the limit, so one unit less returns nullopt.
    EXPECT_EQ(store.LookupAtMost(u"huge", huge.size()), std::optional<Text>(huge));
    EXPECT_EQ(store.LookupAtMost(u"huge", huge.size() - 1), std::nullopt);
    EXPECT_EQ(store.LookupAtMost(u"MISSING", huge.size()), std::nullopt);
    // Ten thousand refusals of a ten-million-unit value: each costs its name only.
    Text many;
    for (int i = 0; i < 10'000; ++i) many += u"$HUGE$.";
    // Every reference is refused, so both Expand and ExpandQuoted return the input unchanged.
    EXPECT_EQ(store.Expand(many), many);
    EXPECT_EQ(store.ExpandQuoted(many), many);
}

// Only text that starts and ends with "$" and has no other "$" yields the name between them.
// Anything else, including "$$", a lone "$" and a leading space, yields empty text.
TEST(DollarForm, InnerNameOnlyForExactlyTwoDollarsAtTheEnds) {
    struct Case { const char16_t* text; const char16_t* name; };
    const Case cases[] = {
        {u"$TARGETDIR$", u"TARGETDIR"}, {u"$a b$", u"a b"}, {u"TARGETDIR", u""},
        {u"$A$B$", u""}, {u"$A", u""}, {u"A$", u""}, {u"$$", u""}, {u"$", u""}, {u"", u""},
        {u" $A$", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(DollarFormName(c.text), c.name) << ToUtf8(c.text);
}

TEST_F(Substitution, BindingValueExpandsOrReportsMissing) {
    Define({{u"TITLE", u"App"}, {u"CAPTION", u"Install $TITLE$"}, {u"BLANK", u""}});
    struct Case { const char16_t* name; const char16_t* binding; const char16_t* bound; };
    // BindingValue accepts a plain or dollar-form name in any case and expands the stored value. A
    // missing or empty name gives the fixed marker shown, while BoundValueOrEmpty gives empty
    // text. BLANK shows that an existing empty value is not reported as missing.
    const Case cases[] = {
        {u"CAPTION", u"Install App", u"Install App"},
        {u"$caption$", u"Install App", u"Install App"},
        {u"BLANK", u"", u""},
        {u"MISSING", u"$QUIBNX$", u""},
        {u"$MISSING$", u"$QUIBNX$", u""},
        {u"", u"$QUIBNX$", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BindingValue(c.name, store), c.binding) << ToUtf8(c.name);
        EXPECT_EQ(BoundValueOrEmpty(c.name, store), c.bound) << ToUtf8(c.name);
    }
}

TEST(LineBreakToken, ConvertsBothWays) {
    // Only a "\r\n" pair becomes the token. A lone "\n" or "\r" is left as it is.
    EXPECT_EQ(LineBreaksToToken(u"a\r\nb\r\n"), u"a$NEWLINE$b$NEWLINE$");
    EXPECT_EQ(LineBreaksToToken(u"lone\n and \r stay"), u"lone\n and \r stay");
    // The token is matched in any case, an unterminated "$NEWLINE" stays, and the round trip keeps
    // consecutive line breaks.
    EXPECT_EQ(TokenToLineBreaks(u"a$NEWLINE$b$newline$c$NewLine$"), u"a\r\nb\r\nc\r\n");
    EXPECT_EQ(TokenToLineBreaks(u"$NEWLINE"), u"$NEWLINE");
    EXPECT_EQ(TokenToLineBreaks(LineBreaksToToken(u"x\r\n\r\ny")), u"x\r\n\r\ny");
}

TEST(SpaceProtection, ItemsWithSpacesComeOutQuoted) {
    struct Case { const char16_t* text; const char16_t* protected_text; };
    // Items are split at commas. An item holding a space that is not already quoted is wrapped in
    // quotes, and empty items keep their commas. "$space_safe$" becomes one space, so that item
    // comes out quoted.
    const Case cases[] = {
        {u"\"a b\",c", u"\"a b\",c"},
        {u"a b,c", u"\"a b\",c"},
        {u"plain,list", u"plain,list"},
        {u"x,,y", u"x,,y"},
        {u"", u""},
        {u"A=C:\\Program Files\\App,B", u"\"A=C:\\Program Files\\App\",B"},
        {u"keep $space_safe$ token", u"\"keep   token\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProtectSpacesInCommaText(c.text), c.protected_text) << ToUtf8(c.text);
}

TEST(CompileTime, ReplacesSettingsRepeatedlyUntilStable) {
    // Name and value alternate. The trailing "ODD" has no value, so "#ODD#" is left alone.
    // Replacements repeat until the text stops changing: "#OUTER#" gives "#INNER#!", then
    // "#LEAF#!", then "leaf!".
    const std::vector<Text> pairs = {u"SINGLEINSTANCE", u"TRUE", u"OUTER", u"#INNER#!",
                                     u"INNER", u"#LEAF#", u"LEAF", u"leaf", u"ODD"};
    struct Case { const char16_t* text; const char16_t* expanded; };
    const Case cases[] = {
        {u"#SINGLEINSTANCE#", u"TRUE"},
        {u"#singleinstance#", u"TRUE"},
        {u"#CACHESOURCES#", u"#CACHESOURCES#"},
        {u"no hash", u"no hash"},
        {u"#OUTER#", u"leaf!"},
        {u"#ODD#", u"#ODD#"},
        {u"#SINGLEINSTANCE##SINGLEINSTANCE#", u"TRUETRUE"},
        {u"# alone", u"# alone"},
    };
    // Names match in any case, unknown names stay as written, and a "#" with no closing partner is
    // left alone.
    for (const auto& c : cases) EXPECT_EQ(ExpandCompileTime(c.text, pairs), c.expanded) << ToUtf8(c.text);
}

TEST(CompileTime, CyclesAndGrowthEnd) {
    // A chain that needs one pass per setting, listed in the least helpful order.
    const std::vector<Text> chain = {u"C", u"done", u"B", u"#C#", u"A", u"#B#"};
    // The settings are listed in the reverse of the order the chain needs: "#A#" gives "#B#", then
    // "#C#", then "done".
    EXPECT_EQ(ExpandCompileTime(u"#A#", chain), u"done");
    const std::vector<Text> swap = {u"X", u"#Y#", u"Y", u"#X#"};
    // X and Y refer to each other, so replacing X and then Y brings the text back to "#X#", and
    // expansion stops there.
    EXPECT_EQ(ExpandCompileTime(u"#X#", swap), u"#X#");
    const std::vector<Text> grows = {u"G", u"#G#g"};
    // G contains itself; expansion ends at "#G#gg" instead of growing forever.
    EXPECT_EQ(ExpandCompileTime(u"#G#", grows), u"#G#gg");
    const std::vector<Text> doubles = {u"D", u"#D##D#"};
    // D doubles each time, so only the size cap bounds the result.
    EXPECT_LE(ExpandCompileTime(u"#D#", doubles).size(), kMaxExpandedLength);
}

}  // namespace
}  // namespace zev
