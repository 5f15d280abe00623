/*
 * Turns bitness modes into their recorded text and back; parsing compares the text with each
 * mode's own text in turn.
 */
#include "interpreter/bitness_mode.h"

namespace zev {

Text BitnessModeText(BitnessMode mode) {
    switch (mode) {
        case BitnessMode::X64:
            return u"x64";
        case BitnessMode::Ia64:
            return u"ia64";
        case BitnessMode::Win32:
            break;
    }
    return u"Win32";
}

// For example "X64" matches "x64" and yields X64.
std::optional<BitnessMode> ParseBitnessMode(TextView text) {
    for (const BitnessMode mode : {BitnessMode::Win32, BitnessMode::X64, BitnessMode::Ia64})
        if (EqualsNoCase(text, BitnessModeText(mode))) return mode;
    return std::nullopt;
}

}  // namespace zev
