/*
 * Drives the program's taskbar button from script variables and timers. PlanTaskbarProgress turns
 * PROGRESSMODE and the CUSTOM_TASKBAR_PROGRESS_* variables into an ordered list of state and value
 * steps, which ShowProgress sends to ShellNotifications. TaskbarProgress can override the mode
 * with ERROR or PAUSE, saving the script's mode to put back later; a balloon's override ends
 * through Tick once its time is up. TaskbarButtonSetup retries by timer until a thumbnail button
 * is added once to each wizard window, then reapplies the overlay and the override.
 * PendingStartPins queues shortcut paths and sets their start-pin option on a timer until none
 * remain.
 */
#include "interpreter/taskbar_progress.h"

#include <algorithm>
#include <climits>

#include "interpreter/run_context.h"

namespace zev {

namespace {

// The upper bound a range must fit; the lower bound is INT32_MIN.
constexpr int64_t kThirtyOneBits = INT32_MAX;
constexpr char16_t kProgressMode[] = u"PROGRESSMODE";

}  // namespace

// Divides all three values by 1024 until both ends fit the 32-bit signed range, roughly keeping
// their ratio. A maximum of 5000000000 becomes 4882812 after one pass, with the position scaled
// alike. Each pass moves the values toward zero, so the loop ends.
ProgressRange ScaleToThirtyOneBits(ProgressRange range) {
    while (range.maximum > kThirtyOneBits || range.minimum < INT32_MIN) {
        range.maximum /= 1024;
        range.minimum /= 1024;
        range.position /= 1024;
    }
    return range;
}

// Exact, case-sensitive comparison; any other mode, the empty one included, means Normal.
TaskbarState TaskbarStateForMode(TextView progress_mode) {
    if (progress_mode == u"MARQUEE") return TaskbarState::Indeterminate;
    if (progress_mode == u"ERROR") return TaskbarState::Error;
    if (progress_mode == u"PAUSE") return TaskbarState::Paused;
    return TaskbarState::Normal;
}

// MARQUEE yields only the indeterminate state. Otherwise the plan sets Normal first, then the
// value, then any ERROR or PAUSE state, so the button ends in that state. For example, custom
// enabled "true" with percent "40" and maximum "100" gives Normal and then 40 of 100, whatever
// position and maximum were passed.
std::vector<TaskbarStep> PlanTaskbarProgress(const TaskbarSettings& settings, int64_t position, int64_t maximum) {
    std::vector<TaskbarStep> steps;
    if (settings.progress_mode == u"MARQUEE") {
        steps.push_back({TaskbarState::Indeterminate});
    } else {
        steps.push_back({TaskbarState::Normal});
        std::optional<int64_t> completed = position;
        std::optional<int64_t> total = maximum;
        if (EqualsNoCase(settings.custom_enabled, u"TRUE")) {
            // Text that does not parse as an integer leaves the value step out.
            completed = ParseInt(settings.custom_percent);
            total = ParseInt(settings.custom_maximum);
        }
        // The button takes no negative part; such a value is one it cannot show.
        if (completed && total && *completed >= 0 && *total >= 0)
            steps.push_back({std::nullopt, static_cast<uint64_t>(*completed), static_cast<uint64_t>(*total)});
    }
    if (settings.progress_mode == u"ERROR") steps.push_back({TaskbarState::Error});
    if (settings.progress_mode == u"PAUSE") steps.push_back({TaskbarState::Paused});
    return steps;
}

TaskbarProgress::TaskbarProgress(RunContext& context)
    : TaskbarProgress(context.platform.ui.Notifications(), context.variables, context.platform.system) {}

TaskbarProgress::TaskbarProgress(ShellNotifications& notifications, TVariableManager& variables, SystemInfo& system)
    : notifications_(notifications), variables_(variables), system_(system) {}

TaskbarSettings TaskbarProgress::ReadSettings() const {
    // All four variables are read under one hold of the variables lock, so they come from the same
    // moment.
    std::lock_guard<std::recursive_mutex> hold(variables_.Lock());
    return {variables_.ValueOf(kProgressMode), variables_.ValueOf(u"CUSTOM_TASKBAR_PROGRESS_ENABLED"),
            variables_.ValueOf(u"CUSTOM_TASKBAR_PROGRESS_PERCENT"), variables_.ValueOf(u"CUSTOM_TASKBAR_PROGRESS_MAX")};
}

void TaskbarProgress::ShowProgress(int64_t position, int64_t maximum) {
    for (const TaskbarStep& step : PlanTaskbarProgress(ReadSettings(), position, maximum)) {
        if (step.state) {
            notifications_.SetTaskbarState(*step.state);
        } else {
            notifications_.SetTaskbarProgress(step.completed, step.total);
        }
    }
}

void TaskbarProgress::Override(bool on, bool error) {
    // Remembered so that ReapplyOverride can bring the override back when a new taskbar button
    // appears.
    remembered_on_ = on;
    remembered_error_ = error;
    ReapplyOverride();
}

void TaskbarProgress::ReapplyOverride() {
    {
        std::lock_guard<std::recursive_mutex> hold(variables_.Lock());
        if (remembered_on_) {
            // Only the first of consecutive overrides saves the mode, so a second one does not
            // store ERROR or PAUSE as the script's own mode.
            if (!override_active_) {
                saved_mode_ = variables_.ValueOf(kProgressMode);
                override_active_ = true;
            }
            variables_.SetItem(kProgressMode, remembered_error_ ? u"ERROR" : u"PAUSE");
        } else if (override_active_) {
            // Without an active override there is nothing saved to put back: the mode the
            // script set since stays.
            variables_.SetItem(kProgressMode, saved_mode_);
            override_active_ = false;
        }
    }
    // Switching the override off also drops any pending balloon deadline, so Tick does not switch
    // it off again later.
    if (!remembered_on_) balloon_ends_.reset();
    ApplyState();
}

void TaskbarProgress::ApplyState() {
    // The button follows whatever PROGRESSMODE holds now, either the override's value or the
    // restored one.
    notifications_.SetTaskbarState(TaskbarStateForMode(variables_.ValueOf(kProgressMode)));
}

void TaskbarProgress::Overlay(bool on, TextView title) {
    overlay_on_ = on;
    ReapplyOverlay(title);
}

void TaskbarProgress::ReapplyOverlay(TextView title) {
    // An empty title clears the overlay.
    notifications_.SetTaskbarOverlay(overlay_on_ ? title : TextView());
}

void TaskbarProgress::BalloonShown(uint32_t seconds) {
    Override(true, false);
    // The deadline is in tick milliseconds: a balloon of 5 seconds shown at tick 10000 ends at
    // 15000.
    balloon_ends_ = system_.TickCount() + uint64_t{seconds} * 1000;
}

void TaskbarProgress::Tick() {
    // Called repeatedly. It does nothing until the deadline passes, then ends the override, and
    // through ReapplyOverride the deadline too.
    if (balloon_ends_ && system_.TickCount() >= *balloon_ends_) Override(false, false);
}

bool HasTaskbarButtonInterface(const OsVersion& version) {
    // True from NT 6.1 on: 6.0 fails, while 6.1 and any major above 6 pass.
    return version.nt_family && (version.major > 6 || (version.major == 6 && version.minor >= 1));
}

// The hook captures this, so the destructor removes it along with the timer.
TaskbarButtonSetup::TaskbarButtonSetup(RunContext& context) : context_(context) {
    context_.platform.ui.Notifications().SetCommandHook(
        [this](uintptr_t window, uint32_t wparam) { return OnCommand(window, wparam); });
}

TaskbarButtonSetup::~TaskbarButtonSetup() {
    ShellNotifications& notifications = context_.platform.ui.Notifications();
    notifications.StopTimer(MainFormTimer::TaskbarButtonSetup);
    notifications.SetCommandHook(nullptr);
}

void TaskbarButtonSetup::WizardWindowShown(uintptr_t window) {
    // The window is kept even where the interface is missing, because OnCommand compares against
    // it.
    window_ = window;
    if (!HasTaskbarButtonInterface(context_.platform.system.Version())) return;
    context_.platform.ui.Notifications().StartTimer(MainFormTimer::TaskbarButtonSetup, kTaskbarButtonSetupMilliseconds,
                                                    [this] { TimerFired(); });
}

void TaskbarButtonSetup::TimerFired() {
    ShellNotifications& notifications = context_.platform.ui.Notifications();
    // The timer is stopped first so that each firing runs once; only a failed add starts it again.
    notifications.StopTimer(MainFormTimer::TaskbarButtonSetup);
    if (window_ == 0) return;
    // toolbars_ keeps any window from getting its button added twice.
    if (!toolbars_.contains(window_)) {
        const Status added =
            notifications.ThumbBarAddButtons(window_, {{kAboutButtonId, 0, Text(kAboutButtonTooltip), true}});
        if (!added.ok()) {
            // Most often the window's taskbar button does not exist yet.
            notifications.StartTimer(MainFormTimer::TaskbarButtonSetup, kTaskbarButtonSetupMilliseconds,
                                     [this] { TimerFired(); });
            return;
        }
        toolbars_.insert(window_);
    }
    TaskbarProgress& taskbar = context_.Subsystem<TaskbarProgress>();
    // A newly set-up button starts blank, so the overlay and an active override are applied to it
    // again.
    if (taskbar.overlay_on()) taskbar.ReapplyOverlay(context_.title);
    if (taskbar.override_active()) taskbar.ReapplyOverride();
}

bool TaskbarButtonSetup::OnCommand(uintptr_t window, uint32_t wparam) {
    // Only thumbnail-button clicks on the wizard window are handled, with the high word of wparam
    // carrying the notification code. Returning false leaves the command to other handlers.
    if (window == 0 || window != window_ || (wparam >> 16) != kThumbnailButtonClicked) return false;
    // The box is modal, but the taskbar's preview still takes clicks: one box at a time.
    if (!about_shown_) ShowAbout();
    return true;
}

void TaskbarButtonSetup::ShowAbout() {
    // Sets about_shown_ for the life of ShowAbout and clears it on every way out, exceptions
    // included.
    struct Shown {
        explicit Shown(bool& flag) : flag(flag) { flag = true; }
        ~Shown() { flag = false; }
        bool& flag;
    } shown(about_shown_);
    // Built from the progress subsystem with error false and kept until the message box returns.
    TaskbarOverrideScope paused(context_.Subsystem<TaskbarProgress>(), false);
    context_.platform.ui.ShowMessage(kAboutTitle, kAboutNotice, MessageIcon::Information);
}

PendingStartPins::PendingStartPins(RunContext& context) : context_(context) {}

PendingStartPins::~PendingStartPins() {
    context_.platform.ui.Notifications().StopTimer(MainFormTimer::StartPin);
}

void PendingStartPins::Add(TextView path) {
    {
        // Held because TimerFired works on the same list.
        std::lock_guard hold(lock_);
        pending_.emplace_back(path);
    }
    // Each addition restarts the timer.
    context_.platform.ui.Notifications().StartTimer(MainFormTimer::StartPin, kStartPinMilliseconds,
                                                    [this] { TimerFired(); });
}

std::vector<Text> PendingStartPins::Pending() const {
    std::lock_guard hold(lock_);
    return pending_;
}

void PendingStartPins::TimerFired() {
    ShellNotifications& notifications = context_.platform.ui.Notifications();
    notifications.StopTimer(MainFormTimer::StartPin);
    const OsVersion version = context_.platform.system.Version();
    // On the 9x family or up to 6.1 the queue is left as it is and the timer is not restarted, so
    // the paths wait for the next Add.
    if (!version.nt_family || version.major < 6 || (version.major == 6 && version.minor <= 1)) return;
    // The list is copied under the lock and worked through without it: the shell's link
    // object may take its time, and the shortcut commands must not wait for it.
    std::vector<Text> listed = Pending();
    std::vector<Text> processed;
    for (const Text& path : listed) {
        // A path whose file is not there yet stays pending for the next round.
        if (!context_.platform.files.FileExists(path)) continue;
        IgnoreResult(context_.platform.shell_links.SetStartPinOption(path, kStartPinNoPinOnInstall),
                     "a link that does not take the property keeps the shell's own choice");
        processed.push_back(path);
    }
    bool remaining = false;
    {
        std::lock_guard hold(lock_);
        // Removes one matching entry per processed path, so unprocessed paths and any added during
        // the work stay queued.
        for (const Text& path : processed) {
            auto found = std::find(pending_.begin(), pending_.end(), path);
            if (found != pending_.end()) pending_.erase(found);
        }
        remaining = !pending_.empty();
    }
    // Restarted while anything remains, such as a shortcut whose file has yet to be written.
    if (remaining)
        notifications.StartTimer(MainFormTimer::StartPin, kStartPinMilliseconds, [this] { TimerFired(); });
}

}  // namespace zev
