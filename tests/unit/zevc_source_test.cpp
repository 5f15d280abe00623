/*
 * Checks the source reader from the outside: how parameter texts, command names, attributes and
 * directives are read, which error message and 1-based line and column come with each kind of bad
 * input, and that QuoteValue and CommandSource write text that ReadSource turns back into the very
 * same value. Each test runs a table of cases through ReadSource and reports the source text with
 * every failed expectation, so one bad case does not hide the others.
 */
#include <gtest/gtest.h>

#include "tools/zevc/source_reader.h"

namespace zev::zevc {
namespace {

// Reads a one-statement source and returns the texts of that statement's parameters; a wrong
// statement count is recorded as a failure, and an empty result is returned when there is no
// statement so that statements[0] is never read out of range.
std::vector<Text> ParametersOf(const std::string& source) {
    SourceScript script = ReadSource(source);
    EXPECT_EQ(script.statements.size(), 1u) << source;
    std::vector<Text> out;
    if (script.statements.empty()) return out;
    for (const auto& parameter : script.statements[0].parameters) out.push_back(parameter.text);
    return out;
}

TEST(ZevcSource, ParameterTextsAreKeptExactly) {
    struct Case {
        std::string source;
        std::vector<Text> parameters;
    };
    // The cases pin down the quoting rules: a doubled quote stands for one quote, backslashes are
    // plain characters, <U+XXXX> codes outside quotes join the quoted pieces they touch into one
    // parameter (so "a"<U+0009>"b" is one parameter), the same code inside quotes stays literal, a
    // # outside quotes starts a comment, and a parenthesised list may span lines with comments and
    // blank lines.
    const Case cases[] = {
        {R"(X "")", {u""}},
        {R"(X "  padded  " " ")", {u"  padded  ", u" "}},
        {R"(X "a|b,c" "#no comment" "$" "$DOLLAR$")", {u"a|b,c", u"#no comment", u"$", u"$DOLLAR$"}},
        {R"(X "say ""hi""" """")", {u"say \"hi\"", u"\""}},
        {R"(X "C:\Program Files\" "\\server\share")", {u"C:\\Program Files\\", u"\\\\server\\share"}},
        {"X \"Grüße 日本 \xF0\x9F\x98\x80\"", {u"Grüße 日本 \U0001F600"}},
        {R"(X "a"<U+0009>"b" <U+0024> <U+1F600>"")", {u"a\tb", u"$", u"\U0001F600"}},
        {R"(X "<U+0009> stays literal inside quotes")", {u"<U+0009> stays literal inside quotes"}},
        {"X \"tab\tinside\"", {u"tab\tinside"}},
        {R"(X "a" # a comment "not a parameter")", {u"a"}},
        {"X (\n  \"one\"  # first\n\n  \"two\" \"three\"\n)", {u"one", u"two", u"three"}},
        {R"(X ("inline" "list"))", {u"inline", u"list"}},
    };
    // Comparing whole vectors catches parameters that are missing, extra, split or joined.
    for (const Case& c : cases) EXPECT_EQ(ParametersOf(c.source), c.parameters) << c.source;
}

TEST(ZevcSource, CommandNames) {
    struct Case {
        std::string source;
        Text command;
        bool has_block;
    };
    // A name ends where its parameters begin: a parenthesis right after a letter, as in If(x),
    // stays part of the name, a # inside a word is not a comment, an empty () still counts as a
    // block, a quoted name uses doubled quotes, and a bracketed attribute prefix is not part of
    // the name.
    const Case cases[] = {
        {"Set Variable \"X\" \"1\"", u"Set Variable", true},
        {"  End   # closes the If", u"End", false},
        {"(Un)Install MSI Setup \"a\"", u"(Un)Install MSI Setup", true},
        {"Else If(x) \"a\"", u"Else If(x)", true},
        {"Get Value ()", u"Get Value", true},
        {"C#Thing", u"C#Thing", false},
        {"\"  odd \"\"name\"\" \" \"p\"", u"  odd \"name\" ", true},
        {"\"@at\"", u"@at", false},
        {"[id {4B1D5E38-0C2A-4E8B-9F1D-2A7C3E5B6D10}] End", u"End", false},
    };
    for (const Case& c : cases) {
        SourceScript script = ReadSource(c.source);
        // ASSERT rather than EXPECT, because statements[0] is read right after.
        ASSERT_EQ(script.statements.size(), 1u) << c.source;
        EXPECT_EQ(script.statements[0].command.text, c.command) << c.source;
        EXPECT_EQ(script.statements[0].has_block, c.has_block) << c.source;
    }
}

TEST(ZevcSource, AttributesAndDirectives) {
    SourceScript script = ReadSource(
        "\xEF\xBB\xBF# header\r\n"
        "@product-code {4B1D5E38-0C2A-4E8B-9F1D-2A7C3E5B6D10}\r\n"
        "@media-file \"Web\\\" \"a b\" x\r\n"
        "[disabled, media \"Web\\\", header COPY1, line 7] Copy Files \"a\"\r\n"
        "@origin \"other.zev\"\r\n");
    // The comment line is not a directive, so the three are product-code, media-file and origin,
    // in source order.
    ASSERT_EQ(script.directives.size(), 3u);
    EXPECT_EQ(script.directives[1].keyword, u"media-file");
    ASSERT_EQ(script.directives[1].values.size(), 3u);
    EXPECT_EQ(script.directives[1].values[2].text, u"x");
    // A value written without quotes, such as x, is kept with quoted set to false.
    EXPECT_FALSE(script.directives[1].values[2].quoted);
    EXPECT_EQ(script.directives[2].statements_before, 1u);
    ASSERT_EQ(script.statements.size(), 1u);
    const SourceStatement& statement = script.statements[0];
    EXPECT_EQ(statement.at.line, 4u);
    ASSERT_EQ(statement.attributes.size(), 4u);
    EXPECT_EQ(statement.Find(u"media")->value->text, u"Web\\");
    EXPECT_EQ(statement.Find(u"header")->value->text, u"COPY1");
    EXPECT_EQ(statement.Find(u"line")->value->text, u"7");
    // A bare attribute such as disabled is found but carries no value.
    EXPECT_FALSE(statement.Find(u"disabled")->value.has_value());
}

TEST(ZevcSource, ErrorsNameTheirPlace) {
    struct Case {
        std::string source;
        size_t line;
        size_t column;
        std::string message;
    };
    // Columns count characters, not bytes: in the case that starts with a three-byte character,
    // the unclosed quote is the seventh character, so column 7. An unclosed quote or parenthesis
    // is reported where it opens, and a malformed UTF-8 sequence at the column where it starts.
    const Case cases[] = {
        {"X \"open", 1, 3, "this text has no closing double quote"},
        {"X \"a\" b", 1, 7, "expected a parameter in double quotes"},
        {"X \"a\"\"b\" \"c\"d", 1, 13, "expected a parameter in double quotes"},
        {"@title \"a\" \"b\"c", 1, 15, "expected a blank before the next value"},
        {"X (\"a\") \"b\"", 1, 9, "unexpected text; a line holds one statement or directive"},
        {"X (\n\"a\"\n", 1, 3, "the parameter list opened here has no closing \")\""},
        {"X (\n  oops\n)", 2, 3, "expected a parameter in double quotes or \")\""},
        {"X <U+41>", 1, 3, "expected a character code such as <U+0009>"},
        {"X <U+D800>", 1, 3, "U+D800 is not a Unicode character"},
        {"X <U+110000>", 1, 3, "U+110000 is not a Unicode character"},
        {"X <u+0041>", 1, 3, "expected a character code such as <U+0009>"},
        {"[bogus] X", 1, 2, "unknown attribute \"bogus\"; known are id, media, header, flag, disabled, line and "
                            "position"},
        {"[id a, id b] X", 1, 8, "the attribute \"id\" is given twice"},
        {"[id] X", 1, 4, "expected a value for \"id\""},
        {"[disabled X", 1, 11, "expected \",\" or \"]\""},
        {"[disabled]", 1, 11, "expected a command name"},
        {"[disabled] # nothing", 1, 12, "expected a command name"},
        {"@ title", 1, 2, "expected a directive name after @"},
        {"@title\"x\"", 1, 7, "expected a blank before the next value"},
        {"ok\nbad \x01", 2, 5, "control character U+0001 is not allowed in a source file; write <U+0001> in a "
                               "value"},
        {"a\rb", 1, 2, "control character U+000D is not allowed in a source file; write <U+000D> in a value"},
        {"X \"\xC3\x28\"", 1, 4, "the source file is not valid UTF-8 here"},
        {"X \"\xED\xA0\x80\"", 1, 4, "the source file is not valid UTF-8 here"},
        {"X \"\xC0\xAF\"", 1, 4, "the source file is not valid UTF-8 here"},
        {"\xE6\x97\xA5 \"a\" \"", 1, 7, "this text has no closing double quote"},
        // A byte-order mark anywhere but at the very start: in a command name, between
        // parameters, inside a quoted value, at the start of a later line.
        {"Set\xEF\xBB\xBF Variable \"A\" \"1\"", 1, 4,
         "a byte-order mark (U+FEFF) is allowed only at the start of a source file; write <U+FEFF> in a value"},
        {"X \"a\" \xEF\xBB\xBF\"b\"", 1, 7,
         "a byte-order mark (U+FEFF) is allowed only at the start of a source file; write <U+FEFF> in a value"},
        {"X \"a\xEF\xBB\xBF\"", 1, 5,
         "a byte-order mark (U+FEFF) is allowed only at the start of a source file; write <U+FEFF> in a value"},
        {"\xEF\xBB\xBF" "End\n\xEF\xBB\xBF" "End", 2, 1,
         "a byte-order mark (U+FEFF) is allowed only at the start of a source file; write <U+FEFF> in a value"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "End", 1, 1,
         "a byte-order mark (U+FEFF) is allowed only at the start of a source file; write <U+FEFF> in a value"},
        {"X \"a\xE2\x80\xA8" "b\"", 1, 5,
         "invisible character U+2028 is not allowed in a source file; write <U+2028> in a value"},
        {"X \"\xC2\x85\"", 1, 4, "control character U+0085 is not allowed in a source file; write <U+0085> in a "
                                 "value"},
    };
    // ReadSource must throw SourceError for every case; returning normally is a failure.
    for (const Case& c : cases) {
        try {
            ReadSource(c.source);
            ADD_FAILURE() << "no error for " << c.source;
        } catch (const SourceError& error) {
            // what() holds the bare message; the place comes only from At().
            EXPECT_EQ(error.what(), c.message) << c.source;
            EXPECT_EQ(error.At().line, c.line) << c.source;
            EXPECT_EQ(error.At().column, c.column) << c.source;
        }
    }
}

TEST(ZevcSource, QuotedValuesReadBackExactly) {
    // Each value holds something a plain quoted text could not carry as is: quotes, blanks at the
    // ends, control characters, a byte-order mark, text that looks like a <U+...> code, or a NUL,
    // which is why that entry is built with an explicit length of 5.
    const Text values[] = {
        u"",          u"$",          u"\"",           u"\"\"",          u" lead and trail ",
        u"a\tb",      u"\r",         u"line\nbreak",  Text(u"\u0000zero", 5),    u"\u007F\u0085\u2028\uFEFF",
        u"#|,<>()[]", u"<U+0041>",   u"Grüße",        u"\U0001F600x",   u"C:\\dir\\",
    };
    for (const Text& value : values) {
        const std::string source = "X " + QuoteValue(value);
        // The reader must give back exactly one parameter equal to the value QuoteValue was given.
        EXPECT_EQ(ParametersOf(source), std::vector<Text>{value}) << source;
    }
}

TEST(ZevcSource, CommandSourceReadsBackExactly) {
    // The names include ones that would be misread if written bare, such as names with blanks at
    // the ends, quotes, #, (, a leading @, [ or #, a tab, and the empty name.
    const Text commands[] = {u"Set Variable", u"(Un)Install MSI Setup", u" lead", u"trail ", u"a \"b\"",
                             u"x #y",         u"x (y",                  u"@x",    u"[x",    u"#x",
                             u"",             u"a<b",                   u"tab\tname", u"C#"};
    for (const Text& command : commands) {
        // A parameter follows the name so that the reader has to find where the name ends and the
        // parameters begin.
        const std::string source = CommandSource(command) + " \"p\"";
        SourceScript script = ReadSource(source);
        ASSERT_EQ(script.statements.size(), 1u) << source;
        EXPECT_EQ(script.statements[0].command.text, command) << source;
        EXPECT_EQ(script.statements[0].parameters.size(), 1u) << source;
    }
    // A plain name is written bare, and one that would be misread is written in quotes.
    EXPECT_EQ(CommandSource(u"Set Variable"), "Set Variable");
    EXPECT_EQ(CommandSource(u"x #y"), "\"x #y\"");
}

}  // namespace
}  // namespace zev::zevc
