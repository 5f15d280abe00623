// The XML commands: element values along a path, XPath chains and edits, on documents
// in memory and through scripts on the fake platform.
#include <gtest/gtest.h>

#include "interpreter/xml_documents.h"
#include "tests/unit/command_script.h"

namespace zev {
namespace {

using testing::CommandScript;
using testing::RuntimeErrorReport;

// Converts UTF-8, windows-1252, ISO-8859-1 and US-ASCII, as the fake platform does.
SystemInfo& System() {
    // A function-local static, so every test in this file shares one fake system that is built on
    // first use. Each read and edit call below takes its conversions from it.
    static fake::FakeSystemInfo system;
    return system;
}

// Three item elements sit in the first settings block and one in the second. The cases below
// expect only the first block's items, in reverse order, and the note's embedded newline comes
// back as $NEWLINE$.
const std::string kItems =
    "<?xml version=\"1.0\"?>\n"
    "<root>\n"
    "  <settings mode=\"fast\"><item id=\"a\">1</item><item>2</item><item id=\"c\">3</item></settings>\n"
    "  <settings><item>second block</item></settings>\n"
    "  <note>line one\nline two</note>\n"
    "</root>\n";

// Paths go through ElementPathNames, so leading, trailing and doubled backslashes drop out and the
// second case matches the first. Names match case-sensitively, so "Root" and "Settings" give empty
// results. With an attribute named, items that lack it are skipped: "id" gives two entries, not
// three.
TEST(XmlElementValues, FollowsThePathAndCollectsTheLastLevelFromTheLastChild) {
    const struct {
        // Levels are separated by backslashes, as in the file paths of the script commands.
        const char16_t* path;
        // Empty means the element's text is wanted rather than an attribute's value.
        const char16_t* attribute;
        const char16_t* expected;
    } cases[] = {
        {u"root\\settings\\item", u"", u"3$NEWLINE$2$NEWLINE$1"},
        {u"\\root\\\\settings\\item\\", u"", u"3$NEWLINE$2$NEWLINE$1"},
        {u"root\\settings\\item", u"id", u"c$NEWLINE$a"},
        {u"root\\settings", u"mode", u"fast"},
        {u"root\\note", u"", u"line one$NEWLINE$line two"},
        {u"Root\\settings\\item", u"", u""},
        {u"root\\Settings\\item", u"", u""},
        {u"root\\missing\\item", u"", u""},
        {u"root\\settings\\item", u"missing", u""},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels a failure with the path, which is converted because gtest prints
        // narrow strings.
        SCOPED_TRACE(ToUtf8(c.path));
        EXPECT_EQ(XmlElementValues(System(), kItems, ElementPathNames(c.path), c.attribute), c.expected);
    }
    // An empty document yields an empty result rather than an error.
    EXPECT_EQ(XmlElementValues(System(), "", ElementPathNames(u"root"), u""), u"");
}

// The first a holds a b, an empty c and a second b that has a kind attribute. The comment is a
// direct child of library, which is why "comment()" relative to the document element finds it.
const std::string kLibrary =
    "<library><a name=\"first\"><b>one</b><c/><b kind=\"x\">two</b></a>"
    "<a name=\"second\"><b>three</b></a><!--note--></library>";

// "+" splits a query into parts, and spaces around it don't matter. Each later part is evaluated
// from the first node, in document order, that the previous part selected. So "//a + b" reads only
// the first a's two b's, and "ancestor::* + @name" starts from library, which has no name. The
// cases show mode 0 giving markup, 1 node names, 2 values (empty for elements) and 3 text. A part
// that selects nothing empties the whole result.
TEST(XPathChain, SelectsRelativeToTheFirstNodeOfEachPart) {
    const struct {
        const char16_t* query;
        // Mode 7 still yields one empty line per a, as mode 2 does for elements.
        int64_t mode;
        const char16_t* expected;
    } cases[] = {
        {u"//a + b", 1, u"b$NEWLINE$b"},
        {u"//a+b", 3, u"one$NEWLINE$two"},
        {u"//a   +   b[@kind]", 0, u"<b kind=\"x\">two</b>"},
        {u"a[2] + b", 3, u"three"},
        {u"a/@name", 2, u"first$NEWLINE$second"},
        {u"a/@name", 0, u"name=\"first\"$NEWLINE$name=\"second\""},
        {u"a/@name", 1, u"name$NEWLINE$name"},
        {u"a", 2, u"$NEWLINE$"},
        {u"a[1]/b/text()", 1, u"#text$NEWLINE$#text"},
        {u"comment()", 2, u"note"},
        {u"a", 7, u"$NEWLINE$"},
        {u"//missing + b", 1, u""},
        {u"a[1] + missing + b", 1, u""},
        {u".", 1, u"library"},
        {u"a[2]/b/ancestor::* + @name", 2, u""},
        {u"a[2]/b/ancestor-or-self::* + b", 3, u""},
        {u"a[2]/b/ancestor::a + b", 3, u"three"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.query));
        EXPECT_EQ(EvaluateXPathChain(System(), kLibrary, c.query, c.mode), c.expected);
    }
    // A document without any element gives an empty result, not an error.
    EXPECT_EQ(EvaluateXPathChain(System(), "<!-- no element -->", u"//a", 1), u"");
    // An unclosed predicate is a syntax error and throws, unlike a query that merely selects
    // nothing.
    EXPECT_THROW(EvaluateXPathChain(System(), kLibrary, u"a[", 1), XPathError);
}

// The edit defaults to UTF-8, which only shows when no document exists yet, and to no attributes,
// empty text and the last match only. output_format and preserve_white_space keep XmlEdit's own
// defaults unless a test sets them.
XmlEdit MakeEdit(TextView path, XmlEditOperation operation, std::vector<std::pair<Text, Text>> attributes = {},
                 TextView text = u"", bool all_matches = false) {
    XmlEdit edit;
    edit.encoding = u"UTF-8";
    edit.names = ElementPathNames(path);
    edit.operation = operation;
    edit.attributes = std::move(attributes);
    edit.element_text = Text(text);
    edit.all_matches = all_matches;
    return edit;
}

// 200,000 nested e elements. Both the element-path reader and the XPath evaluator must reach the
// innermost text. A stack frame per level at this depth could exhaust the stack, which the test's
// name rules out.
TEST(XmlDepth, DeeplyNestedDocumentsAreReadWithoutRecursion) {
    constexpr int kDepth = 200'000;
    std::string document;
    for (int i = 0; i < kDepth; ++i) document += "<e>";
    document += "bottom";
    for (int i = 0; i < kDepth; ++i) document += "</e>";
    EXPECT_EQ(XmlElementValues(System(), document, {u"e"}, u""), u"bottom");
    EXPECT_EQ(EvaluateXPathChain(System(), document, u"/e", 3), u"bottom");
}

TEST(XmlDepth, DeeplyNestedQueriesAreRefusedWithAnError) {
    const std::string document = "<a><b>1</b></a>";
    // For example, nested(3) gives "(((b)))". Each pair of parentheses adds one level of query
    // nesting without changing what is selected.
    const auto nested = [](size_t depth) { return Text(depth, u'(') + u"b" + Text(depth, u')'); };
    // At 100 levels the query is still accepted and returns the single b's text.
    EXPECT_EQ(EvaluateXPathChain(System(), document, nested(100), 3), u"1");
    // The limit lies between 100 and 300. 12,000 checks that a far deeper query is also refused
    // with the error rather than overflowing.
    for (size_t depth : {size_t{300}, size_t{12'000}}) {
        try {
            EvaluateXPathChain(System(), document, nested(depth), 3);
            // Reached only when no exception was thrown, so this reports the depth that slipped
            // through.
            ADD_FAILURE() << depth;
        } catch (const XPathError& error) {
            // The check is on a substring because the message may carry more detail around this
            // phrase.
            EXPECT_NE(std::string(error.what()).find("Exceeded maximum allowed query depth"), std::string::npos)
                << error.what();
        }
    }
}

TEST(XmlEdit, SetCreatesADocumentWithItsDeclaration) {
    // A null document means no file exists yet. Set builds every level of the path, and the saved
    // text begins with a declaration naming the edit's encoding.
    const std::optional<std::string> saved =
        EditXmlDocument(System(), nullptr, MakeEdit(u"config\\app", XmlEditOperation::Set, {{u"name", u"x"}}));
    EXPECT_EQ(saved, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config><app name=\"x\"/></config>");
}

// Set and Update act on the last matching app unless all_matches is set. Update creates nothing:
// it renames "y" and sets the text, but adds no size attribute. Add and Delete compare name,
// attributes and text. Delete also needs exactly the same attributes. Deleting the document
// element saves an empty file. RemoveAttributes drops only listed names, ignoring values and text,
// and with an empty list it strips every attribute.
TEST(XmlEdit, OperationsAtTheElementsOfThePath) {
    const std::string document =
        "<config><app name=\"x\" size=\"1\">old</app><app name=\"y\">keep</app><other/></config>";
    const struct {
        const char* name;
        // An expected nullopt means nothing is saved. An empty string is a saved empty file, as
        // when the document element is deleted.
        XmlEdit edit;
        std::optional<std::string> expected;
    } cases[] = {
        {"set takes the last element of the name and adds missing attributes",
         MakeEdit(u"config\\app", XmlEditOperation::Set, {{u"name", u"z"}, {u"new", u"n"}}, u"text"),
         "<config><app name=\"x\" size=\"1\">old</app><app name=\"z\" new=\"n\">text</app><other/></config>"},
        {"set with all matches changes every element",
         MakeEdit(u"config\\app", XmlEditOperation::Set, {{u"size", u"9"}}, u"", true),
         "<config><app name=\"x\" size=\"9\">old</app><app name=\"y\" size=\"9\">keep</app><other/></config>"},
        {"set creates missing levels", MakeEdit(u"config\\other\\deep", XmlEditOperation::Set, {}, u"v"),
         "<config><app name=\"x\" size=\"1\">old</app><app name=\"y\">keep</app><other><deep>v</deep></other>"
         "</config>"},
        {"update changes only what exists",
         MakeEdit(u"config\\app", XmlEditOperation::Update, {{u"name", u"w"}, {u"size", u"2"}}, u"t"),
         "<config><app name=\"x\" size=\"1\">old</app><app name=\"w\">t</app><other/></config>"},
        {"update of a missing last element still rewrites",
         MakeEdit(u"config\\none", XmlEditOperation::Update, {{u"a", u"b"}}, u"t"),
         "<config><app name=\"x\" size=\"1\">old</app><app name=\"y\">keep</app><other/></config>"},
        {"update under another document element saves nothing",
         MakeEdit(u"settings\\app", XmlEditOperation::Update, {}, u"t"), std::nullopt},
        {"add appends a new last element",
         MakeEdit(u"config\\app", XmlEditOperation::Add, {{u"name", u"y"}}, u"keep"),
         "<config><app name=\"x\" size=\"1\">old</app><app name=\"y\">keep</app><other/><app name=\"y\">keep</app>"
         "</config>"},
        {"add with all matches and an identical element saves nothing",
         MakeEdit(u"config\\app", XmlEditOperation::Add, {{u"name", u"y"}}, u"keep", true), std::nullopt},
        {"add with all matches and no identical element appends",
         MakeEdit(u"config\\app", XmlEditOperation::Add, {{u"name", u"y"}}, u"other", true),
         "<config><app name=\"x\" size=\"1\">old</app><app name=\"y\">keep</app><other/><app name=\"y\">other</app>"
         "</config>"},
        {"delete removes the identical element only",
         MakeEdit(u"config\\app", XmlEditOperation::Delete, {{u"name", u"x"}, {u"size", u"1"}}, u"old"),
         "<config><app name=\"y\">keep</app><other/></config>"},
        {"delete needs the same attribute count",
         MakeEdit(u"config\\app", XmlEditOperation::Delete, {{u"name", u"x"}}, u"old"),
         "<config><app name=\"x\" size=\"1\">old</app><app name=\"y\">keep</app><other/></config>"},
        {"delete of the document element", MakeEdit(u"config", XmlEditOperation::Delete), ""},
        {"remove attributes listed",
         MakeEdit(u"config\\app", XmlEditOperation::RemoveAttributes, {{u"name", u""}}, u"ignored", true),
         "<config><app size=\"1\">old</app><app>keep</app><other/></config>"},
        {"remove every attribute", MakeEdit(u"config\\app", XmlEditOperation::RemoveAttributes, {}, u""),
         "<config><app name=\"x\" size=\"1\">old</app><app>keep</app><other/></config>"},
        {"set under another document element replaces it",
         MakeEdit(u"settings\\app", XmlEditOperation::Set, {}, u"v"), "<settings><app>v</app></settings>"},
        {"an empty path changes nothing", MakeEdit(u"\\\\", XmlEditOperation::Set, {}, u"v"), std::nullopt},
    };
    // Every case edits the same unchanged document, so the cases never build on one another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditXmlDocument(System(), &document, c.edit), c.expected);
    }
}

// Format 0 keeps the parsed white space but adds the new c with none of its own and drops the
// newlines outside a. Format 1 puts each element on its own CR LF line without indentation. Format
// 2 also indents by two spaces per level.
TEST(XmlEdit, OutputFormatsAndWhiteSpace) {
    const std::string document = "<?xml version=\"1.0\"?>\n<a>\n  <b>x</b>\n</a>\n";
    XmlEdit edit = MakeEdit(u"a\\c", XmlEditOperation::Set, {}, u"y");
    edit.output_format = 0;
    EXPECT_EQ(EditXmlDocument(System(), &document, edit), "<?xml version=\"1.0\"?><a>\n  <b>x</b>\n<c>y</c></a>");
    edit.output_format = 1;
    EXPECT_EQ(EditXmlDocument(System(), &document, edit), "<?xml version=\"1.0\"?>\r\n<a>\r\n<b>x</b>\r\n<c>y</c>\r\n</a>\r\n");
    edit.output_format = 2;
    EXPECT_EQ(EditXmlDocument(System(), &document, edit),
              "<?xml version=\"1.0\"?>\r\n<a>\r\n  <b>x</b>\r\n  <c>y</c>\r\n</a>\r\n");
}

// An indented configuration file of about 45 KB, laid out with tabs and CR LF.
std::string IndentedDocument() {
    // 450 sections of roughly a hundred bytes each carry the size past the 40,000 bytes the test
    // asserts.
    std::string document = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<configuration>\r\n\t<!-- settings -->\r\n";
    for (int index = 0; index < 450; ++index) {
        const std::string number = std::to_string(index);
        document += "\t<section name=\"s" + number + "\">\r\n\t\t<add key=\"k" + number + "\" value=\"v\"/>\r\n" +
                    "\t\t<text>line " + number + "</text>\r\n\t</section>\r\n";
    }
    return document + "</configuration>\r\n";
}

// Both indented formats are tried, with and without preserve_white_space. The first save may
// re-lay the tabs and CR LF but must grow by less than a tenth. Saving its result again must give
// the same bytes, so existing indentation is never kept on top of new indentation.
TEST(XmlEdit, IndentedOutputDoesNotGrowAnIndentedDocument) {
    const std::string original = IndentedDocument();
    ASSERT_GT(original.size(), 40000u);
    for (int64_t format : {1, 2}) {
        for (bool preserve : {false, true}) {
            SCOPED_TRACE("format " + std::to_string(format) + (preserve ? ", white space kept" : ""));
            // all_matches stays false, so only the last section's add element changes its value.
            XmlEdit edit = MakeEdit(u"configuration\\section\\add", XmlEditOperation::Update, {{u"value", u"w"}});
            edit.output_format = format;
            edit.preserve_white_space = preserve;
            const std::optional<std::string> once = EditXmlDocument(System(), &original, edit);
            ASSERT_TRUE(once);
            EXPECT_LT(once->size(), original.size() + original.size() / 10);
            // Saving again changes nothing: the layout is the format's alone.
            std::optional<std::string> again = EditXmlDocument(System(), &*once, edit);
            // Up to three more rounds. The loop stops early if a save returns nullopt, and the
            // comparison below then fails.
            for (int round = 0; round < 3 && again; ++round) again = EditXmlDocument(System(), &*again, edit);
            EXPECT_EQ(again, once);
        }
    }
    // Text of mixed content, and white space that is an element's whole content, stay.
    const std::string mixed = "<r>\n <p>Hello <b>big</b> <i>wide</i> world</p>\n <s> </s>\n</r>";
    XmlEdit edit = MakeEdit(u"r", XmlEditOperation::Set, {{u"lang", u"en"}});
    edit.output_format = 2;
    edit.preserve_white_space = true;
    // Only the white space between r's element children is replaced by CR LF and two-space
    // indentation.
    EXPECT_EQ(EditXmlDocument(System(), &mixed, edit),
              "<r lang=\"en\">\r\n  <p>Hello <b>big</b> <i>wide</i> world</p>\r\n  <s> </s>\r\n</r>\r\n");
}

// Element names with a blank or a leading digit, attribute names with a quote, control characters
// and non-characters all throw XmlWriteError with the exact messages listed.
TEST(XmlEdit, NamesAndCharactersXmlDoesNotAllowAreRefused) {
    const std::string document = "<config><app name=\"x\"/></config>";
    const struct {
        const char* name;
        XmlEdit edit;
        const char* message;
    } cases[] = {
        {"an element name with a blank", MakeEdit(u"config\\my app", XmlEditOperation::Set),
         "\"my app\" is not a valid XML name"},
        {"a document element starting with a digit", MakeEdit(u"1config", XmlEditOperation::Set),
         "\"1config\" is not a valid XML name"},
        {"an attribute name with a quote", MakeEdit(u"config\\app", XmlEditOperation::Set, {{u"a\"b", u"v"}}),
         "\"a\"b\" is not a valid XML name"},
        {"a control character in the text", MakeEdit(u"config\\app", XmlEditOperation::Set, {}, u"a\u0001b"),
         "The character U+0001 cannot be written into an XML file"},
        {"a non-character in a value", MakeEdit(u"config\\app", XmlEditOperation::Update, {{u"name", u"\uFFFF"}}),
         "The character U+FFFF cannot be written into an XML file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EditXmlDocument(System(), &document, c.edit);
            // Reached only when the edit returned instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const XmlWriteError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // A name that creates nothing is no reason to refuse.
    EXPECT_EQ(EditXmlDocument(System(), &document, MakeEdit(u"config\\my app", XmlEditOperation::Update)), document);
}

// Delete matches the b only when the edit's text is given as "one\r\ntwo". The bare "\n" form
// leaves b in place, and the document is still returned.
TEST(XmlEdit, EqualityComparesTextWithCarriageReturns) {
    const std::string document = "<a><b>one\ntwo</b></a>";
    EXPECT_EQ(EditXmlDocument(System(), &document, MakeEdit(u"a\\b", XmlEditOperation::Delete, {}, u"one\r\ntwo")),
              "<a/>");
    EXPECT_EQ(EditXmlDocument(System(), &document, MakeEdit(u"a\\b", XmlEditOperation::Delete, {}, u"one\ntwo")),
              "<a><b>one\ntwo</b></a>");
}

TEST(XmlEdit, AnUnparsableDocumentIsLeftAlone) {
    // The app element is never closed, so parsing fails. The edit then returns nullopt instead of
    // throwing or saving.
    const std::string broken = "<config><app name=\"x\"></config>";
    EXPECT_EQ(EditXmlDocument(System(), &broken, MakeEdit(u"config\\app", XmlEditOperation::Set, {{u"a", u"b"}})),
              std::nullopt);
}

TEST(XmlEdit, SavesInTheDeclaredEncoding) {
    XmlEdit edit = MakeEdit(u"r", XmlEditOperation::Set, {}, u"\u00E9");
    edit.encoding = u"UTF-16";
    // UTF-16 output starts with the little-endian byte-order mark FF FE, followed by '<' as two
    // bytes.
    const std::optional<std::string> saved = EditXmlDocument(System(), nullptr, edit);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->substr(0, 4), std::string("\xFF\xFE<\0", 4));
    const std::string reread_source = *saved;
    // Reading the saved bytes back yields the é again, so the written encoding is recognised on
    // input.
    EXPECT_EQ(XmlElementValues(System(), reread_source, {u"r"}, u""), u"\u00E9");
}

// ---- encodings ----

std::string Utf16LE(TextView text) {
    // Writes each UTF-16 code unit low byte first, with no byte-order mark.
    std::string bytes;
    for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
}

std::string Utf16BE(TextView text) {
    std::string bytes;
    // Same as Utf16LE but high byte first.
    for (char16_t c : text) bytes += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
    return bytes;
}

// A windows-1252 document: é, the euro sign and curly quotes are single bytes there.
const std::string kWindows1252 =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
    "<root note=\"caf\xE9\">\r\n  <item>\x80 10 \x93quoted\x94</item>\r\n</root>\r\n";

// The cases cover an alias ("Latin1"), UTF-8 without a declaration and with its byte-order mark,
// UTF-16 with neither mark nor encoding attribute, and UTF-16BE whose first unit, U+FEFF, serves
// as the mark.
TEST(XmlEncodings, DocumentsAreReadInTheirDeclaredEncoding) {
    const struct {
        const char* name;
        std::string document;
        const char16_t* expected;
    } cases[] = {
        {"windows-1252", kWindows1252, u"\u20AC 10 \u201Cquoted\u201D"},
        {"ISO-8859-1 by another name", "<?xml version='1.0' encoding='Latin1'?><root><item>caf\xE9</item></root>",
         u"caf\u00E9"},
        {"UTF-8 without a declaration", "<root><item>caf\xC3\xA9</item></root>", u"caf\u00E9"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF<root><item>caf\xC3\xA9</item></root>", u"caf\u00E9"},
        {"UTF-16 without a byte-order mark", Utf16LE(u"<?xml version=\"1.0\"?><root><item>\u00E9</item></root>"),
         u"\u00E9"},
        {"UTF-16BE with a byte-order mark", Utf16BE(u"\uFEFF<root><item>\u0414</item></root>"), u"\u0414"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XmlElementValues(System(), c.document, ElementPathNames(u"root\\item"), u""), c.expected);
    }
    // Attribute values are decoded with the declared encoding too: 0xE9 in note reads back as é.
    EXPECT_EQ(XmlElementValues(System(), kWindows1252, {u"root"}, u"note"), u"caf\u00E9");
    // The XPath evaluator decodes the same bytes the same way as the element-path reader.
    EXPECT_EQ(EvaluateXPathChain(System(), kWindows1252, u"item", 3), u"\u20AC 10 \u201Cquoted\u201D");
}

TEST(XmlEncodings, AnEditKeepsTheEncodingAndReferencesWhatItCannotHold) {
    // Set text with a character of windows-1252 (ï, 0xEF) and two it lacks, and an
    // attribute with one it lacks: the rest of the file keeps its single bytes.
    XmlEdit edit = MakeEdit(u"root\\item", XmlEditOperation::Set, {{u"sign", u"\u2713"}},
                            u"na\u00EFve \u65E5\u672C");
    // The file's other single bytes, such as é in note, stay as they were. ï fits windows-1252 and
    // is written as 0xEF. The check mark and the two CJK characters do not fit, so they become
    // decimal references (10003, 26085, 26412). The newline after the declaration is dropped under
    // the default format.
    EXPECT_EQ(EditXmlDocument(System(), &kWindows1252, edit),
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?><root note=\"caf\xE9\">\n  "
              "<item sign=\"&#10003;\">na\xEFve &#26085;&#26412;</item>\n</root>");
    // Characters beyond the first plane are referenced whole, not by their halves.
    edit = MakeEdit(u"root\\item", XmlEditOperation::Set, {}, u"\U0001F600");
    // U+1F600 is a surrogate pair in UTF-16 but becomes the single reference 128512 (0x1F600),
    // never two references for its halves.
    EXPECT_EQ(EditXmlDocument(System(), &kWindows1252, edit),
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?><root note=\"caf\xE9\">\n  "
              "<item>&#128512;</item>\n</root>");
}

TEST(XmlEncodings, TheWrittenFileIsInTheEncodingItsDeclarationNames) {
    // Text before the declaration hides it when the file is read (the file is read as
    // UTF-8), but the saved file starts with it: the bytes follow the declaration.
    const std::string document = "\r\n<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>x</r>";
    // é fits ISO-8859-1 as 0xE9 and the euro sign does not, so it becomes &#8364;. The CR LF that
    // stood before the declaration is not written.
    EXPECT_EQ(EditXmlDocument(System(), &document, MakeEdit(u"r", XmlEditOperation::Set, {}, u"\u00E9\u20AC")),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9&#8364;</r>");
    // UTF-16 without a byte-order mark gets one, so that it is read back as UTF-16.
    const std::string without_mark = Utf16LE(u"<?xml version=\"1.0\"?><r/>");
    const std::optional<std::string> utf16 =
        EditXmlDocument(System(), &without_mark, MakeEdit(u"r", XmlEditOperation::Set, {}, u"\u0416"));
    // The byte-order mark FF FE is prepended, and the rest follows in the file's own little-endian
    // order.
    EXPECT_EQ(utf16, "\xFF\xFE" + Utf16LE(u"<?xml version=\"1.0\"?><r>\u0416</r>"));
}

// The same text and attribute go into each encoding. windows-1252 holds the euro sign as 0x80 and
// é as 0xE9 but not Д (U+0414, referenced as 1044). ISO-8859-1 lacks the euro sign. UTF-8 holds
// all three characters. Shift_JIS is not converted by the fake system, so every non-ASCII
// character is referenced.
TEST(XmlEncodings, ANewDocumentIsWrittenInTheEncodingItDeclares) {
    const struct {
        const char16_t* encoding;
        std::string expected;
    } cases[] = {
        {u"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r a=\"\x80\">caf\xE9 &#1044;</r>"},
        {u"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"&#8364;\">caf\xE9 &#1044;</r>"},
        {u"utf-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r a=\"\xE2\x82\xAC\">caf\xC3\xA9 \xD0\x94</r>"},
        // An encoding the system cannot convert: only ASCII is safe to write.
        {u"Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r a=\"&#8364;\">caf&#233; &#1044;</r>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.encoding));
        XmlEdit edit = MakeEdit(u"r", XmlEditOperation::Set, {{u"a", u"\u20AC"}}, u"caf\u00E9 \u0414");
        edit.encoding = c.encoding;
        const std::optional<std::string> saved = EditXmlDocument(System(), nullptr, edit);
        EXPECT_EQ(saved, c.expected);
        // Read back, the text is what was written.
        if (saved) {
            // For Shift_JIS as well, the references decode back to the same text.
            EXPECT_EQ(XmlElementValues(System(), *saved, {u"r"}, u""), u"caf\u00E9 \u0414");
        }
    }
}

// A character the declared encoding lacks can become a reference in text or a value, but not in an
// element or attribute name, so those edits throw.
TEST(XmlEncodings, WhatNoEncodingCanReferenceIsRefusedNotMixed) {
    // A name cannot be a character reference.
    EXPECT_THROW(EditXmlDocument(System(), &kWindows1252, MakeEdit(u"root\\\u65E5", XmlEditOperation::Set)),
                 XmlWriteError);
    try {
        EditXmlDocument(System(), &kWindows1252, MakeEdit(u"root\\item", XmlEditOperation::Set, {{u"\u0416", u"v"}}));
        ADD_FAILURE() << "no error";
    } catch (const XmlWriteError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The character U+0416 cannot be written in the encoding \"windows-1252\" of the XML file: it "
                  "stands where XML allows no character reference");
    }
    // Bytes of an encoding the system cannot convert are not rewritten beside UTF-8.
    const std::string shift_jis = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>\x93\xFA\x96\x7B</r>";
    try {
        EditXmlDocument(System(), &shift_jis, MakeEdit(u"r", XmlEditOperation::Set, {}, u"x"));
        ADD_FAILURE() << "no error";
    } catch (const XmlWriteError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The XML file declares the encoding \"Shift_JIS\", which this system cannot convert");
    }
    // Plain ASCII in such a file can be edited: ASCII is the same in every encoding.
    const std::string ascii = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>old</r>";
    // With only ASCII bytes in the file, nothing is lost. The new é is written as &#233;.
    EXPECT_EQ(EditXmlDocument(System(), &ascii, MakeEdit(u"r", XmlEditOperation::Set, {}, u"\u00E9")),
              "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>&#233;</r>");
}

// Matching ignores case and surrounding blanks, and aliases such as latin1 give the same page as
// ISO-8859-1 (28591). An unknown ISO part, a bare "windows-" prefix, an oversized cp number, an
// unknown name and an empty string all give nullopt.
TEST(XmlEncodings, EncodingNamesGiveWindowsCodePages) {
    const struct {
        const char16_t* name;
        std::optional<uint32_t> code_page;
    } cases[] = {
        {u"UTF-8", 65001},     {u"utf-16", 1200},      {u"UTF-16BE", 1201},  {u"windows-1252", 1252},
        {u"Windows-1251", 1251}, {u"cp850", 850},       {u"IBM437", 437},     {u"ISO-8859-1", 28591},
        {u"iso-8859-2", 28592}, {u"ISO-8859-15", 28605}, {u"latin1", 28591},  {u"US-ASCII", 20127},
        {u"Shift_JIS", 932},   {u"GB2312", 936},       {u"Big5", 950},       {u"EUC-KR", 949},
        {u"KOI8-R", 20866},    {u" utf-8 ", 65001},    {u"iso-8859-12", std::nullopt},
        {u"windows-", std::nullopt}, {u"cp99999999", std::nullopt}, {u"klingon", std::nullopt}, {u"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CodePageOfEncodingName(c.name), c.code_page) << ToUtf8(c.name);
}

// ---- the commands ----

TEST(XmlCommands, GetXmlFileSettingsReadsAFile) {
    CommandScript script;
    script.fake.files.AddFile(u"C:\\App\\items.xml", kItems);
    script.Set(u"ELEMENT", u"item");
    // Arguments are the result variable, the file, the element path and the attribute. $ELEMENT$
    // expands to "item". The doubled backslash in the file name still reaches the same file.
    script.Add(u"Get XML File Settings", {u"VALUES", u"C:\\\\App\\items.xml", u"root\\settings\\$ELEMENT$", u""});
    script.Add(u"Get XML File Settings", {u"IDS", u"C:\\App\\items.xml", u"root\\settings\\item", u"id"});
    // A missing file still defines the variable, with an empty value.
    script.Add(u"Get XML File Settings", {u"NONE", u"C:\\App\\missing.xml", u"root", u""});
    script.Run();
    EXPECT_EQ(script.Value(u"VALUES"), u"3$NEWLINE$2$NEWLINE$1");
    EXPECT_EQ(script.Value(u"IDS"), u"c$NEWLINE$a");
    EXPECT_TRUE(script.Exists(u"NONE"));
    EXPECT_EQ(script.Value(u"NONE"), u"");
}

TEST(XmlCommands, EvaluateXPathQueryStoresItemsAndReportsABadMode) {
    CommandScript script;
    script.fake.files.AddFile(u"C:\\App\\library.xml", kLibrary);
    // Arguments here are the file, the query, the result variable and the mode, in that order.
    script.Add(u"Evaluate XPath Query", {u"C:\\App\\library.xml", u"//a + b", u"NAMES", u"1"});
    script.Add(u"Evaluate XPath Query", {u"C:\\App\\missing.xml", u"//a", u"MISSING", u"1"});
    // Add returns the command's index, which RuntimeErrorReport uses to build the expected
    // message.
    const size_t failing = script.Add(u"Evaluate XPath Query", {u"C:\\App\\library.xml", u"//a", u"BAD", u"one"});
    // AFTER is set only if the script runs past the failing command. Its absence below shows that
    // the error stops the script.
    script.Set(u"AFTER", u"reached");
    script.Run({});
    EXPECT_EQ(script.Value(u"NAMES"), u"b$NEWLINE$b");
    EXPECT_TRUE(script.Exists(u"MISSING"));
    // Only the bad mode is reported. The missing file on the line before is not an error.
    EXPECT_EQ(script.Messages(), std::vector<Text>{RuntimeErrorReport(failing, u"'one' is not a valid integer value")});
    EXPECT_FALSE(script.Exists(u"AFTER"));
}

TEST(XmlCommands, EvaluateXPathQueryReportsAnInvalidQuery) {
    CommandScript script;
    script.fake.files.AddFile(u"C:\\App\\library.xml", kLibrary);
    const size_t failing = script.Add(u"Evaluate XPath Query", {u"C:\\App\\library.xml", u"a[", u"BAD", u"1"});
    script.Run({});
    ASSERT_EQ(script.Messages().size(), 1u);
    // Compared as a prefix because the message continues past the quoted query.
    EXPECT_TRUE(script.Messages()[0].starts_with(RuntimeErrorReport(failing, u"Invalid XPath query 'a['")))
        << ToUtf8(script.Messages()[0]);
}

TEST(XmlCommands, EditXmlFileCreatesAFileAndExpandsTheAttributeList) {
    CommandScript script;
    script.fake.files.AddFolder(u"C:\\App");
    script.Set(u"ATTRIBUTE", u"name");
    script.Set(u"VALUE", u"x,y");
    // After expansion the quoted list reads name,x,y. The expected file shows one attribute,
    // name="x,y", not a split at the second comma. The target folder exists, so the file is
    // created.
    script.Add(u"Edit XML File", {u"C:\\App\\new.xml", u"UTF-8", u"0", u"config\\app", u"", u"\"$ATTRIBUTE$,$VALUE$\"",
                                  u"0", u"FALSE", u"FALSE", u"FALSE"});
    script.Run();
    EXPECT_EQ(script.fake.files.ReadWholeFile(u"C:\\App\\new.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config><app name=\"x,y\"/></config>");
}

TEST(XmlCommands, EditXmlFileBacksUpToTheFirstFreeName) {
    CommandScript script;
    script.fake.files.AddFile(u"C:\\App\\a.xml", "<a/>");
    script.fake.files.AddFile(u"C:\\App\\a.xml.backup. 0", "older backup");
    // The last argument is TRUE here and FALSE in the other edits. With it, the old content is
    // first copied to a backup name.
    script.Add(u"Edit XML File", {u"C:\\App\\a.xml", u"UTF-8", u"0", u"a\\b", u"v", u"", u"0", u"FALSE", u"FALSE",
                                  u"TRUE"});
    script.Run();
    // Backup " 0" is taken, so the old content goes to " 1" and the earlier backup is left
    // untouched.
    EXPECT_EQ(script.fake.files.ReadWholeFile(u"C:\\App\\a.xml.backup. 0"), "older backup");
    EXPECT_EQ(script.fake.files.ReadWholeFile(u"C:\\App\\a.xml.backup. 1"), "<a/>");
    EXPECT_EQ(script.fake.files.ReadWholeFile(u"C:\\App\\a.xml"), "<a><b>v</b></a>");
}

TEST(XmlCommands, EditXmlFileKeepsTheFileEncodingOrReportsWhyItCannot) {
    CommandScript script;
    script.fake.files.AddFile(u"C:\\App\\latin.xml", kWindows1252);
    // The command's UTF-8 argument does not override the file's declared windows-1252. The euro
    // sign becomes 0x80, and Ж becomes &#1046;.
    script.Add(u"Edit XML File", {u"C:\\App\\latin.xml", u"UTF-8", u"0", u"root\\item", u"\u20AC \u0416", u"", u"1",
                                  u"FALSE", u"FALSE", u"FALSE"});
    script.Add(u"Get XML File Settings", {u"VALUE", u"C:\\App\\latin.xml", u"root\\item", u""});
    // The element name Ж cannot be a reference in windows-1252, so this edit fails and the file
    // keeps the earlier edit.
    const size_t failing = script.Add(u"Edit XML File", {u"C:\\App\\latin.xml", u"UTF-8", u"0", u"root\\\u0416",
                                                         u"x", u"", u"0", u"FALSE", u"FALSE", u"FALSE"});
    script.Run({});
    EXPECT_EQ(script.fake.files.ReadWholeFile(u"C:\\App\\latin.xml"),
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?><root note=\"caf\xE9\">\n  <item>\x80 &#1046;</item>\n"
              "</root>");
    // Reading the file back decodes both the byte and the reference.
    EXPECT_EQ(script.Value(u"VALUE"), u"\u20AC \u0416");
    EXPECT_EQ(script.Messages(),
              std::vector<Text>{RuntimeErrorReport(failing, u"The character U+0416 cannot be written in the encoding "
                                                            u"\"windows-1252\" of the XML file: it stands where XML "
                                                            u"allows no character reference")});
}

// A non-integer format or operation, including an empty one, is reported as the command's runtime
// error. A folder that does not exist makes the save fail, with the file system's message.
TEST(XmlCommands, EditXmlFileReportsNonIntegerNumbersAndFailedSaves) {
    const struct {
        const char16_t* format;
        const char16_t* operation;
        const char16_t* path;
        const char16_t* message;
    } cases[] = {
        {u"x", u"0", u"C:\\App\\a.xml", u"'x' is not a valid integer value"},
        {u"0", u"", u"C:\\App\\a.xml", u"'' is not a valid integer value"},
        {u"0", u"0", u"C:\\Nowhere\\a.xml",
         u"Cannot create file \"C:\\Nowhere\\a.xml\". The system cannot find the path specified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.message));
        // A fresh script per case, so each message list holds only that case's error.
        CommandScript script;
        script.fake.files.AddFolder(u"C:\\App");
        const size_t failing = script.Add(
            u"Edit XML File", {c.path, u"UTF-8", c.format, u"a\\b", u"v", u"", c.operation, u"", u"", u""});
        script.Run({});
        EXPECT_EQ(script.Messages(), std::vector<Text>{RuntimeErrorReport(failing, c.message)});
    }
}

}  // namespace
}  // namespace zev
