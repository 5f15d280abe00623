// The animated change between wizard dialogs: the choice of animation, its duration, the
// easing, where each frame puts the two pictures, the pacing by the display, and the
// window effects switched on and off around it.
#include <gtest/gtest.h>

#include "platform/fake/fake_form_window.h"
#include "tests/unit/command_script.h"
#include "ui/glass_frame.h"
#include "ui/pool_template.h"
#include "ui/transition.h"

namespace zev {
namespace {

// FX picks the kind by exact, case-sensitive match. FADE fades whatever WIZARD says, and SLIDE
// goes backwards only for BACK, forwards even for an empty WIZARD. Lower-case or unknown names
// give None. The duration text must be a whole number: empty text or text such as "1.5" falls back
// to 1000, and "-40" is held at 0.
TEST(Transition, VariablesChooseTheAnimationAndItsDuration) {
    struct Case {
        const char16_t* fx;
        const char16_t* wizard;
        TransitionKind kind;
    };
    const Case cases[] = {
        {u"FADE", u"NEXT", TransitionKind::Fade},          {u"FADE", u"BACK", TransitionKind::Fade},
        {u"SLIDE", u"NEXT", TransitionKind::SlideForwards}, {u"SLIDE", u"", TransitionKind::SlideForwards},
        {u"SLIDE", u"BACK", TransitionKind::SlideBackwards}, {u"slide", u"BACK", TransitionKind::None},
        {u"", u"NEXT", TransitionKind::None},               {u"WIPE", u"NEXT", TransitionKind::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransitionKindFor(c.fx, c.wizard), c.kind) << ToUtf8(c.fx) << " " << ToUtf8(c.wizard);
    const std::pair<const char16_t*, uint32_t> durations[] = {
        {u"", 1000}, {u"abc", 1000}, {u"1.5", 1000}, {u"0", 0}, {u"250", 250}, {u"-40", 0}};
    for (const auto& [text, milliseconds] : durations)
        EXPECT_EQ(TransitionMilliseconds(text), milliseconds) << ToUtf8(text);
}

// The eased value stays exactly 0 up to progress 0.04 and first rises by 0.05. It is symmetric
// about the midpoint, so 0.25 gives 0.1421875 and 0.75 gives 1 minus that, and it ends at exactly
// 1. The loop samples 1001 points to check that it never falls back and never passes 1.
TEST(Transition, EasingStartsLateEndsAtOneAndStaysInItsRange) {
    const std::pair<float, float> points[] = {{0.0f, 0.0f},         {0.02f, 0.0f},  {0.04f, 0.0f},
                                              {0.25f, 0.1421875f},  {0.5f, 0.5f},   {0.75f, 0.8578125f},
                                              {1.0f, 1.0f}};
    for (const auto& [t, e] : points) EXPECT_NEAR(TransitionEase(t), e, 1e-5f) << t;
    EXPECT_GT(TransitionEase(0.05f), 0.0f);
    float previous = 0.0f;
    for (int step = 0; step <= 1000; ++step) {
        const float e = TransitionEase(static_cast<float>(step) / 1000.0f);
        EXPECT_GE(e, previous) << step;
        EXPECT_LE(e, 1.0f) << step;
        previous = e;
    }
}

TEST(Transition, FramesPlaceBothPicturesByTheEasedProgress) {
    struct Case {
        TransitionKind kind;
        float e;
        TransitionFrame frame;
    };
    const Case cases[] = {
        {TransitionKind::Fade, 0.0f, {0, 255, 0, 0}},
        {TransitionKind::Fade, 0.25f, {0, 191, 0, 64}},
        {TransitionKind::Fade, 1.0f, {0, 0, 0, 255}},
        {TransitionKind::SlideForwards, 0.0f, {0, 255, 400, 255}},
        {TransitionKind::SlideForwards, 0.3f, {-120, 255, 280, 255}},
        {TransitionKind::SlideForwards, 1.0f, {-400, 255, 0, 255}},
        {TransitionKind::SlideBackwards, 0.3f, {120, 255, -280, 255}},
        {TransitionKind::SlideBackwards, 1.0f, {400, 255, 0, 255}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComposeTransitionFrame(c.kind, c.e, 400), c.frame) << static_cast<int>(c.kind) << " " << c.e;
}

TEST(Transition, DisplayPacesTheFramesAndEveryFrameYields) {
    // The wait is 1000 over the refresh rate, truncated: 60 gives 16, 144 gives 6 and 31 gives 32.
    // The shown rates 0, 30 and 240 give no wait.
    const std::pair<uint32_t, uint32_t> waits[] = {{0, 0}, {30, 0}, {31, 32}, {60, 16}, {144, 6}, {200, 5}, {240, 0}};
    for (const auto& [rate, wait] : waits) EXPECT_EQ(FrameWaitMilliseconds(rate), wait) << rate;

    fake::FakePlatform fake;
    auto& effects = fake.ui.effects;
    auto canvas = effects.BeginTransition(1, 2, true);
    ASSERT_TRUE(canvas.ok());
    // Each frame costs the fake clock 17 ms, a 16 ms wait and a 1 ms yield. A 100 ms slide
    // therefore stops after the frame at 85 ms, because the next one at 102 ms would pass the
    // duration, and no frame is drawn at progress 1.
    RunTransition(effects, **canvas, TransitionKind::SlideForwards, 100, 400);
    // Frame 0, then one frame at 0, 17, 34, 51, 68 and 85 milliseconds.
    ASSERT_EQ(effects.frames.size(), 7u);
    EXPECT_EQ(effects.frames[0], (TransitionFrame{0, 255, 400, 255}));
    EXPECT_EQ(effects.frames[1], (TransitionFrame{0, 255, 400, 255}));
    // The last frame sits at 85/100 = 0.85 of the duration, passed through the easing before
    // placing.
    EXPECT_EQ(effects.frames[6], ComposeTransitionFrame(TransitionKind::SlideForwards, TransitionEase(0.85f), 400));
    EXPECT_EQ(std::count(effects.events.begin(), effects.events.end(), u"sleep 16"), 6);
    EXPECT_EQ(std::count(effects.events.begin(), effects.events.end(), u"sleep 1"), 6);

    effects.frames.clear();
    // A zero duration draws only the opening frame, so the fade's last frame leaves the outgoing
    // picture fully shown.
    RunTransition(effects, **canvas, TransitionKind::Fade, 0, 400);
    EXPECT_EQ(effects.frames, std::vector<TransitionFrame>{(TransitionFrame{0, 255, 0, 0})});
}

// Two fake form windows share one event sink that ignores every event: a is placed at 30,40 and
// shown, while b stays hidden. They serve as ShowAfter's outgoing and incoming dialogs.
class ShowAfterTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto* window : {&a, &b}) {
            auto made = fake.ui.CreateFormWindow(FormWindowLayout{}, events);
            ASSERT_TRUE(made.ok());
            *window = std::move(*made);
        }
        a->MoveTo(30, 40);
        a->Show();
    }
    std::vector<Text>& effects() { return fake.ui.effects.events; }
    Text H(const std::unique_ptr<FormWindow>& window) { return FromInt(static_cast<int64_t>(window->Handle())); }

