#include "tests/fuzz/fuzz_targets.h"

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

namespace zev::fuzz {

namespace {

std::string_view BytesOf(const uint8_t* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input cut at NUL bytes into at most count fields; the last field takes the rest.
std::vector<std::string_view> Fields(std::string_view bytes, size_t count) {
    std::vector<std::string_view> fields;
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
    std::abort();
}

SystemInfo& CodePages() {
    static fake::FakeSystemInfo system;
    return system;
}

}  // namespace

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
        if (error.what() != portable_error) Finding("the two line feed scans refused an input differently");
        if (!refused.empty() && error.what() != refused) Finding("the loader and the section reader refused differently");
        return 0;
    }
    if (!portable_error.empty() || !refused.empty()) Finding("one reader refused what the loader took");
    if (table.Commands().Lines() != portable.Commands().Lines() ||
        table.Parameters().Lines() != portable.Parameters().Lines() || table.FileTable() != portable.FileTable())
        Finding("the two line feed scans read an input differently");
    for (size_t index = 0; index < table.StatementCount(); ++index)
        if (table.ParameterBlock(index) != portable.ParameterBlock(index) ||
            table.Identifier(index) != portable.Identifier(index))
            Finding("the two line feed scans found other parameter blocks");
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
    try {
        (void)CheckScriptAll(table, EngineCommands(), variables);
    } catch (const ConversionError&) {
    } catch (const ExpressionNestingError&) {
    }
    return 0;
}

int Substitution(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> fields = Fields(BytesOf(data, size), 9);
    TVariableManager variables;
    for (size_t index = 0; index + 1 < fields.size(); ++index) {
        const Text definition = FromUtf8(fields[index]);
        const size_t equals = definition.find(u'=');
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
    for (std::string_view field : Fields(bytes, 64)) items.push_back(FromUtf8(field));
    if (size == 0) items.clear();
    if (ReadCommaText(WriteCommaText(items)) != items) Finding("a written comma text read back differently");
    return 0;
}

int Xml(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const std::vector<std::string_view> fields = Fields(BytesOf(data + 1, size - 1), 4);
    const Text path = FromUtf8(fields[0]);
    const Text second = FromUtf8(fields[1]);
    const std::string document(fields[3]);
    SystemInfo& system = CodePages();

    (void)XmlElementValues(system, document, ElementPathNames(path), second);
    try {
        (void)EvaluateXPathChain(system, document, path, selector % 5);
    } catch (const XPathError&) {
    }

    XmlEdit edit;
    edit.encoding = second;
    edit.output_format = (selector >> 5) % 3;
    edit.names = ElementPathNames(path);
    edit.element_text = FromUtf8(fields[2]);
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
        if (!saved) return 0;
        (void)XmlElementValues(system, *saved, edit.names, u"");
        // Setting, updating or removing attributes a second time changes nothing more:
        // neither the content nor the layout grows with each save.
        const XmlEditOperation operation = edit.operation;
        if (operation == XmlEditOperation::Set || operation == XmlEditOperation::Update ||
            operation == XmlEditOperation::RemoveAttributes) {
            const std::optional<std::string> again = EditXmlDocument(system, &*saved, edit);
            if (again != saved) Finding("a repeated edit changed the document again");
        }
    } catch (const XmlWriteError&) {
    }
    return 0;
}

int CommandLine(const uint8_t* data, size_t size) {
    const std::string_view bytes = BytesOf(data, size);
    const Text raw = FromUtf8(bytes);
    (void)ParseCommandLine(raw);
    (void)CommandLineTail(raw);
    // Arguments joined for the system's splitter come back as they were.
    std::vector<Text> arguments;
    for (std::string_view field : Fields(bytes, 16)) arguments.push_back(FromUtf8(field));
    std::erase(arguments[0], u'"');
    if (arguments[0].empty()) arguments[0] = u"setup.exe";
    if (SplitCommandLine(JoinCommandLine(arguments)) != arguments) Finding("joined arguments split differently");
    (void)ParseArguments(arguments);
    return 0;
}

int EntryPaths(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> fields = Fields(BytesOf(data, size), 8);
    const Text entry = FromUtf8(fields[0]);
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
    if (!names.empty()) (void)archive::WildcardMatch(names[0], normal);
    return 0;
}

int ZevcSource(const uint8_t* data, size_t size) {
    const std::string_view source = BytesOf(data, size);
    std::string script;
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
    table.LoadFromBytes(script);
    if (zevc::CompileToBytes(zevc::DecompileScript(ReadScriptSections(script)), "other.zev") != script)
        Finding("a decompiled script compiled to other bytes");
    return 0;
}

std::span<const FuzzTarget> FuzzTargets() {
    static constexpr FuzzTarget kTargets[] = {
        {"script_loader", ScriptLoader}, {"substitution", Substitution}, {"expressions", Expressions},
        {"comma_text", CommaText},       {"xml", Xml},                   {"command_line", CommandLine},
        {"entry_paths", EntryPaths},     {"zevc_source", ZevcSource},
    };
    return kTargets;
}

}  // namespace zev::fuzz
