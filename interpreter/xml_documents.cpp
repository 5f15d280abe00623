/*
 * Reads and edits XML documents through pugixml and writes each edited file back in the encoding
 * it was read in. The reading entry points detect the encoding, parse, select nodes by a backslash
 * path or by a '+'-chained XPath query, and join the results with $NEWLINE$. EditXmlDocument
 * parses an existing document or creates a new one, lets XmlEditor walk or build the element path
 * and change the matches, and reformats the result as asked. It then encodes the UTF-8 output
 * through WrittenEncoding and EncodeMarkup. Characters the encoding cannot hold become character
 * references where XML allows them, and invalid names or characters raise XmlWriteError.
 */
#include "interpreter/xml_documents.h"

#include <map>

#include <pugixml.hpp>

namespace zev {

namespace {

// Separates several results and stands in for line feeds inside a text result, so that a whole
// result fits on one line.
constexpr TextView kNewLineToken = u"$NEWLINE$";

// Whitespace-only text is kept on the first load, so that an edit saved without
// formatting leaves the layout of the rest of the file as it was.
constexpr unsigned kLoadKeepingWhiteSpace = pugi::parse_full | pugi::parse_ws_pcdata;
// Used only to reparse formatted output, so that whitespace-only text between elements is dropped
// and only pugixml's own indentation remains.
constexpr unsigned kLoadDroppingWhiteSpace = pugi::parse_full;

// True when the parser read the whole text; a text without any element counts as an
// empty document.
bool Load(pugi::xml_document& document, std::string_view bytes, unsigned options,
          pugi::xml_encoding encoding = pugi::encoding_auto) {
    const pugi::xml_parse_result result = document.load_buffer(bytes.data(), bytes.size(), options, encoding);
    // A parse that finds no element still counts as success; callers then see an empty
    // document_element and return empty results.
    return result.status == pugi::status_ok || result.status == pugi::status_no_document_element;
}

std::string Utf8(TextView text) {
    return ToUtf8(text);
}

// A null pointer from pugixml reads as empty text.
Text FromPugi(const char* text) {
    return FromUtf8(text ? text : "");
}

bool NameIs(const pugi::xml_node& node, const std::string& name) {
    return node.type() == pugi::node_element && name == node.name();
}

// The element children with the name, from the last child to the first.
std::vector<pugi::xml_node> ChildrenFromLast(const pugi::xml_node& parent, const std::string& name) {
    // Callers rely on the order: back() is the first such child in document order, and the first
    // entry is the last one.
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node child = parent.last_child(); child; child = child.previous_sibling())
        if (NameIs(child, name)) children.push_back(child);
    return children;
}

// Walks the elements below root in document order without recursion: a document may
// nest deeper than any stack.
void AppendTextContent(const pugi::xml_node& root, std::string& out) {
    pugi::xml_node node = root.first_child();
    while (node) {
        // Only text and CDATA contribute; comments and processing instructions below the root are
        // passed over.
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) out += node.value();
        if (node.type() == pugi::node_element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != root && !node.next_sibling()) node = node.parent();
        if (node == root) break;
        node = node.next_sibling();
    }
}

// The concatenated text of every text and CDATA node below the node.
Text TextContent(const pugi::xml_node& node) {
    // Text-like nodes give their own value. Elements and the document give the concatenation of
    // every text below them, in document order.
    switch (node.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata:
        case pugi::node_comment:
        case pugi::node_pi:
            return FromPugi(node.value());
        default: {
            std::string out;
            AppendTextContent(node, out);
            return FromUtf8(out);
        }
    }
}

// Collects pugixml's printed output in memory.
struct StringWriter final : pugi::xml_writer {
    std::string bytes;
    void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), size); }
};

Text Markup(const pugi::xpath_node& selected) {
    if (const pugi::xml_attribute attribute = selected.attribute()) {
        pugi::xml_document holder;
        holder.append_child("a").append_copy(attribute);
        StringWriter writer;
        holder.first_child().print(writer, "", pugi::format_raw | pugi::format_no_declaration);
        // <a name="value"/> -> name="value"
        const std::string& printed = writer.bytes;
        // The attribute is printed inside a throwaway element. For example, <a x="1"/> has 10
        // characters; substr(3, 5) drops "<a " and "/>" and leaves x="1".
        return FromUtf8(printed.substr(3, printed.size() - 3 - 2));
    }
    StringWriter writer;
    selected.node().print(writer, "", pugi::format_raw | pugi::format_no_declaration);
    return FromUtf8(writer.bytes);
}

Text NodeName(const pugi::xml_node& node) {
    switch (node.type()) {
        case pugi::node_document: return u"#document";
        case pugi::node_pcdata: return u"#text";
        case pugi::node_cdata: return u"#cdata-section";
        case pugi::node_comment: return u"#comment";
        default: return FromPugi(node.name());
    }
}

// Mode 0 gives markup, 1 the name, 2 the node value (empty for elements and the document), and 3
// the whole text content. Any other mode gives empty text.
Text Item(const pugi::xpath_node& selected, int64_t mode) {
    const pugi::xml_attribute attribute = selected.attribute();
    const pugi::xml_node node = selected.node();
    switch (mode) {
        case 0: return Markup(selected);
        case 1: return attribute ? FromPugi(attribute.name()) : NodeName(node);
        case 2:
            if (attribute) return FromPugi(attribute.value());
            return node.type() == pugi::node_element || node.type() == pugi::node_document ? Text()
                                                                                            : FromPugi(node.value());
        case 3: return attribute ? FromPugi(attribute.value()) : TextContent(node);
        default: return Text();
    }
}