    struct NoEvents final : FormWindowEvents {
        void OnControlEvent(int32_t, ControlEvent) override {}
        bool OnCloseRequest() override { return true; }
        void OnArrowKey(bool) override {}
        void OnTimer() override {}
        void OnLinkClick(int32_t, size_t) override {}
    } events;
    fake::FakePlatform fake;
    TVariableManager variables;
    std::unique_ptr<FormWindow> a, b;
};

// FXTIME 34 gives frames at 0 and 17 ms, and 17/34 = 0.5 eases to 0.5. A backwards slide over the
// 400 width, as the −400 opening frame shows, then puts the pictures at +200 and −200. The
// expected events fix the order: animations off for both windows and b transparent before the
// transition begins, then b opaque, activated, opacity off, and animations back on last.
TEST_F(ShowAfterTest, SlideRunsWithSystemAnimationsOffAndEndsActiveOpaqueInPlace) {
    variables.SetItem(u"FX", u"SLIDE");
    variables.SetItem(u"WIZARD", u"BACK");
    variables.SetItem(u"FXTIME", u"34");
    ShowAfter(fake.ui.effects, variables, a.get(), *b);
    EXPECT_EQ(effects(), (std::vector<Text>{u"animations " + H(a) + u" off", u"animations " + H(b) + u" off",
                                            u"opacity " + H(b) + u" 0", u"begin " + H(a) + u" " + H(b),
                                            u"frame 0 255 -400 255", u"frame 0 255 -400 255", u"sleep 16",
                                            u"sleep 1", u"frame 200 255 -200 255", u"sleep 16", u"sleep 1",
                                            u"end, children shown", u"opacity " + H(b) + u" 255",
                                            u"activate " + H(b), u"opacity " + H(b) + u" off",
                                            u"animations " + H(a) + u" on", u"animations " + H(b) + u" on"}));
    EXPECT_TRUE(b->IsVisible());
    EXPECT_EQ(b->WindowBounds().left, 30);
    EXPECT_EQ(b->WindowBounds().top, 40);
}

// With FXGROUND set to BACKGROUND, b appears through ShowWithoutActivation and never through a
// plain Show.
TEST_F(ShowAfterTest, BackgroundShowDoesNotActivateWhileItRuns) {
    variables.SetItem(u"FX", u"FADE");
    variables.SetItem(u"FXGROUND", u"BACKGROUND");
    variables.SetItem(u"FXTIME", u"0");
    ShowAfter(fake.ui.effects, variables, a.get(), *b);
    const std::vector<Text> calls = fake.ui.form_calls.Texts();
    EXPECT_NE(std::find(calls.begin(), calls.end(), u"ShowWithoutActivation"), calls.end());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), u"Show"), 1);  // a's, in SetUp
    EXPECT_TRUE(b->IsVisible());
}

