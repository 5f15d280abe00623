// The preparation window's look on the running Windows version: its caption, its
// opacity on Windows 8 and 8.1, and the blur-behind accent on Windows 10 and later.
#pragma once

#include "platform/platform.h"

namespace zev {

inline constexpr uint8_t kWindows8PreparationAlpha = 224;
inline constexpr char16_t kAccentKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent";

// The caption is the wizard title below Windows 10 and empty from Windows 10 on. On
// Windows 10 and later the accent uses the user's start menu colour (StartColorMenu,
// else AccentColorMenu, read from the current user's accent key) with flags 2 and the
// colour masked by AAFFFFFF, or flags and colour 0 when neither value exists.
PreparationWindowLook ChoosePreparationWindowLook(const OsVersion& version, Registry& registry,
                                                  TextView wizard_title);

}  // namespace zev
