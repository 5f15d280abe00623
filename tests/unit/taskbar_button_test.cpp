// The hidden main form's taskbar timers: TimerWin7 setting up each wizard window's
// taskbar button (thumbnail toolbar, overlay and override applied again), the thumbnail
// button's About box, and the start-pin timer working through the new shortcuts.
#include <gtest/gtest.h>

#include "interpreter/taskbar_progress.h"
#include "tests/unit/command_script.h"

namespace zev {
namespace {

using Notifications = fake::FakeUserInterface::RecordingNotifications;

// Drives the taskbar subsystems through a CommandScript whose fakes record timers, shell calls and
// message boxes, firing the main-form timers by hand and checking what each tick did.
// WizardWindowShown arms the TaskbarButtonSetup timer. Each tick tries ThumbBarAddButtons and,
// once that succeeds, reapplies any TaskbarProgress overlay and override in force and stops the
// timer. Thumbnail clicks reach the subsystem through SendCommand, and the About box they open
// pauses the button while it is up. PendingStartPins collects shortcut paths through Add, and its
// StartPin timer sets the start-pin option on those whose link exists, keeping the rest for later
// ticks.
constexpr OsVersion kVista{6, 0, 6002, true};
constexpr OsVersion kWindows7{6, 1, 7601, true};
constexpr OsVersion kWindows8{6, 2, 9200, true};
constexpr OsVersion kWindows10{10, 0, 19045, true};
// Arbitrary window handle standing for the wizard; kWizard + 1 serves as a second, different
// window.
constexpr uintptr_t kWizard = 0x1A2B;
// Command value built with the thumbnail-click code in the high word and the About button's id in
// the low word.
constexpr uint32_t kAboutClick = (kThumbnailButtonClicked << 16) | kAboutButtonId;

class TaskbarButtonTest : public ::testing::Test {
protected:
    // Each accessor fetches its subsystem from the script's context; the no-wizard test calls
    // setup() alone just to have the subsystem in place before a command is sent.
    TaskbarButtonSetup& setup() { return run.context.Subsystem<TaskbarButtonSetup>(); }
    TaskbarProgress& taskbar() { return run.context.Subsystem<TaskbarProgress>(); }
    Notifications& notifications() { return run.fake.ui.notifications; }
    // True while the fake shell reports the TaskbarButtonSetup timer as started and not yet
    // stopped.
    bool TimerWin7Runs() { return notifications().TimerRuns(MainFormTimer::TaskbarButtonSetup); }

