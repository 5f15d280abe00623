// The form-description reader: every value kind, objects in objects, inherited and
// inline objects, and the line and column of each kind of unreadable input.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "ui/dialog_bindings.h"
#include "ui/form_description.h"

namespace zev {
namespace {

// On a failed read this records the failure and returns a static empty object, so later
// expectations never dereference a null root.
const FormObject& Root(const FormDescriptionResult& result) {
    EXPECT_TRUE(result.ok()) << ToUtf8(FormatFormDescriptionError(result.error));
    static const FormObject kEmpty;
    return result.ok() ? *result.root : kEmpty;
}

// A description whose form has one property P with the given value text.
FormDescriptionResult ReadValue(const std::string& value) {
    return ReadFormDescription("object Form1: TForm\n  P = " + value + "\nend\n");
}

// One form with every value kind: signed and hexadecimal integers, a float with an exponent,
// strings with "#39" codes and "+" continuation, a set, a string list, binary data, a collection
// with an ordered item, and an inline object holding an inherited one.
const char kWelcome[] =
    "object WelcomeForm: TForm\n"
    "  Left = 0\n"
    "  Top = -12\n"
    "  Color = $00F0F0F0\n"
    "  Caption = 'Welcome to '#39'Product'#39\n"
    "  Font.Name = 'Segoe UI'\n"
    "  Font.Style = [fsBold, fsItalic]\n"
    "  Position = poScreenCenter\n"
    "  Scaled = False\n"
    "  PixelsPerInch = 96\n"
    "  TextHeight = 1.5E+01\n"
    "  object Panel1: TPanel\n"
    "    Align = alTop\n"
    "    object Label1: TLabel\n"
    "      Caption = \n"
    "        'This wizard installs the product on your computer. '\n"
    "        + 'Press Next to continue.'\n"
    "      Tag = 1\n"
    "      Hint = 'WELCOME'\n"
    "    end\n"
    "  end\n"
    "  object Memo1: TMemo\n"
    "    Lines.Strings = (\n"
    "      'first line'\n"
    "      'it''s the second')\n"
    "    ReadOnly = True\n"
    "  end\n"
    "  object Image1: TImage\n"
    "    Picture.Data = {\n"
    "      07544269746D6170\n"
    "      0A0B0C}\n"
    "  end\n"
    "  object TreeView1: TTreeView\n"
    "    Columns = <\n"
    "      item\n"
    "        Width = 120\n"
    "      end\n"
    "      item [2]\n"
    "        Caption = 'Size'\n"
    "      end>\n"
    "  end\n"
    "  inline Frame1: TPanel [3]\n"
    "    inherited Button1: TButton\n"
    "      Tag = 2\n"
    "    end\n"
    "  end\n"
    "end\n";

TEST(FormDescription, ReadsTheObjectTree) {
    const FormDescriptionResult result = ReadFormDescription(kWelcome);
    const FormObject& form = Root(result);
    EXPECT_EQ(form.kind, FormObjectKind::Object);
    EXPECT_EQ(form.name, u"WelcomeForm");
    EXPECT_EQ(form.class_name, u"TForm");
    EXPECT_EQ(form.position, (FormPosition{1, 1}));
    ASSERT_EQ(form.children.size(), 5u);
    EXPECT_EQ(form.children[0].name, u"Panel1");
    ASSERT_EQ(form.children[0].children.size(), 1u);
    EXPECT_EQ(form.children[0].children[0].class_name, u"TLabel");
    EXPECT_EQ(form.children[0].children[0].position, (FormPosition{14, 5}));
    const FormObject& frame = form.children[4];
    EXPECT_EQ(frame.kind, FormObjectKind::Inline);
    EXPECT_EQ(frame.child_position, 3);
    ASSERT_EQ(frame.children.size(), 1u);
    EXPECT_EQ(frame.children[0].kind, FormObjectKind::Inherited);
    EXPECT_EQ(frame.children[0].name, u"Button1");
    EXPECT_FALSE(form.children[0].child_position.has_value());
}

// Property names ignore letter case, including dotted names such as "font.name". "#39" yields an
// apostrophe inside the caption.
TEST(FormDescription, TypedAccessorsReadEachKind) {
    const FormDescriptionResult result = ReadFormDescription(kWelcome);
    const FormObject& form = Root(result);
    EXPECT_EQ(form.IntegerOf(u"top"), -12);
    EXPECT_EQ(form.IntegerOf(u"COLOR"), 0x00F0F0F0);
    EXPECT_EQ(form.StringOf(u"Caption"), u"Welcome to 'Product'");
    EXPECT_EQ(form.StringOf(u"font.name"), u"Segoe UI");
    EXPECT_EQ(form.SetOf(u"Font.Style"), (std::vector<Text>{u"fsBold", u"fsItalic"}));
    EXPECT_EQ(form.BoolOf(u"Scaled"), false);
    EXPECT_EQ(form.FindValue(u"Position")->AsIdentifier(), u"poScreenCenter");
    EXPECT_EQ(form.FindValue(u"TextHeight")->kind, FormValueKind::Float);
    EXPECT_EQ(form.FindValue(u"TextHeight")->number, 15.0);
    // Asking for the wrong kind gives nothing rather than a conversion.
    EXPECT_FALSE(form.IntegerOf(u"Caption").has_value());
    EXPECT_FALSE(form.BoolOf(u"Position").has_value());
    EXPECT_FALSE(form.StringOf(u"Missing").has_value());

    // FindObject ignores letter case and searches every depth, including the inherited object
    // inside the inline one and the root itself.
    const FormObject* label = form.FindObject(u"label1");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->StringOf(u"Caption"),
              u"This wizard installs the product on your computer. Press Next to continue.");
    EXPECT_EQ(label->IntegerOf(u"Tag"), 1);
    EXPECT_EQ(label->StringOf(u"Hint"), u"WELCOME");

