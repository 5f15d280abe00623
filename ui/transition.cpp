/*
 * Carries out the dialog transitions. ShowAfter reads the kind and duration from the variables and
 * shows the incoming window at zero opacity. It then runs frames on a canvas over both windows,
 * each placed by ComposeTransitionFrame from the eased time. Finally it moves the incoming window
 * to the outgoing one's place and makes it opaque and active.
 */
#include "ui/transition.h"

#include <algorithm>
#include <cmath>

namespace zev {

namespace {

constexpr uint32_t kDefaultMilliseconds = 1000;

// The system animations of both windows are off for the guard's lifetime.
class SystemAnimationsOff {
public:
    SystemAnimationsOff(WindowEffects& effects, uintptr_t from, uintptr_t to)
        : effects_(effects), from_(from), to_(to) {
        effects_.SetSystemAnimations(from_, false);
        effects_.SetSystemAnimations(to_, false);
    }
    ~SystemAnimationsOff() {
        effects_.SetSystemAnimations(from_, true);
        effects_.SetSystemAnimations(to_, true);
    }
    // Not copyable, so no copy's destructor can turn the animations back on a second time.
    SystemAnimationsOff(const SystemAnimationsOff&) = delete;
    SystemAnimationsOff& operator=(const SystemAnimationsOff&) = delete;

private:
    WindowEffects& effects_;
    uintptr_t from_;
    uintptr_t to_;
};

int32_t Rounded(float value) {
    return static_cast<int32_t>(std::lround(value));
}

}  // namespace

TransitionKind TransitionKindFor(TextView fx, TextView wizard) {
    if (fx == u"FADE") return TransitionKind::Fade;
    if (fx == u"SLIDE") return wizard == u"BACK" ? TransitionKind::SlideBackwards : TransitionKind::SlideForwards;
    return TransitionKind::None;
}

uint32_t TransitionMilliseconds(TextView fxtime) {
    const std::optional<int64_t> value = ParseInt(fxtime);
    if (!value) return kDefaultMilliseconds;
    // For example, "-5" gives 0, and RunTransition then paints frame 0 and no steps.
    return static_cast<uint32_t>(std::clamp<int64_t>(*value, 0, UINT32_MAX));
}

float TransitionEase(float t) {
    // At t = 1 this is 1 and at t = 0.5 it is 0.5; just above 0 the -0.15 t term makes it slightly
    // negative, which the clamp holds at 0.
    const float e = -2.3f * t * t * t + 3.45f * t * t - 0.15f * t;
    return std::clamp(e, 0.0f, 1.0f);
}

TransitionFrame ComposeTransitionFrame(TransitionKind kind, float e, int32_t width) {
    TransitionFrame frame;
    // Both slide pictures move by the same amount: with width 400 and e 0.25, moved is 100, so
    // forwards the outgoing picture stands at -100 and the incoming one at 300.
    const int32_t moved = Rounded(static_cast<float>(width) * e);
    switch (kind) {
        case TransitionKind::Fade:
            frame.from_opacity = static_cast<uint8_t>(Rounded((1.0f - e) * 255.0f));
            frame.to_opacity = static_cast<uint8_t>(Rounded(e * 255.0f));
            break;
        case TransitionKind::SlideForwards:
            frame.from_left = -moved;
            frame.to_left = -moved + width;
            break;
        case TransitionKind::SlideBackwards:
            frame.from_left = moved;
            frame.to_left = moved - width;
            break;
        case TransitionKind::None:
            frame.to_opacity = 0;
            break;
    }
    return frame;
}

uint32_t FrameWaitMilliseconds(uint32_t refresh_rate) {
    if (refresh_rate > 30 && refresh_rate <= 200) return 1000 / refresh_rate;
    return 0;
}

void RunTransition(WindowEffects& effects, TransitionCanvas& canvas, TransitionKind kind, uint32_t duration,
                   int32_t width) {
    canvas.PaintFrame(ComposeTransitionFrame(kind, 0.0f, width));
    const uint64_t start = effects.Milliseconds();
    const uint32_t wait = FrameWaitMilliseconds(effects.RefreshRate());
    for (uint64_t now = start; now < start + duration; now = effects.Milliseconds()) {
        // The division cannot be by zero: the loop only runs while now < start + duration, which
        // needs a nonzero duration.
        const float t = std::min(1.0f, static_cast<float>(now - start) / static_cast<float>(duration));
        canvas.PaintFrame(ComposeTransitionFrame(kind, TransitionEase(t), width));
        if (wait != 0) effects.Sleep(wait);
        effects.Sleep(1);
    }
}

void ShowAfter(WindowEffects& effects, TVariableManager& variables, FormWindow* from, FormWindow& to) {
    const TransitionKind kind = TransitionKindFor(variables.ValueOf(u"FX"), variables.ValueOf(u"WIZARD"));
    // A plain Show covers four cases: no outgoing window, the same window twice, an outgoing
    // window already hidden, and an FX that asks for no effect.
    if (!from || from == &to || !from->IsVisible() || kind == TransitionKind::None) {
        to.Show();
        return;
    }
    const uintptr_t a = from->Handle();
    const uintptr_t b = to.Handle();
    // Taken before anything changes, so the incoming window ends up where the outgoing one stood
    // when the change began.
    const ControlBounds place = from->WindowBounds();
    {
        SystemAnimationsOff animations(effects, a, b);
        effects.SetOpacity(b, 0);
        if (variables.ValueOf(u"FXGROUND") == u"BACKGROUND") {
            to.ShowWithoutActivation();
        } else {
            to.Show();
        }
        // A window without a client area to draw is shown without animation. The job ends
        // (A paints itself again) before B takes A's place.
        if (Result<std::unique_ptr<TransitionCanvas>> canvas = effects.BeginTransition(a, b, true); canvas.ok()) {
            RunTransition(effects, **canvas, kind, TransitionMilliseconds(variables.ValueOf(u"FXTIME")),
                          (*canvas)->Width());
        }
        // This runs whether or not the canvas could be made, so the incoming window takes the old
        // place in both cases.
        to.MoveTo(place.left, place.top);
        effects.SetOpacity(b, 255);
        effects.Activate(b);
        effects.SetOpacity(b, std::nullopt);
    }
}

}  // namespace zev
