#include "tools/zevc/zevc_cli.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "script/pe_image.h"
#include "script/script_writer.h"
#include "startup/command_table.h"
#include "tools/zevc/command_warnings.h"
#include "tools/zevc/script_checker.h"
#include "tools/zevc/script_compiler.h"
#include "tools/zevc/script_decompiler.h"
#include "tools/zevc/setup_builder.h"
#include "tools/zevc/source_reader.h"

namespace zev::zevc {

namespace fs = std::filesystem;

namespace {

// Shown on err with exit code 1 when no command is given, on out with exit code 0 for help, and
// appended to the message for an unknown command.
constexpr const char* kUsage =
    "usage: zevc compile SOURCE -o SCRIPT\n"
    "       zevc check SOURCE\n"
    "       zevc decompile SCRIPT|SETUP.EXE [-o SOURCE]\n"
    "       zevc build SOURCE -o FOLDER [--stub PATH] [--archive-library PATH]\n"
    "\n"
    "  compile    writes the compiled script of a product script source\n"
    "  check      runs the engine's script check and lists every problem with its line,\n"
    "             and warns about unknown commands and ignored parameters\n"
    "  decompile  prints the source of a compiled script, or of the script appended\n"
    "             to a setup executable\n"
    "  build      checks the script (warnings do not stop it), then writes FOLDER/setup.exe\n"
    "             (engine stub + script), FOLDER/setup.res (the support files) and\n"
    "             FOLDER/zev.lib; the stub is --stub, else $ZEV_STUB,\n"
    "             else ../../win32/bin/zevstub.exe beside zevc; the archive library is\n"
    "             --archive-library, else $ZEV_ARCHIVE_LIBRARY, else zev.lib there\n";

// A failure reported as "zevc: message".
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds the path from the bytes as a u8string, so the text is read as UTF-8 and not in the narrow
// system encoding that a plain std::string constructor would use.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The reverse of PathOf: the path as UTF-8 bytes in a std::string, used in every message that
// names a file.
std::string Shown(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Reads the whole file in binary mode, so line endings reach the parser and the script reader
// unchanged; an empty file gives an empty string, not an error.
std::string ReadFileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Failing to open and failing partway through the read give different messages.
    if (!file) throw CommandError("cannot open " + Shown(path));
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw CommandError("cannot read " + Shown(path));
    return bytes;
}

// Replaces any existing file; a failure to create it or to write it is thrown as a CommandError
// and reaches RunZevc.
void WriteFileBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw CommandError("cannot create " + Shown(path));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the buffer, so a write that fails only on the flush still shows up in
    // the stream state tested next.
    file.close();
    if (!file) throw CommandError("cannot write " + Shown(path));
}

// The optional fields let Parse tell a missing option from one given twice.
struct Arguments {
    std::string command;
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    std::optional<std::string> stub;
    std::optional<std::string> archive_library;
};

// Options may come anywhere: the first word that is not an option is the command and the rest are
// inputs. For example {"build", "a.zev", "-o", "out", "--stub", "s.exe"} gives command "build",
// inputs {"a.zev"}, output "out" and stub "s.exe". A lone "-" is a word, not an option.
Arguments Parse(const std::vector<std::string>& arguments) {
    Arguments parsed;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the next word as the option's value by advancing i, so a value that starts with
        // "-" is never read as an option; throws when the option is the last word or was already
        // set.
        auto value = [&](std::optional<std::string>& slot) {
            if (i + 1 >= arguments.size()) throw CommandError(argument + " needs a value");
            if (slot) throw CommandError(argument + " is given twice");
            slot = arguments[++i];
        };
        // --help turns the command into "help" whatever word came before or after it; a later
        // command word then becomes an input.
        if (argument == "--help" || argument == "-h") parsed.command = "help";
        else if (argument == "-o" || argument == "--output") value(parsed.output);
        else if (argument == "--stub") value(parsed.stub);
        else if (argument == "--archive-library") value(parsed.archive_library);
        else if (argument.size() > 1 && argument[0] == '-') throw CommandError("unknown option " + argument);
        else if (parsed.command.empty()) parsed.command = argument;
        else parsed.inputs.push_back(argument);
    }
    return parsed;
}

// The source path made absolute and normalised; when fs::absolute fails its error is ignored and
// the path is used as given. This text is what CompileSource receives as the source path.
std::string SourcePathText(const std::string& source) {
    std::error_code ignored;
    fs::path absolute = fs::absolute(PathOf(source), ignored);
    if (absolute.empty()) absolute = PathOf(source);
    return Shown(absolute.lexically_normal());
}