    const FormObject* memo = form.FindObject(u"Memo1");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->StringsOf(u"Lines.Strings"), (std::vector<Text>{u"first line", u"it's the second"}));
    EXPECT_EQ(memo->BoolOf(u"ReadOnly"), true);

    const FormObject* image = form.FindObject(u"Image1");
    ASSERT_NE(image, nullptr);
    // Eight hex digit pairs on the first line plus three on the second give the 11 bytes.
    EXPECT_EQ(image->FindValue(u"Picture.Data")->bytes, std::string("\x07TBitmap\x0A\x0B\x0C", 11));

    const FormValue* columns = form.FindObject(u"TreeView1")->FindValue(u"Columns");
    ASSERT_NE(columns, nullptr);
    ASSERT_EQ(columns->kind, FormValueKind::Collection);
    ASSERT_EQ(columns->items.size(), 2u);
    // An item without "[n]" has no order; "item [2]" gives order 2.
    EXPECT_FALSE(columns->items[0].order.has_value());
    EXPECT_EQ(columns->items[1].order, 2);
    ASSERT_EQ(columns->items[0].properties.size(), 1u);
    EXPECT_EQ(columns->items[0].properties[0].name, u"Width");
    EXPECT_EQ(columns->items[0].properties[0].value.integer, 120);
    EXPECT_EQ(columns->items[1].properties[0].value.text, u"Size");

    EXPECT_EQ(form.FindObject(u"button1")->IntegerOf(u"Tag"), 2);
    EXPECT_EQ(form.FindObject(u"welcomeform"), &form);
    EXPECT_EQ(form.FindObject(u"Nothing"), nullptr);
}

// The root is not visited; each object comes before its children, and siblings keep file order.
TEST(FormDescription, VisitsDescendantsParentsFirst) {
    const FormDescriptionResult result = ReadFormDescription(kWelcome);
    std::vector<Text> names;
    Root(result).ForEachDescendant([&](const FormObject& object) { names.push_back(object.name); });
    EXPECT_EQ(names, (std::vector<Text>{u"Panel1", u"Label1", u"Memo1", u"Image1", u"TreeView1", u"Frame1",
                                        u"Button1"}));
}

// Both assignments are kept as separate properties, and a lookup that ignores letter case returns
// the later one.
TEST(FormDescription, LaterAssignmentOfAPropertyCounts) {
    const FormDescriptionResult result =
        ReadFormDescription("object F: TForm\n  Width = 10\n  width = 20\nend");
    EXPECT_EQ(Root(result).IntegerOf(u"WIDTH"), 20);
    EXPECT_EQ(Root(result).properties.size(), 2u);
}

