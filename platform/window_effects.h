// What the dialog engine asks of the window system to animate the change from one
// dialog window to the next, and the clock and pacing the animation runs by. Windows are
// named by their handles as FormWindow::Handle gives them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/result.h"

namespace zev {

// Where the two pictures go in one frame, relative to the outgoing window's client area,
// and how opaque each is drawn (255: opaque).
struct TransitionFrame {
    int32_t from_left = 0;
    uint8_t from_opacity = 255;
    int32_t to_left = 0;
    uint8_t to_opacity = 255;
    bool operator==(const TransitionFrame&) const = default;
};

// How far a window's frame reaches into its client area, in pixels from each edge.
struct GlassMargins {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const GlassMargins&) const = default;
};

// One change from window A to window B. Made with pictures of both client areas (child
// controls included); from then on A's child controls are hidden and A's client area
// shows the frames painted. Destroying it gives A its own painting back and, when asked
// at the start, shows the child controls that were visible again.
class TransitionCanvas {
public:
    virtual ~TransitionCanvas() = default;
    // The width of A's client area in pixels, which the frames' positions refer to.
    virtual int32_t Width() const = 0;
    // Composes the frame off screen (A's background first, then A's picture, then B's)
    // and paints it over A's client area in one operation.
    virtual void PaintFrame(const TransitionFrame& frame) = 0;
};

class WindowEffects {
public:
    virtual ~WindowEffects() = default;
    // The system's own open and close animations of a window; a system without them
    // ignores the call.
    virtual void SetSystemAnimations(uintptr_t window, bool enabled) = 0;
    // The window made layered with this opacity, or (nothing) not layered any more.
    virtual void SetOpacity(uintptr_t window, std::optional<uint8_t> opacity) = 0;
    // Hides the caption text and icon of the window's frame (a glass frame shows none);
    // a system without themes ignores the call.
    virtual void HideCaptionTextAndIcon(uintptr_t window) = 0;
    // Makes the window the active foreground window with the keyboard focus.
    virtual void Activate(uintptr_t window) = 0;
    // Fails when the client area of either window has no width or no height.
    virtual Result<std::unique_ptr<TransitionCanvas>> BeginTransition(uintptr_t from, uintptr_t to,
                                                                      bool restore_children) = 0;
    // Extends the window's frame into its client area by these margins in pixels (a
    // glass frame); all four -1 puts glass over the whole client area. A system without
    // desktop composition ignores the call.
    virtual void ExtendFrameIntoClientArea(uintptr_t window, const GlassMargins& margins) = 0;
    // The screen's resolution in dots per inch (96 when the system does not say).
    virtual int32_t DotsPerInch() = 0;
    // The display's refresh rate in hertz; 0 when the system does not say.
    virtual uint32_t RefreshRate() = 0;
    // A clock in milliseconds for pacing animations (its start is arbitrary).
    virtual uint64_t Milliseconds() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

}  // namespace zev