// Only the space character is trimmed; tabs and line breaks stay.
Text TrimSpaces(TextView text, bool leading, bool trailing) {
    size_t begin = 0, end = text.size();
    while (leading && begin < end && text[begin] == u' ') ++begin;
    while (trailing && end > begin && text[end - 1] == u' ') --end;
    return Text(text.substr(begin, end - begin));
}

// ---- encodings ----

// How a document's bytes are encoded. AsciiOnly stands for an encoding the system cannot
// convert: only ASCII is common to it and what the engine can write, so everything else
// goes out as character references.
struct DocumentEncoding {
    enum class Kind { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE, CodePage, AsciiOnly };
    Kind kind = Kind::Utf8;
    // Set only for the code-page kinds; it is the code page that EncodeMarkup converts through.
    uint32_t code_page = 0;
    // For the UTF-16 and UTF-32 kinds, EncodingOfName and WrittenEncoding always set this.
    bool byte_order_mark = false;
    std::string name;  // as declared, for messages
};

// These are the values CodePageOfEncodingName returns for the Unicode encodings; EncodingOfName
// and DetectEncoding compare against them.
constexpr uint32_t kUtf8CodePage = 65001;
constexpr uint32_t kUtf16LECodePage = 1200;
constexpr uint32_t kUtf16BECodePage = 1201;
constexpr uint32_t kUtf32LECodePage = 12000;
constexpr uint32_t kUtf32BECodePage = 12001;

bool IsAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// True when the code page writes ASCII as ASCII, so that a reader finds the declaration.
bool AsciiCompatible(SystemInfo& system, uint32_t code_page) {
    // The probe holds tab, LF, CR and every printable ASCII character from 0x20 to 0x7E; a code
    // page that fails to encode it also counts as incompatible.
    std::string probe = "\t\n\r";
    for (char c = 0x20; c < 0x7F; ++c) probe += c;
    const Result<std::string> bytes = system.EncodeCodePage(code_page, FromUtf8(probe));
    return bytes && *bytes == probe;
}

// The encoding an encoding name stands for; an unknown name, or a code page the system
// cannot convert, is AsciiOnly.
DocumentEncoding EncodingOfName(SystemInfo& system, TextView name) {
    DocumentEncoding encoding;
    encoding.name = ToUtf8(Trim(name));
    const std::optional<uint32_t> code_page = CodePageOfEncodingName(name);
    if (!code_page) {
        // An empty name, which means no declared encoding, is UTF-8; a non-empty name that is not
        // recognised is AsciiOnly.
        encoding.kind = encoding.name.empty() ? DocumentEncoding::Kind::Utf8 : DocumentEncoding::Kind::AsciiOnly;
        return encoding;
    }
    switch (*code_page) {
        // UTF-8 returns before the byte-order-mark step, so a new UTF-8 document is written
        // without one.
        case kUtf8CodePage: encoding.kind = DocumentEncoding::Kind::Utf8; return encoding;
        case kUtf16LECodePage: encoding.kind = DocumentEncoding::Kind::Utf16LE; break;
        case kUtf16BECodePage: encoding.kind = DocumentEncoding::Kind::Utf16BE; break;
        case kUtf32LECodePage: encoding.kind = DocumentEncoding::Kind::Utf32LE; break;
        case kUtf32BECodePage: encoding.kind = DocumentEncoding::Kind::Utf32BE; break;
        default:
            encoding.kind = AsciiCompatible(system, *code_page) ? DocumentEncoding::Kind::CodePage
                                                                : DocumentEncoding::Kind::AsciiOnly;
            encoding.code_page = *code_page;
            return encoding;
    }
    encoding.byte_order_mark = true;
    return encoding;
}

// The encoding name of the XML declaration at the start of 8-bit bytes; empty when
// there is no declaration or it names none.
std::string DeclaredEncodingName(std::string_view bytes) {
    // The declaration must be "<?xml" followed by white space, so a processing instruction such as
    // "<?xml-stylesheet" is not taken for it.
    if (bytes.substr(0, 5) != "<?xml" || bytes.size() < 6 || (bytes[5] != ' ' && bytes[5] != '\t' &&
                                                              bytes[5] != '\r' && bytes[5] != '\n'))
        return std::string();
    const size_t end = bytes.find("?>");
    if (end == std::string_view::npos) return std::string();
    const std::string_view declaration = bytes.substr(5, end - 5);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (size_t at = declaration.find("encoding"); at != std::string_view::npos;
         at = declaration.find("encoding", at + 1)) {
        // "encoding" counts only after white space. For example, in version="1.0" encoding =
        // 'latin1' the blanks around '=' are skipped and latin1 is returned; an unclosed quote
        // gives empty text.
        if (at == 0 || !blank(declaration[at - 1])) continue;
        size_t position = at + 8;
        while (position < declaration.size() && blank(declaration[position])) ++position;
        if (position >= declaration.size() || declaration[position] != '=') continue;
        ++position;
        while (position < declaration.size() && blank(declaration[position])) ++position;
        if (position >= declaration.size() || (declaration[position] != '"' && declaration[position] != '\'')) continue;
        const size_t close = declaration.find(declaration[position], position + 1);
        if (close == std::string_view::npos) return std::string();
        return std::string(declaration.substr(position + 1, close - position - 1));
    }
    return std::string();
}