// The keyword ignores letter case, and spaces around ":" and before "[" are optional. The name may
// be left out, leaving only a class. Class names may be dotted. Identifiers may start with "_" and
// contain non-ASCII letters.
TEST(FormDescription, ObjectHeaderForms) {
    struct Case {
        std::string header;
        FormObjectKind kind;
        Text name;
        Text class_name;
        std::optional<int64_t> child_position;
    };
    const Case cases[] = {
        {"object A: TB", FormObjectKind::Object, u"A", u"TB", std::nullopt},
        {"OBJECT A : TB", FormObjectKind::Object, u"A", u"TB", std::nullopt},
        {"object TB", FormObjectKind::Object, u"", u"TB", std::nullopt},
        {"inherited A: TB [0]", FormObjectKind::Inherited, u"A", u"TB", 0},
        {"Inline A: TB[12]", FormObjectKind::Inline, u"A", u"TB", 12},
        {"object A: Vcl.StdCtrls.TB", FormObjectKind::Object, u"A", u"Vcl.StdCtrls.TB", std::nullopt},
        {"object _x\xC3\xA9: TB", FormObjectKind::Object, u"_x\u00e9", u"TB", std::nullopt},
    };
    for (const Case& c : cases) {
        const FormDescriptionResult result = ReadFormDescription(c.header + "\nend");
        ASSERT_TRUE(result.ok()) << c.header << ": " << ToUtf8(FormatFormDescriptionError(result.error));
        EXPECT_EQ(result.root->kind, c.kind) << c.header;
        EXPECT_EQ(result.root->name, c.name) << c.header;
        EXPECT_EQ(result.root->class_name, c.class_name) << c.header;
        EXPECT_EQ(result.root->child_position, c.child_position) << c.header;
    }
}

// "$FFFFFFFFFFFFFFFF" wraps to -1, so hexadecimal fills all 64 bits. Floats print in their
// shortest form ("3e8" is "300000000"). Strings join quoted pieces and "#" codes in decimal or "$"
// hexadecimal, and those codes go beyond one byte. "#0" keeps an embedded NUL, and "+" joins
// pieces even across lines. True stays an Identifier. Sets print without spaces, while lists,
// binary data and collections print as empty text.
TEST(FormDescription, ScalarValues) {
    struct Case {
        std::string value;
        FormValueKind kind;
        Text text;  // FormValueText of the value
    };
    const Case cases[] = {
        {"123", FormValueKind::Integer, u"123"},
        {"0", FormValueKind::Integer, u"0"},
        {"-5", FormValueKind::Integer, u"-5"},
        {"$FF", FormValueKind::Integer, u"255"},
        {"$00ff00FF", FormValueKind::Integer, u"16711935"},
        {"$FFFFFFFFFFFFFFFF", FormValueKind::Integer, u"-1"},
        {"9223372036854775807", FormValueKind::Integer, u"9223372036854775807"},
        {"-9223372036854775808", FormValueKind::Integer, u"-9223372036854775808"},
        {"1.5", FormValueKind::Float, u"1.5"},
        {"-2.5E-3", FormValueKind::Float, u"-0.0025"},
        {"3e8", FormValueKind::Float, u"300000000"},
        {"1.000000000000000000", FormValueKind::Float, u"1"},
        {"2.5e+2", FormValueKind::Float, u"250"},
        {"'abc'", FormValueKind::String, u"abc"},
        {"''", FormValueKind::String, u""},
        {"''''", FormValueKind::String, u"'"},
        {"'it''s'", FormValueKind::String, u"it's"},
        {"'abc'#13#10'def'", FormValueKind::String, u"abc\r\ndef"},
        {"#$41#66", FormValueKind::String, u"AB"},
        {"#1071#1079#1099#1082", FormValueKind::String, u"\u042F\u0437\u044B\u043A"},
        {"#0'x'", FormValueKind::String, Text(u"\0x", 2)},
        {"'caf\xC3\xA9 \xE6\x97\xA5'", FormValueKind::String, u"caf\u00e9 \u65e5"},
        {"'one ' +\n    'two'", FormValueKind::String, u"one two"},
        {"'a'+#13+'b' + ''", FormValueKind::String, u"a\rb"},
        {"\n    'on the next line'", FormValueKind::String, u"on the next line"},
        {"'(not a list)' ", FormValueKind::String, u"(not a list)"},
        {"alClient", FormValueKind::Identifier, u"alClient"},
        {"Form1.Action1", FormValueKind::Identifier, u"Form1.Action1"},
        {"True", FormValueKind::Identifier, u"True"},
        {"[fsBold, fsItalic]", FormValueKind::Set, u"[fsBold,fsItalic]"},
        {"[ akLeft ,akTop,\n akRight ]", FormValueKind::Set, u"[akLeft,akTop,akRight]"},
        {"[]", FormValueKind::Set, u"[]"},
        {"( 'a' )", FormValueKind::List, u""},
        {"{ 00 }", FormValueKind::Binary, u""},
        {"<>", FormValueKind::Collection, u""},
    };
    for (const Case& c : cases) {
        const FormDescriptionResult result = ReadValue(c.value);
        ASSERT_TRUE(result.ok()) << c.value << ": " << ToUtf8(FormatFormDescriptionError(result.error));
        const FormValue* value = result.root->FindValue(u"P");
        ASSERT_NE(value, nullptr) << c.value;
        EXPECT_EQ(value->kind, c.kind) << c.value;
        EXPECT_EQ(FormValueText(*value), c.text) << c.value;
    }
}

