/*
 * Refreshes the progress display on the main thread. It reads the cancel flag first, so even a
 * silent run or one with no dialog reports cancellation, and can copy that flag into
 * QUIB_thCancelled. Otherwise it takes the published values and sends one 31-bit range to both the
 * taskbar button and the current dialog.
 */
#include "ui/progress_display.h"

#include "interpreter/taskbar_progress.h"

namespace zev {

bool RefreshProgressDisplay(DialogServices& services, TPoolTemplate* current, TextView text, bool propagate_cancel,
                            int64_t minimum, int64_t maximum, int64_t position) {
    TVariableManager& variables = services.variables;
    const bool cancelled = IsTrue(variables.ValueOf(u"QUIB_IsCancelled"));
    if (propagate_cancel) {
        std::lock_guard<std::recursive_mutex> hold(variables.Lock());
        variables.SetItem(u"QUIB_thCancelled", cancelled ? u"TRUE" : u"FALSE");
    }
    if (services.silent) return cancelled;
    Text shown(text);
    if (text == u"$QUIB$") {
        // All four values are read under one hold of the variables' lock, so no other holder of
        // that lock can change them between the reads.
        std::lock_guard<std::recursive_mutex> hold(variables.Lock());
        shown = variables.ValueOf(u"QUIB_thProgressText");
        position = ParseInt(variables.ValueOf(u"QUIB_thProgress")).value_or(position);
        maximum = ParseInt(variables.ValueOf(u"QUIB_thMax")).value_or(maximum);
        minimum = ParseInt(variables.ValueOf(u"QUIB_thMin")).value_or(minimum);
    }
    if (!current) return cancelled;
    const ProgressRange range = ScaleToThirtyOneBits({minimum, maximum, position});
    if (services.taskbar) services.taskbar->ShowProgress(range.position, range.maximum);
    current->ShowProgress(shown, range.minimum, range.maximum, range.position);
    return cancelled;
}

}  // namespace zev