// The encoding of an existing document's bytes: a byte-order mark, the UTF-16 or UTF-32
// pattern of "<?", else the declared encoding of 8-bit bytes (UTF-8 without one; a
// declared UTF-16 or UTF-32 that the bytes contradict is read as UTF-8 too).
DocumentEncoding DetectEncoding(SystemInfo& system, std::string_view bytes) {
    using Kind = DocumentEncoding::Kind;
    DocumentEncoding encoding;
    auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
    const struct {
        std::string_view prefix;
        Kind kind;
        bool mark;
    } patterns[] = {
        {std::string_view("\xFF\xFE\0\0", 4), Kind::Utf32LE, true},
        {std::string_view("\0\0\xFE\xFF", 4), Kind::Utf32BE, true},
        {std::string_view("\xFF\xFE", 2), Kind::Utf16LE, true},
        {std::string_view("\xFE\xFF", 2), Kind::Utf16BE, true},
        {std::string_view("<\0\0\0", 4), Kind::Utf32LE, false},
        {std::string_view("\0\0\0<", 4), Kind::Utf32BE, false},
        {std::string_view("<\0?\0", 4), Kind::Utf16LE, false},
        {std::string_view("\0<\0?", 4), Kind::Utf16BE, false},
    };
    for (const auto& pattern : patterns) {
        if (!starts(pattern.prefix)) continue;
        encoding.kind = pattern.kind;
        encoding.byte_order_mark = pattern.mark;
        return encoding;
    }
    std::string_view text = bytes;
    // A UTF-8 mark is skipped so that the declaration after it can still be found.
    if (starts("\xEF\xBB\xBF")) {
        encoding.byte_order_mark = true;
        text.remove_prefix(3);
    }
    const std::string declared = DeclaredEncodingName(text);
    // With a UTF-8 mark the mark decides and the declared name is kept only for messages; with no
    // declaration the document is UTF-8.
    if (declared.empty() || encoding.byte_order_mark) {
        encoding.name = declared;
        return encoding;
    }
    DocumentEncoding named = EncodingOfName(system, FromUtf8(declared));
    // A declared Unicode name over 8-bit bytes is read as UTF-8; only code-page and AsciiOnly
    // names replace the result.
    if (named.kind != Kind::CodePage && named.kind != Kind::AsciiOnly) {
        encoding.name = declared;
        return encoding;
    }
    return named;
}

pugi::xml_encoding PugiEncoding(DocumentEncoding::Kind kind) {
    switch (kind) {
        case DocumentEncoding::Kind::Utf16LE: return pugi::encoding_utf16_le;
        case DocumentEncoding::Kind::Utf16BE: return pugi::encoding_utf16_be;
        case DocumentEncoding::Kind::Utf32LE: return pugi::encoding_utf32_le;
        case DocumentEncoding::Kind::Utf32BE: return pugi::encoding_utf32_be;
        // CodePage and AsciiOnly map to UTF-8 as well, so AsciiOnly bytes are parsed as UTF-8.
        default: return pugi::encoding_utf8;
    }
}

// Parses bytes in their own encoding; true when the parser read them whole.
bool LoadDocument(SystemInfo& system, pugi::xml_document& document, std::string_view bytes, unsigned options,
                  DocumentEncoding& encoding) {
    encoding = DetectEncoding(system, bytes);
    if (encoding.kind == DocumentEncoding::Kind::CodePage) {
        // Code-page bytes are converted to text and parsed as UTF-8; if conversion fails, the kind
        // falls back to AsciiOnly and the raw bytes are parsed as UTF-8.
        if (const Result<Text> text = system.DecodeCodePage(encoding.code_page, bytes))
            return Load(document, ToUtf8(*text), options, pugi::encoding_utf8);
        encoding.kind = DocumentEncoding::Kind::AsciiOnly;
    }
    return Load(document, bytes, options, PugiEncoding(encoding.kind));
}

bool LoadDocument(SystemInfo& system, pugi::xml_document& document, std::string_view bytes, unsigned options) {
    DocumentEncoding ignored;
    return LoadDocument(system, document, bytes, options, ignored);
}

std::string HexCodePoint(char32_t c) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    // BMP characters get four digits and others six: 0xE9 gives "U+00E9" and 0x1F600 gives
    // "U+01F600".
    for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) hex += digits[(c >> shift) & 0xF];
    return "U+" + hex;
}