// The extreme int64 value and the float are compared exactly, not through their text.
TEST(FormDescription, IntegerAndFloatValuesAreExact) {
    EXPECT_EQ(ReadValue("-9223372036854775808").root->FindValue(u"P")->integer,
              std::numeric_limits<int64_t>::min());
    EXPECT_EQ(ReadValue("$7FFFFFFF").root->FindValue(u"P")->integer, 2147483647);
    EXPECT_EQ(ReadValue("-2.5E-3").root->FindValue(u"P")->number, -0.0025);
}

TEST(FormDescription, ListsHoldAnyValues) {
    const FormDescriptionResult result = ReadValue("(\n  1 -2.5 'x'#65\n  alTop [a] ( 'nested' )\n  {0102} <>)");
    const FormValue* list = Root(result).FindValue(u"P");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->list.size(), 8u);
    EXPECT_EQ(list->list[0].integer, 1);
    EXPECT_EQ(list->list[1].number, -2.5);
    EXPECT_EQ(list->list[2].text, u"xA");
    EXPECT_EQ(list->list[3].text, u"alTop");
    EXPECT_EQ(list->list[4].members, std::vector<Text>{u"a"});
    EXPECT_EQ(list->list[5].AsStrings(), std::vector<Text>{u"nested"});
    EXPECT_EQ(list->list[6].bytes, std::string("\x01\x02"));
    EXPECT_EQ(list->list[7].kind, FormValueKind::Collection);
    EXPECT_EQ(list->list[2].position, (FormPosition{3, 10}));
    // A list with anything but strings is no string list.
    EXPECT_FALSE(list->AsStrings().has_value());
    EXPECT_EQ(ReadValue("()").root->FindValue(u"P")->AsStrings(), std::vector<Text>{});
}

// Whitespace and line breaks between hex digits are skipped: 64 digits, then 14, then 8 give 32 +
// 7 + 4 bytes.
TEST(FormDescription, BinaryDataOverSeveralLines) {
    const FormDescriptionResult result = ReadValue(
        "{\n"
        "      0954506E67496D61676589504E470D0A1A0A0000000D49484452000000100000\n"
        "      00100806000000\n"
        "      1FF3FF61\n"
        "    }");
    const FormValue* data = Root(result).FindValue(u"P");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->bytes.size(), 32u + 7u + 4u);
    EXPECT_EQ(data->bytes.substr(0, 10), "\x09TPngImage");
    EXPECT_EQ(data->bytes.substr(10, 4), "\x89PNG");
    EXPECT_EQ(data->bytes.substr(data->bytes.size() - 4), "\x1F\xF3\xFF\x61");
    EXPECT_EQ(ReadValue("{}").root->FindValue(u"P")->bytes, "");
}

TEST(FormDescription, CollectionItemsHoldProperties) {
    const FormDescriptionResult result = ReadValue(
        "<\n"
        "    item\n"
        "      Caption = 'Name'\n"
        "      Font.Style = [fsBold]\n"
        "      Sub = <\n"
        "        item\n"
        "        end>\n"
        "    end\n"
        "    ITEM [7]\n"
        "    END>");
    const FormValue* items = Root(result).FindValue(u"P");
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->items.size(), 2u);
    EXPECT_EQ(items->items[0].position, (FormPosition{3, 5}));
    ASSERT_EQ(items->items[0].properties.size(), 3u);
    EXPECT_EQ(items->items[0].properties[1].name, u"Font.Style");
    EXPECT_EQ(items->items[0].properties[2].value.items.size(), 1u);
    EXPECT_EQ(items->items[1].order, 7);
    EXPECT_TRUE(items->items[1].properties.empty());
}

