/*
 * Fuzz targets, one function per input kind, each taking raw bytes and often cutting them at NUL
 * bytes into fields with Fields. Some only drive a reader so that crashes surface; others check a
 * property: two scans of a script agree, a written comma text, command line or form description
 * reads back unchanged, and a repeated XML edit changes nothing. A broken property goes through
 * Finding, which aborts, so libFuzzer keeps the input. The form part pairs a small text writer
 * with comparers that ignore positions, so a tree the reader gave can be written, read again and
 * compared. FuzzTargets lists the targets under their names.
 */
#include "tests/fuzz/fuzz_targets.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/expression.h"
#include "interpreter/script_check.h"
#include "interpreter/xml_documents.h"
#include "media/zevlib/entry_path.h"
#include "platform/fake/fake_platform.h"
#include "script/comma_text.h"
#include "script/statement_table.h"
#include "script/substitution.h"
#include "script/variable_manager.h"
#include "startup/command_line.h"
#include "startup/command_table.h"
#include "tools/zevc/script_decompiler.h"
#include "tools/zevc/source_reader.h"
#include "tools/zevc/zevc_cli.h"
#include "ui/dialog_bindings.h"
#include "ui/dialog_rules.h"
#include "ui/form_description.h"

namespace zev::fuzz {

namespace {

// A view over the fuzzer's buffer, with no copy; NUL bytes stay inside it.
std::string_view BytesOf(const uint8_t* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input cut at NUL bytes into at most count fields; the last field takes the rest.
std::vector<std::string_view> Fields(std::string_view bytes, size_t count) {
    std::vector<std::string_view> fields;
    // With count 2, "a\0b\0c" gives "a" and "b\0c"; with count 3, "a" gives "a" and two empty
    // fields.
    while (fields.size() + 1 < count) {
        const size_t end = bytes.find('\0');
        if (end == std::string_view::npos) break;
        fields.push_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
    }
    fields.push_back(bytes);
    while (fields.size() < count) fields.emplace_back();
    return fields;
}

// A broken property: reported like a crash, so that the input is kept.
[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    // Aborting makes libFuzzer treat the broken property as a crash and save the input.
    std::abort();
}

SystemInfo& CodePages() {
    // Built once on first use and shared by every run of the xml target.
    static fake::FakeSystemInfo system;
    return system;
}


// ---- Form descriptions ----

// The lines of a decoded description as the reader counts them (line feed, carriage
// return + line feed, lone carriage return), without their ends.
std::vector<TextView> FormLines(TextView text) {
    // "a\r\nb\rc\n" gives "a", "b", "c" and a last empty line, because the text after the final
    // line end is always added as a line.
    std::vector<TextView> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n' && text[i] != u'\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// A position lies on a line of the text, at one of its characters or just after its last.
bool InsideText(const FormPosition& position, const std::vector<TextView>& lines) {
    return position.line >= 1 && position.line <= lines.size() && position.column >= 1 &&
           position.column <= lines[position.line - 1].size() + 1;
}

// Declared ahead because values hold collection items whose properties hold values again.
void CheckValuePositions(const FormValue& value, const std::vector<TextView>& lines);

void CheckPropertyPositions(const std::vector<FormProperty>& properties, const std::vector<TextView>& lines) {
    for (const FormProperty& property : properties) {
        if (!InsideText(property.position, lines)) Finding("a property's position lies outside the text");
        CheckValuePositions(property.value, lines);
    }
}

void CheckValuePositions(const FormValue& value, const std::vector<TextView>& lines) {
    if (!InsideText(value.position, lines)) Finding("a value's position lies outside the text");
    for (const FormValue& element : value.list) CheckValuePositions(element, lines);
    for (const FormCollectionItem& item : value.items) {
        if (!InsideText(item.position, lines)) Finding("a collection item's position lies outside the text");
        CheckPropertyPositions(item.properties, lines);
    }
}

void CheckObjectPositions(const FormObject& object, const std::vector<TextView>& lines) {
    if (!InsideText(object.position, lines)) Finding("an object's position lies outside the text");
    CheckPropertyPositions(object.properties, lines);
    for (const FormObject& child : object.children) CheckObjectPositions(child, lines);
}

// A small writer of the text form: what it writes from a tree the reader gave must read
// back as the same tree.
void WriteFormString(const Text& value, Text& out) {
    // The empty string needs its own form: the loop below would write nothing for it.
    if (value.empty()) {
        out += u"''";
        return;
    }
    bool quoted = false;
    // Printable runs are quoted and codes stand between the quotes, so "a'b" followed by U+0001 is
    // written 'a''b'#1.
    for (char16_t c : value) {
        // Controls and every surrogate as codes: the text stays valid UTF-8 when encoded.
        if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
            if (quoted) out.push_back(u'\'');
            quoted = false;
            out += u"#" + FromInt(c);
            continue;
        }
        if (!quoted) out.push_back(u'\'');
        quoted = true;
        // A quote inside a quoted run is doubled.
        if (c == u'\'') out.push_back(u'\'');
        out.push_back(c);
    }
    if (quoted) out.push_back(u'\'');
}

void WriteFormProperties(const std::vector<FormProperty>& properties, Text& out);

void WriteFormValue(const FormValue& value, Text& out) {
    switch (value.kind) {
        case FormValueKind::Integer:
            out += FromInt(value.integer);
            break;
        case FormValueKind::Float: {
            char buffer[64];
            // std::to_chars with no format gives the shortest text that reads back as the same
            // double.
            const auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, value.number);
            if (status != std::errc()) Finding("a float read has no text form");
            std::string number(buffer, end);
            // 1.0 prints as "1", which would read back as an Integer; the appended ".0" keeps it a
            // Float.
            if (number.find_first_of(".eE") == std::string::npos) number += ".0";
            out += FromUtf8(number);
            break;
        }
        case FormValueKind::String:
            WriteFormString(value.text, out);
            break;
        case FormValueKind::Identifier:
            out += value.text;
            break;
        case FormValueKind::Set:
            out.push_back(u'[');
            // Members are joined with ", " inside the brackets; an empty set is written "[]".
            for (size_t i = 0; i < value.members.size(); ++i) out += (i ? u", " : u"") + value.members[i];
            out.push_back(u']');
            break;
        case FormValueKind::List:
            out += u"(";
            for (const FormValue& element : value.list) {
                // Each element starts a new line inside the parentheses.
                out += u"\n";
                WriteFormValue(element, out);
            }
            out += u")";
            break;
        case FormValueKind::Collection:
            out += u"<";
            for (const FormCollectionItem& item : value.items) {
                out += u"\nitem";
                // The order index is written only when the item has one, so an absent order reads
                // back as absent.
                if (item.order) out += u" [" + FromInt(*item.order) + u"]";
                out += u"\n";
                WriteFormProperties(item.properties, out);
                out += u"end";
            }
            out += u">";
            break;
        case FormValueKind::Binary: {
            static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
            out += u"{";
            for (size_t i = 0; i < value.bytes.size(); ++i) {
                // Every 32 bytes start a new indented line; each byte is two uppercase hex digits,
                // the high half first.
                if (i % 32 == 0) out += u"\n  ";
                const auto byte = static_cast<unsigned char>(value.bytes[i]);
                out.push_back(kDigits[byte >> 4]);
                out.push_back(kDigits[byte & 15]);
            }
            out += u"}";
            break;
        }
    }
}

void WriteFormProperties(const std::vector<FormProperty>& properties, Text& out) {
    for (const FormProperty& property : properties) {
        out += property.name + u" = ";
        WriteFormValue(property.value, out);
        out += u"\n";
    }
}

void WriteFormObject(const FormObject& object, Text& out) {
    static constexpr const char16_t* kKeywords[] = {u"object ", u"inherited ", u"inline "};
    // Indexed by the kind's integer value, so the three keywords must follow the order of
    // FormObjectKind.
    out += kKeywords[static_cast<int>(object.kind)];
    // An unnamed object is written with its class alone, with no colon.
    out += object.name.empty() ? object.class_name : object.name + u": " + object.class_name;
    if (object.child_position) out += u" [" + FromInt(*object.child_position) + u"]";
    out += u"\n";
    WriteFormProperties(object.properties, out);
    for (const FormObject& child : object.children) WriteFormObject(child, out);
    // Properties come before children, and every object closes with its own "end".
    out += u"end\n";
}

bool SameValue(const FormValue& a, const FormValue& b);

bool SameProperties(const std::vector<FormProperty>& a, const std::vector<FormProperty>& b) {
    // Properties must match in count, order, name and value.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || !SameValue(a[i].value, b[i].value)) return false;
    return true;
}

// Equal trees, positions aside.
bool SameValue(const FormValue& a, const FormValue& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case FormValueKind::Integer: return a.integer == b.integer;
        // Equality alone takes 0.0 and -0.0 as equal; comparing the sign bits as well keeps a lost
        // minus sign from passing the round trip.
        case FormValueKind::Float: return a.number == b.number && std::signbit(a.number) == std::signbit(b.number);
        case FormValueKind::String:
        case FormValueKind::Identifier: return a.text == b.text;
        case FormValueKind::Set: return a.members == b.members;
        case FormValueKind::Binary: return a.bytes == b.bytes;
        case FormValueKind::List:
            if (a.list.size() != b.list.size()) return false;
            for (size_t i = 0; i < a.list.size(); ++i)
                if (!SameValue(a.list[i], b.list[i])) return false;
            return true;
        case FormValueKind::Collection:
            if (a.items.size() != b.items.size()) return false;
            for (size_t i = 0; i < a.items.size(); ++i)
                if (a.items[i].order != b.items[i].order || !SameProperties(a.items[i].properties, b.items[i].properties))
                    return false;
            return true;
    }
    // Reached only for a kind outside the cases above.
    return false;
}

bool SameObject(const FormObject& a, const FormObject& b) {
    if (a.kind != b.kind || a.name != b.name || a.class_name != b.class_name ||
        a.child_position != b.child_position || !SameProperties(a.properties, b.properties) ||
        a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!SameObject(a.children[i], b.children[i])) return false;
    return true;
}

bool SameResult(const FormDescriptionResult& a, const FormDescriptionResult& b) {
    if (a.ok() != b.ok()) return false;
    // Two failed reads are the same when they fail at the same position with the same message; a
    // failure never equals a success.
    if (!a.ok()) return a.error.position == b.error.position && a.error.message == b.error.message;
    return SameObject(*a.root, *b.root);
}

// Every accessor answers for every object and value.
void AskEverything(const FormObject& root) {
    // Every result is thrown away: each accessor only has to answer without crashing, whatever the
    // value's kind.
    auto ask = [](const FormObject& object) {
        for (const FormProperty& property : object.properties) {
            (void)FormValueText(property.value);
            (void)property.value.AsInteger();
            (void)property.value.AsBool();
            (void)property.value.AsStrings();
            (void)object.StringOf(property.name);
            (void)object.SetOf(property.name);
            (void)object.StringsOf(property.name);
            (void)object.IntegerOf(property.name);
            (void)object.BoolOf(property.name);
            for (const FormValue& element : property.value.list) (void)FormValueText(element);
        }
        (void)IsDialogControlClass(object.class_name);
        (void)ControlRoleOf(object.class_name, object.IntegerOf(u"Tag").value_or(0));
    };
    ask(root);
    root.ForEachDescendant([&](const FormObject& object) {
        ask(object);
        // Every named descendant must be found from the root by its name.
        if (!object.name.empty() && root.FindObject(object.name) == nullptr)
            Finding("a named descendant is not found by its name");
    });
    // An empty name must match nothing, even though unnamed objects exist.
    if (root.FindObject(u"") != nullptr) Finding("an empty name found an object");
}

// Stores control properties for the rules evaluator under one upper-cased "CONTROL.PROPERTY" key,
// so names match whatever their case.
class RuleControls final : public ControlProperties {
public:
    Text GetProperty(TextView control, TextView property) override {
        // A linear search; an unknown key gives an empty text.
        for (const auto& [key, value] : values_)
            if (key == ToUpper(Text(control) + u"." + Text(property))) return value;
        return Text();
    }
    void SetProperty(TextView control, TextView property, TextView value) override {
        const Text key = ToUpper(Text(control) + u"." + Text(property));
        for (auto& [known, known_value] : values_)
            if (known == key) {
                known_value = value;
                return;
            }
        // Holds at most 64 keys, so fuzzed rules cannot grow it without bound; a new key beyond
        // that is dropped, and reading it gives empty.
        if (values_.size() < 64) values_.emplace_back(key, Text(value));
    }

private:
    std::vector<std::pair<Text, Text>> values_;
};

}  // namespace