// Replaces every character the encoding cannot hold by a character reference (&#NNN;)
// in text and attribute values. Anywhere else (names, comments, CDATA sections,
// processing instructions, the document type) there is no way to write it, and the
// document is refused.
template <typename Holds>
Text WithCharacterReferences(TextView markup, const Holds& holds, const std::string& encoding_name) {
    enum class Place { Text, Tag, AttributeValue, Comment, CData, Instruction, DocumentType };
    Place place = Place::Text;
    char16_t quote = 0;
    int subset_depth = 0;
    Text out;
    out.reserve(markup.size() + markup.size() / 8);
    // Reads markup as a small state machine over places in the text. ASCII is never tested against
    // holds, so only characters from 0x80 upward can be referenced or refused.
    auto ahead = [&](size_t at, TextView what) { return markup.substr(at, what.size()) == what; };
    for (size_t at = 0; at < markup.size();) {
        char32_t c = markup[at];
        size_t width = 1;
        if (c >= 0xD800 && c <= 0xDBFF && at + 1 < markup.size() && markup[at + 1] >= 0xDC00 &&
            markup[at + 1] <= 0xDFFF) {
            // A high and a low surrogate combine into one code point: D83D DE00 gives 0x1F600,
            // written as one reference; a lone surrogate stays a single unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (markup[at + 1] - 0xDC00);
            width = 2;
        }
        if (c >= 0x80 && !holds(c)) {
            if (place != Place::Text && place != Place::AttributeValue)
                throw XmlWriteError("The character " + HexCodePoint(c) + " cannot be written in the encoding \"" +
                                       encoding_name + "\" of the XML file: it stands where XML allows no "
                                       "character reference");
            // The reference is decimal: é (0xE9) becomes &#233;.
            out += u"&#" + FromInt(static_cast<int64_t>(c)) + u";";
            at += width;
            continue;
        }
        switch (place) {
            case Place::Text:
                if (c == u'<') {
                    if (ahead(at, u"<!--")) place = Place::Comment;
                    else if (ahead(at, u"<![CDATA[")) place = Place::CData;
                    else if (ahead(at, u"<?")) place = Place::Instruction;
                    else if (ahead(at, u"<!")) place = Place::DocumentType;
                    else place = Place::Tag;
                    subset_depth = 0;
                    // Each new markup construct starts with no open quote and no internal-subset
                    // depth.
                    quote = 0;
                }
                break;
            case Place::Tag:
                if (c == u'"' || c == u'\'') {
                    quote = static_cast<char16_t>(c);
                    place = Place::AttributeValue;
                } else if (c == u'>') {
                    place = Place::Text;
                }
                break;
            case Place::AttributeValue:
                if (c == quote) place = Place::Tag;
                break;
            case Place::Comment:
                // The closing sequence is copied whole and skipped, so its '>' is not read again
                // in Text.
                if (ahead(at, u"-->")) {
                    out += u"-->";
                    at += 3;
                    place = Place::Text;
                    continue;
                }
                break;
            case Place::CData:
                if (ahead(at, u"]]>")) {
                    out += u"]]>";
                    at += 3;
                    place = Place::Text;
                    continue;
                }
                break;
            case Place::Instruction:
                if (ahead(at, u"?>")) {
                    out += u"?>";
                    at += 2;
                    place = Place::Text;
                    continue;
                }
                break;
            case Place::DocumentType:
                // Inside the document type, quoted text and the [ ] internal subset are tracked,
                // so a '>' inside them does not end the declaration.
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == u'"' || c == u'\'') {
                    quote = static_cast<char16_t>(c);
                } else if (c == u'[') {
                    ++subset_depth;
                } else if (c == u']') {
                    --subset_depth;
                } else if (c == u'>' && subset_depth <= 0) {
                    place = Place::Text;
                }
                break;
        }
        out.append(markup.substr(at, width));
        at += width;
    }
    return out;
}

// The bytes of UTF-8 markup in the document's encoding.
std::string EncodeMarkup(SystemInfo& system, const std::string& utf8, const DocumentEncoding& encoding) {
    using Kind = DocumentEncoding::Kind;
    switch (encoding.kind) {
        case Kind::Utf8: return (encoding.byte_order_mark ? "\xEF\xBB\xBF" : "") + utf8;
        case Kind::Utf16LE:
        case Kind::Utf16BE: {
            const bool little = encoding.kind == Kind::Utf16LE;
            // Each UTF-16 unit becomes two bytes, and surrogate pairs pass through as two units.
            // For example, 'A' (0x41) is written as 41 00 little-endian and 00 41 big-endian.
            std::string bytes = encoding.byte_order_mark ? (little ? "\xFF\xFE" : "\xFE\xFF") : "";
            for (char16_t c : FromUtf8(utf8)) {
                const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
                bytes += little ? low : high;
                bytes += little ? high : low;
            }
            return bytes;
        }
        case Kind::Utf32LE:
        case Kind::Utf32BE: {
            const bool little = encoding.kind == Kind::Utf32LE;
            std::string bytes;
            // The mark is written as the character U+FEFF, which gives FF FE 00 00 little-endian.
            const Text text = (encoding.byte_order_mark ? Text(u"\uFEFF") : Text()) + FromUtf8(utf8);
            for (size_t at = 0; at < text.size(); ++at) {
                char32_t c = text[at];
                if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
                    text[at + 1] <= 0xDFFF)
                    c = 0x10000 + ((c - 0xD800) << 10) + (text[++at] - 0xDC00);
                for (int index = 0; index < 4; ++index) {
                    const int shift = little ? 8 * index : 8 * (3 - index);
                    bytes += static_cast<char>((c >> shift) & 0xFF);
                }
            }
            return bytes;
        }
        case Kind::CodePage:
        case Kind::AsciiOnly: break;
    }
    // ASCII markup is returned unchanged: CodePage kinds are ASCII-compatible here, and AsciiOnly
    // writes ASCII.
    if (IsAscii(utf8)) return utf8;
    const Text text = FromUtf8(utf8);
    const bool ascii_only = encoding.kind == Kind::AsciiOnly;
    // The whole text is converted first; characters are probed one by one only when that
    // conversion fails.
    if (!ascii_only)
        if (Result<std::string> bytes = system.EncodeCodePage(encoding.code_page, text)) return *bytes;
    // Caches each probed code point, so each distinct character reaches the system once.
    std::map<char32_t, bool> known;
    auto holds = [&](char32_t c) {
        // AsciiOnly holds nothing above 0x7F, so every non-ASCII character is referenced or
        // refused.
        if (ascii_only) return false;
        const auto found = known.find(c);
        if (found != known.end()) return found->second;
        Text single;
        if (c >= 0x10000) {
            // The code point is rebuilt as UTF-16 for the probe: 0x1F600 becomes D83D DE00.
            single += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            single += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            single += static_cast<char16_t>(c);
        }
        const bool held = system.EncodeCodePage(encoding.code_page, single).ok();
        known.emplace(c, held);
        return held;
    };
    const Text referenced = WithCharacterReferences(text, holds, encoding.name);
    // At this point every character from 0x80 upward has been referenced or has thrown, so the
    // UTF-8 bytes are plain ASCII.
    if (ascii_only) return ToUtf8(referenced);
    if (Result<std::string> bytes = system.EncodeCodePage(encoding.code_page, referenced)) return *bytes;
    // The conversion can still fail after referencing, for example on a character that holds alone
    // but not in sequence.
    throw XmlWriteError("The XML file cannot be written in its encoding \"" + encoding.name + "\"");
}