// The compiled script in a file that is either the script itself or a setup
// executable with the script appended after its image.
std::string ScriptBytesOf(const fs::path& path, const std::string& bytes) {
    // Only a file that starts with "MZ" and whose image end PeImageEnd can find is treated as an
    // executable; anything else is returned whole as the script.
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') {
        std::optional<uint64_t> end = PeImageEnd(bytes);
        if (end) {
            if (*end > bytes.size()) throw CommandError(Shown(path) + " is a truncated Windows executable");
            if (*end == bytes.size()) throw CommandError(Shown(path) + " has no script appended");
            return bytes.substr(static_cast<size_t>(*end));
        }
    }
    return bytes;
}

// A source file as read and compiled.
struct CompiledSource {
    std::string bytes;  // the file as it stands
    // Kept for PrintWarnings, which looks at the commands as written in the source.
    SourceScript parsed;
    // Passed to BuildSetup together with the script bytes.
    CompiledProduct product;
    std::string script;  // the compiled script's bytes
};

// The source file compiled, or nothing after its error has been shown.
std::optional<CompiledSource> CompileSourceFile(const std::string& source, std::ostream& err) {
    CompiledSource compiled;
    // Read outside the try, so a file that cannot be opened is thrown as a CommandError to
    // RunZevc; only a SourceError from the three stages below is printed here with a caret.
    compiled.bytes = ReadFileBytes(PathOf(source));
    try {
        compiled.parsed = ReadSource(compiled.bytes);
        compiled.product = CompileSource(compiled.parsed, FromUtf8(SourcePathText(source)));
        compiled.script = WriteScriptSections(compiled.product.sections);
    } catch (const SourceError& error) {
        err << FormatSourceError(source, compiled.bytes, error);
        return std::nullopt;
    }
    return compiled;
}

// Needs exactly one input and -o; when compilation fails nothing is written and the output file is
// left as it was.
int Compile(const Arguments& arguments, std::ostream& err) {
    if (arguments.inputs.size() != 1 || !arguments.output)
        throw CommandError("compile needs one SOURCE and -o SCRIPT");
    const std::optional<CompiledSource> compiled = CompileSourceFile(arguments.inputs[0], err);
    if (!compiled) return 1;
    WriteFileBytes(PathOf(*arguments.output), compiled->script);
    return 0;
}

// Prints the warnings about commands the engine does not know and parameters it
// ignores. They never fail a check or a build.
void PrintWarnings(const std::string& source, const CompiledSource& compiled, std::ostream& err) {
    // Compares the parsed commands with the engine's command table; each warning is shown at its
    // own source location with the "warning: " prefix.
    for (const SourceWarning& warning : FindCommandWarnings(compiled.parsed, EngineCommands()))
        err << FormatSourceMessage(source, compiled.bytes, warning.at, "warning: " + warning.message);
}

// Prints every violation of the engine's script check; true when there is none.
bool PassesCheck(const std::string& source, const std::string& script, std::ostream& err) {
    // Each violation is printed as CheckCompiledScript returns it, followed by a count that reads
    // "1 problem" or, say, "3 problems".
    const std::vector<std::string> violations = CheckCompiledScript(script, source);
    for (const std::string& violation : violations) err << violation << "\n";
    if (!violations.empty())
        err << "zevc: the engine would refuse this script (exit code 314): " << violations.size()
            << (violations.size() == 1 ? " problem\n" : " problems\n");
    return violations.empty();
}

int Check(const Arguments& arguments, std::ostream& err) {
    // -o is refused here because check writes no file; warnings alone leave the exit code at 0.
    if (arguments.inputs.size() != 1 || arguments.output) throw CommandError("check needs one SOURCE");
    const std::optional<CompiledSource> compiled = CompileSourceFile(arguments.inputs[0], err);
    if (!compiled) return 1;
    PrintWarnings(arguments.inputs[0], *compiled, err);
    return PassesCheck(arguments.inputs[0], compiled->script, err) ? 0 : 1;
}

// The one input may be a compiled script or a setup executable; a ScriptLoadError is rethrown as a
// CommandError prefixed with the file name.
int Decompile(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.inputs.size() != 1) throw CommandError("decompile needs one SCRIPT");
    const fs::path path = PathOf(arguments.inputs[0]);
    const std::string script = ScriptBytesOf(path, ReadFileBytes(path));
    ScriptSections sections;
    try {
        sections = ReadScriptSections(script);
    } catch (const ScriptLoadError& error) {
        throw CommandError(Shown(path) + ": " + error.what());
    }
    const std::string source = DecompileScript(sections);

    // The source must compile back to the very same script; say so when it cannot.
    bool same = false;
    try {
        same = CompileToBytes(source, "decompiled.zev") == script;
    } catch (const SourceError&) {
    } catch (const ScriptWriteError&) {
    }
    if (!same) {
        err << "zevc: note: " << Shown(path)
            << " was not written by zevc as it stands; compiling this source does not give it back byte for "
               "byte\n";
    }
    // With -o the source goes to that file; otherwise it goes to out.
    if (arguments.output) WriteFileBytes(PathOf(*arguments.output), source);
    else out << source;
    return 0;
}

