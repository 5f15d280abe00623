// The progress channel from the workers' variables to the dialog on the screen and the
// taskbar button: the 31-bit scaling, the taskbar's states and values, the override that
// boxes and balloons put on it, the watchdog's decisions, and the wizard in the tray.
#include <gtest/gtest.h>

#include "engines/native_engine.h"
#include "interpreter/taskbar_progress.h"
#include "interpreter/worker_runner.h"
#include "platform/fake/fake_form_window.h"
#include "tests/unit/command_script.h"
#include "ui/dialog_engine.h"
#include "ui/progress_display.h"

namespace zev {
namespace {

using fake::FakeFormWindow;

// Each division by 1024 truncates toward zero. For example, 5000000000 / 1024 = 4882812.5 becomes
// 4882812, and 2500000000 / 1024 becomes 2441406. 2147483648 needs one division and gives 2097152.
// A minimum below the 31-bit range forces scaling too: -3000000000 becomes -2929687, and 10
// becomes 0.
TEST(ProgressScaling, RangesBeyondThirtyOneBitsAreDividedBy1024UntilTheyFit) {
    struct Case {
        ProgressRange given;
        ProgressRange shown;
    };
    const Case cases[] = {
        {{0, 100, 40}, {0, 100, 40}},
        {{0, 2147483647, 5}, {0, 2147483647, 5}},
        {{0, 2147483648, 2147483648}, {0, 2097152, 2097152}},
        {{0, 5000000000, 2500000000}, {0, 4882812, 2441406}},
        // Three times: 2^52 and 2^42 and 2^32 are all beyond 31 bits.
        {{1024, 4503599627370496, 2251799813685248}, {0, 4194304, 2097152}},
        {{-3000000000, 10, 0}, {-2929687, 0, 0}},
    };
    for (const Case& c : cases) {
        // All three values are divided by the same factor, so position and range keep their ratio.
        EXPECT_EQ(ScaleToThirtyOneBits(c.given), c.shown) << c.given.maximum;
        const ProgressRange shown = ScaleToThirtyOneBits(c.given);
        EXPECT_LE(shown.maximum, INT32_MAX);
        EXPECT_GE(shown.minimum, INT32_MIN);
    }
}

TEST(TaskbarProgressPlan, ModeAndCustomValuesDecideStateAndValue) {
    using S = TaskbarState;
    // This builds a step that sets only a value, with no state.
    const auto value = [](uint64_t completed, uint64_t total) { return TaskbarStep{std::nullopt, completed, total}; };
    struct Case {
        TaskbarSettings settings;
        std::vector<TaskbarStep> steps;
    };
    // Settings are mode, custom flag, custom value and custom maximum. The plan is called with
    // position 30 of 60. MARQUEE gives Indeterminate and no value even when custom values are set.
    // ERROR and PAUSE add their state after the value. The custom flag accepts "true" in lower
    // case.
    const Case cases[] = {
        {{u"", u"", u"", u""}, {{S::Normal}, value(30, 60)}},
        {{u"NORMAL", u"FALSE", u"7", u"9"}, {{S::Normal}, value(30, 60)}},
        {{u"MARQUEE", u"TRUE", u"7", u"9"}, {{S::Indeterminate}}},
        {{u"ERROR", u"", u"", u""}, {{S::Normal}, value(30, 60), {S::Error}}},
        {{u"PAUSE", u"", u"", u""}, {{S::Normal}, value(30, 60), {S::Paused}}},
        // The custom value replaces the position; the paused state comes after it.
        {{u"PAUSE", u"TRUE", u"75", u"300"}, {{S::Normal}, value(75, 300), {S::Paused}}},
        {{u"", u"true", u"1", u"4"}, {{S::Normal}, value(1, 4)}},
        // Letter case of the mode counts; custom values that are no numbers set no value.
        {{u"marquee", u"TRUE", u"half", u"4"}, {{S::Normal}}},
        {{u"", u"TRUE", u"-5", u"4"}, {{S::Normal}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlanTaskbarProgress(c.settings, 30, 60), c.steps)
            << ToUtf8(c.settings.progress_mode) << " " << ToUtf8(c.settings.custom_enabled);
}

class TaskbarTest : public ::testing::Test {
protected:
    fake::FakePlatform fake;
    TVariableManager variables;
    // The taskbar writes its states and events to the fake notifications and reads PROGRESSMODE
    // from these variables.
    TaskbarProgress taskbar{fake.ui.notifications, variables, fake.system};
    std::vector<Text>& events = fake.ui.notifications.events;
};

TEST_F(TaskbarTest, OverrideShowsErrorOrPauseAndPutsTheModeBack) {
    struct Case {
        const char16_t* mode;
        bool error;
        const char16_t* during;
        TaskbarState state_during;
        TaskbarState state_after;
    };
    // During the scope an error shows ERROR and otherwise PAUSE. Afterwards the saved mode comes
    // back and the state follows it: an empty mode gives Normal and MARQUEE gives Indeterminate.
    const Case cases[] = {
        {u"MARQUEE", true, u"ERROR", TaskbarState::Error, TaskbarState::Indeterminate},
        {u"", false, u"PAUSE", TaskbarState::Paused, TaskbarState::Normal},
        {u"PAUSE", true, u"ERROR", TaskbarState::Error, TaskbarState::Paused},
    };
    for (const Case& c : cases) {
        variables.SetItem(u"PROGRESSMODE", c.mode);
        {
            // Leaving this block ends the override.
            TaskbarOverrideScope shown(taskbar, c.error);
            EXPECT_EQ(variables.ValueOf(u"PROGRESSMODE"), c.during);
            EXPECT_EQ(fake.ui.notifications.state, c.state_during);
            EXPECT_TRUE(taskbar.override_active());
        }
        EXPECT_EQ(variables.ValueOf(u"PROGRESSMODE"), c.mode);
        EXPECT_EQ(fake.ui.notifications.state, c.state_after);
        EXPECT_FALSE(taskbar.override_active());
    }
}

TEST_F(TaskbarTest, NestedOverrideKeepsTheFirstSavedModeAndOffAloneChangesNothing) {
    variables.SetItem(u"PROGRESSMODE", u"MARQUEE");
    // The second call is made while the first is still active, so it changes the shown mode to
    // ERROR but not the saved one.
    taskbar.Override(true, false);
    taskbar.Override(true, true);
    EXPECT_EQ(variables.ValueOf(u"PROGRESSMODE"), u"ERROR");
    // The first call with false puts back the mode saved by the first override.
    taskbar.Override(false, false);
    EXPECT_EQ(variables.ValueOf(u"PROGRESSMODE"), u"MARQUEE");
    // Nothing was saved: a mode the script set since stays.
    variables.SetItem(u"PROGRESSMODE", u"PAUSE");
    // With no override active, this call leaves the mode alone, and the state follows the script's
    // PAUSE.
    taskbar.Override(false, false);
    EXPECT_EQ(variables.ValueOf(u"PROGRESSMODE"), u"PAUSE");
    EXPECT_EQ(fake.ui.notifications.state, TaskbarState::Paused);
}

TEST_F(TaskbarTest, BalloonPausesTheButtonUntilItsTimeHasPassed) {
    // A 10-second balloon shown at tick 10000 keeps the button paused until tick 20000, that is
    // 10000 + 10 × 1000.
    fake.system.tick = 10000;
    taskbar.BalloonShown(10);
    EXPECT_EQ(fake.ui.notifications.state, TaskbarState::Paused);
    fake.system.tick = 19999;
    // The end of the pause is only noticed on a Tick call.
    taskbar.Tick();
    EXPECT_EQ(fake.ui.notifications.state, TaskbarState::Paused);
    fake.system.tick = 20000;
    taskbar.Tick();
    EXPECT_EQ(fake.ui.notifications.state, TaskbarState::Normal);
    EXPECT_FALSE(taskbar.override_active());
}

TEST(Watchdog, GivesUpOnlyAWorkerSilentSinceItsLastLookOrALaunch) {
    struct Case {
        bool watches_progress;
        const char16_t* last_active;
        const char16_t* last_delegate;
        WatchdogVerdict verdict;
    };
    // With progress watched, a later launch time (5900 after 1000) gives Restart, and so does a
    // launch with no activity time at all. No later launch, or no times at all, gives GiveUp. A
    // timer that does not watch progress always gives up in these rows.
    const Case cases[] = {
        {true, u"1000", u"1000", WatchdogVerdict::GiveUp},
        {true, u"1000", u"5900", WatchdogVerdict::Restart},
        {true, u"", u"5900", WatchdogVerdict::Restart},
        {true, u"", u"", WatchdogVerdict::GiveUp},
        {false, u"1000", u"5900", WatchdogVerdict::GiveUp},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WatchdogTick(c.watches_progress, c.last_active, c.last_delegate), c.verdict)
            << c.watches_progress << " " << ToUtf8(c.last_active) << " " << ToUtf8(c.last_delegate);
    // The launch timers are the only ones that do not look at the progress.
    for (const WatchdogTimer& timer : kWatchdogTimers)
        EXPECT_EQ(timer.watches_progress, Text(timer.name) != u"traxTimer" && Text(timer.name) != u"traTimer")
            << ToUtf8(timer.name);
}

// The deferred list's replay shows its files' bytes: an Install Files entry weighs what
// its media files hold when it is recorded (a missing one nothing), so the bar fills as
// they are copied instead of standing full from the first file on.
TEST(NativeProgress, InstallFilesWeighsItsMediaFilesAndTheReplayEndsAtTheMaximum) {
    testing::CommandScript script;
    // The native engine is connected and enabled with its changes deferred until Apply Changes, so
    // Install Files is recorded and weighed first.
    ConnectNativeEngine(script.context);
    script.Set(u"NATIVE_ENGINE", u"TRUE");
    script.Set(u"DELAYUNTIL_APPLYCHANGES", u"TRUE");
    script.Set(u"ALLUSERS", u"FALSE");
    script.Set(u"NATIVE_HARDLINK", u"FALSE");
    script.fake.files.AddFolder(u"C:\\Windows");
    script.fake.files.AddFile(u"C:\\Setup\\a.bin", std::string(300, 'a'));
    script.fake.files.AddFile(u"C:\\Setup\\b.bin", std::string(700, 'b'));
    // The third parameter is the target folder; the rest up to twelve are FALSE.
    std::vector<Text> parameters{u"", u"", u"C:\\App"};
    parameters.resize(12, u"FALSE");
    const size_t index = script.Add(u"Install Files", parameters);
    // Section 10 links header H1 to the Install Files statement, and section 13 lists that
    // header's files, each followed by an empty line.
    auto& headers = script.script.Sections().Section(10);
    headers.push_back(u"H1");
    headers.push_back(FromInt(static_cast<int64_t>(index)));
    auto& table = script.script.Sections().Section(13);
    for (const char16_t* line : {u"H1", u"NEWHEADER", u"a.bin", u"", u"b.bin", u"", u"missing.bin", u""})
        table.push_back(line);
    script.Add(u"Apply Changes", {u"", u"RESULT", u"TRUE", u"FALSE"});
    script.Run({u"/s", u"OVERRIDECACHE=C:\\Cache\\"});
    // 300 + 700 bytes, with nothing for missing.bin, gives 1000.
    EXPECT_EQ(NativeEngineOf(script.context).changes.WeightTotal(), 1000u);
    EXPECT_EQ(script.variables.ValueOf(u"QUIB_thMax"), u"1000");
    // The copies and the folder they needed, made on the way (a change of its own that the
    // list does not weigh).
    EXPECT_EQ(script.variables.ValueOf(u"QUIB_thProgress"), u"2024");
}

// A rollback publishes its progress backwards: it ends at the empty bar of the logged
// changes' weights, where an install ends full.
TEST(NativeProgress, RollbackRunsTheBarBackToEmpty) {
    testing::CommandScript script;
    ConnectNativeEngine(script.context);
    script.Set(u"NATIVE_ENGINE", u"TRUE");
    script.Set(u"DELAYUNTIL_APPLYCHANGES", u"TRUE");
    script.Set(u"ALLUSERS", u"FALSE");
    // On an error the native engine aborts, so the run ends with CANCEL and the logged changes are
    // undone.
    script.Set(u"NATIVE_ERROR", u"ABORT");
    script.fake.files.AddFolder(u"C:\\Windows");
    // The parent key exists in the 64-bit view, so the writes below it can be made and then rolled
    // back.
    script.fake.registry.CreateKey(RegistryView::Bits64, RegistryRoot::CurrentUser, u"Software").OrThrow();
    script.Add(u"Create Folder", {u"C:\\App\\New"});
    script.Add(u"Write Registry", {u"0", u"1", u"Software\\X", u"V", u"new", u"TRUE", u"FALSE"});
    script.Add(u"Write Registry", {u"0", u"1", u"Software\\X", u"N", u"abc", u"FALSE", u"TRUE"});
    script.Add(u"Apply Changes", {u"", u"RESULT", u"TRUE", u"FALSE"});
    script.Run({u"/s", u"OVERRIDECACHE=C:\\Cache\\"});
    EXPECT_EQ(script.Value(u"RESULT"), u"CANCEL");
    // The created folder's parent is gone too, so the rollback undid the folder made on the way.
    EXPECT_FALSE(script.fake.files.FolderExists(u"C:\\App"));
    const std::optional<int64_t> maximum = ParseInt(script.variables.ValueOf(u"QUIB_thMax"));
    ASSERT_TRUE(maximum.has_value());
    EXPECT_GT(*maximum, 0);
    // The maximum stays the positive weight total while the position ends at 0.
    EXPECT_EQ(script.variables.ValueOf(u"QUIB_thProgress"), u"0");
}

// File names are appended to this folder directly, so it keeps its trailing backslash.
constexpr char16_t kSupport[] = u"C:\\Temp\\zev1\\";

std::string ProgressPage() {
    // The tests reach the status text, the Tag 1 bar and the Tag 100 bar bound to SHARE as
    // controls 1, 2 and 3, in the order they are declared.
    return "object Progress: TPoolTemplate\n  Caption = 'Progress'\n  ClientWidth = 400\n  ClientHeight = 300\n"
           "  object Status: TStaticText\n    Tag = 1\n  end\n"
           "  object Bar: TProgressBar\n    Tag = 1\n  end\n"
           "  object Share: TProgressBar\n    Tag = 100\n    Hint = 'SHARE'\n  end\n"
           "  object Next: TButton\n    Tag = 1\n    Caption = 'Next'\n  end\n"
           "end\n";
}

class ProgressPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each form file needs its .zevf companion next to it.
        run.fake.files.AddFile(Text(kSupport) + u"progress.dfm", ProgressPage());
        run.fake.files.AddFile(Text(kSupport) + u"progress.dfm.zevf", "");
        run.fake.files.AddFile(Text(kSupport) + u"other.dfm", ProgressPage());
        run.fake.files.AddFile(Text(kSupport) + u"other.dfm.zevf", "");
        run.context.log.SetPath(u"C:\\log.txt");
        engine = std::make_unique<DialogEngine>(run.context);
        engine->Initialise(kSupport);
        // Load returns -1 when a form cannot be loaded.
        ASSERT_NE(engine->Load(u"1", Text(kSupport) + u"progress.dfm"), -1);
        ASSERT_NE(engine->Load(u"2", Text(kSupport) + u"other.dfm"), -1);
        // Form 1 is prepared and shown, so it has a window when each test starts.
        engine->Prepare(u"1");
        engine->Show(u"1", false);
        // Each display has a window of its own: the one the form has now.
        form = static_cast<FakeFormWindow*>(engine->FormOf(u"1")->window());
    }
    // The helper refreshes form 1. The result is true when QUIB_IsCancelled holds a true value, as
    // the cancellation test shows.
    bool Refresh(TextView text, bool propagate, int64_t minimum, int64_t maximum, int64_t position) {
        return RefreshProgressDisplay(engine->services(), engine->FormOf(u"1"), text, propagate, minimum, maximum,
                                      position);
    }
    std::vector<Text>& events() { return run.fake.ui.notifications.events; }

    testing::CommandScript run;
    std::unique_ptr<DialogEngine> engine;
    FakeFormWindow* form = nullptr;
};

TEST_F(ProgressPageTest, WorkerValuesReachTheBarsAndTheTaskbarScaled) {
    run.variables.SetItem(u"QUIB_thProgressText", u"Copying big.bin");
    run.variables.SetItem(u"QUIB_thMin", u"0");
    run.variables.SetItem(u"QUIB_thMax", u"5000000000");
    run.variables.SetItem(u"QUIB_thProgress", u"2500000000");
    run.variables.SetItem(u"SHARE", u"35");
    events().clear();
    // $QUIB$ takes the worker's QUIB_thProgressText. The worker's range wins over the 0 to 100
    // passed in, and it is scaled to 31 bits the same way for the bar and the taskbar value.
    EXPECT_FALSE(Refresh(u"$QUIB$", true, 0, 100, 0));
    EXPECT_EQ(form->Control(1).text, u"Copying big.bin");
    EXPECT_EQ(form->Control(2).maximum, 4882812);
    EXPECT_EQ(form->Control(2).position, 2441406);
    EXPECT_EQ(form->Control(3).maximum, 100);
    EXPECT_EQ(form->Control(3).position, 35);
    EXPECT_EQ(events(), (std::vector<Text>{u"taskbar 0", u"taskbar value 2441406/4882812"}));
    // With propagation on and no cancellation, FALSE is written back for the worker.
    EXPECT_EQ(run.variables.ValueOf(u"QUIB_thCancelled"), u"FALSE");
}

TEST_F(ProgressPageTest, ModesShowOnTheTagOneBarAndBadValuesFillTheBars) {
    struct Case {
        const char16_t* mode;
        ProgressBarMode look;
        int32_t position;  // of the Tag 1 bar; a marquee keeps the one it had
    };
    // A marquee leaves the bar's position alone (0 after the reset). The other modes set the
    // position to 20, and an unknown mode looks Normal.
    const Case cases[] = {
        {u"MARQUEE", ProgressBarMode::Marquee, 0},
        {u"ERROR", ProgressBarMode::Error, 20},
        {u"PAUSE", ProgressBarMode::Paused, 20},
        {u"OTHER", ProgressBarMode::Normal, 20},
    };
    for (const Case& c : cases) {
        run.variables.SetItem(u"PROGRESSMODE", c.mode);
        form->Control(2).position = 0;
        Refresh(u"x", false, 0, 40, 20);
        EXPECT_EQ(form->Control(2).progress_mode, c.look) << ToUtf8(c.mode);
        EXPECT_EQ(form->Control(2).position, c.position) << ToUtf8(c.mode);
    }
    run.variables.SetItem(u"PROGRESSMODE", u"");
    run.variables.SetItem(u"SHARE", u"many");
    // Equal minimum and maximum fill the bar. The text $IGNORE$ keeps the status text from before,
    // and a SHARE value that is not a number fills its bar.
    Refresh(u"$IGNORE$", false, 50, 50, 0);
    EXPECT_EQ(form->Control(1).text, u"x");
    EXPECT_EQ(form->Control(2).position, form->Control(2).maximum);
    EXPECT_EQ(form->Control(3).position, 100);
}

TEST_F(ProgressPageTest, CancellationIsPropagatedOnlyWhenAskedAndSilentRunsShowNothing) {
    run.variables.SetItem(u"QUIB_IsCancelled", u"true");
    run.variables.SetItem(u"QUIB_thCancelled", u"unchanged");
    // Without propagation the worker's variable stays untouched, even though the refresh reports
    // the cancellation.
    EXPECT_TRUE(Refresh(u"a", false, 0, 10, 5));
    EXPECT_EQ(run.variables.ValueOf(u"QUIB_thCancelled"), u"unchanged");
    EXPECT_TRUE(Refresh(u"b", true, 0, 10, 5));
    EXPECT_EQ(run.variables.ValueOf(u"QUIB_thCancelled"), u"TRUE");
    // A silent run still writes the propagated FALSE, but no control or taskbar is updated, so the
    // status keeps "b".
    engine->services().silent = true;
    events().clear();
    run.variables.SetItem(u"QUIB_IsCancelled", u"FALSE");
    EXPECT_FALSE(Refresh(u"c", true, 0, 10, 9));
    EXPECT_EQ(run.variables.ValueOf(u"QUIB_thCancelled"), u"FALSE");
    EXPECT_EQ(form->Control(1).text, u"b");
    EXPECT_TRUE(events().empty());
}

TEST_F(ProgressPageTest, TheTimerFollowsARunningWorkerAndEndsABalloonsPause) {
    run.fake.system.tick = 1000;
    // The balloon pauses the button from tick 1000 until 11000.
    run.context.Subsystem<TaskbarProgress>().BalloonShown(10);
    // QUIB_thFinished FALSE marks the worker as still running, so the timer copies its values.
    run.variables.SetItem(u"QUIB_thFinished", u"FALSE");
    run.variables.SetItem(u"QUIB_thProgressText", u"Working");
    run.variables.SetItem(u"QUIB_thMin", u"1");
    run.variables.SetItem(u"QUIB_thMax", u"9");
    run.variables.SetItem(u"QUIB_thProgress", u"3");
    form->TimerTicks();
    EXPECT_EQ(form->Control(2).position, 3);
    // The balloon's pause shows on the Tag 1 bar as well as on the taskbar.
    EXPECT_EQ(form->Control(2).progress_mode, ProgressBarMode::Paused);
    EXPECT_EQ(run.fake.ui.notifications.state, TaskbarState::Paused);
    run.fake.system.tick = 11000;
    form->TimerTicks();
    EXPECT_EQ(form->Control(2).progress_mode, ProgressBarMode::Normal);
    EXPECT_EQ(run.fake.ui.notifications.state, TaskbarState::Normal);
}

TEST_F(ProgressPageTest, DialogReachedInTheTrayIsShownWhenTheTrayIconIsClicked) {
    // In the tray, showing dialog 2 keeps it hidden and hides dialog 1. Its key is kept until the
    // tray icon is clicked.
    run.context.in_tray = true;
    engine->Prepare(u"2");
    engine->Show(u"2", false);
    FakeFormWindow* other = static_cast<FakeFormWindow*>(engine->FormOf(u"2")->window());
    // The first dialog was hidden, and has a new window for its next display.
    form = static_cast<FakeFormWindow*>(engine->FormOf(u"1")->window());
    EXPECT_FALSE(other->IsVisible());
    EXPECT_FALSE(form->IsVisible());
    EXPECT_EQ(engine->deferred_key(), u"2");
    run.fake.ui.notifications.ClickTrayIcon();
    EXPECT_TRUE(other->IsVisible());
    // The click shows the deferred dialog, leaves the tray, makes it the wizard window and ends
    // with the restore event.
    EXPECT_FALSE(run.context.in_tray);
    EXPECT_EQ(run.fake.ui.notifications.wizard_window, other->Handle());
    EXPECT_EQ(run.fake.ui.notifications.events.back(), u"restore wizard");
}

// TimerWin7 sets up the taskbar button of the dialog on the screen: the one shown, and
// one that waited in the tray once the tray icon brings it back.
TEST_F(ProgressPageTest, TheShownAndTheRestoredDialogGetTheirThumbnailToolbars) {
    auto& shell = run.fake.ui.notifications;
    // FireTimer reports whether the timer was running. Its firing sets up the toolbar of the form
    // shown in SetUp.
    ASSERT_TRUE(shell.FireTimer(MainFormTimer::TaskbarButtonSetup));
    EXPECT_TRUE(shell.thumbnail_toolbars.contains(form->Handle()));
    run.context.in_tray = true;
    engine->Prepare(u"2");
    engine->Show(u"2", false);
    FakeFormWindow* other = static_cast<FakeFormWindow*>(engine->FormOf(u"2")->window());
    // A dialog reached in the tray does not start the timer; the tray click does.
    EXPECT_FALSE(shell.TimerRuns(MainFormTimer::TaskbarButtonSetup));
    shell.ClickTrayIcon();
    ASSERT_TRUE(shell.FireTimer(MainFormTimer::TaskbarButtonSetup));
    EXPECT_TRUE(shell.thumbnail_toolbars.contains(other->Handle()));
    // After firing, the timer stops, so each setup happens once per start.
    EXPECT_FALSE(shell.TimerRuns(MainFormTimer::TaskbarButtonSetup));
}

TEST_F(ProgressPageTest, NewWizardWindowGetsTheOverlayAndTheOverrideInForce) {
    TaskbarProgress& taskbar = run.context.Subsystem<TaskbarProgress>();
    run.context.title = u"Product";
    // Both the overlay and an error override are in force before the new window exists, and it
    // must receive both.
    taskbar.Overlay(true, u"Product");
    taskbar.Override(true, true);
    events().clear();
    engine->Prepare(u"2");
    engine->Show(u"2", false);
    EXPECT_EQ(run.fake.ui.notifications.wizard_window, engine->FormOf(u"2")->Handle());
    EXPECT_EQ(events(), (std::vector<Text>{u"overlay Product", u"taskbar 2"}));
    EXPECT_EQ(run.variables.ValueOf(u"PROGRESSMODE"), u"ERROR");
}

TEST_F(ProgressPageTest, FolderBrowserPausesTheTaskbarButtonWhileItIsOpen) {
    // The page's controls are the Tag 2 edit bound to TARGETDIR and the Tag 4 button.
    // UserClicks(2) presses the second of them, the button that opens the folder browser.
    run.fake.files.AddFile(Text(kSupport) + u"browse.dfm",
                           "object Browse: TPoolTemplate\n  object Folder: TEdit\n    Tag = 2\n    Hint = 'TARGETDIR'\n"
                           "  end\n  object Pick: TButton\n    Tag = 4\n    Caption = 'Browse'\n  end\nend\n");
    run.fake.files.AddFile(Text(kSupport) + u"browse.dfm.zevf", "");
    ASSERT_NE(engine->Load(u"3", Text(kSupport) + u"browse.dfm"), -1);
    engine->Prepare(u"3");
    engine->Show(u"3", false);
    auto* page = static_cast<FakeFormWindow*>(engine->FormOf(u"3")->window());
    run.variables.SetItem(u"PROGRESSMODE", u"MARQUEE");
    page->UserClicks(2);
    // While the browser is open the button is paused. Afterwards the MARQUEE mode, which itself
    // stays unchanged, turns it back to Indeterminate.
    EXPECT_EQ(run.fake.ui.states_while_asked, std::vector<TaskbarState>{TaskbarState::Paused});
    EXPECT_EQ(run.fake.ui.notifications.state, TaskbarState::Indeterminate);
    EXPECT_EQ(run.variables.ValueOf(u"PROGRESSMODE"), u"MARQUEE");
}

// A refresh shows the captions of labels, panels and buttons again, so that those naming
// a variable follow it; information labels and the form designer keep their texts.
TEST_F(ProgressPageTest, CaptionsNamingVariablesFollowTheRefresh) {
    run.fake.files.AddFile(Text(kSupport) + u"captions.dfm",
                           "object Captions: TPoolTemplate\n  ClientWidth = 400\n  ClientHeight = 300\n"
                           "  object Percent: TLabel\n    Caption = '$PROGRESS$ %'\n  end\n"
                           "  object Steps: TPanel\n    Caption = 'Step $STEP$'\n  end\n"
                           "  object Go: TButton\n    Caption = 'Go $STEP$'\n  end\n"
                           "  object Info: TStaticText\n    Tag = 3\n    Caption = 'Info $STEP$'\n  end\n"
                           "  object Status: TStaticText\n    Tag = 1\n  end\n"
                           "  object cmpFormDesigner: TLabel\n    Caption = 'Designer $STEP$'\n  end\n"
                           "end\n");
    run.fake.files.AddFile(Text(kSupport) + u"captions.dfm.zevf", "");
    ASSERT_NE(engine->Load(u"3", Text(kSupport) + u"captions.dfm"), -1);
    run.variables.SetItem(u"PROGRESS", u"10");
    run.variables.SetItem(u"STEP", u"1");
    engine->Prepare(u"3");
    engine->Show(u"3", false);
    TPoolTemplate& page = *engine->FormOf(u"3");
    FakeFormWindow* window = static_cast<FakeFormWindow*>(page.window());
    // Controls are looked up by name through IdOf, because this page's ids come from its own
    // declaration order.
    const auto text = [&](TextView name) { return window->Control(page.IdOf(name)).text; };
    EXPECT_EQ(text(u"Percent"), u"10 %");
    // The first texts of the Tag 3 label and the designer label are kept, to show that the refresh
    // leaves them unchanged.
    const Text info = text(u"Info");
    const Text designer = text(u"cmpFormDesigner");
    run.variables.SetItem(u"PROGRESS", u"40");
    run.variables.SetItem(u"STEP", u"2");
    // The refresh re-expands the label, panel and button captions with the new PROGRESS and STEP
    // values and puts "Copying" into the Tag 1 status.
    RefreshProgressDisplay(engine->services(), &page, u"Copying", false, 0, 100, 40);
    EXPECT_EQ(text(u"Percent"), u"40 %");
    EXPECT_EQ(text(u"Steps"), u"Step 2");
    EXPECT_EQ(text(u"Go"), u"Go 2");
    EXPECT_EQ(text(u"Status"), u"Copying");
    EXPECT_EQ(text(u"Info"), info);
    EXPECT_EQ(text(u"cmpFormDesigner"), designer);
}

}  // namespace
}  // namespace zev
