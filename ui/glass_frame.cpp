/*
 * Reads a form's glass frame settings from its description, scales the margins to the screen, and
 * derives the window's glass behaviour from the scaled frame: caption hit testing and frame
 * extension. Where composition is missing, it derives the fallback look from the unscaled frame.
 */
#include "ui/glass_frame.h"

#include <cmath>

namespace zev {

namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;

// Rounds to the nearest pixel, halves away from zero: a margin of 10 at 144 dots per inch gives
// 15, and 2 at 120 gives 2.5, so 3.
int32_t Scaled(int32_t margin, int32_t dots_per_inch) {
    return static_cast<int32_t>(std::lround(static_cast<double>(margin) * dots_per_inch / 96.0));
}

}  // namespace

// A property the description does not set leaves the default: not enabled, zero margins, no sheet
// of glass.
GlassFrame GlassFrameOf(const FormObject& form) {
    GlassFrame frame;
    frame.enabled = form.BoolOf(u"GlassFrame.Enabled").value_or(false);
    frame.left = static_cast<int32_t>(form.IntegerOf(u"GlassFrame.Left").value_or(0));
    frame.top = static_cast<int32_t>(form.IntegerOf(u"GlassFrame.Top").value_or(0));
    frame.right = static_cast<int32_t>(form.IntegerOf(u"GlassFrame.Right").value_or(0));
    frame.bottom = static_cast<int32_t>(form.IntegerOf(u"GlassFrame.Bottom").value_or(0));
    frame.sheet_of_glass = form.BoolOf(u"GlassFrame.SheetOfGlass").value_or(false);
    return frame;
}

GlassFrame ScaleGlassMargins(GlassFrame frame, int32_t dots_per_inch) {
    frame.left = Scaled(frame.left, dots_per_inch);
    frame.top = Scaled(frame.top, dots_per_inch);
    frame.right = Scaled(frame.right, dots_per_inch);
    frame.bottom = Scaled(frame.bottom, dots_per_inch);
    return frame;
}

bool GlassCoversCaption(const GlassFrame& frame) {
    return frame.enabled && (frame.top > 0 || frame.sheet_of_glass);
}

bool GlassHitIsCaption(const GlassFrame& scaled, int32_t width, int32_t height, int32_t x, int32_t y) {
    if (!scaled.enabled || x < 0 || y < 0 || x >= width || y >= height) return false;
    if (scaled.sheet_of_glass) return true;
    // Outside a sheet of glass only the margin bands count: with width 400 and a right margin of
    // 10, x from 390 to 399 is a caption hit.
    return x < scaled.left || y < scaled.top || x >= width - scaled.right || y >= height - scaled.bottom;
}

std::optional<GlassMargins> FrameExtension(const GlassFrame& scaled, bool composition) {
    if (!scaled.enabled || !composition) return std::nullopt;
    if (scaled.sheet_of_glass) return GlassMargins{-1, -1, -1, -1};
    return GlassMargins{scaled.left, scaled.top, scaled.right, scaled.bottom};
}

GlassFallback GlassLookWithoutComposition(const GlassFrame& frame, std::optional<uint32_t> form_colour,
                                          bool visual_styles, bool vista_or_later, int32_t client_width,
                                          int32_t client_height) {
    GlassFallback look;
    if (!frame.enabled) return look;
    const bool themed = visual_styles && vista_or_later;
    // Only an exact match with kWhite turns the form button-face; an unset form colour never does.
    if (!themed) look.form_to_button_face = form_colour == kWhite;
    if (frame.top > 0) {
        look.shape_colour = themed ? kThemedGlassShapeColour : kPlainGlassShapeColour;
        // A sheet of glass with a zero top margin gets no shape at all; with a positive top it
        // covers the whole client height.
        look.shape = {0, 0, client_width, frame.sheet_of_glass ? client_height : frame.top};
    }
    return look;
}

}  // namespace zev
