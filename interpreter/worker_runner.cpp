/*
 * Runs a statement's body on its own thread while the calling (main) thread waits in short steps,
 * sharing one WorkerState between the thread, the WorkerControl handed to the body and the
 * WorkerOutcome returned. During each step the main thread runs the calls the worker queued,
 * checks QUIB_IsCancelled and the time limit, and, after a stop request, lets the watchdog decide
 * from the published ticks. GiveUp marks the state so that further progress reports and
 * main-thread calls are refused. The thread is then detached; otherwise Run joins it and raises
 * again whatever the body threw.
 */
#include "interpreter/worker_runner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "interpreter/interpreter.h"

namespace zev {

namespace {

// Longest sleep of one wait step: the cancellation and the watchdog are looked at after
// every step.
constexpr uint32_t kStepMilliseconds = 100;

// Only the low 32 bits go into the text, so a tick count of 0x100000005 publishes "5".
Text TickText(SystemInfo& system) {
    return FromInt(static_cast<int64_t>(system.TickCount() & 0xFFFFFFFFu));
}

}  // namespace

// Ticks are compared as text: with watches_progress and "1200" against "1350" the worker published
// since the last look and gets another period. Equal texts, or a launch worker (watches_progress
// false), mean give up.
WatchdogVerdict WatchdogTick(bool watches_progress, TextView last_active_tick, TextView last_delegate_tick) {
    if (watches_progress && last_active_tick != last_delegate_tick) return WatchdogVerdict::Restart;
    return WatchdogVerdict::GiveUp;
}

// What the worker thread and the waiting statement share. Both hold it, so that a worker
// that was given up can finish on its own without touching freed memory.
struct WorkerState {
    WorkerState(Platform& platform, TVariableManager& variables, RegistryView view)
        : platform(platform), variables(variables), view(view), main_thread(std::this_thread::get_id()) {}

    struct Call {
        std::function<void()> function;
        bool done = false;
        std::exception_ptr failure;
    };

    Platform& platform;
    TVariableManager& variables;
    const RegistryView view;
    const std::thread::id main_thread;

    // Read by the worker without the lock, through StopRequested.
    std::atomic<bool> stop{false};
    std::atomic<bool> given_up{false};  // written under lock
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;         // the body has returned or thrown
    // Set later than finished, after the thread's last use of the platform, so WaitForEnd can tell
    // when a detached thread has stopped using it.
    bool ended = false;            // the thread will touch nothing but this state any more
    std::exception_ptr failure;    // what the body threw; read once finished is seen
    std::deque<std::shared_ptr<Call>> calls;

    bool Finished() {
        std::lock_guard guard(lock);
        return finished;
    }

    // Sleeps until the worker finishes or queues a call, or the time has passed.
    void WaitForEvent(uint32_t milliseconds) {
        std::unique_lock guard(lock);
        changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                         [this] { return finished || !calls.empty(); });
    }

    // Runs the queued main-thread calls; true when there was one.
    bool RunCalls() {
        bool ran = false;
        for (;;) {
            std::shared_ptr<Call> call;
            {
                std::lock_guard guard(lock);
                if (calls.empty()) break;
                call = std::move(calls.front());
                calls.pop_front();
            }
            // The lock is not held while the call runs, so the worker and GiveUp can take it
            // meanwhile.
            try {
                call->function();
            } catch (...) {
                // Kept for the queuing worker, which raises it again on its own thread.
                call->failure = std::current_exception();
            }
            {
                std::lock_guard guard(lock);
                // Set under the lock so the worker's predicate wait cannot miss it.
                call->done = true;
            }
            changed.notify_all();
            ran = true;
        }
        return ran;
    }

    // Gives the worker up unless it has finished meanwhile; calls it queued are refused.
    bool GiveUp() {
        {
            std::lock_guard guard(lock);
            // A finished worker is not given up; Run then leaves through the Finished check and
            // joins it.
            if (finished) return false;
            given_up = true;
            stop = true;
            // Workers waiting on cleared calls wake through the given_up predicate and get false.
            calls.clear();
        }
        changed.notify_all();
        return true;
    }
};

bool WorkerControl::StopRequested() const {
    return state_->stop.load();
}

