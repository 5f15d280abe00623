// The last resort of the engine process: a crash (an exception of the system that no
// handler took, a stack overflow included), a C++ exception that escaped its thread or
// an abort ends the process with a failure code after a report, never with the code of
// a normal end.
#pragma once

#include <cstdint>

#include "script/text.h"

namespace zev::win32 {

struct UnexpectedEndReport {
    // Writes the report's line to the setup log.
    void (*log)(TextView description) = nullptr;
    // Tells the user (the callee decides whether the run is silent).
    void (*show)(TextView description) = nullptr;
    uint32_t exit_code = 1;
};

// Installs the handlers for the whole process. The report runs on a thread of its own
// with a fresh stack, so that it works after a stack overflow too; when writing the log
// does not finish within a few seconds (a lock held by the failed thread), the process
// ends without it.
void InstallUnexpectedEndHandlers(const UnexpectedEndReport& report);

// The description of a system exception code, e.g. "Stack overflow" or "Access violation
// at address 0040123A".
Text DescribeSystemException(uint32_t code, uintptr_t address);

}  // namespace zev::win32