// Reads the same bytes three ways: the section reader, the loader with the portable line feed
// scan, and the loader with the default scan. The results must agree.
int ScriptLoader(const uint8_t* data, size_t size) {
    // The loader's two ways of finding line feeds read every input alike, and a text the
    // section reader refuses is refused with the same message.
    std::string refused;
    try {
        (void)ReadScriptSections(BytesOf(data, size));
    } catch (const ScriptLoadError& error) {
        refused = error.what();
    }
    StatementTable portable;
    std::string portable_error;
    // The scan is a global switch, set before the portable load and reset before the default load;
    // both loads would otherwise use the same scan.
    UsePortableScriptScan(true);
    try {
        portable.LoadFromBytes(BytesOf(data, size));
    } catch (const ScriptLoadError& error) {
        portable_error = error.what();
    }
    UsePortableScriptScan(false);
    StatementTable table;
    try {
        table.LoadFromBytes(BytesOf(data, size));
    } catch (const ScriptLoadError& error) {
        // The default scan refused, so the portable one must have refused with the same message;
        // an empty portable_error means it took the input and also fails here.
        if (error.what() != portable_error) Finding("the two line feed scans refused an input differently");
        // The section reader may take what the loader refuses; only when it also refused must the
        // messages match.
        if (!refused.empty() && error.what() != refused) Finding("the loader and the section reader refused differently");
        return 0;
    }
    // The default loader took the input, so both other readers must have taken it too.
    if (!portable_error.empty() || !refused.empty()) Finding("one reader refused what the loader took");
    if (table.Commands().Lines() != portable.Commands().Lines() ||
        table.Parameters().Lines() != portable.Parameters().Lines() || table.FileTable() != portable.FileTable())
        Finding("the two line feed scans read an input differently");
    for (size_t index = 0; index < table.StatementCount(); ++index)
        if (table.ParameterBlock(index) != portable.ParameterBlock(index) ||
            table.Identifier(index) != portable.Identifier(index))
            Finding("the two line feed scans found other parameter blocks");
    // These accessors are run on every statement only to catch crashes; the results are ignored.
    for (size_t index = 0; index < table.StatementCount(); ++index) {
        (void)table.Position(index);
        (void)table.SourceFileTitle(index);
        (void)table.CommandHeaderOf(index);
        for (size_t n = 0; n < 4; ++n) (void)table.ParameterOf(index, n);
    }
    Text value;
    (void)table.FindWebMediaPassword(u"offline", value);
    (void)table.FindCompileTimeVariable(u"SINGLEINSTANCE", value);
    TVariableManager variables;
    // Conversion and nesting errors are expected outcomes for fuzzed scripts, not findings.
    try {
        (void)CheckScriptAll(table, EngineCommands(), variables);
    } catch (const ConversionError&) {
    } catch (const ExpressionNestingError&) {
    }
    return 0;
}