void WorkerControl::PublishProgress(TextView text, int64_t minimum, int64_t maximum, int64_t position) {
    // Read without the lock, so a report racing with GiveUp may still be written.
    if (state_->given_up) return;
    TVariableManager& variables = state_->variables;
    // All variables are set in one hold of the store's lock, so readers never see a tick without
    // its numbers.
    std::lock_guard<std::recursive_mutex> guard(variables.Lock());
    variables.SetItem(u"QUIB_LastDelegateTick", TickText(state_->platform.system));
    Text shown(text);
    // Republishes the stored values; a stored number that does not parse keeps the argument, e.g.
    // QUIB_thMax "abc" keeps maximum.
    if (text == u"$QUIB$") {
        shown = variables.ValueOf(u"QUIB_thProgressText");
        position = ParseInt(variables.ValueOf(u"QUIB_thProgress")).value_or(position);
        maximum = ParseInt(variables.ValueOf(u"QUIB_thMax")).value_or(maximum);
        minimum = ParseInt(variables.ValueOf(u"QUIB_thMin")).value_or(minimum);
    }
    if (position != -1) {
        variables.SetItem(u"QUIB_thMax", FromInt(maximum));
        variables.SetItem(u"QUIB_thMin", FromInt(minimum));
        variables.SetItem(u"QUIB_thProgress", FromInt(position));
    }
    if (shown != u"$IGNORE$") variables.SetItem(u"QUIB_thProgressText", shown);
}

bool WorkerControl::CallOnMainThread(std::function<void()> call) {
    WorkerState& state = *state_;
    // On the main thread the call runs at once, since queuing it would wait for the very thread
    // that runs the queue.
    if (std::this_thread::get_id() == state.main_thread) {
        call();
        return true;
    }
    auto queued = std::make_shared<WorkerState::Call>();
    queued->function = std::move(call);
    {
        std::lock_guard guard(state.lock);
        // Checked under the lock GiveUp clears the queue with, so no call is pushed after the
        // clear.
        if (state.given_up) return false;
        state.calls.push_back(queued);
    }
    state.changed.notify_all();
    // Lets an interactive wait step that is handling messages return early and run the call.
    state.platform.ui.WakeMainThread();
    {
        std::unique_lock guard(state.lock);
        state.changed.wait(guard, [&] { return queued->done || state.given_up; });
        if (!queued->done) return false;
    }
    if (queued->failure) std::rethrow_exception(queued->failure);
    return true;
}

RegistryView WorkerControl::registry_view() const {
    return state_->view;
}

bool WorkerOutcome::WaitForEnd(uint32_t milliseconds) const {
    if (!abandoned || !state) return true;
    std::unique_lock guard(state->lock);
    return state->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return state->ended; });
}

WorkerRunner::WorkerRunner(RunContext& context, WorkerOptions options) : context_(context), options_(options) {}

RegistryView WorkerRunner::registry_view() {
    // EngineDefaults always uses the 32-bit view; the other kinds follow the script mode.
    return options_.bitness == WorkerBitness::EngineDefaults ? RegistryView::Bits32 : context_.RegistryViewForMode();
}