// The encoding to write markup in, so that a reader of the file finds what was written:
// a byte-order mark (written for UTF-16 and UTF-32 whether the document had one or not)
// decides by itself; otherwise the declaration at the start of the markup decides, as
// when the file is read again. The two differ from the encoding the document was read
// in only when its declaration did not stand at the start of the file.
DocumentEncoding WrittenEncoding(SystemInfo& system, DocumentEncoding read_as, std::string_view markup) {
    using Kind = DocumentEncoding::Kind;
    switch (read_as.kind) {
        case Kind::Utf16LE:
        case Kind::Utf16BE:
        case Kind::Utf32LE:
        case Kind::Utf32BE: read_as.byte_order_mark = true; return read_as;
        case Kind::Utf8:
            if (read_as.byte_order_mark) return read_as;
            break;
        default: break;
    }
    // For UTF-8 without a mark and for the code-page kinds, the declaration at the start of the
    // new markup decides, read the same way as on loading.
    return DetectEncoding(system, markup);
}

// ---- editing ----

// The document as UTF-8 in the output format: 0 as it is, 1 one element per line, 2
// indented by two spaces per level; line breaks that the format adds are CR LF.
std::string SaveUtf8(const pugi::xml_document& document, int64_t format) {
    StringWriter writer;
    if (format == 1 || format == 2) {
        // An indent of "" with format_indent gives one element per line without indentation;
        // format_no_declaration adds no default declaration, but a declaration node in the
        // document is still printed.
        document.save(writer, format == 2 ? "  " : "", pugi::format_indent | pugi::format_no_declaration,
                      pugi::encoding_utf8);
        std::string with_returns;
        with_returns.reserve(writer.bytes.size() + writer.bytes.size() / 16);
        for (size_t index = 0; index < writer.bytes.size(); ++index) {
            const char c = writer.bytes[index];
            // Every line feed not already preceded by CR gets one, including line feeds inside
            // text: "a\nb\r\nc" becomes "a\r\nb\r\nc".
            if (c == '\n' && (index == 0 || writer.bytes[index - 1] != '\r')) with_returns += '\r';
            with_returns += c;
        }
        return with_returns;
    }
    // Any format other than 1 or 2 is saved raw.
    document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.bytes;
}

bool IsWhiteSpaceOnly(const char* text) {
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
    return true;
}

// Removes the white space that only lays out elements: white-space text beside element
// children of an element that holds no other text. Formatted output writes its own
// layout there; keeping the old one as well would add to it on every save. Text of
// mixed content, and white space that is an element's whole content, stay.
void DropLayoutWhiteSpace(pugi::xml_node node) {
    // Uses an explicit stack, so deep nesting cannot overflow the call stack; the order of visits
    // does not matter because each element is handled on its own.
    std::vector<pugi::xml_node> stack{node};
    while (!stack.empty()) {
        pugi::xml_node current = stack.back();
        stack.pop_back();
        bool has_element = false, has_text = false;
        for (pugi::xml_node child = current.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_element) {
                has_element = true;
                stack.push_back(child);
            } else if (child.type() == pugi::node_cdata ||
                       (child.type() == pugi::node_pcdata && !IsWhiteSpaceOnly(child.value()))) {
                has_text = true;
            }
        }
        // Elements without element children, and those with real text, keep everything.
        if (!has_element || has_text) continue;
        for (pugi::xml_node child = current.first_child(); child;) {
            // The next sibling is taken before the removal, because the removed node no longer
            // links to it. Only text nodes go; comments and processing instructions stay.
            const pugi::xml_node next = child.next_sibling();
            if (child.type() == pugi::node_pcdata) current.remove_child(child);
            child = next;
        }
    }
}

// ---- names and characters XML allows ----

