/*
 * Unit tests for StatementTable, which loads a compiled script of thirteen "$"-terminated sections
 * into several parts: per-statement lists (commands, identifiers, flags, media names, source
 * positions), a parameter section searched for blocks by identifier, and product values and side
 * tables read from fixed lines and name/value pairs. Scripts are built either as raw bytes through
 * Script and SampleSections, or through StatementTableBuilder and the script writer. The
 * chunk-offset and random tests compare the loader with ReadScriptSections through
 * ExpectLoadMatchesSections, under both scan modes selected with UsePortableScriptScan. Further
 * tests cover IndexedLines lookups, the protected password form, and how WriteScriptSections
 * escapes and refuses values.
 */
#include "script/statement_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <random>
#include <thread>

#include "script/script_writer.h"

namespace zev {
namespace {

using Lines = std::vector<std::string>;

// A compiled script from its thirteen sections (UTF-8 lines, no "$" terminators).
std::string Script(const std::vector<Lines>& sections, const std::string& newline = "\r\n") {
    // Every section, even an empty one, adds a closing "$" line, so thirteen empty sections give
    // thirteen "$" lines.
    std::string out;
    for (const Lines& section : sections) {
        // Content lines and "$" lines use the same newline, so passing "\n" builds an LF-only
        // script to compare with the CR LF one.
        for (const std::string& line : section) out += line + newline;
        out += "$" + newline;
    }
    return out;
}

// A small well-formed script: three statements, every side table filled.
std::vector<Lines> SampleSections() {
    // Per-section line counts are 3,3,9,3,3,10,3,5,4,6,4,4,5: 62 content lines plus 13 "$" lines,
    // 75 in all, and the line numbers in the error tests below follow from them. In section 3 the
    // block of A starts at index 0 and that of B at index 4, while C has none. Fixed lines come
    // first in sections 5, 6, 8, 9, 10, 12 and 13, and pairs or lists follow them.
    return {
        {"Set Variable", "If", "End"},
        {"{00000000-0000-0000-0000-00000000000A}", "{00000000-0000-0000-0000-00000000000B}",
         "{00000000-0000-0000-0000-00000000000C}"},
        {"{00000000-0000-0000-0000-00000000000A}", "TARGETDIR", "", "C:\\App",
         "{00000000-0000-0000-0000-00000000000B}", "X", "0", "1", "FALSE"},
        {"", "", ""},
        {"{11111111-2222-3333-4444-555555555555}", "Hello", "Call DLL Function"},
        {"Acme", "support@acme.example", "https://help.example", "https://update.example", "Note", "2.5",
         "Web1", "3135", "offline", "33363130373334303D3F3E3C"},
        {"", "Web1\\", ""},
        {"2", "MAIN", "1024", "TOOLS", "x"},
        {"{66666666-7777-8888-9999-AAAAAAAAAAAA}", "Web1\\", "bin\\app.exe", "app"},
        {"TRUE", "English", "COPY1", "0", "COPY2", "2"},
        {"SingleInstance", "TRUE", "SINGLEINSTANCE", "FALSE"},
        {"1252", "C:\\Projects\\Hello\\setup.zev*41", "C:\\Projects\\Hello\\setup.zev*42", "/home/a/b/other*7"},
        {"123456789012", "COPY1", "NEWHEADER", "bin\\app.exe", "app"},
    };
}

TEST(StatementTable, LoadsEverySection) {
    StatementTable table;
    // LoadFromBytes parses bytes already in memory; Load, which reads a file, is checked further
    // down.
    table.LoadFromBytes(Script(SampleSections()));
    ASSERT_EQ(table.StatementCount(), 3u);
    // Per-statement accessors count from 0, while error messages count sections and lines from 1.
    EXPECT_EQ(table.Command(1), u"If");
    EXPECT_EQ(table.Identifier(2), u"{00000000-0000-0000-0000-00000000000C}");
    // MediaName reads section 7 by statement index; statement 0's entry is the empty first line.
    EXPECT_EQ(table.MediaName(1), u"Web1\\");
    const ProductValues& product = table.Product();
    EXPECT_EQ(product.product_code, u"{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(product.product_title, u"Hello");
    EXPECT_EQ(product.publisher, u"Acme");
    EXPECT_EQ(product.contact, u"support@acme.example");
    EXPECT_EQ(product.help_link, u"https://help.example");
    EXPECT_EQ(product.update_url, u"https://update.example");
    EXPECT_EQ(product.comments, u"Note");
    EXPECT_EQ(product.display_version, u"2.5");
    // media_mode is the first line of section 8 parsed as a whole number, code_page the first of
    // section 12 and total_file_size the first of section 13; the last value exceeds 32 bits.
    EXPECT_EQ(product.media_mode, 2);
    EXPECT_EQ(product.revision_code, u"{66666666-7777-8888-9999-AAAAAAAAAAAA}");
    EXPECT_TRUE(product.language_dialog);
    EXPECT_EQ(product.default_language, u"English");
    EXPECT_EQ(product.code_page, 1252);
    EXPECT_EQ(product.total_file_size, 123456789012);
    // Plugin commands are the lines of section 5 after product code and title, and the match
    // ignores letter case.
    EXPECT_TRUE(table.IsPluginCommand(u"call dll function"));
    EXPECT_FALSE(table.IsPluginCommand(u"Set Variable"));
    // The media file table is section 9 after its revision-code line, and the file table is
    // section 13 after its total-size line.
    EXPECT_EQ(table.MediaFileTable(), (std::vector<Text>{u"Web1\\", u"bin\\app.exe", u"app"}));
    EXPECT_EQ(table.FileTable(), (std::vector<Text>{u"COPY1", u"NEWHEADER", u"bin\\app.exe", u"app"}));
}

TEST(StatementTable, SideTableLookups) {
    StatementTable table;
    table.LoadFromBytes(Script(SampleSections()));
    Text value;
    // Section 11 is read as name/value pairs matched without regard to case, and it holds
    // SingleInstance twice, first with TRUE and then with FALSE.
    EXPECT_TRUE(table.FindCompileTimeVariable(u"singleinstance", value));
    EXPECT_EQ(value, u"TRUE");  // the first pair wins
    EXPECT_FALSE(table.FindCompileTimeVariable(u"LOCMODE", value));

    // Section 10, after its two fixed lines, pairs a header name with a statement index: COPY1
    // with 0 and COPY2 with 2, so statement 1 gets an empty text.
    EXPECT_EQ(table.CommandHeaderOf(0), u"COPY1");
    EXPECT_EQ(table.CommandHeaderOf(1), u"");
    EXPECT_EQ(table.CommandHeaderOf(2), u"COPY2");

    // Section 8, after the media mode, pairs component names with sizes. The name match ignores
    // case, and a size that does not parse, such as "x" for TOOLS, gives -1 just as an unknown
    // name does.
    EXPECT_EQ(table.ComponentSize(u"main"), 1024);
    EXPECT_EQ(table.ComponentSize(u"TOOLS"), -1);  // not a number
    EXPECT_EQ(table.ComponentSize(u"OTHER"), -1);

    Text password;
    // Section 6, after its six fixed lines, pairs a media name with a protected password. The
    // lookup ignores case and returns the decoded form, matching the values the ProtectedPassword
    // test lists for these encodings.
    EXPECT_TRUE(table.FindWebMediaPassword(u"web1", password));
    EXPECT_EQ(password, u"A");
    EXPECT_TRUE(table.FindWebMediaPassword(u"offline", password));
    EXPECT_EQ(password, u"s3cret");
    EXPECT_FALSE(table.FindWebMediaPassword(u"Web2", password));
}

TEST(StatementTable, ByteOrderMarkAndLineFeedsLoadTheSame) {
    const std::string plain = Script(SampleSections());
    // One variant adds a UTF-8 byte-order mark in front and the other uses LF-only line ends; both
    // must give the same lists as the plain CR LF script.
    const std::string variants[] = {"\xEF\xBB\xBF" + plain, Script(SampleSections(), "\n")};
    StatementTable expected;
    expected.LoadFromBytes(plain);
    for (const std::string& bytes : variants) {
        StatementTable table;
        table.LoadFromBytes(bytes);
        // Lines returns every entry of an IndexedLines as a vector, so whole lists compare in one
        // step.
        EXPECT_EQ(table.Commands().Lines(), expected.Commands().Lines());
        EXPECT_EQ(table.Command(0), u"Set Variable");  // no U+FEFF in front
        EXPECT_EQ(table.Parameters().Lines(), expected.Parameters().Lines());
        EXPECT_EQ(table.FileTable(), expected.FileTable());
        EXPECT_EQ(table.Product().total_file_size, 123456789012);
    }
}

TEST(StatementTable, LoneCarriageReturnStaysInTheLine) {
    auto sections = SampleSections();
    sections[2][3] = "a\rb";
    StatementTable table;
    table.LoadFromBytes(Script(sections, "\n"));
    EXPECT_EQ(table.ParameterOf(0, 3), u"a\rb");
}

TEST(StatementTable, DollarFixUpReplacesWholeParameterLinesOnly) {
    struct Case {
        std::string line;
        Text delivered;
    };
    // Matching ignores case but needs the whole line, so text around a token, a leading blank, two
    // tokens in a row or a bare "$$" pass through unchanged.
    const Case cases[] = {
        {"$WILD_DOLLAR$", u"$"},   {"$wild_dollar$", u"$"},        {"$DOLLAR$", u"$"},
        {"$dollar$", u"$"},        {"a$DOLLAR$b", u"a$DOLLAR$b"},  {" $DOLLAR$", u" $DOLLAR$"},
        {"$DOLLAR$$DOLLAR$", u"$DOLLAR$$DOLLAR$"},                 {"$$", u"$$"},
    };
    for (const Case& c : cases) {
        auto sections = SampleSections();
        sections[2][3] = c.line;
        // Command 2 gets the same token, to check that replacement happens only in section 3.
        sections[0][2] = "$DOLLAR$";  // outside section 3 nothing is replaced
        StatementTable table;
        table.LoadFromBytes(Script(sections));
        EXPECT_EQ(table.ParameterOf(0, 3), c.delivered) << c.line;
        EXPECT_EQ(table.Command(2), u"$DOLLAR$");
    }
}

TEST(StatementTable, TruncatedScriptThrowsNamingSectionAndLine) {
    const std::string full = Script(SampleSections());
    struct Case {
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"", "script ends after line 0 inside section 1; each of the 13 sections must end with a line \"$\""},
        {"Set Variable\r\n$\r\n", "script ends after line 2 inside section 2; each of the 13 sections must end "
                                  "with a line \"$\""},
        // Everything up to the last "$" line, which is missing.
        {full.substr(0, full.size() - 3),
         "script ends after line 74 inside section 13; each of the 13 sections must end with a line \"$\""},
        // A "$" with blanks does not end a section.
        {full.substr(0, full.size() - 3) + "$ \r\n",
         "script ends after line 75 inside section 13; each of the 13 sections must end with a line \"$\""},
    };
    for (const Case& c : cases) {
        StatementTable table;
        try {
            table.LoadFromBytes(c.bytes);
            // ADD_FAILURE records a failure without leaving the loop, so the other cases still
            // run.
            ADD_FAILURE() << "no error for " << c.bytes.size() << " bytes";
        } catch (const ScriptLoadError& error) {
            // The const char* from what() is compared with the std::string by content, not by
            // pointer.
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST(StatementTable, LastLineWithoutLineEndStillCounts) {
    std::string bytes = Script(SampleSections());
    // Script ends with "$\r\n", so dropping two bytes leaves the final "$" with no line end, and
    // it must still close section 13.
    bytes.resize(bytes.size() - 2);  // "$" without CR LF at the very end
    StatementTable table;
    table.LoadFromBytes(bytes);
    EXPECT_EQ(table.StatementCount(), 3u);
}

TEST(StatementTable, TextAfterTheLastSectionIsIgnored) {
    StatementTable table;
    // After the thirteenth "$", neither a further "$" line nor bytes that are not valid UTF-8 are
    // read, and the file table keeps its four sample entries.
    table.LoadFromBytes(Script(SampleSections()) + "garbage\r\n$\r\n\xFF\xFE");
    EXPECT_EQ(table.FileTable().size(), 4u);
}

TEST(StatementTable, NonNumericFixedLineThrows) {
    struct Case {
        size_t section;
        std::string value;
        std::string message;
    };
    const Case cases[] = {
        {7, "two", "line 42, section 8 (media mode): \"two\" is not a whole number"},
        {7, "", "line 42, section 8 (media mode): \"\" is not a whole number"},
        {11, "12a", "line 65, section 12 (code page): \"12a\" is not a whole number"},
        {12, "0x10", "line 70, section 13 (total file size): \"0x10\" is not a whole number"},
        {12, "99999999999999999999", "line 70, section 13 (total file size): \"99999999999999999999\" is not a "
                                     "whole number"},
    };
    for (const Case& c : cases) {
        auto sections = SampleSections();
        sections[c.section][0] = c.value;
        StatementTable table;
        try {
            table.LoadFromBytes(Script(sections));
            ADD_FAILURE() << c.message;
        } catch (const ScriptLoadError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST(StatementTable, ShortSectionReadsMissingFixedLinesAsEmpty) {
    auto sections = SampleSections();
    // Section 6 keeps two of its six fixed lines, so the display version reads as empty and no
    // lines are left over for password pairs.
    sections[5] = {"Acme", "contact"};  // four fixed lines missing
    sections[9] = {};                   // no flag, no default language
    StatementTable table;
    table.LoadFromBytes(Script(sections));
    EXPECT_EQ(table.Product().publisher, u"Acme");
    EXPECT_EQ(table.Product().display_version, u"");
    EXPECT_TRUE(table.WebMediaPasswords().empty());
    EXPECT_EQ(table.MediaName(1), u"Web1\\");  // nothing borrowed from section 7
    // With section 10 empty, the language flag is false and there are no command headers.
    EXPECT_FALSE(table.Product().language_dialog);
    EXPECT_TRUE(table.CommandHeaders().empty());

    sections[7] = {};  // a missing numeric line is reported at the section's "$"
    try {
        // The same table is loaded again, and the load must throw whatever the earlier load left
        // in it.
        table.LoadFromBytes(Script(sections));
        ADD_FAILURE();
    } catch (const ScriptLoadError& error) {
        EXPECT_STREQ(error.what(), "line 34, section 8 (media mode): \"\" is not a whole number");
    }
}

TEST(StatementTable, LanguageFlagIsTrueOnlyForExactUpperCase) {
    // Lower case, a number and an empty line are all expected to give false.
    const std::pair<std::string, bool> cases[] = {{"TRUE", true}, {"true", false}, {"-1", false}, {"", false}};
    for (const auto& [flag, expected] : cases) {
        auto sections = SampleSections();
        sections[9][0] = flag;
        StatementTable table;
        table.LoadFromBytes(Script(sections));
        EXPECT_EQ(table.Product().language_dialog, expected) << flag;
    }
}

TEST(StatementTable, DisagreeingSectionLengthsStayInBounds) {
    auto sections = SampleSections();
    // Each per-statement accessor reads its own section by index and gives an empty text past that
    // section's end, while StatementCount still follows the three commands of section 1.
    sections[1].resize(1);              // one identifier for three commands
    sections[3] = {"", "C", "", "C"};   // four flags
    sections[6].clear();                // no media names
    sections[11].resize(2);             // code page and one position
    StatementTable table;
    table.LoadFromBytes(Script(sections));
    EXPECT_EQ(table.StatementCount(), 3u);
    EXPECT_EQ(table.Identifier(2), u"");
    // Flag reads section 4 by index even beyond the statement count, so it returns the fourth flag
    // although there is no fourth statement.
    EXPECT_EQ(table.Flag(3), u"C");
    EXPECT_EQ(table.MediaName(0), u"");
    // Position(i) reads line i + 1 of section 12, after the code page. With two lines kept, only
    // statement 0 has a position, and the others get file "" and line -1.
    EXPECT_EQ(table.Position(1).line, -1);
    EXPECT_EQ(table.Position(1).file, u"");
    EXPECT_EQ(table.SourceFileTitle(2), u"");
    // Statement 2 lost its identifier, so it has no block and every parameter is empty.
    EXPECT_EQ(table.ParameterOf(2, 1), u"");
    EXPECT_FALSE(table.IsVisible(3));  // a flag without a statement
    // Index 100 is past every section: IsVisible gives false and Command gives an empty text
    // instead of failing.
    EXPECT_FALSE(table.IsVisible(100));
    EXPECT_EQ(table.Command(100), u"");
}

TEST(StatementTable, ParameterLookup) {
    StatementTable table;
    table.LoadFromBytes(Script(SampleSections()));
    const Text first = u"{00000000-0000-0000-0000-00000000000A}";
    // The block begins at the identifier line itself, so parameter 0 is the identifier and
    // parameter 3 is index 3 of section 3.
    EXPECT_EQ(table.Parameter(first, 0), first);
    EXPECT_EQ(table.Parameter(u"{00000000-0000-0000-0000-00000000000a}", 3), u"C:\\App");  // case ignored
    EXPECT_EQ(table.Parameter(first, 2), u"");
    // The block's length is not stored: n runs on into the next block.
    EXPECT_EQ(table.Parameter(first, 4), u"{00000000-0000-0000-0000-00000000000B}");
    // Block A starts at index 0, so n=8 is the ninth and last line of section 3, and n=9 lies past
    // its nine lines.
    EXPECT_EQ(table.Parameter(first, 8), u"FALSE");
    EXPECT_EQ(table.Parameter(first, 9), u"");  // past the end of the section
    // The largest size_t must not wrap the sum of block and n back into the section; it gives
    // empty.
    EXPECT_EQ(table.Parameter(first, static_cast<size_t>(-1)), u"");
    // "End" has no block: every parameter is empty.
    for (size_t n : {0u, 1u, 5u}) EXPECT_EQ(table.ParameterOf(2, n), u"") << n;
    // Statement 1's block starts at index 4, so parameter 4 is index 8, which holds FALSE.
    EXPECT_EQ(table.ParameterOf(1, 4), u"FALSE");
}

TEST(StatementTable, SourcePositionsAndFileTitles) {
    struct Case {
        std::string position;
        Text file;
        int64_t line;
        Text title;
    };
    // The position text is split at the first '*'. The part before it is the file, and the part
    // after must parse as a whole number or the line is -1; a text with no star is all file. The
    // title is the file's last path component, split at '\' or '/', with the text from its last
    // '.' removed: "main.tar.zev" gives "main.tar", and a dot in a directory name does not count.
    const Case cases[] = {
        {"C:\\Projects\\Hello\\setup.zev*41", u"C:\\Projects\\Hello\\setup.zev", 41, u"setup"},
        {"/home/a/b/other*7", u"/home/a/b/other", 7, u"other"},
        {"C:\\dir.v2\\main.tar.zev*0", u"C:\\dir.v2\\main.tar.zev", 0, u"main.tar"},
        {"setup.zev*x", u"setup.zev", -1, u"setup"},
        {"no star", u"no star", -1, u"no star"},
        {"a*b*3", u"a", -1, u"a"},
        {"", u"", -1, u""},
    };
    for (const Case& c : cases) {
        auto sections = SampleSections();
        sections[11][1] = c.position;
        StatementTable table;
        table.LoadFromBytes(Script(sections));
        EXPECT_EQ(table.Position(0).file, c.file) << c.position;
        EXPECT_EQ(table.Position(0).line, c.line) << c.position;
        EXPECT_EQ(table.SourceFileTitle(0), c.title) << c.position;
    }
}

TEST(StatementTable, DisabledAndIgnoredStatementsAreInvisible) {
    // Add takes a command, its parameters and an optional flag, and Build returns the loaded
    // table; the first two statements are expected hidden, one flagged C and one with the Ignore
    // command.
    StatementTableBuilder builder;
    builder.Add(u"Comment", {u"welcome"}, u"C");
    builder.Add(u"Ignore", {u"x"});
    builder.Add(u"Display Dialog", {u"welcome"});
    builder.Add(u"Display Dialog", {u"finish"}, u"c");
    StatementTable table = builder.Build();
    EXPECT_FALSE(table.IsVisible(0));
    EXPECT_FALSE(table.IsVisible(1));
    EXPECT_TRUE(table.IsVisible(2));
    EXPECT_TRUE(table.IsVisible(3));  // only the exact flag "C" disables
    // Parameter 0 is the block's identifier line, so parameter 1 is the first value given to Add;
    // a hidden statement still has its parameters.
    EXPECT_EQ(table.ParameterOf(0, 1), u"welcome");
}

TEST(StatementTable, LoadingAgainReplacesEverything) {
    StatementTable table;
    table.LoadFromBytes(Script(SampleSections()));
    StatementTableBuilder builder;
    builder.Add(u"End");
    // Bytes gives the script text the builder writes. Loading it into the same table must drop
    // every variable, plugin, header and block of the sample.
    table.LoadFromBytes(builder.Bytes());
    EXPECT_EQ(table.StatementCount(), 1u);
    EXPECT_TRUE(table.CompileTimeVariables().empty());
    EXPECT_FALSE(table.IsPluginCommand(u"Call DLL Function"));
    EXPECT_EQ(table.CommandHeaderOf(0), u"");
    EXPECT_EQ(table.Parameter(u"{00000000-0000-0000-0000-00000000000A}", 0), u"");
}

TEST(StatementTable, LoadReportsMissingFile) {
    StatementTable table;
    try {
        // The path must not exist, and Load turns the failed open into a ScriptLoadError that
        // names the path.
        table.Load("/nonexistent/zev.tmp");
        ADD_FAILURE();
    } catch (const ScriptLoadError& error) {
        EXPECT_STREQ(error.what(), "cannot open the script file \"/nonexistent/zev.tmp\"");
    }
}

// A block starts at the first line of section 3 equal to the identifier, also when that
// line is another statement's parameter, and two statements with one identifier share it.
TEST(StatementTable, ParameterBlockIsTheFirstEqualLine) {
    auto sections = SampleSections();
    // Statement 2 has an empty identifier, and statement 3 repeats statement 0's identifier in
    // lower case.
    sections[0] = {"Set Variable", "If", "End", "Comment"};
    sections[1] = {"{00000000-0000-0000-0000-00000000000A}", "{00000000-0000-0000-0000-00000000000B}", "",
                   "{00000000-0000-0000-0000-00000000000a}"};
    // Index 1 holds B's identifier in lower case, ahead of the line in B's own case at index 3, so
    // B's block starts at 1.
    sections[2] = {"{00000000-0000-0000-0000-00000000000A}", "{00000000-0000-0000-0000-00000000000b}", "x",
                   "{00000000-0000-0000-0000-00000000000B}", "y"};
    StatementTable table;
    table.LoadFromBytes(Script(sections));
    EXPECT_EQ(table.ParameterBlock(0), 0u);
    EXPECT_EQ(table.ParameterBlock(1), 1u);  // the parameter line comes before its own block
    EXPECT_EQ(table.ParameterOf(1, 1), u"x");
    EXPECT_EQ(table.ParameterBlock(2), IndexedLines::npos);  // no identifier, no block
    EXPECT_EQ(table.ParameterBlock(3), 0u);                  // same identifier as statement 0
    // There is no statement 4, so asking past the commands gives npos.
    EXPECT_EQ(table.ParameterBlock(4), IndexedLines::npos);
    // ParameterOf must agree with Parameter looked up through the statement's identifier, also
    // when that identifier is empty.
    for (size_t statement = 0; statement < 4; ++statement)
        EXPECT_EQ(table.ParameterOf(statement, 1), table.Parameter(table.Identifier(statement), 1)) << statement;
}

// The loader's fast paths against the plain definitions, over section 3 layouts a compiler
// never writes: blocks out of order, identifiers in other letter case, duplicates, lines
// equal to a later identifier before its block; and lines of every length with non-ASCII
// and malformed UTF-8 at every place.
TEST(StatementTable, FastLoadAgreesWithThePlainDefinitions) {
    // The odd pieces are multi-byte UTF-8 sequences and incomplete or invalid ones, inserted into
    // runs of one letter.
    const char* const kOdd[] = {"\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xC3", "\xE2\x82"};
    Lines texts;
    // Lengths 0 to 39, with an insertion at every third offset, place the odd sequence at many
    // byte positions of lines of many sizes.
    for (size_t length = 0; length < 40; ++length)
        for (size_t at = 0; at <= length; at += 3) {
            std::string line(length, 'a' + static_cast<char>(length % 26));
            line.insert(at, kOdd[(length + at) % std::size(kOdd)]);
            texts.push_back(line);
        }
    // One long line puts a two-byte sequence after 300 ASCII bytes.
    texts.push_back(std::string(300, 'q') + "\xC3\xA9" + std::string(20, 'r'));
    // id(n) writes n as twelve upper-case hex digits into a fixed pattern, and its 38 characters
    // plus the terminator fit in 40 bytes.
    auto id = [](size_t n) {
        char text[40];
        std::snprintf(text, sizeof text, "{7E570000-0000-4000-8000-%012zX}", n);
        return std::string(text);
    };
    // The cast to unsigned char keeps tolower from receiving negative values for bytes above 0x7F.
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const struct {
        const char* name;
        std::vector<size_t> order;  // statements whose blocks section 3 holds, in this order
    } layouts[] = {
        {"in order", {0, 1, 2, 3, 4, 5}},
        {"reversed", {5, 4, 3, 2, 1, 0}},
        {"shuffled with gaps", {3, 0, 5, 1}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        auto sections = SampleSections();
        // All seven statements are Comment; only identifiers and section 3 matter, and section 4
        // gets seven empty flags.
        sections[0].assign(7, "Comment");
        // Statement 2's identifier is stored in lower case and statement 6 has none, so statement
        // 6 never has a block.
        sections[1] = {id(0), id(1), lower(id(2)), id(3), id(1), id(5), ""};  // statement 4 repeats 1
        sections[2].clear();
        sections[2].push_back("before");
        sections[2].push_back(lower(id(5)));  // equal to statement 5's identifier, before its block
        size_t next_text = 0;
        // Each listed statement gets its identifier, in lower case for odd numbers, followed by
        // three texts. A statement left out, such as 2 in the shuffled layout, has no block, while
        // statement 4 shares statement 1's.
        for (size_t statement : layout.order) {
            sections[2].push_back(statement % 2 ? lower(id(statement)) : id(statement));
            for (int k = 0; k < 3; ++k) sections[2].push_back(texts[next_text++ % texts.size()]);
        }
        // After the blocks, the rest of texts is appended, so every text appears at least once in
        // each layout.
        for (; next_text < texts.size(); ++next_text) sections[2].push_back(texts[next_text]);
        sections[3].assign(7, "");
        StatementTable table;
        table.LoadFromBytes(Script(sections));
        // Each stored line must equal FromUtf8 of its bytes, so malformed input decodes alike on
        // both paths.
        ASSERT_EQ(table.Parameters().Count(), sections[2].size());
        for (size_t line = 0; line < sections[2].size(); ++line)
            ASSERT_EQ(table.Parameters().At(line), FromUtf8(sections[2][line])) << line;
        // The expected block is the first line equal to the identifier ignoring case, and an empty
        // identifier gives npos.
        for (size_t statement = 0; statement < table.StatementCount(); ++statement) {
            size_t first = IndexedLines::npos;
            const TextView identifier = table.Identifier(statement);
            for (size_t line = 0; !identifier.empty() && line < sections[2].size(); ++line)
                if (EqualsNoCase(table.Parameters().At(line), identifier)) {
                    first = line;
                    break;
                }
            EXPECT_EQ(table.ParameterBlock(statement), first) << statement;
        }
    }
}

// What the loader must deliver, worked out the slow way from ReadScriptSections: every
// per-statement list, every side table, every block, or the same error.
void ExpectLoadMatchesSections(const std::string& bytes) {
    // Both readers run on the same bytes, and the section reader's result or error text is kept
    // for comparison.
    std::optional<ScriptSections> sections;
    std::string read_error;
    try {
        sections = ReadScriptSections(bytes);
    } catch (const ScriptLoadError& error) {
        read_error = error.what();
    }
    StatementTable table;
    try {
        table.LoadFromBytes(bytes);
    } catch (const ScriptLoadError& error) {
        // Only the truncation error is ReadScriptSections' own; a fixed line that is not
        // a number is the table's.
        if (!sections) EXPECT_EQ(error.what(), read_error);
        else EXPECT_NE(std::string(error.what()).find("is not a whole number"), std::string::npos) << error.what();
        return;
    }
    // If the table loads what the section reader threw on, the test fails here; ASSERT leaves only
    // this helper, so the caller's loop goes on.
    ASSERT_TRUE(sections) << "loaded what the section reader refuses: " << read_error;
    // at mirrors the table's rule that an index past a section gives an empty text.
    auto at = [](const std::vector<Text>& lines, size_t i) { return i < lines.size() ? lines[i] : Text(); };
    const auto& s = sections->lines;
    EXPECT_EQ(table.Commands().Lines(), s[0]);
    // The bound is inclusive, so one index past the longest of these sections is also checked to
    // be empty.
    for (size_t i = 0; i <= std::max({s[1].size(), s[3].size(), s[6].size(), s[11].size()}); ++i) {
        EXPECT_EQ(table.Identifier(i), at(s[1], i)) << i;
        EXPECT_EQ(table.Flag(i), at(s[3], i)) << i;
        EXPECT_EQ(table.MediaName(i), at(s[6], i)) << i;
        // Statement i's position is line i + 1 of section 12, after the code page. Its file is
        // everything before the first star, or the whole text when there is none.
        const Text position = at(s[11], i + 1);
        const size_t star = position.find(u'*');
        EXPECT_EQ(table.Position(i).file, position.substr(0, star)) << i;
        // The line number is checked only where the position exists and has a star; a failed
        // ParseInt means -1.
        if (i + 1 < s[11].size() && star != Text::npos) {
            const std::optional<int64_t> line = ParseInt(TextView(position).substr(star + 1));
            EXPECT_EQ(table.Position(i).line, line ? *line : -1) << i;
        }
    }
    // The dollar replacement applies to section 3 only, on whole lines equal to either token
    // ignoring case.
    std::vector<Text> parameters = s[2];
    for (Text& line : parameters) {
        const Text upper = ToUpper(line);
        if (upper == u"$WILD_DOLLAR$" || upper == u"$DOLLAR$") line = u"$";
    }
    EXPECT_EQ(table.Parameters().Lines(), parameters);
    // Blocks are searched in the replaced lines, so a parameter that became "$" no longer matches
    // its old token.
    for (size_t statement = 0; statement < s[1].size(); ++statement) {
        size_t first = IndexedLines::npos;
        for (size_t line = 0; !s[1][statement].empty() && line < parameters.size(); ++line)
            if (EqualsNoCase(parameters[line], s[1][statement])) {
                first = line;
                break;
            }
        EXPECT_EQ(table.ParameterBlock(statement), first) << statement;
    }
    // after drops a section's fixed leading lines, and gives an empty list when the section has no
    // more lines than that.
    auto after = [](const std::vector<Text>& lines, size_t fixed) {
        return fixed < lines.size() ? std::vector<Text>(lines.begin() + static_cast<std::ptrdiff_t>(fixed), lines.end())
                                    : std::vector<Text>();
    };
    const ProductValues& product = table.Product();
    EXPECT_EQ(product.product_code, at(s[4], 0));
    EXPECT_EQ(product.product_title, at(s[4], 1));
    // Every line of section 5 after code and title must be recognized as a plugin command.
    for (const Text& plugin : after(s[4], 2)) EXPECT_TRUE(table.IsPluginCommand(plugin)) << ToUtf8(plugin);
    EXPECT_EQ(product.publisher, at(s[5], 0));
    EXPECT_EQ(product.display_version, at(s[5], 5));
    // Each side table is the stored lines after the fixed ones: section 6 past six lines, section
    // 8 past the media mode, section 10 past two lines, and all of section 11.
    EXPECT_EQ(table.WebMediaPasswords(), after(s[5], 6));
    EXPECT_EQ(table.ComponentSizes(), after(s[7], 1));
    EXPECT_EQ(product.revision_code, at(s[8], 0));
    EXPECT_EQ(table.MediaFileTable(), after(s[8], 1));
    EXPECT_EQ(product.language_dialog, at(s[9], 0) == u"TRUE");
    EXPECT_EQ(product.default_language, at(s[9], 1));
    EXPECT_EQ(table.CommandHeaders(), after(s[9], 2));
    EXPECT_EQ(table.CompileTimeVariables(), s[10]);
    EXPECT_EQ(table.FileTable(), after(s[12], 1));
}

// The loader reads 64 bytes at a time; each line of this script comes to lie across
// every place of such a chunk as the padding in front of it grows: line feeds and
// carriage returns on either side of a chunk's edge, multi-byte and malformed UTF-8
// across it, "$" lines and "$" tokens at every offset. Both ways of finding line feeds
// run.
TEST(StatementTable, LoadAgreesWithTheSectionReaderAtEveryChunkOffset) {
    // The lines hold non-ASCII and malformed sequences, a lone CR, lines longer than two chunks, a
    // 63-byte run before a two-byte sequence, identifiers in mixed case, and positions with a
    // non-numeric line and a non-ASCII file name.
    const std::vector<Lines> sections = {
        {"Set Variable", "If \xC3\xA4 \xE2\x82\xAC", std::string(70, 'x') + "\xF0\x9F\x98\x80" + std::string(70, 'y')},
        {"{A}", "{b}", "{C}"},
        {"{a}", "$WILD_DOLLAR$", "$dollar$", "x$DOLLAR$", "\xFF\xC3", "{B}", "", "a\rb", std::string(130, 'p'),
         "{c}", "\xE2\x82", std::string(63, 'q') + "\xC3\xA9"},
        {"", "C", "\r"},
        {"{P}", "Title", "Call \xC3\x84 Function"},
        {"Acme", "", "", "", "", "1.0", "Web1", "3135"},
        {"", "Web1\\", ""},
        {"2", "MAIN", "1024"},
        {"{R}", "Web1\\", "bin\\app.exe", "app"},
        {"TRUE", "English", "COPY1", "0"},
        {"SingleInstance", "TRUE"},
        {"1252", "C:\\a\\setup.zev*41", "b.zev*x", "\xC3\xA4.zev*7"},
        {"0", "COPY1", "NEWHEADER", "bin\\app.exe", "app"},
    };
    // UsePortableScriptScan switches how all later loads find line feeds, so the end of the test
    // sets it back to the default for the tests that follow.
    for (const bool portable : {false, true}) {
        UsePortableScriptScan(portable);
        for (const std::string& newline : {std::string("\r\n"), std::string("\n")}) {
            // Padding the first command with 0 to 130 spaces shifts every later byte by pad, more
            // than two chunks, so each byte meets every offset inside a chunk.
            for (size_t pad = 0; pad <= 130; ++pad) {
                SCOPED_TRACE(testing::Message() << "portable " << portable << ", pad " << pad);
                auto padded = sections;
                padded[0][0] += std::string(pad, ' ');
                const std::string bytes = Script(padded, newline);
                ExpectLoadMatchesSections(bytes);
                // Without the final newline, the last "$" has no line end, as in
                // LastLineWithoutLineEndStillCounts.
                ExpectLoadMatchesSections(bytes.substr(0, bytes.size() - newline.size()));  // no last line end
                // Cutting 2 to 41 bytes ends the script somewhere in section 13. The result may
                // load or throw, and either way both readers must agree.
                ExpectLoadMatchesSections(bytes.substr(0, bytes.size() - 2 - pad % 40));   // cut short
            }
        }
    }
    UsePortableScriptScan(false);
}

// Scripts of random lines: lengths from 0 to a few chunks, every kind of line end and
// byte the loader treats apart, identifiers that repeat in other letter case, cut short
// anywhere, with a byte-order mark or text after the last section.
TEST(StatementTable, LoadAgreesWithTheSectionReaderOnRandomScripts) {
    // A fixed seed builds the same 300 scripts on every run, so a failing round can be repeated
    // from its number in the trace.
    std::mt19937 random(20261213);
    // A bare CR, "$" and '*' collide with line ends, terminators and position stars, and the
    // multi-byte pieces include truncated and invalid sequences.
    const std::vector<std::string> pieces = {"a", "Z", "0", "$", "\r", "*", " ", "\xC3\xA4", "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80", "\xFF", "\xC3", "\xED\xA0\x80", "\x7F", "{ID}"};
    // Identifiers repeat in other letter case and include the empty one, so blocks are shared and
    // some statements have none.
    const std::vector<std::string> identifiers = {"{ID1}", "{id1}", "{ID2}", "{Id3}", ""};
    auto pick = [&random](size_t count) { return static_cast<size_t>(random() % count); };
    for (int round = 0; round < 300; ++round) {
        std::string bytes = pick(8) == 0 ? "\xEF\xBB\xBF" : "";
        for (size_t section = 0; section < kScriptSectionCount; ++section) {
            // Sections 1 to 3 get up to 11 lines and the rest up to 4, so per-statement lists
            // often differ in length.
            const size_t lines = pick(section < 3 ? 12 : 5);
            for (size_t i = 0; i < lines; ++i) {
                std::string line;
                if ((section == 1 || section == 2) && pick(2) == 0) {
                    line = identifiers[pick(identifiers.size())];
                } else if (section == 2 && pick(6) == 0) {
                    // The tokens appear in mixed case, so the case-insensitive replacement is
                    // exercised.
                    line = pick(2) ? "$wild_Dollar$" : "$DOLLAR$";
                } else if ((section == 7 || section == 11 || section == 12) && i == 0) {
                    // The first line of sections 8, 12 and 13 is a number, so most scripts pass
                    // the whole-number checks; a section drawn with no lines still fails them.
                    line = std::to_string(pick(100000));
                } else {
                    const size_t length = pick(4) == 0 ? pick(200) : pick(20);
                    while (line.size() < length) line += pieces[pick(pieces.size())];
                }
                // One line end in three is a bare LF, mixed with CR LF inside the same script.
                bytes += line + (pick(3) == 0 ? "\n" : "\r\n");
            }
            bytes += pick(10) == 0 ? "$\n" : "$\r\n";
        }
        // The text after the thirteenth "$" ends in an invalid byte and must be ignored.
        if (pick(4) == 0) bytes += "after\r\n$\r\n\xFF";
        // Resizing to a random length up to the full size may cut anywhere, even down to nothing.
        if (pick(4) == 0) bytes.resize(pick(bytes.size() + 1));
        // Dropping a final LF may leave a trailing CR or a last line with no end.
        if (pick(4) == 0 && !bytes.empty() && bytes.back() == '\n') bytes.pop_back();
        for (const bool portable : {false, true}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", portable " << portable);
            UsePortableScriptScan(portable);
            ExpectLoadMatchesSections(bytes);
        }
    }
    UsePortableScriptScan(false);
}

// Identifiers whose bytes differ but whose texts are equal without regard to letter case
// (a malformed byte and the replacement character it stands for, letters beyond ASCII in
// either case), or differ in a byte the loader's hash folds: each finds the block the
// plain definition finds, from any byte count.
TEST(StatementTable, ParameterBlocksOfIdentifiersThatDecodeAlike) {
    struct Case {
        const char* name;
        std::string identifier;
        std::string block_line;
    };
    // Each case puts its identifier on statement 0 and the similar line at index 2 of section 3,
    // after the "other" block of statement 1. '@' and '`' differ only in the bit that separates
    // ASCII upper-case letters from lower-case ones, but neither is a letter, so letter-case rules
    // do not make them equal.
    const Case cases[] = {
        {"malformed byte and replacement character", "{ID-\xFF}", "{id-\xEF\xBF\xBD}"},
        {"replacement character and malformed byte", "{ID-\xEF\xBF\xBD-long-enough-for-words}",
         "{ID-\xC3-LONG-ENOUGH-FOR-WORDS}"},
        {"letters beyond ASCII in other case", "{\xC3\x84rger-0123456789abcdef}", "{\xC3\xA4RGER-0123456789ABCDEF}"},
        {"folded punctuation is not a letter", "{AT@SIGN-0000000000000000000000}", "{at`sign-0000000000000000000000}"},
        {"short identifier", "ab", "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sections = SampleSections();
        sections[0] = {"Comment", "Comment"};
        sections[1] = {c.identifier, "other"};
        sections[2] = {"other", "x", c.block_line, "value"};
        sections[3] = {"", ""};
        ExpectLoadMatchesSections(Script(sections));
    }
}

// The loader's store widens 64 lines at a time, when one of them is first read: scripts
// whose lines end just before, at and after the edges of those blocks, with lines that
// are not ASCII in some blocks only, read in every order.
TEST(StatementTable, LinesReadAcrossWidenedBlocksInAnyOrder) {
    // Neighbouring counts such as 9 to 11 and 21 to 23 change each section's length by a few
    // lines, moving its end across a block edge, and 200 statements span many blocks.
    for (const size_t statements : {1u, 9u, 10u, 11u, 21u, 22u, 23u, 200u}) {
        SCOPED_TRACE(testing::Message() << statements << " statements");
        StatementTableBuilder builder;
        for (size_t i = 0; i < statements; ++i) {
            const std::string number = std::to_string(i);
            // Statements with i % 7 == 3 get a non-ASCII letter and a malformed byte in their
            // value, and also in their command when i is a multiple of five, so only some blocks
            // hold such text.
            const std::string odd = i % 7 == 3 ? "\xC3\xA4\xFF" : "";
            builder.Add(FromUtf8(i % 5 == 0 ? "Comment" + odd : "Set Variable"),
                        {FromUtf8("NAME" + number), FromUtf8(odd + "value " + number)});
        }
        const std::string bytes = builder.Bytes();
        // Section(n) of ScriptSections counts sections from 1, so Section(3) holds the parameters.
        const ScriptSections sections = ReadScriptSections(bytes);
        // Each direction uses a fresh table, so the reverse pass reads every block first from its
        // end.
        for (const bool backwards : {false, true}) {
            StatementTable table;
            table.LoadFromBytes(bytes);
            const size_t lines = table.Parameters().Count();
            ASSERT_EQ(lines, sections.Section(3).size());
            for (size_t k = 0; k < lines; ++k) {
                const size_t line = backwards ? lines - 1 - k : k;
                ASSERT_EQ(table.Parameters().At(line), sections.Section(3)[line]) << line;
            }
            for (size_t k = 0; k < statements; ++k) {
                const size_t i = backwards ? statements - 1 - k : k;
                ASSERT_EQ(table.Command(i), sections.Section(1)[i]) << i;
                // This check expects each builder-made position to carry the statement's own index
                // as its line.
                ASSERT_EQ(table.Position(i).line, static_cast<int64_t>(i));
            }
        }
    }
}

// A view read from a table stays valid and unchanged while other threads widen the rest,
// and threads that read one table for the first time at once all read the script.
TEST(StatementTable, ThreadsReadingOneTableAtOnceAllSeeTheScript) {
    StatementTableBuilder builder;
    // 3000 statements give enough lines that threads widen the store while others read, and every
    // eleventh value starts with a non-ASCII character.
    for (size_t i = 0; i < 3000; ++i)
        builder.Add(i % 3 == 0 ? u"Comment" : u"Set Variable",
                    {FromUtf8("NAME" + std::to_string(i)), FromUtf8((i % 11 == 0 ? "\xE2\x82\xAC " : "") +
                                                                     std::to_string(i * 7))});
    const std::string bytes = builder.Bytes();
    const ScriptSections sections = ReadScriptSections(bytes);
    for (int round = 0; round < 4; ++round) {
        StatementTable table;
        table.LoadFromBytes(bytes);
        // The view is taken before the threads start, and afterwards it must still point at the
        // same characters.
        const TextView first = table.Parameters().At(1);
        constexpr size_t kThreads = 4;
        // Each thread counts waiting down and spins until it reaches zero, so all threads start
        // reading at about the same time.
        std::atomic<size_t> waiting{kThreads};
        // Mismatches are counted atomically and checked after join, not asserted inside the
        // threads.
        std::atomic<size_t> mismatches{0};
        std::vector<std::thread> threads;
        for (size_t t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                waiting.fetch_sub(1);
                while (waiting.load() != 0) {
                }
                const IndexedLines& parameters = table.Parameters();
                for (size_t k = 0; k < parameters.Count(); ++k) {
                    // Each thread walks the lines from another place.
                    const size_t line = (k + t * parameters.Count() / kThreads) % parameters.Count();
                    if (parameters.At(line) != sections.Section(3)[line]) mismatches.fetch_add(1);
                }
                for (size_t i = 0; i < table.StatementCount(); ++i)
                    if (table.Command(i) != sections.Section(1)[i]) mismatches.fetch_add(1);
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(mismatches.load(), 0u);
        EXPECT_EQ(table.Parameters().At(1).data(), first.data());
        EXPECT_EQ(first, u"NAME0");
    }
}

// The per-statement lists share one store: a list copied out of a table and changed,
// or a table copied and the original loaded again, leave the others as they were.
TEST(StatementTable, SharedListsChangeIndependently) {
    auto table = std::make_unique<StatementTable>();
    table->LoadFromBytes(Script(SampleSections()));
    // The copy is taken before the original's list is changed and the original is reloaded.
    const StatementTable copy = *table;
    // Commands returns an IndexedLines by value, and changing it must leave the table's list
    // untouched.
    IndexedLines commands = table->Commands();
    commands.Append(u"Added");
    commands.Replace(0, u"Replaced");
    EXPECT_EQ(commands.Lines(), (std::vector<Text>{u"Replaced", u"If", u"End", u"Added"}));
    EXPECT_EQ(table->Commands().Lines(), (std::vector<Text>{u"Set Variable", u"If", u"End"}));
    IndexedLines moved = std::move(commands);
    EXPECT_EQ(commands.Count(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from list is empty
    EXPECT_EQ(moved.Count(), 4u);

    StatementTableBuilder builder;
    builder.Add(u"End");
    table->LoadFromBytes(builder.Bytes());
    // Destroying the original after its reload checks that the copy keeps its own lines.
    table.reset();
    EXPECT_EQ(copy.StatementCount(), 3u);
    EXPECT_EQ(copy.Command(1), u"If");
    EXPECT_EQ(copy.ParameterOf(0, 3), u"C:\\App");
    EXPECT_EQ(copy.Position(1).line, 42);
    EXPECT_TRUE(copy.IsPluginCommand(u"CALL DLL FUNCTION"));
    EXPECT_EQ(moved.At(1), u"If");
}

TEST(IndexedLines, IndexedAndScannedListsAgree) {
    const std::vector<const char16_t*> texts = {u"Alpha", u"beta", u"ALPHA", u"", u"\u00C4rger", u"\u00E4RGER",
                                                u"0", u"0", u"longer line of text", u"LONGER LINE OF TEXT"};
    // The true argument asks for an index, while the default list is searched line by line; both
    // must return the first equal line.
    IndexedLines indexed(true);
    IndexedLines scanned;
    for (const char16_t* text : texts) {
        indexed.Append(text);
        scanned.Append(text);
    }
    // The cases cover the first of several case variants, non-ASCII letters in other case, the
    // empty line, a duplicate and a miss.
    for (const char16_t* wanted : {u"alpha", u"BETA", u"", u"\u00E4rger", u"0", u"Longer Line Of Text", u"gamma"})
        EXPECT_EQ(indexed.IndexOf(wanted), scanned.IndexOf(wanted)) << ToUtf8(wanted);
    // Index 4 is the first of the two non-ASCII spellings, so the match ignores case beyond ASCII.
    EXPECT_EQ(indexed.IndexOf(u"\u00E4rger"), 4u);
}

TEST(IndexedLines, FindsFirstLineIgnoringCaseAndReindexesOnReplace) {
    IndexedLines lines(true);
    for (const char16_t* line : {u"Alpha", u"beta", u"ALPHA", u""}) lines.Append(line);
    EXPECT_EQ(lines.IndexOf(u"alpha"), 0u);
    EXPECT_EQ(lines.IndexOf(u"BETA"), 1u);
    EXPECT_EQ(lines.IndexOf(u""), 3u);
    EXPECT_EQ(lines.IndexOf(u"gamma"), IndexedLines::npos);
    lines.Replace(0, u"gamma");
    EXPECT_EQ(lines.IndexOf(u"alpha"), 2u);
    EXPECT_EQ(lines.IndexOf(u"Gamma"), 0u);
    // An index past the end leaves the list unchanged, and AtOrEmpty gives an empty text past the
    // last line.
    lines.Replace(9, u"ignored");
    EXPECT_EQ(lines.Count(), 4u);
    EXPECT_EQ(lines.AtOrEmpty(4), u"");
}

TEST(ProtectedPassword, EncodesAndDecodesKnownForms) {
    struct Case {
        Text password;
        Text protected_form;
    };
    // Each pair must hold both ways. The empty password encodes to the empty text, and each form
    // has four hex digits per character.
    const Case cases[] = {
        {u"", u""},
        {u"A", u"3135"},
        {u"s3cret", u"33363130373334303D3F3E3C"},
        {u"\u00FF\u0001", u"46473333"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeProtectedPassword(c.password), c.protected_form) << ToUtf8(c.password);
        EXPECT_EQ(DecodeProtectedPassword(c.protected_form), c.password) << ToUtf8(c.protected_form);
    }
    EXPECT_EQ(DecodeProtectedPassword(u"337257301f810e54d01b6db9"), u"s3cret");  // lower-case digits
}

TEST(ProtectedPassword, MalformedFormsDecodeToNothing) {
    // Forms whose length is not a multiple of four, with a non-hex character, or made of non-ASCII
    // characters are all refused.
    for (const char16_t* text : {u"313", u"31G5", u"31", u"3135 ", u"\u0663\u0661\u0663\u0665"}) {
        EXPECT_EQ(TryDecodeProtectedPassword(text), std::nullopt) << ToUtf8(text);
        // DecodeProtectedPassword turns every refused form into an empty text, the same result as
        // for an empty password, while TryDecodeProtectedPassword keeps the two apart.
        EXPECT_EQ(DecodeProtectedPassword(text), u"") << ToUtf8(text);
    }
}

TEST(ProtectedPassword, LongestAndWidestPasswordsRoundTripOthersAreRefused) {
    Text longest;
    // The characters cycle through 0x20 to 0xFF, so the longest accepted password also uses every
    // code up to U+00FF.
    for (size_t i = 0; i < kMaxProtectedPasswordLength; ++i) longest.push_back(static_cast<char16_t>(0x20 + i % 0xE0));
    EXPECT_EQ(DecodeProtectedPassword(EncodeProtectedPassword(longest)), longest);
    // One character over the limit, or any character above U+00FF, throws invalid_argument.
    EXPECT_THROW(EncodeProtectedPassword(longest + u"x"), std::invalid_argument);
    EXPECT_THROW(EncodeProtectedPassword(u"\u0100"), std::invalid_argument);
}

TEST(ScriptWriter, WritesWhatItReadByteForByte) {
    const std::string bytes = Script(SampleSections());
    // ReadScriptSections keeps lines as written, so the writer must reproduce CR LF line ends and
    // every "$" exactly.
    EXPECT_EQ(WriteScriptSections(ReadScriptSections(bytes)), bytes);
    auto sections = SampleSections();
    sections[2][3] = "$wild_dollar$";  // kept as written: only an exact "$" is escaped
    EXPECT_EQ(WriteScriptSections(ReadScriptSections(Script(sections))), Script(sections));
}

TEST(ScriptWriter, EscapesALoneDollarParameter) {
    ScriptSections sections;
    // Section(n) counts from 1. Only section 3 may hold a lone "$", which is written as
    // $WILD_DOLLAR$; "$$" and "a$" need no escape, and an empty section is written as a bare "$"
    // line.
    sections.Section(3) = {u"{A}", u"$", u"$$", u"a$"};
    sections.Section(5) = {u"{P}", u"T"};
    std::string bytes = WriteScriptSections(sections);
    EXPECT_EQ(bytes, "$\r\n$\r\n{A}\r\n$WILD_DOLLAR$\r\n$$\r\na$\r\n$\r\n$\r\n{P}\r\nT\r\n$\r\n"
                     "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\n$\r\n$\r\n");

    StatementTableBuilder builder;
    // The builder escapes a lone "$" the same way, and loading turns the escape back into "$".
    builder.Add(u"Set Variable", {u"PRICE", u"$"});
    EXPECT_NE(builder.Bytes().find("\r\nPRICE\r\n$WILD_DOLLAR$\r\n$\r\n"), std::string::npos);
    EXPECT_EQ(builder.Build().ParameterOf(0, 2), u"$");
}

TEST(ScriptWriter, RefusesValuesThatCannotBeOneLine) {
    struct Case {
        int section;
        Text value;
        std::string message;
    };
    // A lone "$" outside section 3 would read as a section end, and any CR or LF would split the
    // value; both are refused with the section number.
    const Case cases[] = {
        {1, u"$", "section 1: a value that is exactly \"$\" can only be written as a statement parameter"},
        {11, u"$", "section 11: a value that is exactly \"$\" can only be written as a statement parameter"},
        {3, u"a\r\nb", "section 3: a value cannot hold a line break (write $NEWLINE$ instead)"},
        {6, u"a\rb", "section 6: a value cannot hold a line break (write $NEWLINE$ instead)"},
        {13, u"\n", "section 13: a value cannot hold a line break (write $NEWLINE$ instead)"},
        // The reader skips a byte-order mark: the first command would lose its first character.
        {1, u"\uFEFF", "section 1: a command cannot begin with U+FEFF (at the start of a script it reads as a byte-order mark)"},
        {1, u"\uFEFFSet Variable", "section 1: a command cannot begin with U+FEFF (at the start of a script it reads as a byte-order mark)"},
    };
    for (const Case& c : cases) {
        ScriptSections sections;
        sections.Section(c.section).push_back(c.value);
        try {
            WriteScriptSections(sections);
            ADD_FAILURE() << c.message;
        } catch (const ScriptWriteError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace zev