int Substitution(const uint8_t* data, size_t size) {
    // The first eight fields are NAME=VALUE definitions and the ninth is the text to expand, so
    // the text is empty unless the input holds at least eight NUL bytes.
    const std::vector<std::string_view> fields = Fields(BytesOf(data, size), 9);
    TVariableManager variables;
    for (size_t index = 0; index + 1 < fields.size(); ++index) {
        const Text definition = FromUtf8(fields[index]);
        const size_t equals = definition.find(u'=');
        // A field with no equals sign, or an empty name, defines nothing; a value may hold further
        // equals signs, as the name ends at the first.
        if (equals == Text::npos || equals == 0) continue;
        variables.SetItem(definition.substr(0, equals), definition.substr(equals + 1));
    }
    const Text text = FromUtf8(fields.back());
    (void)Expand(text, variables);
    (void)ExpandQuoted(text, variables);
    (void)DollarFormName(text);
    (void)TokenToLineBreaks(LineBreaksToToken(text));
    (void)ProtectSpacesInCommaText(text);
    return 0;
}

int Expressions(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> fields = Fields(BytesOf(data, size), 3);
    // The expression is the whole input, NUL bytes included, while the fields below feed the
    // mathematics call on their own.
    const Text expression = FromUtf8(BytesOf(data, size));
    try {
        (void)IsValidExpression(expression);
        (void)EvaluateExpression(expression);
    } catch (const ConversionError&) {
    } catch (const ExpressionNestingError&) {
    }
    RandomGenerator generator;
    (void)ComputeMathematics(FromUtf8(fields[0]), FromUtf8(fields[1]), FromUtf8(fields[2].substr(0, 3)), generator);
    (void)ParseInteger64(expression);
    return 0;
}