bool IsXmlCharacter(char32_t c) {
    // Follows the Char production of XML 1.0: lone surrogates, 0xFFFE, 0xFFFF and most control
    // characters are excluded.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsNameStartCharacter(char32_t c) {
    // Follows the NameStartChar production of XML 1.0; the ranges below add the NameChar extras
    // such as digits, '-', '.' and combining marks.
    return c == U':' || c == U'_' || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameCharacter(char32_t c) {
    return IsNameStartCharacter(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The code points of a text; a lone surrogate stays as it is (and is no XML character).
std::u32string CodePoints(TextView text) {
    std::u32string points;
    for (size_t at = 0; at < text.size(); ++at) {
        char32_t c = text[at];
        if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++at] - 0xDC00);
        points.push_back(c);
    }
    return points;
}

void RequireXmlName(TextView name) {
    const std::u32string points = CodePoints(name);
    // An empty name is invalid; each later character needs only to be a name character.
    bool valid = !points.empty() && IsNameStartCharacter(points[0]);
    for (size_t at = 1; valid && at < points.size(); ++at) valid = IsNameCharacter(points[at]);
    if (!valid) throw XmlWriteError("\"" + ToUtf8(name) + "\" is not a valid XML name");
}

void RequireXmlText(TextView text) {
    for (char32_t c : CodePoints(text))
        if (!IsXmlCharacter(c))
            throw XmlWriteError("The character " + HexCodePoint(c) + " cannot be written into an XML file");
}

class XmlEditor {
public:
    // names_ holds UTF-8 copies of edit.names, index-aligned with them. Apply reads names_[0], so
    // the names must not be empty; EditXmlDocument checks this before building the editor.
    XmlEditor(pugi::xml_document& document, const XmlEdit& edit) : document_(document), edit_(edit) {
        for (const Text& name : edit.names) names_.push_back(Utf8(name));
    }

    // False when the command ends without saving.
    bool Apply() {
        const XmlEditOperation operation = edit_.operation;
        // These operations never create elements; if the path is missing, they end without saving
        // or save with nothing matched.
        const bool existing_only = operation == XmlEditOperation::Update || operation == XmlEditOperation::Delete ||
                                   operation == XmlEditOperation::RemoveAttributes;
        pugi::xml_node root = document_.document_element();
        if (!root || !NameIs(root, names_[0])) {
            if (existing_only) return false;
            RequireXmlName(edit_.names[0]);
            // A document element with a different name is replaced by an empty one at the same
            // position, together with its whole content, so a declaration or comments around it
            // keep their order.
            pugi::xml_node replacement = root ? document_.insert_child_before(pugi::node_element, root)
                                              : document_.append_child(pugi::node_element);
            replacement.set_name(names_[0].c_str());
            if (root) document_.remove_child(root);
            root = replacement;
        }
        std::vector<pugi::xml_node> matches;
        if (names_.size() == 1) {
            if (operation == XmlEditOperation::Delete) {
                // For a single-name path, Delete removes the document element itself; every other
                // operation changes it.
                document_.remove_child(root);
                return true;
            }
            matches.push_back(root);
        } else if (!Walk(root, matches)) {
            return false;
        }
        // Deletions and creations in Walk are complete before any match is changed.
        for (pugi::xml_node& match : matches) Change(match);
        return true;
    }

private:
    // Walks the levels below the document element, collecting the matches of the last
    // level; false when an identical element makes Add end without saving.
    bool Walk(pugi::xml_node current, std::vector<pugi::xml_node>& matches) {
        const XmlEditOperation operation = edit_.operation;
        const bool existing_only = operation == XmlEditOperation::Update || operation == XmlEditOperation::Delete ||
                                   operation == XmlEditOperation::RemoveAttributes;
        for (size_t level = 1; level < names_.size(); ++level) {
            const bool last = level + 1 == names_.size();
            pugi::xml_node found;
            // The same-named children are visited from the last one. Without all_matches, the last
            // in document order is taken. With all_matches, found ends on the first in document
            // order at inner levels, and every child is a match at the last level.
            for (pugi::xml_node& child : ChildrenFromLast(current, names_[level])) {
                // At the last level, Delete removes children that Equals the edit: only the last
                // such child, or every one with all_matches. It collects no matches, so Change is
                // not called.
                if (last && operation == XmlEditOperation::Delete) {
                    if (!Equals(child)) continue;
                    current.remove_child(child);
                    if (!edit_.all_matches) break;
                    continue;
                }
                if (last && operation == XmlEditOperation::Add) {
                    // Add without all_matches always appends a new element; with all_matches, an
                    // identical existing child makes the whole command end without saving.
                    if (!edit_.all_matches) break;
                    if (Equals(child)) return false;
                    continue;
                }
                found = child;
                if (last) matches.push_back(child);
                if (!edit_.all_matches) break;
            }
            if (!found) {
                // A missing level ends an existing-only operation with whatever matches exist,
                // which is none. Set and Add instead append the element at the end of current,
                // after checking its name.
                if (existing_only) return true;
                RequireXmlName(edit_.names[level]);
                found = current.append_child(names_[level].c_str());
                if (last) matches.push_back(found);
            }
            current = found;
        }
        return true;
    }

    // Whether an element holds exactly the edit's text and attributes.
    bool Equals(const pugi::xml_node& element) const {
        // The element's line feeds become CR LF before comparison, so element_text given with CR
        // LF can match.
        if (ReplaceAll(TextContent(element), u"\n", u"\r\n") != edit_.element_text) return false;
        size_t count = 0;
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute())
            ++count;
        // Extra attributes on the element make it unequal, because the counts must agree before
        // the values are compared.
        if (count != edit_.attributes.size()) return false;
        for (const auto& [name, value] : edit_.attributes) {
            const pugi::xml_attribute attribute = element.attribute(Utf8(name).c_str());
            if (!attribute || FromPugi(attribute.value()) != value) return false;
        }
        return true;
    }

    void Change(pugi::xml_node& match) const {
        const XmlEditOperation operation = edit_.operation;
        const bool removing = operation == XmlEditOperation::Delete || operation == XmlEditOperation::RemoveAttributes;
        // Non-empty element text replaces all children of the match; empty text leaves the content
        // as it is.
        if (!edit_.element_text.empty() && !removing) {
            RequireXmlText(edit_.element_text);
            while (match.first_child()) match.remove_child(match.first_child());
            match.append_child(pugi::node_pcdata).set_value(Utf8(edit_.element_text).c_str());
        }
        // RemoveAttributes with no attributes named removes every attribute.
        if (edit_.attributes.empty() && operation == XmlEditOperation::RemoveAttributes) match.remove_attributes();
        for (const auto& [name, value] : edit_.attributes) {
            const std::string attribute_name = Utf8(name);
            if (attribute_name.empty()) continue;
            // An existing attribute is removed when removing, kept as it is for Add, and
            // overwritten by the other operations; a missing one is created only by Set and Add.
            // Checks run before each change.
            if (pugi::xml_attribute attribute = match.attribute(attribute_name.c_str())) {
                if (removing) {
                    match.remove_attribute(attribute);
                } else if (operation != XmlEditOperation::Add) {
                    RequireXmlText(value);
                    attribute.set_value(Utf8(value).c_str());
                }
            } else if (operation == XmlEditOperation::Set || operation == XmlEditOperation::Add) {
                RequireXmlName(name);
                RequireXmlText(value);
                match.append_attribute(attribute_name.c_str()).set_value(Utf8(value).c_str());
            }
        }
    }

    pugi::xml_document& document_;
    const XmlEdit& edit_;
    std::vector<std::string> names_;
};

}  // namespace