WorkerOutcome WorkerRunner::Run(std::function<void(WorkerControl&)> body) {
    TVariableManager& variables = context_.variables;
    SystemInfo& system = context_.platform.system;
    // NoRedirection suspends redirection always, ScriptMode only in 64-bit mode.
    const bool suspend_redirection = options_.bitness == WorkerBitness::NoRedirection ||
                                     (options_.bitness == WorkerBitness::ScriptMode && context_.In64BitMode());
    auto state = std::make_shared<WorkerState>(context_.platform, variables, registry_view());
    if (options_.publish_state) {
        variables.SetItem(u"QUIB_thFinished", u"FALSE");
        variables.SetItem(u"QUIB_thCancelled", u"FALSE");
    }

    std::thread thread([state, suspend_redirection, body = std::move(body)]() mutable {
        {
            WorkerControl control(state);
            std::unique_ptr<ScopeGuard> redirection;
            try {
                // Inside the try, so a failure to suspend redirection is recorded like a failure
                // of the body.
                if (suspend_redirection) redirection = state->platform.system.SuspendFileSystemRedirection();
                body(control);
            } catch (...) {
                state->failure = std::current_exception();
            }
            // Redirection is restored and the body's captures are destroyed before finished is
            // published, so the waiting statement never goes on while they are alive.
            redirection.reset();
            body = nullptr;
        }
        bool wake = false;
        {
            std::lock_guard guard(state->lock);
            state->finished = true;
            // A given-up worker has no waiter left to wake.
            wake = !state->given_up;
        }
        state->changed.notify_all();
        if (wake) state->platform.ui.WakeMainThread();
        {
            std::lock_guard guard(state->lock);
            state->ended = true;
        }
        state->changed.notify_all();
    });

    WorkerOutcome outcome;
    outcome.state = state;
    try {
        uint64_t watchdog_started = 0;
        const uint64_t started = system.TickCount();
        for (;;) {
            // Silent runs sleep on the condition variable; interactive runs handle one window
            // message per step.
            if (context_.silent) {
                state->WaitForEvent(kStepMilliseconds);
            } else {
                context_.platform.ui.ProcessOneMessageFor(kStepMilliseconds);
            }
            // Time the main thread spent on the worker's behalf is no silence of the worker.
            if (state->RunCalls() && outcome.stop_requested) watchdog_started = system.TickCount();
            if (state->Finished()) break;
            // Checked until the first stop request only; later cancellations change nothing.
            if (!outcome.stop_requested && IsTrue(variables.ValueOf(u"QUIB_IsCancelled"))) {
                // The watchdog's baseline becomes the worker's last publication at the moment of
                // the stop request.
                variables.SetItem(u"QUIB_LastActiveTick", variables.ValueOf(u"QUIB_LastDelegateTick"));
                state->stop = true;
                outcome.stop_requested = true;
                if (options_.publish_state) variables.SetItem(u"QUIB_thCancelled", u"TRUE");
                watchdog_started = system.TickCount();
            }
            // Applies whether or not a stop was requested. When GiveUp finds the worker finished,
            // the loop ends at the next Finished check.
            if (options_.time_limit_milliseconds != 0 &&
                system.TickCount() - started >= options_.time_limit_milliseconds && state->GiveUp()) {
                outcome.abandoned = true;
                outcome.timed_out = true;
                break;
            }
            // With 5000 ms and a stop request at tick 10000, the first look comes at 15000 or
            // later; a new publication restarts the period from then.
            if (outcome.stop_requested && system.TickCount() - watchdog_started >= options_.watchdog_milliseconds) {
                const Text delegate_tick = variables.ValueOf(u"QUIB_LastDelegateTick");
                if (WatchdogTick(options_.watchdog_watches_progress, variables.ValueOf(u"QUIB_LastActiveTick"),
                                 delegate_tick) == WatchdogVerdict::Restart) {
                    variables.SetItem(u"QUIB_LastActiveTick", delegate_tick);
                    watchdog_started = system.TickCount();
                } else if (state->GiveUp()) {
                    outcome.abandoned = true;
                    break;
                }
            }
        }
    } catch (...) {
        // The wait itself failed: nothing may keep waiting for this worker.
        state->GiveUp();
        // A worker that finished before GiveUp is joined, which returns promptly.
        if (state->given_up) {
            thread.detach();
        } else {
            thread.join();
        }
        throw;
    }

    // A given-up worker's failure is never raised, since its thread may still be running.
    if (outcome.abandoned) {
        thread.detach();
        context_.log.Write(outcome.timed_out ? u"      < The worker ran past its time limit and was given up >"
                                             : u"      < The worker published no progress after it was asked to "
                                               u"stop and was given up >");
        return outcome;
    }
    thread.join();
    // Set before a body failure is raised again, so QUIB_thFinished is "TRUE" either way.
    if (options_.publish_state) variables.SetItem(u"QUIB_thFinished", u"TRUE");
    if (state->failure) std::rethrow_exception(state->failure);
    return outcome;
}

bool FinishCancelledWait(Interpreter& interpreter, TextView origin_label) {
    RunContext& context = interpreter.context();
    TVariableManager& variables = context.variables;
    if (!IsTrue(variables.ValueOf(u"ABORTEDONERROR"))) context.ShowError(u"Setup cancelled");
    if (IsTrue(variables.ValueOf(u"ABORTONERROR"))) {
        // roll_back_changes is called only when set.
        if (context.roll_back_changes) context.roll_back_changes();
        interpreter.EndScript();
        return true;
    }
    // Assign, unlike SetItem, takes the origin label.
    variables.Assign(u"ABORTEDONERROR", u"TRUE", origin_label);
    return false;
}

}  // namespace zev