// Nothing at all is recorded without an outgoing window, when the outgoing window is the incoming
// one, or when FX is not an exact upper-case animation name.
TEST_F(ShowAfterTest, NothingIsAnimatedWithoutAnOutgoingWindowOrAnimationOrPicture) {
    variables.SetItem(u"FX", u"FADE");
    ShowAfter(fake.ui.effects, variables, nullptr, *b);
    ShowAfter(fake.ui.effects, variables, b.get(), *b);
    EXPECT_TRUE(effects().empty());
    variables.SetItem(u"FX", u"Fade");
    ShowAfter(fake.ui.effects, variables, a.get(), *b);
    EXPECT_TRUE(effects().empty());
    // A window without a client area: no frames, but the effects are undone all the same.
    variables.SetItem(u"FX", u"FADE");
    fake.ui.effects.empty_windows = {a->Handle()};
    ShowAfter(fake.ui.effects, variables, a.get(), *b);
    EXPECT_EQ(std::count_if(effects().begin(), effects().end(), [](const Text& e) { return e.starts_with(u"frame"); }),
              0);
    // The undo ends as after a full run: b's opacity off, then the animations of both windows back
    // on.
    EXPECT_EQ(effects().back(), u"animations " + H(b) + u" on");
    EXPECT_EQ(effects()[effects().size() - 3], u"opacity " + H(b) + u" off");
}

