/*
 * Turns the parsed sections of a compiled script back into zevc source text that ReadSource can
 * parse. Run writes in a fixed order. Header may set the @origin that statement placement relies
 * on. SideTables turns the section tails into directives and, through CommandHeaders, fills the
 * per-statement headers that Statements reads later. Statements splits section 3 into parameter
 * blocks and writes one line per command, while line_ counts the lines already in out_ so that
 * blank padding can put each statement back on its recorded source line.
 */
#include "tools/zevc/script_decompiler.h"

#include <algorithm>
#include <unordered_map>

#include "tools/zevc/script_compiler.h"
#include "tools/zevc/source_reader.h"

namespace zev::zevc {

namespace {

// A statement is moved down to its recorded line by at most this many blank lines;
// further away it gets a "line" attribute instead.
constexpr int64_t kMaxPadding = 40;

const Text kEmpty;

const Text& At(const std::vector<Text>& lines, size_t index) {
    // A missing line reads as empty text, so a short section yields empty values instead of
    // failing.
    return index < lines.size() ? lines[index] : kEmpty;
}

// Accepts only non-negative numbers whose text is exactly what FromInt writes back for the parsed
// value, so a position line or header index taken from it can be written again without changing
// its text.
std::optional<int64_t> CanonicalNumber(TextView text) {
    std::optional<int64_t> value = ParseInt(text);
    if (!value || *value < 0 || FromInt(*value) != text) return std::nullopt;
    return value;
}

// A directive value: bare for GUIDs and numbers, quoted otherwise.
std::string Word(TextView text) { return IsBareWord(text) ? ToUtf8(text) : QuoteValue(text); }

class Decompiler {
public:
    explicit Decompiler(const ScriptSections& sections) : s_(sections) {}

    std::string Run() {
        Header();
        SideTables();
        Statements();
        return out_;
    }

private:
    void Line(const std::string& text) {
        out_ += text;
        out_ += '\n';
        ++line_;
    }

    void Directive(const char* keyword, std::initializer_list<std::string> values) {
        std::string text = std::string("@") + keyword;
        for (const std::string& value : values) text += " " + value;
        Line(text);
    }

    // Fixed reads the line at a set index. List returns the variable-length tail of a section from
    // index fixed onward, and is empty when the section has no more than fixed lines.
    const Text& Fixed(int section, size_t index) const { return At(s_.Section(section), index); }
    std::vector<Text> List(int section, size_t fixed) const {
        const auto& lines = s_.Section(section);
        return fixed < lines.size() ? std::vector<Text>(lines.begin() + static_cast<std::ptrdiff_t>(fixed), lines.end())
                                    : std::vector<Text>();
    }

    // Values equal to what the compiler writes by default are left out.
    void Header() {
        const auto positions = List(12, 1);
        if (!positions.empty()) {
            // The first recorded source file heads the file, so that statements can
            // stand on their recorded lines.
            const Text& first = positions.front();
            // A position has the form path*number, and only the text after the first star must be
            // a canonical number; for example "main.zev*12" gives the origin "main.zev".
            size_t star = first.find(u'*');
            if (star != Text::npos && CanonicalNumber(TextView(first).substr(star + 1))) {
                origin_ = first.substr(0, star);
                origin_set_ = true;
                Directive("origin", {QuoteValue(origin_)});
            }
        }
        Directive("product-code", {Word(Fixed(5, 0))});
        if (!Fixed(5, 1).empty()) Directive("title", {QuoteValue(Fixed(5, 1))});
        Directive("revision-code", {Word(Fixed(9, 0))});
        const char* const text_lines[] = {"publisher", "contact", "help-link", "update-url", "comments", "version"};
        // When section 6 lacks line i, the directive is still written, with an empty value; only a
        // present empty line is left out, so a short section and an empty field stay distinct.
        for (size_t i = 0; i < 6; ++i)
            if (s_.Section(6).size() <= i || !Fixed(6, i).empty()) Directive(text_lines[i], {QuoteValue(Fixed(6, i))});
        if (Fixed(8, 0) != u"1") Directive("media-mode", {Word(Fixed(8, 0))});
        const Text& flag = Fixed(10, 0);
        if (flag != u"FALSE")
            Directive("language-dialog", {flag == u"TRUE" ? "true" : QuoteValue(flag)});
        // The same rule holds here: a missing second line is written out as an empty default
        // language.
        if (s_.Section(10).size() < 2 || !Fixed(10, 1).empty())
            Directive("default-language", {QuoteValue(Fixed(10, 1))});
        if (Fixed(12, 0) != u"0") Directive("code-page", {Word(Fixed(12, 0))});
        if (Fixed(13, 0) != u"0") Directive("total-size", {Word(Fixed(13, 0))});
    }

