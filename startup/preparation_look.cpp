/*
 * Works out the preparation window's look from the OS version plus at most two registry reads. The
 * version alone decides whether the caption, the opacity and the blur are set, and the accent
 * values come only from the current user's accent key. Any field not set here keeps the default of
 * PreparationWindowLook.
 */
#include "startup/preparation_look.h"

namespace zev {

namespace {

constexpr uint32_t kAccentColourMask = 0xAAFFFFFFu;
constexpr uint32_t kAccentFlagsWithColour = 2;

}  // namespace

PreparationWindowLook ChoosePreparationWindowLook(const OsVersion& version, Registry& registry,
                                                  TextView wizard_title) {
    PreparationWindowLook look;
    const bool windows_10 = version.major >= 10;
    // Only versions 6.2 and 6.3 match. Versions 6.0, 6.1 and older keep the caption but get
    // neither the opacity nor the blur.
    const bool windows_8 = version.major == 6 && (version.minor == 2 || version.minor == 3);
    if (!windows_10) look.caption = Text(wizard_title);
    if (windows_8) look.alpha = kWindows8PreparationAlpha;
    if (windows_10) {
        look.blur_behind = true;
        // The user's colour settings are one key for both views; a colour that cannot be
        // read leaves the blur uncoloured.
        Result<uint32_t> colour = ReadRegistryDword(registry, RegistryView::Bits32, RegistryRoot::CurrentUser,
                                                    kAccentKey, u"StartColorMenu");
        if (!colour)
            colour = ReadRegistryDword(registry, RegistryView::Bits32, RegistryRoot::CurrentUser, kAccentKey,
                                       u"AccentColorMenu");
        // When neither registry value can be read, accent_flags and gradient_colour keep their
        // defaults while blur_behind stays on.
        if (colour) {
            look.accent_flags = kAccentFlagsWithColour;
            look.gradient_colour = *colour & kAccentColourMask;
        }
    }
    return look;
}

}  // namespace zev