TEST(FormDescription, LineBreaksOfEveryKindAndAByteOrderMark) {
    struct Case {
        std::string text;
        FormPosition position;
    };
    // Each description has an error at the start of "10" on its second line.
    const Case cases[] = {
        {"object A: TB\n  Left 10\nend", {2, 8}},
        {"object A: TB\r\n  Left 10\r\nend", {2, 8}},
        {"object A: TB\r  Left 10\rend", {2, 8}},
        {"\xEF\xBB\xBFobject A: TB\n  Left 10\nend", {2, 8}},
        {"object A: TB\n\tLeft 10\nend", {2, 7}},
        {"object A: TB\n\n\r\n\r  Left 10\nend", {5, 8}},
    };
    for (const Case& c : cases) {
        const FormDescriptionResult result = ReadFormDescription(c.text);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error.position, c.position) << c.text;
        EXPECT_EQ(result.error.message, u"\"=\" expected") << c.text;
    }
}

// Errors point at the offending token; at end of input they point just past the last character,
// for example 3,1 after a final LF. Number errors mark the token's start (column 10), but "digit
// expected" marks the place after "-" or "$". Columns count characters, not bytes: "é" is two
// bytes yet one column, so "#" lands on column 16. In "{00\nend", "e" reads as a hex digit and the
// error falls on "n".
TEST(FormDescription, UnreadableDescriptionsGiveLineColumnAndReason) {
    struct Case {
        std::string text;
        size_t line;
        size_t column;
        Text message;
    };
    const Case cases[] = {
        {"", 1, 1, u"\"object\", \"inherited\" or \"inline\" expected"},
        {"   \n  ", 2, 3, u"\"object\", \"inherited\" or \"inline\" expected"},
        {"objekt A: TB\nend", 1, 1, u"\"object\", \"inherited\" or \"inline\" expected"},
        {"object A: TB\nend\nextra", 3, 1, u"text after the final \"end\""},
        {"object A: TB\n  Left = 1\n", 3, 1, u"\"end\" expected"},
        {"object A: TB\n  Left = 1", 2, 11, u"\"end\" expected"},
        {"object : TB\nend", 1, 8, u"component name or class name expected"},
        {"object A:\nend", 2, 4, u"\"end\" expected"},
        {"object A: 1B\nend", 1, 11, u"class name expected"},
        {"object A.B: TC\nend", 1, 8, u"a component name cannot contain \".\""},
        {"object A: TB [x]\nend", 1, 15, u"integer expected"},
        {"object A: TB [1.5]\nend", 1, 15, u"integer expected"},
        {"object A: TB [1\nend", 2, 1, u"\"]\" expected"},
        {"object A: TB\n  Left = 1\n  ! = 2\nend", 3, 3, u"property, object or \"end\" expected"},
        {std::string("object A: TB\n  Left = 1\0\nend", 28), 2, 11, u"property, object or \"end\" expected"},
        {"object A: TB\n  Font. Name = 'x'\nend", 2, 8, u"identifier expected after \".\""},
        {"object A: TB\n  Font..Name = 'x'\nend", 2, 8, u"identifier expected after \".\""},
        {"object A: TB\n  Left =\nend", 3, 1, u"value expected"},
        {"object A: TB\n  Left = ;\nend", 2, 10, u"value expected"},
        {"object A: TB\n  Left = 12abc\nend", 2, 10, u"invalid number"},
        {"object A: TB\n  Left = 1.\nend", 2, 10, u"invalid number"},
        {"object A: TB\n  Left = 1.5.3\nend", 2, 10, u"invalid number"},
        {"object A: TB\n  Left = 1e\nend", 2, 10, u"invalid number"},
        {"object A: TB\n  Left = 1e+x\nend", 2, 10, u"invalid number"},
        {"object A: TB\n  Left = $FFx\nend", 2, 10, u"invalid number"},
        {"object A: TB\n  Left = 99999999999999999999\nend", 2, 10, u"number out of range"},
        {"object A: TB\n  Left = -9223372036854775809\nend", 2, 10, u"number out of range"},
        {"object A: TB\n  Left = $10000000000000000\nend", 2, 10, u"number out of range"},
        {"object A: TB\n  Left = 1e999\nend", 2, 10, u"number out of range"},
        {"object A: TB\n  Left = $\nend", 2, 11, u"hexadecimal digit expected after \"$\""},
        {"object A: TB\n  Left = -x\nend", 2, 11, u"digit expected after \"-\""},
        {"object A: TB\n  Left = - 1\nend", 2, 11, u"digit expected after \"-\""},
        {"object A: TB\n  Caption = 'x\nend", 2, 13, u"unterminated string"},
        {"object A: TB\n  Caption = 'x'#13'y\nend", 2, 19, u"unterminated string"},
        {"object A: TB\n  Caption = 'x", 2, 13, u"unterminated string"},
        {"object A: TB\n  Caption = #\nend", 2, 13, u"character code expected after \"#\""},
        {"object A: TB\n  Caption = #$\nend", 2, 13, u"character code expected after \"#\""},
        {"object A: TB\n  Caption = 'x'#65536\nend", 2, 16, u"character code out of range"},
        {"object A: TB\n  Caption = #$10000\nend", 2, 13, u"character code out of range"},
        {"object A: TB\n  Caption = '\xC3\xA9'#\nend", 2, 16, u"character code expected after \"#\""},
        {"object A: TB\n  Caption = 'a' +\nend", 3, 1, u"string expected after \"+\""},
        {"object A: TB\n  Caption = 'a' + b\nend", 2, 19, u"string expected after \"+\""},
        {"object A: TB\n  Caption = 'a' 'b'\nend", 2, 17, u"property, object or \"end\" expected"},
        {"object A: TB\n  Style = [a b]\nend", 2, 14, u"\",\" or \"]\" expected"},
        {"object A: TB\n  Style = [a,]\nend", 2, 14, u"set member expected"},
        {"object A: TB\n  Style = [1]\nend", 2, 12, u"set member expected"},
        {"object A: TB\n  Style = [a\nend", 3, 1, u"\",\" or \"]\" expected"},
        {"object A: TB\n  Items = (\n    'a'\nend", 4, 1, u"value expected"},
        {"object A: TB\n  Items = ('a'", 2, 15, u"\")\" expected"},
        {"object A: TB\n  Data = {\n    0A1\n    }\nend", 4, 5, u"odd number of hexadecimal digits in binary data"},
        {"object A: TB\n  Data = {0G}\nend", 2, 12, u"hexadecimal digit expected in binary data"},
        {"object A: TB\n  Data = {00\nend", 3, 2, u"hexadecimal digit expected in binary data"},
        {"object A: TB\n  Data = {00", 2, 10, u"binary data not closed by \"}\""},
        {"object A: TB\n  Cols = <\n    itm\n    end>\nend", 3, 5, u"\"item\" or \">\" expected"},
        {"object A: TB\n  Cols = <\n    item\n      Width = 1\n", 5, 1, u"\"end\" expected"},
        {"object A: TB\n  Cols = <\n    item\n      1\n    end>\nend", 4, 7, u"property or \"end\" expected"},
        {"object A: TB\n  Cols = <\n    item\n    end\nend", 5, 1, u"\"item\" or \">\" expected"},
        {"object A: TB\n  object B: TC\n    Left = 1\nend", 4, 4, u"\"end\" expected"},
        {"TPF0\x06TForm1\x05""Form1\x00\x00", 1, 1,
         u"binary form descriptions are not read; save the description as text"},
    };
    // The message and the formatted error both go into the failure output, so a wrong position
    // shows the full text.
    for (const Case& c : cases) {
        const FormDescriptionResult result = ReadFormDescription(c.text);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error.position, (FormPosition{c.line, c.column}))
            << c.text << "\n" << ToUtf8(FormatFormDescriptionError(result.error));
        EXPECT_EQ(result.error.message, c.message) << c.text;
    }
}