    void SideTables() {
        for (const Text& plugin : List(5, 2)) Directive("plugin", {QuoteValue(plugin)});

        // After the six fixed lines, passwords come in pairs of a name and its protected form.
        const auto passwords = List(6, 6);
        for (size_t i = 0; i < passwords.size(); i += 2) {
            const Text& protected_form = At(passwords, i + 1);
            std::optional<Text> clear = TryDecodeProtectedPassword(protected_form);
            bool reversible = false;
            if (clear) {
                try {
                    // The clear form is written only when encoding it again gives back exactly the
                    // stored protected form. Otherwise, or when encoding throws invalid_argument,
                    // the protected form is kept verbatim.
                    reversible = EncodeProtectedPassword(*clear) == protected_form;
                } catch (const std::invalid_argument&) {
                }
            }
            if (reversible) Directive("web-media-password", {QuoteValue(passwords[i]), QuoteValue(*clear)});
            else Directive("web-media-protected-password", {QuoteValue(passwords[i]), QuoteValue(protected_form)});
        }

        const auto sizes = List(8, 1);
        // The lines pair a name with a size; an odd trailing name gets an empty size through At.
        for (size_t i = 0; i < sizes.size(); i += 2)
            Directive("component-size", {QuoteValue(sizes[i]), Word(At(sizes, i + 1))});

        const auto media_files = List(9, 1);
        // The lines come in groups of three; a short last group is padded with empty values.
        for (size_t i = 0; i < media_files.size(); i += 3) {
            Directive("media-file", {QuoteValue(media_files[i]), QuoteValue(At(media_files, i + 1)),
                                     QuoteValue(At(media_files, i + 2))});
        }

        const auto variables = s_.Section(11);
        for (size_t i = 0; i < variables.size(); i += 2)
            Directive("compile-variable", {QuoteValue(variables[i]), QuoteValue(At(variables, i + 1))});

        CommandHeaders();
        FileTable();
    }

    // Headers become statement attributes when they are one per statement in
    // statement order, as zevc writes them; otherwise explicit pairs.
    void CommandHeaders() {
        const auto pairs = List(10, 2);
        const size_t count = s_.Section(1).size();
        // For example, the pairs H,0,K,3 with five statements become header attributes on
        // statements 0 and 3. Indices 3 then 1, a non-canonical index, an index at or past the
        // statement count, or an odd number of lines all fall back to @command-header pairs.
        bool as_attributes = pairs.size() % 2 == 0;
        int64_t previous = -1;
        for (size_t i = 0; as_attributes && i < pairs.size(); i += 2) {
            std::optional<int64_t> index = CanonicalNumber(pairs[i + 1]);
            if (!index || *index <= previous || static_cast<size_t>(*index) >= count) as_attributes = false;
            else previous = *index;
        }
        if (as_attributes) {
            for (size_t i = 0; i < pairs.size(); i += 2)
                header_of_[static_cast<size_t>(*ParseInt(pairs[i + 1]))] = pairs[i];
            return;
        }
        for (size_t i = 0; i < pairs.size(); i += 2)
            Directive("command-header", {QuoteValue(pairs[i]), QuoteValue(At(pairs, i + 1))});
    }

    void FileTable() {
        const auto lines = List(13, 1);
        // A line followed by NEWHEADER heads a record and consumes both lines.
        auto is_record = [&](size_t i) { return i + 1 < lines.size() && lines[i + 1] == u"NEWHEADER"; };
        for (size_t i = 0; i < lines.size();) {
            if (is_record(i)) {
                Directive("files", {QuoteValue(lines[i])});
                i += 2;
            } else if (i + 1 < lines.size() && !is_record(i + 1)) {
                Directive("file", {QuoteValue(lines[i]), QuoteValue(lines[i + 1])});
                i += 2;
            } else {
                Directive("file-table-line", {QuoteValue(lines[i])});
                i += 1;
            }
        }
    }

    // Splits section 3 into blocks: a block starts at the first line equal to a
    // statement's identifier (letter case ignored, as the engine looks it up).
    void FindBlocks() {
        const auto& identifiers = s_.Section(2);
        const size_t count = s_.Section(1).size();
        std::unordered_map<Text, size_t> owner;
        // try_emplace keeps the first statement for an identifier, so when two statements share an
        // identifier only the first can own a block.
        for (size_t i = 0; i < count && i < identifiers.size(); ++i) owner.try_emplace(ToLower(identifiers[i]), i);
        blocks_.assign(count, {});
        has_block_.assign(count, false);
        size_t current = count;  // lines before the first block belong to no statement
        for (const Text& raw : s_.Section(3)) {
            auto hit = owner.find(ToLower(raw));
            // A later line naming a statement whose block already began stays an ordinary
            // parameter instead of starting a second block.
            if (hit != owner.end() && !has_block_[hit->second]) {
                current = hit->second;
                has_block_[current] = true;
                continue;
            }
            // The stored $WILD_DOLLAR$ line is turned back into a single dollar sign.
            if (current < count) blocks_[current].push_back(raw == u"$WILD_DOLLAR$" ? Text(u"$") : raw);
        }
    }

