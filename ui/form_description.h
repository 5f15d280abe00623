// Form descriptions: the text format in which a wizard dialog's controls and their
// design-time properties are written (".dfm" files in the support folder).
//
//   object WelcomeForm: TForm
//     Caption = 'Welcome to '#39'Product'#39
//     Font.Style = [fsBold]
//     object Label1: TLabel
//       Lines.Strings = (
//         'first'
//         'second')
//       Picture.Data = {
//         0A54...
//         }
//     end
//   end
//
// An object begins with "object", "inherited" or "inline", then an optional component
// name and ":", the class name and an optional child position "[n]"; then its property
// assignments and child objects in any order, and "end". Keywords are matched without
// regard to letter case. A property name is an identifier, possibly dotted (Font.Name).
// Values are:
// - integers: decimal with an optional "-" directly before the digits, or hexadecimal
//   after "$"; 64-bit;
// - floats: digits with a fraction and/or an exponent (1.5, -2.5E-3, 3e8);
// - strings: quoted parts ('it''s') and character codes (#13, #$0D) written next to each
//   other without blanks, each code one UTF-16 code unit; several such strings joined by
//   "+", also across lines;
// - identifiers, possibly dotted (alClient, True, Form1.Action1);
// - sets of identifiers: [fsBold, fsItalic], [];
// - lists of values between "(" and ")", separated by blanks or line breaks;
// - collections: "<", then items, each "item" with an optional "[n]", its property
//   assignments and "end", then ">";
// - binary data: hexadecimal digit pairs between "{" and "}", blanks and line breaks
//   allowed anywhere between the digits.
// The text is UTF-8; a leading byte-order mark is skipped. Characters up to U+0020
// other than NUL separate tokens; a line ends at a line feed, a carriage return + line
// feed pair or a lone carriage return.
//
// The reader never fails by crashing or throwing for any input: what it cannot read it
// reports with the line and column where reading stopped. Nesting (objects in objects,
// lists in lists, collections in items) is bounded, as is the size of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/text.h"

namespace zev {

inline constexpr size_t kMaxFormNesting = 256;
inline constexpr size_t kMaxFormDescriptionBytes = size_t{64} << 20;

// 1-based line and column; columns count UTF-16 code units from the start of the line.
struct FormPosition {
    size_t line = 0;
    size_t column = 0;
    bool operator==(const FormPosition&) const = default;
};

struct FormDescriptionError {
    FormPosition position;
    Text message;
};

// "line 3, column 7: message".
Text FormatFormDescriptionError(const FormDescriptionError& error);

enum class FormValueKind { Integer, Float, String, Identifier, Set, List, Collection, Binary };

struct FormProperty;

struct FormCollectionItem {
    std::optional<int64_t> order;  // the "[n]" after "item", when written
    std::vector<FormProperty> properties;
    FormPosition position;
};

struct FormValue {
    FormValueKind kind = FormValueKind::Integer;
    int64_t integer = 0;                   // Integer
    double number = 0;                     // Float
    Text text;                             // String: its characters; Identifier: as written
    std::vector<Text> members;             // Set: the member names as written
    std::vector<FormValue> list;           // List
    std::vector<FormCollectionItem> items; // Collection
    std::string bytes;                     // Binary
    FormPosition position;

    std::optional<int64_t> AsInteger() const;
    // The identifiers True and False, letter case ignored.
    std::optional<bool> AsBool() const;
    // A string's characters.
    std::optional<Text> AsString() const;
    std::optional<Text> AsIdentifier() const;
    std::optional<std::vector<Text>> AsSet() const;
    // A list whose elements are all strings (the lines of a Lines.Strings or
    // Items.Strings property).
    std::optional<std::vector<Text>> AsStrings() const;
};

struct FormProperty {
    Text name;  // as written, dots included
    FormValue value;
    FormPosition position;
};

enum class FormObjectKind { Object, Inherited, Inline };

struct FormObject {
    FormObjectKind kind = FormObjectKind::Object;
    Text name;        // empty when the description gives none
    Text class_name;
    std::optional<int64_t> child_position;  // the "[n]" after the class name
    std::vector<FormProperty> properties;    // in the order written
    std::vector<FormObject> children;        // in the order written
    FormPosition position;                   // of the opening keyword

    // The property of that name, letter case ignored. When a description assigns a
    // property twice, the later assignment is the one that counts, as when the
    // assignments are applied in order.
    const FormProperty* FindProperty(TextView property_name) const;
    const FormValue* FindValue(TextView property_name) const;
    std::optional<int64_t> IntegerOf(TextView property_name) const;
    std::optional<bool> BoolOf(TextView property_name) const;
    std::optional<Text> StringOf(TextView property_name) const;
    std::optional<std::vector<Text>> SetOf(TextView property_name) const;
    std::optional<std::vector<Text>> StringsOf(TextView property_name) const;

    // This object or the first descendant (depth first, in order written) whose name
    // equals name, letter case ignored. Never matches an unnamed object.
    const FormObject* FindObject(TextView object_name) const;
    // Calls visit for every descendant, parents before their children, in order written;
    // the object itself is not visited.
    void ForEachDescendant(const std::function<void(const FormObject&)>& visit) const;
};

// Either the root object of a description or the reason it could not be read.
struct FormDescriptionResult {
    std::optional<FormObject> root;
    FormDescriptionError error;

    bool ok() const { return root.has_value(); }
};

// Reads a description from its file bytes.
FormDescriptionResult ReadFormDescription(std::string_view bytes);
// Reads a description that is already decoded; a leading U+FEFF is skipped.
FormDescriptionResult ReadFormDescriptionText(TextView text);

// The value as the property interface gives it in text form: integers in decimal,
// floats with up to 15 significant digits (exponent form only for large or small
// magnitudes), strings and identifiers as they are,
// sets as "[a,b]". Lists, collections and binary data have no text form (empty).
Text FormValueText(const FormValue& value);

}  // namespace zev