int CommaText(const uint8_t* data, size_t size) {
    const std::string_view bytes = BytesOf(data, size);
    (void)ReadCommaText(FromUtf8(bytes));
    // Every list written reads back unchanged.
    std::vector<Text> items;
    // Fields always returns 64 entries, so a short input is checked as a list ending in empty
    // items.
    for (std::string_view field : Fields(bytes, 64)) items.push_back(FromUtf8(field));
    // An empty input is checked as the empty list rather than as 64 empty items.
    if (size == 0) items.clear();
    if (ReadCommaText(WriteCommaText(items)) != items) Finding("a written comma text read back differently");
    return 0;
}

int Xml(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte steers the run: selector % 5 picks both the XPath mode and the edit
    // operation, (selector >> 5) % 3 the output format, bit 3 all matches, bit 4 preserved white
    // space and bit 7 a new document.
    const uint8_t selector = data[0];
    // The fields are the path, a second text used as both encoding and attribute list, the element
    // text, and the document, which takes the rest and may hold NUL bytes.
    const std::vector<std::string_view> fields = Fields(BytesOf(data + 1, size - 1), 4);
    const Text path = FromUtf8(fields[0]);
    const Text second = FromUtf8(fields[1]);
    const std::string document(fields[3]);
    SystemInfo& system = CodePages();

    (void)XmlElementValues(system, document, ElementPathNames(path), second);
    // The query also runs on a document of every kind of node, so that the XPath reader
    // is fuzzed whether or not the fuzzed document has an element.
    static const std::string kQueried =
        "<?xml version=\"1.0\"?><r a=\"1\" xmlns:n=\"urn:n\"><b>x</b><n:b c=\"2\"/><!--n--><?p i?>"
        "<![CDATA[c]]><b><b>y</b></b></r>";
    for (const std::string* queried : {&document, &kQueried}) {
        try {
            (void)EvaluateXPathChain(system, *queried, path, selector % 5);
        } catch (const XPathError&) {
        }
    }

    XmlEdit edit;
    edit.encoding = second;
    edit.output_format = (selector >> 5) % 3;
    edit.names = ElementPathNames(path);
    edit.element_text = FromUtf8(fields[2]);
    // The second text is a comma list whose items are themselves comma pairs of name and value; a
    // missing name or value becomes empty.
    for (const Text& item : ReadCommaText(second)) {
        const std::vector<Text> pair = ReadCommaText(item);
        edit.attributes.emplace_back(pair.empty() ? Text() : pair[0], pair.size() > 1 ? pair[1] : Text());
    }
    edit.operation = EditOperationOf(selector % 5);
    edit.all_matches = (selector & 8) != 0;
    edit.preserve_white_space = (selector & 16) != 0;
    const bool new_document = (selector & 128) != 0;
    try {
        const std::optional<std::string> saved = EditXmlDocument(system, new_document ? nullptr : &document, edit);
        // An edit that saved nothing has nothing to check.
        if (!saved) return 0;
        (void)XmlElementValues(system, *saved, edit.names, u"");
        // Setting, updating or removing attributes a second time changes nothing more:
        // neither the content nor the layout grows with each save.
        const XmlEditOperation operation = edit.operation;
        // Only these three operations are checked for a stable result.
        if (operation == XmlEditOperation::Set || operation == XmlEditOperation::Update ||
            operation == XmlEditOperation::RemoveAttributes) {
            // The same edit is applied to the saved text, and the result must match it byte for
            // byte.
            const std::optional<std::string> again = EditXmlDocument(system, &*saved, edit);
            if (again != saved) Finding("a repeated edit changed the document again");
        }
    } catch (const XmlWriteError&) {
    }
    return 0;
}