// The formatted error is "line L, column C: " followed by the message.
TEST(FormDescription, ErrorTextNamesLineAndColumn) {
    const FormDescriptionResult result = ReadFormDescription("object A: TB\n  Left 10\nend");
    EXPECT_EQ(FormatFormDescriptionError(result.error), u"line 2, column 8: \"=\" expected");
}

// The i-th header lands on line i + 1, so the header that goes one level too deep is on line
// levels.
std::string NestedObjects(size_t levels) {
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += "object O" + std::to_string(i) + ": TPanel\n";
    for (size_t i = 0; i < levels; ++i) text += "end\n";
    return text;
}

// The form counts as one nesting level and each "(" as one more, so kMaxFormNesting - 1
// parentheses fit. The error falls on the paren one past that, at column 7 + kMaxFormNesting - 1.
// The 100000 parens end well before the input does. Each "<item P = " adds levels too, and that
// depth is refused with the same message.
TEST(FormDescription, NestingIsBounded) {
    EXPECT_TRUE(ReadFormDescription(NestedObjects(kMaxFormNesting)).ok());
    const FormDescriptionResult objects = ReadFormDescription(NestedObjects(kMaxFormNesting + 1));
    ASSERT_FALSE(objects.ok());
    EXPECT_EQ(objects.error.position, (FormPosition{kMaxFormNesting + 1, 1}));
    EXPECT_EQ(objects.error.message, u"nesting deeper than 256 levels");

    // The form is one level, each list one more.
    EXPECT_TRUE(ReadValue(std::string(kMaxFormNesting - 1, '(') + std::string(kMaxFormNesting - 1, ')')).ok());
    const FormDescriptionResult lists = ReadValue(std::string(100000, '('));
    ASSERT_FALSE(lists.ok());
    EXPECT_EQ(lists.error.position, (FormPosition{2, 7 + kMaxFormNesting - 1}));
    EXPECT_EQ(lists.error.message, u"nesting deeper than 256 levels");

    std::string collections;
    for (int i = 0; i < 1000; ++i) collections += "<item P = ";
    const FormDescriptionResult items = ReadValue(collections);
    ASSERT_FALSE(items.ok());
    EXPECT_EQ(items.error.message, u"nesting deeper than 256 levels");
}