    void Statements() {
        FindBlocks();
        const auto& commands = s_.Section(1);
        const auto positions = List(12, 1);
        const Text& product_code = Fixed(5, 0);
        for (size_t i = 0; i < commands.size(); ++i) {
            std::vector<std::string> attributes;
            const Text& identifier = At(s_.Section(2), i);
            // The id attribute is written only when the stored identifier differs from what
            // DerivedIdentifier gives for this product code and index.
            if (identifier != DerivedIdentifier(product_code, i)) attributes.push_back("id " + Word(identifier));
            const Text& flag = At(s_.Section(4), i);
            // Only a Comment with flag C becomes "disabled"; a C flag on any other command stays
            // an explicit flag attribute.
            if (flag == u"C" && commands[i] == u"Comment") attributes.push_back("disabled");
            else if (!flag.empty()) attributes.push_back("flag " + QuoteValue(flag));
            const Text& media = At(s_.Section(7), i);
            if (!media.empty()) attributes.push_back("media " + QuoteValue(media));
            if (auto header = header_of_.find(i); header != header_of_.end())
                attributes.push_back("header " + QuoteValue(header->second));

            // The recorded source position: reproduced by @origin and the line the
            // statement stands on, or written out.
            std::optional<int64_t> recorded_line;
            if (i < positions.size()) {
                const Text& position = positions[i];
                size_t star = position.find(u'*');
                std::optional<int64_t> number =
                    star == Text::npos ? std::nullopt : CanonicalNumber(TextView(position).substr(star + 1));
                if (number) {
                    Text path = position.substr(0, star);
                    // A new @origin is written only when the path changes. It is written before
                    // the gap is measured, because the directive itself takes an output line.
                    if (!origin_set_ || path != origin_) {
                        Directive("origin", {QuoteValue(path)});
                        origin_ = path;
                        origin_set_ = true;
                    }
                    recorded_line = number;
                } else {
                    attributes.push_back("position " + QuoteValue(position));
                }
            }
            if (recorded_line) {
                int64_t gap = *recorded_line - line_;
                if (gap >= 0 && gap <= kMaxPadding) {
                    for (int64_t k = 0; k < gap; ++k) Line("");
                } else {
                    attributes.push_back("line " + std::to_string(*recorded_line + 1));
                }
            }

            // Blocks are indented for the reader; the compiler ignores leading blanks.
            const bool visible = flag != u"C" && commands[i] != u"Ignore";
            const Text& command = commands[i];
            const bool closes = visible && (command == u"End" || command == u"Wend" || command == u"Until" ||
                                            command == u"Next");
            const bool continues = visible && (command == u"Else" || command == u"Else If");
            // Closers step out before the indent is taken and openers step in after it, so End
            // lines up with its If and the body sits one level deeper. Else and Else If are drawn
            // one level out: an If at depth 0 gets indent 0, its body 2 spaces, and both Else and
            // End get 0.
            if (closes && depth_ > 0) --depth_;
            // Indentation stops growing at kMaxIndentDepth blocks, so that a deeply nested
            // script decompiles to output that grows with its length, not its depth squared.
            const int indent = std::min(continues && depth_ > 0 ? depth_ - 1 : depth_, kMaxIndentDepth);
            std::string text(2 * static_cast<size_t>(indent), ' ');
            if (visible && (command == u"If" || command == u"While" || command == u"Repeat" ||
                            command == u"For Each" || command == u"Wizard Loop"))
                ++depth_;
            if (!attributes.empty()) {
                text += "[";
                for (size_t k = 0; k < attributes.size(); ++k) text += (k ? ", " : "") + attributes[k];
                text += "] ";
            }
            text += CommandSource(commands[i]);
            // A block that began but holds no lines is written as "()" so the statement still has
            // a block when read back; a statement without a block gets no parameters at all.
            if (has_block_[i] && blocks_[i].empty()) {
                text += " ()";
            } else {
                for (const Text& parameter : blocks_[i]) text += " " + QuoteValue(parameter);
            }
            Line(text);
        }
    }

    const ScriptSections& s_;
    std::string out_;
    int64_t line_ = 0;  // 0-based number of the next output line
    // Maps a statement index to its header text; it is filled only when CommandHeaders chooses
    // attributes.
    std::unordered_map<size_t, Text> header_of_;
    // blocks_[i] holds the parameter lines of statement i, and has_block_[i] records whether its
    // identifier line was found in section 3.
    std::vector<std::vector<Text>> blocks_;
    std::vector<bool> has_block_;
    // Holds the path of the last @origin written; origin_set_ tells "none yet" apart from an empty
    // path.
    Text origin_;
    bool origin_set_ = false;
    static constexpr int kMaxIndentDepth = 16;
    int depth_ = 0;  // open blocks, for indentation
};

}  // namespace

std::string DecompileScript(const ScriptSections& sections) { return Decompiler(sections).Run(); }

}  // namespace zev::zevc