int CommandLine(const uint8_t* data, size_t size) {
    const std::string_view bytes = BytesOf(data, size);
    // The whole input is first parsed as one raw command line, NUL bytes included.
    const Text raw = FromUtf8(bytes);
    (void)ParseCommandLine(raw);
    (void)CommandLineTail(raw);
    // Arguments joined for the system's splitter come back as they were.
    std::vector<Text> arguments;
    // Always 16 arguments, so trailing empty arguments are part of each round trip.
    for (std::string_view field : Fields(bytes, 16)) arguments.push_back(FromUtf8(field));
    // The program name loses its quotes and becomes "setup.exe" when nothing is left, so the round
    // trip is checked only with a non-empty program name free of quotes.
    std::erase(arguments[0], u'"');
    if (arguments[0].empty()) arguments[0] = u"setup.exe";
    if (SplitCommandLine(JoinCommandLine(arguments)) != arguments) Finding("joined arguments split differently");
    (void)ParseArguments(arguments);
    return 0;
}

int EntryPaths(const uint8_t* data, size_t size) {
    // The first field is the entry path; the other seven are selector names, with empty ones
    // skipped.
    const std::vector<std::string_view> fields = Fields(BytesOf(data, size), 8);
    const Text entry = FromUtf8(fields[0]);
    // Only a path the check accepts is inspected part by part; a rejected path goes straight on to
    // the name and selector calls.
    if (const auto parts = archive::SafeParts(entry)) {
        // A part that passed the check names something inside the output folder.
        for (const Text& part : *parts) {
            if (part.empty() || part == u"." || part == u"..") Finding("an unsafe part passed");
            for (char16_t c : part)
                if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) Finding("a separator or control passed");
        }
    }
    const Text normal = archive::NormalName(entry);
    std::vector<Text> names;
    for (size_t index = 1; index < fields.size(); ++index)
        if (!fields[index].empty()) names.push_back(FromUtf8(fields[index]));
    archive::EntrySelector selector(names);
    (void)selector.Selects(normal);
    (void)selector.UnusedName();
    // The first selector name serves as the wildcard pattern against the normalised entry name.
    if (!names.empty()) (void)archive::WildcardMatch(names[0], normal);
    return 0;
}