// Input one byte over the limit, all spaces, fails at 1,1 rather than at its end. Whitespace alone
// would otherwise give the "object expected" error after the spaces, so the size check comes
// before any reading.
TEST(FormDescription, SizeIsBounded) {
    const std::string huge(kMaxFormDescriptionBytes + 1, ' ');
    const FormDescriptionResult result = ReadFormDescription(huge);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error.position, (FormPosition{1, 1}));
    EXPECT_EQ(result.error.message, u"description larger than 67108864 bytes");
}

// The dialog reader checks class names against its registered controls, ignoring letter case
// ("tlabel"), and accepts TPoolTemplate as the root class.
TEST(DialogDescription, AcceptsRegisteredControlClasses) {
    const FormDescriptionResult result = ReadDialogDescription(
        "object PoolTemplate: TPoolTemplate\n"
        "  object Label1: tlabel\n  end\n"
        "  object Panel1: TPanel\n"
        "    object Next: TButton\n    end\n"
        "  end\n"
        "end\n");
    EXPECT_TRUE(result.ok()) << ToUtf8(FormatFormDescriptionError(result.error));
}

// A foreign class is reported at its header, and that includes an inline frame class. Names must
// be unique across the whole tree whatever their letter case, and the root's own name counts. A
// plain syntax error still comes back with the ordinary message.
TEST(DialogDescription, RefusesForeignClassesAndDuplicateNames) {
    struct Case {
        std::string text;
        FormPosition position;
        Text message;
    };
    const Case cases[] = {
        {"object F: TForm\n  object Grid1: TStringGrid\n  end\nend", {2, 3},
         u"class TStringGrid is not a dialog control class"},
        {"object F: TForm\n  object P: TPanel\n    inline Frame1: TFrame1\n    end\n  end\nend", {3, 5},
         u"class TFrame1 is not a dialog control class"},
        {"object F: TForm\n  object Edit1: TEdit\n  end\n  object P: TPanel\n    object EDIT1: TEdit\n    end\n  end\nend",
         {5, 5}, u"a component named EDIT1 already exists"},
        {"object F: TForm\n  object F: TEdit\n  end\nend", {2, 3}, u"a component named F already exists"},
        {"object F: TForm\n  Left = \nend", {3, 1}, u"value expected"},
    };
    for (const Case& c : cases) {
        const FormDescriptionResult result = ReadDialogDescription(c.text);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error.position, c.position) << c.text;
        EXPECT_EQ(result.error.message, c.message) << c.text;
    }
}

}  // namespace
}  // namespace zev
