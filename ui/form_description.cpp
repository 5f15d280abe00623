/*
 * Parses the text form of a form description into a tree of FormObject nodes, each holding
 * FormProperty entries whose FormValue is a number, string, identifier, set, list, collection or
 * binary block. ReadFormDescription checks the size, rejects binary "TPF0" input and converts
 * UTF-8 before handing off to ReadFormDescriptionText, which strips a byte-order mark and runs a
 * DescriptionReader. The reader is a recursive descent over a single cursor, pos_, and throws
 * ReadFailure at the first error. That failure's offset becomes a line and column through the
 * line-start table built when the reader is constructed. Accessors on FormValue and FormObject
 * then pull typed property values out of the finished tree.
 */
#include "ui/form_description.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <stdexcept>

namespace zev {

namespace {

// Raised inside the reader only; ReadFormDescriptionText turns it into the result.
struct ReadFailure {
    // A character offset into the text being read. It is turned into a line and column only when
    // the failure is reported.
    size_t offset;
    Text message;
};

// NUL is excluded, so the zero that Peek returns past the end never counts as blank. Space and
// every other control character do count.
bool IsBlank(char16_t c) { return c != 0 && c <= 0x20; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(char16_t c) {
    return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
// Assumes c is already a hex digit, since callers check first. Decimal digits map to 0–9 here as
// well, which lets the decimal #-code path use it too.
int HexValue(char16_t c) {
    if (IsDigit(c)) return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return c - u'A' + 10;
}
// Every character from 0x80 up counts as a letter except the byte-order mark and the replacement
// character, so non-ASCII names are accepted without checking their Unicode category.
bool IsIdentifierStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' ||
           (c >= 0x80 && c != 0xFEFF && c != 0xFFFD);
}
bool IsIdentifierPart(char16_t c) { return IsIdentifierStart(c) || IsDigit(c); }

class DescriptionReader {
public:
    // Records the offset where each line starts. "\r\n", a lone "\r" and a lone "\n" each end one
    // line, so line numbers agree whatever line endings the text uses.
    explicit DescriptionReader(TextView text) : text_(text) {
        line_starts_.push_back(0);
        for (size_t i = 0; i < text_.size(); ++i) {
            if (text_[i] == u'\n') {
                line_starts_.push_back(i + 1);
            } else if (text_[i] == u'\r') {
                if (i + 1 < text_.size() && text_[i + 1] == u'\n') ++i;
                line_starts_.push_back(i + 1);
            }
        }
    }

    FormPosition PositionOf(size_t offset) const {
        const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
        const size_t line = static_cast<size_t>(after - line_starts_.begin());
        return {line, offset - line_starts_[line - 1] + 1};
    }

    // The whole text must be exactly one top-level object, with only blanks allowed after its
    // final "end".
    FormObject ReadDescription() {
        SkipBlanks();
        if (!AtObjectKeyword()) Fail(pos_, u"\"object\", \"inherited\" or \"inline\" expected");
        FormObject root = ReadObject(1);
        SkipBlanks();
        if (!AtEnd()) Fail(pos_, u"text after the final \"end\"");
        return root;
    }

private:
    // Every parse error leaves through this throw, so a partial tree is never returned.
    [[noreturn]] void Fail(size_t offset, Text message) { throw ReadFailure{offset, std::move(message)}; }

    bool AtEnd() const { return pos_ >= text_.size(); }
    // Returns 0 both past the end and for a NUL in the text, which is why many checks also test
    // AtEnd to tell the two apart.
    char16_t Peek(size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : char16_t{0};
    }
    void SkipBlanks() {
        while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
    }
    // The depth counts nested objects as well as nested list and collection values. Going past
    // kMaxFormNesting fails at the given offset, which bounds the recursion.
    void CheckDepth(size_t depth, size_t offset) {
        if (depth > kMaxFormNesting) Fail(offset, u"nesting deeper than " + FromInt(kMaxFormNesting) + u" levels");
    }

    // The identifier at the current position, without consuming it; dotted parts included.
    // Empty when no identifier starts here.
    TextView PeekIdentifier() const {
        // A dot joins the parts only when an identifier start follows it, so "Font.Style" is one
        // identifier while "A." stops before the dot.
        size_t end = pos_;
        if (end >= text_.size() || !IsIdentifierStart(text_[end])) return {};
        while (true) {
            while (end < text_.size() && IsIdentifierPart(text_[end])) ++end;
            if (end + 1 < text_.size() && text_[end] == u'.' && IsIdentifierStart(text_[end + 1])) {
                ++end;
                continue;
            }
            break;
        }
        return text_.substr(pos_, end - pos_);
    }

    Text ReadIdentifier(const char16_t* expected) {
        const TextView word = PeekIdentifier();
        if (word.empty()) Fail(pos_, expected);
        pos_ += word.size();
        // A dangling dot, one not followed by an identifier start, is reported at the position
        // just after the dot.
        if (Peek() == u'.') Fail(pos_ + 1, u"identifier expected after \".\"");
        return Text(word);
    }

    // Matches whole identifiers only, ignoring case. "endless" is therefore not "end", and neither
    // is the dotted "end.x".
    bool AtWord(TextView keyword) const { return EqualsNoCase(PeekIdentifier(), keyword); }
    bool AtObjectKeyword() const { return AtWord(u"object") || AtWord(u"inherited") || AtWord(u"inline"); }

    // Skips blanks before the expected character. The AtEnd test keeps the 0 that Peek returns at
    // the end from matching.
    void Expect(char16_t c, const char16_t* message) {
        SkipBlanks();
        if (Peek() != c || AtEnd()) Fail(pos_, message);
        ++pos_;
    }

    // "[" integer "]" after a class name or "item".
    std::optional<int64_t> ReadOrderModifier() {
        SkipBlanks();
        if (AtEnd() || Peek() != u'[') return std::nullopt;
        ++pos_;
        SkipBlanks();
        const size_t at = pos_;
        // A float such as "[1.5]" is read through ReadNumber and then rejected as not an integer,
        // with the error at its first character.
        if (!(IsDigit(Peek()) || Peek() == u'-' || Peek() == u'$') || AtEnd()) Fail(at, u"integer expected");
        const FormValue number = ReadNumber();
        if (number.kind != FormValueKind::Integer) Fail(at, u"integer expected");
        Expect(u']', u"\"]\" expected");
        return number.integer;
    }

    FormObject ReadObject(size_t depth) {
        FormObject object;
        const size_t start = pos_;
        CheckDepth(depth, start);
        object.position = PositionOf(start);
        // Whichever keyword starts the object is skipped below; only "inherited" and "inline"
        // change the kind here.
        if (AtWord(u"inherited")) {
            object.kind = FormObjectKind::Inherited;
        } else if (AtWord(u"inline")) {
            object.kind = FormObjectKind::Inline;
        }
        pos_ += PeekIdentifier().size();
        SkipBlanks();
        const size_t first_at = pos_;
        Text first = ReadIdentifier(u"component name or class name expected");
        SkipBlanks();
        // "Name: TClass" sets both the name and the class. A lone identifier becomes the class
        // name and leaves the name empty. Dotted class names are allowed, dotted component names
        // are not.
        if (!AtEnd() && Peek() == u':') {
            if (first.find(u'.') != Text::npos) Fail(first_at, u"a component name cannot contain \".\"");
            ++pos_;
            SkipBlanks();
            object.name = std::move(first);
            object.class_name = ReadIdentifier(u"class name expected");
        } else {
            object.class_name = std::move(first);
        }
        object.child_position = ReadOrderModifier();
        while (true) {
            SkipBlanks();
            if (AtEnd()) Fail(pos_, u"\"end\" expected");
            // Properties and child objects may appear in any mix before "end", and each keeps its
            // order of appearance. Advancing by 3 is exact because AtWord matched the whole
            // three-letter word.
            if (AtWord(u"end")) {
                pos_ += 3;
                return object;
            }
            if (AtObjectKeyword()) {
                object.children.push_back(ReadObject(depth + 1));
                continue;
            }
            // Anything that is not a nested object or "end" is read as a property, so an
            // unexpected token fails with this message.
            object.properties.push_back(ReadProperty(depth, u"property, object or \"end\" expected"));
        }
    }

    FormProperty ReadProperty(size_t depth, const char16_t* expected) {
        FormProperty property;
        property.position = PositionOf(pos_);
        property.name = ReadIdentifier(expected);
        Expect(u'=', u"\"=\" expected");
        SkipBlanks();
        property.value = ReadValue(depth);
        return property;
    }

    FormValue ReadValue(size_t depth) {
        const char16_t c = Peek();
        const size_t start = pos_;
        if (AtEnd()) Fail(pos_, u"value expected");
        FormValue value;
        // A leading digit, '-' or '$' means a number. Strings start with a quote or with '#'.
        if (IsDigit(c) || c == u'-' || c == u'$') {
            value = ReadNumber();
        } else if (c == u'\'' || c == u'#') {
            value.kind = FormValueKind::String;
            value.text = ReadStringExpression();
        } else if (IsIdentifierStart(c)) {
            // A missing value must not swallow the "end" that closes the object.
            if (AtWord(u"end")) Fail(pos_, u"value expected");
            value.kind = FormValueKind::Identifier;
            value.text = ReadIdentifier(u"value expected");
        } else if (c == u'[') {
            value.kind = FormValueKind::Set;
            value.members = ReadSet();
        } else if (c == u'(') {
            // An opening bracket of a list or collection adds a nesting level, which is checked
            // before descending into it.
            CheckDepth(depth + 1, start);
            value.kind = FormValueKind::List;
            value.list = ReadList(depth + 1);
        } else if (c == u'<') {
            CheckDepth(depth + 1, start);
            value.kind = FormValueKind::Collection;
            value.items = ReadCollection(depth + 1);
        } else if (c == u'{') {
            value.kind = FormValueKind::Binary;
            value.bytes = ReadBinary();
        } else {
            Fail(pos_, u"value expected");
        }
        value.position = PositionOf(start);
        return value;
    }

    FormValue ReadNumber() {
        const size_t start = pos_;
        FormValue value;
        bool negative = false;
        // A minus sign must be followed directly by a digit, so "- 5" and "-$10" both fail.
        // Negative hex is not accepted.
        if (Peek() == u'-') {
            negative = true;
            ++pos_;
            if (!IsDigit(Peek()) || AtEnd()) Fail(pos_, u"digit expected after \"-\"");
        }
        // Reads up to 16 hex digits, and a 17th fails. The unsigned 64-bit value is then cast to
        // signed.
        if (!negative && Peek() == u'$') {
            ++pos_;
            const size_t digits_at = pos_;
            uint64_t magnitude = 0;
            while (!AtEnd() && IsHexDigit(Peek())) {
                if (pos_ - digits_at == 16) Fail(start, u"number out of range");
                magnitude = magnitude * 16 + static_cast<uint64_t>(HexValue(Peek()));
                ++pos_;
            }
            if (pos_ == digits_at) Fail(pos_, u"hexadecimal digit expected after \"$\"");
            // A letter, digit, underscore or dot right after the hex digits makes the number
            // invalid, as in "$1G".
            if (!AtEnd() && (IsIdentifierPart(Peek()) || Peek() == u'.')) Fail(start, u"invalid number");
            value.kind = FormValueKind::Integer;
            value.integer = static_cast<int64_t>(magnitude);
            return value;
        }
        while (!AtEnd() && IsDigit(Peek())) ++pos_;
        bool is_float = false;
        // A dot counts as a decimal point only when a digit follows it. In "1." the dot is left
        // unread and then fails the check after the exponent.
        if (Peek() == u'.' && IsDigit(Peek(1)) && pos_ + 1 < text_.size()) {
            is_float = true;
            ++pos_;
            while (!AtEnd() && IsDigit(Peek())) ++pos_;
        }
        // The exponent needs at least one digit after an optional sign, so "1e" and "1e+" fail.
        // Any exponent makes the value a float, so "1e3" reads as 1000.0.
        if (Peek() == u'e' || Peek() == u'E') {
            size_t look = 1;
            if (Peek(look) == u'+' || Peek(look) == u'-') ++look;
            if (!IsDigit(Peek(look)) || pos_ + look >= text_.size()) Fail(start, u"invalid number");
            is_float = true;
            pos_ += look;
            while (!AtEnd() && IsDigit(Peek())) ++pos_;
        }
        if (!AtEnd() && (IsIdentifierPart(Peek()) || Peek() == u'.')) Fail(start, u"invalid number");
        // By this point the span holds only ASCII digits, signs, dots and 'e', so narrowing each
        // char16_t is exact. from_chars then rejects values that don't fit, such as a 20-digit
        // integer.
        std::string ascii;
        ascii.reserve(pos_ - start);
        for (size_t i = start; i < pos_; ++i) ascii.push_back(static_cast<char>(text_[i]));
        const char* first = ascii.data();
        const char* last = ascii.data() + ascii.size();
        if (is_float) {
            value.kind = FormValueKind::Float;
            const auto [end, status] = std::from_chars(first, last, value.number);
            if (status != std::errc() || end != last) Fail(start, u"number out of range");
        } else {
            value.kind = FormValueKind::Integer;
            const auto [end, status] = std::from_chars(first, last, value.integer);
            if (status != std::errc() || end != last) Fail(start, u"number out of range");
        }
        return value;
    }

    // Strings joined by "+".
    Text ReadStringExpression() {
        Text result = ReadString();
        while (true) {
            // When no '+' follows, the cursor is put back so that nothing after the string is
            // consumed. 'a' + 'b' gives "ab".
            const size_t before = pos_;
            SkipBlanks();
            if (AtEnd() || Peek() != u'+') {
                pos_ = before;
                return result;
            }
            ++pos_;
            SkipBlanks();
            if (AtEnd() || (Peek() != u'\'' && Peek() != u'#')) Fail(pos_, u"string expected after \"+\"");
            result += ReadString();
        }
    }

    // Quoted parts and character codes written next to each other.
    Text ReadString() {
        Text result;
        // Quoted parts and #codes written next to each other join without separators, so 'a'#65'b'
        // gives "aAb".
        while (!AtEnd() && (Peek() == u'\'' || Peek() == u'#')) {
            const size_t start = pos_;
            if (Peek() == u'\'') {
                ++pos_;
                while (true) {
                    // A quoted part may not cross a line break.
                    if (AtEnd() || Peek() == u'\r' || Peek() == u'\n') Fail(start, u"unterminated string");
                    if (Peek() == u'\'') {
                        // A doubled quote inside a quoted part stands for one quote, so 'it''s'
                        // gives it's.
                        if (Peek(1) == u'\'' && pos_ + 1 < text_.size()) {
                            result.push_back(u'\'');
                            pos_ += 2;
                            continue;
                        }
                        ++pos_;
                        break;
                    }
                    result.push_back(Peek());
                    ++pos_;
                }
            } else {
                ++pos_;
                // "#$41" reads the code as hex and "#65" as decimal; both give 'A'. The read fails
                // as soon as the running value passes 0xFFFF.
                const bool hex = Peek() == u'$' && !AtEnd();
                if (hex) ++pos_;
                const size_t digits_at = pos_;
                uint32_t code = 0;
                while (!AtEnd() && (hex ? IsHexDigit(Peek()) : IsDigit(Peek()))) {
                    code = code * (hex ? 16 : 10) + static_cast<uint32_t>(HexValue(Peek()));
                    if (code > 0xFFFF) Fail(start, u"character code out of range");
                    ++pos_;
                }
                if (pos_ == digits_at) Fail(start, u"character code expected after \"#\"");
                result.push_back(static_cast<char16_t>(code));
            }
        }
        return result;
    }

    std::vector<Text> ReadSet() {
        std::vector<Text> members;
        // Skips '['. An empty set "[]" is allowed. Otherwise the members are identifiers separated
        // by commas, so "[a,]" fails where the missing member should be.
        ++pos_;
        SkipBlanks();
        if (!AtEnd() && Peek() == u']') {
            ++pos_;
            return members;
        }
        while (true) {
            SkipBlanks();
            members.push_back(ReadIdentifier(u"set member expected"));
            SkipBlanks();
            if (!AtEnd() && Peek() == u',') {
                ++pos_;
                continue;
            }
            if (!AtEnd() && Peek() == u']') {
                ++pos_;
                return members;
            }
            Fail(pos_, u"\",\" or \"]\" expected");
        }
    }

    // The elements are values separated only by blanks, with no commas. An empty "()" gives an
    // empty list.
    std::vector<FormValue> ReadList(size_t depth) {
        std::vector<FormValue> values;
        ++pos_;
        while (true) {
            SkipBlanks();
            if (AtEnd()) Fail(pos_, u"\")\" expected");
            if (Peek() == u')') {
                ++pos_;
                return values;
            }
            values.push_back(ReadValue(depth));
        }
    }

    // A collection is "<", then zero or more "item [n] properties end", then ">". An item holds
    // properties only, never nested objects.
    std::vector<FormCollectionItem> ReadCollection(size_t depth) {
        std::vector<FormCollectionItem> items;
        ++pos_;
        while (true) {
            SkipBlanks();
            if (!AtEnd() && Peek() == u'>') {
                ++pos_;
                return items;
            }
            if (!AtWord(u"item")) Fail(pos_, u"\"item\" or \">\" expected");
            FormCollectionItem item;
            item.position = PositionOf(pos_);
            // Steps over the "item" keyword that AtWord has just matched.
            pos_ += 4;
            item.order = ReadOrderModifier();
            while (true) {
                SkipBlanks();
                if (AtEnd()) Fail(pos_, u"\"end\" expected");
                if (AtWord(u"end")) {
                    pos_ += 3;
                    break;
                }
                item.properties.push_back(ReadProperty(depth, u"property or \"end\" expected"));
            }
            items.push_back(std::move(item));
        }
    }

    // Pairs of hex digits become bytes, and blanks (line breaks included) are ignored anywhere,
    // even between the two digits of a byte. An odd digit count fails at the closing '}'.
    std::string ReadBinary() {
        const size_t open = pos_;
        ++pos_;
        std::string bytes;
        int pending = -1;
        while (true) {
            if (AtEnd()) Fail(open, u"binary data not closed by \"}\"");
            const char16_t c = Peek();
            if (IsHexDigit(c)) {
                if (pending < 0) {
                    pending = HexValue(c);
                } else {
                    bytes.push_back(static_cast<char>(pending * 16 + HexValue(c)));
                    pending = -1;
                }
            } else if (c == u'}') {
                if (pending >= 0) Fail(pos_, u"odd number of hexadecimal digits in binary data");
                ++pos_;
                return bytes;
            } else if (!IsBlank(c)) {
                Fail(pos_, u"hexadecimal digit expected in binary data");
            }
            ++pos_;
        }
    }

    // A view, so the text must outlive the reader. Values copy their text out, so the finished
    // tree does not point into it.
    TextView text_;
    size_t pos_ = 0;
    std::vector<size_t> line_starts_;
};

// Only the error is set; the root keeps its default value.
FormDescriptionResult Failed(FormPosition position, Text message) {
    FormDescriptionResult result;
    result.error = {position, std::move(message)};
    return result;
}

// Returns nothing both when the property is missing and when it has the wrong kind, so callers
// cannot tell these two cases apart.
template <typename Value, typename Convert>
auto PropertyAs(const FormObject& object, TextView name, Convert convert) -> std::optional<Value> {
    const FormValue* value = object.FindValue(name);
    if (value == nullptr) return std::nullopt;
    return convert(*value);
}

}  // namespace

Text FormatFormDescriptionError(const FormDescriptionError& error) {
    return u"line " + FromInt(static_cast<int64_t>(error.position.line)) + u", column " +
           FromInt(static_cast<int64_t>(error.position.column)) + u": " + error.message;
}

std::optional<int64_t> FormValue::AsInteger() const {
    if (kind != FormValueKind::Integer) return std::nullopt;
    return integer;
}

// Booleans are the identifiers True and False in any letter case. Any other identifier gives
// nothing.
std::optional<bool> FormValue::AsBool() const {
    if (kind != FormValueKind::Identifier) return std::nullopt;
    if (EqualsNoCase(text, u"True")) return true;
    if (EqualsNoCase(text, u"False")) return false;
    return std::nullopt;
}

std::optional<Text> FormValue::AsString() const {
    if (kind != FormValueKind::String) return std::nullopt;
    return text;
}

std::optional<Text> FormValue::AsIdentifier() const {
    if (kind != FormValueKind::Identifier) return std::nullopt;
    return text;
}

std::optional<std::vector<Text>> FormValue::AsSet() const {
    if (kind != FormValueKind::Set) return std::nullopt;
    return members;
}

// Counts only when every element is a string. A single non-string element makes the whole result
// nothing, while an empty list gives an empty vector.
std::optional<std::vector<Text>> FormValue::AsStrings() const {
    if (kind != FormValueKind::List) return std::nullopt;
    std::vector<Text> lines;
    lines.reserve(list.size());
    for (const FormValue& element : list) {
        if (element.kind != FormValueKind::String) return std::nullopt;
        lines.push_back(element.text);
    }
    return lines;
}

// Searches from the last property backwards, so when a name repeats the last one wins. Names are
// compared ignoring case.
const FormProperty* FormObject::FindProperty(TextView property_name) const {
    for (auto it = properties.rbegin(); it != properties.rend(); ++it)
        if (EqualsNoCase(it->name, property_name)) return &*it;
    return nullptr;
}

const FormValue* FormObject::FindValue(TextView property_name) const {
    const FormProperty* property = FindProperty(property_name);
    return property == nullptr ? nullptr : &property->value;
}

std::optional<int64_t> FormObject::IntegerOf(TextView property_name) const {
    return PropertyAs<int64_t>(*this, property_name, [](const FormValue& v) { return v.AsInteger(); });
}

std::optional<bool> FormObject::BoolOf(TextView property_name) const {
    return PropertyAs<bool>(*this, property_name, [](const FormValue& v) { return v.AsBool(); });
}

std::optional<Text> FormObject::StringOf(TextView property_name) const {
    return PropertyAs<Text>(*this, property_name, [](const FormValue& v) { return v.AsString(); });
}

std::optional<std::vector<Text>> FormObject::SetOf(TextView property_name) const {
    return PropertyAs<std::vector<Text>>(*this, property_name, [](const FormValue& v) { return v.AsSet(); });
}

std::optional<std::vector<Text>> FormObject::StringsOf(TextView property_name) const {
    return PropertyAs<std::vector<Text>>(*this, property_name, [](const FormValue& v) { return v.AsStrings(); });
}

// Searches depth-first, the object itself before its children in order. Unnamed objects never
// match but their children are still searched, and an empty object_name finds nothing.
const FormObject* FormObject::FindObject(TextView object_name) const {
    if (!name.empty() && EqualsNoCase(name, object_name)) return this;
    for (const FormObject& child : children)
        if (const FormObject* found = child.FindObject(object_name)) return found;
    return nullptr;
}

// Visits in pre-order, each child before its own children. The object this is called on is not
// visited.
void FormObject::ForEachDescendant(const std::function<void(const FormObject&)>& visit) const {
    for (const FormObject& child : children) {
        visit(child);
        child.ForEachDescendant(visit);
    }
}

FormDescriptionResult ReadFormDescription(std::string_view bytes) {
    // This first check counts raw UTF-8 bytes. ReadFormDescriptionText checks again in UTF-16
    // units after conversion.
    if (bytes.size() > kMaxFormDescriptionBytes)
        return Failed({1, 1}, u"description larger than " + FromInt(kMaxFormDescriptionBytes) + u" bytes");
    // The "TPF0" signature marks a binary stream, which is rejected before any conversion.
    if (bytes.substr(0, 4) == "TPF0")
        return Failed({1, 1}, u"binary form descriptions are not read; save the description as text");
    // Catches only allocation failure during conversion here; ReadFormDescriptionText handles
    // failures of its own.
    try {
        return ReadFormDescriptionText(FromUtf8(bytes));
    } catch (const std::bad_alloc&) {
        return Failed({1, 1}, u"not enough memory to read the description");
    }
}

FormDescriptionResult ReadFormDescriptionText(TextView text) {
    // The byte-order mark is dropped before the reader is built, because IsIdentifierStart and
    // IsBlank both reject it. Positions are therefore counted from after it.
    if (!text.empty() && text.front() == 0xFEFF) text.remove_prefix(1);
    if (text.size() > kMaxFormDescriptionBytes)
        return Failed({1, 1}, u"description larger than " + FromInt(kMaxFormDescriptionBytes) + u" bytes");
    try {
        DescriptionReader reader(text);
        // The inner try turns a parse failure into a line and column through the same reader. The
        // outer try turns allocation and length errors from building the table or the tree into a
        // message.
        try {
            FormDescriptionResult result;
            result.root = reader.ReadDescription();
            return result;
        } catch (const ReadFailure& failure) {
            return Failed(reader.PositionOf(failure.offset), failure.message);
        }
    } catch (const std::bad_alloc&) {
        return Failed({1, 1}, u"not enough memory to read the description");
    } catch (const std::length_error&) {
        return Failed({1, 1}, u"not enough memory to read the description");
    }
}

// Scalar kinds and sets have a text form; lists, collections and binary blocks give empty text. A
// set prints as "[a,b]" with no spaces.
Text FormValueText(const FormValue& value) {
    switch (value.kind) {
        case FormValueKind::Integer:
            return FromInt(value.integer);
        case FormValueKind::Float: {
            char buffer[64];
            // Uses general format with 15 significant digits, so 0.1 prints as "0.1". If
            // formatting fails, the result is empty text.
            const auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, value.number, std::chars_format::general, 15);
            if (status != std::errc()) return Text();
            return Text(buffer, end);
        }
        case FormValueKind::String:
        case FormValueKind::Identifier:
            return value.text;
        case FormValueKind::Set: {
            Text out = u"[";
            for (size_t i = 0; i < value.members.size(); ++i) {
                if (i > 0) out.push_back(u',');
                out += value.members[i];
            }
            out.push_back(u']');
            return out;
        }
        case FormValueKind::List:
        case FormValueKind::Collection:
        case FormValueKind::Binary:
            break;
    }
    return Text();
}

}  // namespace zev
