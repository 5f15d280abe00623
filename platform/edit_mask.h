// Input masks of masked edits: which character each position of the text takes. A mask
// is written "MASK;SAVE;BLANK" (the last two parts may be left out):
//
//   0  a digit            9  a digit or nothing
//   L  a letter           l  a letter or nothing
//   A  a letter or digit  a  a letter, a digit or nothing
//   C  any character      c  any character or nothing
//   #  a digit, "+", "-" or nothing
//   >  the letters after it upper-cased, <  lower-cased, <> as typed again
//   \  the next character stands as it is        !  ignored (accepted for old masks)
//   _  a blank that stands as it is               anything else stands as it is
//
// SAVE "0" leaves the characters that stand as they are out of the text the edit
// reports; anything else (and the default) keeps them. BLANK (default "_") marks a
// position not yet typed.
//
// The edit shows one character per position; the caret moves over the positions that
// stand as they are. Shared by the Win32 adapter and the fake so that both edit alike.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "script/text.h"

namespace zev {

struct MaskPosition {
    enum class Kind : uint8_t { Fixed, Digit, Letter, LetterOrDigit, Any, DigitOrSign };
    Kind kind = Kind::Fixed;
    bool required = false;
    char16_t fixed = 0;   // Kind::Fixed: the character that stands there
    int8_t letter_case = 0;  // 1 upper-case, -1 lower-case, 0 as typed
    bool operator==(const MaskPosition&) const = default;
};

struct EditMask {
    std::vector<MaskPosition> positions;
    bool save_fixed = true;
    char16_t blank = u'_';
};

// Nothing for a mask without positions (an empty text gives free input).
std::optional<EditMask> ParseEditMask(TextView text);

// What a masked edit shows and where its caret stands.
struct MaskedInput {
    Text shown;        // one character per position
    size_t caret = 0;  // 0 to the number of positions
    bool operator==(const MaskedInput&) const = default;
};

// The edit showing a text as the edit would report it: characters that stand as they
// are are passed over when they are in the text (SAVE kept them) and a character that
// a position does not take leaves it blank. The caret stands at the first position.
MaskedInput MaskedInputOf(const EditMask& mask, TextView text);
// The text the edit reports: unfilled positions as blanks when the fixed characters are
// kept, left out otherwise.
Text MaskedText(const EditMask& mask, const MaskedInput& input);

// A typed character goes into the first position at or after the caret that takes input
// (a character equal to a fixed one there moves the caret past it instead); the caret then
// moves to the next input position, or past the end. False when nothing took it.
bool TypeIntoMask(const EditMask& mask, MaskedInput& input, char16_t typed);
// Backspace blanks the input position before the caret and moves there; Delete blanks the
// one at or after it.
bool BackspaceInMask(const EditMask& mask, MaskedInput& input);
bool DeleteInMask(const EditMask& mask, MaskedInput& input);
// The caret stands past the mask's last input position: nothing is left to type.
bool CaretPastMask(const EditMask& mask, size_t caret);

}  // namespace zev