int ZevcSource(const uint8_t* data, size_t size) {
    const std::string_view source = BytesOf(data, size);
    std::string script;
    // A SourceError is the normal way to refuse a source; formatting it must then work too.
    try {
        (void)zevc::ReadSource(source);
        script = zevc::CompileToBytes(source, "fuzz.zev");
    } catch (const zevc::SourceError& error) {
        (void)zevc::FormatSourceError("fuzz.zev", source, error);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        Finding("zevc raised something other than a source error");
    }
    // Whatever compiles, loads and decompiles back to itself.
    StatementTable table;
    // Compiled bytes must load; a ScriptLoadError here is not caught, so it ends the run and
    // libFuzzer keeps the input.
    table.LoadFromBytes(script);
    if (zevc::CompileToBytes(zevc::DecompileScript(ReadScriptSections(script)), "other.zev") != script)
        Finding("a decompiled script compiled to other bytes");
    return 0;
}

int FormDescription(const uint8_t* data, size_t size) {
    const std::string_view bytes = BytesOf(data, size);
    const FormDescriptionResult result = ReadFormDescription(bytes);
    Text text = FromUtf8(bytes);
    // A leading byte order mark is dropped, so lines and columns are counted from the character
    // after it.
    if (!text.empty() && text.front() == 0xFEFF) text.erase(0, 1);
    const std::vector<TextView> lines = FormLines(text);
    if (!result.ok()) {
        // A refusal must point inside the text and give a message.
        if (!InsideText(result.error.position, lines)) Finding("an error position lies outside the text");
        if (result.error.message.empty()) Finding("an error without a reason");
    } else {
        CheckObjectPositions(*result.root, lines);
        AskEverything(*result.root);
        // A description written from the tree reads back as the same tree, from its
        // decoded text and from its UTF-8 bytes.
        Text written;
        WriteFormObject(*result.root, written);
        // The written text is read as decoded text here and as UTF-8 bytes below, and both reads
        // must agree, failures included.
        const FormDescriptionResult again = ReadFormDescriptionText(written);
        if (!again.ok()) {
            std::fprintf(stderr, "%s\n", ToUtf8(FormatFormDescriptionError(again.error)).c_str());
            Finding("a written description could not be read back");
        }
        if (!SameObject(*result.root, *again.root)) Finding("a written description read back as another tree");
        if (!SameResult(again, ReadFormDescription(ToUtf8(written))))
            Finding("a written description read differently from its bytes");
    }
    // Line feeds alone or after carriage returns: the same tree or the same error at the
    // same line and column.
    if (bytes.find('\r') == std::string_view::npos && bytes.find('\n') != std::string_view::npos) {
        std::string crlf;
        for (char c : bytes) {
            if (c == '\n') crlf.push_back('\r');
            crlf.push_back(c);
        }
        if (!SameResult(result, ReadFormDescription(crlf))) Finding("carriage returns changed what was read");
    }
    const FormDescriptionResult dialog = ReadDialogDescription(bytes);
    // The dialog reader must succeed exactly when the general reader succeeds and
    // CheckDialogDescription reports nothing for its tree.
    if (dialog.ok() != (result.ok() && !CheckDialogDescription(*result.root)))
        Finding("the dialog reader and the description check disagree");
    if (!dialog.ok() && !InsideText(dialog.error.position, lines)) Finding("a dialog error lies outside the text");
    // The same bytes as the rules file beside a description.
    RuleControls controls;
    // Rules read from the same bytes are evaluated against RuleControls; only a crash counts, and
    // the results are ignored.
    EvaluateDialogRules(ReadDialogRules(bytes), controls);
    return 0;
}

std::span<const FuzzTarget> FuzzTargets() {
    // Pairs each target's name with its function.
    static constexpr FuzzTarget kTargets[] = {
        {"script_loader", ScriptLoader}, {"substitution", Substitution}, {"expressions", Expressions},
        {"comma_text", CommaText},       {"xml", Xml},                   {"command_line", CommandLine},
        {"entry_paths", EntryPaths},     {"zevc_source", ZevcSource},  {"form_description", FormDescription},
    };
    return kTargets;
}

}  // namespace zev::fuzz
