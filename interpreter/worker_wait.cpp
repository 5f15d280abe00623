/*
 * Keeps the window responsive while a statement's worker thread runs, and settles what a cancelled
 * wait means for the script. WaitForWorker turns QUIB_IsCancelled into a stop request and compares
 * QUIB_LastDelegateTick with QUIB_LastActiveTick to choose between waiting on and detaching.
 * FinishCancelledWait is the step that follows a cancelled wait.
 */
#include "interpreter/worker_wait.h"

#include "interpreter/interpreter.h"

namespace zev {

WorkerWaitOutcome WaitForWorker(RunContext& context, std::thread& worker, const std::atomic<bool>& finished,
                                std::atomic<bool>& stop, uint32_t watchdog_milliseconds) {
    TVariableManager& variables = context.variables;
    SystemInfo& system = context.platform.system;
    WorkerWaitOutcome outcome;
    uint64_t watchdog_started = 0;
    while (!finished) {
        if (context.silent) {
            worker.join();
            break;
        }
        // After a stop request the loop wakes every 250 ms instead of every 1000 ms, so the
        // watchdog is checked more often.
        context.platform.ui.ProcessOneMessageFor(outcome.stop_requested ? 250 : 1000);
        if (finished) break;
        if (!outcome.stop_requested && IsTrue(variables.ValueOf(u"QUIB_IsCancelled"))) {
            variables.SetItem(u"QUIB_LastActiveTick", variables.ValueOf(u"QUIB_LastDelegateTick"));
            stop = true;
            outcome.stop_requested = true;
            watchdog_started = system.TickCount();
        }
        if (outcome.stop_requested && system.TickCount() - watchdog_started >= watchdog_milliseconds) {
            const Text delegate_tick = variables.ValueOf(u"QUIB_LastDelegateTick");
            // A changed delegate tick means the worker is still progressing, so the baseline moves
            // and a new watchdog period starts instead of the worker being given up.
            if (variables.ValueOf(u"QUIB_LastActiveTick") != delegate_tick) {
                variables.SetItem(u"QUIB_LastActiveTick", delegate_tick);
                watchdog_started = system.TickCount();
            } else {
                outcome.abandoned = true;
                worker.detach();
                break;
            }
        }
    }
    // A thread that was already joined or detached is no longer joinable; only a worker that set
    // finished is joined here.
    if (worker.joinable()) worker.join();
    return outcome;
}

bool FinishCancelledWait(Interpreter& interpreter, TextView origin_label) {
    RunContext& context = interpreter.context();
    TVariableManager& variables = context.variables;
    if (!IsTrue(variables.ValueOf(u"ABORTEDONERROR"))) context.ShowError(u"Setup cancelled");
    if (IsTrue(variables.ValueOf(u"ABORTONERROR"))) {
        interpreter.EndScript();
        return true;
    }
    variables.Assign(u"ABORTEDONERROR", u"TRUE", origin_label);
    return false;
}

}  // namespace zev
