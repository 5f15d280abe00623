// The animated change from one wizard dialog to the next: a cross-fade or a sideways
// slide chosen by FX ("FADE", "SLIDE"; other values, in any other letter case too, show
// the next dialog at once), lasting FXTIME milliseconds (1000 when that is no integer),
// backwards when WIZARD is "BACK". FXGROUND "BACKGROUND" shows the incoming dialog
// without activating it or changing the window order while the animation runs. The
// system's own window animations are off for both windows meanwhile and come back on
// however the change ends.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "script/text.h"
#include "script/variable_manager.h"

namespace zev {

enum class TransitionKind { None, Fade, SlideForwards, SlideBackwards };

TransitionKind TransitionKindFor(TextView fx, TextView wizard);
// FXTIME as a duration; a negative one is no time.
uint32_t TransitionMilliseconds(TextView fxtime);

// The easing of the dialog changes: a cardinal-spline segment from 0 to 1 with tension
// 1.3, continuity and bias 0 and outer control points 0 and 1, which is
// -2.3 t^3 + 3.45 t^2 - 0.15 t, in single precision, held to 0 ... 1.
float TransitionEase(float t);

// Where both pictures are for an eased progress e, the outgoing client area width wide.
TransitionFrame ComposeTransitionFrame(TransitionKind kind, float e, int32_t width);

// How long a frame waits for the display before the 1 millisecond every frame yields:
// 1000 / rate for a rate above 30 and at most 200 hertz, else nothing.
uint32_t FrameWaitMilliseconds(uint32_t refresh_rate);

// Runs one change on the canvas: frame 0, then a frame per step until the duration has
// passed. The interpreter waits meanwhile; only the frames are painted.
void RunTransition(WindowEffects& effects, TransitionCanvas& canvas, TransitionKind kind, uint32_t duration,
                   int32_t width);

// Shows `to` after `from` (null: nothing on the screen before), as the variables ask,
// and leaves `to` active, opaque and at `from`'s place. `from` stays on the screen; the
// dialog engine hides it next.
void ShowAfter(WindowEffects& effects, TVariableManager& variables, FormWindow* from, FormWindow& to);

}  // namespace zev
