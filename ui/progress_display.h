// The progress channel's main-thread end: workers publish into the progress variables
// (WorkerControl::PublishProgress); the dialog on the screen and the taskbar button are
// refreshed from them by the dialog's one-second timer, and at once when the script sets
// PROGRESS or PROGRESSTEXT.
#pragma once

#include <cstdint>

#include "script/text.h"
#include "ui/pool_template.h"

namespace zev {

// Refreshes the progress display; returns whether QUIB_IsCancelled passes the truth test.
//  - propagate_cancel: QUIB_thCancelled becomes "TRUE" or "FALSE" from that test first;
//  - in a silent run nothing else happens;
//  - the text "$QUIB$" takes text, position, maximum and minimum from the progress
//    variables (a value that is no number leaves the one given);
//  - with a current dialog the range is scaled to 31 bits, the taskbar button shows it
//    as PROGRESSMODE and the custom taskbar values say (TaskbarProgress), and the
//    dialog's progress controls show it (TPoolTemplate::ShowProgress).
bool RefreshProgressDisplay(DialogServices& services, TPoolTemplate* current, TextView text, bool propagate_cancel,
                            int64_t minimum, int64_t maximum, int64_t position);

}  // namespace zev