std::vector<Text> ElementPathNames(TextView path) {
    std::vector<Text> names;
    // Empty segments are dropped: "\a\\b\" gives the names a and b.
    for (Text& name : Split(path, u'\\'))
        if (!name.empty()) names.push_back(std::move(name));
    return names;
}

Text XmlElementValues(SystemInfo& system, std::string_view bytes, const std::vector<Text>& names,
                      TextView attribute_name) {
    pugi::xml_document document;
    // A failed parse is not reported; whatever was parsed is searched.
    LoadDocument(system, document, bytes, kLoadKeepingWhiteSpace);
    const pugi::xml_node root = document.document_element();
    if (!root || names.empty() || !NameIs(root, Utf8(names[0]))) return Text();
    std::vector<pugi::xml_node> matches;
    if (names.size() == 1) {
        matches.push_back(root);
    } else {
        pugi::xml_node current = root;
        for (size_t level = 1; level + 1 < names.size(); ++level) {
            const std::vector<pugi::xml_node> children = ChildrenFromLast(current, Utf8(names[level]));
            if (children.empty()) return Text();
            // Inner levels descend into the first same-named child in document order; a missing
            // one gives empty text.
            current = children.back();
        }
        // Every last-level child matches. Because the list runs from the last child,
        // <r><a>x</a><a>y</a></r> with the names r and a gives "y$NEWLINE$x".
        matches = ChildrenFromLast(current, Utf8(names.back()));
    }
    const std::string attribute = Utf8(attribute_name);
    Text result;
    for (const pugi::xml_node& match : matches) {
        Text contribution;
        if (!attribute.empty()) {
            const pugi::xml_attribute found = match.attribute(attribute.c_str());
            // In attribute mode, elements without the attribute contribute nothing and add no
            // separator.
            if (!found) continue;
            contribution = FromPugi(found.value());
        } else {
            contribution = ReplaceAll(TextContent(match), u"\n", kNewLineToken);
        }
        if (!result.empty()) result += kNewLineToken;
        result += contribution;
    }
    return result;
}

Text EvaluateXPathChain(SystemInfo& system, std::string_view bytes, TextView query, int64_t mode) {
    pugi::xml_document document;
    LoadDocument(system, document, bytes, kLoadKeepingWhiteSpace);
    const pugi::xml_node root = document.document_element();
    if (!root) return Text();
    // The query is split on '+', and each part is evaluated from the first node of the previous
    // selection. The first part starts from the document element, so a relative path is relative
    // to it.
    const std::vector<Text> parts = Split(query, u'+');
    pugi::xpath_node context(root);
    pugi::xpath_node_set selected;
    for (size_t index = 0; index < parts.size(); ++index) {
        // Spaces are trimmed only beside the joins: "//a + b" gives "//a" and "b"; the first part
        // keeps its leading spaces and the last its trailing ones.
        const Text part = TrimSpaces(parts[index], index > 0, index + 1 < parts.size());
        try {
            const pugi::xpath_query compiled(Utf8(part).c_str());
            selected = compiled.evaluate_node_set(context);
            selected.sort();  // selection order is document order, whatever the axis
        } catch (const pugi::xpath_exception& failure) {
            throw XPathError("Invalid XPath query '" + Utf8(part) + "': " + failure.what());
        }
        // An empty selection at any step makes the whole result empty.
        if (selected.empty()) return Text();
        context = selected.first();
    }
    Text result;
    for (size_t index = 0; index < selected.size(); ++index) {
        // Only the last part's selection is returned, item by item in document order.
        if (index) result += kNewLineToken;
        result += Item(selected[index], mode);
    }
    return result;
}

XmlEditOperation EditOperationOf(int64_t number) {
    // Numbers outside 0 to 4 fall back to Set.
    return number >= 0 && number <= 4 ? static_cast<XmlEditOperation>(number) : XmlEditOperation::Set;
}

