// The XML work of the XML commands on a file's bytes: reading element values along an
// element path, XPath queries, and editing elements and attributes. Files are read and
// written by the caller.
//
// Documents are read and written in their own encoding: a byte-order mark or the
// UTF-16/UTF-32 pattern of the first characters, else the encoding named by the XML
// declaration (UTF-8 when it names none). Code pages are converted by the system. An
// edited document keeps the encoding it was read in; a character that encoding cannot
// hold is written as a character reference (&#NNN;), and where markup allows none (a
// name, a comment) the edit is refused rather than a file of mixed encodings written.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "script/text.h"

namespace zev {

// Element names of an element path (backslash-separated, from the document element
// down); empty names from leading, trailing or doubled backslashes are left out.
std::vector<Text> ElementPathNames(TextView path);

// The values at the elements an element path matches, joined by "$NEWLINE$": each
// match's attribute of that name (a match without it adds nothing), or, without an
// attribute name, its text content with every line feed as "$NEWLINE$". Below the
// document element each level takes the first child of its name in document order; the
// last level matches every child of its name, from the last to the first. Names are
// compared exactly. A document without a matching document element gives the empty text.
Text XmlElementValues(SystemInfo& system, std::string_view document, const std::vector<Text>& names, TextView attribute_name);

// A query that the XPath reader refuses; the interpreter reports it as the statement's
// runtime error.
class XPathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An edit that cannot be written as well-formed XML: a name or character XML does not
// allow, or a character the document's encoding cannot hold where XML allows no
// character reference. Reported as the statement's runtime error; the file stays as
// it was.
class XmlWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Windows code page of an encoding name as XML declarations give it ("UTF-8",
// "windows-1252", "ISO-8859-1", "Shift_JIS", "cp850" ...), letter case ignored; nothing
// for a name it does not know.
std::optional<uint32_t> CodePageOfEncodingName(TextView name);

// Runs a chain of XPath expressions separated by "+" from the document element: each
// part selects relative to the first node the part before it selected; a part that
// selects nothing leaves nothing for the rest. The last part's nodes, in selection
// order, each give an item by mode (0 markup, 1 name, 2 value, 3 text content, other
// numbers the empty text), joined by "$NEWLINE$".
Text EvaluateXPathChain(SystemInfo& system, std::string_view document, TextView query, int64_t mode);

enum class XmlEditOperation { Set = 0, Update = 1, Add = 2, Delete = 3, RemoveAttributes = 4 };

struct XmlEdit {
    Text encoding;                 // of the declaration of a new document
    int64_t output_format = 0;     // 0 compact, 1 one element per line, 2 indented by two
    std::vector<Text> names;       // the element path
    Text element_text;             // expanded
    std::vector<std::pair<Text, Text>> attributes;  // expanded names and values
    XmlEditOperation operation = XmlEditOperation::Set;
    bool all_matches = false;
    bool preserve_white_space = false;
};

// The operation of a number; numbers other than 0 to 4 act as Set.
XmlEditOperation EditOperationOf(int64_t number);

// Applies an edit to a document (null: the file does not exist yet) and returns the
// bytes to write back, or nothing when the file is to stay untouched: the document
// element does not match for Update, Delete and RemoveAttributes, an identical element
// exists for Add with all matches, the path is empty, or an existing document cannot be
// parsed (rewriting it would throw away what the parser could not read). A new document
// is written in the encoding its declaration names. Formatted output (1 and 2) lays the
// elements out afresh: white space that only separates elements is not kept, so a
// document that is already indented keeps its size. Throws XmlWriteError when the
// result cannot be written as well-formed XML in the document's encoding: element and
// attribute names the edit creates must be XML names, and texts and values it sets
// must hold only characters XML allows.
std::optional<std::string> EditXmlDocument(SystemInfo& system, const std::string* existing, const XmlEdit& edit);

}  // namespace zev
