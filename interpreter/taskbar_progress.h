// The engine's taskbar button: its progress state and value, its overlay icon, and the
// state override that message boxes, retry forms and balloons put on it while they are
// up. The dialogs, the statements that show boxes and the engines' prompts share one
// TaskbarProgress per run (RunContext::Subsystem), so that what one turns on another
// can reapply to a new wizard window and turn off again.
//
// The state follows PROGRESSMODE: "MARQUEE" indeterminate, "ERROR" error, "PAUSE"
// paused, anything else normal. The override works through PROGRESSMODE itself, so the
// progress bars of the dialog on the screen show the same state on their next refresh.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/platform.h"
#include "script/text.h"
#include "script/variable_manager.h"

namespace zev {

class RunContext;

// A progress range as the controls and the taskbar take it: while the maximum does not
// fit in 31 bits (or the minimum lies below the smallest 32-bit number), all three
// values are divided by 1024.
struct ProgressRange {
    int64_t minimum = 0;
    int64_t maximum = 0;
    int64_t position = 0;
    bool operator==(const ProgressRange&) const = default;
};
ProgressRange ScaleToThirtyOneBits(ProgressRange range);

// The state a PROGRESSMODE value stands for.
TaskbarState TaskbarStateForMode(TextView progress_mode);

// One call on the taskbar button.
struct TaskbarStep {
    std::optional<TaskbarState> state;  // set the state
    uint64_t completed = 0;             // else set the value completed of total
    uint64_t total = 0;
    bool operator==(const TaskbarStep&) const = default;
};

// What the taskbar button shows for a refreshed progress display (values already
// scaled): unless PROGRESSMODE is "MARQUEE", the normal state and the value (the
// position of the maximum, or CUSTOM_TASKBAR_PROGRESS_PERCENT of
// CUSTOM_TASKBAR_PROGRESS_MAX when CUSTOM_TASKBAR_PROGRESS_ENABLED is "TRUE" in any
// letter case); with "MARQUEE" the indeterminate state; then the error or paused state
// for "ERROR" and "PAUSE". A custom value that is not a number sets no value.
struct TaskbarSettings {
    Text progress_mode;
    Text custom_enabled;
    Text custom_percent;
    Text custom_maximum;
};
std::vector<TaskbarStep> PlanTaskbarProgress(const TaskbarSettings& settings, int64_t position, int64_t maximum);

class TaskbarProgress {
public:
    explicit TaskbarProgress(RunContext& context);
    TaskbarProgress(ShellNotifications& notifications, TVariableManager& variables, SystemInfo& system);

    TaskbarSettings ReadSettings() const;
    // Shows a refreshed progress display's values (already scaled) on the button.
    void ShowProgress(int64_t position, int64_t maximum);

    // The state override: on saves PROGRESSMODE (unless an override is active already)
    // and sets it to "ERROR" or "PAUSE"; off puts the saved value back. Either way the
    // button's state then follows PROGRESSMODE. Off without an active override leaves
    // PROGRESSMODE alone.
    void Override(bool on, bool error);
    // The remembered override applied again (to a new wizard window).
    void ReapplyOverride();
    bool override_active() const { return override_active_; }

    // The overlay icon with TITLE as its description, or none; reapplied likewise.
    void Overlay(bool on, TextView title);
    void ReapplyOverlay(TextView title);
    bool overlay_on() const { return overlay_on_; }

    // A balloon turns the override on with pause for its time; the first Tick at or
    // after that time turns it off again.
    void BalloonShown(uint32_t seconds);
    void Tick();

private:
    void ApplyState();

