/*
 * Turns mask text into one MaskPosition per shown character and drives a masked edit's content
 * through it. ParseEditMask builds the EditMask. MaskedInputOf lays a reported text over it and
 * gives the shown characters and a caret. TypeIntoMask, BackspaceInMask and DeleteInMask change
 * that MaskedInput in place, and MaskedText turns it back into the text the edit reports. Each
 * caret these functions set lies on an input position or past the end, because NextInput skips
 * fixed positions.
 */
#include "platform/edit_mask.h"

#include <algorithm>

namespace zev {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsLetter(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
    // Letters beyond ASCII: anything that changes with its case.
    return c >= 0x80 && (UpperChar(c) != c || LowerChar(c) != c);
}

// Whether an input position accepts c, whatever its case. Fixed positions take nothing typed, and
// Any still refuses control characters below the space.
bool Takes(const MaskPosition& position, char16_t c) {
    switch (position.kind) {
        case MaskPosition::Kind::Fixed: return false;
        case MaskPosition::Kind::Digit: return IsDigit(c);
        case MaskPosition::Kind::Letter: return IsLetter(c);
        case MaskPosition::Kind::LetterOrDigit: return IsLetter(c) || IsDigit(c);
        case MaskPosition::Kind::Any: return c >= u' ';
        case MaskPosition::Kind::DigitOrSign: return IsDigit(c) || c == u'+' || c == u'-';
    }
    return false;
}

// Applies the case set by the last '>' or '<' before the position; letter_case 0 keeps the
// character as typed.
char16_t InCase(const MaskPosition& position, char16_t c) {
    if (position.letter_case > 0) return UpperChar(c);
    if (position.letter_case < 0) return LowerChar(c);
    return c;
}

bool TakesInput(const MaskPosition& position) { return position.kind != MaskPosition::Kind::Fixed; }

// The first input position at or after `from`; the number of positions when none.
size_t NextInput(const EditMask& mask, size_t from) {
    while (from < mask.positions.size() && !TakesInput(mask.positions[from])) ++from;
    return from;
}

}  // namespace

std::optional<EditMask> ParseEditMask(TextView text) {
    // The parts are split at the last two semicolons that no backslash escapes.
    std::vector<size_t> separators;
    // A backslash skips the character after it, so an escaped semicolon is never a separator.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\') {
            ++i;
            continue;
        }
        if (text[i] == u';') separators.push_back(i);
    }
    EditMask mask;
    TextView body = text;
    // For "99/99;0;*" the separators are at 5 and 7: the body is "99/99", SAVE "0" clears
    // save_fixed and the blank becomes '*'. Any semicolons before the last two stay in the body.
    if (separators.size() >= 2) {
        const size_t first = separators[separators.size() - 2];
        const size_t second = separators.back();
        body = text.substr(0, first);
        const TextView save = text.substr(first + 1, second - first - 1);
        const TextView blank = text.substr(second + 1);
        mask.save_fixed = save != u"0";
        // An empty BLANK part keeps the default '_'; only its first character counts.
        if (!blank.empty()) mask.blank = blank[0];
    } else if (separators.size() == 1) {
        // With one separator, everything after it is the SAVE part and the blank stays '_'.
        body = text.substr(0, separators[0]);
        mask.save_fixed = text.substr(separators[0] + 1) != u"0";
    }
    // The case mode in force for the positions that follow; each position records it, fixed ones
    // too.
    int8_t letter_case = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        const char16_t c = body[i];
        MaskPosition position;
        switch (c) {
            // '!' and the case markers make no position.
            case u'!': continue;
            case u'>':
                letter_case = 1;
                continue;
            case u'<':
                // '<' directly followed by '>' is the pair that goes back to the typed case.
                if (i + 1 < body.size() && body[i + 1] == u'>') {
                    ++i;
                    letter_case = 0;
                } else {
                    letter_case = -1;
                }
                continue;
            case u'\\':
                // A trailing backslash escapes nothing and is dropped.
                if (i + 1 >= body.size()) continue;
                position.fixed = body[++i];
                break;
            case u'0': position = {MaskPosition::Kind::Digit, true}; break;
            case u'9': position = {MaskPosition::Kind::Digit, false}; break;
            case u'L': position = {MaskPosition::Kind::Letter, true}; break;
            case u'l': position = {MaskPosition::Kind::Letter, false}; break;
            case u'A': position = {MaskPosition::Kind::LetterOrDigit, true}; break;
            case u'a': position = {MaskPosition::Kind::LetterOrDigit, false}; break;
            case u'C': position = {MaskPosition::Kind::Any, true}; break;
            case u'c': position = {MaskPosition::Kind::Any, false}; break;
            case u'#': position = {MaskPosition::Kind::DigitOrSign, false}; break;
            // '_' becomes a fixed space.
            case u'_': position.fixed = u' '; break;
            default: position.fixed = c; break;
        }
        position.letter_case = letter_case;
        mask.positions.push_back(position);
    }
    // A mask made only of markers, such as ">!", has no positions and gives nothing.
    if (mask.positions.empty()) return std::nullopt;
    return mask;
}