    testing::CommandScript run;
};

// Each case shows one wizard window, fires the timer once, and compares what the button received
// and whether the timer is still running.
TEST_F(TaskbarButtonTest, TimerWin7SetsUpTheButtonAndReappliesOverlayAndOverride) {
    struct Case {
        const char* name;
        OsVersion version;
        bool toolbar_fails;
        bool overlay;
        bool override_error;  // an error box is up
        bool timer_started;
        std::vector<Text> events;  // what the button got when the timer fired
        // Only a failed toolbar leaves the timer running after the tick.
        bool timer_again;
    };
    // Event text the fake records for an added toolbar: the window handle as a decimal number,
    // then the button's tooltip.
    const Text added = u"thumbbar " + FromInt(static_cast<int64_t>(kWizard)) + u" About Quorvane";
    const Case cases[] = {
        {"plain", kWindows10, false, false, false, true, {added}, false},
        {"overlay and override", kWindows7, false, true, true, true, {added, u"overlay Product", u"taskbar 2"}, false},
        // A toolbar that cannot be set up yet: nothing else is applied, the timer runs again.
        {"toolbar fails", kWindows10, true, true, true, true, {}, true},
        // Vista has no taskbar list interface: the timer is never started.
        {"vista", kVista, false, true, false, false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script per case keeps the version, title, injected failures and earlier overlay
        // or override from leaking between cases.
        testing::CommandScript fresh;
        fresh.fake.system.version = c.version;
        fresh.context.title = u"Product";
        TaskbarProgress& progress = fresh.context.Subsystem<TaskbarProgress>();
        Notifications& shell = fresh.fake.ui.notifications;
        // Overlay and override are set before the window is shown, so the tick has something in
        // force to reapply after the toolbar.
        if (c.overlay) progress.Overlay(true, u"Product");
        if (c.override_error) progress.Override(true, true);
        // Every ThumbBarAddButtons call fails in this case, so the tick applies nothing else and
        // retries.
        if (c.toolbar_fails) shell.calls.FailCall(u"ThumbBarAddButtons", 0x80004005u);
        TaskbarButtonSetup& button = fresh.context.Subsystem<TaskbarButtonSetup>();
        button.WizardWindowShown(kWizard);
        EXPECT_EQ(shell.TimerRuns(MainFormTimer::TaskbarButtonSetup), c.timer_started);
        if (!c.timer_started) {
            EXPECT_TRUE(shell.timer_events.empty());
            continue;
        }
        // Every case that starts the timer expects a 314 ms interval.
        EXPECT_EQ(shell.timers.at(MainFormTimer::TaskbarButtonSetup).milliseconds, 314u);
        // Events recorded before the tick are dropped so only the tick's own output is compared.
        shell.events.clear();
        ASSERT_TRUE(shell.FireTimer(MainFormTimer::TaskbarButtonSetup));
        EXPECT_EQ(shell.events, c.events);
        EXPECT_EQ(shell.TimerRuns(MainFormTimer::TaskbarButtonSetup), c.timer_again);
        // One tick makes exactly one toolbar attempt, whether it succeeds or fails.
        EXPECT_EQ(shell.calls.Count(u"ThumbBarAddButtons"), 1u);
    }
}

// Two failed attempts then a success: the event list shows the timer stopped on every tick and
// started again after each failure, ending stopped after the third tick.
TEST_F(TaskbarButtonTest, TheToolbarIsTriedEvery314MillisecondsUntilTheButtonExists) {
    notifications().calls.FailNextCalls(u"ThumbBarAddButtons", 0x80004005u, 2);
    setup().WizardWindowShown(kWizard);
    for (int attempt = 0; attempt < 3; ++attempt) ASSERT_TRUE(notifications().FireTimer(MainFormTimer::TaskbarButtonSetup));
    EXPECT_FALSE(TimerWin7Runs());
    EXPECT_EQ(notifications().timer_events, (std::vector<Text>{u"start 0 314", u"stop 0", u"start 0 314", u"stop 0",
                                                                u"start 0 314", u"stop 0"}));
    // After success the fake holds a single button for the wizard window, carrying kAboutButtonId
    // and the About tooltip.
    ASSERT_TRUE(notifications().thumbnail_toolbars.contains(kWizard));
    EXPECT_EQ(notifications().thumbnail_toolbars.at(kWizard),
              (std::vector<ThumbnailButton>{{kAboutButtonId, 0, u"About Quorvane", true}}));
}

// The system takes a window's buttons once: a dialog shown again is not given a second
// toolbar (which would fail for ever and keep the timer running), but still gets the
// overlay and override in force.
TEST_F(TaskbarButtonTest, AWindowShownAgainKeepsItsToolbarAndStopsTheTimer) {
    // The title is the overlay text the re-shown window is expected to receive.
    run.context.title = u"Product";
    setup().WizardWindowShown(kWizard);
    notifications().FireTimer(MainFormTimer::TaskbarButtonSetup);
    // A second window gets a toolbar of its own, making two ThumbBarAddButtons calls in all.
    setup().WizardWindowShown(kWizard + 1);
    notifications().FireTimer(MainFormTimer::TaskbarButtonSetup);
    // The overlay is set only after both toolbars exist, so just the re-shown window's tick can
    // report it.
    taskbar().Overlay(true, u"Product");
    // Showing kWizard again restarts the timer; its tick must skip the toolbar but still apply the
    // overlay.
    setup().WizardWindowShown(kWizard);
    notifications().events.clear();
    ASSERT_TRUE(notifications().FireTimer(MainFormTimer::TaskbarButtonSetup));
    EXPECT_FALSE(TimerWin7Runs());
    // Still two calls: the re-shown window was not given a second toolbar.
    EXPECT_EQ(notifications().calls.Count(u"ThumbBarAddButtons"), 2u);
    EXPECT_EQ(notifications().events, std::vector<Text>{u"overlay Product"});
}

// Sends several command values to the wizard window and one other window, checking which are taken
// as About clicks.
TEST_F(TaskbarButtonTest, OnlyTheWizardWindowsThumbnailClickShowsTheAboutBox) {
    struct Case {
        const char* name;
        uintptr_t window;
        uint32_t wparam;
        bool handled;
    };
    const Case cases[] = {
        {"click", kWizard, kAboutClick, true},
        // The high word decides: any button of the toolbar is the About button.
        {"other button id", kWizard, (kThumbnailButtonClicked << 16) | 7, true},
        {"another window", kWizard + 1, kAboutClick, false},
        {"a control's click", kWizard, 0x00000001, false},
        {"menu command 0x1800", kWizard, 0x1800, false},
    };
    // The wizard window is registered once; the cases vary only the window and command value sent.
    setup().WizardWindowShown(kWizard);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages are cleared per case so the count reflects this command alone.
        run.fake.ui.messages.clear();
        // SendCommand returns whether the command was taken; a taken click shows exactly one
        // information box, and an untaken one shows none.
        EXPECT_EQ(notifications().SendCommand(c.window, c.wparam), c.handled);
        ASSERT_EQ(run.fake.ui.messages.size(), c.handled ? 1u : 0u);
        if (!c.handled) continue;
        EXPECT_EQ(run.fake.ui.messages[0].caption, u"Quorvane Wizard");
        EXPECT_EQ(run.fake.ui.messages[0].text,
                  u"Quorvane Wizard\r\n\r\nThe setup engine that installs, maintains and removes this product.");
        EXPECT_EQ(run.fake.ui.messages[0].icon, MessageIcon::Information);
    }
}

// While the About box is up the button is paused; afterwards PROGRESSMODE is unchanged, the button
// is back to Indeterminate and no override is left active.
TEST_F(TaskbarButtonTest, TheAboutBoxPausesTheButtonAndPutsTheModeBack) {
    // MARQUEE mode puts the button in the Indeterminate state, which the About box must restore.
    run.variables.SetItem(u"PROGRESSMODE", u"MARQUEE");
    setup().WizardWindowShown(kWizard);
    EXPECT_TRUE(notifications().SendCommand(kWizard, kAboutClick));
    // The fake records the taskbar state seen each time a message box is shown; here it saw Paused
    // once.
    EXPECT_EQ(run.fake.ui.states_while_shown, std::vector<TaskbarState>{TaskbarState::Paused});
    EXPECT_EQ(run.variables.ValueOf(u"PROGRESSMODE"), u"MARQUEE");
    EXPECT_EQ(notifications().state, TaskbarState::Indeterminate);
    EXPECT_FALSE(taskbar().override_active());
}

// The taskbar's preview still takes clicks while the About box is up: the click is
// taken, but no second box opens, and the button stays paused until the box closes.
TEST_F(TaskbarButtonTest, AClickWhileTheAboutBoxIsUpOpensNoSecondBox) {
    run.variables.SetItem(u"PROGRESSMODE", u"MARQUEE");
    setup().WizardWindowShown(kWizard);
    std::vector<bool> taken;
    std::vector<TaskbarState> states;
    bool clicked = false;
    // Runs while the box is shown: it sends one nested click and records whether it was taken and
    // the button state at that moment.
    run.fake.ui.while_message_shown = [&] {
        if (clicked) return;  // one click meanwhile
        clicked = true;
        taken.push_back(notifications().SendCommand(kWizard, kAboutClick));
        states.push_back(notifications().state);
    };
    EXPECT_TRUE(notifications().SendCommand(kWizard, kAboutClick));
    EXPECT_EQ(taken, std::vector<bool>{true});
    // The nested click was taken, yet only the first box was ever shown.
    EXPECT_EQ(run.fake.ui.messages.size(), 1u);
    EXPECT_EQ(states, std::vector<TaskbarState>{TaskbarState::Paused});
    EXPECT_EQ(notifications().state, TaskbarState::Indeterminate);
    // Once it is closed, the next click opens it again.
    run.fake.ui.while_message_shown = nullptr;
    EXPECT_TRUE(notifications().SendCommand(kWizard, kAboutClick));
    EXPECT_EQ(run.fake.ui.messages.size(), 2u);
}

TEST_F(TaskbarButtonTest, WithoutAWizardWindowNoCommandIsTaken) {
    setup();
    // With no wizard window shown, a handle of 0 does not match, and no box appears.
    EXPECT_FALSE(notifications().SendCommand(0, kAboutClick));
    EXPECT_TRUE(run.fake.ui.messages.empty());
}

// Fixture with a menu folder and one saved shortcut at kFirst; kLater gets a link file only in
// tests that save one.
class StartPinTest : public ::testing::Test {
protected:
    void SetUp() override {
        run.fake.files.AddFolder(u"C:\\Menu");
        ShellLink link;
        link.target = u"C:\\App\\app.exe";
        // Saving the link into the fake is what makes kFirst an existing shortcut for the pin
        // timer.
        ASSERT_TRUE(run.fake.shell_links.Save(kFirst, link).ok());
    }
    PendingStartPins& pins() { return run.context.Subsystem<PendingStartPins>(); }
    Notifications& notifications() { return run.fake.ui.notifications; }