    ShellNotifications& notifications_;
    TVariableManager& variables_;
    SystemInfo& system_;
    bool remembered_on_ = false;
    bool remembered_error_ = false;
    bool override_active_ = false;
    Text saved_mode_;
    bool overlay_on_ = false;
    std::optional<uint64_t> balloon_ends_;
};

// Turns the override on for its lifetime: error boxes with error, the retry forms, the
// folder browser and the About box with pause. Off again on every way out.
class TaskbarOverrideScope {
public:
    TaskbarOverrideScope(TaskbarProgress& taskbar, bool error) : taskbar_(taskbar) { taskbar_.Override(true, error); }
    ~TaskbarOverrideScope() { taskbar_.Override(false, false); }
    TaskbarOverrideScope(const TaskbarOverrideScope&) = delete;
    TaskbarOverrideScope& operator=(const TaskbarOverrideScope&) = delete;

private:
    TaskbarProgress& taskbar_;
};

// ---- TimerWin7 and the thumbnail button ----

inline constexpr uint32_t kTaskbarButtonSetupMilliseconds = 314;
inline constexpr uint32_t kAboutButtonId = 1;
inline constexpr char16_t kAboutButtonTooltip[] = u"About Quorvane";
inline constexpr char16_t kAboutTitle[] = u"Quorvane Wizard";
inline constexpr char16_t kAboutNotice[] =
    u"Quorvane Wizard\r\n\r\nThe setup engine that installs, maintains and removes this product.";

// Windows 7 and later have the taskbar list interface: progress, overlay and thumbnail
// toolbar on a taskbar button.
bool HasTaskbarButtonInterface(const OsVersion& version);

// Sets up the taskbar button of each dialog that becomes the wizard window (TimerWin7)
// and answers its thumbnail button. One per run (RunContext::Subsystem); made by the
// first dialog shown, it installs the application's command hook for the run.
class TaskbarButtonSetup {
public:
    explicit TaskbarButtonSetup(RunContext& context);
    ~TaskbarButtonSetup();
    TaskbarButtonSetup(const TaskbarButtonSetup&) = delete;
    TaskbarButtonSetup& operator=(const TaskbarButtonSetup&) = delete;

    // A dialog became the wizard window: on Windows 7 and later TimerWin7 starts.
    void WizardWindowShown(uintptr_t window);
    // TimerWin7 fired: it stops; the window's thumbnail toolbar gets the About button
    // (once per window: the system takes a window's buttons once); then the overlay when
    // it is on and the state override when one is active are applied to it again. A
    // failure of the toolbar starts the timer again, to try once more a period later.
    void TimerFired();
    // The application's command hook: a click on the thumbnail button of the current
    // wizard window is handled here (true) and shows the About box, unless it is up
    // already.
    bool OnCommand(uintptr_t window, uint32_t wparam);
    // The engine's About box, with the taskbar state override in pause while it is up.
    void ShowAbout();

private:
    RunContext& context_;
    uintptr_t window_ = 0;
    bool about_shown_ = false;
    std::set<uintptr_t> toolbars_;  // windows whose thumbnail toolbar is in place
};

// ---- Marechal: the start-pin option of new shortcuts ----

inline constexpr uint32_t kStartPinMilliseconds = 100;

// The shortcuts written in this run that still wait for the start-pin option. The
// shortcut commands add to it (from whichever thread runs them); the hidden main form's
// timer takes from it on the main thread. One per run (RunContext::Subsystem).
class PendingStartPins {
public:
    explicit PendingStartPins(RunContext& context);
    ~PendingStartPins();
    PendingStartPins(const PendingStartPins&) = delete;
    PendingStartPins& operator=(const PendingStartPins&) = delete;

    // Lists a shortcut file (under the list's lock) and enables the timer; called on
    // the main thread, whose message loop runs the timer.
    void Add(TextView path);
    std::vector<Text> Pending() const;
    // The timer fired: it stops; on Windows 8 and later (version above 6.1) every listed
    // shortcut that exists gets System.AppUserModel.StartPinOption 1 (no pin on
    // install) and leaves the list, whether or not its link took the property (a shell
    // whose links have none would otherwise be asked again and again); a shortcut not
    // written yet stays listed. While shortcuts remain listed the timer runs again.
    // Earlier systems have no start screen: there the timer does nothing more.
    void TimerFired();

private:
    RunContext& context_;
    mutable std::mutex lock_;
    std::vector<Text> pending_;
};

}  // namespace zev
