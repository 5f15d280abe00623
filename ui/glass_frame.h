// The glass frame of a dialog form (the window frame extended into the client area) as
// its description sets it, and what the form looks like where the system cannot show
// glass: without desktop composition a shape named "QuibSmartShape" stands behind the
// controls over the glass area, so the page keeps its two-tone look.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/form_window.h"
#include "platform/window_effects.h"
#include "ui/form_description.h"

namespace zev {

struct GlassFrame {
    bool enabled = false;
    int32_t left = 0;  // margins in pixels at 96 dots per inch
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool sheet_of_glass = false;  // glass over the whole client area
    bool operator==(const GlassFrame&) const = default;
};

// GlassFrame.Enabled, .Left, .Top, .Right, .Bottom and .SheetOfGlass of the form.
GlassFrame GlassFrameOf(const FormObject& form);

// The margins scaled from 96 dots per inch to the screen's resolution, rounded.
GlassFrame ScaleGlassMargins(GlassFrame frame, int32_t dots_per_inch);

// Enabled with a positive top margin or a sheet of glass: the frame shows no caption
// text and icon.
bool GlassCoversCaption(const GlassFrame& frame);

// A mouse hit at (x, y) of a client area of width by height counts as a hit on the
// caption, so that the window can be dragged by its glass.
bool GlassHitIsCaption(const GlassFrame& scaled, int32_t width, int32_t height, int32_t x, int32_t y);

// What the window frame is extended by where desktop composition shows glass: the
// scaled margins, or all four -1 for a sheet of glass; nothing when glass is not
// enabled or cannot be shown.
std::optional<GlassMargins> FrameExtension(const GlassFrame& scaled, bool composition);

inline constexpr char16_t kGlassShapeName[] = u"QuibSmartShape";
inline constexpr uint32_t kThemedGlassShapeColour = 14073769;  // red 169, green 191, blue 214
inline constexpr uint32_t kPlainGlassShapeColour = 14671839;   // red 223, green 223, blue 223

// The look of a form with glass enabled on a system without desktop composition.
struct GlassFallback {
    bool form_to_button_face = false;  // a white form takes the system's button-face colour
    std::optional<uint32_t> shape_colour;
    ControlBounds shape;  // at the form's design resolution
    bool operator==(const GlassFallback&) const = default;
};
// With a visual style (Vista and later) the shape is blue-grey; before Vista or without
// a visual style a white form turns button-face and the shape is grey. A shape only when
// the top margin is positive: the top band, or the whole client area for a sheet of
// glass. Client size and margins are at the form's design resolution.
GlassFallback GlassLookWithoutComposition(const GlassFrame& frame, std::optional<uint32_t> form_colour,
                                          bool visual_styles, bool vista_or_later, int32_t client_width,
                                          int32_t client_height);

}  // namespace zev