// The fields read enabled, then the left, top, right and bottom margins, then whether the whole
// client is glass. Margins scale by dots per inch over 96, halves rounding up: at 120 dpi, 37 ×
// 1.25 = 46.25 gives 46.
TEST(GlassFrame, MarginsScaleToTheScreenAndGlassDragsTheWindow) {
    const GlassFrame frame{true, 5, 37, 5, 41, false};
    EXPECT_EQ(ScaleGlassMargins(frame, 96), frame);
    EXPECT_EQ(ScaleGlassMargins(frame, 144), (GlassFrame{true, 8, 56, 8, 62, false}));  // 7.5 and 55.5 round up
    EXPECT_EQ(ScaleGlassMargins(frame, 120), (GlassFrame{true, 6, 46, 6, 51, false}));
    struct Case {
        GlassFrame frame;
        int32_t x, y;
        bool caption;
    };
    // On a 400 × 300 client with margins 5, 40, 5, 40, a point inside any margin band drags the
    // window, such as x = 2 or 397, or y = 10 or 265; (100,100) does not. A whole sheet drags from
    // anywhere and a disabled frame from nowhere, and x = 400 lies outside the client.
    const Case cases[] = {
        {{true, 5, 40, 5, 40, false}, 100, 10, true},   {{true, 5, 40, 5, 40, false}, 100, 100, false},
        {{true, 5, 40, 5, 40, false}, 2, 100, true},    {{true, 5, 40, 5, 40, false}, 397, 100, true},
        {{true, 5, 40, 5, 40, false}, 100, 265, true},  {{true, 0, 0, 0, 0, true}, 200, 150, true},
        {{false, 5, 40, 5, 40, true}, 100, 10, false},  {{true, 5, 40, 5, 40, false}, 400, 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlassHitIsCaption(c.frame, 400, 300, c.x, c.y), c.caption) << c.x << "," << c.y;
}

// The shape covers the top band, or the whole client for a sheet of glass. It takes the themed
// colour only when both the styles and vista flags are set, the plain one otherwise. The first
// field is set where the form colour is white and a flag is off. Margins without a top band give
// no colour or bounds, and a disabled frame gives the default look.
TEST(GlassFrame, WithoutCompositionAShapeStandsForTheGlass) {
    struct Case {
        GlassFrame frame;
        std::optional<uint32_t> colour;
        bool styles;
        bool vista;
        GlassFallback look;
    };
    const Case cases[] = {
        {{true, 0, 50, 0, 0, false}, 0xFFFFFF, true, true, {false, kThemedGlassShapeColour, {0, 0, 400, 50}}},
        {{true, 0, 50, 0, 0, false}, 0xFFFFFF, false, true, {true, kPlainGlassShapeColour, {0, 0, 400, 50}}},
        {{true, 0, 50, 0, 0, false}, 0xFFFFFF, true, false, {true, kPlainGlassShapeColour, {0, 0, 400, 50}}},
        {{true, 0, 50, 0, 0, true}, 0xF0F0F0, false, true, {false, kPlainGlassShapeColour, {0, 0, 400, 300}}},
        {{true, 10, 0, 10, 10, false}, 0xFFFFFF, false, false, {true, std::nullopt, {}}},
        {{false, 0, 50, 0, 0, false}, 0xFFFFFF, false, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlassLookWithoutComposition(c.frame, c.colour, c.styles, c.vista, 400, 300), c.look)
            << c.frame.top << " " << c.styles << c.vista;
}

// A white 300 × 200 form with a 48-pixel glass top and one label gets a plain-coloured shape over
// 0,0 to 300,48. It is added as the first control, so it sits behind the label.
TEST(GlassFrame, FormWithGlassGetsItsShapeBehindTheControlsWhereGlassCannotShow) {
    testing::CommandScript run;
    DialogServices services(run.fake.platform, run.variables);
    const Text path = u"C:\Temp\zev1\glass.dfm";
    run.fake.files.AddFile(path,
                           "object Glass: TPoolTemplate\n  ClientWidth = 300\n  ClientHeight = 200\n"
                           "  Color = clWhite\n  GlassFrame.Enabled = True\n  GlassFrame.Top = 48\n"
                           "  object Title: TLabel\n    Caption = 'Title'\n  end\nend\n");
    auto made = TPoolTemplate::Create(services, path);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TPoolTemplate>>(made));
    auto& form = *std::get<std::unique_ptr<TPoolTemplate>>(made);
    auto* window = static_cast<fake::FakeFormWindow*>(form.window());
    const std::vector<Text> calls = run.fake.ui.form_calls.Texts();
    const auto first_add = std::find_if(calls.begin(), calls.end(), [](const Text& c) { return c.starts_with(u"AddControl"); });
    ASSERT_NE(first_add, calls.end());
    EXPECT_EQ(*first_add, u"AddControl 2");  // the shape, before the label (id 1)
    const auto& shape = window->Control(2);
    EXPECT_EQ(shape.layout.kind, ControlKind::Shape);
    EXPECT_EQ(shape.layout.colour, std::optional<uint32_t>(kPlainGlassShapeColour));
    EXPECT_EQ(shape.layout.bounds, (ControlBounds{0, 0, 300, 48}));
    EXPECT_FALSE(window->layout().colour.has_value());  // white became the button face
}

// Disabled glass or no composition gives no extension. A sheet of glass extends by −1 on every
// side whatever its margins; otherwise the scaled margins pass through unchanged.
TEST(GlassFrame, CompositionExtendsTheFrameByTheScaledMargins) {
    struct Case {
        GlassFrame scaled;
        bool composition;
        std::optional<GlassMargins> extension;
    };
    const Case cases[] = {
        {{true, 8, 56, 8, 62, false}, true, GlassMargins{8, 56, 8, 62}},
        {{true, 8, 56, 8, 62, true}, true, GlassMargins{-1, -1, -1, -1}},
        {{true, 0, 0, 0, 0, true}, true, GlassMargins{-1, -1, -1, -1}},
        {{true, 8, 56, 8, 62, false}, false, std::nullopt},
        {{false, 8, 56, 8, 62, true}, true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameExtension(c.scaled, c.composition), c.extension)
            << c.scaled.enabled << c.scaled.sheet_of_glass << c.composition;
}

// The first show extends the frame once, by the margins at the screen's resolution; a
// form without composition gets its shape instead and no extension.
TEST(GlassFrame, FirstShowExtendsTheFrameAtTheScreensResolution) {
    // At 144 dpi the margins 5, 37, 5, 41 scale to 8, 56, 8, 62. BeforeFirstShow runs twice, yet
    // exactly one glass event is expected with composition, and none without.
    for (const bool composition : {true, false}) {
        SCOPED_TRACE(composition);
        testing::CommandScript run;
        run.fake.system.glass_available = composition;
        run.fake.ui.effects.dots_per_inch = 144;
        DialogServices services(run.fake.platform, run.variables);
        const Text path = u"C:\\Temp\\zev1\\glass.dfm";
        run.fake.files.AddFile(path,
                               "object Glass: TPoolTemplate\n  ClientWidth = 300\n  ClientHeight = 200\n"
                               "  GlassFrame.Enabled = True\n  GlassFrame.Left = 5\n  GlassFrame.Top = 37\n"
                               "  GlassFrame.Right = 5\n  GlassFrame.Bottom = 41\nend\n");
        auto made = TPoolTemplate::Create(services, path);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TPoolTemplate>>(made));
        auto& form = *std::get<std::unique_ptr<TPoolTemplate>>(made);
        form.BeforeFirstShow();
        form.BeforeFirstShow();
        std::vector<Text> glass;
        for (const Text& event : run.fake.ui.effects.events)
            if (event.starts_with(u"glass ")) glass.push_back(event);
        const Text handle = FromInt(static_cast<int64_t>(form.Handle()));
        EXPECT_EQ(glass, composition ? std::vector<Text>{u"glass " + handle + u" 8 56 8 62"} : std::vector<Text>{});
    }
}

}  // namespace
}  // namespace zev
