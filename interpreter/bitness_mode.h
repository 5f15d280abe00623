// The script's bitness mode: which file system and registry view its file and registry
// work addresses on 64-bit Windows. Change entries and native logs record it as text.
#pragma once

#include <optional>

#include "script/text.h"

namespace zev {

enum class BitnessMode { Win32, X64, Ia64 };

// "Win32", "x64" or "ia64".
Text BitnessModeText(BitnessMode mode);
// The mode a recorded text names, letter case ignored; nothing for any other text.
std::optional<BitnessMode> ParseBitnessMode(TextView text);

}  // namespace zev
