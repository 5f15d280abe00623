// One way for a statement to run long work on a worker thread and wait for it.
//
// The runner owns the thread. On it, the bitness scope is in force for the body's whole
// run and undone when the body ends, also when it throws. Meanwhile the main thread runs
// the wait step: in an interactive run it handles one window message at a time, in a
// silent run it sleeps until the worker finishes or asks for something. Either way it
// runs the calls the worker queued for the main thread (a prompt the worker must show),
// so a worker never waits for a main thread that is blocked on it.
//
// Cancellation: once QUIB_IsCancelled passes the truth test, the worker is asked to stop
// and the watchdog starts. A worker that publishes no progress (QUIB_LastDelegateTick)
// for a whole watchdog period after that is given up: the wait ends and the thread is
// detached, never killed, since it may hold a lock. It keeps its own shared state and
// ends on its own; from then on its progress reports and main-thread calls are refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "interpreter/run_context.h"
#include "platform/platform.h"
#include "script/text.h"

namespace zev {

class Interpreter;

// What the worker thread does about the bitness of the system it works on.
enum class WorkerBitness {
    // File-system redirection off and the 64-bit registry view while the script's 64-bit
    // mode is on; the engine's defaults otherwise.
    ScriptMode,
    // File-system redirection off whatever the mode (a no-op on 32-bit Windows); the
    // registry view as the mode selects.
    NoRedirection,
    // Redirection and registry view as the 32-bit engine has them.
    EngineDefaults,
};

// How long a worker asked to stop may stay silent before it is given up.
inline constexpr uint32_t kWorkerWatchdogMilliseconds = 5000;

// The watchdog timers of the hidden main form, one per kind of worker a cancellation
// may leave stuck. Each starts when its waiting code has asked the worker to stop; when
// it fires it stops itself and decides (WatchdogTick). The launch timers give up their
// program's worker whenever they fire; the others only when the worker has published no
// progress since their last look.
struct WatchdogTimer {
    const char16_t* name;
    const char16_t* worker;
    bool watches_progress;
};
inline constexpr WatchdogTimer kWatchdogTimers[] = {
    {u"thzTimer", u"TCopyMedia", true},
    {u"thyTimer", u"TGrabMedia", true},
    {u"thxTimer", u"TExtractMedia", true},
    {u"tdemTimer", u"TDirectExtractMedia", true},
    {u"tcemTimer", u"TDirectCompressMedia", true},
    {u"teemTimer", u"TDirectDeleteMedia", true},
    {u"tfafTimer", u"TFindAllFilesThread", true},
    {u"plugTimer", u"TScriptThread", true},
    {u"spoolTimer", u"TNativeThread", true},
    {u"traxTimer", u"TRunAs", false},
    {u"traTimer", u"TRunApp", false},
};

enum class WatchdogVerdict {
    Restart,  // the worker published since the last look: look again a period later
    GiveUp,   // end the wait and detach the worker; never a kill, as it may hold a lock
};
// The decision of a watchdog that fires, from QUIB_LastActiveTick (what the last look
// saw) and QUIB_LastDelegateTick (the worker's last publication).
WatchdogVerdict WatchdogTick(bool watches_progress, TextView last_active_tick, TextView last_delegate_tick);

struct WorkerOptions {
    WorkerBitness bitness = WorkerBitness::ScriptMode;
    uint32_t watchdog_milliseconds = kWorkerWatchdogMilliseconds;
    // False for the program-launch workers, whose watchdog gives them up when it fires.
    bool watchdog_watches_progress = true;
    // Also publish the worker's state: QUIB_thFinished and QUIB_thCancelled are "FALSE"
    // when it starts, QUIB_thCancelled becomes "TRUE" with the stop request and
    // QUIB_thFinished "TRUE" (on the main thread) once the worker has finished.
    bool publish_state = false;
    // A wait that has lasted this long gives the worker up as the watchdog does; 0: no
    // limit.
    uint32_t time_limit_milliseconds = 0;
};

struct WorkerState;

// The worker's side of a run, handed to the body on its own thread. It stays valid while
// the body runs, also after the runner gave the worker up.
class WorkerControl {
public:
    explicit WorkerControl(std::shared_ptr<WorkerState> state) : state_(std::move(state)) {}

    // True once the worker has been asked to stop (or was given up).
    bool StopRequested() const;

    // Publishes progress into the progress variables, in one hold of the store's lock:
    // QUIB_LastDelegateTick becomes the current tick count; the text "$QUIB$" republishes
    // the current text and numbers; a position other than -1 sets QUIB_thMax, QUIB_thMin
    // and QUIB_thProgress; a text other than "$IGNORE$" sets QUIB_thProgressText. Does
    // nothing once the worker has been given up.
    void PublishProgress(TextView text, int64_t minimum, int64_t maximum, int64_t position);

    // Runs call on the main thread, inside the runner's wait, and returns when it has run;
    // an exception it raises is raised here. False, without running it, when the runner no
    // longer waits (the worker was given up).
    bool CallOnMainThread(std::function<void()> call);

    // The registry view the worker's registry calls use.
    RegistryView registry_view() const;

private:
    std::shared_ptr<WorkerState> state_;
};

struct WorkerOutcome {
    bool stop_requested = false;  // the worker was asked to stop after a cancellation
    bool abandoned = false;       // the watchdog or the time limit gave the worker up; its thread is detached
    bool timed_out = false;       // the time limit gave it up
    std::shared_ptr<WorkerState> state;

    // Waits up to the given time for the thread of a worker that was given up to end;
    // true when it has (at once for a worker that was not given up).
    bool WaitForEnd(uint32_t milliseconds) const;
};

class WorkerRunner {
public:
    explicit WorkerRunner(RunContext& context, WorkerOptions options = {});
    WorkerRunner(const WorkerRunner&) = delete;
    WorkerRunner& operator=(const WorkerRunner&) = delete;

    // The registry view a worker started now would use.
    RegistryView registry_view();

    // Starts body on a new thread and runs the wait step until it has finished or has been
    // given up. An exception the body raised is raised again here, after the thread has
    // ended. A body that may be given up must own what it uses (values, shared pointers),
    // apart from the run context, which outlives it.
    WorkerOutcome Run(std::function<void(WorkerControl&)> body);

private:
    RunContext& context_;
    WorkerOptions options_;
};

// After a wait that the user cancelled: "Setup cancelled" unless ABORTEDONERROR is set
// already (nothing in a silent run); then, under ABORTONERROR, the native engine's
// changes are rolled back (RunContext::roll_back_changes) and the script ends and this
// returns true; otherwise ABORTEDONERROR becomes "TRUE" with the origin label and the
// statement goes on (false).
bool FinishCancelledWait(Interpreter& interpreter, TextView origin_label);

}  // namespace zev