std::optional<std::string> EditXmlDocument(SystemInfo& system, const std::string* existing, const XmlEdit& edit) {
    // nullopt means nothing is written: there is no path, the existing bytes do not parse, or the
    // editor declines.
    if (edit.names.empty()) return std::nullopt;
    pugi::xml_document document;
    DocumentEncoding encoding;
    if (existing) {
        if (!LoadDocument(system, document, *existing, kLoadKeepingWhiteSpace, encoding)) return std::nullopt;
        // Bytes of an encoding the system cannot convert were read as UTF-8 at best:
        // writing them back beside converted text would mix two encodings in one file.
        if (encoding.kind == DocumentEncoding::Kind::AsciiOnly && !IsAscii(*existing))
            throw XmlWriteError("The XML file declares the encoding \"" + encoding.name +
                                   "\", which this system cannot convert");
    } else {
        // A new document starts with a declaration of version 1.0 and the edit's encoding, checked
        // as XML text; the same name then chooses the output encoding.
        pugi::xml_node declaration = document.append_child(pugi::node_declaration);
        declaration.append_attribute("version").set_value("1.0");
        RequireXmlText(edit.encoding);
        declaration.append_attribute("encoding").set_value(Utf8(edit.encoding).c_str());
        encoding = EncodingOfName(system, edit.encoding);
    }
    if (!XmlEditor(document, edit).Apply()) return std::nullopt;
    const bool formatted = edit.output_format == 1 || edit.output_format == 2;
    // Layout white space is dropped before a formatted save, so that re-indenting on each save
    // does not pile up blank text.
    if (formatted) DropLayoutWhiteSpace(document);
    std::string saved = SaveUtf8(document, edit.output_format);
    // Without preserve_white_space, the output is reparsed without whitespace-only text and saved
    // again. That also removes white space that DropLayoutWhiteSpace kept, such as an element
    // whose whole content is blank.
    if (edit.output_format != 0 && !edit.preserve_white_space) {
        pugi::xml_document reloaded;
        Load(reloaded, saved, kLoadDroppingWhiteSpace, pugi::encoding_utf8);
        saved = SaveUtf8(reloaded, edit.output_format);
    }
    // The encoding is chosen from the markup just produced, so the bytes agree with the
    // declaration they carry.
    return EncodeMarkup(system, saved, WrittenEncoding(system, encoding, saved));
}

std::optional<uint32_t> CodePageOfEncodingName(TextView name) {
    // Matching ignores case and surrounding white space: " UTF-8 " finds "utf-8".
    const std::string key = ToUtf8(ToLower(Trim(name)));
    static const std::map<std::string, uint32_t> kNames = {
        {"utf-8", kUtf8CodePage}, {"utf8", kUtf8CodePage},
        {"utf-16", kUtf16LECodePage}, {"utf-16le", kUtf16LECodePage}, {"ucs-2", kUtf16LECodePage},
        {"unicode", kUtf16LECodePage}, {"utf-16be", kUtf16BECodePage}, {"unicodefffe", kUtf16BECodePage},
        {"utf-32", kUtf32LECodePage}, {"utf-32le", kUtf32LECodePage}, {"utf-32be", kUtf32BECodePage},
        {"us-ascii", 20127}, {"ascii", 20127}, {"ansi_x3.4-1968", 20127},
        {"iso-8859-1", 28591}, {"iso8859-1", 28591}, {"iso_8859-1", 28591}, {"latin1", 28591}, {"latin-1", 28591},
        {"l1", 28591},
        {"shift_jis", 932}, {"shift-jis", 932}, {"sjis", 932}, {"x-sjis", 932}, {"windows-31j", 932},
        {"ms_kanji", 932},
        {"euc-jp", 20932}, {"iso-2022-jp", 50220},
        {"gb2312", 936}, {"gbk", 936}, {"x-gbk", 936}, {"gb18030", 54936}, {"hz-gb-2312", 52936},
        {"big5", 950}, {"euc-kr", 949}, {"ks_c_5601-1987", 949}, {"korean", 949},
        {"koi8-r", 20866}, {"koi8-u", 21866}, {"macintosh", 10000}, {"x-mac-roman", 10000},
        {"tis-620", 874}, {"iso-8859-8-i", 38598}, {"utf-7", 65000},
    };
    if (const auto found = kNames.find(key); found != kNames.end()) return found->second;
    // iso-8859-N, and the numbered forms windows-N, cpN, x-cpN, ibmN.
    auto number_after = [&](std::string_view prefix) -> std::optional<uint32_t> {
        // The prefix must be followed by one to five digits, all of them digits and not zero in
        // value: "cp00" and "cp" give nothing.
        if (key.size() <= prefix.size() || key.size() > prefix.size() + 5 || key.compare(0, prefix.size(), prefix) != 0)
            return std::nullopt;
        uint32_t number = 0;
        for (size_t at = prefix.size(); at < key.size(); ++at) {
            if (key[at] < '0' || key[at] > '9') return std::nullopt;
            number = number * 10 + static_cast<uint32_t>(key[at] - '0');
        }
        return number == 0 ? std::nullopt : std::optional<uint32_t>(number);
    };
    for (std::string_view prefix : {"iso-8859-", "iso8859-", "iso_8859-"}) {
        if (const auto part = number_after(prefix)) {
            // The number after the prefix maps by arithmetic: iso-8859-2 gives 28590 + 2 = 28592.
            // Any other number ends the search without trying the numbered prefixes.
            if (*part >= 1 && *part <= 9) return 28590 + *part;
            if (*part == 13) return 28603;
            if (*part == 15) return 28605;
            return std::nullopt;
        }
    }
    for (std::string_view prefix : {"windows-", "x-cp", "cp", "ibm"})
        if (const auto number = number_after(prefix); number && *number <= 65535) return number;
    return std::nullopt;
}

}  // namespace zev
