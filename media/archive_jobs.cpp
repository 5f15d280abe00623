/*
 * Runs one archive job's body on a worker thread and turns the worker's outcome into an
 * ArchiveJobResult. The progress callback publishes a percentage, with the current file name
 * except for Delete, and wakes the main thread. It returns false once a stop is requested, which
 * is how the body learns to stop. Success and error text travel through an object shared with the
 * worker, and an exception the body throws becomes the error text.
 */
#include "media/archive_jobs.h"

#include <memory>

#include "interpreter/interpreter.h"
#include "interpreter/path_functions.h"
#include "interpreter/worker_runner.h"

namespace zev {

int ProgressPercent(uint64_t done, uint64_t total) {
    // An empty total or finished work reads as 100; otherwise 0 of 200 reads 1, 50 of 200 reads 26
    // and 199 of 200 reads 100.
    if (total == 0 || done >= total) return 100;
    const uint64_t percent = done * 100 / total + 1;
    return static_cast<int>(percent > 100 ? 100 : percent);
}

ArchiveJobResult RunArchiveJob(Interpreter& interpreter, ArchiveJobKind kind, ArchiveJobBody body) {
    RunContext& context = interpreter.context();
    const bool file_names_in_progress = kind != ArchiveJobKind::Delete;

    // What the worker hands back. Shared with it, since a worker that was given up
    // outlives the statement.
    struct JobOutcome {
        bool success = false;
        Text error;
    };
    auto job = std::make_shared<JobOutcome>();
    UserInterface& ui = context.platform.ui;
    WorkerRunner runner(context, {.bitness = WorkerBitness::NoRedirection});
    const WorkerOutcome waited =
        runner.Run([&ui, job, file_names_in_progress, body = std::move(body)](WorkerControl& worker) {
            const ArchiveProgress progress = [&ui, &worker, file_names_in_progress](TextView name, uint64_t done,
                                                                                   uint64_t total) {
                const int percent = ProgressPercent(done, total);
                worker.PublishProgress((file_names_in_progress ? FileNamePart(name) + u", " : Text()) +
                                           FromInt(percent) + u"% complete",
                                       0, 100, percent);
                ui.WakeMainThread();
                return !worker.StopRequested();
            };
            try {
                job->success = body(progress, job->error);
            } catch (const std::exception& failure) {
                job->success = false;
                job->error = FromUtf8(failure.what());
            }
        });

    ArchiveJobResult result;
    // Either a stop request seen by the runner or the script's QUIB_IsCancelled flag counts as a
    // cancellation.
    result.cancelled = waited.stop_requested || IsTrue(context.variables.ValueOf(u"QUIB_IsCancelled"));
    result.abandoned = waited.abandoned;
    // An abandoned worker may still be writing the shared outcome, so it is not read and a fixed
    // error text is returned instead.
    if (result.abandoned) {
        result.error = u"The archive operation was cancelled";
        return result;
    }
    result.success = job->success;
    result.error = job->error;
    return result;
}

}  // namespace zev