// Priority: the command-line option, then the environment variable when it is set and not empty,
// then a path beside the program. For program /opt/zev/tools/bin/zevc the last gives
// /opt/zev/win32/bin/zevstub.exe.
fs::path Locate(const std::optional<std::string>& given, const char* variable, const fs::path& program,
                const char* file_name) {
    if (given) return PathOf(*given);
    if (const char* value = std::getenv(variable); value && *value) return PathOf(value);
    return (program.parent_path() / ".." / ".." / "win32" / "bin" / file_name).lexically_normal();
}

// Steps run in order: compile, print warnings, run the engine check, locate stub and archive
// library, then BuildSetup; a failing check returns 1 before anything is written.
int Build(const Arguments& arguments, const fs::path& program, std::ostream& err) {
    if (arguments.inputs.size() != 1 || !arguments.output)
        throw CommandError("build needs one SOURCE and -o FOLDER");
    const std::string& source = arguments.inputs[0];
    const std::optional<CompiledSource> compiled = CompileSourceFile(source, err);
    if (!compiled) return 1;
    PrintWarnings(source, *compiled, err);
    if (!PassesCheck(source, compiled->script, err)) return 1;
    BuildRequest request;
    request.source_file = PathOf(source);
    request.output_folder = PathOf(*arguments.output);
    request.stub = Locate(arguments.stub, "ZEV_STUB", program, "zevstub.exe");
    request.archive_library = Locate(arguments.archive_library, "ZEV_ARCHIVE_LIBRARY", program, "zev.lib");
    try {
        BuildSetup(compiled->product, compiled->script, request);
    } catch (const SupportFileError& error) {
        // A SupportFileError carries a source location, so it is shown like a source error, with
        // its line and a caret; a BuildError has none and becomes a plain zevc message.
        err << FormatSourceError(source, compiled->bytes, SourceError(error.At(), error.what()));
        return 1;
    } catch (const BuildError& error) {
        throw CommandError(error.what());
    }
    return 0;
}

}  // namespace

// The same three stages as CompileSourceFile, without reading a file or printing; a SourceError
// reaches the caller.
std::string CompileToBytes(std::string_view source, const std::string& source_path) {
    return WriteScriptSections(CompileSource(ReadSource(source), FromUtf8(source_path)).sections);
}

std::string FormatSourceError(const std::string& file, std::string_view source, const SourceError& error) {
    return FormatSourceMessage(file, source, error.At(), error.what());
}

std::string FormatSourceMessage(const std::string& file, std::string_view source, SourceLocation at,
                                const std::string& message) {
    // Line and column are 1-based; the header line keeps the location as given, even when the
    // three marker bytes below are dropped from the shown text.
    std::string out = file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + message + "\n";
    if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
    // The line itself, then a caret under the column (tabs kept so it lines up).
    size_t start = 0;
    for (size_t line = 1; line < at.line && start != std::string_view::npos; ++line) {
        start = source.find('\n', start);
        if (start != std::string_view::npos) ++start;
    }
    if (start == std::string_view::npos || start > source.size()) return out;
    size_t end = source.find('\n', start);
    std::string_view text = source.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Drops a carriage return so a CRLF file shows the line without it.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    out += std::string(text) + "\n";
    std::string caret;
    size_t column = 1;
    // Counts columns by characters: UTF-8 continuation bytes are skipped, and tabs are copied so
    // the caret lines up under tab-expanded text. For "\tab" at column 3 the caret line is a tab,
    // a space and "^", which puts the caret under "b".
    for (size_t i = 0; i < text.size() && column < at.column; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte of the same character
        caret += c == '\t' ? '\t' : ' ';
        ++column;
    }
    out += caret + "^\n";
    return out;
}

int RunZevc(const std::vector<std::string>& arguments, const fs::path& program, std::ostream& out,
            std::ostream& err) {
    try {
        const Arguments parsed = Parse(arguments);
        // No command prints the usage on err and fails; help prints it on out and succeeds.
        if (parsed.command.empty() || parsed.command == "help") {
            (parsed.command.empty() ? err : out) << kUsage;
            return parsed.command.empty() ? 1 : 0;
        }
        if (parsed.command == "compile") return Compile(parsed, err);
        if (parsed.command == "decompile") return Decompile(parsed, out, err);
        if (parsed.command == "check") return Check(parsed, err);
        if (parsed.command == "build") return Build(parsed, program, err);
        // The unknown command's message carries the usage after it.
        throw CommandError("unknown command \"" + parsed.command + "\"\n" + kUsage);
    } catch (const CommandError& error) {
        err << "zevc: " << error.what() << "\n";
    } catch (const std::exception& error) {
        // Any other standard exception, such as one thrown by the filesystem library, is reported
        // the same way, so RunZevc does not let it escape.
        err << "zevc: " << error.what() << "\n";
    }
    return 1;
}

}  // namespace zev::zevc