// Each input position uses up one text character whether or not it takes it, so a refused
// character leaves that position blank without shifting later ones. With mask "99/99", SAVE kept
// and text "1x/34", shown becomes "1_/34".
MaskedInput MaskedInputOf(const EditMask& mask, TextView text) {
    MaskedInput input;
    size_t next = 0;  // in text
    for (const MaskPosition& position : mask.positions) {
        if (!TakesInput(position)) {
            input.shown.push_back(position.fixed);
            // A fixed character is used up only when SAVE kept fixed characters and the next text
            // character matches it. Otherwise the same text character goes on to the next input
            // position.
            if (mask.save_fixed && next < text.size() && text[next] == position.fixed) ++next;
            continue;
        }
        if (next < text.size() && Takes(position, text[next])) {
            input.shown.push_back(InCase(position, text[next]));
        } else {
            input.shown.push_back(mask.blank);
        }
        if (next < text.size()) ++next;
    }
    input.caret = NextInput(mask, 0);
    return input;
}

// For "1_/34" under "99/99" this gives "1 /34" with SAVE kept and "134" with SAVE "0". The loop
// stops at the shorter of the mask and shown.
Text MaskedText(const EditMask& mask, const MaskedInput& input) {
    Text text;
    for (size_t i = 0; i < mask.positions.size() && i < input.shown.size(); ++i) {
        const MaskPosition& position = mask.positions[i];
        if (!TakesInput(position)) {
            if (mask.save_fixed) text.push_back(position.fixed);
            continue;
        }
        const char16_t c = input.shown[i];
        if (c != mask.blank) {
            text.push_back(c);
        } else if (mask.save_fixed) {
            text.push_back(u' ');
        }
    }
    return text;
}

bool TypeIntoMask(const EditMask& mask, MaskedInput& input, char16_t typed) {
    // A shown text that does not fit the mask is rebuilt empty first, so indexing by position
    // stays in bounds.
    if (input.shown.size() != mask.positions.size()) input = MaskedInputOf(mask, {});
    // A fixed character typed where it stands, or after positions that may stay empty,
    // moves the caret past it ("1/" in "99/99" leaves the first day digit empty).
    for (size_t i = input.caret; i < mask.positions.size(); ++i) {
        const MaskPosition& position = mask.positions[i];
        if (!TakesInput(position)) {
            if (position.fixed != typed) continue;
            input.caret = NextInput(mask, i + 1);
            return true;
        }
        // A required position, or one that takes the character, ends the search. A fixed match
        // therefore counts only after optional positions that refuse the character: in "00/00", a
        // '/' typed at caret 0 stops at the first position and is then refused.
        if (position.required || Takes(position, typed)) break;
    }
    // The character goes only into the first input position at or after the caret, never into a
    // later one that would take it.
    const size_t at = NextInput(mask, input.caret);
    if (at >= mask.positions.size() || !Takes(mask.positions[at], typed)) return false;
    input.shown[at] = InCase(mask.positions[at], typed);
    input.caret = NextInput(mask, at + 1);
    return true;
}

bool BackspaceInMask(const EditMask& mask, MaskedInput& input) {
    // Clamping lets a caret past the end start from the last position. Fixed positions are stepped
    // over, so in "99/99" a caret at 3 blanks position 1 and moves there.
    size_t at = std::min(input.caret, mask.positions.size());
    while (at > 0) {
        --at;
        if (!TakesInput(mask.positions[at])) continue;
        if (at < input.shown.size()) input.shown[at] = mask.blank;
        input.caret = at;
        return true;
    }
    return false;
}

bool DeleteInMask(const EditMask& mask, MaskedInput& input) {
    // The caret stays where it is; only the input position at or after it goes blank.
    const size_t at = NextInput(mask, input.caret);
    if (at >= mask.positions.size() || at >= input.shown.size()) return false;
    input.shown[at] = mask.blank;
    return true;
}

// Also true once the caret reaches fixed positions that end the mask.
bool CaretPastMask(const EditMask& mask, size_t caret) { return NextInput(mask, caret) >= mask.positions.size(); }

}  // namespace zev