    static constexpr char16_t kFirst[] = u"C:\\Menu\\App.lnk";
    static constexpr char16_t kLater[] = u"C:\\Menu\\Later.lnk";  // not written yet
    testing::CommandScript run;
};

// Adds one existing and one missing shortcut, fires the StartPin timer once, and checks which
// links got the option, what is left pending and whether the timer goes on.
TEST_F(StartPinTest, ExistingShortcutsGetTheOptionOnWindows8AndLater) {
    struct Case {
        const char* name;
        OsVersion version;
        bool option_fails;
        std::vector<Text> options_set;
        // Paths still pending after one tick, in the order they were added.
        std::vector<Text> left;
        bool timer_again;
    };
    const Case cases[] = {
        {"windows 10", kWindows10, false, {kFirst}, {kLater}, true},
        {"windows 8", kWindows8, false, {kFirst}, {kLater}, true},
        // A link that does not take the property is not asked again.
        {"property refused", kWindows10, true, {}, {kLater}, true},
        // Windows 7 has no start screen: nothing happens and the timer stays stopped.
        {"windows 7", kWindows7, false, {}, {kFirst, kLater}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script per case, so the folder and kFirst link are set up again here.
        testing::CommandScript fresh;
        fresh.fake.files.AddFolder(u"C:\\Menu");
        ASSERT_TRUE(fresh.fake.shell_links.Save(kFirst, ShellLink{u"C:\\App\\app.exe"}).ok());
        fresh.fake.system.version = c.version;
        // Every SetStartPinOption call is refused; the refused link is still taken off the list.
        if (c.option_fails) fresh.fake.shell_links.calls.FailCall(u"SetStartPinOption", 0x80004001u);
        PendingStartPins& pending = fresh.context.Subsystem<PendingStartPins>();
        pending.Add(kFirst);
        pending.Add(kLater);
        Notifications& shell = fresh.fake.ui.notifications;
        // Adding paths starts the timer at 100 ms in every case, Windows 7 included; there the
        // tick leaves both paths and stops the timer.
        ASSERT_TRUE(shell.TimerRuns(MainFormTimer::StartPin));
        EXPECT_EQ(shell.timers.at(MainFormTimer::StartPin).milliseconds, 100u);
        ASSERT_TRUE(shell.FireTimer(MainFormTimer::StartPin));
        std::vector<Text> set;
        // Every option the fake recorded must be 1, and the paths are collected to count them.
        for (const auto& [path, option] : fresh.fake.shell_links.start_pin_options) {
            EXPECT_EQ(option, 1u);
            set.push_back(path);
        }
        EXPECT_EQ(set.size(), c.options_set.size());
        for (const Text& path : c.options_set)
            EXPECT_TRUE(fresh.fake.shell_links.start_pin_options.contains(fake::FakeFileSystem::Key(path)));
        EXPECT_EQ(pending.Pending(), c.left);
        EXPECT_EQ(shell.TimerRuns(MainFormTimer::StartPin), c.timer_again);
        // The missing shortcut is never handed to the shell.
        for (const fake::FakeCall& call : fresh.fake.shell_links.calls.Calls()) {
            if (call.operation == u"SetStartPinOption") {
                EXPECT_EQ(call.subject, kFirst);
            }
        }
    }
}

// The first tick leaves the missing kLater pending; once its link is saved, the next tick sets the
// option, empties the list and stops the timer.
TEST_F(StartPinTest, AShortcutWrittenLaterIsTakenOnALaterTickAndTheTimerEnds) {
    pins().Add(kLater);
    // No link exists yet at kLater, so this tick keeps it pending.
    notifications().FireTimer(MainFormTimer::StartPin);
    EXPECT_EQ(pins().Pending(), std::vector<Text>{kLater});
    ASSERT_TRUE(run.fake.shell_links.Save(kLater, ShellLink{u"C:\\App\\app.exe"}).ok());
    ASSERT_TRUE(notifications().FireTimer(MainFormTimer::StartPin));
    EXPECT_TRUE(pins().Pending().empty());
    EXPECT_FALSE(notifications().TimerRuns(MainFormTimer::StartPin));
    EXPECT_EQ(run.fake.shell_links.start_pin_options.at(fake::FakeFileSystem::Key(kLater)), kStartPinNoPinOnInstall);
}

// A shortcut listed while the timer works through the list stays for the next tick.
TEST_F(StartPinTest, AShortcutListedDuringTheTickIsKept) {
    pins().Add(kFirst);
    bool listed = false;
    // on_enter fires as the fake starts a SetStartPinOption call, mid-tick; kLater is added only
    // on the first such call.
    run.fake.shell_links.calls.on_enter = [&](const fake::FakeCall& call) {
        if (listed || call.operation != u"SetStartPinOption") return;
        listed = true;
        pins().Add(kLater);
    };
    ASSERT_TRUE(notifications().FireTimer(MainFormTimer::StartPin));
    // kFirst was handled and dropped, while kLater, added during the tick, is kept and keeps the
    // timer running.
    EXPECT_EQ(pins().Pending(), std::vector<Text>{kLater});
    EXPECT_TRUE(notifications().TimerRuns(MainFormTimer::StartPin));
}

}  // namespace
}  // namespace zev
