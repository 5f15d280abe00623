// Moves and deletions that wait for the next restart of Windows.
//
// Windows NT keeps them itself (a delayed move). Windows 9x and Me have no such facility:
// there the entries go into the [rename] section of "wininit.ini" in the Windows folder,
// which the system works through, line by line, before it starts up again.
#pragma once

#include "platform/platform.h"
#include "script/text.h"

namespace zev {

// Schedules `from` to replace `to` at the next restart, or to be deleted then when `to`
// is empty. On Windows 9x the entry is "NUL=" + short path (a deletion) or short target
// + "=" + short source (a replacement), added at the end of the [rename] section (the
// section is created when missing; everything else in the file stays as it was).
Status ScheduleAtRestart(Platform& platform, TextView from, TextView to);

}  // namespace zev
